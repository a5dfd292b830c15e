// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_fields.h"
#include "data/tests/cds_fixture.h"
#include "platform/db/datasource.h"
#include "platform/db/provider.h"
#include "platform/tests/dataset_check.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// A key's names: plain ones split at ";", blanks and control characters;
// a quoted part is one name whatever it holds and joins what touches it.
TEST(SplitKeyFieldNames, SplitsAtSeparatorsAndKeepsQuotedPartsWhole)
{
    // In the fourth case the empty parts between separators vanish and the tab and line feed fall
    // away, leaving ND and G32. In the last one the quoted "a b" keeps its blank and joins the
    // letters that touch it on both sides, giving "xa by".
    const struct
    {
        const char *text;
        QStringList names;
    } cases[] = {
        {"", {}},
        {"ND", {"ND"}},
        {"ND;G32;G32G", {"ND", "G32", "G32G"}},
        {";; ND ;\tG32\n;", {"ND", "G32"}},
        {"\"A;B\";C", {"A;B", "C"}},
        {"x\"a b\"y;\"\"", {"xa by", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitKeyFieldNames(QString::fromUtf8(c.text)), c.names) << c.text;
}

// The reference-data module's units table: Edizm with KOD (string 3, "Код")
// and KRNAIM (string 100) on provider prv_EDIZM, three rows on the server.
struct TEdizmFixture : ::testing::Test
{
    // The alias is made from the host and the table uses the alias, so they are declared in that
    // order and destroyed in reverse.
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    std::unique_ptr<TZRNAlias> alias = MakeTestAlias(host.get());
    // The driver's own dataset behind prv_EDIZM, not owned here. Rows written through it bypass
    // the client table, which is how the tests play another user and check what really arrived.
    TDataSet *server = nullptr;
    TcdsTable table;

    void SetUp() override
    {
        server = host->driver->AddTable(QStringLiteral("prv_EDIZM"),
                                        TestFieldDefs({{"KOD", ftString, 3}, {"KRNAIM", ftString, 100}}),
                                        QStringLiteral("KOD"));
        // Entered as 796, 166, 112, against the key's order, so that reading 112, 166, 796 later
        // proves that the client's order on KOD is at work.
        for (auto [kod, name] : {std::pair{"796", "Штука"}, {"166", "Килограмм"}, {"112", "Литр"}}) {
            server->Append();
            server->FieldByName(QStringLiteral("KOD"))->SetAsString(QString::fromLatin1(kod));
            server->FieldByName(QStringLiteral("KRNAIM"))->SetAsString(QString::fromUtf8(name));
            server->Post();
        }
        table.setObjectName(QStringLiteral("Edizm"));
        table.AddField<TStringField>(QStringLiteral("KOD"), 3)->SetDisplayLabel(QStringLiteral("Код"));
        table.AddField<TStringField>(QStringLiteral("KRNAIM"), 100);
        table.SetIndexFieldNames(QStringLiteral("KOD"));
        // The first line also names the key fields; the second is one more order the table may
        // use. The current order comes from SetIndexFieldNames above.
        table.SetIndexes({QStringLiteral("KOD"), QStringLiteral("KRNAIM")});
        table.Databasename = QStringLiteral("Справочники");
        table.Fullname = QStringLiteral("Классификатор единиц измерения");
        table.UpdateType = umReplace;
        table.TableName = QStringLiteral("Edizm");
        table.SetRemoteServer(alias.get());
        table.SetProviderName(QStringLiteral("prv_EDIZM"));
        table.Loaded();
    }

    // Goes through the client table, so Post() also applies the row at once unless a batch or
    // cached mode holds it back. An error of either step reaches the caller.
    void add(const char *kod, const char *name)
    {
        table.Append();
        table.FieldByName(QStringLiteral("KOD"))->SetAsString(QString::fromLatin1(kod));
        table.FieldByName(QStringLiteral("KRNAIM"))->SetAsString(QString::fromUtf8(name));
        table.Post();
    }
    // Counts the apply calls the driver received. A fixture starts with a new host, so tests may
    // compare it with absolute numbers.
    int applies() const { return host->driver->Calls(QStringLiteral("AS_ApplyUpdates")); }
};

// Covers the plain path: opening creates the driver module through the alias, and from then on a
// post or a delete makes its own apply call and leaves the change log empty.
TEST_F(TEdizmFixture, OpensThroughTheAliasAndAppliesEachPostAtOnce)
{
    table.Open();
    EXPECT_EQ(host->created, 1) << "the alias created the driver's module by its class id";
    EXPECT_EQ(table.DriverType(), QStringLiteral("SQLITE"));
    EXPECT_EQ(ColumnTexts(table, QStringLiteral("KOD")).join(u','), QStringLiteral("112,166,796"));
    add("006", "Метр");
    EXPECT_EQ(applies(), 1);
    EXPECT_EQ(table.ChangeCount(), 0);
    EXPECT_EQ(server->RecordCount(), 4);
    ASSERT_TRUE(table.Locate(QStringLiteral("KOD"), QStringLiteral("166")));
    // A delete is sent like a post: the second apply call takes the server from four rows back to
    // three.
    table.Delete();
    EXPECT_EQ(applies(), 2);
    EXPECT_EQ(server->RecordCount(), 3);
    EXPECT_INTEGRITY(table);
}

// Two ways of holding changes back. A batch gathers posts and sends them in one call at its end;
// cached mode keeps them in the log even when the batch ends or ApplyChanges is called.
TEST_F(TEdizmFixture, BatchAppliesAtTheEndAndCachedModeNever)
{
    table.Open();
    table.BeginBatchPost();
    add("001", "a");
    add("002", "b");
    EXPECT_EQ(applies(), 0);
    // Left unposted on purpose: EndBatchPost() has to post it first, or the third record would be
    // missing from the count and from the server.
    table.Append();
    table.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("003"));
    EXPECT_EQ(table.EndBatchPost(), 3) << "the open record is posted and all three applied";
    EXPECT_EQ(applies(), 1);
    EXPECT_FALSE(table.BatchMode());

    table.SetCachedUpdates(true);
    // The insert of 004 and its deletion cancel out in the log, so with 005 just one change is
    // left waiting.
    add("004", "c");
    table.Delete();
    add("005", "d");
    table.BeginBatchPost();
    // Returns 0 although a change is pending, because cached mode takes precedence over the batch.
    EXPECT_EQ(table.EndBatchPost(), 0);
    table.ApplyChanges(-1);
    EXPECT_EQ(applies(), 1);
    EXPECT_EQ(table.ChangeCount(), 1) << "the changes wait in the log";
    table.SetCachedUpdates(false);
    // The same call that did nothing in cached mode now sends the waiting insert.
    table.ApplyChanges(-1);
    EXPECT_EQ(table.ChangeCount(), 0);
    // Three initial rows, three from the batch and 005 make seven; 004 never got there.
    EXPECT_EQ(server->RecordCount(), 7);
    EXPECT_INTEGRITY(table);
}

// With this driver type a batch does not wait for its end but sends what has gathered whenever 200
// changes are pending, which bounds the log.
TEST_F(TEdizmFixture, BdeBatchAppliesEveryTwoHundredChanges)
{
    // Set before the open; the test that switches the type later closes and reopens the table for
    // it.
    host->driver->driverType = QStringLiteral("BDE");
    table.Open();
    table.BeginBatchPost();
    // Base 36 keeps 450 distinct codes within KOD's three characters: 0 becomes "zz0", 36 becomes
    // "z10", and 449, being 12 * 36 + 17, becomes "zch".
    for (int i = 0; i < 450; ++i) // codes "zz0" ... "zch": none is taken
        add(QString::number(i, 36).rightJustified(3, u'z').toLatin1().constData(), "x");
    EXPECT_EQ(applies(), 2) << "at the 200th and 400th pending change";
    // The result counts the whole batch, including the 400 rows already sent along the way, not
    // just the last 50.
    EXPECT_EQ(table.EndBatchPost(), 450);
    // The third call carries the 50 changes left after the one at 400.
    EXPECT_EQ(applies(), 3);
    EXPECT_EQ(server->RecordCount(), 453);
}

// A duplicate found by the client's own key check is reworded with the table's name; other errors
// of Post() pass through. In both cases the record stays open for correction and nothing is sent
// to the server.
TEST_F(TEdizmFixture, DuplicateKeyNamesTheTableAndOtherPostErrorsReachTheCaller)
{
    table.Open();
    table.Append();
    table.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("796"));
    // Caught by hand rather than with a macro, because both the text and the dataset the exception
    // carries are examined.
    try {
        table.Post();
        FAIL();
    } catch (const EKeyViolation &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Дублирование записей.\r\nТаблица \"Edizm\""));
        EXPECT_EQ(e.GetDataSet(), &table);
    }
    // The insert survives the error, so the lines below can change the code in the same record and
    // post again.
    EXPECT_EQ(table.State(), dsInsert);
    table.FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("007"));
    // KRNAIM was left null, so making it required gives the next Post() a reason to fail that has
    // nothing to do with the key.
    table.FieldByName(QStringLiteral("KRNAIM"))->SetRequired(true);
    // Not a key violation: no longer aborted in silence.
    EXPECT_THROW(table.Post(), EDatabaseError);
    EXPECT_EQ(table.State(), dsInsert) << "the record stays in edit";
    // Drops the record that could not be posted, leaving nothing behind that could be applied.
    table.Cancel();
    EXPECT_EQ(applies(), 0);
}

