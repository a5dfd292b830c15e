// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/db/dbtypes.h"
#include "platform/db/params.h"

#include <QtCore/QObject>
#include <QtCore/QVariant>

#include <functional>

class EZRNError;
class TDataSet;
class TPacketReader;

// Values the server set while it applied one row: field name, value, field
// name, value ... (a list, not a map: one of these is made per applied row).
using TServerValues = QVariantList;

// The server half of a provider: answers one client dataset's requests.
// Named by its object name. Main thread, or serialised by its server.
class PLATFORM_EXPORT TBaseProvider : public QObject
{
    Q_OBJECT
public:
    explicit TBaseProvider(QObject *owner = nullptr);
    ~TBaseProvider() override;

    bool Exported() const { return m_exported; }
    void SetExported(bool on) { m_exported = on; }

    // The IAppServer calls, by the same rules (appserver.h). Errors are raised.
    virtual QVariant GetRecords(int count, int *recsOut, int options, const QString &commandText,
                                QVariant *params, QVariant *ownerData);
    virtual QVariant ApplyUpdates(const QVariant &delta, int maxErrors, int *errorCount, QVariant *ownerData);
    virtual QVariant DataRequest(const QVariant &data);
    virtual QVariant GetParams(QVariant *ownerData);
    virtual QVariant RowRequest(const QVariant &row, int requestType, QVariant *ownerData);
    virtual void Execute(const QString &commandText, QVariant *params, QVariant *ownerData);

private:
    bool m_exported = true;
};

enum TProviderOption : unsigned {
    poAllowMultiRecordUpdates = 1,
    poAutoRefresh = 2,
    poReadOnly = 4,
    poUseQuoteChar = 8,
};
using TProviderOptions = unsigned;

// A provider over a dataset: packets are made from the dataset's records
// (the parameters restrict them: a parameter named after a field with a
// non-null value keeps the records with that value), and a delta is resolved
// onto the dataset row by row, by key (the fields flagged pfInKey, or all
// pfInWhere fields). Drivers that resolve through SQL override ApplyDeltaRow
// and the transaction steps. Does not own the dataset.
class PLATFORM_EXPORT TDataSetProvider : public TBaseProvider
{
    Q_OBJECT
public:
    using TUpdateRecordEvent = std::function<void(TDataSetProvider *, TUpdateKind, TPacketReader &)>;

    explicit TDataSetProvider(QObject *owner = nullptr);
    ~TDataSetProvider() override;

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *dataSet) { m_dataSet = dataSet; }
    TProviderOptions Options() const { return m_options; }
    void SetOptions(TProviderOptions options) { m_options = options; }
    TUpdateMode UpdateMode() const { return m_updateMode; }
    void SetUpdateMode(TUpdateMode mode) { m_updateMode = mode; }
    bool ResolveToDataSet() const { return m_resolveToDataSet; }
    void SetResolveToDataSet(bool on) { m_resolveToDataSet = on; }
    const TParams &CurrentParams() const { return m_params; }

    QVariant GetRecords(int count, int *recsOut, int options, const QString &commandText, QVariant *params,
                        QVariant *ownerData) override;
    QVariant ApplyUpdates(const QVariant &delta, int maxErrors, int *errorCount,
                          QVariant *ownerData) override;
    QVariant GetParams(QVariant *ownerData) override;

    // Runs before each delta row is applied; raising refuses the row.
    TUpdateRecordEvent BeforeUpdateRecord;

protected:
    // Takes the request's parameters for the dataset.
    virtual void SetParams(const TParams &params);
    // Applies one delta row (the reader stands on it); the values the server
    // set are appended to `refreshed` as name, value pairs (it may hold the
    // caller's entries before them). Raise to refuse the row.
    virtual void ApplyDeltaRow(TUpdateKind kind, TPacketReader &delta, TServerValues *refreshed);
    // A resolver that holds rows back to write several at once writes them
    // here, after the delta's last row (before CommitApply), and answers a
    // held row's failure through RowFailed. The reader may be moved.
    virtual void ApplyHeldRows(TPacketReader &delta);
    virtual void BeginApply();
    virtual void CommitApply();
    virtual void RollbackApply();
    // Row `row` of the delta being applied was refused (raised by it or found
    // later, for a row held back): counted and answered as that row's
    // error. True once more rows failed than the apply allows: nothing more
    // is written, the apply is undone (ApplyStopped).
    bool RowFailed(int row, const EZRNError &error);
    bool ApplyStopped() const { return m_applyStopped; }

private:
    // Of the apply in progress: the results (one a delta row, in order), the
    // errors counted and allowed.
    QVariantList *m_applyResults = nullptr;
    int m_applyErrors = 0;
    int m_applyMaxErrors = -1;
    bool m_applyStopped = false;
    TDataSet *m_dataSet = nullptr;
    TProviderOptions m_options = 0;
    TUpdateMode m_updateMode = TUpdateMode::WhereKeyOnly;
    bool m_resolveToDataSet = true;
    TParams m_params;
    int m_position = 0; // records already sent
    bool m_savedLogChanges = false;
};
