// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pybridge.h"

#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Registered before the interpreter starts, as the program's units do.
const bool s_echoRegistered = [] {
    // The format reads as in Python's argument parsing: one required text, then after the bar an
    // optional integer, float, byte and any object. Five arguments are the most it takes.
    AddSystemFunction(
        QStringLiteral("t_echo"), QStringLiteral("s|idbO"),
        [](const TPyArgs &a) {
            QVariantList r{a.text(0)};
            // count() covers the arguments really passed, so t_echo('x') gives a list of one, not
            // one filled up with nulls.
            for (qsizetype i = 1; i < a.count(); ++i)
                r.append(a.value(i));
            return QVariant(r);
        },
        QStringLiteral("echoes its arguments"));
    // The value serves only to run the registration during static initialisation; SetUp asserts
    // it.
    return true;
}();

// A program folder with the least script package the start-up imports.
class PyBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_echoRegistered);
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        m_wp.writeFile(QStringLiteral("prog/plib/gtd/plugins.py"),
                       "loaded = []\ndef load_plugins(path):\n    loaded.append(path)\n");
        m_wp.writeFile(QStringLiteral("prog/plib/zrn/__init__.py"), "");
        // None is neither of the values a start would set, so a later True proves that
        // StartScripts wrote it.
        m_wp.writeFile(QStringLiteral("prog/plib/zrn/variables.py"), "DEBUG_MODE = None\n");
        // Called before every test although the interpreter starts once per run, so it has to
        // succeed again with another program folder.
        ASSERT_TRUE(StartPythonEngine(m_wp.path(QStringLiteral("prog")))) << PythonStartError().toStdString();
        // One interpreter serves every test of a run: forget the packages of the previous one.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nfor k in [k for k in sys.modules if k.split('.')[0] in "
                           "('gtd', 'zrn')]:\n    del sys.modules[k]\n"
                           "globals().pop('gtd', None)\nglobals().pop('zrn', None)\n"));
    }

    // Cleaned of doubled and closing slashes, because tests append "/plib" to it and compare the
    // result with sys.path entry by entry.
    QString prog() const { return QDir::cleanPath(m_wp.path(QStringLiteral("prog"))); }

    TTestWorkplace m_wp;
};

// The interpreter initialises on a worker thread; the thread that started it
// stays Python's main thread, and other threads still get the GIL.
TEST_F(PyBridge, TheStartingThreadIsPythonsMainThread)
{
    EXPECT_TRUE(EvalScriptTextOrThrow(
                    QStringLiteral(
                        "__import__('threading').current_thread() is __import__('threading').main_thread()"))
                    .toBool());
    // signal handlers can be set only on the main thread
    RunScriptTextOrThrow(
        QStringLiteral("import signal\nsignal.signal(signal.SIGUSR2, signal.getsignal(signal.SIGUSR2))"));
    // The join waits inside Python and releases the GIL meanwhile, which lets the worker run;
    // without that the script would hang here.
    RunScriptTextOrThrow(QStringLiteral("import threading\nworker_out = []\n"
                                        "worker = threading.Thread(target=lambda: worker_out.append(6 * 7))\n"
                                        "worker.start()\nworker.join()\n"));
    // worker_out is still there because script texts share one set of globals between calls.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("worker_out")).toList(), QVariantList{42});
}

