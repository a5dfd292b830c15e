// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/tests/list_fixture.h"

#include "data/services/doblists.h"
#include "tests/support/pgserver.h"
#include "framework/core/data3ini.h"
#include "platform/db/dataset.h"
#include "platform/db/safecall.h"

namespace {

// Runs the declaration list against a real database and checks which rows it loads, which it
// shows, in what order and with what computed columns. A test writes rows and sets options first,
// then calls list(), which builds the list on demand, so the first load already sees them.
// Conditions that are part of the query take effect at ReloadList(), while the kind, client and
// set filters work on rows already loaded and follow Refilter() or their own setters. The list and
// the data module's Decl dataset also drive each other: posting a declaration updates its row, and
// closing Decl frees the list. The last suite repeats the main query and a post on PostgreSQL.
class TdmListTest : public ::testing::Test, public TListWorkplace
{
protected:
    TdmList &list()
    {
        // GetListData() creates the list when there is none, so the first call in a test fixes the
        // moment of loading. Tests about a missing list use ExistingListData() instead, which
        // looks without creating.
        TdmList *l = GetListData();
        EXPECT_NE(l, nullptr);
        return *l;
    }
    // ND of the rows the list shows, in its order.
    QStringList shown()
    {
        QStringList numbers;
        TDataSet *t = list().List();
        TField *nd = t->FieldByName(QStringLiteral("ND"));
        // Record numbers run from 1 to RecordCount(). One field object serves the whole loop,
        // because the lambda runs while ReadRecordAt has row i readable.
        for (int i = 1; i <= t->RecordCount(); ++i)
            t->ReadRecordAt(i, [&] { numbers << nd->AsString(); });
        return numbers;
    }
    // Moves the list to nd as a side effect, so a CurrentND() check after it sees this row. If nd
    // is not listed, the current row stays where it was and the text comes from that row, with the
    // failure already recorded.
    QString listField(const QString &nd, const char *field)
    {
        QString text;
        EXPECT_TRUE(list().LocateND(nd)) << nd.toStdString();
        text = list().List()->FieldByName(QLatin1String(field))->AsString();
        return text;
    }
    static void option(const char *name, bool on)
    {
        // The setting is stored first and then applied, because the list works from in-memory
        // flags that ApplyDeclListOptions() derives from the stored options. SetDeclListFlag()
        // changes a flag without the stored option. The names are Cyrillic, hence fromUtf8 and not
        // a Latin-1 conversion.
        SetDeclListOption(QString::fromUtf8(name), on);
        ApplyDeclListOptions();
    }
};

TEST_F(TdmListTest, LoadsOneRowPerDeclarationWithItsComputedColumns)
{
    declaration(number(1), {{"TYP_DCL", 2}, {"G542", QDate(2025, 4, 1)}, {"Status", 3}},
                {{"G07_DATE", QDate(2025, 4, 3)}, {"G070", QStringLiteral("ИМ")}});
    // This number has no slashes, so there is no tail to cut for G073, and its letters sort after
    // the digits of the other numbers.
    declaration(QStringLiteral("БЕЗНОМЕРА"), {{"TYP_DCL", 2}, {"G542", QDate(2025, 3, 1)}});
    declaration(number(3), {{"TYP_DCL", 2}, {"G542", QDate(2025, 3, 1)}, {"G5421", QDate(2025, 5, 20)}});
    // DELETED true keeps a row out. An unset mark, as in the rows above, and an explicit false, as
    // in the next one, both let it in: 5 written, 4 loaded.
    declaration(number(4), {{"TYP_DCL", 2}, {"DELETED", true}});
    declaration(number(5), {{"TYP_DCL", 2}, {"DELETED", false}});

    EXPECT_EQ(list().LoadedCount(), 4) << "the deleted declaration stays out";
    EXPECT_EQ(shown(), (QStringList{number(1), number(3), number(5), QStringLiteral("БЕЗНОМЕРА")}));
    // The tail is the last digit of the middle part plus the last part: 10702030/010425/0100001
    // gives 5/0100001.
    EXPECT_EQ(listField(number(1), "G073"), QStringLiteral("5/0100001"));
    EXPECT_EQ(listField(number(1), "G070"), QStringLiteral("ИМ")) << "decl_reg joins";
    EXPECT_EQ(listField(QStringLiteral("БЕЗНОМЕРА"), "G073"), QString()) << "an ND without \"/\"";
    // The listField() call above left the list on БЕЗНОМЕРА, so this reads its single date, 1
    // March. Row 3 has the same G542 but also a G5421 of 20 May, which replaces it in the list.
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G542"))->AsVariant().toDate(), QDate(2025, 3, 1));
    ASSERT_TRUE(list().LocateND(number(3)));
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G542"))->AsVariant().toDate(), QDate(2025, 5, 20))
        << "listed under its second date";
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G442"))->AsString(), QStringLiteral(" "))
        << "box-44 numbers only with their options";
    EXPECT_EQ(list().List()->FindField(QStringLiteral("VN")), nullptr) << "no mark outside the marking mode";
    EXPECT_EQ(list().List()->FindField(QStringLiteral("G30STREET")), nullptr);
    EXPECT_EQ(list().GetStatusText(), QStringLiteral("   В списке 4 декларации"));
    EXPECT_EQ(list().List()->CheckIntegrity(), QString());
}

TEST_F(TdmListTest, AnEmptyDatabaseCountsNoDeclarations)
{
    EXPECT_TRUE(list().IsEmpty());
    EXPECT_EQ(list().GetRecordCount(), 0);
    EXPECT_EQ(list().GetStatusText(), QStringLiteral("   В списке 0 деклараций"));
    // True here because the list exists and has no rows; the case of no list at all is checked in
    // ClosingTheDeclarationsFreesTheList.
    EXPECT_TRUE(IsListMissingOrEmpty());
}

TEST_F(TdmListTest, MarkingModeAndStoragePlaceAddTheirColumns)
{
    // The mode and the option are set before the list is built, since they decide which columns
    // its dataset has. Without them VN and G30STREET do not exist and FindField() gives null.
    SetDeclListMarkingMode(true);
    option("МестоХранения", true);
    declaration(number(1), {{"TYP_DCL", 2}}, {{"G30STREET", QStringLiteral("Лесная")}});
    declaration(number(2), {{"TYP_DCL", 2}}, {{"VN", true}});
    // The field object follows the current row, so the same pointer is read again after the second
    // LocateND().
    TField *vn = list().List()->FieldByName(QStringLiteral("VN"));
    ASSERT_TRUE(list().LocateND(number(1)));
    EXPECT_FALSE(vn->IsNull()) << "a missing mark reads false";
    EXPECT_FALSE(vn->AsBoolean());
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G30STREET"))->AsString(), QStringLiteral("Лесная"));
    ASSERT_TRUE(list().LocateND(number(2)));
    EXPECT_TRUE(vn->AsBoolean());
}

// The date limit compares the later of the two dates with midnight N months back.
TEST_F(TdmListTest, DateLimitCountsTheSecondDate)
{
    // Row 1 lies exactly on the limit and stays, so the limit is inclusive; row 2 is one day older
    // and drops out. Row 3 has a first date 40 days too old, but its second date, two days after
    // the limit, keeps it.
    const QDate limit = GetListDateLimit();
    option("ОграничениеСписка", true);
    declaration(number(1), {{"TYP_DCL", 2}, {"G542", limit}});
    declaration(number(2), {{"TYP_DCL", 2}, {"G542", limit.addDays(-1)}});
    declaration(number(3), {{"TYP_DCL", 2}, {"G542", limit.addDays(-40)}, {"G5421", limit.addDays(2)}});
    EXPECT_EQ(shown(), (QStringList{number(1), number(3)}));
    EXPECT_EQ(list().GetStatusText(), QStringLiteral("   В списке 2 декларации (за последний 1 месяц)"));
}

// The day is kept where the target month has it and cut to the last day where it has not: 31 May
// less three months is 28 February in 2025 and 29 February in 2024, while 15 July becomes plain 15
// April.
TEST(DeclListDateLimit, StepsBackWholeMonthsClampedToTheMonthEnd)
{
    TListState state;
    EXPECT_EQ(GetListDateLimit(QDate(2025, 3, 31)), QDate(2025, 2, 28)) << "default one month";
    SetDeclListInt(QStringLiteral("ОграничениеМесяц"), 3);
    EXPECT_EQ(GetListDateLimit(QDate(2025, 5, 31)), QDate(2025, 2, 28));
    EXPECT_EQ(GetListDateLimit(QDate(2024, 5, 31)), QDate(2024, 2, 29));
    EXPECT_EQ(GetListDateLimit(QDate(2025, 7, 15)), QDate(2025, 4, 15));
}

TEST_F(TdmListTest, HideSwitchesAndWorkplaceNarrowTheQuery)
{
    // The workplace is 07, so row 6 with Place 02 must go once the workplace flag is on. Row 2 is
    // locked and row 4 has status 17, which is 16 + 1, so each of the three switches has one row
    // of its own to remove.
    TDmSettings::set("ДекларантРабочееМесто", "07");
    declaration(number(1), {{"TYP_DCL", 2}, {"Place", QStringLiteral("07")}});
    declaration(number(2),
                {{"TYP_DCL", 2}, {"Place", QStringLiteral("07")}, {"BLOCK", QStringLiteral("07")}});
    declaration(number(3), {{"TYP_DCL", 2}, {"Place", QStringLiteral("07")}, {"BLOCK", QString()}});
    declaration(number(4), {{"TYP_DCL", 2}, {"Place", QStringLiteral("07")}, {"Status", 16 | 1}});
    declaration(number(5), {{"TYP_DCL", 2}, {"Place", QStringLiteral("07")}, {"Status", 8}});
    declaration(number(6), {{"TYP_DCL", 2}, {"Place", QStringLiteral("02")}});
    // Nothing is hidden until the switches are set, which shows that the later loss of three rows
    // comes from them alone.
    EXPECT_EQ(shown().size(), 6);

    DTListParams().HideBlocked = true;
    DTListParams().HideIssued = true;
    SetDeclListFlag(dlfWorkPlace, true);
    // These switches are conditions of the query, so the rows must be read again. The status text
    // therefore says 3 with no "из 6", as the hidden rows are not loaded at all.
    list().ReloadList();
    EXPECT_EQ(shown(), (QStringList{number(1), number(3), number(5)}))
        << "an emptied lock mark is free; a null STATUS and other bits stay";
    EXPECT_EQ(list().GetStatusText(),
              QStringLiteral("   В списке 3 декларации (рабочее место №07; искл. заблокированные; искл. "
                             "выпущенные)"));
}

// One combination of kind switches and the declaration types that must remain. The stored options
// are applied first and the flags are set over them, so a flag in a case wins over its setting.
struct TKindCase
{
    // Becomes part of the test name, where googletest accepts letters, digits and underscores and
    // needs each name in the suite to be different.
    const char *name;
    QList<std::pair<TDeclListFlag, bool>> flags; // in memory, after the settings
    QStringList settingsOff;                     // kind options stored "Нет"
    QList<int> shownTypes;
};

class TdmListKinds : public TdmListTest, public ::testing::WithParamInterface<TKindCase>
{
};

TEST_P(TdmListKinds, KindOptionsPassTheirTypeGroups)
{
    const TKindCase &c = GetParam();
    // Each pair is a declaration type and the group it belongs to. Type 12 is in groups 1 and 2,
    // so it passes when either import or export is on; type 99 is in no group and passes only when
    // everything is shown.
    conditions({{10, 1}, {20, 2}, {30, 3}, {70, 7}, {330, 33}, {12, 1}, {12, 2}});
    const QList<int> types{10, 20, 30, 70, 330, 12, 99};
    for (int i = 0; i < types.size(); ++i)
        declaration(number(i + 1), {{"TYP_DCL", types[i]}});
    for (const QString &key : c.settingsOff)
        SetDeclListOption(key, false);
    // Applying rebuilds the flags from the settings, so it has to come before the flags of the
    // case are set, or it would overwrite them.
    ApplyDeclListOptions();
    for (const auto &[flag, on] : c.flags)
        SetDeclListFlag(flag, on);
    QList<int> shownTypes;
    for (const QString &nd : shown())
        shownTypes << types[nd.right(5).toInt() - 1];
    EXPECT_EQ(shownTypes, c.shownTypes);
}

// The order matters: the import_only case drops the first entry with mid(1) and so leaves import
// as the one kind switched on.
const QStringList s_allKinds{QStringLiteral("Импорт"), QStringLiteral("Экспорт"), QStringLiteral("ВремВвоз"),
                             QStringLiteral("ДКД"), QStringLiteral("Период")};

// Switching off all five kinds in the settings reads as showing everything, the same as all on. An
// empty list needs the dlfAll flag cleared in memory as well, which is the third case. In the last
// case clearing dlfAll loses type 99 and clearing import loses type 10, while 12 still passes
// through export.
INSTANTIATE_TEST_SUITE_P(
    Groups, TdmListKinds,
    ::testing::Values(
        TKindCase{"all_on_reads_all", {}, {}, {10, 20, 30, 70, 330, 12, 99}},
        TKindCase{"all_off_in_settings_reads_all", {}, s_allKinds, {10, 20, 30, 70, 330, 12, 99}},
        TKindCase{"all_off_and_all_off", {{dlfAll, false}}, s_allKinds, {}},
        TKindCase{"import_only", {}, {s_allKinds.mid(1)}, {10, 12}},
        TKindCase{"export_and_period",
                  {},
                  {QStringLiteral("Импорт"), QStringLiteral("ВремВвоз"), QStringLiteral("ДКД")},
                  {20, 330, 12}},
        TKindCase{
            "show_all_flag_is_in_memory", {{dlfAll, false}, {dlfImport, false}}, {}, {20, 30, 70, 330, 12}}),
    [](const ::testing::TestParamInfo<TKindCase> &info) { return std::string(info.param.name); });

// Type 99 has no condition, so the kind filter hides it unless everything is shown. SetShowAll()
// needs no Refilter() after it, and the hidden row stays loaded, which is why the text then counts
// 1 out of 2.
TEST_F(TdmListTest, ShowAllLetsEveryRowPass)
{
    conditions({{10, 1}});
    declaration(number(1), {{"TYP_DCL", 10}});
    declaration(number(2), {{"TYP_DCL", 99}});
    SetDeclListFlag(dlfAll, false);
    list().Refilter();
    EXPECT_EQ(shown(), QStringList{number(1)});
    list().SetShowAll(true);
    EXPECT_EQ(shown().size(), 2);
    EXPECT_EQ(list().GetStatusText(), QStringLiteral("   В списке 2 декларации"));
    list().SetShowAll(false);
    EXPECT_EQ(list().GetStatusText(), QStringLiteral("   В списке 1 декларация из 2"));
}

// One client filter setting and the rows it must leave. Mode 0 ignores the client, mode 1 compares
// INN and KPP, and mode 2 compares the INN alone.
struct TClientCase
{
    const char *name;
    int mode;
    QString inn, kpp;
    bool box8, box14;
    QStringList shown; // ND tails
};

class TdmListClients : public TdmListTest, public ::testing::WithParamInterface<TClientCase>
{
};

// The same INN stands in box 8 of rows 1 and 2, in box 14 of row 3 and in box 2 of row 4. As box 2
// is switched off, row 4 shows up only where the filter does not apply.
TEST_P(TdmListClients, ClientFilterComparesTheChosenBoxes)
{
    const TClientCase &c = GetParam();
    declaration(QStringLiteral("A/1/1"),
                {{"TYP_DCL", 2}, {"G084C", QStringLiteral("7701")}, {"G087", QStringLiteral("770101")}});
    declaration(QStringLiteral("A/1/2"), {{"TYP_DCL", 2}, {"G084C", QStringLiteral("7701")}});
    declaration(QStringLiteral("A/1/3"),
                {{"TYP_DCL", 2}, {"G144C", QStringLiteral("7701")}, {"G147", QStringLiteral("770102")}});
    declaration(QStringLiteral("A/1/4"), {{"TYP_DCL", 2}, {"G024C", QStringLiteral("7701")}});
    TClientParams &client = DTListParams().Client;
    client.INN = c.inn;
    client.KPP = c.kpp;
    client.Box2 = false; // box 2 holds the same INN in row 4
    client.Box8 = c.box8;
    client.Box9 = false;
    client.Box14 = c.box14;
    // Set after the client fields, so the rows are filtered with the values of this case.
    list().SetClientFilterMode(c.mode);
    QStringList tails;
    // The numbers have the form A/1/n, so the last character is enough to name the row.
    for (const QString &nd : shown())
        tails << nd.right(1);
    EXPECT_EQ(tails, c.shown);
}

// An empty INN turns the filter off even in mode 1, but an empty KPP is compared as a value: it
// matches row 2, which has none, and rejects rows 1 and 3. With every box off there is nothing
// left to match, so the result is empty and not the full list.
INSTANTIATE_TEST_SUITE_P(
    Modes, TdmListClients,
    ::testing::Values(TClientCase{"mode_0_all", 0, "7701", "", true, true, {"1", "2", "3", "4"}},
                      TClientCase{"no_client_all", 1, "", "", true, true, {"1", "2", "3", "4"}},
                      TClientCase{"inn_and_kpp", 1, "7701", "770101", true, true, {"1"}},
                      TClientCase{"empty_kpp_matches_empty_box_kpp", 1, "7701", "", true, true, {"2"}},
                      TClientCase{"inn_only_ignores_kpp", 2, "7701", "999", true, true, {"1", "2", "3"}},
                      TClientCase{"box_switched_off", 2, "7701", "", false, true, {"3"}},
                      TClientCase{"no_box_on", 2, "7701", "", false, false, {}}),
    [](const ::testing::TestParamInfo<TClientCase> &info) { return std::string(info.param.name); });

TEST_F(TdmListTest, ClientFilterModeIsStoredAndReadAtCreation)
{
    // No list exists yet, so this call must store nothing. The default of -1 in the read below
    // tells a missing value from a stored mode 0.
    SaveClientFilterMode(2);
    EXPECT_EQ(ReadData3Integer(QStringLiteral("fmListGtd"), QStringLiteral("CheckBox1"), -1), -1)
        << "nothing without a list";
    list().StoreClientFilterMode(2);
    // The mode and the last client are read when a list is created, so the old one is freed and
    // the services are replaced before list() builds the next.
    FreeListData();
    DeclListServices().ClientRegisterAvailable = [] { return true; };
    DeclListServices().GetLastClient = [] {
        // The client comes as NAME=value strings, and ZAYV is the one that ends up as the client's
        // name.
        return std::optional<TClientRecord>(TClientRecord{
            {QStringLiteral("INN=7701"), QStringLiteral("KPP=770101"), QStringLiteral("ZAYV=ООО «Север»")}});
    };
    list();
    EXPECT_EQ(DTListParams().Client.Mode, 2);
    EXPECT_EQ(DTListParams().Client.INN, QStringLiteral("7701"));
    EXPECT_EQ(DTListParams().Client.KPP, QStringLiteral("770101"));
    EXPECT_EQ(DTListParams().Client.Name, QStringLiteral("ООО «Север»"));
}

TEST_F(TdmListTest, FilterSetNarrowsUntilCleared)
{
    for (int i = 1; i <= 4; ++i)
        declaration(number(i), {{"TYP_DCL", 2}});
    // An empty set means no filter. Adding a single number to it would suddenly hide the other
    // three rows, so the call leaves the set empty.
    list().AddToFilter(number(1));
    EXPECT_TRUE(list().FilterSet().isEmpty()) << "an empty set stays empty";
    EXPECT_EQ(shown().size(), 4);
    ASSERT_TRUE(list().LocateND(number(3)));
    // The repeated number gives one row, and the rows come in the list's order, not in the order
    // of the set. The set takes effect at the Refilter() that follows.
    list().SetFilterSet({number(3), number(2), number(3)});
    list().Refilter();
    EXPECT_EQ(shown(), (QStringList{number(2), number(3)}));
    EXPECT_EQ(list().CurrentND(), number(3)) << "the current row passes and stays";
    list().AddToFilter(number(4));
    list().Refilter();
    EXPECT_EQ(shown().size(), 3);
    EXPECT_EQ(list().GetStatusText(), QStringLiteral("   В списке 3 декларации из 4"));
    // The current row, number 3, is not in the new set, so the list has to pick another one.
    list().SetFilterSet({number(1)});
    list().Refilter();
    EXPECT_EQ(list().CurrentND(), number(1)) << "the lost row gives way to the first";
    list().ClearFilter();
    EXPECT_EQ(shown().size(), 4);
}

TEST_F(TdmListTest, FilterDialogTakesTheSearchResult)
{
    for (int i = 1; i <= 3; ++i)
        declaration(number(i), {{"TYP_DCL", 2}});
    // Two hits in the same declaration must give one row. The dialog stub reads this variable by
    // reference, so assigning to it changes the next reply: a filled list is a result, an empty
    // list means nothing was found, and no value means the dialog was cancelled.
    std::optional<TFoundList> answer = TFoundList{{number(2), 1}, {number(2), 3}};
    const TSearchDialogCall previous = SetSearchDialogCall([&](const QString &title, bool) {
        EXPECT_EQ(title, QStringLiteral("Фильтр"));
        return answer;
    });
    list().FilterDialog();
    EXPECT_EQ(shown(), QStringList{number(2)});
    answer = TFoundList{};
    list().FilterDialog();
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Не найдено ни одной записи, соответствующей заданному фильтру."));
    EXPECT_EQ(shown(), QStringList{number(2)}) << "nothing found keeps the set";
    answer.reset();
    list().FilterDialog();
    EXPECT_EQ(shown(), QStringList{number(2)}) << "cancelled";
    // The stub refers to local variables, so the earlier call is put back before they go out of
    // scope.
    SetSearchDialogCall(previous);
}

// Row and month counts chosen for the Russian plural rules, with the exact text expected for them.
struct TStatusCase
{
    int rows;
    int months; // 0: no date limit
    const char *text;
};

class TdmListStatus : public TdmListTest, public ::testing::WithParamInterface<TStatusCase>
{
};

TEST_P(TdmListStatus, StatusTextUsesTheAgreeingWordForms)
{
    const TStatusCase &c = GetParam();
    for (int i = 1; i <= c.rows; ++i)
        declaration(number(i), {{"TYP_DCL", 2}, {"G542", QDate::currentDate()}});
    if (c.months > 0) {
        SetDeclListInt(QStringLiteral("ОграничениеМесяц"), c.months);
        option("ОграничениеСписка", true);
    }
    EXPECT_EQ(list().GetStatusText(), QString::fromUtf8(c.text));
}

// The form follows the last digit, except for the teens: 1 and 21 take декларация, 2 takes
// декларации, 5 and 11 take деклараций. Months follow the same rule, and последний changes to
// последние from 3 months on.
INSTANTIATE_TEST_SUITE_P(
    Forms, TdmListStatus,
    ::testing::Values(TStatusCase{1, 0, "   В списке 1 декларация"},
                      TStatusCase{2, 1, "   В списке 2 декларации (за последний 1 месяц)"},
                      TStatusCase{5, 3, "   В списке 5 деклараций (за последние 3 месяца)"},
                      TStatusCase{11, 12, "   В списке 11 деклараций (за последние 12 месяцев)"},
                      TStatusCase{21, 5, "   В списке 21 декларация (за последние 5 месяцев)"}));

TEST_F(TdmListTest, BoxFortyFourNumbersOfTheFirstGoodsItem)
{
    option("Контракт", true);
    option("ТранспортДок", true);
    declaration(number(1), {{"TYP_DCL", 2}});
    declaration(number(2), {{"TYP_DCL", 2}});
    // Adds one box-44 document to declaration n under goods item g32. The column filled in the
    // list depends on the kind and code: 03 with 03011 goes to G444, and 02 with 02015 or 02013
    // goes to G442.
    const auto doc = [this](int n, int g32, const char *kind, const char *g441, const char *text) {
        insert(m.Decl_G44, {{"ND", number(n)},
                            {"G32", g32},
                            {"GR_DOC", QString::fromUtf8(kind)},
                            {"G441", QString::fromUtf8(g441)},
                            {"G442", QString::fromUtf8(text)}});
    };
    doc(1, 1, "03", "03011", "К-1");
    doc(1, 1, "02", "02015", "CMR 5");
    doc(1, 1, "02", "02013", "AWB 7");
    // Belongs to goods item 2 and must stay out, as the list takes the documents of item 1.
    doc(1, 2, "02", "02015", "CMR на товар 2");
    // Has the contract's kind but another code, so G444 must still hold К-1 alone.
    doc(1, 1, "03", "03012", "не контракт");
    list();
    EXPECT_EQ(listField(number(1), "G444"), QStringLiteral("К-1"));
    const QString transport = listField(number(1), "G442");
    // Several documents are joined with a comma, and their order is not fixed, so both orders are
    // accepted.
    EXPECT_TRUE(transport == u"CMR 5, AWB 7" || transport == u"AWB 7, CMR 5") << transport.toStdString();
    // With the option on, a declaration without documents has an empty string here; with the
    // option off the column holds a single space, as the first test checks.
    EXPECT_EQ(listField(number(2), "G442"), QString()) << "no documents: empty";
}

TEST_F(TdmListTest, PostOfTheDeclarationUpdatesItsRow)
{
    conditions({{2, 1}, {1, 2}});
    declaration(number(1), {{"TYP_DCL", 2}, {"G542", QDate(2025, 4, 1)}});
    declaration(number(2), {{"TYP_DCL", 2}, {"G542", QDate(2025, 4, 2)}});
    // Sorting by date makes the post below move the row: declaration 1 starts before declaration
    // 2, on 1 and 2 April, and lands after it once its second date is 1 June.
    list().List()->SetIndexFieldNames(QStringLiteral("G542"));
    ASSERT_TRUE(m.LocateDecl(number(1)));
    m.Decl->Edit();
    m.Decl->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ООО «Ромашка»"));
    m.Decl->FieldByName(QStringLiteral("G5421"))->SetAsVariant(QDate(2025, 6, 1));
    m.Decl->Post();
    EXPECT_EQ(list().CurrentND(), number(1)) << "the list follows the posted declaration";
    EXPECT_EQ(list().List()->IndexFieldNames(), QStringLiteral("G542")) << "the user's order stays";
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G022"))->AsString(),
              QStringLiteral("ООО «Ромашка»"));
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G542"))->AsVariant().toDate(), QDate(2025, 6, 1));
    EXPECT_EQ(shown(), (QStringList{number(2), number(1)}));

