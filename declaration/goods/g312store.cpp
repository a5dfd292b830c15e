// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/g312store_p.h"

#include "declaration/model/dm_p.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbparams.h"
#include "data/services/zrn_dbtools.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

namespace {

// Groups are stored in slices of this many characters.
constexpr int G312SliceLength = 250;

} // namespace

// Copies the text character by character and puts a quoted name where digits follow a %; another %
// stays as it is, so a pattern such as 'A%' passes through. Inserted names are not scanned again.
// With the columns ND and G32, "SELECT %2 FROM %0 WHERE %1 = :ND" gets G32, the table and ND in
// these places.
QString G312Sql(const TcdsTable *table, const QString &text, const QStringList &columns)
{
    QString out;
    out.reserve(text.size() + 16 * (columns.size() + 1));
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The size test comes before the look at the next character, so a % at the very end is
        // copied and nothing is read past the text.
        if (text[i] != u'%' || i + 1 >= text.size() || !text[i + 1].isDigit()) {
            out += text[i];
            continue;
        }
        int n = 0;
        // The whole run of digits is taken, so "%12" is column 12 and not column 1 before a "2". i
        // stops on the last digit and the outer ++i steps past it.
        while (i + 1 < text.size() && text[i + 1].isDigit())
            n = n * 10 + text[++i].digitValue();
        // Columns count from 1 because 0 is the table. A number beyond the list throws here,
        // before a broken statement can reach the database.
        if (n == 0)
            out += dmsql::Table(table);
        else if (n <= columns.size())
            out += dmsql::Column(table, columns[n - 1]);
        else
            throw EZRNError(QStringLiteral("SQL text without column %1: %2").arg(n).arg(text));
    }
    return out;
}

// Lets a statement compute its places: after two item columns the next one is G312Place(3), "%3",
// which G312Sql later turns into a name.
QString G312Place(int n)
{
    return u'%' + QString::number(n);
}

// Begins with AND, so it has to follow a condition. It takes two places: the caller's column list
// must hold NGR at `first` and TYP_NGR right after it.
QString G312InfoKind(int first)
{
    return QStringLiteral(" AND ") + G312Place(first) + QStringLiteral(" = '31' AND ") +
           G312Place(first + 1) + QStringLiteral(" = 'G1'");
}

// The item's n columns come first, so `where` works with any key; the fixed ones follow. With n =
// 2, NGR is %3, TYP_NGR %4, G32G %5, UNIQ %6 and TEXT1 %7. The names bound in `where` must be
// among itemValues.
QList<TG312StoredGroup> G312ReadGroups(TcdsTable *info, const QString &where, const QStringList &itemColumns,
                                       const TG312Values &itemValues)
{
    const int n = int(itemColumns.size());
    const QStringList columns = itemColumns + QStringList{QStringLiteral("NGR"),
                                                          QStringLiteral("TYP_NGR"),
                                                          QStringLiteral("G32G"),
                                                          QStringLiteral("UNIQ"),
                                                          QStringLiteral("TEXT1"),
                                                          QStringLiteral("OBJECTORDINAL"),
                                                          QStringLiteral("COMPONENTNUMBER")};
    // One arg() call with several strings fills its marks in a single pass; chained calls could
    // take an inserted "%5" for a mark of their own. `where` stays outside arg() for the same
    // reason.
    const QString sql = QStringLiteral("SELECT %1, %2, %3, %4 FROM ")
                            .arg(G312Place(n + 3), G312Place(n + 5), G312Place(n + 6), G312Place(n + 7)) +
                        QStringLiteral("%0 WHERE ") + where + G312InfoKind(n + 1) +
                        QStringLiteral(" ORDER BY %1, %2").arg(G312Place(n + 3), G312Place(n + 4));
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(info, G312Sql(info, sql, columns), itemValues);
    QList<TG312StoredGroup> groups;
    for (q->First(); !q->Eof(); q->Next()) {
        const int group = q->Fields(0)->AsInteger();
        // The rows are sorted by G32G, so comparing with the last group is enough to see where a
        // new one starts.
        if (groups.isEmpty() || groups.last().group != group)
            groups.append({group, QString(), QString(), QString()});
        TG312StoredGroup &g = groups.last();
        g.text += q->Fields(1)->AsString();
        // An empty value is skipped: G312WriteGroupRows leaves these fields null on later slices,
        // and they must not wipe what the first slice gave.
        if (const QString v = q->Fields(2)->AsString(); !v.isEmpty())
            g.objectOrdinal = v;
        if (const QString v = q->Fields(3)->AsString(); !v.isEmpty())
            g.componentNumber = v;
    }
    return groups;
}

