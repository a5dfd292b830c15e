// SPDX-License-Identifier: GPL-3.0-or-later
// The supplement print documents over fake box print texts, and the stored
// supplement text of a declaration of memory tables.
#include "printing/supplements/allprinttext.h"

#include "declaration/tests/modelfixture.h"
#include "printing/tests/supplementfakes.h"

namespace {

const QString s_allNd = QStringLiteral("10702020/100125/0000001");

// Each test builds a declaration in memory tables, narrows or sets the fake box texts, then
// compares member names, joined text or the stored OUTSIDE field. The base SetUp must run before
// the conditions are loaded.
class SupplementDocuments : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Type 40 meets condition 1 and type 61 condition 24, so changing TYP_DCL is enough to
        // switch the conditional boxes on.
        loadConditions({{40, 1}, {61, 24}});
    }
    // Numbers the goods from 1 to n in G32; the fakes show that number, as in "31:2" for box 31 of
    // item 2.
    void items(int n)
    {
        for (int i = 1; i <= n; ++i)
            append(module.Doblist, {{QStringLiteral("ND"), s_allNd}, {QStringLiteral("G32"), i}});
    }
    QString outside() { return module.Decl->FieldByName(QStringLiteral("OUTSIDE"))->AsString(); }

    TFakeBoxTexts fakes;
};

TEST_F(SupplementDocuments, TheMembersComeInTheirOrderWithTheBoxes20And52OnlyUnderCondition24)
{
    declare(40);
    TAllPrintText all(s_allNd, 0, SupplementPrintFlags);
    EXPECT_EQ(all.MemberNames(),
              (QStringList{"TVREMVVPrintText", "TG18PrintText", "TG21PrintText", "TG29PrintText",
                           "TG30PrintText", "TGBPrintText", "TG48PrintText", "TG32PrintText"}));
    edit(module.Decl, {{QStringLiteral("TYP_DCL"), 61}});
    TAllPrintText reimport(s_allNd, 0, SupplementPrintFlags);
    // Index 7 held TG32PrintText for type 40; for type 61 the three conditional members start
    // there. Only these three positions are compared.
    EXPECT_EQ(reimport.MemberNames().mid(7, 3),
              (QStringList{"TEECG20PrintText", "TG52PrintText", "TG52PrintTextBack"}));
    // The ND contains slashes itself, so the full string is 10702020/100125/0000001/0/73: NPP 0,
    // then flags 73.
    EXPECT_EQ(fakes.made.value(QStringLiteral("TG18PrintText")), QStringLiteral("%1/0/73").arg(s_allNd))
        << "every member is made with the document's ND, NPP and flags";

    setSetting("Гр47Дополнение", "Нет");
    EXPECT_EQ(TG32PrintText(s_allNd, 0, 73).MemberNames(),
              (QStringList{"TG31PrintText", "TG40PrintText", "TG44PrintText", "TIPOPrintText"}));
    setSetting("Гр47Дополнение", "Да");
    EXPECT_EQ(
        TG32PrintText(s_allNd, 0, 73).MemberNames(),
        (QStringList{"TG31PrintText", "TG40PrintText", "TG44PrintText", "TG47PrintText", "TIPOPrintText"}));
}

TEST_F(SupplementDocuments, TheGoodsPartGoesItemByItemOrBoxByBoxAsTheSettingsSay)
{
    declare(40);
    items(3);
    // Leaves two boxes per item, so three items give six pieces, with a blank line between pieces
    // and none at the end.
    fakes.only({"TG31PrintText", "TG40PrintText"});
    setSetting("ВсеВОсновной", "Да");
    setSetting("ОборотВсеНаОбщПоТоварам", "Да");
    EXPECT_EQ(TG32PrintText(s_allNd, 0, 73).GetText(0),
              QStringLiteral("31:1\r\n\r\n40:1\r\n\r\n31:2\r\n\r\n40:2\r\n\r\n31:3\r\n\r\n40:3"));
    // Only this setting changes between the halves: the order turns from 31:1, 40:1, 31:2 into
    // every box 31 first, then every box 40.
    setSetting("ОборотВсеНаОбщПоТоварам", "Нет");
    EXPECT_EQ(TG32PrintText(s_allNd, 0, 73).GetText(0),
              QStringLiteral("31:1\r\n\r\n31:2\r\n\r\n31:3\r\n\r\n40:1\r\n\r\n40:2\r\n\r\n40:3"));
}

TEST_F(SupplementDocuments, TheStoredTextHasSpacesForTabsAndFollowsTheCaseSetting)
{
    declare(40);
    items(1);
    fakes.only({"TG18PrintText", "TG31PrintText"});
    // The tab and the lower-case letters make both conversions visible in one text.
    fakes.texts[QStringLiteral("TG18PrintText")] = QStringLiteral("вагон\t№1");
    setSetting("ПечатьЗаглавнымиБуквами", "Да");
    RebuildDeclOutsideText(s_allNd);
    EXPECT_EQ(outside(), QStringLiteral("ВАГОН №1\r\n\r\n31:1"));
    // The rebuild has to post its change, not leave the record in edit state.
    EXPECT_FALSE(IsEditState(module.Decl->State()));
    EXPECT_TRUE(IsOutsideTextGenerated(false));
    edit(module.Decl, {{QStringLiteral("OUTSIDE"), QStringLiteral("ПРАВКА")}});
    EXPECT_FALSE(IsOutsideTextGenerated(false)) << "edited after it was made";
}

TEST_F(SupplementDocuments, ABlockedDeclarationKeepsItsTextAndMissingMembersAreLeftOut)
{
    declare(40, {{QStringLiteral("OUTSIDE"), QStringLiteral("СТАРЫЙ")},
                 {QStringLiteral("BLOCK"), QStringLiteral("02")}});
    RebuildDeclOutsideText(s_allNd);
    EXPECT_EQ(outside(), QStringLiteral("СТАРЫЙ"));
    // Clearing BLOCK lets the next rebuild through, so the old text gives way to an empty one.
    edit(module.Decl, {{QStringLiteral("BLOCK"), QString()}});
    fakes.only({});
    RebuildDeclOutsideText(s_allNd);
    EXPECT_EQ(outside(), QString()) << "no box print texts, no goods: an empty supplement";
}

TEST_F(SupplementDocuments, TheAdjustmentsTextGoesIntoItsCorrection)
{
    declare(40);
    items(1);
    append(module.kdt, {{QStringLiteral("ND"), s_allNd}, {QStringLiteral("NPP"), 1}});
    // The second correction is the control: rebuilding NPP 1 must leave its OUTSIDE empty.
    append(module.kdt, {{QStringLiteral("ND"), s_allNd}, {QStringLiteral("NPP"), 2}});
    fakes.only({"TG31PrintText"});
    RebuildKdtOutsideText(s_allNd, 1);
    // Stops the test if the row isn't found, as the next line reads whichever row is current.
    ASSERT_TRUE(module.kdt->Locate(QStringLiteral("NPP"), 1));
    EXPECT_EQ(module.kdt->FieldByName(QStringLiteral("OUTSIDE"))->AsString(), QStringLiteral("31:1"));
    EXPECT_EQ(fakes.made.value(QStringLiteral("TG31PrintText")), QStringLiteral("%1/1/73").arg(s_allNd));
    ASSERT_TRUE(module.kdt->Locate(QStringLiteral("NPP"), 2));
    EXPECT_EQ(module.kdt->FieldByName(QStringLiteral("OUTSIDE"))->AsString(), QString());
}

} // namespace
