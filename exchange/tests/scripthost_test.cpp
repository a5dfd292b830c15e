// SPDX-License-Identifier: GPL-3.0-or-later
// The scripts' host functions of `_system`: declaration numbers, field
// values, the window and progress services through fakes, the file and
// folder choices through the dialog service, and the host-side helpers.
#include "calc/contracts/contractcalc.h"
#include "declaration/main/listintf.h"
#include "declaration/main/mainintf.h"
#include "exchange/scripts/scripthost.h"
#include "exchange/tests/xmlload_fixture.h"
#include "platform/db/clientdataset.h"
#include "tests/support/expectthrow.h"

namespace {

// Each test drives the host functions from script text and reads the outcome back in C++. The
// script's globals live on between calls, so what one text imports or defines, such as `_raised`
// below, is there for the next. Services that the program would supply are handed to the server by
// provide(), so a test can first look at the answers without a service and then at those with one.
class ScriptHost : public ::testing::Test, public TXmlLoadWorkplace
{
protected:
    ScriptHost()
    {
        // Registered before any script text runs, since the tests reach the functions through the
        // `_system` name that the text below imports.
        RegisterScriptHostFunctions();
        // `_raised` executes its source in the script's own globals, so a tested statement sees
        // `_system` and `datetime`. It turns an exception into its return value, which lets a test
        // compare the type and text without a C++ exception ending the test.
        RunScriptTextOrThrow(QStringLiteral("import _system, datetime\n"
                                            "def _raised(src):\n"
                                            "    try:\n"
                                            "        exec(src, globals())\n"
                                            "    except Exception as e:\n"
                                            "        return type(e).__name__ + ': ' + str(e)\n"
                                            "    return 'no error'\n"));
    }
    // The import hook is kept in Tdm, outside this fixture. An empty one is put in its place so
    // that a deletion in a later test does not run the script procedures set up here.
    ~ScriptHost() override { Tdm::SetDataImportProcs({}); }

