// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "browser/fsaintf.h"
#include "data/modules/zrn_datamodule.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QDate>
#include <QtCore/QJsonArray>

#include <memory>

class TcdsQuery;
class TcdsTable;
class TSchema;
class TZRNAlias;

// The statuses of box 44's declarations and certificates of conformity found
// in the public registries (the table CERTS of "Данные"), the registry checks
// that find them and the scripts' module fsa. Every table write runs on the
// main thread; the registry pages' reports arrive posted. One per process.
//
// The scripts hear a check through "FSA_CHECK_PROGRESS" (id the code, the
// parameter a text): the registry's progress codes, 5 when the registry is not
// available (every document of the check then has 99 "Сервер не доступен"),
// and 0 for what the program itself could not use (a number of no registry,
// a registry answer that is no document list), with the reason as the text.
class BROWSER_EXPORT TdmCerts : public Tzrndm
{
    Q_OBJECT

public:
    explicit TdmCerts(QObject *owner = nullptr, const TSchema *schema = nullptr);
    ~TdmCerts() override;
    static TdmCerts *Instance();

    void RegisterTables(IUnknown *server) override;
    void CloseTables() override;
    void StopServer() override;

    static QString StatusName(int code);
    // The registry kind of a document number: 3 with "Д-", else 4 with "С-" (Cyrillic letters), else -1.
    static int CheckKindOf(const QString &number);

    // The user picks documents in the registry's page; their statuses are stored.
    HRESULT SelectDocuments(int kind, QString *text);
    // Starts the check of the documents (a JSON array of {"doctype", "number",
    // "regdate" "dd.mm.yyyy"}): S_FALSE for an empty list, E_INVALIDARG for a
    // list that is no array or has a number of no registry (nothing stored),
    // E_NOTIMPL without the registry manager; otherwise each document gets
    // 98 "Проверка" and its registry's check starts (one check per registry);
    // E_FAIL when a registry cannot be reached (its documents then get 99).
    HRESULT CheckDocuments(const QString &json);

    // One status row, replacing the row of the same number and date.
    void StoreStatus(const QString &number, int code, QDate date);
    // The statuses of a registry answer, in one transaction; false (what was
    // read before the fault stays stored) when the text is no such list.
    bool StoreStatuses(const QString &json, QString *error = nullptr);
    // The documents with "declDate" from their "regdate" and "idStatus" = code; empty on any error.
    static QString MarkUnavailable(const QString &json, int code);

    // What the registry's listener posts (exposed for tests).
    void CheckFinished(const QString &text);
    void CheckProgress(const QString &searchText, int code, const QString &text);

    IFSAListener *Listener() const { return m_listener.get(); }
    IFSACheckManager *Checks() const { return m_checks.get(); }

    TZRNAlias *data_conn = nullptr;
    TcdsTable *CERTS = nullptr;

private:
    // The rows of a list, in one transaction with the statements bound again per row.
    void storeRows(const std::function<void()> &rows);
    void report(int code, const QString &text);
    ComPtr<IUnknown> m_server;
    ComPtr<IFSAListener> m_listener;
    ComPtr<IFSACheckManager> m_checks;
    std::unique_ptr<TcdsQuery> m_delete, m_insert;
};

// "Модуль проверки сертификатов в графе 44": makes the registry manager and
// the statuses' module, and publishes the module fsa to the scripts.
class BROWSER_EXPORT TZRNG44CertsManager final : public TZRNModule, public IZRNG44CertsManager
{
public:
    TZRNG44CertsManager();
    ~TZRNG44CertsManager() override;
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    HRESULT SelectDocuments(int kind, QString *text) override;
    HRESULT CheckDocuments(const QString &json) override;

    TdmCerts *Data() const { return m_data.get(); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    HRESULT DoConnect() override;
    void OnPythonInit() override;

private:
    std::unique_ptr<TdmCerts> m_data;
};

// The scripts' module fsa: check_doc_status and select_document.
BROWSER_EXPORT void RegisterFsaPythonModule();
// The documents of select_document's answer: {"G442", "G443", "G444"} per element.
BROWSER_EXPORT QVariantList FsaSelectedDocuments(const QString &json);
// Registers the module's class with the host (InstallBrowser calls it).
BROWSER_EXPORT void RegisterG44CertsManagerClass();
