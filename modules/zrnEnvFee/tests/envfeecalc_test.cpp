// SPDX-License-Identifier: GPL-3.0-or-later
// The fee formulas and the texts the reports and queries are made of.
#include "modules/zrnEnvFee/envfeedm.h"
#include "modules/zrnEnvFee/envfeereports.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <gtest/gtest.h>

#include <memory>

using namespace envfee;

namespace {

// Checks the fee arithmetic and the text helpers against literal results, with no window and no
// running program. The goods formulas run as a parameterized suite: each TGoodsSumCase goes
// through EnvFeeGoodsRecMass, and the mass computed there, not the expected one, is passed on to
// EnvFeeGoodsSum. The other tests feed the helpers with literals, a TEnvFeeReportSettings or the
// one-row dataset that EnvFeePayer builds. The tests share no state, so their order does not
// matter.
struct TGoodsSumCase
{
    double rate, recstd, mass, recmass, summa;
};

class EnvFeeGoodsRow : public ::testing::TestWithParam<TGoodsSumCase>
{
};

// EMAIL is defined but not filled, so the contact text meets an empty payer field. The caller owns
// the dataset, and a pointer taken with get() is good only as long as that owner lives.
std::unique_ptr<TDataSet> EnvFeePayer(const QString &kpp, const QString &ogrn)
{
    auto ds = std::make_unique<TDataSet>();
    for (const char *name : {"KPP", "OGRN", "PHONE", "EMAIL"})
        ds->FieldDefs().Add(QLatin1String(name), ftString, 150);
    ds->CreateDataSet();
    // Append opens the new row for writing and Post stores it; the field values have to be set
    // between the two.
    ds->Append();
    ds->FieldByName(QStringLiteral("KPP"))->SetAsString(kpp);
    ds->FieldByName(QStringLiteral("OGRN"))->SetAsString(ogrn);
    ds->FieldByName(QStringLiteral("PHONE"))->SetAsString(QStringLiteral("+7 495 000-00-00"));
    ds->Post();
    return ds;
}

} // namespace

TEST_P(EnvFeeGoodsRow, WasteMassAndFeeRoundedToKopecks)
{
    const TGoodsSumCase &c = GetParam();
    // First case: 20 percent of 1000 is 200, and 4000 * 200 / 1000 is 800. Second case: 10 percent
    // of 1 is 0.1, and 1250 * 0.1 / 1000 is 0.125.
    const double recmass = EnvFeeGoodsRecMass(c.recstd, c.mass);
    EXPECT_DOUBLE_EQ(recmass, c.recmass);
    EXPECT_DOUBLE_EQ(EnvFeeGoodsSum(c.rate, recmass), c.summa);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvFeeGoodsRow,
                         ::testing::Values(TGoodsSumCase{4000, 20, 1000, 200, 800},
                                           // 0.125 is stored as 0.13: halves away from zero
                                           TGoodsSumCase{1250, 10, 1, 0.1, 0.13},
                                           TGoodsSumCase{0, 20, 1000, 200, 0}));

TEST(EnvFeePackagingRow, KeepsTheFullPrecisionOfItsFee)
{
    // RECSTD 10, PKWEIGHT 15: RECWEIGHT 1.5; RATE 8000, KOEF 1.5
    EXPECT_DOUBLE_EQ(EnvFeePackagingSum(8000, 10.0 * 15 / 100, 1.5), 18);
    // Rounding to two places as the goods fee does would turn 0.0125 into 0.01.
    EXPECT_DOUBLE_EQ(EnvFeePackagingSum(1000, 0.0125, 1), 0.0125) << "not rounded to kopecks";
}

TEST(EnvFeeGroupName, IsTheTextBetweenTheFirstTwoQuotes)
{
    EXPECT_EQ(EnvFeeGroupName(QStringLiteral("Группа 23 \"Оборудование\" (\"иное\")")),
              QStringLiteral("Оборудование"));
    // QString() compares equal to any empty string, so a null and an empty result both pass.
    EXPECT_EQ(EnvFeeGroupName(QStringLiteral("без кавычек")), QString());
}

TEST(EnvFeePayerFilter, FollowsTheTickedBoxes)
{
    TEnvFeeReportSettings s;
    // Both boxes are ticked in fresh settings. The two columns are compared with the same
    // parameter, so one bound number serves both.
    EXPECT_EQ(BuildPayerFilter(s), QStringLiteral(" AND (Decl.G084C = :G084C OR Decl.G144C = :G084C)"));
    s.ByRecipient = false;
    EXPECT_EQ(BuildPayerFilter(s), QStringLiteral(" AND (Decl.G144C = :G084C)"));
}

TEST(EnvFeeGeneralInfo, PeriodContactAndLegalEntity)
{
    TEnvFeeReportSettings s;
    EXPECT_EQ(EnvFeePeriodText(s), QString());
    s.BeginDate = QDate(2024, 1, 1);
    s.EndDate = QDate(2024, 3, 31);
    EXPECT_EQ(EnvFeePeriodText(s), QStringLiteral("за период с 01.01.2024 по 31.03.2024"));
    // The dates are still set here: a year takes precedence over them.
    s.Year = 2024;
    EXPECT_EQ(EnvFeePeriodText(s), QStringLiteral("за 2024 год"));

    s.PersonPosition = QStringLiteral("Бухгалтер");
    s.PersonLastName = QStringLiteral("Иванова");
    s.PersonPatronymic = QStringLiteral("Петровна");
    const std::unique_ptr<TDataSet> entrepreneur = EnvFeePayer(QString(), QStringLiteral("304770000000001"));
    EXPECT_EQ(EnvFeeContactText(entrepreneur.get(), s),
              QStringLiteral("+7 495 000-00-00, Бухгалтер, Иванова, Петровна"))
        << "empty parts are left out";
    EXPECT_FALSE(EnvFeeIsLegalEntity(entrepreneur.get())) << "no KPP and an OGRN of 15 characters";
    EXPECT_TRUE(
        EnvFeeIsLegalEntity(EnvFeePayer(QStringLiteral("770101001"), QStringLiteral("1027700000001")).get()));
    // Without a KPP the length of the OGRN decides: 13 characters mean a legal entity, 15 an
    // entrepreneur.
    EXPECT_TRUE(EnvFeeIsLegalEntity(EnvFeePayer(QString(), QStringLiteral("1027700000001")).get()));
}

TEST(EnvFeeQuotedSql, QuotesNamesButNotKeywordsParametersOrTexts)
{
    // Each part of a dotted name is quoted on its own, while the star, CAST with its type and the
    // spaced text literal stay as they are.
    EXPECT_EQ(
        EnvFeeQuotedSql(QStringLiteral("SELECT Decl.Abbr AS ABBR, ENVFEE1.* FROM Decl WHERE G011 = 'ИМ x' "
                                       "AND ND = :ND AND CAST(DELETED AS INTEGER) = 0")),
        QStringLiteral("SELECT \"Decl\".\"Abbr\" AS \"ABBR\", \"ENVFEE1\".* FROM \"Decl\" WHERE \"G011\" = "
                       "'ИМ x' AND \"ND\" = :ND AND CAST(\"DELETED\" AS INTEGER) = 0"));
}
