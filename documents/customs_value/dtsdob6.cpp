// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsdob6.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "declaration/goods/goodspickers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/pickers/scriptstrings.h"
#include "framework/controls/gpanel.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>

namespace {

// Edits the calculation lines of one goods item through CloneDInfo, a second client table on the
// provider of the data module's DtsDInfo, linked to the current sheet row so that it holds that
// item's rows. Appended lines get their keys and next number from the table's insert events.
// InsertLine shifts the numbers itself under the data module's change lock, which makes those
// events stand aside. A delete renumbers what is left. Because CloneDInfo is separate from
// DtsDInfo, BeforeHide posts the one and then reads the other again.
const QString Dob6Npoz = QStringLiteral("12");

// A null table or an unknown field reads as an empty string, so number conversions on the result
// give 0.
QString Dob6Text(TDataSet *table, const char *name)
{
    const TField *field = table ? table->FindField(QLatin1String(name)) : nullptr;
    return field ? field->AsString() : QString();
}

// Does nothing for a null, closed or merely browsed table, so callers need not test the state
// first.
void Dob6Post(TDataSet *table)
{
    if (table && table->Active() && IsEditState(table->State()))
        table->Post();
}

} // namespace

TfmDts2_dob6::TfmDts2_dob6(QWidget *owner, IUnknown *context)
    : TfmDts2_dob(owner, context, QStringLiteral("TfmDts2_dob6"))
{
    // The sheet rows are read again before the line table is linked to them as its master.
    if (dm && dm->dts_dob->Active())
        dm->dts_dob->Refresh();
    dsCloneDInfo = new TDataSource(this);
    dsCloneDInfo->setObjectName(QStringLiteral("dsCloneDInfo"));
    if (dm) {
        if (!dm->DtsDInfo->Active())
            dm->DtsDInfo->Open();
        // When the schema has no such dataset, CloneDInfo stays null; the editing methods test for
        // that before they touch it.
        if (const TSchemaTable *st = TSchema::Declaration().FindDataset(QStringLiteral("DtsDInfo"))) {
            CloneDInfo = CreateSchemaClientTable(this, *st, dm->data_conn);
            CloneDInfo->setObjectName(QStringLiteral("CloneDInfo"));
            // the rows come from the provider of the data module's table
            CloneDInfo->SetProviderName(dm->DtsDInfo->ProviderName());
            CloneDInfo->Loaded();
            // The first two index fields pair by position with the master fields ND;D32 below, so
            // G32 must equal the sheet's D32. The remaining two give the row order that
            // lineBookmarks and the numbering rely on.
            CloneDInfo->SetIndexFieldNames(QStringLiteral("ND;G32;NPOZ;NUMREC"));
            CloneDInfo->SetMasterFields(QStringLiteral("ND;D32"));
            CloneDInfo->SetMasterSource(dsDts_dob);
            // the lines take the data module's rules of the same fields
            for (const char *name : {"DBKV", "DBVAL"}) {
                TField *own = CloneDInfo->FindField(QLatin1String(name));
                const TField *model = dm->DtsDInfo->FindField(QLatin1String(name));
                if (own && model)
                    own->OnChange = model->OnChange;
            }
            // The insert works in two steps: beforeInsert finds the highest number while the table
            // can still be scanned, and newRecord then uses it for the new row.
            CloneDInfo->BeforeInsert = [this](TDataSet *t) { beforeInsert(t); };
            CloneDInfo->OnNewRecord = [this](TDataSet *t) { newRecord(t); };
            // The row number is kept here because after the delete the row is gone and afterDelete
            // could no longer ask for it.
            CloneDInfo->BeforeDelete = [this](TDataSet *t) { m_deletedAt = t->RecNo(); };
            CloneDInfo->AfterDelete = [this](TDataSet *t) { afterDelete(t); };
            CloneDInfo->Open();
            dsCloneDInfo->SetDataSet(CloneDInfo);
        }
    }
    // The table and its source are ready before this call, as BuildBody gives dsCloneDInfo to the
    // grid. The base constructor could not reach this class's BuildBody, since virtual calls made
    // there stop at the base.
    FinishSheet();
    MainMenuRootItem()->SetCaption(QStringLiteral("ДТС-%1").arg(DtsForm()));

    TTBCustomItem *bar = ToolbarItems();
    auto *paste = new TTBItem(bar, QStringLiteral("Вставить текст из буфера"));
    paste->setObjectName(QStringLiteral("TBItem1"));
    paste->OnClick = [this](QObject *) { run([this] { TBItem1Click(); }); };
    bar->Add(paste);
    auto *copy = MDIContext()->addAction(QStringLiteral("Копировать в выбранные товары"));
    copy->setObjectName(QStringLiteral("mCopyCost"));
    // Starts hidden; UpdateContextMenu finds the action by its object name and shows it over the
    // TEXT1 column.
    copy->setVisible(false);
    connect(copy, &QAction::triggered, this, [this] { run([this] { CopyLines(true); }); });
    RefreshView();
}

