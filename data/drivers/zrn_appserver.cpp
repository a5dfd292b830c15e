// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/zrn_appserver.h"

#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"

QString ProviderNameFor(const QString &name, int number)
{
    QString result = QStringLiteral("prv_") + name.toUpper();
    result.replace(u'.', u'_').replace(u'-', u'_');
    if (number != -1)
        result += u'_' + QString::number(number);
    return result;
}

TZRNDatasetProvider::TZRNDatasetProvider(QObject *owner) : TDataSetProvider(owner) {}

QVariant TZRNDatasetProvider::GetRecords(int count, int *recsOut, int options, const QString &commandText,
                                         QVariant *params, QVariant *ownerData)
{
    // No parameters means none: an earlier restriction must not stay.
    if (!params || !params->isValid())
        SetParams(TParams());
    return TDataSetProvider::GetRecords(count, recsOut, options, commandText, params, ownerData);
}

namespace zrn_data {

TAppServer::TAppServer() = default;

TAppServer::~TAppServer()
{
    ClearProviders();
}

TBaseProvider *TAppServer::FindProvider(const QString &name) const
{
    std::lock_guard guard(m_lock);
    const auto p = m_providers.value(name.toUpper());
    return p.get();
}

TBaseProvider *TAppServer::GetProvider(const QString &name)
{
    TBaseProvider *p = FindProvider(name);
    if (!p || !p->Exported())
        DatabaseError(QStringLiteral("Provider not exported: %1").arg(name));
    return p;
}

void TAppServer::RegisterProvider(std::unique_ptr<TBaseProvider> provider)
{
    if (!provider)
        return;
    std::lock_guard guard(m_lock);
    const QString key = provider->objectName().toUpper();
    m_providers.insert(key, std::shared_ptr<TBaseProvider>(std::move(provider)));
}

void TAppServer::ClearProviders()
{
    std::lock_guard guard(m_lock);
    m_providers.clear();
}

bool TAppServer::UnregisterProvider(const QString &name)
{
    std::lock_guard guard(m_lock);
    return m_providers.remove(name.toUpper()) > 0;
}

int TAppServer::ProviderCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_providers.size());
}

void TAppServer::Lock()
{
    m_lock.lock();
}

void TAppServer::Unlock()
{
    m_lock.unlock();
}

template <typename Body> HRESULT TAppServer::Locked(Body &&body)
{
    return SafeCall([&] {
        Lock();
        struct TUnlock
        {
            TAppServer *self;
            ~TUnlock() { self->Unlock(); }
        } unlock{this};
        body();
        return S_OK;
    });
}

HRESULT TAppServer::AS_ApplyUpdates(const QString &providerName, const QVariant &delta, int maxErrors,
                                    int *errorCount, QVariant *ownerData, QVariant *result)
{
    return Locked(
        [&] { *result = GetProvider(providerName)->ApplyUpdates(delta, maxErrors, errorCount, ownerData); });
}

HRESULT TAppServer::AS_GetRecords(const QString &providerName, int count, int *recsOut, int options,
                                  const QString &commandText, QVariant *params, QVariant *ownerData,
                                  QVariant *result)
{
    return Locked([&] {
        *result =
            GetProvider(providerName)->GetRecords(count, recsOut, options, commandText, params, ownerData);
    });
}

HRESULT TAppServer::AS_DataRequest(const QString &providerName, const QVariant &data, QVariant *result)
{
    return Locked([&] { *result = GetProvider(providerName)->DataRequest(data); });
}

HRESULT TAppServer::AS_GetProviderNames(QVariant *result)
{
    return Locked([&] {
        QStringList names;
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

HRESULT TAppServer::AS_GetParams(const QString &providerName, QVariant *ownerData, QVariant *result)
{
    return Locked([&] { *result = GetProvider(providerName)->GetParams(ownerData); });
}

HRESULT TAppServer::AS_RowRequest(const QString &providerName, const QVariant &row, int requestType,
                                  QVariant *ownerData, QVariant *result)
{
    return Locked([&] { *result = GetProvider(providerName)->RowRequest(row, requestType, ownerData); });
}

HRESULT TAppServer::AS_Execute(const QString &providerName, const QString &commandText, QVariant *params,
                               QVariant *ownerData)
{
    return Locked([&] { GetProvider(providerName)->Execute(commandText, params, ownerData); });
}

} // namespace zrn_data
