// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/datapacket.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/tests/dataset_check.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QBuffer>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// CODE (string 10), NAME (string 40), QTY (integer), PRICE (float), DAY (date).
std::unique_ptr<TDataSet> makeGoods()
{
    auto ds = std::make_unique<TDataSet>();
    // Definition order is also the order of ds->Fields(f). Tests that build packets from Fields(f)
    // give row values by position (CODE, NAME, QTY, PRICE, DAY), so inserting or moving a
    // definition here means changing those AddRow calls too.
    ds->FieldDefs().Add(QStringLiteral("CODE"), ftString, 10);
    ds->FieldDefs().Add(QStringLiteral("NAME"), ftString, 40);
    ds->FieldDefs().Add(QStringLiteral("QTY"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("PRICE"), ftFloat);
    ds->FieldDefs().Add(QStringLiteral("DAY"), ftDate);
    // The definitions take effect here: the dataset becomes active and empty, ready for Append.
    // Tests fetch fields by name only after this.
    ds->CreateDataSet();
    return ds;
}

// Posts one record and leaves it current, so a caller loses its former position. PRICE and DAY
// stay null, which the filter, delta and reuse tests count on. Under an active index the record
// lands at its sorted place; under a range it may leave the view at once.
void addGoods(TDataSet &ds, const QString &code, const QString &name, int qty)
{
    ds.Append();
    ds.FieldByName(QStringLiteral("CODE"))->SetAsString(code);
    ds.FieldByName(QStringLiteral("NAME"))->SetAsString(name);
    ds.FieldByName(QStringLiteral("QTY"))->SetAsInteger(qty);
    ds.Post();
}

// The four rows are picked to collide: codes out of order, "A" and "a" differing only in case, and
// QTY 5 shared by B and C. On return the last record, "a", is current and the change log holds
// four inserts, so tests move with First or SetRecNo and call MergeChangeLog before they count
// changes.
std::unique_ptr<TDataSet> makeFilledGoods()
{
    auto ds = makeGoods();
    addGoods(*ds, QStringLiteral("B"), QStringLiteral("bolt"), 5);
    addGoods(*ds, QStringLiteral("A"), QStringLiteral("Anchor"), 7);
    addGoods(*ds, QStringLiteral("C"), QStringLiteral("cable"), 5);
    addGoods(*ds, QStringLiteral("a"), QStringLiteral("axe"), 1);
    return ds;
}

// Reads the current record of the dataset, so the result depends on where the caller has just
// moved.
QString text(TDataSet &ds, const char *field)
{
    return ds.FieldByName(QString::fromLatin1(field))->AsString();
}

// --- fields ------------------------------------------------------------

TEST(TFieldValues, NullEmptyAndTypedValuesAreDistinct)
{
    auto ds = makeGoods();
    ds->Append();
    TField *code = ds->FieldByName(QStringLiteral("CODE"));
    TField *qty = ds->FieldByName(QStringLiteral("QTY"));
    EXPECT_TRUE(code->IsNull());
    // A null number converts to 0, so AsInteger cannot tell null from zero; IsNull or an invalid
    // variant can.
    EXPECT_EQ(qty->AsInteger(), 0);
    EXPECT_FALSE(qty->AsVariant().isValid());
    // Even a null QString is stored as an empty text here. Null in a text field comes from leaving
    // it unset or from Clear, a difference later tests rely on when they want a null NAME.
    code->SetAsString(QString());
    EXPECT_FALSE(code->IsNull()) << "an empty text is a value, not null";
    // Blanks around the digits are accepted, and the variant holds an int, not the text.
    qty->SetAsString(QStringLiteral(" 42 "));
    EXPECT_EQ(qty->AsVariant(), QVariant(42));
    qty->SetAsString(QString());
    EXPECT_TRUE(qty->IsNull()) << "an empty text clears a number";
    ds->Cancel();
    EXPECT_INTEGRITY(*ds);
}

// Failed conversions raise EDatabaseError, while a text that is too long for its field is
// shortened without an error.
TEST(TFieldValues, ConversionsRaiseTheLibraryTexts)
{
    auto ds = makeGoods();
    ds->Append();
    TField *qty = ds->FieldByName(QStringLiteral("QTY"));
    EXPECT_THROW_TEXT(qty->SetAsString(QStringLiteral("12x")), EDatabaseError,
                      QStringLiteral("'12x' is not a valid integer value"));
    // 1 << 40 is 1099511627776, beyond a 32-bit integer. Its low 32 bits are all zero, so plain
    // truncation would store 0 and hide the loss; the assignment has to raise.
    EXPECT_THROW(qty->SetAsLargeInt(qint64(1) << 40), EDatabaseError);
    TField *code = ds->FieldByName(QStringLiteral("CODE"));
    // Thirteen characters go into a field of ten: the last three are dropped. Search keys are
    // treated otherwise, since Locate does not cut a key to the field size.
    code->SetAsString(QStringLiteral("0123456789ABC"));
    EXPECT_EQ(code->AsString(), QStringLiteral("0123456789")) << "cut to the field size";
    code->SetAsString(QStringLiteral("17"));
    EXPECT_EQ(code->AsInteger(), 17);
    ds->Cancel();
}

// Texts typed or made by rules become numbers as Qt reads them (a comma
// for the point, blanks around), bit for bit, and the same texts fail.
TEST(TFieldValues, FloatTextsReadAsQtReadsThem)
{
    // The list mixes accepted and refused forms. "1,000" reads as 1, because the comma stands for
    // the decimal point and not for a thousands separator; "1.2.3", "12x" and "-" must fail on
    // both sides.
    const char *texts[] = {"0",
                           "-0",
                           "123.45",
                           "0,5",
                           "1e5",
                           "+3",
                           "1.",
                           ".5",
                           "-",
                           "1.2.3",
                           "12x",
                           " 7 ",
                           "0.1",
                           "-1,25",
                           ",5",
                           "1,000",
                           "0.30000000000000004",
                           "123456789012345678901234567890",
                           "-99999.995",
                           ""};
    for (const char *text : texts) {
        const QString t = QString::fromLatin1(text);
        bool qtOk = false;
        // The expected value comes from Qt itself after trimming and turning commas into points,
        // so no results are written out by hand and new texts can simply be added to the list.
        const double qt = t.trimmed().replace(u',', u'.').toDouble(&qtOk);
        // Starts at a value that no listed text yields, so a success that forgot to store its
        // result would show up as a mismatch.
        double ours = 42;
        const bool ok = TryStrToFloat(t, &ours);
        EXPECT_EQ(ok, qtOk && !t.trimmed().isEmpty()) << text;
        if (ok && qtOk) {
            // -0.0 == 0.0 is true, so the equality below would accept a lost minus sign; the "-0"
            // text needs this separate check.
            EXPECT_EQ(std::signbit(ours), std::signbit(qt)) << text;
            EXPECT_EQ(ours, qt) << text;
        }
    }
}

// Narrow and wide integers each keep their full range: the 16-bit field refuses what does not fit,
// and the 64-bit one loses no low digits.
TEST(TFieldValues, SmallIntegerKeepsItsRange)
{
    TDataSet ds;
    ds.AddField<TSmallintField>(QStringLiteral("S"));
    ds.AddField<TLargeintField>(QStringLiteral("L"));
    ds.CreateDataSet();
    ds.Append();
    // The 16-bit range is -32768 to 32767. 40000 raises, and the field can still be assigned
    // afterwards in the same edit, as the next line does with the lowest allowed value.
    EXPECT_THROW(ds.FieldByName(QStringLiteral("S"))->SetAsInteger(40000), EDatabaseError);
    ds.FieldByName(QStringLiteral("S"))->SetAsInteger(-32768);
    // 2^53 + 1 is 9007199254740993, the first positive integer a double cannot hold. Any path
    // through a double would give back 9007199254740992.
    const qint64 big = (qint64(1) << 53) + 1;
    ds.FieldByName(QStringLiteral("L"))->SetAsLargeInt(big);
    ds.Post();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("L"))->AsLargeInt(), big);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("L"))->AsVariant().typeId(), QMetaType::LongLong);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("S"))->AsInteger(), -32768);
}

TEST(TFieldValues, DatesRoundTripThroughEveryForm)
{
    TDataSet ds;
    ds.AddField<TDateField>(QStringLiteral("D"));
    ds.AddField<TDateTimeField>(QStringLiteral("DT"));
    ds.CreateDataSet();
    ds.Append();
    TField *d = ds.FieldByName(QStringLiteral("D"));
    TField *dt = ds.FieldByName(QStringLiteral("DT"));
    d->SetAsVariant(QDate(2016, 12, 26));
    // Day numbers count from 30.12.1899, which makes 26.12.2016 day 42730. A date without a time
    // has no fraction.
    EXPECT_DOUBLE_EQ(d->AsDateTime(), 42730.0);
    EXPECT_EQ(d->AsString(), QStringLiteral("26.12.2016"));
    dt->SetAsString(QStringLiteral("26.12.2016 13:45:10"));
    EXPECT_EQ(dt->AsVariant().toDateTime(), QDateTime(QDate(2016, 12, 26), QTime(13, 45, 10)));
    dt->SetAsDateTime(-1.25); // before the epoch the time is the absolute fraction
    // -1.25 means day -1, which is 29.12.1899, plus a quarter of a day, 06:00. Treating the number
    // as a plain signed offset would give 28.12.1899 18:00 instead.
    EXPECT_EQ(dt->AsVariant().toDateTime(), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // An impossible day must raise; rolling it over would silently store 2 March.
    EXPECT_THROW(d->SetAsString(QStringLiteral("31.02.2016")), EDatabaseError);
    ds.Cancel();
}

TEST(TFieldValues, ValidateRejectsAndRestoresTheValue)
{
    auto ds = makeFilledGoods();
    TField *qty = ds->FieldByName(QStringLiteral("QTY"));
    // The handler sees the new value already in the field, so it can judge it through AsInteger.
    // Raising from it makes the assignment fail and brings back the earlier value.
    qty->OnValidate = [](TField *f) {
        if (f->AsInteger() < 0)
            DatabaseError(QStringLiteral("negative"));
    };
    int changes = 0;
    // OnChange runs after validation has passed: the refused -1 leaves the counter at 0, and the
    // accepted 9 raises it to 1.
    qty->OnChange = [&](TField *) { ++changes; };
    ds->First();
    ds->Edit();
    EXPECT_THROW(qty->SetAsInteger(-1), EDatabaseError);
    EXPECT_EQ(qty->AsInteger(), 5);
    EXPECT_EQ(changes, 0);
    qty->SetAsInteger(9);
    EXPECT_EQ(changes, 1);
    ds->Post();
    EXPECT_EQ(qty->AsInteger(), 9);
    EXPECT_INTEGRITY(*ds);
}

TEST(TFieldValues, GetAndSetTextGoThroughTheHandlers)
{
    auto ds = makeFilledGoods();
    TField *name = ds->FieldByName(QStringLiteral("NAME"));
    // The handler is called for both forms of the text. DisplayText passes display as true and
    // gets the bracketed text; Text passes false, and the untouched t yields the plain value.
    name->OnGetText = [](TField *f, QString &t, bool display) {
        if (display)
            t = QStringLiteral("<%1>").arg(f->AsString());
    };
    // With this handler set, SetText does not store the value itself; the handler has to. It may
    // call SetAsString because that bypasses OnSetText, otherwise the two would call each other
    // without end.
    name->OnSetText = [](TField *f, const QString &t) { f->SetAsString(t.toUpper()); };
    ds->First();
    EXPECT_EQ(name->DisplayText(), QStringLiteral("<bolt>"));
    EXPECT_EQ(name->Text(), QStringLiteral("bolt"));
    ds->Edit();
    name->SetText(QStringLiteral("nut"));
    EXPECT_EQ(name->AsString(), QStringLiteral("NUT"));
    ds->Cancel();
    EXPECT_EQ(name->AsString(), QStringLiteral("bolt"));
}

// --- states and events -------------------------------------------------

// A dataset's rows go with it: a few at once, a long list's on a worker
// (its texts are freed one by one), with nothing left behind either way.
TEST(TDataSetRows, GoWithTheDatasetALongListsOnAWorker)
{
    // The two sizes lie on either side of the 4096 tested below, so one run covers the immediate
    // release and the other the release on a worker thread.
    for (const int rows : {10, 5000}) {
        // QString shares its data by reference count, so this one string serves as a probe:
        // isDetached turns true when the last row holding it is gone. At 34 characters or fewer it
        // fits the 40 of NAME, so storing it does not cut it into a separate copy.
        const QString name = QString(30, u'n') + QString::number(rows); // shared by every row
        auto ds = makeGoods();
        for (int i = 0; i < rows; ++i)
            addGoods(*ds, QString::number(i % 100), name, i);
        // Proves that the rows really share the text. If they held copies, the checks after the
        // reset would pass without showing anything.
        ASSERT_FALSE(name.isDetached());
        ds.reset();
        if (rows < 4096) {
            EXPECT_TRUE(name.isDetached()) << "freed at once";
            continue;
        }
        // The worker's finishing time is unknown, so the test polls and stops as soon as the text
        // is free. Ten seconds is the limit for a failing run, and the steady clock is not
        // disturbed by changes of the system time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!name.isDetached() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(name.isDetached()) << "freed on the worker";
    }
}

TEST(TDataSetStates, EventsRunInTheLibraryOrder)
{
    auto ds = makeFilledGoods();
    QStringList log;
    // Builds a handler that appends its event name to the shared log. The name is captured as a
    // pointer, which is fine for the string literals passed here.
    auto note = [&](const char *what) {
        return [&log, what](TDataSet *) { log << QString::fromLatin1(what); };
    };
    // Handlers are attached after the four rows are in, so the log starts with the Append below
    // and not with the filling.
    ds->BeforeInsert = note("BeforeInsert");
    ds->OnNewRecord = note("OnNewRecord");
    ds->AfterInsert = note("AfterInsert");
    ds->BeforeScroll = note("BeforeScroll");
    ds->AfterScroll = note("AfterScroll");
    ds->BeforePost = note("BeforePost");
    ds->AfterPost = note("AfterPost");
    ds->BeforeDelete = note("BeforeDelete");
    ds->AfterDelete = note("AfterDelete");
    ds->Append();
    ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("Z"));
    ds->Post();
    ds->Delete();
    // Scroll events are nested into the operation that moves the cursor: BeforeScroll follows
    // BeforeInsert or BeforeDelete, and AfterScroll comes last, after AfterInsert or AfterDelete.
    // Post adds no scroll events here. Handlers that depend on this order break if a pair is
    // moved.
    EXPECT_EQ(log.join(u','),
              QStringLiteral("BeforeInsert,BeforeScroll,OnNewRecord,AfterInsert,AfterScroll,"
                             "BeforePost,AfterPost,BeforeDelete,BeforeScroll,AfterDelete,AfterScroll"));
    EXPECT_INTEGRITY(*ds);
}