// Here the client's key check passes and the server is the one to refuse. The change has to stay
// in the log so that it can be sent again or given up.
TEST_F(TEdizmFixture, RefusedApplyRaisesWithTheTableNameAndKeepsTheChange)
{
    table.Open();
    server->Append(); // another user takes the code meanwhile
    server->FieldByName(QStringLiteral("KOD"))->SetAsString(QStringLiteral("555"));
    server->Post();
    // The client has not read the new server row, so it accepts 555 locally; the refusal comes
    // from the apply and carries the table's name in front of the server's text.
    EXPECT_THROW_TEXT(add("555", "mine"), EApplyError, QStringLiteral("Edizm Key violation."));
    EXPECT_EQ(table.ChangeCount(), 1);
    EXPECT_EQ(table.AppliedCount(), 0);
    // Makes the next apply call itself fail, as a lost connection would, instead of refusing a
    // record. The driver's text arrives unchanged and the log still holds the change.
    host->driver->FailNext(QStringLiteral("AS_ApplyUpdates"), QStringLiteral("нет связи"));
    EXPECT_THROW_TEXT(table.ApplyChanges(-1), EOleError, QStringLiteral("нет связи"));
    EXPECT_EQ(table.ChangeCount(), 1);
    EXPECT_INTEGRITY(table);
}

// A refresh rereads the rows, so the current record has to be found again by its key.
// RefreshTable(false) skips that for one call and leaves the table on the first row, 112.
TEST_F(TEdizmFixture, RefreshReturnsToTheKeyUnlessAskedNot)
{
    table.Open();
    ASSERT_TRUE(table.Locate(QStringLiteral("KOD"), QStringLiteral("166")));
    table.Refresh();
    EXPECT_EQ(table.FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("166"));
    table.RefreshTable(false);
    EXPECT_EQ(table.FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("112"));
    // The choice passed to RefreshTable() must not stick, or later plain refreshes would lose the
    // position too.
    EXPECT_TRUE(table.RestorePositionOnRefresh) << "put back after the refresh";
    // Saves 112, after which Last() moves to 796; coming back to 112 shows that the saved position
    // does not follow the cursor.
    table.SavePosition();
    table.Last();
    EXPECT_TRUE(table.RestorePosition());
    EXPECT_EQ(table.FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("112"));
}

// Looking for the key the table already stands on must be free of side effects, because a scroll
// would run handlers and make details read again.
TEST_F(TEdizmFixture, FindKeyValuesOnTheCurrentKeyStaysAndFiresNothing)
{
    table.Open();
    ASSERT_TRUE(table.Locate(QStringLiteral("KOD"), QStringLiteral("166")));
    int scrolls = 0;
    // Attached after Locate(), so the scroll that Locate() causes is not counted.
    table.AfterScroll = [&](TDataSet *) { ++scrolls; };
    EXPECT_TRUE(table.FindKeyValues({QStringLiteral("166")}));
    EXPECT_EQ(scrolls, 0);
    // An integer finds the string code "796": key values are compared by their text here.
    EXPECT_TRUE(table.FindKeyValues({796}));
    EXPECT_EQ(table.FieldByName(QStringLiteral("KRNAIM"))->AsString(), QStringLiteral("Штука"));
    // At least one, because the number of scrolls a real move fires is not part of the promise.
    EXPECT_GE(scrolls, 1);
    EXPECT_FALSE(table.FindKeyValues({QStringLiteral("999")}));
}

