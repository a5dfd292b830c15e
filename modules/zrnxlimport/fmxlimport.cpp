// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnxlimport/fmxlimport.h"

#include "modules/zrnxlimport/xleditfield.h"
#include "modules/zrnxlimport/xlpages.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "exchange/excel/workbookreader.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/core/windowhandles.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"
#include "framework/util/strutils.h"
#include "modules/zrnxlimport/xlprofiles.h"
#include "modules/zrnxlimport/xlreader.h"
#include "modules/zrnxlimport/xltransfer.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrnmodule.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QActionGroup>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <climits>

namespace {

// Lets the user pick or drop a spreadsheet, shows one sheet in a grid, and maps its columns to the
// fields of a destination record. OpenFile() leads through openNow() to readSheet(), which fills
// the grid and lays it out from the current profile; the mapping entries live in that profile too.
// Closing with an import result runs done(), which stores the field list and marked rows that a
// later Transfer() copies. Work that must wait for the event loop travels as posted events handled
// in event(). This pointer names the newest window and turns null by itself if that window is
// destroyed.
QPointer<TfmXLImport> s_currentXLImport;

// The TEventKind values are added to this base, so event() can recover the kind by subtraction.
// The kinds from evDock to evRefreshTitles must stay contiguous, because event() tests them as a
// range.
const QEvent::Type s_xlImportEventBase = QEvent::Type(QEvent::User + 0x5100);

class TXLImportEvent final : public QEvent
{
public:
    explicit TXLImportEvent(int kind) : QEvent(QEvent::Type(s_xlImportEventBase + kind)) {}
};

// Modes are single bits, 1, 2 and 4, while the array is indexed by mode - 1. Mode 4 therefore
// reads the fourth name, and 3, which is no mode of its own, gives the empty one, as does anything
// outside 1 to 4.
QString XLImportModeName(int mode)
{
    // the names by mode - 1; the third is empty
    static const QString names[] = {QStringLiteral("Перезаписать"), QStringLiteral("Обновить"), QString(),
                                    QStringLiteral("Добавить")};
    return mode >= 1 && mode <= 4 ? names[mode - 1] : QString();
}

const QString s_xlImportChooseFile = QStringLiteral("Выберите файл для загрузки");
const QString s_xlImportTableSection = QStringLiteral("Таблица");

// The sheet list: the layout of the open sheet is noted before it drops down.
class TXLSheetList final : public QComboBox
{
public:
    // The callback runs on each drop-down, before the list appears, and must be callable. It
    // should handle its own errors: an exception leaving it would skip the base showPopup() and
    // the list would not open.
    TXLSheetList(QWidget *parent, std::function<void()> beforePopup)
        : QComboBox(parent), m_beforePopup(std::move(beforePopup))
    {}
    void showPopup() override
    {
        m_beforePopup();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_beforePopup;
};

} // namespace

// Gives the window constructed last, or null. When that window closes the pointer is cleared and
// does not go back to an older window that may still be open.
TfmXLImport *CurrentXLImportWindow()
{
    return s_currentXLImport.data();
}

// --- the titles -------------------------------------------------------------------------------

TXLTitleHeader::TXLTitleHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("XLSGridTitles"));
    setSectionsClickable(true);
}

// The list is indexed by logical section, not by the position on screen, so colours stay with
// their columns when these are moved. Sections past its end count as unmapped, which makes an
// empty list a valid reset.
void TXLTitleHeader::SetMapped(const QList<bool> &mapped)
{
    m_mapped = mapped;
    viewport()->update();
}

QColor TXLTitleHeader::SectionColor(int logical) const
{
    return m_mapped.value(logical, false) ? MappedColor() : UnmappedColor();
}

// Room for the three text lines plus 8 pixels: a font 16 pixels high gives 16 * 3 + 8 = 56.
QSize TXLTitleHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(fontMetrics().height() * 3 + 8);
    return size;
}

// Draws the caption set by rebuildTitles(), whose three parts are separated by '|': source field,
// destination, position. Missing parts are drawn as empty lines.
void TXLTitleHeader::paintSection(QPainter *painter, const QRect &rect, int logical) const
{
    if (!rect.isValid())
        return;
    const QStringList lines =
        model() ? model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString().split(u'|')
                : QStringList();
    painter->save();
    const int line = rect.height() / 3;
    // The last row takes what the division by three leaves over, so no strip stays unpainted: a
    // height of 56 gives rows of 18, 18 and 20.
    const QRect rows[3] = {QRect(rect.left(), rect.top(), rect.width(), line),
                           QRect(rect.left(), rect.top() + line, rect.width(), line),
                           QRect(rect.left(), rect.top() + 2 * line, rect.width(), rect.height() - 2 * line)};
    painter->fillRect(rect, palette().button());
    // the destination line carries the mapping's colour
    painter->fillRect(rows[1], SectionColor(logical));
    painter->setPen(palette().mid().color());
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->drawLine(rows[1].topLeft(), rows[1].topRight());
    painter->drawLine(rows[2].topLeft(), rows[2].topRight());
    painter->setPen(palette().buttonText().color());
    for (int i = 0; i < 3; ++i)
        painter->drawText(rows[i].adjusted(3, 0, -3, 0), Qt::AlignCenter | Qt::TextSingleLine,
                          fontMetrics().elidedText(lines.value(i), Qt::ElideRight, rect.width() - 6));
    // the drop-down button of the field editor
    const QRect button = DropDownButtonRect(rect);
    painter->drawText(button, Qt::AlignCenter, QStringLiteral("\u25BE"));
    painter->restore();
}

// Used both for painting and for the hit test in mousePressEvent(), so the visible button and the
// clickable one cannot drift apart. For a section at x 0, 120 wide and 56 high, the side is
// min(16, 18) = 16 and the button covers x 103 to 118, just inside the right border.
QRect TXLTitleHeader::DropDownButtonRect(const QRect &section)
{
    const int side = std::min(16, section.height() / 3);
    return QRect(section.right() - side, section.top() + 1, side, side);
}

void TXLTitleHeader::mousePressEvent(QMouseEvent *event)
{
    const int logical = logicalIndexAt(event->position().toPoint());
    if (logical >= 0 && OnDropDown && event->button() == Qt::LeftButton) {
        // The section is rebuilt in viewport coordinates, the ones the mouse position uses, so the
        // test still holds when the header is scrolled sideways.
        const QRect section(sectionViewportPosition(logical), 0, sectionSize(logical), height());
        if (DropDownButtonRect(section).contains(event->position().toPoint())) {
            OnDropDown(logical);
            // The press ends here, so the base class does not also take it as the start of a
            // click, a move or a resize of the section. Other presses go on to it below.
            event->accept();
            return;
        }
    }
    QHeaderView::mousePressEvent(event);
}

// --- the window ---------------------------------------------------------------------------------