TEST_F(PyBridge, StartScriptsBuildsThePathImportsAndLoadsPlugins)
{
    // Collects the error dialogs that a failing start-up statement would show, so an empty list
    // means that every statement passed.
    TDialogAnswers dialogs;
    bool processManager = false;
    // The first value ends up in zrn.variables.DEBUG_MODE and the second is the folder given to
    // load_plugins. The callback must have run by the time the call returns, since it writes to a
    // local.
    StartScripts({true, QStringLiteral("/plugins"), 0, true, [&] { processManager = true; }});
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(processManager);

    const QStringList path = EvalScriptTextOrThrow(QStringLiteral("sys.path")).toStringList();
    // The order counts, and so does the lack of a check for existence: SetUp creates only plib,
    // yet all seven entries are expected.
    const QStringList expectedTail{prog() + "/plib",
                                   prog() + "/lib27",
                                   prog() + "/pydebug",
                                   prog() + "/pycharm-debug.egg",
                                   prog() + "/pydevd-pycharm.egg",
                                   prog() + "/DLLs",
                                   prog() + "/macros"};
    // Stops the test before mid() and first() work on too short a list; the interpreter's own
    // entries must stand before the seven.
    ASSERT_GT(path.size(), expectedTail.size());
    EXPECT_EQ(path.mid(path.size() - expectedTail.size()), expectedTail);
    EXPECT_TRUE(path.first().startsWith(QStringLiteral(DECLDESK_PYTHON_HOME_FOR_TESTS)));

    EXPECT_TRUE(IsPyModuleLoaded(QStringLiteral("gtd")));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("zrn.variables.DEBUG_MODE")), QVariant(true));
    // __import__ with a dotted name returns the top package gtd, hence the further step to
    // plugins.
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("__import__('gtd.plugins').plugins.loaded")).toStringList(),
        QStringList{QStringLiteral("/plugins")});
}

TEST_F(PyBridge, InitScriptTakesOverTheStart)
{
    // The script copies sys.path at the moment it runs, so later changes to the path cannot hide
    // what the start had done by then.
    m_wp.writeFile(QStringLiteral("prog/InitPython.py"), "import sys\ninit_path = list(sys.path)\n");
    TDialogAnswers dialogs;
    StartScripts();
    const QStringList path = EvalScriptTextOrThrow(QStringLiteral("init_path")).toStringList();
    for (const QString &p : path)
        EXPECT_FALSE(p.startsWith(prog())) << p.toStdString();
    // This says something about this start only because SetUp removed the zrn modules that an
    // earlier test may have loaded.
    EXPECT_FALSE(IsPyModuleLoaded(QStringLiteral("zrn.variables")));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(PyBridge, FailingStatementsShowTheirErrorAndTheStartGoesOn)
{
    // Takes __init__.py away together with the folder; the next line writes back just plugins.py.
    QDir(m_wp.path(QStringLiteral("prog/plib/gtd"))).removeRecursively();
    m_wp.writeFile(QStringLiteral("prog/plib/gtd/plugins.py"), "def load_plugins(path):\n    pass\n");
    TDialogAnswers dialogs;
    // gtd is now a namespace package without __init__: importable; break zrn instead.
    QFile::remove(m_wp.path(QStringLiteral("prog/plib/zrn/variables.py")));
    StartScripts({false, {}, 0, false, {}});
    // One failure leads to the other: the import of zrn.variables fails, and a later statement
    // then uses a name that was never bound. SetUp has to drop the old zrn and gtd globals for
    // this, as a name left by an earlier test would hide the second error. The size is asserted
    // because the texts are indexed below.
    ASSERT_EQ(dialogs.shown().size(), 2) << dialogs.texts().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.shown()[0].type, mtError);
    EXPECT_TRUE(dialogs.texts()[0].startsWith(
        QStringLiteral("exec: ModuleNotFoundError: No module named 'zrn.variables'")))
        << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(dialogs.texts()[1].startsWith(QStringLiteral("exec: NameError")))
        << dialogs.texts()[1].toStdString();
}

