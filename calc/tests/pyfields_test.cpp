// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/bridge/pyfields.h"

#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "services/python/pybridge.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

namespace {

// Calls the field settings object from Python as a script would. Tests change settings, the
// declaration or reference rows on the C++ side, then evaluate an expression on fc and compare the
// answer.
class PyFields : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // An empty gtd package has to be in the work folder before the engine starts on it.
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        // A fatal failure in SetUp keeps the test body from running, so a missing engine is
        // reported once with its own error text.
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        // Has to come between the engine's start and the script below, which already calls
        // get_field_config.
        InstallPyFields();
        // The name fc stays a global of the interpreter, so later expressions in the test can use
        // it directly.
        RunScriptTextOrThrow(QStringLiteral("import _system\nfc = _system.get_field_config()\n"));
    }
    static QVariant eval(const QString &expression) { return EvalScriptTextOrThrow(expression); }

    // The temporary work folder; its prog directory is what the engine is started on.
    TTestWorkplace m_wp;
    TTestRefData ref;
};

TEST_F(PyFields, EveryMethodIsCallableByItsName)
{
    const QStringList names = TPyFields::MethodNames();
    // Update the count when a method is added or removed; the loop below cannot notice a name
    // missing from the list.
    EXPECT_EQ(names.size(), 63);
    for (const QString &name : names)
        EXPECT_TRUE(eval(QStringLiteral("callable(fc.%1)").arg(name)).toBool()) << name.toStdString();
    EXPECT_EQ(eval(QStringLiteral("_system.get_field_config.__doc__")), QStringLiteral("get field config"));
    // a new object per call
    EXPECT_FALSE(eval(QStringLiteral("_system.get_field_config() is fc")).toBool());
    // In Python True equals 1, so comparing values would not tell a bool from an int; the type's
    // name does.
    EXPECT_EQ(eval(QStringLiteral("type(fc.tImport()).__name__")), QStringLiteral("bool"));
    EXPECT_EQ(eval(QStringLiteral("type(fc.RoundG46Prec()).__name__")), QStringLiteral("int"));
}

TEST_F(PyFields, UnknownNamesAndWrongArgumentsRaise)
{
    // Answers the name of the exception class, or 'none' if the call succeeds. Each call is
    // wrapped in a lambda so that even the attribute lookup happens inside the try.
    RunScriptTextOrThrow(QStringLiteral("def kind(call):\n"
                                        "    try:\n"
                                        "        call()\n"
                                        "    except Exception as e:\n"
                                        "        return type(e).__name__\n"
                                        "    return 'none'\n"));
    EXPECT_EQ(eval(QStringLiteral("kind(lambda: fc.NoSuchMethod())")), QStringLiteral("AttributeError"));
    // The first argument must be a number: the text '1' is refused, not converted.
    EXPECT_EQ(eval(QStringLiteral("kind(lambda: fc.IsFreePref('1', 'ЛЛ'))")), QStringLiteral("TypeError"));
    EXPECT_EQ(eval(QStringLiteral("kind(lambda: fc.eq_country('RU'))")), QStringLiteral("TypeError"));
    // The third argument must be a date, and a text is not parsed into one.
    EXPECT_EQ(eval(QStringLiteral("kind(lambda: fc.get_koeff_date('0101', '156', 'x'))")),
              QStringLiteral("TypeError"));
}

// Each setting read with its own rule and default.
TEST_F(PyFields, SettingsAnswerByTheirRules)
{
    // One row: the setting's key and raw text, the Python call to evaluate and the answer expected
    // from it.
    struct Case
    {
        const char *key;
        const char *value;
        const char *call;
        QVariant expected;
    };
    // The order of rows matters, as the loop resets nothing between them. The first row turns
    // rounding off, so the value answers 2; the second clears that setting, which counts as on;
    // only then does "0" in the third row take effect. Empty or unreadable text gives the default,
    // as "x" gives 360, and "0,75" is answered with a point.
    const Case cases[] = {
        // the value setting counts only while rounding is on
        {"ОкруглятьОсновуСборов2", "Нет", "fc.RoundG47_A_value()", 2},
        {"ОкруглятьОсновуСборов2", "", "fc.isRoundG47_A()", true},
        {"ОкруглятьОсновуСборовЗначение", "0", "fc.RoundG47_A_value()", 0},
        {"ТочностьОкругления42", "", "fc.getG42Round()", 2},
        {"ТочностьОкругления42", "4", "fc.getG42Round()", 4},
        {"ПениКоличествоДней", "x", "fc.get_peni_days()", 360},
        {"КоэффициентЛС", "", "fc.get_ls_koeff()", QStringLiteral("0.735499")},
        {"КоэффициентЛС", "0,75", "fc.get_ls_koeff()", QStringLiteral("0.75")},
        {"НулевыеПлатежи", "Нет", "fc.nullgb()", false},
        {"НулевыеПлатежи", "Да", "fc.nullgb()", true},
        {"ПП500", "", "fc.ispp500()", true},
        {"РеимпортРасчетДатаНДС", "Да", "fc.isReimport300()", false},
        {"РеимпортРасчетДата", "Да", "fc.isReimport300()", true},
        {"IdentificationMeansUnloadMethod", "", "fc.marks_unload_method()", 2},
    };
    for (const Case &c : cases) {
        setSetting(c.key, c.value);
        // Key, value and call are printed on failure, since all rows share this one line.
        EXPECT_EQ(eval(QString::fromUtf8(c.call)), c.expected) << c.key << "=" << c.value << ": " << c.call;
    }
}

