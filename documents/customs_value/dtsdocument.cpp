// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsdocument.h"

#include "calc/dts/dtscalc.h"
#include "calc/dts/dtsviewer.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/kl54.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/listservices.h"
#include "declaration/windows/gtddocument.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/util/waitcursor.h"
#include "framework/windows/zrn_windowintf.h"
#include "platform/db/clientdataset.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

// Drives the main sheet window of a DTS: its toolbar and menu commands, the clicks and document
// links of box 10, and the copying of a sheet value to other goods items. Data lives in the data
// module's dts and dts_dob tables, and PostChanges writes pending edits before work that reads
// them elsewhere, such as printing or export. Commands go through run, which shows errors. Editors
// registered in the shared PanelEditors take the place of the default services where they are set.
// After a DTS is created, restored or deleted, the window is switched or released.
const QString DtsReportType = QStringLiteral("{031C51E5-135B-48B1-8B03-CD2D5A7032FF}");

// A box-10 document panel: the suffix of its link fields and what a linked
// directory row writes into the DTS (DTS field, directory field).
struct TDtsLinkPanel
{
    // Must equal the object name of the panel on the sheet, as both the lookup by panel and the
    // lookup by name use it.
    const char *name;
    const char *caption;
    // Added to the field stems: "_P" gives D54DOCID_P and D54DOCIDTYPE_P in the DTS, and DOCID_P
    // for the choice from the directory.
    const char *suffix;
    // Names the setting whose default text goes into D54INDMARK plus the suffix; it is not the
    // field that is written.
    const char *markSetting;
    // The field written comes first in each pair, the field read second; swapping them would make
    // the lookups miss.
    std::initializer_list<std::pair<const char *, const char *>> copied;
};

// SheetLoaded, FillDtsDocLinks and the link commands all go by this table, so the panels'
// captions, pop-ups and copied fields are kept in step here.
const TDtsLinkPanel DtsLinkPanels[] = {
    {"G54_2",
     "Документ, удостоверяющий личность ",
     "_P",
     "G54INDMARK_P",
     {{"D54DOCID_P", "DOCID_P"},
      {"D54DOCIDTYPE_P", "DOCIDTYPE_P"},
      {"D10B3", "G5441"},
      {"D5441NM", "G5441NM"},
      {"D5441MDNM", "G5441MDNM"},
      {"D10B10", "G5451"},
      {"D10B10NAME", "G5451A"},
      {"D10B111", "G54521"},
      {"D10B112", "G54522"},
      {"D10B113", "G54523"},
      {"D10B12", "G5453"}}},
    {"G54_3",
     "Документ, подтверждающий полномочия ",
     "_D",
     "D54INDMARK_D",
     {{"D54DOCID_D", "DOCID_D"},
      {"D54DOCIDTYPE_D", "DOCIDTYPE_D"},
      {"D544_D", "G5443"},
      {"D542_D", "G5444"},
      {"D543_D", "G5445"},
      {"D546_D", "G54461"},
      {"D547_D", "G5446"}}},
};

// The result points into the static table and stays valid; it is null for a null panel or one
// without document links.
const TDtsLinkPanel *DtsLinkPanelOf(const TGPanel *panel)
{
    for (const TDtsLinkPanel &p : DtsLinkPanels)
        if (panel && panel->objectName() == QLatin1String(p.name))
            return &p;
    return nullptr;
}

// Gives null while dts is closed or lacks the field. DtsDocText and DtsDocWrite accept that, so
// callers can pass built field names without testing them.
TField *DtsDocField(const QString &name)
{
    if (!dm || !dm->dts || !dm->dts->Active())
        return nullptr;
    return dm->dts->FindField(name);
}

QString DtsDocText(const QString &name)
{
    const TField *field = DtsDocField(name);
    return field ? field->AsString() : QString();
}

