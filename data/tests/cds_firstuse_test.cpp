// SPDX-License-Identifier: GPL-3.0-or-later
// Linked tables whose open waits for their first use: each first reader gets
// what the table opened with its master would have answered.
#include "data/client/cdstable.h"
#include "data/intf/zrn_fields.h"
#include "data/tests/cds_fixture.h"
#include "platform/db/datasource.h"
#include "platform/tests/dataset_check.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A declaration (ND) with its goods items (ND, G32, G31) as linked detail,
// on a host that serves both; D1 has goods 1 and 2, D2 has goods 1.
struct TFirstUseDecl
{
    // The alias is built from the host and the tables point to the alias, so this declaration
    // order matters: members are made from the top down and destroyed from the bottom up, which
    // takes the source and the tables away before the alias and the host.
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    std::unique_ptr<TZRNAlias> alias = MakeTestAlias(host.get());
    // decl2 is configured but left closed and unlinked here; the cases below link it to the goods
    // or name it as their companion.
    TcdsTable decl, goods, decl2;
    TDataSource declSource;

    // The rows go straight into the driver's own datasets, so nothing here counts as a client
    // fetch or apply. The client tables are configured afterwards and stay closed until open().
    TFirstUseDecl()
    {
        TDataSet *rows = host->driver->AddTable(
            QStringLiteral("prv_DTOVAR"),
            TestFieldDefs({{"ND", ftString, 20}, {"G32", ftInteger, 0}, {"G31", ftString, 50}}),
            QStringLiteral("ND;G32"));
        // The first element spells out std::tuple because the list's element type is deduced from
        // it; the bare braces that follow are then converted to that type.
        for (auto [nd, g, text] : {std::tuple{"D1", 1, "a"}, {"D1", 2, "b"}, {"D2", 1, "c"}}) {
            rows->Append();
            rows->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
            rows->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
            rows->FieldByName(QStringLiteral("G31"))->SetAsString(QString::fromLatin1(text));
            rows->Post();
        }
        TDataSet *decls = host->driver->AddTable(QStringLiteral("prv_DECL"),
                                                 TestFieldDefs({{"ND", ftString, 20}}), QStringLiteral("ND"));
        for (const char *nd : {"D1", "D2"}) {
            decls->Append();
            decls->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
            decls->Post();
        }
        decl.AddField<TStringField>(QStringLiteral("ND"), 20);
        decl.SetRemoteServer(alias.get());
        decl.SetProviderName(QStringLiteral("prv_DECL"));
        decl.SetIndexFieldNames(QStringLiteral("ND"));
        // as the declaration of the data module: only the rows located by key
        decl.SetPacketRecords(0);
        // With empty packets and no fetching on demand, moving about in decl brings no rows by
        // itself: a row arrives when locate() asks for its key, at the cost of one fetch.
        decl.SetFetchOnDemand(false);
        decl2.SetRemoteServer(alias.get());
        decl2.SetProviderName(QStringLiteral("prv_DECL"));
        declSource.SetDataSet(&decl);
        goods.AddField<TStringField>(QStringLiteral("ND"), 20);
        goods.AddField<TIntegerField>(QStringLiteral("G32"));
        goods.AddField<TStringField>(QStringLiteral("G31"), 50);
        // Fullname and TableName are what the message quotes when a linked table fails to open, as
        // the last test of this suite shows for another table.
        goods.Fullname = QStringLiteral("Товары");
        goods.TableName = QStringLiteral("DTOVAR");
        goods.SetRemoteServer(alias.get());
        goods.SetProviderName(QStringLiteral("prv_DTOVAR"));
        goods.SetPacketRecords(0);
        goods.SetIndexFieldNames(QStringLiteral("ND;G32"));
        // ND is matched with the first field of the ND;G32 order, so the goods show the rows of
        // the declaration decl stands on: two for D1, one for D2.
        goods.SetMasterFields(QStringLiteral("ND"));
        goods.SetMasterSource(&declSource);
        // Runs once the properties above are set; cases that alter the index or the master link
        // later do so after Loaded() has seen the first settings.
        goods.Loaded();
        // This link makes decl.Open() open the goods and decl.Close() close them. The list holds
        // plain pointers.
        decl.GetLinkedTables() << &goods;
    }
    // Counts the fetches of every table on this host, not just the goods, so the tests compare it
    // with an earlier reading or add up the master's own fetches.
    int fetches() const { return host->driver->Calls(QStringLiteral("AS_GetRecords")); }

