// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/comobjectfactory.h"
#include "platform/modulekit/zrn_serverintf.h"

#include <QtCore/QString>

#include <functional>

// One subscription to one named event of the server, and the parameter
// object of one handler call. Part of the module kit. Main thread only.

class TZRNEvent;
using TZRNEventProc = void (*)(TZRNEvent &event);

// Subscribes itself under its name when this binary has a server reference
// (ZRNServices().Server); the server's event table then holds it. The
// handler's object is borrowed: its owner calls Detach() before it goes.
class TZRNEvent final : public TInterfacedObject<IZRNAction>, private TComFileObject
{
public:
    template <typename T>
    static ComPtr<TZRNEvent> Create(const QString &name, void (T::*method)(TZRNEvent &), T *object)
    {
        return Subscribe(MakeCom<TZRNEvent>(
            name, [method, object](TZRNEvent &e) { (object->*method)(e); }, object));
    }
    static ComPtr<TZRNEvent> CreateForProc(const QString &name, TZRNEventProc proc);
    // A handler of any kind, with the object it uses (may be null).
    static ComPtr<TZRNEvent> CreateWithHandler(const QString &name, std::function<void(TZRNEvent &)> handler,
                                               const void *object);

    TZRNEvent(QString name, std::function<void(TZRNEvent &)> handler, const void *object);

    // Runs the handler; the handler reads and sets Result. An exception of the
    // handler is shown as a warning through the server and the event counts
    // as accepted.
    HRESULT Execute(IUnknown *param) override;

    const QString &EventName() const noexcept { return m_name; }
    IUnknown *CallParam() const noexcept { return m_param.get(); } // during Execute only
    const void *HandlerObject() const noexcept { return m_object; }
    // The handler is never called again (its object is going away).
    void Detach() noexcept;

    int Result = 0;

private:
    static ComPtr<TZRNEvent> Subscribe(ComPtr<TZRNEvent> event);

    QString m_name;
    std::function<void(TZRNEvent &)> m_handler;
    const void *m_object;
    ComPtr<IUnknown> m_param;
};

// The parameter the server makes for each handler call.
class TZRNEventParam final : public TInterfacedObject<IEventParam>, private TComFileObject
{
public:
    explicit TZRNEventParam(int result = 0) : m_result(result) {}
    HRESULT GetResult(int *result) override;
    HRESULT SetResult(int result) override;
    int Result() const noexcept { return m_result; }

private:
    int m_result;
};