// Sets the field only when the value differs; an empty value clears it.
void DtsDocWrite(TField *field, const QVariant &value)
{
    if (!field)
        return;
    // A null variant and an empty string both count as empty, while a number 0 does not.
    const bool empty = value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
    // Leaving early keeps the table out of edit state when nothing would change, so no needless
    // post follows.
    if (empty ? field->IsNull() : field->AsVariant() == value)
        return;
    TDataSet *table = field->DataSet();
    // The edit is opened once and left open, so several writes in a row share one record change
    // until the caller posts it.
    if (!IsEditState(table->State()))
        table->Edit();
    if (empty)
        field->Clear();
    else
        field->SetAsVariant(value);
}

void DtsDocPost(TDataSet *table)
{
    if (table && table->Active() && IsEditState(table->State()))
        table->Post();
}

// Choosing from a directory in one of these fields opens the choice of the person. D10CC_P is
// listed as well, but SelectDictValue handles it earlier with the country list.
const QStringList &DtsDirectoryFields()
{
    static const QStringList fields = {QStringLiteral("D10B3"),
                                       QStringLiteral("D5441NM"),
                                       QStringLiteral("D5441MDNM"),
                                       QStringLiteral("D10B5"),
                                       QStringLiteral("D10B4"),
                                       QStringLiteral("D54MAILTO"),
                                       QStringLiteral("D10B10"),
                                       QStringLiteral("D10B111"),
                                       QStringLiteral("D10B112"),
                                       QStringLiteral("D10CC_P"),
                                       QStringLiteral("D10B113"),
                                       QStringLiteral("D54ISSUERCODE_P"),
                                       QStringLiteral("D10B12"),
                                       QStringLiteral("D10B12VALDATE"),
                                       QStringLiteral("D54AuthorityID_P"),
                                       QStringLiteral("D54DOCID_P"),
                                       QStringLiteral("D54DOCIDTYPE_P"),
                                       QStringLiteral("D544_D"),
                                       QStringLiteral("D54DOCKINDCODE_D"),
                                       QStringLiteral("D542_D"),
                                       QStringLiteral("D543_D"),
                                       QStringLiteral("D546_D"),
                                       QStringLiteral("D547_D"),
                                       QStringLiteral("D54DOCID_D"),
                                       QStringLiteral("D54DOCIDTYPE_D")};
    return fields;
}

} // namespace

// The window kinds whose entries leave the history after a deletion that also releases this
// window.
const QList<int> &DtsHistoryKinds()
{
    static const QList<int> kinds = {3, 148, 149, 142, 143, 144, 145, 146, 147, 140, 141, 5};
    return kinds;
}

// Forms 1 and 3 know boxes 3 to 6, while forms 2 and 4 have 8 in place of 6. So form 2 with box
// "8" gives 253, and form 2 with box "6" gives 0, as does an unknown form.
int DtsBoxPointCode(int form, const QString &box)
{
    static const QHash<int, QList<QPair<QString, int>>> codes = {
        {1, {{"4", 201}, {"5", 202}, {"6", 203}, {"3", 204}}},
        {2, {{"4", 251}, {"5", 252}, {"8", 253}, {"3", 254}}},
        {3, {{"4", 231}, {"5", 232}, {"6", 233}, {"3", 234}}},
        {4, {{"4", 241}, {"5", 242}, {"8", 243}, {"3", 244}}},
    };
    for (const auto &[digit, code] : codes.value(form))
        if (digit == box)
            return code;
    return 0;
}

bool IsDtsDirectoryField(const QString &name)
{
    return DtsDirectoryFields().contains(name, Qt::CaseInsensitive);
}

void ExportDtsDeclaration(const QString &nd)
{
    ExportListDeclarations({nd}, {});
}

// One set for the whole program, made on first use, so a registered editor serves all windows of
// this class and those derived from it.
TfmDTSDocument::TPanelEditors &TfmDTSDocument::PanelEditors()
{
    static TPanelEditors s_editors;
    return s_editors;
}

