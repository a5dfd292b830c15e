// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/outsideedit.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/dictgroups.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/windows/mdichild.h"
#include "framework/controls/zrn_controls.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/replacedlg.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "framework/windows/zrn_documentintf.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "printing/supplements/itemprops.h"
#include "services/mainwindow/zrn_mainwindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Holds the function ShowOutsideEdit runs in place of exec(). It is empty until SetOutsideEditRun
// fills it, and then the editor opens as a modal dialog.
TOutsideEditRun &outsideEditRunHook()
{
    static TOutsideEditRun s_run;
    return s_run;
}

bool outsideEditIn(int v, int low, int high)
{
    return v >= low && v <= high;
}

// outsideCopyBox44 tests the same two ranges for the copy commands; keep them alike.
bool outsideEditIsBox44Point(int point)
{
    return outsideEditIn(point, 130, 144) || outsideEditIn(point, 180, 194);
}

// Points whose records can change places: ApplyShowFlags shows the move buttons by this test, and
// ApplyPointRange asks it before enabling them. The adjustment's box 44 points 180 to 194 are not
// among them, while 178, the partner of 43, is.
bool outsideEditIsMovePoint(int point)
{
    return point == 43 || outsideEditIn(point, 130, 144) || point == 178;
}

// The points whose grid sums KOLVO and G42 in the footer.
bool outsideEditSumsPoint(int point)
{
    return point == 54 || point == 81 || point == 163 || point == 167;
}

bool outsideEditIsTovg(const QString &table)
{
    // Compared in lower case, so the spelling of the table's name does not matter.
    const QString lower = table.toLower();
    return lower == u"tovg" || lower == u"kdt_tovg";
}

// The adjustment points whose goods navigator shows the adjustment's goods list.
bool outsideEditKdtGoodsPoint(int point)
{
    return point == 70 || outsideEditIn(point, 161, 169) || outsideEditIn(point, 171, 174) || point == 178 ||
           outsideEditIn(point, 180, 199) || point == 205 || outsideEditIn(point, 207, 209);
}

TField *outsideEditField(TDataSet *table, const QString &name)
{
    return table ? table->FindField(name) : nullptr;
}

QString outsideEditText(TDataSet *table, const QString &name)
{
    TField *f = outsideEditField(table, name);
    return f ? f->AsString() : QString();
}

// The integer of a text, 0 for a text that is not one.
int outsideEditInt(const QString &text)
{
    // " 7 " gives 7 and "12a" gives 0, not 12.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QAction *outsideEditCommand(QWidget *owner, QMenu *menu, const QString &caption, const QKeySequence &key,
                            std::function<void()> handler)
{
    // The action is added to the owner and not only to the menu, so its shortcut works while the
    // menu is closed and FindCommand can find it. The shortcut holds for the editor and its
    // children, which leaves the same key free in other windows.
    auto *action = new QAction(caption, owner);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    // Calling an empty std::function would throw, so a command without a handler gets one that
    // shows a message with its caption.
    if (!handler)
        handler = [caption] { ShowNotBuiltYet(QStringLiteral("Команда \"%1\"").arg(caption)); };
    QObject::connect(action, &QAction::triggered, owner, [handler] { handler(); });
    owner->addAction(action);
    if (menu)
        menu->addAction(action);
    return action;
}

void outsideEditSetVisible(const QList<QAction *> &actions, bool visible)
{
    for (QAction *a : actions)
        a->setVisible(visible);
}

void outsideEditSetEnabled(const QList<QAction *> &actions, bool enabled)
{
    for (QAction *a : actions)
        a->setEnabled(enabled);
}

} // namespace

