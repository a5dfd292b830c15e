// SPDX-License-Identifier: GPL-3.0-or-later
// The patch module: the package names of the running build, retiring the
// packages of earlier builds after an update, and the hosts it serves.
#include "modules/zrnPatch/patchmanager.h"
#include "platform/modulekit/zrn_updateintf.h"
#include "services/modules/appserver.h"
#include "services/modules/programfolder.h"
#include "services/python/scripthostintf.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QHash>

#include <gtest/gtest.h>

using namespace zrnpatch;

namespace {

// A configuration over a map of "section\ident" -> value.
class TPatchConfig final : public TInterfacedObject<IZRNConfig>
{
public:
    // Joins section and ident with a backslash, the same way as WriteString, so a test can address
    // an entry in m_values by its full key.
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        return m_values.value(section + u'\\' + ident, defaultValue);
    }
    HRESULT WriteString(const QString &section, const QString &ident, const QString &value) override
    {
        m_values.insert(section + u'\\' + ident, value);
        return S_OK;
    }
    // This method and the next three only satisfy the interface; the code under test needs nothing
    // but reading and writing.
    HRESULT Save() override { return S_OK; }
    HRESULT RegisterSetting(const QString &, IUnknown *, IUnknown *) override { return S_OK; }
    QString GetFullKey(const QString &) override { return {}; }
    HRESULT EraseSection(const QString &) override { return S_OK; }
    // Public, so that a test can put in a stored version beforehand and look at the result
    // afterwards.
    QHash<QString, QString> m_values;
};

class TPatchPackages final : public TInterfacedObject<IUpdatePackages>
{
public:
    HRESULT Package(int number, const QString &text) override
    {
        given << QStringLiteral("%1:%2").arg(number).arg(text);
        return S_OK;
    }
    QStringList given;
};

// One run of RetirePreviousPackages: the program version and the stored text going in, the
// recorded calls and the stored text coming out. An empty `stored` means that the configuration
// has no such entry.
struct TRetireCase
{
    const char *name;
    TVersionRecord program;
    const char *stored;
    QStringList handed;
    const char *storedAfter;
};

class PatchRetire : public ::testing::TestWithParam<TRetireCase>
{
};

TEST_P(PatchRetire, HandsTheEarlierBuildsAndStoresTheVersion)
{
    const TRetireCase &c = GetParam();
    const auto config = MakeCom<TPatchConfig>();
    // Has to match the section and ident used by RetirePreviousPackages, joined as TPatchConfig
    // joins them.
    const QString key = QStringLiteral("Настройки\\Обновление\\CurrentVersion");
    if (*c.stored)
        config->m_values.insert(key, QLatin1String(c.stored));
    const auto packages = MakeCom<TPatchPackages>();
    // The expected names carry no "_TEST", so these cases rely on no ".test" file lying in the
    // program folder in effect.
    RetirePreviousPackages(c.program, config.get(), packages.get(), [](const TVersionRecord &v) {
        return PatchPackageName(QStringLiteral("zrnPatch"), v);
    });
    // The lists are compared in order: the nearest earlier build comes first.
    EXPECT_EQ(packages->given, c.handed);
    EXPECT_EQ(config->m_values.value(key), QLatin1String(c.storedAfter));
}

// The cases cover a count that stops at build 1 (3 gives 2 and 1), a build 1 with nothing before
// it, an equal version, and the limit of eight (12 gives 11 to 4). The case names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchRetire,
    ::testing::Values(TRetireCase{"AfterAnUpdate",
                                  {2, 1, 5, 3},
                                  "2.1.05.01",
                                  {QStringLiteral("7:zrnPatch@05.02"), QStringLiteral("7:zrnPatch@05.01")},
                                  "2.1.05.03"},
                      TRetireCase{"BuildOneHandsNothingButStores", {2, 1, 5, 1}, "2.1.4.9", {}, "2.1.05.01"},
                      TRetireCase{"UnchangedDoesNothing", {2, 1, 5, 3}, "2.1.05.03", {}, "2.1.05.03"},
                      TRetireCase{"EightBuildsAtMost",
                                  {1, 0, 2, 12},
                                  "",
                                  {QStringLiteral("7:zrnPatch@02.11"), QStringLiteral("7:zrnPatch@02.10"),
                                   QStringLiteral("7:zrnPatch@02.09"), QStringLiteral("7:zrnPatch@02.08"),
                                   QStringLiteral("7:zrnPatch@02.07"), QStringLiteral("7:zrnPatch@02.06"),
                                   QStringLiteral("7:zrnPatch@02.05"), QStringLiteral("7:zrnPatch@02.04")},
                                  "1.0.02.12"}),
    [](const ::testing::TestParamInfo<TRetireCase> &info) { return std::string(info.param.name); });

