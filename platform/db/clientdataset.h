// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/db/appserver.h"
#include "platform/db/dataset.h"
#include "platform/db/params.h"
#include "platform/db/remoteserver.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

class EReconcileError;

// The client dataset: a TDataSet whose records come from a provider (named by
// ProviderName, reached through RemoteServer or a server set directly) and
// whose change log goes back to it as a delta. Without a provider it is a
// plain memory dataset. Does not own the remote server. Main thread only.
class PLATFORM_EXPORT TClientDataSet : public TDataSet
{
    Q_OBJECT
public:
    using TReconcileErrorEvent =
        std::function<void(TClientDataSet *, EReconcileError &, TUpdateKind, TReconcileAction &)>;

    explicit TClientDataSet(QObject *owner = nullptr);
    ~TClientDataSet() override;

    TCustomRemoteServer *RemoteServer() const { return m_remoteServer; }
    void SetRemoteServer(TCustomRemoteServer *server);
    // A provider server used instead of the remote server's.
    void SetAppServer(ComPtr<IAppServer> server);
    // The provider server (connecting the remote server); raises when there is none.
    ComPtr<IAppServer> AppServer();
    bool HasAppServer() const;
    const QString &ProviderName() const { return m_providerName; }
    void SetProviderName(const QString &name);
    const QString &CommandText() const { return m_commandText; }
    void SetCommandText(const QString &text) { m_commandText = text; }
    TParams &Params() { return m_params; }
    // Records per fetch: -1 all at once, 0 none at open (records come by key
    // or, for a detail, per master record), n that many at a time.
    int PacketRecords() const { return m_packetRecords; }
    void SetPacketRecords(int count) { m_packetRecords = count; }
    bool FetchOnDemand() const { return m_fetchOnDemand; }
    void SetFetchOnDemand(bool on) { m_fetchOnDemand = on; }
    bool ProviderEOF() const
    {
        OpenIfPending();
        return m_providerEof;
    }

    // Sends the change log to the provider and reconciles the answer; answers
    // the provider's error count. Rows the provider applied leave the log;
    // refused ones stay and go through OnReconcileError.
    int ApplyUpdates(int maxErrors);
    // Fetches the next packet of records; answers how many came.
    int GetNextPacket();
    // Refresh() of a detail fetched for each master row (PacketRecords 0),
    // with the rows given instead of read when its request for the current
    // master row asks for the rows whose `keyField` is `keyValue` and nothing
    // else: `rows` shows exactly those rows of the table, as stored (a set of
    // the same table so restricted, which wrote them and applied its
    // changes), in the order a read would bring them. Any other request, or
    // `rows` holding changes or other fields, reads as Refresh() does.
    void RefreshWithRows(TDataSet &rows, const QString &keyField, const QVariant &keyValue);
    // One record request of the provider; answers the packet.
    QVariant DoGetRecords(int count, int *recsOut, int options, const QString &commandText,
                          const QVariant &params);
    void FetchParams();
    void Execute();
    QVariant DataRequest(const QVariant &data);

    TReconcileErrorEvent OnReconcileError;

protected:
    void InternalOpen() override;
    void InternalRefresh() override;
    void MasterChanged() override;
    bool FetchNextPacket() override;
    virtual void Reconcile(const QVariant &results, const std::vector<int> &entries);

private:
    bool UsesProvider() const;
    void FetchDetailRows();
    bool CanTakeRowsOf(const TDataSet &rows) const;

    QPointer<TCustomRemoteServer> m_remoteServer;
    ComPtr<IAppServer> m_appServer;
    QString m_providerName;
    QString m_commandText;
    TParams m_params;
    int m_packetRecords = -1;
    bool m_fetchOnDemand = true;
    QSet<QString> m_fetchedDetailKeys;
    // the master values of the last request asked for (fetched or found fetched);
    // valid until the fetched keys are forgotten
    QVariantList m_lastDetailValues;
    bool m_lastDetailValid = false;
    // while RefreshWithRows runs: the rows and the request they answer
    TDataSet *m_givenRows = nullptr;
    QString m_givenKeyField;
    QVariant m_givenKeyValue;
};
