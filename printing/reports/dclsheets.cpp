// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/dclsheets.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "printing/reports/outsidereports.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/reportshelpers.h"
#include "services/config/fieldutils.h"
#include "services/config/settingsaccessors.h"

namespace {

// Lays the current customs declaration out as printed sheets: a main sheet for goods item 1,
// additional sheets of up to three items each, and a closing supplement. The package locates the
// declaration, posts pending edits and opens one goods data set, which it lends to the sheets as
// DOBLIST. In BeforePrepare the sheets add DECL and DECL_REG from the shared data module and open
// their own box-47 rows, which AfterPrepare drops again. The main sheet can also print alone; its
// report class then does the locating, posting and goods lookup itself.
const QString s_sheetsCrLf = QStringLiteral("\r\n");

// The box-47 rows of one goods item; with the letter rows moved to the supplement, the rows without one.
std::unique_ptr<TcdsTable> sheetsG47Rows(const QString &nd, int g32, bool withoutLetters)
{
    TVarRecArray values{TVarRec(nd), TVarRec(g32)};
    if (withoutLetters)
        values.push_back(TVarRec(QString()));
    // The values line up with the index fields from the left, so Letter has to stay third: it is
    // the field the optional third value matches.
    return ReportsSubset(ReportsDm().decl_G47, QStringLiteral("ND;G32;Letter;G471;NPP"), values);
}

// Runs before the goods subsets are opened, so that edits still pending in the header,
// registration and goods records are posted by then.
void sheetsPostPending()
{
    Tdm &m = ReportsDm();
    PostIfEditing(m.Decl);
    PostIfEditing(m.decl_reg);
    PostIfEditing(m.Doblist);
}

void sheetsAddDeclarationSets(TDCLCustomReport &sheet)
{
    Tdm &m = ReportsDm();
    sheet.AddDataSet(m.Decl, QStringLiteral("DECL"));
    sheet.AddDataSet(m.decl_reg, QStringLiteral("DECL_REG"));
}

int sheetsDeclType()
{
    return GetFieldIntByName(ReportsDm().Decl, QStringLiteral("TYP_DCL"), 0);
}

} // namespace

QString DeclarationBlankType()
{
    // The T appended here is Latin, while the transit "ТД" is Cyrillic throughout. Retyping either
    // by sight gives a string that looks the same but compares unequal.
    if (!IsDeclTypeCond7())
        return QStringLiteral("Д") + u'T';
    return ReportsDm().IsDeclFrom20250401() ? QStringLiteral("EEC_TD") : QStringLiteral("ТД");
}

// ---- TDCLPrimary ----

TDCLPrimary::TDCLPrimary()
    : TDCLCustomReport(QStringLiteral("Основной лист ДТ"), QString(), QStringLiteral("FileName1"),
                       ReportTemplate(QStringLiteral("frxDTPrimary")))
{}

TDCLPrimary::~TDCLPrimary() = default;

QString TDCLPrimary::GetBlankType()
{
    return DeclarationBlankType();
}

// DOBLIST must have been added before this runs, by the package or by TDCLPrimaryReport, because
// it is looked up and used at once.
HRESULT TDCLPrimary::BeforePrepare()
{
    SettingsType = sheetsDeclType();
    sheetsAddDeclarationSets(*this);
    // The package's layout loop leaves the shared goods set at its end. Rewinding puts it on the
    // first record, which FindItem then relies on without moving the cursor.
    FindDataSet(QStringLiteral("DOBLIST"))->First();
    G47Table = sheetsG47Rows(ND, 1, IsSettingYes(QStringLiteral("Гр47Дополнение")));
    return TDCLCustomReport::BeforePrepare();
}

HRESULT TDCLPrimary::AfterPrepare()
{
    G47Table.reset();
    return TDCLCustomReport::AfterPrepare();
}

