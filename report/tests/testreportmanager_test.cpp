// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/tests/cds_fixture.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/manager/customreport.h"
#include "report/manager/printcalls.h"
#include "report/tests/testreportmanager.h"
#include "report/tests/openedfiles.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxtemplate.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

namespace {

constexpr GUID IID_TestRatesType = MakeGUID("{5C3E2D7A-0B41-4C9E-9E5A-6F1D2B3C4A10}");
// No test registers this id, so it serves wherever an unknown type is needed.
constexpr GUID IID_TestNotRegistered = MakeGUID("{5C3E2D7A-0B41-4C9E-9E5A-6F1D2B3C4A11}");

// The currency-rate report as the tests print it: two data sets, three
// functions, a template file; records what the report manager asks of it.
class TRatesReport : public TZRNCustomReport, public IZRNPagedDocument, public IZRNBeforePrint
{
public:
    // An empty `blankField` sends the manager to `templateFile`. With a blank field that file is
    // ignored and `own`, which may be null, and the program's blanks decide.
    TRatesReport(TDataSet *rates, TDataSet *info, const QString &templateFile, TfrxReport *own = nullptr,
                 const QString &blankField = QString())
        : TZRNCustomReport(QStringLiteral("Курсы валют"), QStringLiteral("ПРОЧ_КУРСЫ_ВАЛЮТ"), blankField,
                           own),
          templateFile(templateFile)
    {
        // The template's bands and expressions find the data by these names, so they must match
        // what writeTemplate writes.
        AddDataSet(rates, QStringLiteral("Rates"));
        AddDataSet(info, QStringLiteral("Info"));
        // FAILS has to stay last: the package test removes the last declaration and still prints a
        // template that calls the other two.
        Functions << QStringLiteral("function GET_TITLE: String")
                  << QStringLiteral("function SUMMA(A: Integer; B: Integer): Integer")
                  << QStringLiteral("function FAILS: String");
    }
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    QString GetCaption() override { return QStringLiteral("Курсы валют на дату"); }
    QString GetTemplateFile() override { return templateFile; }
    HRESULT SetParams(IZRNArgs *args) override
    {
        calls << QStringLiteral("SetParams");
        // Tells a null argument object (-1) from an empty one (0); the initial -2 means SetParams
        // was not called.
        argCount = args ? args->GetCount() : -1;
        // The base class takes the arguments into fields such as ND, which GET_TITLE prints.
        return TZRNCustomReport::SetParams(args);
    }
    int HasData() override
    {
        // Recorded before answering, so a test sees the question even when the answer stops the
        // job.
        calls << QStringLiteral("HasData");
        return hasData;
    }
    HRESULT BeforePrepare() override
    {
        calls << QStringLiteral("BeforePrepare");
        return S_OK;
    }
    HRESULT AfterPrepare() override
    {
        calls << QStringLiteral("AfterPrepare");
        return S_OK;
    }
    HRESULT SetPageCount(int count) override
    {
        // The number is part of the recorded text, so one comparison checks both the place of the
        // call and the count.
        calls << QStringLiteral("SetPageCount %1").arg(count);
        return TZRNCustomReport::SetPageCount(count);
    }
    HRESULT BeforePrint() override
    {
        calls << QStringLiteral("BeforePrint");
        return S_OK;
    }
    // Recorded as the name and the number of arguments, for example "SUMMA 2", before the result
    // is worked out, so a failing call is recorded too.
    QVariant CallFunction(const QString &name, const QVariant &params) override
    {
        const QVariantList args = params.toList();
        calls << QStringLiteral("%1 %2").arg(name).arg(args.size());
        if (name == QLatin1String("GET_TITLE"))
            return QStringLiteral("Курсы ЦБ для %1").arg(ND);
        // The template calls SUMMA(2, 3), so 5 is expected wherever the title band prints.
        if (name == QLatin1String("SUMMA"))
            return args.at(0).toInt() + args.at(1).toInt();
        // FAILS ends here, as would any undeclared name. The engine puts this text in brackets
        // after its own message, which the bad input test compares in full.
        throw EZRNError(QStringLiteral("нет курса"));
    }

    // Public and read at each preparation, so a test can point a finished report at another file.
    QString templateFile;
    // The id the object answers to in QueryInterfaceMore. Tests change it before registering, so
    // that several reports of this class count as different types.
    GUID type = IID_TestRatesType;
    int hasData = 1;
    int argCount = -2; // of the last SetParams; -1 for none
    QStringList calls;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        // A report type is recognised by the object answering to its id. The id has no interface
        // of its own here, so the paged document pointer is returned for both.
        if (iid == type || iid == IID_IZRNPagedDocument) {
            *object = static_cast<IZRNPagedDocument *>(this);
            AddRef();
            return S_OK;
        }
        if (iid == IID_IZRNBeforePrint) {
            *object = static_cast<IZRNBeforePrint *>(this);
            AddRef();
            return S_OK;
        }
        return TZRNCustomReport::QueryInterfaceMore(iid, object);
    }
};

