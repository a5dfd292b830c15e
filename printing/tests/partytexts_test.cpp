// SPDX-License-Identifier: GPL-3.0-or-later
// The party and address print texts over a declaration of memory tables.
#include "printing/supplements/partytexts.h"

#include "declaration/model/dd.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"

namespace {

// The type serves three uses that must agree: the loaded conditions, each declared row, and the
// settings rows that noPrint and noFill are given.
constexpr int s_partyImport = 40;

// Fills fields of Decl and decl_reg, calls an update function with a box code and reads the
// composed text back. The reference data supplies country names and codes, and rows in
// module.Fields switch single controls off.
class PartyTexts : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        loadConditions({{s_partyImport, 1}});
        // The country tests depend on these two rows in both directions: a missing name is found
        // by its code, and a missing code by its name.
        ref.country(QStringLiteral("643"), QStringLiteral("RU"), QStringLiteral("РОССИЯ"));
        ref.country(QStringLiteral("276"), QStringLiteral("DE"), QStringLiteral("ГЕРМАНИЯ"));
    }
    // The control's print setting off under the type.
    void noPrint(int type, const char *control)
    {
        // The value works in reverse: PRINT at 1 takes the control out of the printed text, and a
        // control without a row prints.
        append(module.Fields, {{QStringLiteral("Type"), type},
                               {QStringLiteral("Field"), QString::fromUtf8(control)},
                               {QStringLiteral("PRINT"), 1}});
        // The settings are cached, so a row added after they were read would go unnoticed without
        // this call.
        ClearFieldSettingsCache();
    }
    void noFill(int type, const char *control)
    {
        // FILL is reversed in the same way: 1 stops the address from being composed into that
        // control.
        append(module.Fields, {{QStringLiteral("Type"), type},
                               {QStringLiteral("Field"), QString::fromUtf8(control)},
                               {QStringLiteral("FILL"), 1}});
        ClearFieldSettingsCache();
    }
    QString reg(const char *name) { return module.decl_reg->FieldByName(QLatin1String(name))->AsString(); }
    QString decl(const char *name) { return module.Decl->FieldByName(QLatin1String(name))->AsString(); }

    TTestRefData ref;
};

// The head organisation comes from the fields ending in A. Its country name is left empty, so DE
// has to bring ГЕРМАНИЯ from the reference data, while РОССИЯ is given in full.
TEST_F(PartyTexts, Box14PutsTheHeadOrganisationFirstAndTheCountryBeforeEachAddress)
{
    declare(s_partyImport,
            {{QStringLiteral("G142A"), QStringLiteral("ГОЛОВНАЯ")},
             {QStringLiteral("G143A"), QStringLiteral("БЕРЛИН")},
             {QStringLiteral("G142"), QStringLiteral("ООО РОМАШКА")},
             {QStringLiteral("G143"), QStringLiteral("МОСКВА")}},
            {{QStringLiteral("G1431A"), QStringLiteral("DE")},
             {QStringLiteral("G1431"), QStringLiteral("RU")},
             {QStringLiteral("G1431N"), QStringLiteral("РОССИЯ")}});
    setSetting("ГоловнаяНаОднойСтроке2011", "Нет");
    UpdatePartyPrintTexts(14, false);
    EXPECT_EQ(reg("G14"),
              QStringLiteral("ГОЛОВНАЯ\r\nDE, ГЕРМАНИЯ, БЕРЛИН\r\nООО РОМАШКА\r\nRU, РОССИЯ, МОСКВА"))
        << "an empty country name is looked up by the code";
    // The setting joins name and address for the head organisation alone; the declarant keeps them
    // on two lines.
    setSetting("ГоловнаяНаОднойСтроке2011", "Да");
    UpdatePartyPrintTexts(14, false);
    EXPECT_EQ(reg("G14"),
              QStringLiteral("ГОЛОВНАЯ, DE, ГЕРМАНИЯ, БЕРЛИН\r\nООО РОМАШКА\r\nRU, РОССИЯ, МОСКВА"));
    EXPECT_FALSE(IsEditState(module.decl_reg->State())) << "the texts are posted";
}

// The bottom line joins the two numbers with a slash. RU adds nothing, whereas BY is put directly
// before the first number without a separator: BY7700000000/123.
TEST_F(PartyTexts, TheBottomLineOfBox14LeavesRussiaOutAndPutsAnyOtherCountryInFront)
{
    declare(s_partyImport, {{QStringLiteral("G144C"), QStringLiteral("7700000000")}},
            {{QStringLiteral("G1431"), QStringLiteral("RU")},
             {QStringLiteral("G14AEODocID"), QStringLiteral("123")}});
    UpdatePartyPrintTexts(14, false);
    EXPECT_EQ(reg("G14bottom"), QStringLiteral("7700000000/123"));
    edit(module.decl_reg, {{QStringLiteral("G1431"), QStringLiteral("BY")}});
    UpdatePartyPrintTexts(14, false);
    EXPECT_EQ(reg("G14bottom"), QStringLiteral("BY7700000000/123"));
}

