// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/pendingservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/modelfixture.h"

#include <vector>

namespace {

using TypeConditions = TDeclModelTest;

// Reads the first column of every row in the list's current order. It moves the cursor and leaves
// it at the end, so call it only where the list's position does not matter.
QList<int> typesOf(TDataSet *list)
{
    QList<int> types;
    for (list->First(); !list->Eof(); list->Next())
        types << list->Fields(0)->AsInteger();
    return types;
}

// The pairs are type and condition. TypeHasCond takes no module, so it answers from a copy kept up
// to date when the module's Ptypes opens and closes; the steps below follow that copy through its
// life.
TEST_F(TypeConditions, AnswerFromTheLoadedPTypes)
{
    EXPECT_FALSE(TypeHasCond(1, 1)) << "nothing loaded yet";
    loadConditions({{1, 1}, {1, 7}, {2, 2}, {14, 33}});
    EXPECT_TRUE(TypeHasCond(1, 1));
    EXPECT_TRUE(TypeHasCond(1, 7));
    EXPECT_FALSE(TypeHasCond(1, 2));
    EXPECT_TRUE(TypeHasCond(2, 2));
    EXPECT_FALSE(TypeHasCond(99, 1)) << "a type without rows has no condition";

    // The flag only silences the answers. The copy survives it, so the same question is true again
    // afterwards without another load.
    module.SetCopying(true);
    EXPECT_FALSE(TypeHasCond(1, 1)) << "quiet while the module is loading";
    module.SetCopying(false);
    EXPECT_TRUE(TypeHasCond(1, 1));

    module.Ptypes->Close();
    EXPECT_FALSE(TypeHasCond(1, 1)) << "the copy goes with PTypes";
}

TEST_F(TypeConditions, CurrentDeclarationTypeDecides)
{
    // Condition 33 is loaded, but for type 11. The false answer for a declaration of type 10
    // therefore shows that the current type is used and not just the presence of the condition.
    loadConditions({{10, 24}, {11, 33}});
    EXPECT_EQ(GetDeclType(), 0) << "no declaration";
    declare(10);
    EXPECT_EQ(GetDeclType(), 10);
    EXPECT_TRUE(DeclTypeHasCond(24));
    EXPECT_FALSE(DeclTypeHasCond(33));
    module.Decl->Edit();
    // A declaration without a type must give the same 0 as no declaration, so callers need no
    // separate null check.
    module.Decl->FieldByName(QStringLiteral("TYP_DCL"))->Clear();
    module.Decl->Post();
    EXPECT_EQ(GetDeclType(), 0) << "a null type reads as 0";
}

TEST_F(TypeConditions, ConditionListsHoldTheirTypesAndAreRefilled)
{
    // Types 1 and 40 share a condition, as do 5 and 6, so those lists must hold several rows.
    // Condition 9 belongs to none of the lists checked below, and its row must still be in Ptypes
    // at the end.
    loadConditions({{1, 1}, {40, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 33}, {6, 33}, {7, 9}});
    // Checked with ASSERT because typesOf dereferences the pointer.
    ASSERT_NE(module.CondTypeList1, nullptr);
    EXPECT_EQ(typesOf(module.CondTypeList1), (QList<int>{1, 40}));
    EXPECT_EQ(typesOf(module.CondTypeList2), QList<int>{2});
    EXPECT_EQ(typesOf(module.CondTypeList7), QList<int>{3});
    EXPECT_EQ(typesOf(module.CondTypeList3), QList<int>{4});
    EXPECT_EQ(typesOf(module.CondTypeList33), (QList<int>{5, 6}));
    // Filling the lists must leave no trace on Ptypes: its index order is back, no range is left
    // and all eight rows are visible. A range left behind would hide rows from whoever reads the
    // table next.
    EXPECT_EQ(module.Ptypes->IndexFieldNames(), QStringLiteral("TYPE;IDCOND")) << "order restored";
    EXPECT_FALSE(module.Ptypes->HasRange());
    EXPECT_EQ(module.Ptypes->RecordCount(), 8);

    TDataSet *list1 = module.CondTypeList1;
    // Loading a dataset with its own data reopens it with the same rows. The list object must
    // survive, since others may hold its pointer, and must be emptied before the refill, or it
    // would read 1, 40, 1, 40.
    module.Ptypes->SetData(module.Ptypes->Data());
    EXPECT_EQ(module.CondTypeList1, list1) << "the same list, refilled";
    EXPECT_EQ(typesOf(module.CondTypeList1), (QList<int>{1, 40})) << "no duplicates after a reopen";
}

TEST_F(TypeConditions, NothingIsBuiltWhileLoading)
{
    // Here the flag is up during the load itself, unlike the test that raises it afterwards.
    // Clearing it does not catch up on the skipped work: the row is in Ptypes, yet the list stays
    // empty and TypeHasCond says no until the next load.
    module.SetCopying(true);
    loadConditions({{1, 1}});
    module.SetCopying(false);
    ASSERT_NE(module.CondTypeList1, nullptr) << "made when the module's tables first opened";
    EXPECT_TRUE(typesOf(module.CondTypeList1).isEmpty()) << "not refilled while loading";
    EXPECT_FALSE(TypeHasCond(1, 1));
}

// --- predicates ------------------------------------------------------------------

struct TPredicateCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there.
    const char *name;
    // The predicates take no arguments; they look at the current declaration and goods item, which
    // the test body prepares from the other members.
    bool (*predicate)();
    std::vector<int> conditions; // of the declaration's type
    bool expected;
    // Also the type under which the conditions are loaded. From here on the members have defaults,
    // so a row may stop as soon as the rest does not matter.
    int type = 1;
    // Field values for the declaration, its registration record and its goods item. An empty goods
    // map means that no goods item is made.
    QVariantMap decl = {}, reg = {}, goods = {};
    // Null leaves the setting unwritten, so the predicate sees its default.
    const char *im72 = nullptr; // "ИМ72ТолькоСборы"
};

