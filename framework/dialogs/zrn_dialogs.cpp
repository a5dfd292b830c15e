// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/zrn_dialogs.h"

#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/taskdialog.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/core/hostserver.h"
#include "framework/core/zrn_hostintf.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/registry/registry.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

// Reading and writing both take the section name from here, so they cannot drift apart. The static
// lives until the program ends, which keeps the returned reference valid.
const QString &questionsSection()
{
    static const QString section = QStringLiteral("Вопросы");
    return section;
}

// Only the last character counts: "Delete the row" becomes "Delete the row?", while a text ending
// in "!" or a space still gets the "?" after it. An empty text stays empty.
QString ensureQuestionEnding(const QString &text)
{
    if (text.isEmpty() || text.endsWith(u'?') || text.endsWith(u'.'))
        return text;
    return text + u'?';
}

// The answers remembered for the run: keys without regard to letter case,
// in the order they were added.
QList<QPair<QString, int>> &sessionAnswers()
{
    static QList<QPair<QString, int>> answers;
    return answers;
}

// A linear search in which the first match wins. The pointer leads into the list itself, so read
// it before anything is appended; SessionMessageDlg does so by returning at once.
const QPair<QString, int> *findSessionAnswer(const QString &key)
{
    for (const auto &entry : sessionAnswers())
        if (entry.first.compare(key, Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

// -1 when no answer is stored (or the store cannot be read: then the question is asked).
int readRememberedAnswer(const QString &key)
{
    try {
        // -1 is the default handed to ReadInteger, so a stored -1 cannot be told from a missing
        // value. Values written here must therefore never be -1 if they are to count as an answer.
        return TRegistryIniFile(GetProfileRegKey()).ReadInteger(questionsSection(), key, -1);
    } catch (const EZRNError &e) {
        qWarning().noquote() << "remembered answer not read:" << e.message();
        return -1;
    }
}

// A failed write is only logged. The caller still returns the button just pressed, and the
// question simply comes up again next time.
void writeRememberedAnswer(const QString &key, int value)
{
    try {
        TRegistryIniFile(GetProfileRegKey()).WriteInteger(questionsSection(), key, value);
    } catch (const EZRNError &e) {
        qWarning().noquote() << "remembered answer not stored:" << e.message();
    }
}

// Null stands both for a missing service and for a failed creation, so each caller tests the
// result before configuring the dialog.
ComPtr<IZRNTaskDialog> newTaskDialog()
{
    ComPtr<IZRNTaskDialogs> service = GetTaskDialogs();
    ComPtr<IZRNTaskDialog> dialog;
    if (!service || service->CreateTaskDialog(dialog.put()) != S_OK)
        return nullptr;
    return dialog;
}

// Executes a configured dialog; the pressed identifier, 0 when not shown.
int executeTaskDialog(IZRNTaskDialog *dialog, int type, const QString &text, int buttons,
                      const QString &caption)
{
    if (dialog->Execute(type, text, buttons, caption) != S_OK)
        return 0;
    return dialog->GetPressedButton();
}

// Runs a question with the check box; `store` receives the pressed identifier
// when the box was ticked. The pressed identifier, or 0 when nothing was shown.
template <typename Store>
int askWithVerification(const QString &text, int type, int buttons, const QString &caption, Store &&store)
{
    ComPtr<IZRNTaskDialog> dialog = newTaskDialog();
    if (!dialog)
        return 0;
    // Taken before the dialog runs, because the dialog moves the focus. The control may be
    // destroyed while the dialog is open; QPointer then turns null and RestoreFocus skips it.
    QPointer<QWidget> focused = QApplication::focusWidget();
    dialog->SetDefaultVerificationText();
    const int pressed = executeTaskDialog(dialog.get(), type, text, buttons, caption);
    // With the box ticked, any pressed button is handed on, not just Yes. A dialog that was not
    // shown (0) never stores anything, so the question remains open.
    if (pressed != 0 && dialog->GetVerificationChecked())
        store(pressed);
    RestoreFocus(focused);
    return pressed;
}

// ---- Format ----

[[noreturn]] void formatMessageError(const QString &format)
{
    // The message quotes the whole format rather than the failing specifier. Since this never
    // returns, callers can go on as if their check had passed.
    throw EZRNError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

// Works in two stages: d, u and x return from the first switch as integers, and everything else
// goes on to be converted to a double. An unknown letter gets through that conversion and raises
// in the second switch.
QString formatMessageNumber(const QVariant &v, QChar type, int precision, const QString &format)
{
    bool ok = false;
    switch (type.toLower().unicode()) {
    case 'd': {
        const qlonglong n = v.toLongLong(&ok);
        // QVariant would convert a double or a numeric string, so both are refused by type: "%d"
        // raises for 2.7 and for "12" instead of rounding or parsing.
        if (!ok || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::QString)
            formatMessageError(format);
        // Precision is the least number of digits, and the sign is added after the zeros so it
        // does not count: "%.4d" with -42 gives "-0042".
        QString digits = QString::number(qAbs(n));
        if (precision > digits.size())
            digits = QString(precision - digits.size(), u'0') + digits;
        return n < 0 ? u'-' + digits : digits;
    }
    case 'u': {
        // Only a failed conversion raises here, so the string "12" passes although "%d" refuses
        // it.
        const qulonglong n = v.toULongLong(&ok);
        if (!ok)
            formatMessageError(format);
        return QString::number(n);
    }
    case 'x': {
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || v.typeId() == QMetaType::Double)
            formatMessageError(format);
        // The cast shows negatives as 64-bit two's complement: -1 gives sixteen F digits. Letters
        // are upper case for both x and X, and precision pads with zeros: "%.4x" with 255 gives
        // "00FF".
        QString digits = QString::number(static_cast<qulonglong>(n), 16).toUpper();
        if (precision > digits.size())
            digits = QString(precision - digits.size(), u'0') + digits;
        return digits;
    }
    default:
        break;
    }
    const double x = v.toDouble(&ok);
    // Strings are refused even when they hold a number, so "%f" with "1.5" raises.
    if (!ok || v.typeId() == QMetaType::QString)
        formatMessageError(format);
    const QLocale locale;
    switch (type.toLower().unicode()) {
    case 'e':
        // Precision counts significant digits here while Qt counts decimals, hence the minus one:
        // "%.3e" with 1234.5 gives "1.23E+03". QString::number ignores the locale, so the decimal
        // sign is a point, unlike in the cases below.
        return QString::number(x, 'E', precision < 0 ? 15 - 1 : qMax(0, precision - 1));
    case 'f':
        // The locale's formatting may insert group separators; they are removed so that only n and
        // m keep them. Where the comma groups, 1234567.891 gives "1234567.89" for f and
        // "1,234,567.89" for n.
        return locale.toString(x, 'f', precision < 0 ? 2 : precision).remove(locale.groupSeparator());
    case 'g':
        return locale.toString(x, 'g', precision < 0 ? 15 : precision).remove(locale.groupSeparator());
    case 'n':
        return locale.toString(x, 'f', precision < 0 ? 2 : precision);
    case 'm':
        return locale.toCurrencyString(x, QString(), precision < 0 ? 2 : precision);
    default:
        formatMessageError(format);
    }
}

} // namespace

// Walks the format once, copying plain text and expanding each specifier. The cursor `next` is
// shared by values, "*" numbers and explicit indexes, so an index also moves what follows: "%1:s
// %0:s %s" with a, b gives "b a b". Arguments left over are ignored.
QString FormatMessageText(const QString &format, const QVariantList &args)
{
    QString result;
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            result += c;
            continue;
        }
        // A single "%" at the very end has no type letter and raises.
        if (++i >= n)
            formatMessageError(format);
        if (format[i] == u'%') {
            result += u'%';
            continue;
        }
        // Reads digits or a "*" at the current position and advances past them. With neither, the
        // target keeps its preset value, which is how an absent width stays -1.
        auto readNumber = [&](int *value) -> bool {
            if (i < n && format[i] == u'*') {
                ++i;
                // The star takes its argument before the value does: "%*d" with 5 and 42 gives 42
                // padded to five characters.
                if (next >= args.size())
                    formatMessageError(format);
                *value = args[next++].toInt();
                return true;
            }
            const qsizetype start = i;
            while (i < n && format[i].isDigit())
                ++i;
            if (i == start)
                return false;
            *value = format.mid(start, i - start).toInt();
            return true;
        };
        if (i < n && format[i].isDigit()) {
            // Leading digits may be an index or a width, and only a following colon decides, so j
            // looks ahead without moving i. "%5:s" selects the zero-based argument 5, while in
            // "%5s" the digits are left for the width.
            qsizetype j = i;
            while (j < n && format[j].isDigit())
                ++j;
            if (j < n && format[j] == u':') {
                next = format.mid(i, j - i).toInt();
                i = j + 1;
            }
        }
        bool left = false;
        if (i < n && format[i] == u'-') {
            left = true;
            ++i;
        }
        int width = -1;
        readNumber(&width);
        int precision = -1;
        if (i < n && format[i] == u'.') {
            ++i;
            // A point without digits means precision 0, which differs from -1 (none given): "%.f"
            // with 2.6 gives "3", "%f" gives two decimals.
            precision = 0;
            readNumber(&precision);
        }
        // Catches both a format that breaks off inside a specifier, such as "%5", and an index or
        // cursor beyond the list, before either is used for access.
        if (i >= n || next >= args.size())
            formatMessageError(format);
        const QChar type = format[i];
        const QVariant &arg = args[next++];
        QString field;
        if (type.toLower() == u's') {
            // For text, precision is a maximum length: "%.3s" with "abcdef" gives "abc".
            field = arg.toString();
            if (precision >= 0)
                field = field.left(precision);
        } else if (type.toLower() == u'p') {
            // At least eight digits, filled with zeros: 255 gives "000000FF". Larger values grow
            // wider rather than being cut.
            field = QStringLiteral("%1").arg(arg.toULongLong(), 8, 16, QChar(u'0')).toUpper();
        } else {
            field = formatMessageNumber(arg, type, precision, format);
        }
        // Width only pads and never truncates. With "-" the text stands left and the blanks
        // follow: "%-5s" with "ab" gives "ab" and three blanks.
        if (width > field.size())
            field = left ? field.leftJustified(width) : field.rightJustified(width);
        result += field;
    }
    return result;
}