    // Opens the declaration with its goods left for their first use (or not),
    // then locates D2 as the start locates the last declaration.
    void open(bool firstUse)
    {
        // The setter returns the previous value, which is put back right after the open: the
        // choice covers this one Open() and neither a later reopen nor another fixture.
        const bool before = SetLinkedTablesOpenAtFirstUse(firstUse);
        decl.Open();
        SetLinkedTablesOpenAtFirstUse(before);
        locate("D2");
    }
    // ASSERT_TRUE needs a function returning void. When it fails it leaves locate() alone, and the
    // calling test goes on.
    void locate(const char *nd) { ASSERT_TRUE(decl.FindKeyValues({TVarRec(QString::fromLatin1(nd))})); }
};

// One way of touching the goods first. The result is turned into text so that a waiting and an
// already open table can be compared with a single string comparison.
struct TFirstReader
{
    // Also becomes the suffix of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char *name;
    std::function<QString(TFirstUseDecl &)> read;
};

QString FirstUseJoin(const QStringList &list)
{
    return list.join(u',');
}

// Readers run after open(), with the declaration on D2 and its one goods row "c": Walk gives "c"
// and RecordCount "1". A reader is run on two separate fixtures, so it may change data, as Append
// does.
const TFirstReader s_firstReaders[] = {
    {"FieldValue", [](TFirstUseDecl &d) { return d.goods.FieldByName(QStringLiteral("G31"))->AsString(); }},
    {"NullTest", [](TFirstUseDecl &d) { return QString::number(d.goods.Fields(2)->IsNull()); }},
    {"Walk", [](TFirstUseDecl &d) { return FirstUseJoin(ColumnTexts(d.goods, QStringLiteral("G31"))); }},
    {"Eof", [](TFirstUseDecl &d) { return QString::number(d.goods.Eof()); }},
    {"RecordCount", [](TFirstUseDecl &d) { return QString::number(d.goods.RecordCount()); }},
    {"Locate",
     [](TFirstUseDecl &d) {
         // Under D2 the row with G32 1 holds "c", so a successful find gives "1c".
         return QString::number(d.goods.Locate(QStringLiteral("G32"), 1)) + d.goods.Fields(2)->AsString();
     }},
    {"FindKey",
     [](TFirstUseDecl &d) {
         // The key belongs to D1 while the master stands on D2. No particular answer is demanded,
         // just the same one from both tables.
         return QString::number(d.goods.FindKey({QStringLiteral("D1"), 2}));
     }},
    {"FieldDefs", [](TFirstUseDecl &d) { return QString::number(d.goods.FieldDefs().Count()); }},
    {"Packet", [](TFirstUseDecl &d) { return QString::number(d.goods.Data().toByteArray().size()); }},
    {"DriverType", [](TFirstUseDecl &d) { return d.goods.DriverType(); }},
    {"ProviderInfo", [](TFirstUseDecl &d) { return QString::number(d.goods.ProviderInfo() != nullptr); }},
    {"DisableControls",
     [](TFirstUseDecl &d) {
         // The disable and enable pair must count as a reader, because State() does not: the test
         // reads the state beforehand and the table goes on waiting.
         d.goods.DisableControls();
         d.goods.EnableControls();
         return QString::number(d.goods.State());
     }},
    {"Append",
     [](TFirstUseDecl &d) {
         // The new row takes ND from the master and is applied at once, so the driver's table
         // grows from three rows to four and the answer is "D2/4". G32 2 is still free under D2,
         // so the key does not clash.
         d.goods.Append();
         d.goods.FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
         d.goods.Post();
         return d.goods.FieldByName(QStringLiteral("ND"))->AsString() + u'/' +
                QString::number(d.host->driver->Table(QStringLiteral("prv_DTOVAR"))->RecordCount());
     }},
    {"DetailOfIt",
     [](TFirstUseDecl &d) {
         // The goods are read here by a detail rather than by a caller: marks needs ND and G32 of
         // the current goods row to select its own, which gives "c". marks is declared after the
         // source and so is destroyed before it.
         TDataSource source;
         source.SetDataSet(&d.goods);
         TcdsTable marks;
         marks.SetRemoteServer(d.alias.get());
         marks.SetProviderName(QStringLiteral("prv_DTOVAR"));
         marks.SetIndexFieldNames(QStringLiteral("ND;G32"));
         marks.SetMasterFields(QStringLiteral("ND;G32"));
         marks.SetMasterSource(&source);
         marks.Open();
         return FirstUseJoin(ColumnTexts(marks, QStringLiteral("G31")));
     }},
};

