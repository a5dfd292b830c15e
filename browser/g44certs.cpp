// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/g44certs.h"

#include "browser/fsamanager.h"
#include "data/client/aliasservers.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/schema/datastruct.h"
#include "data/schema/schema.h"
#include "framework/core/hostserver.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/params.h"
#include "platform/modulekit/comobjectfactory.h"
#include "services/modules/appserver.h"
#include "services/python/pybridge.h"
#include "services/python/pyevents.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

namespace {

// The instance the Python functions work with. It is not owned: the first module constructed
// enters itself here and its destructor takes it out.
TdmCerts *s_certsInstance = nullptr;

const QString s_certsModule = QStringLiteral("dmCerts");

// Posts the registry pages' reports to the module (they may come from any thread).
class TCertsListener final : public TInterfacedObject<IFSAListener>
{
public:
    // The listener does not keep the module alive. Check pages hold the listener and may outlast
    // the module, in which case the pointer turns null.
    explicit TCertsListener(TdmCerts *certs) : m_certs(certs) {}
    HRESULT Done(const QString &text, int) override
    {
        const QPointer<TdmCerts> certs = m_certs;
        // Queued, so the database work runs from the event loop and not inside the browser's
        // callback. The text is captured by value because the reference is no longer valid by
        // then, and the module pointer is tested again when the call runs.
        QMetaObject::invokeMethod(
            certs.data(),
            [certs, text] {
                if (certs)
                    certs->CheckFinished(text);
            },
            Qt::QueuedConnection);
        return S_OK;
    }
    // The window is not passed on, because the check manager owns it.
    HRESULT Status(const QString &searchText, int code, const QString &text, QObject *) override
    {
        const QPointer<TdmCerts> certs = m_certs;
        QMetaObject::invokeMethod(
            certs.data(),
            [certs, searchText, code, text] {
                if (certs)
                    certs->CheckProgress(searchText, code, text);
            },
            Qt::QueuedConnection);
        return S_OK;
    }

private:
    QPointer<TdmCerts> m_certs;
};

QString CertsJsonText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The first of the keys the object has, as text.
QString CertsFirstOf(const QJsonObject &o, const char *first, const char *second)
{
    // The presence of the first key decides, not its value: with both keys there, the second is
    // not looked at.
    const QJsonValue v =
        o.contains(QLatin1String(first)) ? o.value(QLatin1String(first)) : o.value(QLatin1String(second));
    // A number such as 5 becomes "5". Null, booleans, arrays and objects give an empty text.
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString();
}

// A registry date "yyyy-mm-dd" (a time after it is left out).
QDate CertsIsoDate(const QString &text)
{
    // Text of another form gives an invalid date and no error.
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

// The day-first form of the lists sent for checking, unlike the year-first dates of the
// registries' answers: "01.05.2023" is 1 May 2023.
QDate CertsRegDate(const QString &text)
{
    return QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
}

} // namespace

// --- the data module -------------------------------------------------------------------------------

TdmCerts::TdmCerts(QObject *owner, const TSchema *schema) : Tzrndm(owner)
{
    setObjectName(QStringLiteral("dmCerts"));
    const TSchema &s = schema ? *schema : TSchema::Declaration();
    data_conn = CreateSchemaAlias(this, "data_conn", QStringLiteral("Данные"));
    const TSchemaTable *st = s.FindDataset(QStringLiteral("CERTS"), s_certsModule);
    // Thrown before the module enters itself as the instance, so a module without its table cannot
    // be reached through Instance().
    if (!st)
        throw EZRNError(QStringLiteral("В структуре данных нет таблицы CERTS"));
    CERTS = CreateSchemaClientTable(this, *st, data_conn);
    CERTS->SetIndexes(st->indexes);
    CERTS->Loaded();
    m_listener = MakeCom<TCertsListener>(this);
    // A second module does not displace the first, which stays the one the Python functions use.
    if (!s_certsInstance)
        s_certsInstance = this;
}

TdmCerts::~TdmCerts()
{
    // Releasing the check manager releases its check windows, and these hide their browser pages.
    m_checks = nullptr;
    // The two statements work through data_conn, so they go before its database is taken away.
    m_delete.reset();
    m_insert.reset();
    CERTS->Close();
    data_conn->SetDatabase(nullptr);
    // the host's table list keeps the registered table's interface to the end
    if (m_server) {
        // Without a parent the table and its connection are not deleted as children of this
        // module.
        CERTS->setParent(nullptr);
        data_conn->setParent(nullptr);
    }
    // A module that was not the registered instance must leave the entry of the other one in
    // place.
    if (s_certsInstance == this)
        s_certsInstance = nullptr;
}

TdmCerts *TdmCerts::Instance()
{
    return s_certsInstance;
}

void TdmCerts::RegisterTables(IUnknown *server)
{
    // Besides holding the server, this tells the destructor that the table has been registered.
    m_server = ComPtr<IUnknown>(server);
    Tzrndm::RegisterTables(server);
    ComPtr<IZRNServer2> database;
    // A server without IZRNServer2 leaves the connection without a database.
    if (server && Supports(server, database))
        data_conn->SetDatabase(database.get());
    AdoptAliasServers(server, {data_conn});
}

void TdmCerts::CloseTables()
{
    CERTS->Close();
}

// The running checks are dropped before the table closes.
void TdmCerts::StopServer()
{
    m_checks = nullptr;
    CloseTables();
}

// Codes 98 and 99 are also set by this module: 98 while a document is being checked, 99 when its
// registry cannot be reached. An unlisted code still gets a text, so STATUS_NAME is not left
// empty.
QString TdmCerts::StatusName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Архивный");
    case 3:
        return QStringLiteral("Возобновлён");
    case 5:
        return QStringLiteral("Выдано предписание");
    case 6:
        return QStringLiteral("Действует");
    case 10:
        return QStringLiteral("Направлено уведомление о прекращении");
    case 13:
        return QStringLiteral("Отправлен");
    case 14:
        return QStringLiteral("Прекращён");
    case 15:
        return QStringLiteral("Приостановлен");
    case 16:
        return QStringLiteral("Продлён");
    case 18:
        return QStringLiteral("Удалён");
    case 19:
        return QStringLiteral("Частично приостановлен");
    case 20:
        return QStringLiteral("Черновик");
    case 42:
        return QStringLiteral("Ожидает проверки оператора реестра");
    case 98:
        return QStringLiteral("Проверка");
    case 99:
        return QStringLiteral("Сервер не доступен");
    case 100:
        return QStringLiteral("Не найден");
    default:
        return QStringLiteral("Неизвестный статус");
    }
}

