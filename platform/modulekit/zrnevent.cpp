// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modulekit/zrnevent.h"

#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QDebug>

namespace {

// Through this binary's server, so the host decides how a warning looks.
void kitShowWarning(const QString &text)
{
    ComPtr<IHostMessages> messages;
    // Without a server, or when it offers no IHostMessages, the text goes to the log instead.
    if (ZRNServices().Server && Supports(ZRNServices().Server, messages)) {
        messages->ShowWarning(text);
        return;
    }
    qWarning().noquote() << text;
}

} // namespace

TZRNEvent::TZRNEvent(QString name, std::function<void(TZRNEvent &)> handler, const void *object)
    : m_name(std::move(name)), m_handler(std::move(handler)), m_object(object)
{}

ComPtr<TZRNEvent> TZRNEvent::CreateForProc(const QString &name, TZRNEventProc proc)
{
    // A null proc leaves the handler empty, and Execute then answers S_OK without calling
    // anything.
    std::function<void(TZRNEvent &)> handler;
    if (proc)
        handler = proc;
    return Subscribe(MakeCom<TZRNEvent>(name, std::move(handler), nullptr));
}

ComPtr<TZRNEvent> TZRNEvent::CreateWithHandler(const QString &name, std::function<void(TZRNEvent &)> handler,
                                               const void *object)
{
    return Subscribe(MakeCom<TZRNEvent>(name, std::move(handler), object));
}

// The shared end of the three factories: an event is returned only after the server has accepted
// it, so null means that no subscription exists.
ComPtr<TZRNEvent> TZRNEvent::Subscribe(ComPtr<TZRNEvent> event)
{
    const ComPtr<IZRNServer> server = ZRNServices().Server;
    if (!server)
        return nullptr; // nothing to subscribe to: the object is dropped
    if (FAILED(server->SubscribeEvent(event->m_name, static_cast<IZRNAction *>(event.get()))))
        return nullptr;
    return event;
}

// The server's event table may still hold the object after this; Execute then finds no handler and
// answers S_OK.
void TZRNEvent::Detach() noexcept
{
    m_handler = nullptr;
    m_object = nullptr;
}

HRESULT TZRNEvent::Execute(IUnknown *param)
{
    if (!m_handler)
        return S_OK;
    const ComPtr<TZRNEvent> keepAlive(this); // the handler may drop the last other reference
    m_param = param;
    ComPtr<IEventParam> eventParam;
    // Result starts from the parameter's current value: with 5 there and a handler that adds 1,
    // SetResult below receives 6.
    if (param && Supports(param, eventParam)) {
        int result = 0;
        eventParam->GetResult(&result);
        Result = result;
    }
    try {
        m_handler(*this);
    } catch (const EZRNError &e) {
        // Each way out clears m_param, so the parameter is not held beyond the call; after an
        // exception Result is not written back.
        m_param = nullptr;
        kitShowWarning(e.message());
        return S_OK;
    } catch (const std::exception &e) {
        m_param = nullptr;
        kitShowWarning(QString::fromUtf8(e.what()));
        return S_OK;
    } catch (...) {
        // An exception of another type carries no text to show, and only this case answers a
        // failure.
        m_param = nullptr;
        return E_UNEXPECTED;
    }
    if (eventParam)
        eventParam->SetResult(Result);
    m_param = nullptr;
    return S_OK;
}

HRESULT TZRNEventParam::GetResult(int *result)
{
    if (!result)
        return E_POINTER;
    *result = m_result;
    return S_OK;
}

HRESULT TZRNEventParam::SetResult(int result)
{
    m_result = result;
    return S_OK;
}
