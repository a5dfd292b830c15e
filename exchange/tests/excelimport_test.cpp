// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/excelimport.h"

#include "data/intf/zrn_record.h"
#include "framework/dialogs/profile_manager.h"
#include "platform/db/dataset.h"
#include "platform/registry/registry.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The Excel import module: records what it was offered, answers as told.
class TFakeXlsImport final : public TInterfacedObject<IZRNXLSImport>
{
public:
    // The loader tests treat 1 as a finished import and 2 or 7 as one that did not finish.
    int result = 1;
    // Import writes these over the caller's strings on each call, whatever `result` says, so a
    // cancelled run can also hand back new names.
    QString fileOut, profileOut;
    QString fileIn, profileIn, kind;
    // Starts at -1 so that a recorded 0 proves the module was really called with 0.
    int flag = -1;
    int calls = 0;
    // Runs in the middle of Import, the one moment a test can work with the customize object the
    // loader passed in.
    std::function<void(IZRNXLSCustomize *)> inspect;

    int Import(const QString &k, QString *fileName, QString *profileName, IZRNDataRecord *,
               IZRNXLSCustomize *customize, int f) override
    {
        ++calls;
        kind = k;
        // Both names are in and out parameters, so they have to be copied here, before the answers
        // overwrite them below.
        fileIn = *fileName;
        profileIn = *profileName;
        flag = f;
        if (inspect)
            inspect(customize);
        *fileName = fileOut;
        *profileName = profileOut;
        return result;
    }
};

class ExcelImportTest : public ::testing::Test
{
protected:
    // Registers the fakes by interface while the fixture keeps its own pointers, so a test can
    // still change answers and settings after the services are in place. The field definition has
    // to come before CreateDataSet, which builds the table from it.
    void SetUp() override
    {
        config = MakeCom<TFakeConfig>();
        module = MakeCom<TFakeXlsImport>();
        host.add(static_cast<IZRNConfig *>(config.get()));
        host.add(static_cast<IZRNXLSImport *>(module.get()));
        table.FieldDefs().Add(QStringLiteral("NAME"), ftString, 20);
        table.CreateDataSet();
        record = MakeCom<TZRNDataRecord>(&table, false);
    }
    // Switches whether the next import is offered the remembered file; the remembered profile is
    // offered either way.
    void loadLastFile(const char *value)
    {
        config->set(QStringLiteral("Настройки\\Прочие"), QStringLiteral("LOAD_LAST_FILE"),
                    QString::fromUtf8(value));
    }

    TTestWorkplace wp;
    THostServices host;
    ComPtr<TFakeConfig> config;
    ComPtr<TFakeXlsImport> module;
    TDataSet table;
    // Built on the address of `table` and declared after it, so the record is released before the
    // table is destroyed.
    ComPtr<IZRNDataRecord> record;
    TDialogAnswers answers;
};

} // namespace

