// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/doccreation.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/addresses.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/archivetable.h"
#include "declaration/model/currentrow_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/dtssheethelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/kdtrules.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/sheetfill.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/workflowdlgs.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/python/pybridge.h"

#include <QtCore/QScopeGuard>

#include <exception>
#include <optional>

namespace {

bool s_kdtCreating = false;
bool s_kdtGoodsFilling = false;

// The text bound as :ND in the queries below and written to the ND of most new rows. It is read
// afresh from the current declaration record on each call, so the cursor of dm->Decl must stand on
// the declaration being worked on before any creation starts.
QString DocNd()
{
    return CurrentText(CurrentField(dm->Decl, "ND"));
}

// Refuses a locked declaration before anything is written.
void DocRefuseLocked(const QString &document)
{
    // The name is set into the sentence right after "создать", so callers pass it in the
    // accusative: "Спецификацию", not "Спецификация".
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно создать %1: декларация заблокирована.").arg(document));
}

// An open table is left as it is, not read again, so its current row and any edit in progress
// survive a repeated call. Code that needs fresh rows calls Reload itself, as CreateKDT does.
void DocOpen(TcdsTable *table)
{
    if (table && !table->Active())
        table->Open();
}

// Names go through fromUtf8 because several settings have Cyrillic keys, which a Latin-1
// conversion as used for field names would garble.
QString DocSetting(const char *name)
{
    return ListValue(ProgramSettings(), QString::fromUtf8(name));
}

// A field still holding its placeholder ("*", -1, 01.01.1901) or empty.
bool DocPlaceholder(const TField *field)
{
    // A missing field is not a placeholder. A caller that writes after this test therefore needs
    // no further null check when the answer is true.
    if (!field)
        return false;
    if (field->IsNull())
        return true;
    switch (field->DataType()) {
    case ftDate:
    case ftDateTime:
        // The date is compared as a day count, with 2 * 365 = 730 as the limit, so an unset date
        // stored as 0 counts as a placeholder too.
        return field->AsDateTime() < 2 * 365.0; // 1901-01-01 or earlier
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftFloat:
        // Exactly -1 is needed: a zero is taken for an entered value and is kept.
        return field->AsFloat() == -1;
    default:
        return field->AsString() == u"*" || field->AsString().isEmpty();
    }
}

// Null for a missing table or column. This is how optional columns are handled throughout: the
// write is skipped instead of raising, unlike FieldByName on the key columns, whose result is used
// unchecked.
TField *DocField(TDataSet *table, const char *name)
{
    return table ? table->FindField(QLatin1String(name)) : nullptr;
}

// A field that cannot be found reads as an empty string, so callers can join and compare texts
// without checking for it. They cannot tell a missing column from an empty one.
QString DocText(TDataSet *table, const char *name)
{
    const TField *f = CurrentField(table, name);
    return f ? f->AsString() : QString();
}

// Writes the text into the field when the control may be filled under the
// type (an empty control: always) and, with `placeholder`, the field still
// holds its placeholder.
void DocFill(int type, const char *control, TDataSet *table, const char *field, const QString &text,
             bool placeholder = false)
{
    // With a null or empty control the settings are not consulted and `type` plays no part, which
    // is why such calls pass 0. The text is not examined: an empty source value is handed on like
    // any other, so without `placeholder` it can replace what the field held.
    TField *f = DocField(table, field);
    if (!f || (control && *control && !IsFieldAutoFill(type, QLatin1String(control))) ||
        (placeholder && !DocPlaceholder(f)))
        return;
    UpdateFieldString(f, text);
}

// The first row's texts of a bound query on the table's database; empty without a row.
QVariantMap DocFirstRow(TcdsTable *onTable, const QString &sql, const dmsql::TValues &values)
{
    QVariantMap row;
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(onTable, sql, values);
    // Keys are the upper-cased column names, so look them up in upper case, such as "G442".
    // Without a row the map stays empty and value() gives an invalid variant, which callers then
    // write as an empty text or a cleared date.
    if (q && !q->IsEmpty())
        for (int i = 0; i < q->FieldCount(); ++i)
            row.insert(q->Fields(i)->FieldName().toUpper(), q->Fields(i)->AsVariant());
    return row;
}

// Without a server, or with one that lacks the interface, the event is silently skipped; the
// document it reports has been written already and does not depend on it.
void DocFireEvent(const char *name)
{
    ComPtr<IZRNServer> server;
    if (dm->Server() && Supports(dm->Server(), server))
        server->FireEvent(QLatin1String(name));
}

// Decl.Corrected := true, posted unless the record is being edited.
void DocSetDeclarationCorrected()
{
    TField *corrected = CurrentField(dm->Decl, "Corrected");
    if (!corrected || corrected->AsBoolean())
        return;
    // The state must be read before EditDataSet, which would make it look edited in either case.
    // If someone was already editing the record, posting here would end that edit early, so the
    // flag is left for that edit's own Post; CreateKDT posts Decl right after this call.
    const bool editing = IsEditState(dm->Decl->State());
    EditDataSet(dm->Decl);
    corrected->SetAsBoolean(true);
    if (!editing)
        dm->Decl->Post();
}

// Never raises: called while a failure goes up.
void DocCancelUpdates(TcdsTable *table) noexcept
{
    // The row in edit is cancelled first, then the held updates are taken back. The catch-all is
    // required: this runs from a scope guard during unwinding, where a second exception leaving
    // the function would end the program.
    try {
        if (IsEditState(table->State()))
            table->Cancel();
        table->CancelUpdates();
    } catch (...) {
        qWarning("the goods rows of a failed adjustment could not be taken back");
    }
}

// Does nothing for a null, closed or browsing table, so it can follow calls that may or may not
// have posted the row themselves. The creation routines rely on that and call it freely between
// steps.
void DocPostIfEditing(TDataSet *table)
{
    if (table && table->Active() && IsEditState(table->State()))
        table->Post();
}

// The box 44 document of the current goods item: group (and code) given.
QVariantMap DocGoodsG44(const QString &group, const QString &code)
{
    // The %n marks count through the name list at the end: %3 and %4 are G442 and G443, %5 is
    // GR_DOC, %6 is G441. So `group` is matched with GR_DOC and `code` with G441. An empty
    // argument drops its condition; with both empty the first document of the item in the sort
    // order is returned.
    TcdsTable *g44 = dm->Decl_G44;
    QString sql = QStringLiteral("SELECT %3, %4 FROM %0 WHERE %1 = :ND AND %2 = :G32");
    dmsql::TValues values{{QStringLiteral("ND"), DocNd()},
                          {QStringLiteral("G32"), CurrentInt(CurrentField(dm->Doblist, "G32"), 0)}};
    if (!group.isEmpty()) {
        sql += QStringLiteral(" AND %5 = :GR");
        values.append({QStringLiteral("GR"), group});
    }
    if (!code.isEmpty()) {
        sql += QStringLiteral(" AND %6 = :CODE");
        values.append({QStringLiteral("CODE"), code});
    }
    sql += QStringLiteral(" ORDER BY %5, %6, %7");
    return DocFirstRow(g44, dmsql::Text(g44, sql, {"ND", "G32", "G442", "G443", "GR_DOC", "G441", "UNIQ"}),
                       values);
}

// A database date may arrive as a date or as a date with time; both give the same text, such as
// 01.02.2024. Anything else is converted as it is, and an invalid variant gives an empty text.
QString DocDateText(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(u"dd.MM.yyyy");
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date().toString(u"dd.MM.yyyy");
    return v.toString();
}

} // namespace

// Runs `work` in one transaction on the database of the first table, so that table must belong to
// the database being written. Name each table that `work` changes: those in the list are the ones
// cancelled and read again after a failure. A plain return from `work` commits. Without a database
// the work runs with no transaction, and a failure only cancels rows still in edit.
void DocInTransaction(const QList<TcdsTable *> &tables, const std::function<void()> &work)
{
    std::optional<TcdsTransaction> transaction;
    if (!tables.isEmpty() && dmsql::HasDatabase(tables.first()))
        transaction.emplace(tables.first());
    try {
        work();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // Open edits are cancelled before the rollback and the reload comes after it. Reloading
        // earlier would read the rows about to be undone, and without it the tables would go on
        // showing rows the database no longer has.
        for (TcdsTable *t : tables)
            if (t && t->Active() && IsEditState(t->State()))
                t->Cancel();
        if (transaction) {
            transaction->Rollback();
            for (TcdsTable *t : tables)
                if (t && t->Active())
                    t->Reload();
        }
        // The failure still reaches the caller, so code after DocInTransaction runs only when the
        // work succeeded.
        throw;
    }
}