// Counts opened and closed update brackets separately, so a test can see that a bracket was closed
// after an error as well. `updating` can also be set by hand to play a bracket opened elsewhere.
class TFakeUpdatable : public TInterfacedObject<IZRNUpdatable>
{
public:
    HRESULT BeginUpdate() override
    {
        ++begun;
        updating = true;
        return S_OK;
    }
    HRESULT EndUpdate() override
    {
        ++ended;
        updating = false;
        return S_OK;
    }
    HRESULT IsUpdating() override { return updating ? S_OK : S_FALSE; }
    int begun = 0, ended = 0;
    bool updating = false;
};

// Keeps memos alone, page by page in the order the objects were prepared; tests rely on that order
// when they take the first text as the title.
QStringList reportPageTexts(const TfrxPreparedPages &pages)
{
    QStringList out;
    for (const TfrxPreparedPage &page : pages.Pages())
        for (const TfrxPreparedObject &o : page.objects)
            if (o.kind == TfrxPreparedObject::Memo)
                out << o.text;
    return out;
}

// Needs the pdftotext program on the path; "-" sends its text to standard output. If it cannot
// start, the result is empty and the checks for contained text fail.
QString pdfText(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class ReportManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager is built anew for each test, so no type, cached template or preview passes
        // from one to another.
        m_manager = MakeCom<TTestReportManager>();
        m_manager->Initialize();
        // This folder does not exist until a test creates it, so by default the program has no
        // blanks.
        m_manager->SetBlanksFolder(m_place.path(QStringLiteral("Blanks")));
        // The cast picks one of the manager's several interface bases, as the object cannot
        // convert to a single one by itself.
        m_host.add(static_cast<IZRNReportManager *>(m_manager.get()));
        m_host.add(m_config.get());
        m_host.add(m_updatable.get());
        // Two rates and one info row give two lines of the rates band and one of the info band in
        // each printed report.
        makeTable(m_rates, {{"CODE", ftString, 3}, {"RATE", ftFloat, 0}}, {{"840", 92.5}, {"978", 100.25}});
        makeTable(m_info, {{"TITLE", ftString, 40}}, {{QStringLiteral("Официальные курсы")}});
        m_templateFile = writeTemplate(QStringLiteral("rates.xml"), QStringLiteral("[GET_TITLE]"),
                                       QStringLiteral("Rates"));
    }

    struct TColumn
    {
        const char *name;
        TFieldType type;
        int size;
    };
    // Fills the table in memory: definitions first, as CreateDataSet builds the fields from them,
    // then the rows. The values of a row go by position, so they must follow the order of the
    // columns.
    static void makeTable(TDataSet &table, std::initializer_list<TColumn> columns,
                          std::initializer_list<QVariantList> rows)
    {
        for (const TColumn &c : columns)
            table.FieldDefs().Add(QString::fromLatin1(c.name), c.type, c.size);
        table.CreateDataSet();
        for (const QVariantList &row : rows) {
            table.Append();
            for (int i = 0; i < row.size(); ++i)
                table.Fields(i)->SetAsVariant(row.at(i));
            table.Post();
        }
    }

    // A template: a title with `title` and the sum of two, a band over
    // `dataSet`'s CODE and RATE, a band over Info.
    QString writeTemplate(const QString &name, const QString &title, const QString &dataSet)
    {
        // Built from engine objects and saved by the engine's own writer, so the tests hold no
        // template text that could fall behind the format.
        TfrxReport report;
        auto *page = report.Add<TfrxReportPage>(QStringLiteral("Page1"));
        auto *header = page->Add<TfrxReportTitle>(QStringLiteral("Title"));
        // The title covers 0 to 10, which holds two memos of height 5; the rates band takes 12 to
        // 18 and the info band starts at 20, so the bands do not overlap.
        header->SetHeight(10);
        auto *memo = header->Add<TfrxMemoView>(QStringLiteral("zrnTitle"));
        memo->SetBounds(0, 0, 120, 5);
        memo->SetText(title);
        auto *sum = header->Add<TfrxMemoView>(QStringLiteral("zrnSum"));
        sum->SetBounds(0, 5, 60, 5);
        sum->SetText(QStringLiteral("Итого [SUMMA(2, 3)]"));
        auto *rates = page->Add<TfrxMasterData>(QStringLiteral("RatesBand"));
        // The name is not checked here: "Goods" gives a template that saves well and fails when it
        // is prepared. The memo below asks for Rates in either case.
        rates->SetDataSetName(dataSet);
        rates->SetTop(12);
        rates->SetHeight(6);
        auto *code = rates->Add<TfrxMemoView>(QStringLiteral("zrnCode"));
        code->SetBounds(0, 0, 30, 6);
        code->SetText(QStringLiteral("[Rates.\"CODE\"] = [Rates.\"RATE\"]"));
        auto *info = page->Add<TfrxMasterData>(QStringLiteral("InfoBand"));
        info->SetDataSetName(QStringLiteral("Info"));
        info->SetTop(20);
        info->SetHeight(6);
        info->Add<TfrxMemoView>(QStringLiteral("zrnInfo"))->SetText(QStringLiteral("[Info.\"TITLE\"]"));
        info->FindObject(QStringLiteral("zrnInfo"))->SetBounds(0, 0, 80, 6);
        const QString file = m_place.path(name);
        // Writing under a name already used replaces the file, which the template cache test
        // needs.
        SaveReportToFile(report, file);
        return file;
    }

    // Registers under IID_TestRatesType and returns the report, so the test can read its recorded
    // calls afterwards.
    ComPtr<TRatesReport> registerRates(const QString &templateFile)
    {
        auto report = MakeCom<TRatesReport>(&m_rates, &m_info, templateFile);
        m_manager->RegisterReportType(report->AsDocument());
        return report;
    }

    // The files of the workplace's folder other than the templates.
    QStringList outputFiles() const
    {
        // Lists plain files of the top folder, so neither the Blanks folder nor a directory named
        // like a PDF counts as output.
        QStringList files = QDir(m_place.root()).entryList(QDir::Files);
        files.removeIf([](const QString &f) { return f.endsWith(QLatin1String(".xml")); });
        return files;
    }

    TTestWorkplace m_place;
    THostServices m_host;
    ComPtr<TTestReportManager> m_manager;
    ComPtr<TFakeConfig> m_config = MakeCom<TFakeConfig>();
    ComPtr<TFakeUpdatable> m_updatable = MakeCom<TFakeUpdatable>();
    // Holds the answers queued by a test and records what the dialogs asked; an answer must be
    // queued before the call that needs it.
    TDialogAnswers m_dialogs;
    TDataSet m_rates, m_info;
    QString m_templateFile;
};

