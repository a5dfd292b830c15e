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
    {"TheRowsVatRate", "datetime.date(2026, 1, 1)", 2, "{'G45': 1000}", "{'IMP': 0, 'NDS': 10}", "{}",
     "[('2010', '1000', '0.00'), ('5010', '1000.00', '100.00')]"},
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
