// SPDX-License-Identifier: GPL-3.0-or-later
// The record operations of the additional-information editor: what a new
// record starts with, the checks before a post and a delete, the deletes by
// point, goods item and declaration, the moves of box 44 documents and the
// checks that keep the editor open on closing.
#include "printing/supplements/outsideedit.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/kdtdigests.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/typeconditions.h"
#include "framework/controls/zrn_controls.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/supplements/supplementsdb_p.h"
#include "printing/supplements/transportnumbers.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

#include <optional>

namespace {

// Both bounds belong to the range: with 130 and 144, the values 130 and 144 pass and 145 does not.
bool outsideRecordsIn(int v, int low, int high)
{
    return v >= low && v <= high;
}

// The points whose document number CheckNumberMaskBeforePost tests. MoveRecord tests its own
// narrower set, so a change here does not alter which records can be moved.
bool outsideRecordsBox44(int point)
{
    return outsideRecordsIn(point, 130, 144) || outsideRecordsIn(point, 180, 194);
}

// A null table or a field the table lacks gives an empty string, so a caller that goes on with
// toInt() gets 0 instead of an exception.
QString outsideRecordsText(TDataSet *table, const QString &name)
{
    TField *f = table ? table->FindField(name) : nullptr;
    return f ? f->AsString() : QString();
}

// The action belongs to `owner`. `menu` may be null and `key` may be empty; the command then has
// no menu entry or no shortcut.
QAction *outsideRecordsCommand(QWidget *owner, QMenu *menu, const QString &caption, const QKeySequence &key,
                               std::function<void()> work)
{
    auto *action = new QAction(caption, owner);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // The key works only while the focus is in the owner or one of its children, so Insert or
        // Ctrl+K pressed in another window does not reach the editor.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    // The work runs inside OutsideEditGuarded, so the commands below can raise EZRNError or EAbort
    // without catching it themselves. Having the owner as context ends the connection when the
    // owner is destroyed.
    QObject::connect(action, &QAction::triggered, owner, [work] { OutsideEditGuarded(work); });
    // Qt looks for a shortcut of this context on the widgets the action was added to, so the owner
    // needs the action even when a menu holds it too.
    owner->addAction(action);
    if (menu)
        menu->addAction(action);
    return action;
}

// A statement on the database of a table of the declaration data model.
int outsideRecordsExec(TcdsTable *table, const QString &sql, const QList<QPair<QString, QVariant>> &values)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    // Values go in as parameters by name and never become part of the SQL text. Each name in the
    // list must therefore occur in the statement.
    for (const auto &v : values)
        q->ParamByName(v.first)->SetValue(v.second);
    return q->ExecSQL();
}

} // namespace

// DeleteRecords and MoveRecord take the table for their statements from here. The component must
// be a TcdsTable and also be listed in dm->Tables(); otherwise the exception comes before any SQL
// is built.
TcdsTable *TfmOutsideEdit::ModelTable() const
{
    auto *source = dm ? qobject_cast<TcdsTable *>(dm->FindComponentByName(BaseTableName)) : nullptr;
    if (!source || !dm->Tables().contains(source))
        throw EZRNError(QStringLiteral("Таблица %1 не входит в модуль данных декларации").arg(BaseTableName));
    return source;
}

// Gives the record its auto-increment number. While NextCounter is positive the numbers come from
// it without asking the data model: at 15 the record gets 15 and NextCounter becomes 16. Otherwise
// the data model supplies the next number. A table without such a field leaves the record as it
// was.
void TfmOutsideEdit::AssignCounter(TDataSet *record)
{
    auto *model = dm ? qobject_cast<TcdsTable *>(dm->FindComponentByName(BaseTableName)) : nullptr;
    TField *counter =
        model && model->AutoIncField() ? record->FindField(model->AutoIncField()->FieldName()) : nullptr;
    if (!counter)
        return;
    if (NextCounter > 0)
        counter->SetAsInteger(NextCounter++);
    else
        counter->SetAsInteger(dm->GetNextTableNumber(model, counter->FieldName()));
}

// Decides for TakePointSnapshots and again for FormCloseQuery which points are compared by
// digests, so both must use this one test. The bounds matter: 130 keeps a snapshot, 131 to 144 do
// not.
bool OutsidePointKeepsSnapshot(int point)
{
    if (point == 30 || point == 50 || point == 70 || outsideRecordsIn(point, 101, 105) ||
        outsideRecordsIn(point, 111, 115) || outsideRecordsIn(point, 131, 144))
        return false;
    // Point 120 keeps a snapshot unless HASHCALC is "Да"; in that case FormCloseQuery asks about
    // the marking correction instead.
    return point != 120 || ListValue(ProgramSettings(), QStringLiteral("HASHCALC")) != u"Да";
}

