// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/dialogservice.h"
#include "framework/core/data3ini.h"
#include <QtWidgets/QWidget>

#include "framework/menus/tbitem.h"
#include "platform/registry/registry.h"
#include "services/config/programsettings.h"
#include "services/tests/moduletestsupport.h"
#include "services/transfer/zipfile.h"
#include "services/transfer/zrn_transfer.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>
#include <zip.h>

namespace {

// Moves a workplace's databases and settings through a zip archive and checks what arrives on the
// other side. The fixture starts a server whose database list, window manager and transfer dialog
// are answered by one scripted host object. A test fills the host's database rows, writes files
// and registry settings, then calls StartDBExport or StartDBImport on the shared archive path.
// Import tests either reuse an exported archive or build one directly with libzip, which allows
// entry names and registry text of the test's choosing.
struct TFakeDatabase
{
    QString name;
    QString type;
    QString file;
};

// The database list, window manager and transfer dialog the transfer asks the server for.
class TFakeTransferHost final
    : public TInterfacedObject<IDatabaseList, IZRNWindowManager, IZRNDBTransferDialog>
{
public:
    QList<TFakeDatabase> databases;
    // What Execute returns. The tests use 2 together with a file name to reach the overwrite
    // question, and 0 to make RunTransferDialog return false.
    int dialogAnswer = 0;
    QString dialogFile;

    int GetDatabaseCount() override { return int(databases.size()); }
    QString GetDatabaseNameAt(int i) override { return databases.at(i).name; }
    QString GetDatabaseTypeAt(int i) override { return databases.at(i).type; }
    QString GetTypeByName(const QString &) override { return QString(); }
    HRESULT SetTypeByName(const QString &, const QString &) override { return E_NOTIMPL; }
    // Gives the row's path for the `sqlite.file` key; another key falls back to the caller's
    // default, as on a database with nothing configured.
    QString GetConfigAt(int i, const QString &key, const QString &def) override
    {
        return key == u"sqlite.file" ? databases.at(i).file : def;
    }
    QString GetConfigByName(const QString &, const QString &, const QString &def) override { return def; }
    HRESULT SetConfig(const QString &, const QString &, const QString &) override { return E_NOTIMPL; }
    HRESULT GetSectionParams(const QString &, IZRNStrings **) override { return E_NOTIMPL; }

    HRESULT ShowWindow(IZRNWindow *) override { return S_OK; }
    quintptr GetMainWindowHandle() override { return 0; }
    HRESULT RegisterImageList(quintptr, int, int) override { return S_OK; }
    HRESULT GetImageList(quintptr, QObject **) override { return E_FAIL; }

    // Answers at once from the two fields above without opening a window, so both must be set
    // before RunTransferDialog is called.
    int Execute(int, const QString &, QString *fileName) override
    {
        *fileName = dialogFile;
        return dialogAnswer;
    }
};

class TransferTest : public ::testing::Test
{
protected:
    // The server has to exist before the host can be added to it. The cast picks one interface
    // pointer out of the three the host implements; this single registration is also how the
    // server gets its window manager and transfer dialog.
    void SetUp() override
    {
        server = MakeServer(config.get(), workplace.path(QStringLiteral("modules")), false, false);
        server->AddInterfaceProvider(static_cast<IDatabaseList *>(host.get()));
        archive = workplace.path(QStringLiteral("transfer.zip"));
        LoadProgramSettings(false);
    }
    // Undoes SetUp backwards: the settings were loaded last and are freed before the server stops.
    void TearDown() override
    {
        FreeProgramSettings();
        server->StopServer();
    }

