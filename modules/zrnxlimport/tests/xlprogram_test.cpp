// SPDX-License-Identifier: GPL-3.0-or-later
// The Excel import module in the running program: zrnxlimport.so is loaded
// from the modules folder, its service and profile manager reach the host,
// and the scripts' `_system.get_xlsdata` opens the import window on a
// workbook, takes the mapped columns and answers the rows; the declaration
// list's act numbers and a goods item's characteristics load through the same
// window.
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/excel/xlscustomize.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/windows/gtdwindow.h"
#include "framework/controls/gpanel.h"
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
#include <QtGui/QWindow>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace {

class XlImportProgramRun : public ProgramRunTest
{
protected:
    // The kind's profile "По умолчанию" mapping the columns (title -> field), stored
    // through the host's manager.
    static void storeProfile(const QString &kind, const QList<std::pair<QString, QString>> &map)
    {
        ComPtr<IZRNXLSProfile> profile;
        ASSERT_EQ(TZRNXLSBaseProfile::Create(HostService<IZRNXLSProfileManager>().get(), kind,
                                             QStringLiteral("По умолчанию"), QString())
                      ->OpenProfile(profile.put()),
                  S_OK);
        for (const auto &[title, field] : map)
            profile->AddItem(MakeCom<TZRNXLSConfigItem>(title, field).get());
    }
    // The import window once its sheet is read (from the caller's file or one picked).
    static void waitForSheet(QWidget *window)
    {
        auto *sheets = window->findChild<QComboBox *>(QStringLiteral("cbSheetList"));
        for (int i = 0; i < 400 && sheets && !sheets->isEnabled(); ++i)
            QTest::qWait(5);
    }
    // The broker picks the workbook with "...".
    void pickWorkbook(QWidget *window, const QString &file)
    {
        m_dialogs.answerFile(file);
        window->findChild<QAction *>(QStringLiteral("tbPickFile"))->trigger();
        waitForSheet(window);
    }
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
            storeProfile(QStringLiteral("get_xlsdata"),
                         {{QStringLiteral("Код"), QStringLiteral("CODE")},
                          {QStringLiteral("Наименование"), QStringLiteral("NAME")}});
            // the window is the module file's: reached by its controls' names
            QString shownFile;
            const auto shown = WhenWindowShown(QStringLiteral("fmXLImport"), [&](QWidget *window) {
                waitForSheet(window);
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

// "Список ДТ" > "Загрузить номера актов из Excel": the import window opens
// owned by the program's window, the kind's stored profile maps the columns,
// the window's "Начать загрузку" takes the rows, and the act number lands on
// the declaration whose registration number the row names.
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
            storeProfile(QStringLiteral("lstgtd_akt"), {{QStringLiteral("Номер ДТ"), QStringLiteral("ND")},
                                                        {QStringLiteral("Акт"), QStringLiteral("NAKT")}});
            QString pickedFile;
            QWindow *owner = nullptr;
            const auto shown = WhenWindowShown(QStringLiteral("fmXLImport"), [&](QWidget *window) {
                owner = window->windowHandle() ? window->windowHandle()->transientParent() : nullptr;
                pickWorkbook(window, file);
                pickedFile = window->findChild<QLineEdit *>(QStringLiteral("feFileName"))->text();
                window->findChild<QAction *>(QStringLiteral("acImport"))->trigger();
            });
            TTBCustomItem *item = MainMenuItem(
                main, {QStringLiteral("Список ДТ"), QStringLiteral("Загрузить номера актов из Excel")});
            ASSERT_NE(item, nullptr);
            item->Click();
            ProcessPendingEvents();
            EXPECT_TRUE(*shown);
            EXPECT_EQ(owner, main->windowHandle()) << "the window is owned by the program's window";
            EXPECT_EQ(pickedFile, file);
            const QString texts = m_dialogs.texts().join(u'\n');
            EXPECT_TRUE(texts.contains(QStringLiteral("Информация для отчета изменена в 1 ДТ")))
                << texts.toStdString();
            EXPECT_FALSE(texts.contains(QStringLiteral("Не загружен модуль импорта данных из Excel")));
            ASSERT_TRUE(dm->LocateDecl(nd));
            EXPECT_EQ(dm->Decl->FieldByName(QStringLiteral("NAKT"))->AsString(), QStringLiteral("А-77"));
        });
}

