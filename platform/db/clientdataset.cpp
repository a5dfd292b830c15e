// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/clientdataset.h"

#include "platform/db/datapacket.h"
#include "platform/db/dberrors.h"
#include "platform/db/remoteserver.h"
#include "platform/db/safecall.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QVarLengthArray>

// Fills a dataset with records from a provider and sends its changes back. Opening, refreshing and
// paging ask DoGetRecords for a packet and load it; what LoadPacket answers tells whether the
// provider has more. With a packet size of 0 the open brings only the structure, and
// FetchDetailRows then loads the records of one master row at a time, keeping note of the requests
// already made. ApplyUpdates sends the change log as a delta, and Reconcile matches the answer to
// the log entries by row number. Without a provider, opening falls back to the memory dataset of
// the base class.
TClientDataSet::TClientDataSet(QObject *owner) : TDataSet(owner) {}

TClientDataSet::~TClientDataSet() = default;

void TClientDataSet::SetRemoteServer(TCustomRemoteServer *server)
{
    // Open records belong to the server they came from, so the dataset closes before the server
    // changes, even when the same one is set again.
    if (Active())
        Close();
    m_remoteServer = server;
}

void TClientDataSet::SetAppServer(ComPtr<IAppServer> server)
{
    if (Active())
        Close();
    m_appServer = std::move(server);
}

bool TClientDataSet::HasAppServer() const
{
    // Only looks at what is set. It connects nothing, so UsesProvider can ask it at every step.
    return m_appServer || m_remoteServer;
}

ComPtr<IAppServer> TClientDataSet::AppServer()
{
    // A server set directly wins over the remote server, which is then not asked at all.
    if (m_appServer)
        return m_appServer;
    if (m_remoteServer)
        return m_remoteServer->GetServer();
    throw EDBClient(QStringLiteral("Missing data provider or data packet"), DBERR_NOPROVIDER);
}

void TClientDataSet::SetProviderName(const QString &name)
{
    // Setting the same name again must not close an open dataset, so this test stands before the
    // Close.
    if (name == m_providerName)
        return;
    if (Active())
        Close();
    m_providerName = name;
}

bool TClientDataSet::UsesProvider() const
{
    return !m_providerName.isEmpty() && HasAppServer();
}

QVariant TClientDataSet::DoGetRecords(int count, int *recsOut, int options, const QString &commandText,
                                      const QVariant &params)
{
    const ComPtr<IAppServer> server = AppServer();
    // The call takes the parameters through a writable pointer, so it gets a copy and the caller's
    // value stays as it was.
    QVariant inOut = params, ownerData, result;
    int recs = 0;
    SafeCallCheck(server->AS_GetRecords(m_providerName, count, &recs, options, commandText, &inOut,
                                        &ownerData, &result),
                  QStringLiteral("Provider %1 did not answer").arg(m_providerName));
    if (recsOut)
        *recsOut = recs;
    return result;
}

void TClientDataSet::InternalOpen()
{
    // The notes about fetched master rows describe the previous records. If they were kept,
    // FetchDetailRows would take rows for present that the new open has not loaded.
    m_fetchedDetailKeys.clear();
    m_lastDetailValid = false;
    m_tempAutoInc = UsesProvider();
    if (!UsesProvider()) {
        TDataSet::InternalOpen();
        return;
    }
    const QVariant packet =
        DoGetRecords(m_packetRecords, nullptr, grMetaData | grReset, m_commandText, m_params.Pack());
    m_providerEof = LoadPacket(TPacketReader::FromVariant(packet), false);
    if (m_packetRecords == 0 && m_fetchOnDemand)
        FetchDetailRows();
}

void TClientDataSet::InternalRefresh()
{
    // A plain memory dataset has no source to read again, so its records stay as they are.
    if (!UsesProvider())
        return;
    // The reload replaces the records under the change log, so it is refused while changes are
    // waiting, before anything is forgotten or fetched.
    if (ChangeCount() > 0)
        DatabaseError(QStringLiteral("Must apply updates before refreshing data"));
    m_fetchedDetailKeys.clear();
    m_lastDetailValid = false;
    const QVariant packet =
        DoGetRecords(m_packetRecords, nullptr, grMetaData | grReset, m_commandText, m_params.Pack());
    m_providerEof = LoadPacket(TPacketReader::FromVariant(packet), false);
    if (m_packetRecords == 0)
        FetchDetailRows();
}

