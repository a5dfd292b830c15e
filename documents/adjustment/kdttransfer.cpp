// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdttransfer.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/corrections.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtprevious.h"
#include "documents/adjustment/kdtsql.h"
#include "exchange/unload/kdtunload.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <utility>

namespace {

// The upper-cased names of the entries of one goods item of the current adjustment.
QSet<QString> TransferItemNames(const QList<TKdtCorrection> &all, int g32)
{
    // The names are upper-cased here because the lookups in the set are case-sensitive; whoever
    // asks must pass upper-case names too. Item 0 stands for the header.
    QSet<QString> names;
    for (const TKdtCorrection &c : all)
        if (c.g32 == g32)
            names.insert(c.fieldName.toUpper());
    return names;
}

bool TransferHasAny(const QSet<QString> &names, std::initializer_list<const char *> wanted)
{
    for (const char *w : wanted)
        if (names.contains(QLatin1String(w)))
            return true;
    return false;
}

// The declaration tables the transfer writes (one transaction over their database).
QList<TcdsTable *> TransferTables()
{
    return {dm->Decl,  dm->decl_reg, dm->Doblist,  dm->decl_G47, dm->Decl_g40, dm->Decl_G44,
            dm->IPODT, dm->DCLMarks, dm->DCLDINFO, dm->PK,       dm->tovg_sn,  dm->TOVG_G44,
            dm->TOVG,  dm->Decl_avt, dm->Decl_dkd, dm->decl_GB,  dm->DeclAddr};
}

// Whether a field of the adjustment is corrected, the item's own entries read once.
bool TransferFieldCorrected(TField *field, const QSet<QString> &names, int npp, int g32)
{
    // An item without a single entry has nothing corrected, so the costlier IsFieldCorrectedEx is
    // not asked.
    if (names.isEmpty())
        return false;
    if (names.contains(field->FieldName().toUpper()))
        return true;
    // The field may still count as corrected without an entry under its own name;
    // IsFieldCorrectedEx decides that.
    return IsFieldCorrectedEx(KdtCurrentNd(), npp, g32, field->FieldName());
}

// While a transfer runs, the declaration field of each adjustment field is
// looked up once for each pair of tables (every goods item asks the same
// hundred names): kept while neither table's fields change.
class TTransferFieldPairs
{
public:
    // Creating the object makes its cache the current one and remembers the previous one, which
    // the destructor puts back. Instances must therefore end in the reverse order of their
    // creation, as local variables do.
    TTransferFieldPairs() : m_saved(std::exchange(s_current, this)) {}
    ~TTransferFieldPairs() { s_current = m_saved; }
    TTransferFieldPairs(const TTransferFieldPairs &) = delete;
    TTransferFieldPairs &operator=(const TTransferFieldPairs &) = delete;

    // The target field of each source field by its position (null: none).
    static const QList<TField *> *Of(TDataSet *source, TDataSet *target)
    {
        // Null when no transfer is running; TransferApplyFields then looks up each field by
        // itself.
        return s_current ? s_current->of(source, target) : nullptr;
    }

private:
    struct TPairs
    {
        quint64 sourceStamp = 0, targetStamp = 0;
        QString targetTable;
        QList<TField *> fields;
    };
    static QString tableName(TDataSet *target)
    {
        const auto *table = qobject_cast<const TcdsTable *>(target);
        return table ? table->TableName : QString();
    }
    const QList<TField *> *of(TDataSet *source, TDataSet *target)
    {
        TPairs &p = m_pairs[{source, target}];
        const QString table = tableName(target);
        // A new entry has an empty list and is filled here. Later it is rebuilt when either field
        // stamp or the target's table name changes, since the stored field pointers would no
        // longer fit.
        if (p.fields.isEmpty() || p.sourceStamp != source->FieldsStamp() ||
            p.targetStamp != target->FieldsStamp() || p.targetTable != table) {
            p.sourceStamp = source->FieldsStamp();
            p.targetStamp = target->FieldsStamp();
            p.targetTable = table;
            p.fields.clear();
            p.fields.reserve(source->FieldCount());
            // Every source field gets an entry, null where it has no counterpart, so that the list
            // index equals the field's position in the source.
            for (int i = 0; i < source->FieldCount(); ++i) {
                TField *from = source->Fields(i);
                p.fields.append(from->FieldKind() == fkData ? FindDeclFieldForKdtField(from, target)
                                                            : nullptr);
            }
        }
        return &p.fields;
    }

