// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/provider.h"

#include "platform/db/datapacket.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>

#include <vector>

// Serves a dataset's records to a client as packets and writes the client's deltas back into that
// dataset. The base class refuses record and update requests and gives empty answers to the
// others. GetRecords filters by the stored parameters and pages through m_position, which carries
// over from one call to the next. ApplyUpdates runs its row loop between BeginApply and
// CommitApply or RollbackApply; ApplyDeltaRow writes a row, and RowFailed records a refusal in the
// state that ApplyUpdates set up.
TBaseProvider::TBaseProvider(QObject *owner) : QObject(owner) {}

TBaseProvider::~TBaseProvider() = default;

QVariant TBaseProvider::GetRecords(int, int *recsOut, int, const QString &, QVariant *, QVariant *)
{
    // Set before the error is raised, so the caller's count is defined even when the call fails.
    if (recsOut)
        *recsOut = 0;
    DatabaseError(QStringLiteral("Provider %1 gives no records").arg(objectName()));
}

QVariant TBaseProvider::ApplyUpdates(const QVariant &, int, int *, QVariant *)
{
    DatabaseError(QStringLiteral("Provider %1 applies no updates").arg(objectName()));
}

QVariant TBaseProvider::DataRequest(const QVariant &)
{
    return QVariant();
}

QVariant TBaseProvider::GetParams(QVariant *)
{
    return QVariant(QVariantList());
}

QVariant TBaseProvider::RowRequest(const QVariant &, int, QVariant *)
{
    return QVariant();
}

void TBaseProvider::Execute(const QString &, QVariant *, QVariant *) {}

TDataSetProvider::TDataSetProvider(QObject *owner) : TBaseProvider(owner) {}

TDataSetProvider::~TDataSetProvider() = default;

void TDataSetProvider::SetParams(const TParams &params)
{
    // Kept beyond this request: a GetRecords that brings no parameters filters by the ones stored
    // last.
    m_params = params;
}

QVariant TDataSetProvider::GetParams(QVariant *)
{
    return m_params.Pack();
}

namespace {

// Compares loosely, because the two sides may hold different types. The text "5" equals the
// integer 5, since both read as 5.0; "A1" is no number, so it is compared as text.
bool providerValuesEqual(const QVariant &a, const QVariant &b)
{
    if (a == b)
        return true;
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db = b.toDouble(&okB);
    if (okA && okB)
        return da == db;
    return a.toString() == b.toString();
}

} // namespace

// A negative count sends all matching records from the start, zero sends the field and index
// descriptions without rows, and a positive count sends the next page. With five matching records
// and a count of 2, the calls send records 1-2, 3-4 and 5, m_position goes 2, 4, 5, and only the
// third packet is marked as the end.
QVariant TDataSetProvider::GetRecords(int count, int *recsOut, int options, const QString &, QVariant *params,
                                      QVariant *)
{
    if (!m_dataSet)
        DatabaseError(QStringLiteral("Provider %1 has no dataset").arg(objectName()));
    if (params && params->isValid()) {
        TParams p;
        p.Unpack(*params);
        SetParams(p);
    }
    if ((options & grReset) || count < 0)
        m_position = 0;
    if (!m_dataSet->Active())
        m_dataSet->Open();
    QList<TPacketField> fields;
    QList<TField *> sources;
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        TField *f = m_dataSet->Fields(i);
        if (f->FieldKind() != fkData)
            continue;
        TPacketField pf;
        pf.name = f->FieldName();
        pf.type = f->DataType();
        pf.size = f->Size();
        pf.attrs = quint16((f->Required() ? faRequired : 0) | (f->ReadOnly() ? faReadOnly : 0));
        pf.providerFlags = f->ProviderFlags();
        fields.append(pf);
        sources.append(f);
    }
    // The parameters a record must match, their fields found once; a field
    // sent is read once a record (a stamp's value costs a time-zone look-up).
    struct TParamCheck
    {
        const TField *field;
        QVariant value;
        qsizetype source;
    };
    std::vector<TParamCheck> checks;
    for (int i = 0; i < m_params.Count(); ++i) {
        const TParam *p = m_params.Items(i);
        // A null parameter sets no condition; neither does one whose name finds no field.
        if (p->IsNull())
            continue;
        if (TField *f = m_dataSet->FindField(p->Name()))
            checks.push_back({f, p->Value(), sources.indexOf(f)});
    }
    // For each field sent, the first check that reads it, or -1. A check on a field that is not
    // sent has source -1 and still filters, but has no place here.
    std::vector<int> checkOfSource(size_t(sources.size()), -1);
    for (size_t k = 0; k < checks.size(); ++k)
        if (checks[k].source >= 0 && checkOfSource[size_t(checks[k].source)] < 0)
            checkOfSource[size_t(checks[k].source)] = int(k);
    // the cells a packet takes as the store holds them, asked once
    std::vector<bool> storedCell(size_t(sources.size()));
    for (qsizetype i = 0; i < sources.size(); ++i)
        storedCell[size_t(i)] = sources[i]->PacketTakesStoredCell();
    std::vector<QVariant> checked(checks.size());
    const auto matches = [&] {
        for (size_t k = 0; k < checks.size(); ++k) {
            // A null field never matches: the checks hold only non-null values, and the loose
            // comparison could take a null for an empty text.
            if (checks[k].field->IsNull())
                return false;
            checked[k] = checks[k].field->AsVariant();
            if (!providerValuesEqual(checked[k], checks[k].value))
                return false;
        }
        return true;
    };
    TPacketWriter w(fields);
    w.SetIndexes(m_dataSet->IndexDefs().Items());
    int sent = 0, matched = 0;
    bool eof = true;
    const int total = count == 0 ? 0 : m_dataSet->RecordCount();
    bool full = false;
    // each record read once: tested and, when it is sent, written
    for (int rec = 1; rec <= total && !full; ++rec) {
        m_dataSet->ReadRecordAt(rec, [&] {
            // The position counts matching records, not record numbers: the short circuit leaves
            // `matched` alone when a record fails the test. With m_position at 2, the first two
            // matches are passed over and the third is sent.
            if (!matches() || matched++ < m_position)
                return;
            // The page ends only when one more match turns up, so a page that exactly exhausts the
            // records is still marked as the end. The return leaves just the lambda; `full` is
            // what stops the loop.
            if (count > 0 && sent == count) {
                eof = false;
                full = true;
                return;
            }
            w.BeginRow();
            for (qsizetype i = 0; i < sources.size(); ++i) {
                const int k = checkOfSource[size_t(i)];
                // The value read by the test is reused. It belongs to this record, because
                // matches() returned true and so filled every entry of `checked`.
                if (k >= 0)
                    w.Variant(checked[size_t(k)]);
                else
                    sources[i]->WriteToPacket(w, storedCell[size_t(i)]);
            }
            w.EndRow();
            ++sent;
        });
    }
    // No record was looked at, so nothing is known about the end and the client must ask again.
    if (count == 0)
        eof = false;
    m_position += sent;
    w.SetEof(eof);
    if (recsOut)
        *recsOut = sent;
    return w.FinishVariant();
}

