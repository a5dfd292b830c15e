// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/comobjectfactory.h"
#include "platform/modulekit/zrn_serverintf.h"

#include <QtCore/QString>

#include <functional>

// The module file's side of the autoload object and of the data events: what
// a module file derives from so that the host runs its start-up step and
// hands it the data events it subscribes to. Part of the module kit (linked
// statically into every module file). Main thread only.

// The file's autoload object: registered under AutoloadCLSID (at most one per
// file); the host calls Autoload once after every module file is loaded.
class TZRNAutoloader : public TInterfacedObject<IModuleAutoload>, private TComFileObject
{
public:
    // S_OK when DoAutoload answers true, E_FAIL otherwise (also when it raises).
    HRESULT Autoload(IZRNServer *server) override;

protected:
    virtual bool DoAutoload(IZRNServer *server) = 0;
};

// One subscription to a named data event of the host ("BEFORE_DECLDELETE",
// ...). Subscribes itself when the server offers IDataEventService; the
// handler's owner calls Detach() before it goes.
class TZRNDataEvent final : public TInterfacedObject<IDataEventHandler>, private TComFileObject
{
public:
    using THandler = std::function<HRESULT(IUnknown *data)>;

    // The subscription made through `server` (the binary's server when null);
    // the object is answered also when nothing could subscribe it.
    static ComPtr<TZRNDataEvent> Create(const QString &name, THandler handler, IUnknown *server = nullptr);

    TZRNDataEvent(QString name, THandler handler);

    // The handler's answer; E_NOTIMPL without a handler.
    HRESULT HandleData(IUnknown *data) override;

    const QString &EventName() const noexcept { return m_name; }
    bool Subscribed() const noexcept { return m_subscribed; }
    void Detach() noexcept { m_handler = nullptr; }

private:
    QString m_name;
    THandler m_handler;
    bool m_subscribed = false;
};
