// SPDX-License-Identifier: GPL-3.0-or-later
// The correction-mark queries of adjustment declarations over marks stored in
// the workplace's database.
#include "declaration/model/corrections.h"
#include "declaration/tests/dm_fixture.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QScopeGuard>

namespace {

// The stored marks all carry this number as ND. The case "another declaration" asks with X
// instead, so adjustment, goods item and name all match the G33 row and the answer must still be
// false.
const QString s_nd = QStringLiteral("10702020/100125/0000042");

// Marks of two adjustments of one declaration (NPP, G32, FIELDNAME, FIRSTVALUE).
struct TMark
{
    // Number of the adjustment, the second argument of the queries. The table uses 1 and 2; the
    // cases ask for 7 to get an adjustment without rows.
    int npp;
    // Goods item, with 0 for marks such as G022 or CTGB that belong to no item. A number below 0
    // is never stored, because the queries read it as "any goods item".
    int g32;
    // Case is mixed on purpose: "g35" is stored in lower case and must still answer
    // IsG35Corrected(s_nd, 2, 1).
    const char *name;
    const char *first;
};
// The false answers below depend on what is absent here as much as on what is present. Adjustment
// 1 has nothing at items 4 and 5: item 4 is the free place where marks are added and removed
// later, item 5 the item without marks. Adjustment 2 has G02AEODOCID but no G022, which separates
// the two ways to G0231. Check those cases before adding a row.
const TMark s_marks[] = {
    {1, 0, "G022", ""},    {1, 0, "G08AEODOCID", ""}, {1, 0, "CTGB", ""},        {1, 0, "G21Hash", "d41d"},
    {1, 1, "G33", "8703"}, {1, 1, "G31_3Hash", "aa"}, {1, 2, "G3110_1", "x"},    {1, 2, "G45", "100"},
    {1, 3, "G35", "12"},   {1, 1, "IPOHash", "bb"},   {2, 2, "IPOHash", "cc"},   {2, 4, "G41A", "796"},
    {2, 1, "g35", "5"},    {2, 0, "G02AEODOCID", ""}, {2, 0, "GB_PPHash", "ee"},
};

// The marks above in a workplace's database.
void correctionsStoreMarks(TDmWorkplace &w)
{
    // Names and first values go into the statement as they are, so an apostrophe in the table
    // would break the SQL. The three texts share one arg call, which replaces %4 to %6 in a single
    // pass. SIGN becomes 3 for names ending in Hash and 1 for the others: G31_3Hash gets 3, G33
    // gets 1.
    for (const TMark &m : s_marks)
        w.exec(w.dm->correct,
               QStringLiteral("INSERT INTO \"correct\" (\"ND\", \"NPP\", \"G32\", \"FIELDNAME\", "
                              "\"FIRSTVALUE\", \"SIGN\") VALUES ('%1', %2, %3, '%4', '%5', '%6')")
                   .arg(s_nd)
                   .arg(m.npp)
                   .arg(m.g32)
                   .arg(QLatin1String(m.name), QLatin1String(m.first),
                        QLatin1String(m.name).endsWith(u"Hash") ? u"3" : u"1"));
}

class Corrections : public ::testing::Test
{
protected:
    // gtest builds a new fixture object for each test, so the marks are written again each time,
    // before the test body asks anything.
    void SetUp() override { correctionsStoreMarks(w); }

