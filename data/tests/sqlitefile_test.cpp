// SPDX-License-Identifier: GPL-3.0-or-later
// Database files that are missing, damaged, cut short or out of the user's
// rights: what the SQLite driver finds, how it opens them, and what the
// database manager tells and does before the start goes on.
#include "data/drivers/sqlitefile.h"
#include "data/drivers/sqlitepreload.h"
#include "data/manager/shippeddb.h"
#include "data/tests/dbmanager_fixture.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>

namespace {

// The rights of a user who lacks some: root, who runs the tests here, has
// them all, so the check the driver asks is answered from this list.
class TDeniedRights
{
public:
    TDeniedRights()
    {
        m_previous = SetSqliteAccessCheck([this](const QString &path, bool write) {
            return !(write ? m_noWrite : m_noRead).contains(QDir::cleanPath(path));
        });
    }
    ~TDeniedRights() { SetSqliteAccessCheck(m_previous); }
    void noWrite(const QString &path) { m_noWrite.insert(QDir::cleanPath(path)); }
    void noRead(const QString &path) { m_noRead.insert(QDir::cleanPath(path)); }

private:
    QSet<QString> m_noWrite, m_noRead;
    TSqliteAccessCheck m_previous;
};

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An SQLite database of a few pages (one table with rows).
void makeDatabase(const QString &file)
{
    TSqliteOpenOptions options;
    options.create = true;
    TSqliteConnection c(file, options);
    c.Execute(QStringLiteral("create table T (A text)"));
    for (int i = 0; i < 200; ++i)
        c.Execute(QStringLiteral("insert into T values (?1)"), {QString(100, u'x')});
}

// A new empty database in the folder, its connection.
std::unique_ptr<TSqliteConnection> newDatabase(const QTemporaryDir &dir)
{
    TSqliteOpenOptions options;
    options.create = true;
    return std::make_unique<TSqliteConnection>(dir.filePath(QStringLiteral("a.db3")), options);
}

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(InspectSqliteFile, TellsMissingEmptyForeignAndCutShortFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.db3"));
    EXPECT_EQ(InspectSqliteFile(file).state, TSqliteFileState::Missing);
    writeBytes(file, {});
    EXPECT_EQ(InspectSqliteFile(file).state, TSqliteFileState::Empty);
    writeBytes(file, QByteArray(5000, 'z'));
    EXPECT_EQ(InspectSqliteFile(file).state, TSqliteFileState::NotDatabase);

    QFile::remove(file);
    makeDatabase(file);
    const QByteArray whole = readBytes(file);
    EXPECT_EQ(InspectSqliteFile(file).state, TSqliteFileState::Sound);
    writeBytes(file, whole.left(whole.size() - 4096));
    const TSqliteFileReport cut = InspectSqliteFile(file);
    EXPECT_EQ(cut.state, TSqliteFileState::CutShort);
    EXPECT_EQ(cut.expectedSize, whole.size());
    EXPECT_EQ(cut.size, whole.size() - 4096);
    EXPECT_NE(SqliteFileProblemText(QStringLiteral("Данные"), file, cut).indexOf(file), -1);
    writeBytes(file, whole.left(40));
    EXPECT_EQ(InspectSqliteFile(file).state, TSqliteFileState::CutShort) << "the header itself is cut";
    EXPECT_EQ(InspectSqliteFile(file, true).state, TSqliteFileState::Sound)
        << "a cipher file shows no header";

    // A start cut short in the middle of a change leaves the file as the
    // journal beside it will put back: no reason to call it damaged.
    writeBytes(file, whole.left(whole.size() - 4096));
    writeBytes(file + QStringLiteral("-journal"), "journal pages");
    EXPECT_EQ(InspectSqliteFile(file).state, TSqliteFileState::Sound);
}

TEST(InspectSqliteFile, NamesTheRightThatIsMissing)
{
    QTemporaryDir dir;
    TDeniedRights rights;
    const QString file = dir.filePath(QStringLiteral("d.db3"));
    makeDatabase(file);
    rights.noWrite(file);
    TSqliteFileReport r = InspectSqliteFile(file);
    EXPECT_EQ(r.state, TSqliteFileState::Sound);
    EXPECT_TRUE(r.readOnly);
    EXPECT_EQ(SqliteReadOnlyText(file, r), QStringLiteral("нет права на запись в файл ") + file);

    rights.noWrite(dir.path());
    const QString other = dir.filePath(QStringLiteral("sub/new/e.db3"));
    r = InspectSqliteFile(other);
    EXPECT_EQ(r.state, TSqliteFileState::NoFolder);
    EXPECT_EQ(r.place, dir.path()) << "the nearest folder that is there";

    rights.noRead(file);
    r = InspectSqliteFile(file);
    EXPECT_EQ(r.state, TSqliteFileState::NoRead);
    EXPECT_EQ(SqliteFileProblemText(QStringLiteral("Данные"), file, r),
              QStringLiteral("Нет права на чтение файла базы данных «Данные»: %1.").arg(file));
}

TEST(MoveDamagedSqliteFile, KeepsTheFileAndItsJournalUnderANewName)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.db3"));
    writeBytes(file, "damaged");
    writeBytes(file + QStringLiteral("-journal"), "old pages");
    const QString kept = MoveDamagedSqliteFile(file);
    EXPECT_TRUE(kept.startsWith(file + QStringLiteral(".damaged-")));
    EXPECT_EQ(readBytes(kept), QByteArray("damaged"));
    EXPECT_EQ(readBytes(kept + QStringLiteral("-journal")), QByteArray("old pages"));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral("-journal")))
        << "a journal left there would be played into the new database";
    writeBytes(file, "again");
    EXPECT_NE(MoveDamagedSqliteFile(file), kept) << "a second file of the same second gets its own name";
}

