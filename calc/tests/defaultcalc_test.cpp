// SPDX-License-Identifier: GPL-3.0-or-later
// The payment rules of the package's own gtd.calc, one goods item at a time.
#include "calc/tests/calctestsupport.h"

namespace {

struct TDefaultCalcCase
{
    const char *name;
    const char *date; // the calculation date, Python
    int g32;
    const char *item;        // doblist_rec, Python
    const char *row;         // the tariff row, Python
    const char *reg;         // decl_reg_rec, Python
    const char *rows;        // (code, basis, amount) rows
    const char *decl = "{}"; // more of decl_rec, Python
};

class DefaultCalcRules : public TCalcScriptTest, public ::testing::WithParamInterface<TDefaultCalcCase>
{
protected:
    void SetUp() override
    {
        TCalcScriptTest::SetUp();
        const QString source =
            qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/scripts/gtd/calc.py");
        RunScriptTextOrThrow(
            QStringLiteral("import importlib.util, sys\n"
                           "spec = importlib.util.spec_from_file_location('gtd.calc', r'%1')\n"
                           "defaultcalc = importlib.util.module_from_spec(spec)\n"
                           "spec.loader.exec_module(defaultcalc)\n")
                .arg(source));
    }
};

TEST_P(DefaultCalcRules, ComputesTheItemsPayments)
{
    const TDefaultCalcCase &c = GetParam();
    const QString script =
        QStringLiteral(
            "import datetime\n"
            "class Fields:\n"
            "    def IsFreePref(self, t, pref):\n"
            "        return pref == 'ЛЛ'\n"
            "    def LookupOksmtName(self, country, field, default):\n"
            "        return {'CN': '156', 'VN': '704'}.get(country, default)\n"
            "    def get_koeff_date(self, code, country, on):\n"
            "        return 0.5 if (code, country) == ('0101299000', '704') else -1.0\n"
            "c = defaultcalc.DeclCalc(1, 'ND', 0, connect=False, rate_of=lambda code, on: "
            "{'EUR': 100.0}.get(code), fields=Fields())\n"
            "c.decl_rec = dict({'G542': %1, 'G12': 3000}, **%6)\nc.decl_reg_rec = %2\nc.pre_calc()\n"
            "out = [(k, str(b), str(a)) for k, b, a in c.item_payments(%3, %4, %5)[0]]\n")
            .arg(QLatin1String(c.date), QLatin1String(c.reg))
            .arg(c.g32)
            .arg(QString::fromUtf8(c.item), QLatin1String(c.row), QLatin1String(c.decl));
    RunScriptTextOrThrow(script);
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("repr(out)")).toString(), QString::fromUtf8(c.rows));
}

