// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"
#include "services/services_global.h"

#include <QtCore/QStringList>

// A read-only IZRNConfig over a fixed Name=Value list, handed where a
// configuration service is expected but the values are known in advance.
// The section is ignored; every change answers E_FAIL.
class SERVICES_EXPORT TConfigData : public TInterfacedObject<IZRNConfig>
{
public:
    static ComPtr<TConfigData> Create();
    // Name=Value per index; an empty value leaves the name out, a repeated name
    // keeps the last value.
    static ComPtr<TConfigData> CreateFromArrays(const QStringList &names, const QStringList &values);
    static ComPtr<TConfigData> CreateFromStrings(IZRNStrings *strings);

    const QStringList &Values() const { return m_list; }

    // The ident's value; the default when the list has no such name.
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override;
    HRESULT WriteString(const QString &section, const QString &ident, const QString &value) override;
    HRESULT Save() override;
    HRESULT RegisterSetting(const QString &path, IUnknown *image, IUnknown *page) override;
    // The whole list as Name=Value lines, whatever the name.
    QString GetFullKey(const QString &name) override;
    HRESULT EraseSection(const QString &name) override;

private:
    QStringList m_list;
};
