// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/dtsreports.h"

#include "calc/dts/dtskinds.h"
#include "calc/dts/dtsviewer.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/archivetable.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/reports/outsidereports.h"
#include "printing/reports/reportsdata.h"
#include "printing/reports/reportshelpers.h"
#include "reference/currency/dm_val.h"
#include "services/config/fieldutils.h"

#include <QtCore/QHash>

namespace {

// Separates the lines within one text box; the extra sheet's multi-line texts are joined with it,
// and doubled it leaves a blank line between blocks.
const QString s_dtsCrLf = QStringLiteral("\r\n");

// "ДTС": the second letter is the Latin T, as the blanks are named.
QString dtsBlankName(const char *suffix)
{
    return QStringLiteral("Д") + u'T' + QStringLiteral("С") + QString::fromUtf8(suffix);
}

// An argument the script leaves out reads as empty text, so the function handlers need no check of
// the list's length.
QString dtsArgText(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// A missing argument and one that is no number both give the default: DTS_FIELD called without its
// third argument works with column 2.
int dtsArgInt(const QVariantList &args, int index, int defaultValue)
{
    if (index >= args.size())
        return defaultValue;
    bool ok = false;
    const int value = args.at(index).toInt(&ok);
    return ok ? value : defaultValue;
}

// A text flag of the DTS head ("1", "True", "Да", ...).
bool dtsIsTrue(const QString &text)
{
    // Spaces and letter case are ignored; whatever is not in the list, an empty text included,
    // counts as false.
    const QString t = text.trimmed().toUpper();
    return t == u"1" || t == u"TRUE" || t == u"T" || t == u"ДА" || t == u"Y";
}

// DTS.Method as an integer; 2 when it is no number.
int dtsMethodFlags(TDataSet *dts)
{
    // The number is a bit mask that the script function M tests. The fallback 2 has only its
    // second bit set, so M(2) is then true and every other M is false.
    bool ok = false;
    const int value = GetFieldTextByName(dts, QStringLiteral("Method"), QString()).trimmed().toInt(&ok);
    return ok ? value : 2;
}

bool dtsControlPrinted(const char *control)
{
    return IsFieldPrinted(2006, QString::fromUtf8(control));
}

// One set of ids serves both sheet classes. Each CallFunction handles its own part of them and
// answers an empty text for the rest.
enum TDtsFunction {
    dtfTblField,
    dtfTblPrint,
    dtfJoin,
    dtfStrCrLf,
    dtfG10Text,
    dtfEdsValue,
    dtfM,
    dtfX,
    dtfG32Field,
    dtfG32Print,
    dtfDtsField,
    dtfDtsGG,
    dtfDInfo,
    dtfDocPage,
    dtfDts6Text,
};

const QHash<QString, int> &dtsFunctionIds()
{
    // Built once, on the first call. The keys must stay in upper case because both callers
    // upper-case the script's name before the lookup; a name not found becomes -1 and lands in
    // their default branch.
    static const QHash<QString, int> ids{
        {QStringLiteral("TBL_FIELD"), dtfTblField},
        {QStringLiteral("TBL_PRINT"), dtfTblPrint},
        {QStringLiteral("JOIN"), dtfJoin},
        {QStringLiteral("STR_CRLF"), dtfStrCrLf},
        {QStringLiteral("GET_G10_TEXT"), dtfG10Text},
        {QStringLiteral("GET_EDS_VALUE"), dtfEdsValue},
        {QStringLiteral("M"), dtfM},
        {QStringLiteral("X"), dtfX},
        {QStringLiteral("G32_FIELD"), dtfG32Field},
        {QStringLiteral("G32_PRINT"), dtfG32Print},
        {QStringLiteral("DTS_FIELD"), dtfDtsField},
        {QStringLiteral("DTS_GG"), dtfDtsGG},
        {QStringLiteral("DTS_DINFO"), dtfDInfo},
        {QStringLiteral("DOC_PAGE"), dtfDocPage},
        {QStringLiteral("DTS6_TEXT"), dtfDts6Text},
    };
    return ids;
}

} // namespace

// Unlike the template functions below, an unknown form, or an unknown kind of form 2, gives an
// empty text here and raises nothing. Example: form 2 with kind 5 gives the blank ending in
// "-2(1)".
QString DtsBlankType(int form, int kind)
{
    switch (form) {
    case 1:
        return dtsBlankName("-1");
    case 2:
        switch (kind) {
        case 1:
            return dtsBlankName("-2(2,3,6)");
        case 2:
            return dtsBlankName("-2(4,6)");
        case 3:
            return dtsBlankName("-2(5,6)");
        case 4:
            return dtsBlankName("-2(6)");
        case 5:
            return dtsBlankName("-2(1)");
        default:
            return QString();
        }
    case 3:
        return dtsBlankName("-3");
    case 4:
        // Only kind 8 has a blank of its own on form 4; every other kind, known or not, shares the
        // second one.
        return kind == 8 ? dtsBlankName("-4(1)") : dtsBlankName("-4(2,3,5,6)");
    default:
        return QString();
    }
}

QString DtsPrimaryTemplate(int form)
{
    // The check keeps the name within frxDTS1 to frxDTS4. It runs while the primary sheet is being
    // constructed, so a wrong form raises before the sheet exists.
    if (form < 1 || form > 4)
        throw EZRNError(QStringLiteral("Некорректная форма ДТС!"));
    return QStringLiteral("frxDTS%1").arg(form);
}

// Forms 1 and 3 have one extra sheet whatever the kind; for forms 2 and 4 the kind chooses it. A
// pair without a template leaves `name` null and ends in the single throw at the bottom.
QString DtsExtraTemplate(int form, int kind)
{
    const char *name = nullptr;
    if (form == 1)
        name = "frxDTS1Extra";
    else if (form == 3)
        name = "frxDTS3Extra";
    else if (form == 2 || form == 4) {
        // Form 4 borrows the form 2 sheets for kinds 1, 3 and 4. The other kinds belong to one
        // form only: 2 and 5 to form 2, 8 to 11 to form 4. So form 4 with kind 8 gives
        // frxDTS3Extra, while form 2 with kind 8 raises.
        switch (kind) {
        case 1:
            name = "frxDTS2Extra2";
            break;
        case 2:
            name = form == 2 ? "frxDTS2Extra4" : nullptr;
            break;
        case 3:
            name = "frxDTS2Extra5";
            break;
        case 4:
            name = "frxDTS2Extra6";
            break;
        case 5:
            name = form == 2 ? "frxDTS1Extra" : nullptr;
            break;
        case 8:
            name = form == 4 ? "frxDTS3Extra" : nullptr;
            break;
        case 9:
        case 10:
        case 11:
            name = form == 4 ? "frxDTS4Extra" : nullptr;
            break;
        default:
            break;
        }
    }
    if (!name)
        throw EZRNError(QStringLiteral("Некорректная форма или метод ДТС!"));
    return QString::fromLatin1(name);
}

// ---- TDTSCustomReport ----

TDTSCustomReport::TDTSCustomReport(const QString &name, const QString &blankField, const QString &component,
                                   int form, int kind)
    : TZRNG32CustomReport(name, QString(), blankField, ReportTemplate(component)), Form(form), Kind(kind)
{}

TDTSCustomReport::~TDTSCustomReport() = default;

TDataSet *TDTSCustomReport::AddDataSet(TDataSet *table, const QString &name)
{
    TDataSet *added = TZRNG32CustomReport::AddDataSet(table, name);
    // The settings type comes from FORM in the row the table stands on at this moment, so the DTS
    // table must be on its row before it is added; moving it later changes nothing.
    if (name.compare(u"DTS", Qt::CaseInsensitive) == 0)
        SettingsType = GetDtsKindSettingsType(GetFieldIntByName(table, QStringLiteral("FORM"), 0));
    return added;
}

// The declaration tables join here and not in the package's addSets, ahead of the inherited step.
// GET_EDS_VALUE depends on DECL_REG being among the sheet's data sets.
HRESULT TDTSCustomReport::BeforePrepare()
{
    Tdm &m = ReportsDm();
    AddDataSet(m.Decl, QStringLiteral("DECL"));
    AddDataSet(m.decl_reg, QStringLiteral("DECL_REG"));
    return TZRNG32CustomReport::BeforePrepare();
}

// ---- TDTSPrimary ----

TDTSPrimary::TDTSPrimary(int form, int kind, int methodFlags)
    : TDTSCustomReport(QStringLiteral("Основной лист ДТС"), QStringLiteral("FileName1"),
                       DtsPrimaryTemplate(form), form, kind),
      MethodFlags(methodFlags)
{
    // Each name declared here needs an entry in dtsFunctionIds and a branch in CallFunction;
    // without them the call prints an empty text.
    Functions << QStringLiteral("function TBL_PRINT(DataSet, FieldName: String; Control: String = '): String")
              << QStringLiteral("function TBL_FIELD(DataSet, FieldName: String): String")
              << QStringLiteral("function JOIN(Param1, Param2, Param3: String): String")
              << QStringLiteral("function STR_CRLF(Param1: Integer = 1): String")
              << QStringLiteral("function GET_G10_TEXT: String")
              << QStringLiteral("function GET_EDS_VALUE(Graph: String): String")
              << QStringLiteral("function M(Me: Integer): Boolean")
              << QStringLiteral("function X(FieldName: String; Value: Integer): String");
}

QVariant TDTSPrimary::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    switch (dtsFunctionIds().value(name.toUpper(), -1)) {
    case dtfTblField:
        return cased(GetFieldText(dtsArgText(args, 0), dtsArgText(args, 1)));
    case dtfTblPrint:
        return cased(GetFieldTextIfPrinted(dtsArgText(args, 0), dtsArgText(args, 1), dtsArgText(args, 2)));
    case dtfJoin:
        return cased(JoinTwoNonEmpty(dtsArgText(args, 0), dtsArgText(args, 1), dtsArgText(args, 2)));
    case dtfStrCrLf:
        return LineBreaks(dtsArgInt(args, 0, 1));
    case dtfG10Text:
        return cased(GetG10Text());
    case dtfEdsValue:
        // The argument is the graph's number within the field name: "44" reads G44_EDS.
        return cased(GetFieldTextIfPrinted(QStringLiteral("DECL_REG"),
                                           QStringLiteral("G%1_EDS").arg(dtsArgText(args, 0)), QString()));
    case dtfM: {
        const int me = dtsArgInt(args, 0, 0);
        // Graph n is bit n - 1 of the mask: with flags 6, M(2) and M(3) are true and M(1) is
        // false. The range check keeps the shift within a positive 32-bit int.
        return me >= 1 && me <= 31 && (MethodFlags & (1 << (me - 1))) != 0;
    }
    case dtfX: {
        const TField *field = FindField(QStringLiteral("DTS"), dtsArgText(args, 0));
        // A field that does not exist gives -1, but text that is no number gives 0, so X(field, 0)
        // marks an empty field too.
        const int value = field ? field->Text().trimmed().toInt() : -1;
        return cased(value == dtsArgInt(args, 1, 0) ? QStringLiteral("X") : QString());
    }
    default:
        return QString();
    }
}

