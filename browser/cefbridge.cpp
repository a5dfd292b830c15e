// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefbridge.h"

#include "browser/cefstart.h"
#include "framework/jobs/zrn_log.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringConverter>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>

#include <cmath>

namespace {

// The prefix of a bridge call in the page's prompt.
const QString s_bridgeTag = QStringLiteral("\u0001zrn-bridge\u0001");
// Markers of page values that JSON cannot carry (dates, objects).
const QString s_bridgeDate = QStringLiteral("\u0001d");
// Marks objects, functions, symbols, big integers and the numbers NaN and Infinity. The page sends
// them as an object with this one key, whose value is the String() text.
const QString s_bridgeObject = QStringLiteral("\u0001o");

// True for whole numbers from -2147483647 to 2147483647: 3.0 passes, while 2.5, -2147483648 and
// NaN do not. The page code in WrappedScript uses the same bounds, so both sides agree on what is
// an integer.
bool BridgeIsInt32(double d)
{
    return std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= 2147483647.0;
}

// Integers are printed without exponent or fraction; other numbers get the fewest digits that read
// back as the same double, so 0.1 stays 0.1.
QString BridgeNumberText(double d)
{
    if (BridgeIsInt32(d))
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// One table for the whole process, so a value set by one page is seen by every other page until
// ClearPageGlobals.
QHash<QString, QString> &BridgeGlobals()
{
    static QHash<QString, QString> values;
    return values;
}

// State of one named event. When hasTexts is set, the entry also carries an answer and has to
// outlive the wait until TakeExchangeTexts collects it.
struct TSyncEventState
{
    bool set = false;
    bool hasTexts = false;
    QString result, error;
};

QHash<QString, TSyncEventState> &BridgeEvents()
{
    static QHash<QString, TSyncEventState> events;
    return events;
}

// An argument the page left out reads as empty text, the same as null, so callers need not check
// the count.
QString BridgeArgText(const QJsonArray &arguments, int i)
{
    return i < arguments.size() ? V8ValueToText(arguments.at(i), false) : QString();
}

} // namespace

// --- value conversions -----------------------------------------------------------------------------

QString V8ValueToText(const QJsonValue &value, bool quote)
{
    // Quotes are for array items only: text at the top level stays bare. The list "a", 1, 2.5,
    // null becomes ["a", 1, "2.5", ]. Quotes inside a text are not escaped, so the result is for
    // display or plain passing and is not JSON.
    QString text;
    switch (value.type()) {
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items.append(V8ValueToText(item, true));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case QJsonValue::Double:
        // An int32 leaves here and so gets no quotes even inside an array; other numbers go on to
        // the quoting at the end.
        if (BridgeIsInt32(value.toDouble()))
            return BridgeNumberText(value.toDouble());
        text = BridgeNumberText(value.toDouble());
        break;
    // Returns before the quoting, so a null inside an array leaves an empty place between the
    // commas.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::String:
        text = value.toString();
        break;
    case QJsonValue::Object: {
        const QJsonObject o = value.toObject();
        text = o.contains(s_bridgeDate)     ? o.value(s_bridgeDate).toString()
               : o.contains(s_bridgeObject) ? o.value(s_bridgeObject).toString()
                                            : QStringLiteral("[object Object]");
        break;
    }
    }
    return quote ? u'"' + text + u'"' : text;
}

// Keeps the type where one fits: 5 becomes an int, 5.5 and 3000000000 a double, and a date the
// text the page made of it. Null, arrays and other objects give an invalid QVariant.
QVariant V8ValueToCefValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        if (BridgeIsInt32(value.toDouble()))
            return int(value.toDouble());
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object:
        if (value.toObject().contains(s_bridgeDate))
            return value.toObject().value(s_bridgeDate).toString();
        return {};
    default:
        return {};
    }
}

// The way back, from program values to JSON. Integers and doubles stay numbers and booleans stay
// booleans, dates become yyyy-MM-dd text, and other types go through toString().
QJsonValue VariantToListValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        // The time of day is dropped on purpose of the format: 2024-03-05 14:30 is sent as
        // 2024-03-05.
        return value.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::Bool:
        return value.toBool();
    default:
        return value.toString();
    }
}

