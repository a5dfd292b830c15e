// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/util/zrn_version.h"
#include "platform/db/dataset.h"
#include "platform/registry/registry.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/mainwindow/zrn_appwindow.h"
#include "services/python/pyunload.h"
#include "services/tests/pyhosttestsupport.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMainWindow>

namespace {

// The order matters: the first test compares it with the order of the names in the _system module.
// The list does not cover the whole module, since functions such as waitfor and select_nsi are
// called below but are not in it.
const char *const kStartupFunctions[] = {"showmessage",
                                         "showonce",
                                         "warning",
                                         "warningonce",
                                         "showerror",
                                         "showtrace",
                                         "confirm",
                                         "confirm_def",
                                         "confirmonce",
                                         "confirmonce_def",
                                         "confirmsession",
                                         "confirmlist",
                                         "inputstring",
                                         "getuserinfo",
                                         "setuserinfo",
                                         "register_unloadmap",
                                         "create_guid",
                                         "getapphandle",
                                         "getappstatus",
                                         "terminate",
                                         "appterminate",
                                         "getappinfo",
                                         "get_window_manager",
                                         "unlogtd",
                                         "exunlogtd",
                                         "dbfcreate",
                                         "get_xlsdata",
                                         "send_xml_file",
                                         "test_smtp_settings",
                                         "log",
                                         "version",
                                         "queryregvalue",
                                         "select_date",
                                         "DecimalSeparator",
                                         "money_words",
                                         "set_status",
                                         "process_messages",
                                         "get_current",
                                         "selectedrows_count",
                                         "selectedrows_goto_item",
                                         "get_selected_ids",
                                         "release_capture",
                                         "close_window",
                                         "copytext",
                                         "show_window_type"};

TEST_F(PyHostTest, StartRegistersTheStartupFunctionsInOrderAndInitialisesTheProcessManager)
{
    QStringList expected;
    for (const char *name : kStartupFunctions)
        expected.append(QString::fromLatin1(name));
    // A change to the list above has to be matched by this number.
    ASSERT_EQ(expected.size(), 45);
    // Joins the names into a Python list literal such as ['a', 'b'] and leaves it in _names for
    // the next expression.
    RunScriptTextOrThrow(
        QStringLiteral("_names = %1")
            .arg(u'[' + QStringLiteral("'") + expected.join(QStringLiteral("', '")) + QStringLiteral("']")));
    // A Python dict keeps insertion order, so walking the module's dict gives the order of
    // registration. Names outside the list are filtered out, and a missing function makes the
    // result shorter than expected.
    EXPECT_EQ(eval(QStringLiteral("[n for n in _system.__dict__ if n in _names]")).toStringList(), expected);
    // A function without a docstring has None here, which the "or" turns into an empty text.
    EXPECT_EQ(eval(QStringLiteral("_system.getappinfo.__doc__ or ''")), QVariant(QString()));
    EXPECT_EQ(eval(QStringLiteral("_system.exunlogtd.__doc__")),
              QVariant(QStringLiteral("ex unload gtd in armti format")));
    // __import__ with a dotted name returns the top package, zrn, so the submodule has to be
    // reached through its attribute.
    EXPECT_EQ(eval(QStringLiteral("__import__('zrn.process').process.application")),
              QVariant(QVariantMap{{"name", QStringLiteral("DECLDESK")},
                                   {"version", QStringLiteral("1.2.3.4")},
                                   {"title", QStringLiteral("Программа ЗРН")},
                                   {"flag", true},
                                   {"number", qlonglong(0)}}));
    EXPECT_TRUE(IsPyModuleLoaded(QStringLiteral("gtd")));
    // Starting up must ask and report nothing; the texts of any dialog that did appear are printed
    // with the failure.
    EXPECT_TRUE(m_dialogs.shown().isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();
}

// Each function with good arguments and its answer, and with bad ones and the error.
struct THostCall
{
    // Held as UTF-8, since many of the expressions contain Cyrillic text.
    const char *expression;
    QVariant expected; // compared when `error` is empty
    // The name of the Python exception type, or an empty string when the call should succeed. It
    // must not be null, because the test reads its first character.
    const char *error;
    int answer; // queued for the dialog the call shows (0: none)
};

// Joins the fake host and dialogs of PyHostTest with the table of calls, so that each row runs as
// a test with its own fixture.
class PyHostFunctionCalls : public PyHostTest, public ::testing::WithParamInterface<THostCall>
{
};

// Runs one row: queues the dialog answer if there is one, evaluates the expression, then compares
// either the exception's type name or the value.
TEST_P(PyHostFunctionCalls, AnswerOrRaise)
{
    const THostCall &c = GetParam();
    // The answer has to be queued before the call, because the dialog is answered while the
    // expression is still being evaluated.
    if (c.answer)
        m_dialogs.answer(c.answer);
    const QString expression = QString::fromUtf8(c.expression);
    if (*c.error) {
        EXPECT_EQ(errorOf(expression), QString::fromLatin1(c.error)) << c.expression;
    } else {
        EXPECT_EQ(eval(expression), c.expected) << c.expression;
    }
    // An answer left in the queue means that the call never showed the dialog the row expected.
    EXPECT_EQ(m_dialogs.pending(), 0) << c.expression;
}

// An invalid QVariant, which is what Python's None converts to. Rows that expect an error also
// carry it as a filler that is not compared. An empty text is a different result and is written as
// QString().
const QVariant None;

// The TypeError rows pass a wrong type or number of arguments. confirmlist returns the position of
// the chosen item counted from 1, so button 4 gives 2 for the second item and Cancel gives 0. User
// info names ignore case, Cyrillic included. money_words rounds to whole kopecks: 12.999 becomes
// 13 roubles 0 kopecks, and 1.005 gives 1 kopeck although the nearest double lies slightly below
// it. The fake host has no list window here, so the selectedrows functions return None.
INSTANTIATE_TEST_SUITE_P(
    StartupFunctions, PyHostFunctionCalls,
    ::testing::Values(
        THostCall{"_system.showmessage('Ёж ✓ 😀')", None, "", 0},
        THostCall{"_system.showmessage(None, 5)", None, "", 0},
        THostCall{"_system.showmessage()", None, "TypeError", 0},
        THostCall{"_system.showmessage('a', 'b')", None, "TypeError", 0},
        THostCall{"_system.showonce('t', 'ключ')", None, "", 0},
        THostCall{"_system.showonce('t', None)", None, "TypeError", 0},
        THostCall{"_system.warning('w')", None, "", 0},
        THostCall{"_system.warningonce('w', 'k', 1)", None, "", 0},
        THostCall{"_system.warningonce('w', 1)", None, "TypeError", 0},
        THostCall{"_system.showerror('e')", None, "", 0},
        THostCall{"_system.showtrace('e', 'details', 'Заголовок')", None, "", 0},
        THostCall{"_system.showtrace('e')", None, "TypeError", 0},
        THostCall{"_system.confirm('Удалить')", true, "", idYes},
        THostCall{"_system.confirm('Удалить', 'x')", None, "TypeError", 0},
        THostCall{"_system.confirm_def('Удалить', 2)", false, "", idNo},
        THostCall{"_system.confirmonce('q', 'k1')", true, "", idYes},
        THostCall{"_system.confirmonce_def('q', 'k1', 6)", false, "", idNo},
        THostCall{"_system.confirmonce_def('q', 'k1')", None, "TypeError", 0},
        THostCall{"_system.confirmsession('q', 'k2')", true, "", idYes},
        THostCall{"_system.confirmlist('Как?', ['Так', 'Иначе'], 'Выбор', 2)", 2, "", 4},
        THostCall{"_system.confirmlist('Как?', ['Так', 'Иначе'], 'Выбор', 1)", 0, "", idCancel},
        THostCall{"_system.confirmlist('Как?', 'Так', 'Выбор', 1)", None, "TypeError", 0},
        THostCall{"_system.confirmlist(None, ['a'], 'c', 1)", None, "TypeError", 0},
        THostCall{"_system.inputstring(1, 'p')", None, "TypeError", 0},
        THostCall{"(_system.setuserinfo('Имя', 'знач ✓'), _system.getuserinfo('имя'))[1]",
                  QStringLiteral("знач ✓"), "", 0},
        THostCall{"(_system.setuserinfo('Имя', ''), _system.getuserinfo('Имя'))[1]", QString(), "", 0},
        THostCall{"_system.getuserinfo('never', None)", QString(), "", 0},
        THostCall{"_system.setuserinfo('a')", None, "TypeError", 0},
        THostCall{"_system.register_unloadmap(object())", None, "", 0},
        THostCall{"_system.register_unloadmap()", None, "TypeError", 0},
        THostCall{"len(_system.create_guid())", 38, "", 0},
        THostCall{"_system.create_guid(1)", None, "TypeError", 0},
        THostCall{"_system.getapphandle()", 4242, "", 0}, THostCall{"_system.getappstatus()", 0, "", 0},
        THostCall{"_system.getappstatus(1)", None, "TypeError", 0},
        THostCall{"_system.terminate('x')", None, "TypeError", 0},
        THostCall{"_system.terminate(-1)", None, "RuntimeError", 0},
        THostCall{"_system.appterminate(1.5)", None, "TypeError", 0},
        THostCall{"_system.getappinfo()['EXENAME']", QStringLiteral("/opt/decldesk/bin/decldesk"), "", 0},
        THostCall{"_system.get_window_manager() == _system.get_window_manager() > 0", true, "", 0},
        THostCall{"_system.unlogtd('10702010/010124/0000001', 'т', 3)", true, "", 0},
        THostCall{"_system.unlogtd('10702010/010124/0000001', 'т')", None, "TypeError", 0},
        THostCall{"_system.exunlogtd(object())", None, "TypeError", 0},
        THostCall{"_system.dbfcreate('x', 'tpl.txt', 1)", None, "TypeError", 0},
        THostCall{"_system.get_xlsdata('f.xlsx', {})", QVariantMap{{"modalresult", qlonglong(0)}}, "", 0},
        THostCall{"_system.get_xlsdata('f.xlsx', 'fields')", QVariantMap{{"modalresult", qlonglong(0)}}, "",
                  0},
        THostCall{"_system.get_xlsdata(None, {})", None, "TypeError", 0},
        THostCall{"_system.send_xml_file('s', 'm', 'f1;f2', 'to@x')", QString(), "", 0},
        THostCall{"_system.send_xml_file('s', 'm', 'f1;f2')", None, "TypeError", 0},
        THostCall{"_system.test_smtp_settings()", true, "", 0},
        THostCall{"_system.log('журнал ✓')", None, "", 0},
        THostCall{"_system.log(None)", None, "TypeError", 0},
        THostCall{"_system.queryregvalue('Software\\\\Нет', 'Раздел', 'Имя', 'умолч')",
                  QStringLiteral("умолч"), "", 0},
        THostCall{"_system.queryregvalue('Software\\\\Нет', 'Раздел', 'Имя')", QString(), "", 0},
        THostCall{"_system.queryregvalue('k', 's')", None, "TypeError", 0},
        THostCall{"len(_system.DecimalSeparator())", 1, "", 0},
        THostCall{"_system.money_words(12.05)", QStringLiteral("двенадцать рублей 5 копеек"), "", 0},
        THostCall{"_system.money_words(12.999)", QStringLiteral("тринадцать рублей 0 копеек"), "", 0},
        THostCall{"_system.money_words(1.005, 1)", QStringLiteral("1 рубль 1 копейка"), "", 0},
        THostCall{"_system.money_words(12)", QStringLiteral("двенадцать рублей 0 копеек"), "", 0},
        THostCall{"_system.money_words('12')", None, "TypeError", 0},
        THostCall{"_system.set_status('готово ✓')", None, "", 0},
        THostCall{"_system.set_status(None)", None, "TypeError", 0},
        THostCall{"_system.process_messages()", None, "", 0},
        THostCall{"_system.get_current()", QStringLiteral("10702010/010124/0000001"), "", 0},
        THostCall{"_system.selectedrows_count()", None, "", 0},
        THostCall{"_system.selectedrows_goto_item(1)", None, "", 0},
        THostCall{"_system.selectedrows_goto_item('1')", None, "TypeError", 0},
        THostCall{"_system.get_selected_ids()", None, "", 0},
        THostCall{"_system.release_capture()", None, "", 0},
        THostCall{"_system.close_window(0)", None, "", 0},
        THostCall{"_system.close_window(987654)", None, "RuntimeError", 0},
        THostCall{"_system.close_window(None)", None, "TypeError", 0},
        THostCall{"_system.copytext('буфер ✓')", None, "", 0},
        THostCall{"_system.copytext(None)", None, "TypeError", 0},
        THostCall{"_system.show_window_type(3)", None, "", 0},
        THostCall{"_system.show_window_type('3')", None, "TypeError", 0},
        THostCall{"_system.legacymoduleinfo('nosuch.so')", QVariantMap{{"INSTALLED", false}}, "", 0},
        THostCall{"_system.legacymoduleinfo('libc.so.6', 1)", QVariantMap{{"INSTALLED", false}}, "", 0},
        THostCall{"_system.legacymoduleinfo(1)", None, "TypeError", 0},
        THostCall{"_system.pngImageList_Create(16) > 0", true, "", 0},
        THostCall{"_system.pngImageList_Create('16')", None, "TypeError", 0},
        THostCall{"_system.pngImageList_Add(-5, 'x.png')", -1, "", 0},
        THostCall{"_system.insertmenu(object(), 7)", None, "", 0},
        THostCall{"_system.insertmenu(object(), 'x')", None, "TypeError", 0},
        THostCall{"_system.select_nsi('NOSUCH', {})", None, "", 0},
        THostCall{"_system.select_nsi('FRASE', {'A': 1})", QVariantMap(), "", 0},
        THostCall{"_system.select_nsi('FRASE', 'x')", None, "TypeError", 0},
        THostCall{"_system.append_nsi('FRASE', {})", false, "", 0},
        THostCall{"_system.append_nsi(None, {})", None, "TypeError", 0},
        THostCall{"_system.waitfor(None, None)", None, "TypeError", 0},
        THostCall{"__import__('testing').decl_append()", QStringLiteral("10702010/010124/0000002"), "", 0}));

// Follows five messages from the script to the dialog layer and checks the text, type, caption and
// default button that arrive there.
TEST_F(PyHostTest, MessagesReachTheDialogsAsGiven)
{
    RunScriptTextOrThrow(QStringLiteral("_system.showmessage('Ёж ✓ 😀')\n"
                                        "_system.showerror(None)\n"
                                        "_system.showtrace('Ошибка', 'подробно', 'Заголовок')\n"));
    // Plain messages need no queued answer, but each question takes one, queued just before its
    // call.
    m_dialogs.answer(idNo);
    eval(QStringLiteral("_system.confirm_def('Удалить запись', 7)"));
    m_dialogs.answer(idCancel);
    eval(QStringLiteral("_system.confirmlist('Как?', ['Так', 'Иначе'], 'Выбор', 2)"));
    const QList<TTaskMessage> &shown = m_dialogs.shown();
    // Three messages and two questions, in calling order; the indexes below rely on it.
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown[0].text, QStringLiteral("Ёж ✓ 😀")); // no code page on the way
    EXPECT_EQ(shown[0].type, mtInformation);
    // None is accepted as the text and arrives as an empty string.
    EXPECT_EQ(shown[1].text, QString());
    EXPECT_EQ(shown[1].type, mtError);
    EXPECT_EQ(shown[2].expandedInformation, QStringLiteral("подробно"));
    EXPECT_EQ(shown[2].caption, QStringLiteral("Заголовок"));
    // The question mark is added on the way: the script passed the text without one.
    EXPECT_EQ(shown[3].text, QStringLiteral("Удалить запись?"));
    // The default button given by the script is handed on as the same number.
    EXPECT_EQ(shown[3].defaultButton, 7);
    ASSERT_EQ(shown[4].customButtons.size(), 2);
    EXPECT_EQ(shown[4].customButtons[1].text, QStringLiteral("Иначе"));
    // For a list the script names the default by position, 2 here, and the dialog receives the id
    // of the second button instead.
    EXPECT_EQ(shown[4].defaultButton, shown[4].customButtons[1].id);
}

// Covers two memories: answers kept in the registry, which suppress the dialog from the start, and
// answers kept for the session, which suppress it from the second call on.
TEST_F(PyHostTest, RememberedAnswersAreHonoured)
{
    TRegistry reg(HKEY_CURRENT_USER);
    // A remembered answer is a value under this key: its name is the question's key and its data
    // is the button number as text.
    ASSERT_TRUE(reg.OpenKey(GetProfileRegKey() + QStringLiteral("\\Вопросы"), true));
    reg.WriteString(QStringLiteral("удалять"), QStringLiteral("7"));
    // The stored 7 stands for No, so the call returns False without opening a dialog.
    EXPECT_EQ(eval(QStringLiteral("_system.confirmonce('Удалить?', 'удалять')")), QVariant(false));
    // showonce looks in the same place, so a key remembered for a question also silences a message
    // with that key.
    EXPECT_EQ(eval(QStringLiteral("_system.showonce('Готово', 'удалять')")), QVariant());
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
    // One answer is queued for two calls, so the second has to be answered from memory.
    m_dialogs.answer(idYes, true);
    EXPECT_EQ(eval(QStringLiteral("_system.confirmsession('Ещё?', 'Сессия')")), QVariant(true));
    // The key differs from the one before in letter case alone, and it must still match, Cyrillic
    // letters included.
    EXPECT_EQ(eval(QStringLiteral("_system.confirmsession('Ещё?', 'СЕССИЯ')")), QVariant(true));
    EXPECT_EQ(m_dialogs.shown().size(), 1);
}

// Follows exunlogtd through the fake host: the host calls back into the script's map and filter
// while the export runs, and the script then gets the result as a bool.
TEST_F(PyHostTest, ExportRunsWithTheScriptMapCurrentAndAsksTheFilter)
{
    // The map and the filter write down what they receive, so the test can read the arguments back
    // from Python once the call is over.
    RunScriptTextOrThrow(QStringLiteral("class Map:\n"
                                        "    def __init__(self): self.started = []\n"
                                        "    def startunload(self, name, param, extra=None):\n"
                                        "        self.started.append((name, param, extra))\n"
                                        "    def endunload(self, name, param): return True\n"
                                        "asked = []\n"
                                        "def only_head(name, number, data):\n"
                                        "    asked.append((name, number, data))\n"
                                        "    return name == 'DBRHEAD.DBF'\n"
                                        "m = Map()\n"));
    QStringList accepted;
    // Stands in for the host's export. It stays installed for the second exunlogtd call below and
    // appends to the accepted list by reference.
    m_host->m_onExport = [&](IUnloadMap *map, IZRNExportFileFilter *filter) {
        // Goes through the C++ interface to the Python object's startunload, which is how the name
        // and the number reach m.started.
        map->StartUnload(QStringLiteral("ND"), 1);
        for (const QString &file : {QStringLiteral("DBRHEAD.DBF"), QStringLiteral("DBRTOVAR.DBF")})
            if (filter->AcceptFile(file, 0) == S_OK)
                accepted.append(file);
    };
    // The keyword argument copy is not one of the function's own parameters; it is collected into
    // a dict and given to startunload as its third argument.
    EXPECT_EQ(eval(QStringLiteral("_system.exunlogtd(m, 'N1', 'all', 1, 1, only_head, 'данные', copy=2)")),
              QVariant(true));
    // The map is current for the length of the export and no longer, as the next check shows.
    EXPECT_TRUE(m_host->m_currentDuringExport);
    EXPECT_FALSE(CurrentUnloadMap()); // cleared afterwards
    EXPECT_EQ(accepted, QStringList{QStringLiteral("DBRHEAD.DBF")});
    // The filter gets the file name, the number the host gave and the script's own data value,
    // which is passed through unchanged.
    EXPECT_EQ(eval(QStringLiteral("asked[0]")),
              QVariant(QVariantList{QStringLiteral("DBRHEAD.DBF"), qlonglong(0), QStringLiteral("данные")}));
    EXPECT_EQ(eval(QStringLiteral("m.started[0][2]")), QVariant(QVariantMap{{"copy", qlonglong(2)}}));
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("exunload N1 all 1 1"));