// Merging the log first makes the changes already in the dataset permanent, so that RollbackApply
// cancels only what this apply wrote. Logging has to be on for that, whatever the dataset's own
// setting, which is put back at the end.
void TDataSetProvider::BeginApply()
{
    m_savedLogChanges = m_dataSet->LogChanges();
    m_dataSet->SetLogChanges(true);
    m_dataSet->MergeChangeLog();
}

void TDataSetProvider::CommitApply()
{
    m_dataSet->MergeChangeLog();
    m_dataSet->SetLogChanges(m_savedLogChanges);
}

void TDataSetProvider::RollbackApply()
{
    m_dataSet->CancelUpdates();
    m_dataSet->SetLogChanges(m_savedLogChanges);
}

// Finds the record by the delta's old values, since the dataset still holds those: a row whose key
// changes from 7 to 8 is looked up as 7. An insert skips the search.
void TDataSetProvider::ApplyDeltaRow(TUpdateKind kind, TPacketReader &delta, TServerValues *refreshed)
{
    const QList<TPacketField> &fields = delta.Fields();
    QStringList keyNames;
    QVariantList keyValues;
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].providerFlags & pfInKey) {
            keyNames.append(fields[i].name);
            keyValues.append(delta.OldValue(i));
        }
    // Without key fields the pfInWhere fields identify the record; in WhereAll mode they are added
    // to the key, so a record whose other values have changed meanwhile is not found and the row
    // is refused.
    if (keyNames.isEmpty() || m_updateMode == TUpdateMode::WhereAll)
        for (int i = 0; i < fields.size(); ++i)
            if ((fields[i].providerFlags & pfInWhere) && !keyNames.contains(fields[i].name)) {
                keyNames.append(fields[i].name);
                keyValues.append(delta.OldValue(i));
            }
    if (kind != TUpdateKind::Insert) {
        // Locate gets a bare value for one field and a list for several, in the order of the
        // joined names: "ID;CODE" goes with [7, "A"].
        const QVariant key = keyValues.size() == 1 ? keyValues.first() : QVariant(keyValues);
        if (keyNames.isEmpty() || !m_dataSet->Locate(keyNames.join(u';'), key))
            DatabaseError(QStringLiteral("Record not found or changed by another user"));
    }
    if (kind == TUpdateKind::Delete) {
        m_dataSet->Delete();
        return;
    }
    if (kind == TUpdateKind::Insert)
        m_dataSet->Append();
    else
        m_dataSet->Edit();
    try {
        for (int i = 0; i < fields.size(); ++i) {
            // A modified row writes only its changed fields, leaving the others as the dataset has
            // them; an inserted row writes all the fields allowed in updates.
            if (!(fields[i].providerFlags & pfInUpdate) || (kind == TUpdateKind::Modify && !delta.Changed(i)))
                continue;
            TField *f = m_dataSet->FindField(fields[i].name);
            if (!f || f->ReadOnly())
                continue;
            f->SetAsVariant(delta.Value(i));
        }
        m_dataSet->Post();
    } catch (...) {
        // Leaves the edit or append state before passing the error on, so the next row starts from
        // a dataset that is not half edited.
        m_dataSet->Cancel();
        throw;
    }
    // Values the server set (an auto-increment key) go back to the client.
    for (int i = 0; i < fields.size(); ++i)
        if (TField *f = m_dataSet->FindField(fields[i].name)) {
            const QVariant v = f->AsVariant();
            // Nullness is compared separately, because a null and an empty text count as equal in
            // the loose comparison.
            if (!providerValuesEqual(v, delta.Value(i)) || (v.isNull() != delta.IsNull(i)))
                *refreshed << fields[i].name << v;
        }
}