// A read-only file opened for writing gave no word until the first change failed.
TEST(SqliteDataModuleRights, AFileTheUserCannotWriteOpensReadOnly)
{
    QTemporaryDir dir;
    TDeniedRights rights;
    TDialogAnswers answers;
    const QString file = dir.filePath(QStringLiteral("ro.db3"));
    makeDatabase(file);
    rights.noWrite(file);
    auto config = MakeCom<TFakeConfig>();
    config->set(QStringLiteral("Databases\\ro"), QStringLiteral("sqlite.file"), file);
    auto module = MakeCom<TSqliteDataModule>();
    module->SetConfig(config.get());
    ASSERT_EQ(module->OpenDatabase(QStringLiteral("ro"), false), S_OK);
    int rows = 0;
    EXPECT_EQ(module->ExecSQL(QStringLiteral("ro"), QStringLiteral("delete from T"), nullptr, false, &rows),
              E_FAIL);
    EXPECT_TRUE(TakeLastErrorText().contains(QStringLiteral("readonly"))) << "the engine itself refuses";
    module->CloseDatabase(QStringLiteral("ro"));

    // A failure names the file, and is told once however often it is asked.
    rights.noRead(file);
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("ro"), false), E_FAIL);
    EXPECT_EQ(module->OpenDatabase(QStringLiteral("ro"), false), E_FAIL);
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral(
                              "create_connection_internal: Нет права на чтение файла базы данных «ro»: %1.")
                              .arg(file)});
}

