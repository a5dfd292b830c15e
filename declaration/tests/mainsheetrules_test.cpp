// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/mainsheetrules.h"
#include "declaration/model/sheetfill.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"

namespace {

// Checks the rules that react to edits of a declaration's main sheet, and the helper routines
// around them, on in-memory tables. The first fixture loads a small set of classifiers, builds a
// declaration with a chosen number of goods items, and offers short ways to edit a field and read
// it back. A typical test queues the answers to coming questions, sets a field so that its rule
// runs, then compares the fields, the messages shown and the current row. A second fixture adds an
// import item prepared for the box 36 preferences. Reference data, settings and queued answers
// must be in place before the edit that uses them.
const QString s_nd = QStringLiteral("10702020/100125/0000001");
constexpr int s_import = 40;
constexpr int s_export = 10;

// Fixture shared by the tests below. The reference data and the dialog answers are members, so
// each test starts with fresh ones.
class MainSheetRules : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the steps after it rely on what it prepares.
        TDeclModelTest::SetUp();
        // Pairs a declaration type with the number that gives its direction: 40 and 252 count as
        // imports here, 10 as an export.
        loadConditions({{s_import, 1}, {s_export, 2}, {252, 1}});
        ref.country(QStringLiteral("156"), QStringLiteral("CN"), QStringLiteral("КИТАЙ"));
        ref.country(QStringLiteral("840"), QStringLiteral("US"), QStringLiteral("США"));
        ref.country(QStringLiteral("704"), QStringLiteral("VN"), QStringLiteral("ВЬЕТНАМ"));
        ref.country(QStringLiteral("688"), QStringLiteral("RS"), QStringLiteral("СЕРБИЯ"),
                    QStringLiteral("91"));
        ref.country(QStringLiteral("364"), QStringLiteral("IR"), QStringLiteral("ИРАН"), QStringLiteral("91"),
                    0.7);
        ref.country(QStringLiteral("496"), QStringLiteral("MN"), QStringLiteral("МОНГОЛИЯ"));
        ref.country(QStringLiteral("112"), QStringLiteral("BY"), QStringLiteral("БЕЛАРУСЬ"),
                    QStringLiteral("90 11"));
        ref.country(QStringLiteral("398"), QStringLiteral("KZ"), QStringLiteral("КАЗАХСТАН"),
                    QStringLiteral("90 11"));
        ref.row(QStringLiteral("Uslpost"), {{QStringLiteral("KRNAIM"), QStringLiteral("FCA")},
                                            {QStringLiteral("KODZ"), QStringLiteral("01")}});
        ref.row(QStringLiteral("kl270"),
                {{QStringLiteral("TYPE"), QStringLiteral("27")},
                 {QStringLiteral("CODE"), QStringLiteral("31")},
                 {QStringLiteral("NAME"), QStringLiteral("склад отправителя и склад отправителя")}});
        // Indexing adds both tables without rows. An empty classifier is a different case from a
        // missing one, which a test below creates by removing its table.
        ref.tables[QStringLiteral("Kod_pref")];
        ref.tables[QStringLiteral("nsdul")];
    }
    // A declaration of `items` goods items (G42 100 each), the first one current.
    // International transport with transit, as a new declaration starts: no box is left out.
    void declaration(int type, int items, const QVariantMap &decl = {}, const QVariantMap &goodsValues = {})
    {
        declare(type, decl, {{QStringLiteral("isPerevozka"), true}, {QStringLiteral("isVTT"), true}});
        for (int i = 1; i <= items; ++i) {
            // A fresh copy for each item, so the number and the default G42 of one item do not
            // leak into the next; ND and G32 override whatever the caller passed.
            QVariantMap v = goodsValues;
            v.insert(QStringLiteral("ND"), s_nd);
            v.insert(QStringLiteral("G32"), i);
            // The default of 100 applies only when the caller gave no G42 of its own.
            if (!v.contains(QStringLiteral("G42")))
                v.insert(QStringLiteral("G42"), 100.0);
            append(module.Doblist, v);
        }
        // Appending leaves the last item current, while the rules and checks work on the current
        // row.
        module.Doblist->First();
    }
    // Empties the declaration tables for the next case of a table.
    void restart()
    {
        // The handlers are not put back, so deletions later in the same test run without them too.
        module.Decl->BeforeDelete = {}; // not the deletion of a whole declaration
        module.Decl->AfterDelete = {};
        // The casts give the list one element type, as the tables are of different classes. Other
        // tables, such as Decl_avt or dts, keep their rows.
        for (TDataSet *t :
             {static_cast<TDataSet *>(module.Decl), static_cast<TDataSet *>(module.decl_reg),
              static_cast<TDataSet *>(module.Doblist), static_cast<TDataSet *>(module.DoblistCC)})
            DeleteAllRecords(t);
    }
    // Sets a text the way a window does: edit, set, post.
    void type(TDataSet *t, const char *field, const QString &text)
    {
        t->Edit();
        t->FieldByName(QLatin1String(field))->SetAsString(text);
        // A rule run by the assignment may already have posted the row, and posting outside an
        // edit state would fail.
        if (IsEditState(t->State()))
            t->Post();
    }
    // Reads the current row of the open table, so the result depends on where the cursor stands.
    QString text(TDataSet *t, const char *field) { return t->FieldByName(QLatin1String(field))->AsString(); }
    void noFill(int settingsType, const char *control)
    {
        // Settings rows hold the control name in capitals, so "ctG420" is stored as "CTG420". FILL
        // = 1 forbids filling that field for the given type.
        append(module.Fields, {{QStringLiteral("Type"), settingsType},
                               {QStringLiteral("Field"), QString::fromLatin1(control).toUpper()},
                               {QStringLiteral("FILL"), 1}});
        // Drops settings read earlier in the test, so that the new row takes effect.
        ClearFieldSettingsCache();
    }

    TTestRefData ref;
    TDialogAnswers answers;
};

