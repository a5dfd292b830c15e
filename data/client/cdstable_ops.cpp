// SPDX-License-Identifier: GPL-3.0-or-later
// The record, bulk and SQL operations of the client table and the dataset
// helpers of its unit.
#include "data/client/cdstable.h"

#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_fields.h"
#include "data/schema/schemasqlnames.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"

#include <QtCore/QRegularExpression>

namespace {

// Runs `body`, then `cleanup` also when the body fails; the body's error wins.
template <typename Body, typename Cleanup> void cdsOpsFinally(Body &&body, Cleanup &&cleanup)
{
    // An error from `cleanup` is swallowed only when `body` has already failed. After a successful
    // body it reaches the caller from the last line, which stands outside the try so that
    // `cleanup` never runs twice.
    try {
        body();
    } catch (...) {
        try {
            cleanup();
        } catch (...) {
        }
        throw;
    }
    cleanup();
}

// Cuts at the first '=', so "A=b=c" gives "A". A line without '=' or starting with it gives an
// empty name, which callers take as a line to skip.
QString cdsOpsLineName(const QString &line)
{
    const qsizetype eq = line.indexOf(u'=');
    return eq > 0 ? line.left(eq) : QString();
}

int cdsOpsIndexOfName(const QStringList &lines, const QString &name)
{
    for (int i = 0; i < lines.size(); ++i)
        if (cdsOpsLineName(lines[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Dates travel through the value lists as a number of days in text form. Callers deal with empty
// text themselves before they come here.
double cdsOpsDays(const QString &value)
{
    double days = 0;
    if (!TryStrToFloat(value, &days))
        DatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(value));
    return days;
}

// The names and texts given side by side: the walk runs over the names.
void cdsOpsSetNamedTexts(TDataSet *dataSet, const QStringList &names, const QStringList &texts,
                         bool mustExist)
{
    // When `texts` is shorter than `names`, value(i) yields an empty string for the rest; surplus
    // texts are ignored. Without `mustExist` a name the dataset lacks is passed over.
    for (int i = 0; i < names.size(); ++i) {
        TField *f = mustExist ? dataSet->FieldByName(names[i]) : dataSet->FindField(names[i]);
        if (f)
            UpdateFieldString(f, texts.value(i));
    }
}

// A name that can serve as a parameter name as it stands.
bool cdsOpsIsPlainName(const QString &name)
{
    // Static, so the pattern is compiled once. "ORDER_ID" passes; "Order No" and "1A" do not, and
    // DeleteWhere then makes up a parameter name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

} // namespace

// --- dataset helpers --------------------------------------------------------------

void EditIfBrowsing(TDataSet *dataSet)
{
    // A record already being edited or inserted is left as it is, so helpers can call this before
    // each write without disturbing a new record.
    if (dataSet && !IsEditState(dataSet->State()))
        dataSet->Edit();
}

void PostIfEditing(TDataSet *dataSet)
{
    if (dataSet && IsEditState(dataSet->State()))
        dataSet->Post();
}

void CancelIfEditing(TDataSet *dataSet)
{
    if (dataSet && IsEditState(dataSet->State()))
        dataSet->Cancel();
}

TField *FindFieldByName(TDataSet *dataSet, const QString &name)
{
    // Both a missing dataset and an empty name count as "not found", so SetFieldTextIfDiffers
    // needs just one null test.
    if (!dataSet || name.isEmpty())
        return nullptr;
    return dataSet->FindField(name);
}

bool IsCopyableField(const TField *field)
{
    // Null gives false, so callers pass a FindField result straight in and may dereference it once
    // this returns true. GUID and auto-increment fields are left out because a copied record must
    // not take over the identity of its source.
    return field && field->FieldKind() == fkData && field->DataType() != ftGuid &&
           !dynamic_cast<const TZRNGUIDFIeld *>(field) && !IsAutoIncField(field);
}

// --- record value lists ------------------------------------------------------------

TFieldLines GetFieldValues(TDataSet *dataSet)
{
    return RecordToStrings(dataSet);
}

TFieldLines GetFieldValuesExcept(TDataSet *dataSet, const QStringList &names)
{
    // `lines` and `fields` run in parallel, so both are copied or skipped together. Names are
    // matched by exact letter case here, unlike in IsRecordEmpty.
    TFieldLines all = RecordToStrings(dataSet);
    TFieldLines out;
    for (int i = 0; i < all.fields.size(); ++i) {
        if (names.contains(all.fields[i]->FieldName(), Qt::CaseSensitive))
            continue;
        out.lines << all.lines[i];
        out.fields << all.fields[i];
    }
    return out;
}

void SetFieldValues(TDataSet *dataSet, const QStringList &list, bool overwrite)
{
    // The record must be in an edit state before the first write; after an Append it already is,
    // and nothing happens here.
    EditIfBrowsing(dataSet);
    for (const QString &line : list) {
        const QString name = cdsOpsLineName(line);
        if (name.isEmpty())
            continue;
        TField *f = dataSet->FindField(name);
        // Unknown and non-copyable fields are skipped. With `overwrite` off only null fields are
        // filled, so values already in the record stay.
        if (!IsCopyableField(f) || (!overwrite && !f->IsNull()))
            continue;
        // The extra 1 steps over the '=': for "QTY=5" the name has 3 characters and mid(4) gives
        // "5".
        const QString value = line.mid(name.size() + 1);
        if (IsDateTimeField(f)) {
            // An empty date leaves the field untouched, since empty text is no number and
            // cdsOpsDays would reject it. Fields of other types do receive the empty text.
            if (!value.isEmpty())
                UpdateFieldDateTime(f, cdsOpsDays(value));
        } else {
            UpdateFieldString(f, value);
        }
    }
}

QString JoinTaggedFieldValues(TDataSet *dataSet)
{
    QString out;
    // Only fields tagged 1 take part, and each puts its bar in front: values A and B give "|A|B",
    // an empty value still gives its bar, and no tagged field gives an empty string.
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        if (TField *f = dataSet->Fields(i); f->Tag() == 1)
            out += u'|' + f->AsString();
    return out;
}

void TcdsTable::GetRecordValues(TFieldLines &list)
{
    list = GetFieldValues(this);
}

void TcdsTable::MergeRecordValues(TFieldLines &target)
{
    // The record's values win over those in `target`, while lines of `target` that match no field
    // stay. With a field NAME holding "new", "Name=old" becomes "Name=new"; if no such line
    // existed, "NAME=new" would be added at the end.
    const TFieldLines own = GetFieldValues(this);
    for (int i = 0; i < own.fields.size(); ++i) {
        TField *f = own.fields[i];
        const QString name = f->FieldName().toUpper();
        const QString line = own.lines[i];
        // A null date gives an empty line: its value is empty.
        const QString value = line.isEmpty() ? QString() : line.mid(f->FieldName().size() + 1);
        int at = cdsOpsIndexOfName(target.lines, name);
        if (at < 0) {
            target.lines << name + u'=' + value;
            target.fields << f;
            continue;
        }
        // The spelling of the name already in the list is kept; only names added above are
        // upper-cased.
        target.lines[at] = cdsOpsLineName(target.lines[at]) + u'=' + value;
        // The field list may be shorter than the line list, so it is padded with nulls until index
        // `at` exists. A field already recorded there is not replaced.
        while (target.fields.size() <= at)
            target.fields << nullptr;
        if (!target.fields[at])
            target.fields[at] = f;
    }
}

bool TcdsTable::IsRecordEmpty(const QStringList &names)
{
    // The names given are the fields to disregard, in any letter case. One other field with
    // non-empty text settles the answer, and calculated fields count too.
    for (int i = 0; i < FieldCount(); ++i) {
        TField *f = Fields(i);
        if (!names.contains(f->FieldName(), Qt::CaseInsensitive) && !f->AsString().isEmpty())
            return false;
    }
    return true;
}

void TcdsTable::CollectRecords(QList<TFieldLines> &list, const QStringList &names)
{
    // Records are added behind whatever `list` already holds, and the cursor is left at the end of
    // the table.
    First();
    while (!Eof()) {
        list << GetFieldValuesExcept(this, names);
        Next();
    }
}

// --- copying records ----------------------------------------------------------------

void AppendRecordCopy(TDataSet *destination, bool overwrite, TDataSet *source)
{
    // The order matters when the destination is its own source: pending edits are posted, the
    // values are read, and only then does Append move to the blank record. The new record is left
    // unposted for the caller to complete.
    PostIfEditing(destination);
    const TFieldLines values = GetFieldValues(source ? source : destination);
    destination->Append();
    SetFieldValues(destination, values.lines, overwrite);
}

void CopyFieldValues(TDataSet *source, TDataSet *destination, bool overwrite)
{
    // Fields are paired by name, and it is the destination field that decides whether a value may
    // be copied.
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *from = source->Fields(i);
        TField *to = destination->FindField(from->FieldName());
        if (!IsCopyableField(to) || (!overwrite && !to->IsNull()))
            continue;
        // Edit is entered only once there is a field to write, so a destination with nothing to
        // take over stays in browse state.
        EditIfBrowsing(destination);
        // Null is carried over as null instead of as empty text, and dates go across as date
        // values without a detour through text.
        if (from->IsNull())
            to->Clear();
        else if (IsDateTimeField(to))
            to->SetAsDateTime(from->AsDateTime());
        else
            to->SetAsString(from->AsString());
    }
}

void AppendFieldValues(TDataSet *source, TDataSet *destination, bool overwrite)
{
    // The values are read after the Append, so `source` has to be a different dataset;
    // AppendRecordCopy is the one that can copy within a single dataset.
    destination->Append();
    CopyFieldValues(source, destination, overwrite);
}

void TcdsTable::DuplicateRecord(const QStringList &names, TDataSet *source, const QStringList &texts)
{
    // Same order as in AppendRecordCopy: post, read, then append. The named texts come last and so
    // replace copied values; the new record stays unposted.
    PostIfEditing(this);
    const TFieldLines values = GetFieldValues(source ? source : this);
    Append();
    SetFieldValues(this, values.lines, true);
    cdsOpsSetNamedTexts(this, names, texts, false);
}

void TcdsTable::FillFromRecord(TDataSet *source, const QStringList &names, const QStringList &texts)
{
    // The source fills only fields that are still null, but the named texts then overwrite
    // whatever their fields hold.
    SetFieldValues(this, GetFieldValues(source).lines, false);
    cdsOpsSetNamedTexts(this, names, texts, false);
}

void TcdsTable::CopyFieldsWithValues(TDataSet *destination, const QStringList &names, bool overwrite,
                                     const QStringList &texts)
{
    CopyFieldValues(this, destination, overwrite);
    cdsOpsSetNamedTexts(destination, names, texts, false);
}

void TcdsTable::AppendWithValues(TDataSet *destination, const QStringList &names, bool overwrite,
                                 const QStringList &texts)
{
    destination->Append();
    CopyFieldsWithValues(destination, names, overwrite, texts);
}

void TcdsTable::AppendFrom(TDataSet *source, const QStringList &names, const QStringList &texts,
                           bool freeSource, const std::function<void(TcdsTable *)> &perRecord)
{
    // Two levels of cleanup: the inner one closes the batch only if BeginBatchPost succeeded, the
    // outer one frees the source whatever failed, including the start or end of the batch. With
    // `freeSource` the caller must not use `source` again, even after an error.
    cdsOpsFinally(
        [&] {
            BeginBatchPost();
            cdsOpsFinally(
                [&] {
                    Open();
                    source->First();
                    while (!source->Eof()) {
                        AppendRecordCopy(this, true, source);
                        // The names must exist here, unlike in DuplicateRecord, which skips
                        // unknown ones.
                        cdsOpsSetNamedTexts(this, names, texts, true);
                        // The callback sees the complete record before it is posted and can still
                        // change it. It may also post or cancel by itself, as the next step acts
                        // only in an edit state.
                        if (perRecord)
                            perRecord(this);
                        PostIfEditing(this);
                        source->Next();
                    }
                },
                [&] { EndBatchPost(); });
        },
        [&] {
            if (freeSource)
                delete source;
        });
}

void TcdsTable::ClearFields(const QStringList &names)
{
    // Names the table does not have are skipped, but the record enters edit state even if nothing
    // gets cleared.
    EditIfBrowsing(this);
    for (const QString &name : names)
        if (TField *f = FindField(name))
            f->Clear();
}

void TcdsTable::SetFieldTextIfDiffers(const QString &name, const QString &text)
{
    TField *f = FindFieldByName(this, name);
    // Equal text returns before Edit, so the record is not marked as changed for nothing.
    if (!f || f->AsString() == text)
        return;
    EditIfBrowsing(this);
    // Empty text is stored as null, not as an empty string.
    if (text.isEmpty())
        f->Clear();
    else
        f->SetAsString(text);
}

void TcdsTable::PostOrDiscard()
{
    // A new record nobody has touched is dropped instead of being stored blank. Changed new
    // records and edited ones are posted; in browse state nothing happens.
    if (State() == dsInsert && !Modified())
        Cancel();
    else
        PostIfEditing(this);
}

void TcdsTable::ApplyPhrases(const QStringList &values, bool overwrite)
{
    // Two lists are joined through the phrase: FraseList holds "FIELD=phrase" and `values` holds
    // "phrase=value". With "PRICE=Cost" and "Cost=12", the field PRICE receives 12. Phrases match
    // in any letter case.
    EditIfBrowsing(this);
    for (const QString &line : std::as_const(FraseList)) {
        const QString fieldName = cdsOpsLineName(line);
        if (fieldName.isEmpty())
            continue;
        TField *f = FieldByName(fieldName);
        const int at = cdsOpsIndexOfName(values, line.mid(fieldName.size() + 1));
        // A phrase without a value line leaves its field alone. Otherwise only data fields that
        // are not auto-increment are written, and filled ones only with `overwrite`.
        if (at < 0 || f->FieldKind() != fkData || (!overwrite && !f->IsNull()) || IsAutoIncField(f))
            continue;
        const QString value = values[at].mid(cdsOpsLineName(values[at]).size() + 1);
        // An empty date is written as day 0 here, whereas SetFieldValues would leave the field as
        // it is.
        if (IsDateTimeField(f))
            f->SetAsDateTime(value.isEmpty() ? 0 : cdsOpsDays(value));
        else
            f->SetAsString(value);
    }
}

// --- filling a column ------------------------------------------------------------------

// FillField and FillFieldForKeys: with keys, only the listed records change
// and the walk ends when the list is empty.
void TcdsTable::FillColumn(const QString &text, TField *field, QStringList *keys, TField *keyField)
{
    // The position is saved before the walk moves the cursor, and the batch is opened inside the
    // guarded part so that the position comes back even if opening it fails.
    const QVariant kept = BeginKeepPosition();
    cdsOpsFinally(
        [&] {
            BeginBatchPost();
            First();
            while (!Eof() && !(keys && keys->isEmpty())) {
                // Without keys the index is always 0, so every record counts as a match. With keys
                // the text must match exactly, and a miss gives -1.
                const int at = keys ? int(keys->indexOf(keyField->AsString())) : 0;
                if (at >= 0) {
                    if (BeforeCopying)
                        BeforeCopying(this);
                    UpdateFieldString(field, text);
                    if (AfterCopying)
                        AfterCopying(field);
                    // A used key is removed, so each entry serves one record and a key listed
                    // twice serves two. What remains in the caller's list afterwards are the keys
                    // no record matched.
                    if (keys)
                        keys->removeAt(at);
                }
                Next(); // posts the record; inside the batch nothing is applied yet
            }
        },
        [&] {
            // The steps must run in this order: post the record still in edit, end the batch that
            // holds it, then restore the position. The nesting makes each step run even if the one
            // before it failed.
            cdsOpsFinally([&] { PostIfEditing(this); },
                          [&] { cdsOpsFinally([&] { EndBatchPost(); }, [&] { EndKeepPosition(kept); }); });
        });
}

void TcdsTable::FillField(const QString &text, TField *field)
{
    FillColumn(text, field, nullptr, nullptr);
}

void TcdsTable::FillFieldForKeys(const QString &text, TField *field, QStringList &keys, TField *keyField)
{
    // An empty list changes nothing, whereas a null list passed to FillColumn means all records.
    // Testing here also avoids opening a batch for no work.
    if (!keys.isEmpty())
        FillColumn(text, field, &keys, keyField);
}

void TcdsTable::FillFieldsFromCurrent(const QList<TField *> &fields, QStringList *keys, TField *keyField)
{
    if (fields.isEmpty())
        return;
    // The texts must be taken before First moves the cursor, because `fields` then show the values
    // of other records. texts[i] belongs to fields[i].
    QStringList texts;
    for (TField *f : fields)
        texts << f->AsString();
    const QVariant kept = BeginKeepPosition();
    cdsOpsFinally(
        [&] {
            First();
            while (!Eof()) {
                // With keys, each match uses up its entry and the walk stops when none are left.
                // Without keys all records are filled, and BeforeCopying and AfterCopying are not
                // called. No batch is opened here, in contrast to FillColumn.
                if (keys) {
                    if (keys->isEmpty())
                        break;
                    const int at = int(keys->indexOf(keyField->AsString()));
                    if (at >= 0) {
                        if (BeforeCopying)
                            BeforeCopying(fields.first()->DataSet());
                        for (int i = 0; i < fields.size(); ++i)
                            UpdateFieldString(fields[i], texts[i]);
                        if (AfterCopying)
                            AfterCopying(fields.first());
                        keys->removeAt(at);
                    }
                } else {
                    for (int i = 0; i < fields.size(); ++i)
                        UpdateFieldString(fields[i], texts[i]);
                }
                Next();
            }
        },
        [&] { cdsOpsFinally([&] { PostIfEditing(this); }, [&] { EndKeepPosition(kept); }); });
}

// --- deleting and SQL --------------------------------------------------------------------

int TcdsTable::DeleteAll(bool refresh)
{
    // The deletions are collected in a batch, and the count comes from ending it, not from the
    // loop. If a deletion fails the batch is still ended, but the error leaves the method before
    // any refresh.
    BeginBatchPost();
    int count = 0;
    cdsOpsFinally(
        [&] {
            First();
            // Each Delete shortens the table, so the loop tests for emptiness and needs no Next.
            while (!IsEmpty())
                Delete();
        },
        [&] { count = EndBatchPost(); });
    if (count > 0 && refresh)
        RefreshTable(false);
    return count;
}

int TcdsTable::DeleteWhere(const QString &keyFields, const TVarRecArray &keyValues, bool reload)
{
    auto *alias = qobject_cast<TZRNAlias *>(RemoteServer());
    const ComPtr<IDBManager2> manager = GetDBManager();
    // A missing connection raises an error here, while RunSQL returns null for the same condition.
    if (!alias || !manager)
        throw EZRNError(QStringLiteral("Таблица \"%1\" не связана с менеджером баз данных").arg(TableName));
    const QStringList keys = SplitKeyFieldNames(keyFields);
    // Without key fields the statement would have no condition after "where", so it is refused
    // before any text is built.
    if (keys.isEmpty() || TableName.isEmpty())
        throw EZRNError(QStringLiteral("Не заданы ключевые поля для удаления из \"%1\"").arg(TableName));
    // Surplus values are tolerated and ignored; too few would make the loop below read past the
    // end of `keyValues`.
    if (keyValues.size() < std::size_t(keys.size()))
        throw EZRNError(QStringLiteral("Не заданы значения ключевых полей \"%1\"").arg(keyFields));

    // Only the table's own fields reach the text, quoted as the table spells
    // them (PostgreSQL keeps the names' letter case only when quoted); every
    // value is a parameter.
    TParams params;
    QStringList lines{QStringLiteral("delete from %1 where ").arg(QuotedSqlName(TableName))};
    // With the keys ID and "Order No", the first condition uses the parameter ID, and the second,
    // joined by "and", uses KEY1, since its name has a space. The text and the parameter are
    // created in the same pass, so the names agree.
    for (int i = 0; i < keys.size(); ++i) {
        const QString name = FieldByName(keys[i])->FieldName();
        const QString param = cdsOpsIsPlainName(name) ? name : QStringLiteral("KEY%1").arg(i);
        lines << QStringLiteral("%1%2=:%3")
                     .arg(i ? QStringLiteral("and ") : QString(), QuotedSqlName(name), param);
        SetParamFromVarRec(params.CreateParam(ftUnknown, param, ptInput), param, keyValues[std::size_t(i)]);
    }
    QString sql;
    for (const QString &line : std::as_const(lines))
        sql += line + QStringLiteral("\r\n");
    // The wrapper is given the address of `params`, which is declared earlier and therefore
    // outlives it.
    const ComPtr<IZRNParams> intf = MakeCom<TZRNParams>(&params);
    int rows = 0;
    // avoid: converted quotes would make the names texts on PostgreSQL
    SafeCallCheck(manager->ExecSQL(alias->Databasename, sql, intf.get(), false, &rows));
    // The statement bypasses the records held by this table, so they are fetched again if rows
    // were deleted and the caller asked for it.
    if (rows > 0 && reload)
        Reload();
    return rows;
}

void TcdsTable::Reload()
{
    // The provider is refreshed before the table, so that the table then reads from renewed data.
    // A closed table needs only the first half, and without a manager or alias only the second
    // half runs.
    auto *alias = qobject_cast<TZRNAlias *>(RemoteServer());
    if (const ComPtr<IDBManager2> manager = GetDBManager(); manager && alias)
        SafeCallCheck(manager->RefreshProvider(alias->Databasename, ProviderName()));
    if (!Active())
        return;
    // A detail table is limited by its master's fields, so its range is cancelled as part of the
    // refresh.
    if (MasterSource() && !MasterFields().isEmpty())
        CancelRangeAndRefresh();
    else
        Refresh();
}

std::unique_ptr<TcdsTable> TcdsTable::RunSQL(const QString &sql, bool isSelect, int packetSize, bool refresh)
{
    auto *alias = qobject_cast<TZRNAlias *>(RemoteServer());
    const ComPtr<IDBManager2> manager = GetDBManager();
    if (!alias || !manager)
        return nullptr;
    // A select hands an open table to the caller, who owns it, or null on failure. Other
    // statements return null even on success, and their failure goes to SafeCallCheck instead.
    if (isSelect) {
        ComPtr<IZRNDataset> model;
        ComPtr<IZRNTableinfo> info;
        if (manager->OpenQuery(alias->Databasename, sql, nullptr, false, ConvertQuotes, model.put(),
                               info.put()) != S_OK ||
            !info)
            return nullptr;
        auto table = CreateOnProvider(info.get(), model.get(), nullptr, alias);
        // The packet size has to be set before Open fetches the first records.
        table->SetPacketRecords(packetSize);
        table->Open();
        return table;
    }
    int rows = 0;
    SafeCallCheck(manager->ExecSQL(alias->Databasename, sql, nullptr, ConvertQuotes, &rows));
    // The provider is refreshed only if rows changed, but the table itself follows `refresh`
    // alone, whatever the row count.
    if (rows > 0)
        SafeCallCheck(manager->RefreshProvider(Databasename, ProviderName()));
    if (refresh && Active())
        Refresh();
    return nullptr;
}

void TcdsTable::OpenLike(TcdsTable *model, bool plain)
{
    // This table is attached to the model's own provider; no new one is created, in contrast to
    // CreateSubset.
    SetRemoteServer(model->RemoteServer());
    SetProviderName(model->ProviderName());
    Fullname = model->Fullname;
    TableName = model->TableName;
    if (plain) {
        SetFiltered(false);
        SetIndexName(QString());
        SetIndexFieldNames(QString());
    } else {
        // The index name takes precedence, and the field list is used only when there is none.
        // With neither, this table's own order setting stays.
        if (!model->IndexName().isEmpty())
            SetIndexName(model->IndexName());
        else if (!model->IndexFieldNames().isEmpty())
            SetIndexFieldNames(model->IndexFieldNames());
        SetFilter(model->Filter());
        // The handler and filter text are in place before filtering is switched on, so the first
        // filtered pass already uses them.
        OnFilterRecord = model->OnFilterRecord;
        SetFiltered(model->Filtered());
    }
    Open();
    First();
}

std::unique_ptr<TcdsTable> TcdsTable::CreateSubset(const QString &keyFields, const TVarRecArray &keyValues,
                                                   bool copyFieldSettings, bool copyEvents, int packetSize,
                                                   bool refreshSourceOnFree, bool open)
{
    // Pending edits are posted before the manager clones the table, so they are not left behind in
    // an unposted record.
    if (Active())
        PostIfEditing(this);
    const ComPtr<IDBManager2> manager = GetDBManager();
    if (!manager)
        return nullptr;
    const QVariant values = VarRecsToVariantArray(keyValues);
    ComPtr<IZRNTableinfo> info;
    if (manager->CloneTable(TableName, keyFields, values, info.put()) != S_OK || !info)
        return nullptr;
    auto table = std::make_unique<TcdsTable>();
    table->m_providerInfo = info;
    table->SetRemoteServer(RemoteServer());
    table->SetReadOnly(ReadOnly());
    table->SetProviderName(info->GetProviderName());
    table->TableName = TableName;
    table->Fullname = Fullname;
    const QStringList keys = SplitKeyFieldNames(keyFields);
    table->SetIndexFieldNames(keys.join(u';'));
    const QVariantList list = values.toList();
    // Each key field gets its value as a parameter before Open; the loop stops at the shorter
    // list, so keys without a value get no parameter.
    for (int i = 0; i < keys.size() && i < list.size(); ++i)
        SetParamFromVariant(table->Params().CreateParam(ftUnknown, keys[i], ptInput), list[i]);
    table->SetIndexes(m_indexes);
    table->FraseList = FraseList;
    table->SetPacketRecords(packetSize);
    if (refreshSourceOnFree)
        table->RefreshOnFree = this;
    if (open)
        table->Open();
    // Runs after Open so that fields created by opening can be found. Provider flags are copied in
    // any case, the look of a field only with `copyFieldSettings`.
    for (int i = 0; i < FieldCount(); ++i) {
        TField *from = Fields(i);
        TField *to = table->FindField(from->FieldName());
        if (!to)
            continue;
        to->SetProviderFlags(from->ProviderFlags());
        if (!copyFieldSettings)
            continue;
        to->SetVisible(from->Visible());
        to->SetDisplayLabel(from->DisplayLabel());
        if (from->DataType() == ftFloat && to->DataType() == ftFloat) {
            to->SetDisplayFormat(from->DisplayFormat());
            if (const auto *a = dynamic_cast<const TFloatField *>(from))
                if (auto *b = dynamic_cast<TFloatField *>(to))
                    b->SetPrecision(a->Precision());
        }
        // Reached only with `copyFieldSettings` on; `copyEvents` alone copies no handlers.
        if (copyEvents) {
            to->OnChange = from->OnChange;
            to->OnGetText = from->OnGetText;
            to->OnSetText = from->OnSetText;
            to->OnValidate = from->OnValidate;
        }
    }
    return table;
}

void TcdsTable::BindSubsetInto(TcdsTable *other, bool open)
{
    if (Active())
        PostIfEditing(this);
    const ComPtr<IDBManager2> manager = GetDBManager();
    if (!manager)
        return;
    // The table is cloned on its index name with an empty value list, and the same pair rebuilds
    // the parameters of `other`, whose old ones are cleared first. If the clone fails, `other` is
    // left untouched.
    const QVariant empty{QVariantList()};
    ComPtr<IZRNTableinfo> info;
    if (manager->CloneTable(TableName, IndexName(), empty, info.put()) != S_OK || !info)
        return;
    other->m_providerInfo = info;
    other->SetRemoteServer(RemoteServer());
    other->SetProviderName(info->GetProviderName());
    other->TableName = TableName;
    other->Fullname = Fullname;
    other->Params().Clear();
    SetParamsFromVariantArray(IndexName(), empty, other->Params());
    if (open)
        other->Open();
}

std::unique_ptr<TcdsTable> TcdsTable::CloneToAlias(TZRNAlias *exchangeAlias, bool updateStructure)
{
    const ComPtr<IDBManager2> manager = GetDBManager();
    if (!manager || !exchangeAlias)
        return nullptr;
    ComPtr<IZRNTableinfo> info;
    if (manager->CreateExchangeDataset(exchangeAlias->Databasename, DatasetIntf(), updateStructure,
                                       info.put()) != S_OK ||
        !info)
        return nullptr;
    auto table = CreateOnProvider(info.get(), nullptr, nullptr, exchangeAlias);
    // The clone takes over this table's field definitions and is handed to the caller without
    // being opened here.
    table->FieldDefs() = FieldDefs();
    return table;
}

void TcdsTable::AddMissingFieldDefs(TDataSet *source, const QStringList &names)
{
    const TFieldDefs defs = source->FieldDefs();
    for (const TFieldDef &def : defs.Items()) {
        if (names.contains(def.name, Qt::CaseInsensitive))
            continue;
        TField *f = source->FindField(def.name);
        // A definition is taken only if the source has a live data field for it; calculated and
        // auto-increment fields stay out.
        if (!f || f->FieldKind() != fkData || dynamic_cast<TAutoIncField *>(f))
            continue;
        // A definition already present is kept as it is, even if its type or size differs.
        if (FieldDefs().IndexOf(def.name) < 0)
            FieldDefs().Add(def.name, def.dataType, def.size, def.required);
    }
}

int TcdsTable::CountLinkedTables()
{
    int count = 0;
    for (const QPointer<TDataSet> &linked : std::as_const(m_linkedTables)) {
        // A guarded pointer turns null when its dataset is destroyed, so such entries are not
        // counted.
        if (!linked)
            continue;
        ++count;
        // Tables linked to a linked table count as well: two links, one of which has a link of its
        // own, give 3. The links must not form a ring, or the recursion would not end.
        if (auto *table = qobject_cast<TcdsTable *>(linked.data()))
            count += table->CountLinkedTables();
    }
    return count;
}

int CopyRecordsFrom(TDataSet *destination, TDataSet *source, int count)
{
    // Copying a dataset into itself would add records to the very walk that reads them.
    if (destination == source)
        return 0;
    const bool wasOpen = source->Active();
    source->DisableControls();
    destination->DisableControls();
    int copied = 0;
    cdsOpsFinally(
        [&] {
            // The filter is switched off so that it cannot hide the appended records, and it stays
            // off afterwards.
            destination->SetFiltered(false);
            if (!source->Active())
                source->Open();
            PostIfEditing(source);
            if (!destination->Active())
                destination->Open();
            // Only 0 rewinds the source. A positive count copies from the current record on, so 3
            // at the fifth record takes the fifth to seventh; a negative count copies from there
            // to the end.
            if (count == 0)
                source->First();
            while (!source->Eof() && (count <= 0 || copied < count)) {
                destination->Append();
                for (int i = 0; i < destination->FieldCount(); ++i) {
                    TField *to = destination->Fields(i);
                    TField *from = source->FindField(to->FieldName());
                    // The tests cover both sides: the target must be a data field, the source must
                    // not be auto-increment, and neither may be a GUID.
                    if (!from || to->FieldKind() != fkData || IsAutoIncField(from) ||
                        from->DataType() == ftGuid || to->DataType() == ftGuid)
                        continue;
                    if (from->IsNull())
                        to->Clear();
                    else
                        to->SetAsString(from->AsString());
                }
                destination->Post();
                ++copied;
                source->Next();
            }
            destination->First();
        },
        [&] {
            // A source opened here is closed again, before its controls are enabled, so they do
            // not show it in between.
            if (!wasOpen)
                source->Close();
            source->EnableControls();
            destination->EnableControls();
        });
    return copied;
}
