// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefpython.h"

#include "browser/cefpdf.h"
#include "browser/cefstart.h"
#include "framework/jobs/zrn_log.h"
#include "platform/error/zrnerror.h"
#include "services/python/pyhandles.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QPointer>

namespace {

// Shows web pages steered by a Python controller object and gives scripts the module that opens
// them. ZrncefShow makes a TCEFPythonWindow and either docks it in a host's window manager or
// shows it in an application window of its own and returns that window's result code. Scripts act
// on the page through the wrapper stored in the controller, while load events, results and dialog
// code travel back to the controller's methods and attributes. Pages can be shown only while the
// browser runtime is started.
QString PythonControllerText(const TPyObject &controller, const QString &name)
{
    if (controller.isNull() || !controller.hasAttr(name))
        return {};
    const TPyObject value = controller.attr(name);
    return value.isCallable() ? value.call().str() : value.str();
}

} // namespace

// The controller's url is read while the base class is being built, before the window attribute is
// set below, so a url() method cannot use the wrapper yet.
TCEFPythonWindow::TCEFPythonWindow(const TPyObject &controller, IUnknown *context)
    : TCEFPreview(PythonControllerText(controller, QStringLiteral("url")), true, false, context),
      m_controller(controller)
{
    setWindowTitle(QStringLiteral("CEFPythonWindow"));
    // A script may keep the wrapper longer than the window lives. Each wrapper function therefore
    // asks this lambda for the window and gets an EZRNError once it is closing or deleted.
    QPointer<TCEFPythonWindow> self(this);
    const auto window = [self]() -> TCEFPythonWindow * {
        if (!self || self->Closing())
            throw EZRNError(QStringLiteral("Окно браузера закрыто"));
        return self.data();
    };
    const TPyObject wrapper = NewPyHostObject({
        {QStringLiteral("set_url"), QStringLiteral("s"),
         [window](const TPyArgs &args) -> QVariant {
             window()->LoadURL(args.text(0));
             return {};
         },
         QString()},
        {QStringLiteral("get_url"), QString(),
         [window](const TPyArgs &) -> QVariant {
             QString url;
             window()->GetURL(&url);
             return url;
         },
         QString()},
        {QStringLiteral("execute_async"), QStringLiteral("s"),
         [window](const TPyArgs &args) -> QVariant {
             window()->ExecuteScriptAsync(args.text(0));
             return {};
         },
         QString()},
        {QStringLiteral("execute"), QStringLiteral("s"),
         [window](const TPyArgs &args) -> QVariant {
             // The outcome stays in the window and is read right after the run: the name
             // "TypeError" with the message "x is null" raises "TypeError: x is null", and only an
             // empty message lets the result through.
             TCEFPythonWindow *w = window();
             w->ExecuteScript(args.text(0));
             if (!w->ErrorMessage().isEmpty())
                 throw EZRNError(QStringLiteral("%1: %2").arg(w->ErrorName(), w->ErrorMessage()));
             return w->ScriptResult();
         },
         QString()},
        {QStringLiteral("set_html"), QStringLiteral("s"),
         [window](const TPyArgs &args) -> QVariant { return qlonglong(window()->SetHTML(args.text(0))); },
         QString()},
    });
    m_controller.setAttr(QStringLiteral("window"), QVariant::fromValue(wrapper));
}

TCEFPythonWindow::~TCEFPythonWindow()
{
    m_controller = TPyObject(); // before the window goes
}

void TCEFPythonWindow::callController(const QString &name, const QVariantList &args)
{
    // Errors end here because the queued load callbacks are run by the event loop, where no caller
    // could handle them. The method's return value is dropped.
    try {
        if (!m_controller.isNull() && m_controller.hasAttr(name))
            m_controller.callMethod(name, args);
    } catch (const EZRNError &e) {
        LogError(QStringLiteral("CEF: %1 of the page's controller: %2").arg(name, e.message()), 0);
    }
}

HRESULT TCEFPythonWindow::SetResult(int code, const QString &text)
{
    try {
        // The controller gets the text without the code. If it refuses the attribute, the base
        // class still receives the result.
        if (!m_controller.isNull())
            m_controller.setAttr(QStringLiteral("result"), text);
    } catch (const EZRNError &e) {
        LogError(QStringLiteral("CEF: the page's result: %1").arg(e.message()), 0);
    }
    return TCEFPreview::SetResult(code, text);
}