QString JsonLiteral(const QString &text)
{
    // QJsonDocument takes only an array or an object at its top, so the text travels in an array
    // of one. The result includes its own quotes and can be pasted into script source as it is.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // the array's brackets off; the line and paragraph separators escaped for older parsers
    QString literal = QString::fromUtf8(array.mid(1, array.size() - 2));
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"))
        .replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

// --- the page side ---------------------------------------------------------------------------------

QString PageBridgeScript()
{
    // Each function packs its name and arguments into a JSON list and passes it, behind the tag,
    // to window.prompt. A prompt blocks the page until it is answered, which lets these functions
    // return values directly. The answer holds either r, the result, or e, an error text that is
    // thrown in the page. The check at the top makes a second run in the same window do nothing.
    // An existing window.storage object is kept and gets its methods added.
    static const QString script = QStringLiteral(R"JS((function () {
  'use strict';
  if (window.zrn_sendmessage && window.zrn_sendmessage.zrnBridge) return;
  var TAG = TAGVALUE;
  function pre(v) {
    if (v === undefined || v === null) return null;
    if (Array.isArray(v)) return v.map(pre);
    if (v instanceof Date) return {'\u0001d': String(v)};
    var t = typeof v;
    if (t === 'number' && !isFinite(v)) return {'\u0001o': String(v)};
    if (t === 'object' || t === 'function' || t === 'symbol' || t === 'bigint')
      return {'\u0001o': String(v)};
    return v;
  }
  function call(op, args) {
    var list = [op];
    for (var i = 0; i < args.length; ++i) list.push(pre(args[i]));
    var answer = window.prompt(TAG + JSON.stringify(list), '');
    if (answer === null || answer === undefined) throw new Error('zrn: the program did not answer ' + op);
    var a = JSON.parse(answer);
    if (a.e !== undefined) throw new Error(a.e);
    return a.r;
  }
  window.zrn_set_result = function (result, hwnd, vid) { call('zrn_set_result', [result, hwnd, vid]); };
  window.zrn_set_modalresult = function (result, hwnd, mr) { call('zrn_set_modalresult', [result, hwnd, mr]); };
  window.zrn_sendmessage = function () { call('zrn_sendmessage', arguments); return ''; };
  window.zrn_sendmessage.zrnBridge = true;
  window.zrn_getglobal = function (key) { return call('zrn_getglobal', [key]); };
  window.zrn_setglobal = function (key, value) { return call('zrn_setglobal', [key, value]); };
  window.storage_get_data = function (f) { return call('storage_get_data', [f]); };
  window.storage_set_data = function (f, text) { call('storage_set_data', [f, text]); };
  var s = (typeof window.storage === 'object' && window.storage) ? window.storage : {};
  if (!Array.isArray(s.events)) s.events = [];
  s.execute = function (eventname) {
    var results = [];
    for (var i = 0; i < s.events.length; ++i) {
      try { results.push(s.events[i](s, eventname)); }
      catch (e) {
        try { window.zrn_sendmessage('log', 'storage.execute', String(e && e.name), String(e && e.message)); }
        catch (x) {}
        return results;
      }
    }
    return results;
  };
  s.get_data = function (f) { return JSON.parse(window.storage_get_data(f === undefined || f === null ? '' : String(f))); };
  s.set_data = function (f, data) { window.storage_set_data(f === undefined || f === null ? '' : String(f), JSON.stringify(data)); };
  window.storage = s;
})();)JS")
                                      .replace(QStringLiteral("TAGVALUE"), JsonLiteral(s_bridgeTag));
    return script;
}

void RegisterPageExtensions(QWebEngineProfile *profile)
{
    if (!profile)
        return;
    QWebEngineScript script;
    script.setName(QStringLiteral("zrn.bridge"));
    script.setSourceCode(PageBridgeScript());
    // Runs before the page's own scripts, so they find the functions at their first line. The main
    // world is needed for the same reason: functions set in an isolated world would not be visible
    // to the page.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    profile->scripts()->insert(script);
}

// Local schemes pass whatever the page is. An origin without a real address is judged by the page
// around it: a data: frame passes in a file: page and is refused in an https: page. An https:
// origin is refused everywhere, even inside a local page.
bool IsBridgeOrigin(const QUrl &origin, const QUrl &pageUrl)
{
    static const QStringList local{QStringLiteral("file"), QString::fromLatin1(BrowserUrlScheme),
                                   QStringLiteral("qrc")};
    const QString scheme = origin.scheme().toLower();
    if (local.contains(scheme))
        return true;
    // an opaque origin (data:, about:blank) counts only inside a page of the program
    const bool opaque = origin.isEmpty() || origin.toString() == QLatin1String("null") ||
                        scheme == QLatin1String("data") || scheme == QLatin1String("about");
    const QString page = pageUrl.scheme().toLower();
    return opaque &&
           (local.contains(page) || page == QLatin1String("data") || page == QLatin1String("about"));
}

