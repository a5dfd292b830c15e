// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/goodsitems.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"

#include <QtCore/QScopeGuard>

#include <algorithm>
#include <functional>

namespace {

// Built on first use and never left null, because SetGoodsItemRoutines replaces a null argument
// with the default routines.
std::unique_ptr<TGoodsItemRoutines> &GoodsRoutinesSlot()
{
    static std::unique_ptr<TGoodsItemRoutines> slot = std::make_unique<TGoodsItemRoutines>();
    return slot;
}

const QString GoodsND = QStringLiteral("ND");
const QString GoodsG32 = QStringLiteral("G32");

// The tables keyed by the goods number, in the order the numbers move in.
QList<QPair<TcdsTable *, QString>> GoodsKeyedTables()
{
    // A table that renumbering must follow has to be listed here, or its rows stay with the old
    // goods number. Null tables are skipped, and without a data module the list is empty.
    QList<QPair<TcdsTable *, QString>> list;
    if (!dm)
        return list;
    Tdd *dd = dm->SecondaryDocs();
    const auto add = [&list](TcdsTable *t, const char *key = "G32") {
        if (t)
            list.append({t, QLatin1String(key)});
    };
    add(dm->Doblist);
    if (dd) {
        add(dd->AlkSpr);
        add(dd->UpDobl);
        add(dd->CardTs);
    }
    for (const char *name : {"Decl_avt", "Decl_g40", "Decl_G44", "DCLDINFO", "decl_G47", "D47", "TOVG",
                             "tovg_sn", "TOVG_G44", "PK"})
        add(dm->FindTable(QLatin1String(name)));
    if (dd)
        add(dd->xml_parts);
    add(dm->FindTable(QStringLiteral("OUTSIDE")));
    if (dd)
        add(dd->g47_repay);
    for (const char *name : {"correct", "DCLMarks", "kdt_dob", "kdt_g47"})
        add(dm->FindTable(QLatin1String(name)));
    if (dd)
        add(dd->kdt_g47_repay);
    for (const char *name :
         {"kdt_g40", "kdt_g44", "kdt_avt", "kdt_pk", "kdtdinfo", "kdt_tovg_sn", "KDT_TOVG_G44", "kdt_tovg",
          "KDTMarks", "DoblistCC", "IPODT", "IPOKDT", "DTS_GG", "DtsGInfo", "DTSGDets"})
        add(dm->FindTable(QLatin1String(name)));
    // The one table whose goods number is in D32 instead of G32, which is why each entry carries
    // its key name.
    add(dm->FindTable(QStringLiteral("dts_dob")), "D32");
    return list;
}

// One write transaction per database over the statements of one change;
// what is not committed rolls back when the object goes.
class TGoodsTransaction
{
public:
    // Runs during unwinding as well, so an exception between Join and Commit undoes the writes on
    // each joined database.
    ~TGoodsTransaction()
    {
        if (!m_committed)
            for (const TOpen &o : std::as_const(m_open))
                o.driver->RollbackWrite(o.database);
    }
    // The table's database joins the transaction; false for a table without SQL behind it.
    bool Join(TcdsTable *table)
    {
        auto *alias = qobject_cast<TZRNAlias *>(table->RemoteServer());
        if (!alias || (!alias->Connected() && alias->ServerName().isEmpty() && alias->ServerGUID().isEmpty()))
            return false; // rows in memory only, no database behind them
        const ComPtr<IDBSqlDriver> driver = dmsql::SqlDriver(table);
        if (!driver)
            return false;
        const QString database = alias->Databasename;
        // Several tables may share a database, so the write begins only for the first of them and
        // later calls just return true. The database is listed after BeginWrite succeeds; one that
        // failed to begin is therefore not rolled back.
        if (std::none_of(m_open.begin(), m_open.end(),
                         [&](const TOpen &o) { return o.database == database; })) {
            SafeCallCheck(driver->BeginWrite(database));
            m_open.append({database, driver});
        }
        return true;
    }
    void Commit()
    {
        for (const TOpen &o : std::as_const(m_open))
            SafeCallCheck(o.driver->CommitWrite(o.database));
        m_committed = true;
    }

private:
    struct TOpen
    {
        QString database;
        ComPtr<IDBSqlDriver> driver;
    };
    QList<TOpen> m_open;
    // Set once every database has committed; until then the destructor rolls back.
    bool m_committed = false;
};

// Every goods number of `nd` above `after` moves up by one. On a database the
// numbers go negative first, so no two rows ever share a key on the way.
void GoodsShiftNumbersUp(const QString &nd, int after)
{
    TGoodsTransaction transaction;
    QList<TcdsTable *> changed;
    for (const auto &[table, key] : GoodsKeyedTables()) {
        // Tables lacking either the goods number or the declaration key are passed over.
        if (!dmsql::HasColumn(table, key) || !dmsql::HasColumn(table, GoodsND))
            continue;
        // Join may be called again below for the same table; that is harmless, as its database is
        // already in the transaction.
        if (transaction.Join(table) && table->FindField(key) && !table->FindField(key)->IsNumeric()) {
            // a number kept as text: row by row from the highest, no arithmetic in SQL
            QList<int> numbers;
            std::unique_ptr<TcdsQuery> q = dmsql::Open(
                table, dmsql::Text(table, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"), {key, GoodsND}),
                {{GoodsND, nd}});
            // Text that is not a number converts to 0 with ok false, and the ok test keeps it out
            // even when `after` is negative.
            for (q->First(); !q->Eof(); q->Next())
                if (bool ok = false; q->Fields(0)->AsString().trimmed().toInt(&ok) > after && ok)
                    numbers.append(q->Fields(0)->AsString().trimmed().toInt());
            // Going from the highest down keeps the target number free: with 3 and 4 to move, 4
            // becomes 5 before 3 becomes 4.
            std::sort(numbers.begin(), numbers.end(), std::greater<>());
            for (int number : std::as_const(numbers))
                dmsql::Exec(
                    table,
                    dmsql::Text(table,
                                QStringLiteral("UPDATE %0 SET %1 = :NEWG32 WHERE %2 = :ND AND %1 = :G32"),
                                {key, GoodsND}),
                    {{QStringLiteral("NEWG32"), QString::number(number + 1)},
                     {GoodsND, nd},
                     {GoodsG32, QString::number(number)}});
            if (!numbers.isEmpty())
                changed.append(table);
            continue;
        }
        if (transaction.Join(table)) {
            const dmsql::TValues values = {{GoodsND, nd}, {GoodsG32, after}};
            // With `after` 2, the numbers 3 and 4 become -4 and -5 here, and the second statement
            // turns them into 4 and 5. If no row matched, the second statement and the later
            // reload are skipped.
            if (dmsql::Exec(
                    table,
                    dmsql::Text(table,
                                QStringLiteral("UPDATE %0 SET %1 = -(%1 + 1) WHERE %2 = :ND AND %1 > :G32"),
                                {key, GoodsND}),
                    values) > 0) {
                dmsql::Exec(table,
                            dmsql::Text(table,
                                        QStringLiteral("UPDATE %0 SET %1 = -%1 WHERE %2 = :ND AND %1 < 0"),
                                        {key, GoodsND}),
                            {{GoodsND, nd}});
                changed.append(table);
            }
            continue;
        }
        // a table without SQL behind it (memory, table files): its own rows
        if (!table->Active() || !table->FindField(key))
            continue;
        // The rows are gathered with bookmarks first and changed afterwards, so that renumbering
        // cannot disturb the walk that finds them.
        QList<QPair<int, TBookmark>> rows;
        for (table->First(); !table->Eof(); table->Next())
            if (table->FieldByName(GoodsND)->AsString() == nd && table->FieldByName(key)->AsInteger() > after)
                rows.append({table->FieldByName(key)->AsInteger(), table->GetBookmark()});
        // the highest number first: no two rows share a number on the way
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[number, row] : std::as_const(rows)) {
            table->GotoBookmark(row);
            table->Edit();
            table->FieldByName(key)->SetAsInteger(number + 1);
            table->Post();
        }
    }
    // Nothing is reloaded until the commit has gone through, so the open tables read the final
    // numbers. Rows of tables without SQL were edited in place and are not in `changed`.
    transaction.Commit();
    for (TcdsTable *table : std::as_const(changed))
        if (table->Active())
            table->Reload();
}

using TGoodsRow = QList<QPair<TField *, QVariant>>;

// The rows of `table` that belong to item (nd, g32) and pass `accept`, as
// field values (the automatic numbers left out).
QList<TGoodsRow> GoodsCollectRows(TDataSet *table, const QString &nd, int g32,
                                  const std::function<bool(TDataSet *)> &accept = {})
{
    // Each value is paired with the field object it came from, so the rows can go back only into
    // this same open dataset. A closed table, or one without ND or G32, gives an empty list.
    QList<TGoodsRow> rows;
    if (!table || !table->Active() || !table->FindField(GoodsND) || !table->FindField(GoodsG32))
        return rows;
    // The walk moves the cursor, so the caller's position is kept and put back at the end if the
    // bookmark is still valid.
    const TBookmark here = table->GetBookmark();
    for (table->First(); !table->Eof(); table->Next()) {
        if (table->FieldByName(GoodsND)->AsString() != nd || table->FieldByName(GoodsG32)->AsInteger() != g32)
            continue;
        if (accept && !accept(table))
            continue;
        TGoodsRow row;
        for (int i = 0; i < table->FieldCount(); ++i) {
            TField *f = table->Fields(i);
            // Null fields are left out, so a new row keeps whatever Append put there. Calculated
            // and lookup fields cannot be stored and are skipped by the kind test.
            if (f->FieldKind() == fkData && f->DataType() != ftAutoInc && !f->IsNull())
                row.append({f, f->AsVariant()});
        }
        rows.append(row);
    }
    if (table->BookmarkValid(here))
        table->GotoBookmark(here);
    return rows;
}

// Writes the rows back as new ones under another item. The keys are set after the copied values
// because those include the source's own ND and G32: rows of item 2 copied to item 5 would
// otherwise be posted as item 2 again.
void GoodsAppendRows(TDataSet *table, const QList<TGoodsRow> &rows, const QString &nd, int g32)
{
    for (const TGoodsRow &row : rows) {
        table->Append();
        for (const auto &[field, value] : row)
            field->SetAsVariant(value);
        table->FieldByName(GoodsND)->SetAsString(nd);
        table->FieldByName(GoodsG32)->SetAsInteger(g32);
        table->Post();
    }
}

// What item `g32` gives a new item of the same declaration.
struct TGoodsInherited
{
    // Not owned; the table has to stay open until the rows are written back.
    TDataSet *table;
    QList<TGoodsRow> rows;
};

// Only reads: it gathers the rows picked by the `gc` flags before the new item exists, and
// GoodsAppendRows writes them once that item is posted. DCLDINFO can appear several times in the
// result, once for each chosen group of its rows.
QList<TGoodsInherited> GoodsCollectSubRows(const QString &nd, int g32, unsigned flags)
{
    QList<TGoodsInherited> all;
    const auto take = [&](TDataSet *table, const std::function<bool(TDataSet *)> &accept = {}) {
        if (table)
            all.append({table, GoodsCollectRows(table, nd, g32, accept)});
    };
    // Tells the kinds of DCLDINFO rows apart by joining two fields: NGR "31" and TYP_NGR "04" give
    // "31/04". The lambda keeps just the pointer, so the argument should be a string literal.
    const auto group = [](const char *ngr) {
        return [ngr](TDataSet *t) {
            return QStringLiteral("%1/%2").arg(
                       t->FieldByName(QStringLiteral("NGR"))->AsString().trimmed(),
                       t->FieldByName(QStringLiteral("TYP_NGR"))->AsString().trimmed()) == QLatin1String(ngr);
        };
    };
    // May be null, and the vehicle cards are then left out even if their flag is set.
    Tdd *dd = dm->SecondaryDocs();
    if ((flags & gcVehicleCards) && dd)
        take(dd->CardTs);
    if (flags & gcCars)
        take(dm->Decl_avt);
    if (flags & gcG44Docs)
        take(dm->Decl_G44);
    if (flags & gcG40Docs)
        take(dm->Decl_g40);
    if (flags & gcDescription) {
        take(dm->FindTable(QStringLiteral("TOVG")));
        take(dm->FindTable(QStringLiteral("tovg_sn")));
        take(dm->FindTable(QStringLiteral("TOVG_G44")));
        take(dm->DCLDINFO, group("31/G1"));
    }
    if (flags & gcContainers)
        take(dm->DCLDINFO, group("31/03"));
    if (flags & gcExciseStamps)
        take(dm->DCLDINFO, group("31/04"));
    if (flags & gcPackages)
        take(dm->FindTable(QStringLiteral("PK")));
    if (flags & gcIdentNumbers)
        take(dm->DCLDINFO, group("31/10"));
    if (flags & gcIPRegisters)
        take(dm->FindTable(QStringLiteral("IPODT")));
    if (flags & gcG315Text)
        take(dm->DCLDINFO, group("31/05"));
    return all;
}

// Saves a row still being edited, so that the walks and copies that follow see its values.
void GoodsPostIfEditing(TDataSet *table)
{
    if (table && table->Active() && IsEditState(table->State()))
        table->Post();
}

// An empty item numbered `number` (free), inheriting from item `currentG32`.
void GoodsAppendEmptyAt(const QString &nd, int currentG32, int number)
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    // Everything taken from the old item is read before Append moves the cursor to the new row. If
    // the old item is not found, for instance number 0 in a declaration without goods, the new one
    // gets the default texts only.
    TcdsTable *goods = dm->Doblist;
    try {
        GoodsPostIfEditing(goods);
        const int type = GetDeclType();
        QList<QPair<QString, QVariant>> inherited;
        if (goods->Locate(QStringLiteral("ND;G32"), QVariantList{nd, currentG32}))
            for (const char *name : {"G3160", "G3161", "G3181", "G40", "G44Print"})
                if (TField *f = goods->FindField(QLatin1String(name)); f && !f->IsNull())
                    inherited.append({f->FieldName(), f->AsVariant()});
        const QList<TGoodsInherited> rows = GoodsCollectSubRows(
            nd, currentG32, gcG44Docs | gcG40Docs | gcContainers | gcExciseStamps | gcIdentNumbers);
        // The copying flag is up while the rows are written and then returns to its former value,
        // not simply to false, so a call made during a larger copy does not end that copy.
        const bool copying = dm->Copying();
        dm->SetCopying(true);
        const auto restore = qScopeGuard([copying] { dm->SetCopying(copying); });
        goods->Append();
        goods->FieldByName(GoodsND)->SetAsString(nd);
        goods->FieldByName(GoodsG32)->SetAsInteger(number);
        for (int i = 0; i < goods->FieldCount(); ++i) {
            TField *f = goods->Fields(i);
            // The two keys were just set, so a default text must not overwrite them.
            if (f->FieldKind() != fkData || f->FieldName() == GoodsND || f->FieldName() == GoodsG32)
                continue;
            const QString value = GetFieldDefaultTextByName(type, f->FieldName());
            if (!value.isEmpty())
                f->SetAsString(value);
        }
        // Written after the defaults, so a value inherited from the old item wins over the default
        // of the same field.
        for (const auto &[name, value] : std::as_const(inherited))
            goods->FieldByName(name)->SetAsVariant(value);
        goods->Post();
        // The goods row is posted first, so the dependent rows are written for an item that
        // already exists.
        for (const TGoodsInherited &part : rows)
            GoodsAppendRows(part.table, part.rows, nd, number);
    } catch (const std::exception &e) {
        // The guard has already restored the copying flag by the time this runs. A row still in
        // edit state is posted with the values it got so far, and the user is warned instead of
        // the exception going on.
        GoodsPostIfEditing(goods);
        ShowWarningMsg(dmsql::ErrorText(e));
    }
}

} // namespace

