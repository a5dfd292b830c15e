// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_documentwindow.h"

class TDockPanel;

// A document window with a dock panel at the bottom in which it shows detail
// windows, acting as their window manager. Main thread.
class FRAMEWORK_EXPORT TfmDetailedDocument : public TfmDocumentWindow, public IZRNWindowManager
{
    Q_OBJECT

public:
    TfmDetailedDocument(QWidget *owner, IUnknown *context);

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfmDocumentWindow::AddRef(); }
    ULONG Release() override { return TfmDocumentWindow::Release(); }

    // IZRNWindowManager: docks a detail window (null undocks the current one).
    HRESULT ShowWindow(IZRNWindow *window) override;
    quintptr GetMainWindowHandle() override;
    HRESULT RegisterImageList(quintptr imageList, int height, int width) override;
    HRESULT GetImageList(quintptr imageList, QObject **object) override;

    // The document's own IZRNWindow operation of the same name.
    HRESULT ShowWindow() override { return TfmDocumentWindow::ShowWindow(); }

    TDockPanel *WindowDock() const { return m_windowDock; }

private:
    TDockPanel *m_windowDock;
};