// Uses the places of G312ReadGroups up to TEXT1 and binds the group number as one more value. A
// group without rows gives an empty text.
QString G312ReadGroupText(TcdsTable *info, const QString &where, const QStringList &itemColumns,
                          const TG312Values &itemValues, int g32g)
{
    const int n = int(itemColumns.size());
    const QStringList columns =
        itemColumns + QStringList{QStringLiteral("NGR"), QStringLiteral("TYP_NGR"), QStringLiteral("G32G"),
                                  QStringLiteral("UNIQ"), QStringLiteral("TEXT1")};
    TG312Values values = itemValues;
    values.append({QStringLiteral("G32G"), g32g});
    const QString sql = QStringLiteral("SELECT ") + G312Place(n + 5) + QStringLiteral(" FROM %0 WHERE ") +
                        where + G312InfoKind(n + 1) +
                        QStringLiteral(" AND %1 = :G32G ORDER BY %2").arg(G312Place(n + 3), G312Place(n + 4));
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(info, G312Sql(info, sql, columns), values);
    QString text;
    for (q->First(); !q->Eof(); q->Next())
        text += q->Fields(0)->AsString();
    return text;
}

// Only inserts: rows the group already has stay, so a caller that replaces a text has to delete
// them first. UNIQ is not among the written columns although the readers sort by it, so the slices
// must go in in text order.
void G312WriteGroupRows(TcdsTable *info, const QStringList &itemColumns, const TG312Values &itemValues,
                        const QString &text, int g32g, const QString &objectOrdinal,
                        const QString &componentNumber)
{
    QStringList columns = itemColumns;
    columns << QStringLiteral("NGR") << QStringLiteral("TYP_NGR") << QStringLiteral("G32G")
            << QStringLiteral("TEXT1") << QStringLiteral("OBJECTORDINAL")
            << QStringLiteral("COMPONENTNUMBER");
    QStringList places, marks;
    // A column gets a place for its name and a bound mark called after it, "%1" and ":ND" for ND.
    // The names in itemValues must therefore be the column names.
    for (int i = 0; i < columns.size(); ++i) {
        places << G312Place(i + 1);
        marks << u':' + columns[i];
    }
    const QString sql = G312Sql(info,
                                QStringLiteral("INSERT INTO %0 (") + places.join(QLatin1String(", ")) +
                                    QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + u')',
                                columns);
    // 600 characters give the offsets 0, 250 and 500 and rows of 250, 250 and 100 characters;
    // mid() shortens the last. Exactly 250 characters give one row.
    for (qsizetype at = 0; at < text.size(); at += G312SliceLength) {
        TG312Values values = itemValues;
        values.append({QStringLiteral("NGR"), QStringLiteral("31")});
        values.append({QStringLiteral("TYP_NGR"), QStringLiteral("G1")});
        values.append({QStringLiteral("G32G"), g32g});
        values.append({QStringLiteral("TEXT1"), text.mid(at, G312SliceLength)});
        const bool first = at == 0;
        // A null that still carries the string type, so the statement's mark is bound on each
        // slice and the column stays NULL instead of getting an empty text.
        values.append({QStringLiteral("OBJECTORDINAL"), first && !objectOrdinal.isEmpty()
                                                            ? QVariant(objectOrdinal)
                                                            : QVariant(QMetaType::fromType<QString>())});
        values.append({QStringLiteral("COMPONENTNUMBER"), first && !componentNumber.isEmpty()
                                                              ? QVariant(componentNumber)
                                                              : QVariant(QMetaType::fromType<QString>())});
        dmsql::Exec(info, sql, values);
    }
}

