// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/kdtreports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/corrections.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/settingstypes.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/outsidereports.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/reportshelpers.h"
#include "printing/texts/paymenttexts.h"
#include "services/config/fieldutils.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QHash>

namespace {

// The payment kinds that are not summed into box 47's total of an adjustment.
const QStringList &kdtUnsummedKinds()
{
    // The position of a kind in this list also numbers its query parameter in GetG47Sum (K0 to
    // K4), so kinds can be added or removed here without touching the query.
    static const QStringList kinds{QStringLiteral("УН"), QStringLiteral("УР"), QStringLiteral("ОП"),
                                   QStringLiteral("РП"), QStringLiteral("ОЧ")};
    return kinds;
}

// The box-47 rows of one goods item of the adjustment; with the lettered rows moved to the supplement,
// the rows without a letter.
std::unique_ptr<TcdsTable> kdtG47Rows(const QString &nd, int npp, int g32)
{
    // The values pair up with the leading index fields named below, so they must stay in that
    // order. Letter is the fourth field, which is why its value can simply be appended.
    TVarRecArray values{TVarRec(nd), TVarRec(npp), TVarRec(g32)};
    if (CfgG47Supplement())
        values.push_back(TVarRec(QString()));
    return ReportsSubset(ReportsDm().kdt_g47, QStringLiteral("ND;NPP;G32;Letter;G471;NPP_REC"), values);
}

// The adjustment's text supplement inside a package: kept on the package's adjustment.
class TKDTPackageOutside : public TKDTTextOutside
{
public:
    // Whatever the base takes from the print arguments, NPP ends as it was before the call, so the
    // number given by TKDTPackage::Build survives.
    void ReadParams(IZRNArgs *args) override
    {
        const int npp = NPP;
        TKDTTextOutside::ReadParams(args);
        NPP = npp;
    }
    void ReadSettings() override
    {
        // The adjustment tables are shared with the other sheets and may stand on another row, so
        // they are moved before the base reads anything.
        LocateKdt(ND, NPP);
        TKDTTextOutside::ReadSettings();
    }
};

} // namespace

// The correction marks of one adjustment by goods item. A correction test of
// a goods item reads only the marks of that item and of the head (0), so its
// answer is the same for every item with the same marks: it is asked once per
// such set. Without a database behind the marks every test is asked as is.
class TKdtMarkCache
{
public:
    // Reads all marks of the adjustment in one query and turns them into one signature text per
    // goods item. The query sorts by item and field name, so two items with the same marks get
    // equal signatures whatever order the marks were stored in.
    TKdtMarkCache(const QString &nd, int npp)
    {
        TcdsTable *marks = ReportsDm().correct;
        try {
            const TSchemaSqlNames names(marks);
            const std::unique_ptr<TcdsQuery> q = ReportsQuery(
                marks,
                {names.Text(
                    QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :NPP ORDER BY %1, %2"),
                    {QStringLiteral("G32"), QStringLiteral("FIELDNAME"), QStringLiteral("ND"),
                     QStringLiteral("NPP")})},
                {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}});
            QHash<int, QStringList> byItem;
            for (q->First(); !q->Eof(); q->Next())
                byItem[q->Fields(0)->AsInteger()] << q->Fields(1)->AsString().toUpper();
            // Marks G42 and G31 of item 3 become "G31", the \x1 character and "G42". The separator
            // keeps neighbouring names from running together into another name.
            for (auto it = byItem.begin(); it != byItem.end(); ++it)
                m_signatures.insert(it.key(), it.value().join(u'\x1'));
            // Set only after the last row was read, so a query that fails halfway never leaves a
            // partly filled cache in use.
            m_loaded = true;
        } catch (const EZRNError &) {
            m_loaded = false;
        }
    }

    // The test label and the name are part of the key, so every different test needs its own
    // label. The compute function may depend only on those two and on the marks of the item and
    // the head; anything else it used would be frozen at the first answer.
    bool Ask(int g32, const char *test, const QString &name, const std::function<bool()> &compute)
    {
        if (!m_loaded)
            return compute();
        // An item without marks has an empty signature, so all such items share one answer per
        // test. If items 3 and 5 both carry only a G42 mark, their keys are equal and the second
        // is answered without running the test. The \x2 characters keep item marks apart from head
        // marks.
        const QString key = m_signatures.value(g32) + u'\x2' + m_signatures.value(0) + u'\x2' +
                            QLatin1String(test) + u'\x2' + name.toUpper();
        const auto found = m_answers.constFind(key);
        if (found != m_answers.constEnd())
            return *found;
        const bool answer = compute();
        m_answers.insert(key, answer);
        return answer;
    }

    // Whether the adjustment has box-47 rows at all (asked once).
    bool HasPayments(const QString &nd, int npp)
    {
        // Here -1 means not asked yet, 0 no rows and 1 some rows. Only the first call uses nd and
        // npp; later calls return the stored answer, so one cache must serve one adjustment only.
        if (m_payments < 0) {
            TcdsTable *payments = ReportsDm().kdt_g47;
            const TSchemaSqlNames names(payments);
            m_payments =
                ReportsQueryInt(
                    payments,
                    {names.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NPP"),
                                {QStringLiteral("ND"), QStringLiteral("NPP")})},
                    {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}}) > 0
                    ? 1
                    : 0;
        }
        return m_payments > 0;
    }

