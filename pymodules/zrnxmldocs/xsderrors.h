// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_window.h"
#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

class QLabel;
class QTableWidget;

// "Список ошибок": the structural errors the scripts found in a document, one
// row per error with its marker, element and text, docked in the tabbed
// editor's detail dock. A double click or Enter on a row asks the editor,
// through the dock, to show the element. Main thread.
class XMLDOCS_EXPORT TfmXSDErrors : public TZRNWindow
{
    Q_OBJECT

public:
    TfmXSDErrors(QWidget *owner, const TPyObject &errors);

    // Only keeps the dock's interface.
    HRESULT SetContext(IUnknown *context) override;

    void Load(const TPyObject &errors);
    void CloseFromDock();
    // Shows the element of the current data row in the editor.
    void ShowCurrentError();

    QTableWidget *Grid() const { return m_grid; }
    QLabel *ErrorQty() const { return m_errorQty; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TPyObject m_errors;
    ComPtr<IUnknown> m_dockContext;
    QLabel *m_errorQty;
    QTableWidget *m_grid;
};

// The window on the error object, as the tabbed editor docks it.
XMLDOCS_EXPORT IZRNWindow *CreateXsdErrorsWindow(const TPyObject &errors);
