// SPDX-License-Identifier: GPL-3.0-or-later
// The registry checks of box 44's documents: the registry pages' callbacks
// against a registry the test serves on 127.0.0.1 (HTTP and HTTPS), the
// registry manager and its check queues, the statuses' rules, and the
// scripts' module fsa in the running program.
#include "browser/cefmanager.h"
#include "browser/fsacallbacks.h"
#include "browser/fsamanager.h"
#include "browser/g44certs.h"
#include "browser/tests/browserfixture.h"
#include "browser/tests/fsaregistry.h"
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/tests/program_fixture.h"
#include "declaration/windows/gtdwindow.h"
#include "framework/controls/gpanel.h"
#include "printing/texts/printsinstall.h"
#include "platform/db/field.h"
#include "services/modules/programfolder.h"
#include "services/python/pybridge.h"
#include "services/startup/browserstart.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

using namespace browser_test;
using namespace fsa_test;

namespace {

// The Cyrillic letter pair in the number decides the registry: Д- for declarations, С- for
// certificates. The second number is not added to any registry here, so a search for it must come
// back as not found.
const QString s_declaration = QStringLiteral("ЕАЭС N RU Д-RU.РА01.В.12345/23");
const QString s_missing = QStringLiteral("ЕАЭС N RU Д-RU.РА01.В.99999/23");
const QString s_certificate = QStringLiteral("ЕАЭС RU С-RU.АБ12.В.00042/22");

// Builds one answer of the registry. The two registries name the same things differently, so the
// caller gives the keys: declDate and declType for declarations, date and certType for
// certificates. The type's text is the same for both.
QJsonObject RegistryDocument(const QString &number, int status, const char *dateKey, const char *typeKey)
{
    return {{QStringLiteral("number"), number},
            {QStringLiteral("idStatus"), status},
            {QLatin1String(dateKey), QStringLiteral("2023-01-15")},
            {QLatin1String(typeKey), QStringLiteral("Декларация о соответствии ЕАЭС")}};
}

// The registry's own page searching once the program's scripts are in, and the
// user ticking the first document found and choosing it (or giving up after 15 s).
const QByteArray kUserPicksTheFirstDocument =
    "var t = setInterval(function () { if (!window.zrn_fsa_loaded) return; clearInterval(t);"
    "  var x = new XMLHttpRequest(); x.open('GET', '/api/v1/rds/common/declarations/get'); x.send(); }, 100);"
    "setInterval(function () { var b = document.querySelector('#zrn_fsa_choice input');"
    "  if (b) { b.checked = true; document.getElementById('zrn_fsa_select').click(); } }, 200);"
    "setTimeout(function () { alert('#2#'); }, 15000);";

// --- the rules -------------------------------------------------------------------------------------

TEST(TdmCerts, NamesTheStatusCodes)
{
    // Codes 98, 99 and 100 stand for the states of a check (running, server out of reach, not
    // found). 7 stands for a code without a name, which must still give a text.
    const QList<QPair<int, const char *>> cases{
        {6, "Действует"},         {14, "Прекращён"},          {42, "Ожидает проверки оператора реестра"},
        {98, "Проверка"},         {99, "Сервер не доступен"}, {100, "Не найден"},
        {7, "Неизвестный статус"}};
    for (const auto &[code, name] : cases)
        EXPECT_EQ(TdmCerts::StatusName(code), QString::fromUtf8(name)) << code;
    EXPECT_LE(TdmCerts::StatusName(10).size(), 64) << "the longest name fits STATUS_NAME";
    // The name of code 10 is longer than 32 characters, so the column needs its full 64; a shorter
    // field would cut it.
    EXPECT_GT(TdmCerts::StatusName(10).size(), 32);
}

TEST(TdmCerts, TakesTheRegistryFromTheNumber)
{
    EXPECT_EQ(TdmCerts::CheckKindOf(s_declaration), 3);
    EXPECT_EQ(TdmCerts::CheckKindOf(s_certificate), 4);
    // Both letter pairs occur in this number. The declaration wins because Д- is looked for first,
    // wherever it stands in the text.
    EXPECT_EQ(TdmCerts::CheckKindOf(QStringLiteral("RU С-Д-1")), 3) << "Д- first";
    // The Latin D- and C- look like the registry's letters but are other characters, and the
    // answer is -1, as it is for an empty number.
    EXPECT_EQ(TdmCerts::CheckKindOf(QStringLiteral("RU D-RU.1 C-1")), -1) << "Latin letters are no registry";
    EXPECT_EQ(TdmCerts::CheckKindOf(QString()), -1);
}

TEST(TdmCerts, MarksTheDocumentsUnavailableUnderTheirRegistrationDate)
{
    // A document the registry could not be asked about gets the code as idStatus and its
    // registration date as declDate, turned from 15.01.2023 to 2023-01-15. Fields such as searchid
    // stay, so the entry can still be matched with its request.
    const QString marked = TdmCerts::MarkUnavailable(
        QStringLiteral("[{\"number\":\"Д-1\",\"regdate\":\"15.01.2023\",\"searchid\":\"x\"}]"), 99);
    const QJsonObject o = QJsonDocument::fromJson(marked.toUtf8()).array().at(0).toObject();
    EXPECT_EQ(o.value(QStringLiteral("idStatus")).toInt(), 99);
    EXPECT_EQ(o.value(QStringLiteral("declDate")).toString(), QStringLiteral("2023-01-15"));
    EXPECT_EQ(o.value(QStringLiteral("searchid")).toString(), QStringLiteral("x"));
    // Text that is no array, or an array whose entries are no objects, gives an empty text instead
    // of a partly marked list.
    EXPECT_EQ(TdmCerts::MarkUnavailable(QStringLiteral("{\"number\":1}"), 99), QString());
    EXPECT_EQ(TdmCerts::MarkUnavailable(QStringLiteral("[1]"), 99), QString());
}

TEST(FsaSelectedDocuments, GivesTheBoxFieldsFromTheFirstKeyPresent)
{
    // The first document has both date keys: declDate is taken and the date of 2000 ignored. The
    // second has only `date`, with a time behind it, and of that just the day is kept.
    const QVariantList docs = FsaSelectedDocuments(QStringLiteral(
        "[{\"number\":\"Д-1\",\"declDate\":\"2023-01-15\",\"date\":\"2000-01-01\",\"declType\":\"ДС\"},"
        "{\"number\":\"С-2\",\"date\":\"2022-12-31T00:00:00\",\"certType\":\"СС\"}]"));
    ASSERT_EQ(docs.size(), 2);
    EXPECT_EQ(docs[0].toMap().value(QStringLiteral("G442")), QStringLiteral("Д-1"));
    EXPECT_EQ(docs[0].toMap().value(QStringLiteral("G443")).toDate(), QDate(2023, 1, 15));
    EXPECT_EQ(docs[0].toMap().value(QStringLiteral("G444")), QStringLiteral("ДС"));
    EXPECT_EQ(docs[1].toMap().value(QStringLiteral("G443")).toDate(), QDate(2022, 12, 31));
    EXPECT_EQ(docs[1].toMap().value(QStringLiteral("G444")), QStringLiteral("СС"));
}

// --- the check queues ------------------------------------------------------------------------------

// A registry manager that records the checks asked of it.
class TRecordingManager final : public TInterfacedObject<IFSAManager>
{
public:
    HRESULT OpenRegistryWindow(int, IZRNWindow **) override { return E_NOTIMPL; }
    int GetVersion() override { return 1; }
    HRESULT GetRegistryURL(int, QString *) override { return E_NOTIMPL; }
    HRESULT SelectDocuments(int, QString *) override { return E_NOTIMPL; }
    // Notes the kind and the text and starts nothing. The window goes out by Detach, so its
    // reference passes to the caller, who has to release it.
    HRESULT CheckDocuments(int kind, const QString &text, int, IFSAListener *, IFSAWindow **window) override
    {
        checks.append({kind, text});
        *window = ComPtr<IFSAWindow>(MakeCom<TFSAWindow>(nullptr)).Detach();
        return S_OK;
    }
    HRESULT NewCheckManager(IFSACheckManager **) override { return E_NOTIMPL; }
    QList<QPair<int, QString>> checks;
};

TEST(TFSACheckManager, RunChecksEveryQueuedDocumentOncePerRegistry)
{
    // it used to check only the first entry of each queue and keep the queues
    auto manager = MakeCom<TRecordingManager>();
    auto checks = MakeCom<TFSACheckManager>(manager.get());
    // Kind 1 has no check queue; it is refused with E_INVALIDARG, and nothing of it turns up in
    // the checks below.
    EXPECT_EQ(checks->AddDocument(1, QStringLiteral("[]")), E_INVALIDARG);
    checks->AddDocument(3, QStringLiteral("[{\"number\":\"Д-1\"}]"));
    checks->AddDocument(3, QStringLiteral("[{\"number\":\"Д-2\"}]"));
    checks->AddDocument(4, QStringLiteral("[{\"number\":\"С-3\"}]"));
    ASSERT_EQ(checks->Run(0, nullptr), S_OK);
    // Three calls of AddDocument lead to two checks: the arrays of one registry are joined into a
    // single array, in the order they were added, and declarations come before certificates.
    ASSERT_EQ(manager->checks.size(), 2);
    EXPECT_EQ(manager->checks[0],
              qMakePair(3, QStringLiteral("[{\"number\":\"Д-1\"},{\"number\":\"Д-2\"}]")));
    EXPECT_EQ(manager->checks[1], qMakePair(4, QStringLiteral("[{\"number\":\"С-3\"}]")));
    // Run empties both queues, which is why the second Run below finds nothing to ask for and the
    // number of checks stays at 2.
    EXPECT_EQ(checks->Queued(3) + checks->Queued(4), 0);
    // The window a check returned stays available under its registry's number after the run.
    EXPECT_TRUE(checks->CheckWindow(3));
    ASSERT_EQ(checks->Run(0, nullptr), S_OK);
    EXPECT_EQ(manager->checks.size(), 2) << "nothing is checked twice";
}

// --- the pages -------------------------------------------------------------------------------------

// What the registry pages told their listener.
class TRecordingListener final : public TInterfacedObject<IFSAListener>
{
public:
    HRESULT Done(const QString &text, int count) override
    {
        done.append(text);
        doneCount = count;
        return S_OK;
    }
    // Statuses and searches grow together, so entries with the same index belong to the same call.
    HRESULT Status(const QString &search, int code, const QString &text, QObject *) override
    {
        statuses.append({code, text});
        searches.append(search);
        return S_OK;
    }
    QStringList done;
    // The value -1 tells "not called yet" from a finished check that found 0 documents.
    int doneCount = -1;
    QList<QPair<int, QString>> statuses;
    QStringList searches;
};

// The host of these tests: the settings with the registry's address, the browser manager and the registry
// manager.
class FSATestHost
{
public:
    // Both managers are made and initialised before the service query is put in place, so a
    // service asked for through it is ready for use. The registry address goes into the settings
    // first and may be empty.
    explicit FSATestHost(const QString &registry) : config(MakeCom<TTestConfig>())
    {
        config->values.insert(QStringLiteral("Настройки\\Прочие|АдресРеестровФСА"), registry);
        browser = MakeCom<TZRNCEFManager>();
        browser->Initialize();
        manager = MakeCom<TFSAManager>();
        manager->Initialize();
        // The query replaces the one of the process and captures this object, so the host must
        // stay where it is for as long as the query is installed; the previous one is kept for the
        // destructor.
        m_previous = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IZRNConfig>)
                return config->QueryInterface(iid, object);
            if (iid == IIDOf<IZRNCEFManager>)
                return browser->QueryInterface(iid, object);
            if (iid == IIDOf<IFSAManager>)
                return manager->QueryInterface(iid, object);
            // Services the registry pages do not need are refused, so that a test does not reach
            // into some other host by accident.
            return E_NOINTERFACE;
        });
    }
    // Puts the earlier query back first; the members it answered with are released after that.
    ~FSATestHost() { SetHostServerQuery(m_previous); }
    ComPtr<TTestConfig> config;
    ComPtr<TZRNCEFManager> browser;
    ComPtr<TFSAManager> manager;

