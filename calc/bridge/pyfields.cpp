// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/bridge/pyfields.h"

#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDateTime>

#include <cmath>

namespace {

using TPyFieldsCall = std::function<QVariant(const TPyArgs &)>;

// Publishes settings, declaration conditions and reference lookups to Python scripts as an object
// of named functions. One table pairs each name with its argument format and a callable, many of
// them built by small factories from a setting key, a condition number or a flag function.
// Published turns the table into host methods, and InstallPyFields registers the system function
// that hands such an object out. The callables read their values when a script calls them, so a
// changed setting or declaration shows without a new object.
struct TPyFieldsMethod
{
    const char *name;
    // One letter per argument, as in Python's own argument parsing: "is" takes an integer and a
    // text, "ssO" two texts and an object, an empty string nothing.
    const char *format;
    TPyFieldsCall call;
};

QString PyFieldsSetting(const char *key)
{
    // Keys are UTF-8 because many are Cyrillic, unlike the method names, which are converted as
    // Latin-1.
    return ListValue(ProgramSettings(), QString::fromUtf8(key));
}

bool PyFieldsYes(const char *key)
{
    // Only this exact spelling counts as yes; "да" in lower case gives false.
    return PyFieldsSetting(key) == u"Да";
}

bool PyFieldsNotNo(const char *key)
{
    // The opposite default to PyFieldsYes: a setting that holds neither word is false there and
    // true here. Choosing between the two for a key decides what an unexpected text means.
    return PyFieldsSetting(key) != u"Нет";
}

int PyFieldsInt(const char *key, int defaultValue)
{
    bool ok = false;
    // Spaces around the number are allowed, but the rest must be a whole integer: " 3 " gives 3,
    // while "2.5" gives the default.
    const int n = PyFieldsSetting(key).trimmed().toInt(&ok);
    return ok ? n : defaultValue;
}

TPyFieldsCall PyFieldsCond(int condition)
{
    // Captures only the number; the declaration's type is examined at each call.
    return [condition](const TPyArgs &) { return QVariant(DeclTypeHasCond(condition)); };
}

TPyFieldsCall PyFieldsFlag(bool (*flag)())
{
    return [flag](const TPyArgs &) { return QVariant(flag()); };
}

TPyFieldsCall PyFieldsYesCall(const char *key)
{
    // The pointer is captured, not the text, so the key must outlive the callable. The string
    // literals in the table do.
    return [key](const TPyArgs &) { return QVariant(PyFieldsYes(key)); };
}

TPyFieldsCall PyFieldsNotNoCall(const char *key)
{
    return [key](const TPyArgs &) { return QVariant(PyFieldsNotNo(key)); };
}

TPyFieldsCall PyFieldsIntCall(const char *key, int defaultValue)
{
    return [key, defaultValue](const TPyArgs &) { return QVariant(PyFieldsInt(key, defaultValue)); };
}

// Bit `mask` of the preference code's SIGN in Kod_pref (TYPE = t).
TPyFieldsCall PyFieldsPrefBit(int mask)
{
    return [mask](const TPyArgs &a) {
        // True when the masked bit is set, whatever the others are: a SIGN of 10 (binary 1010)
        // passes masks 0x2 and 0x8 but not 0x1.
        return QVariant((G36PrefSign(int(a.integer(0)), a.text(1)) & mask) != 0);
    };
}

QDate PyFieldsDateArg(const TPyArgs &a, qsizetype i)
{
    const QVariant v = a.value(i);
    // The type is tested first because a conversion of an unsuitable value would quietly give an
    // invalid date.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    // A number is taken as a count of days; its fraction, the time of day, is dropped by date().
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
        return DateTimeToQDateTime(v.toDouble()).date();
    // The fixed "argument 3" fits the one caller, which passes index 2.
    throw EPyTypeError(QStringLiteral("get_koeff_date() argument 3 must be a date, not %1")
                           .arg(QString::fromLatin1(v.typeName())));
}

// The MIN of the code's coefficient row of the type key valid on the date; -1 when none.
double PyFieldsKoeff(const QString &code, const QString &typeKey, const QDate &date)
{
    // Without a source of coefficients the gap is logged and the script gets -1, the same answer
    // as for a code without rows.
    if (!DeclRefData().CoefficientRows) {
        LogMissingReference(QStringLiteral("IZRNTnvedManager3 (коэффициенты товарной номенклатуры)"));
        return -1;
    }
    const std::optional<TRefRows> rows = DeclRefData().CoefficientRows(code);
    if (!rows)
        return -1;
    // The first fitting row wins, so the order in which the rows arrive matters when periods
    // overlap.
    for (const QVariantMap &row : *rows) {
        if (row.value(QStringLiteral("TYPEMIN")).toString().trimmed() != typeKey.trimmed())
            continue;
        const QDate begin = row.value(QStringLiteral("DBEGIN")).toDate();
        const QDate end = row.value(QStringLiteral("DEND")).toDate();
        // Both ends are inclusive and a missing end is open: with DBEGIN 2023-01-01 and no DEND,
        // 2023-01-01 fits and 2022-12-31 does not.
        if ((begin.isValid() && date < begin) || (end.isValid() && date > end))
            continue;
        // the scripts get a single-precision value
        return double(float(row.value(QStringLiteral("MIN")).toDouble()));
    }
    return -1;
}

QString PyFieldsDeclText(const char *field)
{
    // Without a declaration module, its dataset or the field the result is an empty text, not an
    // error.
    const TField *f = dm && dm->Decl ? dm->Decl->FindField(QString::fromLatin1(field)) : nullptr;
    return f ? f->AsString() : QString();
}

const QList<TPyFieldsMethod> &PyFieldsMethods()
{
    // Built once and shared by Published and MethodNames, so both give the same names in the same
    // order. The names are what scripts call, so renaming one breaks its callers.
    static const QList<TPyFieldsMethod> s_methods = {
        {"fmFieldsGetFill", "is",
         [](const TPyArgs &a) { return QVariant(IsFieldAutoFill(int(a.integer(0)), a.text(1))); }},
        {"fmFieldsGetOutp", "is",
         [](const TPyArgs &a) { return QVariant(IsFieldExported(int(a.integer(0)), a.text(1))); }},
        {"isRoundG47_A", "", PyFieldsNotNoCall("ОкруглятьОсновуСборов2")},
        {"RoundG47_A_value", "",
         [](const TPyArgs &) {
             // The stored value counts only while rounding is not switched off: a value of 0 gives
             // 0, but with the switch at "Нет" the answer is 2.
             return QVariant(PyFieldsNotNo("ОкруглятьОсновуСборов2")
                                 ? PyFieldsInt("ОкруглятьОсновуСборовЗначение", 2)
                                 : 2);
         }},
        {"tDts1", "", [](const TPyArgs &) { return QVariant(IsCurDtsMethod1(QStringLiteral("?"))); }},
        {"tDts2", "", [](const TPyArgs &) { return QVariant(IsCurDtsMethod23(QStringLiteral("?"))); }},
        {"tDts4", "", [](const TPyArgs &) { return QVariant(IsCurDtsMethod4(QStringLiteral("?"))); }},
        {"tDts5", "", [](const TPyArgs &) { return QVariant(IsCurDtsMethod5(QStringLiteral("?"))); }},
        {"tDeposit", "", PyFieldsFlag(&IsDeclDepositCase)},
        {"RoundG46Prec", "", [](const TPyArgs &) { return QVariant(2); }},
        {"getG42Round", "", PyFieldsIntCall("ТочностьОкругления42", 2)},
        {"t_need_b", "", PyFieldsFlag(&IsPayRuleCond20)},
        {"t_need_c", "", PyFieldsFlag(&IsPayRuleCond21)},
        {"t_need_d", "", PyFieldsFlag(&IsPayRuleCond22)},
        {"t_need_a", "", PyFieldsFlag(&IsPayRuleCond25)},
        {"tImport", "", PyFieldsCond(1)},
        {"tExport_10", "", PyFieldsCond(30)},
        {"tReimport", "", PyFieldsCond(24)},
        {"isReimportDateGTD", "", PyFieldsYesCall("РеимпортРасчетДата")},
        {"tPeriod", "", PyFieldsCond(33)},
        {"IsG35", "", PyFieldsYesCall("ИспользоватьВесБруттовОснове")},
        {"tExport", "", PyFieldsCond(2)},
        {"tPererabotka", "", PyFieldsCond(5)},
        {"tComponents", "", PyFieldsCond(39)},
        {"tProvisions", "", PyFieldsCond(49)},
        {"tVremVV", "", PyFieldsCond(3)},
        {"t_UR", "", PyFieldsCond(26)},
        {"LookupOksmtName", "sss",
         [](const TPyArgs &a) { return QVariant(GetCountryField(a.text(0), a.text(1), a.text(2))); }},
        {"get_koeff_ex", "ss",
         [](const TPyArgs &a) { return QVariant(PyFieldsKoeff(a.text(0), a.text(1), GetDeclCalcDate())); }},
        {"get_koeff_date", "ssO",
         [](const TPyArgs &a) {
             // Differs from get_koeff_ex only in the date: here the script supplies it, there it
             // is the declaration's calculation date.
             return QVariant(PyFieldsKoeff(a.text(0), a.text(1), PyFieldsDateArg(a, 2)));
         }},
        {"isG47UNCountry", "", PyFieldsYesCall("УНПошлинаСлабСтраны")},
        {"eq_country", "ss", [](const TPyArgs &a) { return QVariant(SameCountry(a.text(0), a.text(1))); }},
        {"IsFreePref", "is", PyFieldsPrefBit(0x1)},
        {"IsModePref", "is", PyFieldsPrefBit(0x2)},
        {"is_undef_pref", "is", PyFieldsPrefBit(0x8)},
        {"isReimport300", "",
         [](const TPyArgs &) {
             // The second setting has no effect on its own; both must be "Да".
             return QVariant(PyFieldsYes("РеимпортРасчетДата") && PyFieldsYes("РеимпортРасчетДатаНДС"));
         }},
        {"getG032", "",
         [](const TPyArgs &) {
             // Integer division gives one for the first unit and one more for each further group
             // of up to three: G05 of 1 gives 5 / 3 = 1, 2 to 4 give 2, 5 gives 9 / 3 = 3. A text
             // that is no number counts as 0 and gives 1. The script receives a string.
             return QVariant(QString::number((PyFieldsDeclText("G05").toInt() + 4) / 3));
         }},
        {"onlyG31_2", "", PyFieldsNotNoCall("ТолькоКоличествоМест")},
        {"tOnlyUslovno", "", PyFieldsCond(19)},
        {"tA_UR", "", PyFieldsCond(43)},
        {"tWarrantyRepair", "", PyFieldsFlag(&IsWarrantyRepairGoods)},
        {"tSimpleReImport", "",
         [](const TPyArgs &) { return QVariant(DeclTypeHasCond(24) && !DeclTypeHasCond(42)); }},
        {"nullgb", "", PyFieldsYesCall("НулевыеПлатежи")},
        {"tVtt", "", PyFieldsCond(7)},
        {"FullG473", "", PyFieldsNotNoCall("СтавкиПечататьПолностью")},
        {"tSbori_1067", "", PyFieldsCond(51)},
        {"is_un_rnb", "", PyFieldsYesCall("УНставкаРНБ")},
        {"append_pp", "", PyFieldsYesCall("AddPP")},
        {"append_um", "", PyFieldsYesCall("ДобавлятьУМ")},
        {"is_iu_gg", "", PyFieldsNotNoCall("ИУПрефГГ")},
        {"pp_724_base", "", PyFieldsIntCall("ОсноваСборовПП724", 0)},
        {"ispp500", "", PyFieldsNotNoCall("ПП500")},
        {"unload_third_alt", "", PyFieldsNotNoCall("ВыгружатьАльтернативнуюЧасть")},
        {"ask_g06", "", PyFieldsYesCall("ВопросОбИзмГр6")},
        {"get_ls_koeff", "",
         [](const TPyArgs &) {
             bool ok = false;
             double k = PyFieldsSetting("КоэффициентЛС").trimmed().replace(u',', u'.').toDouble(&ok);
             if (!ok)
                 k = 0.735499;
             // Returned as text with up to 15 significant digits, so the script has to convert it
             // before calculating.
             return QVariant(QString::number(k, 'g', 15));
         }},
        {"get_ls_koeff_round", "", PyFieldsIntCall("КоэффициентЛСЗнак", 2)},
        {"ii360", "", PyFieldsNotNoCall("ПроцентыЗаРассрочку360_2")},
        {"fill_pp", "", PyFieldsYesCall("FillGBFromG9")},
        {"get_peni_days", "", PyFieldsIntCall("ПениКоличествоДней", 360)},
        {"dont_calc_zero_duty_30", "", PyFieldsNotNoCall("НеРасчитыватьНулевуюПошлину30")},
        {"one_line_duty_30", "", PyFieldsYesCall("ПошлинаВТиИРОднойСтрокой")},
        {"tTs_not_estimated", "", PyFieldsCond(53)},
        {"marks_unload_method", "", PyFieldsIntCall("IdentificationMeansUnloadMethod", 2)},
    };
    return s_methods;
}

} // namespace