// --- country codes and names -------------------------------------------------

TEST_F(MainSheetRules, ACountryCodeBecomesItsLetterCodeAndFillsTheName)
{
    declaration(s_import, 1);
    // The numeric code is looked up once and gives both results: the letters replace it in G15A
    // and the name goes into G15.
    type(module.Decl, "G15A", QStringLiteral("156"));
    EXPECT_EQ(text(module.Decl, "G15A"), QStringLiteral("CN"));
    EXPECT_EQ(text(module.Decl, "G15"), QStringLiteral("КИТАЙ"));
    EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(MainSheetRules, AnUnknownCountryCodeIsReportedAndKept)
{
    declaration(s_import, 1);
    // 999 is in no row of the reference data, so the entered text stays, the name remains empty
    // and one message appears.
    type(module.Decl, "G17A", QStringLiteral("999"));
    EXPECT_EQ(text(module.Decl, "G17A"), QStringLiteral("999"));
    EXPECT_TRUE(text(module.Decl, "G17B").isEmpty());
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Код страны не найден в справочнике!")});
}

TEST_F(MainSheetRules, VariousCountriesPassTheNameCheckAndTheCodeFieldSaysSo)
{
    declaration(s_import, 1);
    type(module.Decl, "G15", QStringLiteral("РАЗНЫЕ"));
    EXPECT_EQ(text(module.Decl, "G15A"), QStringLiteral("???"));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Код страны не найден в справочнике!")})
        << "the name passes; the code field's own rule answers";

    type(module.Decl, "G17B", QStringLiteral("НАРНИЯ"));
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Наименование страны не найдено в справочнике!"));
}

TEST_F(MainSheetRules, AMissingClassifierKeepsTheValueWithoutAMessage)
{
    // Without the classifier there is nothing to check against, which must not be confused with an
    // unknown code: 156 stays as digits and nobody is told.
    ref.tables.remove(QStringLiteral("Oksmt"));
    declaration(s_import, 1);
    type(module.Decl, "G15A", QStringLiteral("156"));
    EXPECT_EQ(text(module.Decl, "G15A"), QStringLiteral("156"));
    EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(MainSheetRules, NoRuleRunsUnderTheChangeLockOrWhileLoading)
{
    declaration(s_import, 1);
    // The two guards are tried one after the other on different fields, with the lock released
    // before copying starts, so each has to hold back the rules by itself.
    module.PushChangeLock(true);
    type(module.Decl, "G15A", QStringLiteral("156"));
    module.PopChangeLock();
    module.SetCopying(true);
    type(module.Decl, "G17A", QStringLiteral("156"));
    module.SetCopying(false);
    // The same 156 becomes CN when the rules run, so the digits left here show that they did not.
    EXPECT_EQ(text(module.Decl, "G15A"), QStringLiteral("156"));
    EXPECT_EQ(text(module.Decl, "G17A"), QStringLiteral("156"));
    EXPECT_TRUE(text(module.Decl, "G15").isEmpty());
}

TEST_F(MainSheetRules, AnAddressCountryOfBox8FillsItsName)
{
    declaration(s_import, 1);
    // Lower-case letters are matched too and come back as the classifier writes them.
    type(module.decl_reg, "G0831", QStringLiteral("cn"));
    EXPECT_EQ(text(module.decl_reg, "G0831"), QStringLiteral("CN"));
    type(module.decl_reg, "G0831AA", QStringLiteral("840"));
    EXPECT_EQ(text(module.decl_reg, "G0831AN"), QStringLiteral("США"));
    type(module.decl_reg, "G0231", QStringLiteral("777"));
    // The message for these fields contains the code itself, unlike the one for G15A and G17A.
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Код страны (777) не найден в справочнике!"));
}

// --- delivery terms, engine power, goods numbers: refused by raising ------------

TEST_F(MainSheetRules, UnknownDeliveryTermsAreRefused)
{
    declaration(s_import, 1, {{QStringLiteral("G202"), QStringLiteral("FCA")}});
    module.Decl->Edit();
    // FCA is the one delivery term in the reference data. The setter raises before the value is
    // kept, so the row stays in edit state and can still take a valid term.
    EXPECT_THROW(module.Decl->FieldByName(QStringLiteral("G202"))->SetAsString(QStringLiteral("XXX")),
                 EZRNError);
    EXPECT_EQ(text(module.Decl, "G202"), QStringLiteral("FCA")) << "the refused value is not kept";
    module.Decl->FieldByName(QStringLiteral("G202"))->SetAsString(QStringLiteral("FCA"));
    module.Decl->Post();
}

TEST_F(MainSheetRules, AnEnginePowerOfEightCharactersOrFiveDigitsIsRefused)
{
    declaration(s_import, 1);
    module.Decl_avt->OnNewRecord = {}; // the running number comes from the database
    append(module.Decl_avt, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 1}});
    struct TCase
    {
        const char *value;
        bool accepted;
    };
    // "1234.5" also has five digits, but the point divides them and it passes; "12345" has five in
    // a row, and "12345678" reaches eight characters as well.
    for (const TCase &c :
         {TCase{"1234.5", true}, TCase{"12345", false}, TCase{"12345678", false}, TCase{"99", true}}) {
        SCOPED_TRACE(c.value);
        module.Decl_avt->Edit();
        TField *prim = module.Decl_avt->FieldByName(QStringLiteral("PRIM"));
        if (c.accepted) {
            prim->SetAsString(QLatin1String(c.value));
            EXPECT_EQ(prim->AsString(), QLatin1String(c.value));
        } else {
            EXPECT_THROW(prim->SetAsString(QLatin1String(c.value)), EZRNError);
            EXPECT_NE(prim->AsString(), QLatin1String(c.value));
        }
        // Posted in refused cases too, so that the next round starts its edit from a stored row.
        module.Decl_avt->Post();
    }
}

