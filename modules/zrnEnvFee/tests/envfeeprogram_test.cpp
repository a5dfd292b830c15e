// SPDX-License-Identifier: GPL-3.0-or-later
// The environmental fee module as a broker meets it: the program starts
// with zrnEnvFee.so in its modules folder, a new import declaration gets fee
// goods and packaging, and the module's menu items and window buttons load,
// calculate, print and export the fee. With DECLDESK_SCREENSHOT_DIR set,
// the window and the report are kept as pictures.
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/tests/program_fixture.h"
#include "declaration/windows/goodsitems.h"
#include "framework/core/hostserver.h"
#include "framework/menus/tbitem.h"
#include "framework/windows/zrn_documentwindow.h"
#include "platform/db/field.h"
#include "report/engine/frxpreview.h"
#include "services/python/pybridge.h"
#include "tests/support/screenshot.h"
#include "tests/support/windowwatch.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

namespace {

// Runs the real main window against a declaration built by makeDeclaration and works the fee
// module through its menu items and tool bar buttons. Results are read back with rows, which
// queries the database afresh, so the checks see what was stored and not what a grid shows.
// m_dialogs records the texts of message boxes and hands out prepared answers. Answers and
// WhenModal handlers have to be set before the click that opens a dialog, because that click does
// not return until the dialog is closed.
const QString s_payerInn = QStringLiteral("7701234567");

class EnvFeeProgramRun : public ProgramRunTest
{
protected:
    static TTBCustomItem *menuItem(TfmMain *main, const QStringList &path)
    {
        return MainMenuItem(main, path);
    }

    // Pops up the parent first, as opening the menu by hand would, so that whatever hangs on the
    // popup has run before the click. The ASSERT leaves only this helper: the test goes on after a
    // path that was not found, with the failure recorded.
    static void clickMenu(TfmMain *main, const QStringList &path)
    {
        TTBCustomItem *item = menuItem(main, path);
        ASSERT_TRUE(item) << path.join(u'>').toStdString();
        if (item->Parent())
            item->Parent()->DoPopup(item->Parent(), false);
        item->Click();
        ProcessPendingEvents();
    }

    // Searches all widgets on every call and answers null when no fee window is visible. A pointer
    // from an earlier call must not be used after the window was closed; call this again after
    // reopening.
    static TfmDocumentWindow *feeWindow()
    {
        TfmDocumentWindow *found = nullptr;
        for (QWidget *w : QApplication::allWidgets())
            if (w->objectName() == u"fmEnvironmentalFee" && w->isVisible())
                found = qobject_cast<TfmDocumentWindow *>(w);
        return found;
    }

    // Passes a null window on as a null item, so a lookup after a failed opening does not crash by
    // itself; the result still has to be checked or known to exist before Click.
    static TTBCustomItem *button(TfmDocumentWindow *window, const char *name)
    {
        return window ? window->findChild<TTBCustomItem *>(QLatin1String(name)) : nullptr;
    }

    // Calls Edit only from the browse state, so a row that is already being inserted or edited
    // stays in that state. Nothing is stored until the caller posts.
    static void set(TDataSet *table, const char *field, const QVariant &value)
    {
        if (table->State() == dsBrowse)
            table->Edit();
        table->FieldByName(QLatin1String(field))->SetAsVariant(value);
    }

    // "field=value|..." of every row of the statement, as the database has them.
    static QStringList rows(const QString &sql)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        q->Open();
        QStringList out;
        // A statement without rows gives an empty list, which differs from a list holding one
        // empty cell.
        for (q->First(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i)
                cells << q->Fields(i)->AsString();
            out << cells.join(u'|');
        }
        return out;
    }