TfmDTSDocument::TfmDTSDocument(QWidget *owner, IUnknown *context) : TfmDCLDocument(owner, context)
{
    dsDts = new TDataSource(this);
    dsDts->setObjectName(QStringLiteral("dsDts"));
    if (dm)
        dsDts->SetDataSet(dm->dts);
    // Posts first because the report is handed just the ND value, not the record being edited.
    OnPrint = [this](QObject *) {
        run([this] {
            PostChanges();
            DeclWindowServices().PrintReport(DtsReportType, DtsDocText(QStringLiteral("ND")));
        });
    };
    OnOutput = [this](QObject *) {
        run([this] {
            PostChanges();
            ExportDtsDeclaration(DtsDocText(QStringLiteral("ND")));
        });
    };
    OnCheck = [this](QObject *) { run([this] { RunDeclarationXmlCheck(Context()); }); };
    // Has to come before AttachDtsViewer, which is given the DTSMenu created here.
    buildCommands();
    AttachDtsViewer(this, DTSMenu, MainMenuRootItem());
    // Until this is set, DtsRecord falls back to the data module's dts.
    m_record = GetDTSTable(1001);
}

TfmDTSDocument::~TfmDTSDocument() = default;

void TfmDTSDocument::run(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// The name serves as object name and as key in m_items; DeclBlockChanged asks for the items by
// these names, so the two must be changed together.
TTBItem *TfmDTSDocument::addCommand(TTBCustomItem *parent, const char *name, const QString &caption,
                                    const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->OnClick = [this, click](QObject *) { run(click); };
    parent->Add(item);
    m_items.insert(QLatin1String(name), item);
    return item;
}

void TfmDTSDocument::buildCommands()
{
    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *root = MainMenuRootItem();
    root->SetCaption(QStringLiteral("ДТС"));
    // A row yields two commands with one handler: a toolbar button and a menu item. An empty
    // menuCaption means that the menu shows the button's caption.
    const struct
    {
        const char *button, *menu;
        QString caption, menuCaption;
        void (TfmDTSDocument::*click)();
    } commands[] = {
        {"btnCalc", "mmiCalc", QStringLiteral("Пересчитать все"), {}, &TfmDTSDocument::btnCalcClick},
        {"btnCreate", "mmiCreate", QStringLiteral("Создать ДТС"), {}, &TfmDTSDocument::btnCreateClick},
        {"btnDelete", "mmiDelete", QStringLiteral("Удалить ДТС"), {}, &TfmDTSDocument::btnDeleteClick},
        {"btnRestore", "mmiRestore", QStringLiteral("Восстановить ДТС"), QStringLiteral("Востановить ДТС"),
         &TfmDTSDocument::btnRestoreClick},
        {"btnSplit", "mmiSplit", QStringLiteral("Раскидать стоимость"), {}, &TfmDTSDocument::btnSplitClick},
    };
    for (const auto &c : commands) {
        // The handler pointer is captured by value because the table is local and no longer exists
        // when the user clicks.
        addCommand(bar, c.button, c.caption, [this, click = c.click] { (this->*click)(); });
        addCommand(root, c.menu, c.menuCaption.isEmpty() ? c.caption : c.menuCaption,
                   [this, click = c.click] { (this->*click)(); });
    }
    // This command has no counterpart in the main menu, so it stands outside the table.
    addCommand(bar, "btnKDT", QStringLiteral("Создать КДТ"), [this] { btnKDTClick(); });
    DTSMenu = new TTBSubmenuItem(bar, QStringLiteral("ДТС"));
    DTSMenu->setObjectName(QStringLiteral("DTSGroup"));
    bar->Add(DTSMenu);
}

// Adapts panels that the sheet shares with the declaration, once they exist: a new caption, their
// own pop-up and a click that opens the choice of the person. A panel missing from the sheet is
// passed over.
void TfmDTSDocument::SheetLoaded()
{
    // the declaration's box-54 captions do not belong to box 10
    if (TGPanel *person = Panel(QStringLiteral("G54_1")))
        person->SetCaption(
            QStringLiteral("10(б). Сведения о лице, заполнившем декларацию таможенной стоимости"));
    for (const TDtsLinkPanel &p : DtsLinkPanels)
        if (TGPanel *panel = Panel(QLatin1String(p.name)))
            buildLinkPopup(panel);
    for (const char *name : {"G54_2", "G54_3"})
        if (TGPanel *panel = Panel(QLatin1String(name)))
            connect(panel, &TGPanel::clicked, this, [this] { run([this] { SelectDtsPerson(); }); });
}

// Resolves the sheet's reference to dsDts here and leaves other names to the base.
TDataSource *TfmDTSDocument::SheetSource(const QString &name)
{
    if (name == u"dsDts")
        return dsDts;
    return TfmDCLDocument::SheetSource(name);
}

TDataSet *TfmDTSDocument::DtsRecord() const
{
    return m_record ? m_record.data() : (dm ? static_cast<TDataSet *>(dm->dts) : nullptr);
}

// Gives 0 for a missing, closed or empty record, an unknown field or text that is not a number, so
// 0 stands for "not known" in DtsForm and DtsMethod.
int TfmDTSDocument::DtsRecordNumber(const QString &name) const
{
    TDataSet *record = DtsRecord();
    const TField *field =
        record && record->Active() && !record->IsEmpty() ? record->FindField(name) : nullptr;
    return field ? field->AsString().toInt() : 0;
}

int TfmDTSDocument::DtsForm() const
{
    return DtsRecordNumber(QStringLiteral("Form"));
}

int TfmDTSDocument::DtsMethod() const
{
    return DtsRecordNumber(QStringLiteral("Method"));
}

// A true result means that the DTS may not be edited, the reverse of what the called function's
// name suggests.
bool TfmDTSDocument::IsViewerReadOnly()
{
    return CheckDTSEditable(0);
}

// The result is dropped and callers go straight on to write, so a refusal can reach them only as
// an exception.
void TfmDTSDocument::CheckEditable()
{
    CheckDTSEditable(1);
}

// Without a record the form number is 0, and the title reads "ДТС-0 - основной лист".
QString TfmDTSDocument::DocumentName()
{
    return QStringLiteral("ДТС-%1 - основной лист").arg(DtsForm());
}

// An existing archive swaps creating for restoring: with one and no block, Create is off while
// Delete and Restore are on. A block turns all three off.
void TfmDTSDocument::DeclBlockChanged(bool blocked)
{
    TfmDCLDocument::DeclBlockChanged(blocked);
    const bool archive = HasDtsArchive();
    const auto enable = [this](const char *button, const char *menu, bool on) {
        for (const char *name : {button, menu})
            if (TTBItem *item = Item(QLatin1String(name)))
                item->SetEnabled(on);
    };
    enable("btnCreate", "mmiCreate", !archive && !blocked);
    enable("btnDelete", "mmiDelete", !blocked);
    enable("btnRestore", "mmiRestore", archive && !blocked);
}

// The base goes first so that the archive rules have the last word on the buttons.
void TfmDTSDocument::UpdateControlStates(bool blocked, bool allFields)
{
    TfmDCLDocument::UpdateControlStates(blocked, allFields);
    DeclBlockChanged(blocked);
}

void TfmDTSDocument::RefreshView()
{
    DeclBlockChanged(IsDeclBlocked());
}

void TfmDTSDocument::PostChanges()
{
    if (!dm)
        return;
    DtsDocPost(dm->dts);
    DtsDocPost(dm->dts_dob);
}

void TfmDTSDocument::DeferredUpdate()
{
    TfmDCLDocument::DeferredUpdate();
    // A window without a DTS record has nothing to show, so it is released before the viewer mode
    // and the links are read.
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty()) {
        ReleaseForm();
        return;
    }
    SetDtsViewerMode(GetDtsViewerMode());
    FillDtsDocLinks();
}

