// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/vehiclereports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/pickers/countries.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/reports/accompanyreports.h"

#include "printing/reports/reportsdata.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>

namespace {

// Separates the lines of one text value; GET_SPEC uses it to put two figures in a single report
// cell.
const QString s_vehicleCrLf = QStringLiteral("\r\n");

// A script may pass fewer arguments than the function reads; a missing one comes back as empty
// text instead of an out-of-range access.
QString vehicleArg(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// The classifier's NAME for the code (CODE); empty when not found.
QString vehicleName(const char *table, const QString &code)
{
    // A blank field on the card needs no trip to the server, so the lookup is skipped for it.
    if (code.isEmpty())
        return QString();
    QVariant value;
    // The code is bound as a value, while the table name comes from the callers as a literal. A
    // code without a match leaves value invalid, which toString() turns into empty text.
    ServerLookup(QLatin1String(table), QStringLiteral("NAME"), QStringLiteral("CODE"), value, QString(),
                 {TVarRec(code)});
    return value.toString();
}

QString vehicleText(TDataSet *cards, const char *field)
{
    return ReportRowText(cards, field);
}

// A Delphi date pattern ("dd.mm.yyyy", "d mmmm yyyy г.", "hh:nn") as Qt spells it.
QString vehicleQtDatePattern(const QString &pattern)
{
    // The letters are mapped one at a time, with no look at their neighbours: "dd.mm.yyyy hh:nn"
    // becomes "dd.MM.yyyy hh:mm". An m is therefore a month even after hh, and minutes must be
    // written as n. Both alphabets use m, so n has to be translated in the same pass; two
    // replacements in a row could turn minutes into months.
    QString out;
    out.reserve(pattern.size());
    for (const QChar c : pattern) {
        if (c == u'm' || c == u'M')
            out += u'M';
        else if (c == u'n' || c == u'N')
            out += u'm';
        else if (c == u'D')
            out += u'd';
        else if (c == u'Y')
            out += u'y';
        else
            out += c;
    }
    return out;
}

// The date of a script argument: a date, a date and time or a day number; invalid for null.
QDateTime vehicleArgDate(const QVariant &value)
{
    // Null is sorted out before the type switch, because a null value can still carry a date or
    // number type and would reach one of the branches below.
    if (!value.isValid() || value.isNull())
        return QDateTime();
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // A number counts as a day number whose fraction is the time of day, so 1.5 means noon of
        // day 1.
        return DateTimeToQDateTime(value.toDouble());
    default: {
        // Anything else is read as text. Text that does not parse gives an invalid date, which
        // FORMAT_DATE prints as nothing.
        TDateTime parsed = 0;
        return TryStrToDateTime(value.toString(), &parsed) ? DateTimeToQDateTime(parsed) : QDateTime();
    }
    }
}

// A date field's day, also where a query hands the column over as its text; invalid for null.
QDate vehicleFieldDate(const TField *field)
{
    // A missing field is treated like a null one, so callers can pass the result of FindField
    // unchecked.
    if (!field || field->IsNull())
        return QDate();
    const QVariant value = field->AsVariant();
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return value.toDate();
    const QString text = value.toString().trimmed();
    // The ISO form is tried first because it does not depend on the user's date settings. Ten
    // characters cover the day alone: "2024-03-05 00:00:00" is cut to "2024-03-05", and the time
    // is dropped.
    const QDate iso = QDate::fromString(text.left(10), Qt::ISODate);
    if (iso.isValid())
        return iso;
    TDateTime parsed = 0;
    return TryStrToDateTime(text, &parsed) ? DateTimeToQDateTime(parsed).date() : QDate();
}

// Case labels for TCTSReport::CallFunction. A new script function needs an entry here, in the hash
// below, in the Functions list of the constructor and in the switch.
enum TCardFunction {
    cfTblPrint,
    cfJoin,
    cfDims,
    cfOwner,
    cfVidDvig,
    cfTipDvig,
    cfManufacturer,
    cfColor,
    cfCountry,
};

// The keys must stay in upper case, because the caller upper-cases the name before the lookup. The
// table is built once, at the first call.
const QHash<QString, int> &vehicleCardFunctionIds()
{
    static const QHash<QString, int> ids{
        {QStringLiteral("TBL_PRINT"), cfTblPrint},
        {QStringLiteral("JOIN"), cfJoin},
        {QStringLiteral("DIMS"), cfDims},
        {QStringLiteral("OWNER"), cfOwner},
        {QStringLiteral("VIDDVIG"), cfVidDvig},
        {QStringLiteral("TIPDVIG"), cfTipDvig},
        {QStringLiteral("MANUFACTURER"), cfManufacturer},
        {QStringLiteral("COLOR"), cfColor},
        {QStringLiteral("COUNTRY"), cfCountry},
    };
    return ids;
}

// The same arrangement for TRDCustomReport::CallFunction. JOIN and TIPDVIG exist in both sets but
// have separate ids, so the two enums must not be mixed.
enum TFeeFunction {
    ffTipDvig,
    ffFormatDate,
    ffCustomName,
    ffGetG071,
    ffFeesSum,
    ffRelease,
    ffJoin,
    ffSpec,
};

const QHash<QString, int> &vehicleFeeFunctionIds()
{
    static const QHash<QString, int> ids{
        {QStringLiteral("TIPDVIG"), ffTipDvig},
        {QStringLiteral("FORMAT_DATE"), ffFormatDate},
        {QStringLiteral("CUSTOM_NAME"), ffCustomName},
        {QStringLiteral("GETG071"), ffGetG071},
        {QStringLiteral("FEES_SUM"), ffFeesSum},
        {QStringLiteral("CARDTS_RELEASE"), ffRelease},
        {QStringLiteral("JOIN"), ffJoin},
        {QStringLiteral("GET_SPEC"), ffSpec},
    };
    return ids;
}

// The vehicle cards of the declaration that pass the condition (names quoted,
// values bound), ordered as the forms list them; opened.
std::unique_ptr<TcdsQuery> vehicleCardsQuery(const QString &nd, const QString &condition,
                                             const QVariantList &kinds, bool ordered = true)
{
    // The table serves only as the source of the schema names and of the query's settings; the
    // rows come from the new query, so the cursor of the card table is not moved.
    TcdsTable *cards = AccompanyTable(ReportsDd().CardTs, "CardTs");
    const TSchemaSqlNames names(cards);
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(cards);
    query->ConvertQuotes = false;
    // The condition sees its own numbering: %1 is P_TS and %2 is FEESSUM, whichever of them it
    // uses. It has to begin with AND, since it continues the WHERE of the first line.
    QStringList lines{names.Text(QStringLiteral("SELECT * FROM %0 WHERE (%1 = :ND)"), {QStringLiteral("ND")}),
                      names.Text(condition, {QStringLiteral("P_TS"), QStringLiteral("FEESSUM")})};
    if (ordered)
        lines << names.Text(QStringLiteral("ORDER BY %1, %2, %3"),
                            {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPP")});
    query->SetSQL(lines);
    query->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    // The list is counted from 0 and the parameters from 1: kinds.at(0) goes to :K1, kinds.at(2)
    // to :K3. The condition must name exactly as many K parameters as there are kinds.
    for (int i = 0; i < kinds.size(); ++i)
        query->ParamByName(QStringLiteral("K%1").arg(i + 1))->SetValue(kinds.at(i));
    query->Open();
    return query;
}

} // namespace

// The match is exact, so an empty or unknown kind falls through to 2020 along with the ordinary
// cards.
int VehicleCardSettingsType(const QString &kind)
{
    if (kind == u"С")
        return 2022;
    if (kind == u"Ш")
        return 2021;
    return 2020;
}

// ---- the vehicle card and passport ----

TTSReport::TTSReport(const QString &name, const QString &blankType, const QString &blankField,
                     TfrxReport *templateReport)
    : TZRNCustomReport(name, blankType, blankField, templateReport)
{}

TTSReport::~TTSReport() = default;

// Only the key is stored here. It must be set before the caption is asked for or the sheet is
// prepared, as both read it; the row itself is looked up in BeforePrepare.
void TTSReport::SetVehicle(const QString &nd, int g32, int npp)
{
    ND = nd;
    G32 = g32;
    NPP = npp;
}

HRESULT TTSReport::BeforePrepare()
{
    // The sheet gets a subset of its own, so several sheets of one package can each stand on a
    // different card. Three values are passed for four key fields: UNIQ is named without a value.
    // Assigning the new subset frees the one left closed by an earlier preparation.
    CardSet = AccompanyTable(ReportsDd().CardTs, "CardTs")
                  ->CreateSubset(QStringLiteral("ND;G32;NPP;UNIQ"), {TVarRec(ND), TVarRec(G32), TVarRec(NPP)},
                                 true, false, -1, false, true);
    if (!CardSet)
        throw EZRNError(
            QStringLiteral("Карточка транспортного средства %1\\%2 не открыта.").arg(G32).arg(NPP));
    // Registering under the same name at each preparation points CARDTS at the new subset. It
    // comes before the inherited step so that the set is already in place when that runs.
    AddDataSet(CardSet.get(), QStringLiteral("CARDTS"));
    return TZRNCustomReport::BeforePrepare();
}

HRESULT TTSReport::AfterPrepare()
{
    // closed, not freed: the data set list still names it until the next preparation
    const HRESULT result = TZRNCustomReport::AfterPrepare();
    if (CardSet)
        CardSet->Close();
    return result;
}

TCTSReport::TCTSReport()
    : TTSReport(QStringLiteral("Карточка ТС"), QStringLiteral("КАРТОЧКА_ТС"), QStringLiteral("FileName1"),
                ReportTemplate(QStringLiteral("frxCardTS")))
{
    // The names declared here are the ones vehicleCardFunctionIds() knows. A name declared without
    // an entry there would be accepted by the script but answer empty text.
    Functions
        << QStringLiteral(
               "function TBL_PRINT(const DataSetName, FieldName: String; const Control: String = '): String;")
        << QStringLiteral("function JOIN(const Sep, Left, Right: String): String")
        << QStringLiteral("function DIMS: String") << QStringLiteral("function OWNER: String")
        << QStringLiteral("function VIDDVIG: String") << QStringLiteral("function TIPDVIG: String")
        << QStringLiteral("function MANUFACTURER: String") << QStringLiteral("function COLOR: String")
        << QStringLiteral("function COUNTRY(CODE: String): String");
}

HRESULT TCTSReport::BeforePrepare()
{
    // The inherited step comes first because it creates CardSet, from which P_TS is read. Kind
    // therefore follows the card of this sheet and is worked out anew at each preparation.
    const HRESULT result = TTSReport::BeforePrepare();
    Kind = VehicleCardSettingsType(vehicleText(CardSet.get(), "P_TS"));
    return result;
}

QString TCTSReport::GetCaption()
{
    return QStringLiteral("Карточка: %1\\%2").arg(G32).arg(NPP);
}

QVariant TCTSReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    // The script's spelling of the name does not matter, as it is upper-cased first. The default
    // of -1 marks an unknown name, because 0 is a valid id (cfTblPrint).
    const int id = vehicleCardFunctionIds().value(name.toUpper(), -1);
    if (id < 0)
        return QString();
    TDataSet *cards = FindDataSet(QStringLiteral("CARDTS"));
    const auto field = [cards](const char *f) { return vehicleText(cards, f); };
    QString text;
    switch (id) {
    case cfTblPrint:
        text = GetFieldTextIfPrinted(vehicleArg(args, 0), vehicleArg(args, 1), vehicleArg(args, 2));
        break;
    case cfJoin:
        text = JoinNonEmptyArray(vehicleArg(args, 0), {vehicleArg(args, 1), vehicleArg(args, 2)});
        break;
    case cfDims:
        // Length, width and height in this order, for example 4500/1800/1500.
        text = JoinNonEmptyArray(QStringLiteral("/"), {field("LENGTH"), field("WIDTH"), field("HEIGHT")});
        break;
    case cfOwner: {
        QStringList parts;
        // The owner's fields go through GetFieldTextIfPrinted, not through the plain field reader
        // used by the other cases, and are joined with blanks in the order listed.
        for (const char *f : {"OKPO", "NAMESOB", "FAM", "IMA", "OTC"})
            parts << GetFieldTextIfPrinted(QStringLiteral("CARDTS"), QLatin1String(f), QString());
        text = JoinNonEmptyArray(QStringLiteral(" "), parts);
        break;
    }
    case cfVidDvig:
        text = vehicleName("VIDDVIG", field("VIDDVIG"));
        break;
    case cfTipDvig: {
        const QString engine = vehicleName("TIPDV", field("TIPDV"));
        const QString eco = field("EKOCLASS");
        // The class is attached without a blank: a class of 5 gives the engine name followed by
        // "(ЕВРО 5)". Passing both texts to one arg() call keeps a percent sign in the first from
        // being taken for a placeholder.
        text = eco.isEmpty() ? engine : QStringLiteral("%1(ЕВРО %2)").arg(engine, eco);
        break;
    }
    case cfManufacturer: {
        const QString country = GetCountryField(field("STRIZG"), QStringLiteral("KRNAIM"), QString());
        const QString maker = field("IZGOTOV");
        // The brackets appear only when the country was found; otherwise the maker's name stands
        // alone.
        text = country.isEmpty() ? maker : QStringLiteral("%1 (%2)").arg(maker, country);
        break;
    }
    case cfColor: {
        const QString code = field("ZVET").trimmed();
        const QString colour = vehicleName("ZVET", code);
        QStringList listed;
        // Only code 905 reads LISTCOL, a comma-separated list of further colour codes. With "101,
        // 202" each part is trimmed and looked up, and the result is the name of 905 followed by
        // the two names in brackets. For other codes, or when no listed code has a name, the
        // colour name is printed alone.
        if (code == u"905")
            for (const QString &part : field("LISTCOL").split(u','))
                listed << vehicleName("ZVET", part.trimmed());
        const QString names = JoinNonEmptyArray(QStringLiteral(", "), listed);
        text = names.isEmpty() ? colour : QStringLiteral("%1 (%2)").arg(colour, names);
        break;
    }
    case cfCountry:
        text = GetCountryField(vehicleArg(args, 0), QStringLiteral("KRNAIM"), QString());
        break;
    default:
        break;
    }
    // The upper-casing is applied once, to the finished text, so it also covers fixed parts and
    // looked-up names.
    return IsUpperCase() ? text.toUpper() : text;
}

TPTSReport::TPTSReport()
    : TTSReport(QStringLiteral("ПТС"), QStringLiteral("ПТС"), QStringLiteral("FileName1"),
                ReportTemplate(QStringLiteral("frxPTS")))
{
    // The declaration's table can be registered once in the constructor, whereas CARDTS has to
    // wait for BeforePrepare, when the vehicle is known.
    AddDataSet(AccompanyTable(ReportsDm().Decl, "Decl"), QStringLiteral("DECL"));
}

QString TPTSReport::GetCaption()
{
    return QStringLiteral("ПТС: %1\\%2").arg(G32).arg(NPP);
}

void TTSPackage::Build()
{
    TcdsTable *table = AccompanyTable(ReportsDd().CardTs, "CardTs");
    const TSchemaSqlNames names(table);
    const std::unique_ptr<TcdsQuery> cards = TcdsQuery::CreateFromTable(table);
    cards->ConvertQuotes = false;
    // Only the numbers that identify a card are fetched; each sheet opens its full row itself when
    // it is prepared. The sort order sets the order of the sheets in the package.
    cards->SetSQL({names.Text(QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND"),
                              {QStringLiteral("G32"), QStringLiteral("NPP"), QStringLiteral("ND")}),
                   names.Text(QStringLiteral("ORDER BY %1, %2, %3, %4"),
                              {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPP"),
                               QStringLiteral("UNIQ")})});
    cards->ParamByName(QStringLiteral("ND"))->SetValue(ND);
    cards->Open();
    // CreateVehicleReport is the one step that differs between the packages: it returns a card or
    // a passport sheet with its vehicle already set. A declaration without cards adds no sheet.
    for (cards->First(); !cards->Eof(); cards->Next())
        CreateVehicleReport(ND, cards->FieldByName(QStringLiteral("G32"))->AsInteger(),
                            cards->FieldByName(QStringLiteral("NPP"))->AsInteger())
            ->AddToPackage(this);
    cards->Close();
    // The inherited step runs last, once the sheets have been added.
    TZRNCustomPackage::Build();
}

TCTSPackage::TCTSPackage() : TTSPackage(QStringLiteral("Карточка транспортного средства")) {}

ComPtr<TTSReport> TCTSPackage::CreateVehicleReport(const QString &nd, int g32, int npp)
{
    auto report = MakeCom<TCTSReport>();
    report->SetVehicle(nd, g32, npp);
    return report;
}

HRESULT TCTSPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    // The package's own identifier is tried first; whatever it does not match is left to the base
    // class.
    if (AnswerReportType(iid, IID_TCTSPackage, AsDocument(), object))
        return S_OK;
    return TTSPackage::QueryInterfaceMore(iid, object);
}

