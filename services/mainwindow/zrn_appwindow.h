// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "framework/jobs/busyintf.h"
#include "framework/core/imagelist.h"
#include "framework/core/zrn_hostintf.h"
#include "framework/windows/zrn_windowintf.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/mainwindow/zrn_topcontrol.h"
#include "platform/modulekit/modulesintf.h"
#include "services/python/scripthostintf.h"
#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

class QMenuBar;
class QToolBar;
class QBoxLayout;
class TDockPanel;
class TTBCustomItem;
class TTBItem;
class TTBItemView;
class TZRNHistoryManager;
namespace zrn_panels {
class TPanelFactory;
}

// An image list the application window registered for a foreign one: a copy
// of its pictures, or (with a drawer) as many entries drawn by the drawer.
// The drawer gets the QPainter's address as its device context, valid during
// the call. Owned by the window.
class SERVICES_EXPORT TZRNImageList : public TImageList
{
    Q_OBJECT

public:
    TZRNImageList(int width, int height, QObject *owner);
    ~TZRNImageList() override;

    IModuleImageDraw *Drawer() const { return m_drawer.get(); }
    void SetDrawer(IModuleImageDraw *drawer) { m_drawer = drawer; }
    void Draw(QPainter &painter, int x, int y, int index, bool enabled = true) const override;

private:
    ComPtr<IModuleImageDraw> m_drawer;
};