TEST_F(TEdizmFixture, IndexesAreSavedRestoredAndMadeOnDemand)
{
    // Three orders, the second with an option in front of its fields. Its position in the list, 1,
    // is the number its name gets below.
    table.SetIndexes({QStringLiteral("KOD"), QStringLiteral("/uKRNAIM;KOD"), QStringLiteral("KRNAIM")});
    table.Open();
    // The answer is the line that is just KRNAIM, not the earlier one that carries an option
    // prefix.
    EXPECT_EQ(table.FindIndexStartingWith(QStringLiteral("KRN")), QStringLiteral("KRNAIM"));
    // When no line fits, the text asked for comes back unchanged.
    EXPECT_EQ(table.FindIndexStartingWith(QStringLiteral("X;Y")), QStringLiteral("X;Y"));
    // Records whether the order was chosen by name or by fields, so that RestoreIndex() can choose
    // it the same way again.
    const TIndexData saved = table.SaveIndex();
    EXPECT_FALSE(saved.isIndexName);
    EXPECT_EQ(saved.text, QStringLiteral("KOD"));
    // These fields match the second line, whose index is not defined yet; the call defines it and
    // selects it by name.
    table.SetTableIndexFields(QStringLiteral("KRNAIM;KOD"));
    EXPECT_EQ(table.IndexName(), QStringLiteral("sIndex_1")) << "made on demand under its number";
    EXPECT_EQ(table.JoinIndexFieldNames(), QStringLiteral("KRNAIM;KOD"));
    // Ordered by name: Килограмм is 166, Литр is 112 and Штука is 796.
    EXPECT_EQ(ColumnTexts(table, QStringLiteral("KOD")).join(u','), QStringLiteral("166,112,796"));
    EXPECT_TRUE(table.SaveIndex().isIndexName);
    table.RestoreIndex(saved);
    EXPECT_EQ(table.JoinIndexFieldNames(), QStringLiteral("KOD"));
    ASSERT_TRUE(table.FindKeyValues({qint64(796)})) << "a 64-bit key value compares by its digits";
    // Returns the current key and disables the controls until EndKeepPosition() is given that key,
    // so the two calls must be paired. The move to the first row in between stays unseen by them.
    const QVariant key = table.BeginKeepPosition();
    EXPECT_TRUE(table.ControlsDisabled());
    table.First();
    table.EndKeepPosition(key);
    EXPECT_FALSE(table.ControlsDisabled());
    EXPECT_EQ(table.FieldByName(QStringLiteral("KOD"))->AsString(), QStringLiteral("796"));
    table.Close();
    EXPECT_EQ(table.IndexName(), QString()) << "an index name does not survive the close";
}

// With empty packets the open brings no rows, and looking for a key becomes a request to the
// server for that one record. A miss adds nothing and leaves the rows already fetched in place.
TEST_F(TEdizmFixture, TableOpenedWithoutRecordsFetchesKeysFromTheServer)
{
    table.SetPacketRecords(0);
    table.Open();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_TRUE(table.FindKeyValues({QStringLiteral("112")}));
    EXPECT_EQ(table.FieldByName(QStringLiteral("KRNAIM"))->AsString(), QStringLiteral("Литр"));
    EXPECT_EQ(table.RecordCount(), 1) << "only the record asked for came";
    EXPECT_FALSE(table.FindKeyValues({QStringLiteral("000")}));
    EXPECT_EQ(table.RecordCount(), 1);
    // The parameters of the latest request, the one that missed: a single parameter named after
    // the key field, holding the value looked for.
    const TParams &sent = host->driver->Provider(QStringLiteral("prv_EDIZM"))->CurrentParams();
    ASSERT_EQ(sent.Count(), 1);
    EXPECT_EQ(sent.Items(0)->Name(), QStringLiteral("KOD"));
    EXPECT_EQ(sent.Items(0)->Value(), QVariant(QStringLiteral("000")));
    EXPECT_INTEGRITY(table);
}

// The arguments are the field to return, the field to search, the values and the answer for a
// miss. The search needs an order on its own field, so the table's order is changed for it and
// must be restored afterwards.
TEST_F(TEdizmFixture, LookupValueSwitchesTheIndexAndPutsItBack)
{
    table.Open();
    EXPECT_EQ(table.LookupValue(QStringLiteral("KOD"), QStringLiteral("KRNAIM"), {QStringLiteral("Литр")},
                                QVariant()),
              QStringLiteral("112"));
    ASSERT_EQ(table.IndexFieldCount(), 1) << "the order on KOD came back (through its index definition)";
    EXPECT_EQ(table.IndexFields(0)->FieldName(), QStringLiteral("KOD"));
    EXPECT_EQ(table.LookupValue(QStringLiteral("KOD"), QStringLiteral("KRNAIM"), {QStringLiteral("нет")},
                                QStringLiteral("?")),
              QStringLiteral("?"));
    // Here the roles are reversed: KOD is searched for "796" and KRNAIM is returned.
    EXPECT_EQ(table.LookupValueByIndex(QStringLiteral("KRNAIM"), QStringLiteral("KOD"),
                                       {QStringLiteral("796")}, QStringLiteral("-")),
              QStringLiteral("Штука"));
    // The lookups work with the controls disabled, and a call left unpaired would keep them
    // disabled for good.
    EXPECT_FALSE(table.ControlsDisabled());
    EXPECT_INTEGRITY(table);
}

// Three layers may refuse an open: the provider's fetch, the host's creation of the module and the
// alias's own check. Their texts have to reach the caller unchanged, and after a failure the same
// table can be opened again.
TEST_F(TEdizmFixture, OpenFailuresOfTheChainReachTheCaller)
{
    host->driver->FailNext(QStringLiteral("AS_GetRecords"), QStringLiteral("database is locked"));
    EXPECT_THROW_TEXT(table.Open(), EOleError, QStringLiteral("database is locked"));
    EXPECT_FALSE(table.Active());
    // The host does not know this class, so its CreateObject() fails; the text checked below is
    // the one it stored as the last error.
    alias->SetServerGUID(QStringLiteral("{00000000-0000-0000-0000-0000000000AB}"));
    EXPECT_THROW_TEXT(
        table.Open(), EOleError,
        QStringLiteral("Класс {00000000-0000-0000-0000-0000000000AB} не найден в списке модулей"));
    alias->SetServerGUID(QString());
    EXPECT_THROW_TEXT(
        table.Open(), EDatabaseError,
        QStringLiteral("Cannot connect, nsi_conn must contain a valid ServerName or ServerGUID"));
}

// --- new records, keys and defaults ----------------------------------------

