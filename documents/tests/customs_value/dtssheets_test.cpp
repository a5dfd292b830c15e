// SPDX-License-Identifier: GPL-3.0-or-later
// The goods sheets of the customs value declaration, its method 6 sheet and
// its reverse side as the broker reaches them in the program started on a new
// workplace: "Документы" > "ДТС" > "Доб.листы" (window kind 4) and
// "Дополнения к ДТС" (window kind 32).
#include "documents/tests/customs_value/dtsprogramfixture.h"

#include "data/client/cdstable.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/outtypes.h"
#include "documents/customs_value/dtsdob.h"
#include "documents/customs_value/dtsdob6.h"
#include "documents/customs_value/dtsgoodslist.h"
#include "documents/customs_value/dtsoutside.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "printing/texts/customprinttext.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace {

TEST(DtsSheetSettingsTypes, FollowTheSheetTheFormAndTheMethod)
{
    struct TCase
    {
        const char *sheet;
        int form, method, type;
    } cases[] = {
        {"TfmDts1_dob", 1, 0, 2001},  {"TfmDts1_dob", 2, 0, 2016},  {"TfmDts1_dob", 3, 0, 2012},
        {"TfmDts1_dob", 2, 1, 2002},  {"TfmDts1_dob", 4, 1, 2013},  {"TfmDts1_dob", 2, 2, 2004},
        {"TfmDts1_dob", 2, 3, 2005},  {"TfmDts1_dob", 4, 3, 2014},  {"TfmDts1_dob", 2, 4, 2006},
        {"TfmDts1_dob", 4, 4, 2015},  {"TfmDts1_dob", 2, 255, 0},   {"TfmDts3_dob", 3, 0, 2010},
        {"TfmDts3_dob", 4, 3, 2010},  {"TfmDts2_dob5", 2, 0, 0},    {"TfmDts2_dob5", 2, 3, 2005},
        {"TfmDts4_dob2", 4, 1, 2013}, {"TfmDts2_dob6", 2, 4, 2006}, {"TfmDts2_dob6", 4, 4, 2015},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(DtsSheetSettingsType(QLatin1String(c.sheet), c.form, c.method), c.type)
            << c.sheet << " form " << c.form << " method " << c.method;
}

TEST(DtsSheetClasses, EveryWindowKindOfTheGoodsSheetsHasItsClass)
{
    QList<int> kinds;
    for (const TDtsSheetClass &c : DtsSheetClasses())
        kinds.append(c.windowKind);
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (QList<int>{140, 141, 142, 143, 144, 145, 146, 147}));
    QList<int> dtsKinds;
    for (const TDtsSheetClass &c : DtsSheetClasses())
        dtsKinds += c.dtsKinds;
    std::sort(dtsKinds.begin(), dtsKinds.end());
    EXPECT_EQ(dtsKinds, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << "each DTS kind has one sheet";
    EXPECT_STREQ(DtsSheetClassOf(QStringLiteral("TfmDts2_dob6"))->caption,
                 "ДТС-2 - добавочные листы (метод 6)");
    EXPECT_EQ(DtsSheetClassOf(QStringLiteral("TfmDts9_dob")), nullptr);
}

TEST(DtsMethodLabel, NamesTheMethodOfTheSheet)
{
    struct TCase
    {
        int flags;
        const char *g452, *label;
    } cases[] = {{0x40, "5", "6(5)"}, {0x40, "", "6"},  {0x21, "", "6(1)"}, {0x20, "", "6"},
                 {0x10, "", "5"},     {0x04, "3", "3"}, {0x03, "", "0"},    {0x23, "", "6"}};
    for (const TCase &c : cases)
        EXPECT_EQ(FormatDtsMethodLabel(c.flags, QLatin1String(c.g452)), QLatin1String(c.label)) << c.flags;
}

class DtsSheetsRun : public DtsProgramFixture
{
protected:
    // The goods items' methods (box 45.1) of a DTS of methods per goods item.
    static void setMethods(const QList<const char *> &methods)
    {
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        for (int g = 1; g <= methods.size(); ++g) {
            dm->Doblist->Locate(QStringLiteral("G32"), g);
            dm->Doblist->Edit();
            dm->Doblist->FieldByName(QStringLiteral("G451"))->SetAsString(QLatin1String(methods.at(g - 1)));
            dm->Doblist->Post();
        }
    }
    template <typename T> static T *openSheets(TfmMain *main, int g)
    {
        dm->Doblist->Locate(QStringLiteral("G32"), g);
        main->Item(QStringLiteral("N34"))->Click();
        ProcessPendingEvents();
        return current<T>(main);
    }
    template <typename T> static T *current(TfmMain *main)
    {
        return main->CurrentWindow() ? dynamic_cast<T *>(main->CurrentWindow()) : nullptr;
    }
    // Events handled until the window of the class is current (a hand-over waits 100 ms).
    template <typename T> static T *awaitWindow(TfmMain *main)
    {
        QElapsedTimer clock;
        clock.start();
        while (!current<T>(main) && clock.elapsed() < 3000)
            QTest::qWait(20);
        ProcessPendingEvents();
        return current<T>(main);
    }
    static int currentGoods() { return dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(); }
    static QString sheetText(const char *field)
    {
        return dm->dts_dob->FieldByName(QLatin1String(field))->AsString();
    }
    QString texts() const { return m_dialogs.texts().join(u'\n'); }
};

// Goods valued by methods 1 and 5 on form 2: each goods item gets the sheet
// of its method; walking hands the window over and back; a typed amount in
// a box recalculates the goods item.
TEST_F(DtsSheetsRun, TheNavigatorHandsTheSheetOverToTheNextGoodsItemsMethod)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 0x40, {})) << texts().toStdString();
        setMethods({"1", "5"});
        auto *sheet = openSheets<TfmDts1_dob>(main, 1);
        ASSERT_NE(sheet, nullptr) << texts().toStdString();
        EXPECT_TRUE(m_dialogs.texts().filter(QStringLiteral("пока не входит")).isEmpty())
            << texts().toStdString();
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("ДТС-1 - добавочные листы"));
        EXPECT_EQ(sheet->GetLayoutKey(), QStringLiteral("DTS1_DOB"));
        EXPECT_EQ(sheet->GetDocumentType(), 2016) << "form 2, method 1";
        EXPECT_TRUE(sheet->DocumentName().startsWith(QStringLiteral("ДТС-2 метод 6(")))
            << sheet->DocumentName().toStdString();
        EXPECT_EQ(sheet->findChild<TGPanel *>(QStringLiteral("G11B"))->Caption(),
                  QStringLiteral("11(б). Косвенные платежи в рублях"));
        // box 11б names D114 twice: one control (there were two, each with its payments button)
        EXPECT_EQ(sheet->findChildren<QWidget *>(QStringLiteral("ctD114")).size(), 1);
        EXPECT_EQ(sheet->findChildren<QToolButton *>(QStringLiteral("btnDetails_D114")).size(), 1);
        auto *details = sheet->findChild<QToolButton *>(QStringLiteral("btnDetails_D13AS"));
        ASSERT_NE(details, nullptr) << "the box's payments in several currencies";
        EXPECT_EQ(details->toolTip(), QStringLiteral("Гр. 13а. Суммы в разных валютах"));
        EXPECT_FALSE(sheet->Item(QStringLiteral("btnCreate"))->Visible());
        EXPECT_TRUE(sheet->Item(QStringLiteral("btnCalc"))->Visible());
        EXPECT_FALSE(sheet->Item(QStringLiteral("btnSplit"))->Enabled()) << "methods per goods item";

        // an amount typed into box 13а in roubles is recalculated when the box is left
        // (the edit's modified mark was gone once its text reached the field: nothing was recalculated)
        dm->dts_dob->Edit();
        dm->dts_dob->FieldByName(QStringLiteral("D13AKV"))->SetAsString(QStringLiteral("643"));
        dm->dts_dob->Post();
        auto *amount = qobject_cast<QLineEdit *>(sheet->FieldControl(QStringLiteral("D13AS")));
        ASSERT_NE(amount, nullptr);
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        amount->setFocus();
        ProcessPendingEvents();
        QTest::keyClicks(amount, QStringLiteral("250"));
        sheet->FieldControl(QStringLiteral("D17"))->setFocus();
        ProcessPendingEvents();
        dm->dts_dob->Refresh();
        EXPECT_EQ(dm->dts_dob->FieldByName(QStringLiteral("D13AS"))->AsFloat(), 250.0)
            << texts().toStdString();
        EXPECT_EQ(dm->dts_dob->FieldByName(QStringLiteral("D13A"))->AsFloat(), 250.0)
            << "converted into roubles by the recalculation";

        // Ctrl+Right: the method 5 goods item takes the method 5 sheet
        QTest::keyClick(amount, Qt::Key_Right, Qt::ControlModifier);
        ProcessPendingEvents();
        EXPECT_EQ(currentGoods(), 2);
        auto *five = awaitWindow<TfmDts2_dob>(main);
        ASSERT_NE(five, nullptr) << texts().toStdString();
        // a goods item of method 5 in a DTS of methods per goods item takes the sheet of kind 2
        EXPECT_EQ(five->ClassName(), QStringLiteral("TfmDts2_dob4"));
        EXPECT_EQ(five->windowTitle(), QStringLiteral("ДТС-2 - добавочные листы - метод 4, 6"));
        EXPECT_EQ(five->GetDocumentType(), 2005) << "the settings of method 5";
        EXPECT_NE(five->FieldControl(QStringLiteral("D18S")), nullptr);
        // Ctrl+Right on the last goods item leaves it where it is
        five->NavigatorButton(TfmDTSDOBDocument::nbNext)->Click();
        ProcessPendingEvents();
        EXPECT_EQ(currentGoods(), 2);
        EXPECT_EQ(current<TfmDts2_dob>(main), five);
        // back to the method 1 goods item: the form 1 layout again
        five->NavigatorButton(TfmDTSDOBDocument::nbFirst)->Click();
        ProcessPendingEvents();
        EXPECT_EQ(currentGoods(), 1);
        EXPECT_NE(awaitWindow<TfmDts1_dob>(main), nullptr) << texts().toStdString();
        // the goods list (kind 5) and the reverse side (kind 32) open from the same declaration
        main->ShowDocumentWindow(wkDtsGoodsList);
        ProcessPendingEvents();
        EXPECT_NE(current<TfmListDts>(main), nullptr) << texts().toStdString();
        main->ShowDocumentWindow(wkDtsOutside);
        ProcessPendingEvents();
        EXPECT_NE(current<TfmDTSOutside>(main), nullptr) << texts().toStdString();
    });
}

