// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtprevious.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dm.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtsql.h"
#include "exchange/unload/kdtunload.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>

namespace {

// The declaration table whose rows a goods box of the adjustment starts from.
TcdsTable *PreviousDeclCounterpart(TcdsTable *table)
{
    // The pairs are read from dm on each call, so they follow its present tables. The tables kdt,
    // kdt_reg, kdt_dob, kdt_g47 and kdt_gb are not listed because GetPreviousStateTables chooses
    // their sources itself; for a table without a pair the result is null.
    const struct
    {
        TcdsTable *kdt, *decl;
    } pairs[] = {{dm->kdt_g40, dm->Decl_g40},      {dm->kdt_g44, dm->Decl_G44},
                 {dm->kdtdinfo, dm->DCLDINFO},     {dm->KDTMarks, dm->DCLMarks},
                 {dm->kdt_tovg, dm->TOVG},         {dm->kdt_tovg_sn, dm->tovg_sn},
                 {dm->KDT_TOVG_G44, dm->TOVG_G44}, {dm->kdt_pk, dm->PK},
                 {dm->kdt_avt, dm->Decl_avt},      {dm->kdt_dkd, dm->Decl_dkd}};
    for (const auto &p : pairs)
        if (p.kdt == table)
            return p.decl;
    return nullptr;
}

// Hands the rows over to the state, which keeps them alive as long as its plain pointers in Sets
// are used. A null result of a read adds nothing.
void PreviousOwn(TKdtPreviousState &state, std::unique_ptr<TcdsTable> rows)
{
    if (!rows)
        return;
    // The plain pointer is taken first, since the move on the next line empties `rows`.
    state.Sets.append(rows.get());
    state.Owned.push_back(std::move(rows));
}

// How a target field is filled: from a source field of the same or another
// name; `plain` fills only an empty field.
struct TKdtFieldPlan
{
    TField *target = nullptr;
    TField *source = nullptr;
    bool plain = true;
    bool g541 = false; // a "*" of the source's G541 is not copied
};

// The order of the sets decides: a name found in several of them is taken from the first one. With
// Decl before decl_reg, a field that both have comes from Decl.
TField *PreviousSourceField(const TKdtPreviousState &sources, const QString &name)
{
    for (TDataSet *ds : sources.Sets)
        if (TField *f = ds->FindField(name))
            return f;
    return nullptr;
}

// The target's side of a plan: each filled field with the name of its source.
struct TKdtPlanField
{
    TField *target = nullptr;
    QString from;
    bool plain = true;
};

// Pairs each stored field of the target with the name of the source field that fills it. Whether
// the sources have such a field is checked later, in PreviousPlan, so this half depends only on
// the target and the two flags.
QList<TKdtPlanField> PreviousPlanFields(TDataSet *target, bool first, bool payments)
{
    QList<TKdtPlanField> fields;
    for (int i = 0; i < target->FieldCount(); ++i) {
        TField *t = target->Fields(i);
        // Only stored fields can take a copied value, and an automatic number is left to the
        // engine.
        if (t->FieldKind() != fkData || KdtIsAutoInc(t))
            continue;
        const QString name = t->FieldName().toUpper();
        // Not copied from the source. PreviousApplyPlan sets EDS and READONLY to false itself.
        if (name == u"EDS" || name == u"READONLY" || name == u"OUTSIDE")
            continue;
        QString from = name;
        // The renamed fields are not plain: they are overwritten even when filled, for example by
        // a default of the new row. A source G45 of 100 fills G45D in any case and also G45 if
        // that is still empty, because both fields have their own entry. The names tested together
        // with `first` get another source only when the declaration is copied; later they are
        // copied under their own names.
        bool plain = true;
        if (name == u"GB2_OLD")
            from = QStringLiteral("GB2"), plain = false;
        else if (name == u"G474_OLD")
            from = QStringLiteral("G474"), plain = false;
        else if (name == u"G45D")
            from = QStringLiteral("G45"), plain = false;
        else if (name == u"G12D")
            from = QStringLiteral("G12"), plain = false;
        else if (name == u"G12DCOMP")
            from = QStringLiteral("G12COMP"), plain = false;
        else if (first && name == u"G05_DT")
            from = QStringLiteral("G05"), plain = false;
        else if (first && name == u"G45NOTROUND")
            from = QStringLiteral("G45"), plain = false;
        else if (first && name == u"G45PERERABOTKA")
            from = QStringLiteral("G45D"), plain = false;
        else if (first && payments && name == u"NPP_REC")
            from = QStringLiteral("NPP"), plain = false;
        else if (first && payments && name == u"NPP")
            continue; // the declaration row's number went to NPP_REC
        fields.append({t, from, plain});
    }
    return fields;
}

// The plan of a copy from the sources into the target, field by field. The
// target's side is made once for each target while it keeps its fields (a
// stamp no other set of fields shows) and its table: a creation asks it for
// every goods item; the whole plan too while the sources keep theirs.
QList<TKdtFieldPlan> PreviousPlan(const TKdtPreviousState &sources, TDataSet *target)
{
    // Both flags change the renames, so they are compared below along with the stamp; a list made
    // for the declaration must not serve a copy from an adjustment.
    const bool first = sources.FromDeclaration;
    const bool payments = target == dm->kdt_g47;
    struct TKnown
    {
        quint64 stamp = 0;
        QString table;
        bool first = false, payments = false;
        QList<TKdtPlanField> fields;
        QList<quint64> sourceStamps; // of the sources `plan` was found in
        QList<TKdtFieldPlan> plan;
    };
    // The key is an address, which a new data set may get after an old one is freed; the stamp and
    // the table name tell them apart. The cache is static and has no lock, so the calls must come
    // from one thread.
    static QHash<const TDataSet *, TKnown> s_known;
    const auto *cds = qobject_cast<const TcdsTable *>(target);
    const QString table = cds ? cds->TableName : QString();
    auto it = s_known.find(target);
    if (it == s_known.end() || it->stamp != target->FieldsStamp() || it->table != table ||
        it->first != first || it->payments != payments) {
        if (s_known.size() > 256) // data sets come and go: the stale ones are dropped now and then
            s_known.clear();
        it = s_known.insert(target, {target->FieldsStamp(),
                                     table,
                                     first,
                                     payments,
                                     PreviousPlanFields(target, first, payments),
                                     {},
                                     {}});
    }
    // The sizes are compared first, which keeps the index below in range. A new entry has no
    // source stamps, so it never matches a state that has sources and its plan gets built.
    bool known = it->sourceStamps.size() == sources.Sets.size();
    // The stamps are compared in order, since with the same sets in another order a shared field
    // name would come from another set.
    for (qsizetype i = 0; known && i < sources.Sets.size(); ++i)
        known = it->sourceStamps[i] == sources.Sets[i]->FieldsStamp();
    if (known)
        return it->plan;
    QList<quint64> stamps;
    stamps.reserve(sources.Sets.size());
    for (const TDataSet *ds : sources.Sets)
        stamps.append(ds->FieldsStamp());
    QList<TKdtFieldPlan> plan;
    plan.reserve(it->fields.size());
    // A target field without a source field gets no entry, so the copy leaves it as it is.
    for (const TKdtPlanField &f : std::as_const(it->fields))
        if (TField *s = PreviousSourceField(sources, f.from))
            plan.append({f.target, s, f.plain, s->FieldName().compare(u"G541", Qt::CaseInsensitive) == 0});
    it->sourceStamps = stamps;
    it->plan = plan;
    // Returned by value: a nested copy may rebuild or clear the cache while the caller still walks
    // its plan.
    return plan;
}

// The fields every copy into a target sets before its plan, found once for
// each target while it keeps its fields and its table (a creation copies
// into one target for every goods item).
struct TKdtCopyKeys
{
    quint64 stamp = 0;
    QString table;
    TField *eds = nullptr, *readOnly = nullptr, *g32 = nullptr, *g32g = nullptr;
    TField *uniq = nullptr; // not an engine-numbered one
    TField *npp = nullptr;
};

// A field the target lacks stays null in the result, and PreviousApplyPlan skips it. This lets one
// routine serve tables with different keys.
TKdtCopyKeys PreviousCopyKeys(TDataSet *target)
{
    static QHash<const TDataSet *, TKdtCopyKeys> s_known;
    const auto *cds = qobject_cast<const TcdsTable *>(target);
    const QString table = cds ? cds->TableName : QString();
    auto it = s_known.find(target);
    if (it == s_known.end() || it->stamp != target->FieldsStamp() || it->table != table) {
        if (s_known.size() > 256) // data sets come and go: the stale ones are dropped now and then
            s_known.clear();
        TKdtCopyKeys keys;
        keys.stamp = target->FieldsStamp();
        keys.table = table;
        keys.eds = target->FindField(QStringLiteral("EDS"));
        keys.readOnly = target->FindField(QStringLiteral("READONLY"));
        keys.g32 = target->FindField(QStringLiteral("G32"));
        keys.g32g = target->FindField(QStringLiteral("G32G"));
        // An automatic UNIQ stays null here, so the copy does not clear the number the engine
        // gives.
        if (TField *uniq = target->FindField(QStringLiteral("UNIQ")); uniq && !KdtIsAutoInc(uniq))
            keys.uniq = uniq;
        keys.npp = target->FindField(QStringLiteral("NPP"));
        it = s_known.insert(target, keys);
    }
    return it.value();
}

// Writes the source's current record into the target's current record. The key fields must be
// prepared before the plan runs, because a plain entry fills only an empty field.
void PreviousApplyPlan(const QList<TKdtFieldPlan> &plan, TDataSet *target)
{
    // the key fields take the source's values; the number is this adjustment's
    const TKdtCopyKeys keys = PreviousCopyKeys(target); // a copy: a field rule may copy into another target
    // The plan leaves these two out, so false is the value the plan itself cannot change.
    for (TField *f : {keys.eds, keys.readOnly})
        if (f)
            f->SetAsBoolean(false);
    // Emptied so that the plan can fill them: a goods number already set in the new row would
    // otherwise win over the source's.
    for (TField *f : {keys.g32, keys.g32g, keys.uniq})
        if (f)
            f->Clear();
    // Set before the plan to keep the source's number out. When adjustment 2 is copied into
    // adjustment 3, NPP becomes 3 here and the plain entry for NPP then finds it filled.
    if (keys.npp && keys.npp->IsNull())
        keys.npp->SetAsInteger(KdtCurrentNpp());
    for (const TKdtFieldPlan &p : plan) {
        // A null in the source never erases the target's value, not even for a renamed field.
        if (p.source->IsNull())
            continue;
        if (p.g541 && p.source->AsString() == u"*")
            continue;
        // A GUID field is the exception: it takes the source's value even when the target already
        // holds one.
        if (p.plain && !FieldTextIsEmpty(p.target) && p.target->DataType() != ftGuid)
            continue;
        UpdateFieldFrom(p.target, p.source);
    }
}

// Inserts a copy of every source record into the table; true when any was copied.
bool PreviousCopyRecords(TcdsTable *table, const TKdtPreviousState &state)
{
    // Two ways of writing: either the rows go straight into the table, which is first moved to the
    // goods item of each row, or they go into a separate set of this adjustment's rows and the
    // table is refreshed at the end.
    const bool direct = KdtNumbersRows(table);
    std::unique_ptr<TcdsTable> subset;
    TcdsTable *target = table;
    if (!direct) {
        // rows of other goods items than the shown one are written as well
        subset = KdtRowsOf(table, KdtCurrentNd(), KdtCurrentNpp(), -1);
        if (!subset)
            return false;
        target = subset.get();
    }
    bool copied = false;
    for (TDataSet *source : state.Sets) {
        // Closed and empty sources are passed over, so they do not count as copied.
        if (!source->Active() || source->IsEmpty())
            continue;
        // Each source gets a plan of its own. Only one cursor moves in the loop below, and a plan
        // over all the sets would mix its rows with a standing record of another set.
        TKdtPreviousState one;
        one.Sets = {source};
        one.FromDeclaration = state.FromDeclaration;
        const QList<TKdtFieldPlan> plan = PreviousPlan(one, target);
        // Null when the source has no G32; the shown goods item is then left alone.
        TField *item = source->FindField(QStringLiteral("G32"));
        for (source->First(); !source->Eof(); source->Next()) {
            if (direct && item)
                KdtShowGoodsItem(table, item->AsInteger());
            {
                // the new-record rules fill the defaults
                const bool was = dm->Copying();
                // Off only while the row is appended. The guard restores the earlier value at the
                // end of this block, also after an exception, so the field writes and Post run
                // under the caller's setting.
                dm->SetCopying(false);
                const auto back = qScopeGuard([was] { dm->SetCopying(was); });
                target->Append();
            }
            PreviousApplyPlan(plan, target);
            target->Post();
            copied = true;
        }
    }
    // The rows were posted through the separate set, so the table has to read them again to show
    // them.
    if (copied && !direct)
        table->Refresh();
    return copied;
}

} // namespace

