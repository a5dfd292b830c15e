// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/com/comptr.h"
#include "platform/db/dataset.h"
#include "platform/db/dberrors.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

// Table descriptions over datasets (what the database manager and the drivers
// see), the data layer's errors, the building of fields from a description,
// and the small helpers the whole program uses to set field values safely.
// Main thread only.

// A sort order saved by a table: an index name, or a field list.
struct TIndexData
{
    bool isIndexName = false;
    QString text;
};

DATA_EXPORT TIndexData MakeIndexData(bool isIndexName, const QString &text);

// A duplicate key, raised for a table by its post; remembers the dataset.
class DATA_EXPORT EKeyViolation : public EDatabaseError
{
public:
    EKeyViolation(TDataSet *dataSet, QString message) : EDatabaseError(std::move(message)), m_dataSet(dataSet)
    {}
    TDataSet *GetDataSet() const { return m_dataSet; }

private:
    QPointer<TDataSet> m_dataSet;
};

// A linked table that could not be opened.
class DATA_EXPORT EOpenError : public EZRNError
{
public:
    using EZRNError::EZRNError;
};

// IZRNField over a dataset field, read at the time of each call. Does not own
// the field, which must outlive the wrapper.
class DATA_EXPORT TZRNField : public TInterfacedObject<IZRNField>
{
public:
    explicit TZRNField(TField *field) : m_field(field) {}
    QString GetFieldName() override;
    int GetDataType() override;
    int GetSize() override;
    bool GetRequired() override;
    int GetFieldKind() override;
    QString GetDisplayLabel() override;

protected:
    TField *m_field;
};

// The same for the program's auto-increment fields: also answers IZRNAutoIncField.
class DATA_EXPORT TZRNAutoIncrementField final : public TZRNField, public IZRNAutoIncField
{
public:
    using TZRNField::TZRNField;
    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNField::AddRef(); }
    ULONG Release() override { return TZRNField::Release(); }
};

class DATA_EXPORT TZRNIndex final : public TInterfacedObject<IZRNIndex>
{
public:
    TZRNIndex(QString name, int options, QString fields)
        : m_name(std::move(name)), m_options(options), m_fields(std::move(fields))
    {}
    QString GetName() override { return m_name; }
    QString GetFields() override { return m_fields; }
    int GetOptions() override { return m_options; }

private:
    QString m_name;
    int m_options;
    QString m_fields;
};

// The description of a provider: six texts given at creation.
class DATA_EXPORT TZRNTableInfo : public TInterfacedObject<IZRNTableinfo>
{
public:
    TZRNTableInfo(QString databaseName, QString filter, QString driverType, QString providerName,
                  QString tableName, QString serverId);
    QString GetDatabaseName() override { return m_databaseName; }
    QString GetServerId() override { return m_serverId; }
    QString GetProviderName() override { return m_providerName; }
    QString GetDriverType() override { return m_driverType; }
    QString GetFilter() override { return m_filter; }
    QString GetTableName() override { return m_tableName; }

private:
    QString m_databaseName, m_filter, m_driverType, m_providerName, m_tableName, m_serverId;
};

// IZRNDataset over any dataset (the drivers describe their queries with it):
// no title, no indexes, the names given at creation; the setters refuse.
// Frees the dataset when it owns it.
class DATA_EXPORT TZRNDataset final : public TInterfacedObject<IZRNDataset>
{
public:
    TZRNDataset(TDataSet *dataSet, bool ownsDataSet, QString providerName, QString tableName);
    ~TZRNDataset() override;
    QString GetFullName() override { return QString(); }
    HRESULT SetFullName(const QString &) override { return E_FAIL; }
    QString GetTableName() override { return m_tableName; }
    HRESULT SetTableName(const QString &) override { return E_FAIL; }
    int GetFieldCount() override;
    HRESULT GetField(int index, IZRNField **field) override;
    int GetIndexCount() override { return 0; }
    HRESULT GetIndex(int index, IZRNIndex **index_) override;
    QString GetProviderName() override { return m_providerName; }
    HRESULT SetProviderName(const QString &) override { return E_FAIL; }
    int GetUpdateType() override { return 0; }

private:
    QPointer<TDataSet> m_dataSet;
    bool m_owns;
    QString m_providerName, m_tableName;
};

// A description over a dataset of the program's own (a client table): its
// fields are that dataset's, read straight from it where a copy is made.
COM_INTERFACE(IZRNDescribedDataSet, IUnknown, "{D63FE864-AE70-4FDE-9A00-5B0E5CC12280}");
struct IZRNDescribedDataSet : IUnknown
{
    virtual TDataSet *DescribedDataSet() = 0;

protected:
    ~IZRNDescribedDataSet() = default;
};

// A table's description copied at one moment: its names, update type, fields
// and indexes, independent of the description it was read from (which may
// change or go later). A driver that makes a table's dataset at its first use
// makes it as the description stood when the table was published. The setters
// refuse. Raises as OleCheck when a field of the description cannot be read.
class DATA_EXPORT TZRNDescriptionCopy final : public TInterfacedObject<IZRNDataset>
{
public:
    explicit TZRNDescriptionCopy(IZRNDataset *description);
    QString GetFullName() override { return m_fullName; }
    HRESULT SetFullName(const QString &) override { return E_FAIL; }
    QString GetTableName() override { return m_tableName; }
    HRESULT SetTableName(const QString &) override { return E_FAIL; }
    int GetFieldCount() override { return int(m_fields.size()); }
    HRESULT GetField(int index, IZRNField **field) override;
    int GetIndexCount() override { return int(m_indexes.size()); }
    HRESULT GetIndex(int index, IZRNIndex **index_) override;
    QString GetProviderName() override { return m_providerName; }
    HRESULT SetProviderName(const QString &) override { return E_FAIL; }
    int GetUpdateType() override { return m_updateType; }