// A database closed and opened again keeps its connection (the schema read
// once), but only for the same file opened alike: a file put in its place,
// or one the user can no longer write, is opened anew.
TEST(SqliteDataModuleReopen, TakesTheClosedConnectionOnlyForTheSameFileOpenedAlike)
{
    QTemporaryDir dir;
    TDeniedRights rights;
    TDialogAnswers answers;
    const QString file = dir.filePath(QStringLiteral("d.db3"));
    makeDatabase(file);
    auto config = MakeCom<TFakeConfig>();
    config->set(QStringLiteral("Databases\\d"), QStringLiteral("sqlite.file"), file);
    auto module = MakeCom<TSqliteDataModule>();
    module->SetConfig(config.get());
    const auto exec = [&](const char *sql) {
        int rows = 0;
        return module->ExecSQL(QStringLiteral("d"), QString::fromLatin1(sql), nullptr, false, &rows);
    };
    // a temporary table lives as long as its connection
    ASSERT_EQ(module->OpenDatabase(QStringLiteral("d"), true), S_OK);
    ASSERT_EQ(exec("create temp table mark (x)"), S_OK);
    module->CloseDatabase(QStringLiteral("d"));
    ASSERT_EQ(module->OpenDatabase(QStringLiteral("d"), false), S_OK);
    EXPECT_EQ(exec("insert into temp.mark values (1)"), S_OK) << "the closed connection answers";
    EXPECT_EQ(exec("delete from T"), S_OK);

    // another file renamed into the place of the closed one
    module->CloseDatabase(QStringLiteral("d"));
    const QString other = dir.filePath(QStringLiteral("other.db3"));
    makeDatabase(other);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(other, file));
    ASSERT_EQ(module->OpenDatabase(QStringLiteral("d"), false), S_OK);
    EXPECT_EQ(exec("insert into temp.mark values (1)"), E_FAIL) << "a new connection";
    TakeLastErrorText();
    QVariant count;
    ASSERT_EQ(module->LookupSQL(QStringLiteral("d"), QStringLiteral("select count(*) as N from T"),
                                QStringLiteral("N"), {}, &count),
              1);
    EXPECT_EQ(count.toInt(), 200) << "the rows of the file now in place";

    // the same file, which the user can no longer write: opened read-only
    ASSERT_EQ(exec("create temp table mark (x)"), S_OK);
    module->CloseDatabase(QStringLiteral("d"));
    rights.noWrite(file);
    ASSERT_EQ(module->OpenDatabase(QStringLiteral("d"), false), S_OK);
    EXPECT_EQ(exec("insert into temp.mark values (1)"), E_FAIL);
    EXPECT_EQ(exec("delete from T"), E_FAIL);
    EXPECT_TRUE(TakeLastErrorText().contains(QStringLiteral("readonly")));
}

// A connection opened ahead on the worker is what the driver gets for the
// same file opened alike; a file the user may no longer write, one put in
// its place meanwhile or one that is no database is opened (and told) by the
// driver itself.
TEST(SqliteDataModulePreload, TheDriverTakesTheConnectionOnlyForTheSameFileOpenedAlike)
{
    QTemporaryDir dir;
    TDeniedRights rights;
    TDialogAnswers answers;
    const QString sound = dir.filePath(QStringLiteral("sound.db3"));
    const QString lost = dir.filePath(QStringLiteral("lost.db3"));
    const QString moved = dir.filePath(QStringLiteral("moved.db3"));
    const QString foreign = dir.filePath(QStringLiteral("foreign.db3"));
    for (const QString &f : {sound, lost, moved})
        makeDatabase(f);
    writeBytes(foreign, QByteArray(3000, 'q'));
    auto config = MakeCom<TFakeConfig>();
    const QStringList names{QStringLiteral("sound"), QStringLiteral("lost"), QStringLiteral("moved"),
                            QStringLiteral("foreign"), QStringLiteral("dbf")};
    for (const QString &name : names)
        config->set(QStringLiteral("Databases\\") + name, QStringLiteral("sqlite.file"),
                    dir.filePath(name + QStringLiteral(".db3")));
    config->set(QStringLiteral("Databases\\dbf"), QStringLiteral("Каталог"), dir.path());
    const QList<TSqlitePreloadFile> files = SqlitePreloadFiles(config.get(), names);
    ASSERT_EQ(files.size(), 4) << "a folder of tables is no SQLite database";
    const auto done = qScopeGuard([] { ReleasePreloadedSqliteConnections(); });
    PreloadSqliteConnections(files);
    FinishSqlitePreload();
    EXPECT_EQ(PreloadedSqliteConnectionCount(), 3) << "the foreign file is left to the driver";

    rights.noWrite(lost);
    ASSERT_TRUE(QFile::remove(moved));
    makeDatabase(moved);
    TSqliteConnection(moved, {}).Execute(QStringLiteral("delete from T"));
    auto module = MakeCom<TSqliteDataModule>();
    module->SetConfig(config.get());
    const auto exec = [&](const QString &db, const char *sql) {
        int rows = 0;
        return module->ExecSQL(db, QString::fromLatin1(sql), nullptr, false, &rows);
    };
    for (const QString &name : {QStringLiteral("sound"), QStringLiteral("lost"), QStringLiteral("moved")})
        ASSERT_EQ(module->OpenDatabase(name, false), S_OK) << name.toStdString();
    EXPECT_EQ(PreloadedSqliteConnectionCount(), 0);
    EXPECT_EQ(exec(QStringLiteral("sound"), "delete from T"), S_OK);
    EXPECT_EQ(exec(QStringLiteral("lost"), "delete from T"), E_FAIL) << "opened read-only now";
    EXPECT_TRUE(TakeLastErrorText().contains(QStringLiteral("readonly")));
    QVariant count;
    ASSERT_EQ(module->LookupSQL(QStringLiteral("moved"), QStringLiteral("select count(*) as N from T"),
                                QStringLiteral("N"), {}, &count),
              1);
    EXPECT_EQ(count.toInt(), 0) << "the rows of the file now in place";

    EXPECT_EQ(module->OpenDatabase(QStringLiteral("foreign"), false), E_FAIL);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("не является базой данных SQLite")));
}

