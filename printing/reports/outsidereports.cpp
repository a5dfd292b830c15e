// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/outsidereports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/reports/reportsdata.h"
#include "printing/supplements/allprinttext.h"
#include "printing/texts/dtstexts.h"
#include "printing/texts/fieldtexts.h"
#include "services/config/fieldutils.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QDebug>

namespace {

// Feeds printed supplements to report templates in two ways. A text supplement puts one running
// text in SupplementText and may add the goods items' stored texts as a data set; a table
// supplement answers the template's function calls piece by piece. ReadSettings chooses between
// generated and stored text, HasData then tells whether there is something to print, and the
// template's calls arrive in CallFunction. The table supplement also needs BeforePrepare and
// AfterPrepare around the run, to make and drop its print texts. Rows come from the shared data
// module, so its current positions matter.
const QString s_outsideCrLf = QStringLiteral("\r\n");

// The report constructors below call this too, so making one of these reports before the data
// module exists throws instead of failing later in the middle of a print.
Tdm &outsideDm()
{
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан."));
    return *dm;
}

TDTSOutsideText &outsideDtsText()
{
    // A function-local static, made at the first call and kept for the rest of the run.
    // SetDTSOutsideText swaps its content, so a replacement applies to later calls until the old
    // one is put back.
    static TDTSOutsideText text = [](const QString &nd, int flags, int form) {
        return DtsOutsideText(nd, flags, form);
    };
    return text;
}

// A template may pass fewer arguments than the function declares; an index past the end gives an
// empty string. Only the upper bound is checked, so callers pass constant indexes from 0.
QString outsideArgText(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// Gives 0 for a missing argument and, as QVariant::toInt does, for one that can't be read as a
// number.
int outsideArgInt(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toInt() : 0;
}

QString outsideDeclType()
{
    return IsDeclTypeCond7() ? QStringLiteral("ТД") : QStringLiteral("Д") + u'T';
}

// The registration number of an adjustment: the number alone for the first,
// then "/NN" for the later ones.
QString outsideKdtNumber(const QString &number, int npp)
{
    // The number is padded to two digits: npp 2 turns "123" into "123/02", 12 gives "123/12" and
    // 100 gives "123/100". Only npp 1 leaves the number bare, so a caller with npp 0 must choose
    // its own path, as DT_NUM does.
    return npp == 1 ? number : QStringLiteral("%1/%2").arg(number).arg(npp, 2, 10, QLatin1Char('0'));
}

QString outsideField(const TDataSet *table, const char *name)
{
    return GetFieldTextByName(table, QLatin1String(name), QString());
}

// A read-only query on the database of the table: the lines with %0 for the
// table and %1.. for the columns, quoted as the schema spells them.
std::unique_ptr<TcdsQuery> outsideQuery(TcdsTable *table, const QString &text, const QStringList &columns)
{
    // The order of the columns list fixes the placeholders: the first entry is %1, the second %2.
    // Parameters such as :ND stay in the text, and the caller fills them before opening the query.
    const TSchemaSqlNames names(table);
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(table);
    // Set before the text goes in, because the names arrive already quoted and have to reach the
    // database as they are.
    query->ConvertQuotes = false;
    query->SetSQLText(names.Text(text, columns));
    return query;
}

// Lets a concrete report class answer to its own type identifier. On a match the caller gets a
// counted reference, by the COM rule; otherwise object is left untouched and the caller goes on to
// its base class.
bool outsideAnswerType(REFIID iid, const GUID &type, IZRNDocument *document, void **object)
{
    if (iid != type)
        return false;
    *object = document;
    document->AddRef();
    return true;
}

} // namespace

// Returns the previous function so that the caller can restore it afterwards.
TDTSOutsideText SetDTSOutsideText(TDTSOutsideText text)
{
    return std::exchange(outsideDtsText(), std::move(text));
}

QString DTSOutsideText(const QString &nd, int flags, int form)
{
    // An empty function is allowed in SetDTSOutsideText: the call then falls back to
    // DtsOutsideText, the same one the initial lambda uses.
    return outsideDtsText() ? outsideDtsText()(nd, flags, form) : DtsOutsideText(nd, flags, form);
}

// ---- TCustomTextOutside ----

TCustomTextOutside::TCustomTextOutside(const QString &name, const QString &blankType,
                                       const QString &blankField, TfrxReport *templateReport)
    : TZRNCustomReport(name, blankType, blankField, templateReport)
{}

TCustomTextOutside::~TCustomTextOutside() = default;

int TCustomTextOutside::HasData()
{
    // Answers 0 only when both sources are empty. A declaration without a text of its own still
    // prints if openGoodsTexts found one goods item with a text. NoGoodsText starts as true, so
    // the answer means something only after ReadSettings.
    return SupplementText.isEmpty() && NoGoodsText ? 0 : 1;
}

HRESULT TCustomTextOutside::AfterPrepare()
{
    // The query is needed only while the report is being prepared. SupplementText and NoGoodsText
    // stay, so HasData keeps its answer after the run.
    GoodsTexts.reset();
    return TZRNCustomReport::AfterPrepare();
}

QString TCustomTextOutside::GetFieldText(const QString &dataSetName, const QString &fieldName,
                                         const QString &defaultText)
{
    // The data set name is not looked at, so TBL_FIELD('DECL', 'OUTSIDE') gives the generated text
    // when automatic mode is on, not the stored column. The same holds for "DOBLIST": this route
    // can't give the text of a single goods item.
    if (fieldName.toUpper() == u"OUTSIDE")
        return SupplementText;
    return TZRNCustomReport::GetFieldText(dataSetName, fieldName, defaultText);
}

// Virtual because ReadSettings of the derived classes calls it: the customs value declaration
// replaces it with a text that depends on its form.
QString TCustomTextOutside::BuildSupplementText()
{
    return TAllPrintText(ND, NPP, SupplementPrintFlags).GetTextCased(0);
}

// Takes over the query, whose parameters must be set by now because it is opened here. AddDataSet
// receives a plain pointer while GoodsTexts stays the owner, so the query has to live as long as
// the template reads "DOBLIST".
void TCustomTextOutside::openGoodsTexts(std::unique_ptr<TcdsQuery> query)
{
    GoodsTexts = std::move(query);
    GoodsTexts->Open();
    NoGoodsText = GoodsTexts->IsEmpty();
    AddDataSet(GoodsTexts.get(), QStringLiteral("DOBLIST"));
}

HRESULT TCustomTextOutside::QueryInterfaceMore(REFIID iid, void **object)
{
    // The cast matters: IZRNPagedDocument is the second base class, so its pointer differs from
    // that of the object, and storing plain this in a void pointer would hand out the wrong
    // interface.
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TDCLTextOutside ----

TDCLTextOutside::TDCLTextOutside()
    : TCustomTextOutside(QStringLiteral("Дополнение ДТ"), QStringLiteral("DCL_OUTSIDE"),
                         QStringLiteral("FileName1"))
{
    // The template finds tables by these names. The constructor takes the table pointer from the
    // data module, which therefore has to exist already.
    AddDataSet(outsideDm().Decl, QStringLiteral("DECL"));
    Functions << QStringLiteral("function TBL_FIELD(const DataSetName, FieldName: String): String;")
              << QStringLiteral("function DT_TYPE: String") << QStringLiteral("function G07: String")
              << QStringLiteral("function G54_TEXT: String");
}

void TDCLTextOutside::ReadSettings()
{
    TCustomTextOutside::ReadSettings();
    Tdm &m = outsideDm();
    // Automatic mode builds the text anew; otherwise the text stored in the declaration's current
    // row is printed, and an empty one leaves the decision in HasData to the goods items.
    SupplementText = CfgTurnoverAutomatic() ? BuildSupplementText() : outsideField(m.Decl, "OUTSIDE");
    // Items whose OUTSIDE is NULL are left out, so an empty result means that no goods item has a
    // stored text. The rest come in the order of G32. A query of its own also leaves the current
    // row of Doblist alone.
    auto query = outsideQuery(
        m.Doblist, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %1 IS NOT NULL ORDER BY %3"),
        {QStringLiteral("OUTSIDE"), QStringLiteral("ND"), QStringLiteral("G32")});
    query->ParamByName(QStringLiteral("ND"))->SetValue(ND);
    openGoodsTexts(std::move(query));
}

// Function names are compared in upper case, so the template may spell them either way. An unknown
// name gives an empty string. A params value that is not a list becomes an empty argument list.
QVariant TDCLTextOutside::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    if (upper == u"TBL_FIELD")
        return GetFieldText(outsideArgText(args, 0), outsideArgText(args, 1), QString());
    if (upper == u"DT_TYPE")
        return outsideDeclType();
    const Tdm &m = outsideDm();
    if (upper == u"G07")
        return outsideField(m.Decl, "G07");
    // Upper case regardless of the IsUpperCase setting, unlike the same function of the adjustment
    // declaration below.
    if (upper == u"G54_TEXT")
        return JoinNonEmptyArray(s_outsideCrLf,
                                 {outsideField(m.Decl, "G541FIO"), outsideField(m.decl_reg, "G5441NM"),
                                  outsideField(m.decl_reg, "G5441MDNM")})
            .toUpper();
    return QString();
}

HRESULT TDCLTextOutsideReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (outsideAnswerType(iid, IID_TDCLTextOutsideReport, AsDocument(), object))
        return S_OK;
    return TDCLTextOutside::QueryInterfaceMore(iid, object);
}

