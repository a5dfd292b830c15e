// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm_startup.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/main/mainform.h"

#include <QtWidgets/QApplication>

namespace {

TEST(TdmStartup, TheStepMakesDmAndTheMainWindowHandsItTheServer)
{
    TTestWorkplace wp;
    TDialogAnswers answers;
    TStartupContext context;
    InstallDeclarationStartup(context);
    for (const TStartupStep &step : ProgramStartupSteps())
        if (QLatin1String(step.name) == u"Tdm")
            step.run(context);
    ASSERT_NE(context.dataModule, nullptr);
    ASSERT_EQ(dm, context.dataModule.get());
    EXPECT_EQ(dm->Server(), nullptr);

    TfmMain *window = CreateAppWindow<TfmMain>();
    EXPECT_NE(dm->Server(), nullptr) << "the database-module hook ran";
    EXPECT_NE(dm->velox_conn->Database(), nullptr) << "the aliases are bound to the server";
    ComPtr<ITableList> tables;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(window->Server()), tables));
    EXPECT_GE(tables->FindTable(QStringLiteral("Данные"), QStringLiteral("Decl")), 0);
    tables = nullptr; // the list holds the tables' uncounted interfaces: it goes with the server
    delete window;    // stops the server: the aliases let it go
    EXPECT_EQ(dm->velox_conn->Database(), nullptr);

    context.dataModule.reset();
    EXPECT_EQ(dm, nullptr);
}

} // namespace
