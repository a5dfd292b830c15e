// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/longoperation.h"
#include "services/tools/resources.h"
#include "services/tools/versionstatus.h"
#include "services/tests/pyhosttestsupport.h"

#include <QtCore/QFile>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

#include <cstring>

namespace {

// Checks host services that stand between C++ callers and the Python package gtd: packaged
// resources, versions, version statuses and plug-ins, and also the progress of long operations.
// The fixture creates the resource manager on the running server, and many tests then swap
// functions or data of the Python modules to see how often the C++ side asks and what it does with
// odd answers. Results are compared with files on disk or with values evaluated in Python. The
// long operation test builds its own server and attaches a fake window that logs the calls it
// gets.
class ResourceManager : public PyHostTest
{
protected:
    void SetUp() override
    {
        PyHostTest::SetUp();
        m_manager = CreateResourceManager(m_server.get());
    }

    // Meant for resources that should open. A refusal arrives as an exception from OpenResource,
    // so the tests of refusals call the manager directly.
    ComPtr<IZRNResource> open(const char *first, const char *second, const char *name)
    {
        ComPtr<IZRNResource> r;
        EXPECT_EQ(m_manager->OpenResource(QString::fromLatin1(first), QString::fromLatin1(second),
                                          QString::fromLatin1(name), r.put()),
                  S_OK);
        return r;
    }

    ComPtr<TZRNResourceMng> m_manager;
};

TEST_F(ResourceManager, ReadsAResourceOfThePackageThroughGtdZip)
{
    // __import__ with a dotted name returns the top package, so .zip is still needed to reach the
    // module.
    EXPECT_EQ(eval(QStringLiteral("__import__('gtd.zip').zip.initialised")), QVariant(true));
    // The same file read straight from disk serves as the reference for size and content.
    QFile file(qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/plib/gtd/xmlmap/xmlconfig.py"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();

    const ComPtr<IZRNResource> r = open("gtd", "xmlmap", "xmlconfig.py");
    EXPECT_EQ(r->GetSize(), expected.size());
    EXPECT_EQ(r->GetPosition(), 0);
    QByteArray read;
    char chunk[100];
    // Pieces of 100 bytes make the position advance over several calls. The last piece may be
    // shorter, so only the n bytes returned are appended, and 0 ends the loop.
    for (int n; (n = r->Read(chunk, sizeof chunk)) > 0;)
        read.append(chunk, n);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(r->GetPosition(), expected.size());
    // The position counts from the start: after 3, reading 4 bytes gives bytes 3 to 6, even though
    // the stream had already reached its end.
    r->SetPosition(3);
    EXPECT_EQ(r->Read(chunk, 4), 4);
    EXPECT_EQ(QByteArray(chunk, 4), expected.mid(3, 4));

    // The manager can also be found through the server by interface id, and the object found there
    // offers the XML configuration interface as well.
    ComPtr<IZRNResourceManager> found;
    ASSERT_EQ(Server_QueryInterface(IID_IZRNResourceManager, found.putVoid()), S_OK);
    ComPtr<IZRNXmlConfig> config;
    EXPECT_TRUE(Supports(found, config));
}

TEST_F(ResourceManager, ExistenceIsAskedOnceAndNamesStayInsideThePackage)
{
    EXPECT_EQ(m_manager->ResourceExists(QStringLiteral("gtd"), QStringLiteral("xmlmap"),
                                        QStringLiteral("xmlconfig.py")),
              S_OK);
    EXPECT_EQ(
        m_manager->ResourceExists(QStringLiteral("gtd"), QStringLiteral("xmlmap"), QStringLiteral("нет.xsd")),
        S_FALSE);
    // A parent step in the second part must not lead to a neighbouring package. Asking gives
    // S_FALSE, while opening such a name throws.
    EXPECT_EQ(m_manager->ResourceExists(QStringLiteral("gtd"), QStringLiteral(".."),
                                        QStringLiteral("zrn/process.py")),
              S_FALSE);
    EXPECT_EQ(m_manager->ResourceExists(QStringLiteral("nosuchpackage"), QString(), QStringLiteral("x")),
              S_FALSE);
    ComPtr<IZRNResource> escaped;
    EXPECT_THROW(m_manager->OpenResource(QStringLiteral("gtd"), QStringLiteral("../../.."),
                                         QStringLiteral("etc"), escaped.put()),
                 EPythonError);

    // append returns None, so "or True" turns each recorded question into a yes. The length of
    // asked then counts how often Python was called.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.zip\nasked = []\n"
                       "gtd.zip.has_zip_data = lambda *parts: asked.append(parts) or True\n"));
    const ComPtr<TZRNResource> r =
        MakeCom<TZRNResource>(TPyObject::import(QStringLiteral("gtd.zip")), QStringLiteral("a"),
                              QStringLiteral("b"), QStringLiteral("c"));
    // The second answer comes from the object itself, as the single recorded call shows.
    EXPECT_TRUE(r->Exists());
    EXPECT_TRUE(r->Exists());
    EXPECT_EQ(eval(QStringLiteral("len(asked)")), QVariant(qlonglong(1)));
    // Not opened: every stream operation answers -1.
    char buffer[4];
    EXPECT_EQ(r->GetSize(), -1);
    EXPECT_EQ(r->GetPosition(), -1);
    EXPECT_EQ(r->Read(buffer, 4), -1);
}

