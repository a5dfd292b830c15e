// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself ("decldesk -exec --nocef -m script.py") on a new
// workplace: the script calls the host functions of `_system` that need no
// window and writes down what each answered.
#include "tests/support/silentstart.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace {

// Each call's repr, or "Type: text" of what it raised.
const char s_scriptProgramCalls[] = R"(import json, os, datetime
import _system
out = {}
def call(key, f):
    try:
        out[key] = repr(f())
    except Exception as e:
        out[key] = type(e).__name__ + ': ' + str(e)
d = datetime.date(2025, 2, 5)
call('splitnd', lambda: _system.splitnd('10702020', d, '0000123'))
call('splitnd None', lambda: _system.splitnd('10702020', None, '0000123'))
call('get_nd', lambda: _system.get_nd('10702020', d, '0000123'))
call('translatend 2', lambda: _system.translatend('10702020/05025/0000123', 2))
call('translatend 4', lambda: _system.translatend('10702020/050225/0000123', 4))
call('translatend 3', lambda: _system.translatend('10702020/050225/0000123', 3))
call('get_g071', lambda: _system.get_g071('10702020/050225/0000123'))
call('get_g072', lambda: _system.get_g072('10702020/050225/0000123'))
call('get_g072 7', lambda: _system.get_g072('10702020/0502202/0000123'))
call('get_g073', lambda: _system.get_g073('10702020/050225/0000123'))
call('datetimetopython', lambda: _system.datetimetopython(45693.25))
call('closetables', lambda: _system.closetables())
call('checkrowcondition', lambda: type(_system.checkrowcondition(1, 7)).__name__)
call('lookup', lambda: _system.lookup('NOSUCH', 'A', 'B', 1))
call('getfieldvalue', lambda: _system.getfieldvalue('Decl', 'NOSUCH'))
call('calc_val', lambda: _system.calc_val('840', '978', None))
call('calc_23', lambda: _system.calc_23('840', None))
call('progress', lambda: (_system.progress_init('Проверка', 2), _system.progress_step(),
                          _system.progress_init('Второй', 1, True), _system.progress_step(True),
                          _system.progress_deinit(True), _system.progress_deinit()))
call('select_current_nd', lambda: _system.select_current_nd('10702020/050225/0000123'))
call('refreshdecllist', lambda: _system.refreshdecllist())
call('check_nd', lambda: (_system.check_begin(), _system.check_nd('10702020/050225/0000123', 1),
                          _system.check_end(), _system.check_nd('10702020/050225/0000123')))
call('get_next_nd', lambda: _system.get_next_nd().count('/'))
call('delete_nd', lambda: _system.delete_nd('10702020/050225/0000123'))
call('nowindow', lambda: _system.nowindow())
call('register_nsi', lambda: _system.register_nsi(lambda t, f, c: None, 'text'))
call('get_field_config', lambda: _system.get_field_config() is not None)
call('get_corrected_data', lambda: _system.get_corrected_data('10702020/050225/0000123'))
call('correct_dt', lambda: _system.correct_dt())
call('add_kdt_table_g44', lambda: _system.add_kdt_table_g44(1))
call('wrong type', lambda: _system.get_g071(1))
bad = os.path.join(os.environ['HOME'], 'vl250205.dbf')
with open(bad, 'w') as f:
    f.write('junk')
call('append_currency_rates', lambda: (_system.append_currency_rates(bad, 1), os.path.exists(bad)))
with open(os.path.join(os.environ['HOME'], 'calls.json'), 'w') as f:
    json.dump(out, f)
# ends at once: closing the window would ask the user first
os._exit(0)
)";

} // namespace