QString TDCLPrimary::GetFieldText(const QString &dataSetName, const QString &fieldName,
                                  const QString &defaultText)
{
    // The data set name is not checked, and defaultText is not used on this path: a transit
    // declaration without transit data gets an empty box.
    if (fieldName.compare(u"G09", Qt::CaseInsensitive) == 0 && IsDeclTypeCond7())
        return GetTransitG09Text();
    return TDCLCustomReport::GetFieldText(dataSetName, fieldName, defaultText);
}

QString TDCLPrimary::GetTransitG09Text()
{
    const Tdm &m = ReportsDm();
    const auto text = [](const TDataSet *table, const char *name) {
        return GetFieldTextByName(table, QLatin1String(name), QString());
    };
    // The prefix goes on after joining, so a line without number and date stays empty and is
    // dropped at the end. Number 123 dated 01.04.2025 gives "11002/123 от 01.04.2025".
    const QString l1 = PrefixIfNotEmpty(
        QStringLiteral("11002/"),
        JoinNonEmptyArray(
            QStringLiteral(" "),
            {text(m.Decl, "G541"), PrefixIfNotEmpty(QStringLiteral("от "), text(m.decl_reg, "G541D"))}));
    QString l2 = JoinNonEmptyArray(QStringLiteral(" "),
                                   {text(m.Decl, "G5444"),
                                    PrefixIfNotEmpty(QStringLiteral("от "), text(m.Decl, "G5445")),
                                    PrefixIfNotEmpty(QStringLiteral("до "), text(m.Decl, "G5446"))});
    QString code = text(m.Decl, "G54DOCKINDCODE_D");
    if (code.isEmpty())
        code = QStringLiteral("11004");
    // With no code in the record, number 77 valid from 01.04.2025 to 30.04.2025 gives "11004/77 от
    // 01.04.2025 до 30.04.2025". The fallback code alone never prints, since an empty l2 takes no
    // prefix.
    l2 = PrefixIfNotEmpty(code + u'/', l2);
    return JoinNonEmptyArray(s_sheetsCrLf, {l1, l2});
}

// Whatever position the template asks for, the main sheet answers with goods item 1.
bool TDCLPrimary::GetItemNo(int, int *itemNo)
{
    *itemNo = 1;
    return true;
}

// Ignores the item number and only checks that a record exists; BeforePrepare has already placed
// the cursor.
bool TDCLPrimary::FindItem(int, TDataSet *table)
{
    return table && !table->IsEmpty();
}

TDataSet *TDCLPrimary::GetG47DataSet(int)
{
    return G47Table.get();
}

HRESULT TDCLPrimary::MarkPrinted()
{
    Tdm &m = ReportsDm();
    if (m.IsDeclBlocked() || !m.Decl->Active() || m.Decl->IsEmpty())
        return S_OK;
    TField *status = m.Decl->FieldByName(QStringLiteral("Status"));
    if (status->AsInteger() & 1)
        return S_OK; // printed before: nothing to post
    EditIfBrowsing(m.Decl);
    // Only the lowest bit is added and the others are kept: status 4 becomes 5, while 5 has
    // already returned above without a post.
    status->SetAsInteger(status->AsInteger() | 1);
    PostIfEditing(m.Decl);
    return S_OK;
}

HRESULT TDCLPrimary::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNBeforePrint) {
        *object = static_cast<IZRNBeforePrint *>(this);
        AddRef();
        return S_OK;
    }
    return TDCLCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TDCLPrimaryReport ----

TDCLPrimaryReport::TDCLPrimaryReport() = default;

TDCLPrimaryReport::~TDCLPrimaryReport() = default;

QString TDCLPrimaryReport::GetBlankType()
{
    // Worked out once and kept until AfterPrepare clears it, so one print run keeps one blank type
    // and the next run determines it afresh.
    if (m_blankTypeCache.isEmpty())
        m_blankTypeCache = DeclarationBlankType();
    return m_blankTypeCache;
}

