// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"

#include "data/intf/zrn_fields.h"

#include <limits>
#include <typeinfo>

// Presents fields and datasets as counted description interfaces, builds dataset fields back from
// such descriptions, and holds the shared helpers for changing records. A description is either
// live, reading its field or dataset at each call, or a copy that keeps plain values and needs the
// dataset no more. The Update helpers compare first and start an edit only for a real change. The
// field helpers leave posting to their caller, while the renumbering functions post as they go,
// with the controls disabled.
TIndexData MakeIndexData(bool isIndexName, const QString &text)
{
    return {isIndexName, text};
}

// --- descriptions ------------------------------------------------------

QString TZRNField::GetFieldName()
{
    // Read from the live field at each call, so later changes to it show; the field must outlive
    // this object.
    return m_field->FieldName();
}
// Enumerations cross the interface as plain integers; MakeField casts them back to the field type
// and kind.
int TZRNField::GetDataType()
{
    return int(m_field->DataType());
}
int TZRNField::GetSize()
{
    return m_field->Size();
}
bool TZRNField::GetRequired()
{
    return m_field->Required();
}
int TZRNField::GetFieldKind()
{
    return int(m_field->FieldKind());
}
QString TZRNField::GetDisplayLabel()
{
    return m_field->DisplayLabel();
}

// The extra interface is the mark of an auto-increment field, the one IsAutoIncFieldIntf asks for.
// Everything else, a null object pointer included, goes to the base class.
HRESULT TZRNAutoIncrementField::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IZRNAutoIncField) {
        *object = static_cast<IZRNAutoIncField *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNField::QueryInterface(iid, object);
}

TZRNTableInfo::TZRNTableInfo(QString databaseName, QString filter, QString driverType, QString providerName,
                             QString tableName, QString serverId)
    : m_databaseName(std::move(databaseName)), m_filter(std::move(filter)),
      m_driverType(std::move(driverType)), m_providerName(std::move(providerName)),
      m_tableName(std::move(tableName)), m_serverId(std::move(serverId))
{}

TZRNDataset::TZRNDataset(TDataSet *dataSet, bool ownsDataSet, QString providerName, QString tableName)
    : m_dataSet(dataSet), m_owns(ownsDataSet), m_providerName(std::move(providerName)),
      m_tableName(std::move(tableName))
{}

TZRNDataset::~TZRNDataset()
{
    // Deletes the dataset only when ownership was handed over in the constructor; otherwise it
    // stays with whoever made it.
    if (m_owns)
        delete m_dataSet.data();
}

int TZRNDataset::GetFieldCount()
{
    // With no dataset the count is 0, so a loop over the fields simply does nothing.
    return m_dataSet ? m_dataSet->FieldCount() : 0;
}

// Valid positions are 0 to FieldCount() - 1. Each call makes a new wrapper, whose reference passes
// to the caller.
HRESULT TZRNDataset::GetField(int index, IZRNField **field)
{
    if (!field)
        return E_POINTER;
    *field = nullptr;
    if (!m_dataSet || index < 0 || index >= m_dataSet->FieldCount())
        return E_INVALIDARG;
    *field = MakeCom<TZRNField>(m_dataSet->Fields(index)).Detach();
    return S_OK;
}

// A live dataset describes no indexes. S_FALSE counts as success for SUCCEEDED, so a caller has to
// test the pointer too, as TZRNDescriptionCopy and BuildFieldsFromTableInfo do.
HRESULT TZRNDataset::GetIndex(int, IZRNIndex **index_)
{
    if (index_)
        *index_ = nullptr;
    return S_FALSE;
}

namespace {

// One field's description as it stood when copied.
class TFieldDescriptionCopy : public TInterfacedObject<IZRNField>
{
public:
    explicit TFieldDescriptionCopy(const TZRNDescriptionCopy::TFieldCopy &field) : m_field(field) {}
    QString GetFieldName() override { return m_field.name; }
    int GetDataType() override { return m_field.type; }
    int GetSize() override { return m_field.size; }
    bool GetRequired() override { return m_field.required; }
    int GetFieldKind() override { return m_field.kind; }
    QString GetDisplayLabel() override { return m_field.label; }

private:
    // Held by value, so this object stays usable after the TZRNDescriptionCopy that made it is
    // gone.
    TZRNDescriptionCopy::TFieldCopy m_field;
};

// The same for the program's auto-increment fields: also answers IZRNAutoIncField.
class TAutoIncDescriptionCopy final : public TFieldDescriptionCopy, public IZRNAutoIncField
{
public:
    using TFieldDescriptionCopy::TFieldDescriptionCopy;
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (object && iid == IID_IZRNAutoIncField) {
            *object = static_cast<IZRNAutoIncField *>(this);
            AddRef();
            return S_OK;
        }
        return TFieldDescriptionCopy::QueryInterface(iid, object);
    }
    // Both bases declare the counting methods; forwarding them to one base gives the object a
    // single count, whichever interface it is held by.
    ULONG AddRef() override { return TFieldDescriptionCopy::AddRef(); }
    ULONG Release() override { return TFieldDescriptionCopy::Release(); }
};

} // namespace

