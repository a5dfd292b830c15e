// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonValue>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtWebEngineCore/QWebEnginePage>

#include <functional>

class QWebEngineProfile;

// The page bridge: the global functions the program adds to its own pages
// (zrn_set_result, zrn_set_modalresult, zrn_sendmessage, zrn_getglobal,
// zrn_setglobal and the object `storage`), how their calls reach the host,
// the value conversions, the storage file and the small wait helpers the
// browser windows share. A page calls the host synchronously: the bridge
// script asks through the page's prompt hook, which the host answers before
// the page goes on. Only the program's local pages (file:, the program's
// scheme, its own data: and about: pages) get answers; any other origin
// gets an error thrown in the page. Main thread only.

// A message a page sent with zrn_sendmessage: its name and its arguments
// (booleans, integers, doubles, texts; anything else null).
class BROWSER_EXPORT TCEFProcessMessage : public QObject
{
    Q_OBJECT
    // for owners that know the message only as a QObject (the module files)
    Q_PROPERTY(QString name MEMBER Name CONSTANT)
    Q_PROPERTY(QVariantList arguments MEMBER Arguments CONSTANT)

public:
    TCEFProcessMessage(QString name, QVariantList arguments, QObject *parent = nullptr)
        : QObject(parent), Name(std::move(name)), Arguments(std::move(arguments))
    {}
    QString Name;
    QVariantList Arguments;
};

// --- value conversions ---

// A page value as text: an array as "[" + its items (quoted) joined by ", "
// + "]", an integer as its digits, null as empty text, anything else as its
// text, in double quotes when `quote`.
BROWSER_EXPORT QString V8ValueToText(const QJsonValue &value, bool quote);
// A page value as a message argument: booleans, integers, doubles and texts
// stay, anything else becomes null (an invalid QVariant).
BROWSER_EXPORT QVariant V8ValueToCefValue(const QJsonValue &value);
// A host value as a page argument: null stays null, integers and doubles
// stay numbers, a date becomes "YYYY-MM-DD", booleans stay, anything else its text.
BROWSER_EXPORT QJsonValue VariantToListValue(const QVariant &value);
// The text as a script literal (a JSON string), safe inside any script.
BROWSER_EXPORT QString JsonLiteral(const QString &text);

// --- the page side ---

// The bridge script every page of the browser profiles gets.
BROWSER_EXPORT QString PageBridgeScript();
// Adds the bridge to the profile's pages.
BROWSER_EXPORT void RegisterPageExtensions(QWebEngineProfile *profile);
// Whether a frame of `origin` in a page at `pageUrl` may use the bridge.
BROWSER_EXPORT bool IsBridgeOrigin(const QUrl &origin, const QUrl &pageUrl);
// The script that runs `script` and answers [0, text of its value] or
// [1, error name, error message] (a syntax error included).
BROWSER_EXPORT QString WrappedScript(const QString &script);
// The script that calls the page's global function with the arguments and
// answers [0, text of its value] or [1, error text]; a missing function
// answers "function window.<name> not found.".
BROWSER_EXPORT QString CallGlobalFunction(const QString &functionName, const QJsonArray &arguments);

// --- the values pages share ---

// Empty text when the key has none.
BROWSER_EXPORT QString GetPageGlobal(const QString &key);
// An empty value removes the key; answers the value now stored.
BROWSER_EXPORT QString SetPageGlobal(const QString &key, const QString &value);
BROWSER_EXPORT void ClearPageGlobals();

// --- the storage file ---

// The storage files of the pages, in the folder ZRN_WORDDIR names (the
// user's data folder of the program when it is not set): "data3.json" for an
// empty name; any other name must be a plain file name inside that folder.
// A file, read or written, is at most StorageFileLimit bytes.
class BROWSER_EXPORT TStorageHandler
{
public:
    static constexpr qint64 StorageFileLimit = 16 * 1024 * 1024;
    // The file's path, or empty with `error` set for a name that leaves the folder.
    static QString StoragePath(const QString &name, QString *error);
    // "storage_get_data" (the file's text, "{}" when missing or empty) and
    // "storage_set_data" (writes the text); other names do nothing. False
    // with `error` set when the name is refused or the file cannot be written.
    static bool Execute(const QString &name, const QStringList &arguments, QString *result, QString *error);
};