// The two copy actions follow the directory action: they are enabled where a directory can be
// opened and the declaration has more than one goods item.
void TfmDTSDocument::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmDCLDocument::UpdateContextMenu(popup, control, field);
    QAction *pick = ContextAction(QStringLiteral("MDISelDict"));
    const bool several = dm && dm->Doblist && dm->Doblist->Active() && dm->Doblist->RecordCount() > 1;
    const bool all = pick && pick->isEnabled() && several;
    if (QAction *action = ContextAction(QStringLiteral("MDICopyAll")))
        action->setEnabled(all);
    if (QAction *action = ContextAction(QStringLiteral("MDICopySelected")))
        action->setEnabled(all);
}

void TfmDTSDocument::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = field ? field->FieldName() : QString();
    // Must be tested before the directory fields, whose list also holds D10CC_P; otherwise the
    // country would open the choice of the person.
    if (name.compare(u"D10CC_P", Qt::CaseInsensitive) == 0) {
        CheckEditable();
        QString code, country;
        if (DeclWindowServices().PickValue({TDeclWindowServices::pkCountry, QString(),
                                            QStringLiteral("Выбор страны иностранного паспорта"),
                                            field->AsString(), GetDeclCalcDate()},
                                           code, country))
            UpdateFieldString(field, code);
        return;
    }
    if (!name.isEmpty() && IsDtsDirectoryField(name)) {
        SelectDtsPerson();
        return;
    }
    TfmDCLDocument::SelectDictValue(control, field);
}