QString TDTSPrimary::GetG10Text()
{
    // Each part passes its own print setting, so a part switched off comes back empty and drops
    // out of the line.
    const auto field = [this](const char *name) {
        return GetFieldTextIfPrinted(QStringLiteral("DTS"), QString::fromUtf8(name), QString());
    };
    // The order of the list is the order in print. A prefix appears only with its value: D10B5
    // "123" prints "т. 123", and an empty D10B5 leaves neither the prefix nor a double space.
    return JoinNonEmptyArray(QStringLiteral(" "),
                             {field("D10B3"), field("D5441NM"), field("D5441MDNM"), field("D10B10NAME"),
                              field("D10B111"), field("D10B112"),
                              PrefixIfNotEmpty(QStringLiteral("выдан "), field("D10B113")), field("D10B12"),
                              PrefixIfNotEmpty(QStringLiteral("т. "), field("D10B5")), field("D10B4")});
}

// ---- TDTSExtra ----

TDTSExtra::TDTSExtra(int form, int kind)
    : TDTSCustomReport(QStringLiteral("Добавочный лист"), QStringLiteral("FileName2"),
                       DtsExtraTemplate(form, kind), form, kind)
{
    // a kind without a graph list of its own (the method 6 sheet) prints no graph fields
    try {
        m_graphs = std::make_unique<TDTSGraphList>(kind);
    } catch (const EZRNError &) {
        // With no list, GetDtsField answers an empty text for every graph.
        m_graphs.reset();
    }
    Functions
        << QStringLiteral("function TBL_FIELD(DataSet, FieldName: String): String")
        << QStringLiteral("function G32_FIELD(Index: Integer; DataSet, FieldName: String): String")
        << QStringLiteral("function DTS_FIELD(G32Index: Integer; NGR: String; FldIndex: Integer = 2): String")
        << QStringLiteral("function JOIN(Param1, Param2, Param3: String): String")
        << QStringLiteral("function DTS_GG(FieldName: String): String")
        << QStringLiteral("function DOC_PAGE: Integer") << QStringLiteral("function DTS_DINFO: String")
        << QStringLiteral("function DTS6_TEXT: String")
        // answered on every sheet; declared here too, since the engine calls declared functions only
        << QStringLiteral(
               "function G32_PRINT(Index: Integer; DataSet, FieldName: String; Control: String = '): String");
}

