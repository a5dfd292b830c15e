// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pyunload.h"
#include "services/python/zrn_unloadmap.h"
#include "services/tests/pyhosttestsupport.h"

#include <gtest/gtest.h>

namespace {

// Writes every event it receives into a shared log and answers the codes it was given.
class TRecordingUnloadMap final : public TZRNUnloadMap
{
public:
    // The tag tells receivers apart in the shared log, and `start` and `end` are the codes
    // answered to StartUnload and EndUnload. The log is borrowed, so it must outlive the last
    // event sent to this map.
    TRecordingUnloadMap(QString tag, QStringList *log, HRESULT start = S_OK, HRESULT end = S_OK)
        : m_tag(std::move(tag)), m_log(log), m_start(start), m_end(end)
    {}
    HRESULT StartUnload(const QString &name, int param) override
    {
        note(QStringLiteral("start %1 %2").arg(name).arg(param));
        return m_start;
    }
    // The parameter is left out of the log, so an entry reads "end ДТ" where a start reads "start
    // ДТ 7".
    HRESULT EndUnload(const QString &name, int) override
    {
        note(QStringLiteral("end ") + name);
        return m_end;
    }
    // The value is logged before it is overwritten, so the log shows what the sender delivered to
    // this receiver.
    HRESULT SetField(const QString &table, const QString &field, QVariant &value) override
    {
        note(QStringLiteral("field %1.%2=%3").arg(table, field, value.toString()));
        value = QStringLiteral("changed"); // must not reach the next receiver
        return S_OK;
    }
    HRESULT StartRecord(const QString &name) override
    {
        note(QStringLiteral("record ") + name);
        return S_OK;
    }
    HRESULT SetInfo(const QString &text) override
    {
        note(QStringLiteral("info ") + text);
        return S_OK;
    }

private:
    void note(const QString &event) { m_log->append(m_tag + u' ' + event); }
    QString m_tag;
    QStringList *m_log;
    HRESULT m_start;
    HRESULT m_end;
};

// Maps registered by one test must not outlive it: they point at its log.
struct TUnloadMapsReset
{
    // Clearing on entry as well gives a test an empty list even if something registered a map
    // earlier.
    TUnloadMapsReset() { ResetUnloadMaps(); }
    ~TUnloadMapsReset() { ResetUnloadMaps(); }
};

// The callers that register the result pass get() on a temporary. That works because the list
// keeps its own reference, so the map survives the end of the statement.
ComPtr<TRecordingUnloadMap> recordingMap(const char *tag, QStringList *log, HRESULT start = S_OK,
                                         HRESULT end = S_OK)
{
    return MakeCom<TRecordingUnloadMap>(QString::fromLatin1(tag), log, start, end);
}

TEST(UnloadMap, NotificationsReachTheRegisteredMapsInOrder)
{
    TUnloadMapsReset reset;
    QStringList log;
    // With no receiver the two calls differ: a start succeeds unless someone refuses, while an end
    // succeeds only if someone accepts.
    EXPECT_TRUE(UnloadStart(QStringLiteral("none"), 0)); // no receiver at all
    EXPECT_FALSE(UnloadEnd(QStringLiteral("none"), 0));
    RegisterUnloadMap(recordingMap("a", &log).get());
    RegisterUnloadMap(recordingMap("b", &log).get());
    EXPECT_EQ(UnloadMapList().size(), 2);
    EXPECT_TRUE(UnloadStart(QStringLiteral("ДТ"), 7));
    UnloadStartRecord(QStringLiteral("DBRHEAD"));
    // `a` is called first and sets its value to "changed", yet `b` must log 0000001: every
    // receiver starts from the sender's value.
    UnloadSetField(QStringLiteral("DBRHEAD"), QStringLiteral("G07NUM"), QStringLiteral("0000001"));
    // The recorder does not override this event, so the base class takes it and the expected log
    // has no line for it.
    UnloadStartTable(QStringLiteral("ignored by the recorder"));
    UnloadSetInfo(QStringLiteral("строка"));
    EXPECT_TRUE(UnloadEnd(QStringLiteral("ДТ"), 7));
    // One event goes to `a` and then `b` before the next event is sent, so the lines come in
    // pairs.
    EXPECT_EQ(log, (QStringList{QStringLiteral("a start ДТ 7"), QStringLiteral("b start ДТ 7"),
                                QStringLiteral("a record DBRHEAD"), QStringLiteral("b record DBRHEAD"),
                                QStringLiteral("a field DBRHEAD.G07NUM=0000001"),
                                QStringLiteral("b field DBRHEAD.G07NUM=0000001"),
                                QStringLiteral("a info строка"), QStringLiteral("b info строка"),
                                QStringLiteral("a end ДТ"), QStringLiteral("b end ДТ")}));
}

TEST(UnloadMap, AStartRefusalStopsTheStartButEndsNeedOneAcceptance)
{
    TUnloadMapsReset reset;
    QStringList log;
    // E_FAIL on start is a refusal. S_FALSE on end is no error code, but it does not count as
    // acceptance either.
    RegisterUnloadMap(recordingMap("a", &log, E_FAIL, S_FALSE).get());
    RegisterUnloadMap(recordingMap("b", &log, S_OK, S_FALSE).get());
    // The start stops at the first refusal, so the registration order decides who hears of it.
    EXPECT_FALSE(UnloadStart(QStringLiteral("ДТ"), 0));
    EXPECT_EQ(log, QStringList{QStringLiteral("a start ДТ 0")}); // b is not told
    EXPECT_FALSE(UnloadEnd(QStringLiteral("ДТ"), 0));            // both answer S_FALSE
    // A single S_OK is enough: `c` accepts, and the end succeeds although `a` and `b` still answer
    // S_FALSE.
    RegisterUnloadMap(recordingMap("c", &log, S_OK, S_OK).get());
    EXPECT_TRUE(UnloadEnd(QStringLiteral("ДТ"), 0));
    // Two ends from the first UnloadEnd and three from the second make 5, so an acceptance or a
    // non-acceptance does not cut the round short.
    EXPECT_EQ(log.filter(QStringLiteral("end")).size(), 5); // every map is told the end
}

TEST(UnloadMap, TheCurrentMapAloneReceivesAndCanStopTheExport)
{
    TUnloadMapsReset reset;
    QStringList log;
    // Stays registered during the whole test, and its absence from the log proves that a current
    // map takes the events alone.
    RegisterUnloadMap(recordingMap("registered", &log).get());
    const ComPtr<TRecordingUnloadMap> current = recordingMap("current", &log, E_FAIL, S_FALSE);
    {
        // The map is current for the lifetime of this object. The inner block ends it, so that the
        // check after the block can see that none is left.
        TCurrentUnloadMapScope scope(current.get());
        // Regression: a refusing current map used to be answered true, so a script could not stop the export.
        EXPECT_FALSE(UnloadStart(QStringLiteral("ДТ"), 0));
        UnloadSetInfo(QStringLiteral("x"));
        EXPECT_FALSE(UnloadEnd(QStringLiteral("ДТ"), 0));
    }
    EXPECT_FALSE(CurrentUnloadMap());
    EXPECT_EQ(log, (QStringList{QStringLiteral("current start ДТ 0"), QStringLiteral("current info x"),
                                QStringLiteral("current end ДТ")}));
    const ComPtr<TRecordingUnloadMap> accepting = recordingMap("accepting", &log, S_FALSE);
    // This scope lasts to the end of the test. It is destroyed before `accepting`, the log and
    // `reset`, as they were declared earlier.
    TCurrentUnloadMapScope scope(accepting.get());
    EXPECT_TRUE(UnloadStart(QStringLiteral("ДТ"), 0)); // S_FALSE is no refusal
    EXPECT_TRUE(UnloadEnd(QStringLiteral("ДТ"), 0));
}

TEST(UnloadMap, TheBaseMapHandsEventsToItsRoutinesAndAcceptsWithoutOne)
{
    QStringList seen;
    // The first routine serves SetField and the last one StartUnload; the four null ones between
    // them leave their events without a handler. Both lambdas hold `seen` by reference, so it must
    // outlive the calls.
    const ComPtr<TZRNUnloadMap> map =
        MakeCom<TZRNUnloadMap>([&](const QString &t, const QString &f,
                                   QVariant &v) { seen.append(t + u'.' + f + u'=' + v.toString()); },
                               nullptr, nullptr, nullptr, nullptr,
                               [&](const QString &n, int p) { seen.append(n + QString::number(p)); });
    QVariant value(5);
    EXPECT_EQ(map->StartUnload(QStringLiteral("u"), 1), S_OK);
    EXPECT_EQ(map->SetField(QStringLiteral("T"), QStringLiteral("F"), value), S_OK);
    // Neither this event nor the next has a routine, so both answer S_OK and add nothing to
    // `seen`.
    EXPECT_EQ(map->EndUnload(QStringLiteral("u"), 1), S_OK);
    EXPECT_EQ(map->StartRecord(QStringLiteral("r")), S_OK);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("u1"), QStringLiteral("T.F=5")}));
}