// The schema's listing read ahead (on the preload worker) answers its query
// only while the schema is the version it was read at: a table added since,
// by another connection or by the connection itself, is listed.
TEST(SqliteConnectionSchemaAhead, AnswersItsQueryOnlyWhileTheSchemaIsTheOneRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("d.db3"));
    makeDatabase(file);
    const QString listing = TSqliteDialect().StructureListSql();
    const auto list = [&](TSqliteConnection &c) {
        QStringList cells;
        c.QueryParams(listing, {}, [&](const QVariantList &row) {
            for (const QVariant &cell : row)
                cells.append(cell.toString());
        });
        return cells;
    };
    TSqliteConnection fresh(file, {});
    const QStringList before = list(fresh);
    ASSERT_EQ(before.size(), 2);
    {
        TSqliteConnection c(file, {});
        c.ReadSchemaAhead(listing);
        ASSERT_TRUE(c.HasSchemaReadAhead());
        c.Execute(QStringLiteral("insert into T values ('y')"));
        EXPECT_TRUE(c.HasSchemaReadAhead()) << "rows change no schema";
        EXPECT_EQ(list(c), before);
        EXPECT_FALSE(c.HasSchemaReadAhead()) << "answered once";
        EXPECT_EQ(list(c), before);
    }
    for (const bool itself : {false, true}) {
        TSqliteConnection c(file, {});
        c.ReadSchemaAhead(listing);
        ASSERT_TRUE(c.HasSchemaReadAhead());
        const QString table = itself ? QStringLiteral("OWN") : QStringLiteral("OTHER");
        (itself ? c : fresh).Execute(QStringLiteral("create table %1 (B integer)").arg(table));
        EXPECT_TRUE(list(c).contains(table)) << table.toStdString();
        EXPECT_EQ(list(c), list(fresh));
    }
}

// A long answer read ahead on a worker reaches its handler as the plain
// read hands it: the same rows in the same order, every cell of the same
// type and value (texts repeated from the row before or from another column
// of the row, empty and null ones, numbers, bytes), for answers shorter than,
// as long as and longer than what is read before the worker starts.
TEST(SqliteConnectionRowsAhead, HandsEveryRowAsThePlainReadDoes)
{
    QTemporaryDir dir;
    const std::unique_ptr<TSqliteConnection> made = newDatabase(dir);
    TSqliteConnection &c = *made;
    c.Execute(QStringLiteral("create table R (N integer, X real, A text, B text, C blob)"));
    c.Execute(QStringLiteral("insert into R with recursive k(i) as (select 1 union all select i + 1 from k "
                             "where i < 3000) select i, case when i % 5 = 0 then null else i / 8.0 end, "
                             "case when i % 7 = 0 then null when i % 11 = 0 then '' else 'а' || (i / 3) end, "
                             "case when i % 2 = 0 then 'а' || (i / 3) else 'ОДНО' end, "
                             "case when i % 3 = 0 then zeroblob(0) when i % 3 = 1 then randomblob(i % 9 + 1) "
                             "end from k"));
    const auto read = [&](bool ahead, int rows) {
        QList<QVariantList> all;
        QStringList columns;
        const QString sql = QStringLiteral("select N, X, A, B, C, A as D from R where N <= :M order by N");
        TParams params;
        params.CreateParam(ftInteger, QStringLiteral("M"), ptInput)->SetValue(rows);
        const auto handler = [&](const QVariantList &row) { all.append(row); };
        if (ahead)
            c.QueryParamsAhead(sql, params, handler, &columns);
        else
            c.QueryParams(sql, params, handler, &columns);
        EXPECT_EQ(columns, (QStringList{"N", "X", "A", "B", "C", "D"}));
        return all;
    };
    for (const int rows : {0, 3, 511, 512, 513, 3000}) {
        const QList<QVariantList> plain = read(false, rows);
        const QList<QVariantList> ahead = read(true, rows);
        ASSERT_EQ(plain.size(), rows);
        ASSERT_EQ(ahead.size(), rows);
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < plain[r].size(); ++i) {
                const QVariant &a = ahead[r][i], &p = plain[r][i];
                ASSERT_EQ(a.metaType(), p.metaType()) << rows << " row " << r << " cell " << i;
                ASSERT_EQ(a, p) << rows << " row " << r << " cell " << i;
                ASSERT_EQ(a.isNull(), p.isNull()) << rows << " row " << r << " cell " << i;
                if (p.metaType() == QMetaType::fromType<QByteArray>()) {
                    ASSERT_EQ(a.toByteArray().isNull(), p.toByteArray().isNull()) << r;
                }
            }
        }
    }
}