TEST_F(ReportManager, PrintsAReportTypeIntoThePreviewInTheDocumentsOrder)
{
    const ComPtr<TRatesReport> report = registerRates(m_templateFile);
    // Names and values are paired by position: ND gets the declaration number and NPP gets 0.
    EXPECT_EQ(PrintReport(IID_TestRatesType, {QStringLiteral("ND"), QStringLiteral("NPP")},
                          {QStringLiteral("10005000/010124/0100001"), 0}),
              S_OK);
    TfrxPreviewWindow *preview = m_manager->Preview();
    // An assertion, not an expectation, since the lines below use the pointer.
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    ASSERT_EQ(preview->DocumentCount(), 1);
    EXPECT_EQ(preview->DocumentCaption(0), QStringLiteral("Курсы валют на дату"));
    EXPECT_EQ(preview->PageCount(), 1);
    preview->resize(900, 700);
    EXPECT_TRUE(SaveWidgetScreenshot(
        preview, ScreenshotFolder(QDir::tempPath() + QStringLiteral("/report-artifacts")) +
                     QStringLiteral("/report-manager-preview.png")));
    // SetParams and HasData come from the job's start, the rest from its walk. The two functions
    // are called in the order of the title's memos, and the page count follows once AfterPrepare
    // is done.
    EXPECT_EQ(report->calls, (QStringList{QStringLiteral("SetParams"), QStringLiteral("HasData"),
                                          QStringLiteral("BeforePrepare"), QStringLiteral("GET_TITLE 0"),
                                          QStringLiteral("SUMMA 2"), QStringLiteral("AfterPrepare"),
                                          QStringLiteral("SetPageCount 1")}));
    EXPECT_EQ(report->ND, QStringLiteral("10005000/010124/0100001"));

    // what the preview shows, prepared again; with printing in capitals
    m_config->set(QStringLiteral("Настройки\\Прочие"), QStringLiteral("ПечатьЗаглавнымиБуквами"),
                  QStringLiteral("Да"));
    // Null arguments leave ND empty, so the title ends in a space. The setting is read at the
    // start of each job, so it works here without a new manager.
    const QStringList texts = reportPageTexts(*m_manager->PrepareDocument(report->AsDocument(), nullptr));
    // Capitals reach just the text that GET_TITLE returned; the template's "Итого" and the field
    // of the info table stay as they are. The rates print with a decimal comma.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("КУРСЫ ЦБ ДЛЯ "), QStringLiteral("Итого 5"),
                                  QStringLiteral("840 = 92,5"), QStringLiteral("978 = 100,25"),
                                  QStringLiteral("Официальные курсы")}));

    // F5 prepares again, the print notice comes only when printing
    report->calls.clear();
    // Runs the handler that showPreview installed. The count below stays 1, so the new pages took
    // the place of the old ones instead of joining them.
    preview->Reload();
    EXPECT_EQ(preview->DocumentCount(), 1);
    EXPECT_TRUE(report->calls.contains(QStringLiteral("SUMMA 2")));
    EXPECT_FALSE(report->calls.contains(QStringLiteral("BeforePrint")));
    // Calling an empty handler would throw, so the test stops here if none was set.
    ASSERT_TRUE(preview->BeforePrintHandler());
    preview->BeforePrintHandler()(); // what the printer dialog's confirmation runs
    EXPECT_EQ(report->calls.last(), QStringLiteral("BeforePrint"));
}

