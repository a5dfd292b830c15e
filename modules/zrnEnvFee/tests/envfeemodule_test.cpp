// SPDX-License-Identifier: GPL-3.0-or-later
// The module file as the host loads it: its entry points, its class
// identifiers and the module kit's autoload and data-event objects.
#include "modules/zrnEnvFee/envfeeintf.h"
#include "platform/modulekit/zrnautoload.h"

#include <QtCore/QDir>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Loads the built module through its exported entry points, then checks two classes of the module
// kit directly, without the module file. The path hangs on DECLDESK_BIN_DIR: with the variable
// unset it starts at /modules, and a failed dlopen ends the first test with the loader's own
// message.
QString EnvFeeModuleFile()
{
    return qEnvironmentVariable("DECLDESK_BIN_DIR") + QStringLiteral("/modules/zrnEnvFee.so");
}

// Stands in for a module's autoload step: 1 succeeds, 0 declines, and a negative answer throws.
class TAnswerAutoload final : public TZRNAutoloader
{
public:
    explicit TAnswerAutoload(int answer) : m_answer(answer) {}

protected:
    bool DoAutoload(IZRNServer *) override
    {
        if (m_answer < 0)
            throw std::runtime_error("failed");
        return m_answer == 1;
    }

private:
    int m_answer;
};

} // namespace

TEST(EnvFeeModuleFile, AnswersTheAutoloadAndTheManagerIdentifiers)
{
    // RTLD_NOW resolves the functions at load time, so an unresolved one fails here and not at a
    // later call.
    void *handle = dlopen(QFile::encodeName(EnvFeeModuleFile()).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    const auto clsids = reinterpret_cast<TGetModuleCLSIDs>(dlsym(handle, "GetModuleCLSIDs"));
    const auto registerServer = reinterpret_cast<TDllRegisterServer>(dlsym(handle, "DllRegisterServer"));
    const auto getClassObject = reinterpret_cast<TDllGetClassObject>(dlsym(handle, "DllGetClassObject"));
    const auto canUnload = reinterpret_cast<TDllCanUnloadNow>(dlsym(handle, "DllCanUnloadNow"));
    // dlsym answers null for an unknown name, so the pointers are checked before the first call
    // through them. DllUnregisterServer is only looked up, not run.
    ASSERT_TRUE(clsids && registerServer && getClassObject && canUnload &&
                dlsym(handle, "DllUnregisterServer"));

    // The count starts at 7 so that the expected 0 can only have been written by the call.
    int count = 7;
    clsids(nullptr, &count);
    EXPECT_EQ(count, 0) << "an empty buffer answers no count";
    CLSID buffer[MaxModuleCLSIDs] = {};
    clsids(buffer, &count);
    ASSERT_EQ(count, 2);
    // The order matters: the autoload class is registered first in the module and is expected
    // first in the buffer.
    EXPECT_EQ(buffer[0], AutoloadCLSID);
    EXPECT_EQ(buffer[1], CLSID_ZRNEnvFeeManager);
    EXPECT_EQ(registerServer(), S_OK);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(CLSID_ZRNEnvFeeManager, IID_IClassFactory, factory.putVoid()), S_OK);
    // The factory is itself an object of the file, so its reference is dropped before the unload
    // question is asked.
    factory = nullptr;
    EXPECT_EQ(canUnload(), S_OK) << "no object of the file is alive";
}

TEST(ZRNAutoloader, AnswersWhatItsStepAnswersAndNeverRaises)
{
    EXPECT_EQ(MakeCom<TAnswerAutoload>(1)->Autoload(nullptr), S_OK);
    EXPECT_EQ(MakeCom<TAnswerAutoload>(0)->Autoload(nullptr), E_FAIL);
    EXPECT_EQ(MakeCom<TAnswerAutoload>(-1)->Autoload(nullptr), E_FAIL) << "a raise stays inside the file";
}

TEST(ZRNDataEvent, AnswersItsHandlerOrNotImplemented)
{
    const ComPtr<TZRNDataEvent> none = TZRNDataEvent::Create(QStringLiteral("BEFORE_DECLDELETE"), {});
    EXPECT_EQ(none->HandleData(nullptr), E_NOTIMPL);
    EXPECT_FALSE(none->Subscribed()) << "no server: nothing to subscribe to";
    int calls = 0;
    const ComPtr<TZRNDataEvent> event = TZRNDataEvent::Create(QStringLiteral("X"), [&](IUnknown *) {
        ++calls;
        return S_FALSE;
    });
    EXPECT_EQ(event->HandleData(nullptr), S_FALSE);
    event->Detach();
    EXPECT_EQ(event->HandleData(nullptr), E_NOTIMPL);
    // One call in all: the HandleData after Detach did not reach the handler.
    EXPECT_EQ(calls, 1);
}