class TcdsTableFirstReader : public ::testing::TestWithParam<TFirstReader>
{
};

// Two equal fixtures on separate hosts differ only in when the goods open. The eager one supplies
// the expected answer, so the reader list needs no expected values.
TEST_P(TcdsTableFirstReader, GetsWhatTheTableOpenedWithItsMasterAnswers)
{
    TFirstUseDecl eager, waiting;
    eager.open(false);
    EXPECT_FALSE(eager.goods.OpenPending());
    waiting.open(true);
    EXPECT_TRUE(waiting.goods.OpenPending());
    EXPECT_TRUE(waiting.goods.Active());
    EXPECT_EQ(waiting.goods.State(), dsBrowse);
    // Read after the three checks above. If one of them opened the goods, the count would not rise
    // later and the test would fail.
    const int fetches = waiting.fetches();
    const QString answer = GetParam().read(waiting);
    EXPECT_EQ(answer, GetParam().read(eager));
    EXPECT_FALSE(waiting.goods.OpenPending());
    EXPECT_GT(waiting.fetches(), fetches) << "the first reader opened it";
    EXPECT_INTEGRITY(waiting.goods);
    // from now on it follows its master as ever
    waiting.locate("D1");
    eager.locate("D1");
    // Both give "a,b", even after the Append reader, because the row it added belongs to D2.
    EXPECT_EQ(ColumnTexts(waiting.goods, QStringLiteral("G31")),
              ColumnTexts(eager.goods, QStringLiteral("G31")));
}

INSTANTIATE_TEST_SUITE_P(Readers, TcdsTableFirstReader, ::testing::ValuesIn(s_firstReaders),
                         [](const auto &info) { return std::string(info.param.name); });

// While the goods wait, moves of the master, a second Open() and a refused CreateDataSet() must
// neither open them nor cost a fetch.
TEST(TcdsTableFirstUse, WaitsThroughTheMastersMovesAndCloseDropsItUnread)
{
    TFirstUseDecl d;
    const int fetches = d.fetches();
    d.open(true);
    d.locate("D1");
    d.goods.Open(); // open already, as far as anyone can tell
    EXPECT_TRUE(d.goods.OpenPending());
    // One fetch for the empty open of decl, one for locating D2 and one for D1; an open of the
    // goods would have added to the three.
    EXPECT_EQ(d.fetches(), fetches + 3) << "the declaration's own only";
    EXPECT_THROW_TEXT(d.goods.CreateDataSet(), EDatabaseError,
                      QStringLiteral("Cannot perform this operation on an open dataset"));
    d.decl.Close();
    EXPECT_FALSE(d.goods.Active());
    EXPECT_FALSE(d.goods.OpenPending());
    EXPECT_EQ(d.fetches(), fetches + 3);
    // open() has put the setting back, so this Open() takes the goods along immediately.
    d.decl.Open(); // no longer at a start: at once
    d.locate("D1");
    EXPECT_FALSE(d.goods.OpenPending());
    EXPECT_EQ(FirstUseJoin(ColumnTexts(d.goods, QStringLiteral("G31"))), QStringLiteral("a,b"));
}