TEST(TDataSetStates, PostOutsideEditRaisesAndEditOnEmptyInserts)
{
    auto ds = makeGoods();
    // In browse state there is nothing to post and a field cannot be assigned; both raise instead
    // of being ignored.
    EXPECT_THROW(ds->Post(), EDatabaseError);
    EXPECT_THROW(ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("X")), EDatabaseError);
    // With no record to edit, Edit starts an insert, so callers should look at State and not
    // assume dsEdit. Cancelling that insert leaves the dataset empty again.
    ds->Edit();
    EXPECT_EQ(ds->State(), dsInsert);
    ds->Cancel();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST(TDataSetStates, ScrollingPostsAModifiedRecordAndDropsAnUntouchedOne)
{
    auto ds = makeFilledGoods();
    // Values assigned inside OnNewRecord are defaults and do not mark the record as modified. That
    // is what lets the next move discard it.
    ds->OnNewRecord = [](TDataSet *d) { d->FieldByName(QStringLiteral("QTY"))->SetAsInteger(1); };
    ds->Append(); // only defaults: not modified
    // Moving away ends the pending insert. It holds only the default QTY, so it is dropped and the
    // count stays at 4.
    ds->First();
    EXPECT_EQ(ds->RecordCount(), 4);
    ds->Edit();
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(50);
    // Here the pending edit does hold a change, so Next posts it without an explicit Post. Coming
    // back with First must show 50.
    ds->Next();
    ds->First();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("QTY"))->AsInteger(), 50);
    EXPECT_INTEGRITY(*ds);
}

// An edit row goes back to the free rows uncleared: a new record made in it
// later must still start empty, and an edit of an indexed table that leaves
// the keys alone keeps the record's place for the loop that made it.
TEST(TDataSetStates, AnEditRowReusedForANewRecordStartsEmpty)
{
    auto ds = makeFilledGoods();
    ds->SetIndexFieldNames(QStringLiteral("CODE"));
    QStringList order;
    // The order is recorded before any edit, as the reference for the walk that edits on the way.
    for (ds->First(); !ds->Eof(); ds->Next())
        order << text(*ds, "CODE");
    QStringList edited;
    // PRICE and NAME are not part of the CODE index, so each Post must leave the record where it
    // was. If it moved or the cursor lost it, Next would skip or repeat a code and the two lists
    // would differ.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        edited << text(*ds, "CODE");
        ds->Edit();
        ds->FieldByName(QStringLiteral("PRICE"))->SetAsFloat(2.5);
        ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("edited"));
        ds->Post();
    }
    EXPECT_EQ(edited, order);
    ds->First();
    ds->Edit();
    // Leaves a telltale 99 in the edit row and then gives the row up. The Append below may be
    // handed that same row, and a value not cleared would appear in one of its fields.
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(99);
    ds->Cancel();
    ds->Append();
    for (const char *f : {"CODE", "NAME", "QTY", "PRICE", "DAY"})
        EXPECT_TRUE(ds->FieldByName(QString::fromLatin1(f))->IsNull()) << f;
    ds->Cancel();
    ds->First();
    // The cancelled edit must not touch the stored record either: it still has the posted name,
    // and QTY is not 99.
    EXPECT_EQ(text(*ds, "NAME"), QStringLiteral("edited"));
    EXPECT_NE(ds->FieldByName(QStringLiteral("QTY"))->AsInteger(), 99);
    EXPECT_INTEGRITY(*ds);
}

TEST(TDataSetStates, RequiredFieldAndReadOnlyDatasetRefuse)
{
    auto ds = makeGoods();
    ds->FieldByName(QStringLiteral("CODE"))->SetRequired(true);
    ds->Append();
    // Required fields are checked at Post, not at Append, so a new record may be incomplete until
    // then. The failure names the field and keeps the insert open for correction.
    EXPECT_THROW_TEXT(ds->Post(), EDatabaseError, QStringLiteral("Field 'CODE' must have a value"));
    EXPECT_EQ(ds->State(), dsInsert) << "the record stays in insert";
    // The refused insert is given up first, so the read-only check below starts from browse state.
    ds->Cancel();
    ds->SetReadOnly(true);
    EXPECT_THROW_TEXT(ds->Append(), EDatabaseError, QStringLiteral("Cannot modify a read-only dataset"));
}

TEST(TDataSetStates, PostErrorHandlerDecidesFailAbortOrRetry)
{
    auto ds = makeFilledGoods();
    ds->AddIndex(QStringLiteral("PK"), QStringLiteral("CODE"), ixUnique);
    int calls = 0;
    TDataAction answer = TDataAction::Abort;
    // The handler answers through action: Abort makes Post raise EAbort and keeps the insert open,
    // while Retry runs the post again after the handler has repaired the record.
    ds->OnPostError = [&](TDataSet *d, EDatabaseError &, TDataAction &action) {
        ++calls;
        // Assigned before answer is changed below, so this call returns Retry while any later
        // failure would get Fail. Without that switch a repair that did not help would retry
        // forever.
        action = answer;
        if (answer == TDataAction::Retry) {
            d->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("NEW"));
            answer = TDataAction::Fail;
        }
    };
    ds->Append();
    // "B" is already taken in the unique index, so each of the two Post calls fails once. The
    // retry with "NEW" succeeds and does not enter the handler again, hence two calls in all.
    ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("B"));
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), dsInsert);
    answer = TDataAction::Retry;
    ds->Post();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("NEW"));
    EXPECT_INTEGRITY(*ds);
}

// --- navigation --------------------------------------------------------

TEST(TDataSetNavigation, LoopsAndEdgesFollowBofAndEof)
{
    auto ds = makeFilledGoods();
    QStringList seen;
    for (ds->First(); !ds->Eof(); ds->Next())
        seen << text(*ds, "CODE");
    EXPECT_EQ(seen.join(u','), QStringLiteral("B,A,C,a")) << "arrival order without an index";
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("a")) << "Eof stays on the last record";
    // Next past the end sets Eof but keeps the cursor on the last record. Prior therefore goes
    // from "a" to "C" and not back onto "a".
    ds->Prior();
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("C"));
    ds->First();
    EXPECT_TRUE(ds->Bof());
    ds->Prior();
    EXPECT_TRUE(ds->Bof());
    // MoveBy returns the distance really covered. From the first of four records a request for 10
    // moves 3, stops on the last record and sets Eof.
    EXPECT_EQ(ds->MoveBy(10), 3);
    EXPECT_TRUE(ds->Eof());
    EXPECT_EQ(ds->RecNo(), 4);
    // Record numbers count from 1 in the current order, so 2 is "A" by arrival.
    ds->SetRecNo(2);
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("A"));
}

TEST(TDataSetNavigation, DeleteMovesToTheNextAndAtTheEndToThePrevious)
{
    auto ds = makeFilledGoods();
    ds->SetRecNo(2);
    // Deleting record 2, "A", puts the cursor on its successor, "C". After Last, the deleted "a"
    // has no successor, so the cursor falls back to "C" again.
    ds->Delete();
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("C"));
    ds->Last();
    ds->Delete();
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("C"));
    int guard = 0;
    // The loop has no Next because Delete already moves to the following record; adding one would
    // skip every other record. The guard ends the test if deleting ever stopped making progress.
    for (ds->First(); !ds->Eof() && guard < 10; ++guard)
        ds->Delete();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_INTEGRITY(*ds);
}

TEST(TDataSetNavigation, InsertGoesBeforeTheCurrentRecordAndCancelReturns)
{
    auto ds = makeFilledGoods();
    // Record 3 is "C", so the inserted record takes its place in the arrival order and "C" moves
    // down by one.
    ds->SetRecNo(3);
    ds->Insert();
    ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("I"));
    ds->Post();
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")).join(u','), QStringLiteral("B,A,I,C,a"));
    ds->SetRecNo(2);
    // A cancelled insert returns to the record that was current before it, "A", and not to a
    // neighbour.
    ds->Insert();
    ds->Cancel();
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("A"));
    EXPECT_INTEGRITY(*ds);
}

// --- orders, keys and ranges -------------------------------------------

struct TOrderCase
{
    // Field names separated by semicolons, the leading one compared first; expected lists the CODE
    // column in the resulting order.
    const char *indexFields;
    TIndexOptions options;
    const char *expected;
};

class TDataSetOrder : public ::testing::TestWithParam<TOrderCase>
{
};

// AddIndex only defines the order; SetIndexName makes it the active one, after which the column is
// read in that order.
TEST_P(TDataSetOrder, SortsByTheIndexOptions)
{
    auto ds = makeFilledGoods();
    const TOrderCase &c = GetParam();
    ds->AddIndex(QStringLiteral("IX"), QString::fromLatin1(c.indexFields), c.options);
    ds->SetIndexName(QStringLiteral("IX"));
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")).join(u','), QString::fromLatin1(c.expected));
    EXPECT_INTEGRITY(*ds);
}

