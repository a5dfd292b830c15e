// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtWidgets/QFrame>

#include <functional>

// The panel an embeddable window (IZRNWindow) is docked into: it hosts one
// window at a time, keeps it filling the panel and learns when it is hidden
// (the panel is the window's listener). It holds one reference to the docked
// window; its own interfaces do not count references (it lives by its Qt
// owner). Keys pressed in the docked window reach the panel's parents when
// the window does not handle them. Main thread.
class FRAMEWORK_EXPORT TDockPanel : public QFrame, public IZRNWindowManager, public IZRNAction
{
    Q_OBJECT

public:
    explicit TDockPanel(QWidget *parent = nullptr);
    ~TDockPanel() override;

    // IUnknown: the panel's interfaces, then QueryInterfaceEx.
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // IZRNWindowManager: ShowWindow docks a window (null undocks and hides the panel).
    HRESULT ShowWindow(IZRNWindow *window) override;
    quintptr GetMainWindowHandle() override;
    HRESULT RegisterImageList(quintptr imageList, int height, int width) override;
    HRESULT GetImageList(quintptr imageList, QObject **object) override;

    // IZRNAction: the docked window reports that it was hidden.
    HRESULT Execute(IUnknown *param) override;

    void DockWindow(IZRNWindow *window) { ShowWindow(window); }
    IZRNWindow *DockedWindow() const { return m_window.get(); }

    virtual HRESULT QueryInterfaceEx(REFIID iid, void **object);
    virtual HRESULT QueryDocked(REFIID iid, void **object);

    // Fired when the docked window reports that it was hidden.
    std::function<void(TDockPanel *sender)> OnWindowClose;
    // Asked for interfaces the panel does not have.
    std::function<HRESULT(TDockPanel *sender, REFIID iid, void **object)> OnQueryInterface;
    // After a window was docked (manager = the panel) and undocked (manager = null).
    std::function<void(IZRNWindow *window, IZRNWindowManager *manager)> OnDockWindow;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ComPtr<IZRNWindow> m_window;
};