// A host module made at its first import: the load runs once, and a load
// that makes nothing leaves the import failing as for any unknown module.
TEST_F(PyBridge, ADeferredHostModuleIsMadeAtItsFirstImportOnly)
{
    int made = 0, refused = 0;
    // The loader fills the module while the import is under way, and its true tells the import
    // that the module now exists. The counter is captured by reference, so the import has to
    // happen within this test.
    AddDeferredHostModule(QStringLiteral("deferred_probe"), [&] {
        ++made;
        AddModuleFunction(QStringLiteral("deferred_probe"), QStringLiteral("answer"), QString(),
                          [](const TPyArgs &) { return QVariant(42); });
        return true;
    });
    AddDeferredHostModule(QStringLiteral("deferred_refused"), [&] {
        ++refused;
        return false;
    });
    EXPECT_EQ(made, 0) << "nothing is made before a script imports it";
    // Results are kept as attributes of builtins, where the host can fetch them by import. The
    // second import of deferred_probe must not raise the made counter, and the refused module is
    // tried twice to collect both errors.
    RunScriptTextOrThrow(QStringLiteral("import builtins, deferred_probe\n"
                                        "builtins.deferred_answer = deferred_probe.answer()\n"
                                        "import deferred_probe\n"
                                        "builtins.deferred_refusals = []\n"
                                        "for _ in range(2):\n"
                                        "    try:\n"
                                        "        import deferred_refused\n"
                                        "    except ModuleNotFoundError as e:\n"
                                        "        builtins.deferred_refusals.append(e.name)\n"));
    const TPyObject builtins = TPyObject::import(QStringLiteral("builtins"));
    EXPECT_EQ(builtins.attr(QStringLiteral("deferred_answer")).toVariant().toInt(), 42);
    // The error carries the module's name in both rounds, just as Python reports an unknown
    // module.
    EXPECT_EQ(builtins.attr(QStringLiteral("deferred_refusals")).str(),
              QStringLiteral("['deferred_refused', 'deferred_refused']"));
    EXPECT_EQ(made, 1);
    // Two failed imports but one call of the loader: a refusal is remembered and not tried again.
    EXPECT_EQ(refused, 1);
}

// The host's import answers what a script's import statement would: the
// module sys.modules holds (whatever object stands there), an import refused
// by a None there, and a module not imported yet is imported.
TEST_F(PyBridge, TheHostsImportAnswersAsTheImportStatement)
{
    m_wp.writeFile(QStringLiteral("prog/plib/gtd/probe.py"), "made = True\n");
    // plib is put on the path by hand because this test does not call StartScripts. One entry of
    // sys.modules is a plain text and another is None, which Python treats as a ban on the import.
    RunScriptTextOrThrow(QStringLiteral("import sys\n"
                                        "sys.path.insert(0, r'%1/plib')\n"
                                        "sys.modules['host_import_stand_in'] = 'a stand-in'\n"
                                        "sys.modules['host_import_refused'] = None\n")
                             .arg(prog()));
    EXPECT_EQ(TPyObject::import(QStringLiteral("gtd.probe")).attr(QStringLiteral("made")).toVariant(), true);
    EXPECT_EQ(TPyObject::import(QStringLiteral("gtd.probe")).attr(QStringLiteral("made")).toVariant(), true)
        << "taken from sys.modules the second time";
    // A text has no module features, so getting it back shows that the entry is handed over as it
    // stands.
    EXPECT_EQ(TPyObject::import(QStringLiteral("host_import_stand_in")).str(), QStringLiteral("a stand-in"));
    EXPECT_THROW(TPyObject::import(QStringLiteral("host_import_refused")), EZRNError);
    EXPECT_THROW(TPyObject::import(QStringLiteral("host_import_missing")), EZRNError);
    RunScriptTextOrThrow(
        QStringLiteral("import sys\n"
                       "sys.path.pop(0)\n"
                       "del sys.modules['host_import_stand_in'], sys.modules['host_import_refused']\n"));
}

