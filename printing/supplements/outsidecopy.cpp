// SPDX-License-Identifier: GPL-3.0-or-later
// The copies of the additional-information editor: records of a point into
// other goods items, a goods item into the others, records of other
// declarations, box 44 documents of other declarations and of the scripts'
// templates, and the containers or packages appended to the traditional
// goods name. Every copy goes through the new-record rules first and runs in
// one transaction of the table's database: a failure leaves the tables as
// they were.
#include "printing/supplements/outsideedit.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/outtypes.h"
#include "declaration/pickers/gtdscripts.h"
#include "declaration/pickers/linkobj.h"
#include "framework/controls/zrn_controls.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/util/strutils.h"
#include "platform/com/comptr.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "printing/supplements/supplementsdb_p.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QScopeGuard>

#include <optional>

namespace {

// Handed to the script calls of the template, link and check commands, so they all address one
// module; ShowG44DocumentList uses a module name of its own.
const QString &outsideCopyModule()
{
    static const QString module = QStringLiteral("gtd.docs.outside");
    return module;
}

// Both bounds belong to the range: with 130 and 144 the points 130 and 144 match and 145 does not.
bool outsideCopyIn(int v, int low, int high)
{
    return v >= low && v <= high;
}

// The second range is the first moved by 50: KdtPointToDeclPoint turns the adjustment point 187
// into 137. outsideEditIsBox44Point holds the same ranges for the editor, so a change of one has
// to be made in the other as well.
bool outsideCopyBox44(int point)
{
    return outsideCopyIn(point, 130, 144) || outsideCopyIn(point, 180, 194);
}

// Points whose copies keep the declaration's field rules quiet.
bool outsideCopyBulkPoint(int point)
{
    // CopyRecordsToGoods hands the answer to outsideCopyQuiet; for a point outside this list no
    // lock is taken and the field rules stay active while the copies are posted.
    return point == 81 || point == 167 || outsideCopyIn(point, 130, 144) || outsideCopyIn(point, 180, 194) ||
           outsideCopyIn(point, 201, 203) || outsideCopyIn(point, 231, 233) ||
           outsideCopyIn(point, 241, 243) || outsideCopyIn(point, 251, 253);
}

// A null table and a field the table lacks both give an empty text, which becomes 0 when a caller
// turns it into a number.
QString outsideCopyText(TDataSet *table, const QString &name)
{
    TField *f = table ? table->FindField(name) : nullptr;
    return f ? f->AsString() : QString();
}

const QString &outsideCopyNoGoods()
{
    static const QString text = QStringLiteral("Невозможно завершить операцию. Отсутствует номер товара!");
    return text;
}

// The host's bracket around a change of many records (BeginUpdate, EndUpdate).
class TOutsideCopyBracket
{
public:
    // Asks the window service once and keeps its interface. Without a service, or without that
    // interface, m_updatable stays empty and the object does nothing. It must be a named local: a
    // temporary would close the bracket in the same statement.
    TOutsideCopyBracket()
    {
        ComPtr<IUnknown> window;
        GetServerService(window);
        if (window && Supports(window.get(), m_updatable))
            m_updatable->BeginUpdate();
    }
    // Runs on a throw as well, so a failed copy does not leave the host inside an open update.
    ~TOutsideCopyBracket()
    {
        if (m_updatable)
            m_updatable->EndUpdate();
    }
    // A copied bracket would call EndUpdate twice for one BeginUpdate, so copying is ruled out.
    TOutsideCopyBracket(const TOutsideCopyBracket &) = delete;
    TOutsideCopyBracket &operator=(const TOutsideCopyBracket &) = delete;

private:
    ComPtr<IZRNUpdatable> m_updatable;
};

// The declaration's field rules held while the work runs.
template <typename Work> void outsideCopyQuiet(bool quiet, Work work)
{
    // While the lock is held, tableDataChange and UpdateStatus of the editor return at once, as
    // both ask dm->ChangeLock(). Quantities and the status line are then not worked out again for
    // each copy.
    if (quiet && dm)
        dm->PushChangeLock(true);
    // Made before the work starts, so a throw from a post still pops the lock. It tests the same
    // two conditions as the push, which keeps pushes and pops paired.
    const auto release = qScopeGuard([quiet] {
        if (quiet && dm)
            dm->PopChangeLock();
    });
    work();
}

// The goods item of the table's current record, posted first; raises without one.
int outsideCopyRecordGoods(TcdsTable *table)
{
    // Posting first means that a goods number just typed in is already part of the record when it
    // is read below.
    PostIfEditing(table);
    TField *goods = table->FindField(OutsideEditState().GoodsFieldName);
    // A missing goods field, an empty view and a null goods number all raise the same message, so
    // a caller can rely on the returned number when it leaves that item out.
    if (!goods || table->IsEmpty() || goods->IsNull())
        throw EZRNError(outsideCopyNoGoods());
    return goods->AsInteger();
}

// Numbers the copies from the table's largest number on, one reading for all.
class TOutsideCopyCounting
{
public:
    // dm is used here without a test, so make this object only after dm has been checked, as the
    // copy methods do at their start. A table without an auto-increment field leaves NextCounter
    // as it is.
    explicit TOutsideCopyCounting(TfmOutsideEdit &editor) : m_editor(editor)
    {
        TcdsTable *model = editor.ModelTable();
        if (model->AutoIncField())
            editor.NextCounter = dm->GetNextTableNumber(model, model->AutoIncField()->FieldName());
    }
    // Set back on a throw too, so that a later single insert does not start from the number read
    // for this run.
    ~TOutsideCopyCounting() { m_editor.NextCounter = 0; }
    TOutsideCopyCounting(const TOutsideCopyCounting &) = delete;
    TOutsideCopyCounting &operator=(const TOutsideCopyCounting &) = delete;

private:
    TfmOutsideEdit &m_editor;
};

} // namespace

