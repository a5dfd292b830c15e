// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/fielddefaults.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/modelfixture.h"
#include "tests/support/dialoganswers.h"

#include <array>
#include <functional>
#include <vector>

namespace {

// Tests the questions asked about a field (editable, printed, filled, copied, titled) over the
// in-memory tables of the model fixture. Rows go straight into module.Fields, while answers come
// from a per-type cache loaded from it. A row has to be in place before its type is first asked
// about, or the cache has to be dropped or cleared afterwards.
class FieldSettings : public TDeclModelTest
{
protected:
    // A row of the users' settings table.
    void setting(int type, const QString &field, QVariantMap values = {})
    {
        // Both key columns are inserted last, so they win over the same keys in the given values.
        // The upper-case field name is what changeSetting later looks for.
        values.insert(QStringLiteral("Type"), type);
        values.insert(QStringLiteral("Field"), field.toUpper());
        append(module.Fields, values);
    }
    void changeSetting(int type, const QString &field, const QVariantMap &values)
    {
        // Locate makes the wanted row current for the edit. ASSERT leaves just this helper on
        // failure, so the edit of a wrong row is skipped but the calling test runs on.
        ASSERT_TRUE(module.Fields->Locate(QStringLiteral("Type;Field"), QVariantList{type, field.toUpper()}));
        edit(module.Fields, values);
    }
};

// FILL, VISIBLE and PRINT hold refusals: 1 means not filled, not editable, not printed, and 0
// allows it. WITHCOPY is a code: 0 replaces by the default on copying, 1 copies unchanged, 2
// clears.
const QString s_fill = QStringLiteral("FILL");
const QString s_visible = QStringLiteral("VISIBLE");
const QString s_print = QStringLiteral("PRINT");
const QString s_withCopy = QStringLiteral("WITHCOPY");
const QString s_default = QStringLiteral("DEFAULT");
const QString s_name = QStringLiteral("NAME");
const QString s_fieldName = QStringLiteral("FieldName");

// --- a field without a row -----------------------------------------------------------

struct TDefaultCase
{
    const char *name;
    // The questions share one signature, so a single test body can run any of them through this
    // pointer.
    bool (*query)(int, const QString &);
    int type;
    const char *key;
    bool expected;
};

class FieldSettingDefaults : public FieldSettings, public ::testing::WithParamInterface<TDefaultCase>
{
};

TEST_P(FieldSettingDefaults, AnswerWithoutARow)
{
    const TDefaultCase &c = GetParam();
    EXPECT_EQ(c.query(c.type, QString::fromUtf8(c.key)), c.expected);
}

// The ByName questions take the bare field name, such as G31, and the others the full key, such as
// ctG31. Which field counts as the goods description depends on the type: G444 for 1 and 230001,
// but TEXT1 for 343002, where G444 is an ordinary field.
const TDefaultCase s_defaultCases[] = {
    {"EditableOnADeclarationSheet", IsFieldEditable, 1, "ctG31", true},
    {"Printed", IsFieldPrinted, 1, "ctG31", true},
    {"Exported", IsFieldExported, 1, "ctG31", true},
    {"NotClearedOnCopy", IsFieldCopyClearByName, 1, "G31", false},
    {"ReplacedByDefaultOnCopy", IsFieldCopyDefaultByName, 1, "G31", true},
    {"FilledAutomatically", IsFieldAutoFill, 1, "ctG31", true},
    {"SupplementFieldsAreClosed", IsFieldEditable, 230001, "DECL_G44(/):G442", false},
    {"SupplementFieldsArePrinted", IsFieldPrinted, 230001, "DECL_G44(/):G442", true},
    {"GoodsDescriptionIsNotFilled", IsFieldAutoFill, 1, "ctG444", false},
    {"GoodsDescriptionOfAnItem", IsFieldAutoFillByName, 230001, "G444", false},
    {"DtsItemDescriptionIsText1", IsFieldAutoFill, 343002, "DTSDINFO(/):TEXT1", false},
    {"DtsItemG444IsNoDescription", IsFieldAutoFill, 343002, "DTSDINFO(/):G444", true},
    {"TypeWithoutAnyRows", IsFieldEditable, 77777, "X", true},
};

// The case name becomes part of the test's name, so it has to be unique within the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, FieldSettingDefaults, ::testing::ValuesIn(s_defaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

// These are the raw column codes, not yes-or-no answers. Types from 100000 up start with VISIBLE
// 1, that is closed, and 99999 is still open. The copy questions decode one column: the default 1
// is not the clearing code 2, so nothing is cleared, while 0 is the code for replacing by the
// default.
TEST_F(FieldSettings, DefaultsOfMissingColumns)
{
    EXPECT_EQ(DefaultFieldSetting(100000, fsVisible, QStringLiteral("X")), 1);
    EXPECT_EQ(DefaultFieldSetting(99999, fsVisible, QStringLiteral("X")), 0);
    EXPECT_EQ(DefaultFieldSetting(1, fsCopyClear, QStringLiteral("X")), 1);
    EXPECT_EQ(DefaultFieldSetting(1, fsCopyDefault, QStringLiteral("X")), 0);
    EXPECT_EQ(DefaultFieldSetting(43, fsFill, QStringLiteral("G40_NAIM")), 1);
    EXPECT_EQ(DefaultFieldSetting(-1, fsFill, QStringLiteral("G444")), 0) << "no description field";
}

TEST_F(FieldSettings, NullColumnsOfAPostedRowTakeTheDefaults)
{
    module.Fields->Append();
    module.Fields->FieldByName(QStringLiteral("Type"))->SetAsInteger(230001);
    module.Fields->FieldByName(QStringLiteral("Field"))->SetAsString(QStringLiteral("DECL_G44(/):G444"));
    module.Fields->FieldByName(s_print)->SetAsInteger(1);
    // Has to run while the appended row is still pending, since it writes into the null columns.
    // PRINT was set above and must survive.
    FillNullFieldSettings(module.Fields);
    module.Fields->Post();
    const auto value = [&](const QString &column) { return module.Fields->FieldByName(column)->AsInteger(); };
    EXPECT_EQ(value(s_visible), 1) << "a supplement field is closed";
    EXPECT_EQ(value(s_fill), 1) << "the goods description";
    EXPECT_EQ(value(QStringLiteral("OUTPUT")), 0);
    EXPECT_EQ(value(s_withCopy), 1) << "copied unchanged";
    EXPECT_EQ(value(s_print), 1) << "a given value stays";
}

// --- stored rows -----------------------------------------------------------------------

TEST_F(FieldSettings, StoredValuesDecodeByKind)
{
    // rows as another program may have stored them: the posting rule that
    // fills null columns is not in the way
    module.Fields->BeforePost = {};
    // Row A leaves FILL null and row B leaves WITHCOPY and PRINT null. A null in a stored row
    // reads as 0, not as the default for a missing row: B is therefore replaced by the default on
    // copying, and A is filled automatically.
    setting(1, QStringLiteral("ctA"), {{s_fieldName, QStringLiteral("A")}, {s_withCopy, 2}, {s_visible, 1}});
    setting(1, QStringLiteral("ctB"), {{s_fieldName, QStringLiteral("B")}, {s_fill, 1}});
    EXPECT_TRUE(IsFieldCopyClearByName(1, QStringLiteral("A")));
    EXPECT_FALSE(IsFieldCopyDefaultByName(1, QStringLiteral("A")));
    EXPECT_FALSE(IsFieldEditable(1, QStringLiteral("ctA")));
    EXPECT_TRUE(IsFieldAutoFill(1, QStringLiteral("ctA")));
    EXPECT_TRUE(IsFieldCopyDefaultByName(1, QStringLiteral("B"))) << "a null WITHCOPY reads as 0";
    EXPECT_FALSE(IsFieldCopyClearByName(1, QStringLiteral("B")));
    EXPECT_TRUE(IsFieldPrinted(1, QStringLiteral("ctB"))) << "a null PRINT reads as 0";
    // The bare name is matched without regard to case too: b finds the row named B, whose FILL 1
    // refuses.
    EXPECT_FALSE(IsFieldAutoFillByName(1, QStringLiteral("b")));
    EXPECT_TRUE(IsFieldCopyDefault(1, QStringLiteral("CTB")));
}

// Settings are found under any spelling of the key, but graph membership compares the exact
// spelling. A caller that upper-cases a control name before asking IsFieldInGraph gets false.
TEST_F(FieldSettings, KeysIgnoreCaseButGraphListsDoNot)
{
    setting(1, QStringLiteral("CTG022"), {{s_print, 1}});
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctG022")));
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("CTG022")));
    EXPECT_TRUE(IsFieldInGraph(2, QStringLiteral("ctG022")));
    EXPECT_FALSE(IsFieldInGraph(2, QStringLiteral("CTG022")));
    EXPECT_TRUE(IsFieldInGraph(99, QStringLiteral("ctG291")));
    EXPECT_FALSE(IsFieldInGraph(29, QStringLiteral("ctG261")));
    EXPECT_FALSE(IsFieldInGraph(3, QStringLiteral("ctG022"))) << "no such graph";
}

