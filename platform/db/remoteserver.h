// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/db/appserver.h"
#include "platform/platform_global.h"

#include <QtCore/QObject>

#include <functional>

// The connection a client dataset asks for its provider server. Subclasses
// say how they connect (the data layer's aliases create a driver's data
// module in process). Owned through its QObject parent. Main thread only.
class PLATFORM_EXPORT TCustomRemoteServer : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCustomRemoteServer *)>;

    explicit TCustomRemoteServer(QObject *owner = nullptr);
    ~TCustomRemoteServer() override;

    bool Connected() const { return GetConnected(); }
    // Connects (before-connect event, DoConnect, after-connect event) or disconnects.
    virtual void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // Connects when needed and answers the provider server; raises when there is none.
    virtual ComPtr<IAppServer> GetServer();

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual bool GetConnected() const = 0;
    virtual void DoConnect() = 0;
    virtual void DoDisconnect() = 0;
    // The server object of the connection (valid while connected).
    virtual ComPtr<IUnknown> AppServerObject() const = 0;
};
