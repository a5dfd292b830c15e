// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlitedb.h"

#include "platform/db/datapacket.h"
#include "platform/db/dberrors.h"
#include "platform/db/params.h"
#include "platform/delayload/delayload.h"
#include "platform/memory/processend.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QVarLengthArray>

#include "data/drivers/sqliteapi_p.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>

const TSqliteApi &PlainSqliteApi()
{
    static const TSqliteApi api = [] {
        // Nothing of the program asks SQLite how much memory it holds: without
        // that count each of the engine's allocations spares a lock and its
        // bookkeeping (a new workplace's tables make some hundred thousand).
        // Taken only before the library's first use in the process; refused
        // (and harmless) after it.
        ::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // A savepoint keeps the pages it changes in a statement journal. Past
        // SQLite's 64 KiB a journal goes to a temporary file, which then
        // serves every later savepoint of the transaction: a batch of new rows
        // (a few dozen goods rows and their indexes, some 100 KiB) and all
        // that follow it would each be written to the disk once more. Up to
        // this size the journal stays in memory and is emptied at each release
        // (taken, as the count above, only before the first use).
        ::sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 4 << 20);
        TSqliteApi a;
#define ZRN_SQLITE_PLAIN(name) a.name = &::sqlite3_##name;
        ZRN_SQLITE_FUNCS(ZRN_SQLITE_PLAIN)
#undef ZRN_SQLITE_PLAIN
        return a;
    }();
    return api;
}

namespace {

void cipherResolve(void *library, TSqliteApi &api, QString &missing)
{
#define ZRN_SQLITE_CIPHER(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "sqlite3_", name)
    ZRN_SQLITE_FUNCS(ZRN_SQLITE_CIPHER)
#undef ZRN_SQLITE_CIPHER
    api.key = reinterpret_cast<decltype(api.key)>(DelayLoadEntry(library, "sqlite3_key", &missing));
}

// A cell whose column had a value of the type in the row before takes the new
// value in place; another gets a new variant of it.
template <typename T> void SqliteCellValue(QVariant &cell, bool sameType, T &&value)
{
    if (sameType)
        cell.setValue(std::forward<T>(value));
    else
        cell = QVariant(std::forward<T>(value));
}

// The values of the row a statement stands on.
class TSqliteStatementRow
{
public:
    TSqliteStatementRow(const TSqliteApi *api, sqlite3_stmt *stmt) : m_api(api), m_stmt(stmt) {}
    int Type(int c) const { return m_api->column_type(m_stmt, c); }
    qint64 Integer(int c) const { return qint64(m_api->column_int64(m_stmt, c)); }
    double Float(int c) const { return m_api->column_double(m_stmt, c); }
    // called once per cell, after Type
    std::string_view Text(int c) const
    {
        const char *text = reinterpret_cast<const char *>(m_api->column_text(m_stmt, c));
        return {text ? text : "", std::size_t(m_api->column_bytes(m_stmt, c))};
    }
    // no data for an empty one, as the engine gives it
    std::string_view Blob(int c) const
    {
        const char *blob = static_cast<const char *>(m_api->column_blob(m_stmt, c));
        return blob ? std::string_view(blob, std::size_t(m_api->column_bytes(m_stmt, c)))
                    : std::string_view();
    }

private:
    const TSqliteApi *m_api;
    sqlite3_stmt *m_stmt;
};

// Rows copied out of a statement as the engine gave them (their types,
// numbers and bytes), a batch at a time: read on one thread, made into
// values on another. The storage is kept from batch to batch.
class TSqliteRawRows
{
    struct TCell
    {
        int type = SQLITE_NULL;
        qint64 integer = 0;
        double real = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };

public:
    explicit TSqliteRawRows(int columns) : m_columns(columns) {}

    void Clear()
    {
        m_cells.clear();
        m_bytes.clear();
    }
    std::size_t Rows() const { return m_cells.size() / std::size_t(m_columns); }
    // Appends the row the statement stands on.
    void Append(const TSqliteApi *api, sqlite3_stmt *stmt)
    {
        for (int c = 0; c < m_columns; ++c) {
            // the cell's value as the engine holds it: one call into the statement
            sqlite3_value *value = api->column_value(stmt, c);
            TCell cell;
            cell.type = api->value_type(value);
            switch (cell.type) {
            case SQLITE_INTEGER:
                cell.integer = qint64(api->value_int64(value));
                break;
            case SQLITE_FLOAT:
                cell.real = api->value_double(value);
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const void *data = cell.type == SQLITE_TEXT
                                       ? static_cast<const void *>(api->value_text(value))
                                       : api->value_blob(value);
                cell.size = std::size_t(api->value_bytes(value));
                cell.offset = m_bytes.size();
                if (data && cell.size > 0)
                    m_bytes.append(static_cast<const char *>(data), cell.size);
                break;
            }
            default:
                break;
            }
            m_cells.push_back(cell);
        }
    }

