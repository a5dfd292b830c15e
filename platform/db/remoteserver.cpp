// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/remoteserver.h"

#include "platform/db/dberrors.h"

// Runs the connect and disconnect sequence of a remote server around the subclass's DoConnect and
// DoDisconnect, and hands out the provider interface of the connected server object.
TCustomRemoteServer::TCustomRemoteServer(QObject *owner) : QObject(owner) {}

TCustomRemoteServer::~TCustomRemoteServer() = default;

void TCustomRemoteServer::SetConnected(bool connected)
{
    // Setting the state it already has fires no events, which lets GetServer call this on each
    // request.
    if (connected == GetConnected())
        return;
    if (connected) {
        if (BeforeConnect)
            BeforeConnect(this);
        DoConnect();
        if (AfterConnect)
            AfterConnect(this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        DoDisconnect();
        if (AfterDisconnect)
            AfterDisconnect(this);
    }
}

ComPtr<IAppServer> TCustomRemoteServer::GetServer()
{
    SetConnected(true);
    const ComPtr<IUnknown> object = AppServerObject();
    ComPtr<IAppServer> server = object.As<IAppServer>();
    if (!server)
        throw EOleError(E_NOINTERFACE, QStringLiteral("Interface not supported"));
    return server;
}
