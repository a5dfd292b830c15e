// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/fieldsettings.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/declfieldvalues.h"
#include "exchange/unload/dtsfieldvalues.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadsequence.h"

#include <cmath>
#include <optional>
#include <utility>

namespace {

// These tests pin down the values that an unload writes for a field name, and how configuration
// rows carry those values into DBF files. The first cases ask a field-value function for one name
// at a time while declare() sets up the declaration, goods and card rows it reads. The DTS cases
// mostly pass small in-memory tables instead, and the last cases run CopyFieldsByUnloadConfig and
// look at the record bytes, the receivers' events and the collected problems. Several functions
// depend on state outside their arguments, namely the current table row, the sheet counters, the
// settings and the problem list, so the order of set-up and calls matters.
class UnloadValues : public ::testing::Test, public TUnloadWorkplace
{
protected:
    // The value a field-value function gives; an invalid QVariant when it does not serve the name.
    static QVariant served(const TUnloadFieldValueFunc &f, const char *name, TDataSet *source = nullptr)
    {
        QVariant value;
        bool ok = true;
        // A refusal returns a marker text, so it stays distinct from a name that was handled but
        // left without a value, which returns the untouched invalid QVariant. The ok flag is not
        // passed on.
        if (!f(QLatin1String(name), value, ok, source))
            return QVariant(QStringLiteral("<not handled>"));
        return value;
    }
};

// Must stay the same text as the marker that served() returns, because the tests compare the two
// by value.
const QVariant s_notHandled(QStringLiteral("<not handled>"));

} // namespace

TEST_F(UnloadValues, TheAlternativePartyGoesUnderTheMainNames)
{
    // The third argument is the number of goods items. Main and alternative fields get different
    // texts here, so each result shows which of the two it was taken from.
    declare(QStringLiteral("A"),
            {{QStringLiteral("G022"), QStringLiteral("ГЛАВНЫЙ")},
             {QStringLiteral("G022A"), QStringLiteral("ДРУГОЙ")},
             {QStringLiteral("G082A"), QStringLiteral("ДРУГОЙ 8")},
             {QStringLiteral("G092"), QStringLiteral("ДЕКЛАРАНТ")},
             {QStringLiteral("G092A"), QStringLiteral("ДРУГОЙ 9")}},
            0,
            {{QStringLiteral("G023APOST"), QStringLiteral("123456")},
             {QStringLiteral("G093STREET"), QStringLiteral("ул. Ленина")},
             {QStringLiteral("G0931A"), QStringLiteral("BY")},
             {QStringLiteral("G08OKTMO"), QStringLiteral("45000000")},
             {QStringLiteral("G08AOKTMO"), QStringLiteral("46000000")}});
    // With G022A filled, the name G022 returns the A value, and the address part follows the same
    // party: G023POST is read from G023APOST.
    EXPECT_EQ(served(DeclHeadFieldValue, "G022"), QStringLiteral("ДРУГОЙ"));
    EXPECT_EQ(served(DeclHeadFieldValue, "G023POST"), QStringLiteral("123456"));
    EXPECT_EQ(served(DeclHeadFieldValue, "G092"), QStringLiteral("ДРУГОЙ 9"));
    // The exchange works both ways for box 9: G092 yields the alternative and G092A yields the
    // main one, so neither text is lost.
    EXPECT_EQ(served(DeclHeadFieldValue, "G092A"), QStringLiteral("ДЕКЛАРАНТ"));
    // G093ASTREE is the name cut to ten characters, the longest a DBF field name can be, while the
    // source field is G093STREET.
    EXPECT_EQ(served(DeclHeadFieldValue, "G093ASTREE"), QStringLiteral("ул. Ленина"));
    EXPECT_EQ(served(DeclHeadFieldValue, "G0931"), QStringLiteral("BY"));
    // the address parts go by box number and "A": the character positions of
    // the box fields found no field and sent an empty value
    EXPECT_EQ(served(DeclHeadFieldValue, "G08OKTMO"), QStringLiteral("46000000"));
    // Without an alternative party the function refuses the name instead of returning the main
    // value itself, even though G022 and G08OKTMO are both filled.
    declare(QStringLiteral("B"), {{QStringLiteral("G022"), QStringLiteral("ГЛАВНЫЙ")}}, 0,
            {{QStringLiteral("G08OKTMO"), QStringLiteral("45000000")}});
    EXPECT_EQ(served(DeclHeadFieldValue, "G022"), s_notHandled) << "the configured source is used";
    EXPECT_EQ(served(DeclHeadFieldValue, "G08OKTMO"), s_notHandled);
}