    TDmWorkplace w;
};

struct TQueryCase
{
    // Printed when the answer is wrong; the generated test name holds just an index.
    const char *what;
    // A plain function pointer, so the lambda behind it can't capture. The expressions manage with
    // s_nd and literals.
    bool (*query)();
    bool expected;
};

class CorrectionQueries : public Corrections, public ::testing::WithParamInterface<TQueryCase>
{
};

// Wrapping the expression in a lambda delays the query until the test body runs. Evaluated while
// the table is initialised, it would run before a fixture had made a workplace or stored a mark.
// Commas in a name list do no harm to the macro, as they stand inside the call's parentheses.
#define CASE(what, expr, expected)                                                                           \
    {                                                                                                        \
        what, [] { return expr; }, expected                                                                  \
    }

// Each answer can be traced to s_marks. G45 with g32 -1 is true for adjustment 1 through its row
// at item 2 and false for adjustment 2, which has no G45. G3312 at item 1 is true through G33,
// while item 3 has just G35 and gives false. Two of the false answers, G3312 at item 3 and G451 at
// item 1, hold because no aggregated declaration and no DTS exist here;
// Box33OfAnAggregatedDeclaration asks both again with those rows and expects true.
const TQueryCase s_queryCases[] = {
    CASE("a field's own mark", IsFieldCorrected(s_nd, 1, 1, QStringLiteral("G33")), true),
    CASE("names compare without case", IsFieldCorrected(s_nd, 1, 1, QStringLiteral("g33")), true),
    CASE("a mark of another goods item", IsFieldCorrected(s_nd, 1, 2, QStringLiteral("G33")), false),
    CASE("g32 below 0: any goods item", IsFieldCorrected(s_nd, 1, -1, QStringLiteral("G45")), true),
    CASE("g32 below 0: not of another adjustment", IsFieldCorrected(s_nd, 2, -1, QStringLiteral("G45")),
         false),
    CASE("g32 below 0: an adjustment without rows", IsFieldCorrected(s_nd, 7, -1, QStringLiteral("G45")),
         false),
    CASE("another declaration", IsFieldCorrected(QStringLiteral("X"), 1, 1, QStringLiteral("G33")), false),
    CASE("any of names", IsAnyFieldCorrected(s_nd, 1, 2, {QStringLiteral("G46"), QStringLiteral("G45")}),
         true),
    CASE("any of names, g32 below 0", IsAnyFieldCorrected(s_nd, 2, -1, {QStringLiteral("G41A")}), true),
    CASE("goods item with marks", HasGoodsCorrections(s_nd, 1, 3), true),
    CASE("goods item without marks", HasGoodsCorrections(s_nd, 1, 5), false),
    CASE("box prefix", IsFieldCorrectedOrGroup(s_nd, 1, 1, QStringLiteral("g3")), true),
    CASE("box prefix of no mark", IsFieldCorrectedOrGroup(s_nd, 1, 2, QStringLiteral("G33")), false),
    CASE("suffixes",
         IsAnySuffixCorrected(s_nd, 1, QStringLiteral("G02"), {QStringLiteral("X"), QStringLiteral("2")}),
         true),
    CASE("address", IsAddressCorrected(s_nd, 1, QStringLiteral("G02")), true),
    CASE("AEO", IsAeoCorrected(s_nd, 1, QStringLiteral("G08")), true),
    CASE("entity codes", IsEntityCodeCorrected(s_nd, 1, QStringLiteral("G08")), false),
    CASE("Ex: box 14 always", IsFieldCorrectedEx(s_nd, 1, 0, QStringLiteral("G1411")), true),
    CASE("Ex: G0231 by the address mark G022", IsFieldCorrectedEx(s_nd, 1, 0, QStringLiteral("G0231")), true),
    CASE("Ex: G0231 by G02AEODOCID alone", IsFieldCorrectedEx(s_nd, 2, 0, QStringLiteral("G0231")), true),
    CASE("Ex: G0831 by its AEO part", IsFieldCorrectedEx(s_nd, 1, 0, QStringLiteral("G0831")), true),
    CASE("Ex: a party without marks", IsFieldCorrectedEx(s_nd, 1, 0, QStringLiteral("G0931")), false),
    CASE("Ex: G3312 by the mark G33", IsFieldCorrectedEx(s_nd, 1, 1, QStringLiteral("G3312")), true),
    CASE("Ex: G3312 of an ordinary declaration", IsFieldCorrectedEx(s_nd, 1, 3, QStringLiteral("G3312")),
         false),
    CASE("Ex: box 31 part by its group's digest", IsFieldCorrectedEx(s_nd, 1, 1, QStringLiteral("G3161")),
         true),
    CASE("Ex: G3110_2 by G3110_1", IsFieldCorrectedEx(s_nd, 1, 2, QStringLiteral("G3110_2")), true),
    CASE("Ex: G45MAX by G45", IsFieldCorrectedEx(s_nd, 1, 2, QStringLiteral("g45max")), true),
    CASE("Ex: G315A by G41A", IsFieldCorrectedEx(s_nd, 2, 4, QStringLiteral("G315A")), true),
    CASE("Ex: G332 by IPOHash", IsFieldCorrectedEx(s_nd, 2, 2, QStringLiteral("G332")), true),
    CASE("Ex: G35 is no group of Ex", IsFieldCorrectedEx(s_nd, 1, 2, QStringLiteral("G35")), false),
    CASE("Ex: a name of no box", IsFieldCorrectedEx(s_nd, 1, 1, QStringLiteral("G47X")), false),
    CASE("Ex: G451 without a DTS", IsFieldCorrectedEx(s_nd, 1, 1, QStringLiteral("G451")), false),
    CASE("Ex: any of names",
         IsAnyFieldCorrectedEx(s_nd, 1, 0, {QStringLiteral("G0931"), QStringLiteral("G14")}), true),
    CASE("box B by CTGB", IsGBCorrected(s_nd, 1), true),
    CASE("box B by the payment documents", IsGBCorrected(s_nd, 2), true),
    CASE("transport", IsTransportCorrected(s_nd, 1), true),
    CASE("transport of another adjustment", IsTransportCorrected(s_nd, 2), false),
    CASE("goods text by a box 31 group", IsCorrectedGoodsText(s_nd, 1, 2), true),
    CASE("goods text not by G35", IsCorrectedGoodsText(s_nd, 1, 3), false),
    CASE("box 31 parts", IsG31PartsCorrected(s_nd, 1, 1), true),
    CASE("intellectual property", IsIPOCorrected(s_nd, 2, 2), true),
    CASE("box 35", IsG35Corrected(s_nd, 2, 1), true),
    CASE("box 47", IsG47Corrected(s_nd, 1, 1), false),
};

#undef CASE

// One test per row of the table, each with its own fixture, so a wrong answer doesn't stop the
// cases after it.
TEST_P(CorrectionQueries, AnswerFromTheStoredMarks)
{
    EXPECT_EQ(GetParam().query(), GetParam().expected) << GetParam().what;
}

// The suite takes its parameters in table order and names the tests by position, so inserting a
// case renumbers those behind it.
INSTANTIATE_TEST_SUITE_P(Marks, CorrectionQueries, ::testing::ValuesIn(s_queryCases));

TEST_F(Corrections, FirstValuesAndTheLastAdjustmentOfAName)
{
    QString first = QStringLiteral("untouched");
    // Item 2 has no G33 mark. A miss returns false and must leave the caller's string alone, which
    // is why it starts with a recognisable text.
    EXPECT_FALSE(GetCorrectionFirstValue(s_nd, 1, 2, QStringLiteral("G33"), first));
    EXPECT_EQ(first, u"untouched");
    EXPECT_TRUE(GetCorrectionFirstValue(s_nd, 1, 1, QStringLiteral("G33"), first));
    EXPECT_EQ(first, u"8703");
    // IPOHash is marked by adjustment 1 at item 1 and by adjustment 2 at item 2. The highest
    // number counts, whatever the goods item.
    EXPECT_EQ(GetLastCorrectionNumber(s_nd, QStringLiteral("IPOHash")), 2);
    EXPECT_EQ(GetLastCorrectionNumber(s_nd, QStringLiteral("G33")), 1);
    // A name without marks gives 0, which is distinct from the adjustment numbers 1 and 2 used
    // here.
    EXPECT_EQ(GetLastCorrectionNumber(s_nd, QStringLiteral("G99")), 0);
}

// An aggregated declaration counts box 33 as corrected at every goods item
// above 1 that has a mark, and at item 1 when the adjustment has corrected goods.
TEST_F(Corrections, Box33OfAnAggregatedDeclaration)
{
    Tdm &m = *w.dm;
    m.Decl->Open();
    // The lock spans all the appends and is popped before LocateDecl; push and pop must stay
    // paired.
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("aggr"), true}});
    TDmWorkplace::append(
        m.kdt, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NPP"), 2}, {QStringLiteral("G05"), 0}});
    // KDT_NPP ties the DTS to adjustment 1. This is what makes the two G451 answers at the end
    // differ.
    TDmWorkplace::append(m.dts,
                         {{QStringLiteral("ND"), s_nd}, {QStringLiteral("KDT_NPP"), QStringLiteral("1")}});
    m.PopChangeLock();
    // The checks below need this declaration to be the current one, so the test stops here if it
    // can't be found.
    ASSERT_TRUE(m.LocateDecl(s_nd));

    // The same question is false in the table of cases above; the aggr flag is the difference.
    EXPECT_TRUE(IsFieldCorrectedEx(s_nd, 1, 3, QStringLiteral("G3312"))) << "item 3 has only a G35 mark";
    EXPECT_FALSE(IsFieldCorrectedEx(s_nd, 1, 5, QStringLiteral("G3312"))) << "item 5 has no mark at all";
    EXPECT_FALSE(IsFieldCorrectedEx(s_nd, 2, 1, QStringLiteral("G3312"))) << "no corrected goods";
    // G05 of adjustment 2 goes from 0 to 1 and nothing else changes, so the answer for item 1
    // turning from false to true is due to the corrected goods alone.
    m.kdt->Edit();
    m.kdt->FieldByName(QStringLiteral("G05"))->SetAsInteger(1);
    m.kdt->Post();
    EXPECT_TRUE(IsFieldCorrectedEx(s_nd, 2, 1, QStringLiteral("G3312")));

    EXPECT_TRUE(IsFieldCorrectedEx(s_nd, 1, 1, QStringLiteral("G451"))) << "the DTS was made by adjustment 1";
    EXPECT_FALSE(IsFieldCorrectedEx(s_nd, 2, 1, QStringLiteral("G451")));
}

