// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/dclcustomreport.h"

#include "declaration/model/declhelpers.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/typeconditions.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/config/fieldutils.h"
#include "services/config/settingsaccessors.h"
#include "printing/supplements/partytexts.h"
#include "printing/texts/paymenttexts.h"
#include "printing/texts/transittexts.h"

#include <QtCore/QHash>

namespace {

// Supplies the texts that a printed declaration's template asks for through script functions. The
// constructor registers the function declarations; during printing CallFunction turns a name into
// an id, takes the arguments by position and passes them to one getter, whose text is upper-cased
// on the way out when the report prints in capitals. The getters read the DECL, DECL_REG and
// DOBLIST data sets through the base class, and many first ask whether a control, named "ct" plus
// the field, is to be printed. Functions about a goods item take a position, which is located in
// DOBLIST before the row is read, so that table's current row is state shared between calls.
const QString s_dclCrLf = QStringLiteral("\r\n");

// The script functions of a declaration sheet, in the order they are declared.
enum TDclFunction {
    dfG32Print,
    dfG32Field,
    dfTblField,
    dfTblPrint,
    dfG05,
    dfG32,
    dfG47Col,
    dfG47Sum,
    dfG47SumCol,
    dfTExport,
    dfTVtt,
    dfJoin,
    dfStrCrLf,
    dfG31Text,
    dfG41Text,
    dfG42Text,
    dfG44Text,
    dfEdsText,
    dfG50Text,
    dfG52Text,
    dfG54Text,
    dfGBText,
    dfDocPage,
    dfCvi,
    dfGBCol,
};

// The functions by upper-cased name: the template calls them once per memo and sheet.
const QHash<QString, int> &dclFunctionIds()
{
    // Keys must be upper case, since CallFunction upper-cases the name before the lookup. A new
    // function needs an entry here, an id in the enum, a line in DeclarationFunctions and a case
    // in CallFunction; without the entry here the call falls to the default branch and prints
    // nothing.
    static const QHash<QString, int> ids{
        {QStringLiteral("G32_PRINT"), dfG32Print},
        {QStringLiteral("G32_FIELD"), dfG32Field},
        {QStringLiteral("TBL_FIELD"), dfTblField},
        {QStringLiteral("TBL_PRINT"), dfTblPrint},
        {QStringLiteral("G05"), dfG05},
        {QStringLiteral("G32"), dfG32},
        {QStringLiteral("G47COL"), dfG47Col},
        {QStringLiteral("G47SUM"), dfG47Sum},
        {QStringLiteral("G47SUMCOL"), dfG47SumCol},
        {QStringLiteral("TEXPORT"), dfTExport},
        {QStringLiteral("TVTT"), dfTVtt},
        {QStringLiteral("JOIN"), dfJoin},
        {QStringLiteral("STR_CRLF"), dfStrCrLf},
        {QStringLiteral("G31_TEXT"), dfG31Text},
        {QStringLiteral("G41_TEXT"), dfG41Text},
        {QStringLiteral("G42_TEXT"), dfG42Text},
        {QStringLiteral("G44_TEXT"), dfG44Text},
        {QStringLiteral("EDS_TEXT"), dfEdsText},
        {QStringLiteral("G50_TEXT"), dfG50Text},
        {QStringLiteral("G52_TEXT"), dfG52Text},
        {QStringLiteral("G54_TEXT"), dfG54Text},
        {QStringLiteral("GB_TEXT"), dfGBText},
        {QStringLiteral("DOC_PAGE"), dfDocPage},
        {QStringLiteral("CVI"), dfCvi},
        {QStringLiteral("GBCOL"), dfGBCol},
    };
    return ids;
}

// A missing trailing argument reads as an empty text, so a template may leave out optional
// arguments such as a control name or a second field.
QString dclArgText(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// The default stands in both for an argument that was not passed and for one that does not convert
// to an integer. STR_CRLF relies on this to give one line break when called without a count.
int dclArgInt(const QVariantList &args, int index, int defaultValue = 0)
{
    if (index >= args.size())
        return defaultValue;
    bool ok = false;
    const int value = args.at(index).toInt(&ok);
    return ok ? value : defaultValue;
}

// The format is UTF-8 because it carries Cyrillic words around its %1, for example "с %1". Callers
// check that the field's text is not empty first, so a null date does not get here.
QString dclDateText(const TField *field, const char *format)
{
    return QString::fromUtf8(format).arg(
        DateTimeToQDate(field->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy")));
}

// The integer of a text; 0 when it is no number.
int dclTextInt(const QString &text)
{
    // Zero is also the answer for an empty text, so a caller that gives 0 a meaning must test for
    // emptiness itself, as box 31 does with G3110.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

TDCLCustomReport::TDCLCustomReport(const QString &name, const QString &blankType, const QString &blankField,
                                   TfrxReport *templateReport)
    : TZRNG32CustomReport(name, blankType, blankField, templateReport)
{
    // Appended to whatever the base constructor has already put into Functions, so the general
    // functions remain available beside these.
    Functions << DeclarationFunctions();
}

TDCLCustomReport::~TDCLCustomReport() = default;

// The parameter order in these lines is the order in which CallFunction reads its arguments by
// index; changing one side means changing the other.
const QStringList &TDCLCustomReport::DeclarationFunctions()
{
    static const QStringList lines{
        QStringLiteral(
            "function G32_PRINT(Index: Integer; DataSet, FieldName: String; Control: String = '): String"),
        QStringLiteral("function G32_FIELD(Index: Integer; DataSet, FieldName: String): String"),
        QStringLiteral("function TBL_FIELD(const DataSetName, FieldName: String): String;"),
        QStringLiteral(
            "function TBL_PRINT(const DataSetName, FieldName: String; const Control: String = '): String;"),
        QStringLiteral("function G05: String"),
        QStringLiteral("function G32(Index: Integer): String"),
        QStringLiteral(
            "function G47COL(const G32: Integer; const FieldName1: String; const FieldName2: String = '): "
            "String"),
        QStringLiteral("function G47SUM(const G32: Integer): String"),
        QStringLiteral("function G47SUMCOL(FieldName: String): String"),
        QStringLiteral("function TEXPORT(): Boolean"),
        QStringLiteral("function TVTT(): Boolean"),
        QStringLiteral("function JOIN(const Sep, Left, Right: String): String"),
        QStringLiteral("function STR_CRLF(const Count: Integer = 1): String"),
        QStringLiteral("function G31_TEXT(const G32: Integer): String"),
        QStringLiteral("function G41_TEXT(const G32: Integer): String"),
        QStringLiteral("function G42_TEXT(const G32: Integer): String"),
        QStringLiteral("function G44_TEXT(const G32: Integer): String"),
        QStringLiteral("function EDS_TEXT(const NGR: String): String"),
        QStringLiteral("function G50_TEXT(): String"),
        QStringLiteral("function G52_TEXT(): String"),
        QStringLiteral("function G54_TEXT(): String"),
        QStringLiteral("function GB_TEXT(): String"),
        QStringLiteral("function DOC_PAGE(): Integer"),
        QStringLiteral("function CVI(Index: Integer): Integer"),
        QStringLiteral("function GBCOL(const FieldName: String): String"),
    };
    return lines;
}

QVariant TDCLCustomReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    // -1 is not an enum value, so an unknown name reaches the default branch and answers an empty
    // text instead of failing.
    const int id = dclFunctionIds().value(name.toUpper(), -1);
    QString text;
    switch (id) {
    case dfTExport:
        // The two Boolean functions and the page number return straight from the switch and keep
        // their own type. Everything else goes through the text variable and the upper-casing at
        // the end.
        return IsDeclTypeCond2();
    case dfTVtt:
        return IsDeclTypeCond7();
    case dfDocPage:
        return SheetNo;
    case dfG32Print:
        text = GetItemFieldTextIfPrinted(dclArgInt(args, 0), dclArgText(args, 1), dclArgText(args, 2),
                                         dclArgText(args, 3));
        break;
    case dfG32Field:
        text = GetItemFieldText(dclArgInt(args, 0), dclArgText(args, 1), dclArgText(args, 2));
        break;
    case dfTblField:
        text = GetFieldText(dclArgText(args, 0), dclArgText(args, 1));
        break;
    case dfTblPrint:
        text = GetFieldTextIfPrinted(dclArgText(args, 0), dclArgText(args, 1), dclArgText(args, 2));
        break;
    case dfG05:
        text = GetG05Text();
        break;
    case dfG32:
        // G32 is a shorthand for G32_PRINT with the data set, field and control already filled in,
        // so it obeys the same print settings.
        text = GetItemFieldTextIfPrinted(dclArgInt(args, 0), QStringLiteral("DOBLIST"), QStringLiteral("G32"),
                                         QStringLiteral("ctG32"));
        break;
    case dfG47Col:
        text = GetG47Column(dclArgInt(args, 0), dclArgText(args, 1), dclArgText(args, 2));
        break;
    case dfG47Sum:
        text = GetG47Sum(dclArgInt(args, 0));
        break;
    case dfG47SumCol:
        text = GetG47SheetColumn(dclArgText(args, 0));
        break;
    case dfJoin:
        text = JoinTwoNonEmpty(dclArgText(args, 0), dclArgText(args, 1), dclArgText(args, 2));
        break;
    case dfStrCrLf:
        // The third argument is the default count: STR_CRLF without a parameter asks for one
        // break, not zero.
        text = LineBreaks(dclArgInt(args, 0, 1));
        break;
    case dfG31Text:
        text = GetG31Text(dclArgInt(args, 0));
        break;
    case dfG41Text:
        text = GetG41Text(dclArgInt(args, 0));
        break;
    case dfG42Text:
        text = GetG42Text(dclArgInt(args, 0));
        break;
    case dfG44Text:
        text = GetG44Text(dclArgInt(args, 0));
        break;
    case dfEdsText:
        text = GetSignatureText(dclArgText(args, 0));
        break;
    case dfG50Text:
        text = GetG50Text();
        break;
    case dfG52Text:
        text = GetG52Text();
        break;
    case dfG54Text:
        text = GetG54Text();
        break;
    case dfGBText:
        text = GetGBText();
        break;
    case dfCvi:
        text = GetStatValueIndex(dclArgInt(args, 0));
        break;
    case dfGBCol:
        text = GetGBColumn(dclArgText(args, 0));
        break;
    default:
        return QString();
    }
    // The capitals are applied once, here, so a getter called directly from other code returns its
    // text without this step.
    return IsUpperCase() ? text.toUpper() : text;
}

// The field name is left empty, so the control name alone decides the answer.
bool TDCLCustomReport::printed(const QString &control)
{
    return IsFieldPrinted(QString(), control);
}

// Returns the DOBLIST table itself, standing on the item's row, or null when the position has no
// item. It is not a copy: take what is needed before anything moves the table to another row.
TDataSet *TDCLCustomReport::itemRecord(int position)
{
    TDataSet *table = nullptr;
    return LocateItemIn(position, QStringLiteral("DOBLIST"), &table) ? table : nullptr;
}

// ---- field functions ----

QString TDCLCustomReport::GetFieldText(const QString &dataSetName, const QString &fieldName,
                                       const QString &defaultText)
{
    const QString value = TZRNG32CustomReport::GetFieldText(dataSetName, fieldName, defaultText);
    // Under the G24 rule DECL's G222 reads as "0.00" whatever is stored. Only this data set and
    // field are affected; all others keep the base's answer.
    if (dataSetName.compare(u"DECL", Qt::CaseInsensitive) == 0 &&
        fieldName.compare(u"G222", Qt::CaseInsensitive) == 0 && CheckDeclG24Rule())
        return QStringLiteral("0.00");
    return value;
}

// Adds to the base's answer the cases that need more than one field: participant texts, the value
// of the declaration and the parts joined by "/". The inner calls for G12COMP and G22COMP come
// back into this same method, but those names match no case here, so the recursion stops after one
// step.
QString TDCLCustomReport::GetFieldTextIfPrinted(const QString &dataSetName, const QString &fieldName,
                                                const QString &settingName)
{
    QString value = TZRNG32CustomReport::GetFieldTextIfPrinted(dataSetName, fieldName, settingName);
    static const QHash<QString, int> s_partyBoxes{{QStringLiteral("G02"), 2},
                                                  {QStringLiteral("G08"), 8},
                                                  {QStringLiteral("G09"), 9},
                                                  {QStringLiteral("G14"), 14}};
    // An empty value has two possible causes, no stored text or a control that is switched off.
    // That is why the setting is asked again inside before anything is composed; otherwise a
    // hidden participant box would be filled. For example, an empty G08 is composed as box 8.
    if (value.isEmpty() && dataSetName.compare(u"DECL_REG", Qt::CaseInsensitive) == 0 &&
        s_partyBoxes.contains(fieldName.toUpper())) {
        // a name typed on the sheet, loaded, copied or taken from the register has no
        // stored print text until the participant editor makes one: composed from the values
        if (settingName.isEmpty() || IsFieldPrinted(QString(), settingName))
            value = PartyPrintText(s_partyBoxes.value(fieldName.toUpper()), psDeclaration);
        return value;
    }
    if (fieldName == u"G12" || fieldName == u"G12D") {
        // The whole value is withheld before the G12COMP part is fetched, so no lone second part
        // can appear in the box.
        if (!IsDeclValuePrinted())
            return QString();
        // G12D takes part in the check above but never receives the component part; only G12 does.
        if (fieldName == u"G12" && IsDeclTypeCond39())
            value = JoinNonEmptyArray(QStringLiteral("/"),
                                      {value, GetFieldTextIfPrinted(dataSetName, QStringLiteral("G12COMP"),
                                                                    QStringLiteral("ctG12COMP"))});
    } else if (fieldName == u"G222") {
        if (CheckDeclG24Rule())
            value = QStringLiteral("0.00");
        // Runs after the zeroing above, so with both conditions true the first part is "0.00" and
        // G22COMP follows it after the slash.
        if (IsDeclTypeCond39())
            value = JoinNonEmptyArray(QStringLiteral("/"),
                                      {value, GetFieldTextIfPrinted(dataSetName, QStringLiteral("G22COMP"),
                                                                    QStringLiteral("ctG22COMP"))});
    }
    return value;
}

// Adjusts the base's answer for goods item fields; a data set other than DOBLIST passes through
// unchanged. As with the declaration's fields, the inner calls for G31_12TEXT and G46COMP return
// here and match no case, so they go one level deep.
QString TDCLCustomReport::GetItemFieldTextIfPrinted(int position, const QString &dataSetName,
                                                    const QString &fieldName, const QString &settingName)
{
    QString value =
        TZRNG32CustomReport::GetItemFieldTextIfPrinted(position, dataSetName, fieldName, settingName);
    if (dataSetName.compare(u"DOBLIST", Qt::CaseInsensitive) != 0)
        return value;
    const QString upper = fieldName.toUpper();
    // G31_12TEXT holds two quantities separated by "/": the first goes to G35, the second to G38.
    // With "12,5 кг/10 кг" G35 gets "12,5" after its own value and G38 gets "10".
    if ((upper == u"G35" || upper == u"G38") && IsDeclTypeCond39()) {
        const QString parts =
            GetItemFieldTextIfPrinted(position, QStringLiteral("DOBLIST"), QStringLiteral("G31_12TEXT"),
                                      QStringLiteral("ctG31_12TEXT"));
        value =
            JoinNonEmptyArray(QStringLiteral("/"), {value, GetNumberPart(parts, upper == u"G35" ? 0 : 1)});
    } else if (fieldName == u"G45" || fieldName == u"G45D") {
        int g32 = 0;
        // The selection is kept by item number, not by position, so the position is converted
        // first. When no number is found for it, the value stays as the base gave it.
        if (GetItemNo(position, &g32) && !IsItemValuePrinted(g32))
            value.clear();
    } else if (upper == u"G46" && IsDeclTypeCond39()) {
        value = JoinNonEmptyArray(
            QStringLiteral("/"),
            {value, GetItemFieldTextIfPrinted(position, QStringLiteral("DOBLIST"), QStringLiteral("G46COMP"),
                                              QStringLiteral("ctG46COMP"))});
    }
    // The field is blanked here, whereas GetG42Text prints "0.00" under the same rule. The two
    // answer different script functions, so a change to the rule's effect has to consider both.
    if (fieldName == u"G42" && CheckDeclG24Rule())
        value.clear();
    return value;
}

// ---- the declaration's state ----

bool TDCLCustomReport::IsItemValuePrinted(int g32)
{
    // Expects the item's number within the declaration NPP; callers that hold a position must go
    // through GetItemNo first.
    return IsGoodsSelected(NPP, g32);
}

// The gate for G12 and G12D: while it answers false, GetFieldTextIfPrinted leaves both boxes
// empty.
bool TDCLCustomReport::IsDeclValuePrinted()
{
    return IsGoodsSelectedForPrint(0);
}

// Prefers the number in DECL's G07, but only when its length is that of a document number; an
// empty or partly filled G07 falls back to ND.
QString TDCLCustomReport::GetPrintedDeclNumber()
{
    const QString number =
        GetFieldTextByName(FindDataSet(QStringLiteral("DECL")), QStringLiteral("G07"), QString());
    return IsDocNumberLength(number) ? number : ND;
}

// Parts count from 0, and a part beyond the last one gives an empty text. Only digits, "." and ","
// survive, so part 1 of "12,5 кг/10 кг" becomes "10"; the decimal sign is kept as typed, not
// normalised.
QString TDCLCustomReport::GetNumberPart(const QString &text, int part)
{
    QStringList parts;
    SplitToStrings(text, u'/', parts);
    if (part < 0 || part >= parts.size())
        return QString();
    QString digits;
    for (const QChar c : parts.at(part).trimmed())
        if ((c >= u'0' && c <= u'9') || c == u'.' || c == u',')
            digits += c;
    return digits;
}

// ---- composed boxes ----

QString TDCLCustomReport::GetG05Text()
{
    return GetFieldTextIfPrinted(QStringLiteral("DECL"), QStringLiteral("G05"), QStringLiteral("ctG05"));
}

// Builds box 31 as numbered sections, one after another. Each section collects its text in p, or
// tests its field directly, and is then appended to t on a new line; the number is added only when
// there is something to number. The order of the blocks is the order on the sheet, so they cannot
// be rearranged freely.
QString TDCLCustomReport::GetG31Text(int position)
{
    TDataSet *r = itemRecord(position);
    if (!r)
        return QString();
    // the adjustment's goods table lacks some of the declaration's fields: they count as empty
    const auto field = [r](const char *name) { return r->FindField(QLatin1String(name)); };
    // These lambdas look fields up with FindField, so a missing field reads as empty or 0. The
    // date lines below may use FieldByName because a non-empty text has already shown that the
    // field exists.
    const auto text = [&](const char *name) {
        const TField *f = field(name);
        return f ? f->Text() : QString();
    };
    const auto integer = [&](const char *name) {
        const TField *f = field(name);
        return f ? f->AsInteger() : 0;
    };
    const auto join = [](const QString &sep, const QStringList &parts) {
        return JoinNonEmptyArray(sep, parts);
    };

    // 1: the marks and the description
    QString p;
    if (printed(QStringLiteral("ctG315C")) && !text("G315C").isEmpty())
        p = QStringLiteral("%1 %2").arg(text("G315C"), text("G315CN"));
    if (printed(QStringLiteral("ctG315C2")) && !text("G315C2").isEmpty())
        p = join(QStringLiteral(", "), {p, QStringLiteral("%1 %2").arg(text("G315C2"), text("G315CN2"))});
    // G312 stands on its own line with the pairs collected above below it, led by "Всего: " when
    // that option is on. With CTG312 off the pairs are printed alone, without that word.
    if (printed(QStringLiteral("CTG312")))
        p = join(s_dclCrLf,
                 {text("G312"), PrefixIfNotEmpty(CfgTotal31() ? QStringLiteral("Всего: ") : QString(), p)});
    QString t = PrefixIfNotEmpty(QStringLiteral("1-"), p);

    // the delivery of components, oil and military goods, without a number
    p.clear();
    if (printed(QStringLiteral("ctG31_D1_COMP")) && !text("G31_D1_COMP").isEmpty())
        p = dclDateText(r->FieldByName(QStringLiteral("G31_D1_COMP")), "с %1");
    if (printed(QStringLiteral("ctG31_D2_COMP")) && !text("G31_D2_COMP").isEmpty())
        p = join(QStringLiteral(" "),
                 {p, dclDateText(r->FieldByName(QStringLiteral("G31_D2_COMP")), "по %1")});
    // The heading is put before the dates only, and before the oil and military lines are added;
    // moved further down, it would also introduce those lines.
    p = PrefixIfNotEmpty(QStringLiteral("Поставка отдельных компонентов товара "), p);
    if (printed(QStringLiteral("ctG31_OIL")))
        p = join(s_dclCrLf, {p, text("G31_OIL")});
    if (printed(QStringLiteral("ctG31_MILITARY")) && field("G31_MILITARY") &&
        field("G31_MILITARY")->AsBoolean())
        p = join(s_dclCrLf, {p, QStringLiteral("Продукция военного назначения")});
    t = join(s_dclCrLf, {t, p});

    // 2: places and packing
    p.clear();
    if (printed(QStringLiteral("ctG311")))
        p = PrefixIfNotEmpty(CfgPrintWordPlaces() ? QStringLiteral("Мест:") : QString(), text("G311"));
    // The count in brackets needs a value above 0. For 10 places, 3 of them in part, the section
    // reads "2-Мест:10 (3 - часть мест)" when the word is switched on.
    if (printed(QStringLiteral("ctG311_part")) && integer("G311_part") > 0)
        p = join(QStringLiteral(" "), {p, QStringLiteral("(%1 - часть мест)").arg(integer("G311_part"))});
    const QString packing = text("G3110");
    const int packingKind = dclTextInt(packing);
    // Kinds 0 and 2 print "без упаковки", followed by G313 after a slash. The emptiness test is
    // needed because an empty G3110 would also convert to 0 and mark the goods as unpacked. With
    // ctG3110 off, or for another kind, G313 is printed alone if its own control allows it.
    if (printed(QStringLiteral("ctG3110")) && !packing.isEmpty() && (packingKind == 0 || packingKind == 2))
        p = join(QStringLiteral(" "),
                 {p, join(QStringLiteral("/"), {QStringLiteral("без упаковки"), text("G313")})});
    else if (printed(QStringLiteral("ctG313")))
        p = join(QStringLiteral(" "), {p, text("G313")});
    t = join(s_dclCrLf, {t, PrefixIfNotEmpty(QStringLiteral("2-"), p)});

    // 3: containers
    p.clear();
    // The option only changes the wording around the count: 2 gives "Конт. 2 шт." or plain "2".
    // The text of G3161 then follows on the same line.
    if (printed(QStringLiteral("ctG3160")) && !text("G3160").isEmpty())
        p = (CfgShowContractIn31() ? QStringLiteral("Конт. %1 шт.") : QStringLiteral("%1"))
                .arg(text("G3160"));
    if (printed(QStringLiteral("ctG3161")))
        p = join(QStringLiteral(" "), {p, text("G3161")});
    t = join(s_dclCrLf, {t, PrefixIfNotEmpty(QStringLiteral("3-"), p)});

    if (printed(QStringLiteral("ctG3181")) && !text("G3181").isEmpty())
        t = join(s_dclCrLf, {t, QStringLiteral("4-") + text("G3181")});
    // Section 5 depends on the declaration as well as the item: it appears only when DECL's G2021
    // is exactly "РАЗНЫЕ".
    if (GetFieldText(QStringLiteral("DECL"), QStringLiteral("G2021")) == u"РАЗНЫЕ" &&
        printed(QStringLiteral("ctG31_51")) && !text("G31_51").isEmpty())
        t = join(s_dclCrLf, {t, QStringLiteral("5-") + text("G31_51")});
    if (printed(QStringLiteral("ctG31_61")) && !text("G31_61").isEmpty())
        t = join(s_dclCrLf, {t, QStringLiteral("6-") + text("G31_61")});

    // 7: the delivery period
    p.clear();
    if (printed(QStringLiteral("ctG31_D1")) && !text("G31_D1").isEmpty())
        p = dclDateText(r->FieldByName(QStringLiteral("G31_D1")), "с %1");
    if (printed(QStringLiteral("ctG31_D2")) && !text("G31_D2").isEmpty())
        p = join(QStringLiteral(" "), {p, dclDateText(r->FieldByName(QStringLiteral("G31_D2")), "по %1")});
    t = join(s_dclCrLf, {t, PrefixIfNotEmpty(QStringLiteral("7-Поставка в период "), p)});

    if (printed(QStringLiteral("ctG31_FACT")))
        t = join(s_dclCrLf, {t, PrefixIfNotEmpty(QStringLiteral("8-"), text("G31_FACT"))});
    if (printed(QStringLiteral("ctG31_91")))
        t = join(s_dclCrLf, {t, PrefixIfNotEmpty(QStringLiteral("9-"), text("G31_91"))});
    // G3110_3 decides whether section 10 exists; G3110_2 is only a prefix to it and is not printed
    // by itself.
    if (printed(QStringLiteral("ctG3110_3")) && !text("G3110_3").isEmpty()) {
        if (printed(QStringLiteral("ctG3110_2")) && !text("G3110_2").isEmpty())
            t = join(s_dclCrLf, {t, QStringLiteral("10-%1:%2").arg(text("G3110_2"), text("G3110_3"))});
        else
            t = join(s_dclCrLf, {t, QStringLiteral("10-") + text("G3110_3")});
    }
    if (printed(QStringLiteral("ctG31_13TEXT")) && !text("G31_13TEXT").isEmpty()) {
        const int count = integer("G31_13COUNT");
        // A count above 0 goes before the text, so 3 gives "13-3:" and the text, while 0 gives
        // "13-" and the text. The number is substituted first, so a percent sign inside the text
        // cannot be taken for a placeholder.
        if (printed(QStringLiteral("ctG31_13COUNT")) && count > 0)
            t = join(s_dclCrLf, {t, QStringLiteral("13-%1:%2").arg(count).arg(text("G31_13TEXT"))});
        else
            t = join(s_dclCrLf, {t, QStringLiteral("13-%1").arg(text("G31_13TEXT"))});
    }
    if (printed(QStringLiteral("ctG31_14TEXT")))
        t = join(s_dclCrLf, {t, PrefixIfNotEmpty(QStringLiteral("14-"), text("G31_14TEXT"))});
    // G31_15EDI has no control of its own here and is printed or hidden together with the amount.
    if (printed(QStringLiteral("ctG31_15AMT")) && !text("G31_15AMT").isEmpty())
        t = join(s_dclCrLf, {t, QStringLiteral("15-%1 %2").arg(text("G31_15AMT"), text("G31_15EDI"))});
    if (printed(QStringLiteral("ctG31_16TEXT")))
        t = join(s_dclCrLf, {t, PrefixIfNotEmpty(QStringLiteral("16-"), text("G31_16TEXT"))});
    return t;
}

// Starts from G315A and adds G315 and G41A when the declaration type and the ctG41A control allow
// it. In every other case, including a position without an item, the G315A text is returned alone.
QString TDCLCustomReport::GetG41Text(int position)
{
    const QString value = GetItemFieldTextIfPrinted(position, QStringLiteral("DOBLIST"),
                                                    QStringLiteral("G315A"), QStringLiteral("ctG315A"));
    TDataSet *r = itemRecord(position);
    if (!r || IsDeclTypeCond7() || !printed(QStringLiteral("ctG41A")))
        return value;
    const TField *g41a = r->FindField(QStringLiteral("G41A"));
    const TField *g315 = r->FindField(QStringLiteral("G315"));
    const auto fieldText = [](const TField *f) { return f ? f->Text() : QString(); };
    if ((!g41a || g41a->IsNull()) && (!g315 || g315->IsNull()))
        return value;
    // The slashes are fixed so that each part keeps its place even when another is missing: "100",
    // a null G315 and a G41A of "5" give "100//5". The test above has already excluded the case
    // where both are null.
    return QStringLiteral("%1/%2/%3").arg(value, fieldText(g315), fieldText(g41a));
}

QString TDCLCustomReport::GetG42Text(int position)
{
    TDataSet *r = itemRecord(position);
    if (!r || !printed(QStringLiteral("ctG42")))
        return QString();
    // The G24 rule replaces the amount by zero, which still prints as "0.00". The formatting that
    // follows uses a decimal point regardless of the system's locale.
    const double amount = CheckDeclG24Rule() ? 0.0 : r->FieldByName(QStringLiteral("G42"))->AsFloat();
    const QString a = QString::number(amount, 'f', 2);
    const QString g420 = r->FieldByName(QStringLiteral("G420"))->Text();
    // The order of the parts depends on the declaration type. With an amount of 1500, a G420 of
    // "840" and a rate of "2", this branch gives "840 1500.00" and the other gives
    // "1500.00/840/2".
    if (IsDeclTypeCond7())
        return JoinNonEmptyArray(QStringLiteral(" "), {g420, a});
    return JoinNonEmptyArray(QStringLiteral("/"),
                             {a, g420, r->FieldByName(QStringLiteral("G42RATE"))->Text()});
}

// Reads G44PRINT without asking a print control, unlike the G32 and G41 functions.
QString TDCLCustomReport::GetG44Text(int position)
{
    return GetItemFieldText(position, QStringLiteral("DOBLIST"), QStringLiteral("G44PRINT"));
}

// Makes one text line for each payment row from one or two fields. The data set is walked from the
// first row and left at its end, so a caller that needs its current row must save and restore it.
QString TDCLCustomReport::GetG47Lines(TDataSet *dataSet, const QString &fieldName1, int settingsType,
                                      const QString &fieldName2)
{
    (void)settingsType; // the field settings are asked under the report's own type, which it is
    if (!dataSet)
        return QString();
    // A column drops out when its name is empty, its "ctG47:" control is off or the data set lacks
    // the field. If both drop out, the method returns before the walk and prints neither blank
    // lines nor the supplement note.
    const auto column = [&](const QString &name) -> TField * {
        if (name.isEmpty() || !printed(QStringLiteral("ctG47:") + name))
            return nullptr;
        return dataSet->FindField(name);
    };
    TField *f1 = column(fieldName1);
    TField *f2 = column(fieldName2);
    if (!f1 && !f2)
        return QString();
    // Only G472 as the first field is formatted together with its unit from G4733, and only that
    // column carries the note below. Other columns print the field's own text.
    const bool amount = fieldName1 == u"G472";
    TField *unit = amount ? dataSet->FindField(QStringLiteral("G4733")) : nullptr;
    QString lines;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        const QString first = !f1 ? QString() : amount ? FormatAmountField(f1, unit) : f1->Text();
        // Every row adds a line break, even when its text is empty. Columns requested by separate
        // calls therefore stay level with one another, row by row.
        lines += JoinNonEmptyArray(QStringLiteral("/"), {first, f2 ? f2->Text() : QString()}) + s_dclCrLf;
    }
    if (amount && IsSettingYes(QStringLiteral("Гр47Дополнение")))
        lines += QStringLiteral("СМ. ДОПОЛНЕНИЕ") + s_dclCrLf;
    return lines;
}

QString TDCLCustomReport::GetG47Column(int position, const QString &fieldName1, const QString &fieldName2)
{
    return GetG47Lines(GetG47DataSet(position), fieldName1, GetSettingsType(), fieldName2);
}

QString TDCLCustomReport::GetG47Sum(int position)
{
    TDataSet *payments = GetG47DataSet(position);
    // Checked before the stored total is read, so an item without payment rows prints no sum even
    // if G472B is filled.
    if (!payments || payments->IsEmpty())
        return QString();
    // A stored total that is not blank wins over the calculated one and is returned as it stands,
    // without money formatting.
    const QString stored = GetItemFieldText(position, QStringLiteral("DOBLIST"), QStringLiteral("G472B"));
    if (!stored.trimmed().isEmpty())
        return stored;
    // the total of the item's payments as box 47 lists them
    const TField *amount = payments->FindField(QStringLiteral("G474"));
    if (!amount)
        return QString();
    double total = 0;
    // The walk would leave the payments at their end and disturb whoever is reading them, so the
    // current row is remembered and put back. The field pointer taken before the loop follows the
    // current row: rows of 100.5 and 200 add up to 300.5.
    const TBookmark mark = payments->GetBookmark();
    for (payments->First(); !payments->Eof(); payments->Next())
        total += amount->AsFloat();
    if (payments->BookmarkValid(mark))
        payments->GotoBookmark(mark);
    return FormatFloatMoney(total);
}

QString TDCLCustomReport::GetG47SheetColumn(const QString &)
{
    return QString();
}

// The group is inserted into the field name, so "54" reads G54_EDS from DECL_REG; an empty text is
// the fallback.
QString TDCLCustomReport::GetSignatureText(const QString &group)
{
    return GetFieldTextByName(FindDataSet(QStringLiteral("DECL_REG")), QStringLiteral("G%1_EDS").arg(group),
                              QString());
}

QString TDCLCustomReport::GetG50Text()
{
    const QString g502 =
        GetFieldTextIfPrinted(QStringLiteral("DECL_REG"), QStringLiteral("G502"), QStringLiteral("ctG502"));
    // The EEC_TD blank shows G502 alone; other blanks put G501 on a line above it. Each part obeys
    // its own control.
    if (GetBlankType() == u"EEC_TD")
        return g502;
    return JoinNonEmptyArray(
        s_dclCrLf,
        {GetFieldTextIfPrinted(QStringLiteral("DECL_REG"), QStringLiteral("G501"), QStringLiteral("ctG501")),
         g502});
}

QString TDCLCustomReport::GetG52Text()
{
    const QString text = GetFieldTextIfPrinted(QStringLiteral("DECL_REG"), QStringLiteral("G52TEXT"),
                                               QStringLiteral("ctG52TEXT"));
    // Here it is the EEC_TD blank that gets more: G521 and G522 joined by "/" on a line above the
    // common text.
    if (GetBlankType() != u"EEC_TD")
        return text;
    const QString guarantee = JoinNonEmptyArray(
        QStringLiteral("/"),
        {GetFieldTextIfPrinted(QStringLiteral("DECL"), QStringLiteral("G521"), QStringLiteral("ctG521")),
         GetFieldTextIfPrinted(QStringLiteral("DECL"), QStringLiteral("G522"), QStringLiteral("ctG522"))});
    return JoinNonEmptyArray(s_dclCrLf, {guarantee, text});
}

// Adds up to two lines to the composed supplement text: the date from G542 and the number ND. The
// order matters, because the search for the date must see the composed text before the number is
// appended.
QString TDCLCustomReport::GetG54Text()
{
    QString text = TG54PrintText(ND, NPP, ptfG54RegNum | ptfCaption).GetSupplementTextCased(0);
    // the box's date: the declaration's date
    if (TDataSet *decl = FindDataSet(QStringLiteral("DECL"))) {
        const TField *g542 = decl->FindField(QStringLiteral("G542"));
        const QString date = g542 && !g542->IsNull()
                                 ? DateTimeToQDate(g542->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy"))
                                 : QString();
        // The date is added only if the text does not already contain it in the same dd.MM.yyyy
        // form, which keeps it from being printed twice.
        if (!date.isEmpty() && !text.contains(date))
            text = JoinNonEmptyArray(s_dclCrLf, {text, date});
    }
    // The number is printed unless the setting is exactly "Нет", so an absent setting, read as an
    // empty text, means yes. Without a Config object the number is left out.
    if (Config && Config->ReadString(QStringLiteral("Настройки\\Прочие"),
                                     QStringLiteral("ПечатьНомераВГрафе54"), QString()) != u"Нет")
        text = JoinNonEmptyArray(s_dclCrLf, {text, ND});
    return text;
}

// Answers G46 divided by G38 on a line under "ИТС:", and only when the setting is on. With a G46
// of 5000 and a G38 of 2000 the figure is 2.5 in money format.
QString TDCLCustomReport::GetStatValueIndex(int position)
{
    if (!IsSettingYes(QStringLiteral("ПечатьИТС")))
        return QString();
    TDataSet *r = itemRecord(position);
    if (!r)
        return QString();
    const double weight = r->FieldByName(QStringLiteral("G38"))->AsFloat();
    // A zero G38 would divide by zero and a negative one would give a meaningless figure, so both
    // leave the text empty, heading included.
    if (weight <= 0)
        return QString();
    return JoinNonEmptyArray(s_dclCrLf,
                             {QStringLiteral("ИТС:"),
                              FormatFloatMoney(r->FieldByName(QStringLiteral("G46"))->AsFloat() / weight)});
}

// Composed from the keys ND and NPP on each call rather than from the report's data sets, so no
// row is located first.
QString TDCLCustomReport::GetGBText()
{
    return TGBPrintText(ND, NPP, ptfGBLines).GetBoxTextCased(0);
}

QString TDCLCustomReport::GetGBColumn(const QString &)
{
    return QString();
}
