// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/transportrules.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"

namespace {

// Type codes used by the tests; SetUp gives 80 condition 7 alone and 81 conditions 7 and 2, so a
// difference between their results comes from condition 2.
constexpr int s_transit = 80;       // condition 7: box A is filled
constexpr int s_exportTransit = 81; // conditions 7 and 2: box A takes the office's ADRTAM

// Fixture for change rules that react to field assignments. Tests write a field as an editor
// would, then read the fields the rule filled and the dialog texts collected in answers. Reference
// lookups are served from ref, so a code counts as known only if SetUp or the test registered it.
class TransportRules : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        loadConditions({{s_transit, 7}, {s_exportTransit, 7}, {s_exportTransit, 2}});
        // Both the long and the short code are registered, because the cases look the office up by
        // either one. The names are in mixed case while the expected box texts are upper case, so
        // the rule's conversion is checked too.
        ref.offices.insert(QStringLiteral("10702020"), QStringLiteral("Владивостокская таможня"));
        ref.offices.insert(QStringLiteral("10702"), QStringLiteral("Владивостокская таможня"));
        // One row carries two different addresses, so the address that arrives in box A tells
        // which column was read: ADR_DOST for type 80, ADRTAM for type 81.
        ref.row(QStringLiteral("Ktam"), {{QStringLiteral("CODE"), QStringLiteral("10702020")},
                                         {QStringLiteral("KODT"), QStringLiteral("10702")},
                                         {QStringLiteral("ADRTAM"), QStringLiteral("ул. Посьетская, 21")},
                                         {QStringLiteral("ADR_DOST"), QStringLiteral("ул. Фонтанная, 1")}});
        // The station code is registered here and not as a customs office. That separates a code
        // which is known but gives no box A text from one that is found nowhere and brings up the
        // message.
        ref.row(QStringLiteral("RWStat"), {{QStringLiteral("CODE"), QStringLiteral("980003")},
                                           {QStringLiteral("NAME"), QStringLiteral("Угловая")}});
        ref.country(QStringLiteral("156"), QStringLiteral("CN"), QStringLiteral("КИТАЙ"));
    }
    TField *declField(const char *name) { return module.Decl->FieldByName(QLatin1String(name)); }

    TTestRefData ref;
    TDialogAnswers answers;
};

TEST_F(TransportRules, BoxATakesTheOfficesNameAndAddress)
{
    // Each row gives the declaration type and the code typed into GA1, then the expected GA2, GA2A
    // and dialog text.
    const struct
    {
        int type;
        const char *code;
        const char *name;
        const char *address;
        // Null means that no dialog may appear at all.
        const char *message;
    } cases[] = {
        {s_transit, "10702020", "ВЛАДИВОСТОКСКАЯ ТАМОЖНЯ", "УЛ. ФОНТАННАЯ, 1", nullptr}, // by CODE, ADR_DOST
        {s_exportTransit, "10702020", "ВЛАДИВОСТОКСКАЯ ТАМОЖНЯ", "УЛ. ПОСЬЕТСКАЯ, 21",
         nullptr},                                                                            // condition 2
        {s_exportTransit, "10702", "ВЛАДИВОСТОКСКАЯ ТАМОЖНЯ", "УЛ. ПОСЬЕТСКАЯ, 21", nullptr}, // by KODT
        {s_transit, "980003", "", "", nullptr}, // a railway station: nothing, silently
        {s_transit, "99999999", "", "", "Код таможни не найден в справочнике!"},
        {40, "10702020", "", "", nullptr}, // without condition 7 the rule stays out
    };
    // One declaration serves all the cases: each pass edits it and cancels, so the posted record
    // stays as it was made here.
    declare(s_transit);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // The dialog texts pile up over the loop, so only those after this mark belong to the
        // current case. The unknown code adds one text; the type 40 case after it then starts at 1
        // and must add none.
        const qsizetype shown = answers.texts().size();
        module.Decl->Edit();
        // The type is changed under the lock and the lock is released before GA1 is written, so
        // the office rule runs on the GA1 assignment with the case's type already in place.
        module.PushChangeLock(true);
        declField("TYP_DCL")->SetAsInteger(c.type);
        module.PopChangeLock();
        declField("GA1")->SetAsString(QLatin1String(c.code));
        EXPECT_EQ(declField("GA2")->AsString(), QString::fromUtf8(c.name));
        EXPECT_EQ(declField("GA2A")->AsString(), QString::fromUtf8(c.address));
        EXPECT_EQ(answers.texts().mid(shown),
                  c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
        // Dropping the edit also drops GA2 and GA2A. Without it the station case would start with
        // the address of the KODT case still in the record and its empty result would mean less.
        module.Decl->Cancel();
    }
}

