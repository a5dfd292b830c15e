// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/tests/contract_fixture.h"

#include "data/modules/zrn_datamodule.h"

using TContractModule = TContractHost;

namespace {

// The tariff record behind the code 8471300000 in the rates test. STUFF carries trailing blanks so
// that the trimming to "T1" can be seen, and there is no EXP key, which is why the goods row's Exp
// has to stay null.
const QVariantMap s_conRecord = {{"IMP", "10"},     {"IMPEDI2", "166Р"}, {"IMP2", "0.5"}, {"IMPSIGN", ">"},
                                 {"AKC", "5"},      {"NDS", "20"},       {"NDSEDI", "1"}, {"LICIMP", "1"},
                                 {"STUFF", "T1  "}, {"SAFETY", "2"},     {"PENIMP", "1"}};

} // namespace

// InitTables runs three times over one server configuration, and each call meets a different
// state: a path already set, an empty path, and an empty path under another database type. Only
// the empty path with the type as first configured is filled in, with other.db3 in the
// GetDb3Folder folder.
TEST_F(TContractModule, RegistersTheProgramFileOnlyWhenNoneIsConfigured)
{
    const QString key = QStringLiteral("Databases\\Прочее");
    const QString own = dir.filePath(QStringLiteral("other.db3"));
    con.InitTables(static_cast<IZRNServer *>(server.get()));
    EXPECT_EQ(server->config->ReadString(key, QStringLiteral("sqlite.file"), QString()), own);

    server->config->set(key, QStringLiteral("sqlite.file"), QString());
    con.InitTables(static_cast<IZRNServer *>(server.get()));
    EXPECT_EQ(server->config->ReadString(key, QStringLiteral("sqlite.file"), QString()),
              GetDb3Folder(false) + QStringLiteral("other.db3"));

    // The call before this one filled the path in, so it has to be emptied again. Otherwise the
    // last check would find that value and not show what the POSTGRES type does.
    server->config->set(key, QStringLiteral("sqlite.file"), QString());
    server->config->set(key, QStringLiteral("type"), QStringLiteral("POSTGRES"));
    con.InitTables(static_cast<IZRNServer *>(server.get()));
    EXPECT_TRUE(server->config->ReadString(key, QStringLiteral("sqlite.file"), QString()).isEmpty())
        << "a database of another type is left alone";
}

// A goods row's default currency depends on what is current when it is added: the first row takes
// 840 from the contract, the second is given 978, and the third takes 978 from the second,
// although the contract was made with 840.
TEST_F(TContractModule, NewContractsAndGoodsRowsGetTheirDefaults)
{
    contract(7, {{"G221", "840"}});
    EXPECT_EQ(con.Kon->FieldByName(QStringLiteral("Type"))->AsInteger(), 0);
    EXPECT_FALSE(flag(con.Kon, "Pref1"));
    EXPECT_FALSE(flag(con.Kon, "ED"));
    EXPECT_EQ(DateTimeToQDateTime(con.Kon->FieldByName(QStringLiteral("G542"))->AsDateTime()).date(),
              QDate::currentDate());
    EXPECT_EQ(text(con.Kon, "G221Name"), QStringLiteral("Доллар США"));

    goods({});
    EXPECT_EQ(text(con.KonDop, "G45v"), QStringLiteral("840"))
        << "the contract's currency without a current row";
    goods({QStringLiteral("G45v"), QStringLiteral("978")});
    goods({});
    EXPECT_EQ(text(con.KonDop, "G45v"), QStringLiteral("978")) << "the currency of the row that was current";
    EXPECT_EQ(goodsNumbers(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(text(con.Kon, "G121"), QStringLiteral("978")) << "the total value's currency follows";
    EXPECT_FALSE(flag(con.KonDop, "Pref2"));
}

// Items 1, 2, 3, 4 lose number 2 and the remaining 1, 3, 4 become 1, 2, 3. Rows kept in another
// table under the goods number have to move along, or they would end up with a different item.
TEST_F(TContractModule, DeletingAGoodsRowRenumbersTheOthersAndTheirRows)
{
    contract(1);
    // G38 repeats the number each row starts with, so it still tells the rows apart after
    // renumbering: the new item 2 must show 3.
    for (int i = 0; i < 4; ++i)
        goods({QStringLiteral("G38"), i + 1});
    // a payment row of item 3, which becomes item 2
    con.KonDop->Locate(QStringLiteral("G32"), 3);
    con.kont47->Append();
    con.kont47->FieldByName(QStringLiteral("NUM"))->SetAsInteger(1);
    con.kont47->FieldByName(QStringLiteral("G32"))->SetAsInteger(3);
    con.kont47->FieldByName(QStringLiteral("Letter"))->SetAsString(QStringLiteral("2"));
    // The amount marks this payment row, so that it can be recognised once its item has a new
    // number.
    con.kont47->FieldByName(QStringLiteral("G474"))->SetAsFloat(12.5);
    con.kont47->Post();

    ASSERT_TRUE(con.KonDop->Locate(QStringLiteral("G32"), 2));
    con.KonDop->Delete();
    EXPECT_EQ(goodsNumbers(), (QList<int>{1, 2, 3}));
    ASSERT_TRUE(con.KonDop->Locate(QStringLiteral("G32"), 2));
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("G38"))->AsFloat(), 3);
    con.kont47->RefreshTable(false);
    ASSERT_EQ(con.kont47->RecordCount(), 1);
    EXPECT_EQ(con.kont47->FieldByName(QStringLiteral("G474"))->AsFloat(), 12.5);
}

