// SPDX-License-Identifier: GPL-3.0-or-later
// The customs value, adjustment, inventory, goods list and release documents
// printed through the report manager into PDF files whose text layer shows
// the fixture's texts, with page images for the eye.
#include "printing/tests/dclreports_fixture.h"

#include "declaration/main/mainservices.h"
#include "report/manager/printcalls.h"
#include "report/engine/frxpreview.h"
#include "printing/reports/reportlistmanager.h"
#include "tests/support/dialoganswers.h"
#include "printing/reports/dtsreports.h"
#include "printing/reports/kdtreports.h"
#include "printing/reports/listreports.h"
#include "printing/reports/opisreports.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtWidgets/QListWidget>

namespace {

// Runs pdftotext with "-" as the output file, so the text comes back over standard output and no
// side file is left. Nothing is reported when the tool cannot be started: the result is then an
// empty string, and the callers' text expectations fail with that empty text in their message.
QString PdfText(const QString &fileName)
{
    // The -layout switch keeps the columns of the page apart with runs of spaces, which is why the
    // caller squeezes the white space before it compares.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Writes the pages of the PDF as PNG files beside it. The output prefix is the file name less its
// last four characters, so "dts-form1.pdf" gives "dts-form1-1.png" for page 1; the name passed
// must therefore end in ".pdf" or another extension of that length. The outcome of the tool is not
// returned.
void PdfImages(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("70"), QStringLiteral("-png"),
                                         fileName, fileName.chopped(4)});
    p.waitForFinished(60000);
}

// A transit declaration of two goods items with a DTS of form 1, two adjustments and an inventory.
void FillDocuments(TDclReportsDb &r)
{
    r.setting("ОборотнаяАвтоматически", "Нет");
    r.declaration(0, {{QStringLiteral("G05"), 2}, {QStringLiteral("G221"), QStringLiteral("EUR")}},
                  {{QStringLiteral("G08"), QStringLiteral("См. графу 14 ДТ")}});
    r.goods(1, {{QStringLiteral("G312"), QStringLiteral("СТОЛ-ДУБОВЫЙ")},
                {QStringLiteral("G38"), 10.0},
                {QStringLiteral("G451"), QStringLiteral("1")}});
    r.goods(2, {{QStringLiteral("G312"), QStringLiteral("СТУЛ-БУКОВЫЙ")},
                {QStringLiteral("G38"), 4.0},
                {QStringLiteral("G451"), QStringLiteral("1")}});
    r.refreshGoods();
    r.db.row("dts", {{QStringLiteral("Form"), 1},
                     {QStringLiteral("Method"), QStringLiteral("1")},
                     {QStringLiteral("D022"), QStringLiteral("ПРОДАВЕЦ-ГМБХ")},
                     {QStringLiteral("D092"), QStringLiteral("ПОКУПАТЕЛЬ-ООО")},
                     {QStringLiteral("D07A"), 0}});
    // Gives the amounts 1000 and 2000 and the texts ending in 1 and 2. The "dts-form1" case looks
    // for "2000" and "СВЕДЕНИЯ-2", the values of the second goods item, so a print that stops
    // after the first item fails.
    for (int g32 : {1, 2})
        r.db.row("dts_dob", {{QStringLiteral("D32"), g32},
                             {QStringLiteral("D112"), 1000.0 * g32},
                             {QStringLiteral("DINFO"), QStringLiteral("СВЕДЕНИЯ-%1").arg(g32)}});
    // Both adjustments carry the same declaration number and differ by NPP, which also ties the
    // kdt_dob and correct rows to their adjustment. The "kdt-latest" case expects the number with
    // "/02" at its end, that is the second adjustment and not the first.
    for (int npp : {1, 2}) {
        r.db.adjust(npp, {{QStringLiteral("G221"), QStringLiteral("EU")}},
                    {{QStringLiteral("G07"), QStringLiteral("10702020/100125/0000036")}});
        r.db.row("kdt_dob", {{QStringLiteral("NPP"), npp},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("ISKTS"), true},
                             {QStringLiteral("G33"), QStringLiteral("9403609000")}});
        r.db.row("correct", {{QStringLiteral("NPP"), npp},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("FIELDNAME"), QStringLiteral("G33")},
                             {QStringLiteral("SIGN"), QStringLiteral("1")}});
    }
    // The header row and the inventory line belong together through TLIST 1; a change of one needs
    // the same change in the other.
    r.db.row("opis_h", {{QStringLiteral("TLIST"), 1}});
    r.db.row("Opis", {{QStringLiteral("TLIST"), 1},
                      {QStringLiteral("typ"), 1},
                      {QStringLiteral("Npp"), 1},
                      {QStringLiteral("G441"), QStringLiteral("04021")},
                      {QStringLiteral("G442"), QStringLiteral("ИНВОЙС-77")}});
    // The driver's name is stored in full, while the "opis" case expects the surname followed by
    // initials, so the print has to shorten it.
    r.db.row("DECL_G50", {{QStringLiteral("UNIQ"), 1},
                          {QStringLiteral("NAME"), QStringLiteral("ПЕРЕВОЗЧИК-АО")},
                          {QStringLiteral("DRIVER"), QStringLiteral("Сидоров Иван Петрович")}});
    // The same document is entered for goods item 1 here and for item 2 below, which covers the
    // whole declaration. The "release-application" case looks for its number together with "Все
    // товары"; with one of the two rows gone the document would no longer belong to both items.
    r.db.row("decl_g44", {{QStringLiteral("G32"), 1},
                          {QStringLiteral("GR_DOC"), QStringLiteral("03")},
                          {QStringLiteral("G441"), QStringLiteral("03011")},
                          {QStringLiteral("G442"), QStringLiteral("КОНТРАКТ-5")}});
    r.db.row("decl_g44", {{QStringLiteral("G32"), 2},
                          {QStringLiteral("GR_DOC"), QStringLiteral("03")},
                          {QStringLiteral("G441"), QStringLiteral("03011")},
                          {QStringLiteral("G442"), QStringLiteral("КОНТРАКТ-5")}});
    // Comes after the last insert, so that these tables are opened with the rows above in place. A
    // row added to one of them further down would need the table to be reopened again.
    for (TcdsTable *t : {r.m.dts, r.m.dts_dob, r.m.kdt, r.m.kdt_reg, r.m.kdt_dob, r.m.correct, r.m.opis_h,
                         r.m.Opis, r.m.DECL_G50, r.m.Decl_G44}) {
        t->Close();
        t->Open();
    }
    r.conditions({7});
}

