// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/fmtnved.h"

#include "data/client/cdsquery.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/core/windowhandles.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "framework/menus/editmenu_func.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/manager/zrn_reportintf.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/tnaddinf.h"
#include "reference/nomenclature/tnvedreport.h"
#include "reference/nomenclature/tnvedtree.h"
#include "reference/nomenclature/tnvedtreeview.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

// Result of a pick. btnOKClick writes the three values just before it ends the window with
// Accepted; Cancel and Esc leave them as they were, so a caller has to check the modal result
// before reading them.
QString TnvedSelCode;
QString TnvedSelName;
int TnvedSelVersion = 0;

namespace {

// Fallback title for a version that has no name or cannot be found.
const QString s_tnvedCaption = QStringLiteral("Товарная номенклатура");
// Serves both as the window's object name and as its section in the settings store. Changing it
// cuts users off from their stored placement, history and panel height.
const QString s_tnvedSection = QStringLiteral("fmTnved");
// The limit is applied when the history is loaded, extended and saved.
constexpr int TnvedSearchHistory = 20;
// In pixels. It caps the panel while the splitter is dragged, and the stored height both on
// reading and on writing.
constexpr int TnvedPanelMax = 300;

// Makes a named action that the owner frees. Without a hint the text doubles as tooltip and status
// tip: miPrint shows "Печать" in both, while btnPrint gets its longer hint.
QAction *TnvedAction(QObject *owner, const QString &name, const QString &text,
                     const QString &hint = QString())
{
    auto *a = new QAction(text, owner);
    a->setObjectName(name);
    a->setToolTip(hint.isEmpty() ? text : hint);
    a->setStatusTip(a->toolTip());
    return a;
}

// Takes the code by value, so the caller's string stays as it is. "0101 21" becomes "010121".
QString TnvedCodeWithoutBlanks(QString code)
{
    code.remove(u' ');
    return code;
}

} // namespace

// The order matters: LoadSettings writes into the search box, the splitter and miShowAddInfo, so
// buildComponents has to run first. The tree is built last, when the settings that FocusChanged
// and AddInfoHtml read are in place.
TfmTnved::TfmTnved(QWidget *owner, IUnknown *context) : TZRNWindow(owner, context)
{
    setObjectName(s_tnvedSection);
    setWindowTitle(s_tnvedCaption);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    buildComponents();
    if (const ComPtr<IZRNTnvedMaxVersion> max = HostService<IZRNTnvedMaxVersion>())
        m_currentVersion = max->GetMaxVersion();
    // searches start in the newest version unless a known one is given
    m_version = m_currentVersion;
    LoadSettings();
    // A maximum on the widget itself also stops the user from dragging the splitter beyond the cap
    // that LoadSettings and SaveSettings use.
    Panel1->setMaximumHeight(TnvedPanelMax);
    m_selectMode = false;
    miPrim->setEnabled(true);
    btnPrim->setEnabled(true);
    RebuildTree();
}

// Makes a window for a given version and mode without showing it. The constructor has already set
// the newest version and built a tree, so this method overrides the version, applies the mode and
// builds again.
TfmTnved *TfmTnved::CreateEx(int version, QWidget *owner, IUnknown *context, const QString &code,
                             bool selectMode, bool printVisible)
{
    auto *w = new TfmTnved(owner, context);
    // An unknown version is not an error: m_version then keeps the newest version set by the
    // constructor. If the newest is 25 and 99 is asked for, searches start in 25.
    if (const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>()) {
        ComPtr<IZRNTnvedVersion> known;
        if (versions->FindByNumber(version, known.put()) && known)
            w->m_version = version;
    }
    // May be null when the host offers no such service, which is why the methods using it test it
    // first.
    w->m_ratesWindow = HostService<IZRNShowStWindowEx>();
    w->m_selectMode = selectMode;
    // Picking commands are hidden outside select mode, together with N4, the separator above N5.
    for (QAction *a : {w->btnOK, w->btnCancel, w->N4, w->N5})
        a->setVisible(selectMode);
    w->btnPrint->setVisible(printVisible);
    w->miPrint->setVisible(printVisible);
    // The valid-only filter starts on when the user picks with no code given. With a code the
    // whole tree is built, because the given code may no longer be valid and would be absent from
    // a filtered tree.
    w->SetValidOnly(selectMode && code.isEmpty());
    // Needed after SetValidOnly, which changes the flag and the check marks but not the tree.
    w->RebuildTree();
    w->btnGis->setVisible(IsGisAvailable());
    w->m_initialCode = code;
    // Posted rather than done here: the code is located once the event loop runs, when the caller
    // already has the window. The event queue takes ownership of the event object.
    QCoreApplication::postEvent(w, new QEvent(ShowInitialCodeEvent));
    return w;
}

// The enlargement made in showEvent is undone before the settings are saved, so that the stored
// placement is the plain size. Saving has to happen here, while the child widgets it reads still
// exist.
TfmTnved::~TfmTnved()
{
    m_searchState = nullptr;
    UndoSizeEnlargement(this);
    SaveSettings();
}