// "Копировать во все товары" on a box takes the whole box: the amount, its currency and the
// recalculation. (The copy walked the sheet table, which holds the current goods item's sheet
// only: no other goods item got anything; and a form-1 DTS's sheets did not open at all, its
// isEQ text read as a number.)
TEST_F(DtsSheetsRun, ABoxIsCopiedWholeIntoEveryGoodsItem)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 1, 1, {})) << texts().toStdString();
        auto *sheet = openSheets<TfmDts1_dob>(main, 1);
        ASSERT_NE(sheet, nullptr) << texts().toStdString();
        dm->dts_dob->Edit();
        dm->dts_dob->FieldByName(QStringLiteral("D13AS"))->SetAsFloat(250);
        dm->dts_dob->FieldByName(QStringLiteral("D13AKV"))->SetAsString(QStringLiteral("643"));
        dm->dts_dob->Post();
        sheet->MDICopyAllClick(sheet->FieldControl(QStringLiteral("D13AS")));
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Данные скопированы")))
            << texts().toStdString();
        dm->Doblist->Locate(QStringLiteral("G32"), 2);
        dm->dts_dob->Refresh();
        EXPECT_EQ(sheetText("D13AS"), QStringLiteral("250"));
        EXPECT_TRUE(RefSameCurrency(sheetText("D13AKV"), QStringLiteral("643")))
            << sheetText("D13AKV").toStdString() << ": the box's currency goes with its amount";
        EXPECT_EQ(dm->dts_dob->FieldByName(QStringLiteral("D13A"))->AsFloat(), 250.0)
            << "the target is recalculated";
    });
}