    // An import declaration dated 2025 with three goods items, two of them
    // with fee codes, and packaging of both.
    static QString makeDeclaration(TfmMain *main)
    {
        TfmGTD *sheet = OpenNewImportDeclaration(main);
        // An empty number tells the caller that no declaration could be opened; the tests assert
        // on it before going on.
        if (!sheet)
            return QString();
        // This number ties together the goods, the packaging and the later queries on the fee
        // tables.
        const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        set(dm->Decl, "G542", QDate(2025, 3, 10));
        set(dm->Decl, "G082", QStringLiteral("ООО \"Холод\""));
        set(dm->Decl, "G084C", s_payerInn);
        set(dm->Decl, "G087", QStringLiteral("770101001"));
        dm->Decl->Post();
        // The weights are picked for their edge cases. 10.2 and 999.6 have to be rounded up to 11
        // and 1000 for the expected fees. The gross weight of item 2 exceeds the net by 1010.6 -
        // 999.6 = 11, which becomes the weight of its bag. The third code gets no fee row, so
        // three items give two goods rows.
        const struct
        {
            const char *code, *name;
            double net, gross;
        } goods[] = {{"8418102001", "Холодильники бытовые", 10.2, 12.5},
                     {"4011100003", "Шины легковые", 999.6, 1010.6},
                     {"0101210000", "Лошади племенные", 500, 500}};
        TDataSet *doblist = dm->Doblist;
        for (int i = 0; i < 3; ++i) {
            // A new declaration may already hold its first goods item. That row is then filled in;
            // appending regardless would leave a blank item and make four.
            if (i > 0 || doblist->IsEmpty())
                GoodsItemRoutines().AppendEmptyGoodsItem(nd, i);
            set(doblist, "G33", QString::fromLatin1(goods[i].code));
            set(doblist, "G312", QString::fromUtf8(goods[i].name));
            set(doblist, "G312C", QString::fromUtf8(goods[i].name));
            set(doblist, "G38", goods[i].net);
            set(doblist, "G35", goods[i].gross);
            // Each item is posted before the next pass, which may append another row.
            doblist->Post();
        }
        // two boxes of item 1 (their weights add up), a bag of item 2 with no weight (gross minus net)
        const struct
        {
            int g32;
            const char *kind;
            double weight;
        } packages[] = {{1, "BX", 1.0}, {1, "BX", 0.5}, {2, "BG", 0}};
        std::unique_ptr<TcdsQuery> insert = TcdsQuery::CreateFromTable(dm->Decl);
        insert->ConvertQuotes = false;
        // The packaging goes straight into the table by SQL, past the declaration's datasets. The
        // text is set and all four parameters are bound again for each row, so no value carries
        // over from the previous one.
        for (const auto &p : packages) {
            insert->SetSQLText(
                QStringLiteral("INSERT INTO PK (ND, G32, PKSIGN, PKVID, PKWEIGHT) VALUES (:ND, :G32, "
                               "'1', :PKVID, :PKWEIGHT)"));
            insert->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
            insert->ParamByName(QStringLiteral("G32"))->SetAsInteger(p.g32);
            insert->ParamByName(QStringLiteral("PKVID"))->SetAsString(QLatin1String(p.kind));
            insert->ParamByName(QStringLiteral("PKWEIGHT"))->SetAsFloat(p.weight);
            insert->ExecSQL();
        }
        return nd;
    }

    // Does nothing when no picture folder is set, so the tests can call it unconditionally.
    void shoot(QWidget *widget, const char *name) const
    {
        if (!m_shots.isEmpty() && widget)
            SaveWidgetScreenshot(widget, m_shots + u'/' + QLatin1String(name) + QStringLiteral(".png"));
    }

    const QString m_shots = ScreenshotFolder(QString());
};

} // namespace