TfmXLImport::TfmXLImport(TZRNXLSProfileManager *manager, IZRNDataRecord *dest, const QString &profileType,
                         const QString &placeNo, QWidget *parent)
    : TDForm(parent), m_manager(manager), m_dest(dest), m_type(profileType), m_placeNo(placeNo)
{
    setObjectName(QStringLiteral("fmXLImport"));
    setWindowTitle(QStringLiteral("Данные для загрузки в Ворсилан ЗРН"));
    setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
    SetKeyPreview(true);
    SetScalable(true);
    // Creates the actions, panels and grid that the rest of the constructor reads, so it has to
    // come before the settings are applied.
    build();
    const TData3Ini ini;
    // Kept for SetImportModes(), which applies it only if the caller allows that mode.
    m_preferredMode = ini.ReadInteger(GetSectionName(), QStringLiteral("MODE"), 1);
    Action(QStringLiteral("acVisibleOnly"))
        ->setChecked(ini.ReadBool(GetSectionName(), QStringLiteral("VISIBLE_FIELDS"), true));
    s_currentXLImport = this;
    sheetControls(false);
    setAcceptDrops(true);
    m_statusPanel->setText(s_xlImportChooseFile);
    showMode();
    showAutoOpen();
    // Docking waits for the event loop, when the constructor has finished and the host's current
    // window can be asked for.
    post(evDock);
}

// The order matters: closeSheet() writes the column layout into the profile, so the source table,
// the grid and the profile must still exist. The engine goes next, then the customization lets go
// of the profile, and the profile is released last.
TfmXLImport::~TfmXLImport()
{
    setAcceptDrops(false);
    // the layout is the profile's; a failure to note it loses no data
    RunShowingErrors([this] { closeSheet(); });
    m_engine.reset();
    // A profile supplied by the customization itself was not handed over through SetProfile(), so
    // it is not withdrawn that way either.
    if (m_customize && !m_ownProfile)
        m_customize->SetProfile(nullptr);
    m_profile.reset(); // stores it
    // A newer window may have taken the pointer over, and closing this one must not clear it.
    if (s_currentXLImport == this)
        s_currentXLImport = nullptr;
}

// The menu and toolbar interfaces are answered by separate objects made in build(), not by the
// window, so build() must have run before either is asked for.
HRESULT TfmXLImport::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IZRNXLImportForm) {
        *object = static_cast<IZRNXLImportForm *>(this);
        return S_OK;
    }
    if (iid == IID_IZRNMainMenu)
        return m_mainMenu->QueryInterface(iid, object);
    if (iid == IID_IZRNToolbar)
        return m_toolbar->QueryInterface(iid, object);
    return TDForm::QueryInterface(iid, object);
}

