// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/zrnalias.h"
#include "data/tests/cds_fixture.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

// Checks how a connection alias reaches its driver: it holds the driver's class id as text, asks
// the host's server object to create the module, and then hands out that one module as its server
// and its driver. The tests also cover what drops an open connection, which settings refuse to
// open, and the interface through which the name, class id and driver type are read and changed.
TEST(TZRNAliasConnect, CreatesTheDriverModuleInProcessOnce)
{
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    auto alias = MakeTestAlias(host.get());
    EXPECT_FALSE(alias->Connected());
    ComPtr<IAppServer> server = alias->GetServer();
    EXPECT_TRUE(alias->Connected());
    EXPECT_EQ(static_cast<void *>(server.get()),
              static_cast<void *>(static_cast<IAppServer *>(host->driver.get())));
    // A second request must reuse the open connection, so the host's creation count stays at 1.
    alias->GetServer();
    EXPECT_EQ(host->created, 1);
    ComPtr<IDBDriver2> driver = alias->GetAliasDriver();
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->GetDriverType(), QStringLiteral("SQLITE"));
    alias->SetServerGUID(GUIDToString(TestDriverClsid));
    EXPECT_FALSE(alias->Connected()) << "a new class id closes the connection";
    alias->SetLoading(true);
    alias->Open();
    alias->SetServerGUID(GUIDToString(TestDriverClsid));
    EXPECT_TRUE(alias->Connected()) << "not while the form is being read";
}

TEST(TZRNAliasConnect, MissingClassAndPathsThatDoNotExistHereRefuse)
{
    ComPtr<TTestHost> host = MakeCom<TTestHost>();
    TZRNAlias alias;
    alias.setObjectName(QStringLiteral("conn"));
    EXPECT_THROW(alias.SetServerGUID(QStringLiteral("{not a guid}")), EOleError);
    // The refused text leaves the stored id empty, so the Open below fails for want of a name or
    // id.
    EXPECT_EQ(alias.ServerGUID(), QString());
    EXPECT_THROW_TEXT(alias.Open(), EZRNError,
                      QStringLiteral("Cannot connect, conn must contain a valid ServerName or ServerGUID"));
    alias.SetServerGUID(GUIDToString(TestDriverClsid));
    EXPECT_THROW(alias.Open(), EOleError) << "without the host's server object there is no class to create";
    alias.SetDatabase(host.get());
    alias.SetComputerName(QStringLiteral("far"));
    alias.LoadFromFile = false;
    EXPECT_THROW(alias.Open(), EOleError) << "no remote creation either";
    // The computer name is still "far" here; only the flag differs from the refused attempt above.
    alias.LoadFromFile = true;
    alias.Open();
    EXPECT_TRUE(alias.Connected());
    EXPECT_FALSE(alias.DBManager()) << "the test host offers no database manager";
}

TEST(TZRNAliasIntf, AnswersTheRegistrysOperations)
{
    TZRNAlias alias;
    alias.Databasename = QStringLiteral("Справочники");
    alias.DriverType = QStringLiteral("SQLITE");
    IZRNAlias *intf = alias.AliasIntf();
    EXPECT_EQ(intf->GetDatabaseName(), QStringLiteral("Справочники"));
    EXPECT_EQ(intf->SetDatabaseName(QStringLiteral("Данные")), S_OK);
    EXPECT_EQ(alias.Databasename, QStringLiteral("Данные"));
    // The text is accepted but not kept: the call succeeds and the getter still answers empty.
    EXPECT_EQ(intf->SetReserved(QStringLiteral("x")), S_OK);
    EXPECT_EQ(intf->GetReserved(), QString());
    EXPECT_EQ(intf->GetServerGUID(), QString());
    // The id goes in as lower case and comes back as upper case.
    EXPECT_EQ(intf->SetServerGUID(QStringLiteral("{6d1f5c0a-3b2e-4f7a-9c11-2a3b4c5d6e7f}")), S_OK);
    EXPECT_EQ(intf->GetServerGUID(), QStringLiteral("{6D1F5C0A-3B2E-4F7A-9C11-2A3B4C5D6E7F}"));
    // The interface reports a bad id as a failed result, where the class's own setter throws
    // EOleError.
    EXPECT_TRUE(FAILED(intf->SetServerGUID(QStringLiteral("bad"))));
    EXPECT_EQ(intf->GetDriverType(), QStringLiteral("SQLITE"));
    ComPtr<IZRNAlias> again;
    EXPECT_TRUE(Supports(intf, again));
}

} // namespace
