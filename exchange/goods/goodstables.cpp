// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/goods/goodstables.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/db/safecall.h"
#include "printing/supplements/outsidetexts.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/g31texts.h"
#include "services/tools/longoperation.h"

#include <QtCore/QScopeGuard>

#include <memory>

// Kept apart from GoodsItemTableNames() because its goods number is in D32, not G32.
const QString GoodsDtsTableName = QStringLiteral("DTS_DOB");

namespace {

using TGoodsValues = QList<QPair<QString, QVariant>>;

const QString s_goodsNd = QStringLiteral("ND");
const QString s_goodsG32 = QStringLiteral("G32");
const QString s_goodsD32 = QStringLiteral("D32");
// the declaration-level payment rows of box 47 keep their goods number
const QString s_goodsKeptPayment = QStringLiteral("1010");

// The client table of a goods item table (the declaration's module first,
// then the secondary documents'); null when neither has it.
TcdsTable *GoodsClientTable(const QString &name)
{
    if (!dm)
        return nullptr;
    if (TcdsTable *t = dm->FindTable(name))
        return t;
    if (Tdd *dd = dm->SecondaryDocs())
        return dd->FindTable(name);
    return nullptr;
}

// The program's own errors hand over their message directly; the text of other exceptions is taken
// as UTF-8.
QString GoodsErrorText(const std::exception &e)
{
    if (const auto *z = dynamic_cast<const EZRNError *>(&e))
        return z->message();
    return QString::fromUtf8(e.what());
}

// The statements of one deletion or renumbering: one write transaction per
// database, rolled back unless committed; the open client tables whose rows a
// statement changed, and the declaration, are refreshed afterwards either way.
class TGoodsRun
{
public:
    // Runs can nest: each remembers the one it covers, and the destructor puts that one back, so
    // they must end in reverse order of their start, as local objects do.
    TGoodsRun() : m_outer(s_current) { s_current = this; }
    ~TGoodsRun()
    {
        s_current = m_outer;
        // After Commit the list is empty and nothing is rolled back here. The transactions end
        // before the reload, so the tables show the settled rows and not those of a change being
        // withdrawn.
        for (auto it = m_transactions.rbegin(); it != m_transactions.rend(); ++it)
            it->second->Rollback();
        m_transactions.clear();
        Refresh();
    }
    TGoodsRun(const TGoodsRun &) = delete;
    TGoodsRun &operator=(const TGoodsRun &) = delete;

    static TGoodsRun *Current() { return s_current; }

    // The client table that runs the table's statements, its database in the
    // transaction; null for a table made on demand that the database lacks.
    TcdsTable *Join(const QString &name)
    {
        TcdsTable *t = GoodsClientTable(name);
        if (!t && dm)
            t = dm->Doblist; // a module not registered: its table sits in the same database
        if (!t)
            throw EZRNError(QStringLiteral("Таблица \"%1\" не найдена").arg(name));
        auto *alias = qobject_cast<TZRNAlias *>(t->RemoteServer());
        if (!alias)
            throw EZRNError(QStringLiteral("Таблица \"%1\" не связана с базой данных").arg(name));
        if (!alias->Connected())
            alias->Open();
        // A table not made on demand may be absent from this database. DeleteGoodsRows and
        // RenumberGoodsRows take the null as nothing to do and go on with the next table.
        if (!t->AutoCreate) {
            const ComPtr<IDBManager2> manager = t->GetDBManager();
            if (manager && !manager->TableExists(alias->Databasename, t->TableName))
                return nullptr;
        }
        // The transactions are told apart by database name: the first table of a database opens
        // one, and later tables of the same database work inside it.
        bool joined = false;
        for (const auto &[database, transaction] : m_transactions)
            joined = joined || database == alias->Databasename;
        if (!joined)
            m_transactions.emplace_back(alias->Databasename, std::make_unique<TcdsTransaction>(t));
        return t;
    }

    // The statement on the database of the client table; the rows affected.
    static int Exec(TcdsTable *t, const QString &sql, const TGoodsValues &values)
    {
        // The alias is used unchecked, so the table should come from Join, which has verified it
        // and opened its connection.
        auto *alias = qobject_cast<TZRNAlias *>(t->RemoteServer());
        const ComPtr<IDBDriver2> driver = alias->GetAliasDriver();
        if (!driver)
            throw EZRNError(QStringLiteral("Таблица \"%1\" не связана с базой данных").arg(t->TableName));
        TParams params;
        for (const auto &[name, value] : values)
            SetParamFromVariant(params.CreateParam(ftUnknown, name, ptInput), value);
        const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
        int rows = 0;
        SafeCallCheck(driver->ExecSQL(alias->Databasename, sql, intf.get(), false, &rows), sql);
        // a table whose rows no statement changed shows what it showed: no reload
        if (rows > 0 && s_current)
            s_current->Refresh(t);
        return rows;
    }

    void Refresh(TcdsTable *t)
    {
        // Only notes the table; the reload waits for the end of the run. A table changed by
        // several statements is noted once and so reloaded once.
        if (t && !m_refresh.contains(t))
            m_refresh.append(t);
    }

    void Commit()
    {
        for (auto &[database, transaction] : m_transactions)
            transaction->Commit();
        // Emptying the list is what keeps the destructor from rolling back. If a Commit raises,
        // this line is not reached.
        m_transactions.clear();
    }

private:
    // Runs from the destructor, possibly while another exception is on its way, so nothing may
    // escape: a failed reload is swallowed table by table and the others still get their turn.
    void Refresh() noexcept
    {
        for (const QPointer<TcdsTable> &t : std::as_const(m_refresh)) {
            // The pointer is null when the table was destroyed during the run; a closed table has
            // no rows on show.
            if (!t || !t->Active())
                continue;
            try {
                t->Reload();
            } catch (const std::exception &) {
                // the rows stay as they were shown; the next refresh reads them
            }
        }
    }