TDTSExtra::~TDTSExtra() = default;

QString TDTSExtra::GetCaption()
{
    // SheetNo counts the primary sheet as 1, so the first extra sheet has SheetNo 2 and is
    // captioned № 1, while DOC_PAGE still answers 2.
    return QStringLiteral("Добавочный лист № %1").arg(SheetNo - 1);
}

QVariant TDTSExtra::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    switch (dtsFunctionIds().value(name.toUpper(), -1)) {
    case dtfG32Field:
        return cased(GetItemFieldText(dtsArgInt(args, 0, 0), dtsArgText(args, 1), dtsArgText(args, 2)));
    case dtfG32Print: {
        // the equal-price sheet keeps the fields it prints by setting
        const QString field = dtsArgText(args, 2);
        if (!IsFieldPrinted(field, dtsArgText(args, 3)))
            return QString();
        // The base class is named on purpose: a plain call would reach this class's own
        // GetItemFieldText, which blanks everything on an equal-price sheet.
        return cased(TDTSCustomReport::GetItemFieldText(dtsArgInt(args, 0, 0), dtsArgText(args, 1), field));
    }
    case dtfDtsField:
        return cased(GetDtsField(dtsArgInt(args, 0, 0), dtsArgText(args, 1), dtsArgInt(args, 2, 2)));
    case dtfJoin:
        return cased(JoinTwoNonEmpty(dtsArgText(args, 0), dtsArgText(args, 1), dtsArgText(args, 2)));
    case dtfDtsGG:
        return cased(GetGGText(dtsArgText(args, 0)));
    case dtfTblField:
        return cased(GetFieldText(dtsArgText(args, 0), dtsArgText(args, 1)));
    case dtfDInfo:
        return cased(GetDInfoText());
    case dtfDocPage:
        return SheetNo;
    case dtfDts6Text:
        return cased(GetG6Text());
    default:
        return QString();
    }
}

