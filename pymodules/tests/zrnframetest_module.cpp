// SPDX-License-Identifier: GPL-3.0-or-later
// An extension module built on the frame only, for the frame's tests: its
// functions tell what the frame gave it (engine, binding, version) and hear
// the script and host events it subscribes to.
#include <pybind11/pybind11.h>

#include "platform/error/zrnerror.h"
#include "pymodules/common/pyextmodule.h"

#include <QtCore/QStringList>

namespace {

TPyExtModule *s_frameTest = nullptr;
QStringList s_frameTestHeard;

} // namespace

PYBIND11_MODULE(zrnframetest, m)
{
    TPyModuleSpec spec;
    spec.name = QStringLiteral("zrnframetest");
    spec.bindHost = true;
    spec.objectWrapper = true;
    spec.functions = {
        {QStringLiteral("echo"), QStringLiteral("s"), [](const TPyArgs &a) -> QVariant { return a.text(0); },
         QStringLiteral("answers the text")},
        {QStringLiteral("state"), QString(),
         [](const TPyArgs &) -> QVariant {
             return QVariantList{s_frameTest->OwnsEngine(), s_frameTest->Host.HostServer() != nullptr,
                                 s_frameTest->FileVersion()};
         },
         QStringLiteral("owns the engine, bound, file version")},
        {QStringLiteral("listen"), QStringLiteral("s"),
         [](const TPyArgs &a) -> QVariant {
             return s_frameTest->SubscribeScriptEvent(a.text(0),
                                                      [](const QString &name, const QVariant &data) {
                                                          s_frameTestHeard << name + u'=' + data.toString();
                                                          return data.toString() != QLatin1String("no");
                                                      });
         },
         QStringLiteral("hears a script event")},
        {QStringLiteral("listen_host"), QStringLiteral("s"),
         [](const TPyArgs &a) -> QVariant {
             return s_frameTest->SubscribeHostEvent(a.text(0), [] {
                 s_frameTestHeard << QStringLiteral("host");
                 throw EZRNError(QStringLiteral("сбой обработчика"));
             });
         },
         QStringLiteral("hears a host event")},
        {QStringLiteral("heard"), QString(), [](const TPyArgs &) -> QVariant { return s_frameTestHeard; },
         QString()},
    };
    // an import whose creation fails, as a module's own objects may
    spec.create = [](const TPyObject &) {
        if (qEnvironmentVariableIsSet("ZRNFRAMETEST_FAIL"))
            throw EZRNError(QStringLiteral("сбой инициализации"));
    };
    s_frameTest = InitPyExtModule(TPyObject::borrow(m.ptr()), std::move(spec));
}