private:
    THostServerQuery m_previous;
};

// The tests run once over HTTP and once over HTTPS; the parameter is true for HTTPS.
class FSARegistryBrowser : public BrowserTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        // The registry pages' scripts are loaded from the program's folder, which is not the
        // folder of the test itself.
        SetModuleProgramFolder(qEnvironmentVariable("DECLDESK_BIN_DIR"));
        if (GetParam()) {
            // Without a certificate the HTTPS server has nothing to present, so the test stops
            // here with the reason instead of failing later on a page that does not load.
            ASSERT_TRUE(TestCertificate().ok) << "openssl could not make the test certificate";
        }
        server = std::make_unique<TRegistryServer>(GetParam());
        // The host needs the address of the running server, so the server is made first.
        host = std::make_unique<FSATestHost>(server->Address());
        listener = MakeCom<TRecordingListener>();
    }
    void TearDown() override
    {
        // The base class clears up while the host still answers for its services; only then is the
        // host dropped and the program folder reset.
        BrowserTest::TearDown();
        host.reset();
        SetModuleProgramFolder(QString());
    }
    // Gives the script's result, or "name:message" if it failed. An error thus shows up in the
    // comparison that follows and cannot be taken for an empty result.
    QString Eval(TCEFWindow *w, const QString &script)
    {
        QString result, name, message;
        w->ExecuteScriptWait(script, &result, &name, &message);
        return message.isEmpty() ? result : name + u':' + message;
    }
    // Waits until the page's expression is true.
    bool PageWait(TCEFWindow *w, const QString &condition, int ms = 10000)
    {
        // A JavaScript boolean arrives as the text "true". A script that fails, perhaps because
        // the page is not there yet, gives another text and is simply tried again until the time
        // is up.
        return WaitUntil([&] { return Eval(w, condition) == QLatin1String("true"); }, ms);
    }

    std::unique_ptr<TRegistryServer> server;
    std::unique_ptr<FSATestHost> host;
    ComPtr<TRecordingListener> listener;
};