// The message and question functions without a check box or details end up here. The focus goes
// back on both paths: after a normal answer, and before an exception from the dialog is passed on.
int TaskMessageDlg(const QString &text, int type, int buttons, const QString &caption, int defaultButton)
{
    ComPtr<IZRNTaskDialog> dialog = newTaskDialog();
    if (!dialog)
        return 0;
    QPointer<QWidget> focused = QApplication::focusWidget();
    int pressed = 0;
    try {
        dialog->SetDefaultButton(defaultButton);
        pressed = executeTaskDialog(dialog.get(), type, text, buttons, caption);
    } catch (...) {
        RestoreFocus(focused);
        throw;
    }
    RestoreFocus(focused);
    return pressed;
}

void ShowInfoMsg(const QString &text, const QString &caption)
{
    TaskMessageDlg(text, mtInformation, tdbOk, caption);
}

void ShowWarningMsg(const QString &text, const QString &caption)
{
    TaskMessageDlg(text, mtWarning, tdbOk, caption);
}

void ShowErrorMsg(const QString &text, const QString &caption)
{
    TaskMessageDlg(text, mtError, tdbOk, caption);
}

// The text is built before any dialog exists, so a bad format raises to the caller and no message
// appears.
void ShowInfoMsgFmt(const QString &format, const QVariantList &args, const QString &caption)
{
    ShowInfoMsg(FormatMessageText(format, args), caption);
}

