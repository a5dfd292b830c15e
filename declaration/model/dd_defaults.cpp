// SPDX-License-Identifier: GPL-3.0-or-later
// Field defaults of the field settings and the shared text entry routines.
#include "declaration/model/dd.h"

#include "data/intf/dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QDebug>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Fills fields with the defaults kept in the field settings, spreads long text over a main field
// and its supplement, and asks the user for a date or a number. ApplyFieldDefaults works under the
// change lock of the shared dm module and leaves the settings table in its usual order. The date
// and number dialogs come in through hooks that other code has to install before PickFieldValue
// can use them. FindSheetField maps a sheet kind to the tables that may hold a named field.
const QString s_ddSupplementMarker = QStringLiteral("СМ. ДОПОЛНЕНИЕ");

// The placeholder of a "*" default: date fields the day 367 (1901-01-01),
// numbers -1, anything else the text "*".
QString DdPlaceholder(TField *field, QDate *date)
{
    switch (field->DataType()) {
    // The date goes out through the pointer and the text stays empty; the caller tells the two
    // cases apart by the date's validity. Date-and-time types are not listed here, so they get the
    // text "*".
    case ftDate:
        *date = QDate(1901, 1, 1);
        return QString();
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return QStringLiteral("-1");
    default:
        return QStringLiteral("*");
    }
}

QString DdJoin(const QString &a, const QString &b, const QString &separator)
{
    // The separator appears only between two non-empty parts, so appending to an empty field
    // leaves no leading separator.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + separator + b;
}

void DdReportMissing(const char *what)
{
    ShowWarningMsg(QStringLiteral("%1: ещё не реализовано.").arg(QString::fromUtf8(what)));
}

} // namespace

// --- the text handlers of the module's tables ------------------------------------------

void Tdd::DateFieldSetText(TField *sender, const QString &text)
{
    m_dm->DateFieldSetText(sender, text);
}

void Tdd::MemoGetText(TField *sender, QString &text, bool displayText)
{
    m_dm->MemoGetText(sender, text, displayText);
}

void Tdd::MemoSetText(TField *sender, const QString &text)
{
    m_dm->MemoSetText(sender, text);
}

void Tdd::SimpleMemoGetText(TField *sender, QString &text, bool displayText)
{
    m_dm->SimpleMemoGetText(sender, text, displayText);
}

// --- field defaults --------------------------------------------------------------------

