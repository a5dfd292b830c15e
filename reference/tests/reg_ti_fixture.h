// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The register of legal entities on a test host: its module registered and
// its tables made on "Данные" (SQLite, or the PostgreSQL server of the run),
// the host's services answered by the test server.

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/registers/dm_reg_ti.h"
#include "reference/registers/reg_timanager.h"
#include "reference/tests/nsi_fixture.h"
#include "tests/support/qtapp.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <functional>

// The host's progress indicator and the values it keeps for the run.
class TReg_tiTestHostServices final : public TInterfacedObject<IZRNProgress2, IZRNSessionInfo>
{
public:
    HRESULT InitProgress(const QString &text, int maximum) override
    {
        // Each start is logged as "text/maximum" and each finish as "end", so a test can check the
        // order and pairing of the calls as well as their values.
        progress.append(QStringLiteral("%1/%2").arg(text).arg(maximum));
        return S_OK;
    }
    HRESULT DeinitProgress() override
    {
        progress.append(QStringLiteral("end"));
        return S_OK;
    }
    HRESULT StepProgress() override
    {
        // Steps add up over all runs of the indicator; neither InitProgress nor DeinitProgress
        // resets them.
        ++steps;
        return S_OK;
    }
    HRESULT GetSessionValue(const QString &name, QString *value) override
    {
        // Just these two names can be read; for others the call fails and leaves *value alone. A
        // known name without a stored value answers S_OK with an empty string, so callers must
        // check the text too.
        if (name != u"LASTCLIENT" && name != u"LASTDECL")
            return E_FAIL;
        *value = values.value(name);
        return S_OK;
    }
    HRESULT SetSessionValue(const QString &name, const QString &value) override
    {
        values.insert(name, value);
        return S_OK;
    }

    QStringList progress;
    int steps = 0;
    QMap<QString, QString> values;
};