// --- between goods items ---

void TfmOutsideEdit::copyRecordTo(TcdsTable *target, const QStringList &values, int goodsItem)
{
    // Append runs the target's OnNewRecord, which CopyRecordsToGoods has taken from the
    // declaration's table. The editor's own rules are not tied to this subset, so InitNewRecord is
    // called for them below.
    target->Append();
    // the new-record rules of the editor, the copied record being the one left
    RememberedValues = values;
    // The flag can be left from an insert by hand into an empty view. A copy does have a record it
    // comes from, so the flag is cleared before InitNewRecord runs.
    InsertingIntoEmpty = false;
    InitNewRecord(target);
    SetFieldValues(target, values, false);
    if (TField *f = target->FindField(QStringLiteral("ND")))
        f->SetAsString(nd());
    // Written after the values, because those can carry the goods number of the source record and
    // would overwrite the target's.
    target->FieldByName(OutsideEditState().GoodsFieldName)->SetAsInteger(goodsItem);
    target->Post();
}

void TfmOutsideEdit::CopyRecordsToGoods(bool chosen)
{
    // Works in three stages: collect the target goods items, read the values of the selected
    // records or of the current one, then write each record into each target inside one
    // transaction. Two records and the targets 1, 3 and 4 make 6 copies.
    if (!dm || !EditTable)
        return;
    CheckMoreThanOneGoods();
    TcdsTable *table = EditTable.get();
    const int own = outsideCopyRecordGoods(table);
    QList<int> targets;
    if (!chosen) {
        if (!AskYesNo(QStringLiteral("Вы действительно хотите скопировать данные во все товары?")))
            return;
        const int count = goodsItemCount();
        // Goods numbers are taken as running from 1 to the count. With 4 items and the record in
        // item 2 the targets are 1, 3 and 4; a copy into item 2 would double the record.
        for (int i = 1; i <= count; ++i)
            if (i != own)
                targets << i;
    } else {
        TSelectionList list;
        if (!SelectGoodsItems(nd(), own, &list) || list.isEmpty())
            return;
        // The choice comes back as texts. One that is no whole number turns into 0 and is left
        // out, as is a number below 1.
        for (const TSelectionItem &item : list)
            if (const int g = item.text.trimmed().toInt(); g > 0)
                targets << g;
    }
    CurrentGoodsOnly = false;
    // the values first: the copies change the records the table shows
    QList<QStringList> records;
    const QList<int> selected = Grid->SelectedRecNos();
    const QVariant position = table->BeginKeepPosition();
    // A selection counts from two records on; with one or none the current record is copied.
    // SetRecNo moves the table, so its position is kept before this loop and given back at the
    // end.
    if (selected.size() > 1) {
        for (int recNo : selected) {
            table->SetRecNo(recNo);
            records << GetFieldValues(table).lines;
        }
    } else {
        records << GetFieldValues(table).lines;
    }
    const TNodeData *point = SelectedPoint();
    // Declared before the guard that enables the controls, so it is destroyed after that guard:
    // the host's update ends only when the controls are connected again.
    const TOutsideCopyBracket bracket;
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    outsideCopyQuiet(point && outsideCopyBulkPoint(point->Kind), [&] {
        const TOutsideCopyCounting counting(*this);
        // the copies go to a plain subset of the declaration's records: the
        // view of the editor is not sorted again at every post
        std::unique_ptr<TcdsTable> target = ModelTable()->CreateSubset(
            QStringLiteral("ND"), {TVarRec(QVariant(nd()))}, true, true, -1, true, true);
        // Raised before anything is written; the guard in outsideCopyQuiet still pops the lock on
        // the way out.
        if (!target)
            throw EZRNError(
                QStringLiteral("Таблица %1 не входит в модуль данных декларации").arg(BaseTableName));
        // the declaration's own rules of the table hold for the copies
        TcdsTable *source = ModelTable();
        target->BeforePost = source->BeforePost;
        target->OnNewRecord = source->OnNewRecord;
        target->AfterPost = source->AfterPost;
        try {
            SupplementTogether(target.get(), [&] {
                for (const QStringList &values : records)
                    for (int g : targets)
                        copyRecordTo(target.get(), values, g);
            });
        } catch (...) {
            // The subset goes first, then the view is read again without the copies that were
            // undone. The error travels on to the caller, so the marking of changed points further
            // down is not reached.
            target.reset();
            RefreshView(true);
            throw;
        }
    });
    RefreshView();
    if (point)
        for (int g : targets)
            MarkPointChanged(point->Kind, g);
    table->EndKeepPosition(position);
    if (selected.size() > 1)
        Grid->ResetSelection();
}