    static inline TTransferFieldPairs *s_current = nullptr;
    TTransferFieldPairs *m_saved;
    QHash<std::pair<TDataSet *, TDataSet *>, TPairs> m_pairs;
};

// Writes the source's current record into the targets' current records. With `all` set every
// differing field goes over; otherwise only corrected ones, judged by `names` when given and by
// IsShownFieldCorrected when not.
void TransferApplyFields(TDataSet *source, const QList<TDataSet *> &targets, bool all,
                         const QSet<QString> *names, int npp, int g32)
{
    QList<bool> touched(targets.size(), false);
    QList<const QList<TField *> *> pairs;
    pairs.reserve(targets.size());
    for (TDataSet *target : targets)
        pairs.append(TTransferFieldPairs::Of(source, target));
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *from = source->Fields(i);
        if (from->FieldKind() != fkData)
            continue;
        // The order of the targets matters: the first one that has the field takes it, and later
        // ones are not looked at. With {Decl, decl_reg}, a field found in both reaches Decl only.
        for (qsizetype t = 0; t < targets.size(); ++t) {
            TField *to = pairs[t] ? pairs[t]->value(i) : FindDeclFieldForKdtField(from, targets[t]);
            if (!to)
                continue;
            // equal texts are never written: the marks are asked only for the others
            const QString text = from->AsString();
            // This break also ends the search for the field: an equal or uncorrected value in the
            // first matching target does not pass on to the next one.
            if (to->AsString() == text || (!all && !(names ? TransferFieldCorrected(from, *names, npp, g32)
                                                           : IsShownFieldCorrected(from))))
                break;
            EditIfBrowsing(targets[t]);
            // A null source clears the target instead of writing an empty text. Where the target
            // already reads as empty, the comparison above has skipped the field.
            if (from->IsNull())
                to->Clear();
            else
                UpdateFieldString(to, text);
            touched[t] = true;
            break;
        }
    }
    // A target already in an edit state is posted even if no field was written, so a record
    // appended by the caller is saved here as well.
    for (qsizetype t = 0; t < targets.size(); ++t)
        if (touched[t] || IsEditState(targets[t]->State()))
            targets[t]->Post();
}

void TransferStep(IZRNProgress *progress)
{
    if (progress)
        progress->StepProgress();
}

// Replaces the declaration's address list of each box whose ADDR_LIST_ entry exists among the
// header corrections (goods item 0). Boxes without an entry keep their list.
void TransferAddressLists(int npp)
{
    const QString nd = KdtCurrentNd();
    bool replaced = false;
    for (const char *box : {"G02", "G08", "G09", "G14"}) {
        const QString name = QStringLiteral("ADDR_LIST_") + QLatin1String(box);
        if (!FindCorrection(name, npp, 0))
            continue;
        // The old rows go by SQL, behind the back of the open DeclAddr; the Refresh below has to
        // come before the copies are appended.
        KdtSqlExec(dm->DeclAddr, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :NGR"), {"ND", "NGR"},
                   {{QStringLiteral("ND"), nd}, {QStringLiteral("NGR"), QLatin1String(box)}});
        std::unique_ptr<TcdsTable> source = dm->KdtAddr->CreateSubset(
            QStringLiteral("ND;NPP;NGR"),
            {TVarRec(QVariant(nd)), TVarRec(QVariant(npp)), TVarRec(QVariant(QLatin1String(box)))}, false,
            false, -1, false, true);
        KdtOpen(dm->DeclAddr);
        dm->DeclAddr->Refresh();
        // An empty list in the adjustment is a valid correction: the box's old rows are gone and
        // nothing replaces them.
        if (source && !source->IsEmpty())
            KdtAppendCopies(dm->DeclAddr, source.get());
        replaced = true;
    }
    if (replaced)
        dm->DeclAddr->Refresh();
}

} // namespace