TEST_F(EnvFeeProgramRun, ABrokerLoadsCalculatesPrintsAndExportsTheFeeOfADeclaration)
{
    // Declared outside the program run, so the folder is still there for every export inside it
    // and is removed when the test ends.
    QTemporaryDir out;
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
        const QString nd = makeDeclaration(main);
        // An ASSERT in this lambda returns from the lambda only. The program then shuts down in
        // the ordinary way and the test is marked as failed.
        ASSERT_FALSE(nd.isEmpty()) << m_dialogs.texts().join(u'\n').toStdString();
        main->resize(1500, 950);

        clickMenu(main, {QStringLiteral("Документы"), QStringLiteral("Экологический сбор"),
                         QStringLiteral("Открыть")});
        TfmDocumentWindow *window = feeWindow();
        ASSERT_TRUE(window) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Экологический сбор %1").arg(nd));
        ASSERT_TRUE(button(window, "tbLoadFromDT"));
        EXPECT_TRUE(button(window, "tbLoadFromDT")->Visible());
        EXPECT_FALSE(button(window, "tbLoadFromExcel")->Visible()) << "declaration mode";

        button(window, "tbLoadFromDT")->Click();
        ProcessPendingEvents();
        // the six-digit rate row wins over the four-digit one; the net mass 10.2 is 11
        EXPECT_EQ(rows(QStringLiteral(
                           "SELECT G32, CODE, NGR, MASS, RECSTD, RATE, RECMASS, SUMMA FROM ENVFEE1 WHERE "
                           "ND = '%1' AND NPP = 0 ORDER BY G32")
                           .arg(nd)),
                  (QStringList{QStringLiteral("1|841810|23|11|15|7500|1.65|12.38"),
                               QStringLiteral("2|4011|7|1000|20|9000|200|1800")}))
            << m_dialogs.texts().join(u'\n').toStdString();
        // Item 1: the boxes add up to 1.5, 15 percent of that is 0.225, and 2000 * 0.225 * 1 /
        // 1000 is 0.45. Item 2: 10 percent of 11 is 1.1, and 3500 * 1.1 * 1.5 / 1000 is 5.775,
        // kept with its third decimal, unlike a goods fee.
        EXPECT_EQ(rows(QStringLiteral(
                           "SELECT G32, PKVID, PKGROUP, PKCODE, TNVCODE, PKABBR, PKWEIGHT, RECSTD, RATE, "
                           "KOEF, RECWEIGHT, SUMMA FROM ENVFEE2 WHERE ND = '%1' ORDER BY G32")
                           .arg(nd)),
                  (QStringList{QStringLiteral("1|BX|36|80|4819|PAP|1.5|15|2000|1|0.225|0.45"),
                               QStringLiteral("2|BG|34|4|3923|LDPE|11|10|3500|1.5|1.1|5.775")}));
        // The load also writes one header row, which ties report number 0 to the declaration and
        // its payer.
        EXPECT_EQ(rows(QStringLiteral("SELECT NPP, ND, INN FROM ENVFEEH")),
                  QStringList{QStringLiteral("0|%1|%2").arg(nd, s_payerInn)});
        // The payer's own row takes its numbers from the declaration: the INN from G084C and the
        // KPP from G087.
        EXPECT_EQ(rows(QStringLiteral("SELECT NPP, INN, KPP FROM ENVFEEL")),
                  QStringList{QStringLiteral("0|%1|770101001").arg(s_payerInn)});
        // The pages are turned only for the pictures. The first one is put back so that the
        // following steps start from the same page as without them.
        if (auto *pages = window->findChild<QTabWidget *>(QStringLiteral("pcEnvFee"))) {
            shoot(window, "envfee-general");
            pages->setCurrentIndex(1);
            shoot(window, "envfee-goods");
            pages->setCurrentIndex(2);
            shoot(window, "envfee-packaging");
            pages->setCurrentIndex(0);
        }

        // a rate changed by hand is kept by the calculation, which recomputes the sums
        std::unique_ptr<TcdsQuery> edit = TcdsQuery::CreateFromTable(dm->Decl);
        edit->ConvertQuotes = false;
        edit->SetSQLText(
            QStringLiteral("UPDATE ENVFEE1 SET RATE = 4000, RECSTD = 20, MASS = 1000 WHERE G32 = 1"));
        // The change goes to the database behind the window's back, so the window is closed and
        // opened again to work on the new values.
        edit->ExecSQL();
        window->close();
        ProcessPendingEvents();
        clickMenu(main, {QStringLiteral("Документы"), QStringLiteral("Экологический сбор"),
                         QStringLiteral("Открыть")});
        // The old pointer belongs to the closed window and has to be replaced.
        window = feeWindow();
        ASSERT_TRUE(window);
        button(window, "tbCalculate")->Click();
        ProcessPendingEvents();
        // 20 percent of 1000 is 200, and 4000 * 200 / 1000 is 800. Had the calculation taken the
        // rate of 7500 and the standard of 15 from the load again, it would give 150 and 1125.
        EXPECT_EQ(rows(QStringLiteral("SELECT RECMASS, SUMMA FROM ENVFEE1 WHERE G32 = 1")),
                  QStringList{QStringLiteral("200|800")});

        // the report of the current declaration: the payer, the goods and the packaging
        // the preview script of the print module, recording what its TPreview shows
        RunScriptTextOrThrow(QStringLiteral("import sys, types, zrnPreview\n"
                                            "rec = types.ModuleType('gtd.modules.preview.preview_doc')\n"
                                            "rec.pages = []\n"
                                            "def select_frx_preview(guid, args):\n"
                                            "    p = zrnPreview.CreateTPreview(guid, args)\n"
                                            "    rec.pages.append(p.PageCount)\n"
                                            "rec.select_frx_preview = select_frx_preview\n"
                                            "sys.modules['gtd.modules.preview.preview_doc'] = rec\n"));
        clickMenu(main, {QStringLiteral("Документы"), QStringLiteral("Экологический сбор"),
                         QStringLiteral("Отчет по текущей декларации")});
        const QVariantList pages =
            EvalScriptTextOrThrow(QStringLiteral("sys.modules['gtd.modules.preview.preview_doc'].pages"))
                .toList();
        // Exactly one entry means that the report was previewed once; an empty list means that it
        // never got as far as the preview, and the dialog texts then tell why.
        ASSERT_EQ(pages.size(), 1) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_GE(pages.first().toInt(), 3);

        // Excel from the window: both sheets in the one workbook
        const QString book = out.filePath(QStringLiteral("fee.xlsx"));
        // The file name is queued before the click, because the click itself asks for it.
        m_dialogs.answerFile(book);
        button(window, "tbExcel")->Click();
        ProcessPendingEvents();
        QFile file(book);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << m_dialogs.texts().join(u'\n').toStdString();
        const QByteArray bytes = file.readAll();
        // A workbook is a ZIP archive, which keeps the names of its members uncompressed. The
        // second sheet can therefore be found by a plain search in the bytes.
        EXPECT_TRUE(bytes.contains("xl/worksheets/sheet2.xml"))
            << "the packaging sheet survives the goods sheet";
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Операция завершена.")));

        // XML from the main menu: the payer and the year asked, then the folder
        WhenModal([&](QWidget *w) {
            // The number is entered together with the payer's name, in the form "number - name".
            // The file name checked below holds the number alone, so the name has to be cut off on
            // the way.
            if (auto *inn = w->findChild<QLineEdit *>(QStringLiteral("edINN")))
                inn->setText(s_payerInn + QStringLiteral(" - ООО \"Холод\""));
            const char *person[] = {"Иванова", "Мария", "Петровна", "Бухгалтер"};
            // The edits are numbered from 0, and the array follows their order: edPerson0 gets the
            // first text and edPerson3 the position.
            for (int i = 0; i < 4; ++i)
                if (auto *e = w->findChild<QLineEdit *>(QStringLiteral("edPerson%1").arg(i)))
                    e->setText(QString::fromUtf8(person[i]));
            if (auto *released = w->findChild<QCheckBox *>(QStringLiteral("cbYearReleased")))
                released->setChecked(false); // the new declaration has no release yet
            // Looked up by type alone, so this takes the first spin box of the dialog. The year
            // has to be 2025 to match the date in G542.
            if (auto *year = w->findChild<QSpinBox *>())
                year->setValue(2025);
            // The click ends the dialog; without it the menu click below would not return.
            if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("btOk")))
                ok->click();
        });
        // The folder question comes after the settings dialog, but its answer has to be ready
        // before the menu click that leads to both.
        m_dialogs.answerFiles({out.path()});
        clickMenu(main, {QStringLiteral("Документы"), QStringLiteral("Экологический сбор"),
                         QStringLiteral("Выгрузка в XML")});
        // The file name is built from the payer's number and the year, so finding the file also
        // proves that both reached the export.
        QFile xml(out.filePath(QStringLiteral("ECOFEE_%1_2025.xml").arg(s_payerInn)));
        ASSERT_TRUE(xml.open(QIODevice::ReadOnly)) << m_dialogs.texts().join(u'\n').toStdString();
        const QString text = QString::fromUtf8(xml.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("<EcoFeeReport Year=\"2025\" ND=\"%1\">").arg(nd)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("INN=\"%1\"").arg(s_payerInn)));
        EXPECT_TRUE(text.contains(
            QStringLiteral("<Person Name=\"Иванова\" Surname=\"Мария\" Patronymic=\"Петровна\"")))
            << "RPT_NAME is the surname edit" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("<Goods>")) && text.contains(QStringLiteral("<Packaging>")));
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Выгрузка завершена.")));
        window->close();
        ProcessPendingEvents();
    });
}