void TfmOutsideEdit::CopyPointToAllGoods()
{
    if (!dm || !EditTable)
        return;
    // Goods mode is needed because the whole view is taken as the current item's records; with all
    // goods shown, records of other items would become sources too.
    if (!GoodsMode) {
        ShowWarningMsg(QStringLiteral(
            "Внимание! Данная операция может быть совершена только в режиме просмотра одного товара!"));
        return;
    }
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    if (table->IsEmpty() ||
        !AskYesNo(QStringLiteral(
            "Внимание! Данные по текущему пункту будут добавлены в другие товары. Продолжаем")))
        return;
    TField *goods = table->FindField(OutsideEditState().GoodsFieldName);
    if (!goods)
        throw EZRNError(outsideCopyNoGoods());
    CurrentGoodsOnly = false;
    setEnabled(false);
    const auto enableWindow = qScopeGuard([this] { setEnabled(true); });
    const int own = currentGoodsItem();
    QList<QStringList> records;
    const QVariant position = table->BeginKeepPosition();
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    // The view is read to its end before the first append: the copies go into this same table, and
    // a walk over it while it grows could meet them.
    for (table->First(); !table->Eof(); table->Next())
        records << GetFieldValues(table).lines;
    const int count = goodsItemCount();
    const TOutsideCopyCounting counting(*this);
    SupplementTogether(table, [&] {
        for (int g = 1; g <= count; ++g) {
            if (g == own)
                continue;
            for (const QStringList &values : records) {
                table->Append();
                SetFieldValues(table, values, true);
                AssignCounter(table);
                // After SetFieldValues, since the values name the goods item the record was read
                // from.
                goods->SetAsInteger(g);
                try {
                    table->Post();
                } catch (const EDatabaseError &e) {
                    // the goods item has a record with that key already: that one stays
                    if (e.Kind() != TDbErrorKind::DuplicateKey)
                        throw;
                    // Ends the refused insert, so the next Append starts from a settled table.
                    // With 3 goods items and 2 records up to 4 copies are made, less those refused
                    // here.
                    CancelIfEditing(table);
                }
            }
        }
    });
    table->EndKeepPosition(position);
}

