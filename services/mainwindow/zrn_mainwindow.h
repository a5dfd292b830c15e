// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/config/zrn_configintf.h"
#include "services/mainwindow/zrn_appwindow.h"
#include "services/modules/appserver.h"

#include <QtCore/QEvent>

#include <memory>

class IThemeManager;
class TStartPaintHold;
class TZRNConfigManager;

// The base of the host program's main window. It owns the configuration
// manager, the theme manager and the server object (its only strong
// reference), starts the system in two phases (when the Python engine is up,
// and once the window is on screen), ends it, broadcasts the life-cycle events
// through the server and answers the host-wide services (messages, folders,
// help, file dialog, program identity). Main thread.
class SERVICES_EXPORT TfmMainWindow : public TfmAppWindow,
                                      public IZRNDbConfigDialog,
                                      public IZRNTablesClosedRunner,
                                      public IZRNAppInfo,
                                      public IZRNFileDialog,
                                      public IZRNHelp,
                                      public IZRNAction,
                                      public IHostMessages,
                                      public IHostPaths,
                                      public IZRNLog
{
    Q_OBJECT

public:
    // The start message, posted 200 ms after the first activation.
    static constexpr QEvent::Type StartMessage = static_cast<QEvent::Type>(QEvent::User + 1);
    static constexpr int StartAction = 1;

    explicit TfmMainWindow(QWidget *owner = nullptr);
    ~TfmMainWindow() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // ---- virtual operations ----
    virtual void GetConfigKey(QString *key);
    virtual void AfterScriptsStarted() {}
    virtual void AfterTablesReopened(int) {}
    virtual void BeforeAppStart();
    virtual void AfterServerStarted();
    virtual void StartProcessing();
    // True when STOPPROCESSING was refused.
    virtual bool StopProcessing();
    virtual void GetSkipModulePattern(QString *pattern) { pattern->clear(); }
    virtual bool ModuleReloadAllowed() { return true; }
    virtual bool CanStart() { return true; }
    HRESULT GetInternalName(QString *name) override;
    HRESULT GetProductName(QString *name) override;
    HRESULT GetFileVersion(QString *version) override;
    HRESULT GetExeName(QString *fileName) override;
    HRESULT GetProgramTitle(QString *title) override;
    HRESULT LogError(const QString &) override { return S_OK; }
    HRESULT LogWarning(const QString &) override { return S_OK; }
    HRESULT LogText(const QString &) override { return S_OK; }
    HRESULT LogDebug(const QString &) override { return S_OK; }
    virtual void GetModulesFolder(QString *folder);
    virtual void RegisterProviders(IZRNServer *server);
    virtual void CreateCoreModules(IZRNServer *server);
    virtual void RegisterModules(IZRNServer *) {}
    virtual ComPtr<IUnknown> GetExtraProvider() { return nullptr; }
    virtual void RegisterExtraProvider(IZRNServer *server);
    virtual void LoadTableStructures();
    // 0 opened now, 1 already active, 2 failed.
    virtual int OpenDatabaseTables(bool check);
    virtual bool MarkTablesOpen();
    virtual bool TablesOpened() { return m_tablesActive; }
    virtual void AfterOpenDatabase() {}

    // ---- overrides of the application window ----
    bool PrepareStatusBar() override;
    int GetDefaultWidth() override;
    int GetDefaultHeight() override;
    int GetCloseCode() override;
    ComPtr<IZRNBusyWindow> CreateBusyWindow(quintptr parent) override;
    bool NeedsCloseQuestion() override;
    void DeferredAction(int code) override;
    void WindowChanged(IZRNWindow *window) override;
    void NoWindow() override;

    // ---- interfaces ----
    HRESULT ShowDbConfig() override;
    bool RunWithTablesClosed(TTablesClosedProc procedure, void *parameter) override;
    HRESULT SelectFile(const QString &title, const QString &filter, const QString &initialFolder,
                       const QString &defaultExt, int mode, QString *fileName) override;
    HRESULT SetHelpFile(const QString &fileName) override;
    HRESULT ShowHelp(int command, int data, quintptr owner) override;
    HRESULT Execute(IUnknown *) override { return S_OK; }
    HRESULT ShowInformation(const QString &text) override;
    HRESULT ShowMessage(const QString &text) override;
    HRESULT ShowWarning(const QString &text) override;
    HRESULT Confirm(const QString &question) override;
    HRESULT GetWorkDirectory(QString *folder) override;
    HRESULT GetTempDirectory(QString *folder) override;
    HRESULT GetProgramDirectory(QString *folder) override;

    // ---- other operations ----
    // The start callback of the Python host (the interpreter runs): the start
    // scripts, the events' routing, the scripts' services; the events held
    // since HoldScriptEvents reach the scripts after them.
    void StartScriptHost();
    // Whether the scripts' start makes what answers the interface (the first
    // question for it while their start waits starts them).
    virtual bool AnsweredAfterScriptsStart(REFIID) { return false; }
    bool UpdateDatabases(bool run);
    bool CheckDatabases(bool run);
    // The database files before the tables open (IDBStartCheck). Without
    // `run`: whether one needs the user or an update first; with it: false
    // when the start is to end.
    bool CheckDatabaseFiles(bool run);
    // The start's look before its tables: true when no file needs the user,
    // no update is due and the read-only databases were told (one look at the
    // files for both).
    bool DatabaseFilesLetTablesOpen();
    bool ActiveTables();
    bool OpenTables();
    // Every exception that reaches the message loop.
    void ApplicationException(const std::exception &error);
    // Every help request: (1, context) or (15, context); raises EZRNError for a missing file.
    bool HelpHandler(int command, int data);

    zrn_server::TAppServer *Server() const { return m_server.get(); }
    IZRNConfig *Config() const { return m_config.get(); }
    IThemeManager *ThemeManager() const { return m_theme.get(); }
    bool TablesFailed() const { return m_tablesFailed; }
    QString HelpFile() const { return m_helpFile; }
    int StartMessagesHandled() const { return m_startMessages; }

protected:
    void FormCreate() override;
    void FormDestroy() override;
    bool FormCloseQuery() override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Fires an event through the server; true when every subscriber accepted.
    bool FireEvent(const char *name);
    void DeferredStart();

private:
    // The table opening after a cancelled update: one question instead of the
    // errors of each database, and another update on request; true when open.
    bool openTablesAfterRefusedUpdate();

private:
    ComPtr<IZRNConfig> m_config;
    ComPtr<zrn_server::TAppServer> m_server;
    ComPtr<IThemeManager> m_theme;
    bool m_tablesFailed = false;
    int m_helpCookie = 0;
    bool m_tablesActive = false;
    QString m_helpFile;
    quintptr m_helpOwner = 0;
    bool m_inHelp = false;
    bool m_mainDestroyed = false;
    bool m_updateRefused = false; // the last CheckDatabases(true) was cancelled by the user
    int m_startMessages = 0;
    // From the first show of a start to its deferred start: the window is
    // painted once, with the list.
    std::unique_ptr<TStartPaintHold> m_paintHold;
};

// The main window of the program run (null before it exists and after it is gone).
SERVICES_EXPORT TfmMainWindow *MainWindow();