bool TClientDataSet::FetchNextPacket()
{
    // Paging applies to a positive packet size only: with -1 the open brought all records, with 0
    // they come by master row.
    if (m_providerEof || !UsesProvider() || m_packetRecords <= 0 || !m_fetchOnDemand)
        return false;
    int recs = 0;
    const QVariant packet = DoGetRecords(m_packetRecords, &recs, 0, m_commandText, m_params.Pack());
    // An empty answer ends the paging as well, even when the packet does not say it was the last;
    // otherwise each further call would ask again.
    m_providerEof = LoadPacket(TPacketReader::FromVariant(packet), true) || recs == 0;
    return recs > 0;
}

int TClientDataSet::GetNextPacket()
{
    CheckActive();
    const int before = RecordCount();
    if (FetchNextPacket())
        Resync();
    // The count is taken from the dataset itself: 40 records before and 60 after answer 20, and 0
    // when nothing came.
    return RecordCount() - before;
}

// A detail opened without records fetches those of each master record once,
// with the link fields' parameters set to the master's values.
// The same values of the same kinds (a text "1" is not the number 1).
// Asked at every key write of the master: the values stay on the stack.
using TClientDataSetLinkValues = QVarLengthArray<QVariant, 4>;
static bool ClientDataSetSameValues(const TClientDataSetLinkValues &a, const QVariantList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].typeId() != b[i].typeId() || a[i] != b[i])
            return false;
    return true;
}

// Passes three gates before it asks the provider: a master with a null link value has no details,
// the same master values as last time need nothing, and a request whose key is in
// m_fetchedDetailKeys has its rows loaded already.
void TClientDataSet::FetchDetailRows()
{
    const QList<TField *> master = MasterLinkFields();
    if (master.isEmpty() || !UsesProvider())
        return;
    TClientDataSetLinkValues values;
    for (const TField *f : master) {
        values.append(f->AsVariant());
        if (values.last().isNull())
            return; // a master without its key has no details to fetch
    }
    // the same master values as the last request: its rows are here (a master
    // posted or put into edit asks again at every step)
    if (m_lastDetailValid && ClientDataSetSameValues(values, m_lastDetailValues))
        return;
    QString key;
    // which master values go into the request, by their parameter's name
    QList<std::pair<QString, QVariant>> sent;
    // Each value sent adds its text and a separator to the key, so "1","23" and "12","3" stay
    // apart. A single text "*" gives "*" plus the separator and so differs from the bare "*" used
    // below.
    for (int i = 0; i < master.size(); ++i) {
        const QVariant &v = values[i];
        // Only the values that go into the request tell requests apart: two
        // master rows that send the same ones would load the same rows twice.
        if (i < IndexFieldCount()) {
            const QString name = IndexFields(i)->FieldName();
            if (m_params.FindParam(name)) {
                key += v.toString() + QChar(0x1F);
                sent.append({name, v});
            }
        }
    }
    if (sent.isEmpty())
        key = QStringLiteral("*"); // nothing restricts the request: all records, once
    if (m_fetchedDetailKeys.contains(key)) {
        // The values are noted even though nothing is fetched, so the next call for this master
        // row returns at the first comparison.
        m_lastDetailValues = QVariantList(values.cbegin(), values.cend());
        m_lastDetailValid = true;
        return;
    }
    QVariant packet;
    // The given rows stand in for the request only if it has exactly one parameter, with the given
    // name in any case and the same value of the same type. A second parameter would restrict the
    // rows further than they are.
    if (m_givenRows && sent.size() == 1 &&
        sent.first().first.compare(m_givenKeyField, Qt::CaseInsensitive) == 0 &&
        sent.first().second.typeId() == m_givenKeyValue.typeId() && sent.first().second == m_givenKeyValue) {
        packet = m_givenRows->DataInViewOrder();
    } else {
        // The master's values go into a copy, so m_params keeps what the user of the dataset set.
        TParams params = m_params;
        for (const auto &[name, value] : std::as_const(sent))
            params.FindParam(name)->SetValue(value);
        packet = DoGetRecords(-1, nullptr, 0, m_commandText, params.Pack());
    }
    LoadPacket(TPacketReader::FromVariant(packet), true);
    // Noted only after the load: if the request or the load throws, the key stays unknown and the
    // next call tries again.
    m_fetchedDetailKeys.insert(key);
    m_lastDetailValues = QVariantList(values.cbegin(), values.cend());
    m_lastDetailValid = true;
}