struct TDeclFixture : ::testing::Test
{
    // Declared in the order of use, so the table is destroyed before the alias and the alias
    // before the host.
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    std::unique_ptr<TZRNAlias> alias = MakeTestAlias(host.get());
    TDataSet *server = nullptr;
    TcdsTable table;

    // The server's key is an auto-increment ID. No index lines are set here; the test of the key
    // defaults adds its own.
    void SetUp() override
    {
        server = host->driver->AddTable(QStringLiteral("prv_DOCS"),
                                        TestFieldDefs({{"ID", ftAutoInc, 0},
                                                       {"NOTE", ftString, 20},
                                                       {"CODE", ftString, 10},
                                                       {"NUM", ftInteger, 0},
                                                       {"DBEGIN", ftDateTime, 0},
                                                       {"UID", ftGuid, 38}}),
                                        QStringLiteral("ID"));
        // Without pfInUpdate the client's ID is not among the values to write, so the temporary
        // key stays on the client and the server assigns the real one.
        table.AddField<TZRNAutoincField>(QStringLiteral("ID"))->SetProviderFlags(pfInWhere | pfInKey);
        table.AddField<TStringField>(QStringLiteral("NOTE"), 20);
        table.AddField<TStringField>(QStringLiteral("CODE"), 10);
        table.AddField<TIntegerField>(QStringLiteral("NUM"));
        table.AddField<TDateTimeField>(QStringLiteral("DBEGIN"));
        // Made from the type instead of a named class, so the table itself picks the class it uses
        // for GUID fields.
        table.CreateField(ftGuid, QStringLiteral("UID"), 38);
        table.TableName = QStringLiteral("DOCS");
        table.SetRemoteServer(alias.get());
        table.SetProviderName(QStringLiteral("prv_DOCS"));
    }
};

TEST_F(TDeclFixture, NewRecordsTakeTemporaryKeysAndFreshGuids)
{
    // Keeps the posts in the log; applied at once, the temporary keys would have been replaced
    // before the test could look at them.
    table.SetCachedUpdates(true);
    table.Open();
    ASSERT_EQ(table.AutoIncField(), table.FieldByName(QStringLiteral("ID")));
    ASSERT_EQ(table.GuidField(), table.FieldByName(QStringLiteral("UID")));
    QStringList guids;
    for (int i = 0; i < 3; ++i) {
        table.Append();
        // Temporary keys count down, giving -1, -2 and -3, so they cannot meet the positive keys
        // the server hands out.
        EXPECT_EQ(table.FieldByName(QStringLiteral("ID"))->AsInteger(), -1 - i);
        const QString guid = table.FieldByName(QStringLiteral("UID"))->AsString();
        EXPECT_EQ(guid.size(), 36);
        // The field gives the 36 characters without braces, while the parser is given the form
        // with them.
        EXPECT_TRUE(GUIDFromString(u'{' + guid + u'}').has_value()) << guid.toStdString();
        guids << guid;
        table.Post();
    }
    EXPECT_EQ(QSet<QString>(guids.begin(), guids.end()).size(), 3);
    // The counter goes on after the three records, so a key taken by hand does not repeat one of
    // theirs.
    EXPECT_EQ(table.NextTempKey(), -4);
    table.SetCachedUpdates(false);
    // The server stores the records under 1, 2 and 3, and the client's copies have to follow.
    table.ApplyChanges(-1);
    EXPECT_EQ(ColumnTexts(*server, QStringLiteral("ID")).join(u','), QStringLiteral("1,2,3"));
    EXPECT_EQ(ColumnTexts(table, QStringLiteral("ID")).join(u','), QStringLiteral("1,2,3"))
        << "the server's keys replaced the temporary ones";
    EXPECT_INTEGRITY(table);
}

// With this driver type a table with an auto-increment key is read again after a post; with the
// other type the same post costs no read.
TEST_F(TDeclFixture, BdeRefreshesAfterEachPostAndLosesThePosition)
{
    host->driver->driverType = QStringLiteral("BDE");
    table.Open();
    // Taken after the open, so that its own fetch is left out of the comparison.
    const int before = host->driver->Calls(QStringLiteral("AS_GetRecords"));
    for (int i = 0; i < 2; ++i) {
        table.Append();
        table.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("n%1").arg(i));
        table.Post();
    }
    EXPECT_EQ(host->driver->Calls(QStringLiteral("AS_GetRecords")), before + 2);
    EXPECT_EQ(table.RecNo(), 1) << "the refresh lost the position";
    EXPECT_FALSE(table.RefreshPending());
    // The type is changed while the table is open, so the close and open below are needed before
    // the new type is relied on.
    host->driver->driverType = QStringLiteral("SQLITE");
    table.Close();
    table.Open();
    const int again = host->driver->Calls(QStringLiteral("AS_GetRecords"));
    table.Append();
    table.Post();
    EXPECT_EQ(host->driver->Calls(QStringLiteral("AS_GetRecords")), again);
}

TEST_F(TDeclFixture, KeyDefaultsGoToTheFieldsTheKeyNames)
{
    // The key is CODE;NUM;DBEGIN although NOTE and CODE come first: the
    // defaults go to the named fields, never to NOTE.
    table.SetIndexes({QStringLiteral("CODE;NUM;DBEGIN")});
    table.Open();
    table.Append();
    // Taken between Append() and Post(), close to the moment the default is filled in, for the
    // comparison of DBEGIN below.
    const TDateTime before = NowDateTime();
    table.Post();
    table.Last();
    EXPECT_TRUE(table.FieldByName(QStringLiteral("NOTE"))->IsNull());
    // The string key field gets an empty text, which is not the same as null; likewise the number
    // becomes 0 and the date the current time.
    EXPECT_FALSE(table.FieldByName(QStringLiteral("CODE"))->IsNull());
    EXPECT_EQ(table.FieldByName(QStringLiteral("CODE"))->AsString(), QString());
    EXPECT_EQ(table.FieldByName(QStringLiteral("NUM"))->AsVariant(), QVariant(0));
    // Dates count in days, so 1.0 / 86400 * 5 allows five seconds of difference.
    EXPECT_NEAR(table.FieldByName(QStringLiteral("DBEGIN"))->AsDateTime(), before, 1.0 / 86400 * 5);
    // With the flag off, the key fields are left as the caller left them, here null.
    table.FillKeyDefaults = false;
    table.Append();
    table.Post();
    EXPECT_TRUE(table.FieldByName(QStringLiteral("CODE"))->IsNull());
    // a key field made anew takes the default, and so does the field of a key named anew
    table.FillKeyDefaults = true;
    table.Close();
    // The table must not hold on to the field objects it found for the key earlier: this one is
    // deleted and another of the same name takes its place.
    table.RemoveField(table.FieldByName(QStringLiteral("NUM")));
    const auto elsewhere = std::make_unique<TIntegerField>(); // the new field lives at another address
    table.AddField<TIntegerField>(QStringLiteral("NUM"));
    table.Open();
    table.Append();
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("NUM"))->AsVariant(), QVariant(0));
    // Changes the key while the table is open. The next record must give its default to NOTE, and
    // NUM, no longer part of the key, must stay null.
    table.SetIndexes({QStringLiteral("NOTE")});
    table.Append();
    table.Post();
    EXPECT_EQ(table.FieldByName(QStringLiteral("NOTE"))->AsVariant(), QVariant(QString()));
    EXPECT_TRUE(table.FieldByName(QStringLiteral("NUM"))->IsNull());
}

