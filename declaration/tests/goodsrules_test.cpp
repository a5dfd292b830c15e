// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dd.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/goodsrules.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "declaration/tests/tnvedfake.h"
#include "framework/util/strutils.h"
#include "platform/db/dbtypes.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QScopeGuard>

namespace {

// Drives the rules of a goods item by storing values in its fields and checking which other
// fields, messages and service calls follow. The fixture supplies small reference tables, a fake
// nomenclature, recorded dialog answers and hooks that write down their calls instead of doing the
// work. A test usually stores a declaration with declaration(), enters values with type() and
// reads the results with text(). The hooks and InvoiceImportRunning are global state, so TearDown
// has to put them back.
const QString s_nd = QStringLiteral("10702020/100125/0000001");
constexpr int s_import = 40;
constexpr int s_components = 41; // condition 39: components of a goods item

// Holds the fakes and the lists they write to. The hooks set in SetUp capture this object, so they
// must not stay installed after the test.
class GoodsRules : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // Pairs of declaration type and condition. Both types have condition 1, and condition 39
        // belongs to type 41 alone, which is what sets the two apart in these tests.
        loadConditions({{s_import, 1}, {s_components, 1}, {s_components, 39}});
        // The subscript is used for its side effect: the table exists but has no rows.
        ref.tables[QStringLiteral("Oksmt")];
        ref.row(QStringLiteral("Edizm"), {{QStringLiteral("KOD"), QStringLiteral("796")},
                                          {QStringLiteral("KRNAIM"), QStringLiteral("ШТ")}});
        ref.row(QStringLiteral("Edizm"), {{QStringLiteral("KOD"), QStringLiteral("166")},
                                          {QStringLiteral("KRNAIM"), QStringLiteral("КГ")}});
        ref.row(QStringLiteral("Valname"), {{QStringLiteral("KOD"), QStringLiteral("840")},
                                            {QStringLiteral("BUK"), QStringLiteral("USD")},
                                            {QStringLiteral("KRNAIM"), QStringLiteral("ДОЛЛАР США")}});
        // TYPE is the position within box 36. ОО is known for position 1 and З for position 4, so
        // ХХ in position 2 finds nothing.
        ref.row(QStringLiteral("Kod_pref"), {{QStringLiteral("TYPE"), QStringLiteral("4")},
                                             {QStringLiteral("CODE"), QStringLiteral("З")},
                                             {QStringLiteral("TYPE1"), QStringLiteral("2")}});
        ref.row(QStringLiteral("Kod_pref"), {{QStringLiteral("TYPE"), QStringLiteral("1")},
                                             {QStringLiteral("CODE"), QStringLiteral("ОО")}});
        ref.row(QStringLiteral("Tamreg"), {{QStringLiteral("TYPE"), QStringLiteral("2")},
                                           {QStringLiteral("CODE"), QStringLiteral("00")}});
        // The four arguments are joined with bars, so one comparison covers the whole call, as in
        // "4|З|2|8".
        GoodsItemServices().SelectG44Item7Doc = [this](const QString &position, const QString &code,
                                                       const QString &type1, const QString &kind) {
            documentChoices << QStringList{position, code, type1, kind}.join(u'|');
        };
        GoodsItemServices().RebuildGoodsDescription = [this](const QString &, int, TDataSet *) { ++rebuilt; };
        // The hooks for moving and deleting only record the request. The rows keep their numbers
        // after a move, and the tests rely on that.
        GoodsMaintenanceHook().MoveGoodsItem = [this](const QString &nd, int from, int to) {
            calls << QStringLiteral("move %1 %2 %3").arg(nd).arg(from).arg(to);
        };
        GoodsMaintenanceHook().DeleteGoodsItems = [this](const QString &nd, int first, int last) {
            calls << QStringLiteral("delete %1 %2 %3").arg(nd).arg(first).arg(last);
        };
        // The one code this nomenclature knows. Its excise rate has an empty AkcCode, so the
        // excise code must come from a separate question to the fake.
        tnved->codes.insert(QStringLiteral("8703231981"), {QStringLiteral("Автомобили легковые"),
                                                           {{QStringLiteral("EDI2"), QStringLiteral("796")},
                                                            {QStringLiteral("Imp"), QStringLiteral("15")},
                                                            {QStringLiteral("ImpEdi"), QStringLiteral("%")},
                                                            {QStringLiteral("Nds"), QStringLiteral("20")},
                                                            {QStringLiteral("Akc"), QStringLiteral("51")},
                                                            {QStringLiteral("AkcCode"), QString()}}});
    }
    void TearDown() override
    {
        // Emptied because the lambdas point at this fixture, which is about to be destroyed.
        GoodsItemServices() = {};
        GoodsMaintenanceHook() = {};
        InvoiceImportRunning = false;
        TDeclModelTest::TearDown();
    }
    // Stores a declaration of the given type with goods items numbered from 1, and leaves the
    // cursor on item 1. A type() call with no Locate before it therefore changes item 1.
    void declaration(int type, int items, const QVariantMap &reg = {})
    {
        module.PushChangeLock(true); // the rows as they were stored
        declare(type, {}, reg);
        module.PopChangeLock();
        for (int i = 1; i <= items; ++i)
            append(module.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), i}});
        module.Doblist->First();
    }
    // Enters one value as a user would: edit, set, post. Setting the field runs its rule, which
    // may change other fields, show a message or throw.
    void type(TDataSet *t, const char *field, const QVariant &value)
    {
        t->Edit();
        // A rule may end the edit by itself, so the row is posted only if it is still being
        // edited.
        t->FieldByName(QLatin1String(field))->SetAsVariant(value);
        if (IsEditState(t->State()))
            t->Post();
    }
    QString text(TDataSet *t, const char *field) { return t->FieldByName(QLatin1String(field))->AsString(); }

    TTestRefData ref;
    TDialogAnswers answers;
    ComPtr<TFakeTnvedManager> tnved = MakeCom<TFakeTnvedManager>();
    // Must stay below tnved: members are initialised in the order of their declaration, and this
    // one reads tnved.
    TTnvedManagerInstall install{tnved.As<IZRNTnvedManager3>()};
    QStringList documentChoices;
    QStringList calls;
    // Counts how often box 31 was composed again.
    int rebuilt = 0;
};

