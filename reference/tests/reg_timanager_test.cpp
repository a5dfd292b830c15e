// SPDX-License-Identifier: GPL-3.0-or-later
// The register module's interfaces: adding organisations with their
// addresses, the banks, the last client and the scripts' participant register.
#include "data/intf/zrn_record.h"
#include "reference/tests/reg_ti_fixture.h"
#include "services/config/zrn_stringsadapter.h"
#include "tests/support/expectthrow.h"

#include <gtest/gtest.h>

namespace {

ComPtr<TZRNStringsAdapter> RegTiValues(const QStringList &lines)
{
    ComPtr<TZRNStringsAdapter> list = TZRNStringsAdapter::Create();
    for (const QString &line : lines)
        list->Add(line);
    return list;
}

// The checks are methods of a template so that the same body runs on both databases. A TEST_F
// belongs to one fixture, so each database has its own short test that calls the shared method.
template <typename Host> class TReg_tiManagerChecks : public Host
{
protected:
    // The manager implements several interfaces; the cast makes the calls go through this one, as
    // a client of the module would make them.
    IZRNReg_ti *registerIntf() { return static_cast<IZRNReg_ti *>(this->regManager.get()); }

    void russianOrganisationsMatchByTheirCodes()
    {
        this->addOrganisation({QStringLiteral("INN=7701000001"), QStringLiteral("KPP=770101001"),
                               QStringLiteral("ZAYV=Старое имя"), QStringLiteral("COUNTRYCODE=RU")});
        // The codes equal those of the stored row and the name differs, so a match can only come
        // from INN and KPP. NOTHING is no field of the register and must be passed over without an
        // error.
        const auto values = RegTiValues({QStringLiteral("INN=7701000001"), QStringLiteral("KPP=770101001"),
                                         QStringLiteral("COUNTRYCODE=RU"), QStringLiteral("ZAYV=Новое имя"),
                                         QStringLiteral("NOTHING=skipped")});
        // Answers are queued before the call, because the question is asked and answered inside
        // AddOrganisation.
        this->answers.answer(idNo);
        // Declining is not an error: the call answers S_FALSE, and the caller can tell it from
        // S_OK for a stored organisation.
        EXPECT_EQ(registerIntf()->AddOrganisation(values.get(), rrSender, nullptr), S_FALSE);
        ASSERT_EQ(this->answers.texts().size(), 1);
        EXPECT_EQ(this->answers.texts().first(),
                  QStringLiteral(
                      "Сведения о данной организации уже содержаться в справочнике. Обновить информацию?"));
        EXPECT_EQ(
            this->count(QStringLiteral("select count(*) from \"Reg_ti\" where \"ZAYV\" = 'Старое имя'")), 1)
            << "declined: unchanged";

        this->answers.answer(idYes);
        EXPECT_EQ(registerIntf()->AddOrganisation(values.get(), rrSender | rrPayer, nullptr), S_OK);
        // Still one row: accepting updates the matched organisation instead of adding a second
        // one.
        EXPECT_EQ(this->rows("Reg_ti"), 1);
        // Each role flag passed marks its own column: rrSender sets SE and rrPayer sets PA to "*".
        // TA belongs to a role that was not passed and stays "-".
        EXPECT_EQ(
            this->count(QStringLiteral("select count(*) from \"Reg_ti\" where \"ZAYV\" = 'Новое имя' and "
                                       "\"SE\" = '*' and \"PA\" = '*' and \"TA\" = '-'")),
            1);
        EXPECT_TRUE(this->module()->IsFavourite(this->reg()->Fields(0)->AsString()))
            << "added ones are favourites";
    }

    void addressesReplaceTheOrganisationsOwn()
    {
        const QString guid =
            this->addOrganisation({QStringLiteral("ZAYV=Globex GmbH"), QStringLiteral("COUNTRYCODE=DE")});
        // This address must disappear when new ones are handed over, so its values differ from
        // both of those given below.
        this->addAddress(guid, QStringLiteral("000000"), QStringLiteral("Старый"));
        // the rows handed over: a declaration's address table with its own keys
        TcdsTable given;
        // The table matches the register's address table only in part. ND and UNKNOWN test that
        // extra columns do no harm, and UNIQ that a key of the source is not taken over.
        given.AddField<TStringField>(QStringLiteral("ND"), 25);
        given.AddField<TIntegerField>(QStringLiteral("UNIQ"));
        given.AddField<TStringField>(QStringLiteral("POSTALCODE"), 9);
        given.AddField<TStringField>(QStringLiteral("TOWN"), 120);
        given.AddField<TStringField>(QStringLiteral("STREETHOUSE"), 120);
        given.AddField<TStringField>(QStringLiteral("UNKNOWN"), 10);
        given.CreateDataSet();
        // The loop ends with München as the current row, while EXTRAADDR is expected to hold
        // Berlin. The given rows must therefore be read from the first one, wherever the cursor
        // stands.
        for (const auto &[postal, town] : {std::pair{"10115", "Berlin"}, std::pair{"80331", "München"}}) {
            given.Append();
            given.FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10000000/010124/0000001"));
            given.FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(777);
            given.FieldByName(QStringLiteral("POSTALCODE"))->SetAsString(QString::fromUtf8(postal));
            given.FieldByName(QStringLiteral("TOWN"))->SetAsString(QString::fromUtf8(town));
            given.FieldByName(QStringLiteral("STREETHOUSE"))->SetAsString(QStringLiteral("Hauptstr. 1"));
            given.Post();
        }
        // The record works on the local table, which is declared before it and so outlives it.
        const ComPtr<IZRNDataRecord> addresses =
            MakeCom<TZRNDataRecord>(&given, false).template As<IZRNDataRecord>();
        this->answers.answer(idYes); // matched by name
        // The country is not RU and the INN is empty, so the name is what finds the organisation.
        const auto values = RegTiValues(
            {QStringLiteral("ZAYV=Globex GmbH"), QStringLiteral("COUNTRYCODE=DE"), QStringLiteral("INN=")});
        EXPECT_EQ(registerIntf()->AddOrganisation(values.get(), rrCarrier, addresses.get()), S_OK);
        EXPECT_EQ(this->rows("Reg_ti"), 1);
        // One old address and two given ones would make three if they were only added; two means
        // that the old one was replaced.
        EXPECT_EQ(this->rows("Reg_tiAddr"), 2) << "the old address is gone";
        EXPECT_EQ(this->count(QStringLiteral("select count(*) from \"Reg_tiAddr\" where \"UNIQ\" = 777")), 0)
            << "UNIQ is never copied";
        // The summary joins postal code, town and street with commas, leaving out the columns the
        // register does not know.
        EXPECT_EQ(this->reg()->FieldByName(QStringLiteral("EXTRAADDR"))->AsString(),
                  QStringLiteral("10115, Berlin, Hauptstr. 1"))
            << "the first address given";
        ComPtr<IZRNDataRecord> stored;
        ASSERT_EQ(registerIntf()->GetAddresses(guid, stored.put()), S_OK);
        ComPtr<IZRNDataRecord3> counted;
        // The number of rows is offered by the extended record interface only, hence the second
        // query.
        ASSERT_TRUE(Supports(stored.get(), counted));
        EXPECT_EQ(counted->GetRecordCount(), 2);
        EXPECT_EQ(registerIntf()->GetAddresses(QStringLiteral("{none}"), stored.put()), S_FALSE);
        EXPECT_EQ(stored.get(), nullptr) << "the out parameter is cleared";
    }
};

class Reg_tiManager : public TReg_tiManagerChecks<Reg_tiHost>
{
};
class Reg_tiManagerPg : public TReg_tiManagerChecks<Reg_tiHostPg>
{
};

} // namespace