// A command's error is shown; the editor stays as it was.
void OutsideEditGuarded(const std::function<void()> &work)
{
    // EAbort ends a command without a message. It is caught ahead of EZRNError, so it stays silent
    // even if it is derived from that class. Exceptions of other types pass on to the caller.
    try {
        work();
    } catch (const EAbort &) {
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// --- the point table ------------------------------------------------------------------------

bool FindOutsidePointRow(int point, TOutsidePointRow &row)
{
    // The part of a table name after the bar picks a variant of the point list, which LoadPoints
    // splits off. UpdateCaption fills %s with the goods item; a caption without it becomes the
    // window title as it stands.
    const QStringList transport{QStringLiteral("NTRANS"), QStringLiteral("VIDTRANS"), QStringLiteral("G212"),
                                QStringLiteral("G29"), QStringLiteral("G533")};
    const QStringList typNgr{QStringLiteral("TYP_NGR")};
    const QStringList packages{QStringLiteral("PKSIGN"), QStringLiteral("PKVID"), QStringLiteral("PKKOLVO")};
    // The only place that writes to row, so an unknown point leaves the caller's row untouched.
    // The constant true lets each case return its call directly.
    auto set = [&row](const char *table, const QString &caption, const QStringList &keys, const char *kind,
                      bool kdt) {
        row.Table = QString::fromLatin1(table);
        row.Caption = caption;
        row.KeyFields = keys;
        row.Producer = TOutsideTextProducer{QString::fromLatin1(kind), kdt};
        return true;
    };
    switch (point) {
    case 31:
    case 32:
    case 33:
        return set("DECL_DKD", QStringLiteral("ДТ - графы 18, 21, 29"), transport, "transport", false);
    case 43:
        return set("DECL_G40", QStringLiteral("ДТ - предшествующие документы (графа 40) [%s]"), {}, "g40",
                   false);
    case 44:
        return set("DECL_AVT", QStringLiteral("ДТ - информация по автомобилям (графа 31) [%s]"), typNgr, "",
                   false);
    case 52:
    case 56:
    case 69:
    case 121:
        return set("DCLDINFO", QStringLiteral("ДТ - доп. информация [%s]"), typNgr, "dinfo", false);
    case 53:
        return set("DCLDINFO", QStringLiteral("ДТ - контейнеры (графа 31) [%s]"), typNgr, "dinfo", false);
    case 54:
        return set("DCLDINFO", QStringLiteral("ДТ - акцизные марки (графа 31) [%s]"), typNgr, "dinfo", false);
    case 57:
        return set("DCLDINFO", QStringLiteral("ДТ – условия поставки (графа 31) [%s]"), typNgr, "dinfo",
                   false);
    case 65:
        return set("PK", QStringLiteral("ДТ – информация об упаковках [%s]"), packages, "pk", false);
    case 70:
        return set("KDT_PK", QStringLiteral("КДТ – информация об упаковках [%s]"), packages, "pk", true);
    case 81:
        return set("TOVG", QStringLiteral("ДТ – характеристики товаров [%s]"), {}, "tovg", false);
    case 90:
        return set("DECL_G52",
                   QStringLiteral("Сведения об обеспечании исполнения обязанности по уплате таможенных "
                                  "пошлин, налогов"),
                   {}, "", false);
    case 120:
        return set("DCLMARKS", QStringLiteral("Маркировка [%s]"), {}, "", false);
    case 123:
        return set("DCLDINFO", QStringLiteral("Сведения о лесоматериалах"), {}, "dinfo", false);
    case 149:
        return set("DCL_CID", QStringLiteral("Сведения о таможенной идентификации"), {}, "", false);
    case 162:
        return set("KDTDINFO", QStringLiteral("КДТ - контейнеры (графа 31) [%s]"), typNgr, "dinfo", true);
    case 163:
        return set("KDTDINFO", QStringLiteral("КДТ - акцизные марки (графа 31) [%s]"), typNgr, "dinfo", true);
    case 164:
    case 166:
    case 205:
    case 208:
        return set("KDTDINFO", QStringLiteral("КДТ - доп. информация [%s]"), typNgr, "dinfo", true);
    case 167:
        return set("KDT_TOVG", QStringLiteral("КДТ – характеристики товаров [%s]"), {}, "tovg", true);
    case 169:
        return set("KDTDINFO", QStringLiteral("КДТ – условия поставки (графа 31) [%s]"), typNgr, "dinfo",
                   true);
    case 172:
    case 173:
    case 174:
        return set("KDT_DKD", QStringLiteral("КДТ - графы 18, 21, 29"), transport, "transport", true);
    case 178:
        return set("KDT_G40", QStringLiteral("КДТ - предшествующие документы (графа 40) [%s]"), {}, "g40",
                   true);
    case 199:
        return set("KDT_AVT", QStringLiteral("КДТ - информация по автомобилям (графа 31) [%s]"), typNgr, "",
                   true);
    case 207:
        return set("KDTMARKS", QStringLiteral("Маркировка [%s]"), {}, "", true);
    case 210:
        return set("KDTDINFO", QStringLiteral("Сведения о лесоматериалах"), {}, "dinfo", true);
    case 280:
        return set("DTSGINFO", QStringLiteral("ДТС - графа \"Дополнительная информация\" [%s]"), {}, "dtsg",
                   false);
    default:
        break;
    }
    if (outsideEditIn(point, 130, 144))
        return set("DECL_G44", QStringLiteral("ДТ - графа 44 [%s]"), {}, "g44", false);
    if (outsideEditIn(point, 180, 194))
        return set("KDT_G44", QStringLiteral("КДТ - графа 44 [%s]"), {}, "g44", true);
    // The digit after the bar is the number of the form and does not follow the order of the
    // ranges: 201 to 204 are form 1, 251 to 254 form 2, 231 to 234 form 3 and 241 to 244 form 4.
    if (outsideEditIn(point, 201, 204))
        return set("DTSDINFO|1", QStringLiteral("ДТС1 - дополнительная информация"), {}, "dts13", false);
    if (outsideEditIn(point, 231, 234))
        return set("DTSDINFO|3", QStringLiteral("ДТС3 - дополнительная информация"), {}, "dts13", false);
    if (outsideEditIn(point, 241, 244))
        return set("DTSDINFO|4", QStringLiteral("ДТС4 - дополнительная информация"), {}, "dts24", false);
    if (outsideEditIn(point, 251, 254))
        return set("DTSDINFO|2", QStringLiteral("ДТС2 - дополнительная информация"), {}, "dts24", false);
    return false;
}

bool OutsidePointHelpTopic(int point, int documentType, QString &topic)
{
    // Looks for a box first and for a DTS form second. Document type 1 with point 53 gives 1_31
    // and with point 137 gives 1_44; point 232 gives DTC3. Without either the answer is false and
    // topic is left alone.
    int box = 0;
    switch (point) {
    case 31:
    case 172:
        box = 18;
        break;
    case 32:
    case 173:
        box = 21;
        break;
    case 33:
    case 174:
        box = 29;
        break;
    case 43:
    case 178:
        box = 40;
        break;
    case 52:
    case 53:
    case 54:
    case 56:
    case 57:
    case 65:
    case 69:
    case 70:
    case 81:
    case 120:
    case 121:
    case 123:
    case 162:
    case 163:
    case 164:
    case 166:
    case 167:
    case 169:
    case 205:
    case 207:
    case 208:
    case 210:
        box = 31;
        break;
    default:
        break;
    }
    if (outsideEditIsBox44Point(point))
        box = 44;
    if (box) {
        topic = QStringLiteral("%1_%2").arg(documentType).arg(box);
        return true;
    }
    // The range of the point settles the form. Only point 280 is shared by the forms, so the
    // IsDtsForm calls are reached for that point alone and tell which form is open.
    const int form = outsideEditIn(point, 201, 204)   ? 1
                     : outsideEditIn(point, 231, 234) ? 3
                     : outsideEditIn(point, 241, 244) ? 4
                     : outsideEditIn(point, 251, 254) ? 2
                     : point != 280                   ? 0
                     : IsDtsForm1()                   ? 1
                     : IsDtsForm2()                   ? 2
                     : IsDtsForm3()                   ? 3
                     : IsDtsForm4()                   ? 4
                                                      : 0;
    if (!form)
        return false;
    topic = QStringLiteral("DTC%1").arg(form);
    return true;
}

int OutsideHelpContext(const QString &baseTable, int point)
{
    // The table decides before the point does: box 44 and vehicle tables get their topic whatever
    // point opened them. A point that matches none of the tests, such as 90, gets the last value.
    if (baseTable == u"DECL_G44" || baseTable == u"KDT_G44")
        return 2550;
    if (baseTable == u"DECL_AVT" || baseTable == u"KDT_AVT")
        return 1113;
    if (outsideEditIn(point, 31, 33) || outsideEditIn(point, 172, 174))
        return 2350;
    if (point == 43 || point == 178)
        return 2500;
    for (int p : {50, 52, 56, 81, 164, 166, 167})
        if (point == p)
            return 1110;
    for (int p : {53, 54, 162, 163})
        if (point == p)
            return 2450;
    if (point == 65 || point == 70 || outsideEditIn(point, 101, 115))
        return 1112;
    return 2300;
}

// --- module-wide state and services ------------------------------------------------------------

TOutsideEditState &OutsideEditState()
{
    // One state for the whole program. An editor opened from within another one shares it, so the
    // outer one has to save it first, as ChooseValue does.
    static TOutsideEditState s_state;
    return s_state;
}

void ResetOutsideEditState()
{
    // DocIdResult outlives the reset because ShowOutsideEdit resets the state first and passes the
    // linked document on afterwards.
    TOutsideEditState &s = OutsideEditState();
    const QString docId = s.DocIdResult;
    s = TOutsideEditState();
    s.DocIdResult = docId;
}

TOutsideEditServices &OutsideEditServices()
{
    // Filled from outside. Callers test an entry before they use it: an empty one leads to a
    // message or, for SelectFromDictionary, on to ChooseCode.
    static TOutsideEditServices s_services;
    return s_services;
}

TOutsideEditRun SetOutsideEditRun(TOutsideEditRun run)
{
    // The former function is returned so that a caller can put it back later; passing an empty one
    // brings exec() back.
    TOutsideEditRun old = std::move(outsideEditRunHook());
    outsideEditRunHook() = std::move(run);
    return old;
}

// --- the editor ------------------------------------------------------------------------------

TfmOutsideEdit::TfmOutsideEdit(QWidget *owner, int documentType, int pointCode, const QString &tableName)
    : TfmCustomOutside(owner, tableName, pointCode, documentType)
{
    setObjectName(QStringLiteral("fmOutsideEdit"));
    setWindowTitle(QStringLiteral("Редактирование графы 44"));
    SetScalable(true);
    createControls();
    resize(1302, 502);
    // the caption follows the goods item the declaration's goods list stands on
    if (dm && dm->dsDoblist) {
        GoodsSource = std::make_unique<TDataSource>();
        GoodsSource->SetDataSet(dm->Doblist);
        // The handler holds this, so the source must not outlive the editor; the destructor drops
        // it among the first parts.
        GoodsSource->OnDataChange = [this](TDataSource *, TField *) { goodsDataChange(); };
    }
    SetUpdating(false);
}

TfmOutsideEdit::~TfmOutsideEdit()
{
    // Updating makes goodsDataChange, buttonSetChange and UpdateCaption return at once while the
    // parts are taken down. The link goes while its grid and table still exist, and the grid lets
    // go of the data source before that is destroyed.
    SetUpdating(true);
    LinkObject.reset();
    TemplateObject = TPyObject();
    GoodsSource.reset();
    if (Grid)
        Grid->SetDataSource(nullptr);
    DataSource.reset();
    SetUpdating(false);
    // The buttons hold bare pointers to the nodes of NodeDataList, so they are removed while that
    // list still exists.
    if (ButtonSet)
        ButtonSet->Clear();
    try {
        // Finds nothing to do once hideEvent has written the layouts and emptied m_layouts; it is
        // there for layouts still held at this point.
        commitLayouts();
    } catch (const std::exception &) {
        // a settings file that cannot be written loses the layouts, nothing else
    }
    storeState();
}

void TfmOutsideEdit::createControls()
{
    // Builds the whole window before there is a table: ShowOutsideEdit makes EditTable later. The
    // handlers therefore fetch EditTable and SelectedPoint() when they run, and a pointer taken
    // here would be null.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    ActionMenu = menuBar->addMenu(QStringLiteral("Действия"));
    ActionMenu->setObjectName(QStringLiteral("ActionMenu"));
    DataMenu = menuBar->addMenu(QStringLiteral("Данные"));
    DataMenu->setObjectName(QStringLiteral("DataMenu"));
    ViewMenu = menuBar->addMenu(QStringLiteral("Вид"));
    ViewMenu->setObjectName(QStringLiteral("ViewMenu"));
    GridMenu = new QMenu(this);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    DeleteMenu = DataMenu->addMenu(QStringLiteral("Удалить"));
    DeleteMenu->setObjectName(QStringLiteral("DeleteMenu"));

    Toolbar = new QToolBar(this);
    Toolbar->setObjectName(QStringLiteral("TBToolbar4"));
    layout->addWidget(Toolbar);

    // --- actions ---
    CopyModeItem = outsideEditCommand(this, ActionMenu, QStringLiteral("Режим копирования"),
                                      QKeySequence(Qt::CTRL | Qt::Key_W), [this] { SetCopyMode(!CopyMode); });
    CopyModeItem->setCheckable(true);
    AllGoodsItem = outsideEditCommand(this, ActionMenu, QStringLiteral("Все товары"), {},
                                      [this] { SetGoodsMode(!GoodsMode); });
    AllGoodsItem->setCheckable(true);
    ItemPropsItem = outsideEditCommand(this, ActionMenu, QStringLiteral("Свойства пункта"),
                                       QKeySequence(Qt::Key_F12), [this] { EditSelectedPointProps(); });
    GenerateAllItem =
        outsideEditCommand(this, ActionMenu, QStringLiteral("Сформировать текст для печати для всех товаров"),
                           {}, [this] { OutsideEditGuarded([this] { GenerateTextsForAllGoods(); }); });
    DocListItems << outsideEditCommand(this, ActionMenu, QStringLiteral("Документы списком"),
                                       QKeySequence(Qt::CTRL | Qt::Key_E),
                                       [this] { OutsideEditGuarded([this] { ShowG44DocumentList(); }); });
    TemplateItems << outsideEditCommand(this, ActionMenu, QStringLiteral("Шаблоны"), {},
                                        [this] { OutsideEditGuarded([this] { ApplyTemplates(); }); });
    LinkAllItems << outsideEditCommand(this, ActionMenu, QStringLiteral("Привязать все"),
                                       QKeySequence(Qt::Key_F2),
                                       [this] { OutsideEditGuarded([this] { LinkAllDocuments(); }); });
    // The number becomes the result of exec(). ShowOutsideEdit answers it with an event to the
    // main window after the editor has been destroyed.
    ArchiveItem = outsideEditCommand(this, ActionMenu, QStringLiteral("Перейти в архив"),
                                     QKeySequence(Qt::ALT | Qt::Key_W), [this] { done(256); });
    // Asked each time the menu opens, because the table and its goods field are not known when the
    // menu is built.
    connect(ActionMenu, &QMenu::aboutToShow, this, [this] {
        AllGoodsItem->setEnabled(hasGoodsField());
        GenerateAllItem->setEnabled(hasGoodsField());
    });

    MoveUpItem = outsideEditCommand(this, DataMenu, QStringLiteral("Переместить вверх"), {},
                                    [this] { OutsideEditGuarded([this] { MoveRecord(false); }); });
    MoveDownItem = outsideEditCommand(this, DataMenu, QStringLiteral("Переместить вниз"), {},
                                      [this] { OutsideEditGuarded([this] { MoveRecord(true); }); });
    // The number goes to DeleteRecords unchanged. Kind 0 stands under two captions, for the
    // current record and for the selected ones.
    const auto deleteCommand = [this](const QString &caption, int kind, const QKeySequence &key = {}) {
        return outsideEditCommand(this, DeleteMenu, caption, key, [this, kind] {
            OutsideEditGuarded([this, kind] { DeleteRecords(kind); });
        });
    };
    DeleteItems << deleteCommand(QStringLiteral("Удалить запись"), 0,
                                 QKeySequence(Qt::CTRL | Qt::Key_Delete));
    DeleteItems << deleteCommand(QStringLiteral("Удалить все записи в пункте"), 1);
    DeleteGoodsItem = deleteCommand(QStringLiteral("Удалить все записи по товару"), 2);
    DeleteItems << DeleteGoodsItem;
    DeleteItems << deleteCommand(QStringLiteral("Удалить все записи в пункте по всей декларации"), 4);
    DeleteItems << deleteCommand(QStringLiteral("Удалить все записи по декларации"), 3);
    DeleteItems << deleteCommand(QStringLiteral("Удалить выделенные записи"), 0);
    FindDeleteItem = outsideEditCommand(this, DataMenu, QStringLiteral("Найти и удалить..."), {}, [this] {
        OutsideEditGuarded([this] {
            if (!dm || !EditTable || !EditTable->Active() || EditTable->IsEmpty())
                return;
            // DeleteInDataset is called directly and not by way of DeleteRecords, so a blocked
            // declaration is turned away here.
            if (dm->IsDeclBlocked())
                throw EZRNError(QStringLiteral("Невозможно удалить данные. Декларация заблокирована."));
            DeleteInDataset(EditTable.get(), false);
        });
    });
    createRecordCommands();
    createLoadCommands();

    TotalsItem = outsideEditCommand(this, ViewMenu, QStringLiteral("Суммарные значения"), {},
                                    [this] { SetTotals(TotalsItem->isChecked()); });
    TotalsItem->setCheckable(true);
    GoodsPropsItem = outsideEditCommand(this, ViewMenu, QStringLiteral("Свойства товара"),
                                        QKeySequence(Qt::CTRL | Qt::Key_F11), [this] {
                                            // The labels are filled only while the panel is on, so
                                            // switching it on has to bring them up to date.
                                            ShowGoodsProps = !ShowGoodsProps;
                                            GoodsProps->setVisible(ShowGoodsProps);
                                            if (ShowGoodsProps)
                                                UpdateStatus();
                                        });
    PointsPanelItem =
        outsideEditCommand(this, ViewMenu, QStringLiteral("Панель пунктов"), QKeySequence(Qt::Key_F7),
                           [this] { ButtonSet->setVisible(!ButtonSet->isVisible()); });

    outsideEditCommand(this, GridMenu, QStringLiteral("Выбрать из справочника"), QKeySequence(Qt::Key_F4),
                       [this] { ChooseValue(); });
    PhrasesItem = outsideEditCommand(this, GridMenu, QStringLiteral("Выбрать из списка фраз"),
                                     QKeySequence(Qt::Key_F3), [this] {
                                         auto &call = OutsideEditServices().ChooseFromPhrases;
                                         if (!call)
                                             ShowNotBuiltYet(QStringLiteral("Выбор из списка фраз"));
                                         else
                                             call(Grid, EditTable.get(), SelectedPoint());
                                     });
    outsideEditCommand(this, GridMenu, QStringLiteral("Добавить в список фраз"), {}, [this] {
        auto &call = OutsideEditServices().AddChosenRecords;
        if (!call)
            ShowNotBuiltYet(QStringLiteral("Список фраз"));
        else
            call(Grid, EditTable.get(), SelectedPoint());
    });
    outsideEditCommand(this, GridMenu, QStringLiteral("Свойства"), QKeySequence(Qt::Key_F11),
                       [this] { EditFieldProps(); });

    ShowAllButton = Toolbar->addAction(QStringLiteral("Все пункты"));
    ShowAllButton->setObjectName(QStringLiteral("ShowAllButton"));
    ShowAllButton->setCheckable(true);
    // Flips bit 1 of the flags, and the button below flips bit 2. ApplyShowFlags sets the check
    // marks from the flags afterwards, so the check state that the click itself produced does not
    // count.
    connect(ShowAllButton, &QAction::triggered, this, [this] { ApplyShowFlags(FlagsShow ^ 1); });
    ShowAllField = Toolbar->addAction(QStringLiteral("Все поля"));
    ShowAllField->setObjectName(QStringLiteral("ShowAllField"));
    ShowAllField->setCheckable(true);
    connect(ShowAllField, &QAction::triggered, this, [this] { ApplyShowFlags(FlagsShow ^ 2); });
    Toolbar->addAction(AllGoodsItem);
    Toolbar->addAction(ItemPropsItem);
    Toolbar->addSeparator();
    Toolbar->addAction(MoveUpItem);
    Toolbar->addAction(MoveDownItem);

    // the goods navigator
    NavGoods = new QWidget(this);
    NavGoods->setObjectName(QStringLiteral("navGoods"));
    auto *navLayout = new QHBoxLayout(NavGoods);
    navLayout->setContentsMargins(0, 0, 0, 0);
    const QStringList navText{QStringLiteral("|<"), QStringLiteral("<"), QStringLiteral(">"),
                              QStringLiteral(">|")};
    const QStringList navHints{
        QStringLiteral("Первый товар"), QStringLiteral("Предыдущий товар (Ctrl+стрелка вверх)"),
        QStringLiteral("Следующий товар (Ctrl+стрелка вниз)"), QStringLiteral("Последний товар")};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(NavGoods);
        b->setObjectName(QStringLiteral("navGoods%1").arg(i));
        b->setText(navText[i]);
        b->setToolTip(navHints[i]);
        connect(b, &QToolButton::clicked, this, [this, i] { NavigateGoods(i); });
        navLayout->addWidget(b);
    }
    Toolbar->addSeparator();
    Toolbar->addWidget(NavGoods);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);
    ButtonSet = new TZRNButtonSet(splitter);
    ButtonSet->setObjectName(QStringLiteral("ButtonSet"));
    ButtonSet->setMinimumWidth(200);
    ButtonSet->SetCaption(QStringLiteral("Пункты"));
    ButtonSet->OnChange = [this](QObject *, int, TBtnItem *) { buttonSetChange(); };
    // Runs before the point changes. The record in edit is posted or dropped now, because the next
    // point's range need not contain it; the change itself is accepted in any case.
    ButtonSet->OnChanging = [this](QObject *, int, int, bool &accept) {
        accept = true;
        if (EditTable && EditTable->Active())
            EditTable->PostOrDiscard();
    };
    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    StatusLabel = new QLabel(right);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setStyleSheet(
        QStringLiteral("QLabel { background: #1f3a7a; color: white; font-weight: bold; "
                       "border-radius: 6px; padding: 4px 8px; }"));
    rightLayout->addWidget(StatusLabel);
    Grid = new TDBGridEh(right);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetMultiSelect(true);
    Grid->SetColor(GetLightYellowShade());
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { GridMenu->popup(Grid->viewport()->mapToGlobal(pos)); });
    Grid->addActions(GridMenu->actions());
    Grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) {
        // A blob cannot be part of an index and a column without a field has nothing to sort by,
        // so a click on either is ignored.
        TField *f = column ? column->Field() : nullptr;
        if (!f || f->IsBlob())
            return;
        // A click on an unmarked column sorts by it, and a click on the marked one takes the sort
        // away. Clearing the markers first keeps the sort to one column at a time.
        const bool on = column->SortMarker() == smNoneEh;
        for (int i = 0; i < Grid->ColumnCount(); ++i)
            Grid->Column(i)->SetSortMarker(smNoneEh);
        column->SetSortMarker(on ? smDownEh : smNoneEh);
        m_sortField = on ? f->FieldName() : QString();
        // The range has to be set again because ApplyPointRange builds the sort field into the
        // index.
        if (const TNodeData *point = SelectedPoint())
            ApplyPointRange(nd(), EditTable.get(),
                            outsideEditText(dm->Doblist, QStringLiteral("G32")).toInt(), GoodsMode, point);
    };
    Grid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        drawCellText(column, text);
        return true;
    };
    Grid->OnGetCellFont = [](TDBGridEh *, TColumnEh *column, QFont &font) {
        if (column->FieldName().compare(u"G31_20", Qt::CaseInsensitive) == 0) {
            font.setBold(true);
            return true;
        }
        return false;
    };
    Grid->OnGetCellBackground = [this](TDBGridEh *, TColumnEh *column, QColor &color) {
        if (column == StatusColumn) {
            // MarkOrphanRecords leaves -1 on records that no point claimed; they show red here.
            // The cell has no text, so the colour is its only sign.
            color = outsideEditText(EditTable.get(), QStringLiteral("STATUS")) == u"-1"
                        ? QColor(255, 0, 0)
                        : palette().color(QPalette::Button);
            return true;
        }
        if (column == RowNumberColumn) {
            color = palette().color(QPalette::Button);
            return true;
        }
        return false;
    };
    rightLayout->addWidget(Grid, 1);
    FooterLabel = new QLabel(right);
    FooterLabel->setObjectName(QStringLiteral("Footer"));
    FooterLabel->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; padding: 2px 6px; }"));
    FooterLabel->hide();
    rightLayout->addWidget(FooterLabel);
    GoodsProps = new QWidget(right);
    GoodsProps->setObjectName(QStringLiteral("goodProps"));
    auto *propsLayout = new QVBoxLayout(GoodsProps);
    G33Label = new QLabel(GoodsProps);
    G33Label->setObjectName(QStringLiteral("G33Label"));
    G33Label->setToolTip(QStringLiteral("Код товара, соответствующий текущему номеру товара"));
    G312Label = new QLabel(GoodsProps);
    G312Label->setObjectName(QStringLiteral("G312Label"));
    G312Label->setToolTip(QStringLiteral("Наименование товара, соответствующий текущему номеру товара"));
    G312Label->setWordWrap(true);
    propsLayout->addWidget(G33Label);
    propsLayout->addWidget(G312Label);
    GoodsProps->hide();
    rightLayout->addWidget(GoodsProps);
    splitter->setStretchFactor(1, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // The panels hold the copy mode, the record position and the caption of the point, in this
    // order; the third one takes the width that is left.
    const int widths[3] = {50, 150, 100};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setMinimumWidth(widths[i]);
        if (i <= 1)
            StatusPanels[i]->setAlignment(Qt::AlignCenter);
        StatusBar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    layout->addWidget(StatusBar);

    // marking points take every edit action
    if (PointCode == 120 || PointCode == 207)
        Grid->SetEditActions(0x1F);
}