TEST_F(UnloadValues, HeadRulesFollowTheirSettings)
{
    // The expected values below depend on these two fields and on settings that the test has not
    // touched yet.
    declare(
        QStringLiteral("A"),
        {{QStringLiteral("G221"), QStringLiteral("643")}, {QStringLiteral("G16"), QStringLiteral("РАЗНЫЕ")}},
        0);
    EXPECT_EQ(served(DeclHeadFieldValue, "G23"), QVariant(0));
    EXPECT_EQ(served(DeclHeadFieldValue, "G161"), QStringLiteral("00"));
    EXPECT_EQ(served(DeclHeadFieldValue, "G160"), QVariant()) << "handled, no value";
    EXPECT_EQ(served(DeclHeadFieldValue, "NUM_VER"), QStringLiteral("04.00.04"));
    // One stored number feeds three names. ND gives it whole, G072 reads the middle part 010125 as
    // day, month and year, which is 1 January 2025, and G073 gives the last part 0000001.
    SetUnloadDeclNumber(QStringLiteral("10702030/010125/0000001"));
    EXPECT_EQ(served(DeclHeadFieldValue, "ND"), QStringLiteral("10702030/010125/0000001"));
    EXPECT_EQ(served(DeclHeadFieldValue, "G072"), QVariant(QDate(2025, 1, 1)));
    EXPECT_EQ(served(DeclHeadFieldValue, "G073"), QStringLiteral("0000001"));
    EXPECT_EQ(served(DeclHeadFieldValue, "COMPLECTBL"), QStringLiteral("3"));
    // The settings are consulted on each request, so a change made in the middle of the test shows
    // in the very next call.
    TDmSettings::set("ВыгружатьНульЕслиРубли2", "Нет");
    TDmSettings::set("ВыгружатьКод00ДляРазныхСтран", "Нет");
    // The two settings switch off differently: G23 becomes a refused name, whereas G161 is still
    // handled but carries no value.
    EXPECT_EQ(served(DeclHeadFieldValue, "G23"), s_notHandled);
    EXPECT_EQ(served(DeclHeadFieldValue, "G161"), QVariant());
}

TEST_F(UnloadValues, TheRegistrationNumberOfTheDeclaration)
{
    // Each pair is a declaration type and a condition number. Type 903 gets both 13 and 36 to show
    // that the second cancels the effect of the first.
    typeConditions({{901, 41}, {902, 13}, {903, 13}, {903, 36}});
    // Each case gives the stored G07, the declaration type and the number expected. A G07 shorter
    // than the full 23 characters, such as the 17 of 10702030/010125/1, contributes only its
    // office.
    const struct
    {
        const char *g07;
        int type;
        const char *number;
    } cases[] = {
        {"10702030/010125/0000001", 0, "10702030/010125/0000001"}, // 23 characters: as stored
        {"", 0, "10702020/050225/0000123"},
        {"10702030/010125/1", 0, "10702030/050225/0000123"}, // the office of G07, the rest built
        {"", 901, "10702020/050225/5000123"},                // condition 41: the tail starts with 5
        {"", 902, "10702020/050295/0000123"},                // condition 13: the 14th character is 9
        {"", 903, "10702020/050225/0000123"},                // but not with condition 36
    };
    // Every case declares its own ND by way of the suffix, so the loop never declares the same key
    // twice.
    int n = 0;
    for (const auto &c : cases) {
        const QString nd = QStringLiteral("10702020/050225/0000123-%1").arg(++n);
        // G542 supplies the middle part of a built number: 5 February 2025 becomes 050225.
        declare(nd,
                {{QStringLiteral("G07"), QString::fromUtf8(c.g07)},
                 {QStringLiteral("TYP_DCL"), c.type},
                 {QStringLiteral("G542"), QDate(2025, 2, 5)}},
                0);
        // the tail is the part of ND after its last "/"
        m.Decl->Edit();
        // The suffix used for the key would otherwise end up in the tail, giving 0000123-1 instead
        // of 0000123. The change stays in the edit buffer, which is what GetDeclarationNumber
        // reads.
        m.Decl->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("10702020/050225/0000123"));
        // For type 902 the 14th character of 10702020/050225/0000123 is the second 2 of 050225,
        // hence 050295. For type 901 the first digit of the tail is replaced, so 0000123 becomes
        // 5000123.
        EXPECT_EQ(GetDeclarationNumber(), QString::fromUtf8(c.number)) << c.g07 << " " << c.type;
        // Drops the edit, so the row keeps its suffixed key and the next case does not start with
        // a pending change.
        m.Decl->Cancel();
    }
}