// ---- TKDTTextOutside ----

TKDTTextOutside::TKDTTextOutside()
    : TCustomTextOutside(QStringLiteral("Дополнение КДТ"), QStringLiteral("DCL_OUTSIDE"),
                         QStringLiteral("FileName1"))
{
    Tdm &m = outsideDm();
    // The adjustment's table goes in under the name "DECL", so the template for "DCL_OUTSIDE" can
    // ask for the same data set name as for a declaration.
    AddDataSet(m.kdt, QStringLiteral("DECL"));
    AddDataSet(m.kdt_reg, QStringLiteral("DECL_REG"));
    Functions << QStringLiteral("function TBL_FIELD(const DataSetName, FieldName: String): String;")
              << QStringLiteral("function DT_TYPE: String") << QStringLiteral("function G07: String")
              << QStringLiteral("function G54_TEXT: String");
}

void TKDTTextOutside::ReadSettings()
{
    TCustomTextOutside::ReadSettings();
    Tdm &m = outsideDm();
    SupplementText = CfgTurnoverAutomatic() ? BuildSupplementText() : outsideField(m.kdt, "OUTSIDE");
    // An adjustment is found by ND and NPP together; ND alone would mix in the goods of its other
    // adjustments. ISKTS stands as a condition by itself, so the column must be a boolean one.
    auto query = outsideQuery(
        m.kdt_dob,
        QStringLiteral(
            "SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :NPP AND %4 AND %1 IS NOT NULL ORDER BY %5"),
        {QStringLiteral("OUTSIDE"), QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("ISKTS"),
         QStringLiteral("G32")});
    query->ParamByName(QStringLiteral("ND"))->SetValue(ND);
    query->ParamByName(QStringLiteral("NPP"))->SetValue(NPP);
    openGoodsTexts(std::move(query));
}