TEST_F(Reg_tiManager, RussianOrganisationsMatchByTheirCodes)
{
    russianOrganisationsMatchByTheirCodes();
}
TEST_F(Reg_tiManagerPg, RussianOrganisationsMatchByTheirCodes)
{
    russianOrganisationsMatchByTheirCodes();
}

TEST_F(Reg_tiManager, AddressesReplaceTheOrganisationsOwn)
{
    addressesReplaceTheOrganisationsOwn();
}
TEST_F(Reg_tiManagerPg, AddressesReplaceTheOrganisationsOwn)
{
    addressesReplaceTheOrganisationsOwn();
}

TEST_F(Reg_tiManager, ForeignOrganisationsMatchByNameAndLowerCaseRuIsForeign)
{
    // The stored row shares its INN with the organisation added next. Had the country code been
    // compared without regard to case, the two would match and a question would follow.
    addOrganisation(
        {QStringLiteral("INN=7701000001"), QStringLiteral("ZAYV=Одна"), QStringLiteral("COUNTRYCODE=RU")});
    // same INN, but "ru" is not "RU": matched by the name, which is new
    const auto values = RegTiValues(
        {QStringLiteral("INN=7701000001"), QStringLiteral("ZAYV=Другая"), QStringLiteral("COUNTRYCODE=ru")});
    // No roles and no addresses are passed; both are optional for a new organisation.
    EXPECT_EQ(registerIntf()->AddOrganisation(values.get(), 0, nullptr), S_OK);
    EXPECT_EQ(rows("Reg_ti"), 2) << "no question: a new row";
    // The question belongs to a match, so an unmatched organisation must be stored without one.
    EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(Reg_tiManager, BadInputIsRefusedWithItsTextAndNothingIsStored)
{
    EXPECT_TRUE(ThrowsWithText<EEmptyINN>(
        [&] {
            // The name is filled and the country is RU, so the missing codes are the only reason
            // left to refuse.
            registerIntf()->AddOrganisation(
                RegTiValues({QStringLiteral("COUNTRYCODE=RU"), QStringLiteral("ZAYV=Без ИНН")}).get(), 0,
                nullptr);
        },
        QStringLiteral("Невозможно добавить клиента с пустым номером ИНН и КПП")));
    EXPECT_TRUE(ThrowsWithText<EEmptyName>(
        [&] {
            // The reverse case: a code is given and the name is missing, which has its own
            // exception type and text.
            registerIntf()->AddOrganisation(RegTiValues({QStringLiteral("INN=7701000001")}).get(), 0,
                                            nullptr);
        },
        QStringLiteral("Заполните наименование организации")));
    EXPECT_EQ(rows("Reg_ti"), 0);
    // A refusal must not leave the register in the middle of an insert, or the next operation
    // would start from a half-filled row.
    EXPECT_EQ(reg()->State(), dsBrowse);
}

TEST_F(Reg_tiManager, AFailedAddressLeavesTheOrganisationAsItWas)
{
    // The trigger makes the database itself refuse the address, so the failure comes while the
    // data is being stored and not from a check of the input. Its syntax is SQLite's, and the test
    // runs on that host only.
    exec(QStringLiteral("create trigger reg_ti_addr_refused before insert on \"Reg_tiAddr\" "
                        "begin select raise(abort, 'refused'); end"));
    TcdsTable given;
    given.AddField<TStringField>(QStringLiteral("TOWN"), 120);
    given.CreateDataSet();
    given.Append();
    given.FieldByName(QStringLiteral("TOWN"))->SetAsString(QStringLiteral("Berlin"));
    given.Post();
    const ComPtr<IZRNDataRecord> addresses = MakeCom<TZRNDataRecord>(&given, false).As<IZRNDataRecord>();
    EXPECT_ANY_THROW(registerIntf()->AddOrganisation(
        RegTiValues({QStringLiteral("ZAYV=Globex GmbH"), QStringLiteral("COUNTRYCODE=DE")}).get(), 0,
        addresses.get()));
    // The database and the register's data set are checked separately, since undoing the insert in
    // one does not by itself remove the row from the other.
    EXPECT_EQ(rows("Reg_ti"), 0) << "the organisation went back with its address";
    EXPECT_EQ(reg()->RecordCount(), 0);
}

TEST_F(Reg_tiManager, AddBankAnswersByTheBanksKey)
{
    IZRNBankList *banks = static_cast<IZRNBankList *>(regManager.get());
    TcdsTable given;
    for (const char *name : {"OKPO", "FILIAL", "BIC", "NAME", "ADRES"})
        given.AddField<TStringField>(QLatin1String(name), 150);
    given.CreateDataSet();
    given.Append();
    given.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Банк без кодов"));
    given.Post();
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(&given, false).As<IZRNDataRecord>();
    // A bank is recognised by its codes, so a record with a name alone is refused as an invalid
    // argument and not stored.
    EXPECT_EQ(banks->AddBank(record.get()), E_INVALIDARG) << "neither OKPO nor BIC";
    given.Edit();
    // The spaces around the values test the trimming. It has to happen before the search for an
    // existing bank as well, or the second call would not find the first one's row.
    given.FieldByName(QStringLiteral("BIC"))->SetAsString(QStringLiteral(" 044525225 "));
    given.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral(" ПАО Сбербанк "));
    given.Post();
    // The record still refers to the edited table, so it need not be made again to pass the new
    // values.
    EXPECT_EQ(banks->AddBank(record.get()), S_OK);
    EXPECT_EQ(banks->AddBank(record.get()), S_FALSE) << "the same bank again";
    EXPECT_EQ(count(QStringLiteral("select count(*) from \"Banklist\" where \"BIC\" = '044525225' and "
                                   "\"NAME\" = 'ПАО Сбербанк'")),
              1)
        << "trimmed";
    // the scripts' form of the same call
    IZRNParticipantRegister *scripts = static_cast<IZRNParticipantRegister *>(regManager.get());
    // The BIC alone is enough to recognise the bank stored above, although neither a name nor an
    // OKPO is given.
    EXPECT_EQ(scripts->AddBank(RegTiValues({QStringLiteral("BIC=044525225")}).get()), S_FALSE);
    // Both codes are new here, so a second bank is stored, which makes the two rows counted below.
    EXPECT_EQ(scripts->AddBank(
                  RegTiValues({QStringLiteral("OKPO=09807684"), QStringLiteral("BIC=044525593")}).get()),
              S_OK);
    EXPECT_EQ(rows("Banklist"), 2);
}