// Takes over the names, fields and indexes in one pass and keeps no reference to the description,
// which must not be null.
TZRNDescriptionCopy::TZRNDescriptionCopy(IZRNDataset *description)
    : m_fullName(description->GetFullName()), m_tableName(description->GetTableName()),
      m_providerName(description->GetProviderName()), m_updateType(description->GetUpdateType())
{
    ComPtr<IZRNDescribedDataSet> described;
    // A description that can show its dataset is read from the fields directly; any other is asked
    // field by field through the interface. Both ways fill the same TFieldCopy list.
    TDataSet *dataSet =
        Supports(static_cast<IUnknown *>(description), described) ? described->DescribedDataSet() : nullptr;
    if (dataSet) {
        // the fields as the dataset's description hands them out, without a
        // description object for each
        m_fields.reserve(dataSet->FieldCount());
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            const TField *f = dataSet->Fields(i);
            m_fields.append({f->FieldName(), f->DisplayLabel(), int(f->DataType()), f->Size(),
                             int(f->FieldKind()), f->Required(), IsZRNAutoincField(f)});
        }
    } else {
        const int fields = description->GetFieldCount();
        m_fields.reserve(fields);
        for (int i = 0; i < fields; ++i) {
            ComPtr<IZRNField> f;
            // A field that cannot be read ends the copy with an exception, as a description
            // lacking a field would be misleading; an unreadable index below only leaves a gap.
            OleCheck(description->GetField(i, f.put()));
            m_fields.append({f->GetFieldName(), f->GetDisplayLabel(), f->GetDataType(), f->GetSize(),
                             f->GetFieldKind(), f->GetRequired(), IsAutoIncFieldIntf(f.get())});
        }
    }
    const int indexes = description->GetIndexCount();
    m_indexes.reserve(indexes);
    for (int i = 0; i < indexes; ++i) {
        ComPtr<IZRNIndex> index;
        // An index that cannot be had still takes an empty place, so the positions match the
        // source: if the second of three fails, the third is still number 2. GetIndex answers
        // E_INVALIDARG for the empty place.
        if (SUCCEEDED(description->GetIndex(i, index.put())) && index)
            m_indexes.append(ComPtr<IZRNIndex>(
                MakeCom<TZRNIndex>(index->GetName(), index->GetOptions(), index->GetFields()).get()));
        else
            m_indexes.append(ComPtr<IZRNIndex>());
    }
}

HRESULT TZRNDescriptionCopy::GetField(int index, IZRNField **field)
{
    if (!field)
        return E_POINTER;
    *field = nullptr;
    if (index < 0 || index >= m_fields.size())
        return E_INVALIDARG;
    // The mark noted at copying picks the class, so IsAutoIncFieldIntf answers for the copy as it
    // did for the original.
    const TFieldCopy &f = m_fields[index];
    *field = f.autoInc ? ComPtr<IZRNField>(MakeCom<TAutoIncDescriptionCopy>(f)).Detach()
                       : ComPtr<IZRNField>(MakeCom<TFieldDescriptionCopy>(f)).Detach();
    return S_OK;
}

HRESULT TZRNDescriptionCopy::GetIndex(int index, IZRNIndex **index_)
{
    if (!index_)
        return E_POINTER;
    *index_ = nullptr;
    if (index < 0 || index >= m_indexes.size() || !m_indexes[index])
        return E_INVALIDARG;
    *index_ = ComPtr<IZRNIndex>(m_indexes[index]).Detach();
    return S_OK;
}

// --- helpers -----------------------------------------------------------