    // The innermost open run. DeleteGoodsRows and RenumberGoodsRows work inside it when there is
    // one and start their own when it is null.
    static inline TGoodsRun *s_current = nullptr;
    TGoodsRun *m_outer;
    std::vector<std::pair<QString, std::unique_ptr<TcdsTransaction>>> m_transactions;
    QList<QPointer<TcdsTable>> m_refresh;
};

// The first column of the first row of a select on the table's database.
QVariant GoodsScalar(TcdsTable *t, const QString &sql, const TGoodsValues &values)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    for (const auto &[name, value] : values)
        SetParamFromVariant(q->ParamByName(name), value);
    q->OpenRows();
    // No row and a null value both come back as a null QVariant, which toInt() turns into 0; so
    // MAX over a declaration without goods counts as 0.
    return q->IsEmpty() || q->FieldCount() == 0 || q->Fields(0)->IsNull() ? QVariant()
                                                                          : q->Fields(0)->AsVariant();
}

// The rows of the table with the key values, opened for reading.
std::unique_ptr<TcdsQuery> GoodsSelect(const QString &table, const TGoodsValues &key,
                                       const QStringList &order = {})
{
    TcdsTable *t = GoodsClientTable(table);
    if (!t)
        t = dm->Doblist;
    const TSchemaSqlNames names(table);
    QStringList where;
    // Each column name serves as its parameter name too: the key ND, G32 gives "ND = :ND AND G32 =
    // :G32", in the schema's column names. A column can therefore stand in the key only once.
    for (const auto &[column, value] : key)
        where << names.Column(column) + QStringLiteral(" = :") + column;
    QString sql =
        QStringLiteral("SELECT * FROM %1 WHERE %2").arg(names.Table(), where.join(QStringLiteral(" AND ")));
    if (!order.isEmpty()) {
        QStringList columns;
        for (const QString &c : order)
            columns << names.Column(c);
        sql += QStringLiteral(" ORDER BY ") + columns.join(QStringLiteral(", "));
    }
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    for (const auto &[column, value] : key)
        SetParamFromVariant(q->ParamByName(column), value);
    q->OpenRows();
    return q;
}

// The number that bounds the goods numbers of the declaration: G05, or the
// highest goods number when G05 is not filled in.
int GoodsItemLimit(const QString &nd)
{
    const TSchemaSqlNames decl(QStringLiteral("Decl"));
    const TSchemaSqlNames goods(QStringLiteral("Doblist"));
    const int g05 =
        GoodsScalar(dm->Decl, decl.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"), {"G05", "ND"}),
                    {{s_goodsNd, nd}})
            .toInt();
    // A filled G05 wins even when it differs from the rows: with G05 = 5 and rows up to 7, item 6
    // is refused.
    if (g05 > 0)
        return g05;
    return GoodsScalar(dm->Doblist,
                       goods.Text(QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND"), {"G32", "ND"}),
                       {{s_goodsNd, nd}})
        .toInt();
}

void GoodsCheckNumber(int number, int limit)
{
    if (number < 1 || number > limit)
        throw EZRNError(QStringLiteral("%1 - неверный номер товара!").arg(number));
}

// Progress, update bracket and wait cursor, ended on every exit.
class TGoodsProgress
{
public:
    // When the operation was not begun, m_on stays false and neither a step nor an end is sent, so
    // begin and end remain paired.
    TGoodsProgress(const QString &text, int steps) : m_on(BeginLongOperation(text, steps, true)), m_text(text)
    {}
    ~TGoodsProgress()
    {
        if (m_on)
            EndLongOperation(true);
    }
    TGoodsProgress(const TGoodsProgress &) = delete;
    TGoodsProgress &operator=(const TGoodsProgress &) = delete;
    void Step()
    {
        if (m_on)
            StepLongOperation(m_text);
    }

private:
    bool m_on;
    QString m_text;
};

// Runs the statements of one change in one transaction: a failure rolls back,
// shows what failed and raises EAbort.
void GoodsRunAll(const QString &failure, const std::function<void(TGoodsRun &)> &steps)
{
    // The run lives inside the try block, so by the time a handler executes its destructor has
    // rolled back and reloaded the tables. The message box thus appears with no transaction held
    // open.
    try {
        TGoodsRun run;
        steps(run);
        run.Commit();
    } catch (const EAbort &) {
        // An EAbort passes on without a message here; it is also what this function raises after
        // showing one, so a nested call does not report the same failure twice.
        throw;
    } catch (const std::exception &e) {
        ShowErrorMsg(failure + GoodsErrorText(e));
        throw EAbort();
    }
}

// G05 from the goods rows and the sheet counts of box 3, inside the run.
void GoodsRecount(TGoodsRun &run, const QString &nd)
{
    TcdsTable *goods = run.Join(QStringLiteral("Doblist"));
    const TSchemaSqlNames names(QStringLiteral("Doblist"));
    // Counted inside the run, after its deletions, so the number is that of the items which
    // remain.
    const int count =
        GoodsScalar(goods, names.Text(QStringLiteral("Select Count(*) From %0 where %1 = :ND"), {"ND"}),
                    {{s_goodsNd, nd}})
            .toInt();
    TcdsTable *decl = dm->Decl;
    // Noted before the edit, so that a rollback later in the run also brings the shown declaration
    // back to the stored values.
    run.Refresh(decl);
    // The declaration open in the client table is changed through its fields, together with the
    // sheet counts. Any other one gets only G05, by the statement at the end.
    if (decl->Active() && !decl->IsEmpty() && decl->FieldByName(s_goodsNd)->AsString() == nd) {
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        try {
            if (!IsEditState(decl->State()))
                decl->Edit();
            UpdateFieldString(decl->FieldByName(QStringLiteral("G05")), QString::number(count));
            dm->SecondaryDocs()->SetSheetCountFields(!IsDeclAggrOrPk121());
            decl->Post(); // applied inside the run's transaction
        } catch (...) {
            // Leaves the edit state before the error reaches GoodsRunAll, so the failed values do
            // not stay in the open record.
            CancelDataSet(decl);
            throw;
        }
        return;
    }
    const TSchemaSqlNames declNames(QStringLiteral("Decl"));
    TGoodsRun::Exec(run.Join(QStringLiteral("Decl")),
                    declNames.Text(QStringLiteral("UPDATE %0 SET %1 = :G05 WHERE %2 = :ND"), {"G05", "ND"}),
                    {{QStringLiteral("G05"), count}, {s_goodsNd, nd}});
}

// The customs value declaration follows the goods items (after the commit).
void GoodsRefreshDts()
{
    CalcRefreshDTSAfterChange();
    // Stores the record if the recalculation has left it in edit state.
    if (dm->dts && IsEditState(dm->dts->State()))
        dm->dts->Post();
}

// Only the goods item tables, each by its own key, reach the statements.
void GoodsCheckTable(const QString &table, const QString &keyField)
{
    // The table name is compared without regard to case, the key field exactly: D32 for DTS_DOB,
    // G32 for the listed tables. Another pairing raises before any statement is built.
    const bool dts = table.compare(GoodsDtsTableName, Qt::CaseInsensitive) == 0;
    const bool listed = dts || GoodsItemTableNames().contains(table, Qt::CaseInsensitive);
    if (!listed || keyField != (dts ? s_goodsD32 : s_goodsG32))
        throw EZRNError(
            QStringLiteral("Таблица \"%1\" (%2) не входит в таблицы товаров").arg(table, keyField));
}

int GoodsTableSteps()
{
    // The listed tables and, as one more, GoodsDtsTableName, which is handled apart from them.
    return int(GoodsItemTableNames().size()) + 1;
}

} // namespace

