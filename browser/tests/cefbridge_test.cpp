// SPDX-License-Identifier: GPL-3.0-or-later
// The page bridge: value conversions, the storage file, and the calls of a
// page reaching the host only from the program's own pages.
#include "browser/cefbridge.h"
#include "browser/tests/browserfixture.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStandardPaths>

using namespace browser_test;

namespace {

// Checks how page scripts and the host exchange values, first by calling the conversion, storage
// and global functions directly, then by running scripts in real pages. In the page tests Eval
// runs a script and the test then looks at the host's side: the exchange texts, the globals or the
// file on disk. The globals outlive a single test, so the tests that use them clear them first.
// The last test puts a foreign page beside one of the program's own, so that a refusal can be told
// from a call that never works.
QJsonValue BridgeJson(const char *json)
{
    // QJsonDocument takes only an array or an object as its root, so the fragment is wrapped in
    // brackets and the first element taken back out.
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// One row of the text table: a JSON fragment, the quoting flag and the text expected from
// V8ValueToText.
struct TTextCase
{
    const char *json;
    // Passed on as the second argument; it changes the result for a top-level string and for a
    // fraction, but not for the integer 7.
    bool quote;
    const char *text;
};

class PageValueText : public ::testing::TestWithParam<TTextCase>
{
};

TEST_P(PageValueText, FollowsTheBridgeRules)
{
    EXPECT_EQ(V8ValueToText(BridgeJson(GetParam().json), GetParam().quote),
              QString::fromUtf8(GetParam().text))
        << GetParam().json;
}

// An array comes back as JSON whatever its depth, while a lone string is bare or quoted by the
// flag. With the flag set 7 stays 7 but 1.5 becomes "1.5" in quotes. In the last row the raw
// string leaves the escape to the JSON parser, so the key starts with the character U+0001, and
// such an object yields its inner text.
INSTANTIATE_TEST_SUITE_P(Values, PageValueText,
                         ::testing::Values(TTextCase{R"([1, "a", [2]])", false, R"([1, "a", [2]])"},
                                           TTextCase{R"("a")", false, "a"},
                                           TTextCase{R"("a")", true, R"("a")"}, TTextCase{"7", true, "7"},
                                           TTextCase{"1.5", false, "1.5"}, TTextCase{"1.5", true, R"("1.5")"},
                                           TTextCase{"null", false, ""}, TTextCase{"true", false, "true"},
                                           TTextCase{R"({"\u0001d": "Tue Mar 05 2024"})", false,
                                                     "Tue Mar 05 2024"}));

TEST(PageValueConversion, MessageArgumentsKeepOnlyPlainValues)
{
    EXPECT_EQ(V8ValueToCefValue(BridgeJson("true")), QVariant(true));
    // The type is checked and not the value, because QVariant compares numbers across types and a
    // double 3 would pass as well.
    EXPECT_EQ(V8ValueToCefValue(BridgeJson("3")).typeId(), QMetaType::Int);
    EXPECT_EQ(V8ValueToCefValue(BridgeJson("2.5")), QVariant(2.5));
    EXPECT_EQ(V8ValueToCefValue(BridgeJson(R"("s")")), QVariant(QStringLiteral("s")));
    EXPECT_FALSE(V8ValueToCefValue(BridgeJson("[1]")).isValid()) << "an array becomes null";
    // An object marked by a U+0001 key gives a text in V8ValueToText, but as a message argument it
    // is dropped like an array.
    EXPECT_FALSE(V8ValueToCefValue(BridgeJson(R"({"\u0001o": "[object Object]"})")).isValid());
    EXPECT_FALSE(V8ValueToCefValue(BridgeJson("null")).isValid());

    // From here the opposite direction, host to page: a date has no JSON type and travels as ISO
    // text.
    EXPECT_EQ(VariantToListValue(QDate(2024, 3, 5)), QJsonValue(QStringLiteral("2024-03-05")));
    EXPECT_TRUE(VariantToListValue(QVariant()).isNull());
    // 2 to the power 40 does not fit into 32 bits, yet a double holds it exactly, so a conversion
    // narrowed to int would show here.
    EXPECT_EQ(VariantToListValue(qint64(1) << 40), QJsonValue(qint64(1) << 40));
    EXPECT_EQ(VariantToListValue(true), QJsonValue(true));
}

// Regression guard: a text reaches a page script only as a JSON literal,
// so no quote, line break or closing tag ends the script's string.
TEST(PageValueConversion, TextsEnterScriptsAsLiterals)
{
    const QString hostile = QStringLiteral("a\"b'\n</script>\u2028\\");
    const QString literal = JsonLiteral(hostile);
    EXPECT_FALSE(literal.contains(u'\n'));
    EXPECT_FALSE(literal.contains(QChar(0x2028)));
    // Parsing the literal must give back the same text, so escaping may neither lose nor double a
    // character.
    EXPECT_EQ(QJsonDocument::fromJson(("[" + literal + "]").toUtf8()).array().at(0).toString(), hostile);
}

TEST(TStorageHandler, KeepsEveryFileInsideTheWorkingFolder)
{
    TTestWorkplace wp;
    QTemporaryDir dir;
    wp.setEnv("ZRN_WORDDIR", QFile::encodeName(dir.path()));
    QString error;
    // An empty name selects the default file, data3.json.
    EXPECT_EQ(TStorageHandler::StoragePath(QString(), &error), QDir(dir.path()).filePath("data3.json"));
    EXPECT_EQ(TStorageHandler::StoragePath(QStringLiteral("my.json"), &error),
              QDir(dir.path()).filePath("my.json"));
    // A parent folder, a climbing path, a subfolder, an absolute path and a backslash path: a
    // storage name has to be a plain file name.
    for (const char *name : {"..", "../x.json", "a/b.json", "/etc/passwd", "..\\x.json"}) {
        // Cleared in each round, or the message of the previous name would satisfy the check
        // below.
        error.clear();
        EXPECT_TRUE(TStorageHandler::StoragePath(QString::fromLatin1(name), &error).isEmpty()) << name;
        EXPECT_TRUE(error.contains(QStringLiteral("Недопустимое имя файла хранилища"))) << name;
    }
    QString text;
    // The same name rule has to hold on the way a page's call takes, not just in StoragePath; the
    // check after it looks for the file beside the working folder.
    EXPECT_FALSE(
        TStorageHandler::Execute(QStringLiteral("storage_set_data"), {"../x.json", "{}"}, &text, &error));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("../x.json")));
}

