// SPDX-License-Identifier: GPL-3.0-or-later
// The program with its browser: the start, the manager the other windows
// reach through the server, the rate archive on a server of the test, and
// the scripts' module zrncef.
#include "browser/browserlibrary.h"
#include "browser/cefpython.h"
#include "browser/cefstart.h"
#include "browser/cefviews.h"
#include "browser/g44certs.h"
#include "browser/tests/browserfixture.h"
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/menus/tbitem.h"
#include "reference/nomenclature/fmtnved.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/tnvedtree.h"
#include "reference/nomenclature/tnvedtreeview.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"
#include "services/modules/appserver.h"
#include "services/startup/browserloader.h"
#include "services/startup/browserstart.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

using namespace browser_test;

namespace {

// The fixture's tests run their body inside a whole program run: Run hands the body to
// RunDeclarationProgram, which calls it with the main window. What is checked after Run must
// outlive the program, such as the dialogs' texts, a test server's requests or a file in m_dir.
class ProgramRunBrowser : public ProgramRunTest
{
protected:
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        // The waiting time is set through a free function and not kept in the fixture, so TearDown
        // puts 0 back; otherwise the next test would inherit the 15 seconds.
        SetBrowserWaitMilliseconds(15000);
        m_wp.setEnv("ZRN_WORDDIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override
    {
        // The starter is likewise set outside the fixture. It is emptied before the base class
        // tears down, so that a later test does not find the one of this run.
        SetEmbeddedBrowserStarter({});
        SetBrowserWaitMilliseconds(0);
        ProgramRunTest::TearDown();
    }
    // InstallBrowser is passed as the installing step in both cases. With browser = false the
    // browser's services are still there but the runtime is not started, which
    // WithNoCefTheManagerAnswersFailureAndTheArchiveSaysSo relies on.
    void Run(const std::function<void(TfmMain *)> &running, bool browser = true)
    {
        RunDeclarationProgram(
            m_dialogs, [] { InstallBrowser(); }, running, browser);
    }
    QString File(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // Serves as ZRN_WORDDIR and takes the PDF files of the tests; QTemporaryDir removes the folder
    // with the fixture.
    QTemporaryDir m_dir;
};

// Returns what the tool writes to its standard output, read as UTF-8. The closing "-" makes
// pdftotext print the text instead of writing a file beside the PDF; pdfinfo prints by itself. A
// tool that cannot start gives an empty string, so the callers look for an expected text in the
// result.
QString ProgramPdfTool(const QString &tool, const QString &file)
{
    QProcess p;
    p.start(tool,
            tool == QLatin1String("pdftotext")
                ? QStringList{QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")}
                : QStringList{file});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(ProgramRunBrowser, StartsTheBrowserAndOpensPagesThroughItsManager)
{
    // The expectations inside the lambda count only if it is called. The flag, checked after Run,
    // makes a run that never reached its body fail instead of passing with nothing tested.
    bool ran = false;
    Run([&](TfmMain *) {
        ran = true;
        EXPECT_TRUE(BrowserStarted());
        const ComPtr<IZRNCEFManager> manager = HostService<IZRNCEFManager>();
        // A failed ASSERT returns from the lambda only: the program run still ends in its usual
        // way and the checks after Run are still made.
        ASSERT_TRUE(manager);
        int code = 0;
        QString text;
        // The page answers through its alert: the number between the two # is the code and the
        // rest is the text. Here '#1#ok' comes back as code 1 and text "ok".
        EXPECT_EQ(manager->ShowBrowserModalEx(ServePage(QStringLiteral("/start.html"),
                                                        QStringLiteral("<script>alert('#1#ok')</script>")),
                                              &code, &text, 1, QStringLiteral("FSAWindow_1"), nullptr),
                  S_OK);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(text, QStringLiteral("ok"));
    });
    EXPECT_TRUE(ran);
    // filter keeps the texts that contain "chrome", so an empty list means that no dialog of the
    // run mentioned it; on failure all the texts are printed.
    EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("chrome")).isEmpty())
        << m_dialogs.texts().join(u'\n').toStdString();
}

TEST_F(ProgramRunBrowser, TheRateArchiveOpensItsPageAndTakesItsAnswer)
{
    THttpTestServer server("<html><body><script>alert('#1#{\"IMP\": 5}')</script></body></html>");
    // Set before the run, so that the program finds the test's server from its start. The empty
    // path gives the address without a closing slash, to which a path such as
    // /tnved_archive/index.html can be joined directly.
    m_wp.setEnv("ZRN_QUANDERO", server.url(QString()).toUtf8());
    Run([&](TfmMain *) {
        const ComPtr<IZRNTnvedArchive> archive = HostService<IZRNTnvedArchive>();
        ASSERT_TRUE(archive);
        QString text;
        // Only the part up to the second # is taken off the page's answer: '#1#{"IMP": 5}' must
        // arrive as {"IMP": 5}, with its quotes and its space unchanged.
        ASSERT_EQ(archive->ShowArchive(QStringLiteral("2204101100"), QStringLiteral("0"), &text), S_OK);
        EXPECT_EQ(text, QStringLiteral("{\"IMP\": 5}"));
    });
    // Must be an ASSERT, because first() may not be called on an empty list. Only the beginning of
    // the request line is compared, which leaves the parameters after the code open.
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_TRUE(
        server.requests.first().startsWith(QStringLiteral("GET /tnved_archive/index.html?code=2204101100&")))
        << server.requests.first().toStdString();
}

TEST_F(ProgramRunBrowser, ScriptsShowPagesAndConvertThemToPdf)
{
    // The answer waits 300 ms so that doloadend can still read the paragraph from the living page;
    // an immediate alert could end the window first. '#1#' has nothing after its second #, hence
    // code 1 and an empty result.
    const QString page =
        ServePage(QStringLiteral("/xml.html"),
                  QStringLiteral("<html><body><p>Печатный вид</p>"
                                 "<script>setTimeout(function () { alert('#1#'); }, 300)</script>"
                                 "</body></html>"));
    const QString pdf = File(QStringLiteral("script.pdf"));
    QString caption;
    Run([&](TfmMain *) {
        // zrncef.show comes back to the script only with the page's answer, so the window's title
        // has to be taken while the window is still modal.
        WhenModal([&](QWidget *w) { caption = w->windowTitle(); });
        // The script leaves its results in builtins, a module that the C++ side can import
        // afterwards. JsonLiteral supplies the quotes and escapes of the two strings, and the
        // two-argument arg() replaces %1 and %2 in one pass, so a percent sign in the page's
        // address cannot be taken for a placeholder. If the call with the handle 987654 raised
        // nothing, the value 'shown' would fail the comparison below.
        RunScriptTextOrThrow(
            QStringLiteral("import zrncef, builtins\n"
                           "class Controller:\n"
                           "    loaded = ''\n"
                           "    text = ''\n"
                           "    def url(self): return %1\n"
                           "    def title(self): return ''\n"
                           "    def doloadend(self, url):\n"
                           "        self.loaded = url\n"
                           "        self.text = self.window.execute('document.body.firstChild.textContent')\n"
                           "c = Controller()\n"
                           "builtins.zrncef_code = zrncef.show(c)\n"
                           "builtins.zrncef_result = c.result\n"
                           "builtins.zrncef_loaded = c.loaded\n"
                           "builtins.zrncef_text = c.text\n"
                           "try:\n"
                           "    zrncef.show(c, 987654)\n"
                           "    builtins.zrncef_handle = 'shown'\n"
                           "except RuntimeError as e:\n"
                           "    builtins.zrncef_handle = str(e)\n"
                           "builtins.zrncef_pdf = zrncef.htmltopdf(%1, %2)\n"
                           "builtins.zrncef_test = zrncef.test()\n")
                .arg(JsonLiteral(page), JsonLiteral(pdf)));
        const TPyObject builtins = TPyObject::import(QStringLiteral("builtins"));
        EXPECT_EQ(builtins.attr(QStringLiteral("zrncef_code")).toVariant().toInt(), 1);
        EXPECT_EQ(builtins.attr(QStringLiteral("zrncef_result")).str(), QString());
        EXPECT_EQ(builtins.attr(QStringLiteral("zrncef_loaded")).str(), page);
        EXPECT_EQ(builtins.attr(QStringLiteral("zrncef_text")).str(), QStringLiteral("Печатный вид"));
        EXPECT_EQ(builtins.attr(QStringLiteral("zrncef_handle")).str(),
                  QStringLiteral("Неизвестный объект: 987654"))
            << "a host is a handle of the program, never an address";
        EXPECT_TRUE(builtins.attr(QStringLiteral("zrncef_pdf")).isTrue());
        EXPECT_TRUE(builtins.attr(QStringLiteral("zrncef_test")).isNone());
    });
    // title() returns an empty string, in place of which the window must carry the default
    // caption.
    EXPECT_EQ(caption, QString::fromUtf8(ZrncefDefaultCaption));
    ASSERT_TRUE(QFile::exists(pdf));
    // Without pdftotext the test still passes on the file's existence alone; the text is an
    // additional check where the tool is installed.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        EXPECT_TRUE(
            ProgramPdfTool(QStringLiteral("pdftotext"), pdf).contains(QStringLiteral("Печатный вид")));
    }
}

TEST_F(ProgramRunBrowser, ThePreviewSavesItsPdfInThePageSizeOfTheSettings)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo is missing";
    const QString pdf = File(QStringLiteral("preview.pdf"));
    Run([&](TfmMain *) {
        const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
        ASSERT_TRUE(config);
        // Written before the preview is made, so the format is in place whenever the preview comes
        // to read it.
        config->WriteString(QStringLiteral("Печать\\PDF\\XML"), QStringLiteral("format"),
                            QStringLiteral("A5"));
        auto *preview =
            new TCEFPreview(ServePage(QStringLiteral("/preview.html"), QStringLiteral("<p>просмотр</p>")),
                            false, false, nullptr);
        // Holds a reference to the window until the end of the lambda, so the bare pointer preview
        // stays usable through the printing and the closing.
        const ComPtr<IZRNWindow> keep(preview->AsWindow());
        ASSERT_TRUE(preview->WaitLoaded());
        bool printed = false;
        QObject::connect(preview, &TCEFWindow::PdfPrinted, preview,
                         [&](const QString &, bool ok) { printed = ok; });
        // The answer has to be ready before the command, which asks for the file's name.
        m_dialogs.answerFile(pdf);
        preview->ContextMenuCommand(cefSavePdf);
        // The PDF is finished only some time after the command returns. printed takes the signal's
        // own result, so a failed print also ends here, as a timeout.
        EXPECT_TRUE(WaitUntil([&] { return printed; }, 15000));
        preview->CloseBrowser(false);
    });
    const QString info = ProgramPdfTool(QStringLiteral("pdfinfo"), pdf);
    // Takes the two numbers of a line such as "Page size: 419.53 x 595.28 pts", width first. A5 is
    // 148 × 210 mm, and 148 / 25.4 × 72 = 419.53; the tolerance of 1.5 points still tells it from
    // A4 (595 × 842) and from a page turned on its side.
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // A5 is 419.53 × 595.28 points; the runtime rounds to its own units
    EXPECT_NEAR(size.captured(1).toDouble(), 419.53, 1.5);
    EXPECT_NEAR(size.captured(2).toDouble(), 595.28, 1.5);
}

