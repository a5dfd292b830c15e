// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace with the shipped sample
// reference data and scripts: a broker makes a declaration of three goods
// items and calculates it from the main sheet. With DECLDESK_SCREENSHOT_DIR
// set, each step is kept as a picture.
#include "calc/bridge/calclog.h"
#include "calc/d47/fmlistd47.h"
#include "calc/decl/calcconfig.h"
#include "calc/decl/declcalc.h"
#include "calc/odoc/fmodoc.h"
#include "calc/payorders/fmpp_edit.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_startup.h"
#include "declaration/windows/goodsitems.h"
#include "declaration/windows/gtdwindow.h"
#include "declaration/windows/windowservices.h"
#include "framework/core/windowkind.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "reference/nomenclature/fmshowst.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "services/app/cmdline.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"
#include "tests/support/testworkplace.h"
#include "declaration/tests/program_fixture.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

class CalcProgramRun : public ProgramRunTest
{
protected:
    void TearDown() override
    {
        // what the calculation installed goes with the run
        DeclCalcServices().CheckStatisticalValue = {};
        DeclCalcServices().ApplyCommodityCode = {};
        DeclCalcServices().RefreshDTSAfterChange = {};
        ProgramRunTest::TearDown();
    }

    // Runs the program ("-exec --nocef") with the calculation installed;
    // `running` gets the main window once the first list is shown.
    void run(const std::function<void(TfmMain *)> &running)
    {
        RunDeclarationProgram(
            m_dialogs, [] { InstallDeclarationCalc(); }, running);
    }

    static TfmGTD *openNewDeclaration(TfmMain *main) { return OpenNewImportDeclaration(main); }

    void shoot(QWidget *widget, const char *name) const
    {
        if (!m_shots.isEmpty())
            SaveWidgetScreenshot(widget, m_shots + u'/' + QLatin1String(name) + QStringLiteral(".png"));
    }

    static void set(TDataSet *table, const char *field, const QVariant &value)
    {
        if (table->State() == dsBrowse)
            table->Edit();
        table->FieldByName(QLatin1String(field))->SetAsVariant(value);
    }

    // "G32|G471|G474" of the declaration's box 47 rows as the database has
    // them (the sheet's grid keeps its own position in the table).
    static QStringList box47Rows(const QString &nd)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->decl_G47);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"G32\", \"G471\", \"G474\" FROM decl_g47 WHERE \"ND\" = '%1' "
                                     "ORDER BY \"G32\", \"NPP\"")
                          .arg(nd));
        q->Open();
        QStringList rows;
        for (q->First(); !q->Eof(); q->Next())
            rows.append(
                QStringLiteral("%1|%2|%3")
                    .arg(q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString()));
        return rows;
    }

    const QString m_shots = ScreenshotFolder(QString());
};

