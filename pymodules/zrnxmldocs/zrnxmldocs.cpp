// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/zrnxmldocs.h"

#include "pymodules/zrnxmldocs/pytabxmledit.h"
#include "pymodules/zrnxmldocs/pyxmledit.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/common/pywrap.h"
#include "pymodules/zrnxmldocs/pydocumentselect.h"
#include "pymodules/zrnxmldocs/xml_view.h"
#include "pymodules/zrnxmldocs/xmldocs_data.h"
#include "pymodules/zrnxmldocs/xmldocsintf.h"
#include "services/app/cmdline.h"
#include "services/app/zrn_appwindowintf.h"
#include "services/python/pyhandles.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <limits>
#include <utility>

// Opens XML document windows, lists, dialogs and the Excel import for Python scripts, and keeps
// the module's state for the process. A call first settles on a window manager: the one given by
// handle, the script object's private window, or the program's own. GetWindowManager makes the
// choice between the last two and reports whether it built a private window. ShowXml and the list
// functions show their content there, and a scope guard releases a private window made for the
// call, even after an exception. A separate table maps managers to the handles given to scripts,
// and ReleaseListWindow clears the entries of both for its object.
void TfmXMLList::FormCreate()
{
    TfmAppWindow::FormCreate();
    SetBaseCaption(QStringLiteral("Документы XML"));
}

TZrnXmlDocs &TZrnXmlDocs::Instance()
{
    // kept to the end of the process: freeing it at exit would reach into a
    // program that has already gone
    static TZrnXmlDocs *state = new TZrnXmlDocs;
    return *state;
}

namespace {

// The hourglass for the length of a call.
class TXmlDocsWaitCursor
{
public:
    // The answer is fixed here so that the destructor undoes exactly what the constructor did. Qt
    // stacks override cursors, so nested calls each remove their own.
    TXmlDocsWaitCursor() : m_on(XmlDocsHasGui())
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TXmlDocsWaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time for a single push.
    TXmlDocsWaitCursor(const TXmlDocsWaitCursor &) = delete;
    TXmlDocsWaitCursor &operator=(const TXmlDocsWaitCursor &) = delete;

private:
    bool m_on;
};

// Window managers and their handles.
QHash<IUnknown *, int> &xmlDocsHandles()
{
    static QHash<IUnknown *, int> handles;
    return handles;
}

IUnknown *xmlDocsIdentity(IUnknown *object)
{
    // COM promises the same IUnknown pointer for an object whichever interface it is asked
    // through, which makes it a usable hash key. The returned pointer carries no reference: it is
    // for comparing, not for keeping the object alive.
    ComPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IID_IUnknown, identity.putVoid());
    return identity.get();
}

void xmlDocsDropHandle(IUnknown *object)
{
    // take removes the entry and gives 0 when there was none, so an object that never got a handle
    // is passed over.
    if (const int handle = xmlDocsHandles().take(xmlDocsIdentity(object)))
        ReleasePyHandle(handle);
}

ComPtr<IZRNWindowManager> xmlDocsGivenManager(qlonglong handle)
{
    ComPtr<IZRNWindowManager> manager;
    // Zero and negative handles give an empty manager, and so does a live object that is not a
    // window manager. A handle too large for the table raises from ObjectOfHandle.
    if (handle > 0)
        Supports(ObjectOfHandle(handle), manager);
    return manager;
}

TXmlEditorFactory &xmlDocsFactory(TXmlEditorKind kind)
{
    // The slots are filled on the first call and returned by reference, so SetXmlEditorFactory can
    // replace them in place.
    static TXmlEditorFactory tree = XmlEditFactory();
    // the free-form editor is installed by the module's import (freedoc/)
    static TXmlEditorFactory freeForm;
    static TXmlEditorFactory tabbed = TabXmlEditFactory();
    switch (kind) {
    case TXmlEditorKind::FreeForm:
        return freeForm;
    case TXmlEditorKind::Tabbed:
        return tabbed;
    case TXmlEditorKind::Tree:
        break;
    }
    return tree;
}

// the routine of the free-form editor, installed at the module's import (freedoc/)
TFreeDocExcelImport &xmlDocsExcelImport()
{
    static TFreeDocExcelImport routine;
    return routine;
}