TEST_P(FSARegistryBrowser, InjectsTheScriptsOnlyIntoRegistryPagesThatLoaded)
{
    const auto callback = TFSACallback::Create<TRDSCallback>(listener.get());
    TCEFWindow *page = Open(server->Address() + QStringLiteral("/rds/declaration"), callback.get());
    // The scripts go in after the page has loaded, so their flag is polled and not read once.
    EXPECT_TRUE(PageWait(page, QStringLiteral("window.zrn_fsa_loaded === true")));
    EXPECT_EQ(Eval(page, QStringLiteral("window.zrn_fsa_version")), QStringLiteral("1.0"));

    server->pageStatus = 404;
    TCEFWindow *missing = Open(server->Address() + QStringLiteral("/rds/declaration"), callback.get());
    // Nothing announces that scripts were left out, so the test gives them half a second in which
    // they could have appeared.
    QTest::qWait(500);
    // String() turns a missing value into the text "undefined"; read directly, it would come back
    // as an empty text.
    EXPECT_EQ(Eval(missing, QStringLiteral("String(window.zrn_fsa_loaded)")), QStringLiteral("undefined"));

    // a page of another origin gets nothing, and its messages do not reach the listener
    TRegistryServer other(GetParam());
    // The second server has the same path but another port, which makes it another origin, and it
    // is opened with the same callback. What differs is the address alone.
    TCEFWindow *foreign = Open(other.Address() + QStringLiteral("/rds/declaration"), callback.get());
    QTest::qWait(500);
    EXPECT_EQ(Eval(foreign, QStringLiteral("String(window.zrn_fsa_loaded)")), QStringLiteral("undefined"));
    // Sending may work or be refused in the foreign page; both are accepted here. What counts is
    // that the listener below has heard nothing.
    Eval(foreign,
         QStringLiteral("try { zrn_sendmessage('zrn_fsa_done', '[]', 0); 'sent' } catch (e) { 'refused' }"));
    QTest::qWait(300);
    EXPECT_TRUE(listener->done.isEmpty());
}

