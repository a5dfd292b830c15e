// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <QtCore/QString>

#include <functional>

// What the SQLite drivers find out about a database file before they open it:
// whether it is there, whether it is an SQLite database at all and whole, and
// which rights the user lacks on it or its folder. Reads at most the header;
// any thread.

enum class TSqliteFileState {
    Sound,       // there and whole (it may still be read-only, see `readOnly`)
    Empty,       // there, without a byte: SQLite takes it as a new database
    Missing,     // not there; the folder may be written, so it can be made
    NotDatabase, // not an SQLite database
    CutShort,    // shorter than its header says
    NoRead,      // the user may not read it
    NoFolder,    // not there, and the folder it belongs in cannot be written
};

struct TSqliteFileReport
{
    TSqliteFileState state = TSqliteFileState::Sound;
    bool readOnly = false; // readable, but the file or its folder cannot be written
    QString place;         // the file or folder that lacks the right (NoRead, NoFolder, readOnly)
    qint64 size = 0;
    qint64 expectedSize = 0; // CutShort: what the header asks for

    bool damaged() const
    {
        return state == TSqliteFileState::NotDatabase || state == TSqliteFileState::CutShort;
    }
};

// Answers whether the user has the right on an existing path (`write` false:
// to read). The drivers use access(2); tests put in the rights of another user.
using TSqliteAccessCheck = std::function<bool(const QString &path, bool write)>;
// Replaces the check; an empty one restores access(2). Returns the previous one.
DATA_EXPORT TSqliteAccessCheck SetSqliteAccessCheck(TSqliteAccessCheck check);
DATA_EXPORT bool SqliteAccessAllowed(const QString &path, bool write);

// Looks at the file. An encrypted file has no readable header, so only its
// presence and rights are checked.
DATA_EXPORT TSqliteFileReport InspectSqliteFile(const QString &fileName, bool encrypted = false);

// True when the file starts with the header of a plain (unencrypted) SQLite database.
DATA_EXPORT bool IsPlainSqliteFile(const QString &fileName);

// What is wrong with the file, in one sentence naming the database and the
// file (or folder); empty for a sound file.
DATA_EXPORT QString SqliteFileProblemText(const QString &database, const QString &fileName,
                                          const TSqliteFileReport &report);
// The reason a sound file opens read-only, naming the file or folder.
DATA_EXPORT QString SqliteReadOnlyText(const QString &fileName, const TSqliteFileReport &report);

// The name a damaged file is kept under beside its place:
// "<file>.damaged-<yyyyMMdd-hhmmss>", with a number added when that is taken.
DATA_EXPORT QString DamagedSqliteFileName(const QString &fileName);
// Moves the file and its journals ("-journal", "-wal", "-shm") to the kept
// name (`keepAs`, or DamagedSqliteFileName when empty), so that a new
// database can take the place; answers the kept name. Raises EDatabaseError
// naming the file when it cannot be moved.
DATA_EXPORT QString MoveDamagedSqliteFile(const QString &fileName, const QString &keepAs = QString());
