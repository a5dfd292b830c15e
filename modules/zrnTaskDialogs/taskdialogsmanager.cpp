// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnTaskDialogs/taskdialogsmanager.h"

#include "framework/core/hostserver.h"
#include "framework/core/windowhandles.h"
#include "framework/dialogs/taskdialog.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

namespace zrntaskdialogs {

namespace {

// Bound once per load of the module file.
TTaskDialogFunction s_taskDialog = &RunTaskMessage;

// Shared by Compose and Execute. The cast gives null when no application object exists or when it
// is a plain QCoreApplication without widgets, and the && then stops before thread() is called on
// it. Widgets may be used only on the application's own thread.
bool canShow()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A picture of the system's icon theme, the style's own when the theme has none.
QIcon systemIcon(const char *themeName, QStyle::StandardPixmap standard)
{
    // QIcon::fromTheme gives a null icon for a name the theme lacks, which is what selects the
    // style's picture below.
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(themeName));
    return themed.isNull() ? QApplication::style()->standardIcon(standard) : themed;
}

// The parent: the owner given, else the active window, else the main window.
QWidget *parentWindow(quintptr owner)
{
    if (QWidget *w = WidgetFromHandle(owner))
        return w;
    // A modal window blocks input to the windows behind it, so it is tried before the active
    // window.
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    // Last resort, which may itself be null; the message then has no parent.
    return WidgetFromHandle(ZRNMainFormHandle());
}

} // namespace

// Passing null is allowed and sends later Execute calls to executeBuiltIn. The caller needs the
// returned value to restore the earlier binding.
TTaskDialogFunction SetTaskDialogFunction(TTaskDialogFunction function)
{
    return std::exchange(s_taskDialog, function);
}

// ---------------------------------------------------------------------------
// TZRNTaskDialog

TTaskMessage TZRNTaskDialog::Compose(int type, const QString &content, int commonButtons,
                                     const QString &mainInstruction) const
{
    // Builds the message from the stored settings without changing the dialog, so it can be called
    // repeatedly and without showing anything.
    TTaskMessage m;
    m.type = type;
    m.text = content;
    m.buttons = commonButtons;
    m.caption = mainInstruction;
    // Added whatever the caller set, so a dialog can be cancelled even without a Cancel button;
    // SetFlags cannot turn this off.
    m.flags = m_flags | tdfAllowDialogCancellation;
    // Looking for a parent touches widgets, so it is skipped where canShow is false, for example
    // when a message handler answers off the main thread.
    m.parent = canShow() ? parentWindow(m_owner) : nullptr;
    m.mainIcon = m_icon;
    // A non-zero icon from the caller skips the whole choice by type; the type then affects only
    // the title.
    if (m_icon == 0) {
        // built-in icons, or the system's pictures: silent mode and questions
        const auto picture = [&m](const char *theme, QStyle::StandardPixmap standard) {
            // The picture and its flag must be set together. mainIcon stays 0 here, so a silent
            // mtWarning carries a picture and no built-in icon.
            m.mainIconPicture = systemIcon(theme, standard);
            m.flags |= tdfUseHiconMain;
        };
        switch (type) {
        case mtWarning:
            if (m_silent)
                picture("dialog-warning", QStyle::SP_MessageBoxWarning);
            else
                m.mainIcon = tdiWarning;
            break;
        case mtError:
            if (m_silent)
                picture("dialog-error", QStyle::SP_MessageBoxCritical);
            else
                m.mainIcon = tdiError;
            break;
        case mtInformation:
            if (m_silent)
                picture("dialog-information", QStyle::SP_MessageBoxInformation);
            else
                m.mainIcon = tdiInformation;
            break;
        case mtConfirmation:
            picture("dialog-question", QStyle::SP_MessageBoxQuestion);
            break;
        // Types 4 to 7 use the shield icons in silent mode too.
        case 4:
            m.mainIcon = tdiShield;
            break;
        case 5:
            m.mainIcon = tdiShieldSuccessBar;
            break;
        case 6:
            m.mainIcon = tdiShieldErrorBar;
            break;
        case 7:
            m.mainIcon = tdiShieldWarningBar;
            break;
        default:
            break; // no icon
        }
    }
    m.windowTitle = m_title.isEmpty() ? TaskDialogTitle(type) : m_title;
    // mid copies at most the first 33 entries in the order added: of 40 buttons with ids 100 to
    // 139, those with 100 to 132 remain.
    m.customButtons = m_buttons.mid(0, MaxTaskDialogButtons);
    m.radioButtons = m_radios.mid(0, MaxTaskDialogButtons);
    m.defaultButton = m_defaultButton;
    m.defaultRadioButton = m_defaultRadio;
    m.verificationText = m_verificationText;
    m.expandedInformation = m_expanded;
    m.verificationChecked = (m.flags & 0x100) != 0; // the box starts ticked
    return m;
}