TEST_F(EnvFeeProgramRun, ScriptsOpenAReportAndAnExportDeclarationIsRefused)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
        const QString nd = makeDeclaration(main);
        ASSERT_FALSE(nd.isEmpty());
        // The assert runs inside the script: any answer but True raises there and fails the run
        // through RunScriptTextOrThrow.
        RunScriptTextOrThrow(QStringLiteral("import zrnenvfee\nassert zrnenvfee.show_envfee(5) is True\n"));
        ProcessPendingEvents();
        TfmDocumentWindow *window = feeWindow();
        ASSERT_TRUE(window) << m_dialogs.texts().join(u'\n').toStdString();
        // With a report number the title names the report and not the declaration, and the two
        // load buttons swap their visibility.
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Экологический сбор - отчёт 5"));
        EXPECT_FALSE(button(window, "tbLoadFromDT")->Visible());
        EXPECT_TRUE(button(window, "tbLoadFromExcel")->Visible());
        // the Excel import module's window opens on the fee table; Escape leaves it
        QString caption;
        // The watcher is set before the click that opens the import window. The caption is copied
        // before Escape is sent, since the window may be gone afterwards.
        const auto shown = WhenWindowShown(QStringLiteral("fmXLImport"), [&](QWidget *import) {
            caption = import->windowTitle();
            QTest::keyClick(import, Qt::Key_Escape);
        });
        button(window, "tbLoadFromExcel")->Click();
        ProcessPendingEvents();
        // Tells a window that never appeared apart from one with another caption, which the next
        // check would catch.
        EXPECT_TRUE(*shown);
        EXPECT_EQ(caption, QStringLiteral("Данные для загрузки в Ворсилан ЗРН"));
        EXPECT_FALSE(m_dialogs.texts().contains(QStringLiteral("Не загружен модуль импорта данных из Excel")))
            << m_dialogs.texts().join(u'\n').toStdString();
        // The fee window is closed here so that the last check of this test cannot find this one
        // in place of a newly opened window.
        window->close();
        ProcessPendingEvents();

        // the bulk load counts the import declaration once
        clickMenu(main, {QStringLiteral("Документы"), QStringLiteral("Экологический сбор"),
                         QStringLiteral("Пакетная загрузка из ДТ")});
        // The declaration has two goods items with a fee and three packaging rows, yet it counts
        // as one.
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Загружено 1 декларация")))
            << m_dialogs.texts().join(u'\n').toStdString();

        // an export declaration has no fee
        set(dm->Decl, "G011", QStringLiteral("ЭК"));
        // The changed direction is posted first, so that the opening below meets a stored export
        // declaration.
        dm->Decl->Post();
        clickMenu(main, {QStringLiteral("Документы"), QStringLiteral("Экологический сбор"),
                         QStringLiteral("Открыть")});
        // The refusal happens while the window is being created, so no window may be left, only
        // the message.
        EXPECT_FALSE(feeWindow());
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral(
            "Обязанность по уплате экологического сбора предусмотрена только для импортных товаров.")));
    });
}

