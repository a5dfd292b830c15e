// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start on a new workplace: a broker makes a declaration,
// its customs value declaration of form 1 or 2, and opens the main sheet
// through "Документы" > "ДТС" > "Основной лист" (window kind 3).
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/listwiring.h"
#include "declaration/main/mainform.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_startup.h"
#include "services/app/cmdline.h"
#include "declaration/windows/gtdwindow.h"
#include "documents/customs_value/dts1.h"
#include "documents/customs_value/dts2.h"
#include "documents/customs_value/customsvalueinstall.h"
#include "documents/documentsinstall.h"
#include "framework/core/windowkind.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "printing/texts/printsinstall.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/modules/programfolder.h"
#include "services/startup/startup.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/programargs.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

namespace {

class DtsProgramRun : public DtsProgramFixture
{
protected:
    // A new import declaration with a DTS of the form and method; false when none was made.
    static bool newDeclarationWithDts(TfmMain *main, int form, int method)
    {
        if (!newDeclaration(main))
            return false;
        TDTSParams params;
        params.Form = form;
        params.Method = method;
        return CreateDTS(&params);
    }

    // The sheet the menu item opened.
    template <typename T> static T *openSheet(TfmMain *main)
    {
        main->Item(QStringLiteral("N33"))->Click();
        ProcessPendingEvents();
        return main->CurrentWindow() ? dynamic_cast<T *>(main->CurrentWindow()) : nullptr;
    }
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }
};

// Also: the program's end freed the sheet's yes/no boxes before the data source that told them (a crash).
TEST_F(DtsProgramRun, TheFormOneSheetTakesATypedBox)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 1, 1)) << m_dialogs.texts().join(u'\n').toStdString();
        TfmDts1 *sheet = openSheet<TfmDts1>(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(sheet->DocumentName(), QStringLiteral("ДТС-1 - основной лист"));
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        auto *terms = sheet->findChild<TDBEdit *>(QStringLiteral("ctD0302"));
        ASSERT_NE(terms, nullptr);
        terms->setFocus();
        QTest::keyClicks(terms, QStringLiteral("EXW"));
        sheet->PostChanges();
        dm->dts->Refresh();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("D0302"))->AsString(), QStringLiteral("EXW"));
        // "НЕТ" toggles: a question answered "no" becomes "yes", any other "no"
        const bool wasNo = dm->dts->FieldByName(QStringLiteral("D07A"))->AsString() == u"0";
        sheet->Pair(QStringLiteral("D07A"))->No()->click();
        dm->dts->Refresh();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("D07A"))->AsString(),
                  wasNo ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

TEST_F(DtsProgramRun, TheFormTwoSheetStoresTheChosenMethod)
{
    run([&](TfmMain *main) {
        ASSERT_TRUE(newDeclarationWithDts(main, 2, 2)) << m_dialogs.texts().join(u'\n').toStdString();
        TfmDts2 *sheet = openSheet<TfmDts2>(main);
        ASSERT_NE(sheet, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_EQ(sheet->DocumentName(), QStringLiteral("ДТС-2 - основной лист"));
        sheet->MethodBox(QStringLiteral("M3"))->click();
        dm->dts->Refresh();
        EXPECT_EQ(dm->dts->FieldByName(QStringLiteral("Method"))->AsString(), QStringLiteral("4"))
            << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

} // namespace