void ShowWarningMsgFmt(const QString &format, const QVariantList &args, const QString &caption)
{
    ShowWarningMsg(FormatMessageText(format, args), caption);
}

void ShowErrorMsgFmt(const QString &format, const QVariantList &args, const QString &caption)
{
    ShowErrorMsg(FormatMessageText(format, args), caption);
}

// No, and a dialog that could not be shown (0), both answer false, so the caller cannot tell them
// apart.
bool AskYesNo(const QString &question, const QString &caption, int defaultButton)
{
    return TaskMessageDlg(ensureQuestionEnding(question), mtConfirmation, tdbYes | tdbNo, caption,
                          defaultButton) == idYes;
}

// The arguments are filled in first, so the "?" is judged on the finished text: "Delete %s" with
// "row 5" becomes "Delete row 5?".
bool AskYesNoFmt(const QString &format, const QVariantList &args, const QString &caption, int defaultButton)
{
    return AskYesNo(FormatMessageText(format, args), caption, defaultButton);
}

// Returns the identifier itself to keep No and Cancel distinct; the text is shown as given, with
// no "?" added.
int AskYesNoCancel(const QString &text, const QString &caption, int defaultButton)
{
    return TaskMessageDlg(text, mtConfirmation, tdbYes | tdbNo | tdbCancel, caption, defaultButton);
}