TEST_P(FSARegistryBrowser, TheApiAnswerIsReadableAtTheDataPathAfterTheEvent)
{
    server->Add(RegistryDocument(s_declaration, 6, "declDate", "declType"));
    const auto callback = TFSACallback::Create<TRDSCallback>(listener.get());
    TCEFWindow *page = Open(server->Address() + QStringLiteral("/rds/declaration"), callback.get());
    ASSERT_TRUE(PageWait(page, QStringLiteral("window.zrn_fsa_loaded === true")));
    // The scripts fetch a kept answer at this address below the page's own path. It belongs to the
    // page's origin, so an ordinary request from the page can read it.
    const QString data = server->Address() + QStringLiteral("/rds/declaration/bvsget");
    // Asks before any API request was made. The expected "200:" is the status with an empty body
    // behind it, not an error, so a page asking too early is not disturbed.
    Eval(page, QStringLiteral("window.early = null; var x = new XMLHttpRequest(); x.open('GET', %1);"
                              "x.onload = function () { window.early = x.status + ':' + x.responseText; };"
                              "x.onerror = function (e) { window.early = 'error ' + x.status; }; x.send();")
                   .arg(JsonLiteral(data)));
    ASSERT_TRUE(PageWait(page, QStringLiteral("window.early !== null")));
    EXPECT_EQ(Eval(page, QStringLiteral("window.early")), QStringLiteral("200:")) << "nothing kept yet";

    // The listener for the event is set before the request is sent, or the event could be missed.
    // On the event the page reads the address given in it and keeps "address|body", while `direct`
    // keeps what the page's own request received.
    Eval(page,
         QStringLiteral(
             "window.got = null; window.direct = null;"
             "document.addEventListener('bvs_data_fetch', function (e) {"
             "  var d = new XMLHttpRequest(); d.open('GET', e.detail.url);"
             "  d.onload = function () { window.got = e.detail.url + '|' + d.responseText; }; d.send(); });"
             "var a = new XMLHttpRequest(); a.open('GET', %1 + '?number=' + encodeURIComponent(%2));"
             "a.onload = function () { window.direct = a.responseText; }; a.send();")
             .arg(JsonLiteral(server->Address() + QStringLiteral("/api/v1/rds/common/declarations/get")),
                  JsonLiteral(s_declaration)));
    // The two values come from separate requests that may end in either order, so both are waited
    // for.
    ASSERT_TRUE(PageWait(page, QStringLiteral("window.got !== null && window.direct !== null")));
    const QString got = Eval(page, QStringLiteral("window.got"));
    EXPECT_TRUE(got.startsWith(data + u'|')) << got.toStdString();
    // Skips the address and the bar, so what is left is the body as it was read from the data
    // address.
    const QJsonObject answer = QJsonDocument::fromJson(got.mid(data.size() + 1).toUtf8()).object();
    EXPECT_EQ(
        answer.value(QStringLiteral("items")).toArray().at(0).toObject().value(QStringLiteral("number")),
        s_declaration);
    EXPECT_EQ(Eval(page, QStringLiteral("window.direct")), got.mid(data.size() + 1))
        << "the page gets the answer unchanged";
    // The registry saw a single API request: reading the kept answer does not ask it a second
    // time.
    ASSERT_EQ(server->ApiRequests().size(), 1);
    EXPECT_EQ(server->ApiRequests().first().headers.value("cookie"), QByteArray("session=registry42"))
        << "the page's cookies go with the request";
    // Nothing is left open once the answer has been delivered both to the page and to the event's
    // listener.
    EXPECT_EQ(PendingInterceptedRequests(), 0);
}

TEST_P(FSARegistryBrowser, ACheckStartsItsSearchOnceAndReportsTheStatuses)
{
    // the certificates' check called the search again with an empty text when the page said ready twice
    server->Add(RegistryDocument(s_certificate, 14, "date", "certType"));
    // The first number is known to the server and the second is not, so one check covers both a
    // found and a missing document.
    const QString search = QStringLiteral("[{\"number\":%1,\"regdate\":\"15.01.2023\"},"
                                          "{\"number\":%2,\"regdate\":\"16.01.2023\"}]")
                               .arg(JsonLiteral(s_certificate), JsonLiteral(QStringLiteral("RU С-404")));
    const auto callback = TFSACallback::CreateForSearch<TRSSCheckCallback>(listener.get(), 0, search);
    // A callback made for a search runs by itself and waits for no choice of the user.
    EXPECT_FALSE(callback->Interactive);
    TCEFWindow *page = Open(server->Address() + QStringLiteral("/rss/certificate"), callback.get());
    ASSERT_TRUE(WaitUntil([&] { return !listener->done.isEmpty(); }, 15000));
    // The page reports ready once more after the check is over. The half second that follows gives
    // a second search the time to show up in the counts below.
    Eval(page, QStringLiteral("zrn_sendmessage('zrn_fsa_ready')"));
    QTest::qWait(500);
    EXPECT_EQ(server->ApiRequests().size(), 2) << "one request a document";
    EXPECT_EQ(listener->done.size(), 1);
    EXPECT_EQ(listener->doneCount, 2);
    const QJsonArray found = QJsonDocument::fromJson(listener->done.first().toUtf8()).array();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].toObject().value(QStringLiteral("idStatus")).toInt(), 14);
    // The answer is given in the registry's own form, with the date as 2023-01-15 under the
    // certificates' key.
    EXPECT_EQ(found[0].toObject().value(QStringLiteral("date")).toString(), QStringLiteral("2023-01-15"));
    EXPECT_EQ(found[0].toObject().value(QStringLiteral("certType")).toString(),
              QStringLiteral("Декларация о соответствии ЕАЭС"));
    EXPECT_EQ(found[1].toObject().value(QStringLiteral("idStatus")).toInt(), 100);
    // A document that was not found comes back with code 100 and with the registration date
    // exactly as it was asked, 16.01.2023, as there is no registry date to give.
    EXPECT_EQ(found[1].toObject().value(QStringLiteral("regdate")).toString(), QStringLiteral("16.01.2023"));
    ASSERT_FALSE(listener->statuses.isEmpty());
    // The first status reported is code 1, the progress, and it comes with the text of the search
    // it belongs to.
    EXPECT_EQ(listener->statuses.first().first, 1);
    EXPECT_EQ(listener->searches.first(), search) << "the progress names the check's documents";
}

