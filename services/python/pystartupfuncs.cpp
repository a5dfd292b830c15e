// SPDX-License-Identifier: GPL-3.0-or-later
// The functions that the program's start puts into _system: messages and
// questions, the user information of the run, unload maps and the declaration
// export, application information and termination, registry, dates, amounts
// in words, mail, status text, the current list window, clipboard and windows.
#include "services/python/pyhost.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/numwords.h"
#include "framework/util/strutils.h"
#include "framework/util/zrn_version.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "platform/registry/registry.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/python/pyhandles.h"
#include "services/python/pyhostservices_p.h"
#include "services/python/pyunload.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <exception>
#include <optional>

namespace {

// --- small windows --------------------------------------------------------------

QWidget *scriptDialogParent()
{
    return QApplication::activeWindow();
}

// The calendar dialog: opens at the date, answers the date shown when the user
// confirms.
std::optional<QDate> selectDateDialog(const QDate &date)
{
    QDialog dialog(scriptDialogParent());
    dialog.setObjectName(QStringLiteral("fmCald"));
    dialog.setWindowTitle(QStringLiteral("Выбор даты"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("Calendar"));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setToolTip(QStringLiteral("Числа месяца"));
    // An invalid date opens the calendar at today instead of failing.
    calendar->setSelectedDate(date.isValid() ? date : QDate::currentDate());
    auto *buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(QStringLiteral("Выбор"), QDialogButtonBox::AcceptRole)
        ->setToolTip(QStringLiteral("Выбор даты"));
    buttons->addButton(QStringLiteral("Выход"), QDialogButtonBox::RejectRole)
        ->setToolTip(QStringLiteral("Выход без выбора"));
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // activated comes from a double click or Enter on a day, so a date can be confirmed without
    // the button.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    // exec returns with the dialog still alive on the stack, so the calendar, its child, can be
    // read afterwards; closing the window counts as a rejection.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return calendar->selectedDate();
}

// The program's main form: its application window (a dialog), else a main window.
QWidget *startupMainForm()
{
    // Two passes over one snapshot: topLevelWidgets has no guaranteed order, so a TfmAppWindow
    // must be looked for among all windows before a QMainWindow is considered. The class is
    // matched by name through the meta-object, which needs no header of it here.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w->inherits("TfmAppWindow"))
            return w;
    for (QWidget *w : windows)
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

// Ends the program as its close does (the window's state and the settings
// saved): the modal result is the code, and a script that asks no question
// gets none. False without a main form.
bool startupCloseMainForm(int code)
{
    QWidget *main = startupMainForm();
    if (!main)
        return false;
    // Set before close, so that whoever reads the modal result while the window shuts down already
    // finds the code. The service is optional, and the close goes on without it.
    if (const ComPtr<IZRNModalResult> modal = ScriptHostService<IZRNModalResult>())
        modal->SetModalResult(code);
    // a result set is the answer: the close asks no "Закончить работу с программой"
    if (auto *dialog = qobject_cast<QDialog *>(main); dialog && dialog->result() == 0)
        dialog->setResult(QDialog::Accepted);
    // close sends a close event that the window may refuse, so true means that a main form was
    // asked to close, not that it is gone.
    main->close();
    return true;
}

// --- user information of the run -------------------------------------------------

QList<QPair<QString, QString>> &userInfoList()
{
    // Created on first use, so it does not depend on the order in which statics of different files
    // are initialised. SetScriptUserInfo keeps each name once and removes entries set to empty.
    static QList<QPair<QString, QString>> list;
    return list;
}

qsizetype userInfoIndex(const QString &name)
{
    // Names match without regard to case: after "Login" is stored, "LOGIN" finds the same entry.
    const QList<QPair<QString, QString>> &list = userInfoList();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// --- the export's file filter ---------------------------------------------------

// Asks the script's callable (file name, number, data) before each file; an
// error of the callable skips the file and is raised again after the export.
class TScriptFileFilter final : public TInterfacedObject<IZRNExportFileFilter>
{
public:
    TScriptFileFilter(TPyObject callable, TPyObject data)
        : m_callable(std::move(callable)), m_data(std::move(data))
    {}

    HRESULT AcceptFile(const QString &fileName, int number) override
    {
        // Once an error is held the callable is not asked again, so the first error is the one
        // that RaiseError reports.
        if (m_callable.isNull() || m_callable.isNone() || m_error)
            return S_FALSE;
        try {
            // Python truth decides: True, 1 or a non-empty string accept the file, while None, 0
            // and an empty string refuse it.
            return m_callable.call({fileName, number, QVariant::fromValue(m_data)}).isTrue() ? S_OK : S_FALSE;
        } catch (...) {
            // The exporter calls this through an interface that reports by HRESULT, so the
            // exception is parked here instead of passing through the exporter's frames.
            m_error = std::current_exception();
            return S_FALSE;
        }
    }

    // To be called by the code that started the export once it has returned; rethrowing the stored
    // pointer keeps the exception's type. Without an error it does nothing.
    void RaiseError() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    TPyObject m_callable;
    TPyObject m_data;
    std::exception_ptr m_error;
};

// "NAME.EXT" -> "NAME.dbf"; only the last extension of the file part changes.
QString withDbfExtension(const QString &fileName)
{
    // Comparing the positions keeps a dot in a folder name from counting: "a.b/NAME" becomes
    // "a.b/NAME.dbf", and "NAME.v1.dat" becomes "NAME.v1.dbf". With neither slash nor dot both are
    // -1 and the whole name is the stem.
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > slash ? fileName.left(dot) : fileName;
    return stem + QStringLiteral(".dbf");
}

// Upper-cases the file name but not its folder (folders keep their case here).
QString upperFileName(const QString &path)
{
    // With no slash the position is -1, so left(0) is empty and the whole name is upper-cased.
    // "/tmp/Out/gtd.dbf" becomes "/tmp/Out/GTD.DBF".
    const qsizetype slash = path.lastIndexOf(u'/');
    return path.left(slash + 1) + path.mid(slash + 1).toUpper();
}

// --- Excel data for scripts -------------------------------------------------------

TFieldType excelFieldType(qlonglong datatype)
{
    // The numbers are the datatype attribute of a script's field description. An unlisted number,
    // and the 0 that comes from a value that is not a number, gives a memo field.
    switch (datatype) {
    case 1:
        return ftDate;
    case 2:
        return ftFloat;
    case 3:
        return ftInteger;
    case 4:
        return ftDateTime;
    case 5:
        return ftTime;
    case 6:
        return ftBoolean;
    default:
        return ftMemo;
    }
}

// Loads a sheet through the host's Excel loader into a local table whose fields the script
// describes, then returns the rows as maps. The fields dict contributes only its values, objects
// with name, datatype and descr; its keys are not read.
QVariant readExcelForScript(const QString &fileName, const TPyObject &fields)
{
    // Present in each answer. A script that passes something other than a filled dict gets 0 with
    // no dataset and no error.
    QVariantMap result{{QStringLiteral("modalresult"), 0}};
    if (fields.typeName() != QLatin1String("dict") || fields.size() < 1)
        return result;
    const ComPtr<IZRNDeclExport> loader =
        RequiredScriptHostService<IZRNDeclExport>(QStringLiteral("Загрузка из Excel"));
    // A dict view cannot be indexed, so builtins.list copies the values first. Their order, the
    // dict's insertion order, becomes the order of the table's fields.
    const TPyObject descriptions =
        TPyObject::import(QStringLiteral("builtins"))
            .callMethod(QStringLiteral("list"),
                        {QVariant::fromValue(fields.callMethod(QStringLiteral("values")))});
    TcdsTable table;
    QStringList labels;
    for (qsizetype i = 0, n = descriptions.size(); i < n; ++i) {
        const TPyObject d = descriptions.item(i);
        table.FieldDefs().Add(d.attr(QStringLiteral("name")).str(),
                              excelFieldType(d.attr(QStringLiteral("datatype")).toVariant().toLongLong()), 0,
                              false);
        labels.append(d.attr(QStringLiteral("descr")).str());
    }
    table.CreateDataSet();
    // Labels wait until CreateDataSet has made the field objects out of the definitions; they were
    // collected in the same order, so the index matches.
    for (int i = 0; i < table.FieldCount(); ++i)
        table.Fields(i)->SetDisplayLabel(labels.value(i));
    table.SetCachedUpdates(true);
    // The record works on the local table by address. Being declared later it is released first,
    // and the loader must not keep it beyond this function.
    const ComPtr<TZRNCdsDataRecord> record = MakeCom<TZRNCdsDataRecord>(&table, false);
    int modalResult = 0;
    OleCheck(loader->LoadFromExcel(fileName, record.get(), &modalResult));
    result.insert(QStringLiteral("modalresult"), modalResult);
    // The rows are handed over only for these results; otherwise the script gets modalresult alone
    // and must test it, or the presence of dataset, before reading rows.
    if (modalResult == idOk || modalResult == idYes || modalResult == 8) {
        QVariantList rows;
        for (table.First(); !table.Eof(); table.Next()) {
            QVariantMap row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                const TField *f = table.Fields(i);
                // Empty fields are left out of the row, so a script has to expect missing keys. A
                // row with no filled field is still appended, as an empty map, which keeps the row
                // positions.
                if (!f->AsString().isEmpty())
                    row.insert(f->FieldName(), f->AsVariant());
            }
            rows.append(row);
        }
        result.insert(QStringLiteral("dataset"), rows);
    }
    return result;
}

// --- amounts in words ----------------------------------------------------------------

QString moneyWords(double amount, int option)
{
    // Rounded to kopecks first (half away from zero), so that 12.999 gives 13
    // roubles 00 kopecks rather than 12 roubles 100 kopecks. The product is
    // read back through its decimal text so that 1.005 counts as 100.5 kopecks.
    const qint64 cents = RoundHalfUp(QString::number(amount * 100.0, 'g', 15).toDouble());
    // Both parts come from the rounded integer: 1234 gives 12 and 34. The remainder of a negative
    // amount is negative in C++, hence the absolute value: -150 gives -1 and 50.
    const qint64 whole = cents / 100;
    const qint64 kopecks = std::llabs(cents % 100);
    // a host that offers its own words service is asked; otherwise the program's words
    QString words;
    if (const ComPtr<IZRNNumberWords> service = ScriptHostService<IZRNNumberWords>())
        OleCheck(service->NumberToWords(whole, option, &words));
    else
        words = NumberToWords64(whole, option);
    // No space stands between the words and the rouble noun, so the words must bring their own
    // trailing space.
    return QStringLiteral("%1%2 %3 %4")
        .arg(words, PluralRubles(whole), QString::number(kopecks), PluralKopecks(kopecks));
}

// --- window services ----------------------------------------------------------------

template <typename I> ComPtr<I> fromWindowManager()
{
    // Null covers both a missing window manager and one that lacks the interface, so callers need
    // a single test.
    const ComPtr<IZRNWindowManager> wm = ScriptHostService<IZRNWindowManager>();
    return wm ? wm.template As<I>() : ComPtr<I>();
}

template <typename I> ComPtr<I> fromCurrentWindow()
{
    const ComPtr<IZRNWindowService> service = ScriptHostService<IZRNWindowService>();
    ComPtr<IUnknown> window;
    // A success status does not prove that a window came back, so the pointer is tested as well.
    // Scripts see each of these cases as None.
    if (!service || FAILED(service->GetCurrentWindow(window.put())) || !window)
        return {};
    return window.template As<I>();
}

TPyObject scriptTuple(const QVariantList &items)
{
    // The explicit QVariant wraps the list into one argument, as in tuple([1, 2]); unwrapped, it
    // could be taken for the argument list itself.
    return TPyObject::import(QStringLiteral("builtins"))
        .callMethod(QStringLiteral("tuple"), {QVariant(items)});
}

// One handle per window manager object, so that repeated calls do not fill the table.
int windowManagerHandle(IZRNWindowManager *wm)
{
    static int s_handle = 0;
    static IUnknown *s_object = nullptr;
    ComPtr<IUnknown> identity;
    // COM identity: an object gives the same IUnknown pointer for each query, whereas its other
    // interface pointers may differ, so this is the one to compare.
    wm->QueryInterface(IID_IUnknown, identity.putVoid());
    if (s_handle && s_object == identity.get()) {
        // The stored handle may have been dropped from the table meanwhile. LookupPyHandle then
        // throws, and control falls through to a new registration.
        try {
            LookupPyHandle(s_handle);
            return s_handle;
        } catch (const EZRNError &) {
        }
    }
    s_object = identity.get();
    s_handle = RegisterPyHandle(identity.get());
    return s_handle;
}

// The number that terminate sends by default, and the one message that postWindowMessage carries
// out itself instead of forwarding.
constexpr int kQuitMessage = 18;

void postWindowMessage(qlonglong message)
{
    // The form is the timer's context object, so the close is dropped if the form is destroyed
    // first. With no main form a quit event goes to the application instead.
    if (message == kQuitMessage) {
        // the quit message closes the main form after the script's call returns
        if (QWidget *main = startupMainForm())
            QTimer::singleShot(0, main, [] { startupCloseMainForm(0); });
        else
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
        return;
    }
    // The system's message numbers above the first user event type.
    if (message < 0 || message > QEvent::MaxUser - QEvent::User)
        throw EZRNError(QStringLiteral("Недопустимый номер сообщения: %1").arg(message));
    // With QEvent::User at 1000 and MaxUser at 65535 the accepted numbers run from 0 to 64535;
    // message 5 arrives as event type 1005. The main form gets it, or the application object when
    // there is none.
    QObject *target = startupMainForm();
    if (!target)
        target = QCoreApplication::instance();
    QCoreApplication::postEvent(target, new QEvent(static_cast<QEvent::Type>(QEvent::User + message)));
}

// Gives the lambdas below a QVariant return type: a plain "return {}" has no type to deduce, which
// is why the lambdas that use it declare "-> QVariant".
QVariant noScriptValue()
{
    return {};
}

// --- the table ---------------------------------------------------------------------

struct TStartupFunction
{
    const char *name;
    // Argument codes in the style of Python's argument parsing, with the optional ones after "|".
    // The lambda reads arguments by position, so a change here must be matched by its indexes.
    const char *format;
    TSystemFunction function;
    const char *doc;
    // Set for exunlogtd alone, whose keyword arguments are passed on to the unload map.
    bool keywords = false;
};

// Each row is converted and registered by RegisterStartupHostFunctions; the lambdas run later, at
// a script's call. Services are looked up inside them, so one that is missing affects only the
// calls that need it.
QList<TStartupFunction> startupFunctions()
{
    return {
        {"showmessage", "O|i",
         [](const TPyArgs &a) {
             ShowInfoMsg(a.text(0));
             return noScriptValue();
         },
         "show message"},
        {"showonce", "Os",
         [](const TPyArgs &a) {
             ShowInfoOnce(a.text(0), a.text(1));
             return noScriptValue();
         },
         "once show message"},
        {"warning", "O|i",
         [](const TPyArgs &a) {
             ShowWarningMsg(a.text(0));
             return noScriptValue();
         },
         "show warning message"},
        {"warningonce", "Os|i",
         [](const TPyArgs &a) {
             ShowWarningOnce(a.text(0), a.text(1));
             return noScriptValue();
         },
         "once warning message"},
        {"showerror", "O|i",
         [](const TPyArgs &a) {
             ShowErrorMsg(a.text(0));
             return noScriptValue();
         },
         "show error message"},
        {"showtrace", "OO|Oi",
         [](const TPyArgs &a) {
             ShowErrorDetails(a.text(0), a.text(1), a.text(2));
             return noScriptValue();
         },
         "show detailed error message"},
        {"confirm", "O|i", [](const TPyArgs &a) { return QVariant(AskYesNo(a.text(0), QString(), 0)); },
         "confirmation message"},
        {"confirm_def", "O|i",
         [](const TPyArgs &a) { return QVariant(AskYesNo(a.text(0), QString(), int(a.integer(1, 0)))); },
         "confirmation message"},
        {"confirmonce", "Os|i",
         [](const TPyArgs &a) { return QVariant(AskYesNoRemembered(a.text(0), a.text(1))); },
         "once confirmation message"},
        {"confirmonce_def", "Osi|i",
         [](const TPyArgs &a) {
             return QVariant(AskYesNoRememberedValue(a.text(0), a.text(1), QString(), int(a.integer(2))));
         },
         "once confirmation message"},
        {"confirmsession", "Os|i",
         [](const TPyArgs &a) { return QVariant(AskYesNoPerSession(a.text(0), a.text(1), QString(), 0)); },
         "once confirmation message"},
        {"confirmlist", "sOsi",
         [](const TPyArgs &a) {
             const TPyObject list = a.object(1);
             // The format admits any object at this place, so the type is checked by hand before
             // the items are read.
             if (list.typeName() != QLatin1String("list"))
                 throw EPyTypeError(
                     QStringLiteral("confirmlist() argument 2 must be list, not %1").arg(list.typeName()));
             QStringList choices;
             for (qsizetype i = 0, n = list.size(); i < n; ++i)
                 choices.append(list.item(i).str());
             return QVariant(ChooseCommandLink(a.text(0), choices, a.text(2), int(a.integer(3))));
         },
         "ask question with many answers (without addinfo)"},
        {"inputstring", "ss|s",
         [](const TPyArgs &a) {
             bool ok = false;
             const QString text = QInputDialog::getText(scriptDialogParent(), a.text(0), a.text(1),
                                                        QLineEdit::Normal, a.text(2), &ok);
             // A cancelled box and a confirmed empty line both come back as an empty string.
             return QVariant(ok ? text : QString());
         },
         "query for string input"},
        {"getuserinfo", "O|O", [](const TPyArgs &a) { return QVariant(ScriptUserInfo(a.text(0))); },
         "getting user info"},
        {"setuserinfo", "OO",
         [](const TPyArgs &a) {
             SetScriptUserInfo(a.text(0), a.text(1));
             return noScriptValue();
         },
         "setting user info"},
        {"register_unloadmap", "O",
         [](const TPyArgs &a) {
             // The temporary pointer releases its reference at the end of this statement, so a
             // registration that keeps the map has to hold one of its own.
             RegisterUnloadMap(MakeCom<TPyUnloadMap>(a.object(0)).get());
             return noScriptValue();
         },
         "register unload mapping object"},
        {"create_guid", "", [](const TPyArgs &) { return QVariant(GUIDToString(CreateGUID())); },
         "call to CreateGuid function"},
        {"getapphandle", "",
         [](const TPyArgs &) {
             const ComPtr<IZRNWindowManager> wm = ScriptHostService<IZRNWindowManager>();
             return QVariant(qlonglong(wm ? wm->GetMainWindowHandle() : 0));
         },
         "get main Application.Handle for message processing"},
        {"getappstatus", "", [](const TPyArgs &) { return QVariant(ScriptAppStatusCode()); },
         "get application status code"},
        {"terminate", "|i",
         [](const TPyArgs &a) {
             postWindowMessage(a.integer(0, kQuitMessage));
             return noScriptValue();
         },
         "terminates application"},
        {"appterminate", "|i",
         [](const TPyArgs &a) {
             // after the script's call returns, in the program's loop: a script run at
             // the start ends the program once its window is up, not before
             const int code = int(a.integer(0, 0));
             // The code is captured by value, because this call has ended by the time the timer
             // fires. Without a main form nothing is scheduled.
             if (QWidget *main = startupMainForm())
                 QTimer::singleShot(0, main, [code] { startupCloseMainForm(code); });
             return noScriptValue();
         },
         "terminates application by close appwindow"},
        {"getappinfo", "",
         [](const TPyArgs &) {
             QVariantMap info;
             if (const ComPtr<IZRNAppInfo> app = ScriptHostService<IZRNAppInfo>()) {
                 QString name, product, version, exe, title;
                 app->GetInternalName(&name);
                 app->GetProductName(&product);
                 app->GetFileVersion(&version);
                 app->GetExeName(&exe);
                 app->GetProgramTitle(&title);
                 info = {{QStringLiteral("NAME"), name},
                         {QStringLiteral("VERSION"), version},
                         {QStringLiteral("DESCRIPTION"), product},
                         {QStringLiteral("EXENAME"), exe},
                         {QStringLiteral("PROGNAME"), title}};
             }
             return QVariant(info);
         },
         ""},
        {"get_window_manager", "",
         [](const TPyArgs &) -> QVariant {
             const ComPtr<IZRNWindowManager> wm = ScriptHostService<IZRNWindowManager>();
             if (!wm)
                 return {};
             // The script receives a number instead of the object; close_window turns it back
             // through LookupPyHandle.
             return windowManagerHandle(wm.get());
         },
         "IZRNWindowManager"},
        {"unlogtd", "ssi|s",
         [](const TPyArgs &a) {
             // The parts argument is accepted; the export always takes all parts.
             const ComPtr<IZRNDeclExport> exporter =
                 RequiredScriptHostService<IZRNDeclExport>(QStringLiteral("Выгрузка декларации"));
             return QVariant(exporter->UnloadDeclarationDbf(a.text(0), a.text(1), int(a.integer(2))) == S_OK);
         },
         "unload gtd in armti format"},
        {"exunlogtd", "Os|sbbOO",
         [](const TPyArgs &a) {
             const ComPtr<IZRNDeclExport> exporter =
                 RequiredScriptHostService<IZRNDeclExport>(QStringLiteral("Выгрузка декларации"));
             const TPyObject extra =
                 a.keywords().isEmpty() ? TPyObject() : TPyObject::fromVariant(a.keywords());
             const ComPtr<TPyUnloadMap> map = MakeCom<TPyUnloadMap>(a.object(0), extra);
             const ComPtr<TScriptFileFilter> filter = MakeCom<TScriptFileFilter>(a.object(5), a.object(6));
             HRESULT hr = S_FALSE;
             {
                 // The scope object lives only inside this block, which ends before RaiseError can
                 // throw.
                 TCurrentUnloadMapScope current(map.get());
                 hr = exporter->UnloadDeclarationForScript(a.text(1), a.text(2, QStringLiteral("all")),
                                                           a.flag(3, true), map.get(), filter.get(),
                                                           a.flag(4, false));
             }
             // Checked before the status, so an exception from the script's filter is what the
             // script sees, whatever the export returned.
             filter->RaiseError();
             return QVariant(hr == S_OK);
         },
         "ex unload gtd in armti format", true},
        {"dbfcreate", "ss|s",
         [](const TPyArgs &a) {
             const ComPtr<IZRNDeclExport> exporter =
                 RequiredScriptHostService<IZRNDeclExport>(QStringLiteral("Создание файлов DBF"));
             // An empty output name has to stay empty, because withDbfExtension would turn it into
             // ".dbf".
             const QString output = a.text(2);
             return QVariant(exporter->CreateDbfFromTemplate(
                                 a.text(0), withDbfExtension(a.text(1)).toUpper(),
                                 output.isEmpty() ? output : upperFileName(withDbfExtension(output))) ==
                             S_OK);
         },
         "create files dbf"},
        {"get_xlsdata", "sO", [](const TPyArgs &a) { return readExcelForScript(a.text(0), a.object(1)); },
         "get data from excel"},
        {"send_xml_file", "ssss|O",
         [](const TPyArgs &a) {
             const ComPtr<IZRNMailService> mail = ScriptHostService<IZRNMailService>();
             // This function reports by text: an empty string means that no failure was reported,
             // and a missing service is a message instead of an exception.
             if (!mail)
                 return QVariant(QStringLiteral("Отправка почты: служба недоступна"));
             // Without a mail manager the recipient is not used.
             const bool managed = a.has(4);
             const ComPtr<TPyMailManager> manager = managed ? MakeCom<TPyMailManager>(a.object(4)) : nullptr;
             QString error;
             const HRESULT hr = mail->SendFiles(a.text(0), a.text(1), a.text(2),
                                                managed ? a.text(3) : QString(), manager.get(), &error);
             // A failure without a text of its own gets a general one, since an empty string would
             // read as success.
             if (FAILED(hr) && error.isEmpty())
                 error = QStringLiteral("Письмо не отправлено");
             return QVariant(error);
         },
         "send_xml_file(subj, msg, filename) -> error"},
        {"test_smtp_settings", "",
         [](const TPyArgs &) {
             return QVariant(RequiredScriptHostService<IZRNMailService>(QStringLiteral("Отправка почты"))
                                 ->TestSmtpSettings() == S_OK);
         },
         "test_smtp_settings() -> boolean"},
        {"log", "s",
         [](const TPyArgs &a) {
             OleCheck(RequiredScriptHostService<IZRNLog>(QStringLiteral("Журнал"))->LogText(a.text(0)),
                      QStringLiteral("Не удалось записать в журнал"));
             return noScriptValue();
         },
         "put string to log facility"},
        {"version", "", [](const TPyArgs &) { return QVariant(GetProgramVersion()); },
         "get main app version string"},
        {"queryregvalue", "sss|s",
         [](const TPyArgs &a) {
             TRegistry reg(HKEY_CURRENT_USER);
             // The order matters: the value can be asked for only once the key is open. A missing
             // key or value gives the script's fourth argument, or an empty string if that was
             // left out.
             if (!reg.OpenKeyReadOnly(a.text(0) + u'\\' + a.text(1)) || !reg.ValueExists(a.text(2)))
                 return QVariant(a.text(3));
             return QVariant(reg.ReadString(a.text(2)));
         },
         "query value from registry"},
        {"select_date", "O",
         [](const TPyArgs &a) -> QVariant {
             const std::optional<QDate> chosen = selectDateDialog(a.value(0).toDate());
             if (!chosen)
                 return {};
             return *chosen;
         },
         "select date with calendar"},
        {"DecimalSeparator", "", [](const TPyArgs &) { return QVariant(QLocale().decimalPoint().left(1)); },
         "get system DecimalSeparator"},
        {"money_words", "d|i",
         [](const TPyArgs &a) { return QVariant(moneyWords(a.number(0), int(a.integer(1, 0)))); },
         "convert number to words"},
        {"set_status", "s",
         [](const TPyArgs &a) {
             if (const ComPtr<IZRNAppStatus> status = fromWindowManager<IZRNAppStatus>())
                 status->SetStatusText(a.text(0));
             return noScriptValue();
         },
         "sets global status message"},
        {"process_messages", "",
         [](const TPyArgs &) {
             // Runs pending events inside the script's call, so timers and user actions are
             // handled here too, among them a close scheduled by appterminate.
             QCoreApplication::processEvents();
             return noScriptValue();
         },
         "process messages"},
        {"get_current", "",
         [](const TPyArgs &) -> QVariant {
             const ComPtr<IZRNCurrentId> current = fromWindowManager<IZRNCurrentId>();
             if (!current)
                 return {};
             return current->GetCurrentId();
         },
         "get_current() -> current app id (nd for example)"},
        {"selectedrows_count", "",
         [](const TPyArgs &) -> QVariant {
             const ComPtr<IZRNSelectedRows> rows = fromCurrentWindow<IZRNSelectedRows>();
             if (!rows)
                 return {};
             return rows->Count();
         },
         "selectedrows_count() -> int or None if no selectedrows"},
        {"selectedrows_goto_item", "i",
         [](const TPyArgs &a) -> QVariant {
             const ComPtr<IZRNSelectedRows> rows = fromCurrentWindow<IZRNSelectedRows>();
             if (!rows)
                 return {};
             // The status is passed on as a number for the script to judge; a failure raises
             // nothing here.
             return qlonglong(rows->GotoItem(int(a.integer(0))));
         },
         "selectedrows_goto_item(index) -> HResult(int) or None if no selectedrows"},
        {"get_selected_ids", "",
         [](const TPyArgs &) -> QVariant {
             const ComPtr<IZRNSelectedIds> ids = fromCurrentWindow<IZRNSelectedIds>();
             if (!ids)
                 return {};
             const ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
             OleCheck(ids->GetSelectedIds(list.get()));
             QVariantList items;
             for (const QString &id : *list->List())
                 items.append(id);
             return QVariant::fromValue(scriptTuple(items));
         },
         "get_selected_ids() -> tuple or None"},
        {"release_capture", "",
         [](const TPyArgs &) {
             if (QWidget *grabber = QWidget::mouseGrabber())
                 grabber->releaseMouse();
             return noScriptValue();
         },
         "release_capture() -> None"},
        {"close_window", "i",
         [](const TPyArgs &a) {
             const qlonglong handle = a.integer(0);
             // Zero and negative handles are ignored, while a positive one that is not in the
             // table makes LookupPyHandle throw.
             if (handle > 0) {
                 const ComPtr<IZRNWindowManager> wm = LookupPyHandle(int(handle)).As<IZRNWindowManager>();
                 if (wm)
                     wm->ShowWindow(nullptr);
             }
             return noScriptValue();
         },
         "close current window -> None"},
        {"copytext", "s",
         [](const TPyArgs &a) {
             QGuiApplication::clipboard()->setText(a.text(0));
             return noScriptValue();
         },
         "copy text to clipboard -> None"},
        {"show_window_type", "i",
         [](const TPyArgs &a) {
             const ComPtr<IZRNShowWindow> show = fromWindowManager<IZRNShowWindow>();
             if (!show)
                 throw EZRNError(QStringLiteral("Окна: служба недоступна"));
             ComPtr<IUnknown> window;
             OleCheck(show->ShowWindow(int(a.integer(0)), window.put()),
                      QStringLiteral("Окно вида %1 не открыто").arg(a.integer(0)));
             return noScriptValue();
         },
         "show_window_type(kind) -> None: shows the window of that kind (I_GTD, I_KDT)"},
    };
}

} // namespace

void RegisterStartupHostFunctions()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    for (const TStartupFunction &f : startupFunctions())
        AddSystemFunction(QString::fromLatin1(f.name), QString::fromLatin1(f.format), f.function,
                          QString::fromUtf8(f.doc), f.keywords);
}

namespace {
// Kept here so that the code can be read back even when no status service is present.
int s_scriptAppStatus = 0;
} // namespace

int ScriptAppStatusCode()
{
    return s_scriptAppStatus;
}

void SetScriptAppStatusCode(int code)
{
    s_scriptAppStatus = code;
    // The status interface is asked from the host directly, whereas set_status reaches it through
    // the window manager.
    if (const ComPtr<IZRNAppStatus> status = ScriptHostService<IZRNAppStatus>())
        status->SetStatusCode(code);
}

QString ScriptUserInfo(const QString &name)
{
    const qsizetype i = userInfoIndex(name);
    // An unknown name and an empty value look the same to a script, which is why storing an empty
    // value can simply remove the entry.
    return i < 0 ? QString() : userInfoList()[i].second;
}

void SetScriptUserInfo(const QString &name, const QString &value)
{
    const qsizetype i = userInfoIndex(name);
    // Setting an empty value for an unknown name changes nothing. An update keeps the name as
    // first written, so "Login" followed by "LOGIN" leaves "Login".
    if (value.isEmpty()) {
        if (i >= 0)
            userInfoList().removeAt(i);
    } else if (i >= 0) {
        userInfoList()[i].second = value;
    } else {
        userInfoList().append({name, value});
    }
}

TPyMailManager::TPyMailManager(TPyObject object) : m_object(std::move(object)) {}

// address is both input and output: the script's method gets the current text and its answer
// replaces it. A false answer such as None or "" gives E_FAIL and leaves the text as it was.
HRESULT TPyMailManager::mailselect(QString *address)
{
    if (!address)
        return E_POINTER;
    return ComGuard(
        [&] {
            if (m_object.isNull() || m_object.isNone())
                return E_FAIL;
            const TPyObject r = m_object.callMethod(QStringLiteral("mailselect"), {*address});
            if (!r.isTrue())
                return E_FAIL;
            *address = r.str();
            return S_OK;
        },
        [](const QString &e) { qWarning().noquote() << "mailselect:" << e; });
}

// A yes-or-no question: Python truth becomes S_OK or E_FAIL. An exception goes to ComGuard, whose
// second argument logs the text.
HRESULT TPyMailManager::mailvalidate(const QString &address)
{
    return ComGuard(
        [&] {
            if (m_object.isNull() || m_object.isNone())
                return E_FAIL;
            return m_object.callMethod(QStringLiteral("mailvalidate"), {address}).isTrue() ? S_OK : E_FAIL;
        },
        [](const QString &e) { qWarning().noquote() << "mailvalidate:" << e; });
}

// The script is only told the code; what its method returns is ignored, and S_OK means that the
// call itself went through.
HRESULT TPyMailManager::mailsent(int code)
{
    return ComGuard(
        [&] {
            if (m_object.isNull() || m_object.isNone())
                return E_FAIL;
            m_object.callMethod(QStringLiteral("mailsent"), {code});
            return S_OK;
        },
        [](const QString &e) { qWarning().noquote() << "mailsent:" << e; });
}