const TDefaultCalcCase s_defaultCalcCases[] = {
    {"AdValoremAndVatOfTheYear", "datetime.date(2025, 12, 31)", 2, "{'G45': 1000}", "{'IMP': 10}", "{}",
     "[('2010', '1000', '100.00'), ('5010', '1100.00', '220.00')]"},
    {"VatOfTwentyTwoFromTheNewYear", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000}", "{'IMP': 10}", "{}",
     "[('2010', '1000', '100.00'), ('5010', '1100.00', '242.00')]"},
    {"TheRowsReducedVatRate", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000}", "{'IMP': 0, 'NDS': 10}", "{}",
     "[('2010', '1000', '0.00'), ('5010', '1000.00', '100.00')]"},
    // regression: a row's NDS of 20 was taken as 20 % on a 2026 date; it names the general rate's class
    {"TheRowsGeneralRateIsTheDatesRate", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000}",
     "{'IMP': 0, 'NDS': 20}", "{}", "[('2010', '1000', '0.00'), ('5010', '1000.00', '220.00')]"},
    {"TheItemsGeneralRateIsTheDatesRate", "datetime.date(2025, 12, 31)", 2, "{'G45': 1000, 'NDS': 22}",
     "{'IMP': 0, 'NDS': 10}", "{}", "[('2010', '1000', '0.00'), ('5010', '1000.00', '200.00')]"},
    {"NoVatClass", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000}", "{'IMP': 0, 'NDS': 0}", "{}",
     "[('2010', '1000', '0.00'), ('5010', '1000.00', '0.00')]"},
    // regression: no duty rate in the item nor in the tariff gave a duty-free row and VAT on the value alone
    {"NoDutyRateWritesNeitherDutyNorVat", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000}", "{}", "{}", "[]"},
    {"AnEmptyDutyRateIsNoRate", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000, 'IMP': ''}", "{'IMP': None}",
     "{}", "[]"},
    {"TheItemsRateStandsWithoutATariffRow", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000, 'IMP': 5}", "{}",
     "{}", "[('2010', '1000', '50.00'), ('5010', '1050.00', '231.00')]"},
    // 2 EUR per kg of 50 kg at 100 roubles: 10000 beats 10 % of 1000
    {"CombinedTakesTheGreater", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000, 'G38': 50}",
     "{'IMP': 10, 'IMP2': 2, 'IMPEDI2': 'EUR/166'}", "{}",
     "[('2010', '1000', '10000.00'), ('5010', '11000.00', '2420.00')]"},
    {"CombinedWithPlusIsTheSum", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000, 'G38': 50}",
     "{'IMP': 10, 'IMP2': 2, 'IMPEDI2': 'EUR/166', 'IMPSIGN': '+'}", "{}",
     "[('2010', '1000', '10100.00'), ('5010', '11100.00', '2442.00')]"},
    // the tariff's unit code alone: euros per litre of the additional quantity, 0.3 x 500 x 100 beats 12.5 %
    {"SpecificInEurosPerTheTariffsUnit", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000, 'G315A': 500}",
     "{'IMP': 12.5, 'IMP2': 0.3, 'IMPEDI2': '112', 'IMPSIGN': '>'}", "{}",
     "[('2010', '1000', '15000.00'), ('5010', '16000.00', '3520.00')]"},
    // excise per litre of the additional quantity
    {"ExcisePerUnitOfTheAdditionalQuantity", "datetime.date(2026, 1, 1)", 2,
     "{'G45': 1000, 'G41A': '112', 'G315A': 3}", "{'IMP': 0, 'AKC': 50, 'AKCEDI': '112'}", "{}",
     "[('2010', '1000', '0.00'), ('3010', '3', '150.00'), ('5010', '1150.00', '253.00')]"},
    {"MethodNSkipsItsKind", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000}", "{'IMP': 10}", "{}",
     "[('5010', '1000.00', '220.00')]", "{'_47BUN': 'N'}"},
    {"MethodNOfEveryKindLeavesNoRow", "datetime.date(2026, 1, 1)", 1, "{'G45': 1000}", "{'IMP': 10}", "{}",
     "[]", "{'_47UN': 'N', '_47BUN': 'N', '_47DUN': 'N'}"},
    // a full exemption of box 36 (duty subfield 2) skips the duty only
    {"AFullExemptionSkipsItsKind", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000, 'G362': 'ЛЛ'}",
     "{'IMP': 10}", "{}", "[('5010', '1000.00', '220.00')]"},
    // box 36 "ГГ": a developing country's goods pay 75 % of the rate (the full duty before)
    {"DevelopingCountryPaysThreeQuartersOfTheDuty", "datetime.date(2026, 1, 1)", 2,
     "{'G45': 1000, 'G33': '0101299000', 'G34': 'CN', 'G362': 'ГГ'}", "{'IMP': 10}", "{}",
     "[('2010', '1000', '75.00'), ('5010', '1075.00', '236.50')]"},
    // the nomenclature's documented coefficient of the code and the origin comes first
    {"TheDocumentedCoefficientOfTheOrigin", "datetime.date(2026, 1, 1)", 2,
     "{'G45': 1000, 'G33': '0101299000', 'G34': 'VN', 'G362': 'ГГ'}", "{'IMP': 10}", "{}",
     "[('2010', '1000', '50.00'), ('5010', '1050.00', '231.00')]"},
    {"TheOrdinaryCodePaysTheFullRate", "datetime.date(2026, 1, 1)", 2,
     "{'G45': 1000, 'G33': '0101299000', 'G34': 'VN', 'G362': 'ОО'}", "{'IMP': 10}", "{}",
     "[('2010', '1000', '100.00'), ('5010', '1100.00', '242.00')]"},
    // fees on item 1 only: the scale by the total value, kept, the fixed sum
    {"FeesByTheScale", "datetime.date(2026, 1, 1)", 1, "{'G45': 1000}", "{'IMP': 0, 'NDS': 0}",
     "{'_47RUB': '2'}", "[('1010', '0', '1231.00'), ('2010', '1000', '0.00'), ('5010', '1000.00', '0.00')]"},
    {"FeesByTheScaleOf2020", "datetime.date(2020, 8, 1)", 1, "{'G45': 1000}", "{'IMP': 0, 'NDS': 0}",
     "{'_47RUB': '2'}", "[('1010', '0', '775.00'), ('2010', '1000', '0.00'), ('5010', '1000.00', '0.00')]"},
    // regression: a date without a fee scale stopped the whole calculation; the fee fails alone
    {"NoFeeScaleLeavesTheFeeAlone", "datetime.date(2019, 2, 14)", 1, "{'G45': 1000}", "{'IMP': 10}",
     "{'_47RUB': '2'}", "[('2010', '1000', '100.00'), ('5010', '1100.00', '220.00')]"},
    {"FeesKept", "datetime.date(2026, 1, 1)", 1, "{'G45': 1000}", "{'IMP': 0, 'NDS': 0}", "{'_47RUB': '1'}",
     "[('2010', '1000', '0.00'), ('5010', '1000.00', '0.00')]"},
    {"FeesFixed", "datetime.date(2026, 1, 1)", 1, "{'G45': 1000}", "{'IMP': 0, 'NDS': 0}", "{'_47RUB': '4'}",
     "[('1010', '0', '28229.00'), ('2010', '1000', '0.00'), ('5010', '1000.00', '0.00')]"},
    {"FeesFixedBefore2025", "datetime.date(2024, 12, 31)", 1, "{'G45': 1000}", "{'IMP': 0, 'NDS': 0}",
     "{'_47RUB': '4'}", "[('1010', '0', '20500.00'), ('2010', '1000', '0.00'), ('5010', '1000.00', '0.00')]"},
    // kopecks rounded half up once per row
    {"RoundedOncePerRow", "datetime.date(2026, 1, 1)", 2, "{'G45': 100.05}", "{'IMP': 5}", "{}",
     "[('2010', '100.05', '5.00'), ('5010', '105.05', '23.11')]"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DefaultCalcRules, ::testing::ValuesIn(s_defaultCalcCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What is left out is said: the item, its code and what is missing, in its
// protocol section and in the list at the end of the run.
TEST_F(DefaultCalcRules, ALeftOutPaymentNamesTheItemAndTheCode)
{
    RunScriptTextOrThrow(QStringLiteral(
        "import datetime\n"
        "c = defaultcalc.DeclCalc(1, 'ND', 0, connect=False)\n"
        "c.decl_rec = {'G542': datetime.date(2019, 2, 14)}\nc.decl_reg_rec = {'_47RUB': '2'}\nc.pre_calc()\n"
        "lines = c.item_payments(1, {'G45': 1000, 'G33': '8471300000'}, {})[1]\n"));
    const QString missing = EvalScriptTextOrThrow(QStringLiteral("'\\n'.join(c.missing)")).toString();
    EXPECT_EQ(missing,
              QStringLiteral("Товар №1, код 8471300000: нет ставки ввозной пошлины ни в товаре, ни в ТН ВЭД; "
                             "пошлина (2010) и НДС (5010) не рассчитаны\n"
                             "Товар №1, код 8471300000: сборы (1010) не рассчитаны: Нет шкалы таможенных "
                             "сборов на 14.02.2019"));
    EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("c.missing[0] in lines")).toBool());
}

