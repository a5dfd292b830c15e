// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of a goods item's packages and sub-rows on memory tables.
#include "declaration/tests/modelfixture.h"

#include "declaration/model/packages.h"
#include "platform/error/zrnerror.h"
#include "tests/support/expectthrow.h"

namespace {

const QString s_nd = QStringLiteral("10702020/100125/0000001");

// Fixture with a declaration of type 31 and one goods item, whose G38 is 100 and G315A is 0. The
// tests edit one table and read what the model's rules wrote to it or to another.
class Packages : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        declare(31);
        goods({{QStringLiteral("G38"), 100}, {QStringLiteral("G315A"), 0}});
    }
    // Text of a field in the current record; after a rule or an append has moved the table, Locate
    // the row first.
    QString f(TDataSet *t, const char *name) { return t->FieldByName(QLatin1String(name))->AsString(); }
};

TEST_F(Packages, APalletWeightMakesOnePalletRow)
{
    // Setting the weight on the goods item creates the pallet row in PK and then the package text
    // back in the goods item. That text joins PKINF, the count and the kind: "…-1/PX".
    edit(module.Doblist, {{QStringLiteral("PKWEIGHT3"), 120}});
    ASSERT_TRUE(module.PK->Locate(QStringLiteral("PKSIGN"), QStringLiteral("3")));
    EXPECT_EQ(f(module.PK, "PKVID"), u"PX");
    EXPECT_EQ(f(module.PK, "PKKOLVO"), u"1");
    EXPECT_EQ(f(module.PK, "PKWEIGHT"), u"120");
    EXPECT_EQ(f(module.PK, "PKINF"), u"Поддоны общим весом 120 кг.");
    EXPECT_EQ(f(module.Doblist, "G313"), u"Поддоны общим весом 120 кг.-1/PX") << "the package text follows";

    edit(module.Doblist, {{QStringLiteral("PKWEIGHT3"), 150}});
    // A row still being edited is posted first, so the count and the texts are read from a
    // finished record.
    PostIfEditing(module.PK);
    EXPECT_EQ(module.PK->RecordCount(), 1) << "no second pallet row";
    EXPECT_EQ(f(module.PK, "PKWEIGHT"), u"150");
    EXPECT_EQ(f(module.PK, "PKINF"), u"Поддоны общим весом 150 кг.") << "the weight rule follows";
    // The two tables update each other, and the lock must be released again once they are done.
    EXPECT_FALSE(module.ChangeLock());
}

TEST_F(Packages, WeightsPerPieceAndUnitAreCalculated)
{
    append(module.PK, {{QStringLiteral("ND"), s_nd},
                       {QStringLiteral("G32"), 1},
                       {QStringLiteral("PKSIGN"), QStringLiteral("1")},
                       {QStringLiteral("PKVID"), QStringLiteral("CT")},
                       {QStringLiteral("PKKOLVO"), 4}});
    // The package row was added directly, so the caches are prepared again before the weights are
    // worked out.
    module.PreparePackageCaches(true);
    module.Doblist->First();
    // G38 already holds 100; writing it again sets off the calculation. 100 over 4 packages gives
    // 25, while a zero G315A gives null and no division.
    edit(module.Doblist, {{QStringLiteral("G38"), 100}});
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("PKWEIGHT1"))->AsFloat(), 25);
    EXPECT_TRUE(module.Doblist->FieldByName(QStringLiteral("PKWEIGHT2"))->IsNull()) << "G315A is 0";
    EXPECT_EQ(PalletText(QString()), QString());
}

TEST_F(Packages, DescriptionRowsAreNumberedAndTakeTheirRowsWithThem)
{
    for (int expected : {1, 2}) {
        module.TOVG->Append();
        module.TOVG->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
        module.TOVG->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
        // Both numbers are there before Post, as soon as ND and G32 are set. Each row is posted so
        // that the next one counts from it.
        EXPECT_EQ(module.TOVG->FieldByName(QStringLiteral("G32G"))->AsInteger(), expected);
        EXPECT_EQ(module.TOVG->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), expected);
        module.TOVG->Post();
    }
}

TEST_F(Packages, IntellectualPropertyRowsMarkTheirGoodsItem)
{
    append(module.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 2}});
    module.IPODT->Append();
    module.IPODT->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
    module.IPODT->FieldByName(QStringLiteral("G32"))->SetAsInteger(0);
    // The refused Post leaves the new row open, so the number can be corrected and the same row
    // posted.
    EXPECT_THROW_TEXT(module.IPODT->Post(), EZRNError, QStringLiteral("Неправильный номер товара"));
    module.IPODT->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
    module.IPODT->Post();
    ASSERT_TRUE(module.Doblist->Locate(QStringLiteral("G32"), 2));
    EXPECT_EQ(f(module.Doblist, "G332"), u"И");
    // The other goods item is checked too: the mark goes by G32 and not by the row the table
    // happens to stand on.
    ASSERT_TRUE(module.Doblist->Locate(QStringLiteral("G32"), 1));
    EXPECT_EQ(f(module.Doblist, "G332"), QString());
}

TEST_F(Packages, ContainerCodesAndTheirText)
{
    append(module.DCLDINFO, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("NGR"), QStringLiteral("31")},
                             {QStringLiteral("TYP_NGR"), QStringLiteral("03")}});
    // The text is taken apart: the first two letters go to one code field each, and the remaining
    // 12 to IND_TEXT.
    edit(module.DCLDINFO, {{QStringLiteral("TEXT2"), QStringLiteral("AB12")}});
    EXPECT_EQ(f(module.DCLDINFO, "CODE_EDI2"), u"A");
    EXPECT_EQ(f(module.DCLDINFO, "CODE_EDI3"), u"B");
    EXPECT_EQ(f(module.DCLDINFO, "IND_TEXT"), u"12");
    edit(module.DCLDINFO, {{QStringLiteral("CODE_EDI3"), QString()}});
    // Changing a part rebuilds the text. With one of the two codes empty the A is left out as
    // well, and two zeros stand before the 12.
    EXPECT_EQ(f(module.DCLDINFO, "TEXT2"), u"0012");
}

} // namespace