const QStringList &GoodsItemTableNames()
{
    // Deleting and renumbering go through the tables in this order. The spelling counts too:
    // RenumberGoodsItem compares with "decl_g47" exactly, so another case here would stop the
    // payment condition from being applied.
    static const QStringList s_names{
        QStringLiteral("Doblist"),       QStringLiteral("Alkspr"),       QStringLiteral("UpDobl"),
        QStringLiteral("CardTs"),        QStringLiteral("Decl_avt"),     QStringLiteral("Decl_g40"),
        QStringLiteral("Decl_g44"),      QStringLiteral("DCLDINFO"),     QStringLiteral("decl_g47"),
        QStringLiteral("D47"),           QStringLiteral("TOVG"),         QStringLiteral("TOVG_SN"),
        QStringLiteral("TOVG_G44"),      QStringLiteral("PK"),           QStringLiteral("xml_parts"),
        QStringLiteral("OUTSIDE"),       QStringLiteral("g47_repay"),    QStringLiteral("correct"),
        QStringLiteral("DCLMARKS"),      QStringLiteral("Kdt_dob"),      QStringLiteral("kdt_g47"),
        QStringLiteral("kdt_g47_repay"), QStringLiteral("kdt_g40"),      QStringLiteral("kdt_g44"),
        QStringLiteral("kdt_avt"),       QStringLiteral("KDT_PK"),       QStringLiteral("KDTDINFO"),
        QStringLiteral("KDT_TOVG_SN"),   QStringLiteral("KDT_TOVG_G44"), QStringLiteral("KDT_TOVG"),
        QStringLiteral("KDTMARKS"),      QStringLiteral("DoblistCC"),    QStringLiteral("IPODT"),
        QStringLiteral("IPOKDT"),        QStringLiteral("Dts_GG"),       QStringLiteral("DtsGInfo"),
        QStringLiteral("DTSGDets")};
    return s_names;
}

// --- deleting -------------------------------------------------------------------------

void DeleteGoodsRows(const QString &table, const QString &keyField, const QString &nd, int first, int last)
{
    GoodsCheckTable(table, keyField);
    // Called outside a run, the function opens one through GoodsRunAll and calls itself; the
    // second time Current() is set and the statements follow. Called from DeleteGoodsList, it
    // joins the run already open there.
    if (!TGoodsRun::Current()) {
        GoodsRunAll(QStringLiteral("Ошибка при удалении товаров: "),
                    [&](TGoodsRun &) { DeleteGoodsRows(table, keyField, nd, first, last); });
        return;
    }
    TcdsTable *t = TGoodsRun::Current()->Join(table);
    if (!t)
        return;
    const TSchemaSqlNames names(table);
    // The key field is %1 and ND is %2 in all three statements.
    const QStringList key{keyField, s_goodsNd};
    TGoodsRun::Exec(
        t,
        names.Text(QStringLiteral("DELETE FROM %0 WHERE %2 = :ND AND %1 >= :G32From and %1 <= :G32To"), key),
        {{s_goodsNd, nd}, {QStringLiteral("G32From"), first}, {QStringLiteral("G32To"), last}});
    // every later row becomes -(its number - count), then the signs flip
    TGoodsRun::Exec(
        t, names.Text(QStringLiteral("UPDATE %0 SET %1 = -%1 + :G32 WHERE %2 = :ND AND %1 >= :G32From"), key),
        {{QStringLiteral("G32"), last - first + 1}, {s_goodsNd, nd}, {QStringLiteral("G32From"), last + 1}});
    // Deleting 3 to 4 out of 7 leaves 5, 6, 7; the update above made them -5 + 2 = -3, -4 and -5,
    // and here they become 3, 4, 5. The way through negative numbers keeps a moved row from
    // meeting a number still in use where the key is unique. It relies on goods numbers being
    // positive, since a negative one stored before would be flipped as well.
    TGoodsRun::Exec(t, names.Text(QStringLiteral("UPDATE %0 SET %1 = -%1 WHERE %2 = :ND AND %1 < 0"), key),
                    {{s_goodsNd, nd}});
}