// Creates the widgets first and connects them last, since the connections use the finished
// pointers. Many commands have one action in the menu and another in the toolbar, so code that
// enables or checks one of them has to treat its twin the same way.
void TfmTnved::buildComponents()
{
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    QMenu *main = MainMenu->addMenu(QStringLiteral("Главное меню"));
    QMenu *modes = main->addMenu(QStringLiteral("Режимы работы"));
    modes->setObjectName(QStringLiteral("mnuModes"));
    miRates = TnvedAction(this, QStringLiteral("miRates"), QStringLiteral("Ставки/признаки"));
    miPrint = TnvedAction(this, QStringLiteral("miPrint"), QStringLiteral("Печать"));
    miPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    miCollapse = TnvedAction(this, QStringLiteral("miCollapse"), QStringLiteral("Свернуть дерево"));
    miPrim = TnvedAction(this, QStringLiteral("miPrim"), QStringLiteral("Пояснения"));
    mValidCodes = TnvedAction(this, QStringLiteral("mValidCodes"), QStringLiteral("Только действующие коды"));
    mValidCodes->setCheckable(true);
    miShowAddInfo =
        TnvedAction(this, QStringLiteral("miShowAddInfo"), QStringLiteral("Показывать дополнительные коды"));
    miShowAddInfo->setCheckable(true);
    miCopyCode = TnvedAction(this, QStringLiteral("miCopyCode"), QStringLiteral("Копировать код ТД ВЭД"));
    miCopyCode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    N5 = TnvedAction(this, QStringLiteral("N5"), QStringLiteral("Выбор"));
    // Stays off until FocusChanged meets a node whose code can be picked.
    N5->setEnabled(false);
    for (QAction *a : {miRates, miPrint, miCollapse, miPrim, mValidCodes, miShowAddInfo})
        modes->addAction(a);
    modes->addSeparator();
    modes->addAction(miCopyCode);
    // The separator is kept as a member so that CreateEx can hide it along with N5.
    N4 = modes->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    modes->addAction(N5);
    QMenu *search = main->addMenu(QStringLiteral("Поиск"));
    miSearchFirst = TnvedAction(this, QStringLiteral("miSearchFirst"), QStringLiteral("С начала"));
    miSearchFirst->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    miSearchNext = TnvedAction(this, QStringLiteral("miSearchNext"), QStringLiteral("Продолжить поиск"));
    miSearchNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    miSample = TnvedAction(this, QStringLiteral("miSample"), QStringLiteral("Выборка"));
    miSample->setShortcut(QKeySequence(Qt::Key_F7));
    search->addAction(miSearchFirst);
    search->addAction(miSearchNext);
    search->addSeparator();
    search->addAction(miSample);
    // the menu's shortcuts work anywhere in the window
    for (QAction *a : {miPrint, miCopyCode, miSearchFirst, miSearchNext, miSample})
        addAction(a);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnRates = TnvedAction(this, QStringLiteral("btnRates"), QStringLiteral("Ставки"),
                           QStringLiteral("Показать ставки/признаки по товару"));
    btnPrint = TnvedAction(this, QStringLiteral("btnPrint"), QStringLiteral("Печать"),
                           QStringLiteral("Распечатать справку по товару"));
    btnCollapse = TnvedAction(this, QStringLiteral("btnCollapse"), QStringLiteral("Свернуть"),
                              QStringLiteral("Свернуть дерево"));
    btnPrim = TnvedAction(this, QStringLiteral("btnPrim"), QStringLiteral("Пояснения"),
                          QStringLiteral("Показать пояснение"));
    btnShowPrim = TnvedAction(this, QStringLiteral("btnShowPrim"), QStringLiteral("Примечания"));
    btnValidCodes = TnvedAction(this, QStringLiteral("btnValidCodes"), QStringLiteral("Действующие"),
                                QStringLiteral("Показывать только действующие коды"));
    btnValidCodes->setCheckable(true);
    for (QAction *a : {btnRates, btnPrint, btnCollapse, btnPrim, btnShowPrim, btnValidCodes})
        ToolBar->addAction(a);
    ToolBar->addSeparator();
    auto *label = new QLabel(QStringLiteral(" Поиск: "), ToolBar);
    ToolBar->addWidget(label);
    cbSearch = new QComboBox(ToolBar);
    cbSearch->setObjectName(QStringLiteral("cbSearch"));
    cbSearch->setEditable(true);
    // Without a completer the box leaves the typed text alone and does not extend it to a history
    // entry.
    cbSearch->setCompleter(nullptr);
    // The box must not add entries by itself: PushSearchHistory keeps their order, uniqueness and
    // number.
    cbSearch->setInsertPolicy(QComboBox::NoInsert);
    cbSearch->setMinimumWidth(145);
    // The filter sits on the combo box and on its inner line edit, because a key press may arrive
    // at either of them.
    cbSearch->installEventFilter(this);
    cbSearch->lineEdit()->installEventFilter(this);
    ToolBar->addWidget(cbSearch);
    ToolBar->addSeparator();
    btnSearch = TnvedAction(this, QStringLiteral("btnSearch"), QStringLiteral("Найти"),
                            QStringLiteral("Начать поиск"));
    btnSearchNext = TnvedAction(this, QStringLiteral("btnSearchNext"), QStringLiteral("Далее"),
                                QStringLiteral("Продолжить поиск"));
    ToolBar->addAction(btnSearch);
    ToolBar->addAction(btnSearchNext);
    ToolBar->addSeparator();
    btnSample = TnvedAction(this, QStringLiteral("btnSample"), QStringLiteral("Выборка"));
    btnGis = TnvedAction(this, QStringLiteral("btnGis"), QStringLiteral("Проверка требований"));
    ToolBar->addAction(btnSample);
    ToolBar->addAction(btnGis);
    ToolBar->addSeparator();
    btnOK = TnvedAction(this, QStringLiteral("btnOK"), QStringLiteral("Выбор"));
    btnCancel = TnvedAction(this, QStringLiteral("btnCancel"), QStringLiteral("Отмена"));
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    ToolBar->addAction(btnOK);
    ToolBar->addAction(btnCancel);

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter1"));
    VSTree = new TVirtualTnvedTree(Splitter);
    VSTree->setObjectName(QStringLiteral("VSTree"));
    QPalette treePalette = VSTree->palette();
    treePalette.setColor(QPalette::Base, treePalette.color(QPalette::Button));
    treePalette.setColor(QPalette::Highlight, QColor(0, 128, 0));
    VSTree->setPalette(treePalette);
    VSTree->setContextMenuPolicy(Qt::CustomContextMenu);
    VSTree->installEventFilter(this);
    Panel1 = new QWidget(Splitter);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(100);
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    HtmlLite = new QTextBrowser(Panel1);
    HtmlLite->setObjectName(QStringLiteral("HtmlLite"));
    // A click on a link must not make the browser load another page in place of the node's text.
    HtmlLite->setOpenLinks(false);
    QFont htmlFont(QStringLiteral("Tahoma"));
    htmlFont.setPointSize(8);
    HtmlLite->document()->setDefaultFont(htmlFont);
    panelLayout->addWidget(HtmlLite);
    Splitter->addWidget(VSTree);
    Splitter->addWidget(Panel1);
    // When the window grows, the extra height goes to the tree and the text panel keeps its size.
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    // Starting sizes; LoadSettings replaces them and uses the same 159 when no height is stored.
    Splitter->setSizes({560, 159});

    pm = new QMenu(this);
    pm->setObjectName(QStringLiteral("pm"));
    pmCopyCode = TnvedAction(this, QStringLiteral("pmCopyCode"), QStringLiteral("Копировать код ТД ВЭД"));
    pmCopyName = TnvedAction(this, QStringLiteral("pmCopyName"), QStringLiteral("Копировать описание"));
    pmNextYear =
        TnvedAction(this, QStringLiteral("pmNextYear"), QStringLiteral("Найти код в следующем году"));
    pmPriorYear =
        TnvedAction(this, QStringLiteral("pmPriorYear"), QStringLiteral("Найти код в предудущем году"));
    pmAddInf =
        TnvedAction(this, QStringLiteral("pmAddInf"), QStringLiteral("Дополнительная таможенная информация"));
    pm->addAction(pmCopyCode);
    pm->addAction(pmCopyName);
    pm->addSeparator();
    pm->addAction(pmNextYear);
    pm->addAction(pmPriorYear);
    pm->addSeparator();
    pm->addAction(pmAddInf);
    pmNextYear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    pmPriorYear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // Widget context plus adding the actions to the tree limits Ctrl+Up and Ctrl+Down to the time
    // the tree has the focus, so the other controls keep these keys.
    for (QAction *a : {pmNextYear, pmPriorYear}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        VSTree->addAction(a);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu);
    layout->addWidget(ToolBar);
    layout->addWidget(Splitter, 1);
    resize(1116, 754);

    // Runs the handler through runCommand, so that an EZRNError ends in a message and does not
    // escape from a slot into Qt's event loop. New commands should be connected the same way.
    const auto bind = [this](QAction *a, void (TfmTnved::*method)()) {
        connect(a, &QAction::triggered, this,
                [this, method] { runCommand([this, method] { (this->*method)(); }); });
    };
    bind(btnOK, &TfmTnved::btnOKClick);
    bind(N5, &TfmTnved::btnOKClick);
    bind(btnCancel, &TfmTnved::btnCancelClick);
    bind(btnRates, &TfmTnved::ShowRates);
    bind(miRates, &TfmTnved::ShowRates);
    bind(btnPrint, &TfmTnved::PrintReference);
    bind(miPrint, &TfmTnved::PrintReference);
    bind(btnCollapse, &TfmTnved::btnCollapseClick);
    bind(miCollapse, &TfmTnved::btnCollapseClick);
    bind(miShowAddInfo, &TfmTnved::miShowAddInfoClick);
    bind(pmAddInf, &TfmTnved::miAddInfClick);
    bind(pmNextYear, &TfmTnved::NextYearItemClick);
    bind(pmPriorYear, &TfmTnved::PriorYearItemClick);
    bind(miCopyCode, &TfmTnved::miCopyCodeClick);
    bind(pmCopyCode, &TfmTnved::miCopyCodeClick);
    bind(pmCopyName, &TfmTnved::miCopyNameClick);
    bind(btnShowPrim, &TfmTnved::btnShowPrimClick);
    bind(btnPrim, &TfmTnved::btnPrimClick);
    bind(miPrim, &TfmTnved::btnPrimClick);
    bind(btnSample, &TfmTnved::StartDecisionSearch);
    bind(miSample, &TfmTnved::StartDecisionSearch);
    bind(btnGis, &TfmTnved::btnGisClick);
    // the check items have switched themselves when they fire: the handler inverts from the old state
    for (QAction *a : {mValidCodes, btnValidCodes})
        connect(a, &QAction::triggered, this, [this] { runCommand([this] { mValidCodesClick(); }); });
    // The action passes itself along because btnSearchNextClick tells a new search from a
    // continued one by comparing the sender.
    for (QAction *a : {btnSearch, btnSearchNext, miSearchFirst, miSearchNext})
        connect(a, &QAction::triggered, this,
                [this, a] { runCommand([this, a] { btnSearchNextClick(a); }); });
    // Choosing a history entry starts a new search. The signal comes from the user's choice and
    // not from setCurrentIndex, so PushSearchHistory does not set off a second search.
    connect(cbSearch, &QComboBox::activated, this,
            [this] { runCommand([this] { btnSearchNextClick(cbSearch); }); });
    // The items are enabled afresh at each opening, to fit the node focused at that moment.
    connect(pm, &QMenu::aboutToShow, this, [this] { pmPopup(); });
    connect(VSTree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pm->popup(VSTree->viewport()->mapToGlobal(pos)); });
    connect(VSTree, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        runCommand([this, index] { treeDoubleClick(VSTree->NodeOf(index)); });
    });
    // Called without runCommand, as FocusChanged catches EZRNError itself.
    VSTree->OnFocusChanged = [this](TTnvNode *node) { FocusChanged(node); };
}

