// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/listdata.h"
#include "declaration/main/listwiring.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"

#include <gtest/gtest.h>

namespace {

// The program's wiring: without it the list window answered "not built yet"
// and every list query of the main window said "nothing there".
TEST(DeclarationListWiring, TheDispatcherMakesTheListAndTheMainWindowAsksItsData)
{
    std::unique_ptr<TMainServices> before = SetMainServices(std::make_unique<TMainServices>());
    InstallDeclarationList();
    EXPECT_TRUE(IsWindowClassRegistered(QStringLiteral("TfmListGtd")));
    EXPECT_EQ(MainServices().ListExists(), ExistingListData() != nullptr);
    EXPECT_TRUE(MainServices().ListIsEmpty()) << "no list data yet";
    EXPECT_EQ(MainServices().ListCurrentND(), QString());
    int type = -1;
    EXPECT_FALSE(MainServices().ListFindDeclType(QStringLiteral("X/1"), &type));
    UnregisterWindowClass(QStringLiteral("TfmListGtd"));
    SetMainServices(std::move(before));
}

} // namespace