// --- new goods items -----------------------------------------------------------

TEST_F(GoodsRules, ANewGoodsItemTakesTheNextNumberAndItsDefaults)
{
    declaration(s_import, 2);
    // The number is already there before anything is posted: two items exist, so the new one is 3.
    module.Doblist->Append();
    EXPECT_EQ(text(module.Doblist, "G32"), QStringLiteral("3"));
    EXPECT_EQ(text(module.Doblist, "FKSIGN"), QStringLiteral("0"));
    EXPECT_EQ(text(module.Doblist, "G332"), QStringLiteral("N")) << "an import type";
    module.Doblist->Cancel();
}

TEST_F(GoodsRules, AfterInsertTheDeclarationTheDtsAndEveryAdjustmentFollow)
{
    declaration(s_import, 1);
    append(module.dts, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("Form"), 1}});
    // Two adjustments, so the test can tell a row added to each of them from one added to the
    // current one alone.
    for (int npp : {1, 2})
        append(module.kdt, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NPP"), npp}});
    GoodsBulkFlags = 1; // no recount of the adjustments: the tables have no database
    // The flags are global, so they are cleared again even if an assertion leaves the test early.
    const auto clear = qScopeGuard([] { GoodsBulkFlags = 0; });
    module.Doblist->Append();
    module.Doblist->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
    module.Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(2);
    // The handler is called by hand, and only after ND and G32 are set, because the rows it adds
    // elsewhere carry these keys.
    module.DoblistAfterInsert(module.Doblist);

    // G05 follows the number of goods items, now two.
    EXPECT_EQ(text(module.Decl, "G05"), QStringLiteral("2"));
    EXPECT_EQ(module.dts_dob->RecordCount(), 1);
    EXPECT_EQ(text(module.dts_dob, "D32"), QStringLiteral("2"));
    // kdt_dob shows the rows of the current adjustment, so stepping through kdt checks them one
    // adjustment at a time.
    for (module.kdt->First(); !module.kdt->Eof(); module.kdt->Next()) {
        ASSERT_EQ(module.kdt_dob->RecordCount(), 1) << "one row in every adjustment";
        EXPECT_EQ(text(module.kdt_dob, "G32"), QStringLiteral("2"));
    }
    // The handler must not leave this global flag set, or later inserts would still see it.
    EXPECT_FALSE(GlobalCopying);
}

