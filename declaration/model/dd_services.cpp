// SPDX-License-Identifier: GPL-3.0-or-later
// Service routines that the secondary documents' module offers the declaration.
#include "declaration/model/dd.h"

#include "data/intf/dbtools.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QDebug>
#include <QtCore/QLocale>

// Supports the declaration with lookups, renumbering, package rows, goods searches and the
// payments of adjustments. Bulk work goes to the database through dmsql statements, in which %0
// stands for the table, the other numbers for columns, and values are bound by name; open client
// tables must then be read again to show the result. Row-by-row work uses the client tables
// themselves and may move their current row. The free functions rely on the global dm and do
// nothing without it, while the Tdd methods use m_dm.
QString Tdd::GetPaymentPrPlat(const QString &code)
{
    TcdsTable *types = dm_nsi ? dm_nsi->Table(QStringLiteral("tamplat")) : nullptr;
    if (!types) {
        // The static flag limits the warning to one per run, as exchange returns the old value
        // while setting the new one.
        static bool logged = false;
        if (!std::exchange(logged, true))
            qWarning().noquote() << "the reference-data module is not there: payment types have no sign";
        return QString();
    }
    types->Open();
    const QVariant sign = types->Lookup(QStringLiteral("CODE"), code.trimmed(), QStringLiteral("PR_PLAT"));
    // A code without a sign gives the same empty text as a missing module, so callers cannot tell
    // the two apart.
    return sign.isNull() ? QString() : sign.toString();
}

// Both orders begin with ND, so a range or search by declaration works in either; the letter, when
// asked for, ranks before the payment columns.
void Tdd::SetGBIndex(TcdsTable *table, bool withLetter)
{
    table->SetIndexFieldNames(withLetter ? QStringLiteral("ND;LETTER;GB0;GB1;GB1_1")
                                         : QStringLiteral("ND;GB0;GB1;GB1_1"));
}

int Tdd::DeleteXmlGuids(const QString &nd)
{
    return xml_guid->DeleteWhere(QStringLiteral("nd"), {TVarRec(nd)}, true);
}

void Tdd::RenumberColumn(TcdsTable *table, QList<TcdsTable *> *later, const QString &exceptValue,
                         const QString &exceptColumn, const QString &column, int newValue, int oldValue)
{
    if (newValue == oldValue)
        return;
    // A pending edit is posted first so that the statement below sees it and the reload does not
    // meet an unfinished row.
    if (table->Active())
        PostIfEditing(table);
    dmsql::TValues values = {{QStringLiteral("NEWVALUE"), newValue},
                             {QStringLiteral("ND"), CurrentND()},
                             {QStringLiteral("OLDVALUE"), oldValue}};
    // The column's placeholder is used twice, in SET and in WHERE, so only rows of the current
    // declaration that hold the old value change.
    QString sql =
        dmsql::Text(table, QStringLiteral("UPDATE %0 SET %1 = :NEWVALUE WHERE %2 = :ND AND %1 = :OLDVALUE"),
                    {column, QStringLiteral("ND")});
    if (!exceptColumn.isEmpty()) {
        // This piece has its own column list, so its %1 is the excepted column. In SQL a null
        // there does not satisfy <>, so such rows are left out too.
        sql += dmsql::Text(table, QStringLiteral(" AND %1 <> :EXCEPTVALUE"), {exceptColumn});
        values.append({QStringLiteral("EXCEPTVALUE"), exceptValue});
    }
    dmsql::Exec(table, sql, values);
    if (!table->Active())
        return;
    // Without a list the table is reloaded at once. With one, the caller does the reloading, and a
    // table renumbered in several columns is listed once.
    if (!later)
        table->Reload();
    else if (!later->contains(table))
        later->append(table);
}

namespace {

void DdPostTables(const QString &names, bool refresh)
{
    if (!dm)
        return;
    for (const QString &line : names.split(u'\n')) {
        // Names come one per line and are trimmed; a name that matches no dataset, or a closed
        // one, is skipped.
        auto *t = qobject_cast<TDataSet *>(dm->FindComponentByName(line.trimmed()));
        if (!t || !t->Active())
            continue;
        if (IsEditState(t->State())) {
            // A refused post is cancelled so that the table does not stay in edit state, then
            // rethrown, which leaves the tables after it in the list untouched.
            try {
                t->Post();
            } catch (...) {
                t->Cancel();
                throw;
            }
        }
        if (refresh)
            t->Refresh();
    }
}

// The control character keeps neighbouring numbers apart: item 1 with sign 23 and item 12 with
// sign 3 would both read "123" without it.
QString DdPackageKey(const QString &nd, int g32, int sign, const QString &kind)
{
    // joined, not put into a pattern: a "%1" in the number stays itself
    return nd + u'\x1f' + QString::number(g32) + u'\x1f' + QString::number(sign) + u'\x1f' + kind;
}

} // namespace