TEST_F(UnloadValues, GoodsItemRules)
{
    // The callback receives the goods item number. Items 1 and 2 differ on purpose in G34, G315CN2
    // and G312, and G362 is left unset for the box 36 checks.
    declare(QStringLiteral("A"), {}, 8, {}, [](int g, QVariantMap &row) {
        row.insert(QStringLiteral("G361"), QStringLiteral("ОО"));
        row.insert(QStringLiteral("G363"), QStringLiteral("Б"));
        row.insert(QStringLiteral("G364"), QStringLiteral("ЖЖ"));
        row.insert(QStringLiteral("G34"), g == 1 ? QStringLiteral("EU") : QStringLiteral("DE"));
        row.insert(QStringLiteral("G315CN2"), g == 1 ? QStringLiteral("Л.С.") : QStringLiteral("КВТ"));
        row.insert(QStringLiteral("G312"), g == 2 ? QString() : QStringLiteral("Описание товара"));
        row.insert(QStringLiteral("G312C"), QStringLiteral("- - ПРОЧИЕ"));
    });
    // Goods item number to expected sheet. The first sheet holds one item and the following ones
    // three: items 2 to 4 fall on sheet 2, 5 to 7 on sheet 3, and item 8 opens sheet 4. The pairs
    // sit at the edges of those groups.
    const QMap<int, int> sheets{{1, 1}, {2, 2}, {4, 2}, {5, 3}, {8, 4}};
    for (auto it = sheets.begin(); it != sheets.end(); ++it) {
        // The goods functions read the current row, so a failed Locate has to stop the test; going
        // on would check some other item.
        ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("G32"), it.key()));
        EXPECT_EQ(served(GoodsFieldValue, "G031"), QVariant(it.value())) << "goods item " << it.key();
    }
    // Back to item 1 after the sheet loop, which left the table on item 8. Here EU gives G340 the
    // value 2 and Л.С. gives G31_92 the value 251; item 2 has DE and КВТ and gets 1 and 214.
    m.Doblist->First();
    EXPECT_EQ(served(GoodsFieldValue, "G340"), QStringLiteral("2"));
    EXPECT_EQ(served(GoodsFieldValue, "G31_92"), QStringLiteral("251"));
    EXPECT_EQ(served(GoodsFieldValue, "G31_1"), QStringLiteral("Описание товара"));
    EXPECT_EQ(served(GoodsFieldValue, "RECTOVG"), QVariant(0));
    EXPECT_EQ(served(GoodsFieldValue, "RECTECHD"), QStringLiteral("0"));
    m.Doblist->Next();
    EXPECT_EQ(served(GoodsFieldValue, "G340"), QStringLiteral("1"));
    EXPECT_EQ(served(GoodsFieldValue, "G31_92"), QStringLiteral("214"));
    // Box 36 is joined from fixed-width parts: ОО, two blanks for the empty G362, Б and ЖЖ. The
    // blanks keep the later parts in their positions.
    EXPECT_EQ(served(GoodsFieldValue, "G36"), QStringLiteral("ОО  БЖЖ")) << "G362 empty: two blanks";
    // regression: the tariff's name G312C went out as box 31 in place of the typed G312
    EXPECT_EQ(served(GoodsFieldValue, "G31_1"), QStringLiteral("- - ПРОЧИЕ")) << "an empty box 31 only";
    // A part that is not output takes up no room at all, unlike an empty one, so the result
    // shrinks from seven characters to five.
    notOutput(QStringLiteral("ctG362"));
    EXPECT_EQ(served(GoodsFieldValue, "G36"), QStringLiteral("ООБЖЖ")) << "G362 not output: left out";
}

TEST_F(UnloadValues, DbrtovarTakesTheSenderFromBox8UnderCondition1)
{
    typeConditions({{904, 1}});
    declare(QStringLiteral("A"),
            {{QStringLiteral("TYP_DCL"), 904},
             {QStringLiteral("G022"), QStringLiteral("ОТПРАВИТЕЛЬ")},
             {QStringLiteral("G082"), QStringLiteral("ПОЛУЧАТЕЛЬ")}},
            1);
    // G022 is filled with the sender, yet the condition makes the goods item take box 8. Without
    // the condition row for type 904 this replacement would not be tested.
    EXPECT_EQ(served(GoodsFieldValue, "G022"), QStringLiteral("ПОЛУЧАТЕЛЬ"));
    declare(QStringLiteral("B"),
            {{QStringLiteral("TYP_DCL"), 904},
             {QStringLiteral("G082"), QStringLiteral("ПОЛУЧАТЕЛЬ")},
             {QStringLiteral("G082A"), QStringLiteral("ДРУГОЙ")}},
            1);
    // Both rules apply together: the condition leads to box 8, and there the alternative G082A
    // goes before G082.
    EXPECT_EQ(served(GoodsFieldValue, "G022"), QStringLiteral("ДРУГОЙ"));
}

TEST_F(UnloadValues, VehicleCardRules)
{
    declare(QStringLiteral("A"), {}, 1);
    dd->CardTs->Close();
    auto &card = *dd->CardTs;
    card.Open();
    // The card is never posted. The functions read the values from the pending row, and Cancel at
    // the end discards it.
    card.Append();
    card.FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("A"));
    card.FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    card.FieldByName(QStringLiteral("KODMRK"))->SetAsString(QStringLiteral("7"));
    card.FieldByName(QStringLiteral("STRIZG"))->SetAsString(QStringLiteral("DE"));
    card.FieldByName(QStringLiteral("IZGSTR"))->SetAsString(QStringLiteral("JP"));
    card.FieldByName(QStringLiteral("ZVET"))->SetAsString(QStringLiteral("101"));
    // A short code is padded with blanks on the left to three characters, so 7 becomes two blanks
    // and 7.
    EXPECT_EQ(served(VehicleCardFieldValue, "KODMRK"), QStringLiteral("  7"));
    // The two country fields cross over: STRIZG returns what is stored in IZGSTR and the other way
    // round. Two different countries are needed for the check to notice this.
    EXPECT_EQ(served(VehicleCardFieldValue, "STRIZG").toString(), QStringLiteral("JP"));
    EXPECT_EQ(served(VehicleCardFieldValue, "IZGSTR").toString(), QStringLiteral("DE"));
    // An empty text and a missing value are different results: LISTCOL gives an empty string,
    // while D_UNLOADBL below is handled with an invalid QVariant.
    EXPECT_EQ(served(VehicleCardFieldValue, "LISTCOL"), QString());
    EXPECT_EQ(served(VehicleCardFieldValue, "D_UNLOADBL"), QVariant()) << "empty: no value";
    card.Cancel();
}