QAction *TfmOutsideEdit::FindCommand(const QString &caption) const
{
    // outsideEditCommand adds its commands to the editor, so they are found here; buttons made on
    // the toolbar itself, such as "Все пункты", turn up in the second loop. The caption must match
    // exactly, and the first match wins.
    for (QAction *a : actions())
        if (a->text() == caption)
            return a;
    for (QAction *a : Toolbar->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

QString TfmOutsideEdit::nd() const
{
    return dm ? outsideEditText(dm->Decl, QStringLiteral("ND")) : QString();
}

int TfmOutsideEdit::adjustmentNumber() const
{
    // Gives 0 outside adjustment mode, and also when NPP holds no number.
    return dm && GetKdtMode() ? outsideEditText(dm->kdt, QStringLiteral("NPP")).toInt() : 0;
}

bool TfmOutsideEdit::hasGoodsField() const
{
    return EditTable && EditTable->FindField(OutsideEditState().GoodsFieldName);
}

TNodeData *TfmOutsideEdit::SelectedPoint() const
{
    // Null when no point is selected. The node belongs to NodeDataList and is deleted by the next
    // LoadPoints, so keep the point's code and not this pointer across such a call.
    return GetSelectedNodeData(ButtonSet);
}

bool TfmOutsideEdit::SelectPointCode(int code)
{
    // Searches only the points LoadPoints has let through, so false can also mean that the point
    // exists but is hidden by the show flags.
    for (int i = 0; i < ButtonSet->Items()->Count(); ++i)
        if (const TNodeData *node = GetNodeDataAt(ButtonSet, i); node && node->Kind == code) {
            ButtonSet->SetItemIndex(i);
            return true;
        }
    return false;
}

// --- modes ---

void TfmOutsideEdit::SetCopyMode(bool on)
{
    TfmCustomOutside::SetCopyMode(on);
    if (CopyModeItem)
        CopyModeItem->setChecked(on);
    if (StatusPanels[0])
        StatusPanels[0]->setText(on ? QStringLiteral("Копия") : QString());
}

void TfmOutsideEdit::SetGoodsMode(bool on)
{
    TfmCustomOutside::SetGoodsMode(on);
    // The button says "Все товары", so it is checked when goods mode is off.
    AllGoodsItem->setChecked(!on);
    AllGoodsItem->setToolTip(on ? QStringLiteral("Показывать все товары")
                                : QStringLiteral("Показывать только текущий товар"));
    // Deleting by goods item needs one item to be current, so the command is off while all goods
    // are shown.
    DeleteGoodsItem->setEnabled(on && EditTable && EditTable->FindField(QStringLiteral("G32")));
    // The goods number column and the range both depend on the mode, so the columns are made
    // again. ShowOutsideEdit sets Updating around its own calls, as the points are not loaded yet
    // at that time.
    if (!Updating)
        BuildColumns(SelectedPoint(), FlagsShow & 2);
    UpdateCaption();
}

void TfmOutsideEdit::SetReadOnly(bool readOnly)
{
    // Remembered because buttonSetChange calls this again after each change of point: whether the
    // phrase list is offered depends on the selected point too.
    m_readOnly = readOnly;
    outsideEditSetEnabled(
        DocListItems + TemplateItems + LinkAllItems + QList<QAction *>{MoveUpItem, MoveDownItem}, !readOnly);
    const int kind = GetSelectedNodeKind(ButtonSet);
    // Not offered without a selected point, nor for points 31 to 33 and their adjustment partners
    // 172 to 174.
    PhrasesItem->setEnabled(!readOnly && kind != 0 && !outsideEditIn(kind, 31, 33) &&
                            !outsideEditIn(kind, 172, 174));
    outsideEditSetEnabled(DeleteItems, !readOnly);
    FindDeleteItem->setEnabled(!readOnly);
    if (readOnly) {
        MoveUpItem->setEnabled(false);
        MoveDownItem->setEnabled(false);
    }
    if (Grid)
        Grid->SetGridReadOnly(readOnly);
    if (LinkObject)
        LinkObject->CanEdit = !readOnly;
}

bool TfmOutsideEdit::GetHelpTopic(QString &topic)
{
    return OutsidePointHelpTopic(PointCode, DocumentType, topic);
}

void TfmOutsideEdit::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TfmCustomOutside::SavePlacement(ini, section);
    ButtonSet->SaveSettings(ini, section);
    ini.WriteBool(section, QStringLiteral("FOOTER"), TotalsItem->isChecked());
}

void TfmOutsideEdit::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TfmCustomOutside::LoadPlacement(ini, section);
    ButtonSet->LoadSettings(ini, section);
    TotalsItem->setChecked(ini.ReadBool(section, QStringLiteral("FOOTER"), false));
}

void TfmOutsideEdit::SetTotals(bool on)
{
    TotalsItem->setChecked(on);
    // Shown only when the user asked for totals and the point is one that sums. UpdateStatus fills
    // the text of a visible label only, so the label is shown or hidden before that call.
    FooterLabel->setVisible(on && outsideEditSumsPoint(GetSelectedNodeKind(ButtonSet)));
    UpdateStatus();
}

// --- the panel ---

void TfmOutsideEdit::buttonSetChange()
{
    if (Updating)
        return;
    // the grid is drawn again only when its columns are made (BuildColumns locks the drawing)
    if (const TNodeData *point = SelectedPoint()) {
        try {
            BuildColumns(point, FlagsShow & 2);
        } catch (const EZRNError &e) {
            // a point row that does not pair its fields and values: the records stay as they were
            ShowErrorMsg(e.message());
        }
        const QString caption = ButtonSet->GetSelectedText();
        StatusPanels[2]->setText(caption);
        StatusLabel->setText(caption);
    } else {
        Grid->hide();
        StatusLabel->clear();
    }
    if (Grid->isVisibleTo(this) && isVisible())
        Grid->setFocus();
    SetReadOnly(m_readOnly);
    UpdateCaption();
}