QString TDTSExtra::GetItemFieldText(int position, const QString &dataSetName, const QString &fieldName)
{
    // This blanks both G32_FIELD and DTS_FIELD on an equal-price sheet, since GetDtsField reads
    // through this method as well.
    if (IsEQ)
        return QString();
    return TDTSCustomReport::GetItemFieldText(position, dataSetName, fieldName);
}

QString TDTSExtra::GetDtsField(int position, const QString &graph, int column)
{
    // The column comes straight from the template's script, so it is checked before the graph list
    // is asked.
    if (!m_graphs || column < 0 || column >= TDTSGraphList::colCount)
        return QString();
    // The graph label and the column together choose a field of DTS_DOB; a pair the list has no
    // field for prints nothing.
    const QString fieldName = m_graphs->ColumnOfLabel(graph, column);
    if (fieldName.isEmpty())
        return QString();
    return GetItemFieldText(position, QStringLiteral("DTS_DOB"), fieldName);
}

QString TDTSExtra::GetGGText(const QString &fieldName)
{
    // The source exists only between BeforePrepare and AfterPrepare, and not at all for a sheet
    // without goods or an archive without these rows.
    if (!m_ggSource)
        return QString();
    TField *field = m_ggSource->FindField(fieldName);
    TField *g32 = m_ggSource->FindField(QStringLiteral("G32"));
    if (!field || !g32)
        return QString();
    QStringList values;
    // The live query is already narrowed to this sheet's goods, but the archived table is not, so
    // each row is checked against Items. With goods 4, 5 and 6 on the sheet, rows for 4, 4, 6 and
    // 7 give three values, one to a line.
    for (m_ggSource->First(); !m_ggSource->Eof(); m_ggSource->Next())
        if (Items.contains(g32->AsInteger()))
            values << field->Text();
    return JoinNonEmptyArray(s_dtsCrLf, values);
}

