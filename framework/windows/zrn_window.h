// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "framework/framework_global.h"
#include "framework/windows/zrn_windowintf.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>

#include <functional>

// The base of every window the host shows inside another window (documents,
// lists, the browser ...). It is handed around as IZRNWindow, placed into a
// foreign parent by handle, lives as long as someone holds one of its
// interfaces, and frees itself through a posted event after the last holder
// lets go, so that the call stack that released it has unwound first. Its
// context (normally the application window) supplies services. The Qt owner
// given at construction keeps it while no parent window is set. Main thread.
class FRAMEWORK_EXPORT TZRNWindow : public TZRNThemeForm,
                                    public IZRNWindow,
                                    public IWindowActivate,
                                    public IWindowChain,
                                    public IWindowContext
{
    Q_OBJECT

public:
    // The private event that frees the window.
    static constexpr QEvent::Type FreeEvent = static_cast<QEvent::Type>(QEvent::User + 0x54D);

    // `context` is kept; when it offers IWindowChain it is told of the new window.
    TZRNWindow(QWidget *owner, IUnknown *context);
    ~TZRNWindow() override;

    // IUnknown: every interface counts into the window's use count.
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IZRNWindow. An unknown, non-zero parent handle answers E_INVALIDARG.
    HRESULT SetParentWindow(quintptr parent) override;
    HRESULT ShowWindow() override;
    HRESULT HideWindow() override;
    HRESULT FitToParent() override;
    HRESULT GetHandle(quintptr *handle) override;
    HRESULT GetListener(IZRNAction **listener) override;
    HRESULT SetListener(IZRNAction *listener) override;

    // The window's virtual operations.
    virtual void BeforeParentChange(quintptr parent);
    virtual void AfterParentChange(quintptr parent);
    virtual void ParentResized();
    virtual void BeforeHide();
    // Subclasses change their font or scale and answer true.
    virtual bool ZoomBy(int delta);
    // Non-zero: handled.
    virtual int HandleKey(int key, Qt::KeyboardModifiers shift);
    virtual int HandleShortCut(QKeyEvent *event);
    HRESULT WindowActivated() override;
    // False while a background job or a modal state still uses the window.
    virtual bool CanFree();
    HRESULT SetContext(IUnknown *context) override;
    HRESULT PassHistoryLink(IUnknown *sender, IZRNWindow *window) override;

    IUnknown *Context() const { return m_context.get(); }
    quintptr ParentHandle() const { return m_parentHandle; }
    int UseCount() const { return m_useCount; }
    IZRNWindow *AsWindow() { return this; }

    std::function<void(TZRNWindow *sender)> OnHideWindow;

    bool ChildKey(QKeyEvent *event, QWidget *control) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

protected:
    void SetHistoryLink(IZRNWindow *link) { m_historyLink = link; }
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void releaseLast();
    void applyParent(QWidget *parent);

    ComPtr<IUnknown> m_context;
    quintptr m_parentHandle = 0;
    ComPtr<IZRNAction> m_listener;
    int m_useCount = 0;
    ComPtr<IZRNWindow> m_historyLink;
    QPointer<QWidget> m_owner;
    bool m_releasing = false;
    bool m_hiding = false;
};