void TfmOutsideEdit::LoadPoints(quint8 flags, int documentType)
{
    // Rebuilds the panel from dm_out->OutTypes: walks the rows in the order of POS, keeps those of
    // this editor's table and makes a node and a button for each. Points hidden by the flags still
    // go into AllPointItems, so MarkOrphanRecords knows them as well.
    if (Updating)
        return;
    SetUpdating(true);
    const auto done = qScopeGuard([this] { SetUpdating(false); });
    const int remembered = ButtonSet->ItemIndex();
    // The buttons go before the nodes they point to.
    ButtonSet->Clear();
    NodeDataList.clear();
    AllPointItems.clear();
    Tdm_out *out = dm_out;
    if (!out)
        throw EZRNError(QStringLiteral("Не удалось загрузить нужные сведения из таблицы OUTTYPES"));
    out->OpenOutTypes();
    TcdsTable *t = out->OutTypes;
    const QString savedIndex = t->IndexFieldNames();
    t->SetIndexFieldNames(QStringLiteral("TBLNAME;POS"));
    // The table is shared through dm_out, so its former index is put back on a throw as well.
    const auto restore = qScopeGuard([t, savedIndex] { t->SetIndexFieldNames(savedIndex); });
    // DTSDINFO|3 splits into the base DTSDINFO and the variant 3, and both are joined again below
    // to compare with TBLNAME. An adjustment's table passes through KdtTableToDeclTable first, so
    // its editor lists the points under the name that gives.
    const QString variant = TableName.contains(u'|') ? TableName.section(u'|', 1) : QString();
    const QString base = KdtTableToDeclTable(BaseTableName).toUpper();
    QString own = base + (variant.isEmpty() ? QString() : u'|' + variant);
    // a variant without points of its own (box 44 under condition 41) lists the table's points
    if (!variant.isEmpty() && !t->Locate(QStringLiteral("TBLNAME"), own))
        own = base;
    TPunkts *punkts = Punkts();
    for (t->First(); !t->Eof(); t->Next()) {
        if (outsideEditText(t, QStringLiteral("TBLNAME")).trimmed().toUpper() != own)
            continue;
        const int id = t->FieldByName(QStringLiteral("Id"))->AsInteger();
        // Taken up before the flag test below, which is what keeps hidden points in the list.
        if (TPunktItem *item = punkts ? punkts->ById(id) : nullptr)
            AllPointItems.append(item);
        // ALWAYS keeps a row whatever the flags say. Bit 1 of the properties tells whether the
        // point applies to the document type; it counts for flag 1 here and for the choice between
        // the two pictures further down.
        const bool always = t->FieldByName(QStringLiteral("ALWAYS"))->AsBoolean();
        const bool applies = (GetOutProps(documentType, id) & 1) != 0;
        if ((flags & 1) && !always && !applies)
            continue;
        // ALWAYS is kept as bit 1 of the node's Flag: BuildColumns lets the NGR column in by it,
        // and ShowOutsideEdit uses it to find the first point without it.
        auto node = std::make_unique<TNodeData>(
            id, always ? 1 : 0, outsideEditText(t, QStringLiteral("VALUES")).trimmed(),
            outsideEditText(t, QStringLiteral("FIELDS")).trimmed(), BaseTableName);
        node->Title = outsideEditText(t, QStringLiteral("NAME"));
        // The button gets a bare pointer. Moving the unique_ptr into NodeDataList afterwards does
        // not move the node itself, so the pointer stays good.
        TBtnItem *button = ButtonSet->AddButton(node->Title, node.get());
        try {
            TField *picture =
                t->FindField(always || applies ? QStringLiteral("ONIMAGE") : QStringLiteral("OFFIMAGE"));
            if (picture && !picture->IsNull()) {
                QPixmap pixmap;
                if (pixmap.loadFromData(picture->AsBytes()))
                    button->SetBitMap(pixmap);
            }
        } catch (const std::exception &) {
            // a damaged picture leaves the button without one
        }
        NodeDataList.push_back(std::move(node));
    }
    if (ButtonSet->Items()->Count() == 0)
        throw EZRNError(QStringLiteral("Не удалось загрузить нужные сведения из таблицы OUTTYPES"));
    try {
        // The place in the list is restored and not the point, and only if the list is still long
        // enough; otherwise the choice is left to the caller.
        if (remembered >= 0 && remembered < ButtonSet->Items()->Count())
            ButtonSet->SetItemIndex(remembered);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    // With a single point there is nothing to choose, so the panel and the command that toggles it
    // are both hidden.
    const bool several = ButtonSet->Items()->Count() > 1;
    ButtonSet->setVisible(several);
    PointsPanelItem->setVisible(several);
}

void TfmOutsideEdit::ApplyShowFlags(quint8 flags)
{
    // Bit 1 limits the panel to applicable points, bit 2 adds the fields that cannot be edited.
    // With flags 1 both buttons are unchecked, with flags 2 both are checked.
    FlagsShow = flags;
    ShowAllButton->setChecked(!(flags & 1));
    ShowAllButton->setToolTip((flags & 1) ? QStringLiteral("Показать все пункты")
                                          : QStringLiteral("Скрыть пункты"));
    ShowAllField->setChecked(flags & 2);
    ShowAllField->setToolTip((flags & 2) ? QStringLiteral("Скрыть поля")
                                         : QStringLiteral("Показать все поля"));
    // Taken as a code before LoadPoints deletes the nodes. If nothing is selected after loading,
    // this point is tried and then the first one.
    const int selected = GetSelectedNodeKind(ButtonSet);
    LoadPoints(flags, PointDocType);
    if (selected && !SelectedPoint())
        SelectPointCode(selected);
    if (!SelectedPoint() && ButtonSet->Items()->Count() > 0)
        ButtonSet->SetItemIndex(0);
    BuildColumns(SelectedPoint(), flags & 2);
    // Stepping through goods items makes sense in goods mode and with more than one item; tables
    // edited without a GoodsList get no navigator.
    NavGoods->setVisible(GoodsMode && GoodsList && GoodsList->RecordCount() > 1);
    const int kind = GetSelectedNodeKind(ButtonSet);
    MoveUpItem->setVisible(outsideEditIsMovePoint(kind));
    MoveDownItem->setVisible(outsideEditIsMovePoint(kind));
    // m_moveButtonsEnabled is worked out by ApplyPointRange while BuildColumns runs, so this has
    // to come after that call. With all goods shown the buttons stay off.
    MoveUpItem->setEnabled(!m_readOnly && m_moveButtonsEnabled && !AllGoodsItem->isChecked());
    MoveDownItem->setEnabled(MoveUpItem->isEnabled());
    StatusBar->update();
}

void TfmOutsideEdit::ApplyPointRange(const QString &ndValue, TcdsTable *table, int goodsItem, bool goodsMode,
                                     const TNodeData *point, bool checkOnly)
{
    // Narrows the table to one declaration and one point through an index and a range whose two
    // ends are equal. Without NPP or GUID, the fields NGR;TYP_NGR with the values 31;03 and goods
    // item 2 give an index starting ND;NGR;TYP_NGR;G32 and a range on the ND, 31, 03 and 2.
    if (!table || !point)
        return;
    QStringList fields = point->FieldsText.isEmpty() ? QStringList() : point->FieldsText.split(u';');
    QStringList values = point->ValuesText.isEmpty() ? QStringList() : point->ValuesText.split(u';');
    // One value missing at the end stands for an empty one: the fields A;B with the value 5 become
    // 5 and an empty text. A larger gap is refused below.
    if (values.size() + 1 == fields.size())
        values.append(QString());
    const QString badRow =
        QStringLiteral("Неправильно заполнена таблица настроек дополнения к ДТ (%1)").arg(point->Kind);
    if (values.size() != fields.size())
        throw EZRNError(badRow);
    QList<TField *> keyFields;
    for (QString &f : fields) {
        f = f.trimmed();
        TField *field = table->FindField(f);
        // a key field the table does not have would give a range on nothing
        if (!field)
            throw EZRNError(badRow);
        keyFields.append(field);
        // The trimmed name is replaced by the table's own spelling, which then goes into the index
        // text.
        f = field->FieldName();
    }
    // BuildColumns comes this far to find a bad row before it clears the grid.
    if (checkOnly)
        return;
    TOutsideEditState &state = OutsideEditState();
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    const QString goodsName = state.GoodsFieldName;
    // A point with the goods field among its own keys fixes the goods item itself, so the field
    // must not enter the index a second time.
    const bool goodsFilter = table->FindField(goodsName) && !fields.contains(goodsName, Qt::CaseInsensitive);
    table->CancelRange();
    QString index = QStringLiteral("ND");
    QVariantList rangeValues{ndValue.left(255)};
    // An adjustment's table is told by NPP as its second field. Its number then follows the ND
    // directly, in the index and in the values alike: both lists have to grow in step.
    if (table->FieldCount() > 1 && table->Fields(1)->FieldName().compare(u"NPP", Qt::CaseInsensitive) == 0) {
        index += QStringLiteral(";NPP");
        rangeValues << adjustmentNumber();
    }
    if (TField *guid = state.ParentGuid.isEmpty() ? nullptr : table->FindField(QStringLiteral("GUID"))) {
        index += QStringLiteral(";GUID");
        // a GUID field holds its text without braces
        QString value = state.ParentGuid.trimmed();
        if (guid->DataType() == ftGuid && value.startsWith(u'{') && value.endsWith(u'}'))
            value = value.mid(1, value.size() - 2);
        rangeValues << value;
    }
    for (int i = 0; i < fields.size(); ++i) {
        index += u';' + fields[i];
        TField *f = keyFields[i];
        // Compared by the field's type: 03 becomes the number 3 for a numeric field and stays 03
        // for a text field.
        if (f->IsNumeric())
            rangeValues << outsideEditInt(values[i]);
        else
            rangeValues << values[i].trimmed();
    }
    if (goodsMode && goodsFilter && goodsItem != -1) {
        int g = goodsItem;
        // A goods item asked for by the opening call wins over the caller's. With PendingGoodsOnce
        // it serves this range alone and is set to -1, which means none; otherwise it holds for
        // later ranges too.
        if (state.PendingGoods != -1) {
            g = state.PendingGoods;
            if (state.PendingGoodsOnce)
                state.PendingGoods = -1;
        }
        index += u';' + table->FieldByName(goodsName)->FieldName();
        rangeValues << g;
    }
    TField *sortField = m_sortField.isEmpty() ? nullptr : table->FindField(m_sortField);
    bool declared = false;
    if (sortField && !sortField->IsBlob()) {
        QString sorted = index + u';' + sortField->FieldName();
        // With all goods shown G32 closes the index, so records with an equal sort value follow
        // each other by goods item. It is not added when the point or the sort already uses it.
        if (!goodsMode && table->FindField(QStringLiteral("G32")) &&
            !fields.contains(QStringLiteral("G32"), Qt::CaseInsensitive) &&
            sortField->FieldName().compare(u"G32", Qt::CaseInsensitive) != 0)
            sorted += QStringLiteral(";G32");
        index = sorted;
    } else {
        const QString found = table->FindIndexStartingWith(index);
        declared = table->Indexes().contains(found);
        index = found;
    }
    // Moving needs the stored order on screen: an index the table declares, with UNIQ in it, at a
    // point that allows moves. A sort chosen by a column title leaves declared at false and so
    // turns the buttons off.
    m_moveButtonsEnabled = declared && outsideEditIsMovePoint(point->Kind) &&
                           index.contains(QStringLiteral("UNIQ"), Qt::CaseInsensitive);
    table->SetTableIndexFields(index);
    table->SetRange(rangeValues, rangeValues);
    table->First();
    if (outsideEditSumsPoint(point->Kind) && TotalsItem->isChecked())
        UpdateStatus();
}

void TfmOutsideEdit::MarkOrphanRecords()
{
    // Works by exclusion: STATUS becomes -1 on the declaration's records in the table, then each
    // point writes its id on the records that match its key values. What still has -1 at the end
    // belongs to no point and shows red at the next opening.
    if (AllPointItems.isEmpty() || !dm)
        return;
    static const QList<int> skipFirst{50,  65,  70,  90,  120, 124, 130, 149,
                                      150, 161, 180, 200, 207, 230, 240, 250};
    static const QList<int> skipItem{50, 65, 70, 90, 124, 130, 161, 180, 200, 230, 240, 250};
    const TPunktItem *first = AllPointItems.first();
    // The first point speaks for the whole table: if its id is in the list, no record is marked.
    if (skipFirst.contains(first->Id))
        return;
    // the statements name only tables of the data model and their columns, quoted
    auto *table = qobject_cast<TcdsTable *>(dm->FindComponentByName(first->BaseTable()));
    if (!table || !dm->Tables().contains(table))
        throw EZRNError(
            QStringLiteral("Таблица %1 не входит в модуль данных декларации").arg(first->BaseTable()));
    const TSchemaSqlNames names(table);
    if (!names.HasColumn(QStringLiteral("STATUS")))
        return;
    auto run = [&](const QString &sql, const QVariantList &values) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        // The parameters are named by their place in values: P0, P1 and so on, so the statement
        // has to number them in the same order.
        for (int i = 0; i < values.size(); ++i)
            q->ParamByName(QStringLiteral("P%1").arg(i))->SetValue(values[i]);
        return q->ExecSQL();
    };
    const QString ndValue = nd();
    const QString status = names.Column(QStringLiteral("STATUS"));
    const QString ndColumn = names.Column(QStringLiteral("ND"));
    // No changed record means that the declaration has none in this table, and the statements of
    // the points would find nothing either.
    if (run(QStringLiteral("UPDATE %1 SET %2 = -1 WHERE %3 = :P0").arg(names.Table(), status, ndColumn),
            {ndValue}) <= 0)
        return;
    ComPtr<IUnknown> server;
    GetServerService(server);
    ComPtr<IZRNProgress> progress = server ? server.As<IZRNProgress>() : ComPtr<IZRNProgress>();
    if (progress && progress->InitProgress(QStringLiteral("Проверка..."), int(AllPointItems.size())) != S_OK)
        progress.reset();
    const auto stop = qScopeGuard([&progress] {
        if (progress)
            progress->DeinitProgress();
    });
    for (const TPunktItem *item : AllPointItems) {
        if (progress)
            progress->StepProgress();
        // a group row without key values would claim every record of the table
        if (skipItem.contains(item->Id) || item->Fields.isEmpty())
            continue;
        QString sql =
            QStringLiteral("UPDATE %1 SET %2 = :P0 WHERE %3 = :P1").arg(names.Table(), status, ndColumn);
        QVariantList values{item->Id, ndValue};
        // The id is P0 and the ND is P1, so the first key gets P2: values.size() is still 2 when
        // its name is written and grows after that. NGR and TYP_NGR end as NGR = :P2 AND TYP_NGR =
        // :P3. A key without a value is compared with an empty text, or with 0 if numeric.
        for (int i = 0; i < item->Fields.size(); ++i) {
            const QString column = names.Column(item->Fields[i]);
            sql += QStringLiteral(" AND %1 = :P%2").arg(column).arg(values.size());
            TField *f = table->FindField(item->Fields[i]);
            const QString value = item->Values.value(i);
            values << (f && f->IsNumeric() ? QVariant(outsideEditInt(value)) : QVariant(value));
        }
        run(sql, values);
    }
}

void TfmOutsideEdit::EditSelectedPointProps()
{
    // The point is kept as a code because LoadPoints deletes the nodes. The dialog can change
    // whether the point applies; if it has dropped out of the panel, the first point is selected.
    const int kind = GetSelectedNodeKind(ButtonSet);
    if (!kind)
        return;
    EditPointPrintProps(DocumentType, kind, 0);
    LoadPoints(FlagsShow, PointDocType);
    if (!SelectPointCode(kind) && ButtonSet->Items()->Count() > 0)
        ButtonSet->SetItemIndex(0);
}

// --- the grid ---