// Chooses what the current adjustment starts from. For the main tables the first adjustment takes
// the declaration and a later one its predecessor, so number 3 reads the rows with NPP 2. True
// means that a source was found, not that it has records.
bool GetPreviousStateTables(TcdsTable *table, int g32, TKdtPreviousState &state)
{
    // Frees the sets of an earlier use together with the pointers to them.
    state = TKdtPreviousState();
    if (!dm || !table)
        return false;
    const QString nd = KdtCurrentNd();
    const int n = KdtCurrentNpp();
    const bool first = n <= 1;
    // Anything below 1 becomes -1, which reads the rows without a goods item.
    const int item = g32 > 0 ? g32 : -1;
    if (table == dm->kdt || table == dm->kdt_reg) {
        state.FromDeclaration = first;
        if (first) {
            // These are the data module's own tables, not copies: they are not put into Owned, and
            // their current records are what gets copied.
            state.Sets = {dm->Decl, dm->decl_reg};
        } else {
            PreviousOwn(state, KdtRowsOf(dm->kdt, nd, n - 1, -1));
            // Comes after the rows of kdt, so a field name that both have is taken from kdt.
            if (table == dm->kdt_reg)
                PreviousOwn(state, KdtRowsOf(dm->kdt_reg, nd, n - 1, -1));
        }
    } else if (table == dm->kdt_dob) {
        state.FromDeclaration = first;
        // A later adjustment reads its predecessor's goods rows. For the first one the open
        // Doblist is used directly if it already stands on the wanted item; otherwise its rows are
        // read into a separate set, which leaves the Doblist cursor in place.
        if (!first)
            PreviousOwn(state, KdtRowsOf(dm->kdt_dob, nd, n - 1, item));
        else if (item > 0 && dm->Doblist->Active() && !dm->Doblist->IsEmpty() &&
                 KdtInt(dm->Doblist, "G32") == item)
            state.Sets = {dm->Doblist};
        else
            PreviousOwn(state, KdtRowsOf(dm->Doblist, nd, -1, item));
    } else if (table == dm->kdt_g47) {
        state.FromDeclaration = first;
        PreviousOwn(state,
                    first ? KdtRowsOf(dm->decl_G47, nd, -1, item) : KdtRowsOf(dm->kdt_g47, nd, n - 1, item));
    } else if (table == dm->kdt_gb) {
        state.FromDeclaration = first;
        // The rows of kdt_gb are read for the whole document; the goods number passed in has no
        // effect here.
        PreviousOwn(state, first ? KdtRowsOf(dm->decl_GB, nd, -1, -1) : KdtRowsOf(dm->kdt_gb, nd, n - 1, -1));
    } else if (TcdsTable *decl = PreviousDeclCounterpart(table)) {
        // The paired tables take the declaration's rows whatever the adjustment's number, so
        // FromDeclaration is true here even for number 3. For kdt_dkd the goods number is left out
        // as well.
        state.FromDeclaration = true;
        PreviousOwn(state, KdtRowsOf(decl, nd, -1, table == dm->kdt_dkd ? -1 : item));
    }
    return !state.Sets.isEmpty();
}

