// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small embeddable windows for the application and main window tests.

#include "framework/windows/zrn_window.h"
#include "services/app/zrn_appwindowintf.h"

// An embeddable window with a caption and a close answer of its own.
class TCaptionWindow : public TZRNWindow, public IWindowCaption, public IZRNCloseQuery
{
public:
    explicit TCaptionWindow(const QString &caption) : TZRNWindow(nullptr, nullptr), m_caption(caption) {}

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (iid == IID_IWindowCaption)
            *object = static_cast<IWindowCaption *>(this);
        else if (iid == IID_IZRNCloseQuery)
            *object = static_cast<IZRNCloseQuery *>(this);
        else
            return TZRNWindow::QueryInterface(iid, object);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return TZRNWindow::AddRef(); }
    ULONG Release() override { return TZRNWindow::Release(); }

    HRESULT GetCaption(QString *caption) override
    {
        *caption = m_caption;
        return S_OK;
    }
    HRESULT SetCaption(const QString &caption) override
    {
        m_caption = caption;
        return S_OK;
    }
    bool CanClose() override { return m_canClose; }

    bool m_canClose = true;

private:
    QString m_caption;
};

// A new window and the reference that keeps it.
inline ComPtr<IZRNWindow> MakeCaptionWindow(const QString &caption, TCaptionWindow **raw = nullptr)
{
    auto *window = new TCaptionWindow(caption);
    if (raw)
        *raw = window;
    return ComPtr<IZRNWindow>(window->AsWindow());
}
