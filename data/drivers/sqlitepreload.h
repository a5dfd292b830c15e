// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/drivers/sqlitedb.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// Connections to a start's SQLite files opened ahead, on a worker thread: a
// new connection reads the database's whole schema (thousands of columns for
// the workplace's files), which the worker does while the main thread builds
// its windows. The driver takes a file's connection when it opens that file as
// the worker did; anything else (a file not there yet, damaged, replaced
// since, opened otherwise) leaves the driver to open it itself, as without
// the worker. SQLite is built thread-safe; a connection is used by one thread
// at a time: the worker's until it hands it over, then its taker's. A file
// opened for writing also has its schema's listing read ahead
// (TSqliteDialect::StructureListSql, TSqliteConnection::ReadSchemaAhead),
// which the start's structure check digests.

// A file to open ahead, as the driver would open it for the database's
// settings (the file's own rights decide the rest).
struct TSqlitePreloadFile
{
    QString file;
    bool readOnly = false; // the database is configured read-only
    int busyTimeoutMs = 15000;
};

// Starts the worker on the files, in their order; a run before is released
// first. Only files there and whole are opened. Main thread.
DATA_EXPORT void PreloadSqliteConnections(const QList<TSqlitePreloadFile> &files);

// The connection opened ahead for the file when it was opened with the same
// options and the file is still the one it opened (its device and inode,
// given back in `device` and `inode`); waits while the worker opens it. Null
// when there is none: a file the worker has not reached yet is left to the
// caller from then on. An encrypted opening never takes one. Caller owns.
DATA_EXPORT std::unique_ptr<TSqliteConnection>
TakePreloadedSqliteConnection(const QString &file, const TSqliteOpenOptions &options, quint64 *device,
                              quint64 *inode);

// Waits while the worker opens the file. Whoever opens and closes another
// descriptor of a file asks first: its close would drop the locks the
// worker's connection holds on the file (POSIX locks are the process's).
// Answers at once on the worker itself and when nothing is being opened.
DATA_EXPORT void SettleSqlitePreload(const QString &file);

// Lets the connections nobody took go and ends the worker. Main thread.
DATA_EXPORT void ReleasePreloadedSqliteConnections();

// The device and inode of a file; false when it cannot be asked.
DATA_EXPORT bool SqliteFileIdentity(const QString &file, quint64 *device, quint64 *inode);

// Waits until the worker has been through its files; what it opened stays
// to be taken (for tests).
DATA_EXPORT void FinishSqlitePreload();
// How many connections opened ahead are waiting to be taken (for tests).
DATA_EXPORT int PreloadedSqliteConnectionCount();