TEST_P(FSARegistryBrowser, ARegistryThatFailsEndsTheCheckAsUnavailable)
{
    // the programming interface never answers (its wait ends), or the registry's page is missing
    SetBrowserWaitMilliseconds(2000);
    const QString search =
        QStringLiteral("[{\"number\":%1,\"regdate\":\"15.01.2023\"}]").arg(JsonLiteral(s_declaration));
    for (const bool pageMissing : {false, true}) {
        // Exactly one thing fails in each round: first the page loads and its interface stays
        // silent, then the interface would answer but the page gives 404.
        server->silentApi = !pageMissing;
        server->pageStatus = pageMissing ? 404 : 200;
        // A new listener for each round; otherwise the code 5 of the first round would end the
        // wait of the second at once.
        listener = MakeCom<TRecordingListener>();
        const auto callback = TFSACallback::CreateForSearch<TRDSCheckCallback>(listener.get(), 0, search);
        TCEFWindow *page = Open(server->Address() + QStringLiteral("/rds/declaration"), callback.get());
        ASSERT_TRUE(WaitUntil(
            [&] {
                // Code 5 means that the service is unavailable. Other statuses may come before it,
                // so the whole list is searched.
                return std::any_of(listener->statuses.begin(), listener->statuses.end(),
                                   [](const auto &s) { return s.first == 5; });
            },
            15000))
            << pageMissing;
        // A failed check ends with a status alone; Done is not called, so no empty list is
        // mistaken for an answer.
        EXPECT_TRUE(listener->done.isEmpty());
        EXPECT_EQ(listener->searches.last(), search);
        if (pageMissing) {
            // The page that gave 404 has not received the scripts, so the status cannot have come
            // from them.
            EXPECT_EQ(Eval(page, QStringLiteral("String(window.zrn_fsa_loaded)")),
                      QStringLiteral("undefined"));
        }
    }
}

TEST_P(FSARegistryBrowser, AnUnavailableServiceEndsTheModalPageWith2AndAnEmptyList)
{
    // the page itself answers 502, or the page's scripts report the service unavailable (5)
    for (const bool pageFails : {true, false}) {
        server->pageStatus = pageFails ? 502 : 200;
        // In the second round the page loads and its own script waits for the program's scripts,
        // then reports code 5 through them.
        server->pageScript = pageFails
                                 ? QByteArray()
                                 : "var t = setInterval(function () { if (!window.zrn_fsa_loaded) return;"
                                   "  clearInterval(t); zrn_sendmessage('zrn_fsa_status', 5, 'x'); }, 100);";
        // The recorded messages pile up over both rounds, so the test compares with the number
        // before the call instead of expecting 1.
        const qsizetype warnings = m_dialogs.texts().count(QStringLiteral("Сервис недоступен"));
        // Starts filled, so that the "[]" below must have been written by the failing call; the
        // caller can read it as an empty list in either case.
        QString text = QStringLiteral("kept");
        EXPECT_EQ(host->manager->SelectDocuments(fsaDeclarations, &text), E_FAIL) << pageFails;
        EXPECT_EQ(text, QStringLiteral("[]"));
        EXPECT_EQ(m_dialogs.texts().count(QStringLiteral("Сервис недоступен")), warnings + 1)
            << m_dialogs.texts().join(u'\n').toStdString();
    }
}

TEST_P(FSARegistryBrowser, ThePageHandsBackTheUsersChoice)
{
    server->Add(RegistryDocument(s_declaration, 6, "declDate", "declType"));
    // the registry's own page asks its programming interface; the user ticks the first document
    server->pageScript = kUserPicksTheFirstDocument;
    QString text;
    // The call returns when the page has ended it, so the choice has to be made by the script
    // inside the page; the test itself can do nothing in between.
    ASSERT_EQ(host->manager->SelectDocuments(fsaDeclarations, &text), S_OK);
    // The same reading as for the scripts: number, date and type of the chosen document under the
    // names of the box's fields.
    const QVariantList docs = FsaSelectedDocuments(text);
    ASSERT_EQ(docs.size(), 1) << text.toStdString();
    EXPECT_EQ(docs[0].toMap().value(QStringLiteral("G442")), s_declaration);
    EXPECT_EQ(docs[0].toMap().value(QStringLiteral("G443")).toDate(), QDate(2023, 1, 15));
}

INSTANTIATE_TEST_SUITE_P(Schemes, FSARegistryBrowser, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "Https" : "Http"); });

TEST(TFSAManager, WithoutAnAddressOpensNothing)
{
    // Braces are needed here: with round brackets the line would declare a function named host.
    FSATestHost host{QString()};
    QString url = QStringLiteral("x");
    EXPECT_EQ(host.manager->GetRegistryURL(fsaCheckDeclarations, &url), E_FAIL);
    // The address held "x" before; a failing call empties it, so an old address cannot be used by
    // mistake.
    EXPECT_TRUE(url.isEmpty());
    ComPtr<IFSAWindow> window;
    // With no address set the check fails at once; the missing listener plays no part in it.
    EXPECT_EQ(
        host.manager->CheckDocuments(fsaCheckDeclarations, QStringLiteral("[]"), 0, nullptr, window.put()),
        E_FAIL);
    // The address is read from the settings at each call, so a change takes effect without a new
    // manager.
    host.config->values.insert(QStringLiteral("Настройки\\Прочие|АдресРеестровФСА"),
                               QStringLiteral("https://registry.example/some/path"));
    EXPECT_EQ(host.manager->GetRegistryURL(fsaCheckCertificates, &url), S_OK);
    // Only scheme and host of the setting are used. Its path /some/path is replaced by the path of
    // the registry asked for.
    EXPECT_EQ(url, QStringLiteral("https://registry.example/rss/certificate"));
    // 7 names no registry, so the call fails although the address itself is valid.
    EXPECT_EQ(host.manager->GetRegistryURL(7, &url), E_FAIL);
    host.config->values.insert(QStringLiteral("Настройки\\Прочие|АдресРеестровФСА"),
                               QStringLiteral("file:///etc"));
    EXPECT_EQ(host.manager->GetRegistryURL(fsaDeclarations, &url), E_FAIL) << "only http(s) addresses";
}