TEST_F(ReportManager, KeepsTypesNumbersAndTheDocumentShown)
{
    const ComPtr<TRatesReport> report = registerRates(m_templateFile);
    // Numbers start at 1 and one report exists, so the next free number is 2.
    EXPECT_EQ(m_manager->NewDocumentID(), 2) << "the report took the first";
    ComPtr<IZRNStrings> names;
    ASSERT_EQ(m_manager->GetReportTypes(names.put()), S_OK);
    EXPECT_EQ(names->GetText(), QStringLiteral("Курсы валют"));
    ComPtr<IZRNDocument> found;
    m_manager->FindReportType(IID_TestRatesType, found.put());
    EXPECT_EQ(found.get(), report->AsDocument());
    // `found` still holds the report from the lookup before, so this also checks that a failed
    // lookup resets the pointer.
    m_manager->FindReportType(IID_TestNotRegistered, found.put());
    EXPECT_FALSE(found);
    m_manager->FindReportType(CLSID_ZRNCurrentDocument, found.put());
    EXPECT_FALSE(found) << "nothing shown yet";

    // This report is never registered: showing needs the document alone, and it becomes the
    // current one.
    const auto shown = MakeCom<TRatesReport>(&m_rates, &m_info, m_templateFile);
    EXPECT_EQ(PrintDocument(shown->AsDocument()), S_OK);
    m_manager->FindReportType(CLSID_ZRNCurrentDocument, found.put());
    EXPECT_EQ(found.get(), shown->AsDocument());
    EXPECT_EQ(shown->calls.first(), QStringLiteral("SetParams")) << "without arguments";
    // ShowDocument passes null arguments on, and SetParams is called with them all the same.
    EXPECT_EQ(shown->argCount, -1);
    EXPECT_EQ(m_manager->ShowDocument(nullptr), E_FAIL);
    // Empty lists still make an argument object, so the report sees 0 arguments here where the
    // shown document saw -1.
    EXPECT_EQ(PrintReport(IID_TestRatesType, {}, {}), S_OK);
    EXPECT_EQ(report->argCount, 0) << "an empty argument object";
    EXPECT_TRUE(m_manager.As<IZRNReportOptions>());
}

TEST_F(ReportManager, ExportsThePdfWithTheFunctionResults)
{
    const ComPtr<TRatesReport> report = registerRates(m_templateFile);
    const QString file = m_place.path(QStringLiteral("rates.pdf"));
    // ND is 7, so the title must read "Курсы ЦБ для 7" in the text taken back from the PDF.
    ASSERT_EQ(ExportReport(IID_TestRatesType, file, {QStringLiteral("ND")}, {QStringLiteral("7")}), S_OK);
    const QString text = pdfText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Курсы ЦБ для 7"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Итого 5"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("978 = 100,25"))) << text.toStdString();
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("rates.pdf")}) << "no temporary file is left";
    // Masking with ReadOther leaves that one bit; the comparison holds if others may read the
    // file, whatever the other rights are.
    EXPECT_EQ(QFileInfo(file).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther)
        << "the usual rights, not the temporary file's";

    // a target that cannot be replaced is reported, and the written file does not stay
    const QString busy = m_place.path(QStringLiteral("busy.pdf"));
    // The target is made a directory with something in it, which a file cannot replace.
    ASSERT_TRUE(QDir().mkpath(busy + QStringLiteral("/inside")));
    try {
        ExportReport(IID_TestRatesType, busy, {}, {});
        ADD_FAILURE() << "a folder was replaced";
    } catch (const EZRNError &e) {
        // Compared by its beginning, because the reason that follows comes from the system and may
        // vary.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Не удалось заменить файл %1: ").arg(busy)))
            << e.message().toStdString();
    }
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("rates.pdf")});
}

TEST_F(ReportManager, ExportToPdfAsksForTheFileAndOpensItOnlyWhenWanted)
{
    // Records the files the export would open, so the test can check them by name.
    TOpenedFiles opened;
    registerRates(m_templateFile);
    // The chosen name ends in .txt on purpose: the export has to change the extension.
    m_dialogs.answerFile(m_place.path(QStringLiteral("курсы.txt")));
    ExportReportToPDF(IID_TestRatesType, {QStringLiteral("ND")}, {QStringLiteral("1")},
                      QStringLiteral("1.pdf"));
    // Asserted first, since first() on an empty list is not allowed.
    ASSERT_EQ(m_dialogs.fileRequests().size(), 1);
    EXPECT_EQ(m_dialogs.fileRequests().first().title,
              QStringLiteral("Выберите имя файла для выгрузки в PDF"));
    EXPECT_EQ(m_dialogs.fileRequests().first().fileName, QStringLiteral("1.pdf"));
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("курсы.pdf")}) << "the extension became .pdf";
    EXPECT_EQ(m_dialogs.texts(), QStringList{QStringLiteral("Выгрузка в PDF завершена.")});
    // One bracket was opened for the export and closed again.
    EXPECT_EQ(m_updatable->begun, 1);
    EXPECT_EQ(m_updatable->ended, 1);
    EXPECT_TRUE(opened.files.isEmpty()) << "ОткрыватьPDF is not set";

    // overwriting when the user agrees; opened when wanted
    m_config->set(QStringLiteral("Настройки\\Прочие"), QStringLiteral("ОткрыватьPDF"), QStringLiteral("Да"));
    m_dialogs.answerFile(m_place.path(QStringLiteral("курсы.pdf")));
    // Answers the question about overwriting, which is asked because the first export left this
    // file.
    m_dialogs.answer(idYes);
    ExportReportToPDF(IID_TestRatesType, {QStringLiteral("ND")}, {QStringLiteral("2")}, QString());
    EXPECT_TRUE(
        m_dialogs.texts().contains(QStringLiteral("Внимание! Файл курсы.pdf уже существует. Перезаписать?")));
    // ND went from 1 to 2 between the exports, so this text proves that the file was really
    // replaced.
    EXPECT_TRUE(
        pdfText(m_place.path(QStringLiteral("курсы.pdf"))).contains(QStringLiteral("Курсы ЦБ для 2")));
    EXPECT_EQ(opened.files, QStringList{m_place.path(QStringLiteral("курсы.pdf"))});
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("курсы.pdf")});

    // The setting for opening PDFs is still on, so the unchanged count of 1 shows that silence
    // outweighs it.
    m_manager->SetSilent(1);
    m_dialogs.answerFile(m_place.path(QStringLiteral("other")));
    ExportReportToPDF(IID_TestRatesType, {}, {}, QString());
    EXPECT_EQ(opened.files.size(), 1) << "a silent manager opens nothing";
}

