// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace: a broker makes a declaration
// and its first adjustment through "Документы" > "КДТ" > "Основной лист"
// (Ctrl+Shift+K) or the customs value declaration's "Создать КДТ"; the scripts
// create, fill and transfer adjustments through `_system`.
#include "declaration/main/doccreation.h"
#include "declaration/editors/editorservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/phrases.h"
#include "declaration/windows/windowservices.h"
#include "declaration/model/dm.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtwindows.h"
#include "exchange/unload/unloadlayouts.h"
#include "exchange/unload/xmlcheckerrors.h"
#include "exchange/unload/xmlvalidate.h"
#include "exchange/xmlload/xmlload.h"
#include "exchange/xmlload/xmlselect.h"
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QTreeWidget>
#include "framework/controls/gpanel.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/windows/mdiframe.h"
#include "framework/windows/zrn_documentintf.h"
#include "platform/error/zrnerror.h"
#include "tests/support/expectthrow.h"
#include "tests/support/qtapp.h"
#include <QtGui/QAction>
#include <QtWidgets/QLabel>
#include "documents/customs_value/dts1.h"
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "exchange/scripts/scripthost.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/locator/controllocator.h"
#include "services/python/pybridge.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// An adjustment declaration file of the album (valid against KDTout_CU.xsd):
// adjustment `number`, goods item 1 with its customs value and one box 47 row.
QByteArray KdtXmlFile(int number, const char *kind = "1006111E")
{
    // QString::arg fills the lowest numbered marker first, so the first call puts `number` into
    // KDTNumber although %2 stands earlier in the text, and the second puts `kind` into
    // DocumentModeID. KdtXmlFile(1, "1006107E") differs from KdtXmlFile(1) only in that attribute.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<KDTout:KDTout_CU xmlns:KDTout="urn:customs.ru:Information:CustomsDocuments:KDTout_CU:5.23.0"
 xmlns:cat_ru="urn:customs.ru:CommonAggregateTypes:5.22.0"
 xmlns:catESAD_cu="urn:customs.ru:CUESADCommonAggregateTypesCust:5.22.0" DocumentModeID="%2">
  <cat_ru:DocumentID>4E7B2C2A-7D59-4C10-9D1F-5B5E3C3A1D10</cat_ru:DocumentID>
  <KDTout:KDTNumber>%1</KDTout:KDTNumber>
  <KDTout:CustomsProcedure>ИМ</KDTout:CustomsProcedure>
  <KDTout:KDToutGoodsShipment>
    <KDTout:KTDoutDeclarant><cat_ru:OrganizationName>ООО Ромашка</cat_ru:OrganizationName></KDTout:KTDoutDeclarant>
    <KDTout:KDToutGoods>
      <catESAD_cu:GoodsNumeric>1</catESAD_cu:GoodsNumeric>
      <catESAD_cu:CustomsCost>4321.5</catESAD_cu:CustomsCost>
      <KDTout:KDToutCustomsPaymentCalculation>
        <catESAD_cu:PaymentModeCode>1010</catESAD_cu:PaymentModeCode>
        <catESAD_cu:PaymentAmount>775</catESAD_cu:PaymentAmount>
      </KDTout:KDToutCustomsPaymentCalculation>
    </KDTout:KDToutGoods>
  </KDTout:KDToutGoodsShipment>
  <KDTout:GtdRegistryNumber>
    <cat_ru:CustomsCode>10702020</cat_ru:CustomsCode>
    <cat_ru:RegistrationDate>2025-01-10</cat_ru:RegistrationDate>
    <cat_ru:GTDNumber>0000090</cat_ru:GTDNumber>
  </KDTout:GtdRegistryNumber>
  <KDTout:KDTFilledInfo/>
</KDTout:KDTout_CU>
)")
        .arg(number)
        .arg(QLatin1String(kind))
        .toUtf8();
}

// The change codes' list, answering one code and noting what it was asked.
class TKdtCodePicker final : public TInterfacedObject<IZRNNSISelector>
{
public:
    // One entry per Select call, the list's kind and the start text with a space between. The
    // space stays when the start is empty, so a call with kind 2053 and no start is noted as "2053
    // ".
    QStringList asked;
    // The answer is fixed: code 3 and an empty name, whatever list is asked for. A test that finds
    // 3 in a field therefore knows the value came through this object.
    HRESULT Select(int kind, const QString &start, QString *code, QString *name, const QString &) override
    {
        asked << QStringLiteral("%1 %2").arg(kind).arg(start);
        *code = QStringLiteral("3");
        *name = QString();
        return S_OK;
    }
    // Only Select is answered. The remaining calls return failure codes, so a sheet that went to
    // the list by another way would leave `asked` empty and the field without the 3 the tests look
    // for.
    HRESULT SelectRecord(int, const QString &, IUnknown **, const QString &) override { return E_NOTIMPL; }
    HRESULT SelectPreference(int, const QString &, const QString &, QString *, QString *,
                             const QString &) override
    {
        return E_NOTIMPL;
    }
    HRESULT Show(int, const QString &) override { return E_INVALIDARG; }
    HRESULT FindRecord(int, const QString &, IUnknown **) override { return E_NOTIMPL; }
    HRESULT CodeExists(int, const QString &) override { return E_NOTIMPL; }
    // Runs `work` with this list offered by the host as its choice service.
    void offeredWhile(const std::function<void()> &work)
    {
        // The query handed over replaces the host's former one completely: it knows the selector
        // alone and answers E_NOINTERFACE to the rest without asking `saved`. Keep `work` down to
        // the step that opens the list, since other host services cannot be reached through the
        // query meanwhile.
        const THostServerQuery saved = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IIDOf<IZRNNSISelector>)
                return static_cast<IZRNNSISelector *>(this)->QueryInterface(iid, object);
            return E_NOINTERFACE;
        });
        // The lambda above holds `this`, so it must not stay installed after the call. The guard
        // puts the former query back even when `work` throws or leaves early.
        const auto restore = qScopeGuard([&saved] { SetHostServerQuery(saved); });
        work();
    }
};