// Null means that the field must not be transferred. Besides fields without a counterpart, this
// covers service fields, non-data fields and counters of the target, which the copy must not
// overwrite.
TField *FindDeclFieldForKdtField(TField *kdtField, TDataSet *target)
{
    if (!dm || !kdtField || !target)
        return nullptr;
    const QString name = kdtField->FieldName().toUpper();
    TDataSet *source = kdtField->DataSet();
    QString to = name;
    // In the goods list G45D of the declaration is fed from G45PERERABOTKA, so the adjustment's
    // own G45D is kept out. The test is on the module's kdt_dob itself; a separate data set of its
    // rows is not treated this way.
    if (source == dm->kdt_dob && name == u"G45PERERABOTKA")
        to = QStringLiteral("G45D");
    else if (source == dm->kdt_dob && name == u"G45D")
        return nullptr;
    else if (name == u"NPP_REC")
        to = QStringLiteral("NPP");
    else if (name == u"NPP" || name == u"G05" || name == u"OUTSIDE" || name.startsWith(u"G54"))
        return nullptr;
    // The original name is tested, not the renamed one.
    if (IsKdtServiceFieldName(name))
        return nullptr;
    TField *f = target->FindField(to);
    if (!f || f->FieldKind() != fkData || KdtIsAutoInc(f))
        return nullptr;
    return f;
}

// The form without a prepared set of names: unless `all` is given, each differing field is checked
// with IsShownFieldCorrected.
void ApplyKdtFieldsToDeclTables(TDataSet *source, const QList<TDataSet *> &targets, bool all)
{
    if (source && source->Active() && !source->IsEmpty())
        TransferApplyFields(source, targets, all, nullptr, 0, 0);
}

// An npp or g32 below 1, or a column the table lacks, drops that condition and widens the
// deletion. With both -1 every row of the declaration nd goes. Open data sets do not see the
// change until they are refreshed.
void DeleteKeyedRecords(TcdsTable *table, const QString &nd, int npp, int g32)
{
    if (!table)
        return;
    TKdtValues values{{QStringLiteral("ND"), nd}};
    QString where = QStringLiteral("%1 = :ND");
    // The placeholders keep fixed numbers, so %3 still means G32 when the NPP condition is left
    // out.
    if (npp >= 1 && table->FindField(QStringLiteral("NPP"))) {
        where += QStringLiteral(" AND %2 = :NPP");
        values.append({QStringLiteral("NPP"), npp});
    }
    if (g32 >= 1 && table->FindField(QStringLiteral("G32"))) {
        where += QStringLiteral(" AND %3 = :G32");
        values.append({QStringLiteral("G32"), g32});
    }
    KdtSqlExec(table, QStringLiteral("DELETE FROM %0 WHERE ") + where, {"ND", "NPP", "G32"}, values);
}