TEST_F(Reg_tiManager, TheLastClientLivesInTheSessionValues)
{
    IZRNLastClient *last = static_cast<IZRNLastClient *>(regManager.get());
    // The variables are filled beforehand so that the test can see them being cleared even when
    // the call finds nothing.
    QString inn = QStringLiteral("x"), kpp = QStringLiteral("x"), name = QStringLiteral("x");
    // start() registers the progress interface of the services but not the session values, so the
    // manager has nobody to ask yet.
    EXPECT_EQ(last->GetLastClient(&inn, &kpp, &name), S_FALSE) << "no session service";
    EXPECT_TRUE(inn.isEmpty() && kpp.isEmpty() && name.isEmpty());
    server->AddInterfaceProvider(static_cast<IZRNSessionInfo *>(services.get()));
    // The service now answers S_OK with an empty text, which has to count as no client, just as a
    // missing service does.
    EXPECT_EQ(last->GetLastClient(&inn, &kpp, &name), S_FALSE) << "no value";

    ComPtr<IZRNDataRecord> record;
    EXPECT_EQ(last->SelectLastClient(record.put(), true, QString()), S_FALSE) << "empty values find nothing";

    addOrganisation({QStringLiteral("INN=7701000001"), QStringLiteral("KPP=770101001"),
                     QStringLiteral("KPP1=770201001"), QStringLiteral("ZAYV=Клиент")});
    // The second organisation is added last and so is the current row. Finding "Клиент" afterwards
    // proves that the register was really moved.
    addOrganisation({QStringLiteral("INN=7701000002"), QStringLiteral("ZAYV=Другой")});
    // The stored text starts with a bar, followed by INN, KPP, KPP1 and the name, each separated
    // by a bar.
    services->values.insert(QStringLiteral("LASTCLIENT"),
                            QStringLiteral("|7701000001|770101001|770201001|Клиент"));
    ASSERT_EQ(last->SelectLastClient(record.put(), true, QString()), S_OK);
    EXPECT_EQ(reg()->FieldByName(QStringLiteral("ZAYV"))->AsString(), QStringLiteral("Клиент"));
    ComPtr<IZRNDataRecord3> chosen;
    ASSERT_TRUE(Supports(record.get(), chosen));
    // The record handed out is read through its own interface, to show that it stands on the same
    // organisation as the register.
    EXPECT_EQ(chosen->GetFieldText(QStringLiteral("INN"), QString()), QStringLiteral("7701000001"));
    // Three of the four stored parts are returned; KPP1 is used for the stored text but has no
    // place in this call.
    EXPECT_EQ(last->GetLastClient(&inn, &kpp, &name), S_OK);
    EXPECT_EQ(
        (QStringList{inn, kpp, name}),
        (QStringList{QStringLiteral("7701000001"), QStringLiteral("770101001"), QStringLiteral("Клиент")}));
    // The leading bar does not count as an empty first part, and the list is filled up to four
    // entries, so callers can index it without checking its length.
    EXPECT_EQ(TZRNReg_tiManager::SplitLastClient(QStringLiteral("|1")),
              (QStringList{QStringLiteral("1"), QString(), QString(), QString()}))
        << "missing parts are empty";
}