    // One row of the batch, read as a statement's row is.
    class TRow
    {
    public:
        TRow(const TSqliteRawRows &rows, std::size_t row)
            : m_rows(rows), m_first(row * std::size_t(rows.m_columns))
        {}
        int Type(int c) const { return cell(c).type; }
        qint64 Integer(int c) const { return cell(c).integer; }
        double Float(int c) const { return cell(c).real; }
        std::string_view Text(int c) const { return bytes(cell(c)); }
        std::string_view Blob(int c) const
        {
            const TCell &b = cell(c);
            return b.size == 0 ? std::string_view() : bytes(b);
        }

    private:
        const TCell &cell(int c) const { return m_rows.m_cells[m_first + std::size_t(c)]; }
        std::string_view bytes(const TCell &cell) const
        {
            return {m_rows.m_bytes.data() + cell.offset, cell.size};
        }
        const TSqliteRawRows &m_rows;
        std::size_t m_first;
    };

private:
    int m_columns;
    std::vector<TCell> m_cells;
    std::string m_bytes;
};

// Makes each row of a statement's answer into the values of the row before.
// A text equal to the one its column had in the row before shares that
// row's string: lists repeat codes and names row after row, and a shared
// string costs neither the conversion nor the memory of a new one. The
// bytes of each column's last text are kept to compare the next with. So
// does a text equal to the latest earlier text of its length in the same
// row (a joined name, a joined key): the row's text bytes stay valid until
// the next row is read.
class TSqliteRowValues
{
public:
    TSqliteRowValues(const TSqliteApi *api, sqlite3_stmt *stmt, QStringList *columns)
        : m_count(api->column_count(stmt)), m_lastText(static_cast<std::size_t>(m_count)), m_lastType(m_count)
    {
        std::fill(m_lastType.begin(), m_lastType.end(), 0);
        if (columns) {
            columns->clear();
            for (int c = 0; c < m_count; ++c)
                columns->append(QString::fromUtf8(api->column_name(stmt, c)));
        }
    }

    int ColumnCount() const { return m_count; }

    // `row` (the row made before, or ColumnCount() empty values at first)
    // made into the source's row.
    template <typename TSource> void Make(const TSource &source, QVariantList &row)
    {
        ++m_rowNumber;
        for (int c = 0; c < m_count; ++c) {
            QVariant &cell = row[c];
            const int type = source.Type(c);
            const bool sameType = m_lastType[c] == type;
            m_lastType[c] = type;
            switch (type) {
            case SQLITE_INTEGER:
                SqliteCellValue(cell, sameType, source.Integer(c));
                break;
            case SQLITE_FLOAT:
                SqliteCellValue(cell, sameType, source.Float(c));
                break;
            case SQLITE_TEXT: {
                const std::string_view bytes = source.Text(c);
                TSeenText &slot = m_seen[bytes.size() % m_seen.size()];
                const TSeenText earlier = slot;
                slot = {m_rowNumber, c, bytes};
                std::string &last = m_lastText[std::size_t(c)];
                if (sameType && last == bytes)
                    break;
                if (earlier.row == m_rowNumber && earlier.bytes == bytes)
                    cell = row[earlier.column];
                else
                    SqliteCellValue(cell, sameType, QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
                last.assign(bytes);
                break;
            }
            case SQLITE_BLOB: {
                const std::string_view bytes = source.Blob(c);
                cell = QVariant(QByteArray(bytes.data(), qsizetype(bytes.size())));
                break;
            }
            default:
                // null: the cell of a null before is null already
                if (!sameType)
                    cell = QVariant();
            }
        }
    }

private:
    // the latest text read in a row (counted from 1) by its length modulo 16
    struct TSeenText
    {
        int row;
        int column;
        std::string_view bytes;
    };

    int m_count;
    std::vector<std::string> m_lastText;
    // the type of each column's value in the row before (0: none yet)
    QVarLengthArray<int, 64> m_lastType;
    std::array<TSeenText, 16> m_seen{};
    int m_rowNumber = 0;
};

// Up to `most` rows of the statement made into `row` and handed to the
// handler here; the engine's last answer. A handler that raises leaves the
// statement reset.
int readRowsHere(const TSqliteApi *api, sqlite3_stmt *stmt, TSqliteRowValues &values, QVariantList &row,
                 const TSqlConnection::TRowHandler &handler, int most)
{
    const TSqliteStatementRow source(api, stmt);
    int rc = SQLITE_ROW;
    for (int n = 0; n < most && (rc = api->step(stmt)) == SQLITE_ROW; ++n) {
        values.Make(source, row);
        try {
            handler(row);
        } catch (...) {
            api->reset(stmt);
            throw;
        }
    }
    return rc;
}

} // namespace