// One circumstance and whether the goods may still wait in it. Waiting is allowed where a late
// open would go unnoticed by anything but a reader of the goods.
struct TFirstUseCase
{
    const char *name;
    // Runs on a finished but still closed fixture and returns before the open, so whatever it
    // attaches has to outlive the call.
    std::function<void(TFirstUseDecl &)> prepare;
    bool waits;
};

const TFirstUseCase s_firstUseCases[] = {
    {"Plain", [](TFirstUseDecl &) {}, true},
    {"DetailsNotOpen",
     [](TFirstUseDecl &d) {
         // Static because both objects must still be attached when the test opens decl, after this
         // lambda has returned. A detail that is itself closed does not keep the goods from
         // waiting.
         static TDataSource source;
         static TcdsTable detail;
         source.SetDataSet(&d.goods);
         detail.SetMasterSource(&source);
     },
     true},
    {"AfterOpenEvent", [](TFirstUseDecl &d) { d.goods.AfterOpen = [](TDataSet *) {}; }, false},
    {"AfterScrollEvent", [](TFirstUseDecl &d) { d.goods.AfterScroll = [](TDataSet *) {}; }, false},
    {"BeforeCloseEvent", [](TFirstUseDecl &d) { d.goods.BeforeClose = [](TDataSet *) {}; }, false},
    {"CalcEvent", [](TFirstUseDecl &d) { d.goods.OnCalcFields = [](TDataSet *) {}; }, false},
    {"LinkedTables", [](TFirstUseDecl &d) { d.goods.GetLinkedTables() << &d.decl2; }, false},
    {"IndexByName",
     [](TFirstUseDecl &d) {
         // The index is defined before it is chosen by name. An order chosen by name rules out
         // waiting, unlike the field list the fixture sets.
         d.goods.AddIndex(QStringLiteral("BYKEY"), QStringLiteral("ND;G32"), 0);
         d.goods.SetIndexName(QStringLiteral("BYKEY"));
     },
     false},
    {"DesignIndexNotSet",
     [](TFirstUseDecl &d) {
         // Takes away the master link and the order that were in place when Loaded() ran, so the
         // table about to open differs from the one that was loaded.
         d.goods.SetMasterSource(nullptr);
         d.goods.SetMasterFields(QString());
         d.goods.SetIndexFieldNames(QString());
     },
     false},
    {"OpenEventsWithCompanions",
     [](TFirstUseDecl &d) {
         // The cases above show that these handlers, taken singly, rule out waiting. An
         // OpenCompanions function lifts that, even when it returns an empty list.
         d.goods.AfterOpen = [](TDataSet *) {};
         d.goods.BeforeClose = [](TDataSet *) {};
         d.goods.OnCalcFields = [](TDataSet *) {};
         d.goods.OpenCompanions = [] { return QList<TDataSet *>(); };
     },
     true},
    {"ScrollEventWithCompanions",
     [](TFirstUseDecl &d) {
         // OpenCompanions does not cover AfterScroll: this handler still forces the open to happen
         // at once.
         d.goods.AfterScroll = [](TDataSet *) {};
         d.goods.OpenCompanions = [] { return QList<TDataSet *>(); };
     },
     false},
    {"CompanionThatCannotWait",
     [](TFirstUseDecl &d) {
         // The goods can wait only if the companions they name can. decl2 has an AfterScroll
         // handler, so it cannot, and the goods open at once with it.
         d.goods.AfterOpen = [&d](TDataSet *) { d.decl2.Open(); };
         d.goods.OpenCompanions = [&d] { return QList<TDataSet *>{&d.decl2}; };
         d.decl2.AddField<TStringField>(QStringLiteral("ND"), 20);
         d.decl2.AfterScroll = [](TDataSet *) {};
     },
     false},
    {"SourceWhoseEventsIgnoreTheOpen",
     [](TFirstUseDecl &d) {
         static TDataSource source;
         source.SetDataSet(&d.goods);
         // A data-change handler normally forces the open, as the next case shows;
         // HandlersIgnoreOpen declares that this one does not care about it.
         source.OnDataChange = [](TDataSource *, TField *) {};
         source.HandlersIgnoreOpen = true;
     },
     true},
    {"SourceWithEvent",
     [](TFirstUseDecl &d) {
         static TDataSource source;
         source.SetDataSet(&d.goods);
         source.OnDataChange = [](TDataSource *, TField *) {};
     },
     false},
    {"ObservedSource",
     [](TFirstUseDecl &d) {
         // No handler is set here: a data link attached to the source is enough to force the open,
         // since it would be told of the change.
         static TDataSource source;
         static TDataLink grid;
         source.SetDataSet(&d.goods);
         grid.SetDataSource(&source);
     },
     false},
};

