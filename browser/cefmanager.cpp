// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefmanager.h"

#include "browser/cefpdf.h"
#include "browser/cefpython.h"
#include "browser/cefstart.h"
#include "browser/cefviews.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "platform/modulekit/comobjectfactory.h"
#include "services/modules/appserver.h"
#include "services/modules/programfolder.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>

// --- the test menu ---------------------------------------------------------------------------------

namespace {

// Puts the embedded browser at the host's disposal as a reference-counted module, together with a
// menu for trying it out. RegisterCEFManagerClass hands the host a factory, and the manager it
// makes opens browser windows, runs them modally or prints a page to PDF. Both window creators and
// the modal calls end in createWindow, which refuses when the browser is not started. The test
// menu lives in its own object, owned by the manager, and reaches the host through the services of
// the host server, which may be absent.
template <typename I> ComPtr<I> ManagerServerService()
{
    ComPtr<I> service;
    if (IZRNServer *server = ZRNServices().Server.get())
        server->QueryInterface(IIDOf<I>, service.putVoid());
    return service;
}

// The local reference holds the window for the length of the call. Without a window manager
// nothing is shown and that reference is simply dropped.
void ManagerShowWindow(TZRNWindow *window)
{
    const ComPtr<IZRNWindow> keep(window->AsWindow());
    if (const ComPtr<IZRNWindowManager> manager = ManagerServerService<IZRNWindowManager>())
        manager->ShowWindow(keep.get());
}

} // namespace

TdmCEFTEsting::TdmCEFTEsting(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmCEFTEsting"));
    const ComPtr<IZRNWindowManager> windows = ManagerServerService<IZRNWindowManager>();
    const ComPtr<IZRNMainMenu> mainMenu = ManagerServerService<IZRNMainMenu>();
    m_menu = new TTBCustomItem(this);
    m_menu->setObjectName(QStringLiteral("testmenu"));
    auto *sub = new TTBSubmenuItem(m_menu, QStringLiteral("Тестирование"));
    sub->setObjectName(QStringLiteral("TestSubmenu"));
    m_menu->Add(sub);
    // Captures the submenu pointer by value and copies the action into OnClick, because the
    // handlers run long after this constructor has returned.
    const auto item = [sub](const char *name, const QString &caption, std::function<void()> action) {
        auto *i = new TTBItem(sub, caption);
        i->setObjectName(QLatin1String(name));
        i->OnClick = [action](QObject *) { action(); };
        sub->Add(i);
    };
    // the tests open the program's own pages only, never a public address
    item("GoogleItem", QStringLiteral("about:blank"),
         [] { ManagerShowWindow(new TCEFPreview(QStringLiteral("about:blank"), true, false, nullptr)); });
    item("browseritem", QStringLiteral("browser"),
         [] { ManagerShowWindow(new TCEFBrowser(QString(), true, false, nullptr)); });
    // Nothing is printed unless SelectFileDlg answers true. The free function HtmlToPdf then
    // blocks until the print ends, while events keep running.
    item("htmltopdfitem", QStringLiteral("html -> pdf"), [] {
        QString file;
        if (SelectFileDlg(file, QStringLiteral("PDF files (*.pdf)|*.PDF"), QStringLiteral("pdf"),
                          QStringLiteral("Выберите имя файла"), QString(), true))
            HtmlToPdf(TestPageAddress(), file);
    });
    item("PreviewItem", QStringLiteral("Предварительный просмотр"),
         [] { ManagerShowWindow(new TCEFPreview(TestPageAddress(), true, false, nullptr)); });
    // Comes last so that the item manager receives a filled menu. If either service is missing,
    // Menu() still answers the menu, but no item manager is made for it.
    if (windows && mainMenu)
        m_items = std::make_unique<TZRNItemManager>(mainMenu.get(), m_menu, windows.get());
}

TdmCEFTEsting::~TdmCEFTEsting()
{
    // The menu is a child object and dies later, in the QObject destructor, so the item manager
    // that was given it has to go first.
    m_items.reset();
}

QString TdmCEFTEsting::TestPageAddress()
{
    return QUrl::fromLocalFile(
               QDir(ModuleProgramFolder()).filePath(QStringLiteral("pytest/html/invdochtml.html")))
        .toString();
}

// --- the manager -----------------------------------------------------------------------------------

TZRNCEFManager::TZRNCEFManager() = default;

TZRNCEFManager::~TZRNCEFManager() = default;

void TZRNCEFManager::Initialize()
{
    Name = QStringLiteral("Chrome Embeding Module");
    Version = QStringLiteral("1.0");
    EventFlags = 0xCC7;
}