// The choice works on dts itself, so pending edits are posted before it opens. The link captions
// are read again only when a person was chosen.
void TfmDTSDocument::SelectDtsPerson()
{
    CheckEditable();
    if (!dm)
        return;
    PostChanges();
    if (SelectG54Declarant(GetDeclType(), DtsDocText(QStringLiteral("D10B3")), {dm->dts},
                           KL54DtsAuthorityMap(), KL54DtsPersonMap(), nullptr))
        FillDtsDocLinks();
}

// Null keys mean all goods; otherwise the listed numbers alone are served. The caller's list is
// used up on the way: with 2 and 5 listed among six goods, the loop stops on reaching item 6.
void TfmDTSDocument::CopyValueToGoods(QWidget *, TDataSet *, QStringList *keys, TField *, TField *field)
{
    if (!dm || !field)
        return;
    CheckEditable();
    // Read before the loop because the field may belong to dts_dob, whose current row changes with
    // each Locate.
    const QString text = field->AsString();
    const QString name = field->FieldName();
    const QString nd = DtsDocText(QStringLiteral("ND"));
    TcdsTable *goods = dm->Doblist;
    TcdsTable *sheets = dm->dts_dob;
    dm->PushGoodsPosition();
    sheets->DisableControls();
    // Undoes both steps on an exception too, so the sheets' controls do not stay disabled and the
    // goods position is not lost.
    const auto restore = qScopeGuard([goods, sheets] {
        sheets->EnableControls();
        dm->PopGoodsPosition();
        (void)goods;
    });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        if (keys && keys->isEmpty())
            break;
        const QString number = goods->FieldByName(QStringLiteral("G32"))->AsString();
        if (keys && !keys->contains(number))
            continue;
        // Removed even if the item has no sheet, so what remains in the list afterwards are
        // numbers that the goods table did not contain.
        if (keys)
            keys->removeAll(number);
        if (!sheets->Locate(QStringLiteral("ND;D32"), QVariantList{nd, number.toInt()}))
            continue;
        if (TField *target = sheets->FindField(name))
            UpdateFieldString(target, text);
        // Each sheet is posted before the cursor moves on to the next item.
        DtsDocPost(sheets);
    }
    DtsDocPost(sheets);
}

void TfmDTSDocument::PanelClick(TGPanel *panel)
{
    // the archived DTS is read only; a panel the field settings close does nothing
    if (!panel || IsViewerReadOnly() || panel->GetState() != TGPanel::Active)
        return;
    // A panel without the property gives 0, which matches neither branch, so clicking it has no
    // effect.
    const int tag = panel->property("Tag").toInt();
    TPanelEditors &editors = PanelEditors();
    if (tag >= 1 && tag <= 3) {
        PostChanges();
        if (editors.Participant)
            editors.Participant(*this, tag);
        else
            ShowNotBuiltYet(QStringLiteral("Редактор участников ДТС"));
        return;
    }
    // The panel's DocID is the point code that SetBoxPointCodes stored, so that method must have
    // run before the click. Without a registered editor the code goes to the main services.
    if (tag == 100) {
        PostChanges();
        if (editors.SupplementPoint)
            editors.SupplementPoint(panel->DocID(), IsAllFieldsMode());
        else
            MainServices().EditOutsidePoint(panel->DocID());
    }
}

