// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/zrn_configmanager.h"

#include "platform/registry/registry.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsdialog.h"
#include "services/config/zrn_stringsadapter.h"
#include "framework/core/data3ini.h"
#include "services/modules/appserver.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

// Checks a configuration manager that answers from several stores: one section lives in the
// process-wide ProgramSettings list, the others in the registry below this root. The tests call
// the manager through m_cfg and use key() to plant or inspect registry values behind its back.
// Further tests cover registered settings pages, a string list bound to the manager until its
// destruction, and the settings dialog. The last one uses its own workplace and a server to see
// where GetWorkDir takes its folder from.
const QString kRoot = QStringLiteral("Software\\Borvane\\Ворсилан BVS для Win'95");

// Offers the page interface without a real window, which is enough for the tests that only ask the
// manager for a page provider.
class TTestPage : public TInterfacedObject<IZRNSettingsPage>
{
public:
    HRESULT GetWindow(IZRNWindow **window) override
    {
        *window = nullptr;
        return S_OK;
    }
};

// Implements IZRNAction but not IZRNSettingsPage, so it serves both as an image and as an object
// that has to be refused as a page.
class TTestImage : public TInterfacedObject<IZRNAction>
{
public:
    HRESULT Execute(IUnknown *) override { return S_OK; }
};

class ConfigManager : public ::testing::Test
{
protected:
    // The program settings are shared by the process, so they are dropped on both sides of a test;
    // neither earlier tests nor later ones then see its values.
    void SetUp() override { FreeProgramSettings(); }
    void TearDown() override { FreeProgramSettings(); }

    // Opens the section directly, past the manager, and creates it when missing. The leading
    // backslash makes the path count from the top of the hive.
    TRegistry key(const QString &section)
    {
        TRegistry reg;
        reg.OpenKey(u'\\' + kRoot + u'\\' + section, true);
        return reg;
    }

    // Declared before m_cfg because members are destroyed in reverse order: the manager can write
    // to the registry in its destructor, and the workplace has to exist until then.
    TTestWorkplace m_wp;
    ComPtr<TZRNConfigManager> m_cfg = MakeCom<TZRNConfigManager>(kRoot);
};