    // Puts the file in the db3 folder of the workplace and returns its full path, ready for
    // TFakeDatabase::file.
    QString database(const QString &fileName, const QByteArray &content)
    {
        return workplace.writeFile(QStringLiteral("db3/") + fileName, content);
    }
    // Writes straight to the registry key, bypassing the program's settings code, so a test
    // controls exactly what an export finds there.
    static void setSetting(const QString &name, const QString &value)
    {
        TRegistry reg;
        reg.OpenKey(ProgramSettingsKey(), true);
        reg.WriteString(name, value);
    }
    // A missing key reads as an empty string, so a comparison with a real value fails instead of
    // stopping the test.
    static QString setting(const QString &name)
    {
        TRegistry reg;
        return reg.OpenKeyReadOnly(ProgramSettingsKey()) ? reg.ReadString(name) : QString();
    }
    // A file that cannot be opened reads as empty, so comparing with non-empty content also proves
    // that the file exists.
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The temporary ComPtr is gone when this returns; the pointer stays usable because the
    // `server` member still holds the object. Do not keep it past TearDown.
    IZRNServer *srv() const { return static_cast<IZRNServer *>(server.As<IZRNServer>().get()); }

    // An archive written without the name checks of our own writer.
    void rawArchive(const QList<QPair<QByteArray, QByteArray>> &entries)
    {
        int error = 0;
        // ZIP_TRUNCATE drops what an earlier archive at this path held, so the entries are just
        // those passed in.
        zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(za, nullptr);
        for (const auto &[name, data] : entries) {
            // libzip reads the buffer no earlier than zip_close, so it needs memory that outlives
            // this loop step. The last argument of zip_source_buffer hands the copy over, and
            // libzip releases it with free(), hence malloc and not new.
            void *copy = malloc(size_t(data.size()));
            memcpy(copy, data.constData(), size_t(data.size()));
            zip_source_t *s = zip_source_buffer(za, copy, zip_uint64_t(data.size()), 1);
            ASSERT_GE(zip_file_add(za, name.constData(), s, ZIP_FL_ENC_UTF_8), 0);
        }
        // The archive is written to disk here; before this call the entries are merely queued.
        ASSERT_EQ(zip_close(za), 0);
    }