// Runs the loader several times against one settings store, so each step depends on what the
// previous one left behind.
TEST_F(ExcelImportTest, RemembersFileAndProfileOfAFinishedImportOnly)
{
    loadLastFile("Да");
    module->fileOut = QStringLiteral("/tmp/goods.xlsx");
    module->profileOut = QStringLiteral("Мой");
    EXPECT_EQ(LoadFromExcel(QStringLiteral("TOVAR"), record.get(), nullptr, 3), 1);
    EXPECT_EQ(module->fileIn, QString());
    EXPECT_EQ(module->profileIn, QString());
    EXPECT_EQ(module->flag, 3);
    // The file is kept under kind and profile joined, "TOVAR" + "Мой" = "TOVARМой", while the last
    // profile is kept under the kind alone. The next run therefore reads the profile first and
    // finds the file through it.
    EXPECT_EQ(ReadUserSettingText(QStringLiteral("Excel"), QStringLiteral("TOVARМой")),
              QStringLiteral("/tmp/goods.xlsx"));
    EXPECT_EQ(ReadUserSettingText(QStringLiteral("Excel\\Последний"), QStringLiteral("TOVAR")),
              QStringLiteral("Мой"));

    LoadFromExcel(QStringLiteral("TOVAR"), record.get(), nullptr, 0);
    EXPECT_EQ(module->fileIn, QStringLiteral("/tmp/goods.xlsx"));
    EXPECT_EQ(module->profileIn, QStringLiteral("Мой"));

    // The module changes both names here, yet neither may be stored: the last profile stays "Мой"
    // and no entry "TOVARДругой" appears. The result itself is passed through to the caller.
    for (int cancelled : {2, 7}) {
        module->result = cancelled;
        module->fileOut = QStringLiteral("/tmp/other.xlsx");
        module->profileOut = QStringLiteral("Другой");
        EXPECT_EQ(LoadFromExcel(QStringLiteral("TOVAR"), record.get(), nullptr, 0), cancelled);
        EXPECT_EQ(ReadUserSettingText(QStringLiteral("Excel\\Последний"), QStringLiteral("TOVAR")),
                  QStringLiteral("Мой"));
        EXPECT_EQ(ReadUserSettingText(QStringLiteral("Excel"), QStringLiteral("TOVARДругой")), QString());
    }

    loadLastFile("Нет");
    // The loop left 7 behind, so the answer is set back to 1.
    module->result = 1;
    LoadFromExcel(QStringLiteral("TOVAR"), record.get(), nullptr, 0);
    EXPECT_EQ(module->fileIn, QString());
    EXPECT_EQ(module->profileIn, QStringLiteral("Мой"));
}

// Unlike LoadFromExcel, this loader stores the file even when the module answers 7; only the
// closing message depends on the result.
TEST_F(ExcelImportTest, DataSetImportRemembersTheFileAlwaysAndSaysWhenDone)
{
    config->set(QStringLiteral("Настройки\\Прочие"), QStringLiteral("ВорсиланРабочееМесто"),
                QStringLiteral("07"));
    TRegistryIniFile settings(GetProfileRegKey() + QStringLiteral("\\Настройки"));
    // Stored with the "FLD:" prefix, to show that the profile reads such an entry and later writes
    // it back as plain "NAME".
    settings.WriteString(QStringLiteral("Импорт"), QStringLiteral("FLD:NAME"), QStringLiteral("B"));
    QString placeNo;
    // Remains -1 if the callback never runs or stops early: a failed ASSERT inside the lambda
    // leaves only the lambda, not the test.
    int items = -1;
    module->inspect = [&](IZRNXLSCustomize *customize) {
        ComPtr<IZRNXLSProfile> profile;
        ASSERT_EQ(customize->GetProfile(profile.put()), S_OK);
        // Counted before CODE is added below, hence 1.
        items = profile->GetItemCount();
        EXPECT_EQ(profile->GetName(), QStringLiteral("SPR"));
        ComPtr<IZRNXLSProfileRename> rename;
        ASSERT_TRUE(Supports(profile, rename));
        placeNo = rename->GetPlaceNo();
        ComPtr<IZRNXLSConfigItem> item;
        // The lookup ignores surrounding blanks and letter case: " name " finds NAME.
        ASSERT_EQ(profile->FindItem(QStringLiteral(" name "), item.put()), S_OK); // "FLD:" was cut
        item->SetValue(QStringLiteral("C"));
        // The table has no CODE field, yet the profile accepts the entry and saves it with the
        // others.
        EXPECT_EQ(
            profile->AddItem(MakeCom<TZRNXLSConfigItem>(QStringLiteral("CODE"), QStringLiteral("A")).get()),
            S_OK);
    };
    module->fileOut = QStringLiteral("/tmp/spr.xls");
    module->result = 7;
    LoadDataSetFromExcel(&table, QStringLiteral("Импорт"), QStringLiteral("SPR"));
    EXPECT_EQ(module->profileIn, QStringLiteral("SPR"));
    EXPECT_EQ(module->flag, 0);
    EXPECT_EQ(items, 1);
    EXPECT_EQ(placeNo, QStringLiteral("07"));
    // With 7 the file is remembered but nothing is announced.
    EXPECT_TRUE(answers.texts().isEmpty());
    EXPECT_EQ(ReadUserSettingText(QStringLiteral("Импорт"), QStringLiteral("SPR")),
              QStringLiteral("/tmp/spr.xls"));
    // the profile wrote its entries back when the module let it go
    EXPECT_EQ(settings.ReadString(QStringLiteral("Импорт"), QStringLiteral("NAME"), QString()),
              QStringLiteral("C"));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Импорт"), QStringLiteral("CODE"), QString()),
              QStringLiteral("A"));

    // Without this the second run would repeat the callback, which changes the profile again.
    module->inspect = nullptr;
    module->result = 1;
    LoadDataSetFromExcel(&table, QStringLiteral("Импорт"), QStringLiteral("SPR"));
    // The file comes back although this test never sets LOAD_LAST_FILE.
    EXPECT_EQ(module->fileIn, QStringLiteral("/tmp/spr.xls"));
    // Comparing the whole list also shows that the two runs together gave exactly one message.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Загрузка данных успешно завершена.")});
}

