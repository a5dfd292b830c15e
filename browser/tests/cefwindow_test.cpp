// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window: scripts and their errors, the page's global functions,
// waits that end, the close protocol, fonts, captions and the proxy.
#include "browser/cefviews.h"
#include "browser/cefwindow.h"
#include "browser/tests/browserfixture.h"
#include "reference/nomenclature/tnvedlinks.h"

#include <QtCore/QDate>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

using namespace browser_test;

namespace {

// The array starts with the two texts as given, then the parameters one by one: a list is spread
// into separate items, an invalid QVariant becomes JSON null and a date becomes its ISO text.
TEST(TCEFWindow, ExecuteGlobalHandsTheItemsInOrder)
{
    const QJsonArray items = TCEFWindow::ExecuteGlobalItems(
        QStringLiteral("executeWithParams_0"), QStringLiteral("f"),
        QVariantList{1, QStringLiteral("a"), QVariant(), true, QDate(2024, 3, 5)});
    EXPECT_EQ(items,
              (QJsonArray{QStringLiteral("executeWithParams_0"), QStringLiteral("f"), 1, QStringLiteral("a"),
                          QJsonValue(QJsonValue::Null), true, QStringLiteral("2024-03-05")}));
    // A QVariant that holds no list is not spread but appended as it is, so 2.5 becomes the third
    // item and stays a number.
    EXPECT_EQ(TCEFWindow::ExecuteGlobalItems(QString(), QStringLiteral("f"), 2.5),
              (QJsonArray{QString(), QStringLiteral("f"), 2.5}))
        << "a single value is the one parameter";
}

TEST(TCEFWindow, OwnHtmlFilesAreLoadedByTheirFileAddress)
{
    // Both forms end up with three slashes: a drive path gets all of them added and its
    // backslashes turned, while a path from the root brings the third slash itself.
    EXPECT_EQ(TCEFWindow::LocalFileAddress(QStringLiteral("C:\\T\\a.html")),
              QStringLiteral("file:///C:/T/a.html"));
    EXPECT_EQ(TCEFWindow::LocalFileAddress(QStringLiteral("/tmp/a.html")),
              QStringLiteral("file:///tmp/a.html"));
}

TEST(ReadBrowserProxy, AnEmptyProxyReadsNothingElse)
{
    auto config = MakeCom<TTestConfig>();
    EXPECT_FALSE(ReadBrowserProxy(config.get()).set);
    // The config records the keys it is asked for. One entry proves that port, user and password
    // are not looked up once the host is empty; the check has to come before the second read,
    // which adds more keys.
    EXPECT_EQ(config->reads, QStringList{QStringLiteral("httpProxy")});
    const QString section = QStringLiteral("Настройки\\Прочие|");
    config->values.insert(section + "httpProxy", QStringLiteral("proxy.local"));
    // The letter in front makes the whole text no number. The port then falls to 0, yet the proxy
    // still counts as set, because the host alone decides that.
    config->values.insert(section + "httpProxyPort", QStringLiteral("x8080"));
    config->values.insert(section + "httpProxyUsername", QStringLiteral("u"));
    config->values.insert(section + "httpProxyPassword", QStringLiteral("p"));
    const TBrowserProxy proxy = ReadBrowserProxy(config.get());
    EXPECT_TRUE(proxy.set);
    EXPECT_EQ(proxy.host, QStringLiteral("proxy.local"));
    EXPECT_EQ(proxy.port, 0) << "a port that is no number counts as 0";
    EXPECT_EQ(proxy.user, QStringLiteral("u"));
    EXPECT_EQ(proxy.password, QStringLiteral("p"));
}

// One script with the outcome ExecuteScriptWait must give for it. On success errorName is empty;
// on failure result is empty and errorName holds the name of the JavaScript error.
struct TScriptCase
{
    const char *script;
    HRESULT hr;
    const char *result;
    const char *errorName;
};

class TCEFWindowScriptBrowser : public BrowserTest, public ::testing::WithParamInterface<TScriptCase>
{
};

// The message has no expected text of its own, since its wording belongs to the engine; the test
// just demands that it is filled exactly when the call fails.
TEST_P(TCEFWindowScriptBrowser, AnswersTheValueOrTheError)
{
    TCEFWindow *w = Open(ServePage(QStringLiteral("/script.html"), QStringLiteral("<p>script</p>")));
    QString result, name, message;
    EXPECT_EQ(w->ExecuteScriptWait(QString::fromUtf8(GetParam().script), &result, &name, &message),
              GetParam().hr);
    EXPECT_EQ(result, QString::fromUtf8(GetParam().result));
    EXPECT_EQ(name, QString::fromUtf8(GetParam().errorName));
    EXPECT_EQ(message.isEmpty(), GetParam().hr == S_OK) << message.toStdString();
}

// Texts come back without quotes, an array as JSON text with a space after the comma, and
// undefined as an empty text with S_OK. A script that does not parse is reported the same way as
// one that throws.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TCEFWindowScriptBrowser,
    ::testing::Values(TScriptCase{"1 + 1", S_OK, "2", ""}, TScriptCase{"'x'", S_OK, "x", ""},
                      TScriptCase{"[1, 'a']", S_OK, "[1, \"a\"]", ""}, TScriptCase{"undefined", S_OK, "", ""},
                      TScriptCase{"var big = 'y'.repeat(20000); big.length", S_OK, "20000", ""},
                      TScriptCase{"throw new TypeError('bad')", E_FAIL, "", "TypeError"},
                      TScriptCase{"1 +", E_FAIL, "", "SyntaxError"}));