void TfmXLImport::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menu = new QMenuBar(this);
    layout->setMenuBar(m_menu);
    // Makes a named command, adds it to the window and records it for Action(). Adding it to the
    // window itself keeps the shortcut working for commands that are in no menu. The work runs
    // through guarded(), so an exception does not escape into Qt's signal delivery.
    const auto action = [this](const char *name, const QString &caption, const QKeySequence &key,
                               const std::function<void()> &work) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        if (work)
            connect(a, &QAction::triggered, this, [this, work] { guarded(work); });
        addAction(a);
        m_actions.insert(QLatin1String(name), a);
        return a;
    };
    QMenu *actions = m_menu->addMenu(QStringLiteral("Действия"));
    actions->setObjectName(QStringLiteral("mnActions"));
    actions->addAction(action("acOpen", QStringLiteral("Открыть файл ..."),
                              QKeySequence(Qt::CTRL | Qt::Key_O), [this] { ChooseFileClick(); }));
    actions->addAction(action("acMapping", QStringLiteral("Соответствие полей"),
                              QKeySequence(Qt::CTRL | Qt::Key_M), [this] { MappingPageClick(); }));
    actions->addAction(action("acSaveAs", QStringLiteral("Сохранить профиль как ..."),
                              QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveProfileAsClick(); }));
    actions->addAction(action("acProfiles", QStringLiteral("Настройка списка профилей"), {},
                              [this] { SelectProfileClick(); }));
    actions->addAction(action("acImport", QStringLiteral("Начать загрузку"), QKeySequence(Qt::Key_F9),
                              [this] { ImportClick(); }));
    actions->addSeparator();
    actions->addAction(action("acExit", QStringLiteral("Выход"), {}, [this] { reject(); }));
    // the closings a customisation's own commands may trigger
    action("acCloseOverwrite", XLImportModeName(1), {}, [this] { done(8); });
    action("acCloseAppend", XLImportModeName(4), {}, [this] { done(1); });
    action("acCloseUpdate", XLImportModeName(2), {}, [this] { done(6); });
    m_modeMenu = m_menu->addMenu(QStringLiteral("Режим"));
    m_modeMenu->setObjectName(QStringLiteral("mnMode"));
    auto *group = new QActionGroup(this);
    // The actions are stored under the mode's bit, the key with which SetImportModes(),
    // modeClicked() and ImportMode() look them up.
    for (const int mode : {1, 2, 4}) {
        QAction *a = action(mode == 1   ? "acOverwrite"
                            : mode == 2 ? "acUpdate"
                                        : "acAppend",
                            XLImportModeName(mode), {}, [this, mode] { modeClicked(mode); });
        a->setCheckable(true);
        group->addAction(a);
        m_modeMenu->addAction(a);
        m_modeActions.insert(mode, a);
    }
    m_modeMenu->addSeparator();
    // Has no work of its own: its checked state is read by GetVisibleOnly() when needed and stored
    // by SaveState().
    QAction *visible = action("acVisibleOnly", QStringLiteral("Только видимые"), {}, {});
    visible->setCheckable(true);
    m_modeMenu->addAction(visible);
    QAction *autoOpen =
        action("acAutoOpen", QStringLiteral("Автоматически открывать файл"), {}, [this] { showAutoOpen(); });
    autoOpen->setCheckable(true);
    m_modeMenu->addAction(autoOpen);
    // what a customisation adds goes into the host's item tree after these menus,
    // "Справочники" hidden and empty until it does
    m_menuItems = new TTBCustomItem(this);
    m_menuItems->setObjectName(QStringLiteral("XLImportMenuItems"));
    new TTBItemView(m_menuItems, m_menu);
    auto *dictionaries = new TTBSubmenuItem(m_menuItems, QStringLiteral("Справочники"));
    dictionaries->setObjectName(QStringLiteral("mnDictionaries"));
    dictionaries->SetVisible(false);
    m_menuItems->Add(dictionaries);
    m_mainMenu = MakeCom<TZRNMainMenu>(m_menuItems, nullptr).As<IZRNMainMenu>();

    m_bar = new QToolBar(this);
    m_bar->setObjectName(QStringLiteral("tbMain"));
    m_bar->addWidget(new QLabel(QStringLiteral(" Файл: "), m_bar));
    m_file = new QLineEdit(m_bar);
    m_file->setObjectName(QStringLiteral("feFileName"));
    m_file->setReadOnly(true);
    m_file->setMinimumWidth(260);
    m_bar->addWidget(m_file);
    QAction *pick =
        m_bar->addAction(QStringLiteral("..."), this, [this] { guarded([this] { ChooseFileClick(); }); });
    pick->setObjectName(QStringLiteral("tbPickFile"));
    m_bar->addWidget(new QLabel(QStringLiteral(" Таблица: "), m_bar));
    // Errors are shown inside the callback, so a layout that cannot be saved does not stop the
    // list from opening.
    m_sheets = new TXLSheetList(m_bar, [this] { RunShowingErrors([this] { saveLayout(); }); });
    m_sheets->setObjectName(QStringLiteral("cbSheetList"));
    m_sheets->setMinimumWidth(140);
    m_bar->addWidget(m_sheets);
    m_bar->addWidget(new QLabel(QStringLiteral(" Профиль: "), m_bar));
    m_profiles = new QComboBox(m_bar);
    m_profiles->setObjectName(QStringLiteral("cbProfileList"));
    m_profiles->setMinimumWidth(160);
    // In a toolbar a widget is shown or hidden through the action that addWidget() returns, so
    // that action is registered under the combo box's name. SetCustomize() relies on it to hide
    // the profile list.
    m_actions.insert(QStringLiteral("cbProfileList"), m_bar->addWidget(m_profiles));
    // The button triggers the menu command instead of repeating its work, so errors are handled
    // once, by that command. The enabled states are not linked, however, which is why
    // sheetControls() lists both the "ac" and the "tb" names.
    const auto button = [this](const char *name, const QString &caption, const QString &hint, QAction *same) {
        QAction *a = m_bar->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint.isEmpty() ? caption : hint);
        connect(a, &QAction::triggered, same, &QAction::trigger);
        m_actions.insert(QLatin1String(name), a);
        return a;
    };
    button("tbProfile", QStringLiteral("Профиль"), QString(), Action(QStringLiteral("acProfiles")));
    button("tbSaveAs", QStringLiteral("Сохранить как ..."),
           QStringLiteral("Сохранить текущий профиль под другим именем"), Action(QStringLiteral("acSaveAs")));
    button("tbMapping", QStringLiteral("Соответствие полей"), QString(), Action(QStringLiteral("acMapping")));
    button("tbImport", QStringLiteral("Загрузить"), QStringLiteral("Начать загрузку"),
           Action(QStringLiteral("acImport")));
    m_toolbarItems = new TTBCustomItem(this);
    m_toolbarItems->setObjectName(QStringLiteral("XLImportToolbarItems"));
    new TTBItemView(m_toolbarItems, m_bar);
    m_toolbar = MakeCom<TZRNMainToolbar>(m_toolbarItems, nullptr).As<IZRNToolbar>();
    layout->addWidget(m_bar);

    // sheetControls() selects the pages by number: the empty page with logo and status text must
    // be added first, as 0, and the grid second, as 1.
    m_pages = new QStackedWidget(this);
    auto *empty = new QWidget(m_pages);
    auto *emptyLayout = new QVBoxLayout(empty);
    m_logo = new QLabel(empty);
    m_logo->setObjectName(QStringLiteral("LogoImage"));
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setPixmap(QIcon::fromTheme(QStringLiteral("x-office-spreadsheet")).pixmap(96, 96));
    m_logo->setCursor(Qt::PointingHandCursor);
    m_logo->installEventFilter(this);
    m_statusPanel = new QLabel(empty);
    m_statusPanel->setObjectName(QStringLiteral("StatusPanel"));
    m_statusPanel->setAlignment(Qt::AlignCenter);
    m_statusPanel->setWordWrap(true);
    m_statusPanel->setTextFormat(Qt::PlainText);
    m_statusPanel->installEventFilter(this);
    emptyLayout->addStretch();
    emptyLayout->addWidget(m_logo);
    emptyLayout->addWidget(m_statusPanel);
    emptyLayout->addStretch();
    m_pages->addWidget(empty);
    m_grid = new TDBGridEh(m_pages);
    m_grid->setObjectName(QStringLiteral("XLSGrid"));
    m_header = new TXLTitleHeader(m_grid);
    m_grid->SetTitleHeader(m_header);
    m_grid->SetGridReadOnly(true);
    m_grid->SetMultiSelect(true);
    // a right click makes the column under the mouse the selected one first
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Acts on the grid's selected column, so whoever offers it must select the right column first,
    // as the context menu below does.
    QAction *mapping = action("acColumnMapping", QStringLiteral("Соответствие"), {},
                              [this] { ColumnMappingClick(m_grid->SelectedIndex()); });
    // The header reports a logical section while ColumnMappingClick() expects the grid's column
    // number, so the column is searched for by its section.
    m_header->OnDropDown = [this](int logical) {
        for (int i = 0; i < m_grid->ColumnCount(); ++i)
            if (m_grid->IndexOfColumn(m_grid->Column(i)) == logical) {
                m_grid->SetSelectedIndex(i);
                guarded([this, i] { ColumnMappingClick(i); });
            }
    };
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this, mapping](const QPoint &pos) {
        // A click beside the columns gives -1, which matches no column, and the earlier selection
        // then stays.
        const int logical = m_grid->columnAt(pos.x());
        for (int i = 0; i < m_grid->ColumnCount(); ++i)
            if (m_grid->IndexOfColumn(m_grid->Column(i)) == logical)
                m_grid->SetSelectedIndex(i);
        QMenu menu(this);
        menu.addAction(mapping);
        menu.exec(m_grid->viewport()->mapToGlobal(pos));
    });
    m_sourceLink = new TDataSource(this);
    m_grid->SetDataSource(m_sourceLink);
    m_pages->addWidget(m_grid);
    layout->addWidget(m_pages, 1);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    status->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QLabel(status);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        status->addWidget(panel, i == 3 ? 1 : 0);
        m_panels.append(panel);
    }
    layout->addWidget(status);

    // The activated signal comes from the user's choice and not from setCurrentIndex(). Code that
    // sets an index itself, as openNow() and fillProfiles() do, must therefore call readSheet() or
    // profileChanged() on its own. Choosing the sheet already open reads it again.
    connect(m_sheets, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { readSheet(index); }); });
    connect(m_profiles, &QComboBox::activated, this, [this] { guarded([this] { profileChanged(); }); });
    resize(900, 600);
}

// The common wrapper for work started by signals and events. Errors thrown by the work are shown
// to the user here instead of leaving the Qt callback.
void TfmXLImport::guarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// Queues a kind for event() and returns at once. The event is heap-allocated because postEvent()
// takes ownership of it.
void TfmXLImport::post(TEventKind kind)
{
    QCoreApplication::postEvent(this, new TXLImportEvent(kind));
}