    // Without keywords startunload gets no third argument; without a filter every file is skipped.
    m_host->m_exportResult = S_FALSE;
    // The callback is still installed and would add to the names accepted by the first call.
    accepted.clear();
    // S_FALSE from the host becomes False and is not raised as an error.
    EXPECT_EQ(eval(QStringLiteral("_system.exunlogtd(m, 'N2')")), QVariant(false));
    EXPECT_EQ(eval(QStringLiteral("m.started[1][2]")), QVariant());
    // The callback calls the filter without testing it for null, so the host receives a filter
    // object even when the script passed none. That object turns down both files.
    EXPECT_TRUE(accepted.isEmpty());
    // Shows the defaults for the arguments left out: "all", 1 and 0.
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("exunload N2 all 1 0"));
}

// A Python exception must not travel through the host's export code. The filter answers S_FALSE to
// the host, keeps the error, and the script call raises it once the export has returned.
TEST_F(PyHostTest, AFailingFileFilterSkipsTheFileAndRaisesAfterTheExport)
{
    RunScriptTextOrThrow(QStringLiteral("class Map:\n    pass\n"
                                        "def broken(name, number, data):\n    raise ValueError('фильтр')\n"));
    // Starts as S_OK, so the S_FALSE checked at the end can only have come from the filter.
    HRESULT answer = S_OK;
    m_host->m_onExport = [&](IUnloadMap *, IZRNExportFileFilter *filter) {
        answer = filter->AcceptFile(QStringLiteral("DBRHEAD.DBF"), 0);
    };
    try {
        eval(QStringLiteral("_system.exunlogtd(Map(), 'N1', 'all', 1, 1, broken)"));
        ADD_FAILURE() << "no error";
    } catch (const EPythonError &e) {
        // The script's own message has to survive the delay between the filter's failure and the
        // raise.
        EXPECT_TRUE(e.text().contains(QStringLiteral("фильтр"))) << e.message().toStdString();
    }
    EXPECT_EQ(answer, S_FALSE);
    // The current map is cleared on the error path too; otherwise later code would find a map
    // whose export is over.
    EXPECT_FALSE(CurrentUnloadMap());
}

