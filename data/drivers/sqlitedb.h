// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/drivers/sqlconnection.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QHash>

#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct TSqliteApi;

// A prepared statement; move-only, finalised on destruction.
class DATA_EXPORT TSqliteStatement
{
public:
    TSqliteStatement() = default;
    TSqliteStatement(const TSqliteApi *api, sqlite3_stmt *stmt) : m_api(api), m_stmt(stmt) {}
    TSqliteStatement(TSqliteStatement &&other) noexcept
        : m_api(other.m_api), m_stmt(std::exchange(other.m_stmt, nullptr)), m_texts(std::move(other.m_texts)),
          m_cells(std::move(other.m_cells))
    {}
    TSqliteStatement &operator=(TSqliteStatement &&other) noexcept;
    TSqliteStatement(const TSqliteStatement &) = delete;
    TSqliteStatement &operator=(const TSqliteStatement &) = delete;
    ~TSqliteStatement();
    sqlite3_stmt *get() const { return m_stmt; }
    // The names of the statement's markers in order, without their ":", "@"
    // or "$" (empty for a "?" marker): read from the library once.
    const std::vector<QString> &ParameterNames();
    // The UTF-8 bytes of the text bound to marker n (1-based): the statement
    // binds them without a copy, so they live as long as the statement, and
    // the next text of that marker reuses their storage.
    QByteArray &TextBuffer(int n);

    // What marker n (1-based) holds as a packet cell bound it: the cell's
    // field type and bytes, or null; unknown after any other binding. A cell
    // of the same type and bytes is not bound again.
    struct TBoundCell
    {
        bool known = false;
        bool null = false;
        TFieldType type = ftUnknown;
        QByteArray bytes;
    };
    TBoundCell &BoundCell(int n)
    {
        if (std::size_t(n) > m_cells.size())
            m_cells.resize(std::size_t(n));
        return m_cells[std::size_t(n - 1)];
    }
    // Every marker's value as unknown (the markers were bound otherwise or cleared).
    void ForgetBoundCells();
    // How many markers the statement has, read once.
    int MarkerCount();

private:
    const TSqliteApi *m_api = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    std::vector<QByteArray> m_texts;
    std::vector<TBoundCell> m_cells;
    int m_markers = -1;
    std::vector<QString> m_names;
    bool m_namesRead = false;
};

// How a SQLite database is opened.
struct TSqliteOpenOptions
{
    bool create = false;   // create the file when it is missing
    bool readOnly = false; // open for reading only (create is then ignored)
    int busyTimeoutMs = 5000;
    bool encrypted = false; // through SQLCipher, with `key`
    QByteArray key;
};

// A connection to one SQLite file on the C API, with the double-quoted-string
// fallback switched off. Caches its prepared statements. Move-only through
// unique_ptr; one thread at a time.
class DATA_EXPORT TSqliteConnection : public TSqlConnection
{
public:
    // Raises EDatabaseError naming the file when it cannot be opened (a missing
    // file without `create`, a file that is no database, a wrong key): the
    // schema is read at once, so these never wait for the first statement.
    TSqliteConnection(const QString &fileName, const TSqliteOpenOptions &options);
    ~TSqliteConnection() override;
    TSqliteConnection(const TSqliteConnection &) = delete;
    TSqliteConnection &operator=(const TSqliteConnection &) = delete;