// Catches EZRNError and nothing else; other exceptions pass through to the caller.
void TfmTnved::runCommand(const std::function<void()> &command)
{
    // a window command shows its error and leaves the window as it is
    try {
        command();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

HRESULT TfmTnved::QueryInterface(REFIID iid, void **object)
{
    // The reference is added before the pointer goes out, as COM requires, and the caller releases
    // it. The cast picks the right base subobject, whose address may differ from that of the
    // window. Other interfaces and a null object pointer go to the base class.
    if (object && iid == IIDOf<IZRNTnvedWindows>) {
        AddRef();
        *object = static_cast<IZRNTnvedWindows *>(this);
        return S_OK;
    }
    return TZRNWindow::QueryInterface(iid, object);
}

// --- IZRNTnvedWindows ---

HRESULT TfmTnved::CreateWindow(IUnknown **window)
{
    // The answer is this window itself; no new one is created.
    if (!window)
        return E_POINTER;
    *window = ComPtr<IUnknown>(static_cast<IZRNWindow *>(this)).Detach();
    return S_OK;
}

// An open window does not pick codes through this call. The outputs are cleared before the failure
// is returned, so a caller that ignores the result finds empty strings and not old values. Either
// output may be null.
HRESULT TfmTnved::SelectCodeInVersion(int, const QString &, QString *chosenCode, QString *chosenName)
{
    if (chosenCode)
        chosenCode->clear();
    if (chosenName)
        chosenName->clear();
    return E_FAIL;
}

HRESULT TfmTnved::GetActiveWindow(IUnknown **window)
{
    // The caller gets a small wrapper object around this window, whose ShowCode leads back to
    // BrowseCode.
    if (!window)
        return E_POINTER;
    *window = MakeCom<TTnvedActiveWindow>(this).As<IUnknown>().Detach();
    return S_OK;
}

// Answers S_OK whether or not the code was found, so the result says nothing about the lookup.
HRESULT TfmTnved::BrowseCode(int version, const QString &code)
{
    VSTree->LocateCode(code, version);
    return S_OK;
}

// With no window set the call does nothing and still answers S_OK.
HRESULT TTnvedActiveWindow::ShowCode(int version, const QString &code)
{
    if (m_window)
        m_window->BrowseCode(version, code);
    return S_OK;
}

void ShowCodeInWindow(TfmTnved *window, const QString &code, int version)
{
    if (window)
        window->VSTree->LocateCode(code, version);
}

// True means that the event was queued, not that a code was found. 1124 asks for the code of the
// current document and 1125 for the initial code; other numbers, and handles that do not belong to
// a TfmTnved, are refused.
bool PostTnvedWindowMessage(quintptr handle, int message)
{
    auto *window = qobject_cast<TfmTnved *>(WidgetFromHandle(handle));
    if (!window || (message != 1124 && message != 1125))
        return false;
    QCoreApplication::postEvent(window, new QEvent(message == 1124 ? TfmTnved::ShowDocumentCodeEvent
                                                                   : TfmTnved::ShowInitialCodeEvent));
    return true;
}

bool TZRNUrlTnved::Execute()
{
    // The manager is fetched before the window is made, so the failing path leaves no window
    // behind.
    const ComPtr<IZRNWindowManager> manager = HostService<IZRNWindowManager>();
    if (!manager)
        return false;
    auto *window = new TfmTnved(nullptr, manager.get());
    const ComPtr<IZRNWindow> shown(window->AsWindow());
    manager->ShowWindow(shown.get());
    return true;
}

namespace {
// the link "tnved" is there from the start
const bool s_tnvedLinkRegistered = [] {
    // Runs during static initialisation, when the module is loaded. UrlManager() therefore has to
    // work before main has set anything up.
    UrlManager()->Register(static_cast<IZRNUrl *>(MakeCom<TZRNUrlTnved>().get()));
    return true;
}();
} // namespace

// --- events ---

bool TfmTnved::event(QEvent *event)
{
    if (event->type() == ShowInitialCodeEvent) {
        // No code given means the first row. Otherwise the focus moves to the tree if the code was
        // found; if not, it stays where it is.
        if (m_initialCode.isEmpty())
            VSTree->SelectFirst();
        else if (VSTree->LocateCode(m_initialCode, m_version))
            VSTree->setFocus();
        return true;
    }
    if (event->type() == ShowDocumentCodeEvent) {
        // Starts as the window's own version, which holds unless GetDocumentCurrentCode changes
        // it.
        int version = m_version;
        QString code;
        try {
            // Codes of one or two characters are ignored: "01" leaves the tree as it is, while
            // "0101" is looked up.
            if (GetDocumentCurrentCode(version, code) && code.size() > 2)
                VSTree->LocateCode(code, version);
        } catch (const EZRNError &e) {
            // The failure goes to the log and no message box appears; the event still counts as
            // handled.
            qWarning().noquote() << "nomenclature document:" << e.message();
        }
        return true;
    }
    return TZRNWindow::event(event);
}

void TfmTnved::showEvent(QShowEvent *event)
{
    TZRNWindow::showEvent(event);
    // A window can be hidden and shown again. The flag keeps a later show from enlarging it a
    // second time or pulling the focus back to the search box.
    if (!m_shownOnce) {
        m_enlargement = ApplySizeEnlargement(this);
        m_shownOnce = true;
        cbSearch->setFocus(); // the window starts in its search box
    }
}

void TfmTnved::closeEvent(QCloseEvent *event)
{
    // The rates window follows this window's focused node, so it is closed along with it.
    if (m_ratesWindow)
        m_ratesWindow->Close();
    TZRNWindow::closeEvent(event);
}

bool TfmTnved::ChildKey(QKeyEvent *event, QWidget *control)
{
    // Esc closes the picker; a window of the host leaves Esc to the host
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isModal()) {
        done(QDialog::Rejected);
        return true;
    }
    // Enter acts on the tree's node also when the key went to a child of the tree, such as its
    // viewport. Ctrl+Enter is left to the base class.
    if (control == VSTree || (control && VSTree->isAncestorOf(control))) {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !(event->modifiers() & Qt::ControlModifier)) {
            runCommand([this] { treeKeyEnter(); });
            return true;
        }
    }
    return TZRNWindow::ChildKey(event, control);
}