// Looks for the mark anywhere in the number, declarations first: "RU Д-RU.АБ12" gives 3, "RU
// С-RU.АБ12" gives 4 and "123" gives -1. Callers have to test for the negative answer before they
// use the kind as an index.
int TdmCerts::CheckKindOf(const QString &number)
{
    if (number.contains(QStringLiteral("Д-")))
        return fsaCheckDeclarations;
    if (number.contains(QStringLiteral("С-")))
        return fsaCheckCertificates;
    return -1;
}

// Scripts get the event for each code; code 0, which this module uses for its own error texts, is
// written to the log as well.
void TdmCerts::report(int code, const QString &text)
{
    if (code == 0)
        LogError(QStringLiteral("FSA: %1").arg(text), 1);
    FireScriptEventId(QStringLiteral("FSA_CHECK_PROGRESS"), code, text);
}

void TdmCerts::storeRows(const std::function<void()> &rows)
{
    // Both statements are made at the first use and kept for later calls. StoreStatus takes
    // m_delete as the sign that they exist, so they must be ready before rows() runs.
    if (!m_delete) {
        m_delete = std::make_unique<TcdsQuery>();
        m_delete->SetRemoteServer(data_conn);
        m_delete->ConvertQuotes = false;
        m_delete->SetSQLText(QStringLiteral(
            "DELETE FROM \"CERTS\" WHERE \"CERTIFICAT\" = :CERTIFICAT AND \"ACTUAL_DATE\" = :ACTUAL_DATE"));
        m_insert = std::make_unique<TcdsQuery>();
        m_insert->SetRemoteServer(data_conn);
        m_insert->ConvertQuotes = false;
        m_insert->SetSQLText(QStringLiteral(
            "INSERT INTO \"CERTS\" (\"CERTIFICAT\", \"ACTUAL_DATE\", \"UPLOAD_DATE\", \"STATUS_CODE\", "
            "\"STATUS_NAME\") VALUES(:CERTIFICAT, :ACTUAL_DATE, :UPLOAD_DATE, :STATUS_CODE, :STATUS_NAME)"));
    }
    // All rows of one call share a transaction. When rows() throws, Commit is skipped and the
    // exception goes on to the caller.
    TcdsTransaction transaction(CERTS);
    rows();
    transaction.Commit();
    // After the commit, so an open table shows the new rows; a closed one is not opened for this.
    if (CERTS->Active())
        CERTS->Refresh();
}

