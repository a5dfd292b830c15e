// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/schema/schemapreload.h"

#include "data/client/cdstable.h"
#include "data/schema/schema.h"
#include "data/schema/schemapreload_p.h"

#include <QtCore/QHash>
#include <QtCore/QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

struct TSchemaTablePreload::TState
{
    enum class TStep {
        Queued,    // for the worker
        Making,    // by the worker
        Made,      // waits for its taker
        Taken,     // by the main thread
        InPlace,   // the main thread made its own before the worker came to it
        Abandoned, // the main thread made its own while the worker was making it
        Failed,    // the main thread makes its own (and meets the error itself)
    };
    struct TEntry
    {
        const TSchemaTable *schema = nullptr;
        TStep step = TStep::Queued;
        TcdsTable *table = nullptr; // made by the worker, already on the main thread
        QList<TField *> fields;
    };

    QThread *mainThread = nullptr;
    std::mutex mutex;
    // Guarded by the mutex. The entries are listed once, before `listed`,
    // and never move afterwards.
    bool listed = false;
    bool stop = false;
    std::vector<TEntry> entries;
    QHash<const TSchemaTable *, std::size_t> byTable;
    int made = 0;
    int taken = 0;
    int freed = 0;
    std::thread worker;
};

using TSchemaPreloadStep = TSchemaTablePreload::TState::TStep;
using TSchemaPreloadEntry = TSchemaTablePreload::TState::TEntry;

namespace {

// The live preload and its main thread: set and cleared by that thread only.
// A thread that is not the one kept never looks at the state.
std::atomic<TSchemaTablePreload::TState *> s_schemaPreload{nullptr};
std::atomic<QThread *> s_schemaPreloadThread{nullptr};

void SchemaPreloadWork(TSchemaTablePreload::TState *state, const QStringList &modules)
{
    const TSchema *schema = nullptr;
    try {
        schema = &TSchema::Declaration();
    } catch (const std::exception &) {
        // the main thread meets the same fault when it asks for the schema
    }
    // The tables go behind the start's own threads on a busy processor (the
    // main thread makes what the worker has not reached); the schema did
    // not, since the main thread waits for it when it asks meanwhile.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
    std::vector<TSchemaPreloadEntry> entries;
    QHash<const TSchemaTable *, std::size_t> byTable;
    if (schema)
        for (const QString &module : modules)
            for (const TSchemaTable &st : schema->Tables())
                if (st.module.compare(module, Qt::CaseInsensitive) == 0 && !byTable.contains(&st)) {
                    byTable.insert(&st, entries.size());
                    TSchemaPreloadEntry entry;
                    entry.schema = &st;
                    entries.push_back(std::move(entry));
                }
    {
        const std::lock_guard lock(state->mutex);
        if (state->stop)
            return;
        state->entries = std::move(entries);
        state->byTable = std::move(byTable);
        state->listed = true;
    }
    for (std::size_t i = 0;; ++i) {
        const TSchemaTable *st = nullptr;
        {
            const std::lock_guard lock(state->mutex);
            if (state->stop || i >= state->entries.size())
                return;
            TSchemaPreloadEntry &entry = state->entries[i];
            if (entry.step != TSchemaPreloadStep::Queued)
                continue;
            entry.step = TSchemaPreloadStep::Making;
            st = entry.schema;
        }
        // Nothing of this is seen by another thread until it is handed over
        // under the lock, moved to the main thread (only the thread an
        // object lives in may move it).
        std::unique_ptr<TcdsTable> table;
        QList<TField *> fields;
        try {
            table = std::make_unique<TcdsTable>();
            FillSchemaClientTable(table.get(), *st, &fields);
        } catch (const std::exception &) {
            table.reset();
        }
        const std::lock_guard lock(state->mutex);
        TSchemaPreloadEntry &entry = state->entries[i];
        if (entry.step == TSchemaPreloadStep::Making && table) {
            table->moveToThread(state->mainThread);
            entry.step = TSchemaPreloadStep::Made;
            entry.table = table.release();
            entry.fields = std::move(fields);
            ++state->made;
        } else if (entry.step == TSchemaPreloadStep::Making) {
            entry.step = TSchemaPreloadStep::Failed;
        }
        // (one the main thread made itself meanwhile goes with `table`, here)
    }
}

} // namespace

