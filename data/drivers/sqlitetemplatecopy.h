// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/drivers/sqlitepreload.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// The structure templates' copies of a new workplace, written ahead on a
// worker thread. A new database takes its tables by a copy of its template
// written beside its empty file, synced and renamed over it
// (TSqliteDataModule::CopyStructureTemplate); the write and the sync of four
// files are some milliseconds of the first start's main thread. The worker
// writes the copies for the files that are missing or empty when the start
// begins while the windows are made; the driver takes a copy when it was
// written whole from the template it would copy now (the same file, not
// changed since), and writes its own otherwise. A copy nobody took is removed
// when the start is idle, at the end, or by the next start once this process
// is gone.

// The name of a new copy beside the file: "<file>.tmp.<pid>.<n>".
DATA_EXPORT QByteArray SqliteTemplateCopyName(const QByteArray &file);

// The template's whole text; false when it cannot be read or is empty.
DATA_EXPORT bool ReadSqliteTemplate(const QByteArray &path, QByteArray *bytes);

// Writes the bytes into a new file of that name with the rights given and
// syncs it; false, and no file left, when any of it fails.
DATA_EXPORT bool WriteSqliteTemplateCopy(const QByteArray &path, const QByteArray &bytes, unsigned mode);

// Starts the worker on the files whose template of the same name the folder
// holds; a run before is released first. Files configured read-only, files
// with contents and files whose folder is not there get none. Main thread.
DATA_EXPORT void PrepareSqliteTemplateCopies(const QList<TSqlitePreloadFile> &files,
                                             const QString &templateFolder);

// The copy written ahead for the file from the template `source` when it is
// whole and the template is still the file it was written from; waits while
// the worker writes it. Empty when there is none. The caller owns the copy
// from then on (renames or removes it).
DATA_EXPORT QString TakeSqliteTemplateCopy(const QString &file, const QString &source);

// Removes the copies nobody took and ends the worker. Main thread.
DATA_EXPORT void ReleaseSqliteTemplateCopies();

// Waits until the worker has been through its files (for tests).
DATA_EXPORT void FinishSqliteTemplateCopies();
