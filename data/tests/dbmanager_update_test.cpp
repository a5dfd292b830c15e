// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitetemplatecopy.h"
#include "data/drivers/sqlitepreload.h"
#include "data/manager/shippeddb.h"
#include "data/manager/updateconfig.h"
#include "data/tests/dbmanager_fixture.h"
#include "platform/db/safecall.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/pgserver.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QUuid>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs updates and structure checks of the database manager against temporary SQLite files and, in
// the last suite, PostgreSQL. Most tests register table definitions, start Update, CheckUpdate or
// CheckDatabaseFiles, and then compare what is left: script events, log, dialog texts, settings
// and the files on disk. The fixtures build on each other, from two registered tables up to a
// folder of structure templates. The scripts object is shared by the runs within a test, so its
// events and refusals are cleared where the next run must start afresh. The engine cases at the
// end call the SQL structure functions directly, without the manager.
TEST(TTableListDatabases, TypeComesFromTheConfigurationThenTheFolder)
{
    auto config = MakeCom<TFakeConfig>();
    auto list = MakeCom<TTableList>(config.get(), true);
    config->set(QStringLiteral("Databases\\Архив"), QStringLiteral("Каталог"), QStringLiteral("/srv/arch"));
    config->set(QStringLiteral("Databases\\Сервер"), QStringLiteral("type"), QStringLiteral("POSTGRES"));
    config->set(QStringLiteral("Databases\\Сервер"), QStringLiteral("Каталог"), QStringLiteral("/srv/x"));
    // Архив has a folder but no type, and the folder alone makes it BDE.
    EXPECT_EQ(list->GetTypeByName(QStringLiteral("Архив")), QStringLiteral("BDE"));
    // Сервер has both a folder and a type; the written type wins, or this would be BDE like Архив.
    EXPECT_EQ(list->GetTypeByName(QStringLiteral("Сервер")), QStringLiteral("POSTGRES"));
    // Neither a type nor a folder is set for Данные, which leaves SQLITE as the answer.
    EXPECT_EQ(list->GetTypeByName(QStringLiteral("Данные")), QStringLiteral("SQLITE"));
    // An empty type is not stored as it is: the next read passes an empty default, so the SQLITE
    // it gets must have been written to the configuration.
    list->SetTypeByName(QStringLiteral("Данные"), QString());
    EXPECT_EQ(config->ReadString(QStringLiteral("Databases\\Данные"), QStringLiteral("type"), QString()),
              QStringLiteral("SQLITE"));
    // A key the section lacks gives back the caller's own default.
    EXPECT_EQ(list->GetConfigByName(QStringLiteral("Данные"), QStringLiteral("nokey"), QStringLiteral("d")),
              QStringLiteral("d"));
}

// The update type is read from and written to the registered dataset itself, addressed by its
// position in the list; a write goes to the configuration as well.
TEST(TTableListDatabases, UpdateTypesNeedTheDatasetsInterface)
{
    auto t = DbmTestTable(QStringLiteral("DECL.DB"), {});
    auto config = MakeCom<TFakeConfig>();
    auto list = MakeCom<TTableList>(config.get(), false);
    // Set before the registration, so the value read back below must come from the dataset.
    t->UpdateType = umAppend;
    ASSERT_EQ(list->RegisterTable(QStringLiteral("Данные"), t->DatasetIntf()), S_OK);
    // Starts at a value the dataset does not hold, so an S_OK that leaves the result unwritten
    // shows up.
    int type = -1;
    ASSERT_EQ(list->GetUpdateType(0, &type), S_OK);
    EXPECT_EQ(type, int(umAppend));
    EXPECT_EQ(list->SetUpdateType(0, umDelete), S_OK);
    EXPECT_EQ(t->UpdateType, umDelete);
    // The section is named after the table without its extension, DECL.DB giving Tables\DECL, and
    // the enum is kept as its number in text, umDelete being 3.
    EXPECT_EQ(config->ReadString(QStringLiteral("Tables\\DECL"), QStringLiteral("UpdateType"), QString()),
              QStringLiteral("3"));
    // One table is registered, so 0 is the sole valid position and 5 must fail instead of reading
    // past the list.
    EXPECT_EQ(list->GetUpdateType(5, &type), E_FAIL);
}

// One row of the table below: a set of flags and the two Russian texts expected for it, kept as
// UTF-8 and turned into QString when compared.
struct TProcessCase
{
    int flags;
    const char *caption;
    const char *word;
};

class UpdateProcessText : public ::testing::TestWithParam<TProcessCase>
{
};

// The caption and the word come from two functions, so each row checks that both pick the same
// process for the same flags.
TEST_P(UpdateProcessText, FirstMatchingFlagNamesTheProcess)
{
    EXPECT_EQ(UpdateProcessCaption(GetParam().flags), QString::fromUtf8(GetParam().caption));
    EXPECT_EQ(UpdateProcessWord(GetParam().flags), QString::fromUtf8(GetParam().word));
}

// Rows that share bits fix which one wins. 0x0040 alone gives the plain check, but 0x0048, which
// adds 0x0008, gives packing; 0x000C holds 0x0008 too and yet gives healing, so 0x0004 goes before
// 0x0008. 0x0100 ends with the same texts as 0x4031. Reordering the tests inside the two functions
// breaks these rows first.
INSTANTIATE_TEST_SUITE_P(
    Flags, UpdateProcessText,
    ::testing::Values(TProcessCase{0x0201, "Проверка структуры...", "проверки структуры таблицы"},
                      TProcessCase{0x0403, "Проверка содержимого таблиц...", "проверки содержимого таблицы"},
                      TProcessCase{0x4031, "Обновление...", "обновления"},
                      TProcessCase{0x000C, "Лечение...", "лечения"},
                      TProcessCase{0x0048, "Упаковка...", "упаковки"},
                      TProcessCase{0x0040, "Проверка...", "проверки"},
                      TProcessCase{0x0100, "Обновление...", "обновления"}));

// Two small tables in the one database Данные, registered as EDIZM and then VALUTA. The tests lean
// on that order: a failure at EDIZM must keep the run from reaching VALUTA.
class TZRNDbManagerUpdate : public DbmSqliteHost
{
protected:
    // The base set-up goes first; the scripts and the tables are then added to the host it
    // prepared.
    void SetUp() override
    {
        DbmSqliteHost::SetUp();
        // A scripts object for each test: it records events and log, refuses the events put in its
        // refuse map, and calls onEvent while an update is running.
        server->scripts = MakeCom<TDbmTestScripts>();
        registerTable(edizm.get());
        registerTable(valuta.get());
    }
    std::unique_ptr<TcdsTable> edizm = DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD")});
    std::unique_ptr<TcdsTable> valuta = DbmTestTable(QStringLiteral("VALUTA"), {QStringLiteral("KOD")});
    // Gathers the texts of the dialogs shown during the test, so a test can check both the wording
    // and how many there were.
    TDialogAnswers answers;
};

// Two runs over the same definitions: the first has to create the file and its tables, the second
// finds them in place and reindexes instead.
TEST_F(TZRNDbManagerUpdate, FiresTheEventsInOrderAndCreatesTheTables)
{
    // No database is named, and the events below show that the run then takes Данные, where the
    // registered tables belong.
    ASSERT_EQ(manager->Update(QString(), ufUpdate | ufReindex | ufInternalClose | ufReportSuccess, nullptr),
              S_OK)
        << TakeLastErrorText().toStdString();
    // The tables are closed before MAINBEFOREUPDATE is fired, so whatever answers that event finds
    // them closed already.
    EXPECT_EQ(server->fired,
              (QStringList{QStringLiteral("CLOSETABLES"), QStringLiteral("INTERNALCLOSETABLES"),
                           QStringLiteral("MAINBEFOREUPDATE")}));
    // The tables were made, so no table is reindexed.
    const QStringList expected{
        QStringLiteral("BEFORE_UPDATE_DATABASE Данные"), QStringLiteral("UPDATE_DATABASE_TABLES Данные"),
        QStringLiteral("BEFORE_UPDATE_TABLE EDIZM"),     QStringLiteral("UPDATE_TABLE EDIZM"),
        QStringLiteral("AFTER_UPDATE_TABLE EDIZM"),      QStringLiteral("BEFORE_UPDATE_TABLE VALUTA"),
        QStringLiteral("UPDATE_TABLE VALUTA"),           QStringLiteral("AFTER_UPDATE_TABLE VALUTA"),
        QStringLiteral("UPDATE_DATABASE Данные"),        QStringLiteral("REINDEX_DATABASE Данные"),
        QStringLiteral("AFTER_UPDATE_DATABASE Данные")};
    // The comparison is of the whole list, so an extra, missing or moved event fails. Each table's
    // three events stand together, between UPDATE_DATABASE_TABLES and UPDATE_DATABASE, and
    // REINDEX_DATABASE comes even though no table is reindexed.
    EXPECT_EQ(server->scripts->events, expected);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Процесс обновления завершен.")});
    EXPECT_FALSE(sqlite->Connection(QStringLiteral("Данные"))) << "the update closes what it opened";
    // The update closed its connection, so the database is opened again to look at the tables.
    ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Данные"), false), S_OK);
    EXPECT_TRUE(manager->TableExists(QStringLiteral("Данные"), QStringLiteral("EDIZM")));
    EXPECT_TRUE(manager->TableExists(QStringLiteral("Данные"), QStringLiteral("VALUTA")));
    sqlite->CloseDatabase(QStringLiteral("Данные"));

    // The same structure again: nothing changes, so the tables are reindexed.
    server->scripts->events.clear();
    // Naming the database must reach the same tables as the empty name did.
    ASSERT_EQ(manager->Update(QStringLiteral("Данные"), ufUpdate | ufReindex, nullptr), S_OK);
    EXPECT_TRUE(server->scripts->events.contains(QStringLiteral("REINDEX_TABLE EDIZM")));
}