// The method 6 sheet of form 2 opens (its DTS kind had no box list and the
// window could not be made); pasted text becomes numbered calculation lines.
TEST_F(DtsSheetsRun, TheMethodSixSheetNumbersItsCalculationLines)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 0x20, {})) << texts().toStdString();
        auto *sheet = openSheets<TfmDts2_dob6>(main, 1);
        ASSERT_NE(sheet, nullptr) << texts().toStdString();
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("ДТС-2 - добавочные листы (метод 6)"));
        EXPECT_EQ(sheet->GetDocumentType(), 2006);
        TcdsTable *lines = sheet->CloneDInfo;
        ASSERT_NE(lines, nullptr);
        const auto numbered = [lines] {
            QStringList rows;
            for (lines->First(); !lines->Eof(); lines->Next())
                rows << lines->FieldByName(QStringLiteral("NUMREC"))->AsString() + u'=' +
                            lines->FieldByName(QStringLiteral("TEXT1"))->AsString().left(8);
            return rows;
        };

        // blank lines are skipped; a line longer than TEXT1 arrives in pieces at its words
        QString longLine;
        while (longLine.size() < 300)
            longLine += QStringLiteral("стоимость ");
        sheet->PasteText(QStringLiteral("Цена сделки\r\n\r\n   \r\n") + longLine);
        EXPECT_EQ(numbered(), (QStringList{QStringLiteral("1=Цена сде"), QStringLiteral("2=стоимост"),
                                           QStringLiteral("3=стоимост")}))
            << texts().toStdString();
        for (lines->First(); !lines->Eof(); lines->Next()) {
            EXPECT_LE(lines->FieldByName(QStringLiteral("TEXT1"))->AsString().size(), 250);
            EXPECT_EQ(lines->FieldByName(QStringLiteral("NPOZ"))->AsString(), QStringLiteral("12"));
        }
        // "Вставить текст из буфера" with an empty clipboard adds nothing and says so
        QGuiApplication::clipboard()->clear();
        sheet->findChild<TTBItem *>(QStringLiteral("TBItem1"))->Click();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("В буфере обмена нет текста")))
            << texts().toStdString();
        EXPECT_EQ(lines->RecordCount(), 3);

        // deleting the second of three lines leaves 1 and 2
        lines->SetRecNo(2);
        lines->Delete();
        EXPECT_EQ(numbered(), (QStringList{QStringLiteral("1=Цена сде"), QStringLiteral("2=стоимост")}));
        // Insert on the grid frees the current number for a new line
        lines->First();
        QTest::keyClick(sheet->DBGridEh2, Qt::Key_Insert);
        if (IsEditState(lines->State()))
            lines->Post();
        EXPECT_EQ(numbered(), (QStringList{QStringLiteral("1="), QStringLiteral("2=Цена сде"),
                                           QStringLiteral("3=стоимост")}));

        // copying into every goods item never adds to the goods item the line comes from
        lines->SetRecNo(2);
        sheet->CopyLines(false);
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Добавлено во все товары")))
            << texts().toStdString();
        EXPECT_EQ(lines->RecordCount(), 3);
        dm->Doblist->Locate(QStringLiteral("G32"), 2);
        ProcessPendingEvents();
        EXPECT_EQ(numbered(), QStringList{QStringLiteral("1=Цена сде")});
    });
}

