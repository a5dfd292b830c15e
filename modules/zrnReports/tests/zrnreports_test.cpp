// SPDX-License-Identifier: GPL-3.0-or-later
// The print module on a workplace of its own: the manager's registry and
// options, the blanks store on "Настройки" with the program's samples, the
// template loading of a blank-based report, the report job's pages, cache and
// PDF, and zrnPreview driven by a recording preview_doc.
#include "modules/zrnReports/tests/reportsfixture.h"
#include "report/designer/zrndesigner.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "tests/support/qtapp.h"

#include <QtPrintSupport/QPrintDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace {

TEST_F(ZRNReports, KeepsItsRegistryNumbersAndOptions)
{
    // The count belongs to the manager, and the fixture makes a new one for each test, so it
    // starts at 1 here whatever ran before.
    EXPECT_EQ(manager->NewDocumentID(), 1);
    EXPECT_EQ(manager->NewDocumentID(), 2);
    ComPtr<IZRNDocument> found;
    manager->FindReportType(CLSID_ZRNCurrentDocument, found.put());
    EXPECT_FALSE(found) << "outside a preview there is no direct document";

    const auto first = MakeCom<TBlankReport>();
    const auto second = MakeCom<TBlankReport>();
    manager->RegisterReportType(first->AsDocument());
    manager->RegisterReportType(second->AsDocument());
    // Both reports answer to the same id, so only the pointer can tell which of them was found.
    manager->FindReportType(IID_TestBlankReport, found.put());
    EXPECT_EQ(found.get(), first->AsDocument()) << "the type registered first wins";

    EXPECT_THROWS_TEXT([&] { manager->PrintReportType(GUID{}, nullptr); },
                       "Попытка вызвать незарегистрированный тип отчета "
                       "({00000000-0000-0000-0000-000000000000}).");
    // The failed lookup is the same as for printing, but the message names the export.
    EXPECT_THROWS_TEXT([&] { manager->ExportReportType(IID_TestOther, QStringLiteral("x.pdf"), nullptr); },
                       "Попытка экспортировать незарегистрированный тип отчета "
                       "({0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A02}).");
    // The same object seen through its other interface: here the message is shorter and leaves out
    // the id.
    ComPtr<IZRNReportPrinter> printer;
    ASSERT_TRUE(Supports(static_cast<IZRNReportManager *>(manager.get()), printer));
    EXPECT_THROWS_TEXT([&] { printer->PrintReportType(IID_TestOther, nullptr); },
                       "Незарегистрированный тип отчета.");
    EXPECT_THROWS_TEXT([&] { printer->PrintDocument(nullptr); }, "Незарегистрированный тип отчета.");
    // Unlike PrintDocument above, a null document is reported by the result code and not by an
    // exception.
    EXPECT_EQ(manager->ShowDocument(nullptr), E_FAIL);

    EXPECT_EQ(manager->GetDesignEnabled(), S_OK) << "design starts enabled";
    manager->SetDesignEnabled(false);
    // S_FALSE is a success code too, so callers have to compare with S_OK; a SUCCEEDED test would
    // take "disabled" for "enabled".
    EXPECT_EQ(manager->GetDesignEnabled(), S_FALSE);
    manager->AddReportName(QStringLiteral("Опись"));
    manager->AddReportName(QStringLiteral("ОПИСЬ"));
    ComPtr<IZRNStrings> names;
    manager->GetReportNames(names.put());
    EXPECT_EQ(names->GetCount(), 1) << "names differing in letter case are one";
}