class TypePredicates : public TDeclModelTest, public ::testing::WithParamInterface<TPredicateCase>
{
};

TEST_P(TypePredicates, AnswerForTheCurrentDeclaration)
{
    const TPredicateCase &c = GetParam();
    QList<std::pair<int, int>> rows;
    for (int n : c.conditions)
        rows.append({c.type, n});
    // For type 1 this is the row 1001 with condition 1, so Cond1Absent would fail if the type were
    // ignored. It also keeps the table from being empty in cases that list no conditions.
    rows.append({c.type + 1000, 1}); // another type's rows never count
    loadConditions(rows);
    if (c.im72)
        setSetting("ИМ72ТолькоСборы", c.im72);
    declare(c.type, c.decl, c.reg);
    if (!c.goods.isEmpty())
        goods(c.goods);
    EXPECT_EQ(c.predicate(), c.expected);
}

// These strings must stay above the table: both are initialised at start-up in the order of
// definition, and the table copies them.
const QString s_g24 = QStringLiteral("G24");
const QString s_deposit = QStringLiteral("Deposit");

// Neighbouring rows mostly differ in one input, which shows what decides. Condition 48 counts only
// together with 7. Condition 8 makes a deposit case alone, but with 7 it also needs Corrected. In
// IsPayRuleCond20 condition 43 beats the excluding 20, a type with condition 7 needs Deposit, and
// type 34 without a setting is false while type 192 with the setting at "Нет" is true. Add a row
// on each side when a rule changes.
const TPredicateCase s_predicateCases[] = {
    {"Cond1", IsDeclTypeCond1, {1}, true},
    {"Cond1Absent", IsDeclTypeCond1, {2}, false},
    {"Cond53", IsDeclTypeCond53, {53}, true},
    {"Transit48NeedsCond7", IsTransitCond48, {48}, false},
    {"Transit48", IsTransitCond48, {48, 7}, true},
    {"Transit32", IsTransitCond32, {7, 32}, true},
    {"Cond13Or36", IsDeclTypeCond13Or36, {36}, true},
    {"Cond13Or36Neither", IsDeclTypeCond13Or36, {}, false},
    {"Cond24Only", IsDeclTypeCond24Only, {24}, true},
    {"Cond24With44", IsDeclTypeCond24Only, {24, 44}, false},
    {"DepositTransitCorrected", IsDeclDepositCase, {7, 8}, true, 1, {{QStringLiteral("Corrected"), true}}},
    {"DepositTransitNotCorrected", IsDeclDepositCase, {7, 8}, false},
    {"DepositCond8", IsDeclDepositCase, {8}, true},
    {"G24Code5WithoutConditions", IsDeclG24Code5, {}, true, 1, {{s_g24, QStringLiteral("51")}}},
    {"G24OtherCode", IsDeclG24Code5, {}, false, 1, {{s_g24, QStringLiteral("10")}}},
    {"G24Cond14", IsDeclG24Code5, {14}, true, 1, {{s_g24, QStringLiteral("10")}}},
    {"WarrantyRepair",
     IsWarrantyRepairGoods,
     {5, 50},
     true,
     1,
     {},
     {},
     {{QStringLiteral("G37_3"), QStringLiteral("45")}, {QStringLiteral("G45D"), QStringLiteral("0")}}},
    {"WarrantyRepairValued",
     IsWarrantyRepairGoods,
     {5, 50},
     false,
     1,
     {},
     {},
     {{QStringLiteral("G37_3"), QStringLiteral("45")}, {QStringLiteral("G45D"), QStringLiteral("12")}}},
    {"WarrantyRepairNeedsCond50",
     IsWarrantyRepairGoods,
     {5},
     false,
     1,
     {},
     {},
     {{QStringLiteral("G37_3"), QStringLiteral("45")}, {QStringLiteral("G45D"), QStringLiteral("0")}}},
    {"PayB43Wins", IsPayRuleCond20, {43, 20}, true},
    {"PayBExcluded", IsPayRuleCond20, {20}, false},
    {"PayBTransitWithoutDeposit", IsPayRuleCond20, {7}, false},
    {"PayBTransitDeposit", IsPayRuleCond20, {7}, true, 1, {{s_deposit, true}}},
    {"PayBType34FeesOnly", IsPayRuleCond20, {}, false, 34},
    {"PayBType192NotFeesOnly", IsPayRuleCond20, {}, true, 192, {}, {}, {}, "Нет"},
    {"PayBPlain", IsPayRuleCond20, {}, true},
    {"PayCExcluded", IsPayRuleCond21, {21}, false},
    {"PayCOther", IsPayRuleCond21, {20}, true},
    {"PayDExcluded", IsPayRuleCond22, {22}, false},
    {"PayAExcluded", IsPayRuleCond25, {25}, false},
    {"PayANotTransit", IsPayRuleCond25, {}, true},
    {"PayATransitDeposit", IsPayRuleCond25, {7}, true, 1, {{s_deposit, true}}},
    {"PayATransit", IsPayRuleCond25, {7}, false},
    {"Type31", IsDeclType31, {}, true, 31},
    {"Type192", IsDeclType34Or192, {}, true, 192},
    {"Type236", IsDeclType236, {}, true, 236},
    {"Type252", IsDeclType252, {}, false, 253},
    {"Type273", IsDeclType273, {}, true, 273},
    {"Type285", IsDeclType285, {}, true, 285},
    {"ExportGroup", IsDeclTypeExportGroup, {}, true, 254},
    {"ExportGroupOther", IsDeclTypeExportGroup, {}, false, 3},
    {"Pk121", IsDeclPk121, {}, true, 1, {}, {{QStringLiteral("pk121"), true}}},
    {"Aggr", IsDeclAggrOrPk121, {}, true, 1, {}, {{QStringLiteral("aggr"), true}}},
    {"NeitherAggrNorPk121", IsDeclAggrOrPk121, {}, false},
};