QList<TPyHostMethod> TPyFields::Published(const std::shared_ptr<TPyFields> &self)
{
    QList<TPyHostMethod> published;
    for (const TPyFieldsMethod &m : PyFieldsMethods()) {
        const TPyFieldsCall call = m.call;
        // Each callable holds self without using it, which keeps the TPyFields object alive as
        // long as one published method exists. The call is copied, so it doesn't depend on the
        // loop variable.
        published.append({QString::fromLatin1(m.name), QString::fromLatin1(m.format),
                          [self, call](const TPyArgs &args) { return call(args); }, QString()});
    }
    return published;
}

QStringList TPyFields::MethodNames()
{
    QStringList names;
    for (const TPyFieldsMethod &m : PyFieldsMethods())
        names.append(QString::fromLatin1(m.name));
    return names;
}

void InstallPyFields()
{
    // Later calls return at once, so the system function is registered a single time per process.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    AddSystemFunction(
        QStringLiteral("get_field_config"), QString(),
        [](const TPyArgs &) {
            // Each call from a script makes a new TPyFields and a new host object; nothing is
            // shared between them but the method table.
            return QVariant::fromValue(NewPyHostObject(TPyFields::Published(std::make_shared<TPyFields>())));
        },
        QStringLiteral("get field config"));
}
