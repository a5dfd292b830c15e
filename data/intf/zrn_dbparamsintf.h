// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_streamintf.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// SQL parameters as they cross from the client side to the drivers. Header only.

struct IZRNParam;

COM_INTERFACE(IZRNParams, IUnknown, "{159C4E14-2FC2-429B-94D7-2C30E61D821C}");
struct IZRNParams : IUnknown
{
    virtual int GetCount() = 0;
    // A new wrapper each call; E_INVALIDARG for an index out of range.
    virtual HRESULT GetParam(int index, IZRNParam **param) = 0;

protected:
    ~IZRNParams() = default;
};

COM_INTERFACE(IZRNParam, IUnknown, "{9DA5B6CE-95ED-484B-983E-CE7B878726D8}");
struct IZRNParam : IUnknown
{
    virtual int GetDataType() = 0; // the low 7 bits of the field type
    virtual HRESULT SetDataType(int type) = 0;
    virtual int GetPrecision() = 0;
    virtual HRESULT SetPrecision(int precision) = 0;
    virtual int GetNumericScale() = 0;
    virtual HRESULT SetNumericScale(int scale) = 0;
    virtual QString GetName() = 0;
    virtual HRESULT SetName(const QString &name) = 0;
    virtual int GetParamType() = 0; // the low 7 bits
    virtual HRESULT SetParamType(int type) = 0;
    virtual int GetSize() = 0;
    virtual HRESULT SetSize(int size) = 0;
    virtual QVariant GetValue() = 0;
    virtual HRESULT SetValue(const QVariant &value) = 0;

protected:
    ~IZRNParam() = default;
};

COM_INTERFACE(IZRNParamStream, IUnknown, "{0F5DB2D3-D669-4FDF-A9E2-FADB0660E041}");
struct IZRNParamStream : IUnknown
{
    // The value as text, in a new stream the caller owns.
    virtual HRESULT GetAsStream(IStream **stream) = 0;
    // The stream's content becomes a binary value (data type blob).
    virtual HRESULT LoadFromStream(IStream *stream) = 0;

protected:
    ~IZRNParamStream() = default;
};