// Dispatches the window's own queued events and consumes them; everything else goes to the base
// form. The handlers run guarded, since Qt does not support exceptions leaving an event handler.
bool TfmXLImport::event(QEvent *e)
{
    const int kind = int(e->type()) - int(s_xlImportEventBase);
    if (kind >= evDock && kind <= evRefreshTitles) {
        guarded([this, kind] {
            switch (kind) {
            case evDock:
                dock();
                break;
            case evEndBusy:
                // m_busy counts the reasons to wait, and the file is opened when the last one
                // ends. The test for > 0 keeps a surplus event from driving the counter negative
                // and blocking OpenFile() for good.
                if (m_busy > 0 && --m_busy == 0) {
                    update();
                    // Lets the window paint itself before a possibly long read. User input is held
                    // back so that no command starts in the middle of the switch.
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    post(evOpenPending);
                }
                break;
            case evOpenPending:
                // OpenFile() during the busy period merely records the name and sets this flag;
                // here the delayed opening is made up for.
                if (m_nameChanged)
                    openNow();
                break;
            case evApplyMapping:
                ApplyMappingText(m_pendingMapping);
                rebuildTitles();
                break;
            case evRefreshTitles:
                rebuildTitles();
                break;
            default:
                break;
            }
        });
        return true;
    }
    return TDForm::event(e);
}

// Looks for an owner in two steps, the host's current window first and then the application's main
// handle, and does nothing if neither gives a widget or the result is this window.
void TfmXLImport::dock()
{
    QWidget *owner = nullptr;
    if (const ComPtr<IZRNWindowService> windows = HostService<IZRNWindowService>()) {
        ComPtr<IUnknown> current;
        ComPtr<IZRNWindow> docked;
        quintptr handle = 0;
        if (windows->GetCurrentWindow(current.put()) == S_OK && Supports(current, docked) &&
            docked->GetHandle(&handle) == S_OK)
            owner = WidgetFromHandle(handle);
    }
    if (!owner)
        owner = WidgetFromHandle(ZRNApplicationHandle());
    if (!owner || owner->window() == this)
        return;
    // the owner as the window system knows it: the window stays above it and
    // goes with it; the owner's widget tree does not take this window over
    owner = owner->window();
    // winId() forces the native window into being. Without it windowHandle() may still be null,
    // and there would be nothing to set the transient parent on.
    owner->winId();
    winId();
    if (QWindow *own = windowHandle())
        own->setTransientParent(owner->windowHandle());
}

// Makes the middle of the empty page a button for choosing a file. Presses on the logo and status
// text are consumed whether or not they open the dialog.
bool TfmXLImport::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_logo || watched == m_statusPanel) && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Both positions are converted to the window's coordinates, since the two labels have
        // different origins. With the logo's centre at x 450, presses from 323 to 577 open the
        // dialog, and one at 322, exactly 128 away, does not.
        const int x = static_cast<QWidget *>(watched)->mapTo(this, mouse->position().toPoint()).x();
        const int centre = m_logo->mapTo(this, m_logo->rect().center()).x();
        if (std::abs(x - centre) < 128 && !m_picking)
            guarded([this] { ChooseFileClick(); });
        return true;
    }
    return TDForm::eventFilter(watched, event);
}

void TfmXLImport::changeEvent(QEvent *event)
{
    TDForm::changeEvent(event);
    // Only the first activation counts. The flag is shared with RunModal(), so whichever notices
    // first posts evEndBusy and the busy counter is lowered once.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        post(evEndBusy);
    }
}

int TfmXLImport::RunModal()
{
    // The queued call runs when exec() has started its event loop, and covers platforms that send
    // no activation for a shown window. If the window is already visible it is not queued.
    if (!isVisible())
        QMetaObject::invokeMethod(
            this,
            [this] {
                // the first activation ends the busy period; offscreen a shown window counts
                if (!m_activated) {
                    m_activated = true;
                    post(evEndBusy);
                }
            },
            Qt::QueuedConnection);
    return exec();
}

// Call it before opening a file, so that the first sheet is laid out from the right profile. A
// customization with a profile of its own fixes that profile: the list and the commands for
// choosing or copying profiles are hidden, and fillProfiles() does nothing from then on. Otherwise
// the named profile is selected.
void TfmXLImport::SetCustomize(IZRNXLSCustomize *customize, const QString &profileName)
{
    m_customize = ComPtr<IZRNXLSCustomize>(customize);
    ComPtr<IZRNXLSProfile> own;
    if (m_customize && m_customize->GetProfile(own.put()) == S_OK && own) {
        m_ownProfile = true;
        m_profile = own;
        Action(QStringLiteral("cbProfileList"))->setVisible(false);
        for (const char *hidden : {"tbProfile", "tbSaveAs", "acSaveAs", "acProfiles"})
            Action(QLatin1String(hidden))->setVisible(false);
        return;
    }
    fillProfiles(profileName);
}

void TfmXLImport::SetAutoOpen(bool on)
{
    // setChecked() does not emit triggered, so the status panel has to be refreshed explicitly.
    Action(QStringLiteral("acAutoOpen"))->setChecked(on);
    showAutoOpen();
}

bool TfmXLImport::AutoOpen() const
{
    return Action(QStringLiteral("acAutoOpen"))->isChecked();
}

bool TfmXLImport::GetVisibleOnly()
{
    return Action(QStringLiteral("acVisibleOnly"))->isChecked();
}

QString TfmXLImport::ProfileName() const
{
    return m_profile ? m_profile->GetName() : QString();
}

// --- files and sheets ---------------------------------------------------------------------------

void TfmXLImport::OpenFile(const QString &fileName)
{
    // Shows the name at once even when the opening has to wait. A name equal to the current one
    // does not reopen the file; a new one drops the old sheet first, while its columns still exist
    // to save the layout from, and then the engine.
    m_file->setText(fileName);
    m_nameChanged = fileName != m_fileName;
    if (m_nameChanged) {
        m_fileName = fileName;
        closeSheet();
        m_engine.reset();
    }
    if (fileName.isEmpty())
        m_statusPanel->setText(s_xlImportChooseFile);
    // While the window is still busy the name just stays noted, and evOpenPending opens it later.
    if (m_busy == 0 && m_nameChanged)
        openNow();
}

// Opens the workbook in m_fileName and reads its first sheet. Failures are written on the status
// panel, where they remain, and also thrown, so that the guarded caller shows them as a message. A
// workbook without sheets leaves the controls disabled.
void TfmXLImport::openNow()
{
    // Clears the flag on each way out, exceptions included, so that a failed file is not opened
    // again by a later evOpenPending.
    const auto cleared = qScopeGuard([this] { m_nameChanged = false; });
    sheetControls(false);
    m_sheets->clear();
    if (m_fileName.isEmpty() || !QFileInfo(m_fileName).isFile()) {
        m_statusPanel->setText(s_xlImportChooseFile);
        return;
    }
    if (WorkbookFileInUse(m_fileName)) {
        const QString text =
            QStringLiteral("Невозможно получить доступ к файлу, так как он занят другим процессом.");
        m_statusPanel->setText(text);
        throw EZRNError(text);
    }
    try {
        m_engine = CreateExcelImport(ExcelImportEngine(), m_fileName);
        QStringList sheets;
        m_engine->GetSheets(sheets);
        m_sheets->addItems(sheets);
    } catch (const EZRNError &e) {
        // An engine whose sheet list could not be read is dropped, because readSheet() takes a
        // non-null engine as ready for use.
        m_engine.reset();
        m_statusPanel->setText(e.message());
        throw;
    }
    if (m_sheets->count() > 0) {
        m_sheets->setEnabled(true);
        // Setting the index does not emit activated, hence the direct call that follows.
        m_sheets->setCurrentIndex(0);
        readSheet(0);
    }
}