QVariant TKDTTextOutside::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    if (upper == u"TBL_FIELD")
        return GetFieldText(outsideArgText(args, 0), outsideArgText(args, 1), QString());
    if (upper == u"DT_TYPE")
        return QStringLiteral("КДТ");
    // With NPP 1 the number is printed bare, with NPP 3 it ends in "/03".
    if (upper == u"G07")
        return outsideKdtNumber(GetFieldText(QStringLiteral("DECL_REG"), QStringLiteral("G07")), NPP);
    if (upper == u"G54_TEXT") {
        const Tdm &m = outsideDm();
        const QString text = JoinNonEmptyArray(s_outsideCrLf, {outsideField(m.kdt, "G541FIO"),
                                                               outsideField(m.kdt_reg, "G5441NM"),
                                                               outsideField(m.kdt_reg, "G5441MDNM")});
        return IsUpperCase() ? text.toUpper() : text;
    }
    return QString();
}

void TKDTTextOutsideReport::ReadSettings()
{
    // Must come before the base call, which reads OUTSIDE from the current row of kdt; without it
    // the text could belong to another adjustment.
    outsideDm().kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{ND, NPP});
    TKDTTextOutside::ReadSettings();
}

HRESULT TKDTTextOutsideReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (outsideAnswerType(iid, IID_TKDTTextOutsideReport, AsDocument(), object))
        return S_OK;
    return TKDTTextOutside::QueryInterfaceMore(iid, object);
}