// Sends the pages of one https host to a server of the test.
class TProgramRedirect : public QWebEngineUrlRequestInterceptor
{
public:
    TProgramRedirect(QString host, QString target) : m_host(std::move(host)), m_target(std::move(target)) {}
    // Requests to other hosts pass unchanged, and so does the redirected one, since its host is
    // the target's; the redirect therefore cannot loop. The scheme, host and port come from the
    // target, the path and fragment from the request; a query is not carried over.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.host() != m_host)
            return;
        // Noted before the redirect and with the fragment, which an HTTP request never carries:
        // this list is the only place where the test can see "#p0101".
        seen.append(url.toString());
        QUrl to(m_target);
        to.setPath(url.path());
        to.setFragment(url.fragment());
        info.redirect(to);
    }
    QStringList seen;

private:
    QString m_host, m_target;
};

TEST_F(ProgramRunBrowser, TheNomenclatureNotesOpenTheirPage)
{
    THttpTestServer server(
        "<html><body><p>Примечания</p><script>setTimeout(function () { alert('#2#'); }, 200)"
        "</script></body></html>");
    // Declared outside the lambda, since the profile keeps only a pointer to the interceptor and
    // does not own it.
    TProgramRedirect redirect(QStringLiteral("notes.test"), server.url(QString()));
    bool shown = false;
    Run([&](TfmMain *main) {
        BrowserProfile()->setUrlRequestInterceptor(&redirect);
        SetListValue(ProgramSettings(), QStringLiteral("ТНВЭДАдресПримечаний"), QStringLiteral("notes.test"));
        // Has to be registered before the click, because the nomenclature window is modal and the
        // click returns only once it is closed.
        WhenModal([&](QWidget *w) {
            // findChild looks only among the descendants, so the case where the modal widget is
            // itself the TfmTnved needs the cast.
            auto *tnved = w->findChild<TfmTnved *>();
            if (!tnved)
                tnved = qobject_cast<TfmTnved *>(w);
            ASSERT_NE(tnved, nullptr) << w->metaObject()->className();
            TTnvNode *node = tnved->VSTree->FocusedNode();
            ASSERT_NE(node, nullptr);
            node->LinkId = QStringLiteral("p0101"); // a row with a notes link
            // The link was written straight into the node, without the window noticing, so the
            // command is enabled by hand; a disabled one would ignore trigger().
            tnved->btnShowPrim->setEnabled(true);
            tnved->btnShowPrim->trigger();
            shown = true;
            w->close();
        });
        // The item is found by its object name; the caption is compared as well, so that a
        // different command under the name N47 is noticed.
        TTBCustomItem *item = main->findChild<TTBCustomItem *>(QStringLiteral("N47"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Caption(), QStringLiteral("ТН ВЭД"));
        item->Click();
        // Lets the events still queued run while the redirect is in place; only then is the
        // interceptor taken off, before redirect goes out of scope.
        ProcessPendingEvents();
        BrowserProfile()->setUrlRequestInterceptor(nullptr);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(redirect.seen,
              QStringList{QStringLiteral("https://notes.test/files/tnved_notes/80.html#p0101")});
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_EQ(server.requests.first(), QStringLiteral("GET /files/tnved_notes/80.html HTTP/1.1"));
    EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("браузер")).isEmpty())
        << m_dialogs.texts().join(u'\n').toStdString();
}

// The item of the menu under the root with the caption, at any depth.
TTBCustomItem *ProgramMenuItem(TTBCustomItem *root, const QString &caption)
{
    for (int i = 0; root && i < root->Count(); ++i) {
        TTBCustomItem *item = root->Item(i);
        if (item->Caption() == caption)
            return item;
        if (TTBCustomItem *found = ProgramMenuItem(item, caption))
            return found;
    }
    return nullptr;
}

TEST_F(ProgramRunBrowser, TheTestMenuOpensAPreviewOfTheProgramsOwnPage)
{
    Run([&](TfmMain *main) {
        const ComPtr<IZRNCEFTesting> testing = HostService<IZRNCEFTesting>();
        ASSERT_TRUE(testing);
        ASSERT_EQ(testing->CreateTestMenu(), S_OK);
        TTBCustomItem *menu = ProgramMenuItem(main->MainMenuRoot(), QStringLiteral("Тестирование"));
        ASSERT_NE(menu, nullptr);
        QStringList captions;
        for (int i = 0; i < menu->Count(); ++i)
            captions.append(menu->Item(i)->Caption());
        EXPECT_EQ(captions,
                  (QStringList{"about:blank", "browser", "html -> pdf", "Предварительный просмотр"}));
        ProgramMenuItem(menu, QStringLiteral("Предварительный просмотр"))->Click();
        // As asks the current window for the browser's interface, so the pointer is empty when
        // some other kind of window is docked.
        const ComPtr<IZRNCEFWindow> shown = ComPtr<IUnknown>(main->CurrentWindow()).As<IZRNCEFWindow>();
        ASSERT_TRUE(shown) << "the preview is docked in the main window";
        QString url;
        // The address appears only as the page gets loaded, so it is polled for up to 5 seconds.
        // The result of the wait is not needed: the two checks below fail with the address last
        // read.
        WaitUntil(
            [&] {
                shown->GetURL(&url);
                return url.startsWith(QStringLiteral("file:"));
            },
            5000);
        EXPECT_TRUE(url.startsWith(QStringLiteral("file:///"))) << url.toStdString();
        EXPECT_TRUE(url.endsWith(QStringLiteral("pytest/html/invdochtml.html"))) << url.toStdString();
        main->ShowWindow(nullptr);
    });
}

TEST_F(ProgramRunBrowser, WithNoCefTheManagerAnswersFailureAndTheArchiveSaysSo)
{
    // The runtime is started once per process and stays, so this case can be tested only where no
    // earlier test has started it.
    if (BrowserStarted())
        GTEST_SKIP() << "the runtime of this process is already running";
    Run(
        [&](TfmMain *) {
            EXPECT_FALSE(BrowserStarted());
            const ComPtr<IZRNCEFManager> manager = HostService<IZRNCEFManager>();
            ASSERT_TRUE(manager) << "the manager is there, the browser is not";
            int code = 0;
            QString text;
            // Without the runtime the manager must return a failure at once and not wait for a
            // page; the archive, which has a user before it, must also explain itself in the
            // dialog checked after the run.
            EXPECT_EQ(manager->ShowBrowserModalEx(QStringLiteral("about:blank"), &code, &text, 1, QString(),
                                                  nullptr),
                      E_FAIL);
            const ComPtr<IZRNTnvedArchive> archive = HostService<IZRNTnvedArchive>();
            ASSERT_TRUE(archive);
            EXPECT_EQ(archive->ShowArchive(QStringLiteral("0101"), QStringLiteral("0"), &text), E_FAIL);
        },
        false);
    EXPECT_TRUE(
        m_dialogs.texts().contains(QStringLiteral("Архив ставок недоступен: встроенный браузер не запущен.")))
        << m_dialogs.texts().join(u'\n').toStdString();
    EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("пока не входит в программу")).isEmpty());
}

