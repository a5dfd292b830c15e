// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's data helpers on a declaration stored in the workplace's
// SQLite databases, and their text rules.
#include "declaration/model/dmhelpers.h"
#include "declaration/model/goodsrules.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "platform/error/zrnerror.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/python/pybridge.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QScopeGuard>

#include <cmath>
#include <utility>

namespace {

// Calls the free helper functions on a stored declaration with two goods items, then checks text
// and rounding rules that need no database. The helpers take no module argument: they work on the
// live module's current records, so SetUp has to open Decl, add the rows, locate the declaration
// and stand on the first item before a test begins. Classifier answers come from the tables of
// TTestRefData. The memo tests replace the installed handlers with counting ones, to show which
// questions reach the source while a TDeclRefRowsCache lives and after it has ended.
const QString s_nd = QStringLiteral("10702020/100125/0000055");

class DmHelpers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.Decl->Open();
        // Held over all the appends, so that the given ND and values are stored without the
        // numbering that runs on changes.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd},
                                      {QStringLiteral("G07"), QStringLiteral("10702020/100125/0000055")}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_nd}});
        // The two items differ in the last digit of G33 and in the text: 8703231981 with ТОВАР 1
        // and 8703231982 with ТОВАР 2. A result taken from the wrong item is therefore visible.
        for (int g32 = 1; g32 <= 2; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_nd},
                                             {QStringLiteral("G32"), g32},
                                             {QStringLiteral("G33"), QStringLiteral("870323198%1").arg(g32)},
                                             {QStringLiteral("G312"), QStringLiteral("ТОВАР %1").arg(g32)}});
        m.PopChangeLock();
        // Has to come after the lock is released and the rows are stored. It makes the declaration
        // current, and only then does Doblist show its items.
        ASSERT_TRUE(m.LocateDecl(s_nd));
        // Leaves item 1 current; tests that need item 2 move there themselves.
        m.Doblist->First();
    }
    // Adds one box 44 row to a goods item. The group is cut from the kind, so "01011" is stored
    // with GR_DOC "01". Without a date argument the null value is handed on for G443.
    void g44(int g32, const char *kind, const char *number, const QVariant &date = {})
    {
        TDmWorkplace::append(m.Decl_G44, {{QStringLiteral("ND"), s_nd},
                                          {QStringLiteral("G32"), g32},
                                          {QStringLiteral("GR_DOC"), QString::fromLatin1(kind).left(2)},
                                          {QStringLiteral("G441"), QString::fromLatin1(kind)},
                                          {QStringLiteral("G442"), QString::fromLatin1(number)},
                                          {QStringLiteral("G443"), date}});
    }
    // Counts the rows of a kind with a query of its own, so the answer does not depend on the
    // goods item at which the tables stand.
    int g44Rows(int g32, const char *kind)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.Decl_G44);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT COUNT(*) FROM \"Decl_g44\" WHERE \"ND\" = :ND AND \"G32\" = :G32 AND "
                           "\"G441\" = :K"));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_nd);
        q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
        q->ParamByName(QStringLiteral("K"))->SetValue(QString::fromLatin1(kind));
        q->Open();
        return q->Fields(0)->AsInteger();
    }

    TDmWorkplace w;
    Tdm &m = *w.dm;
    TTestRefData ref;
};

// A column's text by its exact name; a name the row lacks (or has in another
// case) gives a null text, as the map's own look-up does.
TEST(TRefValueText, IsTheColumnOfThatExactName)
{
    TRefValue v;
    v.row = {{QStringLiteral("ABC2"), QStringLiteral("DE")},
             {QStringLiteral("KOD"), 276},
             {QStringLiteral("KRNAIM"), QStringLiteral("ГЕРМАНИЯ")}};
    EXPECT_EQ(v.text("KOD"), QStringLiteral("276"));
    EXPECT_EQ(v.text("KRNAIM"), QStringLiteral("ГЕРМАНИЯ"));
    // "kod" would be found by a look-up that ignores case, "KO" and "KODX" by one that compares
    // only beginnings.
    for (const char *absent : {"kod", "KO", "KODX", ""})
        EXPECT_TRUE(v.text(absent).isNull()) << absent;
}