TEST_F(UnloadValues, DtsMethodNumbers)
{
    // Both goods items start at method 6, which matters only for flag 0x40, where the method is
    // taken from the goods rows.
    declare(QStringLiteral("A"), {}, 2, {}, [](int, QVariantMap &row) {
        row.insert(QStringLiteral("IsDts"), true);
        row.insert(QStringLiteral("G451"), QStringLiteral("6"));
    });
    // Asks one field for a header with the given method flags. The line and goods tables are null,
    // so the goods methods come from the workplace's own goods table, as the row inserted further
    // down shows.
    const auto nmet = [](int flags, const char *field) {
        // The flags are stored as decimal text, so 0x22 goes in as 34. Bit 0x02 stands for method
        // 2 and bit 0x20 for method 6.
        const auto head = UnloadMem({{"ND", ftString}, {"Form", ftInteger}, {"Method", ftString}},
                                    {{QStringLiteral("A"), 2, QString::number(flags)}});
        QVariant v;
        bool ok = true;
        DtsFieldValueFor(QLatin1String(field), v, ok, head.get(), nullptr, nullptr);
        return v.toString();
    };
    // With both bits set, method 6 goes to NMET and the method it is combined with goes to NMET6.
    // With 0x02 alone NMET is 2 and NMET6 stays empty.
    EXPECT_EQ(nmet(0x22, "NMET"), QStringLiteral("6"));
    EXPECT_EQ(nmet(0x22, "NMET6"), QStringLiteral("2"));
    EXPECT_EQ(nmet(0x02, "NMET"), QStringLiteral("2"));
    EXPECT_EQ(nmet(0x02, "NMET6"), QString());
    EXPECT_EQ(nmet(0x40, "NMET"), QStringLiteral("6")) << "every goods item at method 6";
    // A third item at another method makes the goods rows disagree, and NMET then shows two
    // asterisks in place of a single number.
    insert(m.Doblist, {{QStringLiteral("ND"), QStringLiteral("A")},
                       {QStringLiteral("G32"), 3},
                       {QStringLiteral("IsDts"), true},
                       {QStringLiteral("G451"), QStringLiteral("4")}});
    EXPECT_EQ(nmet(0x40, "NMET"), QStringLiteral("**")) << "one goods item at method 4";
}

TEST(DtsGoodsCounters, NumberTheSheetsAndLinesOfTheGoodsLines)
{
    // Asks for CH and CH1 for a number of records and joins them as sheet/line pairs, one pair per
    // record.
    const auto run = [](int flags, int records) {
        const auto head =
            UnloadMem({{"Form", ftInteger}, {"Method", ftString}}, {{2, QString::number(flags)}});
        // The same single line serves every record, so any change in the numbers comes from the
        // counters and not from the data.
        const auto lines = UnloadMem({{"D32", ftInteger}}, {{1}});
        // The counters are global and keep their values between calls, so each run has to set them
        // back to 1. Otherwise the second run would go on from the first.
        UnloadCounterCH() = 1;
        UnloadCounterCH1() = 1;
        QStringList out;
        for (int i = 0; i < records; ++i) {
            QVariant ch, ch1;
            bool ok = true;
            DtsGoodsFieldValueFor(QStringLiteral("CH"), ch, ok, nullptr, lines.get(), head.get(), false);
            DtsGoodsFieldValueFor(QStringLiteral("CH1"), ch1, ok, nullptr, lines.get(), head.get(), false);
            out << ch.toString() + u'/' + ch1.toString();
        }
        return out.join(u' ');
    };
    // Flag 32 puts each line on a new sheet, while flag 2 fills three lines before the sheet
    // number rises, so six records end at 3/3. Numbering starts at sheet 2 in both cases.
    EXPECT_EQ(run(32, 3), QStringLiteral("2/1 3/1 4/1"));
    EXPECT_EQ(run(2, 6), QStringLiteral("2/1 2/2 2/3 3/1 3/2 3/3"));
}

// Under method flag 0x40 the goods sheet (CH) and line (CH1) of an item come
// from the DTS goods list that the export's refresh lays out; they were
// counted line by line, whatever the item's method.
TEST(DtsGoodsCounters, FollowTheSheetLayoutUnderFlag40)
{
    const auto head = UnloadMem({{"ND", ftString}, {"Form", ftInteger}, {"Method", ftString}},
                                {{QStringLiteral("A"), 2, QStringLiteral("64")}});
    // items 1 and 2 by method 2 share a sheet, item 3 by method 4 has its own
    const auto goods =
        UnloadMem({{"G32", ftInteger}, {"IsDts", ftBoolean}, {"G451", ftString}, {"G452", ftString}},
                  {{1, true, QStringLiteral("2"), QString()},
                   {2, true, QStringLiteral("2"), QString()},
                   {3, true, QStringLiteral("4"), QString()}});
    // Has to run before any field is asked, since it builds the layout that CH and CH1 look up
    // under this flag.
    UnloadNeighbours().refreshDtsMethodData(head.get(), goods.get());
    QStringList out;
    for (int item : {1, 2, 3}) {
        const auto lines = UnloadMem({{"D32", ftInteger}}, {{item}});
        // Resetting the counters for every item shows that they do not decide the result: if they
        // did, all three items would get the same pair.
        UnloadCounterCH() = 1;
        UnloadCounterCH1() = 1;
        QVariant ch, ch1;
        bool ok = true;
        DtsGoodsFieldValueFor(QStringLiteral("CH"), ch, ok, goods.get(), lines.get(), head.get(), false);
        DtsGoodsFieldValueFor(QStringLiteral("CH1"), ch1, ok, goods.get(), lines.get(), head.get(), false);
        out << ch.toString() + u'/' + ch1.toString();
    }
    EXPECT_EQ(out.join(u' '), QStringLiteral("2/1 2/2 3/1"));
}