TEST_F(GoodsRules, OnlyTheExpressMarkOfGoodsItemOneIsInherited)
{
    declaration(s_import, 1);
    type(module.Doblist, "G32_2", QStringLiteral("ЭК"));
    // The similar mark ЭК gives an empty result; ЭКГ below is handed on.
    EXPECT_EQ(GetFirstItemExpressMark(s_nd), QString());
    type(module.Doblist, "G32_2", QStringLiteral("ЭКГ"));
    EXPECT_EQ(GetFirstItemExpressMark(s_nd), QStringLiteral("ЭКГ"));
}

// --- numbers and deletion ------------------------------------------------------

TEST_F(GoodsRules, ATypedGoodsNumberMovesTheItemNoFurtherThanTheLast)
{
    declaration(s_import, 5);
    module.Doblist->Locate(QStringLiteral("G32"), 2, {});
    // 7 is beyond the last of five items, so the move goes to 5.
    type(module.Doblist, "G32", 7);
    EXPECT_EQ(calls, QStringList{QStringLiteral("move %1 2 5").arg(s_nd)});

    // The recording hook moved nothing, so item 3 can still be found under its number.
    module.Doblist->Locate(QStringLiteral("G32"), 3, {});
    module.Doblist->Edit();
    // Zero is refused while the value is being set, before a move is requested, so the count of
    // calls stays at one.
    EXPECT_THROW_TEXT(module.Doblist->FieldByName(QStringLiteral("G32"))->SetAsInteger(0), EZRNError,
                      QStringLiteral("0 - неверный номер товара!"));
    EXPECT_EQ(calls.size(), 1);
    // The refused value leaves the row in edit state. Cancel ends that.
    module.Doblist->Cancel();
}

TEST_F(GoodsRules, DeletingAGoodsItemDeletesItsNumberEverywhere)
{
    declaration(s_import, 5);
    // The events are connected by hand here. Both are needed as a pair around the deletion, since
    // the row and its number are gone afterwards.
    module.Doblist->BeforeDelete = [this](TDataSet *ds) { module.DoblistBeforeDelete(ds); };
    module.Doblist->AfterDelete = [this](TDataSet *ds) { module.DoblistAfterDelete(ds); };
    module.Doblist->Locate(QStringLiteral("G32"), 3, {});
    module.Doblist->Delete();
    // First and last are both 3: a single item is passed on as a range of one.
    EXPECT_EQ(calls, QStringList{QStringLiteral("delete %1 3 3").arg(s_nd)});
}

// --- the commodity code --------------------------------------------------------

TEST_F(GoodsRules, AShortOrEmptyCodeOnlyClearsTheCodeFields)
{
    declaration(s_import, 1);
    edit(module.Doblist, {{QStringLiteral("G334"), QStringLiteral("1")},
                          {QStringLiteral("G361"), QStringLiteral("ОО")},
                          {QStringLiteral("G312C"), QStringLiteral("ТОВАР")}});
    type(module.Doblist, "G33", QString());
    EXPECT_EQ(text(module.Doblist, "G334"), QStringLiteral("1")) << "clearing the code changes nothing else";
    // Nine characters, one short of a full code. The fields that depend on the code are cleared,
    // but the description stays.
    type(module.Doblist, "G33", QStringLiteral("870323198"));
    EXPECT_EQ(text(module.Doblist, "G334"), QString());
    EXPECT_EQ(text(module.Doblist, "G361"), QString());
    EXPECT_EQ(text(module.Doblist, "G312C"), QStringLiteral("ТОВАР"));
    EXPECT_TRUE(tnved->nameMessages.isEmpty()) << "9 characters never reach the nomenclature";
}

