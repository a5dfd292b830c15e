// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/zrnalias.h"

#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"
#include "platform/modulekit/zrn_tlb.h"

namespace {

// The system has no registry of COM classes: nothing can be created by class
// id alone, on this computer or another one.
[[noreturn]] void aliasClassNotRegistered()
{
    throw EOleError(REGDB_E_CLASSNOTREG, QStringLiteral("Class not registered"));
}

} // namespace

TZRNDispatchConnection::TZRNDispatchConnection(QObject *owner) : TCustomRemoteServer(owner) {}

TZRNDispatchConnection::~TZRNDispatchConnection() = default;

QString TZRNDispatchConnection::ServerGUID() const
{
    if (m_classId.Data1 == 0 && m_classId.Data2 == 0 && m_classId.Data3 == 0)
        return QString();
    return GUIDToString(m_classId);
}

void TZRNDispatchConnection::SetServerGUID(const QString &text)
{
    GUID id;
    if (!text.isEmpty()) {
        const auto parsed = GUIDFromString(text);
        // The text is parsed before anything changes, so a bad one raises with the connection
        // still open and the old class id in place.
        if (!parsed)
            throw EOleError(MakeHResult(0x800401F3u), QStringLiteral("Invalid class string"));
        id = *parsed;
    }
    // Runs while the old id is still set: an open connection holds a module of the old class and
    // must not stay open under the new id. Setting the same id again closes it too, unlike
    // SetServerName, which returns early on an equal name.
    if (!m_loading)
        SetConnected(false);
    m_classId = id;
}

void TZRNDispatchConnection::SetServerName(const QString &name)
{
    if (name == m_serverName)
        return;
    // While a form is being read the class id is kept, because it may have been read before the
    // name and would be lost here.
    if (!m_loading) {
        SetConnected(false);
        m_classId = GUID(); // no program ids are registered here
    }
    m_serverName = name;
}

void TZRNDispatchConnection::CheckClassId() const
{
    // Either value alone passes. The DoConnect methods check again because
    // TZRNCOMConnection::SetConnected skips this check while loading.
    if (m_classId.isNull() && m_serverName.isEmpty())
        DatabaseError(QStringLiteral("Cannot connect, %1 must contain a valid ServerName or ServerGUID")
                          .arg(objectName()));
}

void TZRNDispatchConnection::SetConnected(bool connected)
{
    // Only a change from closed to open goes through the login events; closing, or opening what is
    // already open, goes straight to the base.
    if (connected && !GetConnected() && m_loginPrompt) {
        // No login dialog exists here: the name comes from OnGetUsername.
        QString userName;
        if (OnGetUsername)
            OnGetUsername(this, userName);
        // Opens before OnLogin is told, so a connection that raises reports no login.
        TCustomRemoteServer::SetConnected(true);
        if (OnLogin)
            OnLogin(this, userName, QString());
        return;
    }
    TCustomRemoteServer::SetConnected(connected);
}

ComPtr<IAppServer> TZRNDispatchConnection::GetServer()
{
    SetConnected(true);
    ComPtr<IAppServer> server = m_appServer.As<IAppServer>();
    if (!server)
        throw EOleError(E_NOINTERFACE, QStringLiteral("Interface not supported"));
    return server;
}

void TZRNCOMConnection::SetConnected(bool connected)
{
    // Checked ahead of the inherited call, so a connection without a class fails before
    // OnGetUsername asks for a name.
    if (connected && !m_loading && !GetConnected())
        CheckClassId();
    TZRNDispatchConnection::SetConnected(connected);
}

void TZRNCOMConnection::DoConnect()
{
    CheckClassId();
    aliasClassNotRegistered();
}

void TZRNDCOMConnection::DoConnect()
{
    if (!m_broker && m_computerName.isEmpty()) {
        TZRNCOMConnection::DoConnect();
        return;
    }
    CheckClassId();
    aliasClassNotRegistered();
}

TZRNAlias::TZRNAlias(QObject *owner) : TZRNDCOMConnection(owner) {}

TZRNAlias::~TZRNAlias() = default;

void TZRNAlias::SetDatabase(IZRNServer2 *database)
{
    m_database = database;
    // Cleared first, so the manager of the previous host does not remain when the new one is null
    // or offers none.
    m_dbManager = nullptr;
    if (database)
        Supports(static_cast<IUnknown *>(database), m_dbManager);
}

ComPtr<IDBDriver2> TZRNAlias::GetAliasDriver() const
{
    return m_appServer.As<IDBDriver2>();
}

void TZRNAlias::DoConnect()
{
    // Both cases end in an exception, since the inherited paths can create nothing.
    if (!LoadFromFile || !m_database) {
        TZRNDCOMConnection::DoConnect();
        return;
    }
    CheckClassId();
    ComPtr<IUnknown> object;
    SafeCallCheck(m_database->CreateObject(m_classId, object.put()),
                  QStringLiteral("Класс %1 не найден в списке модулей").arg(GUIDToString(m_classId)));
    // Tested on the local reference: GetConnected looks only at m_appServer, so an object without
    // IAppServer must not get there, or the failed alias would count as connected.
    if (!object.As<IAppServer>())
        throw EOleError(E_NOINTERFACE, QStringLiteral("Interface not supported"));
    m_appServer = object;
}

HRESULT TZRNAlias::TIntf::SetDatabaseName(const QString &name)
{
    m_alias->Databasename = name;
    return S_OK;
}

HRESULT TZRNAlias::TIntf::SetServerGUID(const QString &guid)
{
    // SetServerGUID raises on invalid text, while callers of this interface expect an HRESULT.
    return SafeCall([&] {
        m_alias->SetServerGUID(guid);
        return S_OK;
    });
}