TEST_F(ConfigManager, OtherSettingsComeFromTheProgramSettingsList)
{
    ProgramSettings() = {QStringLiteral("Есть=1"), QStringLiteral("Пусто=")};
    const QString section = QStringLiteral("Настройки\\Прочие");
    EXPECT_EQ(m_cfg->ReadString(section, QStringLiteral("есть"), QStringLiteral("d")), QStringLiteral("1"));
    // A name that is present with an empty value gives empty text; the default is for absent names
    // only.
    EXPECT_EQ(m_cfg->ReadString(section, QStringLiteral("Пусто"), QStringLiteral("d")), QString());
    EXPECT_EQ(m_cfg->ReadString(section, QStringLiteral("Нет"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(QFile::exists(RegistryFilePath(HKEY_CURRENT_USER))) << "the registry was touched";

    EXPECT_EQ(m_cfg->WriteString(section, QStringLiteral("Новое"), QStringLiteral("2")), S_OK);
    // Writing empty text removes the entry, found without regard to case. "Пусто=" was put in the
    // list directly and stays, so the result is that line followed by the appended "Новое=2".
    EXPECT_EQ(m_cfg->WriteString(section, QStringLiteral("есть"), QString()), S_OK);
    EXPECT_EQ(ProgramSettings(), (QStringList{QStringLiteral("Пусто="), QStringLiteral("Новое=2")}));
    EXPECT_FALSE(QFile::exists(RegistryFilePath(HKEY_CURRENT_USER)));

    // Another spelling of the section is an ordinary registry section.
    key(QStringLiteral("настройки\\прочие"))
        .WriteString(QStringLiteral("Есть"), QStringLiteral("из реестра"));
    EXPECT_EQ(m_cfg->ReadString(QStringLiteral("настройки\\прочие"), QStringLiteral("Есть"), QString()),
              QStringLiteral("из реестра"));
}

TEST_F(ConfigManager, OtherSectionsLiveInTheRegistry)
{
    const QString db = QStringLiteral("Databases\\Данные");
    EXPECT_EQ(m_cfg->ReadString(db, QStringLiteral("type"), QStringLiteral("SQLITE")),
              QStringLiteral("SQLITE"));
    EXPECT_EQ(m_cfg->WriteString(db, QStringLiteral("sqlite.file"), QStringLiteral("/data/Данные.db3")),
              S_OK);
    // The name decides the form of storage: this value is written as protected binary data but is
    // read back as plain text.
    EXPECT_EQ(m_cfg->WriteString(db, QStringLiteral("pg.password"), QStringLiteral("тайна")), S_OK);
    // A number planted as an integer must come back as its text, "12".
    key(db).WriteInteger(QStringLiteral("n"), 12);
    EXPECT_EQ(m_cfg->ReadString(db, QStringLiteral("SQLITE.FILE"), QString()),
              QStringLiteral("/data/Данные.db3"));
    EXPECT_EQ(m_cfg->ReadString(db, QStringLiteral("n"), QString()), QStringLiteral("12"));
    EXPECT_EQ(m_cfg->ReadString(db, QStringLiteral("pg.password"), QString()), QStringLiteral("тайна"));
    EXPECT_EQ(key(db).GetDataType(QStringLiteral("pg.password")), TRegDataType::rdBinary)
        << "stored in clear";
    // The same name can also hold an ordinary string, and reading has to cope with both forms.
    key(db).WriteString(QStringLiteral("pg.password"), QStringLiteral("old-clear"));
    EXPECT_EQ(m_cfg->ReadString(db, QStringLiteral("pg.password"), QString()), QStringLiteral("old-clear"));

    // The subkey shows that GetFullKey lists only the section's own values. The overwritten
    // password keeps its second place, and "n" follows as the last one created.
    key(db + QStringLiteral("\\Tables\\T")).WriteString(QStringLiteral("x"), QStringLiteral("1"));
    EXPECT_EQ(m_cfg->GetFullKey(db),
              QStringLiteral("sqlite.file=/data/Данные.db3\r\npg.password=old-clear\r\nn=12"));
    // Erasing the parent takes the sections below it along, so reads of db fall back to the
    // default.
    EXPECT_EQ(m_cfg->EraseSection(QStringLiteral("Databases")), S_OK);
    EXPECT_EQ(m_cfg->GetFullKey(db), QString());
    EXPECT_EQ(m_cfg->ReadString(db, QStringLiteral("n"), QStringLiteral("gone")), QStringLiteral("gone"));
}

TEST_F(ConfigManager, FullKeyAboveTheRootIsSharedByEveryProfile)
{
    TRegistry reg;
    reg.OpenKey(QStringLiteral("\\Software\\Borvane\\Общие"), true);
    reg.WriteString(QStringLiteral("a"), QStringLiteral("1"));
    ComPtr<TZRNConfigManager> other =
        MakeCom<TZRNConfigManager>(QStringLiteral("Software\\Borvane\\Ворсилан ЗРН 2008"));
    // The ".." drops the last part of the root: from Software\Borvane\<profile> it leads to
    // Software\Borvane\Общие, the same key for both managers.
    EXPECT_EQ(m_cfg->GetFullKey(QStringLiteral("..\\Общие")), QStringLiteral("a=1"));
    EXPECT_EQ(other->GetFullKey(QStringLiteral("..\\Общие")), QStringLiteral("a=1"));
    // Without ".." the name is looked up below the manager's own root, where nothing was written.
    EXPECT_EQ(m_cfg->GetFullKey(QStringLiteral("Общие")), QString());
}

TEST_F(ConfigManager, RegistersSectionsAndSortedPages)
{
    ComPtr<TTestImage> image1 = MakeCom<TTestImage>();
    ComPtr<TTestImage> image2 = MakeCom<TTestImage>();
    ComPtr<TTestPage> page = MakeCom<TTestPage>();
    ComPtr<TTestImage> notAPage = MakeCom<TTestImage>();
    m_cfg->RegisterSetting(QStringLiteral("Почта"), image1.get(), nullptr);
    // The text reads as section/page:order. "abc" is no number, yet the page is kept and ranks
    // between -5 and 7, as 0 would.
    m_cfg->RegisterSetting(QStringLiteral("Модуль/Первая:abc"), nullptr, page.get());
    // The section is matched without regard to case, so this page joins "Модуль", whose first
    // spelling is kept.
    m_cfg->RegisterSetting(QStringLiteral("модуль/Вторая:-5"), image2.get(), notAPage.get());
    m_cfg->RegisterSetting(QStringLiteral("Модуль/Третья:7"), nullptr, page.get());
    m_cfg->RegisterSetting(QStringLiteral("Модуль/:1"), nullptr, page.get());
    m_cfg->RegisterSetting(QStringLiteral("Почта"), image2.get(), nullptr);
    ASSERT_EQ(m_cfg->GetSectionCount(), 2);

    QString name, pages;
    ComPtr<IUnknown> image;
    ASSERT_EQ(m_cfg->GetSection(0, &name, image.put(), &pages), S_OK);
    EXPECT_EQ(name, QStringLiteral("Почта"));
    EXPECT_EQ(pages, QString());
    // Both sides are compared as IUnknown, since COM guarantees one fixed pointer per object only
    // for that interface.
    EXPECT_EQ(image.get(), image2.As<IUnknown>().get()) << "the later image wins";
    ASSERT_EQ(m_cfg->GetSection(1, &name, image.put(), &pages), S_OK);
    EXPECT_EQ(name, QStringLiteral("Модуль"));
    EXPECT_EQ(pages, QStringLiteral("Вторая\r\nПервая\r\nТретья")) << "by order; empty names skipped";

    ComPtr<IZRNSettingsPage> p;
    // Page indexes follow the sorted order: 1 is "Первая", which has a real page, and 0 is
    // "Вторая", whose object lacks the page interface and so gives E_NOINTERFACE.
    EXPECT_EQ(m_cfg->GetPageProvider(1, 1, p.put()), S_OK);
    EXPECT_TRUE(p);
    EXPECT_EQ(m_cfg->GetPageProvider(1, 0, p.put()), E_NOINTERFACE);
    EXPECT_EQ(m_cfg->GetPageProvider(1, 4, p.put()), E_FAIL);
    EXPECT_EQ(m_cfg->GetPageProvider(2, 0, p.put()), E_FAIL);

    // Filled beforehand to prove that a failing call clears its outputs; image still holds the
    // object from the call before.
    name = QStringLiteral("stale");
    pages = QStringLiteral("stale");
    EXPECT_EQ(m_cfg->GetSection(2, &name, image.put(), &pages), E_FAIL);
    EXPECT_TRUE(name.isEmpty() && pages.isEmpty() && !image);
}

TEST_F(ConfigManager, BoundStringsLoadAndAreWrittenBack)
{
    // One plain and one protected value are planted; binding has to load both as readable text.
    key(QStringLiteral("Настройки\\Прочие")).WriteString(QStringLiteral("a"), QStringLiteral("1"));
    key(QStringLiteral("Настройки\\Прочие"))
        .WriteProtectedString(QStringLiteral("SMTP_пароль"), QStringLiteral("p"));
    ComPtr<TZRNStringsAdapter> strings = TZRNStringsAdapter::Create();
    ASSERT_EQ(m_cfg->BindStrings(strings.get()), S_OK);
    EXPECT_EQ(strings->GetText(), QStringLiteral("a=1\r\nSMTP_пароль=p"));
    ComPtr<IZRNStrings> bound;
    m_cfg->GetBoundStrings(bound.put());
    // The manager hands back the very object that was bound, so changes made through strings are
    // what it later writes.
    EXPECT_EQ(bound.get(), static_cast<IZRNStrings *>(strings.get()));

    // "a" is missing from the new text and has to vanish from the registry, while "empty=" has to
    // survive as a value with empty text.
    strings->SetText(QStringLiteral("b=2\r\nSMTP_пароль=q\r\nempty="));
    bound = nullptr;
    // This is the only reference to the manager, so its destructor runs here, before the registry
    // is opened for checking.
    m_cfg = nullptr; // destruction writes the bound strings back
    TRegistry reg = key(QStringLiteral("Настройки\\Прочие"));
    EXPECT_EQ(reg.GetValueNames(),
              (QStringList{QStringLiteral("b"), QStringLiteral("SMTP_пароль"), QStringLiteral("empty")}));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("SMTP_пароль")), TRegDataType::rdBinary);
    EXPECT_EQ(reg.ReadProtectedString(QStringLiteral("SMTP_пароль")), QStringLiteral("q"));
}

TEST_F(ConfigManager, ShowsTheSettingsDialogModallyOrThroughItsRunner)
{
    LoadProgramSettings(false); // the declaration number requisites filled: closing asks nothing
    TDialogAnswers answers;
    int section = -1, tab = -1;
    // Has to be set up before ShowSettings, which does not return until the dialog is closed. The
    // handler notes the position and then rejects the dialog to let the call end.
    WhenModal([&](QWidget *w) {
        if (auto *dialog = qobject_cast<TfmSystem *>(w)) {
            section = dialog->SectionIndex();
            tab = dialog->TabIndex();
        }
        static_cast<QDialog *>(w)->reject();
    });
    // One number picks both places: 201 opens section 2 at tab 1.
    EXPECT_EQ(m_cfg->ShowSettings(QString(), 201), S_OK);
    EXPECT_EQ(section, 2);
    EXPECT_EQ(tab, 1);
    EXPECT_TRUE(answers.shown().isEmpty());

    // Starting values that differ from the expected ones, so that an empty caption and index 0
    // prove the runner was called.
    QString caption = QStringLiteral("x");
    int index = -1;
    IZRNConfigPages *pages = nullptr;
    // The runner takes the place of the real dialog, so the calls below return without a window to
    // close.
    const TSettingsDialogRunner old =
        SetSettingsDialogRunner([&](const QString &c, int i, IZRNConfigPages *p) {
            caption = c;
            index = i;
            pages = p;
        });
    // Save also goes to the runner, with no caption and index 0.
    EXPECT_EQ(m_cfg->Save(), S_OK);
    EXPECT_EQ(caption, QString());
    EXPECT_EQ(index, 0);
    EXPECT_EQ(pages, static_cast<IZRNConfigPages *>(m_cfg.get()));
    EXPECT_EQ(m_cfg->ShowSettings(QStringLiteral("Почта"), -1), S_OK);
    EXPECT_EQ(caption, QStringLiteral("Почта"));
    // The lambda refers to local variables, so it must not stay installed after the test returns.
    SetSettingsDialogRunner(old);
}

TEST_F(ConfigManager, ACorruptRegistryReadsAsDefaultsWithoutACrash)
{
    TTestWorkplace &wp = m_wp;
    // A good value is stored first; reading the default afterwards shows that the damaged file is
    // what counts, not something remembered from this write.
    key(QStringLiteral("S")).WriteString(QStringLiteral("a"), QStringLiteral("1"));
    wp.writeFile(QStringLiteral("config/decldesk/registry-HKCU.dat"), "broken");
    EXPECT_EQ(m_cfg->ReadString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("d")),
              QStringLiteral("d"));
    // The write has to be refused, not start a new registry over the damaged file; the byte
    // comparison below confirms that the file is left as it was.
    EXPECT_EQ(m_cfg->WriteString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("2")), E_FAIL);
    EXPECT_EQ(m_cfg->GetFullKey(QStringLiteral("S")), QString());
    QFile f(RegistryFilePath(HKEY_CURRENT_USER));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("broken"));
}