HRESULT TDCLPrimaryReport::BeforePrepare()
{
    // The order matters: the declaration is located and pending edits are posted before item 1 is
    // read, and DOBLIST is registered before the base method looks it up.
    ReportsLocateDecl(ND);
    sheetsPostPending();
    m_itemSet = ReportsSubset(ReportsDm().Doblist, QStringLiteral("ND;G32"), {TVarRec(ND), TVarRec(1)});
    AddDataSet(m_itemSet.get(), QStringLiteral("DOBLIST"));
    return TDCLPrimary::BeforePrepare();
}

HRESULT TDCLPrimaryReport::AfterPrepare()
{
    // The base runs first, while the goods set registered with the report still exists; the report
    // was given only a bare pointer to it.
    const HRESULT result = TDCLPrimary::AfterPrepare();
    m_itemSet.reset();
    m_blankTypeCache.clear();
    return result;
}

HRESULT TDCLPrimaryReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDCLPrimaryReport, AsDocument(), object))
        return S_OK;
    return TDCLPrimary::QueryInterfaceMore(iid, object);
}

// ---- TDCLExtra ----

TDCLExtra::TDCLExtra()
    : TDCLCustomReport(QStringLiteral("Добавочный лист"), QString(), QStringLiteral("FileName3"),
                       ReportTemplate(QStringLiteral("frxDTExtra")))
{}

TDCLExtra::~TDCLExtra() = default;

QString TDCLExtra::GetCaption()
{
    // SheetNo counts the main sheet as 1, so the first additional sheet has SheetNo 2 and is
    // captioned "№ 1".
    return QStringLiteral("Добавочный лист № %1").arg(SheetNo - 1);
}

QString TDCLExtra::GetBlankType()
{
    return DeclarationBlankType();
}

HRESULT TDCLExtra::BeforePrepare()
{
    SettingsType = sheetsDeclType();
    sheetsAddDeclarationSets(*this);
    const bool withoutLetters = IsReportSettingYes(Config.get(), QStringLiteral("Гр47Дополнение"));
    // Slots 1 to 3 follow the item positions on the sheet and slot 0 is kept for the sums, so a
    // sheet must not hold more than three items.
    for (int i = 1; i <= ItemCount(); ++i)
        m_g47Tables[std::size_t(i)] = sheetsG47Rows(ND, GetItem(i), withoutLetters);
    // A sheet without items skips the query, because an empty IN list is not valid SQL.
    if (ItemCount() > 0) {
        TcdsTable *payments = ReportsDm().decl_G47;
        const TSchemaSqlNames names(payments);
        // the goods numbers are the sheet's own integers, never outside text
        std::unique_ptr<TcdsQuery> sums = TcdsQuery::CreateFromTable(payments);
        sums->ConvertQuotes = false;
        // Each sum keeps the name G474, so the same line-building code can read this query and the
        // item rows. Amounts 100, 50 and 25 with equal G471 and G475 on three items become one row
        // of 175. The letter filter is not applied here, so the sums include rows that the item
        // columns may leave out.
        sums->SetSQL({names.Text(QStringLiteral("SELECT %1, SUM(%2) AS %2, %3 FROM %0"),
                                 {QStringLiteral("G471"), QStringLiteral("G474"), QStringLiteral("G475")}),
                      names
                          .Text(QStringLiteral("WHERE %1 = :ND AND %2 IN (@ITEMS)"),
                                {QStringLiteral("ND"), QStringLiteral("G32")})
                          .replace(QStringLiteral("@ITEMS"), ItemsText()),
                      names.Text(QStringLiteral("GROUP BY %1, %2 ORDER BY %1, %2"),
                                 {QStringLiteral("G471"), QStringLiteral("G475")})});
        sums->ParamByName(QStringLiteral("ND"))->SetValue(ND);
        sums->Open();
        m_g47Tables[0] = std::move(sums);
    }
    return TDCLCustomReport::BeforePrepare();
}

HRESULT TDCLExtra::AfterPrepare()
{
    freeG47Tables();
    return TDCLCustomReport::AfterPrepare();
}

void TDCLExtra::freeG47Tables()
{
    for (std::size_t i = 1; i < m_g47Tables.size(); ++i)
        m_g47Tables[i].reset();
    m_g47Tables[0].reset();
}