// Posting a goods row with a code and a country is enough to fill the name, the rates and the rows
// of two further tables. The lookups are keyed by the code alone for names and rates, and by
// "code:country" for the union and country records.
TEST_F(TContractModule, ACodeLoadsItsNameRatesUnionRatesAndCountryLimit)
{
    tnved->codes.insert(QStringLiteral("8471300000"), s_conRecord);
    tnved->names.insert(QStringLiteral("8471300000"), QStringLiteral("Машины вычислительные"));
    tnved->unionRecords.insert(QStringLiteral("8471300000:112"), {{"IMP", "7"}, {"NDS", "20"}});
    tnved->unionRecords.insert(QStringLiteral("8471300000:398"), {{"IMP", "8"}, {"NDS", "12"}});
    tnved->countryRecords.insert(QStringLiteral("8471300000:156"), {{"MIN", "3"}, {"TYPEMIN", "49"}});
    contract(1);
    goods(
        {QStringLiteral("G34"), QStringLiteral("156"), QStringLiteral("G33"), QStringLiteral("8471300000")});

    EXPECT_EQ(text(con.KonDop, "G312"), QStringLiteral("Машины вычислительные"));
    EXPECT_EQ(text(con.KonDop, "G34CODE"), QStringLiteral("CHN"));
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("Imp"))->AsFloat(), 10);
    EXPECT_EQ(text(con.KonDop, "Impedi2"), QStringLiteral("166Р"));
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("LicImp"))->AsInteger(), 1);
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("PENIMP"))->AsInteger(), 1);
    EXPECT_EQ(text(con.KonDop, "STUFF"), QStringLiteral("T1"));
    EXPECT_TRUE(con.KonDop->FieldByName(QStringLiteral("Exp"))->IsNull())
        << "what the record lacks stays empty";
    // One row for each of the two union records, 112 and 398; the row of 398 is then told by its
    // own Nds of 12, as against 20 in the other.
    EXPECT_EQ(rowsInDatabase(con.koncu, 1), 2);
    ASSERT_TRUE(con.koncu->Locate(QStringLiteral("CU"), QStringLiteral("398")));
    EXPECT_EQ(con.koncu->FieldByName(QStringLiteral("Nds"))->AsFloat(), 12);
    ASSERT_EQ(con.KonDopCC->RecordCount(), 1);
    EXPECT_EQ(text(con.KonDopCC, "CC"), QStringLiteral("156"));
    // The country record gives MIN as 3 while Prz is expected to be 30, so Prz is not a plain copy
    // of MIN.
    EXPECT_EQ(con.KonDopCC->FieldByName(QStringLiteral("Prz"))->AsInteger(), 30);
    EXPECT_EQ(text(con.KonDopCC, "typemin"), QStringLiteral("49"));

    // a second code replaces the union rows of the item, not adds to them
    tnved->codes.insert(QStringLiteral("8471410000"), {{"IMP", "0"}});
    // The new code has no union or country records, so the item's two union rows and its one
    // country row must both drop to none.
    con.KonDop->Edit();
    con.KonDop->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("8471410000"));
    con.KonDop->Post();
    EXPECT_EQ(rowsInDatabase(con.koncu, 1), 0);
    EXPECT_EQ(rowsInDatabase(con.KonDopCC, 1), 0);
}