void TfmOutsideEdit::CopyGoodsToOtherGoods()
{
    // Replaces where CopyPointToAllGoods adds. The condition names no point, so the records of the
    // whole table are exchanged and not just those of the selected point. With 3 goods items and 5
    // records in item 2, items 1 and 3 end with 5 records each.
    if (!dm || !EditTable)
        return;
    CheckMoreThanOneGoods();
    CurrentGoodsOnly = false;
    if (!AskYesNo(QStringLiteral(
            "Внимание! Существующая информация по все товарам, кроме текущего, будет утрачена. Продолжаем?")))
        return;
    TcdsTable *table = EditTable.get();
    const int own = outsideCopyRecordGoods(table);
    TcdsTable *source = ModelTable();
    const TSchemaSqlNames names(source);
    QString where = names.Column(QStringLiteral("ND")) + QStringLiteral(" = :ND");
    const bool adjustment = NppField != nullptr;
    if (adjustment)
        where += QStringLiteral(" AND %1 = :NPP").arg(names.Column(QStringLiteral("NPP")));
    const QString goodsColumn = names.Column(OutsideEditState().GoodsFieldName);
    // the statement on the table's records of the declaration, its values bound
    const auto bind = [&](const QString &sql) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(source);
        q->ConvertQuotes = false;
        // One arg call fills the three places at once: the table, the condition and the goods
        // column. With item 2 current, the delete takes the records whose goods column differs
        // from 2 and the select reads those where it equals 2.
        q->SetSQLText(sql.arg(names.Table(), where, goodsColumn));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd());
        // an adjustment's records of the other adjustments stay
        if (adjustment)
            q->ParamByName(QStringLiteral("NPP"))->SetValue(NppField->AsInteger());
        q->ParamByName(QStringLiteral("G32"))->SetValue(own);
        return q;
    };
    setEnabled(false);
    const auto enableWindow = qScopeGuard([this] { setEnabled(true); });
    const int count = goodsItemCount();
    CancelIfEditing(table);
    const TOutsideCopyCounting counting(*this);
    SupplementTogether(source, [&] {
        // The delete shares a transaction with the copies, so a copy that fails brings the deleted
        // records back. The select opened next reads the current item only, which the delete left
        // alone.
        bind(QStringLiteral("DELETE FROM %1 WHERE %2 AND %3 <> :G32"))->ExecSQL();
        const std::unique_ptr<TcdsQuery> read =
            bind(QStringLiteral("SELECT * FROM %1 WHERE %2 AND %3 = :G32"));
        read->Open();
        // The delete ran as a statement beside the client table. Without reading again, the table
        // would still hold the deleted records while the copies are appended.
        table->Refresh();
        // One step for each goods item but the current one, matching the call of step() after each
        // item in the loop.
        TOutsideProgress progress(QStringLiteral("Ждите..."), count - 1);
        table->DisableControls();
        const auto enable = qScopeGuard([table] { table->EnableControls(); });
        outsideCopyQuiet(true, [&] {
            for (int g = 1; g <= count; ++g) {
                if (g == own)
                    continue;
                for (read->First(); !read->Eof(); read->Next()) {
                    table->Append();
                    CopyFieldValues(read.get(), table, true);
                    AssignCounter(table);
                    table->FieldByName(OutsideEditState().GoodsFieldName)->SetAsInteger(g);
                    table->Post();
                }
                progress.step();
            }
        });
    });
    RefreshView();
    ShowInfoMsg(QStringLiteral("Операция завершена."));
}

// --- from other declarations ---

