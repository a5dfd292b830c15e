// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pyevents.h"

#include "platform/modulekit/zrn_serverintf.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pyhandles.h"

#include "services/tests/moduletestsupport.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDate>
#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test writes its own gtd package into a temporary workplace and then fires events at it from
// C++. SetUp starts the engine and drops gtd modules loaded earlier, so the import that follows
// finds the files from writeEvents. A test must therefore call writeEvents before its first event.
class PyEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        // Modules stay in sys.modules for the interpreter's whole life, so a gtd left by an
        // earlier test would answer for this one. The names are gathered into a list first,
        // because deleting from a dict while iterating over it raises an error.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.insert(0, %1)\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(pyLiteral(m_wp.path(QStringLiteral("prog/plib")))));
    }

    // Doubles the backslashes so that Python reads the path back unchanged: a\b is written as
    // 'a\\b'.
    static QString pyLiteral(const QString &s)
    {
        return u'\'' + QString(s).replace(u'\\', QStringLiteral("\\\\")) + u'\'';
    }

    // The empty __init__.py makes gtd a regular package. Rewriting events.py does not change a
    // module already imported; the caller has to remove it from sys.modules as well.
    void writeEvents(const QByteArray &source)
    {
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/events.py"), source);
    }

    TTestWorkplace m_wp;
};

TEST_F(PyEvents, RouterHandsEveryEventToTheScriptsAndHonoursARefusal)
{
    writeEvents("seen = []\n"
                "def fire_event(name, value=None):\n"
                "    seen.append((name, value))\n"
                "    return {'CLOSEAPPLICATION': False, 'NOOP': None}.get(name, True)\n");
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<zrn_server::TAppServer> server =
        MakeCom<zrn_server::TAppServer>(config.get(), m_wp.path(QStringLiteral("modules")), false, false);
    StartScriptEventRouting(server.get());
    StartScriptEventRouting(server.get()); // once per server

    EXPECT_EQ(server->FireEvent(QStringLiteral("SERVERSTART")), S_OK);
    EXPECT_EQ(server->FireEvent(QStringLiteral("CLOSEAPPLICATION")), E_FAIL);
    // None, which a Python function without a return statement gives, counts as consent; the False
    // above is a refusal.
    EXPECT_EQ(server->FireEvent(QStringLiteral("NOOP")), S_OK);
    // Three events were fired, so three entries show that the second StartScriptEventRouting added
    // no second route, which would have made six.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len(__import__('gtd.events').events.seen)")),
              QVariant(qlonglong(3)));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("__import__('gtd.events').events.seen[0][0]")),
              QVariant(QStringLiteral("SERVERSTART")));

    // A broken package has no opinion: the program can still close.
    writeEvents("def fire_event(name, value=None):\n    raise RuntimeError('broken')\n");
    RunScriptTextOrThrow(QStringLiteral("import sys\ndel sys.modules['gtd.events']\n"));
    EXPECT_EQ(server->FireEvent(QStringLiteral("CLOSEAPPLICATION")), S_OK);
    server->StopServer();
}

TEST_F(PyEvents, DirectCallsReadTheScriptAnswer)
{
    writeEvents("def fire_event(name, value=None):\n    return name == 'YES'\n"
                "def fire_event_id(name, ident, value=None):\n    return ident > 0\n"
                "def fire_event_str(name, text, value=None, data=None):\n"
                "    return {'T': (False, 'отказ'), 'S': 'нельзя', 'N': None, 'Y': (True, 'ок')}[name]\n");
    // One variable serves all the calls, so each must overwrite it: after the None answer it has
    // to be empty, not still hold the text of the call before.
    QString answer = QStringLiteral("stale");
    EXPECT_FALSE(FireScriptEventStr(QStringLiteral("T"), {}, {}, &answer));
    EXPECT_EQ(answer, QStringLiteral("отказ"));
    // A bare non-empty text is a refusal with that text as its reason, whereas a tuple states the
    // verdict and the text separately.
    EXPECT_FALSE(FireScriptEventStr(QStringLiteral("S"), {}, {}, &answer));
    EXPECT_EQ(answer, QStringLiteral("нельзя"));
    EXPECT_TRUE(FireScriptEventStr(QStringLiteral("N"), {}, {}, &answer));
    EXPECT_EQ(answer, QString());
    EXPECT_TRUE(FireScriptEventStr(QStringLiteral("Y"), {}, {}, &answer));
    EXPECT_EQ(answer, QStringLiteral("ок"));
    EXPECT_TRUE(FireScriptEvent(QStringLiteral("YES"), {}));
    EXPECT_FALSE(FireScriptEvent(QStringLiteral("NO"), {}));
    EXPECT_TRUE(FireScriptEventId(QStringLiteral("X"), 1, {}));
    EXPECT_FALSE(FireScriptEventId(QStringLiteral("X"), 0, {}));
    // An error is "no" and shows nothing.
    EXPECT_FALSE(FireScriptEventStr(QStringLiteral("missing key"), {}, {}, &answer));
}