TfmDts2_dob6::~TfmDts2_dob6()
{
    // the grid and the source go before the table they show
    if (dsCloneDInfo)
        dsCloneDInfo->SetDataSet(nullptr);
}

// Stacks three panels with a gap of 4 below each and returns the next free height. With y = 0, box
// 11 starts at 0, box 12 at 70, box 13 at 278, and the result is 324.
int TfmDts2_dob6::BuildBody(QWidget *sheet, int y)
{
    TGPanel *basis = AddPanel(
        sheet, QStringLiteral("G11"),
        QStringLiteral("11. Основа для расчета (в валюте / код валюты / курс / дата курса; в рублях)"), y,
        66);
    AddField(basis, dsDts_dob, QStringLiteral("D111"), 4, 20, 150);
    AddField(basis, dsDts_dob, QStringLiteral("D113KV"), 170, 20, 60);
    AddField(basis, dsDts_dob, QStringLiteral("D113K"), 250, 20, 110);
    AddField(basis, dsDts_dob, QStringLiteral("D113D"), 380, 20, 110);
    AddField(basis, dsDts_dob, QStringLiteral("D112"), 4, 44, 150);
    y += 70;
    TGPanel *lines = AddPanel(sheet, QStringLiteral("G12"), QStringLiteral("12. Расчет"), y, 204);
    DBGridEh2 = new TZRNGrid(lines);
    DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
    DBGridEh2->SetDataSource(dsCloneDInfo);
    DBGridEh2->SetMultiSelect(true);
    DBGridEh2->BeginLayout();
    DBGridEh2->ClearColumns();
    // The columns add up to 880 of the grid's 942 pixels. The titles are narrow literals holding
    // Cyrillic, hence the UTF-8 conversion, while the field names are plain Latin.
    for (const auto &[field, title, width] :
         {std::tuple{"TEXT1", "Расчет", 560}, std::tuple{"DBVAL", "Сумма (валюта)", 120},
          std::tuple{"DBKV", "Код валюты", 80}, std::tuple{"DBRUB", "Сумма (руб.)", 120}})
        DBGridEh2->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
    DBGridEh2->EndLayout();
    DBGridEh2->setGeometry(4, 18, 942, 182);
    // The filter lets this window see the Insert key before the grid handles it.
    DBGridEh2->installEventFilter(this);
    y += 208;
    TGPanel *value = AddPanel(
        sheet, QStringLiteral("G13"),
        QStringLiteral("13. Заявляемая таможенная стоимость (в рублях / в долларах США / курс)"), y, 42);
    AddField(value, dsDts_dob, QStringLiteral("D13A"), 4, 20, 150);
    AddField(value, dsDts_dob, QStringLiteral("D13AS"), 170, 20, 150);
    AddField(value, dsDts_dob, QStringLiteral("D13AK"), 350, 20, 110);
    return y + 46;
}

QString TfmDts2_dob6::nd() const
{
    return dm && dm->Decl->Active() ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString() : QString();
}

// Gives 0 when there is no open sheet row; otherwise this is the number written to G32 of new
// lines and skipped as the source when copying.
int TfmDts2_dob6::d32() const
{
    TDataSet *sheet = dsDts_dob ? dsDts_dob->DataSet() : nullptr;
    return sheet && sheet->Active() && !sheet->IsEmpty()
               ? sheet->FieldByName(QStringLiteral("D32"))->AsInteger()
               : 0;
}

