// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/modules/appserver.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "services/modules/modulepreload.h"
#include "services/modules/programfolder.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace {

// Room for a module that writes more identifiers than it may (MaxModuleCLSIDs):
// the surplus lands here and the file is refused.
constexpr int kServerClsidBufferSize = 256;

// Server that answers Server_QueryInterface. The constructor stores it as its last step and the
// destructor takes it out; the pointer holds no reference.
std::atomic<zrn_server::TAppServer *> s_processServer{nullptr};

// A function-local static is built at first use, so it is ready whatever order static objects are
// initialised in. The reference lets SetServerInterfaceFallback exchange the value in place.
TServerInterfaceFallback &serverInterfaceFallback()
{
    static TServerInterfaceFallback fallback;
    return fallback;
}

// Searched from the front, in order of registration. Each entry holds a reference to its factory
// for as long as the list lives.
QList<QPair<CLSID, ComPtr<IClassFactory>>> &internalClassFactories()
{
    static QList<QPair<CLSID, ComPtr<IClassFactory>>> factories;
    return factories;
}

// Readable name for the error message of createModule; a class outside the table is shown as its
// GUID text.
QString serverClassName(const CLSID &clsid)
{
    static const struct
    {
        CLSID clsid;
        const char *name;
    } names[] = {
        {MakeGUID("{62048B58-60D3-49D0-85FD-5553E702E3FD}"), "Драйвер для работы с форматом SQLITE"},
        {MakeGUID("{5196EE3D-8CBA-47C6-82F6-A1F763745224}"), "Драйвер для работы с зашифрованным SQLITE"},
        {MakeGUID("{66609F1D-198F-4DD7-88DE-9F349EA946AC}"),
         "Сервис обновления программного обеспечения ЗРН"},
        {MakeGUID("{F5B9CCA3-D7ED-47BC-AEEE-BDF1DB64845C}"), "Модуль настроек подключения к сети Интернет"},
        {MakeGUID("{15999F6B-2416-4779-8FA8-4A698DDBDD64}"), "Менеджер баз данных"},
        {MakeGUID("{E30881D5-54CD-449E-B9F0-1C5CA66B94DE}"), "Драйвер для работы с форматом POSTGRES"},
        {MakeGUID("{F278CB86-FBE7-49C4-9FCB-E6A28910F10F}"), "Драйвер для работы с форматом PARADOX"},
        {MakeGUID("{4E6E0D73-28E8-4D51-80AB-E2FA952F16BC}"), "Товарная номенклатура ВЭД"},
        {MakeGUID("{00000000-0000-0000-0000-000000000000}"), "Архив ставок товарной номенклатуры ВЭД"},
    };
    for (const auto &n : names)
        if (n.clsid == clsid)
            return QString::fromUtf8(n.name);
    return GUIDToString(clsid);
}

QString classNotInLibraryText(const CLSID &clsid, const QString &fileName)
{
    return QStringLiteral("Класс %1 не найден в библиотеке %2").arg(GUIDToString(clsid), fileName);
}

// The symbol only when the library itself defines it: dlsym also searches the
// library's dependencies, and a host library must never pass for a module file.
void *serverOwnSymbol(void *handle, const char *name)
{
    void *symbol = dlsym(handle, name);
    if (!symbol)
        return nullptr;
    link_map *own = nullptr;
    link_map *found = nullptr;
    Dl_info info{};
    // Compares two link maps: the one behind the handle and the one of the object that contains
    // the symbol's address. If a file merely links to a library exporting the name, dlsym succeeds
    // but the maps differ. A failed lookup of either map counts as not found.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void **>(&found), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return own == found ? symbol : nullptr;
}

QString serverDlError()
{
    // dlerror also clears the stored error, so it is called once and its result kept; a second
    // call would answer null.
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

// Runs module code: whatever it raises comes back as EZRNError (text kept).
template <typename Body> auto serverCallModule(Body &&body, const QString &fallbackText) -> decltype(body())
{
    try {
        return body();
    } catch (const EZRNError &) {
        // Passed on as it is, so that a derived error such as EOleError keeps its code for
        // serverErrorCode.
        throw;
    } catch (const std::exception &e) {
        throw EZRNError(QString::fromUtf8(e.what()));
    } catch (...) {
        throw EZRNError(fallbackText);
    }
}

// The answer at an interface edge for an error raised inside.
HRESULT serverErrorCode(const EZRNError &e)
{
    // An error that carries a success code must not reach the caller as success, so it becomes
    // E_FAIL.
    if (const auto *ole = dynamic_cast<const EOleError *>(&e))
        return FAILED(ole->code()) ? ole->code() : E_FAIL;
    return E_FAIL;
}

// Turns exceptions into result codes for the methods called through interfaces: serverCallModule
// first makes everything an EZRNError, which is logged here and mapped by serverErrorCode. The
// body itself has to return an HRESULT.
template <typename Body> HRESULT serverGuard(const char *operation, Body &&body)
{
    try {
        return serverCallModule(body, QStringLiteral("Unknown error"));
    } catch (const EZRNError &e) {
        qWarning().noquote() << operation << e.message();
        return serverErrorCode(e);
    }
}

// Compares COM identity. One object may hand out different pointers for different interfaces, but
// its IUnknown pointer is the same each time, so both sides are asked for that. Two null arguments
// compare as equal.
bool serverSameObject(IUnknown *a, IUnknown *b)
{
    ComPtr<IUnknown> ia;
    ComPtr<IUnknown> ib;
    if (a)
        a->QueryInterface(IID_IUnknown, ia.putVoid());
    if (b)
        b->QueryInterface(IID_IUnknown, ib.putVoid());
    return ia.get() == ib.get();
}

} // namespace

