// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/goodsrules.h"
#include "declaration/model/paymentrules.h"
#include "declaration/tests/modelfixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "tests/support/dialoganswers.h"

namespace {

// Checks the payment rules of a declaration: box B currencies, rates and totals, the two payment
// form fields, payment documents, sub-item numbers and the pk121 sign. The fixture loads two
// declaration types and four currencies, stores a declaration, and the tests then edit fields
// through the data sets and read what the rules wrote into other fields. An edit is posted at
// once, so a later step in a test starts from the values the earlier ones left. Questions and
// messages go to `answers`, where a reply has to be queued before the edit that asks for it.
const QString s_nd = QStringLiteral("10702020/100125/0000001");
constexpr int s_import = 40;
constexpr int s_transit = 80; // condition 7

class PaymentRules : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        loadConditions({{s_import, 1}, {s_transit, 7}});
        // 643 and 810 carry the same name, so the codes alone tell the two roubles apart. The set
        // is also what makes "XYZ" and "999" unknown in the tests below; adding such a row here
        // would take away their message.
        for (const auto &[kod, buk, name] :
             {std::tuple{"840", "USD", "ДОЛЛАР США"}, std::tuple{"978", "EUR", "ЕВРО"},
              std::tuple{"643", "RUB", "РОССИЙСКИЙ РУБЛЬ"}, std::tuple{"810", "RUR", "РОССИЙСКИЙ РУБЛЬ"}})
            ref.row(QStringLiteral("Valname"), {{QStringLiteral("KOD"), QString::fromUtf8(kod)},
                                                {QStringLiteral("BUK"), QString::fromUtf8(buk)},
                                                {QStringLiteral("KRNAIM"), QString::fromUtf8(name)}});
        // The service is held in one shared object, so this empty routine would outlast the test
        // if TearDown did not put the defaults back. With it, edits of goods items rebuild no
        // description.
        GoodsItemServices().RebuildGoodsDescription = [](const QString &, int, TDataSet *) {};
    }
    void TearDown() override
    {
        GoodsItemServices() = {};
        TDeclModelTest::TearDown();
    }
    // Stores the declaration row and its registration row with changes locked, then adds `items`
    // goods rows numbered from 1. The goods rows are appended after the lock is lifted. The cursor
    // is left on goods item 1, which the tests rely on when they edit Doblist without locating
    // first.
    void declaration(int type, int items, const QVariantMap &decl = {}, const QVariantMap &reg = {})
    {
        module.PushChangeLock(true); // the rows as they were stored
        declare(type, decl, reg);
        module.PopChangeLock();
        for (int i = 1; i <= items; ++i)
            append(module.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), i}});
        module.Doblist->First();
    }
    // Acts like a user's entry in one field: the row goes into edit state unless it is there
    // already, takes the value and is posted. The rules of the change and of the post have both
    // run when it returns.
    void type(TDataSet *t, const char *field, const QVariant &value)
    {
        if (!IsEditState(t->State()))
            t->Edit();
        t->FieldByName(QLatin1String(field))->SetAsVariant(value);
        t->Post();
    }
    QString text(TDataSet *t, const char *field) { return t->FieldByName(QLatin1String(field))->AsString(); }

    TTestRefData ref;
    TDialogAnswers answers;
};