TEST_F(ZRNReports, LoadsTheSamplesAsProgramRowsAndLeavesTheUsersOwn)
{
    EXPECT_EQ(rows(1, QStringLiteral("ПРОЧ_ТЕСТ")), 1);
    // The result is 0 for an unknown type, which lets a caller tell a missing sample from a type
    // with one or two kinds.
    EXPECT_EQ(dm->GetBlankKinds(QStringLiteral("ПРОЧ_ТЕСТ")), 1);
    EXPECT_EQ(dm->GetBlankKinds(QStringLiteral("ПРОЧ_БЛАНК")), 2);
    EXPECT_EQ(dm->GetBlankKinds(QStringLiteral("НЕТ_ТАКОГО")), 0);
    // CopyBlank leaves the cursor on the new row, and the next two checks read the current record
    // without a Locate.
    ASSERT_TRUE(dm->CopyBlank(QStringLiteral("ПРОЧ_ТЕСТ"), QStringLiteral("Образец"), 1));
    EXPECT_EQ(dm->Blanks->FieldByName(QStringLiteral("Name"))->AsString(),
              QStringLiteral("ПРОЧ_ТЕСТ-(01)-01"));
    EXPECT_EQ(dm->Blanks->FieldByName(QStringLiteral("Ex"))->AsInteger(), 55);
    // loading the samples again (the next start) leaves the user's row
    dm->LoadSamples(samples);
    EXPECT_EQ(rows(1, QStringLiteral("ПРОЧ_ТЕСТ")), 1);
    EXPECT_EQ(rows(55, QStringLiteral("ПРОЧ_ТЕСТ")), 1);
    // The copy made above already holds number 01, so the next free name ends in 02.
    EXPECT_EQ(dm->MakeCopyName(QStringLiteral("ПРОЧ_ТЕСТ")), QStringLiteral("ПРОЧ_ТЕСТ-(01)-02"));
    // 37 characters of the base and a three-character ending such as "-01" make 40, so a long type
    // name still leaves room for the number.
    EXPECT_EQ(dm->MakeCopyName(QString(40, u'Я')).size(), 40) << "the base is cut to 37 characters";
    // The type exists but has no sample called "Нет", which is reported as a broken installation.
    EXPECT_THROWS_TEXT([&] { dm->CopyBlank(QStringLiteral("ПРОЧ_ТЕСТ"), QStringLiteral("Нет"), 1); },
                       "Внимание! Ошибка установки программы. Произведите полное обновление!");
    // a sample is protected: its deletion is refused without a word
    ASSERT_TRUE(dm->Blanks->Locate(QStringLiteral("Ex;Type;Name"),
                                   QVariantList{1, QStringLiteral("ПРОЧ_ТЕСТ"), QStringLiteral("Образец")}));
    // EAbort is the quiet exception: the deletion stops, the row stays and, as checked below, no
    // message is shown.
    EXPECT_THROW(dm->Blanks->Delete(), EAbort);
    EXPECT_EQ(rows(1, QStringLiteral("ПРОЧ_ТЕСТ")), 1);
    EXPECT_TRUE(dialogs.texts().isEmpty());

    // With the table's rules suspended a copy would be inserted without what the new-record rule
    // fills in, so CopyBlank refuses to start.
    dm->Suspended = true;
    EXPECT_THROW(dm->CopyBlank(QStringLiteral("ПРОЧ_ТЕСТ"), QStringLiteral("Образец"), 1), EZRNError)
        << "copying relies on the new-record rule";
    dm->Suspended = false;
}

// A start leaves the blanks to its idle moment (TZRNReportManager::OnStartProcessing):
// the first user of the table before then opens it with the folder's samples as
// they are now.
struct TBlanksFirstCaller
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    // One way to be the first user of the table; it gets the store, the manager and a path where
    // it may write a PDF.
    std::function<void(TdmReports &, TZRNReportManager &, const QString &pdf)> call;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failure would print the parameter as raw bytes.
void PrintTo(const TBlanksFirstCaller &c, std::ostream *os)
{
    *os << c.name;
}

class ZRNReportsBlanksFirstCaller : public ZRNReports,
                                    public ::testing::WithParamInterface<TBlanksFirstCaller>
{
};

TEST_P(ZRNReportsBlanksFirstCaller, OpensTheTableWithTheSamples)
{
    // SetUp leaves the table open, so it has to be closed before a first use can be observed.
    dm->CloseBlanks();
    // ПРОЧ_НОВЫЙ was not in the set SetUp loaded, so its row proves that the folder was read
    // again. ПРОЧ_ТЕСТ stays because the "Print" case needs its sample.
    writeSample(QStringLiteral("ПРОЧ_ТЕСТ\tFileName1\ttest.xml\tОбразец\t1\t0\t1\t0\t1\n"
                               "ПРОЧ_НОВЫЙ\tFileName1\ttest.xml\tОбразец\t1\t0\t1\t0\t1\n"),
                ReportsTemplate(QStringLiteral("[GET_TITLE]")));
    dm->OpenBlanksWhenNeeded(samples);
    // The request just remembers the folder; opening is left to the first user, which is the
    // parameter's call below.
    EXPECT_FALSE(dm->Blanks->Active());
    GetParam().call(*dm, *manager, w->wp.path(QStringLiteral("out.pdf")));
    ASSERT_TRUE(dm->Blanks->Active());
    // Holds for the "CopyBlank" case as well, because the copy it adds has Ex 55 and is not
    // counted here.
    EXPECT_EQ(rows(1, QStringLiteral("ПРОЧ_НОВЫЙ")), 1);

    dm->CloseBlanks();
    dm->OpenBlanksWhenNeeded(samples);
    // This close comes while an opening is still pending and must cancel it; otherwise
    // EnsureBlanksOpen would reopen a table that was meant to be closed.
    dm->CloseBlanks();
    dm->EnsureBlanksOpen();
    EXPECT_FALSE(dm->Blanks->Active()) << "a close drops what was left";
}