TEST_F(PartyTexts, ACountryIsFoundByItsNameAndTheCodesFollowOnlyWithTheir822Part)
{
    // Only the country's name is given, and the expected DE has to be found from it. G089 at 2
    // adds the line "разные по списку".
    declare(s_partyImport,
            {{QStringLiteral("G082"), QStringLiteral("ПОЛУЧАТЕЛЬ")},
             {QStringLiteral("G083"), QStringLiteral("ГАМБУРГ")}},
            {{QStringLiteral("G0831N"), QStringLiteral("ГЕРМАНИЯ")},
             {QStringLiteral("G0881A"), QStringLiteral("1027700000000")},
             {QStringLiteral("G089"), QStringLiteral("2")}});
    UpdatePartyPrintTexts(8, false);
    EXPECT_EQ(reg("G08"), QStringLiteral("ПОЛУЧАТЕЛЬ\r\nDE, ГЕРМАНИЯ, ГАМБУРГ\r\nразные по списку"))
        << "81A alone prints no codes";
    // With this second part present, the value of G0881A appears as well and both follow the list
    // mark after a comma.
    edit(module.decl_reg, {{QStringLiteral("G08822"), QStringLiteral("КПП")}});
    UpdatePartyPrintTexts(8, false);
    EXPECT_EQ(reg("G08"),
              QStringLiteral("ПОЛУЧАТЕЛЬ\r\nDE, ГЕРМАНИЯ, ГАМБУРГ\r\nразные по списку, 1027700000000 КПП"));
}

// The sender's name and the country's name are switched off, so the text starts at the country
// code and no empty line or comma is left in their place. G029 at 1 adds "контрагент".
TEST_F(PartyTexts, APartWhosePrintIsOffStaysOutOfTheText)
{
    noPrint(s_partyImport, "ctG0231N");
    noPrint(s_partyImport, "ctG022");
    declare(s_partyImport,
            {{QStringLiteral("G022"), QStringLiteral("ОТПРАВИТЕЛЬ")},
             {QStringLiteral("G023"), QStringLiteral("ПАРИЖ")}},
            {{QStringLiteral("G0231"), QStringLiteral("FR")}, {QStringLiteral("G029"), QStringLiteral("1")}});
    UpdatePartyPrintTexts(2, false);
    EXPECT_EQ(reg("G02"), QStringLiteral("FR, ПАРИЖ\r\nконтрагент"));
}

// The second argument of Box30PrintText picks the part: false gives the text for the box itself,
// true the address that moves to the supplement. One setting decides whether it moves.
TEST_F(PartyTexts, Box30EndsWithTheSupplementMarkWhenItsAddressGoesThere)
{
    declare(s_partyImport, {{QStringLiteral("G30"), QStringLiteral("11")}},
            {{QStringLiteral("G300"), QStringLiteral("СВХ")},
             {QStringLiteral("G30CNTRY"), QStringLiteral("RU")},
             {QStringLiteral("G30CITY"), QStringLiteral("МОСКВА")},
             {QStringLiteral("G301"), QStringLiteral("10702/1")},
             {QStringLiteral("G301D"), QStringLiteral("01.02.2025")}});
    noPrint(s_partyImport, "ctG30AEODOCID"); // the document number prints in its place
    setSetting("Гр30Дополнение", "Нет");
    EXPECT_EQ(Box30PrintText(psDeclaration, false),
              QStringLiteral("СВХ, 11, RU, РОССИЯ, МОСКВА, 10702/1 ОТ 01.02.2025"));
    // With the setting off the address is already in the box, so the supplement gets nothing and
    // the address is not printed twice.
    EXPECT_EQ(Box30PrintText(psDeclaration, true), QString());
    setSetting("Гр30Дополнение", "Да");
    UpdatePartyPrintTexts(30, false);
    EXPECT_EQ(reg("G30text"), QStringLiteral("СВХ, 11, 10702/1 ОТ 01.02.2025 СМ. ДОПОЛНЕНИЕ"));
    EXPECT_EQ(Box30PrintText(psDeclaration, true), QStringLiteral("RU, РОССИЯ, МОСКВА"))
        << "the name follows the code";
    // Code, name and city are emptied together so that no address remains; the setting is still
    // on, which shows that it does not bring the mark by itself.
    edit(module.decl_reg, {{QStringLiteral("G30CNTRY"), QString()},
                           {QStringLiteral("G30CNTRYN"), QString()},
                           {QStringLiteral("G30CITY"), QString()}});
    EXPECT_EQ(Box30PrintText(psDeclaration, false), QStringLiteral("СВХ, 11, 10702/1 ОТ 01.02.2025"))
        << "no mark without an address";
}