// Without options upper case sorts before lower case, so "a" comes last. For QTY;CODE the
// quantities decide first: a has 1, B and C share 5 and are split by code, and A has 7, giving
// a,B,C,A.
INSTANTIATE_TEST_SUITE_P(Cases, TDataSetOrder,
                         ::testing::Values(TOrderCase{"CODE", 0, "A,B,C,a"},
                                           TOrderCase{"CODE", ixDescending, "a,C,B,A"},
                                           // equal keys keep the arrival order
                                           TOrderCase{"CODE", ixCaseInsensitive, "A,a,B,C"},
                                           TOrderCase{"QTY;CODE", 0, "a,B,C,A"},
                                           TOrderCase{"NAME", ixCaseInsensitive, "A,a,B,C"}));

// A case-insensitive order agrees with QString's case-insensitive comparison
// for any alphabet, pairs and lone halves of surrogates included, with equal
// texts in their arrival order (QTY counts the arrivals), both directions;
// FindKey finds every text through the same order.
TEST(TDataSetOrder, CaseInsensitiveOrderAgreesWithTheTextComparison)
{
    // Casing traps for a sort key: letters whose upper and lower forms differ in length or have
    // three cases, characters outside the basic plane, private-use and replacement characters,
    // unpaired surrogates, one null text, and "ёлка" given twice to test exact equality.
    const QStringList texts = {QStringLiteral("ёлка"),
                               QStringLiteral("Ёлка"),
                               QStringLiteral("ЕЛКА"),
                               QStringLiteral("елка"),
                               QStringLiteral("Straße"),
                               QStringLiteral("STRASSE"),
                               QStringLiteral("İstanbul"),
                               QStringLiteral("istanbul"),
                               QStringLiteral("ǅ"),
                               QStringLiteral("ǆ"),
                               QStringLiteral("Ǆ"),
                               QStringLiteral("Σ"),
                               QStringLiteral("ς"),
                               QStringLiteral("σ"),
                               QString(QChar(0x212A)),
                               QStringLiteral("k"),
                               QStringLiteral("K"),
                               QString::fromUcs4(U"\U00010400"),
                               QString::fromUcs4(U"\U00010428x"),
                               QString(QChar(0xE000)),
                               QString(QChar(0xFFFD)),
                               QString(QChar(0xD800)),
                               QString(QChar(0xDC00)),
                               QStringLiteral("a") + QChar(0xD801),
                               QString(),
                               QStringLiteral("10130010/171226/0000002"),
                               QStringLiteral("10130010/171226/0000001"),
                               QStringLiteral("ёлка")};
    for (const TIndexOptions options :
         {TIndexOptions(ixCaseInsensitive), TIndexOptions(ixCaseInsensitive | ixDescending)}) {
        auto ds = makeGoods();
        for (int i = 0; i < texts.size(); ++i) {
            ds->Append();
            // The null entry leaves NAME unassigned. Passing it to SetAsString would store an
            // empty text, and the null ordering would go untested.
            if (!texts[i].isNull())
                ds->FieldByName(QStringLiteral("NAME"))->SetAsString(texts[i]);
            ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(i);
            ds->Post();
        }
        ds->AddIndex(QStringLiteral("IX"), QStringLiteral("NAME"), options);
        ds->SetIndexName(QStringLiteral("IX"));
        // Turns the comparison around for the descending index, so one check serves both
        // directions.
        const int sign = (options & ixDescending) ? -1 : 1;
        QString previous;
        bool previousNull = true;
        // QTY starts at 0, so -1 marks that no record has been read yet.
        int previousQty = -1;
        for (ds->First(); !ds->Eof(); ds->Next()) {
            TField *name = ds->FieldByName(QStringLiteral("NAME"));
            const int qty = ds->FieldByName(QStringLiteral("QTY"))->AsInteger();
            if (previousQty >= 0) {
                // Nulls are ranked before any text, and two nulls are equal. Two texts are left to
                // QString::compare, the reference the index has to agree with.
                const int c = previousNull || name->IsNull()
                                  ? (previousNull == name->IsNull() ? 0 : (previousNull ? -1 : 1))
                                  : previous.compare(name->AsString(), Qt::CaseInsensitive);
                const int k = c < 0 ? -1 : (c > 0 ? 1 : 0);
                EXPECT_LE(sign * k, 0) << previous.toStdString() << " / " << name->AsString().toStdString();
                if (k == 0) {
                    // This holds for the descending index as well: reversing the order does not
                    // reverse the arrivals among equal texts.
                    EXPECT_LT(previousQty, qty) << "equal texts keep their arrival order";
                }
            }
            previous = name->AsString();
            previousNull = name->IsNull();
            previousQty = qty;
        }
        for (const QString &t : texts) {
            if (t.isNull())
                continue;
            // The key may match a record whose text differs in letter case, so the found name is
            // compared without regard to case and not for identity.
            ASSERT_TRUE(ds->FindKey({t})) << t.toStdString();
            EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString().compare(t, Qt::CaseInsensitive), 0);
        }
        EXPECT_INTEGRITY(*ds);
    }
}

TEST(TDataSetOrder, ChangingTheIndexKeepsTheCurrentRecordAndNewRecordsSort)
{
    auto ds = makeFilledGoods();
    // "C" is the third record by arrival and also the third by CODE (A,B,C,a), so the number stays
    // 3 after the index is set while the records around it change.
    ds->SetRecNo(3); // C
    ds->SetIndexFieldNames(QStringLiteral("CODE"));
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("C"));
    EXPECT_EQ(ds->RecNo(), 3);
    // "AB" sorts between "A" and "B", so the posted record, which stays current, is number 2.
    addGoods(*ds, QStringLiteral("AB"), QStringLiteral("x"), 0);
    EXPECT_EQ(ds->RecNo(), 2);
    ds->First();
    ds->Edit();
    // "A" is renamed to "Z", which sorts after "C" but before the lower-case "a". The cursor
    // follows the record to place 4.
    ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("Z"));
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 4) << "an edited key moves the record";
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")).join(u','), QStringLiteral("AB,B,C,Z,a"));
    // A failed change of index must leave the earlier one active and its name readable.
    EXPECT_THROW(ds->SetIndexFieldNames(QStringLiteral("NOPE")), EDatabaseError);
    EXPECT_EQ(ds->IndexFieldNames(), QStringLiteral("CODE"));
    EXPECT_INTEGRITY(*ds);
}

// Posts out of order read after each post (a few arrivals placed into the
// order) and in bursts (arrivals merged): the order is always the sorted one,
// equal keys in arrival order.
TEST(TDataSetOrder, ArrivalsOutOfOrderReadAsTheSortedOrder)
{
    auto ds = makeGoods();
    ds->SetIndexFieldNames(QStringLiteral("QTY"));
    QList<QPair<int, int>> expected; // qty, arrival
    // the arrivals' codes in the order of their quantities, equal ones as they came
    const auto expectedCodes = [&] {
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList codes;
        for (const auto &e : std::as_const(expected))
            codes << QString::number(e.second);
        return codes;
    };
    // A fixed seed and unsigned arithmetic, which wraps in a defined way, give the same sequence
    // on every run, so a failure can be repeated.
    quint32 seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 600; ++i) {
        // The shift drops the low bits, which are the least random in a generator of this kind.
        // With 600 posts over 97 quantities, equal keys are frequent.
        const int qty = static_cast<int>((next() >> 8) % 97);
        addGoods(*ds, QString::number(i), QString(), qty);
        expected.append({qty, i});
        // read the order after most posts; let it run on in bursts now and then
        if (i < 400 || i % 50 == 0) {
            // Up to 399 the order is read after each post, so one arrival at a time is placed.
            // From 400 on it is read at multiples of 50, leaving 50 arrivals to be taken in
            // together. The 49 posts after 550 are still unread when the first packet comes.
            ASSERT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")), expectedCodes()) << "after " << i;
        }
    }
    // packets of rows in their own order that land in one gap of the order,
    // or spread over a few, among equal keys (a master's rows loaded among
    // others'): the order keeps them aside and merges them in at once
    QList<TPacketField> fields;
    // The packet's fields copy the dataset's, in the same order, so the five values of a row match
    // by position.
    for (int f = 0; f < ds->FieldCount(); ++f)
        fields << TPacketField{ds->Fields(f)->FieldName(), ds->Fields(f)->DataType(), ds->Fields(f)->Size()};
    int code = 600;
    // Each pair gives 150 rows with quantity first + step * (k / 10). {40, 0} puts them all at 40,
    // {10, 1} spreads ten each over 10 to 24, {0, 3} runs from 0 to 42 in threes, {96, 0} lands at
    // the end and {-1, 0} before everything.
    for (const auto &[first, step] : {std::pair{40, 0}, {10, 1}, {96, 0}, {0, 3}, {-1, 0}}) {
        TPacketWriter w(fields);
        for (int k = 0; k < 150; ++k, ++code) {
            const int qty = first + step * (k / 10);
            w.AddRow({QString::number(code), QVariant(), qty, QVariant(), QVariant()});
            expected.append({qty, code});
        }
        ds->AppendData(w.FinishVariant(), false);
        ASSERT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")), expectedCodes())
            << "after the burst from " << first;
    }
    EXPECT_INTEGRITY(*ds);
}

TEST(TDataSetOrder, UniqueIndexRefusesDuplicatesWithTheEngineCode)
{
    auto ds = makeFilledGoods();
    EXPECT_THROW(ds->AddIndex(QStringLiteral("U"), QStringLiteral("QTY"), ixUnique), EDBClient)
        << "existing records repeat QTY 5";
    // The refused index must not remain among the definitions, or its name would be taken by an
    // index that was never built.
    EXPECT_EQ(ds->IndexDefs().IndexOf(QStringLiteral("U")), -1);
    ds->AddIndex(QStringLiteral("PK"), QStringLiteral("CODE"), ixPrimary);
    ds->Append();
    ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("A"));
    // A try block is used because the error code has to be examined, not only the exception type.
    try {
        ds->Post();
        FAIL();
    } catch (const EDBClient &e) {
        EXPECT_EQ(e.ErrorCode(), DBERR_KEYVIOL);
    }
    // The failed post left the insert open, so the key can be corrected and posted without
    // starting again.
    ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("D"));
    ds->Post();
    // The uniqueness check has to leave out the record being edited, otherwise any edit that keeps
    // the key would collide with itself.
    ds->Edit(); // an edit may keep its own key
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(3);
    ds->Post();
    EXPECT_INTEGRITY(*ds);
}

TEST(TDataSetKeys, FindKeyTakesFullAndPartialKeys)
{
    auto ds = makeFilledGoods();
    // By QTY and then CODE the order is a(1), B(5), C(5), A(7). The searches below are easiest to
    // follow against this list.
    ds->SetIndexFieldNames(QStringLiteral("QTY;CODE"));
    EXPECT_TRUE(ds->FindKey({5, QStringLiteral("C")}));
    EXPECT_EQ(text(*ds, "NAME"), QStringLiteral("cable"));
    // A single value matches on QTY alone and stops at the first such record, "B", although the
    // exact search before had moved to "C".
    EXPECT_TRUE(ds->FindKey({5})) << "fewer values search on the leading fields";
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("B"));
    EXPECT_FALSE(ds->FindKey({6}));
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("B")) << "a failed search does not move";
    // Three values for an index of two fields are an error, not a search that finds nothing.
    EXPECT_THROW(ds->FindKey({5, QStringLiteral("C"), 1}), EDatabaseError);
    EXPECT_FALSE(ds->FindKey({QVariant()})) << "no record has a null QTY";
    // No QTY is 6, so the nearest search goes on to the first record that is not less, "A" with 7.
    ds->FindNearest({6});
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("A"));
    // Empty index names return to the arrival order. Without an index there is no key to search
    // on, so FindKey raises.
    ds->SetIndexFieldNames(QString());
    EXPECT_THROW(ds->FindKey({5}), EDatabaseError);
}