// The layout is saved first because it is read from the grid's columns and the source. The data
// source must then let go of the table before m_source destroys it, since it was given a plain
// pointer. With no sheet open the call is harmless.
void TfmXLImport::closeSheet()
{
    saveLayout();
    m_sourceLink->SetDataSet(nullptr);
    m_grid->ClearColumns();
    m_source.reset();
    m_header->SetMapped({});
}

// Replaces the open sheet by the one at index. Unlike openNow() it does not pass an EZRNError on:
// the message goes to the status panel and the sheet list is enabled again, so that another sheet
// can be tried.
void TfmXLImport::readSheet(int index)
{
    closeSheet();
    if (index < 0 || !m_engine) {
        sheetControls(false);
        return;
    }
    const QString sheet = m_sheets->itemText(index);
    m_statusPanel->setText(QStringLiteral("Идет процесс чтения данных. Подождите..."));
    // Painted immediately, because the read below blocks the event loop and an ordinary update
    // would appear after it.
    m_statusPanel->repaint();
    try {
        std::unique_ptr<TcdsTable> data;
        // A refusal and a missing table are turned into the same exception, so both take the
        // cleanup path below.
        if (!m_engine->OpenSheet(sheet, data) || !data)
            throw EZRNError(QStringLiteral("Не могу открыть таблицу."));
        m_source = std::move(data);
        m_sourceLink->SetDataSet(m_source.get());
        if (m_grid->ColumnCount() == 0)
            m_grid->CreateDefaultColumns();
        // text columns start wide enough for a title of three lines
        for (int i = 0; i < m_grid->ColumnCount(); ++i)
            m_header->resizeSection(m_grid->IndexOfColumn(m_grid->Column(i)),
                                    120 * std::max(1, ScalePercent()) / 100);
        m_source->First();
        restoreLayout();
        sheetControls(true);
        updateRowCount();
        // A view can receive a new selection model along with new data. Remembering the watched
        // one avoids connecting the same model twice and still follows a replacement.
        if (QItemSelectionModel *rows = m_grid->selectionModel(); rows && rows != m_rowWatch) {
            m_rowWatch = rows;
            connect(rows, &QItemSelectionModel::currentRowChanged, this, [this] { updateRowCount(); });
        }
        if (!m_engine->SkippedColumns().isEmpty())
            m_panels[3]->setText(
                QStringLiteral("Пропущены столбцы без заголовка или с повторным заголовком: %1")
                    .arg(m_engine->SkippedColumns().join(QStringLiteral(", "))));
        else
            m_panels[3]->clear();
    } catch (const EZRNError &e) {
        closeSheet();
        m_statusPanel->setText(
            QStringLiteral("Ошибка чтения данных в таблице \"%1\"\r\n%2").arg(sheet, e.message()));
        sheetControls(false);
        // sheetControls(false) has just disabled the list too; it is enabled again so the user can
        // leave the unreadable sheet.
        m_sheets->setEnabled(m_sheets->count() > 0);
    }
}

// Switches everything that needs an open sheet, and the page shown, together. Opening a file is
// not in the list, so it stays possible. Callers that want the sheet list active without a sheet
// enable it afterwards.
void TfmXLImport::sheetControls(bool on)
{
    for (const char *name : {"acMapping", "acImport", "acSaveAs", "acProfiles", "tbProfile", "tbSaveAs",
                             "tbMapping", "tbImport", "acVisibleOnly", "acColumnMapping"})
        Action(QLatin1String(name))->setEnabled(on);
    m_sheets->setEnabled(on);
    m_profiles->setEnabled(on);
    m_pages->setCurrentIndex(on ? 1 : 0);
}