void TfmOutsideEdit::RegisterFieldInfos(TcdsTable *table, const TNodeData *point)
{
    // A line has the form NTRANS=key|F1|0: the field, the dictionary, the window and the code
    // flag. The list is emptied first, so a point without entries does not keep those of the one
    // before.
    FieldInfos.clear();
    if (!table || !point)
        return;
    const int settingsType = point->GetSettingsType(PointDocType);
    auto add = [&](const char *field, const QString &dictionary, const char *window, bool code) {
        // Fields the table lacks, or that cannot be edited under this settings type, get no line.
        if (!table->FindField(QString::fromLatin1(field)))
            return;
        if (!IsFieldEditable(settingsType, point->MakeFieldKey(QString::fromLatin1(field))))
            return;
        FieldInfos << QStringLiteral("%1=%2|%3|%4")
                          .arg(QString::fromLatin1(field), dictionary, QString::fromLatin1(window),
                               code ? u"1" : u"0");
    };
    const QString base = table->TableName.toUpper();
    // Points 33 and 174 use the same tables as the other transport points but have none of these
    // entries.
    if ((base == u"DECL_DKD" && point->Kind != 33) || (base == u"KDT_DKD" && point->Kind != 174)) {
        const QString key = MakeIndexedName(QStringLiteral("TRANS"), 1);
        add("NTRANS", key, "F1", false);
        add("NTRANS1", key, "F2", false);
        add("NTRANS2", key, "F3", false);
        add("VIDTRANS", key, "F4", true);
        add("G212", key, "F5", true);
        add("NAMETRANS", key, "F7", false);
    } else if (point->Kind == 57 || point->Kind == 169) {
        add("TEXT2", MakeIndexedName(QStringLiteral("CTG2021"), 100), "F1", false);
        add("TEXT1", MakeIndexedName(QStringLiteral("CTG2023"), 100), "F1", false);
    } else if (point->Kind == 204 || point->Kind == 234 || point->Kind == 244 || point->Kind == 254) {
        add("TEXT1", MakeIndexedName(QStringLiteral("CTG2021"), 100), "F1", false);
    }
}

void TfmOutsideEdit::BuildColumns(const TNodeData *point, bool allFields)
{
    // Makes the grid for one point: checks the point row, drops the link and the old columns, adds
    // the fields, restores the layout, sets the range and adds the goods, number and status
    // columns last. It does nothing before the first show; showEvent makes up for that.
    if (Updating || !m_shown || !point || !EditTable)
        return;
    // a point row that does not pair its fields and values leaves the grid as it is
    ApplyPointRange(nd(), EditTable.get(), -1, GoodsMode, point, true);
    SetUpdating(true);
    const auto done = qScopeGuard([this] { SetUpdating(false); });
    TcdsTable *table = EditTable.get();
    // drawCellText and the background handler compare columns with these pointers. They are
    // cleared ahead of the columns, as an old address could match a new column.
    SerialColumn = WoodColumn = StatusColumn = RowNumberColumn = GoodsColumn = nullptr;
    table->BeforeScroll = [this](TDataSet *ds) { RememberRecordValues(ds); };
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    OutsideEditState().CurrentPointKind = point->Kind;

    // the link gives its column and the grid's handlers back before the columns go
    LinkObject.reset();
    // Has to run while the old columns and the old LayoutName are still there; after ClearColumns
    // there would be nothing to keep, and under the new name it would go to the wrong point.
    saveLayout();
    Grid->BeginLayout();
    Grid->ClearColumns();
    RegisterFieldInfos(table, point);
    const int settingsType = point->GetSettingsType(PointDocType);
    const QString goodsName = OutsideEditState().GoodsFieldName;
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *f = table->Fields(i);
        if (!f->Visible())
            continue;
        const QString name = f->FieldName();
        const QString key = point->MakeFieldKey(name);
        const bool editable = IsFieldEditable(settingsType, key);
        // Fields that cannot be edited appear only when all fields are asked for.
        if (!allFields && !editable)
            continue;
        if (name.compare(goodsName, Qt::CaseInsensitive) == 0)
            continue;
        // NGR is shown only for points marked ALWAYS in the point list.
        if (name.compare(u"NGR", Qt::CaseInsensitive) == 0 && !(point->Flag & 1))
            continue;
        QString title = GetFieldTitle(settingsType, key);
        if (title.isEmpty())
            title = f->DisplayLabel();
        QString hint = title;
        // The last bar parts heading and hint: "Code|Country code" gives the heading "Code" and
        // the hint "Country code". Without a bar the title serves as both.
        if (const qsizetype bar = title.lastIndexOf(u'|'); bar >= 0) {
            hint = title.mid(bar + 1);
            title = title.left(bar);
        }
        TColumnEh *column = Grid->AddColumn(name, title);
        column->SetTitleHint(hint);
        // Green headings mark fields that can be edited, red ones those shown only because all
        // fields are on.
        column->SetTitleFont(editable ? QColor(0, 128, 0) : QColor(255, 0, 0), 1);
        // Not typed in: ChooseValue writes the number of identification means here after their
        // editor has closed.
        if (point->Kind == 149 && name.compare(u"AMOUNT", Qt::CaseInsensitive) == 0)
            column->SetReadOnly(true);
    }
    if (Grid->isVisibleTo(this) != (Grid->ColumnCount() > 0))
        Grid->setVisible(Grid->ColumnCount() > 0);
    LayoutName = MakeNodeTableKey(point);
    // The name serves as a key in the settings file, so blanks, brackets and separators are
    // replaced.
    for (QChar c : {u' ', u'(', u')', u',', u'/', u':', u';'})
        LayoutName.replace(c, u'_');
    if (outsideEditIsTovg(table->TableName)) {
        SerialColumn = Grid->AddColumn(QString(), QStringLiteral("Серийные номера"));
        WoodColumn = Grid->AddColumn(QString(), QStringLiteral("Лесоматериалы"));
        for (TColumnEh *c : {SerialColumn, WoodColumn}) {
            c->SetReadOnly(true);
            c->SetTitleFont(QColor(0, 128, 0), 1);
        }
    }
    // Placed after the point's own columns and before the goods, number and status columns, so the
    // kept order is applied to the former and cannot displace the latter.
    loadLayout();
    // A width above 500 is brought down to 300; narrow ones are raised to 20 further down, after
    // the goods column has been added.
    for (int i = 0; i < Grid->ColumnCount(); ++i)
        if (Grid->Column(i)->Width() > 500)
            Grid->Column(i)->SetWidth(300);
    ApplyPointRange(nd(), table, outsideEditText(dm->Doblist, QStringLiteral("G32")).toInt(), GoodsMode,
                    point);
    if ((OutsideEditState().PendingField == u"G32" || !GoodsMode) && table->FindField(goodsName)) {
        const QString title = table->FindField(QStringLiteral("G32_1")) ? QStringLiteral("Номер товара по ДТ")
                                                                        : QStringLiteral("Номер товара");
        // Shown with all goods, and also when the opening call asked for G32, so that Activate
        // finds a column to stand on. The text's own width plus 16 keeps the heading readable.
        GoodsColumn = Grid->AddColumn(table->FieldByName(goodsName)->FieldName(), title,
                                      Grid->fontMetrics().horizontalAdvance(title) + 16);
        GoodsColumn->SetTitleHint(title);
        GoodsColumn->SetTitleFont(QColor(0, 128, 0), 1);
        Grid->MoveColumn(GoodsColumn->Index(), 0);
    }
    for (int i = 0; i < Grid->ColumnCount(); ++i)
        if (Grid->Column(i)->Width() < 20)
            Grid->Column(i)->SetWidth(20);
    if (point->Kind == 43 || point->Kind == 178) {
        RowNumberColumn = Grid->AddColumn(QString(), QStringLiteral("№"), 20);
        RowNumberColumn->SetReadOnly(true);
        RowNumberColumn->SetTitleFont(QColor(128, 0, 0), 1);
        Grid->MoveColumn(RowNumberColumn->Index(), 0);
    }
    if (table->FindField(QStringLiteral("STATUS"))) {
        StatusColumn = Grid->AddColumn(QString(), QStringLiteral("!"), 20);
        StatusColumn->SetReadOnly(true);
        StatusColumn->SetTitleFont(QColor(128, 0, 0), 1);
        // Each service column is moved to place 0 in its turn, so the last one added stands
        // leftmost: status, row number, goods number, then the fields of the point.
        Grid->MoveColumn(StatusColumn->Index(), 0);
    }
    if (BaseTableName == u"DECL_G44" || BaseTableName == u"KDT_G44")
        createDocumentLink(point, settingsType);
    Grid->EndLayout();
    FooterLabel->setVisible(TotalsItem->isChecked() && outsideEditSumsPoint(point->Kind));
    // After the range is set and the point is known, since the numbers read depend on the selected
    // point and the goods mode.
    RefreshSerialNumbers();
    UpdateStatus();
}

void TfmOutsideEdit::createDocumentLink(const TNodeData *point, int settingsType)
{
    const bool box44 = outsideEditIsBox44Point(point->Kind);
    // Records are tied to their documents by UNIQ at box 44 points and by INVLINEID at other
    // points of these tables.
    LinkObject = std::make_unique<TLinkObj>(
        BaseTableName, QString(), settingsType, EditTable.get(), Grid, false, nullptr, 0,
        box44 ? QStringLiteral("UNIQ") : QStringLiteral("INVLINEID"), QString());
    LinkObject->CanEdit = !m_readOnly;
    // "Свойства" rebuilds the columns and with them the link: it runs after the link's menu is done
    LinkObject->SetOnClick([this] {
        QTimer::singleShot(0, this, [this] { OutsideEditGuarded([this] { EditFieldProps(); }); });
    });
    // A new link object starts without the results of earlier script calls, so they are given to
    // it again from the kept template object.
    if (!TemplateObject.isNull())
        LinkObject->SetValue(PyLinkResults(TemplateObject));
    if (box44)
        LinkObject->OnLinked = [this] { OutsideEditGuarded([this] { CheckOtherLinks(); }); };
}

void TfmOutsideEdit::drawCellText(TColumnEh *column, QString &text)
{
    // Gets the text the grid would show and replaces it only for the columns without a field and
    // for the label count; other cells keep theirs.
    TcdsTable *t = EditTable.get();
    if (!t)
        return;
    if (column == StatusColumn) {
        text.clear();
    } else if (column == RowNumberColumn) {
        text = QString::number(t->RecNo());
    } else if (column == SerialColumn) {
        // G32, G32G and UNIQ together name the product line. The number comes from the map filled
        // by RefreshSerialNumbers, so drawing a cell asks no database.
        text = SerialNumberOf(outsideEditText(t, QStringLiteral("G32")).toInt(),
                              outsideEditText(t, QStringLiteral("G32G")).toInt(),
                              outsideEditText(t, QStringLiteral("UNIQ")).toInt());
    } else if (column == WoodColumn) {
        text = QStringLiteral("Редактировать");
    } else if (column->FieldName().compare(u"KOLVO", Qt::CaseInsensitive) == 0 &&
               (BaseTableName == u"DCLDINFO" || BaseTableName == u"KDTDINFO") &&
               outsideEditText(t, QStringLiteral("NGR")) == u"31" &&
               outsideEditText(t, QStringLiteral("TYP_NGR")) == u"16") {
        // The cell invites the user to open the label editor: empty or 0 shows the bare word, 25
        // shows it with "25 шт". ChooseValue tests the same NGR 31 and TYP_NGR 16 before it opens
        // that editor.
        const QString v = outsideEditText(t, QStringLiteral("KOLVO")).trimmed();
        text = v.isEmpty() || v == u"0" ? QStringLiteral("Редактировать")
                                        : QStringLiteral("Редактировать: %1 шт").arg(outsideEditInt(v));
    }
}

void TfmOutsideEdit::RefreshSerialNumbers()
{
    // Emptied before the point is tested, so a point other than 81 or 167 does not keep the
    // numbers of the one before.
    m_serials.clear();
    SerialQuery.reset();
    const int kind = GetSelectedNodeKind(ButtonSet);
    if ((kind != 81 && kind != 167) || !dm)
        return;
    TcdsTable *on = kind == 81 ? dm->tovg_sn : dm->kdt_tovg_sn;
    if (!on)
        return;
    const TSchemaSqlNames names(on);
    // Grouping gives one row for each product line; where a line has several serial numbers, MIN
    // picks the one to show.
    QString sql = QStringLiteral("SELECT %1, %2, %3, MIN(%4) FROM %0 WHERE %5 = :ND");
    QStringList columns{QStringLiteral("G32"), QStringLiteral("G32G"), QStringLiteral("UNIQ"),
                        QStringLiteral("SN"), QStringLiteral("ND")};
    if (kind == 167) {
        sql += QStringLiteral(" AND %6 = :NPP");
        columns << QStringLiteral("NPP");
    }
    // The places follow the order of the columns list. ND is the fifth, so G32 is %6 for a
    // declaration and %7 for an adjustment, where NPP has taken %6.
    const QString g32Column = kind == 167 ? QStringLiteral("%7") : QStringLiteral("%6");
    if (GoodsMode) {
        sql += QStringLiteral(" AND ") + g32Column + QStringLiteral(" = :G32");
        columns << QStringLiteral("G32");
    }
    sql += QStringLiteral(" GROUP BY %1, %2, %3 ORDER BY %1, %2, %3");
    SerialQuery = TcdsQuery::CreateFromTable(on);
    SerialQuery->ConvertQuotes = false;
    SerialQuery->SetSQLText(names.Text(sql, columns));
    SerialQuery->ParamByName(QStringLiteral("ND"))->SetValue(nd());
    if (kind == 167)
        SerialQuery->ParamByName(QStringLiteral("NPP"))->SetValue(adjustmentNumber());
    if (GoodsMode)
        SerialQuery->ParamByName(QStringLiteral("G32"))
            ->SetValue(outsideEditText(dm->Doblist, QStringLiteral("G32")).toInt());
    SerialQuery->Open();
    // Item 3 with G32G 1 and UNIQ 12 is stored under 3/1/12, the form SerialNumberOf builds. The
    // separators keep 1, 12 apart from 11, 2.
    for (SerialQuery->First(); !SerialQuery->Eof(); SerialQuery->Next())
        m_serials.insert(QStringLiteral("%1/%2/%3")
                             .arg(SerialQuery->Fields(0)->AsInteger())
                             .arg(SerialQuery->Fields(1)->AsInteger())
                             .arg(SerialQuery->Fields(2)->AsInteger()),
                         SerialQuery->Fields(3)->AsString());
}