// Box 14 of the DTS turns into a reference when its name equals that of D092. The spaces around
// the latter show that the names are compared trimmed.
TEST_F(PartyTexts, TheDtsPrintsSeeBox2aWhenBox14NamesTheSameParty)
{
    declare(s_partyImport);
    append(module.dts, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                        {QStringLiteral("Form"), 1},
                        {QStringLiteral("D092"), QStringLiteral(" ООО РОМАШКА ")},
                        {QStringLiteral("D142"), QStringLiteral("ООО РОМАШКА")},
                        {QStringLiteral("D143"), QStringLiteral("МОСКВА")},
                        {QStringLiteral("D14_OGRN"), QStringLiteral("1027700000000")},
                        {QStringLiteral("D14_INN"), QStringLiteral("7700000000")},
                        {QStringLiteral("D14_KPP"), QStringLiteral("770001001")}});
    setSetting("СМГРАФУ2АДТС", "Да");
    UpdatePartyPrintTexts(203, false);
    const auto dts = [this](const char *name) {
        return module.dts->FieldByName(QLatin1String(name))->AsString();
    };
    EXPECT_EQ(dts("D14"), QStringLiteral("См. графу 2(а)"));
    // The reference replaces only the name and address; the registration codes are still printed
    // above and below it.
    EXPECT_EQ(dts("D14top"), QStringLiteral("1027700000000"));
    EXPECT_EQ(dts("D14bottom"), QStringLiteral("7700000000/770001001"));
    setSetting("СМГРАФУ2АДТС", "Нет");
    // Another code that also rebuilds box 14; with the setting off the equal names no longer
    // matter and the name and address are printed.
    UpdatePartyPrintTexts(111, false);
    EXPECT_EQ(dts("D14"), QStringLiteral("ООО РОМАШКА\r\nМОСКВА"));
}

// Covers the states that hold an update back: a blocked declaration, and a change lock that only
// the forced call gets past. Between them it checks that an edit begun by the caller is not
// posted.
TEST_F(PartyTexts, ABlockedDeclarationChangesNothingAndAnOpenEditStaysOpen)
{
    declare(s_partyImport, {{QStringLiteral("G142"), QStringLiteral("ДЕКЛАРАНТ")},
                            {QStringLiteral("BLOCK"), QStringLiteral("01")}});
    UpdatePartyPrintTexts(99, false);
    EXPECT_EQ(reg("G14"), QString());
    // The early exit must come before the table is put into edit, or a blocked declaration would
    // be left with an open change.
    EXPECT_FALSE(IsEditState(module.decl_reg->State()));

    edit(module.Decl, {{QStringLiteral("BLOCK"), QString()}});
    // The edit is opened before the call, so the update finds Decl already in edit and has to
    // leave posting to its caller.
    module.Decl->Edit();
    UpdatePartyPrintTexts(99, false);
    EXPECT_EQ(reg("G14"), QStringLiteral("ДЕКЛАРАНТ"));
    EXPECT_EQ(module.Decl->State(), dsEdit) << "the caller's edit of Decl stays open";
    module.Decl->Post();

    // The lock is taken before the field changes, so the old box text stays until the forced call
    // rebuilds it. The pop at the end pairs with this push.
    module.PushChangeLock(true);
    edit(module.Decl, {{QStringLiteral("G142"), QStringLiteral("ДРУГОЙ")}});
    UpdatePartyPrintTexts(14, false);
    EXPECT_EQ(reg("G14"), QStringLiteral("ДЕКЛАРАНТ")) << "the rules are off";
    UpdatePartyPrintTexts(14, true);
    EXPECT_EQ(reg("G14"), QStringLiteral("ДРУГОЙ")) << "unless forced";
    module.PopChangeLock();
}

// Code 99 covers all the boxes listed. Without any parts no stray separators or line breaks may
// remain, and G27 loses the value it had before.
TEST_F(PartyTexts, EmptyPartsGiveEmptyTextsAndBox27IsCleared)
{
    declare(s_partyImport, {{QStringLiteral("G27"), QStringLiteral("СТАРОЕ")}});
    UpdatePartyPrintTexts(99, false);
    for (const char *name : {"G14", "G02", "G08", "G09", "G02Bottom", "G08bottom", "G09bottom", "G30text"})
        EXPECT_EQ(reg(name), QString()) << name;
    EXPECT_EQ(decl("G27"), QString());
}

