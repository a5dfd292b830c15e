// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxprinter.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"
#include "services/config/programsettings.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QAction>
#include <QtCore/QStandardPaths>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QListWidget>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace {

// Gives the test framework a UTF-8 string, so a failed comparison prints Russian text readably.
std::string Str(const QString &s)
{
    return s.toStdString();
}

// The texts of all memos of a page, in the order they were placed.
QStringList MemoTexts(const TfrxPreparedPage &page)
{
    QStringList out;
    for (const TfrxPreparedObject &o : page.objects)
        if (o.kind == TfrxPreparedObject::Memo)
            out << o.text;
    return out;
}

// Answers the first object of that name, or null. A band printed several times places its objects
// several times, so later ones are not reached. The pointer leads into the page and must not be
// used after the report is prepared again.
const TfrxPreparedObject *FindPrepared(const TfrxPreparedPage &page, const QString &name)
{
    for (const TfrxPreparedObject &o : page.objects)
        if (o.name == name)
            return &o;
    return nullptr;
}

// Declarations and goods of two declarations; a third declaration has no goods.
class TfrxReportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_decl.FieldDefs().Add(QStringLiteral("ND"), ftString, 30);
        m_decl.CreateDataSet();
        for (const char *nd :
             {"10000001/010125/0000001", "10000001/010125/0000002", "10000001/010125/0000003"})
            Append(m_decl, {{QStringLiteral("ND"), QString::fromLatin1(nd)}});
        m_goods.FieldDefs().Add(QStringLiteral("ND"), ftString, 30);
        m_goods.FieldDefs().Add(QStringLiteral("GRP"), ftString, 10);
        m_goods.FieldDefs().Add(QStringLiteral("NAME"), ftString, 40);
        m_goods.FieldDefs().Add(QStringLiteral("QTY"), ftInteger);
        m_goods.CreateDataSet();
        const struct
        {
            const char *nd, *grp, *name;
            // The rows are stored already sorted by declaration and group, so equal groups stand
            // together. Only 150 is large enough to bring out the template's "Много" text.
            int qty;
        } goods[] = {{"10000001/010125/0000001", "A", "Стол", 2},
                     {"10000001/010125/0000001", "A", "Стул", 4},
                     {"10000001/010125/0000001", "B", "Лампа", 150},
                     {"10000001/010125/0000002", "A", "Шкаф", 1}};
        for (const auto &g : goods)
            Append(m_goods, {{QStringLiteral("ND"), QString::fromLatin1(g.nd)},
                             {QStringLiteral("GRP"), QString::fromLatin1(g.grp)},
                             {QStringLiteral("NAME"), QString::fromUtf8(g.name)},
                             {QStringLiteral("QTY"), g.qty}});
    }

    static void Append(TDataSet &ds, const QVariantMap &values)
    {
        ds.Append();
        // The map is walked in the order of its keys, not as written by the caller; that does no
        // harm, since all fields are set between Append and Post.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ds.FieldByName(it.key())->SetAsVariant(it.value());
        ds.Post();
    }

    // The shipped template with every object kind, over the two data sets.
    void LoadAllObjects()
    {
        // DECLDESK_SOURCE_DIR must name the source tree, or the template is not found.
        LoadReportFromFile(m_report,
                           QString::fromLocal8Bit(qgetenv("DECLDESK_SOURCE_DIR")) +
                               QStringLiteral("/resources/reports/frx_all_objects.xml"),
                           QStringLiteral("Опись товаров"));
        m_report.AddDataSet(&m_declSet);
        m_report.AddDataSet(&m_goodsSet);
        m_report.Functions().Add(QStringLiteral("function GET_TITLE: String"), QStringLiteral("DECL"));
        // One handler serves every declared function and tells them apart by the upper-cased name;
        // any other name gets an invalid value.
        m_report.Functions().SetHandler([](const QString &name, const QVariantList &) -> QVariant {
            return name == QLatin1String("GET_TITLE") ? QVariant(QStringLiteral("проверка")) : QVariant();
        });
    }

    // A one-page report built in code: a master band over Decl with one memo.
    TfrxMemoView *SimpleReport(const QString &text)
    {
        // Object names are fixed, so call this once per test. The memo is returned for tests to
        // change its text; they reach the band and the page through Parent().
        auto *page = m_report.Add<TfrxReportPage>(QStringLiteral("Page1"));
        auto *band = page->Add<TfrxMasterData>(QStringLiteral("Master"));
        // The band keeps only the name. It is looked up when the report is prepared, so the data
        // set itself may be added later, as it is below.
        band->SetDataSetName(QStringLiteral("Decl"));
        band->SetHeight(6);
        auto *memo = band->Add<TfrxMemoView>(QStringLiteral("Memo1"));
        memo->SetBounds(0, 0, 100, 6);
        memo->SetText(text);
        m_report.AddDataSet(&m_declSet);
        return memo;
    }

    TDataSet m_decl;
    TDataSet m_goods;
    // Wraps the table by address. The order of these members matters: the report is destroyed
    // first, then the wrappers, then the tables they point to.
    TfrxDBDataset m_declSet{&m_decl, QStringLiteral("Decl")};
    TfrxDBDataset m_goodsSet{&m_goods, QStringLiteral("Goods")};
    TfrxReport m_report;
};