QString WrappedScript(const QString &script)
{
    // The script goes in as a string literal, so even its syntax errors are caught and reported.
    // Calling eval indirectly runs it in the global scope, where its var declarations become
    // visible to later scripts. The answer is a list: 0 and the text of the value, or 1, the
    // error's name and its message. The inner function t follows the quoting rules of
    // V8ValueToText.
    return QStringLiteral(R"JS((function () {
  function t(v, q) {
    if (v === undefined || v === null) return '';
    if (Array.isArray(v)) { var p = []; for (var i = 0; i < v.length; ++i) p.push(t(v[i], true)); return '[' + p.join(', ') + ']'; }
    if (typeof v === 'number' && Number.isInteger(v) && Math.abs(v) <= 2147483647) return String(v);
    var s = String(v);
    return q ? '"' + s + '"' : s;
  }
  try { var v = (0, eval)(%1); return [0, t(v, false)]; }
  catch (e) {
    console.log('error', e);
    return [1, String(e && e.name !== undefined ? e.name : 'Error'), String(e && e.message !== undefined ? e.message : e)];
  }
})())JS")
        .arg(JsonLiteral(script));
}

QString CallGlobalFunction(const QString &functionName, const QJsonArray &arguments)
{
    const QString args = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    // Both places are filled by one arg() call, so a %2 inside the function name stays as it is;
    // two chained calls would replace it. An error comes back as 1 and one message, without the
    // separate name that WrappedScript gives. Null arguments reach the function as empty text.
    return QStringLiteral(R"JS((function (name, args) {
  var f = window[name];
  if (f === undefined || f === null) return [1, 'function window.' + name + ' not found.'];
  try {
    var v = f.apply(window, args.map(function (x) { return x === null ? '' : String(x); }));
    return [0, (v === undefined || v === null) ? '' : String(v)];
  } catch (e) { return [1, String(e && e.message !== undefined ? e.message : e)]; }
})(%1, %2))JS")
        .arg(JsonLiteral(functionName), args);
}

// --- the values pages share ------------------------------------------------------------------------

QString GetPageGlobal(const QString &key)
{
    return BridgeGlobals().value(key);
}

// Setting an empty value removes the key, so an empty value and a missing key look the same to
// readers. The return value is read back from the table.
QString SetPageGlobal(const QString &key, const QString &value)
{
    if (value.isEmpty())
        BridgeGlobals().remove(key);
    else
        BridgeGlobals().insert(key, value);
    return GetPageGlobal(key);
}

void ClearPageGlobals()
{
    BridgeGlobals().clear();
}

// --- the storage file ------------------------------------------------------------------------------

QString TStorageHandler::StoragePath(const QString &name, QString *error)
{
    // An empty name means the default file. A refused name gives an empty path, which Execute
    // takes as failure.
    const QString file = name.isEmpty() ? QStringLiteral("data3.json") : name;
    // a plain name only: no folder, no way up, nothing absolute
    if (file.contains(u'/') || file.contains(u'\\') || file == QLatin1String(".") ||
        file == QLatin1String("..") || file.contains(QChar(0))) {
        if (error)
            *error = QStringLiteral("Недопустимое имя файла хранилища: %1").arg(name);
        return {};
    }
    // Read at each call, so a changed variable takes effect with the next storage call.
    QString folder = qEnvironmentVariable("ZRN_WORDDIR");
    // without the variable the user's data folder, never the root of the disk nor the current folder
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
                 LogApplicationName();
    return QDir(folder).filePath(file);
}

// False means failure, with the reason in error. A name that is not a storage operation is no
// failure: it gives true and an empty result.
bool TStorageHandler::Execute(const QString &name, const QStringList &arguments, QString *result,
                              QString *error)
{
    if (result)
        result->clear();
    if (name != QLatin1String("storage_get_data") && name != QLatin1String("storage_set_data"))
        return true;
    const QString path = StoragePath(arguments.value(0), error);
    if (path.isEmpty())
        return false;
    if (name == QLatin1String("storage_get_data")) {
        // Checked before reading, so that an oversized file is never loaded into memory. A missing
        // file has size 0 and passes.
        if (QFileInfo(path).size() > StorageFileLimit) {
            if (error)
                *error = QStringLiteral("Файл хранилища %1 больше %2 байт").arg(path).arg(StorageFileLimit);
            return false;
        }
        const QString text = ReadUtf8File(path);
        if (result)
            *result = text.trimmed().isEmpty() ? QStringLiteral("{}") : text;
        return true;
    }
    // The limit is in UTF-8 bytes, not characters: a Cyrillic letter counts as two.
    if (arguments.value(1).toUtf8().size() > StorageFileLimit) {
        if (error)
            *error = QStringLiteral("Данные для хранилища больше %1 байт").arg(StorageFileLimit);
        return false;
    }
    // The folder may not exist before the first write; without it the file could not be opened.
    QDir().mkpath(QFileInfo(path).path());
    if (!WriteUtf8File(path, arguments.value(1))) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл хранилища %1").arg(path);
        return false;
    }
    return true;
}