void TfmXLImport::updateRowCount()
{
    const int count = m_source ? m_source->RecordCount() : 0;
    m_panels[2]->setText(QStringLiteral("%1 %2").arg(count).arg(
        PluralForm(count, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей"))));
}

// --- profiles ------------------------------------------------------------------------------------

void TfmXLImport::fillProfiles(const QString &wanted)
{
    if (m_ownProfile)
        return;
    const QStringList names =
        m_manager ? m_manager->ProfileNames(m_type, m_placeNo) : QStringList{XLSDefaultProfileName()};
    // The current profile is gone from the list. It has to be marked before profileChanged()
    // releases it, or its release would write the deleted profile back.
    if (m_profile && !names.contains(m_profile->GetName())) {
        ComPtr<IZRNXLSDiscardableProfile> state;
        if (Supports(m_profile.get(), state))
            state->SetDiscarded(true); // deleted: not written back
    }
    m_profiles->clear();
    m_profiles->addItems(names);
    int index = names.indexOf(wanted);
    if (wanted.isEmpty() || index < 0)
        index = std::max<qsizetype>(0, names.indexOf(XLSDefaultProfileName()));
    m_profiles->setCurrentIndex(int(index));
    profileChanged();
}

void TfmXLImport::profileChanged()
{
    const QString name = m_profiles->currentIndex() < 0 ? XLSDefaultProfileName() : m_profiles->currentText();
    // Choosing the current profile again changes nothing. A discarded one is reopened even under
    // the same name, as the object held no longer gets stored.
    if (m_profile && m_profile->GetName() == name) {
        ComPtr<IZRNXLSDiscardableProfile> state;
        if (!Supports(m_profile.get(), state) || !state->GetDiscarded())
            return;
    }
    ComPtr<IZRNXLSProfile> opened;
    // The default profile is opened with an empty place number, the named ones with the window's
    // own.
    SafeCallCheck(TZRNXLSBaseProfile::Create(m_manager, m_type, name,
                                             name == XLSDefaultProfileName() ? QString() : m_placeNo)
                      ->OpenProfile(opened.put()));
    makeCurrent(opened);
}

// Hands over from one profile to the next. The customization is detached from the old profile and
// the column layout is saved into it before m_profile changes; afterwards saveLayout() would write
// the old columns into the new profile.
void TfmXLImport::makeCurrent(const ComPtr<IZRNXLSProfile> &profile)
{
    if (m_profile) {
        if (m_customize)
            m_customize->SetProfile(nullptr);
        saveLayout();
    }
    m_profile = profile;
    if (m_customize) {
        m_customize->SetProfile(m_profile.get());
        // Called on each change of profile with the same item root, so an implementation has to
        // expect repeated calls.
        m_customize->AddMenuItems(m_menuItems);
    }
    restoreLayout();
}

void TfmXLImport::SelectProfileClick()
{
    if (!m_manager || m_ownProfile)
        return;
    // The name goes in as the current choice and may come back changed. The list is refilled in
    // either case, which also lets fillProfiles() notice that the current profile was deleted.
    QString name = ProfileName();
    m_manager->SelectProfile(m_type, m_placeNo, &name);
    fillProfiles(name);
}

void TfmXLImport::SaveProfileAsClick()
{
    if (!m_manager || !m_profile || m_ownProfile)
        return;
    // The copy is made from the profile object, so the widths and positions on screen must be
    // written into it first.
    saveLayout();
    if (m_manager->CopyProfile(m_profile.get()) != S_OK) {
        ShowWarningMsg(QStringLiteral("Операция прервана пользователем"));
        return;
    }
    fillProfiles(m_profile->GetName());
}

// --- layout and titles ------------------------------------------------------------------------

void TfmXLImport::saveLayout()
{
    if (!m_source || !m_profile || m_grid->ColumnCount() == 0)
        return;
    ComPtr<IZRNDataRecord> section;
    if (m_profile->GetTable(s_xlImportTableSection, section.put()) != S_OK || !section)
        return;
    // Widths are stored as for a scale of 100 percent, so a layout fits other displays: 180 pixels
    // at 150 percent are saved as 120 and restored at 125 percent as 150. The lower bound of 1
    // prevents a division by zero.
    const int percent = std::max(1, ScalePercent());
    for (int i = 0; i < m_grid->ColumnCount(); ++i) {
        const TColumnEh *column = m_grid->Column(i);
        const int logical = m_grid->IndexOfColumn(column);
        SafeCallCheck(section->Append());
        const auto set = [&](const char *name, const QString &text) {
            ComPtr<IZRNDataField> f;
            SafeCallCheck(section->FieldByName(QLatin1String(name), f.put()));
            SafeCallCheck(f->SetAsString(text));
        };
        set("NAME", column->FieldName());
        set("NAME2", QString::number(m_header->sectionSize(logical) * 100 / percent));
        set("NAME3", QString::number(m_header->visualIndex(logical)));
        ComPtr<IZRNDataField> date;
        SafeCallCheck(section->FieldByName(QStringLiteral("DATA"), date.put()));
        SafeCallCheck(date->SetAsDateTime(QDateToDateTime(QDate::currentDate())));
        SafeCallCheck(section->Post());
    }
}

// Reads the rows written by saveLayout(), applies those whose field is in the grid, and rebuilds
// the titles. The titles are rebuilt even without a stored layout, since they show the mapping
// too.
void TfmXLImport::restoreLayout()
{
    if (m_source && m_profile) {
        ComPtr<IZRNDataRecord> section;
        if (m_profile->GetTable(s_xlImportTableSection, section.put()) == S_OK && section) {
            struct TPlace
            {
                int position;
                QString name;
                int width;
            };
            QList<TPlace> places;
            const int percent = std::max(1, ScalePercent());
            SafeCallCheck(section->SetIndexFieldNames(QStringLiteral("NAME")));
            SafeCallCheck(section->First());
            while (!section->Eof()) {
                ComPtr<IZRNDataRecord3> row;
                Supports(section.get(), row);
                const QString name = row->GetFieldText(QStringLiteral("NAME"), QString());
                bool known = false;
                for (int i = 0; i < m_grid->ColumnCount() && !known; ++i)
                    known = m_grid->Column(i)->FieldName().compare(name, Qt::CaseInsensitive) == 0;
                // Rows for columns not in this sheet stay in the table, so one profile can keep
                // the layout of sheets with different columns.
                if (!known) {
                    SafeCallCheck(section->Next());
                    continue;
                }
                bool ok = false;
                int width = row->GetFieldText(QStringLiteral("NAME2"), QString()).toInt(&ok);
                // A width that is not a number falls back to 200 before scaling.
                width = (ok ? width : 200) * percent / 100;
                int position = row->GetFieldText(QStringLiteral("NAME3"), QString()).toInt(&ok);
                // Columns without a readable position sort behind the others, by name among
                // themselves.
                places.append({ok ? position : INT_MAX, name, width});
                // The applied row is removed, as saveLayout() appends rather than updates. There
                // is no Next() here: the deletion itself brings the following row under the
                // cursor, and another step would skip one.
                SafeCallCheck(section->Delete());
            }
            std::stable_sort(places.begin(), places.end(), [](const TPlace &a, const TPlace &b) {
                return a.position != b.position ? a.position < b.position : a.name < b.name;
            });
            // Counts the columns actually found, so gaps close up: stored positions 0, 2 and 5
            // become 0, 1 and 2. Filling from the left keeps columns already placed where they
            // are, and columns unknown to the profile end up on the right.
            int target = 0;
            for (const TPlace &place : std::as_const(places)) {
                for (int i = 0; i < m_grid->ColumnCount(); ++i) {
                    TColumnEh *column = m_grid->Column(i);
                    if (column->FieldName().compare(place.name, Qt::CaseInsensitive) != 0)
                        continue;
                    const int logical = m_grid->IndexOfColumn(column);
                    m_header->moveSection(m_header->visualIndex(logical), target++);
                    m_header->resizeSection(logical, place.width);
                    break;
                }
            }
        }
    }
    rebuildTitles();
}

// Finds the mapping entry of a source field in the current profile. With make set, a missing entry
// is added with an empty destination, which counts as unmapped; otherwise the result is null.
// Without a profile it is null in both cases, so callers must check.
ComPtr<IZRNXLSConfigItem> TfmXLImport::entryFor(const QString &fieldName, bool make)
{
    ComPtr<IZRNXLSConfigItem> item;
    if (!m_profile)
        return item;
    if (m_profile->FindItem(fieldName, item.put()) == S_OK && item)
        return item;
    item.reset();
    if (make) {
        item = MakeCom<TZRNXLSConfigItem>(fieldName, QString(), -1, nullptr, true);
        m_profile->AddItem(item.get());
    }
    return item;
}

// Gives each column one of three destinations: "Не задано" when no field is chosen, the field's
// label when it exists and is visible, and "Отсутствует" when the profile names a field that the
// destination lacks or hides. Only the second is coloured as mapped.
void TfmXLImport::rebuildTitles()
{
    QList<bool> mapped;
    for (int i = 0; i < m_grid->ColumnCount(); ++i) {
        TColumnEh *column = m_grid->Column(i);
        QString destination = QStringLiteral("Не задано");
        bool isMapped = false;
        const ComPtr<IZRNXLSConfigItem> entry = entryFor(column->FieldName(), false);
        if (entry && !entry->GetValue().isEmpty()) {
            destination = entry->GetValue();
            ComPtr<IZRNDataField> field;
            if (m_dest && m_dest->FindField(entry->GetValue(), field.put()) == S_OK && field &&
                field->GetVisible()) {
                destination = field->GetDisplayLabel();
                isMapped = true;
            } else {
                destination = QStringLiteral("Отсутствует");
            }
        }
        const int logical = m_grid->IndexOfColumn(column);
        // Columns need not come in the order of their sections, so the list is padded up to the
        // section being set.
        while (mapped.size() <= logical)
            mapped.append(false);
        mapped[logical] = isMapped;
        column->SetTitleCaption(
            QStringLiteral("%1|%2|%3")
                .arg(QString(column->FieldName()).replace(u'|', u'-'), destination.replace(u'|', u'-'))
                .arg(m_header->visualIndex(logical) + 1));
    }
    m_header->SetMapped(mapped);
}

// Creates the entry if the column has none, so a successful call may add an unmapped entry to the
// profile. The caller receives a reference of its own and has to release it.
HRESULT TfmXLImport::GetFieldInfo(int column, IZRNXLSConfigItem **item)
{
    if (!item)
        return E_POINTER;
    *item = nullptr;
    if (column < 0 || column >= m_grid->ColumnCount())
        return E_FAIL;
    ComPtr<IZRNXLSConfigItem> entry = entryFor(m_grid->Column(column)->FieldName(), true);
    if (!entry)
        return E_FAIL;
    *item = entry.Detach();
    return S_OK;
}

// Posted rather than done at once, so it can be called from a handler that is still working with
// the titles or entries. The new captions appear when the event loop runs.
HRESULT TfmXLImport::RefreshTitles()
{
    post(evRefreshTitles);
    return S_OK;
}

// Returns 0 on success and 1 for a bad column or one without an entry. It does not create entries,
// unlike GetFieldInfo(), which therefore has to come first for a column not yet mapped. An empty
// destField removes the mapping.
int TfmXLImport::SetMapping(int column, const QString &destField)
{
    if (column < 0 || column >= m_grid->ColumnCount())
        return 1;
    const ComPtr<IZRNXLSConfigItem> entry = entryFor(m_grid->Column(column)->FieldName(), false);
    if (!entry)
        return 1;
    entry->SetValue(destField);
    post(evRefreshTitles);
    return 0;
}

// Reads pairs separated by ';'. From "A=X;B=;C", A is mapped to X, while B and C are cleared. Only
// the first '=' divides, so "A=X=Y" gives the value "X=Y". Outer spaces are trimmed, but those
// around '=' stay part of the name or value. Fields not mentioned keep their mapping, and the
// titles are left to the caller.
void TfmXLImport::ApplyMappingText(const QString &text)
{
    for (const QString &raw : text.split(u';')) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf(u'=');
        const QString name = eq < 0 ? part : part.left(eq);
        const ComPtr<IZRNXLSConfigItem> entry = entryFor(name, true);
        if (entry)
            entry->SetValue(eq < 0 ? QString() : part.mid(eq + 1));
    }
}

void TfmXLImport::ApplyMappingMessage(const QString &text)
{
    ApplyMappingText(text);
    rebuildTitles();
}

// The record is made over the table that closeSheet() destroys, so take a new one after a change
// of sheet instead of keeping it.
ComPtr<IZRNDataRecord> TfmXLImport::SourceRecord() const
{
    if (!m_source)
        return {};
    return ComPtr<IZRNDataRecord>(MakeCom<TZRNCdsDataRecord>(m_source.get(), false).get());
}

ComPtr<IZRNXLSFieldInfo> TfmXLImport::FieldInfo(int column)
{
    ComPtr<IZRNXLSConfigItem> item;
    if (GetFieldInfo(column, item.put()) != S_OK || !item)
        return {};
    return ComPtr<IZRNXLSFieldInfo>(
        MakeCom<TZRNXLSFieldInfo>(item.get(), SourceRecord().get(), m_dest.get()).get());
}

void TfmXLImport::MappingPageClick()
{
    // The method can be called directly as well as through the action, so the enabled state set by
    // sheetControls() is checked again.
    if (!Action(QStringLiteral("acMapping"))->isEnabled())
        return;
    ShowXLSMappingPage(this);
}

void TfmXLImport::ColumnMappingClick(int column)
{
    if (column < 0 || column >= m_grid->ColumnCount() || !m_source)
        return;
    // one drop-down at a time; a closed one goes with the window (the page's browser may still be on its way
    // out)
    if (m_fieldEditor) {
        m_fieldEditor->close();
        m_fieldEditor->deleteLater();
    }
    auto *editor = new TZRNXLSEditFieldForm(this, column, this);
    m_fieldEditor = editor;
    const int logical = m_grid->IndexOfColumn(m_grid->Column(column));
    // The title's rectangle is converted to screen coordinates, because the editor drops down as a
    // window of its own beneath it.
    const QPoint topLeft = m_header->mapToGlobal(QPoint(m_header->sectionViewportPosition(logical), 0));
    const QRect title(topLeft, QSize(m_header->sectionSize(logical), m_header->height()));
    // A failure to dock matters only if the host has a browser manager. Without one the editor is
    // dropped down all the same.
    if (!editor->DockHtmlWindow() && XLSBrowserManager()) {
        editor->close(); // a host whose browser did not start
        ShowWarningMsg(XLSBrowserNotStartedText());
        return;
    }
    editor->DropDown(title);
}

// --- modes ------------------------------------------------------------------------------------------

void TfmXLImport::modeClicked(int mode)
{
    for (QAction *a : std::as_const(m_modeActions))
        a->setChecked(false);
    m_modeActions.value(mode)->setChecked(true);
    showMode();
}

void TfmXLImport::showMode()
{
    const int mode = ImportMode();
    m_panels[0]->setPixmap(QIcon::fromTheme(mode == 1   ? QStringLiteral("document-edit")
                                            : mode == 2 ? QStringLiteral("view-refresh")
                                                        : QStringLiteral("list-add"))
                               .pixmap(16, 16));
    m_panels[0]->setToolTip(QStringLiteral("Режим: %1").arg(XLImportModeName(mode)));
    m_panels[0]->setAccessibleName(m_panels[0]->toolTip());
}

void TfmXLImport::showAutoOpen()
{
    const bool on = AutoOpen();
    m_panels[1]->setPixmap(
        QIcon::fromTheme(on ? QStringLiteral("folder-open") : QStringLiteral("folder")).pixmap(16, 16));
    m_panels[1]->setToolTip(on ? QStringLiteral("Автоматически открывать последний файл")
                               : QStringLiteral("Не открывать последний файл"));
    m_panels[1]->setAccessibleName(m_panels[1]->toolTip());
}

// Takes the allowed modes as a sum of bits, 0 meaning no choice: the menu is hidden and
// ImportMode() then answers 1.
void TfmXLImport::SetImportModes(int modes)
{
    if (modes == 0) {
        m_modeMenu->menuAction()->setVisible(false);
        for (QAction *a : std::as_const(m_modeActions))
            a->setChecked(false);
        showMode();
        return;
    }
    // Going from 4 down to 1 leaves the smallest allowed mode checked: modes 6 ends with 2, modes
    // 5 with 1. The remembered mode then takes precedence if it is allowed, so with modes 6 and a
    // stored 4 the result is 4.
    for (const int mode : {4, 2, 1}) {
        QAction *a = m_modeActions.value(mode);
        a->setEnabled(modes & mode);
        if (modes & mode)
            modeClicked(mode);
    }
    if ((m_preferredMode == 1 || m_preferredMode == 2 || m_preferredMode == 4) && (modes & m_preferredMode))
        modeClicked(m_preferredMode);
}

// The checked actions are the only record of the mode. A hidden menu, or no action checked, gives
// 1.
int TfmXLImport::ImportMode() const
{
    if (!m_modeMenu->menuAction()->isVisible())
        return 1;
    if (m_modeActions.value(2)->isChecked())
        return 2;
    if (m_modeActions.value(4)->isChecked())
        return 4;
    return 1;
}

// Writes the two settings the constructor reads back, under the same keys. With the mode menu
// hidden, MODE is stored as 1.
void TfmXLImport::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    TData3Ini ini;
    ini.WriteInteger(section, QStringLiteral("MODE"), ImportMode());
    ini.WriteBool(section, QStringLiteral("VISIBLE_FIELDS"), GetVisibleOnly());
}

// --- closing --------------------------------------------------------------------------------------

void TfmXLImport::ImportClick()
{
    // Enter in the grid calls this without going through the action, so the disabled state must be
    // respected here as well.
    if (!Action(QStringLiteral("acImport"))->isEnabled())
        return;
    switch (ImportMode()) {
    case 1:
        done(8);
        break;
    case 2:
        done(6);
        break;
    case 4:
        done(1);
        break;
    default:
        // ImportMode() returns 1, 2 or 4, so this is reached only if a mode is added there without
        // a closing result here.
        throw EZRNError(QStringLiteral("Неизвестное действие"));
    }
}

// Pairs the profile's entries with the open sheet and the destination. Entries without a
// destination, with a source column this sheet lacks, or with a missing or hidden destination
// field are skipped, which lets a profile serve differing sheets. If nothing is left it throws, so
// the returned list is not empty.
QList<ComPtr<IZRNDataField>> TfmXLImport::BuildFieldList()
{
    QList<ComPtr<IZRNDataField>> fields;
    if (!m_profile || !m_source || !m_dest)
        throw EZRNError(QStringLiteral("Внимание! Не задан список соответствия полей!"));
    for (int i = 0; i < m_profile->GetItemCount(); ++i) {
        ComPtr<IZRNXLSConfigItem> item;
        if (m_profile->GetItem(i, item.put()) != S_OK || !item || item->GetValue().isEmpty())
            continue;
        const TField *from = m_source->FindField(item->GetFieldName());
        ComPtr<IZRNDataField> to;
        if (!from || m_dest->FindField(item->GetValue(), to.put()) != S_OK || !to || !to->GetVisible())
            continue;
        // The pairing travels in the destination field's tag, which holds the index of its source
        // field. The tags must not be changed between this call and the transfer.
        to->SetTag(from->Index());
        fields.append(to);
    }
    if (fields.isEmpty())
        throw EZRNError(QStringLiteral("Внимание! Не задан список соответствия полей!"));
    return fields;
}

// Each closing passes here. For results other than 0, 2 and 7 it prepares what Transfer() needs,
// and a failure to build the field list keeps the window open by not calling the base. The plain
// rejection 0 is reported to the caller as 2.
void TfmXLImport::done(int result)
{
    if (result != QDialog::Rejected && result != 2 && result != 7) {
        try {
            m_fields = BuildFieldList();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
            return; // the window stays
        }
        m_selection.clear();
        if (m_source) {
            const QList<int> recNos = m_grid->SelectedRecNos();
            // One selected row may be just the current one, so it counts as a selection only if
            // the grid reports marked records.
            if (recNos.size() > 1 || m_grid->SelectionType() == gstRecordBookmarks) {
                // Reading a row's bookmark means moving the table to it, so the current row is
                // remembered and restored afterwards.
                const TBookmark keep = m_source->GetBookmark();
                for (const int recNo : recNos) {
                    m_source->SetRecNo(recNo);
                    m_selection.append(QString::number(m_source->GetBookmark()));
                }
                m_source->GotoBookmark(keep);
            }
        }
    }
    TDForm::done(result == QDialog::Rejected ? 2 : result);
}

void TfmXLImport::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Escape) {
        // A zeroed key tells the caller that it has been dealt with.
        key = 0;
        reject();
        return;
    }
    // Enter starts the import just while the grid has the focus; elsewhere it keeps the base
    // form's meaning. The call is guarded because ImportClick() can throw.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_grid->hasFocus()) {
        key = 0;
        guarded([this] { ImportClick(); });
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

