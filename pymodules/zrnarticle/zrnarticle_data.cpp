// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnarticle/zrnarticle_data.h"

#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "data/manager/zrn_dbmanagerreg.h"
#include "data/schema/datastruct.h"
#include "framework/util/zrn_version.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/modulekit/zrn_updateintf.h"
#include "platform/registry/secret.h"
#include "pymodules/zrnxmldocs/xmldocs_data.h"
#include "pymodules/zrnxmlsoap/xmlsoap_data.h"
#include "services/startup/startup.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>

namespace zrnarticle {

namespace {

// Provides the article database to the host: its alias, its schema tables and the module's version
// record. InitArticleModule imports the module and registers the version record, while Tdm chooses
// the database settings, builds the tables and registers them with the host. The settings must be
// in place before the alias is created, and the alias before the tables that use it. Without a
// host server Tdm still builds its tables but registers nothing.
const QString articleDatabase = QStringLiteral("Артикулы");

} // namespace

// Runs in a fixed order: settings, alias, tables, then registration with the host. Each host
// service is asked for separately, so a host lacking one of them still gets the others.
Tdm::Tdm(IZRNServer *server, QObject *owner) : Tzrndm(owner)
{
    setObjectName(QStringLiteral("zrnarticle_data"));
    if (server) {
        ComPtr<IDatabaseList> databases;
        ComPtr<IZRNConfig> config;
        if (Supports(static_cast<IUnknown *>(server), databases) &&
            Supports(static_cast<IUnknown *>(server), config))
            ConfigureArticleDatabase(databases.get(), ArticleSqliteFolder());
    }
    article_conn = CreateSchemaAlias(this, "article_conn", articleDatabase);
    article_conn->DriverType = QStringLiteral("BDE");
    article_conn->LoadFromFile = true;
    const QList<TcdsTable *> made = CreateModuleSchemaTables(
        this, QStringLiteral("article.json"), QStringLiteral("zrnarticle_data"),
        {QStringLiteral("articles"), QStringLiteral("gatree"), QStringLiteral("xlprof"),
         QStringLiteral("art_g44"), QStringLiteral("articles_art_g44")},
        article_conn);
    // The positions follow the name list passed above; a table added or moved there must be
    // changed here as well.
    articles = made.at(0);
    gatree = made.at(1);
    xlprof = made.at(2);
    art_g44 = made.at(3);
    articles_art_g44 = made.at(4);
    for (TcdsTable *t : made) {
        t->ForceCheck = false;
        t->FromModule = false;
    }
    if (TField *g442 = FindFieldByName(art_g44, QStringLiteral("G442")))
        g442->SetDisplayWidth(30);
    // From here on the work concerns the host only; the tables built so far remain usable as
    // schema objects without it.
    if (!server)
        return;
    IUnknown *host = static_cast<IUnknown *>(server);
    ComPtr<IAliasRegistry> aliases;
    if (Supports(host, aliases)) {
        ComPtr<IZRNServer2> server2;
        Supports(host, server2);
        aliases->RegisterAlias(article_conn->AliasIntf());
        article_conn->SetDatabase(server2.get());
    }
    ComPtr<ITableList> tables;
    if (Supports(host, tables)) {
        for (TcdsTable *t : RegisteredTables())
            tables->RegisterTable(article_conn->Databasename, t->DatasetIntf());
        m_registered = true;
        // Comes after registration and works on the same set of tables under the alias's database
        // name.
        CreateMissingModuleTables(server, article_conn->Databasename, RegisteredTables());
        BindExchangeProviders(server, article_conn, RegisteredTables());
    }
}

Tdm::~Tdm() = default;

// Reacts to "closetables" alone and answers true for other events too. Tables are closed before
// the connection they run on.
bool Tdm::CloseTablesOn(const QString &eventName)
{
    if (eventName == QLatin1String("closetables")) {
        for (TcdsTable *t : RegisteredTables())
            if (t->Active())
                t->Close();
        article_conn->Close();
    }
    return true;
}

// Detaches the alias from the host's database object; the tables and the alias themselves stay.
void Tdm::StopServer()
{
    article_conn->SetDatabase(nullptr);
}

// The parts are joined without adding a separator, so UserDataFolder has to end with one.
QString ArticleSqliteFolder()
{
    return UserDataFolder() + QStringLiteral("db3/");
}

// Fills in settings only where they are lacking. A database with no type takes over the PostgreSQL
// settings of one of two known databases, or else becomes a local SQLite file. One that already
// has a type keeps it.
void ConfigureArticleDatabase(IDatabaseList *databases, const QString &sqliteFolder)
{
    // A lambda, so the folder is created only when an SQLite path is really needed and not for a
    // PostgreSQL set-up.
    const auto sqliteFile = [&] {
        QDir().mkpath(sqliteFolder);
        return QDir(sqliteFolder).filePath(QStringLiteral("article.db3"));
    };
    QString type = databases->GetTypeByName(articleDatabase);
    if (type.isEmpty()) {
        QString source = QStringLiteral("Данные");
        QString sourceType = databases->GetTypeByName(source);
        // The second name is tried only if the first is not a PostgreSQL database; a source of
        // another type is not copied.
        if (sourceType != QLatin1String("POSTGRES")) {
            source = QStringLiteral("Велокс");
            sourceType = databases->GetTypeByName(source);
        }
        if (sourceType == QLatin1String("POSTGRES")) {
            databases->SetTypeByName(articleDatabase, QStringLiteral("POSTGRES"));
            for (const char *key : {"pg.servername", "pg.port", "pg.username", "pg.password", "pg.dbname"}) {
                const QString name = QString::fromLatin1(key);
                // A key missing at the source comes back as an empty string and is written as
                // such.
                QString value = databases->GetConfigByName(source, name, QString());
                // a password left in clear by an old version is protected on the way
                if (name == QLatin1String("pg.password") && !value.isEmpty() &&
                    !IsProtectedSecret(QByteArray::fromBase64(value.toLatin1())))
                    value = QString::fromLatin1(ProtectSecret(value).toBase64());
                databases->SetConfig(articleDatabase, name, value);
            }
            return;
        }
        databases->SetTypeByName(articleDatabase, QStringLiteral("SQLITE"));
        databases->SetConfig(articleDatabase, QStringLiteral("sqlite.file"), sqliteFile());
        return;
    }
    // An SQLite entry that already names a file is left alone; only an empty path gets the
    // default.
    if (type == QLatin1String("SQLITE") &&
        databases->GetConfigByName(articleDatabase, QStringLiteral("sqlite.file"), QString()).isEmpty())
        databases->SetConfig(articleDatabase, QStringLiteral("sqlite.file"), sqliteFile());
}

QString ArticleVersion()
{
    return GetModuleFileVersion(QStringLiteral("zrnarticle"));
}

QString TArticleInfo::InfoName()
{
    return QStringLiteral("ARTICLE") + ModuleTestSuffix();
}

QString TArticleInfo::InfoVersion()
{
    return ArticleVersion();
}

HRESULT TArticleInfo::FormatShortVersion(const QString &version, QString *shortVersion)
{
    if (!shortVersion)
        return E_POINTER;
    const QStringList parts = version.split(u'.');
    *shortVersion =
        parts.size() == 4 ? QStringLiteral("%1.%2(%3)").arg(parts.at(1), parts.at(2), parts.at(3)) : version;
    return S_OK;
}

} // namespace zrnarticle

// Created on first use and never deleted, so the state is not torn down during static destruction
// at exit.
TZrnArticle &TZrnArticle::Instance()
{
    static TZrnArticle *state = new TZrnArticle;
    return *state;
}

// Exceptions are logged and not passed on, so a failure here does not surface as an error of the
// Python import.
void InitArticleModule(const TPyObject &module)
{
    TZrnArticle &state = TZrnArticle::Instance();
    try {
        state.Import(module, {}, false);
        IZRNServer *server = state.Host.HostServer();
        // Without a host there is nobody to register with; with Info already set, a repeated
        // import does not register the module twice.
        if (!server || state.Info)
            return;
        state.Info = TModuleInfo::Make<zrnarticle::TArticleInfo>(server);
        ComPtr<IUpdateManager> update;
        if (Supports(static_cast<IUnknown *>(server), update))
            update->RegisterModuleInfo(static_cast<IModuleInfo *>(state.Info.get()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "zrnarticle:" << QString::fromUtf8(e.what());
    } catch (...) {
        qWarning() << "zrnarticle: the import did not finish";
    }
}
