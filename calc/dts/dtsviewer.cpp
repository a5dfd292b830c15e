// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/dtsviewer.h"

#include "calc/dts/dtscalc.h"
#include "calc/dts/dtskinds.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/archivetable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssheethelpers.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/mdiframe.h"
#include "framework/windows/toolframe.h"
#include "platform/db/clientdataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QAbstractButton>

namespace {

// Lets the same windows show either the live DTS or copies of its archived first version, and
// creates, archives, restores and deletes those versions. One shared viewer holds the mode and the
// copies, and GetDTSTable consults it, so code fetching tables there follows the version on
// display. LoadArchive has to fill the copies before mode 1 can show them; ApplyBindings then
// points the frame's sources, grids and controls at them. Replacing or removing a DTS calls
// RefreshDTSViewer, because the copies would otherwise describe an outdated archive.
TDtsViewer *&DtsViewerSlot()
{
    static TDtsViewer *viewer = nullptr;
    return viewer;
}

// A missing, closed or empty table, an unknown field and a null value all give an empty string, so
// callers can apply toInt() directly and get 0 for "no value".
QString DtsViewerText(TDataSet *table, const char *name)
{
    const TField *f =
        table && table->Active() && !table->IsEmpty() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

QString DtsViewerCurrentND()
{
    return dm ? DtsViewerText(dm->Decl, "ND") : QString();
}

// The live table of a DTS archive id.
TcdsTable *DtsViewerLive(int docId)
{
    return dm && dm->SecondaryDocs() && docId >= dakDts && docId <= dakDtsAddr
               ? dm->SecondaryDocs()->DtsSheetTable(docId)
               : nullptr;
}

// A memory table with the fields of `model` (its data fields) holding the rows of `rows`.
std::unique_ptr<TcdsTable> DtsViewerCopyOf(TDataSet *model, TDataSet *rows)
{
    auto copy = std::make_unique<TcdsTable>();
    copy->SetCachedUpdates(true);
    // The live table's definitions come first so that the copy has its layout even if the archived
    // rows lack a column. Without a usable model the rows' own definitions serve. All definitions
    // must be in place before CreateDataSet builds the table.
    copy->AddMissingFieldDefs(model && !model->FieldDefs().Items().isEmpty() ? model : rows, {});
    // an archived column the live table lost is kept too
    copy->AddMissingFieldDefs(rows, {});
    copy->CreateDataSet();
    copy->AppendFrom(rows, {}, {}, false);
    copy->First();
    return copy;
}

QString DtsViewerErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

void DtsViewerMarkCorrected()
{
    TcdsTable *decl = dm->Decl;
    TField *corrected = decl->FindField(QStringLiteral("Corrected"));
    // A declaration already marked is left alone, which avoids a needless edit and post.
    if (!corrected || (!corrected->IsNull() && corrected->AsBoolean()))
        return;
    // An edit or insert already under way is reused, so the Post below also saves the changes that
    // were pending in it.
    if (decl->State() != dsEdit && decl->State() != dsInsert)
        decl->Edit();
    corrected->SetAsBoolean(true);
    decl->Post();
}

// Gives 0 for a frame that is not an MDI window; ApplyBindings then skips its window kind check.
int DtsViewerFrameKind(TfrToolFrame *frame)
{
    if (auto *mdi = qobject_cast<TfrMDIFrame *>(frame))
        return mdi->GetWindowKind();
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------

TDtsViewer::TDtsViewer() : m_source(std::make_unique<TDataSource>())
{
    m_source->SetAutoEdit(false);
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        // A null field means that the record as a whole changed; a change to a single field needs
        // no repositioning of the other tables.
        if (!field)
            SourceChanged();
    };
}

TDtsViewer::~TDtsViewer()
{
    // The source lets go of its table before the copies are destroyed. The menu items are held
    // through QPointer, so one already deleted with its menu reads as null here and is not deleted
    // twice.
    m_source->SetDataSet(nullptr);
    for (TTBSubmenuItem *item : {ListItem.data(), ListItem2.data()})
        delete item;
}

TDtsViewer *TDtsViewer::Instance(bool create)
{
    TDtsViewer *&viewer = DtsViewerSlot();
    if (!viewer && create)
        viewer = new TDtsViewer;
    return viewer;
}

void TDtsViewer::Free()
{
    // The slot is emptied before the destructor runs, so Instance(false) called during destruction
    // gives null and not a half-destroyed viewer.
    delete std::exchange(DtsViewerSlot(), nullptr);
}

TcdsTable *TDtsViewer::Copy(int i) const
{
    // Numbering starts at 1, so DOCID 1001 is Copy(1) and lives in m_copies[0]. An index outside
    // 1..8 gives null, which lets callers pass docId - 1000 unchecked.
    return i >= 1 && i <= CopyCount ? m_copies[i - 1].get() : nullptr;
}

void TDtsViewer::FreeCopies()
{
    m_source->SetDataSet(nullptr);
    for (auto &copy : m_copies)
        copy.reset();
}

bool TDtsViewer::Sync()
{
    const QString nd = dm ? DtsViewerText(dm->dts, "ND") : QString();
    // ArchivedND remembers which declaration the copies belong to. When it differs, the copies are
    // dropped and the mode returns to 2, so one declaration's archive is not shown for another.
    if (nd != ArchivedND) {
        ArchivedND = nd;
        FreeCopies();
        Mode = 2;
        return false;
    }
    const bool archive = HasDtsArchive();
    if (Mode == 1 && !archive)
        Mode = 2;
    if (Mode == 2 && !archive)
        FreeCopies();
    return true;
}

bool TDtsViewer::LoadArchive()
{
    const QString nd = DtsViewerCurrentND();
    // Copies already loaded for this declaration are reused. Only the header copy is checked,
    // which is enough because the loop below fills it last.
    if (TcdsTable *header = Copy(1); header && header->Active() && DtsViewerText(header, "ND") == nd)
        return true;
    FreeCopies();
    try {
        // Running from 8 down to 1 stores the header copy after all the others, so its presence
        // means the set is complete.
        for (int i = CopyCount; i >= 1; --i) {
            TArchiveTable archive(nd, 1, 1000 + i);
            archive.LocateAndOpen(true);
            m_copies[i - 1] = DtsViewerCopyOf(DtsViewerLive(1000 + i), archive.Table());
        }
        // Recorded so that the next Sync recognises the declaration and keeps the copies just
        // loaded.
        ArchivedND = DtsViewerText(dm->dts, "ND");
    } catch (const std::exception &e) {
        // A failure part of the way through discards the tables already read, so a partial set
        // does not remain.
        FreeCopies();
        ShowWarningMsg(QStringLiteral("Невозможно открыть ДТС №1\r\n") + DtsViewerErrorText(e));
        return false;
    }
    return true;
}

void TDtsViewer::SetMode(int mode)
{
    Mode = mode;
    UpdateCaption();
}

void TDtsViewer::UpdateCaption()
{
    if (ListItem)
        ListItem->SetCaption(Mode == 1 ? QStringLiteral("ДТС №1 (только для просмотра)")
                                       : QStringLiteral("ДТС №2"));
}

void TDtsViewer::ShowFirst()
{
    // Loading comes before the change of mode, so an unreadable archive leaves the viewer on the
    // DTS it was showing.
    if (!LoadArchive())
        return;
    SetMode(1);
    // Starts the archived goods on the item selected in the live table, so that switching keeps
    // the user's place.
    if (TcdsTable *goods = Copy(dakDoblist - 1000); goods && dm->Doblist->Active()) {
        const TField *g32 = dm->Doblist->FindField(QStringLiteral("G32"));
        if (g32)
            goods->Locate(QStringLiteral("G32"), QVariantList{g32->AsInteger()});
    }
    ApplyBindings();
}

void TDtsViewer::ShowSecond()
{
    TcdsTable *goods = Copy(dakDoblist - 1000);
    SetMode(2);
    // The reverse of ShowFirst: the live goods table moves to the item last viewed in the archive.
    // It is left alone when it already stands there.
    if (goods && goods->Active() && !goods->IsEmpty() && dm->Doblist->Active()) {
        const int archived = goods->FieldByName(QStringLiteral("G32"))->AsInteger();
        const TField *g32 = dm->Doblist->FindField(QStringLiteral("G32"));
        if (g32 && g32->AsInteger() != archived)
            dm->Doblist->Locate(QStringLiteral("G32"), QVariantList{archived});
    }
    ApplyBindings();
}

void TDtsViewer::ApplyBindings()
{
    TfrToolFrame *frame = Frame;
    if (!frame)
        return;
    // The two DTS versions may have different forms or methods and so need different windows. On a
    // mismatch the frame is not rebound; another window is requested, and a frame gets its own
    // bindings when AttachDtsViewer runs for it.
    const int kind = DtsViewerFrameKind(frame);
    const int wanted = kind ? DtsWantedWindowKind(kind) : 0;
    if (kind && wanted != kind) {
        TfrToolFrame::ShowWindowDeferred(frame, wanted);
        return;
    }
    const bool archived = Mode == 1;
    // Only these three tables are swapped inside the frame's own data sources. Each swap compares
    // the current dataset first, so repeating the call in the same mode changes nothing, and
    // sources on other tables keep them.
    const QList<std::pair<TDataSet *, int>> switched{
        {dm->dts, dakDts}, {dm->dts_dob, dakDtsDob}, {dm->DTS_GG, dakDtsGG}};
    for (TDataSource *source : frame->findChildren<TDataSource *>()) {
        if (source == m_source.get())
            continue;
        // With AutoEdit off, typing in a bound control does not put the archived copy into edit
        // state.
        source->SetAutoEdit(!archived);
        for (const auto &[live, docId] : switched) {
            TDataSet *copy = Copy(docId - 1000);
            if (archived && copy && source->DataSet() == live)
                source->SetDataSet(copy);
            else if (!archived && copy && source->DataSet() == copy)
                source->SetDataSet(live);
        }
    }
    for (QAbstractButton *button : frame->findChildren<QAbstractButton *>())
        button->setEnabled(!archived);
    // The goods source belongs to the data module and not to the frame, so its dataset is not
    // swapped. The frame's controls and grids are moved between it and the viewer's own source
    // instead, leaving other users of dsDoblist unaffected.
    TDataSource *goods = dm->dsDoblist;
    const auto rebind = [&](TDataSource *now) -> TDataSource * {
        if (archived && now == goods)
            return m_source.get();
        if (!archived && now == m_source.get())
            return goods;
        return now;
    };
    for (QWidget *widget : frame->findChildren<QWidget *>()) {
        if (auto *control = dynamic_cast<TDBControl *>(widget))
            control->SetDataSource(rebind(control->DataSource()));
        else if (auto *grid = qobject_cast<TDBGridEh *>(widget))
            grid->SetDataSource(rebind(grid->DataSource()));
    }
    // The goods copy is attached after the controls are rebound, and only when copies 2 and 3
    // exist too, since SourceChanged positions both from its current row.
    if (archived && !m_source->DataSet() && Copy(7) && Copy(2) && Copy(3))
        m_source->SetDataSet(Copy(7));
    if (FrameRefresh)
        FrameRefresh();
}

// Keeps the other tables on the goods item chosen in the archive. Moving to item 3 locates D32 = 3
// in copy 2, filters copy 3 with "G32=3" and moves the live goods table to item 3 as well.
void TDtsViewer::SourceChanged()
{
    TDataSet *goods = m_source->DataSet();
    if (m_following || !goods || !goods->Active() || goods->IsEmpty())
        return;
    // Blocks re-entry while the moves below run. The scope guard clears the flag even if one of
    // them throws; otherwise later moves would be ignored.
    m_following = true;
    const auto done = qScopeGuard([this] { m_following = false; });
    const int g = goods->FieldByName(QStringLiteral("G32"))->AsInteger();
    if (TcdsTable *dob = Copy(2))
        dob->Locate(QStringLiteral("D32"), QVariantList{g});
    if (TcdsTable *gg = Copy(3)) {
        gg->SetFilter(QStringLiteral("G32=%1").arg(g));
        gg->SetFiltered(true);
    }
    if (dm->Doblist->Active())
        dm->Doblist->Locate(QStringLiteral("G32"), QVariantList{g});
}

// ---------------------------------------------------------------------------

std::unique_ptr<TcdsTable> OpenArchivedTable(const QString &nd, const QString &tableName, int docId)
{
    if (!HostService<ITableList>())
        return nullptr;
    TArchiveTable archive(nd, 1, docId);
    archive.LocateAndOpen(true);
    // With no model the columns are exactly those of the archived rows, so the result does not
    // depend on the live tables being open.
    std::unique_ptr<TcdsTable> table = DtsViewerCopyOf(nullptr, archive.Table());
    table->TableName = tableName;
    // memo fields read as their text in the reports
    for (int i = 0; i < table->FieldCount(); ++i)
        if (TField *f = table->Fields(i); f->DataType() == ftMemo || f->DataType() == ftWideMemo)
            f->OnGetText = [](TField *field, QString &text, bool) { text = field->AsString(); };
    return table;
}

void DeleteDeclarationArchives(const QString &nd)
{
    TcdsTable *archive = TArchiveTable::ArchiveTable();
    if (!archive || !HostService<IDBManager2>())
        return;
    DtsDeleteRows(archive, {QStringLiteral("ND")}, {nd});
}

bool HasDtsArchive()
{
    Tdd *dd = dm ? dm->SecondaryDocs() : nullptr;
    // The header row of version 1 stands for the whole archive; the other archived tables are not
    // looked up.
    return dd && dm->Archive && dd->FindArchiveVersion(dakDts, 1);
}

TDataSet *GetDTSTable(int docId)
{
    if (docId < dakDts || docId > dakDtsAddr)
        return nullptr;
    // Asking for a table does not create a viewer. Without one, outside mode 1, or when the copy
    // is not loaded, the live table is returned.
    TDtsViewer *viewer = TDtsViewer::Instance(false);
    if (viewer && viewer->Mode == 1)
        if (TcdsTable *copy = viewer->Copy(docId - 1000))
            return copy;
    return DtsViewerLive(docId);
}

void GetDTSTables(TDataSet *&dts, TDataSet *&goods)
{
    dts = GetDTSTable(dakDts);
    goods = GetDTSTable(dakDoblist);
}

void GetDTSTables(TDataSet *&dts, TDataSet *&goods, TDataSet *&dtsGoods)
{
    GetDTSTables(dts, goods);
    dtsGoods = GetDTSTable(dakDtsDob);
}

TDataSet *GetArchivedDtsTable(int docId)
{
    // Loads the copies without touching Mode, so archived values can be read while the windows go
    // on showing the current DTS.
    TDtsViewer *viewer = TDtsViewer::Instance(true);
    if (!viewer->LoadArchive())
        return nullptr;
    TcdsTable *copy = viewer->Copy(docId - 1000);
    if (copy && dm->Doblist->Active()) {
        // The goods tables name the item number differently: G32 in one, D32 in the other. Tables
        // with other ids keep their position.
        const int g = dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
        if (docId == dakDoblist)
            copy->Locate(QStringLiteral("G32"), QVariantList{g});
        else if (docId == dakDtsDob)
            copy->Locate(QStringLiteral("D32"), QVariantList{g});
    }
    return copy;
}

QString GetArchivedDtsG451()
{
    if (!HasDtsArchive())
        return QString();
    TDataSet *goods = GetArchivedDtsTable(dakDoblist);
    if (!goods || goods->IsEmpty())
        return QString();
    const int g = dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
    // An item added after the archive was made has no row there, and the locate then leaves
    // another row current. Comparing the number again keeps that row's code from being returned.
    if (goods->FieldByName(QStringLiteral("G32"))->AsInteger() != g)
        return QString();
    const TField *isDts = goods->FindField(QStringLiteral("IsDTS"));
    if (!isDts || isDts->IsNull() || !isDts->AsBoolean())
        return QString();
    return DtsViewerText(goods, "G451");
}

// ---------------------------------------------------------------------------

int GetDtsMainWindowKind()
{
    TDataSet *dts = GetDTSTable(dakDts);
    switch (DtsViewerText(dts, "Form").toInt()) {
    case 2:
    case 4:
        return wkDts2;
    case 1:
    case 3:
        return wkDts1;
    default:
        return wkDtsMain;
    }
}

int GetDTSWindowKind()
{
    TDataSet *dts = nullptr;
    TDataSet *goods = nullptr;
    GetDTSTables(dts, goods);
    // Blank fields become 0 or an empty code. For example, form 4 with method flag 2 gives kind 9
    // and so wkDts4Dob2, while a missing DTS gives 12 and ends in the default.
    const int kind = DtsKindOf(DtsViewerText(dts, "Form").toInt(), DtsViewerText(dts, "Method").toInt(),
                               DtsViewerText(goods, "G451"), DtsViewerText(goods, "G452"));
    switch (kind) {
    case 0:
    case 5:
        return wkDts1Dob;
    case 6:
    case 7:
    case 8:
        return wkDts3Dob;
    case 2:
        return wkDts2Dob4;
    case 3:
        return wkDts2Dob5;
    case 4:
    case 11:
        return wkDts2Dob6;
    case 9:
        return wkDts4Dob2;
    case 10:
        return wkDts4Dob5;
    default:
        return wkDts2Dob2;
    }
}

int DtsWantedWindowKind(int kind)
{
    switch (kind) {
    case wkDtsMain:
    case wkDts1:
    case wkDts2:
        return GetDtsMainWindowKind();
    // These two windows do not depend on form or method, so switching the DTS does not replace
    // them.
    case wkDtsGoodsList:
    case wkDtsOutside:
        return kind;
    default:
        return GetDTSWindowKind();
    }
}

void AttachDtsViewer(TfrToolFrame *frame, TTBCustomItem *menu, TTBCustomItem *menu2)
{
    TDtsViewer *viewer = TDtsViewer::Instance(true);
    viewer->Frame = frame;
    // The old callback was set for the previous frame and must not run for this one.
    viewer->FrameRefresh = nullptr;
    const auto addList = [viewer](TTBCustomItem *parent) -> TTBSubmenuItem * {
        if (!parent)
            return nullptr;
        auto *list = new TTBSubmenuItem(parent, QStringLiteral("Список ДТС..."));
        list->SetImageIndex(11);
        list->SetDisplayMode(nbdmImageAndText);
        auto *first = new TTBItem(list, QStringLiteral("ДТС №1"));
        auto *second = new TTBItem(list, QStringLiteral("ДТС №2"));
        for (TTBItem *item : {first, second})
            item->SetImageIndex(9);
        // The handlers look the viewer up on each click and capture nothing, so they cannot hold a
        // pointer to a viewer that has been freed.
        first->OnClick = [](QObject *) {
            if (TDtsViewer *v = TDtsViewer::Instance(false))
                v->ShowFirst();
        };
        second->OnClick = [](QObject *) {
            if (TDtsViewer *v = TDtsViewer::Instance(false))
                v->ShowSecond();
        };
        list->Add(first);
        list->Add(second);
        parent->Add(list);
        return list;
    };
    viewer->ListItem = addList(menu);
    viewer->ListItem2 = addList(menu2);
    // Sync comes first because the caption and the bindings below depend on a mode that is valid
    // for the current declaration.
    viewer->Sync();
    const bool archive = HasDtsArchive();
    for (TTBSubmenuItem *item : {viewer->ListItem.data(), viewer->ListItem2.data()})
        if (item)
            item->SetVisible(archive);
    viewer->UpdateCaption();
    viewer->ApplyBindings();
}

void SetDtsViewerMode(int mode)
{
    if (TDtsViewer *viewer = TDtsViewer::Instance(false))
        viewer->SetMode(mode);
}

int GetDtsViewerMode()
{
    const TDtsViewer *viewer = TDtsViewer::Instance(false);
    return viewer ? viewer->Mode : 2;
}

void RefreshDTSViewer()
{
    if (TDtsViewer *viewer = TDtsViewer::Instance(false)) {
        viewer->FreeCopies();
        viewer->SetMode(2);
    }
}

// ---------------------------------------------------------------------------

bool CheckDTSEditable(int flags)
{
    // When Sync finds a different declaration it returns false, and the DTS counts as editable.
    // Flags 7 thus raise in mode 1, raise in mode 2 if an adjustment is linked, and otherwise
    // return false. Flag 2 has an effect only together with 4.
    TDtsViewer *viewer = TDtsViewer::Instance(false);
    const bool readOnly = viewer && viewer->Sync() && viewer->Mode == 1;
    if (readOnly && (flags & 1))
        throw EZRNError(QStringLiteral("ДТС только для просмотра"));
    if (!readOnly && (flags & 4))
        return DtsHasKdt(flags & 2);
    return readOnly;
}

bool DtsHasKdt(bool raiseError)
{
    const bool linked = dm && !DtsViewerText(dm->dts, "KDT_NPP").isEmpty();
    if (linked && raiseError)
        throw EZRNError(QStringLiteral("ДТС только для просмотра. Создана КДТ"));
    return linked;
}

bool SetDtsKdtNumber(int n)
{
    TcdsTable *dts = dm->dts;
    if (!dts->Active() || dts->IsEmpty())
        return true;
    TField *kdt = dts->FieldByName(QStringLiteral("KDT_NPP"));
    const QString linked = kdt->IsNull() ? QString() : kdt->AsString().trimmed();
    // Unlinking clears the field only if it holds that very number: -5 clears "5" but leaves "7".
    // Both cases return true, and neither marks the declaration as corrected.
    if (n <= 0) {
        if (linked == QString::number(-n)) {
            dts->Edit();
            kdt->Clear();
            dts->Post();
        }
        return true;
    }
    // An existing link is not overwritten, not even by the same number; false tells the caller
    // that nothing was linked.
    if (!linked.isEmpty())
        return false;
    dts->Edit();
    kdt->SetAsString(QString::number(n));
    dts->Post();
    DtsViewerMarkCorrected();
    return true;
}

bool CreateNewDts()
{
    TcdsTable *dts = dm->dts;
    const bool exists = dts->Active() && !dts->IsEmpty();
    const bool mixed = exists && (DtsViewerText(dts, "Method").toInt() & 0x40);
    // The parameters are asked for before anything is changed, so cancelling leaves the current
    // DTS and the archive untouched.
    const std::unique_ptr<TDTSParams> params =
        EditDTSParams(DtsViewerCurrentND(), DeclTypeHasCond(2), IsDeclAggrOrPk121(), !exists || mixed);
    if (!params)
        return false;
    // The cost details are loaded while the old DTS still exists, since it may be deleted just
    // below.
    if (params->SaveCosts)
        LoadDtsDetailTables();
    if (exists) {
        // the archive of the old DTS and its deletion go together or not at all
        TcdsTransaction transaction(dm->Archive);
        dm->SecondaryDocs()->SaveDtsArchive();
        if (!HasDtsArchive())
            return false; // the save said why; the DTS stays
        dts->Delete();
        transaction.Commit();
        RefreshDTSViewer();
    }
    DtsViewerMarkCorrected();
    return CreateDTS(params.get());
}

int DeleteDts()
{
    // Raises when an adjustment is linked, before the user is asked anything.
    DtsHasKdt(true);
    int choice = 0;
    if (!HasDtsArchive()) {
        choice = AskYesNo(QStringLiteral("Удалить ДТС?")) ? 3 : 0;
    } else {
        switch (ChooseCommandLink(QStringLiteral("Вторая ДТС будет удалена. Первую ДТС при этом:"),
                                  {QStringLiteral("Восстановить"), QStringLiteral("Удалить")})) {
        // The order of the buttons differs from the result codes: the first button, restore,
        // becomes 2 and the second, delete, becomes 1.
        case 1:
            choice = 2;
            break;
        case 2:
            choice = 1;
            break;
        default:
            choice = 0;
        }
    }
    if (choice == 2) {
        // The user has just made the choice, so no second question is asked.
        RestoreFirstDts(false);
    } else if (choice == 1 || choice == 3) {
        TcdsTable *dts = dm->dts;
        const QString nd = DtsViewerText(dts, "ND");
        dm->PushChangeLock(true);
        // Declared before the transaction and therefore run after it has ended: the change lock is
        // lifted and a pending declaration edit is posted only then, also when an exception leaves
        // the block.
        const auto done = qScopeGuard([] {
            dm->PopChangeLock();
            if (dm->Decl->State() == dsEdit || dm->Decl->State() == dsInsert)
                dm->Decl->Post();
        });
        TcdsTransaction transaction(dm->Archive);
        // Choice 3 means that there was no archive, so only choice 1 has archive rows to delete.
        if (choice == 1)
            DeleteDeclarationArchives(nd);
        if (dts->Active() && !dts->IsEmpty())
            dts->Delete();
        transaction.Commit();
    }
    if (choice != 0)
        RefreshDTSViewer();
    return choice;
}

bool RestoreFirstDts(bool ask)
{
    if (ask && !AskYesNo(QStringLiteral("Внимание! ДТС №2 будет удалена. Продолжаем")))
        return false;
    // Restoring changes the live tables, so the viewer's copies are dropped right after it and the
    // mode returns to 2.
    dm->SecondaryDocs()->RestoreDts(dakDts);
    RefreshDTSViewer();
    ShowInfoMsg(QStringLiteral("ДТС восстановлена!. Не забудьте пересчитать декларацию!"));
    return true;
}

void InstallDtsViewer()
{
    SetDtsWindowKindRoutines([] { return GetDtsMainWindowKind(); }, [] { return GetDTSWindowKind(); });
}