using TfrxPrepareReport = TfrxReportFixture;

TEST_F(TfrxPrepareReport, PrintsBandsOverMasterDetailGroupsAndHandlers)
{
    LoadAllObjects();
    // PrepareReport answers the number of pages it made.
    ASSERT_EQ(PrepareReport(m_report), 1);
    const TfrxPreparedPage &page = m_report.PreparedPages().Page(0);
    const QStringList texts = MemoTexts(page);
    // Title, page header, then per declaration with goods: its groups and lines;
    // the third declaration has no goods and is left out.
    const QStringList expected{QStringLiteral("Отчет о товарах: проверка"),
                               QStringLiteral("Страница 1 из 1"),
                               QStringLiteral("Декларация 10000001/010125/0000001"),
                               QStringLiteral("Группа A"),
                               QStringLiteral("1"),
                               QStringLiteral("Стол"),
                               QStringLiteral("2,00"),
                               QStringLiteral("2"),
                               QStringLiteral("Стул"),
                               QStringLiteral("4,00"),
                               QStringLiteral("Конец группы"),
                               QStringLiteral("Группа B"),
                               QStringLiteral("3"),
                               QStringLiteral("Лампа"),
                               QStringLiteral("150,00"),
                               QStringLiteral("Много: 150"),
                               QStringLiteral("Конец группы"),
                               QStringLiteral("Декларация 10000001/010125/0000002"),
                               QStringLiteral("Группа A"),
                               QStringLiteral("1"),
                               QStringLiteral("Шкаф"),
                               QStringLiteral("1,00"),
                               QStringLiteral("Конец группы"),
                               QStringLiteral("Экземпляр [COPYNAME#]")};
    // The whole list is compared, so a missing, extra or misplaced memo fails. The line number
    // runs on through the groups of one declaration ("Лампа" in group B is 3) and starts again at
    // 1 for the next one. The copy name stays a placeholder, because copies are known only at
    // printing.
    EXPECT_EQ(texts, expected);

    // Bands follow each other down the page; the footer sits at the bottom margin.
    const TfrxPreparedObject *first = FindPrepared(page, QStringLiteral("zrnND"));
    const TfrxPreparedObject *copyNo = FindPrepared(page, QStringLiteral("CopyNo"));
    ASSERT_TRUE(first && copyNo);
    EXPECT_DOUBLE_EQ(first->rect.top(), 10 + 14 + 8 + 2);
    // The sheet is 297 mm high with a 10 mm margin, so an 8 mm footer starts at 279 mm.
    EXPECT_DOUBLE_EQ(copyNo->rect.top(), 297 - 10 - 8);
    const TfrxPreparedObject *qr = FindPrepared(page, QStringLiteral("zrnQR"));
    ASSERT_TRUE(qr);
    // The smallest QR symbol has 21 modules a side, so more than 20 means a real symbol was
    // encoded.
    EXPECT_GT(qr->modules, 20);
    // The mark splits filled-in data from the form's own drawing; on a pre-printed form only the
    // data is rendered.
    EXPECT_TRUE(qr->isData);
    EXPECT_FALSE(FindPrepared(page, QStringLiteral("HeaderLine"))->isData);

    // The handler's changes were made to the design objects only for the run.
    auto *warn = static_cast<TfrxMemoView *>(m_report.FindObject(QStringLiteral("Warn")));
    EXPECT_TRUE(warn->Visible());
    EXPECT_EQ(Str(warn->Text()), "");
}