TEST(TDataSetKeys, SetKeyStateAssignsKeyFields)
{
    auto ds = makeFilledGoods();
    ds->SetIndexFieldNames(QStringLiteral("CODE"));
    // In dsSetKey an assignment to a field goes into the search key and not into the current
    // record. GotoKey searches with it and brings the dataset back to browse.
    ds->SetKey();
    EXPECT_EQ(ds->State(), dsSetKey);
    ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("C"));
    EXPECT_TRUE(ds->GotoKey());
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(text(*ds, "NAME"), QStringLiteral("cable"));
}

TEST(TDataSetKeys, RangesTakePartialKeysAndCancel)
{
    auto ds = makeFilledGoods();
    ds->SetIndexFieldNames(QStringLiteral("QTY;CODE"));
    // A bound may name just the leading fields: 5 to 5 takes every CODE with that quantity.
    ds->SetRange({5}, {5});
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")).join(u','), QStringLiteral("B,C"));
    addGoods(*ds, QStringLiteral("Q"), QStringLiteral("outside"), 9);
    EXPECT_EQ(ds->RecordCount(), 2) << "a record posted outside the range leaves the view";
    // The range can also be built step by step: assignments after SetRangeStart fill the lower
    // bound, those after SetRangeEnd the upper one, and ApplyRange puts both in force. Both ends
    // are included, so 2 to 7 keeps B, C and A while a(1) and Q(9) stay out.
    ds->SetRangeStart();
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(2);
    ds->SetRangeEnd();
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(7);
    ds->ApplyRange();
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")).join(u','), QStringLiteral("B,C,A"));
    ds->CancelRange();
    // The record that left the view was posted all the same: cancelling the range shows the four
    // original records and "Q".
    EXPECT_EQ(ds->RecordCount(), 5);
    EXPECT_INTEGRITY(*ds);
}

// --- filters -----------------------------------------------------------

struct TFilterCase
{
    const char *filter;
    TFilterOptions options;
    const char *expected;
};

class TDataSetFilter : public ::testing::TestWithParam<TFilterCase>
{
};

// The view is checked by the codes that remain, in arrival order, since no index is set.
TEST_P(TDataSetFilter, KeepsTheMatchingRecords)
{
    auto ds = makeFilledGoods();
    const TFilterCase &c = GetParam();
    ds->SetFilterOptions(c.options);
    ds->SetFilter(QString::fromUtf8(c.filter));
    ds->SetFiltered(true);
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")).join(u','), QString::fromLatin1(c.expected));
}

// A trailing star matches any ending: 'a*' finds "axe" but not "Anchor", because case counts by
// default. With foNoPartialCompare the star is an ordinary character and nothing matches. In CODE
// < 'C' or QTY >= 7 the record "a" is left out, since lower case sorts after "C" and its quantity
// is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TDataSetFilter,
    ::testing::Values(TFilterCase{"QTY = 5", 0, "B,C"}, TFilterCase{"QTY > 1 and not (CODE = 'B')", 0, "A,C"},
                      TFilterCase{"CODE < 'C' or QTY >= 7", 0, "B,A"},
                      TFilterCase{"[CODE] = 'a'", foCaseInsensitive, "A,a"},
                      TFilterCase{"NAME = 'a*'", 0, "a"}, TFilterCase{"NAME = 'a*'", foNoPartialCompare, ""},
                      TFilterCase{"DAY is null", 0, "B,A,C,a"}, TFilterCase{"PRICE is not null", 0, ""}));

TEST(TDataSetFilter, BadTextsRaiseAndTheEventFiltersToo)
{
    auto ds = makeFilledGoods();
    ds->SetFiltered(true);
    // With filtering switched on, a text that does not parse or names an unknown field is refused
    // at SetFilter, and the earlier filter, here empty, stays.
    EXPECT_THROW(ds->SetFilter(QStringLiteral("QTY =")), EDatabaseError);
    EXPECT_THROW(ds->SetFilter(QStringLiteral("NOPE = 1")), EDatabaseError);
    EXPECT_EQ(ds->Filter(), QString());
    ds->OnFilterRecord = [](TDataSet *d, bool &accept) {
        accept = d->FieldByName(QStringLiteral("QTY"))->AsInteger() < 6;
    };
    // The handler was assigned while filtering was already on; switching it off and on makes the
    // dataset evaluate the records with it.
    ds->SetFiltered(false);
    ds->SetFiltered(true);
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("CODE")).join(u','), QStringLiteral("B,C,a"));
    ds->First();
    ds->Edit();
    // "B" no longer satisfies QTY < 6 once posted, so it drops out and the cursor goes to the next
    // visible record, "C". Two of the three remain.
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(99);
    ds->Post();
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("C")) << "the edited record left the filter";
    EXPECT_INTEGRITY(*ds);
}

// --- Locate and Lookup -------------------------------------------------

struct TLocateCase
{
    const char *fields;
    // The index of the second run; the first run uses none. In both orders the first matching
    // record must be the same one, which limits what a new case may combine.
    const char *index;
    TLocateOptions options;
    const char *value;
    const char *found; // CODE of the record found, "" for none
};

class TDataSetLocate : public ::testing::TestWithParam<TLocateCase>
{
};

// Every case runs on the arrival order (a scan) and on an index (a binary
// search where the index allows one): both must find the same record.
TEST_P(TDataSetLocate, FindsTheSameRecordWithAndWithoutAnIndex)
{
    const TLocateCase &c = GetParam();
    for (const char *index : {"", c.index}) {
        auto ds = makeFilledGoods();
        ds->SetIndexFieldNames(QString::fromLatin1(index));
        // Starting on the last record shows that Locate searches the whole view and not just from
        // the cursor onwards.
        ds->Last();
        const bool ok = ds->Locate(QString::fromLatin1(c.fields), QString::fromUtf8(c.value), c.options);
        // An empty found text means that no match is expected, so its first character serves as
        // the flag.
        EXPECT_EQ(ok, *c.found != 0) << index;
        if (ok) {
            EXPECT_EQ(text(*ds, "CODE"), QString::fromLatin1(c.found)) << index;
        }
    }
}

// The values are texts even for a number, so "5" has to be converted for QTY. Where several
// records match, the first one counts: B before C for 5, and "Anchor" before "axe" for the
// partial, case-insensitive "A".
INSTANTIATE_TEST_SUITE_P(
    Cases, TDataSetLocate,
    ::testing::Values(TLocateCase{"CODE", "CODE", 0, "a", "a"},
                      TLocateCase{"CODE", "CODE", loCaseInsensitive, "c", "C"},
                      TLocateCase{"NAME", "NAME", loPartialKey, "ca", "C"},
                      TLocateCase{"NAME", "NAME", loPartialKey | loCaseInsensitive, "A", "A"},
                      TLocateCase{"NAME", "NAME", 0, "ca", ""}, TLocateCase{"QTY", "QTY;CODE", 0, "5", "B"},
                      TLocateCase{"QTY", "QTY", 0, "4", ""}));

TEST(TDataSetLocate, SeveralFieldsAndLookupDoNotMoveWhenNotFound)
{
    auto ds = makeFilledGoods();
    ds->First();
    // Several fields take a list of values in the same order as the names. One bare value for two
    // fields raises, as the check further down shows.
    EXPECT_TRUE(ds->Locate(QStringLiteral("QTY;CODE"), QVariantList{5, QStringLiteral("C")}));
    EXPECT_EQ(text(*ds, "NAME"), QStringLiteral("cable"));
    EXPECT_THROW(ds->Locate(QStringLiteral("QTY;CODE"), 5), EDatabaseError);
    // Several result fields come back as a list in the order asked for; when nothing matches, the
    // variant is invalid.
    EXPECT_EQ(ds->Lookup(QStringLiteral("CODE"), QStringLiteral("A"), QStringLiteral("NAME;QTY")),
              QVariant(QVariantList{QStringLiteral("Anchor"), 7}));
    EXPECT_FALSE(ds->Lookup(QStringLiteral("CODE"), QStringLiteral("Q"), QStringLiteral("NAME")).isValid());
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("C")) << "Lookup leaves the position";
    // The key has twelve characters and the field ten. Cutting it, as an assignment would, could
    // make it match a record that holds only the first ten.
    EXPECT_FALSE(ds->Locate(QStringLiteral("CODE"), QStringLiteral("ABCDEFGHIJKL")))
        << "a longer key is not cut";
}

// --- bookmarks ---------------------------------------------------------

TEST(TDataSetBookmarks, SurviveSortsAndEditsButNotDeletesOrReopens)
{
    auto ds = makeFilledGoods();
    ds->SetRecNo(3);
    // A bookmark names the record itself and not its number, so it holds through a new index and
    // through an edit that moves the record.
    const TBookmark bm = ds->GetBookmark();
    ds->SetIndexFieldNames(QStringLiteral("NAME"));
    ds->First();
    ds->GotoBookmark(bm);
    EXPECT_EQ(text(*ds, "CODE"), QStringLiteral("C"));
    ds->Edit();
    // "AAA" sorts before "Anchor" in the active NAME order, so the bookmarked record is now number
    // 1.
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("AAA"));
    ds->Post();
    ds->Last();
    ds->GotoBookmark(bm);
    EXPECT_EQ(ds->RecNo(), 1);
    // The bookmark dies with its record: BookmarkValid answers false, and going to it raises
    // instead of landing on a neighbour.
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(bm));
    EXPECT_THROW(ds->GotoBookmark(bm), EDatabaseError);
    addGoods(*ds, QStringLiteral("N"), QStringLiteral("new"), 0);
    EXPECT_FALSE(ds->BookmarkValid(bm)) << "a new record never takes an old bookmark";
    EXPECT_INTEGRITY(*ds);
}

// --- data links and master-detail --------------------------------------

class TRecordingLink : public TDataLink
{
public:
    // Notifications in the order they arrive, one short word each, so a test can compare a whole
    // sequence as a single string.
    QStringList events;

protected:
    void ActiveChanged() override { events << QStringLiteral("active"); }
    void DataSetChanged() override { events << QStringLiteral("changed"); }
    void DataSetScrolled(int d) override { events << QStringLiteral("scrolled%1").arg(d); }
    void RecordChanged(TField *f) override
    {
        // A null field is recorded as "record:" with no name after it, which keeps it apart from a
        // notice about one particular field.
        events << QStringLiteral("record:%1").arg(f ? f->FieldName() : QString());
    }
    void EditingChanged() override { events << QStringLiteral("editing"); }
};

TEST(TDataLinkEvents, LinksHearChangesAndDisabledControlsHoldThem)
{
    auto ds = makeFilledGoods();
    TDataSource src;
    TRecordingLink link;
    link.SetDataSource(&src);
    // The link is already on the source when the dataset arrives, so this single step makes the
    // link active and gives one "active".
    src.SetDataSet(ds.get());
    EXPECT_EQ(link.events.join(u','), QStringLiteral("active"));
    link.events.clear();
    ds->First();
    ds->Next();
    ds->Edit();
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(3);
    ds->Post();
    // First is heard as "changed", while Next is heard as a scroll by one. The assignment names
    // its field, QTY, and the post closes with "editing" and "changed".
    EXPECT_EQ(link.events.join(u','),
              QStringLiteral("changed,scrolled1,editing,record:,record:QTY,editing,changed"));
    link.events.clear();
    // Disabling is counted: after two calls the first EnableControls still holds everything back.
    // Only the second one lets the links hear, and the moves made meanwhile arrive as a single
    // "changed".
    ds->DisableControls();
    ds->DisableControls();
    ds->First();
    ds->Next();
    ds->EnableControls();
    EXPECT_TRUE(link.events.isEmpty());
    ds->EnableControls();
    EXPECT_EQ(link.events.join(u','), QStringLiteral("changed"));
    // The dataset goes first while the source and the link live on, so it has to detach itself or
    // they would be left with a dangling pointer.
    ds.reset();
    EXPECT_FALSE(link.Active()) << "a dataset that goes detaches its links";
}