// A script's refusal in the first table's step is followed through every place it must show: the
// result, the log, the events after it, the dialog, the busy state and the file.
TEST_F(TZRNDbManagerUpdate, AFailingTableStepEndsWithTheReport)
{
    // The key is the event refused, the value the text given as the reason. A reason makes the run
    // fail; a refusal with an empty one merely skips the step, as a later test shows.
    server->scripts->refuse.insert(QStringLiteral("UPDATE_TABLE"), QStringLiteral("нет места"));
    EXPECT_EQ(manager->Update(QString(), ufUpdate, nullptr), E_FAIL);
    EXPECT_EQ(server->scripts->log,
              QStringList{QStringLiteral("В процессе обновления произошла ошибка.\r\nнет места")});
    // VALUTA comes second, so the lack of its first event shows that the loop over the tables
    // stopped.
    EXPECT_FALSE(server->scripts->events.contains(QStringLiteral("BEFORE_UPDATE_TABLE VALUTA")));
    // The closing event still comes for the table that failed, so a script that began something in
    // BEFORE_UPDATE_TABLE can end it.
    EXPECT_TRUE(server->scripts->events.contains(QStringLiteral("AFTER_UPDATE_TABLE EDIZM")));
    ASSERT_EQ(answers.texts().size(), 1);
    // The dialog is a heading followed by the logged message, and that message ends with the
    // script's reason, the parts being joined by \r\n.
    EXPECT_EQ(answers.texts().first(),
              QStringLiteral("Процесс обновления завершен c ошибками.\r\nВ процессе обновления произошла "
                             "ошибка.\r\nнет места"));
    // A busy state left behind by a failure would make each later Update be refused as a second
    // one.
    EXPECT_FALSE(manager->Busy());
    // the database's tables are written as one: what was made before the
    // failure is kept all the same, and the file is closed again
    EXPECT_FALSE(sqlite->Connection(QStringLiteral("Данные")));
    ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Данные"), false), S_OK);
    // EDIZM exists although its own UPDATE_TABLE was refused: the table is made before the
    // script's answer counts, and the failure does not take it back.
    EXPECT_TRUE(manager->TableExists(QStringLiteral("Данные"), QStringLiteral("EDIZM")));
    sqlite->CloseDatabase(QStringLiteral("Данные"));
}

// The template's tables are compared with their definitions without the
// statements being made: a table matches exactly the statements
// SqlTableCreateStatements gives, no text that only begins or extends them.
TEST_F(TZRNDbManagerUpdate, ATableMatchesOnlyTheStatementsItsDefinitionMakes)
{
    IDBDriver2 *driver = static_cast<IDBDriver2 *>(sqlite.get());
    // Built by hand to cover what the other two lack: a required text field, a date, a float and a
    // key of two columns.
    auto keyed = std::make_unique<TcdsTable>();
    keyed->TableName = QStringLiteral("RATES");
    keyed->AddField<TStringField>(QStringLiteral("KOD"), 3)->SetRequired(true);
    keyed->AddField<TDateField>(QStringLiteral("D"));
    keyed->AddField<TFloatField>(QStringLiteral("Rate"));
    // The first entry is the primary key, the later ones become indexes. "rate" is spelled unlike
    // the field Rate, so the matcher must find fields regardless of case, just as the making of
    // the statements does.
    keyed->SetIndexes({QStringLiteral("KOD;D"), QStringLiteral("rate"), QStringLiteral("D;KOD")});
    auto indexed = DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD"), QStringLiteral("NAME")});
    indexed->SetIndexes({QStringLiteral("ID"), QStringLiteral("KOD"), QStringLiteral("NAME;KOD")});

    // One matcher serves all three tables, with mismatches in between, so nothing it keeps from
    // one comparison may colour the next.
    TSqlTableCreateMatch match(driver);
    // Three shapes: a two-column key with indexes, a key with two indexes, and VALUTA, which was
    // given no index list.
    for (TcdsTable *t : {keyed.get(), indexed.get(), valuta.get()}) {
        // The expected texts are taken from the function that makes them, so the test follows a
        // change in wording while still demanding an exact match.
        const QStringList made = SqlTableCreateStatements(driver, t->DatasetIntf());
        // The create table statement comes first and the index statements follow in their own
        // order.
        const QString create = made.first();
        const QStringList indexes = made.mid(1);
        SCOPED_TRACE(create.toStdString());
        EXPECT_TRUE(match.MadeBy(t->DatasetIntf(), create, indexes));
        // One character short: a comparison that stops at the end of the given text would accept
        // this.
        EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), create.chopped(1), indexes));
        // One character too many: a comparison that stops at the end of the expected text would
        // accept this.
        EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), create + u' ', indexes));
        // The same length with other characters, which a check of length alone would let pass.
        EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), QString(create).replace(u'(', u'['), indexes));
        EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), QString(), indexes));
        // One index too many. For a table without indexes value(0) gives an empty string, so the
        // list then holds one empty statement, and that must not match either.
        EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), create, indexes + QStringList{indexes.value(0)}));
        if (!indexes.isEmpty()) {
            // With the first index statement gone, the rest are shifted by one and the count no
            // longer agrees.
            EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), create, indexes.mid(1)));
            // These statements would make the same indexes, but the wording differs; the match is
            // on text, not on effect.
            EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), create,
                                      QStringList(indexes).replaceInStrings(
                                          QStringLiteral("INDEX"), QStringLiteral("INDEX IF NOT EXISTS"))));
        }
        // Swapping needs two entries; swapItemsAt must not be given a position outside the list.
        if (indexes.size() > 1) {
            QStringList swapped = indexes;
            swapped.swapItemsAt(0, 1);
            // The order of the index statements is part of the match.
            EXPECT_FALSE(match.MadeBy(t->DatasetIntf(), create, swapped));
        }
    }
    // A quote inside a table name could end the quoted identifier and start another statement.
    auto bad = DbmTestTable(QStringLiteral("X\"; drop table \"EDIZM"), {});
    // Such a name is an error and not a mere mismatch: MadeBy throws instead of answering false,
    // even with nothing to compare against.
    EXPECT_THROW(match.MadeBy(bad->DatasetIntf(), QString(), {}), EDBManagerError);
}

// A new database given its tables by the structure template that the same
// definitions' update saved (DECLDESK_MAKE_STRUCTURE_TEMPLATES) in a folder of
// the test's own. The template holds a row the update never writes: where the
// row arrives, the template's pages were taken.
class TZRNDbManagerTemplate : public TZRNDbManagerUpdate
{
protected:
    // The template folder is changed last, once the base and the temporary folder are ready.
    void SetUp() override
    {
        TZRNDbManagerUpdate::SetUp();
        ASSERT_TRUE(templates.isValid());
        // The folder setting outlives the fixture, so the earlier one is kept for TearDown to put
        // back.
        before = SetStructureTemplateFolder(templates.path());
    }
    // Restores the folder first, so tests that follow do not look for templates in a temporary
    // folder that is gone.
    void TearDown() override
    {
        SetStructureTemplateFolder(before);
        TZRNDbManagerUpdate::TearDown();
    }
    // Updates the database in the file of that name; with `saveTemplate` the
    // update saves it as its template, and the template gets its row.
    HRESULT updateNew(const QString &file, bool saveTemplate = false)
    {
        // Points the same database name at another file. The template is looked up by that file's
        // name, so new.db3 and plain.db3 can be treated differently under one database.
        server->config->set(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                            dir.filePath(file));
        // Cleared here so that the events afterwards belong to this run alone and two runs can be
        // compared.
        server->scripts->events.clear();
        // The variable is set just around the update; its presence is what makes the run save a
        // template into the folder.
        if (saveTemplate)
            qputenv(StructureTemplatesOutVar, QFile::encodeName(templates.path()));
        // Reindexing is asked for on purpose: tables that counted as found and not as made would
        // then add REINDEX_TABLE events.
        const HRESULT hr = manager->Update(QString(), ufUpdate | ufReindex, nullptr);
        // Unset at once, whatever the result, since a variable left in the environment would make
        // later runs write templates too.
        qunsetenv(StructureTemplatesOutVar);
        // The marker row is added after the update has finished, so it is in the template and not
        // in the database that run made.
        if (saveTemplate) {
            TSqliteConnection(templates.filePath(file), {})
                .Execute(QStringLiteral("insert into EDIZM (KOD) values ('шт')"));
        }
        return hr;
    }
    // What the file holds: its schema in the order it was made, then the
    // rows of EDIZM; its integrity checked.
    QStringList contents(const QString &file)
    {
        // Opened for reading alone, so that looking at the file cannot change what is compared.
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(dir.filePath(file), options);
        QStringList lines;
        // SQLite answers one row "ok" for an intact file and otherwise a row for each problem, so
        // each problem is reported as a failure of its own.
        c.Query(QStringLiteral("pragma integrity_check"), {},
                [&](const QVariantList &row) { EXPECT_EQ(row.value(0).toString(), QStringLiteral("ok")); });
        // Ordered by rowid, the schema comes in the order it was made, so comparing two files also
        // compares the order in which their tables and indexes were created.
        c.Query(QStringLiteral("select type, name, sql from sqlite_master order by rowid"), {},
                [&](const QVariantList &row) {
                    lines.append(row.value(0).toString() + u' ' + row.value(1).toString() + u' ' +
                                 row.value(2).toString());
                });
        // Some updates may end before EDIZM exists, and a select from a missing table would be an
        // error.
        if (c.HasTable(QStringLiteral("EDIZM")))
            c.Query(QStringLiteral("select KOD from EDIZM"), {}, [&](const QVariantList &row) {
                // The prefix keeps rows apart from schema lines, and since rows come after the
                // schema, last() finds the marker row.
                lines.append(QStringLiteral("row ") + row.value(0).toString());
            });
        return lines;
    }

