// SPDX-License-Identifier: GPL-3.0-or-later
// The supplement text windows over a declaration of memory tables, with fake
// box print texts and a fake report manager.
#include "printing/supplements/outsidewindow.h"

#include "declaration/tests/modelfixture.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/error/zrnerror.h"
#include "printing/tests/supplementfakes.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtTest/QTest>

namespace {

// SetUp declares the same number, so the goods rows appended with it belong to that declaration;
// the slashes matter too, since export file names turn them into underscores.
const QString s_winNd = QStringLiteral("10702020/100125/0000001");

// Runs the windows over a type 40 declaration with one goods item, while recorders stand in for
// the report manager and the file dialog. A test sets chosen and chosenType before an export, then
// reads reports, requests or the written files.
class SupplementWindows : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        loadConditions({{40, 1}});
        declare(40, {{QStringLiteral("G07"), QStringLiteral("10702020/100125/0000001")}});
        append(module.Doblist, {{QStringLiteral("ND"), s_winNd}, {QStringLiteral("G32"), 1}});
        // Only boxes 18 and 31 add text here. Box 31 has no entry in texts and comes out as 31:1
        // for the goods item whose G32 is 1.
        fakes.only({"TG18PrintText", "TG31PrintText"});
        fakes.texts[QStringLiteral("TG18PrintText")] = QStringLiteral("Графа 18: А001АА");
        // The call table is reached by reference and outlives the fixture, so the previous entries
        // are kept for TearDown before they are overwritten.
        m_calls = SupplementReportCalls();
        // Only the first value is logged. A call with the names ND and NPP therefore reads
        // "ND,NPP=" followed by the declaration number, without the correction number.
        SupplementReportCalls().Print = [this](const GUID &type, const QStringList &names,
                                               const QVariantList &values) {
            reports << QStringLiteral("print %1 %2=%3")
                           .arg(GUIDToString(type), names.join(u','), values.value(0).toString());
            return S_OK;
        };
        // The folder is cut from the path, because the temporary directory has a different name on
        // each run and could not be matched against a fixed text.
        SupplementReportCalls().Export = [this](const GUID &type, const QString &file,
                                                const QStringList &names, const QVariantList &values) {
            reports << QStringLiteral("export %1 %2 %3=%4")
                           .arg(GUIDToString(type), QFileInfo(file).fileName(), names.join(u','),
                                values.value(0).toString());
            return S_OK;
        };
        // Each request is recorded before the answer is decided, so cancelled dialogs count in
        // requests as well. An empty chosen returns false, which is a cancelled dialog.
        m_fileHandler = SetFileDialogHandler([this](TFileDialogRequest &r) {
            requests << r;
            if (chosen.isEmpty())
                return false;
            r.selected = QStringList{chosen};
            r.filterIndex = chosenType;
            return true;
        });
    }
    // The installed lambdas capture this fixture, so the handler and the call table must be put
    // back before it is destroyed.
    void TearDown() override
    {
        SetFileDialogHandler(m_fileHandler);
        SupplementReportCalls() = m_calls;
        TDeclModelTest::TearDown();
    }
    // The cast gives null when the window is of another class, so tests check the returned pointer
    // before they rely on it.
    ComPtr<TfmDCLOutside> open(bool adjustment = false)
    {
        ComPtr<IZRNWindow> window;
        EXPECT_TRUE(OpenOutsideWindow(adjustment, window));
        return ComPtr<TfmDCLOutside>(dynamic_cast<TfmDCLOutside *>(window.get()));
    }
    QString outside() { return module.Decl->FieldByName(QStringLiteral("OUTSIDE"))->AsString(); }
    QString file(const QString &name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
    }

    TFakeBoxTexts fakes;
    QStringList reports;
    QList<TFileDialogRequest> requests;
    QString chosen;
    // The filter index handed back as the file type. The tests here rely on 1 for PDF, 3 for RTF
    // and 4 for TXT.
    int chosenType = 0;
    QTemporaryDir dir;

private:
    TSupplementReportCalls m_calls;
    TFileDialogHandler m_fileHandler;
};