// Records the digests of each point's records, keyed by the point's number as text, for
// FormCloseQuery to hand to the registration of corrections. It has to run before the user edits,
// since later digests would already contain the changes.
void TfmOutsideEdit::TakePointSnapshots()
{
    PointSnapshots.clear();
    TcdsTable *table = EditTable.get();
    if (!table)
        return;
    const QString ndValue = nd();
    for (const auto &node : NodeDataList) {
        if (!OutsidePointKeepsSnapshot(node->Kind))
            continue;
        try {
            // Goods item -1 with goods mode off covers the point in the whole declaration.
            // FormCloseQuery applies the same range before it compares, so the two calls must stay
            // alike.
            ApplyPointRange(ndValue, table, -1, false, node.get());
        } catch (const EZRNError &) {
            // a point row that does not pair its fields and values is reported when it is selected
            continue;
        }
        TGoodsDigestList digests;
        FillGoodsNumberList(table, digests);
        PointSnapshots.insert(QString::number(node->Kind), digests);
    }
    // the grid shows the selected point of the goods item again; a goods item
    // still pending is left for the first showing
    if (const TNodeData *point = SelectedPoint()) {
        // The pending goods number is read before the range is applied and written back on leaving
        // this block, also after an exception.
        TOutsideEditState &state = OutsideEditState();
        const int pending = state.PendingGoods;
        const auto keep = qScopeGuard([&state, pending] { state.PendingGoods = pending; });
        try {
            ApplyPointRange(ndValue, table, currentGoodsItem(), GoodsMode, point);
        } catch (const EZRNError &) {
            // reported when the grid is built for it
        }
    }
}

// Rereads the table with Reload or the lighter Refresh, then applies the range of the selected
// point again, so the grid goes on showing that point and goods item. The status comes last
// because it describes the result.
void TfmOutsideEdit::RefreshView(bool reload)
{
    if (!EditTable)
        return;
    if (reload)
        EditTable->Reload();
    else
        EditTable->Refresh();
    if (const TNodeData *point = SelectedPoint())
        ApplyPointRange(nd(), EditTable.get(), currentGoodsItem(), GoodsMode, point);
    UpdateStatus();
}

// The editor's own goods source goes before the data model's goods table. With neither, or with an
// empty G32, the result is 0.
int TfmOutsideEdit::currentGoodsItem() const
{
    TDataSet *goods =
        GoodsSource && GoodsSource->DataSet() ? GoodsSource->DataSet() : (dm ? dm->Doblist : nullptr);
    return outsideRecordsText(goods, QStringLiteral("G32")).toInt();
}

// Counts the editor's goods list while it is open, else the data model's goods table; 0 when
// neither is active.
int TfmOutsideEdit::goodsItemCount() const
{
    if (GoodsList && GoodsList->Active())
        return GoodsList->RecordCount();
    return dm && dm->Doblist->Active() ? dm->Doblist->RecordCount() : 0;
}