TEST_F(PyBridge, ValuesCrossBothWays)
{
    struct Row
    {
        const char *expression;
        QVariant expected;
    };
    // An integer crosses as a 64-bit number while it fits: 2**40 does, 2**70 does not and becomes
    // its decimal text. The bytes value is given a length because it starts with a zero byte.
    // 123000 microseconds are exactly 123 milliseconds, all that a QTime can hold, so the way back
    // loses nothing.
    const Row rows[] = {
        {"None", QVariant()},
        {"True", QVariant(true)},
        {"2**40", QVariant(qlonglong(1) << 40)},
        {"2**70", QVariant(QStringLiteral("1180591620717411303424"))},
        {"1.5", QVariant(1.5)},
        {"'Декларация №1 ✓'", QVariant(QStringLiteral("Декларация №1 ✓"))},
        {"b'\\x00\\xff'", QVariant(QByteArray("\x00\xff", 2))},
        {"__import__('datetime').date(2023, 1, 1)", QVariant(QDate(2023, 1, 1))},
        {"__import__('datetime').datetime(2022, 12, 31, 23, 59, 58, 123000)",
         QVariant(QDateTime(QDate(2022, 12, 31), QTime(23, 59, 58, 123)))},
        {"[1, 'a', None]", QVariant(QVariantList{qlonglong(1), QStringLiteral("a"), QVariant()})},
        {"{'G33': '8703', 'N': 2}",
         QVariant(QVariantMap{{"G33", QStringLiteral("8703")}, {"N", qlonglong(2)}})},
    };
    for (const Row &r : rows) {
        const QVariant got = EvalScriptTextOrThrow(QString::fromUtf8(r.expression));
        EXPECT_EQ(got, r.expected) << r.expression;
        // and back: the Python object made from the value compares equal to the expression
        RunScriptTextOrThrow(QStringLiteral("import datetime"));
        const TPyObject back = TPyObject::fromVariant(got);
        // The expression is evaluated a second time, so the comparison is with a fresh object and
        // not with the one that was converted.
        const TPyObject same = EvalScriptObjectOrThrow(QString::fromUtf8(r.expression));
        if (QByteArray(r.expression) != "2**70") { // a long int comes back as its text
            EXPECT_TRUE(back.callMethod(QStringLiteral("__eq__"), {QVariant::fromValue(same)}).isTrue())
                << r.expression;
        }
    }
    // Objects without a value form stay objects and can be called late-bound.
    const QVariant obj = EvalScriptTextOrThrow(QStringLiteral("__import__('fractions').Fraction(2, 6)"));
    // Asserted, because value<TPyObject>() on another type would give just an empty object to
    // call. Fraction(2, 6) reduces itself to 1/3, and its pair of numbers arrives as the list 1,
    // 3.
    ASSERT_EQ(obj.metaType(), QMetaType::fromType<TPyObject>());
    EXPECT_EQ(obj.value<TPyObject>().callMethod(QStringLiteral("as_integer_ratio")).toVariant(),
              QVariant(QVariantList{qlonglong(1), qlonglong(3)}));
}