    // A new declaration appends its row.
    m.Decl->Append();
    m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(2);
    // Append() has already given the new record its number, so it can be read before the post.
    const QString nd = m.Decl->FieldByName(QStringLiteral("ND"))->AsString();
    m.Decl->Post();
    EXPECT_EQ(list().GetRecordCount(), 3);
    EXPECT_EQ(list().CurrentND(), nd);
    // A row added by a post gets its computed columns too, not just the fields copied from the
    // declaration.
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G073"))->AsString(), DeclNumberTail(nd));
    EXPECT_EQ(list().List()->CheckIntegrity(), QString());
}

// A new declaration whose number another workplace took meanwhile is posted
// under the next number: its row follows, and no row keeps the taken one.
TEST_F(TdmListTest, ARenumberedNewDeclarationKeepsOneRowUnderItsFinalNumber)
{
    declaration(number(1), {{"TYP_DCL", 2}});
    ASSERT_EQ(list().LoadedCount(), 1);
    m.Decl->Append();
    m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(2);
    const auto field = [&](const char *name) { return m.Decl->FieldByName(QLatin1String(name))->AsString(); };
    // Kept as a copy, because Post() changes the field when the number turns out to be in use.
    const QString taken = field("ND");
    // The row goes in by plain SQL with the year, place and counter of the record being edited. It
    // bypasses the dataset and the list, so the clash comes to light at Post().
    w.exec(m.Decl,
           QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"Year\", \"Place\", \"Valnum\", \"TYP_DCL\") "
                          "VALUES ('%1', '%2', '%3', %4, 2)")
               .arg(taken, field("Year"), field("Place"), field("Valnum")));
    m.Decl->Post();
    const QString posted = field("ND");
    // If the number had not changed, the checks below would say nothing about renumbering, so the
    // test stops here.
    ASSERT_NE(posted, taken);
    EXPECT_EQ(list().CurrentND(), posted);
    EXPECT_EQ(list().List()->FieldByName(QStringLiteral("G073"))->AsString(), DeclNumberTail(posted));
    EXPECT_EQ(shown().count(posted), 1);
    EXPECT_EQ(shown().count(taken), 0) << "the other workplace's declaration comes with the next load";
    EXPECT_EQ(list().List()->CheckIntegrity(), QString());
}

