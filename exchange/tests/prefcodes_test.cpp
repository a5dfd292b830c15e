// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/goods/prefcodes.h"

#include "declaration/model/declcopy.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/pendingservices.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "exchange/tests/goods_fixture.h"

namespace {

// Fills the reference table Kod_pref with four codes whose SIGN values the tests rely on. A code
// is looked up together with its TYPE, the subfield, so the same letters under another subfield
// are another row.
class PrefCodes : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // SIGN bits: "ЛЛ" free and mode-bound, "ЮЮ" undefined and bit 2, "ОЗ" zero-rate
        for (const auto &[type, code, sign] : {std::tuple{"2", "ЛЛ", 3}, std::tuple{"4", "ЮЮ", 12},
                                               std::tuple{"2", "ОЗ", 16}, std::tuple{"2", "ХХ", 0}})
            ref.row(QStringLiteral("Kod_pref"), {{QStringLiteral("TYPE"), QString::fromLatin1(type)},
                                                 {QStringLiteral("CODE"), QString::fromUtf8(code)},
                                                 {QStringLiteral("SIGN"), sign}});
    }
    // The signs 3, 12 and 16 have no bit in common, so a function that tests the wrong bit gives a
    // wrong answer for these codes. ХХ exists with sign 0, to be told apart from a code that has
    // no row.
    TTestRefData ref;
};

struct TPrefBitCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    // The function under test; the functions share one signature, so a single test body serves
    // them.
    bool (*test)(int, const QString &);
    int subfield;
    const char *code;
    bool expected;
};

// The reference rows are set up anew for each case, so the cases do not depend on their order.
class PrefCodeBits : public PrefCodes, public ::testing::WithParamInterface<TPrefBitCase>
{
};

TEST_P(PrefCodeBits, AnswerTheirBitOfTheSign)
{
    const TPrefBitCase &c = GetParam();
    EXPECT_EQ(c.test(c.subfield, QString::fromUtf8(c.code)), c.expected);
}