TEST_F(TfrxPrepareReport, StretchesSplitsAndStartsNewPages)
{
    TfrxMemoView *memo = SimpleReport(QStringLiteral("[Decl.\"ND\"]"));
    // The casts are unchecked and rely on SimpleReport nesting the memo in a data band and the
    // band in a page.
    auto *band = static_cast<TfrxDataBand *>(memo->Parent());
    auto *page = static_cast<TfrxReportPage *>(band->Parent());
    page->SetPaperSize(100, 60); // 40 mm of printable height

    // A band per page.
    band->SetStartNewPage(true);
    // Three declarations give three pages: no empty page comes before the first band.
    EXPECT_EQ(PrepareReport(m_report), 3);
    band->SetStartNewPage(false);
    // Three bands of 6 mm take 18 of the 40 mm, so they share a page.
    EXPECT_EQ(PrepareReport(m_report), 1);

    // A memo of 30 lines stretches its band beyond one page: split when allowed.
    QStringList lines;
    // Numbered lines make a lost, repeated or swapped line visible in the comparison below.
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("Строка %1").arg(i);
    memo->SetText(lines.join(QLatin1Char('\n')));
    memo->SetStretchMode(smActualHeight);
    band->SetStretched(true);
    band->SetAllowSplit(true);
    // Leaves one declaration, so the thirty lines are printed once and not three times.
    m_decl.SetFilter(QStringLiteral("ND = '10000001/010125/0000001'"));
    m_decl.SetFiltered(true);
    const int pages = PrepareReport(m_report);
    // The exact count depends on the height of the font's lines, which differs between machines,
    // so only the split itself is required.
    EXPECT_GE(pages, 2);
    QStringList printed;
    for (const TfrxPreparedPage &p : m_report.PreparedPages().Pages()) {
        for (const TfrxPreparedObject &o : p.objects) {
            // Each piece of the split memo carries its own share of the lines; joined over the
            // pages they must give the original list.
            printed << o.lines;
            // The 60 mm sheet less its 10 mm bottom margin ends at 50 mm; the small addition
            // allows for floating point rounding.
            EXPECT_LE(o.rect.bottom(), 50 + 1e-6) << "below the bottom margin";
        }
    }
    EXPECT_EQ(printed, lines); // every line once, in order

    // Without split the band goes whole onto the next page, cut at the paper's edge.
    band->SetAllowSplit(false);
    memo->SetText(QStringLiteral("x"));
    auto *title = page->Add<TfrxReportTitle>(QStringLiteral("Title"));
    // The title takes 35 of the 40 mm. The 5 mm left are less than the band's own 6 mm, so the
    // band cannot begin on the first page.
    title->SetHeight(35);
    title->SetTop(-1);
    memo->SetText(QStringLiteral("a\nb\nc"));
    EXPECT_EQ(PrepareReport(m_report), 2);
    // The second page holds one memo with all three lines together, so the band was moved and not
    // divided.
    EXPECT_EQ(MemoTexts(m_report.PreparedPages().Page(1)), QStringList{QStringLiteral("a\nb\nc")});
}

TEST_F(TfrxPrepareReport, PrintsFixedRowsAndCountsPagesInTwoPasses)
{
    auto *page = m_report.Add<TfrxReportPage>(QStringLiteral("Page1"));
    // The two 10 mm margins come off the 40 mm height.
    page->SetPaperSize(100, 40); // 20 mm printable
    auto *rows = page->Add<TfrxMasterData>(QStringLiteral("Rows"));
    // Without a data set the band repeats a fixed number of times. Four rows of 5 mm fill a page,
    // so seven rows make 4 + 3 on two pages.
    rows->SetRowCount(7);
    rows->SetHeight(5);
    auto *memo = rows->Add<TfrxMemoView>(QStringLiteral("Row"));
    memo->SetBounds(0, 0, 80, 5);
    memo->SetText(QStringLiteral("[Line#] / [Page#] / [TotalPages#]"));
    // The total is known only when all pages have been laid out, so a second pass is needed to put
    // it into the text.
    m_report.SetDoublePass(true);
    EXPECT_EQ(PrepareReport(m_report), 2);
    EXPECT_EQ(Str(MemoTexts(m_report.PreparedPages().Page(1)).last()), "7 / 2 / 2");
    m_report.SetDoublePass(false);
    PrepareReport(m_report);
    // One pass: the page count is left for printing, and 0 inside expressions.
    EXPECT_EQ(Str(MemoTexts(m_report.PreparedPages().Page(0)).first()), "1 / 1 / [TotalPages#]");
    // An expression needs a number at once, so here the placeholder cannot be left in the text for
    // later as it was above.
    memo->SetText(QStringLiteral("[Line#] / [Page#] / [TotalPages# + 0]"));
    PrepareReport(m_report);
    EXPECT_EQ(Str(MemoTexts(m_report.PreparedPages().Page(0)).first()), "1 / 1 / 0");
    // With two passes the same expression gets the true total: 2 + 0 is 2.
    m_report.SetDoublePass(true);
    PrepareReport(m_report);
    EXPECT_EQ(Str(MemoTexts(m_report.PreparedPages().Page(0)).first()), "1 / 1 / 2");
}