TEST_F(ReportManager, BadInputGivesItsTextAndLeavesNoFile)
{
    // One path for all cases: since none may leave a file, each starts with an empty folder.
    const QString pdf = m_place.path(QStringLiteral("out.pdf"));
    const QString missing = m_place.path(QStringLiteral("missing.xml"));
    const QString empty = m_place.writeFile(QStringLiteral("empty.xml"), QByteArray());
    // The report offers Rates and Info, so a band over Goods cannot find its data.
    const QString goods =
        writeTemplate(QStringLiteral("goods.xml"), QStringLiteral("[GET_TITLE]"), QStringLiteral("Goods"));
    const QString failing =
        writeTemplate(QStringLiteral("fails.xml"), QStringLiteral("[FAILS]"), QStringLiteral("Rates"));
    // Each case starts from a report that would print and spoils one thing, so the expected text
    // can be tied to that change.
    struct TCase
    {
        const char *what;
        std::function<void(TRatesReport &)> setUp;
        QString expected;
    } cases[] = {
        {"no data", [](TRatesReport &r) { r.hasData = 0; },
         QStringLiteral("Документ \"Курсы валют на дату\" не содержит данных для печати.")},
        {"unknown data set", [&](TRatesReport &r) { r.templateFile = goods; },
         QStringLiteral("Набор данных \"Goods\" бэнда RatesBand не найден")},
        {"function raises", [&](TRatesReport &r) { r.templateFile = failing; },
         QStringLiteral("Ошибка при вызове функции FAILS (нет курса)")},
        {"no file name", [](TRatesReport &r) { r.templateFile.clear(); },
         QStringLiteral("Не удалось загрузить отчет \"Курсы валют\". Не задано имя файла.")},
        {"missing file", [&](TRatesReport &r) { r.templateFile = missing; },
         QStringLiteral("Файл %1 не найден.").arg(missing)},
        {"no blank, no own template", [](TRatesReport &r) { r.BlankField = QStringLiteral("FileName2"); },
         QStringLiteral(
             "Внимание! Образец бланка \"ПРОЧ_КУРСЫ_ВАЛЮТ\" отсутствует в БД. Выполните обновление "
             "программы!")},
    };
    std::uint32_t next = 0x100;
    for (const TCase &c : cases) {
        const auto report = MakeCom<TRatesReport>(&m_rates, &m_info, m_templateFile);
        c.setUp(*report);
        // The first case adds 0x101, the second 0x102 and so on, so no two cases share a type. The
        // plain IID_TestRatesType stays unregistered, which the checks after the loop need.
        report->type.Data1 += ++next; // a type of its own
        m_manager->RegisterReportType(report->AsDocument());
        // The export goes through the public call, so the text is the one a user of the print
        // functions would get.
        EXPECT_TRUE(ThrowsWithText<EZRNError>([&] { ExportReport(report->type, pdf, {}, {}); }, c.expected))
            << c.what;
        EXPECT_TRUE(outputFiles().isEmpty()) << c.what;
        // a document told to prepare is told it is over, also when preparing fails
        EXPECT_EQ(report->calls.count(QStringLiteral("AfterPrepare")),
                  report->calls.count(QStringLiteral("BeforePrepare")))
            << c.what;
    }
    // an empty template file does not parse
    const auto report = MakeCom<TRatesReport>(&m_rates, &m_info, empty);
    try {
        // Asks for the plain type before it is registered. Exporting and printing raise different
        // texts, so both are checked.
        m_manager->ExportReportType(IID_TestRatesType, pdf, nullptr);
        ADD_FAILURE() << "not registered yet";
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Попытка экспортировать незарегистрированный тип отчета "
                                              "({5C3E2D7A-0B41-4C9E-9E5A-6F1D2B3C4A10})."));
    }
    EXPECT_THROW_TEXT(PrintReport(IID_TestRatesType, {}, {}), EZRNError,
                      QStringLiteral("Попытка вызвать незарегистрированный тип отчета "
                                     "({5C3E2D7A-0B41-4C9E-9E5A-6F1D2B3C4A10})."));
    m_manager->RegisterReportType(report->AsDocument());
    try {
        ExportReport(IID_TestRatesType, pdf, {}, {});
        ADD_FAILURE() << "an empty template printed";
    } catch (const EZRNError &e) {
        // Only the beginning is compared; what follows depends on the parser.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка в шаблоне отчета")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(outputFiles().isEmpty());
}