TEST_F(CalcProgramRun, FFiveOnAThreeItemDeclarationShowsTheSettingsThenTheProtocol)
{
    run([&](TfmMain *main) {
        TfmGTD *sheet = openNewDeclaration(main);
        ASSERT_TRUE(sheet) << m_dialogs.texts().join(u'\n').toStdString();
        const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();

        // three goods of the sample tariff: a computer (VAT only), a horse
        // (duty of 5 % of the heading) and a refrigerator
        set(dm->Decl, "G542", QDate::currentDate());
        dm->Decl->Post();
        const struct
        {
            const char *code, *name;
            double value, weight;
        } goods[] = {{"8471300000", "НОУТБУКИ", 150000.0, 12.0},
                     {"0101299000", "ЛОШАДИ ВЕРХОВЫЕ", 800000.0, 500.0},
                     {"8418102001", "ХОЛОДИЛЬНИКИ-МОРОЗИЛЬНИКИ БЫТОВЫЕ", 90000.0, 70.0}};
        TDataSet *doblist = dm->Doblist;
        // box 46 follows each new customs value (asked once, the answer kept);
        // the sample tariff's special duty for Chinese goods is not chosen
        m_dialogs.answer(idYes);
        m_dialogs.answer(idNo);
        for (int i = 0; i < 3; ++i) {
            if (i > 0 || doblist->IsEmpty())
                GoodsItemRoutines().AppendEmptyGoodsItem(nd, i);
            set(doblist, "G33", QString::fromLatin1(goods[i].code));
            set(doblist, "G312", QString::fromUtf8(goods[i].name));
            set(doblist, "G34", QStringLiteral("CN"));
            set(doblist, "G45", goods[i].value);
            set(doblist, "G38", goods[i].weight);
            doblist->Post();
        }
        ASSERT_EQ(doblist->RecordCount(), 3);
        EXPECT_EQ(m_dialogs.pending(), 0) << m_dialogs.texts().join(u'\n').toStdString();
        doblist->First();

        int settingsShown = 0;
        QString caption;
        QStringList sections;
        QString memo;
        // a new declaration filled on no tariff yet: the rates question first, "Продолжить"
        m_dialogs.answer(7);
        WhenModal([&](QWidget *w) {
            auto *settings = qobject_cast<TfmCalcConfig *>(w);
            ASSERT_NE(settings, nullptr) << w->metaObject()->className();
            ++settingsShown;
            shoot(settings, "01-settings");
            WhenModal([&](QWidget *w2) {
                auto *log = qobject_cast<TfmLog *>(w2);
                ASSERT_NE(log, nullptr) << w2->metaObject()->className();
                caption = log->windowTitle();
                for (int i = 0; i < log->List->count(); ++i)
                    sections.append(log->List->item(i)->text());
                memo = log->Memo->toPlainText();
                shoot(log, "02-protocol");
                QTest::keyClick(log, Qt::Key_Escape);
            });
            settings->Button1->click(); // "Продолжить"
        });
        QApplication::setActiveWindow(main);
        sheet->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_F5);
        ProcessPendingEvents();

        EXPECT_EQ(settingsShown, 1);
        EXPECT_EQ(caption, QStringLiteral("Протокол расчетов - %1").arg(nd));
        EXPECT_EQ(sections, (QStringList{QStringLiteral("Товар №1"), QStringLiteral("Товар №2"),
                                         QStringLiteral("Товар №3")}))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_FALSE(memo.isEmpty());
        const QStringList rows = box47Rows(nd);
        EXPECT_TRUE(rows.contains(QStringLiteral("2|2010|40000"))) << rows.join(u' ').toStdString();
        EXPECT_GE(rows.size(), 7) << rows.join(u' ').toStdString();
        EXPECT_GE(dm->decl_GB->RecordCount(), 3);
        // the settings' "С" check ran after the scripts: no item needs the letter
        for (doblist->First(); !doblist->Eof(); doblist->Next())
            EXPECT_EQ(doblist->FieldByName(QStringLiteral("G33_C"))->AsString(), QStringLiteral("5"))
                << doblist->FieldByName(QStringLiteral("G33"))->AsString().toStdString();
        doblist->First();

        // boxes 47 and B on the sheet show what the script wrote
        for (const char *name : {"ctG47", "ctGB"}) {
            auto *grid = sheet->findChild<TDBGridEh *>(QLatin1String(name));
            ASSERT_TRUE(grid) << name;
            EXPECT_TRUE(grid->isVisible()) << name;
        }
        if (auto *scroll = sheet->ScrollTarget())
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(100);
        shoot(main, "03-boxes-47-and-b");

        // the sheet's button: the same calculation, ending with a message in place of the protocol
        WhenModal([&](QWidget *w) {
            auto *settings = qobject_cast<TfmCalcConfig *>(w);
            ASSERT_NE(settings, nullptr) << w->metaObject()->className();
            settings->Button1->click();
        });
        const qsizetype before = m_dialogs.shown().size();
        sheet->btnCalcClick(false);
        ProcessPendingEvents();
        const QStringList texts = m_dialogs.texts().mid(before);
        EXPECT_TRUE(texts.contains(QStringLiteral("Расчет окончен"))) << texts.join(u'\n').toStdString();
        EXPECT_EQ(box47Rows(nd), rows) << "a second run writes the same rows";
    });
}

// Box 36 "ОО ГГ - ОО" of a Chinese horse: the shipped preference classifier
// knows every code (it answered "Код преференции не найден в справочнике!"
// three times) and F5 takes 75 % of the 5 % duty (it took the full duty).
TEST_F(CalcProgramRun, FFiveAppliesTheDevelopingCountryPreferenceOfBox36)
{
    run([&](TfmMain *main) {
        TfmGTD *sheet = openNewDeclaration(main);
        ASSERT_TRUE(sheet) << m_dialogs.texts().join(u'\n').toStdString();
        const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        set(dm->Decl, "G542", QDate::currentDate());
        dm->Decl->Post();
        TDataSet *doblist = dm->Doblist;
        m_dialogs.answer(idYes);
        m_dialogs.answer(idNo);
        if (doblist->IsEmpty())
            GoodsItemRoutines().AppendEmptyGoodsItem(nd, 0);
        set(doblist, "G33", QStringLiteral("0101299000"));
        set(doblist, "G312", QStringLiteral("ЛОШАДИ ВЕРХОВЫЕ"));
        set(doblist, "G34", QStringLiteral("CN"));
        set(doblist, "G45", 800000.0);
        set(doblist, "G38", 500.0);
        doblist->Post();
        const qsizetype typed = m_dialogs.shown().size();
        const char *const prefs[][2] = {{"G361", "ОО"}, {"G362", "ГГ"}, {"G363", "-"}, {"G364", "ОО"}};
        for (const auto &pref : prefs)
            set(doblist, pref[0], QString::fromUtf8(pref[1]));
        doblist->Post();
        const QStringList typedTexts = m_dialogs.texts().mid(typed);
        EXPECT_FALSE(typedTexts.contains(QStringLiteral("Код преференции не найден в справочнике!")))
            << typedTexts.join(u'\n').toStdString();

        m_dialogs.answer(7);
        WhenModal([&](QWidget *w) {
            auto *settings = qobject_cast<TfmCalcConfig *>(w);
            ASSERT_NE(settings, nullptr) << w->metaObject()->className();
            WhenModal([&](QWidget *w2) { QTest::keyClick(w2, Qt::Key_Escape); });
            settings->Button1->click();
        });
        QApplication::setActiveWindow(main);
        sheet->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : sheet, Qt::Key_F5);
        ProcessPendingEvents();
        const QStringList rows = box47Rows(nd);
        EXPECT_TRUE(rows.contains(QStringLiteral("1|2010|30000"))) << rows.join(u' ').toStdString();
    });
}