void TfmDts2_dob6::beforeInsert(TDataSet *table)
{
    // the highest number of the goods item's calculation lines, before the insert begins
    m_maxNumrec = 0;
    if (!dm || dm->ChangeLock() || dm->Copying() || table->IsEmpty())
        return;
    // The scan moves the cursor, but the insert that follows must start from the row where it was
    // asked for, so the place is remembered.
    const TBookmark here = table->GetBookmark();
    table->DisableControls();
    // The cursor goes back before the controls are enabled, so the grid does not jump to the
    // scan's last row. The guard does this on an exception too.
    const auto back = qScopeGuard([table, here] {
        if (table->BookmarkValid(here))
            table->GotoBookmark(here);
        table->EnableControls();
    });
    const QString number = nd();
    const int g = d32();
    for (table->First(); !table->Eof(); table->Next())
        if (Dob6Text(table, "ND") == number && Dob6Text(table, "G32").toInt() == g &&
            Dob6Text(table, "NPOZ") == Dob6Npoz)
            m_maxNumrec = std::max(m_maxNumrec, Dob6Text(table, "NUMREC").toInt());
}

// Tests the same conditions as beforeInsert: code that inserts under the change lock, such as
// InsertLine, has to fill these four key fields itself.
void TfmDts2_dob6::newRecord(TDataSet *table)
{
    if (!dm || dm->ChangeLock() || dm->Copying())
        return;
    table->FieldByName(QStringLiteral("ND"))->SetAsString(nd());
    table->FieldByName(QStringLiteral("G32"))->SetAsInteger(d32());
    table->FieldByName(QStringLiteral("NPOZ"))->SetAsString(Dob6Npoz);
    table->FieldByName(QStringLiteral("NUMREC"))->SetAsInteger(m_maxNumrec + 1);
}

// Gathers bookmarks first because NUMREC is part of the index: changing it during a scan could
// move the row and make the scan skip or repeat lines. The cursor is left at the end, so callers
// must position it again.
QList<TBookmark> TfmDts2_dob6::lineBookmarks()
{
    QList<TBookmark> order;
    for (CloneDInfo->First(); !CloneDInfo->Eof(); CloneDInfo->Next())
        if (Dob6Text(CloneDInfo, "NPOZ") == Dob6Npoz)
            order.append(CloneDInfo->GetBookmark());
    return order;
}

// Closes gaps while keeping the order: 1, 3, 4 becomes 1, 2, 3. Going upwards, a row takes a
// number that the rows before it have already left. The cursor ends on the last line, so
// afterDelete places it anew.
void TfmDts2_dob6::Renumber()
{
    if (!CloneDInfo || !CloneDInfo->Active())
        return;
    CloneDInfo->DisableControls();
    const auto enable = qScopeGuard([this] { CloneDInfo->EnableControls(); });
    const QList<TBookmark> order = lineBookmarks();
    int n = 0;
    for (const TBookmark &b : order) {
        CloneDInfo->GotoBookmark(b);
        CloneDInfo->Edit();
        CloneDInfo->FieldByName(QStringLiteral("NUMREC"))->SetAsInteger(++n);
        CloneDInfo->Post();
    }
}

// Puts the cursor on the line before the deleted one: after deleting row 3 it stands on row 2, and
// after deleting row 1 it stays on the first.
void TfmDts2_dob6::afterDelete(TDataSet *table)
{
    const int at = m_deletedAt;
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    Renumber();
    table->First();
    if (at > 1)
        table->SetRecNo(std::min(at - 1, table->RecordCount()));
}