// On a case-sensitive file system a folder name in capitals would be another folder, so only the
// file name is raised: file.txt becomes FILE.DBF while the folder before it is left alone.
TEST_F(PyHostTest, DbfNamesGetTheDbfExtensionInUpperCaseButFoldersKeepTheirCase)
{
    EXPECT_EQ(eval(QStringLiteral("_system.dbfcreate('x', 'tpl.txt', '/tmp/Выгрузка/file.txt')")),
              QVariant(true));
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("dbf x|TPL.DBF|/tmp/Выгрузка/FILE.DBF"));
    m_host->m_exportResult = S_FALSE;
    // A name without an extension gets one, so dbrhead becomes DBRHEAD.DBF, and the omitted third
    // argument arrives as an empty text.
    EXPECT_EQ(eval(QStringLiteral("_system.dbfcreate('x', 'dbrhead')")), QVariant(false));
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("dbf x|DBRHEAD.DBF|"));
}

// The script describes the columns, the host fills a table built from them, and the rows come back
// as a list of dicts. The callback below plays the host's part.
TEST_F(PyHostTest, ExcelDataComeBackRowByRow)
{
    // Each field object carries a type number, a column name and a label. The keys a to d do not
    // appear in the result, where the columns go by the name attribute.
    RunScriptTextOrThrow(
        QStringLiteral("class F:\n"
                       "    def __init__(self, t, n, d): self.datatype, self.name, self.descr = t, n, d\n"
                       "fields = {'a': F(0, 'NAME', 'Имя'), 'b': F(3, 'QTY', 'Кол-во'),\n"
                       "          'c': F(6, 'OK', 'Да'), 'd': F(99, 'NOTE', 'Прим')}\n"));
    QStringList seen;
    m_host->m_excelResult = idOk;
    m_host->m_onExcel = [&](IZRNDataRecord *record) {
        // The cast relies on get_xlsdata passing its own record class to the host, which gives the
        // test access to the table inside.
        auto *table = static_cast<TZRNDataRecord *>(record)->DataSet();
        // Notes the columns before any row is added, as name:type:label, to check how the field
        // objects were translated.
        for (int i = 0; i < table->FieldCount(); ++i)
            seen.append(QStringLiteral("%1:%2:%3")
                            .arg(table->Fields(i)->FieldName())
                            .arg(int(table->Fields(i)->DataType()))
                            .arg(table->Fields(i)->DisplayLabel()));
        // Each row is opened by Append and stored by Post. The first leaves NOTE empty and the
        // second leaves NAME empty, to show what happens to columns without a value.
        table->Append();
        table->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Болт"));
        table->FieldByName(QStringLiteral("QTY"))->SetAsInteger(5);
        table->Post();
        table->Append();
        table->FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("второй"));
        table->Post();
    };
    const QVariantMap r = eval(QStringLiteral("_system.get_xlsdata('/data/f.xlsx', fields)")).toMap();
    // Type 0 becomes a memo, 3 an integer and 6 a boolean, while the unknown 99 falls back to a
    // memo. The columns keep the order of the dict.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("NAME:%1:Имя").arg(int(ftMemo)),
                                 QStringLiteral("QTY:%1:Кол-во").arg(int(ftInteger)),
                                 QStringLiteral("OK:%1:Да").arg(int(ftBoolean)),
                                 QStringLiteral("NOTE:%1:Прим").arg(int(ftMemo))}));
    EXPECT_EQ(r.value(QStringLiteral("modalresult")), QVariant(qlonglong(idOk)));
    const QVariantList rows = r.value(QStringLiteral("dataset")).toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("NAME")), QVariant(QStringLiteral("Болт")));
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("QTY")), QVariant(qlonglong(5)));
    EXPECT_FALSE(rows[1].toMap().contains(QStringLiteral("NAME"))); // empty texts are left out
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("excel /data/f.xlsx"));

    // The callback still fills the table on this call, but with Cancel as the result the rows are
    // not handed to the script.
    m_host->m_excelResult = idCancel;
    EXPECT_FALSE(eval(QStringLiteral("_system.get_xlsdata('/data/f.xlsx', fields)"))
                     .toMap()
                     .contains(QStringLiteral("dataset")));
}