// The script maps, through the interpreter as the program starts it.
class PyUnloadMap : public PyHostTest
{
protected:
    // The base SetUp comes first because the script below needs the interpreter it prepares.
    // ResetUnloadMaps then drops maps that an earlier test registered.
    void SetUp() override
    {
        PyHostTest::SetUp();
        ResetUnloadMaps();
        // Map answers startunload and endunload with its constructor arguments and records each
        // call as a tuple. Python turns to __getattr__ just for names it cannot find otherwise, so
        // the remaining events get a function that records the call and returns None. The *extra
        // parameter lets startunload take an optional third argument.
        RunScriptTextOrThrow(
            QStringLiteral("E_FAIL = -2147467259\n"
                           "class Map:\n"
                           "    def __init__(self, start=None, end=None):\n"
                           "        self.start, self.end, self.events = start, end, []\n"
                           "    def startunload(self, name, param, *extra):\n"
                           "        self.events.append(('startunload', name, param) + extra)\n"
                           "        return self.start\n"
                           "    def endunload(self, name, param):\n"
                           "        self.events.append(('endunload', name, param))\n"
                           "        if self.end == 'raise':\n"
                           "            self.fail()\n"
                           "        return self.end\n"
                           "    def fail(self):\n"
                           "        raise KeyError('нет поля')\n"
                           "    def __getattr__(self, method):\n"
                           "        return lambda *args: self.events.append((method,) + args)\n"));
    }