void TfmOutsideEdit::createRecordCommands()
{
    QAction *add = outsideRecordsCommand(this, DataMenu, QStringLiteral("Добавить запись"),
                                         QKeySequence(Qt::Key_Insert), [this] {
                                             // Posting first lets the checks on the unfinished
                                             // record run. If one raises, Append is not reached
                                             // and the user stays on that record.
                                             PostIfEditing(EditTable.get());
                                             EditTable->Append();
                                         });
    QAction *copy = outsideRecordsCommand(this, DataMenu, QStringLiteral("Скопировать запись"),
                                          QKeySequence(Qt::CTRL | Qt::Key_K), [this] {
                                              PostIfEditing(EditTable.get());
                                              // Copy mode must be on before Append, because
                                              // InitNewRecord uses the remembered values only
                                              // while CopyMode is set. The guard ends the mode
                                              // even when Append raises.
                                              BeginCopyModeOn();
                                              const auto restore = qScopeGuard([this] { RestoreCopyMode(); });
                                              EditTable->Append();
                                          });
    QAction *toAll =
        outsideRecordsCommand(this, DataMenu, QStringLiteral("Скопировать во все товары"),
                              QKeySequence(Qt::CTRL | Qt::Key_B), [this] { CopyRecordsToGoods(false); });
    outsideRecordsCommand(this, DataMenu, QStringLiteral("Скопировать только в выбранные товары..."), {},
                          [this] { CopyRecordsToGoods(true); });
    outsideRecordsCommand(this, DataMenu, QStringLiteral("Скопировать текущий пункт во все товары"), {},
                          [this] { CopyPointToAllGoods(); });
    outsideRecordsCommand(this, DataMenu, QStringLiteral("Скопировать текущий товар в остальные..."), {},
                          [this] { CopyGoodsToOtherGoods(); });
    outsideRecordsCommand(this, DataMenu, QStringLiteral("Загрузить из других ДТ"), {},
                          [this] { LoadFromOtherDeclarations(); });
    QAction *dedupe = outsideRecordsCommand(
        this, DataMenu, QStringLiteral("Удалить повторяющиеся номера ТС гр. 18 и 21"), {}, [this] {
            PostIfEditing(EditTable.get());
            // The view is refreshed only when the removal reports a change. CurrentGoodsOnly is
            // dropped because the removal works on the whole declaration, not on the current goods
            // item.
            if (RemoveDuplicateTransportNumbers(nd())) {
                CurrentGoodsOnly = false;
                RefreshView();
            }
        });
    QAction *copy18 =
        outsideRecordsCommand(this, DataMenu, QStringLiteral("Скопировать 18 графу в 21"), {}, [this] {
            PostIfEditing(EditTable.get());
            CopyGraph18ToGraph21(nd());
            CurrentGoodsOnly = false;
            RefreshView();
        });
    // Visibility is decided each time the menu opens, so it follows the BaseTableName of that
    // moment. For DECL_G33 only the copy of box 18 is offered, for DECL_DKD both commands.
    connect(DataMenu, &QMenu::aboutToShow, this, [this, dedupe, copy18] {
        dedupe->setVisible(BaseTableName == u"DECL_DKD");
        copy18->setVisible(BaseTableName == u"DECL_DKD" || BaseTableName == u"DECL_G33");
    });
    outsideRecordsCommand(this, ActionMenu, QStringLiteral("Выход"), {}, [this] { close(); });
    GridMenu->addSeparator();
    // These are the same action objects as in the data menu and on the toolbar, so a changed
    // caption, shortcut or enabled state shows in all three places.
    GridMenu->addAction(copy);
    GridMenu->addAction(toAll);
    outsideRecordsCommand(this, GridMenu, QStringLiteral("Скопировать в традиционное наименование"), {},
                          [this] { AppendToTraditionalName(); });
    Toolbar->addSeparator();
    Toolbar->addAction(add);
    Toolbar->addAction(copy);
    Toolbar->addAction(toAll);
}

// --- new records ---

void TfmOutsideEdit::RecordStateChanged()
{
    if (!EditTable)
        return;
    const TDataSetState state = EditTable->State();
    const TDataSetState last = m_lastState;
    // The state is stored before the early return below. Otherwise the first change after a busy
    // or hidden phase would be compared with an outdated state.
    m_lastState = state;
    if (RecordsBusy || !isVisible())
        return;
    // Reacts to leaving an edit or insert, or to going from one straight into another. Only the
    // states are compared, so a change from dsInsert to dsBrowse counts, while one from dsBrowse
    // to dsEdit does not.
    if ((state == dsBrowse || state == dsEdit || state == dsInsert) && (last == dsEdit || last == dsInsert)) {
        QList<TNodeData *> nodes;
        for (const auto &n : NodeDataList)
            nodes.append(n.get());
        int kind = 0;
        // The point is found from the record's own fields, not from the selection, so the mark
        // goes to the point the record belongs to. Without a goods field the mark is set for goods
        // item 0.
        if (FindNodeKindForRecord(nodes, EditTable.get(), kind))
            MarkPointChanged(kind, G32Field ? G32Field->AsInteger() : 0);
    }
}