// A handler that raises stops the read where it is: the error reaches the
// caller, the worker is gone and the statement done with (the table can be
// dropped); an error of the engine past the first rows comes after the rows
// before it, as from the plain read.
TEST(SqliteConnectionRowsAhead, StopsAtTheHandlersErrorAndReportsTheEnginesAfterItsRows)
{
    QTemporaryDir dir;
    const std::unique_ptr<TSqliteConnection> made = newDatabase(dir);
    TSqliteConnection &c = *made;
    c.Execute(QStringLiteral("create table R (N integer)"));
    c.Execute(QStringLiteral("insert into R with recursive k(i) as (select 1 union all select i + 1 from k "
                             "where i < 5000) select i from k"));
    const TParams none;
    int seen = 0;
    EXPECT_THROW(c.QueryParamsAhead(QStringLiteral("select N from R order by N"), none,
                                    [&](const QVariantList &row) {
                                        if (row[0].toInt() == 2000)
                                            throw EDatabaseError(QStringLiteral("enough"));
                                        ++seen;
                                    }),
                 EDatabaseError);
    EXPECT_EQ(seen, 1999);
    // past the first rows, abs() of the least integer fails on the worker
    for (const bool ahead : {false, true}) {
        int before = 0;
        const QString sql = QStringLiteral(
            "select case when N = 3000 then abs((2999 - 9223372036854775807) - N) else N end from R");
        const auto count = [&](const QVariantList &) { ++before; };
        try {
            ahead ? c.QueryParamsAhead(sql, none, count) : c.QueryParams(sql, none, count);
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("integer overflow")))
                << e.message().toStdString();
        }
        EXPECT_EQ(before, 2999) << ahead;
    }
    c.Execute(QStringLiteral("drop table R"));
    EXPECT_FALSE(c.HasTable(QStringLiteral("R")));
}

// The worker reads the listing ahead for a file it opens for writing (the
// start checks such a database's structure), not for a read-only one.
TEST(SqliteDataModulePreload, ReadsTheSchemasListingOfAFileOpenedForWriting)
{
    QTemporaryDir dir;
    const QString writable = dir.filePath(QStringLiteral("w.db3"));
    const QString readOnly = dir.filePath(QStringLiteral("r.db3"));
    makeDatabase(writable);
    makeDatabase(readOnly);
    const auto done = qScopeGuard([] { ReleasePreloadedSqliteConnections(); });
    PreloadSqliteConnections({{writable, false, 15000}, {readOnly, true, 15000}});
    FinishSqlitePreload();
    for (const QString &file : {writable, readOnly}) {
        TSqliteOpenOptions options;
        options.readOnly = file == readOnly;
        options.busyTimeoutMs = 15000;
        quint64 device = 0, inode = 0;
        const std::unique_ptr<TSqliteConnection> c =
            TakePreloadedSqliteConnection(file, options, &device, &inode);
        ASSERT_TRUE(c) << file.toStdString();
        EXPECT_EQ(c->HasSchemaReadAhead(), !options.readOnly) << file.toStdString();
    }
}