bool TfmTnved::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == cbSearch || watched == cbSearch->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // While the history list is open, Enter belongs to the list and chooses an entry.
        // Otherwise it triggers btnSearch, which starts a new search.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !cbSearch->view()->isVisible()) {
            btnSearch->trigger();
            return true;
        }
        // a code has at most ten digits
        static const QRegularExpression tenDigits(QStringLiteral("^[0-9]{10}$"));
        const QString typed = key->text();
        // Drops a digit typed after exactly ten digits: "0101210000" does not take another "5".
        // With text selected the digit is let in, since it replaces the selection, and text that
        // is not purely ten digits is not limited.
        if (typed.size() == 1 && typed.at(0).isDigit() &&
            tenDigits.match(cbSearch->currentText()).hasMatch() && !cbSearch->lineEdit()->hasSelectedText())
            return true;
    }
    return TZRNWindow::eventFilter(watched, event);
}

void TfmTnved::treeKeyEnter()
{
    const QModelIndex index = VSTree->currentIndex();
    TTnvNode *node = VSTree->NodeOf(index);
    if (!node)
        return;
    // A node without a ten-character code acts as a branch: Enter opens or closes it. A
    // ten-character code is picked or has its rates shown, depending on the mode.
    if (node->Code.size() != 10) {
        if (VSTree->isExpanded(index)) {
            // the node and everything below it
            std::function<void(const QModelIndex &)> collapse = [&](const QModelIndex &i) {
                // The children are closed before their parent because QTreeView remembers the
                // expanded state of hidden rows. Closing the top node alone would bring the old
                // open branches back at the next expand.
                for (int r = 0; r < VSTree->model()->rowCount(i); ++r)
                    collapse(VSTree->model()->index(r, 0, i));
                VSTree->collapse(i);
            };
            collapse(index);
        } else {
            VSTree->expand(index);
        }
        return;
    }
    if (m_selectMode)
        btnOKClick();
    else
        ShowRates();
}

