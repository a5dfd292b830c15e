// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QIcon>

#include <functional>

class QWidget;

// The dialog service: every message, question and file or folder picker of
// the program passes through here. By default the program's own dialogs are
// shown; a test installs handlers that answer from a queue, so no test ever
// waits for a user (tests/support/dialoganswers.h). Main thread only.

// Dialog types (the icon and the window title follow the type).
inline constexpr int mtWarning = 0;
inline constexpr int mtError = 1;
inline constexpr int mtInformation = 2;
inline constexpr int mtConfirmation = 3;
// 4 to 7: the shield variants (titles "Информация" and "Предупреждение");
// any other type has neither icon nor title.

// Common buttons (flags) and the identifiers a dialog answers.
inline constexpr int tdbOk = 1;
inline constexpr int tdbYes = 2;
inline constexpr int tdbNo = 4;
inline constexpr int tdbCancel = 8;
inline constexpr int idOk = 1;
inline constexpr int idCancel = 2; // also Esc and the close box
inline constexpr int idYes = 6;
inline constexpr int idNo = 7;

// Flags of the task dialog.
inline constexpr int tdfEnableHyperlinks = 0x0001;
inline constexpr int tdfUseHiconMain = 0x0002; // the main icon is the picture mainIconPicture
inline constexpr int tdfAllowDialogCancellation = 0x0008;
inline constexpr int tdfUseCommandLinks = 0x0020;
inline constexpr int tdfSizeToContent = 0x01000000;

// Main icons (the values the task dialog takes); tdiNone: by type.
inline constexpr int tdiNone = 0;
inline constexpr int tdiWarning = -1;
inline constexpr int tdiError = -2;
inline constexpr int tdiInformation = -3;
inline constexpr int tdiShield = -4;
inline constexpr int tdiShieldWarningBar = -6; // yellow bar
inline constexpr int tdiShieldErrorBar = -7;   // red bar
inline constexpr int tdiShieldSuccessBar = -8; // green bar
inline constexpr int tdiQuestion = 32514;

// A button the caller adds: a push button, or a command link with
// tdfUseCommandLinks; a radio button.
struct TTaskButton
{
    QString text;
    int id = 0;
};

// One message as shown. The fields after "answers" are filled by whoever
// shows it.
struct TTaskMessage
{
    QString text;
    int type = mtInformation;
    int buttons = tdbOk;
    QString caption;       // the heading above the text, not the window title
    int defaultButton = 0; // 0: the first button
    QString windowTitle;   // the type's word (TaskDialogTitle) when empty
    int flags = 0;
    int mainIcon = tdiNone;
    QIcon mainIconPicture; // with tdfUseHiconMain: shown in place of mainIcon
    QString expandedInformation;
    QString verificationText; // empty: no check box
    QList<TTaskButton> customButtons;
    QList<TTaskButton> radioButtons;
    int defaultRadioButton = 0;
    QWidget *parent = nullptr; // borrowed; null: the active window

    // answers
    bool verificationChecked = false;
    int radioButton = 0;
};

// Shows the message and answers the pressed identifier (0 when nothing was
// shown); fills the answers of the message.
using TTaskMessageHandler = std::function<int(TTaskMessage &message)>;

// Installs the handler of every message and returns the previous one; an
// empty handler restores the program's own dialog.
FRAMEWORK_EXPORT TTaskMessageHandler SetTaskMessageHandler(TTaskMessageHandler handler);
FRAMEWORK_EXPORT bool HasTaskMessageHandler();
// Shows the message through the installed handler or the program's dialog.
FRAMEWORK_EXPORT int RunTaskMessage(TTaskMessage &message);

// The window title of a dialog type: "Предупреждение", "Ошибка",
// "Информация", "Подтверждение" (4 to 7 as the shield variants).
FRAMEWORK_EXPORT QString TaskDialogTitle(int type);

// ---- file and folder pickers ----

enum class TFileDialogKind { Open, Save, Folder };

struct TFileDialogRequest
{
    TFileDialogKind kind = TFileDialogKind::Open;
    QString title;
    QString filter;          // as the caller gave it: "description|mask|description|mask"
    QStringList nameFilters; // the same, as the dialog shows it
    QString defaultExtension;
    QString initialFolder;
    QString fileName;
    bool multiSelect = false;
    QWidget *parent = nullptr; // borrowed; null: the active window

    // answer: the chosen files (or the one folder)
    QStringList selected;
    // answer: the 1-based index of the file type chosen in `filter`; 0 when not known
    int filterIndex = 0;
};

// Shows the picker; true when the user confirmed (selected then holds the choice).
using TFileDialogHandler = std::function<bool(TFileDialogRequest &request)>;

FRAMEWORK_EXPORT TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler);
FRAMEWORK_EXPORT bool RunFileDialog(TFileDialogRequest &request);

// "description|mask;mask|..." to the dialog's filters: "description (mask mask)";
// "*.*" becomes "*", which matches names without a dot as well.
FRAMEWORK_EXPORT QStringList FileFilterToNameFilters(const QString &filter);