// Answers the previous fallback, so a caller can put it back later.
TServerInterfaceFallback SetServerInterfaceFallback(TServerInterfaceFallback fallback)
{
    return std::exchange(serverInterfaceFallback(), std::move(fallback));
}

void RegisterInternalClassFactory(const CLSID &clsid, IClassFactory *factory)
{
    if (!factory)
        return;
    for (const auto &entry : internalClassFactories())
        if (entry.first == clsid)
            return; // the first registration of a class wins
    internalClassFactories().append({clsid, ComPtr<IClassFactory>(factory)});
}

// Registered factories come before the library's own, so a registration can replace a built-in
// class. Null means that neither knows the class; createInternalObject turns that into
// ENoModuleForCLSID.
ComPtr<IClassFactory> FindInternalClassFactory(const CLSID &clsid)
{
    for (const auto &entry : internalClassFactories())
        if (entry.first == clsid)
            return entry.second;
    // the services library's own module classes
    if (ComPtr<TComObjectFactory> own = FindComObjectFactory(clsid))
        return ComPtr<IClassFactory>(own.get());
    return nullptr;
}

void SetHostFileServer(IZRNServer *server)
{
    SetZRNServer(server);
}

// Entry with C linkage to the current server. Before a server has finished its constructor, or
// after it has taken itself out, the answer is E_FAIL with a null object.
extern "C" HRESULT Server_QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    zrn_server::TAppServer *server = s_processServer.load();
    if (!server)
        return E_FAIL;
    return static_cast<IZRNServer *>(server)->QueryInterface(iid, object);
}

namespace zrn_server {

// Record of one module file, shared by m_libraries and by one registry entry for each of its
// classes. State normally runs Found, Loaded, Created, Running; fail() can set Failed at any
// point.
struct TAppServer::TModuleLibrary
{
    QString FileName;
    // Null while the file is closed, as after a refused scan; createFromLibrary opens it again
    // when an object is wanted.
    void *Handle = nullptr;
    // Handle is still the one the scan opened, for the file as it was then.
    bool ScanHandle = false;
    TModuleFileStamp ScannedFile;
    bool HasAutoload = false;
    bool AutoloadDone = false;
    // Set once an ordinary class has entered the registry; AutoloadCLSID alone does not count.
    bool Registered = false;
    TModuleState State = TModuleState::Found;
    // May also hold a note about a class listed twice while State is not Failed.
    QString ErrorText;
    QList<CLSID> ClassIds;

    // Leaves Handle and the registry alone, so a later request for a class of a registered file
    // tries again, and success moves State to Created.
    void fail(const QString &error)
    {
        State = TModuleState::Failed;
        ErrorText = error;
        qWarning().noquote() << error;
    }
};

TAppServer::TAppServer(IZRNConfig *config, const QString &modulesFolder, bool librariesEnabled,
                       bool reloadAllowed)
    : m_config(config), m_reloadAllowed(reloadAllowed), m_librariesEnabled(librariesEnabled),
      m_modulesFolder(modulesFolder.isEmpty() ? ModuleProgramFolder() + QStringLiteral("modules/")
                                              : modulesFolder)
{
    // Folder and file name are joined by plain concatenation: "/opt/mods" becomes "/opt/mods/",
    // and "a.so" then gives "/opt/mods/a.so".
    if (!m_modulesFolder.endsWith(u'/'))
        m_modulesFolder += u'/';
    // The scan registers class identifiers but creates no objects from them; that waits for
    // LoadModules or a request. With libraries disabled the registry stays empty and objects come
    // from the internal factories.
    if (m_librariesEnabled) {
        const QStringList files = ModuleFilesIn(m_modulesFolder);
        for (const QString &file : files)
            registerLibraryFile(m_modulesFolder + file, false);
    }
    // Stored after the scan, so a module calling Server_QueryInterface while it is being scanned
    // does not reach this half-built server.
    s_processServer.store(this);
}

TAppServer::~TAppServer()
{
    TAppServer *self = this;
    // Clears the pointer only if it still names this server; a server constructed later stays in
    // place. The local copy is needed because a failed exchange overwrites its first argument.
    s_processServer.compare_exchange_strong(self, nullptr);
    // References are dropped before freeLibraries: the code that destroys module objects lies in
    // the mapped files, and releasing them after dlclose would jump into unmapped memory.
    m_objectCache.clear();
    m_events.clear();
    m_config = nullptr;
    m_modules.clear();
    m_moduleClasses.clear();
    m_providers.clear();
    freeLibraries();
}

// Library records ----------------------------------------------------------------------------------

TAppServer::TLibraryPtr TAppServer::registerLibraryFile(const QString &fileName, bool raise)
{
    // With raise set, only a file that cannot be opened throws. Other refusals are kept in the
    // record, which comes back in state Failed.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    const auto identity = [](const QString &file) {
        // The canonical path is empty for a file that does not exist, so the given path stands in
        // for it.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        return canonical.isEmpty() ? file : canonical;
    };
    // Two files of one canonical path are one inode: a file of another inode
    // needs no canonical path (a readlink for each folder of the path).
    const auto inodeOf = [](const QString &file) -> std::optional<std::pair<dev_t, ino_t>> {
        struct stat st = {};
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            return std::nullopt;
        return std::pair(st.st_dev, st.st_ino);
    };
    const auto inode = inodeOf(path);
    std::optional<QString> canonical;
    for (qsizetype i = 0; i < m_libraries.size(); ++i) {
        const QString &other = m_libraries.at(i)->FileName;
        if (inode) {
            const auto otherInode = inodeOf(other);
            // Different inodes settle it quickly. If either stat failed, nothing is known and the
            // canonical paths decide.
            if (otherInode && *otherInode != *inode)
                continue;
        }
        if (!canonical)
            canonical = identity(path);
        if (identity(other) != *canonical)
            continue;
        if (m_libraries.at(i)->Registered)
            return m_libraries.at(i); // a file is registered once, however often it is configured
        m_libraries.removeAt(i);      // refused before: look at it again
        // Has to leave the loop at once: the removal shifted the list, and other refers to the
        // record taken out.
        break;
    }

