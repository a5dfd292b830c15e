// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QStringList>

#include <memory>

// The client tables of the declaration schema's data modules, made ahead on
// a worker thread while the start's first steps run (the schema itself, some
// 2.4 M instructions, and each table with its fields, indexes, order and
// parameters). Made by the main thread, which also frees it there; while one
// lives, `CreateSchemaClientTable` on the main thread takes the worker's table
// for a table of `TSchema::Declaration()` (moved to the main thread by the
// worker, then given its owner and alias). The main thread never waits for a
// table: the first one it asks for that the worker has not made it makes
// itself, and every one after it the worker has not begun (the worker ends
// there). What the worker makes touches nothing but its own objects: the
// schema is a plain static (made once, behind the compiler's guard, which
// the main thread waits on when it asks meanwhile) and a table's making reads
// nothing shared. The worker runs at a lower priority, so that on a busy
// processor it takes little from the start's own threads. One at a time in a
// process: a second one made while one lives does nothing.
enum class TSchemaPreloadWhen {
    ProcessorsSpare, // only with more than two processors to run on
    Always,          // (for tests)
};

class DATA_EXPORT TSchemaTablePreload
{
public:
    // Starts the worker on the tables of these modules of the schema ("" the
    // structure module), module by module in this order, each in schema order.
    explicit TSchemaTablePreload(const QStringList &modules,
                                 TSchemaPreloadWhen when = TSchemaPreloadWhen::ProcessorsSpare);
    ~TSchemaTablePreload(); // Finish()
    TSchemaTablePreload(const TSchemaTablePreload &) = delete;
    TSchemaTablePreload &operator=(const TSchemaTablePreload &) = delete;

    // Stops the worker after the table it is making and frees the tables
    // nobody took; every table is made in place again from then on.
    void Finish();
    // Whether the worker runs (false when this is the second one, with no
    // processor to spare, or when the thread could not start).
    bool Started() const;
    // How many tables the worker has made, how many of them were taken and
    // how many freed untaken, so far.
    int MadeCount() const;
    int TakenCount() const;
    int FreedCount() const;

    struct TState;

private:
    std::shared_ptr<TState> m_state;
};