// ЮЮ is stored under type 4 only, so asking for it in subfield 2 finds no row and answers false,
// just as the unknown ЯЯ does.
const TPrefBitCase s_prefBitCases[] = {
    {"Free", IsFreePrefCode, 2, "ЛЛ", true},
    {"FreeFoundInLowerCase", IsFreePrefCode, 2, "лл", true},
    {"ModeBound", IsModePrefCode, 2, "ЛЛ", true},
    {"NotUndefined", IsUndefPrefCode, 2, "ЛЛ", false},
    {"Undefined", IsUndefPrefCode, 4, "ЮЮ", true},
    {"Bit2", HasPrefSignBit2, 4, "ЮЮ", true},
    {"OtherSubfieldIsAnotherRow", IsUndefPrefCode, 2, "ЮЮ", false},
    {"MissingCodeHasNoBits", IsFreePrefCode, 2, "ЯЯ", false},
    {"ZeroSign", IsModePrefCode, 2, "ХХ", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrefCodeBits, ::testing::ValuesIn(s_prefBitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PrefCodes, SignOfAMissingCodeIsZero)
{
    // The lookup ignores case: the row is stored as ЛЛ.
    EXPECT_EQ(GetPrefCodeSign(2, QStringLiteral("лл")), 3);
    // Zero is also what a stored code without bits gives, so the sign alone does not tell whether
    // a code exists.
    EXPECT_EQ(GetPrefCodeSign(2, QStringLiteral("ЯЯ")), 0);
}

TEST_F(PrefCodes, FixedCodesAndLengths)
{
    EXPECT_EQ(G36OrdinaryCode(3), QStringLiteral("О"));
    EXPECT_EQ(G36NoneCode(3), QStringLiteral("-"));
    // Subfield 3 is the one with a single character; numbers outside 1 to 4 are treated like the
    // two-character subfields.
    for (int subfield : {1, 2, 4, 0, 7}) {
        EXPECT_EQ(G36OrdinaryCode(subfield), QStringLiteral("ОО")) << subfield;
        EXPECT_EQ(G36NoneCode(subfield), QStringLiteral("--")) << subfield;
    }
    EXPECT_TRUE(IsG36CodeComplete(3, QStringLiteral("О")));
    // The length must match exactly, so a code that is too long is incomplete as well.
    EXPECT_FALSE(IsG36CodeComplete(3, QStringLiteral("ОО")));
    EXPECT_TRUE(IsG36CodeComplete(2, QStringLiteral("ЛЛ")));
    EXPECT_FALSE(IsG36CodeComplete(2, QStringLiteral("Л")));
    // An empty kind means type 1, and 2, 7 and 8 map to 2, 3 and 4. Another kind, such as 3 below,
    // returns the second argument, here 9.
    EXPECT_EQ(G36FieldKindToPrefType(QString(), 9), 1);
    EXPECT_EQ(G36FieldKindToPrefType(QStringLiteral("2"), 9), 2);
    EXPECT_EQ(G36FieldKindToPrefType(QStringLiteral("7"), 9), 3);
    EXPECT_EQ(G36FieldKindToPrefType(QStringLiteral("8"), 9), 4);
    EXPECT_EQ(G36FieldKindToPrefType(QStringLiteral("3"), 9), 9);
    EXPECT_TRUE(IsEPrefix(QStringLiteral("ЭР")));
    // Unlike the sign lookup, this comparison minds the case.
    EXPECT_FALSE(IsEPrefix(QStringLiteral("эр")));
    // 22 March 2013 is the first day that gives ЭР; the day before still gives ЭЭ.
    EXPECT_EQ(SelectEPrefixByDate(QDate(2013, 3, 22)), QStringLiteral("ЭР"));
    EXPECT_EQ(SelectEPrefixByDate(QDate(2013, 3, 21)), QStringLiteral("ЭЭ"));
}

TEST_F(PrefCodes, DefaultFallsBackOnAZeroRateOrAnEmptySetting)
{
    append(module.Fields, {{QStringLiteral("Type"), 10},
                           {QStringLiteral("Field"), QStringLiteral("CTG362")},
                           {QStringLiteral("DEFAULT"), QStringLiteral("ОЗ")}});
    declare(10);
    goods({{QStringLiteral("IMP"), 0.0}});
    // The field object follows the current record, so the edit to 5.0 further down is seen through
    // the same pointer.
    TField *rate = module.Doblist->FieldByName(QStringLiteral("IMP"));
    // The third argument selects the answer: 1 gives the ordinary code and 2 the code for none,
    // both without regard to the setting; 0 takes the setting and then looks at the rate.
    EXPECT_EQ(PrefCodesG36Default(10, 2, 1, rate, QString()), QStringLiteral("ОО"));
    EXPECT_EQ(PrefCodesG36Default(10, 2, 2, rate, QString()), QStringLiteral("--"));
    EXPECT_EQ(PrefCodesG36Default(10, 2, 0, rate, QString()), QStringLiteral("ОО")) << "zero rate, bit 0x10";
    edit(module.Doblist, {{QStringLiteral("IMP"), 5.0}});
    // With a rate of 5 the setting ОЗ stands. It gives way only when its sign has bit 0x10 and the
    // rate is zero.
    EXPECT_EQ(PrefCodesG36Default(10, 2, 0, rate, QString()), QStringLiteral("ОЗ"));
    EXPECT_EQ(PrefCodesG36Default(10, 2, 0, nullptr, QString()), QStringLiteral("ОЗ")) << "no rate field";
    EXPECT_EQ(PrefCodesG36Default(10, 3, 0, rate, QString()), QStringLiteral("О")) << "no setting";
    append(module.Fields, {{QStringLiteral("Type"), 10},
                           {QStringLiteral("Field"), QStringLiteral("CTKDTG362")},
                           {QStringLiteral("DEFAULT"), QStringLiteral("ИН")}});
    // Settings of type 10 were already read by the calls above; without dropping them the row just
    // appended might not be seen.
    DropCachedSettings(10);
    // The infix goes between CT and the field name, so KDT reads CTKDTG362 instead of CTG362.
    EXPECT_EQ(PrefCodesG36Default(10, 2, 0, rate, QStringLiteral("KDT")), QStringLiteral("ИН")) << "an infix";
}

TEST_F(PrefCodes, FillsTheSubfieldsOfTheCurrentGoodsItem)
{
    // Must stay in scope for the whole test: the call below goes through the model's entry, which
    // this object installs.
    TGoodsInstalled installed;
    loadConditions({{20, 2}});
    declare(20);
    // The code already present is replaced too: ЛЛ becomes ОО.
    goods({{QStringLiteral("G361"), QStringLiteral("ЛЛ")}});
    FillG36Defaults(); // the model's entry, installed
    // Filling leaves the record in edit, and posting is left to the caller.
    EXPECT_EQ(module.Doblist->State(), dsEdit);
    module.Doblist->Post();
    QStringList codes;
    for (const char *f : {"G361", "G362", "G363", "G364"})
        codes << module.Doblist->FieldByName(QLatin1String(f))->AsString();
    EXPECT_EQ(codes, (QStringList{"ОО", "ОО", "-", "--"})) << "an export type: no preference for 3 and 4";
    // The second run finds its own results and must not touch the record, or an unchanged item
    // would count as modified.
    FillG36Defaults();
    EXPECT_EQ(module.Doblist->State(), dsBrowse) << "unchanged values put nothing into edit";
}

// The declaration copy asks the installed test for a preference of the
// customs mode: under a type of condition 43 it gives way to the default.
TEST_F(PrefCodes, ACopiedModePreferenceGivesWayToTheDefault)
{
    TGoodsInstalled installed;
    loadConditions({{30, 43}});
    // Both types have the same default, so a different result for 30 and 31 can only come from the
    // condition.
    for (int type : {30, 31})
        append(module.Fields, {{QStringLiteral("Type"), type},
                               {QStringLiteral("Field"), QStringLiteral("CTG362")},
                               {QStringLiteral("DEFAULT"), QStringLiteral("ОЗ")}});
    declare(30);
    // ЛЛ is the mode-bound code of the fixture. The rate of 5 keeps the default ОЗ from being
    // replaced by ОО, as it would be at a zero rate.
    goods({{QStringLiteral("G362"), QStringLiteral("ЛЛ")}, {QStringLiteral("IMP"), 5.0}});
    // Type 31 has no condition loaded. This run comes first because the next one overwrites the
    // code.
    ResetGoodsPayments(module.Doblist, 31);
    PostIfEditing(module.Doblist);
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G362"))->AsString(), QStringLiteral("ЛЛ"))
        << "without condition 43 the code stays";
    ResetGoodsPayments(module.Doblist, 30);
    PostIfEditing(module.Doblist);
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G362"))->AsString(), QStringLiteral("ОЗ"));
}

// Replaces the query for the coefficient row and the lookup of the version by local functions. A
// test sets row as the answer and then reads in askedSql and askedParams what GetKoeffByDate asked
// for.
class KoeffByDate : public PrefCodes
{
protected:
    void SetUp() override
    {
        PrefCodes::SetUp();
        // Lets the letters CN be translated into the number 156, which the query expects.
        ref.country(QStringLiteral("156"), QStringLiteral("CN"), QStringLiteral("КИТАЙ"));
        m_savedSource = KoeffRowSource();
        // The function captures this fixture, so it must not stay installed after the test;
        // TearDown puts the saved one back.
        KoeffRowSource() = [this](const QString &sql,
                                  const QVariantMap &params) -> std::optional<QVariantMap> {
            askedSql = sql;
            askedParams = params;
            // An empty map is still handed over as a value, and GetKoeffByDate has to take it for
            // no row.
            return row;
        };
        // The setter returns the handler it replaces. The text 7 given here must arrive in the
        // query as the number VERSION = 7.
        m_savedVersion =
            SetTnvedVersionForDateHandler([](bool, const QDate &) { return QStringLiteral("7"); });
    }
    void TearDown() override
    {
        // Both are restored before the base class tears down what they may be used with.
        KoeffRowSource() = m_savedSource;
        SetTnvedVersionForDateHandler(m_savedVersion);
        PrefCodes::TearDown();
    }
    QVariantMap row;
    // Stays empty until a query is made, which lets a test prove that none was.
    QString askedSql;
    QVariantMap askedParams;

private:
    TKoeffRowSource m_savedSource;
    TTnvedVersionForDate m_savedVersion;
};

TEST_F(KoeffByDate, ReadsTheRowOfTheCountryValidOnTheDate)
{
    // MIN comes as text with three decimals and is rounded to two: 0.756 becomes 0.76.
    row = {{QStringLiteral("MIN"), QStringLiteral("0.756")},
           {QStringLiteral("PREF"), QStringLiteral("ЛЛ")},
           {QStringLiteral("DOC_N"), QStringLiteral("12")},
           {QStringLiteral("DOC_D"), QDate(2024, 5, 1)}};
    TPrefRec rec;
    // The country is given by letters here; the parameter TYPEMIN below shows 156.
    EXPECT_TRUE(GetKoeffByDate(QStringLiteral("8703231981"), QStringLiteral("CN"), rec, QDate(2025, 2, 3)));
    EXPECT_FLOAT_EQ(rec.Min, 0.76f);
    EXPECT_EQ(rec.Pref, QStringLiteral("ЛЛ"));
    EXPECT_EQ(rec.DocN, QStringLiteral("12"));
    EXPECT_EQ(rec.DocDate, QDate(2024, 5, 1));
    EXPECT_TRUE(rec.Found);
    EXPECT_TRUE(askedSql.contains(QStringLiteral("and PRIZNAK = :PRZ")));
    // Both ends of the validity period are inclusive, and a missing begin or end leaves that side
    // open.
    EXPECT_TRUE(
        askedSql.endsWith(QStringLiteral(" AND (TYPEMIN=:TYPEMIN) AND ((DBEGIN IS NULL) OR (DBEGIN <= :D)) "
                                         "AND ((DEND IS NULL) OR (DEND >= :D))")))
        << askedSql.toStdString();
    EXPECT_FALSE(askedSql.contains(QStringLiteral("order by")));
    EXPECT_FALSE(askedSql.contains(QStringLiteral(":CU")));
    EXPECT_EQ(askedParams.value(QStringLiteral("TYPEMIN")).toString(), QStringLiteral("156"));
    EXPECT_EQ(askedParams.value(QStringLiteral("PRZ")).toInt(), 18);
    EXPECT_EQ(askedParams.value(QStringLiteral("VERSION")).toInt(), 7);
    EXPECT_EQ(askedParams.value(QStringLiteral("D")).toDate(), QDate(2025, 2, 3));
}

TEST_F(KoeffByDate, EmptyMinIsZeroAndNoRowIsNotFound)
{
    // A null MIN counts as 0 and the row still counts as found.
    row = {{QStringLiteral("MIN"), QVariant()}, {QStringLiteral("PREF"), QStringLiteral("ЛЛ")}};
    TPrefRec rec;
    EXPECT_TRUE(GetKoeffByDate(QStringLiteral("8703"), QStringLiteral("156"), rec, QDate(2025, 2, 3)));
    EXPECT_EQ(rec.Min, 0.0f);
    EXPECT_TRUE(rec.Found);
    // From here the source answers with an empty map, the case without a row.
    row.clear();
    EXPECT_FALSE(GetKoeffByDate(QStringLiteral("8703"), QStringLiteral("156"), rec, QDate(2025, 2, 3)));
    EXPECT_FALSE(rec.Found) << "the flag is written when nothing is found";
}

TEST_F(KoeffByDate, AnswersFalseUnderTheChangeLockOrWithoutCodes)
{
    // A usable row is ready, so false can only come from the lock or the empty codes.
    row = {{QStringLiteral("MIN"), QStringLiteral("1")}};
    TPrefRec rec;
    // Set beforehand to show that an early return leaves the record alone, whereas a query without
    // a result writes false.
    rec.Found = true;
    module.PushChangeLock(true);
    EXPECT_FALSE(GetKoeffByDate(QStringLiteral("8703"), QStringLiteral("156"), rec, QDate(2025, 2, 3)));
    module.PopChangeLock();
    EXPECT_TRUE(rec.Found) << "the record untouched";
    EXPECT_FALSE(GetKoeffByDate(QString(), QStringLiteral("156"), rec, QDate(2025, 2, 3)));
    EXPECT_FALSE(GetKoeffByDate(QStringLiteral("8703"), QString(), rec, QDate(2025, 2, 3)));
    // Covers the three calls together: the locked one, the one without a goods code and the one
    // without a country.
    EXPECT_TRUE(askedSql.isEmpty()) << "nothing asked";
}

} // namespace