QVariant TDataSetProvider::ApplyUpdates(const QVariant &delta, int maxErrors, int *errorCount, QVariant *)
{
    if (!m_dataSet)
        DatabaseError(QStringLiteral("Provider %1 has no dataset").arg(objectName()));
    if (m_options & poReadOnly)
        DatabaseError(QStringLiteral("Provider %1 is read only").arg(objectName()));
    TPacketReader reader(TPacketReader::FromVariant(delta));
    if (!reader.IsDelta())
        throw EDBClient(QStringLiteral("Invalid data packet: not a delta"), DBERR_BADPACKET);
    if (!m_dataSet->Active())
        m_dataSet->Open();
    QVariantList results;
    results.reserve(reader.RowCount());
    // RowFailed writes into this local list through the member, so the guard below clears the
    // pointer however the function is left.
    m_applyResults = &results;
    m_applyErrors = 0;
    m_applyMaxErrors = maxErrors;
    m_applyStopped = false;
    const auto done = qScopeGuard([this] { m_applyResults = nullptr; });
    BeginApply();
    // avoid: a new list per row; one is reused until a row hands it over.
    TServerValues refreshed;
    for (int i = 0; i < reader.RowCount() && !m_applyStopped; ++i) {
        reader.Seek(i);
        const TUpdateKind kind = reader.Status() == TUpdateStatus::Inserted  ? TUpdateKind::Insert
                                 : reader.Status() == TUpdateStatus::Deleted ? TUpdateKind::Delete
                                                                             : TUpdateKind::Modify;
        // Three places hold the row number and one name and value pair. The capacity is gone after
        // a row hands its list over, hence the test on each pass.
        if (refreshed.capacity() < 3)
            refreshed.reserve(3);
        refreshed.clear();
        refreshed.append(QVariant(i)); // the result item: the row, then the pairs
        // (its place first: a resolver may answer its failure while it is applied)
        results.append(QVariant(i));
        try {
            if (BeforeUpdateRecord)
                BeforeUpdateRecord(this, kind, reader);
            ApplyDeltaRow(kind, reader, &refreshed);
            // avoid: a map per row, which costs more than applying the row
            if (refreshed.size() > 1) {
                // If the dataset set ID to 41 in row 2, the item becomes [2, "ID", 41]; a row
                // without such values keeps its bare number.
                results.last() = QVariant(std::move(refreshed));
                refreshed = TServerValues();
            }
        } catch (const EZRNError &e) {
            RowFailed(i, e);
        }
    }
    // Held rows can fail as well, so the stop flag is tested again after this call.
    if (!m_applyStopped)
        ApplyHeldRows(reader);
    if (m_applyStopped) {
        RollbackApply();
        // After the rollback no row was applied, so only the error maps are answered. Bare numbers
        // and lists convert to an empty map and drop out.
        QVariantList onlyErrors;
        for (const QVariant &r : results)
            if (r.toMap().contains(QStringLiteral("error")))
                onlyErrors.append(r);
        results = onlyErrors;
    } else {
        CommitApply();
    }
    if (errorCount)
        *errorCount = m_applyErrors;
    return results;
}

// Replaces the row's placeholder in the results with a map of row, error text and, where one is
// known, a code. The placeholder must already be there: an index outside the list is counted but
// gets no entry.
bool TDataSetProvider::RowFailed(int row, const EZRNError &e)
{
    ++m_applyErrors;
    QVariantMap bad{{QStringLiteral("row"), row}, {QStringLiteral("error"), e.message()}};
    if (const auto *client = dynamic_cast<const EDBClient *>(&e))
        bad.insert(QStringLiteral("code"), client->ErrorCode());
    else if (const auto *db = dynamic_cast<const EDatabaseError *>(&e);
             db && db->Kind() == TDbErrorKind::DuplicateKey)
        // the engine's refusal travels as the code the client knows
        bad.insert(QStringLiteral("code"), DBERR_KEYVIOL);
    // each row of the delta has its place in the results, in order
    if (m_applyResults && row >= 0 && row < m_applyResults->size())
        (*m_applyResults)[row] = bad;
    // A negative limit never stops the apply. With a limit of 0 the first failure stops it, with 2
    // the third.
    if (m_applyMaxErrors >= 0 && m_applyErrors > m_applyMaxErrors)
        m_applyStopped = true;
    return m_applyStopped;
}

// Nothing to do here, as this class's ApplyDeltaRow posts each row at once.
void TDataSetProvider::ApplyHeldRows(TPacketReader &) {}