// Each entry runs as a test of its own with a fresh workplace, so none of them finds the table
// already opened by another.
INSTANTIATE_TEST_SUITE_P(
    Callers, ZRNReportsBlanksFirstCaller,
    ::testing::Values(
        TBlanksFirstCaller{"BlankKinds",
                           [](TdmReports &dm, TZRNReportManager &, const QString &) {
                               EXPECT_EQ(dm.GetBlankKinds(QStringLiteral("ПРОЧ_НОВЫЙ")), 1);
                           }},
        TBlanksFirstCaller{"CopyBlank",
                           [](TdmReports &dm, TZRNReportManager &, const QString &) {
                               EXPECT_TRUE(
                                   dm.CopyBlank(QStringLiteral("ПРОЧ_НОВЫЙ"), QStringLiteral("Образец"), 1));
                           }},
        TBlanksFirstCaller{"Refresh", [](TdmReports &, TZRNReportManager &manager,
                                         const QString &) { EXPECT_EQ(manager.Refresh(), S_OK); }},
        TBlanksFirstCaller{
            "Print",
            [](TdmReports &, TZRNReportManager &, const QString &pdf) {
                // Nothing in this case touches the store directly: the job itself has to open the
                // table to find the blank. The temporary job is gone at the end of the statement,
                // and the file must outlive it.
                MakeCom<TZRNPreview>(MakeCom<TBlankReport>()->AsDocument(), nullptr)->ExportAll(pdf);
                EXPECT_TRUE(QFile::exists(pdf));
            }}),
    [](const ::testing::TestParamInfo<TBlanksFirstCaller> &info) { return std::string(info.param.name); });

TEST_F(ZRNReports, KeepsTheBlankChoiceInBlanksIniAtEveryChange)
{
    // A reference to the store's live settings; a copy would not show whether the store's own
    // choice changes.
    TBlankSettings &s = dm->Settings;
    s.Select(QStringLiteral("ДТ"), QStringLiteral("Мой"), false);
    // Reads through a separate ini object with an empty default, so a choice kept in memory alone
    // would fail the comparison.
    EXPECT_EQ(TData3Ini(QStringLiteral("Blanks.ini"))
                  .ReadString(QStringLiteral("Дубликаты"), QStringLiteral("ДТ"), QString()),
              QStringLiteral("Мой"))
        << "written at once, not at the module's end";
    // The type is matched without regard to letter case: "дт" finds the choice stored under "ДТ".
    s.Rename(QStringLiteral("дт"), QStringLiteral("Мой"), QStringLiteral("Новый"));
    EXPECT_TRUE(s.IsSelectedForPlain(QStringLiteral("ДТ"), QStringLiteral("Новый")));
    // Renaming a blank that is not the chosen one must leave the choice alone, so "Новый" stays
    // selected.
    s.Rename(QStringLiteral("ДТ"), QStringLiteral("Чужой"), QStringLiteral("Другой"));
    EXPECT_EQ(s.GetSelected(QStringLiteral("ДТ"), false), QStringLiteral("Новый"));
    // An empty name removes the entry instead of storing an empty choice.
    s.Select(QStringLiteral("ДТ"), QString(), false);
    EXPECT_TRUE(s.ForPlain().isEmpty());
    // A second object loaded from the file shows that the removal was written too.
    TBlankSettings again;
    again.Load();
    EXPECT_TRUE(again.ForPlain().isEmpty());
}

