// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/modules/moduleinfo.h"
#include "services/modules/programfolder.h"
#include "services/tests/moduletestsupport.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Checks how module information objects register, answer for themselves and report their versions.
// TNamedInfo lets a test choose the name and the installed flag that the base class sees through
// its overrides. Infos built with TModuleInfo::Make for the fixture's server turn up in the
// registry, while those built with MakeCom stand alone, with no server and no configuration behind
// them. The registry, the host file server and the program folder are reached through global
// functions and outlast a test, so each change to them has to be undone.
class TNamedInfo final : public TModuleInfo
{
public:
    explicit TNamedInfo(QString name, bool installed = true) : m_name(std::move(name)), m_installed(installed)
    {}
    bool IsInstalled() override { return m_installed; }

protected:
    QString InfoName() override { return m_name; }

private:
    QString m_name;
    bool m_installed;
};

// The version-status service: answers itself as the status object of every
// name and records what it gets.
class TRecordingSink final : public TInterfacedObject<IZRNVersionStatusManager, IZRNVersionStatus>
{
public:
    // The caller receives a reference of its own: the temporary ComPtr is detached rather than
    // destroyed, so the caller's release is matched.
    HRESULT GetVersionStatus(const QString &name, IZRNVersionStatus **status) override
    {
        asked.append(name);
        *status = ComPtr<IZRNVersionStatus>(this).Detach();
        return S_OK;
    }
    HRESULT SetStatus(const QString &text, int kind) override
    {
        got.append(QStringLiteral("%1|%2").arg(text).arg(kind));
        return S_OK;
    }
    // Answers the first name asked for, or a null text when nothing was asked yet.
    QString GetName() override { return asked.value(0); }
    QStringList asked;
    QStringList got;
};

QStringList registeredNames()
{
    QStringList names;
    ComPtr<IEnumModuleInfo> e;
    // An empty registry answers S_FALSE and gives no enumerator to walk, so the list is returned
    // empty here.
    if (ModuleInfoRegistry()->EnumInfos(e.put()) != S_OK)
        return names;
    ComPtr<IModuleInfo> info;
    while (e->Next(info.put()) == S_OK) {
        QString name;
        info->GetName(&name);
        names.append(name);
    }
    return names;
}

// A server with the registry and a configuration; the registry is emptied
// again through STOPSERVER when the test ends.
class ModuleInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server->AddInterfaceProvider(ModuleInfoRegistry());
        // TearDown sets this back to null before m_server is destroyed, so the host is not left
        // pointing at the server of a finished test.
        SetHostFileServer(m_server.get());
    }
    void TearDown() override
    {
        // Stopping comes first because it is what empties the registry; the check at the end would
        // otherwise find this test's infos.
        m_server->StopServer();
        SetHostFileServer(nullptr);
        EXPECT_TRUE(registeredNames().isEmpty());
    }

    TTestWorkplace m_workplace;
    ComPtr<TFakeConfig> m_config = MakeCom<TFakeConfig>();
    // Must stay below m_workplace and m_config: members are initialised in the order of
    // declaration, and this initialiser uses both.
    ComPtr<zrn_server::TAppServer> m_server = MakeServer(m_config.get(), m_workplace.path("modules"), false);
};