// A member is found as getattr finds it, whatever kind it is, and a call
// leaves the reference counts of the object and its arguments as they were,
// also when it raises.
TEST_F(PyBridge, MethodCallsFindMembersAsGetattrDoes)
{
    // Each callable puts its own tag first in its answer, so the result tells which member was
    // found. S has slots and thus no instance dictionary, and shadowed has an instance attribute
    // that must win over the method of its class.
    RunScriptTextOrThrow(QStringLiteral(R"(
import sys
class M:
    def plain(self, *a): return ('plain',) + a
    @classmethod
    def cm(cls, *a): return ('cm', cls.__name__) + a
    @staticmethod
    def sm(*a): return ('sm',) + a
    @property
    def prop(self): return lambda *a: ('prop',) + a
    def fails(self, *a): raise ValueError('плохо')
    number = 5
class G:
    def __getattr__(self, name): return lambda *a: ('getattr', name) + a
class S:
    __slots__ = ('x',)
    def plain(self, *a): return ('slots',) + a
m = M()
m.own = lambda *a: ('own',) + a
shadowed = M()
shadowed.plain = lambda *a: ('shadow',) + a
arg = object()
)"));
    const TPyObject m = EvalScriptObjectOrThrow(QStringLiteral("m"));
    const TPyObject arg = EvalScriptObjectOrThrow(QStringLiteral("arg"));
    // Wrapped in a QVariant, the object itself crosses as an argument, which the reference counts
    // at the end depend on.
    const QVariant argValue = QVariant::fromValue(arg);
    struct Row
    {
        const char *object;
        const char *member;
        const char *expected; // repr of the answer to (1, 'Ёж', None)
    };
    const Row rows[] = {
        {"m", "plain", "('plain', 1, 'Ёж', None)"},
        {"m", "cm", "('cm', 'M', 1, 'Ёж', None)"},
        {"m", "sm", "('sm', 1, 'Ёж', None)"},
        {"m", "prop", "('prop', 1, 'Ёж', None)"},
        {"m", "own", "('own', 1, 'Ёж', None)"},
        {"shadowed", "plain", "('shadow', 1, 'Ёж', None)"},
        {"G()", "anything", "('getattr', 'anything', 1, 'Ёж', None)"},
        {"S()", "plain", "('slots', 1, 'Ёж', None)"},
        {"M", "cm", "('cm', 'M', 1, 'Ёж', None)"},
    };
    for (const Row &r : rows) {
        // G() and S() are made anew for their rows, while m and shadowed are the shared objects of
        // the script.
        const TPyObject o = EvalScriptObjectOrThrow(QString::fromUtf8(r.object));
        for (int round = 0; round < 2; ++round) // the second finds the name made by the first
            EXPECT_EQ(o.callMethod(QString::fromUtf8(r.member), {1, QStringLiteral("Ёж"), QVariant()})
                          .callMethod(QStringLiteral("__repr__"))
                          .str(),
                      QString::fromUtf8(r.expected))
                << r.object << "." << r.member;
    }
    // a method of the type replaced after it was called
    RunScriptTextOrThrow(QStringLiteral("M.plain = lambda self, *a: ('patched',) + a"));
    // The loop above already called plain on m, so a method remembered from then would answer with
    // the old tag. m has no attribute of its own by that name, so the change to the class must
    // show.
    EXPECT_EQ(m.callMethod(QStringLiteral("plain"), {2}).toVariant(),
              QVariant(QVariantList{QStringLiteral("patched"), qlonglong(2)}));
    // a builtin method and a module's function
    const TPyObject list = EvalScriptObjectOrThrow(QStringLiteral("[]"));
    list.callMethod(QStringLiteral("append"), {argValue});
    // Appending through the wrapper changes the very list it holds, not a converted copy.
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(
        CallScriptFunction(QStringLiteral("json"), QStringLiteral("dumps"), {QVariant(QVariantList{1, "a"})})
            .str(),
        QStringLiteral("[1, \"a\"]"));
    // more arguments than the call keeps at hand
    QVariantList many;
    for (int i = 0; i < 12; ++i)
        many.append(i % 2 ? argValue : QVariant(i));
    // Twelve arguments and the tag 'sm' make thirteen items.
    EXPECT_EQ(m.callMethod(QStringLiteral("sm"), many).size(), 13);

    // Gives the error's type and text, or two null texts when nothing was raised, which then fails
    // the comparison.
    const auto failure = [&](const QString &member) -> std::pair<QString, QString> {
        try {
            m.callMethod(member, {argValue});
        } catch (const EPythonError &e) {
            return {e.type(), e.text()};
        }
        return {};
    };
    // The three cases fail at different stages: finding the member, calling something that is not
    // callable, and inside the method itself. Each stage has its own references to give back.
    EXPECT_EQ(failure(QStringLiteral("nope")),
              std::make_pair(QStringLiteral("AttributeError"),
                             QStringLiteral("'M' object has no attribute 'nope'")));
    EXPECT_EQ(failure(QStringLiteral("number")),
              std::make_pair(QStringLiteral("TypeError"), QStringLiteral("'int' object is not callable")));
    EXPECT_EQ(failure(QStringLiteral("fails")),
              std::make_pair(QStringLiteral("ValueError"), QStringLiteral("плохо")));

    const auto counts = [] {
        return EvalScriptTextOrThrow(QStringLiteral("(sys.getrefcount(m), sys.getrefcount(arg))"));
    };
    // Taken after the calls above, so the references still held by the list and by many are part
    // of the baseline.
    const QVariant before = counts();
    // Repeated so that a single lost or extra reference per round adds up to fifty in the final
    // comparison.
    for (int i = 0; i < 50; ++i) {
        m.callMethod(QStringLiteral("plain"), {argValue, argValue});
        m.callMethod(QStringLiteral("sm"), many);
        failure(QStringLiteral("fails"));
        failure(QStringLiteral("nope"));
        m.attr(QStringLiteral("own")).call({argValue});
        EXPECT_TRUE(m.hasAttr(QStringLiteral("own")));
        EXPECT_FALSE(m.hasAttr(QStringLiteral("nope")));
    }
    EXPECT_EQ(counts(), before);
}

// An argument listed in place crosses as the same value in a list would; a
// kind it does not take (a date) makes the list.
TEST_F(PyBridge, ArgumentsListedInPlaceCrossAsInAList)
{
    // repr of the argument tuple shows the value and the Python type of each argument in one text.
    RunScriptTextOrThrow(QStringLiteral("import datetime\n"
                                        "class Echo:\n"
                                        "    def r(self, *a): return repr(a)\n"));
    const TPyObject echo = EvalScriptObjectOrThrow(QStringLiteral("Echo()"));
    const TPyObject complexNumber = EvalScriptObjectOrThrow(QStringLiteral("3+4j"));
    // The last character lies beyond U+FFFF, so the QString holds it as two surrogates while
    // Python counts one character.
    const QString text = QString::fromUtf8("Ёж \xF0\x9D\x84\x9E");
    const QVariant none;
    const QVariant date(QDate(2024, 1, 2));
    // The braces offer each argument in its own type; the second call below packs the same values
    // into a QVariantList. An empty TPyObject is expected as None.
    const QString inPlace =
        echo.callMethod(QStringLiteral("r"),
                        {none, complexNumber, TPyObject(), text, "Ёж", true, 7, qlonglong(1) << 40,
                         uint(4000000000u), (qulonglong(1) << 63) | 1, 2.5, date})
            .str();
    const QString inList =
        echo.callMethod(QStringLiteral("r"), QVariantList{none, QVariant::fromValue(complexNumber),
                                                          QVariant::fromValue(TPyObject()), text, "Ёж", true,
                                                          7, qlonglong(1) << 40, uint(4000000000u),
                                                          (qulonglong(1) << 63) | 1, 2.5, date})
            .str();
    EXPECT_EQ(inPlace, inList);
    // Comparing the two calls alone would miss a mistake they share, so the text is spelled out.
    // 4000000000 does not fit a signed 32-bit number, nor 9223372036854775809 a signed 64-bit one,
    // so a conversion through a signed type would turn them negative.
    EXPECT_EQ(inPlace,
              QString::fromUtf8("(None, (3+4j), None, 'Ёж \xF0\x9D\x84\x9E', 'Ёж', True, 7, 1099511627776, "
                                "4000000000, 9223372036854775809, 2.5, datetime.date(2024, 1, 2))"));
    // The date is the sole argument here, so the list is needed from the first argument on; the
    // closing comma marks a tuple of one.
    EXPECT_EQ(echo.callMethod(QStringLiteral("r"), {QDate(2024, 1, 2)}).str(),
              QStringLiteral("(datetime.date(2024, 1, 2),)"));
}

// Texts cross as their code points whichever way the str stores them; a
// lone surrogate, which UTF-8 cannot carry, is replaced on the way in and
// gives an empty text on the way out, as before.
TEST_F(PyBridge, TextsCrossInEveryStorageKind)
{
    // Python stores a str with one, two or four bytes per character, depending on its highest code
    // point. The samples reach each width and add a null text, an embedded zero and a lone
    // surrogate.
    const QString texts[] = {
        QString(),
        QStringLiteral("abc"),
        QStringLiteral("déjà vu"),
        QStringLiteral("Декларация №1 ✓"),
        QString::fromUtf8("clef \xF0\x9D\x84\x9E and Ж"),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" end"),
    };
    RunScriptTextOrThrow(QStringLiteral("texts_seen = []"));
    const TPyObject seen = EvalScriptObjectOrThrow(QStringLiteral("texts_seen"));
    for (const QString &t : texts) {
        // Encoding to UTF-8 replaces the lone surrogate and leaves the other samples as they are,
        // so one rule gives the expected text for all of them.
        const QString viaUtf8 = QString::fromUtf8(t.toUtf8());
        seen.callMethod(QStringLiteral("append"), {t});
        EXPECT_EQ(TPyObject::fromVariant(t).toVariant(), QVariant(viaUtf8)) << t.toStdString();
        EXPECT_EQ(TPyObject::fromVariant(t).str(), viaUtf8);
    }
    // Lengths count code points: the text with the clef has 12, though its QString has 13 units.
    // The zero character counts as well, so "a", zero, "b" gives 3 and is not cut after the first
    // letter.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("[len(t) for t in texts_seen]")),
              QVariant(QVariantList{qlonglong(0), qlonglong(3), qlonglong(7), qlonglong(15), qlonglong(12),
                                    qlonglong(3), qlonglong(10)}));
    // "clef " fills the positions 0 to 4, so position 5 must be the one whole character and not
    // half of a pair.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("texts_seen[4][5] == '\\U0001d11e'")), QVariant(true));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("'\\xff\\x00\\u0416\\U0001d11e'")),
              QVariant(QString::fromUtf8("\xC3\xBF") + QChar(0) + QString::fromUtf8("Ж\xF0\x9D\x84\x9E")));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("'a\\ud800b'")), QVariant(QString()));
    // The same rule in the widest storage: a valid clef before the lone surrogate does not save
    // the text.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("'\\U0001d11e\\udc00'")), QVariant(QString()));
}