    // Apart from the folder of the databases, so templates do not show in the listings of that
    // folder.
    QTemporaryDir templates;
    // The folder setting found by SetUp, handed back unchanged by TearDown.
    std::optional<QString> before;
};

// The same database is made twice, first by statements and then from the template. The files may
// differ by the marker row, the events not at all.
TEST_F(TZRNDbManagerTemplate, ANewDatabaseTakesItsTemplateWithTheSameEvents)
{
    ASSERT_EQ(updateNew(QStringLiteral("new.db3"), true), S_OK) << TakeLastErrorText().toStdString();
    // Taken without the marker row, because the row went into the template and not into this file.
    const QStringList made = contents(QStringLiteral("new.db3"));
    const QStringList events = server->scripts->events;
    ASSERT_TRUE(QFileInfo::exists(templates.filePath(QStringLiteral("new.db3"))));

    // The file must be gone, because a database that already holds tables takes no template.
    QFile::remove(dir.filePath(QStringLiteral("new.db3")));
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), S_OK) << TakeLastErrorText().toStdString();
    // The schema is the same in the same order, and the row the update itself does not write
    // proves that the pages came from the template.
    EXPECT_EQ(contents(QStringLiteral("new.db3")), made + QStringList{QStringLiteral("row шт")});
    // the tables count as made: none is reindexed
    EXPECT_EQ(server->scripts->events, events);

    // a database that holds tables already takes none
    TSqliteConnection(dir.filePath(QStringLiteral("new.db3")), {})
        .Execute(QStringLiteral("delete from EDIZM"));
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), S_OK);
    // The marker row was deleted just before. Had the template been copied over the file again,
    // the row would be back.
    EXPECT_EQ(contents(QStringLiteral("new.db3")), made);
}

// The copy is written beside the new file and renamed over it once synced
// (no partial database is ever under the file's name): what is left is the
// file alone, with the rights the library gave it, and the connection the
// update kept reads the copy, so the next opening takes it.
TEST_F(TZRNDbManagerTemplate, TheCopyTakesTheNewFilesPlaceWhole)
{
    ASSERT_EQ(updateNew(QStringLiteral("new.db3"), true), S_OK);
    QFile::remove(dir.filePath(QStringLiteral("new.db3")));
    // A probe file made by the library itself shows which rights a new database gets under the
    // current umask; the copy has to end up with the same.
    TSqliteOpenOptions create;
    create.create = true;
    TSqliteConnection(dir.filePath(QStringLiteral("probe.db3")), create);
    const QFileDevice::Permissions libraryMakes =
        QFileInfo(dir.filePath(QStringLiteral("probe.db3"))).permissions();
    QFile::remove(dir.filePath(QStringLiteral("probe.db3")));
    // Hidden files are listed too, so a leftover whose name begins with a dot would be noticed.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // The expected listing is the folder as it was plus the new database, sorted to agree with the
    // order of entryList.
    files.append(QStringLiteral("new.db3"));
    files.sort();

    // The connection is noted while the update is running, because it is no longer to be had from
    // the driver once the update has closed the database.
    TSqlConnection *updating = nullptr;
    server->scripts->onEvent = [&](const QString &name) {
        if (name == QStringLiteral("AFTER_UPDATE_TABLE"))
            updating = sqlite->Connection(QStringLiteral("Данные"));
    };
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), S_OK) << TakeLastErrorText().toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("new.db3"))).permissions(), libraryMakes);
    ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Данные"), false), S_OK);
    // Without this, two null pointers would compare equal below.
    ASSERT_TRUE(updating);
    // The same object comes back, so the driver kept the connection instead of opening the file
    // anew.
    EXPECT_EQ(sqlite->Connection(QStringLiteral("Данные")), updating);
    // Asked through the kept connection: if it still read the empty file the copy replaced, VALUTA
    // would be missing.
    EXPECT_TRUE(sqlite->TableExists(QStringLiteral("Данные"), QStringLiteral("VALUTA")));
    sqlite->CloseDatabase(QStringLiteral("Данные"));
    EXPECT_EQ(contents(QStringLiteral("new.db3")).last(), QStringLiteral("row шт"));
}

// A start cut short before its copy's rename left the copy beside the empty
// file; the next start's copy removes it, not the copy of a running process
// nor a file of another name.
TEST_F(TZRNDbManagerTemplate, TheCopyOfAProcessThatIsGoneIsRemovedByTheNext)
{
    ASSERT_EQ(updateNew(QStringLiteral("new.db3"), true), S_OK);
    QFile::remove(dir.filePath(QStringLiteral("new.db3")));
    // A child that exits at once yields a process id that was real and now belongs to no process.
    const pid_t child = ::fork();
    // _exit leaves without running the exit handlers or flushing the buffers the child inherited
    // from the test program.
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    // The child has to be waited for: until then it stays as a zombie, and its id still counts as
    // an existing process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // A copy's name is the database file's name, ".tmp.", the id of the process that wrote it and
    // one more number.
    const QString gone = QStringLiteral("new.db3.tmp.%1.1").arg(child);
    // Each of these differs in one respect from the name to be removed: the id of a process that
    // runs, the parent of this one; something that is no id at all; and the dead id beside another
    // database's name.
    const QStringList kept{QStringLiteral("new.db3.tmp.%1.1").arg(::getppid()),
                           QStringLiteral("new.db3.tmp.x.1"),
                           QStringLiteral("other.db3.tmp.%1.1").arg(child)};
    for (const QString &name : QStringList{gone} + kept) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SQLite format 3");
    }
    // This update writes a copy of its own, and that is when the leftovers beside the file are
    // looked through.
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), S_OK) << TakeLastErrorText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(gone)));
    for (const QString &name : kept)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    EXPECT_EQ(contents(QStringLiteral("new.db3")).last(), QStringLiteral("row шт"));
}

// The start writes the copy ahead for a file that is not there yet; the
// update renames that copy over the new file, which holds what a copy of its
// own would, and nothing is left beside it.
TEST_F(TZRNDbManagerTemplate, TheCopyWrittenAheadIsTheOneTheNewFileTakes)
{
    ASSERT_EQ(updateNew(QStringLiteral("new.db3"), true), S_OK);
    const QStringList made = contents(QStringLiteral("new.db3"));
    QFile::remove(dir.filePath(QStringLiteral("new.db3")));
    // Listed before anything is written ahead, as the base for the comparison at the end.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    PrepareSqliteTemplateCopies({{dir.filePath(QStringLiteral("new.db3"))}}, templates.path());
    // The writing has to be finished before the folder is listed.
    FinishSqliteTemplateCopies();
    const QStringList ahead = QDir(dir.path()).entryList({QStringLiteral("new.db3.tmp.*")}, QDir::Files);
    // Exactly one copy waits beside the place of the new file, which does not exist yet.
    ASSERT_EQ(ahead.size(), 1);
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), S_OK) << TakeLastErrorText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(ahead.first()))) << "renamed over the new file";
    EXPECT_EQ(contents(QStringLiteral("new.db3")), made + QStringList{QStringLiteral("row шт")});
    // The copy has been taken, so the release has nothing of it left to remove and must leave the
    // new database alone.
    ReleaseSqliteTemplateCopies();
    QStringList after = before + QStringList{QStringLiteral("new.db3")};
    after.sort();
    // The folder gained new.db3 and nothing else, so neither a copy nor a side file of SQLite is
    // left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), after);
}

