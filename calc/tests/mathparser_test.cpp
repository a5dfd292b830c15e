// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/mathparser.h"

#include "calc/decl/declcalc.h"
#include "declaration/model/cardfill.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Runs formulas through TMathParser, one table row per test, and checks the value or the error
// each one ends in. The callbacks and the formula are set before Parse, and the value, error flag,
// code and stop position are read after it. A separate test reaches the parser through the
// installed factory and its interface instead.
struct TMathCase
{
    const char *formula;
    double value; // when it parses
    int code;     // -1: parses; 0: a math error; else the error code
    int position; // where the parse stopped (0: not checked)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TMathCase; without it a failed case is printed as raw bytes.
void PrintTo(const TMathCase &c, std::ostream *os)
{
    *os << c.formula;
}

class MathParserCases : public ::testing::TestWithParam<TMathCase>
{
};

TEST_P(MathParserCases, GivesTheValueOrTheError)
{
    const TMathCase &c = GetParam();
    TMathParser parser;
    QList<int> reported;
    parser.OnParseError = [&reported](int code) { reported.append(code); };
    // A name is known only once found is set, and its case matters: "Price" gives 12.5, while
    // "PRICE" leaves found alone and ends in code 3.
    parser.OnGetVar = [](const QString &name, double &value, bool &found) {
        if (name == u"Price" || name == u"x_1") {
            value = name == u"Price" ? 12.5 : 4;
            found = true;
        }
    };
    parser.ParseString = QString::fromUtf8(c.formula);
    const bool ok = parser.Parse();
    if (c.code < 0) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(parser.ParseError());
        // The tolerance is relative above 1 and absolute below it: 1.5e-10 for 150, 1e-12 for 0.5.
        EXPECT_NEAR(parser.ParseValue(), c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
        EXPECT_TRUE(reported.isEmpty());
    } else {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(parser.ParseError());
        EXPECT_EQ(parser.ParseValue(), 0);
        EXPECT_EQ(parser.ErrorCode(), c.code);
        // A math error has code 0 and must not reach the callback; another code must be reported
        // exactly once.
        EXPECT_EQ(reported, c.code ? QList<int>{c.code} : QList<int>{});
    }
    if (c.position) {
        EXPECT_EQ(parser.Position(), c.position);
    }
}

// A power groups to the right (2^9 = 512) and refuses a zero or negative base; the minus is taken
// first, so -2^2 fails like (-2)^2. The operands of mod are rounded: 7.5 mod 2 is 8 mod 2 = 0, and
// 0.4 becomes a zero divisor. 7 mod 2 * 3 is 1 * 3, but mod after a product is refused. Positions
// count from 1, so "1 +" stops at 4, one past its end.
INSTANTIATE_TEST_SUITE_P(
    Formulas, MathParserCases,
    ::testing::Values(TMathCase{"2^3", 8, -1, 0}, TMathCase{"0^2", 0, 0, 0}, TMathCase{"(-2)^2", 0, 0, 0},
                      TMathCase{"2^3^2", 512, -1, 0}, TMathCase{"-2^2", 0, 0, 0},
                      TMathCase{"2^-1", 0.5, -1, 0}, TMathCase{"7 mod 2 * 3", 3, -1, 0},
                      TMathCase{"3 * 7 mod 2", 0, 4, 7}, TMathCase{"1 + 7 mod 4", 4, -1, 0},
                      TMathCase{"-7 mod 3", -1, -1, 0}, TMathCase{"7.5 mod 2", 0, -1, 0},
                      TMathCase{"5 mod 0.4", 0, 0, 0}, TMathCase{"(3 * 7 mod 2)", 0, 6, 0},
                      TMathCase{".5+1", 1.5, -1, 0}, TMathCase{"1.2.3", 0, 4, 4}, TMathCase{"5.", 5, -1, 0},
                      TMathCase{"1E12345", 0, 4, 7}, TMathCase{"1.5e+2", 150, -1, 0},
                      TMathCase{"2E", 0, 7, 2}, TMathCase{"1E-", 0, 7, 2}, TMathCase{".", 0, 3, 1},
                      TMathCase{"ROUND(2.5)", 2, -1, 0}, TMathCase{"ROUND(3.5)", 4, -1, 0},
                      TMathCase{"round(-2.5)", -2, -1, 0}, TMathCase{"TRUNC(-2.7)", -2, -1, 0},
                      TMathCase{"ROUND(2E9)", 0, 0, 0}, TMathCase{"SQRT(16)+SQR(3)+ABS(-1)", 14, -1, 0},
                      TMathCase{"SQRT(-1)", 0, 0, 0}, TMathCase{"LN(0)", 0, 0, 0},
                      TMathCase{"EXP(0)+COS(0)+SIN(0)+ATAN(0)", 2, -1, 0}, TMathCase{"EXP(11357)", 0, 0, 0},
                      TMathCase{"COS(1E19)", 0, 0, 0}, TMathCase{"SQRT 4", 0, 5, 6},
                      TMathCase{"1/0", 0, 0, 0}, TMathCase{"10/4-1", 1.5, -1, 0},
                      TMathCase{"Price * x_1", 50, -1, 0}, TMathCase{"PRICE", 0, 3, 1},
                      TMathCase{"qty + 1", 0, 3, 1}, TMathCase{"--1", 0, 3, 2}, TMathCase{"2*-3", -6, -1, 0},
                      TMathCase{"", 0, 3, 1}, TMathCase{"1 +", 0, 3, 4}, TMathCase{"(1+2", 0, 6, 5},
                      TMathCase{"1)", 0, 4, 2}, TMathCase{"2 (3)", 0, 4, 3}, TMathCase{"1 # 2", 0, 4, 3},
                      TMathCase{"!", 0, 0, 0}, TMathCase{"1 + !", 0, 0, 0},
                      TMathCase{"(((((((((((( 1 ))))))))))))", 1, -1, 0},
                      TMathCase{"((((((((((((((((1))))))))))))))))", 0, 1, 0}));

// The program's factory gives this parser to the data module's invoices.
TEST(MathParserFactory, TheCalculationInstallsTheParser)
{
    // This has to come first: the factory call and the service check below rely on what it
    // installs.
    InstallDeclarationCalc();
    const std::unique_ptr<IFormulaParser> parser = CreateFormulaParser();
    ASSERT_TRUE(parser);
    parser->SetParseString(QStringLiteral("2*(3+4)"));
    EXPECT_TRUE(parser->Parse());
    EXPECT_DOUBLE_EQ(parser->ParseValue(), 14);
    // and the customs value recalculation of a goods item whose sheet a vehicle card or a linked document
    // filled
    EXPECT_TRUE(bool(CardFillServices().CalcDtsGoodsItem));
}

} // namespace
