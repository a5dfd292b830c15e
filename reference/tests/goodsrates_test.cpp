// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/goodsrates.h"

#include "data/client/cdsquery.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/tests/tnved_fixture.h"

namespace {

// The expectations rest on this code's data in version 2022: a base VAT of 20, excise code 5010,
// no environmental fee and no other-country rate for country 999.
const QString s_goodsRatesWine = QStringLiteral("2204101100");
// Chosen because it has other-country rates for at least two countries, which the country test
// asserts before relying on it.
const QString s_goodsRatesCar = QStringLiteral("8703231981");

// Goods rows in memory with a few of the declaration's rate fields (no
// EXPCODE, no STUFF1) and their other-country rows.
class GoodsRatesTest : public TTnvedModuleHost
{
protected:
    void SetUp() override
    {
        TTnvedModuleHost::SetUp();
        goods = std::make_unique<TDataSet>();
        for (const char *f :
             {"G33", "G34", "EXP", "NDS", "NDSEDI", "AKC", "AKCCODE", "MARK", "ECO", "IMPDEMP"})
            goods->FieldDefs().Add(QLatin1String(f), ftString, 20);
        goods->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
        goods->CreateDataSet();
        countries = TnvedGoodsCountryRows();
    }
    // Adds a goods item with one country row, both holding values unlike the wine's base rates:
    // VAT 10 against 20, and a MIN of 99. A replacement is thus visible as a change. The goods
    // cursor stays on the new item, which a following ReplaceRateWithBase works on.
    void add(int g32, const QString &code, const QString &country)
    {
        goods->Append();
        goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        goods->FieldByName(QStringLiteral("G33"))->SetAsString(code);
        goods->FieldByName(QStringLiteral("G34"))->SetAsString(country);
        goods->FieldByName(QStringLiteral("NDS"))->SetAsString(QStringLiteral("10"));
        goods->FieldByName(QStringLiteral("ECO"))->SetAsString(QStringLiteral("7"));
        goods->Post();
        countries->Append();
        countries->FieldByName(QStringLiteral("ND"))->SetAsString(QStringLiteral("D1"));
        // The item number is written and located as text in the country rows, while goods keeps it
        // as an integer, so a Locate has to use the matching type for each table.
        countries->FieldByName(QStringLiteral("G32"))->SetAsString(QString::number(g32));
        countries->FieldByName(QStringLiteral("MIN"))->SetAsString(QStringLiteral("99"));
        countries->Post();
    }
    // Moves the goods cursor to the item it reads. A later call that works on the current row will
    // act on that item.
    QString value(int g32, const char *field)
    {
        EXPECT_TRUE(goods->Locate(QStringLiteral("G32"), g32));
        return goods->FieldByName(QLatin1String(field))->AsString();
    }
    std::unique_ptr<TDataSet> goods, countries;
};

} // namespace

// Signs 3, 29 and 30 stand for VAT, the environmental fee and the other-country rate. They are
// replaced one after another on a single item to show that each touches its own fields.
TEST_F(GoodsRatesTest, OneSignTakesTheBaseRateAndLeavesTheOthers)
{
    add(1, s_goodsRatesWine, QStringLiteral("999"));
    ReplaceRateWithBase(2022, 3, goods.get(), countries.get(), nullptr, QStringLiteral("D1"));
    // ReplaceRateWithBase leaves the goods row in edit state after writing, so the caller has to
    // post it before the row is located and read.
    goods->Post();
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("20"));
    EXPECT_TRUE(value(1, "AKC").isEmpty()) << "another sign is left alone";
    // regression: the environmental fee was taken from the marking
    ReplaceRateWithBase(2022, 29, goods.get(), countries.get(), nullptr, QStringLiteral("D1"));
    // A sign without a base rate may write nothing and so never start an edit. Post is called only
    // when there is one to finish.
    if (IsEditState(goods->State()))
        goods->Post();
    EXPECT_EQ(value(1, "ECO"), QStringLiteral("7")) << "a nomenclature without a fee leaves the item's";
    // Sign 30 works on the country rows and not on the goods fields: the row that add wrote with
    // MIN 99 is removed.
    ReplaceRateWithBase(2022, 30, goods.get(), countries.get(), nullptr, QStringLiteral("D1"));
    EXPECT_EQ(countries->RecordCount(), 0) << "a country without an other-country rate keeps no row";
}