TEST_F(TdmListTest, PostOfAHiddenKindSwitchesItsOptionOn)
{
    conditions({{2, 1}, {1, 2}});
    declaration(number(1), {{"TYP_DCL", 2}});
    // Type 1 belongs to group 2, which is export, so with this option off a declaration changed to
    // type 1 would vanish from the list at its own post.
    SetDeclListOption(QStringLiteral("Экспорт"), false);
    ApplyDeclListOptions();
    // While everything is shown no kind is hidden, and the post would have no reason to switch an
    // option on.
    ASSERT_FALSE(DeclListFlag(dlfAll));
    EXPECT_EQ(list().GetRecordCount(), 1);
    ASSERT_TRUE(m.LocateDecl(number(1)));
    m.Decl->Edit();
    m.Decl->FieldByName(QStringLiteral("TYP_DCL"))->SetAsInteger(1);
    m.Decl->Post();
    EXPECT_TRUE(DeclListFlag(dlfExport));
    EXPECT_TRUE(GetDeclListOption(QStringLiteral("Экспорт"))) << "stored as well";
    EXPECT_EQ(ListValue(DeclListOptions(), QStringLiteral("Экспорт")), QStringLiteral("Да"));
    EXPECT_EQ(list().CurrentND(), number(1)) << "the row stays visible";
}

