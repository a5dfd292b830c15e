// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/configdata.h"

#include "services/config/namevaluelist.h"

// Serves a Name=Value list through the configuration interface. The factories fill the list before
// handing the object out and no method here changes it afterwards, so reads are plain lookups
// through the name-value helpers.
ComPtr<TConfigData> TConfigData::Create()
{
    return MakeCom<TConfigData>();
}

ComPtr<TConfigData> TConfigData::CreateFromArrays(const QStringList &names, const QStringList &values)
{
    ComPtr<TConfigData> data = Create();
    for (int i = 0; i < names.size(); ++i)
        SetListValue(data->m_list, names[i], values.value(i));
    return data;
}

ComPtr<TConfigData> TConfigData::CreateFromStrings(IZRNStrings *strings)
{
    ComPtr<TConfigData> data = Create();
    // Lines are taken as they stand: with a repeated name the first one is read, unlike in
    // CreateFromArrays, and "A=" reads as empty text, not as the default.
    if (strings)
        data->m_list = TextToList(strings->GetText());
    return data;
}

QString TConfigData::ReadString(const QString &, const QString &ident, const QString &defaultValue)
{
    const int i = IndexOfName(m_list, ident);
    return i < 0 ? defaultValue : ValueOfItem(m_list[i]);
}

HRESULT TConfigData::WriteString(const QString &, const QString &, const QString &)
{
    return E_FAIL;
}

HRESULT TConfigData::Save()
{
    return E_FAIL;
}

HRESULT TConfigData::RegisterSetting(const QString &, IUnknown *, IUnknown *)
{
    return E_FAIL;
}

QString TConfigData::GetFullKey(const QString &)
{
    return ListText(m_list);
}

HRESULT TConfigData::EraseSection(const QString &)
{
    return E_FAIL;
}