// Fills a new record in a fixed order: counter, declaration, goods item, price, the key fields of
// the selected point, then the remembered values of a copy and the defaults. The keys are what
// make the record fall into the range of its point. While RecordsBusy is set nothing is filled in.
void TfmOutsideEdit::InitNewRecord(TDataSet *table)
{
    if (RecordsBusy || !dm)
        return;
    // a number of its own, not a stand-in another record of the table may hold already
    AssignCounter(table);
    if (TField *f = table->FindField(QStringLiteral("ND")))
        f->SetAsString(nd());
    const QString goodsName = OutsideEditState().GoodsFieldName;
    TField *goods = table->FindField(goodsName);
    // In goods mode the record gets the current goods item, otherwise item 1. A copy made outside
    // goods mode gets no number here, so 1 is not forced on it.
    if (goods && BaseTableName != u"DTSDINFO") {
        if (GoodsMode)
            goods->SetAsInteger(currentGoodsItem());
        else if (!CopyMode)
            goods->SetAsInteger(1);
    }
    if ((BaseTableName == u"DECL_AVT" || BaseTableName == u"KDT_AVT") &&
        AvtFieldEnabled(QStringLiteral("PRICE")))
        if (TField *price = table->FindField(QStringLiteral("PRICE"))) {
            // An adjustment takes the price from its own goods table, a declaration from the
            // ordinary one.
            TDataSet *goodsRow = BaseTableName == u"KDT_AVT" ? dm->kdt_dob : dm->Doblist;
            price->SetAsString(outsideRecordsText(goodsRow, QStringLiteral("G45")));
        }
    const TNodeData *point = SelectedPoint();
    if (!point)
        return;
    // Splitting an empty string would give one empty item, so empty texts are turned into empty
    // lists. A point without keys then passes the size check with 0 and 0.
    const QStringList fields = point->FieldsText.isEmpty() ? QStringList() : point->FieldsText.split(u';');
    const QStringList values = point->ValuesText.isEmpty() ? QStringList() : point->ValuesText.split(u';');
    if (fields.size() != values.size())
        throw EZRNError(QStringLiteral("Неправильно заполнена настройка дополнения к ДТ!"));
    for (int i = 0; i < fields.size(); ++i) {
        const QString value = values[i].trimmed();
        // An empty value sets no key: with the values "02;" the first field gets 02 and the second
        // stays untouched, yet both count in the size check above.
        if (value.isEmpty())
            continue;
        TField *f = table->FindField(fields[i].trimmed());
        if (!f)
            throw EZRNError(QStringLiteral("Неправильно заполнена настройка дополнения к ДТ!"));
        f->SetAsString(value);
    }
    const int settingsType = point->GetSettingsType(PointDocType);
    // A plain insert, or a copy that starts from an empty table, has no record to take values from
    // and gets only the defaults.
    if (!CopyMode || InsertingIntoEmpty) {
        ApplyFieldDefaults(settingsType, {table}, true, true);
        return;
    }
    // While the flag is set RecordStateChanged marks no point and InitNewRecord does not run
    // again. The guard clears it on an exception too; a flag left set would switch off both for
    // good.
    RecordsBusy = true;
    const auto idle = qScopeGuard([this] { RecordsBusy = false; });
    SetFieldValues(table, RememberedValues, false);
    // For these two points the quantity is not carried over. It is cleared after the copy and
    // before the defaults, so the defaults meet an empty field.
    if (point->Kind == 123 || point->Kind == 210)
        if (TField *count = table->FindField(QStringLiteral("KOLVO")))
            count->Clear();
    ApplyFieldDefaults(settingsType, {table}, true, true);
}

// Tests the document number of a box 44 point against the mask of its code before the post. A
// mismatch only warns: answering no lets the post go on, answering yes leads to the number column
// and stops the post. Records written while Loading is set are not asked about.
void TfmOutsideEdit::CheckNumberMaskBeforePost(TDataSet *table)
{
    const TNodeData *point = SelectedPoint();
    if (Loading || !point || !outsideRecordsBox44(point->Kind))
        return;
    const QString code = outsideRecordsText(table, QStringLiteral("G441"));
    const QString number = outsideRecordsText(table, QStringLiteral("G442"));
    if (MatchesG44Mask(code, number, false))
        return;
    if (!AskYesNo(QStringLiteral("Номер документа не соответствует маске\r\nРедактировать № документа?")))
        return;
    for (int i = 0; i < Grid->ColumnCount(); ++i)
        if (Grid->Column(i)->FieldName().compare(u"G442", Qt::CaseInsensitive) == 0) {
            Grid->SetSelectedIndex(i);
            // A hidden grid only gets its column selected; the cell editor is opened just for a
            // visible one.
            if (Grid->isVisible())
                Grid->OpenEditor(true);
            break;
        }
    // The user has already answered, so the post ends with EAbort instead of an error text.
    // FormCloseQuery catches it separately and stays open without a further message.
    throw EAbort();
}

// Needs the values of the deleted record, so it has to be called while `table` still stands on it.
// The point and the goods number are both read from the record.
void TfmOutsideEdit::NoteRecordDeleted(TDataSet *table)
{
    CurrentGoodsOnly = false;
    QList<TNodeData *> nodes;
    for (const auto &n : NodeDataList)
        nodes.append(n.get());
    int kind = 0;
    if (FindNodeKindForRecord(nodes, table, kind))
        MarkPointChanged(kind, outsideRecordsText(table, OutsideEditState().GoodsFieldName).toInt());
}

