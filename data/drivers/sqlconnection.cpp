// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/sqlconnection.h"

#include "platform/db/datapacket.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>

#include <sqlite3.h>

#include <cstring>

namespace {

// Holds what the database connections have in common: nested transactions, plain versions of the
// batch calls, and the SQL dialects of SQLite and PostgreSQL. TSqlConnection counts open levels in
// m_depth; the outermost is a real transaction and deeper ones are savepoints named after their
// depth, so each Begin that succeeds needs its own Commit or Rollback. The dialects supply column
// types, convert dates to text and back, sort engine errors into kinds and give the catalogue
// queries.
QString sqlConnectionSavepoint(int depth)
{
    return QStringLiteral("zrn_sp%1").arg(depth);
}

} // namespace

// Builds one value per cell in the order of the cells, which must be the order of the statement's
// parameters. A cell marked old takes the field's OldValue, others its current value.
int TSqlConnection::ExecuteCells(const QString &sql, const TPacketReader &row,
                                 const std::vector<TSqlPacketCell> &cells)
{
    QVariantList values;
    values.reserve(qsizetype(cells.size()));
    for (const TSqlPacketCell &c : cells)
        values.append(c.old ? row.OldValue(c.field) : row.Value(c.field));
    return Execute(sql, values);
}

// One row at a time, in keeping with BindCellsAt and ExecuteBound, which raise here.
int TSqlConnection::RowsAtOnce(int) const
{
    return 1;
}

void TSqlConnection::BindCellsAt(const QString &, int, const TPacketReader &,
                                 const std::vector<TSqlPacketCell> &)
{
    DatabaseError(QStringLiteral("The connection takes no statement bound ahead"));
}

int TSqlConnection::ExecuteBound(const QString &)
{
    DatabaseError(QStringLiteral("The connection takes no statement bound ahead"));
}

void TSqlConnection::Begin()
{
    // The first Begin opens the transaction; the second finds m_depth at 1 and makes the savepoint
    // zrn_sp1.
    Execute(m_depth == 0 ? Dialect().BeginWriteSql()
                         : QStringLiteral("savepoint ") + sqlConnectionSavepoint(m_depth));
    // Reached only if the engine accepted the statement, so a Begin that raises leaves nothing to
    // roll back.
    ++m_depth;
}

// At depth 2 this releases zrn_sp1, whose changes then belong to the outer transaction; only at
// depth 1 are they committed.
void TSqlConnection::Commit()
{
    if (m_depth == 0)
        DatabaseError(QStringLiteral("Commit without a transaction"));
    // counted down only once the engine took it: a failed commit is still
    // open for the caller's rollback
    Execute(m_depth == 1 ? QStringLiteral("commit")
                         : QStringLiteral("release savepoint ") + sqlConnectionSavepoint(m_depth - 1));
    --m_depth;
}

void TSqlConnection::Rollback()
{
    // Unlike Commit, a call with nothing open is allowed and does nothing.
    if (m_depth == 0)
        return;
    // Counted down before any statement, the reverse of Commit: the level is closed even if the
    // engine refuses the rollback.
    const int depth = --m_depth;
    if (!EngineInTransaction())
        return; // the failure that ended it took everything; the outer Commit fails
    if (depth == 0) {
        Execute(QStringLiteral("rollback"));
        return;
    }
    const QString name = sqlConnectionSavepoint(depth);
    Execute(QStringLiteral("rollback to savepoint ") + name);
    // Rolling back to a savepoint undoes the work but keeps the savepoint, so it is released as
    // well to end the level.
    Execute(QStringLiteral("release savepoint ") + name);
}

