// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmlsoap/pyexchange_global.h"

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QString>

#include <functional>

// What the extension modules of the exchange, the archives and the viewer add
// to the common frame: the subscription to an event the scripts raise, and
// the import helpers their module files share. Main thread, under the
// interpreter's lock.

// Subscribes the handler to the scripts' event of that name: a TPyEvent's
// run, handed to gtd.events.subscribe_event(name, callable). False (nothing
// subscribed, nothing raised) when the scripts offer no such function, the
// module has no object wrapper or the scripts' call failed.
PYEXCHANGE_EXPORT bool SubscribeScriptEvent(const QString &name, TPyEvent::THandler handler);

// True when the process runs the program's widgets (not a plain python3).
PYEXCHANGE_EXPORT bool PyModuleHasGui();

// Subscribes the handler to the host's life-cycle event of that name; the
// answer is the subscription, which the caller keeps (null when the server
// refused it). A handler's error is shown as a warning and the event still
// answers success; Detach() turns the handler off.
class PYEXCHANGE_EXPORT THostEventAction final : public TInterfacedObject<IZRNAction>
{
public:
    explicit THostEventAction(std::function<void()> call) : m_call(std::move(call)) {}
    HRESULT Execute(IUnknown *) override;
    void Detach() { m_call = nullptr; }

private:
    std::function<void()> m_call;
};
PYEXCHANGE_EXPORT ComPtr<THostEventAction> SubscribeHostEvent(IZRNServer *server, const QString &name,
                                                              std::function<void()> handler);