// --- the program -----------------------------------------------------------------------------------

class ProgramFsaBrowser : public ProgramRunTest
{
protected:
    // The base class sets the program up first. The wait of 15 s bounds how long a page may keep a
    // script call waiting.
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        SetBrowserWaitMilliseconds(15000);
        // the registry pages' scripts lie beside the program
        SetModuleProgramFolder(qEnvironmentVariable("DECLDESK_BIN_DIR"));
    }
    void TearDown() override
    {
        // Takes back what reaches beyond a single test, the folder, the browser starter and the
        // wait, before the base class ends the program.
        SetModuleProgramFolder(QString());
        SetEmbeddedBrowserStarter({});
        SetBrowserWaitMilliseconds(0);
        ProgramRunTest::TearDown();
    }
    // Runs the program with the browser installed and calls `running` with its main window. The
    // installing is done in a callback of its own, since it has to happen inside the program's
    // start.
    void Run(const std::function<void(TfmMain *)> &running, bool prints = false)
    {
        RunDeclarationProgram(
            m_dialogs,
            [prints] {
                InstallBrowser();
                if (prints)
                    InstallDeclarationPrints(); // the supplement's editor of box 44
            },
            running, true);
    }
    // Writes through the program's own settings service, so it can only be called from within Run.
    // Without this call the program has no registry address.
    static void SetRegistry(const QString &address)
    {
        HostService<IZRNConfig>()->WriteString(QStringLiteral("Настройки\\Прочие"),
                                               QStringLiteral("АдресРеестровФСА"), address);
    }
    // The rows of CERTS: number -> (code, name, date).
    static QMap<QString, std::tuple<int, QString, QDate>> Rows()
    {
        QMap<QString, std::tuple<int, QString, QDate>> rows;
        TcdsTable *t = TdmCerts::Instance()->CERTS;
        // An open table is closed first, so that reading starts afresh and finds rows stored since
        // the last call.
        if (t->Active())
            t->Close();
        t->Open();
        for (t->First(); !t->Eof(); t->Next())
            rows.insert(
                t->FieldByName(QStringLiteral("CERTIFICAT"))->AsString(),
                {t->FieldByName(QStringLiteral("STATUS_CODE"))->AsInteger(),
                 t->FieldByName(QStringLiteral("STATUS_NAME"))->AsString(),
                 DateTimeToQDateTime(t->FieldByName(QStringLiteral("ACTUAL_DATE"))->AsDateTime()).date()});
        return rows;
    }
    // The script's call, its answer and the events the scripts heard.
    static QString Script(const QString &call)
    {
        // Puts the script together around the call. The two event functions are replaced by ones
        // that write to a list in builtins; getattr keeps that list over several calls, so it
        // holds the events of the whole run. Doc has the attributes the checks read. QString::arg
        // fills %1 and leaves Python's %s alone.
        RunScriptTextOrThrow(
            QStringLiteral("import fsa, datetime, gtd.events as ev, builtins\n"
                           "builtins.fsa_seen = getattr(builtins, 'fsa_seen', [])\n"
                           "def _seen(name, ident, value=None):\n"
                           "    builtins.fsa_seen.append('%s %s %s' % (name, ident, value))\n"
                           "    return True\n"
                           "ev.fire_event_id = _seen\n"
                           "ev.fire_event = lambda name, value=None: builtins.fsa_seen.append(name) or True\n"
                           "class Doc:\n"
                           "    def __init__(self, number, day):\n"
                           "        self.doctype = '01191'\n"
                           "        self.number = number\n"
                           "        self.regdate = datetime.date(2023, 1, day)\n"
                           "builtins.fsa_answer = repr(%1)\n")
                .arg(call));
        // The answer is the repr of the value, so False, None and a list of tuples can all be
        // compared as plain text.
        return TPyObject::import(QStringLiteral("builtins")).attr(QStringLiteral("fsa_answer")).str();
    }
    // The events in the order they were fired: "name id value" for those with an id, the bare name
    // for the others.
    static QStringList Seen()
    {
        return TPyObject::import(QStringLiteral("builtins"))
            .attr(QStringLiteral("fsa_seen"))
            .toVariant()
            .toStringList();
    }
};

