// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_aliasintf.h"
#include "data/intf/zrn_componentintf.h"
#include "data/intf/zrn_dbmanagerintf.h"
#include "platform/com/comptr.h"
#include "platform/db/remoteserver.h"

#include <QtCore/QPointer>

#include <functional>

struct IZRNServer2;

// The chain of connections a client table asks for its provider server, and
// the connection alias at its end. Only the in-process path of the alias is
// built: the alias asks the host's server object to create the driver's data
// module by its class id. Creating a COM class by registry, on another
// computer or through an object broker does not exist on this system; those
// paths keep their checks and texts and then refuse. Owned through their
// QObject parent. Main thread only.

// Finds the computer for a class (abstract; no broker exists in the system).
class DATA_EXPORT TZRNCustomObjectBroker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void SetConnectStatus(const QString &computerName, bool success) = 0;
    virtual QString GetComputerForGUID(const GUID &classId) = 0;
    virtual QString GetComputerForProgID(const QString &progId) = 0;
    virtual int GetPortForComputer(const QString &computerName) = 0;
};

class DATA_EXPORT TZRNDispatchConnection : public TCustomRemoteServer
{
    Q_OBJECT
public:
    explicit TZRNDispatchConnection(QObject *owner = nullptr);
    ~TZRNDispatchConnection() override;

    bool LoginPrompt() const { return m_loginPrompt; }
    void SetLoginPrompt(bool on) { m_loginPrompt = on; }
    // The class id in braces, or empty when its first three parts are zero.
    QString ServerGUID() const;
    // Closes the connection first (unless loading); empty sets the zero id;
    // an invalid text raises "Invalid class string".
    void SetServerGUID(const QString &text);
    QString ServerName() const { return m_serverName; }
    void SetServerName(const QString &name);
    GUID ClassId() const { return m_classId; }
    // While true, setting the class id or name does not close the connection
    // (properties being read from a form).
    void SetLoading(bool loading) { m_loading = loading; }

    void SetConnected(bool connected) override;
    ComPtr<IAppServer> GetServer() override;
    // The program ids of the registered provider servers; none exist here.
    QVariant GetServerList() const { return QVariant(); }

    std::function<void(TZRNDispatchConnection *, QString &userName)> OnGetUsername;
    std::function<void(TZRNDispatchConnection *, const QString &userName, const QString &password)> OnLogin;

protected:
    bool GetConnected() const override { return bool(m_appServer); }
    void DoDisconnect() override { m_appServer = nullptr; }
    ComPtr<IUnknown> AppServerObject() const override { return m_appServer; }
    // Raises "Cannot connect, %s must contain a valid ServerName or ServerGUID"
    // when no class is named.
    void CheckClassId() const;

    GUID m_classId;
    QString m_serverName;
    bool m_loginPrompt = false;
    bool m_loading = false;
    ComPtr<IUnknown> m_appServer;
};

class DATA_EXPORT TZRNCOMConnection : public TZRNDispatchConnection
{
    Q_OBJECT
public:
    using TZRNDispatchConnection::TZRNDispatchConnection;
    void SetConnected(bool connected) override;

protected:
    void DoConnect() override;
};

class DATA_EXPORT TZRNDCOMConnection : public TZRNCOMConnection
{
    Q_OBJECT
public:
    using TZRNCOMConnection::TZRNCOMConnection;
    QString ComputerName() const { return m_computerName; }
    void SetComputerName(const QString &name) { m_computerName = name; }
    TZRNCustomObjectBroker *ObjectBroker() const { return m_broker; }
    void SetObjectBroker(TZRNCustomObjectBroker *broker) { m_broker = broker; }

protected:
    void DoConnect() override;

private:
    QString m_computerName;
    QPointer<TZRNCustomObjectBroker> m_broker;
};

// The connection alias of one logical database on a data module.
class DATA_EXPORT TZRNAlias : public TZRNDCOMConnection
{
    Q_OBJECT
public:
    explicit TZRNAlias(QObject *owner = nullptr);
    ~TZRNAlias() override;

    bool LoadFromFile = true;
    QString DriverType;   // a note of the storage type; the alias does not act on it
    QString Databasename; // the key by which drivers and the database manager find it

    // The host's server object (borrowed reference kept) and the database
    // manager taken from it; none clears both.
    void SetDatabase(IZRNServer2 *database);
    IZRNServer2 *Database() const { return m_database.get(); }
    ComPtr<IDBManager2> DBManager() const { return m_dbManager; }
    // The driver of the connected data module, or none.
    ComPtr<IDBDriver2> GetAliasDriver() const;
    IZRNAlias *AliasIntf() { return &m_intf; }

protected:
    void DoConnect() override;

private:
    class TIntf final : public TComponentInterfaces<IZRNAlias>
    {
    public:
        explicit TIntf(TZRNAlias *alias) : m_alias(alias) {}
        QString GetDatabaseName() override { return m_alias->Databasename; }
        HRESULT SetDatabaseName(const QString &name) override;
        QString GetReserved() override { return QString(); }
        HRESULT SetReserved(const QString &) override { return S_OK; }
        QString GetServerGUID() override { return m_alias->ServerGUID(); }
        HRESULT SetServerGUID(const QString &guid) override;
        QString GetDriverType() override { return m_alias->DriverType; }

    private:
        TZRNAlias *m_alias;
    };

    ComPtr<IZRNServer2> m_database;
    ComPtr<IDBManager2> m_dbManager;
    TIntf m_intf{this};
};