    auto library = std::make_shared<TModuleLibrary>();
    library->FileName = path;
    // Entered before the file is opened, so that ModuleFiles also lists the files refused below
    // with their error text.
    m_libraries.append(library);

    // opened ahead at the start, or now
    void *handle = TakePreloadedModuleFile(path);
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not in the
    // middle of a later call. RTLD_LOCAL keeps this file's symbols from resolving references of
    // libraries loaded afterwards; module files export the same function names.
    if (!handle)
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        library->fail(QStringLiteral("Не удалось загрузить файл модуля %1: %2").arg(path, serverDlError()));
        if (raise)
            throw EZRNError(library->ErrorText);
        return library;
    }
    // A file that registers classes stays open for their creation: closed
    // and opened again, it would be mapped, relocated and initialised twice.
    auto closeHandle = qScopeGuard([handle] { dlclose(handle); });

    const auto getClsids = reinterpret_cast<TGetModuleCLSIDs>(serverOwnSymbol(handle, "GetModuleCLSIDs"));
    if (!getClsids) {
        // not a module file: ignored
        library->fail(QStringLiteral("В файле модуля %1 нет функции GetModuleCLSIDs").arg(path));
        return library;
    }
    std::vector<CLSID> buffer(kServerClsidBufferSize);
    // Starts at 0, so a function that leaves it unwritten ends below as a file without classes.
    int count = 0;
    try {
        serverCallModule([&] { getClsids(buffer.data(), &count); }, QStringLiteral("GetModuleCLSIDs failed"));
    } catch (const EZRNError &e) {
        library->fail(
            QStringLiteral("Ошибка функции GetModuleCLSIDs файла модуля %1: %2").arg(path, e.message()));
        return library;
    }
    // Checked before the buffer is indexed. A count of -1 or of MaxModuleCLSIDs + 1 refuses the
    // whole file; none of its classes is taken.
    if (count < 0 || count > MaxModuleCLSIDs) {
        library->fail(QStringLiteral("Файл модуля %1 перечисляет %2 классов, допустимо не более %3")
                          .arg(path)
                          .arg(count)
                          .arg(MaxModuleCLSIDs));
        return library;
    }

    for (int i = 0; i < count; ++i) {
        const CLSID &clsid = buffer[static_cast<size_t>(i)];
        library->ClassIds.append(clsid);
        // Kept out of the registry because many files may list this same identifier, and a lookup
        // there finds just the first. runAutoloads asks each file directly instead.
        if (clsid == AutoloadCLSID) {
            library->HasAutoload = true;
            continue;
        }
        // The earlier file keeps the class. If A lists X, and B lists X and Y, then X is created
        // from A and Y from B; B stays usable and carries the note. A file that lists one class
        // twice also gets here, with itself as owner.
        if (const TLibraryPtr owner = libraryForClass(clsid)) {
            const QString note = QStringLiteral("Класс %1 файла %2 уже есть в файле %3; создаётся из %3")
                                     .arg(GUIDToString(clsid), path, owner->FileName);
            qWarning().noquote() << note;
            library->ErrorText = note;
        }
        m_libraryRegistry.append({clsid, library});
        library->Registered = true;
    }
    // A file that lists nothing but AutoloadCLSID is refused too, so its autoload object does not
    // run. The guard closes the handle on return.
    if (!library->Registered) {
        library->fail(QStringLiteral("Файл модуля %1 не содержит классов модулей").arg(path));
        return library;
    }
    // From here the record owns the handle, and createFromLibrary or freeLibraries closes it.
    closeHandle.dismiss();
    library->Handle = handle;
    library->ScanHandle = true;
    library->ScannedFile = ModuleFileStamp(path);
    return library;
}

