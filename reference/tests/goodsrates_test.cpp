// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/goodsrates.h"

#include "data/client/cdsquery.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/tests/tnved_fixture.h"

namespace {

const QString s_goodsRatesWine = QStringLiteral("2204101100");
const QString s_goodsRatesCar = QStringLiteral("8703231981");

// Goods rows in memory with a few of the declaration's rate fields (no
// EXPCODE, no STUFF1) and their other-country rows.
class GoodsRatesTest : public TTnvedModuleHost
{
protected:
    void SetUp() override
    {
        TTnvedModuleHost::SetUp();
        goods = std::make_unique<TDataSet>();
        for (const char *f :
             {"G33", "G34", "EXP", "NDS", "NDSEDI", "AKC", "AKCCODE", "MARK", "ECO", "IMPDEMP"})
            goods->FieldDefs().Add(QLatin1String(f), ftString, 20);
        goods->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
        goods->CreateDataSet();
        countries = TnvedGoodsCountryRows();
    }
    void add(int g32, const QString &code, const QString &country)
    {
        goods->Append();
        goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        goods->FieldByName(QStringLiteral("G33"))->SetAsString(code);
        goods->FieldByName(QStringLiteral("G34"))->SetAsString(country);
        goods->FieldByName(QStringLiteral("NDS"))->SetAsString(QStringLiteral("10"));
        goods->FieldByName(QStringLiteral("ECO"))->SetAsString(QStringLiteral("7"));
        goods->Post();
        countries->Append();
        countries->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("D1"));
        countries->FieldByName(QStringLiteral("G32"))->SetAsString(QString::number(g32));
        countries->FieldByName(QStringLiteral("MIN"))->SetAsString(QStringLiteral("99"));
        countries->Post();
    }
    QString value(int g32, const char *field)
    {
        EXPECT_TRUE(goods->Locate(QStringLiteral("G32"), g32));
        return goods->FieldByName(QLatin1String(field))->AsString();
    }
    std::unique_ptr<TDataSet> goods, countries;
};

} // namespace

TEST_F(GoodsRatesTest, OneSignTakesTheBaseRateAndLeavesTheOthers)
{
    add(1, s_goodsRatesWine, QStringLiteral("999"));
    ReplaceRateWithBase(2022, 3, goods.get(), countries.get(), nullptr, QStringLiteral("D1"));
    goods->Post();
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("20"));
    EXPECT_TRUE(value(1, "AKC").isEmpty()) << "another sign is left alone";
    // regression: the environmental fee was taken from the marking
    ReplaceRateWithBase(2022, 29, goods.get(), countries.get(), nullptr, QStringLiteral("D1"));
    if (IsEditState(goods->State()))
        goods->Post();
    EXPECT_EQ(value(1, "ECO"), QStringLiteral("7")) << "a nomenclature without a fee leaves the item's";
    ReplaceRateWithBase(2022, 30, goods.get(), countries.get(), nullptr, QStringLiteral("D1"));
    EXPECT_EQ(countries->RecordCount(), 0) << "a country without an other-country rate keeps no row";
}

TEST_F(GoodsRatesTest, AllSignsOfAllGoodsAfterAYesAndNothingAfterANo)
{
    add(1, s_goodsRatesWine, QStringLiteral("999"));
    add(2, QStringLiteral("0000000000"), QStringLiteral("999"));
    add(3, s_goodsRatesWine, QStringLiteral("999"));
    answers.answer(idNo);
    EXPECT_FALSE(ReplaceAllRatesWithBase(2022, goods.get(), countries.get(), QStringLiteral("D1")));
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("10"));
    answers.answer(idYes);
    EXPECT_TRUE(ReplaceAllRatesWithBase(2022, goods.get(), countries.get(), QStringLiteral("D1")));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Внимание! Будут изменены ставки по всем товарам. Продолжаем?"));
    EXPECT_EQ(goods->State(), dsBrowse);
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("20"));
    EXPECT_EQ(value(1, "AKCCODE"), QStringLiteral("5010"));
    EXPECT_EQ(value(3, "AKCCODE"), QStringLiteral("5010"));
    EXPECT_EQ(value(2, "NDS"), QStringLiteral("10")) << "a code the version lacks is left alone";
    EXPECT_EQ(countries->RecordCount(), 1) << "only the unknown code keeps its row";
}

