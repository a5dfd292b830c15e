// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_taskdialogintf.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace zrntaskdialogs {

// {C311476B-70B2-4703-B454-0C249B228585}: the module object's class.
inline constexpr CLSID CLSID_ZRNTaskDialogsManager = MakeGUID("{C311476B-70B2-4703-B454-0C249B228585}");

// At most this many custom buttons and radio buttons reach a dialog.
inline constexpr int MaxTaskDialogButtons = 33;

// The function that shows a configured message, bound when the module file
// loads; null when there is none (the messages then go to the program's own
// dialog). Replaceable for a test; returns the previous one.
using TTaskDialogFunction = int (*)(TTaskMessage &message);
TTaskDialogFunction SetTaskDialogFunction(TTaskDialogFunction function);

// One dialog: keeps the caller's settings, composes the message by the
// dialog's type (icon, title, parent) and shows it. Its answers stay readable
// after Execute.
class TZRNTaskDialog final : public TInterfacedObject<IZRNTaskDialog>
{
public:
    explicit TZRNTaskDialog(bool silent) : m_silent(silent) {}

    HRESULT Execute(int type, const QString &content, int commonButtons,
                    const QString &mainInstruction) override;
    HRESULT SetWindowTitle(const QString &title) override;
    HRESULT SetParentWindow(quintptr window) override;
    HRESULT SetFlags(int flags) override;
    HRESULT SetMainIcon(int icon) override;
    HRESULT SetExpandedInformation(const QString &text) override;
    HRESULT SetDefaultVerificationText() override;
    HRESULT SetVerificationText(const QString &text) override;
    int GetVerificationChecked() override { return m_verification; }
    HRESULT AddButton(const QString &text, int id) override;
    HRESULT AddRadioButton(const QString &text, int id) override;
    HRESULT SetDefaultButton(int id) override;
    HRESULT SetDefaultRadioButton(int id) override;
    int GetPressedButton() override { return m_pressed; }
    int GetPressedRadioButton() override { return m_radio; }

    // The message Execute shows for this type and texts.
    TTaskMessage Compose(int type, const QString &content, int commonButtons,
                         const QString &mainInstruction) const;

private:
    HRESULT executeBuiltIn(int type, const QString &content, int commonButtons,
                           const QString &mainInstruction);

    bool m_silent = false;
    quintptr m_owner = 0;
    int m_icon = 0;
    int m_flags = 0;
    QString m_title;
    QString m_verificationText;
    QString m_expanded;
    QList<TTaskButton> m_buttons;
    QList<TTaskButton> m_radios;
    int m_defaultButton = 0;
    int m_defaultRadio = 0;
    int m_pressed = 0;
    int m_radio = 0;
    int m_verification = 0;
};

// The module object: the task-dialog service of the host and the other
// modules. Silent mode ("SILENT_MODE" of "Настройки\Прочие" is "Да") is read
// at every STARTPROCESSING and taken by each dialog at its creation.
class TZRNTaskDialogsManager final : public TZRNModule, public IZRNTaskDialogs
{
public:
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    // IZRNTaskDialogs
    HRESULT CreateTaskDialog(IZRNTaskDialog **dialog) override;

    bool Silent() const { return m_silent; }
    // Reads silent mode from the configuration; keeps it without one.
    void ReadSilentMode();

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;
    void OnStartProcessing() override;

private:
    bool m_silent = false;
};

} // namespace zrntaskdialogs
