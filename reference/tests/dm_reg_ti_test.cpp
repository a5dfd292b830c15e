// SPDX-License-Identifier: GPL-3.0-or-later
// The register's data module: field rules, roles, the search by tax numbers,
// deletion with addresses and accounts, the test-row generator; on SQLite
// and on the PostgreSQL server of the run.
#include "reference/tests/reg_ti_fixture.h"

#include <gtest/gtest.h>

namespace {

// What both engines must do.
template <typename Host> class TReg_tiChecks : public Host
{
protected:
    // Follows one row through append, post and edit, checking the defaults, the value the module
    // sets for G084P and the list of favourites. The fixtures below run it once for each engine.
    void fieldRulesHold()
    {
        // The base class depends on the template parameter, so its members are found only through
        // this->.
        TcdsTable *t = this->reg();
        t->Append();
        EXPECT_TRUE(t->FieldByName(QStringLiteral("ELS"))->AsBoolean());
        EXPECT_FALSE(t->FieldByName(QStringLiteral("MERGEPDFS"))->AsBoolean());
        EXPECT_FALSE(t->FieldByName(QStringLiteral("PREFERIDO"))->AsBoolean());
        // 32 hexadecimal digits and 4 hyphens make 36 characters, so the GUID is stored without
        // braces.
        EXPECT_EQ(t->Fields(0)->AsString().size(), 36) << "a new row has its GUID";
        t->FieldByName(QStringLiteral("ZAYV"))->SetAsString(QStringLiteral("ООО Ромашка"));
        // A typed value does not last: with ZAYV_A empty the field reads 0 at once, and still does
        // after the post.
        t->FieldByName(QStringLiteral("G084P"))->SetAsString(QStringLiteral("2"));
        EXPECT_EQ(t->FieldByName(QStringLiteral("G084P"))->AsString(), QStringLiteral("0"));
        t->FieldByName(QStringLiteral("PREFERIDO"))->SetAsBoolean(true);
        t->Post();
        const QString guid = t->Fields(0)->AsString();
        EXPECT_EQ(t->FieldByName(QStringLiteral("G084P"))->AsString(), QStringLiteral("0"));
        EXPECT_TRUE(this->module()->IsFavourite(guid)) << "a favourite by its GUID";

        t->Edit();
        // Giving ZAYV_A a value turns G084P to 1 by the time the row is posted, though nothing
        // here writes to that field.
        t->FieldByName(QStringLiteral("ZAYV_A"))->SetAsString(QStringLiteral("АО Головная"));
        t->FieldByName(QStringLiteral("PREFERIDO"))->SetAsBoolean(false);
        t->Post();
        EXPECT_EQ(t->FieldByName(QStringLiteral("G084P"))->AsString(), QStringLiteral("1"));
        EXPECT_FALSE(this->module()->IsFavourite(guid));
        // Asks the database itself, so the value is known to be stored and not just shown by the
        // client table.
        EXPECT_EQ(this->count(QStringLiteral("select count(*) from \"Reg_ti\" where \"G084P\" = '1'")), 1);
    }

    // Starts with 3 organisations, 3 addresses and 4 accounts. Deleting the first takes its 2
    // addresses, tied by GUID, and its 2 accounts, tied by the holder's codes, which leaves 2
    // organisations, 1 address and 2 accounts.
    void deletionTakesAddressesAndAccounts()
    {
        const QString a = this->addOrganisation(
            {QStringLiteral("INN=7701000001"), QStringLiteral("NOMR3=11111111"), QStringLiteral("ZAYV=А")});
        const QString b = this->addOrganisation({QStringLiteral("INN=7701000002"), QStringLiteral("ZAYV=Б")});
        const QString none = this->addOrganisation({QStringLiteral("ZAYV=Без кодов")});
        this->addAddress(a, QStringLiteral("101000"), QStringLiteral("Москва"));
        this->addAddress(a, QStringLiteral("190000"), QStringLiteral("Санкт-Петербург"));
        this->addAddress(b, QStringLiteral("630000"), QStringLiteral("Новосибирск"));
        this->addAccount(QStringLiteral("11111111"), QStringLiteral("7701000001"),
                         QStringLiteral("40702810000000000001"));
        this->addAccount(QStringLiteral("11111111"), QStringLiteral("7701000001"),
                         QStringLiteral("40702840000000000002"));
        this->addAccount(QString(), QStringLiteral("7701000002"), QStringLiteral("40702810000000000003"));
        // An account without holder codes is the bait for the second deletion: empty codes
        // compared with empty codes would match it.
        this->addAccount(QString(), QString(), QStringLiteral("40702810000000000004"));

        // DeleteOrganisation takes the current row of the register, so the test has to stop if the
        // row is not found; otherwise another organisation would go.
        ASSERT_TRUE(this->reg()->Locate(QStringLiteral("GUID"), a));
        this->module()->DeleteOrganisation();
        EXPECT_EQ(this->rows("Reg_ti"), 2);
        EXPECT_EQ(this->rows("Reg_tiAddr"), 1) << "only the other organisation's address stays";
        EXPECT_EQ(this->rows("Reg_bank"), 2);

        // Regression: an organisation without OKPO and INN took every account without holder codes.
        ASSERT_TRUE(this->reg()->Locate(QStringLiteral("GUID"), none));
        this->module()->DeleteOrganisation();
        EXPECT_EQ(this->rows("Reg_bank"), 2) << "no account belongs to an organisation without codes";
        EXPECT_EQ(this->rows("Reg_ti"), 1);
        EXPECT_EQ(this->reg()->CheckIntegrity(), QString());
    }

    // Three rows share one INN and two of them share a KPP as well, so each further code narrows
    // the choice. The fourth row has no codes and can be reached by name alone.
    void findsByTheIndexTheCodesChoose()
    {
        this->addOrganisation({QStringLiteral("INN=5000000001"), QStringLiteral("KPP=500001001"),
                               QStringLiteral("ZAYV=Первая")});
        this->addOrganisation({QStringLiteral("INN=5000000001"), QStringLiteral("KPP=500001002"),
                               QStringLiteral("KPP1=770001001"), QStringLiteral("ZAYV=Вторая")});
        this->addOrganisation({QStringLiteral("INN=5000000001"), QStringLiteral("KPP=500001002"),
                               QStringLiteral("KPP1=770001002"), QStringLiteral("ZAYV=Третья")});
        this->addOrganisation({QStringLiteral("ZAYV=Globex GmbH"), QStringLiteral("COUNTRYCODE=DE")});
        TcdsTable *t = this->reg();
        // The search may switch the table to another index, so one is chosen here that each case
        // can find restored afterwards.
        t->SetTableIndexFields(QStringLiteral("ZAYV"));
        t->First();
        // The order of the strings is that of the arguments of FindOrganisation, with KPP1 before
        // KPP.
        struct TCase
        {
            const char *inn, *name, *kpp1, *kpp;
            const char *found; // ZAYV of the row found, null: none
        };
        // In the last case INN and KPP fit two rows, but KPP1 770001009 fits neither. The search
        // has to fail then, not fall back on fewer codes.
        const TCase cases[] = {
            {"5000000001", "", "", "500001002", "Вторая"}, // INN and KPP: the first of the two
            {"5000000001", "", "770001002", "500001002", "Третья"},
            {"5000000001", "", "770001002", "", "Первая"},   // KPP1 without KPP: by INN alone
            {"5000000001", "Globex GmbH", "", "", "Первая"}, // an INN wins over the name
            {"", "Globex GmbH", "", "", "Globex GmbH"},
            {"", "", "", "", nullptr},
            {"9999999999", "", "", "", nullptr},
            {"5000000001", "", "770001009", "500001002", nullptr},
        };
        for (const TCase &c : cases) {
            SCOPED_TRACE(std::string(c.inn) + "/" + c.kpp1 + "/" + c.kpp + "/" + c.name);
            // Puts the cursor in a known place before each case; after a miss it has to be on that
            // row again.
            t->Last();
            const QString before = t->FieldByName(QStringLiteral("ZAYV"))->AsString();
            const bool found =
                this->module()->FindOrganisation(QString::fromUtf8(c.inn), QString::fromUtf8(c.name),
                                                 QString::fromUtf8(c.kpp1), QString::fromUtf8(c.kpp));
            EXPECT_EQ(found, c.found != nullptr);
            EXPECT_EQ(t->JoinIndexFieldNames(), QStringLiteral("ZAYV")) << "the index in use before is back";
            EXPECT_EQ(t->FieldByName(QStringLiteral("ZAYV"))->AsString(),
                      c.found ? QString::fromUtf8(c.found) : before);
        }
    }
};

// A fixture class for each engine gives each its own test suite, while the checks themselves are
// written once in the template.
class Reg_tiModule : public TReg_tiChecks<Reg_tiHost>
{
};
class Reg_tiModulePg : public TReg_tiChecks<Reg_tiHostPg>
{
};

struct TRoleCase
{
    // Read as a binary number, the rightmost mark being 1 and the leftmost 8.
    const char *marks; // SE TA TR PA
    const char *country;
    // The four marks plus one bit for the country: 16 for "RU", 32 for another code, neither for
    // an empty one.
    int roles;
};

// Built on the host directly, without the shared checks, as it needs only one row per case.
class Reg_tiRoles : public Reg_tiHost, public ::testing::WithParamInterface<TRoleCase>
{
};

} // namespace