TEST(DtsMethodTables, MoveTheFormsFieldsIntoTheCommonOnes)
{
    // method 1 of form 3, and of form 1 with one and seven goods items
    const auto head = [](int form, int flags, bool equal) {
        // IsEQ is either 1 or empty, and the flags go in as decimal text, as in the other DTS
        // headers.
        return UnloadMem({{"Form", ftInteger}, {"Method", ftString}, {"IsEQ", ftString}},
                         {{form, QString::number(flags), equal ? QStringLiteral("1") : QString()}});
    };
    // Each text repeats the number of its own field, so a result tells directly which column it
    // was moved from.
    const auto lines = UnloadMem({{"D32", ftInteger},
                                  {"D18", ftString},
                                  {"D19", ftString},
                                  {"D22", ftString},
                                  {"D24", ftString},
                                  {"D11", ftString},
                                  {"D17A", ftString}},
                                 {{1, QStringLiteral("18"), QStringLiteral("19"), QStringLiteral("22"),
                                   QStringLiteral("24"), QStringLiteral("11"), QStringLiteral("17a")}});
    // Mind the argument order: this function takes goods, lines, header, whereas DtsFieldValueFor
    // takes header, lines, goods. All are data set pointers, so swapped arguments would still
    // compile.
    const auto value = [&](TDataSet *h, const char *field, TDataSet *goods = nullptr) {
        QVariant v;
        bool ok = true;
        const bool handled = DtsGoodsFieldValueFor(QLatin1String(field), v, ok, goods, lines.get(), h, false);
        return handled ? v : s_notHandled;
    };
    const auto form3 = head(3, 1, false);
    // Form 3 fills D17 from D18. D22 and D24 come out empty although the line has texts for them,
    // so they are blanked on purpose and not merely absent.
    EXPECT_EQ(value(form3.get(), "D17"), QStringLiteral("18"));
    EXPECT_EQ(value(form3.get(), "D22"), QString());
    EXPECT_EQ(value(form3.get(), "D24"), QString());
    // Method 6 blanks D12, D17A and D23. The names in the loop below are refused instead, even D24
    // and D11, which the line does contain.
    const auto method6 = head(2, 0x20, false);
    EXPECT_EQ(value(method6.get(), "D12"), QString());
    EXPECT_EQ(value(method6.get(), "D17A"), QString());
    EXPECT_EQ(value(method6.get(), "D23"), QString());
    for (const char *kept : {"D24", "D11", "D_MP"})
        EXPECT_EQ(value(method6.get(), kept), s_notHandled) << kept;
    const auto equal = head(1, 1, true);
    for (const auto &[items, extra] : {std::pair{7, 2}, std::pair{1, 0}}) {
        QList<QVariantList> rows;
        for (int i = 1; i <= items; ++i)
            rows << QVariantList{i, QString()};
        // Only the goods table changes between the passes while the line table keeps its one row,
        // so KOLDOPL must be counted from the goods: 2 for seven items and 0 for a single one.
        const auto goods = UnloadMem({{"G32", ftInteger}, {"G452", ftString}}, rows);
        QVariant v;
        bool ok = true;
        DtsFieldValueFor(QStringLiteral("KOLDOPL"), v, ok, equal.get(), lines.get(), goods.get());
        EXPECT_EQ(v, QVariant(extra)) << items << " goods items";
    }
}

TEST(DtsSuffixes, LatinizeAndCyrillizeTheLastLetter)
{
    // A letter with a Latin counterpart is replaced and upper-cased, as б to B and Ж to G. The
    // letter з has none and is only upper-cased, staying Cyrillic. Empty text and a bare digit
    // pass through unchanged.
    const struct
    {
        const char *text, *latin;
    } cases[] = {{"12б", "12B"}, {"12Ж", "12G"}, {"12з", "12З"}, {"", ""}, {"7", "7"}};
    for (const auto &c : cases) {
        EXPECT_EQ(LatinizeSuffix(QString::fromUtf8(c.text)), QString::fromUtf8(c.latin)) << c.text;
    }
    // The reverse direction also accepts a lower-case letter, and H, which has no Cyrillic
    // counterpart here, is left as it is.
    EXPECT_EQ(CyrillizeSuffix(QStringLiteral("12b")), QStringLiteral("12Б"));
    EXPECT_EQ(CyrillizeSuffix(QStringLiteral("12H")), QStringLiteral("12H"));
    const auto npoz = [](const char *text) {
        const auto position = UnloadMem({{"NPOZ", ftString}}, {{QString::fromUtf8(text)}});
        QVariant v;
        bool ok = true;
        return DtsPositionFieldValueFor(QStringLiteral("NPOZ"), v, ok, position.get()) ? v : s_notHandled;
    };
    // The limit is counted in characters and not in UTF-8 bytes: 12б has three and is converted,
    // 1а has two and is refused although it takes three bytes.
    EXPECT_EQ(npoz("12б"), QStringLiteral("12B"));
    EXPECT_EQ(npoz("1а"), s_notHandled) << "two characters go to the common function";
}

