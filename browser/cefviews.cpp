// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefviews.h"

#include "browser/cefpdf.h"
#include "framework/menus/tbitem.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QFont>
#include <QtGui/QKeyEvent>
#include <QtWebEngineCore/QWebEngineFindTextResult>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>

// --- the find window -------------------------------------------------------------------------------

TCEFFind::TCEFFind(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("CEFFind"));
    setWindowTitle(QStringLiteral("Поиск текста"));
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    FindTextEdt = new QLineEdit(this);
    FindTextEdt->setObjectName(QStringLiteral("FindTextEdt"));
    FindTextEdt->setFixedWidth(492);
    QFont bold = font();
    bold.setBold(true);
    FindPrevBtn = new QPushButton(QStringLiteral("<"), this);
    FindPrevBtn->setObjectName(QStringLiteral("FindPrevBtn"));
    FindNextBtn = new QPushButton(QStringLiteral(">"), this);
    FindNextBtn->setObjectName(QStringLiteral("FindNextBtn"));
    // There is nothing to search for yet; textChanged enables the buttons as soon as the field
    // holds text.
    for (QPushButton *b : {FindPrevBtn, FindNextBtn}) {
        b->setFont(bold);
        b->setEnabled(false);
    }
    layout->addWidget(FindTextEdt);
    layout->addStretch();
    layout->addWidget(FindPrevBtn);
    layout->addWidget(FindNextBtn);
    resize(554, 33);
    connect(FindTextEdt, &QLineEdit::textChanged, this, &TCEFFind::textChanged);
    connect(FindNextBtn, &QPushButton::clicked, this, [this] { FindNext(false); });
    connect(FindPrevBtn, &QPushButton::clicked, this, [this] { FindNext(true); });
}

void TCEFFind::FindNext(bool backward)
{
    const QString text = FindTextEdt->text();
    // An empty text would end the search instead of moving on, so it is left to StopFind.
    if (!m_page || text.isEmpty())
        return;
    // the runtime goes on from the match shown while the text stays the same;
    // a new search starts from the top
    if (!SearchStarted) {
        // Searching for an empty text ends the previous search and clears its marks; the selection
        // goes too, as the next search could otherwise begin from it.
        m_page->findText(QString());
        m_page->runJavaScript(QStringLiteral("window.getSelection().removeAllRanges();"));
    }
    // The answer comes later, when the find window may already be deleted.
    QPointer<TCEFFind> self(this);
    m_page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                     [self](const QWebEngineFindTextResult &result) {
                         if (!self)
                             return;
                         self->ActiveMatch = result.activeMatch();
                         self->MatchCount = result.numberOfMatches();
                         // Counts answers with no matches as well, which tells "nothing found"
                         // from "no answer yet".
                         ++self->Answers;
                     });
    // Set when the search is asked for, not when it is answered, so a quick second click moves to
    // the next match instead of starting over.
    SearchStarted = true;
}

void TCEFFind::StopFind()
{
    if (m_page)
        m_page->findText(QString());
    SearchStarted = false;
    ActiveMatch = MatchCount = 0;
}

void TCEFFind::textChanged(const QString &text)
{
    const bool any = !text.isEmpty();
    FindPrevBtn->setEnabled(any);
    FindNextBtn->setEnabled(any);
    if (any) {
        // The search follows the typing: "a" and then "ab" are two searches, each from the top of
        // the page.
        SearchStarted = false; // another text: a new search
        FindNext(false);
    } else {
        StopFind();
    }
}

void TCEFFind::showEvent(QShowEvent *event)
{
    TDForm::showEvent(event);
    // Clearing the field would otherwise call textChanged, and through it StopFind, on every show.
    // With the signal held back, the buttons and the flag have to be reset by hand below.
    const QSignalBlocker quiet(FindTextEdt);
    FindTextEdt->clear();
    FindPrevBtn->setEnabled(false);
    FindNextBtn->setEnabled(false);
    SearchStarted = false;
}

void TCEFFind::closeEvent(QCloseEvent *event)
{
    StopFind();
    TDForm::closeEvent(event);
}

void TCEFFind::changeEvent(QEvent *event)
{
    TDForm::changeEvent(event);
    // Hiding this way does not stop the search, so its marks stay on the page. The next show
    // resets SearchStarted, and the first search after it clears them.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        hide();
}

