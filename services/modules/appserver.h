// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/comobjectfactory.h"
#include "platform/modulekit/modulesintf.h"
#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <functional>
#include <memory>

// Class factories of the process itself (internal module classes), asked when
// a class is not in any module file. Registration keeps a reference.
SERVICES_EXPORT void RegisterInternalClassFactory(const CLSID &clsid, IClassFactory *factory);
SERVICES_EXPORT ComPtr<IClassFactory> FindInternalClassFactory(const CLSID &clsid);

// Publishes the factories of the calling binary's module kit (its
// TComObjectRegistration objects) as internal classes. Inline on purpose: it
// must run against the caller's own registry, not the services library's.
inline void RegisterFileClassFactoriesWithHost()
{
    for (const ComPtr<TComObjectFactory> &f : ComObjectFactories())
        RegisterInternalClassFactory(f->ClassID(), f.get());
}

// Asked once when no provider or module of the server answers an interface:
// true when it made something that may answer it now (a library loaded at its
// first need, services/startup/browserloader.h); an empty one removes it.
// Returns the previous one. Main thread.
using TServerInterfaceFallback = std::function<bool(REFIID iid)>;
SERVICES_EXPORT TServerInterfaceFallback SetServerInterfaceFallback(TServerInterfaceFallback fallback);

// Sets the services library's own server reference (the one its event
// subscriptions and information objects use); null clears it.
SERVICES_EXPORT void SetHostFileServer(IZRNServer *server);

// The host's export: E_FAIL while no server exists, else its QueryInterface.
extern "C" Q_DECL_EXPORT HRESULT Server_QueryInterface(REFIID iid, void **object);

namespace zrn_server {

// Where a module file stands; Failed comes with an error text.
enum class TModuleState { Found, Loaded, Created, Running, Failed };

// What the server knows of one module file (a copy).
struct TModuleFileInfo
{
    QString FileName;
    TModuleState State = TModuleState::Found;
    QString ErrorText; // names the file and the failed load or entry point
    QList<CLSID> ClassIds;
    bool HasAutoload = false;
};

// The host's hub: finds module files in the modules folder, creates module
// objects by class identifier (from those files or the process's own
// factories), connects them, keeps them until shutdown, holds the named-event
// subscriptions and answers QueryInterface for the whole process. Owned by
// the main window through its reference; main thread only.
class SERVICES_EXPORT TAppServer
    : public QObject,
      public TInterfacedObject<IZRNServer, IZRNServer2, IModuleProvider, IDataEventService>
{
    Q_OBJECT

public:
    // An empty folder means "modules/" in the program folder. With libraries
    // enabled the folder is scanned at once.
    TAppServer(IZRNConfig *config, const QString &modulesFolder, bool librariesEnabled, bool reloadAllowed);
    ~TAppServer() override;

    // IZRNServer
    HRESULT LoadModules() override;
    HRESULT UnloadModules() override;
    int GetModuleCount() override;
    HRESULT GetModule(int index, IUnknown **module) override;
    HRESULT CreateModule(REFCLSID clsid, IZRNModule **module) override;
    HRESULT GetStatus(int *status) override;
    HRESULT SetStatus(int status) override;
    HRESULT ReloadModules(int reserved) override;
    HRESULT StopServer() override;
    HRESULT AddInterfaceProvider(IUnknown *provider) override;
    HRESULT SubscribeEvent(const QString &name, IUnknown *handler) override;
    // A handler's exception stops the delivery; it is logged and answered as a failure.
    HRESULT FireEvent(const QString &name) override;

    // IZRNServer2
    HRESULT CreateModuleWithParam(REFCLSID clsid, int param, IZRNModule **module) override;
    HRESULT CreateObject(REFCLSID clsid, IUnknown **object) override;

    // IModuleProvider (no message box)
    HRESULT GetModule(REFCLSID clsid, IZRNModule **module) override;

    // IDataEventService
    HRESULT SubscribeDataEvent(const QString &name, IUnknown *handler) override;
    HRESULT FireDataEvent(const QString &name, IUnknown *data) override;

    // The same deliveries for the host's own callers: an exception of a
    // handler propagates (as EZRNError) instead of becoming a code.
    HRESULT FireEventOrThrow(const QString &name);
    HRESULT FireDataEventOrThrow(const QString &name, IUnknown *data);

    QString ModulesFolder() const { return m_modulesFolder; }
    QList<TModuleFileInfo> ModuleFiles() const;
    int InterfaceProviderCount() const { return static_cast<int>(m_providers.size()); }

Q_SIGNALS:
    void InterfaceProviderAdded(IUnknown *provider);
    void InterfaceProviderRemoved(IUnknown *provider);

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    struct TModuleLibrary;
    using TLibraryPtr = std::shared_ptr<TModuleLibrary>;

    TLibraryPtr registerLibraryFile(const QString &fileName, bool raise);
    TLibraryPtr libraryForClass(const CLSID &clsid) const;
    ComPtr<IUnknown> createFromLibrary(TModuleLibrary &library, const CLSID &clsid);
    ComPtr<IUnknown> createInternalObject(const CLSID &clsid);
    ComPtr<IUnknown> createObjectOrThrow(const CLSID &clsid);
    ComPtr<IZRNModule> createModule(const CLSID &clsid, bool showMessage, int param, bool useParam);
    HRESULT createModuleAnswer(const CLSID &clsid, int param, bool useParam, IZRNModule **module);
    void forgetModule(IUnknown *object, const CLSID &clsid);
    void loadConfiguredList(const QString &text, bool fileFirst);
    void runAutoloads();
    void showLoadWarning(const QString &text);
    void freeLibraries();
    void setLibraryState(const CLSID &clsid, TModuleState state, const QString &error = QString());

    QList<ComPtr<IUnknown>> m_modules;
    QList<QPair<CLSID, TLibraryPtr>> m_libraryRegistry; // class -> file; first entry wins
    QList<CLSID> m_moduleClasses;                       // parallel to m_modules
    QList<ComPtr<IUnknown>> m_providers;
    int m_status = 0;
    QList<QPair<QString, QList<ComPtr<IUnknown>>>> m_events; // upper-cased name -> handlers
    ComPtr<IZRNConfig> m_config;
    bool m_reloadAllowed;
    bool m_librariesEnabled;
    QString m_modulesFolder;
    QList<QPair<CLSID, ComPtr<IUnknown>>> m_objectCache;
    QList<TLibraryPtr> m_libraries; // every file met, failed ones too
};

} // namespace zrn_server