private:
    bool m_loaded = false;
    int m_payments = -1;
    QHash<int, QString> m_signatures;
    QHash<QString, bool> m_answers;
};

bool LocateKdt(const QString &nd, int npp)
{
    Tdm &m = ReportsDm();
    if (!m.kdt->Active())
        m.kdt->Open();
    // Compares with the current row first, so a table that already stands on the adjustment is not
    // searched again.
    const bool onIt = !m.kdt->IsEmpty() && GetFieldIntByName(m.kdt, QStringLiteral("NPP"), 0) == npp &&
                      GetFieldTextByName(m.kdt, QStringLiteral("ND"), QString()) == nd;
    if (!onIt && !m.kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{nd, npp}))
        return false;
    if (!m.kdt_reg->Active())
        m.kdt_reg->Open();
    if (GetFieldIntByName(m.kdt_reg, QStringLiteral("NPP"), 0) != npp)
        m.kdt_reg->Locate(QStringLiteral("ND;NPP"), QVariantList{nd, npp});
    // True says that kdt stands on the adjustment; the outcome of the search in kdt_reg does not
    // change the result.
    return true;
}

// ---- TKDTCustomReport ----

TKDTCustomReport::TKDTCustomReport(const QString &name, const QString &blankField, TfrxReport *templateReport)
    : TDCLCustomReport(name, QStringLiteral("КДТ"), blankField, templateReport)
{
    // Only the head tables are added here. The goods rows ("DOBLIST") are added by
    // TKDTPackage::Build, because they are a subset the package owns.
    Tdm &m = ReportsDm();
    AddDataSet(m.kdt, QStringLiteral("DECL"));
    AddDataSet(m.kdt_reg, QStringLiteral("DECL_REG"));
    // This declares the function to the template, and CallFunction answers it; name and argument
    // must stay the same in both places.
    Functions << QStringLiteral("function G45A_TEXT(const G32: Integer): String");
}

TKDTCustomReport::~TKDTCustomReport() = default;

QVariant TKDTCustomReport::CallFunction(const QString &name, const QVariant &params)
{
    if (name.compare(u"G45A_TEXT", Qt::CaseInsensitive) != 0)
        return TDCLCustomReport::CallFunction(name, params);
    // The argument is declared as G32 but is passed on as an item position. Without an argument
    // the position is 0.
    const QVariantList args = params.toList();
    const QString text = GetG45AText(args.isEmpty() ? 0 : args.first().toInt());
    return IsUpperCase() ? text.toUpper() : text;
}

void TKDTCustomReport::ReadParams(IZRNArgs *args)
{
    // A number set before the call wins over the print arguments. A sheet whose NPP is still 0
    // takes the number the base reads.
    const int npp = NPP;
    TDCLCustomReport::ReadParams(args);
    if (npp != 0)
        NPP = npp;
}

