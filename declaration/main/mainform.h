// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/main/mainintf.h"
#include "framework/windows/zrn_locatorintf.h"
#include "services/config/zrn_configintf.h"
#include "services/mainwindow/zrn_mainwindow.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

class TVersionStatusManager;

class TTBCustomItem;
class TTBItem;
class TTBSubmenuItem;

// The main window of the declaration program: the menus and tool bar of the
// customs declaration, the window dispatcher through which every document
// window opens (OpenDocumentWindow), the program's module classes fed to the
// module manager, its share of start-up and shutdown, and the host interfaces
// that document windows, modules and scripts ask of it by identifier. One per
// process, made after the declaration data module; its interfaces count no
// references (it lives by its Qt ownership). Main thread.
class DECLARATION_EXPORT TfmMain : public TfmMainWindow,
                                   public IZRNWorkplace,
                                   public ICurrentDeclaration,
                                   public IZRNDeclBlock,
                                   public IZRNNoValid,
                                   public IZRNDeclTexts,
                                   public IZRNDeclTables,
                                   public IZRNTypeConditions,
                                   public IZRNDeclConditions,
                                   public IZRNTableMarks,
                                   public IZRNDeclDelete,
                                   public IZRNDeclNumberCheck,
                                   public IZRNSelectND,
                                   public IZRNShowWindowByClass,
                                   public IZRNSessionInfo,
                                   public IZRNSystemForm,
                                   public IZRNShowWindow,
                                   public IZRNCurrentId
{
    Q_OBJECT

public:
    // The window messages the main window takes, as event types (QEvent::User + number).
    static constexpr int MessageNothing = 0x40D;
    static constexpr int MessageReapplyTheme = 0x415;
    static constexpr int MessageAbout = 0x416;
    static constexpr int MessageXmlArchive = 0x41A;
    static constexpr int MessageSyncScript = 0x47B;
    // Sent to a shown document window before another one replaces it.
    static constexpr int MessageFocusChanged = 0xB007;
    static QEvent::Type MessageEvent(int message)
    {
        return static_cast<QEvent::Type>(QEvent::User + message);
    }

    // The plug-in skip pattern of the start scripts.
    static QString SkipModulePattern();

    explicit TfmMain(QWidget *owner = nullptr);
    ~TfmMain() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // ---- operations of the main-window bases ----
    HRESULT GetProgramTitle(QString *title) override;
    void GetSkipModulePattern(QString *pattern) override { *pattern = SkipModulePattern(); }
    // The module hooks: the base's work, then RegisterBuiltinModules,
    // RegisterDatabaseModules and RegisterServiceModules.
    void RegisterProviders(IZRNServer *server) override;
    void CreateCoreModules(IZRNServer *server) override;
    void RegisterModules(IZRNServer *server) override;
    void AfterScriptsStarted() override;
    bool AnsweredAfterScriptsStart(REFIID iid) override;
    // Opens Decl on the last declaration; true when Decl is open.
    bool MarkTablesOpen() override;
    bool TablesOpened() override;
    void NoWindow() override;
    void AfterServerStarted() override;
    void AfterTablesReopened(int result) override;
    int GetCloseCode() override;
    void WindowChanged(IZRNWindow *window) override;
    HRESULT ProcessKey(IUnknown *sender, int *key) override;
    // The state notification: refreshes the command states; an object is
    // passed on to the active document window.
    HRESULT Notify(IUnknown *parameter) override;
    using TfmAppWindow::ShowWindow;

    virtual void RegisterBuiltinModules(IZRNServer *server);
    virtual void RegisterDatabaseModules(IZRNServer *server);
    virtual void RegisterServiceModules(IZRNServer *server);
    // The module of a class through IModuleProvider; a class no module
    // offers gives none, any other error propagates.
    ComPtr<IZRNModule> GetOptionalModule(IZRNServer *server, const CLSID &clsid);

    // ---- the window dispatcher ----
    // The window of the kind (already shown, or made and shown in the dock), or none.
    ComPtr<IZRNWindow> OpenDocumentWindow(int kind);
    void ShowDocumentWindow(int kind) { OpenDocumentWindow(kind); }
    // Calls the one method of a document interface of the active window.
    bool CallActiveWindowService(REFIID iid, QObject *argument = nullptr);
    void InvokeActiveWindow(REFIID iid);
    bool WindowOpening() const { return m_windowOpening; }

    // ---- commands and states ----
    void UpdateMainMenuState();
    void MarkExistingDocuments();
    void CloneMenuItems(TTBCustomItem *source, TTBCustomItem *target, const QString &suffix);
    bool CheckDeclTypeSet();
    void RegenerateDeclTexts(const QString &nd);
    // The reload check before the list or the main sheet opens.
    void ReloadIfDeclMarked();
    bool CanGoBackOnEsc();
    // The item (menu or tool bar) of that name, or null.
    TTBCustomItem *Item(const QString &name) const;

    // ---- calls deferred to the message loop (in place of window messages
    // that carried a text or an object) ----
    void PostDeferredFocus(QWidget *control);
    void PostDeferredCall(std::function<void(int)> call, int value);
    void PostShowXmlDocument(const QString &text);

    // ---- state ----
    bool SettingsMode() const { return m_settingsMode; }
    bool NewDeclarationGate() const { return m_newDeclGate; }
    bool StartInClientChoice() const { return m_startInClientChoice; }
    void SetStartInClientChoice(bool on) { m_startInClientChoice = on; }
    bool KdtGoToLast() const { return m_kdtGoToLast; }
    void SetKdtGoToLast(bool on) { m_kdtGoToLast = on; }
    QString ProgramVersionText() const { return m_versionText; }
    QDate StartDate() const { return m_startDate; }
    const QStringList &XmlFormatVersions() const { return m_xmlVersions; }
    const QStringList &XmlCodePages() const { return m_xmlCodePages; }
    QString LastDecl() const { return m_lastDecl; }
    QString LastClient() const { return m_lastClient; }
    const QStringList &TableMarks() const { return m_tableMarks; }

    // ---- host interfaces ----
    HRESULT GetWorkplace(QString *code) override;
    HRESULT GetDeclarationNumber(QString *number) override;
    HRESULT GetDeclarationAbbreviation(QString *abbreviation) override;
    HRESULT GetDeclarationTypeName(QString *name) override;
    bool GetDeclBlocked(const QString &key) override;
    HRESULT SetDeclBlocked(bool lock, const QString &key) override;
    HRESULT ApplyDeclBlocked(bool locked) override;
    bool GetNoValid() override;
    HRESULT SetNoValid(bool flag) override;
    HRESULT RegenerateTexts(const QString &nd, int reserved) override;
    HRESULT RefreshTables(const QString &names) override;
    HRESULT PostTables(const QString &names) override;
    HRESULT TypeHasCondition(int type, int condition) override;
    HRESULT DeclHasCondition(const QString &nd, int condition) override;
    HRESULT MarkTable(const QString &name) override;
    bool IsTableMarked(const QString &name) override;
    HRESULT UnmarkTable(const QString &name) override;
    HRESULT DeleteDecl(const QString &nd) override;
    bool BeginCheck() override;
    HRESULT EndCheck() override;
    bool CheckNumber(const QString &nd) override;
    HRESULT SelectND(const QString &nd) override;
    HRESULT ShowWindowByClass(const QString &className, IUnknown **window) override;
    HRESULT GetSessionValue(const QString &name, QString *value) override;
    HRESULT SetSessionValue(const QString &name, const QString &value) override;
    HRESULT ShowSystemSettings(int section, int tab) override;
    HRESULT ShowWindow(int kind, IUnknown **window) override;
    QString GetCurrentId() override;

protected:
    void FormCreate() override;
    void FormDestroy() override;
    bool event(QEvent *event) override;

private:
    void writeProgramFolder();
    void loadSessionKeys();
    void saveSessionKeys();
    void watchDropDownButton(TTBSubmenuItem *button, int imageIndex);
    void createMenus();
    void createToolbar();
    void runStartScript();
    void printReport(const GUID &reportType, bool needsList, const std::function<void()> &check);
    void regenerateTexts();
    void toggleUserFields();
    void restoreFieldSettings();
    void updateDocumentButtons(IZRNWindow *window);
    void locatePendingControl(IZRNWindow *window);
    ComPtr<IZRNWindow> openKind(int kind, int &recorded);
    ComPtr<IZRNWindow> openMainSheet();
    ComPtr<IZRNWindow> openNewDeclaration(int kind);
    ComPtr<IZRNWindow> openDts(int kind, int &recorded);
    ComPtr<IZRNWindow> openKdt(int kind);
    void editXmlPart(int kind);
    void runSettingsDialog();
    // "×" and Esc: the current window goes, or the program ends when the
    // window is the first list, which has nothing to go back to.
    void closeCurrentOrProgram();
    // The list the program opened first is shown, with no window before it.
    bool showsFirstList();

    bool m_settingsMode = false;
    bool m_newDeclGate = true;
    bool m_startInClientChoice = false;
    bool m_kdtGoToLast = false;
    bool m_windowOpening = false;
    bool m_declCheckerBound = false;
    QString m_versionText;
    QDate m_startDate;
    QStringList m_xmlVersions;
    QStringList m_xmlCodePages;
    // made with the window: the update module reports before the scripts start
    ComPtr<TVersionStatusManager> m_versionStatus;
    QString m_lastDecl;
    QString m_lastClient;
    QStringList m_tableMarks; // upper-cased
    bool m_sessionSaved = false;
    // the items Item found, by the name it was asked
    mutable QHash<QString, QPointer<TTBCustomItem>> m_itemsByName;
};

// The program's main window, or null when the main window is not a TfmMain.
DECLARATION_EXPORT TfmMain *MainForm();
