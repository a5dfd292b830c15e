// SPDX-License-Identifier: GPL-3.0-or-later
// The extension module frame in the program: a module on the frame imported
// by a script binds to the host, uses the program's interpreter, hears script
// events through gtd.events and host events through the server (a handler's
// error is a warning, the event still succeeds), and lets the host go at its stop.
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/util/zrn_version.h"
#include "services/python/pybridge.h"

#include <gtest/gtest.h>

namespace {

class PyExtModuleFrame : public ProgramRunTest
{
};

TEST_F(PyExtModuleFrame, ImportedInTheProgramItBindsAndHearsScriptAndHostEvents)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral("import sys\nsys.path.insert(0, %1)\nimport zrnframetest as zf\n")
                                 .arg(QStringLiteral("'") + QStringLiteral(DECLDESK_FRAMETEST_DIR) + u'\''));
        // the program's interpreter is not the module's; a file of the program's build has its version
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("zf.state()")),
                  QVariant(QVariantList{false, true, GetModuleFileVersion(QString())}));
        // a script event: the subscriber hears it, and its false refuses it
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("zf.listen('XML_SAVED')")), QVariant(true));
        RunScriptTextOrThrow(QStringLiteral("import gtd.events as ev\n"
                                            "r1 = ev.fire_event('XML_SAVED', 'doc1')\n"
                                            "r2 = ev.fire_event('XML_SAVED', 'no')\n"
                                            "r3 = ev.fire_event('OTHER', 'x')\n"));
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("(r1, r2, r3)")),
                  QVariant(QVariantList{true, false, true}));
        // a host event whose handler fails: said as a warning, the event succeeds
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("zf.listen_host('FRAMETEST')")), QVariant(true));
        const ComPtr<IZRNServer> server = HostService<IZRNServer>();
        ASSERT_TRUE(server);
        EXPECT_EQ(server->FireEvent(QStringLiteral("FRAMETEST")), S_OK);
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("zf.heard()")).toStringList(),
                  (QStringList{QStringLiteral("XML_SAVED=doc1"), QStringLiteral("XML_SAVED=no"),
                               QStringLiteral("host")}));
        EXPECT_TRUE(m_dialogs.texts().join(u'\n').contains(QStringLiteral("сбой обработчика")))
            << m_dialogs.texts().join(u'\n').toStdString();
    });
    // after the program's stop the module is unbound
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("zf.state()[1]")), QVariant(false));
}

} // namespace