HRESULT TKDTCustomReport::BeforePrepare()
{
    // The sheets of a package share the adjustment tables, so each sheet moves them back to its
    // own adjustment before the base prepares it.
    LocateKdt(ND, NPP);
    return TDCLCustomReport::BeforePrepare();
}

TField *TKDTCustomReport::FindField(const QString &dataSetName, const QString &fieldName)
{
    if (dataSetName != u"DECL" && dataSetName != u"DECL_REG")
        return TDCLCustomReport::FindField(dataSetName, fieldName);
    // The order decides which table wins: kdt first, then kdt_reg, then the declaration's own two
    // tables. A field held by both adjustment tables is therefore taken from kdt even when asked
    // for under "DECL_REG".
    if (TField *field = TDCLCustomReport::FindField(QStringLiteral("DECL"), fieldName))
        return field;
    if (TField *field = TDCLCustomReport::FindField(QStringLiteral("DECL_REG"), fieldName))
        return field;
    // the boxes the adjustment tables do not hold (box 1) are the declaration's own
    Tdm &m = ReportsDm();
    if (fieldName.isEmpty())
        return nullptr;
    if (TField *field = m.Decl->FindField(fieldName))
        return field;
    return m.decl_reg->FindField(fieldName);
}

int TKDTCustomReport::GetSettingsType()
{
    return GetKdtSettingsType();
}

bool TKDTCustomReport::AskMarks(int g32, const char *test, const QString &name,
                                const std::function<bool()> &compute)
{
    // A sheet made by a package already has the shared cache. Any other sheet makes one here at
    // its first question, so ND and NPP must be final by then.
    if (!Marks)
        Marks = std::make_shared<TKdtMarkCache>(ND, NPP);
    return Marks->Ask(g32, test, name, compute);
}

bool TKDTCustomReport::IsCorrected(const QString &fieldName, int g32)
{
    // These fields count as corrected without a mark, so they print on every adjustment.
    if (IsKdtHeaderFieldName(fieldName))
        return true;
    return AskMarks(g32, "field", fieldName, [&] { return IsFieldCorrectedEx(ND, NPP, g32, fieldName); });
}

int TKDTCustomReport::itemG32(int position)
{
    int g32 = 0;
    // Folds "no item at this position" into 0, so callers need to test only for 0 before they ask
    // the marks.
    return GetItemNo(position, &g32) ? g32 : 0;
}

QString TKDTCustomReport::GetFieldText(const QString &dataSetName, const QString &fieldName,
                                       const QString &defaultText)
{
    const QString upper = fieldName.toUpper();
    QString value;
    // Three fields print without any mark. Every other uncorrected field gives an empty text, and
    // defaultText is not used for it either.
    if (upper == u"G011" || upper == u"G012" || upper == u"G0131" || IsCorrected(fieldName, 0))
        value = TDCLCustomReport::GetFieldText(dataSetName, fieldName, defaultText);
    // Under this rule "0.00" replaces whatever was read above, whether or not the field is marked.
    if (dataSetName.compare(u"DECL", Qt::CaseInsensitive) == 0 && upper == u"G222" && CheckDeclG24Rule())
        return QStringLiteral("0.00");
    return value;
}

QString TKDTCustomReport::GetFieldTextIfPrinted(const QString &dataSetName, const QString &fieldName,
                                                const QString &settingName)
{
    if (!IsCorrected(fieldName, 0))
        return QString();
    // Box 7 gets the adjustment number with at least two digits after a slash: NPP 3 ends in "/03"
    // and NPP 12 in "/12". The base method is called directly because the mark was already checked
    // above.
    if (fieldName.compare(u"G07", Qt::CaseInsensitive) == 0 && printed(QStringLiteral("ctG07")))
        return QStringLiteral("%1/%2")
            .arg(TDCLCustomReport::GetFieldText(QStringLiteral("DECL_REG"), QStringLiteral("G07")))
            .arg(NPP, 2, 10, QLatin1Char('0'));
    return TDCLCustomReport::GetFieldTextIfPrinted(dataSetName, fieldName, settingName);
}

