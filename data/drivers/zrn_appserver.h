// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "platform/com/comptr.h"
#include "platform/db/appserver.h"
#include "platform/db/provider.h"

#include <QtCore/QMap>
#include <QtCore/QString>

#include <memory>
#include <mutex>

// The provider table name: "prv_" + the name in upper case with "." and "-"
// made "_", plus "_" + number unless the number is -1.
DATA_EXPORT QString ProviderNameFor(const QString &name, int number = -1);

// A dataset provider whose parameters are always applied: an unassigned
// value goes on as null, so a client that sends no parameters gets the whole
// table even after an earlier call restricted it.
class DATA_EXPORT TZRNDatasetProvider : public TDataSetProvider
{
    Q_OBJECT
public:
    explicit TZRNDatasetProvider(QObject *owner = nullptr);

    QVariant GetRecords(int count, int *recsOut, int options, const QString &commandText, QVariant *params,
                        QVariant *ownerData) override;
};

namespace zrn_data {

// The provider server of the data layer (not the host's server object of the
// same name): answers IAppServer by provider name. Owns its providers; every
// call runs under the server's lock, so several threads may call it.
class DATA_EXPORT TAppServer : public TInterfacedObject<IAppServer>
{
public:
    TAppServer();
    ~TAppServer() override;

    // The provider of that name; raises "Provider not exported: %s" when there
    // is none or it is not exported.
    virtual TBaseProvider *GetProvider(const QString &name);
    // Takes ownership; the provider's object name is its key. A provider of
    // the same name is replaced.
    virtual void RegisterProvider(std::unique_ptr<TBaseProvider> provider);
    virtual void ClearProviders();
    virtual void Lock();
    virtual void Unlock();
    // Frees and removes the provider; answers whether there was one.
    bool UnregisterProvider(const QString &name);
    // The provider or null; never raises. Borrowed.
    TBaseProvider *FindProvider(const QString &name) const;
    int ProviderCount() const;

    HRESULT AS_ApplyUpdates(const QString &providerName, const QVariant &delta, int maxErrors,
                            int *errorCount, QVariant *ownerData, QVariant *result) override;
    HRESULT AS_GetRecords(const QString &providerName, int count, int *recsOut, int options,
                          const QString &commandText, QVariant *params, QVariant *ownerData,
                          QVariant *result) override;
    HRESULT AS_DataRequest(const QString &providerName, const QVariant &data, QVariant *result) override;
    HRESULT AS_GetProviderNames(QVariant *result) override;
    HRESULT AS_GetParams(const QString &providerName, QVariant *ownerData, QVariant *result) override;
    HRESULT AS_RowRequest(const QString &providerName, const QVariant &row, int requestType,
                          QVariant *ownerData, QVariant *result) override;
    HRESULT AS_Execute(const QString &providerName, const QString &commandText, QVariant *params,
                       QVariant *ownerData) override;

private:
    template <typename Body> HRESULT Locked(Body &&body);

    // Keyed by upper-case name: provider names compare without letter case.
    QMap<QString, std::shared_ptr<TBaseProvider>> m_providers;
    mutable std::recursive_mutex m_lock;
};

} // namespace zrn_data