TEST_F(TfrxPrepareReport, RaisesClearErrorsForBadTemplates)
{
    struct TCase
    {
        const char *text;
        const char *message;
    };
    TfrxMemoView *memo = SimpleReport(QString());
    // The variable refers to itself. Nothing uses it until the [Loop] case after the table, which
    // must end in an error and not in endless evaluation.
    m_report.Variables().insert(QStringLiteral("Loop"), QStringLiteral("Loop + 1"));
    // G32 is declared, so its call gets as far as the handler, while NOSUCH fails before that. The
    // handler's error comes back wrapped, with the function's name in front and its own text in
    // brackets.
    m_report.Functions().Add(QStringLiteral("function G32(Index: Integer): String"));
    m_report.Functions().SetHandler([](const QString &, const QVariantList &) -> QVariant {
        throw EZRNError(QStringLiteral("нет данных"));
    });
    // Goods is unknown here although the fixture has such a wrapper, since SimpleReport adds only
    // Decl to the report.
    for (const TCase &c : {TCase{"[NOSUCH(1)]", "Неизвестная функция: NOSUCH"},
                           TCase{"[Goods.\"NAME\"]", "Неизвестный набор данных: Goods"},
                           TCase{"[Decl.\"G99\"]", "Поле \"G99\" не найдено в наборе данных \"Decl\""},
                           TCase{"[G32(1)]", "Ошибка при вызове функции G32 (нет данных)"},
                           TCase{"[1 +]", "Ошибка в выражении \"1 +\": неожиданный конец выражения"}}) {
        memo->SetText(QString::fromUtf8(c.text));
        try {
            PrepareReport(m_report);
            // Reached only when nothing was raised. It records a failure without leaving the test,
            // so the remaining cases still run.
            ADD_FAILURE() << "prepared " << c.text;
        } catch (const EZRNError &e) {
            EXPECT_EQ(Str(e.message()), c.message);
        }
        EXPECT_EQ(Str(memo->Text()), c.text); // the design text survives the failure
        // A failed run leaves no half-made pages that could be shown or printed.
        EXPECT_TRUE(m_report.PreparedPages().IsEmpty());
    }
    memo->SetText(QStringLiteral("[Loop]"));
    try {
        PrepareReport(m_report);
        ADD_FAILURE() << "no error for a recursion";
    } catch (const EZRNError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("рекурсия"))) << Str(e.message());
    }
    // The text is cleared first; otherwise the recursion could raise again and hide the error
    // about the data set.
    memo->SetText(QString());
    static_cast<TfrxDataBand *>(memo->Parent())->SetDataSetName(QStringLiteral("Missing"));
    try {
        PrepareReport(m_report);
        ADD_FAILURE() << "no error for an unknown data set";
    } catch (const EZRNError &e) {
        EXPECT_EQ(Str(e.message()), "Набор данных \"Missing\" бэнда Master не найден");
    }
    // The band gets a valid data set back, so that the next error can come only from the handler's
    // name.
    static_cast<TfrxDataBand *>(memo->Parent())->SetDataSetName(QStringLiteral("Decl"));
    memo->SetOnBeforePrint(QStringLiteral("NoHandler"));
    try {
        PrepareReport(m_report);
        ADD_FAILURE() << "no error for an unknown handler";
    } catch (const EZRNError &e) {
        EXPECT_EQ(Str(e.message()), "Обработчик NoHandler не найден в сценарии отчета");
    }
}