// Each test hands a lambda to the running program and works on the shared tables of `dm`. An
// ASSERT inside such a lambda ends only the lambda, not the test function around it. Answers to
// dialogs are put into `m_dialogs` ahead of the step that makes the program ask.
class KdtProgramRun : public DtsProgramFixture
{
protected:
    // The program with the scripts' host functions as well.
    void runWithScripts(const std::function<void(TfmMain *)> &running)
    {
        RunDeclarationProgram(
            m_dialogs,
            [] {
                InstallDeclarationCalc();
                InstallDeclarationPrints();
                RegisterScriptHostFunctions();
                InstallDocuments();
            },
            running);
    }
    // What the dialogs said is not built.
    QStringList notBuilt() const
    {
        // The filter keeps each dialog text containing this phrase, so an empty result means no
        // dialog used it. The phrase has to stay the same as the program's own wording for the
        // check to mean anything.
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }
    static int rows(TcdsTable *t)
    {
        // The table is reread before counting, so rows written by another route, such as a script
        // or a loader, are included in the number.
        t->Refresh();
        return t->RecordCount();
    }
    // A declaration of two goods items and its first adjustment shown by its main sheet.
    TfmKdt *firstAdjustment(TfmMain *main)
    {
        // Returns null when the declaration could not be made or the window in front afterwards is
        // not a TfmKdt, so callers assert on the result before using it. On success goods item 1
        // carries price 500 and the adjustment made from it starts with that price.
        if (!newDeclaration(main))
            return nullptr;
        if (dm->Doblist->RecordCount() < 2) {
            // The lock covers both tables, because the new goods row and the count in G05 belong
            // together: one row becomes two and G05 is set to 2. Each PushChangeLock needs its
            // PopChangeLock, otherwise later edits of the test would still run under the lock.
            dm->PushChangeLock(true);
            dm->Doblist->Append();
            dm->Doblist->FieldByName(QStringLiteral("ND"))
                ->SetAsString(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
            dm->Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
            dm->Doblist->Post();
            EditIfBrowsing(dm->Decl);
            dm->Decl->FieldByName(QStringLiteral("G05"))->SetAsInteger(2);
            dm->Decl->Post();
            dm->PopChangeLock();
            // Append left the cursor on goods item 2. Going back to the first row makes the price
            // written below land on goods item 1.
            dm->Doblist->First();
        }
        dm->PushChangeLock(true);
        EditIfBrowsing(dm->Doblist);
        dm->Doblist->FieldByName(QStringLiteral("G42"))->SetAsFloat(500); // the price before
        dm->Doblist->Post();
        dm->PopChangeLock();
        // The answer has to be waiting before the click, because the menu command asks its
        // question while it runs. Without the Yes no adjustment would be made and the cast below
        // would find no sheet.
        m_dialogs.answer(idYes); // "КДТ не найдена! Сделать новую?"
        main->Item(QStringLiteral("N16"))->Click();
        ProcessPendingEvents();
        return dynamic_cast<TfmKdt *>(main->CurrentWindow());
    }
    template <typename W> W *open(TfmMain *main, const char *item)
    {
        // The menu item is used without a check, so `item` must be the name of an existing one.
        // The cast yields null when the command brought another kind of window to the front, which
        // the callers test for.
        main->Item(QLatin1String(item))->Click();
        ProcessPendingEvents();
        return dynamic_cast<W *>(main->CurrentWindow());
    }
    // The position is read from the cursor of the shared goods table, which the sheets and the
    // list move. A call to Locate or First on kdt_dob in a test therefore changes what this
    // returns.
    static int currentItem() { return dm->kdt_dob->FieldByName(QStringLiteral("G32"))->AsInteger(); }
    // A payment row of box B typed into adjustment `npp`, left unposted.
    static void appendBoxBRow(int npp)
    {
        // ND and NPP tie the row to the adjustment, and no goods item is given because box B
        // belongs to the adjustment as a whole. Since Post is not called, the table is still
        // inserting when the test moves on to the next control, as it is when a user leaves the
        // grid halfway through a row.
        dm->kdt_gb->Append();
        dm->kdt_gb->FieldByName(QStringLiteral("ND"))->SetAsString(KdtCurrentNd());
        dm->kdt_gb->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
        dm->kdt_gb->FieldByName(QStringLiteral("GB1"))->SetAsString(QStringLiteral("1010"));
        dm->kdt_gb->FieldByName(QStringLiteral("GB2"))->SetAsFloat(100);
    }
};

// The declaration is given a customs value of 1234.5 and its goods rows are counted before the
// command runs. Afterwards the adjustment's tables are compared with these two figures, so the
// test follows the data from Doblist into kdt_dob and kdt_reg.
TEST_F(KdtProgramRun, TheMenuItemCreatesTheFirstAdjustmentFromTheDeclaration)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
        dm->PushChangeLock(true); // box 46 is not recalculated from it
        EditIfBrowsing(dm->Doblist);
        dm->Doblist->FieldByName(QStringLiteral("G45"))->SetAsFloat(1234.5);
        dm->Doblist->Post();
        dm->PopChangeLock();
        const int goods = dm->Doblist->RecordCount();
        m_dialogs.answer(idYes); // "КДТ не найдена! Сделать новую?"
        TTBCustomItem *item = main->Item(QStringLiteral("N16"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ShortCut(), TextToShortCut(u"Ctrl+Shift+K"));
        item->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        auto *sheet = dynamic_cast<TfmKdt *>(main->CurrentWindow());
        ASSERT_NE(sheet, nullptr) << "the main sheet of the adjustment opened";
        EXPECT_FALSE(sheet->KdtLabel()->isVisibleTo(sheet)) << "one editable adjustment: no label";
        EXPECT_FALSE(sheet->Item(QStringLiteral("mKdtList"))->Visible());
        EXPECT_EQ(sheet->Item(QStringLiteral("mCalcKdt"))->ShortCut(), TextToShortCut(u"F5"));
        // This No is meant for the deposit question only. The checks further down still find one
        // adjustment, so refusing that document leaves the adjustment as it was.
        m_dialogs.answer(idNo);
        sheet->Item(QStringLiteral("TBItem4"))->Click(); // the deposit calculation, not made
        // The question may come after Click has returned, so the test keeps processing events
        // until the text turns up or the wait runs out. QStringList::contains compares whole
        // strings, so the sentence must match to the last character.
        EXPECT_TRUE(QTest::qWaitFor([this] {
            return m_dialogs.texts().contains(
                QStringLiteral("Документ РАСЧЕТ ОБЕСПЕЧЕНИЯ не найден. Создать новый?"));
        })) << m_dialogs.texts().join(u'\n').toStdString();
        ASSERT_EQ(rows(dm->kdt), 1);
        EXPECT_EQ(dm->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger(), 1);
        EXPECT_EQ(rows(dm->kdt_dob), goods);
        EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G45D"))->AsFloat(), 1234.5)
            << "the declaration's customs value is the value before the adjustment";
        EXPECT_EQ(dm->kdt_reg->FieldByName(QStringLiteral("G05_DT"))->AsInteger(), goods);
        EXPECT_TRUE(dm->Decl->FieldByName(QStringLiteral("Corrected"))->AsBoolean());
    });
}

// The declaration has no adjustment when btnKDT is clicked, so the expected count is 1. The
// command is reached through a customs value declaration, which is why one is created and opened
// by N33 first.
TEST_F(KdtProgramRun, TheCustomsValueDeclarationsCommandCreatesTheNextAdjustment)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
        TDTSParams params;
        params.Form = 1;
        params.Method = 1;
        ASSERT_TRUE(CreateDTS(&params));
        main->Item(QStringLiteral("N33"))->Click();
        ProcessPendingEvents();
        // The current window may be null here. The cast has to succeed before btnKDT is used,
        // because that item is looked up on the sheet and not on the main window.
        auto *sheet = main->CurrentWindow() ? dynamic_cast<TfmDts1 *>(main->CurrentWindow()) : nullptr;
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        m_dialogs.answer(idYes);
        sheet->Item(QStringLiteral("btnKDT"))->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_EQ(rows(dm->kdt), 1) << m_dialogs.texts().join(u'\n').toStdString();
    });
}

