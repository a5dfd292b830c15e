// SPDX-License-Identifier: GPL-3.0-or-later
// The main menu's "Печать ДТ/ТД" and "Основной лист" of a stored declaration
// of five goods items: the call the menu makes of the program's services (the
// main window's tests show the items make it), answered by the report list
// module and the report manager's preview. Run under Xvfb
// (QT_QPA_PLATFORM=xcb) the pictures show the program's fonts.
#include "printing/tests/dclreports_fixture.h"

#include "declaration/main/mainservices.h"
#include "report/engine/frxpreview.h"
#include "printing/reports/dclsheets.h"
#include "printing/reports/reportlistmanager.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QListWidget>

namespace {

void MainMenuPrintScenario(TDclReportsDb &r)
{
    r.setting("ОборотнаяАвтоматически", "Нет");
    r.declaration(
        5, {{QStringLiteral("G011"), QStringLiteral("ИМ")}, {QStringLiteral("G012"), QStringLiteral("40")}},
        {{QStringLiteral("G02"), QStringLiteral("ООО ОТПРАВИТЕЛЬ")}});
    r.db.exec(TSchemaSqlNames(QStringLiteral("Doblist"))
                  .Text(QStringLiteral("UPDATE %0 SET %1 = :T WHERE %2 = 3"),
                        {QStringLiteral("OUTSIDE"), QStringLiteral("G32")}),
              {{QStringLiteral("T"), QStringLiteral("ДОПОЛНИТЕЛЬНЫЕ СВЕДЕНИЯ ТОВАРА 3")}});
    dmReports = nullptr;
    const auto module = MakeCom<TZRNReportListManager>();
    module->Initialize();
    ASSERT_EQ(module->Connect(static_cast<IZRNServer *>(r.db.w.server.get())), S_OK);

    TMainServices services; // what "Печать ДТ/ТД" and "Основной лист" call
    TDialogAnswers dialogs;
    EXPECT_EQ(services.PrintReport(IID_TDCLReport, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
    TfrxPreviewWindow *preview = r.manager->Preview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    ASSERT_EQ(preview->DocumentCount(), 1);
    EXPECT_EQ(preview->DocumentCaption(0), QStringLiteral("ДТ 10702020/100125/0000036"));
    EXPECT_EQ(preview->PageCount(), 4) << "main sheet, sheets 2 and 3, the supplement";
    const auto *list = preview->findChild<QListWidget *>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 1);

    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    preview->resize(1100, 1000);
    preview->FitPage();
    for (int page = 1; page <= preview->PageCount(); ++page) {
        preview->SetPage(page);
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            SaveWidgetScreenshot(preview, folder + QStringLiteral("/main-menu-print-page-%1.png").arg(page)));
    }
    // printing tells the main sheet, which marks the declaration printed
    ASSERT_TRUE(preview->BeforePrintHandler());
    preview->BeforePrintHandler()();
    EXPECT_EQ(r.m.Decl->FieldByName(QStringLiteral("Status"))->AsInteger() & 1, 1);

    EXPECT_EQ(services.PrintReport(IID_TDCLPrimaryReport, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
    EXPECT_EQ(preview->DocumentCaption(0), QStringLiteral("Основной лист ДТ"));
    EXPECT_EQ(preview->PageCount(), 1);
}

DCL_REPORTS_TEST(TMainServicesPrintDeclaration, OpensThePreviewOfTheSheets, MainMenuPrintScenario)

} // namespace
