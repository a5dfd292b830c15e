// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_serverintf.h"

#include <QtCore/QList>

#include <functional>

// The class factories of one binary (a module file, or a host library) and the
// module file's entry points. Part of the module kit, which every module file
// links statically: each binary has its own registry and object count.
// Factories register during static initialisation; everything else runs on
// the main thread.

// Counts this binary's live objects for DllCanUnloadNow. Derive from it (or
// hold one) in every object that a module file hands to the host.
class TComFileObject
{
public:
    TComFileObject() noexcept;
    TComFileObject(const TComFileObject &) noexcept;
    TComFileObject &operator=(const TComFileObject &) = default;
    ~TComFileObject();
};

int ComFileObjectCount() noexcept; // live objects plus server locks

class TComObjectFactory final : public TInterfacedObject<IClassFactory>
{
public:
    using TCreator = std::function<ComPtr<IUnknown>()>;

    TComObjectFactory(const CLSID &classId, TCreator creator);

    const CLSID &ClassID() const noexcept { return m_classId; }

    // Aggregation is not supported. A creator that raises is answered with a
    // failing code, its text logged: no exception leaves the file.
    HRESULT CreateInstance(IUnknown *outer, REFIID iid, void **object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    CLSID m_classId;
    TCreator m_creator;
};

// Registers a factory of this binary (kept in registration order).
void RegisterComObjectFactory(const CLSID &classId, TComObjectFactory::TCreator creator);
QList<ComPtr<TComObjectFactory>> ComObjectFactories();
ComPtr<TComObjectFactory> FindComObjectFactory(const CLSID &classId);

// Registers T under classId at static initialisation:
//   static const TComObjectRegistration<TMyModule> s_myModule(CLSID_MyModule);
// A T with Initialize() (TZRNModule) has it called right after construction.
template <typename T> class TComObjectRegistration
{
public:
    explicit TComObjectRegistration(const CLSID &classId)
    {
        RegisterComObjectFactory(classId, [] {
            ComPtr<T> object = MakeCom<T>();
            if constexpr (requires(T & t) { t.Initialize(); })
                object->Initialize();
            return object.template As<IUnknown>();
        });
    }
};

// The module file contract, implemented over this binary's registry.
void ZRNGetModuleCLSIDs(CLSID *buffer, int *count);
HRESULT ZRNDllGetClassObject(REFCLSID clsid, REFIID iid, void **object);
HRESULT ZRNDllCanUnloadNow();

// Put once into one source file of a module file (never into a host library):
// defines the exported entry points the host looks for.
#define ZRN_MODULE_FILE_EXPORTS()                                                                            \
    extern "C" Q_DECL_EXPORT void GetModuleCLSIDs(CLSID *buffer, int *count)                                 \
    {                                                                                                        \
        ZRNGetModuleCLSIDs(buffer, count);                                                                   \
    }                                                                                                        \
    extern "C" Q_DECL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void **object)            \
    {                                                                                                        \
        return ZRNDllGetClassObject(clsid, iid, object);                                                     \
    }                                                                                                        \
    extern "C" Q_DECL_EXPORT HRESULT DllCanUnloadNow()                                                       \
    {                                                                                                        \
        return ZRNDllCanUnloadNow();                                                                         \
    }                                                                                                        \
    /* nothing to register on this platform: classes are found through the modules folder */                 \
    extern "C" Q_DECL_EXPORT HRESULT DllRegisterServer()                                                     \
    {                                                                                                        \
        return S_OK;                                                                                         \
    }                                                                                                        \
    extern "C" Q_DECL_EXPORT HRESULT DllUnregisterServer()                                                   \
    {                                                                                                        \
        return S_OK;                                                                                         \
    }
