// SPDX-License-Identifier: GPL-3.0-or-later
// The print module as a broker meets it: the program starts with
// zrnReports.so in its modules folder, and "Печать ДТ/ТД" of an open
// declaration shows the preview script's window, whose PDF button writes
// the sheets; the first print of a type makes the user blank and says so
// once.
#include "declaration/tests/program_fixture.h"
#include "framework/core/hostserver.h"
#include "framework/menus/tbitem.h"
#include "printing/texts/printsinstall.h"
#include "report/designer/zrndesigner.h"
#include "report/engine/frxobjects.h"
#include "report/manager/zrn_reportintf.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

class ZRNReportsProgramRun : public ProgramRunTest
{
protected:
    // Clicks the item and answers the preview window: its title and whether
    // it showed a page; its PDF button writes `pdf`.
    std::pair<QString, bool> printThroughPreview(TTBCustomItem *item, const QString &pdf)
    {
        QString title;
        bool picture = false;
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (w->objectName() == u"fmPreviewDialog") {
                title = w->windowTitle();
                const auto *page = w->findChild<QLabel *>(QStringLiteral("lbPage"));
                picture = page && !page->pixmap().isNull();
                // with DECLDESK_SCREENSHOT_DIR set the window is kept as a picture
                if (const QString shots = ScreenshotFolder(QString()); !shots.isEmpty())
                    SaveWidgetScreenshot(w, shots + QStringLiteral("/zrnreports-preview.png"));
                m_dialogs.answerFile(pdf);
                if (auto *button = w->findChild<QPushButton *>(QStringLiteral("btPdf")))
                    button->click();
            }
            if (dialog)
                dialog->accept();
        });
        item->Click();
        ProcessPendingEvents();
        return {title, picture};
    }
};

QString ProgramPdfText(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(ZRNReportsProgramRun, PrintOfAnOpenDeclarationShowsTheScriptPreviewAndWritesThePdf)
{
    QTemporaryDir out;
    RunDeclarationProgram(
        m_dialogs, [] { InstallDeclarationPrints(); },
        [&](TfmMain *main) {
            TfmGTD *sheet = OpenNewImportDeclaration(main);
            ASSERT_TRUE(sheet) << m_dialogs.texts().join(u'\n').toStdString();
            ComPtr<IZRNBlanksRefresh> module;
            ASSERT_TRUE(Supports(HostService<IZRNReportManager>().get(), module))
                << "the manager is the module's";
            auto *item = sheet->findChild<TTBCustomItem *>(QStringLiteral("PrintDT"));
            ASSERT_TRUE(item);
            ASSERT_EQ(item->Caption(), QStringLiteral("Печать ДТ/ТД"));

            const QString pdf = out.filePath(QStringLiteral("dt.pdf"));
            const auto [title, picture] = printThroughPreview(item, pdf);
            EXPECT_FALSE(title.isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_TRUE(picture) << "the window shows the first page";
            const QString text = ProgramPdfText(pdf);
            EXPECT_FALSE(text.trimmed().isEmpty()) << "the PDF holds the sheets";
            const auto made = [&] {
                return m_dialogs.texts().filter(QStringLiteral("Пользовательский бланк")).size();
            };
            const qsizetype first = made();
            EXPECT_GE(first, 1) << m_dialogs.texts().join(u'\n').toStdString();

            const auto second = printThroughPreview(item, out.filePath(QStringLiteral("again.pdf")));
            EXPECT_EQ(second.first, title);
            EXPECT_EQ(made(), first) << "the next print uses the user blanks";
        });
}

// In the preview of "Печать ДТ/ТД", "Редактор бланка" opens the designer on
// the user blank; a moved memo is saved into it and the page shows it moved,
// in this preview and in the next.
TEST_F(ZRNReportsProgramRun, TheBlankDesignerOfThePreviewSavesAMovedMemo)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDeclarationPrints(); },
        [&](TfmMain *main) {
            TfmGTD *sheet = OpenNewImportDeclaration(main);
            ASSERT_TRUE(sheet) << m_dialogs.texts().join(u'\n').toStdString();
            auto *item = sheet->findChild<TTBCustomItem *>(QStringLiteral("PrintDT"));
            ASSERT_TRUE(item);
            const auto page = [](QWidget *w) {
                const auto *label = w->findChild<QLabel *>(QStringLiteral("lbPage"));
                // the page's picture as written, not as scaled to the window
                return label ? QImage(label->property("pageFile").toString()) : QImage();
            };
            QImage before;
            QImage after;
            QString moved;
            WhenModal([&](QWidget *w) {
                before = page(w);
                auto *design = w->findChild<QPushButton *>(QStringLiteral("btDesign"));
                ASSERT_TRUE(design && design->isVisible());
                WhenModal([&](QWidget *d) {
                    auto *designer = qobject_cast<TZRNDesigner *>(d);
                    ASSERT_TRUE(designer) << d->objectName().toStdString();
                    for (int i = 0; i < designer->ObjectList()->count() && moved.isEmpty(); ++i) {
                        const QString name = designer->ObjectList()->item(i)->text();
                        if (designer->Select(name) &&
                            dynamic_cast<TfrxCustomMemoView *>(designer->Selected()) &&
                            designer->MoveSelected(0, 40))
                            moved = name;
                    }
                    m_dialogs.answer(idYes);
                    designer->accept();
                });
                design->click();
                after = page(w);
                static_cast<QDialog *>(w)->accept();
            });
            item->Click();
            ProcessPendingEvents();
            ASSERT_FALSE(moved.isEmpty()) << "a memo the blank lets move";
            EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Сохранить изменения?")));
            EXPECT_FALSE(before.isNull());
            EXPECT_NE(before, after) << "the page shows the memo moved";
            QImage next;
            WhenModal([&](QWidget *w) {
                next = page(w);
                static_cast<QDialog *>(w)->accept();
            });
            item->Click();
            ProcessPendingEvents();
            EXPECT_EQ(next, after) << "the user blank keeps the change: " << moved.toStdString();
        });
}