TEST_F(GoodsRules, ATenCharacterCodeFillsTheNameUnitAndDutyColumns)
{
    declaration(s_import, 1);
    // The fake's answer to the question for the excise code, needed because AkcCode is empty for
    // this code.
    tnved->exciseCode = QStringLiteral("A51");
    type(module.Doblist, "G33", QStringLiteral("8703231981"));
    // The name is stored in capitals, although the nomenclature has it in mixed case.
    EXPECT_EQ(text(module.Doblist, "G312C"), QStringLiteral("АВТОМОБИЛИ ЛЕГКОВЫЕ"));
    // The unit takes two steps: EDI2 gives the code 796, and the Edizm table turns it into the
    // short name ШТ.
    EXPECT_EQ(text(module.Doblist, "G41A"), QStringLiteral("796"));
    EXPECT_EQ(text(module.Doblist, "G315"), QStringLiteral("ШТ"));
    EXPECT_EQ(text(module.Doblist, "IMP"), QStringLiteral("15"));
    EXPECT_EQ(text(module.Doblist, "IMPEDI"), QStringLiteral("%"));
    EXPECT_EQ(text(module.Doblist, "NDS"), QStringLiteral("20"));
    EXPECT_EQ(text(module.Doblist, "AKCCODE"), QStringLiteral("A51"))
        << "an excise without its code asks kind 3";
    EXPECT_EQ(rebuilt, 1);
    // True means the name was looked up with messages allowed.
    EXPECT_EQ(tnved->nameMessages, QList<bool>{true});

    // during the invoice import the name look-up is silent
    InvoiceImportRunning = true;
    tnved->exciseCode.clear();
    // This code is not in the fake, so the rule ends after the look-up. The duty columns keep what
    // the code before it filled in.
    type(module.Doblist, "G33", QStringLiteral("8703231982"));
    EXPECT_EQ(tnved->nameMessages, (QList<bool>{true, false}));
    EXPECT_EQ(text(module.Doblist, "IMP"), QStringLiteral("15"))
        << "an unknown code stops after the clearing";
}

// Regression: picking a commodity code overwrote the typed box 31 description
// with the nomenclature's text, "- - - -" dashes included.
TEST_F(GoodsRules, ACodeKeepsATypedDescriptionAndFillsAnEmptyOneWithoutTheTreesDashes)
{
    declaration(s_import, 1);
    type(module.Doblist, "G312C", QStringLiteral("Седан синий"));
    type(module.Doblist, "G33", QStringLiteral("8703231981"));
    EXPECT_EQ(text(module.Doblist, "G312C"), QStringLiteral("Седан синий"));
    EXPECT_EQ(rebuilt, 0) << "the typed box 31 is not composed again";

    // Now the short description is empty while box 31 still has typed text. The two are treated
    // apart: the first is filled, the second is kept.
    type(module.Doblist, "G312C", QString());
    type(module.Doblist, "G312", QStringLiteral("Седан, набранный в графе 31"));
    // Goes through another code first, so that setting 8703231981 again is a real change of the
    // field.
    type(module.Doblist, "G33", QStringLiteral("8703231982"));
    type(module.Doblist, "G33", QStringLiteral("8703231981"));
    EXPECT_EQ(text(module.Doblist, "G312C"), QStringLiteral("АВТОМОБИЛИ ЛЕГКОВЫЕ"));
    EXPECT_EQ(text(module.Doblist, "G312"), QStringLiteral("Седан, набранный в графе 31"));
    // Still zero: filling the empty description does not compose box 31 again over the typed text.
    EXPECT_EQ(rebuilt, 0);

    EXPECT_EQ(GoodsTariffName(QStringLiteral("- - - - прочие")), QStringLiteral("прочие"));
    // Hyphens, en dashes and spaces are removed at the start only. The dash inside the name stays.
    EXPECT_EQ(GoodsTariffName(QStringLiteral("-- – прочие - с двигателем")),
              QStringLiteral("прочие - с двигателем"));
}

TEST_F(GoodsRules, GoodsItemOneOfAnAggregatedDeclarationNamesTheList)
{
    declaration(s_import, 1, {{QStringLiteral("aggr"), true}});
    type(module.Doblist, "G33", QStringLiteral("8703231981"));
    // Goods item 1 gets the fixed reference to the list instead of the tariff name, and its unit
    // fields stay empty. The duty columns are filled as usual.
    EXPECT_EQ(text(module.Doblist, "G312C"), QStringLiteral("Товары согласно прилагаемому Списку"));
    EXPECT_EQ(text(module.Doblist, "G41A"), QString());
    EXPECT_EQ(text(module.Doblist, "G315"), QString());
    EXPECT_EQ(text(module.Doblist, "IMP"), QStringLiteral("15"));
}

