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
#include <QtCore/QVarLengthArray>

#include "data/drivers/sqliteapi_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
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
    if (m_schemaAhead && params.Count() == 0 && answerSchemaAhead(sql, handler, columns))
        return;
    TSqliteStatement *stmt = Prepare(sql);
    BindNamed(stmt, params);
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
    const int count = m_api->column_count(stmt);
    if (columns) {
        columns->clear();
        for (int c = 0; c < count; ++c)
            columns->append(QString::fromUtf8(m_api->column_name(stmt, c)));
    }
    // A text equal to the one its column had in the row before shares that
    // row's string: lists repeat codes and names row after row, and a shared
    // string costs neither the conversion nor the memory of a new one. The
    // bytes of each column's last text are kept to compare the next with. So
    // does a text equal to the latest earlier text of its length in the same
    // row (a joined name, a joined key): the row's text bytes stay the
    // statement's until the next step.
    QVariantList row(count);
    std::vector<std::string> lastText(static_cast<std::size_t>(count));
    // the type of each column's value in the row before (0: none yet)
    QVarLengthArray<int, 64> lastType(count);
    std::fill(lastType.begin(), lastType.end(), 0);
    // the latest text read in a row (counted from 1) by its length modulo 16
    struct TSeenText
    {
        int row;
        int column;
        std::string_view bytes;
    };
    std::array<TSeenText, 16> seen{};
    int rowNumber = 0;
    int rc;
    while ((rc = m_api->step(stmt)) == SQLITE_ROW) {
        ++rowNumber;
        for (int c = 0; c < count; ++c) {
            QVariant &cell = row[c];
            const int type = m_api->column_type(stmt, c);
            const bool sameType = lastType[c] == type;
            lastType[c] = type;
            switch (type) {
            case SQLITE_INTEGER:
                SqliteCellValue(cell, sameType, qint64(m_api->column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                SqliteCellValue(cell, sameType, m_api->column_double(stmt, c));
                break;
            case SQLITE_TEXT: {
                const char *text = reinterpret_cast<const char *>(m_api->column_text(stmt, c));
                const int size = m_api->column_bytes(stmt, c);
                const std::string_view bytes(text ? text : "", std::size_t(size));
                TSeenText &slot = seen[std::size_t(size) % seen.size()];
                const TSeenText earlier = slot;
                slot = {rowNumber, c, bytes};
                std::string &last = lastText[std::size_t(c)];
                if (sameType && last == bytes)
                    break;
                if (earlier.row == rowNumber && earlier.bytes == bytes)
                    cell = row[earlier.column];
                else
                    SqliteCellValue(cell, sameType, QString::fromUtf8(text, size));
                last.assign(bytes);
                break;
            }
            case SQLITE_BLOB:
                cell = QVariant(QByteArray(static_cast<const char *>(m_api->column_blob(stmt, c)),
                                           m_api->column_bytes(stmt, c)));
                break;
            default:
                // null: the cell of a null before is null already
                if (!sameType)
                    cell = QVariant();
            }
        }
        try {
            handler(row);
        } catch (...) {
            m_api->reset(stmt);
            throw;
        }
    }
    m_api->reset(stmt);
    if (rc != SQLITE_DONE)
        Fail(sql);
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