// Several interface ids share the one IZRNCEFManager pointer. The casts matter because each base
// class has its own address inside the object. A match takes one reference for the caller; other
// ids go to the base class.
HRESULT TZRNCEFManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IIDOf<IZRNCEFManager> || iid == IID_IZRNCEFManager1 || iid == IID_IZRNCEFManager3 ||
        iid == IID_IZRNCEFPresence) {
        *object = static_cast<IZRNCEFManager *>(this);
    } else if (iid == IIDOf<IZRNCEFTesting>) {
        *object = static_cast<IZRNCEFTesting *>(this);
    } else {
        return TZRNModule::QueryInterfaceMore(iid, object);
    }
    AddRef();
    return S_OK;
}

// A connect drops an existing test menu and registers the module whatever the base class answered;
// only the base class's result is returned.
HRESULT TZRNCEFManager::DoConnect()
{
    const HRESULT hr = TZRNModule::DoConnect();
    m_testing.reset();
    RegisterZrncefModule();
    return hr;
}

HRESULT TZRNCEFManager::createWindow(const QString &url, IZRNWindow **window, IZRNCEFCallback *callback,
                                     bool privateContext)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    // The output is already null here, so a caller that ignores E_FAIL finds no stale pointer.
    if (!BrowserStarted())
        return E_FAIL;
    auto *browser = new TCEFBrowser(url, true, privateContext, nullptr, callback);
    *window = ComPtr<IZRNWindow>(browser->AsWindow()).Detach();
    return S_OK;
}

HRESULT TZRNCEFManager::CreateBrowserWindow(const QString &url, IZRNWindow **window,
                                            IZRNCEFCallback *callback)
{
    return createWindow(url, window, callback, false);
}

HRESULT TZRNCEFManager::CreatePrivateBrowserWindow(const QString &url, IZRNWindow **window,
                                                   IZRNCEFCallback *callback)
{
    return createWindow(url, window, callback, true);
}

// Both outputs are reset before anything can fail, and either may be null.
HRESULT TZRNCEFManager::showModal(const QString &url, int *code, QString *text, bool toolWindow,
                                  IZRNCEFCallback *callback)
{
    if (code)
        *code = 0;
    if (text)
        text->clear();
    ComPtr<IZRNWindow> window;
    if (CreateBrowserWindow(url, window.put(), callback) != S_OK || !window)
        return E_FAIL;
    const std::unique_ptr<TfmCEFAppWindow> app(NewAppWindow(toolWindow, true));
    app->ShowWindow(window.get());
    app->ShowAppWindow(1, nullptr);
    if (code)
        *code = app->ResultCode;
    // The text is read after the modal run but before the window is taken out of the application
    // window below. A window without the result interface leaves the text empty.
    if (const ComPtr<IZRNCEFWindowResult> result = window.As<IZRNCEFWindowResult>(); result && text)
        result->GetResultText(text);
    app->ShowWindow(nullptr);
    return S_OK;
}

HRESULT TZRNCEFManager::ShowBrowserModal(const QString &url, int *code, IZRNCEFCallback *callback)
{
    return showModal(url, code, nullptr, false, callback);
}

// The options and the name are ignored; it differs from ShowBrowserModal in using a tool window
// and in returning the text.
HRESULT TZRNCEFManager::ShowBrowserModalEx(const QString &url, int *code, QString *text, int, const QString &,
                                           IZRNCEFCallback *callback)
{
    return showModal(url, code, text, true, callback);
}

HRESULT TZRNCEFManager::HtmlToPdf(const QString &url, const QString &pdfFile)
{
    if (!BrowserStarted())
        return E_FAIL;
    // The leading :: selects the free function; without it the method would call itself.
    return ::HtmlToPdf(url, pdfFile) ? S_OK : E_FAIL;
}

HRESULT TZRNCEFManager::CreateTestMenu()
{
    // On a repeated call the new menu is built before the assignment destroys the old one.
    m_testing = std::make_unique<TdmCEFTEsting>();
    return S_OK;
}

void RegisterCEFManagerClass()
{
    // One factory serves the whole process, so a repeated registration passes the same object.
    // Each manager is initialized before it is handed out.
    static const ComPtr<TComObjectFactory> s_factory = MakeCom<TComObjectFactory>(CLSID_ZRNCEFManager, [] {
        auto object = MakeCom<TZRNCEFManager>();
        object->Initialize();
        return object.As<IUnknown>();
    });
    RegisterInternalClassFactory(CLSID_ZRNCEFManager, s_factory.get());
}
