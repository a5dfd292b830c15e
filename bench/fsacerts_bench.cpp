// SPDX-License-Identifier: GPL-3.0-or-later
// A check of 999 box 44 documents in the certificate statuses: each document
// stored as "Проверка" (98), then as unavailable (99, no registry address is
// set), then the registry's answer stored, beside the same rows written by
// bound statements of the SQLite API, each pass in one transaction.
#include "bench/benchfixtures.h"
#include "bench/ratios.h"
#include "browser/fsamanager.h"
#include "browser/g44certs.h"
#include "data/client/cdstable.h"
#include "framework/core/hostserver.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>

namespace {

// Times how fast certificate statuses go into the CERTS table through the program's own classes,
// against the same rows written straight through SQLite. The fixture builds a workplace, creates
// the tables and prepares two JSON texts for the same 999 numbers, a request and an answer. Run
// feeds the request and then the answer to TdmCerts, while RunRaw writes its three status passes
// on a connection of its own to the same database file. Both benchmarks share one fixture, and
// while it lives the host server query leads to its objects.
class TCertsBench
{
    TBenchDmWorkplace m_wp;
    TBenchMessages m_messages;

public:
    TCertsBench()
    {
        certs = std::make_unique<TdmCerts>();
        certs->RegisterTables(static_cast<IZRNServer *>(m_wp.server.get()));
        m_wp.manager->Update(QString(), ufUpdate, nullptr);
        m_wp.server->FireEvent(QStringLiteral("CREATETABLES"));
        // RunRaw opens the database by itself, so it needs the path the workplace is configured
        // with.
        dataFile = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"), QStringLiteral("sqlite.file"),
                                           QString());
        m_manager = MakeCom<TFSAManager>();
        m_manager->Initialize();
        // Requests for IFSAManager are answered by the manager made here, the rest by the
        // workplace's server. The lambda holds this, so what the call returns is kept in m_host
        // and set again in the destructor, before the object is gone.
        m_host = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IFSAManager>)
                return m_manager->QueryInterface(iid, object);
            return m_wp.server->QueryInterface(iid, object);
        });
        QJsonArray check, answer;
        for (int i = 0; i < 999; ++i) {
            // Padded with zeros to five digits, so i = 7 ends in 00007/23. RunRaw builds its keys
            // by the same pattern.
            const QString number = QStringLiteral("ЕАЭС N RU Д-RU.РА01.В.%1/23").arg(i, 5, 10, QChar(u'0'));
            check.append(QJsonObject{{QStringLiteral("doctype"), QStringLiteral("01191")},
                                     {QStringLiteral("number"), number},
                                     {QStringLiteral("regdate"), QStringLiteral("15.01.2023")}});
            // The same day as regdate above in another form: 15.01.2023 becomes 2023-01-15, which
            // is also the ACTUAL_DATE that RunRaw binds.
            answer.append(QJsonObject{{QStringLiteral("number"), number},
                                      {QStringLiteral("idStatus"), 6},
                                      {QStringLiteral("declDate"), QStringLiteral("2023-01-15")}});
        }
        checkText = QString::fromUtf8(QJsonDocument(check).toJson(QJsonDocument::Compact));
        answerText = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        BenchSettleSettings();
    }
    ~TCertsBench()
    {
        SetHostServerQuery(m_host);
        certs->CloseTables();
    }

    void Run()
    {
        // E_FAIL is the expected result without a registry address. With another result the timed
        // path would be a different one, so the run stops.
        if (certs->CheckDocuments(checkText) != E_FAIL)
            throw std::runtime_error("the check without an address did not fail");
        certs->CheckFinished(answerText);
    }

    // The same three passes of rows through bound statements of the SQLite API.
    void RunRaw()
    {
        // Opening, preparing and closing are done on each call and so count in the measured time.
        sqlite3 *data = nullptr;
        sqlite3_open(dataFile.toUtf8().constData(), &data);
        sqlite3_stmt *remove = nullptr, *insert = nullptr;
        sqlite3_prepare_v2(data, "DELETE FROM CERTS WHERE CERTIFICAT = ?1 AND ACTUAL_DATE = ?2", -1, &remove,
                           nullptr);
        sqlite3_prepare_v2(
            data,
            "INSERT INTO CERTS (CERTIFICAT, ACTUAL_DATE, UPLOAD_DATE, STATUS_CODE, STATUS_NAME) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            -1, &insert, nullptr);
        // Code 6 is the idStatus of the prepared answer. The list holds the bytes of the names
        // until the function ends, which is what allows SQLITE_STATIC for them below.
        const QList<QPair<int, QByteArray>> passes{{98, TdmCerts::StatusName(98).toUtf8()},
                                                   {99, TdmCerts::StatusName(99).toUtf8()},
                                                   {6, TdmCerts::StatusName(6).toUtf8()}};
        for (const auto &[code, name] : passes) {
            sqlite3_exec(data, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < 999; ++i) {
                const QByteArray number =
                    QStringLiteral("ЕАЭС N RU Д-RU.РА01.В.%1/23").arg(i, 5, 10, QChar(u'0')).toUtf8();
                // number is gone after each turn while a reset statement keeps its bindings, so
                // SQLite is told to take a copy.
                sqlite3_bind_text(remove, 1, number.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(remove, 2, "2023-01-15", -1, SQLITE_STATIC);
                // The old row goes first, so each pass replaces the 999 rows and repeated runs do
                // not pile them up.
                sqlite3_step(remove);
                sqlite3_reset(remove);
                const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
                sqlite3_bind_text(insert, 1, number.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, "2023-01-15", -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 3, now.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(insert, 4, code);
                sqlite3_bind_text(insert, 5, name.constData(), -1, SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(data, "COMMIT", nullptr, nullptr, nullptr);
        }
        // The statements go before the connection, as sqlite3_close refuses with SQLITE_BUSY while
        // one is left.
        sqlite3_finalize(remove);
        sqlite3_finalize(insert);
        sqlite3_close(data);
    }

    QString dataFile, checkText, answerText;
    std::unique_ptr<TdmCerts> certs;

private:
    ComPtr<TFSAManager> m_manager;
    THostServerQuery m_host;
};

TCertsBench &CertsBench()
{
    // Made on the first call, which both benchmarks place ahead of their timing loop, and kept
    // until the program ends.
    static TCertsBench s_bench;
    return s_bench;
}

void BM_CertsCheck999(benchmark::State &state)
{
    TCertsBench &b = CertsBench();
    for (auto _ : state)
        b.Run();
}
BENCHMARK(BM_CertsCheck999)->Unit(benchmark::kMillisecond);

void BM_CertsCheck999RawSqlite(benchmark::State &state)
{
    TCertsBench &b = CertsBench();
    for (auto _ : state)
        b.RunRaw();
}
BENCHMARK(BM_CertsCheck999RawSqlite)->Unit(benchmark::kMillisecond);

const TRatioPair s_certsRatio("certificate statuses of a check of 999 documents / SQLite API (goal 3)",
                              "BM_CertsCheck999", "BM_CertsCheck999RawSqlite");

} // namespace