void TfmTnved::treeDoubleClick(TTnvNode *node)
{
    // Shorter codes are left to the tree's own double-click handling, which opens and closes
    // branches.
    if (!node || node->Code.size() <= 9)
        return;
    if (!m_selectMode)
        ShowRates();
    else if (btnOK->isEnabled())
        btnOKClick();
}

// --- the focused node ---

void TfmTnved::setCaptionFromVersion(int version, QString *name)
{
    QString found;
    if (const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>()) {
        ComPtr<IZRNTnvedVersion> v;
        if (versions->FindByNumber(version, v.put()) && v)
            found = v->GetName();
    }
    // The title falls back to the general caption, but the name handed out stays empty, so a
    // caller can tell that the version has no name.
    setWindowTitle(found.isEmpty() ? s_tnvedCaption : found);
    if (name)
        *name = found;
}

// Sets the commands and the text panel to fit the focused node, in three cases: a code with a
// closing bracket, a code shorter than ten characters, and the rest. The menu and toolbar twins
// are switched together. A null node leaves the window as it was.
void TfmTnved::FocusChanged(TTnvNode *node)
{
    if (!node)
        return;
    try {
        // An open rates window follows the focus from node to node.
        if (m_ratesWindow)
            m_ratesWindow->UpdateIfVisible(node->Version, node->Code, node->ShortName);
        const bool hasCode = !node->Code.isEmpty();
        // Tested before the length, because such a code could otherwise fall into either of the
        // other two cases. Its text is shown, but it cannot be picked, printed or asked for rates.
        if (node->Code.contains(u')')) {
            ShowNodeHtml(node);
            for (QAction *a : {btnOK, btnCancel, N5, miRates, btnRates, miPrint, btnPrint})
                a->setEnabled(false);
        } else if (node->Code.size() < 10) {
            // A short code has no text to show. Rates need some code and printing needs a full
            // one: "0101" allows rates but not printing, and an empty code allows neither.
            HtmlLite->clear();
            if (m_selectMode)
                for (QAction *a : {btnOK, btnCancel, N5})
                    a->setEnabled(false);
            miRates->setEnabled(hasCode);
            btnRates->setEnabled(hasCode);
            miPrint->setEnabled(false);
            btnPrint->setEnabled(false);
        } else {
            ShowNodeHtml(node);
            if (m_selectMode)
                for (QAction *a : {btnOK, btnCancel, N5})
                    a->setEnabled(true);
            for (QAction *a : {miRates, btnRates, miPrint, btnPrint})
                a->setEnabled(true);
        }
        miCopyCode->setEnabled(hasCode);
        pmCopyCode->setEnabled(hasCode);
        pmCopyName->setEnabled(!node->Text.isEmpty());
        btnShowPrim->setEnabled(!node->LinkId.isEmpty());
    } catch (const EZRNError &e) {
        qWarning().noquote() << "nomenclature node:" << e.message();
    }
    // Stands outside the try block, so the title follows the node even when filling the panel
    // failed.
    setCaptionFromVersion(node->Version, nullptr);
}