// The encrypted driver's database without a key (the shipped nomenclature,
// a plain file) is opened ahead read-only, as that driver opens it; one with
// its key is left to the driver.
TEST(SqliteDataModulePreload, OpensThePlainFileOfTheEncryptedDriverAheadReadOnly)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("tnved.db3"));
    makeDatabase(plain);
    auto config = MakeCom<TFakeConfig>();
    for (const char *name : {"plain", "keyed"}) {
        const QString section = QStringLiteral("Databases\\") + QLatin1String(name);
        config->set(section, QStringLiteral("type"), QStringLiteral("DBCIPHER"));
        config->set(section, QStringLiteral("sqlite.file"), plain);
    }
    config->set(QStringLiteral("Databases\\keyed"), QStringLiteral("dbcipher.key"), QStringLiteral("secret"));
    const QList<TSqlitePreloadFile> files =
        SqlitePreloadFiles(config.get(), {QStringLiteral("plain"), QStringLiteral("keyed")});
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().readOnly);
    const auto done = qScopeGuard([] { ReleasePreloadedSqliteConnections(); });
    PreloadSqliteConnections(files);
    FinishSqlitePreload();
    ASSERT_EQ(PreloadedSqliteConnectionCount(), 1);
    auto module = MakeCom<TSqliteEncryptDataModule>();
    module->SetConfig(config.get());
    ASSERT_EQ(module->OpenDatabase(QStringLiteral("plain"), false), S_OK)
        << TakeLastErrorText().toStdString();
    EXPECT_EQ(PreloadedSqliteConnectionCount(), 0) << "the driver took it";
    QVariant count;
    ASSERT_EQ(module->LookupSQL(QStringLiteral("plain"), QStringLiteral("select count(*) as N from T"),
                                QStringLiteral("N"), {}, &count),
              1);
    EXPECT_EQ(count.toInt(), 200);
    int rows = 0;
    EXPECT_EQ(
        module->ExecSQL(QStringLiteral("plain"), QStringLiteral("delete from T"), nullptr, false, &rows),
        E_FAIL)
        << "read-only";
    TakeLastErrorText();
}

// --- the database manager before the start ---------------------------------------

enum class TRights { All, FileReadOnly, FolderReadOnly, NoRead };

struct TFileCase
{
    const char *name;
    void (*prepare)(const QString &file);
    const char *due; // "Обновление" before the start
    bool reference;  // "readonly" = "Да": the program's own database
    TRights rights;
    int answer;       // the link chosen in the question, 0: no question
    bool action;      // the start has something to do before the tables open
    bool ends;        // the start ends (E_ABORT)
    const char *told; // a part of the one message shown; empty: none
    bool tablesMade;  // the table is there afterwards
    bool kept;        // the old file is kept beside
};

void noFile(const QString &) {}
void emptyFile(const QString &file)
{
    writeBytes(file, {});
}
void foreignFile(const QString &file)
{
    writeBytes(file, QByteArray(3000, 'q'));
}
void cutFile(const QString &file)
{
    makeDatabase(file);
    const QByteArray whole = readBytes(file);
    writeBytes(file, whole.left(whole.size() / 2));
}
void tablelessFile(const QString &file)
{
    makeDatabase(file);
}