// Regression: any importable package was taken, so the standard library's files read as resources.
TEST_F(ResourceManager, OnlyThePackageItselfAndItsSubPackagesHoldResources)
{
    EXPECT_EQ(m_manager->ResourceExists(QStringLiteral("json"), QString(), QStringLiteral("decoder.py")),
              S_FALSE);
    ComPtr<IZRNResource> outside;
    EXPECT_THROW(m_manager->OpenResource(QStringLiteral("json"), QString(), QStringLiteral("decoder.py"),
                                         outside.put()),
                 EPythonError);
    // gtdx begins with the same letters as gtd, so comparing prefixes without the dot would let it
    // in. gtd.xmlmap below is a real sub-package and is accepted.
    EXPECT_THROW(
        m_manager->OpenResource(QStringLiteral("gtdx"), QString(), QStringLiteral("x"), outside.put()),
        EPythonError);
    EXPECT_EQ(
        m_manager->ResourceExists(QStringLiteral("gtd.xmlmap"), QString(), QStringLiteral("xmlconfig.py")),
        S_OK);
    // The Python function is also asked directly. A package of None and a name with an empty part
    // between two dots both answer False instead of raising.
    EXPECT_EQ(eval(QStringLiteral("__import__('gtd.zip').zip.has_zip_data(None, 'xmlmap', 'xmlconfig.py')")),
              QVariant(false));
    EXPECT_EQ(
        eval(QStringLiteral("__import__('gtd.zip').zip.has_zip_data('gtd..xmlmap', '', 'xmlconfig.py')")),
        QVariant(false));
}

TEST_F(ResourceManager, ReadCopiesAtMostCountBytesOfWhatTheScriptReturns)
{
    // The iterator hands out one stream per opening: the first open gets Greedy, the second gets
    // Text.
    RunScriptTextOrThrow(QStringLiteral("import gtd.zip\n"
                                        "class Greedy:\n"
                                        "    def read(self, count): return b'x' * (count + 50)\n"
                                        "class Text:\n"
                                        "    def read(self, count): return 'not bytes'\n"
                                        "streams = iter([Greedy(), Text()])\n"
                                        "gtd.zip.get_stream = lambda *parts: next(streams)\n"));
    const ComPtr<IZRNResource> greedy = open("a", "b", "c");
    char buffer[16];
    // The filler shows where writing stopped. For a count of 10 the script returns 60 bytes, 10
    // are copied, and the last 6 places keep their dashes.
    std::memset(buffer, '-', sizeof buffer);
    EXPECT_EQ(greedy->Read(buffer, 10), 10);
    EXPECT_EQ(QByteArray(buffer, 16), QByteArray("xxxxxxxxxx------"));
    // Even for a count of 0 this script returns 50 bytes, and none may be reported or copied.
    EXPECT_EQ(greedy->Read(buffer, 0), 0);
    // A str is not accepted as data: the read throws instead of converting it.
    EXPECT_THROW(open("a", "b", "c")->Read(buffer, 4), EZRNError);
}