void TdmCerts::StoreStatus(const QString &number, int code, QDate date)
{
    // The first direct call goes through storeRows, which makes the statements and then calls back
    // here. The second entry finds m_delete set, so the calls do not go round in a circle.
    if (!m_delete) {
        storeRows([&] { StoreStatus(number, code, date); });
        return;
    }
    // Deleting first leaves one row for a number and date: a second status for the same pair
    // replaces the first, and within one list the last one wins. The same number with another date
    // keeps its own row.
    m_delete->ParamByName(QStringLiteral("CERTIFICAT"))->SetAsString(number);
    m_delete->ParamByName(QStringLiteral("ACTUAL_DATE"))->SetAsDate(date);
    m_delete->ExecSQL();
    m_insert->ParamByName(QStringLiteral("CERTIFICAT"))->SetAsString(number);
    m_insert->ParamByName(QStringLiteral("ACTUAL_DATE"))->SetAsDate(date);
    m_insert->ParamByName(QStringLiteral("UPLOAD_DATE"))->SetAsDateTime(QDateTime::currentDateTime());
    m_insert->ParamByName(QStringLiteral("STATUS_CODE"))->SetAsInteger(code);
    // The names above are all shorter than 64 characters, so the cut matters only if a longer one
    // is added.
    m_insert->ParamByName(QStringLiteral("STATUS_NAME"))->SetAsString(StatusName(code).left(64));
    m_insert->ExecSQL();
}

// Writes a registry's answer, or a list shaped like one, into CERTS. False does not mean that
// nothing was written: rows ahead of a faulty element stay.
bool TdmCerts::StoreStatuses(const QString &json, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parse);
    // A text can be valid JSON and still be no array, for example an object; the message then
    // shows the start of the text, as there is no parser error to quote.
    if (!doc.isArray())
        return fail(QStringLiteral("Ответ реестра не является списком документов: %1")
                        .arg(parse.error != QJsonParseError::NoError ? parse.errorString() : json.left(100)));
    const QJsonArray list = doc.array();
    QString fault;
    storeRows([&] {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isObject()) {
                // The return leaves only the lambda, so storeRows still commits. With five
                // elements and the third faulty, two rows are stored and the message names element
                // 3, counted from 1.
                fault = QStringLiteral("Элемент %1 ответа реестра не является документом").arg(i + 1);
                return; // what was read before stays
            }
            const QJsonObject o = list.at(i).toObject();
            // Going through a variant accepts the number 6 as well as the text "6". A missing
            // status becomes 0, which is stored as unknown.
            const int code = o.value(QStringLiteral("idStatus")).toVariant().toInt();
            // For code 100, not found, the date is taken from regdate, the day-first field that
            // the lists sent for checking carry. Other codes use the answer's own year-first date.
            const QDate date = code == 100 ? CertsRegDate(o.value(QStringLiteral("regdate")).toString())
                                           : CertsIsoDate(CertsFirstOf(o, "declDate", "date"));
            StoreStatus(o.value(QStringLiteral("number")).toString(), code, date);
        }
    });
    return fault.isEmpty() ? true : fail(fault);
}

// Turns a list sent for checking into the shape of a registry's answer, so StoreStatuses can store
// it. A list that is no array, or has an element that is no object, gives an empty text, which
// StoreStatuses refuses before it writes a row.
QString TdmCerts::MarkUnavailable(const QString &json, int code)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray())
        return {};
    QJsonArray list = doc.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            return {};
        QJsonObject o = list.at(i).toObject();
        // StoreStatuses reads declDate for codes other than 100, so the day-first date is
        // converted: "01.05.2023" becomes "2023-05-01".
        o.insert(QStringLiteral("declDate"), CertsRegDate(o.value(QStringLiteral("regdate")).toString())
                                                 .toString(QStringLiteral("yyyy-MM-dd")));
        o.insert(QStringLiteral("idStatus"), code);
        // The object is a copy, so the changes are lost unless it is put back into the array.
        list[i] = o;
    }
    return CertsJsonText(list);
}