TEST_F(ZRNReports, TheFirstPrintMakesTheUserBlankAndSaysSoOnce)
{
    // The report outlives the first job, so the later print shares the document but none of that
    // job's state.
    const auto report = MakeCom<TBlankReport>();
    const QString pdf = w->wp.path(QStringLiteral("out.pdf"));
    {
        const auto job = MakeCom<TZRNPreview>(report->AsDocument(), nullptr);
        QString address;
        // Documents are numbered from 0 and pages from 1, so this is the first page of the job's
        // document. Preparing it is what looks for the user's blank and creates the missing one.
        job->PreviewPage(0, 1, false, &address);
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_EQ(dialogs.texts().first(), QStringLiteral("Внимание! Пользовательский бланк \"ПРОЧ_ТЕСТ\" "
                                                          "отсутствует. Программа создаст для Вас бланк "
                                                          "\"ПРОЧ_ТЕСТ\" и напечатает информацию на нем."));
        // The new copy is not just stored but also chosen for the type, which is why the next
        // print finds it without asking.
        EXPECT_EQ(dm->Settings.GetSelected(QStringLiteral("ПРОЧ_ТЕСТ"), false),
                  QStringLiteral("ПРОЧ_ТЕСТ-(01)-01"));
        EXPECT_TRUE(IsCopyNumbering(report.get(), false)) << "the sample numbers its copies";
        EXPECT_EQ(address, QStringLiteral("blanks://0.1.1.png"));
        EXPECT_TRUE(QFile::exists(job->CacheFolder() + QStringLiteral("/0.1.1.png")));
        EXPECT_TRUE(QFile::exists(job->CacheFileName(report->AsDocument(), 1, false)));
        // The pages may hold the user's data, so neither the group nor others may read the folder.
        // The mask leaves the owner's bits out of the comparison.
        EXPECT_EQ(QFile::permissions(job->CacheFolder()) & (QFile::ReadOther | QFile::ReadGroup), 0);
        // a job deletes only its own files: another job's come and go leaves these
        MakeCom<TZRNPreview>(MakeCom<TBlankReport>()->AsDocument(), nullptr)->ExportAll(pdf);
        EXPECT_TRUE(QFile::exists(job->CacheFolder() + QStringLiteral("/0.1.1.png")));
        // An unknown document number raises an error here; EditPage answers the same case with a
        // result code.
        EXPECT_THROWS_TEXT([&] { job->PreviewPage(999, 1, false, &address); }, "Документ 999 не найден");
        job->ExportAll(pdf);
        EXPECT_TRUE(ReportsPdfText(pdf).contains(QStringLiteral("ЗАГОЛОВОК ОТЧЕТА")));
    }
    // A new job with no state of the first one: it can know of the user's blank only from the
    // table and the settings.
    MakeCom<TZRNPreview>(report->AsDocument(), nullptr)->ExportAll(pdf);
    EXPECT_EQ(dialogs.texts().size(), 1) << "the next print uses the user blank";
    EXPECT_EQ(rows(55, QStringLiteral("ПРОЧ_ТЕСТ")), 1);
}

// The sample numbers its copies: two copies print 1 and 2; the number of
// copies is remembered for the document's name.
TEST_F(ZRNReports, PrintsNumberedCopiesAndRemembersTheirNumber)
{
    const QString printed = w->wp.path(QStringLiteral("printed.pdf"));
    // Sends the print job to a PDF file, so no real printer is needed. The call returns the setup
    // it replaces.
    const TReportPrinterSetup previous = SetReportPrinterSetup([&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
    });
    const auto report = MakeCom<TBlankReport>();
    // Nothing has been printed under this name in the new workplace, so the number starts at 1.
    EXPECT_EQ(MakeCom<TZRNPreview>(report->AsDocument(), nullptr)->GetNumberOfCopies(), 1);
    // Result 0 means success. The empty string names no particular printer, and the last argument
    // asks for two copies.
    EXPECT_EQ(MakeCom<TZRNPreview>(report->AsDocument(), nullptr)->PrintPage(0, 1, false, QString(), 2), 0);
    // Must be put back before the test ends: the replaced setup refers to the local variable
    // printed, which is gone afterwards.
    SetReportPrinterSetup(previous);
    const QString text = ReportsPdfText(printed);
    // The template's [COPYNAME#] is filled anew for every copy, so the one file holds both "копия
    // 1" and "копия 2".
    EXPECT_TRUE(text.contains(QStringLiteral("копия 1")) && text.contains(QStringLiteral("копия 2")))
        << text.toStdString();
    // A different report object with the same name gets the number 2, so it is kept by name and
    // not by object.
    EXPECT_EQ(MakeCom<TZRNPreview>(MakeCom<TBlankReport>()->AsDocument(), nullptr)->GetNumberOfCopies(), 2);
}

