// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_fields.h"
#include "data/tests/cdsops_fakemanager.h"
#include "platform/db/field.h"
#include "platform/tests/dataset_check.h"
#include "platform/db/safecall.h"
#include "tests/support/pgserver.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

namespace {

// A local table of goods: an auto-increment key, a GUID, texts, a date and a
// number; no server, so every post stays in memory.
struct TGoodsTable : ::testing::Test
{
    // The pointers are unset until SetUp has stored what AddField returns. gtest builds a new
    // fixture for each test, so records and field tags never carry over from one test to the next.
    TcdsTable table;
    TField *id, *guid, *nd, *g32, *name, *dat, *price;

    void SetUp() override
    {
        // The order of these calls fixes the field indexes: ID is 0, GUID 1, ND 2, G32 3, NAME 4,
        // DAT 5 and PRICE 6. Tests that read values.lines[2] or values.lines[5] depend on it, so a
        // new field belongs at the end.
        id = table.AddField<TZRNAutoincField>(QStringLiteral("ID"));
        guid = table.AddField<TZRNGUIDFIeld>(QStringLiteral("GUID"));
        nd = table.AddField<TStringField>(QStringLiteral("ND"), 30);
        g32 = table.AddField<TIntegerField>(QStringLiteral("G32"));
        name = table.AddField<TStringField>(QStringLiteral("NAME"), 50);
        dat = table.AddField<TDateTimeField>(QStringLiteral("DAT"));
        price = table.AddField<TFloatField>(QStringLiteral("PRICE"));
        table.CreateDataSet();
    }
    // Runs after each test body, also when a fatal assertion ended it early, so a test has to
    // leave the table in a state that passes this check.
    void TearDown() override { EXPECT_INTEGRITY(table); }
    // Posts one record with ND and G32 set. With the default nameText NAME is not assigned at all
    // and stays null, as do DAT and PRICE; the tests that fill only empty fields rely on that.
    void add(const char *ndText, int number, const char *nameText = "")
    {
        table.Append();
        nd->SetAsString(QString::fromLatin1(ndText));
        g32->SetAsInteger(number);
        if (*nameText)
            name->SetAsString(QString::fromUtf8(nameText));
        table.Post();
    }
    // Walks from the first record to the end in the table's current order and leaves the cursor
    // there. A test that needs a certain record afterwards has to call Locate again.
    QStringList column(TField *f)
    {
        QStringList out;
        table.First();
        for (; !table.Eof(); table.Next())
            out << f->AsString();
        return out;
    }
};

// Number texts follow the decimal separator in force, so the expected text is built the same way:
// with a comma as separator "12.5" becomes "12,5".
QString Dec(const char *text)
{
    return QString::fromLatin1(text).replace(u'.', FormatSettings().decimalSeparator);
}

TEST_F(TGoodsTable, ValueListsCarryEveryFieldAndDatesAsDayNumbers)
{
    add("10000000/010124/0000001", 1, "Болты");
    TFieldLines values = GetFieldValues(&table);
    // Line i belongs to field i, and a null field still takes up its line. The check is fatal
    // because the indexes 2 and 5 are used right after it.
    ASSERT_EQ(values.lines.size(), table.FieldCount());
    EXPECT_EQ(values.lines[2], QStringLiteral("ND=10000000/010124/0000001"));
    EXPECT_EQ(values.lines[5], QString()) << "a null date gives an empty line";
    EXPECT_EQ(values.fields[5], dat) << "with its field attached";

    table.Edit();
    // Five digits stand before the point, so 15 significant digits leave ten after it:
    // 45306.1234567890, whose last zero is dropped in the expected text.
    dat->SetAsDateTime(45306.123456789012345);
    price->SetAsFloat(12.5);
    table.Post();
    values = GetFieldValues(&table);
    EXPECT_EQ(values.lines[5], QStringLiteral("DAT=") + Dec("45306.123456789")) << "15 significant digits";

    // "ID" matches and takes one line away, "name" does not match NAME, so six of the seven fields
    // remain.
    const TFieldLines except = GetFieldValuesExcept(&table, {QStringLiteral("ID"), QStringLiteral("name")});
    EXPECT_EQ(except.lines.size(), table.FieldCount() - 1) << "names compare case-sensitively";
    EXPECT_FALSE(except.fields.contains(id));

    // A tag of 1 picks the field for the joined text. The values come in field order without
    // names, each with a bar before it.
    nd->SetTag(1);
    price->SetTag(1);
    EXPECT_EQ(JoinTaggedFieldValues(&table), QStringLiteral("|10000000/010124/0000001|") + Dec("12.5"));
    // No names are excepted here, so the filled ND alone is enough to make the record count as not
    // empty.
    EXPECT_FALSE(table.IsRecordEmpty({}));
    // Append has already given the record its key and GUID, so it counts as empty only if both are
    // excepted. The lower-case "id" has to match ID here, unlike in GetFieldValuesExcept above.
    table.Append();
    EXPECT_TRUE(table.IsRecordEmpty({QStringLiteral("id"), QStringLiteral("GUID")}))
        << "the new record has only its key and GUID";
    // Gives up the appended record, so TearDown does not meet one that is still being edited.
    table.Cancel();
}

TEST_F(TGoodsTable, SetFieldValuesWithoutOverwriteFillsOnlyEmptyCopyableFields)
{
    add("A", 7, "Старое");
    const QString keptGuid = guid->AsString();
    const int keptId = id->AsInteger();
    // Without overwriting, a line is used only where the field is null. ID, GUID and NAME keep
    // their values, PRICE and DAT are filled, and the empty line and the unknown NOSUCH are passed
    // over. The date is a day number written with a plain dot, while PRICE takes the local
    // separator.
    SetFieldValues(&table,
                   {QStringLiteral("ID=99"), QStringLiteral("GUID={11111111-2222-3333-4444-555555555555}"),
                    QStringLiteral("NAME=Новое"), QStringLiteral("PRICE=") + Dec("3.25"),
                    QStringLiteral("DAT=45306.5"), QString(), QStringLiteral("NOSUCH=1")},
                   false);
    // The call opens the edit itself and does not post, so Post or Cancel is left to the caller.
    EXPECT_EQ(table.State(), dsEdit);
    EXPECT_EQ(id->AsInteger(), keptId);
    EXPECT_EQ(guid->AsString(), keptGuid);
    EXPECT_EQ(name->AsString(), QStringLiteral("Старое"));
    EXPECT_DOUBLE_EQ(price->AsFloat(), 3.25);
    EXPECT_DOUBLE_EQ(dat->AsDateTime(), 45306.5);

    // The record is still in the edit begun by the first call. With overwriting on, the NAME that
    // was kept before is now replaced.
    SetFieldValues(&table, {QStringLiteral("NAME=Новое"), QStringLiteral("DAT=")}, true);
    EXPECT_EQ(name->AsString(), QStringLiteral("Новое"));
    EXPECT_DOUBLE_EQ(dat->AsDateTime(), 45306.5) << "an empty date value leaves the field";
    // A date text that is not a number raises instead of being skipped. The edit stays open after
    // that, hence the Cancel.
    EXPECT_THROW(SetFieldValues(&table, {QStringLiteral("DAT=x")}, true), EDatabaseError);
    table.Cancel();
}

TEST_F(TGoodsTable, CopiesGoToNewRecordsAndNamedTextsWin)
{
    add("A", 1, "Болты");
    table.Edit();
    dat->SetAsDateTime(45000);
    table.Post();
    // The names and texts run in parallel: G32 takes "2" in place of the copied 1, while NAME and
    // DAT come from the current record. The new record is left open until the Post below.
    table.DuplicateRecord({QStringLiteral("G32")}, nullptr, {QStringLiteral("2")});
    table.Post();
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(g32->AsInteger(), 2);
    EXPECT_EQ(name->AsString(), QStringLiteral("Болты"));
    EXPECT_DOUBLE_EQ(dat->AsDateTime(), 45000);
    EXPECT_NE(id->AsInteger(), 0);

    TcdsTable other;
    other.AddField<TStringField>(QStringLiteral("NAME"), 50);
    other.AddField<TIntegerField>(QStringLiteral("G32"));
    other.AddField<TDateTimeField>(QStringLiteral("DAT"));
    other.CreateDataSet();
    // The source is the duplicate, which is still current, so G32 arrives as 2. NAME takes its
    // given text, and ABSENT is ignored together with its "x"; AppendFrom, by contrast, raises for
    // an unknown name.
    table.AppendWithValues(&other, {QStringLiteral("NAME"), QStringLiteral("ABSENT")}, true,
                           {QStringLiteral("Гайки"), QStringLiteral("x")});
    other.Post();
    EXPECT_EQ(other.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Гайки"));
    EXPECT_EQ(other.FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    EXPECT_DOUBLE_EQ(other.FieldByName(QStringLiteral("DAT"))->AsDateTime(), 45000);

    other.Edit();
    // Makes G32 the one null field of the target. Without overwriting, the copy may put 2 back
    // there but must leave NAME alone, though the source has another text.
    other.FieldByName(QStringLiteral("G32"))->Clear();
    CopyFieldValues(&table, &other, false);
    EXPECT_EQ(other.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Гайки"));
    EXPECT_EQ(other.FieldByName(QStringLiteral("G32"))->AsInteger(), 2) << "only the null field was filled";
    other.Post();

    // Neither line has a field attached. The merge finds NAME by the name in its line and replaces
    // the text in place, and values that had no line, such as ND, are added.
    TFieldLines merged{{QStringLiteral("NAME=old"), QStringLiteral("X=1")}, {nullptr, nullptr}};
    table.MergeRecordValues(merged);
    EXPECT_EQ(merged.lines[0], QStringLiteral("NAME=Болты"));
    EXPECT_EQ(merged.fields[0], name) << "attached where the line had no field";
    EXPECT_TRUE(merged.lines.contains(QStringLiteral("ND=A")));
}

TEST_F(TGoodsTable, AppendFromEndsTheBatchAndFreesTheSourceWhenARecordFails)
{
    // Made with new because AppendFrom takes over its source and frees it. A table on the stack
    // would be destroyed a second time at the end of its scope.
    auto *source = new TcdsTable;
    source->AddField<TStringField>(QStringLiteral("ND"), 20);
    source->CreateDataSet();
    for (const char *n : {"A", "B"}) {
        source->Append();
        source->Fields(0)->SetAsString(QString::fromLatin1(n));
        source->Post();
    }
    // A QPointer turns null when its object is destroyed, so the check below does not touch freed
    // memory.
    QPointer<TcdsTable> alive(source);
    EXPECT_THROW(table.AppendFrom(source, {QStringLiteral("MISSING")}, {QStringLiteral("x")}, true),
                 EDatabaseError);
    EXPECT_TRUE(alive.isNull()) << "the source is freed on failure too";
    // Batch mode has to be ended on the way out of the exception as well, or the table would stay
    // in it for the calls that follow.
    EXPECT_FALSE(table.BatchMode());

    auto *good = new TcdsTable;
    good->AddField<TStringField>(QStringLiteral("ND"), 20);
    good->CreateDataSet();
    good->Append();
    good->Fields(0)->SetAsString(QStringLiteral("C"));
    good->Post();
    // The source holds one record, so the callback is expected once. The appended record is
    // current afterwards and can be read directly.
    int events = 0;
    table.AppendFrom(good, {QStringLiteral("NAME")}, {QStringLiteral("n")}, true,
                     [&](TcdsTable *) { ++events; });
    EXPECT_EQ(events, 1);
    EXPECT_EQ(nd->AsString(), QStringLiteral("C"));
    EXPECT_EQ(name->AsString(), QStringLiteral("n"));
}

TEST_F(TGoodsTable, FillingForKeysStopsAtTheLastFoundKeyAndKeepsThePosition)
{
    for (int i = 1; i <= 5; ++i)
        add("A", i);
    // Orders the records by G32, so the walk and the lists from column() run 1 to 5.
    table.SetIndexes({QStringLiteral("G32")});
    table.SetIndexFieldNames(QStringLiteral("G32"));
    // The cursor starts behind the records for keys 1 and 3, so they are found only if the walk
    // begins at the first record and not at the current one.
    table.Locate(QStringLiteral("G32"), 4);
    int before = 0;
    QStringList seen;
    table.BeforeCopying = [&](TDataSet *) { ++before; };
    // Runs while the filled record is current, so reading G32 through the field's own table tells
    // which record it was.
    table.AfterCopying = [&](TField *f) {
        seen << f->DataSet()->FieldByName(QStringLiteral("G32"))->AsString();
    };
    QStringList keys{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("9")};
    // The walk follows the table and not the key list: keys 3, 1, 9 are met as 1, then 3. A found
    // key is taken out of the list, so the caller can see that 9 had no record.
    table.FillFieldForKeys(QStringLiteral("X"), name, keys, g32);
    EXPECT_EQ(keys, QStringList{QStringLiteral("9")}) << "a key not found stays";
    EXPECT_EQ(column(name), (QStringList{"X", "", "X", "", ""}));
    EXPECT_EQ(before, 2);
    EXPECT_EQ(seen, (QStringList{"1", "3"}));

    keys = QStringList{QStringLiteral("1"), QStringLiteral("2")};
    seen.clear();
    table.FillFieldForKeys(QStringLiteral("Y"), name, keys, g32);
    EXPECT_EQ(seen, (QStringList{"1", "2"})) << "the walk stops once both keys are found";
    EXPECT_TRUE(keys.isEmpty());

    // column() has moved the cursor to the end, so the position to be kept is set anew.
    table.Locate(QStringLiteral("G32"), 4);
    table.FillField(QStringLiteral("Z"), name);
    EXPECT_EQ(g32->AsInteger(), 4) << "the position is kept";
    EXPECT_EQ(column(name), (QStringList{"Z", "Z", "Z", "Z", "Z"}));
    EXPECT_FALSE(table.BatchMode());

    // Record 2 becomes the pattern, with NAME "W" and PRICE 1; the fills below copy from whichever
    // record is current.
    table.Locate(QStringLiteral("G32"), 2);
    table.Edit();
    name->SetAsString(QStringLiteral("W"));
    price->SetAsFloat(1);
    table.Post();
    // Key 5 limits the fill to one record: Z W Z Z Z becomes Z W Z Z W.
    QStringList some{QStringLiteral("5")};
    table.FillFieldsFromCurrent({name, price}, &some, g32);
    EXPECT_EQ(column(name), (QStringList{"Z", "W", "Z", "Z", "W"}));
    // A null key list means every record. column() left the cursor at the end, on record 5, which
    // has held "W" since the call before, so that is the text that spreads.
    table.FillFieldsFromCurrent({name}, nullptr, g32);
    EXPECT_EQ(column(name).join(QString()), QStringLiteral("WWWWW")) << "the current record's text";
}

TEST_F(TGoodsTable, DeleteAllAndCopyRecordsCountWhatTheyDid)
{
    for (int i = 1; i <= 5; ++i)
        add("A", i);
    TcdsTable copy;
    copy.AddField<TZRNAutoincField>(QStringLiteral("ID"));
    copy.AddField<TIntegerField>(QStringLiteral("G32"));
    copy.AddField<TStringField>(QStringLiteral("ND"), 20);
    copy.CreateDataSet();
    // Puts the cursor on record 2, so a limit of three copies records 2, 3 and 4.
    table.First();
    table.Next();
    EXPECT_EQ(CopyRecordsFrom(&copy, &table, 3), 3) << "at most three, from the current record";
    copy.First();
    EXPECT_EQ(copy.FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
    EXPECT_LT(copy.FieldByName(QStringLiteral("ID"))->AsInteger(), 0) << "keys are the copy's own";
    // A limit of 0 stands for the whole table: all five records are copied, although the cursor
    // had been moved off the first one.
    EXPECT_EQ(CopyRecordsFrom(&copy, &table, 0), 5);
    // A table copied onto itself is refused with 0; otherwise the walk would keep meeting the
    // records it had just appended. The total stays 3 + 5 = 8.
    EXPECT_EQ(CopyRecordsFrom(&copy, &copy, 0), 0);
    EXPECT_EQ(copy.RecordCount(), 8);
    EXPECT_FALSE(copy.ControlsDisabled());

    // The result is not the number of records removed: all five go, yet it is 0.
    EXPECT_EQ(table.DeleteAll(false), 0) << "a local table applies nothing";
    EXPECT_TRUE(table.IsEmpty());
}

TEST_F(TGoodsTable, PhrasesAndSmallEditsTouchOnlyWhatTheySay)
{
    add("A", 1);
    // FraseList leads from a field to a phrase key, and the list given to ApplyPhrases leads from
    // that key to the text. So NAME takes the text of P1 and DAT that of P2, while ID also asks
    // for P1 and must not get it.
    table.FraseList =
        QStringList{QStringLiteral("NAME=P1"), QStringLiteral("DAT=P2"), QStringLiteral("ID=P1")};
    table.ApplyPhrases({QStringLiteral("P1=Фраза"), QStringLiteral("P2=45000")}, false);
    EXPECT_EQ(name->AsString(), QStringLiteral("Фраза"));
    EXPECT_DOUBLE_EQ(dat->AsDateTime(), 45000);
    EXPECT_GT(id->AsInteger(), -100) << "the auto-increment field is skipped";
    // An unknown field in FraseList raises, unlike an unknown name given to SetFieldValues or
    // ClearFields.
    table.FraseList = QStringList{QStringLiteral("NOSUCH=P1")};
    EXPECT_THROW(table.ApplyPhrases({QStringLiteral("P1=x")}, true), EDatabaseError);
    // Closes the edit that the first ApplyPhrases opened, so that the next check can see whether
    // the table stays in dsBrowse.
    table.Post();

    table.SetFieldTextIfDiffers(QStringLiteral("NAME"), QStringLiteral("Фраза"));
    EXPECT_EQ(table.State(), dsBrowse) << "an equal text leaves the record alone";
    // An empty text differs from the present one and leaves the field null, not holding an empty
    // string.
    table.SetFieldTextIfDiffers(QStringLiteral("NAME"), QString());
    EXPECT_TRUE(name->IsNull());
    table.ClearFields(QStringList{QStringLiteral("ND"), QStringLiteral("NOSUCH")});
    EXPECT_TRUE(nd->IsNull());
    // The same call has two outcomes: the edited record is posted and stays, while the appended
    // one below, which nobody filled, is dropped.
    table.PostOrDiscard();
    EXPECT_EQ(table.RecordCount(), 1);
    table.Append();
    table.PostOrDiscard();
    EXPECT_EQ(table.RecordCount(), 1) << "an untouched new record is dropped";

    TcdsTable wide;
    wide.FieldDefs().Add(QStringLiteral("ND"), ftString, 30);
    // Goes through the fields of the source in order: ND is already defined, and "name" leaves out
    // NAME whatever its case. The other five are added behind ND.
    wide.AddMissingFieldDefs(&table, {QStringLiteral("name")});
    QStringList defs;
    for (const TFieldDef &d : wide.FieldDefs().Items())
        defs << d.name;
    // The program's own auto-increment class is not the engine's one, which alone is left out.
    EXPECT_EQ(defs, (QStringList{"ND", "ID", "GUID", "G32", "DAT", "PRICE"}));
}

// --- statements through the database manager --------------------------------------

struct TManagedEdizm : ::testing::Test
{
    // Members are destroyed in reverse order. The alias is given a pointer to the host and the
    // table one to the alias, so both are gone before what they point to; keep this order.
    ComPtr<TFakeManagerHost> host = MakeCom<TFakeManagerHost>();
    TZRNAlias alias;
    TcdsTable table;

    void SetUp() override
    {
        // The alias and the table carry the same database name. The fake host records it with each
        // statement, and as the first half of "database/provider" for a refresh.
        alias.Databasename = QStringLiteral("Справочники");
        alias.SetDatabase(host.get());
        table.AddField<TStringField>(QStringLiteral("KOD"), 3);
        table.AddField<TStringField>(QStringLiteral("KRNAIM"), 100);
        // A name with a space, which can be used in SQL only in quotes; the test of refused names
        // needs it.
        table.AddField<TStringField>(QStringLiteral("ИМЯ ПОЛЯ"), 10);
        table.TableName = QStringLiteral("Edizm");
        table.Databasename = QStringLiteral("Справочники");
        table.SetRemoteServer(&alias);
        table.SetProviderName(QStringLiteral("prv_EDIZM"));
    }
};

TEST_F(TManagedEdizm, DeleteWhereBindsEveryValueAndReloadsOnlyWhenRowsWent)
{
    host->rowsAffected = 2;
    // Names are split at the semicolons and paired with the values by position. The text holds
    // only quoted names and parameters, the values travel beside it, and the result is the row
    // count the host reports.
    EXPECT_EQ(table.DeleteWhere(QStringLiteral("KOD;KRNAIM"),
                                {QStringLiteral("796"), QStringLiteral("Штука")}, true),
              2);
    ASSERT_EQ(host->executed.size(), 1);
    const TRecordedSql &call = host->executed[0];
    EXPECT_EQ(call.database, QStringLiteral("Справочники"));
    EXPECT_EQ(call.sql,
              QStringLiteral("delete from \"Edizm\" where \r\n\"KOD\"=:KOD\r\nand \"KRNAIM\"=:KRNAIM\r\n"));
    ASSERT_EQ(call.params.size(), 2);
    EXPECT_EQ(call.params[0].name, QStringLiteral("KOD"));
    EXPECT_EQ(call.params[0].value, QVariant(QStringLiteral("796")));
    EXPECT_EQ(call.params[1].value, QVariant(QStringLiteral("Штука")));
    EXPECT_EQ(host->refreshed, QStringList{QStringLiteral("Справочники/prv_EDIZM")});

    host->rowsAffected = 0;
    // The number is bound as a number, not as the text "796". The refresh count of 1 below is left
    // from the first delete.
    table.DeleteWhere(QStringLiteral("KOD"), {796}, true);
    EXPECT_EQ(host->executed.last().sql, QStringLiteral("delete from \"Edizm\" where \r\n\"KOD\"=:KOD\r\n"));
    EXPECT_EQ(host->executed.last().params[0].value, QVariant(796));
    EXPECT_EQ(host->refreshed.size(), 1) << "no rows affected, no reload";
}

TEST_F(TManagedEdizm, DeleteWhereRefusesNamesOutsideTheTable)
{
    // The part after the semicolon is looked up as a field name and not found. Three values are
    // more than the names need, so a shortage of values cannot be what raises.
    for (const char *keys : {"KOD;1=1 or KOD", "NOSUCH"})
        EXPECT_THROW(table.DeleteWhere(QString::fromLatin1(keys), {1, 2, 3}, false), EZRNError) << keys;
    EXPECT_THROW(table.DeleteWhere(QStringLiteral("KOD;KRNAIM"), {1}, false), EZRNError) << "a value missing";
    // Names and value count are checked before anything is sent, so the host has seen no
    // statement.
    EXPECT_TRUE(host->executed.isEmpty());

    // Quotes around a name in the key list are accepted. A name with a space cannot serve as a
    // parameter name, so KEY0 takes its place, and the quote inside the value does not reach the
    // text.
    table.DeleteWhere(QStringLiteral("\"ИМЯ ПОЛЯ\""), {QStringLiteral("x\" or 1=1")}, false);
    EXPECT_EQ(host->executed.last().sql,
              QStringLiteral("delete from \"Edizm\" where \r\n\"ИМЯ ПОЛЯ\"=:KEY0\r\n"));

    // This table has no remote server, and DeleteWhere raises rather than returning 0, which would
    // look like a delete that matched nothing.
    TcdsTable unbound;
    unbound.AddField<TStringField>(QStringLiteral("KOD"), 3);
    unbound.TableName = QStringLiteral("Edizm");
    EXPECT_THROW(unbound.DeleteWhere(QStringLiteral("KOD"), {1}, false), EZRNError)
        << "a delete that cannot run is not reported as done";
}

TEST_F(TManagedEdizm, SubsetsAndStatementsGoThroughTheManager)
{
    table.SetIndexes({QStringLiteral("KOD")});
    table.FraseList = QStringList{QStringLiteral("KRNAIM=P1")};
    // The key names are separated by a space here and reach the host unchanged, while the index of
    // the subset lists them with semicolons. One value for two names gives one parameter, for KOD.
    auto subset = table.CreateSubset(QStringLiteral("KOD KRNAIM"), {QStringLiteral("796")}, true, false, 50,
                                     true, false);
    ASSERT_TRUE(subset);
    EXPECT_EQ(host->clones.last().first, QStringLiteral("KOD KRNAIM"));
    EXPECT_EQ(host->clones.last().second.toList(), QVariantList{QStringLiteral("796")});
    EXPECT_EQ(subset->ProviderName(), QStringLiteral("prv_SUBSET"));
    EXPECT_EQ(subset->IndexFieldNames(), QStringLiteral("KOD;KRNAIM"));
    EXPECT_EQ(subset->Params().Count(), 1) << "one parameter per given value";
    EXPECT_EQ(subset->Params().Items(0)->Name(), QStringLiteral("KOD"));
    EXPECT_EQ(subset->PacketRecords(), 50);
    // The subset points back at the table it came from, so that table has to live longer; here the
    // subset is local and the table belongs to the fixture.
    EXPECT_EQ(subset->RefreshOnFree, &table);
    EXPECT_EQ(subset->FraseList, table.FraseList);

    // The host reports no affected rows yet, so there is no refresh; with 3 the same statement
    // causes one. No table comes back, since the second argument, which asks for rows, is false.
    EXPECT_FALSE(table.RunSQL(QStringLiteral("update Edizm set KRNAIM = ''"), false, -1, false));
    EXPECT_EQ(host->refreshed, QStringList{}) << "nothing changed, nothing refreshed";
    host->rowsAffected = 3;
    table.RunSQL(QStringLiteral("update Edizm set KRNAIM = ''"), false, -1, false);
    EXPECT_EQ(host->refreshed, QStringList{QStringLiteral("Справочники/prv_EDIZM")});
    EXPECT_FALSE(table.RunSQL(QStringLiteral("select 1"), true, -1, false)) << "no provider, no table";
    EXPECT_FALSE(table.CloneToAlias(&alias, false));

    // Without a manager these two calls return null, where DeleteWhere raises.
    TcdsTable unbound;
    EXPECT_FALSE(unbound.CreateSubset(QStringLiteral("KOD"), {1}, false, false, -1, false, false));
    EXPECT_FALSE(unbound.RunSQL(QStringLiteral("select 1"), true, -1, false));
}

TEST(TcdsTableLinks, CountsLinkedTablesRecursively)
{
    TcdsTable top, a, b, c;
    // top links to a and b, and a links to c, so the count is 2 + 1 = 3; top itself is not
    // counted.
    top.GetLinkedTables() << &a << &b;
    a.GetLinkedTables() << &c;
    EXPECT_EQ(top.CountLinkedTables(), 3);
    EXPECT_EQ(FindFieldByName(&top, QString()), nullptr);
}

} // namespace

namespace {

// The same statements against a real database of either system.
template <typename Db> class TcdsTableOnDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Chosen at compile time from the database type, so the SQLite run does not ask for a
        // PostgreSQL server.
        if constexpr (Db::needsPg)
            DECLDESK_REQUIRE_PG();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can count on an
        // open database.
        ASSERT_TRUE(db.Open()) << TakeLastErrorText().toStdString();
    }
    Db db;
};
using TManagedDbs = ::testing::Types<TSqliteManagedDb, TPgManagedDb>;
// Each TYPED_TEST below is built and run once for every type in the list.
TYPED_TEST_SUITE(TcdsTableOnDb, TManagedDbs, TManagedDbNames);

// Regression: the delete named the table and its fields unquoted, which
// PostgreSQL folds to lower case and so missed the mixed-case table.
TYPED_TEST(TcdsTableOnDb, DeleteWhereAndSelectsRunInTheDriver)
{
    // The base class depends on the template parameter, so its member is found only through this.
    auto &db = this->db;
    ASSERT_TRUE(
        db.Exec(QStringLiteral("create table \"Edizm\" (\"KOD\" varchar(3), \"KrNaim\" varchar(100))")));
    for (const char *kod : {"796", "166", "112"})
        ASSERT_TRUE(db.Exec(QStringLiteral("insert into \"Edizm\" values (:K, 'x')"),
                            {{QStringLiteral("K"), QString::fromLatin1(kod)}}));
    TcdsTable table;
    table.AddField<TStringField>(QStringLiteral("KOD"), 3);
    table.AddField<TStringField>(QStringLiteral("KrNaim"), 100);
    table.TableName = QStringLiteral("Edizm");
    table.SetRemoteServer(&db.alias);
    ASSERT_TRUE(table.ConvertQuotes) << "the names' quotes stay quotes whatever the flag";
    // The key is written KRNAIM and the field KrNaim: the lookup ignores case, and the statement
    // takes the field's spelling. All three rows hold 'x', so KOD narrows the delete to row 166.
    EXPECT_EQ(
        table.DeleteWhere(QStringLiteral("KOD;KRNAIM"), {QStringLiteral("166"), QStringLiteral("x")}, false),
        1)
        << "the fields' own spelling reaches the text";
    // The whole text is compared with KOD and equals none, so rows 796 and 112 are left for the
    // select below.
    EXPECT_EQ(table.DeleteWhere(QStringLiteral("KOD"), {QStringLiteral("1' or '1'='1")}, false), 0)
        << "a value is never part of the statement";
    // The select below writes its own double quotes, so the conversion is switched off before it
    // runs.
    table.ConvertQuotes = false;
    const std::unique_ptr<TcdsTable> rows =
        table.RunSQL(QStringLiteral("select \"KOD\" from \"Edizm\" order by \"KOD\""), true, -1, false);
    ASSERT_TRUE(rows);
    // Three rows less the one deleted. The result opens on its first record, and by the order of
    // KOD that is 112.
    EXPECT_EQ(rows->RecordCount(), 2);
    EXPECT_EQ(rows->FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("112"));
}

} // namespace