// Every data field here is a data field there of the same kind, and the rows
// there are as stored.
bool TClientDataSet::CanTakeRowsOf(const TDataSet &rows) const
{
    if (!Active() || !rows.Active() || IsEditState(rows.State()) || rows.ChangeCount() > 0 ||
        m_packetRecords != 0 || !m_fetchOnDemand || MasterLinkFields().isEmpty() || !UsesProvider())
        return false;
    // Looks from this dataset's side only: calculated fields here are passed over, and additional
    // fields in the other set do not matter.
    for (int i = 0; i < FieldCount(); ++i) {
        const TField *f = Fields(i);
        if (f->FieldKind() != fkData)
            continue;
        const TField *there = rows.FindField(f->FieldName());
        if (!there || there->FieldKind() != fkData || there->DataType() != f->DataType())
            return false;
    }
    return true;
}

void TClientDataSet::RefreshWithRows(TDataSet &rows, const QString &keyField, const QVariant &keyValue)
{
    OpenIfPending();
    if (!CanTakeRowsOf(rows)) {
        Refresh();
        return;
    }
    // Refresh takes no arguments, so the rows travel to FetchDetailRows in members.
    m_givenRows = &rows;
    m_givenKeyField = keyField;
    m_givenKeyValue = keyValue;
    // Runs also when Refresh throws, so the borrowed pointer is not kept past this call.
    const auto forget = qScopeGuard([this] {
        m_givenRows = nullptr;
        m_givenKeyValue = QVariant();
    });
    Refresh();
}

void TClientDataSet::MasterChanged()
{
    if (m_packetRecords == 0 && m_fetchOnDemand && Active()) {
        CheckBrowseMode();
        // The rows of the new master record are loaded before the base class handles the change,
        // so that it finds them.
        FetchDetailRows();
    }
    TDataSet::MasterChanged();
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    CheckBrowseMode();
    // With nothing to send the answer is 0 before a server is asked for, so a dataset without one
    // does not raise here.
    if (ChangeCount() == 0)
        return 0;
    const ComPtr<IAppServer> server = AppServer();
    std::vector<int> entries;
    // DeltaPacket also fills entries: entries[n] is the log entry behind row n of the delta, which
    // Reconcile needs to read the answer.
    const QByteArray delta = DeltaPacket(&entries);
    int errorCount = 0;
    QVariant ownerData, result;
    SafeCallCheck(server->AS_ApplyUpdates(m_providerName, delta, maxErrors, &errorCount, &ownerData, &result),
                  QStringLiteral("Provider %1 did not apply the changes").arg(m_providerName));
    Reconcile(result, entries);
    return errorCount;
}