// Joins the characteristics to the descriptions and keeps descriptions whose join found nothing,
// seen by a null UNIQ. If groups 1 and 2 are described and only 1 has a row, the result is 2.
// G312InsertEmptyRow can then add the lacking rows.
QList<int> G312GroupsWithoutRows(TcdsTable *info, TcdsTable *rows, const QStringList &itemColumns,
                                 const TG312Values &itemValues)
{
    // the names of both tables, quoted by their schemas
    const QString infoName = dmsql::Table(info);
    const QString rowsName = dmsql::Table(rows);
    const auto ic = [info](const QString &c) { return dmsql::Column(info, c); };
    const auto rc = [rows](const QString &c) { return dmsql::Column(rows, c); };
    QStringList join, where;
    for (const QString &c : itemColumns) {
        join << QStringLiteral("%1.%2 = %3.%4").arg(infoName, ic(c), rowsName, rc(c));
        where << QStringLiteral("%1.%2 = :%3").arg(infoName, ic(c), c);
    }
    join << QStringLiteral("%1.%2 = %3.%4")
                .arg(infoName, ic(QStringLiteral("G32G")), rowsName, rc(QStringLiteral("G32G")));
    where << QStringLiteral("%1.%2 = '31'").arg(infoName, ic(QStringLiteral("NGR")))
          << QStringLiteral("%1.%2 = 'G1'").arg(infoName, ic(QStringLiteral("TYP_NGR")))
          << QStringLiteral("%1.%2 IS NULL").arg(rowsName, rc(QStringLiteral("UNIQ")));
    // A description has one row per slice, so without DISTINCT a long one would return its group
    // several times. The null test belongs in WHERE: it must judge the finished join.
    const QString sql = QStringLiteral("SELECT DISTINCT %1.%2 FROM %1 LEFT JOIN %3 ON %4 WHERE %5")
                            .arg(infoName, ic(QStringLiteral("G32G")), rowsName,
                                 join.join(QLatin1String(" AND ")), where.join(QLatin1String(" AND ")));
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(info, sql, itemValues);
    QList<int> groups;
    for (q->First(); !q->Eof(); q->Next())
        groups.append(q->Fields(0)->AsInteger());
    return groups;
}

// Fills the key, the UNIQ the caller chose and a new RECORDID; the other columns are not named in
// the statement.
void G312InsertEmptyRow(TcdsTable *rows, const QStringList &itemColumns, const TG312Values &itemValues,
                        int g32g, int uniq)
{
    QStringList columns = itemColumns;
    columns << QStringLiteral("G32G") << QStringLiteral("UNIQ") << QStringLiteral("RECORDID");
    QStringList places, marks;
    for (int i = 0; i < columns.size(); ++i) {
        places << G312Place(i + 1);
        marks << u':' + columns[i];
    }
    TG312Values values = itemValues;
    values.append({QStringLiteral("G32G"), g32g});
    values.append({QStringLiteral("UNIQ"), uniq});
    // every row carries its identity: its permit-document links name it
    values.append({QStringLiteral("RECORDID"), NewGUIDString()});
    dmsql::Exec(rows,
                G312Sql(rows,
                        QStringLiteral("INSERT INTO %0 (") + places.join(QLatin1String(", ")) +
                            QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + u')',
                        columns),
                values);
}