    TTestWorkplace workplace;
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();
    ComPtr<TFakeTransferHost> host = MakeCom<TFakeTransferHost>();
    ComPtr<zrn_server::TAppServer> server;
    QString archive;
};

TEST_F(TransferTest, ExportAndImportRestoreDatabasesAndSettings)
{
    const QString data = database(QStringLiteral("Data.db3"), "declarations");
    const QString nsi = database(QStringLiteral("nsi.db3"), "reference");
    // Four rows, of which one is exported. The second is a reference database, the third names a
    // file that does not exist, and the fourth has a type other than SQLITE even though its file
    // is present. The archive therefore holds Data.db3 plus the two settings files.
    host->databases = {
        {QStringLiteral("Данные"), QStringLiteral("SQLITE"), data},
        {QStringLiteral("Справочники"), QStringLiteral("SQLITE"), nsi},
        {QStringLiteral("Архив"), QStringLiteral("SQLITE"), workplace.path(QStringLiteral("absent.db3"))},
        {QStringLiteral("Журнал"), QStringLiteral("BDE"), data}};
    setSetting(QStringLiteral("Пост"), QStringLiteral("10130010"));
    setSetting(QStringLiteral("РабочийКаталог"), QStringLiteral("/old/machine"));
    WriteData3String(QStringLiteral("fmMain"), QStringLiteral("Left"), QStringLiteral("10"));

    ASSERT_TRUE(StartDBExport(srv(), archive));
    EXPECT_EQ(zipfile::EntryNames(archive),
              (QStringList{QStringLiteral("Data.db3"), QStringLiteral("Registry.reg"),
                           QStringLiteral("Data3.ini")}));

    // The other computer: other data, other settings.
    workplace.writeFile(QStringLiteral("db3/Data.db3"), "something else");
    // With the local Data3.ini gone, the "10" read after the import can come from nowhere but the
    // archive.
    QFile::remove(QDir(GetWorkDir(true)).filePath(QStringLiteral("Data3.ini")));
    setSetting(QStringLiteral("Пост"), QStringLiteral("99999999"));
    setSetting(QStringLiteral("РабочийКаталог"), QStringLiteral("/new/machine"));
    // The database file's name differs in letter case only.
    host->databases.first().file = workplace.writeFile(QStringLiteral("db3/DATA.DB3"), "empty");

    // The entry Data.db3 has to find the database stored as DATA.DB3 and replace its content
    // "empty" with "declarations".
    ASSERT_TRUE(StartDBImport(srv(), archive));
    EXPECT_EQ(read(host->databases.first().file), QByteArray("declarations"));
    EXPECT_EQ(ReadData3String(QStringLiteral("fmMain"), QStringLiteral("Left"), QString()),
              QStringLiteral("10"));
    EXPECT_EQ(setting(QStringLiteral("Пост")), QStringLiteral("10130010"));
    // The working directory belongs to the computer, so the import leaves "/new/machine" in place,
    // while the setting checked just above goes from 99999999 back to 10130010.
    EXPECT_EQ(setting(QStringLiteral("РабочийКаталог")), QStringLiteral("/new/machine"));
    // A successful import also leaves this flag in the server's configuration.
    EXPECT_EQ(
        config->ReadString(QStringLiteral("Databases\\Структуры"), QStringLiteral("Обновление"), QString()),
        QStringLiteral("Да"));
}

TEST_F(TransferTest, OnlyReferenceDatabasesGiveJustTheSettings)
{
    // These rows have the right type and existing files, so nothing but their names can keep them
    // out of the archive.
    host->databases = {
        {QStringLiteral("ТН ВЭД"), QStringLiteral("SQLITE"), database(QStringLiteral("t.db3"), "t")},
        {QStringLiteral("Справочники"), QStringLiteral("SQLITE"), database(QStringLiteral("n.db3"), "n")},
        {QStringLiteral("ТРОИС"), QStringLiteral("SQLITE"), database(QStringLiteral("r.db3"), "r")}};
    setSetting(QStringLiteral("Пост"), QStringLiteral("1"));
    QFile blanks(QDir(GetWorkDir(true)).filePath(QStringLiteral("Blanks.ini")));
    // The folder must exist before the file can be opened; && keeps that order and stops the test
    // if either step fails.
    ASSERT_TRUE(QDir().mkpath(GetWorkDir(true)) && blanks.open(QIODevice::WriteOnly));
    blanks.write("[x]\r\n");
    blanks.close();
    WriteData3String(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    ASSERT_TRUE(StartDBExport(srv(), archive));
    QStringList names = zipfile::EntryNames(archive);
    // Sorting makes the check independent of the order in which the export adds its files.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Blanks.ini"), QStringLiteral("Data3.ini"),
                                  QStringLiteral("Registry.reg")}));
}

TEST_F(TransferTest, ImportUsesPlainEntriesAndTheProfileSettingsOnly)
{
    const QString data = database(QStringLiteral("x.db3"), "mine");
    // The second row has no file to restore; its type causes the one warning counted below.
    host->databases = {{QStringLiteral("Данные"), QStringLiteral("SQLITE"), data},
                       {QStringLiteral("Велокс"), QStringLiteral("POSTGRES"), QString()}};
    setSetting(QStringLiteral("РабочийКаталог"), QStringLiteral("/here"));
    // Three sections test the registry filter: the program's own key with an ordinary and a
    // machine-bound value, a foreign key, and a deletion of the program's own key. One arg() call
    // fills both %1 places.
    const QByteArray reg =
        QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\%1]\r\n\"Пост\"=\"777\"\r\n\"РабочийКаталог\"=\"/evil\"\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"x\"=\"1\"\r\n\r\n"
                       "[-HKEY_CURRENT_USER\\%1]\r\n")
            .arg(ProgramSettingsKey())
            .toUtf8();
    // Two entries end in x.db3, the name of the existing database, but carry a folder part, so
    // neither may replace it. The third is a bare folder entry.
    rawArchive({{"../x.db3", "outside"}, {"sub/x.db3", "in a folder"}, {"dir/", ""}, {"Registry.reg", reg}});
    {
        // Has to exist before the import starts, so that the warning is recorded here.
        TDialogAnswers answers;
        ASSERT_TRUE(StartDBImport(srv(), archive));
        EXPECT_EQ(answers.shown().size(), 1) << "the Postgres warning";
    }
    EXPECT_EQ(read(data), QByteArray("mine"));
    // This is where "../x.db3" would land if it were resolved from the db3 folder.
    EXPECT_FALSE(QFileInfo::exists(workplace.path(QStringLiteral("x.db3"))));
    // The value was imported, and the deletion section at the end of the text did not remove it.
    EXPECT_EQ(setting(QStringLiteral("Пост")), QStringLiteral("777"));
    EXPECT_EQ(setting(QStringLiteral("РабочийКаталог")), QStringLiteral("/here"));
    TRegistry registry;
    EXPECT_FALSE(registry.KeyExists(QStringLiteral("Software\\Other")));
}