TEST_F(DmHelpers, BoxFortyFourRowsAreWrittenByKeyAndReadBack)
{
    g44(1, "01011", "INV-1", QDate(2025, 1, 9));
    g44(1, "01011", "INV-2");
    // a row limit of 1 on a key with two rows: both go, one is written
    SetDeclG44Record(QStringLiteral("ND;G32;G441"), {TVarRec(s_nd), TVarRec(1), TVarRec("01011")}, 1, false,
                     {TVarRec("INV-3")}, {QStringLiteral("G442")});
    EXPECT_EQ(g44Rows(1, "01011"), 1);
    // The first list narrows the search step by step, by group and then by kind.
    EXPECT_EQ(GetDeclG44Value({TVarRec("01"), TVarRec("01011")}, 1, QStringLiteral("G442")),
              QStringLiteral("INV-3"));
    // The rewritten row was given G442 alone, so the date of the deleted INV-1 must not come
    // through.
    EXPECT_EQ(GetDeclG44Value({TVarRec("01")}, 0, QStringLiteral("G443")), QStringLiteral("0"))
        << "a null date reads 0";

    // only empty values: nothing is written, not even the key
    SetDeclG44Record(QStringLiteral("ND;G32;G441"), {TVarRec(s_nd), TVarRec(2), TVarRec("02015")}, 0, false,
                     {TVarRec(""), TVarRec(QVariant(QDate()))},
                     {QStringLiteral("G442"), QStringLiteral("G443")});
    EXPECT_EQ(g44Rows(2, "02015"), 0);

    // CMR-7 stands on both items and CMR-8 only on the second, three rows with two different
    // numbers.
    g44(1, "02015", "CMR-7");
    g44(2, "02015", "CMR-7");
    g44(2, "02015", "CMR-8");
    // Starts at -1, so a count that was never written cannot be taken for a result.
    int count = -1;
    // Item -1 takes the rows of all goods items. The prefix is set before each value and the
    // separator only between them, so three rows give two texts.
    EXPECT_EQ(JoinDeclG44Values(QStringLiteral("GR_DOC"), {TVarRec("02")}, true, -1, &count, true,
                                QStringLiteral(", "), {QStringLiteral("№")}, {QStringLiteral("G442")}),
              QStringLiteral("№CMR-7, №CMR-8"));
    EXPECT_EQ(count, 2) << "distinct over every goods item";
    // The same group for item 2 alone, where both numbers are found.
    EXPECT_EQ(GetDeclG44FieldValues(QStringLiteral("GR_DOC"), {TVarRec("02")}, 2, true, QStringLiteral(";"),
                                    QStringLiteral("G442")),
              QStringLiteral("CMR-7;CMR-8"));
}