// The lambda takes the test's suffix from the row, so a failure names the case instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Cases, TypePredicates, ::testing::ValuesIn(s_predicateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- dates -----------------------------------------------------------------------

struct TDateCase
{
    const char *name;
    // The function under test; the three variants are run over similar inputs to show where they
    // part.
    QDate (*date)();
    std::vector<int> conditions;
    // False leaves G5421 null, which tests the fall back to G542.
    bool g5421Set;
    bool reimportCalcDate; // "РеимпортРасчетДата" = "Да"
    // True expects the date of G5421, false that of G542.
    bool expectG5421;
    int type = 1;
};

class CalcDates : public TDeclModelTest, public ::testing::WithParamInterface<TDateCase>
{
};

TEST_P(CalcDates, PickTheDateOfCalculations)
{
    const TDateCase &c = GetParam();
    QList<std::pair<int, int>> rows;
    for (int n : c.conditions)
        rows.append({c.type, n});
    loadConditions(rows);
    if (c.reimportCalcDate)
        setSetting("РеимпортРасчетДата", "Да");
    // The two dates differ, so the result alone tells which field it came from.
    const QDate g542(2024, 3, 5), g5421(2024, 2, 1);
    QVariantMap decl{{QStringLiteral("G542"), g542}};
    if (c.g5421Set)
        decl.insert(QStringLiteral("G5421"), g5421);
    declare(c.type, decl);
    EXPECT_EQ(c.date(), c.expectG5421 ? g5421 : g542);
}