TEST_F(MainSheetRules, AVehicleOfAGoodsNumberOutsideTheDeclarationIsNotPosted)
{
    // the post used to go on after the message, storing a row of no goods item
    declaration(s_import, 2);
    module.Decl_avt->OnNewRecord = {};
    module.Decl_avt->Append();
    module.Decl_avt->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
    // The declaration has items 1 and 2, so 3 names no goods item.
    module.Decl_avt->FieldByName(QStringLiteral("G32"))->SetAsInteger(3);
    EXPECT_THROW(module.Decl_avt->Post(), EZRNError);
    // After the refusal the row is still being inserted, so the number can be corrected and the
    // same row posted; the count of 1 shows that no second row appeared.
    EXPECT_EQ(module.Decl_avt->State(), dsInsert);
    module.Decl_avt->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
    module.Decl_avt->Post();
    EXPECT_EQ(module.Decl_avt->RecordCount(), 1);
}

// --- currency, rate and dates ---------------------------------------------------

TEST_F(MainSheetRules, ACurrencyChangeConvertsEveryInvoiceValue)
{
    declaration(
        s_import, 3,
        {{QStringLiteral("G221"), QStringLiteral("EUR")}, {QStringLiteral("G542"), QDate(2025, 1, 10)}});
    // Keeps G420, the item's own currency, from being filled, so the conversion is tested with
    // that field barred by the settings.
    noFill(s_import, "ctG420");
    module.Decl->Edit(); // remembers the previous currency
    module.Decl->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("USD"));
    module.Decl->Post();
    EXPECT_EQ(text(module.Decl, "G23"), QStringLiteral("80"));
    // The conversion walks through all the items and must return the cursor to where it was.
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1) << "back on the first item";
    for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next()) {
        EXPECT_EQ(text(module.Doblist, "G42"), QStringLiteral("125")) << "100 EUR at 100 / 80";
    }
    // The currency is also remembered among the last used values.
    EXPECT_EQ(ListValue(module.LastValues(), QStringLiteral("G221")), QStringLiteral("USD"));
}

TEST_F(MainSheetRules, TheOldRoubleCodeAsksToUse643)
{
    declaration(s_import, 1);
    answers.answer(idNo);
    type(module.Decl, "G221", QStringLiteral("810"));
    // G221 now holds RUR, so entering 810 again is a change and the question comes a second time.
    EXPECT_EQ(text(module.Decl, "G221"), QStringLiteral("RUR")) << "No keeps 810, as its letter code";
    answers.answer(idYes);
    type(module.Decl, "G221", QStringLiteral("810"));
    EXPECT_EQ(text(module.Decl, "G221"), QStringLiteral("RUB"));
    EXPECT_TRUE(
        answers.texts().first().startsWith(QStringLiteral("Внимание! В качестве рубля используется валюта")));
}

TEST_F(MainSheetRules, ADateChangeMarksTheVersionAndRefreshesTheRate)
{
    declaration(
        s_import, 1,
        {{QStringLiteral("G221"), QStringLiteral("USD")}, {QStringLiteral("G542"), QDate(2025, 1, 10)}});
    // Entered as day, month, year. One edit has two effects: the version mark, and the USD rate of
    // 80 in G23.
    type(module.Decl, "G542", QStringLiteral("11.01.2025"));
    EXPECT_EQ(text(module.Decl, "Version"), QStringLiteral("DATECHANGE"));
    EXPECT_EQ(text(module.Decl, "G23"), QStringLiteral("80"));
}

TEST_F(MainSheetRules, TheRateRecomputesTheCustomsValueOfEveryGoodsItem)
{
    declaration(
        s_import, 2,
        {{QStringLiteral("G221"), QStringLiteral("USD")}, {QStringLiteral("G542"), QDate(2025, 1, 10)}});
    // Entering the rate itself, not the currency, drives this recalculation: 100 * 80 gives 8000
    // in G45 of each item.
    type(module.Decl, "G23", QStringLiteral("80"));
    for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next()) {
        EXPECT_EQ(text(module.Doblist, "G45"), QStringLiteral("8000")) << "100 USD at 80";
    }
    EXPECT_EQ(ListValue(module.LastValues(), QStringLiteral("КурсВалюты")), QStringLiteral("80"));

    // the goods value rule of an item without a DTS follows its own currency
    edit(module.Doblist, {{QStringLiteral("G420"), QStringLiteral("EUR")}, {QStringLiteral("G42"), 10.0}});
    // The row must be in edit state, because the rule is called directly and writes G45 into it.
    module.Doblist->Edit();
    module.SecondaryDocs()->SyncGoodsValue(module.Doblist->FieldByName(QStringLiteral("G42")));
    module.Doblist->Post();
    // The item's own currency decides, not the sheet's USD: 10 EUR at 100 gives 1000, where the
    // sheet's rate of 80 would give 800.
    EXPECT_EQ(text(module.Doblist, "G45"), QStringLiteral("1000"));
}