QString TDTSExtra::GetDInfoText()
{
    QStringList parts;
    if (IsEQ)
        parts << QStringLiteral(
            "Таможенная стоимость товаров равна цене, фактически уплаченной или подлежащей уплате");
    // Three positions match the three goods that Build puts on a sheet at most; a position that is
    // not filled is skipped by LocateItem.
    for (int position = 1; position <= 3; ++position) {
        // LocateItem has to come before the reads below: it puts DTS_DOB on the row of this item,
        // and the table is shared with the other sheets, so its earlier position means nothing.
        if (!LocateItem(position, QStringLiteral("DTS_DOB")))
            continue;
        TDataSet *goods = FindDataSet(QStringLiteral("DTS_DOB"));
        const QString info = GetFieldTextByName(goods, QStringLiteral("DINFO"), QString());
        // All three values go into one arg() call, so a "%1" inside the user's own text is printed
        // as it stands. Good 5 gives "Товар № 5" with its text on the next line.
        if (!info.isEmpty())
            parts << QStringLiteral("Товар № %1%2%3")
                         .arg(GetFieldTextByName(goods, QStringLiteral("D32"), QString()), s_dtsCrLf, info);
    }
    return JoinNonEmptyArray(s_dtsCrLf + s_dtsCrLf, parts);
}

QString TDTSExtra::GetG6Text()
{
    // Only the first item is read. That is enough because Build gives every good of kind 4 a sheet
    // of its own.
    if (!LocateItem(1, QStringLiteral("DTS_DOB")))
        return QString();
    TDataSet *goods = FindDataSet(QStringLiteral("DTS_DOB"));
    bool ok = false;
    const int autoCalc =
        GetFieldTextByName(FindDataSet(QStringLiteral("DTS")), QStringLiteral("AUTOCALC"), QString())
            .toInt(&ok);
    // AUTOCALC is in two tables: in DTS it is a number that chooses the source, in DTS_DOB it is
    // the text to print. From 1 up the ready text is used; 0, an empty value or no number leads to
    // the rows below.
    if (ok && autoCalc >= 1)
        return GetFieldTextByName(goods, QStringLiteral("AUTOCALC"), QString());
    const std::unique_ptr<TcdsTable> rows =
        ReportsSubset(ReportsDm().DtsDInfo, QStringLiteral("ND;G32"), {TVarRec(ND), TVarRec(GetItem(1))});
    QStringList parts;
    // A row gives up to four lines: text, amount, currency, rubles. The amount also needs a
    // currency code. With code "840", amount "100.00" and no rubles, the row prints its text,
    // "100.00" and the letter code.
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const QString kv = GetFieldTextByName(rows.get(), QStringLiteral("DBKV"), QString());
        const QString val = GetFieldTextByName(rows.get(), QStringLiteral("DBVAL"), QString());
        const QString rub = GetFieldTextByName(rows.get(), QStringLiteral("DBRUB"), QString());
        parts << GetFieldTextByName(rows.get(), QStringLiteral("TEXT1"), QString());
        if (!kv.isEmpty() && !val.isEmpty() && dtsControlPrinted("DBGridEh2:DBVAL"))
            parts << val;
        if (!kv.isEmpty() && dtsControlPrinted("DBGridEh2:DBKV")) {
            QString letters;
            // The letter code comes back through the second argument; if that stays empty, the
            // final join drops the line.
            ValutaLetterCode(kv, letters);
            parts << letters;
        }
        if (!rub.isEmpty() && dtsControlPrinted("DBGridEh2:DBRUB"))
            parts << rub;
    }
    return JoinNonEmptyArray(s_dtsCrLf, parts);
}