// The masters D1, D2, D3 (ND).
void MakeMasters(TDataSet &master)
{
    // Leaves the last master, D3, current; tests choose their master with First or Locate
    // afterwards.
    master.FieldDefs().Add(QStringLiteral("ND"), ftString, 10);
    master.CreateDataSet();
    for (const char *nd : {"D1", "D2", "D3"}) {
        master.Append();
        master.FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        master.Post();
    }
}

// Masters D1, D2, D3 (ND); the detail's records (ND, G32) D1: 1, 2 and
// D2: 1, 2, 3 linked to them through the index ND;G32.
struct TMasterDetail
{
    // Members are destroyed in reverse order, so the source goes first, then the detail, then the
    // master.
    TDataSet master, detail;
    TDataSource src;
    TMasterDetail()
    {
        MakeMasters(master);
        detail.FieldDefs().Add(QStringLiteral("ND"), ftString, 10);
        detail.FieldDefs().Add(QStringLiteral("G32"), ftInteger);
        detail.CreateDataSet();
        // The records of D1 and D2 arrive interleaved, so a correct detail view must come from the
        // index and not from neighbouring arrivals.
        for (auto [nd, g] : {std::pair{"D1", 1}, {"D2", 1}, {"D1", 2}, {"D2", 2}, {"D2", 3}}) {
            detail.Append();
            detail.FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
            detail.FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
            detail.Post();
        }
        src.SetDataSet(&master);
        // The link needs an index that begins with the linked field: ND selects the master's
        // records, and G32 orders them within the view.
        detail.SetIndexFieldNames(QStringLiteral("ND;G32"));
        detail.SetMasterFields(QStringLiteral("ND"));
        detail.SetMasterSource(&src);
    }
};

TEST(TDataSetMasterDetail, DetailFollowsTheMasterAndTakesItsKeys)
{
    TMasterDetail md;
    TDataSet &master = md.master, &detail = md.detail;
    master.First();
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1,2"));
    master.Next();
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1,2,3"));
    master.Next();
    EXPECT_TRUE(detail.IsEmpty());
    // D3 has no detail records yet. The new one takes ND from the master without being told, so it
    // belongs to the view and remains visible after Post.
    detail.Append();
    EXPECT_EQ(detail.FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("D3"));
    detail.FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    detail.Post();
    EXPECT_EQ(detail.RecordCount(), 1);
    // While the master's controls are off the detail waits, then catches up.
    master.DisableControls();
    master.First();
    // The master is already on D1, but the detail still shows D3's record until the controls are
    // enabled again.
    EXPECT_EQ(detail.FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("D3"));
    master.EnableControls();
    EXPECT_EQ(detail.FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("D1"));
    QList<TField *> mf, df;
    // Fills both lists, one field pair for each linked field; there is only ND here.
    detail.GetDetailLinkFields(mf, df);
    ASSERT_EQ(df.size(), 1);
    EXPECT_EQ(df[0]->FieldName(), QStringLiteral("ND"));
    EXPECT_INTEGRITY(detail);
}

// A detail located by the fields after its link in the order (searched, not
// walked) finds what walking its view finds: the first such record in the
// view, duplicates and text keys included, and nothing where none is.
TEST(TDataSetMasterDetail, LocatingByTheFieldsAfterTheLinkFindsTheFirstInTheView)
{
    TDataSet master, detail;
    TDataSource src;
    MakeMasters(master);
    detail.FieldDefs().Add(QStringLiteral("ND"), ftString, 10);
    detail.FieldDefs().Add(QStringLiteral("G32"), ftInteger);
    detail.FieldDefs().Add(QStringLiteral("NAME"), ftString, 10);
    detail.CreateDataSet();
    const struct
    {
        const char *nd;
        int g32;
        // The names are unique, so a returned name tells exactly which record was found. D2 has
        // G32 = 2 twice, "b" before "d", which makes the first of several matches matter.
        const char *name;
    } rows[] = {{"D1", 1, "a"}, {"D2", 2, "b"}, {"D2", 1, "c"},
                {"D2", 2, "d"}, {"D1", 2, "e"}, {"D2", 4, "f"}};
    for (const auto &r : rows) {
        detail.Append();
        detail.FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(r.nd));
        detail.FieldByName(QStringLiteral("G32"))->SetAsInteger(r.g32);
        detail.FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromLatin1(r.name));
        detail.Post();
    }
    src.SetDataSet(&master);
    detail.SetIndexFieldNames(QStringLiteral("ND;G32"));
    detail.SetMasterFields(QStringLiteral("ND"));
    detail.SetMasterSource(&src);
    // The field looked for may follow the link directly, follow after another field, or not be in
    // the index at all; the result must be the same in the three cases.
    for (const char *index : {"ND;G32", "ND;G32;NAME", "ND;NAME"}) {
        detail.SetIndexFieldNames(QString::fromLatin1(index));
        for (master.First(); !master.Eof(); master.Next()) {
            // The reference answer: a plain walk over the view from its first record, giving the
            // first match or "-" when there is none.
            const auto walked = [&detail](const char *field, const QVariant &value) {
                for (detail.First(); !detail.Eof(); detail.Next())
                    if (detail.FieldByName(QLatin1String(field))->AsVariant() == value)
                        return detail.FieldByName(QStringLiteral("NAME"))->AsString();
                return QStringLiteral("-");
            };
            const auto located = [&detail](const char *field, const QVariant &value) {
                detail.First();
                return detail.Locate(QLatin1String(field), value)
                           ? detail.FieldByName(QStringLiteral("NAME"))->AsString()
                           : QStringLiteral("-");
            };
            // 0 and 3 occur in no row, and "z" is no name, so failing searches are covered too, as
            // is D3, whose view is empty.
            for (int g = 0; g <= 4; ++g)
                EXPECT_EQ(located("G32", g), walked("G32", g)) << index << " " << g;
            for (const char *name : {"a", "d", "f", "z"})
                EXPECT_EQ(located("NAME", QString::fromLatin1(name)),
                          walked("NAME", QString::fromLatin1(name)))
                    << index << " " << name;
        }
    }
    master.Locate(QStringLiteral("ND"), QStringLiteral("D2"));
    detail.SetIndexFieldNames(QStringLiteral("ND;G32"));
    ASSERT_TRUE(detail.Locate(QStringLiteral("G32"), 2));
    // D2's view in G32 order is c(1), b(2), d(2), f(4), so the first 2 is record 2. Counted over
    // the whole index it would come after D1's two records and be the fourth.
    EXPECT_EQ(detail.RecNo(), 2) << "the record's place in the view";
    EXPECT_INTEGRITY(detail);
}

// Records appended to a detail while its master stands still: the view of the
// master's records takes each one at its place in the order (after the last
// one, before it, or beyond the view when its link field names another
// master), and the appended record is the current one.
struct TDetailAppendCase
{
    const char *master;   // the master record
    const char *nd;       // the appended records' link field; nullptr: the master's
    std::vector<int> g32; // appended in this order
    const char *view;     // the detail's G32 afterwards
    int recNo;            // of the last appended record; 0: it left the view
};

class TDataSetDetailAppend : public ::testing::TestWithParam<TDetailAppendCase>
{
};

TEST_P(TDataSetDetailAppend, TheMastersViewTakesEachRecordAtItsPlace)
{
    const TDetailAppendCase &c = GetParam();
    TMasterDetail md;
    TDataSet &master = md.master, &detail = md.detail;
    ASSERT_TRUE(master.Locate(QStringLiteral("ND"), QString::fromLatin1(c.master)));
    for (const int g : c.g32) {
        detail.Append();
        // With no nd given, ND is left as Append filled it from the master.
        if (c.nd)
            detail.FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(c.nd));
        detail.FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
        detail.Post();
        EXPECT_INTEGRITY(detail);
    }
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QString::fromLatin1(c.view));
    // recNo 0 means that the last record left the view, so there is no place or current value to
    // check for it.
    if (c.recNo > 0) {
        EXPECT_EQ(detail.RecNo(), c.recNo);
        EXPECT_EQ(detail.FieldByName(QStringLiteral("G32"))->AsInteger(), c.g32.back());
    }
    // the master's other records still see theirs
    master.First();
    // First goes to D1. If each visible row carries D1, the count equals the record count; a row
    // that slipped into the wrong master's view breaks this.
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("ND")).count(QStringLiteral("D1")), detail.RecordCount());
    EXPECT_INTEGRITY(detail);
}

// Traced for D2 with {4, 2}: the view 1,2,3 becomes 1,2,3,4, and then the second 2 goes behind the
// one already there, giving 1,2,2,3,4 with the new record at number 3.
INSTANTIATE_TEST_SUITE_P(Cases, TDataSetDetailAppend,
                         ::testing::Values(
                             // the master's records are followed by another master's in the order
                             TDetailAppendCase{"D1", nullptr, {5, 6, 7}, "1,2,5,6,7", 5},
                             // before the view's last record, and between two of them
                             TDetailAppendCase{"D1", nullptr, {0}, "0,1,2", 1},
                             TDetailAppendCase{"D2", nullptr, {4, 2}, "1,2,2,3,4", 3},
                             // an equal key sorts after the records that have it
                             TDetailAppendCase{"D1", nullptr, {2}, "1,2,2", 3},
                             // the last master's records end the order; a master with none
                             TDetailAppendCase{"D2", nullptr, {4, 5}, "1,2,3,4,5", 5},
                             TDetailAppendCase{"D3", nullptr, {1, 2}, "1,2", 2},
                             // a record of another master leaves the view, before it or after it
                             TDetailAppendCase{"D2", "D1", {9}, "1,2,3", 0},
                             TDetailAppendCase{"D2", "D9", {9}, "1,2,3", 0},
                             TDetailAppendCase{"D3", "D2", {9}, "", 0}));

// --- calculated and lookup fields --------------------------------------

TEST(TDataSetCalcFields, ComputedForEachRecordAndLookupsResolve)
{
    // Declared before ds, which refers to it through the lookup field, so it is destroyed after
    // ds.
    TDataSet units;
    units.FieldDefs().Add(QStringLiteral("KOD"), ftString, 3);
    units.FieldDefs().Add(QStringLiteral("NAIM"), ftString, 20);
    units.CreateDataSet();
    units.Append();
    units.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("796"));
    units.FieldByName(QStringLiteral("NAIM"))->SetAsString(QStringLiteral("шт"));
    units.Post();

    TDataSet ds;
    ds.AddField<TIntegerField>(QStringLiteral("QTY"));
    ds.AddField<TStringField>(QStringLiteral("UNIT"), 3);
    ds.AddField<TIntegerField>(QStringLiteral("TWICE"), 0, fkCalculated);
    TField *unitName = ds.AddField<TStringField>(QStringLiteral("UNITNAME"), 20, fkLookup);
    unitName->SetLookupDataSet(&units);
    // The lookup takes UNIT from the current record, searches KOD in units for it and shows NAIM
    // from the record found: "796" gives "шт".
    unitName->KeyFields = QStringLiteral("UNIT");
    unitName->LookupKeyFields = QStringLiteral("KOD");
    unitName->LookupResultField = QStringLiteral("NAIM");
    // Writes the calculated field from the same record's QTY. It runs again while a record is
    // being edited, so it should depend on nothing but the record it is given.
    ds.OnCalcFields = [](TDataSet *d) {
        d->FieldByName(QStringLiteral("TWICE"))
            ->SetAsInteger(d->FieldByName(QStringLiteral("QTY"))->AsInteger() * 2);
    };
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("QTY"))->SetAsInteger(4);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("TWICE"))->AsInteger(), 8) << "recomputed while editing";
    ds.FieldByName(QStringLiteral("UNIT"))->SetAsString(QStringLiteral("796"));
    ds.Post();
    ds.Append();
    // UNIT stays null in this record, so its lookup has nothing to find and must give null, not
    // the name left from the first record.
    ds.FieldByName(QStringLiteral("QTY"))->SetAsInteger(5);
    ds.Post();
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("UNITNAME"))->AsString(), QStringLiteral("шт"));
    ds.Next();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("TWICE"))->AsInteger(), 10);
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("UNITNAME"))->IsNull());
    // TWICE is computed and not stored, so it cannot serve as an index key.
    EXPECT_THROW(ds.SetIndexFieldNames(QStringLiteral("TWICE")), EDatabaseError);
}