// The documents or list manager the application window's history holds
// already (given the object), else a new one.
template <typename Manager, typename Intf>
ComPtr<IZRNShowWindow> xmlDocsAppManager(IZRNWindowManager *manager, const TPyObject &object, bool selectMode)
{
    ComPtr<IZRNHistoryManager> history;
    ComPtr<IHistoryLookup> finder;
    // If the history or its lookup is not supported, or nothing is found, control falls through to
    // a new manager.
    if (Supports(manager, history) && Supports(history, finder)) {
        ComPtr<Intf> found;
        if (finder->FindInterface(IIDOf<Intf>, found.putVoid()) == S_OK && found) {
            // The manager found may still show an earlier script object, so it is pointed at the
            // one given now.
            found->SetObject(QVariant::fromValue(object));
            return found.template As<IZRNShowWindow>();
        }
    }
    return ComPtr<IZRNShowWindow>(MakeCom<Manager>(object, selectMode ? 1 : 0, manager).get());
}

} // namespace

bool XmlDocsHasGui()
{
    // The cast also fails for a plain QCoreApplication or QGuiApplication, neither of which can
    // carry widgets.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

void InitXmlDocsModule(const TPyObject &module)
{
    TZrnXmlDocs &state = TZrnXmlDocs::Instance();
    try {
        // the interpreter that imports the module is its engine
        AdoptRunningPythonEngine();
        // Data is created further down and may stay empty, hence the check inside the callback.
        // Capturing state by reference holds up because the instance is never freed.
        state.Host.Bind([&state] {
            if (state.Data)
                state.Data->StopServer();
        });
        CreateModuleWrapper(module);
        // With neither widgets nor a host server the data module is not made, so users of Data
        // must expect a null pointer.
        if (XmlDocsHasGui() || state.Host.HostServer())
            state.Data = std::make_unique<xmldocs_data::Tdm>(state.Host.HostServer());
    } catch (const std::exception &e) {
        // A failure skips the remaining steps of the try block, but DesignMode below is still
        // worked out.
        qWarning().noquote() << "zrnxmldocs:" << QString::fromUtf8(e.what());
    } catch (...) {
        qWarning() << "zrnxmldocs: the import did not finish";
    }
    const QStringList params = ProgramParams();
    // The list is tested for emptiness first, because first() must not be called on an empty list.
    state.DesignMode = !params.isEmpty() && params.first() == QLatin1String("JQZ");
}

void EnsureHostAppHandle()
{
    TZrnXmlDocs &state = TZrnXmlDocs::Instance();
    // without a program there is no window to belong to (a plain python3)
    if (state.AppHandleSet || !XmlDocsHasGui())
        return;
    // Set ahead of the script call, so getapphandle is asked once even if it raises or leads back
    // here.
    state.AppHandleSet = true;
    const TPyObject system = TPyObject::import(QStringLiteral("gtd")).attr(QStringLiteral("system"));
    state.Host.SetApplicationHandle(
        static_cast<quintptr>(system.callMethod(QStringLiteral("getapphandle")).toVariant().toLongLong()));
}

bool HostAppHandleReady()
{
    // The answer is true even without a GUI; a failure can leave only as an exception from this
    // call.
    EnsureHostAppHandle();
    return true;
}

int FindManagerInfo(const TPyObject &object)
{
    const QList<TManagerInfo> &list = TZrnXmlDocs::Instance().Managers;
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).object.handle() == object.handle())
            return i;
    return -1;
}

ComPtr<IZRNWindowManager> GetListWindowManager(const TPyObject &object, bool create)
{
    QList<TManagerInfo> &list = TZrnXmlDocs::Instance().Managers;
    int at = FindManagerInfo(object);
    // Without widgets nothing is created, and the caller gets an empty manager.
    if (at < 0 && create && XmlDocsHasGui()) {
        EnsureHostAppHandle();
        list.append(TManagerInfo{object, CreateAppWindow<TfmXMLList>()});
        // The new entry is the last one: with two entries before, the size is now 3 and the index
        // 2.
        at = static_cast<int>(list.size()) - 1;
    }
    ComPtr<IZRNWindowManager> manager;
    // The window pointer turns null if the window was destroyed elsewhere; the entry then yields
    // no manager.
    if (at >= 0 && list.at(at).window)
        Supports(static_cast<IZRNWindowManager *>(list.at(at).window.data()), manager);
    return manager;
}