// The program as bin/decldesk runs it: the browser library is not installed at
// start but loaded by its first caller, whichever of its services that asks.
// (In this process the library is linked already: the load finds it there,
// which tests the loader's way, not the file's.)
struct TBrowserFirstCaller
{
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char *name;
    std::function<bool()> call; // true when the caller got what it asked
};

template <typename I> bool BrowserFirstCallerGets()
{
    return bool(HostService<I>());
}

// A failed import leaves through the exception of RunScriptTextOrThrow, so reaching the return
// already means that the module was found.
bool BrowserFirstCallerImports(const char *module)
{
    RunScriptTextOrThrow(QStringLiteral("import %1").arg(QLatin1String(module)));
    return true;
}

// Each entry gets a program run of its own, because only the first call of a run can show that it
// loads the library; a second one would find the work done.
const TBrowserFirstCaller s_browserFirstCallers[] = {
    {"Manager", BrowserFirstCallerGets<IZRNCEFManager>},
    {"ManagerOfTheImportPages",
     [] {
         ComPtr<IZRNCEFManager> manager;
         return HostQueryInterface(IID_IZRNCEFManager3, manager.putVoid()) == S_OK && manager;
     }},
    {"RegistryManager", BrowserFirstCallerGets<IFSAManager>},
    {"CertificatesModule", BrowserFirstCallerGets<IZRNG44CertsManager>},
    {"ScriptModuleZrncef", [] { return BrowserFirstCallerImports("zrncef"); }},
    {"ScriptModuleFsa", [] { return BrowserFirstCallerImports("fsa"); }},
};