// Without ZRN_WORDDIR the file went to the current folder, whatever folder the program was started in.
TEST(TStorageHandler, WithoutTheWorkingFolderTheFilesLieInTheUsersDataFolder)
{
    TTestWorkplace wp;
    // An empty value counts as no working folder.
    wp.setEnv("ZRN_WORDDIR", QByteArray());
    QString error, text;
    const QString path = TStorageHandler::StoragePath(QString(), &error);
    EXPECT_EQ(path, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/decldesk/data3.json"));
    // The first write must succeed here, since the checks below compare against the text it leaves
    // behind.
    EXPECT_TRUE(TStorageHandler::Execute(QStringLiteral("storage_set_data"), {QString(), "{\"a\": 1}"}, &text,
                                         &error))
        << error.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    // a page cannot fill the disk: a text over the limit is refused, the file kept
    const QString huge(int(TStorageHandler::StorageFileLimit / 2 + 1), QChar(0x0416));
    // U+0416 takes two bytes in UTF-8, so half the limit plus one characters go over the limit in
    // bytes while their count stays well below it. A check of the character count would let this
    // text through.
    EXPECT_FALSE(
        TStorageHandler::Execute(QStringLiteral("storage_set_data"), {QString(), huge}, &text, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("больше")));
    EXPECT_TRUE(TStorageHandler::Execute(QStringLiteral("storage_get_data"), {QString()}, &text, &error));
    // Trimmed because a stored text can end with a line break; the space after the colon shows the
    // text was not reformatted.
    EXPECT_EQ(text.trimmed(), QStringLiteral("{\"a\": 1}"));
}

TEST(PageGlobals, AnEmptyValueRemovesTheKey)
{
    ClearPageGlobals();
    // The setter answers with the value now held, which page scripts receive as the result of
    // zrn_setglobal.
    EXPECT_EQ(SetPageGlobal(QStringLiteral("k"), QStringLiteral("v")), QStringLiteral("v"));
    EXPECT_EQ(SetPageGlobal(QStringLiteral("k"), QString()), QString());
    // QString compares null and empty as equal, so a removed key and an empty one look the same to
    // the caller.
    EXPECT_EQ(GetPageGlobal(QStringLiteral("k")), QString());
}

// A window that counts the "#python#" codes it is given.
class TCountingWindow : public TCEFWindow
{
public:
    using TCEFWindow::TCEFWindow;
    // Records the code in place of running it, so a test can see what would have been executed.
    void RunPythonCode(const QString &code) override { codes.append(code); }
    QStringList codes;
};

class PageBridgeBrowser : public BrowserTest
{
protected:
    // Runs a script and checks its outcome. When S_OK is expected it returns the script's result,
    // otherwise the error message, so a refusal can be checked by its text.
    QString Eval(TCEFWindow *w, const QString &script, HRESULT expected = S_OK)
    {
        QString result, name, message;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(w->ExecuteScriptWait(script, &result, &name, &message), expected)
            << script.toStdString() << ": " << name.toStdString() << " " << message.toStdString();
        return expected == S_OK ? result : message;
    }
};

TEST_F(PageBridgeBrowser, ResultsGlobalsAndTheStorageReachTheHost)
{
    ClearPageGlobals();
    TCEFWindow *w = Open(ServePage(QStringLiteral("/bridge.html"), QStringLiteral("<p>bridge</p>")));
    // The last argument, 7, is the number under which SyncResultName finds the text again.
    Eval(w, QStringLiteral("zrn_set_result([1, 'a', [2]], 12345, 7)"));
    QString text, error;
    // the handle the page names is not used: the text goes to its own window
    ASSERT_TRUE(TakeExchangeTexts(w->SyncResultName(7), &text, &error));
    EXPECT_EQ(text, QStringLiteral(R"([1, "a", [2]])"));
    Eval(w, QStringLiteral("zrn_set_result('a', 0, 8)"));
    ASSERT_TRUE(TakeExchangeTexts(w->SyncResultName(8), &text, &error));
    // A lone string arrives without quotes, as in the table's rows with the flag off.
    EXPECT_EQ(text, QStringLiteral("a"));

    EXPECT_EQ(Eval(w, QStringLiteral("zrn_setglobal('k', 'v')")), QStringLiteral("v"));
    EXPECT_EQ(GetPageGlobal(QStringLiteral("k")), QStringLiteral("v"));
    // Two statements in one script: the result is that of the last one, the read after the
    // removal.
    EXPECT_EQ(Eval(w, QStringLiteral("zrn_setglobal('k', ''); zrn_getglobal('k')")), QString());

    const QString file = QDir(m_dir.path()).filePath(QStringLiteral("data3.json"));
    // Nothing is stored yet, and the page gets an empty object, not an error.
    EXPECT_EQ(Eval(w, QStringLiteral("JSON.stringify(storage.get_data(''))")), QStringLiteral("{}"));
    Eval(w, QStringLiteral("storage.set_data('', {x: 1})"));
    // The page passes an object and the file receives its compact JSON with a line end added.
    EXPECT_EQ(ReadUtf8File(file), QStringLiteral("{\"x\":1}\r\n"));
    // Read again as bytes, so that text decoding cannot hide a byte-order mark or a changed line
    // end.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), QByteArray("{\"x\":1}\r\n")) << "UTF-8 without a byte-order mark, CR LF";
    // The page gets back a parsed object, so its members can be read directly.
    EXPECT_EQ(Eval(w, QStringLiteral("storage.get_data('').x")), QStringLiteral("1"));
    EXPECT_TRUE(Eval(w, QStringLiteral("storage.get_data('../evil.json')"), E_FAIL)
                    .contains(QStringLiteral("Недопустимое имя файла хранилища")));
}

TEST_F(PageBridgeBrowser, StorageHandlersRunInOrderAndStopAtTheFirstThatThrows)
{
    TCEFWindow *w = Open(ServePage(QStringLiteral("/events.html"), QStringLiteral("<p>events</p>")));
    // The first handler receives 'close' as e and returns 'close1', the second throws, and the
    // third's 3 is missing from the list. The exception does not reach the caller: what was
    // gathered before it is still returned.
    EXPECT_EQ(Eval(w, QStringLiteral("storage.events.push(function (s, e) { return e + 1; });"
                                     "storage.events.push(function () { throw new Error('no'); });"
                                     "storage.events.push(function () { return 3; });"
                                     "JSON.stringify(storage.execute('close'))")),
              QStringLiteral("[\"close1\"]"));
}

TEST_F(PageBridgeBrowser, AForeignPageGetsAnErrorAndReachesNothing)
{
    ClearPageGlobals();
    // This page comes from a test web server and not through ServePage, which makes it foreign to
    // the program.
    THttpTestServer server("<html><body>foreign</body></html>");
    auto *w = new TCountingWindow(server.url(), false, false, nullptr);
    m_windows.append(ComPtr<IZRNWindow>(w->AsWindow()));
    ASSERT_TRUE(w->WaitLoaded());
    EXPECT_TRUE(
        Eval(w, QStringLiteral("zrn_setglobal('k', 'v')"), E_FAIL).contains(QStringLiteral("not available")));
    EXPECT_TRUE(Eval(w, QStringLiteral("storage.set_data('', {x: 1})"), E_FAIL)
                    .contains(QStringLiteral("not available")));
    // The error text alone would not prove the refusal, so the global and the file are checked on
    // the host as well.
    EXPECT_EQ(GetPageGlobal(QStringLiteral("k")), QString());
    EXPECT_FALSE(QFile::exists(QDir(m_dir.path()).filePath(QStringLiteral("data3.json"))));
    // The closing 1 gives the script a plain result after the alert returns.
    Eval(w, QStringLiteral("alert('#python#print(1)'); 1"));
    // Code may arrive after Eval has returned, so the waiting events run before the list is
    // expected to be empty.
    ProcessPendingEvents();
    EXPECT_TRUE(w->codes.isEmpty()) << "a foreign page runs no script code of the program";

    // The counterpart: the same alert from an own page does deliver its code, so the empty list
    // above means a refusal.
    auto *own = new TCountingWindow(ServePage(QStringLiteral("/own.html"), QStringLiteral("<p>own</p>")),
                                    false, false, nullptr);
    m_windows.append(ComPtr<IZRNWindow>(own->AsWindow()));
    ASSERT_TRUE(own->WaitLoaded());
    Eval(own, QStringLiteral("alert('#python#print(1)'); 1"));
    // Delivery is not tied to the end of the script, hence a wait of up to five seconds.
    WaitUntil([&] { return !own->codes.isEmpty(); }, 5000);
    // The prefix is cut off and only the code behind it is passed on.
    EXPECT_EQ(own->codes, QStringList{QStringLiteral("print(1)")});
}

} // namespace
