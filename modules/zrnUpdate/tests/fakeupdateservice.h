// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modules/zrnUpdate/updateclient.h"
#include "services/modules/moduleinfo.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>

#include <memory>
#include <ostream>

// A module of the host's list with every flag the update code asks set by hand.
class TFakeModuleInfo final : public TModuleInfo
{
public:
    TFakeModuleInfo(QString name, QString version) : name(std::move(name)), version(std::move(version)) {}
    QString name, version, comment = QStringLiteral("Модуль");
    bool available = true, updatable = true, autoUpdate = true, listed = true, enabled = true;
    QList<int> marks;

    bool IsInstalled() override { return listed; }
    HRESULT Prepare() override { return enabled ? S_OK : S_FALSE; }
    HRESULT NotifyUpdate(int kind) override
    {
        marks << kind;
        return S_OK;
    }
    bool GetAutoUpdate() override { return autoUpdate; }

protected:
    bool CheckB() override { return available; }
    bool CheckA() override { return updatable; }
    QString InfoName() override { return name; }
    QString InfoComment() override { return comment; }
    QString InfoVersion() override { return version; }
};

// The host's module-information list over a plain list, in order.
class TFakeModuleList final : public TInterfacedObject<IModuleInfoRegistry>
{
public:
    HRESULT RegisterInfo(IModuleInfo *info) override
    {
        infos.append(ComPtr<IModuleInfo>(info));
        return S_OK;
    }
    HRESULT UnregisterInfo(IModuleInfo *) override { return S_OK; }
    HRESULT FindInfo(const QString &name, IModuleInfo **info) override
    {
        for (const ComPtr<IModuleInfo> &i : infos)
            if (zrnupdate::ModuleName(i.get()) == name) {
                *info = ComPtr<IModuleInfo>(i).Detach();
                return S_OK;
            }
        *info = nullptr;
        return S_FALSE;
    }
    HRESULT EnumInfos(IEnumModuleInfo **enumerator) override;
    QList<ComPtr<IModuleInfo>> infos;
};

class TFakeModuleEnum final : public TInterfacedObject<IEnumModuleInfo>
{
public:
    explicit TFakeModuleEnum(QList<ComPtr<IModuleInfo>> infos) : m_infos(std::move(infos)) {}
    HRESULT Next(IModuleInfo **info) override
    {
        if (m_position >= m_infos.size()) {
            *info = nullptr;
            return S_FALSE;
        }
        *info = ComPtr<IModuleInfo>(m_infos.at(m_position++)).Detach();
        return S_OK;
    }

private:
    QList<ComPtr<IModuleInfo>> m_infos;
    qsizetype m_position = 0;
};

inline HRESULT TFakeModuleList::EnumInfos(IEnumModuleInfo **enumerator)
{
    *enumerator = infos.isEmpty() ? nullptr : MakeCom<TFakeModuleEnum>(infos).Detach();
    return infos.isEmpty() ? S_FALSE : S_OK;
}

// A private session bus for the process: a dbus-daemon of its own, started
// on first use and named in DBUS_SESSION_BUS_ADDRESS before anything connects
// to the session bus. Empty when dbus-daemon cannot start.
QString PrivateSessionBusAddress();

// The update service as the tests play it: owns the service's bus name on the
// private bus, answers the interfaces it is given (on a thread of its own, so
// that the client's blocking calls are answered), records every call and calls
// the client back as a test tells it.
class TFakeUpdateService
{
public:
    // All interfaces, version "1.0.5.0".
    TFakeUpdateService();
    ~TFakeUpdateService();

    // Before Start: the interfaces the object answers, and the service's version.
    QSet<QString> Interfaces;
    QString Version = QStringLiteral("1.0.5.0");
    // E_NOTIMPL: CompareVersion cannot tell (the client then compares the texts).
    bool CompareNotImplemented = false;

    // Takes the bus name; false when the private bus is missing.
    bool Start();

    // QueryModule's answer and offered version for a module (default: 1, unchanged).
    void SetQueryAnswer(const QString &module, int answer, const QString &offered);

    // The calls received, "Method(arg1, arg2)" (a(ss) as "[name=version, ...]").
    QStringList Calls() const;
    void ClearCalls();
    // The client object Advise registered, and its connection.
    QString ClientPath() const;

    // Calls the client's object from the service's connection (waits for the
    // answer on the service's thread; the main thread must run its loop).
    // The answer's first value, or the error name.
    QVariant CallClient(const char *iface, const char *method, const QVariantList &arguments);
    // The same call from another connection of the bus (not the service's).
    QVariant CallClientAsStranger(const char *iface, const char *method, const QVariantList &arguments);

    class TObject;

private:
    QVariant callClientOn(QDBusConnection bus, const char *iface, const char *method,
                          const QVariantList &arguments);

    QThread m_thread;
    std::unique_ptr<TObject> m_object;
    QString m_connectionName;
};

// Readable failures of the update tests.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
inline void PrintTo(const QVariant &value, std::ostream *out)
{
    *out << value.typeName() << ' ' << value.toString().toStdString();
}