// An empty step function is allowed; a given one is called after each listed table, for the
// progress display. The last table is handled separately because of its other key field.
void DeleteGoodsRange(const QString &nd, int first, int last, const std::function<void()> &step)
{
    for (const QString &table : GoodsItemTableNames()) {
        DeleteGoodsRows(table, s_goodsG32, nd, first, last);
        if (step)
            step();
    }
    DeleteGoodsRows(GoodsDtsTableName, s_goodsD32, nd, first, last);
}

void DeleteGoodsList(const QString &nd, const TG32List &ranges)
{
    if (ranges.isEmpty() || !dm)
        return;
    const int limit = GoodsItemLimit(nd);
    // All ranges are checked before the run starts, so a wrong number in the last one raises while
    // nothing has been deleted yet.
    for (const auto &[first, last] : ranges) {
        if (first > last)
            throw EZRNError(QStringLiteral("Неверный диапазон товаров: %1 - %2").arg(first).arg(last));
        GoodsCheckNumber(first, limit);
        GoodsCheckNumber(last, limit);
    }
    TGoodsProgress progress(QStringLiteral("Удаление товаров"), int(ranges.size()) * GoodsTableSteps());
    GoodsRunAll(QStringLiteral("Ошибка при удалении товаров: "), [&](TGoodsRun &run) {
        // Goes from the last range to the first, because closing a gap shifts only the later
        // numbers. For 2-3 and 6-6, deleting 6 first leaves 2 and 3 where they were; the other way
        // round the old 6 would by then be 4. The caller must pass the ranges ascending and
        // without overlap, which is not checked here.
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
            DeleteGoodsRange(nd, it->first, it->second, [&] { progress.Step(); });
        // Once for all ranges and still inside the run, so the deletions and the new G05 are kept
        // or withdrawn together.
        GoodsRecount(run, nd);
    });
    // Reached only after a commit: a failed run leaves through EAbort.
    GoodsRefreshDts();
}

void DeleteGoodsItemRange(const QString &nd, int first, int last)
{
    TG32List list;
    list.append({first, last});
    DeleteGoodsList(nd, list);
}

// --- renumbering ------------------------------------------------------------------------

void RenumberGoodsRows(const QString &table, const QString &keyField, const QString &nd,
                       const TGoodsCondition *condition, int newG32, int oldG32)
{
    GoodsCheckTable(table, keyField);
    // Opens its own run when there is none, in the same way as DeleteGoodsRows.
    if (!TGoodsRun::Current()) {
        GoodsRunAll(QStringLiteral("Ошибка при перенумерации товаров: "),
                    [&](TGoodsRun &) { RenumberGoodsRows(table, keyField, nd, condition, newG32, oldG32); });
        return;
    }
    TcdsTable *t = TGoodsRun::Current()->Join(table);
    if (!t)
        return;
    const TSchemaSqlNames names(table);
    const QStringList key{keyField, s_goodsNd};
    QString extra;
    TGoodsValues extraValues;
    // The condition has its own column list and its numbering starts again at %1, so it is
    // resolved by itself and only then joined to the statements. Its values are bound under the
    // names used in its text.
    if (condition) {
        extra = QStringLiteral(" and ") + names.Text(condition->text, condition->columns);
        extraValues = condition->values;
    }
    // The items in between close up by one and go negative for the time being. Moving 2 to 5 turns
    // 3, 4, 5 into -2, -3, -4; moving 5 to 2 turns 2, 3, 4 into -3, -4, -5.
    const QString move =
        oldG32 < newG32
            ? QStringLiteral("UPDATE %0 SET %1 = -%1 + 1 WHERE %2 = :ND AND %1 >= :G32From AND %1 <= :G32To")
            : QStringLiteral("UPDATE %0 SET %1 = -%1 - 1 WHERE %2 = :ND AND %1 >= :G32From AND %1 <= :G32To");
    // Both ends are inclusive and leave out the moved item: for 2 to 5 the range is 3 to 5, for 5
    // to 2 it is 2 to 4.
    const int from = oldG32 < newG32 ? oldG32 + 1 : newG32;
    const int to = oldG32 < newG32 ? newG32 : oldG32 - 1;
    TGoodsRun::Exec(
        t, names.Text(move, key) + extra,
        TGoodsValues{{s_goodsNd, nd}, {QStringLiteral("G32From"), from}, {QStringLiteral("G32To"), to}} +
            extraValues);
    // The target number is free now, as the rows that had it are negative. Done before the first
    // statement, the moved item would share the number with them and could no longer be told
    // apart.
    TGoodsRun::Exec(
        t,
        names.Text(QStringLiteral("UPDATE %0 SET %1 = :G32NEW WHERE %2 = :ND AND %1 = :G32OLD"), key) + extra,
        TGoodsValues{
            {QStringLiteral("G32NEW"), newG32}, {s_goodsNd, nd}, {QStringLiteral("G32OLD"), oldG32}} +
            extraValues);
    // Needs no extra condition: only rows the first statement moved are negative, and rows the
    // condition excluded have kept their positive number throughout.
    TGoodsRun::Exec(t, names.Text(QStringLiteral("UPDATE %0 SET %1 = -%1 WHERE %2 = :ND AND %1 < 0"), key),
                    {{s_goodsNd, nd}});
}