// The first entry for a class wins, which is what gives an earlier file precedence over a later
// one listing the same class.
TAppServer::TLibraryPtr TAppServer::libraryForClass(const CLSID &clsid) const
{
    for (const auto &entry : m_libraryRegistry)
        if (entry.first == clsid)
            return entry.second;
    return nullptr;
}

void TAppServer::setLibraryState(const CLSID &clsid, TModuleState state, const QString &error)
{
    // Classes from the internal factories have no record, so for them the call does nothing.
    if (const TLibraryPtr library = libraryForClass(clsid)) {
        if (state == TModuleState::Failed)
            library->fail(error);
        else
            library->State = state;
    }
}

QList<TModuleFileInfo> TAppServer::ModuleFiles() const
{
    QList<TModuleFileInfo> files;
    for (const TLibraryPtr &l : m_libraries)
        files.append({l->FileName, l->State, l->ErrorText, l->ClassIds, l->HasAutoload});
    return files;
}

void TAppServer::freeLibraries()
{
    // Works from the file registered last back to the first.
    while (!m_libraryRegistry.isEmpty()) {
        // A copy is needed, not a reference: the entry it comes from is removed in the next
        // statement while the comparison still uses it.
        const TLibraryPtr library = m_libraryRegistry.last().second;
        // A file has one entry for each class. Removing them together means the file is asked and
        // closed once.
        m_libraryRegistry.removeIf([&](const auto &entry) { return entry.second == library; });
        if (!library->Handle)
            continue;
        const auto canUnload =
            reinterpret_cast<TDllCanUnloadNow>(serverOwnSymbol(library->Handle, "DllCanUnloadNow"));
        // A file without DllCanUnloadNow is closed unasked. A refusal ends the whole pass, so
        // files registered earlier stay open as well.
        if (canUnload && canUnload() == S_FALSE) {
            // objects of the file are still alive: unloading it now would pull their code away
            ShowErrorMsg(QStringLiteral("Внимание! Не удалось выгрузить модуль %1").arg(library->FileName));
            return;
        }
        dlclose(library->Handle);
        library->Handle = nullptr;
    }
}

// Creation -----------------------------------------------------------------------------------------

ComPtr<IUnknown> TAppServer::createFromLibrary(TModuleLibrary &library, const CLSID &clsid)
{
    // Callers get this general text when the file or its entry function is missing; the precise
    // reason is logged and kept in the record.
    const QString notFound = classNotInLibraryText(clsid, library.FileName);
    // The exchange makes this a check for the first object only. If the stamps match, the handle
    // of the scan is used on; if not, it is closed and the block below opens the present file.
    // Once objects may exist, the file is not swapped under them.
    if (std::exchange(library.ScanHandle, false) &&
        ModuleFileStamp(library.FileName) != library.ScannedFile) {
        // the file changed since the scan: its first object comes from the file as it is now
        dlclose(library.Handle);
        library.Handle = nullptr;
    }
    if (!library.Handle) {
        void *handle = dlopen(QFile::encodeName(library.FileName).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // Handle stays null, so the next request for a class of this file tries to open it
            // again.
            library.fail(QStringLiteral("Не удалось загрузить файл модуля %1: %2")
                             .arg(library.FileName, serverDlError()));
            throw EZRNError(notFound);
        }
        library.Handle = handle;
    }
    // Moves on from Found only, so that a file already Created, Running or Failed is not set back.
    if (library.State == TModuleState::Found)
        library.State = TModuleState::Loaded;
    const auto getClassObject =
        reinterpret_cast<TDllGetClassObject>(serverOwnSymbol(library.Handle, "DllGetClassObject"));
    if (!getClassObject) {
        library.fail(QStringLiteral("В файле модуля %1 нет функции DllGetClassObject").arg(library.FileName));
        throw EZRNError(notFound);
    }
    try {
        ComPtr<IClassFactory> factory;
        const HRESULT hr = serverCallModule(
            [&] { return getClassObject(clsid, IID_IClassFactory, factory.putVoid()); }, notFound);
        // A success code without a factory is treated like a failure; the same goes for the object
        // below.
        if (FAILED(hr) || !factory)
            throw EZRNError(notFound);
        ComPtr<IUnknown> object;
        const HRESULT made = serverCallModule(
            [&] { return factory->CreateInstance(nullptr, IID_IUnknown, object.putVoid()); }, notFound);
        if (FAILED(made) || !object)
            throw EZRNError(notFound);
        // A second object must not take a file back from Running, which createModule sets after a
        // successful connection.
        if (library.State != TModuleState::Running)
            library.State = TModuleState::Created;
        return object;
    } catch (const EZRNError &e) {
        library.fail(QStringLiteral("Класс %1 файла модуля %2 не создан: %3")
                         .arg(GUIDToString(clsid), library.FileName, e.message()));
        throw;
    }
}

ComPtr<IUnknown> TAppServer::createInternalObject(const CLSID &clsid)
{
    const ComPtr<IClassFactory> factory = FindInternalClassFactory(clsid);
    if (!factory)
        throw ENoModuleForCLSID(
            QStringLiteral("Класс %1 не найден в списке модулей").arg(GUIDToString(clsid)));
    ComPtr<IUnknown> object;
    OleCheck(
        serverCallModule([&] { return factory->CreateInstance(nullptr, IID_IUnknown, object.putVoid()); },
                         QStringLiteral("Класс %1 не создан").arg(GUIDToString(clsid))));
    // Catches a factory that reports success but delivers no object.
    if (!object)
        throw EZRNError(QStringLiteral("Класс %1 не создан").arg(GUIDToString(clsid)));
    return object;
}