// --- deletes and moves ---

void TfmOutsideEdit::DeleteRecords(int kind)
{
    // A delete may reach beyond the current goods item, so the restriction to it is dropped first.
    // FormCloseQuery can only keep or clear this flag, so it stays off at closing.
    CurrentGoodsOnly = false;
    if (!dm || !EditTable)
        return;
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно удалить данные. Декларация заблокирована."));
    TcdsTable *table = EditTable.get();
    // Kind 0 concerns the rows selected in the grid and is left to ClearGridSelection; no
    // statement is built for it.
    if (kind == 0) {
        ClearGridSelection(Grid);
        return;
    }
    // every name of the statement is checked against the data model before it runs
    TcdsTable *source = ModelTable();
    const TSchemaSqlNames names(source);
    // A table with NPP holds the records of several adjustments of one declaration, so each
    // condition below also names the adjustment.
    const bool adjustment = NppField != nullptr;
    QList<QPair<QString, QVariant>> values{{QStringLiteral("ND"), nd()}};
    QString base = names.Column(QStringLiteral("ND")) + QStringLiteral(" = :ND");
    if (adjustment) {
        base += QStringLiteral(" AND %1 = :NPP").arg(names.Column(QStringLiteral("NPP")));
        values.append({QStringLiteral("NPP"), NppField->AsInteger()});
    }
    // Both this helper and the next one return a condition and add its parameters to `values`.
    // Each may be called only once per statement, or a parameter would be listed twice.
    const auto withGoods = [&] {
        const QString goods = OutsideEditState().GoodsFieldName;
        if (!table->FindField(goods))
            throw EZRNError(QStringLiteral("Невозможно завершить операцию. Отсутствует номер товара!"));
        values.append({QStringLiteral("G32"), currentGoodsItem()});
        return base + QStringLiteral(" AND %1 = :G32").arg(names.Column(goods));
    };
    // Narrows the condition to the selected point. With two key fields A and B, kind 1 gives "ND =
    // :ND AND G32 = :G32 AND A = :K0 AND B = :K1", plus the NPP term for an adjustment.
    const auto pointCondition = [&](const QString &condition) {
        const TNodeData *point = SelectedPoint();
        if (!point)
            throw EZRNError(QStringLiteral("Не выбран пункт дополнения"));
        const QStringList fields =
            point->FieldsText.isEmpty() ? QStringList() : point->FieldsText.split(u';');
        const QStringList keyValues =
            point->ValuesText.isEmpty() ? QStringList() : point->ValuesText.split(u';');
        if (fields.size() != keyValues.size())
            throw EZRNError(QStringLiteral("Неправильно заполнена настройка дополнения к ДТ!"));
        QString sql = condition;
        for (int i = 0; i < fields.size(); ++i) {
            const QString name = fields[i].trimmed();
            TField *f = table->FindField(name);
            const QString param = QStringLiteral("K%1").arg(i);
            sql += QStringLiteral(" AND %1 = :%2").arg(names.Column(name), param);
            const QString value = keyValues[i].trimmed();
            // The parameter follows the type of the field: the key 02 is bound as the number 2 for
            // a numeric field and as the text "02" for any other.
            values.append({param, f && f->IsNumeric() ? QVariant(value.toInt()) : QVariant(value)});
        }
        return sql;
    };
    QString question, condition;
    switch (kind) {
    case 1:
        question = QStringLiteral("Вы действительно хотите удалить все записи по текущему пункту");
        condition = pointCondition(withGoods());
        break;
    case 2:
        question = QStringLiteral("Вы действительно хотите удалить все записи по текущему товару?");
        condition = withGoods();
        break;
    case 3:
        question = QStringLiteral("Вы действительно хотите удалить все записи по текущей декларации");
        // an adjustment table keeps the records of the other adjustments
        condition = base;
        break;
    case 4:
        question = QStringLiteral(
            "Вы действительно хотите удалить все записи по текущему пункту во всей декларации");
        condition = pointCondition(base);
        break;
    default:
        return;
    }
    // The statement is complete before the question appears, so a wrong name or setting is
    // reported without the user having confirmed anything.
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(names.Table(), condition);
    if (!AskYesNo(question))
        return;
    // The unfinished edit is dropped, not posted, because its record may be among those deleted.
    // This happens after the answer, so answering no leaves the edit as it was.
    CancelIfEditing(table);
    SupplementTogether(source, [&] { outsideRecordsExec(source, sql, values); });
    RefreshView();
}