// ---- TDTSTextOutside ----

TDTSTextOutside::TDTSTextOutside()
    : TCustomTextOutside(QStringLiteral("Дополнение ДТС"), QStringLiteral("DTS_OUTSIDE"),
                         QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxDTSOutside")))
{
    // "DTS" is not added here although ReadSettings and BuildSupplementText look it up: a derived
    // class has to add it, as TDTSTextOutsideReport does in its constructor.
    AddDataSet(outsideDm().Decl, QStringLiteral("DECL"));
    Functions << QStringLiteral("function TBL_FIELD(DataSet, FieldName: String): String");
}

int TDTSTextOutside::HasData()
{
    // Only the supplement text counts, since this class opens no goods texts.
    return SupplementText.isEmpty() ? 0 : 1;
}

void TDTSTextOutside::ReadSettings()
{
    TCustomTextOutside::ReadSettings();
    SupplementText = CfgTurnoverAutomatic() ? BuildSupplementText()
                                            : GetFieldTextByName(FindDataSet(QStringLiteral("DTS")),
                                                                 QStringLiteral("OUTSIDE"), QString());
}

QString TDTSTextOutside::BuildSupplementText()
{
    const int form = GetFieldIntByName(FindDataSet(QStringLiteral("DTS")), QStringLiteral("Form"), 0);
    // Goes through DTSOutsideText and not straight to the generator, so that a function set with
    // SetDTSOutsideText takes effect here. Form is 0 if the field gives no value.
    return DTSOutsideText(ND, SupplementPrintFlags, form);
}

QVariant TDTSTextOutside::CallFunction(const QString &name, const QVariant &params)
{
    if (name.toUpper() != u"TBL_FIELD")
        return QVariant();
    const QVariantList args = params.toList();
    const QString text = GetFieldText(outsideArgText(args, 0), outsideArgText(args, 1), QString());
    return IsUpperCase() ? text.toUpper() : text;
}

TDTSTextOutsideReport::TDTSTextOutsideReport()
{
    AddDataSet(outsideDm().dts, QStringLiteral("DTS"));
}

HRESULT TDTSTextOutsideReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (outsideAnswerType(iid, IID_TDTSTextOutsideReport, AsDocument(), object))
        return S_OK;
    return TDTSTextOutside::QueryInterfaceMore(iid, object);
}

// ---- TTableOutside ----

TTableOutside::TTableOutside()
    : TZRNCustomReport(QStringLiteral("Дополнение"), QStringLiteral("ДТ_ДОПОЛНЕНИЕ"),
                       QStringLiteral("FileName1"))
{
    // These are the signatures the template can call. A new one also needs a branch in
    // CallFunction, otherwise it prints as an empty string.
    Functions << QStringLiteral("function TBL_FIELD(const DataSetName, FieldName: String): String;")
              << QStringLiteral("function G31_TEXT(G32: Integer): String;")
              << QStringLiteral("function G312_OUTSIDE: String;")
              << QStringLiteral("function DCL_OUTSIDE: String;")
              << QStringLiteral("function G32_OUTSIDE(G32: Integer): String;")
              << QStringLiteral("function GROUP_NAME(G32, G32G: Integer): String;")
              << QStringLiteral("function DT_TYPE: String") << QStringLiteral("function DT_NUM: String")
              << QStringLiteral("function G54_TEXT: String");
}

