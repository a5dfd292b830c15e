// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtclear.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/adjustment/kdttransfer.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/python/pybridge.h"

#include <QtCore/QScopeGuard>

namespace {

// Takes corrections back, either for a whole adjustment within a mode or for one field. The bulk
// path walks the register's entries in goods item order, writes each first value into its table
// and deletes the entry, then drops the sub-table rows and recomputes the goods flags in one
// transaction. The single-field path takes the entry's first value or else the declaration's,
// writes it and registers the field again. Goods values go into whichever kdt_dob row is current,
// so the right row has to be selected before a write.
bool ClearInMode(int mode, int g32)
{
    if (mode == -1)
        return true;
    if (mode == 0)
        return g32 == 0;
    if (mode == -2)
        return g32 != 0;
    return g32 == mode;
}

void ClearStore(TField *field, const QString &value)
{
    const TKdtCopyingScope copying;
    EditIfBrowsing(field->DataSet());
    if (value.isEmpty())
        field->Clear();
    else
        UpdateFieldString(field, value);
}

// Makes g32 the current kdt_dob row. IsGoodsItemPresent is called for its effect, its result being
// ignored; Locate steps in when another row is still current.
void ClearGoodsItem(int g32)
{
    IsGoodsItemPresent(g32);
    if (KdtInt(dm->kdt_dob, "G32") != g32)
        dm->kdt_dob->Locate(QStringLiteral("G32"), g32);
}

// The declaration's value of an adjustment field; false when it has none.
bool ClearDeclValue(TField *field, QString &value)
{
    TDataSet *ds = field->DataSet();
    const QString name = field->FieldName().toUpper();
    TField *from = nullptr;
    if (ds == dm->kdt_dob) {
        if (name == u"G05" || name == u"OUTSIDE" || name.startsWith(u"G54") || name == u"G45D")
            return false;
        // The adjustment's own G45D is refused above, while G45PERERABOTKA takes the declaration's
        // G45D.
        from = dm->Doblist->FindField(name == u"G45PERERABOTKA" ? QStringLiteral("G45D") : name);
    } else if (ds == dm->kdt || ds == dm->kdt_reg) {
        from = dm->Decl->FindField(name);
        if (!from)
            from = dm->decl_reg->FindField(name);
    }
    if (!from || from->FieldKind() != fkData || KdtIsAutoInc(from))
        return false;
    value = from->AsString();
    return true;
}

} // namespace

void DeleteKdtSubtableRecords(int mode)
{
    const QString nd = KdtCurrentNd();
    const int npp = KdtCurrentNpp();
    // Mode 3 deletes goods item 3's rows and leaves kdt_dkd alone; mode 0 touches only kdt_dkd;
    // modes -1 and -2 both pass -1 as the item.
    const int g32 = mode > 0 ? mode : -1;
    if (mode != 0)
        for (TcdsTable *t : {dm->kdt_g44, dm->kdt_g40, dm->kdtdinfo, dm->kdt_pk, dm->kdt_tovg_sn,
                             dm->KDT_TOVG_G44, dm->kdt_tovg, dm->kdt_avt})
            DeleteKeyedRecords(t, nd, npp, g32);
    if (mode == 0 || mode == -1)
        DeleteKeyedRecords(dm->kdt_dkd, nd, npp, -1);
    for (TcdsTable *t : {dm->kdt_g44, dm->kdt_g40, dm->kdtdinfo, dm->kdt_pk, dm->kdt_tovg_sn,
                         dm->KDT_TOVG_G44, dm->kdt_tovg, dm->kdt_avt, dm->kdt_dkd})
        if (t->Active())
            t->Refresh();
}