// Deletes the declaration's rows and writes the adjustment's rows in their place, for one goods
// item when the source has a G32 field and otherwise for the whole declaration. The item is read
// from the current record of kdt_dob, so the caller must stand on it. A source without rows leaves
// the target empty.
void ReplaceDeclRecordsFromKdt(TcdsTable *source, TcdsTable *target,
                               const std::function<bool(TDataSet *)> &filter)
{
    const QString nd = KdtCurrentNd();
    const int npp = KdtCurrentNpp();
    const bool goods = source->FindField(QStringLiteral("G32")) != nullptr;
    const int g32 = goods ? KdtInt(dm->kdt_dob, "G32") : -1;
    // No NPP is given for the target: the adjustment number is a key of the source only, and a
    // target's NPP field is filled from NPP_REC.
    DeleteKeyedRecords(target, nd, -1, g32);
    KdtOpen(target);
    target->Refresh();
    const std::unique_ptr<TcdsTable> rows = KdtRowsOf(source, nd, npp, g32);
    // a table that numbers its rows takes them itself (the goods list stands on the item)
    const bool direct = KdtNumbersRows(target);
    // Rows without a counter are added through a data set of just this key, which keeps the
    // module's own table from moving with each one.
    std::unique_ptr<TcdsTable> subset = direct ? nullptr : KdtRowsOf(target, nd, -1, g32);
    TcdsTable *into = direct ? target : subset.get();
    if (rows && into)
        for (rows->First(); !rows->Eof(); rows->Next()) {
            // Rows the filter refuses are not copied, yet the old rows they might have matched are
            // already deleted.
            if (filter && !filter(rows.get()))
                continue;
            {
                // The flag is lifted around Append alone and is back before the fields are filled,
                // so the copied values are still written in copying mode.
                const bool was = dm->Copying();
                dm->SetCopying(false); // the new-record rules run
                const auto back = qScopeGuard([was] { dm->SetCopying(was); });
                into->Append();
            }
            if (TField *f = into->FindField(QStringLiteral("ND")))
                f->SetAsString(nd);
            if (TField *f = into->FindField(QStringLiteral("G32")); f && goods)
                f->SetAsInteger(g32);
            // Every differing field is taken here without asking for marks, since the whole set of
            // rows was corrected as a group.
            TransferApplyFields(rows.get(), {into}, true, nullptr, 0, 0);
            PostIfEditing(into);
        }
    // The rows were posted through the separate data set, so an open target must read them again.
    // In the direct case it holds them already.
    if (!direct && target->Active())
        target->Refresh();
}