TEST_F(TdmListTest, ExportMarkSetsStatusBitTwoUnlessBlocked)
{
    // Declaration 1 has no status, and an unset value counts as 0, so the mark makes it 2.
    // Declaration 2 is locked and must keep its status of 1.
    declaration(number(1), {{"TYP_DCL", 2}});
    declaration(number(2), {{"TYP_DCL", 2}, {"Status", 1}, {"BLOCK", QStringLiteral("01")}});
    list();
    ASSERT_TRUE(m.LocateDecl(number(1)));
    list().MarkUnloaded();
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("STATUS"))->AsInteger(), 2);
    // The list's own copy of the status has to change with the table, without a reload.
    EXPECT_EQ(listField(number(1), "STATUS"), QStringLiteral("2"));
    ASSERT_TRUE(m.LocateDecl(number(2)));
    list().MarkUnloaded();
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("STATUS"))->AsInteger(), 1);
}

TEST_F(TdmListTest, ListAndDataModuleFindEachOther)
{
    declaration(number(1), {{"TYP_DCL", 2}});
    declaration(number(2), {{"TYP_DCL", 2}});
    // No list has been created yet and this call does not create one. The second call catches the
    // same error to compare its text.
    EXPECT_THROW(EnsureListOnCurrentDecl(), EZRNError);
    try {
        EnsureListOnCurrentDecl();
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не создан список деклараций"));
    }
    ASSERT_TRUE(list().LocateND(number(2)));
    // Moves the data module to the list's row. LocateDecl(m.Decl) below goes the other way and
    // moves the list to the data module's declaration.
    EnsureListOnCurrentDecl();
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), number(2));
    ASSERT_TRUE(m.LocateDecl(number(1)));
    EXPECT_TRUE(list().LocateDecl(m.Decl));
    EXPECT_EQ(list().CurrentND(), number(1));
    EXPECT_FALSE(list().LocateND(QStringLiteral("NOPE")));
    EXPECT_EQ(list().CurrentND(), number(1)) << "a failed search keeps the row";
    // Starts at a value no row has, so the 2 read below must have been written by FindDeclType().
    int type = -1;
    EXPECT_TRUE(list().FindDeclType(number(2), &type));
    EXPECT_EQ(type, 2);
    EXPECT_FALSE(list().FindDeclType(QStringLiteral("NOPE"), &type));
    EXPECT_EQ(list().CurrentND(), number(1)) << "looked up without moving";
    ASSERT_TRUE(list().LocateND(number(2)));
    // With null there is no dataset to follow, so the list leads: Decl was left on declaration 1
    // and now stands on 2.
    EXPECT_TRUE(list().LocateDecl(nullptr));
    EXPECT_EQ(m.Decl->FieldByName(QStringLiteral("ND"))->AsString(), number(2));

    // a declaration another workplace deleted after the list was loaded
    declaration(number(3), {{"TYP_DCL", 2}});
    list().ReloadList();
    // Deleted by plain SQL, so the list still has the row while the table does not. Finding it in
    // the list succeeds, and moving Decl to it must fail with the number in the message.
    w.exec(m.Decl, QStringLiteral("DELETE FROM \"Decl\" WHERE \"ND\" = '%1'").arg(number(3)));
    ASSERT_TRUE(list().LocateND(number(3)));
    try {
        EnsureListOnCurrentDecl();
        // Reached only if the call above did not throw.
        ADD_FAILURE() << "no error";
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("В таблице деклараций не найдена запись с номером %1").arg(number(3)));
    }
}