bool RevertCorrections(int mode)
{
    if (!dm)
        return false;
    TcdsTable *kdt = dm->kdt;
    KdtPostIfEditing(kdt);
    const QString nd = KdtCurrentNd();
    const int npp = KdtCurrentNpp();
    const QList<TKdtCorrection> entries = KdtCorrections(nd, npp);
    if (entries.isEmpty())
        return false;
    // While this holds, KdtLoading() is true and TakeKdtSnapshot ignores the row changes made
    // below. The guard that returns to the goods item is declared later, so it still runs under
    // it.
    const TKdtLoadingScope loading;
    const int item = KdtInt(dm->Doblist, "G32");
    const auto back = qScopeGuard([item] { ClearGoodsItem(item); });
    bool cleared = false;
    DocInTransaction({dm->correct, kdt, dm->kdt_reg, dm->kdt_dob}, [&] {
        int goods = 0;
        for (const TKdtCorrection &c : entries) {
            // Entries arrive sorted by goods item, so the row moves only when the item changes:
            // items 0, 0, 2, 2, 5 move it twice.
            if (c.g32 != goods && c.g32 > 0)
                ClearGoodsItem(c.g32);
            goods = c.g32;
            if (!ClearInMode(mode, c.g32))
                continue;
            // The first table that has the field takes the value. A header entry skips kdt_dob,
            // where a field of the same name would belong to a goods item. An entry whose name is
            // in none of the three only loses its register row.
            for (TcdsTable *t : {dm->kdt_dob, kdt, dm->kdt_reg}) {
                if (t == dm->kdt_dob && c.g32 == 0)
                    continue;
                if (TField *f = t->Active() ? t->FindField(c.fieldName) : nullptr) {
                    ClearStore(f, c.firstValue);
                    t->Post();
                    break;
                }
            }
            DeleteCorrection(nd, npp, c.g32, c.fieldName);
            cleared = true;
        }
        CallScriptFunction(QStringLiteral("gtd.docs.kdt.kdt_xml_parts"), QStringLiteral("kdt_xml_parts"),
                           {nd, npp})
            .callMethod(QStringLiteral("restore_kdt"), {mode});
        DeleteKdtSubtableRecords(mode);
        // Has to follow the deletions, since it reads the register: an item keeps its flag only
        // while an entry still names it.
        RecomputeItemCorrectedFlags(true);
    });
    return cleared;
}

bool RestoreFieldFromSource(TField *field)
{
    if (!dm || !field)
        return false;
    QString value;
    if (!GetFieldCorrectionFirstValue(field, value) && !ClearDeclValue(field, value))
        return false;
    ClearStore(field, value);
    // With the first value back, this deletes the entry; a declaration value that differs from the
    // snapshot creates one instead.
    RegisterKdtFieldCorrection(field);
    return true;
}

bool RestoreFieldGroup(TField *field)
{
    if (!dm || !field)
        return false;
    const QString name = field->FieldName().toUpper();
    const auto restoreWhere = [](TDataSet *ds, const std::function<bool(const QString &)> &member) {
        bool any = false;
        if (!ds || !ds->Active())
            return false;
        // The call stands left of the ||, so every matching field is restored even after one has
        // succeeded.
        for (int i = 0; i < ds->FieldCount(); ++i)
            if (member(ds->Fields(i)->FieldName().toUpper()))
                any = RestoreFieldFromSource(ds->Fields(i)) || any;
        return any;
    };
    for (const char *box : {"G02", "G08", "G09", "G14"})
        if (name.startsWith(QLatin1String(box))) {
            const auto member = [box](const QString &n) { return n.startsWith(QLatin1String(box)); };
            if (!restoreWhere(dm->kdt, member))
                restoreWhere(dm->kdt_reg, member);
            return true;
        }
    static const QStringList g45{QStringLiteral("G45"), QStringLiteral("G45D"), QStringLiteral("G45MAX"),
                                 QStringLiteral("G45PERERABOTKA"), QStringLiteral("G45NOTROUND")};
    if (g45.contains(name)) {
        restoreWhere(dm->kdt_dob, [](const QString &n) { return g45.contains(n); });
        return true;
    }
    for (const char *box : {"G36", "G37"})
        if (name.startsWith(QLatin1String(box))) {
            restoreWhere(dm->kdt_dob, [box](const QString &n) { return n.startsWith(QLatin1String(box)); });
            return true;
        }
    if (name == u"G221" || name == u"G23") {
        const auto member = [](const QString &n) { return n == u"G221" || n == u"G23"; };
        if (!restoreWhere(dm->kdt, member))
            restoreWhere(dm->kdt_reg, member);
        return true;
    }
    return false;
}

bool RestoreField(TField *field)
{
    if (!field)
        return false;
    // A field of a known group counts as handled even if nothing in it could be restored, so the
    // single restore is then not tried.
    const bool restored = RestoreFieldGroup(field) || RestoreFieldFromSource(field);
    KdtPostIfEditing(field->DataSet());
    return restored;
}
