// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "data/intf/zrn_stream.h"
#include "platform/db/safecall.h"
#include "platform/tests/dataset_check.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// Code (string, unique) and Qty (integer), two records.
TcdsTable *makeCodes(QObject *owner = nullptr)
{
    // With a null owner the dataset belongs to the caller, who wraps it in a unique_ptr or deletes
    // it.
    auto *t = new TcdsTable(owner);
    t->TableName = QStringLiteral("CODES");
    t->setObjectName(QStringLiteral("cdsCodes"));
    t->AddField<TStringField>(QStringLiteral("Code"), 10);
    t->AddField<TIntegerField>(QStringLiteral("Qty"));
    t->AddField<TBlobField>(QStringLiteral("Data"));
    // The unique index is what makes posting a second "A" fail. Fields and index have to be
    // defined before CreateDataSet builds the storage from them.
    t->AddIndex(QStringLiteral("PK"), QStringLiteral("Code"), ixUnique);
    t->CreateDataSet();
    for (auto [code, qty] : {std::pair{"A", 1}, {"B", 2}}) {
        t->Append();
        t->FieldByName(QStringLiteral("Code"))->SetAsString(QString::fromLatin1(code));
        t->FieldByName(QStringLiteral("Qty"))->SetAsInteger(qty);
        t->Post();
    }
    return t;
}

TEST(TZRNDataRecordSafePost, ReportsAKeyViolationAndLeavesBrowse)
{
    std::unique_ptr<TcdsTable> table(makeCodes());
    auto record = MakeCom<TZRNCdsDataRecord>(table.get(), false);
    // Moves to record B, so that changing its code to A collides with the first record.
    table->Last();
    ASSERT_EQ(record->Edit(), S_OK);
    ComPtr<IZRNDataField> code;
    ASSERT_EQ(record->FieldByName(QStringLiteral("Code"), code.put()), S_OK);
    ASSERT_EQ(code->SetAsString(QStringLiteral("A")), S_OK);
    // regression: SafePost dropped the error and the change without a word
    const HRESULT hr = record->SafePost();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Дублирование записей.\r\nТаблица \"CODES\""));
    // SafePost gives up the edit when the post fails: the dataset is back in browse state and the
    // old code B is restored.
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->FieldByName(QStringLiteral("Code"))->AsString(), QStringLiteral("B"));
    ASSERT_EQ(record->Edit(), S_OK);
    ASSERT_EQ(code->SetAsString(QStringLiteral("A")), S_OK);
    // Post reports through its HRESULT, and SafeCallCheck turns a failed one into an exception
    // that carries the same text.
    EXPECT_THROW_TEXT(SafeCallCheck(record->Post()), EOleError,
                      QStringLiteral("Дублирование записей.\r\nТаблица \"CODES\""));
    EXPECT_EQ(table->State(), dsEdit) << "a plain post keeps the edit";
    // Cancel belongs to a separate interface, so it has to be asked for. It ends the edit that the
    // failed Post left open.
    ComPtr<IZRNDataRecordCancel> cancel = record.As<IZRNDataRecordCancel>();
    ASSERT_TRUE(cancel);
    cancel->Cancel();
    EXPECT_INTEGRITY(*table);
}

