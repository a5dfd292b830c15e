// SPDX-License-Identifier: GPL-3.0-or-later
// The favourites store on the workplace's data database, on SQLite and on
// the PostgreSQL server of the test run.
#include "data/client/cdstable.h"
#include "reference/classifiers/customdm.h"
#include "reference/tests/nsi_fixture.h"

#include <gtest/gtest.h>

namespace {

// Supplies the workplace number under which marks are stored. The number is a public field, so a
// test can move the same host to another workplace while it runs.
class TPrefTestWorkplace final : public TInterfacedObject<IZRNWorkplace>
{
public:
    HRESULT GetWorkplace(QString *code) override
    {
        *code = place;
        return S_OK;
    }
    QString place = QStringLiteral("07");
};

// The marks of one table.
class TPrefTestModule final : public TPrefDataModule
{
public:
    // The table name is all that tells two of these modules apart; their marks go to the same kind
    // of store.
    explicit TPrefTestModule(QString table) : m_table(std::move(table)) {}
    QString GetTableName() override { return m_table; }

private:
    QString m_table;
};

// The two stores on one host: the modules registered, the table made by
// the structure update, the tables opened.
template <typename Host> class TPrefHost : public Host
{
protected:
    void TearDown() override
    {
        // After a failed or skipped setup the modules may never have been connected, so there is
        // nothing to close. The this-> is needed because Host is a template parameter and its
        // members are not found by plain name.
        if (!this->HasFatalFailure() && !this->IsSkipped()) {
            this->server->FireEvent(QStringLiteral("CLOSETABLES"));
            // The modules are members and outlive TearDown, so they let go of their databases
            // before the host takes its own side down.
            for (TPrefTestModule *m : {&countries, &banks})
                m->data_conn->SetDatabase(nullptr);
        }
        Host::TearDown();
    }
    // Takes the host from registration to open tables. The order matters: the workplace provider
    // and the modules come first, then the structure update that makes their table, then opening
    // and publishing, and the events last. An ASSERT here returns only from this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void start(IDBDriver2 *driver, GUID driverClsid, bool withWorkplace = true)
    {
        auto &server = this->server;
        if (withWorkplace)
            server->AddInterfaceProvider(static_cast<IZRNWorkplace *>(workplace.get()));
        for (TPrefTestModule *m : {&countries, &banks}) {
            m->data_conn->SetServerGUID(GUIDToString(driverClsid));
            ASSERT_TRUE(m->RegisterWithServer(static_cast<IZRNServer *>(server.get())));
        }
        ASSERT_EQ(this->manager->Update(QStringLiteral("Данные"), ufUpdate, nullptr), S_OK)
            << TakeLastErrorText().toStdString();
        ASSERT_TRUE(SUCCEEDED(driver->OpenDatabase(QStringLiteral("Данные"), false)))
            << TakeLastErrorText().toStdString();
        ASSERT_EQ(driver->PublishTables(QStringLiteral("Данные"), this->manager->OwnTableList()), S_OK)
            << TakeLastErrorText().toStdString();
        server->FireEvent(QStringLiteral("CREATETABLES"));
        server->FireEvent(QStringLiteral("OPENTABLES"));
    }
    // Closes and opens the stores so that later checks read what reached the database, and so that
    // a changed workplace number takes effect.
    void reopen()
    {
        this->server->FireEvent(QStringLiteral("CLOSETABLES"));
        EXPECT_FALSE(countries.preferido->Active()) << "CLOSETABLES closes the store";
        this->server->FireEvent(QStringLiteral("OPENTABLES"));
    }
    // What both engines must do.
    void marksArePerPlaceAndTable()
    {
        EXPECT_EQ(countries.PlaceCode(), QStringLiteral("07"));
        const QString key = QStringLiteral("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");
        // Marked twice on purpose: with 643 that makes three calls but two records.
        countries.SetFavourite(key, true);
        countries.SetFavourite(key, true);
        countries.SetFavourite(QStringLiteral("643"), true);
        EXPECT_EQ(countries.preferido->RecordCount(), 2) << "a key is marked once";
        banks.SetFavourite(QStringLiteral("044525225"), true);
        countries.SetFavourite(QStringLiteral("643"), false);
        countries.SetFavourite(QStringLiteral("898"), false); // not marked: nothing to do

        reopen();
        // Of the marks made for countries only this key is left, since 643 was unmarked, so the
        // PLACE and TBLNAME read below belong to its record.
        EXPECT_TRUE(countries.IsFavourite(key));
        EXPECT_FALSE(countries.IsFavourite(QStringLiteral("643")));
        EXPECT_FALSE(countries.IsFavourite(QStringLiteral("044525225"))) << "another table's mark";
        EXPECT_TRUE(banks.IsFavourite(QStringLiteral("044525225")));
        EXPECT_EQ(countries.preferido->FieldByName(QStringLiteral("PLACE"))->AsString(),
                  QStringLiteral("07"));
        EXPECT_EQ(countries.preferido->FieldByName(QStringLiteral("TBLNAME"))->AsString(),
                  QStringLiteral("COUNTRY"));

        // From here the host acts as workplace 02. The key marked under 07 must look unmarked, and
        // marking it again must make a record with the new number.
        workplace->place = QStringLiteral("02");
        reopen();
        EXPECT_FALSE(countries.IsFavourite(key)) << "another workplace's marks";
        countries.SetFavourite(key, true);
        EXPECT_EQ(countries.preferido->FieldByName(QStringLiteral("PLACE"))->AsString(),
                  QStringLiteral("02"));
    }

    ComPtr<TPrefTestWorkplace> workplace = MakeCom<TPrefTestWorkplace>();
    // Two modules on one host, so that a mark of one table showing up in the other is noticed.
    TPrefTestModule countries{QStringLiteral("COUNTRY")};
    TPrefTestModule banks{QStringLiteral("BANKS")};
};

class PrefDataModule : public TPrefHost<TNsiHost>
{
};

class PrefDataModulePg : public TPrefHost<TNsiHostPgData>
{
protected:
    void SetUp() override
    {
        TPrefHost<TNsiHostPgData>::SetUp();
        // A skip or failed ASSERT in the base returns only from the base, so both are checked
        // before the server connection is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(SUCCEEDED(pg->OpenDatabase(QStringLiteral("Данные"), true)))
            << TakeLastErrorText().toStdString();
        // Closes the tables again before the test body calls start(), which runs the structure
        // update and opens the database itself.
        pg->InternalCloseTables();
    }
};

} // namespace