TPTSPackage::TPTSPackage() : TTSPackage(QStringLiteral("Паспорт транспортного средства (ПТС)")) {}

ComPtr<TTSReport> TPTSPackage::CreateVehicleReport(const QString &nd, int g32, int npp)
{
    auto report = MakeCom<TPTSReport>();
    report->SetVehicle(nd, g32, npp);
    return report;
}

HRESULT TPTSPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TPTSPackage, AsDocument(), object))
        return S_OK;
    return TTSPackage::QueryInterfaceMore(iid, object);
}

// ---- the recycling fee ----

TRDCustomReport::TRDCustomReport(const QString &name, const QString &blankType)
    : TZRNCustomReport(name, blankType, QStringLiteral("FileName1"))
{
    // These two sets are the same for each fee sheet. CARDTS is not, and is supplied through
    // SetCardSet.
    AddDataSet(AccompanyTable(ReportsDm().Decl, "Decl"), QStringLiteral("DECL"));
    AddDataSet(AccompanyTable(ReportsDd().utilhead, "utilhead"), QStringLiteral("UTILHEAD"));
    Functions << QStringLiteral("function TIPDVIG(): String")
              << QStringLiteral("function FORMAT_DATE(Format: String, Date: TDateTime): String")
              << QStringLiteral("function CUSTOM_NAME(const G071: String): String")
              << QStringLiteral("function GETG071(const G07: String): String;")
              << QStringLiteral("function FEES_SUM: String")
              << QStringLiteral("function CARDTS_RELEASE: String")
              << QStringLiteral("function JOIN(const Sep, Left, Right: String): String")
              << QStringLiteral("function GET_SPEC: String;");
}

