// SPDX-License-Identifier: GPL-3.0-or-later
// Python's header first: it must precede the standard and Qt headers.
#include <Python.h>

#include "services/python/pybridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// One interpreter's life on the bridge: a plain interpreter adopted, members
// called by names the bridge keeps (and by a name a caller keeps), let go and
// finalised.
bool UseOneInterpreter(const char *label, int padding)
{
    Py_InitializeEx(0);
    if (!AdoptRunningPythonEngine())
        return false;
    bool ok = false;
    try {
        // objects made first, so that this interpreter's names do not land where the last one's lay
        RunScriptTextOrThrow(QStringLiteral("padding = [str(i) * 3 for i in range(%1)]").arg(padding));
        // the member's name must be this interpreter's own str, the key of the class's dict
        RunScriptTextOrThrow(
            QStringLiteral("class Probe:\n"
                           "    def __getattribute__(self, name):\n"
                           "        if not any(k is name for k in type(self).__dict__):\n"
                           "            raise AttributeError('not this interpreter\\'s name: ' + name)\n"
                           "        return object.__getattribute__(self, name)\n"
                           "    def bridge_probe_member(self, a): return 'probe-' + a\n"
                           "    bridge_probe_value = 'value'\n"));
        const TPyObject probe = EvalScriptObjectOrThrow(QStringLiteral("Probe()"));
        // a kept name lives on from the first interpreter into the second
        static const TPyName kept(QStringLiteral("bridge_probe_member"));
        QString answer;
        for (int i = 0; i < 3; ++i) {
            answer = probe.callMethod(QStringLiteral("bridge_probe_member"), {QStringLiteral("abc")}).str() +
                     u'-' + probe.attr(QStringLiteral("bridge_probe_value")).str();
            answer += u'-' + probe.callMethodText(kept, {QStringLiteral("k")}); // after the bridge's names
        }
        ok = answer == QStringLiteral("probe-abc-value-probe-k") &&
             probe.hasAttr(QStringLiteral("bridge_probe_member"));
        std::fprintf(stderr, "%s interpreter: %s\n", label, answer.toUtf8().constData());
    } catch (const EZRNError &e) {
        std::fprintf(stderr, "%s interpreter: %s\n", label, e.message().toUtf8().constData());
    }
    ReleaseAdoptedPythonEngine();
    return Py_FinalizeEx() == 0 && ok;
}

// The bridge's names belong to the interpreter that made them: one started
// again in the same process (the first one finalised) makes its own, never
// reading the first one's freed objects.
TEST(PyBridgeRestart, NamesDoNotOutliveTheirInterpreter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, no interpreter started yet
    EXPECT_EXIT(
        {
            const bool ok =
                !Py_IsInitialized() && UseOneInterpreter("first", 0) && UseOneInterpreter("second", 5000);
            std::fflush(stderr);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "second interpreter: probe-abc-value-probe-k");
}

} // namespace
