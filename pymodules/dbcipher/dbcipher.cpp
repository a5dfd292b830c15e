// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/dbcipher/dbcipher.h"

#include "data/drivers/sqliteapi_p.h"
#include "platform/registry/secret.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace dbcipher {

// The text is stored as UTF-8. The flag later selects the Python exception class in the module's
// translator.
ECipherError::ECipherError(const QString &message, bool programming)
    : std::runtime_error(message.toStdString()), m_programming(programming)
{}

// ---- the connection ----

TCipherConnection::TCipherConnection(const QString &fileName, bool readOnly)
    : m_api(&CipherSqliteApi()), m_fileName(fileName)
{
    // Without SQLITE_OPEN_CREATE a missing file is an error and no empty database appears in its
    // place.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    const int rc = m_api->open_v2(QFile::encodeName(fileName).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. Its message must be read
        // before the close, and the close must happen here, because the destructor does not run
        // for a constructor that throws.
        const QString message =
            m_db ? QString::fromUtf8(m_api->errmsg(m_db)) : QStringLiteral("out of memory");
        if (m_db)
            m_api->close(m_db);
        m_db = nullptr;
        throw ECipherError(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(fileName, message));
    }
    // A lock held by another connection is waited for up to 15000 ms, that is 15 seconds, before
    // the call fails as busy.
    m_api->busy_timeout(m_db, 15000);
}

TCipherConnection::~TCipherConnection()
{
    try {
        Close();
    } catch (const ECipherError &) {
    }
}

sqlite3 *TCipherConnection::Handle() const
{
    if (!m_db)
        throw ECipherError(QStringLiteral("Cannot operate on a closed database."), true);
    return m_db;
}

void TCipherConnection::Fail(const QString &context) const
{
    // Reads the connection's latest error, so call Fail directly after the failed call, before
    // another one replaces the message. A closed connection gives an empty message.
    const QString message = m_db ? QString::fromUtf8(m_api->errmsg(m_db)) : QString();
    throw ECipherError(context.isEmpty() ? message : context + QLatin1String(": ") + message);
}

