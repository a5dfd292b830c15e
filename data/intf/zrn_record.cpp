// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/zrn_record.h"

#include "data/client/cdstable.h"
#include "data/intf/zrn_stream.h"
#include "data/intf/zrn_variants.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"

#include <QtCore/QBuffer>

namespace {

// The QPointer turns null when the dataset is destroyed elsewhere, and this check turns that into
// an exception. Callers run it inside SafeCall, so it ends as a failed result at the interface.
// Methods that return a plain value test the pointer themselves and give a neutral answer instead.
TDataSet *recordDataSet(const QPointer<TDataSet> &ds)
{
    if (!ds)
        throw EZRNError(QStringLiteral("The record's dataset no longer exists"));
    return ds.data();
}

HRESULT recordWrapField(TField *field, IZRNDataField **out)
{
    *out = MakeCom<TZRNDataField>(field, 0).Detach();
    return S_OK;
}

} // namespace

TZRNDataRecord::TZRNDataRecord(TDataSet *dataSet, bool ownsDataSet) : m_dataSet(dataSet), m_owns(ownsDataSet)
{}

// If the dataset was destroyed earlier, the pointer is null and the delete does nothing, so an
// owned dataset is not freed twice.
TZRNDataRecord::~TZRNDataRecord()
{
    if (m_owns)
        delete m_dataSet.data();
}

int TZRNDataRecord::GetFieldCount()
{
    return m_dataSet ? m_dataSet->FieldCount() : 0;
}

HRESULT TZRNDataRecord::FieldByName(const QString &name, IZRNDataField **field)
{
    return SafeCall([&] { return recordWrapField(recordDataSet(m_dataSet)->FieldByName(name), field); });
}

HRESULT TZRNDataRecord::GetFieldByIndex(int index, IZRNDataField **field)
{
    return SafeCall([&] { return recordWrapField(recordDataSet(m_dataSet)->Fields(index), field); });
}

// A missing field is no error here: the output is null and the result S_FALSE. That code passes a
// success test, so callers must look at the pointer or compare the result itself.
HRESULT TZRNDataRecord::FindField(const QString &name, IZRNDataField **field)
{
    return SafeCall([&] {
        *field = nullptr;
        TField *f = recordDataSet(m_dataSet)->FindField(name);
        return f ? recordWrapField(f, field) : S_FALSE;
    });
}

// The edit never stays open: a post that fails is cancelled, and the failure
// is answered with its text instead of being dropped.
HRESULT TZRNDataRecord::SafePost()
{
    return SafeCall([&] {
        TDataSet *ds = recordDataSet(m_dataSet);
        // Outside an edit state there is nothing to post, and the call succeeds.
        if (!IsEditState(ds->State()))
            return S_OK;
        try {
            ds->Post();
        } catch (...) {
            // A failure of the cancel is swallowed so that the rethrow below still carries the
            // error of the post, which is the one the caller needs.
            try {
                ds->Cancel();
            } catch (...) {
            }
            throw;
        }
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Edit()
{
    return SafeCall([&] {
        TDataSet *ds = recordDataSet(m_dataSet);
        // Repeating the call during an edit or an insert leaves the pending changes as they are.
        // EditRecord, in contrast, hands each call on to the dataset.
        if (!IsEditState(ds->State()))
            ds->Edit();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Next()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Next();
        return S_OK;
    });
}

bool TZRNDataRecord::Eof()
{
    // With no dataset the answer is true, so a loop that runs until the end stops at once.
    return !m_dataSet || m_dataSet->Eof();
}

HRESULT TZRNDataRecord::First()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->First();
        return S_OK;
    });
}

bool TZRNDataRecord::IsActive()
{
    return m_dataSet && m_dataSet->Active();
}

HRESULT TZRNDataRecord::Open()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Open();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Close()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Close();
        return S_OK;
    });
}