TEST_F(PyFields, ConditionsSheetsAndPreferencesOfTheCurrentDeclaration)
{
    // Both pairs begin with 10, the number the declaration is then created with; tImport and
    // tSimpleReImport answer true for it and tExport false.
    loadConditions({{10, 1}, {10, 24}});
    declare(10, {{QStringLiteral("G05"), 5}, {QStringLiteral("G542"), QDate(2026, 1, 15)}});
    EXPECT_TRUE(eval(QStringLiteral("fc.tImport()")).toBool());
    EXPECT_TRUE(eval(QStringLiteral("fc.tSimpleReImport()")).toBool());
    EXPECT_FALSE(eval(QStringLiteral("fc.tExport()")).toBool());
    // The answers fit one item on the first sheet and three on each further one: 4 items give 1 +
    // 1 = 2 sheets, 5 items need a third.
    const std::pair<int, const char *> sheets[] = {{2, "2"}, {4, "2"}, {5, "3"}};
    for (const auto &[count, expected] : sheets) {
        // Changes the current declaration in place; the same fc must see the new count without
        // being created again.
        edit(module.Decl, {{QStringLiteral("G05"), count}});
        EXPECT_EQ(eval(QStringLiteral("fc.getG032()")), QString::fromLatin1(expected)) << count;
    }
    // One row of type 2 with two flag bits set, 0x1 | 0x8 = 9. IsFreePref and is_undef_pref answer
    // true for it, IsModePref false.
    ref.row(QStringLiteral("Kod_pref"), {{QStringLiteral("TYPE"), QStringLiteral("2")},
                                         {QStringLiteral("CODE"), QStringLiteral("ЛЛ")},
                                         {QStringLiteral("SIGN"), 0x1 | 0x8}});
    EXPECT_TRUE(eval(QStringLiteral("fc.IsFreePref(2, 'ЛЛ')")).toBool());
    EXPECT_FALSE(eval(QStringLiteral("fc.IsModePref(2, 'ЛЛ')")).toBool());
    // The lower-case code finds the row stored in upper case.
    EXPECT_TRUE(eval(QStringLiteral("fc.is_undef_pref(2, 'лл')")).toBool());
    // No row has type 3, and a missing row answers false instead of raising.
    EXPECT_FALSE(eval(QStringLiteral("fc.IsFreePref(3, 'ЛЛ')")).toBool());
}

TEST_F(PyFields, CountriesAndCoefficients)
{
    // an empty code answers an empty text, not the default; two missing countries are the same
    EXPECT_EQ(eval(QStringLiteral("fc.LookupOksmtName('', 'KRNAIM', '?')")), QString());
    EXPECT_TRUE(eval(QStringLiteral("fc.eq_country('', '')")).toBool());

    // The declaration's date lies after the only coefficient row ends on 31 December 2025, which
    // is why get_koeff_ex finds nothing below.
    declare(1, {{QStringLiteral("G542"), QDate(2026, 1, 15)}});
    ref.coefficients = TRefRows{{{QStringLiteral("TYPEMIN"), QStringLiteral("156")},
                                 {QStringLiteral("DBEGIN"), QDate(2025, 1, 1)},
                                 {QStringLiteral("DEND"), QDate(2025, 12, 31)},
                                 {QStringLiteral("MIN"), 0.75}}};
    RunScriptTextOrThrow(QStringLiteral("import datetime"));
    // 1 June 2025 falls inside the row's period, so its MIN of 0.75 is the answer.
    EXPECT_EQ(eval(QStringLiteral("fc.get_koeff_date('0101', '156', datetime.date(2025, 6, 1))")), 0.75);
    // A datetime is accepted as well as a date. 2 January 2026 is past the row's end, and -1.0
    // stands for no coefficient found.
    EXPECT_EQ(eval(QStringLiteral("fc.get_koeff_date('0101', '156', datetime.datetime(2026, 1, 2))")), -1.0);
    // The date fits, but no row has TYPEMIN '398', so the answer is again -1.0.
    EXPECT_EQ(eval(QStringLiteral("fc.get_koeff_date('0101', '398', datetime.date(2025, 6, 1))")), -1.0);
    // by the declaration's calculation date, after the row's end
    EXPECT_EQ(eval(QStringLiteral("fc.get_koeff_ex('0101', '156')")), -1.0);
}

} // namespace