// The last two fields of the recorded call are the recipient and whether a mail manager was given.
// Without a manager the recipient is dropped, although the script passed one.
TEST_F(PyHostTest, MailGoesWithTheRecipientOnlyWithAMailManager)
{
    EXPECT_EQ(eval(QStringLiteral("_system.send_xml_file('Тема', 'Текст', 'a.xml', 'to@x')")),
              QVariant(QString()));
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("mail Тема|Текст|a.xml||0"));
    // mailsent stores the code on the class, because the instance passed below is a temporary that
    // the script has no name for.
    RunScriptTextOrThrow(QStringLiteral("class Mgr:\n"
                                        "    sent = None\n"
                                        "    def mailselect(self, a): return a + '.ru'\n"
                                        "    def mailvalidate(self, a): return '@' in a\n"
                                        "    def mailsent(self, code): Mgr.sent = code\n"));
    // A failure to send comes back to the script as the returned text, not as an exception; an
    // empty text means success.
    m_host->m_mailError = QStringLiteral("нет связи");
    EXPECT_EQ(eval(QStringLiteral("_system.send_xml_file('Тема', 'Текст', 'a.xml', 'to@x', Mgr())")),
              QVariant(QStringLiteral("нет связи")));
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("mail Тема|Текст|a.xml|to@x|1"));
    ASSERT_TRUE(m_host->m_mailManager);
    // The address is both input and output: the manager receives to@x, and what it returns
    // replaces the variable.
    QString address = QStringLiteral("to@x");
    EXPECT_EQ(m_host->m_mailManager->mailselect(&address), S_OK);
    EXPECT_EQ(address, QStringLiteral("to@x.ru"));
    // The script's False becomes E_FAIL, as there is no @ in the address.
    EXPECT_EQ(m_host->m_mailManager->mailvalidate(QStringLiteral("nobody")), E_FAIL);
    EXPECT_EQ(m_host->m_mailManager->mailsent(3), S_OK);
    EXPECT_EQ(eval(QStringLiteral("Mgr.sent")), QVariant(qlonglong(3)));

    // A manager made from None has no methods to call, and each call reports E_FAIL instead of
    // throwing into the host.
    const ComPtr<TPyMailManager> none = MakeCom<TPyMailManager>(TPyObject::none());
    EXPECT_EQ(none->mailselect(&address), E_FAIL);
    EXPECT_EQ(none->mailsent(0), E_FAIL);
}