void TfmDts2_dob6::InsertLine()
{
    CheckEditable();
    if (!CloneDInfo || !dm)
        return;
    PostChanges();
    Dob6Post(CloneDInfo);
    const int current = CloneDInfo->IsEmpty() ? 1 : std::max(1, Dob6Text(CloneDInfo, "NUMREC").toInt());
    {
        // The inner block ends the lock and the disabled controls before the final Edit, so the
        // user's typing into the new line happens outside both.
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        // from the last line upwards every line from the current one on moves one number down
        CloneDInfo->DisableControls();
        const auto enable = qScopeGuard([this] { CloneDInfo->EnableControls(); });
        const QList<TBookmark> order = lineBookmarks();
        int n = int(order.size());
        // Starting from the highest number keeps the numbers distinct on the way: 3 moves to 4
        // before 2 moves to 3.
        for (auto it = order.crbegin(); it != order.crend(); ++it, --n) {
            CloneDInfo->GotoBookmark(*it);
            const int number = n >= current ? n + 1 : n;
            // A row that already has its number is not opened for editing or posted.
            if (Dob6Text(CloneDInfo, "NUMREC").toInt() != number) {
                CloneDInfo->Edit();
                CloneDInfo->FieldByName(QStringLiteral("NUMREC"))->SetAsInteger(number);
                CloneDInfo->Post();
            }
        }
        // The change lock makes beforeInsert and newRecord return early here, so the keys and the
        // freed number are set by hand.
        CloneDInfo->Insert();
        CloneDInfo->FieldByName(QStringLiteral("ND"))->SetAsString(nd());
        CloneDInfo->FieldByName(QStringLiteral("G32"))->SetAsInteger(d32());
        CloneDInfo->FieldByName(QStringLiteral("NPOZ"))->SetAsString(Dob6Npoz);
        CloneDInfo->FieldByName(QStringLiteral("NUMREC"))->SetAsInteger(current);
        CloneDInfo->Post();
    }
    CloneDInfo->Edit();
}

// Must not run under the change lock, because the keys and the number of an appended line come
// from newRecord. Trimming is used just for the blank test; the text is stored with its spaces.
void TfmDts2_dob6::AppendLines(const QStringList &lines)
{
    if (!CloneDInfo)
        return;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        CloneDInfo->Append();
        CloneDInfo->FieldByName(QStringLiteral("TEXT1"))->SetAsString(line);
        CloneDInfo->Post();
    }
}

void TfmDts2_dob6::PasteText(const QString &text)
{
    CheckEditable();
    if (!CloneDInfo)
        return;
    if (text.trimmed().isEmpty()) {
        ShowInfoMsg(QStringLiteral("В буфере обмена нет текста"));
        return;
    }
    PostChanges();
    Dob6Post(CloneDInfo);
    const TField *text1 = CloneDInfo->FindField(QStringLiteral("TEXT1"));
    // Falls back to 250 characters when the field is missing or reports no size, so the splitter
    // gets a positive width.
    const int width = text1 && text1->Size() > 0 ? text1->Size() : 250;
    AppendLines(ScriptSplitText(text, width));
}

// A missing clipboard gives an empty text, which PasteText answers with its message.
void TfmDts2_dob6::TBItem1Click()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    PasteText(clipboard ? clipboard->text() : QString());
}

