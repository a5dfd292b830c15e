// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/dialogs/zrn_nsiintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QDate>
#include <QtCore/QString>

// The specialised lookups the reference selection service answers besides
// IZRNNSISelector. Record outputs are IZRNDataRecord interfaces, cleared
// first. Header only.

// Names of packaging materials by their environmental-fee code.
COM_INTERFACE(IZRNMaterialNames, IUnknown, "{EE04BD4F-B856-4BAD-B14E-2671648ABBB7}");
struct IZRNMaterialNames : IUnknown
{
    // S_OK and the name when the code is known, S_FALSE otherwise.
    virtual HRESULT GetMaterialName(int code, QString *name) = 0;
};

// The codes of one NGR group.
COM_INTERFACE(IZRNNGRSelector, IUnknown, "{05689764-ABCB-4801-86F2-38B9F7084166}");
struct IZRNNGRSelector : IUnknown
{
    virtual HRESULT SelectNGRCode(const QString &ngr, const QString &startCode, QString *code, QString *name,
                                  const QString &caption) = 0;
};

// Reserved; answers E_NOTIMPL.
COM_INTERFACE(IZRNNSIReserved, IUnknown, "{212CFC5D-EADC-40C3-A257-0709CFE6D598}");
struct IZRNNSIReserved : IUnknown
{
    virtual HRESULT Reserved(int a, int b, const QString &c, const QString &d, IUnknown *e, IUnknown **f) = 0;
};

// The utilization-fee rates valid on a date.
COM_INTERFACE(IZRNUtilFees, IUnknown, "{ABF79A26-CD5E-43A1-8E9D-F409652E4108}");
struct IZRNUtilFees : IUnknown
{
    virtual HRESULT SelectUtilFee(const QString &startCode, const QDate &date, IUnknown **record) = 0;
    virtual HRESULT FindUtilFee(const QString &code, const QDate &date, IUnknown **record) = 0;
};
