// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// A named argument list for reports and module operations. Header only.

COM_INTERFACE(IZRNArg, IUnknown, "{C6E72930-131C-4234-9B02-4E1D5753E38F}");
struct IZRNArg : IUnknown
{
    virtual QString GetName() = 0;
    // The value as an integer (0 for a null value); DISP_E_TYPEMISMATCH when
    // the value cannot be converted.
    virtual HRESULT GetInteger(int *value) = 0;
    virtual QString GetText() = 0; // empty for a null value
};

COM_INTERFACE(IZRNArgs, IUnknown, "{94DE6F16-48FF-457A-A040-636CFCE38305}");
struct IZRNArgs : IUnknown
{
    virtual int GetCount() = 0;
    virtual ComPtr<IZRNArg> GetItem(int index) = 0; // null for an index out of range
    // The first item whose name is exactly `name` (letter case counts), or null.
    virtual ComPtr<IZRNArg> FindItem(const QString &name) = 0;
    // Replaces the value of the first item of exactly that name, or appends one.
    virtual HRESULT SetItem(const QString &name, const QVariant &value) = 0;
};