TEST_F(GoodsRatesTest, AllSignsOfAllGoodsAfterAYesAndNothingAfterANo)
{
    add(1, s_goodsRatesWine, QStringLiteral("999"));
    // Item 2 has a code that the nomenclature version lacks and sits between two wine items, so
    // the run has to pass over it and still reach item 3.
    add(2, QStringLiteral("0000000000"), QStringLiteral("999"));
    add(3, s_goodsRatesWine, QStringLiteral("999"));
    // The answer is set before the call, because the question is asked and answered inside it.
    answers.answer(idNo);
    EXPECT_FALSE(ReplaceAllRatesWithBase(2022, goods.get(), countries.get(), QStringLiteral("D1")));
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("10"));
    answers.answer(idYes);
    EXPECT_TRUE(ReplaceAllRatesWithBase(2022, goods.get(), countries.get(), QStringLiteral("D1")));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Внимание! Будут изменены ставки по всем товарам. Продолжаем?"));
    // Unlike the single-sign replacement, the run over all goods posts its own edits and leaves
    // the table in browse state.
    EXPECT_EQ(goods->State(), dsBrowse);
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("20"));
    EXPECT_EQ(value(1, "AKCCODE"), QStringLiteral("5010"));
    EXPECT_EQ(value(3, "AKCCODE"), QStringLiteral("5010"));
    EXPECT_EQ(value(2, "NDS"), QStringLiteral("10")) << "a code the version lacks is left alone";
    // Three country rows existed. The two wine items lose theirs, as country 999 has no such rate,
    // and the row of item 2 remains.
    EXPECT_EQ(countries->RecordCount(), 1) << "only the unknown code keeps its row";
}

TEST_F(GoodsRatesTest, EachGoodsItemGetsTheOtherCountryRateOfItsOwnCountry)
{
    std::unique_ptr<TcdsQuery> all = dm->OpenTnvedCCRow(2022, s_goodsRatesCar, QStringLiteral("???"));
    ASSERT_GE(all->RecordCount(), 2);
    QStringList codes;
    // Rows with a null MIN carry no rate, and an item of such a country could end up without a
    // country row, so they are not used.
    for (all->First(); !all->Eof(); all->Next())
        if (!all->FieldByName(QStringLiteral("MIN"))->IsNull())
            codes.append(all->FieldByName(QStringLiteral("CC"))->AsString());
    ASSERT_GE(codes.size(), 2);
    add(1, s_goodsRatesCar, codes[0]);
    add(2, s_goodsRatesCar, codes[1]);
    // One TGoodsRatesBaseRows serves both items, which share the code but not the country. Rows
    // kept for the first item must not be handed to the second.
    TGoodsRatesBaseRows rows(2022);
    for (int g32 : {1, 2}) {
        goods->Locate(QStringLiteral("G32"), g32);
        ReplaceRateWithBase(2022, 30, goods.get(), countries.get(), &rows, QStringLiteral("D1"));
    }
    // Still two rows after two replacements: the row of each item is replaced and not joined by
    // another.
    ASSERT_EQ(countries->RecordCount(), 2);
    for (int g32 : {1, 2}) {
        ASSERT_TRUE(countries->Locate(QStringLiteral("G32"), QString::number(g32)));
        EXPECT_EQ(countries->FieldByName(QStringLiteral("CC"))->AsString(), codes[g32 - 1]);
        EXPECT_EQ(countries->FieldByName(QStringLiteral("PRZ"))->AsString(), QStringLiteral("30"));
    }
}