void RenumberGoodsItem(const QString &nd, int oldG32, int newG32)
{
    // Equal numbers end here, before any check or progress display.
    if (!dm || oldG32 == newG32)
        return;
    const int limit = GoodsItemLimit(nd);
    GoodsCheckNumber(oldG32, limit);
    GoodsCheckNumber(newG32, limit);
    // a payment row without a code moves with its item like any other row
    const TGoodsCondition keep{QStringLiteral("(%1 IS NULL OR %1 <> :G471)"),
                               {QStringLiteral("G471")},
                               {{QStringLiteral("G471"), s_goodsKeptPayment}}};
    TGoodsProgress progress(QStringLiteral("Перенумерация"), GoodsTableSteps());
    GoodsRunAll(QStringLiteral("Ошибка при перенумерации товаров: "), [&](TGoodsRun &) {
        for (const QString &table : GoodsItemTableNames()) {
            // Only decl_g47 gets the condition: its rows with the kept payment code stay at their
            // goods number while the items around them move.
            RenumberGoodsRows(table, s_goodsG32, nd, table == u"decl_g47" ? &keep : nullptr, newG32, oldG32);
            progress.Step();
        }
        RenumberGoodsRows(GoodsDtsTableName, s_goodsD32, nd, nullptr, newG32, oldG32);
    });
    GoodsRefreshDts();
}

// --- copying ------------------------------------------------------------------------------

namespace {

// The source record's values into the appended record of the target; the
// automatic numbers and the GUIDs are the new record's own.
void GoodsCopyFields(TDataSet *target, TDataSet *source)
{
    for (int i = 0; i < target->FieldCount(); ++i) {
        TField *f = target->Fields(i);
        // Only stored fields are written; calculated and lookup fields have no column of their own
        // to fill.
        if (f->FieldKind() != fkData || IsAutoIncField(f) || f->DataType() == ftGuid)
            continue;
        TField *from = source->FindField(f->FieldName());
        // A source field that is missing or null is skipped and not copied as null, so a value the
        // new record already got on being appended survives.
        if (from && !from->IsNull() && !IsAutoIncField(from) && from->DataType() != ftGuid)
            f->SetAsVariant(from->AsVariant());
    }
}

// Appends a copy of every row of the source to the client table, with the
// preset fields set; automatic numbers are left to the table.
void GoodsAppendCopies(TcdsTable *target, TDataSet *source, const TGoodsValues &presets)
{
    if (!target->Active())
        target->Open();
    // Starts at the source's first row wherever it stood. Each copy is posted by itself: when one
    // fails, that row is cancelled and the error passed on, but the copies posted before it stay.
    for (source->First(); !source->Eof(); source->Next()) {
        target->Append();
        try {
            GoodsCopyFields(target, source);
            // Set after the copying, because the source's own ND and goods number have just been
            // written into the record.
            for (const auto &[name, value] : presets)
                target->FieldByName(name)->SetAsVariant(value);
            target->Post();
        } catch (...) {
            CancelDataSet(target);
            throw;
        }
    }
}

void GoodsCopyRows(const QString &table, const QString &srcNd, int srcG32, const QString &nd, int g32,
                   const QString &part = QString())
{
    // A table neither module has is skipped without an error, as there is nowhere to append to.
    TcdsTable *target = GoodsClientTable(table);
    if (!target)
        return;
    TGoodsValues key{{s_goodsNd, srcNd}, {s_goodsG32, srcG32}};
    QStringList order;
    // DCLDINFO holds several kinds of rows for one item. A part narrows the selection to box 31
    // and one TYP_NGR, and the sorting makes the copies follow the source's order by G32G and
    // UNIQ.
    if (!part.isEmpty()) {
        key.append({QStringLiteral("NGR"), QStringLiteral("31")});
        key.append({QStringLiteral("TYP_NGR"), part});
        order = QStringList{s_goodsNd,
                            s_goodsG32,
                            QStringLiteral("NGR"),
                            QStringLiteral("TYP_NGR"),
                            QStringLiteral("G32G"),
                            QStringLiteral("UNIQ")};
    }
    std::unique_ptr<TcdsQuery> rows = GoodsSelect(table, key, order);
    GoodsAppendCopies(target, rows.get(), {{s_goodsNd, nd}, {s_goodsG32, g32}});
}

// One field of the declaration's head row, read from the database.
QString GoodsDeclText(const QString &nd, const char *field)
{
    // Asks the database and not the open client table, since the source declaration need not be
    // the one on screen. A missing row or a null gives an empty text.
    const TSchemaSqlNames names(QStringLiteral("Decl"));
    const QVariant v = GoodsScalar(
        dm->Decl,
        names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"), {QLatin1String(field), s_goodsNd}),
        {{s_goodsNd, nd}});
    return v.isNull() ? QString() : v.toString().trimmed();
}

bool GoodsDtsExists(const QString &nd)
{
    const TSchemaSqlNames names(QStringLiteral("Dts"));
    return GoodsScalar(dm->dts,
                       names.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {s_goodsNd}),
                       {{s_goodsNd, nd}})
               .toInt() > 0;
}

void GoodsWriteGoodsText(const char *field, const QString &text)
{
    // Writes to the goods table's current record, which must therefore be the item the text was
    // made for. A field the table lacks is passed over.
    if (TField *f = dm->Doblist->FindField(QLatin1String(field))) {
        UpdateFieldString(f, text);
        PostIfEditing(dm->Doblist);
    }
}

// The source item's row of the goods table; EZRNError when there is none.
std::unique_ptr<TcdsQuery> GoodsSourceItem(const QString &srcNd, int srcG32)
{
    std::unique_ptr<TcdsQuery> source =
        GoodsSelect(QStringLiteral("Doblist"), {{s_goodsNd, srcNd}, {s_goodsG32, srcG32}});
    // The emptiness test comes before anything is appended, so callers learn of a missing source
    // while the goods table is still unchanged.
    if (source->IsEmpty())
        throw EZRNError(QStringLiteral("Товар %1 декларации %2 не найден").arg(srcG32).arg(srcNd));
    return source;
}

} // namespace