const TFileCase s_fileCases[] = {
    {"DamagedMadeAgainWhenTheUserLetsIt", foreignFile, "Нет", false, TRights::All, 3, true, false,
     "не является базой данных SQLite", true, true},
    {"DamagedClosesTheProgramToRestoreIt", foreignFile, "Нет", false, TRights::All, 4, true, true,
     "Восстановите файл из резервной копии", false, false},
    {"CutShortNamesItsSize", cutFile, "Нет", false, TRights::All, 3, true, false, "обрезан", true, true},
    {"MissingAsksWhenNoUpdateIsDue", noFile, "Нет", false, TRights::All, 3, true, false, "не найден", true,
     false},
    // A shipped read-only database is never made empty: without the
    // program's own copy the start goes on without it (the due update
    // leaves it alone); with one, the copy takes its place.
    {"MissingShippedDatabaseIsToldAndTheStartGoesOn", noFile, "Да", true, TRights::All, 0, true, false,
     "Программа продолжит работу без этой базы данных", false, false},
    {"ShippedDatabaseInAFolderWithoutRightsDoesNotEndTheStart", noFile, "Нет", true, TRights::FolderReadOnly,
     0, true, false, "Нет права на запись в папку", false, false},
    {"MissingShippedDatabaseIsRestoredFromTheProgramsCopy", noFile, "Нет", true, TRights::All, 0, true, false,
     "Программа восстановила базу данных из своих ресурсов.", true, false},
    {"DamagedShippedDatabaseIsRestoredAndKept", foreignFile, "Нет", true, TRights::All, 0, true, false,
     "повреждённый файл сохранён как", true, true},
    {"ShippedDatabaseWithoutItsTablesIsRestored", tablelessFile, "Да", true, TRights::All, 0, true, false,
     "нет её таблиц", true, true},
    {"MissingOnTheFirstStartIsMadeSilently", noFile, "silent", false, TRights::All, 0, false, false, "", true,
     false},
    // Regression: a workplace's data.db3 emptied to zero bytes silently became
    // a new empty workplace; only a first start cut short leaves one to fill.
    {"EmptiedFileIsToldAndMadeAgainWhenTheUserLetsIt", emptyFile, "Нет", false, TRights::All, 3, true, false,
     "пуст", true, true},
    {"EmptyFileOfAFirstStartCutShortGetsItsTablesSilently", emptyFile, "silent", false, TRights::All, 0, true,
     false, "", true, false},
    {"DatabaseWithoutItsTablesGetsThemSilently", tablelessFile, "Нет", false, TRights::All, 0, true, false,
     "", true, false},
    {"ReadOnlyFileIsTold", tablelessFile, "Нет", false, TRights::FileReadOnly, 0, false, false,
     "нет права на запись в файл", false, false},
    {"ReadOnlyFolderKeepsANewDatabaseFromBeingMade", noFile, "silent", false, TRights::FolderReadOnly, 0,
     true, true, "Нет права на запись в папку", false, false},
    {"UnreadableFileEndsTheStart", tablelessFile, "Да", false, TRights::NoRead, 0, true, true,
     "Нет права на чтение файла", false, false},
};

class DbmDatabaseFiles : public DbmSqliteHost, public ::testing::WithParamInterface<TFileCase>
{
protected:
    void SetUp() override
    {
        DbmSqliteHost::SetUp();
        registerTable(edizm.get());
        manager->ChooseDatabases = [](QString &) { return true; };
    }
    QString file() const { return dir.filePath(QStringLiteral("data.db3")); }
    bool tableThere()
    {
        sqlite->InternalCloseTables();
        TSqliteOpenOptions options;
        options.readOnly = true;
        try {
            TSqliteConnection c(file(), options);
            return !c.TableColumns(QStringLiteral("EDIZM")).isEmpty();
        } catch (const EDatabaseError &) {
            return false;
        }
    }
    std::unique_ptr<TcdsTable> edizm = DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD")});
};