TEST_F(ProgramFsaBrowser, WithoutAnAddressACheckMarksTheDocumentUnavailable)
{
    Run([&](TfmMain *) {
        ASSERT_TRUE(TdmCerts::Instance());
        // The call answers False as no check was started, yet the document gets its row: code 99
        // under the registration date given by the script.
        EXPECT_EQ(Script(QStringLiteral("fsa.check_doc_status([Doc('%1', 15)])").arg(s_declaration)),
                  QStringLiteral("False"));
        const auto rows = Rows();
        ASSERT_TRUE(rows.contains(s_declaration));
        EXPECT_EQ(std::get<0>(rows[s_declaration]), 99);
        EXPECT_EQ(std::get<1>(rows[s_declaration]), QStringLiteral("Сервер не доступен"));
        EXPECT_EQ(std::get<2>(rows[s_declaration]), QDate(2023, 1, 15));
        // The text is event name, code and message. Code 5 is the same "unavailable" that the
        // registry pages report.
        EXPECT_TRUE(Seen().contains(QStringLiteral("FSA_CHECK_PROGRESS 5 Сервер не доступен")))
            << Seen().join(u'\n').toStdString();
        // what is no list of documents of a registry changes nothing
        EXPECT_EQ(Script(QStringLiteral("fsa.check_doc_status([])")), QStringLiteral("False"));
        EXPECT_EQ(Script(QStringLiteral("fsa.check_doc_status(5)")), QStringLiteral("False"));
        // This number has neither of the registries' letter pairs. No row is stored for it, but
        // the script is told the number in an event with code 0.
        EXPECT_EQ(Script(QStringLiteral("fsa.check_doc_status([Doc('RU 12345', 15)])")),
                  QStringLiteral("False"));
        // The row is still the one from the first call; none of the three refused calls has added
        // or removed any.
        EXPECT_EQ(Rows().size(), 1);
        EXPECT_TRUE(Seen().last().startsWith(QStringLiteral("FSA_CHECK_PROGRESS 0 Номер RU 12345")))
            << Seen().last().toStdString();
        // Picking a document without an address gives None, which a script can tell from an empty
        // choice.
        EXPECT_EQ(Script(QStringLiteral("fsa.select_document(1)")), QStringLiteral("None"));
    });
}

TEST_F(ProgramFsaBrowser, ACheckStoresTheRegistryStatusesOfBothRegistries)
{
    ASSERT_TRUE(TestCertificate().ok);
    TRegistryServer server(true);
    server.Add(RegistryDocument(s_declaration, 6, "declDate", "declType"));
    server.Add(RegistryDocument(s_certificate, 15, "date", "certType"));
    Run([&](TfmMain *) {
        SetRegistry(server.Address());
        // Two declarations and one certificate in a single call. They are split by their numbers
        // and checked in two registry windows, and True says that the checks have started, not
        // that they are finished.
        EXPECT_EQ(Script(QStringLiteral("fsa.check_doc_status([Doc('%1', 15), Doc('%2', 16), Doc('%3', 15)])")
                             .arg(s_declaration, s_missing, s_certificate)),
                  QStringLiteral("True"));
        auto rows = Rows();
        ASSERT_EQ(rows.size(), 3);
        // Each document is stored as "being checked" (98) right away, before any registry has
        // answered, so a row is there to be seen during the check.
        for (const auto &row : rows)
            EXPECT_EQ(std::get<0>(row), 98);
        // The answers of the two registries come independently. The wait ends when no row is left
        // at 98, and if it runs out the events heard so far are printed.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto now = Rows();
                return std::none_of(now.begin(), now.end(),
                                    [](const auto &r) { return std::get<0>(r) == 98; });
            },
            30000))
            << Seen().join(u'\n').toStdString();
        rows = Rows();
        EXPECT_EQ(std::get<0>(rows[s_declaration]), 6);
        EXPECT_EQ(std::get<1>(rows[s_declaration]), QStringLiteral("Действует"));
        EXPECT_EQ(std::get<0>(rows[s_certificate]), 15);
        // The certificate's date comes from the key `date`, where the declaration has declDate;
        // both end up in the same column.
        EXPECT_EQ(std::get<2>(rows[s_certificate]), QDate(2023, 1, 15));
        EXPECT_EQ(std::get<0>(rows[s_missing]), 100) << "not found: under its registration date";
        // The registry has no date for a missing document, so the row keeps the day the script
        // gave, the 16th.
        EXPECT_EQ(std::get<2>(rows[s_missing]), QDate(2023, 1, 16));
        // Two registries answered for three documents, so there are two events. The last one may
        // come shortly after its rows, hence the wait.
        EXPECT_TRUE(WaitUntil([&] { return Seen().count(QStringLiteral("UPDATEDOCSTATUS")) == 2; }, 5000))
            << "one a registry: " << Seen().join(u'\n').toStdString();

        // an answer that is no list keeps the statuses stored and is told
        TdmCerts::Instance()->CheckFinished(QStringLiteral("{\"broken\""));
        EXPECT_EQ(std::get<0>(Rows()[s_declaration]), 6);
        EXPECT_EQ(Seen().filter(QStringLiteral("FSA_CHECK_PROGRESS 0 Ответ реестра")).size(), 1)
            << Seen().join(u'\n').toStdString();
        // a later answer for the same number and date replaces the row
        TdmCerts::Instance()->StoreStatuses(
            QStringLiteral("[{\"number\":%1,\"idStatus\":14,\"declDate\":\"2023-01-15\"}]")
                .arg(JsonLiteral(s_declaration)));
        EXPECT_EQ(Rows().size(), 3);
        EXPECT_EQ(std::get<0>(Rows()[s_declaration]), 14);
    });
    // One request for each document, the missing one included; the two answers stored by hand have
    // asked nothing.
    EXPECT_EQ(server.ApiRequests().size(), 3);
}

TEST_F(ProgramFsaBrowser, TheScriptsPickDocumentsInTheRegistry)
{
    TRegistryServer server(false);
    server.Add(RegistryDocument(s_declaration, 6, "declDate", "declType"));
    // The choice is made by a script in the served page, because select_document does not return
    // before the page is closed.
    server.pageScript = kUserPicksTheFirstDocument;
    Run([&](TfmMain *) {
        SetRegistry(server.Address());
        // The date reaches Python as a datetime.date and not as text, which the repr shows.
        EXPECT_EQ(
            Script(QStringLiteral("[(d['G442'], d['G443'], d['G444']) for d in fsa.select_document(1)]")),
            QStringLiteral("[('%1', datetime.date(2023, 1, 15), 'Декларация о соответствии ЕАЭС')]")
                .arg(s_declaration));
        EXPECT_EQ(std::get<0>(Rows()[s_declaration]), 6) << "the picked document's status is kept";
    });
}