QString TfmOutsideEdit::SerialNumberOf(int g32, int g32g, int uniq) const
{
    return m_serials.value(QStringLiteral("%1/%2/%3").arg(g32).arg(g32g).arg(uniq));
}

QStringList TfmOutsideEdit::FooterSums() const
{
    QStringList sums;
    TcdsTable *t = EditTable.get();
    // Walking the records can call UpdateStatus, which would ask for the sums again. The flag
    // makes such a nested call return empty.
    if (!t || !t->Active() || m_summing)
        return sums;
    m_summing = true;
    const auto done = qScopeGuard([this] { m_summing = false; });
    for (const QString &name : {QStringLiteral("KOLVO"), QStringLiteral("G42")}) {
        TField *f = t->FindField(name);
        if (!f)
            continue;
        double sum = 0;
        t->DisableControls();
        const QVariant position = t->BeginKeepPosition();
        // A decimal comma is read as a point, and a text that is no number adds 0.
        for (t->First(); !t->Eof(); t->Next())
            sum += f->AsString().trimmed().replace(u',', u'.').toDouble();
        t->EndKeepPosition(position);
        t->EnableControls();
        // A whole sum has no decimals, another one gets two: 12,5 and 7.5 give KOLVO=20, while
        // 12,5 and 7 give KOLVO=19.50.
        sums << QStringLiteral("%1=%2").arg(name, QString::number(sum, 'f', sum == qRound64(sum) ? 0 : 2));
    }
    return sums;
}

void TfmOutsideEdit::UpdateStatus()
{
    // Does nothing during a bulk change, when dm holds its change lock, nor while FooterSums is
    // walking the records.
    if (!EditTable || !EditTable->Active() || (dm && dm->ChangeLock()) || m_summing)
        return;
    TcdsTable *t = EditTable.get();
    StatusPanels[1]->setText(t->IsEmpty() ? QStringLiteral("Записей нет")
                                          : QStringLiteral("%1 из %2").arg(t->RecNo()).arg(t->RecordCount()));
    if (FooterLabel->isVisible()) {
        QStringList parts;
        // Each entry has the form KOLVO=20 and is cut at the first equals sign.
        for (const QString &s : FooterSums())
            parts << s.section(u'=', 0, 0) + QStringLiteral(": ") + s.section(u'=', 1);
        FooterLabel->setText(QStringLiteral("Σ  ") + parts.join(QStringLiteral("   ")));
    }
    if (ShowGoodsProps && GoodsList) {
        // In an empty view there is no record to take the goods number from, so the declaration's
        // current goods item is described.
        const QString g = t->IsEmpty() ? outsideEditText(dm->Doblist, QStringLiteral("G32"))
                                       : outsideEditText(t, OutsideEditState().GoodsFieldName);
        // Locate moves GoodsList, a subset made for this editor, so the current goods item in
        // dm->Doblist stays where it is.
        if (!g.trimmed().isEmpty() && GoodsList->Locate(QStringLiteral("G32"), g.toInt())) {
            G33Label->setText(outsideEditText(GoodsList.get(), QStringLiteral("G33")));
            G312Label->setText(outsideEditText(GoodsList.get(), QStringLiteral("G312")));
        } else {
            G33Label->setText(QStringLiteral("Нет кода"));
            G312Label->setText(QStringLiteral("Не указан номер товара"));
        }
    }
}

void TfmOutsideEdit::UpdateCaption()
{
    if (Updating || !EditTable)
        return;
    // A caption without %s is a complete title and does not follow the goods item.
    if (!CaptionFormat.contains(QStringLiteral("%s"))) {
        setWindowTitle(CaptionFormat);
        return;
    }
    QString fill;
    if (!GoodsMode) {
        fill = QStringLiteral("Все товары");
    } else {
        fill = QStringLiteral("Товар %1 из %2")
                   .arg(dm->Doblist->RecNo())
                   .arg(GoodsList ? GoodsList->RecordCount() : dm->Doblist->RecordCount());
        // A record can name a goods number that is not in the list; the title then says so and
        // gives that number, in place of the position in the list.
        if (GoodsList && EditTable->Active() && !EditTable->IsEmpty()) {
            const int g = outsideEditText(EditTable.get(), OutsideEditState().GoodsFieldName).toInt();
            if (EditTable->FindField(OutsideEditState().GoodsFieldName) &&
                !GoodsList->Locate(QStringLiteral("G32"), g))
                fill = QStringLiteral("Товар с номером %1 отсутствует в списке").arg(g);
        }
    }
    QString caption = CaptionFormat;
    setWindowTitle(caption.replace(QStringLiteral("%s"), fill));
}

void TfmOutsideEdit::goodsDataChange()
{
    if (Updating)
        return;
    UpdateCaption();
}

void TfmOutsideEdit::tableDataChange(TField *field)
{
    // Before the first show, and while dm holds its change lock, changes are not followed. Without
    // a field, only the status line is brought up to date.
    if (!m_shown || (dm && dm->ChangeLock()))
        return;
    if (field)
        computeQuantities(field);
    UpdateStatus();
}

int CountIdRange(const QString &first, const QString &last)
{
    // Only the digits at the end of a text count: AB007 to AB012 gives 12 - 7 + 1 = 6. A text that
    // ends in no digit counts as 0.
    auto trailing = [](const QString &text) {
        qsizetype i = text.size();
        while (i > 0 && text[i - 1].isDigit())
            --i;
        return text.mid(i).toLongLong();
    };
    const long long n = trailing(last) - trailing(first) + 1;
    // A last number below the first gives 0 and not a negative count.
    return n < 0 ? 0 : int(n);
}

void TfmOutsideEdit::computeQuantities(TField *field)
{
    // Works out what depends on the field just changed. Writing KOLVO brings a change of KOLVO
    // back here, which none of the branches answers, so the calls come to an end.
    const TNodeData *point = SelectedPoint();
    TcdsTable *t = EditTable.get();
    if (!point || !t)
        return;
    const QString name = field->FieldName().toUpper();
    const int settingsType = point->GetSettingsType(PointDocType);
    const QString kolvoKey = point->MakeFieldKey(QStringLiteral("KOLVO"));
    // The count is filled in only if the table has the field, it can be edited here and its
    // automatic filling is on; otherwise a number typed by the user stays.
    const bool kolvoAuto = t->FindField(QStringLiteral("KOLVO")) && IsFieldEditable(settingsType, kolvoKey) &&
                           IsFieldAutoFill(settingsType, kolvoKey);
    const int kind = point->Kind;
    if ((kind == 54 || kind == 163) && kolvoAuto && t->FindField(QStringLiteral("G31_401")) &&
        t->FindField(QStringLiteral("G31_402")) && (name == u"G31_401" || name == u"G31_402")) {
        // Both ends belong to the range: 101 to 105 gives 105 - 101 + 1 = 5.
        const int n = outsideEditInt(outsideEditText(t, QStringLiteral("G31_402"))) -
                      outsideEditInt(outsideEditText(t, QStringLiteral("G31_401"))) + 1;
        t->FieldByName(QStringLiteral("KOLVO"))->SetAsString(QString::number(n));
    } else if ((kind == 69 || kind == 124 || kind == 205 || kind == 211) && kolvoAuto &&
               t->FindField(QStringLiteral("IDMIN")) && t->FindField(QStringLiteral("IDMAX")) &&
               (name == u"IDMIN" || name == u"IDMAX")) {
        const QString idMax = outsideEditText(t, QStringLiteral("IDMAX")).trimmed();
        // Without an end of the range the record stands for the single number in IDMIN, hence 1.
        t->FieldByName(QStringLiteral("KOLVO"))
            ->SetAsString(idMax.isEmpty() ? QStringLiteral("1")
                                          : QString::number(CountIdRange(
                                                outsideEditText(t, QStringLiteral("IDMIN")), idMax)));
    } else if (outsideEditIsBox44Point(kind) && !ApplyingTemplate &&
               ((name == u"G441" && field->AsString() != LastG441) ||
                (name == u"G442" && field->AsString() != LastG442) ||
                (name == u"G443" && field->AsDateTime() != LastG443))) {
        // The link belongs to the document as it was when the edit began. Once G441, G442 or G443
        // differs from the values kept by BeforeEdit, the link fields are cleared. ApplyTemplates
        // turns this off for its own records.
        for (const char *n : {"DOCID", "DOCIDTYPE"})
            if (TField *f = t->FindField(QString::fromLatin1(n)))
                f->Clear();
    }
}

void TfmOutsideEdit::ChooseValue()
{
    // Goes from the special cases to the general one, and the first that fits ends the search:
    // wood data, serial numbers, label ranges, identification means, and last the dictionaries.
    TcdsTable *t = EditTable.get();
    TColumnEh *column = Grid->Column(Grid->SelectedIndex());
    const TNodeData *point = SelectedPoint();
    if (!t || !column || !point)
        return;
    TOutsideEditServices &services = OutsideEditServices();
    // Has to come before the test of the table: the wood column stands in the same goods table,
    // where any other column opens the serial numbers.
    if (column == WoodColumn) {
        if (!services.EditWoodInfo)
            ShowNotBuiltYet(QStringLiteral("Редактор сведений о лесоматериалах"));
        else
            services.EditWoodInfo(this, t);
        return;
    }
    if (outsideEditIsTovg(t->TableName)) {
        if (!services.EditSerialNumbers) {
            ShowNotBuiltYet(QStringLiteral("Редактор серийных номеров"));
            return;
        }
        services.EditSerialNumbers(Grid, nd(), adjustmentNumber(),
                                   outsideEditText(t, QStringLiteral("UNIQ")).toInt(),
                                   outsideEditText(t, QStringLiteral("G32G")).toInt(),
                                   outsideEditText(t, QStringLiteral("G32")).toInt());
        // The grid draws from the map, so the map is read again before the cells are repainted.
        RefreshSerialNumbers();
        Grid->viewport()->update();
        return;
    }
    if (column->FieldName().compare(u"KOLVO", Qt::CaseInsensitive) == 0 &&
        (BaseTableName == u"DCLDINFO" || BaseTableName == u"KDTDINFO")) {
        // Remembers a record made here only to carry the label count, so that it can be taken back
        // if the dialog is cancelled, the service is missing or the record is not of the right
        // kind.
        bool appended = false;
        if (t->IsEmpty() && (point->Kind == 123 || point->Kind == 210)) {
            t->Append();
            appended = true;
        }
        if (outsideEditText(t, QStringLiteral("NGR")) == u"31" &&
            outsideEditText(t, QStringLiteral("TYP_NGR")) == u"16") {
            if (!services.EditLabelRanges || !services.GetLabelsAmount) {
                if (appended)
                    t->Cancel();
                ShowNotBuiltYet(QStringLiteral("Редактор этикеток"));
                return;
            }
            const QString guid = outsideEditText(t, QStringLiteral("GUID"));
            if (services.EditLabelRanges(nd(), guid, outsideEditText(t, QStringLiteral("NPP")).toInt(),
                                         outsideEditText(t, QStringLiteral("G32")).toInt())) {
                const int amount = services.GetLabelsAmount(guid, adjustmentNumber());
                // A record just appended is already in an insert; only one that is being browsed
                // has to be put into edit.
                if (t->State() == dsBrowse)
                    t->Edit();
                // A count below 1 leaves the field empty instead of writing 0.
                t->FieldByName(QStringLiteral("KOLVO"))
                    ->SetAsString(amount < 1 ? QString() : QString::number(amount));
            } else if (appended) {
                t->Cancel();
            }
            return;
        }
        if (appended)
            t->Cancel();
    }
    if (point->Kind == 149 && column->FieldName().compare(u"AMOUNT", Qt::CaseInsensitive) == 0) {
        // Posted before its GUID is handed on as the parent of the records edited in the inner
        // window.
        PostIfEditing(t);
        const QString guid = outsideEditText(t, QStringLiteral("GUID"));
        // The inner editor works on the same state and resets it at its end, which would take the
        // goods field name and the other settings from this one. The guard puts them back on a
        // throw too, and the block ends it before the count is written.
        const TOutsideEditState saved = OutsideEditState();
        {
            const auto restore = qScopeGuard([saved] { OutsideEditState() = saved; });
            ShowOutsideEdit(PointDocType, 150, true, QStringLiteral("DCL_CIM"),
                            QStringLiteral("Средства идентификации"), {}, {}, {}, guid);
        }
        t->Edit();
        t->FieldByName(QStringLiteral("AMOUNT"))
            ->SetAsString(QString::number(CountIdentificationMeans(guid)));
        t->Post();
        return;
    }
    TField *field = Grid->SelectedField();
    // The service is asked first, and true means the choice is settled. Only otherwise is
    // ChooseCode used.
    if (services.SelectFromDictionary &&
        services.SelectFromDictionary(t->TableName, field ? field->FieldName() : QString(), GetDeclType(),
                                      field))
        return;
    if (!services.ChooseCode) {
        ShowNotBuiltYet(QStringLiteral("Выбор значения из справочника"));
        return;
    }
    services.ChooseCode(Grid, t, point);
}