TEST_F(DtsSheetsRun, ADeclarationOfOneGoodsItemHasNobodyToCopyTo)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main));
        TDTSParams params;
        params.Form = 2;
        params.Method = 0x20;
        params.Goods = {1};
        ASSERT_TRUE(CreateDTS(&params)) << texts().toStdString();
        auto *sheet = openSheets<TfmDts2_dob6>(main, 1);
        ASSERT_NE(sheet, nullptr) << texts().toStdString();
        sheet->AppendLines({QStringLiteral("Расчет")});
        sheet->MDIContext()->findChild<QAction *>(QStringLiteral("mCopyCost"))->trigger();
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("товар")),
                  QStringList{QStringLiteral("В декларации всего один товар!")});
    });
}

// "Сформировать текст" puts what does not fit into box 3 on the reverse side.
TEST_F(DtsSheetsRun, TheReverseSideTakesTheLinesThatDoNotFit)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 0x10, {})) << texts().toStdString();
        main->Item(QStringLiteral("TBItem22"))->Click(); // "Дополнения к ДТС"
        ProcessPendingEvents();
        auto *outside = current<TfmDTSOutside>(main);
        ASSERT_NE(outside, nullptr) << texts().toStdString();
        EXPECT_EQ(outside->DocumentName(), QStringLiteral("ДТС-2 - оборотная сторона"));
        outside->GenerateItem()->Click();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("OUTSIDE"))->AsString(), QString())
            << "nothing overflows: no reverse side";

        TcdsTable *order = dm_out->PrintOrder;
        if (!order->Active())
            order->Open();
        order->Append();
        for (const auto &[field, value] :
             {std::pair{"ID", QVariant(254)}, std::pair{"FLAG", QVariant(0)}, std::pair{"POS", QVariant(1)},
              std::pair{"VISIBLE", QVariant(true)},
              std::pair{"FIELDNAME", QVariant(QStringLiteral("TEXT1"))}})
            order->FieldByName(QLatin1String(field))->SetAsVariant(value);
        order->Post();
        TPunktItem *point = Punkts()->ById(254);
        ASSERT_NE(point, nullptr);
        point->RCount = 1;
        point->MaxPrinted = 1;
        if (!dm->DtsDInfo->Active())
            dm->DtsDInfo->Open();
        for (int i = 1; i <= 3; ++i) {
            dm->DtsDInfo->Append();
            for (const auto &[field, value] :
                 {std::pair{"ND", QVariant(m_nd)}, std::pair{"G32", QVariant(0)},
                  std::pair{"NPOZ", QVariant("3")}, std::pair{"NUMREC", QVariant(i)},
                  std::pair{"TEXT1", QVariant(QStringLiteral("EXW %1").arg(i))}})
                dm->DtsDInfo->FieldByName(QLatin1String(field))->SetAsVariant(value);
            dm->DtsDInfo->Post();
        }
        outside->GenerateItem()->Click();
        dm->dts->Refresh();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("OUTSIDE"))->AsString(),
                  QStringLiteral("Графа 3:\r\nEXW 2,\r\nEXW 3"))
            << texts().toStdString();
        EXPECT_EQ(outside->GetPrintText(), QStringLiteral("Графа 3:\r\nEXW 2,\r\nEXW 3"));
    });
}

} // namespace