void TCipherConnection::BeginBeforeChange(const QString &sql)
{
    // as Python's sqlite3: a change opens a transaction that commit() ends
    static const QRegularExpression change(QStringLiteral("^\\s*(insert|update|delete|replace)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Autocommit is on while no transaction is open, so two inserts in a row cause one BEGIN, and
    // both wait for Commit. A text that starts with another word, such as CREATE or WITH, opens
    // nothing here.
    if (m_api->get_autocommit(Handle()) && change.match(sql).hasMatch() &&
        m_api->exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(QString());
}

void TCipherConnection::Commit()
{
    // With no transaction open this does nothing; a bare COMMIT would be an error in SQLite.
    if (!m_api->get_autocommit(Handle()) &&
        m_api->exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(QString());
}

void TCipherConnection::Rollback()
{
    if (!m_api->get_autocommit(Handle()) &&
        m_api->exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(QString());
}

// The list holds plain pointers: a tracked cursor must keep its address and take itself off the
// list before it dies.
void TCipherConnection::Track(TCipherCursor *cursor, bool open)
{
    if (open)
        m_cursors.append(cursor);
    else
        m_cursors.removeAll(cursor);
}

// Loops over a copy of the list, because each cursor's Close calls Track, which removes it from
// m_cursors. A second call returns at once.
void TCipherConnection::Close()
{
    if (!m_db)
        return;
    // the cursors' statements go first; an open transaction is dropped as Python's sqlite3 drops it
    for (TCipherCursor *c : QList<TCipherCursor *>(m_cursors))
        c->Close();
    m_cursors.clear();
    m_api->close(m_db);
    m_db = nullptr;
}

// ---- the cursor ----

TCipherCursor::TCipherCursor(std::shared_ptr<TCipherConnection> connection) : m_conn(std::move(connection))
{
    // Raises on a closed connection before the cursor is tracked, so a failed constructor leaves
    // no dangling pointer in the list.
    m_conn->Handle();
    m_conn->Track(this, true);
}

TCipherCursor::~TCipherCursor()
{
    Close();
}

void TCipherCursor::check() const
{
    if (m_closed)
        throw ECipherError(QStringLiteral("Cannot operate on a closed cursor."), true);
    m_conn->Handle();
}

// Can be repeated. Column names and row count are kept, so they can still be read after the last
// row has been fetched.
void TCipherCursor::finish()
{
    if (m_stmt)
        m_conn->Api().finalize(m_stmt);
    m_stmt = nullptr;
    m_hasRow = false;
}

void TCipherCursor::Close()
{
    if (m_closed)
        return;
    finish();
    m_closed = true;
    m_conn->Track(this, false);
}

// Drops the previous result, opens a transaction for a change, then prepares, binds and makes the
// first step. A statement that yields a row pauses on it for FetchOne; one that yields none is
// finalized before returning.
void TCipherCursor::Execute(const QString &sql, const QVariant &values)
{
    check();
    finish();
    m_columns.clear();
    m_rowCount = -1;
    const TSqliteApi &api = m_conn->Api();
    sqlite3 *db = m_conn->Handle();
    // Comes before the prepare, so a change whose text is then refused leaves the transaction open
    // until Commit, Rollback or Close.
    m_conn->BeginBeforeChange(sql);
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    if (api.prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK) {
        m_stmt = nullptr;
        m_conn->Fail(QString());
    }
    // SQLite prepares the first statement and points `tail` at the rest. "SELECT 1; SELECT 2"
    // leaves " SELECT 2" and is refused; blanks or one more semicolon pass.
    if (tail && !QByteArray(tail).trimmed().isEmpty() && QByteArray(tail).trimmed() != ";") {
        finish();
        throw ECipherError(QStringLiteral("You can only execute one statement at a time."), true);
    }
    if (!m_stmt)
        return; // an empty text
    const int markers = api.bind_parameter_count(m_stmt);
    const auto bind = [&](int n, const QVariant &v) {
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull())
            rc = api.bind_null(m_stmt, n);
        else if (v.typeId() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local
            // array is gone before the step. The text branch relies on the same.
            rc = api.bind_blob64(m_stmt, n, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        } else if (v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::Int ||
                   v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt)
            rc = api.bind_int64(m_stmt, n, v.toLongLong());
        else if (v.typeId() == QMetaType::Double)
            rc = api.bind_double(m_stmt, n, v.toDouble());
        else {
            const QByteArray t = v.toString().toUtf8();
            rc = api.bind_text64(m_stmt, n, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        }
        if (rc != SQLITE_OK)
            m_conn->Fail(QString());
    };
    if (values.typeId() == QMetaType::QVariantMap) {
        const QVariantMap named = values.toMap();
        for (int n = 1; n <= markers; ++n) {
            const char *name = api.bind_parameter_name(m_stmt, n);
            // Skips the marker's prefix character: ":id" is looked up as "id". A plain "?" has no
            // name, so its key is empty. Map entries without a marker are ignored.
            const QString key = name ? QString::fromUtf8(name + 1) : QString();
            if (!named.contains(key)) {
                finish();
                throw ECipherError(
                    QStringLiteral("You did not supply a value for binding parameter :%1.").arg(key), true);
            }
            bind(n, named.value(key));
        }
    } else {
        // An invalid variant gives an empty list, which fits a statement without markers.
        const QVariantList list = values.toList();
        if (list.size() != markers) {
            finish();
            throw ECipherError(
                QStringLiteral("Incorrect number of bindings supplied. The current statement uses "
                               "%1, and there are %2 supplied.")
                    .arg(markers)
                    .arg(list.size()),
                true);
        }
        for (int n = 1; n <= markers; ++n)
            bind(n, list.at(n - 1));
    }
    const int columns = api.column_count(m_stmt);
    for (int i = 0; i < columns; ++i)
        m_columns.append(QString::fromUtf8(api.column_name(m_stmt, i)));
    const int rc = api.step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_hasRow = true;
        return;
    }
    if (rc != SQLITE_DONE) {
        // Read before finish(), since further calls on the connection may replace the message.
        const QString message = QString::fromUtf8(api.errmsg(db));
        finish();
        throw ECipherError(message);
    }
    // Statements with columns keep a row count of -1.
    if (columns == 0)
        m_rowCount = api.changes(db);
    finish();
}

// Works one step ahead: it copies the current row, then steps. With two rows, Execute stands on
// row 1; the first call returns it and moves to row 2; the second returns row 2, meets the end and
// finalizes; the third returns nothing.
std::optional<QVariantList> TCipherCursor::FetchOne()
{
    check();
    if (!m_stmt || !m_hasRow)
        return std::nullopt;
    const TSqliteApi &api = m_conn->Api();
    QVariantList row;
    const int columns = api.column_count(m_stmt);
    for (int i = 0; i < columns; ++i) {
        switch (api.column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            row.append(qlonglong(api.column_int64(m_stmt, i)));
            break;
        case SQLITE_FLOAT:
            row.append(api.column_double(m_stmt, i));
            break;
        case SQLITE_TEXT:
            row.append(QString::fromUtf8(reinterpret_cast<const char *>(api.column_text(m_stmt, i)),
                                         api.column_bytes(m_stmt, i)));
            break;
        case SQLITE_BLOB:
            row.append(QByteArray(static_cast<const char *>(api.column_blob(m_stmt, i)),
                                  api.column_bytes(m_stmt, i)));
            break;
        default:
            row.append(QVariant());
        }
    }
    // The row must be complete by now, because stepping invalidates the column pointers SQLite
    // gave out.
    const int rc = api.step(m_stmt);
    if (rc == SQLITE_ROW)
        return row;
    m_hasRow = false;
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(api.errmsg(m_conn->Handle()));
        finish();
        throw ECipherError(message);
    }
    finish();
    return row;
}

QString KeyStatement(const QString &database, const QString &storedKey)
{
    if (storedKey.isEmpty())
        throw ECipherError(QStringLiteral("Для базы данных «%1» не задан ключ (dbcipher.key)").arg(database));
    QString key = storedKey;
    // The stored text is tried as Base64. If the result is a protected secret, its unprotected
    // text replaces the key; otherwise the stored text itself is the key.
    const QByteArray bytes = QByteArray::fromBase64(storedKey.toLatin1());
    if (IsProtectedSecret(bytes) && !UnprotectSecret(bytes, &key))
        throw ECipherError(
            QStringLiteral("Ключ базы данных «%1» не читается на этом компьютере").arg(database));
    key.replace(u'\'', QLatin1String("''"));
    return QStringLiteral("PRAGMA key = '%1'").arg(key);
}

} // namespace dbcipher
