// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "framework/jobs/busyintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QPointer>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

// The busy window: a small window over the owner with a title, a status text
// and a progress bar, modal in effect while shown so that the user cannot start
// the same operation again. The window goes with the last reference. Main
// thread only (a last reference dropped elsewhere defers the deletion).
class FRAMEWORK_EXPORT TBusyWindow : public TInterfacedObject<IZRNBusyWindow>
{
public:
    explicit TBusyWindow(QWidget *owner);
    ~TBusyWindow() override;

    QDialog *Form() const { return m_form; } // borrowed; null once deleted

    HRESULT UpdatePosition() override;
    HRESULT Show() override;
    HRESULT SetText(const QString &text) override;
    HRESULT SetTitle(const QString &title) override;
    HRESULT SetStepCount(int count) override;
    HRESULT Close() override;
    HRESULT StepIt() override;
    HRESULT SetMaximum(int value) override;
    HRESULT Reserved() override;
    HRESULT SetPosition(int value) override;

private:
    QPointer<QWidget> m_owner;
    QPointer<QDialog> m_form;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QProgressBar *m_progress = nullptr;
};

// A new busy window over `owner` (may be null), not shown yet.
FRAMEWORK_EXPORT ComPtr<IZRNBusyWindow> NewBusyWindow(QWidget *owner);