namespace {

void dbToolsEditFirst(TDataSet *ds)
{
    // A dataset already in an edit state is left alone, so a row of field changes forms one edit.
    if (!IsEditState(ds->State()))
        ds->Edit();
}

bool dbToolsIsDateTime(const TField *f)
{
    // RecordToStrings and SetFieldValuesFromList both rely on this list to write and read the same
    // fields as day numbers.
    switch (f->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return true;
    default:
        return false;
    }
}

// Fields whose text is made and read by the same code: whole numbers (the
// number's digits) and floating-point numbers (FloatToStr, TryStrToFloat).
// Only the classes themselves: a subclass may read text its own way. The
// classes' type records are compared by address (one record each, in the
// library that defines them): a miss only takes the text.
enum class TDbToolsTextKind { Other, Whole, Float };

TDbToolsTextKind dbToolsTextKind(const TField *f)
{
    // Gives the object's actual class, not TField; the field must not be null.
    const std::type_info *t = &typeid(*f);
    if (t == &typeid(TFloatField) || t == &typeid(TCurrencyField) || t == &typeid(TBCDField))
        return TDbToolsTextKind::Float;
    if (t == &typeid(TIntegerField) || t == &typeid(TSmallintField) || t == &typeid(TWordField) ||
        t == &typeid(TLargeintField))
        return TDbToolsTextKind::Whole;
    return TDbToolsTextKind::Other;
}

} // namespace

bool IsReadOnlyError(const std::exception &e)
{
    // The error is known by its wording alone, so a change of these messages must be followed
    // here. For an EDBClient error its own wording decides and the second test is not reached.
    if (const auto *client = dynamic_cast<const EDBClient *>(&e))
        return client->message().contains(QStringLiteral("Data is read only"));
    if (const auto *db = dynamic_cast<const EDatabaseError *>(&e))
        return db->message().contains(QStringLiteral("Cannot modify a read-only dataset"));
    return false;
}

void UpdateFieldString(TField *field, const QString &text)
{
    // Equal text leaves the dataset out of edit state, so nothing is posted for it. Empty text
    // clears the field instead of storing an empty string.
    if (!field || field->AsString() == text)
        return;
    dbToolsEditFirst(field->DataSet());
    if (text.isEmpty())
        field->Clear();
    else
        field->SetAsString(text);
}

void UpdateFieldStringEdit(TField *field, const QString &text)
{
    UpdateFieldString(field, text);
}

void UpdateFieldFrom(TField *target, const TField *source)
{
    if (!target)
        return;
    // A shortcut with the same result as passing the text on: when both fields are of the same
    // number kind, the number is copied without making its text. The source must not be null; a
    // null target is ignored.
    const TDbToolsTextKind kind = dbToolsTextKind(source);
    if (kind != TDbToolsTextKind::Other && kind == dbToolsTextKind(target)) {
        if (source->IsNull()) {
            // an empty text: a null target has it, any other is cleared
            if (!target->IsNull()) {
                dbToolsEditFirst(target->DataSet());
                target->Clear();
            }
            return;
        }
        if (kind == TDbToolsTextKind::Whole) {
            // one text for each number: equal texts are equal numbers
            const qint64 v = source->AsLargeInt();
            // The null test is separate because a null target must still receive a source value of
            // 0.
            if (!target->IsNull() && target->AsLargeInt() == v)
                return;
            dbToolsEditFirst(target->DataSet());
            target->SetAsLargeInt(v); // the range check the text's number meets
            return;
        }
        const double v = source->AsFloat();
        // The number may be copied directly only if its text gives the same number back. Otherwise
        // the text way would store a slightly different value, so it is taken at the end of the
        // function.
        if (FloatTextReadsBack(v)) {
            if (target->IsNull()) {
                dbToolsEditFirst(target->DataSet());
                target->SetAsFloat(v);
                return;
            }
            if (target->AsFloat() == v)
                return;
            // another value may have the same text: the text decides
        }
    }
    UpdateFieldString(target, source->AsString());
}

// Answers false for a field that is not of a whole-number class and leaves *value alone. Null
// gives the default, and so does a number outside the range of int: 3000000000 is not cut down but
// replaced.
bool WholeFieldInt(const TField *field, int defaultValue, int *value)
{
    if (dbToolsTextKind(field) != TDbToolsTextKind::Whole)
        return false;
    const qint64 v = field->IsNull() ? qint64(defaultValue) : field->AsLargeInt();
    *value =
        v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() ? int(v) : defaultValue;
    return true;
}