class TCEFWindowBrowser : public BrowserTest
{
};

// Regression guard: a long result travels whole, with its code.
TEST_F(TCEFWindowBrowser, ALongResultIsNotCut)
{
    TCEFWindow *w = Open(ServePage(QStringLiteral("/long.html"), QStringLiteral("<p>long</p>")));
    QString result, name, message;
    ASSERT_EQ(w->ExecuteScriptWait(QStringLiteral("'я'.repeat(50000)"), &result, &name, &message), S_OK);
    // The letter takes two bytes in UTF-8 but one QChar, so 50000 here stands for 100000 bytes in
    // that encoding; a limit counted in bytes would show up as a shorter text.
    EXPECT_EQ(result.size(), 50000);
}

TEST_F(TCEFWindowBrowser, GlobalFunctionsGetTheirArgumentsAsTexts)
{
    // f reports the type of its first argument and joins the rest with bars. Array.join writes
    // null as nothing, which is how a missing value shows up in the expected text.
    TCEFWindow *w = Open(
        ServePage(QStringLiteral("/globals.html"),
                  QStringLiteral("<script>function f(a, b, c, d) { return [typeof a, a, b, c, d].join('|'); }"
                                 "function boom() { throw new Error('сломалось'); }</script>")));
    QString result, reserved, error;
    EXPECT_EQ(w->ExecuteGlobal(QStringLiteral("f"), QVariantList{1, QStringLiteral("a"), QVariant(), true},
                               true, &result, &reserved, &error),
              S_OK)
        << error.toStdString();
    // The number 1 arrives as the text "1", true as "true", and the empty QVariant leaves nothing
    // between the third and fourth bar.
    EXPECT_EQ(result, QStringLiteral("string|1|a||true"));
    EXPECT_EQ(w->ExecuteGlobal(QStringLiteral("g"), QVariant(), true, &result, &reserved, &error), E_FAIL);
    EXPECT_EQ(error, QStringLiteral("function window.g not found."));
    // The result still held the answer of f before this call, so an empty text means that the
    // failed call cleared it.
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(w->ExecuteGlobal(QStringLiteral("boom"), QVariant(), true, &result, &reserved, &error), E_FAIL);
    // The error is the bare message of the exception, without the "Error:" that JavaScript puts in
    // front when it turns an exception into text.
    EXPECT_EQ(error, QStringLiteral("сломалось"));
    // With the third argument false the caller gets S_OK and no answer, although f would return
    // one. The error left from boom must be gone as well.
    EXPECT_EQ(w->ExecuteGlobal(QStringLiteral("f"), 1, false, &result, &reserved, &error), S_OK);
    EXPECT_TRUE(result.isEmpty() && error.isEmpty() && reserved.isEmpty());
}