// Functions that ask for a value fall back to an empty or neutral one, while those that must carry
// something out raise RuntimeError, so a script cannot take undone work for done.
TEST_F(PyHostTest, FunctionsFallBackWhenTheHostLacksAnInterface)
{
    // Each entry points to an instance of the Remove member template, so one loop can take away
    // several interface types from the same fake host.
    for (void (TFakeHost::*remove)() :
         {&TFakeHost::Remove<IZRNAppInfo>, &TFakeHost::Remove<IZRNWindowManager>, &TFakeHost::Remove<IZRNLog>,
          &TFakeHost::Remove<IZRNDeclExport>, &TFakeHost::Remove<IZRNMailService>,
          &TFakeHost::Remove<IZRNNumberWords>, &TFakeHost::Remove<IZRNDeclList>})
        ((*m_host).*remove)();
    EXPECT_EQ(eval(QStringLiteral("_system.getappinfo()")), QVariant(QVariantMap()));
    EXPECT_EQ(eval(QStringLiteral("_system.get_window_manager()")), QVariant());
    EXPECT_EQ(eval(QStringLiteral("_system.get_current()")), QVariant());
    EXPECT_EQ(eval(QStringLiteral("_system.getapphandle()")), QVariant(qlonglong(0)));
    EXPECT_EQ(eval(QStringLiteral("_system.set_status('x')")), QVariant());
    // Here the missing service is reported in the returned text, the same way as any other mail
    // failure.
    EXPECT_EQ(eval(QStringLiteral("_system.send_xml_file('s', 'm', 'f', 'r')")),
              QVariant(QStringLiteral("Отправка почты: служба недоступна")));
    // the words need no service: the program spells them itself
    EXPECT_EQ(eval(QStringLiteral("_system.money_words(21000.5)")),
              QVariant(QStringLiteral("двадцать одна тысяча рублей 50 копеек")));
    for (const char *expression :
         {"_system.log('x')", "_system.unlogtd('N', 't', 1)", "_system.exunlogtd(object(), 'N')",
          "_system.dbfcreate('x', 't')", "_system.get_xlsdata('f', {'a': 1})", "_system.test_smtp_settings()",
          "_system.show_window_type(1)", "__import__('testing').decl_append()"})
        EXPECT_EQ(errorOf(QString::fromLatin1(expression)), QStringLiteral("RuntimeError")) << expression;
    // None of the calls above may have reached the fake host, since the interfaces they go through
    // were removed.
    const int shown = static_cast<int>(m_host->m_calls.size());
    EXPECT_EQ(shown, 0) << m_host->m_calls.join(u'\n').toStdString();
}