// The base of every top-level application window: a menu bar and a tool bar
// on top, one embedded window (IZRNWindow) at a time in the dock below with a
// navigation history, a script status bar at the bottom, its size and place
// in Data3.ini, image lists, a busy state, deferred actions and a close
// query. Its interfaces do not count references: it lives by its Qt owner.
// Make it with CreateAppWindow, which runs the creation steps. Main thread.
class SERVICES_EXPORT TfmAppWindow : public TZRNThemeForm,
                                     public IZRNBusy,
                                     public IZRNScreenFreeze,
                                     public IZRNBarsVisibility,
                                     public IZRNImageListRegistry,
                                     public IWindowCaption,
                                     public IZRNIdentity,
                                     public IWindowChain,
                                     public IZRNWindowHandle,
                                     public IZRNNoCloseButton,
                                     public IHostKeyHandler,
                                     public IZRNModalResult,
                                     public IZRNUpdatable,
                                     public IZRNShowAppWindow,
                                     public IZRNWindowService,
                                     public IWindowNotify,
                                     public IZRNWindowManager
{
    Q_OBJECT

public:
    static constexpr int CloseWindowAction = 101;
    static constexpr int WindowButtonGroup = 10000;

    explicit TfmAppWindow(QWidget *owner = nullptr);
    ~TfmAppWindow() override;

    // The creation steps after construction: BeforeCreate, FormCreate,
    // AfterCreate, LoadWindowState; the busy state cleared.
    void Create();
    // Ends the window in a process that leaves without its teardown
    // (ProcessLeavesWithoutTeardown) as its destruction would, in the same
    // order: the most derived class's end (FormDestroy), the window hidden,
    // then what it holds deleted, but for what only frees memory as it goes
    // (its menus, bars and image lists, and Qt's own objects, all the way
    // down), which stays to the process's end with the window itself. A
    // window, panel or control it holds still goes, saving what it saves.
    // The window is not used after it.
    void EndWithProcess();

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // ---- virtual operations ----
    virtual bool PrepareStatusBar();
    virtual bool HasWindow();
    virtual void GetStateSection(QString *section);
    virtual int GetDefaultWidth();
    virtual int GetDefaultHeight();
    virtual void BeforeCreate() {}
    virtual void AfterCreate() {}
    virtual void BeforeShowWindow() {}
    // 1 refuses the close.
    virtual int GetCloseCode() { return 0; }
    virtual ComPtr<IZRNBusyWindow> CreateBusyWindow(quintptr parent);
    virtual bool NeedsCloseQuestion();
    virtual bool CanCloseWindow();
    virtual void SaveWindowState(const QString &section);
    virtual void LoadWindowState(const QString &section);
    virtual void DeferredAction(int code);
    virtual void WindowChanged(IZRNWindow *) {}
    virtual void BeforeWindowHide(IZRNWindow *) {}
    int ShowAppWindow(int mode, IUnknown *parameter) override;
    virtual void ShowPreviousWindow();
    virtual void NoWindow() {}
    HRESULT PassHistoryLink(IUnknown *sender, IZRNWindow *window) override;
    HRESULT BeginBusyWindow(IZRNBusyWindow **window) override;

    // ---- interfaces ----
    HRESULT EndBusyWindow() override;
    HRESULT GetBusyWindow(IZRNBusyWindow **window) override;
    HRESULT FreezeView() override;
    HRESULT UnfreezeView() override;
    HRESULT SetBarsMode(int) override { return S_OK; }
    HRESULT SetBarsVisibility(int bars, int mode) override;
    HRESULT RegisterDrawnImageList(quintptr imageList, int height, int width,
                                   IModuleImageDraw *drawer) override;
    HRESULT UnregisterImageList(quintptr imageList) override;
    HRESULT GetCaption(QString *caption) override;
    HRESULT SetCaption(const QString &caption) override;
    qint64 GetIdentity() override;
    quintptr GetWindowHandle() override;
    HRESULT SuppressCloseButton() override;
    HRESULT ProcessKey(IUnknown *sender, int *key) override;
    int GetModalResult() override { return result(); }
    HRESULT SetModalResult(int value) override;
    HRESULT BeginUpdate() override;
    HRESULT EndUpdate() override;
    HRESULT IsUpdating() override { return m_busyCount >= 1 ? S_OK : S_FALSE; }
    HRESULT GetCurrentWindow(IUnknown **window) override;
    HRESULT Notify(IUnknown *parameter) override;
    HRESULT ShowWindow(IZRNWindow *window) override;
    quintptr GetMainWindowHandle() override;
    HRESULT RegisterImageList(quintptr imageList, int height, int width) override;
    HRESULT GetImageList(quintptr imageList, QObject **object) override;

    // ---- other operations ----
    void CloseCurrentWindow();
    void PostDeferredAction(int code);
    void BeginBusy();
    void EndBusy();
    void SetKeepWindow(bool keep) { m_keep = keep; }
    void ClearWindow();
    void UpdateCaption(IZRNWindow *window);
    // "_TEST" when a file ".test" lies in the program's folder.
    static QString GetTestModeSuffix();

    // ---- state for subclasses and tests ----
    IZRNWindow *CurrentWindow() const { return m_window.get(); }
    bool Closing() const { return m_closing; }
    bool Activated() const { return m_activated; }
    bool ActivationDone() const { return m_activationDone; }
    int BusyCount() const { return m_busyCount; }
    int PendingAction() const { return m_deferredCode; }
    void SetStatusBarEnabled(bool on) { m_statusBarEnabled = on; }
    void SetToolbarEnabled(bool on) { m_toolbarEnabled = on; }
    int CloseModalResult() const { return m_closeModalResult; }
    // The modal result when the docked window closes.
    void SetCloseModalResult(int value) { m_closeModalResult = value; }
    IZRNStatusBar *StatusBar() const { return m_statusBar.get(); }
    IZRNAppStatus *AppStatus() const { return m_appStatus.get(); }
    TTopControl *Snapshot() const { return m_snapshot.data(); }
    QMenuBar *MainMenuBar() const { return m_menuBar; }
    QToolBar *MainToolBar() const { return m_toolBar; }
    TTBCustomItem *MainMenuRoot() const { return m_menuRoot; }
    TTBCustomItem *ToolbarRoot() const { return m_toolbarRoot; }
    TTBItem *WindowButton() const { return m_windowButton; }
    TDockPanel *WindowDock() const { return m_windowDock; }
    IZRNHistoryManager *History() const;
    int ImageListCount() const { return static_cast<int>(m_imageLists.size()); }

protected:
    virtual void FormCreate();
    virtual void FormDestroy();
    virtual void FormActivate();
    // Answers whether the window may close; see the close sequence.
    virtual bool FormCloseQuery();
    virtual void FormClose();

    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void reject() override {}

    void SetBaseCaption(const QString &caption) { m_baseCaption = caption; }
    const QString &BaseCaption() const { return m_baseCaption; }
    bool m_closing = false;

private:
    void timerFired();
    void updateToolbarVisibility();
    void placePanel(TDockPanel *panel, int alignment);
    TZRNImageList *findImageList(quintptr handle) const;
    TZRNImageList *addImageList(quintptr handle, int height, int width);

    QBoxLayout *m_topLayout = nullptr;
    QBoxLayout *m_middleLayout = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QToolBar *m_toolBar = nullptr;
    TTBCustomItem *m_menuRoot = nullptr;
    TTBCustomItem *m_toolbarRoot = nullptr;
    TTBItemView *m_menuView = nullptr;
    TTBItemView *m_toolbarView = nullptr;
    TDockPanel *m_windowDock = nullptr;
    QTimer m_timer;

    QList<QPointer<QWidget>> m_disabledWindows;
    int m_busyCount = 0;
    TTBItem *m_windowButton = nullptr;
    ComPtr<IZRNMainMenu> m_mainMenu;
    ComPtr<IZRNToolbar> m_toolbar;
    int m_deferredCode = -1;
    bool m_activated = false;
    bool m_activationDone = false;
    QPointer<QWidget> m_focus;
    QList<TZRNImageList *> m_imageLists;
    QList<quintptr> m_imageListKeys;
    QString m_baseCaption;
    bool m_suppressButton = false;
    bool m_keep = false;
    bool m_modal = false;
    ComPtr<TZRNHistoryManager> m_history;
    QPointer<TTopControl> m_snapshot;
    ComPtr<zrn_panels::TPanelFactory> m_panelFactory;
    ComPtr<IZRNStatusBar> m_statusBar;
    ComPtr<IZRNAppStatus> m_appStatus;
    qint64 m_identity = 0;
    bool m_statusBarEnabled = true;
    ComPtr<IZRNBusyWindow> m_busyWindow;
    bool m_toolbarEnabled = true;
    int m_closeModalResult = 10000;

    ComPtr<IZRNWindow> m_window;
    bool m_inCloseQuery = false;
    bool m_destroyed = false;
    bool m_created = false;
};

// Constructs a window and runs its creation steps.
template <typename T, typename... Args> T *CreateAppWindow(Args &&...args)
{
    auto *window = new T(std::forward<Args>(args)...);
    window->Create();
    return window;
}