// The base class is a parameter so that one setup serves both SQLite and PostgreSQL. Host has to
// provide server and manager; as a dependent base, its members are reached through this->.
template <typename Host> class TReg_tiHost : public Host
{
protected:
    void TearDown() override
    {
        // The tables are closed only if the setup and the test got through without a fatal
        // failure; the restoring steps after this block run in any case.
        if (!this->HasFatalFailure() && !this->IsSkipped() && regManager) {
            // The tables are closed while the connection still has its database, and only then is
            // the database taken away.
            this->server->FireEvent(QStringLiteral("CLOSETABLES"));
            if (TdmReg_ti *m = module())
                m->data_conn->SetDatabase(nullptr);
        }
        // The hook installed by start() holds a plain pointer to the server, so the former one is
        // put back before the host is torn down.
        SetHostServerQuery(m_previous);
        dmReg_ti = nullptr;
        Host::TearDown();
    }
    // The register module made and connected as the program does, its
    // tables made by the structure update and opened.
    void start(IDBDriver2 *driver, GUID driverClsid)
    {
        // The ASSERT macros leave only this method, not the caller, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        auto &server = this->server;
        server->AddInterfaceProvider(static_cast<IZRNProgress2 *>(services.get()));
        m_previous = SetHostServerQuery(
            [s = server.get()](REFIID iid, void **object) { return s->QueryInterface(iid, object); });
        regManager = MakeCom<TZRNReg_tiManager>();
        regManager->Initialize();
        // the module's alias follows the driver the test chose
        ASSERT_EQ(
            static_cast<IZRNModule *>(regManager.get())->Connect(static_cast<IZRNServer *>(server.get())),
            S_OK);
        // From here on module() is used without a null check, so a failed connection has to stop
        // the setup at this point.
        ASSERT_NE(module(), nullptr);
        server->AddInterfaceProvider(static_cast<IZRNReg_ti *>(regManager.get()));
        module()->data_conn->SetServerGUID(GUIDToString(driverClsid));
        // The order matters: the update makes the tables, the driver opens the database and
        // publishes them, and only then do the events tell the modules to create and open their
        // own.
        ASSERT_EQ(this->manager->Update(QStringLiteral("Данные"), ufUpdate, nullptr), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_TRUE(SUCCEEDED(driver->OpenDatabase(QStringLiteral("Данные"), false)))
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(driver->PublishTables(QStringLiteral("Данные"), this->manager->OwnTableList()), S_OK)
            << TakeLastErrorText().toStdString();
        server->FireEvent(QStringLiteral("CREATETABLES"));
        server->FireEvent(QStringLiteral("OPENTABLES"));
        module()->Reg_ti->Open();
    }
    TdmReg_ti *module() const { return regManager ? regManager->Module() : nullptr; }
    // Unlike module(), this does not check for null and can be used only after start() has
    // succeeded.
    TcdsTable *reg() const { return module()->Reg_ti; }

    // Appends an organisation: "NAME=value" lines; answers its GUID.
    QString addOrganisation(const QStringList &values)
    {
        TcdsTable *t = reg();
        t->Append();
        for (const QString &line : values) {
            // The line is split at the first equals sign, so "INN=7701" gives INN and 7701, and a
            // value may contain further signs. Each line needs at least one.
            const qsizetype eq = line.indexOf(u'=');
            t->FieldByName(line.left(eq))->SetAsString(line.mid(eq + 1));
        }
        t->Post();
        // The first field of the register is the GUID. It is read after the post, while the new
        // row is still current.
        return t->Fields(0)->AsString();
    }
    void addAccount(const QString &okpo, const QString &inn, const QString &account, const QString &kind = {})
    {
        TcdsTable *t = module()->Reg_bank;
        if (!t->Active())
            t->Open();
        t->Append();
        // Empty codes are not assigned at all, which leaves the fields as the append made them
        // instead of storing an empty text.
        if (!okpo.isEmpty())
            t->FieldByName(QStringLiteral("OKPO_UCH"))->SetAsString(okpo);
        if (!inn.isEmpty())
            t->FieldByName(QStringLiteral("INN_UCH"))->SetAsString(inn);
        t->FieldByName(QStringLiteral("SCHET"))->SetAsString(account);
        if (!kind.isEmpty())
            t->FieldByName(QStringLiteral("KODVAL"))->SetAsString(kind);
        t->Post();
    }
    void addAddress(const QString &guid, const QString &postalCode, const QString &town)
    {
        TcdsTable *t = module()->Reg_tiAddr;
        if (!t->Active())
            t->Open();
        // This moves the register to the organisation concerned, so a test must not count on its
        // earlier position afterwards.
        reg()->Locate(QStringLiteral("GUID"), guid);
        t->Append();
        t->FieldByName(QStringLiteral("GUID"))->SetAsString(guid);
        t->FieldByName(QStringLiteral("POSTALCODE"))->SetAsString(postalCode);
        t->FieldByName(QStringLiteral("TOWN"))->SetAsString(town);
        t->Post();
    }
    // The rows the database holds: a count by an SQL text on the register's alias.
    int count(const QString &sql)
    {
        // A separate query is used so that the answer comes from the database and not from the
        // rows the register's data set holds in memory.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(reg());
        // The statements contain quoted table names and string literals, which must reach the
        // database as written.
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        q->Open();
        // Only the first column of the first row is read, so the statement must be one that yields
        // a single number.
        return q->Fields(0)->AsInteger();
    }
    int rows(const char *table)
    {
        return count(QStringLiteral("select count(*) from \"%1\"").arg(QLatin1String(table)));
    }
    // Runs a statement on the register's database.
    void exec(const QString &sql)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(reg());
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        q->ExecSQL();
    }
    // Answers the next modal window with `act` once it is shown.
    static void onModal(std::function<void(QDialog *)> act)
    {
        // The action is captured by value because it runs later, when this method has already
        // returned.
        WhenModal([act](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            act(dialog);
        });
    }

    ComPtr<TReg_tiTestHostServices> services = MakeCom<TReg_tiTestHostServices>();
    ComPtr<TZRNReg_tiManager> regManager;
    THostServerQuery m_previous;
};

class Reg_tiHost : public TReg_tiHost<TNsiHost>
{
protected:
    void SetUp() override
    {
        TReg_tiHost<TNsiHost>::SetUp();
        // A fatal failure in the inherited SetUp returns only from that method, so it is checked
        // here before the driver is used.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(start(sqlite.get(), CLSID_SqliteDataModule));
    }
};

class Reg_tiHostPg : public TReg_tiHost<TNsiHostPgData>
{
protected:
    void SetUp() override
    {
        TReg_tiHost<TNsiHostPgData>::SetUp();
        // The host may skip the test as well as fail it, and in both cases there is no driver to
        // go on with.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SUCCEEDED(pg->OpenDatabase(QStringLiteral("Данные"), true)))
            << TakeLastErrorText().toStdString();
        // Tables opened along with the database are closed again, since start() updates the
        // structure and then opens everything itself.
        pg->InternalCloseTables();
        ASSERT_NO_FATAL_FAILURE(start(pg.get(), CLSID_PGDataModule));
    }
};