// Transfers the current adjustment into the declaration: header first, then each goods item with
// its boxes, then the address lists and the remaining header tables. Kdt must stand on the wanted
// adjustment beforehand. Only goods items with ISKTS set are touched.
void CorrectDeclaration()
{
    if (!dm)
        return;
    const TKdtCopyingScope copying;
    const ComPtr<IZRNProgress2> progress = HostService<IZRNProgress2>();
    // Asked for before anything is written, so a host without this service fails with the
    // declaration unchanged.
    if (!progress)
        throw EZRNError(QStringLiteral("Интерфейс IZRNProgress2 не поддерживается"));
    const TTransferFieldPairs fieldPairs;
    TcdsTable *kdt = dm->kdt;
    TcdsTable *goods = dm->kdt_dob;
    // Pending edits are posted before the refreshes and the comparison of fields below.
    for (TcdsTable *t : {kdt, dm->Decl, dm->decl_reg})
        KdtPostIfEditing(t);
    dm->decl_reg->Refresh();
    goods->Refresh();
    const QString nd = KdtCurrentNd();
    const int npp = KdtCurrentNpp();
    // the goods rows counted and walked without their boxes following each row
    goods->DisableControls();
    const auto enabled = qScopeGuard([goods] { goods->EnableControls(); });
    int count = 0;
    for (goods->First(); !goods->Eof(); goods->Next())
        if (TField *kts = goods->FindField(QStringLiteral("ISKTS")); kts && kts->AsBoolean())
            ++count;
    // Six steps for each marked item and seven for the rest: three marked items give 25. A new
    // TransferStep call must be matched by a change here.
    progress->InitProgress(QStringLiteral("Корректировка ДТ"), count * 6 + 7);
    const auto ended = qScopeGuard([&progress] { progress->DeinitProgress(); });
    // Read once for the whole transfer; the sets for the header and for each item are picked from
    // this list.
    const QList<TKdtCorrection> entries = KdtCorrections(nd, npp);
    DocInTransaction(TransferTables(), [&] {
        const QSet<QString> header = TransferItemNames(entries, 0);
        TransferApplyFields(kdt, {dm->Decl, dm->decl_reg}, false, &header, npp, 0);
        TransferStep(progress.get());
        TransferApplyFields(dm->kdt_reg, {dm->Decl, dm->decl_reg}, false, &header, npp, 0);
        TransferStep(progress.get());
        // Records which adjustment the declaration now reflects. RunCorrectDeclarationCommand
        // reads this number to decide whether to ask before another transfer.
        if (TField *f = dm->decl_reg->FindField(QStringLiteral("KDT_NPP")); f && f->AsInteger() != npp) {
            EditIfBrowsing(dm->decl_reg);
            f->SetAsInteger(npp);
        }
        KdtPostIfEditing(dm->decl_reg);
        TcdsTable *decl = dm->Doblist;
        decl->DisableControls();
        const auto enabled = qScopeGuard([decl] { decl->EnableControls(); });
        for (decl->First(); !decl->Eof(); decl->Next()) {
            const int g32 = KdtInt(decl, "G32");
            // Besides testing for the item, this makes it current in kdt_dob, from where
            // ReplaceDeclRecordsFromKdt takes its G32. Nothing in the rest of the loop body may
            // move that cursor before the last box is replaced.
            if (!goods->Locate(QStringLiteral("G32"), g32))
                continue;
            TField *kts = goods->FindField(QStringLiteral("ISKTS"));
            if (!kts || !kts->AsBoolean())
                continue;
            const QSet<QString> names = TransferItemNames(entries, g32);
            TransferApplyFields(goods, {decl}, false, &names, npp, g32);
            TransferStep(progress.get());
            // One changed entry of a group is enough to replace all rows of its table for the
            // item.
            if (TransferHasAny(names, {"G31_13TEXT", "G31_13COUNT", "G3113HASH"}))
                ReplaceDeclRecordsFromKdt(dm->KDTMarks, dm->DCLMarks);
            if (TransferHasAny(names,
                               {"G312OUTSIDE", "G31_1GROUPHASH", "G31_3HASH", "G31_4HASH", "G31_1POWERHASH",
                                "G31_1OUTSIDEHASH", "G31_5HASH", "G3110_3HASH", "G3114HASH", "G3116HASH"}))
                ReplaceDeclRecordsFromKdt(dm->kdtdinfo, dm->DCLDINFO);
            if (names.contains(QStringLiteral("G31_2HASH")))
                ReplaceDeclRecordsFromKdt(dm->kdt_pk, dm->PK);
            // Here the entry alone does not suffice: IsBoxCorrectedForItem has to confirm it
            // before the declaration's rows are deleted.
            if (names.contains(QStringLiteral("G31_SNHASH")) &&
                IsBoxCorrectedForItem(dm->kdt_tovg_sn, npp, g32, 168))
                ReplaceDeclRecordsFromKdt(dm->kdt_tovg_sn, dm->tovg_sn);
            if (names.contains(QStringLiteral("G31_44HASH")) &&
                IsBoxCorrectedForItem(dm->KDT_TOVG_G44, npp, g32, 551))
                ReplaceDeclRecordsFromKdt(dm->KDT_TOVG_G44, dm->TOVG_G44);
            if (names.contains(QStringLiteral("G31_1DESCRHASH")) &&
                IsBoxCorrectedForItem(dm->kdt_tovg, npp, g32, 167))
                ReplaceDeclRecordsFromKdt(dm->kdt_tovg, dm->TOVG);
            if (names.contains(QStringLiteral("G31_1AVTHASH")))
                ReplaceDeclRecordsFromKdt(dm->kdt_avt, dm->Decl_avt);
            TransferStep(progress.get());
            if (names.contains(KdtG47GroupName.toUpper())) {
                ReplaceDeclRecordsFromKdt(dm->kdt_g47, dm->decl_G47);
                bool changed = false;
                // These two fields lie in the goods record rather than in the table just replaced.
                // They follow the group's mark and are copied even if they have no entry of their
                // own.
                for (const char *f : {"G474B", "G472B"}) {
                    TField *from = goods->FindField(QLatin1String(f));
                    TField *to = decl->FindField(QLatin1String(f));
                    if (from && to && from->AsString() != to->AsString()) {
                        EditIfBrowsing(decl);
                        UpdateFieldString(to, from->AsString());
                        changed = true;
                    }
                }
                // Posted only after a real difference, so an unchanged goods record is not saved
                // again.
                if (changed)
                    decl->Post();
            }
            TransferStep(progress.get());
            if (names.contains(QStringLiteral("G40HASH")))
                ReplaceDeclRecordsFromKdt(dm->kdt_g40, dm->Decl_g40);
            TransferStep(progress.get());
            if (names.contains(QStringLiteral("G44HASH")))
                ReplaceDeclRecordsFromKdt(dm->kdt_g44, dm->Decl_G44);
            TransferStep(progress.get());
            if (names.contains(KdtIpoGroupName.toUpper()))
                ReplaceDeclRecordsFromKdt(dm->IPOKDT, dm->IPODT);
            TransferStep(progress.get());
        }
        TransferAddressLists(npp);
        TransferStep(progress.get());
        if (TransferHasAny(header, {"G18HASH", "G21HASH", "G29HASH"}))
            ReplaceDeclRecordsFromKdt(dm->kdt_dkd, dm->Decl_dkd);
        TransferStep(progress.get());
        // Rows whose GB2 is missing or zero are left out. If every row is refused, the declaration
        // ends up with no rows in decl_GB.
        if (TransferHasAny(header, {"CTGB", "GB_PPHASH"}))
            ReplaceDeclRecordsFromKdt(dm->kdt_gb, dm->decl_GB, [](TDataSet *row) {
                TField *gb2 = row->FindField(QStringLiteral("GB2"));
                return gb2 && gb2->AsFloat() != 0.0;
            });
        TransferStep(progress.get());
        // Called inside the transaction callback and after the table writes, so an error thrown
        // here leaves the callback as one from the tables would.
        CallScriptFunction(QStringLiteral("gtd.docs.kdt.kdt_xml_parts"), QStringLiteral("kdt_xml_parts"),
                           {nd, npp})
            .callMethod(QStringLiteral("kdt2dt"));
        TransferStep(progress.get());
    });
    TransferStep(progress.get());
}