TEST_F(ZRNReports, RefusesWhatCannotBePrinted)
{
    const QString pdf = w->wp.path(QStringLiteral("refused.pdf"));
    // Builds a new report and job for each call, so every refusal below comes from the table's
    // state and not from an earlier job.
    const auto exportOf = [&](const QString &type) {
        MakeCom<TZRNPreview>(MakeCom<TBlankReport>(type)->AsDocument(), nullptr)->ExportAll(pdf);
    };
    // the user's copy of a sample previews; the user may switch that off
    exportOf(QStringLiteral("ПРОЧ_НЕТ"));
    // The export above made this copy with Ex 55; without that first run there would be no row to
    // find.
    ASSERT_TRUE(dm->Blanks->Locate(QStringLiteral("Ex;Type"), QVariantList{55, QStringLiteral("ПРОЧ_НЕТ")}));
    dm->Blanks->Edit();
    // The switch is on the user's row; the sample it came from stays as it was.
    dm->Blanks->FieldByName(QStringLiteral("Preview"))->SetAsBoolean(false);
    dm->Blanks->Post();
    EXPECT_THROWS_TEXT(
        [&] { exportOf(QStringLiteral("ПРОЧ_НЕТ")); },
        "Внимание! Данный тип отчета не предусматривает возможность предварительного просмотра.");
    EXPECT_THROWS_TEXT(
        [&] { exportOf(QStringLiteral("НЕТ_ТАКОГО")); },
        "Внимание! Образец бланка \"НЕТ_ТАКОГО\" отсутствует в БД. Выполните обновление программы!");
    const auto empty = MakeCom<TBlankReport>();
    empty->hasData = 0;
    // The constructor itself refuses, so an empty document is turned away before any page is
    // prepared.
    EXPECT_THROWS_TEXT([&] { MakeCom<TZRNPreview>(empty->AsDocument(), nullptr); },
                       "Документ \"Тестовый отчет\" не содержит данных для печати.");
    const auto failing = MakeCom<TBlankReport>();
    failing->fails = true;
    // A name of its own, because refused.pdf was already written by the first export and would
    // spoil the check that no file is left.
    const QString failed = w->wp.path(QStringLiteral("failed.pdf"));
    // The report's own text "нет данных" arrives inside a message that names the function, so the
    // user can see which call failed.
    EXPECT_THROWS_TEXT([&] { MakeCom<TZRNPreview>(failing->AsDocument(), nullptr)->ExportAll(failed); },
                       "Ошибка при вызове функции GET_TITLE (нет данных)");
    EXPECT_FALSE(QFile::exists(failed)) << "nothing half written";

    TField *field = dm->Blanks->FindField(QStringLiteral("FileName2"));
    TfrxReport report;
    // The loader's checks are taken in turn: no field, a field of the wrong type, an empty field
    // and finally content that is not a report.
    EXPECT_THROWS_TEXT([&] { LoadTemplateFromField(nullptr, report); },
                       "Ошибка при загрузке отчета из БД (поле не найдено)");
    EXPECT_THROWS_TEXT([&] { LoadTemplateFromField(dm->Blanks->FindField(QStringLiteral("Type")), report); },
                       "Ошибка при загрузке отчета из БД (неверный тип поля)");
    EXPECT_THROWS_TEXT([&] { LoadTemplateFromField(field, report); },
                       "Ошибка при загрузке отчета из БД (поле не содержит данных)");
    // The field can be set only while the row is being edited.
    dm->Blanks->Edit();
    // Well-formed XML with a foreign root element, so it is the report format that is refused and
    // not the XML syntax.
    field->SetAsBytes(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><x/>"));
    EXPECT_THROWS_TEXT([&] { LoadTemplateFromField(field, report); },
                       "Ошибка при загрузке отчета из БД (некорректный формат отчета)");
    // Drops the bad bytes, so they do not reach the table.
    dm->Blanks->Cancel();
}

// zrnPreview as the scripts meet it, the preview script replaced by one that
// records what it was handed and drives the TPreview the way the window does.
TEST_F(ZRNReports, ThePreviewScriptDrivesTheJobThroughTPreview)
{
    const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
    ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
    // Has to come before the first script that imports zrnPreview.
    InstallPreviewModule();
    const auto report = MakeCom<TBlankReport>();
    manager->RegisterReportType(report->AsDocument());
    const QString pdf = w->wp.path(QStringLiteral("script.pdf"));
    // The path check keeps the entry from being added twice when another test in the same process
    // has already done so.
    RunScriptTextOrThrow(QStringLiteral("import sys\nif '%1' not in sys.path: sys.path.insert(0, '%1')\n")
                             .arg(bin + QStringLiteral("/plib")));
    // Python looks in sys.modules before it searches for a file, so the recorder placed there is
    // what a later import of preview_doc gets. PrintReportType then calls its select_frx_preview,
    // which stores seven values in one tuple; the checks below read them by position.
    RunScriptTextOrThrow(QStringLiteral(R"(
import sys, types, zrnPreview, gtd.modules
rec = types.ModuleType('gtd.modules.preview.preview_doc')
rec.calls = []
def select_frx_preview(guid, args):
    p = zrnPreview.CreateTPreview(guid, args)
    docs = p.GetDocuments(0)
    rec.calls.append((guid, args, docs[0]['NAME'], p.PageCount, p.GetDocInfo(docs[0]['ID'])[0],
                      p.PreviewPage(docs[0]['ID'], 1, False), p.DesignModeEnabled()))
    p.ExportAll(r'%1')
    rec.designed = p.DesignPage(docs[0]['ID'], 1, False)
rec.select_frx_preview = select_frx_preview
sys.modules['gtd.modules.preview.preview_doc'] = rec
)")
                             .arg(pdf));
    const ComPtr<IZRNArgs> args(TZRNArgs::Create().get());
    args->SetItem(QStringLiteral("ND"), QStringLiteral("1"));
    // the blank's designer: the title moves 10 mm to the right and is saved
    QString designerTitle;
    // Installed before the print starts, because DesignPage opens the designer as a modal window
    // and does not return until it is closed. This handler runs inside the PrintReportType call
    // below.
    WhenModal([&](QWidget *w) {
        auto *designer = qobject_cast<TZRNDesigner *>(w);
        ASSERT_TRUE(designer) << w->objectName().toStdString();
        designerTitle = designer->windowTitle();
        EXPECT_TRUE(designer->Select(QStringLiteral("zrnText")));
        // The memo starts at 0, so after 10 mm to the right its saved Left is 10.
        EXPECT_TRUE(designer->MoveSelected(10, 0));
        EXPECT_FALSE(designer->SetSelectedText(QStringLiteral("x"))) << "the program gives the blank's texts";
        // The answer has to be ready before accept, which asks whether to save the changes and
        // would otherwise wait.
        dialogs.answer(idYes);
        designer->accept();
    });
    ASSERT_EQ(manager->PrintReportType(IID_TestBlankReport, args.get()), S_OK);
    const QVariantList call =
        EvalScriptTextOrThrow(QStringLiteral("sys.modules['gtd.modules.preview.preview_doc'].calls[0]"))
            .toList();
    // A fatal check, as the calls to at() below need all seven values.
    ASSERT_EQ(call.size(), 7);
    EXPECT_EQ(call.at(0).toString(), QStringLiteral("{0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A01}"));
    EXPECT_EQ(call.at(1).toMap().value(QStringLiteral("ND")).toString(), QStringLiteral("1"));
    EXPECT_EQ(call.at(2).toString(), QStringLiteral("Тестовый отчет"));
    EXPECT_EQ(call.at(3).toInt(), 1);
    EXPECT_TRUE(call.at(5).toString().startsWith(QStringLiteral("blanks://")));
    EXPECT_TRUE(call.at(6).toBool());
    EXPECT_TRUE(ReportsPdfText(pdf).contains(QStringLiteral("ЗАГОЛОВОК ОТЧЕТА")));
    EXPECT_TRUE(
        EvalScriptTextOrThrow(QStringLiteral("sys.modules['gtd.modules.preview.preview_doc'].designed"))
            .toBool());
    EXPECT_TRUE(designerTitle.contains(QStringLiteral("Редактор бланка")));
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Сохранить изменения?")));
    // the user blank holds the moved memo and the next print shows it moved
    ASSERT_TRUE(dm->Blanks->Locate(QStringLiteral("Ex;Type"), QVariantList{55, QStringLiteral("ПРОЧ_ТЕСТ")}));
    // Reads the blank back from the table, not from the designer, so it shows what was really
    // saved.
    TfrxReport saved;
    LoadTemplateFromField(dm->Blanks->FindField(QStringLiteral("FileName1")), saved);
    EXPECT_DOUBLE_EQ(saved.FindObject(QStringLiteral("zrnText"))->Left(), 10);
    EXPECT_EQ(static_cast<TfrxMemoView *>(saved.FindObject(QStringLiteral("zrnText")))->Text(),
              QStringLiteral("[GET_TITLE] копия [COPYNAME#]"))
        << "the program's text, not the filled one";
    // A new job has no prepared pages yet, so it has to build them from the saved blank.
    const auto again = MakeCom<TZRNPreview>(report->AsDocument(), nullptr);
    again->PreviewPage(0, 1, false, nullptr);
    // The prepared pages are counted from 0 here, while PreviewPage above counts from 1.
    const TfrxPreparedPage &page = again->MainReport().PreparedPages().Page(0);
    const auto memo = std::find_if(page.objects.begin(), page.objects.end(),
                                   [](const TfrxPreparedObject &o) { return o.name == u"zrnText"; });
    // Must stop the test when the memo is missing, since the next line dereferences the iterator.
    ASSERT_NE(memo, page.objects.end());
    EXPECT_DOUBLE_EQ(memo->rect.left(), 20) << "10 mm margin and 10 mm moved";

    // The lookup fails in C++, passes through Python as an exception and must come back as an
    // EZRNError with its text intact.
    EXPECT_THROWS_TEXT(
        [] {
            RunScriptTextOrThrow(
                QStringLiteral("zrnPreview.CreateTPreview('{0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A02}')"));
        },
        "Попытка вызвать незарегистрированный тип отчета ({0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A02}).", true);
    EXPECT_THROW(RunScriptTextOrThrow(QStringLiteral("zrnPreview.CreateTPreview().PageCount")), EZRNError)
        << "a TPreview without a job raises";
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("zrnPreview.report_path()")).toString(),
              ReportCacheFolder());

    // arguments that are no dictionary give none; a number no document has answers nothing
    EXPECT_TRUE(EvalScriptTextOrThrow(
                    QStringLiteral("zrnPreview.CreateTPreview('{0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A01}', "
                                   "[1, 2]).GetDocuments(77) is None"))
                    .toBool());
    // The list was turned into a null argument object, which SetParams records as -1. This works
    // because the registry returns this very report and not a copy.
    EXPECT_EQ(report->argCount, -1);
    // an unregistered export still puts the quiet flag back and ends the update
    manager->SetSilent(0);
    EXPECT_THROW(
        RunScriptTextOrThrow(
            QStringLiteral("zrnPreview.export('{0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A02}', r'%1')").arg(pdf)),
        EZRNError);
    // The failed export has to restore the 0 set above, or later messages would stay suppressed.
    EXPECT_EQ(manager->GetSilent(), 0);
    EXPECT_EQ(updatable->depth, 0);
    EXPECT_TRUE(EvalScriptTextOrThrow(
                    QStringLiteral("zrnPreview.export('{0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A01}', r'%1', "
                                   "{'ND': '2'})")
                        .arg(pdf))
                    .toBool());
    // The dictionary has the one key ND, so the count is 1.
    EXPECT_EQ(report->argCount, 1);
    // a report written in Python without a template file
    QString error;
    // The message is caught and searched, because the expected text may be surrounded by details
    // of the script error. If nothing is thrown, error stays empty and the check fails.
    try {
        RunScriptTextOrThrow(QStringLiteral("class R:\n"
                                            "    def get_name(self): return 'Скрипт'\n"
                                            "    def get_filename(self): return ''\n"
                                            "zrnPreview.preview_report(R())\n"));
    } catch (const EZRNError &e) {
        error = e.message();
    }
    EXPECT_TRUE(error.contains(QStringLiteral("Не удалось загрузить отчет \"Скрипт\". Не задано имя файла.")))
        << error.toStdString();
    // Otherwise a second script that raised nothing would be judged by the first one's message.
    error.clear();
    try {
        // R comes from the previous script: the scripts share one set of globals. M inherits its
        // name and changes just the file name.
        RunScriptTextOrThrow(QStringLiteral("class M(R):\n"
                                            "    def get_filename(self): return '/nonexistent/report.xml'\n"
                                            "zrnPreview.preview_report(M())\n"));
    } catch (const EZRNError &e) {
        error = e.message();
    }
    EXPECT_TRUE(error.contains(QStringLiteral("Файл /nonexistent/report.xml не найден.")))
        << error.toStdString();
}