TEST(PaymentEuroRateText, NamesAnEuroAmountBeforeAnyPercentage)
{
    // The order inside the text decides, not the mere presence of the word: "2 ЕВРО/КГ или 10%"
    // counts because the euro amount stands before the percentage, while "10%, но не менее 2
    // евро/кг" does not. Upper case and the short "Э/КГ" count too; a dollar rate and an empty
    // text do not.
    const struct
    {
        const char *text;
        bool euro;
    } cases[] = {
        {"0.5 евро за кг", true},
        {"0,5 Э/КГ", true},
        {"10%", false},
        {"10%, но не менее 2 евро/кг", false},
        {"2 ЕВРО/КГ или 10%", true},
        {"", false},
        {"5 долл/шт", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsEuroRateText(QString::fromUtf8(c.text)), c.euro) << c.text;
}

TEST_F(PaymentRules, ANumericBoxBCurrencyBecomesItsLetterCodeAndName)
{
    // The 800 roubles are what GB22 is worked out from: at the dollar rate of 80 they give 800 /
    // 80 = 10. G221 already holds USD, the currency that 840 turns into, and that is why GB25
    // stays empty.
    declaration(s_transit, 1,
                {{QStringLiteral("G221"), QStringLiteral("USD")}, {QStringLiteral("GB22rub"), 800.0}});
    type(module.Decl, "GB24", QStringLiteral("840"));
    EXPECT_EQ(text(module.Decl, "GB24"), QStringLiteral("USD"));
    EXPECT_EQ(text(module.Decl, "GB23"), QStringLiteral("ДОЛЛАР США"));
    EXPECT_EQ(text(module.Decl, "GB22"), QStringLiteral("10"));
    EXPECT_EQ(text(module.Decl, "GB25"), QString()) << "the invoice currency itself";

    type(module.Decl, "GB24", QStringLiteral("XYZ"));
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Код валюты не найден в справочнике!")});
    EXPECT_EQ(text(module.Decl, "GB24"), QStringLiteral("643"));
    EXPECT_EQ(text(module.Decl, "GB23"), QStringLiteral("??"));
}

TEST_F(PaymentRules, TheEuroRateOfBoxBComesFromTheFirstGoodsItemWithAnEuroDuty)
{
    declaration(s_import, 2,
                {{QStringLiteral("G221"), QStringLiteral("USD")}, {QStringLiteral("GB35"), 7.0}});
    // This duty does contain a euro amount, but after a percentage, so it does not qualify and
    // GB35 keeps the stored 7.
    type(module.Doblist, "G473B", QStringLiteral("10%, но не менее 2 евро/кг"));
    type(module.Decl, "GB34", QStringLiteral("USD"));
    EXPECT_EQ(text(module.Decl, "GB35"), QStringLiteral("7")) << "no goods item passes: the value stays";

    // Item 1 still has its percentage duty, so the rule has to go past it to find item 2. The
    // cursor is on item 2 when the rule runs and has to be there again afterwards.
    module.Doblist->Last();
    type(module.Doblist, "G473B", QStringLiteral("0.5 ЕВРО/КГ"));
    // GB34 already holds USD from the step above. Clearing it first makes the next entry a real
    // change of value.
    type(module.Decl, "GB34", QString());
    type(module.Decl, "GB34", QStringLiteral("USD"));
    // The euro stands at 100 roubles and the dollar at 80, so the cross rate is 100 / 80 = 1.25.
    EXPECT_EQ(text(module.Decl, "GB35"), QStringLiteral("1.25")) << "978 against USD";
    EXPECT_EQ(module.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 2)
        << "the goods position is kept";
}

TEST_F(PaymentRules, BoxBRowsGiveTheirRatesAndTheTotal)
{
    declaration(s_import, 1, {{QStringLiteral("G542"), QDate(2025, 1, 10)}});
    // The rouble amount is set before the currency, so it is already in the row when GB3 changes.
    // The post is skipped if the row has left edit state by then.
    const auto row = [this](const char *gb1, double roubles, const char *currency) {
        module.decl_GB->Append();
        module.decl_GB->FieldByName(QStringLiteral("ND"))->SetAsString(s_nd);
        module.decl_GB->FieldByName(QStringLiteral("GB1"))->SetAsString(QString::fromLatin1(gb1));
        module.decl_GB->FieldByName(QStringLiteral("GBrub"))->SetAsFloat(roubles);
        module.decl_GB->FieldByName(QStringLiteral("GB3"))->SetAsString(QString::fromLatin1(currency));
        if (IsEditState(module.decl_GB->State()))
            module.decl_GB->Post();
    };
    row("10", 800, "840");
    row("20", 1000, "978");
    row("30", 400, "840");
    // The current row is the third one: 400 roubles at a rate of 80 give 5.
    EXPECT_EQ(text(module.decl_GB, "GB2"), QStringLiteral("5"));
    EXPECT_EQ(text(module.decl_GB, "GB4"), QStringLiteral("80"));
    EXPECT_FALSE(module.decl_GB->FieldByName(QStringLiteral("GB1_1"))->IsNull())
        << "a key field is never null";
    // The total adds up amounts by currency, in the order in which the currencies first appear:
    // 800 / 80 + 400 / 80 = 15.00 USD, then 1000 / 100 = 10.00 EUR.
    EXPECT_EQ(text(module.Decl, "GBTotal"),
              QStringLiteral("Итого по графе B: \r\n15.00 USD\r\n10.00 EUR\r\n"));

    row("40", 50, "810");
    EXPECT_EQ(text(module.decl_GB, "GB4"), QString()) << "the old rouble has no rate";
    row("50", 50, "999");
    // The list holds a single message, so it came from 999. Code 810 is in the currency table and
    // raised none, although it has no rate.
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Код валюты не найден в справочнике!")});
    EXPECT_EQ(text(module.decl_GB, "GB3"), QStringLiteral("643"));
}

TEST_F(PaymentRules, PaymentFormFiveOrRoubleFormThreeZeroTheOther)
{
    declaration(s_import, 1);
    type(module.Decl, "_47val", QStringLiteral("1"));
    // The other field is given a value other than 0 before each step that should zero it,
    // otherwise the zero would prove nothing. Here _47val holds 1 when the rouble form becomes 3.
    type(module.Decl, "_47rub", QStringLiteral("3"));
    EXPECT_EQ(text(module.Decl, "_47val"), QStringLiteral("0"));
    type(module.Decl, "_47rub", QStringLiteral("1"));
    type(module.Decl, "_47val", QStringLiteral("3"));
    EXPECT_EQ(text(module.Decl, "_47rub"), QStringLiteral("1")) << "3 counts on the rouble field only";
    type(module.Decl, "_47val", QStringLiteral("5"));
    EXPECT_EQ(text(module.Decl, "_47rub"), QStringLiteral("0"));
}

TEST_F(PaymentRules, APaymentDocumentTakesThePayerOfBoxNineWhenSet)
{
    declaration(s_import, 1, {{QStringLiteral("G094C"), QStringLiteral("7701234567")}},
                {{QStringLiteral("G090"), QStringLiteral("1027700000000")}});
    module.Decl_PP->Append();
    EXPECT_TRUE(module.Decl_PP->FieldByName(QStringLiteral("INNPLAT"))->IsNull()) << "the setting is off";
    // The row is dropped so that the next Append builds a new one: the payer is filled when a row
    // is created, after the setting has been switched on.
    module.Decl_PP->Cancel();
    setSetting("FillGBFromG9", "Да");
    module.Decl_PP->Append();
    EXPECT_EQ(text(module.Decl_PP, "INNPLAT"), QStringLiteral("7701234567"));
    EXPECT_EQ(text(module.Decl_PP, "OGRNPLAT"), QStringLiteral("1027700000000"));
    module.Decl_PP->FieldByName(QStringLiteral("KDT_NPP"))->SetAsInteger(3);
    module.Decl_PP->Post();
    EXPECT_TRUE(module.Decl_PP->FieldByName(QStringLiteral("KDT_NPP"))->IsNull())
        << "no difference, no adjustment";
    // The test never wrote GB1, so the value was put there by the rules of the row.
    EXPECT_FALSE(module.Decl_PP->FieldByName(QStringLiteral("GB1"))->IsNull());
    // the rule finds the table's fields again when they are made anew
    module.Decl_PP->Close();
    // The field is removed while the table is closed and the table is then created anew. A rule
    // still holding the old field object would write to a field that no longer exists.
    module.Decl_PP->RemoveField(module.Decl_PP->FieldByName(QStringLiteral("GB1_1")));
    // Takes up the memory just released before the new field is made. Without it the allocator
    // could hand out the same address, and a rule with a stale pointer would pass unnoticed.
    const auto elsewhere = std::make_unique<TStringField>(); // the new field lives at another address
    module.Decl_PP->AddField<TStringField>(QStringLiteral("GB1_1"), 1);
    module.Decl_PP->CreateDataSet();
    module.Decl_PP->Append();
    module.Decl_PP->Post();
    EXPECT_FALSE(module.Decl_PP->FieldByName(QStringLiteral("GB1_1"))->IsNull());
}

TEST_F(PaymentRules, DeletingASubItemRenumbersTheOthers)
{
    declaration(s_import, 1);
    module.D47->OnNewRecord = {}; // numbers given here
    for (int n = 1; n <= 3; ++n)
        append(module.D47,
               {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 1}, {QStringLiteral("G32_1"), n}});
    // The middle row goes, so the numbers left are 1 and 3, and the last one has to move to 2.
    // Deleting row 3 would leave nothing to renumber.
    module.D47->Locate(QStringLiteral("G32_1"), 2, {});
    module.D47->Delete();
    QStringList numbers;
    for (module.D47->First(); !module.D47->Eof(); module.D47->Next())
        numbers << text(module.D47, "G32_1");
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_F(PaymentRules, AnAggregatedDeclarationNamesItsFirstGoodsItemTheList)
{
    declaration(s_import, 2, {}, {{QStringLiteral("pk121"), true}});
    edit(module.Doblist, {{QStringLiteral("G312C"), QStringLiteral("ТОВАР")},
                          {QStringLiteral("G41A"), QStringLiteral("796")},
                          {QStringLiteral("G42"), 100.0},
                          {QStringLiteral("G45"), 8000.0}});
    // The declaration was stored with changes locked, so the remembered previous sign is set by
    // hand to match the stored pk121.
    module.PrevPk121 = true;
    // Queued before the edit, because the question comes up while the field is being changed.
    // After Yes, pk121 is off and the first goods item stands for the whole list.
    answers.answer(idYes);
    type(module.decl_reg, "aggr", true);
    EXPECT_FALSE(module.decl_reg->FieldByName(QStringLiteral("pk121"))->AsBoolean());
    module.Doblist->First();
    EXPECT_EQ(text(module.Doblist, "G312C"), QStringLiteral("Товары согласно прилагаемому перечню товаров"));
    EXPECT_EQ(text(module.Doblist, "G330"), QStringLiteral("О"));
    // The quantity and value fields filled above belonged to a single product, so they are emptied
    // once the item means the whole list.
    for (const char *name : {"G41A", "G42", "G45"})
        EXPECT_EQ(text(module.Doblist, name), QString()) << name;

    // No to the question: the sign goes back, nothing else changes
    type(module.decl_reg, "aggr", false);
    answers.answer(idNo);
    // pk121 is false before this edit, so a false value afterwards shows that the refused change
    // was taken back.
    type(module.decl_reg, "pk121", true);
    EXPECT_FALSE(module.decl_reg->FieldByName(QStringLiteral("pk121"))->AsBoolean());
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Вы уверены, что хотите изменить признак оформления ДТ по заявлению?"));
}

} // namespace
