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

// A dBASE III table of text (C), date (D, "yyyyMMdd") and number (N) fields.
struct TDbfField
{
    const char *name;
    char type;
    int size;
};
inline QByteArray MakeDbf(const QList<TDbfField> &fields, const QList<QStringList> &rows)
{
    QByteArray out(32, '\0');
    int length = 1;
    for (const TDbfField &f : fields)
        length += f.size;
    const int header = 32 + 32 * int(fields.size()) + 1;
    out[0] = 0x03;
    out[1] = 124;
    out[2] = 1;
    out[3] = 1;
    const auto put = [&out](int at, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(4, quint32(rows.size()), 4);
    put(8, quint32(header), 2);
    put(10, quint32(length), 2);
    for (const TDbfField &f : fields) {
        QByteArray d(32, '\0');
        d.replace(0, int(qstrlen(f.name)), f.name);
        d[11] = f.type;
        d[16] = char(f.size);
        out += d;
    }
    out += char(0x0D);
    for (const QStringList &row : rows) {
        out += ' ';
        for (int i = 0; i < fields.size(); ++i) {
            QByteArray cell = row.value(i).toLatin1();
            cell = fields[i].type == 'N' ? cell.rightJustified(fields[i].size, ' ', true)
                                         : cell.leftJustified(fields[i].size, ' ', true);
            out += cell;
        }
    }
    out += char(0x1A);
    return out;
}
// The archive's own layout.
inline QByteArray MakeRateDbf(const QList<QStringList> &rows)
{
    return MakeDbf({{"KOD", 'C', 3}, {"DATA", 'D', 8}, {"OKURS", 'N', 14}, {"KOL", 'N', 6}}, rows);
}