void TfmOutsideEdit::LoadFromOtherDeclarations()
{
    // Lets the user choose declarations or goods items, gathers the values of their records in the
    // selected point, then appends them here in one transaction. Box 44 points take another way,
    // where single documents can be chosen.
    if (!dm || !EditTable)
        return;
    CurrentGoodsOnly = false;
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    // Copy mode stays off for the whole run, the box 44 branch included. The guard restores it
    // after a cancelled choice or a throw as well.
    BeginCopyModeOff();
    const auto restore = qScopeGuard([this] { RestoreCopyMode(); });
    const TNodeData *point = SelectedPoint();
    if (point && outsideCopyBox44(point->Kind)) {
        LinkDocumentsFromOtherDeclarations();
        return;
    }
    const QString goodsName = OutsideEditState().GoodsFieldName;
    // Decides how the source is chosen: a table with a goods field is loaded by goods item, the
    // number coming in item.object; a table without one is loaded by whole declarations.
    const bool withGoods = table->FindField(goodsName) != nullptr;
    TSelectionList list;
    if (withGoods ? !GoodsItemsMaster(&list) : !SelectDeclarations(nd(), &list))
        return;
    if (list.isEmpty())
        return;
    setEnabled(false);
    const auto enableWindow = qScopeGuard([this] { setEnabled(true); });
    // an adjustment table loads the records of the declarations' own table
    QString sourceName = BaseTableName;
    // KDT_G40 becomes DECL_G40, the first four characters being cut off. If the data model has no
    // table of the derived name, the editor's own table serves as the source.
    if (sourceName.startsWith(u"KDT_"))
        sourceName = QStringLiteral("DECL_") + sourceName.mid(4);
    else if (sourceName == u"KDTDINFO")
        sourceName = QStringLiteral("DCLDINFO");
    auto *source = qobject_cast<TcdsTable *>(dm->FindComponentByName(sourceName));
    if (!source || !dm->Tables().contains(source))
        source = table;
    QList<QStringList> records;
    for (const TSelectionItem &item : list) {
        const QString otherNd = item.text.trimmed();
        if (otherNd.isEmpty())
            continue;
        std::unique_ptr<TcdsTable> subset =
            withGoods ? source->CreateSubset(QStringLiteral("ND;G32"),
                                             {TVarRec(QVariant(otherNd)), TVarRec(QVariant(item.object))},
                                             true, false, -1, false, true)
                      : source->CreateSubset(QStringLiteral("ND"), {TVarRec(QVariant(otherNd))}, true, false,
                                             -1, false, true);
        if (!subset)
            continue;
        // Goods mode off keeps the goods number out of this range and leaves a pending goods item
        // of the shared state unused.
        if (point)
            ApplyPointRange(otherNd, subset.get(), -1, false, point);
        // UNIQ stays behind, so a copy does not bring the source record's number along. The values
        // are gathered before the first append because the source can be the very table being
        // filled.
        for (subset->First(); !subset->Eof(); subset->Next())
            records << GetFieldValuesExcept(subset.get(), {QStringLiteral("UNIQ")}).lines;
    }
    TField *numRec = table->FindField(QStringLiteral("NUMREC"));
    int counter = 0;
    // Numbering goes on from the last record of the view. If that has 5, the copies get 6 and 7,
    // unless Append has already put a larger number into the field; that one is then taken and
    // counted on from.
    if (numRec && !table->IsEmpty()) {
        table->Last();
        counter = numRec->AsInteger();
    }
    const int count = goodsItemCount();
    const int current = currentGoodsItem();
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    const TOutsideCopyCounting counting(*this);
    SupplementTogether(table, [&] {
        for (const QStringList &values : records) {
            // With all goods shown a record keeps its own goods number, so it must be one this
            // declaration has. With 3 goods items a record of item 5 is skipped, and so is one
            // whose values name no goods item.
            if (!GoodsMode && withGoods) {
                bool ok = false;
                for (const QString &line : values)
                    if (line.startsWith(goodsName + u'=', Qt::CaseInsensitive)) {
                        ok = line.mid(goodsName.size() + 1).toInt() <= count;
                        break;
                    }
                if (!ok)
                    continue;
            }
            table->Append();
            if (numRec) {
                if (!numRec->IsNull() && numRec->AsInteger() > counter)
                    counter = numRec->AsInteger();
                else
                    ++counter;
            }
            SetFieldValues(table, values, true);
            if (TField *f = table->FindField(QStringLiteral("ND")))
                f->SetAsString(nd());
            // In goods mode the copy goes to the current item whatever number it came with, which
            // is why the check above is not needed there.
            if (GoodsMode && withGoods)
                table->FieldByName(goodsName)->SetAsInteger(current);
            if (numRec)
                numRec->SetAsInteger(counter);
            table->Post();
        }
    });
    RefreshView();
}