// The script's preview.SetupPrinter() shows the printer setup dialog; what
// is confirmed there is where the preview's next prints go, a cancel keeps it.
TEST_F(ZRNReports, SetupPrinterChoosesWhereThePreviewPrints)
{
    ASSERT_TRUE(StartPythonEngine(qEnvironmentVariable("DECLDESK_BIN_DIR")))
        << PythonStartError().toStdString();
    InstallPreviewModule();
    // The test keeps no pointer to the report, so the registry's reference is what keeps it alive
    // for the scripts.
    manager->RegisterReportType(MakeCom<TBlankReport>()->AsDocument());
    const QString pdf = w->wp.path(QStringLiteral("chosen.pdf"));
    // Kept as a Python global, since the printer choice belongs to this one TPreview and the later
    // scripts have to reach the same object.
    RunScriptTextOrThrow(QStringLiteral("import zrnPreview\n"
                                        "setup_preview = zrnPreview.CreateTPreview('%1')\n")
                             .arg(GUIDToString(IID_TestBlankReport)));
    // Prepares the answer first and then runs the script, which stays inside the modal dialog
    // until the handler closes it.
    const auto setup = [](const std::function<void(QPrintDialog &)> &answer) {
        WhenModal([answer](QWidget *w) {
            auto *dialog = qobject_cast<QPrintDialog *>(w);
            if (!dialog) {
                ADD_FAILURE() << w->metaObject()->className();
                // An unexpected window is closed as well as reported, or the script would wait in
                // it and the test would hang.
                w->close();
                return;
            }
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Настройка принтера"));
            answer(*dialog);
        });
        RunScriptTextOrThrow(QStringLiteral("setup_preview.SetupPrinter()"));
    };
    // Passes the preview's own Printer back to PrintPage, which is how the choice made in the
    // dialog reaches the print.
    const auto print = [] {
        return EvalScriptTextOrThrow(
                   QStringLiteral("setup_preview.PrintPage(0, 1, False, setup_preview.Printer, 1)"))
            .toInt();
    };
    setup([&pdf](QPrintDialog &dialog) {
        // The dialog is Qt's, and its widgets are found by the object names Qt gives them, so a Qt
        // that names them differently ends in the failure branch below.
        auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
        auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
        if (!printers || !file) {
            ADD_FAILURE() << "no printer or file choice";
            // Closes the dialog so that the script can go on after the failure was noted.
            dialog.reject();
            return;
        }
        printers->setCurrentIndex(printers->count() - 1); // the PDF file, after the printers
        EXPECT_TRUE(printers->currentText().contains(u"PDF")) << printers->currentText().toStdString();
        file->setText(pdf);
        dialog.accept();
    });
    EXPECT_EQ(print(), 0);
    EXPECT_TRUE(ReportsPdfText(pdf).contains(QStringLiteral("ЗАГОЛОВОК ОТЧЕТА")));

    // With the first file gone, the check at the end can pass only if the second print wrote it
    // again.
    ASSERT_TRUE(QFile::remove(pdf));
    setup([&pdf](QPrintDialog &dialog) {
        auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
        // A missing file field gives an empty string, so it fails the comparison instead of
        // crashing.
        EXPECT_EQ(file ? file->text() : QString(), pdf) << "the dialog opens on the choice";
        dialog.reject();
    });
    EXPECT_EQ(print(), 0);
    EXPECT_TRUE(QFile::exists(pdf)) << "a cancel keeps the choice";
}

} // namespace