const TSqliteApi &CipherSqliteApi()
{
    // Its own symbol scope: the cipher library must not bind to the plain
    // SQLite already in the process, nor the other way round.
    static const TDelayLoadLibrary<TSqliteApi> library("libsqlcipher.so.0", RTLD_DEEPBIND, cipherResolve);
    QString error;
    if (const TSqliteApi *api = library.Get(&error))
        return *api;
    DatabaseError(QStringLiteral("Cannot load the encrypted SQLite library: %1").arg(error));
}

TSqliteStatement &TSqliteStatement::operator=(TSqliteStatement &&other) noexcept
{
    if (this != &other) {
        if (m_stmt)
            m_api->finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_api = other.m_api;
        m_texts = std::move(other.m_texts);
        m_cells = std::move(other.m_cells);
        m_markers = other.m_markers;
    }
    return *this;
}

TSqliteStatement::~TSqliteStatement()
{
    if (m_stmt)
        m_api->finalize(m_stmt);
}

const std::vector<QString> &TSqliteStatement::ParameterNames()
{
    if (!m_namesRead && m_stmt) {
        const int count = m_api->bind_parameter_count(m_stmt);
        m_names.reserve(std::size_t(count));
        for (int n = 1; n <= count; ++n) {
            const char *raw = m_api->bind_parameter_name(m_stmt, n);
            QString name = raw ? QString::fromUtf8(raw) : QString();
            if (!name.isEmpty() && (name[0] == u':' || name[0] == u'@' || name[0] == u'$'))
                name.remove(0, 1);
            m_names.push_back(name);
        }
        m_namesRead = true;
    }
    return m_names;
}

void TSqliteStatement::ForgetBoundCells()
{
    for (TBoundCell &c : m_cells)
        c.known = false;
}

int TSqliteStatement::MarkerCount()
{
    if (m_markers < 0)
        m_markers = m_stmt ? m_api->bind_parameter_count(m_stmt) : 0;
    return m_markers;
}

QByteArray &TSqliteStatement::TextBuffer(int n)
{
    if (std::size_t(n) > m_texts.size())
        m_texts.resize(std::size_t(n));
    return m_texts[std::size_t(n - 1)];
}

namespace {

// The text as UTF-8 in the buffer, whose storage is reused: the usual texts
// (no surrogate pairs) are encoded here, the others as QString encodes them.
void sqliteUtf8Into(QByteArray &out, QStringView text)
{
    const qsizetype n = text.size();
    out.resize(3 * n);
    char *p = out.data();
    const char16_t *s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            out = text.toUtf8();
            return;
        }
    }
    out.resize(p - out.constData());
}

} // namespace

TSqliteConnection::TSqliteConnection(const QString &fileName, const TSqliteOpenOptions &options)
    : m_api(options.encrypted ? &CipherSqliteApi() : &PlainSqliteApi()), m_fileName(fileName),
      m_busyTimeoutMs(options.busyTimeoutMs)
{
    if (fileName.trimmed().isEmpty())
        DatabaseError(QStringLiteral("Не задано имя базы данных"));
    if ((!options.create || options.readOnly) && !QFileInfo::exists(fileName))
        DatabaseError(QStringLiteral("Database file not found: %1").arg(fileName));
    m_openFlags = (options.readOnly ? SQLITE_OPEN_READONLY
                                    : SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0)) |
                  SQLITE_OPEN_NOMUTEX;
    openHandle(options);
    try {
        // Reading the schema tells a damaged or foreign file now, not later.
        Query(QStringLiteral("select count(*) from sqlite_master"), {}, [](const QVariantList &) {});
    } catch (...) {
        m_statements.clear();
        m_api->close(m_db);
        m_db = nullptr;
        throw;
    }
}

void TSqliteConnection::openHandle(const TSqliteOpenOptions &options)
{
    if (m_api->open_v2(m_fileName.toUtf8().constData(), &m_db, m_openFlags, nullptr) != SQLITE_OK) {
        const QString text = m_db ? QString::fromUtf8(m_api->errmsg(m_db)) : QStringLiteral("out of memory");
        m_api->close(m_db);
        m_db = nullptr;
        DatabaseError(QStringLiteral("Cannot open database %1: %2").arg(m_fileName, text));
    }
    if (options.encrypted &&
        m_api->key(m_db, options.key.constData(), int(options.key.size())) != SQLITE_OK) {
        m_api->close(m_db);
        m_db = nullptr;
        DatabaseError(QStringLiteral("Cannot open database %1: the key was refused").arg(m_fileName));
    }
    m_api->extended_result_codes(m_db, 1);
    // A string in double quotes is an identifier, never silently a literal.
    m_api->db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    m_api->db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    m_api->busy_timeout(m_db, options.busyTimeoutMs);
}