class ProgramRunDeferredBrowser : public ProgramRunBrowser
{
protected:
    // Installs only the loader in place of InstallBrowser. The library's file name gets the folder
    // from DECLDESK_BIN_DIR in front, so the test's environment has to set that variable.
    void RunDeferred(const std::function<void(TfmMain *)> &running, bool browser)
    {
        RunDeclarationProgram(
            m_dialogs,
            [] {
                TDeferredBrowser library = DeferredBrowserLibrary();
                library.libraryFile = qEnvironmentVariable("DECLDESK_BIN_DIR") + u'/' + library.libraryFile;
                InstallDeferredBrowser(library);
            },
            running, browser);
    }
};

class ProgramRunDeferredFirstCallerBrowser : public ProgramRunDeferredBrowser,
                                             public ::testing::WithParamInterface<TBrowserFirstCaller>
{
};

TEST_P(ProgramRunDeferredFirstCallerBrowser, LoadsTheLibraryAndFindsEveryServiceOfTheStart)
{
    RunDeferred(
        [&](TfmMain *) {
            EXPECT_FALSE(DeferredBrowserLoaded());
            // Without these two checks the test would prove nothing: a browser already installed
            // at the start would satisfy the caller as well.
            EXPECT_FALSE(FindInternalClassFactory(CLSID_ZRNCEFManager)) << "the start installed the browser";
            // One call of one kind has to bring in everything; the checks that follow therefore
            // ask for all the services and both script modules, whichever entry made the call.
            ASSERT_TRUE(GetParam().call());
            EXPECT_TRUE(DeferredBrowserLoaded());
            // every service the start used to make is there now
            EXPECT_TRUE(HostService<IZRNCEFManager>());
            EXPECT_TRUE(HostService<IZRNCEFTesting>());
            EXPECT_TRUE(HostService<IFSAManager>());
            EXPECT_TRUE(HostService<IZRNG44CertsManager>());
            RunScriptTextOrThrow(
                QStringLiteral("import zrncef, fsa, builtins\n"
                               "builtins.deferred_functions = [callable(zrncef.show),\n"
                               "    callable(zrncef.htmltopdf), callable(fsa.check_doc_status)]\n"));
            // Comparing the list's Python text checks the three functions at once and shows in a
            // failure which of them is missing.
            EXPECT_EQ(TPyObject::import(QStringLiteral("builtins"))
                          .attr(QStringLiteral("deferred_functions"))
                          .str(),
                      QStringLiteral("[True, True, True]"));
            // Regression: the statuses' table of a module made after the start's
            // tables was neither made nor given its provider ("no such table:
            // CERTS", "Missing data provider").
            TdmCerts *certs = TdmCerts::Instance();
            ASSERT_TRUE(certs);
            // Storing the row needs the table in the database, and opening CERTS needs its
            // provider, so the two steps cover both halves of the regression.
            certs->StoreStatus(QStringLiteral("RU Д-TEST.1"), 3, QDate(2023, 1, 15));
            certs->CERTS->Open();
            ASSERT_FALSE(certs->CERTS->Eof());
            EXPECT_EQ(certs->CERTS->FieldByName(QStringLiteral("STATUS_CODE"))->AsInteger(), 3);
        },
        false);
}