// Walks one declaration through three states of the stored text: missing, still as it was made,
// and edited by the user. Only the last one brings up a question.
TEST_F(SupplementWindows, OpeningMakesAMissingTextAndReplacesAnEditedOneOnlyWhenAllowed)
{
    {
        auto window = open();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->DocumentName(), QStringLiteral("Дополнение к ДТ"));
        // Opening alone writes nothing; the stored text is examined and made in this deferred
        // step, so each block has to run it before looking at OUTSIDE.
        window->PostDeferredUpdate();
        EXPECT_EQ(outside(), QStringLiteral("Графа 18: А001АА\r\n\r\n31:1")) << "made without a question";
        // The field holds CRLF line ends while the memo's plain text has bare LF, hence two
        // expected strings for the same content.
        EXPECT_EQ(window->Memo()->toPlainText(), QStringLiteral("Графа 18: А001АА\n\n31:1"));
    }
    // A new source text makes the second generation visible; with the old one, a window that did
    // nothing would give the same result.
    fakes.texts[QStringLiteral("TG18PrintText")] = QStringLiteral("Графа 18: В002ВВ");
    {
        auto window = open();
        window->PostDeferredUpdate();
        EXPECT_TRUE(outside().startsWith(QStringLiteral("Графа 18: В002ВВ")))
            << "a text as made is made again";
    }
    // Written straight to the field between two windows, so the next one finds a text that differs
    // from what was generated.
    edit(module.Decl, {{QStringLiteral("OUTSIDE"), QStringLiteral("ПРАВКА ПОЛЬЗОВАТЕЛЯ")}});
    {
        TDialogAnswers answers;
        // The answer has to be queued before the deferred update, which is where the question is
        // asked.
        answers.answer(idNo);
        auto window = open();
        window->PostDeferredUpdate();
        EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Очистить текст для печати?")});
        EXPECT_EQ(outside(), QStringLiteral("ПРАВКА ПОЛЬЗОВАТЕЛЯ")) << "an edited text stays";
    }
    {
        // The refusal above left the edited text in place, so this window meets the same state and
        // only the answer differs.
        TDialogAnswers answers;
        answers.answer(idYes);
        auto window = open();
        window->PostDeferredUpdate();
        EXPECT_TRUE(outside().startsWith(QStringLiteral("Графа 18")));
    }
}

// One window is used throughout: the offer is declined, Generate then fills the empty field, and
// Clear empties it after a confirmed question.
TEST_F(SupplementWindows, WithoutTheColumnSettingAnEmptyTextIsOfferedAndGenerateAsksBeforeReplacing)
{
    setSetting("ПечатьГрафы18ВСтолбик", "Нет");
    auto window = open();
    {
        TDialogAnswers answers;
        answers.answer(idNo);
        window->PostDeferredUpdate();
        EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Сформировать текст дополнения к ДТ?")});
        EXPECT_EQ(outside(), QString());
    }
    // No answer is queued for this click, as replacing nothing needs no consent.
    window->GenerateItem()->Click();
    EXPECT_FALSE(outside().isEmpty()) << "an empty text is made without a question";
    {
        TDialogAnswers answers;
        answers.answer(idYes);
        window->ClearItem()->Click();
        EXPECT_EQ(outside(), QString());
    }
}

// The adjustment window reads and writes the current row of kdt, so it cannot open while that
// table is empty: the call returns false and the pointer stays null.
TEST_F(SupplementWindows, TheAdjustmentWindowNeedsAnAdjustmentAndShowsItsText)
{
    ComPtr<IZRNWindow> none;
    EXPECT_FALSE(OpenOutsideWindow(true, none));
    EXPECT_FALSE(none);
    append(module.kdt, {{QStringLiteral("ND"), s_winNd}, {QStringLiteral("NPP"), 1}});
    append(module.kdt, {{QStringLiteral("ND"), s_winNd}, {QStringLiteral("NPP"), 2}});
    // The cursor is put on correction 1 on purpose, so that finding NPP 2 after opening proves the
    // window moved it.
    module.kdt->First();
    auto window = open(true);
    ASSERT_TRUE(dynamic_cast<TfmKDTOutside *>(window.get()));
    EXPECT_EQ(module.kdt->FieldByName(QStringLiteral("NPP"))->AsInteger(), 2) << "the latest correction";
    EXPECT_EQ(window->DocumentName(), QStringLiteral("Дополнение к КДТ"));
    window->PostDeferredUpdate();
    EXPECT_EQ(module.kdt->FieldByName(QStringLiteral("OUTSIDE"))->AsString(),
              QStringLiteral("Графа 18: А001АА\r\n\r\n31:1"));
    EXPECT_EQ(outside(), QString()) << "the declaration's own text stays";
    EXPECT_EQ(window->MemoSource()->DataSet(), module.kdt);
    window->PrintSupplement();
    // Both key names go to the report, but the recorder shows the first value only, so the line
    // ends with the declaration number and not with 2.
    EXPECT_EQ(
        reports,
        QStringList{QStringLiteral("print {7A92BFA6-1D28-4ACC-A3A1-6CDB1651D12A} ND,NPP=%1").arg(s_winNd)});
}