TEST_F(FieldSettings, PriceOfTheInvoiceGridIsNeverEditable)
{
    for (int type : {5002, 5005}) {
        // VISIBLE 0 would open the field in any ordinary row. For types 5002 and 5005 the price
        // rule overrides the stored row, whereas 5001 follows the usual default.
        setting(type, QStringLiteral("DBGrid1:PRICE_KTS"), {{s_visible, 0}});
        EXPECT_FALSE(IsFieldEditable(type, QStringLiteral("dbgrid1:price_kts"))) << type;
        EXPECT_FALSE(IsFieldEditable(type, MakeGridFieldKey(QStringLiteral("PRICE_KTS")))) << type;
    }
    EXPECT_TRUE(IsFieldEditable(5001, MakeGridFieldKey(QStringLiteral("PRICE_KTS"))));
    // The comparison is with the lower-case name alone, so the name has to be lowered before it is
    // passed in.
    EXPECT_TRUE(IsPriceKtsField(QStringLiteral("price_kts")));
    EXPECT_FALSE(IsPriceKtsField(QStringLiteral("PRICE_KTS")));
}

// A settings table may lack a column altogether. The question about that column then answers true
// instead of failing, and the remaining columns keep working.
TEST_F(FieldSettings, TableWithoutASettingColumnAnswersTrue)
{
    module.Fields->Close();
    module.Fields->RemoveField(module.Fields->FieldByName(QStringLiteral("OUTPUT")));
    // The fields can be changed only on a closed dataset, and creating it anew gives an empty
    // table without OUTPUT. The row therefore has to be added after this line.
    module.Fields->CreateDataSet();
    setting(1, QStringLiteral("ctA"), {{s_print, 1}});
    EXPECT_TRUE(IsFieldExported(1, QStringLiteral("ctA")));
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
    EXPECT_TRUE(IsFieldExported(1, QStringLiteral("ctComment"))) << "built-in row without the column";
}