// A copy of a template changed since is not taken: the new file gets the
// template as it is now, and the release removes the old copy. Files with
// contents, read-only ones and those without a template get no copy.
TEST_F(TZRNDbManagerTemplate, ACopyOfAnEarlierTemplateIsLeftAndRemoved)
{
    // Four files are offered and one qualifies. The others each fail one condition: kept.db3
    // already has contents, ro.db3 is marked read-only, and none.db3 has no template.
    ASSERT_EQ(updateNew(QStringLiteral("new.db3"), true), S_OK);
    QFile::remove(dir.filePath(QStringLiteral("new.db3")));
    QFile::copy(templates.filePath(QStringLiteral("new.db3")),
                templates.filePath(QStringLiteral("kept.db3")));
    QFile::copy(templates.filePath(QStringLiteral("new.db3")), dir.filePath(QStringLiteral("kept.db3")));
    // The read-only file gets a template of its own, so the lack of one cannot be the reason it is
    // passed over.
    QFile::copy(templates.filePath(QStringLiteral("new.db3")), templates.filePath(QStringLiteral("ro.db3")));
    TSqlitePreloadFile readOnly{dir.filePath(QStringLiteral("ro.db3"))};
    readOnly.readOnly = true;
    PrepareSqliteTemplateCopies({{dir.filePath(QStringLiteral("new.db3"))},
                                 {dir.filePath(QStringLiteral("kept.db3"))},
                                 readOnly,
                                 {dir.filePath(QStringLiteral("none.db3"))}},
                                templates.path());
    FinishSqliteTemplateCopies();
    const QStringList ahead = QDir(dir.path()).entryList({QStringLiteral("*.tmp.*")}, QDir::Files);
    // The whole listing must be the one copy for new.db3. If there were none, value(0) would give
    // a list with one empty name, which does not equal the empty listing, so the assertion fails
    // then too.
    ASSERT_EQ(ahead, QStringList{QDir(dir.path()).entryList({QStringLiteral("new.db3.tmp.*")}).value(0)});

    // Changes the template after the copy was written, so the copy has the row шт and the template
    // now has кг as well.
    TSqliteConnection(templates.filePath(QStringLiteral("new.db3")), {})
        .Execute(QStringLiteral("insert into EDIZM (KOD) values ('кг')"));
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), S_OK) << TakeLastErrorText().toStdString();
    // This row is in the template as it stands now and not in the copy written ahead, so the
    // update must have noticed the change.
    EXPECT_TRUE(contents(QStringLiteral("new.db3")).contains(QStringLiteral("row кг")));
    // The update passes the outdated copy over without deleting it; the removal is left to the
    // release below.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(ahead.first())));
    ReleaseSqliteTemplateCopies();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.tmp.*")}, QDir::Files).isEmpty());
}

// A template whose tables no longer agree with the definitions must leave no trace: the result is
// compared with a file made without any template.
TEST_F(TZRNDbManagerTemplate, ATemplateOtherDefinitionsMadeIsUndone)
{
    ASSERT_EQ(updateNew(QStringLiteral("new.db3"), true), S_OK);
    QFile::remove(dir.filePath(QStringLiteral("new.db3")));
    // The template was saved before this field existed, so its VALUTA differs from the definition
    // while its EDIZM still agrees.
    valuta->AddField<TStringField>(QStringLiteral("NAME"), 40);
    // The template folder is set aside for plain.db3, so the file to compare with comes from the
    // statements alone.
    const std::optional<QString> own = SetStructureTemplateFolder(QString());
    ASSERT_EQ(updateNew(QStringLiteral("plain.db3")), S_OK);
    SetStructureTemplateFolder(own);
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), S_OK) << TakeLastErrorText().toStdString();
    // The marker row is missing as well, although EDIZM itself agreed: the template is given up as
    // a whole and not table by table.
    EXPECT_EQ(contents(QStringLiteral("new.db3")), contents(QStringLiteral("plain.db3")));
}

// A template brings in all its tables at once, but an update stopped halfway must leave the same
// tables as one that makes them one by one.
TEST_F(TZRNDbManagerTemplate, ATableTheRefusedUpdateDidNotReachIsNotMade)
{
    ASSERT_EQ(updateNew(QStringLiteral("new.db3"), true), S_OK);
    // the update ends before VALUTA, as it does without a template
    server->scripts->onEvent = [&](const QString &name) {
        // Set once EDIZM is done, so the next BEFORE_UPDATE_TABLE, the one for VALUTA, is refused.
        // Refusing it from the start would already stop EDIZM.
        if (name == QStringLiteral("AFTER_UPDATE_TABLE"))
            server->scripts->refuse.insert(QStringLiteral("BEFORE_UPDATE_TABLE"), QStringLiteral("занято"));
    };
    const std::optional<QString> own = SetStructureTemplateFolder(QString());
    ASSERT_EQ(updateNew(QStringLiteral("plain.db3")), E_FAIL);
    SetStructureTemplateFolder(own);
    // The first run left its refusal in place, and with it the second would stop at EDIZM; the
    // handler sets it again at the right moment.
    server->scripts->refuse.clear();
    QFile::remove(dir.filePath(QStringLiteral("new.db3")));
    ASSERT_EQ(updateNew(QStringLiteral("new.db3")), E_FAIL);
    const QStringList plain = contents(QStringLiteral("plain.db3"));
    // The reference itself is checked first. Otherwise two empty files would pass as equal.
    EXPECT_FALSE(plain.filter(QStringLiteral("EDIZM")).isEmpty());
    EXPECT_TRUE(plain.filter(QStringLiteral("VALUTA")).isEmpty());
    // VALUTA was in the template and is gone, while EDIZM keeps the template's pages with their
    // row.
    EXPECT_EQ(contents(QStringLiteral("new.db3")), plain + QStringList{QStringLiteral("row шт")});
}