void TCEFFind::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Escape) {
        // A key of 0 marks the key as used up. hide() sends no close event, so StopFind must be
        // called here and not left to closeEvent.
        key = 0;
        StopFind();
        hide();
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

// --- the preview -----------------------------------------------------------------------------------

TCEFPreview::TCEFPreview(const QString &url, bool runCloseHandlers, bool privateContext, IUnknown *context,
                         IZRNCEFCallback *callback, QWidget *owner)
    : TCEFWindow(url, runCloseHandlers, privateContext, context, callback, owner)
{
    setWindowTitle(QStringLiteral("CEFPreview"));
    m_find = new TCEFFind(this);
}

TCEFPreview::~TCEFPreview()
{
    // As a child the find window would otherwise be deleted only by QWidget's destructor, after
    // the parts of TCEFWindow are gone. Deleting it here also takes it off the parent's list, so
    // it is not deleted twice.
    delete m_find;
}

QMenu *TCEFPreview::BuildContextMenu()
{
    auto *menu = new QMenu(this);
    const auto add = [menu](int command, const QString &caption, const QKeySequence &keys) {
        QAction *a = menu->addAction(caption);
        // The command number travels in the action's data, and PageContextMenu reads it back from
        // the chosen action.
        a->setData(command);
        a->setShortcut(keys);
    };
    add(cefFind, QStringLiteral("Поиск..."), QKeySequence(QStringLiteral("Ctrl+F")));
    menu->addSeparator();
    add(cefPrint, QStringLiteral("Печать..."), QKeySequence(QStringLiteral("Ctrl+P")));
    menu->addSeparator();
    add(cefSavePdf, QStringLiteral("Сохранить как PDF..."), QKeySequence(QStringLiteral("Ctrl+S")));
    add(cefPdfSettings, QStringLiteral("Настройка конвертации в PDF..."), QKeySequence());
    menu->addSeparator();
    // One place in the menu serves both commands, so the menu has to be built anew for each
    // opening to match the present state.
    if (DevToolsVisible())
        add(cefHideDevTools, QStringLiteral("Скрыть код"), QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    else
        add(cefShowDevTools, QStringLiteral("Просмотреть код"), QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    return menu;
}

void TCEFPreview::ContextMenuCommand(int command)
{
    switch (command) {
    case cefPrint:
        PrintPage();
        break;
    case cefSavePdf:
        SaveAsPDF();
        break;
    case cefShowDevTools:
        // Queued, so the developer tools open or close only after the menu's event has been dealt
        // with; the find window is treated the same way.
        QMetaObject::invokeMethod(
            this, [this] { ShowDevTools(); }, Qt::QueuedConnection);
        break;
    case cefHideDevTools:
        QMetaObject::invokeMethod(
            this, [this] { HideDevTools(); }, Qt::QueuedConnection);
        break;
    case cefPdfSettings: {
        // The call needs variables for its values, but none of them is used afterwards.
        double w = 0, h = 0;
        bool open = false, landscape = false;
        GetPDFPageSettings(PDFKind, w, h, false, open, landscape);
        break;
    }
    case cefFind:
        QMetaObject::invokeMethod(
            this, [this] { ShowFind(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void TCEFPreview::PageContextMenu(QContextMenuEvent *event)
{
    QMenu *menu = BuildContextMenu();
    QAction *chosen = menu->exec(event->globalPos());
    // The number is read before the menu is deleted because the action belongs to the menu. Zero
    // means that nothing was chosen, so no command may have the number 0.
    const int command = chosen ? chosen->data().toInt() : 0;
    delete menu;
    if (command)
        ContextMenuCommand(command);
}

void TCEFPreview::ShowFind()
{
    // The page is handed over at each opening, since it may differ from last time, and before
    // show(), whose event resets the search. The focus comes last so that typing goes straight
    // into the field.
    m_find->SetPage(Page());
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
    m_find->FindTextEdt->setFocus();
}

bool TCEFPreview::PageKey(QKeyEvent *event)
{
    // The base class has the first say, and a key it used goes no further. True means the key is
    // used up and the page should not get it.
    if (TCEFWindow::PageKey(event))
        return true;
    // Only Ctrl is tested and other modifiers are ignored, so Ctrl+Shift+F opens the find window
    // just as Ctrl+F does.
    if (!(event->modifiers() & Qt::ControlModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_F:
        ShowFind();
        return true;
    case Qt::Key_P:
        PrintPage();
        return true;
    case Qt::Key_S:
        SaveAsPDF();
        return true;
    default:
        return false;
    }
}

void TCEFPreview::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Handles keys that reach the form instead of the page. If the base class used the key and set
    // it to 0, the test below no longer matches.
    TCEFWindow::FormKeyDown(key, shift);
    if (key == Qt::Key_F && (shift & Qt::ControlModifier)) {
        key = 0;
        ShowFind();
    }
}

// --- the web-application window --------------------------------------------------------------------

TCEFBrowser::TCEFBrowser(const QString &url, bool runCloseHandlers, bool privateContext, IUnknown *context,
                         IZRNCEFCallback *callback, QWidget *owner)
    : TCEFPreview(url, runCloseHandlers, privateContext, context, callback, owner)
{
    setWindowTitle(QStringLiteral("Web приложение"));
    Toolbar = new QToolBar(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    BackItem = Toolbar->addAction(QStringLiteral("Назад"));
    ForwardItem = Toolbar->addAction(QStringLiteral("Вперед"));
    ReloadItem = Toolbar->addAction(QStringLiteral("Обновить"));
    Toolbar->addSeparator();
    findItem = Toolbar->addAction(QStringLiteral("Поиск"));
    Toolbar->addSeparator();
    MenuItem = Toolbar->addAction(QStringLiteral("Меню"));
    auto *menu = new QMenu(Toolbar);
    for (int i = 1; i <= 6; ++i)
        menu->addAction(QStringLiteral("Menu %1").arg(i));
    MenuItem->setMenu(menu);
    Toolbar->setVisible(false);
    // The layout is turned to run from top to bottom so that the toolbar sits above the page. With
    // another kind of layout the toolbar is not placed in it.
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) {
        box->setDirection(QBoxLayout::TopToBottom);
        box->insertWidget(0, Toolbar);
    }
    // The buttons' state is refreshed only when a load ends, so it may be out of date at a click;
    // the handler asks the history again and does nothing without a page.
    connect(BackItem, &QAction::triggered, this, [this] {
        if (Page() && Page()->history()->canGoBack())
            Page()->history()->back();
    });
    connect(ForwardItem, &QAction::triggered, this, [this] {
        if (Page() && Page()->history()->canGoForward())
            Page()->history()->forward();
    });
    connect(ReloadItem, &QAction::triggered, this, [this] { Reload(); });
    connect(findItem, &QAction::triggered, this, [this] { ShowFind(); });
    connect(this, &TCEFWindow::LoadEnded, this, [this] {
        BackItem->setEnabled(Page() && Page()->history()->canGoBack());
        ForwardItem->setEnabled(Page() && Page()->history()->canGoForward());
    });
}

// --- the application window ------------------------------------------------------------------------

TfmCEFAppWindow::TfmCEFAppWindow(QWidget *owner) : TfmAppWindow(owner)
{
    setObjectName(QStringLiteral("fmCEFAppWindow"));
}

void TfmCEFAppWindow::AfterCreate()
{
    TfmAppWindow::AfterCreate();
    SetCloseModalResult(2);
    PrintItem = new TTBItem(this, QStringLiteral("Печать"));
    PrintItem->setObjectName(QStringLiteral("PrintItem"));
    PrintItem->SetShortCut(TextToShortCut(u"Ctrl+P"));
    SaveAsPDF = new TTBItem(this, QStringLiteral("Сохранить PDF"));
    SaveAsPDF->setObjectName(QStringLiteral("SaveAsPDF"));
    SaveAsPDF->SetShortCut(TextToShortCut(u"Ctrl+S"));
    // The window is looked up at each click, not once here, because another may be docked by then.
    // If it offers no IZRNCEFWindow, the click does nothing.
    const auto docked = [this]() -> ComPtr<IZRNCEFWindow> {
        return ComPtr<IUnknown>(CurrentWindow()).As<IZRNCEFWindow>();
    };
    PrintItem->OnClick = [docked](QObject *) {
        if (const ComPtr<IZRNCEFWindow> w = docked())
            w->PrintPage();
    };
    SaveAsPDF->OnClick = [docked](QObject *) {
        if (const ComPtr<IZRNCEFWindow> w = docked())
            w->SaveAsPDF();
    };
    ToolbarRoot()->Add(PrintItem);
    ToolbarRoot()->Add(SaveAsPDF);
}

HRESULT TfmCEFAppWindow::SetModalResult(int value)
{
    // Kept in a field of its own so that ZrncefShow can still read the code after ShowAppWindow
    // has returned.
    ResultCode = value;
    return TfmAppWindow::SetModalResult(value);
}

TfmCEFAppWindow *NewAppWindow(bool toolWindow, bool hideToolbar)
{
    // The window has no owner, so the caller must delete it, as ZrncefShow does through its
    // unique_ptr. The status bar and toolbar are switched before Create, the menu after it.
    auto *window = new TfmCEFAppWindow(nullptr);
    window->SetStatusBarEnabled(false);
    if (hideToolbar)
        window->SetToolbarEnabled(false);
    window->Create();
    window->SetBarsVisibility(1, 1); // the main menu hidden
    if (toolWindow)
        window->setWindowFlag(Qt::Tool, true);
    return window;
}