// --- files -----------------------------------------------------------------------------------------

QString ReadUtf8File(const QString &fileName)
{
    // A file that cannot be opened gives the same empty text as an empty one, so callers cannot
    // tell them apart.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Brings line ends to CR LF and ends the last line too: "a\nb" becomes "a\r\nb\r\n". The empty
    // piece after a final line feed is dropped, otherwise each read would add a blank line.
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString joined;
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        joined += line + QStringLiteral("\r\n");
    }
    return joined;
}

bool WriteUtf8File(const QString &fileName, const QString &text)
{
    // Works on a copy, as replace() changes the string it is called on. CR LF is folded to LF
    // first so that it is not doubled on writing. Text with or without a final line end gives the
    // same bytes, and empty text is written as one empty line.
    QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves the old file whole. commit() also reports errors of the earlier write(), which is why
    // that result is not tested.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

// --- waits and named events ------------------------------------------------------------------------

bool WaitUntil(const std::function<bool()> &done, int ms)
{
    // The condition is tested before the clock, so one that already holds gives true even with ms
    // at 0. Events are processed while waiting, so other handlers, including those that signal the
    // event, run inside this call and may change shared state.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return false;
        // A pass gets at most 20 ms, or what is left if less, so the condition is looked at again
        // soon: with 7 ms left the pass gets 7.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                        int(qMin<qint64>(left, 20)));
    }
    return true;
}

// An existing event of this name is replaced, which clears its signal and drops texts nobody took.
void CreateSyncEvent(const QString &name)
{
    BridgeEvents().insert(name, TSyncEventState());
}

bool WaitSyncEvent(const QString &name)
{
    // The event has to be made before the wait; an unknown name fails at once instead of running
    // to the time limit.
    if (!BridgeEvents().contains(name))
        return false;
    const bool set = WaitUntil(
        [&] {
            // Looked up anew each time, because handlers run during the wait may add or remove
            // entries and make a kept iterator invalid. A vanished entry ends the wait too.
            const auto it = BridgeEvents().constFind(name);
            return it == BridgeEvents().constEnd() || it->set;
        },
        BrowserWaitMilliseconds());
    // The wait also succeeds when the entry has vanished, so the flag is read again; a missing
    // entry gives a default state, which is not set.
    const bool wasSet = set && BridgeEvents().value(name).set;
    // A plain event is used up by its wait, even after a timeout. One with texts stays for
    // TakeExchangeTexts.
    if (!BridgeEvents().value(name).hasTexts)
        BridgeEvents().remove(name);
    return wasSet;
}

// A signal for an unknown name is ignored, so one that comes after the waiter gave up leaves no
// entry behind.
void SignalSyncEvent(const QString &name)
{
    const auto it = BridgeEvents().find(name);
    if (it != BridgeEvents().end())
        it->set = true;
}

bool SyncEventExists(const QString &name)
{
    return BridgeEvents().contains(name);
}

void SendTextsToProcess(const QString &name, const QString &result, const QString &error)
{
    if (name.isEmpty())
        return;
    // Unlike SignalSyncEvent, this makes the entry if there is none, so texts that arrive without
    // a waiter are still kept.
    TSyncEventState &state = BridgeEvents()[name];
    state.result = result;
    state.error = error;
    state.hasTexts = true;
    state.set = true;
}

bool TakeExchangeTexts(const QString &name, QString *result, QString *error)
{
    const auto it = BridgeEvents().constFind(name);
    if (it == BridgeEvents().constEnd() || !it->hasTexts)
        return false;
    // Copied out before the removal below, which ends the life of the entry the iterator points
    // to. A second call for the same name returns false.
    if (result)
        *result = it->result;
    if (error)
        *error = it->error;
    BridgeEvents().remove(name);
    return true;
}

// --- the page --------------------------------------------------------------------------------------

QJsonValue ICEFPageClient::PageBridgeCall(const QString &operation, const QJsonArray &)
{
    // The default for clients without operations of their own. AnswerBridge catches this error,
    // and the page sees it as a thrown Error.
    throw EZRNError(QStringLiteral("zrn: %1 is not available in this page").arg(operation));
}

