// SPDX-License-Identifier: GPL-3.0-or-later
// _system.getmodulesinfo and legacymoduleinfo: what the scripts learn of the
// loaded modules; testing.decl_append for the scripts' tests.
#include "platform/encoding/codepage.h"
#include "services/python/pyhostservices_p.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QFile>

#include <dlfcn.h>

namespace {

// Answers script queries about loaded modules from two sources: the host's module registry, walked
// through COM-style enumerators, and a plain shared library asked through one exported function.
// Registry entries become nested maps, because an entry that is itself a registry is walked the
// same way for its COMPONENTS. A static initializer puts the functions into the script tables when
// the program's statics are set up, so nothing here has to be called explicitly.
QVariantMap moduleInfoRecord(IModuleInfo *info)
{
    QString name, comment, version;
    info->GetName(&name);
    info->GetComment(&comment);
    info->GetVersion(&version);
    QVariantList components;
    ComPtr<IModuleInfoRegistry> parts;
    if (Supports(info, parts)) {
        ComPtr<IEnumModuleInfo> items;
        if (parts->EnumInfos(items.put()) == S_OK && items) {
            ComPtr<IModuleInfo> part;
            // Stops at the first answer that is not S_OK or gives no object. The recursion has no
            // depth limit, so the parts must form a tree without cycles.
            while (items->Next(part.put()) == S_OK && part)
                components.append(moduleInfoRecord(part.get()));
        }
    }
    return {{QStringLiteral("NAME"), name},
            {QStringLiteral("COMMENT"), comment},
            {QStringLiteral("VERSION"), version},
            {QStringLiteral("INSTALLED"), info->IsInstalled()},
            {QStringLiteral("COMPONENTS"), components}};
}

QVariant modulesInfoFunction(const TPyArgs &)
{
    const ComPtr<IModuleInfoRegistry> registry = ScriptHostService<IModuleInfoRegistry>();
    // No registry gives an empty variant, while a registry without entries gives an empty list, so
    // a script can tell the two apart.
    if (!registry)
        return {};
    QVariantList modules;
    ComPtr<IEnumModuleInfo> items;
    if (registry->EnumInfos(items.put()) == S_OK && items) {
        ComPtr<IModuleInfo> info;
        while (items->Next(info.put()) == S_OK && info)
            modules.append(moduleInfoRecord(info.get()));
    }
    return modules;
}

// A module file of the process that exports getModuleVersion(char[21]).
QVariant legacyModuleInfoFunction(const TPyArgs &a)
{
    using TGetModuleVersion = void (*)(char *buffer);
    const QVariantMap notInstalled{{QStringLiteral("INSTALLED"), false}};
    const QByteArray name = QFile::encodeName(a.text(0));
    if (name.isEmpty())
        return notInstalled;
    // RTLD_NOLOAD: only a file that is loaded already; nothing is loaded here.
    void *library = dlopen(name.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return notInstalled;
    // The function pointer is valid only while the library reference is held, so it has to be
    // called before dlclose.
    auto getVersion = reinterpret_cast<TGetModuleVersion>(dlsym(library, "getModuleVersion"));
    QVariantMap result = notInstalled;
    if (getVersion) {
        // Twenty characters and a terminator: the zero fill ends a short version, and the last
        // byte is set again after the call in case all 21 were written.
        char buffer[21] = {};
        getVersion(buffer);
        buffer[20] = '\0';
        result = {{QStringLiteral("VERSION"), DecodeCodePage(QByteArray(buffer), TCodePage::Cp1251)},
                  {QStringLiteral("INSTALLED"), true}};
    }
    dlclose(library); // drops the reference taken above
    return result;
}

QVariant declAppendFunction(const TPyArgs &)
{
    QString nd;
    OleCheck(
        RequiredScriptHostService<IZRNDeclList>(QStringLiteral("Список деклараций"))->AppendDeclaration(&nd),
        QStringLiteral("Декларация не добавлена"));
    return nd;
}

const bool s_moduleInfoFunctions = [] {
    AddSystemFunction(QStringLiteral("getmodulesinfo"), QString(), modulesInfoFunction);
    AddSystemFunction(QStringLiteral("legacymoduleinfo"), QStringLiteral("s|b"), legacyModuleInfoFunction);
    AddModuleFunction(QStringLiteral("testing"), QStringLiteral("decl_append"), QString(), declAppendFunction,
                      QStringLiteral("decl_append() -> ND"));
    return true;
}();

} // namespace