// Keeps one object per class: repeated requests get the cached one until forgetModule, StopServer
// or the destructor drops it. A class in the registry comes from its file, and an error there does
// not fall back to an internal factory. Errors leave as exceptions before the append, so a failed
// creation is not cached.
ComPtr<IUnknown> TAppServer::createObjectOrThrow(const CLSID &clsid)
{
    for (const auto &entry : m_objectCache)
        if (entry.first == clsid)
            return entry.second;
    const TLibraryPtr library = libraryForClass(clsid);
    ComPtr<IUnknown> object = library ? createFromLibrary(*library, clsid) : createInternalObject(clsid);
    m_objectCache.append({clsid, object});
    return object;
}

void TAppServer::forgetModule(IUnknown *object, const CLSID &clsid)
{
    // m_modules and m_moduleClasses run in parallel: the same index means the same module, so
    // entries are added and removed in both together.
    const qsizetype index = m_modules.indexOf(ComPtr<IUnknown>(object));
    if (index >= 0) {
        m_modules.removeAt(index);
        m_moduleClasses.removeAt(index);
    }
    // Both class and object have to match, so that another object cached for the class stays.
    m_objectCache.removeIf(
        [&](const auto &entry) { return entry.first == clsid && entry.second.get() == object; });
}

ComPtr<IZRNModule> TAppServer::createModule(const CLSID &clsid, bool showMessage, int param, bool useParam)
{
    // One module per class: a class already listed is answered without a second Connect, and param
    // is not used then.
    const qsizetype known = m_moduleClasses.indexOf(clsid);
    if (known >= 0)
        return m_modules.at(known).As<IZRNModule>();

    // Module code may release its references to the server during the call; this one keeps the
    // server alive until the method ends.
    const ComPtr<IZRNServer> keepAlive(this);
    try {
        const ComPtr<IUnknown> object =
            m_librariesEnabled ? createObjectOrThrow(clsid) : createInternalObject(clsid);
        // Listed before Connect, so that a module asking the server for its own class while
        // connecting finds this object and does not start a second creation.
        m_modules.append(object);
        m_moduleClasses.append(clsid);
        const ComPtr<IZRNModule> module = object.As<IZRNModule>();
        if (!module)
            throw EZRNError(QStringLiteral("Объект класса %1 не является модулем").arg(GUIDToString(clsid)));

        // The parameter reaches only modules that offer IModuleInitParam; others get a plain
        // Connect and the number is dropped.
        const ComPtr<IModuleInitParam> initParam = useParam ? object.As<IModuleInitParam>() : nullptr;
        HRESULT connected = E_FAIL;
        try {
            connected = serverCallModule(
                [&] { return initParam ? initParam->ConnectWithParam(this, param) : module->Connect(this); },
                QStringLiteral("Модуль %1 не подключился").arg(GUIDToString(clsid)));
            // The code is printed as eight hexadecimal digits, so E_FAIL reads 0x80004005. The
            // cast to unsigned keeps a negative code from being printed with a sign.
            OleCheck(connected, QStringLiteral("Модуль %1 не подключился (код 0x%2)")
                                    .arg(GUIDToString(clsid))
                                    .arg(static_cast<quint32>(connected), 8, 16, QLatin1Char(u'0')));
        } catch (const EZRNError &e) {
            // a module that could not connect is not kept: a later request starts afresh
            forgetModule(object.get(), clsid);
            setLibraryState(clsid, TModuleState::Failed, e.message());
            throw;
        }
        setLibraryState(clsid, TModuleState::Running);
        return module;
    } catch (const EZRNError &e) {
        // Two ways to report: loadConfiguredList and the class form of GetModule get the exception
        // and deal with it themselves, while CreateModule lets the user see a message here and
        // receives null.
        if (!showMessage)
            throw;
        ShowErrorMsg(QStringLiteral("Внимание! Не могу загрузить модуль \"%1\".\r\nТекст ошибки: \"%2\"")
                         .arg(serverClassName(clsid), e.message()));
        return nullptr;
    }
}

// Configured lists and autoload objects -----------------------------------------------------------

void TAppServer::showLoadWarning(const QString &text)
{
    // The host's own messages are preferred when the server can supply IHostMessages; the plain
    // dialog is the substitute.
    ComPtr<IHostMessages> messages;
    if (Supports(static_cast<IZRNServer *>(this), messages))
        messages->ShowWarning(text);
    else
        ShowWarningMsg(text);
}

