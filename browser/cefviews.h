// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "browser/cefwindow.h"
#include "framework/forms/udform.h"
#include "services/mainwindow/zrn_appwindow.h"

#include <QtCore/QPointer>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class QWebEngineFindTextResult;
class TTBItem;

// The browser windows built on TCEFWindow: the preview with its context menu,
// keys and find window, the web-application window, and the application
// window that hosts one browser window modally. Main thread only.

// "Поиск текста": the find window of a preview.
class BROWSER_EXPORT TCEFFind : public TDForm
{
    Q_OBJECT

public:
    explicit TCEFFind(QWidget *parent = nullptr);

    void SetPage(QWebEnginePage *page) { m_page = page; }
    // Searches forwards or backwards, continuing the search under way.
    void FindNext(bool backward = false);
    // Ends the search and clears the page's selection.
    void StopFind();

    QLineEdit *FindTextEdt = nullptr;
    QPushButton *FindPrevBtn = nullptr;
    QPushButton *FindNextBtn = nullptr;
    bool SearchStarted = false;
    // The last answer: the match shown (1-based, 0 none) and how many there are.
    int ActiveMatch = 0;
    int MatchCount = 0;
    int Answers = 0;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

private:
    void textChanged(const QString &text);
    QPointer<QWebEnginePage> m_page;
};

// Context menu commands of a preview.
enum TCEFPreviewCommand {
    cefPrint = 26501,
    cefSavePdf = 26502,
    cefShowDevTools = 26503,
    cefHideDevTools = 26504,
    cefPdfSettings = 26505,
    cefFind = 26506,
};

// A browser window for print previews of HTML documents.
class BROWSER_EXPORT TCEFPreview : public TCEFWindow
{
    Q_OBJECT

public:
    TCEFPreview(const QString &url, bool runCloseHandlers, bool privateContext, IUnknown *context,
                IZRNCEFCallback *callback = nullptr, QWidget *owner = nullptr);
    ~TCEFPreview() override;

    // The page's menu (the caller owns it), each item's command in its data.
    QMenu *BuildContextMenu();
    void ContextMenuCommand(int command);
    void ShowFind();
    TCEFFind *FindWindow() const { return m_find; }
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

protected:
    bool PageKey(QKeyEvent *event) override;
    void PageContextMenu(QContextMenuEvent *event) override;

private:
    TCEFFind *m_find = nullptr;
};

// "Web приложение": the window of web applications and registry pages; its
// navigation tool bar is hidden.
class BROWSER_EXPORT TCEFBrowser : public TCEFPreview
{
    Q_OBJECT

public:
    TCEFBrowser(const QString &url, bool runCloseHandlers, bool privateContext, IUnknown *context,
                IZRNCEFCallback *callback = nullptr, QWidget *owner = nullptr);

    QToolBar *Toolbar = nullptr;
    QAction *BackItem = nullptr;
    QAction *ForwardItem = nullptr;
    QAction *ReloadItem = nullptr;
    QAction *findItem = nullptr;
    QAction *MenuItem = nullptr;
};

// The application window that shows one browser window modally: "Печать"
// (Ctrl+P) and "Сохранить PDF" (Ctrl+S); the page's result code ends it,
// closing the docked window ends it with 2.
class BROWSER_EXPORT TfmCEFAppWindow : public TfmAppWindow
{
    Q_OBJECT

public:
    explicit TfmCEFAppWindow(QWidget *owner = nullptr);

    HRESULT SetModalResult(int value) override;
    void AfterCreate() override;

    int ResultCode = 2;
    TTBItem *PrintItem = nullptr;
    TTBItem *SaveAsPDF = nullptr;
};

// The application window of the browser manager and of zrncef.show: no owner,
// no status bar, the main menu hidden (and the tool bar with `hideToolbar`),
// a tool window when asked.
BROWSER_EXPORT TfmCEFAppWindow *NewAppWindow(bool toolWindow, bool hideToolbar);