// The calls build on each other: create_kdt makes adjustment 1, add_kdt_table_g44 brings in its
// box 44 rows, and correct_dt writes the registered corrections back to the declaration. The price
// 777 exists only in the adjustment until the last call, so finding it in Doblist proves the
// transfer.
TEST_F(KdtProgramRun, TheScriptsCreateFillAndTransferAnAdjustment)
{
    runWithScripts([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
        // a box 44 document of the goods item and a changed price
        TcdsTable *docs = dm->Decl_G44;
        // The box 44 table may be closed at this point, and Append needs an open table. The check
        // avoids opening it a second time.
        if (!docs->Active())
            docs->Open();
        docs->Append();
        docs->FieldByName(QStringLiteral("ND"))
            ->SetAsString(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
        docs->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
        docs->FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QStringLiteral("1"));
        docs->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("04021"));
        docs->FieldByName(QStringLiteral("G442"))->SetAsString(QStringLiteral("INV-1"));
        docs->Post();
        // This text is evaluated for its value, and in Python `import` is a statement that has no
        // value. `__import__('_system')` is an expression, so the call and its result fit into one
        // evaluated text.
        EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("__import__('_system').create_kdt(1)")).toBool())
            << m_dialogs.texts().join(u'\n').toStdString();
        ASSERT_EQ(rows(dm->kdt), 1);
        EXPECT_TRUE(
            EvalScriptTextOrThrow(QStringLiteral("__import__('_system').add_kdt_table_g44(1)")).toBool());
        // The goods cursor is put on the first item before box 44 is counted, so the figure is
        // taken with goods item 1 current, the one the document was entered for.
        dm->kdt_dob->First();
        EXPECT_EQ(rows(dm->kdt_g44), 1) << "box 44 of goods item 1 came from the declaration";
        // the adjustment's price: a correction the transfer writes back
        dm->PushChangeLock(true); // box 46 is not recalculated from it
        dm->kdt_dob->Edit();
        dm->kdt_dob->FieldByName(QStringLiteral("G42"))->SetAsFloat(777);
        dm->kdt_dob->Post();
        dm->PopChangeLock();
        // The entry names G42 for adjustment 1 and goods item 1, the row just posted. It is made
        // directly through the service, and the assertion stops the test before the transfer if it
        // was refused.
        ASSERT_TRUE(KdtCopyServices().AddCorrection(1, 1, QStringLiteral("G42"), QStringLiteral("1"),
                                                    QStringLiteral("0")));
        // Here the text is executed rather than evaluated, so it may hold statements: the import
        // on one line and the call on the next.
        RunScriptTextOrThrow(QStringLiteral("import _system\n_system.correct_dt()\n"));
        // The declaration's table is reread, so the comparison sees the price stored by the script
        // and not a value held from before. Goods item 1 had no 777 at any earlier step.
        dm->Doblist->Refresh();
        EXPECT_EQ(dm->Doblist->FieldByName(QStringLiteral("G42"))->AsFloat(), 777.0)
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(dm->decl_reg->FieldByName(QStringLiteral("KDT_NPP"))->AsInteger(), 1);
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

// The test needs two goods items, which firstAdjustment guarantees: the additional sheets have
// item 2 to start at, and stepping back from it has to change the window as well as the row.
TEST_F(KdtProgramRun, TheAdditionalSheetsAndTheGoodsListWalkAndToggleGoodsItems)
{
    run([&](TfmMain *main) {
        ASSERT_NE(firstAdjustment(main), nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        auto *sheets = open<TfmKdt_dob>(main, "N36");
        ASSERT_NE(sheets, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(currentItem(), 2) << "the additional sheets start at goods item 2";
        sheets->NavigatorClick(0);
        EXPECT_EQ(currentItem(), 2) << "\"Второй товар\" never goes to goods item 1";
        sheets->NavigatorClick(1);
        EXPECT_EQ(currentItem(), 1);
        // The goods cursor is already on item 1 when NavigatorClick returns, but the change of
        // window may follow through the event loop. That is why the row is checked at once and the
        // window is waited for.
        EXPECT_TRUE(QTest::qWaitFor([main] {
            return dynamic_cast<TfmKdt *>(main->CurrentWindow()) != nullptr;
        })) << "goods item 1 is the main sheet's";

        auto *list = open<TfmListKdtGoods>(main, "N37");
        ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(list->Grid()->Column(1)->TitleCaption(), u"Корр.");
        // The mark and the total are read before the click, because the row's starting state is
        // not fixed by the test. With the mark off and a total of 0 the expected total is 1; with
        // the mark on and a total of 2 it is again 1.
        const bool before = dm->kdt_dob->FieldByName(QStringLiteral("ISKTS"))->AsBoolean();
        const int counted = list->Total(QStringLiteral("Из них в КТС"))->text().toInt();
        // Two calls in a row stand for a double click. If both counted, the mark would flip twice
        // and end where it began, so the comparison with `before` would fail.
        list->CorrCellClicked();
        list->CorrCellClicked(); // the second half of a double click
        EXPECT_NE(dm->kdt_dob->FieldByName(QStringLiteral("ISKTS"))->AsBoolean(), before) << "toggled once";
        EXPECT_EQ(list->Total(QStringLiteral("Из них в КТС"))->text().toInt(), counted + (before ? -1 : 1));
        EXPECT_EQ(list->Total(QStringLiteral("Всего товаров"))->text(), u"2");
        // The goods list opens without a customs value declaration, but the costs to be spread
        // come from one. None was created in this test, so the call has to end in EZRNError with
        // this reason.
        EXPECT_TRUE(
            ThrowsWithText<EZRNError>([list] { list->SplitKdtCosts(); }, QStringLiteral("ДТС отсутствует")));
        // The gross weight is compared as the text shown in the total, before and after the call,
        // so the check also covers the display and not just the table.
        const QString weights = list->Total(QStringLiteral("Вес брутто"))->text();
        list->SplitKdtWeight(); // the package's default spreads nothing
        EXPECT_EQ(list->Total(QStringLiteral("Вес брутто"))->text(), weights);
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

// The enabled states are checked on adjustment 2 first and then on adjustment 1 in the same
// window. Without the first half, controls that were disabled from the start would pass the second
// half too.
TEST_F(KdtProgramRun, AnEarlierAdjustmentIsShownReadOnly)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        m_dialogs.answer(idYes); // "Вы уверены, что хотите добавить новую КДТ"
        sheet->Item(QStringLiteral("mAddKdt"))->Click();
        ProcessPendingEvents();
        ASSERT_EQ(rows(dm->kdt), 2) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(sheet->KdtLabel()->text(), u"КДТ № 2");
        ASSERT_NE(sheet->RatesButton(), nullptr);
        EXPECT_TRUE(sheet->RatesButton()->isEnabled());
        EXPECT_TRUE(sheet->Item(QStringLiteral("btnAvt"))->Enabled());
        EXPECT_TRUE(sheet->Item(QStringLiteral("mKdtList"))->Visible());
        // Adjustment 1 stopped being the latest when number 2 was added. Showing it switches the
        // open sheet to read-only, which must reach the label, the menu items, the btnPP and
        // btnAvt items and the rates button alike.
        sheet->ShowKdt(1);
        EXPECT_TRUE(sheet->IsReadOnly());
        EXPECT_EQ(sheet->KdtLabel()->text(), u"КДТ № 1 (только для просмотра)");
        for (const char *item : {"mDelKdt", "mCalcKdt", "mClearCorrects"})
            EXPECT_FALSE(sheet->Item(QLatin1String(item))->Enabled()) << item;
        EXPECT_FALSE(sheet->Item(QStringLiteral("btnPP"))->Enabled());
        EXPECT_FALSE(sheet->RatesButton()->isEnabled());
        EXPECT_FALSE(sheet->Item(QStringLiteral("btnAvt"))->Enabled());
    });
}

TEST_F(KdtProgramRun, AnEmptiedFieldAsksTheRestoreQuestion)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        TField *price = dm->kdt_dob->FieldByName(QStringLiteral("G42"));
        // The old text is taken before the field is emptied, as it is what Yes must bring back.
        // Asserting 500 first confirms that the declaration's price reached the adjustment; an
        // empty old value would make the later comparison worthless.
        const QString old = price->AsString();
        ASSERT_EQ(old, u"500");
        dm->PushChangeLock(true);
        dm->kdt_dob->Edit();
        price->SetAsString(QString());
        dm->PopChangeLock();
        // The answer is given after the field was emptied but before events are processed. The
        // test thus relies on the question coming from the event loop, once the edit is over, and
        // not from inside SetAsString.
        m_dialogs.answer(idYes);
        ProcessPendingEvents();
        const QStringList asked = m_dialogs.texts().filter(QStringLiteral("Вы очистили поле"));
        // Exactly one question is expected for one emptied field. The size is asserted because
        // first() below must not be called on an empty list.
        ASSERT_EQ(asked.size(), 1) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(asked.first().contains(QStringLiteral("Графа 42 считается изменной")));
        EXPECT_TRUE(asked.first().contains(QStringLiteral("Поле: G42")));
        EXPECT_EQ(price->AsString(), old) << "Yes puts the old value back";
        EXPECT_FALSE(FindCorrection(QStringLiteral("G42"), KdtCurrentNpp(), currentItem()))
            << "and removes the entry";
    });
}

