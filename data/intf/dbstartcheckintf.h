// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/unknwn.h"

#include <functional>

// The database manager's look at the workplace's database files before the
// tables open at the start: a file that is missing, damaged, out of the
// user's rights or without its tables.
COM_INTERFACE(IDBStartCheck, IUnknown, "{3FBB0C07-AF20-438D-BB4C-5A46126391D1}");
struct IDBStartCheck : IUnknown
{
    // Without `run` nothing is shown: S_OK when a file needs the user or an
    // update before the tables open, S_FALSE when none does. With `run` each
    // is told and settled (made again, its update made due); S_OK to go on,
    // E_ABORT when the program is to end (a right is missing, or the user
    // restores a file first).
    virtual HRESULT CheckDatabaseFiles(bool run) = 0;
    // The start's look before it opens the tables: CheckDatabaseFiles(false),
    // and when no file needs the user or an update and `goOn` (asked then)
    // agrees, CheckDatabaseFiles(true) on the same look at the files (the
    // read-only databases told). S_FALSE when the tables may open; S_OK when
    // a file needs the user or an update, or `goOn` refuses (nothing shown:
    // a later CheckDatabaseFiles(true) settles it); E_ABORT as CheckDatabaseFiles(true).
    virtual HRESULT CheckDatabaseFilesBeforeTables(const std::function<bool()> &goOn) = 0;

protected:
    ~IDBStartCheck() = default;
};