// The broker's way to the checks: box 44 of the declaration, "Документы
// списком" (Ctrl+E) in its editor, the scripts' document list.
TEST_F(ProgramFsaBrowser, TheBox44DocumentListChecksItsRegistryDocuments)
{
    TRegistryServer server(true);
    server.Add(RegistryDocument(s_declaration, 6, "declDate", "declType"));
    Run(
        [&](TfmMain *main) {
            // The list is opened from the window of a declaration, so one is made first, and the
            // documents are then put straight into its data.
            TfmGTD *sheet = OpenNewImportDeclaration(main);
            ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            // ND links the rows of box 44 to their declaration, so the new rows must carry the
            // same value.
            const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
            const auto g44 = [&](const char *kind, const QString &number) {
                // The lock is held from Append to Post, so a row reaches the rest of the program
                // complete and not field by field; each push has its pop.
                dm->PushChangeLock(true);
                dm->Decl_G44->Append();
                dm->Decl_G44->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
                dm->Decl_G44->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
                dm->Decl_G44->FieldByName(QStringLiteral("G441"))->SetAsString(QString::fromLatin1(kind));
                dm->Decl_G44->FieldByName(QStringLiteral("G442"))->SetAsString(number);
                dm->Decl_G44->FieldByName(QStringLiteral("G443"))->SetAsVariant(QDate(2023, 1, 15));
                dm->Decl_G44->Post();
                dm->PopChangeLock();
            };
            g44("01191", s_declaration);
            g44("04021", QStringLiteral("INV-7")); // an invoice: no registry holds it
            // Clicks the panel of box 44, which opens the editor, presses Ctrl+E there and closes
            // the editor again. Used three times below with different settings and answers.
            const auto documentList = [&] {
                TGPanel *panel = sheet->Panel(QStringLiteral("G44"));
                ASSERT_NE(panel, nullptr);
                QString editor;
                // Set up before the click: the editor is modal, and the click does not return
                // until it has been closed, so the keys have to be sent from this callback.
                WhenModal([&](QWidget *w) {
                    editor = QString::fromLatin1(w->metaObject()->className());
                    w->activateWindow();
                    EXPECT_TRUE(QTest::qWaitForWindowActive(w, 2000));
                    QWidget *focus = QApplication::focusWidget();
                    // The key goes to the control with the focus if it lies inside the editor, as
                    // it would for a user; otherwise to the editor itself.
                    QTest::keyClick(focus && w->isAncestorOf(focus) ? focus : w, Qt::Key_E,
                                    Qt::ControlModifier);
                    ProcessPendingEvents();
                    // Ends the modal editor. Without this the click below would not return.
                    if (auto *dialog = qobject_cast<QDialog *>(w))
                        dialog->reject();
                });
                QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(3, 3));
                ProcessPendingEvents();
                // Checks the class of the window that came up, so that the key was not sent to
                // some other dialog.
                EXPECT_EQ(editor, QStringLiteral("TfmOutsideEdit"));
            };

            // no address: the document is marked unavailable, the broker told so
            m_dialogs.answer(idYes);
            documentList();
            const QStringList first = m_dialogs.texts();
            ASSERT_GE(first.size(), 2) << first.join(u'\n').toStdString();
            // The last message tells the outcome and the one before it is the list. The document
            // has no status yet, so the list says that it was not checked.
            EXPECT_TRUE(first.at(first.size() - 2)
                            .contains(s_declaration + QStringLiteral(" от 15.01.2023 — не проверялся")))
                << first.join(u'\n').toStdString();
            EXPECT_FALSE(first.at(first.size() - 2).contains(QStringLiteral("INV-7")));
            EXPECT_TRUE(first.last().startsWith(QStringLiteral("Проверка статусов в реестрах не выполнена")))
                << first.last().toStdString();
            auto rows = Rows();
            // One row for two documents: the invoice belongs to no registry and is neither listed
            // nor stored.
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(std::get<0>(rows[s_declaration]), 99);

            // with the registry: the check starts and stores the registry's status
            SetRegistry(server.Address());
            m_dialogs.answer(idYes);
            documentList();
            // The list shows what is stored when it opens, here the 99 of the first attempt. The
            // new status can only appear in the list after that.
            EXPECT_TRUE(m_dialogs.texts()
                            .at(m_dialogs.texts().size() - 2)
                            .contains(QStringLiteral("— Сервер не доступен")))
                << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_TRUE(
                m_dialogs.texts().last().startsWith(QStringLiteral("Проверка статусов в реестрах начата")))
                << m_dialogs.texts().last().toStdString();
            // The check goes on after the editor is closed, so the row is polled until the
            // registry's code 6 replaces the old one.
            ASSERT_TRUE(WaitUntil([&] { return std::get<0>(Rows()[s_declaration]) == 6; }, 30000))
                << m_dialogs.texts().join(u'\n').toStdString();

            // "No": nothing asked of the registries
            const qsizetype requests = server.ApiRequests().size();
            m_dialogs.answer(idNo);
            documentList();
            // After "No" the list itself is the last message, with no word on a check behind it,
            // and it now shows the status stored by the second run.
            EXPECT_TRUE(m_dialogs.texts().last().contains(QStringLiteral("— Действует")))
                << m_dialogs.texts().last().toStdString();
            EXPECT_EQ(server.ApiRequests().size(), requests);
        },
        true);
}

} // namespace