TEST_F(TdmListTest, ClosingTheDeclarationsFreesTheList)
{
    declaration(number(1), {{"TYP_DCL", 2}});
    // Takes the row out of the list but not out of the loaded count, hence 0 out of 1 in the text.
    list().DeleteCurrentRow();
    EXPECT_EQ(list().GetStatusText(), QStringLiteral("   В списке 0 деклараций из 1"));
    EXPECT_NE(ExistingListData(), nullptr);
    // The list's dataset can be found by name among the data module's components, so both calls
    // must return the same object.
    EXPECT_EQ(m.FindComponentByName(QStringLiteral("memdecl")), list().List());
    m.Decl->Close();
    // Asked through ExistingListData(), because list() would build a new list and hide that the
    // old one was freed.
    EXPECT_EQ(ExistingListData(), nullptr);
    EXPECT_TRUE(IsListMissingOrEmpty());
}

TEST_F(TdmListTest, ReloadKeepsTheCurrentRowAndOrder)
{
    for (int i = 1; i <= 3; ++i)
        declaration(number(i), {{"TYP_DCL", 2}, {"G542", QDate(2025, 4, 10 - i)}});
    list().List()->SetIndexFieldNames(QStringLiteral("G542"));
    ASSERT_TRUE(list().LocateND(number(2)));
    declaration(number(4), {{"TYP_DCL", 2}, {"G542", QDate(2025, 1, 1)}});
    int replaced = 0;
    QObject::connect(&list(), &TdmList::listReplaced, [&] { ++replaced; });
    list().ReloadList();
    // One reload sends one signal, after which the current row and the sort order are back in
    // place.
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(list().CurrentND(), number(2));
    EXPECT_EQ(shown(), (QStringList{number(4), number(3), number(2), number(1)}));
}