bool IsDefaultableField(TField *field, bool allFields)
{
    // A caller that asks for all fields skips both exceptions below.
    if (allFields)
        return true;
    TDataSet *owner = field->DataSet();
    // The table is recognised by its pointer, so a subset made from the goods table is not matched
    // and its fields stay defaultable.
    if (dm && owner == dm->Doblist) {
        for (const char *name : {"G361", "G362", "G363", "G364"})
            if (field->FieldName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return false;
    }
    // These two fields accept a default only while they are null, even when the caller would
    // overwrite filled fields.
    if (dd && owner == dd->CardTs &&
        (field->FieldName().compare(QStringLiteral("TIPTS"), Qt::CaseInsensitive) == 0 ||
         field->FieldName().compare(QStringLiteral("NameTipTs"), Qt::CaseInsensitive) == 0))
        return field->IsNull();
    return true;
}

void ApplyFieldDefaults(int type, const QList<TDataSet *> &dataSets, bool onlyEmpty, bool allFields)
{
    if (!dm)
        return;
    dm->PushChangeLock(true);
    // An override cursor needs a GUI application; under a plain QCoreApplication the cursor is
    // left alone.
    const bool cursor = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The defaults come from the settings' own copy of the field table: this
    // one ends in its usual order, posted, its range cancelled, on its row.
    TcdsTable *fields = dm->Fields;
    // Runs on every way out, exceptions included. A table already in the usual order only loses
    // its range; another order is switched back. The change lock is released last, so that
    // restoring the order still happens under it.
    const auto done = qScopeGuard([fields, cursor] {
        if (fields->Active()) {
            const QString usual = QStringLiteral("Field;Type");
            if (fields->IndexName().isEmpty() && fields->IndexFieldNames() == usual)
                fields->CancelRange();
            else
                fields->SetIndexFieldNames(usual);
        }
        if (cursor)
            QGuiApplication::restoreOverrideCursor();
        dm->PopChangeLock();
    });
    if (!fields->Active())
        fields->Open();
    fields->CheckBrowseMode();
    const QHash<QString, QString> defaults = GetFieldDefaultsByFieldName(type);
    for (TDataSet *ds : dataSets) {
        if (!ds)
            continue;
        // the fields with a default, in the dataset's order
        std::vector<std::pair<TField *, QString>> filled;
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            if (TField *field = ds->FindField(it.key()))
                filled.emplace_back(field, it.value());
        // The hash yields its entries in no fixed order; sorting by field index makes the sequence
        // of writes repeatable.
        std::sort(filled.begin(), filled.end(),
                  [](const auto &a, const auto &b) { return a.first->Index() < b.first->Index(); });
        for (auto &[field, stored] : filled) {
            if (field->FieldKind() != fkData || !IsDefaultableField(field, allFields))
                continue;
            // Only what follows the first bar is the value: "a|b|c" gives "b|c", and "a|" gives an
            // empty text, which is skipped below.
            QString text = stored;
            if (const qsizetype bar = text.indexOf(u'|'); bar >= 0)
                text = text.mid(bar + 1);
            if ((onlyEmpty && !field->IsNull()) || text.isEmpty())
                continue;
            // Each field has its own handler: a value that its field refuses is reported with the
            // field's name and the remaining fields are still filled.
            try {
                if (text == u"*") {
                    QDate date;
                    const QString placeholder = DdPlaceholder(field, &date);
                    if (date.isValid())
                        UpdateFieldDateTime(field, QDateToDateTime(date));
                    else
                        UpdateFieldString(field, placeholder);
                } else if (text.toUpper() == u"NOW" && field->DataType() == ftDate) {
                    UpdateFieldDateTime(field, QDateToDateTime(QDate::currentDate()));
                } else {
                    UpdateFieldString(field, text);
                }
            } catch (const std::exception &e) {
                ShowWarningMsg(dmsql::ErrorText(e) + u'\n' + QStringLiteral("Поле ") + field->FieldName());
            }
        }
    }
}

// --- text with a supplement ------------------------------------------------------------

QPair<QString, QString> SplitAtWordBoundary(const QString &text, int limit)
{
    // The two parts joined always give the original text back, so a caller may store them
    // separately without losing a character.
    if (text.size() <= limit)
        return {text, QString()};
    QString head = text.left(limit);
    QString rest = text.mid(limit);
    // Words are moved only when the cut falls inside one. With limit 8, "alpha beta gamma" is
    // first cut into "alpha be" and "ta gamma", then becomes "alpha " and "beta gamma".
    if (!head.isEmpty() && !rest.isEmpty() && head.back() != u' ' && rest.front() != u' ') {
        // With no blank in the head the index is -1, so the head becomes empty and the whole text
        // goes to the rest.
        const qsizetype blank = head.lastIndexOf(u' ');
        rest = head.mid(blank + 1) + rest;
        head = head.left(blank + 1);
    }
    return {head, rest};
}

void SetTextWithSupplement(TField *main, TField *supplement, const QString &text, bool forceAppend,
                           const QString &separator, bool addMarker, int maxLength)
{
    if (text.isEmpty() || !main)
        return;
    // A length of zero or less means the field's own: 250 for a memo, otherwise its declared size.
    if (maxLength <= 0)
        maxLength = main->DataType() == ftMemo ? 250 : main->Size();
    const QString mainText = main->AsString();
    // Once the main field carries the marker or the supplement holds text, later text goes to the
    // supplement even if the main field has room, which keeps the pieces in order. No duplicate
    // check is made on this path.
    if (supplement &&
        (mainText.toUpper().contains(s_ddSupplementMarker) || !supplement->AsString().isEmpty())) {
        UpdateFieldString(supplement, DdJoin(supplement->AsString(), text, separator));
        return;
    }
    // The separator counts even when the main field is empty, and the sum must stay below the
    // limit: with limit 250 and a two-character separator, an empty field takes at most 247
    // characters here.
    if (mainText.size() + text.size() + separator.size() < maxLength) {
        if (mainText.isEmpty())
            UpdateFieldString(main, text);
        else if (forceAppend || !mainText.contains(text))
            UpdateFieldString(main, DdJoin(mainText, text, separator));
        return;
    }
    if (!supplement)
        return; // never truncated: a text that does not fit is not written
    // In an empty main field the marker becomes its whole content, so the test below fails and the
    // entire text goes to the supplement.
    if (addMarker)
        UpdateFieldString(main, DdJoin(mainText, s_ddSupplementMarker, QStringLiteral("\n")));
    QString rest = text;
    // The field is read again because the marker may just have been written to it.
    if (main->AsString().isEmpty()) {
        const auto [head, tail] = SplitAtWordBoundary(text, maxLength);
        UpdateFieldString(main, head);
        rest = tail;
    }
    if (!rest.isEmpty())
        UpdateFieldString(supplement, DdJoin(supplement->AsString(), rest, separator));
}

// --- the edit button of grid columns ---------------------------------------------------

std::function<bool(QDate &)> &SelectDateHook()
{
    // Returned by reference so that a caller installs the dialog by assignment; being a local
    // static, it is constructed on first use, whatever the order of static initialisation.
    static std::function<bool(QDate &)> hook;
    return hook;
}

std::function<bool(double &)> &CalculatorHook()
{
    static std::function<bool(double &)> hook;
    return hook;
}

// Returns -1 without a field, 0 for a type that has no dialog, 1 when the field was handled but
// nothing was written, and 2 when a value was written.
int PickFieldValue(TField *field)
{
    if (!field)
        return -1;
    const TFieldType type = field->DataType();
    if (type == ftDate || type == ftDateTime || type == ftTimeStamp) {
        if (!SelectDateHook()) {
            DdReportMissing("Выбор даты");
            return 1;
        }
        QDate date = field->IsNull() ? QDate::currentDate() : field->AsVariant().toDate();
        if (!SelectDateHook()(date))
            return 1;
        UpdateFieldDateTime(field, QDateToDateTime(date));
        return 2;
    }
    if (!field->IsNumeric())
        return 0;
    // The hook gets the current value as its starting point and returns the result in the same
    // variable; a null field starts at 0.
    double value = field->IsNull() ? 0 : field->AsFloat();
    if (CfgHideCalculator())
        return 1;
    if (!CalculatorHook()) {
        DdReportMissing("Калькулятор");
        return 1;
    }
    if (!CalculatorHook()(value))
        return 1;
    TDataSet *ds = field->DataSet();
    EditIfBrowsing(ds);
    const auto isGoods = [field](const char *name) {
        return dm && field->DataSet() == dm->Doblist &&
               field->FieldName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    // Integer fields get a rounded whole number. The three goods boxes are written as text limited
    // to their decimals, and other fractional fields take the value as entered.
    if (type != ftFloat && type != ftCurrency && type != ftBCD)
        field->SetAsLargeInt(RoundHalfUp(value));
    else if (isGoods("G42") || isGoods("G45"))
        UpdateFieldString(field, FormatFloatUpTo(value, CfgRoundPrecision42(), true));
    else if (isGoods("G46"))
        UpdateFieldString(field, FormatFloatUpTo(value, 2, true));
    else
        field->SetAsFloat(value);
    return 2;
}

// --- a field of a sheet ----------------------------------------------------------------

TField *FindSheetField(int kind, const QString &name, bool goods)
{
    if (!dm || name.isEmpty())
        return nullptr;
    QList<TcdsTable *> tables;
    if (kind >= 1 && kind <= 10)
        tables = {goods ? dm->dts_dob : dm->dts};
    else if (kind == 21)
        tables = goods ? QList<TcdsTable *>{dm->kdt_dob} : QList<TcdsTable *>{dm->kdt, dm->kdt_reg};
    else
        tables = goods ? QList<TcdsTable *>{dm->Doblist} : QList<TcdsTable *>{dm->Decl, dm->decl_reg};
    // The first table that has the field wins, so the main sheet comes before its companion table,
    // as kdt before kdt_reg.
    for (TcdsTable *t : std::as_const(tables))
        if (TField *f = t->FindField(name))
            return f;
    return nullptr;
}
