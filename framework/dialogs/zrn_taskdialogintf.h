// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// The task-dialog service and its one-message dialog object, reached through
// the host's server object. Header only.

struct IZRNTaskDialog;

COM_INTERFACE(IZRNTaskDialogs, IUnknown, "{2267CCA5-57C2-40B0-AC4E-44487F292156}");
struct IZRNTaskDialogs : IUnknown
{
    virtual HRESULT CreateTaskDialog(IZRNTaskDialog **dialog) = 0;
};

// One object per message: configure, Execute, then read the answers.
COM_INTERFACE(IZRNTaskDialog, IUnknown, "{7804530D-941C-4F19-89DD-D290A9A6583B}");
struct IZRNTaskDialog : IUnknown
{
    // Shows the dialog modally: S_OK when shown, S_FALSE when it cannot be shown.
    virtual HRESULT Execute(int type, const QString &content, int commonButtons,
                            const QString &mainInstruction) = 0;
    virtual HRESULT SetWindowTitle(const QString &title) = 0;
    virtual HRESULT SetParentWindow(quintptr window) = 0;
    virtual HRESULT SetFlags(int flags) = 0;
    virtual HRESULT SetMainIcon(int icon) = 0;
    virtual HRESULT SetExpandedInformation(const QString &text) = 0;
    virtual HRESULT SetDefaultVerificationText() = 0;
    virtual HRESULT SetVerificationText(const QString &text) = 0;
    virtual int GetVerificationChecked() = 0;
    virtual HRESULT AddButton(const QString &text, int id) = 0;
    virtual HRESULT AddRadioButton(const QString &text, int id) = 0;
    virtual HRESULT SetDefaultButton(int id) = 0;
    virtual HRESULT SetDefaultRadioButton(int id) = 0;
    virtual int GetPressedButton() = 0;
    virtual int GetPressedRadioButton() = 0;
};