HRESULT TdmCerts::SelectDocuments(int kind, QString *text)
{
    if (!text)
        return E_POINTER;
    text->clear();
    const ComPtr<IFSAManager> manager = HostService<IFSAManager>();
    if (!manager)
        return E_NOTIMPL;
    const HRESULT hr = manager->SelectDocuments(kind, text);
    // A failure reported by StoreStatuses does not change the answer: the user's choice is still
    // handed back and the error goes out through report.
    if (hr == S_OK) {
        QString error;
        if (!StoreStatuses(*text, &error))
            report(0, error);
    }
    return hr;
}

// Sorts the documents by registry, marks them as being checked and starts one check per registry.
// The results arrive later through the listener in CheckFinished and CheckProgress, so S_OK means
// that the checks have started and not that they have ended.
HRESULT TdmCerts::CheckDocuments(const QString &json)
{
    const ComPtr<IFSAManager> manager = HostService<IFSAManager>();
    if (!manager)
        return E_NOTIMPL;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isArray()) {
        report(0, QStringLiteral("Список документов для проверки не является массивом JSON"));
        return E_INVALIDARG;
    }
    QJsonArray list = doc.array();
    // S_FALSE is no failure for FAILED, but it differs from S_OK, so the Python function answers
    // false for an empty list.
    if (list.isEmpty())
        return S_FALSE;
    // each registry gets its own documents; a number of no registry refuses the whole list
    QJsonArray perKind[2];
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject o = list.at(i).toObject();
        const QString number = o.value(QStringLiteral("number")).toString();
        const int kind = CheckKindOf(number);
        // This loop finishes before anything is stored or queued, so a refused list leaves no
        // trace in the table. An element that is no object has an empty number and ends here too.
        if (kind < 0) {
            report(0, QStringLiteral("Номер %1 не относится ни к декларациям (Д-), ни к сертификатам (С-)")
                          .arg(number.isEmpty() ? QStringLiteral("(пусто)") : number));
            return E_INVALIDARG;
        }
        // A fresh identifier for each element tells two entries with the same number apart.
        o.insert(QStringLiteral("searchid"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        list[i] = o;
        perKind[kind - fsaCheckDeclarations].append(o);
    }
    // Status 98 has to be written before a check can report, because each later status replaces
    // the row with the same number and date. Written afterwards, it would cover a real result.
    storeRows([&] {
        for (const QJsonValue &v : std::as_const(list))
            StoreStatus(v.toObject().value(QStringLiteral("number")).toString(), 98,
                        CertsRegDate(v.toObject().value(QStringLiteral("regdate")).toString()));
    });
    // Kept in a member because the check manager owns the check windows; a local one would hide
    // them when this method returns.
    if (!m_checks)
        manager->NewCheckManager(m_checks.put());
    if (!m_checks)
        return E_FAIL;
    HRESULT answer = S_OK;
    QList<int> started;
    for (const int kind : {fsaCheckDeclarations, fsaCheckCertificates}) {
        const QJsonArray &documents = perKind[kind - fsaCheckDeclarations];
        if (documents.isEmpty())
            continue;
        QString url;
        // The documents of this kind get status 99 in place of 98. The other kind is still
        // handled, though the final answer stays E_FAIL.
        if (manager->GetRegistryURL(kind, &url) != S_OK) {
            // no registry to ask: the documents cannot be checked now
            CheckProgress(CertsJsonText(documents), 5, StatusName(99));
            answer = E_FAIL;
            continue;
        }
        m_checks->AddDocument(kind, CertsJsonText(documents));
        started.append(kind);
    }
    if (started.isEmpty())
        return answer;
    const HRESULT run = m_checks->Run(0, m_listener.get());
    // Run also fails when just one of two kinds could not start. A kind that has a window is
    // running and keeps status 98; one without a window is set to 99. If declarations started and
    // certificates did not, only the certificates are marked.
    if (FAILED(run)) {
        // the browser is not running: what could not start is unavailable
        if (auto *checks = dynamic_cast<TFSACheckManager *>(m_checks.get()))
            for (const int kind : std::as_const(started))
                if (!checks->CheckWindow(kind))
                    CheckProgress(CertsJsonText(perKind[kind - fsaCheckDeclarations]), 5, StatusName(99));
        return run;
    }
    return answer;
}