TRDCustomReport::~TRDCustomReport() = default;

// Takes over an already opened query, which the sheet keeps until it is destroyed or given
// another. Nothing in this class opens it again after AfterPrepare has closed it, so it must be
// handed over open and before preparation.
void TRDCustomReport::SetCardSet(std::unique_ptr<TcdsQuery> cards)
{
    CardSet = std::move(cards);
    AddDataSet(CardSet.get(), QStringLiteral("CARDTS"));
}

HRESULT TRDCustomReport::AfterPrepare()
{
    // closed, not freed: the data set list still names it while the report lives
    const HRESULT result = TZRNCustomReport::AfterPrepare();
    if (CardSet)
        CardSet->Close();
    return result;
}

QVariant TRDCustomReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    const int id = vehicleFeeFunctionIds().value(name.toUpper(), -1);
    if (id < 0)
        return QString();
    TDataSet *cards = FindDataSet(QStringLiteral("CARDTS"));
    QString text;
    switch (id) {
    case ffTipDvig:
        text = vehicleName("TIPDV", vehicleText(cards, "TIPDV"));
        break;
    case ffFormatDate: {
        // The format is argument 0 and the date argument 1. args.value(1) yields an invalid value
        // when the date is missing, so the text stays empty.
        const QDateTime date = vehicleArgDate(args.value(1));
        if (date.isValid())
            text = date.toString(vehicleQtDatePattern(vehicleArg(args, 0)));
        break;
    }
    case ffCustomName: {
        const QString code = vehicleArg(args, 0);
        if (!code.isEmpty()) {
            QVariant value;
            ServerLookup(QStringLiteral("KTAM"), QStringLiteral("NAMT"), QStringLiteral("CODE"), value,
                         QString(), {TVarRec(code)});
            text = value.toString();
        }
        break;
    }
    case ffGetG071:
        text = DocNumberCustomsCode(vehicleArg(args, 0));
        break;
    case ffFeesSum:
        // The sum runs over the whole set of the sheet's cards. The position has to be kept
        // because the report may be in the middle of the same CARDTS rows when the script asks for
        // the total.
        text = FormatFloat(QStringLiteral("0.00"), FieldSumKeepPosition(cards, QStringLiteral("FEESSUM")));
        break;
    case ffRelease: {
        // the release date as the user reads it, else 1 July of the year of make
        const QDate release = vehicleFieldDate(cards->FindField(QStringLiteral("RELEASEDATE")));
        if (release.isValid())
            return release.toString(FormatSettings().shortDateFormat);
        const TField *year = cards->FindField(QStringLiteral("GOD"));
        // With no usable RELEASEDATE, a GOD of 2015 gives 1 July 2015. With neither field the
        // answer is no value at all, not empty text.
        if (year && !year->IsNull())
            return QDate(year->AsInteger(), 7, 1);
        return QVariant();
    }
    case ffJoin:
        text = JoinNonEmptyArray(vehicleArg(args, 0), {vehicleArg(args, 1), vehicleArg(args, 2)});
        break;
    case ffSpec:
        // The unit is added only to a figure that is present: 1998 and 110 give "1998 см3" and
        // "110 кВт" on two lines, and a single figure gives one line without a break.
        text = JoinNonEmptyArray(s_vehicleCrLf,
                                 {SuffixIfNotEmpty(vehicleText(cards, "OBDVIG"), QStringLiteral(" см3")),
                                  SuffixIfNotEmpty(vehicleText(cards, "POWERKW"), QStringLiteral(" кВт"))});
        break;
    default:
        break;
    }
    return IsUpperCase() ? text.toUpper() : text;
}

