// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The nomenclature module registered with a data server as the program
// registers it; Open() opens its tables over the configured file.
#include "bench/benchapp.h"
#include "data/drivers/drivermodules.h"
#include "reference/modules/tnvedmanager.h"
#include "services/config/zrn_configmanager.h"
#include "services/dbmanager/dbmanager.h"
#include "services/modules/appserver.h"
#include "services/startup/startup.h"

#include <sqlite3.h>

#include <string>

class TTnvedServerBench
{
public:
    TTnvedServerBench()
    {
        RegisterReferenceModules();
        config = MakeCom<TZRNConfigManager>(DefaultConfigKey()).As<IZRNConfig>();
        server = MakeCom<zrn_server::TAppServer>(config.get(), m_home.filePath(QStringLiteral("modules")),
                                                 false, false);
        ComPtr<IZRNModule> module;
        server->CreateModule(CLSID_DBManager, module.put());
        RegisterDriverModules(server.get());
        server->CreateModule(CLSID_TNVEDManager, tnved.put());
        file = config->ReadString(section(), QStringLiteral("sqlite.file"), QString());
    }
    ~TTnvedServerBench()
    {
        server->FireEvent(QStringLiteral("CLOSETABLES"));
        server->StopServer();
        tnved = nullptr;
        server = nullptr;
        config = nullptr;
    }
    static QString section() { return QStringLiteral("Databases\\ТН ВЭД"); }
    void Open()
    {
        config->WriteString(section(), QStringLiteral("sqlite.file"), file);
        server->FireEvent(QStringLiteral("CREATETABLES"));
        server->FireEvent(QStringLiteral("OPENTABLES"));
    }
    sqlite3 *raw() const
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        return db;
    }

    TBenchUserFolders m_home;
    ComPtr<IZRNConfig> config;
    ComPtr<zrn_server::TAppServer> server;
    ComPtr<IZRNModule> tnved;
    QString file;
};

// Every column of the statement's rows read as text, as a row of the
// nomenclature is read.
inline int ReadRows(sqlite3_stmt *s)
{
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0, count = sqlite3_column_count(s); c < count; ++c)
            n += sqlite3_column_bytes(s, c) > 0 && sqlite3_column_text(s, c);
        ++n;
    }
    sqlite3_reset(s);
    return n;
}

// The search of the nomenclature tree as bound statements: the first row
// whose column is like the pattern, then each next one by version and id.
class TRawTreeSearch
{
public:
    TRawTreeSearch(sqlite3 *db, const std::string &column)
    {
        const std::string from = "select * from tnvtree where " + column + " like ?1 AND ";
        const std::string order = " ORDER BY VERSION DESC, ID LIMIT 1";
        sqlite3_prepare_v2(db, (from + "(VERSION <= ?2)" + order).c_str(), -1, &m_first, nullptr);
        sqlite3_prepare_v2(db, (from + "(((ID > ?3) AND (VERSION = ?2)) OR (VERSION < ?2))" + order).c_str(),
                           -1, &m_more, nullptr);
    }
    ~TRawTreeSearch()
    {
        sqlite3_finalize(m_first);
        sqlite3_finalize(m_more);
    }
    TRawTreeSearch(const TRawTreeSearch &) = delete;
    TRawTreeSearch &operator=(const TRawTreeSearch &) = delete;

    // Walks at most limit rows (all when limit < 0); answers the count of
    // the non-null columns read.
    int Walk(const std::string &pattern, int version, int limit = -1) const
    {
        int read = 0, id = 0;
        for (int hit = 0; limit < 0 || hit < limit; ++hit) {
            sqlite3_stmt *s = hit == 0 ? m_first : m_more;
            sqlite3_bind_text(s, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 2, version);
            if (s == m_more)
                sqlite3_bind_int(s, 3, id);
            const bool row = sqlite3_step(s) == SQLITE_ROW;
            if (row) {
                version = sqlite3_column_int(s, 0);
                id = sqlite3_column_int(s, 1);
                for (int c = 0, count = sqlite3_column_count(s); c < count; ++c)
                    read += sqlite3_column_text(s, c) != nullptr;
            }
            sqlite3_reset(s);
            if (!row)
                break;
        }
        return read;
    }

private:
    sqlite3_stmt *m_first = nullptr;
    sqlite3_stmt *m_more = nullptr;
};