TEST_F(GoodsRatesTest, EachGoodsItemGetsTheOtherCountryRateOfItsOwnCountry)
{
    std::unique_ptr<TcdsQuery> all = dm->OpenTnvedCCRow(2022, s_goodsRatesCar, QStringLiteral("???"));
    ASSERT_GE(all->RecordCount(), 2);
    QStringList codes;
    for (all->First(); !all->Eof(); all->Next())
        if (!all->FieldByName(QStringLiteral("MIN"))->IsNull())
            codes.append(all->FieldByName(QStringLiteral("CC"))->AsString());
    ASSERT_GE(codes.size(), 2);
    add(1, s_goodsRatesCar, codes[0]);
    add(2, s_goodsRatesCar, codes[1]);
    TGoodsRatesBaseRows rows(2022);
    for (int g32 : {1, 2}) {
        goods->Locate(QStringLiteral("G32"), g32);
        ReplaceRateWithBase(2022, 30, goods.get(), countries.get(), &rows, QStringLiteral("D1"));
    }
    ASSERT_EQ(countries->RecordCount(), 2);
    for (int g32 : {1, 2}) {
        ASSERT_TRUE(countries->Locate(QStringLiteral("G32"), QString::number(g32)));
        EXPECT_EQ(countries->FieldByName(QStringLiteral("CC"))->AsString(), codes[g32 - 1]);
        EXPECT_EQ(countries->FieldByName(QStringLiteral("PRZ"))->AsString(), QStringLiteral("30"));
    }
}

TEST_F(GoodsRatesTest, TheAnalysisMarksBaseAndUnknownRatesAndReadsEachCodeAndCountryOnce)
{
    add(1, s_goodsRatesWine, QStringLiteral("999"));
    add(2, s_goodsRatesWine, QStringLiteral("999"));
    add(3, s_goodsRatesWine, QStringLiteral("156"));
    goods->First();
    goods->Edit();
    goods->FieldByName(QStringLiteral("NDS"))->SetAsString(QStringLiteral("20"));
    goods->Post();
    TGoodsRatesAnalysis analysis(2022, {3, 30});
    QHash<int, TGoodsRateMark> marks;
    goods->Locate(QStringLiteral("G32"), 1);
    EXPECT_EQ(analysis.CompareRow(goods.get(), marks), 0) << "no other-country rate on either side";
    EXPECT_EQ(marks.value(30).Text, QStringLiteral("Нет"));
    EXPECT_EQ(marks.value(3).Diff, 0) << marks.value(3).Text.toStdString();
    goods->Locate(QStringLiteral("G32"), 2);
    EXPECT_EQ(analysis.CompareRow(goods.get(), marks), 2);
    EXPECT_EQ(marks.value(3).Diff, 2) << "10% is not the wine's VAT";
    EXPECT_EQ(marks.value(3).Text, QStringLiteral("10%"));
    EXPECT_EQ(analysis.CodesRead(), 1) << "the second item with the code is compared with the copy";
    goods->Locate(QStringLiteral("G32"), 3);
    analysis.CompareRow(goods.get(), marks);
    // regression: the first item's country decided the other-country rate of all
    EXPECT_EQ(analysis.CodesRead(), 2);
    EXPECT_FALSE(analysis.Texts(s_goodsRatesWine, QStringLiteral("999"), 3).isEmpty());
    EXPECT_TRUE(analysis.Texts(s_goodsRatesWine, QStringLiteral("999"), 1).isEmpty()) << "a sign not checked";
}

TEST_F(GoodsRatesTest, CodesReadAtOnceGiveTheTextsOfCodesReadOneByOne)
{
    std::unique_ptr<TcdsQuery> all = dm->OpenTnvedCCRow(2022, s_goodsRatesCar, QStringLiteral("???"));
    QStringList countries{QStringLiteral("999"), QString()};
    for (all->First(); !all->Eof(); all->Next())
        countries.append(all->FieldByName(QStringLiteral("CC"))->AsString());
    TGoodsRatesAnalysis oneByOne(2022, {});
    TGoodsRatesAnalysis atOnce(2022, {});
    atOnce.ReadCodes(
        {s_goodsRatesCar, s_goodsRatesWine, QStringLiteral("0101210000"), QStringLiteral("0000000000")});
    for (const QString &code :
         {s_goodsRatesCar, s_goodsRatesWine, QStringLiteral("0101210000"), QStringLiteral("0000000000")})
        for (const QString &country : countries)
            for (int sign = 0; sign < 36; ++sign)
                EXPECT_EQ(atOnce.Texts(code, country, sign), oneByOne.Texts(code, country, sign))
                    << code.toStdString() << " " << country.toStdString() << " " << sign;
    EXPECT_EQ(atOnce.Texts(QStringLiteral("0101210000"), QStringLiteral("999"), 1).size(), 2)
        << "the base rate and the alternative";
}