// Works without questions on the last record of kdt. Having no declaration selected or no
// adjustment for it raises an error instead of returning quietly.
void CorrectDeclarationFromScript()
{
    if (!dm)
        return;
    const TKdtLoadingScope loading;
    OpenKDTTables();
    if (KdtCurrentNd().isEmpty())
        throw EZRNError(QStringLiteral("Не найдена КДТ: декларация не выбрана"));
    if (dm->kdt->IsEmpty())
        throw EZRNError(QStringLiteral("Не найдена КДТ по декларации %1").arg(KdtCurrentNd()));
    dm->kdt->Last();
    // The transfer walks the goods list to its end, so the item shown now is noted and made
    // current again on every way out.
    const int item = KdtInt(dm->Doblist, "G32");
    const auto back = qScopeGuard([item] { IsGoodsItemPresent(item); });
    CorrectDeclaration();
}

// Returns true only after the transfer has run; a refused question returns false before
// CorrectDeclaration is reached.
bool RunCorrectDeclarationCommand(int npp)
{
    if (!dm)
        return false;
    const TKdtLoadingScope loading;
    TcdsTable *kdt = dm->kdt;
    // CorrectDeclaration takes no number and uses the current adjustment, so the record has to be
    // located before it is called.
    const auto toAdjustment = [kdt, npp] { kdt->Locate(QStringLiteral("NPP"), npp); };
    toAdjustment();
    // 0 means no adjustment was transferred yet and asks the plain question. With 2 stored and npp
    // 3 the warning names number 2; with 3 stored and npp 3 there is no question at all.
    const int last = KdtInt(dm->decl_reg, "KDT_NPP");
    if (last == 0 && !AskYesNo(QStringLiteral("Внести изменения в ДТ")))
        return false;
    if (last > 0 && last != npp &&
        !AskYesNo(QStringLiteral("Внимание! ДТ откорректирована (КДТ № %1). Хотите внести изменения ещё раз")
                      .arg(last)))
        return false;
    TcdsTable *goods = dm->Doblist;
    // CorrectDeclaration leaves Doblist at its end; the guard restores the saved position even
    // when an error is thrown.
    goods->SavePosition();
    const auto restore = qScopeGuard([goods] {
        goods->RestorePosition();
        if (dm->kdt_dob->Active())
            dm->kdt_dob->First();
    });
    // Either the adjustment's own G45A_1 is 1 or the secondary documents find such a goods item;
    // SecondaryDocs may be null and is then passed over.
    const bool afterRelease =
        KdtText(kdt, "G45A_1") == u"1" ||
        (dm->SecondaryDocs() && dm->SecondaryDocs()->FindKdtGoodsG45A(KdtCurrentNd(), npp));
    if (afterRelease) {
        const int answer =
            AskYesNoCancel(QStringLiteral("Создать обращение о внесении изменений?"), QString(), idNo);
        // Cancel gives up the whole command, whereas No goes on with the transfer and only skips
        // the request.
        if (answer == idCancel)
            return false;
        if (answer == idYes) {
            CallScriptFunction(QStringLiteral("gtd.xmlmap.edsdocs"),
                               QStringLiteral("create_DeclChangeRequest"));
            // The script may have moved kdt, so the adjustment is made current again before the
            // transfer reads it.
            toAdjustment();
        }
    }
    CorrectDeclaration();
    ShowInfoMsg(QStringLiteral("ДТ изменена"));
    return true;
}