// "Настройки" > "Бланков печати" of the main menu opens the blanks window on
// the user's blanks: none on a fresh workplace, so only the red label.
TEST_F(ZRNReportsProgramRun, TheSettingsMenuOpensTheBlanksWindow)
{
    RunDeclarationProgram(
        m_dialogs, [] { InstallDeclarationPrints(); },
        [&](TfmMain *main) {
            TTBCustomItem *settings = nullptr;
            for (int i = 0; i < main->MainMenuRoot()->Count() && !settings; ++i)
                if (main->MainMenuRoot()->Item(i)->Caption() == u"Настройки")
                    settings = main->MainMenuRoot()->Item(i);
            ASSERT_TRUE(settings);
            TTBCustomItem *blanks = nullptr;
            for (int i = 0; i < settings->Count() && !blanks; ++i)
                if (settings->Item(i)->Caption() == u"Бланков печати")
                    blanks = settings->Item(i);
            ASSERT_TRUE(blanks);
            bool label = false;
            bool grid = true;
            QString title;
            WhenModal([&](QWidget *w) {
                title = w->windowTitle();
                if (const auto *empty = w->findChild<QLabel *>(QStringLiteral("lbEmpty")))
                    label = empty->isVisible();
                if (const auto *g = w->findChild<QWidget *>(QStringLiteral("BlanksGrid")))
                    grid = g->isVisible();
                static_cast<QDialog *>(w)->reject();
            });
            settings->DoPopup(settings, false);
            blanks->Click();
            ProcessPendingEvents();
            EXPECT_EQ(title, QStringLiteral("Выбор бланка для печати"))
                << m_dialogs.texts().join(u'\n').toStdString();
            EXPECT_TRUE(label);
            EXPECT_FALSE(grid);
        });
}

} // namespace