void TCEFPythonWindow::DoLoadEnd(int httpStatus)
{
    // The base class handles the event first; the controller's script runs in a later turn of the
    // event loop, not inside this callback.
    TCEFPreview::DoLoadEnd(httpStatus);
    QPointer<TCEFPythonWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // The window or its page may have gone since the call was queued. The address is read
            // only now, so it is the page's address at delivery.
            if (!self || !self->Page())
                return;
            self->callController(QStringLiteral("doloadend"), {self->Page()->url().toString()});
        },
        Qt::QueuedConnection);
}

void TCEFPythonWindow::DoLoadError(int errorCode, const QString &errorText, const QString &failedUrl)
{
    TCEFPreview::DoLoadError(errorCode, errorText, failedUrl);
    QPointer<TCEFPythonWindow> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->callController(QStringLiteral("doloaderror"), {});
        },
        Qt::QueuedConnection);
}

void TCEFPythonWindow::RunPythonCode(const QString &code)
{
    callController(QStringLiteral("eval"), {code});
}

// --- the module zrncef -----------------------------------------------------------------------------

namespace {

// show(c) and show(c, 0) open an application window and return its result code; show(c, 7) docks
// the page in the window manager behind handle 7 and returns no value; show(c, 7, True) also
// passes that manager's current window as context.
QVariant ZrncefShow(const TPyArgs &args)
{
    if (!BrowserStarted())
        throw EZRNError(QStringLiteral("Встроенный браузер не запущен."));
    const TPyObject controller = args.object(0);
    const qlonglong host = args.has(1) ? args.integer(1) : 0;
    if (host <= 0) {
        TfmCEFAppWindow *app = NewAppWindow(false, false);
        // Deletes the application window on every way out, also when reading the title raises.
        const std::unique_ptr<TfmCEFAppWindow> owned(app);
        ComPtr<IZRNWindow> window = (new TCEFPythonWindow(controller, nullptr))->AsWindow();
        QString caption = PythonControllerText(controller, QStringLiteral("title"));
        if (caption.isEmpty())
            caption = QString::fromUtf8(ZrncefDefaultCaption);
        app->ShowWindow(window.get());
        app->SetCaption(caption);
        app->ShowAppWindow(1, nullptr);
        const int code = app->ResultCode;
        // The page is undocked and its reference dropped while the application window still
        // exists; that window is deleted at the end of the block.
        app->ShowWindow(nullptr);
        window = nullptr;
        return qlonglong(code);
    }
    // the host is a handle the script got from the program, never an address
    const ComPtr<IZRNWindowManager> manager = LookupPyHandle(int(host)).As<IZRNWindowManager>();
    if (!manager)
        throw EZRNError(QStringLiteral("Объект %1 не показывает окна").arg(host));
    ComPtr<IUnknown> context;
    if (args.has(2) && args.object(2).isTrue())
        if (const ComPtr<IZRNWindowService> service = ComPtr<IUnknown>(manager).As<IZRNWindowService>())
            service->GetCurrentWindow(context.put());
    ComPtr<IZRNWindow> window = (new TCEFPythonWindow(controller, context.get()))->AsWindow();
    manager->ShowWindow(window.get());
    return {};
}

} // namespace

void RegisterZrncefModule()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    const QString module = QStringLiteral("zrncef");
    AddModuleFunction(module, QStringLiteral("show"), QStringLiteral("O|iO"), ZrncefShow);
    AddModuleFunction(module, QStringLiteral("htmltopdf"), QStringLiteral("OO"), [](const TPyArgs &args) {
        return QVariant(HtmlToPdf(args.object(0).str(), args.object(1).str()));
    });
    AddModuleFunction(module, QStringLiteral("createapp"), QStringLiteral("O"),
                      [](const TPyArgs &args) { return QVariant(StartCefRuntime(args.object(0).str())); });
    // Ends the browser for the whole program, not just for this script: show raises an error
    // afterwards.
    AddModuleFunction(module, QStringLiteral("destroyapp"), QString(), [](const TPyArgs &) {
        FreeCefRuntime();
        return QVariant();
    });
    AddModuleFunction(module, QStringLiteral("test"), QString(), [](const TPyArgs &) { return QVariant(); });
}