TEST_F(PyHostTest, LogFailureRaises)
{
    // The log interface is present this time and fails by itself, which must reach the script as
    // an exception too.
    m_host->m_logResult = E_FAIL;
    EXPECT_EQ(errorOf(QStringLiteral("_system.log('x')")), QStringLiteral("RuntimeError"));
}

TEST_F(PyHostTest, ListWindowSelectionAndWindowManagerHandles)
{
    // With a list window present the selection functions return values, where the table of calls
    // above expects None without one.
    m_host->m_window = MakeCom<TFakeListWindow>();
    m_host->m_window->m_ids = {QStringLiteral("N1"), QStringLiteral("N2")};
    EXPECT_EQ(eval(QStringLiteral("_system.selectedrows_count()")), QVariant(qlonglong(2)));
    EXPECT_EQ(eval(QStringLiteral("_system.selectedrows_goto_item(1)")), QVariant(qlonglong(S_OK)));
    // An item outside the two selected ones is reported through the returned code and raises
    // nothing.
    EXPECT_EQ(eval(QStringLiteral("_system.selectedrows_goto_item(5)")), QVariant(qlonglong(E_INVALIDARG)));
    EXPECT_EQ(eval(QStringLiteral("_system.get_selected_ids()")),
              QVariant(QVariantList{QStringLiteral("N1"), QStringLiteral("N2")}));
    // The conversion to a QVariantList hides whether Python returned a list or a tuple, so the
    // type name is asked for inside the script.
    EXPECT_EQ(eval(QStringLiteral("type(_system.get_selected_ids()).__name__")),
              QVariant(QStringLiteral("tuple")));

    // get_window_manager gives the script a number, and close_window has to find the window
    // manager again from that number.
    RunScriptTextOrThrow(QStringLiteral("_system.close_window(_system.get_window_manager())"));
    EXPECT_EQ(m_host->m_calls.last(), QStringLiteral("close window"));
    RunScriptTextOrThrow(QStringLiteral("_system.set_status('Готово')\n_system.show_window_type(12)"));
    // Looks at the last two recorded calls, as the earlier ones in this test are also in the list.
    EXPECT_EQ(m_host->m_calls.mid(m_host->m_calls.size() - 2),
              (QStringList{QStringLiteral("status Готово"), QStringLiteral("show kind 12")}));
}

