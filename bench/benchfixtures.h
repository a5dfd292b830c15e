// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pieces the benchmark files' workplace fixtures share: the messages
// answered without a user, the plain statements' own database, rows written
// straight into the workplace's data file, the script package started from
// the source tree, the supplements' editor; the report workplace is in
// bench/benchreportplace.h (the report engine's names clash with the
// controls').

#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "printing/supplements/outsideedit.h"
#include "services/python/pybridge.h"
#include "services/python/pydbmanager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

// The task messages answered while it lives: by `answer`, or else each
// written to stderr and answered OK (no message may wait for a user).
class TBenchMessages
{
public:
    explicit TBenchMessages(TTaskMessageHandler answer = {})
        : m_previous(SetTaskMessageHandler(answer ? std::move(answer) : [](TTaskMessage &m) {
              std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
              return int(idOk);
          }))
    {}
    ~TBenchMessages() { SetTaskMessageHandler(std::move(m_previous)); }
    TBenchMessages(const TBenchMessages &) = delete;
    TBenchMessages &operator=(const TBenchMessages &) = delete;

private:
    TTaskMessageHandler m_previous;
};

// A database of the plain statements' own in the workplace's folder, with
// the tables of the declaration database.
inline std::unique_ptr<TSqlConnection> BenchPlainDeclarationDb(const TBenchDmWorkplace &wp)
{
    TSqliteOpenOptions o;
    o.create = true;
    auto raw = std::make_unique<TSqliteConnection>(wp.path(QStringLiteral("raw.db3")), o);
    CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
    return raw;
}

// Rows written straight into the workplace's data file in one transaction,
// each statement's ?1 the declaration number; Finish commits and opens the
// data module's tables again.
class TBenchDataFile
{
public:
    TBenchDataFile(const TBenchDmWorkplace &wp, const QString &nd) : m_nd(nd.toUtf8())
    {
        const QString file = wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                   QStringLiteral("sqlite.file"), QString());
        if (sqlite3_open(file.toUtf8().constData(), &m_db) != SQLITE_OK)
            throw std::runtime_error("the data file does not open");
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    }
    ~TBenchDataFile()
    {
        if (m_db)
            sqlite3_close(m_db);
    }
    TBenchDataFile(const TBenchDataFile &) = delete;
    TBenchDataFile &operator=(const TBenchDataFile &) = delete;

    // One statement; `bind` binds the parameters from ?2 on.
    void Exec(const char *sql, const std::function<void(sqlite3_stmt *)> &bind = {})
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        sqlite3_bind_text(stmt, 1, m_nd.constData(), -1, SQLITE_STATIC);
        if (bind)
            bind(stmt);
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }

    void Finish(std::initializer_list<TcdsTable *> tables)
    {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
        for (TcdsTable *t : tables) {
            t->Close();
            t->Open();
        }
    }

private:
    QByteArray m_nd;
    sqlite3 *m_db = nullptr;
};

// The script engine started on a program folder of the workplace with an
// empty gtd package and the database manager's module; the script text then
// has `_load(name, path)` for a module of the source tree's package, whose
// folder is `root` (ending in a separator).
inline void BenchStartScripts(const QString &folder, QString &root)
{
    QDir().mkpath(folder + QStringLiteral("/plib/gtd"));
    QFile init(folder + QStringLiteral("/plib/gtd/__init__.py"));
    if (!init.open(QIODevice::WriteOnly))
        throw std::runtime_error("no gtd package folder");
    init.close();
    if (!StartPythonEngine(folder))
        throw std::runtime_error(PythonStartError().toStdString());
    RegisterDbManagerPythonModule();
    root = QStringLiteral(DECLDESK_BENCH_SOURCE_DIR "/scripts/gtd/");
    RunScriptTextOrThrow(QStringLiteral("import sys, types, importlib.util\n"
                                        "def _load(name, path):\n"
                                        "    spec = importlib.util.spec_from_file_location(name, path)\n"
                                        "    m = importlib.util.module_from_spec(spec)\n"
                                        "    sys.modules[name] = m\n"
                                        "    spec.loader.exec_module(m)\n"
                                        "    return m\n"
                                        "g = sys.modules.setdefault('gtd', types.ModuleType('gtd'))\n"));
}

// A benchmark of one run of the process's one fixture per iteration, the
// benchmark's argument the number of goods items.
template <class Bench> void BenchRunItems(benchmark::State &state, void (Bench::*run)(int goods))
{
    Bench &bench = Bench::Instance();
    for (auto _ : state)
        (bench.*run)(int(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The supplements' editor of point 53 opened as "Дополнительные сведения"
// opens it, every field a column (as a user who shows all fields has it), with
// `measure` run inside it.
inline void BenchInOutsideEditor(const std::function<void(TfmOutsideEdit &editor)> &measure)
{
    const TOutsideEditRun saved = SetOutsideEditRun([&measure](TfmOutsideEdit &e) {
        e.show();
        e.ApplyShowFlags(e.FlagsShow | 2);
        measure(e);
        e.hide();
        return 0;
    });
    EditOutsidePoint(53, false);
    SetOutsideEditRun(saved);
}
