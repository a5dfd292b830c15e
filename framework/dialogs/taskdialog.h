// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_taskdialogintf.h"
#include "framework/framework_global.h"

#include <QtCore/QMap>
#include <QtWidgets/QDialog>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QTextBrowser;
class QToolButton;

// The program's task dialog: icon, heading, text, command links, radio
// buttons, expandable details, the "don't show again" check box and the
// buttons of one message. exec() answers the pressed identifier; Esc and the
// close box answer idCancel. Controls carry object names for tests:
// "lblInstruction", "lblContent", "btnOk", "btnYes", "btnNo", "btnCancel",
// "btnCustom<id>", "rbRadio<id>", "cbVerification", "btnExpand", "edExpanded".
class FRAMEWORK_EXPORT TTaskDialogForm : public QDialog
{
    Q_OBJECT

public:
    // The message is borrowed; its answers are filled when the dialog ends.
    explicit TTaskDialogForm(TTaskMessage &message, QWidget *parent = nullptr);

    QAbstractButton *Button(int id) const { return m_buttons.value(id); }
    void done(int result) override;
    void reject() override;

private:
    void buildButtons(QLayout *links, QLayout *row);
    void addButton(QLayout *layout, QAbstractButton *button, int id);

    TTaskMessage &m_message;
    QMap<int, QAbstractButton *> m_buttons;
    QMap<int, QAbstractButton *> m_radios;
    QCheckBox *m_verification = nullptr;
    QTextBrowser *m_expanded = nullptr;
    QToolButton *m_expand = nullptr;
};

// Shows the message in TTaskDialogForm; the program's default handler.
FRAMEWORK_EXPORT int ShowTaskDialogForm(TTaskMessage &message);

// Opens a link clicked in a message: only http, https and mailto addresses;
// anything else is ignored (answers false).
FRAMEWORK_EXPORT bool OpenTaskDialogLink(const QString &link);

// The task-dialog object of one message, built into the host: it keeps the
// settings the caller makes and shows them through the dialog service.
class FRAMEWORK_EXPORT TZRNTaskDialog : public TInterfacedObject<IZRNTaskDialog>
{
public:
    HRESULT Execute(int type, const QString &content, int commonButtons,
                    const QString &mainInstruction) override;
    HRESULT SetWindowTitle(const QString &title) override;
    HRESULT SetParentWindow(quintptr window) override;
    HRESULT SetFlags(int flags) override;
    HRESULT SetMainIcon(int icon) override;
    HRESULT SetExpandedInformation(const QString &text) override;
    HRESULT SetDefaultVerificationText() override;
    HRESULT SetVerificationText(const QString &text) override;
    int GetVerificationChecked() override;
    HRESULT AddButton(const QString &text, int id) override;
    HRESULT AddRadioButton(const QString &text, int id) override;
    HRESULT SetDefaultButton(int id) override;
    HRESULT SetDefaultRadioButton(int id) override;
    int GetPressedButton() override;
    int GetPressedRadioButton() override;

private:
    TTaskMessage m_message;
    int m_pressed = 0;
};

// "Больше не показывать это сообщение"
FRAMEWORK_EXPORT QString DefaultVerificationText();

// The built-in task-dialog service: a new TZRNTaskDialog for every message.
class FRAMEWORK_EXPORT TZRNTaskDialogs : public TInterfacedObject<IZRNTaskDialogs>
{
public:
    HRESULT CreateTaskDialog(IZRNTaskDialog **dialog) override;
};

// The service messages go through: the host's when a module offers one, else
// the built-in one, so a message is never dropped for want of a module.
FRAMEWORK_EXPORT ComPtr<IZRNTaskDialogs> GetTaskDialogs();