// The first call has a version newer than the empty configuration but no package service; the
// second has the service but no version. Neither may write, or the next real start would take the
// update as done.
TEST(PatchRetireWithout, TheUpdateModulesPackagesOrAVersionNothingIsStored)
{
    const auto config = MakeCom<TPatchConfig>();
    auto name = [](const TVersionRecord &v) { return PatchPackageName(QStringLiteral("zrnPatch"), v); };
    RetirePreviousPackages(TVersionRecord{2, 1, 5, 3}, config.get(), nullptr, name);
    RetirePreviousPackages(std::nullopt, config.get(), MakeCom<TPatchPackages>().get(), name);
    EXPECT_TRUE(config->m_values.isEmpty());
}

// Asks for the same name before and after the ".test" file appears, which shows that the suffix is
// looked up anew at each call and not remembered.
TEST(PatchPackageName, CarriesTheTestSuffixBeforeTheAtSign)
{
    TTestWorkplace wp;
    SetModuleProgramFolder(wp.path(QStringLiteral("program/")));
    const TVersionRecord version{2, 1, 5, 3};
    EXPECT_EQ(PatchPackageName(QStringLiteral("zrnPatch"), version), QStringLiteral("zrnPatch@05.03"));
    // An empty file is enough; its existence alone decides.
    wp.writeFile(QStringLiteral("program/.test"), "");
    EXPECT_EQ(PatchPackageName(QStringLiteral("zrnPatch"), version), QStringLiteral("zrnPatch_TEST@05.03"));
    EXPECT_EQ(PatchPackageName(QStringLiteral("zrnPatch"), std::nullopt),
              QStringLiteral("zrnPatch_TEST@N/A"));
    // The folder set above is kept outside this test, so it is reset before the workplace goes.
    SetModuleProgramFolder(QString());

    const auto info = MakeCom<TPatchInfo>();
    QString display;
    info->FormatShortVersion(QStringLiteral("2.1.5.3"), &display);
    EXPECT_EQ(display, QStringLiteral("01.05(3)"));
}

// Gives the host name chosen by the test; the other methods report success and leave their output
// untouched.
class TPatchAppInfo final : public TInterfacedObject<IZRNAppInfo>
{
public:
    explicit TPatchAppInfo(QString name) : m_name(std::move(name)) {}
    HRESULT GetInternalName(QString *name) override
    {
        *name = m_name;
        return S_OK;
    }
    HRESULT GetProductName(QString *) override { return S_OK; }
    HRESULT GetFileVersion(QString *) override { return S_OK; }
    HRESULT GetExeName(QString *) override { return S_OK; }
    HRESULT GetProgramTitle(QString *) override { return S_OK; }

private:
    QString m_name;
};

// Tries a served name in the wrong case, an unknown name and an empty one.
TEST(PatchAutoload, AHostOfAnotherNameDoesNotLoadThePatchManager)
{
    TTestWorkplace wp;
    for (const char *name : {"decldesk", "OTHER", ""}) {
        // A new server for each name, so the module count starts from nothing every time.
        ComPtr<zrn_server::TAppServer> server =
            MakeCom<zrn_server::TAppServer>(nullptr, wp.path(QStringLiteral("modules")), false, false);
        auto *asServer = static_cast<IZRNServer *>(server.get());
        // With the provider in place DoAutoload gets as far as the name, so the refusal comes from
        // the name and not from a missing interface.
        asServer->AddInterfaceProvider(MakeCom<TPatchAppInfo>(QLatin1String(name)).As<IUnknown>().get());
        const auto autoload = MakeCom<TPatchAutoload>();
        EXPECT_EQ(autoload->Autoload(asServer), E_FAIL) << name << ": the letter case counts";
        EXPECT_EQ(asServer->GetModuleCount(), 0);
    }
}

} // namespace
