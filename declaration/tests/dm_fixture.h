// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workplace running the data server as the program does, for the tests of
// the declaration data module: the configuration manager over the test's
// registry, the server with the database manager and the drivers, the module
// registered with it, the databases updated and the tables published.

#include "data/client/zrnalias.h"
#include "data/drivers/pgdb.h"
#include "data/intf/dbtools.h"
#include "data/manager/zrn_dbmanager_config.h"
#include "data/modules/zrn_datamodule.h"
#include "data/drivers/pgdb.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"
#include "data/drivers/pgdb.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/pgserver.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <functional>

// The program settings the numbering and the lock read, put back afterwards.
class TDmSettings
{
public:
    TDmSettings() : m_saved(ProgramSettings())
    {
        set("ДекларантРабочееМесто", "01");
        set("ДекларантТаможенныйПост", "10702030");
    }
    ~TDmSettings() { ProgramSettings() = m_saved; }
    static void set(const char *name, const char *value)
    {
        SetListValue(ProgramSettings(), QString::fromUtf8(name), QString::fromUtf8(value));
    }

private:
    QStringList m_saved;
};

// The data server as the program makes it at its start, over the
// configuration of the environment it runs in: the database manager module,
// the drivers and the declaration data module registered; nothing updated
// or opened yet.
class TDmServer
{
public:
    // `configure` runs on the configuration before the module registers (a
    // database on PostgreSQL, a setting).
    void StartServer(const QString &modulesFolder, const std::function<void(IZRNConfig *)> &configure)
    {
        config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        server = MakeCom<zrn_server::TAppServer>(config.get(), modulesFolder, false, false);
        ComPtr<IZRNModule> module;
        server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(server.get());
        if (configure)
            configure(config.get());
        dm = std::make_unique<Tdm>();
        dm->RegisterDatabases(static_cast<IZRNServer *>(server.get()));
        EXPECT_TRUE(Supports(static_cast<IZRNServer *>(server.get()), manager));
    }
    void StopServer()
    {
        dm->OnCloseTables();
        server->StopServer();
        manager = nullptr;
        server = nullptr;
        dm.reset();
        config = nullptr;
    }

    ComPtr<IZRNConfig> config;
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IDBManager2> manager;
    std::unique_ptr<Tdm> dm;
};

class TDmWorkplace : public TDmServer
{
public:
    // `configure` runs on the configuration before the module registers (a
    // database on PostgreSQL, a setting).
    // `writableReference`: the reference data are a writable copy of the
    // shipped file in the workplace, for tests that write their own rows
    // (PTypes conditions).
    explicit TDmWorkplace(const std::function<void(IZRNConfig *)> &configure = {},
                          bool writableReference = false)
    {
        StartServer(wp.path(QStringLiteral("modules")), configure);
        if (writableReference) {
            const QString copy = wp.path(QStringLiteral("nsi-copy.db3"));
            EXPECT_TRUE(QFile::copy(GetDb3Folder(false) + QStringLiteral("nsi.db3"), copy));
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const QString section = QStringLiteral("Databases\\Справочники");
            config->WriteString(section, QStringLiteral("sqlite.file"), copy);
            config->WriteString(section, QStringLiteral("readonly"), QStringLiteral("Нет"));
        }
        if (manager) {
            EXPECT_EQ(manager->Update(QString(), ufUpdate, nullptr), S_OK)
                << TakeLastErrorText().toStdString();
        }
        EXPECT_EQ(server->FireEvent(QStringLiteral("CREATETABLES")), S_OK);
    }
    ~TDmWorkplace() { StopServer(); }
    TDmWorkplace(const TDmWorkplace &) = delete;
    TDmWorkplace &operator=(const TDmWorkplace &) = delete;