    // One field as it stood.
    struct TFieldCopy
    {
        QString name, label;
        int type = 0, size = 0, kind = 0;
        bool required = false, autoInc = false;
    };

private:
    QString m_fullName, m_tableName, m_providerName;
    int m_updateType = 0;
    QList<TFieldCopy> m_fields;
    QList<ComPtr<IZRNIndex>> m_indexes; // null where the description gave none
};

// --- field-value helpers ("edit first" puts the dataset into edit state
// unless it is editing or inserting) ---------------------------------------

// True for the engine's "read-only" errors.
DATA_EXPORT bool IsReadOnlyError(const std::exception &e);
// Nothing for no field or an equal text; else edit first, then a non-empty
// text is set and an empty one clears the field.
DATA_EXPORT void UpdateFieldString(TField *field, const QString &text);
DATA_EXPORT void UpdateFieldStringEdit(TField *field, const QString &text);
// UpdateFieldString(target, source->AsString()), with the value passed as
// itself where the two fields' classes make and read the text the same way
// and the text would bring the same value: whole numbers, and the numbers
// FloatTextReadsBack knows. The same writes, checks and errors either way.
DATA_EXPORT void UpdateFieldFrom(TField *target, const TField *source);
// True for a null field and an empty text; a number's text never is empty.
DATA_EXPORT bool FieldTextIsEmpty(const TField *field);
// For a field of the whole-number classes themselves (whose text is the
// number's digits): true, and in `value` the int its text reads as, or the
// default for a null and a number out of the int range. False for any other
// field: read its text.
DATA_EXPORT bool WholeFieldInt(const TField *field, int defaultValue, int *value);
// Edit first and set the text, an empty one as text.
DATA_EXPORT void SetStringField(TField *field, const QString &text);
DATA_EXPORT void UpdateFieldBoolean(TField *field, bool value);
// 0 clears the field.
DATA_EXPORT void UpdateFieldDateTime(TField *field, TDateTime value);
DATA_EXPORT void SetFieldString(TField *field, const QString &text);
// Through the field's text path (its set-text handler or its own parsing);
// a blob without a handler takes the text as it is.
DATA_EXPORT void SetFieldText(TField *field, const QString &text);
DATA_EXPORT void SetFieldDateTime(TField *field, TDateTime value);
// A null value or an empty text clears the field; any other value is set (no edit first).
DATA_EXPORT void SetFieldValueOrClear(TField *field, const QVariant &value);
DATA_EXPORT void CopyFieldsByVariant(TDataSet *source, TDataSet *destination);
DATA_EXPORT void AppendAllRecords(TDataSet *source, TDataSet *destination);
DATA_EXPORT void DeleteAllRecords(TDataSet *dataSet);
DATA_EXPORT void CancelDataSet(TDataSet *dataSet);
// Posts an edited record; a post that fails is cancelled and its error raised
// again, so that the caller learns of the lost change.
DATA_EXPORT void PostOrCancel(TDataSet *dataSet);
DATA_EXPORT void EditDataSet(TDataSet *dataSet);

// The record value list: NAME=TEXT per field in field order, each line with
// its field; a date or time is its day number ("general" format), a null one
// an empty line.
struct TFieldLines
{
    QStringList lines;
    QList<TField *> fields;
};
DATA_EXPORT TFieldLines RecordToStrings(TDataSet *table);
// Edit first; each NAME=VALUE line whose field exists, is a data field and is
// not auto-increment sets that field (a date-time from a non-empty, non-zero
// day number; any other from the text unless skipEmpty and the text is empty).
DATA_EXPORT void SetFieldValuesFromList(TDataSet *dataSet, const QStringList &list, bool skipEmpty);

// Numbers the field 1, 2, ... over the table, leaving the current record's
// number free (and, with insertNew, inserting a record with it); answers
// that number, 0 when there is no such field.
DATA_EXPORT int RenumberField(TDataSet *table, const QString &fieldName, bool insertNew);
DATA_EXPORT void RenumberRecords(TDataSet *table, const QString &fieldName);

DATA_EXPORT bool IsAutoIncFieldIntf(IZRNField *field);
// Date, time, date-time and time-stamp fields.
DATA_EXPORT bool IsDateTimeField(const TField *field);
DATA_EXPORT bool IsAutoIncField(const TField *field);
// The field's description as the interfaces hand it on (a new reference):
// auto-increment fields answer IZRNAutoIncField too.
DATA_EXPORT IZRNField *NewFieldIntf(TField *field);
// A field of the dataset from a description (see the rules in the .cpp);
// nullptr when the description gives none.
DATA_EXPORT TField *MakeField(TDataSet *dataSet, IZRNField *description, bool ownAutoIncClass,
                              bool includeAll, TFieldClass classOverride);
// Replaces the dataset's fields by those of the description; the index list
// (when given) receives the description's field lists, and the fields of the
// first index are flagged as key fields.
DATA_EXPORT void BuildFieldsFromTableInfo(TDataSet *dataSet, QStringList *indexList, IZRNDataset *description,
                                          bool includeAll, TFieldClass classOverride, bool ownAutoIncClass,
                                          bool firstIndexOnly);