TEST_F(TCEFWindowBrowser, APageThatNeverAnswersEndsTheWait)
{
    THttpTestServer server;
    // The server leaves the request without an answer, so the page does not finish loading and
    // only the time limit can end the call.
    server.silent = true;
    SetBrowserWaitMilliseconds(1500);
    auto *w = new TCEFWindow(server.url(QStringLiteral("/never")), false, false, nullptr);
    m_windows.append(ComPtr<IZRNWindow>(w->AsWindow()));
    QElapsedTimer clock;
    clock.start();
    QString result, name, message;
    EXPECT_EQ(w->ExecuteScriptWait(QStringLiteral("1"), &result, &name, &message), E_FAIL);
    // The limit is 1500 ms; the margin up to 8000 leaves room for a slow machine and still tells
    // an ended wait from a hanging one.
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_FALSE(message.isEmpty());
    QString error;
    // The address of the reserved output may be null. The error text is still filled in, so the
    // caller can tell why the function gave no answer.
    EXPECT_EQ(w->ExecuteGlobal(QStringLiteral("f"), QVariant(), true, &result, nullptr, &error), E_FAIL);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(TCEFWindowBrowser, ClosingTwiceRunsTheCloseHandlersOnce)
{
    // The counter lives in the page globals, which the program reads after the page is closed. A
    // value left by an earlier test would spoil the count.
    ClearPageGlobals();
    // The page's close handler adds one to the global "closed": a missing value counts as 0, so
    // one run leaves "1" and a second run would leave "2".
    auto *w = new TCEFWindow(
        ServePage(
            QStringLiteral("/close.html"),
            QStringLiteral("<script>storage.events.push(function () {"
                           "zrn_setglobal('closed', String(Number(zrn_getglobal('closed') || 0) + 1)); });"
                           "</script>")),
        true, false, nullptr);
    m_windows.append(ComPtr<IZRNWindow>(w->AsWindow()));
    ASSERT_TRUE(w->WaitLoaded());
    EXPECT_TRUE(w->CanClose());
    EXPECT_EQ(w->CloseBrowser(true), S_OK);
    EXPECT_EQ(w->CloseBrowser(true), S_OK);
    EXPECT_EQ(GetPageGlobal(QStringLiteral("closed")), QStringLiteral("1"));
    // CanClose answered true before the close and answers false afterwards, while the second
    // CloseBrowser still returned S_OK; closing again is harmless but the window no longer offers
    // it.
    EXPECT_FALSE(w->CanClose());
    QString result, name, message;
    EXPECT_EQ(w->ExecuteScriptWait(QStringLiteral("1"), &result, &name, &message), E_FAIL) << "nothing hangs";
}

TEST_F(TCEFWindowBrowser, PagesGetTheProgramFontUnlessTheCallbackKeepsTheirs)
{
    const QString url = ServePage(QStringLiteral("/font.html"), QStringLiteral("<p>font</p>"));
    TCEFWindow *plain = Open(url);
    // The callback carries the option value 1, which the window reports through CallbackOptions
    // and which makes it leave the page's own font alone.
    const ComPtr<TZRNCEFCallbackParams> keep = MakeCom<TZRNCEFCallbackParams>(1);
    TCEFWindow *own = Open(url, static_cast<IZRNCEFCallback *>(keep.get()));
    EXPECT_EQ(own->CallbackOptions(), 1);
    QString size, family, name, message;
    plain->ExecuteScriptWait(QStringLiteral("document.documentElement.style.fontSize"), &size, &name,
                             &message);
    plain->ExecuteScriptWait(QStringLiteral("document.documentElement.style.fontFamily"), &family, &name,
                             &message);
    EXPECT_EQ(size, QStringLiteral("10pt"));
    EXPECT_TRUE(family.startsWith(QStringLiteral("Tahoma"))) << family.toStdString();
    own->ExecuteScriptWait(QStringLiteral("document.documentElement.style.fontSize"), &size, &name, &message);
    // An inline style that nobody has set reads as an empty text, so this shows that no font size
    // was written into the page, rather than a different one.
    EXPECT_EQ(size, QString());
    QString number;
    // The page knows its window by number: window.zrn_hwindow must equal WindowNumber of the
    // window that shows it.
    plain->ExecuteScriptWait(QStringLiteral("window.zrn_hwindow"), &number, &name, &message);
    EXPECT_EQ(number, QString::number(plain->WindowNumber()));
}

TEST_F(TCEFWindowBrowser, OwnHtmlAndDataPagesAreCaptionedHtmlDocument)
{
    TfmCEFAppWindow *app = NewAppWindow(false, false);
    // The test owns the application window, so a failing ASSERT that leaves the function early
    // still deletes it.
    const std::unique_ptr<TfmCEFAppWindow> owned(app);
    auto *w = new TCEFWindow(QStringLiteral("data:text/html,<p>data</p>"), false, false, nullptr);
    app->ShowWindow(w->AsWindow());
    ASSERT_TRUE(w->WaitLoaded());
    // The caption can arrive after the load has ended, so the test waits for it; the EXPECT that
    // follows prints the actual title if the wait ran out.
    WaitUntil([&] { return app->windowTitle() == QStringLiteral("HTML документ"); }, 5000);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("HTML документ"));
    ASSERT_EQ(w->SetHTML(QStringLiteral("<html><head><title>Опись</title></head><body>опись</body></html>")),
              S_OK);
    ASSERT_TRUE(w->WaitLoaded());
    QString url;
    w->GetURL(&url);
    // SetHTML does not hand the text over directly: the page is loaded from a local file, as its
    // address shows.
    EXPECT_TRUE(url.startsWith(QStringLiteral("file:///"))) << url.toStdString();
    QString text, name, message;
    w->ExecuteScriptWait(QStringLiteral("document.body.textContent"), &text, &name, &message);
    EXPECT_EQ(text.trimmed(), QStringLiteral("опись"));
    WaitUntil([&] { return app->windowTitle() == QStringLiteral("HTML документ"); }, 5000);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("HTML документ"))
        << "the page's own HTML, whatever its title";
    // Empties the application window before `owned` deletes it at the end of the function.
    app->ShowWindow(nullptr);
}