// --- files ---

// Empty when the file does not exist; else its UTF-8 text, each line followed by CR LF.
BROWSER_EXPORT QString ReadUtf8File(const QString &fileName);
// The text as UTF-8 lines, each followed by CR LF; false when it cannot be written.
BROWSER_EXPORT bool WriteUtf8File(const QString &fileName, const QString &text);

// --- waits and named events ---

// Runs the event loop until `done` answers true (true) or `ms` passed
// (false). Nothing else ends it early; callers add their own ends to `done`.
BROWSER_EXPORT bool WaitUntil(const std::function<bool()> &done, int ms);
// A named event of the process: made unset (a wait still open on the name ends first).
BROWSER_EXPORT void CreateSyncEvent(const QString &name);
// Waits until the event is set, then drops it; false after the browser's wait time.
BROWSER_EXPORT bool WaitSyncEvent(const QString &name);
// Sets the event; nothing happens when no event has the name.
BROWSER_EXPORT void SignalSyncEvent(const QString &name);
BROWSER_EXPORT bool SyncEventExists(const QString &name);
// The two texts of an exchange block (result, error), set together with the event of the name.
BROWSER_EXPORT void SendTextsToProcess(const QString &name, const QString &result, const QString &error);
// The texts of the block, which is dropped; false when there is none.
BROWSER_EXPORT bool TakeExchangeTexts(const QString &name, QString *result, QString *error);

// --- the page ---

// What a browser page reports to whoever owns it.
class BROWSER_EXPORT ICEFPageClient
{
public:
    virtual ~ICEFPageClient() = default;
    // A call of the bridge from an allowed frame: `operation` and its arguments.
    // Answers the value for the page (a text) or throws EZRNError for an error.
    virtual QJsonValue PageBridgeCall(const QString &operation, const QJsonArray &arguments);
    // Whether a frame of the origin may use the bridge (IsBridgeOrigin unless told otherwise).
    virtual bool PageBridgeAllowed(const QUrl &origin, const QUrl &pageUrl);
    // Whether a frame of the origin, not otherwise allowed, may send its messages (zrn_sendmessage).
    virtual bool PageMessagesAllowed(const QUrl &, const QUrl &) { return false; }
    // An alert: true when handled (not shown).
    virtual bool PageAlert(const QUrl &origin, const QString &message) = 0;
    // A confirm or prompt the bridge does not answer: true when handled.
    virtual bool PageDialog(const QUrl &, int, const QString &, const QString &, QString *) { return false; }
    virtual void PageConsole(const QString &) {}
};

// A page of the browser that hands its dialogs, bridge calls and console to its client.
class BROWSER_EXPORT TCEFPage : public QWebEnginePage
{
    Q_OBJECT

public:
    TCEFPage(QWebEngineProfile *profile, ICEFPageClient *client, QObject *parent);

    ICEFPageClient *Client() const { return m_client; }
    void SetClient(ICEFPageClient *client) { m_client = client; }
    // Whether the last load ended in a failure.
    bool LoadFailed() const { return m_failed; }
    bool Loading() const { return m_loading; }
    // Counts as loading from now until the load's end (a load asked for has not started yet).
    void MarkLoading() { m_loading = true; }
    void StartLoad(const QUrl &url)
    {
        m_loading = true;
        load(url);
    }

    // The answer of one bridge call (exposed for tests): the JSON text the page reads.
    QString AnswerBridge(const QUrl &origin, const QString &request);
    // Runs a script in the page; invoked by name from code that does not link
    // Qt WebEngine (module files that drive the program's pages).
    Q_INVOKABLE void RunScript(const QString &script) { runJavaScript(script); }

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    ICEFPageClient *m_client;
    bool m_failed = false;
    bool m_loading = false;
};

// The bridge's own operations that need no window: the globals and the storage.
BROWSER_EXPORT QJsonValue CommonBridgeCall(const QString &operation, const QJsonArray &arguments,
                                           bool *known);