TEST(FieldToUnloadValue, PassesShownDigitsWithoutRounding)
{
    const auto t = UnloadMem({{"F", ftFloat}}, {{12.5}});
    // The expected text uses the separator from the format settings, since the shown text of a
    // float follows them; a fixed point or comma would tie the test to one locale.
    const QString sep = FormatSettings().decimalSeparator;
    EXPECT_EQ(FieldToUnloadValue(t->FieldByName(QStringLiteral("F"))),
              QVariant(QStringLiteral("12") + sep + u'5'));
    t->Edit();
    // A number this large would be shown with an exponent, so the result switches from text to the
    // double itself.
    t->FieldByName(QStringLiteral("F"))->SetAsFloat(1e20);
    EXPECT_EQ(FieldToUnloadValue(t->FieldByName(QStringLiteral("F"))).typeId(), QMetaType::Double)
        << "exponent notation: the number";
    // A null field pointer is allowed and gives an empty string, not an invalid QVariant.
    EXPECT_EQ(FieldToUnloadValue(nullptr), QVariant(QString()));
}

TEST_F(UnloadValues, TheConfigurationRowsDecideWhatIsWrittenAndSent)
{
    // G542 and G221 are left out so that the rows below meet an empty date and an empty text.
    declare(QStringLiteral("A"), {{QStringLiteral("G022"), QStringLiteral("ОТПРАВИТЕЛЬ")}}, 0,
            {{QStringLiteral("G0231"), QStringLiteral("RU")}});
    const QString name = QStringLiteral("PROBE.DBF");
    TDbfCreateOptions options;
    options.codePage = TCodePage::Cp1251;
    TDbfTable::Create(file(name),
                      {{QStringLiteral("OFF"), TDbfFieldType::Character, 20},
                       {QStringLiteral("EMPTYDATE"), TDbfFieldType::Date},
                       {QStringLiteral("EMPTYTEXT"), TDbfFieldType::Character, 20},
                       {QStringLiteral("NOWHERE"), TDbfFieldType::Character, 20},
                       {QStringLiteral("FROMREG"), TDbfFieldType::Character, 20}},
                      options)
        ->Close();
    // Output field, source field and whether the row is switched on. Each row stands for one
    // outcome, and NOTINFILE is deliberately missing from the file created above.
    const struct
    {
        const char *out, *in;
        bool active;
    } rows[] = {{"OFF", "G022", false},      {"EMPTYDATE", "G542", true}, {"EMPTYTEXT", "G221", true},
                {"NOWHERE", "NOSUCH", true}, {"FROMREG", "G0231", true},  {"NOTINFILE", "G022", true}};
    dd->UnloCFG->Open();
    for (const auto &r : rows) {
        dd->UnloCFG->Append();
        // The ARM number and the file name select the rows, so both must match the arguments of
        // CopyFieldsByUnloadConfig below.
        dd->UnloCFG->FieldByName(QStringLiteral("ARM"))->SetAsInteger(1);
        dd->UnloCFG->FieldByName(QStringLiteral("FILENAME"))->SetAsString(name);
        dd->UnloCFG->FieldByName(QStringLiteral("OUTFIELD"))->SetAsString(QLatin1String(r.out));
        dd->UnloCFG->FieldByName(QStringLiteral("INFIELD"))->SetAsString(QLatin1String(r.in));
        dd->UnloCFG->FieldByName(QStringLiteral("Out"))->SetAsBoolean(r.active);
        dd->UnloCFG->Post();
    }
    TUnloadDbf dbf(name, file(name), 0);
    dbf.Open(true);
    // Nothing is handed to the copy call: the receiver collects events merely by existing, so it
    // has to be constructed before the copy.
    TRecordingReceiver receiver;
    dbf.Append();
    CopyFieldsByUnloadConfig(
        dbf, m.Decl, 1, QString(), [] { return GetDeclType(); }, {}, name);
    dbf.Post();
    dbf.Close();
    // An empty text is still sent, unlike an empty date, which is why EMPTYTEXT is in the list and
    // EMPTYDATE is not.
    EXPECT_EQ(receiver.events,
              (QStringList{QStringLiteral("PROBE.DBF: EMPTYTEXT"), QStringLiteral("PROBE.DBF: FROMREG")}))
        << "off, an empty date, a source nowhere and a field not in the file are not sent";
    EXPECT_EQ(receiver.values.value(QStringLiteral("PROBE.DBF.FROMREG")), QVariantList{QStringLiteral("RU")});
    const std::unique_ptr<TDbfTable> written = read(name);
    const TDbfRecord r = written->ReadRecord(0);
    EXPECT_EQ(r.Value(u"FROMREG").toString(), QStringLiteral("RU"));
    EXPECT_TRUE(r.Value(u"OFF").toString().isEmpty());
    // The index counts from zero in the order of the file's fields, so 1 is EMPTYDATE.
    EXPECT_TRUE(r.IsNull(1)) << "EMPTYDATE";
    // A source that exists nowhere and an output field missing from the file are passed over
    // silently and not recorded as problems.
    EXPECT_TRUE(UnloadValueProblems().isEmpty());
}

