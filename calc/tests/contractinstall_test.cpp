// SPDX-License-Identifier: GPL-3.0-or-later
// The contract calculation as the program installs it: its module made with
// the declaration module, on the workplace's file of the database "Прочее".
#include "calc/contracts/contractcalc.h"
#include "calc/contracts/dm_con.h"
#include "data/client/cdstable.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/windows/windowservices.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"

// Installs the contract calculation, then creates a workplace to see that dm_con comes into being
// with the declaration module, can open and fill its tables, and is gone when the workplace is.
// The inner block ends the workplace's life before the last check and before the scope guard puts
// the process-wide makers and export routine back.
TEST(TContractInstall, TheModuleComesWithTheDeclarationModuleAndTheExportAsksForADeclaration)
{
    const TContractExportRoutine previous = SetContractExportRoutine({});
    const qsizetype makers = CompanionModuleMakers().size();
    InstallContractCalculation();
    const auto restore = qScopeGuard([&] {
        // Cutting the list to its former length drops the makers added by the installation and
        // keeps the earlier ones.
        CompanionModuleMakers().resize(makers);
        SetContractExportRoutine(previous);
    });
    {
        TDmWorkplace w;
        ASSERT_NE(dm_con, nullptr);
        EXPECT_EQ(w.dm->FindDataModule(QStringLiteral("dm_con")), dm_con);
        EXPECT_TRUE(
            w.databaseConfig(QStringLiteral("Прочее"), "sqlite.file").endsWith(QStringLiteral("other.db3")));
        dm_con->OpenContractTables();
        dm_con->Kon->Append();
        dm_con->Kon->FieldByName(QStringLiteral("NUM"))->SetAsInteger(1);
        dm_con->Kon->Post();
        EXPECT_EQ(dm_con->Kon->RecordCount(), 1) << "its tables are made by the structure update";
        dm_con->CloseContractTables();

        TDialogAnswers answers;
        // An empty declaration number ends in one message.
        ExportDeclarationToContract(QString());
        EXPECT_EQ(answers.texts(),
                  QStringList{QStringLiteral("Нет декларации для экспорта в расчет контракта")});
    }
    EXPECT_EQ(dm_con, nullptr) << "gone with the declaration module";
}