// Three ways for a database to be left out: refused with a reason, its tables skipped without one,
// and no driver for its type.
TEST_F(TZRNDbManagerUpdate, ARefusedDatabaseOrMissingDriverFails)
{
    server->scripts->refuse.insert(QStringLiteral("BEFORE_UPDATE_DATABASE"), QStringLiteral("занято"));
    EXPECT_EQ(manager->Update(QString(), ufUpdate, nullptr), E_FAIL);
    // The reason is logged as it is, without the heading that a failure in a table's step gets.
    EXPECT_EQ(server->scripts->log, QStringList{QStringLiteral("занято")});
    EXPECT_FALSE(server->scripts->events.contains(QStringLiteral("UPDATE_DATABASE_TABLES Данные")));

    // "UPDATE_DATABASE_TABLES" refused without a text: the tables are skipped, the rest runs.
    server->scripts->refuse.clear();
    server->scripts->events.clear();
    // An empty reason is a wish to skip and not an error, so the run ends with S_OK.
    server->scripts->refuse.insert(QStringLiteral("UPDATE_DATABASE_TABLES"), QString());
    EXPECT_EQ(manager->Update(QString(), ufUpdate, nullptr), S_OK);
    EXPECT_FALSE(server->scripts->events.contains(QStringLiteral("UPDATE_TABLE EDIZM")));
    EXPECT_TRUE(server->scripts->events.contains(QStringLiteral("AFTER_UPDATE_DATABASE Данные")));

    // This host has no driver for the type, which is found out from the changed configuration
    // without opening anything.
    server->config->set(QStringLiteral("Databases\\Данные"), QStringLiteral("type"),
                        QStringLiteral("POSTGRES"));
    EXPECT_EQ(manager->Update(QString(), ufUpdate, nullptr), E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Не загружен драйвер для Данные"));
    // The early way out over a missing driver has to clear the busy state as well.
    EXPECT_FALSE(manager->Busy());
}

// A check must not create the database it was asked to check, so a missing file is a failure to
// open.
TEST_F(TZRNDbManagerUpdate, MissingFileWhenOnlyCheckingCannotOpen)
{
    EXPECT_EQ(manager->Update(QString(), ufCheckStructure, nullptr), E_FAIL);
    EXPECT_EQ(server->scripts->log, QStringList{QStringLiteral("Ошибка открытия базы данных Данные")});
    EXPECT_EQ(server->fired, QStringList{QStringLiteral("MAINBEFOREUPDATE")}) << "a check closes no tables";
}

// The inner call is made from a script event, that is, in the middle of the outer update.
TEST_F(TZRNDbManagerUpdate, ASecondUpdateWhileOneRunsIsRefused)
{
    // Starts as S_OK, so if the event never came the final comparison would fail instead of
    // passing unnoticed.
    HRESULT inner = S_OK;
    server->scripts->onEvent = [&](const QString &name) {
        if (name == QStringLiteral("BEFORE_UPDATE_DATABASE"))
            inner = manager->Update(QString(), ufUpdate, nullptr);
    };
    // The refused inner call must not disturb the outer run, which still ends well.
    EXPECT_EQ(manager->Update(QString(), ufUpdate, nullptr), S_OK);
    EXPECT_EQ(inner, E_FAIL);
}

// Whether an update runs depends on the setting, on the force switch and, where the user is asked,
// on the answer. The counter shows which of the calls asked.
TEST_F(TZRNDbManagerUpdate, CheckUpdateFollowsTheSettingAndTheChoice)
{
    const QString s = QStringLiteral("Databases\\Структуры");
    bool forced = false;
    int asked = 0;
    // Reads the variable at each call, so the test can turn the switch on and off in between.
    manager->ForceUpdateSwitch = [&] { return forced; };
    // The first question is cancelled and the second accepted; the selection is filled in both
    // times.
    manager->ChooseDatabases = [&](QString &selection) {
        ++asked;
        selection = QStringLiteral("Данные");
        return asked == 1 ? false : true;
    };
    server->config->set(s, QStringLiteral("Обновление"), QStringLiteral("Нет"));
    // The setting says Нет and nothing forces the update, so it is not started.
    EXPECT_EQ(manager->CheckUpdate(false), E_FAIL);
    forced = true;
    // The switch overrides the setting. No question is asked here, or this call would have used up
    // the cancelled answer.
    EXPECT_EQ(manager->CheckUpdate(false), S_OK);
    EXPECT_NE(manager->CheckUpdate(true), S_OK) << "cancelled";
    // The selection is kept although the dialog was cancelled.
    EXPECT_EQ(server->config->ReadString(s, QStringLiteral("Список"), QString()), QStringLiteral("Данные"));
    EXPECT_EQ(manager->CheckUpdate(true), S_OK);
    // After the accepted update the setting stands at Нет, so none is due at the next start.
    EXPECT_EQ(server->config->ReadString(s, QStringLiteral("Обновление"), QString()), QStringLiteral("Нет"));

    forced = false;
    server->config->set(s, QStringLiteral("Обновление"), QStringLiteral("silent"));
    // The argument that led to a question before does not do so here, because the setting is
    // silent; the count stays at the two earlier questions.
    EXPECT_EQ(manager->CheckUpdate(true), S_OK);
    EXPECT_EQ(asked, 2) << "silent asks nothing";
}

// Exchange databases are numbered from 0, and a number is free again once its database is closed.
TEST_F(TZRNDbManagerUpdate, ExchangeDatabaseNumbersAreReused)
{
    auto config = MakeCom<TFakeConfig>();
    // Both numbers get a file of their own in the temporary folder.
    for (int i = 0; i < 2; ++i)
        config->set(QStringLiteral("Databases\\EXCHANGEDB%1").arg(i), QStringLiteral("sqlite.file"),
                    dir.filePath(QStringLiteral("x%1.db3").arg(i)));
    QString name, id;
    ASSERT_EQ(manager->OpenExchangeDatabase(config.get(), &name, &id), S_OK);
    EXPECT_EQ(name, QStringLiteral("EXCHANGEDB0"));
    // The id tells the caller which driver serves the database.
    EXPECT_EQ(id, sqlite->GetServerId());
    ASSERT_EQ(manager->OpenExchangeDatabase(config.get(), &name, &id), S_OK);
    EXPECT_EQ(name, QStringLiteral("EXCHANGEDB1"));
    ASSERT_EQ(manager->CloseExchangeDatabase(QStringLiteral("EXCHANGEDB0")), S_OK);
    ASSERT_EQ(manager->OpenExchangeDatabase(config.get(), &name, &id), S_OK);
    // The lowest free number is taken: with 0 closed and 1 still open, the answer is 0 and not 2.
    EXPECT_EQ(name, QStringLiteral("EXCHANGEDB0"));

    // A dataset on it, its table made by the single-table update.
    auto t = DbmTestTable(QStringLiteral("GOODS"), {QStringLiteral("G33")});
    ComPtr<IZRNTableinfo> info;
    // The database is one opened above, and the table does not exist in it until this call makes
    // it.
    ASSERT_EQ(
        manager->CreateExchangeDataset(QStringLiteral("EXCHANGEDB1"), t->DatasetIntf(), true, info.put()),
        S_OK)
        << TakeLastErrorText().toStdString();
    EXPECT_TRUE(manager->TableExists(QStringLiteral("EXCHANGEDB1"), QStringLiteral("GOODS")));
    auto unnamed = DbmTestTable(QString(), {});
    // Without a table name there is nothing to create or look up, so the call fails with a text
    // that names the reason.
    EXPECT_EQ(manager->CreateExchangeDataset(QStringLiteral("EXCHANGEDB1"), unnamed->DatasetIntf(), false,
                                             info.put()),
              E_FAIL);
    EXPECT_EQ(TakeLastErrorText(),
              QStringLiteral("TZRNDbManager.create_exchange_dataset - не указано имя таблицы"));
}

TEST_F(TZRNDbManagerUpdate, CloseTablesFiresBothEventsAndDriversAnswerByTable)
{
    EXPECT_EQ(manager->CloseTables(), S_OK);
    EXPECT_EQ(server->fired,
              (QStringList{QStringLiteral("CLOSETABLES"), QStringLiteral("INTERNALCLOSETABLES")}));
    ComPtr<IZRNTableinfo> info;
    EXPECT_EQ(manager->GetTableInfo(QStringLiteral("NOSUCH"), info.put()), E_FAIL);
    ComPtr<ITableList> list;
    // The manager hands out its table list as an interface of its own.
    ASSERT_EQ(manager->QueryInterface(IID_ITableList, list.putVoid()), S_OK);
    // With no database named, the tables of all are counted: EDIZM and VALUTA.
    EXPECT_EQ(list->GetTableCount(QString()), 2);
    // regression: a statement on a database nobody opened answered S_OK as if it had run
    EXPECT_EQ(manager->ExecSQL(QStringLiteral("Нет такой"), QStringLiteral("delete from x"), nullptr, false,
                               nullptr),
              E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("База данных \"Нет такой\" не открыта"));
    // regression: a database whose driver is not loaded answered S_OK as well
    server->config->set(QStringLiteral("Databases\\Чужая"), QStringLiteral("type"), QStringLiteral("ORACLE"));
    // Starts at -1, so the 0 expected below shows that the count is set on failure too and the
    // caller does not read an old value.
    int rows = -1;
    EXPECT_EQ(
        manager->ExecSQL(QStringLiteral("Чужая"), QStringLiteral("delete from x"), nullptr, false, &rows),
        E_FAIL);
    EXPECT_EQ(TakeLastErrorText(), QStringLiteral("Не загружен драйвер для Чужая"));
    EXPECT_EQ(rows, 0);
}

// A configuration that tells its change stamp and counts the reads of a database's type.
class TDbmStampedConfig : public TFakeConfig
{
public:
    // The stamp is an object of its own, which the configuration hands out when asked for the
    // interface.
    struct TStamp : TInterfacedObject<IZRNConfigStamp>
    {
        quint64 GetChangeStamp() override { return value; }
        // The tests move this by hand. Zero stands for a stamp that cannot be told.
        quint64 value = 1;
    };

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        // The comparison adds one for the ident "type" and nothing for others, so reads of other
        // settings do not disturb the count.
        typeReads += ident == QStringLiteral("type");
        return TFakeConfig::ReadString(section, ident, defaultValue);
    }

    ComPtr<TStamp> stamp = MakeCom<TStamp>();
    // How often a type was looked up in the configuration and not taken from what the manager
    // kept.
    int typeReads = 0;

protected:
    // Answers for the stamp's interface by asking the stamp object, and refuses the other
    // interfaces that arrive here.
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        return iid == IID_IZRNConfigStamp ? stamp->QueryInterface(iid, object) : E_NOINTERFACE;
    }
};

TEST_F(TZRNDbManagerUpdate, ADatabaseTypeIsReadAgainOnlyWhenTheConfigurationMayHaveChanged)
{
    auto config = MakeCom<TDbmStampedConfig>();
    config->set(QStringLiteral("Databases\\Чужая"), QStringLiteral("type"), QStringLiteral("SQLITE"));
    // The configuration is exchanged before the manager is made, so all its reads go through the
    // counting one.
    server->config = config;
    auto stamped = MakeCom<TZRNDbManager>(nullptr, server.get());
    const QString db = QStringLiteral("Чужая");

    EXPECT_TRUE(stamped->GetDriverForDatabase(db));
    // Written in capitals, the name must find the type kept for the first spelling; a second entry
    // would cost a second read.
    EXPECT_TRUE(stamped->GetDriverForDatabase(QStringLiteral("ЧУЖАЯ")));
    EXPECT_EQ(config->typeReads, 1) << "the same stamp: read once";

    // Another workplace or the settings dialog changed it: the stamp moves.
    config->set(QStringLiteral("Databases\\Чужая"), QStringLiteral("type"), QStringLiteral("ORACLE"));
    // Changing the value alone is not noticed; it is the moved stamp that makes the manager read
    // again.
    config->stamp->value = 2;
    // ORACLE has no driver here, so a null answer shows that the new type was read and not the
    // kept SQLITE.
    EXPECT_FALSE(stamped->GetDriverForDatabase(db)) << "the changed type is seen";
    EXPECT_EQ(config->typeReads, 2);

    // A stamp that cannot be told keeps nothing.
    config->set(QStringLiteral("Databases\\Чужая"), QStringLiteral("type"), QStringLiteral("SQLITE"));
    config->stamp->value = 0;
    EXPECT_TRUE(stamped->GetDriverForDatabase(db));
    EXPECT_TRUE(stamped->GetDriverForDatabase(db));
    // Two reads had been counted, and each of the two calls with stamp zero adds one, 2 + 2 = 4.
    EXPECT_EQ(config->typeReads, 4);
    // This manager was made by the test and not by the fixture, so the test also disconnects it.
    stamped->Disconnect();
}

