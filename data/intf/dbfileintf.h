// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <QtCore/QString>

// A driver whose databases are files: what state a database's file is in
// before it is opened, and a new empty database in place of a damaged or
// missing one. The state is a TSqliteFileState value (data/drivers/sqlitefile.h).
COM_INTERFACE(IDBDatabaseFile, IUnknown, "{AF0D5AC6-AAF2-4734-8976-903F3C993579}");
struct IDBDatabaseFile : IUnknown
{
    // The database's file and its state; S_OK when it is sound and can be
    // written, S_FALSE otherwise. `place` is the file or folder that lacks a
    // right; `text` tells what is wrong in a sentence naming the database and
    // the file, or for a sound file that cannot be written why.
    virtual HRESULT CheckDatabaseFile(const QString &database, QString *fileName, int *state, bool *readOnly,
                                      QString *place, QString *text) = 0;
    // Moves the file there is (and its journals) to the name `keepAs` beside
    // it (empty: a name the driver chooses), answered in keptFile (empty when
    // there was no file), then makes and opens a new empty database in its place.
    virtual HRESULT RemakeDatabaseFile(const QString &database, const QString &keepAs, QString *keptFile) = 0;

protected:
    ~IDBDatabaseFile() = default;
};
