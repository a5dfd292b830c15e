// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/configdata.h"
#include "services/config/fieldutils.h"
#include "services/config/zrn_args.h"
#include "services/config/zrn_stringsadapter.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/encoding/codepage.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

// Exercises argument lists, a read-only configuration, a string list adapter and database field
// helpers on small data built in each test. The COM-style objects come from static Create
// functions, are held in ComPtr and are read back through their methods, with refusals seen as
// failing HRESULTs, null pointers or empty text. The adapter also feeds the configuration, which
// can be built from its lines. The field tests share one fixture that builds a one-record table
// anew for each of them.
TEST(TZRNArgs, FindsNamesExactlyAndConvertsValues)
{
    ComPtr<TZRNArgs> args = TZRNArgs::Create();
    args->SetItem(QStringLiteral("Номер"), QStringLiteral("12"));
    args->SetItem(QStringLiteral("номер"), QVariant()); // other case: a second item
    args->SetItem(QStringLiteral("Текст"), QStringLiteral("abc"));
    args->SetItem(QStringLiteral("Номер"), 42); // same name: replaced
    ASSERT_EQ(args->GetCount(), 3);
    EXPECT_FALSE(args->FindItem(QStringLiteral("НОМЕР")));
    // Valid indexes are 0 to 2; one past the end gives a null pointer.
    EXPECT_FALSE(args->GetItem(3));

    int n = -1;
    ComPtr<IZRNArg> number = args->FindItem(QStringLiteral("Номер"));
    ASSERT_TRUE(number);
    EXPECT_EQ(number->GetInteger(&n), S_OK);
    EXPECT_EQ(n, 42);
    ComPtr<IZRNArg> empty = args->GetItem(1);
    EXPECT_EQ(empty->GetName(), QStringLiteral("номер"));
    // An item without a value converts successfully to 0. As n held 42 before the call, the 0 also
    // proves that the result was written.
    EXPECT_EQ(empty->GetInteger(&n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(empty->GetText(), QString());
    ComPtr<IZRNArg> text = args->GetItem(2);
    // Text that is no number makes the conversion fail, yet it stays readable as text.
    EXPECT_TRUE(FAILED(text->GetInteger(&n)));
    EXPECT_EQ(text->GetText(), QStringLiteral("abc"));

    // An item handed out keeps its list alive.
    args = nullptr;
    EXPECT_EQ(number->GetText(), QStringLiteral("42"));
}

TEST(TZRNArgs, BuildsFromArraysAndVariants)
{
    // Dropped values leave no gap: "b" and "f" vanish, so "s" moves from position 2 to index 1 and
    // "a" from 4 to 2.
    ComPtr<TZRNArgs> a =
        TZRNArgs::CreateFromArrays({QStringLiteral("i"), QStringLiteral("b"), QStringLiteral("s"),
                                    QStringLiteral("f"), QStringLiteral("a")},
                                   {7, true, QStringLiteral("x"), 1.5, QByteArray("y")});
    ASSERT_EQ(a->GetCount(), 3) << "Boolean and floating values carry no argument";
    EXPECT_EQ(a->GetItem(0)->GetName(), QStringLiteral("i"));
    EXPECT_EQ(a->GetItem(1)->GetText(), QStringLiteral("x"));
    EXPECT_EQ(a->GetItem(2)->GetText(), QStringLiteral("y"));

    ComPtr<TZRNArgs> v = TZRNArgs::CreateFromVariants(QStringList{QStringLiteral("p"), QStringLiteral("q")},
                                                      QVariantList{1, QStringLiteral("two")});
    ASSERT_EQ(v->GetCount(), 2);
    EXPECT_EQ(v->GetItem(1)->GetText(), QStringLiteral("two"));
    // A single name and value, not wrapped in lists, make a list of one item.
    ComPtr<TZRNArgs> one = TZRNArgs::CreateFromVariants(QStringLiteral("only"), 5);
    ASSERT_EQ(one->GetCount(), 1);
    EXPECT_EQ(one->GetItem(0)->GetName(), QStringLiteral("only"));
}

TEST(TConfigData, ReadsItsListOnlyAndRefusesChanges)
{
    ComPtr<TConfigData> data = TConfigData::CreateFromArrays(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")},
        {QStringLiteral("1"), QString(), QStringLiteral("3"), QStringLiteral("4")});
    // The second "a" replaces the value 1 with 3 but keeps the first position, and "b" is left out
    // because its value is empty.
    EXPECT_EQ(data->Values(), (QStringList{QStringLiteral("a=3"), QStringLiteral("c=4")}));
    // The section plays no part here, and the ident is matched without regard to case.
    EXPECT_EQ(data->ReadString(QStringLiteral("any"), QStringLiteral("A"), QStringLiteral("d")),
              QStringLiteral("3"));
    // Regression: a missing ident gave empty text instead of the default.
    EXPECT_EQ(data->ReadString(QString(), QStringLiteral("b"), QStringLiteral("def")), QStringLiteral("def"));
    // Any section gives the whole list, joined by CR LF with none after the last line.
    EXPECT_EQ(data->GetFullKey(QStringLiteral("x")), QStringLiteral("a=3\r\nc=4"));
    EXPECT_EQ(data->GetFullKey(QStringLiteral("y")), data->GetFullKey(QString()));
    EXPECT_EQ(data->WriteString(QString(), QStringLiteral("a"), QStringLiteral("9")), E_FAIL);
    EXPECT_EQ(data->Save(), E_FAIL);
    EXPECT_EQ(data->RegisterSetting(QStringLiteral("s/p:1"), nullptr, nullptr), E_FAIL);
    EXPECT_EQ(data->EraseSection(QStringLiteral("s")), E_FAIL);
    // Read once more after the refused calls, to show that "a" did not become 9.
    EXPECT_EQ(data->ReadString(QString(), QStringLiteral("a"), QString()), QStringLiteral("3"));

    ComPtr<TZRNStringsAdapter> strings = TZRNStringsAdapter::CreateFromText(QStringLiteral("x=1\r\ny=2\r\n"));
    ComPtr<TConfigData> fromStrings = TConfigData::CreateFromStrings(strings.get());
    EXPECT_EQ(fromStrings->ReadString(QString(), QStringLiteral("y"), QString()), QStringLiteral("2"));
}

TEST(TZRNStringsAdapter, OffersTheListOperations)
{
    ComPtr<TZRNStringsAdapter> s = TZRNStringsAdapter::Create();
    // Add answers with the index of the new line, 0 in a list that was empty.
    EXPECT_EQ(s->Add(QStringLiteral("Имя=Иван")), 0);
    s->Append(QStringLiteral("plain"));
    // Inserting at 0 shifts the others, so the checks below count on "Код" at 0, "Имя" at 1 and
    // "plain" at 2.
    s->Insert(0, QStringLiteral("Код=7=8"));
    EXPECT_EQ(s->GetText(), QStringLiteral("Код=7=8\r\nИмя=Иван\r\nplain"));
    EXPECT_EQ(s->IndexOfName(QStringLiteral("имя")), 1);
    // A line without "=" has no name: IndexOfName misses it and GetName gives empty text, while
    // IndexOf compares whole lines and finds it.
    EXPECT_EQ(s->IndexOfName(QStringLiteral("plain")), -1);
    EXPECT_EQ(s->IndexOf(QStringLiteral("PLAIN")), 2);
    EXPECT_EQ(s->GetName(0), QStringLiteral("Код"));
    // Only the first "=" separates name from value; later ones belong to the value.
    EXPECT_EQ(s->GetValueFromIndex(0), QStringLiteral("7=8"));
    EXPECT_EQ(s->GetValue(QStringLiteral("ИМЯ")), QStringLiteral("Иван"));
    EXPECT_EQ(s->GetValue(QStringLiteral("нет")), QString());
    EXPECT_EQ(s->GetName(2), QString());

    // An unknown name is appended at index 3. Removing "имя" then shifts "plain" to 1 and "Новый"
    // to 2, which is why SetString(1) overwrites "plain". SetValueFromIndex keeps the name "Код"
    // and changes only what follows "=".
    s->SetValue(QStringLiteral("Новый"), QStringLiteral("1"));
    s->SetValue(QStringLiteral("имя"), QString()); // an empty value removes the name
    s->SetValueFromIndex(0, QStringLiteral("9"));
    s->SetString(1, QStringLiteral("другое"));
    EXPECT_EQ(s->GetText(), QStringLiteral("Код=9\r\nдругое\r\nНовый=1"));
    // Moving 2 to 0 gives "Новый", "Код", "другое"; deleting index 1 then takes out "Код=9".
    s->Move(2, 0);
    s->Delete(1);
    EXPECT_EQ(s->GetText(), QStringLiteral("Новый=1\r\nдругое"));
    // Two lines are left, so these indexes are all out of range. The changing calls report
    // E_INVALIDARG, while GetString has no status to return and gives empty text.
    EXPECT_EQ(s->Delete(5), E_INVALIDARG);
    EXPECT_EQ(s->Move(0, 9), E_INVALIDARG);
    EXPECT_EQ(s->Insert(9, QString()), E_INVALIDARG);
    EXPECT_EQ(s->GetString(-1), QString());
    // LF alone and CR LF both end a line, so the mixed text gives three.
    s->SetText(QStringLiteral("a\nb\r\nc"));
    EXPECT_EQ(s->GetCount(), 3);
    s->Clear();
    EXPECT_EQ(s->GetCount(), 0);
}

TEST(TZRNStringsAdapter, FilesAreInTheAnsiCodePage)
{
    TTestWorkplace wp;
    ComPtr<TZRNStringsAdapter> s = TZRNStringsAdapter::CreateFromText(QStringLiteral("Графа=54\r\nб"));
    const QString file = wp.path(QStringLiteral("list.txt"));
    ASSERT_EQ(s->SaveToFile(file), S_OK);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Raw bytes are compared, which pins both the code page and the CR LF after the last line.
    // GetText has no such ending, and loading the file must not turn it into a fourth, empty line
    // or the like: the texts before and after are equal.
    EXPECT_EQ(f.readAll(), WideTextToAnsi(u"Графа=54\r\nб\r\n"));
    ComPtr<TZRNStringsAdapter> back = TZRNStringsAdapter::Create();
    ASSERT_EQ(back->LoadFromFile(file), S_OK);
    EXPECT_EQ(back->GetText(), s->GetText());
    EXPECT_EQ(back->LoadFromFile(wp.path(QStringLiteral("missing"))), E_FAIL);
    EXPECT_EQ(back->SaveToFile(wp.path(QStringLiteral("no/such/folder/x"))), E_FAIL);
}

TEST(TZRNStringsAdapter, AWrappedListOutlivesTheAdapter)
{
    QStringList list{QStringLiteral("a=1")};
    {
        // The adapter works directly on the caller's list, so that list has to live at least as
        // long as the adapter; here it is declared outside the block.
        ComPtr<IZRNStrings> s = TZRNStringsAdapter::CreateWrapping(&list);
        s->SetValue(QStringLiteral("b"), QStringLiteral("2"));
    }
    EXPECT_EQ(list, (QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")}));
}

// A small in-memory table for the field helpers.
class FieldHelpers : public ::testing::Test
{
protected:
    // "A" is left unset on purpose, so it is the null value in the tests. Post ends the editing,
    // so each test starts in the browse state.
    void SetUp() override
    {
        m_ds.FieldDefs().Add(QStringLiteral("G331"), ftString, 20);
        m_ds.FieldDefs().Add(QStringLiteral("A"), ftString, 10);
        m_ds.FieldDefs().Add(QStringLiteral("B"), ftString, 10);
        m_ds.FieldDefs().Add(QStringLiteral("N"), ftInteger);
        m_ds.FieldDefs().Add(QStringLiteral("D"), ftDateTime);
        m_ds.CreateDataSet();
        m_ds.Append();
        m_ds.FieldByName(QStringLiteral("G331"))->SetAsString(QStringLiteral("8471"));
        m_ds.FieldByName(QStringLiteral("B"))->SetAsString(QStringLiteral("x"));
        m_ds.FieldByName(QStringLiteral("N"))->SetAsInteger(5);
        // The half makes the decimal separator visible in the transfer text.
        m_ds.FieldByName(QStringLiteral("D"))->SetAsDateTime(44927.5);
        m_ds.Post();
    }

    TDataSet m_ds;
};

TEST_F(FieldHelpers, ReadTextsNumbersAndNames)
{
    const TField *g = m_ds.FindField(QStringLiteral("G331"));
    EXPECT_EQ(GetFieldText(g, QStringLiteral("d")), QStringLiteral("8471"));
    // The default stands in for a missing field only; a field that exists with a null value gives
    // empty text.
    EXPECT_EQ(GetFieldText(nullptr, QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(GetFieldTextByName(&m_ds, QStringLiteral("A"), QStringLiteral("d")), QString()) << "null value";
    // "A" exists but is empty, so the search goes on to "B".
    EXPECT_EQ(GetFirstFieldText(&m_ds, {QStringLiteral("A"), QStringLiteral("B")}, QString()),
              QStringLiteral("x"));
    EXPECT_EQ(GetFirstFieldText(&m_ds, {QStringLiteral("Z"), QStringLiteral("B")}, QStringLiteral("def")),
              QStringLiteral("def"))
        << "a missing field with a default stops the search";
    EXPECT_EQ(GetFirstFieldText(&m_ds, {}, QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_EQ(GetFieldIntByName(&m_ds, QStringLiteral("N"), -1), 5);
    EXPECT_EQ(GetFieldIntByName(&m_ds, QStringLiteral("Z"), -1), -1);
    EXPECT_EQ(GetFieldFloat(m_ds.FindField(QStringLiteral("A"))), 0.0);
    // A null pointer counts as empty, just like a field with a null value.
    EXPECT_TRUE(AllFieldsEmpty({m_ds.FindField(QStringLiteral("A")), nullptr}));
    EXPECT_FALSE(AllFieldsEmpty({m_ds.FindField(QStringLiteral("A")), g}));
    EXPECT_EQ(GetFieldNamePrefix(g), QStringLiteral("G33"));
    EXPECT_EQ(GetFieldNameDef(nullptr, QStringLiteral("?")), QStringLiteral("?"));
    // A default-constructed QLocale is a copy of the current default, which is process-wide and is
    // changed twice below.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian));
    // The separator follows the default locale: a comma for Russian, a point for the C locale.
    EXPECT_EQ(GetFieldTransferText(m_ds.FindField(QStringLiteral("D"))), QStringLiteral("44927,5"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(GetFieldTransferText(m_ds.FindField(QStringLiteral("D"))), QStringLiteral("44927.5"));
    // Only EXPECT checks stand in between, so the default is put back even when one of them fails.
    QLocale::setDefault(saved);
}

TEST_F(FieldHelpers, SetFieldValueIfChangedEditsOnlyOnAChange)
{
    TField *b = m_ds.FindField(QStringLiteral("B"));
    // The field already holds "x", so the dataset must not enter the edit state.
    SetFieldValueIfChanged(b, QStringLiteral("x"));
    EXPECT_EQ(m_ds.State(), dsBrowse);
    // A null field is accepted and ignored.
    SetFieldValueIfChanged(nullptr, QStringLiteral("x"));
    SetFieldValueIfChanged(b, QStringLiteral("y"));
    // The helper opens the edit but does not post it, which is left to the caller.
    EXPECT_EQ(m_ds.State(), dsEdit);
    EXPECT_EQ(b->AsString(), QStringLiteral("y"));
    // Empty text makes the field null.
    SetFieldValueIfChanged(b, QString());
    EXPECT_TRUE(b->IsNull());
}

} // namespace