// The start's structure check compared nothing for the SQL databases, so a
// table that had lost its indexes was never offered the update again.
class DbmStructureCheck : public DbmSqliteHost
{
protected:
    // Lives as long as the fixture, since the manager's list refers to the definition after it is
    // registered.
    std::unique_ptr<TcdsTable> t =
        DbmTestTable(QStringLiteral("KDT_G44"), {QStringLiteral("ND"), QStringLiteral("G44")});
    // a table registered later; it outlives the table list as the first does
    std::unique_ptr<TcdsTable> added = DbmTestTable(QStringLiteral("KDT_NEW"), {QStringLiteral("ND")});

    // The table with its two indexes made by a silent update.
    void makeTheTablesSilently()
    {
        server->scripts = MakeCom<TDbmTestScripts>();
        // ID is the primary key, ND becomes KDT_G44_1 and ND;G44 becomes KDT_G44_2, the index the
        // tests drop.
        t->SetIndexes({QStringLiteral("ID"), QStringLiteral("ND"), QStringLiteral("ND;G44")});
        registerTable(t.get());
        server->config->set(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                            QStringLiteral("silent"));
        // A fatal failure here leaves just this helper, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(manager->CheckUpdate(true), S_OK) << TakeLastErrorText().toStdString();
    }
};

// The lost index is found in two places, by the check of the files at the start and by the check
// of the open tables. Each must make the update due, and the update must repair the table.
TEST_F(DbmStructureCheck, ATableThatLostAnIndexIsOfferedTheUpdateAgain)
{
    server->scripts = MakeCom<TDbmTestScripts>();
    t->SetIndexes({QStringLiteral("ID"), QStringLiteral("ND"), QStringLiteral("ND;G44")});
    registerTable(t.get());
    const QString s = QStringLiteral("Databases\\Структуры");
    int asked = 0;
    // Accepts each time and counts, so the count tells a silent update from one that was asked
    // about.
    manager->ChooseDatabases = [&](QString &) { return ++asked > 0; };
    server->config->set(s, QStringLiteral("Обновление"), QStringLiteral("silent"));
    ASSERT_EQ(manager->CheckUpdate(true), S_OK) << TakeLastErrorText().toStdString();
    // S_FALSE means that nothing is due, S_OK that an update is.
    EXPECT_EQ(manager->CheckDatabaseFiles(false), S_FALSE) << "nothing to do";
    const int check = ufCheckStructure | ufCheckContents | 0x0800;
    // A check of the tables just made has to pass, or the failures further down would prove
    // nothing.
    ASSERT_EQ(manager->Update(QString(), check, nullptr), S_OK)
        << server->scripts->log.join(u'\n').toStdString();

    // The database is opened first because a statement on a closed one is refused.
    const auto dropIndex = [&] {
        ASSERT_TRUE(SUCCEEDED(sqlite->OpenDatabase(QStringLiteral("Данные"), false)));
        int rows = 0;
        ASSERT_EQ(manager->ExecSQL(QStringLiteral("Данные"), QStringLiteral("drop index \"KDT_G44_2\""),
                                   nullptr, false, &rows),
                  S_OK);
    };
    // at the start: the update is due, and asked as any other
    dropIndex();
    EXPECT_EQ(manager->CheckDatabaseFiles(false), S_OK);
    EXPECT_EQ(manager->CheckDatabaseFiles(true), S_OK);
    // The setting has moved from silent to Да, so the next CheckUpdate asks before it updates.
    EXPECT_EQ(server->config->ReadString(s, QStringLiteral("Обновление"), QString()), QStringLiteral("Да"));
    EXPECT_EQ(manager->CheckUpdate(true), S_OK) << TakeLastErrorText().toStdString();
    // The silent update at the top did not ask, so this is the first question.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(manager->Update(QString(), check, nullptr), S_OK)
        << server->scripts->log.join(u'\n').toStdString();

    // the check of the tables once they are open names the index and makes the update due
    dropIndex();
    // Created just for this part, so that the one text expected is the report of the failed check.
    TDialogAnswers answers;
    EXPECT_EQ(manager->Update(QString(), check, nullptr), E_FAIL);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("В таблице KDT_G44 нет индекса KDT_G44_2")))
        << answers.texts().first().toStdString();
    EXPECT_EQ(server->config->ReadString(s, QStringLiteral("Обновление"), QString()), QStringLiteral("Да"));
    EXPECT_EQ(manager->CheckUpdate(true), S_OK);
    // The finished update sets the setting back, so the repaired database is not offered again.
    EXPECT_EQ(server->config->ReadString(s, QStringLiteral("Обновление"), QString()), QStringLiteral("Нет"));
    EXPECT_EQ(manager->Update(QString(), check, nullptr), S_OK)
        << server->scripts->log.join(u'\n').toStdString();
}

// The start checks a database table by table only when its structure or
// its tables' definitions changed since the last complete check.
// A client table's fields go into the digest as they are, without a
// description of each: the same digest as through its description's fields
// (a copy of the description reads those), or each start would check anew.
TEST_F(DbmStructureCheck, TheDigestOfAClientTableIsThatOfItsDescription)
{
    t->SetIndexes({QStringLiteral("ID"), QStringLiteral("ND")});
    // A calculated field belongs to the dataset but not to the stored table, so both ways of
    // reading the fields have to treat it alike.
    t->AddField<TIntegerField>(QStringLiteral("CALC"), 0, fkCalculated);
    ASSERT_TRUE(SUCCEEDED(sqlite->OpenDatabase(QStringLiteral("Данные"), true)));
    // The copy is read through the description's interface, which is the slower way the direct
    // reading must agree with.
    const auto copy = MakeCom<TZRNDescriptionCopy>(t->DatasetIntf());
    const QString direct = SqlStructureDigest(sqlite.get(), QStringLiteral("Данные"), {t->DatasetIntf()});
    EXPECT_EQ(direct.size(), 32);
    EXPECT_EQ(SqlStructureDigest(sqlite.get(), QStringLiteral("Данные"), {copy.get()}), direct);
    // Renames a field in the definition while the database stays as it was; the digest has to
    // move, since it covers the definitions too.
    t->FieldByName(QStringLiteral("ND"))->SetFieldName(QStringLiteral("ND2"));
    EXPECT_NE(SqlStructureDigest(sqlite.get(), QStringLiteral("Данные"), {t->DatasetIntf()}), direct);
}

// The digest workplaces kept from earlier starts: a change of how it is
// reckoned would make every workplace check its tables once more. Texts of
// every length modulo four, so that each joins the words at another place.
TEST_F(DbmStructureCheck, TheDigestIsTheOneEarlierStartsKept)
{
    t->SetIndexes({QStringLiteral("ID"), QStringLiteral("ND;G44")});
    ASSERT_TRUE(SUCCEEDED(sqlite->OpenDatabase(QStringLiteral("Данные"), true)));
    // The statements are written out here and not made by the update, so the schema text behind
    // the expected digest stays fixed even if the update's wording changes.
    for (const char *sql :
         {"create table \"KDT_G44\" (\"ID\" integer primary key, \"ND\" varchar(20), "
          "\"G44\" varchar(250))",
          "create index \"KDT_G44_1\" on \"KDT_G44\" (\"ND\", \"G44\")", "create table \"Т\" (\"Поле\" text)",
          "create table \"ABCDE\" (\"FGHIJKL\" text)"}) {
        int rows = 0;
        ASSERT_EQ(sqlite->ExecSQL(QStringLiteral("Данные"), QString::fromUtf8(sql), nullptr, false, &rows),
                  S_OK)
            << sql;
    }
    // A mismatch means that the reckoning has changed, and with it the digests already stored in
    // configurations.
    EXPECT_EQ(SqlStructureDigest(sqlite.get(), QStringLiteral("Данные"), {t->DatasetIntf()}),
              QStringLiteral("dafe3a1538d84b0847ce96f0c968fd0d"));
}

TEST_F(DbmStructureCheck, ACheckedStructureIsCheckedAgainWhenItOrItsDefinitionsChange)
{
    server->scripts = MakeCom<TDbmTestScripts>();
    t->SetIndexes({QStringLiteral("ID"), QStringLiteral("ND")});
    registerTable(t.get());
    const QString s = QStringLiteral("Databases\\Структуры");
    server->config->set(s, QStringLiteral("Обновление"), QStringLiteral("silent"));
    ASSERT_EQ(manager->CheckUpdate(true), S_OK) << TakeLastErrorText().toStdString();
    // Reads the stored digest afresh at each call, so it can be compared before and after a check.
    const auto checked = [&] {
        return server->config->ReadString(QStringLiteral("Databases\\Данные"),
                                          QStringLiteral("structure.checked"), QString());
    };
    EXPECT_EQ(manager->CheckDatabaseFiles(false), S_FALSE);
    const QString first = checked();
    EXPECT_EQ(first.size(), 32) << "a complete check keeps its digest";
    // the same in every process: not of the hashing seed each process draws
    QHashSeed::resetRandomGlobalSeed();
    // The new seed changes how Qt's hash containers order their entries; a digest that followed
    // that order would come out different here.
    EXPECT_EQ(manager->CheckDatabaseFiles(false), S_FALSE);
    EXPECT_EQ(checked(), first);

    // an index of the database's own: nothing lacks, the digest follows
    int rows = 0;
    // An index the definitions do not know changes the schema, and so the digest, but the database
    // lacks nothing by it.
    ASSERT_EQ(manager->ExecSQL(QStringLiteral("Данные"),
                               QStringLiteral("create index \"OWN\" on \"KDT_G44\" (\"G44\")"), nullptr,
                               false, &rows),
              S_OK);
    EXPECT_EQ(manager->CheckDatabaseFiles(false), S_FALSE);
    // The check ran again, found nothing missing and stored the digest of the changed schema,
    // which spares the next start the same work.
    EXPECT_NE(checked(), first);

    // a table the definitions gained is missed in the unchanged database
    registerTable(added.get());
    // The database is as it was; the digest differs because the list of definitions grew, and the
    // check then misses KDT_NEW.
    EXPECT_EQ(manager->CheckDatabaseFiles(false), S_OK);
}