// Lengthens the first run that ends just below `n`, or else starts a new one, and returns the
// index of that run. With runs 1-3 and 8-8, adding 4 gives 1-4 and index 0; adding 6 to that
// appends 6-6 and gives index 2. Runs are neither sorted nor joined here.
int TG32List::AddNumber(int n)
{
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i).second + 1 == n) {
            (*this)[i].second = n;
            return int(i);
        }
    append({n, n});
    return int(size() - 1);
}

void TG32List::GetRange(int index, int &first, int &last) const
{
    // Both ends belong to the run, and `index` has to exist in the list.
    first = at(index).first;
    last = at(index).second;
}

// Builds ascending runs that do not touch from numbers in any order: 5, 3, 4, 4, 7 become 3-5 and
// 7-7. Sorting has to come first, since std::unique drops only neighbouring duplicates and a run
// grows only at its end.
TG32List MakeG32List(QList<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    TG32List list;
    for (int n : std::as_const(numbers)) {
        if (!list.isEmpty() && list.last().second + 1 == n)
            list.last().second = n;
        else
            list.append({n, n});
    }
    return list;
}

// Gives the highest number, not the count: items 1, 2 and 5 give 5. A declaration without goods,
// or a closed table, gives 0, so the next item becomes number 1. The cursor is put back
// afterwards.
int LastGoodsNumber(TDataSet *goods, const QString &nd)
{
    if (!goods || !goods->Active())
        return 0;
    int last = 0;
    const TBookmark here = goods->GetBookmark();
    for (goods->First(); !goods->Eof(); goods->Next())
        if (goods->FieldByName(GoodsND)->AsString() == nd)
            last = std::max(last, goods->FieldByName(GoodsG32)->AsInteger());
    if (goods->BookmarkValid(here))
        goods->GotoBookmark(here);
    return last;
}