// Deletes what hangs on a characteristics row but not the row itself. Serial numbers are found by
// the key G32G and UNIQ, links by the row's record identity.
void G312DeleteRowDetails(TcdsTable *serials, TcdsTable *links, const QStringList &itemColumns,
                          const TG312Values &itemValues, int g32g, int uniq, const QString &recordId)
{
    const int n = int(itemColumns.size());
    QStringList where;
    for (int i = 0; i < n; ++i)
        where << QStringLiteral("%1 = :%2").arg(G312Place(i + 1), itemColumns[i]);
    // Still holds place marks, not names. Both column lists below start with the item's columns,
    // so the same condition serves both tables, each quoting its own names.
    const QString item = where.join(QLatin1String(" AND "));
    dmsql::TWriteTransactions writes;
    writes.Touch(serials);
    writes.Touch(links);
    TG312Values values = itemValues;
    values.append({QStringLiteral("G32G"), g32g});
    values.append({QStringLiteral("UNIQ"), uniq});
    dmsql::Exec(
        serials,
        G312Sql(serials,
                QStringLiteral("DELETE FROM %0 WHERE ") + item +
                    QStringLiteral(" AND %1 = :G32G AND %2 = :UNIQ").arg(G312Place(n + 1), G312Place(n + 2)),
                itemColumns + QStringList{QStringLiteral("G32G"), QStringLiteral("UNIQ")}),
        values);
    // A row without an identity has no links to look up, so the second delete is skipped. Its
    // values start again from itemValues because this statement has no G32G or UNIQ mark.
    if (!recordId.isEmpty()) {
        TG312Values linkValues = itemValues;
        linkValues.append({QStringLiteral("REC"), recordId});
        dmsql::Exec(links,
                    G312Sql(links,
                            QStringLiteral("DELETE FROM %0 WHERE ") + item +
                                QStringLiteral(" AND %1 = :REC").arg(G312Place(n + 1)),
                            itemColumns + QStringList{QStringLiteral("TOVGRECORDID")}),
                    linkValues);
    }
    // Reached only when the deletes went through; the open tables are reloaded after it, so they
    // show the committed state.
    writes.Commit();
    for (TcdsTable *t : {serials, links})
        if (t->Active())
            t->Reload();
}

// Failure is an expected answer here: an exception from cloning becomes an empty pointer and sends
// the job to the table's connection. release() hands the clone over to the shared pointer, which
// owns it from then on.
TG312SummaryConnection G312OpenSummaryConnection(TcdsTable *onTable)
{
    TZRNAlias *alias = qobject_cast<TZRNAlias *>(onTable ? onTable->RemoteServer() : nullptr);
    try {
        return TG312SummaryConnection(CloneExchangeAlias(alias).release());
    } catch (const std::exception &) {
        return nullptr; // no second connection: the summary runs on the table's own
    }
}

// Makes the same test as G312RunSummary: with a connection that function leaves `fallback` alone,
// without one it works through the table.
bool G312SummaryOnPool(const TG312SummaryConnection &connection)
{
    return bool(connection);
}

// Tries three ways in turn: the driver of the private connection, direct row reading on the
// table's connection, and an opened query. Their rows pass through `take`, so the result has one
// form.
QList<TSummaryItem> G312RunSummary(const TG312SummaryConnection &connection, const QString &sql,
                                   const TG312Values &values, TcdsTable *fallback)
{
    QList<TSummaryItem> items;
    const auto take = [&items](const QVariantList &row) {
        // A null sum, as an aggregate over no rows gives, is dropped instead of becoming 0.
        if (row.size() < 3 || row.at(0).isNull())
            return;
        items.append({row.at(0).toDouble(), row.at(1).toString(), row.at(2).toString()});
    };
    if (connection) {
        const ComPtr<IDBDriver2> driver = connection->GetAliasDriver();
        ComPtr<IDBQueryRows> rows;
        if (!driver || FAILED(driver->QueryInterface(IID_IDBQueryRows, rows.putVoid())))
            throw EZRNError(QStringLiteral("Соединение с базой данных не отдает строки запроса"));
        // Declared before the interface that wraps its address, so it outlives the wrapper and the
        // call.
        TParams params;
        for (const auto &[name, value] : values)
            SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
        const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
        SafeCallCheck(rows->QueryRows(connection->Databasename, sql, intf.get(), take, nullptr), sql);
        return items;
    }
    if (!fallback)
        return items;
    if (dmsql::QueryRows(fallback, sql, values, take, nullptr))
        return items;
    // Used when direct reading reports false. A null sum is handed on as an empty variant so that
    // `take` can still recognise and drop it.
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(fallback, sql, values);
    for (q->First(); !q->Eof(); q->Next())
        take({q->Fields(0)->IsNull() ? QVariant() : q->Fields(0)->AsVariant(), q->Fields(1)->AsString(),
              q->Fields(2)->AsString()});
    return items;
}
