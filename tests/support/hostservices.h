// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/core/hostserver.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>

// Stands in for the host's server object while it lives: framework code that
// asks the server for a service (HostService<I>) gets the first added object
// that answers it, else E_NOINTERFACE. Restores the previous answer when destroyed.
class THostServices
{
public:
    THostServices();
    ~THostServices();
    THostServices(const THostServices &) = delete;
    THostServices &operator=(const THostServices &) = delete;

    void add(IUnknown *object) { m_objects.append(ComPtr<IUnknown>(object)); }

private:
    QList<ComPtr<IUnknown>> m_objects;
    THostServerQuery m_previous;
};

// A configuration service over a map of (section, ident) -> value.
class TFakeConfig : public TInterfacedObject<IZRNConfig>
{
public:
    void set(const QString &section, const QString &ident, const QString &value)
    {
        m_values[{section, ident}] = value;
    }

    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        return m_values.value({section, ident}, defaultValue);
    }
    HRESULT WriteString(const QString &section, const QString &ident, const QString &value) override
    {
        set(section, ident, value);
        return S_OK;
    }
    HRESULT Save() override { return S_OK; }
    HRESULT RegisterSetting(const QString &, IUnknown *, IUnknown *) override { return S_OK; }
    QString GetFullKey(const QString &) override { return QString(); }
    HRESULT EraseSection(const QString &) override { return S_OK; }

private:
    QMap<QPair<QString, QString>, QString> m_values;
};
