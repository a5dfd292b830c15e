// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/providerserver.h"

#include "platform/db/dberrors.h"
#include "platform/db/provider.h"
#include "platform/db/safecall.h"

// Keeps providers under their upper-case names and routes each IAppServer call to the one named.
// The AS_ methods pass through Locked, which takes the lock, runs BeforeCall and then the body,
// and turns the outcome into an HRESULT. The same recursive mutex guards the registry methods, so
// a body can look up its provider while the call already holds the lock.
TProviderServer::TProviderServer() = default;

TProviderServer::~TProviderServer()
{
    // Within a destructor the call reaches this class's ClearProviders, even if a derived class
    // overrides it.
    ClearProviders();
}

TBaseProvider *TProviderServer::FindProvider(const QString &name) const
{
    std::lock_guard guard(m_lock);
    const auto p = m_providers.value(name.toUpper());
    // The map's shared pointer keeps the provider alive, not the result. A caller on another
    // thread must hold Lock() for as long as it uses the pointer, since unregistering or replacing
    // the provider frees it.
    return p.get();
}

TBaseProvider *TProviderServer::GetProvider(const QString &name)
{
    TBaseProvider *p = FindProvider(name);
    // A provider that is not exported gets the same error as a missing one, so the caller cannot
    // tell them apart.
    if (!p || !p->Exported())
        DatabaseError(QStringLiteral("Provider not exported: %1").arg(name));
    return p;
}

void TProviderServer::RegisterProvider(std::unique_ptr<TBaseProvider> provider)
{
    if (!provider)
        return;
    std::lock_guard guard(m_lock);
    // Read before the pointer is moved away. The key is fixed here: renaming the object later does
    // not move its entry.
    const QString key = provider->objectName().toUpper();
    m_providers.insert(key, std::shared_ptr<TBaseProvider>(std::move(provider)));
}

void TProviderServer::ClearProviders()
{
    std::lock_guard guard(m_lock);
    m_providers.clear();
}

bool TProviderServer::UnregisterProvider(const QString &name)
{
    std::lock_guard guard(m_lock);
    return m_providers.remove(name.toUpper()) > 0;
}

int TProviderServer::ProviderCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_providers.size());
}

void TProviderServer::Lock()
{
    m_lock.lock();
}

void TProviderServer::Unlock()
{
    m_lock.unlock();
}

void TProviderServer::BeforeCall(const QString &) {}

// The unlocking object lives inside the SafeCall body, so the lock is released during unwinding
// when BeforeCall or the body raises. It is made after Lock(), so a Lock that raises is not
// followed by an Unlock.
template <typename Body> HRESULT TProviderServer::Locked(const char *method, Body &&body)
{
    return SafeCall([&] {
        Lock();
        struct TUnlock
        {
            TProviderServer *self;
            ~TUnlock() { self->Unlock(); }
        } unlock{this};
        BeforeCall(QString::fromLatin1(method));
        body();
        return S_OK;
    });
}

// The result is assigned only once the provider has returned; if it raises, *result keeps its
// former value. The other calls that answer a result work the same way.
HRESULT TProviderServer::AS_ApplyUpdates(const QString &providerName, const QVariant &delta, int maxErrors,
                                         int *errorCount, QVariant *ownerData, QVariant *result)
{
    return Locked("AS_ApplyUpdates", [&] {
        *result = GetProvider(providerName)->ApplyUpdates(delta, maxErrors, errorCount, ownerData);
    });
}

HRESULT TProviderServer::AS_GetRecords(const QString &providerName, int count, int *recsOut, int options,
                                       const QString &commandText, QVariant *params, QVariant *ownerData,
                                       QVariant *result)
{
    return Locked("AS_GetRecords", [&] {
        *result =
            GetProvider(providerName)->GetRecords(count, recsOut, options, commandText, params, ownerData);
    });
}

HRESULT TProviderServer::AS_DataRequest(const QString &providerName, const QVariant &data, QVariant *result)
{
    return Locked("AS_DataRequest", [&] { *result = GetProvider(providerName)->DataRequest(data); });
}

HRESULT TProviderServer::AS_GetProviderNames(QVariant *result)
{
    return Locked("AS_GetProviderNames", [&] {
        QStringList names;
        // Reads the map directly under the lock that Locked holds, and leaves out the providers
        // that GetProvider would refuse.
        for (const auto &p : std::as_const(m_providers))
            if (p->Exported())
                names.append(p->objectName());
        names.sort(Qt::CaseInsensitive);
        QVariantList list;
        for (const QString &n : std::as_const(names))
            list.append(n);
        *result = list;
    });
}

HRESULT TProviderServer::AS_GetParams(const QString &providerName, QVariant *ownerData, QVariant *result)
{
    return Locked("AS_GetParams", [&] { *result = GetProvider(providerName)->GetParams(ownerData); });
}

HRESULT TProviderServer::AS_RowRequest(const QString &providerName, const QVariant &row, int requestType,
                                       QVariant *ownerData, QVariant *result)
{
    return Locked("AS_RowRequest",
                  [&] { *result = GetProvider(providerName)->RowRequest(row, requestType, ownerData); });
}

// Has no result of its own: the caller learns of success or failure from the HRESULT.
HRESULT TProviderServer::AS_Execute(const QString &providerName, const QString &commandText, QVariant *params,
                                    QVariant *ownerData)
{
    return Locked("AS_Execute", [&] { GetProvider(providerName)->Execute(commandText, params, ownerData); });
}