// --- built-in rows and the two modes ----------------------------------------------------

TEST_F(FieldSettings, BuiltInRowsFillWhatTheUsersTableLacks)
{
    // The user's row replaces the built-in one as a whole. Values are not merged column by column,
    // which is why the title left out here stays empty.
    setting(1, QStringLiteral("ctG15"),
            {{s_fieldName, QStringLiteral("G15")}, {s_default, QStringLiteral("КИТАЙ")}});
    EXPECT_EQ(GetFieldDefaultText(1, QStringLiteral("ctG15")), QStringLiteral("КИТАЙ"))
        << "the user's row wins";
    EXPECT_EQ(GetFieldTitle(1, QStringLiteral("ctG15")), QString()) << "nor is its empty title filled in";
    EXPECT_EQ(GetFieldDefaultTextByName(1, QStringLiteral("CertDate")), QStringLiteral("*"));
    EXPECT_FALSE(IsFieldAutoFill(1, QStringLiteral("ctComment")));
    EXPECT_EQ(GetFieldTitle(1, QStringLiteral("ctComment")), QStringLiteral("Комментарий"));
    EXPECT_TRUE(IsFieldEditable(230001, QStringLiteral("DECL_G44(/):G441")));
    EXPECT_FALSE(IsFieldPrinted(230001, QStringLiteral("DECL_G44(/):DOCID")));
    EXPECT_EQ(GetFieldStoredTitle(230001, QStringLiteral("G441"), true),
              QStringLiteral("Код вида представляемого документа"));
    // The three rows are the user's ctG15, counted once, and the built-in rows behind CertDate and
    // ctComment.
    EXPECT_EQ(GetCachedFieldSettings(1)->RecordCount(), 3);
}