// Fallback used while no function is bound. It creates a second dialog from the program's own
// service, repeats this dialog's settings on it, runs it and copies its answers back.
HRESULT TZRNTaskDialog::executeBuiltIn(int type, const QString &content, int commonButtons,
                                       const QString &mainInstruction)
{
    qWarning().noquote()
        << "zrnTaskDialogs: no task-dialog function, the message shows in the program's dialog:"
        << mainInstruction << content;
    ComPtr<IZRNTaskDialog> builtIn;
    // Execute has already zeroed the answers, so a caller that gets S_FALSE here reads 0 from each
    // getter.
    if (TZRNTaskDialogs().CreateTaskDialog(builtIn.put()) != S_OK || !builtIn)
        return S_FALSE;
    builtIn->SetWindowTitle(m_title);
    builtIn->SetParentWindow(m_owner);
    builtIn->SetFlags(m_flags);
    builtIn->SetMainIcon(m_icon);
    builtIn->SetExpandedInformation(m_expanded);
    builtIn->SetVerificationText(m_verificationText);
    // The same limit of 33 as in Compose, which this path does not go through.
    for (const TTaskButton &b : m_buttons.mid(0, MaxTaskDialogButtons))
        builtIn->AddButton(b.text, b.id);
    for (const TTaskButton &r : m_radios.mid(0, MaxTaskDialogButtons))
        builtIn->AddRadioButton(r.text, r.id);
    builtIn->SetDefaultButton(m_defaultButton);
    builtIn->SetDefaultRadioButton(m_defaultRadio);
    const HRESULT hr = builtIn->Execute(type, content, commonButtons, mainInstruction);
    // The built-in dialog is released when this method returns, so its answers are copied here for
    // this object's own getters.
    m_pressed = builtIn->GetPressedButton();
    m_radio = builtIn->GetPressedRadioButton();
    m_verification = builtIn->GetVerificationChecked();
    return hr;
}

HRESULT TZRNTaskDialog::Execute(int type, const QString &content, int commonButtons,
                                const QString &mainInstruction)
{
    // Cleared first, so that a repeated run that shows nothing does not leave the previous run's
    // answers readable.
    m_pressed = 0;
    m_radio = 0;
    m_verification = 0;
    if (!s_taskDialog)
        return executeBuiltIn(type, content, commonButtons, mainInstruction);
    // With a message handler installed the call goes on without a usable GUI; otherwise nothing is
    // shown and S_FALSE tells the caller so.
    if (!HasTaskMessageHandler() && !canShow())
        return S_FALSE;
    // Not const: the bound function returns the pressed button as its result but writes the chosen
    // radio button and the check box state back into this message.
    TTaskMessage message = Compose(type, content, commonButtons, mainInstruction);
    m_pressed = s_taskDialog(message);
    m_radio = message.radioButton;
    m_verification = message.verificationChecked ? 1 : 0;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetWindowTitle(const QString &title)
{
    m_title = title;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetParentWindow(quintptr window)
{
    m_owner = window;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetFlags(int flags)
{
    m_flags = flags;
    return S_OK;
}

// Zero, the initial value, leaves the icon to be chosen by type.
HRESULT TZRNTaskDialog::SetMainIcon(int icon)
{
    m_icon = icon;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetExpandedInformation(const QString &text)
{
    m_expanded = text;
    return S_OK;
}

// Shares its field with SetVerificationText, so whichever of the two is called last decides the
// text.
HRESULT TZRNTaskDialog::SetDefaultVerificationText()
{
    m_verificationText = DefaultVerificationText();
    return S_OK;
}

HRESULT TZRNTaskDialog::SetVerificationText(const QString &text)
{
    m_verificationText = text;
    return S_OK;
}

// Entries beyond the limit are accepted and stored here; they are dropped only when the dialog is
// composed or handed to the built-in one.
HRESULT TZRNTaskDialog::AddButton(const QString &text, int id)
{
    m_buttons.append({text, id});
    return S_OK;
}

HRESULT TZRNTaskDialog::AddRadioButton(const QString &text, int id)
{
    m_radios.append({text, id});
    return S_OK;
}

HRESULT TZRNTaskDialog::SetDefaultButton(int id)
{
    m_defaultButton = id;
    return S_OK;
}

HRESULT TZRNTaskDialog::SetDefaultRadioButton(int id)
{
    m_defaultRadio = id;
    return S_OK;
}

// ---------------------------------------------------------------------------
// TZRNTaskDialogsManager

void TZRNTaskDialogsManager::Initialize()
{
    Name = QStringLiteral("Реализация диалогов через TaskDialogs");
    Version = QStringLiteral("1.0");
    // Or-ed in, so flags already set are kept.
    EventFlags |= efStartProcessing;
}

// Answers for the one interface this class adds and leaves the rest to the base. The cast is
// needed because IZRNTaskDialogs is a second base with its own address, and the reference added
// belongs to the caller.
HRESULT TZRNTaskDialogsManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid != IID_IZRNTaskDialogs)
        return TZRNModule::QueryInterfaceMore(iid, object);
    *object = static_cast<IZRNTaskDialogs *>(this);
    AddRef();
    return S_OK;
}

// A new connection starts non-silent until ReadSilentMode next finds a configuration.
HRESULT TZRNTaskDialogsManager::DoConnect()
{
    m_silent = false;
    return TZRNModule::DoConnect();
}

void TZRNTaskDialogsManager::OnStartProcessing()
{
    ReadSilentMode();
}

// The comparison is exact, so "да" or an empty value means off; a missing key yields the default
// "Нет", also off.
void TZRNTaskDialogsManager::ReadSilentMode()
{
    if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        m_silent = config->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("SILENT_MODE"),
                                      QStringLiteral("Нет")) == u"Да";
}

// Detach hands the new dialog's only reference to the caller, who must release it. The flag is
// copied, so later changes do not reach dialogs already created.
HRESULT TZRNTaskDialogsManager::CreateTaskDialog(IZRNTaskDialog **dialog)
{
    if (!dialog)
        return E_POINTER;
    *dialog = MakeCom<TZRNTaskDialog>(m_silent).Detach();
    return S_OK;
}

} // namespace zrntaskdialogs
