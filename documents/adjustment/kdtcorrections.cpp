// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtcorrections.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/editors/geditor.h"
#include "documents/adjustment/kdtsql.h"
#include "framework/grids/gridutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QScopeGuard>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <vector>

// Keeps the register of corrections, whose entries are keyed by declaration, adjustment, goods
// item (0 for the header) and field name and hold the value from before the change. Snapshots put
// a record's first values into one shared map; a later change is compared with its entry or,
// without one, with that map, and the entry is added, kept or deleted and the goods item's ISKTS
// flag follows. Goods sub-tables are compared by digest instead. Lookups by goods item try the
// register memo before SQL. Declaration flags, read-only state, sheet numbers and control colours
// are worked out here too.
const QString KdtNullHash = QStringLiteral("NULL_HASH");

namespace {

// The first values of the current adjustment records, by upper-cased field name.
QHash<QString, QString> &KdtSnapshotMap()
{
    // One map serves all data sets, so a field name found in two of them holds the value of
    // whichever snapshot came last.
    static QHash<QString, QString> s_snapshot;
    return s_snapshot;
}

// Counts the changes of the snapshot map: each snapshot and each SetSnapshot
// takes the next number.
quint64 &KdtSnapshotGeneration()
{
    static quint64 s_generation = 0;
    return s_generation;
}

// Goods number -> printed sheet; built on demand.
QMap<int, int> *&KdtSheetMap()
{
    // Null until the first build. The pointer is returned by reference so that BuildSheetNumbering
    // can set it.
    static QMap<int, int> *s_sheets = nullptr;
    return s_sheets;
}

TcdsTable *KdtRegister()
{
    return dm ? dm->correct : nullptr;
}

// The name is upper-cased because the statements compare it with UPPER of the stored name, which
// is kept in the field's own case.
TKdtValues KdtEntryKey(const QString &nd, int npp, int g32, const QString &name)
{
    return {{QStringLiteral("ND"), nd},
            {QStringLiteral("NPP"), npp},
            {QStringLiteral("G32"), g32},
            {QStringLiteral("NAME"), name.toUpper()}};
}

// The entry's (FIRSTVALUE, SIGN), when it exists.
bool KdtReadEntry(const QString &nd, int npp, int g32, const QString &name, QString *first, QString *sign)
{
    TcdsTable *t = KdtRegister();
    if (!t || nd.isEmpty())
        return false;
    // When the memo knows the goods item its answer is final: a name missing from the marks means
    // there is no entry, and no query is made.
    if (QList<TKdtRegisterMark> marks; KdtRegisterMemoMarks(nd, npp, g32, marks)) {
        const QString upper = name.toUpper();
        for (const TKdtRegisterMark &m : std::as_const(marks))
            if (m.name == upper) {
                if (first)
                    *first = m.first;
                if (sign)
                    *sign = m.sign;
                return true;
            }
        return false;
    }
    // Marks still queued in the memo are not in the table yet, so they are written out before the
    // SELECT, which would miss them otherwise.
    KdtRegisterMemoWrite();
    static TKdtStatement s_entry(
        QStringLiteral(
            "SELECT %5, %6 FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32 AND UPPER(%4) = :NAME"),
        {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE", "SIGN"});
    bool found = false;
    KdtSqlRows(t, s_entry, KdtEntryKey(nd, npp, g32, name), [&](const QVariantList &row) {
        // The callback runs for each row; only the first one counts.
        if (found)
            return;
        found = true;
        if (first)
            *first = row.value(0).toString();
        if (sign)
            *sign = row.value(1).toString();
    });
    return found;
}

// Upper-cased name -> FIRSTVALUE of the entries of one goods item.
QHash<QString, QString> KdtItemEntries(const QString &nd, int npp, int g32)
{
    QHash<QString, QString> entries;
    TcdsTable *t = KdtRegister();
    if (!t || nd.isEmpty())
        return entries;
    if (QList<TKdtRegisterMark> marks; KdtRegisterMemoMarks(nd, npp, g32, marks)) {
        for (const TKdtRegisterMark &m : std::as_const(marks))
            entries.insert(m.name, m.first);
        return entries;
    }
    KdtRegisterMemoWrite();
    static TKdtStatement s_entries(
        QStringLiteral("SELECT %4, %5 FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32"),
        {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE"});
    KdtSqlRows(t, s_entries,
               {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}, {QStringLiteral("G32"), g32}},
               [&entries](const QVariantList &row) {
                   entries.insert(row.value(0).toString().toUpper(), row.value(1).toString());
               });
    return entries;
}

// Registering a change and reading a first value both stop at data sets outside this list, so an
// adjustment table left out of it would get no field corrections.
bool KdtIsAdjustmentTable(TDataSet *ds)
{
    if (!dm || !ds)
        return false;
    for (TcdsTable *t : {dm->kdt, dm->kdt_reg, dm->kdt_dob, dm->kdt_dkd, dm->kdt_avt, dm->kdt_g44,
                         dm->kdt_g40, dm->kdt_g47, dm->kdt_gb, dm->KdtAddr, dm->KDTMarks, dm->kdtdinfo,
                         dm->kdt_pk, dm->IPOKDT, dm->kdt_tovg, dm->kdt_tovg_sn, dm->KDT_TOVG_G44})
        if (t == ds)
            return true;
    return false;
}

// The record's adjustment number and goods item (0 without G32).
void KdtRecordKey(TDataSet *ds, int &npp, int &g32)
{
    npp = ds->FindField(QLatin1String("NPP")) ? KdtInt(ds, "NPP") : KdtCurrentNpp();
    // The two header tables give item 0 even if they carry a G32 field.
    g32 =
        (ds == dm->kdt || ds == dm->kdt_reg || !ds->FindField(QLatin1String("G32"))) ? 0 : KdtInt(ds, "G32");
}

bool KdtSnapshotField(const TField *f)
{
    return f->FieldKind() == fkData && !KdtIsAutoInc(f) && !f->IsBlob() &&
           !IsKdtServiceFieldName(f->FieldName());
}

// The fields a snapshot of the data set takes, with their upper-case names.
// Every scroll of an adjustment table takes one (a walk over the goods items
// scrolls hundreds of times), so the choice is made once per data set and
// kept while the set has the same field objects under the same names.
struct TKdtSnapshotFields
{
    quint64 stamp = 0; // the data set's fields as they were (a stamp is never given twice)
    QString table;
    QList<int> taken;
    QStringList upperNames;
    bool distinct = false; // no upper-case name twice
    // Which of the names the map held after this data set's last snapshot:
    // true while the map is as that snapshot left it (its generation), so
    // that an empty field the map did not hold needs no look-up.
    std::vector<bool> held;
    quint64 generation = ~quint64(0);
};

TKdtSnapshotFields &KdtSnapshotFields(TDataSet *dataSet)
{
    static QHash<const TDataSet *, TKdtSnapshotFields> s_cache;
    // The key is an address that a later data set may reuse; as a stamp is never given twice, the
    // check below then fails and the entry is rebuilt. The returned reference should not be kept
    // across a call for another data set, since adding to the hash can move its entries.
    TKdtSnapshotFields &entry = s_cache[dataSet];
    // the counter fields are told by the schema's table as well
    const auto *cds = qobject_cast<const TcdsTable *>(dataSet);
    const QString table = cds ? cds->TableName : QString();
    if (entry.stamp != 0 && entry.stamp == dataSet->FieldsStamp() && entry.table == table)
        return entry;
    // The fresh entry's generation matches no snapshot, so the next one does not rely on the held
    // marks.
    entry = TKdtSnapshotFields();
    entry.stamp = dataSet->FieldsStamp();
    entry.table = table;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        const TField *f = dataSet->Fields(i);
        if (KdtSnapshotField(f)) {
            entry.taken.append(i);
            entry.upperNames.append(f->FieldName().toUpper());
        }
    }
    // With two fields that differ only in case, such as Ab and AB, one could erase what the other
    // put into the map, and the held marks would no longer describe it. Such sets look up each
    // empty field.
    entry.distinct =
        QSet<QString>(entry.upperNames.cbegin(), entry.upperNames.cend()).size() == entry.upperNames.size();
    entry.held.assign(std::size_t(entry.upperNames.size()), false);
    return entry;
}

QString KdtDigestOf(const QString &text)
{
    QString digest;
    ComputeTextHash(text, digest);
    return digest;
}

} // namespace

TKdtFlags &KdtFlags()
{
    static TKdtFlags s_flags;
    return s_flags;
}

bool KdtLoading()
{
    return KdtFlags().Loading || KdtCreating();
}

// The former value is remembered rather than reset to false, so scopes nest: leaving an inner one
// keeps Loading set for the outer one.
TKdtLoadingScope::TKdtLoadingScope() : m_was(std::exchange(KdtFlags().Loading, true)) {}

TKdtLoadingScope::~TKdtLoadingScope()
{
    KdtFlags().Loading = m_was;
}

// Empty without a current declaration; the register lookups then report no entries and nothing is
// added.
QString KdtCurrentNd()
{
    return dm ? KdtText(dm->Decl, "ND") : QString();
}

int KdtCurrentNpp()
{
    return dm ? KdtInt(dm->kdt, "NPP") : 0;
}

// --- the register ---------------------------------------------------------------------

bool FindCorrection(const QString &fieldName, int npp, int g32)
{
    TcdsTable *t = KdtRegister();
    const QString nd = KdtCurrentNd();
    if (!t || nd.isEmpty())
        return false;
    if (QList<TKdtRegisterMark> marks; KdtRegisterMemoMarks(nd, npp, g32, marks)) {
        const QString upper = fieldName.toUpper();
        return std::any_of(marks.cbegin(), marks.cend(),
                           [&upper](const TKdtRegisterMark &m) { return m.name == upper; });
    }
    KdtRegisterMemoWrite();
    TKdtValues values{{QStringLiteral("ND"), nd},
                      {QStringLiteral("NPP"), npp},
                      {QStringLiteral("NAME"), fieldName.toUpper()}};
    // G32 stays in the column list though this query does not use it, because the numbered markers
    // follow the list's order and %4 must remain FIELDNAME.
    static TKdtStatement s_anyItem(
        QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NPP AND UPPER(%4) = :NAME"),
        {"ND", "NPP", "G32", "FIELDNAME"});
    static TKdtStatement s_item(
        QStringLiteral(
            "SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NPP AND UPPER(%4) = :NAME AND %3 = :G32"),
        {"ND", "NPP", "G32", "FIELDNAME"});
    if (g32 >= 0)
        values.append({QStringLiteral("G32"), g32});
    int count = 0;
    KdtSqlRows(t, g32 >= 0 ? s_item : s_anyItem, values,
               [&count](const QVariantList &row) { count = row.value(0).toInt(); });
    return count > 0;
}

namespace {

// The entry, which the caller knows is not in the register yet.
bool KdtInsertCorrection(int npp, int g32, const QString &fieldName, const QString &sign,
                         const QString &firstValue)
{
    TcdsTable *t = KdtRegister();
    const QString nd = KdtCurrentNd();
    if (!t || nd.isEmpty() || g32 < 0)
        return false;
    static TKdtStatement s_insert(
        QStringLiteral(
            "INSERT INTO %0 (%1, %2, %3, %4, %5, %6) VALUES (:ND, :NPP, :G32, :NAME, :FIRST, :SIGN)"),
        {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE", "SIGN"});
    // an XML load's memo writes its new marks together
    if (!KdtRegisterMemoQueue(nd, npp, g32, fieldName, firstValue, sign)) {
        // Reached when the memo does not queue the mark. The row is written at once and the memo
        // is told afterwards, so that both agree.
        KdtSqlExecDirect(t, s_insert,
                         {{QStringLiteral("ND"), nd},
                          {QStringLiteral("NPP"), npp},
                          {QStringLiteral("G32"), g32},
                          {QStringLiteral("NAME"), fieldName},
                          {QStringLiteral("FIRST"), firstValue},
                          {QStringLiteral("SIGN"), sign}});
        KdtRegisterMemoAdded(nd, npp, g32, fieldName, firstValue, sign);
    }
    // A header entry has no goods row to flag. For a goods item the flag is simply set, without
    // asking the register, since an entry now exists.
    if (g32 >= 1)
        SetKDTItemCorrected(npp, g32, true, false);
    return true;
}

} // namespace

// An existing entry is never overwritten, which keeps the first value: when a field goes from 10
// to 12 and then to 15, the first call stores 10 and the second finds the entry and returns false.
bool AddCorrection(int npp, int g32, const QString &fieldName, const QString &sign, const QString &firstValue)
{
    if (!KdtRegister() || KdtCurrentNd().isEmpty() || g32 < 0 || FindCorrection(fieldName, npp, g32))
        return false;
    return KdtInsertCorrection(npp, g32, fieldName, sign, firstValue);
}

void DeleteCorrection(const QString &nd, int npp, int g32, const QString &fieldName)
{
    static TKdtStatement s_delete(
        QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NPP AND %3 = :G32 AND UPPER(%4) = :NAME"),
        {"ND", "NPP", "G32", "FIELDNAME"});
    if (TcdsTable *t = KdtRegister()) {
        // Queued marks go to the table first; one written after the DELETE would bring the entry
        // back.
        KdtRegisterMemoWrite();
        KdtSqlExecDirect(t, s_delete, KdtEntryKey(nd, npp, g32, fieldName));
        KdtRegisterMemoRemoved(nd, npp, g32, fieldName);
    }
}

// Returns 0 when there is no entry, 1 when the entry stays because the value still differs, and 2
// when the value is back and the entry was deleted. With a first value of 10, the value 12 gives 1
// and 10 gives 2. The comparison is by text, so 10.0 also gives 1.
int RemoveCorrectionIfRestored(const QString &nd, int npp, int g32, const QString &value,
                               const QString &fieldName)
{
    QString first;
    if (!KdtReadEntry(nd, npp, g32, fieldName, &first, nullptr))
        return 0;
    if (first != value)
        return 1;
    DeleteCorrection(nd, npp, g32, fieldName);
    // The item may have other entries, so its flag is computed from the register instead of just
    // being switched off.
    SetKDTItemCorrected(npp, g32, false, true);
    return 2;
}

bool RemoveCorrectionIfEqual(const QString &nd, int npp, int g32, const QString &value,
                             const QString &fieldName)
{
    return RemoveCorrectionIfRestored(nd, npp, g32, value, fieldName) == 2;
}

// On false the value is left as the caller passed it.
bool GetFieldCorrectionFirstValue(TField *field, QString &value)
{
    if (!dm || !field || !KdtIsAdjustmentTable(field->DataSet()))
        return false;
    int npp = 0, g32 = 0;
    KdtRecordKey(field->DataSet(), npp, g32);
    return KdtReadEntry(KdtCurrentNd(), npp, g32, field->FieldName(), &value, nullptr);
}

bool HasItemCorrections(int npp, int g32)
{
    return HasGoodsCorrections(KdtCurrentNd(), npp, g32);
}

// Returns true only when the flag was really changed. With compute set, the passed value is
// replaced by what the register says.
bool SetKDTItemCorrected(int npp, int g32, bool value, bool compute)
{
    if (!dm || g32 < 1)
        return false;
    if (compute)
        value = HasItemCorrections(npp, g32);
    TcdsTable *goods = dm->kdt_dob;
    // The goods table holds the rows of the current adjustment, so a flag of another adjustment
    // cannot be set through it.
    if (!goods->Active() || goods->IsEmpty() || KdtInt(dm->kdt, "NPP") != npp)
        return false;
    // Busy keeps TakeKdtSnapshot from replacing the shared first values while rows are moved here.
    // The guard that returns to the shown row is created later and so runs before Busy is put
    // back.
    const bool was = std::exchange(KdtFlags().Busy, true);
    const auto busy = qScopeGuard([was] { KdtFlags().Busy = was; });
    TField *kts = goods->FindField(QLatin1String("ISKTS"));
    if (!kts)
        return false;
    // the flag's rule recounts the adjustment's goods, which posts the row and
    // may move the goods list: the row shown before is made current again
    const int shown = KdtInt(goods, "G32");
    const auto back = qScopeGuard([goods, shown] {
        if (goods->Active() && KdtInt(goods, "G32") != shown)
            goods->Locate(QStringLiteral("G32"), shown);
    });
    if (shown == g32) {
        if (kts->AsBoolean() == value)
            return false;
        // If the row was already being edited, the flag joins that edit and posting is left to
        // whoever began it.
        const bool editing = IsEditState(goods->State());
        EditIfBrowsing(goods);
        kts->SetAsBoolean(value);
        if (!editing)
            PostIfEditing(goods);
        return true;
    }
    // An edit in progress on the shown row is posted before moving to the other one.
    PostIfEditing(goods);
    goods->DisableControls();
    const auto enabled = qScopeGuard([goods] { goods->EnableControls(); });
    if (!goods->Locate(QStringLiteral("G32"), g32) || kts->AsBoolean() == value)
        return false;
    goods->Edit();
    kts->SetAsBoolean(value);
    PostIfEditing(goods);
    return true;
}

// With compute false every row's flag is cleared.
void RecomputeItemCorrectedFlags(bool compute)
{
    if (!dm)
        return;
    TcdsTable *goods = dm->kdt_dob;
    if (!goods->Active())
        return;
    PostIfEditing(goods);
    const int npp = KdtCurrentNpp();
    const QString nd = KdtCurrentNd();
    // The register is read once into a set, instead of once per goods item during the walk.
    QSet<int> corrected;
    if (compute && KdtRegister())
        for (const TKdtCorrection &c : KdtCorrections(nd, npp))
            corrected.insert(c.g32);
    const int current = KdtInt(goods, "G32");
    goods->DisableControls();
    const auto back = qScopeGuard([goods, current] {
        goods->Locate(QStringLiteral("G32"), current);
        goods->EnableControls();
    });
    const bool was = std::exchange(KdtFlags().Busy, true);
    const auto busy = qScopeGuard([was] { KdtFlags().Busy = was; });
    goods->BeginBatchPost();
    for (goods->First(); !goods->Eof(); goods->Next()) {
        TField *kts = goods->FindField(QLatin1String("ISKTS"));
        const bool value = compute && corrected.contains(KdtInt(goods, "G32"));
        // Rows whose flag is already right are not edited, so they cause no post.
        if (kts && kts->AsBoolean() != value) {
            goods->Edit();
            kts->SetAsBoolean(value);
            PostIfEditing(goods);
        }
    }
    goods->EndBatchPost();
    // The goods are recounted once, after the whole batch.
    RecountKdtGoods(goods);
}

// Sorted by goods item and then by name, so the header's entries come first and each item's stay
// together; RevertCorrections relies on this to move the goods row as little as possible.
QList<TKdtCorrection> KdtCorrections(const QString &nd, int npp)
{
    QList<TKdtCorrection> list;
    TcdsTable *t = KdtRegister();
    if (!t || nd.isEmpty())
        return list;
    KdtRegisterMemoWrite();
    const std::unique_ptr<TcdsQuery> q = KdtSqlOpen(
        t, QStringLiteral("SELECT %3, %4, %5, %6 FROM %0 WHERE %1 = :ND AND %2 = :NPP ORDER BY %3, %4"),
        {"ND", "NPP", "G32", "FIELDNAME", "FIRSTVALUE", "SIGN"},
        {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}});
    for (q->First(); !q->Eof(); q->Next())
        list.append({q->Fields(0)->AsInteger(), q->Fields(1)->AsString(), q->Fields(2)->AsString(),
                     q->Fields(3)->AsString()});
    return list;
}

// --- field changes ---------------------------------------------------------------------

QStringList GetSnapshot()
{
    const QHash<QString, QString> &map = KdtSnapshotMap();
    QStringList names = map.keys();
    // A hash has no stable order; sorting makes equal snapshots give equal lists.
    names.sort();
    QStringList list;
    list.reserve(names.size());
    for (const QString &name : std::as_const(names))
        list << name + u'=' + map.value(name);
    return list;
}

// Replaces the whole map; a null list just empties it. Names are stored as they come, so they have
// to be upper-case already, as GetSnapshot returns them, for later look-ups to find them.
void SetSnapshot(const QStringList *list)
{
    QHash<QString, QString> &map = KdtSnapshotMap();
    // The new number tells every data set's cache that its held marks no longer describe the map.
    ++KdtSnapshotGeneration();
    map.clear();
    if (!list)
        return;
    for (const QString &line : *list) {
        // Only the first equals sign separates, so G31=A=B stores A=B under G31. A line without a
        // name is dropped.
        const qsizetype at = line.indexOf(u'=');
        if (at > 0)
            map.insert(line.left(at), line.mid(at + 1));
    }
}

void TakeRecordSnapshot(TDataSet *dataSet)
{
    if (!dm || !dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return;
    int npp = 0, g32 = 0;
    KdtRecordKey(dataSet, npp, g32);
    const QHash<QString, QString> entries = KdtItemEntries(KdtCurrentNd(), npp, g32);
    QHash<QString, QString> &map = KdtSnapshotMap();
    TKdtSnapshotFields &fields = KdtSnapshotFields(dataSet);
    // a walk over the rows takes one snapshot after the other of the same set:
    // the map then holds of its names what the last one left
    quint64 &generation = KdtSnapshotGeneration();
    // The marks count only if this set also took the latest snapshot. If it ended at generation 7
    // and the number is still 7, they hold; if another set has raised it to 8, each empty field is
    // looked up again.
    const bool known = fields.distinct && fields.generation == generation;
    const quint64 mine = ++generation;
    for (qsizetype k = 0; k < fields.taken.size(); ++k) {
        TField *f = dataSet->Fields(fields.taken.at(k));
        const QString &name = fields.upperNames.at(k);
        const auto entry = entries.constFind(name);
        // For a field already corrected, the entry's first value goes into the map, not the
        // present one: with an entry of 10 and a field at 12, the map gets 10.
        const QString value = entry != entries.cend() ? *entry : f->AsString();
        std::vector<bool>::reference held = fields.held[std::size_t(k)];
        if (!value.isEmpty()) {
            map.insert(name, value);
            held = true;
        } else if (!known || held) {
            // Empty values are kept out of the map, where a missing name reads as empty anyway. A
            // value left by another row has to be erased, or it would pass for this row's first
            // value.
            if (const auto it = map.find(name); it != map.end())
                map.erase(it); // one look-up: most fields are empty and not in it
            held = false;
        }
    }
    fields.generation = mine;
}

void TakeKdtSnapshot(TDataSet *dataSet)
{
    // During a load, a flag update or a copy the rows move without the user, and a snapshot would
    // replace the first values of the record being worked on.
    if (!dm || !GetKdtMode() || KdtLoading() || KdtFlags().Busy || dm->Copying())
        return;
    KdtFlags().Registered = false;
    TakeRecordSnapshot(dataSet);
    // The header is spread over two tables, so both are taken together; the second call adds to
    // the map and does not clear it.
    if (dataSet == dm->kdt)
        TakeRecordSnapshot(dm->kdt_reg);
    else if (dataSet == dm->kdt_dob)
        IsGoodsItemPresent(KdtInt(dataSet, "G32"));
}

// Returns whether the field has an entry afterwards. With a snapshot of 10, a change to 12 adds an
// entry with 10, a change to 15 leaves it as it is, and a return to 10 deletes it and gives false.
bool RegisterKdtFieldCorrection(TField *field)
{
    if (!dm || !field || IsKdtServiceFieldName(field->FieldName()) || !KdtIsAdjustmentTable(field->DataSet()))
        return false;
    int npp = 0, g32 = 0;
    KdtRecordKey(field->DataSet(), npp, g32);
    const QString value = field->AsString();
    // Set as soon as the field has been examined, even if no entry comes of it.
    KdtFlags().Registered = true;
    const int r = RemoveCorrectionIfRestored(KdtCurrentNd(), npp, g32, value, field->FieldName());
    if (r == 1)
        return true;
    if (r == 2)
        return false;
    const QString first = KdtSnapshotMap().value(field->FieldName().toUpper());
    if (first == value || (first.isEmpty() && value.isEmpty()))
        return false;
    // the register was just asked: the field has no entry
    return KdtInsertCorrection(npp, g32, field->FieldName(), KdtFieldMarkSign, first);
}

// The old value is registered before the new one is written; an entry already there keeps its
// earlier value. Fields outside the adjustment's tables are written without an entry. The record
// is left unposted.
void SetFieldWithCorrection(TField *field, const QString &text)
{
    if (!field)
        return;
    const QString old = field->AsString();
    if (old == text)
        return;
    int npp = 0, g32 = 0;
    if (KdtIsAdjustmentTable(field->DataSet())) {
        KdtRecordKey(field->DataSet(), npp, g32);
        AddCorrection(npp, g32, field->FieldName(), KdtFieldMarkSign, old);
    }
    EditIfBrowsing(field->DataSet());
    UpdateFieldString(field, text);
}

bool IsShownFieldCorrected(TField *field)
{
    if (!dm || !field || !field->DataSet())
        return false;
    TDataSet *ds = field->DataSet();
    const QString name = field->FieldName();
    // A declaration field is judged by the adjustment field of the same name. For a data set of
    // neither kind, the first listed table with that name decides.
    TField *mapped = nullptr;
    if (KdtIsAdjustmentTable(ds))
        mapped = field;
    else if (ds == dm->Decl || ds == dm->decl_reg) {
        mapped = dm->kdt->FindField(name);
        if (!mapped)
            mapped = dm->kdt_reg->FindField(name);
    } else if (ds == dm->Doblist)
        mapped = dm->kdt_dob->FindField(name);
    else
        for (TcdsTable *t : {dm->kdt, dm->kdt_reg, dm->kdt_dob, dm->kdt_g47, dm->kdt_gb})
            if ((mapped = t->FindField(name)))
                break;
    if (!mapped || !mapped->DataSet()->Active())
        return false;
    int npp = 0, g32 = 0;
    KdtRecordKey(mapped->DataSet(), npp, g32);
    const QString nd = KdtCurrentNd();
    // These tables are registered as groups, by digest, so their single fields have no entries of
    // their own to ask for.
    if (mapped->DataSet() == dm->kdt_g47)
        return IsG47Corrected(nd, npp, g32);
    if (mapped->DataSet() == dm->kdt_gb || name.compare(u"GBTOTAL", Qt::CaseInsensitive) == 0)
        return IsGBCorrected(nd, npp);
    return IsFieldCorrectedEx(nd, npp, g32, mapped->FieldName());
}

// Stands for a goods item without rows when digests are compared.
QString KdtEmptyDigest()
{
    return KdtDigestOf(QString());
}

// Compares the digests from before a change with the present ones. With items 1:A and 2:B before
// and 1:A and 3:C after, item 1 gets no new entry, item 3 gets one whose first value is the empty
// digest, and item 2, whose rows are gone, gets one with B.
void RegisterRecordCorrections(TDataSet *table, int npp, int code, const TGoodsDigestList &before)
{
    if (!dm || !table)
        return;
    TcdsTable *named = qobject_cast<TcdsTable *>(table);
    const QString name = GetBoxDigestName(named ? named->TableName : table->objectName(), code);
    if (name.isEmpty())
        return;
    const QString nd = KdtCurrentNd();
    TGoodsDigestList after;
    FillGoodsNumberList(table, after);
    QHash<int, QString> was;
    for (const TGoodsDigest &d : before)
        was.insert(d.goods, d.digest);
    QSet<int> seen;
    for (const TGoodsDigest &d : after) {
        seen.insert(d.goods);
        // The contains check is needed because value() gives an empty string for an unknown item.
        // Even an unchanged digest may equal the first value of an older entry, which is then
        // removed.
        if (was.value(d.goods) == d.digest && was.contains(d.goods)) {
            RemoveCorrectionIfEqual(nd, npp, d.goods, d.digest, name);
            continue;
        }
        const QString first = was.contains(d.goods) ? was.value(d.goods) : KdtEmptyDigest();
        // The result 1 comes through here as well; AddCorrection then finds the existing entry and
        // leaves its first value alone.
        if (RemoveCorrectionIfRestored(nd, npp, d.goods, d.digest, name) != 2)
            AddCorrection(npp, d.goods, name, KdtGroupMarkSign, first);
    }
    for (const TGoodsDigest &d : before) {
        if (seen.contains(d.goods))
            continue;
        if (RemoveCorrectionIfRestored(nd, npp, d.goods, KdtEmptyDigest(), name) != 2)
            AddCorrection(npp, d.goods, name, KdtGroupMarkSign, d.digest);
    }
}

bool RegisterValueChange(const QString &nd, int npp, int g32, const QString &sign, const QString &after,
                         const QString &before, const QString &fieldName)
{
    if (after == before || KdtReadEntry(nd, npp, g32, fieldName, nullptr, nullptr))
        return false;
    // AddCorrection works on the current declaration only, so a change in another one takes its
    // own path.
    if (nd != KdtCurrentNd())
        return RegisterValueCorrection(nd, npp, g32, fieldName, before, after, sign);
    return AddCorrection(npp, g32, fieldName, sign, before);
}

// Codes 196, 197 and -1 count only together with their tables; the others are found by range
// whatever the table. Code 110 falls within 101 to 115 and gives the group of 31_2, while 122
// matches nothing and gives an empty name, for which RegisterRecordCorrections does nothing.
QString GetBoxDigestName(const QString &table, int code)
{
    const QString t = table.toUpper();
    if (code == 196)
        return t == u"KDT_G47" ? KdtG47GroupName : QString();
    if (code == 197)
        return t == u"KDT_GB" ? KdtGBGroupName : QString();
    if (code == -1)
        return t == u"DECL_AVT" || t == u"KDT_AVT" ? KdtGroupName(QStringLiteral("31_1AVT")) : QString();
    struct TBox
    {
        int from, to;
        const char *box;
    };
    static const TBox boxes[] = {
        {31, 31, "18"},          {172, 172, "18"},        {32, 32, "21"},          {173, 173, "21"},
        {33, 33, "29"},          {174, 174, "29"},        {43, 43, "40"},          {178, 178, "40"},
        {44, 44, "31_1AVT"},     {199, 199, "31_1AVT"},   {47, 47, "B_PP"},        {52, 52, "31_1POWER"},
        {164, 164, "31_1POWER"}, {53, 53, "31_3"},        {162, 162, "31_3"},      {54, 54, "31_4"},
        {163, 163, "31_4"},      {56, 56, "31_1GROUP"},   {166, 166, "31_1GROUP"}, {57, 57, "31_5"},
        {169, 169, "31_5"},      {59, 59, "31_SN"},       {168, 168, "31_SN"},     {65, 65, "31_2"},
        {70, 70, "31_2"},        {101, 115, "31_2"},      {69, 69, "3110_3"},      {205, 205, "3110_3"},
        {81, 81, "31_1DESCR"},   {167, 167, "31_1DESCR"}, {120, 120, "3113"},      {207, 207, "3113"},
        {121, 121, "3114"},      {208, 208, "3114"},      {123, 123, "3116"},      {210, 210, "3116"},
        {130, 144, "44"},        {180, 194, "44"},        {550, 551, "31_44"}};
    for (const TBox &b : boxes)
        if (code >= b.from && code <= b.to)
            return KdtGroupName(QLatin1String(b.box));
    return {};
}

// --- declaration flags ----------------------------------------------------------------------

bool IsDeclarationCorrected()
{
    TField *f = dm && dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("Corrected")) : nullptr;
    return f && f->AsBoolean();
}

void SetDeclarationCorrected(bool value)
{
    TField *f = dm && dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("Corrected")) : nullptr;
    if (!f || f->AsBoolean() == value)
        return;
    // An edit already open is left open with the new value in it; only an edit begun here is
    // posted.
    const bool editing = IsEditState(dm->Decl->State());
    EditIfBrowsing(dm->Decl);
    f->SetAsBoolean(value);
    if (!editing)
        dm->Decl->Post();
}

// One adjustment record or one customs value declaration row is enough. With store false the
// answer is computed and the declaration stays as it is.
bool KdtUpdateDeclarationCorrected(bool store)
{
    if (!dm)
        return false;
    const QString nd = KdtCurrentNd();
    bool corrected =
        !nd.isEmpty() && KdtSqlScalar(dm->kdt, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"),
                                      {"ND"}, {{QStringLiteral("ND"), nd}})
                                 .toInt() > 0;
    // the declaration's own customs value declaration counts as well
    if (!corrected && !nd.isEmpty())
        corrected = KdtSqlScalar(dm->dts, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {"ND"},
                                 {{QStringLiteral("ND"), nd}})
                        .toInt() > 0;
    if (store)
        SetDeclarationCorrected(corrected);
    return corrected;
}

void KdtUpdateDeclType()
{
    if (!dm || !dm->Decl->Active())
        return;
    // The field goes by one of two names; with neither present nothing is written.
    TField *f = dm->Decl->FindField(QStringLiteral("Decltype_kts"));
    if (!f)
        f = dm->Decl->FindField(QStringLiteral("TYPE_KTS"));
    if (!f)
        return;
    const QString value = GetMaxKdtNumber() > 0 ? QStringLiteral("5") : QString();
    if (f->AsString() == value)
        return;
    const bool editing = IsEditState(dm->Decl->State());
    EditIfBrowsing(dm->Decl);
    UpdateFieldString(f, value);
    if (!editing)
        dm->Decl->Post();
}

// --- numbering, access, navigation ----------------------------------------------------------

int GetMaxKdtNumber()
{
    if (!dm)
        return 0;
    const QVariant max = KdtSqlScalar(dm->kdt, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND"),
                                      {"NPP", "ND"}, {{QStringLiteral("ND"), KdtCurrentNd()}});
    // MAX over no rows is NULL, which becomes 0, so 0 means the declaration has no adjustment.
    return max.isNull() ? 0 : max.toInt();
}

bool IsKdtReadOnly()
{
    if (!dm || !dm->kdt->Active() || dm->kdt->IsEmpty())
        return true;
    const int npp = KdtCurrentNpp();
    // Only the latest adjustment can be edited: with numbers 1 and 2 present, 1 is read-only
    // whatever the setting below says. The setting only switches off the check of the stored
    // READONLY value.
    if (npp < GetMaxKdtNumber())
        return true;
    if (ListValue(ProgramSettings(), QStringLiteral("КДТ_READONLY")) == u"Нет")
        return false;
    const QVariant value = KdtSqlScalar(
        dm->kdt_reg, QStringLiteral("SELECT %3 FROM %0 WHERE (%1 = :ND) AND (%2 = :NPP)"),
        {"ND", "NPP", "READONLY"}, {{QStringLiteral("ND"), KdtCurrentNd()}, {QStringLiteral("NPP"), npp}});
    // The value is compared as text because it may read as 1 or as true; without a row the
    // adjustment is editable.
    return value.isValid() &&
           (value.toString() == u"1" || value.toString().compare(u"true", Qt::CaseInsensitive) == 0);
}

void BuildSheetNumbering()
{
    QMap<int, int> *&sheets = KdtSheetMap();
    if (!sheets)
        sheets = new QMap<int, int>; // lives to the program's end, as every window shares it
    sheets->clear();
    if (!dm)
        return;
    const std::unique_ptr<TcdsQuery> q = KdtSqlOpen(
        dm->kdt_dob,
        QStringLiteral(
            "SELECT %3 FROM %0 WHERE %1 = :ND AND %2 = :NPP AND CAST(%4 AS INTEGER) = 1 ORDER BY %3"),
        {"ND", "NPP", "G32", "ISKTS"},
        {{QStringLiteral("ND"), KdtCurrentNd()}, {QStringLiteral("NPP"), KdtCurrentNpp()}});
    int index = 0;
    // The first corrected item is alone on sheet 1 and the rest go three to a sheet: indexes 1 to
    // 3 give 2, and index 4 gives 2 + 3 / 3 = 3.
    for (q->First(); !q->Eof(); q->Next(), ++index)
        sheets->insert(q->Fields(0)->AsInteger(), index == 0 ? 1 : 2 + (index - 1) / 3);
}

// Returns 0 for an item without a sheet. An empty map is built again, so ClearSheetNumbering is
// enough to have the numbers renewed at the next call.
int GetKdtSheetNumber(int g32)
{
    if (!KdtSheetMap() || KdtSheetMap()->isEmpty())
        BuildSheetNumbering();
    // For such declarations the items after the first get no sheet unless the setting is
    // explicitly switched off; a missing setting counts as on.
    if (g32 > 1 && IsDeclAggrOrPk121() &&
        ListValue(ProgramSettings(), QStringLiteral("ВыгружатьВОбщих2")) != u"Нет")
        return 0;
    return KdtSheetMap()->value(g32, 0);
}

bool ClearSheetNumbering()
{
    if (!KdtSheetMap())
        return false;
    KdtSheetMap()->clear();
    return true;
}

// --- marks -----------------------------------------------------------------------------

bool IsInBoxEditor(QWidget *control)
{
    // The walk starts with the control itself, so the editor window also counts as being inside.
    for (QWidget *w = control; w; w = w->parentWidget())
        if (dynamic_cast<TfmGEditor *>(w))
            return true;
    return false;
}

void UpdateControlCorrectionColor(QWidget *control)
{
    TField *field = nullptr;
    if (!control || !TryGetControlField(control, field) || !field)
        return;
    // The register is asked last, only when none of the cheaper checks has already settled on
    // black.
    const bool black = control->hasFocus() || IsInBoxEditor(control) ||
                       IsKdtHeaderFieldName(field->FieldName()) || IsShownFieldCorrected(field);
    QPalette palette = control->palette();
    const QColor colour = black ? QColor(Qt::black) : QApplication::palette().color(QPalette::Button);
    // Both roles are set because input widgets draw with Text and labels with WindowText.
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
    KdtFlags().Registered = false;
}
