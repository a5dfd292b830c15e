// SPDX-License-Identifier: GPL-3.0-or-later
// zrnreport in the host's interpreter: preview_report with a recording request
// object, its window answered offscreen: the user functions, the print
// dialog's copies, saving as text, the designer and its question, and the
// failure box of what cannot be shown.
#include "declaration/tests/program_fixture.h"
#include "report/designer/zrndesigner.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxtemplate.h"
#include "services/python/pybridge.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/qtapp.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

// UF's first parameter names a report expression, its second is plain text.
const char *const formRepTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<decldesk-report version="1">
  <TfrxReport Name="frxOld">
    <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
      <TfrxReportTitle Name="Title" Height="20">
        <TfrxMemoView Name="zrnValue" Left="10" Width="150" Height="6" Frame.Color="#ff0000" Color="#ffff00" Text="[UF('[2+3]', 'как есть')]"/>
        <TfrxMemoView Name="Caption" Top="10" Width="150" Height="6" Text="Справка"/>
      </TfrxReportTitle>
    </TfrxReportPage>
  </TfrxReport>
</decldesk-report>
)";

// The request object that preview_report works with. `answer` steers the outcome of
// `user_function`: an exception instance is raised, and anything else is returned unchanged,
// including values that are not text. Each call is recorded first, so even a failing one can be
// examined.
const char *const formRepScript = R"(
import zrnreport
class Req:
    def __init__(self, filename, copies=2, answer='abc'):
        self.filename = filename
        self.num_copies = copies
        self.caption = 'Справка о платежах'
        self.answer = answer
        self.calls = []
    def user_function(self, name, p1, p2, p3):
        self.calls.append((name, p1, p2, p3))
        if isinstance(self.answer, Exception):
            raise self.answer
        return self.answer
)";

// Prepares the interpreter, the request class and a report file for each test, and drives the
// modal preview through `preview`. `dialogs` supplies the file names and buttons that the tests
// choose in advance and records the texts and file requests that came up.
class ZrnReportModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
        // Of the two folders, DLLs goes to the end of the search path and plib to the front, so a
        // module found in both is taken from plib. The membership tests keep the path from growing
        // when SetUp runs again in the same interpreter.
        RunScriptTextOrThrow(QStringLiteral("import sys\nif r'%1' not in sys.path: sys.path.append(r'%1')\n")
                                 .arg(bin + QStringLiteral("/DLLs")));
        RunScriptTextOrThrow(QStringLiteral("if r'%1' not in sys.path: sys.path.insert(0, r'%1')\n")
                                 .arg(bin + QStringLiteral("/plib")));
        RunScriptTextOrThrow(QString::fromUtf8(formRepScript));
        report = dir.filePath(QStringLiteral("справка.fr3"));
        write(report, formRepTemplate);
    }
    static void write(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Runs preview_report with the request made by `request`; `act` gets the window.
    void preview(const QString &request, const std::function<void(QDialog &)> &act)
    {
        // The handler must be in place before the script runs, because preview_report returns only
        // once its modal window has closed.
        WhenModal([&](QWidget *w) {
            auto *window = qobject_cast<QDialog *>(w);
            ASSERT_TRUE(window && w->objectName() == u"FormRep") << w->objectName().toStdString();
            act(*window);
            // `act` may have closed the window itself; otherwise it is rejected here so that the
            // script call can return.
            if (window->isVisible())
                window->reject();
        });
        // The comparison with None is made inside the script, which turns the expected empty
        // result into a plain boolean.
        EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("zrnreport.preview_report(%1) is None").arg(request))
                        .toBool());
    }
    static QString text(const QString &fileName)
    {
        // A file that cannot be opened reads as an empty string, so a save that never happened
        // shows up as missing text.
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString report;
    TDialogAnswers dialogs;
};

