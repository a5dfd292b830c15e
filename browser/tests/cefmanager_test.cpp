// SPDX-License-Identifier: GPL-3.0-or-later
// The browser manager: modal pages and their results, and what it answers
// without a running browser.
#include "browser/cefmanager.h"
#include "browser/cefviews.h"
#include "browser/tests/browserfixture.h"

#include <QtGui/QKeyEvent>

using namespace browser_test;

namespace {

// Checks what the browser manager answers without a running browser, and how modal pages end when
// there is one. In the modal tests a page is served and ShowBrowserModalEx holds the caller until
// the window ends, after which the code and text are compared. The page can end the window itself
// with a result; otherwise a callback given to WhenModal beforehand acts on the open window, and
// closing without a result gives code 2.
TEST(TZRNCEFManager, WithoutTheRuntimeEveryCallFailsAndNothingHangs)
{
    // The runtime belongs to the whole process, so once another test has started it this case can
    // no longer be set up.
    if (BrowserStarted())
        GTEST_SKIP() << "the runtime of this process is already running";
    auto manager = MakeCom<TZRNCEFManager>();
    manager->Initialize();
    ComPtr<IZRNWindow> window;
    EXPECT_EQ(manager->CreateBrowserWindow(QStringLiteral("about:blank"), window.put(), nullptr), E_FAIL);
    EXPECT_EQ(manager->CreatePrivateBrowserWindow(QStringLiteral("about:blank"), window.put(), nullptr),
              E_FAIL);
    EXPECT_FALSE(window);
    // Both outputs start with values a failed call must not leave: the code has to become 0 and
    // the text empty.
    int code = -1;
    QString text = QStringLiteral("old");
    EXPECT_EQ(manager->ShowBrowserModalEx(QStringLiteral("about:blank"), &code, &text, 1,
                                          QStringLiteral("FSAWindow_1"), nullptr),
              E_FAIL);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(manager->HtmlToPdf(QStringLiteral("about:blank"), QStringLiteral("/nonexistent/x.pdf")),
              E_FAIL);
    // Asking for an interface needs no browser, so each of these must be answered even though the
    // calls above fail.
    for (const GUID &iid : {IIDOf<IZRNCEFManager>, IID_IZRNCEFManager1, IID_IZRNCEFManager3,
                            IID_IZRNCEFPresence, IIDOf<IZRNCEFTesting>}) {
        ComPtr<IUnknown> answered;
        EXPECT_EQ(manager->QueryInterface(iid, answered.putVoid()), S_OK);
    }
}

class TZRNCEFManagerBrowser : public BrowserTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so the manager is initialized on top of what it
        // prepares.
        BrowserTest::SetUp();
        m_manager = MakeCom<TZRNCEFManager>();
        m_manager->Initialize();
    }
    ComPtr<TZRNCEFManager> m_manager;
};

TEST_F(TZRNCEFManagerBrowser, APageResultEndsTheModalWindowWithItsText)
{
    struct TCase
    {
        // Placed in a script element of the page, so it runs while the page loads and no user
        // action is needed.
        const char *script;
        int code;
        const char *text;
    };
    // Three ways for a page to give its result. In '#1#done' the code stands between the hashes
    // and the text follows; zrn_sendmessage takes code 5 before the text; zrn_set_modalresult
    // takes the text first and code 3 last, and its 99999 appears in neither output.
    for (const TCase &c :
         {TCase{"alert('#1#done')", 1, "done"}, TCase{"zrn_sendmessage('zrn_result', 5, 'пять')", 5, "пять"},
          TCase{"zrn_set_modalresult('готово', 99999, 3)", 3, "готово"}}) {
        const QString url = ServePage(QStringLiteral("/result.html"),
                                      QStringLiteral("<script>%1</script>").arg(QString::fromUtf8(c.script)));
        int code = 0;
        QString text;
        ASSERT_EQ(m_manager->ShowBrowserModalEx(url, &code, &text, 1, QStringLiteral("FSAWindow_1"), nullptr),
                  S_OK);
        EXPECT_EQ(code, c.code) << c.script;
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.script;
    }
}

TEST_F(TZRNCEFManagerBrowser, ClosingTheDockedBrowserEndsTheModalWindowWith2)
{
    const QString url = ServePage(QStringLiteral("/idle.html"), QStringLiteral("<p>nothing</p>"));
    // Set up before the window opens, because ShowBrowserModalEx does not return until it has
    // closed.
    WhenModal([&](QWidget *w) {
        auto *app = qobject_cast<TfmCEFAppWindow *>(w);
        ASSERT_NE(app, nullptr);
        EXPECT_TRUE(app->windowFlags() & Qt::Tool);
        // Closes the browser docked inside, not the outer window, which then has to end by itself.
        app->CloseCurrentWindow();
    });
    int code = 0;
    QString text = QStringLiteral("old");
    ASSERT_EQ(m_manager->ShowBrowserModalEx(url, &code, &text, 1, QStringLiteral("FSAWindow_2"), nullptr),
              S_OK);
    EXPECT_EQ(code, 2);
    // The preset "old" must be gone, so a caller cannot take an earlier text for this page's
    // result.
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(TZRNCEFManagerBrowser, EscInThePageClosesTheModalWindow)
{
    const QString url = ServePage(QStringLiteral("/esc.html"), QStringLiteral("<p>esc</p>"));
    WhenModal([&](QWidget *w) {
        auto *browser = w->findChild<TCEFWindow *>();
        ASSERT_NE(browser, nullptr);
        // The key is sent only after loading, so it meets a finished page.
        ASSERT_TRUE(browser->WaitLoaded());
        // a key the page leaves alone reaches the view
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once and takes no ownership, which is why the event can live on
        // the stack.
        QCoreApplication::sendEvent(browser->View(), &esc);
    });
    int code = 0;
    QString text;
    ASSERT_EQ(m_manager->ShowBrowserModalEx(url, &code, &text, 1, QStringLiteral("FSAWindow_3"), nullptr),
              S_OK);
    // The same code as closing the docked browser: leaving without a result looks alike either
    // way.
    EXPECT_EQ(code, 2);
}

TEST_F(TZRNCEFManagerBrowser, HtmlToPdfAnswersWhetherTheFileWasWritten)
{
    const QString file = QDir(m_dir.path()).filePath(QStringLiteral("m.pdf"));
    EXPECT_EQ(m_manager->HtmlToPdf(ServePage(QStringLiteral("/m.html"), QStringLiteral("<p>m</p>")), file),
              S_OK);
    EXPECT_TRUE(QFile::exists(file));
    // The target exists from the call above, so the answer must depend on this page loading and
    // not on a file being there.
    EXPECT_EQ(m_manager->HtmlToPdf(BrowserResourceUrl(QStringLiteral("/gone.html")), file), E_FAIL);
}

} // namespace