// The test and the program share no memory, only files: the script goes in as calls.py and its
// answers come back as calls.json. Each answer is stored under a key that the table of expected
// values repeats, so a call added to the script needs a row below before it is checked.
TEST(ScriptProgram, AScriptRunByTheProgramCallsTheHostFunctionsWithoutAWindow)
{
    TTestWorkplace wp;
    // a new workplace takes its databases without the question of a first start
    ASSERT_TRUE(WriteSilentFirstStart());
    const QString script = wp.path(QStringLiteral("calls.py"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(s_scriptProgramCalls);
    // Closed before the program starts, so that the whole script is on disk when it is read.
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME points into the workplace. The script writes its results there, and this test looks for
    // them in the same place, so both must name the same folder.
    env.insert(QStringLiteral("HOME"), wp.path(QString()));
    // Qt's offscreen platform lets the program make its windows on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    // Error output joins the normal output, so the text shown with a failed check holds both in
    // the order they came.
    program.setProcessChannelMode(QProcess::MergedChannels);
    // The folder of the program comes from the environment. If the variable is not set, the path
    // is just "/decldesk", the start fails and the wait below returns false.
    program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"),
                  {QStringLiteral("-exec"), QStringLiteral("--nocef"), QStringLiteral("-m"), script});
    // False means that two minutes passed or that the program never started. In the first case it
    // is killed, so that it does not outlive the test.
    const bool finished = program.waitForFinished(120000);
    if (!finished)
        program.kill();
    const std::string output = program.readAll().toStdString();
    ASSERT_TRUE(finished) << output;
    // The script leaves through `os._exit(0)`, which counts as a normal exit; a crash does not.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output;

    // The script writes this file as its last step, after catching the exceptions of the single
    // calls. If it is there, the script got to its end.
    QFile result(wp.path(QStringLiteral("calls.json")));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << "the script did not run:\n" << output;
    const QJsonObject calls = QJsonDocument::fromJson(result.readAll()).object();
    // Some answers differ from those of the bare host functions because the program supplies
    // services: check_nd gives False for an unknown number where it gave None without a main
    // window, and delete_nd raises where it passed quietly. The progress row holds one None for
    // each of its six calls. 45693.25 is a quarter of a day past midnight, hence 6:00. The junk
    // rates file gives False and must still exist afterwards, hence (False, True).
    const struct
    {
        const char *call;
        const char *answer;
    } expected[] = {
        {"splitnd", "'10702020/050225/0000123'"},
        {"splitnd None", "''"},
        {"get_nd", "'10702020/050225/0000123'"},
        {"translatend 2", "'10702020/050225/0000123'"},
        {"translatend 4", "'10702020/05022025/0000123'"},
        {"translatend 3", "'10702020/05025/0000123'"},
        {"get_g071", "'10702020'"},
        {"get_g072", "datetime.date(2025, 2, 5)"},
        {"get_g072 7", "None"},
        {"get_g073", "'0000123'"},
        {"datetimetopython", "datetime.datetime(2025, 2, 5, 6, 0)"},
        {"closetables", "None"},
        {"checkrowcondition", "'bool'"},
        {"lookup", "None"},
        {"getfieldvalue", "''"},
        {"calc_val", "1"},
        {"calc_23", "1.0"},
        {"progress", "(None, None, None, None, None, None)"},
        {"select_current_nd", "None"},
        {"refreshdecllist", "True"},
        {"check_nd", "(None, False, None, False)"},
        {"get_next_nd", "2"},
        {"delete_nd", "RuntimeError: Декларация 10702020/050225/0000123 не удалена"},
        {"nowindow", "False"},
        {"register_nsi", "None"},
        {"get_field_config", "True"},
        {"get_corrected_data", "RuntimeError: Не найдена КДТ по декларации 10702020/050225/0000123"},
        // the program installs the adjustment core: without a declaration there is no adjustment
        {"correct_dt", "RuntimeError: Не найдена КДТ: декларация не выбрана"},
        {"add_kdt_table_g44", "False"},
        {"wrong type", "TypeError: get_g071() argument 1 must be str, not int"},
        {"append_currency_rates", "(False, True)"},
    };
    // A key that the script did not write reads as empty text, which matches no expected answer,
    // so a forgotten call fails here too.
    for (const auto &e : expected)
        EXPECT_EQ(calls.value(QLatin1String(e.call)).toString().toStdString(), e.answer) << e.call;
}

// Regression: the main window is a dialog, which `_system.appterminate` and
// `_system.terminate` passed by, so a script run with -m never ended the
// program (and its settings were lost to the kill). Each ends it as its
// close does, without the question the script did not ask.
TEST(ScriptProgram, AScriptEndsTheProgramByItsTerminateCalls)
{
    // Each call gets a workplace of its own. Otherwise the "ran" file of the first round would
    // still be there in the second and prove nothing.
    for (const char *call : {"_system.appterminate()", "_system.terminate()"}) {
        TTestWorkplace wp;
        ASSERT_TRUE(WriteSilentFirstStart());
        const QString script = wp.path(QStringLiteral("end.py"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script leaves the file "ran" before it asks the program to end, and closes it at
        // once so that it exists however the end comes. The tested call is the last line.
        file.write(
            QByteArray("import _system, os\nopen(os.path.join(os.environ['HOME'], 'ran'), 'w').close()\n") +
            call + '\n');
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), wp.path(QString()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/decldesk"),
                      {QStringLiteral("-exec"), QStringLiteral("--nocef"), QStringLiteral("-m"), script});
        const bool finished = program.waitForFinished(60000);
        // After the kill the test waits once more, so that the process is really gone and its
        // output complete before it is read.
        if (!finished) {
            program.kill();
            program.waitForFinished();
        }
        const std::string output = program.readAll().toStdString();
        // Checked before the end of the program, and without stopping the test: a script that
        // never started can then be told from a terminate call that had no effect.
        EXPECT_TRUE(QFile::exists(wp.path(QStringLiteral("ran")))) << call << "\n" << output;
        ASSERT_TRUE(finished) << call << ": the program did not end\n" << output;
        // Both are needed. A killed or crashed program has no normal exit, and one that ended by
        // itself could still report an error through its code.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << call << "\n" << output;
        EXPECT_EQ(program.exitCode(), 0) << call << "\n" << output;
    }
}