// Conditions 33 and 24 both lead to G5421, and without either G542 is used. The setting turns
// condition 24 back to G542 in GetDeclCalcDate, but GetDeclCalcDateAny ignores it.
// GetDeclCalcDateReimport makes an exception for type 285: with condition 24 it takes G542, with
// condition 33 still G5421.
const TDateCase s_dateCases[] = {
    {"PeriodicTakesG5421", GetDeclCalcDate, {33}, true, false, true},
    {"PeriodicWithoutG5421", GetDeclCalcDate, {33}, false, false, false},
    {"ReimportTakesG5421", GetDeclCalcDate, {24}, true, false, true},
    {"ReimportByReleaseDateSetting", GetDeclCalcDate, {24}, true, true, false},
    {"PlainTakesG542", GetDeclCalcDate, {}, true, false, false},
    {"Reimport285TakesG542", GetDeclCalcDateReimport, {24}, true, false, false, 285},
    {"ReimportOtherType", GetDeclCalcDateReimport, {24}, true, false, true},
    {"Periodic285", GetDeclCalcDateReimport, {33}, true, false, true, 285},
    {"AnyIgnoresTheSetting", GetDeclCalcDateAny, {24}, true, true, true},
    {"AnyPlain", GetDeclCalcDateAny, {}, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CalcDates, ::testing::ValuesIn(s_dateCases),
                         [](const auto &info) { return std::string(info.param.name); });

using DeclDates = TDeclModelTest;

TEST_F(DeclDates, CalcDateFromComparesWithTheCalculationDate)
{
    declare(1, {{QStringLiteral("G542"), QDate(2024, 3, 5)}});
    // The limit itself counts: a calculation date of 5 March is from 5 March on, but not from 6
    // March on.
    EXPECT_TRUE(IsCalcDateFrom(QDate(2024, 3, 5)));
    EXPECT_FALSE(IsCalcDateFrom(QDate(2024, 3, 6)));
}

// Each step adds a source that outranks the one before: today, then G542, then G47_DATE of the
// goods item. The last date is earlier than G542, so the choice goes by field and not by the later
// date.
TEST_F(DeclDates, BorderDateFallsBackToG542ThenToday)
{
    EXPECT_EQ(module.GetGoodsBorderDate(), QDate::currentDate()) << "neither G47_DATE nor G542";
    declare(1, {{QStringLiteral("G542"), QDate(2024, 3, 5)}});
    EXPECT_EQ(module.GetGoodsBorderDate(), QDate(2024, 3, 5));
    goods({{QStringLiteral("G47_DATE"), QDate(2024, 2, 20)}});
    EXPECT_EQ(module.GetGoodsBorderDate(), QDate(2024, 2, 20));
}

TEST_F(DeclDates, G42DateFallsBackToG542)
{
    declare(1, {{QStringLiteral("G542"), QDate(2024, 3, 5)}});
    goods({});
    EXPECT_EQ(module.GetGoodsG42Date(), QDate(2024, 3, 5));
    // The goods item's own date replaces the fallback as soon as it is filled; until then the null
    // G42DATE gives way to G542.
    edit(module.Doblist, {{QStringLiteral("G42DATE"), QDate(2024, 1, 9)}});
    EXPECT_EQ(module.GetGoodsG42Date(), QDate(2024, 1, 9));
}

TEST_F(DeclDates, RateDateAsksTheNomenclatureForTheBorderDate)
{
    QList<std::pair<bool, QDate>> asked;
    // The handler refers to a local list, so it must be taken out before the test ends. The setter
    // returns the handler it replaces, which is kept for that purpose.
    const TTnvedVersionForDate previous = SetTnvedVersionForDateHandler([&](bool silent, const QDate &d) {
        asked.append({silent, d});
        return QStringLiteral("v-2024");
    });
    declare(1, {{QStringLiteral("G542"), QDate(2024, 3, 5)}});
    EXPECT_EQ(module.GetRateDate(), QStringLiteral("v-2024"));
    // ASSERT guards the indexing below, and the count shows that one request for the rate date
    // asks the nomenclature once.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked[0].first) << "a missing version is reported";
    EXPECT_EQ(asked[0].second, QDate(2024, 3, 5));
    SetTnvedVersionForDateHandler(previous);
    EXPECT_EQ(module.GetRateDate(), QString()) << "no nomenclature: no version";
}

TEST_F(DeclDates, From20250401NeedsTheDateAndTheTransitFormat)
{
    QStringList asked;
    bool eec = true;
    // Both captures are by reference: asked records the declaration numbers, and eec lets the test
    // change the answer later without installing another handler.
    const TCheckEEC previous = SetCheckEECHandler([&](const QString &nd) {
        asked << nd;
        return eec;
    });
    // Two conditions are tried one at a time. With the check at true, 31 March 2025 is still too
    // early and 1 April is enough; with the date kept and the check at false the answer is no
    // again.
    declare(1, {{QStringLiteral("G542"), QDate(2025, 3, 31)}});
    EXPECT_FALSE(module.IsDeclFrom20250401());
    edit(module.Decl, {{QStringLiteral("G542"), QDate(2025, 4, 1)}});
    EXPECT_TRUE(module.IsDeclFrom20250401());
    // value(0) yields an empty string if nothing was asked, so a missing call fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(asked.value(0), QStringLiteral("10702020/100125/0000001"));
    eec = false;
    EXPECT_FALSE(module.IsDeclFrom20250401());
    SetCheckEECHandler(previous);
}

// The function works on any dataset with these two fields, so a bare one is built here without the
// declaration module.
TEST(GetReleaseDate, TakesReleaseDateOrTheMiddleOfTheYear)
{
    TDataSet card;
    card.FieldDefs().Add(QStringLiteral("RELEASEDATE"), ftDate);
    card.FieldDefs().Add(QStringLiteral("GOD"), ftSmallint);
    card.CreateDataSet();
    EXPECT_EQ(GetReleaseDate(&card), QDate()) << "no record";
    // A record with both fields null gives the same invalid date as no record at all.
    card.Append();
    card.Post();
    EXPECT_EQ(GetReleaseDate(&card), QDate());
    card.Edit();
    // Only the year is known, so 2019 becomes 1 July 2019.
    card.FieldByName(QStringLiteral("GOD"))->SetAsInteger(2019);
    card.Post();
    EXPECT_EQ(GetReleaseDate(&card), QDate(2019, 7, 1));
    card.Edit();
    // The year is still filled, which shows that a full date takes precedence over it.
    card.FieldByName(QStringLiteral("RELEASEDATE"))->SetAsVariant(QDate(2019, 11, 2));
    card.Post();
    EXPECT_EQ(GetReleaseDate(&card), QDate(2019, 11, 2));
}

} // namespace