    // The configuration of a database, "Databases\<name>".
    QString databaseConfig(const QString &database, const char *key) const
    {
        return config->ReadString(QStringLiteral("Databases\\") + database, QString::fromUtf8(key),
                                  QString());
    }
    // A statement straight on the database of the table (test data, checks).
    int exec(TcdsTable *table, const QString &sql) const
    {
        TZRNAlias *alias = qobject_cast<TZRNAlias *>(table->RemoteServer());
        int rows = 0;
        EXPECT_EQ(manager->ExecSQL(alias->Databasename, sql, nullptr, false, &rows), S_OK)
            << sql.toStdString();
        return rows;
    }
    // COUNT(*) of the ND's rows of the table, read from the database.
    int count(TcdsTable *table, const QString &nd) const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" = :ND").arg(table->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->Open();
        return q->Fields(0)->AsInteger();
    }
    // One row of the declaration in every table of the module that has an ND
    // field, its key fields filled (statements of the test, straight on the
    // database).
    // `tables`: those instead of the module's own.
    void fillDeclaration(const QString &nd, const QStringList &skip = {},
                         const QList<TcdsTable *> &tables = {})
    {
        // keys that are unique without ND (ODoc_d's MainID;G32) differ per declaration
        const int seed = ++m_seed;
        for (TcdsTable *t : tables.isEmpty() ? dm->Tables() : tables) {
            if (!t->FindField(QStringLiteral("ND")) || skip.contains(t->objectName()))
                continue;
            QStringList columns{QStringLiteral("ND")};
            for (const QString &k : t->KeyFields())
                if (!columns.contains(k, Qt::CaseInsensitive) && !IsAutoIncField(t->FindField(k)))
                    columns.append(k);
            QStringList quoted, marks;
            for (const QString &c : columns) {
                quoted << u'"' + t->FieldByName(c)->FieldName() + u'"';
                marks << QStringLiteral(":P%1").arg(marks.size());
            }
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
            q->ConvertQuotes = false;
            q->SetSQLText(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                              .arg(t->TableName, quoted.join(u','), marks.join(u',')));
            for (int i = 0; i < columns.size(); ++i) {
                TField *f = t->FieldByName(columns[i]);
                QVariant v = i == 0 ? QVariant(nd) : QVariant(QString::number(seed));
                switch (f->DataType()) {
                case ftSmallint:
                case ftInteger:
                case ftWord:
                case ftLargeint:
                    v = seed;
                    break;
                case ftFloat:
                    v = double(seed);
                    break;
                case ftBoolean:
                    v = true;
                    break;
                case ftDate:
                    v = QDate(2025, 1, 1);
                    break;
                default:
                    break;
                }
                q->ParamByName(QStringLiteral("P%1").arg(i))->SetValue(v);
            }
            q->ExecSQL();
        }
    }
    // The secondary documents' tables whose rows a declaration's deletion
    // takes (the cargo release orders only name the declaration).
    static QList<TcdsTable *> secondaryDeclTables()
    {
        QList<TcdsTable *> tables = dd->GetDeclTables();
        tables.removeOne(dd->Raznar);
        return tables;
    }
    // A row of the declaration in each of them, and a service line of its
    // invoice (named after the declaration).
    void fillSecondaryDocuments(const QString &nd)
    {
        fillDeclaration(nd, {}, secondaryDeclTables());
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->SchetF);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO \"SchetF\" (\"NUM\", \"Dat\", \"NPP\", \"USLUGA\") SELECT "
                                     "\"NUM\", \"DAT\", 1, :NAME FROM \"Factura\" WHERE \"ND\" = :ND"));
        q->ParamByName(QStringLiteral("NAME"))->SetValue(nd);
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->ExecSQL();
    }
    // The rows of the declaration in those tables, with its invoice's service lines.
    int secondaryRowsOf(const QString &nd) const
    {
        int n = 0;
        for (TcdsTable *t : secondaryDeclTables())
            n += count(t, nd);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->SchetF);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"SchetF\" WHERE \"USLUGA\" = :ND"));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->Open();
        return n + q->Fields(0)->AsInteger();
    }
    // Appends and posts a row with the values (field name -> value).
    // A goods row is stored as given: a new goods item's own rules (posted on
    // insert) are for the windows.
    static void append(TcdsTable *t, const QVariantMap &values)
    {
        const bool goods = ::dm && t == ::dm->Doblist;
        if (goods)
            ::dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([goods] {
            if (goods)
                ::dm->PopChangeLock();
        });
        t->Append();
        for (auto it = values.begin(); it != values.end(); ++it)
            t->FieldByName(it.key())->SetAsVariant(it.value());
        t->Post();
    }

    int m_seed = 0;
    TTestWorkplace wp; // the environment of everything the server does
    TDmSettings settings;
};

// A database "Данные" of its own on the test run's PostgreSQL server, dropped
// when the object goes; `Configure` points the workplace's configuration at it.
struct TPgDataDatabase
{
    explicit TPgDataDatabase(const char *prefix)
        : data(QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower())
    {}
    ~TPgDataDatabase()
    {
        if (!PgTestServerAvailable())
            return;
        try {
            TPgConnection admin({{QStringLiteral("dbname"), QStringLiteral("postgres")}});
            admin.Execute(
                QStringLiteral("drop database if exists %1").arg(admin.Dialect().QuoteIdentifier(data)));
        } catch (const EZRNError &) {
        }
    }
    std::function<void(IZRNConfig *)> Configure() const
    {
        return [name = data](IZRNConfig *config) {
            const QString section = QStringLiteral("Databases\\Данные");
            config->WriteString(section, QStringLiteral("type"), QStringLiteral("POSTGRES"));
            config->WriteString(section, QStringLiteral("pg.dbname"), name);
            config->WriteString(section, QStringLiteral("pg.sslmode"), QStringLiteral("Нет"));
        };
    }
    QString data;
};
