// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The currency-rate module beside the reference-data module, as the program
// connects them: "Справочники" is the shipped nsi.db3, "Данные" an SQLite
// file of the test whose VALUTA the structure update makes.

#include "data/client/cdsquery.h"
#include "reference/currency/valutamanager.h"
#include "services/python/pybridge.h"
#include "reference/currency/dm_val.h"
#include "reference/tests/nsi_fixture.h"
#include "reference/tests/ratefiles.h"
#include "tests/support/expectthrow.h"

inline TDateTime CurDay(int y, int m, int d)
{
    return QDateTimeToDateTime(QDate(y, m, d).startOfDay());
}

class TCurrencyHost : public TNsiHost
{
protected:
    void SetUp() override
    {
        TNsiHost::SetUp();
        if (HasFatalFailure())
            return;
        dm_val = &val;
        for (TZRNAlias *a : {val.data_conn, val.nsi_conn})
            a->SetServerGUID(GUIDToString(CLSID_SqliteDataModule));
        val.Connect(static_cast<IZRNServer *>(server.get()));
        ASSERT_EQ(manager->Update(QStringLiteral("Данные"), ufUpdate, nullptr), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(sqlite->OpenDatabase(QStringLiteral("Данные"), false), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(sqlite->PublishTables(QStringLiteral("Данные"), manager->OwnTableList()), S_OK)
            << TakeLastErrorText().toStdString();
        server->FireEvent(QStringLiteral("CREATETABLES"));
        server->FireEvent(QStringLiteral("SERVERSTARTED"));
    }
    void TearDown() override
    {
        val.CloseTables();
        val.data_conn->SetDatabase(nullptr);
        val.nsi_conn->SetDatabase(nullptr);
        TNsiHost::TearDown();
    }
    // The interpreter with the shipped package of the build and the scripts' host functions.
    static void StartCurrencyScripts()
    {
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        ASSERT_FALSE(bin.isEmpty());
        ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
        RunScriptTextOrThrow(QStringLiteral("import sys\nif %1 not in sys.path: sys.path.insert(0, %1)")
                                 .arg(u'\'' + bin + QStringLiteral("/plib'")));
        RegisterValutaManagerClass();
    }
    int count(const QString &where = QString())
    {
        std::unique_ptr<TcdsQuery> q = ValutaQuery(val.Valuta);
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"VALUTA\"") + where);
        q->Open();
        return q->Fields(0)->AsInteger();
    }

    Tdm_val val;
};