TEST_F(TransportRules, TheRepresentativesDocumentLosesItsArchiveLinkWhenItChanges)
{
    // The number sits in Decl while the archive link and its type sit in decl_reg, so the rule has
    // to reach from one dataset into the other.
    declare(40, {{QStringLiteral("G5452"), QStringLiteral("77")}},
            {{QStringLiteral("G54DOCID_P"), QStringLiteral("{A1}")},
             {QStringLiteral("G54DOCIDTYPE_P"), QStringLiteral("2")}});
    TField *docId = module.decl_reg->FieldByName(QStringLiteral("G54DOCID_P"));
    module.Decl->Edit();
    // An assignment alone must not break the link: 77 over 77 keeps {A1}, and only 78 over 77
    // clears both link fields. The test puts just Decl into edit mode and leaves the change of
    // decl_reg to the model.
    declField("G5452")->SetAsString(QStringLiteral("77"));
    EXPECT_EQ(docId->AsString(), u"{A1}") << "the same number typed again";
    declField("G5452")->SetAsString(QStringLiteral("78"));
    EXPECT_TRUE(docId->IsNull());
    EXPECT_TRUE(module.decl_reg->FieldByName(QStringLiteral("G54DOCIDTYPE_P"))->IsNull());
}

TEST_F(TransportRules, InventoryLinesAreNumberedPerSection)
{
    declare(40);
    // The header has the same ND and TLIST as the lines added below, which ties them to one
    // inventory.
    append(module.opis_h, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                           {QStringLiteral("TLIST"), QStringLiteral("1")}});
    module.Opis->Append(); // the first line of an empty inventory
    EXPECT_EQ(module.Opis->FieldByName(QStringLiteral("Npp"))->AsInteger(), 1);
    EXPECT_EQ(module.Opis->FieldByName(QStringLiteral("typ"))->AsInteger(), 1);
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(module.Opis->FieldByName(QStringLiteral("InvLineId"))->AsString().size(), 36);
    EXPECT_EQ(module.Opis->FieldByName(QStringLiteral("STATUS"))->AsInteger(), 1);
    module.Opis->Post();
    // With the section 1 line already posted this makes four lines in all. Numbering over the
    // whole inventory would continue with 5, numbering within section 2 with 4.
    for (int npp = 1; npp <= 3; ++npp)
        append(module.Opis, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                             {QStringLiteral("TLIST"), QStringLiteral("1")},
                             {QStringLiteral("typ"), 2},
                             {QStringLiteral("Npp"), npp}});
    // The cursor is put on the middle line on purpose: the new line takes its section from the
    // current line, but its number from the end of that section, so 4 and not 3.
    module.Opis->Locate(QStringLiteral("typ;Npp"), QVariantList{2, 2}, {});
    // New lines copy this module-wide value into STATUS. It stays until changed, so it is set back
    // to 1 once the insert has been checked.
    module.OpisNewLineStatus = 3; // lines from a spreadsheet file
    module.Opis->Insert();
    EXPECT_EQ(module.Opis->FieldByName(QStringLiteral("Npp"))->AsInteger(), 4)
        << "after lines 1..3 of section 2";
    EXPECT_EQ(module.Opis->FieldByName(QStringLiteral("typ"))->AsInteger(), 2);
    EXPECT_EQ(module.Opis->FieldByName(QStringLiteral("STATUS"))->AsInteger(), 3);
    module.Opis->Cancel();
    module.OpisNewLineStatus = 1;

    module.Opis->Edit();
    EXPECT_EQ(module.OpisEditedNpp, 2);
    EXPECT_EQ(module.OpisEditedSection, 2);
    TField *status = module.Opis->FieldByName(QStringLiteral("LSTATDOC"));
    // Each pair is the text typed and the text kept. Latin letters that look like the Cyrillic К
    // and О become the Cyrillic ones, lower case is raised, and any other letter tried here leaves
    // the field empty.
    for (const auto &[typed, kept] :
         {std::pair{"k", "К"}, {"о", "О"}, {"O", "О"}, {"К", "К"}, {"X", ""}, {"я", ""}}) {
        status->SetAsString(QString::fromUtf8(typed));
        EXPECT_EQ(status->AsString(), QString::fromUtf8(kept)) << typed;
    }

    // a previous declaration's number whose date cannot be read warns and stays
    TField *number = module.Opis->FieldByName(QStringLiteral("G40"));
    // The middle part is read as day, month and year: 300125 is 30 January 2025, while 321325
    // would be day 32 of month 13. The empty list also shows that the refused status letters above
    // raised no dialog.
    number->SetAsString(QStringLiteral("10702020/300125/0001234"));
    EXPECT_TRUE(answers.texts().isEmpty());
    number->SetAsString(QStringLiteral("10702020/321325/0001234"));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Внимание! Номер \"10702020/321325/0001234\" (опись документов) "
                                         "не может быть правильно преобразован для выгрузки данных")});
    EXPECT_EQ(number->AsString(), u"10702020/321325/0001234");
    module.Opis->Cancel();
}