    // Evaluates `expression` in the script's namespace, so it may name a variable or build a new
    // Map. An empty `extra` becomes a default TPyObject, which leaves startunload with two
    // arguments.
    static ComPtr<TPyUnloadMap> scriptMap(const QString &expression, const QString &extra = QString())
    {
        return MakeCom<TPyUnloadMap>(EvalScriptObjectOrThrow(expression),
                                     extra.isEmpty() ? TPyObject() : EvalScriptObjectOrThrow(extra));
    }
};

TEST_F(PyUnloadMap, ScriptAnswersBecomeResultCodes)
{
    // `start` and `end` are Python expressions pasted into "Map(%1, %2)"; the codes are what the
    // C++ side must return for them.
    struct Row
    {
        const char *start;
        const char *end;
        HRESULT startCode;
        HRESULT endCode;
    };
    // The same answer can mean different things. True is S_FALSE for a start but S_OK for an end.
    // For an end, False and the string 'False' both give S_FALSE, while 0 gives S_OK, although
    // Python treats 0 and False as equal. None is S_OK for both.
    const Row rows[] = {
        {"None", "None", S_OK, S_OK},
        {"True", "True", S_FALSE, S_OK}, // True is 1, which stops
                                         // nothing
        {"E_FAIL", "False", E_FAIL, S_FALSE},
        {"0", "'False'", S_OK, S_FALSE},
        {"None", "0", S_OK, S_OK},
    };
    for (const Row &r : rows) {
        // A new map per row keeps the answers apart; the third row, for example, evaluates
        // "Map(E_FAIL, False)".
        const ComPtr<TPyUnloadMap> map =
            scriptMap(QStringLiteral("Map(%1, %2)").arg(QLatin1String(r.start), QLatin1String(r.end)));
        EXPECT_EQ(map->StartUnload(QStringLiteral("ДТ"), 2), r.startCode) << r.start;
        EXPECT_EQ(map->EndUnload(QStringLiteral("ДТ"), 2), r.endCode) << r.end;
    }
    // Even a refusal is an ordinary answer and opens no dialog.
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
}