bool AskYesNoWarning(const QString &text, const QString &caption)
{
    return TaskMessageDlg(text, mtWarning, tdbYes | tdbNo, caption) == idYes;
}

bool AskOkCancel(const QString &text, const QString &caption)
{
    return TaskMessageDlg(text, mtInformation, tdbOk | tdbCancel, caption) == idOk;
}

// ---- remembered answers ----

bool RememberedMessageDlgValue(const QString &text, const QString &key, int type, int buttons,
                               const QString &caption, int value)
{
    const int stored = readRememberedAnswer(key);
    if (stored != -1)
        return stored == idYes;
    // This call answers by the button pressed, later ones by `value`. With idYes as `value`,
    // pressing No with the box ticked answers false now and true from then on.
    const int pressed =
        askWithVerification(text, type, buttons, caption, [&](int) { writeRememberedAnswer(key, value); });
    return pressed == idYes;
}

bool RememberedMessageDlg(const QString &text, const QString &key, int type, int buttons,
                          const QString &caption)
{
    // Any stored identifier settles the question without a dialog; a remembered idNo keeps
    // answering false until the registry value is removed or changed.
    const int stored = readRememberedAnswer(key);
    if (stored != -1)
        return stored == idYes;
    const int pressed =
        askWithVerification(text, type, buttons, caption, [&](int id) { writeRememberedAnswer(key, id); });
    return pressed == idYes;
}

bool SessionMessageDlg(const QString &text, const QString &key, int type, int buttons, const QString &caption,
                       int value)
{
    if (const auto *entry = findSessionAnswer(key))
        return entry->second == idYes;
    // The captures by reference hold because the callback runs before askWithVerification returns.
    // Appending happens only after the lookup above found nothing for the key.
    const int pressed = askWithVerification(text, type, buttons, caption, [&](int id) {
        sessionAnswers().append({key, value == 0 ? id : value});
    });
    return pressed == idYes;
}

// The notice returns on each call until the user ticks the box. Pressing OK answers false, so the
// result does not tell whether it was shown.
bool ShowInfoOnce(const QString &text, const QString &key, const QString &caption)
{
    return RememberedMessageDlg(text, key, mtInformation, tdbOk, caption);
}

bool ShowWarningOnce(const QString &text, const QString &key, const QString &caption)
{
    return RememberedMessageDlg(text, key, mtWarning, tdbOk, caption);
}