    // The answer comes back as Python source, which keeps types apart that plain text would merge:
    // '' from None, True from 'True', 1 from 1.0.
    static QString repr(const QString &expression)
    {
        return EvalScriptTextOrThrow(QStringLiteral("repr(%1)").arg(expression)).toString();
    }
    // "Type: text" of what the statement raised, or "no error".
    static QString raised(const QString &statement)
    {
        // The statement is set into a raw triple-quoted string. Single quotes inside it are fine,
        // but it must not contain three in a row or end with one.
        return EvalScriptTextOrThrow(QStringLiteral("_raised(r'''%1''')").arg(statement)).toString();
    }
    void provide(IUnknown *object)
    {
        // A failed ASSERT leaves only this helper, not the calling test. The test goes on and
        // would then fail again where the missing service shows.
        ASSERT_EQ(static_cast<IZRNServer *>(w.server.get())->AddInterfaceProvider(object), S_OK);
    }
};

// One row of a table test. Most rows hold a Python expression and the repr it must give; the doc
// string test puts a function name and the first line of its text here instead.
struct TScriptCase
{
    const char *expression;
    const char *answer;
};

// What the main window and the list answer, each call written down.
class TFakeWindows
    : public TInterfacedObject<IZRNSelectND, IZRNDeclListView, IZRNDeclNumberCheck, IZRNDeclDelete>
{
public:
    HRESULT SelectND(const QString &nd) override { return note(QStringLiteral("select ") + nd); }
    // The two highlight methods are there because the interface demands them. They write nothing
    // down, so a highlight would not upset the expected list of calls.
    HRESULT AddHighlight(const QString &) override { return S_OK; }
    HRESULT ClearHighlights() override { return S_OK; }
    HRESULT Reload() override { return note(QStringLiteral("reload")); }
    bool BeginCheck() override
    {
        note(QStringLiteral("begin"));
        return true;
    }
    HRESULT EndCheck() override { return note(QStringLiteral("end")); }
    // True means that the number is free. The script function answers the other way round: with
    // "A/050225/2" in `existing` this gives false and `_system.check_nd` gives True.
    bool CheckNumber(const QString &nd) override
    {
        note(QStringLiteral("check ") + nd);
        return !existing.contains(nd);
    }
    // The call is written down whether or not it succeeds. Deleting takes the number out of
    // `existing`, so a second deletion of the same number finds nothing and fails with E_FAIL.
    HRESULT DeleteDecl(const QString &nd) override
    {
        note(QStringLiteral("delete ") + nd);
        return existing.removeAll(nd) > 0 ? S_OK : E_FAIL;
    }

    // Answers S_OK so that a method with nothing else to report can return it directly.
    HRESULT note(const QString &call)
    {
        calls << call;
        return S_OK;
    }
    // The numbers that count as taken. A test fills it before calling, and DeleteDecl shortens it.
    QStringList existing;
    QStringList calls;
};

// Each entry begins with the indicator's name, and the result of every call can be chosen through
// `answer`, which lets a test make the indicator fail midway.
class TFakeProgress : public TInterfacedObject<IZRNProgress>
{
public:
    explicit TFakeProgress(QString name) : m_name(std::move(name)) {}
    HRESULT InitProgress(const QString &text, int maximum) override
    {
        // For the name "first", the text "Файлы" and the maximum 2 this writes "first init Файлы
        // 2".
        return note(QStringLiteral("%1 init %2 %3").arg(m_name, text).arg(maximum));
    }
    HRESULT DeinitProgress() override { return note(m_name + QStringLiteral(" deinit")); }
    HRESULT StepProgress() override { return note(m_name + QStringLiteral(" step")); }
    // The call is recorded before the chosen result goes back, so a failing call is in the list
    // too.
    HRESULT note(const QString &call)
    {
        calls << call;
        return answer;
    }
    QStringList calls;
    HRESULT answer = S_OK;

private:
    QString m_name;
};

// The second indicator has an interface of its own, so both fakes can be registered at once and
// the server can still tell them apart. Scripts pick this one by passing True as the last
// argument.
class TFakeProgress2 : public TInterfacedObject<IZRNProgress2>
{
public:
    HRESULT InitProgress(const QString &text, int maximum) override
    {
        calls << QStringLiteral("second init %1 %2").arg(text).arg(maximum);
        return S_OK;
    }
    HRESULT DeinitProgress() override { return S_OK; }
    HRESULT StepProgress() override
    {
        calls << QStringLiteral("second step");
        return S_OK;
    }
    QStringList calls;
};

// Counts its calls, so a test can tell a True that came from the service from one answered without
// asking it.
class TFakeNoWindow : public TInterfacedObject<IZRNNoWindow>
{
public:
    HRESULT NoWindow() override
    {
        ++called;
        return S_OK;
    }
    int called = 0;
};

} // namespace

TEST_F(ScriptHost, DeclarationNumbersAreSplitJoinedAndRewritten)
{
    // The middle part of a number is the date in one of several forms. A date in 2025 is written
    // with a two-digit year (050225), one in 2022 with a single digit (05022). For translatend, 1
    // and 3 give 05025, 2 gives 050225 and 4 gives 05022025. get_g072 also reads the year-first
    // form 20250205, but seven digits or 31 February give None. In datetimetopython the whole part
    // counts days and the fraction is the time, so .5 is noon.
    const TScriptCase cases[] = {
        {"_system.splitnd('10702020', datetime.date(2025, 2, 5), '0000123')", "'10702020/050225/0000123'"},
        {"_system.splitnd('10702020', datetime.date(2022, 2, 5), '0000123')", "'10702020/05022/0000123'"},
        {"_system.splitnd('10702020', None, '0000123')", "''"},
        {"_system.get_nd('10702020', datetime.datetime(2025, 2, 5, 10, 30), '1')", "'10702020/050225/1'"},
        {"_system.translatend('10702020/050225/0000123', 4)", "'10702020/05022025/0000123'"},
        {"_system.translatend('10702020/05025/0000123', 2)", "'10702020/050225/0000123'"},
        {"_system.translatend('10702020/20250205/0000123', 2)", "'10702020/050225/0000123'"},
        {"_system.translatend('10702020/050225/0000123', 1)", "'10702020/05025/0000123'"},
        {"_system.translatend('10702020/050225/0000123', 3)", "'10702020/05025/0000123'"},
        {"_system.get_g071('10702020/050225/0000123')", "'10702020'"},
        {"_system.get_g072('10702020/050225/0000123')", "datetime.date(2025, 2, 5)"},
        {"_system.get_g072('10702020/20250205/1')", "datetime.date(2025, 2, 5)"},
        {"_system.get_g072('10702020/05025/1')", "datetime.date(2025, 2, 5)"},
        {"_system.get_g072('10702020/0502202/1')", "None"},
        {"_system.get_g072('10702020/310225/1')", "None"},
        {"_system.get_g073('10702020/050225/0000123')", "'0000123'"},
        {"_system.get_g073('0000123')", "''"},
        {"_system.datetimetopython(45693.5)", "datetime.datetime(2025, 2, 5, 12, 0)"},
        {"_system.closetables()", "None"},
        {"_system.nowindow()", "False"},
    };
    // The left side is a std::string, so the comparison is by content and not by pointer. The
    // expression is printed on failure because all rows share this line.
    for (const TScriptCase &c : cases)
        EXPECT_EQ(repr(QLatin1String(c.expression)).toStdString(), c.answer) << c.expression;
}