TEST_F(ReportManager, ExportToPdfStopsBeforeAnyDialogOrKeepsTheOldFile)
{
    registerRates(m_templateFile);
    // the user keeps the old file: it stays as it was and nothing is exported
    const QString old = m_place.writeFile(QStringLiteral("old.pdf"), "old");
    // The chosen file exists, so the export asks whether to overwrite it, and idNo declines.
    m_dialogs.answerFile(old);
    m_dialogs.answer(idNo);
    ExportReportToPDF(IID_TestRatesType, {}, {}, QString());
    QFile oldFile(old);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldFile.readAll(), QByteArray("old"));
    // The question comes before the bracket is opened, so a refusal opens none.
    EXPECT_EQ(m_updatable->begun, 0);

    // an open update bracket: nothing is asked or written (the dialog guard fails the test otherwise)
    m_updatable->updating = true;
    ExportReportToPDF(IID_TestRatesType, {}, {}, QString());
    m_updatable->updating = false;
    // Still the single request of the first call: the second one returned before showing its
    // dialog.
    EXPECT_EQ(m_dialogs.fileRequests().size(), 1);

    // an error of the export closes the bracket and leaves no file
    m_dialogs.answerFile(m_place.path(QStringLiteral("new.pdf")));
    // The type is looked up after the file was chosen and the bracket opened, so this error has a
    // bracket to close.
    EXPECT_THROW_TEXT(ExportReportToPDF(IID_TestNotRegistered, {}, {}, QString()), EZRNError,
                      QStringLiteral("Попытка экспортировать незарегистрированный тип отчета "
                                     "({5C3E2D7A-0B41-4C9E-9E5A-6F1D2B3C4A11})."));
    EXPECT_EQ(m_updatable->begun, 1);
    EXPECT_EQ(m_updatable->ended, 1);
    // The name new.pdf was chosen, yet no such file appears.
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("old.pdf")});
    EXPECT_FALSE(m_dialogs.texts().contains(QStringLiteral("Выгрузка в PDF завершена.")));

    // "Yes" to overwriting keeps the old file until a new one is complete (it used to be deleted first)
    m_dialogs.answerFile(old);
    m_dialogs.answer(idYes);
    // Agreeing to overwrite is followed by an export that fails, so the old content must survive.
    EXPECT_THROW(ExportReportToPDF(IID_TestNotRegistered, {}, {}, QString()), EZRNError);
    // The first check read the file to its end, so reading starts again from the beginning.
    oldFile.seek(0);
    EXPECT_EQ(oldFile.readAll(), QByteArray("old"));
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("old.pdf")});
}

// Runs without the fixture, so no service is there unless the test adds it.
TEST(ReportManagerMissing, PrintCallsFailAndTheExportNamesWhatIsMissing)
{
    THostServices nothing;
    // The plain print calls report a missing manager by their result, while the export with
    // dialogs raises an error that names the interface.
    EXPECT_EQ(PrintReport(IID_TestRatesType, {}, {}), E_FAIL);
    EXPECT_EQ(ExportReport(IID_TestRatesType, QStringLiteral("/nonexistent/x.pdf"), {}, {}), E_FAIL);
    EXPECT_EQ(PrintDocument(nullptr), E_FAIL);
    EXPECT_THROW_TEXT(ExportReportToPDF(IID_TestRatesType, {}, {}, QString()), EZRNError,
                      QStringLiteral("Интерфейс IZRNUpdatable не поддерживается"));
    const auto updatable = MakeCom<TFakeUpdatable>();
    // With the first missing service supplied, the same call gets further and names the next one.
    // This fixes the order in which the two are looked for.
    nothing.add(updatable.get());
    EXPECT_THROW_TEXT(ExportReportToPDF(IID_TestRatesType, {}, {}, QString()), EZRNError,
                      QStringLiteral("Интерфейс IZRNReportManager не поддерживается."));
}