void CopyGoodsItemParts(const QString &srcNd, int srcG32, unsigned flags)
{
    // The target is whatever item the goods table stands on. It must be the new one, with ND and
    // G32 already filled in, because each copy below takes its key from here.
    TcdsTable *goods = dm->Doblist;
    const QString nd = goods->FieldByName(s_goodsNd)->AsString();
    const int g32 = goods->FieldByName(s_goodsG32)->AsInteger();
    if (flags & gcVehicleCards)
        dm->SecondaryDocs()->CopyCardTs(srcNd, nd, false, g32, srcG32);
    // One flag can bring several tables: gcDescription copies the three TOVG tables and the "G1"
    // rows of DCLDINFO. Entries without a part copy all of the item's rows.
    const struct
    {
        unsigned flag;
        const char *table;
        const char *part;
    } plain[] = {{gcCars, "Decl_avt", nullptr},       {gcG44Docs, "Decl_g44", nullptr},
                 {gcG40Docs, "Decl_g40", nullptr},    {gcDescription, "TOVG", nullptr},
                 {gcDescription, "TOVG_SN", nullptr}, {gcDescription, "TOVG_G44", nullptr},
                 {gcDescription, "DCLDINFO", "G1"},   {gcContainers, "DCLDINFO", "03"},
                 {gcExciseStamps, "DCLDINFO", "04"},  {gcPackages, "PK", nullptr},
                 {gcIdentNumbers, "DCLDINFO", "10"},  {gcIPRegisters, "IPODT", nullptr}};
    for (const auto &p : plain)
        if (flags & p.flag)
            GoodsCopyRows(QLatin1String(p.table), srcNd, srcG32, nd, g32,
                          p.part ? QLatin1String(p.part) : QString());

    // CreateDTS is called only when the flag is set and the declaration has no DTS row yet; if it
    // returns false, this whole part is left out.
    if ((flags & gcDtsRows) && (GoodsDtsExists(nd) || CreateDTS())) {
        TcdsTable *dtsGoods = dm->dts_dob;
        // Lifts a range set on the table, which could otherwise hide the new item's row from
        // Locate and lead to a second one.
        if (dtsGoods->Active())
            dtsGoods->CancelRangeAndRefresh();
        std::unique_ptr<TcdsQuery> rows =
            GoodsSelect(GoodsDtsTableName, {{s_goodsNd, srcNd}, {s_goodsD32, srcG32}});
        if (!rows->IsEmpty()) {
            // the new goods item's own row, when its insertion made one, takes the values
            if (!dtsGoods->Active())
                dtsGoods->Open();
            if (dtsGoods->Locate(QStringLiteral("ND;D32"), QVariantList{nd, g32}, {}))
                dtsGoods->Edit();
            else
                dtsGoods->Append();
            try {
                GoodsCopyFields(dtsGoods, rows.get());
                // The key is written last, since the copied fields include the source's own ND and
                // D32.
                dtsGoods->FieldByName(s_goodsNd)->SetAsString(nd);
                dtsGoods->FieldByName(s_goodsD32)->SetAsInteger(g32);
                dtsGoods->Post();
            } catch (...) {
                CancelDataSet(dtsGoods);
                throw;
            }
        }
        PostIfEditing(dtsGoods);
        GoodsCopyRows(QStringLiteral("DTSGDets"), srcNd, srcG32, nd, g32);
    }

    if (flags & gcG315Text) {
        std::unique_ptr<TcdsQuery> rows =
            GoodsSelect(QStringLiteral("DCLDINFO"), {{s_goodsNd, srcNd},
                                                     {s_goodsG32, srcG32},
                                                     {QStringLiteral("NGR"), QStringLiteral("31")},
                                                     {QStringLiteral("TYP_NGR"), QStringLiteral("05")}});
        if (!rows->IsEmpty()) {
            // the copied goods row carries their print text already
            GoodsAppendCopies(dm->DCLDINFO, rows.get(), {{s_goodsNd, nd}, {s_goodsG32, g32}});
        } else {
            // The source has no rows of this kind, so the terms and the place come from its
            // declaration's head row. When both are empty no row is added.
            const QString terms = GoodsDeclText(srcNd, "G202");
            const QString place = GoodsDeclText(srcNd, "G2021");
            if (!terms.isEmpty() || !place.isEmpty()) {
                TcdsTable *info = dm->DCLDINFO;
                if (!info->Active())
                    info->Open();
                info->Append();
                info->FieldByName(s_goodsNd)->SetAsString(nd);
                info->FieldByName(s_goodsG32)->SetAsInteger(g32);
                info->FieldByName(QStringLiteral("NGR"))->SetAsString(QStringLiteral("31"));
                info->FieldByName(QStringLiteral("TYP_NGR"))->SetAsString(QStringLiteral("05"));
                info->FieldByName(QStringLiteral("IND_TEXT"))->SetAsString(terms);
                info->FieldByName(QStringLiteral("TEXT2"))->SetAsString(place);
                info->Post();
                // This row was not copied, so the print text that came with the goods row does not
                // include it and is made again for the new item.
                TG31_05PrintText text(nd, 0, 0);
                GoodsWriteGoodsText("G31_51", text.GetPrintText(g32, true));
            }
        }
    }

    if (flags & gcG40Reference) {
        const QString g07 = GoodsDeclText(srcNd, "G07");
        // The reference to the source item is added only for the declaration type "285" and only
        // when its number G07 is filled in.
        if (GoodsDeclText(srcNd, "TYP_DCL") == u"285" && !g07.isEmpty()) {
            TcdsTable *g40 = dm->Decl_g40;
            if (!g40->Active())
                g40->Open();
            g40->Append();
            g40->FieldByName(s_goodsNd)->SetAsString(nd);
            g40->FieldByName(s_goodsG32)->SetAsInteger(g32);
            g40->FieldByName(QStringLiteral("G40_DOCTYP"))->SetAsString(QStringLiteral("09037"));
            g40->FieldByName(QStringLiteral("G40_21"))->SetAsString(QStringLiteral("В"));
            // G07 is taken apart into customs code, date and the remaining tail, each going to its
            // own field; G40_4 below gets the goods number in the source declaration. A date that
            // cannot be read leaves G40_2 unset.
            g40->FieldByName(QStringLiteral("G40_1"))->SetAsString(DocNumberCustomsCode(g07));
            if (const QDate date = DocNumberDate(g07); date.isValid())
                g40->FieldByName(QStringLiteral("G40_2"))->SetAsDateTime(QDateToDateTime(date));
            g40->FieldByName(QStringLiteral("G40_3"))->SetAsString(DocNumberTail(g07, false));
            g40->FieldByName(QStringLiteral("G40_4"))->SetAsInteger(srcG32);
            g40->Post();
            TG40PrintText text(nd, 0, 0);
            GoodsWriteGoodsText("G40", text.GetPrintText(g32, true));
        }
    }
}