// The plain record answers success and removes nothing; the client-table record overrides this to
// empty its table.
HRESULT TZRNDataRecord::EmptyRecords()
{
    return S_OK;
}

HRESULT TZRNDataRecord::DeleteAll()
{
    return SafeCall([&] {
        TDataSet *ds = recordDataSet(m_dataSet);
        // A closed dataset is opened first, as its records have to be reachable for deleting. It
        // stays open afterwards.
        if (!ds->Active())
            ds->Open();
        // Three records take three deletes. The loop relies on Delete lowering the count and
        // leaving the cursor on a remaining record. A delete that raises ends the loop through
        // SafeCall, and the records already deleted are not restored here.
        while (ds->RecordCount() != 0)
            ds->Delete();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Delete()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Delete();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Append()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Append();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Last()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Last();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::EditRecord()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Edit();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Post()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->Post();
        return S_OK;
    });
}

QString TZRNDataRecord::GetIndexFieldNames()
{
    return QString();
}

HRESULT TZRNDataRecord::SetIndexFieldNames(const QString &)
{
    return S_OK;
}

// The plain record has no key search, so it reports "not found" with a success code. The
// client-table record does the real search.
HRESULT TZRNDataRecord::FindKey(const QVariant &, bool *found)
{
    if (found)
        *found = false;
    return S_OK;
}

HRESULT TZRNDataRecord::Locate(const QString &keyFields, const QVariant &keyValues, bool *found)
{
    return SafeCall([&] {
        const bool ok = recordDataSet(m_dataSet)->Locate(keyFields, keyValues);
        // The output is optional. A search without a match is still a success, so the flag alone
        // tells whether the cursor is on a matching record; if the search raises, the flag is not
        // written.
        if (found)
            *found = ok;
        return S_OK;
    });
}

QString TZRNDataRecord::GetName()
{
    return m_dataSet ? m_dataSet->Name() : QString();
}

HRESULT TZRNDataRecord::DisableControls()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->DisableControls();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::EnableControls()
{
    return SafeCall([&] {
        recordDataSet(m_dataSet)->EnableControls();
        return S_OK;
    });
}

QString TZRNDataRecord::GetBookmark()
{
    if (!m_dataSet)
        return QString();
    const TBookmark bm = m_dataSet->GetBookmark();
    // The bookmark travels as decimal text, 42 as "42", and the null bookmark as an empty text.
    return bm == NullBookmark ? QString() : QString::number(bm);
}

HRESULT TZRNDataRecord::SetBookmark(const QString &bookmark)
{
    return SafeCall([&] {
        bool ok = false;
        const TBookmark bm = bookmark.toLongLong(&ok);
        // An empty text, which GetBookmark gives when it has no position, is not a number and ends
        // here, before the dataset is touched.
        if (!ok)
            DatabaseError(QStringLiteral("Record not found"));
        recordDataSet(m_dataSet)->GotoBookmark(bm);
        return S_OK;
    });
}

int TZRNDataRecord::GetRecordCount()
{
    // A closed dataset counts as 0 records.
    return m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
}

bool TZRNDataRecord::IsEmpty()
{
    return !m_dataSet || m_dataSet->IsEmpty();
}

QString TZRNDataRecord::GetFieldText(const QString &name, const QString &defaultText)
{
    TField *f = m_dataSet ? m_dataSet->FindField(name) : nullptr;
    // The default stands in for a missing field or dataset. A field that exists but is null
    // answers with its own text, not with the default.
    return f ? f->AsString() : defaultText;
}

HRESULT TZRNDataRecord::ClearField(const QString &name)
{
    return SafeCall([&] {
        TField *f = recordDataSet(m_dataSet)->FindField(name);
        // A name the dataset does not have counts as already cleared, and no edit is opened for
        // it.
        if (!f)
            return S_OK;
        // The edit opened here stays open; the caller has to post or cancel it.
        if (!IsEditState(m_dataSet->State()))
            m_dataSet->Edit();
        f->Clear();
        return S_OK;
    });
}