// The box 31 panel of the main sheet opens "Описание и характеристики
// товара"; its "Импорт из Excel" opens the import window, the kind's stored
// profile maps the columns, and "Начать загрузку" writes the rows into the
// goods item's characteristics (TOVG); Escape in the window writes nothing.
TEST_F(XlImportProgramRun, AGoodsItemsCharacteristicsLoadThroughTheImportWindow)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallGoodsExcel(); },
        [&](TfmMain *main) {
            TfmGTD *sheet = OpenNewImportDeclaration(main);
            ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
            ASSERT_FALSE(dm->Doblist->IsEmpty()) << "a new declaration has its first goods item";
            const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
            const QString file = QDir(m_wp.path(QStringLiteral("."))).filePath(QStringLiteral("tovg.xlsx"));
            ASSERT_TRUE(WriteTestWorkbook(
                file, {{QStringLiteral("Товары"),
                        {{QStringLiteral("Производитель"), QStringLiteral("Марка"), QStringLiteral("Кол-во")},
                         {QStringLiteral("ACME"), QStringLiteral("ROCKET"), QStringLiteral("2")},
                         {QStringLiteral("ACME"), QStringLiteral("JET"), QStringLiteral("3,5")}}}}));
            storeProfile(QStringLiteral("TOVG"), {{QStringLiteral("Производитель"), QStringLiteral("G31_11")},
                                                  {QStringLiteral("Марка"), QStringLiteral("G31_12")},
                                                  {QStringLiteral("Кол-во"), QStringLiteral("KOLVO")}});
            // the item's characteristics as the database has them
            const auto stored = [&nd] {
                const TSchemaSqlNames names(QStringLiteral("TOVG"));
                std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->TOVG);
                q->ConvertQuotes = false;
                q->SetSQLText(
                    names.Text(QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND AND %5 = 1 "
                                              "ORDER BY %6"),
                               {QStringLiteral("G31_11"), QStringLiteral("G31_12"), QStringLiteral("KOLVO"),
                                QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("UNIQ")}));
                q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
                q->Open();
                QStringList rows;
                for (; !q->Eof(); q->Next())
                    rows << QStringLiteral("%1 %2 %3")
                                .arg(q->Fields(0)->AsString(), q->Fields(1)->AsString(),
                                     q->Fields(2)->AsString());
                return rows;
            };
            TGPanel *box31 = nullptr;
            for (TGPanel *panel : sheet->Panels())
                if (panel->property("Tag").toInt() == 31 && !box31)
                    box31 = panel;
            ASSERT_NE(box31, nullptr);
            // the import window: Escape first, then the workbook picked with "..." and loaded
            const auto inWindow = [&](bool load) {
                return [&, load](QWidget *window) {
                    pickWorkbook(window, file);
                    if (load)
                        window->findChild<QAction *>(QStringLiteral("acImport"))->trigger();
                    else
                        QTest::keyClick(window, Qt::Key_Escape);
                };
            };
            std::shared_ptr<bool> cancelled, loaded;
            QStringList afterEscape;
            const auto editor = WhenWindowShown(QStringLiteral("G312EDIT"), [&](QWidget *window) {
                QAction *import = nullptr;
                for (QAction *a : window->findChildren<QAction *>())
                    if (a->text() == u"Импорт из Excel")
                        import = a;
                if (!import) {
                    ADD_FAILURE() << "no \"Импорт из Excel\"";
                } else {
                    cancelled = WhenWindowShown(QStringLiteral("fmXLImport"), inWindow(false));
                    import->trigger();
                    afterEscape = stored();
                    loaded = WhenWindowShown(QStringLiteral("fmXLImport"), inWindow(true));
                    import->trigger();
                }
                window->close();
            });
            QTest::mouseClick(box31, Qt::LeftButton);
            ProcessPendingEvents();
            EXPECT_TRUE(*editor) << m_dialogs.texts().join(u'\n').toStdString();
            ASSERT_TRUE(cancelled && loaded);
            EXPECT_TRUE(*cancelled);
            EXPECT_TRUE(*loaded);
            EXPECT_TRUE(afterEscape.isEmpty()) << afterEscape.join(u'|').toStdString();
            EXPECT_EQ(stored(),
                      (QStringList{QStringLiteral("ACME ROCKET 2"), QStringLiteral("ACME JET 3.5")}))
                << m_dialogs.texts().join(u'\n').toStdString();
            const QString texts = m_dialogs.texts().join(u'\n');
            EXPECT_TRUE(texts.contains(QStringLiteral("Загрузка завершена."))) << texts.toStdString();
            EXPECT_FALSE(texts.contains(QStringLiteral("Не загружен модуль импорта данных из Excel")));
        });
}

} // namespace