// Copies between current records and moves no cursor, so the caller must have placed the sources
// and the target. Without `post` the target stays in editing and the caller has to finish it.
void CopyRecordFields(const TKdtPreviousState &sources, TDataSet *target, bool post)
{
    if (!target || sources.Sets.isEmpty())
        return;
    EditIfBrowsing(target);
    PreviousApplyPlan(PreviousPlan(sources, target), target);
    if (post)
        target->Post();
}

// Fills the record each table stands on and adds no rows, unlike CopyPreviousStateToKdtTable. A
// table without a source is skipped and does not stop the others.
bool CopyPreviousStateToCurrentRecords(int g32, const QList<TcdsTable *> &tables, bool post)
{
    if (!dm)
        return false;
    const TKdtCopyingScope copying;
    bool copied = false;
    for (TcdsTable *t : tables) {
        TKdtPreviousState state;
        if (!GetPreviousStateTables(t, g32, state))
            continue;
        // With nothing to copy the record must not be touched: applying a plan would still clear
        // its G32, G32G and UNIQ.
        if (std::none_of(state.Sets.cbegin(), state.Sets.cend(), [](TDataSet *ds) { return !ds->IsEmpty(); }))
            continue;
        CopyRecordFields(state, t, post);
        copied = true;
    }
    return copied;
}