// A list longer than what the driver reads before its worker takes over
// (and whose rows, at a reload, go on the store's worker) comes whole, in
// its order, its joined columns in place, and again alike when reloaded.
TEST_F(TdmListTest, ALongListComesWholeInItsOrderAndReloadsAlike)
{
    // ASSERT_EQ works only in a function that returns nothing and leaves only that function, so a
    // failed statement ends the lambda and the test itself goes on.
    const auto exec = [&](const QString &sql) {
        int rows = 0;
        ASSERT_EQ(w.manager->ExecSQL(QStringLiteral("Данные"), sql, nullptr, false, &rows), S_OK)
            << TakeLastErrorText().toStdString();
    };
    constexpr int count = 6000;
    // Counts from 1 to 6000 inside the database. Both inserts put this in front of their select,
    // so they go over the same numbers.
    const QString keys = QStringLiteral("with recursive k(i) as (select 1 union all select i + 1 from k "
                                        "where i < %1) ")
                             .arg(count);
    // The padding takes the last five characters of 00000 followed by i, so 7 becomes 00007 and
    // the result equals number(i). Every ninth row is marked deleted: 666 rows, which leaves 5334
    // to load.
    exec(QStringLiteral("insert into \"Decl\" (\"ND\", \"TYP_DCL\", \"DELETED\") ") + keys +
         QStringLiteral("select '10702030/010425/01' || substr('00000' || i, -5, 5), 2, "
                        "case when i % 9 = 0 then 1 else 0 end from k"));
    // Even numbers alone get a joined row, with a value that depends on i, so a join shifted by a
    // row would show.
    exec(QStringLiteral("insert into \"decl_reg\" (\"ND\", \"G070\") ") + keys +
         QStringLiteral("select '10702030/010425/01' || substr('00000' || i, -5, 5), 'ИМ' || (i % 4) "
                        "from k where i % 2 = 0"));
    QStringList expected;
    for (int i = 1; i <= count; ++i)
        if (i % 9 != 0)
            expected << number(i);
    EXPECT_EQ(list().LoadedCount(), expected.size());
    EXPECT_EQ(shown(), expected);
    // Rows from the start, the middle and the end of the list, all even and none divisible by 9:
    // 514 must give ИМ2 and 4000 must give ИМ0. Row 5999 is odd and has no joined row, so its
    // column is empty.
    for (const int i : {2, 514, 4000, 5998})
        EXPECT_EQ(listField(number(i), "G070"), QStringLiteral("ИМ%1").arg(i % 4)) << i;
    EXPECT_EQ(listField(number(5999), "G070"), QString());
    list().ReloadList();
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(listField(number(5998), "G070"), QStringLiteral("ИМ2"));
    EXPECT_EQ(list().List()->CheckIntegrity(), QString());
}

