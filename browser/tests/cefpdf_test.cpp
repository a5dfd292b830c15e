// SPDX-License-Identifier: GPL-3.0-or-later
// HTML to PDF and the PDF page settings.
#include "browser/cefpdf.h"
#include "browser/tests/browserfixture.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

using namespace browser_test;

namespace {

// The text pdftotext reads from the file; empty when the tool is missing.
QString PdfText(const QString &file)
{
    QProcess p;
    // The final "-" sends the text to standard output, and the encoding is fixed to match the
    // decoding below.
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    // Returns early when the process could not start; the output is then empty.
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One row of the size table: a format name and the expected size in millimetres, such as 210 by
// 297 for A4.
struct TSizeCase
{
    const char *name;
    int width;
    int height;
};

// The fixture has the name of the tested function and hides it in this namespace, so the test
// calls it with a leading "::".
class GetPageSize : public ::testing::TestWithParam<TSizeCase>
{
};

TEST_P(GetPageSize, FindsTheFormatByItsExactName)
{
    double w = 0, h = 0;
    ::GetPageSize(QString::fromUtf8(GetParam().name), w, h);
    EXPECT_EQ(w, GetParam().width);
    EXPECT_EQ(h, GetParam().height);
}

// The case of the letters counts: "Letter" gives 216 by 279, while "letter" and the unknown "Z9"
// both fall back to A4. Ledger stays wider than tall, as the table has it.
INSTANTIATE_TEST_SUITE_P(Formats, GetPageSize,
                         ::testing::Values(TSizeCase{"Ledger", 432, 279}, TSizeCase{"A4", 210, 297},
                                           TSizeCase{"B5", 176, 250}, TSizeCase{"C4", 229, 324},
                                           TSizeCase{"A10", 26, 37}, TSizeCase{"12R", 305, 381},
                                           TSizeCase{"Letter", 216, 279}, TSizeCase{"letter", 210, 297},
                                           TSizeCase{"Z9", 210, 297}));

TEST(TPageParams, HoldsTheFiftyFiveFormatsInTheirOrder)
{
    const auto &rows = TPageParams();
    // The checked rows are the starts of the groups, eleven rows apart: A from 0, B from 11, C
    // from 22, then the named formats from 33. Row 54 is the last of 55. The order matters because
    // the dialog shows row 0 for a format it does not know.
    EXPECT_STREQ(rows[0].name, "A0");
    EXPECT_STREQ(rows[11].name, "B0");
    EXPECT_STREQ(rows[22].name, "C0");
    EXPECT_STREQ(rows[33].name, "Letter");
    EXPECT_STREQ(rows[54].name, "12R");
}

TEST(GetPDFPageSettings, ReadsTheKindsSettingsAndDefaultsWithoutAService)
{
    double w = 0, h = 0;
    // Both start as true, so the defaults have to be written and cannot merely be left over.
    bool open = true, landscape = true;
    // No configuration host exists yet at this point; the fourth argument, true, reads the
    // settings without showing the dialog.
    GetPDFPageSettings(QStringLiteral("XML"), w, h, true, open, landscape);
    EXPECT_EQ(w, 210);
    EXPECT_FALSE(open || landscape) << "no configuration service: A4 portrait";

    TTestConfigHost host;
    // The key is the section path, a bar and the setting's name; the kind "XML" is the last part
    // of the path.
    host.config->values.insert(QStringLiteral("Печать\\PDF\\XML|format"), QStringLiteral("Ledger"));
    host.config->values.insert(QStringLiteral("Печать\\PDF\\XML|orientation"), QStringLiteral("abc"));
    host.config->values.insert(QStringLiteral("Печать\\PDF\\XML|openfile"), QStringLiteral("1"));
    GetPDFPageSettings(QStringLiteral("XML"), w, h, true, open, landscape);
    EXPECT_EQ(w, 432);
    EXPECT_EQ(h, 279);
    EXPECT_FALSE(landscape) << "an orientation that is no number is portrait";
    EXPECT_TRUE(open);
}

TEST(GetPDFPageSettings, TheDialogStoresWhatItShowsHoweverItCloses)
{
    TTestWorkplace wp;
    TTestConfigHost host;
    // A format missing from the table, to see what the dialog selects for it.
    host.config->values.insert(QStringLiteral("Печать\\PDF\\XML|format"), QStringLiteral("no such"));
    QString shownFormat;
    // Must be registered before the call below, which shows the dialog and waits for it.
    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<TfmPDFSetup *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Настройка параметров страницы PDF"));
        EXPECT_EQ(dialog->cbFormats->count(), 55);
        // Kept for a check after the dialog has closed, before the next line changes the
        // selection.
        shownFormat = dialog->cbFormats->currentText();
        dialog->cbFormats->setCurrentText(QStringLiteral("B5"));
        // Portrait switched off is stored as orientation "1", which is read back as landscape.
        dialog->cbPortrait->setChecked(false);
        dialog->close(); // the window's close button, not OK
    });
    double w = 0, h = 0;
    // Each flag starts as the opposite of what is expected, so a call that left them alone would
    // fail.
    bool open = true, landscape = false;
    // With false as the fourth argument the dialog is shown, and the outputs carry what it stored.
    GetPDFPageSettings(QStringLiteral("XML"), w, h, false, open, landscape);
    EXPECT_EQ(shownFormat, QStringLiteral("A0")) << "a stored format not in the table shows the first";
    EXPECT_EQ(host.config->values.value(QStringLiteral("Печать\\PDF\\XML|format")), QStringLiteral("B5"));
    EXPECT_EQ(host.config->values.value(QStringLiteral("Печать\\PDF\\XML|orientation")), QStringLiteral("1"));
    // Neither the stored settings nor the callback touched this option, so it is written as off.
    EXPECT_EQ(host.config->values.value(QStringLiteral("Печать\\PDF\\XML|openfile")), QStringLiteral("0"));
    // B5 keeps its table width of 176 although landscape is set: the size is not turned, and the
    // orientation travels in its own flag.
    EXPECT_EQ(w, 176);
    EXPECT_TRUE(landscape);
    EXPECT_FALSE(open);
}