void TfmTnved::ShowNodeHtml(TTnvNode *node)
{
    if (!node || !HostService<IZRNTnvedVersions>())
        return;
    QString versionName;
    // Also sets the window title as a side effect. For an unknown version the name comes back
    // empty and the heading has no text.
    setCaptionFromVersion(node->Version, &versionName);
    // the texts are data: they are shown as they are, never read as markup
    const QString header = node->Version < m_currentVersion
                               ? QStringLiteral("<h4><font color=\"#FF0000\">%1</font></h4>%2")
                                     .arg(versionName.toHtmlEscaped(), node->ShortName.toHtmlEscaped())
                               : QStringLiteral("<h4>%1</h4>%2")
                                     .arg(versionName.toHtmlEscaped(), node->ShortName.toHtmlEscaped());
    HtmlLite->setHtml(
        JoinNonEmptyArray(QStringLiteral("<br>"), {header, node->Remark.toHtmlEscaped(), AddInfoHtml(node)}));
}

QString TfmTnved::AddInfoHtml(TTnvNode *node)
{
    // An empty result means there is nothing to add: the option is off, the code is not ten
    // characters long, or the data module is missing.
    if (!miShowAddInfo->isChecked() || !node || node->Code.size() != 10 || !dm_tnved)
        return {};
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->tnAddInf);
    q->SetSQLText(QStringLiteral("SELECT SIGN1, SIGN2, SIGN3, SIGN4, SHORTNAME FROM TNADDINF WHERE VERSION = "
                                 ":VERSION AND CODE = :CODE"));
    // The codes are stored per version, so both values are needed to select the node's rows.
    q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(node->Version);
    q->ParamByName(QStringLiteral("CODE"))->SetAsString(node->Code);
    q->Open();
    QStringList rows;
    // Reads from the query's current row, so it gives other values after each Next.
    const auto text = [&](const char *name) { return q->FieldByName(QLatin1String(name))->AsString(); };
    // Signs "A", "1", "B", "2" and the name "Text" give the row "A1B2 - Text". Passing the values
    // in one arg call keeps a "%1" inside the data from being taken for a placeholder.
    for (; !q->Eof(); q->Next())
        rows << QStringLiteral("%1%2%3%4 - %5")
                    .arg(text("SIGN1"), text("SIGN2"), text("SIGN3"), text("SIGN4"),
                         text("SHORTNAME").toHtmlEscaped());
    // Returning here avoids a heading with no rows below it.
    if (rows.isEmpty())
        return {};
    return QStringLiteral("<br><h4>Коды дополнительной таможенной информации</h4>") + QStringLiteral("<br>") +
           rows.join(QStringLiteral("<br>"));
}

// --- search ---

void TfmTnved::PushSearchHistory(const QString &text)
{
    // A repeated text moves to the top and does not appear twice. Case counts, so "abc" and "ABC"
    // are separate entries.
    if (const int at = cbSearch->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive); at >= 0)
        cbSearch->removeItem(at);
    cbSearch->insertItem(0, text);
    // With 20 entries and a new text the count reaches 21, and the oldest one at the end is
    // dropped.
    while (cbSearch->count() > TnvedSearchHistory)
        cbSearch->removeItem(cbSearch->count() - 1);
    // Removing entries can change the text in the box; selecting the top entry puts the searched
    // text back.
    cbSearch->setCurrentIndex(0);
}