// Moves a document up or down by exchanging its UNIQ with that of its neighbour in the shown
// range; the other fields stay where they are. It works only for points 43, 178 and 130 to 144.
void TfmOutsideEdit::MoveRecord(bool down)
{
    const TNodeData *point = SelectedPoint();
    if (!point || !dm || !EditTable || !UniqField)
        return;
    if (point->Kind != 43 && point->Kind != 178 && !outsideRecordsIn(point->Kind, 130, 144))
        return;
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    if (table->IsEmpty())
        return;
    // The cursor steps to the neighbour only to read its number, so the grid is kept from
    // following it. The guard enables the controls again on each return.
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    const int u1 = UniqField->AsInteger();
    const int g1 = G32Field ? G32Field->AsInteger() : 0;
    const int recNo = table->RecNo();
    if (down)
        table->Next();
    else
        table->Prior();
    // At the first or last record the step leaves the record number unchanged, which shows that
    // there is no neighbour.
    const bool moved = table->RecNo() != recNo;
    const int u2 = UniqField->AsInteger();
    // a record never changes places with one of another goods item
    const bool sameGoods = !G32Field || G32Field->AsInteger() == g1;
    if (!moved || u1 == u2 || !sameGoods) {
        // The cursor may already stand on the neighbour, so the refused move puts it back on the
        // original record.
        table->Locate(QStringLiteral("UNIQ"), u1);
        return;
    }
    TcdsTable *source = ModelTable();
    const TSchemaSqlNames names(source);
    QString where = names.Column(QStringLiteral("ND")) + QStringLiteral(" = :ND");
    QList<QPair<QString, QVariant>> keys{{QStringLiteral("ND"), nd()}};
    if (NppField) {
        where += QStringLiteral(" AND %1 = :NPP").arg(names.Column(QStringLiteral("NPP")));
        keys.append({QStringLiteral("NPP"), NppField->AsInteger()});
    }
    if (G32Field) {
        where += QStringLiteral(" AND %1 = :G32").arg(names.Column(QStringLiteral("G32")));
        keys.append({QStringLiteral("G32"), g1});
    }
    const QString uniq = names.Column(QStringLiteral("UNIQ"));
    where += QStringLiteral(" AND (%1 = :UNIQ1 OR %1 = :UNIQ2)").arg(uniq);
    // two statements, so that no two records of the goods item ever hold the same number
    SupplementTogether(source, [&] {
        // Subtracting from the sum swaps the numbers with a minus sign. For 3 and 5 the sum is 8:
        // 3 becomes -5 and 5 becomes -3. The negative values keep clear of the positive numbers of
        // the other records.
        outsideRecordsExec(
            source, QStringLiteral("UPDATE %1 SET %2 = %2 - :VALUE WHERE %3").arg(names.Table(), uniq, where),
            keys + QList<QPair<QString, QVariant>>{{QStringLiteral("VALUE"), u1 + u2},
                                                   {QStringLiteral("UNIQ1"), u1},
                                                   {QStringLiteral("UNIQ2"), u2}});
        // The pair is now found by its negative numbers, -3 and -5 in the example, and the sign is
        // turned back: the record that had 3 ends with 5, the other with 3.
        outsideRecordsExec(source,
                           QStringLiteral("UPDATE %1 SET %2 = -%2 WHERE %3").arg(names.Table(), uniq, where),
                           keys + QList<QPair<QString, QVariant>>{{QStringLiteral("UNIQ1"), -u1},
                                                                  {QStringLiteral("UNIQ2"), -u2}});
    });
    MarkPointChanged(point->Kind, g1);
    RefreshView();
    // The moved record now carries the neighbour's number, so looking for u2 keeps the cursor on
    // the document the user moved.
    table->Locate(QStringLiteral("UNIQ"), u2);
    if (down)
        Grid->ResetSelection();
}

// --- closing ---

void TfmOutsideEdit::done(int result)
{
    // a check that fails keeps the editor open with its message; nothing leaves the event loop
    bool close = false;
    OutsideEditGuarded([this, &close] { close = FormCloseQuery(); });
    if (close)
        TfmCustomOutside::done(result);
}

