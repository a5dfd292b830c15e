// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tests/moduletestsupport.h"
#include "services/tests/pyhosttestsupport.h"
#include "services/tools/errorlog.h"
#include "services/tools/zrn_image.h"
#include "services/tools/zrn_internet.h"

#include <gtest/gtest.h>

namespace {

// Fixture for the internet settings module. Tests change the values of a fake configuration and
// read them back through the module's getters.
class InternetTest : public ::testing::Test
{
protected:
    // Makes a fresh server, then initializes the module and connects it. The server is kept in the
    // fixture because TearDown has to stop it, while the module belongs to the caller.
    ComPtr<TZRNInternet> connected()
    {
        server = MakeServer(config.get(), workplace.path(QStringLiteral("modules")), false, false);
        auto module = MakeCom<TZRNInternet>();
        module->Initialize();
        EXPECT_EQ(module->Connect(server.get()), S_OK);
        return module;
    }
    void TearDown() override
    {
        // A test that never calls connected() has no server to stop.
        if (server)
            server->StopServer();
    }
    void set(const char *key, const QString &value)
    {
        // Writes straight into the fake's value map under the section the module reads. The tests
        // call this after connecting, so the getters must look the value up on each call and not
        // cache it at Connect.
        config->m_values.insert(QStringLiteral("Настройки\\Прочие\\") + QString::fromUtf8(key), value);
    }

    TTestWorkplace workplace;
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<zrn_server::TAppServer> server;
};

TEST_F(InternetTest, AnswersTheSettings)
{
    const ComPtr<TZRNInternet> m = connected();
    EXPECT_TRUE(m->IsAvailable());
    EXPECT_FALSE(m->GetUseProxy());
    // With nothing configured the timeout is 15000 milliseconds.
    EXPECT_EQ(m->GetTimeout(), 15000);
    set("ИнтернетИспользоватьПрокси", QStringLiteral("Да"));
    set("httpProxy", QStringLiteral("proxy.local"));
    set("httpProxyPort", QStringLiteral("3128"));
    set("httpProxyUsername", QStringLiteral("broker"));
    set("httpProxyPassword", QStringLiteral("pw"));
    EXPECT_TRUE(m->GetUseProxy());
    EXPECT_EQ(m->GetProxyHost(), QStringLiteral("proxy.local"));
    EXPECT_EQ(m->GetProxyPort(), QStringLiteral("3128"));
    EXPECT_EQ(m->GetProxyUser(), QStringLiteral("broker"));
    EXPECT_EQ(m->GetProxyPassword(), QStringLiteral("pw"));
    // Joining the three strings checks them together: the result is empty only when each of them
    // is.
    EXPECT_EQ(m->GetReserved1() + m->GetReserved2() + m->GetReserved3(), QString());
    EXPECT_EQ(m->GetReservedFlag1() + m->GetReservedFlag2(), 0);
    // The setting is in seconds and the answer in milliseconds: "30" gives 30 * 1000 = 30000. Text
    // that is no number, or is empty, falls back to 15000, and blanks around a number are ignored,
    // so " 5 " gives 5000.
    for (const auto &[text, ms] : {std::pair{"30", 30000}, {"abc", 15000}, {"", 15000}, {" 5 ", 5000}}) {
        set("ИнтернетОжидание", QString::fromUtf8(text));
        EXPECT_EQ(m->GetTimeout(), ms) << text;
    }
}

TEST_F(InternetTest, ConnectRegistersTheSectionWithItsPicture)
{
    const ComPtr<TZRNInternet> m = connected();
    QString name, version;
    m->GetName(&name);
    m->GetVersion(&version);
    EXPECT_EQ(name, QStringLiteral("Модуль доступа к функциям интернета"));
    EXPECT_EQ(version, QStringLiteral("0.1"));
    // Connecting adds exactly one settings section, stored as a pair of its title and its picture
    // object.
    ASSERT_EQ(config->m_settings.size(), 1);
    EXPECT_EQ(config->m_settings.first().first, QStringLiteral("Интернет"));
    ComPtr<IPicture> picture = config->m_settings.first().second.As<IPicture>();
    ASSERT_TRUE(picture);
    // Both start at zero, so the checks below fail if a getter returns S_OK without writing its
    // result.
    int width = 0;
    quintptr handle = 0;
    EXPECT_EQ(picture->get_Width(&width), S_OK);
    EXPECT_EQ(picture->get_Handle(&handle), S_OK);
    EXPECT_GT(width, 0);
    EXPECT_NE(handle, 0u);
    short type = 0;
    EXPECT_EQ(picture->get_Type(&type), E_NOTIMPL);
}

TEST_F(InternetTest, HostClassCreatesTheModuleWithItsInterface)
{
    // The class has to be registered before the lookup by CLSID can find a factory. No server
    // takes part, so the object must answer IsAvailable without being connected.
    RegisterInternetModuleClass();
    const ComPtr<IClassFactory> factory = FindInternalClassFactory(CLSID_ZRNInternet);
    ASSERT_TRUE(factory);
    ComPtr<IInternetSettings> settings;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInternetSettings, settings.putVoid()), S_OK);
    EXPECT_TRUE(settings->IsAvailable());
    ComPtr<IZRNModule> module = settings.As<IZRNModule>();
    EXPECT_TRUE(module);
}

TEST(ZRNImageTest, MissingResourceRaisesAndMakesNoObject)
{
    // A missing resource is reported by an exception, so callers need no null check on the result.
    EXPECT_THROW(TZRNImage::CreateFromResource(QStringLiteral("PNG_NO_SUCH")), EZRNError);
    const ComPtr<TZRNImage> image = TZRNImage::CreateFromResource(QStringLiteral("PNG_NETWORK"));
    int w = 0, h = 0;
    image->get_Width(&w);
    image->get_Height(&h);
    EXPECT_EQ(QSize(w, h), QSize(24, 24));
}

// Takes its setup from PyHostTest and adds nothing; the separate name gives the log tests their
// own suite.
class ErrorLogTest : public PyHostTest
{
};

TEST_F(ErrorLogTest, AppendsClearsAndReads)
{
    // Starts from an empty log, so text left by earlier code cannot satisfy the checks.
    ErrorLogClear();
    ErrorLogAppend(QStringLiteral("Ошибка 1"));
    ErrorLogAppend(QStringLiteral("Ошибка 2"));
    const QString text = ErrorLogText();
    // Looks for both texts without fixing the separator or anything the log may put around them.
    EXPECT_TRUE(text.contains(QStringLiteral("Ошибка 1")) && text.contains(QStringLiteral("Ошибка 2")))
        << Str(text);
    ErrorLogClear();
    EXPECT_EQ(ErrorLogText(), QString());
}

} // namespace