TEST_F(FieldSettings, SettingsModeShowsOnlyTheBaseTable)
{
    EXPECT_FALSE(IsFieldSettingsMode());
    EXPECT_EQ(GetCachedFieldSettings(230001)->RecordCount(), 2);
    // The table name alone switches the mode. The cache still holds type 230001 with its two
    // built-in rows merged in, so it has to be cleared before the new mode shows.
    module.Fields->TableName = QStringLiteral("Fields");
    ClearFieldSettingsCache();
    EXPECT_TRUE(IsFieldSettingsMode());
    EXPECT_EQ(GetCachedFieldSettings(230001)->RecordCount(), 0) << "its only rows are built-in";
    // Without the built-in row the default for types from 100000 up applies, and that is closed.
    EXPECT_FALSE(IsFieldEditable(230001, QStringLiteral("DECL_G44(/):G441")));
}

// Loading a type works on the same dataset that a user may have open on screen, so order, range
// and current record must be as before. A range left behind would show as a count of 1 instead of
// 2.
TEST_F(FieldSettings, LoadingLeavesTheSettingsTableAsItWas)
{
    setting(1, QStringLiteral("ctA"));
    setting(2, QStringLiteral("ctA"));
    module.Fields->SetIndexFieldNames(QStringLiteral("Field;Type"));
    // In the order Field;Type the last row is the one of type 2.
    module.Fields->Last();
    const QVariant at = module.Fields->FieldByName(QStringLiteral("Type"))->AsVariant();
    ASSERT_EQ(GetCachedFieldSettings(2)->RecordCount(), 1);
    EXPECT_EQ(module.Fields->JoinIndexFieldNames(), QStringLiteral("Field;Type")) << "the same order";
    EXPECT_FALSE(module.Fields->HasRange());
    EXPECT_EQ(module.Fields->RecordCount(), 2);
    EXPECT_EQ(module.Fields->FieldByName(QStringLiteral("Type"))->AsVariant(), at);
}

// --- the cache ---------------------------------------------------------------------------

TEST_F(FieldSettings, CacheKeepsATypeUntilItsSlotIsDroppedOrCleared)
{
    setting(1, QStringLiteral("ctA"), {{s_print, 1}});
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
    // Editing the table does not reach the loaded copy, so PRINT 0 goes unseen until the type is
    // dropped. The second half repeats this with the whole cache cleared.
    changeSetting(1, QStringLiteral("ctA"), {{s_print, 0}});
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA"))) << "answered from the cache";
    DropCachedSettings(1);
    EXPECT_TRUE(IsFieldPrinted(1, QStringLiteral("ctA")));
    changeSetting(1, QStringLiteral("ctA"), {{s_print, 1}});
    ClearFieldSettingsCache();
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
}

// A loop over the goods items asks its settings and default texts once, and
// a memo answers as the cache does: a dropped or cleared cache is read again
// under it too.
TEST_F(FieldSettings, AMemoAnswersAsTheCacheDoes)
{
    setting(1, QStringLiteral("ctA"), {{s_print, 1}, {s_default, QStringLiteral("ОО")}});
    const TFieldSettingsMemo memo;
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
    EXPECT_EQ(GetFieldDefaultText(1, QStringLiteral("ctA")), QStringLiteral("ОО"));
    {
        // A nested memo neither starts afresh nor ends the outer one when it goes. The edit inside
        // the block stays unseen, and the drop after the block has to reach the outer memo, which
        // is still alive.
        const TFieldSettingsMemo inner;
        changeSetting(1, QStringLiteral("ctA"), {{s_print, 0}, {s_default, QStringLiteral("ИН")}});
        EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
        EXPECT_EQ(GetFieldDefaultText(1, QStringLiteral("ctA")), QStringLiteral("ОО"));
    }
    DropCachedSettings(1);
    EXPECT_TRUE(IsFieldPrinted(1, QStringLiteral("ctA")));
    EXPECT_EQ(GetFieldDefaultText(1, QStringLiteral("ctA")), QStringLiteral("ИН"));
    changeSetting(1, QStringLiteral("ctA"), {{s_print, 1}, {s_default, QStringLiteral("ОО")}});
    ClearFieldSettingsCache();
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
    EXPECT_EQ(GetFieldDefaultText(1, QStringLiteral("ctA")), QStringLiteral("ОО"));
}