// A batch holds the GIL for its thread only: another thread's calls take it
// themselves, while the batch's thread waits in Python.
TEST_F(PyBridge, AnotherThreadTakesTheGilWhileABatchWaits)
{
    // Declared first so that the GIL is held by this thread through the whole test, including the
    // start of the worker.
    const TPyCallBatch batch;
    std::atomic<bool> done{false};
    QVariant answer;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            const TPyObject list = EvalScriptObjectOrThrow(QStringLiteral("[1, 2, 2]"));
            // The copy and the end of both wrappers change reference counts, so those steps need
            // the GIL on the worker's side too, not just the calls.
            const TPyObject copy = list;
            answer = copy.callMethodValue(QStringLiteral("count"), {2});
        }
        done = true;
    });
    // The sleep gives up the GIL inside Python. A loop that merely watched done in C++ would keep
    // it, and the worker could not get on.
    while (!done)
        RunScriptTextOrThrow(QStringLiteral("import time\ntime.sleep(0.001)"));
    // answer is a plain QVariant written by the worker, so it is read only after the join. Two of
    // the three list items equal 2.
    worker.join();
    EXPECT_EQ(answer, QVariant(qlonglong(2)));
}

TEST_F(PyBridge, HostFunctionsCheckTheirArgumentFormats)
{
    // Binds the name _system in the shared globals, which the expressions below rely on.
    RunScriptTextOrThrow(QStringLiteral("import _system"));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("_system.t_echo('Ёж', 7, 2.5, 1, None)")),
              QVariant(QVariantList{QStringLiteral("Ёж"), qlonglong(7), 2.5, qlonglong(1), QVariant()}));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("_system.t_echo('x')")),
              QVariant(QVariantList{QStringLiteral("x")}));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("_system.t_echo.__doc__")),
              QVariant(QStringLiteral("echoes its arguments")));

    // In turn: the required text missing, None or a number in its place, a float and a text for
    // the integer, a text for the float. 256 is of the right kind but above the byte's limit of
    // 255, hence ValueError. The last two pass six arguments where five fit, and a keyword.
    const char *bad[][2] = {
        {"_system.t_echo()", "TypeError"},
        {"_system.t_echo(None)", "TypeError"},
        {"_system.t_echo(1)", "TypeError"},
        {"_system.t_echo('a', 1.5)", "TypeError"},
        {"_system.t_echo('a', 'b')", "TypeError"},
        {"_system.t_echo('a', 1, 'x')", "TypeError"},
        {"_system.t_echo('a', 1, 1.0, 256)", "ValueError"},
        {"_system.t_echo('a', 1, 1.0, 1, 2, 3)", "TypeError"},
        {"_system.t_echo('a', x=1)", "TypeError"},
    };
    for (const auto &b : bad) {
        try {
            EvalScriptTextOrThrow(QString::fromLatin1(b[0]));
            // Reached only if the call did not throw; without it a check that accepts everything
            // would pass unnoticed.
            ADD_FAILURE() << b[0] << " raised nothing";
        } catch (const EPythonError &e) {
            EXPECT_EQ(e.type(), QString::fromLatin1(b[1])) << b[0] << ": " << e.message().toStdString();
        }
    }

    // Added after the start; host errors surface as Python errors with their text.
    AddSystemFunction(QStringLiteral("t_fail"), QString(), [](const TPyArgs &) -> QVariant {
        // The error crosses twice: the host's exception becomes a Python RuntimeError, which
        // returns to the caller as an EPythonError with its text unchanged.
        throw EZRNError(QStringLiteral("Справочник не найден"));
    });
    try {
        EvalScriptTextOrThrow(QStringLiteral("_system.t_fail()"));
        ADD_FAILURE() << "no error";
    } catch (const EPythonError &e) {
        EXPECT_EQ(e.type(), QStringLiteral("RuntimeError"));
        EXPECT_EQ(e.text(), QStringLiteral("Справочник не найден"));
        EXPECT_TRUE(e.traceback().contains(QStringLiteral("Traceback"))) << e.traceback().toStdString();
    }
}