TEST_F(TransportRules, DocumentsOfAGoodsNumberOutsideTheGoodsItemsAreRefused)
{
    declare(40);
    // This adds the single goods item of the declaration, so 1 is a valid G32 and 2 points past
    // the end.
    goods({});
    module.Decl_G44->Append();
    module.Decl_G44->FieldByName(QStringLiteral("ND"))
        ->SetAsString(QStringLiteral("10702020/100125/0000001"));
    module.Decl_G44->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
    EXPECT_THROW(module.Decl_G44->Post(), EZRNError);
    // The refused record stays open with its values, so it can be corrected and posted again. The
    // final count of 1 shows that the failed attempt left no row behind.
    EXPECT_EQ(module.Decl_G44->State(), dsInsert) << "not posted";
    module.Decl_G44->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    module.Decl_G44->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("03011"));
    module.Decl_G44->Post();
    EXPECT_EQ(module.Decl_G44->RecordCount(), 1);
}

TEST_F(TransportRules, TransportPostsAndTrailerCountries)
{
    declare(40);
    // The handler knows one office and returns no value for the rest, which is how the rule tells
    // an unknown code from a known one.
    DeclRefData().CustomsOfficeCountry = [](const QString &office) -> std::optional<QString> {
        return office == u"10702020" ? std::optional<QString>(QStringLiteral("RU")) : std::nullopt;
    };
    append(module.Decl_dkd, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                             {QStringLiteral("NGR"), QStringLiteral("29")}});
    EXPECT_FALSE(module.Decl_dkd->FieldByName(QStringLiteral("VTT"))->AsBoolean());
    module.Decl_dkd->Edit();
    // Writing the office code fills the country next to it, here RU in G291.
    module.Decl_dkd->FieldByName(QStringLiteral("G29"))->SetAsString(QStringLiteral("10702020"));
    EXPECT_EQ(module.Decl_dkd->FieldByName(QStringLiteral("G291"))->AsString(), u"RU");
    module.Decl_dkd->FieldByName(QStringLiteral("G29"))->SetAsString(QStringLiteral("10799999"));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Код таможни не найден в справочнике!")});
    EXPECT_EQ(module.Decl_dkd->FieldByName(QStringLiteral("G29"))->AsString(), u"10799999")
        << "the value is kept";

    TField *trailer = module.Decl_dkd->FieldByName(QStringLiteral("G212_1"));
    // The rule rewrites the very field being assigned: the numeric code 156 is replaced by the
    // letter code CN from the registered country.
    trailer->SetAsString(QStringLiteral("156"));
    EXPECT_EQ(trailer->AsString(), u"CN");
    module.Decl_dkd->FieldByName(QStringLiteral("G212_2"))->SetAsString(QStringLiteral("999"));
    // The first text is the office message from above; skipping it also proves that the known
    // country 156 raised no dialog.
    EXPECT_EQ(answers.texts().mid(1), QStringList{QStringLiteral("Код страны не найден в справочнике!")});
    module.Decl_dkd->Cancel();
}

} // namespace