void TSqliteConnection::ReopenPlainFile()
{
    if (m_api != &PlainSqliteApi())
        DatabaseError(QStringLiteral("Database %1 is encrypted").arg(m_fileName));
    if (EngineInTransaction())
        DatabaseError(QStringLiteral("Database %1 is in a transaction").arg(m_fileName));
    // the file opened first: a failure leaves the connection on the one it had
    sqlite3 *const before = m_db;
    m_db = nullptr;
    TSqliteOpenOptions options;
    options.busyTimeoutMs = m_busyTimeoutMs;
    try {
        openHandle(options);
    } catch (...) {
        m_db = before;
        throw;
    }
    // the statements are those of the file closed
    m_schemaAhead.reset();
    m_lastStatement = nullptr;
    m_lastSql.clear();
    m_statements.clear();
    m_api->close(before);
}

TSqliteConnection::~TSqliteConnection()
{
    if (InTransaction())
        m_api->exec(m_db, "rollback", nullptr, nullptr, nullptr);
    m_statements.clear();
    // A process that leaves right after its end gives the connection back
    // with it: out of a transaction and with its statements finalised, a
    // database kept in a rollback journal holds no lock and has nothing to
    // write, and closing it only frees its schema and page cache (some
    // 0.3 M instructions a database). A log-mode file ("-wal") is closed, as
    // closing it folds the log into the database; so is an encrypted one,
    // whose close wipes its key.
    if (ProcessLeavesWithoutTeardown() && m_api == &PlainSqliteApi() && m_api->get_autocommit(m_db) &&
        !QFileInfo::exists(m_fileName + QLatin1String("-wal")))
        return;
    m_api->close(m_db);
}

void TSqliteConnection::Fail(const QString &context)
{
    const int code = m_api->extended_errcode(m_db);
    QString text = QString::fromUtf8(m_api->errmsg(m_db));
    // another workplace kept the file longer than we wait: nothing was
    // written, and the caller keeps its changes to write again
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        text =
            QStringLiteral("База данных %1 занята другим рабочим местом дольше %2 с: изменения не записаны и "
                           "сохранены, запишите их ещё раз (%3)")
                .arg(QDir::toNativeSeparators(m_fileName))
                .arg(m_busyTimeoutMs / 1000.0)
                .arg(text);
    DatabaseError(context.isEmpty() ? text : QStringLiteral("%1\n%2").arg(text, context),
                  TSqliteDialect::ErrorKind(code));
}