// Without receivers a float goes into a number field as its value instead of
// its shown text: every value and number of decimals must give the bytes the
// text gives (the text is what the receivers get), the refused ones the same
// problems. Values of more than fifteen digits or six decimals, halves at the
// last decimal and numbers too long for a field are among them.
TEST_F(UnloadValues, AFloatWithoutReceiversWritesTheBytesOfItsShownText)
{
    const QString name = QStringLiteral("NUMBERS.DBF");
    TDbfCreateOptions options;
    options.codePage = TCodePage::Cp1251;
    // The numbers are width and decimals. N4 is narrow on purpose: its width of 4 includes the
    // sign and the point, so 100.0 already needs five characters.
    TDbfTable::Create(file(name),
                      {{QStringLiteral("N0"), TDbfFieldType::Numeric, 12, 0},
                       {QStringLiteral("N2"), TDbfFieldType::Numeric, 15, 2},
                       {QStringLiteral("N3"), TDbfFieldType::Numeric, 15, 3},
                       {QStringLiteral("N6"), TDbfFieldType::Numeric, 20, 6},
                       {QStringLiteral("N4"), TDbfFieldType::Numeric, 4, 1},
                       {QStringLiteral("TXT"), TDbfFieldType::Character, 30}},
                      options)
        ->Close();
    dd->UnloCFG->Open();
    // All outputs read the same source field, so every value is tried with each number of decimals
    // and as plain text.
    for (const char *out : {"N0", "N2", "N3", "N6", "N4", "TXT"}) {
        dd->UnloCFG->Append();
        dd->UnloCFG->FieldByName(QStringLiteral("ARM"))->SetAsInteger(1);
        dd->UnloCFG->FieldByName(QStringLiteral("FILENAME"))->SetAsString(name);
        dd->UnloCFG->FieldByName(QStringLiteral("OUTFIELD"))->SetAsString(QLatin1String(out));
        dd->UnloCFG->FieldByName(QStringLiteral("INFIELD"))->SetAsString(QStringLiteral("F"));
        dd->UnloCFG->FieldByName(QStringLiteral("Out"))->SetAsBoolean(true);
        dd->UnloCFG->Post();
    }
    const QList<double> values{0.125, 1.005, 2.675, -2.5, 1234.56 * 3, 0.1 + 0.2, 98765.9, 0.001, 0.0015,
                               0.0005, 1e-7, 999999999.5, 123456789.125, 1e9 + 0.25, 5e15, 1e20, 0, -0.0,
                               12.3456785, 7.0000005, 999.95, -999.95, 100, 0.45,
                               // a hair below a half: its fifteen shown digits round up, the value down
                               std::nextafter(0.125, 0.0), std::nextafter(2.5, 0.0),
                               std::nextafter(-2.5, 0.0), std::nextafter(1.0000005, 0.0)};
    QList<QVariantList> rows;
    for (const double v : values)
        rows.append(QVariantList{v});
    const auto source = UnloadMem({{"F", ftFloat}}, rows);
    const auto write = [&](bool receivers) {
        // The problem list outlives a run, so without clearing it the second run would also report
        // the problems of the first and the final comparison would fail.
        ClearUnloadValueProblems();
        // Present only in the run with receivers and destroyed when the lambda returns, so the
        // second run really has none.
        std::optional<TRecordingReceiver> receiver;
        if (receivers)
            receiver.emplace();
        TUnloadDbf dbf(name, file(name), 0);
        dbf.Open(true);
        QList<QByteArray> records;
        TUnloadConfigScope scope;
        for (source->First(); !source->Eof(); source->Next()) {
            dbf.Append();
            CopyFieldsByUnloadConfig(dbf, source.get(), 1, QString(), {}, {}, name);
            // The bytes are taken from the pending record, which is then cancelled. No record
            // reaches the file, so both runs start from the same state.
            records << dbf.EditRecord().Bytes();
            dbf.Cancel();
        }
        dbf.Close();
        return std::pair{records, UnloadValueProblemsText()};
    };
    const auto [asText, textProblems] = write(true);
    const auto [asValue, valueProblems] = write(false);
    // The sizes are asserted first because the loop below indexes both lists by position in
    // values.
    ASSERT_EQ(asText.size(), values.size());
    ASSERT_EQ(asValue.size(), values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(asValue[i].toStdString(), asText[i].toStdString()) << "value " << values[i];
    EXPECT_EQ(valueProblems.toStdString(), textProblems.toStdString());
    EXPECT_TRUE(textProblems.contains(u"N4")) << "a number too long for its field is reported";
}

// Files whose configuration rows are read together in one walk take each
// its own rows, in the order of their output fields, as when each is read
// alone: not the rows of another unload family under the same file name,
// not another file's; a file outside the list is read the usual way.
TEST_F(UnloadValues, FilesReadTogetherTakeEachItsOwnConfigurationRows)
{
    TDbfCreateOptions options;
    options.codePage = TCodePage::Cp1251;
    // Every field is four characters wide, so a one-letter value is followed by three blanks in
    // the record bytes.
    const auto create = [&](const char *name, std::initializer_list<const char *> fields) {
        QList<TDbfFieldDef> defs;
        for (const char *f : fields)
            defs.append({QLatin1String(f), TDbfFieldType::Character, 4});
        TDbfTable::Create(file(QLatin1String(name)), defs, options)->Close();
    };
    create("A.DBF", {"X", "Y"});
    create("B.DBF", {"X", "Z"});
    create("C.DBF", {"X"});
    // The order is mixed on purpose: Y of A.DBF comes before its X, the files alternate, and the
    // row of family 2 would put g instead of f into X of A.DBF if it were picked up.
    const struct
    {
        int arm;
        const char *file, *out, *in;
    } rows[] = {{1, "A.DBF", "Y", "G"}, {1, "B.DBF", "X", "F"}, {2, "A.DBF", "X", "G"},
                {1, "A.DBF", "X", "F"}, {1, "C.DBF", "X", "G"}, {1, "B.DBF", "Z", "G"}};
    dd->UnloCFG->Open();
    for (const auto &row : rows) {
        dd->UnloCFG->Append();
        dd->UnloCFG->FieldByName(QStringLiteral("ARM"))->SetAsInteger(row.arm);
        dd->UnloCFG->FieldByName(QStringLiteral("FILENAME"))->SetAsString(QLatin1String(row.file));
        dd->UnloCFG->FieldByName(QStringLiteral("OUTFIELD"))->SetAsString(QLatin1String(row.out));
        dd->UnloCFG->FieldByName(QStringLiteral("INFIELD"))->SetAsString(QLatin1String(row.in));
        dd->UnloCFG->FieldByName(QStringLiteral("Out"))->SetAsBoolean(true);
        dd->UnloCFG->Post();
    }
    const auto source =
        UnloadMem({{"F", ftString}, {"G", ftString}}, {{QStringLiteral("f"), QStringLiteral("g")}});
    const auto write = [&](bool together) {
        // The scope has to live across the whole loop, since it holds the rows for both listed
        // files. C.DBF is not in its list, which covers the usual way of reading within the same
        // run.
        std::optional<TUnloadConfigRowsScope> files;
        if (together)
            files.emplace(1, QStringList{QStringLiteral("A.DBF"), QStringLiteral("B.DBF")});
        QStringList records;
        for (const char *member : {"A.DBF", "B.DBF", "C.DBF"}) {
            const QString name = QLatin1String(member);
            const TUnloadConfigScope scope;
            TUnloadDbf dbf(name, file(name), 0);
            dbf.Open(true);
            dbf.Append();
            CopyFieldsByUnloadConfig(dbf, source.get(), 1, QString(), {}, {}, name);
            records << name + u':' + QString::fromLatin1(dbf.EditRecord().Bytes());
            dbf.Cancel();
            dbf.Close();
        }
        return records;
    };
    // The blank after the colon is the first byte of a DBF record, the deletion flag of a live
    // record. In A.DBF it is followed by f for X and g for Y, each padded to four.
    const QStringList expected{QStringLiteral("A.DBF: f   g   "), QStringLiteral("B.DBF: f   g   "),
                               QStringLiteral("C.DBF: g   ")};
    EXPECT_EQ(write(false), expected);
    EXPECT_EQ(write(true), expected);
}

// A text with a character that code page 1251 lacks is reported; Latin and
// Cyrillic texts are not (the Latin ones are not looked up in the table).
TEST_F(UnloadValues, ATextOutsideCodePage1251IsReported)
{
    const QString name = QStringLiteral("TEXTS.DBF");
    TDbfCreateOptions options;
    options.codePage = TCodePage::Cp1251;
    TDbfTable::Create(file(name), {{QStringLiteral("TXT"), TDbfFieldType::Character, 20}}, options)->Close();
    dd->UnloCFG->Open();
    dd->UnloCFG->Append();
    dd->UnloCFG->FieldByName(QStringLiteral("ARM"))->SetAsInteger(1);
    dd->UnloCFG->FieldByName(QStringLiteral("FILENAME"))->SetAsString(name);
    dd->UnloCFG->FieldByName(QStringLiteral("OUTFIELD"))->SetAsString(QStringLiteral("TXT"));
    dd->UnloCFG->FieldByName(QStringLiteral("INFIELD"))->SetAsString(QStringLiteral("F"));
    dd->UnloCFG->FieldByName(QStringLiteral("Out"))->SetAsBoolean(true);
    dd->UnloCFG->Post();
    // The three rows are plain Latin, Cyrillic with the № sign, which code page 1251 contains, and
    // a text whose second character it lacks.
    const auto source =
        UnloadMem({{"F", ftString}},
                  {{QStringLiteral("ABC 1-2")}, {QStringLiteral("Кофе №5")}, {QStringLiteral("A\u4E2D")}});
    TUnloadDbf dbf(name, file(name), 0);
    dbf.Open(true);
    for (source->First(); !source->Eof(); source->Next()) {
        dbf.Append();
        CopyFieldsByUnloadConfig(dbf, source.get(), 1, QString(), {}, {}, name);
        dbf.Post();
    }
    dbf.Close();
    // Asserted because first() needs a non-empty list. The count covers all three records, so it
    // also proves that the first two raised nothing.
    ASSERT_EQ(UnloadValueProblems().size(), 1) << UnloadValueProblemsText().toStdString();
    EXPECT_EQ(UnloadValueProblems().first().value, QStringLiteral("A\u4E2D"));
    EXPECT_EQ(UnloadValueProblems().first().reason, QStringLiteral("знаки вне кодовой страницы 1251"));
    // Records count from zero, so this is the second row, whose Cyrillic letters and № sign must
    // survive the round trip through the file.
    EXPECT_EQ(read(name)->ReadRecord(1).Value(u"TXT").toString(), QStringLiteral("Кофе №5"));
}
