// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/excel/xlscustomize.h"

#include "platform/registry/registry.h"

// Supplies the default answers of an import customisation and a profile kept in one registry
// section. A derived customisation overrides just the steps it takes over. The simple profile
// reads its section once, works on entries in memory and writes them in its destructor, so changes
// reach the registry only when the profile is released.
HRESULT TZRNXLSCustomize::AddMenuItems(QObject *)
{
    return E_NOTIMPL;
}

HRESULT TZRNXLSCustomize::SetProfile(IZRNXLSProfile *)
{
    return E_NOTIMPL;
}

HRESULT TZRNXLSCustomize::SetFieldValue(IZRNDataField *, const QString &)
{
    return E_NOTIMPL;
}

HRESULT TZRNXLSCustomize::PostRecord(IZRNDataRecord *)
{
    return E_NOTIMPL;
}

HRESULT TZRNXLSCustomize::ClearTarget(IZRNDataRecord *)
{
    return E_NOTIMPL;
}

HRESULT TZRNXLSCustomize::GetProfile(IZRNXLSProfile **profile)
{
    // Cleared even though the call is refused, so the caller finds no stale pointer.
    if (profile)
        *profile = nullptr;
    return E_NOTIMPL;
}

int TZRNXLSCustomize::GetImportOptions()
{
    // 1, 2 and 4 together give the mask 7.
    return xlsImportOverwrite | xlsImportUpdate | xlsImportAppend;
}

HRESULT TZRNXLSCustomize::PrepareImport(IZRNDataRecord *, const QStringList &, int, int)
{
    return E_NOTIMPL;
}

HRESULT TZRNXLSCustomize::FinishImport(IZRNDataRecord *, int)
{
    return E_NOTIMPL;
}

TZRNXLSSimpleProfile::TZRNXLSSimpleProfile(const QString &keyPath, const QString &section,
                                           const QString &profileType, const QString &name,
                                           const QString &placeNo)
    : TZRNXLSProfile(nullptr, profileType, name, placeNo), m_keyPath(keyPath), m_section(section)
{
    ClearItems();
    const TRegistryIniFile ini(m_keyPath);
    for (const QString &value : ini.ReadSection(m_section)) {
        AddItem(MakeCom<TZRNXLSConfigItem>(value, ini.ReadString(m_section, value, QString())).get());
    }
}

TZRNXLSSimpleProfile::~TZRNXLSSimpleProfile()
{
    TRegistryIniFile ini(m_keyPath);
    // The base class still exists while this body runs, so its entries can be read here; a
    // position that yields no item is skipped.
    for (int i = 0; i < GetItemCount(); ++i) {
        ComPtr<IZRNXLSConfigItem> item;
        if (GetItem(i, item.put()) == S_OK && item)
            ini.WriteString(m_section, item->GetName(), item->GetValue());
    }
}
