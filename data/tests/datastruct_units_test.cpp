// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/schema/enumlist.h"
#include "data/schema/zrn_structs.h"
#include "platform/db/field.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

namespace {

// Exercises small containers, text-splitting helpers and the lookup of economic area codes. Most
// tests build their own object and check it directly, while an enumeration list is read as a
// cursor: Reset, then Eof, GetCurrent and Next until the end. The area name tests differ, because
// the lookup functions read a table installed beforehand through SetEconomicAreaTable. That
// setting is shared between tests, so the fixture installs its table before each test and clears
// it afterwards.
TEST(TBooleanStack, PopsInReverseOrderAndFalseWhenEmpty)
{
    TBooleanStack s;
    EXPECT_FALSE(s.Pop());
    s.Push(true);
    s.Push(false);
    s.Push(true);
    EXPECT_TRUE(s.Pop());
    EXPECT_FALSE(s.Pop());
    EXPECT_TRUE(s.Pop());
    // Pop answers false both for a stored false and for an empty stack, so only IsEmpty tells the
    // two apart.
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.Pop());
    s.Push(true); // freed with the stack
}

TEST(TVariantList, AddsCopiesOfTheValuesAsItemsOfItsClass)
{
    TVariantList list;
    QVariant v(QStringLiteral("a"));
    TVariantItem *item = list.Add(v);
    // Reassigning the caller's variant shows that the item holds its own value: v becomes 5 while
    // the item still reads "a".
    v = 5;
    EXPECT_EQ(item->Value, QVariant(QStringLiteral("a")));
    EXPECT_NE(dynamic_cast<TVariantItemClass *>(item), nullptr);
    list.Add(7);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1)->Value.toInt(), 7);
}

TEST(TIntegerList, AddsAndFindsIntegers)
{
    TIntegerList list;
    // Add answers the index of the new number, so the first call gives 0 and the second 1.
    EXPECT_EQ(list.Add(-4), 0);
    EXPECT_EQ(list.Add(12), 1);
    EXPECT_EQ(list.Items(1), 12);
    EXPECT_TRUE(list.Contains(-4));
    EXPECT_FALSE(list.Contains(4));
}

TEST(TOuttypeItem, KeepsElevenEntriesAndPairsTheShorterList)
{
    TOuttypeItem item;
    // Thirteen names go in and the first eleven become entries, at indexes 0 to 10. Entries are
    // trimmed, so " F3 " reads back as F3, but FieldList returns the text as it was set, with its
    // blanks and with F12 and F13.
    item.SetFields(QStringLiteral("F1;F2; F3 ;F4;F5;F6;F7;F8;F9;F10;F11;F12;F13"));
    EXPECT_EQ(item.FieldCount(), 11);
    EXPECT_EQ(item.FieldNames(2), QStringLiteral("F3"));
    EXPECT_EQ(item.FieldNames(10), QStringLiteral("F11"));
    EXPECT_EQ(item.FieldNames(11), QString());
    EXPECT_EQ(item.FieldList(), QStringLiteral("F1;F2; F3 ;F4;F5;F6;F7;F8;F9;F10;F11;F12;F13"));

    // The same item is reused on purpose: a shorter list must replace the eleven entries, not
    // overwrite just the first three.
    item.SetFields(QStringLiteral("A;B;C"));
    item.SetValues(QStringLiteral("1;2;3;4;5"));
    EXPECT_EQ(item.FieldCount(), 3);
    EXPECT_EQ(item.FieldNames(3), QString()) << "entries of the longer list before are gone";
    EXPECT_EQ(item.ValueCount(), 5);
    // A pair needs both a field and a value, so 3 fields and 5 values make 3 pairs. The unpaired
    // values stay readable by index.
    EXPECT_EQ(item.PairCount(), 3);
    EXPECT_EQ(item.Values(4), QStringLiteral("5"));
}

TEST(TOuttypeItem, UpperCasesTheTableNameAndCutsItsBase)
{
    TOuttypeItem item;
    // The outer blanks go, the letters are raised, and the base is the part before the bar. A name
    // without a bar is its own base, as DOBLIST shows below.
    item.SetTableName(QStringLiteral("  decl_g47|extra "));
    EXPECT_EQ(item.TableName(), QStringLiteral("DECL_G47|EXTRA"));
    EXPECT_EQ(item.BaseTableName(), QStringLiteral("DECL_G47"));
    item.SetTableName(QStringLiteral("doblist"));
    EXPECT_EQ(item.BaseTableName(), QStringLiteral("DOBLIST"));
}

TEST(TControlList, AddsItemsWithTheirTexts)
{
    TControlList list;
    TControlItemClass *item = list.Add(QStringLiteral("TEdit"), QStringLiteral("a"), QStringLiteral("b"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), item);
    EXPECT_EQ(item->ClassName, QStringLiteral("TEdit"));
    EXPECT_EQ(item->Text2, QStringLiteral("b"));
}

// One row of the splitting test: the text is UTF-8 and is cut at the separator, and items holds
// the expected parts in order.
struct TEnumCase
{
    char separator;
    const char *text;
    QStringList items;
};

class CreateEnumListCases : public ::testing::TestWithParam<TEnumCase>
{
};

TEST_P(CreateEnumListCases, SplitsTrimsAndAddsAnItemForATrailingSeparator)
{
    const TEnumCase &c = GetParam();
    std::unique_ptr<TEnumList> list = CreateEnumList(QLatin1Char(c.separator), QString::fromUtf8(c.text));
    QStringList items;
    for (list->Reset(); !list->Eof(); list->Next())
        items.append(list->GetCurrent());
    EXPECT_EQ(items, c.items);
    // After the loop the position is one past the last item, which equals the item count; for an
    // empty text that is 0.
    EXPECT_EQ(list->Position(), c.items.size());
}