// Three loads run through the same menu item: a proper file that makes adjustment 2, the same file
// with another document kind, and a load while adjustment 1 is shown. After the two refusals the
// count must still be 2.
TEST_F(KdtProgramRun, LoadFromXmlMakesANewAdjustmentOfTheFile)
{
    const QString folder = m_wp.path(QStringLiteral("kdtxml"));
    QDir().mkpath(folder);
    const QByteArray file = KdtXmlFile(1);
    // The sample is checked against the schema before the program sees it. If the load fails
    // later, the cause is then not a sample that the schema would have turned away.
    ASSERT_TRUE(ValidateXmlDocument(file, QStringLiteral("KDTout_CU.xsd")).isEmpty());
    QFile out(folder + QStringLiteral("/kdt.xml"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    // The runner takes the place of showing the file selection. It marks the first file and
    // returns 1 to accept, or returns 0 when the list is empty, so a folder without files ends as
    // a cancelled choice and not as a crash on a null item.
    TfmXMLSelect::SetRunner([](TfmXMLSelect &d) {
        if (d.JvListView1()->topLevelItemCount() == 0)
            return 0;
        d.JvListView1()->topLevelItem(0)->setSelected(true);
        return 1;
    });
    // The runner is set through the class and not on one window, so it would stay for later tests
    // in the same process. The guard clears it on every way out of this one.
    const auto unset = qScopeGuard([] { TfmXMLSelect::SetRunner({}); });
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // The folder is set once the program runs and an adjustment is open, and before the click
        // that reads it. The separator is added here because `folder` has none at its end.
        SetInXMLPathSetting(QStringLiteral("kdt"), folder + u'/');
        sheet->Item(QStringLiteral("mXmlLoad"))->Click();
        ProcessPendingEvents();
        // The file says KDTNumber 1 and an adjustment 1 exists already, yet the result is a second
        // row: the load adds an adjustment and does not overwrite the one with the same number.
        ASSERT_EQ(rows(dm->kdt), 2) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Загрузка КДТ выполнена")));
        EXPECT_EQ(sheet->KdtLabel()->text(), u"КДТ № 2") << "the loaded adjustment is shown";
        // Locate takes one value for each field named, here adjustment 2 and goods item 1, and
        // leaves the cursor on the row found. The next line reads from that row, where 4321.5 is
        // the CustomsCost of the file.
        ASSERT_TRUE(dm->kdt_dob->Locate(QStringLiteral("NPP;G32"), QVariantList{2, 1}));
        EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G45"))->AsFloat(), 4321.5);
        dm->kdt_g47->Refresh();
        EXPECT_TRUE(
            dm->kdt_g47->Locate(QStringLiteral("NPP;G32;G471"), QVariantList{2, 1, QStringLiteral("1010")}));
        EXPECT_TRUE(FindCorrection(QStringLiteral("CTG47"), 2, 1)) << "box 47 of goods item 1 is corrected";

        // bad input: a file of another kind, a read-only adjustment, a locked declaration
        QFile other(folder + QStringLiteral("/kdt.xml"));
        // Opening for writing alone truncates the file, so the second sample replaces the first
        // under the same name, and the name is what the expected message quotes.
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(KdtXmlFile(1, "1006107E"));
        other.close();
        sheet->Item(QStringLiteral("mXmlLoad"))->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(m_dialogs.texts().contains(
            QStringLiteral("Файл kdt.xml не содержит КДТ.\r\nЗагрузка не выполнена.")))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(rows(dm->kdt), 2);
        // The file in the folder is still the one of the wrong kind, yet the expected message
        // speaks of the read-only adjustment. The sheet's state must therefore be tested before
        // the content of the file.
        sheet->ShowKdt(1);
        sheet->Item(QStringLiteral("mXmlLoad"))->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(m_dialogs.texts().contains(
            QStringLiteral("Невозможно выполнить загрузку из XML. КДТ предназначена только для чтения.")));
        EXPECT_EQ(rows(dm->kdt), 2);
    });
}

TEST_F(KdtProgramRun, BoxFiftyFourLinksAreTheAdjustments)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // Both registers get a document link in the field of the same name, but with different
        // values. If the command cleared the wrong table, or both, the DECLDOC check would show
        // it. The casts give the list one common element type.
        for (TDataSet *t : {static_cast<TDataSet *>(dm->decl_reg), static_cast<TDataSet *>(dm->kdt_reg)}) {
            EditIfBrowsing(t);
            t->FieldByName(QStringLiteral("G54DOCID_P"))
                ->SetAsString(t == dm->kdt_reg ? QStringLiteral("KDTDOC") : QStringLiteral("DECLDOC"));
            t->Post();
        }
        TGPanel *identity = sheet->Panel(QStringLiteral("G54_2"));
        ASSERT_NE(identity, nullptr);
        // The panel is passed as the control the command was called on, which tells the sheet
        // which of box 54's links to remove.
        sheet->miUnlinkClick(identity);
        EXPECT_TRUE(dm->kdt_reg->FieldByName(QStringLiteral("G54DOCID_P"))->AsString().isEmpty());
        EXPECT_EQ(dm->decl_reg->FieldByName(QStringLiteral("G54DOCID_P"))->AsString(), u"DECLDOC")
            << "the declaration's own box 54 is left alone";
    });
}

TEST_F(KdtProgramRun, LeavingTheBoxBGridRegistersItsChangeAndChangeBoxMarksAGrid)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        auto *gb = sheet->findChild<TDBGridEh *>(QStringLiteral("ctGB"));
        auto *g47 = sheet->findChild<TDBGridEh *>(QStringLiteral("ctG47"));
        ASSERT_TRUE(gb && g47);
        const int npp = KdtCurrentNpp();
        // TrackControl ends the watch on the previous control and starts one on the new control.
        // Going from box B to box 47 without an edit must register nothing; the second pass adds a
        // row in between and must register CTGB.
        sheet->TrackControl(gb);
        sheet->TrackControl(g47);
        // The last argument is the goods item. Box B is registered under 0, as it is not tied to
        // an item, while box 47 further down is looked up under the current one.
        EXPECT_FALSE(FindCorrection(QStringLiteral("CTGB"), npp, 0)) << "nothing changed in box B";
        sheet->TrackControl(gb);
        appendBoxBRow(npp);
        sheet->TrackControl(g47);
        EXPECT_TRUE(FindCorrection(QStringLiteral("CTGB"), npp, 0)) << "a payment row added to box B";

        m_dialogs.answer(idYes); // "Внимание! Вы действительно хотите изменить графу КДТ"
        sheet->SetCorrectedClick(g47);
        EXPECT_TRUE(FindCorrection(QStringLiteral("CTG47"), npp, currentItem()));
    });
}