// Under a memo every name keeps its own answers, whatever its text is made of
// (names of one length and the same ends, asked through strings made anew)
// and however many there are, and a cleared cache is read again.
TEST_F(FieldSettings, AMemoKeepsTheAnswersOfEveryNameApart)
{
    // Yields ctG000X to ctG149X: seven characters each, alike at both ends and differing only in
    // the middle, so a lookup by length and end characters would mix them up.
    const auto name = [](int i) { return QStringLiteral("ctG%1X").arg(i, 3, 10, QChar(u'0')); };
    // PRINT repeats every three names and FILL every two, so neighbours differ. Name 0 gives not
    // printed but filled, name 1 printed but not filled, name 2 both.
    for (int i = 0; i < 150; ++i)
        setting(1, name(i), {{s_print, i % 3 == 0 ? 1 : 0}, {s_fill, i % 2}});
    const auto answers = [&](int i) {
        // The third question asks the same name under type 2, which has no rows here, so a memo
        // that ignored the type would return the answer of type 1.
        return std::array<bool, 3>{IsFieldPrinted(1, name(i)), IsFieldAutoFill(1, name(i)),
                                   IsFieldAutoFill(2, name(i))};
    };
    std::vector<std::array<bool, 3>> unmemoed;
    for (int i = 0; i < 150; ++i)
        unmemoed.push_back(answers(i));
    // Guards the comparison below: if the reference answers were alike, mixed-up names would pass
    // unnoticed.
    ASSERT_NE(unmemoed[0], unmemoed[1]);
    ASSERT_NE(unmemoed[0][0], unmemoed[2][0]);
    const TFieldSettingsMemo memo;
    // The first round puts the answers into the memo and the second asks for them again.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 150; ++i)
            ASSERT_EQ(answers(i), unmemoed[std::size_t(i)]) << i << " round " << round;
    // Name 7 is odd, so FILL was 1 and the answer false. The change to 0 turns it true, but only
    // after the cache is cleared.
    changeSetting(1, name(7), {{s_fill, 0}});
    EXPECT_EQ(IsFieldAutoFill(1, name(7)), unmemoed[7][1]) << "the memo's answer";
    ClearFieldSettingsCache();
    EXPECT_NE(IsFieldAutoFill(1, name(7)), unmemoed[7][1]) << "read again";
}

// The cache holds 25 types and gives up the one loaded longest ago. After the edits below, false
// for types 1 to 25 means an answer from the cache and true means a fresh read, so each check
// shows which type was evicted.
TEST_F(FieldSettings, TheTwentySixthTypeEvictsTheFirstLoadedNotTheLeastAsked)
{
    for (int type = 1; type <= 26; ++type)
        setting(type, QStringLiteral("ctA"), {{s_print, 1}});
    for (int type = 1; type <= 25; ++type)
        ASSERT_FALSE(IsFieldPrinted(type, QStringLiteral("ctA")));
    for (int type = 1; type <= 25; ++type)
        changeSetting(type, QStringLiteral("ctA"), {{s_print, 0}});
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA"))) << "a hit does not reorder the slots";
    // Type 26 keeps PRINT 1, so false is its stored answer. Loading it takes the place of type 1,
    // despite the hit on type 1 just before.
    EXPECT_FALSE(IsFieldPrinted(26, QStringLiteral("ctA")));
    EXPECT_TRUE(IsFieldPrinted(1, QStringLiteral("ctA"))) << "type 1, loaded first, was evicted";
    // Reloading type 1 evicted type 2, the oldest left; type 25 is still cached.
    EXPECT_FALSE(IsFieldPrinted(25, QStringLiteral("ctA")));
    EXPECT_TRUE(IsFieldPrinted(2, QStringLiteral("ctA")));
}

TEST_F(FieldSettings, CacheGoesWithTheDataModule)
{
    setting(1, QStringLiteral("ctA"), {{s_print, 1}});
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
    {
        Tdm other; // becomes `dm`; destroying it clears the cache it fed
        MakeInMemory(other);
        // The cache is not kept per module: the rows loaded from the first one would still answer
        // for this one.
        ClearFieldSettingsCache();
        EXPECT_TRUE(IsFieldPrinted(1, QStringLiteral("ctA"))) << "the other module has no rows";
    }
    // The global pointer was taken over by the inner module, which is now destroyed, so it has to
    // be set back before any further question.
    dm = &module;
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA"))) << "read again from this module";
}

// --- the declaration sheets' rule -------------------------------------------------------

struct TRuleCase
{
    const char *name;
    std::vector<int> conditions;
    bool outside, carriage, transit;
    const char *control;
    bool expected;
    const char *highlight = "Да"; // "АвтоподсветкаПолей"
};