void PostTablesByName(const QString &names)
{
    DdPostTables(names, false);
}

void RefreshTablesByName(const QString &names)
{
    DdPostTables(names, true);
}

// Adds the field's number to the running sum and returns true; on any failure the sum stays as it
// was. A null field fails without a warning even when one is asked for.
bool ParsePalletWeight(TField *field, QString &sum, bool warn)
{
    if (!field || field->IsNull())
        return false;
    const QChar dec = QLocale().decimalPoint().front();
    // Point and comma both become the locale's decimal separator, so "12.5" and "12,5" read as the
    // same number.
    QString text = field->AsString().trimmed();
    text.replace(u'.', dec).replace(u',', dec);
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    // Zero and negative numbers are treated like text that is no number.
    if (ok && value > 0) {
        bool sumOk = false;
        QString s = sum;
        s.replace(u'.', dec).replace(u',', dec);
        const double old = QLocale().toDouble(s, &sumOk);
        // A sum that is empty or cannot be read counts as 0: "10" plus 2.5 gives 12.5, and an
        // empty sum gives 2.5.
        sum = FormatFloatUpTo((sumOk ? old : 0) + value, 6);
        return true;
    }
    if (warn) {
        TField *g32 = field->DataSet() ? field->DataSet()->FindField(QStringLiteral("G32")) : nullptr;
        ShowWarningOnce(QStringLiteral("Описание паллет содержит текстовые данные. Товар %1")
                            .arg(g32 ? g32->AsInteger() : 0),
                        QStringLiteral("ВесПалетТекст"));
    }
    return false;
}

QString PalletWeightText(const QString &weight)
{
    return weight.isEmpty() ? QString() : QStringLiteral("Поддоны общим весом %1 кг.").arg(weight);
}

// Adds a number of packages to the row with the same declaration, item, sign and kind, creating
// that row when there is none. Repeated calls therefore accumulate, and an empty kind is ignored.
void Tdd::AddPackageRow(TcdsTable *table, const QString &nd, bool wholeNumbers, double number,
                        const QString &info, const QString &kind, int sign, int g32)
{
    if (kind.isEmpty())
        return;
    const QString signText = QString::number(sign);
    const QString countName = QStringLiteral("PKKOLVO");
    const QString infoName = QStringLiteral("PKINF");
    if (table->Locate(QStringLiteral("ND;G32;PKSIGN;PKVID"), QVariantList{nd, g32, signText, kind})) {
        table->Edit();
    } else {
        table->Append();
        table->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        table->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        table->FieldByName(QStringLiteral("PKSIGN"))->SetAsString(signText);
        table->FieldByName(QStringLiteral("PKVID"))->SetAsString(kind);
        // A new row starts at zero so that the addition below works the same for new and existing
        // rows.
        table->FieldByName(countName)->SetAsString(QStringLiteral("0"));
    }
    TField *infoField = table->FieldByName(infoName);
    if (!info.isEmpty())
        infoField->SetAsString(info);
    // The exact sum is kept beside the row and rounded once, when written:
    // rounding each addition would count 12.5 + 7.5 as 21.
    TField *count = table->FieldByName(countName);
    const QString key = DdPackageKey(nd, g32, sign, kind);
    const int decimals = wholeNumbers ? 0 : 2;
    // The remembered sum is used only while it rounds to what the field shows. After 12.5 the
    // field holds 13; adding 7.5 continues from 12.5 and writes 20. If the field was changed to 15
    // meanwhile, the count goes on from 15.
    double exact = count->IsNull() ? 0 : count->AsFloat();
    if (const auto it = m_packageSums.constFind(key);
        it != m_packageSums.cend() && FormatFloatUpTo(*it, decimals) == FormatFloatUpTo(exact, decimals))
        exact = *it; // the field still holds what was written from this sum
    exact += number;
    m_packageSums.insert(key, exact);
    count->SetAsString(FormatFloatUpTo(exact, decimals));
    // For this sign the info text is tried as a weight and added to PKWEIGHT: with 20 stored, an
    // info of 15 makes 35. The info is then replaced by a sentence with the total, if its own
    // setting allows; text that is no positive number stays as given.
    if (signText == u"3" && !info.isEmpty()) {
        const int type = GetDeclFormSettingsType(1);
        if (IsFieldAutoFillByName(type, QStringLiteral("PKWEIGHT"))) {
            TField *weight = table->FieldByName(QStringLiteral("PKWEIGHT"));
            QString sum = weight->AsString();
            if (ParsePalletWeight(infoField, sum, false)) {
                weight->SetAsString(sum);
                if (IsFieldAutoFillByName(type, QStringLiteral("PKINF")))
                    infoField->SetAsString(PalletWeightText(sum));
            }
        }
    }
    table->Post();
}