bool FieldTextIsEmpty(const TField *field)
{
    if (field->IsNull())
        return true;
    // A number field that is not null has digits for its text, so only the other classes need
    // their text made.
    return dbToolsTextKind(field) == TDbToolsTextKind::Other && field->AsString().isEmpty();
}

void SetStringField(TField *field, const QString &text)
{
    if (!field)
        return;
    dbToolsEditFirst(field->DataSet());
    // Empty text is stored as an empty string here, where UpdateFieldString and SetFieldString
    // would clear the field.
    field->SetAsString(text.isNull() ? QStringLiteral("") : text);
}

void UpdateFieldBoolean(TField *field, bool value)
{
    if (!field || field->AsBoolean() == value)
        return;
    dbToolsEditFirst(field->DataSet());
    field->SetAsBoolean(value);
}

void UpdateFieldDateTime(TField *field, TDateTime value)
{
    if (!field || field->AsDateTime() == value)
        return;
    dbToolsEditFirst(field->DataSet());
    // Zero stands for no date and is stored as null, so the zero day itself cannot be written this
    // way.
    if (value != 0)
        field->SetAsDateTime(value);
    else
        field->Clear();
}

// Starts an edit even when the text is the same, unlike UpdateFieldString, and needs a field that
// is not null.
void SetFieldString(TField *field, const QString &text)
{
    dbToolsEditFirst(field->DataSet());
    if (text.isEmpty())
        field->Clear();
    else
        field->SetAsString(text);
}

void SetFieldValueOrClear(TField *field, const QVariant &value)
{
    // An empty string counts as no value, but 0 and false are stored. The dataset must already be
    // in an edit state, as this function does not start one.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        field->Clear();
    else
        field->SetAsVariant(value);
}

void SetFieldText(TField *field, const QString &text)
{
    dbToolsEditFirst(field->DataSet());
    if (text.isEmpty())
        field->Clear();
    else if (!field->IsBlob() || field->OnSetText)
        field->SetText(text);
    else
        field->SetAsString(text);
}

void SetFieldDateTime(TField *field, TDateTime value)
{
    dbToolsEditFirst(field->DataSet());
    if (value != 0)
        field->SetAsDateTime(value);
    else
        field->Clear();
}

// Fields are paired by name, and those the destination lacks are passed over. The destination must
// already be in an edit state.
void CopyFieldsByVariant(TDataSet *source, TDataSet *destination)
{
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *s = source->Fields(i);
        if (TField *d = destination->FindField(s->FieldName()))
            d->SetAsVariant(s->AsVariant());
    }
}

void AppendAllRecords(TDataSet *source, TDataSet *destination)
{
    // Starts at the first record wherever the source stood, and leaves the source at its end.
    for (source->First(); !source->Eof(); source->Next()) {
        destination->Append();
        CopyFieldsByVariant(source, destination);
        destination->Post();
    }
}

void DeleteAllRecords(TDataSet *dataSet)
{
    if (!dataSet->Active())
        dataSet->Open();
    // No move is needed, since after a deletion the cursor stands on a neighbouring record. A
    // closed dataset is opened for this and stays open.
    while (dataSet->RecordCount() != 0)
        dataSet->Delete();
}

void CancelDataSet(TDataSet *dataSet)
{
    if (IsEditState(dataSet->State()))
        dataSet->Cancel();
}

void PostOrCancel(TDataSet *dataSet)
{
    if (!IsEditState(dataSet->State()))
        return;
    try {
        dataSet->Post();
    } catch (...) {
        // A failed Post leaves the dataset in its edit state, so the change is cancelled. An error
        // from Cancel is swallowed, so that the caller gets the one from Post.
        try {
            dataSet->Cancel();
        } catch (...) {
        }
        throw;
    }
}

void EditDataSet(TDataSet *dataSet)
{
    if (!IsEditState(dataSet->State()))
        dataSet->Edit();
}

// Line i always belongs to field i, which is why a null date adds an empty line instead of none.
TFieldLines RecordToStrings(TDataSet *table)
{
    TFieldLines out;
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *f = table->Fields(i);
        // Dates are written as day numbers, which SetFieldValuesFromList can read back: 1 January
        // 2000 becomes "NAME=36526" for a field called NAME.
        if (dbToolsIsDateTime(f))
            out.lines << (f->IsNull() ? QString() : f->FieldName() + u'=' + FloatToStr(f->AsDateTime()));
        else
            out.lines << f->FieldName() + u'=' + f->AsString();
        out.fields << f;
    }
    return out;
}