// Reads one pair per line and loads the module it names. fileFirst tells which side is the file:
// "a.so={GUID}" when true, "{GUID}=a.so" when false. Lines without "=" or with an empty side are
// skipped.
void TAppServer::loadConfiguredList(const QString &text, bool fileFirst)
{
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        // Trimming also removes the carriage return left by "\r\n" line ends.
        line = line.trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        const QString file = fileFirst ? name : value;
        const QString classText = fileFirst ? value : name;
        if (file.isEmpty() || classText.isEmpty())
            continue;
        // Each line has its own try block, so one module that fails gives a warning and the lines
        // after it are still loaded.
        try {
            if (m_librariesEnabled) {
                // a relative name means the modules folder, never the current folder
                const QString path = QDir::isAbsolutePath(file) ? file : m_modulesFolder + file;
                // A missing file is only logged; the user sees no warning for it.
                if (!QFileInfo::exists(path)) {
                    qWarning().noquote() << "configured module file not found:" << path;
                    continue;
                }
                // Raises if the file cannot be opened. Otherwise the call just makes its classes
                // known: the class of this line is looked up in the registry, where an earlier
                // file may own it.
                registerLibraryFile(path, true);
            }
            const std::optional<GUID> clsid = GUIDFromString(classText);
            if (!clsid) {
                qWarning().noquote() << "configured module" << file
                                     << "has an invalid class identifier:" << classText;
                continue;
            }
            // No message from createModule itself, so the user sees one warning, the one below
            // with the file name.
            createModule(*clsid, false, 0, false);
        } catch (const EZRNError &e) {
            showLoadWarning(
                QStringLiteral("Внимание! Ошибка загрузки модуля %1. \r\n%2").arg(file, e.message()));
        }
    }
}

void TAppServer::runAutoloads()
{
    if (!m_librariesEnabled)
        return;
    const auto registry = m_libraryRegistry; // an autoload object may register more
    for (const auto &entry : registry) {
        // The registry copy shares ownership of the records, so this reference holds even if the
        // registry changes during the loop.
        TModuleLibrary &library = *entry.second;
        // A file appears once for each of its classes. With three classes it comes up three times
        // here, and AutoloadDone lets the first one through.
        if (!library.HasAutoload || library.AutoloadDone)
            continue;
        // Set before the attempt, so neither a failure nor a repeated LoadModules runs the
        // autoload a second time.
        library.AutoloadDone = true;
        ComPtr<IUnknown> object;
        try {
            // Asks the file directly, because AutoloadCLSID is not in the registry. The object
            // goes into neither cache nor module list; the loop drops its reference at the end of
            // the round.
            object = createFromLibrary(library, AutoloadCLSID);
        } catch (const EZRNError &) {
            showLoadWarning(
                QStringLiteral("Внимание!\r\nМодуль \"%1\" не поддерживает функцию автозагрузки.\r\n"
                               "Возможно вам следует обновить его.")
                    .arg(library.FileName));
            continue;
        }
        if (const ComPtr<IModuleAutoload> autoload = object.As<IModuleAutoload>())
            serverCallModule([&] { return autoload->Autoload(this); }, QStringLiteral("Autoload failed"));
    }
}

// IZRNServer ---------------------------------------------------------------------------------------

HRESULT TAppServer::LoadModules()
{
    const ComPtr<IZRNServer> keepAlive(this);
    return serverGuard("LoadModules:", [&] {
        // Stays E_FAIL without a configuration, though the autoload objects are run even then.
        // They come after both lists, so configured modules that loaded are already connected.
        HRESULT answer = E_FAIL;
        if (m_config) {
            loadConfiguredList(m_config->GetFullKey(QStringLiteral("Модули")), true);
            loadConfiguredList(m_config->GetFullKey(QStringLiteral("..\\Модули")), false);
            answer = S_OK;
        }
        runAutoloads();
        return answer;
    });
}

HRESULT TAppServer::UnloadModules()
{
    QList<QPair<int, ComPtr<IZRNModule>>> ordered;
    // The order numbers are fetched while all modules are still referenced, before any release
    // begins.
    for (const ComPtr<IUnknown> &object : m_modules)
        if (const ComPtr<IZRNModule> module = object.As<IZRNModule>())
            ordered.append({module->GetUnloadOrder(), module});
    m_modules.clear(); // objects without IZRNModule are released here
    m_moduleClasses.clear();
    // Lower numbers go first and equal ones keep their order of creation: A=5, B=1, C=5 are
    // released as B, A, C.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Releases one by one in the sorted order. A module that is still referenced elsewhere, such
    // as in m_objectCache, lives on.
    for (auto &entry : ordered)
        entry.second = nullptr;
    return S_OK;
}

int TAppServer::GetModuleCount()
{
    return static_cast<int>(m_modules.size());
}

// Valid indexes run from 0 to GetModuleCount() - 1. The caller gets a reference of its own, and
// the list keeps its one.
HRESULT TAppServer::GetModule(int index, IUnknown **module)
{
    if (!module)
        return E_POINTER;
    *module = nullptr;
    if (index < 0 || index >= m_modules.size())
        return E_INVALIDARG;
    *module = ComPtr<IUnknown>(m_modules.at(index)).Detach();
    return S_OK;
}

HRESULT TAppServer::CreateModule(REFCLSID clsid, IZRNModule **module)
{
    return createModuleAnswer(clsid, 0, false, module);
}

HRESULT TAppServer::CreateModuleWithParam(REFCLSID clsid, int param, IZRNModule **module)
{
    return createModuleAnswer(clsid, param, true, module);
}