TEST_F(ReportManager, ProgramBlankGetsTheReportsOwnObjectsLaidOver)
{
    // the program's blank: a form line of its own and the report's memos
    TfrxReport blank;
    // The blank starts as the rates template, so its objects have the same names as those of the
    // report's own template and can be matched.
    LoadReportFromFile(blank, m_templateFile, QStringLiteral("blank"));
    // This memo exists in the blank alone, so its text on a page shows that the blank was used.
    auto *form = blank.FindObject(QStringLiteral("Title"))->Add<TfrxMemoView>(QStringLiteral("FormLine"));
    form->SetBounds(100, 0, 40, 5);
    form->SetText(QStringLiteral("Форма КВ-1"));
    // The blank's title gets a text of its own, which must disappear when the report's title is
    // laid over it.
    static_cast<TfrxMemoView *>(blank.FindObject(QStringLiteral("zrnTitle")))
        ->SetText(QStringLiteral("бланк"));
    ASSERT_TRUE(QDir().mkpath(m_place.path(QStringLiteral("Blanks"))));
    SaveReportToFile(blank, m_place.path(QStringLiteral("Blanks/rates_blank.xml")));
    // The first line is a comment and is skipped, FileName2 names a file in the folder, and
    // FileName3 points outside it. All three parts are separated by tabs.
    m_place.writeFile(QStringLiteral("Blanks/blanks.tsv"),
                      "# type\tfield\tfile\nПРОЧ_КУРСЫ_ВАЛЮТ\tFileName2\trates_blank.xml\n"
                      "ПРОЧ_КУРСЫ_ВАЛЮТ\tFileName3\t../rates.xml\n");
    // the window's own template: its title memo carries the function
    TfrxReport own;
    LoadReportFromFile(own, m_templateFile, QStringLiteral("own"));
    // The template file is empty: with a blank field set the manager does not ask for it.
    const auto report =
        MakeCom<TRatesReport>(&m_rates, &m_info, QString(), &own, QStringLiteral("FileName2"));
    QStringList texts = reportPageTexts(*m_manager->PrepareDocument(report->AsDocument(), nullptr));
    // The title comes from the report's own template, not the blank's "бланк", and ends in a space
    // because ND is empty.
    EXPECT_EQ(texts.first(), QStringLiteral("Курсы ЦБ для "));
    EXPECT_TRUE(texts.contains(QStringLiteral("Форма КВ-1")));
    // The merge went into a copy, so the template passed in still holds its expression and can be
    // printed again.
    EXPECT_EQ(static_cast<TfrxMemoView *>(own.FindObject(QStringLiteral("zrnTitle")))->Text(),
              QStringLiteral("[GET_TITLE]"))
        << "the window's template is not changed";

    // a blank outside the folder is not taken: the report's own template is printed alone
    report->BlankField = QStringLiteral("FileName3");
    texts = reportPageTexts(*m_manager->PrepareDocument(report->AsDocument(), nullptr));
    // Without the blank its form line is gone, while the title still prints from the report's own
    // template.
    EXPECT_FALSE(texts.contains(QStringLiteral("Форма КВ-1")));
    EXPECT_EQ(texts.first(), QStringLiteral("Курсы ЦБ для "));
}

TEST_F(ReportManager, SheetsOfAPackageShareTheTemplateAndItKeepsNothingOfThem)
{
    const auto package = MakeCom<TZRNPackage>(QStringLiteral("Комплект"));
    const auto first = MakeCom<TRatesReport>(&m_rates, &m_info, m_templateFile);
    const auto second = MakeCom<TRatesReport>(&m_rates, &m_info, m_templateFile);
    second->Functions.removeLast(); // FAILS: other declarations over the same template
    // The order first, second, first makes the declarations change at each sheet (3, 2, 3
    // functions), so the shared template has to follow each change. The same report may stand in a
    // package twice.
    first->AddToPackage(package.get());
    second->AddToPackage(package.get());
    first->AddToPackage(package.get());
    const std::shared_ptr<TfrxPreparedPages> pages =
        m_manager->PrepareDocument(package->AsDocument(), nullptr);
    // Each sheet prints one page. SUMMA is called once a sheet, so the report that is in the
    // package twice records two calls.
    EXPECT_EQ(pages->Count(), 3);
    EXPECT_EQ(first->calls.filter(QStringLiteral("SUMMA")).size(), 2);
    EXPECT_EQ(second->calls.filter(QStringLiteral("SUMMA")).size(), 1);
    // The file has not changed, so this is the very template the job used, not a fresh one that
    // would be empty anyway.
    TfrxReport &shared = m_manager->CachedTemplate(m_templateFile, QString());
    // The job's end clears the declarations; the data sets and pages below were cleared after each
    // sheet.
    EXPECT_EQ(shared.Functions().Count(), 0);
    EXPECT_TRUE(shared.DataSets().isEmpty());
    EXPECT_TRUE(shared.PreparedPages().IsEmpty());
}

TEST_F(ReportManager, TemplateIsParsedOnceUntilItsFileChanges)
{
    TfrxReport &first = m_manager->CachedTemplate(m_templateFile, QStringLiteral("a"));
    // The same address means that the second call parsed nothing.
    EXPECT_EQ(&m_manager->CachedTemplate(m_templateFile, QStringLiteral("a")), &first);
    // The new title is longer, so the file's size differs even if both writes fall into the same
    // moment of the file's clock.
    writeTemplate(QStringLiteral("rates.xml"), QStringLiteral("другой заголовок [GET_TITLE]"),
                  QStringLiteral("Rates"));
    // The old report is destroyed by this call, so `first` must not be used any more.
    TfrxReport &second = m_manager->CachedTemplate(m_templateFile, QStringLiteral("a"));
    EXPECT_EQ(static_cast<TfrxMemoView *>(second.FindObject(QStringLiteral("zrnTitle")))->Text(),
              QStringLiteral("другой заголовок [GET_TITLE]"));
}