TEST_F(TfrxPrepareReport, AsksTheHostForUnknownNamesAndReportsProgress)
{
    // The name is no data set field, variable or function of this report, so the engine has to ask
    // the host for it.
    SimpleReport(QStringLiteral("[ND_FROM_HOST]"));
    QList<int> progress;
    TfrxPrepareHooks hooks;
    hooks.getValue = [](const QString &name, QVariant &value) {
        // Answering false tells the engine that the host does not know the name either.
        if (name != QLatin1String("ND_FROM_HOST"))
            return false;
        value = QStringLiteral("из хоста");
        return true;
    };
    hooks.progress = [&](int page) { progress << page; };
    PrepareReport(m_report, hooks);
    EXPECT_EQ(MemoTexts(m_report.PreparedPages().Page(0)).first(), QStringLiteral("из хоста"));
    // Called once for the one page, with page numbers counted from 1.
    EXPECT_EQ(progress, QList<int>{1});
}

TEST(TfrxPreparedPages, SurviveTheCacheFileAndTakeTheTotalPages)
{
    TTestWorkplace workplace;
    TfrxPreparedPages pages;
    TfrxPreparedPage &p = pages.AddPage(210, 297, poPortrait);
    TfrxPreparedObject memo;
    memo.name = QStringLiteral("zrnTotal");
    memo.text = QStringLiteral("из [TotalPages#]");
    // The memo carries its text twice, whole and broken into lines; the replacement further down
    // must reach both.
    memo.lines = QStringList{memo.text};
    memo.rect = QRectF(10, 10, 50, 5);
    memo.isData = true;
    p.objects.push_back(memo);
    TfrxPreparedObject qr;
    qr.kind = TfrxPreparedObject::Barcode;
    // The call returns the symbol's bits and writes its side length through the pointer.
    qr.data = EncodeFrxQRCode(QStringLiteral("10000001/010125/0000001"), &qr.modules);
    p.objects.push_back(qr);
    // The reference p is not used after this point, so it does not matter whether adding a page
    // moves the earlier ones.
    pages.AddPage(297, 210, poLandscape);

    const QString file = QDir::tempPath() + QStringLiteral("/00000001_000_blank.fp3");
    pages.SaveToFile(file);
    TfrxPreparedPages loaded;
    loaded.LoadFromFile(file);
    ASSERT_EQ(loaded.Count(), 2);
    // The landscape page comes back second and still landscape, so both the order and the
    // orientation are kept.
    EXPECT_EQ(loaded.Page(1).orientation, poLandscape);
    ASSERT_EQ(loaded.Page(0).objects.size(), 2u);
    EXPECT_EQ(loaded.Page(0).objects[1].data, qr.data);
    // The token is written in capitals while the page holds [TotalPages#], so it must be found
    // regardless of letter case.
    loaded.ReplaceText(QStringLiteral("[TOTALPAGES#]"), QStringLiteral("7"));
    EXPECT_EQ(Str(loaded.Page(0).objects[0].text), "из 7");
    EXPECT_EQ(Str(loaded.Page(0).objects[0].lines.first()), "из 7");

    QFile junk(file);
    // Opening for writing empties the file, so nothing of the valid pages is left to be read.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not prepared pages");
    // Closing writes the buffered text out before the load below reads the file.
    junk.close();
    EXPECT_THROW(loaded.LoadFromFile(file), EZRNError);
    EXPECT_EQ(loaded.Count(), 2); // kept after a failed load
}

// ---- output ----