// Answers whether the editor may close. The order matters: the open record is posted first so that
// the checks see it, then come the markings, the corrections of an adjustment, the export date and
// the transport numbers, and last the generated texts. Each false keeps the window open.
bool TfmOutsideEdit::FormCloseQuery()
{
    if (!dm || !EditTable)
        return true;
    // Set here and tested only after the corrections, so code called in between can refuse the
    // closing by clearing it.
    CanCloseCheck = true;
    TcdsTable *table = EditTable.get();
    try {
        PostIfEditing(table);
    } catch (const EAbort &) {
        return false;
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return false;
    }
    const QString ndValue = nd();

    // markings: at most six aggregated customs codes per goods item
    if (BaseTableName == u"DCLMARKS" || BaseTableName == u"KDTMARKS") {
        int largest = 0;
        try {
            auto *source = qobject_cast<TcdsTable *>(dm->FindComponentByName(BaseTableName));
            if (source && dm->Tables().contains(source)) {
                const TSchemaSqlNames names(source);
                QString sql =
                    QStringLiteral("SELECT COUNT(*) AS ACC_COUNT FROM %1 WHERE %2 = :ND AND %3 = '9'")
                        .arg(names.Table(), names.Column(QStringLiteral("ND")),
                             names.Column(QStringLiteral("LEVEL")));
                std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(source);
                q->ConvertQuotes = false;
                if (BaseTableName == u"KDTMARKS")
                    sql += QStringLiteral(" AND %1 = :NPP").arg(names.Column(QStringLiteral("NPP")));
                // One row per goods item, the largest count first, so the first row is enough:
                // counts of 9, 4 and 2 give 9. Without rows `largest` stays 0.
                sql += QStringLiteral(" GROUP BY %1 ORDER BY ACC_COUNT DESC")
                           .arg(names.Column(QStringLiteral("G32")));
                q->SetSQLText(sql);
                q->ParamByName(QStringLiteral("ND"))->SetValue(ndValue);
                // The parameter exists only when the NPP condition was added above, so both tests
                // must name the same table.
                if (BaseTableName == u"KDTMARKS")
                    q->ParamByName(QStringLiteral("NPP"))->SetValue(adjustmentNumber());
                q->Open();
                if (!q->IsEmpty())
                    largest = q->Fields(0)->AsInteger();
            }
        } catch (const std::exception &) {
            // a query that fails counts as no violation
            largest = 0;
        }
        // Six codes pass and the seventh brings up the question. Answering yes means going on with
        // editing, so the closing is refused.
        if (largest >= 7 &&
            AskYesNoRememberedValue(QStringLiteral("В каждом товаре предусмотрено не более 6 агрегированных "
                                                   "таможенных кодов. Продолжить редактирование?"),
                                    QStringLiteral("{FF4E4962-9D62-4E2E-81AE-28DE7C9F7C7A}"),
                                    QStringLiteral("Маркировка"), 0))
            return false;
    }

    // the corrections of an adjustment
    const QVariant key = table->Active() && !table->IsEmpty() ? table->GetKeyValues() : QVariant();
    if (GetKdtMode()) {
        if (TcdsTable *correct =
                qobject_cast<TcdsTable *>(dm->FindComponentByName(QStringLiteral("CORRECT"))))
            if (correct->Active())
                correct->Refresh();
        const auto &registerCorrections = KdtCorrectionQueries().RegisterRecordCorrections;
        const bool hashCalc = ListValue(ProgramSettings(), QStringLiteral("HASHCALC")) == u"Да";
        for (auto it = PointSnapshots.cbegin(); it != PointSnapshots.cend(); ++it) {
            const int code = it.key().toInt();
            // Tested again because HASHCALC may have been switched since the snapshots were taken,
            // which changes the answer for point 120.
            if (!OutsidePointKeepsSnapshot(code))
                continue;
            // Without an installed registration none of the points can be handled, so the gap is
            // logged once and the loop ends; closing goes on.
            if (!registerCorrections) {
                LogMissingReference(
                    QStringLiteral("Регистрация исправлений КДТ по записям (пока не входит в программу)"));
                break;
            }
            // The table must show the same records as when the digests were taken, all goods items
            // of the point, before it is compared with them.
            for (const auto &n : NodeDataList)
                if (n->Kind == code)
                    ApplyPointRange(ndValue, table, -1, false, n.get());
            registerCorrections(table, code, it.value());
        }
        if (!PointSnapshots.isEmpty())
            ApplyShowFlags(FlagsShow);
        // With HASHCALC on, point 120 has no snapshot, so its change is known only from the mark
        // set during editing. Consent registers one correction for the current goods item of the
        // adjustment.
        if (hashCalc && IsPointChanged(120) && AskYesNo(QStringLiteral("Изменить графу Маркировка в КДТ?")))
            RegisterValueCorrection(
                ndValue, adjustmentNumber(), outsideRecordsText(dm->kdt_dob, QStringLiteral("G32")).toInt(),
                QStringLiteral("G3113Hash"), QString(), QStringLiteral("NULL_HASH"), QStringLiteral("3"));
        // The ranges applied above moved the cursor. The key is invalid when the table was closed
        // or empty, and then there is nothing to return to.
        if (key.isValid())
            table->LocateKey(key);
    }
    NeedsFullRegeneration = false;

    // Evaluated from left to right: a refused export date keeps the transport question from
    // appearing as well.
    if (!CanCloseCheck || !checkExportDate() || !checkTransportNumbers())
        return false;
    if (BaseTableName == u"KDT_AVT")
        return true;
    // The restriction to the current goods item survives only if all the conditions hold; one
    // navigation by the user is enough to lift it.
    CurrentGoodsOnly =
        CurrentGoodsOnly && hasGoodsField() && BaseTableName != u"DTSDINFO" && GoodsMode && !NavigatedByUser;
    try {
        MarkOrphanRecords();
        // A blocked declaration closes without its texts being generated again.
        if (dm->IsDeclBlocked())
            return true;
        if (GenerateEditorTexts())
            return true;
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    // Reached when the texts could not be generated. The first point whose lowest flag bit is set
    // gets selected: Flag 3 qualifies, 2 does not.
    for (int i = 0; i < ButtonSet->Items()->Count(); ++i)
        if (const TNodeData *node = GetNodeDataAt(ButtonSet, i); node && (node->Flag & 1)) {
            ButtonSet->SetItemIndex(i);
            break;
        }
    return false;
}

// Carries the actual export date from a transport document into G47_DATE of the goods item, or
// asks for it when no document has one. True lets the closing go on, and that is also the answer
// wherever the rule does not apply.
bool TfmOutsideEdit::checkExportDate()
{
    if (!IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG47_DATE")))
        return true;
    for (const auto &n : NodeDataList)
        if (n->Kind == 132 && !n->IsFieldEditable(PointDocType, QStringLiteral("G4481ET")))
            return true;
    if (BaseTableName != u"DECL_G44" || !IsDeclTypeCond30() ||
        outsideRecordsText(dm->decl_reg, QStringLiteral("G070")) != u"ПВД")
        return true;
    const int goods = currentGoodsItem();
    QString date;
    double value = 0;
    TcdsTable *table = EditTable.get();
    const QVariant position = table->BeginKeepPosition();
    // The range of the selected point could hide the documents of group 02, so the search runs
    // without it. The range is put back before the kept position is restored.
    table->CancelRange();
    for (table->First(); !table->Eof(); table->Next()) {
        if (outsideRecordsText(table, QStringLiteral("G32")).toInt() != goods ||
            outsideRecordsText(table, QStringLiteral("GR_DOC")) != u"02")
            continue;
        TField *f = table->FindField(QStringLiteral("G4481ET"));
        // The first filled date wins. `date` only shows that one was found; the value written is
        // `value`.
        if (f && !f->IsNull() && !f->AsString().isEmpty()) {
            value = f->AsDateTime();
            date = f->AsString();
            break;
        }
    }
    if (const TNodeData *point = SelectedPoint())
        ApplyPointRange(nd(), table, goods, GoodsMode, point);
    table->EndKeepPosition(position);
    if (!date.isEmpty()) {
        if (TField *g47 = dm->Doblist->FindField(QStringLiteral("G47_DATE"))) {
            EditIfBrowsing(dm->Doblist);
            g47->SetAsDateTime(value);
            PostIfEditing(dm->Doblist);
        }
        return true;
    }
    // Answering no accepts the missing date and closing continues; yes leads to the date column of
    // point 132.
    if (!AskYesNo(QStringLiteral("Заполните \"Дату фактического вывоза\" (2. Транспортные документы)\r\n"
                                 "Продолжить редактирование")))
        return true;
    if (SelectPointCode(132))
        for (int i = 0; i < Grid->ColumnCount(); ++i)
            if (Grid->Column(i)->FieldName().compare(u"G4481ET", Qt::CaseInsensitive) == 0) {
                Grid->SetSelectedIndex(i);
                break;
            }
    return false;
}

bool TfmOutsideEdit::checkTransportNumbers()
{
    if (BaseTableName != u"DECL_DKD")
        return true;
    const int answer = WarnDuplicateTransportNumbers(
        nd(),
        QStringLiteral(
            "Обнаружены повторяющиеся номера транспортных средств в %s \r\nПродолжить редактирование?"));
    // Only the answers 1 and 7 let the closing go on; with any other value the editor stays open.
    return answer == 1 || answer == 7;
}