TEST_F(PyBridge, ScriptTextsReportErrorsOrRaise)
{
    TDialogAnswers dialogs;
    // Windows line ends must be accepted in script texts, and x and y must last until the next
    // call.
    RunScriptText(QStringLiteral("x = 1\r\ny = x + 1\r\n"));
    EXPECT_EQ(EvalScriptText(QStringLiteral("y")), QVariant(qlonglong(2)));
    RunScriptText(QStringLiteral("undefined_name"));
    // A failed evaluation shows its error and answers with an empty text, so the caller gets a
    // value and no exception.
    EXPECT_EQ(EvalScriptText(QStringLiteral("1/0")), QVariant(QString()));
    // Two failures, two dialogs: running a text puts "exec: " before the error, evaluating does
    // not. The size is asserted because both are indexed.
    ASSERT_EQ(dialogs.texts().size(), 2);
    EXPECT_EQ(dialogs.texts()[0], QStringLiteral("exec: NameError: name 'undefined_name' is not defined"));
    EXPECT_EQ(dialogs.texts()[1], QStringLiteral("ZeroDivisionError: division by zero"));
    // The OrThrow form hands even a syntax error to the caller as an exception.
    EXPECT_THROW(RunScriptTextOrThrow(QStringLiteral("def (")), EPythonError);
    EXPECT_FALSE(RunScriptFile(m_wp.path(QStringLiteral("missing.py"))));
}