// The generator puts the entry's name in place of its index, so a failing test ends in
// "/RegistryManager" and not in "/2".
INSTANTIATE_TEST_SUITE_P(Callers, ProgramRunDeferredFirstCallerBrowser,
                         ::testing::ValuesIn(s_browserFirstCallers),
                         [](const auto &info) { return std::string(info.param.name); });

// With the browser asked for, a caller before the start's idle moment (which
// this run's loop never reaches) finds the library loaded and the browser
// started; its pages open through the manager.
TEST_F(ProgramRunDeferredBrowser, AnEarlyCallerFindsTheBrowserStartedAndItsPagesOpen)
{
    bool ran = false;
    RunDeferred(
        [&](TfmMain *) {
            ran = true;
            EXPECT_FALSE(DeferredBrowserLoaded());
            const ComPtr<IZRNCEFManager> manager = HostService<IZRNCEFManager>();
            ASSERT_TRUE(manager);
            // Asking for the service must have started the runtime as well as loaded the library;
            // with the library alone, ShowBrowserModalEx below would return E_FAIL.
            EXPECT_TRUE(BrowserStarted());
            int code = 0;
            QString text;
            EXPECT_EQ(
                manager->ShowBrowserModalEx(ServePage(QStringLiteral("/deferred.html"),
                                                      QStringLiteral("<script>alert('#1#ok')</script>")),
                                            &code, &text, 1, QStringLiteral("FSAWindow_1"), nullptr),
                S_OK);
            EXPECT_EQ(text, QStringLiteral("ok"));
        },
        true);
    EXPECT_TRUE(ran);
}

} // namespace