TEST_F(ResourceManager, VersionsAreAskedOnceAndTheCurrentVersionInTwoSteps)
{
    // Fixed versions and a simple name function make the answers independent of the shipped
    // configuration. The name xc stays defined for the later script text.
    RunScriptTextOrThrow(
        QStringLiteral("import gtd.xmlmap.xmlconfig as xc\n"
                       "xc.VERSIONS['xml'] = ['5.14.3', '5.15.0']\n"
                       "xc.get_xsd_filename = lambda kind, version: kind + '_' + version + '.xsd'\n"));
    ComPtr<IZRNStrings> versions;
    ASSERT_EQ(m_manager->GetVersions(versions.put()), S_OK);
    // Lines are joined with CR LF, with none after the last.
    EXPECT_EQ(versions->GetText(), QStringLiteral("5.14.3\r\n5.15.0"));
    // Changing the list after the first question separates kept answers from fresh ones:
    // GetVersions still counts 2, while GetCurrentVersion already sees 5.16.0.
    RunScriptTextOrThrow(QStringLiteral("xc.VERSIONS['xml'].append('5.16.0')"));
    ComPtr<IZRNStrings> again;
    m_manager->GetVersions(again.put());
    EXPECT_EQ(again->GetCount(), 2);
    EXPECT_EQ(m_manager->GetCurrentVersion(), QStringLiteral("5.16.0"));
    EXPECT_EQ(m_manager->GetXsdFileName(QStringLiteral("ДТ"), QStringLiteral("5.15.0")),
              QStringLiteral("ДТ_5.15.0.xsd"));
}

TEST_F(PyHostTest, VersionStatusObjectsArePerExactName)
{
    const ComPtr<TVersionStatusManager> manager = CreateVersionStatusManager(m_server.get());
    ComPtr<IZRNVersionStatusManager> found;
    ASSERT_EQ(Server_QueryInterface(IID_IZRNVersionStatusManager, found.putVoid()), S_OK);
    ComPtr<IZRNVersionStatus> a, same, other;
    ASSERT_EQ(found->GetVersionStatus(QStringLiteral("VARD"), a.put()), S_OK);
    // Three requests make two objects: the repeated name returns the first one, and the lower-case
    // spelling gets its own.
    found->GetVersionStatus(QStringLiteral("VARD"), same.put());
    found->GetVersionStatus(QStringLiteral("vard"), other.put());
    EXPECT_EQ(a.get(), same.get());
    EXPECT_NE(a.get(), other.get());
    EXPECT_EQ(manager->Count(), 2);
    EXPECT_EQ(other->GetName(), QStringLiteral("vard"));
    EXPECT_EQ(a->SetStatus(QStringLiteral("Модуль: 01.02"), 3), S_OK);
    // The status set in C++ is visible to scripts under the same exact name. The lambda looks the
    // object up once and returns both fields as a tuple, which arrives as a list.
    EXPECT_EQ(
        eval(QStringLiteral(
            "(lambda s: (s.text, s.value))(__import__('gtd.versionstatus').versionstatus.statuses['VARD'])")),
        QVariant(QVariantList{QStringLiteral("Модуль: 01.02"), qlonglong(3)}));
}

// The progress of the application window.
class TFakeProgress final : public TInterfacedObject<IZRNUpdatable, IZRNProgress, IZRNAppStatus>
{
public:
    HRESULT BeginUpdate() override
    {
        // A counter rather than a flag, so a begin without its matching end can be detected after
        // the test.
        ++m_updates;
        return note(QStringLiteral("begin"));
    }
    HRESULT EndUpdate() override
    {
        --m_updates;
        return note(QStringLiteral("end"));
    }
    HRESULT IsUpdating() override { return m_updates > 0 ? S_OK : S_FALSE; }
    // The text and maximum go into the log entry, so a test can check the arguments along with the
    // order of calls.
    HRESULT InitProgress(const QString &text, int maximum) override
    {
        return note(QStringLiteral("init %1 %2").arg(text).arg(maximum), m_progressResult);
    }
    HRESULT DeinitProgress() override { return note(QStringLiteral("deinit"), m_progressResult); }
    HRESULT StepProgress() override { return note(QStringLiteral("step"), m_progressResult); }
    HRESULT SetStatusText(const QString &text) override { return note(QStringLiteral("status ") + text); }
    HRESULT SetStatusCode(int) override { return S_OK; }
    int GetStatusCode() override { return 0; }
    HRESULT SetStatusData(int) override { return S_OK; }