// A table marked as changed by another part of the program.
class TTableMarks : public TInterfacedObject<IZRNTableMarks>
{
public:
    HRESULT MarkTable(const QString &name) override
    {
        // Names are kept in upper case and compared so, which lets the mark "decl" apply to the
        // table "Decl".
        marked.insert(name.toUpper());
        return S_OK;
    }
    bool IsTableMarked(const QString &name) override { return marked.contains(name.toUpper()); }
    HRESULT UnmarkTable(const QString &name) override
    {
        // Removing a mark that is not there is a failure, so a caller can tell the two cases
        // apart.
        return marked.remove(name.toUpper()) ? S_OK : E_FAIL;
    }
    QSet<QString> marked;
};

TEST(ReloadMarkedTable, ReloadsAMarkedTableOnceAndClearsItsMark)
{
    const ComPtr<TTestHost> host = MakeCom<TTestHost>();
    const std::unique_ptr<TZRNAlias> alias = MakeTestAlias(host.get());
    // The table on the server side; the client table below reaches it through the provider of the
    // same name.
    TDataSet *server = host->driver->AddTable(QStringLiteral("prv_Decl"),
                                              TestFieldDefs({{"ND", ftString, 20}}), QStringLiteral("ND"));
    // Adds to the server's table alone, so the client's record count changes only after a reload.
    const auto addRow = [&](const char *nd) {
        server->Append();
        server->FieldByName(QStringLiteral("ND"))->SetAsString(QString::fromLatin1(nd));
        server->Post();
    };
    addRow("1");
    TcdsTable table;
    table.setObjectName(QStringLiteral("Decl"));
    table.AddField<TStringField>(QStringLiteral("ND"), 20);
    table.Databasename = QStringLiteral("Справочники");
    table.TableName = QStringLiteral("Decl");
    // The connection and the provider must be set before Open, which loads the one row present so
    // far.
    table.SetRemoteServer(alias.get());
    table.SetProviderName(QStringLiteral("prv_Decl"));
    table.Loaded();
    table.Open();

    ReloadMarkedTable(&table); // no marks service: nothing
    THostServices services;
    const auto marks = MakeCom<TTableMarks>();
    services.add(marks.get());
    addRow("2");
    // The service exists now but the table has no mark, so the second row stays unseen.
    ReloadMarkedTable(&table);
    EXPECT_EQ(table.RecordCount(), 1) << "not marked: not reloaded";
    // Marked in lower case on purpose, while the table is named "Decl".
    marks->MarkTable(QStringLiteral("decl"));
    ReloadMarkedTable(&table);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_TRUE(marks->marked.isEmpty());
    addRow("3");
    // The server has three rows by now and the client keeps two, as no mark is left to cause a
    // reload.
    ReloadMarkedTable(&table);
    EXPECT_EQ(table.RecordCount(), 2) << "the mark was cleared by the first reload";
}

} // namespace

// A module registers its many types as a batch the manager makes at its first need.
TEST_F(ReportManager, MakesABatchOfTypesAtItsFirstNeedInItsPlaceAndAgainAfterAFailure)
{
    ComPtr<IZRNReportTypeSources> sources;
    // The interface for batches is reached by a query from the manager's main interface, as a
    // module would do it.
    ASSERT_TRUE(Supports(static_cast<IZRNReportManager *>(m_manager.get()), sources));
    int made = 0;
    bool fail = true;
    // The source counts its calls and fails while `fail` is set, so the test can follow when the
    // manager runs it.
    ASSERT_EQ(sources->AddReportTypeSource([&]() -> QList<ComPtr<IZRNDocument>> {
        ++made;
        if (fail)
            throw EZRNError(QStringLiteral("шаблон повреждён"));
        const auto report = MakeCom<TRatesReport>(&m_rates, &m_info, m_templateFile);
        return {ComPtr<IZRNDocument>(report->AsDocument())};
    }),
              S_OK);
    EXPECT_EQ(made, 0) << "registered, not made";
    ComPtr<IZRNStrings> names;
    // Listing the names is the first need. The source's error passes through unchanged, and the
    // batch stays pending for another try.
    EXPECT_THROW_TEXT(m_manager->GetReportTypes(names.put()), EZRNError, QStringLiteral("шаблон повреждён"));
    fail = false;
    // a type registered after the batch comes after its types
    const auto later = MakeCom<TRatesReport>(&m_rates, &m_info, m_templateFile);
    // Without this both reports would answer to the same id and could not be told apart.
    later->type.Data1 += 1;
    m_manager->RegisterReportType(later->AsDocument());
    EXPECT_EQ(made, 1) << "registering a type makes no batch";
    ComPtr<IZRNDocument> first, second;
    // Looking up a type makes the pending batch for the second time, now with success; the lookup
    // after it finds the batch done.
    m_manager->FindReportType(IID_TestRatesType, first.put());
    m_manager->FindReportType(later->type, second.put());
    EXPECT_EQ(made, 2) << "made again at the next need";
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    ASSERT_EQ(m_manager->GetReportTypes(names.put()), S_OK);
    // One name from the batch and one from the report registered later; the failed attempt added
    // none.
    EXPECT_EQ(names->GetCount(), 2);
    EXPECT_EQ(made, 2) << "made once";
}