// Items 1 and 2 share code and country, item 3 has the same code with another country. That makes
// the number of reads predictable: 1 after the first two items, 2 after the third.
TEST_F(GoodsRatesTest, TheAnalysisMarksBaseAndUnknownRatesAndReadsEachCodeAndCountryOnce)
{
    add(1, s_goodsRatesWine, QStringLiteral("999"));
    add(2, s_goodsRatesWine, QStringLiteral("999"));
    add(3, s_goodsRatesWine, QStringLiteral("156"));
    // Item 1 is the first row. Its VAT is raised from the 10 that add wrote to the base rate of
    // 20, while item 2 keeps 10 as the contrasting case.
    goods->First();
    goods->Edit();
    goods->FieldByName(QStringLiteral("NDS"))->SetAsString(QStringLiteral("20"));
    goods->Post();
    // Only VAT and the other-country rate are checked, so the marks hold nothing on the other
    // signs and Texts stays empty for sign 1.
    TGoodsRatesAnalysis analysis(2022, {3, 30});
    QHash<int, TGoodsRateMark> marks;
    goods->Locate(QStringLiteral("G32"), 1);
    EXPECT_EQ(analysis.CompareRow(goods.get(), marks), 0) << "no other-country rate on either side";
    EXPECT_EQ(marks.value(30).Text, QStringLiteral("Нет"));
    EXPECT_EQ(marks.value(3).Diff, 0) << marks.value(3).Text.toStdString();
    goods->Locate(QStringLiteral("G32"), 2);
    // The return value is the worst mark of the row. Sign 30 matches on both sides, but VAT 10 is
    // no rate of this code and gives 2.
    EXPECT_EQ(analysis.CompareRow(goods.get(), marks), 2);
    EXPECT_EQ(marks.value(3).Diff, 2) << "10% is not the wine's VAT";
    EXPECT_EQ(marks.value(3).Text, QStringLiteral("10%"));
    EXPECT_EQ(analysis.CodesRead(), 1) << "the second item with the code is compared with the copy";
    goods->Locate(QStringLiteral("G32"), 3);
    analysis.CompareRow(goods.get(), marks);
    // regression: the first item's country decided the other-country rate of all
    EXPECT_EQ(analysis.CodesRead(), 2);
    EXPECT_FALSE(analysis.Texts(s_goodsRatesWine, QStringLiteral("999"), 3).isEmpty());
    EXPECT_TRUE(analysis.Texts(s_goodsRatesWine, QStringLiteral("999"), 1).isEmpty()) << "a sign not checked";
}

TEST_F(GoodsRatesTest, CodesReadAtOnceGiveTheTextsOfCodesReadOneByOne)
{
    std::unique_ptr<TcdsQuery> all = dm->OpenTnvedCCRow(2022, s_goodsRatesCar, QStringLiteral("???"));
    // Country 999 and an empty country are added to the car's own countries, so the comparison
    // also covers items without a country rate or without a country.
    QStringList countries{QStringLiteral("999"), QString()};
    for (all->First(); !all->Eof(); all->Next())
        countries.append(all->FieldByName(QStringLiteral("CC"))->AsString());
    // An empty sign list does not switch the signs off: the last check of this test still gets two
    // texts for sign 1.
    TGoodsRatesAnalysis oneByOne(2022, {});
    TGoodsRatesAnalysis atOnce(2022, {});
    // The list includes a code of zeros that the version lacks, since reading at once must agree
    // with single reads on missing codes too.
    atOnce.ReadCodes(
        {s_goodsRatesCar, s_goodsRatesWine, QStringLiteral("0101210000"), QStringLiteral("0000000000")});
    for (const QString &code :
         {s_goodsRatesCar, s_goodsRatesWine, QStringLiteral("0101210000"), QStringLiteral("0000000000")})
        for (const QString &country : countries)
            for (int sign = 0; sign < 36; ++sign)
                EXPECT_EQ(atOnce.Texts(code, country, sign), oneByOne.Texts(code, country, sign))
                    << code.toStdString() << " " << country.toStdString() << " " << sign;
    // Guards the loop above, which would also pass if both analyses gave empty lists for
    // everything.
    EXPECT_EQ(atOnce.Texts(QStringLiteral("0101210000"), QStringLiteral("999"), 1).size(), 2)
        << "the base rate and the alternative";
}