// The start's digest takes the schema's listing the preload worker read
// when the file opened: an index another workplace dropped after that is
// still found, and an unchanged file still passes without a check.
TEST_F(DbmStructureCheck, TheListingReadAheadDigestsTheFileAsItStandsAtTheCheck)
{
    ASSERT_NO_FATAL_FAILURE(makeTheTablesSilently());
    const QString file = dir.filePath(QStringLiteral("data.db3"));
    // Releases the preloaded connections on each way out, a failed assertion in the loop included.
    const auto done = qScopeGuard([] { ReleasePreloadedSqliteConnections(); });
    // The first round leaves the file as the worker read it, the second changes it after the
    // reading.
    for (const bool dropped : {false, true}) {
        // the next start: a file of its own inode, which the connection the
        // driver kept from the last one no longer opens
        sqlite->CloseDatabase(QStringLiteral("Данные"));
        const QString copy = file + QStringLiteral(".copy");
        ASSERT_TRUE(QFile::copy(file, copy));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::rename(copy, file));
        PreloadSqliteConnections({{file, false, 15000}});
        // The worker has to be done before the index is dropped, so that its listing still
        // contains the index.
        FinishSqlitePreload();
        if (dropped)
            TSqliteConnection(file, {}).Execute(QStringLiteral("drop index \"KDT_G44_2\""));
        // Going by the old listing alone would answer S_FALSE in the second round as well.
        EXPECT_EQ(manager->CheckDatabaseFiles(false), dropped ? S_OK : S_FALSE) << dropped;
        EXPECT_EQ(PreloadedSqliteConnectionCount(), 0) << "the worker's connection was taken";
    }
}

// A complete update or check keeps the digest it leaves: the check of the
// tables that follows it (the first start makes the tables, then checks
// them) and the next start's check of the files pass the unchanged
// database without checking it table by table; a change of it is checked.
TEST_F(DbmStructureCheck, ACompleteUpdateSparesTheCheckThatFollowsUntilTheStructureChanges)
{
    ASSERT_NO_FATAL_FAILURE(makeTheTablesSilently());
    EXPECT_EQ(
        server->config
            ->ReadString(QStringLiteral("Databases\\Данные"), QStringLiteral("structure.checked"), QString())
            .size(),
        32)
        << "the update keeps its digest";
    const int check = ufCheckStructure | ufCheckContents | 0x0800;
    // The event a script gets when a table is really compared with its definition, so its absence
    // shows that the table was passed over.
    const QString tableChecked = QStringLiteral("CHECK_TABLE_STRUCTURE KDT_G44");
    // Drops the events of the update that made the tables, so what follows belongs to the check.
    server->scripts->events.clear();
    ASSERT_EQ(manager->Update(QString(), check, nullptr), S_OK);
    EXPECT_FALSE(server->scripts->events.contains(tableChecked))
        << server->scripts->events.join(u'\n').toStdString();
    EXPECT_TRUE(server->scripts->events.contains(QStringLiteral("CHECK_DATABASE_STRUCTURE Данные")))
        << "the database's own events come as before";
    EXPECT_EQ(manager->CheckDatabaseFiles(false), S_FALSE) << "nothing to do";

    ASSERT_TRUE(SUCCEEDED(sqlite->OpenDatabase(QStringLiteral("Данные"), false)));
    int rows = 0;
    ASSERT_EQ(manager->ExecSQL(QStringLiteral("Данные"), QStringLiteral("drop index \"KDT_G44_2\""), nullptr,
                               false, &rows),
              S_OK);
    TDialogAnswers answers;
    // The stored digest no longer fits the schema without the index, so the tables are compared
    // again and the loss is reported.
    EXPECT_EQ(manager->Update(QString(), check, nullptr), E_FAIL) << "the changed database is checked";
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("нет индекса KDT_G44_2")));
    EXPECT_EQ(server->config->ReadString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                                         QString()),
              QStringLiteral("Да"))
        << "and the update is offered";
}

// The selection is a text of database names in which an empty one means all. Both directions are
// covered, ticks to text and text to ticks.
TEST(TfmUpdateConfig, TicksFromTheSelectionAndAllTickedSavesEmpty)
{
    TfmUpdateConfig form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Обновление данных"));
    const QStringList dbs{QStringLiteral("Данные"), QStringLiteral("Справочники"), QStringLiteral("ТН ВЭД")};
    form.Fill(dbs, QStringLiteral("Справочники"));
    auto *list = form.findChild<QListWidget *>(QStringLiteral("clbDatabases"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form.Selection(), QStringLiteral("Справочники"));
    EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("lbSummary"))->text(), QStringLiteral("Справочники"));
    // Changing a tick updates the summary label at once, without a further call.
    list->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("lbSummary"))->text(),
              QStringLiteral("Справочники, ТН ВЭД"));
    // The third and last tick completes the list. The selection then becomes empty instead of
    // naming all three, so it stands for all databases.
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(form.Selection().isEmpty());
    EXPECT_EQ(form.Summary(), QStringLiteral("Все таблицы."));
    form.Fill(dbs, QString());
    EXPECT_TRUE(form.Selection().isEmpty()) << "an empty selection ticks all";
}

// The structure update on both engines: missing tables are made, missing
// columns added, and rows already there survive.
enum class TDbmEngine { Sqlite, Pg };

// Runs the same cases against a driver module directly. The bodies are in runCase, runIndexCase
// and runWidenCase, so that the SQLite and the PostgreSQL suites can share them.
class DbmStructureUpdate : public ::testing::TestWithParam<TDbmEngine>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString s = QStringLiteral("Databases\\Данные");
        if (GetParam() == TDbmEngine::Pg) {
            // Stands before anything is created, so if SetUp ends here there is no module, and
            // TearDown has nothing to undo.
            DECLDESK_REQUIRE_PG();
            // A random part of eight hexadecimal digits keeps test runs that share a server from
            // meeting in one database.
            pgName = QStringLiteral("dbm_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
            config->set(s, QStringLiteral("type"), QStringLiteral("POSTGRES"));
            config->set(s, QStringLiteral("pg.dbname"), pgName);
            config->set(s, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
            auto pg = MakeCom<TPGDataModule>();
            pg->SetConfig(config.get());
            module = ComPtr<TZRNRemoteDataModule>(pg.get());
        } else {
            config->set(s, QStringLiteral("sqlite.file"), dir.filePath(QStringLiteral("s.db3")));
            auto lite = MakeCom<TSqliteDataModule>();
            lite->SetConfig(config.get());
            module = ComPtr<TZRNRemoteDataModule>(lite.get());
        }
        // The database does not exist yet, so it is opened with leave to create it.
        ASSERT_TRUE(SUCCEEDED(module->OpenDatabase(QStringLiteral("Данные"), true)))
            << TakeLastErrorText().toStdString();
    }
    void TearDown() override
    {
        // SetUp may have ended before the module was made.
        if (!module)
            return;
        // PostgreSQL refuses to drop a database that still has connections, so the module's are
        // closed first.
        module->InternalCloseTables();
        if (!pgName.isEmpty()) {
            // A database cannot be dropped from a connection to itself, hence the one to the
            // server's own postgres database. For SQLite the name is empty, and the file goes with
            // the temporary folder.
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            admin.Execute(QStringLiteral("drop database %1").arg(admin.Dialect().QuoteIdentifier(pgName)));
        }
    }
    void runCase();
    void runIndexCase();
    void runWidenCase();
    IDBDriver2 *driver() { return static_cast<IDBDriver2 *>(module.get()); }
    // Runs a query whose result column must be called N, the field LookupSQL is asked for. A
    // variant left unset reads as 0.
    int count(const QString &sql)
    {
        QVariant v;
        TParams none;
        module->LookupSQL(QStringLiteral("Данные"), sql, QStringLiteral("N"), none, &v);
        return v.toInt();
    }

    // Declared first and so destroyed last, after the module that holds files in it.
    QTemporaryDir dir;
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<TZRNRemoteDataModule> module;
    QString pgName;
};