void TGoodsItemRoutines::AppendEmptyGoodsItem(const QString &nd, int currentG32)
{
    if (dm && dm->Doblist && dm->Doblist->Active())
        GoodsAppendEmptyAt(nd, currentG32, LastGoodsNumber(dm->Doblist, nd) + 1);
}

// Copies a goods item and the dependent rows chosen by `flags` to the end of the current
// declaration. The source has to be among the rows loaded in Doblist. Unlike the empty item,
// errors here go on to the caller.
void TGoodsItemRoutines::AppendGoodsItem(const QString &sourceNd, int sourceG32, unsigned flags)
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || !dm->Decl)
        return;
    TcdsTable *goods = dm->Doblist;
    GoodsPostIfEditing(goods);
    const QString nd = dm->Decl->FieldByName(GoodsND)->AsString();
    if (!goods->Locate(QStringLiteral("ND;G32"), QVariantList{sourceNd, sourceG32}))
        return; // another declaration's item: CopyGoodsFromDeclarations brings it
    TGoodsRow source;
    for (int i = 0; i < goods->FieldCount(); ++i)
        if (TField *f = goods->Fields(i); f->FieldKind() == fkData && !f->IsNull())
            source.append({f, f->AsVariant()});
    const QList<TGoodsInherited> rows = GoodsCollectSubRows(sourceNd, sourceG32, flags);
    // Counted in the current declaration, which may differ from the source's: a copy of item 7
    // becomes item 3 if the current declaration has two items numbered 1 and 2.
    const int number = LastGoodsNumber(goods, nd) + 1;
    const bool copying = dm->Copying();
    dm->SetCopying(true);
    const auto restore = qScopeGuard([copying] { dm->SetCopying(copying); });
    goods->Append();
    for (const auto &[field, value] : std::as_const(source))
        field->SetAsVariant(value);
    // The copied values brought the source's keys along, so the new ones are set over them before
    // the row is posted.
    goods->FieldByName(GoodsND)->SetAsString(nd);
    goods->FieldByName(GoodsG32)->SetAsInteger(number);
    // Weights and values are copied with the rest and then emptied unless their flag asks to keep
    // them; fields the table lacks are ignored.
    const auto clear = [goods](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (TField *f = goods->FindField(QLatin1String(name)))
                f->Clear();
    };
    if (!(flags & gcKeepWeights))
        clear({"G35", "G38", "G38_2"});
    if (!(flags & gcKeepValues))
        clear({"G42", "G45", "G45D", "G46"});
    goods->Post();
    for (const TGoodsInherited &part : rows)
        GoodsAppendRows(part.table, part.rows, nd, number);
}

