// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/dtssheets.h"

#include "declaration/model/dtsmethods.h"
#include "declaration/tests/modelfixture.h"

#include <gtest/gtest.h>

namespace {

// Checks how goods items are spread over DTS sheets, using the declaration model of the base
// fixture. declaration() fills the header and the goods rows under this shared number, d10a() runs
// the refresh and reads the resulting field, and sheets() turns the layout into text that compares
// in one step. The later tests cover the group that shapes the layout, first as a function of
// plain values and then through the tables.
const QString s_sheetsNd = QStringLiteral("10702020/100125/0000001");

class DtsSheets : public TDeclModelTest
{
protected:
    // The declaration with its DTS and one goods item per G451 text, all in the DTS.
    void declaration(int form, const QString &method, const QStringList &g451, const QString &isEq = {})
    {
        declare(1);
        append(module.dts, {{QStringLiteral("ND"), s_sheetsNd},
                            {QStringLiteral("Form"), form},
                            {QStringLiteral("Method"), method},
                            {QStringLiteral("IsEQ"), isEq}});
        // Items are numbered from 1, so the text at index 0 belongs to item 1 in the layout.
        for (int i = 0; i < g451.size(); ++i)
            append(module.Doblist, {{QStringLiteral("ND"), s_sheetsNd},
                                    {QStringLiteral("G32"), i + 1},
                                    {QStringLiteral("G451"), g451.at(i)},
                                    {QStringLiteral("IsDts"), true}});
        // The appends leave the cursor on the last item; the tests start from the first.
        module.Doblist->First();
    }
    static QStringList sheets()
    {
        QStringList texts;
        for (const TDTSDiffList &sheet : DtsSheetLayout()) {
            QStringList items;
            for (const TDTSDiffEntry &e : sheet.Entries)
                items << QStringLiteral("%1@%2.%3").arg(e.Item).arg(e.Sheet).arg(e.Position);
            texts << items.join(u' ');
        }
        return texts;
    }
    // The field is brought up to date by the refresh, so a test may change rows between two calls
    // and read the new value.
    QString d10a()
    {
        RefreshDTSAfterChange();
        return module.dts->FieldByName(QStringLiteral("D10A"))->AsString();
    }
};

TEST_F(DtsSheets, AMixedDtsStartsASheetWhereTheGroupChanges)
{
    // Method 64 is the mixed one: the group comes from the G451 of the goods item.
    declaration(2, QStringLiteral("64"),
                {QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("2")});
    // D10A counts the sheets after the first: three sheets here give 2.
    EXPECT_EQ(d10a(), QStringLiteral("2"));
    // Item 4 has the method of items 1 and 2 but does not go back to sheet 1, which still has a
    // free place, because item 3 came between them.
    EXPECT_EQ(sheets(),
              (QStringList{QStringLiteral("1@1.1 2@1.2"), QStringLiteral("3@2.1"), QStringLiteral("4@3.1")}));
    const TDTSDiffEntry third = GetDtsSheetPosition(2, 64, QStringLiteral("4"), 3, QString());
    EXPECT_EQ(std::tie(third.Item, third.Sheet, third.Position), std::make_tuple(3, 2, 1));
    // Item 9 is not in the layout, so the entry comes back with all three numbers zero.
    const TDTSDiffEntry none = GetDtsSheetPosition(2, 64, QString(), 9, QString());
    EXPECT_EQ(std::tie(none.Item, none.Sheet, none.Position), std::make_tuple(0, 0, 0));
}

TEST_F(DtsSheets, GroupFourTakesASheetPerItem)
{
    // For form 2 a G451 of 6 means group 4, so five items need five sheets and D10A is 4.
    declaration(2, QStringLiteral("64"), QStringList(5, QStringLiteral("6")));
    EXPECT_EQ(d10a(), QStringLiteral("4"));
    EXPECT_EQ(GetDtsSheetCount(), 5);
}

TEST_F(DtsSheets, OtherGroupsTakeThreeItemsToASheet)
{
    // Seven items split 3 + 3 + 1, which is three sheets and a D10A of 2.
    declaration(2, QStringLiteral("64"), QStringList(7, QStringLiteral("3")));
    EXPECT_EQ(d10a(), QStringLiteral("2"));
    EXPECT_EQ(sheets(), (QStringList{QStringLiteral("1@1.1 2@1.2 3@1.3"), QStringLiteral("4@2.1 5@2.2 6@2.3"),
                                     QStringLiteral("7@3.1")}));
}

TEST_F(DtsSheets, ADtsOfOneMethodCountsItsGoodsItems)
{
    // Three items just fill the first sheet, and D10A is then empty rather than 0.
    declaration(1, QStringLiteral("1"), QStringList(3, QString()));
    EXPECT_EQ(d10a(), QString());
    // Ten items need four sheets, three of them after the first.
    for (int g32 = 4; g32 <= 10; ++g32)
        append(module.Doblist, {{QStringLiteral("ND"), s_sheetsNd},
                                {QStringLiteral("G32"), g32},
                                {QStringLiteral("IsDts"), true}});
    EXPECT_EQ(d10a(), QStringLiteral("3"));
    // The flag empties D10A although the ten items are still there.
    edit(module.dts, {{QStringLiteral("IsEQ"), QStringLiteral("True")}});
    EXPECT_EQ(d10a(), QString()) << "goods of equal figures";
    // Takes a single row out of the DTS, so the count drops from 10 to 9.
    edit(module.Doblist, {{QStringLiteral("IsDts"), false}});
    EXPECT_EQ(CountDtsGoods(s_sheetsNd), 9);
}

struct TGroupCase
{
    int form, flags;
    const char *g451, *g452;
    int group;
};

TEST(DtsGoodsGroup, ByFormMethodAndTheGoodsMethod)
{
    // Flags 6 give group 4 while 4 alone gives 1, so a combined value does not follow its lowest
    // bits here. The second code matters for form 2 with "6", where "1" turns group 4 into 5; for
    // form 3 the same pair stays in group 1.
    for (const TGroupCase &c :
         {TGroupCase{2, 64, "2", "", 1}, TGroupCase{2, 64, "4", "", 2}, TGroupCase{2, 64, "5", "", 3},
          TGroupCase{2, 64, "6", "1", 5}, TGroupCase{2, 64, "6", "", 4}, TGroupCase{2, 64, "x", "", 1},
          TGroupCase{3, 64, "1", "", 1}, TGroupCase{3, 64, "6", "1", 1}, TGroupCase{3, 64, "4", "", 2},
          TGroupCase{4, 32, "6", "", 2}, TGroupCase{4, 8, "", "", 2}, TGroupCase{1, 2, "", "", 1},
          TGroupCase{2, 1, "", "", 5}, TGroupCase{2, 4, "", "", 1}, TGroupCase{2, 8, "", "", 2},
          TGroupCase{2, 16, "", "", 3}, TGroupCase{2, 6, "", "", 4}}) {
        // The rows share one test, so the trace is what tells which of them failed.
        SCOPED_TRACE(
            QStringLiteral("%1/%2/%3/%4").arg(c.form).arg(c.flags).arg(c.g451, c.g452).toStdString());
        EXPECT_EQ(GetDtsGoodsGroup(c.form, c.flags, QLatin1String(c.g451), QLatin1String(c.g452)), c.group);
    }
}

// The method test that the method predicates rest on.
TEST_F(DtsSheets, TheMethodTestOfTheDts)
{
    // The blank method and G451 are placeholders that the loop overwrites for each case.
    declaration(2, QString(), {QString()});
    struct TCase
    {
        int form;
        const char *method, *g451;
        int group;
    };
    // For form 2, method 64 takes the group from G451: "4" gives 2. Form 3 with the same values
    // gives 255, and an empty method gives 0.
    for (const TCase &c :
         {TCase{2, "", "", 0}, TCase{4, "1", "", 4}, TCase{2, "6", "", 4}, TCase{2, "2", "", 1},
          TCase{4, "8", "", 2}, TCase{3, "16", "", 0}, TCase{2, "64", "7", 1}, TCase{3, "64", "4", 255},
          TCase{2, "64", "4", 2}, TCase{4, "32", "5", 3}}) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(c.form).arg(c.method, c.g451).toStdString());
        edit(module.dts,
             {{QStringLiteral("Form"), c.form}, {QStringLiteral("Method"), QLatin1String(c.method)}});
        module.PushChangeLock(true); // the method as given, without the DTS rules of G451
        edit(module.Doblist, {{QStringLiteral("G451"), QLatin1String(c.g451)}});
        module.PopChangeLock();
        EXPECT_EQ(CheckDTSMethod(module.dts, module.Doblist, QStringLiteral("?")), c.group);
    }
    // The header still holds the last case, form 4 with method 32, whose group 3 came from the
    // goods item.
    EXPECT_EQ(CheckDTSMethod(module.dts, nullptr, QStringLiteral("?")), 255) << "mixed without goods";
    // The same tables gave 3 with "?"; the text passed here replaces that answer with 0.
    EXPECT_EQ(CheckDTSMethod(module.dts, module.Doblist, QStringLiteral("1")), 0) << "the text given";
}

} // namespace