// A trailing separator adds an empty item, so "11;14;" gives three, yet an empty text gives no
// items at all. Empty parts at the start or in the middle are kept too, so positions in the text
// and in the list agree.
INSTANTIATE_TEST_SUITE_P(Texts, CreateEnumListCases,
                         ::testing::Values(TEnumCase{';', "11;14;", {"11", "14", ""}}, TEnumCase{';', "", {}},
                                           TEnumCase{';', ";11", {"", "11"}},
                                           TEnumCase{',', " a , b ", {"a", "b"}},
                                           TEnumCase{'|', "x||y", {"x", "", "y"}},
                                           TEnumCase{'\t', "1\t2", {"1", "2"}}));

TEST(TEnumList, ReadsIntegersAndObjectsAtThePosition)
{
    // GetCurrentInt answers 0 for text that is no number, so a caller cannot tell "x" from a real
    // 0 by the integer alone.
    std::unique_ptr<TEnumList> list = CreateEnumList(QLatin1Char('/'), QStringLiteral("12/x/-3"));
    EXPECT_EQ(list->GetCurrentInt(), 12);
    list->Next();
    EXPECT_EQ(list->GetCurrentInt(), 0) << "not a number";
    list->Next();
    EXPECT_EQ(list->GetCurrentInt(), -3);
    list->Next();
    EXPECT_TRUE(list->Eof());
    EXPECT_EQ(list->GetCurrent(), QString()) << "past the end answers empty";
    EXPECT_EQ(list->GetCurrentObject(), nullptr);
    QObject o;
    // The position already stands at 3, past the three items, so the added item at index 3 becomes
    // current without a move. The object lives on the stack, so the list may only refer to it and
    // must not delete it.
    list->Add(QStringLiteral("o"), &o);
    EXPECT_FALSE(list->Eof());
    EXPECT_EQ(list->GetCurrentObject(), &o);
}

TEST(EnumListCodes, AreTheFixedLists)
{
    // QStringList compares item by item, so the order of the codes is part of the check.
    EXPECT_EQ(AreaCodeList(), (QStringList{QStringLiteral("11"), QStringLiteral("14"), QStringLiteral("97"),
                                           QStringLiteral("98")}));
    EXPECT_EQ(ListedAreaCodes(), QStringList{QStringLiteral("90")});
}

// Regression: the code was searched as a substring, so "1905" or "190" counted as area 90.
TEST(ContainsListedCode, ComparesWholeCodes)
{
    // The rows cover the separators ; , / and | and blanks around a code. A blank inside does not
    // join digits, so "9 0" is not 90.
    const std::pair<const char *, bool> cases[] = {
        {"90", true},       {"11;90", true},  {"90, 14", true}, {" 90 ", true},
        {"11/90|97", true}, {"1905", false},  {"190", false},   {"909", false},
        {"", false},        {"11;14", false}, {"9 0", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ContainsListedCode(QString::fromUtf8(text)), expected) << text;
}

class EconomicAreaNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fields are defined before CreateDataSet, which builds the in-memory table from them;
        // records can be added only after that.
        table.FieldDefs().Add(QStringLiteral("KOD"), ftString, 2);
        table.FieldDefs().Add(QStringLiteral("NAIM"), ftString, 100);
        table.CreateDataSet();
        add("11", "Евразийский экономический союз");
        add("14", "Союзное государство");
        // This name begins with the whole name of area 11, which is what the test of whole names
        // depends on.
        add("97", "Евразийский экономический союз и партнёры");
        SetEconomicAreaTable(&table);
    }
    // The lookup was given the address of a fixture member, so it is cleared before the table is
    // destroyed.
    void TearDown() override { SetEconomicAreaTable(nullptr); }
    void add(const char *kod, const char *naim)
    {
        table.Append();
        table.FieldByName(QStringLiteral("KOD"))->SetAsString(QString::fromUtf8(kod));
        table.FieldByName(QStringLiteral("NAIM"))->SetAsString(QString::fromUtf8(naim));
        table.Post();
    }
    TcdsTable table;
};

TEST_F(EconomicAreaNames, ListsEachNameOnceAndSkipsUnknownCodes)
{
    EXPECT_EQ(GetEconomicAreaName(QStringLiteral("14")), QStringLiteral("Союзное государство"));
    EXPECT_EQ(GetEconomicAreaName(QStringLiteral("55")), QString());
    // The second 11 adds nothing and the unknown 55 leaves no blank line, so two names remain,
    // joined by CR LF with none at the end.
    EXPECT_EQ(GetEconomicAreaNames(QStringLiteral("11,14,11,55")),
              QStringLiteral("Евразийский экономический союз\r\nСоюзное государство"));
    EXPECT_EQ(GetEconomicAreaNames(QString()), QString());
}

// Regression: a name contained in the text so far was skipped, so area 11
// hid an area whose name starts with 11's name.
TEST_F(EconomicAreaNames, ComparesWholeNames)
{
    // The longer name comes first, so a substring search would find area 11's name inside it. The
    // result follows the order of the codes, not of the table.
    EXPECT_EQ(GetEconomicAreaNames(QStringLiteral("97,11")),
              QStringLiteral("Евразийский экономический союз и партнёры\r\nЕвразийский экономический союз"));
}

TEST(EconomicAreaName, WithoutTheClassifierRaisesAClearError)
{
    // Set here as well, so the test does not depend on which test ran before it.
    SetEconomicAreaTable(nullptr);
    EXPECT_THROW(GetEconomicAreaName(QStringLiteral("11")), EZRNError);
}

} // namespace