// Stores the code for the current form, for example 201 for box "4" on form 1. The codes depend on
// the form, so they must be set again if it changes. A box unknown to the form gets 0.
void TfmDTSDocument::SetBoxPointCodes(const QList<QPair<QString, QString>> &panelBoxes)
{
    const int form = DtsForm();
    for (const auto &[name, box] : panelBoxes)
        if (TGPanel *panel = Panel(name))
            panel->SetDocID(DtsBoxPointCode(form, box));
}

// For all goods the costs are split again over the whole DTS; otherwise only the one item is
// recalculated.
void TfmDTSDocument::Recalculate(bool all)
{
    if (all)
        SplitDtsCosts();
    else
        RecalcItemDTS(true, true, false);
}

void TfmDTSDocument::btnCalcClick()
{
    CheckEditable();
    Recalculate(true);
}

// The window change is deferred, so it does not happen inside the click handler that asks for it.
void TfmDTSDocument::btnCreateClick()
{
    const TPanelEditors &editors = PanelEditors();
    if (editors.CreateDts ? editors.CreateDts() : CreateNewDts())
        ShowWindowDeferred(this, dwkMain);
}

void TfmDTSDocument::btnDeleteClick()
{
    const TPanelEditors &editors = PanelEditors();
    // Results 1 and 3 both drop the DTS windows from the history and release this one, 2 returns
    // to the main sheet, and anything else leaves the window as it is.
    switch (editors.DeleteDts ? editors.DeleteDts() : DeleteDts()) {
    case 1:
    case 3:
        // Entries are removed before the form is released, so going back does not lead to windows
        // of a deleted DTS.
        if (IZRNHistoryManager *history = HistoryManager())
            for (const int kind : DtsHistoryKinds())
                history->RemoveCurrent(kind);
        ReleaseForm();
        break;
    case 2:
        ShowWindowDeferred(this, dwkMain);
        break;
    default:
        break;
    }
}

void TfmDTSDocument::btnRestoreClick()
{
    // The result is not used, so this call can stop the restore only by throwing.
    DtsHasKdt(true);
    const TPanelEditors &editors = PanelEditors();
    if (editors.RestoreDts ? editors.RestoreDts() : RestoreFirstDts(true))
        ShowWindowDeferred(this, dwkMain);
}

void TfmDTSDocument::btnSplitClick()
{
    CheckEditable();
    if (SplitDtsCosts()) {
        // DTSGDets is read again before the recalculation, so that it does not start from rows
        // held since before the split.
        if (dm && dm->DTSGDets->Active())
            dm->DTSGDets->Refresh();
        Recalculate(true);
    }
}

void TfmDTSDocument::btnKDTClick()
{
    if (!dm)
        return;
    // A missing or closed kdt table counts as 0, so the first one gets number 1; with two present
    // the new one gets 3.
    const int count = dm->kdt && dm->kdt->Active() ? dm->kdt->RecordCount() : 0;
    if (MainServices().CreateKDT(count + 1, false, true))
        ShowWindowDeferred(this, 80);
}

// ---- box 10's document links ----

void TfmDTSDocument::FillDtsDocLinks()
{
    // The caption is rebuilt from its fixed part each time, so repeated calls do not pile up link
    // states in it.
    for (const TDtsLinkPanel &p : DtsLinkPanels)
        if (TGPanel *panel = Panel(QLatin1String(p.name)))
            panel->SetCaption(
                QString::fromUtf8(p.caption) +
                LinkStateCaption(DtsDocText(QStringLiteral("D54DOCID") + QLatin1String(p.suffix)),
                                 DtsDocText(QStringLiteral("D54DOCIDTYPE") + QLatin1String(p.suffix))));
}