    const TSqlDialect &Dialect() const override { return m_dialect; }
    int Execute(const QString &sql, const QVariantList &values = {}) override;
    int ExecuteCells(const QString &sql, const TPacketReader &row,
                     const std::vector<TSqlPacketCell> &cells) override;
    int RowsAtOnce(int cells) const override;
    void BindCellsAt(const QString &sql, int first, const TPacketReader &row,
                     const std::vector<TSqlPacketCell> &cells) override;
    int ExecuteBound(const QString &sql) override;
    void Query(const QString &sql, const QVariantList &values, const TRowHandler &row,
               QStringList *columns = nullptr) override;
    int ExecuteParams(const QString &sql, const TParams &params) override;
    void QueryParams(const QString &sql, const TParams &params, const TRowHandler &row,
                     QStringList *columns = nullptr) override;
    void QueryParamsAhead(const QString &sql, const TParams &params, const TRowHandler &row,
                          QStringList *columns = nullptr) override;
    qint64 LastInsertId() override;
    QStringList TableColumns(const QString &table) override;
    bool HasTable(const QString &table) override;
    QStringList ColumnsFilledWhenLeftOut(const QString &table) override;
    const QString &FileName() const { return m_fileName; }
    sqlite3 *Handle() const { return m_db; }
    // Page for page (the library's backup, in one write of its own): this
    // database becomes what the file `source` holds, schema and rows; a new
    // empty database with an empty `source`. Out of any transaction; raises
    // when the source cannot be read, leaving this database as it was.
    void CopyDatabaseFrom(const QString &source);
    // This database page for page into the file `target`, made or replaced.
    void CopyDatabaseTo(const QString &target);
    // Closes the file and opens the file of its name again, as it was opened:
    // a file put in its place is read from then on. A plain file only, out of
    // any transaction; raises naming the file when it cannot be opened, the
    // connection still on the file it had.
    void ReopenPlainFile();
    // Runs `sql`, a query of the schema table alone without markers, now and
    // keeps its answer for the first Query or QueryParams of the same text
    // without values, which gets the rows kept while the database's schema is
    // still at the version they were read at (a change of the schema by any
    // connection moves it), and reads them again otherwise. The opener of a
    // connection asks so on its own thread for whoever takes the connection
    // (the structure check's listing, PreloadSqliteConnections). A failure
    // keeps nothing: the asker meets it itself.
    void ReadSchemaAhead(const QString &sql);
    // Whether rows read ahead still wait for their query (for tests).
    bool HasSchemaReadAhead() const { return m_schemaAhead != nullptr; }

private:
    // The statement of the text, reset; its markers cleared unless `clear` is false.
    TSqliteStatement *Prepare(const QString &sql, bool clear = true);
    void Bind(TSqliteStatement *stmt, const QVariantList &values);
    void BindValue(TSqliteStatement *stmt, int n, const QVariant &v);
    void BindText(TSqliteStatement *stmt, int n, QStringView text);
    void BindCell(TSqliteStatement *stmt, int n, const TPacketReader &row, const TSqlPacketCell &cell);
    void BindNamed(TSqliteStatement *stmt, const TParams &params);
    int Step(sqlite3_stmt *stmt, const QString &sql);
    void Rows(sqlite3_stmt *stmt, const QString &sql, const TRowHandler &handler, QStringList *columns);
    // QueryParams, or with `ahead` QueryParamsAhead.
    void queryParams(const QString &sql, const TParams &params, const TRowHandler &handler,
                     QStringList *columns, bool ahead);
    // As Rows, the rows past the first few read on a worker ahead of the handler.
    void RowsAhead(sqlite3_stmt *stmt, const QString &sql, const TRowHandler &handler, QStringList *columns);
    [[noreturn]] void Fail(const QString &context);
    // The other file's main database (opened with `flags`, then closed) over
    // this one's (from) or this one's over it.
    void copyPages(const QByteArray &otherPath, int flags, bool from, const QString &otherName);
    bool EngineInTransaction() const override;
    // The schema version of the main database (its header's schema cookie).
    qint64 schemaVersion();
    // Hands the rows read ahead for `sql` to `handler` when the schema is
    // still the one they were read at; false otherwise. They go either way.
    bool answerSchemaAhead(const QString &sql, const TRowHandler &handler, QStringList *columns);
    // Opens m_db on the file with m_openFlags and sets what every connection
    // is opened with; raises naming the file, with m_db null.
    void openHandle(const TSqliteOpenOptions &options);

    const TSqliteApi *m_api;
    sqlite3 *m_db = nullptr;
    QString m_fileName;
    int m_openFlags = 0;
    int m_busyTimeoutMs = 0;
    TSqliteDialect m_dialect;
    QHash<QString, std::shared_ptr<TSqliteStatement>> m_statements;
    // The statement prepared or found last, and its text (kept, so the text's
    // data cannot be reused by another string while it is compared).
    QString m_lastSql;
    TSqliteStatement *m_lastStatement = nullptr;
    QString m_cellText; // a packet cell's text, its storage reused from cell to cell
    struct TSchemaAhead
    {
        QString sql;
        qint64 version = 0;
        QStringList columns;
        std::vector<QVariantList> rows;
    };
    std::unique_ptr<TSchemaAhead> m_schemaAhead; // ReadSchemaAhead
};