// The sheet's "Платежные поручения" opens the payment documents, which its
// command fills from box B; the box 47 additions list (window kind 11)
// calculates on F5 and says "Расчет окончен".
TEST_F(CalcProgramRun, PaymentDocumentsAndAdditionsOpenFromTheProgram)
{
    run([&](TfmMain *main) {
        TfmGTD *sheet = openNewDeclaration(main);
        ASSERT_TRUE(sheet) << m_dialogs.texts().join(u'\n').toStdString();
        const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        set(dm->Decl, "G542", QDate::currentDate());
        dm->Decl->Post();
        TDataSet *doblist = dm->Doblist;
        if (doblist->IsEmpty())
            GoodsItemRoutines().AppendEmptyGoodsItem(nd, 0);
        set(doblist, "G33", QStringLiteral("8703210000"));
        doblist->Post();
        dm->PushChangeLock(true); // box B as a calculation leaves it
        for (const auto &[code, sum] : {std::pair{"1010", 375.0}, {"2010", 12000.0}, {"5010", 24000.0}}) {
            dm->decl_GB->Append();
            set(dm->decl_GB, "ND", nd);
            set(dm->decl_GB, "GB0", QStringLiteral("1"));
            set(dm->decl_GB, "GB1", QString::fromLatin1(code));
            set(dm->decl_GB, "GB2", sum);
            set(dm->decl_GB, "GB3", QStringLiteral("643"));
            set(dm->decl_GB, "GB5", QStringLiteral("ИУ"));
            dm->decl_GB->Post();
        }
        dm->PopChangeLock();

        int filled = -1;
        const TPaymentOrdersRunner previous = SetPaymentOrdersRunner([&](TfmPP_edit &window) {
            window.resize(1100, 600);
            window.show();
            ProcessPendingEvents();
            for (QAction *a : window.actions())
                if (a->text() == QStringLiteral("Заполнить по информации из графы В"))
                    a->trigger();
            ProcessPendingEvents();
            filled = dm->Decl_PP->RecordCount();
            dm->Decl_PP->Last();
            EXPECT_DOUBLE_EQ(dm->Decl_PP->FieldByName(QStringLiteral("SUMPDOK"))->AsFloat(), 24000);
            shoot(&window, "04-payment-documents");
            return 0;
        });
        auto *button = sheet->findChild<TTBCustomItem *>(QStringLiteral("mPP"));
        ASSERT_NE(button, nullptr);
        button->Click();
        ProcessPendingEvents();
        SetPaymentOrdersRunner(previous);
        EXPECT_EQ(filled, 3) << m_dialogs.texts().join(u'\n').toStdString();

        dm->PushChangeLock(true);
        dm->D47->Append();
        set(dm->D47, "ND", nd);
        set(dm->D47, "G32", 1);
        set(dm->D47, "G32_1", QStringLiteral("1"));
        set(dm->D47, "G33", QStringLiteral("8708100000"));
        dm->D47->Post();
        dm->PopChangeLock();
        main->OpenDocumentWindow(wkD47List);
        ProcessPendingEvents();
        auto *list = main->findChild<TfmListD47 *>();
        ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        shoot(main, "05-additions-list");
        const qsizetype before = m_dialogs.shown().size();
        int key = Qt::Key_F5;
        list->FormKeyDown(key, Qt::NoModifier);
        ProcessPendingEvents();
        const QStringList texts = m_dialogs.texts().mid(before);
        EXPECT_TRUE(texts.contains(QStringLiteral("Расчет окончен"))) << texts.join(u'\n').toStdString();

        // F4 on the duty preference opens box 36's picker of kind 2 and writes the
        // choice; "Ставки" opens the nomenclature's rates window (both were stand-ins)
        TZRNGrid *grid = list->Grid();
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->FieldName().compare(u"G362", Qt::CaseInsensitive) == 0)
                grid->SetSelectedIndex(i);
        QString picker;
        WhenModal([&](QWidget *w) {
            picker = w->windowTitle();
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->accept();
        });
        key = Qt::Key_F4;
        list->FormKeyDown(key, Qt::NoModifier);
        ProcessPendingEvents();
        EXPECT_EQ(picker, QStringLiteral("Преференции по оплате пошлины"));
        EXPECT_FALSE(dm->D47->FieldByName(QStringLiteral("G362"))->AsString().isEmpty());
        dm->PushChangeLock(true); // a code of the sample tariff, without the additional-information picker
        set(dm->D47, "G33", QStringLiteral("0101299000"));
        dm->D47->Post();
        dm->PopChangeLock();
        QString rates, units;
        WhenModal([&](QWidget *w) {
            rates = QString::fromLatin1(w->metaObject()->className());
            // "Единицы измерения для кода" of the rates window: the units window
            if (auto *st = qobject_cast<TfmShowSt *>(w)) {
                WhenModal([&](QWidget *w2) {
                    units = QString::fromLatin1(w2->metaObject()->className());
                    if (auto *dialog = qobject_cast<QDialog *>(w2))
                        dialog->reject();
                });
                st->btnMU->trigger();
            }
            if (auto *dialog = qobject_cast<QDialog *>(w))
                dialog->reject();
        });
        // the tariff's rates replace the addition's; the notes stay unread
        m_dialogs.answer(idYes);
        m_dialogs.answer(idNo);
        ASSERT_NE(list->Item(QStringLiteral("miStavki")), nullptr);
        list->Item(QStringLiteral("miStavki"))->Click();
        ProcessPendingEvents();
        EXPECT_EQ(dm->D47->FieldByName(QStringLiteral("IMP"))->AsString(), QStringLiteral("5"));
        EXPECT_EQ(units, QStringLiteral("TfmshowEdizm"));
        EXPECT_EQ(rates, QStringLiteral("TfmStEdit"))
            << m_dialogs.texts().mid(before).join(u'\n').toStdString();
    });
}

