// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_streamintf.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// How records cross windows, calculations, module files and scripts: a cursor
// over one dataset and a wrapper per field. Operations that can fail answer a
// status and leave the dataset's error text for SafeCallCheck; values come
// through out parameters there. Date-times are days since 30 December 1899.
// Header only.

struct IZRNDataField;

COM_INTERFACE(IZRNDataRecord, IUnknown, "{85D3C2D3-EBF3-459A-837F-D26C14088A70}");
struct IZRNDataRecord : IUnknown
{
    virtual int GetFieldCount() = 0;
    virtual HRESULT FieldByName(const QString &name, IZRNDataField **field) = 0;
    virtual HRESULT GetFieldByIndex(int index, IZRNDataField **field) = 0;
    // S_FALSE and no field when there is none of that name.
    virtual HRESULT FindField(const QString &name, IZRNDataField **field) = 0;
    // Posts in an edit state; a failed post is cancelled and answered as a failure.
    virtual HRESULT SafePost() = 0;
    virtual HRESULT Edit() = 0;
    virtual HRESULT Next() = 0;
    virtual bool Eof() = 0;
    virtual HRESULT First() = 0;
    virtual bool IsActive() = 0;
    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT EmptyRecords() = 0;
    virtual HRESULT DeleteAll() = 0;
    virtual HRESULT Delete() = 0;
    virtual HRESULT Append() = 0;
    virtual HRESULT Last() = 0;
    virtual HRESULT EditRecord() = 0;
    virtual HRESULT Post() = 0;
    virtual QString GetIndexFieldNames() = 0;
    virtual HRESULT SetIndexFieldNames(const QString &names) = 0;
    virtual HRESULT FindKey(const QVariant &keyValues, bool *found) = 0;
    virtual HRESULT Locate(const QString &keyFields, const QVariant &keyValues, bool *found) = 0;
    virtual QString GetName() = 0;
    virtual HRESULT DisableControls() = 0;
    virtual HRESULT EnableControls() = 0;
    virtual QString GetBookmark() = 0;
    virtual HRESULT SetBookmark(const QString &bookmark) = 0;

protected:
    ~IZRNDataRecord() = default;
};

COM_INTERFACE(IZRNDataRecord3, IZRNDataRecord, "{A3D757FB-0EE6-4EB2-8B43-2C2F0DC50E00}");
struct IZRNDataRecord3 : IZRNDataRecord
{
    virtual int GetRecordCount() = 0;
    virtual bool IsEmpty() = 0;
    virtual QString GetFieldText(const QString &name, const QString &defaultText) = 0;
    virtual HRESULT ClearField(const QString &name) = 0;

protected:
    ~IZRNDataRecord3() = default;
};

COM_INTERFACE(IZRNDataRecordCancel, IUnknown, "{F796C7F6-4B8C-48AA-913C-A955CC20E460}");
struct IZRNDataRecordCancel : IUnknown
{
    virtual HRESULT Cancel() = 0;

protected:
    ~IZRNDataRecordCancel() = default;
};

COM_INTERFACE(IZRNDataField, IUnknown, "{7188D5A6-9EB4-49AB-8B5E-7514303F1AD5}");
struct IZRNDataField : IUnknown
{
    virtual HRESULT GetAsString(QString *value) = 0;
    virtual HRESULT SetAsString(const QString &value) = 0;
    virtual HRESULT GetAsInteger(int *value) = 0;
    virtual HRESULT SetAsInteger(int value) = 0;
    virtual HRESULT GetAsFloat(double *value) = 0;
    virtual HRESULT SetAsFloat(double value) = 0;
    virtual HRESULT GetAsBoolean(bool *value) = 0;
    virtual HRESULT SetAsBoolean(bool value) = 0;
    virtual HRESULT GetAsDateTime(double *value) = 0;
    virtual HRESULT SetAsDateTime(double value) = 0;
    virtual bool IsNull() = 0;
    virtual bool IsNumeric() = 0;
    virtual QString GetFieldName() = 0; // upper case
    virtual int GetFieldKind() = 0;
    virtual int GetDataType() = 0;
    virtual HRESULT SaveToStream(IStream **stream) = 0;
    virtual HRESULT LoadFromStream(IStream *stream) = 0;
    virtual HRESULT Clear() = 0;
    virtual int GetTag() = 0;
    virtual HRESULT SetTag(int tag) = 0;
    virtual HRESULT SetText(const QString &text, bool force) = 0;
    virtual QString GetDisplayLabel() = 0;
    virtual HRESULT SetDisplayLabel(const QString &label) = 0;
    virtual QString GetCaption() = 0;
    virtual HRESULT SetCaption(const QString &caption) = 0;
    virtual bool GetVisible() = 0;
    virtual HRESULT SetVisible(bool visible) = 0;
    virtual int GetDisplayWidth() = 0;
    virtual HRESULT SetDisplayWidth(int width) = 0;
    virtual int GetSize() = 0;

protected:
    ~IZRNDataField() = default;
};