TEST_F(Reg_tiModule, FieldRulesHold)
{
    fieldRulesHold();
}
TEST_F(Reg_tiModulePg, FieldRulesHold)
{
    fieldRulesHold();
}

TEST_F(Reg_tiModule, DeletionTakesAddressesAndAccounts)
{
    deletionTakesAddressesAndAccounts();
}
TEST_F(Reg_tiModulePg, DeletionTakesAddressesAndAccounts)
{
    deletionTakesAddressesAndAccounts();
}

TEST_F(Reg_tiModule, FindsByTheIndexTheCodesChoose)
{
    findsByTheIndexTheCodesChoose();
}
TEST_F(Reg_tiModulePg, FindsByTheIndexTheCodesChoose)
{
    findsByTheIndexTheCodesChoose();
}

TEST_P(Reg_tiRoles, MarksAndCountryGiveTheFlags)
{
    const TRoleCase &c = GetParam();
    addOrganisation({QStringLiteral("ZAYV=Роль"), QStringLiteral("COUNTRYCODE=") + QLatin1String(c.country)});
    // Base 2: "0110" becomes 6. The country bit is not passed in; GetRoles adds it from the row's
    // COUNTRYCODE, so with "DE" the answer is 6 + 32 = 38.
    module()->SetRoles(QString::fromLatin1(c.marks).toInt(nullptr, 2));
    EXPECT_EQ(reg()->State(), dsBrowse) << "the marks are posted";
    EXPECT_EQ(module()->GetRoles(), c.roles);
}