// Appends a copy of each source row to the table. It does not look for rows already there, so a
// second call adds them again; CopyBoxFromPreviousIfAbsent is the call that checks first.
bool CopyPreviousStateToKdtTable(int g32, TcdsTable *table)
{
    if (!dm || !table)
        return false;
    KdtOpen(table);
    // An edit under way is finished before the table is moved and appended to.
    PostIfEditing(table);
    TKdtPreviousState state;
    if (!GetPreviousStateTables(table, g32, state))
        return false;
    TcdsTable *goods = dm->kdt_dob;
    const int shown = KdtInt(goods, "G32");
    // Copying may show other goods items. The guard returns to the one shown before on every way
    // out, and skips the search if the cursor is still there.
    const auto back = qScopeGuard([goods, shown] {
        if (goods->Active() && KdtInt(goods, "G32") != shown)
            goods->Locate(QStringLiteral("G32"), shown);
    });
    // Declared after the guard, so the copying scope ends before the goods item is located again.
    const TKdtCopyingScope copying;
    return PreviousCopyRecords(table, state);
}

bool CopyPreviousStateRecords(const QList<TcdsTable *> &tables)
{
    bool copied = false;
    for (TcdsTable *t : tables)
        copied = CopyPreviousStateToKdtTable(-1, t) || copied;
    return copied;
}