// Puts an empty item right after `g32`. With items 1 to 4 and `g32` 2, items 3 and 4 become 4 and
// 5, and the new item takes number 3 and inherits from item 2.
void TGoodsItemRoutines::InsertGoodsItem(const QString &nd, int g32)
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    TcdsTable *goods = dm->Doblist;
    GoodsPostIfEditing(goods);
    const int last = LastGoodsNumber(goods, nd);
    // Nothing stands after the last item, so no numbers have to move and the new item is appended,
    // inheriting from the last one.
    if (g32 >= last) {
        AppendEmptyGoodsItem(nd, last);
        return;
    }
    try {
        // Has to be finished before the new row is added, because number g32 + 1 is free only
        // after the shift.
        GoodsShiftNumbersUp(nd, g32);
    } catch (const std::exception &e) {
        ShowErrorMsg(dmsql::ErrorText(e)); // nothing moved
        return;
    }
    GoodsAppendEmptyAt(nd, g32, g32 + 1);
}

// The backward walk relies on the runs being in ascending order, as MakeG32List builds them. The
// leading `::` calls the free function that takes one run; without it the name would mean this
// method.
void TGoodsItemRoutines::DeleteGoodsItems(const QString &nd, const TG32List &ranges)
{
    // the highest run first: the numbers of the runs below it stay as chosen
    for (auto run = ranges.crbegin(); run != ranges.crend(); ++run)
        ::DeleteGoodsItems(nd, run->first, run->second);
}

TGoodsItemRoutines &GoodsItemRoutines()
{
    // The reference is good only as long as these routines stay installed, so it should be fetched
    // for each use and not stored across SetGoodsItemRoutines.
    return *GoodsRoutinesSlot();
}

std::unique_ptr<TGoodsItemRoutines> SetGoodsItemRoutines(std::unique_ptr<TGoodsItemRoutines> routines)
{
    // Null brings back the default routines.
    if (!routines)
        routines = std::make_unique<TGoodsItemRoutines>();
    // After the swap the parameter holds the former routines, which go to the caller with their
    // ownership. Passing them in again later restores them; dropping the result destroys them.
    GoodsRoutinesSlot().swap(routines);
    return routines;
}
