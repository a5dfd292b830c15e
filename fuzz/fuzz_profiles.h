// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The store of Excel import profiles of the profile targets and their seeds:
// one stored profile's bytes in memory, whatever the profile's name.

#include "data/excel/xlsprofile.h"
#include "data/intf/zrn_stream.h"

class TFuzzProfileManager final : public TInterfacedObject<IZRNXLSProfileManager>
{
public:
    QByteArray stored;

    HRESULT GetProfiles(const QString &, const QString &, IUnknown **list) override
    {
        *list = nullptr;
        return E_NOTIMPL;
    }
    HRESULT LoadData(const QString &, const QString &, const QString &, IStream **stream) override
    {
        *stream = NewMemoryStream(stored).Detach();
        return S_OK;
    }
    HRESULT SaveData(const QString &, const QString &, const QString &, IStream *stream) override
    {
        stored = ReadWholeStream(stream);
        return S_OK;
    }
    HRESULT SelectProfile(const QString &, const QString &, QString *) override { return E_NOTIMPL; }
    HRESULT DeleteProfile(const QString &, const QString &, const QString &) override { return E_NOTIMPL; }
    bool CreateProfile(const QString &, const QString &, const QString &) override { return false; }
};
