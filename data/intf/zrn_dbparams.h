// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_dbparamsintf.h"
#include "data/intf/zrn_variants.h"
#include "platform/com/comptr.h"
#include "platform/db/params.h"
#include "platform/error/zrnerror.h"

#include <memory>

// Parameter lists across interfaces: wrappers over the platform's TParams for
// the client side, and the rebuilding of a list from the interfaces on the
// driver side.

class DATA_EXPORT EUnknownParamType : public EZRNError
{
public:
    EUnknownParamType() : EZRNError(QStringLiteral("Неизвестный тип параметра")) {}
};

// IZRNParams over a list; borrows the list (the creator frees it after the
// last use of the wrapper).
class DATA_EXPORT TZRNParams final : public TInterfacedObject<IZRNParams>
{
public:
    explicit TZRNParams(TParams *params) : m_params(params) {}
    // The list itself, for a driver in this process: it binds from it
    // without rebuilding the list through the interfaces.
    const TParams *List() const { return m_params; }
    int GetCount() override;
    HRESULT GetParam(int index, IZRNParam **param) override;

private:
    TParams *m_params;
};

// IZRNParam and IZRNParamStream over one parameter; borrows it.
class DATA_EXPORT TZRNParam final : public TInterfacedObject<IZRNParam, IZRNParamStream>
{
public:
    explicit TZRNParam(TParam *param) : m_param(param) {}
    int GetDataType() override;
    HRESULT SetDataType(int type) override;
    int GetPrecision() override;
    HRESULT SetPrecision(int precision) override;
    int GetNumericScale() override;
    HRESULT SetNumericScale(int scale) override;
    QString GetName() override;
    HRESULT SetName(const QString &name) override;
    int GetParamType() override;
    HRESULT SetParamType(int type) override;
    int GetSize() override;
    HRESULT SetSize(int size) override;
    QVariant GetValue() override;
    HRESULT SetValue(const QVariant &value) override;
    HRESULT GetAsStream(IStream **stream) override;
    HRESULT LoadFromStream(IStream *stream) override;

private:
    TParam *m_param;
};

// Driver side: a new list (the caller owns it) rebuilt from the interfaces.
DATA_EXPORT std::unique_ptr<TParams> CreateParamsFromIntf(IZRNParams *params);
DATA_EXPORT void FillParamsFromIntf(TParams &list, IZRNParams *params);
// The list behind the interfaces: the wrapped one of a TZRNParams as it is
// (unless a name is in it twice), any other rebuilt into `copy`; an empty
// list for none.
DATA_EXPORT const TParams &ParamsOfIntf(IZRNParams *params, TParams &copy);
DATA_EXPORT TParam *AddParamFromIntf(TParams &list, IZRNParam *param);

// Client side. Types by the variant: integers integer, 64-bit integers large
// integer (the whole value), floating point float, date date, date-time
// date-time, texts string, Boolean; anything else (null too) variant.
DATA_EXPORT void SetParamFromVariant(TParam *param, const QVariant &value);
DATA_EXPORT void SetParamByName(TParams &list, const QString &name, const QVariant &value);
// names ";"-separated (each trimmed); values a list from index 0.
DATA_EXPORT void SetParamsFromVariantArray(const QString &names, const QVariant &values, TParams &list);
// Raises EUnknownParamType for pointers, character pointers, classes and
// interfaces; the parameter keeps its new name.
DATA_EXPORT void SetParamFromVarRec(TParam *param, const QString &name, const TVarRec &arg);