// terminate works by posting a message, so its effect shows once events are processed.
// appterminate also leaves its code as the host's modal result.
TEST_F(PyHostTest, TerminatePostsTheQuitMessageAndAppTerminateClosesTheMainForm)
{
    // Records quit events and those in the user range, and ignores the paint, show and other
    // events that pass through the application in the meantime.
    struct TPostedEvents : QObject
    {
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Quit || e->type() >= QEvent::User)
                types.append(e->type());
            return e->type() == QEvent::Quit; // the test run goes on
        }
        QList<int> types;
    } posted;
    // The filter has to be in place before the script runs, or the posted events could be handled
    // unseen.
    qApp->installEventFilter(&posted);
    QMainWindow main;
    main.show();
    RunScriptTextOrThrow(QStringLiteral("_system.terminate()\n_system.terminate(1147)"));
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&posted);
    // Of the two calls only terminate(1147) shows up, as the event type User plus 1147. The call
    // without an argument closes the form without a quit event reaching the filter.
    EXPECT_EQ(posted.types, (QList<int>{QEvent::User + 1147}));
    EXPECT_FALSE(main.isVisible()) << "the quit message closes the main form";
    // The window is shown again so that the second way of closing has something to close.
    main.show();

    RunScriptTextOrThrow(QStringLiteral("_system.appterminate(3)"));
    QCoreApplication::processEvents();
    // The number passed to appterminate is what the host ends up with as its result.
    EXPECT_EQ(m_host->GetModalResult(), 3);
    EXPECT_FALSE(main.isVisible());
}

// Regression: the main form is the application window, a dialog, which both
// calls passed by, so a script run with -m never ended the program.
TEST_F(PyHostTest, TerminateAndAppTerminateCloseTheApplicationWindowAsItsCloseDoes)
{
    for (const char *call : {"_system.appterminate()", "_system.terminate()"}) {
        // Each pass gets a new window, because the one before has been closed by the script call.
        std::unique_ptr<TfmAppWindow> window(CreateAppWindow<TfmAppWindow>());
        window->show();
        // The width depends on the length of the call's text: 432 for appterminate and 429 for
        // terminate. A width saved in the first pass therefore cannot satisfy the check in the
        // second.
        window->resize(410 + int(qstrlen(call)), 260);
        // No answer is queued, as the close must go through without a question.
        TDialogAnswers answers;
        RunScriptTextOrThrow(QString::fromLatin1(call));
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible()) << call;
        EXPECT_TRUE(answers.shown().isEmpty()) << "the script asked no question: " << call;
        // The default of -1 matches neither width, so a close that saved nothing fails here.
        EXPECT_EQ(ReadData3Integer(QStringLiteral("fmAppWindow"), QStringLiteral("Form_Width"), -1),
                  410 + int(qstrlen(call)))
            << "the window's state is saved: " << call;
    }
}

// These dialogs are real Qt windows. Each call blocks in the dialog's own event loop, so a zero
// timer set beforehand fires inside that loop and plays the user.
TEST_F(PyHostTest, InputAndCalendarDialogsAnswerWhatTheUserConfirmed)
{
    QTimer::singleShot(0, [] {
        auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(input);
        // The third argument of inputstring is the text that the field starts with.
        EXPECT_EQ(input->textValue(), QStringLiteral("было"));
        input->setTextValue(QStringLiteral("стало ✓"));
        input->accept();
    });
    EXPECT_EQ(eval(QStringLiteral("_system.inputstring('Заголовок', 'Введите', 'было')")),
              QVariant(QStringLiteral("стало ✓")));
    // Closing the dialog gives an empty text rather than None, so a script cannot tell it from a
    // confirmed empty field.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(eval(QStringLiteral("_system.inputstring('Заголовок', 'Введите')")), QVariant(QString()));

    RunScriptTextOrThrow(QStringLiteral("import datetime"));
    QTimer::singleShot(0, [] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto *calendar = dialog->findChild<QCalendarWidget *>(QStringLiteral("Calendar"));
        ASSERT_TRUE(calendar);
        // The calendar opens on the date the script passed. The test picks another one, so the
        // returned date must come from the dialog and not from the argument.
        EXPECT_EQ(calendar->selectedDate(), QDate(2024, 3, 31));
        calendar->setSelectedDate(QDate(2024, 4, 30));
        qobject_cast<QDialog *>(dialog)->accept();
    });
    EXPECT_EQ(eval(QStringLiteral("_system.select_date(datetime.date(2024, 3, 31))")),
              QVariant(QDate(2024, 4, 30)));
    // With None the calendar opens on the current day, and rejecting it gives None, unlike the
    // empty text from inputstring.
    QTimer::singleShot(0, [] {
        auto *calendar =
            QApplication::activeModalWidget()->findChild<QCalendarWidget *>(QStringLiteral("Calendar"));
        EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());
        qobject_cast<QDialog *>(QApplication::activeModalWidget())->reject();
    });
    EXPECT_EQ(eval(QStringLiteral("_system.select_date(None)")), QVariant());
}