TEST(TZRNGUIDFIeldValues, SizeAndBracesFollowTheRules)
{
    TDataSet ds;
    // The tests use the sizes 36 and 38, without and with braces; a size in between is refused
    // when the field is added.
    EXPECT_THROW(ds.AddField<TZRNGUIDFIeld>(QStringLiteral("BAD"), 37), EDatabaseError);
    auto *g36 = ds.AddField<TZRNGUIDFIeld>(QStringLiteral("G36"));
    auto *g38 = ds.AddField<TZRNGUIDFIeld>(QStringLiteral("G38"), 38);
    ds.CreateDataSet();
    // 38 characters with the braces; mid(1, 36) below cuts off the one at either end.
    const QString braced = QStringLiteral("{0F5DB2D3-D669-4FDF-A9E2-FADB0660E041}");
    ds.Append();
    g36->SetAsString(braced);
    g38->SetAsString(braced);
    ds.Post();
    EXPECT_EQ(g36->AsString(), braced.mid(1, 36)) << "stored without braces so it fits";
    EXPECT_EQ(g38->AsString(), braced.mid(1, 36)) << "read without braces";
    EXPECT_EQ(g36->DisplayWidth(), 36);
    EXPECT_EQ(g36->DataType(), ftGuid);
    // A field takes a value only while its record is being edited or inserted; Cancel() below then
    // drops the change.
    ds.Edit();
    SetGuidValue(g36, MakeGUID("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_EQ(g36->AsString(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
    ds.Cancel();
    TDataSet plain; // every dataset makes GUID fields of the program's class
    plain.FieldDefs().Add(QStringLiteral("G"), ftGuid, 38);
    plain.CreateDataSet();
    EXPECT_EQ(plain.Fields(0)->ClassName(), QStringLiteral("TZRNGUIDFIeld"));
}

// --- description, index lines and binding ---------------------------------------

struct TIndexLineCase
{
    const char *line;
    int position;
    bool noPrimary;
    int options;
    // A line with one field is named after that field without surrounding blanks; one with several
    // fields is named by its position, for example sIndex_3.
    const char *name;
    // The field list without the option prefix but otherwise as written, so " KOD " keeps its
    // blanks although the name loses them.
    const char *fields;
};

class TcdsTableIndexLine : public ::testing::TestWithParam<TIndexLineCase>
{
};

// The options are read through the description interface the managers use, so the parsing of a
// line is checked together with what is published of it.
TEST_P(TcdsTableIndexLine, DescribesOptionsAndName)
{
    const TIndexLineCase &c = GetParam();
    TcdsTable table;
    table.NoPrimary = c.noPrimary;
    QStringList lines;
    for (int i = 0; i < c.position; ++i)
        lines << QStringLiteral("X%1").arg(i);
    lines << QString::fromLatin1(c.line);
    table.SetIndexes(lines);
    ComPtr<IZRNIndex> index;
    ASSERT_EQ(table.DatasetIntf()->GetIndex(c.position, index.put()), S_OK);
    EXPECT_EQ(index->GetOptions(), c.options);
    EXPECT_EQ(index->GetName(), QString::fromLatin1(c.name));
    EXPECT_EQ(index->GetFields(), QString::fromLatin1(c.fields));
}

// A plain line gives 8. At position 0 the plain line gives 3, and with noPrimary it is 8 again.
// The prefixes /u and /d raise 8 to 14, while /c and /t together give 64.
INSTANTIATE_TEST_SUITE_P(
    Lines, TcdsTableIndexLine,
    ::testing::Values(TIndexLineCase{"/c/tCODE", 2, false, 64, "CODE", "CODE"},
                      TIndexLineCase{"NAME;DATE", 1, false, 8, "sIndex_1", "NAME;DATE"},
                      TIndexLineCase{"CODE;DBEGIN", 0, false, 3, "sIndex_0", "CODE;DBEGIN"},
                      TIndexLineCase{"CODE", 0, true, 8, "CODE", "CODE"},
                      TIndexLineCase{"/u/dNAME;DATE", 3, false, 14, "sIndex_3", "NAME;DATE"},
                      TIndexLineCase{" KOD ", 1, false, 8, "KOD", " KOD "}));

TEST(TcdsTableKeyFields, SplitLikeADelimitedList)
{
    TcdsTable table;
    // The key comes from the first line alone, so X is not part of it. Blanks and tabs separate
    // names just as semicolons do, except inside quotes.
    table.SetIndexes({QStringLiteral("ND; NPP\tG32 \"ONE NAME\""), QStringLiteral("X")});
    EXPECT_EQ(table.KeyFields(), QStringList({QStringLiteral("ND"), QStringLiteral("NPP"),
                                              QStringLiteral("G32"), QStringLiteral("ONE NAME")}));
    // Without index lines there is no key: the list of fields is empty and the key value is an
    // invalid variant rather than an error.
    table.SetIndexes({});
    EXPECT_TRUE(table.KeyFields().isEmpty());
    EXPECT_FALSE(table.GetKeyValues().isValid());
    // The number in a name wraps as a signed byte: 200 - 256 is -56.
    EXPECT_EQ(TcdsTable::MakeIndexName(200, QStringLiteral("A;B")), QStringLiteral("sIndex_-56"));
}

// A manager sees a table through interfaces asked from its Unknown(). The test checks that they
// answer from the table's own fields and properties, with the table closed throughout.
TEST(TcdsTableIntf, AnswersTheManagersInterfaces)
{
    TcdsTable table;
    table.AddField<TZRNAutoincField>(QStringLiteral("ID"));
    table.AddField<TStringField>(QStringLiteral("KOD"), 3);
    table.Fullname = QStringLiteral("Единицы");
    int checks = 0;
    table.OnValCheck = [&](TDataSet *) { ++checks; };
    ComPtr<IZRNTableType> type;
    ASSERT_TRUE(Supports(table.Unknown(), type));
    EXPECT_EQ(type->GetTableType(), -1);
    ComPtr<IZRNTableMaintenance> maintenance;
    ASSERT_TRUE(Supports(table.Unknown(), maintenance));
    QString message = QStringLiteral("old");
    // The old text has to be cleared even though the call returns a failure code, or a caller
    // would show a message left over from before.
    EXPECT_EQ(maintenance->CheckBusy(&message), E_FAIL);
    EXPECT_TRUE(message.isEmpty());
    // The check is handed to OnValCheck, which must run exactly once for the call.
    EXPECT_EQ(maintenance->CheckValues(&message), S_OK);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(maintenance->RefreshData(), S_OK) << "a closed table has nothing to refresh";
    ComPtr<IZRNTableUpdateType> update;
    ASSERT_TRUE(Supports(table.Unknown(), update));
    // Set through one interface and read back through another, since both refer to the same
    // property of the table.
    update->SetUpdateType(umAppend);
    EXPECT_EQ(table.DatasetIntf()->GetUpdateType(), int(umAppend));
    ComPtr<IZRNField> id, kod;
    ASSERT_EQ(table.DatasetIntf()->GetField(0, id.put()), S_OK);
    ASSERT_EQ(table.DatasetIntf()->GetField(1, kod.put()), S_OK);
    EXPECT_TRUE(IsAutoIncFieldIntf(id.get()));
    EXPECT_FALSE(IsAutoIncFieldIntf(kod.get()));
    // There are two fields, numbered 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(table.DatasetIntf()->GetField(2, kod.put()), E_INVALIDARG);
    EXPECT_EQ(table.DatasetIntf()->GetFullName(), QStringLiteral("Единицы"));
}

// A published table's description is copied (its dataset is made at its
// first use): the copy of a client table, read from its fields directly,
// answers what the table's description does, and stays as it was when the
// table changes.
TEST(TcdsTableIntf, ACopyOfItsDescriptionAnswersAsTheDescriptionDid)
{
    // Held by pointer so that the table can be destroyed in the middle of the test while the copy
    // lives on.
    auto table = std::make_unique<TcdsTable>();
    table->AddField<TZRNAutoincField>(QStringLiteral("ID"));
    table->AddField<TStringField>(QStringLiteral("KOD"), 3)->SetRequired(true);
    table->AddField<TDateTimeField>(QStringLiteral("DBEGIN"))->SetDisplayLabel(QStringLiteral("Начало"));
    // A calculated field is part of a description, which makes four fields; CreateOnProvider()
    // leaves such fields out when it builds a table.
    table->AddField<TIntegerField>(QStringLiteral("CALC"), 0, fkCalculated);
    table->SetIndexes({QStringLiteral("ID"), QStringLiteral("/uKOD")});
    table->TableName = QStringLiteral("Edizm");
    table->Fullname = QStringLiteral("Единицы");
    table->UpdateType = umAppend;
    IZRNDataset *own = table->DatasetIntf();
    const auto copy = MakeCom<TZRNDescriptionCopy>(own);
    // Puts all compared properties of a field into one text, so that a difference in any of them
    // shows up in the failure message.
    const auto fieldText = [](IZRNDataset *d, int i) {
        ComPtr<IZRNField> f;
        EXPECT_EQ(d->GetField(i, f.put()), S_OK);
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg(f->GetFieldName(), f->GetDisplayLabel())
            .arg(f->GetDataType())
            .arg(f->GetSize())
            .arg(f->GetFieldKind())
            .arg(f->GetRequired())
            .arg(IsAutoIncFieldIntf(f.get()));
    };
    const auto indexText = [](IZRNDataset *d, int i) {
        ComPtr<IZRNIndex> index;
        EXPECT_EQ(d->GetIndex(i, index.put()), S_OK);
        return QStringLiteral("%1 %2 %3").arg(index->GetName(), index->GetFields()).arg(index->GetOptions());
    };
    // The texts are kept as strings because the table's own description is gone by the time of the
    // last comparison.
    QStringList described;
    ASSERT_EQ(copy->GetFieldCount(), own->GetFieldCount());
    for (int i = 0; i < own->GetFieldCount(); ++i) {
        EXPECT_EQ(fieldText(copy.get(), i), fieldText(own, i));
        described.append(fieldText(own, i));
    }
    ASSERT_EQ(copy->GetIndexCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(indexText(copy.get(), i), indexText(own, i));
    EXPECT_EQ(copy->GetTableName(), QStringLiteral("Edizm"));
    EXPECT_EQ(copy->GetFullName(), QStringLiteral("Единицы"));
    EXPECT_EQ(copy->GetUpdateType(), int(umAppend));
    ComPtr<IZRNField> none;
    EXPECT_EQ(copy->GetField(4, none.put()), E_INVALIDARG);

    table->AddField<TStringField>(QStringLiteral("LATER"), 5);
    table->TableName = QStringLiteral("Other");
    // The table is first changed and then destroyed, so a copy that still read from it could not
    // pass the checks below.
    table.reset();
    EXPECT_EQ(copy->GetFieldCount(), 4);
    EXPECT_EQ(copy->GetTableName(), QStringLiteral("Edizm"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fieldText(copy.get(), i), described[i]);
}

// Binding needs an alias or a host to reach the database, and an alias that is given must belong
// to the server named in the table's description.
TEST(TcdsTableBinding, ChecksTheServerIdAndNeedsADatabase)
{
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    host->driver->AddTable(QStringLiteral("INTERNAL_EDIZM_1"), TestFieldDefs({{"KOD", ftString, 3}}),
                           QStringLiteral("KOD"));
    auto info = MakeCom<TZRNTableInfo>(QStringLiteral("Справочники"), QString(), QStringLiteral("SQLITE"),
                                       QStringLiteral("INTERNAL_EDIZM_1"), QStringLiteral("Edizm"),
                                       GUIDToString(TestDriverClsid));
    // This alias has no server id set, so it does not match the one in the info.
    TZRNAlias empty;
    TcdsTable table;
    EXPECT_THROW_TEXT(table.BindToProvider(info.get(), &empty, nullptr), EWrongServerGUID,
                      QStringLiteral("Неправильно задан идентификатор сервера"));
    EXPECT_THROW_TEXT(table.BindToProvider(info.get(), nullptr, nullptr), EZRNError,
                      QStringLiteral("Не задана база данных!"));
    // A private alias over the host: the table opens with the provider's fields.
    auto bound = TcdsTable::CreateOnProvider(info.get(), nullptr, host.get(), nullptr);
    // No alias was passed, so the table made one for itself and has to release it along with
    // itself.
    EXPECT_TRUE(bound->OwnsAlias());
    EXPECT_EQ(bound->TableName, QStringLiteral("Edizm"));
    EXPECT_EQ(bound->ProviderName(), QStringLiteral("INTERNAL_EDIZM_1"));
    bound->Open();
    // No model was given, so the single field, KOD, comes from the provider when the table opens.
    EXPECT_EQ(bound->FieldCount(), 1);
    EXPECT_EQ(bound->ProviderInfo(), info.get());
    bound->Close();
    EXPECT_EQ(bound->ProviderInfo(), nullptr) << "released on close";
}

// With a model the fields are made before the open from its description, and the first index line
// decides which of them form the key.
TEST(TcdsTableBinding, CreateOnProviderBuildsFieldsFromTheModel)
{
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    host->driver->AddTable(
        QStringLiteral("query1"),
        TestFieldDefs({{"ID", ftAutoInc, 0}, {"CODE", ftString, 8}, {"DBEGIN", ftDate, 0}}),
        QStringLiteral("ID"));
    TcdsTable modelTable;
    modelTable.AddField<TZRNAutoincField>(QStringLiteral("ID"));
    modelTable.AddField<TStringField>(QStringLiteral("CODE"), 8);
    modelTable.AddField<TDateField>(QStringLiteral("DBEGIN"));
    modelTable.AddField<TIntegerField>(QStringLiteral("CALC"), 0, fkCalculated);
    // The option /d shows that building the table keeps the fields of an index line but drops its
    // prefix: the second line comes back as plain DBEGIN.
    modelTable.SetIndexes({QStringLiteral("CODE; DBEGIN"), QStringLiteral("/dDBEGIN")});
    auto info =
        MakeCom<TZRNTableInfo>(QString(), QString(), QStringLiteral("SQLITE"), QStringLiteral("query1"),
                               QStringLiteral("Q"), GUIDToString(TestDriverClsid));
    auto table = TcdsTable::CreateOnProvider(info.get(), modelTable.DatasetIntf(), host.get(), nullptr);
    ASSERT_EQ(table->FieldCount(), 3) << "data fields only";
    EXPECT_NE(dynamic_cast<TZRNAutoincField *>(table->Fields(0)), nullptr);
    // The server assigns the auto-increment value, so the field must not be among those written.
    EXPECT_FALSE(table->Fields(0)->ProviderFlags() & pfInUpdate);
    // CODE and DBEGIN form the key because the model's first line names them, although the
    // server's table is keyed on ID.
    EXPECT_TRUE(table->FieldByName(QStringLiteral("CODE"))->ProviderFlags() & pfInKey);
    EXPECT_TRUE(table->FieldByName(QStringLiteral("DBEGIN"))->ProviderFlags() & pfInKey);
    EXPECT_EQ(table->Indexes(), QStringList({QStringLiteral("CODE; DBEGIN"), QStringLiteral("DBEGIN")}));
    EXPECT_EQ(table->KeyFields(), QStringList({QStringLiteral("CODE"), QStringLiteral("DBEGIN")}));
    table->Open();
    // The field must remain a date without time after the open, as the model and the provider both
    // declare it.
    EXPECT_EQ(table->FieldByName(QStringLiteral("DBEGIN"))->DataType(), ftDate);
}

// --- linked tables and master-detail ---------------------------------------------

TEST_F(TEdizmFixture, LinkedTablesOpenAfterAndCloseBefore)
{
    TcdsTable broken, after;
    broken.Fullname = QStringLiteral("Страны");
    broken.TableName = QStringLiteral("Countries");
    broken.SetRemoteServer(alias.get());
    broken.SetProviderName(QStringLiteral("prv_MISSING"));
    after.SetRemoteServer(alias.get());
    after.SetProviderName(QStringLiteral("prv_EDIZM"));
    // Links by pointer: opening the table opens this one afterwards, and closing the table closes
    // it.
    table.GetLinkedTables() << &after;
    table.Open();
    EXPECT_TRUE(after.Active());
    table.Close();
    EXPECT_FALSE(after.Active());
    // Put in front, so the failing table comes before the good one and the test can see whether
    // the opening stops there.
    table.GetLinkedTables().prepend(&broken);
    EXPECT_THROW_TEXT(table.Open(), EOpenError,
                      QStringLiteral("Внимание! Таблица \"Страны\" (Countries). \r\nПроизошла ошибка при "
                                     "открытии \"Provider not exported: prv_MISSING\"."));
    EXPECT_FALSE(after.Active()) << "the tables after the failing one stay closed";
    table.Close();
    // A global switch, so it is turned off again right after the open. The broken table is still
    // linked: the open would throw if the links were followed.
    GlobalCopying = true;
    table.Open();
    GlobalCopying = false;
    EXPECT_TRUE(table.Active());
    EXPECT_FALSE(after.Active()) << "copying skips the linked tables";
}

// Follows a detail through its life: it reads by a parameter taken from the master, reads again
// when the master moves, and gives new rows the master's key.
TEST(TcdsTableMasterDetail, DetailFetchesByTheKeyParameterAndTakesTheMastersKeys)
{
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    auto alias = MakeTestAlias(host.get());
    TDataSet *goods = host->driver->AddTable(
        QStringLiteral("prv_DTOVAR"),
        TestFieldDefs({{"ND", ftString, 20}, {"G32", ftInteger, 0}, {"G31", ftString, 50}}),
        QStringLiteral("ND;G32"));
    for (auto [nd, g] : {std::pair{"D1", 1}, {"D1", 2}, {"D2", 1}}) {
        goods->Append();
        goods->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
        goods->Post();
    }
    host->driver->AddTable(QStringLiteral("prv_DECL"), TestFieldDefs({{"ND", ftString, 20}}),
                           QStringLiteral("ND"));
    for (const char *nd : {"D1", "D2"}) {
        TDataSet *decl = host->driver->Table(QStringLiteral("prv_DECL"));
        decl->Append();
        decl->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        decl->Post();
    }
    TcdsTable master, detail;
    master.SetRemoteServer(alias.get());
    master.SetProviderName(QStringLiteral("prv_DECL"));
    master.SetIndexFieldNames(QStringLiteral("ND"));
    TDataSource src;
    src.SetDataSet(&master);
    detail.TableName = QStringLiteral("DTOVAR");
    detail.SetRemoteServer(alias.get());
    detail.SetProviderName(QStringLiteral("prv_DTOVAR"));
    detail.SetPacketRecords(0); // as data modules set it for detail tables
    detail.SetIndexFieldNames(QStringLiteral("ND;G32"));
    detail.SetMasterFields(QStringLiteral("ND"));
    detail.SetMasterSource(&src);
    // Opened first, so that the detail finds a current master row, D1, to take its parameter from.
    master.Open();
    detail.Open();
    // MasterFields names one field, so one parameter of that name is made; G32 belongs to the
    // order but not to the link.
    ASSERT_EQ(detail.Params().Count(), 1);
    EXPECT_EQ(detail.Params().Items(0)->Name(), QStringLiteral("ND"));
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1,2"));
    // Moves to D2, which has one goods row, so the detail's rows change without a call on the
    // detail itself.
    master.Next();
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1"));
    detail.Append();
    // ND is filled in from the master when the record is appended; the test sets just G32.
    EXPECT_EQ(detail.FieldByName(QStringLiteral("ND"))->AsString(), QStringLiteral("D2"));
    detail.FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
    detail.Post();
    EXPECT_EQ(goods->RecordCount(), 4) << "applied at once";
    master.First();
    // Back on D1 there are two rows as before: the row added meanwhile belongs to D2.
    EXPECT_EQ(detail.RecordCount(), 2);
    EXPECT_INTEGRITY(detail);
}

// A detail refreshed with the rows a set of the same restriction wrote and
// applied holds what reading them gives and asks its provider for the
// structure alone; a set with changes still to apply, or rows of another
// master row than the detail asks for, are read as ever.
TEST(TcdsTableMasterDetail, RefreshWithTheWrittenRowsHoldsWhatAReadGives)
{
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    auto alias = MakeTestAlias(host.get());
    TDataSet *goods = host->driver->AddTable(
        QStringLiteral("prv_DTOVAR"),
        TestFieldDefs(
            {{"ND", ftString, 20}, {"G32", ftInteger, 0}, {"G31", ftString, 50}, {"G35", ftFloat, 0}}),
        QStringLiteral("ND;G32"));
    for (auto [nd, g] : {std::pair{"D1", 1}, {"D1", 2}, {"D2", 1}}) {
        goods->Append();
        goods->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
        // Gives 1.25 and 2.25, fractions a binary float holds exactly, so the cells can be
        // compared as text.
        goods->FieldByName(QStringLiteral("G35"))->SetAsFloat(g + 0.25);
        goods->Post();
    }
    TDataSet *decls = host->driver->AddTable(QStringLiteral("prv_DECL"),
                                             TestFieldDefs({{"ND", ftString, 20}}), QStringLiteral("ND"));
    for (const char *nd : {"D1", "D2"}) {
        decls->Append();
        decls->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        decls->Post();
    }
    TcdsTable master;
    master.SetRemoteServer(alias.get());
    master.SetProviderName(QStringLiteral("prv_DECL"));
    master.SetIndexFieldNames(QStringLiteral("ND"));
    TDataSource src;
    src.SetDataSet(&master);
    TcdsTable detail, written;
    // Both tables get the same provider, order and master, so their rows are interchangeable:
    // written receives the changes and detail is refreshed from it.
    for (TcdsTable *t : {&detail, &written}) {
        t->TableName = QStringLiteral("DTOVAR");
        t->SetRemoteServer(alias.get());
        t->SetProviderName(QStringLiteral("prv_DTOVAR"));
        t->SetPacketRecords(0);
        t->SetIndexFieldNames(QStringLiteral("ND;G32"));
        t->SetMasterFields(QStringLiteral("ND"));
        t->SetMasterSource(&src);
    }
    master.Open();
    detail.Open();
    written.Open();
    // ND comes from the master and G35 is left null, so the rows taken over also include filled-in
    // and null cells.
    const auto add = [&written](int g32, const char *name) {
        written.Append();
        written.FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        written.FieldByName(QStringLiteral("G31"))->SetAsString(QString::fromLatin1(name));
        written.Post();
    };
    const auto reads = [&host] { return host->driver->Calls(QStringLiteral("AS_GetRecords")); };
    // applied at once, out of the key's order
    add(4, "ПЛАНШЕТ");
    add(3, "НОУТБУК");
    // A precondition of the shortcut: with changes still in the log, the rows would not be taken
    // from the written set.
    ASSERT_EQ(written.ChangeCount(), 0);

    int before = reads();
    detail.RefreshWithRows(written, QStringLiteral("ND"), QStringLiteral("D1"));
    EXPECT_EQ(reads(), before + 1) << "the structure only";
    // Although 4 was added before 3, the rows have to appear in the order of the detail's own
    // index.
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1,2,3,4"));
    const auto shown = [&detail] {
        QStringList columns;
        for (const char *name : {"ND", "G32", "G31", "G35"})
            columns.append(ColumnTexts(detail, QLatin1String(name)).join(u','));
        return columns;
    };
    const QStringList taken = shown();
    // A real read of the same rows, against which the cells taken over from the other table are
    // compared.
    detail.Refresh();
    EXPECT_EQ(shown(), taken) << "the same rows and cells as read";
    EXPECT_INTEGRITY(detail);

    written.BeginBatchPost();
    add(5, "МОНИТОР"); // not applied yet: not what is stored
    before = reads();
    detail.RefreshWithRows(written, QStringLiteral("ND"), QStringLiteral("D1"));
    // One read more than above: besides the structure, the rows themselves are now fetched from
    // the provider.
    EXPECT_EQ(reads(), before + 2);
    // Row 5 exists only in the open batch, so it must not appear; taking the rows from the written
    // set would have shown it.
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1,2,3,4"));
    // Applies row 5 and empties the log, so that in the next step just the differing key value can
    // prevent the shortcut.
    written.EndBatchPost();

    before = reads();
    detail.RefreshWithRows(written, QStringLiteral("ND"), QStringLiteral("D2")); // the master is on D1
    EXPECT_EQ(reads(), before + 2);
    // The rows are those of D1, the master's current row, not of the D2 passed in, and they now
    // include the applied row 5.
    EXPECT_EQ(ColumnTexts(detail, QStringLiteral("G32")).join(u','), QStringLiteral("1,2,3,4,5"));
}

} // namespace