TEST_F(KdtProgramRun, TheCopyModeFillsANewBoxFortySevenRowFromTheRowLastVisited)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        auto *g47 = sheet->findChild<TDBGridEh *>(QStringLiteral("ctG47"));
        ASSERT_NE(g47, nullptr);
        // This local name hides the fixture's rows() helper for the rest of the lambda, so a count
        // has to be taken from the table itself here.
        TcdsTable *rows = dm->kdt_g47;
        dm->PushChangeLock(true);
        for (const char *kind : {"1010", "2010"}) {
            rows->Append();
            rows->FieldByName(QStringLiteral("ND"))->SetAsString(KdtCurrentNd());
            rows->FieldByName(QStringLiteral("NPP"))->SetAsInteger(KdtCurrentNpp());
            rows->FieldByName(QStringLiteral("G32"))->SetAsInteger(currentItem());
            rows->FieldByName(QStringLiteral("G471"))->SetAsString(QLatin1String(kind));
            rows->FieldByName(QStringLiteral("G473"))->SetAsString(QStringLiteral("15"));
            rows->Post();
        }
        dm->PopChangeLock();
        // The popup is prepared for the box 47 grid first, because the state of the menu actions
        // depends on the control the menu belongs to. Asking for miCopyMode without this step
        // would not show its state for this grid.
        sheet->MDIContextPopup(g47);
        QAction *mode = sheet->ContextAction(QStringLiteral("miCopyMode"));
        ASSERT_TRUE(mode && mode->isEnabled()) << "the copy mode belongs to the box 47 grid";
        mode->setChecked(true);
        // The cursor is set on the 1010 row although 2010 was added last. The new row must show
        // 1010, which tells copying from the row last visited apart from copying the last row of
        // the table. Column G473 is 15 in both rows and shows that more than the kind is copied.
        ASSERT_TRUE(rows->Locate(QStringLiteral("G471"), QStringLiteral("1010")));
        rows->Append();
        EXPECT_EQ(rows->FieldByName(QStringLiteral("G471"))->AsString(), u"1010");
        EXPECT_EQ(rows->FieldByName(QStringLiteral("G473"))->AsString(), u"15");
        // The filled row is dropped before the mode is switched off, so the second Append starts
        // from a table at rest and its empty G471 reflects the mode alone.
        rows->Cancel();
        mode->setChecked(false);
        rows->Append();
        EXPECT_TRUE(rows->FieldByName(QStringLiteral("G471"))->IsNull()) << "the mode is off";
        rows->Cancel();
    });
}

TEST_F(KdtProgramRun, SplittingCostsRefusesACustomsValueDeclarationOfAnotherMethod)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 2, {})) << m_dialogs.texts().join(u'\n').toStdString();
        // Two questions follow one click, and the answers are given in the order they are asked:
        // Yes makes the adjustment, No declines the second question. Swapped, the first No would
        // stop the adjustment from being made.
        m_dialogs.answer(idYes); // "КДТ не найдена! Сделать новую?"
        m_dialogs.answer(idNo);  // the customs value declaration's values stay
        main->Item(QStringLiteral("N16"))->Click();
        ProcessPendingEvents();
        auto *list = open<TfmListKdtGoods>(main, "N37");
        ASSERT_NE(list, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(list->Item(QStringLiteral("miSplitCosts"))->Enabled());
        // The command is enabled, so the refusal has to come from the call itself. The exception
        // is caught here to compare its whole text, the general heading and the reason joined by a
        // line break. ADD_FAILURE covers the case where nothing is thrown.
        try {
            list->SplitKdtCosts();
            ADD_FAILURE() << "no refusal";
        } catch (const EZRNError &e) {
            EXPECT_EQ(
                QString::fromUtf8(e.what()),
                QStringLiteral("Ошибка при вызове функции раскидывания расходов:\r\nФункция \"Раскидать "
                               "расходы\" не предусмотрена для данного метода ДТС"));
        }
    });
}

TEST_F(KdtProgramRun, BoxFortyFiveAsCodesComeFromTheirListAndGoOverWhole)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // The pointer owns the picker for the whole lambda, so it outlives the time it is
        // installed as the host's service and `asked` can be read afterwards.
        const ComPtr<TKdtCodePicker> picker = MakeCom<TKdtCodePicker>();
        TField *code = dm->kdt_dob->FieldByName(QStringLiteral("G45A_2"));
        picker->offeredWhile([&] { sheet->SelectDictValue(nullptr, code); });
        EXPECT_EQ(picker->asked, QStringList{QStringLiteral("5050 2;")});
        EXPECT_EQ(code->AsString(), u"3");

        // "Копировать содержимое графы" of box 45a takes its eight codes to every goods item
        EditIfBrowsing(dm->kdt_dob);
        dm->kdt_dob->FieldByName(QStringLiteral("G45A_1"))->SetAsString(QStringLiteral("1"));
        dm->kdt_dob->Post();
        // Only G45A_1 is passed as the field to copy. Goods item 2 must nevertheless receive both
        // codes, the 1 typed into G45A_1 and the 3 chosen for G45A_2, which shows that the box is
        // copied as a unit.
        sheet->CopyValueToGoods(nullptr, dm->kdt_dob, nullptr, nullptr,
                                dm->kdt_dob->FieldByName(QStringLiteral("G45A_1")));
        ASSERT_TRUE(dm->kdt_dob->Locate(QStringLiteral("G32"), 2));
        EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G45A_1"))->AsString(), u"1");
        EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G45A_2"))->AsString(), u"3");
    });
}

// The window services noting what the rates button asked.
class TKdtRatesServices final : public TDeclWindowServices
{
public:
    // The log belongs to the test and is only pointed to. The object itself is moved into the
    // program when installed, so the test could not read a list kept inside it. The pointer must
    // be set before the first call.
    QStringList *applied = nullptr;
    void ApplyCommodityCode(const QString &, QWidget *control, int mode) override
    {
        *applied << QStringLiteral("%1 %2").arg(control ? control->objectName() : QString()).arg(mode);
    }
};

TEST_F(KdtProgramRun, TheRatesButtonAppliesTheCodeOfTheSheetsGoodsItem)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        QStringList applied;
        auto services = std::make_unique<TKdtRatesServices>();
        services->applied = &applied;
        // SetDeclWindowServices takes the new object and gives back the former one, which the
        // guard returns on the way out. `applied` is declared earlier and so destroyed later,
        // which keeps the pointer valid as long as the object is installed.
        std::unique_ptr<TDeclWindowServices> saved = SetDeclWindowServices(std::move(services));
        const auto restore = qScopeGuard([&saved] { SetDeclWindowServices(std::move(saved)); });
        // box 33's own button on the sheet, on either sheet of the goods item
        auto *rates = sheet->findChild<QAbstractButton *>(QStringLiteral("btnStavki"));
        ASSERT_NE(rates, nullptr);
        EXPECT_EQ(rates->text(), u"Ставки по товару");
        rates->click();
        // The entry is the name of the control and the mode, so the button has to pass the sheet's
        // ctG33 with mode 6. For the additional sheet below only a second entry is required.
        EXPECT_EQ(applied, QStringList{QStringLiteral("ctG33 6")});
        auto *additional = open<TfmKdt_dob>(main, "N36");
        ASSERT_NE(additional, nullptr);
        ASSERT_NE(additional->RatesButton(), nullptr);
        additional->RatesButton()->click();
        EXPECT_EQ(applied.size(), 2);
    });
}