void Tdd::FormatPackageQuantities(const QString &nd, const std::function<bool(TDataSet *row)> &test)
{
    TcdsTable *packages = m_dm->PK;
    const std::unique_ptr<TcdsTable> rows =
        packages->CreateSubset(QStringLiteral("ND"), {TVarRec(nd)}, false, false, -1, false, true);
    if (!rows)
        throw EZRNError(
            QStringLiteral("Таблица \"%1\" не связана с менеджером баз данных").arg(packages->TableName));
    // A failure drops the subset with its posts: nothing half rewritten is sent.
    rows->BeginBatchPost();
    FormatPackageRows(rows.get(), test);
    rows->EndBatchPost();
    // The rows were rewritten through a separate subset, so the open table has to fetch them
    // again.
    if (packages->Active())
        packages->Refresh();
}

void Tdd::FormatPackageRows(TDataSet *rows, const std::function<bool(TDataSet *row)> &test)
{
    TField *count = rows->FieldByName(QStringLiteral("PKKOLVO"));
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString stored = count->AsString();
        double value = 0;
        // Text that is no number is treated as zero, not kept.
        if (!TryStrToFloat(stored, &value))
            value = 0;
        // The callback sees the current row and decides whether its zero is kept; without a
        // callback no row asks for that.
        const bool keepZero = test && test(rows);
        const QString text = FormatFloatUpTo(value, 0, !keepZero);
        // Rows whose text is already in the right form are not edited, so the batch carries only
        // real changes.
        if (stored != text) {
            rows->Edit();
            count->SetAsString(text);
            rows->Post();
        }
    }
}

// Besides answering, a true result leaves the goods table on that item, so callers may read its
// fields directly. The tests run from the cheapest to the full search.
bool IsGoodsItemPresent(int g32)
{
    if (!dm)
        return false;
    TcdsTable *goods = dm->Doblist;
    if (goods->Active() && !goods->IsEmpty() && goods->FieldByName(QStringLiteral("G32"))->AsInteger() == g32)
        return true;
    goods->Open();
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // the list keeps the items in their numbers' order from 1: item g32 is
    // mostly at place g32, which is read without a move before any search
    if (g32 >= 1 && g32 <= goods->RecordCount()) {
        bool there = false;
        goods->ReadRecordAt(g32, [goods, g32, &nd, &there] {
            there = goods->FieldByName(QStringLiteral("G32"))->AsInteger() == g32 &&
                    goods->FieldByName(QStringLiteral("ND"))->AsString() == nd;
        });
        // The cursor moves only after the row at that place has proved to be the wanted one.
        if (there) {
            goods->SetRecNo(g32);
            return true;
        }
    }
    // Reached when numbers and places differ: with items 1, 2 and 4, place 3 holds item 4 and
    // place 4 does not exist, so both 3 and 4 are searched for.
    return goods->Locate(QStringLiteral("ND;G32"), QVariantList{nd, g32});
}

bool IsCustomsCode50(const QString &code)
{
    // Tests the fifth and sixth characters, as in "12345078"; a code too short to have both gives
    // false.
    return code.mid(4, 2) == u"50";
}

