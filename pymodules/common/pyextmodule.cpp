// SPDX-License-Identifier: GPL-3.0-or-later
// pybind11 first: Python's headers must precede the standard ones.
#include <pybind11/pybind11.h>

#include "pymodules/common/pyextmodule.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/zrn_version.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/modulesintf.h"
#include "pymodules/common/pywrap.h"

#include <stdexcept>

namespace py = pybind11;

// One host event subscription of a module: never lets a handler's error reach the host.
class TPyExtModule::THostEvent final : public TInterfacedObject<IZRNAction>
{
public:
    THostEvent(TPyExtModule *module, QString name, std::function<void()> handler)
        : m_module(module), m_name(std::move(name)), m_handler(std::move(handler))
    {}
    HRESULT Execute(IUnknown *) override
    {
        if (!m_handler)
            return S_OK;
        try {
            m_handler();
        } catch (const std::exception &e) {
            const QString text =
                QStringLiteral("%1: %2: %3").arg(m_module->Name(), m_name, QString::fromUtf8(e.what()));
            if (const ComPtr<IHostMessages> messages = m_module->Host.Service<IHostMessages>())
                messages->ShowWarning(text);
            else
                ShowWarningMsg(text);
        }
        return S_OK;
    }
    void Detach() { m_handler = nullptr; }

private:
    TPyExtModule *m_module;
    QString m_name;
    std::function<void()> m_handler;
};

TPyExtModule::~TPyExtModule()
{
    Unload();
}

void TPyExtModule::Init(const TPyObject &module)
{
    // the table first, so that a module that cannot bind still has its functions
    const bool hadEngine = PythonAvailable();
    if (!AdoptRunningPythonEngine())
        throw EZRNError(QStringLiteral("%1: нет интерпретатора Python").arg(m_spec.name));
    m_ownsEngine = !hadEngine && PythonEngineAdopted();
    AddPyModuleFunctions(module, m_spec.functions);
    if (m_spec.bindHost)
        Host.Bind([this] {
            for (const ComPtr<IZRNAction> &e : std::as_const(m_events))
                static_cast<THostEvent *>(e.get())->Detach();
            m_events.clear();
            if (m_spec.onStop)
                m_spec.onStop();
        });
    if (m_spec.objectWrapper)
        CreateModuleWrapper(module);
    if (m_spec.create)
        m_spec.create(module);
}

bool TPyExtModule::SubscribeHostEvent(const QString &eventName, std::function<void()> handler)
{
    IZRNServer *server = Host.HostServer();
    if (!server)
        return false;
    const ComPtr<THostEvent> event = MakeCom<THostEvent>(this, eventName, std::move(handler));
    if (FAILED(server->SubscribeEvent(eventName, static_cast<IZRNAction *>(event.get()))))
        return false;
    m_events.append(ComPtr<IZRNAction>(event.get()));
    return true;
}

bool TPyExtModule::SubscribeScriptEvent(const QString &eventName, TPyEvent::THandler handler)
{
    const TPyObject events = TPyObject::import(QStringLiteral("gtd.events"));
    if (!events.hasAttr(QStringLiteral("subscribe_event")))
        return false;
    const QVariant callable = CreatePyEventVariant(std::move(handler));
    events.callMethod(QStringLiteral("subscribe_event"), {eventName, callable});
    return true;
}

QString TPyExtModule::FileVersion() const
{
    return GetModuleFileVersion(m_spec.name);
}

void TPyExtModule::Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (m_spec.destroy)
        m_spec.destroy();
    for (const ComPtr<IZRNAction> &e : std::as_const(m_events))
        static_cast<THostEvent *>(e.get())->Detach();
    m_events.clear();
    Host.Release();
    if (m_ownsEngine)
        ReleaseAdoptedPythonEngine();
}

TPyExtModule *InitPyExtModule(const TPyObject &module, TPyModuleSpec spec)
{
    auto state = std::make_unique<TPyExtModule>(std::move(spec));
    try {
        state->Init(module);
    } catch (const std::exception &e) {
        state->Unload();
        // the import entry turns a plain exception into ImportError with its text
        throw std::runtime_error(e.what());
    }
    TPyExtModule *kept = state.get();
    // the module object owns its state: its end is the module's unload
    py::gil_scoped_acquire gil;
    py::module_ target = py::reinterpret_borrow<py::module_>(static_cast<PyObject *>(module.handle()));
    target.attr("_frame") =
        py::capsule(state.release(), [](void *p) { delete static_cast<TPyExtModule *>(p); });
    return kept;
}
