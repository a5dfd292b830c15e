// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/otherdocsupport.h"

#include "data/client/cdstable.h"
#include "declaration/windows/windowservices.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QDate>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

// Gives the document windows shared helpers for reading fields, posting edits, building commands
// and making a scrolling page. The text and number readers go through OtherDocField, so a null or
// closed table, a missing field and a null value all come back as empty or zero. Commands report
// their errors through RunShowingErrors and are kept in the caller's hash under their object name;
// the navigator builds its four buttons the same way.
const TField *OtherDocField(const TDataSet *table, const char *name)
{
    return table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
}

} // namespace

QString OtherDocText(const TDataSet *table, const char *name)
{
    const TField *f = OtherDocField(table, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

double OtherDocFloat(const TDataSet *table, const char *name)
{
    const TField *f = OtherDocField(table, name);
    return f && !f->IsNull() ? f->AsFloat() : 0;
}

int OtherDocInt(const TDataSet *table, const char *name)
{
    const TField *f = OtherDocField(table, name);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

QString OtherDocDateText(const TField *field)
{
    if (!field || field->IsNull())
        return {};
    if (field->DataType() == ftDate || field->DataType() == ftDateTime)
        return field->AsDateTime() == 0 ? QString() : DateToStr(field->AsDateTime());
    // The first ten characters are tried as a date, so "2020-03-05T10:00:00" is shown as 5 March
    // 2020 without the time. Text that does not parse is returned unchanged.
    const QString text = field->AsString();
    const QDate iso = QDate::fromString(text.left(10), Qt::ISODate);
    return iso.isValid() ? DateToStr(QDateToDateTime(iso)) : text;
}

void OtherDocPost(TDataSet *table)
{
    if (table && table->Active() && IsEditState(table->State()))
        table->Post();
}

void OtherDocOpen(TcdsTable *table)
{
    if (table && !table->Active())
        table->Open();
}

// The table must not be null.
void OtherDocInBatch(TcdsTable *table, const std::function<void()> &work)
{
    table->BeginBatchPost();
    try {
        work();
    } catch (...) {
        // The half-made record is cancelled before the batch ends, so it cannot go out with the
        // posts already made. The batch is closed before the error goes on, otherwise the table
        // would stay in batch mode.
        if (IsEditState(table->State()))
            table->Cancel();
        table->EndBatchPost();
        throw;
    }
    table->EndBatchPost();
}

TTBCustomItem *OtherDocCommand(QHash<QString, TTBCustomItem *> &commands, TTBCustomItem *parent,
                               const char *name, const QString &caption, const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->OnClick = [click](QObject *) { RunShowingErrors(click); };
    parent->Add(item);
    commands.insert(item->objectName(), item);
    return item;
}

void OtherDocNavigator(QHash<QString, TTBCustomItem *> &commands, TTBCustomItem *bar,
                       const std::function<TcdsTable *()> &table)
{
    for (const auto &[name, caption, step] :
         {std::tuple{"tbFirst", "|<", 0}, {"tbPrior", "<", 1}, {"tbNext", ">", 2}, {"tbLast", ">|", 3}}) {
        // Copied into a plain int because a lambda cannot capture a structured binding before
        // C++20.
        const int s = step;
        OtherDocCommand(commands, bar, name, QString::fromUtf8(caption), [s, table] {
            // The table is asked for at each click, not when the bar is built, so the callback may
            // return a different one later.
            TcdsTable *t = table();
            OtherDocPost(t);
            if (s == 0)
                t->First();
            else if (s == 1)
                t->Prior();
            else if (s == 2)
                t->Next();
            else
                t->Last();
        });
    }
}

QScrollArea *OtherDocScrollBox(QWidget *area, QWidget **page)
{
    auto *outer = area->layout() ? qobject_cast<QVBoxLayout *>(area->layout()) : new QVBoxLayout(area);
    auto *scroll = new QScrollArea(area);
    scroll->setObjectName(QStringLiteral("ScrollBox1"));
    scroll->setWidgetResizable(true);
    *page = new QWidget(scroll);
    // The scroll area takes ownership of the page; the caller gets the pointer just to fill it.
    scroll->setWidget(*page);
    if (outer)
        outer->addWidget(scroll);
    return scroll;
}
