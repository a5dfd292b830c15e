// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/dialogs/dialogservice.h"
#include "framework/framework_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>

class QWidget;
class TField;

// Every message box, question and file or folder picker of the program's own
// code. Messages run as task dialogs (taskdialog.h) through the dialog service
// (dialogservice.h). A caption is the bold heading above the text; the window
// title is always the type's word. Main thread.
//
// Remembered answers: "registry" questions keep the answer under the value
// named by the key in "<GetProfileRegKey()>\Вопросы" (decimal text; -1 or
// missing: none); "session" questions keep it for the running program only
// (keys compared without regard to letter case).

// The pressed identifier, or 0 when nothing was shown. Restores the focus.
FRAMEWORK_EXPORT int TaskMessageDlg(const QString &text, int type, int buttons,
                                    const QString &caption = QString(), int defaultButton = 0);

FRAMEWORK_EXPORT void ShowInfoMsg(const QString &text, const QString &caption = QString());
FRAMEWORK_EXPORT void ShowWarningMsg(const QString &text, const QString &caption = QString());
FRAMEWORK_EXPORT void ShowErrorMsg(const QString &text, const QString &caption = QString());
// The format filled with the arguments in the manner of the system's Format
// ("%s", "%d", "%.2f", "%5:s" ...); a bad format raises EZRNError.
FRAMEWORK_EXPORT void ShowInfoMsgFmt(const QString &format, const QVariantList &args,
                                     const QString &caption = QString());
FRAMEWORK_EXPORT void ShowWarningMsgFmt(const QString &format, const QVariantList &args,
                                        const QString &caption = QString());
FRAMEWORK_EXPORT void ShowErrorMsgFmt(const QString &format, const QVariantList &args,
                                      const QString &caption = QString());

// True when the answer is Yes. A question that does not end in "?" or "." gets a "?".
FRAMEWORK_EXPORT bool AskYesNo(const QString &question, const QString &caption = QString(),
                               int defaultButton = 0);
FRAMEWORK_EXPORT bool AskYesNoFmt(const QString &format, const QVariantList &args,
                                  const QString &caption = QString(), int defaultButton = 0);
// The pressed identifier (idYes, idNo or idCancel), or 0.
FRAMEWORK_EXPORT int AskYesNoCancel(const QString &text, const QString &caption = QString(),
                                    int defaultButton = 0);
// A warning with Yes and No; true when Yes.
FRAMEWORK_EXPORT bool AskYesNoWarning(const QString &text, const QString &caption = QString());
// Information with OK and Cancel; true when OK.
FRAMEWORK_EXPORT bool AskOkCancel(const QString &text, const QString &caption = QString());

// ---- remembered answers ----
// Each answers true only when the stored or pressed identifier is idYes.

FRAMEWORK_EXPORT bool RememberedMessageDlg(const QString &text, const QString &key, int type, int buttons,
                                           const QString &caption);
// Stores `value` in place of the pressed identifier.
FRAMEWORK_EXPORT bool RememberedMessageDlgValue(const QString &text, const QString &key, int type,
                                                int buttons, const QString &caption, int value);
// Stores `value`, or the pressed identifier when `value` is 0, for the run.
FRAMEWORK_EXPORT bool SessionMessageDlg(const QString &text, const QString &key, int type, int buttons,
                                        const QString &caption, int value);

FRAMEWORK_EXPORT bool ShowInfoOnce(const QString &text, const QString &key,
                                   const QString &caption = QString());
FRAMEWORK_EXPORT bool ShowWarningOnce(const QString &text, const QString &key,
                                      const QString &caption = QString());
FRAMEWORK_EXPORT bool ShowErrorOnce(const QString &text, const QString &key,
                                    const QString &caption = QString());
FRAMEWORK_EXPORT bool AskYesNoRemembered(const QString &text, const QString &key,
                                         const QString &caption = QString());
FRAMEWORK_EXPORT bool AskYesNoRememberedValue(const QString &text, const QString &key, const QString &caption,
                                              int value);
FRAMEWORK_EXPORT bool ShowInfoOncePerSession(const QString &text, const QString &key,
                                             const QString &caption = QString());
FRAMEWORK_EXPORT bool ShowWarningOncePerSession(const QString &text, const QString &key,
                                                const QString &caption = QString());
FRAMEWORK_EXPORT bool ShowErrorOncePerSession(const QString &text, const QString &key,
                                              const QString &caption = QString());
FRAMEWORK_EXPORT bool AskYesNoPerSession(const QString &text, const QString &key, const QString &caption,
                                         int value);
// True when the registry holds an answer for the key.
FRAMEWORK_EXPORT bool IsQuestionRemembered(const QString &key);

// ---- details, command links, help ----
// These do not restore the focus.

FRAMEWORK_EXPORT void ShowInfoDetails(const QString &text, const QString &details,
                                      const QString &caption = QString());
FRAMEWORK_EXPORT bool AskYesNoDetails(const QString &text, const QString &details,
                                      const QString &caption = QString(), int defaultButton = 0);
FRAMEWORK_EXPORT void ShowErrorDetails(const QString &text, const QString &details,
                                       const QString &caption = QString());
// The 1-based index of the chosen link; 0 for Cancel, Esc or nothing shown.
// `defaultChoice` is 1-based (0 makes Cancel the default).
FRAMEWORK_EXPORT int ChooseCommandLink(const QString &text, const QStringList &choices,
                                       const QString &caption = QString(), int defaultChoice = 0);
// A warning with "Подробно" (opens the help topic of the context number) and "OK".
FRAMEWORK_EXPORT void ShowMsgWithHelp(const QString &text, int helpContext,
                                      const QString &caption = QString());

// Runs `work`; its error is shown as an error message (an EAbort silently).
FRAMEWORK_EXPORT void RunShowingErrors(const std::function<void()> &work);

// ---- pickers ----

// Open or save dialog. An empty filter means "Все файлы (*.*)|*.*". On
// confirmation `fileName` becomes the chosen file, or with `multiSelect` all
// chosen files, one per line (CR LF).
FRAMEWORK_EXPORT bool SelectFileDlg(QString &fileName, const QString &filter, const QString &defaultExt,
                                    const QString &title, const QString &initialDir, bool save,
                                    bool multiSelect = false);
// On confirmation `folder` becomes the chosen folder with a trailing separator.
FRAMEWORK_EXPORT bool SelectFolderDlg(QString &folder, const QString &title);
FRAMEWORK_EXPORT bool SelectFolderDlgFrom(const QString &startFolder, QString &folder, const QString &title);

// Lets the user pick a classifier entry through the reference-data manager
// and writes the chosen code (and name) into the fields; false without a
// manager or choice, and then nothing changes.
FRAMEWORK_EXPORT bool SelectClassifierValue(int classifier, TField *codeField, const QString &filter,
                                            TField *nameField = nullptr);

// Gives the focus back to a control that is still there and visible.
FRAMEWORK_EXPORT void RestoreFocus(QWidget *control);

template <typename T> T PassThrough(T value)
{
    return value;
}

// The system's Format over a list of values: %[index:][-][width][.precision]
// with d, u, x, e, f, g, n, m, p and s; "*" takes width or precision from the
// list; "%%" is a percent sign. A mismatch raises EZRNError.
FRAMEWORK_EXPORT QString FormatMessageText(const QString &format, const QVariantList &args);
