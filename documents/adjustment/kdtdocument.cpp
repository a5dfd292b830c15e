// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtdocument.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/main/doccreation.h"
#include "declaration/pickers/g44pref.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/windows/goodshighlight.h"
#include "declaration/windows/gtdwindow.h"
#include "documents/adjustment/kdtcalc.h"
#include "documents/adjustment/kdtclear.h"
#include "documents/adjustment/kdtprevious.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/adjustment/kdttransfer.h"
#include "exchange/unload/kdtunload.h"
#include "framework/controls/gpanel.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/menus/tbitem.h"
#include "platform/com/guid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/supplements/outsidetexts.h"
#include "report/manager/printcalls.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>

namespace {

// PrintKdt parses this text into the GUID that selects the report to print.
const char16_t KdtReportType[] = u"{8672425E-B414-483E-9853-164B05E2D885}";

// Only a grid yields a data set here, and a grid without a data source yields null. For an edit or
// a panel the result is null too, so TrackControl takes no digests for them and SetCorrectedClick
// goes on to its field branch.
TDataSet *KdtControlDataSet(QWidget *control)
{
    if (auto *grid = qobject_cast<TDBGridEh *>(control))
        return grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    return nullptr;
}

// The fields whose emptying asks nothing.
bool KdtClearedFieldExcluded(const QString &name)
{
    // OnFieldCleared lets these fields stay empty before it looks for an entry in the register.
    // The comparison ignores case, so the table's spelling of a name does not matter.
    static const QStringList names = {QStringLiteral("ISKTS"), QStringLiteral("G32"), QStringLiteral("NPP"),
                                      QStringLiteral("ND"), QStringLiteral("OUTSIDE")};
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

QString KdtClearedBoxName(const QString &field)
{
    // The two characters after the first letter are the box; one digit right behind them becomes
    // its subdivision. "G332" gives "33.2" and "G5411" gives "54.1", while "G45A_1" gives "45"
    // because its fourth character is a letter. "G33" is too short for a subdivision and gives
    // "33".
    const QString box = field.mid(1, 2);
    if (field.size() > 3 && field.at(3).isDigit())
        return QStringLiteral("%1.%2").arg(box, field.mid(3, 1));
    return box;
}

// --- the sheet base ---------------------------------------------------------------------------------

TfmKDTDocument::TfmKDTDocument(QWidget *owner, IUnknown *context) : TfmDCLDocument(owner, context)
{
    // The sources are children of the sheet: Qt deletes them with it, and ShowKdt reaches them
    // through findChildren when it switches AutoEdit.
    const auto source = [this](const char *name, TDataSet *table) {
        auto *ds = new TDataSource(this);
        ds->setObjectName(QLatin1String(name));
        ds->SetDataSet(table);
        return ds;
    };
    if (dm) {
        dsKdt = source("dsKdt", dm->kdt);
        dsKdt_reg = source("dsKdt_reg", dm->kdt_reg);
        dsKdt_dob = source("dsKdt_dob", dm->kdt_dob);
        dsKdt_g47 = source("dsKdt_g47", dm->kdt_g47);
        dsKdt_gb = source("dsKdt_gb", dm->kdt_gb);
    }
}

TfmKDTDocument::~TfmKDTDocument() = default;

// The declaration's source name and the adjustment's own name lead to the same table, so a layout
// written for the declaration shows adjustment data. An unlisted name gives null. Only
// "dsDecl_reg" is matched without regard to case.
TDataSource *TfmKDTDocument::SheetSource(const QString &name)
{
    // the declaration's sheet, shown over the adjustment's tables
    if (name == u"dsDecl" || name == u"dsKdt")
        return dsKdt;
    if (name == u"dsDoblist" || name == u"dsKdt_dob")
        return dsKdt_dob;
    if (name.compare(u"dsDecl_reg", Qt::CaseInsensitive) == 0 || name == u"dsKdt_reg")
        return dsKdt_reg;
    if (name == u"dsG47")
        return dsKdt_g47;
    if (name == u"dsGB")
        return dsKdt_gb;
    return nullptr;
}

void TfmKDTDocument::PostChanges()
{
    if (!dm)
        return;
    // Edits in the kdt_g47 and kdt_gb grids are not posted here; TrackControl posts those when the
    // tracking leaves the grid.
    for (TDataSet *t : {static_cast<TDataSet *>(dm->kdt), static_cast<TDataSet *>(dm->kdt_reg),
                        static_cast<TDataSet *>(dm->kdt_dob)})
        if (t && t->Active())
            PostIfEditing(t);
}

QList<TDataSet *> TfmKDTDocument::Box54Tables()
{
    if (!dm)
        return {};
    return {dm->kdt, dm->kdt_reg};
}

void TfmKDTDocument::FocusDataset(TDataSet *)
{
    // The data set passed in is ignored: the sheet goes to the last adjustment record, and an
    // empty or closed table is left alone.
    if (dm && dm->kdt->Active() && !dm->kdt->IsEmpty())
        dm->kdt->Last();
}

// --- the shared frame --------------------------------------------------------------------------------

TfrKdt::TfrKdt(QWidget *owner, IUnknown *context) : TfmKDTDocument(owner, context)
{
    // The window's work starts here. A change of a field in these three tables goes to
    // OnFieldChanged, which registers it at once, while the two grids are compared as a whole by
    // TrackControl when the user leaves them. Events that carry no field are skipped, as there is
    // no single value to register.
    for (TDataSource *ds : {dsKdt, dsKdt_reg, dsKdt_dob})
        if (ds)
            ds->OnDataChange = [this](TDataSource *, TField *field) {
                if (field)
                    OnFieldChanged(field);
            };
    OnPrint = [this](QObject *) { run([this] { PrintKdt(); }); };
    if (dsKdt_g47) {
        // In copy mode an event without a field in browse state means another row may have become
        // current, so its values are remembered; when the table then enters insert state, the new
        // row is filled from them.
        dsKdt_g47->OnDataChange = [this](TDataSource *, TField *field) {
            if (!field && IsCopyMode() && dm->kdt_g47->State() == dsBrowse)
                RememberG47Row();
        };
        dsKdt_g47->OnStateChange = [this](TDataSource *) {
            if (IsCopyMode() && dm->kdt_g47->State() == dsInsert)
                FillG47FromRemembered();
        };
    }
    buildCommands();
    // "Все поля" ends the tracked box first: its corrections are registered before the states change
    for (TTBItem *allFields : {VisibleButton(), VisibleMenuItem()})
        if (allFields)
            allFields->OnClick = [this](QObject *) {
                stopTracking();
                VisibleButtonClick();
            };
    if (QAction *mode = ContextAction(QStringLiteral("miCopyMode")))
        connect(mode, &QAction::toggled, this, [this](bool on) {
            // Values from an earlier copy session are dropped on every toggle. When the mode is
            // switched on with the focus already in the G47 grid, the current row is taken at
            // once, without waiting for a move to another row.
            m_g47Remembered.clear();
            if (on && dm && focusWidget() && KdtControlDataSet(focusWidget()) == dm->kdt_g47)
                RememberG47Row();
        });
}

void TfrKdt::connectRatesButton()
{
    m_ratesButton = findChild<QAbstractButton *>(QStringLiteral("SpeedButton0"));
    if (!m_ratesButton)
        return;
    // After the renaming, another call no longer finds this button under its old name, so the
    // click is not connected to it twice.
    m_ratesButton->setObjectName(QStringLiteral("btnStavki"));
    m_ratesButton->setToolTip(
        QStringLiteral("Показать все ставки, признаки и примечания по текущему товару"));
    connect(m_ratesButton, &QAbstractButton::clicked, this, [this] { run([this] { RatesClick(); }); });
}

void TfrKdt::RatesClick()
{
    TnvedEditDblClick(findChild<TDBEdit *>(QStringLiteral("ctG33")));
    refresh();
}

void TfrKdt::RememberG47Row()
{
    // An early return leaves the values remembered before untouched; they are cleared only once
    // there is a row to replace them.
    if (!dm || dm->Copying() || !dm->kdt_g47->Active() || dm->kdt_g47->IsEmpty())
        return;
    m_g47Remembered.clear();
    // The key fields identify the source row and must not be carried into another one. Null fields
    // are skipped as well, so a new row gets only real values.
    static const QStringList keys = {QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32"),
                                     QStringLiteral("NPP_REC")};
    for (int i = 0; i < dm->kdt_g47->FieldCount(); ++i)
        if (TField *field = dm->kdt_g47->Fields(i);
            !keys.contains(field->FieldName(), Qt::CaseInsensitive) && !field->IsNull())
            m_g47Remembered.append({field->FieldName(), field->AsVariant()});
}

void TfrKdt::FillG47FromRemembered()
{
    if (!dm || dm->Copying() || m_g47Remembered.isEmpty() || dm->kdt_g47->RecordCount() == 0)
        return;
    // The lock covers the whole series of assignments, and the guard releases it on every way out,
    // including an exception from a field.
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    // Only fields that are still null are filled, so keys and defaults already set in the new row
    // are kept.
    for (const auto &[name, value] : std::as_const(m_g47Remembered))
        if (TField *field = dm->kdt_g47->FindField(name); field && field->IsNull())
            field->SetAsVariant(value);
}

TfrKdt::~TfrKdt() = default;

void TfrKdt::FormDestroy()
{
    // what the window holds typed goes to the database; a refusal is told
    if (dm)
        run([] {
            for (TDataSet *t : {static_cast<TDataSet *>(dm->kdt_dob), static_cast<TDataSet *>(dm->kdt),
                                static_cast<TDataSet *>(dm->kdt_reg), static_cast<TDataSet *>(dm->Decl),
                                static_cast<TDataSet *>(dm->decl_reg)})
                if (t && t->Active())
                    PostIfEditing(t);
        });
    TfmKDTDocument::FormDestroy();
}

// Commands made by addCommand, printing and the queued calls pass through here, so an error in
// them is shown to the user in one manner instead of leaving the event handler.
void TfrKdt::run(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

TTBItem *TfrKdt::addCommand(TTBCustomItem *parent, const char *name, const QString &caption,
                            const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->OnClick = [this, click](QObject *) { run(click); };
    parent->Add(item);
    // The name is also the key in m_items, so it has to be unique: a second item with the same
    // name would replace the first in the map.
    m_items.insert(QLatin1String(name), item);
    return item;
}

void TfrKdt::buildCommands()
{
    // Most commands exist twice, with the prefix "tb" on the toolbar and "m" in the menu. ShowKdt
    // and DeclBlockChanged address them by these names in pairs, so a renamed or added command has
    // to be carried into their lists too.
    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *root = MainMenuRootItem();
    root->SetCaption(QStringLiteral("КДТ"));
    // The toolbar button calculates without the log, while the menu item and its F5 shortcut ask
    // for it.
    addCommand(bar, "tbCalcKdt", QStringLiteral("Расчет КДТ"), [this] { CalcKdtClick(false); });
    addCommand(root, "mCalcKdt", QStringLiteral("Расчет КДТ"), [this] {
        CalcKdtClick(true);
    })->SetShortCut(TextToShortCut(u"F5"));
    addCommand(bar, "tbAddKdt", QStringLiteral("Добавить КДТ"), [this] { AddKdtClick(); });
    addCommand(root, "mAddKdt", QStringLiteral("Добавить КДТ"), [this] { AddKdtClick(); });
    addCommand(bar, "tbDelKdt", QStringLiteral("Удалить КДТ"), [this] { DeleteKdtClick(); });
    addCommand(root, "mDelKdt", QStringLiteral("Удалить КДТ"), [this] { DeleteKdtClick(); });
    // Both submenus stay empty here; rebuildList fills them whenever an adjustment is shown.
    for (auto [parent, name] : {std::pair{bar, "tbKdtList"}, std::pair{root, "mKdtList"}}) {
        auto *list = new TTBSubmenuItem(parent, QStringLiteral("Список КДТ"));
        list->setObjectName(QLatin1String(name));
        parent->Add(list);
        m_items.insert(QLatin1String(name), list);
    }
    auto *clear = new TTBSubmenuItem(root, QStringLiteral("Очистить корректировку"));
    clear->setObjectName(QStringLiteral("mClearCorrects"));
    root->Add(clear);
    m_items.insert(QStringLiteral("mClearCorrects"), clear);
    // The number is the mode handed to RevertCorrections: 0 for the general part, a positive G32
    // for one goods item, -2 for all goods items and -1 for everything.
    addCommand(clear, "TBItem10", QStringLiteral("ДТ общие сведения"), [this] { ClearCorrectionsClick(0); });
    // The G32 is read when the command is clicked, not when the menu is built, so it follows the
    // current record of Doblist.
    addCommand(clear, "TBItem1", QStringLiteral("текущий товар"),
               [this] { ClearCorrectionsClick(dm ? KdtInt(dm->Doblist, "G32") : 0); });
    addCommand(clear, "TBItem2", QStringLiteral("все товары"), [this] { ClearCorrectionsClick(-2); });
    addCommand(clear, "TBItem9", QStringLiteral("полностью"), [this] { ClearCorrectionsClick(-1); });
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("lblKdtList"));
    m_label->setText(QStringLiteral("КДТ №"));
    // above the sheet
    if (QLayout *layout = ClientPanel() ? ClientPanel()->layout() : nullptr)
        layout->addWidget(m_label);
    // These two actions are made once and live in the shared context menu. UpdateContextMenu finds
    // them by object name to enable or disable them for the control under the menu.
    if (QMenu *menu = MDIContext()) {
        menu->addSeparator();
        QAction *set = menu->addAction(QStringLiteral("Изменить графу"));
        set->setObjectName(QStringLiteral("miSetCorrected"));
        connect(set, &QAction::triggered, this,
                [this] { run([this] { SetCorrectedClick(m_menuControl); }); });
        QAction *gb = menu->addAction(QStringLiteral("Изменить графу В ДТ"));
        gb->setObjectName(QStringLiteral("miChangeGB"));
        connect(gb, &QAction::triggered, this, [this] {
            run([this] {
                if (RunChangeDeclGBCommand())
                    refresh();
            });
        });
    }
}

void TfrKdt::DeferredUpdate()
{
    TfmKDTDocument::DeferredUpdate();
    // Tracking ends and the digests are dropped before the tables are opened again; digests of the
    // old rows must not be compared with the newly loaded ones.
    stopTracking();
    m_g47Digests.reset();
    m_gbDigests.reset();
    OpenKDTTables();
    // Without an adjustment there is nothing to show, so the window closes before the adjustment
    // mode is switched on.
    if (!dm || dm->kdt->IsEmpty()) {
        close();
        return;
    }
    // The mode has to be on before ShowKdt, because TakeKdtSnapshot takes first values only while
    // it is on. BeforeHide switches it off again.
    SetKdtMode(true);
    ShowKdt(KdtCurrentNpp());
}

void TfrKdt::BeforeHide()
{
    TfmKDTDocument::BeforeHide();
    SetKdtMode(false);
}

void TfrKdt::ShowKdt(int npp)
{
    // The control is held in a QPointer since it may be destroyed while the records change; in
    // that case null is handed to TrackControl at the end. Tracking stops first so that pending
    // grid edits are settled against the adjustment they were made in.
    const QPointer<QWidget> tracked = m_tracked;
    stopTracking();
    // Moving kdt can change the current goods item, so its number is read beforehand and looked up
    // again. From item 5 of adjustment 1 the user thus arrives at item 5 of adjustment 2, if it
    // has one.
    const int g32 = KdtInt(dm->kdt_dob, "G32");
    if (npp != KdtCurrentNpp())
        dm->kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{KdtCurrentNd(), npp});
    if (g32 > 0 && KdtInt(dm->kdt_dob, "G32") != g32)
        dm->kdt_dob->Locate(QStringLiteral("G32"), g32);
    m_readOnly = IsKdtReadOnly() || IsDeclBlocked();
    // With AutoEdit off, typing in a bound control does not put the table into edit state. This
    // reaches every source that is a child of the window, not just the five made by the base
    // sheet.
    for (TDataSource *ds : findChildren<TDataSource *>())
        ds->SetAutoEdit(!m_readOnly);
    const int count = KdtSqlScalar(dm->kdt, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {"ND"},
                                   {{QStringLiteral("ND"), KdtCurrentNd()}})
                          .toInt();
    // The list is offered only when there is a choice. The label also appears for a single
    // adjustment if it is read-only: one editable adjustment shows no label, one read-only shows
    // "КДТ № 1 (только для просмотра)".
    const bool many = count > 1;
    for (const char *name : {"tbKdtList", "mKdtList"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetVisible(many);
    const QString text = QStringLiteral("КДТ № %1").arg(KdtCurrentNpp());
    m_label->setText(m_readOnly ? QStringLiteral("%1 (только для просмотра)").arg(text) : text);
    m_label->setVisible(m_readOnly || many);
    for (const char *name : {"tbAddKdt", "mAddKdt"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetCaption(QStringLiteral("Добавить следующую КДТ"));
    // The add commands are not in this list: a read-only adjustment by itself does not disable
    // adding the next one. DeclBlockChanged switches those.
    for (const char *name : {"tbDelKdt", "mDelKdt", "tbCalcKdt", "mCalcKdt", "mClearCorrects"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(item->Visible() && !m_readOnly);
    rebuildList();
    // The snapshots are taken after both records have been located, since they hold the first
    // values against which later field changes are judged. Tracking resumes only after that.
    TakeKdtSnapshot(dm->kdt);
    TakeKdtSnapshot(dm->kdt_dob);
    TrackControl(tracked);
    refresh();
}

void TfrKdt::rebuildList()
{
    const std::unique_ptr<TcdsQuery> q =
        KdtSqlOpen(dm->kdt, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND ORDER BY %1"), {"NPP", "ND"},
                   {{QStringLiteral("ND"), KdtCurrentNd()}});
    // The numbers are read once and then used for both the toolbar list and the menu list.
    QList<int> numbers;
    for (q->First(); !q->Eof(); q->Next())
        numbers.append(q->Fields(0)->AsInteger());
    for (const char *name : {"tbKdtList", "mKdtList"}) {
        TTBCustomItem *list = Item(QLatin1String(name));
        if (!list)
            continue;
        // Deleting an item takes it out of its parent's list, which is what makes Count fall and
        // the loop end.
        while (list->Count() > 0)
            delete list->Item(0);
        for (int npp : std::as_const(numbers)) {
            auto *item = new TTBItem(list, QStringLiteral("КДТ № %1").arg(npp));
            item->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(npp));
            item->SetImageIndex(12);
            item->SetChecked(npp == KdtCurrentNpp());
            item->OnClick = [this, npp](QObject *) {
                // the list is rebuilt by the showing: leave the item's handler first
                QMetaObject::invokeMethod(
                    this, [this, npp] { run([this, npp] { ShowKdt(npp); }); }, Qt::QueuedConnection);
            };
            list->Add(item);
        }
    }
    RebuildMainMenu();
}

void TfrKdt::DeclBlockChanged(bool blocked)
{
    TfmKDTDocument::DeclBlockChanged(blocked);
    // This is the coarse setting by the block alone. ShowKdt below then recomputes the read-only
    // state and disables deletion, calculation and clearing again if the adjustment itself may not
    // be edited.
    for (const char *name :
         {"tbDelKdt", "mDelKdt", "tbCalcKdt", "mCalcKdt", "mClearCorrects", "tbAddKdt", "mAddKdt"})
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(!blocked);
    if (dm && dm->kdt->Active() && !dm->kdt->IsEmpty())
        ShowKdt(KdtCurrentNpp());
}

void TfrKdt::FocusChanged(QWidget *control)
{
    TfmKDTDocument::FocusChanged(control);
    TrackControl(control);
}

void TfrKdt::TrackControl(QWidget *control)
{
    // This is where grid edits become register entries: digests are taken when a grid is entered
    // and compared when it is left. A null control ends the tracking without starting a new one.
    // The same control again changes nothing, so the digests from the first entry stay the basis.
    if (control == m_tracked)
        return;
    // A correction registered since the last colour mark may affect more than the two controls
    // involved, so the whole window is refreshed instead of recolouring just those.
    if (KdtFlags().Registered && control) {
        m_tracked = control;
        refresh();
        return;
    }
    QWidget *old = m_tracked;
    if (!m_readOnly && old) {
        if (TDataSet *ds = KdtControlDataSet(old)) {
            // The row must be posted before the comparison, or the edit still in progress would be
            // absent from the new digests. The codes 196 and 197 tell RegisterRecordCorrections
            // which of the two grids is meant.
            PostIfEditing(ds);
            if (ds == dm->kdt_g47 && m_g47Digests)
                RegisterRecordCorrections(ds, KdtCurrentNpp(), 196, *m_g47Digests);
            else if (ds == dm->kdt_gb && m_gbDigests)
                RegisterRecordCorrections(ds, KdtCurrentNpp(), 197, *m_gbDigests);
        }
    }
    // The old digests have served their purpose. New ones are taken only if the control entered is
    // one of the two grids and editing is allowed.
    m_g47Digests.reset();
    m_gbDigests.reset();
    if (!m_readOnly && control) {
        TDataSet *ds = KdtControlDataSet(control);
        if (ds == dm->kdt_g47)
            m_g47Digests = CreateGoodsNumberList(ds);
        else if (ds == dm->kdt_gb)
            m_gbDigests = CreateGoodsNumberList(ds);
    }
    // Colours come last because they depend on the entries that the comparison above may have
    // added or removed.
    if (old)
        UpdateControlCorrectionColor(old);
    if (control)
        UpdateControlCorrectionColor(control);
    m_tracked = control;
}

void TfrKdt::OnFieldChanged(TField *field)
{
    // Registering or restoring may write fields and raise this event again, hence the
    // m_inFieldChange guard. Values written by the program while it loads, while outside texts are
    // generated or while the window is hidden are not the user's changes.
    if (m_inFieldChange || KdtLoading() || IsGeneratingOutsideTexts() || !isVisible())
        return;
    m_inFieldChange = true;
    const auto done = qScopeGuard([this] { m_inFieldChange = false; });
    // Registration comes before the Busy test on purpose of order: a value set by a dictionary
    // choice or a box editor is still registered, and only the refresh and the question about an
    // emptied field are skipped.
    RegisterKdtFieldCorrection(field);
    if (KdtFlags().Busy)
        return;
    // G361 to G364 of a goods item refresh the whole window; a longer or shorter name such as
    // "G36" does not match.
    const QString name = field->FieldName().toUpper();
    if (field->DataSet() == dm->kdt_dob && name.size() == 4 && name.startsWith(u"G36") &&
        name.at(3) >= u'1' && name.at(3) <= u'4')
        refresh();
    if (field->AsString().isEmpty()) {
        // Busy stays set until the queued question is handled, so further emptied fields do not
        // queue questions of their own. OnFieldCleared resets it first thing.
        KdtFlags().Busy = true;
        postCleared(field);
    }
}

void TfrKdt::postCleared(TField *field)
{
    // The field pointer may be stale by the time the queued call runs, so the data set is held
    // weakly and the field is looked up again by name.
    QPointer<TDataSet> ds = field->DataSet();
    const QString name = field->FieldName();
    // the window's own message: after the change has been settled
    QMetaObject::invokeMethod(
        this,
        [this, ds, name] {
            if (ds)
                if (TField *f = ds->FindField(name))
                    run([this, f] { OnFieldCleared(f); });
        },
        Qt::QueuedConnection);
}

// The result is false only when the user chose to restore the old value; true means that the field
// stays as it is.
bool TfrKdt::OnFieldCleared(TField *field)
{
    KdtFlags().Busy = false;
    // The value is checked again because the call may arrive later than the change, when the field
    // has already been refilled.
    if (m_readOnly || !field || !field->AsString().isEmpty() || KdtClearedFieldExcluded(field->FieldName()))
        return true;
    QString first;
    // Without a register entry there is no earlier value to offer, so nothing is asked.
    if (!GetFieldCorrectionFirstValue(field, first))
        return true;
    const QString name = field->FieldName();
    const QString question =
        QStringLiteral("Вы очистили поле. Графа %1 считается изменной и будет выгружаться в электронную "
                       "копию КДТ. Хотите восстановить значение?\n\nПоле: %2\nПредыдущее значение: \"%3\"")
            .arg(KdtClearedBoxName(name), name, first);
    if (!AskYesNo(question, QStringLiteral("Внимание!")))
        return true;
    // Writing the old value back raises a data change; the guard keeps OnFieldChanged from
    // treating it as a new edit.
    m_inFieldChange = true;
    const auto done = qScopeGuard([this] { m_inFieldChange = false; });
    if (RestoreField(field))
        refresh();
    return false;
}

void TfrKdt::EditGraphPanel(QWidget *control)
{
    if (m_readOnly)
        return;
    const int g32 = KdtInt(dm->kdt_dob, "G32");
    // Busy covers only the editor's run, so an emptied field raises no question while the editor
    // is open. The guard's block ends before the check below, which asks it once if the focused
    // field was left empty.
    KdtFlags().Busy = true;
    {
        const auto done = qScopeGuard([] { KdtFlags().Busy = false; });
        TfmKDTDocument::EditGraphPanel(control);
    }
    // The editor may have moved to another goods item; the user is brought back to the one the
    // editing started from.
    if (g32 > 0 && KdtInt(dm->kdt_dob, "G32") != g32)
        dm->kdt_dob->Locate(QStringLiteral("G32"), g32);
    TField *field = nullptr;
    if (QWidget *focused = focusWidget(); focused && TryGetControlField(focused, field) && field)
        OnFieldCleared(field);
}

void TfrKdt::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmKDTDocument::UpdateContextMenu(popup, control, field);
    // The menu action runs after this method has returned, so the control is kept for
    // SetCorrectedClick.
    m_menuControl = control;
    QMenu *menu = MDIContext();
    if (!menu)
        return;
    if (QAction *copy = ContextAction(QStringLiteral("MDICopyAll"))) {
        // Copying to all goods is offered only for these fields of kdt_dob, and not in a read-only
        // adjustment.
        static const QStringList goods = {
            QStringLiteral("G45A_1"), QStringLiteral("G45A_2"), QStringLiteral("G45A_3"),
            QStringLiteral("G45A_4"), QStringLiteral("G45A_5"), QStringLiteral("G45A_6"),
            QStringLiteral("G45A_7"), QStringLiteral("G45A_8"), QStringLiteral("G34"),
            QStringLiteral("G330"),   QStringLiteral("G331"),   QStringLiteral("G332"),
            QStringLiteral("G362"),   QStringLiteral("G363"),   QStringLiteral("G364"),
            QStringLiteral("G37_1"),  QStringLiteral("G37_2"),  QStringLiteral("G37_3")};
        copy->setEnabled(!m_readOnly && field && field->DataSet() == dm->kdt_dob &&
                         goods.contains(field->FieldName(), Qt::CaseInsensitive));
    }
    if (QAction *gb = menu->findChild<QAction *>(QStringLiteral("miChangeGB")))
        gb->setEnabled(field && field->DataSet() == dm->kdt_gb);
    if (QAction *set = menu->findChild<QAction *>(QStringLiteral("miSetCorrected"))) {
        bool on = false;
        if (!m_readOnly) {
            auto *panel = qobject_cast<TGPanel *>(control);
            const int point = panel ? panel->property("Tag").toInt() : 0;
            // A panel qualifies by its Tag alone, 180 or 207, the same two values
            // SetCorrectedClick handles. A grid always qualifies. A field does so unless it is one
            // of three excluded names or already corrected, since a second mark would add nothing.
            if (panel)
                on = point == 180 || point == 207;
            else if (qobject_cast<TDBGridEh *>(control))
                on = true;
            else if (field) {
                const QString n = field->FieldName().toUpper();
                on = n != u"G181" && n != u"G211" && n != u"G312" && !IsRecordFieldCorrected(field);
            }
        }
        set->setEnabled(on);
    }
}

void TfrKdt::ControlStateApplied(QWidget *control)
{
    TfmKDTDocument::ControlStateApplied(control);
    // The correction colour is applied after the base class has set the control's state, so that
    // it has the last word.
    UpdateControlCorrectionColor(control);
}

void TfrKdt::SelectDictValue(QWidget *control, TField *field)
{
    if (m_readOnly)
        return;
    const QString name = field ? field->FieldName().toUpper() : QString();
    // The name must be "G45A_" plus one character, which is passed to the selector with the
    // current value: for G45A_3 holding "X" the argument is "3;X". The field changes only when the
    // selector reports S_OK.
    if (field && (field->DataSet() == dm->kdt || field->DataSet() == dm->kdt_dob) && name.size() == 6 &&
        name.startsWith(u"G45A_")) {
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        QString code, text;
        if (selector && selector->Select(5050, QStringLiteral("%1;%2").arg(name.right(1), field->AsString()),
                                         &code, &text, QString()) == S_OK) {
            EditIfBrowsing(field->DataSet());
            field->SetAsString(code);
        }
        return;
    }
    if (field && Box54Tables().contains(field->DataSet()) &&
        (name == u"G5411DOCNAME" || name == u"G5411" || name == u"G5411D")) {
        if (SelectG5411Phrase(Box54Tables()))
            FillG54DocList();
        return;
    }
    // The editor works on IPOKDT rather than on the field itself. The queued check afterwards asks
    // about restoring the value if G332 has ended up empty.
    if (field && field->DataSet() == dm->kdt_dob && name == u"G332") {
        EditIPORegNums(dm->IPOKDT);
        postCleared(field);
        return;
    }
    TfmKDTDocument::SelectDictValue(control, field);
}

void TfrKdt::CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                              TField *field)
{
    // The mode is switched off by the guard on every exit, so a failed copy does not leave it on
    // for other operations.
    SetG44PrefMode(true);
    const auto off = qScopeGuard([] { SetG44PrefMode(false); });
    if (field && field->DataSet() == dm->kdt_dob &&
        field->FieldName().compare(u"G45A_1", Qt::CaseInsensitive) == 0) {
        // G45A_1 stands for the whole group: G45A_1 to G45A_8 are copied together. Goods items are
        // matched by the given key field, or by G32 when none is given.
        QList<TField *> codes;
        for (int i = 1; i <= 8; ++i)
            if (TField *code = dm->kdt_dob->FindField(QStringLiteral("G45A_%1").arg(i)))
                codes.append(code);
        dm->kdt_dob->FillFieldsFromCurrent(
            codes, keys, keyField ? keyField : dm->kdt_dob->FindField(QStringLiteral("G32")));
    } else {
        TfmKDTDocument::CopyValueToGoods(control, table, keys, keyField, field);
    }
    // Copying changes values in several goods items, so they are recounted before the window is
    // refreshed.
    RecountKdtGoods(dm->kdt_dob);
    refresh();
}

void TfrKdt::SetCorrectedClick(QWidget *control)
{
    if (!control || m_readOnly ||
        !AskYesNo(QStringLiteral("Внимание! Вы действительно хотите изменить графу КДТ")))
        return;
    const int npp = KdtCurrentNpp();
    const int g32 = KdtInt(dm->kdt_dob, "G32");
    const QString manual = QStringLiteral("3");
    // Shared by the panel with Tag 180 and the field G44PRINT, which both stand for the same box.
    // The check avoids marking it twice, and the box is applied to the items before its entry is
    // added.
    const auto box44 = [&] {
        if (!IsG44Corrected(KdtCurrentNd(), npp, g32)) {
            ApplyKDTBoxToItems(180, npp, g32);
            AddCorrection(npp, g32, QStringLiteral("G44Hash"), manual, KdtNullHash);
        }
    };
    auto *panel = qobject_cast<TGPanel *>(control);
    TField *field = nullptr;
    if (panel && panel->property("Tag").toInt() == 180) {
        box44();
    } else if (panel && panel->property("Tag").toInt() == 207) {
        // Boxes and grids get KdtNullHash as their first value. It matches no digest, so later
        // edits do not remove the manual mark.
        AddCorrection(npp, g32, QStringLiteral("G3113Hash"), manual, KdtNullHash);
    } else if (TDataSet *ds = KdtControlDataSet(control)) {
        // A G47 mark belongs to the current goods item, while the GB mark belongs to the
        // adjustment as a whole and is stored with G32 0.
        if (ds == dm->kdt_g47)
            AddCorrection(npp, g32, QStringLiteral("CTG47"), manual, KdtNullHash);
        else if (ds == dm->kdt_gb)
            AddCorrection(npp, 0, QStringLiteral("CTGB"), manual, KdtNullHash);
    } else if (TryGetControlField(control, field) && field) {
        // An ordinary field is entered with its present text as the first value, under the current
        // G32 if its table has such a field and under 0 otherwise.
        if (field->FieldName().compare(u"G44PRINT", Qt::CaseInsensitive) == 0)
            box44();
        else
            AddCorrection(npp, field->DataSet()->FindField(QStringLiteral("G32")) ? g32 : 0,
                          field->FieldName(), QStringLiteral("1"), field->AsString());
    }
    refresh();
}

void TfrKdt::AddKdtClick()
{
    // Numbering continues from the highest number and does not fill gaps: with adjustments 1 and 3
    // the next is 4.
    const int number = dm->kdt->IsEmpty() ? 1 : GetMaxKdtNumber() + 1;
    if (!CreateKDT(number, false, true))
        return;
    ShowKdt(KdtCurrentNpp());
    // Unless goods item 1 is current, the window of kind 80 is opened; nothing is opened if this
    // window already is of that kind.
    if (KdtInt(dm->kdt_dob, "G32") != 1 && GetWindowKind() != 80)
        openKind(80);
}

void TfrKdt::openKind(int kind)
{
    TfrToolFrame::ShowWindowDeferred(this, kind);
}

void TfrKdt::DeleteKdtClick()
{
    if (!AskYesNo(QStringLiteral("Удалить КДТ! Вы уверены?")))
        return;
    KdtFlags().Busy = true;
    const auto done = qScopeGuard([] { KdtFlags().Busy = false; });
    // Pending edits are posted and tracking is ended while the record still exists; afterwards
    // there would be no row to register the grid changes for.
    PostIfEditing(dm->kdt);
    PostIfEditing(dm->Decl);
    stopTracking();
    dm->kdt->Delete();
    if (dm->kdt->IsEmpty()) {
        // no adjustment left: none of the three windows has anything to show
        for (QWidget *top : QApplication::topLevelWidgets())
            for (TfrKdt *other : top->findChildren<TfrKdt *>())
                if (other != this)
                    other->close();
        // This window closes last, and the method returns at once without touching the tables
        // again.
        close();
        return;
    }
    ShowKdt(KdtCurrentNpp());
}

void TfrKdt::CalcKdtClick(bool showLog)
{
    if (m_readOnly)
        return;
    // The calculation works on the tables, so values still being typed have to be posted before it
    // starts.
    PostChanges();
    RunKdtCalculation(showLog);
    refresh();
}

void TfrKdt::ClearCorrectionsClick(int mode)
{
    if (m_readOnly)
        return;
    // The window is refreshed only when RevertCorrections reports that it did something.
    if (RevertCorrections(mode))
        refresh();
}

void TfrKdt::PrintKdt()
{
    // The report receives just the keys ND and NPP, so edits are posted first to be available to
    // it.
    PostChanges();
    PrintReport(*GUIDFromString(QStringView(KdtReportType)), {QStringLiteral("ND"), QStringLiteral("NPP")},
                {KdtCurrentNd(), QString::number(KdtCurrentNpp())});
}