// Neither code is in the tariff lookup, so what keeps the second one is its special form alone.
TEST_F(TContractModule, AnUnknownCodeIsClearedButASpecialOneStays)
{
    contract(1);
    goods({QStringLiteral("G33"), QStringLiteral("9999999999")});
    EXPECT_TRUE(text(con.KonDop, "G33").isEmpty());
    goods({QStringLiteral("G33"), QStringLiteral("ОТГР_СПЕЦ")});
    EXPECT_EQ(text(con.KonDop, "G33"), QStringLiteral("ОТГР_СПЕЦ"));
    // Lower case, a blank for the underscore and a longer first word are all accepted, but the
    // order of the two parts matters.
    EXPECT_TRUE(IsSpecialTnvedCode(QStringLiteral("отгрузка спец")));
    EXPECT_FALSE(IsSpecialTnvedCode(QStringLiteral("СПЕЦОТГР")));
}

// One row of the preference table: what the contract and goods item are given, then the flags
// expected.
struct TConPrefCase
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters and digits
    // only.
    const char *name;
    int type;
    const char *country;
    bool sert;
    const char *stuff;
    // pref3 is the expected value of both Pref3 and Pref4, which agree in each case here.
    bool pref2, pref3, pref5;
};

class TContractPreferences : public TContractHost, public ::testing::WithParamInterface<TConPrefCase>
{
};

// The attribute reaches the goods item through the code's tariff record, not as a typed field, so
// the record must be in place before the goods row is added.
TEST_P(TContractPreferences, FollowTheCountryAttributeAndTheCertificate)
{
    const TConPrefCase &c = GetParam();
    tnved->codes.insert(QStringLiteral("8471300000"), {{"STUFF", c.stuff}});
    contract(1, {{"Type", c.type}});
    goods({QStringLiteral("G33"), QStringLiteral("8471300000"), QStringLiteral("Sert"), c.sert,
           QStringLiteral("G34"), QString::fromLatin1(c.country)});
    EXPECT_EQ(flag(con.KonDop, "Pref2"), c.pref2);
    EXPECT_EQ(flag(con.KonDop, "Pref3"), c.pref3);
    EXPECT_EQ(flag(con.KonDop, "Pref4"), c.pref3);
    EXPECT_EQ(flag(con.KonDop, "Pref5"), c.pref5);
    EXPECT_FALSE(flag(con.Kon, "Pref1"));
}