TEST_F(Corrections, AMarkIsAddedKeptAndRemovedWhenTheValueReturns)
{
    // Adjustment 1 has no stored mark at item 4 and none named G37_2, so whatever is found under
    // this name comes from the calls below.
    const QString name = QStringLiteral("G37_2");
    QString first;
    // The new value comes before the old one in the arguments. The calls play the sequence 10, 40,
    // 50, 10 after this first one, in which nothing changes.
    UpdateCorrection(s_nd, 1, 4, QStringLiteral("40"), QStringLiteral("40"), name);
    EXPECT_FALSE(IsFieldCorrected(s_nd, 1, 4, name)) << "an unchanged value makes no mark";
    UpdateCorrection(s_nd, 1, 4, QStringLiteral("40"), QStringLiteral("10"), name);
    ASSERT_TRUE(GetCorrectionFirstValue(s_nd, 1, 4, name, first));
    EXPECT_EQ(first, u"10");
    // The old value passed is now 40, but the mark must go on holding 10, the value from before
    // the first change.
    UpdateCorrection(s_nd, 1, 4, QStringLiteral("50"), QStringLiteral("40"), name);
    ASSERT_TRUE(GetCorrectionFirstValue(s_nd, 1, 4, name, first));
    EXPECT_EQ(first, u"10") << "the first value stays";
    // The new value 10 equals the stored first value, so nothing differs from the start any more
    // and the mark goes.
    UpdateCorrection(s_nd, 1, 4, QStringLiteral("10"), QStringLiteral("50"), name);
    EXPECT_FALSE(IsFieldCorrected(s_nd, 1, 4, name));

    EXPECT_THROW(UpdateCorrection(s_nd, 1, -1, QStringLiteral("40"), QStringLiteral("10"), name), EZRNError)
        << "a goods number below 0 stands for every goods item in the queries";
    // Asked with -1 the query looks at all goods items, so this also shows that the refused call
    // stored nothing under another number.
    EXPECT_FALSE(IsFieldCorrected(s_nd, 1, -1, name));

    QStringList calls;
    // While a hook is set, UpdateCorrection hands the change to it and stores no mark itself.
    UpdateCorrectionHook() = [&calls](const QString &, int npp, int g32, const QString &, const QString &,
                                      const QString &n) {
        calls << QStringLiteral("%1 %2 %3").arg(npp).arg(g32).arg(n);
    };
    // The hook is global and its lambda refers to the local list, so it must be cleared on every
    // way out of the test; a later call would write to a destroyed list.
    const auto restore = qScopeGuard([] { UpdateCorrectionHook() = nullptr; });
    UpdateCorrection(s_nd, 1, 4, QStringLiteral("40"), QStringLiteral("10"), name);
    EXPECT_EQ(calls, QStringList{QStringLiteral("1 4 G37_2")});
    EXPECT_FALSE(IsFieldCorrected(s_nd, 1, 4, name)) << "the installed form took it over";
}

