// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_recordintf.h"
#include "data/intf/zrn_streamintf.h"
#include "platform/com/unknwn.h"

#include <QtCore/QString>

// The Excel import profiles as the host and the Excel import module share
// them: an open profile, its mapping entries and the store of profiles.
// Header only. Texts are returned as new strings the caller owns.

struct IZRNXLSConfigItem;

// A mapping entry: a name and a value, with its place in a profile.
COM_INTERFACE(IZRNXLSConfigItem, IUnknown, "{200661C8-CFFC-41C9-89B8-3648B28FFDED}");
struct IZRNXLSConfigItem : IUnknown
{
    virtual QString GetName() = 0;
    virtual QString GetValue() = 0;
    virtual void *GetTag() = 0;
    virtual QString GetFieldName() = 0; // the name without a leading "FLD:"
    virtual int GetIndex() = 0;         // -1 while in no profile
    virtual bool GetFlag() = 0;
    virtual void SetIndex(int index) = 0;
    virtual void SetValue(const QString &value) = 0;
    virtual void SetFlag(bool flag) = 0;

protected:
    ~IZRNXLSConfigItem() = default;
};

// An open profile: its named tables and its ordered mapping entries.
COM_INTERFACE(IZRNXLSProfile, IUnknown, "{BA58DF00-D915-4CE1-B2C0-B8C36CCA4807}");
struct IZRNXLSProfile : IUnknown
{
    // Always gives a record over the table; S_OK when it was open or stored,
    // E_FAIL when it was made empty. The profile keeps owning the table.
    virtual HRESULT GetTable(const QString &name, IZRNDataRecord **record) = 0;
    virtual QString GetName() = 0;
    virtual QString GetProfileType() = 0;
    virtual int GetItemCount() = 0;
    virtual HRESULT GetItem(int position, IZRNXLSConfigItem **item) = 0;
    virtual HRESULT ClearItems() = 0;
    virtual HRESULT AddItem(IZRNXLSConfigItem *item) = 0;
    // At the entry's index: -1 appends, an index at or past the count fails.
    virtual HRESULT PutItem(IZRNXLSConfigItem *item) = 0;
    // The first entry whose name equals the text, both trimmed and upper-cased.
    virtual HRESULT FindItem(const QString &name, IZRNXLSConfigItem **item) = 0;

protected:
    ~IZRNXLSProfile() = default;
};

// The store of profiles (the Excel import module's).
COM_INTERFACE(IZRNXLSProfileManager, IUnknown, "{EA0F73B6-8CC4-4D37-B082-62991FC5CF7A}");
struct IZRNXLSProfileManager : IUnknown
{
    virtual HRESULT GetProfiles(const QString &profileType, const QString &placeNo, IUnknown **list) = 0;
    // The stored bytes (an empty stream when nothing is stored).
    virtual HRESULT LoadData(const QString &profileType, const QString &name, const QString &placeNo,
                             IStream **stream) = 0;
    // E_FAIL when the stored row could be neither updated nor inserted.
    virtual HRESULT SaveData(const QString &profileType, const QString &name, const QString &placeNo,
                             IStream *stream) = 0;
    virtual HRESULT SelectProfile(const QString &profileType, const QString &placeNo, QString *name) = 0;
    virtual HRESULT DeleteProfile(const QString &profileType, const QString &name,
                                  const QString &placeNo) = 0;
    virtual bool CreateProfile(const QString &profileType, const QString &name, const QString &placeNo) = 0;

protected:
    ~IZRNXLSProfileManager() = default;
};