bool IsDateTimeField(const TField *field)
{
    return field && dbToolsIsDateTime(field);
}

bool IsAutoIncField(const TField *field)
{
    // The data type alone is not enough, since a field of an auto-increment class may carry
    // another type. A null field gives false.
    return field && (field->DataType() == ftAutoInc || dynamic_cast<const TAutoIncField *>(field) ||
                     dynamic_cast<const TZRNAutoincField *>(field));
}

void SetFieldValuesFromList(TDataSet *dataSet, const QStringList &list, bool skipEmpty)
{
    dbToolsEditFirst(dataSet);
    for (const QString &line : list) {
        // The first equals sign divides the line, so "A=b=c" sets A to "b=c". Lines without one,
        // or with nothing before it, are skipped, among them the empty lines RecordToStrings
        // writes for null dates.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        TField *f = dataSet->FindField(line.left(eq));
        // Names the dataset lacks, calculated or lookup fields and auto-increment fields are
        // passed over without an error.
        if (!f || f->FieldKind() != fkData || IsAutoIncField(f))
            continue;
        const QString value = line.mid(eq + 1);
        if (dbToolsIsDateTime(f)) {
            double days = 0;
            // An empty or zero date leaves the field as it was, whatever skipEmpty says. Text that
            // is no number raises an error, with the lines before it already applied.
            if (value.isEmpty() || value == u"0")
                continue;
            if (!TryStrToFloat(value, &days))
                DatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(value));
            if (days != 0)
                f->SetAsDateTime(days);
        } else if (!(skipEmpty && value.isEmpty())) {
            f->SetAsString(value);
        }
    }
}

// Frees the current record's number by moving that record and those after it up by one, and
// returns the freed number. With insertNew a new record takes it. An unknown field gives 0, an
// empty table 1.
int RenumberField(TDataSet *table, const QString &fieldName, bool insertNew)
{
    TField *f = table->FindField(fieldName);
    if (!f)
        return 0;
    // Kept as text to recognise the record again during the renumbering, when the cursor has moved
    // away.
    QString current = f->AsString();
    PostOrCancel(table);
    table->DisableControls();
    int d = 0;
    try {
        d = f->AsInteger();
        table->Last();
        if (table->RecordCount() == 0) {
            d = 1;
        } else {
            // Backwards, so that on a table sorted by the field no record
            // passes another while it is renumbered.
            int counter = table->RecordCount() + 1;
            // With records 1, 2, 3 and the cursor on 2, counter starts at 4: record 3 becomes 4
            // and record 2 becomes 3. Then counter equals d, so 2 is skipped and record 1 keeps
            // its number.
            while (!table->Bof()) {
                if (d == counter)
                    --counter;
                const QString old = f->AsString();
                UpdateFieldString(f, QString::number(counter));
                // The starting record has just got a new number; following it lets the Locate
                // below find that record again.
                if (old == current)
                    current = QString::number(counter);
                --counter;
                table->Prior();
            }
        }
        table->Locate(fieldName, current);
        if (insertNew) {
            // Inserting at the starting record puts the new one before it, where the free number d
            // belongs.
            table->Insert();
            f->SetAsInteger(d);
        }
    } catch (...) {
        // DisableControls must be matched on the error path too, or the controls on this table
        // would stay frozen.
        table->EnableControls();
        throw;
    }
    table->EnableControls();
    return d;
}

// Numbers the records from 1 in their present order. An unknown field name is an error here,
// whereas RenumberField returns 0.
void RenumberRecords(TDataSet *table, const QString &fieldName)
{
    TField *f = table->FieldByName(fieldName);
    table->DisableControls();
    const TBookmark bookmark = table->GetBookmark();
    try {
        int n = 1;
        for (table->First(); !table->Eof(); table->Next(), ++n) {
            // A record that already has the right number is not edited, so the post that follows
            // does nothing for it.
            UpdateFieldString(f, QString::number(n));
            PostOrCancel(table);
        }
    } catch (...) {
        table->EnableControls();
        throw;
    }
    table->EnableControls();
    try {
        table->GotoBookmark(bookmark);
        table->Prior();
    } catch (const EZRNError &) {
        // Only the position is lost.
    }
}