void TfmOutsideEdit::EditFieldProps()
{
    const TNodeData *point = SelectedPoint();
    TColumnEh *column = Grid->Column(Grid->SelectedIndex());
    // The status, row number, serial number and wood columns have no field name and so no field
    // properties.
    if (!point || !column || column->FieldName().isEmpty())
        return;
    auto &call = OutsideEditServices().EditFieldSettings;
    if (!call) {
        ShowNotBuiltYet(QStringLiteral("Диалог свойств поля"));
        return;
    }
    const QString title =
        StatusPanels[2]->text().isEmpty() ? column->TitleCaption() : StatusPanels[2]->text();
    const QString name = column->FieldName();
    call(point->GetSettingsType(PointDocType), point->MakeFieldKey(name), name, title);
    // BuildColumns destroys the columns, so the selection is carried over by its number.
    const int index = Grid->SelectedIndex();
    BuildColumns(point, FlagsShow & 2);
    Grid->SetSelectedIndex(index);
}

// --- goods and keys ---

void TfmOutsideEdit::NavigateGoods(int button)
{
    // Buttons 0 to 3 stand for first, previous, next and last; the Ctrl keys send 1 and 2. The
    // record in edit is posted first, as it belongs to the goods item being left.
    if (!dm)
        return;
    if (EditTable)
        PostIfEditing(EditTable.get());
    // ShowOutsideEdit points GoodsSource at dm->kdt_dob for adjustment points that have that list;
    // otherwise it is dm->Doblist.
    TDataSet *goods = GoodsSource ? GoodsSource->DataSet() : dm->Doblist;
    switch (button) {
    case 0:
        goods->First();
        break;
    case 1:
        goods->Prior();
        break;
    case 2:
        goods->Next();
        break;
    default:
        goods->Last();
        break;
    }
    // Asked only when a list other than dm->Doblist was moved. If the answer is no, the records,
    // the title and the status line stay as they were.
    if (goods != dm->Doblist && !IsGoodsItemPresent(outsideEditText(goods, QStringLiteral("G32")).toInt()))
        return;
    if (const TNodeData *point = SelectedPoint())
        ApplyPointRange(nd(), EditTable.get(), outsideEditText(dm->Doblist, QStringLiteral("G32")).toInt(),
                        GoodsMode, point);
    RefreshSerialNumbers();
    NavigatedByUser = true;
    UpdateCaption();
    UpdateStatus();
}

void TfmOutsideEdit::keyPressEvent(QKeyEvent *event)
{
    // Ctrl with PageUp or PageDown changes the point only while the panel is visible; with the
    // panel hidden these keys go on to the base class.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) &&
        ButtonSet->isVisible()) {
        if (event->key() == Qt::Key_PageUp)
            ButtonSet->SelectPrevious();
        else
            ButtonSet->SelectNext();
        return;
    }
    if (ctrl && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        NavigateGoods(event->key() == Qt::Key_Up ? 1 : 2);
        return;
    }
    TfmCustomOutside::keyPressEvent(event);
}

bool TfmOutsideEdit::event(QEvent *event)
{
    // the locate request of another window (WM_USER + 100): the record of a UNIQ
    if (event->type() == static_cast<QEvent::Type>(QEvent::User + 1124)) {
        // In Windows WM_USER is 1024, and 1024 + 100 gives the 1124 used above. The sender must
        // post a TOutsideLocateEvent under this number, as the cast does not check the type.
        OutsideEditGuarded(
            [this, event] { LocateRecordByUniq(static_cast<TOutsideLocateEvent *>(event)->Uniq); });
        return true;
    }
    return TfmCustomOutside::event(event);
}

void TfmOutsideEdit::showEvent(QShowEvent *event)
{
    TfmCustomOutside::showEvent(event);
    // Only for the first show. m_shown has to be set before BuildColumns, which returns while it
    // is false; Activate comes last, as it needs the columns and the range.
    if (!m_shown) {
        m_shown = true;
        BuildColumns(SelectedPoint(), FlagsShow & 2);
        Activate();
    }
}

void TfmOutsideEdit::Activate()
{
    TOutsideEditState &state = OutsideEditState();
    if (state.PendingRecord > 0 && EditTable) {
        // Records count from 1: for record 3 the table moves on by 2 from the first one, where
        // ApplyPointRange has left it. The value is then set to -1, so it serves once.
        EditTable->MoveBy(state.PendingRecord - 1);
        state.PendingRecord = -1;
    }
    if (!state.PendingField.isEmpty() && EditTable && EditTable->FindField(state.PendingField)) {
        // A field that has no column leaves the selected column as it is.
        for (int i = 0; i < Grid->ColumnCount(); ++i)
            if (Grid->Column(i)->FieldName().compare(state.PendingField, Qt::CaseInsensitive) == 0) {
                Grid->SetSelectedIndex(i);
                break;
            }
        ShowGridWarning(Grid, QString());
    }
    state.PendingField.clear();
}

void TfmOutsideEdit::hideEvent(QHideEvent *event)
{
    // every way out (a command's result, Esc, the window's close) hides the form
    if (m_shown)
        saveLayout();
    // The current layout has been added just above, so the layouts of the visited points are
    // written together here.
    commitLayouts();
    TfmCustomOutside::hideEvent(event);
}

void TfmOutsideEdit::saveLayout()
{
    // Without columns or a name no point has been built yet, and an empty layout would replace a
    // good one.
    if (Grid->ColumnCount() == 0 || LayoutName.isEmpty())
        return;
    // avoid: Data3.ini written (and synced) at every point switch; it is written when the editor goes
    QList<TColumnLayout> &layout = m_layouts[LayoutName];
    layout.clear();
    for (int i = 0; i < Grid->ColumnCount(); ++i) {
        const TColumnEh *c = Grid->Column(i);
        // Keeps only what the user can arrange. Columns without a field, the goods number and the
        // link column are placed by the code each time the columns are built.
        if (!c->FieldName().isEmpty() && c != GoodsColumn && (!LinkObject || c != LinkObject->LinkColumn()))
            layout.append({c->FieldName(), c->Width(), c->Visible()});
    }
}

void TfmOutsideEdit::loadLayout()
{
    // A layout from this session wins over the file, which does not have it until the editor
    // closes.
    const auto found = m_layouts.constFind(LayoutName);
    if (found == m_layouts.constEnd()) {
        LoadGridLayout(LayoutName, Grid, 23);
        return;
    }
    // Kept columns go to the places 0, 1, 2 in their kept order, and the search starts behind
    // those already placed. A field that no longer has a column is skipped; columns not in the
    // layout end up behind the kept ones.
    int place = 0;
    for (const TColumnLayout &l : *found)
        for (int i = place; i < Grid->ColumnCount(); ++i)
            if (Grid->Column(i)->FieldName().compare(l.field, Qt::CaseInsensitive) == 0) {
                TColumnEh *c = Grid->Column(i);
                Grid->MoveColumn(i, place++);
                c->SetWidth(l.width);
                c->SetVisible(l.visible);
                break;
            }
}

void TfmOutsideEdit::commitLayouts()
{
    if (m_layouts.isEmpty())
        return;
    // each kept layout goes through the grid once more, as it stood, into one write of the file
    const QString current = LayoutName;
    TData3Ini ini;
    TIniBatch batch(ini);
    // A grid that is not shown, used so that the layouts can be written without changing the
    // columns of the real one.
    TDBGridEh shadow;
    shadow.setObjectName(Grid->objectName());
    for (auto it = m_layouts.constBegin(); it != m_layouts.constEnd(); ++it) {
        shadow.ClearColumns();
        for (const TColumnLayout &l : it.value()) {
            TColumnEh *c = shadow.AddColumn(l.field, QString(), l.width);
            c->SetVisible(l.visible);
        }
        SaveGridLayoutTo(ini, it.key(), &shadow);
    }
    batch.Commit();
    // Cleared only after the commit: if that throws, the layouts are still there for the
    // destructor to try again.
    m_layouts.clear();
    LayoutName = current;
}

// --- opening ------------------------------------------------------------------------------------

namespace {

// Adjustment points are edited under the adjustment's document type.
int outsideEditDocTypeOfPoint(int documentType, int point)
{
    // Point 167 gives 2, while 81 keeps the type that came in.
    return outsideEditKdtGoodsPoint(point) || point == 210 ? 2 : documentType;
}

// The adjustment's rows of the box, prepared before they are edited.
void outsideEditPrepareKdtBox(int point)
{
    const auto &prepare = OutsideEditServices().ApplyKDTBoxToItems;
    // Without the service the user is told and the editor opens all the same, on the rows as they
    // are.
    if (!prepare) {
        ShowNotBuiltYet(QStringLiteral("Подготовка граф КДТ к редактированию"));
        return;
    }
    const int npp = outsideEditText(dm->kdt, QStringLiteral("NPP")).toInt();
    const int current = outsideEditText(dm->kdt_dob, QStringLiteral("G32")).toInt();
    // The groups differ in the last argument: 0 for points 172 to 174, -1 for the groups below,
    // and the current item of dm->kdt_dob for the rest.
    if (outsideEditIn(point, 172, 174)) {
        prepare(point, npp, 0);
    } else if (outsideEditIn(point, 162, 164) || point == 166 || point == 169 || point == 205 ||
               point == 207 || point == 208) {
        prepare(point, npp, -1);
    } else if (outsideEditIn(point, 180, 194) ||
               ((point == 70 || outsideEditIn(point, 111, 115)) && IsDeclAggrOrPk121())) {
        // Tried with -1 first; only if that returns false is the call made again for the current
        // goods item.
        if (!prepare(point, npp, -1))
            prepare(point, npp, current);
    } else {
        prepare(point, npp, current);
    }
}

// The commands the secondary documents' module lists under "Меню для модулей"
// join the data menu after a separator, with their captions, handlers and shortcuts.
void outsideEditAddModuleCommands(TfmOutsideEdit &editor)
{
    TTBCustomItem *root = dd ? dd->outsideItem : nullptr;
    if (!root || root->Count() == 0)
        return;
    editor.DataMenu->addSeparator();
    for (int i = 0; i < root->Count(); ++i) {
        TTBCustomItem *item = root->Item(i);
        if (!item || item->IsSeparator())
            continue;
        // A QPointer becomes null when the item is destroyed, so a command whose module item is
        // gone does nothing instead of reaching a deleted object.
        const QPointer<TTBCustomItem> held(item);
        editor.ModuleItems << outsideEditCommand(&editor, editor.DataMenu, item->Caption(),
                                                 ShortCutToKeySequence(item->ShortCut()), [held] {
                                                     if (held)
                                                         OutsideEditGuarded([held] { held->Click(); });
                                                 });
    }
}

bool outsideEditAllFieldsOfWindow()
{
    ComPtr<IUnknown> window;
    GetServerService(window);
    ComPtr<IZRNAllFields> allFields;
    // False also when there is no window service or it does not offer the interface.
    return window && Supports(window.get(), allFields) && allFields->GetAllFields();
}

} // namespace

int KdtPointToDeclPoint(int point)
{
    // Box 44 is a plain shift, 180 giving 130 and 194 giving 144; the other pairs come from this
    // table. A point found in neither comes back unchanged, so a declaration's point can be passed
    // as well.
    static const QHash<int, int> map{{70, 65},  {111, 101}, {112, 102}, {113, 103}, {114, 104}, {162, 53},
                                     {163, 54}, {164, 52},  {166, 56},  {167, 81},  {168, 59},  {169, 57},
                                     {171, 30}, {172, 31},  {173, 32},  {174, 33},  {178, 43},  {199, 44},
                                     {205, 69}, {207, 120}, {208, 121}, {209, 122}, {210, 123}};
    if (outsideEditIn(point, 180, 194))
        return point - 50;
    return map.value(point, point);
}

