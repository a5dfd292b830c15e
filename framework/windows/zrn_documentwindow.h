// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_documentintf.h"
#include "framework/windows/zrn_window.h"

#include <QtCore/QEvent>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

class QToolBar;
class QVBoxLayout;
class TTBCustomItem;
class TTBItemView;
class TZRNActionItem;
class TZRNItemManager;

// The base of every document window: its own tool bar and the menu and
// tool-bar contributions it merges into the application window through item
// managers while it is docked, a 100 ms delayed action, grid layouts kept in
// Data3.ini, context help, and the optional document services (print,
// output, check, find, lock) that the main window asks for: each is offered
// only when the matching Can... answers true. Lives by its use count (see
// TZRNWindow). Main thread.
class FRAMEWORK_EXPORT TfmDocumentWindow : public TZRNWindow,
                                           public IZRNDocumentLock,
                                           public IWindowDoubleBuffer,
                                           public IZRNDocumentFind,
                                           public IZRNDocumentCheck,
                                           public IZRNDocumentOutput,
                                           public IZRNDocumentPrint,
                                           public IWindowCaption,
                                           public IWindowNotify,
                                           public IDocumentKind
{
    Q_OBJECT

public:
    static constexpr QEvent::Type FreeItemManagersEvent = static_cast<QEvent::Type>(QEvent::User + 0x54E);
    static constexpr QEvent::Type DeferredUpdateEvent = static_cast<QEvent::Type>(QEvent::User + 0x54F);
    static constexpr QEvent::Type ReleaseFormEvent = static_cast<QEvent::Type>(QEvent::User + 0xB021);

    TfmDocumentWindow(QWidget *owner, IUnknown *context);
    ~TfmDocumentWindow() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNWindow::AddRef(); }
    ULONG Release() override { return TZRNWindow::Release(); }

    // The interfaces' operations.
    HRESULT Lock(QObject *sender) override;
    HRESULT SetDoubleBuffered(bool on) override;
    HRESULT Find(QObject *sender) override;
    HRESULT Check(QObject *sender) override;
    HRESULT Output(QObject *sender) override;
    HRESULT Print(QObject *sender) override;
    HRESULT GetCaption(QString *text) override;
    HRESULT SetCaption(const QString &text) override;
    HRESULT Notify(IUnknown *parameter) override;
    int GetDocumentKind() override { return -1; }

    // The virtual operations, in their order.
    virtual void CreateItemManagers(IUnknown *context);
    virtual void FreeItemManagers();
    virtual void ContextAssigned(IUnknown *context);
    virtual void PostDeferredUpdate();
    virtual void DeferredUpdate() {}
    virtual void ThemeApplied(IThemeManager *theme) { (void)theme; }
    virtual void DelayedAction(int code) { (void)code; }
    virtual void FocusChanged(QWidget *control) { (void)control; }
    virtual void LoadGridLayouts();
    virtual void SaveGridLayouts();
    virtual void BeforeLeave() {}
    virtual void RebuildMainMenu();
    virtual bool CanPrint() { return false; }
    virtual bool CanOutput() { return false; }
    virtual bool CanCheck() { return false; }
    virtual bool CanFind() { return false; }
    virtual bool CanLock() { return false; }

    void StartDelayedAction(int code);
    int PendingAction() const { return m_pendingAction; }
    // The context's IWindowNotify, then the window's own Notify.
    void NotifyContext(IUnknown *parameter);
    // The deferred free: with a context the window manager undocks the window.
    void ReleaseForm();

    // Overridden operations of the bases.
    bool GetHelpContext(QString &helpFile, int &command, int &data) override;
    HRESULT ApplyTheme(IThemeManager *theme) override;
    void BeforeHide() override;
    HRESULT SetContext(IUnknown *context) override;
    HRESULT PassHistoryLink(IUnknown *sender, IZRNWindow *window) override;
    HRESULT WindowActivated() override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    // The form's components.
    QWidget *TBDock1() const { return m_dock; }
    QToolBar *Toolbar() const { return m_toolbar; }
    TTBCustomItem *ToolbarItems() const { return m_toolbarItems; }
    TTBCustomItem *MainMenu() const { return m_mainMenu; }
    TTBCustomItem *MainMenuRootItem() const { return m_mainMenuRoot; }
    TTBCustomItem *MainToolbar() const { return m_mainToolbar; }
    // Where subclasses place their controls.
    QWidget *ClientArea() const { return m_client; }
    QVBoxLayout *FrameLayout() const { return m_layout; }

    TZRNItemManager *MenuItemManager() const { return m_menuManager; }
    TZRNItemManager *ToolbarItemManager() const { return m_toolbarManager; }
    IZRNHistoryManager *HistoryManager() const { return m_history.get(); }
    IZRNServer *Server() const { return m_server.get(); }
    bool GridLayoutsEnabled() const { return m_gridLayouts; }
    void SetGridLayoutsEnabled(bool on) { m_gridLayouts = on; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    virtual void FormCreate();
    virtual void FormActivate();
    virtual void FormDestroy();

private:
    void focusChanged(QWidget *old, QWidget *now);

    QVBoxLayout *m_layout;
    QWidget *m_dock;
    QToolBar *m_toolbar;
    QWidget *m_client;
    TTBCustomItem *m_toolbarItems;
    TTBItemView *m_toolbarView;
    TTBCustomItem *m_mainMenu;
    TTBCustomItem *m_mainMenuRoot;
    TTBCustomItem *m_mainToolbar;
    TZRNItemManager *m_menuManager = nullptr;
    TZRNItemManager *m_toolbarManager = nullptr;
    ComPtr<TZRNActionItem> m_ownToolbar;
    ComPtr<IZRNHistoryManager> m_history;
    ComPtr<IZRNServer> m_server;
    QTimer m_delayTimer;
    int m_pendingAction = -1;
    bool m_activated = false;
    bool m_gridLayouts = false;
    bool m_destroyed = false;
    QStringList *m_bufferedNames = nullptr;
};