void AppendGoodsItem(const QString &srcNd, int srcG32, unsigned flags)
{
    if (!dm || !dm->Doblist)
        return;
    TcdsTable *goods = dm->Doblist;
    // Finishes an edit still open on the current item before the source is read and the new row
    // appended.
    PostOrCancel(goods);
    std::unique_ptr<TcdsQuery> source = GoodsSourceItem(srcNd, srcG32);
    // The new item goes into the open declaration; srcNd only says where the values come from and
    // may name another one.
    const QString nd = dm->Decl->FieldByName(s_goodsNd)->AsString();
    dm->PushChangeLock(true);
    goods->DisableControls();
    // Runs on every exit: first the pending record is settled, then the controls are switched on
    // again, and the change lock taken above is released last.
    const auto restore = qScopeGuard([goods] {
        PostOrCancel(goods);
        goods->EnableControls();
        dm->PopChangeLock();
    });
    // The insertion handler is called by hand once the copied values are in. For this call a false
    // lies on top of the outer true in the change lock, and the guard removes it again.
    const auto afterInsert = [goods] {
        dm->PushChangeLock(false);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        if (IsEditState(goods->State()))
            dm->DoblistAfterInsert(goods);
    };
    try {
        // Taken before Append, while the table holds only finished items: with the last number 7
        // the new item becomes 8.
        const int number = LastGoodsNumber(goods, nd) + 1;
        goods->Append();
        GoodsCopyFields(goods, source.get());
        // Replaces the source's key, which the copying has just written.
        goods->FieldByName(s_goodsNd)->SetAsString(nd);
        goods->FieldByName(s_goodsG32)->SetAsInteger(number);
        // Names the goods table lacks are skipped. Weights and values are cleared after the
        // copying unless their flag asks to keep them.
        const auto clear = [goods](std::initializer_list<const char *> names) {
            for (const char *name : names)
                if (TField *f = goods->FindField(QLatin1String(name)))
                    f->Clear();
        };
        if (!(flags & gcKeepWeights))
            clear({"G35", "G38", "G38_2"});
        if (!(flags & gcKeepValues))
            clear({"G42", "G45", "G45D", "G46"});
    } catch (...) {
        // the appended row still gets its defaults and its rows
        afterInsert();
        PostIfEditing(goods);
        CopyGoodsItemParts(srcNd, srcG32, flags);
        throw;
    }
    afterInsert();
    // The item is stored before its parts are copied, so their rows belong to an item that already
    // exists.
    PostIfEditing(goods);
    CopyGoodsItemParts(srcNd, srcG32, flags);
}

bool FillGoodsItemFrom(const QString &srcNd, int srcG32)
{
    TcdsTable *goods = dm->Doblist;
    // A source number of 0 or less means there is no source item: only the defaults are filled in.
    std::unique_ptr<TcdsQuery> source = srcG32 > 0 ? GoodsSourceItem(srcNd, srcG32) : nullptr;
    dm->PushChangeLock(true);
    const auto restore = qScopeGuard([goods] {
        PostOrCancel(goods);
        dm->PopChangeLock();
    });
    const int type = GetDeclType();
    for (int i = 0; i < goods->FieldCount(); ++i) {
        TField *f = goods->Fields(i);
        // The key fields are left alone, so a default cannot move the item to another declaration
        // or number.
        if (f->FieldKind() != fkData || f->FieldName() == s_goodsNd || f->FieldName() == s_goodsG32)
            continue;
        // An empty default does not clear the field; it keeps what the insertion put there.
        const QString value = GetFieldDefaultTextByName(type, f->FieldName());
        if (!value.isEmpty())
            f->SetAsString(value);
    }
    FillG36Defaults();
    if (source)
        for (const char *name : {"G3160", "G3161", "G3181", "G40", "G44print"})
            if (TField *f = goods->FindField(QLatin1String(name))) {
                // For these five fields the source decides against the default just set: its value
                // is taken, and an empty one clears the field.
                TField *from = source->FindField(QLatin1String(name));
                if (from && !from->IsNull() && !from->AsString().isEmpty())
                    f->SetAsVariant(from->AsVariant());
                else
                    f->Clear();
            }
    // Posted before the parts are copied, for they read the item's key from this record and may
    // write print texts into it.
    PostIfEditing(goods);
    if (source)
        CopyGoodsItemParts(srcNd, srcG32,
                           gcG44Docs | gcG40Docs | gcContainers | gcExciseStamps | gcIdentNumbers);
    // Failures arrive as exceptions, so a normal return is always true.
    return true;
}