HRESULT TDTSExtra::BeforePrepare()
{
    // Dropped first, so preparing the sheet again reads fresh rows.
    m_ggSource.reset();
    // Without goods the IN list of the query below would be empty, which is no valid SQL.
    if (ItemCount() > 0) {
        if (FromArchive) {
            // an archive kept without its currency rows prints the sheet without them
            try {
                m_ggSource = OpenArchivedTable(ND, QStringLiteral("DTS_GG"), 1003);
            } catch (const EArchiveNotFound &) {
                m_ggSource.reset();
            } catch (const EArchiveFileEmpty &) {
                m_ggSource.reset();
            }
        } else {
            // ND is bound as a parameter, but a bound parameter holds a single value, so the list
            // of goods is put into the SQL as text in place of @ITEMS.
            TcdsTable *dts = ReportsDm().dts;
            const TSchemaSqlNames names(QStringLiteral("DTS_GG"));
            // the goods numbers are the sheet's own integers
            m_ggSource = ReportsQuery(
                dts,
                {names.Text(QStringLiteral("SELECT %1, %2, %3, %4, %5 FROM %0"),
                            {QStringLiteral("G32"), QStringLiteral("NPOZ"), QStringLiteral("VALKOD"),
                             QStringLiteral("VALSUM"), QStringLiteral("VALKURS")}),
                 names
                     .Text(QStringLiteral("WHERE %1 = :ND AND %2 IN (@ITEMS)"),
                           {QStringLiteral("ND"), QStringLiteral("G32")})
                     .replace(QStringLiteral("@ITEMS"), ItemsText()),
                 names.Text(QStringLiteral("ORDER BY %1"), {QStringLiteral("G32")})},
                {{QStringLiteral("ND"), ND}});
        }
    }
    return TDTSCustomReport::BeforePrepare();
}

HRESULT TDTSExtra::AfterPrepare()
{
    m_ggSource.reset();
    return TDTSCustomReport::AfterPrepare();
}

// ---- TDTSCustomPackage ----

TDTSCustomPackage::TDTSCustomPackage() : TZRNCustomPackage(QStringLiteral("ДТС")) {}

TDTSCustomPackage::~TDTSCustomPackage() = default;

QString TDTSCustomPackage::GetCaption()
{
    const QString number = GetFieldTextByName(ReportsDm().Decl, QStringLiteral("G07"), QString());
    // When G07 has no tail by DocNumberTail, the caption shows ND in its place.
    return QStringLiteral("%1 %2").arg(GetName(), DocNumberTail(number, false).isEmpty() ? ND : number);
}

// The package owns these sets and the sheets get plain pointers to them, so they may be released
// only before the sheets are built or after they are prepared.
void TDTSCustomPackage::freeSets()
{
    GoodsSet.reset();
    DtsDobSet.reset();
    DtsSet.reset();
}