void TfmOutsideEdit::LinkDocumentsFromOtherDeclarations()
{
    TG44DocList list;
    if (!list.Load())
        return;
    TcdsTable *table = EditTable.get();
    auto *source = qobject_cast<TcdsTable *>(dm->FindComponentByName(QStringLiteral("DECL_G44")));
    if (!source || !dm->Tables().contains(source))
        source = table;
    const TNodeData *point = SelectedPoint();
    const int count = goodsItemCount();
    const int current = currentGoodsItem();
    setEnabled(false);
    const auto enableWindow = qScopeGuard([this] { setEnabled(true); });
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    const TOutsideCopyCounting counting(*this);
    SupplementTogether(table, [&] {
        for (int i = 0; i < list.Count(); ++i) {
            TG44Doc doc;
            if (!list.Get(i, doc) || doc.ND.isEmpty())
                continue;
            std::unique_ptr<TcdsTable> subset;
            // The ids present decide how much is taken: without a goods number the whole
            // declaration, without a UNIQ the documents of the goods item, with both a single
            // document. A UNIQ that comes without a goods number is not looked at.
            if (doc.G32 <= 0)
                subset = source->CreateSubset(QStringLiteral("ND"), {TVarRec(QVariant(doc.ND))}, true, false,
                                              -1, false, true);
            else if (doc.UNIQ <= 0)
                subset = source->CreateSubset(QStringLiteral("ND;G32"),
                                              {TVarRec(QVariant(doc.ND)), TVarRec(QVariant(doc.G32))}, true,
                                              false, -1, false, true);
            else
                subset = source->CreateSubset(
                    QStringLiteral("ND;G32;UNIQ"),
                    {TVarRec(QVariant(doc.ND)), TVarRec(QVariant(doc.G32)), TVarRec(QVariant(doc.UNIQ))},
                    true, false, -1, false, true);
            if (!subset)
                continue;
            if (point)
                ApplyPointRange(doc.ND, subset.get(), -1, false, point);
            TOutsideProgress progress(QStringLiteral("Проверка..."), subset->RecordCount());
            for (subset->First(); !subset->Eof(); subset->Next()) {
                progress.step();
                // Tested only with all goods shown, as goods mode overwrites the number below. A
                // record without a goods number counts as 0 and is taken.
                if (!GoodsMode && outsideCopyText(subset.get(), QStringLiteral("G32")).toInt() > count)
                    continue;
                table->Append();
                SetFieldValues(table, GetFieldValuesExcept(subset.get(), {QStringLiteral("UNIQ")}).lines,
                               true);
                if (TField *f = table->FindField(QStringLiteral("ND")))
                    f->SetAsString(nd());
                if (GoodsMode)
                    if (TField *f = table->FindField(QStringLiteral("G32")))
                        f->SetAsInteger(current);
                table->Post();
            }
        }
    });
    RefreshView();
}

// --- the traditional name ---

void TfmOutsideEdit::AppendToTraditionalName()
{
    // Writes to the goods item in dm->Doblist, not to the editor's table. Outside points 53 and
    // 65, with all goods shown or with an empty view it returns without a message.
    const TNodeData *point = SelectedPoint();
    if (!dm || !EditTable || !point || !GoodsMode || EditTable->IsEmpty())
        return;
    if (point->Kind != 53 && point->Kind != 65)
        return;
    TDataSet *goods = dm->Doblist;
    TField *name = goods->FindField(QStringLiteral("G312OUTSIDE"));
    if (!name)
        return;
    const bool containers = point->Kind == 53;
    const QString old = name->AsString();
    // The list is added behind the old text and replaces nothing, so a second run would name the
    // containers or packages twice. The fixed word written by an earlier run is what gives it
    // away.
    if (old.contains(containers ? QStringLiteral("Контейнеры:") : QStringLiteral("Грузовые места:")) &&
        !AskYesNo(containers ? QStringLiteral("Традиционное наименование, возможно, уже содержит перечень "
                                              "контейнеров. Продолжить?")
                             : QStringLiteral("Традиционное наименование, возможно, уже содержит сведения о "
                                              "грузовых местах. Продолжить?")))
        return;
    // The list is read by a query on the stored table, so a record still in edit has to be posted
    // to appear in it.
    PostIfEditing(EditTable.get());
    auto *on = qobject_cast<TcdsTable *>(
        dm->FindComponentByName(containers ? QStringLiteral("DCLDINFO") : QStringLiteral("PK")));
    if (!on || !dm->Tables().contains(on))
        return;
    const TSchemaSqlNames names(on);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(on);
    q->ConvertQuotes = false;
    const int g32 = currentGoodsItem();
    QStringList parts;
    if (containers) {
        // Place %0 is the table, and the columns count from %1 in the order of the list: TEXT1 is
        // %1 and UNIQ is %6.
        q->SetSQLText(
            names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :NGR AND "
                                      "%5 = :TYP_NGR ORDER BY %6"),
                       {QStringLiteral("TEXT1"), QStringLiteral("ND"), QStringLiteral("G32"),
                        QStringLiteral("NGR"), QStringLiteral("TYP_NGR"), QStringLiteral("UNIQ")}));
        q->ParamByName(QStringLiteral("NGR"))->SetValue(QStringLiteral("31"));
        q->ParamByName(QStringLiteral("TYP_NGR"))->SetValue(QStringLiteral("03"));
    } else {
        q->SetSQLText(names.Text(QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :G32"),
                                 {QStringLiteral("PKVID"), QStringLiteral("PKKOLVO"), QStringLiteral("ND"),
                                  QStringLiteral("G32")}));
    }
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd());
    q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        if (containers) {
            const QString text = q->Fields(0)->AsString().trimmed();
            if (!text.isEmpty())
                parts << text;
        } else {
            // A PKVID of CT with a PKKOLVO of 10 gives CT-10.
            parts << QStringLiteral("%1-%2").arg(q->Fields(0)->AsString(), q->Fields(1)->AsString());
        }
    }
    if (parts.isEmpty())
        return;
    // An old text Pipes with the containers A1 and B2 becomes "Pipes Контейнеры: A1, B2". Both
    // values go into one arg call, so a percent sign with a digit in the old text is not taken for
    // a place to fill.
    const QString text =
        (containers ? QStringLiteral("%1 Контейнеры: %2") : QStringLiteral("%1 Грузовые места: %2"))
            .arg(old, parts.join(QStringLiteral(", ")));
    if (text != old) {
        EditIfBrowsing(goods);
        SetFieldValueIfChanged(name, text);
        PostIfEditing(goods);
    }
    ShowInfoMsg(containers
                    ? QStringLiteral("Список контейнеров добавлен к традиционному наименованию")
                    : QStringLiteral("Сведения о грузовых местах добавлены к традиционному наименованию"));
}