// --- change log --------------------------------------------------------

TEST(TDataSetChangeLog, KeepsOneEntryPerRecordAndCancelsExactly)
{
    auto ds = makeFilledGoods();
    // The four appended rows are changes themselves. Merging makes them the baseline, so the
    // counts below cover only what this test does.
    ds->MergeChangeLog();
    EXPECT_EQ(ds->ChangeCount(), 0);
    ds->First();
    ds->Edit();
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(100);
    ds->Post();
    ds->Edit();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("changed twice"));
    ds->Post();
    EXPECT_EQ(ds->ChangeCount(), 1);
    EXPECT_EQ(ds->UpdateStatus(), TUpdateStatus::Modified);
    // The original is the value from before the first of the two posts; the second edit joins the
    // same log entry without replacing it.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("QTY"))->OldValue(), QVariant(5));
    addGoods(*ds, QStringLiteral("N"), QStringLiteral("new"), 1);
    ds->Delete(); // an insert that is deleted leaves no trace
    EXPECT_EQ(ds->ChangeCount(), 1);
    // Arrival order puts the twice edited "bolt" first.
    ds->First();
    ds->Delete(); // the modified record: now a delete of the original
    EXPECT_EQ(ds->ChangeCount(), 1);

    TPacketReader delta(ds->Delta().toByteArray());
    ASSERT_EQ(delta.RowCount(), 1);
    delta.Seek(0);
    EXPECT_EQ(delta.Status(), TUpdateStatus::Deleted);
    // The delta of a deleted record carries the baseline text, "bolt", and not the "changed twice"
    // it held just before the delete.
    EXPECT_EQ(delta.OldValue(delta.FieldIndex(QStringLiteral("NAME"))), QVariant(QStringLiteral("bolt")));

    ds->CancelUpdates();
    EXPECT_EQ(ds->ChangeCount(), 0);
    // The cancelled delete returns the record to its former place in the arrival order as well as
    // to its former values.
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NAME")).join(u','), QStringLiteral("bolt,Anchor,cable,axe"));
    EXPECT_INTEGRITY(*ds);
}

TEST(TDataSetChangeLog, DeltaCarriesOriginalAndChangedFields)
{
    auto ds = makeFilledGoods();
    ds->MergeChangeLog();
    ds->SetRecNo(2);
    ds->Edit();
    ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(70);
    ds->Post();
    addGoods(*ds, QStringLiteral("N"), QStringLiteral("new"), 1);
    ds->SetRecNo(2);
    // Reverting restores QTY 7 and takes the record's entry out of the log. The PRICE edit then
    // makes a new entry behind the insert, which is why the insert is row 0 of the delta and the
    // modified record row 1.
    ds->RevertRecord();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("QTY"))->AsInteger(), 7);
    ds->Edit();
    ds->FieldByName(QStringLiteral("PRICE"))->SetAsFloat(1.5);
    ds->Post();

    TPacketReader delta(ds->Delta().toByteArray());
    ASSERT_EQ(delta.RowCount(), 2);
    delta.Seek(0);
    EXPECT_EQ(delta.Status(), TUpdateStatus::Inserted);
    delta.Seek(1);
    EXPECT_EQ(delta.Status(), TUpdateStatus::Modified);
    const int price = delta.FieldIndex(QStringLiteral("PRICE")),
              qty = delta.FieldIndex(QStringLiteral("QTY"));
    EXPECT_TRUE(delta.Changed(price));
    // The reverted QTY change must leave no mark; PRICE alone differs from the original, which was
    // null.
    EXPECT_FALSE(delta.Changed(qty));
    EXPECT_TRUE(delta.IsOldNull(price));
    EXPECT_EQ(delta.Value(price), QVariant(1.5));
    EXPECT_INTEGRITY(*ds);
}

// A value cleared is a change (its new cell null); a value written again
// as it was is none; a field null before and after is none.
TEST(TDataSetChangeLog, DeltaMarksAClearedFieldChangedAndARewrittenOneNot)
{
    auto ds = makeFilledGoods();
    ds->MergeChangeLog();
    ds->First();
    ds->Edit();
    const QVariant qty = ds->FieldByName(QStringLiteral("QTY"))->AsVariant();
    const bool priceNull = ds->FieldByName(QStringLiteral("PRICE"))->IsNull();
    // Clear stores a null, unlike assigning an empty text, so the delta shows NAME as changed with
    // a null new cell.
    ds->FieldByName(QStringLiteral("NAME"))->Clear();
    // Writing the same 5 again is an assignment but not a difference; the changed mark follows the
    // values and not the act of writing.
    ds->FieldByName(QStringLiteral("QTY"))->SetAsVariant(qty);
    ds->Post();

    TPacketReader delta(ds->Delta().toByteArray());
    ASSERT_EQ(delta.RowCount(), 1);
    delta.Seek(0);
    EXPECT_EQ(delta.Status(), TUpdateStatus::Modified);
    const int name = delta.FieldIndex(QStringLiteral("NAME")),
              count = delta.FieldIndex(QStringLiteral("QTY")),
              price = delta.FieldIndex(QStringLiteral("PRICE"));
    EXPECT_TRUE(delta.Changed(name));
    EXPECT_TRUE(delta.IsNull(name));
    EXPECT_EQ(delta.OldValue(name), QVariant(QStringLiteral("bolt")));
    EXPECT_FALSE(delta.Changed(count));
    EXPECT_EQ(delta.Value(count), qty);
    EXPECT_FALSE(delta.Changed(price));
    EXPECT_EQ(delta.IsNull(price), priceNull);
    EXPECT_INTEGRITY(*ds);
}

// A wide record with calculated fields among its data fields, most cells
// null: the delta's cells, null marks and changed marks are the record's,
// cell by cell (the packet takes a row's null bits a byte at a time, from
// columns that start anywhere in a byte).
TEST(TDataSetChangeLog, DeltaOfAWideRecordHoldsEveryCellAsTheRecord)
{
    TDataSet ds;
    QStringList data;
    for (int i = 0; i < 23; ++i) {
        // The calculated fields go in before F3 and F12. They are not in the packet, so from there
        // on a field's number in the dataset and its column in the packet drift apart by one and
        // then by two.
        if (i == 3 || i == 12)
            ds.AddField<TIntegerField>(QStringLiteral("CALC%1").arg(i), 0, fkCalculated);
        const QString name = QStringLiteral("F%1").arg(i);
        if (i % 3 == 0)
            ds.AddField<TStringField>(name, 10);
        else
            ds.AddField<TIntegerField>(name);
        data << name;
    }
    ds.CreateDataSet();
    // the cells with a value: before, and after the edit
    const auto valued = [](int i, int round) {
        // Before the edit F1, F6, F8, F11, F16 and F21 hold values; after it F2, F6, F8, F10, F14,
        // F18 and F22 do. So F1 is cleared, F2 is filled, F6 changes its value and F8 keeps it.
        return round == 0 ? i % 5 == 1 || i == 8 : i % 4 == 2 || i == 8;
    };
    const auto value = [](int i, int round) {
        // The round is part of the value: F6 is "v60" at first and "v61" after the edit, so an old
        // cell mistaken for a new one is noticed.
        return QVariant(i % 3 == 0 ? QVariant(QStringLiteral("v%1").arg(i * 10 + round))
                                   : QVariant(i * 10 + round));
    };
    const auto fill = [&](int round) {
        for (int i = 0; i < data.size(); ++i) {
            TField *f = ds.FieldByName(data[i]);
            if (valued(i, round))
                f->SetAsVariant(i == 8 ? value(i, 0) : value(i, round)); // F8 written again as it was
            else
                f->Clear();
        }
    };
    ds.Append();
    fill(0);
    ds.Post();
    ds.MergeChangeLog();
    ds.Edit();
    fill(1);
    ds.Post();
    ds.Append();
    fill(1);
    ds.Post();

    TPacketReader delta(ds.Delta().toByteArray());
    ASSERT_EQ(delta.RowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        delta.Seek(row);
        const bool modified = delta.Status() == TUpdateStatus::Modified;
        for (int i = 0; i < data.size(); ++i) {
            const int k = delta.FieldIndex(data[i]);
            ASSERT_GE(k, 0);
            SCOPED_TRACE(QStringLiteral("row %1 %2").arg(row).arg(data[i]).toStdString());
            EXPECT_EQ(delta.IsNull(k), !valued(i, 1));
            if (valued(i, 1)) {
                EXPECT_EQ(delta.Value(k), i == 8 ? value(i, 0) : value(i, 1));
            }
            // An inserted record has no original, so the old cells and changed marks are examined
            // for the modified one only.
            if (!modified)
                continue;
            EXPECT_EQ(delta.IsOldNull(k), !valued(i, 0));
            if (valued(i, 0)) {
                EXPECT_EQ(delta.OldValue(k), value(i, 0));
            }
            // A cell counts as changed when it held a value in either round, because the rounds
            // write different values. F8 is the exception, being written again with its first
            // value.
            EXPECT_EQ(delta.Changed(k), i != 8 && (valued(i, 0) || valued(i, 1)));
        }
    }
    // The calculated fields must not appear in the packet at all.
    EXPECT_EQ(delta.FieldIndex(QStringLiteral("CALC3")), -1);
}

// A post moves the edited values into the record and its old ones into the
// log, and the rows of both are reused apply after apply: no value of one
// record, edit or key search may show up in another.
TEST(TDataSetChangeLog, EditRoundsKeepEveryValueAndOriginal)
{
    auto ds = makeFilledGoods();
    // NAME is part of the index, yet the codes are all distinct, so appending to a name never
    // moves a record during the loop below.
    ds->SetIndexFieldNames(QStringLiteral("CODE;NAME"));
    ds->MergeChangeLog();
    // Sorts the texts themselves, so the comparison does not depend on where the renamed codes
    // stand in the index.
    const auto sorted = [&](const char *field) {
        QStringList list = ColumnTexts(*ds, QString::fromLatin1(field));
        list.sort();
        return list.join(u',');
    };
    for (int round = 1; round <= 3; ++round) {
        // Each round appends its digit to the names, so after round 2 the suffix is "12" and the
        // bolt is "bolt12".
        const QString suffix = QStringLiteral("123").left(round);
        for (ds->First(); !ds->Eof(); ds->Next()) {
            ds->Edit();
            ds->FieldByName(QStringLiteral("NAME"))->SetAsString(text(*ds, "NAME") + QString::number(round));
            ds->Post();
        }
        // the bolt's key changes: it moves, and its original stays in the log
        ASSERT_TRUE(ds->FindKey({round == 1 ? QStringLiteral("B") : QStringLiteral("Z%1").arg(round - 1)}));
        ds->Edit();
        ds->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("Z%1").arg(round));
        ds->Post();
        ds->Edit();
        // A cancelled edit leaves 101, 102 or 103 in a row that will be used again; QTY must still
        // read 5.
        ds->FieldByName(QStringLiteral("QTY"))->SetAsInteger(100 + round);
        ds->Cancel();
        EXPECT_EQ(text(*ds, "QTY"), QStringLiteral("5")) << round;
        EXPECT_EQ(text(*ds, "NAME"), QStringLiteral("bolt") + suffix) << round;
        // The log was merged after the previous round, so the original is that round's name: in
        // round 2 it is "bolt1" while the record holds "bolt12".
        EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->OldValue(),
                  QVariant(QStringLiteral("bolt") + suffix.chopped(1)))
            << round;
        EXPECT_EQ(ds->ChangeCount(), 4);
        ASSERT_TRUE(ds->FindKey({QStringLiteral("C")}));
        EXPECT_EQ(text(*ds, "NAME"), QStringLiteral("cable") + suffix);
        // The third round is left unmerged on purpose, so that CancelUpdates below has something
        // to undo. It returns names and codes to the end of round 2 and removes "N".
        if (round < 3)
            ds->MergeChangeLog();
    }
    EXPECT_EQ(sorted("CODE"), QStringLiteral("A,C,Z3,a"));
    addGoods(*ds, QStringLiteral("N"), QStringLiteral("new"), 1);
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("PRICE"))->IsNull());
    ds->CancelUpdates();
    EXPECT_EQ(sorted("NAME"), QStringLiteral("Anchor12,axe12,bolt12,cable12"));
    EXPECT_EQ(sorted("CODE"), QStringLiteral("A,C,Z2,a"));
    EXPECT_INTEGRITY(*ds);
}

