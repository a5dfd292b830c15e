// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/memappserver.h"

#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/provider.h"
#include "platform/db/safecall.h"

TMemAppServer::TMemAppServer() = default;

TMemAppServer::~TMemAppServer() = default;

TDataSet *TMemAppServer::AddTable(const QString &providerName, const TFieldDefs &fields,
                                  const QString &keyFields)
{
    auto ds = std::make_unique<TDataSet>();
    ds->SetName(providerName);
    ds->FieldDefs() = fields;
    const QStringList keys = SplitFieldNames(keyFields);
    for (int i = 0; i < ds->FieldDefs().Count(); ++i)
        if (keys.contains(ds->FieldDefs()[i].name, Qt::CaseInsensitive))
            ds->FieldDefs()[i].providerFlags |= pfInKey;
    if (!keys.isEmpty())
        ds->IndexDefs().Add(QStringLiteral("PRIMARY"), keys.join(u';'), ixPrimary | ixUnique);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    TDataSet *p = ds.get();
    AddProvider(providerName, std::move(ds));
    return p;
}

TDataSetProvider *TMemAppServer::AddProvider(const QString &providerName, std::unique_ptr<TDataSet> dataSet)
{
    auto e = std::make_shared<TEntry>();
    e->provider = std::make_unique<TDataSetProvider>();
    e->provider->setObjectName(providerName);
    e->provider->SetDataSet(dataSet.get());
    e->provider->SetOptions(poAllowMultiRecordUpdates | poAutoRefresh);
    e->dataSet = std::move(dataSet);
    TDataSetProvider *p = e->provider.get();
    m_providers.insert(providerName, e);
    return p;
}

TDataSetProvider *TMemAppServer::Provider(const QString &providerName) const
{
    const auto e = m_providers.value(providerName);
    return e ? e->provider.get() : nullptr;
}

TDataSet *TMemAppServer::Table(const QString &providerName) const
{
    const auto e = m_providers.value(providerName);
    return e ? e->dataSet.get() : nullptr;
}

void TMemAppServer::RemoveProvider(const QString &providerName)
{
    m_providers.remove(providerName);
}

TDataSetProvider *TMemAppServer::Exported(const QString &providerName, const char *method)
{
    const QString name = QString::fromLatin1(method);
    m_calls[name] += 1;
    const auto fail = m_failNext.find(name);
    if (fail != m_failNext.end()) {
        const QString message = fail.value();
        m_failNext.erase(fail);
        DatabaseError(message);
    }
    TDataSetProvider *p = Provider(providerName);
    if (!p || !p->Exported())
        DatabaseError(QStringLiteral("Provider not exported: %1").arg(providerName));
    return p;
}

HRESULT TMemAppServer::AS_ApplyUpdates(const QString &providerName, const QVariant &delta, int maxErrors,
                                       int *errorCount, QVariant *ownerData, QVariant *result)
{
    return SafeCall([&] {
        *result =
            Exported(providerName, "AS_ApplyUpdates")->ApplyUpdates(delta, maxErrors, errorCount, ownerData);
        return S_OK;
    });
}

HRESULT TMemAppServer::AS_GetRecords(const QString &providerName, int count, int *recsOut, int options,
                                     const QString &commandText, QVariant *params, QVariant *ownerData,
                                     QVariant *result)
{
    return SafeCall([&] {
        *result = Exported(providerName, "AS_GetRecords")
                      ->GetRecords(count, recsOut, options, commandText, params, ownerData);
        return S_OK;
    });
}

HRESULT TMemAppServer::AS_DataRequest(const QString &providerName, const QVariant &data, QVariant *result)
{
    return SafeCall([&] {
        *result = Exported(providerName, "AS_DataRequest")->DataRequest(data);
        return S_OK;
    });
}

HRESULT TMemAppServer::AS_GetProviderNames(QVariant *result)
{
    return SafeCall([&] {
        m_calls[QStringLiteral("AS_GetProviderNames")] += 1;
        QVariantList names; // QMap keeps them sorted
        for (auto it = m_providers.cbegin(); it != m_providers.cend(); ++it)
            if (it.value()->provider->Exported())
                names.append(it.key());
        *result = names;
        return S_OK;
    });
}

HRESULT TMemAppServer::AS_GetParams(const QString &providerName, QVariant *ownerData, QVariant *result)
{
    return SafeCall([&] {
        *result = Exported(providerName, "AS_GetParams")->GetParams(ownerData);
        return S_OK;
    });
}

HRESULT TMemAppServer::AS_RowRequest(const QString &providerName, const QVariant &row, int requestType,
                                     QVariant *ownerData, QVariant *result)
{
    return SafeCall([&] {
        *result = Exported(providerName, "AS_RowRequest")->RowRequest(row, requestType, ownerData);
        return S_OK;
    });
}

HRESULT TMemAppServer::AS_Execute(const QString &providerName, const QString &commandText, QVariant *params,
                                  QVariant *ownerData)
{
    return SafeCall([&] {
        Exported(providerName, "AS_Execute")->Execute(commandText, params, ownerData);
        return S_OK;
    });
}
