// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmlsoap/pyexchange_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

struct TSqliteApi;
struct sqlite3;
struct sqlite3_stmt;

// The scripts' connection to an encrypted SQLite database: SQLCipher loaded
// as the encrypted driver loads it, with the shape of Python's sqlite3 that
// the scripts' managers use (the module dbcipher wraps it). The key is the
// first command the manager runs. One thread at a time.
namespace dbcipher {

// A failure of the database (`programming`: a use of a closed connection or
// cursor, or of a wrong statement text).
class PYEXCHANGE_EXPORT ECipherError : public std::runtime_error
{
public:
    explicit ECipherError(const QString &message, bool programming = false);
    bool Programming() const { return m_programming; }

private:
    bool m_programming;
};

class TCipherConnection;

// One executed statement and its rows.
class PYEXCHANGE_EXPORT TCipherCursor
{
public:
    explicit TCipherCursor(std::shared_ptr<TCipherConnection> connection);
    ~TCipherCursor();

    // Runs one statement with positional (list) or named (map) values.
    void Execute(const QString &sql, const QVariant &values);
    // The next row; nothing after the last.
    std::optional<QVariantList> FetchOne();
    // The column names of the last query (empty for other statements).
    QStringList Columns() const { return m_columns; }
    int RowCount() const { return m_rowCount; }
    void Close();

private:
    void finish();
    void check() const;
    std::shared_ptr<TCipherConnection> m_conn;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_hasRow = false;
    bool m_closed = false;
    QStringList m_columns;
    int m_rowCount = -1;
};

class PYEXCHANGE_EXPORT TCipherConnection
{
public:
    // Opens the file for reading (or reading and writing); never makes one.
    TCipherConnection(const QString &fileName, bool readOnly);
    ~TCipherConnection();
    TCipherConnection(const TCipherConnection &) = delete;
    TCipherConnection &operator=(const TCipherConnection &) = delete;

    void Commit();
    void Rollback();
    void Close();
    bool Closed() const { return !m_db; }

    // For the cursors.
    const TSqliteApi &Api() const { return *m_api; }
    sqlite3 *Handle() const; // raises on a closed connection
    [[noreturn]] void Fail(const QString &context) const;
    void BeginBeforeChange(const QString &sql);
    void Track(TCipherCursor *cursor, bool open);

private:
    const TSqliteApi *m_api;
    sqlite3 *m_db = nullptr;
    QString m_fileName;
    QList<TCipherCursor *> m_cursors;
};

// The key statement for the database: its protected "dbcipher.key" (as the
// configuration stores it) unprotected, its quotes doubled. Raises
// ECipherError when there is none or it cannot be read here.
PYEXCHANGE_EXPORT QString KeyStatement(const QString &database, const QString &storedKey);

} // namespace dbcipher