class DeclTypeRule : public FieldSettings, public ::testing::WithParamInterface<TRuleCase>
{
};

TEST_P(DeclTypeRule, ClosesTheGraphsThatDoNotApply)
{
    const TRuleCase &c = GetParam();
    QList<std::pair<int, int>> rows;
    for (int n : c.conditions)
        rows.append({1, n});
    loadConditions(rows);
    setSetting("АвтоподсветкаПолей", c.highlight);
    declare(1, {},
            {{QStringLiteral("isOutside"), c.outside},
             {QStringLiteral("isPerevozka"), c.carriage},
             {QStringLiteral("isVTT"), c.transit}});
    const QString control = QString::fromUtf8(c.control);
    EXPECT_EQ(IsFieldAutoFill(1, control), c.expected);
    EXPECT_EQ(IsFieldEditable(1, control), c.expected);
    // Asked with the same flags, so a control closed for type 1 is shown to stay open for type
    // 2020.
    EXPECT_TRUE(IsFieldAutoFill(2020, control)) << "secondary documents have no such rule";
}

// Under condition 1, transit alone closes ctG211 and ctG0231, carriage alone closes ctG181 and
// ctG261, neither closes the graph fields, and both together close none. Condition 2 with
// isOutside set keeps ctG022 but closes ctG211, even when condition 1 and both flags are there
// too. A name outside the graph lists, such as ctG31, is left alone.
const TRuleCase s_ruleCases[] = {
    {"TransitClosesBox21", {1}, false, false, true, "ctG211", false},
    {"TransitClosesBox2", {1}, false, false, true, "ctG0231", false},
    {"TransitKeepsBox18", {1}, false, false, true, "ctG181", true},
    {"CarriageClosesBox18", {1}, false, true, false, "ctG181", false},
    {"CarriageClosesBox26", {1}, false, true, false, "ctG261", false},
    {"CarriageKeepsBox21", {1}, false, true, false, "ctG211", true},
    {"NeitherClosesEveryGraph", {1}, false, false, false, "ctG06", false},
    {"BothKeepEveryGraph", {1}, false, true, true, "ctG25", true},
    {"OutsideExportKeepsBox2", {2}, true, false, false, "ctG022", true},
    {"OutsideExportClosesOthers", {2, 1}, true, true, true, "ctG211", false},
    {"ExportInsideAndNotImport", {2}, false, false, false, "ctG211", true},
    {"NamesOutsideTheGraphs", {1}, false, false, false, "ctG31", true},
    {"WithoutHighlighting", {1}, false, false, true, "ctG211", true, "Нет"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeclTypeRule, ::testing::ValuesIn(s_ruleCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FieldSettings, DeclarationRuleKeepsTheStoredAnswer)
{
    loadConditions({{1, 1}});
    setSetting("АвтоподсветкаПолей", "Да");
    declare(1, {}, {{QStringLiteral("isVTT"), true}});
    // Transit by itself leaves ctG181 open, so the false comes from FILL 1. The rule can close a
    // field but does not reopen one that its row refuses.
    setting(1, QStringLiteral("ctG181"), {{s_fill, 1}});
    EXPECT_FALSE(IsFieldAutoFill(1, QStringLiteral("ctG181")));
    // With transit set, ctG211 would be closed. Once Doblist is closed the rule hands back the
    // answer it was given, true or false.
    module.Doblist->Close();
    EXPECT_TRUE(DeclTypeFieldRule(true, QStringLiteral("ctG211"))) << "only while Decl and Doblist are open";
    EXPECT_FALSE(DeclTypeFieldRule(false, QStringLiteral("ctG15")));
}

// --- titles, print lengths and texts -----------------------------------------------------

TEST_F(FieldSettings, BoxFortyFourSheetsShareTheTitlesOfOutType130)
{
    declare(1);
    // The settings type combines the out type with the declaration type: 133 and 1 give 233001,
    // next to 230001 for out type 130.
    const int sheet133 = GetFieldSettingsType(GetDeclType(), 133);
    ASSERT_EQ(sheet133, 233001);
    // This row has no NAME, so its title is taken from type 230001 by the bare name G441. The row
    // after it brings its own title and keeps it.
    setting(sheet133, QStringLiteral("DECL_G44(GR_DOC/03):G441"));
    setting(sheet133, QStringLiteral("DECL_G44(GR_DOC/03):G442"), {{s_name, QStringLiteral("Номер")}});
    EXPECT_EQ(GetFieldTitle(sheet133, QStringLiteral("DECL_G44(GR_DOC/03):G441")),
              QStringLiteral("Код вида представляемого документа"));
    EXPECT_EQ(GetFieldTitle(sheet133, QStringLiteral("DECL_G44(GR_DOC/03):G442")), QStringLiteral("Номер"));
    EXPECT_EQ(GetFieldTitle(230001, QStringLiteral("DECL_G44(/):G449")), QString()) << "no nested fall-back";
    // Out type 150 does not share these titles, so G441 stays untitled there.
    EXPECT_EQ(GetFieldTitle(GetFieldSettingsType(1, 150), QStringLiteral("X(/):G441")), QString());
    EXPECT_EQ(ResolveFieldTitle(1, QStringLiteral("x"), QStringLiteral("given")), QStringLiteral("given"));
}

TEST_F(FieldSettings, PrintLengthsComeFromThePrintSettings)
{
    // The print settings are shared state that outlives the test, so they are copied and put back
    // at the end. The checks use EXPECT, so a failure does not skip the restoring line.
    const QStringList saved = PrintSettings();
    EXPECT_EQ(MakePrintLenKey(QStringLiteral("D07"), 2001), QStringLiteral("D07|2001"));
    SetListValue(PrintSettings(), QStringLiteral("D07|2001"), QStringLiteral("35"));
    // A length that is no number reads as 0, the same as a missing entry.
    SetListValue(PrintSettings(), QStringLiteral("D08|2001"), QStringLiteral("abc"));
    EXPECT_EQ(GetFieldPrintLen(2001, QStringLiteral("D07")), 35);
    EXPECT_EQ(GetFieldPrintLen(2002, QStringLiteral("D07")), 0);
    EXPECT_EQ(GetFieldPrintLen(2001, QStringLiteral("D08")), 0);
    PrintSettings() = saved;
}

// The field's own name G16 is turned into the key ctG16 to find its row: the row below carries no
// FieldName. A refused field or a null one gives an empty text.
TEST_F(FieldSettings, PrintTextsFollowThePrintSetting)
{
    declare(1, {{QStringLiteral("G15"), QStringLiteral("ГЕРМАНИЯ")},
                {QStringLiteral("G16"), QStringLiteral("КИТАЙ")}});
    setting(1, QStringLiteral("ctG16"), {{s_print, 1}});
    EXPECT_EQ(GetFieldPrintText(1, module.Decl->FieldByName(QStringLiteral("G15"))),
              QStringLiteral("ГЕРМАНИЯ"));
    EXPECT_EQ(GetFieldPrintText(1, module.Decl->FieldByName(QStringLiteral("G16"))), QString());
    EXPECT_EQ(GetFieldPrintText(1, nullptr), QString());
    EXPECT_EQ(GetPrintableText(1, QStringLiteral("t"), QStringLiteral("ctG16")), QString());
    EXPECT_EQ(GetPrintableText(1, QStringLiteral("t"), QStringLiteral("ctG15")), QStringLiteral("t"));
}

// --- filling fields --------------------------------------------------------------------

TEST_F(FieldSettings, SetIfAutoFillAssignsOnlyWhenAllowed)
{
    declare(1);
    // FILL 1 leaves G16 untouched, while G15 has no such row and takes the value.
    setting(1, QStringLiteral("ctG16"), {{s_fill, 1}});
    TField *g15 = module.Decl->FieldByName(QStringLiteral("G15"));
    TField *g16 = module.Decl->FieldByName(QStringLiteral("G16"));
    SetFieldIfAutoFill(g15, QStringLiteral("ИТАЛИЯ"), 1, QStringLiteral("ctG15"));
    SetFieldIfAutoFill(g16, QStringLiteral("ИТАЛИЯ"), 1, QStringLiteral("ctG16"));
    EXPECT_EQ(g15->AsString(), QStringLiteral("ИТАЛИЯ"));
    EXPECT_TRUE(g16->IsNull());
}

// A value from the source is taken when two things hold: the field's row allows automatic filling
// and its default text is the mark *. The rows below break one condition at a time, G5442 the mark
// and G5447 the filling.
TEST_F(FieldSettings, FillFromSourceNeedsFillAndTheSourceMark)
{
    declare(1);
    setting(1, QStringLiteral("ctG541FIO"),
            {{s_fieldName, QStringLiteral("G541FIO")}, {s_default, QStringLiteral("*")}});
    setting(1, QStringLiteral("ctG5442"),
            {{s_fieldName, QStringLiteral("G5442")}, {s_default, QStringLiteral("8-800")}});
    setting(1, QStringLiteral("ctG5447"),
            {{s_fieldName, QStringLiteral("G5447")}, {s_default, QStringLiteral("*")}, {s_fill, 1}});
    setting(1, QStringLiteral("ctG542"),
            {{s_fieldName, QStringLiteral("G542")}, {s_default, QStringLiteral("*")}});
    TField *fio = module.Decl->FieldByName(QStringLiteral("G541FIO"));
    TField *phone = module.Decl->FieldByName(QStringLiteral("G5442"));
    TField *post = module.Decl->FieldByName(QStringLiteral("G5447"));
    TField *date = module.Decl->FieldByName(QStringLiteral("G542"));
    FillFieldFromSource(fio, QStringLiteral("Иванов"));
    FillFieldFromSource(phone, QStringLiteral("123"));
    FillFieldFromSource(post, QStringLiteral("Брокер"));
    // The text is read as day, month, year, giving 1 February 2024.
    FillFieldFromSource(date, QStringLiteral("01.02.2024"));
    module.Decl->Post();
    EXPECT_EQ(fio->AsString(), QStringLiteral("Иванов"));
    EXPECT_TRUE(phone->IsNull()) << "its default is no source mark";
    EXPECT_TRUE(post->IsNull()) << "not filled automatically";
    EXPECT_EQ(date->AsVariant().toDate(), QDate(2024, 2, 1));
    FillFieldFromSource(date, QString());
    EXPECT_EQ(date->AsVariant().toDate(), QDate(2024, 2, 1)) << "an empty text leaves a date";

    // The row of the first field decides and the second receives the value: the phone's own
    // default is not the mark, so its own settings would refuse. The record was posted above, yet
    // no explicit Edit is needed. A null target is ignored.
    FillFieldFromSourceFor(fio, phone, QStringLiteral("Петров"));
    EXPECT_EQ(phone->AsString(), QStringLiteral("Петров")) << "the settings of one, the value into the other";
    FillFieldFromSourceFor(fio, nullptr, QStringLiteral("x"));
    module.Decl->Post();
}

TEST_F(FieldSettings, FillFromSourceWarnsOfABadValueAndGoesOn)
{
    TDialogAnswers answers;
    declare(1);
    setting(1, QStringLiteral("ctG542"),
            {{s_fieldName, QStringLiteral("G542")}, {s_default, QStringLiteral("*")}});
    TField *date = module.Decl->FieldByName(QStringLiteral("G542"));
    // 31 February cannot be converted. The failure is caught inside and shown as a dialog naming
    // the field, so a caller filling several fields can go on; this field stays null.
    EXPECT_NO_THROW(FillFieldFromSource(date, QStringLiteral("31.02.2024")));
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts().value(0), QStringLiteral("Недопустимая дата: 31.02.2024\r\nПоле: G542"));
    EXPECT_TRUE(date->IsNull());
}

// --- restoring the delivered settings ----------------------------------------------------

TEST_F(FieldSettings, RestoreAsksFirstAndFailsWithoutADriver)
{
    TDialogAnswers answers;
    setting(1, QStringLiteral("ctA"), {{s_print, 1}});
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA")));
    // The table now says printed while the cache still says not printed, so the next answers tell
    // whether the cache was cleared: false after No, true after Yes.
    changeSetting(1, QStringLiteral("ctA"), {{s_print, 0}});
    answers.answer(idNo);
    EXPECT_FALSE(RestoreDefaultFieldSettings());
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts().value(0),
              QStringLiteral("Вы действительно хотите восстановить настройки полей по умолчанию?"));
    EXPECT_FALSE(IsFieldPrinted(1, QStringLiteral("ctA"))) << "No leaves the cache";
    answers.answer(idYes);
    // The cache is cleared even though the restore itself fails, so the next question reads PRINT
    // 0 from the table.
    EXPECT_FALSE(RestoreDefaultFieldSettings()) << "these tables have no database behind them";
    EXPECT_TRUE(IsFieldPrinted(1, QStringLiteral("ctA"))) << "the cache is cleared after Yes";
}

} // namespace