TEST(KdtFieldNames, HeaderAndServiceNames)
{
    // Case is ignored, as g032 shows. G45A_1 counts as a header name, although plain G45 doesn't.
    for (const char *n : {"G011", "g032", "G05", "G07X", "G1431", "G32", "G45A_1", "G5441NM"})
        EXPECT_TRUE(IsKdtHeaderFieldName(QLatin1String(n))) << n;
    // G32 itself is a header name, but G32_2, G32G and G32REF are not: a match on the beginning of
    // the name would be too wide.
    for (const char *n : {"G32_2", "G32G", "G32REF", "G02", "G45", "G33"})
        EXPECT_FALSE(IsKdtHeaderFieldName(QLatin1String(n))) << n;
    // G05 passes both tests, so header and service names overlap and the two answers don't exclude
    // each other.
    for (const char *n :
         {"ND", "npp", "GUID", "Status", "ISKTS", "KDT_NPP", "OUTSIDE", "G44Print", "G312", "G05"})
        EXPECT_TRUE(IsKdtServiceFieldName(QLatin1String(n))) << n;
    // G312 is a service name and G312C is not, so here too the whole name decides.
    for (const char *n : {"G312C", "G32G", "UNIQ", "G33"})
        EXPECT_FALSE(IsKdtServiceFieldName(QLatin1String(n))) << n;
    // The number and the order of the groups are both pinned: an insertion before index 5 fails
    // the next check even if the count is adjusted.
    EXPECT_EQ(KdtGroupNames().size(), 20);
    EXPECT_EQ(KdtGroupNames().at(5), u"G31_1AVTHash");
    EXPECT_EQ(KdtAddressSuffixes().size(), 36);
}

} // namespace
