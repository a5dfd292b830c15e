// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/fielddefs.h"
#include "platform/db/providerserver.h"

#include <QtCore/QHash>
#include <QtCore/QMap>

#include <memory>

class TDataSet;
class TDataSetProvider;

// A provider server over tables kept in memory: each provider is a
// TDataSetProvider over its own dataset, whose key fields form a unique
// primary index (so duplicates are refused as a database would) and whose
// auto-increment fields are numbered by the server. Names, calls and
// refusals are the shared provider server's. For tests and for tools that
// need a provider without a database; a call can be made to fail once.
// Owns its tables and providers. Main thread only.
class PLATFORM_EXPORT TMemAppServer : public TProviderServer
{
public:
    TMemAppServer();
    ~TMemAppServer() override;

    // A new empty table under the provider name; keyFields is ";"-separated.
    TDataSet *AddTable(const QString &providerName, const TFieldDefs &fields, const QString &keyFields);
    TDataSetProvider *AddProvider(const QString &providerName, std::unique_ptr<TDataSet> dataSet);
    TDataSetProvider *Provider(const QString &providerName) const;
    TDataSet *Table(const QString &providerName) const;
    void RemoveProvider(const QString &providerName);

    // How often each IAppServer method was called ("AS_GetRecords" ...).
    int Calls(const QString &method) const { return m_calls.value(method); }
    // The next call of that method fails with the message.
    void FailNext(const QString &method, const QString &message) { m_failNext.insert(method, message); }

protected:
    void BeforeCall(const QString &method) override;

private:
    // Keyed by upper-case name, as the providers are.
    QMap<QString, std::shared_ptr<TDataSet>> m_tables;
    QHash<QString, int> m_calls;
    QHash<QString, QString> m_failNext;
};