bool ICEFPageClient::PageBridgeAllowed(const QUrl &origin, const QUrl &pageUrl)
{
    return IsBridgeOrigin(origin, pageUrl);
}

// Answers the operations that are the same for all pages. The known flag is needed because an
// empty answer is also a valid one; when it is false the caller passes the operation to the page's
// client. A storage failure is thrown, not returned.
QJsonValue CommonBridgeCall(const QString &operation, const QJsonArray &arguments, bool *known)
{
    *known = true;
    if (operation == QLatin1String("zrn_getglobal"))
        return GetPageGlobal(BridgeArgText(arguments, 0));
    if (operation == QLatin1String("zrn_setglobal"))
        return SetPageGlobal(BridgeArgText(arguments, 0), BridgeArgText(arguments, 1));
    if (operation == QLatin1String("storage_get_data") || operation == QLatin1String("storage_set_data")) {
        QString result, error;
        if (!TStorageHandler::Execute(operation, {BridgeArgText(arguments, 0), BridgeArgText(arguments, 1)},
                                      &result, &error))
            throw EZRNError(error);
        return result;
    }
    *known = false;
    return {};
}

TCEFPage::TCEFPage(QWebEngineProfile *profile, ICEFPageClient *client, QObject *parent)
    : QWebEnginePage(profile, parent), m_client(client)
{
    // Both flags are set anew at the start, so a failed earlier load is not taken for the state of
    // the current one.
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        m_loading = true;
        m_failed = false;
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loading = false;
        m_failed = !ok;
    });
}

// Turns one request into one JSON answer. For example, ["zrn_getglobal","k"] is split into the
// operation and the arguments ["k"], and the answer is {"r":"..."} with the stored value. Any
// EZRNError on the way, from parsing to the client's own code, becomes {"e":"..."}, so the page
// gets an exception with that text.
QString TCEFPage::AnswerBridge(const QUrl &origin, const QString &request)
{
    QJsonObject answer;
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(request.toUtf8());
        const QJsonArray list = doc.array();
        if (!doc.isArray() || list.isEmpty() || !list.at(0).isString())
            throw EZRNError(QStringLiteral("zrn: a malformed call"));
        const QString operation = list.at(0).toString();
        // Messages have a permission of their own: a client may accept zrn_sendmessage from an
        // origin that gets none of the other functions.
        const bool messageOnly = m_client && operation == QLatin1String("zrn_sendmessage") &&
                                 m_client->PageMessagesAllowed(origin, url());
        // Without a client every call is refused, which also makes the use of m_client below
        // valid.
        if (!m_client || (!messageOnly && !m_client->PageBridgeAllowed(origin, url()))) {
            LogError(QStringLiteral("CEF: a call of %1 from %2 refused").arg(operation, origin.toString()),
                     2);
            throw EZRNError(QStringLiteral("zrn: the program's functions are not available to %1")
                                .arg(origin.toString()));
        }
        QJsonArray arguments;
        for (qsizetype i = 1; i < list.size(); ++i)
            arguments.append(list.at(i));
        bool known = false;
        // Shared operations come first, so a client cannot replace them and is asked only about
        // the rest.
        QJsonValue value = CommonBridgeCall(operation, arguments, &known);
        if (!known)
            value = m_client->PageBridgeCall(operation, arguments);
        answer.insert(QStringLiteral("r"), value);
    } catch (const EZRNError &e) {
        answer.insert(QStringLiteral("e"), e.message());
    }
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// True from the client means it has dealt with the message; otherwise the engine's own box is
// shown.
void TCEFPage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (m_client && m_client->PageAlert(securityOrigin, msg))
        return;
    QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool TCEFPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    QString ignored;
    // Kind 1 is a question and kind 2, used by the prompt below, asks for text. False from the
    // client does not mean "no" to the page: the engine's own dialog then asks.
    if (m_client && m_client->PageDialog(securityOrigin, 1, msg, QString(), &ignored))
        return true;
    return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool TCEFPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                QString *result)
{
    // Bridge calls are picked out before any dialog code, so they never appear to the user. True
    // makes the page's prompt return the answer text; false would give it null, which the page
    // script reports as no answer. The origin is that of the calling frame, so a frame is judged
    // by its own address.
    if (msg.startsWith(s_bridgeTag)) {
        *result = AnswerBridge(securityOrigin, msg.mid(s_bridgeTag.size()));
        return true;
    }
    if (m_client && m_client->PageDialog(securityOrigin, 2, msg, defaultValue, result))
        return true;
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

// Only the text is passed on; level, line and source are dropped.
void TCEFPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int,
                                        const QString &)
{
    if (m_client)
        m_client->PageConsole(message);
}
