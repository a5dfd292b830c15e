// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modulekit/zrnautoload.h"

#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QDebug>

// Runs a module file's own code for the host and turns the outcome into an HRESULT. Autoload maps
// DoAutoload's bool to S_OK or E_FAIL; a TZRNDataEvent subscribes itself in Create and hands each
// HandleData call to its stored handler until Detach empties it. In both, an EZRNError or
// std::exception is logged and ends as E_FAIL.
HRESULT TZRNAutoloader::Autoload(IZRNServer *server)
{
    try {
        return DoAutoload(server) ? S_OK : E_FAIL;
    } catch (const EZRNError &e) {
        qWarning().noquote() << e.message();
    } catch (const std::exception &e) {
        qWarning().noquote() << e.what();
    } catch (...) {
    }
    // nothing raised crosses into the host
    return E_FAIL;
}

TZRNDataEvent::TZRNDataEvent(QString name, THandler handler)
    : m_name(std::move(name)), m_handler(std::move(handler))
{}

ComPtr<TZRNDataEvent> TZRNDataEvent::Create(const QString &name, THandler handler, IUnknown *server)
{
    ComPtr<TZRNDataEvent> event = MakeCom<TZRNDataEvent>(name, std::move(handler));
    IUnknown *source = server ? server : static_cast<IUnknown *>(ZRNServices().Server.get());
    ComPtr<IDataEventService> events;
    if (source && Supports(source, events))
        event->m_subscribed =
            SUCCEEDED(events->SubscribeDataEvent(name, static_cast<IDataEventHandler *>(event.get())));
    return event;
}

HRESULT TZRNDataEvent::HandleData(IUnknown *data)
{
    if (!m_handler)
        return E_NOTIMPL;
    // The handler may drop the last outside reference; this one keeps the object alive until the
    // call returns.
    const ComPtr<TZRNDataEvent> keepAlive(this);
    try {
        return m_handler(data);
    } catch (const EZRNError &e) {
        qWarning().noquote() << e.message();
    } catch (const std::exception &e) {
        qWarning().noquote() << e.what();
    }
    return E_FAIL;
}