bool IsAutoIncFieldIntf(IZRNField *field)
{
    ComPtr<IZRNAutoIncField> marker;
    return Supports(static_cast<IUnknown *>(field), marker);
}

// Class of the field: for the program's auto-increment marker (and no
// override) TZRNAutoincField or the platform's TAutoIncField; a GUID is
// TZRNGUIDFIeld; an auto-increment type with an override the override; any
// other the platform's default class of the type.
TField *MakeField(TDataSet *dataSet, IZRNField *description, bool ownAutoIncClass, bool includeAll,
                  TFieldClass classOverride)
{
    const auto kind = static_cast<TFieldKind>(description->GetFieldKind());
    // Without includeAll only stored data fields are made. The null result is no error, but
    // callers must allow for it; a type without a field class gives null as well.
    if (!includeAll && kind != fkData)
        return nullptr;
    const auto type = static_cast<TFieldType>(description->GetDataType());
    const bool marked = IsAutoIncFieldIntf(description);
    TFieldClass cls = nullptr;
    if (marked && !classOverride)
        cls = ownAutoIncClass ? &NewField<TZRNAutoincField> : &NewField<TAutoIncField>;
    else if (type == ftGuid)
        cls = &NewField<TZRNGUIDFIeld>;
    else if (type == ftAutoInc && classOverride)
        cls = classOverride;
    else
        cls = DefaultFieldClass(type);
    if (!cls)
        return nullptr;
    std::unique_ptr<TField> f = cls();
    // One class can serve several data types, so it is told the exact one when its own default
    // differs.
    if (f->DataType() != type && f->ServesType(type))
        f->SetDataType(type);
    f->SetRequired(description->GetRequired());
    f->SetDisplayLabel(description->GetDisplayLabel());
    const int size = description->GetSize();
    // The dataset owns the field from here on, and f is empty; further settings go through the
    // returned pointer. Leaving out pfInUpdate below keeps auto-increment values out of the
    // updates sent to the database.
    TField *made = dataSet->AdoptField(std::move(f), description->GetFieldName(), size, kind);
    // by the class's name, which no derived class changes: a failed cast
    // across libraries per field weighs on every query opened
    if (marked || made->ClassName() == u"TAutoIncField")
        made->SetProviderFlags(made->ProviderFlags() & ~TProviderFlags(pfInUpdate));
    return made;
}

// Replaces all fields of the dataset by those described. The indexes are read first, because the
// key names must be known when the fields are made.
void BuildFieldsFromTableInfo(TDataSet *dataSet, QStringList *indexList, IZRNDataset *description,
                              bool includeAll, TFieldClass classOverride, bool ownAutoIncClass,
                              bool firstIndexOnly)
{
    if (indexList)
        indexList->clear();
    QStringList keyNames;
    for (int i = 0; i < description->GetIndexCount(); ++i) {
        ComPtr<IZRNIndex> index;
        if (FAILED(description->GetIndex(i, index.put())) || !index)
            continue;
        const QString fields = index->GetFields();
        if (indexList)
            indexList->append(fields);
        // The first index is taken as the key: "ID; CODE" gives the names ID and CODE, and their
        // fields are marked pfInKey below. If it cannot be read, no field is marked.
        if (i == 0)
            for (const QString &name : fields.split(u';'))
                keyNames << name.trimmed();
        if (firstIndexOnly)
            break;
    }
    // Pointers to the dataset's earlier fields are invalid after this.
    dataSet->DestroyFields();
    dataSet->ReserveFields(description->GetFieldCount());
    for (int i = 0; i < description->GetFieldCount(); ++i) {
        ComPtr<IZRNField> fd;
        OleCheck(description->GetField(i, fd.put()));
        TField *f = MakeField(dataSet, fd.get(), ownAutoIncClass, includeAll, classOverride);
        // MakeField may have made nothing for this description, so the pointer is tested before
        // the names are compared, in any letter case.
        if (f && keyNames.contains(f->FieldName(), Qt::CaseInsensitive))
            f->SetProviderFlags(f->ProviderFlags() | pfInKey);
    }
}

IZRNField *NewFieldIntf(TField *field)
{
    // The auto-increment wrapper carries the mark that MakeField looks for, so the property
    // survives the way through a description. The caller receives the reference and must release
    // it.
    if (IsAutoIncField(field))
        return MakeCom<TZRNAutoIncrementField>(field).Detach();
    return MakeCom<TZRNField>(field).Detach();
}
