// SPDX-License-Identifier: GPL-3.0-or-later
// zrnarticle: the article database's configuration on a fresh workplace, its
// version text, and the module as the scripts import it in the program: the
// tables in the host's table list under "Артикулы" and "ARTICLE" among the
// program's components.
#include "pymodules/zrnarticle/zrnarticle_data.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/util/zrn_version.h"
#include "platform/registry/secret.h"
#include "services/modules/moduleinfo.h"
#include "services/modules/programfolder.h"
#include "services/python/pybridge.h"
#include "declaration/tests/dm_fixture.h"
#include "platform/registry/registry.h"
#include "framework/dialogs/profile_manager.h"
#include "tests/support/pgserver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The database parameters of a configuration, as IDatabaseList keeps them.
class TArticleDatabases final : public TInterfacedObject<IDatabaseList>
{
public:
    // Database name to its keys and values, with the type kept under the key "type" like the other
    // settings. QMap sorts by key, so an index follows the order of names, not of insertion, and
    // may shift when a database is added.
    QMap<QString, QMap<QString, QString>> params;

    int GetDatabaseCount() override { return int(params.size()); }
    // value() gives an empty name for an index out of range, where operator[] would assert or read
    // past the list.
    QString GetDatabaseNameAt(int index) override { return params.keys().value(index); }
    QString GetDatabaseTypeAt(int index) override { return GetTypeByName(GetDatabaseNameAt(index)); }
    // An unknown database or one without a type gives an empty string. Reading through value()
    // adds no entry, so a lookup leaves the map as it was and the later comparison is not
    // disturbed.
    QString GetTypeByName(const QString &name) override
    {
        return params.value(name).value(QStringLiteral("type"));
    }
    HRESULT SetTypeByName(const QString &name, const QString &type) override
    {
        // operator[] creates the database's entry when the name is new, so setting a type is
        // enough to add a database.
        params[name][QStringLiteral("type")] = type;
        return S_OK;
    }
    QString GetConfigAt(int index, const QString &key, const QString &def) override
    {
        return GetConfigByName(GetDatabaseNameAt(index), key, def);
    }
    // The default comes back only when the key or the database is absent; a stored empty value is
    // returned as it is.
    QString GetConfigByName(const QString &name, const QString &key, const QString &def) override
    {
        return params.value(name).value(key, def);
    }
    HRESULT SetConfig(const QString &name, const QString &key, const QString &value) override
    {
        params[name][key] = value;
        return S_OK;
    }
    // The out pointer is left unwritten, so a caller has to look at the result code before using
    // it.
    HRESULT GetSectionParams(const QString &, IZRNStrings **) override { return E_NOTIMPL; }
};

using TParams = QMap<QString, QString>;

TParams pgParams(const QString &server, const QString &password)
{
    return {{"type", "POSTGRES"},      {"pg.servername", server}, {"pg.port", "5432"},
            {"pg.username", "broker"}, {"pg.password", password}, {"pg.dbname", "decl"}};
}

struct TArticleConfigCase
{
    // Becomes the last part of the test's name, so it has to be unique among the cases and made of
    // letters and digits.
    const char *name;
    // The whole configuration before the call: database name to its parameters. A database left
    // out of it is one that was never configured.
    QMap<QString, TParams> before;
    TParams expected; // of "Артикулы"; "<file>" stands for the SQLite file made
};

class ArticleDatabaseConfig : public ::testing::TestWithParam<TArticleConfigCase>
{
};

// The map is compared whole, so a missing, changed or extra parameter fails. The db3 folder is
// only named, not created here, which lets the last check prove that the call makes it.
TEST_P(ArticleDatabaseConfig, ConfiguresOnlyWhatHasNoType)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("db3/"));
    const ComPtr<TArticleDatabases> dbs = MakeCom<TArticleDatabases>();
    dbs->params = GetParam().before;
    zrnarticle::ConfigureArticleDatabase(dbs.get(), folder);
    TParams expected = GetParam().expected;
    // The temporary folder's path is known only at run time, so the mark in the case table is
    // replaced here.
    for (QString &v : expected)
        if (v == QLatin1String("<file>"))
            v = QDir(folder).filePath(QStringLiteral("article.db3"));
    EXPECT_EQ(dbs->params.value(QStringLiteral("Артикулы")), expected);
    // Holds only for cases whose file lies in the temporary folder. A kept /srv/a.db3 or a
    // configuration without a file, such as Postgres, skips the folder check.
    if (expected.value(QStringLiteral("sqlite.file")).startsWith(folder)) {
        EXPECT_TRUE(QDir(folder).exists());
    }
}