TEST_F(MainSheetRules, ADealPassportBreakingItsMaskIsReportedAndKept)
{
    declaration(s_import, 1);
    struct TCase
    {
        const char *number;
        bool good;
    };
    // In the form starting with "1/", the second part may have 8 or 10 digits and the third needs
    // 3, so "12" breaks it. In the other form "1234" passes as the second part and "12" does not.
    // A number without any slash is let through.
    for (const TCase &c :
         {TCase{"1/12345678/123/1234567890", true}, TCase{"1/1234567890/123/1234567890", true},
          TCase{"12345678/1234/1234/1/1", true}, TCase{"1/12345678/12/1234567890", false},
          TCase{"12345678/12/1234/1/1", false}, TCase{"12345678", true}}) {
        SCOPED_TRACE(c.number);
        // Messages add up over the cases, so each case compares the count before and after its own
        // edit.
        const int shown = int(answers.texts().size());
        module.Decl->Edit();
        TField *g281 = module.Decl->FieldByName(QStringLiteral("G281"));
        g281->SetAsString(QLatin1String(c.number));
        // The rule is called by hand with the field. A bad number must yield exactly one message
        // and still be stored.
        module.DeclG281Change(g281);
        module.Decl->Post();
        EXPECT_EQ(text(module.Decl, "G281"), QLatin1String(c.number));
        EXPECT_EQ(int(answers.texts().size()) - shown, c.good ? 0 : 1);
        if (!c.good) {
            EXPECT_EQ(answers.texts().last(), QStringLiteral("Неверный формат паспорта сделки"));
        }
    }
}

// --- participants, box 27, the one-goods flag -------------------------------------

TEST_F(MainSheetRules, ABox9NameReferringToBox14CopiesItButKeepsTheCodeWhenBox14HasNone)
{
    declaration(s_import, 1,
                {{QStringLiteral("G091"), QStringLiteral("7700000000")},
                 {QStringLiteral("G144C"), QStringLiteral("C14")}});
    // The text refers to box 14. G094C takes C14 from G144C, but box 14 has no code to offer for
    // G091, so the code already there must not be wiped.
    type(module.Decl, "G092", QStringLiteral("СМ. ГРАФУ 14"));
    EXPECT_EQ(text(module.Decl, "G091"), QStringLiteral("7700000000"));
    EXPECT_EQ(text(module.Decl, "G094C"), QStringLiteral("C14"));
}

TEST_F(MainSheetRules, Box27OfAnImportNamesTheRecipient)
{
    declaration(s_import, 1);
    type(module.decl_reg, "G270", QStringLiteral("31"));
    // The classifier text speaks of the sender. For an import both mentions are turned into the
    // recipient, which is why the sample text repeats the phrase.
    EXPECT_EQ(text(module.Decl, "G27"), QStringLiteral("склад получателя и склад получателя"));
}

TEST_F(MainSheetRules, TheOneGoodsFlagIsRefusedForTwoGoodsItems)
{
    declaration(s_import, 2);
    module.decl_reg->Edit();
    module.decl_reg->FieldByName(QStringLiteral("ONLYONEGDS"))->SetAsBoolean(true);
    // The refusal works by resetting the flag and showing a message, not by raising, so the row
    // can be posted afterwards.
    EXPECT_FALSE(module.decl_reg->FieldByName(QStringLiteral("ONLYONEGDS"))->AsBoolean());
    EXPECT_TRUE(
        answers.texts().last().startsWith(QStringLiteral("Внимание! В декларации более одного товара!")));
    module.decl_reg->Post();
}

// --- country rates of goods items ----------------------------------------------

TEST_F(MainSheetRules, TheTradingCountryRefreshesTheGoodsItemsCountryRates)
{
    ref.countryRate = {{QStringLiteral("MIN"), 5.0}, {QStringLiteral("TYPEMIN"), QStringLiteral("1")}};
    struct TCase
    {
        const char *origin;
        const char *dispatch;
        bool row;
    };
    // The trading country is CN in all the cases. With dispatch from CN, a US item gets a rate row
    // and a VN item does not; the VN item gets one when it is also dispatched from VN. An item of
    // CN origin gets none.
    for (const TCase &c : {TCase{"US", "CN", true}, TCase{"VN", "VN", true}, TCase{"VN", "CN", false},
                           TCase{"CN", "CN", false}}) {
        SCOPED_TRACE(c.origin);
        // Each pass builds a declaration with the same number, so the rows of the previous pass
        // have to go first.
        restart();
        declaration(s_import, 1, {{QStringLiteral("G15A"), QLatin1String(c.dispatch)}},
                    {{QStringLiteral("G33"), QStringLiteral("8703231981")},
                     {QStringLiteral("G34"), QLatin1String(c.origin)}});
        // The old row has PRZ 1. A count of 0 proves that it was deleted, and a PRZ of 30 that the
        // row found is a new one.
        append(module.DoblistCC,
               {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 1}, {QStringLiteral("PRZ"), 1}});
        type(module.Decl, "G11", QStringLiteral("156"));
        // Stops the test on a wrong count, so PRZ is not read from a table without rows.
        ASSERT_EQ(module.DoblistCC->RecordCount(), c.row ? 1 : 0) << "the old rows go in every case";
        if (c.row) {
            EXPECT_EQ(module.DoblistCC->FieldByName(QStringLiteral("PRZ"))->AsInteger(), 30);
        }
    }
}

// --- helper routines -----------------------------------------------------------