namespace {

// One prepared page in the designer: the change is printed, never saved in the blank.
TEST_F(ZRNReports, EditPageChangesThePreparedPageOnly)
{
    const auto report = MakeCom<TBlankReport>();
    const auto job = MakeCom<TZRNPreview>(report->AsDocument(), nullptr);
    // Makes the user's blank and prepares the page; without it the Locate below would find no row
    // with Ex 55.
    job->PreviewPage(0, 1, false, nullptr);
    ASSERT_TRUE(dm->Blanks->Locate(QStringLiteral("Ex;Type"), QVariantList{55, QStringLiteral("ПРОЧ_ТЕСТ")}));
    // A copy of the blank's bytes from before the edit, compared at the end.
    const QByteArray blank = dm->Blanks->FieldByName(QStringLiteral("FileName1"))->AsBytes();
    WhenModal([&](QWidget *w) {
        auto *designer = qobject_cast<TZRNDesigner *>(w);
        ASSERT_TRUE(designer);
        // A prepared page goes by its own object names in the designer, so the memo is Object1
        // here and not zrnText.
        EXPECT_TRUE(designer->Select(QStringLiteral("Object1")));
        EXPECT_TRUE(designer->MoveSelected(0, 30));
        EXPECT_TRUE(designer->SetSelectedText(QStringLiteral("Исправлено"))) << "a page's texts may change";
        // Prepared ahead for the questions that EditPage and the closing designer ask.
        dialogs.answer(idYes);
        designer->accept();
    });
    EXPECT_EQ(job->EditPage(0, 1, false), 0);
    // The warning about the changes must appear exactly once for one edited page.
    EXPECT_EQ(dialogs.texts().filter(QStringLiteral("Внимание! Изменения, которые Вы внесете")).size(), 1);
    const TfrxPreparedObject &memo = job->MainReport().PreparedPages().Page(0).objects.front();
    EXPECT_EQ(memo.text, QStringLiteral("Исправлено"));
    // 10 mm of margin, 0 from the template and 30 moved down make 40.
    EXPECT_DOUBLE_EQ(memo.rect.top(), 40);
    const QString pdf = w->wp.path(QStringLiteral("edited.pdf"));
    // AddPage puts the page on the job's list, and ExportPages then writes what was listed. The
    // job must be the same one, as the edit lives in its prepared pages.
    job->AddPage(0, 1, false);
    job->ExportPages(pdf, 1);
    EXPECT_TRUE(ReportsPdfText(pdf).contains(QStringLiteral("Исправлено"))) << "the edited page prints";
    // The job uses the same table and may have moved the cursor, so the row is located again
    // before its bytes are compared.
    ASSERT_TRUE(dm->Blanks->Locate(QStringLiteral("Ex;Type"), QVariantList{55, QStringLiteral("ПРОЧ_ТЕСТ")}));
    EXPECT_EQ(dm->Blanks->FieldByName(QStringLiteral("FileName1"))->AsBytes(), blank);
    EXPECT_EQ(job->EditPage(999, 1, false), 1) << "no such document";
}

} // namespace