// The six exact texts map to single bits by position: "1" gives 1, "3" has index 2 and gives 1 <<
// 2 = 4, "6" gives 32. A text starting with "*" gives 64, whatever follows. Everything else,
// including an empty text or "1 " with a space, gives 0. The bits 32 and 64 are the ones tested in
// TDTSParams::Method below.
int ValuationMethodBit(const QString &text)
{
    static const QStringList exact{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                   QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")};
    if (const qsizetype i = exact.indexOf(text); i >= 0)
        return 1 << i;
    return !text.isEmpty() && text.front() == u'*' ? 64 : 0;
}

// --- the customs value declaration ------------------------------------------------------------

namespace {

// Every goods item marked for the new DTS and the method box of every goods
// item left empty filled, in bound statements before the goods sheets are
// made (the sheet's insert would otherwise write and post each goods item),
// the goods read again once: the code the new DTS gives such an item, and
// under form 4 with code 6 an empty base method "2". The boxes are not filled
// under the method flag 32, whose code follows the goods item's own box, nor
// for a simplified DTS, whose sheets leave them as they are (its first goods
// item is not filled, the others are not in the DTS).
void DocMarkDtsGoods(const TDTSParams &params)
{
    TcdsTable *goods = dm->Doblist;
    const QString nd = DocNd();
    int changed = dmsql::Exec(
        goods,
        dmsql::Text(goods, QStringLiteral("UPDATE %0 SET %1 = :ISDTS WHERE %2 = :ND"), {"ISDTS", "ND"}),
        {{QStringLiteral("ISDTS"), true}, {QStringLiteral("ND"), nd}});
    // `changed` is captured by reference, so the guard sees the rows of the later statements as
    // well. It also covers the early returns below: the ISDTS update has been made by then, and
    // the goods table would otherwise still hold the old marks.
    const auto reload = qScopeGuard([goods, &changed] {
        if (changed > 0)
            goods->Reload();
    });
    if ((params.Method & 32) || IsSimpleDts() || goods->IsEmpty() ||
        !IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG451")))
        return;
    goods->First();
    const QString code = GetDtsMethodCode(false); // every goods item is marked
    if (code.isEmpty())
        return;
    // This statement must run before the one that fills G451, because it finds its rows by G451
    // still being empty. An item with both boxes empty gets G452 "2" here and G451 "6" next; in
    // the opposite order no row would match. An item whose G451 is already filled is touched by
    // neither.
    if (code == u"6" && IsDtsForm4(dm->dts))
        changed +=
            dmsql::Exec(goods,
                        dmsql::Text(goods,
                                    QStringLiteral("UPDATE %0 SET %3 = :G452 WHERE %1 = :ND AND (%4 IS NULL "
                                                   "OR %4 = '') AND (%3 IS NULL OR %3 = '')"),
                                    {"ND", "G32", "G452", "G451"}),
                        {{QStringLiteral("G452"), QStringLiteral("2")}, {QStringLiteral("ND"), nd}});
    changed += dmsql::Exec(
        goods,
        dmsql::Text(goods,
                    QStringLiteral("UPDATE %0 SET %3 = :G451 WHERE %1 = :ND AND (%3 IS NULL OR %3 = '')"),
                    {"ND", "G32", "G451"}),
        {{QStringLiteral("G451"), code}, {QStringLiteral("ND"), nd}});
}

// Makes one DTS sheet for each goods item, walking the goods table from its first row. For each
// item the goods boxes are set, the sheet is appended, quantities and kept costs are entered, and
// the item is recalculated and posted. The DTS record must already exist and DocMarkDtsGoods must
// have run. The goods cursor is moved, so the caller brackets the call with the position and
// control guards.
void DocFillDtsGoods(const TDTSParams &params)
{
    TcdsTable *goods = dm->Doblist;
    TcdsTable *sheets = dm->dts_dob;
    const int count = goods->RecordCount();
    const bool simple = IsSimpleDts();
    const bool mayFill451 = IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG451"));
    double sum = 0;
    StartProgress(QStringLiteral("Ждите..."), count);
    const auto stop = qScopeGuard([] { StopProgress(); });
    // the sheets go to the database together at the end (inside the caller's transaction)
    sheets->BeginBatchPost();
    // Armed for the whole loop: if an item raises, the sheets held in the batch are dropped
    // instead of staying pending after the caller's rollback.
    auto dropBatch = qScopeGuard([sheets] { sheets->CancelBatchPost(); });
    int done = 0;
    for (goods->First(); !goods->Eof(); goods->Next()) {
        // Under flag 64 the goods are split by the list in the parameters: all get G451 "6", the
        // listed ones with G452 "1", the rest with "3". With items 1 to 3 and a list of 2, G452
        // becomes "3", "1", "3". An empty list switches the split off. The change lock ends with
        // this block, before the sheet is appended.
        if ((params.Method & 64) && mayFill451 && CanFillG451FromDts() && !params.Goods.isEmpty()) {
            const bool listed = params.Goods.contains(CurrentInt(CurrentField(goods, "G32"), 0));
            dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            EditDataSet(goods);
            UpdateFieldString(goods->FieldByName(QStringLiteral("G451")), QStringLiteral("6"));
            UpdateFieldString(goods->FieldByName(QStringLiteral("G452")),
                              listed ? QStringLiteral("1") : QStringLiteral("3"));
        }
        sheets->Append();
        // DocMarkDtsGoods returns early under flag 32 and so never writes the base method for form
        // 4; it is written here item by item. EditDataSet is repeated because appending the sheet
        // may have ended the goods row's edit.
        if (params.Form == 4 && (params.Method & 32)) {
            dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            EditDataSet(goods);
            UpdateFieldString(goods->FieldByName(QStringLiteral("G452")), QStringLiteral("2"));
        }
        // For a simplified DTS the amounts of the items whose sheet number is above 1 are added up
        // for D111 after the loop. With G42 of 100, 50 and 25 on sheets 1 to 3 the sum is 75. An
        // empty amount counts as 0.
        if (simple && CurrentInt(CurrentField(sheets, "D32"), 0) > 1)
            sum += DocText(goods, "G42").toDouble();
        const QString quantity = DocText(goods, "G38");
        const QString any = QStringLiteral("?");
        // Methods 2 and 3 take the quantity into both D24A and D24B, method 4 into D24A alone.
        // Under the other methods these boxes stay as the new sheet has them.
        if (IsCurDtsMethod23(any)) {
            DocFill(0, nullptr, sheets, "D24A", quantity);
            DocFill(0, nullptr, sheets, "D24A_EI", QStringLiteral("166"));
            DocFill(0, nullptr, sheets, "D24B", quantity);
            DocFill(0, nullptr, sheets, "D24B_EI", QStringLiteral("166"));
        } else if (IsCurDtsMethod4(any)) {
            DocFill(0, nullptr, sheets, "D24A", quantity);
            DocFill(0, nullptr, sheets, "D24A_EI", QStringLiteral("166"));
        }
        // The kept costs must be back before the recalculation, which works on the posted rows.
        // The recalculation may put the sheet or the goods item into edit again, hence the second
        // pair of posts, made before the goods cursor moves on.
        RestoreDtsGoodsCosts();
        DocPostIfEditing(sheets);
        DocPostIfEditing(goods);
        CalcRecalcItemDTS();
        DocPostIfEditing(sheets);
        DocPostIfEditing(goods);
        ++done;
        StartProgress2(QStringLiteral("Товар %1 из %2").arg(done).arg(count), done);
    }
    // Back to the first item, since for a simplified DTS the collected sum belongs on the first
    // sheet and the loop has left the cursor at the end.
    goods->First();
    dm->DoblistIsDtsChange(nullptr);
    if (simple) {
        EditDataSet(sheets);
        DocFill(0, nullptr, sheets, "D111", FormatFloat2(sum));
        DocPostIfEditing(sheets);
        CalcRecalcItemDTS();
    }
    // Once the batch is being sent, cancelling it is no longer the remedy: a failure in
    // EndBatchPost goes up to DocInTransaction, which rolls back everything.
    dropBatch.dismiss();
    sheets->EndBatchPost();
}

} // namespace

// Returns true when the declaration has a DTS afterwards, whether it was there before or is made
// now, and false without the data module or when the parameter dialog is dismissed. A locked
// declaration and a failed creation raise. With `given` no dialog is shown. An existing DTS is
// never rebuilt here, so the parameters are then ignored.
bool CreateDTS(const TDTSParams *given)
{
    if (!dm)
        return false;
    TcdsTable *dts = dm->dts;
    DocOpen(dts);
    bool result = false;
    if (!dts->IsEmpty()) {
        result = true;
    } else {
        DocRefuseLocked(QStringLiteral("ДТС"));
        // `asked` owns the dialog's answer and must outlive `params`, which only points at it. A
        // null answer leaves `params` null, the whole creation is skipped and the result stays
        // false.
        std::unique_ptr<TDTSParams> asked;
        const TDTSParams *params = given;
        if (!params) {
            asked = EditDTSParams(DocNd(), DeclTypeHasCond(2), IsDeclAggrOrPk121(), true);
            params = asked.get();
        }
        if (params) {
            // costs a re-creation kept before the old DTS went are not read again
            if (params->SaveCosts && !HasDtsCostCopies())
                LoadDtsDetailTables();
            TcdsTable *goods = dm->Doblist;
            // The goods cursor is moved and the box values are rewritten below, so position and
            // controls are bracketed by a guard that also runs on failure. It clears the cost
            // copies too; otherwise the next creation would find them through HasDtsCostCopies and
            // restore the costs of this one.
            dm->PushGoodsPosition();
            goods->DisableControls();
            const auto cleanup = qScopeGuard([goods] {
                goods->EnableControls();
                dm->PopGoodsPosition();
                ClearDtsCostCopies();
            });
            DocInTransaction(
                {dts, dm->dts_dob, dm->Doblist, dm->Decl, dm->DtsDInfo, dm->DtsAddr, dm->DTSGDets}, [&] {
                    const QString nd = DocNd();
                    dts->Append();
                    {
                        // the declaration's form follows below, once the sheet is written
                        dm->PushChangeLock(true);
                        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
                        dts->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
                        dts->FieldByName(QStringLiteral("Form"))->SetAsString(QString::number(params->Form));
                        // These two flags belong to forms 1 and 3. For the other forms they are
                        // not written, even if the parameters carry a value.
                        if (params->Form == 1 || params->Form == 3) {
                            if (TField *f = DocField(dts, "IsEQ"))
                                f->SetAsBoolean(params->Eq);
                            if (TField *f = DocField(dts, "simpledts"))
                                f->SetAsBoolean(params->Aggr);
                        }
                        dts->FieldByName(QStringLiteral("Method"))
                            ->SetAsString(QString::number(params->Method));
                    }
                    // The order matters: settings defaults first, then the declaration's data on
                    // top of them, then the post, so that the DTS record exists before the goods
                    // sheets are attached to it.
                    ApplyFieldDefaults(GetDtsKindSettingsType(params->Form), {dts}, false, false);
                    FillDTSFromDecl(false, dts, true);
                    DocPostIfEditing(dts);
                    if (TField *typ = CurrentField(dm->Decl, "TYP_DTC")) {
                        EditDataSet(dm->Decl);
                        UpdateFieldString(typ, QString::number(params->Form));
                        dm->Decl->Post();
                    }
                    DocMarkDtsGoods(*params);
                    DocFillDtsGoods(*params);
                    DocPostIfEditing(dm->dts_dob);
                    DocPostIfEditing(goods);
                    DocPostIfEditing(dm->Decl);
                });
            result = true;
        }
    }
    // Reached on each path, also when the DTS already existed or the dialog was dismissed, so
    // edits left open in these tables are posted in any case.
    DocPostIfEditing(dm->dts_dob);
    DocPostIfEditing(dm->Doblist);
    DocPostIfEditing(dm->Decl);
    // An archived version 1 of the DTS means that this one replaces an earlier one, and the
    // declaration is then flagged as corrected.
    if (!dts->IsEmpty() && dd && dd->FindArchiveVersion(dakDts, 1))
        DocSetDeclarationCorrected();
    // Sent for a DTS that already existed as well as for a new one, so a listener must not take it
    // as proof that rows were just written.
    if (result)
        DocFireEvent("DTSCREATED");
    return result;
}

// With `onlyRefresh` the numbered steps are skipped and just the date in D10B2 and the party texts
// are renewed. The full run puts the sheet into edit, fills the parties, terms, document rows and
// signature fields, and posts at the end. The document steps read the form from dm->dts, not from
// the `dts` argument, so both should be the same record.
void FillDTSFromDecl(bool onlyRefresh, TDataSet *dts, bool generateTexts)
{
    if (!dm || !dts)
        return;
    const int form = CurrentInt(CurrentField(dts, "Form"), 0);
    const int type = GetDtsKindSettingsType(form);
    EditDataSet(dts);
    if (!onlyRefresh) {
        // 1. the participant boxes: from the earlier DTS of the declaration, else from the declaration
        bool fromArchive = false;
        if (dd && dd->FindArchiveVersion(dakDts, 1)) {
            try {
                TArchiveTable sheet(DocNd(), 1, dakDts);
                if (sheet.LocateAndOpen(false) && sheet.Table() && !sheet.Table()->IsEmpty()) {
                    sheet.Table()->First();
                    for (const char *box : {"02", "09", "14"})
                        CopyDtsEntityFromArchive(QLatin1String(box), sheet.Table());
                }
                TArchiveTable addresses(DocNd(), 1, dakDtsAddr);
                if (addresses.LocateAndOpen(false) && addresses.Table()) {
                    DocOpen(dm->DtsAddr);
                    TClientDataSet *rows = addresses.Table();
                    for (rows->First(); !rows->Eof(); rows->Next()) {
                        // Each archived address row is copied by field name. Calculated fields
                        // cannot be stored and auto-increment ones must get a number of their own,
                        // so both are left out. Nulls are skipped too, which keeps whatever the
                        // new row was given on insert.
                        dm->DtsAddr->Append();
                        for (int i = 0; i < rows->FieldCount(); ++i)
                            if (TField *to = dm->DtsAddr->FindField(rows->Fields(i)->FieldName());
                                to && to->FieldKind() == fkData && !IsAutoIncField(to) &&
                                !rows->Fields(i)->IsNull())
                                to->SetAsVariant(rows->Fields(i)->AsVariant());
                        dm->DtsAddr->Post();
                    }
                }
                fromArchive = true;
            } catch (const std::exception &) {
                // The address row being copied is dropped. `fromArchive` is still false at this
                // point, so the participant boxes are filled from the declaration just below.
                CancelDataSet(dm->DtsAddr);
                ShowWarningMsg(QStringLiteral("Не удалось загрузить сведения из предыдущей ДТС."));
            }
            EditDataSet(dts);
        }
        if (!fromArchive) {
            // The setting chooses which declaration box feeds DTS box 02: its box 02 for "Да", its
            // box 09 for any other value, an unset one included.
            const QString box2 =
                DocSetting("DTS_G1_FROM_G2") == u"Да" ? QStringLiteral("02") : QStringLiteral("09");
            FillDtsEntityFromDecl(QStringLiteral("02"), box2, box2, dts);
            FillDtsEntityFromDecl(QStringLiteral("09"), QStringLiteral("08"), QStringLiteral("08"), dts);
            // Works the other way round from a usual switch: "Да" leaves box 14 unfilled, and an
            // unset setting fills it.
            if (DocSetting("ДТСЗаполнятьГр2Б") != u"Да")
                FillDtsEntityFromDecl(QStringLiteral("14"), QStringLiteral("14"), QStringLiteral("14"), dts);
            EditDataSet(dts);
        }
        // 2. delivery terms
        const int declType = GetDeclType();
        DocFill(declType, "ctG202", dts, "D202", DocText(dm->Decl, "G202"));
        DocFill(declType, "ctD0302", dts, "D0302", DocText(dm->Decl, "G2021"));
        // 3. the terms rows of the information (under the change lock)
        dm->PushChangeLock(true);
        {
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            TcdsTable *info = dm->DtsDInfo;
            DocOpen(info);
            const QString g202 = DocText(dm->Decl, "G202"), g2021 = DocText(dm->Decl, "G2021");
            // Rows made for the DTS as a whole carry G32 = 0 instead of a goods number, here and
            // in AddDTSDocsFromG44. NPOZ holds the graph and NUMREC the running number within the
            // call.
            const auto appendTerm = [&](int number, const QString &terms, const QString &text) {
                info->Append();
                info->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
                info->FieldByName(QStringLiteral("G32"))->SetAsInteger(0);
                info->FieldByName(QStringLiteral("NPOZ"))->SetAsString(QStringLiteral("3"));
                info->FieldByName(QStringLiteral("NUMREC"))->SetAsVariant(number);
                DocFill(0, nullptr, info, "TERMS", terms);
                DocFill(0, nullptr, info, "TEXT1", text);
                info->Post();
            };
            int terms = 0;
            // Unless G2021 says "РАЗНЫЕ", each distinct pair stored in DCLDINFO becomes its own
            // row, numbered 1, 2 and so on.
            if (g2021 != u"РАЗНЫЕ") {
                TcdsTable *source = dm->DCLDINFO;
                const std::unique_ptr<TcdsQuery> q = dmsql::Open(
                    source,
                    dmsql::Text(
                        source,
                        QStringLiteral("SELECT DISTINCT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = '31' AND "
                                       "%5 = '05'"),
                        {"IND_TEXT", "TEXT2", "ND", "NGR", "TYP_NGR"}),
                    {{QStringLiteral("ND"), DocNd()}});
                for (q->First(); !q->Eof(); q->Next())
                    appendTerm(++terms, q->Fields(0)->AsString(), q->Fields(1)->AsString());
            }
            // The fallback when no pair was found: one row from the declaration's own two boxes.
            // With "РАЗНЫЕ" the query was skipped, so this row is the whole list. If both boxes
            // are empty and DCLDINFO has nothing, no row is written.
            if (terms == 0 && (g2021 == u"РАЗНЫЕ" || !g202.isEmpty() || !g2021.isEmpty()))
                appendTerm(1, g202, g2021);
        }
        // 4. the documents of graphs 5, 4 and 8, numbered in one run
        int number = 0;
        FillDTSDocsGraph5(number);
        FillDTSDocsGraph4(number);
        FillDTSDocsGraph8(number);
        // 5. the supplement texts of the DTS sheet
        if (generateTexts && form >= 1 && form <= 4)
            MainServices().GenerateAllOutsideTexts(80 + (form == 1 ? 1 : form + 1), false);
        // 6. the fields taken from the declaration
        EditDataSet(dts);
        // Each line copies `source` of the declaration or of decl_reg into the DTS field `field`,
        // provided `control` may be filled under the settings type of this DTS form. Several
        // fields share one control and are then switched together. `oneLine` passes the text
        // through OneLine first. A new pair needs just a line here.
        const struct
        {
            const char *control, *field, *table, *source;
            bool oneLine;
        } copies[] = {
            {"ctD10B2", "D10B2", "Decl", "G542", false},
            {"ctD10B3", "D10B3", "Decl", "G541FIO", true},
            {"ctD5441NM", "D5441NM", "decl_reg", "G5441NM", true},
            {"ctD5441MDNM", "D5441MDNM", "decl_reg", "G5441MDNM", true},
            {"ctD10B4", "D10B4", "Decl", "G5447", true},
            {"ctD10B5", "D10B5", "Decl", "G5442", true},
            {"ctD54MAILTO", "D54MAILTO", "decl_reg", "G54MAILTO", true},
            {"ctD10B111", "D54DOCID_P", "decl_reg", "G54DOCID_P", false},
            {"ctD10B111", "D54DOCIDTYPE_P", "decl_reg", "G54DOCIDTYPE_P", false},
            {"ctD10B10", "D10B10", "Decl", "G5451", false},
            {"ctD10B10NAME", "D10B10NAME", "Decl", "G5451NAME", false},
            {"ctD10B111", "D10B111", "decl_reg", "G54521", false},
            {"ctD10B112", "D10B112", "Decl", "G5452", false},
            {"ctD10B113", "D10B113", "decl_reg", "G54523", false},
            {"ctD54ISSUERCODE_P", "D54ISSUERCODE_P", "decl_reg", "G54ISSUERCODE_P", false},
            {"ctD54AUTHORITYID_P", "D54AUTHORITYID_P", "decl_reg", "G54AuthorityID_P", false},
            {"ctD10B12", "D10B12", "Decl", "G5453", false},
            {"ctD10CC_P", "D10CC_P", "decl_reg", "G54CC_P", false},
            {"ctD54INDMARK_P", "D54INDMARK_P", "decl_reg", "G54INDMARK_P", false},
            {"ctD54REGNUMTYPE_P", "D54REGNUMTYPE_P", "decl_reg", "G54REGNUMTYPE_P", false},
            {"ctD54REGNUM_P", "D54REGNUM_P", "decl_reg", "G54REGNUM_P", false},
            {"ctD54REGNUMD_P", "D54REGNUMD_P", "decl_reg", "G54REGNUMD_P", false},
            {"ctD54REGNUMVID_P", "D54REGNUMVID_P", "decl_reg", "G54REGNUMVID_P", false},
            {"ctD542_D", "D54DOCID_D", "decl_reg", "G54DOCID_D", false},
            {"ctD542_D", "D54DOCIDTYPE_D", "decl_reg", "G54DOCIDTYPE_D", false},
            {"ctD544_D", "D544_D", "Decl", "G5443", false},
            {"ctD542_D", "D542_D", "Decl", "G5444", false},
            {"ctD543_D", "D543_D", "Decl", "G5445", false},
            {"ctD546_D", "D546_D", "decl_reg", "G54461", false},
            {"ctD547_D", "D547_D", "Decl", "G5446", false},
            {"ctD54INDMARK_D", "D54INDMARK_D", "decl_reg", "G54INDMARK_D", false},
            {"ctD54REGNUMTYPE_D", "D54REGNUMTYPE_D", "decl_reg", "G54REGNUMTYPE_D", false},
            {"ctD54REGNUM_D", "D54REGNUM_D", "decl_reg", "G54REGNUM_D", false},
            {"ctD54REGNUMD_D", "D54REGNUMD_D", "decl_reg", "G54REGNUMD_D", false},
            {"ctD54REGNUMVID_D", "D54REGNUMVID_D", "decl_reg", "G54REGNUMVID_D", false},
            {"ctG54DOCKINDCODE_D", "D54DOCKINDCODE_D", "Decl", "G54DOCKINDCODE_D", false},
        };
        for (const auto &c : copies) {
            // Only the exact text "Decl" selects the declaration table; any other name in the list
            // means decl_reg. A pair whose source or target column does not exist is skipped
            // without a message.
            TDataSet *source = qstrcmp(c.table, "Decl") == 0 ? static_cast<TDataSet *>(dm->Decl)
                                                             : static_cast<TDataSet *>(dm->decl_reg);
            const TField *from = CurrentField(source, c.source);
            if (!from || !DocField(dts, c.field))
                continue;
            DocFill(type, c.control, dts, c.field, c.oneLine ? OneLine(from->AsString()) : from->AsString());
        }
    }
    EditDataSet(dts);
    // Runs after the copies, so this date replaces the one just taken from G542, and it also runs
    // on a mere refresh. Both controls must allow filling, not only the date's own.
    if (IsFieldAutoFill(type, QStringLiteral("ctD10B2")) && IsFieldAutoFill(type, QStringLiteral("ctD10B4")))
        if (TField *d10b2 = DocField(dts, "D10B2"))
            d10b2->SetAsVariant(GetDeclCalcDate());
    MainServices().UpdatePartyPrintTexts(111);
    try {
        DocPostIfEditing(dts);
    } catch (...) {
        CancelDataSet(dts);
    }
}

// Adds one DTS information row per distinct document of the declaration whose G441 is in `codes`;
// a document attached to several goods items thus appears once. `number` is the last number used
// on entry and on return. An empty code list must return at once, as the query would end in "IN
// ()", which is not valid SQL.
void AddDTSDocsFromG44(const QString &graph, const QStringList &codes, int &number)
{
    if (!dm || codes.isEmpty())
        return;
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    TcdsTable *g44 = dm->Decl_G44;
    TcdsTable *info = dm->DtsDInfo;
    DocOpen(info);
    // the codes go in as bound values, never into the text
    dmsql::TValues values{{QStringLiteral("ND"), DocNd()}};
    // One mark is made per code: the codes 04 and 05 give ":C0, :C1" with C0 and C1 bound. The
    // names here and in `values` must stay in step.
    QStringList marks;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        marks << QStringLiteral(":C%1").arg(i);
        values.append({QStringLiteral("C%1").arg(i), codes[i]});
    }
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(
        g44,
        dmsql::Text(g44,
                    QStringLiteral("SELECT DISTINCT %1, %2, %3, %4 FROM %0 WHERE %5 = :ND AND %1 IN (") +
                        marks.join(QStringLiteral(", ")) + QStringLiteral(") ORDER BY %1"),
                    {"G441", "G442", "G443", "G444", "ND"}),
        values);
    // Asked once before the loop because the settings depend on the graph and not on the single
    // document.
    const bool withText = IsFieldAutoFillByName(
        GetFieldSettingsType(GetDtsSettingsType(), GetDtsTypeCode(graph)), QStringLiteral("TEXT1"));
    for (q->First(); !q->Eof(); q->Next()) {
        try {
            info->Append();
            info->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
            info->FieldByName(QStringLiteral("G32"))->SetAsInteger(0);
            info->FieldByName(QStringLiteral("NPOZ"))->SetAsString(graph);
            // The number is taken before the post, so a row that is dropped below still uses it up
            // and the following document gets the next one.
            info->FieldByName(QStringLiteral("NUMREC"))->SetAsVariant(++number);
            DocFill(0, nullptr, info, "DINF01", q->Fields(0)->AsString());
            DocFill(0, nullptr, info, "DINF02", q->Fields(1)->AsString());
            // A document without a date leaves DINF03 as the new row has it instead of overwriting
            // it with null.
            if (TField *date = DocField(info, "DINF03"); date && !q->Fields(2)->IsNull())
                date->SetAsVariant(q->Fields(2)->AsVariant());
            if (withText)
                DocFill(0, nullptr, info, "TEXT1", q->Fields(3)->AsString());
            info->Post();
        } catch (const std::exception &) {
            CancelDataSet(info); // this row is dropped, the next one follows
        }
    }
}

namespace {

// Splits a comma-separated setting and drops blanks: " 04, ,05" gives 04 and 05. The fallback
// replaces a blank setting only; one made up of commas alone yields an empty list, for which
// AddDTSDocsFromG44 adds nothing.
QStringList DocCodesSetting(const char *name, const char *fallback)
{
    QString text = DocSetting(name);
    if (text.trimmed().isEmpty())
        text = QLatin1String(fallback);
    QStringList codes;
    for (const QString &c : text.split(u','))
        if (!c.trimmed().isEmpty())
            codes << c.trimmed();
    return codes;
}

// The form of the current DTS record. It is 0 when there is none, which the callers treat as
// neither 1, 2 nor 3.
int DocDtsForm()
{
    return CurrentInt(CurrentField(dm->dts, "Form"), 0);
}

} // namespace

// Forms 1 and 3 take these documents in any case, the other forms only when the setting is "Да",
// so an unset setting means no rows for them.
void FillDTSDocsGraph4(int &number)
{
    const int form = DocDtsForm();
    if (form == 1 || form == 3 || DocSetting("ДТС2НомераКоммДок") == u"Да")
        AddDTSDocsFromG44(QStringLiteral("4"), DocCodesSetting("G44_4DTS", "04"), number);
}

// For forms other than 1 and 3 the rows go under graph 4 instead of 5. Here an unset setting means
// yes: only "Нет" keeps them out, the reverse of FillDTSDocsGraph4.
void FillDTSDocsGraph5(int &number)
{
    const int form = DocDtsForm();
    if (form == 1 || form == 3 || DocSetting("ДТС2НомераКонтр") != u"Нет")
        AddDTSDocsFromG44(form == 1 || form == 3 ? QStringLiteral("5") : QStringLiteral("4"),
                          DocCodesSetting("G44_3DTS", "03"), number);
}

void FillDTSDocsGraph8(int &number)
{
    if (DocDtsForm() == 2)
        AddDTSDocsFromG44(QStringLiteral("8"), DocCodesSetting("G44_8DTS", "08"), number);
}

// --- the adjustment declaration ---------------------------------------------------------------

TKdtCopyServices &KdtCopyServices()
{
    // One set of callbacks for the whole program, returned by reference so that it can be filled
    // in. Callers must reckon with unset members: CreateKDT refuses to work without CopyDeclToKdt,
    // while the others are tested where they are used and skipped if absent.
    static TKdtCopyServices s_services;
    return s_services;
}

bool KdtCreating()
{
    return s_kdtCreating;
}

bool KdtGoodsFilling()
{
    return s_kdtGoodsFilling;
}

namespace {

// MAX over no rows is null, which becomes 0, so the next number after it is 1.
int DocMaxKdtNumber()
{
    TcdsTable *kdt = dm->kdt;
    const QVariant max = dmsql::Scalar(
        kdt, dmsql::Text(kdt, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND"), {"NPP", "ND"}),
        {{QStringLiteral("ND"), DocNd()}});
    return max.isNull() ? 0 : max.toInt();
}

// Goes through the tracking callback when one is set, otherwise it is a plain write. Values moved
// from the DTS use this path so that they can be recorded as corrections.
void DocTrackedAssign(TField *field, const QString &text)
{
    if (!field)
        return;
    if (KdtCopyServices().SetKdtFieldTracked)
        KdtCopyServices().SetKdtFieldTracked(field, text);
    else
        UpdateFieldString(field, text);
}

} // namespace

// Decides between a new and an existing KDT. On entry -1 asks for a new one. On a true return a
// positive `number` is the one to create, while -1 means the requested KDT exists and kdt stands
// on it. False means the user declined. `moveCosts` may be changed by the answer. With `ask` false
// no question is put and the result is true.
bool AskKDT(int &number, bool &moveCosts, bool &afterRelease, bool ask)
{
    afterRelease = false;
    TcdsTable *kdt = dm->kdt;
    DocOpen(kdt);
    // Without any KDT the number becomes 1, whatever was asked for. If a second DTS exists that
    // has no KDT number yet, the question is about moving its costs: No still creates the KDT,
    // just without them, and Cancel gives up.
    if (kdt->IsEmpty()) {
        TField *kdtNpp = CurrentField(dm->dts, "KDT_NPP");
        if (ask && !moveCosts && kdtNpp && kdtNpp->AsString().isEmpty() && dd &&
            dd->FindArchiveVersion(dakDts, 1)) {
            const int answer = AskYesNoCancel(
                QStringLiteral("У Вас создана вторая ДТС! Создать КДТ и перенести в нее стоимости?"));
            if (answer == idCancel)
                return false;
            moveCosts = answer == idYes;
        } else if (ask &&
                   !AskKdtReleaseStage(QStringLiteral("КДТ не найдена! Сделать новую?"), afterRelease)) {
            return false;
        }
        number = 1;
        return true;
    }
    const int highest = DocMaxKdtNumber();
    // With 2 as the highest number, -1 becomes 3, and an explicit 5 is kept as 5. A request for 1
    // or 2 falls through to the existing record.
    if (number == -1 || number > highest) {
        if (ask &&
            !AskKdtReleaseStage(QStringLiteral("Вы уверены, что хотите добавить новую КДТ"), afterRelease))
            return false;
        if (number == -1)
            number = highest + 1;
        return true;
    }
    kdt->Locate(QStringLiteral("NPP"), number);
    // Tells CreateKDT that there is nothing to create; it returns true on a number that is not
    // positive.
    number = -1;
    return true;
}

// Adds the KDT row for the goods item the cursor of dm->Doblist stands on. The KDT header must be
// current with its currency set, and CopyDeclToKdt must be present, since it is called here
// without a test; CreateKDT checks it beforehand. With `moveCosts` the DTS values are written over
// the copied ones, so the copy has to come first.
void AddKDTGoodsRow(bool moveCosts)
{
    TcdsTable *row = dm->kdt_dob;
    row->Append();
    if (TField *kts = DocField(row, "isKTS"))
        kts->SetAsBoolean(false);
    ApplyFieldDefaults(GetKdtSettingsType(), {row}, false, false);
    KdtCopyServices().CopyDeclToKdt({row});
    // The row is not posted on this path; after its loop CreateKDT ends the batch or posts the
    // last row.
    if (!moveCosts)
        return;
    const QString any = QStringLiteral("?");
    // Under method 1 the price is converted from the sheet's currency to that of the KDT at the
    // calculation date: D111 of 1000 at a cross rate of 0.5 gives 500. If no rate is found, G42
    // keeps the value copied from the declaration.
    if (IsCurDtsMethod1(any)) {
        const std::optional<double> rate =
            RefCrossRate(DocText(dm->dts_dob, "D113KV"), DocText(dm->kdt, "G221"), GetDeclCalcDate());
        const QString decimals = DocSetting("ТочностьОкругления42");
        const int digits = decimals.isEmpty() ? 2 : decimals.toInt();
        if (rate)
            DocTrackedAssign(DocField(row, "G42"),
                             FormatFloatUpTo(*rate * DocText(dm->dts_dob, "D111").toDouble(), digits));
    }
    // Method 6 takes the customs value from D13A, the others from TAMST_R0. The same text goes
    // into the rounded and the unrounded field.
    const QString value =
        IsCurDtsMethod6(any) ? DocText(dm->dts_dob, "D13A") : DocText(dm->dts_dob, "TAMST_R0");
    DocTrackedAssign(DocField(row, "G45"), value);
    DocTrackedAssign(DocField(row, "G45notRound"), value);
    // G46 is remembered because the G45 handler called next may change it without passing through
    // DocTrackedAssign. If it differs afterwards, the correction is recorded here by hand.
    const QString g46 = DocText(row, "G46");
    if (TField *g45 = DocField(row, "G45"))
        dm->kdt_dobG45Change(g45);
    if (DocText(row, "G46") != g46 && KdtCopyServices().AddCorrection)
        KdtCopyServices().AddCorrection(CurrentInt(CurrentField(row, "NPP"), 0),
                                        CurrentInt(CurrentField(row, "G32"), 0), QStringLiteral("G46"),
                                        QStringLiteral("1"), DocText(row, "G46"));
    DocTrackedAssign(DocField(row, "G451"), DocText(dm->Doblist, "G451"));
    row->Post();
}

// Makes an adjustment declaration with its registration row and goods rows, or settles on an
// existing one. False means the user declined, the data module is absent or the copying callback
// is not set; a lock or a failed write raises. The goods rows are built from dm->Doblist, whose
// cursor ends on the first row.
bool CreateKDT(int number, bool moveCosts, bool ask)
{
    if (!dm)
        return false;
    s_kdtCreating = true;
    // Runs on each exit, the declined and the failed one included, so the flag behind
    // KdtCreating() cannot stay raised and the correction marks match what is really stored.
    const auto done = qScopeGuard([] {
        s_kdtCreating = false;
        RefreshKDTCorrectionMarks(dm->kdt);
    });
    for (TcdsTable *t : {dm->kdt, dm->kdt_reg, dm->kdt_dob})
        DocOpen(t);
    // The rows are read again because AskKDT decides from kdt being empty and would otherwise go
    // by outdated data.
    dm->kdt->Reload();
    bool afterRelease = false;
    const bool answer = AskKDT(number, moveCosts, afterRelease, ask);
    // Two cases leave here: a refusal, with false, and an existing KDT that AskKDT has located,
    // with true and the number -1.
    if (!answer || number <= 0)
        return answer;
    DocRefuseLocked(QStringLiteral("КДТ"));
    TKdtCopyServices &copy = KdtCopyServices();
    if (!copy.CopyDeclToKdt) {
        ShowNotBuiltYet(QStringLiteral("Перенос сведений декларации в КДТ"));
        return false;
    }
    TcdsTable *kdt = dm->kdt;
    TcdsTable *goods = dm->Doblist;
    // the caller's batch of the goods rows takes the new ones
    const bool ownBatch = !dm->kdt_dob->BatchMode();
    DocInTransaction({kdt, dm->kdt_reg, dm->kdt_dob, dm->correct, dm->Decl, dm->dts, dm->kdt_g47, dm->kdt_gb},
                     [&] {
                         // a failure takes the new rows back before the tables read again
                         const int failing = std::uncaught_exceptions();
                         // The guard also runs when the work succeeds, so it compares the count of
                         // exceptions in flight with the one at entry; a plain test for any
                         // exception would misfire if the whole call were made during another
                         // unwinding. On failure it takes back rows added to the caller's batch
                         // before DocInTransaction reloads the tables.
                         const auto failed = qScopeGuard([ownBatch, failing] {
                             if (!ownBatch && std::uncaught_exceptions() > failing)
                                 DocCancelUpdates(dm->kdt_dob);
                         });
                         kdt->Append();
                         kdt->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
                         kdt->FieldByName(QStringLiteral("NPP"))->SetAsInteger(number);
                         if (moveCosts)
                             CheckDTSNumber(number);
                         // The header is posted before kdt_reg is read again, so that the
                         // registration row can be looked for under the new KDT. One is appended
                         // only if none turns up.
                         kdt->Post();
                         dm->kdt_reg->Reload();
                         if (dm->kdt_reg->IsEmpty()) {
                             dm->kdt_reg->Append();
                             dm->kdt_reg->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
                             dm->kdt_reg->FieldByName(QStringLiteral("NPP"))->SetAsInteger(number);
                         }
                         // Defaults come first and the copy from the declaration afterwards, so
                         // the declaration's values have the last word where both fill a field.
                         ApplyFieldDefaults(GetKdtSettingsType(), {kdt, dm->kdt_reg}, false, false);
                         EditDataSet(kdt);
                         if (afterRelease)
                             DocFill(0, nullptr, kdt, "G45A_1", QStringLiteral("1"));
                         if (TField *date = DocField(kdt, "G542"))
                             date->SetAsVariant(dm->Now().date());
                         copy.CopyDeclToKdt({kdt, dm->kdt_reg});
                         goods->First();
                         // Currency and rate come from the sheet of the first goods item, which is
                         // why goods->First() stands just before. They must be in the header
                         // before the goods loop, since AddKDTGoodsRow converts prices into the
                         // currency in G221.
                         if (moveCosts && IsCurDtsMethod1(QStringLiteral("?"))) {
                             EditDataSet(kdt);
                             DocTrackedAssign(DocField(kdt, "G221"), DocText(dm->dts_dob, "D113KV"));
                             DocTrackedAssign(DocField(kdt, "G23"), DocText(dm->dts_dob, "D113K"));
                             DocPostIfEditing(kdt);
                         }
                         DocPostIfEditing(kdt);
                         DocPostIfEditing(dm->kdt_reg);
                         if (copy.CopyPartyGraphToKdt)
                             for (const char *graph : {"G02", "G08", "G09", "G14"})
                                 copy.CopyPartyGraphToKdt(QLatin1String(graph));
                         goods->First();
                         s_kdtGoodsFilling = true;
                         goods->DisableControls();
                         // the adjustment's goods rows' details follow once, the last row
                         dm->kdt_dob->DisableControls();
                         if (ownBatch)
                             dm->kdt_dob->BeginBatchPost();
                         {
                             // The inner block ends the guard early: controls are back and
                             // KdtGoodsFilling() is false again before the totals are recounted.
                             // The batch is ended inside the block, while the controls are still
                             // off.
                             const auto filled = qScopeGuard([goods] {
                                 s_kdtGoodsFilling = false;
                                 dm->kdt_dob->EnableControls();
                                 goods->EnableControls();
                             });
                             for (goods->First(); !goods->Eof(); goods->Next())
                                 AddKDTGoodsRow(moveCosts);
                             // A batch begun by the caller is not ended here; the caller decides
                             // when it is sent, and just the last row still in edit is posted.
                             if (ownBatch)
                                 dm->kdt_dob->EndBatchPost();
                             else
                                 DocPostIfEditing(dm->kdt_dob);
                         }
                         RecountKdtGoods(dm->kdt_dob);
                         if (copy.CopyDeclRowsToKdt)
                             copy.CopyDeclRowsToKdt({dm->kdt_g47, dm->kdt_gb});
                         CallScriptFunction(QStringLiteral("gtd.docs.kdt.kdt_xml_parts"),
                                            QStringLiteral("kdt_xml_parts"), {DocNd(), number})
                             .callMethod(QStringLiteral("append_kdt"));
                         // If Decl was already in edit this leaves the flag unposted, so the post
                         // on the next step is what stores it.
                         DocSetDeclarationCorrected();
                         DocPostIfEditing(dm->Decl);
                         DocPostIfEditing(kdt);
                         // the declaration's type, in the same transaction (one disk sync)
                         UpdateKDTDeclType();
                     });
    goods->First();
    dm->kdt_dob->First();
    return true;
}

// --- documents created when missing -----------------------------------------------------------

namespace {

// The shape every such creation shares: an existing document answers true;
// a locked declaration raises; No to the question answers false; else the
// rows are written in one transaction.
bool DocCreateWhenMissing(TcdsTable *table, bool exists, const QString &document, const QString &question,
                          const QList<TcdsTable *> &tables, const std::function<void()> &write)
{
    // `exists` is worked out by the caller before this function opens the table. Callers that test
    // IsEmpty() must therefore open the table themselves first. The lock is checked before the
    // question, so the user is not asked about something that cannot be done.
    DocOpen(table);
    if (exists)
        return true;
    DocRefuseLocked(document);
    if (!AskYesNo(question))
        return false;
    DocInTransaction(tables, write);
    return true;
}

// One table holds several kinds of document for a declaration, told apart by Type, so an IsEmpty()
// test would not answer for a single kind. The count is taken from the database.
bool DocODocExists(int type)
{
    TcdsTable *odoc = dm->ODoc;
    return dmsql::Scalar(odoc,
                         dmsql::Text(odoc,
                                     QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :TYPE"),
                                     {"ND", "Type"}),
                         {{QStringLiteral("ND"), DocNd()}, {QStringLiteral("TYPE"), type}})
               .toInt() > 0;
}

// ND and Type are set before the defaults and `fill` run, and the row is posted after them. A
// settings type of 0 or an empty `fill` skips that step. The row is stored before it is opened for
// editing again, so cancelling that edit does not remove the document.
void DocAppendODoc(int type, int settingsType, const std::function<void()> &fill, bool keepEditing)
{
    TcdsTable *odoc = dm->ODoc;
    DocOpen(odoc);
    odoc->Append();
    odoc->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
    odoc->FieldByName(QStringLiteral("Type"))->SetAsInteger(type);
    if (settingsType > 0)
        ApplyFieldDefaults(settingsType, {odoc}, false, false);
    if (fill)
        fill();
    odoc->Post();
    if (keepEditing)
        odoc->Edit(); // the window goes on editing it
}

} // namespace

// Writes a header from the declaration and one line for each goods item. Both tables are opened
// before the call because the emptiness test on the header is evaluated as an argument.
bool CreatePackingApplication()
{
    TcdsTable *head = dd->UpMain;
    TcdsTable *lines = dd->UpDobl;
    TcdsTable *goods = dm->Doblist;
    DocOpen(head);
    DocOpen(lines);
    return DocCreateWhenMissing(
        head, !head->IsEmpty(), QStringLiteral("Заявление на упаковку"),
        QStringLiteral("Заявление на упаковку по данной ДТ не найдено. Сделать новое?"), {head, lines}, [&] {
            constexpr int type = 2060;
            dm->PushGoodsPosition();
            goods->DisableControls();
            const auto restore = qScopeGuard([goods] {
                goods->EnableControls();
                dm->PopGoodsPosition();
            });
            head->Append();
            head->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
            ApplyFieldDefaults(type, {head}, false, false);
            // An unset date is one below 2 * 365 + 32 = 762 days, a slightly wider limit than the
            // 730 used by DocPlaceholder. It takes the date in G542 and is left alone if the
            // settings forbid filling.
            if (TField *dat = DocField(head, "Dat"); dat &&
                                                     (dat->IsNull() || dat->AsDateTime() < 2 * 365.0 + 32) &&
                                                     IsFieldAutoFill(type, QStringLiteral("ctDat")))
                dat->SetAsVariant(CurrentField(dm->Decl, "G542") ? CurrentField(dm->Decl, "G542")->AsVariant()
                                                                 : QVariant());
            // The last argument restricts the write to fields that still hold a placeholder, so a
            // default applied just above is kept.
            DocFill(type, "ctDeclarant", head, "Declarant",
                    OneLine(DocText(dm->Decl, "G142")) + u' ' + OneLine(DocText(dm->Decl, "G143")), true);
            DocFill(type, "ctG06", head, "G06", DocText(dm->Decl, "G06"), true);
            head->Post();
            // The phrase that refers to a supplement; it is cut out of each description below
            // because the supplement's own text is appended there instead.
            QString reference = DocText(dm->decl_reg, "out_all");
            if (reference.isEmpty())
                reference = QStringLiteral("СМ. ДОПОЛНЕНИЕ");
            for (goods->First(); !goods->Eof(); goods->Next()) {
                lines->Append();
                ApplyFieldDefaults(type, {lines}, false, false);
                lines->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
                DocFill(0, nullptr, lines, "MARK", DocText(goods, "G313"), true);
                // Item 2 with G33 "8703", the description "АВТОМОБИЛЬ СМ. ДОПОЛНЕНИЕ" and the
                // supplement "СИНИЙ" gives "2- 8703 АВТОМОБИЛЬ СИНИЙ", apart from spacing. The
                // phrase is removed regardless of case.
                QString description = DocText(goods, "G312");
                description.remove(reference, Qt::CaseInsensitive);
                DocFill(0, nullptr, lines, "G312",
                        DocText(goods, "G32") + QStringLiteral("- ") + DocText(goods, "G33") + u' ' +
                            OneLine(description + u' ' + OneLine(DocText(goods, "G312OUTSIDE"))),
                        true);
                if (TField *kol = DocField(lines, "Kol"); kol && (kol->IsNull() || kol->AsString() == u"-1"))
                    UpdateFieldString(kol, DocText(goods, "G35"));
                lines->FieldByName(QStringLiteral("G32"))
                    ->SetAsInteger(CurrentInt(CurrentField(goods, "G32"), 0));
                // Only a database error drops a single line. Any other exception leaves the loop
                // and rolls back the header and the lines together.
                try {
                    lines->Post();
                } catch (const EDatabaseError &) {
                    CancelDataSet(lines); // this line is dropped, the next one follows
                }
            }
        });
}

bool CreateDealPassport()
{
    TcdsTable *passport = dd->Pasport;
    DocOpen(passport);
    const bool created = DocCreateWhenMissing(
        passport, !passport->IsEmpty(), QStringLiteral("Паспорт сделки"),
        QStringLiteral("Паспорт сделки по данной ДТ не найден. Сделать новый?"), {passport}, [&] {
            passport->Append();
            passport->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
            const int passType = CurrentInt(CurrentField(passport, "PASP_TYPE"), 0);
            // The settings type follows the passport type: 1 gives 2030, 3 gives 2032, anything
            // else 2031. FillDealPassportFromDecl repeats this choice, so the two must be changed
            // together.
            ApplyFieldDefaults(passType == 1 ? 2030 : passType == 3 ? 2032 : 2031, {passport}, false, false);
            if (TField *sum = DocField(passport, "SUM_K"))
                sum->Clear();
            TcdsTable *register_ = dd->PASP;
            const QVariantMap row = DocFirstRow(
                register_,
                dmsql::Text(register_, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"), {"PASP", "ND"}),
                {{QStringLiteral("ND"), DocNd()}});
            // A number found in the register wins, even over a default. Without a register row the
            // field is cleared if it is "*" or if the passport's date is still a placeholder;
            // otherwise it is kept.
            if (TField *number = DocField(passport, "PASP_S")) {
                if (!row.isEmpty())
                    UpdateFieldString(number, row.value(QStringLiteral("PASP")).toString());
                else if (number->AsString() == u"*" || DocPlaceholder(DocField(passport, "DATA_PS")))
                    number->Clear();
            }
            FillDealPassportFromDecl();
            passport->Post();
        });
    if (created) {
        // `created` is also true for a passport that was there before, so an old one with a type
        // outside 1 to 3 is corrected here as well. This post comes after the creation's
        // transaction has been committed.
        TField *kind = CurrentField(passport, "PASP_TYPE");
        const int k = kind ? CurrentInt(kind, 0) : 0;
        if (kind && k != 1 && k != 2 && k != 3) {
            EditDataSet(passport);
            kind->SetAsInteger(IsDeclTypeCond2() ? 1 : 2);
            passport->Post();
        }
    }
    return created;
}

// Fills the passport row, which the caller must have in edit and posts afterwards. Each field is
// subject to its control's setting for the passport type but not to a placeholder test, so calling
// this on a filled passport replaces its values.
void FillDealPassportFromDecl()
{
    TcdsTable *p = dd->Pasport;
    const int passType = CurrentInt(CurrentField(p, "PASP_TYPE"), 0);
    const int type = passType == 1 ? 2030 : passType == 3 ? 2032 : 2031;
    TcdsTable *decl = dm->Decl;
    const bool hasDts = dm->dts->Active() && !dm->dts->IsEmpty();
    const bool cond1 = IsDeclTypeCond1();
    // The two conditions are made exclusive, with the first taking precedence. The choices below
    // can then test cond1 alone once either is known to hold.
    const bool cond2 = !cond1 && IsDeclTypeCond2();
    // Without G094C the whole group of party fields is left alone. The "A" variants of name and
    // address are preferred when filled, and P_KPP is written only if G092A is empty.
    if (!DocText(decl, "G094C").isEmpty()) {
        const bool g092a = !DocText(decl, "G092A").isEmpty();
        DocFill(type, "ctG022", p, "P5", OneLine(DocText(decl, g092a ? "G092A" : "G092")));
        DocFill(type, "ctG023", p, "P6",
                OneLine(DocText(decl, !DocText(decl, "G093A").isEmpty() ? "G093A" : "G093")));
        if (!g092a)
            DocFill(type, "ctKPP", p, "P_KPP", DocText(decl, "G097"));
        DocFill(type, "ctG021", p, "OKPOU", DocText(decl, "G091"));
        DocFill(type, "ctG024c", p, "INN", DocText(decl, "G094C"));
        DocFill(type, "ctG020", p, "OGRN", DocText(dm->decl_reg, "G090"));
    }
    // VAL_S has two sources: with G24 starting with 5 it comes from G084C or G024C by the
    // condition, otherwise from G284. With a leading 5 and neither condition it is not touched.
    const bool g24Code5 = DocText(decl, "G24").startsWith(u'5');
    if (g24Code5 && (cond1 || cond2))
        DocFill(type, "ctG284", p, "VAL_S", DocText(decl, cond1 ? "G084C" : "G024C"));
    if (cond1 || cond2) {
        DocFill(type, "ctG082", p, "FIRMA",
                OneLine(hasDts ? DocText(dm->dts, cond1 ? "D022" : "D092")
                               : DocText(decl, cond1 ? "G022" : "G082")));
        DocFill(type, "ctG083", p, "ADR",
                OneLine(hasDts ? DocText(dm->dts, cond1 ? "D023" : "D093")
                               : DocText(decl, cond1 ? "G023" : "G083")));
        DocFill(type, "ctG11X", p, "G11X", DocText(decl, "G17A"));
    }
    DocFill(type, "ctG282", p, "P2", DocText(decl, "G282"));
    DocFill(type, "ctG283", p, "P3", DocText(decl, "G283"));
    if (!g24Code5)
        DocFill(type, "ctG284", p, "VAL_S", DocText(decl, "G284"));
    DocFill(type, "ctG11", p, "KSP", DocText(decl, "G11"));
    TcdsTable *g44 = dm->Decl_G44;
    // The first document with this code by goods number, then by UNIQ. If there is none, the
    // contract number is written empty and the date is cleared, where the settings allow it.
    const QVariantMap contract = DocFirstRow(
        g44,
        dmsql::Text(g44,
                    QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :CODE ORDER BY %5, %6"),
                    {"G442", "G443", "ND", "G441", "G32", "UNIQ"}),
        {{QStringLiteral("ND"), DocNd()}, {QStringLiteral("CODE"), QStringLiteral("03011")}});
    DocFill(type, "ctG444A", p, "KONTR", contract.value(QStringLiteral("G442")).toString());
    if (TField *date = DocField(p, "DAT_K"); date && IsFieldAutoFill(type, QStringLiteral("ctG444B")))
        date->SetAsVariant(contract.value(QStringLiteral("G443")));
    const QString currency = DocText(decl, "G221");
    const TRefValue valuta = RefLookup(QStringLiteral("Valname"), QStringLiteral("BUK"), currency);
    // If the reference has no such currency, the text from G221 itself is used.
    const QString digital = valuta.found() ? valuta.text("KOD") : currency;
    DocFill(type, "ctG221", p, "VAL_Z", digital);
    DocFill(type, "ctGB34", p, "VAL_P", digital);
    DocFill(type, "ctG204", p, "F_RAS", DocText(decl, "G204"));
    DocFill(type, "ctNumDop", p, "UPK", DocText(decl, "G202"));
}

namespace {

// Shared by the specification and the loading act; the flag adds the fields that only the
// specification has. Each write requires a placeholder, so what the defaults or the user entered
// is kept. G442 and G3161 come from the goods item that is current at the time.
void DocFillODoc(bool specification)
{
    TcdsTable *odoc = dm->ODoc;
    TcdsTable *decl = dm->Decl;
    TcdsTable *goods = dm->Doblist;
    const auto lines = [&](const char *a, TDataSet *tb, const char *b) {
        return DocText(decl, a) + QStringLiteral("\r\n") + DocText(tb, b);
    };
    DocFill(0, nullptr, odoc, "G02", lines("G022", decl, "G023"), true);
    DocFill(0, nullptr, odoc, "G08", lines("G082", decl, "G083"), true);
    if (specification)
        DocFill(0, nullptr, odoc, "G442", DocText(goods, "G442"), true);
    DocFill(0, nullptr, odoc, "G18", lines("G181", goods, "G3161"), true);
    TcdsTable *g44 = dm->Decl_G44;
    QStringList contracts;
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(
        g44,
        dmsql::Text(g44,
                    QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :CODE ORDER BY %5, %6"),
                    {"G442", "G443", "ND", "G441", "G32", "UNIQ"}),
        {{QStringLiteral("ND"), DocNd()}, {QStringLiteral("CODE"), QStringLiteral("03011")}});
    // Number and date of each contract are joined into one text: "12/A" of 1 February 2024 gives
    // "12/A 01.02.2024". Trimming removes the trailing space of a contract without a date.
    for (q->First(); !q->Eof(); q->Next())
        contracts << (q->Fields(0)->AsString() + u' ' + DocDateText(q->Fields(1)->AsVariant())).trimmed();
    DocFill(0, nullptr, odoc, "G444", contracts.join(QStringLiteral(", ")), true);
    DocFill(0, nullptr, odoc, "Sign1", DocSetting("БрокерРуководитель"), true);
    if (specification) {
        DocFill(0, nullptr, odoc, "Sign2", DocSetting("БрокерБухгалтер"), true);
        DocFill(0, nullptr, odoc, "KodVal", DocText(decl, "G221"), true);
    }
}

} // namespace

void FillSpecificationFromDecl()
{
    DocFillODoc(true);
}

void FillLoadingActFromDecl()
{
    DocFillODoc(false);
}

// The specification, like the loading act below, is left in edit after it is stored. If it exists
// already, true is returned without opening it for editing.
bool CreateSpecification()
{
    return DocCreateWhenMissing(dm->ODoc, DocODocExists(1), QStringLiteral("Спецификацию"),
                                QStringLiteral("Спецификация не найдена! Сделать новую?"), {dm->ODoc},
                                [] { DocAppendODoc(1, 5001, &FillSpecificationFromDecl, true); });
}

// This document gets neither defaults nor data from the declaration, just its key and type, and is
// not left in edit.
bool CreateConditionalReleaseApplication()
{
    return DocCreateWhenMissing(dm->ODoc, DocODocExists(4), QStringLiteral("Заявление"),
                                QStringLiteral("Заявление не найдено! Сделать новое?"), {dm->ODoc},
                                [] { DocAppendODoc(4, 0, {}, false); });
}

bool CreateLoadingAct()
{
    return DocCreateWhenMissing(dm->ODoc, DocODocExists(3), QStringLiteral("Акт загрузки"),
                                QStringLiteral("Акт загрузки не найден! Сделать новый?"), {dm->ODoc},
                                [] { DocAppendODoc(3, 5003, &FillLoadingActFromDecl, true); });
}

bool CreateClosingApplication()
{
    TcdsTable *zayv = dd->Zayv;
    DocOpen(zayv);
    return DocCreateWhenMissing(zayv, !zayv->IsEmpty(), QStringLiteral("Заявление на закрытие неполной ДТ"),
                                QStringLiteral("Заявление на закрытие неполной ДТ не найдено! Сделать новое"),
                                {zayv}, [zayv] {
                                    // The row is stored with its key first and the defaults follow
                                    // in a second edit. Both posts lie in one transaction, so
                                    // failing defaults take the bare row back too.
                                    zayv->Append();
                                    zayv->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
                                    zayv->Post();
                                    zayv->Edit();
                                    ApplyFieldDefaults(2078, {zayv}, false, false);
                                    zayv->Post();
                                });
}

bool CreateInspectionAct()
{
    TcdsTable *head = dd->atd_h;
    TcdsTable *cars = dd->atd_avto;
    DocOpen(head);
    DocOpen(cars);
    return DocCreateWhenMissing(
        head, !head->IsEmpty(), QStringLiteral("Акт таможенного досмотра"),
        QStringLiteral("Акт таможенного досмотра не найден! Сделать новый?"), {head, cars}, [head, cars] {
            constexpr int type = 2051;
            head->Append();
            head->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
            head->FieldByName(QStringLiteral("ATD_TYPE"))->SetAsInteger(1);
            head->Post();
            head->Edit();
            ApplyFieldDefaults(type, {head}, false, false);
            // Set after the defaults, so these two fields end as 0 whatever the settings say.
            for (const char *name : {"GOOD_TYPE", "ARR_TYPE"})
                if (TField *f = DocField(head, name))
                    f->SetAsInteger(0);
            head->Post();
            // Leaves only the work function: the act just written is still committed, and the
            // existing vehicle rows are kept.
            if (!cars->IsEmpty())
                return;
            cars->Append();
            cars->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
            cars->FieldByName(QStringLiteral("ATD_TYPE"))->SetAsInteger(1);
            cars->FieldByName(QStringLiteral("NPP"))->SetAsInteger(1);
            // In contrast to the header, the zeros and false values are written before the
            // defaults are applied, so the settings can still replace them.
            for (const char *name :
                 {"EURO", "OS_NUM", "OS_VED", "KOMPON", "REAR_WHEEL_OS", "FRONT_SUSP_TYPE", "REAR_SUSP_TYPE"})
                if (TField *f = DocField(cars, name))
                    f->SetAsInteger(0);
            for (const char *name : {"SLEEP_PLACE", "FULL_HEIGHT"})
                if (TField *f = DocField(cars, name))
                    f->SetAsBoolean(false);
            ApplyFieldDefaults(type, {cars}, false, false);
            cars->Post();
        });
}

bool PrepareAccompanyingDocument()
{
    TcdsTable *doc = dd->TOVSOPR;
    DocOpen(doc);
    // The answer is not used. What counts for the caller is whether a document is there
    // afterwards, which the last line tests for the existing, the created and the declined case
    // alike.
    DocCreateWhenMissing(
        doc, !doc->IsEmpty(), QStringLiteral("Товаросопроводительный документ"),
        QStringLiteral("Товаросопроводительный документ по данной ДТ не найден! Сделать новый"), {doc},
        [doc] {
            doc->Append();
            doc->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
            ApplyFieldDefaults(2077, {doc}, false, false);
            FillTovSoprFromDecl();
            doc->Post();
        });
    return !doc->IsEmpty();
}

// Takes the goods data from the current item and does not move the cursor. The row must be in
// edit; the caller posts it. Values are written over what is there wherever the control allows.
void FillTovSoprFromDecl()
{
    constexpr int type = 2077;
    TcdsTable *doc = dd->TOVSOPR;
    TcdsTable *decl = dm->Decl;
    TcdsTable *goods = dm->Doblist;
    // The control name is put together as "ct" plus the field name. The temporary byte array lives
    // until the end of the full call, so handing over its data pointer is valid.
    for (const char *name : {"G022", "G023", "G082", "G083"})
        DocFill(type, (QByteArray("ct") + name).constData(), doc, name, DocText(decl, name));
    DocFill(type, "ctG032", doc, "G032", DocText(decl, "G17B"));
    const QString g35 = DocText(goods, "G35"), g38 = DocText(goods, "G38");
    // The two quantities are shown as "120/100". The field is left alone only if both are empty;
    // with one missing the slash still appears.
    if (!(g35 + g38).isEmpty())
        DocFill(type, "ctBrutto", doc, "Brutto", g35 + u'/' + g38);
    DocFill(type, "ctMarka", doc, "Marka", DocText(goods, "G312"));
    DocFill(type, "ctKol", doc, "Kol", DocText(goods, "G311"));
    DocFill(type, "ctVid_mesta", doc, "Vid_mesta", DocText(goods, "G313"));
    DocFill(type, "ctN_kont", doc, "N_kont", OneLine(DocText(goods, "G3161")));
    // The date's control is derived from its field name: "Data_16" without its first five
    // characters is "16", which gives "ctData_16". A null date name means the document has no date
    // field. If no document was found, empty texts are written.
    const auto fillDoc = [&](const char *control, const char *number, const char *date,
                             const QVariantMap &row) {
        DocFill(type, control, doc, number, row.value(QStringLiteral("G442")).toString());
        if (date && *date)
            DocFill(type, (QByteArray("ctData_") + QByteArray(date).mid(5)).constData(), doc, date,
                    DocDateText(row.value(QStringLiteral("G443"))));
    };
    fillDoc("ctN16", "N16", "Data_16", DocGoodsG44(QString(), QString()));
    fillDoc("ctN13", "N13", "Data_13", DocGoodsG44(QStringLiteral("03"), QStringLiteral("03011")));
    fillDoc("ctN14", "N14", "Data_14", DocGoodsG44(QStringLiteral("03"), QStringLiteral("03012")));
    fillDoc("ctTr_doc", "Tr_doc", nullptr, DocGoodsG44(QStringLiteral("02"), QString()));
    fillDoc("ctN10", "N10", nullptr, DocGoodsG44(QStringLiteral("01"), QString()));
}

void OfferVehicleEntryDeclaration()
{
    TcdsTable *entry = dd->autodecl;
    DocOpen(entry);
    if (!entry->IsEmpty())
        return;
    // The emptiness has just been tested, hence the plain false. The result is dropped: declining
    // simply leaves the declaration without this document.
    DocCreateWhenMissing(
        entry, false, QStringLiteral("Въездную декларацию"),
        QStringLiteral("Въездная декларация не найдена. Сделать новую"), {entry}, [entry] {
            MainServices().ListLocateDecl(nullptr);
            entry->Append();
            entry->FieldByName(QStringLiteral("ND"))->SetAsString(DocNd());
            entry->FieldByName(QStringLiteral("typ"))->SetAsInteger(IsDeclTypeCond1() ? 1 : 0);
            DocFill(0, nullptr, entry, "VVTyp", QStringLiteral("1"));
            entry->Post();
        });
}

// --- the vehicle card -------------------------------------------------------------------------

bool NoVehicleCard()
{
    // Counts in the database by ND alone, so the answer covers the whole declaration and does not
    // depend on which rows the card table currently holds.
    TcdsTable *cards = dd->CardTs;
    return dmsql::Scalar(cards,
                         dmsql::Text(cards, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {"ND"}),
                         {{QStringLiteral("ND"), DocNd()}})
               .toInt() == 0;
}

// Returns whether the declaration has a vehicle card afterwards. A missing card is first looked
// for through LoadCardTsFromAvt, and only if that fails is the user asked to make an empty one.
// The lock is checked before either, since both write.
bool PrepareVehicleCard()
{
    TcdsTable *cards = dd->CardTs;
    DocOpen(cards);
    if (NoVehicleCard()) {
        DocRefuseLocked(QStringLiteral("Карточку транспортного средства"));
        if (!dd->LoadCardTsFromAvt(DocNd(), false)) {
            const QString question =
                QStringLiteral("Карточка транспортного средства по товару № %1 не найдена! Сделать новую?")
                    .arg(DocText(dm->Doblist, "G32"));
            if (AskYesNo(question))
                DocInTransaction({cards}, [cards] {
                    cards->Append();
                    cards->FieldByName(QStringLiteral("P_TS"))->SetAsString(QStringLiteral("А"));
                    ApplyFieldDefaults(GetCardTsSettingsTypeOf(cards), {cards}, false, false);
                    FillCardTsFromDecl(cards);
                    cards->Post();
                });
        }
    }
    // Counted again instead of remembered, so a card loaded, a card created and a refusal all give
    // the right answer.
    return !NoVehicleCard();
}

// Puts the card into edit and leaves the post to the caller. Goods number and settings type are
// read from the card row itself, so that row must be current. Fields written with a placeholder
// test keep earlier entries, the owner's fields further down do not.
void FillCardTsFromDecl(TDataSet *cards)
{
    if (!cards)
        return;
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    EditDataSet(cards);
    DocFill(0, nullptr, cards, "STRVYVOZ", DocText(decl, "G15A"), true);
    // Number and date come from the same document and are replaced together: a number already
    // entered keeps its date as well. Without a matching document both end up empty.
    if (TField *number = DocField(cards, "NUMODOB"); number && DocPlaceholder(number)) {
        TcdsTable *g44 = dm->Decl_G44;
        const QVariantMap row = DocFirstRow(
            g44,
            dmsql::Text(
                g44,
                QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :G32 AND %5 = :GR ORDER BY %6"),
                {"G442", "G443", "ND", "G32", "GR_DOC", "UNIQ"}),
            {{QStringLiteral("ND"), DocNd()},
             {QStringLiteral("G32"), CurrentInt(DocField(cards, "G32"), 0)},
             {QStringLiteral("GR"), QStringLiteral("01")}});
        UpdateFieldString(number, row.value(QStringLiteral("G442")).toString());
        if (TField *date = DocField(cards, "DATODOB"))
            date->SetAsVariant(row.value(QStringLiteral("G443")));
    }
    const QString g07 = DocText(decl, "G07");
    DocFill(0, nullptr, cards, "GTD", g07, true);
    // The goods number is padded to seven digits, so item 12 gives "0000012", and is combined with
    // the customs code and date taken from G07. A valid date before 2023 selects variant 1 of the
    // format, a later or unreadable one variant 0.
    if (DocPlaceholder(DocField(cards, "NUMCARD")) && DocField(cards, "NUMCARD")) {
        const QString number =
            QStringLiteral("%1").arg(CurrentInt(DocField(cards, "G32"), 0), 7, 10, QLatin1Char('0'));
        const QDate date = DocNumberDate(g07);
        UpdateFieldString(DocField(cards, "NUMCARD"),
                          FormatDocNumberNoPrefix(DocNumberCustomsCode(g07), number,
                                                  date.isValid() && date < QDate(2023, 1, 1) ? 1 : 0, date));
    }
    // From here on the owner's data is taken from the declaration on each call, without a
    // placeholder test, so corrections made there reach the card when it is filled again.
    DocFill(0, nullptr, cards, "KPP", DocText(decl, "G097"));
    DocFill(0, nullptr, cards, "INN", DocText(decl, "G094C"));
    DocFill(0, nullptr, cards, "OKPO", DocText(decl, "G091"));
    DocFill(0, nullptr, cards, "OGRN", DocText(reg, "G090"));
    DocFill(0, nullptr, cards, "NAMESOB", OneLine(DocText(decl, "G092")));
    DocFill(0, nullptr, cards, "SOBPOST", DocText(reg, "G093POST"));
    DocFill(0, nullptr, cards, "SOBSUBD", DocText(reg, "G093SUBD"));
    DocFill(0, nullptr, cards, "SOBCITY", DocText(reg, "G093CITY"));
    // Empty parts are left out, so a missing house or room leaves no stray comma in the street
    // text.
    QStringList street;
    for (const char *name : {"G093STREET", "G09House", "G09Room"})
        if (const QString t = DocText(reg, name); !t.isEmpty())
            street << t;
    DocFill(0, nullptr, cards, "SOBSTREET", street.join(QStringLiteral(", ")));
    // Composed from the card's own fields, not from the declaration, so it has to follow the lines
    // that fill postcode, region, city and street.
    DocFill(0, nullptr, cards, "ADRESSOB",
            ComposeAddressText(GetCardTsSettingsTypeOf(cards), DocField(cards, "SOBPOST"), nullptr,
                               DocField(cards, "SOBSUBD"), DocField(cards, "SOBCITY"), nullptr,
                               DocField(cards, "SOBSTREET"), nullptr, nullptr));
    // the owner's OKPO from the register of legal entities when the declaration has none
    if (TField *okpo = DocField(cards, "OKPO");
        okpo && okpo->AsString().isEmpty() && !(DocText(cards, "INN") + DocText(cards, "KPP")).isEmpty())
        if (const QString found = MainServices().RegisterOkpo(DocText(cards, "INN"), DocText(cards, "KPP"));
            !found.isEmpty())
            UpdateFieldString(okpo, found);
    // The type's change handler is called by hand, and only for a code of exactly two characters;
    // an empty or longer text is passed over.
    if (TField *tipts = DocField(cards, "TIPTS"); tipts && tipts->AsString().size() == 2)
        dd->CardTsTIPTSChange(tipts);
}

namespace {

// The cards built or copied by the secondary documents' module are filled
// from the declaration by the routine above.
const bool s_docFillCardInstalled = [] {
    // Done while the program's static data is set up, so no explicit call is needed. The bool
    // serves only to give the lambda an initialiser to run in.
    Tdd::FillCardTsFromDeclHook() = &FillCardTsFromDecl;
    return true;
}();

} // namespace