// Gives the current adjustment its own copy of a box's address list, taken from the adjustment
// that last corrected it or, if there is none, from the declaration. If adjustment 2 was the last
// and 4 is current, the rows with NPP 2 are appended with NPP 4. True only when rows were copied.
bool EnsureKdtAddressList(const QString &box)
{
    if (!dm)
        return false;
    const QString nd = KdtCurrentNd();
    const int npp = KdtCurrentNpp();
    TcdsTable *addr = dm->KdtAddr;
    const int p = GetLastCorrectionNumber(nd, QStringLiteral("ADDR_LIST_") + box);
    // The last correction is this adjustment's own, so there is no earlier list to bring in.
    if (p == npp)
        return false;
    KdtOpen(addr);
    // the counts straight on the driver: a new adjustment asks them for four boxes
    static TKdtStatement s_count(
        QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :NGR"),
        {"ND", "NPP", "NGR"});
    static TKdtStatement s_declCount(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NGR"),
                                     {"ND", "NGR"});
    // Each statement meets one table only: s_count runs on KdtAddr and s_declCount on DeclAddr.
    const auto count = [&nd, &box](TcdsTable *table, TKdtStatement &statement, int number) {
        int rows = 0;
        TKdtValues values{{QStringLiteral("ND"), nd}, {QStringLiteral("NGR"), box}};
        // The declaration's statement has no NPP parameter. It is used when p is not positive, and
        // then no value is added for it.
        if (number > 0)
            values.append({QStringLiteral("NPP"), number});
        KdtSqlRows(table, statement, values,
                   [&rows](const QVariantList &row) { rows = row.value(0).toInt(); });
        return rows;
    };
    // Rows the adjustment already has are kept, and nothing is added to them.
    const int held = count(addr, s_count, npp);
    bool copied = false;
    TcdsTable *from = p > 0 ? dm->KdtAddr : dm->DeclAddr;
    // most boxes have no list to copy: the count says so without reading a subset of the table
    if (held == 0 && count(from, p > 0 ? s_count : s_declCount, p) > 0) {
        // The values must stand in the order of the key names: ND;NGR for the declaration,
        // ND;NPP;NGR for an adjustment.
        TVarRecArray values{TVarRec(QVariant(nd))};
        QString keys = QStringLiteral("ND");
        if (p > 0) {
            keys += QStringLiteral(";NPP");
            values.push_back(TVarRec(QVariant(p)));
        }
        keys += QStringLiteral(";NGR");
        values.push_back(TVarRec(QVariant(box)));
        std::unique_ptr<TcdsTable> source = from->CreateSubset(keys, values, false, false, -1, false, true);
        if (source && !source->IsEmpty()) {
            const TKdtCopyingScope copying;
            // The copies keep the source's other keys but get the current adjustment's number.
            KdtAppendCopies(addr, source.get(), {{QStringLiteral("NPP"), npp}});
            copied = true;
        }
    }
    addr->Refresh();
    return copied;
}