TEST_F(TransferTest, ArchiveWithoutSettingsLeavesTheRegistryAlone)
{
    const QString data = database(QStringLiteral("d.db3"), "old");
    host->databases = {{QStringLiteral("Данные"), QStringLiteral("SQLITE"), data}};
    setSetting(QStringLiteral("Пост"), QStringLiteral("1"));
    // Neither entry is a settings file, and notes.txt matches no database; the import still
    // succeeds and replaces d.db3.
    rawArchive({{"d.db3", "new"}, {"notes.txt", "x"}});
    ASSERT_TRUE(StartDBImport(srv(), archive));
    EXPECT_EQ(read(data), QByteArray("new"));
    EXPECT_EQ(setting(QStringLiteral("Пост")), QStringLiteral("1"));
}

TEST_F(TransferTest, CommandsAndTheirRefusals)
{
    // The dialog: an existing archive kept when the user says No.
    workplace.writeFile(QStringLiteral("transfer.zip"), "old archive");
    // This answer with an existing file leads to the overwrite question, which the queued idNo
    // then declines.
    host->dialogAnswer = 2;
    host->dialogFile = archive;
    {
        TDialogAnswers answers;
        answers.answer(idNo);
        EXPECT_FALSE(RunTransferDialog(srv()));
        EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Файл архива transfer.zip уже существует! "
                                                              "Перезаписать файл заново?")});
    }
    EXPECT_EQ(read(archive), QByteArray("old archive"));
    host->dialogAnswer = 0;
    EXPECT_FALSE(RunTransferDialog(srv()));

    // Without the window manager no job runs and the answer says so.
    auto bare = MakeServer(config.get(), workplace.path(QStringLiteral("modules")), false, false);
    EXPECT_FALSE(StartDBExport(bare.As<IZRNServer>().get(), archive));
    // The two entry points report a missing interface differently: StartDBExport returns false,
    // while RunTransferDialog throws. ADD_FAILURE is reached only when nothing was thrown.
    try {
        RunTransferDialog(bare.As<IZRNServer>().get());
        ADD_FAILURE();
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Интерфейс IZRNDBTransferDialog не поддерживается"));
    }
    // The job asks for the database list while it is being made, so the exception comes before
    // anything has run.
    try {
        MakeJob<TDBExport>(nullptr, archive, bare.As<IZRNServer>().get());
        ADD_FAILURE();
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не удалось получить список БД"));
    }
    // TearDown stops just the fixture's server, so this second one has to be stopped here.
    bare->StopServer();
}

TEST_F(TransferTest, ModuleMergesItsMenuItem)
{
    // Registration is what lets the class factory lookup at the end of the test succeed; making
    // the module with MakeCom does not go through it.
    RegisterTransferModuleClass();
    auto module = MakeCom<TZRNTransferManager>();
    module->Initialize();
    ASSERT_EQ(module->Connect(srv()), S_OK);
    QString name;
    module->GetName(&name);
    EXPECT_EQ(name, QStringLiteral("Перенос БД"));
    // Stops the test before the menu item checks dereference the data module.
    ASSERT_NE(module->DataModule(), nullptr);
    EXPECT_EQ(module->DataModule()->TransferItem()->Caption(), QStringLiteral("Перенос рабочего места"));
    EXPECT_EQ(module->DataModule()->TransferItem()->GroupIndex(), 501);
    EXPECT_TRUE(FindInternalClassFactory(CLSID_ZRNTransferManager));
}

} // namespace