// One table goes through its life: made, left alone by a repeated update, and widened by a column
// with its row kept. Names that are no plain identifiers are refused at the end.
void DbmStructureUpdate::runCase()
{
    const QString db = QStringLiteral("Данные");
    auto v1 = DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD")});
    bool changed = false;
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, v1->DatasetIntf(), &changed));
    EXPECT_TRUE(changed);
    int rows = 0;
    ASSERT_EQ(driver()->ExecSQL(db, QStringLiteral("insert into \"EDIZM\" (\"KOD\") values ('796')"), nullptr,
                                false, &rows),
              S_OK)
        << TakeLastErrorText().toStdString();
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, v1->DatasetIntf(), &changed));
    // The flag was true from the first call, so this also shows that the function resets it.
    EXPECT_FALSE(changed) << "the same structure changes nothing";

    auto v2 = DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD"), QStringLiteral("NAME")});
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, v2->DatasetIntf(), &changed));
    EXPECT_TRUE(changed);
    // count("NAME") skips nulls and gives 0, count(*) gives 1, in sum 1. A lost row would make it
    // 0, a filled column 2.
    EXPECT_EQ(count(QStringLiteral("select count(\"NAME\") + count(*) as \"N\" from \"EDIZM\"")), 1)
        << "the row is kept and has the new, empty column";

    auto bad = DbmTestTable(QStringLiteral("X\"; drop table \"EDIZM"), {});
    EXPECT_THROW(UpdateSqlTableStructure(driver(), db, bad->DatasetIntf(), &changed), EDBManagerError);
    // names reach the statements only as plain identifiers, of any script
    for (const char *name : {"G44 1", "G\"44", "a-b", "x;y", "A@", "Код-1"}) {
        auto column = DbmTestTable(QStringLiteral("BADCOLUMN"), {QString::fromUtf8(name)});
        EXPECT_THROW(UpdateSqlTableStructure(driver(), db, column->DatasetIntf(), &changed), EDBManagerError)
            << name;
    }
    // Cyrillic letters, digits and underscores are accepted in table and column names alike.
    auto plain = DbmTestTable(QStringLiteral("ЕДИНИЦЫ_2"), {QStringLiteral("Код_1"), QStringLiteral("z9_Z")});
    EXPECT_NO_THROW(UpdateSqlTableStructure(driver(), db, plain->DatasetIntf(), &changed));
    EXPECT_TRUE(changed);
}

// A first update cut short between a table and its indexes left them
// missing for good: the next update only looked for columns.
void DbmStructureUpdate::runIndexCase()
{
    const QString db = QStringLiteral("Данные");
    const bool pg = GetParam() == TDbmEngine::Pg;
    // Asks the engine's own catalogue, so the result does not depend on the check function under
    // test.
    const auto indexCount = [&](const char *name) {
        return count(pg ? QStringLiteral("select count(*) as \"N\" from pg_indexes where indexname = '%1'")
                              .arg(QLatin1String(name))
                        : QStringLiteral("select count(*) as \"N\" from sqlite_master where type = 'index' "
                                         "and name = '%1'")
                              .arg(QLatin1String(name)));
    };
    auto def = DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD"), QStringLiteral("NAME")});
    def->SetIndexes({QStringLiteral("ID"), QStringLiteral("KOD"), QStringLiteral("NAME;KOD")});
    // A missing table is reported as that one line, without naming its columns and indexes as
    // well.
    EXPECT_EQ(CheckSqlTableStructure(driver(), db, def->DatasetIntf()),
              QStringList{QStringLiteral("Нет таблицы EDIZM")});
    bool changed = false;
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, def->DatasetIntf(), &changed));
    EXPECT_TRUE(CheckSqlTableStructure(driver(), db, def->DatasetIntf()).isEmpty());
    EXPECT_EQ(indexCount("EDIZM_1") + indexCount("EDIZM_2"), 2);

    int rows = 0;
    ASSERT_EQ(driver()->ExecSQL(db, QStringLiteral("drop index \"EDIZM_1\""), nullptr, false, &rows), S_OK);
    ASSERT_EQ(driver()->ExecSQL(db, QStringLiteral("drop index \"EDIZM_2\""), nullptr, false, &rows), S_OK);
    // The right name on the wrong columns: the definition wants NAME;KOD under EDIZM_2. A check by
    // name alone would take this for the right index.
    ASSERT_EQ(driver()->ExecSQL(db, QStringLiteral("create index \"EDIZM_2\" on \"EDIZM\" (\"KOD\")"),
                                nullptr, false, &rows),
              S_OK);
    EXPECT_EQ(CheckSqlTableStructure(driver(), db, def->DatasetIntf()),
              (QStringList{QStringLiteral("В таблице EDIZM нет индекса EDIZM_1"),
                           QStringLiteral("Индекс EDIZM_2 таблицы EDIZM не совпадает с описанием")}));
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, def->DatasetIntf(), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(indexCount("EDIZM_1"), 1) << "the deleted index is back";
    // The check is empty again, so the index with the wrong columns was replaced and not just left
    // because its name existed.
    EXPECT_TRUE(CheckSqlTableStructure(driver(), db, def->DatasetIntf()).isEmpty());
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, def->DatasetIntf(), &changed));
    EXPECT_FALSE(changed);

    auto wider = DbmTestTable(QStringLiteral("EDIZM"),
                              {QStringLiteral("KOD"), QStringLiteral("NAME"), QStringLiteral("NOTE")});
    wider->SetIndexes({QStringLiteral("ID"), QStringLiteral("KOD"), QStringLiteral("NAME;KOD")});
    // The indexes agree with the definition, so the missing column is the one thing reported.
    EXPECT_EQ(CheckSqlTableStructure(driver(), db, wider->DatasetIntf()),
              QStringList{QStringLiteral("В таблице EDIZM нет поля NOTE")});
}

// A text column made shorter than its definition refused a longer text on
// PostgreSQL for good: the update only added columns. SQLite keeps any length.
void DbmStructureUpdate::runWidenCase()
{
    const QString db = QStringLiteral("Данные");
    const bool pg = GetParam() == TDbmEngine::Pg;
    // Makes a new definition of the same table with the text length given, so each step can state
    // its own length.
    const auto table = [](int size) {
        auto t = DbmTestTable(QStringLiteral("CURR"), {QStringLiteral("NAME")});
        t->AddField<TStringField>(QStringLiteral("KOD"), size);
        return t;
    };
    bool changed = false;
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, table(2)->DatasetIntf(), &changed));
    int rows = 0;
    ASSERT_EQ(driver()->ExecSQL(db, QStringLiteral("insert into \"CURR\" (\"KOD\") values ('RU')"), nullptr,
                                false, &rows),
              S_OK);

    auto wider = table(3);
    // The column holds 2 characters and the definition wants 3. PostgreSQL enforces the length, so
    // that is a fault there; SQLite does not, so there is nothing to report.
    EXPECT_EQ(CheckSqlTableStructure(driver(), db, wider->DatasetIntf()),
              pg ? QStringList{QStringLiteral("Поле KOD таблицы CURR короче описания")} : QStringList());
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, wider->DatasetIntf(), &changed));
    // The flag must follow the engine: the column is altered on PostgreSQL, and nothing is done on
    // SQLite.
    EXPECT_EQ(changed, pg);
    EXPECT_TRUE(CheckSqlTableStructure(driver(), db, wider->DatasetIntf()).isEmpty());
    // Three characters, which PostgreSQL would refuse in the column as it was first made.
    EXPECT_EQ(driver()->ExecSQL(db, QStringLiteral("insert into \"CURR\" (\"KOD\") values ('RUB')"), nullptr,
                                false, &rows),
              S_OK)
        << TakeLastErrorText().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) as \"N\" from \"CURR\" where \"KOD\" in ('RU', 'RUB')")),
              2)
        << "the rows there before are kept";

    // The definition now asks for 1 character while the rows hold 2 and 3; narrowing the column
    // would cut or refuse them.
    ASSERT_NO_THROW(UpdateSqlTableStructure(driver(), db, table(1)->DatasetIntf(), &changed));
    EXPECT_FALSE(changed) << "a column is never narrowed";
}

TEST_P(DbmStructureUpdate, MakesTablesAndAddsColumns)
{
    runCase();
}

TEST_P(DbmStructureUpdate, WidensTextColumnsShorterThanTheirDefinitions)
{
    runWidenCase();
}

TEST_P(DbmStructureUpdate, ChecksAndMakesMissingIndexesOfAnExistingTable)
{
    runIndexCase();
}

// Each engine has a suite of its own with a single value, and the name function puts the engine's
// name at the end of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, DbmStructureUpdate, ::testing::Values(TDbmEngine::Sqlite),
                         [](const auto &) { return std::string("Sqlite"); });

// Adds nothing but a second suite name, under which the same cases run with the PostgreSQL value
// and can be selected or left out apart from SQLite.
class DbmStructureUpdatePg : public DbmStructureUpdate
{
};

TEST_P(DbmStructureUpdatePg, MakesTablesAndAddsColumns)
{
    runCase();
}

TEST_P(DbmStructureUpdatePg, WidensTextColumnsShorterThanTheirDefinitions)
{
    runWidenCase();
}

TEST_P(DbmStructureUpdatePg, ChecksAndMakesMissingIndexesOfAnExistingTable)
{
    runIndexCase();
}

INSTANTIATE_TEST_SUITE_P(Engines, DbmStructureUpdatePg, ::testing::Values(TDbmEngine::Pg),
                         [](const auto &) { return std::string("Pg"); });

} // namespace
