// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "data/data_global.h"
#include "data/excel/xlimport_intf.h"
#include "platform/com/comptr.h"

#include <QtCore/QList>
#include <QtCore/QPair>

#include <memory>

// The Excel import profile classes: a descriptor that names one stored
// profile, the open profile that reads it from its manager and writes it
// back when its last reference goes, and the mapping entries. Reference
// counted (one count per object); main thread.

struct IZRNXLSProfile;

COM_INTERFACE(IZRNXLSBaseProfile, IUnknown, "{2F71AFF3-4931-4BA1-9A6E-6BEEABC5E8B8}");
struct IZRNXLSBaseProfile : IUnknown
{
    virtual QString GetName() = 0;
    virtual QString GetProfileType() = 0;
    virtual QString GetPlaceNo() = 0;
    // A new, independent open profile on the same stored profile.
    virtual HRESULT OpenProfile(IZRNXLSProfile **profile) = 0;

protected:
    ~IZRNXLSBaseProfile() = default;
};

COM_INTERFACE(IZRNXLSDiscardableProfile, IUnknown, "{782DB3F2-D82F-4FAE-9C77-3F1399F9777D}");
struct IZRNXLSDiscardableProfile : IUnknown
{
    virtual void SetDiscarded(bool discarded) = 0;
    virtual bool GetDiscarded() = 0;

protected:
    ~IZRNXLSDiscardableProfile() = default;
};

COM_INTERFACE(IZRNXLSProfileRename, IUnknown, "{2EE2C2E9-9348-4E76-A54C-9AA8D040CE50}");
struct IZRNXLSProfileRename : IUnknown
{
    virtual HRESULT SetName(const QString &name) = 0;
    virtual QString GetPlaceNo() = 0;

protected:
    ~IZRNXLSProfileRename() = default;
};

// The text after a leading "FLD:" (exact case); any other text unchanged.
DATA_EXPORT QString StripFieldPrefix(const QString &text);

class DATA_EXPORT TZRNXLSConfigItem final : public TInterfacedObject<IZRNXLSConfigItem>
{
public:
    // The name and the value lose one leading "FLD:" here, once.
    TZRNXLSConfigItem(const QString &name, const QString &value, int index = -1, void *tag = nullptr,
                      bool flag = true);
    QString GetName() override { return m_name; }
    QString GetValue() override { return m_value; }
    void *GetTag() override { return m_tag; }
    QString GetFieldName() override { return StripFieldPrefix(m_name); }
    int GetIndex() override { return m_index; }
    bool GetFlag() override { return m_flag; }
    void SetIndex(int index) override { m_index = index; }
    void SetValue(const QString &value) override { m_value = value; }
    void SetFlag(bool flag) override { m_flag = flag; }

private:
    void *m_tag; // neither owned nor counted
    QString m_name;
    QString m_value;
    int m_index;
    bool m_flag;
};

class DATA_EXPORT TZRNXLSBaseProfile : public TInterfacedObject<IZRNXLSBaseProfile>
{
public:
    // The manager (counted; may be none) that stores the profile.
    TZRNXLSBaseProfile(IZRNXLSProfileManager *manager, const QString &profileType, const QString &name,
                       const QString &placeNo);
    // One signature for both kinds, so a caller can choose the kind by function.
    static ComPtr<IZRNXLSBaseProfile> Create(IZRNXLSProfileManager *manager, const QString &profileType,
                                             const QString &name, const QString &placeNo);

    QString GetName() override { return m_name; }
    QString GetProfileType() override { return m_profileType; }
    QString GetPlaceNo() override { return m_placeNo; }
    HRESULT OpenProfile(IZRNXLSProfile **profile) override;

protected:
    ComPtr<IZRNXLSProfileManager> m_manager;
    QString m_name;
    QString m_profileType;
    QString m_placeNo;
};

// An open profile: reads the stored profile through the manager when made
// (an error there reaches the creator) and, unless discarded, writes the
// entries, the open tables and the store back when released.
class DATA_EXPORT TZRNXLSProfile : public TZRNXLSBaseProfile,
                                   public IZRNXLSDiscardableProfile,
                                   public IZRNXLSProfileRename,
                                   public IZRNXLSProfile
{
public:
    TZRNXLSProfile(IZRNXLSProfileManager *manager, const QString &profileType, const QString &name,
                   const QString &placeNo);
    ~TZRNXLSProfile() override;
    static ComPtr<IZRNXLSBaseProfile> Create(IZRNXLSProfileManager *manager, const QString &profileType,
                                             const QString &name, const QString &placeNo);

    ULONG AddRef() override { return TZRNXLSBaseProfile::AddRef(); }
    ULONG Release() override { return TZRNXLSBaseProfile::Release(); }
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNXLSBaseProfile::QueryInterface(iid, object);
    }

    QString GetName() override { return m_name; }
    QString GetProfileType() override { return m_profileType; }
    QString GetPlaceNo() override { return m_placeNo; }

    void SetDiscarded(bool discarded) override { m_discarded = discarded; }
    bool GetDiscarded() override { return m_discarded; }
    HRESULT SetName(const QString &name) override;

    HRESULT GetTable(const QString &name, IZRNDataRecord **record) override;
    int GetItemCount() override { return int(m_items.size()); }
    HRESULT GetItem(int position, IZRNXLSConfigItem **item) override;
    HRESULT ClearItems() override;
    HRESULT AddItem(IZRNXLSConfigItem *item) override;
    HRESULT PutItem(IZRNXLSConfigItem *item) override;
    HRESULT FindItem(const QString &name, IZRNXLSConfigItem **item) override;

    // The name of the stored table of mapping entries.
    static QString MappingTableName() { return QStringLiteral("Соответвие"); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    TcdsTable *OpenTable(const QString &name, bool *stored);
    void Load();
    void WriteBack();

    std::unique_ptr<TDataSet> m_store;
    QList<QPair<QString, TcdsTable *>> m_tables; // owned
    QList<ComPtr<IZRNXLSConfigItem>> m_items;
    bool m_discarded = false;
};