bool ShowErrorOnce(const QString &text, const QString &key, const QString &caption)
{
    return RememberedMessageDlg(text, key, mtError, tdbOk, caption);
}

bool AskYesNoRemembered(const QString &text, const QString &key, const QString &caption)
{
    return RememberedMessageDlg(text, key, mtConfirmation, tdbYes | tdbNo, caption);
}

bool AskYesNoRememberedValue(const QString &text, const QString &key, const QString &caption, int value)
{
    return RememberedMessageDlgValue(text, key, mtConfirmation, tdbYes | tdbNo, caption, value);
}

bool ShowInfoOncePerSession(const QString &text, const QString &key, const QString &caption)
{
    return SessionMessageDlg(text, key, mtInformation, tdbOk, caption, 0);
}

bool ShowWarningOncePerSession(const QString &text, const QString &key, const QString &caption)
{
    return SessionMessageDlg(text, key, mtWarning, tdbOk, caption, 0);
}

bool ShowErrorOncePerSession(const QString &text, const QString &key, const QString &caption)
{
    return SessionMessageDlg(text, key, mtError, tdbOk, caption, 0);
}

bool AskYesNoPerSession(const QString &text, const QString &key, const QString &caption, int value)
{
    return SessionMessageDlg(text, key, mtConfirmation, tdbYes | tdbNo, caption, value);
}

// Looks only at the registry, so session answers do not count, and a store that cannot be read is
// reported as not remembered.
bool IsQuestionRemembered(const QString &key)
{
    return readRememberedAnswer(key) != -1;
}

// ---- details, command links, help ----

void ShowInfoDetails(const QString &text, const QString &details, const QString &caption)
{
    ComPtr<IZRNTaskDialog> dialog = newTaskDialog();
    if (!dialog)
        return;
    dialog->SetFlags(tdfSizeToContent);
    dialog->SetExpandedInformation(details);
    executeTaskDialog(dialog.get(), mtInformation, text, tdbOk, caption);
}

bool AskYesNoDetails(const QString &text, const QString &details, const QString &caption, int defaultButton)
{
    ComPtr<IZRNTaskDialog> dialog = newTaskDialog();
    if (!dialog)
        return false;
    dialog->SetDefaultButton(defaultButton);
    dialog->SetExpandedInformation(details);
    return executeTaskDialog(dialog.get(), mtConfirmation, text, tdbYes | tdbNo, caption) == idYes;
}

void ShowErrorDetails(const QString &text, const QString &details, const QString &caption)
{
    ComPtr<IZRNTaskDialog> dialog = newTaskDialog();
    if (!dialog)
        return;
    dialog->SetExpandedInformation(details);
    executeTaskDialog(dialog.get(), mtError, text, tdbOk, caption);
}

int ChooseCommandLink(const QString &text, const QStringList &choices, const QString &caption,
                      int defaultChoice)
{
    ComPtr<IZRNTaskDialog> dialog = newTaskDialog();
    if (!dialog)
        return 0;
    dialog->SetFlags(tdfSizeToContent | tdfUseCommandLinks);
    // Identifiers start at 3 to stay clear of Cancel, which is 2: two choices get 3 and 4.
    for (qsizetype i = 0; i < choices.size(); ++i)
        dialog->AddButton(choices[i], static_cast<int>(i) + 3);
    // Choice 1 maps to identifier 3, and 0 maps to 2, which is Cancel. This offset must change
    // together with the one in the loop.
    dialog->SetDefaultButton(defaultChoice + 2);
    const int pressed = executeTaskDialog(dialog.get(), mtConfirmation, text, tdbCancel, caption);
    // Undoes the offset: 4 becomes choice 2, while Cancel (2) and not shown (0) both become 0.
    return pressed >= 3 ? pressed - 2 : 0;
}