// Answers with one and the same folder for all three questions.
class TTestHostPaths : public TInterfacedObject<IHostPaths>
{
public:
    explicit TTestHostPaths(QString work) : m_work(std::move(work)) {}
    HRESULT GetWorkDirectory(QString *folder) override
    {
        *folder = m_work;
        return S_OK;
    }
    HRESULT GetTempDirectory(QString *folder) override { return GetWorkDirectory(folder); }
    HRESULT GetProgramDirectory(QString *folder) override { return GetWorkDirectory(folder); }

private:
    QString m_work;
};

TEST(GetWorkDirHost, AsksTheServersPathsServiceWithoutTheVariable)
{
    TTestWorkplace wp;
    // Asked before a server exists, which gives the folder below the workplace's data directory.
    EXPECT_EQ(GetWorkDir(false), wp.dataDir() + QStringLiteral("/decldesk/config/")) << "no server yet";
    ComPtr<zrn_server::TAppServer> server =
        MakeCom<zrn_server::TAppServer>(nullptr, wp.path(QStringLiteral("modules")), false, false);
    ComPtr<TTestHostPaths> paths = MakeCom<TTestHostPaths>(wp.path(QStringLiteral("host/")));
    // GetWorkDir is not given the server or the paths object; adding the provider is what makes
    // the host folder its answer.
    static_cast<IZRNServer *>(server.get())->AddInterfaceProvider(paths.get());
    EXPECT_EQ(GetWorkDir(false), wp.path(QStringLiteral("host/")));
    // With true the host's folder is passed over and the workplace's own work folder is returned,
    // ending in a slash.
    EXPECT_EQ(GetWorkDir(true), wp.workDir() + u'/');
    // Stopped while the workplace and the paths object are still alive.
    static_cast<IZRNServer *>(server.get())->StopServer();
}

} // namespace
