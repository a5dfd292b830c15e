// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

#include <QtCore/QString>

// The reference selection service, reached through the host's server object;
// classifiers are named by their reference kind. Answers S_OK for a choice
// made (or a row found), S_FALSE for a cancelled window (or no row),
// E_NOTIMPL for a kind the operation does not know (Show: E_INVALIDARG).
// Record outputs are IZRNDataRecord interfaces, cleared first. Header only.
COM_INTERFACE(IZRNNSISelector, IUnknown, "{AF02ED9D-2001-4E0F-84DC-94CDEA7E0A82}");
struct IZRNNSISelector : IUnknown
{
    virtual HRESULT Select(int kind, const QString &startCode, QString *code, QString *name,
                           const QString &caption) = 0;
    virtual HRESULT SelectRecord(int kind, const QString &startCode, IUnknown **record,
                                 const QString &caption) = 0;
    virtual HRESULT SelectPreference(int kind, const QString &type, const QString &startCode, QString *code,
                                     QString *name, const QString &caption) = 0;
    virtual HRESULT Show(int kind, const QString &caption) = 0;
    virtual HRESULT FindRecord(int kind, const QString &code, IUnknown **record) = 0;
    virtual HRESULT CodeExists(int kind, const QString &code) = 0;
};