TEST_F(GoodsRules, UnderConditionThirtyNineTheComponentsNumberStays)
{
    declaration(s_components, 1);
    // The number 12 has to survive the new code. Only the name after "для товара" is replaced.
    type(module.Doblist, "G312C", QStringLiteral("Компоненты N 12 для товара СТАРОЕ"));
    type(module.Doblist, "G33", QStringLiteral("8703231981"));
    EXPECT_EQ(text(module.Doblist, "G312C"),
              QStringLiteral("Компоненты N 12 для товара АВТОМОБИЛИ ЛЕГКОВЫЕ"));
}

TEST(GoodsComponentsName, KeepsTheNumberOrMarksItMissing)
{
    // Text before "Компоненты" and doubled spaces are dropped, and the number may hold a slash, as
    // in 7/А. Where no number is found, a line of underscores marks the place. The new name is put
    // in capitals.
    const struct
    {
        const char *current;
        const char *expected;
    } cases[] = {
        {"Компоненты N 12 для товара СТАРОЕ", "Компоненты N 12 для товара ВИНТ"},
        {"1. Компоненты N  7/А  для товара X", "Компоненты N 7/А для товара ВИНТ"},
        {"Винты", "Компоненты N __________ для товара ВИНТ"},
        {"", "Компоненты N __________ для товара ВИНТ"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComponentsGoodsName(QString::fromUtf8(c.current), QStringLiteral("винт")),
                  QString::fromUtf8(c.expected))
            << c.current;
}

TEST_F(GoodsRules, WithoutTheNomenclatureTheCodeRuleStopsAfterItsClearing)
{
    // Puts an empty manager in place of the fixture's. Being local, it is destroyed before the
    // fixture's own installation.
    TTnvedManagerInstall none{ComPtr<IZRNTnvedManager3>()};
    declaration(s_import, 1);
    edit(module.Doblist, {{QStringLiteral("G334"), QStringLiteral("1")}});
    type(module.Doblist, "G33", QStringLiteral("8703231981"));
    EXPECT_EQ(text(module.Doblist, "G334"), QString());
    EXPECT_EQ(text(module.Doblist, "G312C"), QString());
    // Having no nomenclature is not reported to the user; the rule just ends.
    EXPECT_TRUE(answers.texts().isEmpty());
}

// --- boxes 36 and 37 -----------------------------------------------------------

TEST_F(GoodsRules, PreferenceCodesAreCheckedAndOfferTheirDocuments)
{
    declaration(s_import, 1);
    type(module.Doblist, "G361", QStringLiteral("ОО"));
    // The kind at the end of the call is empty for this preference, while З below asks for kind 8.
    EXPECT_EQ(documentChoices, QStringList{QStringLiteral("1|ОО|1|")});
    type(module.Doblist, "G362", QStringLiteral("ХХ"));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Код преференции не найден в справочнике!")});
    EXPECT_EQ(text(module.Doblist, "G362"), QStringLiteral("ХХ")) << "the value stays";

    // box 36.4: the VAT rate of 10 on Yes, then the documents of position 4
    type(module.Doblist, "NDS", QStringLiteral("20"));
    // The answer has to be queued before the value is entered, since the question comes up while
    // the rule runs.
    answers.answer(idYes);
    type(module.Doblist, "G364", QStringLiteral("З"));
    // Yes replaces the rate of 20 entered above with 10.
    EXPECT_EQ(text(module.Doblist, "NDS"), QStringLiteral("10"));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Данная преференция предполагает ставку НДС 10%. Установить указанную ставку?"));
    EXPECT_EQ(documentChoices.last(), QStringLiteral("4|З|2|8"));
}

TEST_F(GoodsRules, DuringTheInvoiceImportOnlyGoodsItemOneOffersDocuments)
{
    declaration(s_import, 2);
    InvoiceImportRunning = true;
    type(module.Doblist, "G361", QStringLiteral("ОО"));
    // Item 2 gets the same code as item 1, yet the number of document choices stays at one.
    module.Doblist->Next();
    type(module.Doblist, "G361", QStringLiteral("ОО"));
    EXPECT_EQ(documentChoices.size(), 1);
}

TEST_F(GoodsRules, AnUnknownProcedureCodeIsRefusedAndAKnownOneGoesToEveryItem)
{
    declaration(s_import, 3);
    module.Doblist->Edit();
    // The procedure code is refused with an exception, unlike an unknown preference code, which is
    // reported and kept.
    EXPECT_THROW_TEXT(module.Doblist->FieldByName(QStringLiteral("G37_1"))->SetAsString(QStringLiteral("99")),
                      EZRNError, QStringLiteral("Код таможенного режима не найден в справочнике!"));
    module.Doblist->Cancel();
    // Entered in the current item alone; the loop below finds it in the other two as well.
    type(module.Doblist, "G37_2", QStringLiteral("00"));
    for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next())
        EXPECT_EQ(text(module.Doblist, "G37_2"), QStringLiteral("00"));
}