// --- the scripts' templates and links ---

TPyObject TfmOutsideEdit::GetTemplateObject()
{
    const TNodeData *point = SelectedPoint();
    const int code = point ? point->Kind : PointCode;
    // The scripts get the adjustment number only for points 180 to 194 and -1 for the others.
    const int npp = outsideCopyIn(code, 180, 194) && NppField ? NppField->AsInteger() : -1;
    const TPyObject object =
        GtdCall(outsideCopyModule(), QStringLiteral("get_outside_object"), {nd(), code, npp});
    // Null, None and a false value are all turned into an empty object, so the callers need to
    // test isNull only.
    if (object.isNull() || object.isNone() || !object.isTrue())
        return TPyObject();
    return object;
}

void TfmOutsideEdit::ApplyTemplates()
{
    if (!GoodsMode)
        throw EZRNError(QStringLiteral(
            "Внимание! Данная операция может быть совершена только в режиме просмотра одного товара!"));
    // An object kept by LinkAllDocuments or CheckOtherLinks is used again; one fetched here serves
    // this call and is not kept.
    const TPyObject object = !TemplateObject.isNull() ? TemplateObject : GetTemplateObject();
    if (object.isNull())
        return;
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    const TPyObject answer = GtdCallMethod(object, outsideCopyModule(), QStringLiteral("showtemplate"));
    if (answer.isNull() || answer.isNone() || answer.size() <= 0)
        return;
    BeginCopyModeOff();
    const auto restore = qScopeGuard([this] {
        ApplyingTemplate = false;
        RestoreCopyMode();
    });
    // While set, computeQuantities does not clear DOCID and DOCIDTYPE when G441, G442 or G443
    // changes. QVariantMap walks its keys in sorted order, DOCID before G441, so without the flag
    // a link brought by the template would be set and then cleared again.
    ApplyingTemplate = true;
    const qsizetype length = answer.attr(QStringLiteral("length")).isNull()
                                 ? answer.size()
                                 : answer.attr(QStringLiteral("length")).toVariant().toInt();
    int added = 0;
    const int current = currentGoodsItem();
    for (qsizetype i = 0; i < length; ++i) {
        try {
            const QVariantMap element = answer.item(i).toVariant().toMap();
            // Each element is posted by itself, without a common transaction, so the elements
            // before a refused one stay.
            table->Append();
            if (TField *f = table->FindField(QStringLiteral("G32")))
                f->SetAsInteger(current);
            // A key without a field of that name is passed over. The current goods number was set
            // before, so an element that brings its own G32 overrides it.
            for (auto it = element.cbegin(); it != element.cend(); ++it)
                if (TField *f = table->FindField(it.key()))
                    f->SetAsVariant(it.value());
            table->Post();
            ++added;
        } catch (const std::exception &) {
            // an element the record does not take is left out
            CancelIfEditing(table);
        }
    }
    if (added == 0)
        ShowInfoMsg(QStringLiteral("Не было добавлено ни одного документа."));
    else
        ShowInfoMsg(QStringLiteral("Было добавлено %1 документ(а,ов) в 1 товар.").arg(added));
}