// Finds the table behind a box code and opens it. Several codes can share a table: 180 to 194 all
// give kdt_g44. A code outside the lists, such as 195, leaves `table` null and gives false, so the
// caller must test the result before using it.
bool GetKdtTableForKind(int code, TcdsTable *&table)
{
    table = nullptr;
    if (!dm)
        return false;
    if (code == 70)
        table = dm->kdt_pk;
    else if (code == 162 || code == 163 || code == 164 || code == 166 || code == 169 || code == 205 ||
             code == 208 || code == 209 || code == 210)
        table = dm->kdtdinfo;
    else if (code == 167)
        table = dm->kdt_tovg;
    else if (code == 168)
        table = dm->kdt_tovg_sn;
    else if (code >= 172 && code <= 174)
        table = dm->kdt_dkd;
    else if (code == 178)
        table = dm->kdt_g40;
    else if (code >= 180 && code <= 194)
        table = dm->kdt_g44;
    else if (code == 199)
        table = dm->kdt_avt;
    else if (code == 207)
        table = dm->KDTMarks;
    else if (code == 551)
        table = dm->KDT_TOVG_G44;
    KdtOpen(table);
    return table != nullptr;
}

// Asks the database for a count, so neither the cursor nor the filter of the open table matters.
// With a goods number below 1, or a table without G32, the rows of the whole adjustment are
// counted.
bool KdtTableHasRecords(TcdsTable *table, int npp, int g32)
{
    if (!dm || !table)
        return false;
    TKdtValues values{{QStringLiteral("ND"), KdtCurrentNd()}, {QStringLiteral("NPP"), npp}};
    QString where = QStringLiteral("%1 = :ND AND %2 = :NPP");
    // The condition and its value are added together. %3 stands for the third name in the list
    // below, which goes unused when the condition is absent.
    if (g32 >= 1 && table->FindField(QStringLiteral("G32"))) {
        where += QStringLiteral(" AND %3 = :G32");
        values.append({QStringLiteral("G32"), g32});
    }
    return KdtSqlScalar(table, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE ") + where, {"ND", "NPP", "G32"},
                        values)
               .toInt() > 0;
}