TEST_F(Reg_tiManager, OffersItsInterfacesAndTheScriptsRegister)
{
    // Each interface is requested through IZRNModule, the one the host connects to, so clients can
    // reach the others from there.
    for (const GUID &iid : {IID_IZRNReg_ti, IID_IZRNReg_tiAccounts, IID_IZRNBankList, IID_IZRNLastClient,
                            IID_IZRNParticipantRegister}) {
        ComPtr<IUnknown> given;
        EXPECT_EQ(static_cast<IZRNModule *>(regManager.get())->QueryInterface(iid, given.putVoid()), S_OK);
    }
    IZRNParticipantRegister *scripts = static_cast<IZRNParticipantRegister *>(regManager.get());
    EXPECT_EQ(scripts->AddParticipant(
                  0, RegTiValues({QStringLiteral("INN=7701000009"), QStringLiteral("ZAYV=Новая")}).get()),
              S_OK);
    ComPtr<TZRNStringsAdapter> found = TZRNStringsAdapter::Create();
    // The field to search by is given by name, and the organisation found is returned as named
    // values in the caller's list.
    EXPECT_EQ(scripts->FindParticipant(QStringLiteral("INN"), QStringLiteral("7701000009"), found.get()),
              S_OK);
    EXPECT_EQ(found->GetValue(QStringLiteral("ZAYV")), QStringLiteral("Новая"));
    // An unknown value is an ordinary outcome for a script and answers S_FALSE instead of an
    // error.
    EXPECT_EQ(scripts->FindParticipant(QStringLiteral("INN"), QStringLiteral("0000"), found.get()), S_FALSE);
}