TEST_F(TCEFWindowBrowser, ThePreviewMenuFollowsTheDeveloperTools)
{
    auto *w = new TCEFPreview(ServePage(QStringLiteral("/menu.html"), QStringLiteral("<p>menu</p>")), false,
                              false, nullptr);
    m_windows.append(ComPtr<IZRNWindow>(w->AsWindow()));
    ASSERT_TRUE(w->WaitLoaded());
    // Builds a new menu for each call, because the captions depend on the state at that moment.
    // Separators are left out so that the list can be compared as plain captions.
    const auto captions = [w] {
        std::unique_ptr<QMenu> menu(w->BuildContextMenu());
        QStringList texts;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                texts.append(a->text());
        return texts;
    };
    EXPECT_EQ(captions(), (QStringList{"Поиск...", "Печать...", "Сохранить как PDF...",
                                       "Настройка конвертации в PDF...", "Просмотреть код"}));
    w->ContextMenuCommand(cefShowDevTools);
    // The developer tools open and close with a delay, and the menu follows their visibility, so
    // the captions are read after the change has been seen.
    WaitUntil([w] { return w->DevToolsVisible(); }, 3000);
    EXPECT_TRUE(captions().contains(QStringLiteral("Скрыть код")));
    EXPECT_FALSE(captions().contains(QStringLiteral("Просмотреть код")));
    w->ContextMenuCommand(cefHideDevTools);
    WaitUntil([w] { return !w->DevToolsVisible(); }, 3000);
    EXPECT_TRUE(captions().contains(QStringLiteral("Просмотреть код")));
}

TEST_F(TCEFWindowBrowser, FindGoesOnForTheSameTextAndStartsAgainWhenReopened)
{
    auto *w = new TCEFPreview(
        ServePage(QStringLiteral("/find.html"), QStringLiteral("<p>груз</p><p>груз</p><p>груз</p>")), false,
        false, nullptr);
    m_windows.append(ComPtr<IZRNWindow>(w->AsWindow()));
    w->resize(400, 300);
    w->show();
    ASSERT_TRUE(w->WaitLoaded());
    w->ShowFind();
    TCEFFind *find = w->FindWindow();
    // Answers counts up over the life of the find window and does not start again, so the numbers
    // passed here run on: 1 for the first search, 2 for the next match, 3 after reopening.
    const auto answered = [find](int n) { return WaitUntil([find, n] { return find->Answers >= n; }, 5000); };
    find->FindTextEdt->setText(QStringLiteral("груз"));
    // Typing alone starts the search; no button is pressed before the first answer.
    ASSERT_TRUE(answered(1));
    EXPECT_TRUE(find->FindNextBtn->isEnabled());
    EXPECT_EQ(find->MatchCount, 3);
    EXPECT_EQ(find->ActiveMatch, 1);
    find->FindNextBtn->click();
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(find->ActiveMatch, 2) << "\">\" goes on to the next match";
    find->close();
    w->ShowFind();
    // The same find window comes back with its text emptied and its button disabled, so the old
    // search leaves nothing to continue.
    EXPECT_TRUE(find->FindTextEdt->text().isEmpty());
    EXPECT_FALSE(find->FindNextBtn->isEnabled());
    find->FindTextEdt->setText(QStringLiteral("груз"));
    ASSERT_TRUE(answered(3));
    // The text is the same as before, and the last active match was 2. Going on would give 3; a
    // new search gives 1.
    EXPECT_EQ(find->ActiveMatch, 1) << "a reopened window starts a new search";
    find->FindTextEdt->clear();
    // Clearing the text resets the buttons and the count at once, without an answer to wait for.
    EXPECT_FALSE(find->FindNextBtn->isEnabled());
    EXPECT_FALSE(find->FindPrevBtn->isEnabled());
    EXPECT_EQ(find->MatchCount, 0);
}

