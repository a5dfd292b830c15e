// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/common/pyhostbinding.h"
#include "pymodules/pymodules_global.h"
#include "services/mainwindow/zrn_appwindow.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

// The extension module zrnxmldocs: its state, its binding to the program and
// the routines behind its nine Python functions (zrnxmldocs_module.cpp only
// turns Python arguments into these calls). Script objects are TPyObject;
// windows and window managers reach the scripts as handles of the program's
// handle table (pyhandles.h), never as addresses. Main thread, called with the
// interpreter's lock held.

namespace xmldocs_data {
class Tdm;
}

// The private application window of a script object shown in select mode.
class XMLDOCS_EXPORT TfmXMLList : public TfmAppWindow
{
    Q_OBJECT

public:
    explicit TfmXMLList(QWidget *owner = nullptr) : TfmAppWindow(owner) {}

protected:
    void FormCreate() override;
};

// One script object with its private application window (owned).
struct TManagerInfo
{
    TPyObject object;
    QPointer<TfmXMLList> window;
};

// The module's state: one per process, made at import and kept to the end
// (the interpreter never unloads an extension module).
struct XMLDOCS_EXPORT TZrnXmlDocs
{
    TPyHostBinding Host;
    std::unique_ptr<xmldocs_data::Tdm> Data;
    bool DesignMode = false;
    bool AppHandleSet = false;
    QList<TManagerInfo> Managers;

    static TZrnXmlDocs &Instance();
};

// The import's work after the functions exist: the binding, the module
// wrapper for `module`, the data module, DesignMode. Never raises.
XMLDOCS_EXPORT void InitXmlDocsModule(const TPyObject &module);

// gtd.system.getapphandle() once per process, as the application handle of
// the module's own windows; Python errors propagate.
XMLDOCS_EXPORT void EnsureHostAppHandle();
XMLDOCS_EXPORT bool HostAppHandleReady();

// The private windows by script object (identity).
XMLDOCS_EXPORT int FindManagerInfo(const TPyObject &object);
XMLDOCS_EXPORT ComPtr<IZRNWindowManager> GetListWindowManager(const TPyObject &object, bool create);
XMLDOCS_EXPORT void ReleaseListWindow(const TPyObject &object);
// The object's private window, a new one in select mode, else the program's.
XMLDOCS_EXPORT ComPtr<IZRNWindowManager> GetWindowManager(bool selectMode, const TPyObject &object,
                                                          bool *created);

// The handle a script gets for a window manager (one per manager while it
// lives) and the manager of a handle given back: 0 or less is none; an
// unknown handle raises "Неизвестный объект: %d".
XMLDOCS_EXPORT int WindowManagerHandle(IZRNWindowManager *manager);
XMLDOCS_EXPORT ComPtr<IUnknown> ObjectOfHandle(qlonglong handle);

// The editor windows the document's get_editor_type chooses. Each kind's
// window is installed by the part of the program that builds it (the
// free-form editor by the module's import); until then the kind answers
// plainly that it is not there (EZRNError).
enum class TXmlEditorKind { Tree, FreeForm, Tabbed };
using TXmlEditorFactory = std::function<ComPtr<IZRNWindow>(
    bool newFlag, const TPyObject &documentObject, const TPyObject &ownerObject, const QString &xmlText)>;
// Installs the routine (empty: the stand-in again); answers the previous one.
XMLDOCS_EXPORT TXmlEditorFactory SetXmlEditorFactory(TXmlEditorKind kind, TXmlEditorFactory factory);

// The free-form editor's Excel import (file, target, out status, 0, option 3,
// option 2 = 1, option 1 = 1, out error text): true when loaded. Installed by
// the free-form editor at the module's import.
using TFreeDocExcelImport =
    std::function<bool(const QString &fileName, const TPyObject &target, int *status, int reserved,
                       int option3, bool option2, bool option1, QString *errorText)>;
XMLDOCS_EXPORT TFreeDocExcelImport SetFreeDocExcelImport(TFreeDocExcelImport routine);

// The editor for the document: get_editor_type, Ctrl held exchanging 1 and 4.
XMLDOCS_EXPORT ComPtr<IZRNWindow> ShowXmlEditor(const QString &xmlText, const TPyObject &ownerObject,
                                                const TPyObject &documentObject, bool newFlag);

// The module functions.
XMLDOCS_EXPORT TPyObject ShowXml(const TPyObject &documentObject, const TPyObject &ownerObject,
                                 const QString &xmlText, qlonglong windowManager, qlonglong newFlag);
XMLDOCS_EXPORT QString ShowDocsList(bool selectMode, const TPyObject &listObject);
XMLDOCS_EXPORT TPyObject ShowDeclList(const TPyObject &listObject, bool selectMode, int kind);
XMLDOCS_EXPORT bool ShowXmlSource(const QString &xmlText, qlonglong windowManager);
XMLDOCS_EXPORT TPyObject SelectFromMenu(const TPyObject &menu);
XMLDOCS_EXPORT QString GetCurrentId();
XMLDOCS_EXPORT bool ShowTextWindow(const QString &text);
XMLDOCS_EXPORT bool FindNodeInWindow(qlonglong window, const TPyObject &node);
XMLDOCS_EXPORT bool ExcelToFreeDoc(const QString &fileName, const TPyObject &target, const TPyObject &status,
                                   int option1, int option2, int option3);

// Whether widgets can be made (a plain python3 has no application object).
XMLDOCS_EXPORT bool XmlDocsHasGui();
