// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"

#include <sqlite3.h>

// The SQLite entry points a connection uses, as a table: the plain library
// linked into the program, or SQLCipher loaded at run time into its own
// symbol scope (so the two libraries never resolve each other's names).
#define ZRN_SQLITE_FUNCS(X)                                                                                  \
    X(backup_finish)                                                                                         \
    X(backup_init)                                                                                           \
    X(backup_step)                                                                                           \
    X(bind_blob64)                                                                                           \
    X(bind_double)                                                                                           \
    X(bind_int64)                                                                                            \
    X(bind_null)                                                                                             \
    X(bind_parameter_count)                                                                                  \
    X(bind_parameter_name)                                                                                   \
    X(bind_text)                                                                                             \
    X(bind_text64)                                                                                           \
    X(busy_timeout)                                                                                          \
    X(changes)                                                                                               \
    X(clear_bindings)                                                                                        \
    X(close)                                                                                                 \
    X(column_blob)                                                                                           \
    X(column_bytes)                                                                                          \
    X(column_count)                                                                                          \
    X(column_double)                                                                                         \
    X(column_int64)                                                                                          \
    X(column_name)                                                                                           \
    X(column_text)                                                                                           \
    X(column_type)                                                                                           \
    X(column_value)                                                                                          \
    X(db_config)                                                                                             \
    X(errmsg)                                                                                                \
    X(exec)                                                                                                  \
    X(extended_errcode)                                                                                      \
    X(extended_result_codes)                                                                                 \
    X(finalize)                                                                                              \
    X(get_autocommit)                                                                                        \
    X(last_insert_rowid)                                                                                     \
    X(limit)                                                                                                 \
    X(open_v2)                                                                                               \
    X(prepare_v2)                                                                                            \
    X(reset)                                                                                                 \
    X(step)                                                                                                  \
    X(table_column_metadata)                                                                                 \
    X(value_blob)                                                                                            \
    X(value_bytes)                                                                                           \
    X(value_double)                                                                                          \
    X(value_int64)                                                                                           \
    X(value_text)                                                                                            \
    X(value_type)

// Each member is a function pointer named after the SQLite function without its sqlite3_ prefix,
// so m_api->step(stmt) runs the sqlite3_step of whichever library filled the table. A connection
// picks its table once, in its constructor, and makes its engine calls through it; a handle or
// statement belongs to the library that made it, which is why TSqliteStatement keeps the table
// beside its statement and finalizes through it. `key` stays null in the plain table: openHandle
// calls it only when the options ask for encryption, and then the constructor has taken the cipher
// table.
struct TSqliteApi
{
// The pointer type comes from the declaration in sqlite3.h, so X(step) becomes int
// (*step)(sqlite3_stmt *) = nullptr, and a listed name that the header does not declare fails to
// compile. The decltype operand is not evaluated: it takes no address here and needs no symbol at
// link time. The cipher library's entries are called through these same types, so its functions
// must have the signatures of this header.
#define ZRN_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name = nullptr;
    // The same list declares the members here, fills them in PlainSqliteApi and looks them up in
    // cipherResolve, so one new X(...) line reaches all three and no listed member is left
    // unfilled in one table. A new entry must therefore exist in both libraries, even if only
    // plain connections call it.
    ZRN_SQLITE_FUNCS(ZRN_SQLITE_MEMBER)
#undef ZRN_SQLITE_MEMBER
    // SQLCipher only: sqlite3_key.
    int (*key)(sqlite3 *, const void *, int) = nullptr;
};

// The table is a function-local static: the first call sets the library's process-wide options and
// then fills it, once even when threads race, and later calls return the same object. Its address
// therefore serves as the mark of a plain connection: ReopenPlainFile refuses a connection whose
// table is another, and the connection's destructor skips the close at process end only for this
// one. Returning a copy would break both comparisons.
const TSqliteApi &PlainSqliteApi();
// Loads "libsqlcipher.so.0" once; raises EDatabaseError when it or an entry is missing.
// Exported for the scripts' encrypted connections (pymodules/dbcipher), which
// load the library as the driver does.
DATA_EXPORT const TSqliteApi &CipherSqliteApi();