void ShowMsgWithHelp(const QString &text, int helpContext, const QString &caption)
{
    ComPtr<IZRNTaskDialog> dialog = newTaskDialog();
    if (!dialog)
        return;
    constexpr int idDetails = 1;
    dialog->AddButton(QStringLiteral("Подробно"), idDetails);
    dialog->AddButton(QStringLiteral("OK"), 2);
    dialog->SetDefaultButton(2);
    // Both buttons are added by hand, so the standard set is 0. Anything but the first button,
    // including a dialog that was not shown, ends here without help.
    if (executeTaskDialog(dialog.get(), mtWarning, text, 0, caption) != idDetails)
        return;
    if (ComPtr<IZRNHelp> help = HostService<IZRNHelp>()) {
        help->SetHelpFile(QString());
        help->ShowHelp(HelpCommandContext, helpContext, 0);
    }
}

// ---- pickers ----

bool SelectFileDlg(QString &fileName, const QString &filter, const QString &defaultExt, const QString &title,
                   const QString &initialDir, bool save, bool multiSelect)
{
    TFileDialogRequest request;
    request.kind = save ? TFileDialogKind::Save : TFileDialogKind::Open;
    request.title = title;
    request.filter = filter.isEmpty() ? QStringLiteral("Все файлы (*.*)|*.*") : filter;
    // Built from request.filter, not from the parameter, so the default filter must already be in
    // place.
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.defaultExtension = defaultExt;
    request.initialFolder = initialDir;
    request.fileName = fileName;
    // Saving always yields a single name, even when the caller asks for several.
    request.multiSelect = multiSelect && !save;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return false;
    QStringList names;
    for (const QString &name : request.selected)
        names.append(QDir::toNativeSeparators(name));
    // Tests the request's flag, which is already off for saving. `fileName` is written only here,
    // so a cancelled dialog leaves the caller's text alone.
    fileName = request.multiSelect ? names.join(QLatin1String("\r\n")) : names.constFirst();
    return true;
}

bool SelectFolderDlg(QString &folder, const QString &title)
{
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Folder;
    request.title = title;
    request.initialFolder = folder;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return false;
    // `folder` served as the starting place and is replaced only after a choice. The separator is
    // added only if absent: on Windows "C:/Data" becomes "C:\Data\" and "C:\" stays as it is.
    QString chosen = QDir::toNativeSeparators(request.selected.constFirst());
    if (!chosen.endsWith(QDir::separator()))
        chosen += QDir::separator();
    folder = chosen;
    return true;
}

bool SelectFolderDlgFrom(const QString &startFolder, QString &folder, const QString &title)
{
    // Overwritten before the dialog runs, so after a cancel `folder` holds the start folder, not
    // its earlier value.
    folder = startFolder;
    return SelectFolderDlg(folder, title);
}

bool SelectClassifierValue(int classifier, TField *codeField, const QString &filter, TField *nameField)
{
    ComPtr<IZRNNSISelector> manager = HostService<IZRNNSISelector>();
    if (!manager || !codeField)
        return false;
    // The choice lands in locals first and reaches the fields only after S_OK.
    QString code;
    QString name;
    if (manager->Select(classifier, codeField->Text(), &code, &name, filter) != S_OK)
        return false;
    SetFieldValueIfChanged(codeField, code);
    if (nameField)
        SetFieldValueIfChanged(nameField, name);
    return true;
}

void RestoreFocus(QWidget *control)
{
    // Null is allowed, as a control destroyed meanwhile arrives that way. Nothing may escape:
    // TaskMessageDlg calls this while handling an exception, and a new one would take the place of
    // the original.
    try {
        if (control && control->isVisible())
            control->setFocus(Qt::OtherFocusReason);
    } catch (...) {
        // the focus is a courtesy; nothing to report
    }
}

void RunShowingErrors(const std::function<void()> &work)
{
    // Handlers are tried in order, so EAbort stays first to end quietly even if it would match a
    // later one. Exceptions of other kinds, not derived from std::exception, pass through to the
    // caller.
    try {
        work();
    } catch (const EAbort &) {
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}