namespace {

// A check row's field in two versions, each making the rate texts that read
// it differ: signs, units, preferences, the class bits and the rest.
QString GoodsRatesCheckValue(const QString &name, bool other)
{
    if (name == u"G33")
        return other ? s_goodsRatesCar : s_goodsRatesWine;
    if (name == u"G34")
        return other ? QStringLiteral("156") : QStringLiteral("999");
    if (name.endsWith(u"SIGN") || name.endsWith(u"SIGN2"))
        return other ? QStringLiteral("+") : QStringLiteral(">");
    // The match is on EDI anywhere in the name, so a second unit such as IMPEDI2 gets a unit code
    // as well.
    if (name.contains(u"EDI") || name.startsWith(u"CCTYPE"))
        return other ? QStringLiteral("112") : QStringLiteral("1");
    if (name == u"IMPPREF")
        return other ? QStringLiteral("Т") : QStringLiteral("С");
    if (name == u"AKCCODE")
        return other ? QStringLiteral("5020") : QStringLiteral("5010");
    // All remaining fields, among them the plain rates, differ as 1 against 2. For instance NDS
    // goes from "1" to "2" while NDSEDI goes from "1" to "112".
    return other ? QStringLiteral("2") : QStringLiteral("1");
}

// Turns the marks into a list that can be compared and printed. It must take the hash by
// reference: callers fill the same hash in the second argument, and a copy could be made before
// that call has run.
QStringList GoodsRatesMarkTexts(const QHash<int, TGoodsRateMark> &marks, int mode)
{
    QStringList texts{QStringLiteral("mode %1").arg(mode)};
    for (auto it = marks.cbegin(); it != marks.cend(); ++it)
        texts << QStringLiteral("%1: %2 %3 %4").arg(it.key()).arg(it->Text).arg(it->Diff).arg(it->Other);
    // A QHash has no fixed iteration order, so two equal sets of marks would give differing lists
    // without the sort.
    texts.sort();
    return texts;
}

} // namespace