TSchemaTablePreload::TSchemaTablePreload(const QStringList &modules, TSchemaPreloadWhen when)
{
    // With two processors the start's own threads keep both busy: a worker
    // would take its time from them (measured: the application step some
    // 1.7 ms longer, the data module's step no shorter).
    if (when == TSchemaPreloadWhen::ProcessorsSpare && QThread::idealThreadCount() <= 2)
        return;
    auto state = std::make_shared<TState>();
    // (made before any object of the worker: a process whose threads have
    // not met Qt yet takes this one as its main thread)
    state->mainThread = QThread::currentThread();
    TState *none = nullptr;
    if (!s_schemaPreload.compare_exchange_strong(none, state.get()))
        return;
    s_schemaPreloadThread.store(state->mainThread);
    try {
        state->worker = std::thread(SchemaPreloadWork, state.get(), modules);
    } catch (const std::system_error &) {
        s_schemaPreloadThread.store(nullptr);
        s_schemaPreload.store(nullptr);
        return; // every table is made in place
    }
    m_state = std::move(state);
}

TSchemaTablePreload::~TSchemaTablePreload()
{
    Finish();
}

void TSchemaTablePreload::Finish()
{
    if (!m_state)
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    if (m_state->worker.joinable())
        m_state->worker.join();
    if (s_schemaPreload.load() == m_state.get()) {
        s_schemaPreloadThread.store(nullptr);
        s_schemaPreload.store(nullptr);
    }
    for (TSchemaPreloadEntry &entry : m_state->entries)
        if (entry.table) {
            delete std::exchange(entry.table, nullptr);
            ++m_state->freed;
        }
}

bool TSchemaTablePreload::Started() const
{
    return m_state != nullptr;
}

int TSchemaTablePreload::MadeCount() const
{
    if (!m_state)
        return 0;
    const std::lock_guard lock(m_state->mutex);
    return m_state->made;
}

int TSchemaTablePreload::TakenCount() const
{
    if (!m_state)
        return 0;
    const std::lock_guard lock(m_state->mutex);
    return m_state->taken;
}

int TSchemaTablePreload::FreedCount() const
{
    if (!m_state)
        return 0;
    const std::lock_guard lock(m_state->mutex);
    return m_state->freed;
}

TcdsTable *TakePreloadedSchemaTable(const TSchemaTable &st, QList<TField *> *fields)
{
    if (!s_schemaPreload.load(std::memory_order_relaxed) ||
        s_schemaPreloadThread.load() != QThread::currentThread())
        return nullptr;
    TSchemaTablePreload::TState *state = s_schemaPreload.load();
    // The main thread never waits for the worker here (the worker holds the
    // lock only to hand a table over): once it asks for one the worker has
    // not made, it makes that one and every one the worker has not begun
    // itself, and the worker ends.
    const std::lock_guard lock(state->mutex);
    if (!state->listed) {
        state->stop = true;
        return nullptr;
    }
    const auto at = state->byTable.constFind(&st);
    if (at == state->byTable.cend())
        return nullptr;
    TSchemaPreloadEntry &entry = state->entries[*at];
    if (entry.step != TSchemaPreloadStep::Made) {
        state->stop = true;
        for (TSchemaPreloadEntry &left : state->entries)
            if (left.step == TSchemaPreloadStep::Queued)
                left.step = TSchemaPreloadStep::InPlace;
        if (entry.step == TSchemaPreloadStep::Making)
            entry.step = TSchemaPreloadStep::Abandoned;
        return nullptr;
    }
    entry.step = TSchemaPreloadStep::Taken;
    ++state->taken;
    if (fields)
        *fields = std::move(entry.fields);
    return std::exchange(entry.table, nullptr);
}