// Opens the sets, adds the primary sheet, deals the goods out over extra sheets in G32 order and
// closes with the supplement. The live and the archive package differ only in OpenSets. ND must be
// set before the call.
void TDTSCustomPackage::Build()
{
    freeSets();
    ReportsLocateDecl(ND);
    // Without a DTS row the package stays empty and nothing is raised.
    if (!OpenSets() || !DtsSet || DtsSet->IsEmpty())
        return;
    const int form = GetFieldIntByName(DtsSet.get(), QStringLiteral("FORM"), 0);
    const int flags = dtsMethodFlags(DtsSet.get());
    const bool isEQ = dtsIsTrue(GetFieldTextByName(DtsSet.get(), QStringLiteral("IsEQ"), QString()));
    // Only ND is given for the two-field key, so the subset holds all goods of the document. G451
    // and G452, which decide the kind, are read from here for archived documents too.
    GoodsSet = ReportsSubset(ReportsDm().Doblist, QStringLiteral("ND;G32"), {TVarRec(ND)});
    GoodsSet->SetIndexFieldNames(QStringLiteral("G32"));
    TField *g32 = GoodsSet->FieldByName(QStringLiteral("G32"));
    // Reads the row GoodsSet stands on, so it must be called after each move. Goods of one
    // document can differ in kind.
    const auto kindOf = [&] {
        return DtsKindOf(form, flags, GetFieldTextByName(GoodsSet.get(), QStringLiteral("G451"), QString()),
                         GetFieldTextByName(GoodsSet.get(), QStringLiteral("G452"), QString()));
    };
    GoodsSet->First();
    const int firstKind = kindOf();
    // The first good decides for the primary sheet, and the check comes before any sheet is added.
    // A later good of kind 12 on form 2 or 4 raises in DtsExtraTemplate instead.
    if (firstKind == 12)
        throw EZRNError(QStringLiteral("Печать по выбранной форме/методу ДТС не поддерживается"));

    // All sheets share the same three sets and therefore their current rows, so a sheet has to
    // locate its item before it reads. Adding DTS also sets the sheet's SettingsType.
    const auto addSets = [&](TDTSCustomReport &sheet) {
        sheet.AddDataSet(DtsSet.get(), QStringLiteral("DTS"));
        sheet.AddDataSet(DtsDobSet.get(), QStringLiteral("DTS_DOB"));
        sheet.AddDataSet(GoodsSet.get(), QStringLiteral("DOBLIST"));
    };
    const auto primary = MakeCom<TDTSPrimary>(form, firstKind, flags);
    addSets(*primary);
    primary->AddToPackage(this);

    ComPtr<TDTSExtra> sheet;
    // The primary sheet is number 1; the increment comes before the use, so extra sheets start at
    // 2.
    int counter = 1;
    for (GoodsSet->First(); !GoodsSet->Eof(); GoodsSet->Next()) {
        const int kind = kindOf();
        const int item = g32->AsInteger();
        bool fresh = false;
        // Forms 1 and 3 fill sheets by count alone: seven goods give sheets of 3, 3 and 1. Forms 2
        // and 4 also start a sheet when the kind changes, so only neighbouring goods share one:
        // kinds 1, 1, 2, 1 give three sheets.
        if (form == 1 || form == 3)
            fresh = !sheet || sheet->ItemCount() >= 3;
        else if (form == 2 || form == 4)
            fresh = !sheet || kind != sheet->Kind || kind == 4 || sheet->ItemCount() >= 3;
        else
            break;
        if (!fresh) {
            // `sheet` is never null here, since a missing sheet always makes `fresh` true.
            sheet->AddItem(item);
            continue;
        }
        sheet = MakeCom<TDTSExtra>(form, kind);
        // Must be set before the sheet is prepared: BeforePrepare chooses between the archived and
        // the live DTS_GG by it.
        sheet->FromArchive = FromArchive;
        addSets(*sheet);
        sheet->AddItem(item);
        sheet->SheetNo = ++counter;
        // Forms 2 and 4 ignore the DTS flag and list all their goods.
        if (form == 1 || form == 3)
            sheet->IsEQ = isEQ;
        // The sheet joins the package with its first good only; the next rounds add more goods to
        // the same object through `sheet`.
        sheet->AddToPackage(this);
        if (sheet->IsEQ)
            break; // goods at their price: one sheet with the first item
    }

    // Comes after the loop, so it is the last document also when the equal-price case leaves the
    // loop early.
    const auto supplement = MakeCom<TDTSTextOutside>();
    supplement->AddDataSet(DtsSet.get(), QStringLiteral("DTS"));
    supplement->AddToPackage(this);
}

HRESULT TDTSCustomPackage::AfterPrepare()
{
    freeSets();
    return TZRNCustomPackage::AfterPrepare();
}

bool TDTSPackage::OpenSets()
{
    Tdm &m = ReportsDm();
    // Edits still open in the tables are posted first, so that the subsets taken next contain
    // them.
    PostIfEditing(m.dts);
    PostIfEditing(m.dts_dob);
    DtsSet = ReportsSubset(m.dts, QStringLiteral("ND"), {TVarRec(ND)});
    DtsDobSet = ReportsSubset(m.dts_dob, QStringLiteral("ND;D32"), {TVarRec(ND)});
    // D32 is the goods number that G32 holds in the goods list, so both sets run in the same
    // order.
    DtsDobSet->SetIndexFieldNames(QStringLiteral("D32"));
    return true;
}

HRESULT TDTSReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDTSReport, AsDocument(), object))
        return S_OK;
    return TDTSPackage::QueryInterfaceMore(iid, object);
}

