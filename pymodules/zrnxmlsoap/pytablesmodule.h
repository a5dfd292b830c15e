// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/common/pyhostbinding.h"
#include "pymodules/common/pywrap.h"
#include "pymodules/zrnxmlsoap/pyscriptevents.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <memory>

// What an extension module that declares tables for the host keeps from its
// import to the end of the process: its binding, its data module `Dm` (made
// with the server, or without one inside the program's widgets) and the
// host events it follows. `Dm` answers CloseTablesOn(event name) and
// StopServer(). Main thread.
template <typename Dm> struct TPyTablesModule
{
    TPyHostBinding Host;
    std::unique_ptr<Dm> Data;
    QList<ComPtr<THostEventAction>> Events;

    // The import's common part: the binding (STOPSERVER releases the data
    // module's hold on the host), the object wrapper, the data module, the
    // scripts' "closetables" and STOPPROCESSING closing its tables, and the
    // host events it takes without acting on them. A module that hands the
    // scripts no native objects goes without the wrapper.
    void Import(const TPyObject &module, const QStringList &quietEvents, bool withWrapper = true)
    {
        AdoptRunningPythonEngine();
        Host.Bind([this] {
            for (const ComPtr<THostEventAction> &e : std::as_const(Events))
                e->Detach();
            Events.clear();
            if (Data)
                Data->StopServer();
        });
        if (withWrapper)
            CreateModuleWrapper(module);
        IZRNServer *server = Host.HostServer();
        if (PyModuleHasGui() || server)
            Data = std::make_unique<Dm>(server);
        if (!Data)
            return;
        Dm *data = Data.get();
        SubscribeScriptEvent(QStringLiteral("closetables"), [data](const QString &name, const QVariant &) {
            return data->CloseTablesOn(name);
        });
        keep(SubscribeHostEvent(server, QStringLiteral("STOPPROCESSING"),
                                [data] { data->CloseTablesOn(QStringLiteral("closetables")); }));
        for (const QString &name : quietEvents)
            keep(SubscribeHostEvent(server, name, [] {}));
    }

private:
    void keep(ComPtr<THostEventAction> action)
    {
        if (action)
            Events.append(action);
    }
};
