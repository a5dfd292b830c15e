// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/servicereports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/util/numwords.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/core/hostserver.h"
#include "printing/reports/accompanyreports.h"
#include "printing/reports/reportsdata.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QHash>

#include <cmath>

namespace {

// Prints four service documents through one report class, which differ only in title, blank,
// template and type identifier. The header and line tables are attached on construction and again
// in SetParams; BeforePrepare then checks for lines and opens a totals query, and AfterPrepare
// closes it. In between, the template's script calls come to CallFunction, which maps the name to
// one of these values and builds a text from settings, the unit reference, the header row or the
// amount in words.
enum TServiceFunction {
    sfConfig,
    sfJoin,
    sfEdizm,
    sfNameL,
    sfNameR,
    sfDoc,
    sfVal,
    sfMoneyStr,
};

// Keys are in upper case because CallFunction upper-cases the name before the lookup. A new script
// function needs an entry here, an enum value, a case in CallFunction and a declaration in the
// constructor's Functions list.
const QHash<QString, int> &serviceFunctionIds()
{
    static const QHash<QString, int> ids{
        {QStringLiteral("CONFIG"), sfConfig}, {QStringLiteral("JOIN"), sfJoin},
        {QStringLiteral("EDIZM"), sfEdizm},   {QStringLiteral("NAME_L"), sfNameL},
        {QStringLiteral("NAME_R"), sfNameR},  {QStringLiteral("DOC"), sfDoc},
        {QStringLiteral("VAL"), sfVal},       {QStringLiteral("FR_MONEYSTR"), sfMoneyStr},
    };
    return ids;
}

// A missing argument reads as empty text, so a script may leave out trailing ones.
QString serviceArg(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// The short name of the unit of measure from the reference selection service.
QString serviceUnitName(const QString &code)
{
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    if (!selector || code.isEmpty())
        return QString();
    ComPtr<IUnknown> found;
    // Only S_OK counts as found; another success code such as S_FALSE, or a null record, gives an
    // empty name.
    if (selector->FindRecord(2016, code, found.put()) != S_OK || !found)
        return QString();
    // A result that lacks the record interface or the field leaves the name empty, so the report
    // prints a gap instead of stopping.
    const ComPtr<IZRNDataRecord> record = found.As<IZRNDataRecord>();
    ComPtr<IZRNDataField> field;
    QString value;
    if (record && record->FindField(QStringLiteral("KRNAIM"), field.put()) == S_OK && field)
        field->GetAsString(&value);
    return value;
}

} // namespace

// Works in whole cents. For "1234.50" with an empty code it gets 123450 cents, splits them into
// 1234 and 50, writes 1234 in words with the matching rouble form, then adds ", 50" and the kopeck
// form.
QString MoneyToWordsText(const QString &amount, const QString &currencyCode, const QString &units)
{
    double value = 0;
    // The limit keeps the amount times 100 below 1e17, well inside qint64. Infinity and NaN must
    // be stopped here because llround has no defined result for them.
    if (!TryStrToFloat(amount.trimmed(), &value) || !std::isfinite(value) || std::fabs(value) >= 1e15)
        return QString();
    // Rounding comes before the split so that it carries: 1.999 becomes 200 cents, that is 2 and
    // 00, not 1 and 100. The sign is dropped here and returns as a word further down.
    const qint64 cents = qint64(std::llround(std::fabs(value) * 100));
    const qint64 whole = cents / 100;
    const qint64 fraction = cents % 100;
    const QString code = currencyCode.trimmed();
    const bool roubles = code.isEmpty() || code == u"643" || code == u"810";
    QString mainWord;
    QString fractionWord;
    if (!units.isEmpty()) {
        const qsizetype slash = units.indexOf(u'/');
        // "a/b" gives main word a and fraction word b. Without a slash the given text names only
        // the fraction, and the main word still comes from the currency.
        mainWord = slash < 0 ? (roubles ? PluralRubles(whole) : CurrencyLetters(code)) : units.left(slash);
        fractionWord = slash < 0 ? units : units.mid(slash + 1);
    } else if (roubles) {
        mainWord = PluralRubles(whole);
        fractionWord = PluralKopecks(fraction);
    } else {
        mainWord = CurrencyLetters(code);
        // A code with no known letters is printed as it was given, so the amount does not lose its
        // currency.
        if (mainWord.isEmpty())
            mainWord = code;
    }
    QString words = whole == 0 ? QStringLiteral("ноль ") : NumberToWords64(whole, 0);
    if (value < 0)
        words.prepend(QStringLiteral("минус "));
    QString text = words + mainWord;
    // Unit words force the fraction even at zero: 5 then ends with ", 00" and the fraction word,
    // while 5 roubles without them stops at the main word. Padding to two digits keeps 5 cents as
    // "05", distinct from 50.
    if (fraction != 0 || !units.isEmpty())
        text += QStringLiteral(", %1 %2").arg(fraction, 2, 10, QLatin1Char('0')).arg(fractionWord);
    // Removes the space left by an empty last word. A currency other than the rouble sets no
    // fraction word here, so 5.25 ends in ", 25".
    return text.trimmed();
}

TDOCReport::TDOCReport(const QString &name, const QString &blankType, const QString &blankField,
                       TfrxReport *templateReport, const GUID &type)
    : TZRNCustomReport(name, blankType, blankField, templateReport), m_type(type)
{
    // The aliases are part of the contract with the code below: CallFunction finds the header row
    // by "FR".
    AddDataSet(AccompanyTable(ReportsDd().SchetF, "SchetF"), QStringLiteral("SF"));
    AddDataSet(AccompanyTable(ReportsDd().Factura, "Factura"), QStringLiteral("FR"));
    Functions << QStringLiteral("function CONFIG(P1 : String): String;")
              << QStringLiteral("function JOIN(const Sep, Left, Right: String): String")
              << QStringLiteral("function EDIZM(const Code: String): String")
              << QStringLiteral("function NAME_L: String") << QStringLiteral("function NAME_R: String")
              << QStringLiteral("function DOC: String") << QStringLiteral("function VAL: String")
              << QStringLiteral("function FR_MONEYSTR(S1, S2 : String; S3 : String = '): String");
}

TDOCReport::~TDOCReport() = default;

HRESULT TDOCReport::SetParams(IZRNArgs *args)
{
    AddDataSet(AccompanyTable(ReportsDd().SchetF, "SchetF"), QStringLiteral("SF"));
    AddDataSet(AccompanyTable(ReportsDd().Factura, "Factura"), QStringLiteral("FR"));
    return TZRNCustomReport::SetParams(args);
}

// The line check comes first, so an invoice without lines raises before any totals query is made.
HRESULT TDOCReport::BeforePrepare()
{
    TcdsTable *lines = AccompanyTable(ReportsDd().SchetF, "SchetF");
    if (!lines->Active() || lines->IsEmpty())
        throw EZRNError(QStringLiteral("По данному счету не введено ни одной услуги!"));
    TcdsTable *invoice = AccompanyTable(ReportsDd().Factura, "Factura");
    const TSchemaSqlNames names(lines);
    // Assigning here frees the query of the previous preparation, which AfterPrepare had only
    // closed.
    TotalsQuery = TcdsQuery::CreateFromTable(invoice);
    TotalsQuery->ConvertQuotes = false;
    // Sums the lines whose number and date equal those of the current header row. The result
    // columns have fixed quoted aliases, so their names do not depend on how the schema spells the
    // source columns.
    TotalsQuery->SetSQL(
        {names.Text(
             QStringLiteral("SELECT SUM(%1) AS \"SUMMA\", SUM(%2) AS \"SUMNDS\", SUM(%3) AS \"WITHNDS\""),
             {QStringLiteral("SUMMA"), QStringLiteral("SumNDS"), QStringLiteral("WithNDS")}),
         names.Text(QStringLiteral("FROM %0 WHERE %1 = :NUM AND %2 = :DAT"),
                    {QStringLiteral("NUM"), QStringLiteral("Dat")})});
    TotalsQuery->ParamByName(QStringLiteral("NUM"))
        ->SetValue(invoice->FieldByName(QStringLiteral("NUM"))->AsString());
    // The date is bound as a variant, not as text, so it is compared as the field's own type and
    // not in a display format.
    TotalsQuery->ParamByName(QStringLiteral("DAT"))
        ->SetValue(invoice->FieldByName(QStringLiteral("DAT"))->AsVariant());
    TotalsQuery->Open();
    // The data set list gets a plain pointer while TotalsQuery keeps ownership, so the query must
    // not be freed while the report can still read "TS".
    AddDataSet(TotalsQuery.get(), QStringLiteral("TS"));
    return TZRNCustomReport::BeforePrepare();
}

HRESULT TDOCReport::AfterPrepare()
{
    // closed, not freed: the data set list still names it until the next preparation
    if (TotalsQuery)
        TotalsQuery->Close();
    return TZRNCustomReport::AfterPrepare();
}

QVariant TDOCReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const int id = serviceFunctionIds().value(name.toUpper(), -1);
    if (id < 0)
        return QString();
    TDataSet *invoice = FindDataSet(QStringLiteral("FR"));
    const auto field = [invoice](const char *f) { return ReportRowText(invoice, f); };
    QString text;
    switch (id) {
    case sfConfig:
        text = ListValue(ProgramSettings(), serviceArg(args, 0));
        break;
    case sfJoin:
        text = JoinNonEmptyArray(serviceArg(args, 0), {serviceArg(args, 1), serviceArg(args, 2)});
        break;
    case sfEdizm:
        text = serviceUnitName(serviceArg(args, 0));
        break;
    case sfNameL:
        // Empty parts take their label and separator with them: a seller without a tax number
        // prints as the name alone, with no trailing comma.
        text =
            JoinNonEmptyArray(QStringLiteral(", "),
                              {field("SALER"), PrefixIfNotEmpty(QStringLiteral("ИНН "), field("SALERINN"))});
        break;
    case sfNameR:
        text = JoinNonEmptyArray(
            QStringLiteral(", "),
            {field("KLIENT"), PrefixIfNotEmpty(QStringLiteral("ИНН "), field("KLIENTINN"))});
        break;
    case sfDoc:
        text = JoinNonEmptyArray(
            QStringLiteral(" "),
            {PrefixIfNotEmpty(QStringLiteral("Универсальный передаточный документ № "), field("NUM")),
             PrefixIfNotEmpty(QStringLiteral("от "), field("DAT"))});
        break;
    case sfMoneyStr:
        text = MoneyToWordsText(serviceArg(args, 0), serviceArg(args, 1), serviceArg(args, 2));
        break;
    default: // VAL prints nothing
        break;
    }
    // Upper-casing is done once at the end, so it covers every known function, settings and unit
    // names included.
    return IsUpperCase() ? text.toUpper() : text;
}

