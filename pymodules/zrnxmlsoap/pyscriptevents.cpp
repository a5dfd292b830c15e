// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmlsoap/pyscriptevents.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "pymodules/common/pywrap.h"

#include <QtCore/QDebug>
#include <QtWidgets/QApplication>

// Joins native handlers to two sources of events, the scripts' gtd.events and the host server.
// SubscribeScriptEvent wraps a handler as a Python object and passes on its bound run method,
// while SubscribeHostEvent wraps one in a THostEventAction and hands that to the server. On both
// paths a std::exception goes no further than this code: a failed script subscription becomes a
// log line, a failing host handler a message.
bool SubscribeScriptEvent(const QString &name, TPyEvent::THandler handler)
{
    if (!HasModuleWrapper())
        return false;
    try {
        const TPyObject events = TPyObject::import(QStringLiteral("gtd.events"));
        if (!events.hasAttr(QStringLiteral("subscribe_event")))
            return false;
        const QVariant callable = CreatePyEventVariant(std::move(handler));
        const TPyObject event = callable.value<TPyObject>();
        if (event.isNull() || event.isNone())
            return false;
        events.callMethod(QStringLiteral("subscribe_event"),
                          {name, QVariant::fromValue(event.attr(QStringLiteral("run")))});
        // the bound method does not hold its object: the module keeps it to the end
        static QList<TPyObject> *kept = new QList<TPyObject>;
        kept->append(event);
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "subscribe_event" << name << QString::fromUtf8(e.what());
        return false;
    }
}

bool PyModuleHasGui()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

HRESULT THostEventAction::Execute(IUnknown *)
{
    // the handler may drop the subscriber's last reference to this object
    const ComPtr<THostEventAction> keep(this);
    if (!m_call)
        return S_OK;
    try {
        // The call runs from a copy, since a handler that reaches Detach() would otherwise destroy
        // the function while it is still running.
        const std::function<void()> call = m_call;
        call();
    } catch (const std::exception &e) {
        ShowWarningMsg(QString::fromUtf8(e.what()));
    }
    return S_OK;
}

ComPtr<THostEventAction> SubscribeHostEvent(IZRNServer *server, const QString &name,
                                            std::function<void()> handler)
{
    if (!server)
        return {};
    auto action = MakeCom<THostEventAction>(std::move(handler));
    // A refusal and a missing server look the same to the caller, a null pointer, so there is
    // nothing to detach later.
    if (FAILED(server->SubscribeEvent(name, static_cast<IZRNAction *>(action.get()))))
        return {};
    return action;
}