TEST_F(ScriptHost, WrongArgumentsAreTypeErrors)
{
    // Each call breaks one argument: a number for a text, a text for a number, something that is
    // no date, or a missing argument. Note the None date: get_nd refuses it, while splitnd in the
    // test above answers '' to it. Only the start of the message is compared, as the rest differs
    // by function.
    for (const char *call :
         {"_system.get_g071(5)", "_system.checkrowcondition('1', 2)", "_system.datetimetopython('x')",
          "_system.splitnd('1', 'not a date', '2')", "_system.get_nd('1', None, '2')",
          "_system.calc_val('840', '978', 5)", "_system.translatend('1/050225/2')"})
        EXPECT_TRUE(raised(QLatin1String(call)).startsWith(QLatin1String("TypeError:"))) << call;
}

TEST_F(ScriptHost, FieldValuesComeFromTheDeclarationTablesWhole)
{
    // 2500 letters and a tail of five. A cut at any fixed length below 2505 loses the tail, and
    // the Cyrillic letters take two bytes each in UTF-8, so a limit counted in bytes would show as
    // well.
    const QString longText = QString(2500, u'Ж') + QStringLiteral("конец");
    // The last argument changes a row before it is stored, which is how the long text gets into
    // G312.
    declare(QStringLiteral("10702020/050225/0000001"),
            {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G542"), QDate(2025, 2, 5)}}, 1, {},
            [&](int, QVariantMap &row) { row.insert(QStringLiteral("G312"), longText); });
    GetListData()->ReloadList();
    // Reads the answer as plain text instead of a repr, so the long text can be compared directly
    // and not in quoted form.
    const auto value = [](const char *table, const char *field) {
        return EvalScriptTextOrThrow(QStringLiteral("_system.getfieldvalue('%1', '%2')")
                                         .arg(QLatin1String(table), QLatin1String(field)))
            .toString();
    };
    // Regression: the text stopped at 2000 characters.
    EXPECT_EQ(value("Doblist", "G312"), longText);
    // A script may name the declaration's table in several ways: with a leading underscore, in
    // lower case or with the "mem" prefix. A date comes out as text in day.month.year order.
    EXPECT_EQ(value("_Decl", "ND"), QStringLiteral("10702020/050225/0000001"));
    EXPECT_EQ(value("decl", "G542"), QStringLiteral("05.02.2025"));
    EXPECT_EQ(value("memdecl", "ND"), QStringLiteral("10702020/050225/0000001"));
    // An unknown field, an unknown table and a table without records give empty text and raise
    // nothing, so a script can ask without checking first.
    EXPECT_EQ(value("Decl", "NOSUCH"), QString());
    EXPECT_EQ(value("nosuch", "ND"), QString());
    EXPECT_EQ(value("Decl_g44", "ND"), QString()) << "a table without records";

    // Only the pair 1 and 7 is set up, so the same first argument must give True with 7 and False
    // with 8.
    typeConditions({{1, 7}});
    EXPECT_EQ(repr(QStringLiteral("_system.checkrowcondition(1, 7)")), QStringLiteral("True"));
    EXPECT_EQ(repr(QStringLiteral("_system.checkrowcondition(1, 8)")), QStringLiteral("False"));
    // The expected text is 1 and not 1.0, so the script receives a whole number here. None in
    // place of the date is accepted.
    EXPECT_EQ(repr(QStringLiteral("_system.calc_val('840', '978', None)")), QStringLiteral("1"));
    EXPECT_EQ(repr(QStringLiteral("_system.lookup('NOSUCHTABLE', 'A', 'B', 1)")), QStringLiteral("None"));
    // The fresh number is not known beforehand, so only its shape is checked: two slashes, that is
    // three parts.
    const QString next = EvalScriptTextOrThrow(QStringLiteral("_system.get_next_nd()")).toString();
    EXPECT_EQ(next.count(u'/'), 2) << next.toStdString();
}

TEST_F(ScriptHost, WindowFunctionsGoToTheMainWindowAndTheList)
{
    // These calls must come before provide(), while no window service is registered. check_nd then
    // answers None, which is neither taken nor free, delete_nd passes quietly and the refresh
    // still reports True.
    EXPECT_EQ(repr(QStringLiteral("_system.check_nd('1/050225/1')")), QStringLiteral("None"))
        << "no main window";
    EXPECT_EQ(raised(QStringLiteral("_system.delete_nd('1/050225/1')")), QStringLiteral("no error"));
    EXPECT_EQ(repr(QStringLiteral("_system.refreshdecllist()")), QStringLiteral("True"));

    // The test keeps its own reference, so the recorded calls can be read after the scripts have
    // run.
    const ComPtr<TFakeWindows> windows = MakeCom<TFakeWindows>();
    windows->existing = {QStringLiteral("A/050225/1"), QStringLiteral("A/050225/2")};
    // The fake has four interface bases, and each leads to IUnknown. Choosing one of them makes
    // the conversion unambiguous; the others are still reached through the same object.
    provide(static_cast<IZRNSelectND *>(windows.get()));
    // A failing assert in the script raises, which makes RunScriptTextOrThrow throw and fails the
    // test. The taken number A/050225/2 must give True and the free A/050225/9 False, and the
    // optional second argument of check_nd does not change that.
    RunScriptTextOrThrow(QStringLiteral("_system.select_current_nd('A/050225/1')\n"
                                        "_system.select_current_nd(5)\n"
                                        "assert _system.refreshdecllist() is True\n"
                                        "_system.check_begin()\n"
                                        "assert _system.check_nd('A/050225/2', 3) is True\n"
                                        "assert _system.check_nd('A/050225/9') is False\n"
                                        "_system.check_end()\n"
                                        "_system.delete_nd('A/050225/2')\n"));
    // Eight script calls leave seven entries, as the selection with 5 never reaches the window.
    // The whole list is compared, so the order counts too: the checks must lie between "begin" and
    // "end".
    EXPECT_EQ(windows->calls, (QStringList{QStringLiteral("select A/050225/1"), QStringLiteral("reload"),
                                           QStringLiteral("begin"), QStringLiteral("check A/050225/2"),
                                           QStringLiteral("check A/050225/9"), QStringLiteral("end"),
                                           QStringLiteral("delete A/050225/2")}))
        << "a number that is no text selects nothing";
    // The number went out of `existing` in the script above, so the fake now answers E_FAIL. The
    // function turns that into an exception that names the declaration.
    EXPECT_EQ(raised(QStringLiteral("_system.delete_nd('A/050225/2')")),
              QStringLiteral("RuntimeError: Декларация A/050225/2 не удалена"));

    const ComPtr<TFakeNoWindow> none = MakeCom<TFakeNoWindow>();
    // No cast is needed here, as this fake has a single interface.
    provide(none.get());
    EXPECT_EQ(repr(QStringLiteral("_system.nowindow()")), QStringLiteral("True"));
    EXPECT_EQ(none->called, 1);
}

TEST_F(ScriptHost, ProgressDrivesTheChosenIndicatorAndRaisesItsFailures)
{
    // No indicator is registered yet. Progress calls must then do nothing and raise nothing, since
    // an exception would leave RunScriptTextOrThrow.
    RunScriptTextOrThrow(
        QStringLiteral("_system.progress_init('Без индикатора', 3)\n_system.progress_step()\n"));
    const ComPtr<TFakeProgress> first = MakeCom<TFakeProgress>(QStringLiteral("first"));
    const ComPtr<TFakeProgress2> second = MakeCom<TFakeProgress2>();
    provide(first.get());
    provide(second.get());
    // The choice is made anew in each call and is not remembered from progress_init: True goes to
    // the second indicator, while False or no argument goes to the first.
    RunScriptTextOrThrow(QStringLiteral("_system.progress_init('Загрузка', 10, True)\n"
                                        "_system.progress_step(True)\n"
                                        "_system.progress_init('Файлы', 2)\n"
                                        "_system.progress_step()\n"
                                        "_system.progress_deinit(False)\n"));
    EXPECT_EQ(second->calls,
              (QStringList{QStringLiteral("second init Загрузка 10"), QStringLiteral("second step")}));
    EXPECT_EQ(first->calls, (QStringList{QStringLiteral("first init Файлы 2"), QStringLiteral("first step"),
                                         QStringLiteral("first deinit")}));
    // Set only now, because the calls before it must succeed. The next step then has to reach the
    // script as an exception.
    first->answer = E_FAIL;
    EXPECT_TRUE(raised(QStringLiteral("_system.progress_step()")).startsWith(QLatin1String("RuntimeError:")));
}

TEST_F(ScriptHost, FileAndFolderChoicesGoThroughTheDialogService)
{
    const QString folder = w.wp.path(QStringLiteral("in"));
    QDir().mkpath(folder);
    // Answers are laid down before the call that opens the dialog, because the call returns only
    // once the dialog has its answer.
    answers.answerFile(folder + QStringLiteral("/chosen.xml"));
    // The start path is taken apart for the dialog: "in" becomes the initial folder and "old.xml"
    // the proposed name, though no such file exists. The final True asks for a save dialog.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("_system.get_filename('Файл', 'XML (*.xml)|*.xml', '%1', "
                                                   "'xml', True)")
                                        .arg(folder + QStringLiteral("/old.xml")))
                  .toString(),
              folder + QStringLiteral("/chosen.xml"));
    ASSERT_EQ(answers.fileRequests().size(), 1);
    const TFileDialogRequest &save = answers.fileRequests().last();
    EXPECT_EQ(save.kind, TFileDialogKind::Save);
    EXPECT_EQ(save.title, QStringLiteral("Файл"));
    EXPECT_EQ(save.initialFolder, folder);
    EXPECT_EQ(save.fileName, QStringLiteral("old.xml"));
    EXPECT_EQ(save.defaultExtension, QStringLiteral("xml"));

    // A cancelled choice is None and not empty text. Without the final True the dialog is one for
    // opening, and it takes a single file.
    answers.cancelFile();
    EXPECT_EQ(repr(QStringLiteral("_system.get_filename('Файл', '', None)")), QStringLiteral("None"));
    EXPECT_EQ(answers.fileRequests().last().kind, TFileDialogKind::Open);
    EXPECT_FALSE(answers.fileRequests().last().multiSelect);

    // The folder is given without a slash at its end, and the function adds one, so a script can
    // append a file name directly.
    answers.answerFile(folder);
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("_system.get_directory('/no/such/disk/folder')")).toString(),
        folder + u'/');
    EXPECT_EQ(answers.fileRequests().last().kind, TFileDialogKind::Folder);
    EXPECT_EQ(answers.fileRequests().last().title, QStringLiteral("Выберите каталог"));
    EXPECT_EQ(answers.fileRequests().last().initialFolder, QString()) << "a missing start folder is dropped";

    // Here the third argument is True and the user cancels, which gives None as with the file
    // choice. The False below it goes through the dialog as well and returns the chosen folder
    // with a slash added.
    answers.cancelFile();
    EXPECT_EQ(repr(QStringLiteral("_system.select_output_path('Куда', 'Gtd', True)")),
              QStringLiteral("None"));
    answers.answerFile(folder);
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("_system.select_output_path('Куда', 'Gtd', False)")).toString(),
        folder + u'/');
    EXPECT_EQ(answers.fileRequests().last().title, QStringLiteral("Куда"));
}