bool TDCLExtra::FindItem(int itemNo, TDataSet *table)
{
    if (itemNo == LastG32 && LastG32 != 0)
        return true;
    if (!TDCLCustomReport::FindItem(itemNo, table))
        return false;
    // Stored only after a successful search, so a failed one is tried again next time; 0 means
    // that no item has been found yet.
    LastG32 = itemNo;
    return true;
}

TDataSet *TDCLExtra::GetG47DataSet(int position)
{
    // Position 0 gives the sheet's sums and 1 to 3 give the items. A slot that was not filled
    // answers null, like a position out of range.
    if (position < 0 || position >= int(m_g47Tables.size()))
        return nullptr;
    return m_g47Tables[std::size_t(position)].get();
}

QString TDCLExtra::GetG47SheetColumn(const QString &fieldName)
{
    return GetG47Lines(m_g47Tables[0].get(), fieldName, SettingsType, QString());
}

// ---- TDCLPackage ----

TDCLPackage::TDCLPackage() : TZRNCustomPackage(QStringLiteral("ДТ")) {}

TDCLPackage::~TDCLPackage() = default;

void TDCLPackage::Build()
{
    const TReportsUpdateBracket busy;
    ReportsLocateDecl(ND);
    sheetsPostPending();
    GoodsSet = ReportsSubset(ReportsDm().Doblist, QStringLiteral("ND"), {TVarRec(ND)});
    // Ordering by goods number puts item 1 first, which both the skip below and the main sheet's
    // rewind depend on.
    GoodsSet->SetIndexFieldNames(QStringLiteral("G32"));

    const auto primary = MakeCom<TDCLPrimary>();
    primary->AddDataSet(GoodsSet.get(), QStringLiteral("DOBLIST"));
    primary->AddToPackage(this);

    ComPtr<TDCLExtra> sheet;
    int sheetNo = 1;
    TField *g32 = GoodsSet->FieldByName(QStringLiteral("G32"));
    GoodsSet->First();
    if (!GoodsSet->Eof())
        GoodsSet->Next(); // goods item 1 is on the main sheet
    // Eight goods items give item 1 on the main sheet, then 2 to 4, 5 to 7, and 8 alone on three
    // additional sheets, with SheetNo 2, 3 and 4.
    for (; !GoodsSet->Eof(); GoodsSet->Next()) {
        // The current sheet is already in the package and goes on receiving items through this
        // pointer until it holds three.
        if (sheet && sheet->ItemCount() < 3) {
            sheet->AddItem(g32->AsInteger());
            continue;
        }
        sheet = MakeCom<TDCLExtra>();
        sheet->AddItem(g32->AsInteger());
        sheet->AddDataSet(GoodsSet.get(), QStringLiteral("DOBLIST"));
        sheet->SheetNo = ++sheetNo;
        Add(sheet->AsDocument());
    }

    // One supplement closes the package whatever the number of goods; the setting only chooses
    // between its table and text forms.
    if (CfgTableOutside())
        Add(MakeCom<TDCLTableOutside>()->AsDocument());
    else
        Add(MakeCom<TDCLTextOutside>()->AsDocument());
}

HRESULT TDCLPackage::AfterPrepare()
{
    // The sheets hold bare pointers to this set, so it has to live from Build until preparation is
    // over. The next Build opens a new one.
    GoodsSet.reset();
    return TZRNCustomPackage::AfterPrepare();
}

// ---- TDCLReport ----

QString TDCLReport::GetCaption()
{
    const QString number = GetFieldTextByName(ReportsDm().Decl, QStringLiteral("G07"), QString());
    // The registration number is shown only when DocNumberTail finds a tail in it; otherwise the
    // caption falls back to ND.
    return QStringLiteral("%1 %2").arg(GetName(), DocNumberTail(number, false).isEmpty() ? ND : number);
}

HRESULT TDCLReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDCLReport, AsDocument(), object))
        return S_OK;
    return TDCLPackage::QueryInterfaceMore(iid, object);
}