HRESULT TRDCustomReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNPagedDocument) {
        *object = static_cast<IZRNPagedDocument *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomReport::QueryInterfaceMore(iid, object);
}

TRDReportA::TRDReportA()
    : TRDCustomReport(QStringLiteral("На автомобили/шасси"), QStringLiteral("УТИЛИЗАЦ__СБОР"))
{}

TRDReportC::TRDReportC()
    : TRDCustomReport(QStringLiteral("На самоходные ТС"), QStringLiteral("УТИЛИЗАЦ_ПП81"))
{}

TRDPackage::TRDPackage() : TZRNCustomPackage(QStringLiteral("Утилизационный сбор")) {}

HRESULT TRDPackage::BeforePrepare()
{
    // Build selects the cards by SQL, which does not see a row still being edited, so pending
    // changes are posted first.
    PostIfEditing(AccompanyTable(ReportsDd().CardTs, "CardTs"));
    PostIfEditing(AccompanyTable(ReportsDd().utilhead, "utilhead"));
    return TZRNCustomPackage::BeforePrepare();
}

void TRDPackage::Build()
{
    // the kinds are bound, never written into the text
    const QString a = QStringLiteral("А"), sh = QStringLiteral("Ш"), c = QStringLiteral("С");
    // This first query only asks whether the declaration has a card of a known kind, whatever its
    // fee, so no sorting is needed. It lets the user be told that the kind is missing instead of
    // the fee.
    if (vehicleCardsQuery(ND, QStringLiteral("AND (%1 IN (:K1, :K2, :K3))"), {a, sh, c}, false)->IsEmpty())
        throw EEmptyDocument(QStringLiteral(
            "Не заполнен тип карточки транспортного средства. Отсутствуют данные для печати."));
    // Everything except kind С goes on this sheet, provided a fee is present. A card with a null
    // kind drops out as well, since a comparison with null is not true in SQL.
    std::unique_ptr<TcdsQuery> cars =
        vehicleCardsQuery(ND, QStringLiteral("AND (%1 <> :K1) AND (NOT %2 IS NULL)"), {c}, true);
    if (!cars->IsEmpty()) {
        auto report = MakeCom<TRDReportA>();
        // The open query moves to the sheet, which must own it because it outlives this method. A
        // query without rows stays here and is freed on return, and its sheet is not created.
        report->SetCardSet(std::move(cars));
        report->AddToPackage(this);
    }
    std::unique_ptr<TcdsQuery> machines =
        vehicleCardsQuery(ND, QStringLiteral("AND (%1 = :K1) AND (NOT %2 IS NULL)"), {c}, true);
    if (!machines->IsEmpty()) {
        auto report = MakeCom<TRDReportC>();
        report->SetCardSet(std::move(machines));
        report->AddToPackage(this);
    }
    // Reached without a sheet when cards of a known kind exist but none has a FEESSUM. For
    // example, one card А with a fee and one С without give a single sheet, TRDReportA, and no
    // error.
    if (!HasData())
        throw EEmptyDocument(
            QStringLiteral("Утилизационный сбор не расчитан. Отсутствуют данные для печати."));
    TZRNCustomPackage::Build();
}

HRESULT TRDPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    if (AnswerReportType(iid, IID_TRDPackage, AsDocument(), object))
        return S_OK;
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}