TEST_F(ScriptHost, DataImportProceduresRunInOrderUntilOneAnswersTrue)
{
    // The procedures are looked up in this list of the `gtd.db` module at the time of the call, so
    // the test can swap the list between runs. An empty list gives false.
    RunScriptTextOrThrow(QStringLiteral("import gtd.db\n"
                                        "_seen = []\n"
                                        "gtd.db.DATA_IMPORT_PROC_LIST = []\n"));
    EXPECT_FALSE(RunDataImportProcs(QVariant(), QVariant(), QStringLiteral("Decl"), 1, 4, {}, {}));
    // `_p` makes a procedure that notes its name and arguments and gives a fixed answer. 'a'
    // answers 0, so the run goes on; 'b' answers True and ends it, so 'c' must not appear in
    // `_seen`.
    RunScriptTextOrThrow(
        QStringLiteral("def _p(name, answer):\n"
                       "    def proc(*a):\n"
                       "        _seen.append((name,) + a)\n"
                       "        return answer\n"
                       "    return proc\n"
                       "gtd.db.DATA_IMPORT_PROC_LIST = [_p('a', 0), _p('b', True), _p('c', True)]\n"));
    // The script sees another order of arguments than this call: the key field and its value come
    // last here but fourth there, before the two numbers. Lists arrive as tuples and an empty
    // QVariant as None.
    EXPECT_TRUE(RunDataImportProcs(QVariantMap{{QStringLiteral("type"), QStringLiteral("SQLITE")}},
                                   QVariant(), QStringLiteral("Decl"), 0, 3, {QStringLiteral("x"), 2},
                                   {QStringLiteral("ND"), QStringLiteral("1/050225/1")}));
    EXPECT_EQ(
        repr(QStringLiteral("_seen")),
        QStringLiteral("[('a', {'type': 'SQLITE'}, None, 'Decl', ('ND', '1/050225/1'), 0, 3, ('x', 2)), "
                       "('b', {'type': 'SQLITE'}, None, 'Decl', ('ND', '1/050225/1'), 0, 3, ('x', 2))]"));

    // the declaration's deletion: the database's parameters, mode 1, operation 4, no values
    RunScriptTextOrThrow(QStringLiteral("_seen.clear()\n"));
    // Setting a hook gives back the one that was there. This both proves that the registration in
    // the constructor put one in place and lets the test call it directly, without deleting a
    // declaration.
    const Tdm::TDataImportProcs procs = Tdm::SetDataImportProcs({});
    ASSERT_TRUE(procs);
    // The "name=value" lines become a dict. Its keys come out sorted, so 'sqlite.file' stands
    // before 'type' although it was given second.
    procs({QStringLiteral("type=SQLITE"), QStringLiteral("sqlite.file=/tmp/data.db3")},
          QStringLiteral("Decl"), QStringLiteral("1/050225/7"));
    EXPECT_EQ(repr(QStringLiteral("_seen[0]")),
              QStringLiteral("('a', {'sqlite.file': '/tmp/data.db3', 'type': 'SQLITE'}, None, 'Decl', "
                             "('ND', '1/050225/7'), 1, 4, None)"));

    // The trailing comma makes this a tuple. Its procedure would answer True if it ran, so false
    // shows that it was passed over.
    RunScriptTextOrThrow(QStringLiteral("gtd.db.DATA_IMPORT_PROC_LIST = (_p('t', True),)\n"));
    EXPECT_FALSE(RunDataImportProcs(QVariant(), QVariant(), QStringLiteral("Decl"), 1, 4, {}, {}))
        << "a tuple is no list";
    // The module stays loaded in the interpreter, so the list made here is taken out again at the
    // end.
    RunScriptTextOrThrow(QStringLiteral("del gtd.db.DATA_IMPORT_PROC_LIST\n"));
}