// --- streams -----------------------------------------------------------

TEST(TDataSetStream, RoundTripKeepsRecordsIndexesAndTheLog)
{
    auto ds = makeFilledGoods();
    ds->AddIndex(QStringLiteral("PK"), QStringLiteral("CODE"), ixPrimary);
    ds->MergeChangeLog();
    ds->First();
    ds->Edit();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Болт М8"));
    ds->FieldByName(QStringLiteral("DAY"))->SetAsVariant(QDate(2020, 2, 29));
    ds->Post();
    // Deletes "axe", so the saved log has one modified and one deleted record, and the deleted one
    // must travel with it.
    ds->Last();
    ds->Delete();
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    ds->SaveToStream(&buf);

    TDataSet copy;
    // Saving leaves the buffer positioned at its end, so it has to be rewound before it is read.
    buf.seek(0);
    copy.LoadFromStream(&buf);
    EXPECT_EQ(ColumnTexts(copy, QStringLiteral("NAME")).join(u','), QStringLiteral("Болт М8,Anchor,cable"));
    EXPECT_EQ(copy.ChangeCount(), 2);
    copy.First();
    EXPECT_EQ(copy.FieldByName(QStringLiteral("DAY"))->AsVariant(), QVariant(QDate(2020, 2, 29)));
    EXPECT_EQ(copy.FieldByName(QStringLiteral("NAME"))->OldValue(), QVariant(QStringLiteral("bolt")));
    copy.Append();
    copy.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("B"));
    // The "B" key is taken, and the refusal shows that the index arrived as a working constraint.
    // Cancel then drops the pending insert before the log is undone.
    EXPECT_THROW(copy.Post(), EDBClient) << "the primary index came along";
    copy.Cancel();
    copy.CancelUpdates();
    // Undoing the changes in the copy brings back "bolt" and the deleted "axe", which is possible
    // only if the originals were saved too.
    EXPECT_EQ(ColumnTexts(copy, QStringLiteral("NAME")).join(u','), QStringLiteral("bolt,Anchor,cable,axe"));
    EXPECT_INTEGRITY(copy);
}

TEST(TDataSetStream, RefusesForeignTruncatedAndMismatchedPackets)
{
    auto ds = makeFilledGoods();
    const QByteArray good = ds->Data().toByteArray();
    TDataSet target;
    EXPECT_THROW(target.SetData(QByteArray("PK\x03\x04 not a packet")), EDBClient);
    // The cuts fall very early, in the middle and one byte before the end, so an incomplete packet
    // is noticed wherever it stops.
    for (int cut : {3, 10, int(good.size() / 2), int(good.size() - 1)})
        EXPECT_THROW(target.SetData(good.left(cut)), EDBClient) << cut;
    QByteArray newer = good;
    // Overwrites the byte at index 4 with a version one above the current one; such a packet is
    // refused instead of being read as if its layout were known.
    newer[4] = char(PacketVersion + 1);
    EXPECT_THROW(target.SetData(newer), EDBClient);
    QByteArray trailing = good + "x";
    EXPECT_THROW(target.SetData(trailing), EDBClient);
    // None of the refused packets may leave the target open or half filled.
    EXPECT_FALSE(target.Active());

    TDataSet fixed; // persistent fields of another structure
    // CODE is a string in the packet, so an integer field of that name does not fit. The next
    // dataset fails for another reason: its field is not in the packet at all.
    fixed.AddField<TIntegerField>(QStringLiteral("CODE"));
    EXPECT_THROW(fixed.SetData(good), EDatabaseError);
    TDataSet missing;
    missing.AddField<TStringField>(QStringLiteral("OTHER"), 10);
    EXPECT_THROW(missing.SetData(good), EDatabaseError);
    EXPECT_FALSE(missing.Active());

    // The dataset that refused the bad packets still accepts a good one.
    target.SetData(good);
    EXPECT_EQ(target.RecordCount(), 4);
}

// Persistent fields in another order and letter case than the packet's, a
// calculated one among them, take their values by name, and a second load
// (the fields' places now known) finds them again.
TEST(TDataSetStream, PersistentFieldsInAnotherOrderTakeTheirOwnValues)
{
    const QByteArray good = makeFilledGoods()->Data().toByteArray();
    TDataSet target;
    target.AddField<TIntegerField>(QStringLiteral("Qty"));
    target.AddField<TStringField>(QStringLiteral("TOTAL"), 10, fkCalculated);
    target.AddField<TStringField>(QStringLiteral("code"), 10);
    target.AddField<TStringField>(QStringLiteral("NAME"), 40);
    target.AddField<TFloatField>(QStringLiteral("PRICE"));
    target.AddField<TDateField>(QStringLiteral("DAY"));
    // Closing between the passes keeps the persistent fields, so the second load starts with
    // fields that have been matched once before.
    for (int pass = 0; pass < 2; ++pass) {
        target.SetData(good);
        EXPECT_EQ(ColumnTexts(target, QStringLiteral("CODE")).join(u','), QStringLiteral("B,A,C,a")) << pass;
        EXPECT_EQ(ColumnTexts(target, QStringLiteral("QTY")).join(u','), QStringLiteral("5,7,5,1")) << pass;
        EXPECT_EQ(ColumnTexts(target, QStringLiteral("NAME")).join(u','),
                  QStringLiteral("bolt,Anchor,cable,axe"))
            << pass;
        target.First();
        // No OnCalcFields is set, so the calculated field stays null. A value in it would mean
        // that a packet column had been stored in the wrong field.
        EXPECT_TRUE(target.FieldByName(QStringLiteral("TOTAL"))->IsNull()) << pass;
        target.Close();
    }
}

// Appended rows take their texts as the packet holds them, repeated ones
// too, after a row refused as a duplicate of a record already there, and an
// empty text apart from a null one; a record edited later changes alone.
TEST(TDataSetStream, AppendedRowsKeepTheirTexts)
{
    auto ds = makeGoods();
    ds->AddIndex(QStringLiteral("PK"), QStringLiteral("CODE"), ixUnique);
    addGoods(*ds, QStringLiteral("A"), QStringLiteral("kept"), 1);
    QList<TPacketField> fields;
    for (int f = 0; f < ds->FieldCount(); ++f)
        fields << TPacketField{ds->Fields(f)->FieldName(), ds->Fields(f)->DataType(), ds->Fields(f)->Size()};
    TPacketWriter w(fields);
    // "bolt" occurs first in the row with code A, which is refused, and again with D. D must still
    // get the whole text, so skipping a row may not lose a text that later rows repeat.
    const QList<std::pair<const char *, QVariant>> rows = {
        {"B", QStringLiteral("box")},      {"C", QStringLiteral("box")},      {"A", QStringLiteral("bolt")},
        {"D", QStringLiteral("bolt")},     {"E", QString(QLatin1String(""))}, {"F", QVariant()},
        {"G", QString(QLatin1String(""))}, {"H", QStringLiteral("box")}};
    for (const auto &[code, name] : rows)
        w.AddRow({QString::fromLatin1(code), name, 1, QVariant(), QVariant()});
    // The duplicate "A" is passed over without an exception, and the rows after it are still
    // added.
    ds->AppendData(w.FinishVariant(), false);
    ds->SetIndexFieldNames(QStringLiteral("CODE"));
    // E, F and G look alike in this list, because null and empty both read as an empty text. The
    // IsNull checks below tell F apart from G.
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NAME")).join(u','), QStringLiteral("kept,box,box,bolt,,,,box"))
        << "the A of the packet is the record already there";
    ASSERT_TRUE(ds->Locate(QStringLiteral("CODE"), QStringLiteral("F")));
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("NAME"))->IsNull());
    ASSERT_TRUE(ds->Locate(QStringLiteral("CODE"), QStringLiteral("G")));
    EXPECT_FALSE(ds->FieldByName(QStringLiteral("NAME"))->IsNull());
    ASSERT_TRUE(ds->Locate(QStringLiteral("CODE"), QStringLiteral("C")));
    ds->Edit();
    // B, C and H all came with the text "box"; editing C must leave the other two as they are.
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("crate"));
    ds->Post();
    EXPECT_EQ(ColumnTexts(*ds, QStringLiteral("NAME")).join(u','),
              QStringLiteral("kept,box,crate,bolt,,,,box"));
    EXPECT_INTEGRITY(*ds);
}

TEST(TDataSetStream, EmptyDataSetClearsRecordsAndLog)
{
    auto ds = makeFilledGoods();
    ds->EmptyDataSet();
    EXPECT_TRUE(ds->IsEmpty());
    // The filled dataset had four logged inserts. They vanish with the records instead of turning
    // into deletes, and the dataset stays open for the Append that follows.
    EXPECT_EQ(ds->ChangeCount(), 0);
    addGoods(*ds, QStringLiteral("X"), QStringLiteral("x"), 1);
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_INTEGRITY(*ds);
}

// An emptied list keeps its records' block for those to come; more of them
// than it held grow it from there, and a closed list gives the block back.
TEST(TDataSetStore, AnEmptiedListRefillsItsBlockAndAClosedOneGivesItBack)
{
    auto ds = makeGoods();
    const auto fill = [&ds](int count) {
        for (int i = 1; i <= count; ++i)
            addGoods(*ds, QString::number(i), QStringLiteral("item %1").arg(i), i);
    };
    // The space for 300 records is reserved ahead, so the first fill matches the reservation and
    // the second one has to outgrow it.
    ds->ReserveRecords(300);
    fill(300);
    ds->EmptyDataSet();
    // The lower limit is one QString for each of the 5 fields of 300 records. With a QString of 24
    // bytes that is 36000 bytes, which an emptied dataset exceeds only if it keeps the block.
    EXPECT_GT(ds->MemoryUsed(), std::size_t(300) * 5 * sizeof(QString)) << "the block stays";
    fill(1000);
    ASSERT_EQ(ds->RecordCount(), 1000);
    // The last record lies well beyond the first 300, in the part that was grown.
    ds->Last();
    EXPECT_EQ(text(*ds, "NAME"), QStringLiteral("item 1000"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("QTY"))->AsInteger(), 1000);
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("PRICE"))->IsNull());
    EXPECT_INTEGRITY(*ds);
    const std::size_t filled = ds->MemoryUsed();
    ds->Close();
    // Part of the memory remains after Close, so the test asks for a drop below a quarter and not
    // for zero.
    EXPECT_LT(ds->MemoryUsed(), filled / 4) << "the rows and their texts go (the log's vectors stay)";
}

} // namespace