// The identifier is a member because the four reports share this class; each one answers only to
// the identifier given to its constructor.
HRESULT TDOCReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, m_type, AsDocument(), object))
        return S_OK;
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

// The template is fetched during construction, so the template module must exist by then;
// otherwise the report is built with a null template.
TBFSReport::TBFSReport()
    : TDOCReport(QStringLiteral("Счет за услуги"), QStringLiteral("СЧЕТ_ЗА_УСЛУГИ"),
                 QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxBFS")), IID_TBFSReport)
{}

TFactureReport::TFactureReport()
    : TDOCReport(QStringLiteral("Счет-фактура"), QStringLiteral("INVOICE"), QStringLiteral("FileName1"),
                 ReportTemplate(QStringLiteral("frxFactureEx")), IID_TFactureReport)
{}

TActReport::TActReport()
    : TDOCReport(QStringLiteral("Акт выполненных работ"), QStringLiteral("АКТ_ВЫП_РАБОТ"),
                 QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxAct")), IID_TActReport)
{}

TPKOReport::TPKOReport()
    : TDOCReport(QStringLiteral("Приходный ордер"), QStringLiteral("СЧЕТ_П.К.О"), QStringLiteral("FileName1"),
                 ReportTemplate(QStringLiteral("frxPKO")), IID_TPKOReport)
{}