// Searches from the start or goes on from the last hit, depending on the sender, and moves the
// tree to the result. m_searchState holds the last hit and is what makes a search continuable.
void TfmTnved::btnSearchNextClick(QObject *sender)
{
    const QString text = cbSearch->currentText();
    // blanks alone search nothing: they would match every row
    if (text.trimmed().isEmpty()) {
        cbSearch->setFocus();
        return;
    }
    const bool continuing = sender == btnSearchNext || sender == miSearchNext;
    // The last hit is dropped for a new search and also when the text has changed: after finding
    // "сыр", typing "мед" and pressing the continue button starts from the beginning.
    if (!continuing || !m_searchState || m_searchState->GetSearchText() != text)
        m_searchState = nullptr;
    PushSearchHistory(text);
    const ComPtr<IZRNTnvedTreeSearch> search = HostService<IZRNTnvedTreeSearch>();
    if (!search)
        throw EZRNError(QStringLiteral("Поиск по ТН ВЭД не работает!"));
    // Read now, because m_searchState is replaced further down and the warning about another
    // version applies to the first hit alone.
    const bool fresh = !m_searchState;
    // In and out parameter: the previous hit goes in and the next one comes out.
    IZRNTnvedSearchRec *hit = m_searchState.get();
    // Attach below takes over the reference in hit without adding one. This extra reference pays
    // for that; without it the one owned by m_searchState would be released twice.
    if (hit)
        hit->AddRef();
    const HRESULT hr = search->FindNext(m_version, text, 0, 0, &hit);
    const ComPtr<IZRNTnvedSearchRec> found = ComPtr<IZRNTnvedSearchRec>::Attach(hit);
    if (hr != S_OK) {
        // An earlier hit means that the matches have run out; without one the text was not found
        // at all.
        if (m_searchState)
            ShowInfoMsg(QStringLiteral("Поиск завершен"));
        else
            ShowWarningMsg(QStringLiteral("Значение не найдено"));
        VSTree->setFocus();
        return;
    }
    m_searchState = found;
    if (!found)
        return;
    if (!m_validOnly && fresh && found->GetVersion() != m_version)
        ShowWarningMsg(QStringLiteral("Значение \"%1\" не найдено в текущем году дерева ТНВЭД.").arg(text));
    // A hit can lie outside the tree as it is built now, for example while the valid-only filter
    // is on.
    if (!VSTree->LocateId(found->GetID(), found->GetVersion()))
        ShowWarningMsg(
            QStringLiteral("Значение \"%1\" не найдено в дереве действующих кодов ТНВЭД.").arg(text));
    VSTree->setFocus();
}

// --- commands ---

void TfmTnved::btnOKClick()
{
    const TTnvNode *node = VSTree->FocusedNode();
    if (!node)
        return;
    // Stored before done, since the caller reads these values as soon as the modal call returns.
    // The code is passed on as the node holds it.
    TnvedSelCode = node->Code;
    TnvedSelName = node->ShortName;
    TnvedSelVersion = node->Version;
    done(QDialog::Accepted);
}

void TfmTnved::btnCancelClick()
{
    done(QDialog::Rejected);
}

void TfmTnved::ShowRates()
{
    const TTnvNode *node = VSTree->FocusedNode();
    if (!node || !m_ratesWindow)
        return;
    m_ratesWindow->Show(node->Version, node->Code, node->ShortName);
}

void TfmTnved::PrintReference()
{
    const TTnvNode *node = VSTree->FocusedNode();
    const ComPtr<IZRNReportManager> manager = HostService<IZRNReportManager>();
    if (!node || !manager)
        return;
    const ComPtr<TTNVEDReport> report =
        MakeCom<TTNVEDReport>(node->Version, nullptr, node->ShortName, node->Code);
    manager->ShowDocument(report->AsDocument());
}

void TfmTnved::btnCollapseClick()
{
    VSTree->collapseAll();
}

// Keeps the flag, both check marks and the hint in step, but leaves the tree alone: the caller has
// to run RebuildTree. setChecked does not emit triggered, so mValidCodesClick is not called again
// from here.
void TfmTnved::SetValidOnly(bool on)
{
    m_validOnly = on;
    mValidCodes->setChecked(on);
    btnValidCodes->setChecked(on);
    // The hint names what the next click will do, not the present state.
    const QString hint =
        on ? QStringLiteral("Показывать все коды") : QStringLiteral("Показывать только действующие коды");
    btnValidCodes->setToolTip(hint);
    btnValidCodes->setStatusTip(hint);
}

void TfmTnved::mValidCodesClick()
{
    // Works from m_validOnly, not from the check mark of the clicked action: false becomes true,
    // and SetValidOnly then brings the other action to the same state.
    SetValidOnly(!m_validOnly);
    RebuildTree();
    VSTree->SelectFirst();
}

void TfmTnved::RebuildTree()
{
    // exchange returns the old value while setting the flag, so a call that arrives during a build
    // returns at once.
    if (std::exchange(m_rebuilding, true))
        return;
    // Build takes the opposite of the filter: true asks for the full set of codes.
    VSTree->Build(!m_validOnly);
    m_rebuilding = false;
}

void TfmTnved::miShowAddInfoClick()
{
    // Shorter codes have an empty panel, so there is nothing to redraw after the option changes.
    if (const TTnvNode *node = VSTree->FocusedNode(); node && node->Code.size() > 9)
        ShowNodeHtml(VSTree->FocusedNode());
}

void TfmTnved::miAddInfClick()
{
    if (const TTnvNode *node = VSTree->FocusedNode())
        ShowTnAddInfForCode(node->Version, node->Code);
}

void TfmTnved::pmPopup()
{
    // Switched off first, so that the early return for a missing node or an empty code leaves them
    // disabled.
    for (QAction *a : {pmNextYear, pmPriorYear, pmAddInf})
        a->setEnabled(false);
    const TTnvNode *node = VSTree->FocusedNode();
    if (!node || node->Code.isEmpty())
        return;
    // With 5 as the newest version, a node of version 5 offers the prior year alone, one of
    // version 1 the next year alone, and one of version 3 both.
    pmNextYear->setEnabled(node->Version < m_currentVersion);
    pmPriorYear->setEnabled(node->Version > 1);
    pmAddInf->setEnabled(node->Code.size() > 9);
}

void TfmTnved::NextYearItemClick()
{
    if (const TTnvNode *node = VSTree->FocusedNode(); node && !node->Code.isEmpty()) {
        // A copy is taken because LocateCode moves the focus and should not depend on a string
        // inside the old node.
        const QString code = node->Code;
        VSTree->LocateCode(code, node->Version + 1);
    }
}

void TfmTnved::PriorYearItemClick()
{
    if (const TTnvNode *node = VSTree->FocusedNode(); node && !node->Code.isEmpty()) {
        const QString code = node->Code;
        VSTree->LocateCode(code, node->Version - 1);
    }
}