TEST_F(KdtProgramRun, BoxFiftyFoursPersonGoesToTheDirectoryAndComesBackIntoTheAdjustment)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // Each value is posted on its own, so the next command reads it from the table and does
        // not find an edit still open. The two helpers take the table as an argument because box
        // 54 is split between kdt and kdt_reg.
        const auto set = [](TDataSet *t, const char *field, const QString &value) {
            EditIfBrowsing(t);
            t->FieldByName(QLatin1String(field))->SetAsString(value);
            t->Post();
        };
        const auto text = [](TDataSet *t, const char *field) {
            return t->FieldByName(QLatin1String(field))->AsString();
        };
        set(dm->kdt, "G541FIO", QStringLiteral("Петров"));
        set(dm->kdt, "G5443", QStringLiteral("Доверенность 5"));
        set(dm->kdt_reg, "G5441NM", QStringLiteral("Пётр"));
        set(dm->kdt_reg, "G5411DOCNAME", QStringLiteral("Договор"));
        set(dm->kdt_reg, "G5411", QStringLiteral("Д-77"));
        auto *person = sheet->findChild<QWidget *>(QStringLiteral("ctG541FIO"));
        auto *contract = sheet->findChild<QWidget *>(QStringLiteral("ctG5411"));
        ASSERT_TRUE(person && contract);

        // the phrases are not the person's; the contract goes to its own phrases whole
        sheet->MDIContextPopup(person);
        EXPECT_FALSE(sheet->ContextAction(QStringLiteral("MDISelPhrase"))->isEnabled());
        EXPECT_FALSE(sheet->ContextAction(QStringLiteral("MDIAppPhrase"))->isEnabled());
        // The contract consists of a document name and a number. The phrase is stored under the
        // control's name in capitals with the two parts in F1 and F2, so that choosing it later
        // can fill both fields again.
        sheet->MDIAppPhraseClick(contract);
        EXPECT_TRUE(
            PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1"), QStringLiteral("F2")},
                         {QStringLiteral("CTG5411"), QStringLiteral("Договор"), QStringLiteral("Д-77")}));
        set(dm->kdt_reg, "G5411DOCNAME", QString());
        QString title;
        // The handler has to be set before the key press, because the key opens a modal window and
        // keyClick does not return until that window closes. It notes the title and accepts the
        // row offered.
        WhenModal([&title](QWidget *w) {
            title = w->windowTitle();
            qobject_cast<QDialog *>(w)->accept();
        });
        contract->setFocus();
        QTest::keyClick(contract, Qt::Key_F3);
        ProcessPendingEvents();
        EXPECT_EQ(title, u"Графа 54. Договор там. представителя с декларантом");
        EXPECT_EQ(text(dm->kdt_reg, "G5411DOCNAME"), u"Договор") << "the contract's phrase comes back whole";
        // The same field exists in the declaration's register. It must stay empty, as the phrase
        // was chosen on the adjustment's sheet.
        EXPECT_TRUE(text(dm->decl_reg, "G5411DOCNAME").isEmpty());

        sheet->MDIContextPopup(person);
        QAction *appendToDict = sheet->ContextAction(QStringLiteral("MDIAppDict"));
        ASSERT_TRUE(appendToDict && appendToDict->isEnabled());
        appendToDict->trigger();
        TcdsTable *kl = dd->KL54;
        // Locate both proves that the person was added and leaves the directory on that record.
        // The reads below take the first name, the authority document and the contract number from
        // it, gathered from two tables of the adjustment.
        ASSERT_TRUE(kl->Locate(QStringLiteral("G5441"), QStringLiteral("Петров")));
        EXPECT_EQ(text(kl, "G5441NM"), u"Пётр");
        EXPECT_EQ(text(kl, "G5443"), u"Доверенность 5");
        EXPECT_EQ(text(kl, "G5411"), u"Д-77");

        // The fields are emptied before the directory is opened, so what they hold afterwards can
        // only have come from the chosen record. Petrov's record is the one added a few steps
        // above.
        for (const char *field : {"G541FIO", "G5443"})
            set(dm->kdt, field, QString());
        set(dm->kdt_reg, "G5411", QString());
        QString directory;
        WhenModal([&directory](QWidget *w) {
            // The window is recognised by its class name from the meta-object, so the test can
            // tell which directory opened without needing its type.
            directory = w->metaObject()->className();
            qobject_cast<QDialog *>(w)->accept();
        });
        person->setFocus();
        QTest::keyClick(person, Qt::Key_F4);
        ProcessPendingEvents();
        EXPECT_EQ(directory, u"TfmKL54");
        EXPECT_EQ(text(dm->kdt, "G5443"), u"Доверенность 5");
        // the panel of box 54 chooses the same way: a click on it opens the directory for the adjustment
        set(dm->kdt, "G5443", QString());
        directory.clear();
        WhenModal([&directory](QWidget *w) {
            directory = w->metaObject()->className();
            qobject_cast<QDialog *>(w)->accept();
        });
        TGPanel *contractPanel = sheet->Panel(QStringLiteral("G54_1"));
        ASSERT_NE(contractPanel, nullptr);
        Q_EMIT contractPanel->clicked();
        ProcessPendingEvents();
        EXPECT_EQ(directory, u"TfmKL54");
        EXPECT_EQ(text(dm->kdt, "G5443"), u"Доверенность 5");
        EXPECT_TRUE(text(dm->Decl, "G5443").isEmpty()) << "not the declaration's person";
        EXPECT_EQ(text(dm->kdt, "G541FIO"), u"Петров");
        EXPECT_EQ(text(dm->kdt, "G5443"), u"Доверенность 5");
        EXPECT_EQ(text(dm->kdt_reg, "G5411"), u"Д-77")
            << "no question: the adjustment's contract is replaced";
        EXPECT_TRUE(text(dm->Decl, "G541FIO").isEmpty()) << "the declaration's box 54 is left alone";
        EXPECT_FALSE(
            m_dialogs.texts().contains(QStringLiteral("Заменить договор таможенного представителя?")));

        // The number of messages so far is noted, and mid(said) then yields only the later ones.
        // Calling AppendToDict without a control must produce this single message and nothing
        // else.
        const qsizetype said = m_dialogs.texts().size();
        sheet->AppendToDict(nullptr);
        EXPECT_EQ(m_dialogs.texts().mid(said), QStringList{QStringLiteral("Поле БД не задано")});
    });
}

TEST_F(KdtProgramRun, BoxBColumnsFollowTheirSettingsAndAllFieldsEndsTheTrackedGrid)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        dm->Fields->Open();
        dm->Fields->Append();
        dm->Fields->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(400);
        dm->Fields->FieldByName(QStringLiteral("FIELD"))->SetAsString(QStringLiteral("ctGB:GB2_OLD"));
        dm->Fields->FieldByName(QStringLiteral("VISIBLE"))->SetAsInteger(1); // hidden
        dm->Fields->Post();
        // The row above was written straight into the settings table. The cached settings have to
        // be dropped so that the next update of the sheet reads it.
        ClearFieldSettingsCache();
        auto *gb = sheet->findChild<TDBGridEh *>(QStringLiteral("ctGB"));
        ASSERT_NE(gb, nullptr);
        // A name that matches no column also returns false, which by itself would satisfy the
        // check that a column is hidden. ADD_FAILURE makes a misspelt name fail the test.
        const auto shown = [gb](const char *field) {
            for (int i = 0; i < gb->ColumnCount(); ++i)
                if (gb->Column(i)->FieldName().compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                    return gb->Column(i)->Visible();
            ADD_FAILURE() << "no column " << field;
            return false;
        };
        // The update is only posted, so it takes effect when events are processed. Looking at the
        // columns before that would show the old state.
        sheet->PostUpdateControlStates();
        ProcessPendingEvents();
        EXPECT_FALSE(shown("GB2_OLD")) << "its setting hides it";
        EXPECT_TRUE(shown("GB2"));

        const int npp = KdtCurrentNpp();
        sheet->TrackControl(gb);
        appendBoxBRow(npp);
        // The button is clicked while a box B row is still unposted and the grid is being tracked.
        // Showing all fields changes the columns, so the pending change has to be registered as
        // CTGB before that.
        sheet->VisibleButton()->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(sheet->GetAllFields());
        EXPECT_TRUE(FindCorrection(QStringLiteral("CTGB"), npp, 0))
            << "the grid's change is registered first";
        EXPECT_TRUE(shown("GB2_OLD")) << "all fields are shown";

        // the grid's layout is the user's: hiding the sheet keeps it for the next one
        gb->Column(1)->SetWidth(137);
        // Hiding the sheet is what stores the layout. A second sheet made afterwards must come up
        // with width 137 for the same column, while the first one still exists.
        sheet->BeforeHide();
        const ComPtr<IZRNWindow> next = CreateKdtWindow(80);
        auto *nextGb = dynamic_cast<TfmKdt *>(next.get())->findChild<TDBGridEh *>(QStringLiteral("ctGB"));
        ASSERT_NE(nextGb, nullptr);
        EXPECT_EQ(nextGb->Column(1)->Width(), 137);
    });
}