TEST_F(PyEvents, DatasetsTravelAsHandlesValidDuringTheCall)
{
    writeEvents("import _system\nseen = []\n"
                "def fire_event_str(name, text, value=None, data=None):\n"
                "    seen.append(data)\n"
                "    return ''\n");
    ComPtr<TFakeConfig> dataset = MakeCom<TFakeConfig>(); // any host object
    // The count before and after the call must match, which shows that the handle made for the
    // dataset was taken back.
    const int before = PyHandleCount();
    QString answer;
    EXPECT_TRUE(FireScriptEventRecord(QStringLiteral("E"), QStringLiteral("t"), 1, &answer, dataset.get()));
    EXPECT_EQ(PyHandleCount(), before);
    // The script kept the bare number, so it can still be read here although the handle behind it
    // has gone.
    const int handle =
        EvalScriptTextOrThrow(QStringLiteral("__import__('gtd.events').events.seen[0]")).toInt();
    EXPECT_GT(handle, 0);
    EXPECT_THROW(LookupPyHandle(handle), EZRNError); // gone after the call
}

// Day numbers count from 30 December 1899, so 1 January 2023 is 44927 and noon adds 0.5. A
// three-number tuple is read as year, month and day.
TEST_F(PyEvents, DictValuesBecomeNameValueLinesWithDayNumbers)
{
    RunScriptTextOrThrow(QStringLiteral("import datetime"));
    const TPyObject dict = EvalScriptObjectOrThrow(
        QStringLiteral("{'Z': 1, 'D': datetime.date(2023, 1, 1), 'DT': datetime.datetime(2023, 1, 1, 12, 0),"
                       " 'T': (2023, 1, 2), 'N': None, 'S': 'текст', 'ZERO': datetime.date(1899, 12, 30)}"));
    const QStringList lines = PyDictToStringListValues(dict);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 6),
              (QStringList{QStringLiteral("Z=1"), QStringLiteral("D=44927"), QStringLiteral("DT=44927.5"),
                           QStringLiteral("T=44928"), QStringLiteral("N="), QStringLiteral("S=текст")}));
    // Skips the five characters of "ZERO=". The date given is day 0, which is replaced by the
    // current day; 46000 falls in December 2025.
    const double now = lines[6].mid(5).toDouble();
    EXPECT_GT(now, 46000.0) << lines[6].toStdString(); // today, not zero
}

} // namespace

// Regression: the exit released the handles' objects, and a window deleted by
// its owner before it took the test process down with it.
TEST(PyHandles, TheExitReleasesNoObjectTheirOwnersFreed)
{
    // The exit is what is being tested, so it happens in a child process whose status the parent
    // can read.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static bool s_freed = false; // by its owner, long before the exit
        struct TOwned final : IUnknown
        {
            HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
            ULONG AddRef() override { return 2; }
            ULONG Release() override
            {
                // Exit code 3 tells the parent that Release came after the owner had freed the
                // object. _exit leaves at once, without running the remaining destructors.
                if (s_freed)
                    ::_exit(3);
                return 1;
            }
        };
        static TOwned owned;
        RegisterPyHandle(&owned);
        s_freed = true;
        std::exit(0); // the usual end, with its static objects' destruction
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so a crash fails here and a late Release fails
    // on the next line.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