TEST_F(MainSheetRules, DtsKindsAndMethodCodes)
{
    declaration(s_import, 2);
    struct TCase
    {
        int form, flags;
        const char *g451;
        int kind;
        const char *code;
    };
    // The lower flag bits stand for the methods in order: 1 gives "1", 2 gives "2" and 8 gives
    // "4". In 0x21 the bit 0x20 stands for method 6 and 1 for its base, so the code is "6" unless
    // G451 says "1". With 0x40 the code is "6" even though G451 holds "5".
    for (const TCase &c : {TCase{4, 8, "", 12, "4"}, TCase{3, 0x21, "", 7, "6"}, TCase{3, 0x21, "1", 7, "1"},
                           TCase{1, 1, "", 0, "1"}, TCase{2, 2, "", 1, "2"}, TCase{2, 0x40, "5", 3, "6"},
                           TCase{5, 1, "", 12, ""}}) {
        // Form and flags in one number: form 4 with flags 8 traces as 4008. Both 0x21 cases trace
        // as 3033 and differ only in G451.
        SCOPED_TRACE(c.form * 1000 + c.flags);
        // Closing and creating the data set again empties it, so the DTS of this case is the only
        // one.
        module.dts->Close();
        module.dts->CreateDataSet();
        append(module.dts, {{QStringLiteral("ND"), s_nd},
                            {QStringLiteral("Form"), c.form},
                            {QStringLiteral("Method"), c.flags}});
        module.PushChangeLock(true); // the method as given, without the DTS rules of G451
        edit(module.Doblist, {{QStringLiteral("G451"), QLatin1String(c.g451)}});
        module.PopChangeLock();
        EXPECT_EQ(GetDtsKind(module.dts, module.Doblist), c.kind);
        EXPECT_EQ(GetDtsMethodCode(false), QLatin1String(c.code));
    }
    module.dts->Close();
    module.dts->CreateDataSet();
    EXPECT_TRUE(GetDtsMethodCode(false).isEmpty()) << "no DTS";
    // A null table is a valid argument and counts as not being form 2.
    EXPECT_FALSE(IsDtsForm2(nullptr));
}

TEST_F(MainSheetRules, TextsAndNumbersOfTheHelperRoutines)
{
    EXPECT_EQ(FormatMethodText(0x40, QString()), QStringLiteral("6"));
    EXPECT_EQ(FormatMethodText(0x40, QStringLiteral("2")), QStringLiteral("6(2)"));
    // 0x24 is 0x20 for method 6 plus 0x04 for its base 3, hence "6(3)". With 0x40 the base is not
    // in the flags and comes from the second argument, if given.
    EXPECT_EQ(FormatMethodText(0x24, QString()), QStringLiteral("6(3)"));
    EXPECT_EQ(FormatMethodText(0, QString()), QStringLiteral("0"));
    // Both ends count, so 10 to 15 makes 6, and the letters in front are skipped. A reversed range
    // gives 0, and a text without digits counts as 0, so 0 to 3 makes 4.
    EXPECT_EQ(CountNumberRange(QStringLiteral("AB0010"), QStringLiteral("AB0015")), 6);
    EXPECT_EQ(CountNumberRange(QStringLiteral("15"), QStringLiteral("10")), 0);
    EXPECT_EQ(CountNumberRange(QStringLiteral("нет"), QStringLiteral("3")), 4);
    EXPECT_TRUE(IsCodeIn2710Group(QStringLiteral("2710198200")));
    // The group reaches beyond codes starting with 2710: 2902300000 belongs to it, and within 3403
    // the code with 19 does while the one with 11 does not.
    EXPECT_TRUE(IsCodeIn2710Group(QStringLiteral("2902300000")));
    EXPECT_FALSE(IsCodeIn2710Group(QStringLiteral("3403110000")));
    EXPECT_TRUE(IsCodeIn2710Group(QStringLiteral("3403190000")));
    // The last day of the old rules and the first day of the new ones.
    EXPECT_FALSE(UseNew47RubRules(QDate(2020, 7, 31)));
    EXPECT_TRUE(UseNew47RubRules(QDate(2020, 8, 1)));
    // The values fit one item on the first page and up to three on each further one: 4 items need
    // 1 + 1 pages, and a fifth opens a third page.
    EXPECT_EQ(Tdd::PagesForItems(1), 1);
    EXPECT_EQ(Tdd::PagesForItems(4), 2);
    EXPECT_EQ(Tdd::PagesForItems(5), 3);
    EXPECT_EQ(FormatCargoPlaces(3), QStringLiteral("П/МЕСТ:3"));
}

TEST_F(MainSheetRules, G451AndG452FromTheDts)
{
    declaration(s_import, 2, {}, {{QStringLiteral("G451"), QStringLiteral("6")}});
    // 0x0C holds the bits of methods 3 (0x04) and 4 (0x08), and the lower method is the one
    // written.
    SetG452FromMethodFlags(0x0C);
    EXPECT_EQ(text(module.Doblist, "G452"), QStringLiteral("3"));
    EXPECT_TRUE(CanFillG451FromDts());
    edit(module.Doblist, {{QStringLiteral("G451"), QStringLiteral("73")}});
    // The answer depends on the current item: "73" in G451 of item 1 blocks the filling, while
    // item 2 still has the "6" it was created with.
    EXPECT_FALSE(CanFillG451FromDts());
    module.Doblist->Next();
    EXPECT_TRUE(CanFillG451FromDts()) << "goods item 2";
}