// A query that fails leaves no half-built list; the next load builds it whole.
TEST_F(TdmListTest, AFailedLoadLeavesNoListAndTheNextLoadBuildsIt)
{
    for (int i = 1; i <= 3; ++i)
        declaration(number(i), {{"TYP_DCL", 2}}, {{"G070", QStringLiteral("ИМ")}});
    ASSERT_EQ(list().LoadedCount(), 3);
    const auto rename = [&](const char *from, const char *to) {
        int rows = 0;
        ASSERT_EQ(w.manager->ExecSQL(QStringLiteral("Данные"),
                                     QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"")
                                         .arg(QLatin1String(from), QLatin1String(to)),
                                     nullptr, false, &rows),
                  S_OK);
    };
    // The list query joins decl_reg, so with the table renamed the reload fails inside the
    // database.
    rename("decl_reg", "decl_reg_away");
    EXPECT_ANY_THROW(list().ReloadList());
    // The list object itself survives a failed load, but its dataset is gone. A pointer taken from
    // List() must therefore not be kept across a reload.
    EXPECT_EQ(list().List(), nullptr);
    EXPECT_EQ(list().CurrentND(), QString());
    rename("decl_reg_away", "decl_reg");
    list().ReloadList();
    EXPECT_EQ(shown(), (QStringList{number(1), number(2), number(3)}));
    EXPECT_EQ(listField(number(2), "G070"), QStringLiteral("ИМ"));
}

} // namespace