QString TKDTCustomReport::GetItemFieldText(int position, const QString &dataSetName, const QString &fieldName)
{
    const int g32 = itemG32(position);
    if (g32 == 0)
        return QString();
    QString value;
    // Unlike G222 in GetFieldText, "0.00" is only the starting value here: a corrected G42
    // overwrites it with the row's own text.
    if (fieldName.compare(u"G42", Qt::CaseInsensitive) == 0 &&
        dataSetName.compare(u"DOBLIST", Qt::CaseInsensitive) == 0 && CheckDeclG24Rule())
        value = QStringLiteral("0.00");
    if (IsCorrected(fieldName, g32))
        value = TDCLCustomReport::GetItemFieldText(position, dataSetName, fieldName);
    return value;
}

QString TKDTCustomReport::GetItemFieldTextIfPrinted(int position, const QString &dataSetName,
                                                    const QString &fieldName, const QString &settingName)
{
    const int g32 = itemG32(position);
    if (g32 == 0 || !IsCorrected(fieldName, g32))
        return QString();
    return TDCLCustomReport::GetItemFieldTextIfPrinted(position, dataSetName, fieldName, settingName);
}

QString TKDTCustomReport::GetPrintedDeclNumber()
{
    const QString number =
        GetFieldTextByName(FindDataSet(QStringLiteral("DECL_REG")), QStringLiteral("G07"), {});
    // When the registered number does not have the length of a document number, the declaration's
    // ND is printed instead.
    return IsDocNumberLength(number) ? number : ND;
}

QString TKDTCustomReport::GetG31Text(int position)
{
    const int g32 = itemG32(position);
    // The label "text" separates this answer from those of the other tests in the cache. The name
    // stays empty because the test concerns the whole box and not a single field.
    return g32 != 0 && AskMarks(g32, "text", {}, [&] { return IsCorrectedGoodsText(ND, NPP, g32); })
               ? TDCLCustomReport::GetG31Text(position)
               : QString();
}

QString TKDTCustomReport::GetG41Text(int position)
{
    const int g32 = itemG32(position);
    return g32 != 0 && AskMarks(g32, "41", {}, [&] { return IsG41Corrected(ND, NPP, g32); })
               ? TDCLCustomReport::GetG41Text(position)
               : QString();
}

QString TKDTCustomReport::GetG42Text(int position)
{
    const int g32 = itemG32(position);
    // A mark on any one of the three fields is enough to print the whole box.
    const auto corrected = [&] {
        return IsAnyFieldCorrected(
            ND, NPP, g32, {QStringLiteral("G42"), QStringLiteral("G420"), QStringLiteral("G42RATE")});
    };
    if (g32 == 0 || !AskMarks(g32, "42", {}, corrected))
        return QString();
    return TDCLCustomReport::GetG42Text(position);
}

QString TKDTCustomReport::GetG44Text(int position)
{
    const int g32 = itemG32(position);
    if (g32 == 0 || !AskMarks(g32, "44", {}, [&] { return IsG44Corrected(ND, NPP, g32); }))
        return QString();
    TDataSet *row = itemRecord(position);
    // The text is taken ready-made from the row's G44PRINT field; an item without a row gives an
    // empty text.
    return row ? GetFieldTextByName(row, QStringLiteral("G44PRINT"), QString()) : QString();
}

