// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/pgdb.h"

#include "platform/db/dberrors.h"
#include "platform/delayload/delayload.h"
#include "platform/db/params.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>

#include <libpq-fe.h>

#include <vector>

namespace {

// The libpq entry points the driver uses, as a table filled at the first
// connection: a program that works on SQLite never loads the client library
// nor the TLS, Kerberos and LDAP libraries that come with it.
#define ZRN_PQ_FUNCS(X)                                                                                      \
    X(PQclear)                                                                                               \
    X(PQcmdTuples)                                                                                           \
    X(PQconnectdbParams)                                                                                     \
    X(PQerrorMessage)                                                                                        \
    X(PQexecParams)                                                                                          \
    X(PQfinish)                                                                                              \
    X(PQfname)                                                                                               \
    X(PQfreemem)                                                                                             \
    X(PQftype)                                                                                               \
    X(PQgetisnull)                                                                                           \
    X(PQgetlength)                                                                                           \
    X(PQgetvalue)                                                                                            \
    X(PQnfields)                                                                                             \
    X(PQntuples)                                                                                             \
    X(PQresultErrorField)                                                                                    \
    X(PQresultStatus)                                                                                        \
    X(PQsetClientEncoding)                                                                                   \
    X(PQstatus)                                                                                              \
    X(PQtransactionStatus)                                                                                   \
    X(PQunescapeBytea)

// Runs SQL on a PostgreSQL server through libpq functions fetched from the shared library on first
// use. Statements go through TPgConnection::Run, which binds the values, executes and raises the
// server's message on failure; Execute then reads a row count from the result, while Query turns
// its rows into variants for a handler. SQL with named markers is first rewritten to "$n" form,
// kept in m_marked, and its parameters are lined up in number order. The connection and the
// results sit in move-only owners that free them through the same function table.
struct TPqApi
{
    ZRN_PQ_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

void pqResolve(void *library, TPqApi &api, QString &missing)
{
// The list that declares the members of TPqApi also drives the lookups, so a function added to
// ZRN_PQ_FUNCS gets both and the two cannot drift apart.
#define ZRN_PQ_ENTRY(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "", name)
    ZRN_PQ_FUNCS(ZRN_PQ_ENTRY)
#undef ZRN_PQ_ENTRY
}

const TDelayLoadLibrary<TPqApi> &pqLibrary()
{
    // A local static is built at the first call, once even when threads race for it, and later
    // calls share that object.
    static const TDelayLoadLibrary<TPqApi> library("libpq.so.5", 0, pqResolve);
    return library;
}

// The entry points; raises EDatabaseError when the library cannot be used.
const TPqApi &pq()
{
    QString error;
    if (const TPqApi *api = pqLibrary().Get(&error))
        return *api;
    // DatabaseError has to raise here: the function has no table to return a reference to.
    DatabaseError(QStringLiteral("Cannot load the PostgreSQL client library: %1").arg(error));
}

} // namespace

TPgResult &TPgResult::operator=(TPgResult &&o) noexcept
{
    // Without this test, assigning an object to itself would free the result and then keep the
    // dead pointer.
    if (this != &o) {
        if (m_r)
            pq().PQclear(m_r);
        m_r = std::exchange(o.m_r, nullptr);
    }
    return *this;
}

TPgResult::~TPgResult()
{
    if (m_r) // held only once the library is loaded
        pq().PQclear(m_r);
}

// Closes the connection held so far before taking over the other one; the source is left empty, so
// its destructor does nothing.
TPgConn &TPgConn::operator=(TPgConn &&o) noexcept
{
    if (this != &o) {
        if (m_c)
            pq().PQfinish(m_c);
        m_c = std::exchange(o.m_c, nullptr);
    }
    return *this;
}

TPgConn::~TPgConn()
{
    if (m_c)
        pq().PQfinish(m_c);
}

// Copies the text character by character, replacing markers as they come. "a = :Id and b = :ID and
// c = :x" becomes "a = $1 and b = $1 and c = $2" with names {Id, x}: the first spelling of a name
// is the one kept.
QString PgNumberMarkers(const QString &sql, QStringList *names)
{
    QString out;
    out.reserve(sql.size());
    names->clear();
    QHash<QString, qsizetype> numbers; // letter case folded
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // A doubled quote needs no case of its own: 'it''s' is read as two quoted texts back
            // to back and copied whole. A quote that is never closed takes the rest of the
            // statement with it.
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out += sql.mid(i, stop - i + 1);
            i = stop;
            continue;
        }
        // Must come before the marker test. In "x::int" the second colon would otherwise start a
        // marker named "int".
        if (c == u':' && i + 1 < sql.size() && sql[i + 1] == u':') {
            out += QStringLiteral("::");
            ++i;
            continue;
        }
        if (c == u':' && i + 1 < sql.size() && (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            const QString key = name.toCaseFolded();
            auto it = numbers.constFind(key);
            if (it == numbers.constEnd()) {
                // The size before the append is the index the name is about to get, so the hash
                // counts from 0 and the "$" number is one higher.
                it = numbers.insert(key, names->size());
                names->append(name);
            }
            const qsizetype n = it.value();
            out += u'$' + QString::number(n + 1);
            // Stops on the last character of the name, since the loop itself steps on by one.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

TPgConnection::TPgConnection(const QMap<QString, QString> &params)
{
    const TPqApi &api = pq();
    std::vector<QByteArray> keys, values;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        if (!it.value().isEmpty()) {
            keys.push_back(it.key().toUtf8());
            values.push_back(it.value().toUtf8());
        }
    // These hold bare pointers into keys and values, which therefore have to live until the
    // connect call returns.
    std::vector<const char *> k, v;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    // libpq finds the end of the arrays by a null keyword, not by a count.
    k.push_back(nullptr);
    v.push_back(nullptr);
    // The last argument 0 makes libpq take "dbname" as a plain name, never as a connection string.
    // The owner gets the handle before the status is checked, so a raise below still frees it.
    m_conn = TPgConn(api.PQconnectdbParams(k.data(), v.data(), 0));
    // A failed connection is normally still an object, which carries the error text; null means
    // that libpq could not even allocate one.
    if (!m_conn.get() || api.PQstatus(m_conn.get()) != CONNECTION_OK)
        DatabaseError(QStringLiteral("Cannot connect to the PostgreSQL server: %1")
                          .arg(m_conn.get() ? QString::fromUtf8(api.PQerrorMessage(m_conn.get())).trimmed()
                                            : QStringLiteral("out of memory")));
    // Statements, values and results are converted as UTF-8 throughout this class, so the session
    // must use it whatever the server's default is.
    api.PQsetClientEncoding(m_conn.get(), "UTF8");
}

// Sends the values beside the statement, never inside its text. No parameter types are given, so
// the server infers them from the context, and results are asked for in text form, which Query
// relies on.
TPgResult TPgConnection::Run(const QString &sql, const QVariantList &values)
{
    const TPqApi &api = pq();
    // Sized in full at the start: ptrs points into these arrays until the call is over.
    std::vector<QByteArray> texts(std::size_t(values.size()));
    std::vector<const char *> ptrs(std::size_t(values.size()), nullptr);
    std::vector<int> lengths(std::size_t(values.size()), 0), formats(std::size_t(values.size()), 0);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values[i];
        const auto n = std::size_t(i);
        // The pointer stays null, which libpq sends as SQL NULL. An empty text has a pointer to an
        // empty string and so remains distinct from NULL.
        if (v.isNull() || !v.isValid())
            continue;
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            texts[n] = v.toBool() ? "true" : "false";
            break;
        case QMetaType::QByteArray:
            texts[n] = v.toByteArray();
            formats[n] = 1; // binary: the bytes as they are
            break;
        case QMetaType::QDate:
            texts[n] = m_dialect.DateText(v.toDate()).toUtf8();
            break;
        case QMetaType::QDateTime:
            texts[n] = m_dialect.DateTimeText(v.toDateTime()).toUtf8();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // 17 significant digits are enough to read back exactly the same double.
            texts[n] = QByteArray::number(v.toDouble(), 'g', 17);
            break;
        default:
            texts[n] = v.toString().toUtf8();
        }
        ptrs[n] = texts[n].constData();
        // libpq looks at the length only for values in binary format; texts end at their zero
        // byte.
        lengths[n] = int(texts[n].size());
    }
    TPgResult r(api.PQexecParams(m_conn.get(), sql.toUtf8().constData(), int(values.size()), nullptr,
                                 ptrs.data(), lengths.data(), formats.data(), 0));
    // With no result at all the statement counts as failed. An empty statement fails too, as its
    // status is neither of the two accepted below.
    const ExecStatusType st = r.get() ? api.PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        DatabaseError(
            QStringLiteral("%1\n%2").arg(QString::fromUtf8(api.PQerrorMessage(m_conn.get())).trimmed(), sql),
            TPgDialect::ErrorKind(r.get() ? api.PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr));
    return r;
}

int TPgConnection::Execute(const QString &sql, const QVariantList &values)
{
    TPgResult r = Run(sql, values);
    // libpq gives the count as text: "3" becomes 3, and the empty text of a command that counts no
    // rows, such as "create table", becomes 0.
    return QByteArray(pq().PQcmdTuples(r.get())).toInt();
}

// The whole result is in memory before the first row is handed out, so the handler may run further
// statements on this connection. If it raises, the owner still clears the result.
void TPgConnection::Query(const QString &sql, const QVariantList &values, const TRowHandler &handler,
                          QStringList *columns)
{
    TPgResult r = Run(sql, values);
    const TPqApi &api = pq();
    const int cols = api.PQnfields(r.get());
    // Filled before the rows, so the names are there even when nothing was found.
    if (columns) {
        columns->clear();
        for (int c = 0; c < cols; ++c)
            columns->append(QString::fromUtf8(api.PQfname(r.get(), c)));
    }
    // One list is reused for all rows; a handler that wants to keep a row has to copy it.
    QVariantList row;
    for (int t = 0; t < api.PQntuples(r.get()); ++t) {
        row.clear();
        for (int c = 0; c < cols; ++c) {
            // Asked first because PQgetvalue returns an empty text for NULL as well.
            if (api.PQgetisnull(r.get(), t, c)) {
                row.append(QVariant());
                continue;
            }
            const QByteArray text(api.PQgetvalue(r.get(), t, c), api.PQgetlength(r.get(), t, c));
            switch (api.PQftype(r.get(), c)) {
            case 16: // bool
                row.append(QVariant(text == "t"));
                break;
            case 20: // int8
            case 21: // int2
            case 23: // int4
                // The three integer widths all come out as a 64-bit value, so a handler need not
                // know the column's width.
                row.append(QVariant(text.toLongLong()));
                break;
            case 700:  // float4
            case 701:  // float8
            case 1700: // numeric
                row.append(QVariant(text.toDouble()));
                break;
            case 17: { // bytea, text form
                size_t len = 0;
                // libpq allocates the decoded bytes itself. They are copied into the variant and
                // then given back with PQfreemem, as they belong to libpq's allocator.
                unsigned char *raw =
                    api.PQunescapeBytea(reinterpret_cast<const unsigned char *>(text.constData()), &len);
                row.append(QVariant(QByteArray(reinterpret_cast<const char *>(raw), qsizetype(len))));
                api.PQfreemem(raw);
                break;
            }
            default:
                // Dates, timestamps and types not listed above reach the handler as the server's
                // text.
                row.append(QVariant(QString::fromUtf8(text)));
            }
        }
        handler(row);
    }
}

// Puts the values in the order of the "$n" numbers: for names {Id, x} the first value goes to $1
// and the second to $2. An unknown name raises before anything is sent.
QVariantList TPgConnection::ParamValues(const QStringList &names, const TParams &params)
{
    QVariantList values;
    values.reserve(names.size());
    for (const QString &n : names) {
        const TParam *p = params.FindParam(n);
        if (!p)
            DatabaseError(QStringLiteral("Parameter '%1' not found").arg(n));
        // An empty variant is what Run sends as NULL.
        values.append(p->IsNull() ? QVariant() : p->Value());
    }
    return values;
}

// The reference points into the hash and holds only until the next call that adds or clears an
// entry.
const TPgConnection::TMarkedSql &TPgConnection::Marked(const QString &sql)
{
    auto it = m_marked.constFind(sql);
    if (it != m_marked.constEnd())
        return it.value();
    // Checked before the insert, so the cache holds at most 1024 statements.
    if (m_marked.size() >= 1024) // statements built with their values: start again
        m_marked.clear();
    TMarkedSql marked;
    marked.text = PgNumberMarkers(sql, &marked.names);
    return m_marked.insert(sql, std::move(marked)).value();
}

int TPgConnection::ExecuteParams(const QString &sql, const TParams &params)
{
    // A reference is enough here, since Execute calls no handler and leaves m_marked alone.
    const TMarkedSql &marked = Marked(sql);
    return Execute(marked.text, ParamValues(marked.names, params));
}

void TPgConnection::QueryParams(const QString &sql, const TParams &params, const TRowHandler &row,
                                QStringList *columns)
{
    // a copy: the handler may run statements of its own that refill the cache
    const TMarkedSql marked = Marked(sql);
    Query(marked.text, ParamValues(marked.names, params), row, columns);
}

// lastval() is the number last drawn from any sequence in this session, so ask right after the
// insert. The server reports an error if the session has drawn none yet.
qint64 TPgConnection::LastInsertId()
{
    qint64 id = 0;
    Query(QStringLiteral("select lastval()"), {},
          [&](const QVariantList &row) { id = row.value(0).toLongLong(); });
    return id;
}

bool TPgConnection::EngineInTransaction() const
{
    // Answered from libpq's own state without asking the server. A transaction that a failed
    // statement has aborted is not idle, so Rollback still sends its statement for it.
    return pq().PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE;
}

QStringList TPgConnection::TableColumns(const QString &table)
{
    QStringList names;
    // The name is compared exactly, letter case included; a table that is not found gives an empty
    // list.
    Query(QStringLiteral("select column_name from information_schema.columns where table_name = $1 "
                         "and table_schema = any (current_schemas(true)) order by ordinal_position"),
          {table}, [&](const QVariantList &row) { names.append(row.value(0).toString()); });
    return names;
}

QStringList TPgConnection::ColumnsFilledWhenLeftOut(const QString &table)
{
    // a column of a domain takes the domain's default
    QStringList names;
    // Serial columns are caught by their default, which draws from a sequence. Identity and
    // generated columns show no default here and need tests of their own.
    Query(QStringLiteral("select column_name from information_schema.columns where table_name = $1 "
                         "and table_schema = any (current_schemas(true)) and (column_default is not null "
                         "or is_identity = 'YES' or is_generated <> 'NEVER' or domain_name is not null)"),
          {table}, [&](const QVariantList &row) { names.append(row.value(0).toString()); });
    return names;
}