TTableOutside::~TTableOutside() = default;

int TTableOutside::HasData()
{
    return SupplementText.isEmpty() ? 0 : 1;
}

HRESULT TTableOutside::BeforePrepare()
{
    MaxGroupNameLen = CfgMaxGroupNameLen();
    Header = std::make_unique<THDRPrintText>(ND, NPP, ptfCaption);
    Footer = std::make_unique<TFTRPrintText>(ND, NPP, ptfCaption);
    // With CfgGroupDescr on, the goods text gets ptfCaption alone; with it off, 0x4000 is added to
    // it.
    const int goodsFlags = CfgGroupDescr() ? ptfCaption : 0x4000 | ptfCaption;
    GoodsText = CreateSupplementPrintText(QStringLiteral("TG31PrintText"), ND, NPP, goodsFlags);
    if (!GoodsText) {
        static bool s_told = false;
        // The flag is static, so the warning appears once per program run, not at each print.
        // GoodsText stays null and G32_OUTSIDE works without it.
        if (!std::exchange(s_told, true))
            qWarning().noquote()
                << "the box 31 print text (TG31PrintText) is not installed: the table supplement "
                   "prints the goods items without their box 31 text";
    }
    TcdsTable *goods = outsideDm().Doblist;
    // Doblist is shared and the run can move its current row, so the key is kept here. An inactive
    // table leaves an invalid QVariant, which tells AfterPrepare not to restore a position.
    SavedGoodsKey = goods->Active() ? goods->GetKeyValues() : QVariant();
    return TZRNCustomReport::BeforePrepare();
}

HRESULT TTableOutside::AfterPrepare()
{
    TcdsTable *goods = outsideDm().Doblist;
    if (SavedGoodsKey.isValid() && goods->Active())
        goods->LocateKey(SavedGoodsKey);
    Header.reset();
    Footer.reset();
    GoodsText.reset();
    return TZRNCustomReport::AfterPrepare();
}

QString TTableOutside::GetGroupName(int, int)
{
    return QString();
}

QVariant TTableOutside::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const QString upper = name.toUpper();
    const Tdm &m = outsideDm();
    if (upper == u"TBL_FIELD") {
        const QString text = GetFieldText(outsideArgText(args, 0), outsideArgText(args, 1), QString());
        return IsUpperCase() ? text.toUpper() : text;
    }
    // Works on the current goods row. If G312 is empty or exactly "СМ. ДОПОЛНЕНИЕ", the text of
    // G312C goes first: G312C "A" and G312OUTSIDE "B" give "A", the heading, then "B", each on its
    // own line.
    if (upper == u"G312_OUTSIDE") {
        const TDataSet *goods = FindDataSet(QStringLiteral("DOBLIST"));
        QString text =
            PrefixIfNotEmpty(QStringLiteral("ГРАФА 31 - ДОПОЛНИТЕЛЬНАЯ ИНФОРМАЦИЯ") + s_outsideCrLf,
                             outsideField(goods, "G312OUTSIDE"));
        const QString g312 = outsideField(goods, "G312");
        if (g312 == u"СМ. ДОПОЛНЕНИЕ" || g312.isEmpty())
            text = JoinNonEmptyArray(s_outsideCrLf, {outsideField(goods, "G312C"), text});
        return text;
    }
    if (upper == u"GROUP_NAME") {
        const QString text = GetGroupName(outsideArgInt(args, 0), outsideArgInt(args, 1));
        // With a limit of 60, a name of 75 characters becomes its first 60 plus "...", 63 in all,
        // while one of exactly 60 stays whole. A limit of 0 or less switches the cut off.
        if (MaxGroupNameLen > 0 && text.size() > MaxGroupNameLen)
            return text.left(MaxGroupNameLen) + QStringLiteral("...");
        return text;
    }
    // Header exists only between BeforePrepare and AfterPrepare; a call outside that span gives an
    // empty string.
    if (upper == u"DCL_OUTSIDE")
        return Header ? SuffixIfNotEmpty(Header->GetSupplementTextCased(0), s_outsideCrLf) : QString();
    if (upper == u"G32_OUTSIDE") {
        const int g32 = outsideArgInt(args, 0);
        const QString text = JoinNonEmptyArray(s_outsideCrLf + s_outsideCrLf,
                                               {GoodsText ? GoodsText->GetTextCased(g32) : QString(),
                                                Footer ? Footer->GetSupplementTextCased(g32) : QString()});
        // Line breaks go around a non-empty text only, so an item without texts adds no blank
        // lines. Pieces "A" and "B" come out as a break, "A", a blank line, "B" and a final break.
        return text.isEmpty() ? QString() : s_outsideCrLf + text + s_outsideCrLf;
    }
    if (upper == u"DT_TYPE")
        return outsideDeclType();
    // NPP 0 stands for the declaration itself, which has its number in Decl; other values take the
    // number from kdt_reg with the adjustment suffix.
    if (upper == u"DT_NUM") {
        if (NPP == 0)
            return outsideField(m.Decl, "G07");
        return outsideKdtNumber(outsideField(m.kdt_reg, "G07"), NPP);
    }
    if (upper == u"G54_TEXT") {
        const QString text = NPP != 0
                                 ? JoinNonEmptyArray(s_outsideCrLf, {outsideField(m.kdt, "G541FIO"),
                                                                     outsideField(m.kdt_reg, "G5441NM"),
                                                                     outsideField(m.kdt_reg, "G5441MDNM")})
                                 : JoinNonEmptyArray(s_outsideCrLf, {outsideField(m.Decl, "G541FIO"),
                                                                     outsideField(m.decl_reg, "G5441NM"),
                                                                     outsideField(m.decl_reg, "G5441MDNM")});
        return IsUpperCase() ? text.toUpper() : text;
    }
    return QString();
}

