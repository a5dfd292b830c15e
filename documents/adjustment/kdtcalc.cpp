// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtcalc.h"

#include "calc/decl/declcalc.h"
#include "data/client/cdstable.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/typeconditions.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtsql.h"
#include "exchange/unload/kdtunload.h"
#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>

namespace {

// The rows as a list of dicts, or None for none.
TPyObject KdtCalcList(TDataSet *rows)
{
    // A null, closed or empty table gives None, so the script tests for None and gets no empty
    // list from here.
    if (!rows || !rows->Active() || rows->IsEmpty())
        return TPyObject::none();
    return TPyCalcObj::DataSetToList(rows);
}

TPyObject KdtCalcRecord(TDataSet *record)
{
    // The dict is made from the row the cursor stands on, so the caller must have positioned the
    // table.
    if (!record || !record->Active() || record->IsEmpty())
        return TPyObject::none();
    return TPyCalcObj::RecordToDict(record);
}

// The adjustment's box 47 rows of every goods item.
TGoodsDigestList KdtCalcG47Digests(const QString &nd, int npp)
{
    // With -1 for the goods number the rows of all items are taken. The list stays empty when no
    // row set can be had.
    TGoodsDigestList list;
    if (const std::unique_ptr<TcdsTable> rows = KdtRowsOf(dm->kdt_g47, nd, npp, -1))
        FillGoodsNumberList(rows.get(), list);
    return list;
}

} // namespace

// The base class keeps npp as Data, which the methods below read as the adjustment number.
TKDTCalc::TKDTCalc(const QString &nd, int npp, const QDateTime &date, bool showLog)
    : TPyCalcObj(2, nd, date, showLog, true, npp)
{}

bool TKDTCalc::OwnCustomsValueDeclaration() const
{
    // An open customs value declaration may belong to another declaration, so its ND has to match
    // before its rows are passed to the script.
    return dm->dts->Active() && !dm->dts->IsEmpty() && KdtText(dm->dts, "ND") == ND;
}

QStringList TKDTCalc::UpdatedFields(const QString &table) const
{
    QStringList names;
    // The script object itself names the fields it changed in the table; an empty answer means
    // nothing to register.
    const TPyObject answer = CalcObject.callMethod(QStringLiteral("get_updated_fields"), {table});
    for (const QVariant &v : answer.toVariant().toList())
        names << v.toString();
    return names;
}

void TKDTCalc::RegisterUpdated(TDataSet *dataSet, const QString &table)
{
    // Names the data set has no field for are skipped.
    for (const QString &name : UpdatedFields(table))
        if (TField *f = dataSet->FindField(name))
            RegisterKdtFieldCorrection(f);
}

bool TKDTCalc::CanCalculate()
{
    // Open edits are posted first, so that the snapshots and digests below and the records given
    // to the script hold what the user typed.
    for (TcdsTable *t :
         {dm->Doblist, dm->Decl, dm->decl_reg, dm->kdt, dm->kdt_reg, dm->kdt_dob, dm->kdt_g47, dm->kdt_gb})
        KdtPostIfEditing(t);
    // The two tables are posted again in case the defaults leave an edit open in them.
    PrepareDeclarationPaymentDefaults(ND);
    KdtPostIfEditing(dm->decl_reg);
    KdtPostIfEditing(dm->Decl);
    // The header snapshot is kept aside because CanCalcItem takes a new one for each goods item.
    // AfterCalc puts it back.
    TakeRecordSnapshot(dm->kdt);
    HeaderSnapshot = GetSnapshot();
    // The digests hold the rows as they were before the run; AfterCalc compares the stored rows
    // with them.
    FillGoodsNumberList(dm->kdt_gb, GBDigests);
    G47Digests = KdtCalcG47Digests(ND, Data);
    return true;
}

bool TKDTCalc::PassDeclarationRecords(const TPyObject &object)
{
    TPyCalcObj::PassDeclarationRecords(object);
    SetAttribute(object, QStringLiteral("kdt_rec"), KdtCalcRecord(dm->kdt));
    SetAttribute(object, QStringLiteral("kdt_reg_rec"), KdtCalcRecord(dm->kdt_reg));
    SetAttribute(object, QStringLiteral("kdt_decl_rec"), KdtCalcRecord(dm->Decl));
    SetAttribute(object, QStringLiteral("kdt_decl_reg_rec"), KdtCalcRecord(dm->decl_reg));
    // Unlike the lists below, payment orders that are open but have no rows arrive as an empty
    // list; None means there was no row set.
    const std::unique_ptr<TcdsTable> orders = KdtRowsOf(dm->Decl_PP, ND, -1, -1);
    SetAttribute(object, QStringLiteral("pp_recs"), orders ? DataSetToList(orders.get()) : TPyObject::none());
    SetAttribute(object, QStringLiteral("kdtdinfo_recs"),
                 KdtCalcList(KdtRowsOf(dm->kdtdinfo, ND, Data, -1).get()));
    SetAttribute(object, QStringLiteral("dcldinfo_recs"),
                 KdtCalcList(KdtRowsOf(dm->DCLDINFO, ND, -1, -1).get()));
    SetAttribute(object, QStringLiteral("dts_rec"),
                 OwnCustomsValueDeclaration() ? KdtCalcRecord(dm->dts) : TPyObject::none());
    return true;
}