void TfmTnved::miCopyCodeClick()
{
    // The clipboard gets the code without spaces, ready to paste into a field that expects plain
    // digits.
    if (const TTnvNode *node = VSTree->FocusedNode(); node && !node->Code.isEmpty())
        CopyTextToClipboard(TnvedCodeWithoutBlanks(node->Code));
}

void TfmTnved::miCopyNameClick()
{
    if (const TTnvNode *node = VSTree->FocusedNode(); node && !node->Text.isEmpty())
        CopyTextToClipboard(node->Text);
}

QString TfmTnved::NotesPageAddress(const QString &linkId)
{
    const QString host = ListValue(ProgramSettings(), QStringLiteral("ТНВЭДАдресПримечаний")).trimmed();
    // The setting holds the host alone; scheme, page and anchor are added below. An empty result
    // tells btnShowPrimClick that no host is configured.
    if (host.isEmpty())
        return {};
    return QStringLiteral("https://%1/files/tnved_notes/80.html#%2").arg(host, linkId);
}

void TfmTnved::btnShowPrimClick()
{
    const TTnvNode *node = VSTree->FocusedNode();
    if (!node || node->LinkId.isEmpty())
        return;
    const QString address = NotesPageAddress(node->LinkId);
    if (address.isEmpty()) {
        ShowInfoMsg(QStringLiteral("Адрес страницы примечаний ТН ВЭД не задан в настройках программы."));
        return;
    }
    const ComPtr<IZRNCEFManager> browser = HostService<IZRNCEFManager>();
    int state = 0;
    QString result;
    const ComPtr<TZRNCEFCallbackParams> callback = MakeCom<TZRNCEFCallbackParams>(1);
    // A missing browser service and a browser call that fails end in the same message.
    if (!browser || browser->ShowBrowserModalEx(address, &state, &result, 0, QString(),
                                                static_cast<IZRNCEFCallback *>(callback.get())) != S_OK)
        ShowInfoMsg(QStringLiteral("Встроенный браузер не запущен."));
}

QString TfmTnved::ExplanationKey(TTnvNode *node) const
{
    if (!node)
        return {};
    // At this level the key is the text before the first dot: "01. Text" gives "01". Text without
    // a dot gives an empty key.
    if (node->Level == 2) {
        const int dot = int(node->Text.indexOf(u'.'));
        return dot < 0 ? QString() : node->Text.left(dot);
    }
    if (!node->Code.isEmpty())
        return node->Code;
    // Reached with an empty code, so the result is the group key or, if that is empty too, an
    // empty string.
    return node->GroupKey.isEmpty() ? node->Code : node->GroupKey;
}

void TfmTnved::btnPrimClick()
{
    const ComPtr<IZRNTnvedExplanations> viewer = HostService<IZRNTnvedExplanations>();
    if (!viewer)
        return;
    // Without a focused node the key is empty, and the viewer is still called with it.
    viewer->ShowExplanation(ExplanationKey(VSTree->FocusedNode()));
}

void TfmTnved::StartDecisionSearch()
{
    ShowDecisionSearch(true, true, HandleOf(this));
}

void TfmTnved::btnGisClick()
{
    ShowGisDocument(HandleOf(this));
}

// --- settings ---

void TfmTnved::LoadSettings()
{
    TData3Ini ini;
    // Comes first because the splitter sizes below are computed from the window's restored height.
    ini.ReadFormPlacement(s_tnvedSection, this);
    QStringList history;
    ini.ReadStrings(s_tnvedSection, QStringLiteral("cbSearch"), history);
    cbSearch->clear();
    cbSearch->addItems(history.mid(0, TnvedSearchHistory));
    // Adding entries makes the first one current; this and the next line let the window open with
    // an empty search box.
    cbSearch->setCurrentIndex(-1);
    cbSearch->setEditText(QString());
    // A stored height of 500 is cut to 300, the same limit the panel itself has.
    const int height =
        std::min(ini.ReadInteger(s_tnvedSection, QStringLiteral("Panel1"), 159), TnvedPanelMax);
    // Both parts get at least 100. A window 754 high with a panel of 159 gives 595 and 159, which
    // the splitter then fits to its real height.
    Splitter->setSizes({std::max(100, this->height() - height), std::max(100, height)});
    // Compared with the exact word that SaveSettings writes; other values count as off.
    miShowAddInfo->setChecked(
        ini.ReadString(s_tnvedSection, QStringLiteral("SHOW_ADDINFO"), QStringLiteral("Нет")) == u"Да");
}

// Mirrors LoadSettings: section, keys and the words "Да" and "Нет" have to match there. It reads
// live widgets, so it must run before they are destroyed.
void TfmTnved::SaveSettings()
{
    TData3Ini ini;
    ini.WriteFormPlacement(s_tnvedSection, this);
    QStringList history;
    for (int i = 0; i < cbSearch->count() && i < TnvedSearchHistory; ++i)
        history << cbSearch->itemText(i);
    ini.WriteStrings(s_tnvedSection, QStringLiteral("cbSearch"), TnvedSearchHistory, history);
    ini.WriteInteger(s_tnvedSection, QStringLiteral("Panel1"), std::min(Panel1->height(), TnvedPanelMax));
    ini.WriteString(s_tnvedSection, QStringLiteral("SHOW_ADDINFO"),
                    miShowAddInfo->isChecked() ? QStringLiteral("Да") : QStringLiteral("Нет"));
}