// Rebuilds the declaration's decl_GB rows from the adjustment's kdt_gb rows. With no source rows
// it returns false before asking or deleting anything.
bool RunChangeDeclGBCommand()
{
    if (!dm)
        return false;
    TcdsTable *kdtGb = dm->kdt_gb;
    KdtOpen(kdtGb);
    if (kdtGb->IsEmpty() || !AskYesNo(QStringLiteral("Вы действительно хотите изменить графу Б ДТ?")))
        return false;
    dm->PushChangeLock(true);
    // The loop below runs kdt_gb to its end, so the user's record is remembered and restored
    // before the change lock is released.
    const TBookmark here = kdtGb->GetBookmark();
    const auto back = qScopeGuard([kdtGb, here] {
        if (kdtGb->BookmarkValid(here))
            kdtGb->GotoBookmark(here);
        dm->PopChangeLock();
    });
    TcdsTable *gb = dm->decl_GB;
    KdtOpen(gb);
    const QString nd = KdtCurrentNd();
    DocInTransaction({gb}, [&] {
        DeleteKeyedRecords(gb, nd, -1, -1);
        // The deletion went by SQL, so the table is loaded again before new rows are added;
        // otherwise it would still hold the deleted ones.
        gb->Reload();
        gb->BeginBatchPost();
        int number = 1;
        // Adds one declaration row from the current kdt_gb record; number and amount are passed in
        // because one record can produce two rows.
        const auto row = [&](int n, const QString &amount) {
            gb->Append();
            for (const char *f : {"ND", "GB1", "GB3", "INN"})
                if (TField *to = gb->FindField(QLatin1String(f)))
                    UpdateFieldString(to, KdtText(kdtGb, f));
            if (TField *to = gb->FindField(QStringLiteral("GB1_1")))
                to->SetAsInteger(n);
            if (TField *to = gb->FindField(QStringLiteral("GB2")))
                UpdateFieldString(to, amount);
            gb->Post();
        };
        for (kdtGb->First(); !kdtGb->Eof(); kdtGb->Next()) {
            row(number, KdtText(kdtGb, "GB2_OLD"));
            int written = 1;
            // A negative SUMDIFF gets a row of its own right after the old amount, while zero or a
            // positive one adds none. If only the second of three records has -50, it takes
            // numbers 2 and 3 and the third record gets 4.
            if (TField *diff = kdtGb->FindField(QStringLiteral("SUMDIFF")); diff && diff->AsFloat() < 0) {
                row(number + 1, diff->AsString());
                written = 2;
            }
            // Advances by the rows really written, which keeps GB1_1 running from 1 without gaps
            // or repeats.
            number += written;
        }
        gb->EndBatchPost();
    });
    return true;
}