TEST_F(DmHelpers, PaymentValuesAreReadByKindAndLetter)
{
    EXPECT_EQ(GetGBPaymentValueDefault(8, QStringLiteral("GB2")).toInt(), 0) << "kind 8 has no codes";
    EXPECT_EQ(GetGBPaymentValueDefault(1, QStringLiteral("GB2")).toInt(), 0);
    // decl_GB may already be open through Decl, so it is opened only when needed.
    if (!m.decl_GB->Active())
        m.decl_GB->Open();
    // GB0 is asked of the module and not written out, so the row agrees with the module's own
    // answer for code 12.
    TDmWorkplace::append(m.decl_GB,
                         {{QStringLiteral("ND"), s_nd},
                          {QStringLiteral("GB0"), m.SecondaryDocs()->GetPaymentPrPlat(QStringLiteral("12"))},
                          {QStringLiteral("GB1"), QStringLiteral("12")},
                          {QStringLiteral("GB1_1"), QStringLiteral("1")},
                          {QStringLiteral("GB2"), QStringLiteral("123.45")}});
    EXPECT_EQ(GetGBPaymentValueDefault(1, QStringLiteral("GB2")).toString(), QStringLiteral("123.45"))
        << "kind 1 tries 10, then 12";
    // The stored row has the letter "1", so asking for "2" finds nothing and reads as 0.
    EXPECT_EQ(GetGBPaymentValue(1, QStringLiteral("2"), QStringLiteral("GB2")).toInt(), 0);
    TDmWorkplace::append(m.decl_G47, {{QStringLiteral("ND"), s_nd},
                                      {QStringLiteral("G32"), 2},
                                      {QStringLiteral("Letter"), QStringLiteral("2")},
                                      {QStringLiteral("G471"), QStringLiteral("2010")},
                                      {QStringLiteral("NPP"), 1}});
    EXPECT_EQ(GetDeclG47Value(2, QStringLiteral("2"), QStringLiteral("G471")), QStringLiteral("2010"));
    // The letter matches but the goods item does not: the row belongs to item 2, so item 1 gives
    // an empty text.
    EXPECT_EQ(GetDeclG47Value(1, QStringLiteral("2"), QStringLiteral("G471")), QString());
    EXPECT_THROW(GetDeclG47Value(2, QStringLiteral("2"), QStringLiteral("G471; DROP TABLE x")), EZRNError)
        << "a field name the schema does not know never reaches the statement";
}

TEST_F(DmHelpers, OtherGoodsAndTheFileName)
{
    // The argument is the item to leave out, so with two goods only item 2 is listed.
    const QList<TOtherGoodsLine> lines = BuildOtherGoodsList(1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, QStringLiteral("  2 - 8703231982  - ТОВАР 2"));
    // Building the list must not move the caller: Doblist still stands on item 1.
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1);
    // Slashes cannot stand in a file name, so each one in the number becomes an underscore.
    EXPECT_EQ(GetDeclFileName(), QStringLiteral("10702020_100125_0000055"));

    const struct
    {
        const char *g07;
        const char *name;
    } cases[] = {
        {"10702020/100125/", "10702020_100125_0000055"}, // no number: the ND
        {"", "10702020_100125_0000055"},
        {"../x/1", ".._x_1"},
        {"..\\evil:1/2", "_.__evil_1_2"},
    };
    // Writes each number into the current declaration and asks for the name again, since the
    // helper reads G07 from the record.
    for (const auto &c : cases) {
        m.Decl->Edit();
        m.Decl->FieldByName(QStringLiteral("G07"))->SetAsString(QString::fromLatin1(c.g07));
        m.Decl->Post();
        const QString name = GetDeclFileName();
        // These two rules apply to every case: no leading dot and no path separator, so the name
        // stays a single visible file in the chosen folder.
        EXPECT_FALSE(name.startsWith(u'.')) << c.g07;
        EXPECT_FALSE(name.contains(u'/') || name.contains(u'\\')) << c.g07;
        // The exact name is compared only where G07 begins with 10702020 or is empty. For the
        // other rows the two rules above are the whole check.
        if (QByteArray(c.g07).startsWith("10702020") || !*c.g07) {
            EXPECT_EQ(name, QString::fromLatin1(c.name));
        }
    }
    // Deleting the second item leaves exactly one, the state in which the helper has to throw.
    m.Doblist->Last();
    m.Doblist->Delete();
    EXPECT_THROW_TEXT(CheckMoreThanOneGoods(), EZRNError, QStringLiteral("В декларации всего один товар!"));
}