TEST_F(ModuleInfoTest, RegistryReplacesByExactNameAndEnumeratesInOrder)
{
    IModuleInfoRegistry *registry = ModuleInfoRegistry();
    // A null info is accepted without an error but adds nothing, as the S_FALSE of the enumeration
    // below shows.
    EXPECT_EQ(registry->RegisterInfo(nullptr), S_OK);
    ComPtr<IEnumModuleInfo> none;
    EXPECT_EQ(registry->EnumInfos(none.put()), S_FALSE);

    ComPtr<TNamedInfo> a = TModuleInfo::Make<TNamedInfo>(m_server.get(), QStringLiteral("A"));
    ComPtr<TNamedInfo> b = TModuleInfo::Make<TNamedInfo>(m_server.get(), QStringLiteral("B"));
    ComPtr<TNamedInfo> a2 = TModuleInfo::Make<TNamedInfo>(m_server.get(), QStringLiteral("A"));
    EXPECT_EQ(registeredNames(), (QStringList{"B", "A"})); // the new "A" replaced the old one, at the end

    ComPtr<IModuleInfo> found;
    EXPECT_EQ(registry->FindInfo(QStringLiteral("A"), found.put()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IModuleInfo *>(a2.get()));
    EXPECT_EQ(registry->FindInfo(QStringLiteral("a"), found.put()), S_FALSE); // exact comparison
    // The variable held a2 from the lookup before; a failed lookup must leave it empty, not with
    // the earlier answer.
    EXPECT_FALSE(found);

    registry->UnregisterInfo(static_cast<IModuleInfo *>(b.get()));
    EXPECT_EQ(registeredNames(), QStringList{QStringLiteral("A")});
}

TEST_F(ModuleInfoTest, AutoUpdateSwitchIsStoredAsDaNet)
{
    ComPtr<TNamedInfo> installed = TModuleInfo::Make<TNamedInfo>(m_server.get(), QStringLiteral("VARD_QM"));
    ComPtr<TNamedInfo> absent = TModuleInfo::Make<TNamedInfo>(m_server.get(), QStringLiteral("NSIDB"), false);
    EXPECT_TRUE(installed->GetAutoUpdate()); // default "Да" when installed
    EXPECT_FALSE(absent->GetAutoUpdate());
    EXPECT_EQ(installed->SetAutoUpdate(false), S_OK);
    // The fake configuration joins section and ident with a backslash, so the whole path is the
    // key to look for.
    EXPECT_EQ(m_config->m_values.value(QStringLiteral("Настройки\\Обновление\\Обновлять\\VARD_QM")),
              QStringLiteral("Нет"));
    EXPECT_FALSE(installed->GetAutoUpdate());
    // Written straight into the map, past SetAutoUpdate. A stored value outweighs the default, so
    // a component that is not installed can still be switched on.
    m_config->m_values.insert(QStringLiteral("Настройки\\Обновление\\Обновлять\\NSIDB"),
                              QStringLiteral("да"));
    EXPECT_TRUE(absent->GetAutoUpdate()); // anything but "Нет" is on

    // Built without a server, so there is no configuration: reading answers false although the
    // info is installed, and writing fails.
    ComPtr<TNamedInfo> unconfigured = MakeCom<TNamedInfo>(QStringLiteral("X"));
    EXPECT_FALSE(unconfigured->GetAutoUpdate());
    EXPECT_EQ(unconfigured->SetAutoUpdate(true), E_FAIL);
}

TEST_F(ModuleInfoTest, BaseAnswersAndShortVersions)
{
    ComPtr<TNamedInfo> info = MakeCom<TNamedInfo>(QStringLiteral("X"));
    // TNamedInfo overrides none of these, so the answers are the base class's own: no preparation,
    // no notification, and both checks pass.
    EXPECT_EQ(info->Prepare(), E_NOTIMPL);
    EXPECT_EQ(info->NotifyUpdate(1), E_NOTIMPL);
    EXPECT_TRUE(info.As<IModuleCheckA>()->Check());
    EXPECT_TRUE(info.As<IModuleCheckB>()->Check());
    info->SetTag(17);
    EXPECT_EQ(info.As<IModuleInfoTag>()->GetTag(), 17);

    const struct
    {
        const char *version;
        const char *shortVersion;
        HRESULT answer;
    } cases[] = {
        {"1.2.3.4", "03.04", S_OK},  {"2024.1.12.105", "12.105", S_OK},
        {"1.2.3", "1.2.3", S_FALSE}, {"1.2.x.4", "1.2.x.4", S_FALSE},
        {"", "", S_FALSE},
    };
    for (const auto &c : cases) {
        QString text;
        EXPECT_EQ(info->FormatShortVersion(QString::fromLatin1(c.version), &text), c.answer) << c.version;
        EXPECT_EQ(text, QString::fromLatin1(c.shortVersion)) << c.version;
    }
}

TEST_F(ModuleInfoTest, BuiltInComponentsReportTheirVersionToTheSink)
{
    ComPtr<TRecordingSink> sink = MakeCom<TRecordingSink>();
    ComPtr<TAppInfo> app = TModuleInfo::Make<TAppInfo>(m_server.get());
    EXPECT_EQ(app->NotifyUpdate(2), S_FALSE); // no version-status service
    // Added after the first call so that one info is seen both without and with the service. The
    // cast picks one of the sink's two interface bases.
    m_server->AddInterfaceProvider(static_cast<IZRNVersionStatusManager *>(sink.get()));
    // The application version belongs to the whole process, so it is put back right after the
    // call, before the expectations on the sink.
    const QString previous = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.7.15"));
    EXPECT_EQ(app->NotifyUpdate(2), S_OK);
    QCoreApplication::setApplicationVersion(previous);
    EXPECT_EQ(sink->asked, QStringList{QStringLiteral("VARD_QM")});
    EXPECT_EQ(sink->got, QStringList{QStringLiteral("Ворсилан: 7.15|2")});
    EXPECT_EQ(app->Prepare(), S_OK);
}

TEST_F(ModuleInfoTest, ReferenceDataVersionFromTheQuery)
{
    const struct
    {
        std::optional<QString> value;
        const char *version;
    } cases[] = {
        {std::nullopt, "1.0.0.0"},
        {QStringLiteral("5.1.0.12 от 01.02.2024"), "5.1.0.12"},
        {QString(), "Версия не установлена"},
    };
    for (const auto &c : cases) {
        ComPtr<TNSIInfo> nsi = MakeCom<TNSIInfo>([&] { return c.value; });
        QString version;
        nsi->GetVersion(&version);
        EXPECT_EQ(version, QString::fromUtf8(c.version));
    }
    QString comment;
    MakeCom<TNSIInfo>()->GetComment(&comment);
    EXPECT_EQ(comment, QStringLiteral("Справочники"));
}

TEST_F(ModuleInfoTest, TestFileInTheProgramFolderAddsTheSuffix)
{
    SetModuleProgramFolder(m_workplace.path(QStringLiteral("program")));
    QString name;
    MakeCom<TAppInfo>()->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("VARD_QM"));
    // The file is empty: its presence alone adds the suffix, and it is noticed without setting the
    // folder again.
    m_workplace.writeFile(QStringLiteral("program/.test"), "");
    MakeCom<TNSIInfo>()->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("NSIDB_TEST"));
    // An empty folder restores the default, the application's directory with a closing slash. It
    // also keeps later tests away from this workplace.
    SetModuleProgramFolder(QString());
    EXPECT_EQ(ModuleProgramFolder(), QCoreApplication::applicationDirPath() + u'/');
}

} // namespace
