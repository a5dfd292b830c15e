// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/klass204b.h"

#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shows the kl204b classifier in a modal window and hands the chosen CODE back to the caller.
// SelectBarterForm opens and positions the table, runs the window, then reads the code from the
// row that is current when it closes. The window keeps no copy of the data: its two labels follow
// the current row through dsKlass, so moving the table's cursor is what changes them. The sort is
// switched to type first for the choice and put back to CODE order on the way out.
TcdsTable *Kl204bTable()
{
    return dm_nsi ? dm_nsi->Table(QStringLiteral("kl204b")) : nullptr;
}

// A null table, a closed or empty one, a missing field and a null value all give an empty string,
// which done() then treats as a heading row.
QString Kl204bText(TDataSet *table, const char *name)
{
    const TField *f =
        table && table->Active() && !table->IsEmpty() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

} // namespace

// Matching is case-sensitive and the inserted phrases are all lower case, so a later replacement
// never hits text put in by an earlier one. "ТВ" becomes the goods phrase followed by the currency
// phrase.
QString ExpandBarterLetters(QString text)
{
    text.replace(QStringLiteral("Т"), QStringLiteral(" поставка товаров "));
    text.replace(QStringLiteral("У"), QStringLiteral(" выполнение работ/услуг "));
    text.replace(QStringLiteral("В"), QStringLiteral(" расчеты в валюте "));
    text.replace(QStringLiteral("Р"), QStringLiteral(" расчеты в рублях "));
    return text;
}

TfmKlass204b::TfmKlass204b(QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmKlass204b"));
    auto *foreign = new QGroupBox(QStringLiteral("Обязательства иностранного лица"), this);
    foreign->setObjectName(QStringLiteral("GroupBox1"));
    m_foreign = new QLabel(foreign);
    m_foreign->setObjectName(QStringLiteral("Label1"));
    m_foreign->setWordWrap(true);
    (new QVBoxLayout(foreign))->addWidget(m_foreign);
    auto *russian = new QGroupBox(QStringLiteral("Обязательства российского лица"), this);
    russian->setObjectName(QStringLiteral("GroupBox2"));
    m_russian = new QLabel(russian);
    m_russian->setObjectName(QStringLiteral("Label2"));
    m_russian->setWordWrap(true);
    (new QVBoxLayout(russian))->addWidget(m_russian);
    if (layout()) {
        layout()->addWidget(foreign);
        layout()->addWidget(russian);
    }
    TcdsTable *table = Kl204bTable();
    dsKlass->SetDataSet(table);
    // A null field stands for a change of row or of the whole record; a change to one named field
    // leaves the labels alone.
    dsKlass->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            UpdateLabels();
    };
}

TfmKlass204b::~TfmKlass204b()
{
    // The handler captures this and writes to the labels, so it is dropped before the base class
    // is torn down.
    dsKlass->OnDataChange = {};
}

QString TfmKlass204b::TransformSortFields(const QString &fields)
{
    // Looks at the first sort key alone: "CODE;NAME1" becomes "TYPE;CODE", while "NAME1;CODE" goes
    // to the base class.
    if (m_typeFirst && fields.section(u';', 0, 0).compare(QStringLiteral("CODE"), Qt::CaseInsensitive) == 0)
        return m_typeIndex;
    return TFormKlass::TransformSortFields(fields);
}

void TfmKlass204b::UpdateLabels()
{
    TDataSet *table = dsKlass->DataSet();
    m_russian->setText(ExpandBarterLetters(Kl204bText(table, "NAME1")));
    m_foreign->setText(ExpandBarterLetters(Kl204bText(table, "NAME2")));
}

void TfmKlass204b::showEvent(QShowEvent *event)
{
    TFormKlass::showEvent(event);
    setWindowTitle(QStringLiteral("Справочник форм расчетов/поставок"));
    // The table was attached before the handler was set, so the labels are filled here for the row
    // that is already current.
    UpdateLabels();
}

void TfmKlass204b::done(int result)
{
    // a heading row is no form to choose
    if (result == QDialog::Accepted && Kl204bText(dsKlass->DataSet(), "CODE").isEmpty())
        return;
    TFormKlass::done(result);
}

int SelectBarterForm(QString &code)
{
    TcdsTable *table = Kl204bTable();
    if (!table) {
        ShowErrorMsg(QStringLiteral("Классификатор форм расчетов/поставок по бартеру недоступен."));
        return QDialog::Rejected;
    }
    if (!table->Active())
        table->Open();
    TfmKlass204b window;
    // FindNearest compares with the fields of the current index, so the table must be in CODE
    // order before the search.
    table->SetIndexFieldNames(QStringLiteral("CODE"));
    if (!code.isEmpty())
        table->FindNearest({code});
    window.SetTypeFirst(true);
    // The bookmark carries the found row over the change of index.
    const TBookmark at = table->IsEmpty() ? NullBookmark : table->GetBookmark();
    table->SetIndexFieldNames(QStringLiteral("TYPE;CODE"));
    if (at != NullBookmark && table->BookmarkValid(at))
        table->GotoBookmark(at);
    // Runs on every way out, an exception included, and keeps the row while restoring CODE order.
    // The chosen code is read before this happens.
    const auto back = qScopeGuard([table] {
        const TBookmark row = table->IsEmpty() ? NullBookmark : table->GetBookmark();
        table->SetIndexFieldNames(QStringLiteral("CODE"));
        if (row != NullBookmark && table->BookmarkValid(row))
            table->GotoBookmark(row);
    });
    const int result = window.exec();
    if (result == QDialog::Accepted)
        code = Kl204bText(table, "CODE");
    return result;
}