void TfmOutsideEdit::LinkAllDocuments()
{
    // Refuses a call that comes in while an earlier one is still running. The guard below clears
    // the flag on the early return and on a throw too.
    if (m_linking)
        return;
    m_linking = true;
    const auto done = qScopeGuard([this] { m_linking = false; });
    const TPyObject object = GetTemplateObject();
    if (object.isNull())
        return;
    PostIfEditing(EditTable.get());
    GtdCallMethod(object, outsideCopyModule(), QStringLiteral("linkdocuments"));
    if (LinkObject)
        LinkObject->SetValue(PyLinkResults(object));
    // BuildColumns makes a new link object for each point, and createDocumentLink gives it the
    // results from this kept object.
    TemplateObject = object;
    RefreshView();
}

void TfmOutsideEdit::CheckOtherLinks()
{
    const TNodeData *point = SelectedPoint();
    // Called through OnLinked after a record has got its link; outside box 44 there is nothing to
    // ask the scripts.
    if (!EditTable || !point || !outsideCopyBox44(point->Kind))
        return;
    const TPyObject object = GetTemplateObject();
    if (object.isNull())
        return;
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    TemplateObject = object;
    const auto text = [table](const char *name) {
        TField *f = table->FindField(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    // Read before RefreshView, which can leave the table on another record; the Locate at the end
    // needs this number to come back.
    const int uniq = UniqField ? UniqField->AsInteger() : 0;
    const TPyObject answer = GtdCallMethod(object, outsideCopyModule(), QStringLiteral("checkothers"),
                                           {uniq, text("DOCID"), text("DOCIDTYPE")});
    if (answer.isNull() || !answer.isTrue())
        return;
    // the scripts linked other records too: read them again, staying on the record
    RefreshView();
    if (UniqField)
        table->Locate(QStringLiteral("UNIQ"), uniq);
}

void TfmOutsideEdit::ShowG44DocumentList()
{
    const TNodeData *point = SelectedPoint();
    if (!dm || !EditTable || !point || !outsideCopyBox44(point->Kind))
        return;
    PostIfEditing(EditTable.get());
    const QString module = QStringLiteral("gtd.docs.outside.g44edit");
    const bool adjustment = BaseTableName == u"KDT_G44";
    TPyObject editor;
    // Taken before the window opens, so that dm->kdt can be put back on this adjustment after it
    // closes.
    const int npp = adjustmentNumber();
    const TPyObject scripts = TPyObject::import(module);
    if (adjustment)
        editor = scripts.attr(QStringLiteral("g44kdteditor"))
                     .callKeywords({{QStringLiteral("nd"), nd()}, {QStringLiteral("npp"), npp}});
    else
        editor = scripts.attr(QStringLiteral("g44editor")).callKeywords({{QStringLiteral("nd"), nd()}});
    if (editor.isNull() || editor.isNone())
        return;
    const TPyObject changed = GtdCallMethod(editor, module, QStringLiteral("show"), {true});
    if (adjustment && dm->kdt)
        dm->kdt->Locate(QStringLiteral("NPP"), npp);
    const QVariantList items = changed.isNull() ? QVariantList() : changed.toVariant().toList();
    // The answer is read as a list of goods numbers. An empty list, or a single entry equal to the
    // current item, leaves the flag alone; a lone 3 while item 2 is current clears it.
    if (items.size() > 1 || (items.size() == 1 && items.first().toInt() != currentGoodsItem()))
        CurrentGoodsOnly = false;
    RefreshView(true);
}

void TfmOutsideEdit::LocateRecordByUniq(int uniq)
{
    if (!EditTable || !UniqField)
        return;
    // The first try keeps the user's goods item and point. Only when it fails are all goods shown
    // with the first point selected and the search repeated; a UNIQ missing there too leaves the
    // editor in that wider view.
    if (EditTable->Locate(QStringLiteral("UNIQ"), uniq))
        return;
    // a record of another goods item: every goods item is shown
    SetGoodsMode(false);
    if (ButtonSet->Items()->Count() > 0)
        ButtonSet->SetItemIndex(0);
    EditTable->Locate(QStringLiteral("UNIQ"), uniq);
}

TOutsideProgress::TOutsideProgress(const QString &text, int steps)
{
    ComPtr<IUnknown> server;
    GetServerService(server);
    // A service that does not answer S_OK is dropped, so step() and the destructor do nothing and
    // no DeinitProgress is sent for a progress that did not start.
    if (server && Supports(server.get(), m_progress) && m_progress->InitProgress(text, steps) != S_OK)
        m_progress.reset();
}

TOutsideProgress::~TOutsideProgress()
{
    if (m_progress)
        m_progress->DeinitProgress();
}

void TOutsideProgress::step()
{
    if (m_progress)
        m_progress->StepProgress();
}