// Works in passes: it reads all items, merges the applied rows, then offers the failed ones to the
// handler. CompactLog comes last because the entry numbers must hold until every merge and revert
// is done.
void TClientDataSet::Reconcile(const QVariant &results, const std::vector<int> &entries)
{
    struct TFailed
    {
        int entry;
        QString message;
        int code;
    };
    std::vector<TFailed> failed;
    const QVariantList items = results.toList();
    // One item per handled row: its number, [number, name, value, ...], or a map (see appserver.h).
    struct TApplied
    {
        int row = -1;
        QVariantList values; // name, value, ... from `first`
        qsizetype first = 0;
        const QVariantMap *failure = nullptr;
    };
    std::vector<QVariantMap> maps;
    // The failure pointers point into this vector. Room for one map per item means emplace_back
    // never moves them.
    maps.reserve(std::size_t(items.size()));
    // The number 3 gives row 3 without values; the list 3, "ID", 42 gives row 3 with its values
    // starting at index 1. An empty list or a map without "row" gives -1 and is passed over later.
    const auto applied = [&](const QVariant &item) {
        TApplied a;
        switch (item.typeId()) {
        case QMetaType::Int:
            a.row = item.toInt();
            break;
        case QMetaType::QVariantList:
            a.values = item.toList();
            a.row = a.values.value(0, -1).toInt();
            a.first = 1;
            break;
        default: {
            const QVariantMap &m = maps.emplace_back(item.toMap());
            a.row = m.value(QStringLiteral("row"), -1).toInt();
            if (m.contains(QStringLiteral("error"))) {
                a.failure = &m;
            } else {
                const QVariantMap values = m.value(QStringLiteral("values")).toMap();
                for (auto it = values.cbegin(); it != values.cend(); ++it)
                    a.values << it.key() << it.value();
            }
        }
        }
        return a;
    };
    std::vector<TApplied> rows;
    rows.reserve(std::size_t(items.size()));
    for (const QVariant &item : items)
        rows.push_back(applied(item));
    // Server-assigned values move their rows within every order; past a few
    // hundred of them one rebuild on next use is far cheaper than the moves.
    constexpr qsizetype kRebuildOrdersAbove = 256;
    qsizetype withValues = 0;
    for (const TApplied &a : rows)
        if (a.values.size() > a.first)
            ++withValues;
    // Must come before the merges it is meant to speed up. 256 rows with values still move one by
    // one, 257 drop the orders.
    if (withValues > kRebuildOrdersAbove)
        DropOrders();
    for (const TApplied &a : rows) {
        // A number outside the delta has no log entry and is ignored.
        if (a.row < 0 || a.row >= static_cast<int>(entries.size()))
            continue;
        if (!a.failure)
            MergeLogEntry(entries[std::size_t(a.row)], a.values, a.first);
        else
            failed.push_back({entries[std::size_t(a.row)],
                              a.failure->value(QStringLiteral("error")).toString(),
                              a.failure->value(QStringLiteral("code")).toInt()});
    }
    try {
        for (const TFailed &f : failed) {
            EReconcileError e(f.message, f.code);
            // Without a handler, or when it leaves the action alone, the refused change stays in
            // the log for a later attempt.
            TReconcileAction action = TReconcileAction::Skip;
            if (OnReconcileError)
                OnReconcileError(this, e, LogEntryKind(f.entry), action);
            // Leaves this failure and those after it in the log; the actions already carried out
            // stand.
            if (action == TReconcileAction::Abort)
                break;
            if (action == TReconcileAction::Cancel)
                RevertLogEntry(f.entry);
            else if (action == TReconcileAction::Merge)
                MergeLogEntry(f.entry, {});
        }
    } catch (...) {
        // The handler may throw. The entries merged or reverted so far are still cleared up and
        // the view brought in step before the exception goes on.
        CompactLog();
        Resync();
        throw;
    }
    CompactLog();
    Resync();
}

void TClientDataSet::FetchParams()
{
    const ComPtr<IAppServer> server = AppServer();
    QVariant ownerData, result;
    SafeCallCheck(server->AS_GetParams(m_providerName, &ownerData, &result));
    // The provider's parameter list arrives packed and is unpacked into m_params, which later
    // requests send.
    m_params.Unpack(result);
}

void TClientDataSet::Execute()
{
    const ComPtr<IAppServer> server = AppServer();
    QVariant params = m_params.Pack(), ownerData;
    SafeCallCheck(server->AS_Execute(m_providerName, m_commandText, &params, &ownerData));
}

QVariant TClientDataSet::DataRequest(const QVariant &data)
{
    const ComPtr<IAppServer> server = AppServer();
    QVariant result;
    SafeCallCheck(server->AS_DataRequest(m_providerName, data, &result));
    return result;
}
