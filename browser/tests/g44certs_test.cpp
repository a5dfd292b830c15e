// SPDX-License-Identifier: GPL-3.0-or-later
// The certificate statuses on "Данные" on both engines: a check's rows, the
// registry's answer replacing them, the kept rows of a broken answer.
#include "browser/fsamanager.h"
#include "browser/g44certs.h"
#include "browser/tests/browserfixture.h"
#include "data/client/cdstable.h"
#include "declaration/tests/dm_fixture.h"
#include "platform/db/field.h"

#include <gtest/gtest.h>

namespace {

// Runs one scenario over the certificate status table on two database engines. The fixture opens a
// workplace, registers the tables of TdmCerts on its server and puts its own manager behind the
// host query; storesAndReplaces then drives the check, the registry's answer and the refused
// inputs against the same rows. Each expectation builds on the rows left by the step before, so
// the steps can't be reordered. The derived fixture differs only in passing true, which makes
// SetUp configure a PostgreSQL database.
class TdmCertsSql : public ::testing::Test
{
protected:
    explicit TdmCertsSql(bool pg = false) : m_pg(pg) {}
    void SetUp() override
    {
        if (m_pg) {
            DECLDESK_REQUIRE_PG();
            m_pgData = std::make_unique<TPgDataDatabase>("certs_");
            w = std::make_unique<TDmWorkplace>(m_pgData->Configure());
        } else {
            w = std::make_unique<TDmWorkplace>();
        }
        w->server->FireEvent(QStringLiteral("OPENTABLES"));
        certs = std::make_unique<TdmCerts>();
        certs->RegisterTables(static_cast<IZRNServer *>(w->server.get()));
        ASSERT_EQ(w->manager->Update(QString(), ufUpdate, nullptr), S_OK);
        w->server->FireEvent(QStringLiteral("CREATETABLES"));
        manager = MakeCom<TFSAManager>();
        manager->Initialize();
        // Only IFSAManager is answered by the fixture's own manager; other interfaces still come
        // from the workplace's server. The lambda captures this, so it must be taken out again
        // before the fixture is destroyed.
        m_previous = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IFSAManager>)
                return manager->QueryInterface(iid, object);
            return w->server->QueryInterface(iid, object);
        });
    }
    void TearDown() override
    {
        // Without a workplace SetUp never got as far as the host query, so there is nothing to put
        // back.
        if (w)
            SetHostServerQuery(m_previous);
        // Goes while the workplace, on whose server its tables were registered, still exists.
        certs.reset();
    }
    // number|code|name|date of every row, in the key's order
    QStringList Rows()
    {
        QStringList rows;
        TcdsTable *t = certs->CERTS;
        // An open table is closed first so that Open loads the rows afresh after each change.
        if (t->Active())
            t->Close();
        t->Open();
        for (t->First(); !t->Eof(); t->Next())
            rows.append(
                QStringLiteral("%1|%2|%3|%4")
                    .arg(t->FieldByName(QStringLiteral("CERTIFICAT"))->AsString())
                    .arg(t->FieldByName(QStringLiteral("STATUS_CODE"))->AsInteger())
                    .arg(t->FieldByName(QStringLiteral("STATUS_NAME"))->AsString())
                    .arg(DateTimeToQDateTime(t->FieldByName(QStringLiteral("ACTUAL_DATE"))->AsDateTime())
                             .date()
                             .toString(Qt::ISODate)));
        // Sorts the finished text lines, so expected lists must stand in string order: "RU Д-1"
        // before "RU С-2".
        rows.sort();
        return rows;
    }
    void storesAndReplaces()
    {
        // no registry address: the check stores 98, then 99 for its documents, and fails
        EXPECT_EQ(
            certs->CheckDocuments(QStringLiteral("[{\"number\":\"RU Д-1\",\"regdate\":\"15.01.2023\"},"
                                                 "{\"number\":\"RU С-2\",\"regdate\":\"16.01.2023\"}]")),
            E_FAIL);
        EXPECT_EQ(Rows(), (QStringList{QStringLiteral("RU Д-1|99|Сервер не доступен|2023-01-15"),
                                       QStringLiteral("RU С-2|99|Сервер не доступен|2023-01-16")}));
        // the registry's answer replaces them; status 100 under the registration date
        certs->CheckFinished(QStringLiteral(
            "[{\"number\":\"RU Д-1\",\"idStatus\":10,\"declDate\":\"2023-01-15\"},"
            "{\"number\":\"RU С-2\",\"idStatus\":100,\"regdate\":\"16.01.2023\",\"date\":\"1999-01-01\"}]"));
        // The name comes from StatusName itself, so for code 10 the test checks that the stored
        // name agrees with that function, not its wording.
        const QString ended = QStringLiteral("RU Д-1|10|%1|2023-01-15").arg(TdmCerts::StatusName(10));
        EXPECT_EQ(Rows(), (QStringList{ended, QStringLiteral("RU С-2|100|Не найден|2023-01-16")}));
        // an answer broken after its first document keeps what came before it
        QString error;
        // The bare 7 is not an object and fails the call, yet "RU С-2" has already gone from
        // status 100 to 6.
        EXPECT_FALSE(certs->StoreStatuses(
            QStringLiteral("[{\"number\":\"RU С-2\",\"idStatus\":6,\"date\":\"2023-01-16\"}, 7]"), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Rows(), (QStringList{ended, QStringLiteral("RU С-2|6|Действует|2023-01-16")}));
        // a number of no registry stores nothing
        EXPECT_EQ(certs->CheckDocuments(QStringLiteral("[{\"number\":\"RU Д-1\"},{\"number\":\"RU 3\"}]")),
                  E_INVALIDARG);
        // A single object is refused even with a known number, since the documents must come as an
        // array; the empty array below is no error but S_FALSE.
        EXPECT_EQ(certs->CheckDocuments(QStringLiteral("{\"number\":\"RU Д-1\"}")), E_INVALIDARG);
        EXPECT_EQ(certs->CheckDocuments(QStringLiteral("[]")), S_FALSE);
        // Still the two rows from the start: the refused calls added none.
        EXPECT_EQ(Rows().size(), 2);
    }

    // Members are destroyed in reverse order, so the workplace goes before the database it was
    // configured from.
    std::unique_ptr<TPgDataDatabase> m_pgData;
    std::unique_ptr<TDmWorkplace> w;
    std::unique_ptr<TdmCerts> certs;
    ComPtr<TFSAManager> manager;
    bool m_pg;

private:
    THostServerQuery m_previous;
};

class TdmCertsSqlPg : public TdmCertsSql
{
protected:
    TdmCertsSqlPg() : TdmCertsSql(true) {}
};

TEST_F(TdmCertsSql, StoresTheCheckAndTheRegistryStatuses)
{
    storesAndReplaces();
}

TEST_F(TdmCertsSqlPg, StoresTheCheckAndTheRegistryStatuses)
{
    storesAndReplaces();
}

} // namespace