// Runs from a queued call, so a database error is caught and logged here and does not escape into
// Qt's event loop.
void TdmCerts::CheckFinished(const QString &text)
{
    try {
        QString error;
        if (!StoreStatuses(text, &error))
            report(0, error);
        // Sent after the rows are committed, so receivers can read the new statuses. It is sent
        // after a faulty answer too, because the rows before the fault were stored.
        if (const ComPtr<IZRNServer> server = HostService<IZRNServer>())
            server->FireEvent(QStringLiteral("UPDATEDOCSTATUS"));
    } catch (const EZRNError &e) {
        LogError(QStringLiteral("FSA: the check's statuses: %1").arg(e.message()), 0);
    }
}

void TdmCerts::CheckProgress(const QString &searchText, int code, const QString &text)
{
    try {
        // Code 5 is the one report that writes to the table: searchText holds the documents of the
        // check, and each gets status 99 before the scripts are told. Other codes are just passed
        // on.
        if (code == 5)
            StoreStatuses(MarkUnavailable(searchText, 99));
        report(code, text);
    } catch (const EZRNError &e) {
        LogError(QStringLiteral("FSA: the check's progress: %1").arg(e.message()), 0);
    }
}

// --- the module ------------------------------------------------------------------------------------

TZRNG44CertsManager::TZRNG44CertsManager() = default;

TZRNG44CertsManager::~TZRNG44CertsManager() = default;

void TZRNG44CertsManager::Initialize()
{
    Name = QStringLiteral("Модуль проверки сертификатов в графе 44");
    Version = QStringLiteral("1.0");
    EventFlags = 0xE0;
}

HRESULT TZRNG44CertsManager::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid != IIDOf<IZRNG44CertsManager>)
        return TZRNModule::QueryInterfaceMore(iid, object);
    *object = static_cast<IZRNG44CertsManager *>(this);
    AddRef();
    return S_OK;
}

HRESULT TZRNG44CertsManager::DoConnect()
{
    const HRESULT hr = TZRNModule::DoConnect();
    if (Server) {
        ComPtr<IZRNModule> registry;
        // Makes the registry manager that TdmCerts later asks the host for; without one its
        // methods answer E_NOTIMPL. The local pointer gives up its reference at the end of the
        // block.
        Server->CreateModule(CLSID_FSAManager, registry.put());
    }
    m_data = std::make_unique<TdmCerts>();
    m_data->RegisterTables(Server.get());
    // Python may be running already or may start later. The second case is covered by
    // OnPythonInit, and registering twice does no harm because the function remembers the first
    // call.
    if (PythonAvailable())
        RegisterFsaPythonModule();
    return hr;
}

void TZRNG44CertsManager::OnPythonInit()
{
    TZRNModule::OnPythonInit();
    RegisterFsaPythonModule();
}

HRESULT TZRNG44CertsManager::SelectDocuments(int kind, QString *text)
{
    // The data module exists from DoConnect on; before that the answer is E_NOTIMPL.
    return m_data ? m_data->SelectDocuments(kind, text) : E_NOTIMPL;
}

HRESULT TZRNG44CertsManager::CheckDocuments(const QString &json)
{
    return m_data ? m_data->CheckDocuments(json) : E_NOTIMPL;
}

// --- the module fsa --------------------------------------------------------------------------------