TEST_F(ZrnReportModule, ShowsTheReportWithTheRequestsUserFunctions)
{
    const QString saved = dir.filePath(QStringLiteral("справка.txt"));
    // The request stays in a script variable so that its recorded calls can be read after the
    // window has closed.
    RunScriptTextOrThrow(QStringLiteral("req = Req(r'%1')").arg(report));
    preview(QStringLiteral("req"), [&](QDialog &window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Справка о платежах"));
        EXPECT_EQ(window.findChild<QSpinBox *>(QStringLiteral("edCopies"))->value(), 2);
        EXPECT_EQ(window.findChild<TfrxPreviewWindow *>(QStringLiteral("Preview"))->PageCount(), 1);
        EXPECT_EQ(window.findChild<QToolButton *>(QStringLiteral("frSpeedButton8"))->toolTip(),
                  QStringLiteral("Редактирование бланка отчета"));
        auto *menu = window.findChild<QMenu *>(QStringLiteral("SaveAsMenu"));
        ASSERT_TRUE(menu);
        QAction *asText = menu->findChild<QAction *>(QStringLiteral("N1"));
        ASSERT_TRUE(asText);
        // The PDF action exists in the menu but is hidden, which is why it is looked up and then
        // tested for visibility.
        EXPECT_FALSE(menu->findChild<QAction *>(QStringLiteral("mPDF"))->isVisible());
        // The file name has to be set before the trigger, since the file dialog opens and is
        // answered while the action runs.
        dialogs.answerFile(saved);
        asText->trigger();
        EXPECT_TRUE(dialogs.fileRequests().last().filter.endsWith(QStringLiteral("|Все файлы (*.*)|*.*")));
    });
    // The template calls UF with two parameters: '[2+3]' is calculated to "5", 'как есть' passes
    // unchanged, and the absent third one reaches the script as an empty string.
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("req.calls[0]")).toList(),
        (QVariantList{QStringLiteral("UF"), QStringLiteral("5"), QStringLiteral("как есть"), QString()}))
        << "a parameter in brackets is the report's value, another passes as text";
    const QString shown = text(saved);
    EXPECT_TRUE(shown.contains(QStringLiteral("abc"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("'abc'"))) << "the answer is the value, not a quoted piece";
    EXPECT_TRUE(shown.contains(QStringLiteral("Справка")));

    // an answer that would close the quotes stays text
    RunScriptTextOrThrow(QStringLiteral("req = Req(r'%1', copies=0, answer=\"x' + 'y\")").arg(report));
    // The answer here is the text x' + 'y. If it were pasted between quotes and calculated as an
    // expression, the report would show xy; the saved text must keep the quotes and the plus sign.
    preview(QStringLiteral("req"), [&](QDialog &window) {
        EXPECT_EQ(window.findChild<QSpinBox *>(QStringLiteral("edCopies"))->value(), 1)
            << "0 copies preset one";
        dialogs.answerFile(saved);
        window.findChild<QMenu *>(QStringLiteral("SaveAsMenu"))
            ->findChild<QAction *>(QStringLiteral("N1"))
            ->trigger();
    });
    EXPECT_TRUE(text(saved).contains(QStringLiteral("x' + 'y")));
}

TEST_F(ZrnReportModule, TheDesignerSavesTheLayoutOnlyWhenAsked)
{
    // The content before any designing is the reference for the declined save.
    const QByteArray before = text(report).toUtf8();
    // One round of designing: open the preview, press the designer button, move the object by 15
    // and close with the given answer to the question. Each round makes a new request and loads
    // the report file again.
    const auto design = [&](int answer) {
        RunScriptTextOrThrow(QStringLiteral("req = Req(r'%1')").arg(report));
        preview(QStringLiteral("req"), [&](QDialog &window) {
            // This inner handler is set while the preview is already open and before the click,
            // because the click opens the designer as a second modal window on top of it.
            WhenModal([&](QWidget *w) {
                auto *designer = qobject_cast<TZRNDesigner *>(w);
                ASSERT_TRUE(designer);
                EXPECT_TRUE(designer->Select(QStringLiteral("zrnValue")));
                EXPECT_TRUE(designer->MoveSelected(15, 0));
                // The answer comes before `accept`, which is where the question about saving is
                // asked.
                dialogs.answer(answer);
                designer->accept();
            });
            window.findChild<QToolButton *>(QStringLiteral("frSpeedButton8"))->click();
        });
    };
    design(idNo);
    EXPECT_TRUE(dialogs.texts().contains(QStringLiteral("Сохранить настройки?")));
    EXPECT_EQ(text(report).toUtf8(), before) << "declined: the file as it was";
    // The declined round left the file alone, so this one also starts from Left 10 and ends at 10
    // + 15 = 25.
    design(idYes);
    TfrxReport saved;
    LoadReportFromFile(saved, report, QStringLiteral("справка"));
    // The cast does not check the object's type; it relies on zrnValue being a memo in the
    // template. A missing object stays null and is caught by the assertion.
    const auto *memo = static_cast<TfrxMemoView *>(saved.FindObject(QStringLiteral("zrnValue")));
    ASSERT_TRUE(memo);
    EXPECT_DOUBLE_EQ(memo->Left(), 25);
    // The preview showed the function's answer in this memo, but the saved layout must hold the
    // expression, or later reports would print a fixed value.
    EXPECT_EQ(memo->Text(), QStringLiteral("[UF('[2+3]', 'как есть')]")) << "the report's expression stays";
    // The template gives this memo a red frame and a yellow fill; after saving they are black and
    // white.
    EXPECT_EQ(memo->Frame().color, QColor(Qt::black)) << "objects are normalised";
    EXPECT_EQ(memo->FillColor(), QColor(Qt::white));
}