// The setting changes which report is printed: the first GUID without it, the second with it. The
// PDF export still uses the first GUID although the setting is on by then.
TEST_F(SupplementWindows, PrintAndPdfGoToTheReportManagerWithTheDeclarationsNumber)
{
    auto window = open();
    window->PostDeferredUpdate();
    window->PrintSupplement();
    setSetting("СтавитьС", "Да");
    window->PrintSupplement();
    // The name has no extension; type 1 adds it, which gives отчёт.pdf in the recorded call.
    chosen = dir.filePath(QStringLiteral("отчёт"));
    chosenType = 1;
    window->ExportCommand();
    EXPECT_EQ(
        reports,
        (QStringList{
            QStringLiteral("print {1E4A1457-2C2E-41BE-BB68-54E45DC07F72} ND=%1").arg(s_winNd),
            QStringLiteral("print {544A3B37-B97E-46E0-9E90-78902F258E05} ND=%1").arg(s_winNd),
            QStringLiteral("export {1E4A1457-2C2E-41BE-BB68-54E45DC07F72} отчёт.pdf ND=%1").arg(s_winNd)}));
}

TEST_F(SupplementWindows, TheExportNamesItsFileAfterTheNumberAndWritesTheChosenType)
{
    auto window = open();
    // The text does not exist before the deferred update, so the export throws. It does so before
    // showing the file dialog, which is why requests holds a single entry further down.
    EXPECT_THROW_TEXT(window->ExportCommand(), EZRNError, "Отсутствует текст для печати");
    window->PostDeferredUpdate();

    // The typed extension and the chosen type disagree on purpose: .pdf with type 4 has to end as
    // дополнение.txt, with no .pdf file beside it.
    chosen = dir.filePath(QStringLiteral("дополнение.pdf"));
    chosenType = 4;
    window->ExportCommand();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].fileName, QStringLiteral("Дополнение_10702020_100125_0000001"));
    EXPECT_EQ(requests[0].title, QStringLiteral("Выборерите файл"));
    // The file carries one more CRLF at its end than the stored text.
    EXPECT_EQ(file(QStringLiteral("дополнение.txt")), QStringLiteral("Графа 18: А001АА\r\n\r\n31:1\r\n"))
        << "the chosen type's extension replaces the typed one";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("дополнение.pdf"))));

    chosenType = 3;
    window->ExportCommand();
    EXPECT_TRUE(file(QStringLiteral("дополнение.rtf")).startsWith(QStringLiteral("{\\rtf1")));
    EXPECT_TRUE(file(QStringLiteral("дополнение.rtf")).contains(QStringLiteral("\\u1043?")));

    // The stored text now differs from the one in the file, so an overwrite despite the answer No
    // would show.
    edit(module.Decl, {{QStringLiteral("OUTSIDE"), QStringLiteral("ДРУГОЙ")}});
    {
        TDialogAnswers answers;
        answers.answerFile(dir.filePath(QStringLiteral("дополнение.txt"))); // the type from the name
        answers.answer(idNo);
        window->ExportCommand();
        EXPECT_EQ(answers.texts(),
                  QStringList{QStringLiteral("Файл дополнение.txt уже существует! Перезаписать?")});
    }
    EXPECT_TRUE(file(QStringLiteral("дополнение.txt")).startsWith(QStringLiteral("Графа 18"))) << "kept";
}