// The analysis keeps the declared texts of goods items alike in the fields
// their texts read: an item that differs from the one before it in any field
// of the check gets the marks a fresh analysis gives it.
TEST_F(GoodsRatesTest, AGoodsItemDifferingInAnyFieldGetsItsOwnMarks)
{
    // the goods fields of every sign, those the texts read besides, the
    // other-country row and fields no text reads
    QStringList names{"G32",       "G33",        "G34",       "G312C",    "MODE",       "IMPPREF", "KLASS",
                      "DEPOSIT",   "DEPOSITEDI", "KVOTAEXP",  "KVOTAIMP", "STRATEG",    "DOUBLE",  "CCMIN",
                      "CCTYPEMIN", "CCMAX",      "CCTYPEMAX", "CCMIN2",   "CCTYPEMIN2", "CCSIGN",  "CCSIGN2"};
    for (int sign = 0; sign < 36; ++sign)
        names += GoodsRatesReplaceFields(sign);
    for (const QStringList *set :
         {&TnvFieldsEXP, &TnvFieldsIMP, &TnvFieldsAKC, &TnvFieldsNDS, &TnvFieldsNOPREF, &TnvFieldsLICEXP,
          &TnvFieldsLICIMP, &TnvFieldsSAFETY, &TnvFieldsIMPDEMP, &TnvFieldsREG, &TnvFieldsFEES,
          &TnvFieldsMARK, &TnvFieldsECO, &TnvFieldsPREF92, &TnvFieldsTRACE, &TnvFieldsPENEXP,
          &TnvFieldsPENIMP})
        names += *set;
    // Signs and field sets share fields, and a name may be defined just once in the data set.
    names.removeDuplicates();
    // Makes a check table with one posted blank row, which fill then edits. The parameter leaves
    // out one field; QString() matches no name and gives the full layout.
    const auto layout = [&names](const QString &without) {
        auto check = std::make_unique<TDataSet>();
        for (const QString &name : names)
            if (name != without)
                check->FieldDefs().Add(name, ftString, 20);
        check->CreateDataSet();
        check->Append();
        check->Post();
        return check;
    };
    // Rewrites every field and gives the second value to the one named. No change from an earlier
    // pass can survive, so two fills differ in the named field alone.
    const auto fill = [](TDataSet *check, const QString &changed) {
        check->Edit();
        for (int i = 0; i < check->FieldCount(); ++i) {
            TField *f = check->Fields(i);
            f->SetAsString(GoodsRatesCheckValue(f->FieldName(), f->FieldName() == changed));
        }
        check->Post();
    };
    QList<int> signs;
    for (int sign = 0; sign < 36; ++sign)
        signs << sign;
    // The expected result: an analysis made for this one comparison has no earlier item whose
    // texts it could reuse by mistake.
    const auto fresh = [&signs](TDataSet *check) {
        TGoodsRatesAnalysis analysis(2022, signs);
        QHash<int, TGoodsRateMark> marks;
        const int mode = analysis.CompareRow(check, marks);
        return GoodsRatesMarkTexts(marks, mode);
    };

    std::unique_ptr<TDataSet> check = layout(QString());
    TGoodsRatesAnalysis kept(2022, signs);
    // Starts with leftovers: -1 and 40 lie outside the checked signs 0 to 35, and 3 holds an empty
    // mark. CompareRow must drop the first two and overwrite the third.
    QHash<int, TGoodsRateMark> marks{{-1, {}}, {40, {}}, {3, {}}};
    fill(check.get(), QString());
    const QStringList first = GoodsRatesMarkTexts(marks, kept.CompareRow(check.get(), marks));
    EXPECT_EQ(first, fresh(check.get())) << "the marks of signs not checked are dropped";
    QStringList shown;
    // Each pass changes one field and then restores it, so both directions are compared with the
    // same kept analysis. For G34 the country goes 999, 156 and back to 999, and the marks must
    // follow each time.
    for (const QString &name : names) {
        fill(check.get(), name);
        const QStringList texts = GoodsRatesMarkTexts(marks, kept.CompareRow(check.get(), marks));
        EXPECT_EQ(texts, fresh(check.get())) << name.toStdString();
        if (texts != first)
            shown << name;
        fill(check.get(), QString());
        EXPECT_EQ(GoodsRatesMarkTexts(marks, kept.CompareRow(check.get(), marks)), first)
            << name.toStdString();
    }
    // Without these checks the loop could pass with values that never alter a mark. The named
    // fields have to make a visible difference.
    for (const char *name :
         {"G33", "G34", "IMP", "IMPPREF", "NDS", "NDSEDI", "AKCCODE", "KLASS", "CCMIN", "MARK"})
        EXPECT_TRUE(shown.contains(QLatin1String(name))) << name << ": a change the marks show";
    for (const char *name : {"G32", "G312C", "MODE"})
        EXPECT_FALSE(shown.contains(QLatin1String(name))) << name << ": no text reads it";

    // another check without a field sign 1 needs: the same analysis declares no import duty
    std::unique_ptr<TDataSet> narrow = layout(QStringLiteral("IMPPREF"));
    // The kept analysis now meets a table with other fields. It may not carry over what it learned
    // from the full layout, or it would go on reporting the earlier import duty.
    fill(narrow.get(), QString());
    EXPECT_EQ(GoodsRatesMarkTexts(marks, kept.CompareRow(narrow.get(), marks)), fresh(narrow.get()));
    EXPECT_EQ(marks.value(1).Text, QString());
}