TEST_F(ScriptHost, TheUnloadNameAndDictsIntoFields)
{
    RunScriptTextOrThrow(QStringLiteral("import sys, types\n"
                                        "_fn = types.ModuleType('gtd.xmlmap.filenames')\n"
                                        "_fn.getxmlunloadname = lambda a, b: 'out_%d_%d.xml' % (a, b)\n"
                                        "sys.modules['gtd.xmlmap.filenames'] = _fn\n"));
    // Runs however the test is left, so the fake module does not stay behind. The None lets pop
    // pass if the entry is already gone.
    const auto drop = qScopeGuard(
        [] { RunScriptTextOrThrow(QStringLiteral("sys.modules.pop('gtd.xmlmap.filenames', None)\n")); });
    EXPECT_EQ(GetXmlUnloadName(QStringLiteral("ignored"), 1, 0), QStringLiteral("out_1_0.xml"));

    TClientDataSet t;
    t.FieldDefs().Add(QStringLiteral("CODE"), ftString, 10, false);
    t.FieldDefs().Add(QStringLiteral("QTY"), ftInteger, 0, false);
    t.FieldDefs().Add(QStringLiteral("NOTE"), ftString, 20, false);
    t.CreateDataSet();
    t.Append();
    // Both fields get a value first, so a field that was left alone can be told from one that was
    // cleared. Append leaves the record open for writing, and it is not posted in this test.
    t.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("было"));
    t.FieldByName(QStringLiteral("QTY"))->SetAsInteger(1);
    // With false, a None is skipped: CODE becomes "A1" while QTY stays 1. With true further down,
    // the same None empties NOTE.
    DictToFields(EvalScriptObjectOrThrow(QStringLiteral("{'CODE': 'A1', 'QTY': None, 'NOTE': None}")), &t,
                 false);
    EXPECT_EQ(t.FieldByName(QStringLiteral("CODE"))->AsString(), QStringLiteral("A1"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("QTY"))->AsInteger(), 1) << "None leaves the field";
    DictToFields(EvalScriptObjectOrThrow(QStringLiteral("{'QTY': 7, 'NOTE': None}")), &t, true);
    EXPECT_EQ(t.FieldByName(QStringLiteral("QTY"))->AsInteger(), 7);
    EXPECT_TRUE(t.FieldByName(QStringLiteral("NOTE"))->IsNull()) << "None clears the field when asked";
    // The two failures have different types: a key that is no field of the table is the program's
    // own error, while an object that is no dict is a Python type error.
    EXPECT_THROW(DictToFields(EvalScriptObjectOrThrow(QStringLiteral("{'NOSUCH': 1}")), &t, false),
                 EZRNError);
    EXPECT_THROW(DictToFields(EvalScriptObjectOrThrow(QStringLiteral("[1]")), &t, false), EPyTypeError);
}

