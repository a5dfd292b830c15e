// SPDX-License-Identifier: GPL-3.0-or-later
// The Excel import module in the running program: zrnxlimport.so is loaded
// from the modules folder, its service and profile manager reach the host,
// and the scripts' `_system.get_xlsdata` opens the import window on a
// workbook, takes the mapped columns and answers the rows; the declaration
// list's act numbers load through the same window.
#include "data/excel/xlscustomize.h"
#include "declaration/model/dm.h"
#include "declaration/tests/program_fixture.h"
#include "exchange/excel/goodsexcelhooks.h"
#include "exchange/tests/workbookfixture.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "framework/core/hostserver.h"
#include "data/excel/xlsprofile.h"
#include "services/python/pybridge.h"
#include "tests/support/windowwatch.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace {

class XlImportProgramRun : public ProgramRunTest
{
};

TEST_F(XlImportProgramRun, TheScriptsLoadOfAWorkbookGoesThroughTheImportWindow)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallUnloadExport();
            InstallGoodsExcel();
        },
        [&](TfmMain *) {
            // the module object and its profile manager are the host's
            EXPECT_TRUE(HostService<IZRNXLSImport>());
            EXPECT_TRUE(HostService<IZRNXLSProfileManager>());
            const QString file = QDir(m_wp.path(QStringLiteral("."))).filePath(QStringLiteral("codes.xlsx"));
            ASSERT_TRUE(WriteTestWorkbook(file, {{QStringLiteral("Лист1"),
                                                  {{QStringLiteral("Код"), QStringLiteral("Наименование")},
                                                   {QStringLiteral("0012"), QStringLiteral("Шины")},
                                                   {QStringLiteral("0400"), QStringLiteral("Диски")}}}}));
            // the kind's default profile maps the columns (stored through the host's manager)
            {
                ComPtr<IZRNXLSProfile> profile;
                ASSERT_EQ(TZRNXLSBaseProfile::Create(HostService<IZRNXLSProfileManager>().get(),
                                                     QStringLiteral("get_xlsdata"),
                                                     QStringLiteral("По умолчанию"), QString())
                              ->OpenProfile(profile.put()),
                          S_OK);
                profile->AddItem(
                    MakeCom<TZRNXLSConfigItem>(QStringLiteral("Код"), QStringLiteral("CODE")).get());
                profile->AddItem(
                    MakeCom<TZRNXLSConfigItem>(QStringLiteral("Наименование"), QStringLiteral("NAME")).get());
            }
            // the window is the module file's: reached by its controls' names
            QString shownFile;
            const auto shown = WhenWindowShown(QStringLiteral("fmXLImport"), [&](QWidget *window) {
                auto *sheets = window->findChild<QComboBox *>(QStringLiteral("cbSheetList"));
                for (int i = 0; i < 400 && sheets && !sheets->isEnabled(); ++i)
                    QTest::qWait(5);
                shownFile = window->findChild<QLineEdit *>(QStringLiteral("feFileName"))->text();
                window->findChild<QAction *>(QStringLiteral("acImport"))->trigger();
            });
            RunScriptTextOrThrow(QStringLiteral("import _system\n"
                                                "class F:\n"
                                                "    def __init__(s, n, d):\n"
                                                "        s.name, s.datatype, s.descr = n, 0, d\n"
                                                "xl_result = _system.get_xlsdata(%1, {'a': F('CODE', 'Код'), "
                                                "'b': F('NAME', 'Имя')})\n")
                                     .arg(QStringLiteral("'") + file + QStringLiteral("'")));
            EXPECT_TRUE(*shown);
            EXPECT_EQ(shownFile, file);
            EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("xl_result['modalresult']")).toInt(), 8);
            EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("[r['CODE'] for r in xl_result['dataset']]"))
                          .toStringList(),
                      (QStringList{QStringLiteral("0012"), QStringLiteral("0400")}));
            EXPECT_FALSE(m_dialogs.texts().join(u'\n').contains(QStringLiteral("пока не входит в программу")))
                << m_dialogs.texts().join(u'\n').toStdString();
        });
}

// "Список ДТ" > "Загрузить номера актов из Excel": the kind's stored profile
// maps the columns, the window's "Начать загрузку" takes the rows, and the act
// number lands on the declaration whose registration number the row names.
TEST_F(XlImportProgramRun, TheListsActNumbersLoadThroughTheImportWindow)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallGoodsExcel(); },
        [&](TfmMain *main) {
            TfmGTD *sheet = OpenNewImportDeclaration(main);
            ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            const QString g07 = QStringLiteral("10702030/010425/0000077");
            const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
            dm->Decl->Edit();
            dm->Decl->FieldByName(QStringLiteral("G07"))->SetAsString(g07);
            dm->Decl->Post();
            // back to the list
            sheet->close();
            ProcessPendingEvents();
            const QString file = QDir(m_wp.path(QStringLiteral("."))).filePath(QStringLiteral("acts.xlsx"));
            ASSERT_TRUE(WriteTestWorkbook(file, {{QStringLiteral("Акты"),
                                                  {{QStringLiteral("Номер ДТ"), QStringLiteral("Акт")},
                                                   {g07, QStringLiteral("А-77")}}}}));
            {
                ComPtr<IZRNXLSProfile> profile;
                ASSERT_EQ(TZRNXLSBaseProfile::Create(HostService<IZRNXLSProfileManager>().get(),
                                                     QStringLiteral("lstgtd_akt"),
                                                     QStringLiteral("По умолчанию"), QString())
                              ->OpenProfile(profile.put()),
                          S_OK);
                profile->AddItem(
                    MakeCom<TZRNXLSConfigItem>(QStringLiteral("Номер ДТ"), QStringLiteral("ND")).get());
                profile->AddItem(
                    MakeCom<TZRNXLSConfigItem>(QStringLiteral("Акт"), QStringLiteral("NAKT")).get());
            }
            QString pickedFile;
            const auto shown = WhenWindowShown(QStringLiteral("fmXLImport"), [&](QWidget *window) {
                // the broker picks the workbook with "..."
                m_dialogs.answerFile(file);
                window->findChild<QAction *>(QStringLiteral("tbPickFile"))->trigger();
                auto *sheets = window->findChild<QComboBox *>(QStringLiteral("cbSheetList"));
                for (int i = 0; i < 400 && sheets && !sheets->isEnabled(); ++i)
                    QTest::qWait(5);
                pickedFile = window->findChild<QLineEdit *>(QStringLiteral("feFileName"))->text();
                window->findChild<QAction *>(QStringLiteral("acImport"))->trigger();
            });
            TTBCustomItem *item = MainMenuItem(
                main, {QStringLiteral("Список ДТ"), QStringLiteral("Загрузить номера актов из Excel")});
            ASSERT_NE(item, nullptr);
            item->Click();
            ProcessPendingEvents();
            EXPECT_TRUE(*shown);
            EXPECT_EQ(pickedFile, file);
            const QString texts = m_dialogs.texts().join(u'\n');
            EXPECT_TRUE(texts.contains(QStringLiteral("Информация для отчета изменена в 1 ДТ")))
                << texts.toStdString();
            EXPECT_FALSE(texts.contains(QStringLiteral("Не загружен модуль импорта данных из Excel")));
            ASSERT_TRUE(dm->LocateDecl(nd));
            EXPECT_EQ(dm->Decl->FieldByName(QStringLiteral("NAKT"))->AsString(), QStringLiteral("А-77"));
        });
}

} // namespace