    QStringList m_log;
    int m_updates = 0;
    // Answer of the three progress calls only. Updates and status text keep succeeding, which lets
    // a test fail an operation after its update has already begun.
    HRESULT m_progressResult = S_OK;

private:
    // Logs before returning, so a call that answers with a failure leaves its entry too.
    HRESULT note(const QString &t, HRESULT r = S_OK)
    {
        m_log.append(t);
        return r;
    }
};

using ScriptPlugins = PyHostTest;

// The shipped loader tests for the folder without os (so that a start
// without plug-ins imports nothing): a file or a missing folder loads nothing.
TEST_F(ScriptPlugins, AreThePythonFilesOfAnExistingFolder)
{
    m_wp.writeFile(QStringLiteral("plugins/first.py"), "value = 1\n");
    // Importing this file would raise, so a loader that did not pass over the leading underscore
    // would be noticed.
    m_wp.writeFile(QStringLiteral("plugins/_private.py"), "raise RuntimeError('loaded')\n");
    m_wp.writeFile(QStringLiteral("plugins/notes.txt"), "value = 2\n");
    const QString file = m_wp.writeFile(QStringLiteral("plain.py"), "value = 3\n");
    // The reload runs the module's code afresh even if it was imported earlier. The import also
    // binds gtd for the expressions evaluated below.
    RunScriptTextOrThrow(QStringLiteral("import importlib, gtd.plugins\nimportlib.reload(gtd.plugins)"));
    // Loads from the given path, then collects value from each module in the loaded list, so the
    // numbers written into the files tell which of them ran.
    const auto loaded = [](const QString &path) {
        CallScriptFunction(QStringLiteral("gtd.plugins"), QStringLiteral("load_plugins"), {path});
        return eval(QStringLiteral("[m.value for m in gtd.plugins.loaded]"));
    };
    // A missing folder, a plain file and an empty path come first, so the list is seen empty
    // before the real folder fills it. That folder then yields only the 1 of first.py.
    EXPECT_EQ(loaded(m_wp.path(QStringLiteral("missing"))), QVariant(QVariantList()));
    EXPECT_EQ(loaded(file), QVariant(QVariantList()));
    EXPECT_EQ(loaded(QString()), QVariant(QVariantList()));
    EXPECT_EQ(loaded(m_wp.path(QStringLiteral("plugins"))), QVariant(QVariantList{qlonglong(1)}));
}

TEST(LongOperation, RunsOnceAtATimeThroughTheWindowsProgress)
{
    TTestWorkplace wp;
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<zrn_server::TAppServer> server =
        MakeServer(config.get(), wp.path(QStringLiteral("modules")), false, false);
    EXPECT_FALSE(BeginLongOperation(QStringLiteral("x"), 1, false)); // no window yet
    const ComPtr<TFakeProgress> progress = MakeCom<TFakeProgress>();
    // The class has three interface bases, so the cast picks one of them to pass on. The progress
    // and status calls in the log show that the others are reached through the same object.
    server->AddInterfaceProvider(static_cast<IZRNUpdatable *>(progress.get()));

    // The last argument asks for the wait cursor, and the true passed to EndLongOperation takes it
    // away again.
    EXPECT_TRUE(BeginLongOperation(QStringLiteral("Создание"), 3, true));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(BeginLongOperation(QStringLiteral("Другая"), 5, false)); // the running one is left alone
    StepLongOperation(QStringLiteral("Лист 1"));
    EndLongOperation(true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // One step produces two entries, the step and then its status text. Closing mirrors opening,
    // with the progress ended before the update. The refused second operation left no entry.
    EXPECT_EQ(progress->m_log, (QStringList{QStringLiteral("begin"), QStringLiteral("init Создание 3"),
                                            QStringLiteral("step"), QStringLiteral("status Лист 1"),
                                            QStringLiteral("deinit"), QStringLiteral("end")}));

    // From here the progress calls fail, and their result codes have to surface as exceptions.
    progress->m_progressResult = E_FAIL;
    EXPECT_THROW(BeginLongOperation(QStringLiteral("x"), 1, false), EOleError);
    // BeginUpdate had already raised the counter to 1 when InitProgress failed. Without the
    // matching EndUpdate the window would stay in its updating state.
    EXPECT_EQ(progress->m_updates, 0); // the update begun is ended again
    EXPECT_THROW(StepLongOperation(QStringLiteral("x")), EOleError);
    // This test made its server without the fixture, so it has to stop it itself.
    server->StopServer();
}

} // namespace