class HtmlToPdfBrowser : public BrowserTest
{
};

TEST_F(HtmlToPdfBrowser, WritesThePagesTextAndReplacesAnOldFile)
{
    // Without the tool PdfText returns an empty text, which would look like a failed conversion.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is missing";
    const QString url = ServePage(QStringLiteral("/pdf.html"),
                                  QStringLiteral("<html><body><p>Декларация на товары</p>"
                                                 "<script>alert('не показывается')</script></body></html>"));
    const QString file = QDir(m_dir.path()).filePath(QStringLiteral("out.pdf"));
    // Old content is put in place first, so the test also covers writing over an existing file.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Used directly in place of HtmlToPdf, because the text of the page's dialog is read from this
    // object afterwards.
    TOSRChrome chrome(url);
    ASSERT_TRUE(chrome.PrintToPdf(file));
    EXPECT_TRUE(PdfText(file).contains(QStringLiteral("Декларация на товары")));
    EXPECT_EQ(chrome.DialogText(), QStringLiteral("не показывается"));
    EXPECT_TRUE(m_dialogs.texts().isEmpty()) << "the page's dialog is never shown";
}

TEST_F(HtmlToPdfBrowser, APageThatDoesNotLoadWritesNothing)
{
    const QString file = QDir(m_dir.path()).filePath(QStringLiteral("none.pdf"));
    // A page that is not there must fail without leaving an empty or partial file.
    EXPECT_FALSE(HtmlToPdf(BrowserResourceUrl(QStringLiteral("/missing.html")), file));
    EXPECT_FALSE(QFile::exists(file));
    // Shortens the wait to 1.5 seconds, since the silent server below lets it run to its end.
    SetBrowserWaitMilliseconds(1500);
    THttpTestServer server;
    // Set before the page is requested, so the request gets no answer.
    server.silent = true;
    EXPECT_FALSE(HtmlToPdf(server.url(), file)) << "a page that never answers ends the wait";
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
