// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlview/zrnxmlview.h"

#include "framework/core/windowhandles.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "pymodules/zrnxmlsoap/pyscriptevents.h"
#include "pymodules/zrnxmlview/frmxmlview.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>

// Ties the module's import and its showxml call to the viewer window. Import adopts the running
// interpreter and binds the shared host; showing a file asks the scripts for a window handle,
// stores it in that host and runs the viewer modally over the matching widget. A std::exception
// from either step is only logged.
TZrnXmlView &TZrnXmlView::Instance()
{
    // Allocated once and not deleted, so the binding is not torn down by static destruction at
    // exit.
    static TZrnXmlView *state = new TZrnXmlView;
    return *state;
}

void InitXmlViewModule()
{
    try {
        AdoptRunningPythonEngine();
        TZrnXmlView::Instance().Host.Bind();
    } catch (const std::exception &e) {
        qWarning().noquote() << "zrnxmlview:" << QString::fromUtf8(e.what());
    }
}

void ShowXmlFile(const QString &fileName)
{
    using namespace zrnxmlview;
    if (!PyModuleHasGui())
        return;
    if (!fileName.isEmpty() && !QFileInfo(fileName).isFile()) {
        TaskMessageDlg(QStringLiteral("Error: file ") + fileName + QStringLiteral(" not exist!"), mtWarning,
                       tdbOk);
        return;
    }
    // the scripts name the window the viewer belongs to
    QWidget *owner = nullptr;
    try {
        const qlonglong handle = TXmlViewSchema::Current().Handle();
        TZrnXmlView::Instance().Host.SetApplicationHandle(quintptr(handle));
        owner = WidgetFromHandle(quintptr(handle));
    } catch (const std::exception &e) {
        qWarning().noquote() << "zrnxmlview: get_handle" << QString::fromUtf8(e.what());
    }
    // When the handle call throws or matches no widget, the active window becomes the parent.
    TfmXMLView window(owner ? owner : QApplication::activeWindow());
    if (!fileName.isEmpty() && !window.LoadFile(fileName))
        return;
    window.exec();
}