TEST_F(EnvFeeProgramRun, RefusalsAndQuestionsLeaveTheFeeRowsAsTheyWere)
{
    QTemporaryDir out;
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
        const QString nd = makeDeclaration(main);
        ASSERT_FALSE(nd.isEmpty());
        const QStringList fee{QStringLiteral("Документы"), QStringLiteral("Экологический сбор")};

        // before any load the reports ask for the bulk load
        clickMenu(main, fee + QStringList{QStringLiteral("Отчет по текущей декларации")});
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral(
            "Обновлены таблицы модуля экосбор. Выполните пакетную загрузку данных из Ворсилана.")))
            << m_dialogs.texts().join(u'\n').toStdString();

        clickMenu(main, fee + QStringList{QStringLiteral("Открыть")});
        TfmDocumentWindow *window = feeWindow();
        ASSERT_TRUE(window);
        button(window, "tbLoadFromDT")->Click();
        ProcessPendingEvents();
        // a second load asks first; No keeps the rows and says nothing more
        m_dialogs.answer(idNo);
        // The number of texts is taken before the click. Exactly one more afterwards is the
        // question itself, so neither a result nor an error followed the No.
        const qsizetype shown = m_dialogs.texts().size();
        button(window, "tbLoadFromDT")->Click();
        ProcessPendingEvents();
        EXPECT_EQ(m_dialogs.texts().size(), shown + 1) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ENVFEE1")), QStringList{QStringLiteral("2")});
        // Yes loads the declaration again over the rows the window shows (they used to be updated after
        // the database had lost them)
        m_dialogs.answer(idYes);
        button(window, "tbLoadFromDT")->Click();
        ProcessPendingEvents();
        // Two rows again, not four: the second load replaces the first one.
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ENVFEE1")), QStringList{QStringLiteral("2")});
        // 1.5 for the boxes and 11 for the bag make 12.5; rows added on top of the old ones would
        // give 25.
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*), SUM(PKWEIGHT) FROM ENVFEE2")),
                  QStringList{QStringLiteral("2|12.5")})
            << m_dialogs.texts().join(u'\n').toStdString();

        // cancelled settings and an unwritable folder send nothing and write nothing
        WhenModal([](QWidget *w) {
            // Cancelling has to end the command here. No folder answer is queued for this run,
            // because no folder should be asked for.
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
        });
        clickMenu(main, fee + QStringList{QStringLiteral("Выгрузка в XML")});
        // a folder that is gone by the time the unload runs (the tests run as any user)
        const QString gone = out.filePath(QStringLiteral("gone"));
        // filePath only puts the name together and creates nothing, so the export is given a
        // folder that does not exist.
        WhenModal([](QWidget *w) {
            if (auto *inn = w->findChild<QLineEdit *>(QStringLiteral("edINN")))
                inn->setText(s_payerInn);
            if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("btOk")))
                ok->click();
        });
        m_dialogs.answerFiles({gone});
        clickMenu(main, fee + QStringList{QStringLiteral("Выгрузка в XML")});
        EXPECT_TRUE(m_dialogs.texts().join(u'\n').contains(QStringLiteral("Нет доступа на запись в папку")))
            << m_dialogs.texts().join(u'\n').toStdString();
        // The refused export must not create the folder either.
        EXPECT_FALSE(QFileInfo::exists(gone));

        // the tool bar's clearing asks first: No keeps the report's rows
        m_dialogs.answer(idNo);
        button(window, "tbClear")->Click();
        ProcessPendingEvents();
        // Two packaging rows are what the last load left, so the count shows that the No reached
        // the clearing.
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ENVFEE2")), QStringList{QStringLiteral("2")});
        window->close();
        ProcessPendingEvents();

        // deleting the declaration takes its fee rows, the payer stays
        dm->DeleteDeclRows(true, false);
        ProcessPendingEvents();
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ENVFEE1 WHERE ND = '%1'").arg(nd)),
                  QStringList{QStringLiteral("0")});
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ENVFEEH WHERE ND = '%1'").arg(nd)),
                  QStringList{QStringLiteral("0")});
        // Counted without a condition on the declaration: the payer's row belongs to the payer and
        // may serve other declarations.
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ENVFEEL")), QStringList{QStringLiteral("1")});
    });
}