// Common path of the two CreateModule forms. The output is set to null first, so it stays null on
// failure; an error has by then been shown to the user and comes back as E_FAIL.
HRESULT TAppServer::createModuleAnswer(const CLSID &clsid, int param, bool useParam, IZRNModule **module)
{
    if (!module)
        return E_POINTER;
    *module = nullptr;
    return serverGuard("CreateModule:", [&] {
        *module = createModule(clsid, true, param, useParam).Detach();
        return *module ? S_OK : E_FAIL;
    });
}

HRESULT TAppServer::GetStatus(int *status)
{
    if (!status)
        return E_POINTER;
    *status = m_status;
    return S_OK;
}

HRESULT TAppServer::SetStatus(int status)
{
    m_status = status;
    return S_OK;
}

// Loads again without unloading: modules already listed are kept as they are, so the pass reaches
// new entries and those that failed before. The argument is ignored.
HRESULT TAppServer::ReloadModules(int)
{
    return m_reloadAllowed ? LoadModules() : E_FAIL;
}

// The order matters: handlers of the first event still find the cached objects, handlers of the
// next two still find the modules, and providers go last, after the modules that may use them.
HRESULT TAppServer::StopServer()
{
    const ComPtr<IZRNServer> keepAlive(this);
    HRESULT answer = S_OK;
    // shutdown goes on whatever a handler does; a refusal means nothing here,
    // the first error is logged and answered
    const auto fire = [&](const char *name) {
        // Each event has its own try block, so an error in one does not keep the later events or
        // the unloading from happening.
        try {
            FireEventOrThrow(QString::fromLatin1(name));
        } catch (const EZRNError &e) {
            qWarning().noquote() << name << e.message();
            if (answer == S_OK)
                answer = serverErrorCode(e);
        }
    };
    // Subscribers are matched by text, so this spelling is part of the contract; only upper and
    // lower case are ignored.
    fire("BEFORCLEARMANAGERS");
    // Has to come before UnloadModules, or the cache would keep module objects alive past their
    // place in the unload order.
    m_objectCache.clear();
    fire("BEFORESTOPSERVER");
    fire("STOPSERVER");
    UnloadModules();
    // The member is emptied first, so the server no longer offers these providers while the
    // signals run. The local list keeps the objects alive for the receivers, which get plain
    // pointers.
    const auto providers = std::exchange(m_providers, {});
    for (const ComPtr<IUnknown> &p : providers)
        Q_EMIT InterfaceProviderRemoved(p.get());
    return answer;
}

HRESULT TAppServer::AddInterfaceProvider(IUnknown *provider)
{
    if (!provider)
        return E_FAIL;
    for (const ComPtr<IUnknown> &p : m_providers) {
        // Compared by identity, so the same object passed through another interface is recognised
        // too. The repeat answers S_OK but sends no signal.
        if (serverSameObject(p.get(), provider)) {
            qWarning() << "interface provider added twice; ignored";
            return S_OK;
        }
    }
    // Added before the signal, so a receiver can already query the server for the provider's
    // interfaces.
    m_providers.append(ComPtr<IUnknown>(provider));
    Q_EMIT InterfaceProviderAdded(provider);
    return S_OK;
}

// Names are stored in upper case and so match regardless of case. Handlers run in the order of
// subscription, and one subscribed twice is called twice.
HRESULT TAppServer::SubscribeEvent(const QString &name, IUnknown *handler)
{
    if (!handler)
        return E_POINTER;
    const QString key = name.toUpper();
    for (auto &entry : m_events) {
        if (entry.first == key) {
            entry.second.append(ComPtr<IUnknown>(handler));
            return S_OK;
        }
    }
    m_events.append({key, {ComPtr<IUnknown>(handler)}});
    return S_OK;
}

namespace {

QList<ComPtr<IUnknown>> serverHandlersOf(const QList<QPair<QString, QList<ComPtr<IUnknown>>>> &events,
                                         const QString &name)
{
    const QString key = name.toUpper();
    for (const auto &entry : events)
        if (entry.first == key)
            return entry.second; // a copy: handlers may subscribe while they run
    return {};
}

// Tells an unknown name from a known one: FireDataEventOrThrow answers E_FAIL without a list,
// while FireEventOrThrow just skips the delivery.
bool serverHasList(const QList<QPair<QString, QList<ComPtr<IUnknown>>>> &events, const QString &name)
{
    const QString key = name.toUpper();
    return std::any_of(events.begin(), events.end(), [&](const auto &entry) { return entry.first == key; });
}

// previous carries the outcome of an earlier pass: once that was a refusal, the answer stays
// E_FAIL even if every handler here agrees.
HRESULT serverDeliver(const QString &name, const QList<ComPtr<IUnknown>> &handlers, HRESULT previous)
{
    bool ok = previous == S_OK;
    for (const ComPtr<IUnknown> &handler : handlers) {
        // A new parameter for each handler, so that one handler's refusal is not read as the next
        // one's.
        const ComPtr<TZRNEventParam> param = MakeCom<TZRNEventParam>(0);
        // INamedEventHandler is preferred because it receives the event name; IZRNAction gets the
        // parameter only. A handler with neither is skipped.
        if (const ComPtr<INamedEventHandler> named = handler.As<INamedEventHandler>()) {
            named->HandleEvent(name, QString(), param.get());
        } else if (const ComPtr<IZRNAction> action = handler.As<IZRNAction>()) {
            OleCheck(action->Execute(static_cast<IEventParam *>(param.get())),
                     QStringLiteral("Ошибка обработчика события %1").arg(name));
        } else {
            continue;
        }
        // Any result but 0 is a refusal: results 0, 1, 0 mean that all three handlers ran and the
        // answer is E_FAIL.
        if (param->Result() != 0)
            ok = false; // the others still run
    }
    return ok ? S_OK : E_FAIL;
}

} // namespace