TPyObject TKDTCalc::ItemRows(TcdsTable *table, int npp, int item, bool first)
{
    if (!table)
        return TPyObject::none();
    // The first call for a table reads all its rows once and groups them by goods number; later
    // calls are answered from memory. Rows with goods numbers 1, 1, 2 give two dicts for item 1,
    // one for item 2 and None for item 3. The key is the table alone, so a table must be asked for
    // with the same npp throughout. A table without the number field is remembered as having no
    // rows.
    auto it = m_itemRows.find(table);
    if (it == m_itemRows.end()) {
        QHash<int, QVariantList> rows;
        // the customs value declaration's goods sheets carry their goods number in D32
        const bool sheets = table == dm->dts_dob;
        std::unique_ptr<TcdsTable> all = KdtRowsOf(table, ND, npp, -1);
        if (all) {
            TField *g32 = all->FindField(sheets ? QStringLiteral("D32") : QStringLiteral("G32"));
            for (all->First(); g32 && !all->Eof(); all->Next())
                rows[g32->AsInteger()].append(QVariant::fromValue(RecordToDict(all.get())));
        }
        it = m_itemRows.insert(table, rows);
    }
    const QVariantList rows = it->value(item);
    if (rows.isEmpty())
        return TPyObject::none();
    return TPyObject::fromVariant(first ? rows.first() : QVariant(rows));
}

bool TKDTCalc::PassItemRecords(const TPyObject &object, int item)
{
    SetAttribute(object, QStringLiteral("kdt_dob_rec"), KdtCalcRecord(dm->kdt_dob));
    SetAttribute(object, QStringLiteral("kdt_decl_dob_rec"), KdtCalcRecord(dm->Doblist));
    SetAttribute(object, QStringLiteral("doblistcc_rec"), ItemRows(dm->DoblistCC, -1, item, true));
    Tdd *docs = dm->SecondaryDocs();
    SetAttribute(object, QStringLiteral("g47_repay_recs"),
                 docs ? ItemRows(docs->kdt_g47_repay, Data, item) : TPyObject::none());
    // Boxes 40 and 44 come from the adjustment only when it corrects them for this item; otherwise
    // the declaration's own rows still hold.
    SetAttribute(object, QStringLiteral("g40_recs"),
                 IsG40Corrected(ND, Data, item) ? ItemRows(dm->kdt_g40, Data, item)
                                                : ItemRows(dm->Decl_g40, -1, item));
    SetAttribute(object, QStringLiteral("g44_recs"),
                 IsG44Corrected(ND, Data, item) ? ItemRows(dm->kdt_g44, Data, item)
                                                : ItemRows(dm->Decl_G44, -1, item));
    SetAttribute(object, QStringLiteral("dts_dob_rec"),
                 OwnCustomsValueDeclaration() ? ItemRows(dm->dts_dob, -1, item, true) : TPyObject::none());
    // Both attributes are set to None before the lookup, so they exist even if it finds nothing
    // for the code.
    SetAttribute(object, QStringLiteral("tnved4"), TPyObject::none());
    SetAttribute(object, QStringLiteral("tnved"), TPyObject::none());
    PassTnvedRecords(object, KdtText(dm->kdt_dob, "G33"));
    return true;
}

bool TKDTCalc::CanCalcItem(int item)
{
    if (!IsGoodsItemPresent(item))
        return false;
    // The snapshot has to precede the refill of the box 31 quantities, since the corrections
    // registered after it need the values from before.
    TakeRecordSnapshot(dm->kdt_dob);
    static const QStringList quantities{QStringLiteral("G35"), QStringLiteral("G41A"), QStringLiteral("G315"),
                                        QStringLiteral("G315A")};
    if (IsAnyFieldCorrected(ND, Data, item, quantities) && dm->SecondaryDocs()) {
        dm->SecondaryDocs()->FillG31Quantities();
        for (const char *f : {"G31_15AMT", "G31_15EDI"})
            if (TField *field = dm->kdt_dob->FindField(QLatin1String(f)))
                RegisterKdtFieldCorrection(field);
    }
    return true;
}

bool TKDTCalc::StoreItemResult(int item, const TPyObject &)
{
    // the goods rows are read again for the fields the script changed; a
    // script that names none leaves them to the refresh after the run (a
    // refresh per goods item reads every row once per item)
    const QStringList names = UpdatedFields(QStringLiteral("KDT_DOB"));
    if (!names.isEmpty()) {
        // A refresh can move the cursor, so the item is found again before its fields are
        // registered; otherwise the corrections would go to another goods item.
        dm->kdt_dob->Refresh();
        if (KdtInt(dm->kdt_dob, "G32") != item)
            dm->kdt_dob->Locate(QStringLiteral("G32"), item);
        for (const QString &name : names)
            if (TField *f = dm->kdt_dob->FindField(name))
                RegisterKdtFieldCorrection(f);
    }
    // When the goods list starts with item 1, CalcAllItems has put it last, so the other items are
    // already calculated here.
    if (item == 1 && IsDeclAggrOrPk121())
        LoadPackagesToPk(true);
    return true;
}