void AppendGoodsItemFrom(const QString &srcNd, int srcG32)
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    TcdsTable *goods = dm->Doblist;
    goods->DisableControls();
    const auto restore = qScopeGuard([goods] {
        PostOrCancel(goods);
        goods->EnableControls();
    });
    try {
        if (srcG32 > 0)
            GoodsSourceItem(srcNd, srcG32); // a missing source adds nothing
        goods->Last();
        goods->Append();
        FillGoodsItemFrom(srcNd, srcG32);
    } catch (const std::exception &e) {
        CancelDataSet(goods);
        // The error ends here as a warning and is not passed on, unlike in AppendGoodsItem, which
        // raises it again.
        ShowWarningMsg(GoodsErrorText(e));
    }
}

void CopyGoodsFromOtherDecls(const QList<QPair<QString, int>> &items, unsigned flags)
{
    TGoodsProgress progress(QStringLiteral("Копирование товаров"), int(items.size()));
    // A copied goods row brings the source's print texts with it. For a part whose rows were not
    // copied those texts would describe something the new item lacks, so they are generated
    // afresh, limited to the given fields where there are any.
    const auto regenerate = [](const char *table, const QStringList &fields) {
        const QString name = QLatin1String(table);
        GenerateOutsideTexts(name, FindSupplementWriter(name), {}, fields, true);
    };
    for (const auto &[nd, g32] : items) {
        AppendGoodsItem(nd, g32, flags);
        if (!(flags & gcCars))
            regenerate("DECL_DKD", {QStringLiteral("NTRANS"), QStringLiteral("VIDTRANS"),
                                    QStringLiteral("G212"), QStringLiteral("G29")});
        if (!(flags & gcG40Docs))
            regenerate("DECL_G40", {});
        if (!(flags & gcG44Docs))
            regenerate("DECL_G44", {});
        if (!(flags & gcDescription))
            regenerate("TOVG", {});
        const unsigned parts = gcDescription | gcContainers | gcExciseStamps | gcIdentNumbers;
        // One missing flag of the four is enough: with gcDescription and gcContainers alone the
        // masked value differs from the full set and both tables are generated again.
        if ((flags & parts) != parts) {
            regenerate("PK", {QStringLiteral("PKSIGN"), QStringLiteral("PKVID"), QStringLiteral("PKKOLVO")});
            regenerate("DCLDINFO", {QStringLiteral("TYP_NGR")});
        }
        progress.Step();
    }
}

// --- box 44 and small helpers -----------------------------------------------------------------

void ReplaceG44Document(const QString &nd, const QString &grDoc, const QString &g441, const QString &indMark,
                        const QString &docIdType, const QString &docId, const QDate &date,
                        const QString &name, const QString &number)
{
    // Without a number there is no new document, and the old ones stay as they are.
    if (number.isEmpty() || !dm)
        return;
    TcdsTable *g44 = dm->Decl_G44;
    const TSchemaSqlNames names(QStringLiteral("Decl_g44"));
    // the old documents go and the new one comes in one transaction: a refused
    // append keeps the old ones
    GoodsRunAll(QStringLiteral("Ошибка при замене документа графы 44: "), [&](TGoodsRun &run) {
        TGoodsRun::Exec(
            run.Join(QStringLiteral("Decl_g44")),
            names.Text(QStringLiteral("Delete From %0 Where %1 = :ND and %2 = :GR_DOC and %3 = :G441"),
                       {s_goodsNd, QStringLiteral("GR_DOC"), QStringLiteral("G441")}),
            {{s_goodsNd, nd}, {QStringLiteral("GR_DOC"), grDoc}, {QStringLiteral("G441"), g441}});
        run.Refresh(g44); // shows the rows that stay, whichever way the run ends
        g44->DisableControls();
        // Declared inside the steps, so the controls are enabled again before the run ends and
        // reloads the table.
        const auto enable = qScopeGuard([g44] { g44->EnableControls(); });
        if (!g44->Active())
            g44->Open();
        try {
            g44->Append();
            g44->FieldByName(s_goodsNd)->SetAsString(nd);
            // The new document is attached to goods item 1, whereas the deletion above has no
            // goods number in its condition and covers every item of the declaration.
            g44->FieldByName(s_goodsG32)->SetAsInteger(1);
            g44->FieldByName(QStringLiteral("GR_DOC"))->SetAsString(grDoc);
            g44->FieldByName(QStringLiteral("G441"))->SetAsString(g441);
            g44->FieldByName(QStringLiteral("G442"))->SetAsString(number);
            g44->FieldByName(QStringLiteral("G444"))->SetAsString(name);
            // Without a valid date G443 is not set at all.
            if (date.isValid())
                g44->FieldByName(QStringLiteral("G443"))->SetAsDateTime(QDateToDateTime(date));
            g44->FieldByName(QStringLiteral("G44INDMARK"))->SetAsString(indMark);
            g44->FieldByName(QStringLiteral("DOCID"))->SetAsString(docId);
            g44->FieldByName(QStringLiteral("DOCIDTYPE"))->SetAsString(docIdType);
            g44->Post(); // applied inside the run's transaction
        } catch (...) {
            CancelDataSet(g44);
            g44->CancelUpdates(); // the refused row is not left waiting to be sent again
            throw;
        }
    });
}

QString JoinWithBlank(const QString &a, const QString &b)
{
    // The blank is put in even when one side is empty: "a" and an empty text give "a ".
    return a + u' ' + b;
}

QString CyrillicLetterByIndex(int n)
{
    static const QString s_letters = QStringLiteral("абвгдежзи");
    // Counts from 1: 1 gives "а" and 9 gives "и", while 0, 10 and negative numbers give an empty
    // text.
    return n >= 1 && n <= 9 ? QString(s_letters.at(n - 1)) : QString();
}

void ClearFieldValue(TField *field)
{
    // Goes through UpdateFieldString like the other text changes here, with an empty text, and
    // does not call the field's own Clear.
    UpdateFieldString(field, QString());
}