TEST_F(DmHelpers, IdentificationMeansAreCopiedWithTheirDeclaration)
{
    m.DCL_CID->Open();
    m.DCL_CIM->Open();
    const QString guid = QStringLiteral("{6F1C2A3B-1111-2222-3333-444455556666}");
    TDmWorkplace::append(m.DCL_CID, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("GUID"), guid}});
    // Both rows share the GUID and differ in UNIQ, so a count by GUID has to give 2.
    for (int i = 1; i <= 2; ++i)
        TDmWorkplace::append(
            m.DCL_CIM,
            {{QStringLiteral("ND"), s_nd}, {QStringLiteral("GUID"), guid}, {QStringLiteral("UNIQ"), i}});
    EXPECT_EQ(CountIdentificationMeans(m.DCL_CIM->FieldByName(QStringLiteral("GUID"))->AsString()), 2);
    // The target needs only a number here; no declaration with that ND is stored.
    CopyIdentificationMeans(s_nd, QStringLiteral("TARGET"));
    // Counts by the new ND in the database, because the open table belongs to the source
    // declaration.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.DCL_CIM);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"DCL_CIM\" WHERE \"ND\" = 'TARGET'"));
    q->Open();
    EXPECT_EQ(q->Fields(0)->AsInteger(), 2);
}

TEST_F(DmHelpers, NewSubItemsOfBoxFortySevenAreNumberedPerGoodsItem)
{
    if (!m.D47->Active())
        m.D47->Open();
    // Stands on item 2, the item whose number the new rows are given.
    m.Doblist->Last();
    for (int i = 0; i < 2; ++i) {
        m.D47->Append();
        m.D47->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
        m.D47->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
        // The number is there as soon as the row has its ND and G32, before the post: 1 in the
        // first pass, 2 in the second.
        EXPECT_EQ(m.D47->FieldByName(QStringLiteral("G32_1"))->AsInteger(), i + 1);
        EXPECT_EQ(m.D47->FieldByName(QStringLiteral("G364"))->AsString(), QStringLiteral("ОО"));
        // The first row has to be stored before the second is appended, or there would be nothing
        // to count on from.
        m.D47->Post();
    }
}

TEST(DmHelperTexts, SignLettersAmountsAndFilledValues)
{
    const struct
    {
        // Only the first letter after leading blanks counts, in either case: a Latin k after a
        // blank and a Cyrillic к before a digit both give К. Any other text, or none, gives an
        // empty letter.
        const char *text;
        const char *letter;
    } letters[] = {{" k", "К"}, {"o", "О"}, {"О", "О"}, {"к1", "К"}, {"x", ""}, {"", ""}};
    for (const auto &c : letters)
        EXPECT_EQ(NormalizeSignLetter(QString::fromUtf8(c.text)), QString::fromUtf8(c.letter)) << c.text;
    EXPECT_EQ(GetDefaultSignLetter(), QStringLiteral("О"));
    EXPECT_EQ(GetDefaultCountryCode(), QStringLiteral("643"));
    // The flag decides about zero alone: false leaves it blank, true prints "0".
    EXPECT_EQ(FormatAmount42(false, 0), QString());
    EXPECT_EQ(FormatAmount42(true, 0), QStringLiteral("0"));
    EXPECT_EQ(FormatAmount42(false, 12.345), QStringLiteral("12.35"));
    EXPECT_FALSE(IsVariantFilled(QVariant()));
    EXPECT_FALSE(IsVariantFilled(QString()));
    // Zero counts as a filled value, unlike a null variant or an empty string.
    EXPECT_TRUE(IsVariantFilled(0));
    EXPECT_TRUE(IsVariantFilled(QDate(2025, 1, 1)));
}

// Counts the classifier reads that reach the installed handler.
void countReads(int &reads)
{
    // The capture copies the handler installed at this moment before the assignment replaces it;
    // without the copy the new handler would call itself. TTestRefData therefore has to exist
    // before the call, and reads has to live as long as the handler is in use.
    DeclRefData().SelectRows = [select = DeclRefData().SelectRows, &reads](const QString &table,
                                                                           const QStringList &columns,
                                                                           const QVariantList &values) {
        ++reads;
        return select(table, columns, values);
    };
}

