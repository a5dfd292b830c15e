// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/memappserver.h"

#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/provider.h"

// Serves datasets held in memory through providers registered with the base class. AddTable builds
// an empty dataset, marks its key fields and passes it to AddProvider, which puts a provider over
// it. The provider gets only a plain pointer while m_tables owns the dataset, so a provider has to
// go before its table. BeforeCall counts calls by method name and raises a failure that was asked
// for.
TMemAppServer::TMemAppServer() = default;

TMemAppServer::~TMemAppServer()
{
    // The providers go before the tables they read.
    ClearProviders();
}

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
    // Without key fields there is no index, and so none to refuse duplicates.
    if (!keys.isEmpty())
        ds->IndexDefs().Add(QStringLiteral("PRIMARY"), keys.join(u';'), ixPrimary | ixUnique);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    // Taken before the move below, which leaves ds empty.
    TDataSet *p = ds.get();
    AddProvider(providerName, std::move(ds));
    return p;
}

TDataSetProvider *TMemAppServer::AddProvider(const QString &providerName, std::unique_ptr<TDataSet> dataSet)
{
    auto provider = std::make_unique<TDataSetProvider>();
    provider->setObjectName(providerName);
    provider->SetDataSet(dataSet.get());
    provider->SetOptions(poAllowMultiRecordUpdates | poAutoRefresh);
    TDataSetProvider *p = provider.get();
    // The new provider replaces one of the same name before its table goes.
    RegisterProvider(std::move(provider));
    m_tables.insert(providerName.toUpper(), std::shared_ptr<TDataSet>(std::move(dataSet)));
    return p;
}

TDataSetProvider *TMemAppServer::Provider(const QString &providerName) const
{
    return qobject_cast<TDataSetProvider *>(FindProvider(providerName));
}

TDataSet *TMemAppServer::Table(const QString &providerName) const
{
    return m_tables.value(providerName.toUpper()).get();
}

void TMemAppServer::RemoveProvider(const QString &providerName)
{
    // The provider goes first because it reads the table; a pointer got from Table for this name
    // is no longer good afterwards.
    UnregisterProvider(providerName);
    m_tables.remove(providerName.toUpper());
}

void TMemAppServer::BeforeCall(const QString &method)
{
    // Counted before the failure test, so a call that is made to fail counts too.
    m_calls[method] += 1;
    const auto fail = m_failNext.find(method);
    if (fail != m_failNext.end()) {
        // The message is copied and the entry erased before the error is raised, so just one call
        // fails.
        const QString message = fail.value();
        m_failNext.erase(fail);
        DatabaseError(message);
    }
}