// The special and anti-dumping duties of the origin's rate rows are charged
// under their rows' box 47 codes and are part of the VAT basis; a rate the
// calculation cannot work out is said. Regression: the rates viewer showed
// them and F5 never charged them.
TEST_F(DefaultCalcRules, TheOriginsSpecialAndAntiDumpingDutiesAreCharged)
{
    RunScriptTextOrThrow(QStringLiteral(
        "import datetime\n"
        "c = defaultcalc.DeclCalc(1, 'ND', 0, connect=False)\n"
        "c.decl_rec = {'G542': datetime.date(2026, 1, 15)}\nc.decl_reg_rec = {}\nc.pre_calc()\n"
        "c.other_duties = [\n"
        "    {'PRIZNAK': 19, 'MIN': 15.1, 'TYPEMIN': '1', 'TAMPLAT': '2060'},\n"
        "    {'PRIZNAK': 16, 'MIN': 5, 'TYPEMIN': '1', 'TAMPLAT': '2070', 'DBEGIN': datetime.date(2022, 1, "
        "1)},\n"
        "    {'PRIZNAK': 16, 'MIN': 7, 'TYPEMIN': '1', 'TAMPLAT': '2070', 'DEND': datetime.date(2021, 12, "
        "31)},\n"
        "    {'PRIZNAK': 19, 'MIN': 3, 'TYPEMIN': '168', 'TAMPLAT': '2060'}]\n"
        "rows = c.item_payments(2, {'G45': 1000, 'G33': '8418102001'}, {'IMP': 10})[0]\n"
        "out = [(p.code, p.letter, str(p.basis), str(p.amount)) for p in rows]\n"));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("repr(out)")).toString(),
              QStringLiteral("[('2010', '2', '1000', '100.00'), ('2060', '5', '1000', '151.00'), "
                             "('2070', '4', '1000', '50.00'), ('5010', '8', '1301.00', '286.22')]"));
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("c.missing")).toStringList(),
        QStringList{QStringLiteral("Товар №2, код 8418102001: Антидемпинговая пошлина (2060) не рассчитана: "
                                   "расчёт считает только ставки в процентах от стоимости, впишите её в "
                                   "гр. 47")});
}

// A missing rate stops the calculation with the currency named, never a silent 0.
TEST_F(DefaultCalcRules, AMissingRateNamesItsCurrency)
{
    try {
        RunScriptTextOrThrow(
            QStringLiteral("import datetime\n"
                           "c = defaultcalc.DeclCalc(1, 'ND', 0, connect=False, rate_of=lambda "
                           "code, on: None)\n"
                           "c.decl_rec = {'G542': datetime.date(2026, 1, 1)}\nc.pre_calc()\n"
                           "c.item_payments(2, {'G45': 1, 'G38': 1}, {'IMP2': 2, 'IMPEDI2': "
                           "'USD/166'})\n"));
        FAIL() << "no error";
    } catch (const EPythonError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Нет курса валюты USD на 01.01.2026"));
    }
}

} // namespace