HRESULT TZRNDataRecord::Cancel()
{
    return SafeCall([&] {
        TDataSet *ds = recordDataSet(m_dataSet);
        // Without a pending edit there is nothing to undo, so the call can be made at any time.
        if (IsEditState(ds->State()))
            ds->Cancel();
        return S_OK;
    });
}

// --- the client-table record ---------------------------------------------

TZRNCdsDataRecord::TZRNCdsDataRecord(TcdsTable *table, bool ownsTable) : TZRNDataRecord(table, ownsTable) {}

TcdsTable *TZRNCdsDataRecord::Table() const
{
    // The cast holds because the constructor accepts nothing but a TcdsTable as the dataset. A
    // destroyed table raises, so callers either run inside SafeCall or test m_dataSet first.
    return static_cast<TcdsTable *>(recordDataSet(m_dataSet));
}

HRESULT TZRNCdsDataRecord::EmptyRecords()
{
    return SafeCall([&] {
        Table()->EmptyDataSet();
        return S_OK;
    });
}

QString TZRNCdsDataRecord::GetIndexFieldNames()
{
    return m_dataSet ? m_dataSet->IndexFieldNames() : QString();
}

HRESULT TZRNCdsDataRecord::SetIndexFieldNames(const QString &names)
{
    return SafeCall([&] {
        Table()->SetIndexFieldNames(names);
        return S_OK;
    });
}

HRESULT TZRNCdsDataRecord::FindKey(const QVariant &keyValues, bool *found)
{
    return SafeCall([&] {
        TVarRecArray args = VariantArrayToVarRecArray(keyValues);
        QVariantList values;
        for (const TVarRec &a : args)
            values.append(VarRecToVariant(a));
        // The array is released after its elements have been turned into variants; freeing it
        // earlier would leave the loop reading released values. The search then works on the
        // separate list.
        FreeVarRecArray(args);
        const bool ok = Table()->FindKey(values);
        if (found)
            *found = ok;
        return S_OK;
    });
}

QString TZRNCdsDataRecord::GetName()
{
    // This runs outside SafeCall, so the pointer is tested before Table() could raise.
    return m_dataSet ? Table()->TableName : QString();
}

// --- fields ----------------------------------------------------------------

HRESULT TZRNDataField::GetAsString(QString *value)
{
    return SafeCall([&] {
        *value = m_field->AsString();
        return S_OK;
    });
}

HRESULT TZRNDataField::SetAsString(const QString &value)
{
    return SafeCall([&] {
        m_field->SetAsString(value);
        return S_OK;
    });
}

HRESULT TZRNDataField::GetAsInteger(int *value)
{
    // The output is written after the conversion succeeds; if the field raises, the caller's
    // variable keeps its old content. The other typed getters work the same way.
    return SafeCall([&] {
        *value = m_field->AsInteger();
        return S_OK;
    });
}

HRESULT TZRNDataField::SetAsInteger(int value)
{
    return SafeCall([&] {
        // The typed setters write straight to the field and open no edit, so the dataset must
        // already accept changes. SetText is the one that opens the edit itself.
        m_field->SetAsInteger(value);
        return S_OK;
    });
}

HRESULT TZRNDataField::GetAsFloat(double *value)
{
    return SafeCall([&] {
        *value = m_field->AsFloat();
        return S_OK;
    });
}

HRESULT TZRNDataField::SetAsFloat(double value)
{
    return SafeCall([&] {
        m_field->SetAsFloat(value);
        return S_OK;
    });
}

HRESULT TZRNDataField::GetAsBoolean(bool *value)
{
    return SafeCall([&] {
        *value = m_field->AsBoolean();
        return S_OK;
    });
}

HRESULT TZRNDataField::SetAsBoolean(bool value)
{
    return SafeCall([&] {
        m_field->SetAsBoolean(value);
        return S_OK;
    });
}