// The old handlers are dropped before the new one is connected, as the disconnect removes whatever
// listens to this signal. That also keeps a second call from opening two menus.
void TfmDTSDocument::buildLinkPopup(TGPanel *panel)
{
    // the sheet's own pop-up replaces the declaration's box-54 one
    disconnect(panel, &QWidget::customContextMenuRequested, nullptr, nullptr);
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(panel, &QWidget::customContextMenuRequested, this, [this, panel](const QPoint &pos) {
        // Looked up without a null test, so this pop-up may be built only for panels named in
        // DtsLinkPanels, as SheetLoaded does.
        const TDtsLinkPanel *p = DtsLinkPanelOf(panel);
        const bool readOnly = IsViewerReadOnly();
        // Decides between the commands when the menu opens: an empty document id allows linking, a
        // filled one allows unlinking and opening. In read-only mode all three are off.
        const bool linked = !DtsDocText(QStringLiteral("D54DOCID") + QLatin1String(p->suffix)).isEmpty();
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("UnlinkPopup"));
        QAction *link = menu.addAction(QStringLiteral("Привязать документ"), this,
                                       [this, panel] { run([this, panel] { miLinkDtsClick(panel); }); });
        link->setObjectName(QStringLiteral("miLink"));
        link->setEnabled(!readOnly && !linked);
        QAction *unlink = menu.addAction(QStringLiteral("Отвязать документ"), this,
                                         [this, panel] { run([this, panel] { miUnlinkDtsClick(panel); }); });
        unlink->setObjectName(QStringLiteral("miUnlink"));
        unlink->setEnabled(!readOnly && linked);
        menu.addSeparator();
        QAction *open = menu.addAction(QStringLiteral("Перейти в документ"), this,
                                       [this, panel] { run([this, panel] { miArchiveDtsClick(panel); }); });
        open->setObjectName(QStringLiteral("miArchive"));
        open->setEnabled(!readOnly && linked);
        // The menu lives on the stack; exec blocks until it closes, so the actions and their
        // handlers stay alive while needed.
        menu.exec(panel->mapToGlobal(pos));
    });
}

void TfmDTSDocument::miLinkDtsClick(TGPanel *panel)
{
    const TDtsLinkPanel *p = DtsLinkPanelOf(panel);
    if (!p || !dm)
        return;
    CheckEditable();
    // Runs on every way out after this point, so the captions match the record after a cancelled
    // choice or an error too.
    const auto refresh = qScopeGuard([this] { FillDtsDocLinks(); });
    PostChanges();
    const std::unique_ptr<TClientDataSet> row =
        SelectKL54LinkRow(QStringLiteral("DOCID") + QLatin1String(p->suffix), false);
    if (!row)
        return;
    // A source field missing from the row leaves its target alone, while an empty one clears the
    // target, so no value of an earlier document stays behind in it.
    for (const auto &[target, source] : p->copied)
        if (const TField *from = row->FindField(QLatin1String(source)))
            DtsDocWrite(DtsDocField(QLatin1String(target)), from->AsVariant());
    // The mark comes from the settings for the current form, not from the chosen row, and an empty
    // default clears it.
    DtsDocWrite(DtsDocField(QStringLiteral("D54INDMARK") + QLatin1String(p->suffix)),
                GetFieldDefaultText(GetDtsKindSettingsType(DtsForm()), QLatin1String(p->markSetting)));
    // All the writes above share one edit of dts and are posted together here.
    DtsDocPost(dm->dts);
}

// Clears only the id and type that form the link; the document details copied when linking and the
// mark stay in the DTS.
void TfmDTSDocument::miUnlinkDtsClick(TGPanel *panel)
{
    const TDtsLinkPanel *p = DtsLinkPanelOf(panel);
    if (!p || !dm)
        return;
    CheckEditable();
    for (const char *stem : {"D54DOCID", "D54DOCIDTYPE"})
        DtsDocWrite(DtsDocField(QLatin1String(stem) + QLatin1String(p->suffix)), QVariant());
    DtsDocPost(dm->dts);
    FillDtsDocLinks();
}

void TfmDTSDocument::miArchiveDtsClick(TGPanel *panel)
{
    const TDtsLinkPanel *p = DtsLinkPanelOf(panel);
    if (!p)
        return;
    const QString id = DtsDocText(QStringLiteral("D54DOCID") + QLatin1String(p->suffix));
    // Offers the id to PostLinkedDocument first and shows the document from here only when that
    // returns false. An empty id does nothing.
    if (!id.isEmpty() && !PostLinkedDocument(id))
        ShowLinkedDocumentHere(id);
}