// The owner's side of a page: what the window handed to its callback.
class TRecordingCallback final : public TInterfacedObject<IZRNCEFCallback, IZRNCEFConsoleSink>
{
public:
    void OnJsDialog(QObject *, QObject *, const QString &, int type, const QString &message, const QString &,
                    QObject *, bool &, bool &handled) override
    {
        dialogs.append(QStringLiteral("%1 %2").arg(type).arg(message));
        // Marks the dialog as dealt with, so that the alert ends up in this list and not among the
        // program's own messages.
        handled = true;
    }
    void OnLoadEnd(QObject *, QObject *, QObject *, int status) override { loads.append(status); }
    void OnLoadError(QObject *, QObject *, QObject *, int, const QString &, const QString &failed) override
    {
        errors.append(failed);
    }
    int GetValue() override { return 0; }
    void OnProcessMessage(QObject *, QObject *, int, QObject *message, bool &handled) override
    {
        // The message comes as a plain QObject and is recorded only if it really is a
        // TCEFProcessMessage. Names pile up, while the arguments are those of the latest message.
        if (auto *m = qobject_cast<TCEFProcessMessage *>(message)) {
            names.append(m->Name);
            arguments = m->Arguments;
        }
        handled = true;
    }
    void ConsoleMessage(const QString &text) override { console.append(text); }

    QStringList dialogs, errors, names, console;
    QList<int> loads;
    QVariantList arguments;
};

TEST_F(TCEFWindowBrowser, ThePageTalksToItsCallbackAndTheWindowHandlesItsOwnMessages)
{
    const ComPtr<TRecordingCallback> callback = MakeCom<TRecordingCallback>();
    TCEFWindow *w =
        Open(ServePage(QStringLiteral("/talk.html"),
                       QStringLiteral("<script>console.log('привет из страницы');"
                                      "zrn_sendmessage('zrn_fsa_ready', 1, 'a', {o: 1}, 2.5, true);"
                                      "zrn_sendmessage('showmessage', 'Сообщение страницы');"
                                      "alert('обычное');</script>")),
             callback.get());
    // The message to the callback and the one shown by the window come by different ways, so the
    // test waits until both have arrived.
    WaitUntil([&] { return !callback->names.isEmpty() && !m_dialogs.texts().isEmpty(); }, 5000);
    EXPECT_EQ(callback->loads, QList<int>{200});
    EXPECT_TRUE(callback->console.contains(QStringLiteral("привет из страницы")));
    // Two messages were sent but one name is here: the window itself deals with 'showmessage' and
    // does not pass it on.
    EXPECT_EQ(callback->names, QStringList{QStringLiteral("zrn_fsa_ready")});
    // The object {o: 1} cannot travel as an argument and becomes an empty QVariant; it keeps its
    // place, so the arguments behind it do not shift.
    EXPECT_EQ(callback->arguments, (QVariantList{1, QStringLiteral("a"), QVariant(), 2.5, true}));
    EXPECT_EQ(callback->dialogs, QStringList{QStringLiteral("0 обычное")});
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Сообщение страницы")});
    // An alert whose text starts with #result# is no dialog: the rest of the text becomes the
    // script result of the window.
    w->ExecuteScriptAsync(QStringLiteral("alert('#result#из диалога')"));
    EXPECT_TRUE(WaitUntil([w] { return w->ScriptResult() == QStringLiteral("из диалога"); }, 5000));
    const QString absent = BrowserResourceUrl(QStringLiteral("/absent.html"));
    w->LoadURL(absent);
    w->WaitLoaded();
    // A failed load reports the full address that was asked for, once.
    EXPECT_EQ(callback->errors, QStringList{absent});
}

} // namespace
