// SPDX-License-Identifier: GPL-3.0-or-later
// The template engine of "Выгрузка бланка в Excel": the markers of a cell,
// the template and output checks, and the blank from the card window's menu
// (filled by LibreOffice where it is installed, read back by python3-xlrd).
#include "documents/tests/vehicles/vehiclesfixture.h"

#include "documents/vehicles/ptsexport.h"
#include "platform/db/clientdataset.h"
#include "platform/error/zrnerror.h"
#include "services/tools/officeconverter.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

// One row of the marker table: a cell's template text and the text it must become. Both are UTF-8
// literals, so the test converts them with fromUtf8 to keep the Cyrillic intact.
struct TMarkerCase
{
    const char *cell;
    const char *filled;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of TMarkerCase. Without it a failing case would be shown as the raw bytes of two pointers.
void PrintTo(const TMarkerCase &c, std::ostream *os)
{
    *os << c.cell;
}

class PtsMarkers : public ::testing::TestWithParam<TMarkerCase>
{
};

// A marker is the text between a "{" and the next "}"; the same marker twice
// is replaced twice; a name without a value becomes empty; a "{" without a
// "}" ends the scan.
TEST_P(PtsMarkers, ReplacesTheMarkersOfACell)
{
    // Declared before the exporter, which is given its address, so the card is destroyed last.
    TClientDataSet card;
    for (const char *f : {"VIN", "MODEL", "VIDDVIG"})
        card.FieldDefs().Add(QLatin1String(f), ftString, 40);
    card.CreateDataSet();
    card.Append();
    card.FieldByName(QStringLiteral("VIN"))->SetAsString(QStringLiteral("XTA21099"));
    card.FieldByName(QStringLiteral("MODEL"))->SetAsString(QStringLiteral("2109"));
    card.FieldByName(QStringLiteral("VIDDVIG"))->SetAsString(QStringLiteral("99"));
    card.Post();
    const std::unique_ptr<vehicleblank::TPTSExport> exporter =
        vehicleblank::TDBExcelExport::Create<vehicleblank::TPTSExport>(&card);
    EXPECT_EQ(exporter->ReplaceMarkers(QStringLiteral("ПТС"), QString::fromUtf8(GetParam().cell)),
              QString::fromUtf8(GetParam().filled));
}

// Traced by position: in "}{VIN}" the first brace closes nothing and stays as text, giving
// "}XTA21099". In "{VIN} и {MODEL" the first marker is replaced and the unclosed tail is copied as
// it stands.
INSTANTIATE_TEST_SUITE_P(Cells, PtsMarkers,
                         ::testing::Values(TMarkerCase{"{VIN} / {MODEL}", "XTA21099 / 2109"},
                                           TMarkerCase{"{VIN}{VIN}", "XTA21099XTA21099"},
                                           TMarkerCase{"марка {NOSUCHFIELD}!", "марка !"},
                                           TMarkerCase{"{VIDDVIG?}", ""}, // the code is not in VIDDVIG
                                           TMarkerCase{"{VIN} и {MODEL", "XTA21099 и {MODEL"},
                                           TMarkerCase{"}{VIN}", "}XTA21099"},
                                           TMarkerCase{"без маркеров", "без маркеров"}));

TEST(PtsExport, NeedsADataSetAndATemplate)
{
    EXPECT_THROW_TEXT(vehicleblank::TDBExcelExport::Create(nullptr), EZRNError,
                      QStringLiteral("Не задан набор данных для экспорта"));
    TClientDataSet card;
    card.FieldDefs().Add(QStringLiteral("VIN"), ftString, 40);
    card.CreateDataSet();
    vehicleblank::TPTSExport exporter(&card);
    // The data set is valid here, though without a record, so the error can only come from the
    // check of the template file.
    EXPECT_THROW_TEXT(exporter.Prepare(QStringLiteral("/nonexistent/psm.xls")), EZRNError,
                      QStringLiteral("Не найден файл шаблона /nonexistent/psm.xls"));
}

// Runs the export from the card window with the blank's folder and the desktop opener redirected,
// so a finished file is recorded in m_opened instead of being shown.
class PtsBlank : public VehiclesProgram
{
protected:
    // These settings are program-wide and outlive the fixture. The opener's lambda holds this
    // fixture, so it must be replaced before the fixture goes, and a converter path set by one
    // test must not reach the next.
    void TearDown() override
    {
        PassportBlankFolder().clear();
        OfficeConverterProgram().clear();
        OpenInDesktopOffice() = m_open;
        VehiclesProgram::TearDown();
    }
    TfmCardTs *open(TfmMain *main)
    {
        PassportBlankFolder() = qEnvironmentVariable("DECLDESK_BIN_DIR");
        OpenInDesktopOffice() = [this](const QString &file) { m_opened << file; };
        if (!newDeclarationWithGoods(main, 1))
            return nullptr;
        // The three values the filled blank is later checked for: VIN, MODEL and GOD.
        addCard(1, 1, "XTA21099000000001", {{"MODEL", QStringLiteral("2109")}, {"GOD", 2019}});
        main->ShowDocumentWindow(wkCardTs);
        return deferred<TfmCardTs>(main);
    }
    // Copied when the fixture is constructed, before open() puts the recording lambda in its
    // place, so TearDown has the earlier opener to restore.
    std::function<void(const QString &)> m_open = OpenInDesktopOffice();
    QStringList m_opened;
    QTemporaryDir m_out;
};

// No to the overwrite question ends the export with the old file kept; no
// LibreOffice is said plainly, nothing written.
TEST_F(PtsBlank, DeclinedOrWithoutLibreOfficeWritesNothing)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main);
        ASSERT_NE(window, nullptr);
        const QString target = m_out.filePath(QStringLiteral("ПТС.xls"));
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Both answers are queued before the click, because the dialogs come up while the click is
        // being handled.
        m_dialogs.answerFile(target);
        m_dialogs.answer(idNo); // "Внимание! Файл ПТС.xls уже существует. Перезаписать"
        window->Item(QStringLiteral("miExportBlank"))->Click();
        EXPECT_EQ(
            m_dialogs.texts().filter(QStringLiteral("Файл ПТС.xls уже существует. Перезаписать")).size(), 1)
            << m_dialogs.texts().join(u'\n').toStdString();
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
        old.close();

        // The folder "none" is never created, so this path leads to no converter even on a machine
        // with LibreOffice installed. The new file name does not exist yet, so no overwrite answer
        // is queued.
        OfficeConverterProgram() = m_out.filePath(QStringLiteral("none/soffice"));
        m_dialogs.answerFile(m_out.filePath(QStringLiteral("new.xls")));
        window->Item(QStringLiteral("miExportBlank"))->Click();
        EXPECT_FALSE(m_dialogs.texts().filter(QStringLiteral("нужен LibreOffice")).isEmpty())
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_FALSE(QFile::exists(m_out.filePath(QStringLiteral("new.xls"))));
        // Covers both attempts: neither the declined export nor the failed one handed a file to
        // the opener.
        EXPECT_TRUE(m_opened.isEmpty());
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// The program's psm.xls filled from the card and shown in the office.
TEST_F(PtsBlank, FillsTheProgramsBlank)
{
    // Checked before the program is started, so a machine without the converter skips the test at
    // once.
    if (FindOfficeConverter().isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    run([&](TfmMain *main) {
        TfmCardTs *window = open(main);
        ASSERT_NE(window, nullptr);
        const QString target = m_out.filePath(QStringLiteral("blank.xls"));
        m_dialogs.answerFile(target);
        window->Item(QStringLiteral("miExportBlank"))->Click();
        ASSERT_TRUE(QFile::exists(target)) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(m_opened, QStringList{target});
        QProcess python;
        // xlrd counts rows and columns from zero, so rows 1, 2 and 5 of column 1 are cells B2, B3
        // and B6. The bytes go to stdout.buffer as UTF-8, which keeps the result independent of
        // the locale's encoding.
        python.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, xlrd\ns = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
                            "sys.stdout.buffer.write('|'.join(str(s.cell_value(r, 1)) for r in (1, 2, 5))"
                            ".encode('utf-8'))"),
             target});
        python.waitForFinished(120000);
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // The year has to be a text cell: xlrd returns numbers as floats, and str() would then
        // give "2019.0". The space before 2109 belongs to the expected cell text.
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
                  QStringLiteral("XTA21099000000001| 2109|2019"));
    });
}

} // namespace