TEST_F(ScriptHost, TheFunctionsCarryTheirDocStrings)
{
    // The contract calculation brings script functions of its own and is installed after `_system`
    // was imported. The names are looked up at each call, so they are found all the same.
    InstallContractScriptFunctions();
    const TScriptCase docs[] = {
        {"getfieldvalue", "obtaining field value from main program"},
        {"checkrowcondition", "checking ondition for decl type"},
        {"lookup", "find data in tables by index"},
        {"select_current_nd", "select nd in decl list"},
        {"calc_val", "calculates valuta rates"},
        {"show_kontrakt", "show calculating contract"},
        {"refreshdecllist", "refresh decl list dataset"},
        {"select_output_path", "select_output_path(caption, pathname, showform) -> string"},
        {"check_nd", "check_nd(nd, g32) -> boolean"},
        {"check_begin", "check_begin"},
        {"check_end", "check_end"},
        {"get_next_nd", "get_next_nd() -> fresh nd"},
        {"delete_nd", "delete_nd(nd)"},
        {"register_nsi", "register nsi dispatcher object"},
        {"get_corrected_data", "get_corrected_data(nd) -> list(dict)"},
    };
    // Only the first line of each doc string is compared, so the lines after it may change freely.
    // A function without a doc string has None there, and the expression then raises instead of
    // giving an empty text.
    for (const TScriptCase &d : docs)
        EXPECT_EQ(EvalScriptTextOrThrow(
                      QStringLiteral("_system.%1.__doc__.splitlines()[0]").arg(QLatin1String(d.expression)))
                      .toString()
                      .toStdString(),
                  d.answer)
            << d.expression;
}