TEST_F(KdtProgramRun, TheControlLocatorFindsTheTableAnAdjustmentsXmlNames)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // The host gives the service as an interface. The cast to its class is needed to reach
        // Services() and LocatedValues(), which the test calls directly.
        const ComPtr<IZRNControlLocator> service = HostService<IZRNControlLocator>();
        auto *locator = dynamic_cast<TZRNControlLocator *>(service.get());
        ASSERT_NE(locator, nullptr) << "the main window offers its locator";
        EXPECT_EQ(locator->Services()->KdtDatasetByExportName(QStringLiteral("KTDTOVAR")), dm->kdt_dob);
        EXPECT_EQ(locator->Services()->KdtDatasetByExportName(QStringLiteral("KDTPLATR")), dm->kdt_g47);
        // A name outside the known ones has to give null and not some default table, so a caller
        // can tell that there is nothing to go to.
        EXPECT_EQ(locator->Services()->KdtDatasetByExportName(QStringLiteral("NOSUCH")), nullptr);
        int position = KdtCurrentNpp(), goods = 2;
        // The name KTDTOVAR selects the goods table and the arguments select adjustment and goods
        // item 2. The result is kept as name=value texts, hence the search for "G32=2".
        locator->LocateRecord(132, KdtCurrentNd(), position, goods, 0, QStringLiteral("KTDTOVAR"));
        EXPECT_TRUE(locator->LocatedValues().contains(QStringLiteral("G32=2")))
            << locator->LocatedValues().join(u' ').toStdString();
    });
}

// The participant register noting what the sheet sends it.
class TKdtRegisterServices final : public TBoxEditorServices
{
public:
    QStringList *sent = nullptr;
    // The register is reported as present, so the sheet has a place to send the participant to
    // when the menu action is triggered.
    bool RegisterAvailable() override { return true; }
    // The kind and the values are noted in one text, the values joined by semicolons, and true
    // reports success to the caller. The records of the third argument are ignored.
    bool AppendParticipant(const QStringList &values, int kind, const QList<TRegisterRecord> &) override
    {
        *sent << QStringLiteral("%1 %2").arg(kind).arg(values.join(u';'));
        return true;
    }
};

TEST_F(KdtProgramRun, BoxesTwoToFourteenAndBoxFiftyFoursDocumentKindShowTheAdjustmentsOwnFields)
{
    run([&](TfmMain *main) {
        TfmKdt *sheet = firstAdjustment(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        // Each pair is a control and the field it must be bound to. The names do not match by
        // their digits: ctG022 shows G02, although the table also has a field G022, which is used
        // further down.
        const std::pair<const char *, const char *> boxes[] = {
            {"ctG022", "G02"}, {"ctG082", "G08"}, {"ctG092", "G09"}, {"ctG142", "G14"}};
        EditIfBrowsing(dm->kdt);
        for (const auto &[control, field] : boxes)
            dm->kdt->FieldByName(QLatin1String(field))
                ->SetAsString(QStringLiteral("ООО %1\nг. Москва").arg(QLatin1String(field)));
        dm->kdt->Post();
        ProcessPendingEvents();
        for (const auto &[control, field] : boxes) {
            auto *memo = sheet->findChild<QPlainTextEdit *>(QLatin1String(control));
            ASSERT_NE(memo, nullptr) << control;
            TField *bound = nullptr;
            // The binding is compared as a pointer to the field of the kdt table. A memo bound to
            // the declaration's field of the same name would fail here even if the text happened
            // to agree.
            ASSERT_TRUE(TryGetControlField(memo, bound)) << control;
            EXPECT_EQ(bound, dm->kdt->FindField(QLatin1String(field))) << control;
            EXPECT_EQ(memo->toPlainText(), QStringLiteral("ООО %1\nг. Москва").arg(QLatin1String(field)));
        }

        // box 2 goes to the participant register from its context menu, the adjustment's participant
        EditIfBrowsing(dm->kdt);
        // This is the field G022 and not the G02 that the memo shows. Its value is expected in the
        // register under ZAYV; the semicolon in the check comes from the join and shows that the
        // value ends there.
        dm->kdt->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ООО Отправитель"));
        dm->kdt->Post();
        QStringList sent;
        auto services = std::make_unique<TKdtRegisterServices>();
        services->sent = &sent;
        std::unique_ptr<TBoxEditorServices> saved = SetBoxEditorServices(std::move(services));
        const auto restore = qScopeGuard([&saved] { SetBoxEditorServices(std::move(saved)); });
        auto *box2 = sheet->findChild<QPlainTextEdit *>(QStringLiteral("ctG022"));
        sheet->MDIContextPopup(box2);
        QAction *appendToDict = sheet->ContextAction(QStringLiteral("MDIAppDict"));
        ASSERT_TRUE(appendToDict && appendToDict->isEnabled());
        appendToDict->trigger();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent.first().contains(u"ZAYV=ООО Отправитель;")) << sent.first().toStdString();

        // the identity document's kind comes from its list into the adjustment, with its name
        auto *kind = sheet->findChild<TDBEdit *>(QStringLiteral("ctG5451"));
        auto *kindName = sheet->findChild<TDBEdit *>(QStringLiteral("ctG5451NAME"));
        ASSERT_TRUE(kind && kindName);
        EXPECT_EQ(kind->parentWidget(), sheet->Panel(QStringLiteral("G54_2")));
        const ComPtr<TKdtCodePicker> picker = MakeCom<TKdtCodePicker>();
        // The key press and the event processing both belong inside the call, because the list is
        // offered only while it runs. A choice made later would go to the former host query.
        picker->offeredWhile([&] {
            kind->setFocus();
            QTest::keyClick(kind, Qt::Key_F4);
            ProcessPendingEvents();
        });
        EXPECT_EQ(picker->asked, QStringList{QStringLiteral("2053 ")});
        // The chosen code may still sit in an open edit of the table. It is posted before the
        // comparison, and the declaration's own G5451 must have stayed empty.
        PostIfEditing(dm->kdt);
        EXPECT_EQ(dm->kdt->FieldByName(QStringLiteral("G5451"))->AsString(), u"3");
        EXPECT_TRUE(dm->Decl->FieldByName(QStringLiteral("G5451"))->AsString().isEmpty());

        // a check's place in the adjustment's header leads to the box's control on the main sheet
        const ComPtr<IZRNControlLocator> service = HostService<IZRNControlLocator>();
        auto *locator = dynamic_cast<TZRNControlLocator *>(service.get());
        ASSERT_NE(locator, nullptr);
        for (const char *field : {"G08", "G5451"}) {
            // The focus is moved to ctG33 before each search, so that finding it on the wanted
            // field proves the locator moved it. Without this the second round would start from
            // where the first one ended.
            sheet->findChild<QWidget *>(QStringLiteral("ctG33"))->setFocus();
            locator->OpenPlace(131, KdtCurrentNd(), -1, 0, 0, QLatin1String(field), KdtCurrentNpp(), -1);
            ProcessPendingEvents();
            EXPECT_EQ(locator->WindowName(), u"KDT");
            QWidget *focused = sheet->focusWidget();
            TField *at = nullptr;
            ASSERT_TRUE(focused && TryGetControlField(focused, at)) << field;
            EXPECT_EQ(at, dm->kdt->FindField(QLatin1String(field)));
        }
    });
}

} // namespace

namespace {

// The control of the window's focus, and the field it shows.
TField *KdtFocusedField(QWidget *window)
{
    // focusWidget() of the window gives the child that last took the focus inside it, whether or
    // not the window is active. The result is null for a null window, for one without a focused
    // child and for a control bound to no field.
    QWidget *focused = window ? window->focusWidget() : nullptr;
    TField *at = nullptr;
    return focused && TryGetControlField(focused, at) ? at : nullptr;
}

} // namespace