namespace {

// A missing attribute and None both give an empty text. For the number this makes CheckDocuments
// refuse the whole list.
QString FsaAttrText(const TPyObject &item, const QString &name)
{
    if (!item.hasAttr(name))
        return {};
    const TPyObject value = item.attr(name);
    return value.isNone() ? QString() : value.str();
}

// Takes a date, a date with time or a text like "01.05.2023" and writes the day-first form that
// CertsRegDate reads. A missing attribute or a value of another type gives "30.12.1899"; an
// unreadable text gives an empty one.
QString FsaAttrDate(const TPyObject &item)
{
    QDate date(1899, 12, 30); // the date 0 when the item has none
    if (item.hasAttr(QStringLiteral("regdate"))) {
        const QVariant value = item.attr(QStringLiteral("regdate")).toVariant();
        if (value.typeId() == QMetaType::QDate)
            date = value.toDate();
        else if (value.typeId() == QMetaType::QDateTime)
            date = value.toDateTime().date();
        else if (value.typeId() == QMetaType::QString)
            date = CertsRegDate(value.toString());
    }
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QVariant FsaCheckDocStatus(const TPyArgs &args)
{
    const TPyObject docs = args.object(0);
    const qsizetype count = docs.isNull() ? -1 : docs.size();
    // Texts, dicts and bytes have a length too but are no lists of documents, and a set has no
    // __getitem__. They are refused here, before the items are read by index.
    if (count < 0 || docs.typeName() == QLatin1String("str") || docs.typeName() == QLatin1String("dict") ||
        docs.typeName() == QLatin1String("bytes") || !docs.hasAttr(QStringLiteral("__getitem__")))
        return false; // not a sequence
    QJsonArray list;
    for (qsizetype i = 0; i < count; ++i) {
        const TPyObject item = docs.item(i);
        list.append(QJsonObject{{QStringLiteral("doctype"), FsaAttrText(item, QStringLiteral("doctype"))},
                                {QStringLiteral("number"), FsaAttrText(item, QStringLiteral("number"))},
                                {QStringLiteral("regdate"), FsaAttrDate(item)}});
    }
    TdmCerts *certs = TdmCerts::Instance();
    // True only when the checks were started: a refused or empty list, a registry without an
    // address or a missing module all give false.
    return certs && certs->CheckDocuments(CertsJsonText(list)) == S_OK;
}

QVariant FsaSelectDocument(const TPyArgs &args)
{
    TdmCerts *certs = TdmCerts::Instance();
    QString text;
    // An empty variant, not an empty list, tells the script that no choice was made.
    if (!certs || certs->SelectDocuments(int(args.integer(0)), &text) != S_OK)
        return {};
    certs->StoreStatuses(text);
    return FsaSelectedDocuments(text);
}

} // namespace

// Turns the registry's answer into maps for the scripts.
// {"number":"Д-1","date":"2023-05-01","declType":"5"} gives G442 "Д-1", G443 1 May 2023 and G444
// "5". A text that is no JSON array gives an empty list.
QVariantList FsaSelectedDocuments(const QString &json)
{
    QVariantList documents;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonObject o = v.toObject();
        QVariantMap document;
        document.insert(QStringLiteral("G442"), o.value(QStringLiteral("number")).toString());
        const QDate date = CertsIsoDate(CertsFirstOf(o, "declDate", "date"));
        // A date that cannot be read is handed over as an empty value and not as an invalid date.
        document.insert(QStringLiteral("G443"), date.isValid() ? QVariant(date) : QVariant());
        document.insert(QStringLiteral("G444"), CertsFirstOf(o, "declType", "certType"));
        documents.append(document);
    }
    return documents;
}

void RegisterFsaPythonModule()
{
    // Both DoConnect and OnPythonInit call this, and the flag keeps the functions from being added
    // a second time.
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    const QString module = QStringLiteral("fsa");
    // The format "O" admits an object of any type, so FsaCheckDocStatus has to test for a sequence
    // itself; "i" below requires an integer, the registry kind.
    AddModuleFunction(module, QStringLiteral("check_doc_status"), QStringLiteral("O"), FsaCheckDocStatus,
                      QStringLiteral("check_doc_status -> None"));
    AddModuleFunction(module, QStringLiteral("select_document"), QStringLiteral("i"), FsaSelectDocument,
                      QStringLiteral("select_document -> None"));
}

void RegisterG44CertsManagerClass()
{
    // Held by the static pointer until the program ends. Initialize sets the name, version and
    // event flags before the host receives the object; the data module is not made until
    // DoConnect.
    static const ComPtr<TComObjectFactory> s_factory =
        MakeCom<TComObjectFactory>(CLSID_ZRNG44CertsManager, [] {
            auto object = MakeCom<TZRNG44CertsManager>();
            object->Initialize();
            return object.As<IUnknown>();
        });
    RegisterInternalClassFactory(CLSID_ZRNG44CertsManager, s_factory.get());
}