// Computed once so that the input and the expected copy hold the same text: a password already
// protected must be copied unchanged, not protected a second time.
const QString protectedPassword = QString::fromLatin1(ProtectSecret(QStringLiteral("секрет")).toBase64());

// The first three cases start without "Артикулы": it takes the Postgres parameters of "Данные",
// else those of "Велокс", else becomes SQLite with a file of its own. In the last four it already
// has a type, and only SQLite without a file is completed; even the password "x" stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArticleDatabaseConfig,
    ::testing::Values(
        TArticleConfigCase{
            "DataIsPostgres",
            {{"Данные", pgParams("db.local", protectedPassword)}, {"Велокс", {{"type", "SQLITE"}}}},
            pgParams("db.local", protectedPassword)},
        TArticleConfigCase{
            "VeloxIsPostgres",
            {{"Данные", {{"type", "SQLITE"}}}, {"Велокс", pgParams("velox.local", protectedPassword)}},
            pgParams("velox.local", protectedPassword)},
        TArticleConfigCase{"NeitherIsPostgres",
                           {{"Данные", {{"type", "SQLITE"}}}},
                           {{"type", "SQLITE"}, {"sqlite.file", "<file>"}}},
        TArticleConfigCase{"PostgresStays", {{"Артикулы", pgParams("own", "x")}}, pgParams("own", "x")},
        TArticleConfigCase{"SqliteFileStays",
                           {{"Артикулы", {{"type", "SQLITE"}, {"sqlite.file", "/srv/a.db3"}}}},
                           {{"type", "SQLITE"}, {"sqlite.file", "/srv/a.db3"}}},
        TArticleConfigCase{"SqliteWithoutFileGetsOne",
                           {{"Артикулы", {{"type", "SQLITE"}}}},
                           {{"type", "SQLITE"}, {"sqlite.file", "<file>"}}},
        TArticleConfigCase{"OtherTypeStays", {{"Артикулы", {{"type", "BDE"}}}}, {{"type", "BDE"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// An old configuration may hold the password in clear: the copy never does.
TEST(ArticleDatabaseConfigPassword, AClearPasswordIsCopiedProtected)
{
    const ComPtr<TArticleDatabases> dbs = MakeCom<TArticleDatabases>();
    dbs->params[QStringLiteral("Данные")] = pgParams(QStringLiteral("h"), QStringLiteral("открыто"));
    zrnarticle::ConfigureArticleDatabase(dbs.get(), QString());
    const QString copied =
        dbs->GetConfigByName(QStringLiteral("Артикулы"), QStringLiteral("pg.password"), QString());
    // The stored password is Base64 text over the protected bytes, so it is decoded before the
    // check. Both assertions stop the test first, since plain has a meaning only after a
    // successful unprotect.
    const QByteArray bytes = QByteArray::fromBase64(copied.toLatin1());
    QString plain;
    ASSERT_TRUE(IsProtectedSecret(bytes));
    ASSERT_TRUE(UnprotectSecret(bytes, &plain));
    EXPECT_EQ(plain, QStringLiteral("открыто"));
}

// Exactly four parts are reshaped: 10.02.15.7001 loses its 10, keeps 02.15 and puts 7001 in
// brackets. The leading zero shows that the parts stay text. With three or five parts the version
// comes back whole.
TEST(ArticleInfo, TheVersionStatusTextTakesTheLastThreeParts)
{
    const ComPtr<zrnarticle::TArticleInfo> info = MakeCom<zrnarticle::TArticleInfo>();
    const std::pair<const char *, const char *> cases[] = {{"1.2.3.4", "2.3(4)"},
                                                           {"10.02.15.7001", "02.15(7001)"},
                                                           {"1.2.3", "1.2.3"},
                                                           {"", ""},
                                                           {"a.b.c.d.e", "a.b.c.d.e"}};
    for (const auto &[version, text] : cases) {
        QString answer;
        EXPECT_EQ(info->FormatShortVersion(QString::fromLatin1(version), &answer), S_OK);
        EXPECT_EQ(answer, QString::fromLatin1(text)) << version;
    }
    QString name, comment;
    info->GetComment(&comment);
    EXPECT_EQ(comment, QStringLiteral("Артикул"));
    // the test-build mark of the program folder
    QTemporaryDir folder;
    // The folder is a setting shared by the process, so the end of the test resets it for the
    // tests that follow. path() has no trailing slash, hence the one added.
    SetModuleProgramFolder(folder.path() + u'/');
    info->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("ARTICLE"));
    QFile mark(folder.filePath(QStringLiteral(".test")));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    // Nothing is written: the file's existence alone changes the name. The same info object
    // answers differently before and after, so the name is worked out at each call.
    mark.close();
    info->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("ARTICLE_TEST"));
    SetModuleProgramFolder(QString());
}

class ArticleProgram : public ProgramRunTest
{
protected:
    // Called from within a running program, because it needs the script interpreter and the host's
    // services. The import comes first: the later script text uses the name a. A failed ASSERT
    // leaves only this method, not the calling test.
    void checkTables()
    {
        RunScriptTextOrThrow(QStringLiteral("import zrnarticle as a"));
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("a.version()")).toString(),
                  GetModuleFileVersion(QStringLiteral("zrnarticle")));
        const ComPtr<ITableList> list = HostService<ITableList>();
        ASSERT_TRUE(list);
        const QString db = QStringLiteral("Артикулы");
        // Starting at -1 makes one comparison check two things: the first table must be found at 0
        // or later, and each next one must stand after the one before it.
        int previous = -1;
        for (const char *name : {"articles", "art_g44", "articles_art_g44"}) {
            const int at = list->FindTable(db, QString::fromLatin1(name));
            EXPECT_GT(at, previous) << name;
            previous = at;
        }
        EXPECT_LT(list->FindTable(db, QStringLiteral("gatree")), 0);
        EXPECT_LT(list->FindTable(db, QStringLiteral("xlprof")), 0);
        zrnarticle::Tdm *data = TZrnArticle::Instance().Data.get();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->art_g44->FieldByName(QStringLiteral("G442"))->DisplayWidth(), 30);
        EXPECT_FALSE(data->art_g44->FieldByName(QStringLiteral("DOCID"))->Visible());
        // a row goes into the database and comes back by its key
        TcdsTable *t = data->articles;
        t->Open();
        t->Append();
        t->FieldByName(QStringLiteral("ARTICLE_ID"))->SetAsString(QStringLiteral("{A-1}"));
        t->FieldByName(QStringLiteral("G31_15"))->SetAsString(QStringLiteral("Арт-15"));
        t->Post();
        // Closing and opening again makes the row come from the database rather than from the data
        // set's buffer. The count of 1 also requires that the table held no rows before the
        // append.
        t->Close();
        t->Open();
        ASSERT_EQ(t->RecordCount(), 1);
        EXPECT_EQ(t->FieldByName(QStringLiteral("G31_15"))->AsString(), QStringLiteral("Арт-15"));
        t->Close();
        // the module stands in the program's component list
        ComPtr<IModuleInfo> info;
        // The suffix follows the same test-build naming as the module's own name, so the lookup
        // works in either kind of program folder.
        ASSERT_EQ(ModuleInfoRegistry()->FindInfo(QStringLiteral("ARTICLE") + ModuleTestSuffix(), info.put()),
                  S_OK);
        QString version;
        info->GetVersion(&version);
        EXPECT_EQ(version, GetModuleFileVersion(QStringLiteral("zrnarticle")));
    }
};