class TcdsTableFirstUseCase : public ::testing::TestWithParam<TFirstUseCase>
{
};

TEST_P(TcdsTableFirstUseCase, WaitsOnlyWhenNothingButAReaderNoticesTheOpen)
{
    TFirstUseDecl d;
    GetParam().prepare(d);
    d.open(true);
    EXPECT_TRUE(d.goods.Active());
    EXPECT_EQ(d.goods.OpenPending(), GetParam().waits);
    // Closes the tables while all members of d still exist, so that close handlers and linked
    // tables find them in place.
    d.decl.Close();
}

INSTANTIATE_TEST_SUITE_P(Tables, TcdsTableFirstUseCase, ::testing::ValuesIn(s_firstUseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The goods' open events open their marks (a detail by ND;G32), as the
// declaration's documents open their rows: the marks wait with them.
struct TFirstUseCompanion
{
    // Declared first and therefore destroyed last, after marks and events, which the handlers set
    // on d.goods refer to. The destructor deals with that.
    TFirstUseDecl d;
    TDataSource goodsSource;
    TcdsTable marks;
    QStringList events;

    TFirstUseCompanion()
    {
        goodsSource.SetDataSet(&d.goods);
        marks.AddField<TStringField>(QStringLiteral("ND"), 20);
        marks.AddField<TIntegerField>(QStringLiteral("G32"));
        marks.AddField<TStringField>(QStringLiteral("G31"), 50);
        marks.SetRemoteServer(d.alias.get());
        marks.SetProviderName(QStringLiteral("prv_DTOVAR"));
        marks.SetPacketRecords(0);
        marks.SetIndexFieldNames(QStringLiteral("ND;G32"));
        marks.SetMasterFields(QStringLiteral("ND;G32"));
        marks.SetMasterSource(&goodsSource);
        marks.Loaded();
        // The log tells when the goods really open: it stays empty while they wait, even though
        // Active() already answers true.
        d.goods.BeforeOpen = [this](TDataSet *) { events << QStringLiteral("goods"); };
        d.goods.AfterOpen = [this](TDataSet *) {
            events << QStringLiteral("marks");
            marks.Open();
        };
        // The detail is closed before its master goes away, the reverse of the order in AfterOpen.
        d.goods.BeforeClose = [this](TDataSet *) { marks.Close(); };
        // Names the table that AfterOpen opens. Without it the handlers would make the goods open
        // at once; with it marks is put into the waiting state too.
        d.goods.OpenCompanions = [this] { return QList<TDataSet *>{&marks}; };
    }
    ~TFirstUseCompanion()
    {
        // The handlers capture this. They are cleared before the members go, or a close during the
        // destruction of d could reach marks and events that no longer exist.
        d.goods.BeforeOpen = d.goods.AfterOpen = d.goods.BeforeClose = nullptr;
        d.goods.OpenCompanions = nullptr;
    }
    // A reader as well: called while marks waits, it triggers the real open.
    QString marksText() { return FirstUseJoin(ColumnTexts(marks, QStringLiteral("G31"))); }
};

TEST(TcdsTableFirstUse, ACompanionWaitsWithTheTableWhoseOpenOpensIt)
{
    TFirstUseCompanion eager, waiting;
    eager.d.open(false);
    waiting.d.open(true);
    EXPECT_TRUE(waiting.d.goods.OpenPending());
    EXPECT_TRUE(waiting.marks.OpenPending());
    EXPECT_TRUE(waiting.events.isEmpty());
    // the marks' first reader opens the goods first, with their events
    EXPECT_EQ(waiting.marksText(), eager.marksText());
    EXPECT_EQ(waiting.events, eager.events);
    EXPECT_FALSE(waiting.d.goods.OpenPending());
    EXPECT_INTEGRITY(waiting.marks);
    // The move passes through two links, from decl to the goods and from the goods to marks.
    waiting.d.locate("D1");
    eager.d.locate("D1");
    EXPECT_EQ(waiting.marksText(), eager.marksText());

    // the goods' first reader opens the marks with them
    TFirstUseCompanion leader;
    leader.d.open(true);
    EXPECT_EQ(FirstUseJoin(ColumnTexts(leader.d.goods, QStringLiteral("G31"))), QStringLiteral("c"));
    EXPECT_FALSE(leader.marks.OpenPending());
    EXPECT_TRUE(leader.marks.Active());
    EXPECT_EQ(leader.marksText(), QStringLiteral("c"));
}

TEST(TcdsTableFirstUse, ACompanionsOpenGoesWithItsTablesAndOpensWithTheOthersLeft)
{
    TFirstUseCompanion closed;
    closed.d.open(true);
    // Neither table was really opened, so the close drops both and no open event is ever logged.
    closed.d.decl.Close();
    EXPECT_FALSE(closed.d.goods.Active());
    EXPECT_FALSE(closed.marks.Active()) << "dropped unread with the goods";
    EXPECT_TRUE(closed.events.isEmpty());

    TFirstUseCompanion left;
    left.d.open(true);
    OpenLinkedTablesLeftForFirstUse();
    EXPECT_FALSE(left.d.goods.OpenPending());
    EXPECT_FALSE(left.marks.OpenPending());
    // One entry of each, the master first: marks is opened by the goods' handler and not a second
    // time on its own account.
    EXPECT_EQ(left.events, (QStringList{QStringLiteral("goods"), QStringLiteral("marks")}));
    EXPECT_EQ(left.marksText(), QStringLiteral("c"));
}

TEST(TcdsTableFirstUse, TheTablesLeftOpenTogetherAndAFailureNamesItsTable)
{
    TFirstUseDecl d;
    TcdsTable broken;
    broken.AddField<TStringField>(QStringLiteral("ND"), 20);
    broken.Fullname = QStringLiteral("Страны");
    broken.TableName = QStringLiteral("Countries");
    broken.SetRemoteServer(d.alias.get());
    broken.SetProviderName(QStringLiteral("prv_MISSING"));
    // Put ahead of the goods, so that an error ending the run at the first failure would leave the
    // goods waiting and be noticed.
    d.decl.GetLinkedTables().prepend(&broken);
    // The absent provider goes unnoticed here, because a waiting table has not asked for it yet.
    d.open(true);
    EXPECT_TRUE(broken.OpenPending());
    // The error is raised after the remaining tables have had their turn, unlike an ordinary
    // linked open, which stops at the table that fails.
    EXPECT_THROW_TEXT(OpenLinkedTablesLeftForFirstUse(), EOpenError,
                      QStringLiteral("Внимание! Таблица \"Страны\" (Countries). \r\nПроизошла ошибка при "
                                     "открытии \"Provider not exported: prv_MISSING\"."));
    EXPECT_FALSE(broken.Active()) << "closed, as a failed open leaves it";
    EXPECT_FALSE(d.goods.OpenPending()) << "the others open all the same";
    EXPECT_EQ(FirstUseJoin(ColumnTexts(d.goods, QStringLiteral("G31"))), QStringLiteral("c"));
    // Must not throw: the failed table has left the waiting list too and is not tried again.
    OpenLinkedTablesLeftForFirstUse(); // forgotten once opened
}

} // namespace
