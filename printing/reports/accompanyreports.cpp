// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/reports/accompanyreports.h"

#include "data/services/zrn_dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/pickers/countries.h"
#include "framework/util/numwords.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/reports/reportsdata.h"

#include <QtCore/QHash>

#include <cmath>

namespace {

// The functions of the base, in the order they are declared.
enum TAccompanyFunction {
    // The numbering starts at 0, which leaves -1 free to mean an unknown name in CallFunction.
    afTblField,
    afXCheck,
    afXNCheck,
    afFieldSum,
    afValName,
    afEdizmName,
    afOksmtName,
    afMoneyStr,
};

// The keys are in upper case because CallFunction raises the name before it looks here. A new
// function needs an entry here, an enumerator, a line in ExtFunctions and a case in CallFunction.
const QHash<QString, int> &accompanyFunctionIds()
{
    // Built once, on the first call; the returned reference stays good for later calls.
    static const QHash<QString, int> ids{
        {QStringLiteral("TBL_FIELD"), afTblField},  {QStringLiteral("XCHECK"), afXCheck},
        {QStringLiteral("XNCHECK"), afXNCheck},     {QStringLiteral("FIELD_SUM"), afFieldSum},
        {QStringLiteral("VALNAME"), afValName},     {QStringLiteral("EDIZMNAME"), afEdizmName},
        {QStringLiteral("OKSMTNAME"), afOksmtName}, {QStringLiteral("MONEYSTR"), afMoneyStr},
    };
    return ids;
}

// An argument the template left out reads as empty text, so a short call never indexes past the
// list.
QString accompanyArg(const QVariantList &args, int index)
{
    return index < args.size() ? args.at(index).toString() : QString();
}

// The text of a classifier's field for the code; empty when nothing is found.
QString accompanyLookup(const char *table, const char *field, const QString &code)
{
    // An empty code is answered without a query.
    if (code.isEmpty())
        return QString();
    // If the lookup writes nothing, the variant stays invalid and its text is empty.
    QVariant value;
    ServerLookup(QLatin1String(table), QLatin1String(field), QStringLiteral("KOD"), value, QString(),
                 {TVarRec(code)});
    return value.toString();
}

// The sum formatted with the picture; a picture-less sum in the general format.
QString accompanyFormatSum(const QString &picture, double sum)
{
    return picture.isEmpty() ? FloatToStr(sum) : FormatFloat(picture, sum);
}

// The tables of the data modules, as the sets name them.
TcdsTable *accompanyDecl()
{
    // The reports are given the function, not the table, so the data module is asked at the time
    // of the call. A missing module or table raises EZRNError instead of giving null.
    return AccompanyTable(ReportsDm().Decl, "Decl");
}
TcdsTable *accompanyDeclReg()
{
    return AccompanyTable(ReportsDm().decl_reg, "decl_reg");
}
TcdsTable *accompanyODoc()
{
    return AccompanyTable(ReportsDm().ODoc, "ODoc");
}
TcdsTable *accompanyODocD()
{
    return AccompanyTable(ReportsDm().ODoc_d, "ODoc_d");
}
TcdsTable *accompanyDoblist()
{
    return AccompanyTable(ReportsDm().Doblist, "Doblist");
}
// Makes one getter per table of Tdd. For TTN it defines accompanyDd_TTN(), which returns
// ReportsDd().TTN and puts "TTN" into the error text, so the argument must be spelt exactly as the
// member.
#define ACCOMPANY_DD_TABLE(member)                                                                           \
    TcdsTable *accompanyDd_##member()                                                                        \
    {                                                                                                        \
        return AccompanyTable(ReportsDd().member, #member);                                                  \
    }
ACCOMPANY_DD_TABLE(TTN)
ACCOMPANY_DD_TABLE(TTN_272)
ACCOMPANY_DD_TABLE(autodecl)
ACCOMPANY_DD_TABLE(UpMain)
ACCOMPANY_DD_TABLE(UpDobl)
ACCOMPANY_DD_TABLE(TOVSOPR)
ACCOMPANY_DD_TABLE(Raznar)
ACCOMPANY_DD_TABLE(Zayv)
ACCOMPANY_DD_TABLE(Zayv_D)
ACCOMPANY_DD_TABLE(KMP)
ACCOMPANY_DD_TABLE(Pasport)
#undef ACCOMPANY_DD_TABLE

} // namespace

// ---- the shared routines ----

namespace {

// Spaces around the text and the case of its letters do not matter: " true " counts as true, while
// "0", "2" and an empty text do not.
bool accompanyIsTrueText(const QString &text)
{
    const QString upper = text.trimmed().toUpper();
    return upper == u"-1" || upper == u"1" || upper == u"TRUE";
}

// Leaves the data set at its end, so a caller that needs its row must save and restore it. The one
// field pointer serves the whole walk, as it reads whatever row is current.
double accompanyWalkSum(TDataSet *dataSet, TField *field)
{
    double sum = 0;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
        sum += ReportFieldNumber(field);
    return sum;
}

} // namespace

// Gives a number for whatever the field holds: a missing field, a null value and a text that is no
// number all count as 0, so one such row does not stop a sum.
double ReportFieldNumber(const TField *field)
{
    if (!field || field->IsNull())
        return 0;
    if (field->IsNumeric())
        return field->AsFloat();
    double value = 0;
    // A text that parses to infinity or NaN would spoil the whole total it is added to, so it
    // counts as 0 as well.
    return TryStrToFloat(field->AsString(), &value) && std::isfinite(value) ? value : 0.0;
}

// Exact opposite of XNCheckText: for any text one of the two prints the cross and the other
// nothing. An empty text is not true, so it gives nothing here and "X" there.
QString XCheckText(const QString &text)
{
    return accompanyIsTrueText(text) ? QStringLiteral("X") : QString();
}

QString XNCheckText(const QString &text)
{
    return accompanyIsTrueText(text) ? QString() : QStringLiteral("X");
}

// Moves the cursor to the end of the data set. A null or closed data set and an unknown field give
// 0 before the cursor moves. Where the current row matters, use FieldSumKeepPosition.
double FieldSum(TDataSet *dataSet, const QString &fieldName)
{
    if (!dataSet || !dataSet->Active())
        return 0;
    TField *field = dataSet->FindField(fieldName);
    return field ? accompanyWalkSum(dataSet, field) : 0.0;
}

// The same total as FieldSum, but the data set returns to its row afterwards, and attached
// controls are kept from following the walk.
double FieldSumKeepPosition(TDataSet *dataSet, const QString &fieldName)
{
    if (!dataSet || !dataSet->Active())
        return 0;
    TField *field = dataSet->FindField(fieldName);
    if (!field)
        return 0;
    // Comes after the early returns, since from here on each way out must go through restore to
    // pair this call with EnableControls.
    dataSet->DisableControls();
    // An empty data set has no row to mark; the null bookmark tells restore to skip the jump.
    const TBookmark mark = dataSet->IsEmpty() ? NullBookmark : dataSet->GetBookmark();
    const auto restore = [&] {
        // Jumps only while the marked row can still be found; the controls are enabled again
        // either way.
        if (mark != NullBookmark && dataSet->BookmarkValid(mark))
            dataSet->GotoBookmark(mark);
        dataSet->EnableControls();
    };
    double sum = 0;
    // An error while reading a row must not leave the controls disabled or the cursor in mid-walk,
    // so the state is put back before the exception goes on to the caller.
    try {
        sum = accompanyWalkSum(dataSet, field);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return sum;
}

// Spells the whole part only: "1234,56" is spelt as 1234. A text that is no number, or a value
// below 1 or from 1e15 up, gives an empty text. The mode goes to NumberToWords64 as it is.
QString MoneyWordsText(const QString &number, int mode)
{
    bool ok = false;
    const double value = number.trimmed().replace(u',', u'.').toDouble(&ok);
    // the printed amounts are spelt from one up to fifteen digits, nothing else
    if (!ok || !std::isfinite(value) || value < 1 || value >= 1e15)
        return QString();
    // The limit checked above keeps the cast in range: 1e15 is far below the largest qint64, about
    // 9.2e18.
    return NumberToWords64(qint64(std::trunc(value)), mode);
}

// Raises an error when the module does not exist, so the table getters can use the reference
// without a check of their own.
Tdm &ReportsDm()
{
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан."));
    return *dm;
}

// The counterpart of ReportsDm for the module that holds the tables of the accompanyDd_ getters.
Tdd &ReportsDd()
{
    if (!dd)
        throw EZRNError(QStringLiteral("Модуль данных прочих документов не создан."));
    return *dd;
}

// An absent field gives 0, but row itself is used unchecked and must not be null.
double ReportRowNumber(TDataSet *row, const char *name)
{
    const TField *field = row->FindField(QLatin1String(name));
    return field ? ReportFieldNumber(field) : 0.0;
}

// An absent field gives an empty text; as in ReportRowNumber, row must not be null.
QString ReportRowText(TDataSet *row, const char *name)
{
    const TField *field = row->FindField(QLatin1String(name));
    return field ? field->Text() : QString();
}

// Takes BUK from the row of VALNAME with this KOD; an empty or unknown code gives an empty text.
QString CurrencyLetters(const QString &code)
{
    return accompanyLookup("VALNAME", "BUK", code);
}

// Works as CurrencyLetters does, with the KRNAIM field of EDIZM.
QString UnitShortName(const QString &code)
{
    return accompanyLookup("EDIZM", "KRNAIM", code);
}

// On a match the caller receives a counted reference and has to release it. On a mismatch neither
// object nor the count is touched, so the caller can go on to try another type.
bool AnswerReportType(REFIID iid, const GUID &type, IZRNDocument *document, void **object)
{
    if (iid != type)
        return false;
    *object = document;
    document->AddRef();
    return true;
}

// Hands the table straight back so that a getter can check and return it in one expression. The
// name serves only the error text.
TcdsTable *AccompanyTable(TcdsTable *table, const char *name)
{
    if (!table)
        throw EZRNError(QStringLiteral("Таблица %1 не создана.").arg(QLatin1String(name)));
    return table;
}

// ---- TZRNExtCustomReport ----

TZRNExtCustomReport::TZRNExtCustomReport(const QString &name, const QString &blankType,
                                         const QString &blankField, TfrxReport *templateReport)
    : TZRNCustomReport(name, blankType, blankField, templateReport)
{
    // Appended to the list, so what the base class has already put into Functions stays.
    Functions << ExtFunctions();
}

TZRNExtCustomReport::~TZRNExtCustomReport() = default;

// The declarations offered to the templates. Each name must also be a key of accompanyFunctionIds,
// or a call to it would end in the default branch of CallFunction and print nothing.
const QStringList &TZRNExtCustomReport::ExtFunctions()
{
    static const QStringList lines{
        QStringLiteral("function TBL_FIELD(const DataSetName, FieldName: String): String;"),
        QStringLiteral("function XCHECK(P1: String): String"),
        QStringLiteral("function XNCHECK(P1: String): String"),
        QStringLiteral("function FIELD_SUM(DataSet, FieldName, Format: String): String"),
        QStringLiteral("function VALNAME(Code: String): String"),
        QStringLiteral("function EDIZMNAME(P1 : String): String"),
        QStringLiteral("function OKSMTNAME(Code: String): String"),
        QStringLiteral("function MONEYSTR(S1: String; S2: Integer = 2): String"),
    };
    return lines;
}

// Turns the name into its number, works out the text in the matching case, and applies the
// upper-case setting once at the end, so a new case only has to set text.
QVariant TZRNExtCustomReport::CallFunction(const QString &name, const QVariant &params)
{
    // Parameters that are not a list give an empty list here, and then every argument reads as
    // empty text.
    const QVariantList args = params.toList();
    QString text;
    switch (accompanyFunctionIds().value(name.toUpper(), -1)) {
    case afTblField:
        text = GetFieldText(accompanyArg(args, 0), accompanyArg(args, 1), QString());
        break;
    case afXCheck:
        text = XCheckText(accompanyArg(args, 0));
        break;
    case afXNCheck:
        text = XNCheckText(accompanyArg(args, 0));
        break;
    // The arguments are data set, field and picture. An unknown field is summed as 0 and still
    // formatted, so the template gets a formatted zero and not an empty text.
    case afFieldSum:
        // the band that may be walking the data set stays on its row
        text =
            accompanyFormatSum(accompanyArg(args, 2), FieldSumKeepPosition(FindDataSet(accompanyArg(args, 0)),
                                                                           accompanyArg(args, 1)));
        break;
    case afValName:
        text = CurrencyLetters(accompanyArg(args, 0));
        break;
    case afEdizmName:
        text = UnitShortName(accompanyArg(args, 0));
        break;
    case afOksmtName:
        text = GetCountryField(accompanyArg(args, 0), QStringLiteral("KRNAIM"), QString());
        break;
    case afMoneyStr:
        // The 2 repeats the default of S2 in the MONEYSTR declaration; the two have to change
        // together.
        text = MoneyWordsText(accompanyArg(args, 0), args.size() > 1 ? args.at(1).toInt() : 2);
        break;
    default:
        // An unknown name gives empty text, not an error.
        return QString();
    }
    return IsUpperCase() ? text.toUpper() : text;
}

// ---- the documents ----

TTTNReport::TTTNReport()
    : TExtAccompanyReport({IID_TTTNReport,
                           false,
                           {{"DECL", accompanyDecl, false},
                            {"DECL_REG", accompanyDeclReg, false},
                            {"TTN", accompanyDd_TTN, true}},
                           "TTN"},
                          QStringLiteral("Товарно-транспортная накладная"), QStringLiteral("ПРОЧ_ТТН_НОВАЯ"),
                          QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxTTN")))
{}

// The parameters come in another order than those of the base class: here the template is second
// and the blank type fourth, there the blank type is second and the template last. Mind this when
// adding a report on top of it.
TTTN272CustomReport::TTTN272CustomReport(const QString &name, TfrxReport *templateReport,
                                         const QString &blankField, const QString &blankType,
                                         const GUID &type)
    : TPlainAccompanyReport({type,
                             true,
                             {{"DECL", accompanyDecl, false},
                              {"DECL_REG", accompanyDeclReg, false},
                              {"TTN_272", accompanyDd_TTN_272, true}},
                             "TTN_272"},
                            name, blankType, blankField, templateReport)
{}

// Passes a null template. It differs from TPurchOrderReport only in the blank type and the
// interface identifier; the tables come from the shared constructor.
TTTN272Report::TTTN272Report()
    : TTTN272CustomReport(QStringLiteral("Транспортная накладная"), nullptr, QStringLiteral("FileName1"),
                          QStringLiteral("ПРОЧ_ТТН_272"), IID_TTTN272Report)
{}

// Bears the same title as TTTN272Report, so the two cannot be told apart by name, only by blank
// type or identifier.
TPurchOrderReport::TPurchOrderReport()
    : TTTN272CustomReport(QStringLiteral("Транспортная накладная"), nullptr, QStringLiteral("FileName1"),
                          QStringLiteral("ПРОЧ_ЗАКАЗ_НАРЯД"), IID_TPurchOrderReport)
{}

// Gives no template, so the default of the base constructor applies.
TAutoDeclReport::TAutoDeclReport()
    : TExtAccompanyReport({IID_TAutoDeclReport, true, {{"AUTODECL", accompanyDd_autodecl, true}}, "AUTODECL"},
                          QStringLiteral("Выездная декларация"), QStringLiteral("ДЕКЛАРАЦИЯ_ТС"),
                          QStringLiteral("FileName1"))
{}

// Both tables come from Tdd, and the last string of the description repeats the name of the first
// one.
TPackReport::TPackReport()
    : TPlainAccompanyReport({IID_TPackReport,
                             true,
                             {{"UPMAIN", accompanyDd_UpMain, true}, {"UPDOBL", accompanyDd_UpDobl, true}},
                             "UPMAIN"},
                            QStringLiteral("Заявление на упаковку"), QStringLiteral("ПРОЧ_ЗАЯВ_УПАК"),
                            QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxPack")))
{}

// Uses the same two tables of Tdm as TCReleaseReport, so a change to either table concerns both
// reports.
TSpecReport::TSpecReport()
    : TExtAccompanyReport(
          {IID_TSpecReport, true, {{"ODOC", accompanyODoc, true}, {"ODOC_D", accompanyODocD, true}}, "ODOC"},
          QStringLiteral("Спецификация"), QStringLiteral("СПЕЦИФИКАЦИЯ"), QStringLiteral("FileName1"),
          ReportTemplate(QStringLiteral("frxSpec")))
{}

// The name "DOBLIST" given here is the one CallFunction searches for; renaming it means changing
// both places.
TLoadActReport::TLoadActReport()
    : TPlainAccompanyReport({IID_TLoadActReport,
                             true,
                             {{"ODOC", accompanyODoc, true}, {"DOBLIST", accompanyDoblist, false}},
                             "ODOC"},
                            QStringLiteral("Акт загрузки"), QStringLiteral("АКТ_ЗАГРУЗКИ"),
                            QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxLoadAct")))
{
    // These names must match the ones CallFunction compares with, apart from case.
    Functions << QStringLiteral("function GET_WEIGHT: String;")
              << QStringLiteral("function GET_WEIGHT_UNIT: String;");
}

// Both functions take the same path through the fields, so the printed weight and unit belong
// together. With G315A empty and G315C holding 12, GET_WEIGHT gives the text of G315C and
// GET_WEIGHT_UNIT that of G315CN. If neither is above 0, they give G38 and "КГ".
QVariant TLoadActReport::CallFunction(const QString &name, const QVariant &params)
{
    (void)params;
    const QString upper = name.toUpper();
    const bool weight = upper == u"GET_WEIGHT";
    // Any other name ends here with an empty text and is not handed to the base class.
    if (!weight && upper != u"GET_WEIGHT_UNIT")
        return QString();
    // The row helpers use this pointer unchecked, so the report must have its DOBLIST data set by
    // the time a template calls either function.
    TDataSet *goods = FindDataSet(QStringLiteral("DOBLIST"));
    QString text;
    // The test is on the number, the output on the field's text: a null, zero or unreadable G315A
    // counts as 0 and lets G315C have its turn.
    if (ReportRowNumber(goods, "G315A") > 0)
        text = ReportRowText(goods, weight ? "G315A" : "G315");
    else if (ReportRowNumber(goods, "G315C") > 0)
        text = ReportRowText(goods, weight ? "G315C" : "G315CN");
    else
        text = weight ? ReportRowText(goods, "G38") : QStringLiteral("КГ");
    // The unit follows the upper-case setting as well, as in the shared functions.
    return IsUpperCase() ? text.toUpper() : text;
}

TTSNReport::TTSNReport()
    : TPlainAccompanyReport({IID_TTSNReport, false, {{"TOVSOPR", accompanyDd_TOVSOPR, true}}, "TOVSOPR"},
                            QStringLiteral("Товаросопроводительная накладная"), QStringLiteral("ПРОЧ_ТТН"),
                            QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxTSN")))
{}

// One table and no template argument, so the default of the base constructor applies.
TRaznReport::TRaznReport()
    : TPlainAccompanyReport({IID_TRaznReport, false, {{"RAZNAR", accompanyDd_Raznar, true}}, "RAZNAR"},
                            QStringLiteral("Разнарядка на выдачу грузов"), QStringLiteral("ПРОЧ_РАЗНАРЯДКА"),
                            QStringLiteral("FileName1"))
{}

// ZAYV and ZAYV_D both come from Tdd, so building their data needs that module but not Tdm.
TCloseAppReport::TCloseAppReport()
    : TPlainAccompanyReport({IID_TCloseAppReport,
                             true,
                             {{"ZAYV", accompanyDd_Zayv, true}, {"ZAYV_D", accompanyDd_Zayv_D, true}},
                             "ZAYV"},
                            QStringLiteral("Заявление на закрытие ДТ"), QStringLiteral("ПРОЧ_ЗАЯВ_ЗАКР"),
                            QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxCloseApp")))
{}

// The same data description as TSpecReport apart from the identifier, but on the plain base class
// and with its own template.
TCReleaseReport::TCReleaseReport()
    : TPlainAccompanyReport({IID_TCReleaseReport,
                             true,
                             {{"ODOC", accompanyODoc, true}, {"ODOC_D", accompanyODocD, true}},
                             "ODOC"},
                            QStringLiteral("Заявление на условный выпуск"), QStringLiteral("ПРОЧ_ЗАЯВ_УСЛ"),
                            QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxCRelease")))
{}

// Draws on both data modules, DECL from Tdm and KMP from Tdd, so both must exist when the tables
// are fetched.
TCompReport::TCompReport()
    : TExtAccompanyReport(
          {IID_TCompReport, true, {{"DECL", accompanyDecl, false}, {"KMP", accompanyDd_KMP, true}}, "KMP"},
          QStringLiteral("Поставка компонентами – общий список"), QStringLiteral("СПИСОК_КОМПОНЕНТОВ"),
          QStringLiteral("FileName1"), ReportTemplate(QStringLiteral("frxComp")))
{}

// Relies on the default template of the base constructor, as TAutoDeclReport does.
TPasport::TPasport()
    : TExtAccompanyReport({IID_TPasport, false, {{"PASPORT", accompanyDd_Pasport, true}}, "PASPORT"},
                          QStringLiteral("Паспорт сделки"), QStringLiteral("ПАСП_СДЕЛКИ"),
                          QStringLiteral("FileName1"))
{}