TEST_F(ArticleProgram, TheTablesAreReachableByNameAndTheModuleIsListed)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) { checkTables(); });
    // The module's data is still there after the program has ended, but its connection must no
    // longer point to the program's database.
    EXPECT_EQ(TZrnArticle::Instance().Data->article_conn->Database(), nullptr);
}

class ArticleProgramPg : public ArticleProgram
{
};

// "Артикулы" configured on the run's PostgreSQL server (a database of its
// own) stays so, and the tables are made and written there.
TEST_F(ArticleProgramPg, TheArticlesLieOnTheConfiguredPostgresServer)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the program is run and so destroyed after it, which keeps the database in
    // place for as long as the tables use it.
    const TPgDataDatabase own("article_");
    TRegistryIniFile config(GetProfileRegKey());
    const QString section = QStringLiteral("Databases\\Артикулы");
    // These settings are written before the program starts, so that it finds "Артикулы" already
    // typed as POSTGRES and does not choose a database for it.
    config.WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
    config.WriteString(section, QStringLiteral("pg.dbname"), own.data);
    config.WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
    // the first update of the workplace's tables needs nobody's choice
    config.WriteString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"),
                       QStringLiteral("silent"));
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        checkTables();
        const ComPtr<IDatabaseList> dbs = HostService<IDatabaseList>();
        // Read after checkTables has imported the module, so it shows that the import left the
        // configured type and database name alone.
        EXPECT_EQ(dbs->GetTypeByName(QStringLiteral("Артикулы")), QStringLiteral("POSTGRES"));
        EXPECT_EQ(dbs->GetConfigByName(QStringLiteral("Артикулы"), QStringLiteral("pg.dbname"), QString()),
                  own.data);
    });
}

} // namespace
