// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodsprices.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/pickers/tnaddinfo.h"
#include "declaration/tests/goodsadd_fixture.h"

#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QMenu>

namespace {

// Rates and unit names of the tests: 1 rouble = 0.01 EUR = 0.0125 USD.
class TGoodsPricesFakes
{
public:
    // Each setter hands back the hook it replaces. The old ones are kept for the destructor.
    TGoodsPricesFakes()
    {
        m_rate = SetGoodsPriceRate([](const QString &from, const QString &to, const QDate &) {
            EXPECT_EQ(from, QStringLiteral("643"));
            // A target other than 978 gets the dollar rate.
            return to == u"978" ? 0.01 : 0.0125;
        });
        m_unit = SetGoodsUnitName([](const QString &code) {
            return code == u"166" ? QStringLiteral("кг") : code == u"796" ? QStringLiteral("шт") : QString();
        });
    }
    // The hooks are global, so the earlier ones go back before another test can meet these fakes.
    ~TGoodsPricesFakes()
    {
        SetGoodsPriceRate(m_rate);
        SetGoodsUnitName(m_unit);
    }

private:
    TGoodsPriceRate m_rate;
    TGoodsUnitName m_unit;
};

QString Dec(const char *text)
{
    // The expected texts are written with a point and take the locale's own sign here, so the
    // tests pass under a decimal comma too.
    return QString::fromLatin1(text).replace(u'.', QLocale().decimalPoint());
}

TEST(GoodsPriceFormulas, PerUnitAndPerKgPricesInTheChosenCurrency)
{
    TGoodsPricesFakes fakes;
    TGoodsPriceInputs in;
    in.G38 = 100;
    in.G45 = 1000;
    in.G46 = 250;
    // 1000 / 100 = 10. With G315A not set the price is per kilogram of G38, and a whole price per
    // unit has no decimals, unlike the price per kg below.
    EXPECT_EQ(PricePerUnitText(in, 0), QStringLiteral("10 Руб/кг"));
    EXPECT_EQ(PricePerKgText(in, 0), Dec("10.00"));
    EXPECT_EQ(PricePerKgText(in, 1), Dec("0.10"));
    // 10 roubles * 0.0125 = 0.125, shown rounded as 0.13.
    EXPECT_EQ(PricePerUnitText(in, 2), Dec("0.13") + QStringLiteral(" USD/кг"));
    // The statistical price divides G46 by the net weight: 250 / 100.
    EXPECT_EQ(StatPricePerKgText(in), Dec("2.50"));
    // A quantity in G315A takes the place of the weight: 1000 / 3 = 333.33 roubles for one piece.
    in.G315A = 3;
    in.G41A = QStringLiteral("796");
    EXPECT_EQ(PricePerUnitText(in, 0), Dec("333.33") + QStringLiteral(" Руб/шт"));
    // The statistical price per unit keeps four decimals: 250 / 3 = 83.3333.
    EXPECT_EQ(StatPricePerUnitText(in), Dec("83.3333"));
    // a unit the classifier lacks has no name
    in.G41A = QStringLiteral("999");
    EXPECT_EQ(PricePerUnitText(in, 0), Dec("333.33") + QStringLiteral(" Руб/"));
}

TEST(GoodsPriceFormulas, WeightPercentagesAndNoNetWeight)
{
    TGoodsPriceInputs in;
    in.G35 = 120;
    in.G38 = 100;
    // Kind 0 is the share of the packing, (120 - 100) / 120, and kind 1 the share of the net
    // weight, 100 / 120.
    EXPECT_EQ(WeightPercentText(in, 0), Dec("16.67") + u'%');
    EXPECT_EQ(WeightPercentText(in, 1), Dec("83.33") + u'%');
    // Without a net weight there is nothing to divide by, so the cells stay empty instead of
    // showing zero or infinity.
    in.G38 = 0;
    in.G45 = 100;
    in.G46 = 100;
    for (const QString &cell : {WeightPercentText(in, 0), PricePerKgText(in, 0), StatPricePerKgText(in),
                                PricePerUnitText(in, 0), StatPricePerUnitText(in)})
        EXPECT_EQ(cell, QString());
}

TEST(GoodsPriceFormulas, ControlPriceColours)
{
    // Equal prices give one colour and a first price above the second gives red. A lower or empty
    // first price gives an invalid QColor, meaning no colour of its own.
    EXPECT_EQ(ControlPriceColor(Dec("2.50"), Dec("2.50")), QColor(0x80, 0x80, 0x00));
    EXPECT_EQ(ControlPriceColor(Dec("3.00"), Dec("2.50")), QColor(0xFF, 0x00, 0x00));
    EXPECT_FALSE(ControlPriceColor(Dec("2.00"), Dec("2.50")).isValid());
    EXPECT_FALSE(ControlPriceColor(QString(), Dec("2.50")).isValid());
    // A zero price is blank, and so is a price of 5 when the flag is false.
    EXPECT_EQ(ControlPriceText(0, true), QString());
    EXPECT_EQ(ControlPriceText(5, false), QString());
    EXPECT_EQ(ControlPriceText(5, true), Dec("5.00"));
}

// Adds one declaration with one goods item to the database fixture. Tests that need a current
// goods item call fill() before they build TGoodPrices.
class TGoodPricesDb : public TGoodsDbTest
{
protected:
    void fill()
    {
        insert(m->Decl, {{"ND", "A"}, {"G011", "ИМ"}});
        insert(m->Doblist, {{"ND", "A"},
                            {"G32", 1},
                            {"G33", "8544"},
                            {"G334", "1234"},
                            {"G34", "CN"},
                            {"G38", 100},
                            {"G46", "250"}});
        m->Decl->Refresh();
        // The new declaration has to be the current one, since the prices object is given nothing
        // but a grid and finds its goods through the data module.
        ASSERT_TRUE(m->LocateDecl(QStringLiteral("A")));
    }
};

TEST_F(TGoodPricesDb, StoredCurrencyOutOfRangeReadsAsRoubles)
{
    // There are menu entries for 0, 1 and 2. The stored 7 is outside them and must fall back to 0,
    // with the first entry checked.
    WriteData3Integer(QStringLiteral("fmListGoods"), QStringLiteral("MoneyEI"), 7);
    TZRNGrid grid;
    TGoodPrices prices(&grid);
    EXPECT_EQ(prices.Currency(), 0);
    EXPECT_EQ(prices.Column(TGoodPrices::pcPerUnit)->TitleCaption(), QStringLiteral("Цена за ед. (Руб)"));
    EXPECT_TRUE(prices.CurrencyMenu()->actions()[0]->isChecked());
    // Choosing a currency changes the column titles and also stores the choice, which is read back
    // below as 2.
    prices.CurrencyMenu()->actions()[2]->trigger();
    EXPECT_EQ(prices.Column(TGoodPrices::pcPerKg)->TitleCaption(), QStringLiteral("Цена за кг нетто (USD)"));
    EXPECT_EQ(ReadData3Integer(QStringLiteral("fmListGoods"), QStringLiteral("MoneyEI"), 0), 2);
}

TEST_F(TGoodPricesDb, TypedPricesGoIntoTheControlTableAndTheGeneralRecordServes)
{
    fill();
    TZRNGrid grid;
    TGoodPrices prices(&grid);
    // No control price has been typed yet, so the cell is blank and not 0.00.
    EXPECT_EQ(prices.CellText(TGoodPrices::pcControlPrice), QString());
    prices.TypeControlPrice(QStringLiteral("abc")); // no number: 0
    TcdsTable *risk = dd->risk;
    // Even a text that is no number creates the control record, which takes its direction ИМ from
    // the declaration's G011.
    ASSERT_EQ(risk->RecordCount(), 1);
    EXPECT_EQ(risk->FieldByName(QStringLiteral("PRICE"))->AsFloat(), 0.0);
    EXPECT_EQ(risk->FieldByName(QStringLiteral("G011"))->AsString(), QStringLiteral("ИМ"));
    // A decimal comma is accepted. The second entry changes the record already made for these
    // goods, so the count stays at 1.
    prices.TypeControlPrice(QStringLiteral("2,5"));
    EXPECT_EQ(risk->RecordCount(), 1);
    EXPECT_EQ(prices.CellText(TGoodPrices::pcControlPrice), Dec("2.50"));
    // a record without the additional code serves every code
    risk->Edit();
    risk->FieldByName(QStringLiteral("G334"))->SetAsString(QString());
    risk->Post();
    EXPECT_EQ(prices.CellText(TGoodPrices::pcControlPrice), Dec("2.50"));
    EXPECT_EQ(count(m->Doblist, QStringLiteral("A")), 1); // the goods record is not touched
}

// The control price table's edit button: the code as today's nomenclature
// stores it, the additional information with its name, the direction by the
// classifier 2019; the row posted each time.
TEST_F(TGoodPricesDb, TheControlPriceTablesEditButtonFillsItsCodes)
{
    fill();
    TZRNGrid grid;
    TGoodPrices prices(&grid);
    // Typing a price creates the control record whose fields are edited below.
    prices.TypeControlPrice(QStringLiteral("3"));
    TcdsTable *risk = dd->risk;
    ASSERT_EQ(risk->RecordCount(), 1);
    // The fakes write their calls here, so the order and the arguments are checked together.
    QStringList asked;
    TValueChoicePickers &pickers = ValueChoicePickers();
    // The pickers are global and their lambdas hold a reference to asked. The guard is declared
    // after asked, so it runs first and no picker outlives the list.
    const auto reset = qScopeGuard([] {
        ResetValueChoicePickers();
        TnAddInfServices().Select = {};
    });
    pickers.TnvedCodeExists = [&asked](const QString &code, TDateTime, QString &stored) {
        asked << QStringLiteral("code ") + code;
        // The fake stores the full ten digits, so 8544 becomes 8544000000.
        stored = code.trimmed() + QStringLiteral("000000");
        return true;
    };
    TnAddInfServices().Select = [&asked](int, const QString &code, const QString &current,
                                         TTnAddInfChoice &c) {
        asked << QStringLiteral("addinf %1 %2").arg(code, current);
        // Signs is the value that ends up in G334, replacing 1234.
        c.Signs = QStringLiteral("0000");
        c.FullName = QStringLiteral("прочие");
        return 8;
    };
    pickers.SelectByPythonDialog = [&asked](int classifier, TField *field, const QString &, const QString &) {
        asked << QStringLiteral("classifier %1").arg(classifier);
        // This fake puts the dataset into edit state and does not post. The dsBrowse check below
        // therefore shows that EditControlPriceField posts the row.
        field->DataSet()->Edit();
        field->SetAsString(QStringLiteral("ЭК"));
        return true;
    };
    // G33 comes first because the additional information is looked up by the code as stored: the
    // log shows it asked with 8544000000 and not with 8544.
    for (const char *column : {"G33", "G334", "G011"})
        EditControlPriceField(risk, QLatin1String(column));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("code 8544"), QStringLiteral("addinf 8544000000 1234"),
                                  QStringLiteral("classifier 2019")}));
    EXPECT_EQ(risk->State(), dsBrowse);
    EXPECT_EQ(risk->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("8544000000"));
    EXPECT_EQ(risk->FieldByName(QStringLiteral("G334"))->AsString(), QStringLiteral("0000"));
    EXPECT_EQ(risk->FieldByName(QStringLiteral("G011"))->AsString(), QStringLiteral("ЭК"));
}

} // namespace