TEST_F(PrefDataModule, MarksArePerPlaceAndTable)
{
    ASSERT_NO_FATAL_FAILURE(start(sqlite.get(), CLSID_SqliteDataModule));
    marksArePerPlaceAndTable();
}

// The same steps as on SQLite, so both engines are held to the same behaviour.
TEST_F(PrefDataModulePg, MarksArePerPlaceAndTable)
{
    ASSERT_NO_FATAL_FAILURE(start(pg.get(), CLSID_PGDataModule));
    marksArePerPlaceAndTable();
}

// A refused registration must leave no half-made state: no table listed, no database bound, no
// event followed. Asking for a mark then answers false instead of failing.
TEST_F(PrefDataModule, WithoutTheHostsRegistriesNothingIsBoundOrSubscribed)
{
    // a server without the alias list
    ComPtr<TDbmTestServer> bare = MakeCom<TDbmTestServer>();
    TPrefTestModule lonely(QStringLiteral("COUNTRY"));
    EXPECT_FALSE(lonely.RegisterWithServer(static_cast<IZRNServer *>(bare.get())));
    EXPECT_FALSE(lonely.RegisterWithServer(nullptr));
    EXPECT_FALSE(lonely.Registered());
    EXPECT_TRUE(lonely.TableList().isEmpty());
    bare->FireEvent(QStringLiteral("OPENTABLES"));
    EXPECT_FALSE(lonely.preferido->Active()) << "no events followed";
    EXPECT_EQ(lonely.data_conn->Database(), nullptr);
    EXPECT_FALSE(lonely.IsFavourite(QStringLiteral("643")));
}

TEST_F(PrefDataModule, AHostWithoutAWorkplaceNumberGivesXX)
{
    // The last argument leaves the workplace provider out. Marks still work, and they are stored
    // under the fallback code XX.
    ASSERT_NO_FATAL_FAILURE(start(sqlite.get(), CLSID_SqliteDataModule, false));
    countries.SetFavourite(QStringLiteral("643"), true);
    EXPECT_EQ(countries.PlaceCode(), QStringLiteral("XX"));
    EXPECT_EQ(countries.preferido->FieldByName(QStringLiteral("PLACE"))->AsString(), QStringLiteral("XX"));
}