TEST_F(PyUnloadMap, EventsCallTheLowerCaseMethodsAndTheExtraGoesToStartunload)
{
    // The variable keeps the object within the script's reach, so its recorded events can be read
    // back after the C++ calls.
    RunScriptTextOrThrow(QStringLiteral("m = Map()"));
    const ComPtr<TPyUnloadMap> map = scriptMap(QStringLiteral("m"), QStringLiteral("{'copy': 2}"));
    map->StartUnload(QStringLiteral("ДТ"), 1);
    map->StartTable(QStringLiteral("DBRHEAD"));
    map->StartRecord(QStringLiteral("1"));
    // Holds a character outside code page 1251; the check of m.events[3][3] proves that the text
    // reaches the script unchanged.
    QVariant value(QStringLiteral("✓ вне 1251"));
    map->SetField(QStringLiteral("DBRHEAD"), QStringLiteral("G07"), value);
    map->EndRecord(QStringLiteral("1"));
    map->EndTable(QStringLiteral("DBRHEAD"));
    map->SetInfo(QStringLiteral("инфо"));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("[e[0] for e in m.events]")).toStringList(),
              (QStringList{"startunload", "starttable", "startrecord", "setfield", "endrecord", "endtable",
                           "setinfo"}));
    // The tuple is the method name, the two arguments and then the extra object. Python integers
    // come back as qlonglong, which is why the expected values are written that way.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("m.events[0]")),
              QVariant(QVariantList{QStringLiteral("startunload"), QStringLiteral("ДТ"), qlonglong(1),
                                    QVariantMap{{"copy", qlonglong(2)}}}));
    // Event 3 is the setfield call, and its items are method, table, field and value, so index 3
    // is the value.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("m.events[3][3]")),
              QVariant(QStringLiteral("✓ вне 1251")));

    QVariant held;
    ComPtr<IPythonObjectHolder> holder;
    ASSERT_TRUE(Supports(static_cast<IUnloadMap *>(map.get()), holder));
    EXPECT_EQ(holder->GetPythonObject(&held), S_OK);
    // Map defines no __eq__, so Python compares identity: the holder has to return the very object
    // `m`, not a copy.
    EXPECT_TRUE(held.value<TPyObject>()
                    .callMethod(QStringLiteral("__eq__"),
                                {QVariant::fromValue(EvalScriptObjectOrThrow(QStringLiteral("m")))})
                    .isTrue());
}

TEST_F(PyUnloadMap, AnEndunloadErrorShowsTheTracebackAndFails)
{
    const ComPtr<TPyUnloadMap> map = scriptMap(QStringLiteral("Map(None, 'raise')"));
    // endunload calls fail(), which raises. The exception does not reach the caller; it becomes
    // E_FAIL and one information dialog.
    EXPECT_EQ(map->EndUnload(QStringLiteral("ДТ"), 0), E_FAIL);
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    const QStringList lines = m_dialogs.shown()[0].text.split(u'\n');
    EXPECT_EQ(m_dialogs.shown()[0].type, mtInformation);
    // An ASSERT, since the checks below index up to lines[2]. Two Python functions were active,
    // but only one traceback entry is expected.
    ASSERT_EQ(lines.size(), 3) << m_dialogs.texts()[0].toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("KeyError: 'нет поля'"));
    EXPECT_EQ(lines[1], QStringLiteral("Traceback"));
    // innermost first; the outermost entry (endunload itself) is left out
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("fail <string> "))) << lines[2].toStdString();

    // The errors of the other events go on to the exporter.
    RunScriptTextOrThrow(
        QStringLiteral("class Broken:\n    def starttable(self, name):\n        raise ValueError(name)\n"));
    // StartTable lets the script's exception through as EPythonError instead of turning it into a
    // result code as EndUnload does.
    EXPECT_THROW(scriptMap(QStringLiteral("Broken()"))->StartTable(QStringLiteral("T")), EPythonError);
}

TEST_F(PyUnloadMap, RegisteredScriptMapsReceiveTheNotifications)
{
    // The refusing map is registered first, so `second` must not hear of the start.
    RunScriptTextOrThrow(
        QStringLiteral("first, second = Map(E_FAIL), Map()\n"
                       "_system.register_unloadmap(first)\n_system.register_unloadmap(second)\n"));
    ASSERT_EQ(UnloadMapList().size(), 2);
    EXPECT_FALSE(UnloadStart(QStringLiteral("ДТ"), 0));
    UnloadSetInfo(QStringLiteral("i"));
    // `first` refused the start but has None as its end answer, which counts as acceptance, as it
    // does for `second`.
    EXPECT_TRUE(UnloadEnd(QStringLiteral("ДТ"), 0));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("[e[0] for e in first.events]")).toStringList(),
              (QStringList{"startunload", "setinfo", "endunload"}));
    // No startunload here, yet the later events arrive: a refused start does not take maps off the
    // list.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("[e[0] for e in second.events]")).toStringList(),
              (QStringList{"setinfo", "endunload"}));
}

} // namespace
