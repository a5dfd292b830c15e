// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_recordintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

class TDataSet;
class TField;
class TcdsTable;

// The record interface over any dataset. Errors of the dataset are answered
// as failure codes with their text (SafeCallCheck raises them again on the
// caller's side). With ownsDataSet the record frees the dataset when its last
// reference goes; otherwise the dataset must outlive it. Main thread only.
class DATA_EXPORT TZRNDataRecord : public TInterfacedObject<IZRNDataRecord3, IZRNDataRecordCancel>
{
public:
    TZRNDataRecord(TDataSet *dataSet, bool ownsDataSet);
    ~TZRNDataRecord() override;

    int GetFieldCount() override;
    HRESULT FieldByName(const QString &name, IZRNDataField **field) override;
    HRESULT GetFieldByIndex(int index, IZRNDataField **field) override;
    HRESULT FindField(const QString &name, IZRNDataField **field) override;
    HRESULT SafePost() override;
    HRESULT Edit() override;
    HRESULT Next() override;
    bool Eof() override;
    HRESULT First() override;
    bool IsActive() override;
    HRESULT Open() override;
    HRESULT Close() override;
    HRESULT EmptyRecords() override;
    HRESULT DeleteAll() override;
    HRESULT Delete() override;
    HRESULT Append() override;
    HRESULT Last() override;
    HRESULT EditRecord() override;
    HRESULT Post() override;
    QString GetIndexFieldNames() override;
    HRESULT SetIndexFieldNames(const QString &names) override;
    HRESULT FindKey(const QVariant &keyValues, bool *found) override;
    HRESULT Locate(const QString &keyFields, const QVariant &keyValues, bool *found) override;
    QString GetName() override;
    HRESULT DisableControls() override;
    HRESULT EnableControls() override;
    QString GetBookmark() override;
    HRESULT SetBookmark(const QString &bookmark) override;
    int GetRecordCount() override;
    bool IsEmpty() override;
    QString GetFieldText(const QString &name, const QString &defaultText) override;
    HRESULT ClearField(const QString &name) override;
    HRESULT Cancel() override;

    TDataSet *DataSet() const { return m_dataSet; }

protected:
    QPointer<TDataSet> m_dataSet;
    bool m_owns;
};

// The record interface over a client table: adds its index field names, its
// find-key and the emptying of its local records.
class DATA_EXPORT TZRNCdsDataRecord final : public TZRNDataRecord
{
public:
    TZRNCdsDataRecord(TcdsTable *table, bool ownsTable);
    HRESULT EmptyRecords() override;
    QString GetIndexFieldNames() override;
    HRESULT SetIndexFieldNames(const QString &names) override;
    HRESULT FindKey(const QVariant &keyValues, bool *found) override;
    QString GetName() override;

private:
    TcdsTable *Table() const;
};

// One field; does not own it, and must not outlive its dataset.
class DATA_EXPORT TZRNDataField final : public TInterfacedObject<IZRNDataField>
{
public:
    TZRNDataField(TField *field, int tag) : m_field(field), m_tag(tag) {}

    HRESULT GetAsString(QString *value) override;
    HRESULT SetAsString(const QString &value) override;
    HRESULT GetAsInteger(int *value) override;
    HRESULT SetAsInteger(int value) override;
    HRESULT GetAsFloat(double *value) override;
    HRESULT SetAsFloat(double value) override;
    HRESULT GetAsBoolean(bool *value) override;
    HRESULT SetAsBoolean(bool value) override;
    HRESULT GetAsDateTime(double *value) override;
    HRESULT SetAsDateTime(double value) override;
    bool IsNull() override;
    bool IsNumeric() override;
    QString GetFieldName() override;
    int GetFieldKind() override;
    int GetDataType() override;
    HRESULT SaveToStream(IStream **stream) override;
    HRESULT LoadFromStream(IStream *stream) override;
    HRESULT Clear() override;
    int GetTag() override { return m_tag; }
    HRESULT SetTag(int tag) override
    {
        m_tag = tag;
        return S_OK;
    }
    HRESULT SetText(const QString &text, bool force) override;
    QString GetDisplayLabel() override;
    HRESULT SetDisplayLabel(const QString &label) override;
    QString GetCaption() override { return GetDisplayLabel(); }
    HRESULT SetCaption(const QString &caption) override { return SetDisplayLabel(caption); }
    bool GetVisible() override;
    HRESULT SetVisible(bool visible) override;
    int GetDisplayWidth() override;
    HRESULT SetDisplayWidth(int width) override;
    int GetSize() override;

private:
    TField *m_field;
    int m_tag;
};

// The record's fields as NAME=TEXT lines (names upper case); the list is cleared first.
DATA_EXPORT void RecordIntfToStrings(IZRNDataRecord *record, QStringList &list);