void EditOutsidePoint(int point, bool onlyApplicable, int goodsItem, bool goodsOnce, int record,
                      const QString &fieldName, int)
{
    // The request travels through the shared state: ApplyPointRange picks up the goods item,
    // Activate the record and the field.
    TOutsideEditState &state = OutsideEditState();
    state.PendingGoods = goodsItem;
    state.PendingGoodsOnce = goodsOnce;
    state.PendingRecord = record;
    state.PendingField = fieldName;
    TOutsidePointRow row;
    if (!FindOutsidePointRow(point, row)) {
        // The values set above would otherwise wait for the next editor and move it to the wrong
        // record.
        ResetOutsideEditState();
        return;
    }
    // If the point list has no rows for this variant, LoadPoints falls back to the points of the
    // plain table.
    if (outsideEditIn(point, 130, 144) && IsDeclTypeCond41())
        row.Table = QStringLiteral("DECL_G44|DU");
    int documentType = GetDeclType();
    if (point >= 201 && point <= 280)
        documentType = GetDtsSettingsType();
    else if (point == 81 || point == 167)
        documentType = outsideEditDocTypeOfPoint(documentType, point);
    // For these two points the window's own setting replaces what the caller passed.
    if (point == 81 || point == 167)
        onlyApplicable = outsideEditAllFieldsOfWindow();
    ShowOutsideEdit(documentType, point, onlyApplicable, row.Table, row.Caption, row.Producer, {},
                    row.KeyFields);
}

int ShowOutsideEdit(int documentType, int point, bool onlyApplicable, const QString &tableName,
                    const QString &captionFormat, const TOutsideTextProducer &producer,
                    const std::function<TDataSet *(TDataSet *)> &filter, const QStringList &keyFields,
                    const QString &parentGuid)
{
    // Runs one editor from start to end: makes it, gives it a subset of the declaration's table
    // with its handlers, loads the points, runs the dialog and cleans up. Returns the dialog's
    // result; 8 and 256 get their follow-up after the editor is gone.
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль данных декларации не создан"));
    TOutsideEditState &state = OutsideEditState();
    state.DocIdResult.clear();
    // The posts below can leave the goods list on another record, so the number is kept and looked
    // up again.
    const int rememberedGoods = outsideEditText(dm->Doblist, QStringLiteral("G32")).toInt();
    PostIfEditing(dm->Decl);
    PostIfEditing(dm->Doblist);
    if (rememberedGoods)
        dm->Doblist->Locate(QStringLiteral("G32"), rememberedGoods);

    std::unique_ptr<TfmOutsideEdit> editor;
    int result = 0;
    // Runs on a throw too, hence the tests for a missing editor. The grid lets go of the data
    // source first; source and table are then destroyed while the editor that their handlers point
    // to still exists. After a throw result is still 0, so nothing is sent.
    const auto cleanUp = qScopeGuard([&] {
        if (editor) {
            if (editor->Grid)
                editor->Grid->SetDataSource(nullptr);
            editor->DataSource.reset();
            editor->EditTable.reset();
        }
        ResetOutsideEditState();
        if (editor && editor->NavGoods->isVisible()) {
            if (rememberedGoods == 1)
                dm->Doblist->First();
        }
        editor.reset();
        if (result == 8)
            PostLinkedDocument(OutsideEditState().DocIdResult);
        else if (result == 256)
            if (QObject *main = MainWindow())
                QCoreApplication::postEvent(main,
                                            new QEvent(static_cast<QEvent::Type>(QEvent::User + 0x41A)));
    });

    editor = std::make_unique<TfmOutsideEdit>(nullptr, documentType, point, tableName);
    state.ParentGuid = parentGuid;
    editor->PointCodeOpened = point;
    const QString base = editor->BaseTableName;
    editor->setProperty("HelpContext", OutsideHelpContext(base, point));
    // The methods that read or write a goods number take the field's name from the state, so it
    // has to be set before the table is used.
    state.GoodsFieldName = base == u"DTSDINFO" ? QStringLiteral("adad") : QStringLiteral("G32");
    const bool kdtGoods = outsideEditKdtGoodsPoint(point);
    if (editor->GoodsSource && kdtGoods && dm->kdt_dob)
        editor->GoodsSource->SetDataSet(dm->kdt_dob);

    if (GetKdtMode())
        outsideEditPrepareKdtBox(point);

    ComPtr<IUnknown> window;
    GetServerService(window);
    ComPtr<IActiveControl> active;
    if (window && Supports(window.get(), active)) {
        QWidget *control = nullptr;
        if (active->GetActiveControl(&control) == S_OK)
            editor->WindowTag = control;
    }
    // Empty names are passed over, and no more than 11 are kept.
    for (const QString &key : keyFields)
        if (!key.isEmpty() && editor->KeyFields.size() < 11)
            editor->KeyFields << key;

    auto *source = qobject_cast<TcdsTable *>(dm->FindComponentByName(base));
    const QString ndValue = outsideEditText(dm->Decl, QStringLiteral("ND"));
    // The subset holds the records of this declaration; ApplyPointRange narrows it further to a
    // point and a goods item.
    if (source)
        editor->EditTable = source->CreateSubset(QStringLiteral("ND"), {TVarRec(QVariant(ndValue))}, true,
                                                 true, -1, true, true);
    editor->PrintTextProc = producer;
    editor->TableFilterProc = filter;
    if (!editor->EditTable)
        throw EZRNError(QStringLiteral("Внимание! Не задана таблица просмотра"));
    TcdsTable *table = editor->EditTable.get();
    TfmOutsideEdit *e = editor.get();
    // The handlers on the subset call the declaration's own and add the editor's. At a post the
    // declaration's rules run first and the number mask is checked after them; while RecordsBusy
    // is set, neither runs.
    table->BeforePost = [source, e](TDataSet *ds) {
        if (e->RecordsBusy)
            return;
        if (source->BeforePost)
            source->BeforePost(ds);
        e->CheckNumberMaskBeforePost(ds);
    };
    table->BeforeDelete = [source, e](TDataSet *ds) {
        e->NoteRecordDeleted(ds);
        if (source->BeforeDelete)
            source->BeforeDelete(ds);
    };
    // the box 44 document as it was when the record went into edit: a change of it drops the link
    const auto rememberDocument = [e](TDataSet *ds) {
        e->LastG441 = outsideEditText(ds, QStringLiteral("G441"));
        e->LastG442 = outsideEditText(ds, QStringLiteral("G442"));
        TField *g443 = ds->FindField(QStringLiteral("G443"));
        // A missing date is kept as 0, so the first date typed in counts as a change and drops the
        // link.
        e->LastG443 = g443 && !g443->IsNull() ? g443->AsDateTime() : 0;
    };
    table->BeforeEdit = [source, rememberDocument](TDataSet *ds) {
        rememberDocument(ds);
        if (source->BeforeEdit)
            source->BeforeEdit(ds);
    };
    table->BeforeInsert = [e, source](TDataSet *ds) {
        // The new record does not exist yet here, so IsEmpty still tells whether the view had any.
        e->InsertingIntoEmpty = ds->IsEmpty();
        // An inserted record starts without a document, so the values kept from the last edited
        // one must not be compared with it.
        e->LastG441.clear();
        e->LastG442.clear();
        e->LastG443 = 0;
        if (source->BeforeInsert)
            source->BeforeInsert(ds);
    };
    table->OnNewRecord = [e, source](TDataSet *ds) {
        // The declaration's defaults come first, so that where both set a field the editor's value
        // is the one that stays.
        if (source->OnNewRecord)
            source->OnNewRecord(ds);
        e->InitNewRecord(ds);
    };
    table->AfterDelete = source->AfterDelete;
    table->AfterPost = source->AfterPost;
    editor->DataSource = std::make_unique<TDataSource>();
    editor->DataSource->SetDataSet(table);
    editor->DataSource->OnDataChange = [e](TDataSource *, TField *field) { e->tableDataChange(field); };
    editor->DataSource->OnStateChange = [e](TDataSource *) { e->RecordStateChanged(); };
    editor->Grid->SetDataSource(editor->DataSource.get());
    if (GetKdtMode())
        editor->NppField = table->FindField(QStringLiteral("NPP"));
    editor->G32Field = table->FindField(QStringLiteral("G32"));
    editor->G32GField = table->FindField(QStringLiteral("G32G"));
    editor->UniqField = table->FindField(QStringLiteral("UNIQ"));
    if (base == u"DTSDINFO") {
        // As PendingGoodsOnce is false, the 0 is not used up: in goods mode the range of this
        // table stays on adad = 0, whatever goods item is current.
        state.PendingGoods = 0;
        state.PendingGoodsOnce = false;
    }

    const bool box44 = outsideEditIsBox44Point(point);
    outsideEditSetVisible(editor->LinkAllItems + editor->TemplateItems + editor->DocListItems, box44);
    const bool goodsField = table->FindField(state.GoodsFieldName) != nullptr;
    // For adjustment points outside 180 to 194, as for tables without a goods field, the commands
    // that reach over all goods are hidden. GoodsList then stays null, which also keeps the
    // navigator and the goods panel away.
    const bool kdtPoint = kdtGoods && !outsideEditIn(point, 180, 194);
    if (!goodsField || kdtPoint) {
        editor->DeleteGoodsItem->setVisible(false);
        editor->GoodsPropsItem->setEnabled(false);
        editor->AllGoodsItem->setVisible(false);
        editor->GenerateAllItem->setVisible(false);
        for (QAction *a : editor->DeleteItems)
            if (a->text().startsWith(QStringLiteral("Удалить все записи в пункте")) ||
                a->text() == u"Удалить все записи по декларации")
                a->setVisible(false);
    } else {
        editor->GoodsList = dm->Doblist->CreateSubset(QStringLiteral("ND"), {TVarRec(QVariant(ndValue))},
                                                      false, false, -1, false, true);
        if (editor->GoodsList)
            editor->GoodsList->SetTableIndexFields(QStringLiteral("ND;G32"));
    }
    editor->GoodsProps->hide();
    editor->PointDocType = documentType;
    editor->FlagsShow = onlyApplicable ? 1 : 0;

    editor->Construct();
    // Held so that SetGoodsMode does not try to build columns; the points are loaded only by
    // ApplyShowFlags further down.
    editor->SetUpdating(true);
    editor->SetGoodsMode(true);
    // The field asked for may be one that cannot be edited and so has no column; with all fields
    // on, Activate can find it.
    if (!state.PendingField.isEmpty())
        editor->FlagsShow |= 2;
    if (point == 280)
        editor->SetGoodsMode(false);
    editor->SetUpdating(false);
    editor->ApplyShowFlags(editor->FlagsShow);
    if (GetKdtMode())
        editor->TakePointSnapshots();

    if (point == -1) {
        // Point -1 names no point, so the editor opens on the first one that is not marked ALWAYS.
        for (int i = 0; i < editor->ButtonSet->Items()->Count(); ++i)
            if (const TNodeData *node = GetNodeDataAt(editor->ButtonSet, i); node && !(node->Flag & 1)) {
                editor->ButtonSet->SetItemIndex(i);
                break;
            }
    } else {
        // The panel lists the declaration's codes, so an adjustment point is translated first: 187
        // selects 137.
        editor->SelectPointCode(KdtPointToDeclPoint(point));
    }
    if (!editor->SelectedPoint() && editor->ButtonSet->Items()->Count() > 0)
        editor->ButtonSet->SetItemIndex(0);
    editor->CaptionFormat = captionFormat;
    editor->UpdateCaption();
    if (editor->GoodsList) {
        // With no entry in the settings the default 1 shows the panel.
        editor->ShowGoodsProps =
            ReadData3Integer(QStringLiteral("fmOutsideEdit"), base + QStringLiteral("_GOODPROPS"), 1) == 1;
        editor->GoodsProps->setVisible(editor->ShowGoodsProps);
    }
    outsideEditAddModuleCommands(*editor);
    editor->SetReadOnly(dm->IsDeclBlocked());

    const TOutsideEditRun &run = outsideEditRunHook();
    result = run ? run(*editor) : editor->exec();
    // a table's texts asked for every text of the declaration to be made again
    if (editor->NeedsFullRegeneration && !dm->IsDeclBlocked() &&
        AskYesNo(QStringLiteral("Внимание! Требуется перегенерация всех текстов для печати. Продолжаем")))
        OutsideEditGuarded([] { MainServices().GenerateAllOutsideTexts(99, true); });
    if (result == 8)
        state.DocIdResult = outsideEditText(table, QStringLiteral("DOCID"));
    // records that belong to no point are marked for the next opening
    PostIfEditing(table);
    if (!dm->IsDeclBlocked())
        editor->MarkOrphanRecords();
    // the calling window gets its control back
    if (active && editor->WindowTag)
        active->SetActiveControl(editor->WindowTag);
    return result;
}

void InstallOutsideEdit()
{
    // Fills the two hooks through which other code opens the editor, both with only the applicable
    // points shown. An EZRNError is shown here and does not reach the caller; other exceptions do.
    OutsidePointEditor() = [](int point) {
        try {
            EditOutsidePoint(point, true);
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    };
    OutsideTableEditor() = [](int point, const QString &table, const QStringList &keyFields,
                              const QString &caption) {
        try {
            ShowOutsideEdit(GetDeclType(), point, true, table, caption, {}, {}, keyFields);
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    };
}