TEST_F(PyHostTest, RegistryClipboardAndVersion)
{
    TRegistry reg(HKEY_CURRENT_USER);
    // The registry key opened here is what queryregvalue makes from its first two arguments,
    // joined by a backslash.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software\\Borvane\\Раздел"), true));
    reg.WriteString(QStringLiteral("Имя"), QStringLiteral("значение ✓"));
    // The four backslashes are halved by C++ and again by Python, so the function sees a single
    // one. The default x must not come back, because the value exists.
    EXPECT_EQ(eval(QStringLiteral("_system.queryregvalue('Software\\\\Borvane', 'Раздел', 'Имя', 'x')")),
              QVariant(QStringLiteral("значение ✓")));
    RunScriptTextOrThrow(QStringLiteral("_system.copytext('буфер ✓')"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("буфер ✓"));
    EXPECT_EQ(eval(QStringLiteral("_system.version()")), QVariant(GetProgramVersion()));
    // Braces around 8, three groups of 4 and 12 upper-case hex digits, with the hyphens 38
    // characters, which is the length expected in the table of calls.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(eval(QStringLiteral("_system.create_guid()")).toString())
                    .hasMatch());
}

// Runs the gtd package that comes with the program, not one written by the test, and checks the
// answers its functions give without further setup.
TEST_F(PyHostTest, TheShippedPackageAnswersWithItsDefaults)
{
    // Importing a dotted name binds only the top package, so the expressions below reach each
    // module through gtd.
    RunScriptTextOrThrow(QStringLiteral(
        "import gtd.dialogs.nd_select, gtd.dialogs.g32_select, "
        "gtd.dialogs.g32_master, gtd.dialogs.g44_select\n"
        "import gtd.dialogs.g32_copy, gtd.dialogs.search, "
        "gtd.dialogs.dts_params, gtd.errors, gtd.html.statusbar\n"
        "import gtd.xmlmap.mapping, gtd.xmlmap.spot_mapping, gtd.xmlmap.vers, gtd.xmlmap.xmlvalues, "
        "gtd.nsi.pref_docs, gtd.versionstatus, gtd.menu\n"));
    struct Row
    {
        const char *expression;
        QVariant expected;
    };
    // The rows run in order on shared module state: the error log filled in one row is emptied in
    // the next, and the version text set in one stays set. An expression with several calls is a
    // tuple, evaluated from left to right, whose index picks the wanted result. The version text
    // 9.1, even with a quote and a bracket after it, gives 901, which is 9 times 100 plus 1.
    const Row rows[] = {
        {"gtd.dialogs.nd_select.select('x')", QVariant()},
        {"gtd.dialogs.nd_select.select_deleted()", QVariant()},
        {"gtd.dialogs.g32_master.select(False)", QVariant()},
        {"gtd.dialogs.g44_select.select(False)", QVariant()},
        {"gtd.dialogs.g32_copy.select(False)", QVariant()},
        {"gtd.dialogs.dts_params.select('x', 1, 0, 1)", QVariant()},
        {"(gtd.errors.errorlog.append('a'), gtd.errors.errorlog.append('б'), "
         "gtd.errors.errorlog.get_string())[2]",
         QStringLiteral("a\nб")},
        {"(gtd.errors.errorlog.clear(), gtd.errors.errorlog.get_string())[1]", QString()},
        {"(lambda b: (b.show(False, 5), b.set_status('s'), b.status)[2])(gtd.html.statusbar.statusbar(5))",
         QStringLiteral("s")},
        // the bar's line escapes the status text as html.escape does
        {"(lambda b: (b.set_status(' <a href=%sx%s>%s&%s ' % (chr(34), chr(34), chr(39), chr(39))), "
         "b.html())[1])(gtd.html.statusbar.statusbar(5))",
         QStringLiteral("&lt;a href=&quot;x&quot;&gt;&#x27;&amp;&#x27;")},
        {"gtd.xmlmap.mapping.get_mapping_object(None).endunload('ДТ', 0)", true},
        {"gtd.xmlmap.spot_mapping.SPOTMapInfo().startunload('ДТ', 0, {})", QVariant()},
        {"gtd.xmlmap.xmlvalues.getfieldvalues(None, 1, [], 0, 0, '')", QVariant()},
        {"(gtd.xmlmap.vers.setversion_text('9.1\\\")'), gtd.xmlmap.vers.getversion())[1]", 901},
        {"gtd.xmlmap.vers.getversion_ii()", 0},
        {"gtd.xmlmap.vers.get_mapname('ktd')", QStringLiteral("ktd")},
        {"gtd.nsi.pref_docs.check_record(1, '', '', '', '', '', '', {})", QVariant()},
        {"gtd.menu.ModalResult(2).ModalResult", 2},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the expression is printed to show which
    // row failed.
    for (const Row &r : rows)
        EXPECT_EQ(eval(QString::fromUtf8(r.expression)), r.expected) << r.expression;
}

} // namespace
