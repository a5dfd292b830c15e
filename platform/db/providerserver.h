// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/db/appserver.h"

#include <QtCore/QMap>
#include <QtCore/QString>

#include <memory>
#include <mutex>

class TBaseProvider;

// The provider server: answers IAppServer by provider name, letter case
// ignored like the names of the tables the providers serve ("prv_EDIZM" and
// "PRV_edizm" are one provider). Owns its providers; every call runs under
// the server's lock, so several threads may call it. The data layer's driver
// data modules and the in-memory server of tests and tools answer through it.
class PLATFORM_EXPORT TProviderServer : public TInterfacedObject<IAppServer>
{
public:
    TProviderServer();
    ~TProviderServer() override;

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
    // The exported providers' names as registered, sorted without letter case.
    HRESULT AS_GetProviderNames(QVariant *result) override;
    HRESULT AS_GetParams(const QString &providerName, QVariant *ownerData, QVariant *result) override;
    HRESULT AS_RowRequest(const QString &providerName, const QVariant &row, int requestType,
                          QVariant *ownerData, QVariant *result) override;
    HRESULT AS_Execute(const QString &providerName, const QString &commandText, QVariant *params,
                       QVariant *ownerData) override;

protected:
    // Called under the lock at the start of every IAppServer call with the
    // method's name ("AS_GetRecords" ...); raising fails the call with the text.
    virtual void BeforeCall(const QString &method);

private:
    template <typename Body> HRESULT Locked(const char *method, Body &&body);

    // Keyed by upper-case name.
    QMap<QString, std::shared_ptr<TBaseProvider>> m_providers;
    mutable std::recursive_mutex m_lock;
};