TEST_F(ZrnReportModule, WhatCannotBeShownGivesTheFailureBoxAndNone)
{
    const QString frf = dir.filePath(QStringLiteral("old.frf"));
    write(frf, QByteArray("\x17\x00\x00FastReport", 13));
    EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("zrnreport.preview_report(Req(r'%1')) is None").arg(frf))
                    .toBool());
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().last().startsWith(QStringLiteral("Ошибка формы для печати FormRep\n")));
    EXPECT_TRUE(dialogs.texts().last().contains(QStringLiteral("FastReport 2 (.frf)")));

    // An exception from the user function does not travel on to the calling script: it ends in the
    // failure box, and the call still answers None.
    EXPECT_TRUE(
        EvalScriptTextOrThrow(
            QStringLiteral("zrnreport.preview_report(Req(r'%1', answer=ValueError('нет данных'))) is None")
                .arg(report))
            .toBool());
    EXPECT_TRUE(dialogs.texts().last().contains(QStringLiteral("нет данных")));
    // The number 5 is returned without an exception, yet it is refused, because a user function
    // has to answer with text.
    EXPECT_TRUE(EvalScriptTextOrThrow(
                    QStringLiteral("zrnreport.preview_report(Req(r'%1', answer=5)) is None").arg(report))
                    .toBool());
    EXPECT_TRUE(dialogs.texts().last().startsWith(QStringLiteral("Ошибка формы для печати")))
        << "no text answered";

    // a file that does not exist leaves the report empty; the window still opens
    preview(QStringLiteral("Req(r'%1')").arg(dir.filePath(QStringLiteral("нет.fr3"))), [](QDialog &window) {
        // No pages, but a working window: the default request is used with a path that was never
        // written, and no failure is expected.
        EXPECT_EQ(window.findChild<TfrxPreviewWindow *>(QStringLiteral("Preview"))->PageCount(), 0);
    });
}

} // namespace

// The program's scripts reach both modules: a script of the running program
// imports them from the program's DLLs folder, gtd.system answers the handle.

namespace {

// The empty class gives these tests a suite name of their own on top of the fixture that runs the
// program.
class ReportModulesProgram : public ProgramRunTest
{
};

TEST_F(ReportModulesProgram, TheProgramsScriptsImportZrnExportAndZrnreport)
{
    // The body runs while the program is up, so the imports use the search path that the program
    // set, not one prepared by the test.
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        RunScriptTextOrThrow(QStringLiteral("import gtd, zrnExport, zrnreport"));
        EXPECT_EQ(EvalScriptTextOrThrow(
                      QStringLiteral("[zrnExport.pdf_export.__doc__, not zrnreport.preview_report.__doc__]"))
                      .toList(),
                  (QVariantList{QStringLiteral("Экспорт отчета FastReport в PDF"), true}))
            << "preview_report has an empty docstring";
        EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("gtd.system.getapphandle() != 0")).toBool())
            << "the main window's handle for the module's windows";
    });
}

} // namespace