void ReleaseListWindow(const TPyObject &object)
{
    QList<TManagerInfo> &list = TZrnXmlDocs::Instance().Managers;
    const int at = FindManagerInfo(object);
    if (at < 0)
        return;
    // The entry leaves the list before the window is taken down, so a lookup made meanwhile cannot
    // find a dying window. The copy keeps the script object referenced until the end.
    const TManagerInfo info = list.takeAt(at);
    if (TfmXMLList *window = info.window.data()) {
        // Must come before the delete, since finding the handle's key calls QueryInterface on the
        // window.
        xmlDocsDropHandle(static_cast<IZRNWindowManager *>(window));
        // the docked window lets go of its context (which is this window) first
        window->ShowWindow(nullptr);
        delete window;
    }
}

ComPtr<IZRNWindowManager> GetWindowManager(bool selectMode, const TPyObject &object, bool *created)
{
    *created = false;
    // An existing private window is reused with created left false. A nested call for the same
    // object therefore does not release the window its outer call is still running.
    if (ComPtr<IZRNWindowManager> own = GetListWindowManager(object, false))
        return own;
    // A null or None object cannot own a private window and falls through to the program's
    // manager.
    if (selectMode && !object.isNull() && !object.isNone()) {
        ComPtr<IZRNWindowManager> made = GetListWindowManager(object, true);
        *created = made != nullptr;
        return made;
    }
    return TZrnXmlDocs::Instance().Host.HostWindowManager();
}

int WindowManagerHandle(IZRNWindowManager *manager)
{
    IUnknown *identity = xmlDocsIdentity(manager);
    if (!identity)
        return 0;
    QHash<IUnknown *, int> &handles = xmlDocsHandles();
    // value gives 0 for an unknown key, and 0 is not used as a handle, so a nonzero answer means
    // the manager is already registered and keeps its number.
    if (const int known = handles.value(identity))
        return known;
    const int handle = RegisterPyHandle(manager);
    handles.insert(identity, handle);
    return handle;
}

ComPtr<IUnknown> ObjectOfHandle(qlonglong handle)
{
    if (handle <= 0)
        return nullptr;
    // The table takes an int. Without this check 2147483648 would wrap to a negative number in the
    // cast below instead of being reported.
    if (handle > std::numeric_limits<int>::max())
        throw EZRNError(QStringLiteral("Неизвестный объект: %1").arg(handle));
    return LookupPyHandle(static_cast<int>(handle));
}

TXmlEditorFactory SetXmlEditorFactory(TXmlEditorKind kind, TXmlEditorFactory factory)
{
    // An empty factory puts the built-in editor back for Tabbed and Tree. For FreeForm it leaves
    // the slot empty, which ShowXmlEditor reports as an error.
    if (!factory && kind == TXmlEditorKind::Tabbed)
        factory = TabXmlEditFactory();
    else if (!factory && kind == TXmlEditorKind::Tree)
        factory = XmlEditFactory();
    // The previous factory is returned so that a caller can put it back later.
    return std::exchange(xmlDocsFactory(kind), std::move(factory));
}

TFreeDocExcelImport SetFreeDocExcelImport(TFreeDocExcelImport routine)
{
    return std::exchange(xmlDocsExcelImport(), std::move(routine));
}

ComPtr<IZRNWindow> ShowXmlEditor(const QString &xmlText, const TPyObject &ownerObject,
                                 const TPyObject &documentObject, bool newFlag)
{
    int type = static_cast<int>(
        documentObject.callMethod(QStringLiteral("get_editor_type")).toVariant().toLongLong());
    // Asks for the keys held right now, not those of the last event Qt handled. With Ctrl down,
    // type 1 opens the tabbed editor and 4 the tree; type 3 stays free-form, and any other type
    // still ends as the tree.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
        if (type == 4)
            type = 1;
        else if (type == 1)
            type = 4;
    }
    const TXmlEditorKind kind = type == 3   ? TXmlEditorKind::FreeForm
                                : type == 4 ? TXmlEditorKind::Tabbed
                                            : TXmlEditorKind::Tree;
    const TXmlEditorFactory &factory = xmlDocsFactory(kind);
    if (!factory)
        throw EZRNError(QStringLiteral("Редактор документов свободной формы не установлен."));
    return factory(newFlag, documentObject, ownerObject, xmlText);
}

