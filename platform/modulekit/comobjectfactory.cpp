// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/modulekit/comobjectfactory.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QDebug>

#include <atomic>

namespace {

// Creates this binary's COM objects on request and tells whether it can be unloaded. Registration
// fills one factory list; a class request searches it, and the factory found runs its creator and
// queries the new object for the wanted interface. Objects and server locks share one atomic
// counter. Both are function-local statics, so registrations made during static initialisation
// find them already constructed.
std::atomic<int> &kitObjectCount()
{
    static std::atomic<int> count{0};
    return count;
}

QList<ComPtr<TComObjectFactory>> &kitFactories()
{
    static QList<ComPtr<TComObjectFactory>> factories;
    return factories;
}

} // namespace

TComFileObject::TComFileObject() noexcept
{
    ++kitObjectCount();
}
TComFileObject::TComFileObject(const TComFileObject &) noexcept
{
    // A copy is destroyed separately, so it must count itself; the implicit constructor would
    // leave the count one short.
    ++kitObjectCount();
}
TComFileObject::~TComFileObject()
{
    --kitObjectCount();
}

int ComFileObjectCount() noexcept
{
    return kitObjectCount().load();
}

TComObjectFactory::TComObjectFactory(const CLSID &classId, TCreator creator)
    : m_classId(classId), m_creator(std::move(creator))
{}

HRESULT TComObjectFactory::CreateInstance(IUnknown *outer, REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    return ComGuard(
        [&] {
            // Holds the creator's reference until return, so an object lacking the interface is
            // released here.
            ComPtr<IUnknown> made = m_creator();
            return made ? made->QueryInterface(iid, object) : E_FAIL;
        },
        [this](const QString &text) {
            qWarning().noquote() << "class" << GUIDToString(m_classId) << "not created:" << text;
        });
}

HRESULT TComObjectFactory::LockServer(BOOL lock)
{
    // Locks nest: two locks and one unlock leave 1, and unloading is still refused.
    if (lock)
        ++kitObjectCount();
    else
        --kitObjectCount();
    return S_OK;
}

void RegisterComObjectFactory(const CLSID &classId, TComObjectFactory::TCreator creator)
{
    kitFactories().append(MakeCom<TComObjectFactory>(classId, std::move(creator)));
}

QList<ComPtr<TComObjectFactory>> ComObjectFactories()
{
    return kitFactories();
}

ComPtr<TComObjectFactory> FindComObjectFactory(const CLSID &classId)
{
    // The first match wins, so a second registration of the same class is never reached here.
    for (const ComPtr<TComObjectFactory> &f : kitFactories())
        if (f->ClassID() == classId)
            return f;
    return nullptr;
}

void ZRNGetModuleCLSIDs(CLSID *buffer, int *count)
{
    if (!count)
        return;
    *count = 0;
    if (!buffer)
        return;
    // The count doubles as write index; the buffer needs room for every registered factory.
    for (const ComPtr<TComObjectFactory> &f : kitFactories())
        buffer[(*count)++] = f->ClassID();
}

HRESULT ZRNDllGetClassObject(REFCLSID clsid, REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    const ComPtr<TComObjectFactory> factory = FindComObjectFactory(clsid);
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(iid, object);
}

HRESULT ZRNDllCanUnloadNow()
{
    return ComFileObjectCount() == 0 ? S_OK : S_FALSE;
}