// Uses no fixture, so the host has no import module. The null record and the data set without
// fields show that the module is looked for before either is needed.
TEST(ExcelImportMissing, NoModuleRaisesBeforeAnythingElse)
{
    TTestWorkplace wp;
    THostServices host;
    EXPECT_THROW_TEXT(LoadFromExcel(QStringLiteral("K"), nullptr, nullptr, 0), EXLImportError,
                      QStringLiteral("Не загружен модуль импорта данных из Excel"));
    TDataSet ds;
    EXPECT_THROW_TEXT(LoadDataSetFromExcel(&ds, QStringLiteral("S"), QStringLiteral("K")), EXLImportError,
                      QStringLiteral("Не загружен модуль импорта данных из Excel"));
    // Getting the default back proves that the failed call stored no file name.
    EXPECT_EQ(ReadUserSettingText(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("none")),
              QStringLiteral("none"));
}

TEST(TZRNXLSCustomize, EveryCallbackLeavesTheStepToTheModule)
{
    ComPtr<TZRNXLSCustomize> base = MakeCom<TZRNXLSCustomize>();
    ComPtr<IZRNXLSCustomize> customize = base;
    ComPtr<IZRNXLSImportOptions> modes;
    ComPtr<IZRNXLSImportEvents> events;
    ASSERT_TRUE(Supports(customize, modes));
    ASSERT_TRUE(Supports(customize, events));
    EXPECT_EQ(customize->AddMenuItems(nullptr), E_NOTIMPL);
    EXPECT_EQ(customize->SetProfile(nullptr), E_NOTIMPL);
    EXPECT_EQ(customize->SetFieldValue(nullptr, QStringLiteral("x")), E_NOTIMPL);
    EXPECT_EQ(customize->PostRecord(nullptr), E_NOTIMPL);
    EXPECT_EQ(customize->ClearTarget(nullptr), E_NOTIMPL);
    // A non-null dummy that is never dereferenced. It is a raw pointer because a smart pointer
    // would try to release it; GetProfile has to clear it even though it returns E_NOTIMPL.
    IZRNXLSProfile *profile = reinterpret_cast<IZRNXLSProfile *>(1);
    EXPECT_EQ(customize->GetProfile(&profile), E_NOTIMPL);
    EXPECT_EQ(profile, nullptr);
    EXPECT_EQ(modes->GetImportOptions(), 7);
    EXPECT_EQ(events->PrepareImport(nullptr, {}, 0, 1), E_NOTIMPL);
    EXPECT_EQ(events->FinishImport(nullptr, 1), E_NOTIMPL);
}