HRESULT TAppServer::FireEventOrThrow(const QString &name)
{
    const ComPtr<IZRNServer> keepAlive(this);
    return serverCallModule(
        [&] {
            HRESULT answer = S_OK;
            // Handlers of the name run first, then those subscribed to "*", which also receive the
            // real name. The first answer is fed into the second pass, so a refusal from either
            // side stands. With no subscriber at all the answer is S_OK.
            if (serverHasList(m_events, name))
                answer = serverDeliver(name, serverHandlersOf(m_events, name), answer);
            if (serverHasList(m_events, QStringLiteral("*")))
                answer = serverDeliver(name, serverHandlersOf(m_events, QStringLiteral("*")), answer);
            return answer;
        },
        QStringLiteral("Ошибка обработчика события %1").arg(name));
}

HRESULT TAppServer::FireEvent(const QString &name)
{
    return serverGuard("FireEvent:", [&] { return FireEventOrThrow(name); });
}

// Delivers the object as created or cached: unlike CreateModule it does not call Connect and adds
// nothing to the module list.
HRESULT TAppServer::CreateObject(REFCLSID clsid, IUnknown **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return serverGuard("CreateObject:", [&] {
        *object = createObjectOrThrow(clsid).Detach();
        return S_OK;
    });
}

// Despite its name this creates and connects the module if it is not listed yet. It differs from
// CreateModule in that errors are logged and returned without a message to the user.
HRESULT TAppServer::GetModule(REFCLSID clsid, IZRNModule **module)
{
    if (!module)
        return E_POINTER;
    *module = nullptr;
    return serverGuard("GetModule:", [&] {
        *module = createModule(clsid, false, 0, false).Detach();
        return *module ? S_OK : E_FAIL;
    });
}

// Data events share the lists of named events; which interface a handler supports decides which
// kind of firing reaches it.
HRESULT TAppServer::SubscribeDataEvent(const QString &name, IUnknown *handler)
{
    return SubscribeEvent(name, handler);
}

// Differs from FireEventOrThrow in three ways: a name without subscribers is E_FAIL, "*" handlers
// are not called, and the handler's return value is its verdict. Handlers without
// IDataEventHandler are skipped, and after a refusal the rest still run.
HRESULT TAppServer::FireDataEventOrThrow(const QString &name, IUnknown *data)
{
    if (!serverHasList(m_events, name))
        return E_FAIL;
    const ComPtr<IZRNServer> keepAlive(this);
    bool ok = true;
    for (const ComPtr<IUnknown> &handler : serverHandlersOf(m_events, name)) {
        if (const ComPtr<IDataEventHandler> h = handler.As<IDataEventHandler>())
            if (serverCallModule([&] { return h->HandleData(data); },
                                 QStringLiteral("Ошибка обработчика события %1").arg(name)) != S_OK)
                ok = false;
    }
    return ok ? S_OK : E_FAIL;
}

HRESULT TAppServer::FireDataEvent(const QString &name, IUnknown *data)
{
    return serverGuard("FireDataEvent:", [&] { return FireDataEventOrThrow(name, data); });
}

// QueryInterface beyond the server's own interfaces ------------------------------------------------

HRESULT TAppServer::QueryInterfaceMore(REFIID iid, void **object)
{
    // The configuration answers for its own interface first; if it is absent or declines, the
    // providers and modules are asked like for any other interface.
    if (iid == IID_IZRNConfig && m_config && m_config->QueryInterface(iid, object) == S_OK)
        return S_OK;
    HRESULT last = E_NOINTERFACE;
    // Asks the objects in list order and stops at the first S_OK. The output is set to null before
    // each question and after the last, so nothing left by a refusing object reaches the caller.
    const auto ask = [&](const QList<ComPtr<IUnknown>> &objects) {
        for (const ComPtr<IUnknown> &o : objects) {
            *object = nullptr;
            const HRESULT hr = o->QueryInterface(iid, object);
            if (hr == S_OK)
                return true;
            last = hr;
        }
        *object = nullptr;
        return false;
    };
    // copies: a provider or module may change the lists while it answers
    if (ask(QList<ComPtr<IUnknown>>(m_providers)) || ask(QList<ComPtr<IUnknown>>(m_modules)))
        return S_OK;
    // a copy: the fallback may remove itself while it answers
    if (const TServerInterfaceFallback fallback = serverInterfaceFallback();
        fallback && fallback(iid) &&
        (ask(QList<ComPtr<IUnknown>>(m_providers)) || ask(QList<ComPtr<IUnknown>>(m_modules))))
        return S_OK;
    // The code of the last object that declined, or E_NOINTERFACE if there was none to ask.
    return last;
}

} // namespace zrn_server