void ClearDeclPayDocs(bool onlyCurrentAdjustment)
{
    if (!dm)
        return;
    TcdsTable *docs = dm->Decl_PP;
    docs->Open();
    // Without an open, non-empty adjustment the number is 0, and the loop then picks the documents
    // whose KDT_NPP is 0.
    const int kdtNpp = onlyCurrentAdjustment && dm->kdt->Active() && !dm->kdt->IsEmpty()
                           ? dm->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger()
                           : 0;
    docs->First();
    // Deleting brings the following row under the cursor, so only the branches that keep a row
    // call Next; a Next after Delete would skip one.
    while (!docs->Eof()) {
        if (!onlyCurrentAdjustment) {
            docs->Delete();
            continue;
        }
        if (docs->FieldByName(QStringLiteral("KDT_NPP"))->AsInteger() != kdtNpp) {
            docs->Next();
            continue;
        }
        // A document of the adjustment without its own sum is removed; one that has a sum stays
        // and loses only its difference.
        if (docs->FieldByName(QStringLiteral("SUMPDOK"))->IsNull()) {
            docs->Delete();
            continue;
        }
        docs->Edit();
        docs->FieldByName(QStringLiteral("SUMDIFF"))->Clear();
        docs->Post();
        docs->Next();
    }
}

// Works on the current rows of the adjustment's goods and of the declaration's goods, so both
// tables must stand on the same item. The goods row is left in edit state, and posting it is up to
// the caller.
void Tdd::FillG31Quantities()
{
    if (DeclTypeHasCond(2))
        return;
    TcdsTable *goods = m_dm->kdt_dob;
    const auto f = [goods](const char *name) { return goods->FieldByName(QLatin1String(name)); };
    const bool amount = IsFieldAutoFill(400, QStringLiteral("ctG31_15AMT"));
    const bool unit = IsFieldAutoFill(400, QStringLiteral("ctG31_15EDI"));
    TcdsTable *item = m_dm->Doblist;
    const bool traced = item->FieldByName(QStringLiteral("TRACE"))->AsString() == u"1";
    EditIfBrowsing(goods);
    if (!traced) {
        if (amount)
            f("G31_15AMT")->Clear();
        if (unit)
            f("G31_15EDI")->Clear();
        return;
    }
    // The unit is written only together with an amount, so with the amount's setting off the
    // unit's setting has no effect for a traced item.
    if (!amount)
        return;
    const QString edi = item->FieldByName(QStringLiteral("TRACEEDI"))->AsString();
    QString text;
    // The sources are tried in order and the first whose unit matches the traced one wins; the sum
    // over the goods descriptions, which needs a query, comes last.
    if (edi == u"166") {
        text = FormatQuantity(f("G35")->AsFloat());
    } else if (edi == f("G41A")->AsString()) {
        text = f("G315A")->AsString();
    } else if (const TRefValue traced = FindUnit(edi);
               traced.found() && traced.text("KRNAIM") == f("G315CN")->AsString()) {
        text = f("G315C")->AsString();
    } else {
        // The adjustment declaration's own goods descriptions: the
        // declaration's TOVG has no adjustment number to select by.
        const QVariant sum = dmsql::Scalar(
            m_dm->kdt_tovg,
            dmsql::Text(
                m_dm->kdt_tovg,
                QStringLiteral("SELECT SUM(%1) FROM %0 WHERE %2 = :ND AND %3 = :NPP AND %4 = :G32 AND "
                               "%5 = :CODE_EDI"),
                {"KOLVO", "ND", "NPP", "G32", "CODE_EDI"}),
            {{QStringLiteral("ND"), f("ND")->AsString()},
             {QStringLiteral("NPP"), f("NPP")->AsInteger()},
             {QStringLiteral("G32"), f("G32")->AsInteger()},
             {QStringLiteral("CODE_EDI"), edi}});
        // SUM over no rows is null; that and a zero total both leave the text empty.
        if (!sum.isNull() && sum.toDouble() != 0)
            text = FormatFloatUpTo(sum.toDouble(), 6);
    }
    // The amount is written even when no source matched, so that an earlier one does not remain;
    // the unit is written only beside a real amount.
    UpdateFieldString(f("G31_15AMT"), text);
    if (!text.isEmpty() && unit)
        UpdateFieldString(f("G31_15EDI"), edi);
}

// Only existence matters, so the query stops at one row and a null scalar means that no goods item
// of the adjustment matches.
bool Tdd::FindKdtGoodsG45A(const QString &nd, int npp)
{
    TcdsTable *t = m_dm->kdt_dob;
    return !dmsql::Scalar(
                t,
                dmsql::Text(
                    t, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :NPP AND %4 = '1' LIMIT 1"),
                    {"G32", "ND", "NPP", "G45A_1"}),
                {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}})
                .isNull();
}