// The shortest text of a value stands in for the rounded one only where the
// two agree: every value here reads as its 15 (or fewer asked) significant digits.
TEST(FloatToStr, GivesTheValueToItsSignificantDigits)
{
    const double values[] = {0.1 + 0.2,
                             1.0 / 3,
                             2.5,
                             1234.56,
                             1e14,
                             1e15,
                             123456789012345.0,
                             1e-4,
                             1e-5,
                             -0.0,
                             0.0,
                             1e300,
                             5e-324,
                             1080.0 * 0.8,
                             999999999999999.9,
                             -42.125,
                             7e-7,
                             100.0,
                             100000.0,
                             1500000.0,
                             0.00012,
                             9.99e-5,
                             -1e-7,
                             120000.0,
                             0.0005,
                             12345.678,
                             0.001,
                             0.0012,
                             999999999.0,
                             120000000.0,
                             123456.789,
                             1.005,
                             -1500000.0};
    for (const double v : values)
        for (const int digits : {0, 15, 4, 2}) {
            // Only 1 to 14 limit the digits; 0 and 15 both mean the full 15. At 15 digits 0.1 +
            // 0.2 is written as 0.3, although its shortest exact text is 0.30000000000000004.
            const int precision = digits > 0 && digits < 15 ? digits : 15;
            // The reference is Qt's general format, adjusted to the expected spelling: 1e300 comes
            // out as "1e+300" and becomes "1E300", and the point becomes the current decimal
            // separator. 999999999999999.9 rounds up at 15 digits and so turns into "1E15".
            const QString rounded = QString::number(v, 'g', precision)
                                        .replace(QStringLiteral("e+"), QStringLiteral("E"))
                                        .replace(u'e', u'E')
                                        .replace(u'.', FormatSettings().decimalSeparator);
            EXPECT_EQ(FloatToStr(v, digits), rounded) << v << " " << digits;
        }
}

// Where FloatTextReadsBack says so, the text of a value reads back as the same
// bits, with either separator: the decimals below 1e9, a random mix of them and
// of other doubles, the edges of the range and the values it must refuse.
TEST(FloatTextReadsBack, OnlyWhereTheTextReadsBackBitForBit)
{
    std::vector<double> values = {0.0,  -0.0,       0.001,   0.0009999,    999999999.999999,
                                  1e9,  0.1 + 0.2,  1.0 / 3, -42.125,      2.675,
                                  1e-7, 123456.789, 1e15,    std::nan(""), INFINITY};
    // A fixed seed repeats the same 40000 values on every run.
    std::mt19937_64 random(90);
    for (int i = 0; i < 20000; ++i) {
        const double scale = std::pow(10.0, double(random() % 7));
        // With scale between 1 and 10^6 this gives whole numbers from -1e9 * scale up to 1e9 *
        // scale, which the division turns into decimals of at most six places. Both terms are made
        // signed before subtracting, since an unsigned difference would wrap for the negative
        // half.
        const auto n = std::int64_t(random() % std::uint64_t(2e9 * scale)) - std::int64_t(1e9 * scale);
        values.push_back(double(n) / scale);
        const std::uint64_t bits = random();
        double any = 0;
        // Copying random bits reaches every kind of double: huge and tiny ones, infinities and
        // NaN. memcpy does it without breaking the aliasing rules.
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
    }
    // The settings are shared by the whole process, so the separator is kept here and put back
    // once the loops are done.
    const QChar kept = FormatSettings().decimalSeparator;
    int readBack = 0;
    for (const QChar sep : {QChar(u'.'), QChar(u',')}) {
        FormatSettings().decimalSeparator = sep;
        for (const double v : values) {
            if (!FloatTextReadsBack(v))
                continue;
            ++readBack;
            double read = 1;
            ASSERT_TRUE(TryStrToFloat(FloatToStr(v), &read)) << v;
            // Bytes are compared because == would take -0.0 for 0.0.
            EXPECT_EQ(std::memcmp(&read, &v, sizeof v), 0) << v << " read as " << read;
        }
    }
    FormatSettings().decimalSeparator = u' ';
    EXPECT_FALSE(FloatTextReadsBack(1.5)) << "a separator reading does not take";
    FormatSettings().decimalSeparator = kept;
    // Guards against a function that refuses everything and so passes the loop untested. The 20000
    // decimals are tried with two separators, so about half of those 40000 tries must be accepted.
    EXPECT_GT(readBack, 20000) << "the decimals are known";
    // Each of these is refused for a loss or a limit: 0.1 + 0.2, for instance, is written as 0.3,
    // which reads back as a different double.
    for (const double v : {-0.0, 0.1 + 0.2, 1.0 / 3, 1e-7, 1e9, 1e15})
        EXPECT_FALSE(FloatTextReadsBack(v)) << v;
}

// The local date-time of an instant is the one QDateTime gives, in zones with
// and without summer time and with an offset of minutes, at and around their
// changes, before 1970 and before 1899; the clock's is the moment's.
TEST(LocalDateTimeAt, IsQtsLocalTimeOfTheInstant)
{
    const QByteArray kept = qgetenv("TZ");
    // Whether TZ was set is kept apart from its value, because an unset variable and an empty one
    // are different settings when it is restored.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // POSIX rules spelled out in full, so no time zone database is needed. Their sign counts
    // westwards: EST5 is five hours behind UTC, and <+0545>-5:45 is ahead of it.
    for (const char *zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "<+0545>-5:45", "UTC0",
                             "<-0330>3:30<-0230>,M3.2.0,M11.1.0"}) {
        qputenv("TZ", zone);
        // The C library keeps the zone it has read; tzset makes it look at TZ again. The same is
        // needed after restoring the variable at the end.
        tzset();
        // Besides the epoch and its neighbours, two instants go back 80 and 75 years of 365 days,
        // to about 1890 and 1895. Day numbers are negative there, and the time has to be counted
        // forwards within the day.
        std::vector<qint64> instants{0, -1, 1, -86400000LL * 365 * 80 - 1, -86400000LL * 365 * 75 + 999};
        for (const QDate day :
             {QDate(2025, 3, 30), QDate(2025, 10, 26), QDate(2025, 3, 9), QDate(2025, 11, 2)})
            for (qint64 hour = -2; hour <= 8; ++hour)
                for (const qint64 ms : {-1001LL, -1LL, 0LL, 1LL, 999LL, 1000LL, 59999LL})
                    instants.push_back(QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() +
                                       hour * 3600000 + ms);
        for (const qint64 ms : instants)
            EXPECT_EQ(LocalDateTimeAt(ms), QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(ms)))
                << zone << " " << ms;
        // The current time cannot be compared for equality, so it is enclosed between two readings
        // taken through Qt before and after.
        const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTime());
        const TDateTime now = NowDateTime();
        EXPECT_LE(before, now) << zone;
        EXPECT_LE(now, QDateTimeToDateTime(QDateTime::currentDateTime())) << zone;
    }
    if (hadZone)
        qputenv("TZ", kept);
    else
        qunsetenv("TZ");
    tzset();
}

// The usual short date format is written without the calendar: the same text
// as QDate::toString, at the ends of the range too; another format goes to Qt.
TEST(DateToStr, WritesTheShortDateAsQtDoes)
{
    // Year 5 must be padded to "0005", year 1 and 9999 are the ends of the range, and 30.12.1899
    // is day 0, which must still be written as a date.
    for (const QDate d : {QDate(2024, 3, 5), QDate(5, 1, 1), QDate(9999, 12, 31), QDate(1899, 12, 30),
                          QDate(1, 1, 1), QDate(2000, 10, 31)})
        EXPECT_EQ(DateToStr(QDateToDateTime(d)), d.toString(QStringLiteral("dd.MM.yyyy")))
            << d.toString().toStdString();
    EXPECT_EQ(DateTimeToStr(QDateTimeToDateTime(QDateTime(QDate(2025, 6, 2), QTime(13, 5, 7)))),
              QStringLiteral("02.06.2025 13:05:07"));
    TFormatSettings &settings = FormatSettings();
    const QString kept = settings.shortDateFormat;
    // The reference changes the shared settings at once, and DateToStr must follow the new format.
    // It is put back below because other conversions use the same settings.
    settings.shortDateFormat = QStringLiteral("yyyy-MM-dd");
    EXPECT_EQ(DateToStr(QDateToDateTime(QDate(2024, 3, 5))), QStringLiteral("2024-03-05"));
    settings.shortDateFormat = kept;
}

// The drivers' "yyyy-MM-dd" is read as Qt's ISO parser reads it: the same
// date, and no date where the parser finds none.
TEST(TryStrToDateTime, ReadsTheDriversDatesAsTheIsoParser)
{
    for (const char *text :
         {"2024-03-05", "2024-02-29", "2023-02-29", "2024-13-01", "2024-00-10", "0000-01-01", "9999-12-31",
          "0001-01-01", "2024-1a-01", "+024-01-01", "2024-03-32", " 2024-03-05 "}) {
        const QString t = QString::fromLatin1(text);
        // Qt's parser decides which texts are dates, so the list needs no verdicts: 2024-02-29
        // exists and 2023-02-29 does not. Blanks are trimmed for the parser, and the function
        // under test has to ignore them by itself.
        const QDate iso = QDate::fromString(t.trimmed(), Qt::ISODate);
        TDateTime read = -1;
        const bool ok = TryStrToDateTime(t, &read);
        EXPECT_EQ(ok, iso.isValid()) << text;
        if (iso.isValid()) {
            EXPECT_EQ(read, QDateToDateTime(iso)) << text;
        }
    }
}

// Names are found in any letter case, ASCII or not, and a name that differs
// from another only in case is refused as a duplicate.
TEST(TDataSetFields, NamesAreOneWhateverTheirLetterCase)
{
    TDataSet ds;
    const struct
    {
        const char *made;
        const char *asked;
    } names[] = {{"ND", "nd"},         {"Status", "STATUS"}, {"kolvo", "KolVo"},
                 {"G31_aw", "g31_AW"}, {"Имя", "иМЯ"},       {"kodЁ", "KODё"}};
    QList<TField *> made;
    // The returned pointers are kept so that a lookup can be checked for giving the very same
    // field, not just one with a similar name.
    for (const auto &n : names)
        made.append(ds.AddField<TStringField>(QString::fromUtf8(n.made), 10));
    for (qsizetype i = 0; i < made.size(); ++i) {
        EXPECT_EQ(ds.FindField(QString::fromUtf8(names[i].asked)), made[i]) << names[i].asked;
        EXPECT_EQ(ds.FindField(QString::fromUtf8(names[i].made)), made[i]) << names[i].made;
    }
    // "NDX" begins with an existing name, but a common beginning is not a match.
    EXPECT_EQ(ds.FindField(QStringLiteral("NDX")), nullptr);
    for (const char *duplicate : {"nD", "STATUS", "имя", "KODЁ"})
        EXPECT_THROW(ds.AddField<TStringField>(QString::fromUtf8(duplicate), 10), std::exception)
            << duplicate;
    // The refused duplicates must not leave half-added fields behind.
    EXPECT_EQ(ds.FieldCount(), int(made.size()));
}

// A field asked for by a Latin-1 name is the one its text names now, in any
// letter case: another text later in the same buffer, a field added after the
// name was missing and a field removed are found as they are.
TEST(TDataSetFields, Latin1NamesFindTheFieldTheirTextNamesNow)
{
    TDataSet ds;
    TField *code = ds.AddField<TStringField>(QStringLiteral("CODE"), 10);
    TField *name = ds.AddField<TStringField>(QStringLiteral("NAME"), 40);
    char buffer[8];
    const auto find = [&](const char *text) {
        // Each name is written into the same small buffer, so the address stays the same while the
        // text changes. A lookup that remembered its last answer by address alone would return the
        // wrong field. Names must fit into eight bytes with the closing zero.
        std::strcpy(buffer, text);
        return ds.FindField(QLatin1String(buffer));
    };
    EXPECT_EQ(find("code"), code);
    EXPECT_EQ(find("NAME"), name) << "another text where the last one lay";
    // Asking for a missing name first matters: the "not found" answer must not be remembered once
    // QTY has been added.
    EXPECT_EQ(find("QTY"), nullptr);
    TField *qty = ds.AddField<TIntegerField>(QStringLiteral("QTY"));
    EXPECT_EQ(find("QTY"), qty) << "added since it was missing";
    // The field is removed after it has been found under this name, so a remembered pointer would
    // now be stale. From here on the test does not use name again.
    ds.RemoveField(name);
    EXPECT_EQ(find("NAME"), nullptr) << "removed since it was found";
    EXPECT_EQ(find("Code"), code);
}
