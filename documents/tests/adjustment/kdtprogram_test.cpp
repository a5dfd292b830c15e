// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace: a broker makes a declaration
// and its first adjustment through "Документы" > "КДТ" > "Основной лист"
// (Ctrl+Shift+K) or the customs value declaration's "Создать КДТ"; the scripts
// create, fill and transfer adjustments through `_system`.
#include "declaration/main/doccreation.h"
#include "declaration/model/dm.h"
#include "documents/adjustment/kdtwindows.h"
#include "documents/customs_value/dts1.h"
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "exchange/scripts/scripthost.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/python/pybridge.h"

#include <gtest/gtest.h>

namespace {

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
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }
    static int rows(TcdsTable *t)
    {
        t->Refresh();
        return t->RecordCount();
    }
};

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
        ASSERT_EQ(rows(dm->kdt), 1);
        EXPECT_EQ(dm->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger(), 1);
        EXPECT_EQ(rows(dm->kdt_dob), goods);
        EXPECT_EQ(dm->kdt_dob->FieldByName(QStringLiteral("G45D"))->AsFloat(), 1234.5)
            << "the declaration's customs value is the value before the adjustment";
        EXPECT_EQ(dm->kdt_reg->FieldByName(QStringLiteral("G05_DT"))->AsInteger(), goods);
        EXPECT_TRUE(dm->Decl->FieldByName(QStringLiteral("Corrected"))->AsBoolean());
    });
}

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
        auto *sheet = main->CurrentWindow() ? dynamic_cast<TfmDts1 *>(main->CurrentWindow()) : nullptr;
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        m_dialogs.answer(idYes);
        sheet->Item(QStringLiteral("btnKDT"))->Click();
        ProcessPendingEvents();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_EQ(rows(dm->kdt), 1) << m_dialogs.texts().join(u'\n').toStdString();
    });
}

TEST_F(KdtProgramRun, TheScriptsCreateFillAndTransferAnAdjustment)
{
    runWithScripts([&](TfmMain *main) {
        ASSERT_TRUE(newDeclaration(main)) << m_dialogs.texts().join(u'\n').toStdString();
        // a box 44 document of the goods item and a changed price
        TcdsTable *docs = dm->Decl_G44;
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
        EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("__import__('_system').create_kdt(1)")).toBool())
            << m_dialogs.texts().join(u'\n').toStdString();
        ASSERT_EQ(rows(dm->kdt), 1);
        EXPECT_TRUE(
            EvalScriptTextOrThrow(QStringLiteral("__import__('_system').add_kdt_table_g44(1)")).toBool());
        dm->kdt_dob->First();
        EXPECT_EQ(rows(dm->kdt_g44), 1) << "box 44 of goods item 1 came from the declaration";
        // the adjustment's price: a correction the transfer writes back
        dm->PushChangeLock(true); // box 46 is not recalculated from it
        dm->kdt_dob->Edit();
        dm->kdt_dob->FieldByName(QStringLiteral("G42"))->SetAsFloat(777);
        dm->kdt_dob->Post();
        dm->PopChangeLock();
        ASSERT_TRUE(KdtCopyServices().AddCorrection(1, 1, QStringLiteral("G42"), QStringLiteral("1"),
                                                    QStringLiteral("0")));
        RunScriptTextOrThrow(QStringLiteral("import _system\n_system.correct_dt()\n"));
        dm->Doblist->Refresh();
        EXPECT_EQ(dm->Doblist->FieldByName(QStringLiteral("G42"))->AsFloat(), 777.0)
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(dm->decl_reg->FieldByName(QStringLiteral("KDT_NPP"))->AsInteger(), 1);
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

} // namespace