// For types 0 and 2, Pref2 and Pref5 need both country 156 and the certificate, and Pref3 stays
// off. For type 1, Pref3 and Pref5 are set whatever the country, while Pref2 needs country 156 and
// an empty attribute: "T1" and "112 " each withhold it, though the country is the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, TContractPreferences,
    ::testing::Values(TConPrefCase{"ImportFrom90WithCertificate", 0, "156", true, "", true, false, true},
                      TConPrefCase{"ImportFrom90WithoutCertificate", 0, "156", false, "", false, false,
                                   false},
                      TConPrefCase{"ImportFromOther", 0, "276", true, "", false, false, false},
                      TConPrefCase{"DepositFrom90", 2, "156", true, "", true, false, true},
                      TConPrefCase{"ExportTo90", 1, "156", false, "", true, true, true},
                      TConPrefCase{"ExportTo90OfTGoods", 1, "156", false, "T1", false, true, true},
                      TConPrefCase{"ExportTo90Of11Goods", 1, "156", false, "112 ", false, true, true},
                      TConPrefCase{"ExportToOther", 1, "276", false, "", false, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TContractModule, TickingTheCertificateRecomputesAndACoefficientRowWithholds)
{
    tnved->codes.insert(QStringLiteral("8471300000"), {{"IMP", "0"}});
    contract(1);
    goods(
        {QStringLiteral("G33"), QStringLiteral("8471300000"), QStringLiteral("G34"), QStringLiteral("156")});
    EXPECT_FALSE(flag(con.KonDop, "Pref2"));
    con.KonDop->Edit();
    con.KonDop->FieldByName(QStringLiteral("Sert"))->SetAsBoolean(true);
    con.KonDop->Post();
    EXPECT_TRUE(flag(con.KonDop, "Pref2"));

    // Adding to this set changes no field of the goods row, so nothing recomputes by itself and
    // SetPreferences is called directly. The key joins code and country, and the certificate is
    // still ticked, so only the coefficient row can turn Pref2 off.
    koeff.insert(QStringLiteral("8471300000:156"));
    con.SetPreferences(QStringLiteral("156"));
    EXPECT_FALSE(flag(con.KonDop, "Pref2")) << "a coefficient row of the code and country";
}

TEST_F(TContractModule, SerbianGoodsAskForTheDutyPreference)
{
    countries.insert(QStringLiteral("688"), {{"KRNAIM", "Сербия"}, {"KOD_AR", "03"}, {"KOD", "688"}});
    countries[QStringLiteral("156")].insert(QStringLiteral("KOD"), QStringLiteral("156"));
    tnved->codes.insert(QStringLiteral("8471300000"), {{"IMP", "0"}});
    contract(1);
    // Queued before the goods row is added, because the question comes up while that row is being
    // entered.
    answers.answer(idYes);
    goods({QStringLiteral("G33"), QStringLiteral("8471300000"), QStringLiteral("Sert"), true,
           QStringLiteral("G34"), QStringLiteral("688")});
    // The row sets code, certificate and country together, yet the question may be asked only
    // once.
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Страна происхождения Сербия.")));
    EXPECT_TRUE(flag(con.KonDop, "Pref2"));
}

TEST_F(TContractModule, RefreshAllGoodsRatesReplacesTheRatesOfKnownCodes)
{
    tnved->codes.insert(QStringLiteral("8471300000"), {{"IMP", "10"}});
    contract(1);
    goods({QStringLiteral("G33"), QStringLiteral("8471300000")});
    // A special code without a tariff record, to show that the refresh passes over such a row
    // without stopping.
    goods({QStringLiteral("G33"), QStringLiteral("ОТГР СПЕЦ")});
    con.KonDop->First();
    con.KonDop->Edit();
    // A rate that differs from the tariff's 10, so that the refresh has something to replace.
    con.KonDop->FieldByName(QStringLiteral("Imp"))->SetAsFloat(3);
    con.KonDop->Post();
    // Emptied so that the list compared below holds only the codes checked by the refresh, one for
    // each goods row in order.
    tnved->checked.clear();
    con.RefreshAllGoodsRates();
    // The refresh visits both rows but must leave the first one current, as it was before.
    EXPECT_EQ(con.KonDop->RecNo(), 1);
    EXPECT_EQ(con.KonDop->FieldByName(QStringLiteral("Imp"))->AsFloat(), 10);
    EXPECT_EQ(tnved->checked, (QStringList{QStringLiteral("8471300000"), QStringLiteral("ОТГР СПЕЦ")}));
}

// Two contracts get the same rows, and the second is there to show that the deletion is limited to
// the number passed. The counts are taken from the database, not from the open tables.
TEST_F(TContractModule, DeletesAContractsRowsOfEveryTableInOneGo)
{
    for (int num : {1, 2}) {
        contract(num);
        goods({});
        con.kont47->Append();
        con.kont47->FieldByName(QStringLiteral("NUM"))->SetAsInteger(num);
        con.kont47->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
        con.kont47->Post();
    }
    con.DeleteContractRows(1, {con.kont47, con.koncu, con.KonDop, con.KonDopCC});
    EXPECT_EQ(rowsInDatabase(con.KonDop, 1), 0);
    EXPECT_EQ(rowsInDatabase(con.kont47, 1), 0);
    EXPECT_EQ(rowsInDatabase(con.KonDop, 2), 1);
    EXPECT_EQ(rowsInDatabase(con.kont47, 2), 1);
}