TSqliteStatement *TSqliteConnection::Prepare(const QString &sql, bool clear)
{
    const auto reuse = [&](TSqliteStatement *stmt) {
        m_api->reset(stmt->get());
        if (clear) {
            m_api->clear_bindings(stmt->get());
            stmt->ForgetBoundCells();
        }
        return stmt;
    };
    // A caller repeating one statement passes the same shared text: no hashing.
    if (m_lastStatement && sql.isSharedWith(m_lastSql))
        return reuse(m_lastStatement);
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd()) {
        TSqliteStatement *stmt = it.value().get();
        m_lastSql = sql;
        m_lastStatement = stmt;
        return reuse(stmt);
    }
    sqlite3_stmt *raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (m_api->prepare_v2(m_db, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        Fail(sql);
    auto stmt = std::make_shared<TSqliteStatement>(m_api, raw);
    m_statements.insert(sql, stmt);
    m_lastSql = sql;
    m_lastStatement = stmt.get();
    return stmt.get();
}

void TSqliteConnection::Bind(TSqliteStatement *stmt, const QVariantList &values)
{
    if (values.size() > m_api->bind_parameter_count(stmt->get()))
        DatabaseError(QStringLiteral("Too many values for the statement"));
    for (int i = 0; i < values.size(); ++i)
        BindValue(stmt, i + 1, values[i]);
}

void TSqliteConnection::BindText(TSqliteStatement *stmt, int n, QStringView text)
{
    // avoid: a transient text, which SQLite copies and frees at every bind
    QByteArray &bytes = stmt->TextBuffer(n);
    sqliteUtf8Into(bytes, text);
    if (m_api->bind_text64(stmt->get(), n, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC,
                           SQLITE_UTF8) != SQLITE_OK)
        Fail(QString());
}

void TSqliteConnection::BindValue(TSqliteStatement *statement, int n, const QVariant &v)
{
    sqlite3_stmt *stmt = statement->get();
    int rc = SQLITE_OK;
    if (v.isNull() || !v.isValid()) {
        rc = m_api->bind_null(stmt, n);
    } else {
        switch (v.metaType().id()) {
        case QMetaType::Int: // most markers' numbers: read in place, without a conversion
            rc = m_api->bind_int64(stmt, n, *static_cast<const int *>(v.constData()));
            break;
        case QMetaType::Bool:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::LongLong:
        case QMetaType::Long:
            rc = m_api->bind_int64(stmt, n, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = m_api->bind_double(stmt, n, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = m_api->bind_blob64(stmt, n, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate:
            BindText(statement, n, m_dialect.DateText(v.toDate()));
            return;
        case QMetaType::QDateTime:
            BindText(statement, n, m_dialect.DateTimeText(v.toDateTime()));
            return;
        case QMetaType::QString:
            BindText(statement, n, *static_cast<const QString *>(v.constData()));
            return;
        default:
            BindText(statement, n, v.toString());
            return;
        }
    }
    if (rc != SQLITE_OK)
        Fail(QString());
}

void TSqliteConnection::BindCell(TSqliteStatement *statement, int n, const TPacketReader &row,
                                 const TSqlPacketCell &cell)
{
    sqlite3_stmt *stmt = statement->get();
    TSqliteStatement::TBoundCell &bound = statement->BoundCell(n);
    if (cell.old ? row.IsOldNull(cell.field) : row.IsNull(cell.field)) {
        if (!bound.known || !bound.null) {
            bound.known = false;
            if (m_api->bind_null(stmt, n) != SQLITE_OK)
                Fail(QString());
            bound.known = bound.null = true;
        }
        return;
    }
    // The same cell as the marker holds (a column that repeats from row to
    // row: the declaration's number, a currency, a date) is not bound again.
    const TFieldType type = row.Fields()[cell.field].type;
    const QByteArrayView bytes = row.CellBytes(cell.field, cell.old);
    if (bound.known && !bound.null && bound.type == type && bound.bytes.size() == bytes.size() &&
        std::memcmp(bound.bytes.constData(), bytes.data(), std::size_t(bytes.size())) == 0)
        return;
    bound.known = false;
    // Each cell is bound as BindValue binds the value the reader makes of it.
    int rc = SQLITE_OK;
    switch (row.CellForm(cell.field)) {
    case TPacketCellForm::Bool:
        rc = m_api->bind_int64(stmt, n, row.BoolAt(cell.field, cell.old) ? 1 : 0);
        break;
    case TPacketCellForm::Int32:
        if (type == ftDate) {
            BindText(statement, n, m_dialect.DateText(DateTimeToQDate(row.Int32At(cell.field, cell.old))));
            break;
        }
        if (type == ftTime) {
            BindValue(statement, n, cell.old ? row.OldValue(cell.field) : row.Value(cell.field));
            return; // (its text is the variant's: not kept)
        }
        rc = m_api->bind_int64(stmt, n, row.Int32At(cell.field, cell.old));
        break;
    case TPacketCellForm::Int64:
        rc = m_api->bind_int64(stmt, n, row.Int64At(cell.field, cell.old));
        break;
    case TPacketCellForm::Double:
        if (type == ftDateTime || type == ftTimeStamp)
            BindText(statement, n,
                     m_dialect.DateTimeText(DateTimeToQDateTime(row.DoubleAt(cell.field, cell.old))));
        else
            rc = m_api->bind_double(stmt, n, row.DoubleAt(cell.field, cell.old));
        break;
    case TPacketCellForm::String:
        row.StringInto(cell.field, cell.old, m_cellText);
        BindText(statement, n, m_cellText);
        break;
    case TPacketCellForm::Bytes:
    case TPacketCellForm::None:
        BindValue(statement, n, cell.old ? row.OldValue(cell.field) : row.Value(cell.field));
        return;
    }
    if (rc != SQLITE_OK)
        Fail(QString());
    if (bound.bytes.size() != bytes.size())
        bound.bytes.resize(bytes.size());
    std::memcpy(bound.bytes.data(), bytes.data(), std::size_t(bytes.size()));
    bound.type = type;
    bound.null = false;
    bound.known = true;
}

void TSqliteConnection::BindNamed(TSqliteStatement *stmt, const TParams &params)
{
    // the markers' names are the statement's, read once when it was first bound
    const std::vector<QString> &names = stmt->ParameterNames();
    for (int n = 1; n <= int(names.size()); ++n) {
        const QString &name = names[std::size_t(n - 1)];
        // parameters mostly come in the order of their markers: that one first
        const TParam *p = nullptr;
        if (!name.isEmpty() && n <= params.Count()) {
            const QString &own = params.Items(n - 1)->Name();
            if (own.size() == name.size() && (own == name || own.compare(name, Qt::CaseInsensitive) == 0))
                p = params.Items(n - 1);
        }
        if (!p && !name.isEmpty())
            p = params.FindParam(name);
        if (!p)
            DatabaseError(
                QStringLiteral("Parameter '%1' not found").arg(name.isEmpty() ? QString::number(n) : name));
        BindValue(stmt, n, p->Value()); // binds a null or invalid value as null
    }
}

int TSqliteConnection::Step(sqlite3_stmt *stmt, const QString &sql)
{
    int rc;
    while ((rc = m_api->step(stmt)) == SQLITE_ROW) {
    }
    m_api->reset(stmt);
    if (rc != SQLITE_DONE)
        Fail(sql);
    return m_api->changes(m_db);
}

int TSqliteConnection::Execute(const QString &sql, const QVariantList &values)
{
    TSqliteStatement *stmt = Prepare(sql);
    Bind(stmt, values);
    return Step(stmt->get(), sql);
}

int TSqliteConnection::ExecuteCells(const QString &sql, const TPacketReader &row,
                                    const std::vector<TSqlPacketCell> &cells)
{
    // The markers keep what the last cells bound: only the cells that differ
    // are bound again, and the markers no cell takes are null.
    TSqliteStatement *stmt = Prepare(sql, false);
    const int markers = stmt->MarkerCount();
    if (qsizetype(cells.size()) > markers)
        DatabaseError(QStringLiteral("Too many values for the statement"));
    for (std::size_t i = 0; i < cells.size(); ++i)
        BindCell(stmt, int(i) + 1, row, cells[i]);
    for (int n = int(cells.size()) + 1; n <= markers; ++n) {
        TSqliteStatement::TBoundCell &bound = stmt->BoundCell(n);
        if (bound.known && bound.null)
            continue;
        bound.known = false;
        if (m_api->bind_null(stmt->get(), n) != SQLITE_OK)
            Fail(QString());
        bound.known = bound.null = true;
    }
    return Step(stmt->get(), sql);
}

int TSqliteConnection::RowsAtOnce(int cells) const
{
    // Rows written by one statement keep the table's and indexes' places
    // from row to row: a row of a wide table costs SQLite half as much as
    // alone. Past a few dozen rows a statement gains little.
    constexpr int rowsAtMost = 32;
    if (cells <= 0)
        return 1;
    const int markers = m_api->limit(m_db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    return std::clamp(markers / cells, 1, rowsAtMost);
}

void TSqliteConnection::BindCellsAt(const QString &sql, int first, const TPacketReader &row,
                                    const std::vector<TSqlPacketCell> &cells)
{
    TSqliteStatement *stmt = Prepare(sql, false);
    if (first < 0 || first + qsizetype(cells.size()) > stmt->MarkerCount())
        DatabaseError(QStringLiteral("Too many values for the statement"));
    for (std::size_t i = 0; i < cells.size(); ++i)
        BindCell(stmt, first + int(i) + 1, row, cells[i]);
}

int TSqliteConnection::ExecuteBound(const QString &sql)
{
    return Step(Prepare(sql, false)->get(), sql);
}

int TSqliteConnection::ExecuteParams(const QString &sql, const TParams &params)
{
    TSqliteStatement *stmt = Prepare(sql);
    BindNamed(stmt, params);
    return Step(stmt->get(), sql);
}

void TSqliteConnection::Query(const QString &sql, const QVariantList &values, const TRowHandler &handler,
                              QStringList *columns)
{
    if (m_schemaAhead && values.isEmpty() && answerSchemaAhead(sql, handler, columns))
        return;
    TSqliteStatement *stmt = Prepare(sql);
    Bind(stmt, values);
    Rows(stmt->get(), sql, handler, columns);
}

void TSqliteConnection::QueryParams(const QString &sql, const TParams &params, const TRowHandler &handler,
                                    QStringList *columns)
{
    queryParams(sql, params, handler, columns, false);
}

void TSqliteConnection::QueryParamsAhead(const QString &sql, const TParams &params,
                                         const TRowHandler &handler, QStringList *columns)
{
    queryParams(sql, params, handler, columns, true);
}

void TSqliteConnection::queryParams(const QString &sql, const TParams &params, const TRowHandler &handler,
                                    QStringList *columns, bool ahead)
{
    if (m_schemaAhead && params.Count() == 0 && answerSchemaAhead(sql, handler, columns))
        return;
    TSqliteStatement *stmt = Prepare(sql);
    BindNamed(stmt, params);
    if (ahead)
        RowsAhead(stmt->get(), sql, handler, columns);
    else
        Rows(stmt->get(), sql, handler, columns);
}

void TSqliteConnection::ReadSchemaAhead(const QString &sql)
{
    m_schemaAhead.reset();
    try {
        auto ahead = std::make_unique<TSchemaAhead>();
        ahead->sql = sql;
        ahead->version = schemaVersion();
        TSqliteStatement *stmt = Prepare(sql);
        Rows(
            stmt->get(), sql, [&](const QVariantList &row) { ahead->rows.push_back(row); }, &ahead->columns);
        // the rows of one version: a change between the two reads is not known to be before them
        if (schemaVersion() == ahead->version)
            m_schemaAhead = std::move(ahead);
    } catch (const std::exception &) {
        // the asker runs the query itself
    }
}

qint64 TSqliteConnection::schemaVersion()
{
    // run once, not kept: a kept statement is prepared again after every change of the schema
    static constexpr char sql[] = "pragma schema_version";
    sqlite3_stmt *raw = nullptr;
    if (m_api->prepare_v2(m_db, sql, int(sizeof(sql) - 1), &raw, nullptr) != SQLITE_OK)
        Fail(QString::fromLatin1(sql));
    const TSqliteStatement pragma(m_api, raw);
    if (m_api->step(raw) != SQLITE_ROW)
        Fail(QString::fromLatin1(sql));
    return qint64(m_api->column_int64(raw, 0));
}

bool TSqliteConnection::answerSchemaAhead(const QString &sql, const TRowHandler &handler,
                                          QStringList *columns)
{
    if (sql != m_schemaAhead->sql)
        return false;
    const std::unique_ptr<TSchemaAhead> ahead = std::move(m_schemaAhead);
    // the question starts a read of its own: another process's change is seen
    if (schemaVersion() != ahead->version)
        return false;
    if (columns)
        *columns = ahead->columns;
    for (const QVariantList &row : ahead->rows)
        handler(row);
    return true;
}

void TSqliteConnection::Rows(sqlite3_stmt *stmt, const QString &sql, const TRowHandler &handler,
                             QStringList *columns)
{
    TSqliteRowValues values(m_api, stmt, columns);
    QVariantList row(values.ColumnCount());
    const int rc = readRowsHere(m_api, stmt, values, row, handler, std::numeric_limits<int>::max());
    m_api->reset(stmt);
    if (rc != SQLITE_DONE)
        Fail(sql);
}

void TSqliteConnection::RowsAhead(sqlite3_stmt *stmt, const QString &sql, const TRowHandler &handler,
                                  QStringList *columns)
{
    TSqliteRowValues values(m_api, stmt, columns);
    QVariantList row(values.ColumnCount());
    const auto readHere = [&](int most) { return readRowsHere(m_api, stmt, values, row, handler, most); };
    const auto end = [&](int rc) {
        m_api->reset(stmt);
        if (rc != SQLITE_DONE)
            Fail(sql);
    };
    // A short answer is read here alone: a thread is worth it only for a long one.
    constexpr int rowsHere = 512;
    if (const int rc = readHere(rowsHere); rc != SQLITE_ROW)
        return end(rc);
    // The rest: the engine's steps on a worker, which copies the rows out
    // as they are some batches ahead; here they become values and go to the
    // handler in their order. Nothing else uses the connection meanwhile
    // (the caller's promise). The batches' storage goes back and forth.
    constexpr std::size_t batchRows = 256;
    constexpr std::size_t batchCount = 4;
    const int columnCount = values.ColumnCount();
    struct TAhead
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::unique_ptr<TSqliteRawRows>> full;
        std::vector<std::unique_ptr<TSqliteRawRows>> empty;
        bool done = false;
        bool stop = false;
        int rc = SQLITE_DONE;
        std::exception_ptr error;
    } ahead;
    for (std::size_t i = 0; i < batchCount; ++i)
        ahead.empty.push_back(std::make_unique<TSqliteRawRows>(columnCount));
    const auto readAhead = [&] {
        int rc = SQLITE_ROW;
        try {
            for (;;) {
                std::unique_ptr<TSqliteRawRows> batch;
                {
                    std::unique_lock lock(ahead.mutex);
                    ahead.changed.wait(lock, [&] { return ahead.stop || !ahead.empty.empty(); });
                    if (ahead.stop)
                        return;
                    batch = std::move(ahead.empty.back());
                    ahead.empty.pop_back();
                }
                batch->Clear();
                while (batch->Rows() < batchRows && (rc = m_api->step(stmt)) == SQLITE_ROW)
                    batch->Append(m_api, stmt);
                const std::lock_guard lock(ahead.mutex);
                if (batch->Rows() > 0)
                    ahead.full.push_back(std::move(batch));
                else
                    ahead.empty.push_back(std::move(batch));
                ahead.changed.notify_all();
                if (rc != SQLITE_ROW)
                    break;
            }
        } catch (...) {
            rc = SQLITE_ROW;
            const std::lock_guard lock(ahead.mutex);
            ahead.error = std::current_exception();
        }
        const std::lock_guard lock(ahead.mutex);
        ahead.rc = rc;
        ahead.done = true;
        ahead.changed.notify_all();
    };
    std::thread worker;
    try {
        worker = std::thread(readAhead);
    } catch (const std::system_error &) {
        return end(readHere(std::numeric_limits<int>::max())); // no thread to be had
    }
    // However the handler ends, the worker is stopped and gone before the
    // statement is touched here again.
    auto joined = qScopeGuard([&] {
        {
            const std::lock_guard lock(ahead.mutex);
            ahead.stop = true;
            ahead.changed.notify_all();
        }
        worker.join();
        m_api->reset(stmt);
    });
    for (;;) {
        std::unique_ptr<TSqliteRawRows> batch;
        {
            std::unique_lock lock(ahead.mutex);
            ahead.changed.wait(lock, [&] { return !ahead.full.empty() || ahead.done; });
            if (ahead.full.empty())
                break;
            batch = std::move(ahead.full.front());
            ahead.full.pop_front();
        }
        for (std::size_t r = 0, n = batch->Rows(); r < n; ++r) {
            values.Make(TSqliteRawRows::TRow(*batch, r), row);
            handler(row);
        }
        const std::lock_guard lock(ahead.mutex);
        ahead.empty.push_back(std::move(batch));
        ahead.changed.notify_all();
    }
    worker.join();
    joined.dismiss();
    if (ahead.error) {
        m_api->reset(stmt);
        std::rethrow_exception(ahead.error);
    }
    end(ahead.rc);
}

qint64 TSqliteConnection::LastInsertId()
{
    return m_api->last_insert_rowid(m_db);
}

bool TSqliteConnection::EngineInTransaction() const
{
    return !m_api->get_autocommit(m_db);
}

QStringList TSqliteConnection::TableColumns(const QString &table)
{
    QStringList names;
    Query(QStringLiteral("select name from pragma_table_info(?1)"), {table},
          [&](const QVariantList &row) { names.append(row.value(0).toString()); });
    return names;
}

void TSqliteConnection::copyPages(const QByteArray &otherPath, int flags, bool from, const QString &otherName)
{
    sqlite3 *other = nullptr;
    if (m_api->open_v2(otherPath.constData(), &other, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const QString text =
            other ? QString::fromUtf8(m_api->errmsg(other)) : QStringLiteral("out of memory");
        m_api->close(other);
        DatabaseError(QStringLiteral("Cannot open database %1: %2").arg(otherName, text));
    }
    sqlite3 *target = from ? m_db : other;
    sqlite3 *source = from ? other : m_db;
    sqlite3_backup *backup = m_api->backup_init(target, "main", source, "main");
    int rc = SQLITE_ERROR;
    if (backup) {
        rc = m_api->backup_step(backup, -1);
        m_api->backup_finish(backup);
    }
    const QString text = QString::fromUtf8(m_api->errmsg(target));
    m_api->close(other);
    if (rc != SQLITE_DONE)
        DatabaseError(QStringLiteral("Cannot copy database %1 to %2: %3")
                          .arg(from ? otherName : m_fileName, from ? m_fileName : otherName, text));
}

void TSqliteConnection::CopyDatabaseFrom(const QString &source)
{
    if (EngineInTransaction())
        DatabaseError(QStringLiteral("Database %1 is in a transaction").arg(m_fileName));
    const QByteArray name = source.isEmpty() ? QByteArray(":memory:") : QFile::encodeName(source);
    m_schemaAhead.reset();
    // (the statements kept are prepared again for the new schema at their next step)
    copyPages(name, SQLITE_OPEN_READONLY, true, source);
}

void TSqliteConnection::CopyDatabaseTo(const QString &target)
{
    copyPages(QFile::encodeName(target), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, target);
}

bool TSqliteConnection::HasTable(const QString &table)
{
    // A table is found in the schema the connection holds, with no statement:
    // a statement kept for the question would be prepared again after every
    // change of the schema, and the structure update asks before it makes
    // each table of a new database.
    QByteArray name = table.toUtf8();
    if (m_api->table_column_metadata(m_db, nullptr, name.constData(), nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr) == SQLITE_OK)
        return true;
    // A view has columns too. The pragma's program holds the columns of the
    // one name it is made for (none for a name that is not there): run once,
    // not kept.
    const QByteArray sql = "pragma table_info('" + name.replace('\'', "''") + "')";
    sqlite3_stmt *raw = nullptr;
    if (m_api->prepare_v2(m_db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        Fail(QString::fromUtf8(sql));
    const TSqliteStatement pragma(m_api, raw);
    const int rc = m_api->step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        Fail(QString::fromUtf8(sql));
    return rc == SQLITE_ROW;
}

QStringList TSqliteConnection::ColumnsFilledWhenLeftOut(const QString &table)
{
    // hidden columns: generated ones and those of virtual tables
    QStringList names;
    Query(
        QStringLiteral("select name from pragma_table_xinfo(?1) where dflt_value is not null or hidden <> 0"),
        {table}, [&](const QVariantList &row) { names.append(row.value(0).toString()); });
    return names;
}