TEST_P(DbmDatabaseFiles, OneMessageAndTheDatabaseMadeWhereTheUserLets)
{
    const TFileCase &c = GetParam();
    const QString s = QStringLiteral("Databases\\Структуры");
    c.prepare(file());
    const QByteArray before = readBytes(file());
    server->config->set(s, QStringLiteral("Обновление"), QString::fromUtf8(c.due));
    if (c.reference)
        server->config->set(QStringLiteral("Databases\\Данные"), QStringLiteral("readonly"),
                            QStringLiteral("Да"));
    // the program's own copy of a shipped database, for the cases that restore it
    const QString shipped = dir.filePath(QStringLiteral("shipped.db3"));
    if (c.reference && c.tablesMade) {
        TSqliteOpenOptions options;
        options.create = true;
        TSqliteConnection(shipped, options).Execute(QStringLiteral("create table EDIZM (KOD text)"));
    }
    const TShippedDatabaseSource previous = SetShippedDatabaseSource(
        [&](const QString &database) { return database == u"Данные" && c.tablesMade ? shipped : QString(); });
    const auto restore = qScopeGuard([&] { SetShippedDatabaseSource(previous); });
    TDeniedRights rights;
    if (c.rights == TRights::FileReadOnly)
        rights.noWrite(file());
    if (c.rights == TRights::FolderReadOnly)
        rights.noWrite(dir.path());
    if (c.rights == TRights::NoRead)
        rights.noRead(file());

    TDialogAnswers answers;
    EXPECT_EQ(manager->CheckDatabaseFiles(false), c.action ? S_OK : S_FALSE) << "asked whether there is work";
    EXPECT_TRUE(answers.texts().isEmpty()) << "asking shows nothing";
    if (c.answer)
        answers.answer(c.answer);
    EXPECT_EQ(manager->CheckDatabaseFiles(true), c.ends ? E_ABORT : S_OK)
        << TakeLastErrorText().toStdString();
    EXPECT_EQ(answers.pending(), 0);
    if (!c.ends)
        manager->CheckUpdate(true); // the start's next step
    const QStringList texts = answers.texts();
    if (*c.told) {
        ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
        EXPECT_TRUE(texts.first().contains(QString::fromUtf8(c.told))) << texts.first().toStdString();
        if (c.rights == TRights::All) {
            EXPECT_TRUE(texts.first().contains(file())) << "the message names the file";
        }
    } else {
        EXPECT_TRUE(texts.isEmpty()) << texts.join(u'\n').toStdString();
    }
    EXPECT_EQ(tableThere(), c.tablesMade);
    const QStringList keptFiles = QDir(dir.path()).entryList({QStringLiteral("data.db3.damaged-*")});
    EXPECT_EQ(keptFiles.size(), c.kept ? 1 : 0);
    if (c.kept) {
        EXPECT_EQ(readBytes(dir.filePath(keptFiles.value(0))), before)
            << "the damaged file is kept as it was";
    }
    if (c.ends) {
        EXPECT_EQ(readBytes(file()), before) << "nothing was touched";
    }
    if (c.tablesMade) {
        EXPECT_EQ(server->config->ReadString(s, QStringLiteral("Обновление"), QString()),
                  QStringLiteral("Нет"));
    }

    if (c.reference && c.tablesMade) {
        EXPECT_EQ(readBytes(file()), readBytes(shipped)) << "the program's copy, as it is";
    }
    // Nothing is told twice: the next start finds the database as it was left
    // (a shipped database still missing is told at every start).
    if (!c.ends && !(c.reference && !c.tablesMade)) {
        EXPECT_EQ(manager->CheckDatabaseFiles(false), S_FALSE);
        EXPECT_EQ(manager->CheckDatabaseFiles(true), S_OK);
        EXPECT_EQ(manager->CheckUpdate(false), E_FAIL);
        EXPECT_EQ(answers.texts(), texts);
    }
}

// The start asks and settles on one look at the files: what needs the user
// or an update is left to the deferred start (nothing shown, the update's
// question not asked first); otherwise the read-only databases are told.
class DbmStartLook : public DbmSqliteHost
{
protected:
    void SetUp() override
    {
        DbmSqliteHost::SetUp();
        registerTable(edizm.get());
    }
    std::unique_ptr<TcdsTable> edizm = DbmTestTable(QStringLiteral("EDIZM"), {QStringLiteral("KOD")});
};

TEST_F(DbmStartLook, AsksAndSettlesOnOneLook)
{
    const QString file = dir.filePath(QStringLiteral("data.db3"));
    tablelessFile(file);
    server->config->set(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                        QStringLiteral("Нет"));
    TDeniedRights rights;
    rights.noWrite(file);
    TDialogAnswers answers;
    int asked = 0;
    const auto goOn = [&asked](bool go) {
        return [&asked, go] {
            ++asked;
            return go;
        };
    };
    EXPECT_EQ(manager->CheckDatabaseFilesBeforeTables(goOn(false)), S_OK) << "an update due: told later";
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(answers.texts().isEmpty());
    EXPECT_EQ(manager->CheckDatabaseFilesBeforeTables(goOn(true)), S_FALSE);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("нет права на запись в файл")));

    sqlite->InternalCloseTables();
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(manager->CheckDatabaseFilesBeforeTables(goOn(true)), S_OK) << "a missing file asks the user";
    EXPECT_EQ(asked, 2) << "nor is the update asked for";
    EXPECT_EQ(answers.texts().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(States, DbmDatabaseFiles, ::testing::ValuesIn(s_fileCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