TEST_F(MainSheetRules, TheRegistrationNumberPrefixFollowsTheDate)
{
    declaration(s_import, 1, {{QStringLiteral("G07"), QStringLiteral("10702020/010125/0000007")}});
    module.Decl->Edit();
    // The sheet must be in edit state already. The post code stays, the date becomes 040325, and
    // the serial number 0000007 is dropped because it belonged to the old number.
    SetG07Prefix(QDate(2025, 3, 4));
    EXPECT_EQ(text(module.Decl, "G07"), QStringLiteral("10702020/040325/"));
    // With G07 empty the post can come only from the setting, where the short "107" is filled up
    // with zeros on the right to eight digits.
    module.Decl->FieldByName(QStringLiteral("G07"))->Clear();
    setSetting("ДекларантТаможенныйПост", "107");
    SetG07Prefix(QDate(2025, 3, 4));
    EXPECT_EQ(text(module.Decl, "G07"), QStringLiteral("10700000/040325/"));
    module.Decl->Post();
}

TEST_F(MainSheetRules, ATransitImportLosesTheBoxesOfItsGroups)
{
    declaration(s_import, 1,
                {{QStringLiteral("G022"), QStringLiteral("ОТПРАВИТЕЛЬ")},
                 {QStringLiteral("G251"), QStringLiteral("30")},
                 {QStringLiteral("G06"), QStringLiteral("2")}});
    // The helper starts with both flags on; turning isPerevozka off leaves the transit alone,
    // which is the case that loses boxes.
    edit(module.decl_reg, {{QStringLiteral("isVTT"), true}, {QStringLiteral("isPerevozka"), false}});
    // Two neighbouring rows of box 21 check that deleting one does not skip the next.
    for (const char *ngr : {"18", "21", "21"})
        append(module.Decl_dkd, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NGR"), QLatin1String(ngr)}});
    module.SecondaryDocs()->ClearGraphsByDeclType();
    EXPECT_TRUE(text(module.Decl, "G022").isEmpty());
    EXPECT_TRUE(text(module.Decl, "G251").isEmpty());
    EXPECT_EQ(text(module.Decl, "G06"), QStringLiteral("2")) << "group 6 stays";
    EXPECT_EQ(module.Decl_dkd->RecordCount(), 1) << "only the box-18 row stays";
    // The routine must post its own edit of the sheet and not leave it open.
    EXPECT_EQ(module.Decl->State(), dsBrowse);
}

// --- sheet filling -------------------------------------------------------------

TEST_F(MainSheetRules, SheetValuesOverwriteOnlyPlaceholdersWhenAsked)
{
    // -1 is a placeholder, which counts as not yet filled.
    declaration(s_import, 1, {{QStringLiteral("G05"), -1}});
    // The fourth argument limits writing to placeholders: -1 gives way to 3, but 3 does not give
    // way to 4.
    SetSheetFieldValue(s_import, QStringLiteral("G05"), QStringLiteral("3"), true, QString(), 0);
    EXPECT_EQ(text(module.Decl, "G05"), QStringLiteral("3"));
    SetSheetFieldValue(s_import, QStringLiteral("G05"), QStringLiteral("4"), true, QString(), 0);
    EXPECT_EQ(text(module.Decl, "G05"), QStringLiteral("3")) << "no placeholder any more";
    // The field belongs to decl_reg although the caller names no table, and writing its code also
    // fills the country name.
    SetSheetFieldValue(s_import, QStringLiteral("G0831"), QStringLiteral("156"), false, QString(), 0);
    EXPECT_EQ(text(module.decl_reg, "G0831N"), QStringLiteral("КИТАЙ"));
    SetSheetFieldValue(s_import, QStringLiteral("G0831AA"), QStringLiteral("840"), false, QString(), 0);
    EXPECT_EQ(text(module.decl_reg, "G0831AN"), QStringLiteral("США"));
    noFill(s_import, "ctG05");
    // Overwriting is allowed by the argument here, so the old value can only be due to the
    // settings row.
    SetSheetFieldValue(s_import, QStringLiteral("G05"), QStringLiteral("9"), false, QString(), 0);
    EXPECT_EQ(text(module.Decl, "G05"), QStringLiteral("3")) << "the settings forbid it";
}

TEST_F(MainSheetRules, Type252InvoiceValueIsQuantityTimesPrice)
{
    declaration(
        252, 1, {},
        {{QStringLiteral("G315C"), 10.0}, {QStringLiteral("G45D"), 2.5}, {QStringLiteral("G38"), 4.0}});
    // 10 * 2.5 gives 25. Once G315C is empty, G38 serves as the quantity and 4 * 2.5 gives 10.
    module.SecondaryDocs()->SetG42ForType252();
    EXPECT_EQ(text(module.Doblist, "G42"), QStringLiteral("25"));
    // The call above may have left the row in edit state, so an edit is opened only if needed.
    if (!IsEditState(module.Doblist->State()))
        module.Doblist->Edit();
    module.Doblist->FieldByName(QStringLiteral("G315C"))->Clear();
    module.SecondaryDocs()->SetG42ForType252();
    EXPECT_EQ(text(module.Doblist, "G42"), QStringLiteral("10"));
    module.Doblist->Post();
}

TEST_F(MainSheetRules, ThePricePaidIsWrittenAgainOnlyWhenForced)
{
    declaration(s_import, 1, {{QStringLiteral("G542"), QDate(2025, 1, 10)}});
    append(module.dts_dob, {{QStringLiteral("ND"), s_nd},
                            {QStringLiteral("D32"), 1},
                            {QStringLiteral("D113KV"), QStringLiteral("USD")}});
    // The price is converted into the currency of the DTS row, D113KV: 160 * 100 / 80 gives 200
    // USD.
    SetDtsPricePaid(QStringLiteral("160"), QStringLiteral("EUR"), false);
    EXPECT_EQ(text(module.dts_dob, "D111"), QStringLiteral("200")) << "160 EUR at 100 / 80";
    module.dts_dob->Post();
    int changes = 0;
    // Counts writes to D111. An equal price is not written again without the last argument, while
    // forcing writes it even though the amount is the same.
    module.dts_dob->FieldByName(QStringLiteral("D111"))->OnChange = [&](TField *) { ++changes; };
    SetDtsPricePaid(QStringLiteral("160"), QStringLiteral("EUR"), false);
    EXPECT_EQ(changes, 0);
    SetDtsPricePaid(QStringLiteral("160"), QStringLiteral("EUR"), true);
    EXPECT_EQ(changes, 1);
    module.dts_dob->Post();
}

TEST_F(MainSheetRules, DtsBox9ComesFromGraphAOrBWithItsAddressesReplaced)
{
    loadConditions({{s_import, 6}});
    declaration(s_export, 1,
                {{QStringLiteral("G093"), QStringLiteral("АДРЕС 9")},
                 {QStringLiteral("G083"), QStringLiteral("АДРЕС 8")}});
    append(module.dts, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("Form"), 1}});
    append(module.DtsAddr, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NGR"), QStringLiteral("D09")}});
    for (const char *ngr : {"G09", "G09", "G08"})
        append(module.DeclAddr, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NGR"), QLatin1String(ngr)}});
    // The two last arguments name the boxes for graph A and graph B. An export takes the second,
    // box 9, for both the address text and the rows.
    FillDtsEntityFromDecl(QStringLiteral("09"), QStringLiteral("08"), QStringLiteral("09"));
    EXPECT_EQ(text(module.dts, "D093"), QStringLiteral("АДРЕС 9")) << "export: graph B";
    // The count tells the cases apart: a kept old row would make 3, and the rows of box 8 would
    // make 1.
    EXPECT_EQ(module.DtsAddr->RecordCount(), 2) << "the old row replaced by the graph's two";
}

// --- box 36 ----------------------------------------------------------------------

class GoodsPreferences : public MainSheetRules
{
protected:
    // An import goods item from the country with a duty and a preference code in G362.
    void importItem(const QDate &date, const char *country, const char *g362 = "ОО")
    {
        // One country serves as trading country, dispatch and origin, so the outcome hangs on that
        // country and the date. The duty of 10 gives a preference something to reduce.
        declaration(s_import, 1,
                    {{QStringLiteral("G542"), date},
                     {QStringLiteral("G11"), QLatin1String(country)},
                     {QStringLiteral("G15A"), QLatin1String(country)}},
                    {{QStringLiteral("G33"), QStringLiteral("8703231981")},
                     {QStringLiteral("G34"), QLatin1String(country)},
                     {QStringLiteral("Imp"), 10.0},
                     {QStringLiteral("G361"), QStringLiteral("ОО")},
                     {QStringLiteral("G362"), QString::fromUtf8(g362)}});
    }
};

TEST_F(GoodsPreferences, SerbiaAsksForFreeTradeBeforeTheTenthOfJuly2021AndForСБFromThen)
{
    importItem(QDate(2021, 7, 9), "RS");
    answers.answer(idYes);
    FillGoodsPreferences(true);
    EXPECT_TRUE(answers.texts().last().contains(QStringLiteral("поставить преференцию «ЛЛ» по пошлине?")));
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("ЛЛ"));

    // Only the date moves on by one day, with the same item, so the different question comes from
    // the date alone.
    edit(module.Decl, {{QStringLiteral("G542"), QDate(2021, 7, 10)}});
    answers.answer(idNo);
    FillGoodsPreferences(true);
    EXPECT_TRUE(answers.texts().last().contains(QStringLiteral("Поставить преференцию \"СБ\" по пошлине?")));
    // ЛЛ is left over from the first half of the test.
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("ЛЛ")) << "No keeps the code";
}