// A box counts as held if it has rows, or if the corrections register has an entry for it. The
// second test matters for a box without rows: its entry still keeps the previous state from being
// copied in again.
bool IsBoxHeldInKdt(TcdsTable *table, int npp, int g32, int code)
{
    if (KdtTableHasRecords(table, npp, g32))
        return true;
    const QString name = GetBoxDigestName(table ? table->TableName : QString(), code);
    if (name.isEmpty())
        return false;
    // The entries of a table without G32 are looked up under item 0, and so are those for a
    // negative goods number.
    const int item = table && table->FindField(QStringLiteral("G32")) ? qMax(g32, 0) : 0;
    for (const TKdtCorrection &c : KdtCorrections(KdtCurrentNd(), npp))
        if (c.g32 == item && c.fieldName.compare(name, Qt::CaseInsensitive) == 0)
            return (code >= 180 && code <= 194) || (!c.sign.isEmpty() && c.sign != u"2");
    return false;
}

// For a negative goods number a correction of the box is enough. For a given item the adjustment
// must also hold the box, by its rows or its register entry.
bool IsBoxCorrectedForItem(TcdsTable *table, int npp, int g32, int code)
{
    const QString name = GetBoxDigestName(table ? table->TableName : QString(), code);
    if (name.isEmpty() || !FindCorrection(name, npp, g32 < 0 ? -1 : g32))
        return false;
    return g32 < 0 || IsBoxHeldInKdt(table, npp, g32, code);
}

// False also means that the box was already held. The number `npp` serves the check only: the
// copying works on the current adjustment, so the two should be the same.
bool CopyBoxFromPreviousIfAbsent(TcdsTable *table, int npp, int g32, int code)
{
    if (IsBoxHeldInKdt(table, npp, g32, code))
        return false;
    return CopyPreviousStateToKdtTable(g32, table);
}

// Makes sure that a box is held before it is changed, for one goods item or, with a negative g32,
// for each item of the adjustment.
bool ApplyKDTBoxToItems(int code, int npp, int g32)
{
    TcdsTable *table = nullptr;
    if (!GetKdtTableForKind(code, table))
        return false;
    const TKdtCopyingScope copying;
    TcdsTable *goods = dm->kdt_dob;
    // A table without goods numbers needs a single copy, as does a call for one item, so the walk
    // over the goods is not needed.
    if (!table->FindField(QStringLiteral("G32")) || g32 >= 0)
        return CopyBoxFromPreviousIfAbsent(table, npp, g32, code);
    KdtOpen(goods);
    PostIfEditing(goods);
    goods->DisableControls();
    const int current = KdtInt(goods, "G32");
    // Undoes both changes on any way out: the cursor goes back to its item first, and only then
    // are the controls switched on again, so they do not show the moves.
    const auto back = qScopeGuard([goods, current] {
        goods->Locate(QStringLiteral("G32"), current);
        goods->EnableControls();
    });
    // The numbers are collected before any copying, because copying may move the kdt_dob cursor
    // and would upset a loop running over it.
    QList<int> items;
    for (goods->First(); !goods->Eof(); goods->Next())
        items << KdtInt(goods, "G32");
    bool result = false;
    for (int item : items)
        result = CopyBoxFromPreviousIfAbsent(table, npp, item, code);
    return result;
}