INSTANTIATE_TEST_SUITE_P(Cases, Reg_tiRoles,
                         ::testing::Values(TRoleCase{"0000", "", 0}, // no country: neither bit 4 nor 5
                                           TRoleCase{"0001", "RU", 1 | 16},
                                           TRoleCase{"0110", "DE", 2 | 4 | 32},
                                           TRoleCase{"1111", "ru", 15 | 32})); // lower case is foreign

TEST_F(Reg_tiModule, AFailedDeletionLeavesEveryTableAsItWas)
{
    const QString a = addOrganisation({QStringLiteral("INN=7701000001"), QStringLiteral("ZAYV=А")});
    addAddress(a, QStringLiteral("101000"), QStringLiteral("Москва"));
    addAccount(QString(), QStringLiteral("7701000001"), QStringLiteral("40702810000000000001"));
    // The trigger fails just the deletion of the register row. In SQLite raise(abort) takes back
    // the current statement and leaves earlier ones of the transaction standing, so the address
    // and account survive only if the module rolls back as a whole.
    exec(QStringLiteral("create trigger reg_ti_keep before delete on \"Reg_ti\" "
                        "begin select raise(abort, 'kept'); end"));
    ASSERT_TRUE(reg()->Locate(QStringLiteral("GUID"), a));
    EXPECT_ANY_THROW(module()->DeleteOrganisation());
    // The rows are counted in the database first and then in the client tables, since both have to
    // return to the state before the call.
    EXPECT_EQ(rows("Reg_ti"), 1);
    EXPECT_EQ(rows("Reg_tiAddr"), 1) << "the address deletion went back with the failure";
    EXPECT_EQ(rows("Reg_bank"), 1);
    EXPECT_EQ(module()->Reg_bank->RecordCount(), 1) << "the account is shown again";
    EXPECT_EQ(reg()->RecordCount(), 1);
    EXPECT_EQ(reg()->Fields(0)->AsString(), a);
    exec(QStringLiteral("drop trigger reg_ti_keep"));
    // Called without a new Locate: it relies on the failed call having left the cursor on the
    // organisation, as checked above.
    module()->DeleteOrganisation();
    EXPECT_EQ(rows("Reg_tiAddr"), 0) << "the next deletion works";
}