// New sums of 100 and 50 against an old sum of 120 give "30.00"; an amount that went down gives a
// negative text. Without a corrected box 47 the result is empty, not "0.00".
QString TKDTCustomReport::GetG47Sum(int position)
{
    const int g32 = itemG32(position);
    if (g32 == 0 || !AskMarks(g32, "47", {}, [&] { return IsG47Corrected(ND, NPP, g32); }))
        return QString();
    TcdsTable *payments = ReportsDm().kdt_g47;
    const TSchemaSqlNames names(payments);
    // the kinds left out are fixed texts, bound like the keys
    QStringList kinds;
    QVariantMap values{
        {QStringLiteral("ND"), ND}, {QStringLiteral("NPP"), NPP}, {QStringLiteral("G32"), g32}};
    // Builds the list ":K0, :K1, ..." and binds one value to each name. The list replaces @KINDS
    // only after names.Text has filled in its own placeholders.
    for (int i = 0; i < kdtUnsummedKinds().size(); ++i) {
        kinds << QStringLiteral(":K%1").arg(i);
        values.insert(QStringLiteral("K%1").arg(i), kdtUnsummedKinds().at(i));
    }
    const std::unique_ptr<TcdsQuery> q =
        ReportsQuery(payments,
                     {names.Text(QStringLiteral("SELECT SUM(%1) AS NEW_SUM, SUM(%2) AS OLD_SUM FROM %0"),
                                 {QStringLiteral("G474"), QStringLiteral("G474_OLD")}),
                      names.Text(QStringLiteral("WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32"),
                                 {QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32")}),
                      names.Text(QStringLiteral("AND %1 NOT IN (@KINDS)"), {QStringLiteral("G475")})
                          .replace(QStringLiteral("@KINDS"), kinds.join(QStringLiteral(", ")))},
                     values);
    // Stays 0 when the query returns no row, which prints as "0.00".
    double amount = 0;
    if (!q->IsEmpty())
        amount = ReportFieldNumber(q->Fields(0)) - ReportFieldNumber(q->Fields(1));
    return QString::number(amount, 'f', 2);
}

QString TKDTCustomReport::GetStatValueIndex(int)
{
    // An adjustment sheet prints nothing here, whatever the position.
    return QString();
}

QString TKDTCustomReport::GetGBText()
{
    return QString();
}

QString TKDTCustomReport::joinG45A(TDataSet *row)
{
    QStringList parts;
    for (int i = 1; i <= 8; ++i)
        parts << GetFieldTextByName(row, QStringLiteral("G45A_%1").arg(i), QString());
    return JoinNonEmptyArray(QStringLiteral("/"), parts);
}

QString TKDTCustomReport::GetG45AText(int position)
{
    TDataSet *row = itemRecord(position);
    return row ? joinG45A(row) : QString();
}

// ---- TKDTPrimary ----

TKDTPrimary::TKDTPrimary()
    : TKDTCustomReport(QStringLiteral("Основной лист КДТ"), QStringLiteral("FileName1"),
                       ReportTemplate(QStringLiteral("frxDTPrimary")))
{}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the complete types. The same holds for TKDTExtra and TKDTPackage.
TKDTPrimary::~TKDTPrimary() = default;

HRESULT TKDTPrimary::BeforePrepare()
{
    // The column text and the payments table live from here to AfterPrepare. Both are made anew
    // for each preparation, so nothing of an earlier one is printed.
    m_gbColumn = std::make_unique<TGBColumnPrintText>(ND, NPP);
    m_g47Table.reset();
    // TKDTPackage::Build puts at most one goods item on the main sheet, so only position 1 is
    // looked at. If its box 47 is not corrected, the table stays null and GetG47DataSet returns
    // null.
    const int g32 = itemG32(1);
    if (g32 != 0 && AskMarks(g32, "47", {}, [&] { return IsG47Corrected(ND, NPP, g32); }))
        m_g47Table = kdtG47Rows(ND, NPP, g32);
    return TKDTCustomReport::BeforePrepare();
}

HRESULT TKDTPrimary::AfterPrepare()
{
    m_gbColumn.reset();
    m_g47Table.reset();
    return TKDTCustomReport::AfterPrepare();
}

TDataSet *TKDTPrimary::GetG47DataSet(int)
{
    // The sheet keeps ownership; the pointer is valid only until AfterPrepare or the next
    // BeforePrepare.
    return m_g47Table.get();
}

QString TKDTPrimary::GetG05Text()
{
    // GetFieldText gives an empty text for an uncorrected box, which reads as 0, so such a box
    // prints "0" just as a real zero does.
    const QString count = GetFieldText(QStringLiteral("DECL"), QStringLiteral("G05"));
    if (count.trimmed().toInt() == 0)
        return QStringLiteral("0");
    // Each half is checked by itself. Values 2 and 5 print as "2/5"; if only G05 counts as
    // corrected, the text is "2/".
    return QStringLiteral("%1/%2").arg(
        GetFieldTextIfPrinted(QStringLiteral("DECL"), QStringLiteral("G05"), QStringLiteral("ctG05")),
        GetFieldTextIfPrinted(QStringLiteral("DECL"), QStringLiteral("G05_DT"), QStringLiteral("ctG05_DT")));
}

QString TKDTPrimary::GetGBColumn(const QString &fieldName)
{
    // Empty outside a preparation, when there is no column text, and when the adjustment did not
    // change this box.
    if (!m_gbColumn || !IsGBCorrected(ND, NPP))
        return QString();
    return m_gbColumn->GetColumn(fieldName);
}

QString TKDTPrimary::GetG45AText(int position)
{
    // An adjustment without goods items has no item row, so the values come from the head row
    // instead.
    if (ItemCount() == 0)
        return joinG45A(FindDataSet(QStringLiteral("DECL")));
    return TKDTCustomReport::GetG45AText(position);
}

// ---- TKDTExtra ----

TKDTExtra::TKDTExtra()
    : TKDTCustomReport(QStringLiteral("Добавочный лист"), QStringLiteral("FileName3"),
                       ReportTemplate(QStringLiteral("frxDTExtra")))
{}

TKDTExtra::~TKDTExtra() = default;

QString TKDTExtra::GetCaption()
{
    // The main sheet counts as number 1 and the first additional sheet has SheetNo 2, so its
    // caption shows № 1.
    return QStringLiteral("Добавочный лист № %1").arg(SheetNo - 1);
}

HRESULT TKDTExtra::BeforePrepare()
{
    freeTables();
    // another sheet may have moved the shared goods set since this one was last prepared
    LastG32 = 0;
    m_lastPosition = 0;
    // Tables are stored by position from 1, leaving slot 0 unused. The array has four slots, so a
    // sheet must not hold more than three items. A position whose box 47 is not corrected keeps a
    // null table.
    for (int i = 1; i <= ItemCount(); ++i)
        if (AskMarks(GetItem(i), "47", {}, [&] { return IsG47Corrected(ND, NPP, GetItem(i)); }))
            m_g47Tables[std::size_t(i)] = kdtG47Rows(ND, NPP, GetItem(i));
    return TKDTCustomReport::BeforePrepare();
}

HRESULT TKDTExtra::AfterPrepare()
{
    freeTables();
    return TKDTCustomReport::AfterPrepare();
}

void TKDTExtra::freeTables()
{
    for (auto &table : m_g47Tables)
        table.reset();
    // The sum query is dropped with the tables because its text holds the sheet's goods numbers;
    // GetG47SheetColumn builds it again when needed.
    m_g47SumQuery.reset();
}

TDataSet *TKDTExtra::GetG47DataSet(int position)
{
    // Position 0 and positions from 4 up are outside the used slots and give null.
    if (position < 1 || position >= int(m_g47Tables.size()))
        return nullptr;
    return m_g47Tables[std::size_t(position)].get();
}

bool TKDTExtra::FindItem(int itemNo, TDataSet *table)
{
    // the remembered row counts only while the goods set still stands on it
    if (itemNo != 0 && itemNo == LastG32 && table && !table->IsEmpty() &&
        GetFieldIntByName(table, QStringLiteral("G32"), 0) == itemNo)
        return true;
    if (!TKDTCustomReport::FindItem(itemNo, table))
        return false;
    // Remembered only after a successful search. A failed one leaves the old number, which does no
    // harm because the check above also compares the table's current row.
    LastG32 = itemNo;
    return true;
}

// False means that the position has no item or that its row was not found; m_lastPosition then
// keeps its value.
bool TKDTExtra::LocateItem(int position, const QString &)
{
    int g32 = 0;
    if (!GetItemNo(position, &g32))
        return false;
    TDataSet *goods = FindDataSet(QStringLiteral("DOBLIST"));
    if (position == m_lastPosition && FindItem(g32, goods))
        return true;
    if (!FindItem(g32, goods))
        return false;
    m_lastPosition = position;
    return true;
}

QString TKDTExtra::GetG47SheetColumn(const QString &fieldName)
{
    if (ItemCount() == 0)
        return QString();
    // HasPayments is called on the cache directly and not through AskMarks, so the cache must be
    // made here if the sheet has none yet.
    if (!Marks)
        Marks = std::make_shared<TKdtMarkCache>(ND, NPP);
    // no payment rows: the sums are empty (but for the supplement's note under the amounts)
    const bool note = fieldName == u"G472" && IsSettingYes(QStringLiteral("Гр47Дополнение"));
    if (!note && !Marks->HasPayments(ND, NPP))
        return QString();
    // Built at the first column asked for and reused for the others until freeTables. It sums over
    // all items of the sheet: two rows of 10 and 15 with equal G471 and G475 come out as one line
    // of 25.
    if (!m_g47SumQuery) {
        TcdsTable *payments = ReportsDm().kdt_g47;
        const TSchemaSqlNames names(payments);
        // the goods numbers are the sheet's own integers, never outside text
        m_g47SumQuery = ReportsQuery(
            payments,
            {names.Text(QStringLiteral("SELECT %1, SUM(%2) AS %2, %3 FROM %0"),
                        {QStringLiteral("G471"), QStringLiteral("G474"), QStringLiteral("G475")}),
             names
                 .Text(QStringLiteral("WHERE %1 = :ND AND %2 = :NPP AND %3 IN (@ITEMS)"),
                       {QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32")})
                 .replace(QStringLiteral("@ITEMS"), ItemsText()),
             names.Text(QStringLiteral("GROUP BY %1, %2 ORDER BY %1, %2"),
                        {QStringLiteral("G471"), QStringLiteral("G475")})},
            {{QStringLiteral("ND"), ND}, {QStringLiteral("NPP"), NPP}});
    }
    return GetG47Lines(m_g47SumQuery.get(), fieldName, GetSettingsType(), QString());
}

// ---- TKDTPackage ----

TKDTPackage::TKDTPackage() : TZRNCustomPackage(QStringLiteral("КДТ")) {}

TKDTPackage::TKDTPackage(int npp) : TKDTPackage()
{
    NPP = npp;
    // Kept apart from NPP because reading the print arguments may overwrite NPP; ReadParams then
    // restores it from here. 0 means that no number is fixed.
    m_fixedNpp = npp;
}

void TKDTPackage::ReadParams(IZRNArgs *args)
{
    TZRNCustomPackage::ReadParams(args);
    if (m_fixedNpp != 0)
        NPP = m_fixedNpp;
}

TKDTPackage::~TKDTPackage() = default;

QString TKDTPackage::GetCaption()
{
    return QStringLiteral("KDT № %1").arg(NPP);
}

QList<int> KdtNumbers(const QString &nd)
{
    TcdsTable *kdt = ReportsDm().kdt;
    const TSchemaSqlNames names(kdt);
    // Uses a query of its own, so the current row of the shared kdt table does not move.
    const std::unique_ptr<TcdsQuery> q =
        ReportsQuery(kdt,
                     {names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND ORDER BY %1"),
                                 {QStringLiteral("NPP"), QStringLiteral("ND")})},
                     {{QStringLiteral("ND"), nd}});
    QList<int> numbers;
    for (q->First(); !q->Eof(); q->Next())
        numbers << q->Fields(0)->AsInteger();
    return numbers;
}

void TKDTPackage::Build()
{
    ReportsLocateDecl(ND);
    Tdm &m = ReportsDm();
    if (!m.kdt->Active())
        m.kdt->Open();
    // Pending edits are posted before the queries and the goods subset below are made.
    PostIfEditing(m.kdt);
    PostIfEditing(m.kdt_dob);
    if (m.kdt->IsEmpty())
        return;
    // Without a number the latest adjustment is printed: for the numbers 1, 2 and 4 that is 4.
    if (NPP == 0) {
        const TSchemaSqlNames names(m.kdt);
        NPP = ReportsQueryInt(m.kdt,
                              {names.Text(QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND"),
                                          {QStringLiteral("NPP"), QStringLiteral("ND")})},
                              {{QStringLiteral("ND"), ND}});
    }
    // Without such an adjustment the package is left with no sheets.
    if (!LocateKdt(ND, NPP))
        return;
    if (!m.correct->Active())
        m.correct->Open();

    // Stays in force until Build returns, so it covers the making of all sheets below.
    const TReportsUpdateBracket busy;
    // One cache is shared by all goods sheets, so a test answered for one sheet is not repeated on
    // another. It is made only now because NPP is final from here on.
    m_marks = std::make_shared<TKdtMarkCache>(ND, NPP);
    GoodsSet =
        ReportsSubset(m.kdt_dob, QStringLiteral("ND;NPP;ISKTS"), {TVarRec(ND), TVarRec(NPP), TVarRec(true)});
    // The order by G32 decides which item goes on the main sheet and how the others are spread
    // over the additional ones.
    GoodsSet->SetIndexFieldNames(QStringLiteral("G32"));
    GoodsSet->First();

    // The field follows the current row of GoodsSet, so the same pointer gives each item's number
    // as the loop below moves on.
    TField *g32 = GoodsSet->FieldByName(QStringLiteral("G32"));
    const auto primary = MakeCom<TKDTPrimary>();
    // The number is set before the sheet joins the package, so that the sheet's ReadParams finds
    // it and keeps it.
    primary->SetNPP(NPP);
    primary->Marks = m_marks;
    primary->AddDataSet(GoodsSet.get(), QStringLiteral("DOBLIST"));
    // The main sheet is made even without goods rows; it then has no items and prints the head
    // only.
    if (!GoodsSet->IsEmpty())
        primary->AddItem(g32->AsInteger());
    primary->AddToPackage(this);

    ComPtr<TKDTExtra> sheet;
    int sheetNo = 1;
    if (!GoodsSet->Eof())
        GoodsSet->Next(); // the first goods item is on the main sheet
    // AddItem returns false when the sheet is full, and the item then opens a new one. With items
    // 1 to 8 the main sheet takes 1 and the additional sheets take 2 to 4, 5 to 7 and 8.
    for (; !GoodsSet->Eof(); GoodsSet->Next()) {
        if (sheet && sheet->AddItem(g32->AsInteger()))
            continue;
        sheet = MakeCom<TKDTExtra>();
        sheet->SetNPP(NPP);
        sheet->Marks = m_marks;
        sheet->AddDataSet(GoodsSet.get(), QStringLiteral("DOBLIST"));
        sheet->AddItem(g32->AsInteger());
        // Counting starts at 1 for the main sheet, so the first additional sheet gets 2.
        sheet->SheetNo = ++sheetNo;
        sheet->AddToPackage(this);
    }

    // The supplement is added last and for every adjustment found, with or without goods items.
    const auto supplement = MakeCom<TKDTPackageOutside>();
    supplement->SetNPP(NPP);
    supplement->AddToPackage(this);
}

HRESULT TKDTPackage::AfterPrepare()
{
    GoodsSet.reset();
    // Gives up only the package's share of the cache; a sheet that still exists keeps its own
    // reference.
    m_marks.reset();
    return TZRNCustomPackage::AfterPrepare();
}

// ---- TKDTReport ----

QString TKDTReport::GetCaption()
{
    const QString number = GetFieldTextByName(ReportsDm().kdt_reg, QStringLiteral("G07"), QString());
    // The registered number is shown only when DocNumberTail finds a tail in it; otherwise the
    // caption falls back to ND.
    return QStringLiteral("%1 %2").arg(GetName(), DocNumberTail(number, false).isEmpty() ? ND : number);
}

HRESULT TKDTReport::QueryInterfaceMore(REFIID iid, void **object)
{
    // The report's own type is answered first, and every other request goes on to the package.
    if (ReportsAnswerType(iid, IID_TKDTReport, AsDocument(), object))
        return S_OK;
    return TKDTPackage::QueryInterfaceMore(iid, object);
}

// ---- TKDTList ----

TKDTList::TKDTList(const QString &name) : TZRNCustomPackage(name) {}

// Each package is made with a fixed number, so the packages for 1, 2 and 4 each keep their own
// adjustment although they receive the same print arguments.
void TKDTList::Build()
{
    // the numbers present: an adjustment deleted from the middle leaves a gap
    for (int npp : KdtNumbers(ND))
        Add(MakeCom<TKDTPackage>(npp)->AsDocument()); // each builds when it gets the print call's arguments
}