// --- weights, units, quota, marking --------------------------------------------

TEST_F(GoodsRules, WeightsAreFormattedAndNetAboveGrossIsWarned)
{
    declaration(s_import, 1);
    type(module.Doblist, "G35", QStringLiteral("10"));
    type(module.Doblist, "G38", QStringLiteral("12.5"));
    // 13 is above the net weight of 12.5 too, but the rule has already stopped at net above gross.
    // The same warning therefore comes twice and the one about packing does not appear.
    type(module.Doblist, "G38_2", QStringLiteral("13"));
    EXPECT_EQ(answers.texts(),
              (QStringList{
                  QStringLiteral("Внимание! Вес нетто (гр.38) не может быть больше веса брутто (гр.35)!"),
                  QStringLiteral("Внимание! Вес нетто (гр.38) не может быть больше веса брутто (гр.35)!")}))
        << "the gross check ends the rule";
    // With a gross weight of 20 the first check passes, so 14 against 12.5 now reaches the second
    // one.
    type(module.Doblist, "G35", QStringLiteral("20"));
    type(module.Doblist, "G38_2", QStringLiteral("14"));
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Внимание! Вес нетто без упаковки (гр.38 часть 2) не может "
                             "быть больше веса нетто (гр.38)!"));
    // The warnings do not change the value: the net weight is still 12.5.
    EXPECT_DOUBLE_EQ(module.Doblist->FieldByName(QStringLiteral("G38"))->AsFloat(), 12.5);
}

// A weight keeps three decimals (six below 0.001) and the quantity G315A two
// (six below 0.01), zero blanked: what the rule's text reads as is stored,
// whether the value had those decimals already or is rounded to them.
TEST_F(GoodsRules, WeightsAndQuantitiesKeepTheValueOfTheirText)
{
    declaration(s_import, 1);
    // The values lie on both sides of the limits. 2.12345 becomes 2.123 as a weight and 2.12 as a
    // quantity, and 0.004 is below the limit for the quantity only.
    for (const double x : {2.5, 2.125, 2.12345, 0.0005, 0.0001234567, 0.004, 0.0, -1.5, 123456789.5, 2e9}) {
        for (const char *field : {"G35", "G38", "G315A"}) {
            SCOPED_TRACE(testing::Message() << field << " " << x);
            // The expected text comes from the formatting function that belongs to the field:
            // FormatRate for G315A, FormatQuantity for the weights.
            const QString text = QLatin1String(field) == u"G315A" ? FormatRate(x) : FormatQuantity(x);
            type(module.Doblist, field, x);
            const TField *f = module.Doblist->FieldByName(QLatin1String(field));
            double expected = 0;
            // An empty text must be stored as null and not as zero.
            if (text.isEmpty()) {
                EXPECT_TRUE(f->IsNull());
                continue;
            }
            ASSERT_TRUE(TryStrToFloat(text, &expected));
            // Compared exactly, because the stored number has to be the very one its text reads
            // as.
            EXPECT_EQ(f->AsFloat(), expected);
        }
    }
}