// A bulk writer's memo answers a country once while it lives; the classifier
// as it is then is read again after it (an inner memo ends into the outer).
TEST(DeclRefRowsMemo, CountriesAreReadOnceWhileItLivesAndAgainAfter)
{
    TTestRefData ref;
    ref.country(QStringLiteral("276"), QStringLiteral("DE"), QStringLiteral("ГЕРМАНИЯ"));
    int reads = 0;
    countReads(reads);
    // Changes the country's row directly in the source table, so an answer from the memo and a
    // fresh read carry different names.
    const auto rename = [&ref](const char *name) {
        ref.tables[QStringLiteral("Oksmt")][0][QStringLiteral("KRNAIM")] = QString::fromUtf8(name);
    };
    {
        const TDeclRefRowsCache outer;
        EXPECT_EQ(FindCountry(QStringLiteral("DE")).text("KRNAIM"), u"ГЕРМАНИЯ");
        rename("ФРГ");
        EXPECT_EQ(FindCountry(QStringLiteral("DE")).text("KRNAIM"), u"ГЕРМАНИЯ");
        // The code is trimmed and raised to upper case before the memo is asked, so this is the
        // key "DE" again and costs no read.
        EXPECT_EQ(FindCountry(QStringLiteral(" de")).text("KRNAIM"), u"ГЕРМАНИЯ"); // the same row
        // The number leads to the same country but is a question of its own, and is read once
        // more.
        EXPECT_EQ(FindCountry(QStringLiteral("276")).text("ABC2"), u"DE");
        EXPECT_EQ(FindCountry(QStringLiteral("XX")).state, TRefValue::NotFound);
        EXPECT_EQ(reads, 3); // "DE", "276" and "XX"
        {
            const TDeclRefRowsCache inner; // asks the outer one
            EXPECT_EQ(FindCountry(QStringLiteral("DE")).text("KRNAIM"), u"ГЕРМАНИЯ");
        }
        // The end of the inner memo must not empty the outer one: the old name still comes back
        // and the count stays at 3.
        EXPECT_EQ(FindCountry(QStringLiteral("DE")).text("KRNAIM"), u"ГЕРМАНИЯ");
        EXPECT_EQ(reads, 3);
    }
    reads = 0;
    EXPECT_EQ(FindCountry(QStringLiteral("DE")).text("KRNAIM"), u"ФРГ");
    EXPECT_EQ(FindCountry(QStringLiteral("DE")).text("KRNAIM"), u"ФРГ");
    // With no memo alive each call reads again, so two equal questions cost two reads.
    EXPECT_EQ(reads, 2);
}

// The same for the units of measure the goods rules name.
TEST(DeclRefRowsMemo, UnitsAreReadOnceWhileItLivesAndAgainAfter)
{
    TTestRefData ref;
    ref.row(QStringLiteral("Edizm"), {{QStringLiteral("KOD"), QStringLiteral("796")},
                                      {QStringLiteral("KRNAIM"), QStringLiteral("ШТ")}});
    int reads = 0;
    countReads(reads);
    {
        const TDeclRefRowsCache memo;
        EXPECT_EQ(GoodsUnitShortName(QStringLiteral("796")), u"ШТ");
        ref.tables[QStringLiteral("Edizm")][0][QStringLiteral("KRNAIM")] = QStringLiteral("ШТУК");
        // The row fetched for the short name also answers FindUnit, which shows that both
        // functions share the memo. The two reads are "796" and the unit "166", which is not
        // found.
        EXPECT_EQ(FindUnit(QStringLiteral("796")).text("KRNAIM"), u"ШТ");
        EXPECT_EQ(FindUnit(QStringLiteral("166")).state, TRefValue::NotFound);
        EXPECT_EQ(reads, 2);
    }
    EXPECT_EQ(GoodsUnitShortName(QStringLiteral("796")), u"ШТУК");
    // The memo is gone, so the renamed unit is read a third time.
    EXPECT_EQ(reads, 3);
}