TEST_F(SupplementWindows, WordWithoutLibreOfficeSaysSoAndWritesNothing)
{
    // The program path is shared state reached by reference, so it is saved here and written back
    // at the end for the tests that follow.
    const QString saved = SupplementOfficeProgram();
    // Nothing was ever put at this path in the fresh temporary directory, so starting the office
    // program has to fail.
    SupplementOfficeProgram() = dir.filePath(QStringLiteral("no-office"));
    auto window = open();
    window->PostDeferredUpdate();
    {
        TDialogAnswers answers;
        answers.answerFile(dir.filePath(QStringLiteral("дополнение.doc")));
        window->ExportCommand();
        EXPECT_EQ(answers.texts(),
                  QStringList{QStringLiteral("Ошибка при экспорте в формат Microsoft Word.")});
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("дополнение.doc"))));
    SupplementOfficeProgram() = saved;
}

TEST_F(SupplementWindows, TheFieldMenuCannotCopyTheTextToGoodsNorAddItToADictionary)
{
    auto window = open();
    // The enabled states are worked out for the control passed in, so this call has to come before
    // they are read.
    window->UpdateContextMenu(window->MDIContext(), window->Memo(), nullptr);
    EXPECT_FALSE(window->MDIContext()->findChild<QMenu *>(QStringLiteral("MDICopyItems"))->isEnabled());
    EXPECT_FALSE(window->ContextAction(QStringLiteral("MDIAppDict"))->isEnabled());
    EXPECT_EQ(SupplementExportFileName(QStringLiteral("1/2/3")), QStringLiteral("Дополнение_1_2_3"));
}

// Pictures of window kind 31 into $DECLDESK_SHOT: opened with its text made,
// cleared, made again; the RTF and TXT exports are kept beside them.
TEST_F(SupplementWindows, PicturesOfTheWindow)
{
    const QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    // The pictures are made on request only; an ordinary run without the variable reports the test
    // as skipped.
    if (folder.isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    fakes.only({"TG18PrintText", "TG30PrintText", "TG31PrintText", "TG44PrintText"});
    fakes.texts[QStringLiteral("TG18PrintText")] = QStringLiteral("18: А001АА77/ВВ1234 77, RU");
    fakes.texts[QStringLiteral("TG30PrintText")] =
        QStringLiteral("30: 11, 10702020, РОССИЯ, ПРИМОРСКИЙ КРАЙ, ВЛАДИВОСТОК, УЛ. ПОРТОВАЯ, Д. 1");
    // Together with the item from SetUp this makes three goods items, so the pictured text has
    // several box 31 parts.
    for (int g32 : {2, 3})
        append(module.Doblist, {{QStringLiteral("ND"), s_winNd}, {QStringLiteral("G32"), g32}});
    auto window = open();
    ASSERT_TRUE(window);
    window->resize(900, 560);
    // The wait lets the event loop show and paint the window before its picture is taken.
    const auto shoot = [&](const char *name) {
        window->show();
        QTest::qWait(150);
        EXPECT_TRUE(
            SaveWidgetScreenshot(window.get(), folder + u'/' + QLatin1String(name) + QStringLiteral(".png")));
    };
    window->PostDeferredUpdate();
    shoot("31-opened");
    {
        TDialogAnswers answers;
        answers.answer(idYes);
        window->ClearItem()->Click();
    }
    EXPECT_EQ(outside(), QString());
    shoot("31-cleared");
    window->GenerateItem()->Click();
    EXPECT_FALSE(outside().isEmpty());
    shoot("31-regenerated");
    chosen = folder + QStringLiteral("/Дополнение.rtf");
    chosenType = 3;
    window->ExportCommand();
    chosen = folder + QStringLiteral("/Дополнение.txt");
    chosenType = 4;
    window->ExportCommand();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Дополнение.rtf")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Дополнение.txt")));
    window->PrintSupplement();
    chosen = folder + QStringLiteral("/Дополнение.pdf");
    chosenType = 1;
    window->ExportCommand();
    // The window writes RTF and TXT itself, so of the four outputs above only the print and the
    // PDF reach the recorders.
    EXPECT_EQ(reports.size(), 2) << "print and PDF through the (fake) report manager";
    window->hide();
}

} // namespace
