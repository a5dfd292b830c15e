// SPDX-License-Identifier: GPL-3.0-or-later
// The program with its browser: the start, the manager the other windows
// reach through the server, the rate archive on a server of the test, and
// the scripts' module zrncef.
#include "browser/cefpython.h"
#include "browser/cefstart.h"
#include "browser/cefviews.h"
#include "browser/tests/browserfixture.h"
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/python/pybridge.h"
#include "services/startup/browserstart.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

using namespace browser_test;

namespace {

class ProgramRunBrowser : public ProgramRunTest
{
protected:
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        SetBrowserWaitMilliseconds(15000);
        m_wp.setEnv("ZRN_WORDDIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override
    {
        SetEmbeddedBrowserStarter({});
        SetBrowserWaitMilliseconds(0);
        ProgramRunTest::TearDown();
    }
    void Run(const std::function<void(TfmMain *)> &running, bool browser = true)
    {
        RunDeclarationProgram(
            m_dialogs, [] { InstallBrowser(); }, running, browser);
    }
    QString File(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    QTemporaryDir m_dir;
};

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
    bool ran = false;
    Run([&](TfmMain *) {
        ran = true;
        EXPECT_TRUE(BrowserStarted());
        const ComPtr<IZRNCEFManager> manager = HostService<IZRNCEFManager>();
        ASSERT_TRUE(manager);
        int code = 0;
        QString text;
        EXPECT_EQ(manager->ShowBrowserModalEx(ServePage(QStringLiteral("/start.html"),
                                                        QStringLiteral("<script>alert('#1#ok')</script>")),
                                              &code, &text, 1, QStringLiteral("FSAWindow_1"), nullptr),
                  S_OK);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(text, QStringLiteral("ok"));
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("chrome")).isEmpty())
        << m_dialogs.texts().join(u'\n').toStdString();
}

TEST_F(ProgramRunBrowser, TheRateArchiveOpensItsPageAndTakesItsAnswer)
{
    THttpTestServer server("<html><body><script>alert('#1#{\"IMP\": 5}')</script></body></html>");
    m_wp.setEnv("ZRN_QUANDERO", server.url(QString()).toUtf8());
    Run([&](TfmMain *) {
        const ComPtr<IZRNTnvedArchive> archive = HostService<IZRNTnvedArchive>();
        ASSERT_TRUE(archive);
        QString text;
        ASSERT_EQ(archive->ShowArchive(QStringLiteral("2204101100"), QStringLiteral("0"), &text), S_OK);
        EXPECT_EQ(text, QStringLiteral("{\"IMP\": 5}"));
    });
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_TRUE(
        server.requests.first().startsWith(QStringLiteral("GET /tnved_archive/index.html?code=2204101100&")))
        << server.requests.first().toStdString();
}

TEST_F(ProgramRunBrowser, ScriptsShowPagesAndConvertThemToPdf)
{
    const QString page =
        ServePage(QStringLiteral("/xml.html"),
                  QStringLiteral("<html><body><p>Печатный вид</p>"
                                 "<script>setTimeout(function () { alert('#1#'); }, 300)</script>"
                                 "</body></html>"));
    const QString pdf = File(QStringLiteral("script.pdf"));
    QString caption;
    Run([&](TfmMain *) {
        WhenModal([&](QWidget *w) { caption = w->windowTitle(); });
        RunScriptTextOrThrow(QStringLiteral("import zrncef, builtins\n"
                                            "class Controller:\n"
                                            "    def url(self): return %1\n"
                                            "    def title(self): return ''\n"
                                            "c = Controller()\n"
                                            "builtins.zrncef_code = zrncef.show(c)\n"
                                            "builtins.zrncef_result = c.result\n"
                                            "builtins.zrncef_pdf = zrncef.htmltopdf(%1, %2)\n"
                                            "builtins.zrncef_test = zrncef.test()\n")
                                 .arg(JsonLiteral(page), JsonLiteral(pdf)));
        const TPyObject builtins = TPyObject::import(QStringLiteral("builtins"));
        EXPECT_EQ(builtins.attr(QStringLiteral("zrncef_code")).toVariant().toInt(), 1);
        EXPECT_EQ(builtins.attr(QStringLiteral("zrncef_result")).str(), QString());
        EXPECT_TRUE(builtins.attr(QStringLiteral("zrncef_pdf")).isTrue());
        EXPECT_TRUE(builtins.attr(QStringLiteral("zrncef_test")).isNone());
    });
    EXPECT_EQ(caption, QString::fromUtf8(ZrncefDefaultCaption));
    ASSERT_TRUE(QFile::exists(pdf));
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
        config->WriteString(QStringLiteral("Печать\\PDF\\XML"), QStringLiteral("format"),
                            QStringLiteral("A5"));
        auto *preview =
            new TCEFPreview(ServePage(QStringLiteral("/preview.html"), QStringLiteral("<p>просмотр</p>")),
                            false, false, nullptr);
        const ComPtr<IZRNWindow> keep(preview->AsWindow());
        ASSERT_TRUE(preview->WaitLoaded());
        bool printed = false;
        QObject::connect(preview, &TCEFWindow::PdfPrinted, preview,
                         [&](const QString &, bool ok) { printed = ok; });
        m_dialogs.answerFile(pdf);
        preview->ContextMenuCommand(cefSavePdf);
        EXPECT_TRUE(WaitUntil([&] { return printed; }, 15000));
        preview->CloseBrowser(false);
    });
    const QString info = ProgramPdfTool(QStringLiteral("pdfinfo"), pdf);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // A5 is 419.53 × 595.28 points; the runtime rounds to its own units
    EXPECT_NEAR(size.captured(1).toDouble(), 419.53, 1.5);
    EXPECT_NEAR(size.captured(2).toDouble(), 595.28, 1.5);
}

TEST_F(ProgramRunBrowser, WithNoCefTheManagerAnswersFailureAndTheArchiveSaysSo)
{
    if (BrowserStarted())
        GTEST_SKIP() << "the runtime of this process is already running";
    Run(
        [&](TfmMain *) {
            EXPECT_FALSE(BrowserStarted());
            const ComPtr<IZRNCEFManager> manager = HostService<IZRNCEFManager>();
            ASSERT_TRUE(manager) << "the manager is there, the browser is not";
            int code = 0;
            QString text;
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

} // namespace
