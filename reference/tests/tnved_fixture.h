// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The nomenclature data module registered with a database manager over the
// encrypted SQLite driver, as the program registers it, on the shipped
// db3/tnved.db3 or on the tests' copy of it with a few rows of their own; the
// host's answers (version manager, manager) come from the test server.

#include "data/drivers/sqlitedb.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "reference/classifiers/classform.h"
#include "reference/modules/tnvedmanager.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnvedversions.h"
#include "reference/tests/nsi_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QFile>

// A writable copy of the shipped file at `path`.
inline void TnvedCopyShipped(const QString &path)
{
    EXPECT_TRUE(QFile::copy(QStringLiteral(DECLDESK_TNVED_DB), path));
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The tests' own rows, added to a copy of the shipped file: a version that
// begins tomorrow and goods codes with every kind of validity.
inline QString TnvedFixtureFile(const QString &path)
{
    TnvedCopyShipped(path);
    TSqliteConnection c(path, {});
    c.Execute(QStringLiteral("insert into tnved_versions values (2030, 'Будущая', 'С завтрашнего дня', ?, "
                             "'2099-12-31')"),
              {QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    const char *const goods[][3] = {
        {"9999000001", "2030-01-01", "2020-12-31"}, // a gap from 2021 to 2029
        {"9999000002", nullptr, "2020-01-01"},      // ended
        {"9999000003", "2023-05-01", "2023-05-01"}, // one day
        {"9999000004", "2090-01-01", nullptr},      // from a future day on
    };
    const auto text = [](const char *t) { return t ? QVariant(QString::fromLatin1(t)) : QVariant(); };
    for (const auto &g : goods)
        c.Execute(QStringLiteral("insert into tnved4 (VERSION, CODE, KR_NAIM, DBEGIN, DEND) values (2022, ?, "
                                 "'учебный код', ?, ?)"),
                  {text(g[0]), text(g[1]), text(g[2])});
    return path;
}

// Goods items' other-country rows in memory, with the declaration's fields.
inline std::unique_ptr<TDataSet> TnvedGoodsCountryRows()
{
    auto countries = std::make_unique<TDataSet>();
    for (const char *f : {"ND", "G32", "CODE", "PRZ", "CC", "MIN", "MAX", "TYPEMIN", "TYPEMAX", "SIGN",
                          "SIGN2", "MIN2", "TYPEMIN2"})
        countries->FieldDefs().Add(QLatin1String(f), ftString, 20);
    countries->CreateDataSet();
    return countries;
}

// A copy of the shipped file whose versions all begin in years to come.
inline QString TnvedNoVersionFile(const QString &path)
{
    TnvedCopyShipped(path);
    TSqliteConnection(path, {}).Execute(QStringLiteral("update tnved_versions set dbegin = '2090-01-01'"));
    return path;
}

class TTnvedHost : public DbmSqliteHost
{
protected:
    void SetUp() override
    {
        DbmSqliteHost::SetUp();
        cipher->SetConfig(server->config.get());
        server->RegisterDriver(static_cast<IDBDriver2 *>(cipher.get()));
        server->AddInterfaceProvider(static_cast<IAliasRegistry *>(aliases.get()));
        server->AddInterfaceProvider(static_cast<IZRNTnvedVersions *>(versions.get()));
        m_previousQuery = SetHostServerQuery(
            [this](REFIID iid, void **object) { return server->QueryInterface(iid, object); });
        dm = std::make_unique<Tdm_tnved>();
        dm_tnved = dm.get();
        dm->tnved_conn->SetServerGUID(GUIDToString(CLSID_SqliteEncryptDataModule));
        dm->Connect(static_cast<IZRNServer *>(server.get()));
        if (const QString file = DatabaseFile(); !file.isEmpty())
            server->config->set(section(), QStringLiteral("sqlite.file"), file);
        ASSERT_EQ(cipher->OpenDatabase(QStringLiteral("ТН ВЭД"), false), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(cipher->PublishTables(QStringLiteral("ТН ВЭД"), manager->OwnTableList()), S_OK)
            << TakeLastErrorText().toStdString();
        server->FireEvent(QStringLiteral("CREATETABLES"));
    }
    void TearDown() override
    {
        dm->CloseTables();
        dm->tnved_conn->SetDatabase(nullptr);
        // the manager's table list counts no references: it goes before the tables
        cipher->InternalCloseTables();
        SetHostServerQuery(m_previousQuery);
        DbmSqliteHost::TearDown();
    }
    // Empty: the shipped file; otherwise one made in the test's folder.
    virtual QString DatabaseFile() { return QString(); }
    static QString section() { return QStringLiteral("Databases\\ТН ВЭД"); }

    ComPtr<TSqliteEncryptDataModule> cipher = MakeCom<TSqliteEncryptDataModule>();
    ComPtr<TNsiTestAliases> aliases = MakeCom<TNsiTestAliases>();
    ComPtr<TZRNTnvedVersionManager> versions = MakeCom<TZRNTnvedVersionManager>();
    std::unique_ptr<Tdm_tnved> dm;
    TDialogAnswers answers;

private:
    THostServerQuery m_previousQuery;
};

class TTnvedFixtureHost : public TTnvedHost
{
protected:
    QString DatabaseFile() override
    {
        return TnvedFixtureFile(dir.filePath(QStringLiteral("tnved-fixture.db3")));
    }
};

// The same host with the nomenclature module connected and its tables open;
// modal windows run a test's body instead of waiting for the user.
class TTnvedModuleHost : public TTnvedHost
{
protected:
    void SetUp() override
    {
        TTnvedHost::SetUp();
        module = MakeCom<TTNVEDManager>();
        module->Initialize();
        ASSERT_EQ(module->Connect(static_cast<IZRNServer *>(server.get())), S_OK);
        if (OpenTablesAtStart())
            server->FireEvent(QStringLiteral("OPENTABLES"));
    }
    virtual bool OpenTablesAtStart() { return true; }
    void TearDown() override
    {
        ReferenceDialogRunner() = nullptr;
        QCoreApplication::sendPostedEvents();
        server->handlers.clear();
        server->providers.clear();
        module = nullptr;
        TTnvedHost::TearDown();
    }
    static void runModal(std::function<int(QDialog *)> body)
    {
        ReferenceDialogRunner() = [body](QDialog *dialog) {
            dialog->show();
            QCoreApplication::sendPostedEvents();
            const int result = body(dialog);
            dialog->hide();
            return result;
        };
    }

    // What the host offers of the interface (null when nothing does).
    template <typename I> ComPtr<I> offered()
    {
        ComPtr<I> i;
        Supports(static_cast<IZRNServer *>(server.get()), i);
        return i;
    }

    ComPtr<TTNVEDManager> module;
};

// Dates as the nomenclature functions take them.
inline TDateTime TnvedDay(int year, int month, int day)
{
    return QDateToDateTime(QDate(year, month, day));
}