namespace {

// The same list SQL on PostgreSQL, whose tables keep their mixed-case names.
class TdmListPg : public ::testing::Test
{
protected:
    // Static, since it is passed as a plain function and called while the workplace is being
    // constructed. The random part of the database name keeps runs apart.
    static void configure(IZRNConfig *config)
    {
        const QString section = QStringLiteral("Databases\\Данные");
        config->WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
        config->WriteString(section, QStringLiteral("pg.dbname"),
                            QStringLiteral("decllist_") +
                                QUuid::createUuid().toString(QUuid::Id128).left(10));
        config->WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    }
};

TEST_F(TdmListPg, QueryConditionsAndPostsWork)
{
    // Stands before the workplace is constructed, because that already needs the server.
    DECLDESK_REQUIRE_PG();
    TListWorkplace w(configure);
    ASSERT_EQ(w.w.databaseConfig(QStringLiteral("Данные"), "type"), QStringLiteral("POSTGRES"));
    const QDate limit = GetListDateLimit();
    // Only this declaration meets every condition: 2 is a day before the limit, 3 has the issued
    // bit 16, and 4 is deleted.
    w.declaration(TListWorkplace::number(1),
                  {{"TYP_DCL", 2}, {"G542", limit}, {"Place", QStringLiteral("01")}},
                  {{"G070", QStringLiteral("ИМ")}});
    w.declaration(TListWorkplace::number(2), {{"TYP_DCL", 2}, {"G542", limit.addDays(-1)}});
    w.declaration(TListWorkplace::number(3),
                  {{"TYP_DCL", 2}, {"G542", limit}, {"Status", 16}, {"Place", QStringLiteral("01")}});
    w.declaration(TListWorkplace::number(4), {{"TYP_DCL", 2}, {"G542", limit}, {"DELETED", true}});
    w.insert(w.m.Decl_G44, {{"ND", TListWorkplace::number(1)},
                            {"G32", 1},
                            {"GR_DOC", QStringLiteral("03")},
                            {"G441", QStringLiteral("03011")},
                            {"G442", QStringLiteral("К-1")}});
    SetDeclListOption(QStringLiteral("Контракт"), true);
    SetDeclListOption(QStringLiteral("ОграничениеСписка"), true);
    SetDeclListOption(QStringLiteral("ОграничениеСпискаРабМесто"), true);
    ApplyDeclListOptions();
    DTListParams().HideIssued = true;
    TdmList *list = GetListData();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->LoadedCount(), 1);
    EXPECT_EQ(list->CurrentND(), TListWorkplace::number(1));
    EXPECT_EQ(list->List()->FieldByName(QStringLiteral("G070"))->AsString(), QStringLiteral("ИМ"));
    EXPECT_EQ(list->List()->FieldByName(QStringLiteral("G444"))->AsString(), QStringLiteral("К-1"));
    EXPECT_EQ(list->List()->FieldByName(QStringLiteral("G542"))->AsVariant().toDate(), limit);

    // With the conditions lifted, the reload brings back declarations 2 and 3. The deleted one
    // still stays out, so 3 are loaded.
    DTListParams().HideIssued = false;
    SetDeclListFlag(dlfWorkPlace, false);
    SetDeclListFlag(dlfDateLimit, false);
    SetDeclListFlag(dlfContract, false);
    list->ReloadList();
    EXPECT_EQ(list->LoadedCount(), 3);
    ASSERT_TRUE(w.m.LocateDecl(TListWorkplace::number(2)));
    w.m.Decl->Edit();
    w.m.Decl->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("Sender"));
    w.m.Decl->Post();
    // The list was not moved by hand, so being on declaration 2 shows that it followed the post on
    // this database too.
    EXPECT_EQ(list->CurrentND(), TListWorkplace::number(2));
    EXPECT_EQ(list->List()->FieldByName(QStringLiteral("G022"))->AsString(), QStringLiteral("Sender"));
}

} // namespace