TPyObject ShowXml(const TPyObject &documentObject, const TPyObject &ownerObject, const QString &xmlText,
                  qlonglong windowManager, qlonglong newFlag)
{
    TXmlDocsWaitCursor cursor;
    bool created = false;
    // Declared before the manager pointers, so it runs after they are destroyed and the window is
    // deleted with these references already released.
    const auto release = qScopeGuard([&] {
        if (created)
            ReleaseListWindow(documentObject);
    });
    // a handle the module never gave out is the script's error, raised to it
    const ComPtr<IZRNWindowManager> given = xmlDocsGivenManager(windowManager);
    try {
        const bool selectMode = documentObject.callMethod(QStringLiteral("get_select_mode")).isTrue();
        // A positive handle is final: if its object is no window manager, nothing is shown and no
        // other manager is tried.
        const ComPtr<IZRNWindowManager> manager =
            windowManager > 0 ? given : GetWindowManager(selectMode, documentObject, &created);
        if (manager) {
            // Set before the editor is built, so script code called during the build can already
            // find its window manager.
            documentObject.setAttr(QStringLiteral("iwindow"), WindowManagerHandle(manager.get()));
            const ComPtr<IZRNWindow> window =
                ShowXmlEditor(xmlText, ownerObject, documentObject, newFlag == 1);
            if (created) {
                // A window made for this call has to be run here, because the guard deletes it on
                // return. A manager that existed before just receives the editor, and the call
                // goes on.
                const ComPtr<TWindowAppManager> app = MakeCom<TWindowAppManager>(window.get(), manager.get());
                if (const ComPtr<IZRNShowAppWindow> runner = manager.As<IZRNShowAppWindow>())
                    runner->ShowAppWindow(1, static_cast<IZRNShowWindow *>(app.get()));
            } else if (window) {
                manager->ShowWindow(window.get());
            }
        }
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
    // The owner is returned even when an error message was shown, so the result does not tell
    // success from failure.
    return ownerObject;
}

namespace {

// Shows the list object's application manager in its application window
// (modally in select mode), then runs `after` while a private window made for
// the call still exists; false when there is no application window to run.
template <typename Manager, typename Intf>
bool xmlDocsRunList(bool selectMode, const TPyObject &listObject,
                    const std::function<void(IZRNShowWindow *)> &after)
{
    bool created = false;
    const ComPtr<IZRNWindowManager> manager = GetWindowManager(selectMode, listObject, &created);
    // Also covers an exception thrown by the show call or by `after`.
    const auto release = qScopeGuard([&] {
        if (created)
            ReleaseListWindow(listObject);
    });
    const ComPtr<IZRNShowAppWindow> runner = manager ? manager.As<IZRNShowAppWindow>() : nullptr;
    // `after` is not run in this case, so callers must set their default result beforehand.
    if (!runner)
        return false;
    const ComPtr<IZRNShowWindow> show =
        xmlDocsAppManager<Manager, Intf>(manager.get(), listObject, selectMode);
    runner->ShowAppWindow(selectMode ? 1 : 0, show.get());
    after(show.get());
    return true;
}

} // namespace

QString ShowDocsList(bool selectMode, const TPyObject &listObject)
{
    QString result;
    if (!HostAppHandleReady())
        return result;
    xmlDocsRunList<TDocsAppManager, IDocsAppManager>(selectMode, listObject, [&](IZRNShowWindow *) {
        // Read inside the callback, while the private window still exists. Outside select mode the
        // result stays empty.
        if (selectMode)
            result = PyReadMember(listObject, QStringLiteral("result")).str();
    });
    return result;
}

TPyObject ShowDeclList(const TPyObject &listObject, bool selectMode, int kind)
{
    TXmlDocsWaitCursor cursor;
    EnsureHostAppHandle();
    TPyObject result = TPyObject::fromVariant(QString());
    xmlDocsRunList<TListAppManager, IListAppManager>(selectMode, listObject, [&](IZRNShowWindow *show) {
        // In select mode the modal run is already over at this point, so a kind would have no list
        // left to open in. The value -1 means no kind was asked for.
        if (!selectMode && kind != -1) {
            // ShowWindow hands back an object that is not needed here; the smart pointer releases
            // it.
            ComPtr<IUnknown> ignored;
            show->ShowWindow(kind, ignored.put());
        }
        result = listObject.callMethod(QStringLiteral("get_result"));
    });
    return result;
}

bool ShowXmlSource(const QString &xmlText, qlonglong windowManager)
{
    bool created = false;
    // With no handle, the null object and false select mode lead to the program's own manager.
    // Nothing private is created, so no release guard is needed.
    const ComPtr<IZRNWindowManager> manager = windowManager > 0
                                                  ? xmlDocsGivenManager(windowManager)
                                                  : GetWindowManager(false, TPyObject(), &created);
    if (manager && XmlDocsHasGui()) {
        auto *view = new TfmXMLView(nullptr, xmlText);
        manager->ShowWindow(static_cast<IZRNWindow *>(view));
    }
    // True is also the answer when there was no manager or no GUI and nothing was shown.
    return true;
}

TPyObject SelectFromMenu(const TPyObject &menu)
{
    EnsureHostAppHandle();
    if (!XmlDocsHasGui())
        return TPyObject::none();
    TfmDocumentSelect dialog(QApplication::activeWindow(), menu);
    // A dialog that was cancelled and one accepted without a choice both end as None.
    if (dialog.exec() == 1 && !dialog.Result().isNull())
        return dialog.Result();
    return TPyObject::none();
}

QString GetCurrentId()
{
    bool created = false;
    const ComPtr<IZRNWindowManager> manager = GetWindowManager(false, TPyObject(), &created);
    ComPtr<IZRNCurrentId> current;
    // A manager without this interface gives an empty id, the same as no manager at all.
    if (manager && Supports(manager, current))
        return current->GetCurrentId();
    return QString();
}

bool ShowTextWindow(const QString &text)
{
    if (!XmlDocsHasGui())
        return false;
    TfmText window(QApplication::activeWindow(), text);
    return window.exec() == 1;
}

bool FindNodeInWindow(qlonglong window, const TPyObject &node)
{
    // Zero means no window and answers false, whereas a handle above the int range raises in
    // ObjectOfHandle.
    if (window == 0)
        return false;
    const ComPtr<IUnknown> object = ObjectOfHandle(window);
    if (!object)
        return false;
    const QVariant given = QVariant::fromValue(node);
    // If the object can search by itself, its answer is final, even when it is false. Only
    // otherwise is its current window asked.
    if (const ComPtr<IXMLNodeFinder> finder = object.As<IXMLNodeFinder>())
        return finder->FindNode(given);
    ComPtr<IZRNWindowService> active;
    if (!Supports(object, active))
        return false;
    ComPtr<IUnknown> current;
    active->GetCurrentWindow(current.put());
    if (const ComPtr<IXMLNodeFinder> finder = current ? current.As<IXMLNodeFinder>() : nullptr)
        return finder->FindNode(given);
    return false;
}

bool ExcelToFreeDoc(const QString &fileName, const TPyObject &target, const TPyObject &status, int option1,
                    int option2, int option3)
{
    TXmlDocsWaitCursor cursor;
    int code = 0;
    QString errorText;
    // Checked first because calling an empty std::function throws std::bad_function_call, which
    // would tell the script nothing useful.
    if (!xmlDocsExcelImport())
        throw EZRNError(
            QStringLiteral("Модуль zrnxmldocs загружен без редактора документов свободной формы"));
    // Options 1 and 2 count as on only when they equal 1, so 2 is off; option 3 is passed on as a
    // number.
    const bool loaded =
        xmlDocsExcelImport()(fileName, target, &code, 0, option3, option2 == 1, option1 == 1, &errorText);
    // Filled after a failed import as well, so the script can read the code and text behind a
    // false result.
    if (!status.isNull() && !status.isNone()) {
        status.setAttr(QStringLiteral("result_code"), code);
        status.callMethod(QStringLiteral("set_err_msg"), {errorText});
    }
    return loaded;
}