void DocumentsPdfScenario(TDclReportsDb &r)
{
    FillDocuments(r);
    // ExportReport below is given a report type's GUID and no object, so the classes are
    // registered before the first case. The document set's own case looks for texts of the value
    // declaration, the adjustment and the inventory, which are registered here as types of their
    // own too.
    r.manager->RegisterReportType(MakeCom<TDocumentSet>()->AsDocument());
    r.manager->RegisterReportType(MakeCom<TDTSReport>()->AsDocument());
    r.manager->RegisterReportType(MakeCom<TKDTReport>()->AsDocument());
    r.manager->RegisterReportType(MakeCom<TOpisReport>()->AsDocument());
    r.manager->RegisterReportType(MakeCom<TDCLListReport>()->AsDocument());
    r.manager->RegisterReportType(MakeCom<TDCLEnumReport>()->AsDocument());
    r.manager->RegisterReportType(MakeCom<TZVReport>()->AsDocument());
    r.manager->RegisterReportType(MakeCom<TDTSDetails>()->AsDocument());
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    // mkpath also succeeds when the folder is already there, so repeated runs into one folder
    // pass.
    ASSERT_TRUE(QDir().mkpath(folder));
    // One report to print: `file` is the base name of the PDF and of its page images as well as
    // the trace label, and `texts` are phrases that must occur somewhere in the PDF's text, in no
    // particular order.
    struct TCase
    {
        GUID type;
        const char *file;
        QStringList texts;
    };
    const QList<TCase> cases{
        {IID_TDTSReport,
         "dts-form1",
         {QStringLiteral("ДЕКЛАРАЦИЯ ТАМОЖЕННОЙ СТОИМОСТИ (ДТС-1)"), QStringLiteral("ПРОДАВЕЦ-ГМБХ"),
          QStringLiteral("ПОКУПАТЕЛЬ-ООО"), QStringLiteral("ДОБАВОЧНЫЙ ЛИСТ К ДТС-1"), QStringLiteral("2000"),
          QStringLiteral("СВЕДЕНИЯ-2")}},
        {IID_TKDTReport,
         "kdt-latest",
         {QStringLiteral("10702020/100125/0000036/02"), QStringLiteral("9403609000")}},
        {IID_TOpisReport,
         "opis",
         {QStringLiteral("ОПИСЬ ДОКУМЕНТОВ"), QStringLiteral("ИНВОЙС-77"), QStringLiteral("ПЕРЕВОЗЧИК-АО"),
          QStringLiteral("Сидоров И. П.")}},
        {IID_TDCLListReport,
         "goods-list",
         {QStringLiteral("СПИСОК ТОВАРОВ ПО ДТ"), QStringLiteral("СТУЛ-БУКОВЫЙ")}},
        {IID_TDCLEnumReport,
         "goods-enum",
         {QStringLiteral("ПЕРЕЧЕНЬ ТОВАРОВ ПО ДТ"), QStringLiteral("СТОЛ-ДУБОВЫЙ")}},
        {IID_TZVReport,
         "release-application",
         {QStringLiteral("ЗАЯВЛЕНИЕ О ВЫПУСКЕ"), QStringLiteral("КОНТРАКТ-5"), QStringLiteral("Все товары"),
          QStringLiteral("См. графу 2 заявления")}},
        {IID_TDTSDetails,
         "dts-details",
         {QStringLiteral("ДЕТАЛИЗАЦИЯ РАСХОДОВ"), QStringLiteral("847130002")}},
        {IID_TDocumentSet,
         "document-set",
         {QStringLiteral("ДОБАВОЧНЫЙ ЛИСТ К ДТС-1"), QStringLiteral("10702020/100125/0000036/02"),
          QStringLiteral("ОПИСЬ ДОКУМЕНТОВ")}},
    };
    for (const TCase &c : cases) {
        const QString file = folder + QStringLiteral("/%1.pdf").arg(QLatin1String(c.file));
        SCOPED_TRACE(c.file);
        // Parameter names and values are two parallel lists: the value at index 0 belongs to "ND".
        // A failed export ends the scenario, as there would be no PDF to read.
        ASSERT_EQ(ExportReport(c.type, file, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
        // simplified() turns runs of spaces and line breaks into one space, so "ОПИСЬ
        // ДОКУМЕНТОВ" from the page layout matches the expected phrase with its single space.
        const QString text = PdfText(file).simplified();
        // Case is ignored, so a heading matches whether the form prints it in capitals or not.
        // EXPECT rather than ASSERT lets the remaining phrases be checked too, and the failure
        // prints the complete text that was found.
        for (const QString &t : c.texts)
            EXPECT_TRUE(text.contains(t, Qt::CaseInsensitive)) << c.file << ": " << t.toStdString() << "\n"
                                                               << text.toStdString();
        PdfImages(file);
    }
    // PdfImages reports nothing itself, so the first page of the first case is looked for here.
    // The name holds as long as that document has fewer than ten pages, because pdftoppm pads the
    // page number with zeros from ten pages on.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/dts-form1-1.png")));
}

DCL_REPORTS_TEST(TDeclarationDocumentsPdf, PrintTheFixturesTexts, DocumentsPdfScenario)

// What the main menu's "ДТС", "Опись" and "Пакет документов" call of the
// program's services, answered by the report list module and the preview.
void MainMenuDocumentsScenario(TDclReportsDb &r)
{
    FillDocuments(r);
    // Reset before the module is created, so that whatever the global held up to now does not
    // carry over into this scenario.
    dmReports = nullptr;
    const auto module = MakeCom<TZRNReportListManager>();
    module->Initialize();
    // The module is connected to the fixture's server before the first PrintReport call; without a
    // connection the cases below would have nothing to show, hence the ASSERT.
    ASSERT_EQ(module->Connect(static_cast<IZRNServer *>(r.db.w.server.get())), S_OK);
    TMainServices services;
    TDialogAnswers dialogs;
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    // `documents` holds the captions the preview must list, in their order, and `pages` is the
    // page count of the preview as a whole.
    struct TCase
    {
        GUID type;
        const char *picture;
        QStringList documents;
        int pages;
    };
    const QString number = QStringLiteral("10702020/100125/0000036");
    // The document set is expected as one document under the declaration's number, although it has
    // six pages; its parts do not get captions of their own.
    for (const TCase &c :
         {TCase{IID_TDTSReport, "menu-dts", {QStringLiteral("ДТС ") + number}, 2},
          TCase{IID_TOpisReport, "menu-opis", {QStringLiteral("Опись документов")}, 1},
          TCase{IID_TDocumentSet, "menu-document-set", {QStringLiteral("ДТ ") + number}, 6}}) {
        SCOPED_TRACE(c.picture);
        ASSERT_EQ(services.PrintReport(c.type, {QStringLiteral("ND")}, {BoxTextsNd()}), S_OK);
        // A message shown in place of the print would land in `dialogs`, so its text becomes the
        // failure message.
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'\n').toStdString();
        TfrxPreviewWindow *preview = r.manager->Preview();
        ASSERT_TRUE(preview);
        EXPECT_TRUE(preview->isVisible());
        QStringList captions;
        // Documents are counted from 0 here, while the pages further down are counted from 1.
        for (int i = 0; i < preview->DocumentCount(); ++i)
            captions << preview->DocumentCaption(i);
        EXPECT_EQ(captions, c.documents);
        EXPECT_EQ(preview->PageCount(), c.pages);
        // A fixed window size with the page fitted into it gives pictures of the same size from
        // run to run.
        preview->resize(1100, 1000);
        preview->FitPage();
        for (int page = 1; page <= preview->PageCount(); ++page) {
            preview->SetPage(page);
            // Lets the preview handle its pending repaint before the picture is taken; otherwise
            // the picture could still show the previous page.
            QCoreApplication::processEvents();
            SaveWidgetScreenshot(
                preview, folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(c.picture)).arg(page));
        }
        // The next case checks that the preview is visible. If this one stayed open, that check
        // would pass even when the next call opened nothing.
        preview->close();
    }
}

DCL_REPORTS_TEST(TMainServicesPrintDocuments, OpensThePreviewOfTheDocuments, MainMenuDocumentsScenario)

} // namespace