HRESULT TZRNDataField::GetAsDateTime(double *value)
{
    return SafeCall([&] {
        *value = m_field->AsDateTime();
        return S_OK;
    });
}

HRESULT TZRNDataField::SetAsDateTime(double value)
{
    return SafeCall([&] {
        m_field->SetAsDateTime(value);
        return S_OK;
    });
}

bool TZRNDataField::IsNull()
{
    return m_field->IsNull();
}
bool TZRNDataField::IsNumeric()
{
    return m_field->IsNumeric();
}
QString TZRNDataField::GetFieldName()
{
    // Names leave in upper case: a field "Name" is reported as "NAME". Callers that compare names
    // must allow for this.
    return m_field->FieldName().toUpper();
}
int TZRNDataField::GetFieldKind()
{
    return int(m_field->FieldKind());
}
int TZRNDataField::GetDataType()
{
    return int(m_field->DataType());
}

HRESULT TZRNDataField::SaveToStream(IStream **stream)
{
    return SafeCall([&] {
        *stream = NewMemoryStream(m_field->AsBytes()).Detach();
        return S_OK;
    });
}

HRESULT TZRNDataField::LoadFromStream(IStream *stream)
{
    return SafeCall([&] {
        // The stream is read to its end before the field is touched, so a failed read leaves the
        // old value in place.
        m_field->SetAsBytes(ReadWholeStream(stream));
        return S_OK;
    });
}

HRESULT TZRNDataField::Clear()
{
    return SafeCall([&] {
        m_field->Clear();
        return S_OK;
    });
}

HRESULT TZRNDataField::SetText(const QString &text, bool force)
{
    return SafeCall([&] {
        // Writing "12" over "12" returns here, so the dataset does not enter an edit for nothing.
        // With force the same text is written again.
        if (!force && m_field->AsString() == text)
            return S_OK;
        TDataSet *ds = m_field->DataSet();
        // A field may have no dataset, and then there is no edit to open. The edit opened here is
        // left for the caller to post.
        if (ds && !IsEditState(ds->State()))
            ds->Edit();
        // An empty text clears the field, so it is stored as null and not as a text of length
        // zero.
        if (text.isEmpty())
            m_field->Clear();
        else
            m_field->SetAsString(text);
        return S_OK;
    });
}

QString TZRNDataField::GetDisplayLabel()
{
    return m_field->DisplayLabel();
}

HRESULT TZRNDataField::SetDisplayLabel(const QString &label)
{
    m_field->SetDisplayLabel(label);
    return S_OK;
}

bool TZRNDataField::GetVisible()
{
    return m_field->Visible();
}

HRESULT TZRNDataField::SetVisible(bool visible)
{
    m_field->SetVisible(visible);
    return S_OK;
}

int TZRNDataField::GetDisplayWidth()
{
    return m_field->DisplayWidth();
}

HRESULT TZRNDataField::SetDisplayWidth(int width)
{
    m_field->SetDisplayWidth(width);
    return S_OK;
}

int TZRNDataField::GetSize()
{
    return m_field->Size();
}

// Gives one "NAME=text" entry for each field of the current record, in field order. What the list
// held before is dropped.
void RecordIntfToStrings(IZRNDataRecord *record, QStringList &list)
{
    list.clear();
    for (int i = 0; i < record->GetFieldCount(); ++i) {
        ComPtr<IZRNDataField> f;
        // A failed call raises out of the loop, leaving the list with the fields read so far.
        SafeCallCheck(record->GetFieldByIndex(i, f.put()));
        QString text;
        SafeCallCheck(f->GetAsString(&text));
        // Both places are filled in one pass, so a value that itself contains "%1" stays as it is:
        // "Name" with the text "5 %1" gives "NAME=5 %1". Two chained arg calls would replace the
        // marker inside the value.
        list << QStringLiteral("%1=%2").arg(f->GetFieldName(), text);
    }
}