// Takes the texts before the goods position moves, since CloneDInfo follows the current item.
// TEXT1 is what gets copied; amounts and currency codes are not.
void TfmDts2_dob6::CopyLines(bool chosen)
{
    CheckEditable();
    CheckMoreThanOneGoods();
    if (!CloneDInfo || !DBGridEh2 || CloneDInfo->IsEmpty())
        return;
    Dob6Post(CloneDInfo);
    QStringList lines;
    const QList<int> selected = DBGridEh2->SelectedRecNos();
    // With fewer than two selected rows the current line is taken without asking. For more, No
    // also takes the current line, and Cancel leaves the list empty so that the method ends below.
    if (selected.size() < 2) {
        lines.append(Dob6Text(CloneDInfo, "TEXT1"));
    } else {
        switch (AskYesNoCancel(QStringLiteral("Скопировать выделенные записи?"))) {
        case idYes: {
            const int here = CloneDInfo->RecNo();
            for (const int recNo : selected) {
                CloneDInfo->SetRecNo(recNo);
                lines.append(Dob6Text(CloneDInfo, "TEXT1"));
            }
            CloneDInfo->SetRecNo(here);
            break;
        }
        case idNo:
            lines.append(Dob6Text(CloneDInfo, "TEXT1"));
            break;
        default:
            break;
        }
    }
    DBGridEh2->ResetSelection();
    if (lines.isEmpty())
        return;
    TcdsTable *goods = dm->Doblist;
    const int source = d32();
    dm->PushGoodsPosition();
    DBGridEh2->setUpdatesEnabled(false);
    // Also runs when the user cancels the goods list or an append throws, so the goods position
    // and the grid's painting come back on each way out.
    const auto restore = qScopeGuard([this] {
        dm->PopGoodsPosition();
        DBGridEh2->setUpdatesEnabled(true);
    });
    TSelectionList items;
    // The label pads G32 to 3 places and cuts or pads G33 to 11 characters; the item's number
    // travels in the second member, which the copy loop below uses.
    for (goods->First(); !goods->Eof(); goods->Next())
        items.append(
            {QString::asprintf("%3d - %-11.11s - ", goods->FieldByName(QStringLiteral("G32"))->AsInteger(),
                               qPrintable(Dob6Text(goods, "G33"))) +
                 Dob6Text(goods, "G312"),
             goods->FieldByName(QStringLiteral("G32"))->AsInteger()});
    // Starts as the full list, so copying to all goods needs no dialog; for a chosen copy the
    // dialog narrows it.
    TSelectionList targets = items;
    if (chosen && !EditGoodsNumberList(items, targets))
        return;
    for (const TSelectionItem &item : std::as_const(targets)) {
        // Skipping the source keeps its own lines from being doubled. AppendLines takes the item
        // from d32, so the sheet must have followed the goods table to the located row.
        if (item.object == source || !goods->Locate(QStringLiteral("G32"), item.object))
            continue;
        AppendLines(lines);
    }
    ShowInfoMsg(chosen ? QStringLiteral("Добавлено в выбранные товары")
                       : QStringLiteral("Добавлено во все товары"));
}

void TfmDts2_dob6::CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                                    TField *field)
{
    // From the grid whole lines go to all other goods, and the key list is not looked at. The
    // second test keeps a control that is not a grid from matching while DBGridEh2 is still null.
    if (qobject_cast<TZRNGrid *>(control) == DBGridEh2 && DBGridEh2) {
        CopyLines(false);
        return;
    }
    TfmDts2_dob::CopyValueToGoods(control, table, keys, keyField, field);
}

// The base sets the menu first; the copy submenu is then narrowed, staying enabled only over the
// lines grid.
void TfmDts2_dob6::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmDts2_dob::UpdateContextMenu(popup, control, field);
    const bool grid = control && control == DBGridEh2;
    if (QMenu *copy = MDIContext()->findChild<QMenu *>(QStringLiteral("MDICopyItems")))
        copy->setEnabled(copy->isEnabled() && grid);
    const bool text = grid && DBGridEh2->SelectedField() &&
                      DBGridEh2->SelectedField()->FieldName().compare(u"TEXT1", Qt::CaseInsensitive) == 0;
    if (QAction *copy = MDIContext()->findChild<QAction *>(QStringLiteral("mCopyCost"))) {
        copy->setVisible(text);
        copy->setEnabled(text && !IsViewerReadOnly());
    }
}

// Posting comes first, as a line still being edited in CloneDInfo could not show up when DtsDInfo
// is read again.
void TfmDts2_dob6::BeforeHide()
{
    Dob6Post(CloneDInfo);
    if (dm && dm->DtsDInfo->Active())
        dm->DtsDInfo->Refresh();
    TfmDts2_dob::BeforeHide();
}

void TfmDts2_dob6::AppendToDict(QWidget *control)
{
    TfmDts2_dob::AppendToDict(control);
    MDIAppPhraseClick(control);
}

bool TfmDts2_dob6::CanAppendToDict(QWidget *control)
{
    return control && control == DBGridEh2;
}

// Returning true consumes a plain Insert, so the grid does not also act on it. With a modifier, as
// in Shift+Insert, the key goes on to the base.
bool TfmDts2_dob6::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBGridEh2 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Insert &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
        run([this] { InsertLine(); });
        return true;
    }
    return TfmDts2_dob::eventFilter(watched, event);
}