namespace {

// Completes a select list into a query over an adjustment's payments. The left join keeps payments
// that have no document, with nulls in the document's columns, and a payment with several
// documents gives several rows.
std::unique_ptr<TcdsQuery> DdOpenKdtPayments(TcdsTable *gb, TcdsTable *pp, const QString &select,
                                             const QString &extraWhere, const QString &nd, int npp)
{
    // names quoted as the schema spells them; %0 the adjustment's box B, #0 the payment documents
    const QString g = dmsql::Table(gb);
    const QString p = dmsql::Table(pp);
    const auto gc = [gb, &g](const char *c) { return g + u'.' + dmsql::Column(gb, QLatin1String(c)); };
    const auto pc = [pp, &p](const char *c) { return p + u'.' + dmsql::Column(pp, QLatin1String(c)); };
    QString sql = select;
    // The \x01 after each name in the select list marks its end. Without it, replacing GB2 would
    // also hit the start of GB2_OLD and spoil that column's name.
    for (const char *c : {"GB1", "GB2_OLD", "GB2", "GB3", "GB4", "GB5", "INN", "ND", "NPP"})
        sql.replace(QStringLiteral("KDT_GB.") + QLatin1String(c) + QStringLiteral("\x01"), gc(c));
    for (const char *c : {"SUMDIFF", "INNPLAT", "VALPDOK"})
        sql.replace(QStringLiteral("DECL_PP.") + QLatin1String(c) + QStringLiteral("\x01"), pc(c));
    // The adjustment's number is a number in box B and a text beside the
    // payment documents: compared as texts, which every engine can.
    sql += QStringLiteral(
               " FROM %1 LEFT JOIN %2 ON %3 = %4 AND %5 = %6 AND CAST(%7 AS VARCHAR(20)) = CAST(%8 AS "
               "VARCHAR(20)) WHERE %3 = :ND AND %9 = :NPP")
               .arg(g, p, gc("ND"), pc("ND"), gc("GB1"), pc("GB1"), gc("NPP"), pc("KDT_NPP"), gc("NPP"));
    // The argument serves only as a switch; its text never enters the statement. A missing old
    // amount counts as 0, so 100 against null is a change and 100 against 100 is not, while a row
    // with a null GB2 drops out.
    if (!extraWhere.isEmpty())
        sql += QStringLiteral(" AND (%1 - COALESCE(%2, 0) <> 0)").arg(gc("GB2"), gc("GB2_OLD"));
    // GB1 must stay in every select list passed in, as a DISTINCT query can be ordered only by
    // columns it selects.
    sql += QStringLiteral(" ORDER BY ") + gc("GB1");
    return dmsql::Open(gb, sql, {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}});
}

} // namespace

// Lists changed and unchanged payments alike. GB2_DIFF treats a null on either side as 0: 150
// against 100 gives 50, and 150 against null gives 150.
std::unique_ptr<TcdsQuery> Tdd::OpenKdtPaymentComparison(const QString &nd, int npp)
{
    return DdOpenKdtPayments(
        m_dm->kdt_gb, m_dm->Decl_PP,
        QStringLiteral("SELECT KDT_GB.GB1\x01, KDT_GB.GB2\x01, KDT_GB.GB2_OLD\x01, "
                       "COALESCE(KDT_GB.GB2\x01, 0) - COALESCE(KDT_GB.GB2_OLD\x01, 0) AS "
                       "\"GB2_DIFF\", KDT_GB.GB3\x01, KDT_GB.GB5\x01, KDT_GB.INN\x01, "
                       "DECL_PP.SUMDIFF\x01, DECL_PP.INNPLAT\x01"),
        QString(), nd, npp);
}

// The non-empty condition argument limits the result to changed payments, and DISTINCT folds the
// equal rows that several matching documents would produce.
std::unique_ptr<TcdsQuery> Tdd::OpenKdtPaymentChanges(const QString &nd, int npp)
{
    return DdOpenKdtPayments(
        m_dm->kdt_gb, m_dm->Decl_PP,
        QStringLiteral("SELECT DISTINCT KDT_GB.GB1\x01, KDT_GB.GB2\x01, KDT_GB.GB3\x01, "
                       "KDT_GB.GB4\x01, KDT_GB.GB5\x01, KDT_GB.INN\x01, DECL_PP.SUMDIFF\x01, "
                       "DECL_PP.INNPLAT\x01, DECL_PP.VALPDOK\x01"),
        QStringLiteral("changed"), nd, npp);
}