bool TKDTCalc::CalcAllItems()
{
    TcdsTable *goods = dm->kdt_dob;
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (progress)
        progress->InitProgress(QStringLiteral("Расчет..."), dm->Doblist->RecordCount());
    // The guard also runs when a failed item ends the loop early, so the progress and the wait
    // cursor do not stay behind.
    const auto restore = qScopeGuard([&progress] {
        if (progress)
            progress->DeinitProgress();
        QGuiApplication::restoreOverrideCursor();
    });
    // The numbers are collected before the run because the calculation refreshes and repositions
    // this same table; a loop on its cursor could lose its place.
    QList<int> items;
    for (goods->First(); !goods->Eof(); goods->Next())
        items << KdtInt(goods, "G32");
    // an aggregated or pk121 declaration calculates its first goods item last
    if (IsDeclAggrOrPk121() && !items.isEmpty())
        items.append(items.takeFirst());
    const bool pk121 = IsDeclPk121();
    for (int item : items) {
        // Goods items 1, 2, 3 are run as 2, 3, 1 in an aggregated declaration; in a pk121 one item
        // 1 is left out, giving 2, 3, though the progress still steps for it.
        if (item > 1 || !pk121) {
            if (KdtInt(goods, "G32") != item)
                goods->Locate(QStringLiteral("G32"), item);
            if (!CalcItem(item))
                return false;
        }
        if (progress)
            progress->StepProgress();
    }
    return true;
}

bool TKDTCalc::AfterCalc()
{
    for (TcdsTable *t : {dm->Doblist, dm->Decl, dm->decl_reg, dm->decl_G47, dm->decl_GB})
        if (t->Active())
            t->Refresh();
    const int npp = Data;
    // The adjustment is made current again before its own tables are refreshed.
    dm->kdt->Refresh();
    if (KdtCurrentNpp() != npp)
        dm->kdt->Locate(QStringLiteral("NPP"), npp);
    for (TcdsTable *t : {dm->kdt_reg, dm->kdt_dob, dm->kdt_g47, dm->kdt_gb})
        if (t->Active())
            t->Refresh();
    // This comes before the header snapshot is put back, while the snapshot is still that of a
    // goods record.
    RegisterUpdated(dm->kdt_dob, QStringLiteral("KDT_DOB"));
    // the header's first values are those from before the run
    SetSnapshot(&HeaderSnapshot);
    RegisterUpdated(dm->kdt, QStringLiteral("KDT"));
    RegisterRecordCorrections(dm->kdt_gb, npp, 197, GBDigests);
    // Box 47 is read for all goods items, as for the digests before the run, so that both sides of
    // the comparison cover the same rows.
    if (const std::unique_ptr<TcdsTable> rows = KdtRowsOf(dm->kdt_g47, ND, npp, -1))
        RegisterRecordCorrections(rows.get(), npp, 196, G47Digests);
    return true;
}

bool RunKdtCalculation(bool showLog)
{
    if (!dm || !dm->kdt->Active() || dm->kdt->IsEmpty())
        return false;
    const QString nd = KdtCurrentNd();
    const int npp = KdtCurrentNpp();
    TField *g542 = dm->Decl->FindField(QStringLiteral("G542"));
    // Without a date in G542 the calculation uses today at midnight.
    const QDateTime date = g542 && !g542->IsNull() ? DateTimeToQDateTime(g542->AsDateTime())
                                                   : QDateTime(QDate::currentDate(), QTime());
    TKDTCalc calc(nd, npp, date, showLog);
    // Remembered before the run moves the goods tables, for the guard below.
    const int item = KdtInt(dm->Doblist, "G32");
    if (!calc.StartCalc())
        return false;
    dm->Doblist->DisableControls();
    dm->kdt_dob->DisableControls();
    const TKdtLoadingScope loading;
    // Set up only after StartCalc succeeded, so each DisableControls gets its EnableControls. The
    // guard is destroyed before `loading`, so the return to the remembered item still happens
    // inside the loading scope, and the controls come back only once the tables are in place.
    const auto back = qScopeGuard([item] {
        IsGoodsItemPresent(item);
        if (KdtInt(dm->kdt_dob, "G32") != item)
            dm->kdt_dob->Locate(QStringLiteral("G32"), item);
        dm->kdt_dob->EnableControls();
        dm->Doblist->EnableControls();
    });
    // FinishCalc runs only when no item failed.
    return calc.CalcAllItems() && calc.FinishCalc();
}