TEST_F(GoodsPreferences, IranAndMongoliaTakeTheirCodesByDate)
{
    struct TCase
    {
        const char *country;
        QDate date;
        const char *code;
    };
    ref.tables[QStringLiteral("DoblistCC")];
    // Each pair of dates stands on both sides of a change: for Iran ИР gives way to ИЕ on 15 May
    // 2025, for Mongolia ТИ to МЕ on 22 August 2026.
    for (const TCase &c : {TCase{"IR", QDate(2025, 5, 14), "ИР"}, TCase{"IR", QDate(2025, 5, 15), "ИЕ"},
                           TCase{"MN", QDate(2026, 8, 21), "ТИ"}, TCase{"MN", QDate(2026, 8, 22), "МЕ"}}) {
        SCOPED_TRACE(c.code);
        // Also clears DoblistCC, so a rate row from one Mongolian case cannot serve the next.
        restart();
        importItem(c.date, c.country);
        // Mongolia needs a country rate below the duty
        if (c.country == std::string_view("MN"))
            append(module.DoblistCC, {{QStringLiteral("ND"), s_nd},
                                      {QStringLiteral("G32"), 1},
                                      {QStringLiteral("typemin"), QStringLiteral("3")},
                                      {QStringLiteral("min"), 5.0}});
        answers.answer(idYes);
        FillGoodsPreferences(true);
        EXPECT_EQ(text(module.Doblist, "G362"), QString::fromUtf8(c.code));
    }
}