bool TDTSArchivePackage::OpenSets()
{
    // Build passes this flag on to each extra sheet, whose DTS_GG rows are then read from the
    // archive as well.
    FromArchive = true;
    try {
        DtsSet = OpenArchivedTable(ND, QStringLiteral("DTS"), 1001);
        if (!DtsSet || DtsSet->IsEmpty())
            return false;
        DtsDobSet = OpenArchivedTable(ND, QStringLiteral("DTS_DOB"), 1002);
        if (!DtsDobSet)
            return false;
        DtsDobSet->SetIndexFieldNames(QStringLiteral("D32"));
    } catch (const EArchiveNotFound &) {
        // A missing or empty archive counts as "nothing to print"; other errors go on to the
        // caller. A DTS set already opened stays until the next freeSets, and Build stops before
        // using it.
        return false;
    } catch (const EArchiveFileEmpty &) {
        return false;
    }
    return true;
}

HRESULT TDTSArchiveReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDTSArchiveReport, AsDocument(), object))
        return S_OK;
    return TDTSArchivePackage::QueryInterfaceMore(iid, object);
}

// ---- TDTSList ----

TDTSList::TDTSList(const QString &name) : TZRNCustomPackage(name) {}

void TDTSList::Build()
{
    // Both packages are always added; one that finds no DTS for its document builds no sheets.
    Add(MakeCom<TDTSPackage>()->AsDocument());
    Add(MakeCom<TDTSArchivePackage>()->AsDocument());
}

// ---- TDTSDetails ----

TDTSDetails::TDTSDetails()
    : TZRNCustomReport(QStringLiteral("Детализация расходов"), QStringLiteral("DTSDetails"),
                       QStringLiteral("FileName1"))
{
    AddDataSet(ReportsDm().dts, QStringLiteral("DTS"));
}

TDTSDetails::~TDTSDetails() = default;

void TDTSDetails::ReadSettings()
{
    TcdsTable *goods = ReportsDm().Doblist;
    const TSchemaSqlNames doblist(goods);
    const TSchemaSqlNames dtsDob(QStringLiteral("DTS_DOB"));
    // The left join keeps goods that have no DTS_DOB row, with those columns null. Names are
    // qualified because ND is in both tables.
    m_detailQuery = ReportsQuery(
        goods,
        {QStringLiteral("SELECT %1, %2, %3, %4.* FROM %5")
             .arg(doblist.Qualified(QStringLiteral("G32")), doblist.Qualified(QStringLiteral("G33")),
                  doblist.Qualified(QStringLiteral("G312C")), dtsDob.Table(), doblist.Table()),
         QStringLiteral("LEFT JOIN %1 ON %2 = %3 AND %4 = %5")
             .arg(dtsDob.Table(), doblist.Qualified(QStringLiteral("ND")),
                  dtsDob.Qualified(QStringLiteral("ND")), doblist.Qualified(QStringLiteral("G32")),
                  dtsDob.Qualified(QStringLiteral("D32"))),
         QStringLiteral("WHERE %1 = :ND ORDER BY %2")
             .arg(doblist.Qualified(QStringLiteral("ND")), doblist.Qualified(QStringLiteral("G32")))},
        {{QStringLiteral("ND"), ND}});
    // The joined rows take the name DTS_DOB, so a template finds the goods' G32, G33 and G312C
    // under that name too.
    AddDataSet(m_detailQuery.get(), QStringLiteral("DTS_DOB"));
    TZRNCustomReport::ReadSettings();
}

int TDTSDetails::HasData()
{
    // Before ReadSettings and after AfterPrepare there is no query, and the answer is 0.
    return m_detailQuery && !m_detailQuery->IsEmpty() ? 1 : 0;
}

HRESULT TDTSDetails::AfterPrepare()
{
    m_detailQuery.reset();
    return TZRNCustomReport::AfterPrepare();
}

HRESULT TDTSDetails::QueryInterfaceMore(REFIID iid, void **object)
{
    if (ReportsAnswerType(iid, IID_TDTSDetails, AsDocument(), object))
        return S_OK;
    // The paged interface is a separate base with its own address, so the cast must come before
    // the pointer is stored as void. By the COM rule the returned pointer is counted, and the
    // caller releases it.
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}