// The conditional release application opens from the program; "Из ДТ" fills
// it with the declaration's two goods items and "В ДТ" writes them back.
TEST_F(CalcProgramRun, TheConditionalReleaseApplicationFillsFromAndIntoTheDeclaration)
{
    run([&](TfmMain *main) {
        TfmGTD *sheet = openNewDeclaration(main);
        ASSERT_TRUE(sheet) << m_dialogs.texts().join(u'\n').toStdString();
        const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
        set(dm->Decl, "G542", QDate::currentDate());
        set(dm->Decl, "G221", QStringLiteral("840"));
        dm->Decl->Post();
        TDataSet *doblist = dm->Doblist;
        if (doblist->IsEmpty())
            GoodsItemRoutines().AppendEmptyGoodsItem(nd, 0);
        set(doblist, "G33", QStringLiteral("8703210000"));
        set(doblist, "G35", 1250.5);
        doblist->Post();
        GoodsItemRoutines().AppendEmptyGoodsItem(nd, 0);
        set(doblist, "G33", QStringLiteral("8708100000"));
        set(doblist, "G35", 20.0);
        doblist->Post();

        m_dialogs.answer(idYes); // "Заявление не найдено! Сделать новое?"
        main->OpenDocumentWindow(wkPreGtd);
        ProcessPendingEvents();
        auto *window = main->findChild<TfmPreGTD *>();
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(window->GetDocumentType(), 1504);
        EXPECT_EQ(window->DocumentName(), QStringLiteral("Завление на условный выпуск"));

        m_dialogs.answer(idYes);
        window->Item(QStringLiteral("TBItem8"))->Click();
        ProcessPendingEvents();
        EXPECT_EQ(dm->ODoc_d->RecordCount(), 2) << m_dialogs.texts().join(u'\n').toStdString();
        shoot(main, "06-conditional-release-from-declaration");

        const qsizetype before = m_dialogs.shown().size();
        for (int answer : {idYes, idNo, idYes}) // write, keep the goods items, merge
            m_dialogs.answer(answer);
        window->Item(QStringLiteral("TBItem9"))->Click();
        ProcessPendingEvents();
        const QStringList texts = m_dialogs.texts().mid(before);
        EXPECT_TRUE(texts.last().startsWith(QStringLiteral("Записано, ОК")))
            << texts.join(u'\n').toStdString();
        EXPECT_EQ(doblist->RecordCount(), 2);
        doblist->First();
        EXPECT_DOUBLE_EQ(doblist->FieldByName(QStringLiteral("G35"))->AsFloat(), 1250.5);
        shoot(main, "07-conditional-release-into-declaration");
    });
}

} // namespace