TEST_F(GoodsRules, UnitsFillEachOtherAndUnknownOnesAreReported)
{
    declaration(s_import, 1);
    type(module.Doblist, "G41A", QStringLiteral("166"));
    EXPECT_EQ(text(module.Doblist, "G315"), QStringLiteral("КГ"));
    // The rule works from name to code as well: ШТ replaces the code 166 with 796. The two fields
    // set each other without a message.
    type(module.Doblist, "G315", QStringLiteral("ШТ"));
    EXPECT_EQ(text(module.Doblist, "G41A"), QStringLiteral("796"));
    EXPECT_TRUE(answers.texts().isEmpty());
    type(module.Doblist, "G41A", QStringLiteral("999"));
    type(module.Doblist, "G315", QStringLiteral("ЯЩИК"));
    EXPECT_EQ(answers.texts(),
              (QStringList{QStringLiteral("Код единицы измерения не найден в справочнике!"),
                           QStringLiteral("Наименование единицы измерения не найдено в справочнике!")}));
    // An unknown name leaves question marks in the code field, so the code of an earlier unit does
    // not stay beside it.
    EXPECT_EQ(text(module.Doblist, "G41A"), QStringLiteral("???"));
}

TEST_F(GoodsRules, AnUnknownUnitOfPowerIsRefused)
{
    declaration(s_import, 1);
    type(module.Doblist, "G315CN2", QStringLiteral("КВТ"));
    type(module.Doblist, "G315CN2", QStringLiteral("Л.С."));
    module.Doblist->Edit();
    // КВТ and Л.С. were accepted above. ВТ throws before it is stored, so the field still reads
    // Л.С. while the row is being edited.
    EXPECT_THROW_TEXT(
        module.Doblist->FieldByName(QStringLiteral("G315CN2"))->SetAsString(QStringLiteral("ВТ")), EZRNError,
        QStringLiteral("\"ВТ\" - неверное значение для поля \"ЕДИНИЦЫ ИЗМЕРЕНИЯ МОЩНОСТИ\""));
    EXPECT_EQ(text(module.Doblist, "G315CN2"), QStringLiteral("Л.С."));
    module.Doblist->Cancel();
}

TEST_F(GoodsRules, TheQuotaCurrencyNamesBoxThirtyNineAndALongMarkingIsWarned)
{
    declaration(s_import, 1);
    type(module.Doblist, "G3912", QStringLiteral("166"));
    EXPECT_EQ(text(module.Doblist, "G392"), QStringLiteral("КГ"));
    // The currency takes over the name in G392 and clears the unit in G3912, so the two are not
    // filled together.
    type(module.Doblist, "G3911", QStringLiteral("840"));
    EXPECT_EQ(text(module.Doblist, "G392"), QStringLiteral("ДОЛЛАР США"));
    EXPECT_EQ(text(module.Doblist, "G3912"), QString());

    // Exactly 50 characters pass without a message; the 51st brings the warning.
    type(module.Doblist, "G313", QString(50, u'М'));
    EXPECT_TRUE(answers.texts().isEmpty());
    type(module.Doblist, "G313", QString(51, u'М'));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Внимание! Размерность поля маркировки товара при выгрузке "
                                         "- 50 символов. У вас введено 51. Информация будет усечена.")});
    EXPECT_EQ(text(module.Doblist, "G313").size(), 51) << "the value is kept";
}

TEST_F(GoodsRules, ANumericPriceCurrencyBecomesItsLetterCodeWithTheRate)
{
    declaration(s_import, 1);
    type(module.Doblist, "G420", QStringLiteral("840"));
    // The letters come from the BUK column of the Valname row with code 840.
    EXPECT_EQ(text(module.Doblist, "G420"), QStringLiteral("USD"));
    EXPECT_EQ(text(module.Doblist, "G42RATE"), QStringLiteral("80"));
}

TEST_F(GoodsRules, SettingsTypesOfTheDatasets)
{
    declaration(s_import, 1);
    EXPECT_EQ(GetDatasetSettingsType(module.Doblist), s_import);
    // The casts give the list one element type, which the loop needs. These datasets have the type
    // 400 even though the declaration itself is of type 40.
    for (TDataSet *t : {static_cast<TDataSet *>(module.kdt), static_cast<TDataSet *>(module.kdt_dob),
                        static_cast<TDataSet *>(module.kdt_gb)})
        EXPECT_EQ(GetDatasetSettingsType(t), 400);
}

} // namespace