QString RunTool(const QString &program, const QStringList &args)
{
    // Answers the tool's standard output as UTF-8. A tool that cannot start, runs longer than a
    // minute or exits with an error gives an empty string, so the caller's own checks on the text
    // fail.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the count from the "Pages:" line of pdfinfo; the label is six characters long, hence
// mid(6). Without such a line, or when the tool fails, the answer is -1, which matches no expected
// count.
int PdfPageCount(const QString &file)
{
    const QString info = RunTool(QStringLiteral("pdfinfo"), {file});
    for (const QString &line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

QString ArtifactFolder()
{
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts"));
    // Creates missing parent folders as well and succeeds when the folder already exists, so each
    // test may call this.
    QDir().mkpath(folder);
    return folder;
}

using TfrxReportOutput = TfrxReportFixture;

TEST_F(TfrxReportOutput, ExportsPdfWithTheTextAndPrintsToAPdfPrinterWithCopies)
{
    // The PDF is checked with outside tools, so the test is skipped where they are missing.
    // pdfinfo comes from the same package and is not looked for separately.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils is not installed";
    LoadAllObjects();
    PrepareReport(m_report);
    const QString pdf = ArtifactFolder() + QStringLiteral("/all_objects.pdf");
    ExportFrxToPdf(m_report.PreparedPages(), pdf, m_report.Name());
    EXPECT_EQ(PdfPageCount(pdf), 1);
    // The layout option keeps the columns of a row on one line of text, and the dash sends the
    // result to standard output, where RunTool reads it.
    const QString text =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // "Итог: проверка" is not among the memo texts of the prepared page, so finding it shows that
    // another kind of object is exported too. "Экземпляр 1" shows the copy placeholder filled in
    // during export.
    for (const char *expected :
         {"Отчет о товарах: проверка", "Страница 1 из 1", "Декларация 10000001/010125/0000001", "Лампа",
          "150,00", "Много: 150", "Итог: проверка", "Экземпляр 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << Str(text);
    // The third declaration has no goods, so its number must not get into the file.
    EXPECT_FALSE(text.contains(QStringLiteral("0000003")));
    // The row's columns stay on one line in layout order.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("3\\s+Лампа\\s+150,00\\s+Много: 150"))))
        << Str(text);

    // through the printer library, as the program prints
    const QString printed = ArtifactFolder() + QStringLiteral("/all_objects_printed.pdf");
    TfrxPrintOptions options;
    options.copies = 2;
    // The callback sets up the printer before the job starts. It turns the output into a PDF file,
    // so the real printing path runs without a device.
    FrxPrinterLibrary().print(
        m_report.PreparedPages(), QString(),
        [&printed](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
        },
        options);
    // One page in two copies gives two pages, and each copy carries its own number in the text
    // checked below.
    EXPECT_EQ(PdfPageCount(printed), 2);
    const QString printedText =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), printed, QStringLiteral("-")});
    EXPECT_TRUE(printedText.contains(QStringLiteral("Экземпляр 1")));
    EXPECT_TRUE(printedText.contains(QStringLiteral("Экземпляр 2")));

    // With no pages there is nothing to export, and that raises instead of writing an empty file.
    EXPECT_THROW(ExportFrxToPdf(TfrxPreparedPages(), pdf), EZRNError);
    EXPECT_THROW(ExportFrxToPdf(m_report.PreparedPages(), QStringLiteral("/nonexistent-folder/x.pdf")),
                 EZRNError);
}

TEST_F(TfrxReportOutput, RendersThePageAndOnlyTheDataOnAPrePrintedForm)
{
    LoadAllObjects();
    PrepareReport(m_report);
    const TfrxPreparedPage &page = m_report.PreparedPages().Page(0);
    const double dpi = 100;
    const QImage full = RenderFrxPageImage(page, dpi);
    full.save(ArtifactFolder() + QStringLiteral("/all_objects_page1.png"));
    const TfrxPreparedObject *qr = FindPrepared(page, QStringLiteral("zrnQR"));
    const TfrxPreparedObject *line = FindPrepared(page, QStringLiteral("HeaderLine"));
    const TfrxPreparedObject *logo = FindPrepared(page, QStringLiteral("Logo"));
    ASSERT_TRUE(qr && line && logo);
    // Counts the pixels darker than middle grey inside a rectangle given in millimetres, moved by
    // dx and dy. At 100 dpi a millimetre is about 3.94 pixels. The area is widened by one pixel on
    // each side, so rounding does not lose a thin line, and clipped to the image, so no pixel
    // outside it is read.
    auto darkPixels = [&](const QImage &img, const QRectF &mm, double dx = 0, double dy = 0) {
        const double k = dpi / 25.4;
        const QRect r = QRectF((mm.left() + dx) * k, (mm.top() + dy) * k, mm.width() * k, mm.height() * k)
                            .toAlignedRect()
                            .adjusted(-1, -1, 1, 1) &
                        img.rect();
        int dark = 0;
        // The bottom and right of a QRect are its last pixels, so both loops include them.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                dark += qGray(img.pixel(x, y)) < 128;
        return dark;
    };
    // Kept as the measure for the same code on the pre-printed form.
    const int qrDark = darkPixels(full, qr->rect);
    EXPECT_GT(qrDark, 100);                      // the code is drawn
    EXPECT_GT(darkPixels(full, line->rect), 20); // so are the header line
    EXPECT_GT(darkPixels(full, logo->rect), 20); // and the picture

    // The first image was made with default options and shows everything. These leave only the
    // data and move it 5 mm right and 3 mm down.
    TfrxRenderOptions blank;
    blank.printBlank = true;
    blank.offsetXmm = 5;
    blank.offsetYmm = 3;
    const QImage form = RenderFrxPageImage(page, dpi, blank);
    EXPECT_EQ(darkPixels(form, logo->rect), 0); // the form's own objects are on the paper already
    // The offsets come to about 19.7 and 11.8 pixels. The code then falls differently on the pixel
    // grid, so a tenth of the count is allowed as difference.
    EXPECT_NEAR(darkPixels(form, qr->rect, 5, 3), qrDark, qrDark / 10); // data moved by the user's offsets
}

TEST_F(TfrxReportOutput, PreviewNavigatesZoomsReloadsAndExports)
{
    LoadAllObjects();
    PrepareReport(m_report);
    // The preview gets copies of the pages, independent of those inside the report.
    auto first = std::make_shared<TfrxPreparedPages>(m_report.PreparedPages());
    auto rows = std::make_shared<TfrxPreparedPages>();
    // The one-page document is appended three times, so this one has three pages to turn.
    for (int i = 0; i < 3; ++i)
        rows->Append(*first);

    TfrxPreviewWindow preview;
    preview.resize(900, 700);
    int reloads = 0;
    // The window asks this handler for its documents at each reload; the counter shows how often
    // it did.
    preview.SetReloadHandler([&](TfrxPreviewWindow &w) {
        ++reloads;
        w.AddDocument(QStringLiteral("Опись товаров"), first);
        w.AddDocument(QStringLiteral("Три копии"), rows);
    });
    preview.Reload();
    preview.show();
    ASSERT_EQ(preview.DocumentCount(), 2);
    // Found by its object name, as the actions are later, so renaming these objects breaks the
    // test.
    auto *list = preview.findChild<QListWidget *>(QStringLiteral("lbDocuments"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Три копии"));
    // Pages count from 1, while documents and list rows count from 0.
    EXPECT_EQ(preview.CurrentPage(), 1);

    // Choosing a row in the list must switch the document, just as a user's click does.
    list->setCurrentRow(1);
    EXPECT_EQ(preview.CurrentDocument(), 1);
    EXPECT_EQ(preview.PageCount(), 3);
    preview.LastPage();
    EXPECT_EQ(preview.CurrentPage(), 3);
    // Already on the last page, the call changes nothing.
    preview.NextPage();
    EXPECT_EQ(preview.CurrentPage(), 3);
    // Goes through the action and not the method, so the connection between them is tested too.
    preview.findChild<QAction *>(QStringLiteral("actPrior"))->trigger();
    EXPECT_EQ(preview.CurrentPage(), 2);
    preview.SetZoom(100);
    // The zoom is limited to 8, however large the value asked for.
    EXPECT_EQ(preview.Zoom(), 8);
    preview.FitPage();
    EXPECT_LT(preview.Zoom(), 1);

    preview.Reload(); // keeps the place
    // The first reload filled the window and this one is the second. The document and page chosen
    // before it must still be current.
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(preview.CurrentDocument(), 1);
    EXPECT_EQ(preview.CurrentPage(), 2);

    list->setCurrentRow(0);
    preview.FitWidth();
    EXPECT_TRUE(SaveWidgetScreenshot(&preview, ArtifactFolder() + QStringLiteral("/preview.png")));

    TDialogAnswers answers;
    const QString exported = ArtifactFolder() + QStringLiteral("/preview_export");
    // A file left from an earlier run would make the check for its existence pass without any
    // export.
    QFile::remove(exported + QStringLiteral(".pdf"));
    // The name is given without an extension, so the export has to add ".pdf" itself.
    answers.answerFile(exported);
    EXPECT_TRUE(preview.ExportPdf());
    EXPECT_TRUE(QFile::exists(exported + QStringLiteral(".pdf"))); // the extension is added
    ASSERT_EQ(answers.fileRequests().size(), 1);
    EXPECT_EQ(answers.fileRequests()[0].title, QStringLiteral("Выберите имя файла для выгрузки в PDF"));
    answers.cancelFile();
    // A cancelled file dialog answers false and is not an error.
    EXPECT_FALSE(preview.ExportPdf());
}

// Regression: the preview opened 679x229 without a close button, ignored Esc,
// kept the program running after "Выход", and its PDF name carried the
// declaration number's "/" (a folder that does not exist).
TEST_F(TfrxReportOutput, PreviewOpensLargeClosesByEscOrItsButtonAndSuggestsAFileName)
{
    LoadAllObjects();
    PrepareReport(m_report);
    TfrxPreviewWindow preview;
    preview.AddDocument(QStringLiteral("ДТ 10000000/191226/0100002"),
                        std::make_shared<TfrxPreparedPages>(m_report.PreparedPages()));
    // With this attribute off, a preview left open does not keep the application running once its
    // other windows are closed.
    EXPECT_FALSE(preview.testAttribute(Qt::WA_QuitOnClose));
    preview.show();
    const QRect area = preview.screen()->availableGeometry();
    // Measured against the screen at hand, so the check holds for any resolution.
    EXPECT_GE(preview.width(), area.width() / 2);
    EXPECT_GE(preview.height(), area.height() / 2);
    // Qt delivers keyboard shortcuts only in the active window, so the preview is made active
    // before the key is sent.
    QApplication::setActiveWindow(&preview);
    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible()) << "Esc closes it";
    // The window can be shown again because closing only hides it. It lives on the stack here, so
    // it must not delete itself on closing.
    preview.show();
    auto *close = preview.findChild<QAction *>(QStringLiteral("actClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
    close->trigger();
    EXPECT_FALSE(preview.isVisible());

    TDialogAnswers answers;
    answers.cancelFile();
    // The dialog is cancelled, but its request is still recorded, and the suggested name and
    // folder are read from there.
    EXPECT_FALSE(preview.ExportPdf());
    ASSERT_EQ(answers.fileRequests().size(), 1);
    // The two slashes of the declaration number would be read as folders, so each becomes an
    // underscore.
    EXPECT_EQ(answers.fileRequests()[0].fileName, QStringLiteral("ДТ 10000000_191226_0100002.pdf"));
    EXPECT_EQ(answers.fileRequests()[0].initialFolder, SettingsWorkDirectory())
        << "never the program's folder";
    EXPECT_NE(QDir(SettingsWorkDirectory()), QDir(QCoreApplication::applicationDirPath()));
    // Outer spaces are cut off and each forbidden character becomes one underscore: the three
    // between c and d give "___", the two before e give "__".
    EXPECT_EQ(FrxPreviewPdfName(QStringLiteral(" a:b*c?\"<d>|e\\f ")), QStringLiteral("a_b_c___d__e_f.pdf"));
    // A name made only of dots would point to a folder, so a fixed name takes its place.
    EXPECT_EQ(FrxPreviewPdfName(QStringLiteral("..")), QStringLiteral("документ.pdf"));
}

TEST_F(TfrxReportOutput, PreviewShowsAnEditedTemplateFileAfterReload)
{
    TTestWorkplace workplace;
    SimpleReport(QStringLiteral("первый [Decl.\"ND\"]"));
    const QString file = QDir::tempPath() + QStringLiteral("/edited.xml");
    SaveReportToFile(m_report, file);
    TfrxPreviewWindow preview;
    // Loads the file into the report, prepares it and shows the pages; the window's reload then
    // repeats this from the same file.
    PreviewTemplateFile(preview, m_report, file, QStringLiteral("Правка"));
    ASSERT_EQ(preview.DocumentCount(), 1);
    EXPECT_EQ(preview.DocumentCaption(0), QStringLiteral("Правка"));
    EXPECT_TRUE(MemoTexts(m_report.PreparedPages().Page(0)).first().startsWith(QStringLiteral("первый")));

    // Looked up by name, since loading the template may have replaced the objects that
    // SimpleReport made.
    static_cast<TfrxMemoView *>(m_report.FindObject(QStringLiteral("Memo1")))
        ->SetText(QStringLiteral("второй"));
    SaveReportToFile(m_report, file);
    preview.findChild<QAction *>(QStringLiteral("actReload"))->trigger();
    // The new pages take the place of the old document and are not added beside it.
    EXPECT_EQ(preview.DocumentCount(), 1);
    EXPECT_EQ(MemoTexts(m_report.PreparedPages().Page(0)).first(), QStringLiteral("второй"));

    // A template broken while editing is reported, not fatal.
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The header is valid, but both elements are left open, so reading the XML must fail.
    broken.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<decldesk-report version=\"1\"><TfrxReport>");
    broken.close();
    // Made before the reload, so the error message is recorded here and the test does not wait for
    // someone to close a dialog.
    TDialogAnswers answers;
    preview.Reload();
    ASSERT_EQ(answers.texts().size(), 1);
    // The message names the template file, so the user knows which one to mend.
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Ошибка в шаблоне отчета ") + file))
        << Str(answers.texts().first());
}

} // namespace