// The nomenclature service is asked of the server once while a memo lives (a
// null answer too), and again after it.
TEST(DeclRefRowsMemo, TheNomenclatureServiceIsFoundOnceWhileItLives)
{
    int asked = 0;
    // Puts the counting source in place and keeps the old one in a single step. The new source
    // gives an empty pointer, the case in which a memo that tests only for null would ask again.
    const TTnvedManagerSource saved = std::exchange(TnvedManagerSource(), [&asked] {
        ++asked;
        return ComPtr<IZRNTnvedManager3>();
    });
    // Puts the source back however the test ends, because the counting one refers to the local
    // asked. saved is declared earlier and so is still alive when this runs.
    const auto restore = qScopeGuard([&saved] { TnvedManagerSource() = saved; });
    {
        const TDeclRefRowsCache memo;
        EXPECT_FALSE(DeclTnvedManager());
        {
            const TDeclRefRowsCache inner;
            EXPECT_FALSE(DeclTnvedManager());
        }
        EXPECT_FALSE(DeclTnvedManager());
        // Three calls, one of them under the inner memo, reach the source once.
        EXPECT_EQ(asked, 1);
    }
    EXPECT_FALSE(DeclTnvedManager());
    EXPECT_FALSE(DeclTnvedManager());
    // Without a memo each of the last two calls asks again: 1 + 2 = 3.
    EXPECT_EQ(asked, 3);
}

// An amount rounded to its decimals, without trailing zeros or a bare point,
// a zero blank when asked; large amounts and many decimals the same way.
TEST(DmHelperTexts, AmountsAreRoundedToTheirDecimals)
{
    // Halves are rounded as the decimal text reads: 2.675 is held in binary as slightly less, yet
    // it has to give 2.68, and 3.05 gives 3.1. A negative amount that rounds to zero loses its
    // sign, so -0.004 is blank or "0", never "-0".
    const struct
    {
        double value;
        int decimals;
        bool blankZero;
        const char *text;
    } cases[] = {
        {1234.5, 2, true, "1234.5"},
        {1234.567, 2, true, "1234.57"},
        {0.005, 2, true, "0.01"},
        {-12.504, 2, true, "-12.5"},
        {-0.004, 2, true, ""},
        {-0.004, 2, false, "0"},
        {0, 2, false, "0"},
        {10, 2, true, "10"},
        {100.0001, 3, true, "100"},
        {7.1, 0, true, "7"},
        {0.000125, 6, true, "0.000125"},
        {3.05, 1, true, "3.1"},
        {1e9 + 0.25, 2, true, "1000000000.25"},
        {123456.1234567, 7, true, "123456.1234567"},
        {2.675, 2, true, "2.68"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatAmount(c.value, c.decimals, c.blankZero), QString::fromLatin1(c.text))
            << c.value << " " << c.decimals;
    // every cent of a range as the plain decimal text of the rounded value
    for (int cents = -30000; cents <= 30000; cents += 7) {
        // The added 0.001 keeps the value clear of half a cent, so plain rounding gives an
        // undisputed answer: -29993 cents become -299.929, which rounds to -299.93.
        const double value = cents / 100.0 + 0.001;
        const double rounded = std::round(value * 100) / 100;
        QString expected = QString::number(rounded, 'f', 2);
        // The decimal point stops this loop, so zeros of the whole part remain: "-300.00" becomes
        // "-300." and then "-300".
        while (expected.endsWith(u'0'))
            expected.chop(1);
        if (expected.endsWith(u'.'))
            expected.chop(1);
        // Plain formatting would keep the sign of a negative zero, while FormatAmount gives "0".
        // The assertion ends the loop at the first mismatch, where thousands could follow.
        ASSERT_EQ(FormatAmount(value, 2, false), expected == u"-0" ? QStringLiteral("0") : expected) << value;
    }
}

} // namespace