TEST_F(PyBridge, DictsAndNameValueLists)
{
    const TPyObject dict = EvalScriptObjectOrThrow(QStringLiteral("{'A': '1', 'B': '', 'C': None, 'D': 4}"));
    // Entries with an empty text or None are left out, and the number 4 is written as text.
    EXPECT_EQ(PyDictToStringList(dict), (QStringList{QStringLiteral("A=1"), QStringLiteral("D=4")}));
    // A line is split at its first equals sign, so "B=x=y" gives B the value "x=y". Of two lines
    // with the same name the first wins: A stays 1.
    const TPyObject back =
        StringListToPyDict({QStringLiteral("A=1"), QStringLiteral("B=x=y"), QStringLiteral("A=2")});
    EXPECT_EQ(back.toVariant(),
              QVariant(QVariantMap{{"A", QStringLiteral("1")}, {"B", QStringLiteral("x=y")}}));
    // One name with no value to go with it is an error, not a shortened dictionary.
    EXPECT_THROW(BuildPyDict({QStringLiteral("A")}, {}), EZRNError);
}

} // namespace

namespace {

// The package shipped in bin/plib starts without a single error.
TEST(PyBridgeShippedPackage, StartsCleanAndAcceptsEvents)
{
    TTestWorkplace wp;
    const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
    // Fatal, because an empty folder name would make the start below fail for a reason that has
    // nothing to do with the package.
    ASSERT_FALSE(bin.isEmpty());
    ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
    TDialogAnswers dialogs;
    // The plugin folder is not created here, so the shipped package has to take a missing one
    // without showing an error.
    StartScripts({true, wp.path(QStringLiteral("no-plugins")), 0, false, {}});
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
    // Shows that gtd.events can be imported and called after the start; with no plugins loaded
    // from that folder, the event must still be answered with a true value.
    EXPECT_TRUE(CallScriptFunction(QStringLiteral("gtd.events"), QStringLiteral("fire_event"),
                                   {QStringLiteral("SERVERSTART"), QString()})
                    .isTrue());
    // The text variant must give Python's None here, which isNone tells apart from an empty text.
    EXPECT_TRUE(CallScriptFunction(QStringLiteral("gtd.events"), QStringLiteral("fire_event_str"),
                                   {QStringLiteral("X"), QString(), QVariant()})
                    .isNone());
}

} // namespace