TEST_F(GoodsPreferences, WithoutQuestionsNoDefaultIsWrittenAndNothingIsAsked)
{
    importItem(QDate(2025, 1, 10), "RS", "--");
    edit(module.Doblist, {{QStringLiteral("ImpPref"), QStringLiteral("ЛЛ")}});
    // With questions turned off a preference already known from ImpPref may still replace "--".
    FillGoodsPreferences(false);
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("ЛЛ")) << "from ImpPref";
    EXPECT_TRUE(answers.texts().isEmpty());
    edit(module.Doblist,
         {{QStringLiteral("ImpPref"), QString()}, {QStringLiteral("G362"), QStringLiteral("--")}});
    // With ImpPref empty there is no source left, and "--" stays instead of a default code.
    FillGoodsPreferences(false);
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("--"));
}

TEST_F(GoodsPreferences, ACisItemWithAnEmptyDocumentedPreferenceAsksNothing)
{
    // 112 is the numeric code of BY. A row that exists with an empty PREF settles the matter
    // without a question, unlike having no row at all.
    ref.coefficients = {
        {{QStringLiteral("TYPEMIN"), QStringLiteral("112")}, {QStringLiteral("PREF"), QString()}}};
    importItem(QDate(2025, 1, 10), "BY");
    edit(module.Decl, {{QStringLiteral("G11"), QStringLiteral("KZ")}});
    FillGoodsPreferences(true);
    EXPECT_TRUE(answers.texts().isEmpty());
    // With the row gone the same item is asked about, and Yes writes ЭР.
    ref.coefficients.clear();
    answers.answer(idYes);
    FillGoodsPreferences(true);
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("ЭР")) << "the CIS question";
}

TEST_F(GoodsPreferences, AnExportToTheUnionDependsOnTheStuffCode)
{
    declaration(
        s_export, 1,
        {{QStringLiteral("G17A"), QStringLiteral("BY")}, {QStringLiteral("G11"), QStringLiteral("KZ")}},
        {{QStringLiteral("G33"), QStringLiteral("8703231981")},
         {QStringLiteral("Exp"), 5.0},
         {QStringLiteral("G362"), QStringLiteral("ОО")},
         {QStringLiteral("Stuff"), QStringLiteral("1111")}});
    // "1111" begins with 111 but is a different code, so a match on the beginning would be wrong.
    // The later "111 " with its trailing space does match.
    FillGoodsPreferences(true);
    EXPECT_TRUE(answers.texts().isEmpty()) << "1111 is not in the union";
    edit(module.Doblist, {{QStringLiteral("Stuff"), QStringLiteral("111 ")}});
    answers.answer(idYes);
    FillGoodsPreferences(true);
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("ПН"));
}

TEST_F(GoodsPreferences, ATypeOfNeitherImportNorExportAsksNothing)
{
    // The direction number 5 is neither that of an import nor that of an export, so the routine
    // has nothing to ask.
    loadConditions({{77, 5}});
    declaration(77, 1, {},
                {{QStringLiteral("G33"), QStringLiteral("8703231981")},
                 {QStringLiteral("G362"), QStringLiteral("ЗЗ")}});
    FillGoodsPreferences(true);
    EXPECT_TRUE(answers.texts().isEmpty());
}

// Under one rows cache every look-up of a code gives the same row, and the
// rule keeps the texts of the row it asked last: each item still writes its
// own country's letters and name and asks the special duty by its own code.
TEST_F(GoodsPreferences, EachOriginUnderOneRowsCacheWritesItsOwnCountry)
{
    declaration(s_import, 3, {{QStringLiteral("G542"), QDate(2025, 1, 10)}});
    QStringList asked;
    // Stands in for the special duty look-up and records the country it is given. The list it
    // writes to is local, so the hook is of use only within this test.
    DeclRefData().SpecialDutyCheck = [&asked](const QString &, const QString &, const QString &country,
                                              const QDate &) -> std::optional<int> {
        asked << country;
        return 1;
    };
    // The cache works for as long as this object lives, which here covers all three edits.
    const TDeclRefRowsCache rows;
    struct TCase
    {
        int g32;
        const char *entered, *letters, *name;
    };
    // The third item returns to CN after VN, so texts kept from the previous look-up would show up
    // as ВЬЕТНАМ.
    for (const TCase &c :
         {TCase{1, "cn", "CN", "КИТАЙ"}, TCase{2, "vn", "VN", "ВЬЕТНАМ"}, TCase{3, "CN", "CN", "КИТАЙ"}}) {
        SCOPED_TRACE(c.g32);
        ASSERT_TRUE(module.Doblist->Locate(QStringLiteral("G32"), c.g32, {}));
        type(module.Doblist, "G34", QString::fromUtf8(c.entered));
        EXPECT_EQ(text(module.Doblist, "G34"), QString::fromUtf8(c.letters));
        EXPECT_EQ(text(module.Doblist, "G31_13"), QString::fromUtf8(c.name));
    }
    // The duty is asked by the numeric code, not by the letters entered, and exactly once per
    // item.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("156"), QStringLiteral("704"), QStringLiteral("156")}));
}

TEST_F(GoodsPreferences, AnUnknownCountryOfOriginLeavesBox36AsItWas)
{
    importItem(QDate(2025, 1, 10), "CN", "ГГ");
    // The failed look-up ends the rule before box 36 is touched: one message appears and the
    // preference stays ГГ.
    type(module.Doblist, "G34", QStringLiteral("ZZ"));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Код страны (ZZ) не найден в справочнике!")});
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("ГГ"));
}

} // namespace
