// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/startup/browserloader.h"

#include "framework/core/hostserver.h"
#include "framework/jobs/zrn_log.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/modules/appserver.h"
#include "services/python/pybridge.h"
#include "services/startup/browserstart.h"
#include "services/startup/startup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

namespace {

struct TBrowserLoaderState
{
    TDeferredBrowser browser;
    bool tried = false;
    bool loaded = false;
    bool startAsked = false; // the start asked for the browser: it starts with the library
};

TBrowserLoaderState &browserLoader()
{
    static TBrowserLoaderState state;
    return state;
}

QString browserLoaderFile()
{
    const QString &file = browserLoader().browser.libraryFile;
    return QFileInfo(file).isAbsolute() ? file : QCoreApplication::applicationDirPath() + u'/' + file;
}

bool browserLoaderFail(const QString &text)
{
    LogError(QStringLiteral("CEF: the browser library %1 is not loaded: %2").arg(browserLoaderFile(), text),
             0);
    return false;
}

} // namespace

QString LoadedLibraryFolder(const void *address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

const void *OpenLibraryEntry(const QString &path, const char *entry, QString *error)
{
    // kept to the end of the process, as a linked library is
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    using TEntry = const void *(*)();
    const auto call = reinterpret_cast<TEntry>(dlsym(handle, entry));
    const void *answer = call ? call() : nullptr;
    if (!answer)
        *error = QStringLiteral("no entry point %1").arg(QLatin1String(entry));
    return answer;
}

void InstallDeferredBrowser(TDeferredBrowser browser)
{
    browserLoader().browser = std::move(browser);
    SetEmbeddedBrowserStarter([] {
        if (!QFileInfo::exists(browserLoaderFile()))
            return browserLoaderFail(QStringLiteral("no such file"));
        // loaded once the list stands, or earlier by its first caller
        browserLoader().startAsked = true;
        RunWhenStartIsIdle([] { LoadDeferredBrowser(); });
        return true;
    });
    SetServerInterfaceFallback(
        [](REFIID iid) { return browserLoader().browser.interfaces.contains(iid) && LoadDeferredBrowser(); });
    for (const QString &module : std::as_const(browserLoader().browser.pythonModules))
        AddDeferredHostModule(module, [] { return LoadDeferredBrowser(); });
}

bool LoadDeferredBrowser()
{
    TBrowserLoaderState &state = browserLoader();
    if (state.tried)
        return state.loaded;
    state.tried = true;
    QString error;
    const auto *library = static_cast<const TBrowserLibrary *>(
        OpenLibraryEntry(browserLoaderFile(), BrowserLibraryEntryName, &error));
    if (!library)
        return browserLoaderFail(error);
    if (library->version != BrowserLibraryVersion)
        return browserLoaderFail(QStringLiteral("no entry point %1 of version %2")
                                     .arg(QLatin1String(BrowserLibraryEntryName))
                                     .arg(BrowserLibraryVersion));
    library->install();
    // loaded before the modules are made: a module that asks for another
    // browser interface while it connects finds what is made so far
    state.loaded = true;
    if (const ComPtr<IZRNServer> server = HostService<IZRNServer>())
        library->createModules(server.get());
    // the library's own starter now (installed above): its runtime comes at
    // the next idle moment or with the first page
    if (state.startAsked && !StartEmbeddedBrowser())
        qWarning() << "the embedded browser did not start; the program goes on without it";
    LogInfo(QStringLiteral("CEF: the browser library is loaded (%1)").arg(browserLoaderFile()), 0);
    return true;
}

bool DeferredBrowserLoaded()
{
    return browserLoader().loaded;
}

bool DeferredBrowserPending()
{
    return !browserLoader().browser.libraryFile.isEmpty() && !browserLoader().tried;
}