// Copies the rows after the window was closed with an import result: m_fields and m_selection come
// from done(). The sheet must still be open, so the window has to live until this returns. Gives 0
// without a sheet or destination, otherwise the result of TransferXLSRows().
int TfmXLImport::Transfer(IZRNXLSCustomize *customize)
{
    if (!m_source || !m_dest)
        return 0;
    class TRows final : public TInterfacedObject<IZRNXLSGridRows>
    {
    public:
        explicit TRows(QList<QString> rows) : m_rows(std::move(rows)) {}
        int Count() override { return int(m_rows.size()); }
        QString Bookmark(int index) override { return m_rows.value(index); }

    private:
        QList<QString> m_rows;
    };
    const ComPtr<TRows> rows = MakeCom<TRows>(m_selection);
    const ComPtr<IZRNDataRecord> source = MakeCom<TZRNCdsDataRecord>(m_source.get(), false);
    TXLSTransfer t;
    // The structure is given plain pointers here, so the local references above must outlive the
    // transfer.
    t.Source = source.get();
    t.Dest = m_dest.get();
    t.Fields = m_fields;
    t.Customize = customize;
    t.Selection = rows.get();
    t.Mode = ImportMode();
    m_sourceLink->SetDataSet(nullptr); // the grid does not follow the rows
    // The grid is linked again even when the transfer throws.
    const auto relink = qScopeGuard([this] { m_sourceLink->SetDataSet(m_source.get()); });
    return TransferXLSRows(t);
}