TEST(TZRNDataRecordFields, ValuesTextsAndMissingFields)
{
    std::unique_ptr<TcdsTable> table(makeCodes());
    auto record = MakeCom<TZRNCdsDataRecord>(table.get(), false);
    EXPECT_EQ(record->GetName(), QStringLiteral("CODES"));
    EXPECT_EQ(record->GetFieldCount(), 3);
    ComPtr<IZRNDataField> field;
    // FindField treats a missing field as an ordinary answer, S_FALSE with an empty pointer.
    // FieldByName treats it as an error and leaves a text behind.
    EXPECT_EQ(record->FindField(QStringLiteral("Nope"), field.put()), S_FALSE);
    EXPECT_FALSE(field);
    EXPECT_TRUE(FAILED(record->FieldByName(QStringLiteral("Nope"), field.put())));
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Field 'Nope' not found"));
    EXPECT_EQ(record->GetFieldText(QStringLiteral("Nope"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    // Clearing a field that does not exist succeeds and does not put the dataset into edit state.
    EXPECT_EQ(record->ClearField(QStringLiteral("Nope")), S_OK);
    EXPECT_EQ(table->State(), dsBrowse);

    ASSERT_EQ(record->First(), S_OK);
    ASSERT_EQ(record->GetFieldByIndex(0, field.put()), S_OK);
    // The field was added as "Code", but the record interface gives names in upper case.
    EXPECT_EQ(field->GetFieldName(), QStringLiteral("CODE"));
    EXPECT_EQ(field->SetText(QStringLiteral("A"), false), S_OK);
    EXPECT_EQ(table->State(), dsBrowse) << "an unchanged text does not edit";
    ASSERT_EQ(record->GetFieldByIndex(1, field.put()), S_OK);
    EXPECT_TRUE(field->IsNumeric());
    ASSERT_EQ(record->Edit(), S_OK);
    // The rejected text leaves the earlier value in place, so the field still reads 1 afterwards.
    EXPECT_TRUE(FAILED(field->SetAsString(QStringLiteral("x1"))));
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("'x1' is not a valid integer value"));
    int qty = 0;
    ASSERT_EQ(field->GetAsInteger(&qty), S_OK);
    EXPECT_EQ(qty, 1);
    ASSERT_EQ(record->GetFieldByIndex(2, field.put()), S_OK);
    // The length is given explicitly because the data starts with a zero byte and would otherwise
    // be taken for an empty string.
    ASSERT_EQ(field->LoadFromStream(NewMemoryStream(QByteArray("\x00\x01\x02", 3)).get()), S_OK);
    ComPtr<IStream> out;
    ASSERT_EQ(field->SaveToStream(out.put()), S_OK);
    EXPECT_EQ(ReadWholeStream(out.get()), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(record->SafePost(), S_OK);
    // The record has three fields, so index 5 is out of range and gives a failure code.
    EXPECT_TRUE(FAILED(record->GetFieldByIndex(5, field.put())));

    QStringList lines;
    // Writes one NAME=value line per field in field order, which makes the first two lines
    // predictable.
    RecordIntfToStrings(record.get(), lines);
    EXPECT_EQ(lines.value(0), QStringLiteral("CODE=A"));
    EXPECT_EQ(lines.value(1), QStringLiteral("QTY=1"));
}

// Two records share one dataset and so one cursor. The plain kind answers S_OK to a key search but
// finds nothing, and takes its name from the object and not from the table.
TEST(TZRNDataRecordNavigation, FindsLocatesAndComesBackByBookmark)
{
    std::unique_ptr<TcdsTable> table(makeCodes());
    auto cds = MakeCom<TZRNCdsDataRecord>(table.get(), false);
    auto plain = MakeCom<TZRNDataRecord>(table.get(), false);
    // Starts as true, so the false expected below must have been written by FindKey.
    bool found = true;
    ASSERT_EQ(plain->FindKey(QVariantList{QStringLiteral("B")}, &found), S_OK);
    EXPECT_FALSE(found) << "a plain record has no key search";
    EXPECT_EQ(plain->GetIndexFieldNames(), QString());
    EXPECT_EQ(plain->GetName(), QStringLiteral("cdsCodes"));
    // FindKey compares its values with the index fields, so these must be set before the search.
    ASSERT_EQ(cds->SetIndexFieldNames(QStringLiteral("Code")), S_OK);
    EXPECT_EQ(cds->GetIndexFieldNames(), QStringLiteral("Code"));
    ASSERT_EQ(cds->FindKey(QVariantList{QStringLiteral("B")}, &found), S_OK);
    EXPECT_TRUE(found);
    const QString bookmark = cds->GetBookmark();
    ASSERT_EQ(cds->First(), S_OK);
    // First moved the cursor to A; the bookmark brings it back to B. A text that is no bookmark is
    // refused with a failure code.
    ASSERT_EQ(cds->SetBookmark(bookmark), S_OK);
    EXPECT_EQ(cds->GetFieldText(QStringLiteral("Code"), QString()), QStringLiteral("B"));
    EXPECT_TRUE(FAILED(cds->SetBookmark(QStringLiteral("junk"))));
    // Locate takes the field by name, so Qty can be searched although the index is on Code.
    ASSERT_EQ(cds->Locate(QStringLiteral("Qty"), 1, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(cds->GetRecordCount(), 2);
    ASSERT_EQ(cds->EmptyRecords(), S_OK);
    EXPECT_TRUE(cds->IsEmpty());
    EXPECT_EQ(table->ChangeCount(), 0) << "emptied locally, no deletes to send";
}

// The flag given to MakeCom decides whether the record deletes its dataset. The QPointers become
// null when their object is deleted, which lets the test observe it from outside.
TEST(TZRNDataRecordOwnership, FreesAnOwnedDatasetWithTheLastReference)
{
    QPointer<TcdsTable> owned = makeCodes();
    QPointer<TcdsTable> kept = makeCodes();
    {
        auto a = MakeCom<TZRNCdsDataRecord>(owned.data(), true);
        auto b = MakeCom<TZRNCdsDataRecord>(kept.data(), false);
        // Takes its own reference, so dropping a below leaves the record alive. The owned dataset
        // goes when copy leaves the scope.
        ComPtr<IZRNDataRecord3> copy(a.get());
        a = nullptr;
        EXPECT_FALSE(owned.isNull()) << "a reference is still held";
        ASSERT_EQ(copy->DeleteAll(), S_OK);
        EXPECT_TRUE(copy->IsEmpty());
    }
    EXPECT_TRUE(owned.isNull());
    EXPECT_FALSE(kept.isNull());
    auto late = MakeCom<TZRNDataRecord>(kept.data(), false);
    // The record does not own this dataset and has to notice that it is gone; its calls then
    // return failures and do not touch the deleted object.
    delete kept.data();
    EXPECT_TRUE(FAILED(late->First())) << "a record outliving its dataset answers failures";
    EXPECT_FALSE(late->IsActive());
}

} // namespace