TEST_F(Reg_tiModule, GeneratorAsksNamingTheRowsAndTakesTheirAddressesAndAccounts)
{
    const QString a = addOrganisation({QStringLiteral("INN=7701000001"), QStringLiteral("ZAYV=А")});
    addOrganisation({QStringLiteral("INN=7701000002"), QStringLiteral("ZAYV=Б")});
    addAddress(a, QStringLiteral("101000"), QStringLiteral("Москва"));
    addAccount(QString(), QStringLiteral("7701000001"), QStringLiteral("40702810000000000001"));
    addAccount(QString(), QStringLiteral("5000000000"),
               QStringLiteral("40702810000000000002")); // another holder

    // The answer is queued before the call, because the question is put inside GenerateRecords.
    answers.answer(idNo);
    EXPECT_FALSE(module()->GenerateRecords(3));
    ASSERT_EQ(answers.texts().size(), 1);
    // The number in brackets is how many rows are about to be replaced.
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("(2)")))
        << answers.texts().first().toStdString();
    EXPECT_EQ(rows("Reg_ti"), 2) << "declined: nothing is touched";

    answers.answer(idYes);
    EXPECT_TRUE(module()->GenerateRecords(3));
    EXPECT_EQ(rows("Reg_ti"), 3);
    EXPECT_EQ(rows("Reg_tiAddr"), 0);
    EXPECT_EQ(rows("Reg_bank"), 1) << "only the other holder's account stays";
    // Generated rows carry their number as the INN, padded with zeros to eight digits, so the
    // second row is 00000002.
    EXPECT_EQ(count(QStringLiteral("select count(*) from \"Reg_ti\" where \"INN\" = '00000002'")), 1);
    // The list holds one run only, so the declined call above started no progress. The total after
    // the slash is the count asked for, with one step for each generated row.
    EXPECT_EQ(services->progress,
              (QStringList{QStringLiteral("Генерация записей/3"), QStringLiteral("end")}));
    EXPECT_EQ(services->steps, 3);
    EXPECT_TRUE(answers.texts().last().contains(QStringLiteral("Сгенерировано 3 записей")));

    answers.answer(idYes);
    // Zero is a valid count: the question is still answered, the call succeeds and no new rows
    // follow the deletion.
    EXPECT_TRUE(module()->GenerateRecords(0));
    EXPECT_EQ(rows("Reg_ti"), 0) << "a count of 0 empties the register";
}