// A quote inside the name is doubled: a"b becomes "a""b".
QString TSqlDialect::QuoteIdentifier(const QString &name) const
{
    QString inner = name;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString TSqlDialect::ColumnType(TFieldType type, int size) const
{
    switch (type) {
    case ftAutoInc:
        // In a new table the counting column is also the primary key.
        return AutoIncType(true);
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
    case ftGraphic:
        return BinaryType();
    case ftString:
    case ftFixedChar:
    case ftWideString:
        // A size of zero or less gives varchar(250).
        return QStringLiteral("varchar(%1)").arg(size > 0 ? size : 250);
    case ftGuid:
        return QStringLiteral("varchar(38)");
    case ftSmallint:
        return QStringLiteral("smallint");
    case ftWord: // up to 65535: more than smallint holds
    case ftInteger:
        return QStringLiteral("integer");
    case ftLargeint:
        return QStringLiteral("bigint");
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return QStringLiteral("double precision");
    case ftDate:
        return QStringLiteral("date");
    case ftTime:
        return QStringLiteral("time");
    case ftDateTime:
    case ftTimeStamp:
        return QStringLiteral("timestamp");
    case ftBoolean:
        return QStringLiteral("boolean");
    default: // memos and whatever has no type of its own
        return QStringLiteral("text");
    }
}

// Differs from ColumnType only for counting columns: an existing table may already have its
// primary key, and SQLite refuses to add a column as one.
QString TSqlDialect::AddedColumnType(TFieldType type, int size) const
{
    return type == ftAutoInc ? AutoIncType(false) : ColumnType(type, size);
}

namespace {

// Writes `value` as `width` digits at `out`.
void SqlDialectPutDigits(QChar *out, int value, int width)
{
    // Fills from the right, so 5 at width 2 gives "05". Digits beyond the width are dropped and a
    // negative value would not give digits; callers pass only values that fit.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
}

// "yyyy-MM-dd" of a date of the years 1 to 9999 at `out` (ten characters).
void SqlDialectPutDate(QChar *out, int year, int month, int day)
{
    SqlDialectPutDigits(out, year, 4);
    out[4] = u'-';
    SqlDialectPutDigits(out + 5, month, 2);
    out[7] = u'-';
    SqlDialectPutDigits(out + 8, day, 2);
}

} // namespace

// Both written by hand for the years 1 to 9999 (a statement binds many dates);
// any other date is Qt's to write.
QString TSqlDialect::DateText(const QDate &date) const
{
    int year = 0, month = 0, day = 0;
    if (date.isValid())
        date.getDate(&year, &month, &day);
    // An invalid date arrives here with year 0 and so goes to Qt as well, which returns an empty
    // text.
    if (year < 1 || year > 9999)
        return date.toString(Qt::ISODate);
    // The buffer starts uninitialized; SqlDialectPutDate writes all ten characters.
    QString text(10, Qt::Uninitialized);
    SqlDialectPutDate(text.data(), year, month, day);
    return text;
}

QString TSqlDialect::DateTimeText(const QDateTime &dateTime) const
{
    int year = 0, month = 0, day = 0;
    const QDate date = dateTime.isValid() ? dateTime.date() : QDate();
    if (date.isValid())
        date.getDate(&year, &month, &day);
    const QTime time = dateTime.isValid() ? dateTime.time() : QTime();
    // An invalid dateTime fails this test too, through its year of 0.
    if (year < 1 || year > 9999 || !time.isValid())
        return dateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // 23 characters: ten for the date, a space, eight for the time, a point and three for the
    // milliseconds, so 7 ms is written as "007". The clock fields are written as they stand, with
    // no zone.
    QString text(23, Qt::Uninitialized);
    QChar *out = text.data();
    SqlDialectPutDate(out, year, month, day);
    out[10] = u' ';
    SqlDialectPutDigits(out + 11, time.hour(), 2);
    out[13] = u':';
    SqlDialectPutDigits(out + 14, time.minute(), 2);
    out[16] = u':';
    SqlDialectPutDigits(out + 17, time.second(), 2);
    out[19] = u'.';
    SqlDialectPutDigits(out + 20, time.msec(), 3);
    return text;
}

QDate TSqlDialect::DateFromText(const QString &text) const
{
    // Only the first ten characters count, so the text of a timestamp gives its date.
    return IsoDateFromText(QStringView(text).left(10));
}

QDateTime TSqlDialect::DateTimeFromText(const QString &text) const
{
    // The stored form "yyyy-MM-dd hh:mm:ss.zzz" read straight (the format
    // parser costs a stored row of a few stamps more than the rest of it);
    // any other text, and a local time the clock skips, take the parser.
    if (text.size() == 23) {
        // The length of 23 makes every fixed position used below valid.
        const QChar *c = text.constData();
        const auto num = [&text](int from, int count) { return DecimalDigitsAt(text, from, count); };
        if (c[4] == u'-' && c[7] == u'-' && c[10] == u' ' && c[13] == u':' && c[16] == u':' &&
            c[19] == u'.') {
            const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
                      s = num(17, 2), ms = num(20, 3);
            // A negative number means the place did not hold digits. Year 0 is turned away because
            // Qt's calendar has none.
            if (y > 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0 && ms >= 0) {
                const QDate date(y, mo, d);
                const QTime time(h, mi, s, ms);
                // Digits alone do not make a date: month 13 fails here and the text goes on to the
                // parser.
                if (date.isValid() && time.isValid()) {
                    const QDateTime dt(date, time);
                    // Qt may shift a time that falls in the gap of a clock change, for example
                    // 02:30 to 03:30. Comparing the parts shows the shift, and the text is then
                    // left to the parser.
                    if (dt.isValid() && dt.date() == date && dt.time() == time)
                        return dt;
                }
            }
        }
    }
    // The stored form is tried first, then ISO, which also takes a "T" between date and time and
    // needs no milliseconds. If both fail the result is invalid, not an error.
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

QString TSqliteDialect::AutoIncType(bool key) const
{
    // SQLite allows "autoincrement" only on an "integer primary key", so a column added later is a
    // plain integer.
    return key ? QStringLiteral("integer primary key autoincrement") : QStringLiteral("integer");
}

// Needs the extended code: the basic constraint code does not tell a duplicate from, say, a
// missing value, and would give Other.
TDbErrorKind TSqliteDialect::ErrorKind(int extendedResultCode)
{
    switch (extendedResultCode) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return TDbErrorKind::DuplicateKey;
    default:
        return TDbErrorKind::Other;
    }
}

QString TPgDialect::AutoIncType(bool key) const
{
    // Without the key the column still numbers itself, as serial brings its own sequence.
    return key ? QStringLiteral("serial primary key") : QStringLiteral("serial");
}

// A null state, which Run passes when libpq gave no result, counts as Other.
TDbErrorKind TPgDialect::ErrorKind(const char *sqlState)
{
    // unique_violation, for a primary key as for any unique index
    return sqlState && std::strcmp(sqlState, "23505") == 0 ? TDbErrorKind::DuplicateKey : TDbErrorKind::Other;
}

QString TSqliteDialect::IndexListSql() const
{
    return QStringLiteral("select l.name, l.\"unique\", i.name from pragma_index_list(:TABLENAME) l "
                          "join pragma_index_info(l.name) i order by l.name, i.seqno");
}

QString TSqliteDialect::PrimaryKeyListSql() const
{
    // pk is the column's place in the key counted from 1, and 0 outside it, so the sort gives key
    // order.
    return QStringLiteral("select name from pragma_table_info(:TABLENAME) where pk > 0 order by pk");
}

QString TSqliteDialect::StructureListSql() const
{
    // the schema table holds the text every table and index was made with,
    // and every change of either changes it
    return QStringLiteral(
        "select name, sql from sqlite_master where type in ('table', 'index') order by name");
}

QString TPgDialect::IndexListSql() const
{
    // Same three columns as the SQLite query. Numbering the unnested keys keeps the index's column
    // order; an expression has column number 0, matches no attribute and is left out.
    return QStringLiteral("select i.relname, x.indisunique, a.attname from pg_index x "
                          "join pg_class i on i.oid = x.indexrelid join pg_class t on t.oid = x.indrelid "
                          "join pg_namespace n on n.oid = t.relnamespace "
                          "cross join lateral unnest(x.indkey) with ordinality as k(attnum, ord) "
                          "join pg_attribute a on a.attrelid = t.oid and a.attnum = k.attnum "
                          "where t.relname = :TABLENAME and n.nspname = any (current_schemas(false)) "
                          "order by i.relname, k.ord");
}

// A varchar(250) is stored as 254 and comes back as 250. A varchar without a length has -1 there
// and is left out by the last condition, as are system and dropped columns by theirs.
QString TPgDialect::ColumnLengthListSql() const
{
    // varchar(n) keeps n + 4 as its type modifier
    return QStringLiteral(
        "select a.attname, a.atttypmod - 4 from pg_attribute a "
        "join pg_class t on t.oid = a.attrelid join pg_namespace n on n.oid = t.relnamespace "
        "where t.relname = :TABLENAME and n.nspname = any (current_schemas(false)) "
        "and a.attnum > 0 and not a.attisdropped and a.atttypid = 'varchar'::regtype "
        "and a.atttypmod > 4");
}