// --- picking and dropping ---------------------------------------------------------------------------

void TfmXLImport::ChooseFileClick()
{
    // The dialog runs an event loop of its own, in which a second request could arrive; it is
    // ignored while the first is open.
    if (m_picking)
        return;
    m_picking = true;
    const auto done = qScopeGuard([this] { m_picking = false; });
    QString file = m_fileName;
    if (!SelectFileDlg(
            file,
            QStringLiteral("Файлы Excel (*.xls,*.xlsx)|*.xls;*.xlsx|Текстовые файлы (*.txt)|*.txt|Все "
                           "файлы (*.*)|*.*"),
            QString(), QStringLiteral("Импорт файла формата Excel"), QFileInfo(m_fileName).path(), false))
        return;
    OpenFile(file);
}

// Accepts anything that carries URLs; whether the file is suitable is decided in dropEvent().
void TfmXLImport::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TfmXLImport::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Only the first of several dropped files is considered. A URL that is not a local file gives
    // an empty name, which fails the checks below.
    const QString file = urls.first().toLocalFile();
    // the extension is compared as written
    if ((file.endsWith(QLatin1String(".xls")) || file.endsWith(QLatin1String(".xlsx"))) &&
        QFileInfo(file).isFile())
        guarded([this, file] { OpenFile(file); });
    event->acceptProposedAction();
}