// A check's node of an adjustment file leads through its goods item or its header to the sheet and
// control that edit it: goods item 1 and the header on the main sheet, goods item 2 on the additional
// sheets.
TEST_F(KdtProgramRun, TheControlLocatorOpensTheSheetAndControlOfAnAdjustmentsNode)
{
    run([&](TfmMain *main) {
        ASSERT_NE(firstAdjustment(main), nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        const ComPtr<IZRNControlLocator> locator = HostService<IZRNControlLocator>();
        ComPtr<IControlMessage> found;
        // The second interface is queried from the same locator object. After each Locate it tells
        // what was found, so it has to be the one obtained from this service and not a new object.
        ASSERT_TRUE(locator && Supports(locator, found));
        const int npp = KdtCurrentNpp();

        // The index in brackets picks the goods item and the last element picks the field:
        // KDToutGoods[2] with GoodsTNVEDCode leads to G33 of item 2. That item is edited on the
        // additional sheets, so the window is checked along with the focus.
        locator->Locate(QStringLiteral("1006111E"),
                        QStringLiteral("/KDTout_CU/KDToutGoodsShipment/KDToutGoods[2]/GoodsTNVEDCode"));
        ProcessPendingEvents();
        auto *sheets = dynamic_cast<TfmKdt_dob *>(main->CurrentWindow());
        ASSERT_NE(sheets, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(currentItem(), 2);
        EXPECT_EQ(KdtFocusedField(sheets), dm->kdt_dob->FindField(QStringLiteral("G33")));
        int element = 0;
        EXPECT_EQ(found->GetElementNumber(&element), S_OK);
        EXPECT_EQ(element, 2);
        EXPECT_EQ(found->GetLocatedValue(QStringLiteral("G32")), u"2");
        EXPECT_EQ(found->GetLocatedValue(QStringLiteral("NPP")), QString::number(npp));

        // This path has no leading slash, while the one before it does; both forms must lead to
        // their place. The index 1 has to bring back the main sheet and move the goods cursor from
        // 2 to 1.
        locator->Locate(QStringLiteral("1006111E"),
                        QStringLiteral("KDTout_CU/KDToutGoodsShipment/KDToutGoods[1]/GrossWeightQuantity"));
        ProcessPendingEvents();
        auto *sheet = dynamic_cast<TfmKdt *>(main->CurrentWindow());
        ASSERT_NE(sheet, nullptr) << "goods item 1 is the main sheet's";
        EXPECT_EQ(currentItem(), 1);
        EXPECT_EQ(KdtFocusedField(sheet), dm->kdt_dob->FindField(QStringLiteral("G35")));

        // A header node carries no goods index, so the sheet already open stays in front. The
        // namespace prefix on the last element must not keep the node from being found.
        locator->Locate(QStringLiteral("1006111E"),
                        QStringLiteral("/KDTout_CU/FilledPerson/SignatoryPersonIdentityDetails/"
                                       "cat_ru:IdentityCardCode"));
        ProcessPendingEvents();
        EXPECT_EQ(main->CurrentWindow(), static_cast<IZRNWindow *>(sheet));
        EXPECT_EQ(KdtFocusedField(sheet), dm->kdt->FindField(QStringLiteral("G5451")));

        // a node the map does not know opens nothing
        sheet->findChild<QWidget *>(QStringLiteral("ctG33"))->setFocus();
        locator->Locate(QStringLiteral("1006111E"), QStringLiteral("KDTout_CU/NoSuchElement"));
        ProcessPendingEvents();
        EXPECT_EQ(KdtFocusedField(sheet), dm->kdt_dob->FindField(QStringLiteral("G33")));
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

// "Проверка XML" of the list refuses a declaration the album's schema does not take: its list of
// refusals leads from a line, by Enter, to the main sheet and the control of the box.
TEST_F(KdtProgramRun, TheXmlChecksRefusalLeadsFromItsLineToTheBoxsControl)
{
    RunDeclarationProgram(
        m_dialogs,
        [] {
            InstallDeclarationCalc();
            InstallDeclarationPrints();
            InstallUnloadExport();
            InstallDocuments();
        },
        [&](TfmMain *main) {
            ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
            EditIfBrowsing(dm->Decl);
            // The emptied G17A is what the schema check objects to, reporting it as a missing or
            // bad RecipientCountryCode. The refusal's line must then lead back to this same field.
            dm->Decl->FieldByName(QStringLiteral("G17A"))->Clear();
            dm->Decl->Post();
            main->OpenDocumentWindow(wkDeclList);
            ProcessPendingEvents();
            QStringList lines;
            // The runner stands in for showing the list of refusals. It first collects every line,
            // so the assertions after the check can print them, then picks the wanted one. The
            // lambda writes to `lines`, which must outlive the time it is installed.
            const TXmlCheckFindingsRunner saved = SetXmlCheckFindingsRunner([&](TfmXmlCheckErrors *list) {
                for (int i = 0; i < list->List()->count(); ++i)
                    lines << list->List()->item(i)->text();
                // Searching a string list by a regular expression looks for a match of the whole
                // line, hence the `.*` at both ends. The result is -1 when no line fits, and the
                // list is then closed as rejected.
                const int row =
                    lines.indexOf(QRegularExpression(QStringLiteral(".*/RecipientCountryCode: .*")));
                if (row < 0)
                    return int(QDialog::Rejected);
                // The list is shown and its row made current before the Return key is sent, since
                // the key acts on the current row. The value returned is what the list itself set
                // in answer to it.
                list->show();
                list->List()->setCurrentRow(row);
                QTest::keyClick(list->List(), Qt::Key_Return);
                return list->result();
            });
            const auto restore = qScopeGuard([&saved] { SetXmlCheckFindingsRunner(saved); });
            EXPECT_TRUE(main->CallActiveWindowService(IID_IZRNDocumentCheck));
            ProcessPendingEvents();
            ASSERT_FALSE(lines.filter(QStringLiteral("RecipientCountryCode")).isEmpty())
                << lines.join(u'\n').toStdString() << m_dialogs.texts().join(u'\n').toStdString();
            auto *sheet = dynamic_cast<TfrMDIFrame *>(main->CurrentWindow());
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(sheet->GetWindowKind(), int(wkDeclMain));
            EXPECT_EQ(KdtFocusedField(sheet), dm->Decl->FindField(QStringLiteral("G17A")))
                << m_dialogs.texts().join(u'\n').toStdString();

            // a goods item's node beyond the first leads to the additional sheets on that item
            dm->PushChangeLock(true);
            dm->Doblist->Append();
            dm->Doblist->FieldByName(QStringLiteral("ND"))->SetAsString(KdtCurrentNd());
            dm->Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
            dm->Doblist->Post();
            // The cursor is moved off the new row, so that finding it on item 2 at the end is the
            // work of the locator and not left over from Append.
            dm->Doblist->First();
            dm->PopChangeLock();
            // The document kind differs from that of the adjustment's paths above, and so do the
            // windows: the declaration's node for goods item 2 has to open the additional sheets
            // of the declaration and focus G33 of Doblist.
            HostService<IZRNControlLocator>()->Locate(
                QStringLiteral("1006107E"),
                QStringLiteral(
                    "/ESADout_CU/ESADout_CUGoodsShipment[1]/ESADout_CUGoods[2]/GoodsTNVEDCode[1]"));
            ProcessPendingEvents();
            auto *additional = dynamic_cast<TfrMDIFrame *>(main->CurrentWindow());
            ASSERT_NE(additional, nullptr);
            EXPECT_EQ(additional->GetWindowKind(), int(wkDeclAdditional));
            EXPECT_EQ(dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2);
            EXPECT_EQ(KdtFocusedField(additional), dm->Doblist->FindField(QStringLiteral("G33")));
        });
}