HRESULT TTableOutside::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

// ---- TDCLTableOutside ----

TDCLTableOutside::TDCLTableOutside()
{
    Tdm &m = outsideDm();
    AddDataSet(m.Decl, QStringLiteral("DECL"));
    AddDataSet(m.Doblist, QStringLiteral("DOBLIST"));
    AddDataSet(m.TOVG, QStringLiteral("TOVG"));
}

void TDCLTableOutside::ReadSettings()
{
    TTableOutside::ReadSettings();
    // The table prints its pieces through CallFunction; in these classes SupplementText serves
    // HasData. In manual mode an empty stored text therefore means that there is nothing to print.
    SupplementText = CfgTurnoverAutomatic() ? TAllPrintText(ND, NPP, SupplementPrintFlags).GetTextCased(0)
                                            : outsideField(outsideDm().Decl, "OUTSIDE");
}

// Runs one query per call, for one group of one goods item, and so leaves the current row of
// DCLDINFO alone. No row gives an empty name.
QString TDCLTableOutside::GetGroupName(int g32, int g32g)
{
    auto query = outsideQuery(
        outsideDm().DCLDINFO,
        QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :G32G ORDER BY %5"),
        {QStringLiteral("TEXT1"), QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("G32G"),
         QStringLiteral("UNIQ")});
    query->ParamByName(QStringLiteral("ND"))->SetValue(ND);
    query->ParamByName(QStringLiteral("G32"))->SetValue(g32);
    query->ParamByName(QStringLiteral("G32G"))->SetValue(g32g);
    query->Open();
    QString text;
    TField *field = query->FieldByName(QStringLiteral("TEXT1"));
    // The rows are parts of one text and are joined in the order of UNIQ without a separator: "AB"
    // and "CD" give "ABCD". The field is fetched once and follows the query from row to row.
    for (query->First(); !query->Eof(); query->Next())
        text += field->Text();
    return IsUpperCase() ? text.toUpper() : text;
}

HRESULT TDCLTableOutsideReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (outsideAnswerType(iid, IID_TDCLTableOutsideReport, AsDocument(), object))
        return S_OK;
    return TDCLTableOutside::QueryInterfaceMore(iid, object);
}