// A single code composes its own box and leaves the table in edit, so the caller has to post. Code
// 99 goes through all boxes and posts both Decl and decl_reg.
TEST_F(PartyTexts, AddressesAreComposedWhereTheirFillIsOnAndAllArePostedUnder99)
{
    // Box 8 has a city in its parts, so without this row ТВЕРЬ would replace the address typed by
    // hand.
    noFill(s_partyImport, "CTG083");
    declare(s_partyImport, {{QStringLiteral("G083"), QStringLiteral("НАБРАНО ВРУЧНУЮ")}},
            {{QStringLiteral("G023POST"), QStringLiteral("123456")},
             {QStringLiteral("G023CITY"), QStringLiteral("МОСКВА")},
             {QStringLiteral("G02HOUSE"), QStringLiteral("Д. 1")},
             {QStringLiteral("G083CITY"), QStringLiteral("ТВЕРЬ")},
             {QStringLiteral("G30POST"), QStringLiteral("101000")}});
    UpdateAddressTexts(2);
    // The parts run from the postal code to the house, and those left empty add no comma.
    EXPECT_EQ(decl("G023"), QStringLiteral("123456, МОСКВА, Д. 1"));
    EXPECT_EQ(module.Decl->State(), dsEdit) << "a single code posts nothing";
    UpdateAddressTexts(99);
    EXPECT_EQ(decl("G083"), QStringLiteral("НАБРАНО ВРУЧНУЮ")) << "an address kept by hand stays";
    EXPECT_EQ(reg("G30Addr"), QStringLiteral("101000"));
    EXPECT_FALSE(IsEditState(module.Decl->State()));
    EXPECT_FALSE(IsEditState(module.decl_reg->State()));
}

// The address is built from arguments, not from the declared row; the declaration only supplies
// the type under which the print settings are looked up.
TEST_F(PartyTexts, TheDeclarantAddressTakesThePrintedPartsAndPutsCodeAndCountryInFront)
{
    declare(s_partyImport);
    EXPECT_EQ(ComposeDeclarantAddress(QStringLiteral("DE"), QStringLiteral("10115"), QString(),
                                      QStringLiteral("БЕРЛИН"), QStringLiteral("УЛ. 1"), false),
              QStringLiteral("DE, ГЕРМАНИЯ, 10115, БЕРЛИН, УЛ. 1"));
    // Both switches name G1431A controls and the next call passes true as its last argument: the
    // postal code and ГЕРМАНИЯ drop out, which leaves the code and the city.
    noPrint(s_partyImport, "ctG1431APOST");
    noPrint(s_partyImport, "ctG1431AN");
    EXPECT_EQ(ComposeDeclarantAddress(QStringLiteral("DE"), QStringLiteral("10115"), QString(),
                                      QStringLiteral("БЕРЛИН"), QString(), true),
              QStringLiteral("DE, БЕРЛИН"));
    EXPECT_EQ(AddG1431NamePrefix(QStringLiteral("DE"), QString(), false), QString())
        << "no address, no prefix";
}

// Code 221 composes the owner's address on the cards. The first call finds only a card of another
// declaration and must not touch it; the second finds one of its own.
TEST_F(PartyTexts, Code221OnlyPostsAndRefreshesWhenTheDeclarationHasNoCards)
{
    declare(s_partyImport);
    ASSERT_NE(dd, nullptr);
    TcdsTable *cards = dd->CardTs;
    // Without a master the table is no longer narrowed to the current goods item, so cards can be
    // found by declaration number alone.
    cards->SetMasterSource(nullptr); // the declaration's cards of every goods item
    // Cached updates with a data set created in memory let the cards be appended and posted
    // without a database.
    cards->SetCachedUpdates(true);
    cards->CreateDataSet();
    append(cards, {{QStringLiteral("ND"), QStringLiteral("ДРУГАЯ")},
                   {QStringLiteral("SOBCITY"), QStringLiteral("ТВЕРЬ")}});
    UpdateAddressTexts(221);
    EXPECT_EQ(cards->FieldByName(QStringLiteral("ADRESSOB"))->AsString(), QString())
        << "another declaration's card";
    append(cards, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                   {QStringLiteral("SOBPOST"), QStringLiteral("170000")},
                   {QStringLiteral("SOBCITY"), QStringLiteral("ТВЕРЬ")}});
    UpdateAddressTexts(221);
    // The table now holds two cards and the update may have moved the cursor, so the right one is
    // located before its address is read.
    ASSERT_TRUE(cards->Locate(QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")));
    EXPECT_EQ(cards->FieldByName(QStringLiteral("ADRESSOB"))->AsString(), QStringLiteral("170000, ТВЕРЬ"));
    EXPECT_FALSE(IsEditState(cards->State()));
}

} // namespace
