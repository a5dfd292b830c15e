// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/goodsratescheck.h"

#include "data/drivers/sqlitedb.h"
#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/nomenclature/goodsrates.h"
#include "reference/nomenclature/showprim.h"
#include "reference/tests/tnved_fixture.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QHeaderView>

namespace {

// Its base rates are a VAT of 20% and an import duty of 12.5% with a minimum of 0.3 euro per
// litre; the tests compare against both.
const QString s_ratesCheckWine = QStringLiteral("2204101100");

// The nomenclature with one alternative VAT of 10% for the wine's code; goods
// items in memory with the declaration's rate fields but EXPCODE and ECO, all
// first set to the base rates (the wine's duty with its preference "С").
class GoodsRatesCheckTest : public TTnvedModuleHost
{
protected:
    // Gives the module a private copy of the nomenclature, so that the extra rate never reaches
    // the shipped file.
    QString DatabaseFile() override
    {
        const QString path = dir.filePath(QStringLiteral("tnved-alt.db3"));
        TnvedCopyShipped(path);
        // The connection is a temporary that ends with this statement, before the path is handed
        // out. In the new row priznak 3 is the VAT sign, and prim and isprim are what set it apart
        // from the base rate.
        TSqliteConnection(path, {}).Execute(
            QStringLiteral(
                "insert into tnvedall (ID, VERSION, priznak, codemin, prim, isprim, min, dbegin, dend) "
                "values (900001, 2022, 3, ?, 1, 1, '10', '2022-01-01', '2099-12-31')"),
            {s_ratesCheckWine});
        return path;
    }
    void SetUp() override
    {
        TTnvedModuleHost::SetUp();
        goods = std::make_unique<TDataSet>();
        goods->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
        for (const char *f : {"G33", "G34", "G312C", "STUFF"})
            goods->FieldDefs().Add(QLatin1String(f), ftString, 40);
        // The fields come from GoodsRatesReplaceFields, the same list the replacement writes by,
        // so a field added to a sign there appears in the goods table as well.
        for (int sign = 0; sign < 36; ++sign)
            for (const QString &f : GoodsRatesReplaceFields(sign))
                if (f != u"EXPCODE" && f != u"ECO")
                    goods->FieldDefs().Add(f, ftString, 40);
        goods->CreateDataSet();
        countries = TnvedGoodsCountryRows();
        for (int g32 = 1; g32 <= 3; ++g32) {
            goods->Append();
            goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
            goods->FieldByName(QStringLiteral("G33"))->SetAsString(s_ratesCheckWine);
            goods->FieldByName(QStringLiteral("G34"))->SetAsString(QStringLiteral("999"));
            goods->Post();
        }
        // The base rates are written first and the deviations after, as the replacement would
        // overwrite them. Item 1 stays at the base, item 2 has the alternative VAT, and item 3 has
        // that VAT and an unknown duty. Nearly every expected value below follows from these
        // three.
        ReplaceRatesOfAllGoods(2022, goods.get(), countries.get(), QStringLiteral("D1"));
        set(2, "NDS", "10"); // the alternative rate
        set(3, "NDS", "10"); // the alternative rate ...
        set(3, "IMP", "99"); // ... and an import duty the code does not have
        // The context holds plain pointers, so a test that puts another table into goods must also
        // set context.Goods again.
        context.Goods = goods.get();
        context.GoodsCountries = countries.get();
        context.ND = QStringLiteral("D1");
        context.Import = true;
        // Stands in for the dialog that picks goods items. It reads chosen when it is called, so a
        // test can change the choice after the window is built. An empty choice returns false, as
        // if the dialog were cancelled.
        context.SelectGoodsItems = [this](const QString &, const QString &, QStringList &numbers) {
            numbers = chosen;
            return !chosen.isEmpty();
        };
    }
    // The tests call this before they build the window, whose check rows are filled from goods on
    // construction. The ASSERT leaves this helper alone, so the test itself runs on after a failed
    // Locate.
    void set(int g32, const char *field, const char *value)
    {
        ASSERT_TRUE(goods->Locate(QStringLiteral("G32"), g32));
        goods->Edit();
        goods->FieldByName(QLatin1String(field))->SetAsString(QString::fromUtf8(value));
        goods->Post();
    }
    // Reads the goods table and not the check, so it shows what was really written to the
    // declaration. It moves the goods cursor.
    QString value(int g32, const char *field)
    {
        EXPECT_TRUE(goods->Locate(QStringLiteral("G32"), g32));
        return goods->FieldByName(QLatin1String(field))->AsString();
    }
    // The check row of the goods item: its field.
    static QString check(TfmGoodsRates &w, int g32, const QString &field)
    {
        // Moves the current row of the check, and the menu commands work from that row. Tests
        // therefore locate their row again before a click.
        EXPECT_TRUE(w.Check()->Locate(QStringLiteral("G32"), g32)) << g32;
        return w.Check()->FieldByName(field)->AsString();
    }
    // Lists the rows the current filter lets through, in check order, and leaves the cursor at the
    // end.
    static QList<int> rows(TfmGoodsRates &w)
    {
        QList<int> list;
        for (w.Check()->First(); !w.Check()->Eof(); w.Check()->Next())
            list.append(w.Check()->FieldByName(QStringLiteral("G32"))->AsInteger());
        return list;
    }
    std::unique_ptr<TDataSet> goods, countries;
    TGoodsRatesCheckContext context;
    QStringList chosen;
};

} // namespace

TEST_F(GoodsRatesCheckTest, TheDirectionDecidesTheRateColumns)
{
    TfmGoodsRates import(2022, context);
    // The list gives the column order, not a sorted set: the excise and VAT signs come early and
    // 30 stands between 5 and 28.
    EXPECT_EQ(import.ShownSigns(), (QList<int>{1, 2, 3, 22, 19, 7, 5, 30, 28, 33}));
    // Seven fixed and quantity columns plus one for each of the ten import signs make 17.
    EXPECT_EQ(import.Grid->ColumnCount(), 7 + 10) << "the fixed and quantity columns are always shown";
    // Only the direction changes between the two windows. Sign 22 belongs to both lists, the other
    // signs to one of them.
    context.Import = false;
    TfmGoodsRates exportCheck(2022, context);
    EXPECT_EQ(exportCheck.ShownSigns(), (QList<int>{0, 6, 21, 22}));
    EXPECT_EQ(exportCheck.windowTitle(), QStringLiteral("Контроль ставок/признаков по товарам"));
}

TEST_F(GoodsRatesCheckTest, MarksBaseAlternativeAndUnknownRatesAndFiltersByTheWorst)
{
    TfmGoodsRates w(2022, context);
    EXPECT_EQ(check(w, 1, QStringLiteral("MODE")), QStringLiteral("0")) << "every rate is a base rate";
    EXPECT_EQ(check(w, 2, QStringLiteral("MODE")), QStringLiteral("1"));
    EXPECT_EQ(check(w, 2, QStringLiteral("DIFF_3")), QStringLiteral("1"));
    EXPECT_EQ(check(w, 2, QStringLiteral("TEXT_3")), QStringLiteral("10%"));
    // OTHER_3 is set because the nomenclature copy holds a second VAT for the code. No such
    // alternative exists for the duty, so OTHER_1 stays false.
    EXPECT_TRUE(w.Check()->FieldByName(QStringLiteral("OTHER_3"))->AsBoolean());
    EXPECT_FALSE(w.Check()->FieldByName(QStringLiteral("OTHER_1"))->AsBoolean());
    EXPECT_EQ(check(w, 3, QStringLiteral("DIFF_1")), QStringLiteral("2"));
    // Item 3 has DIFF_3 at 1 and DIFF_1 at 2. MODE takes the larger, and the filters go by MODE.
    EXPECT_EQ(check(w, 3, QStringLiteral("MODE")), QStringLiteral("2")) << "the worst mark of the row";
    // the grid shows the choice after a rate the nomenclature offers more of
    w.Check()->Locate(QStringLiteral("G32"), 2);
    // Choosing the sign selects its grid column, which SelectedIndex then returns. Model row 1 is
    // item 2, as rows count from zero.
    w.SetCurrentSign(3);
    const QModelIndex cell = w.Grid->model()->index(1, w.Grid->SelectedIndex());
    EXPECT_EQ(cell.data().toString(), QStringLiteral("10% (Выбрать)"));

    w.AltItemClick();
    EXPECT_EQ(rows(w), QList<int>{2}) << "an item with an unknown rate is not only alternative";
    EXPECT_TRUE(w.AltItem->isChecked());
    // The two filter items are switches that add up: alternative gives item 2, both give 2 and 3,
    // and a second click on alternative leaves 3. Choosing all rows clears both.
    w.NotExistsItemClick();
    EXPECT_EQ(rows(w), (QList<int>{2, 3}));
    w.AltItemClick();
    EXPECT_EQ(rows(w), QList<int>{3});
    w.allItemClick();
    EXPECT_EQ(rows(w), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(w.allItem->isChecked());
    EXPECT_FALSE(w.NotExistsItem->isChecked());
}

TEST_F(GoodsRatesCheckTest, ReplacesOneCellOneSignOrEverythingWithTheBaseRates)
{
    TfmGoodsRates w(2022, context);
    w.Check()->Locate(QStringLiteral("G32"), 3);
    w.SetCurrentSign(3);
    // Acts on the cell given by the current check row and the current sign, here the VAT of item
    // 3.
    w.miToBaseClick();
    EXPECT_EQ(value(3, "NDS"), QStringLiteral("20"));
    EXPECT_EQ(value(3, "IMP"), QStringLiteral("99")) << "another sign is left alone";
    EXPECT_EQ(check(w, 3, QStringLiteral("DIFF_3")), QStringLiteral("0")) << "the row is compared again";
    // The VAT now matches, but the duty of 99 still counts as unknown and keeps the row at 2.
    EXPECT_EQ(check(w, 3, QStringLiteral("MODE")), QStringLiteral("2"));
    EXPECT_EQ(value(2, "NDS"), QStringLiteral("10"));

    answers.answer(idNo);
    w.AllToBaseClick();
    EXPECT_EQ(value(3, "IMP"), QStringLiteral("99")) << "a No changes nothing";
    EXPECT_EQ(answers.texts().last(),
              QStringLiteral("Внимание! Будут изменены ставки по всем товарам. Продолжаем?"));

    // The current row is item 1, which has nothing to correct, so a change in item 3 proves that
    // the command covers the whole column.
    w.Check()->Locate(QStringLiteral("G32"), 1);
    w.SetCurrentSign(1);
    w.miToBaseAllClick();
    EXPECT_NE(value(3, "IMP"), QStringLiteral("99"));
    EXPECT_EQ(value(2, "NDS"), QStringLiteral("10")) << "only the column's sign";
    EXPECT_EQ(check(w, 1, QStringLiteral("G32")), QStringLiteral("1")) << "the current row stays";

    // By now item 2 is the last one with an alternative rate. Replacing everything empties the
    // filtered list, and the filter must stay on and not fall back to all rows.
    w.AltItemClick();
    answers.answer(idYes);
    w.AllToBaseClick();
    EXPECT_EQ(value(2, "NDS"), QStringLiteral("20"));
    EXPECT_EQ(w.Filter(), int(TfmGoodsRates::gfAlternative)) << "the filter is applied again";
    EXPECT_TRUE(rows(w).isEmpty());
    // The filter has to go first, or check could not locate the three rows.
    w.allItemClick();
    for (int g32 : {1, 2, 3})
        EXPECT_EQ(check(w, g32, QStringLiteral("MODE")), QStringLiteral("0")) << g32;
}

// Regression: the preference stayed as declared, so a duty replaced with the
// base rate still differed from the base text.
TEST_F(GoodsRatesCheckTest, AnImportDutyReplacedWithTheBaseTakesTheBasePreference)
{
    set(1, "IMPPREF", "Т");
    TfmGoodsRates w(2022, context);
    // The duty itself is still the base rate. The declared preference is part of the comparison
    // for sign 1 and is enough to make it 2.
    EXPECT_EQ(check(w, 1, QStringLiteral("DIFF_1")), QStringLiteral("2"));
    w.Check()->Locate(QStringLiteral("G32"), 1);
    w.SetCurrentSign(1);
    w.miToBaseClick();
    EXPECT_EQ(value(1, "IMPPREF"), QStringLiteral("С"));
    EXPECT_EQ(check(w, 1, QStringLiteral("DIFF_1")), QStringLiteral("0"));
}

// Regression: after its saved layout was loaded every rate column read a wrong
// sign (the excise column the fixed fees'), so a replacement changed another rate.
TEST_F(GoodsRatesCheckTest, TheColumnsKeepTheirSignsWhenTheWindowOpensAgain)
{
    {
        // The first window exists just to store its layout under the section the second one loads;
        // both have the same name and so the same section.
        TfmGoodsRates first(2022, context);
        TData3Ini ini;
        first.SavePlacement(ini, first.GetSectionName());
    }
    TfmGoodsRates w(2022, context);
    TData3Ini ini;
    w.LoadPlacement(ini, w.GetSectionName());
    QList<int> signs;
    // Selects each column in turn and asks for its sign. The fixed columns answer with a negative
    // number and are skipped, so what remains must equal ShownSigns in the same order.
    for (int i = 0; i < w.Grid->ColumnCount(); ++i) {
        w.Grid->SetSelectedIndex(i);
        if (w.CurrentSign() >= 0)
            signs << w.CurrentSign();
    }
    EXPECT_EQ(signs, w.ShownSigns());
    // Checks the effect as well as the mapping: a replacement in the VAT column has to change NDS
    // and leave the odd duty of 99 in place.
    w.Check()->Locate(QStringLiteral("G32"), 3);
    w.SetCurrentSign(3);
    w.miToBaseClick();
    EXPECT_EQ(value(3, "NDS"), QStringLiteral("20"));
    EXPECT_EQ(value(3, "IMP"), QStringLiteral("99"));
}

TEST_F(GoodsRatesCheckTest, CopiesTheFieldsOfOneSignIntoTheChosenGoodsItems)
{
    set(2, "STUFF", "X");
    TfmGoodsRates w(2022, context);
    w.Check()->Locate(QStringLiteral("G32"), 2);
    // Sign 30 is kept in the country rows, which explains why it can be set to the base but not
    // copied. The value -1 below stands for a column without a sign, where neither command
    // applies.
    w.SetCurrentSign(30);
    w.PopupMenu1Popup();
    EXPECT_TRUE(w.miToBase->isEnabled());
    EXPECT_FALSE(w.miCopyRates->isEnabled()) << "the other-country rows are not copied";
    w.SetCurrentSign(-1);
    w.PopupMenu1Popup();
    EXPECT_FALSE(w.miToBase->isEnabled());
    EXPECT_FALSE(w.miCopyRates->isEnabled());

    w.SetCurrentSign(3);
    w.miCopyRatesClick(); // nothing chosen
    // The choice is empty, so the callback returns false and item 1 keeps its base VAT of 20.
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("20"));
    // An unknown number must not stop the copy for the others: item 1 still receives the VAT of 10
    // from item 2.
    chosen = {QStringLiteral("1"), QStringLiteral("7")}; // item 7 does not exist
    w.Check()->Locate(QStringLiteral("G32"), 2);
    w.miCopyRatesClick();
    EXPECT_EQ(value(1, "NDS"), QStringLiteral("10"));
    EXPECT_EQ(check(w, 1, QStringLiteral("DIFF_3")), QStringLiteral("1"))
        << "the copied row is compared again";
    EXPECT_EQ(value(3, "IMP"), QStringLiteral("99")) << "an item not chosen is left alone";

    // Copying goes by the field list of the sign. For sign 19 that includes STUFF, so the X set on
    // item 2 arrives in item 1.
    w.Check()->Locate(QStringLiteral("G32"), 2);
    w.SetCurrentSign(19);
    w.miCopyRatesClick();
    EXPECT_EQ(value(1, "STUFF"), QStringLiteral("X")) << "the anti-dumping duty takes its goods fields along";
    // The replacement works on the current goods row, so item 1 is located first. Sign 19 may have
    // nothing to write, hence the test for an edit state before the Post.
    goods->Locate(QStringLiteral("G32"), 1);
    ReplaceRateWithBase(2022, 19, goods.get());
    if (IsEditState(goods->State()))
        goods->Post();
    EXPECT_EQ(value(1, "STUFF"), QStringLiteral("X")) << "the base rate leaves them alone";
}

TEST_F(GoodsRatesCheckTest, EditingACellRunsTheVariantChoiceOrTheItemsEditor)
{
    int editors = 0;
    // The callbacks capture locals by reference, so the counters are declared before the window
    // and outlive it.
    context.ApplyCommodityCode = [&] {
        EXPECT_EQ(goods->FieldByName(QStringLiteral("G32"))->AsInteger(), 3) << "on the check row's item";
        ++editors;
    };
    int preferences = 0;
    context.FillPreferences = [&] { ++preferences; };
    TfmGoodsRates w(2022, context);
    // The goods table is deliberately put on another item than the check. The editor has to run on
    // item 3 and the cursor must then return to item 1.
    goods->Locate(QStringLiteral("G32"), 1);
    w.Check()->Locate(QStringLiteral("G32"), 3);
    // In a column without a sign a double-click opens the item's own editor; in a rate column it
    // opens the list of variants.
    w.SetCurrentSign(-1);
    w.GridDblClick();
    EXPECT_EQ(editors, 1);
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G32"))->AsInteger(), 1) << "the goods table goes back";

    QString caption;
    // Registered before the double-click, since the dialog runs modally inside GridDblClick. It
    // records the title as proof that the list came up and answers with the base variant.
    runModal([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        return RateVariantBaseChosen;
    });
    w.Check()->Locate(QStringLiteral("G32"), 3);
    w.SetCurrentSign(3);
    w.GridDblClick();
    EXPECT_FALSE(caption.isEmpty()) << "the variants list was shown";
    EXPECT_EQ(value(3, "NDS"), QStringLiteral("20")) << "the base variant was written";
    EXPECT_EQ(check(w, 3, QStringLiteral("DIFF_3")), QStringLiteral("0"));
    // Counted over both double-clicks: choosing a rate variant led to one call.
    EXPECT_EQ(preferences, 1);
}
// Covers a goods table with few rate fields and no country rows: the window must still compare
// what is there.
TEST_F(GoodsRatesCheckTest, AGoodsTableWithoutTheNewerFieldsIsStillChecked)
{
    // regression: a goods table without IMPPREF (nor EXPCODE, ECO, STUFF1)
    // left the import duty's declared text empty
    goods = std::make_unique<TDataSet>();
    goods->FieldDefs().Add(QStringLiteral("G32"), ftInteger);
    for (const char *f : {"G33", "G34", "IMP", "IMPEDI", "IMP2", "IMPEDI2", "IMPSIGN", "NDS"})
        goods->FieldDefs().Add(QLatin1String(f), ftString, 40);
    goods->CreateDataSet();
    goods->Append();
    goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
    goods->FieldByName(QStringLiteral("G33"))->SetAsString(s_ratesCheckWine);
    goods->Post();
    ReplaceRatesOfAllGoods(2022, goods.get());
    context.Goods = goods.get();
    context.GoodsCountries = nullptr; // no other-country rows at all
    TfmGoodsRates w(2022, context);
    EXPECT_EQ(check(w, 1, QStringLiteral("TEXT_1")), QStringLiteral("12.5% но не менее 0.3 евро за 1 л"));
    // The duty fields hold the base values, yet the row differs because the table has no field for
    // the preference that belongs to the base rate.
    EXPECT_EQ(check(w, 1, QStringLiteral("DIFF_1")), QStringLiteral("2")) << "the preference is not declared";
    EXPECT_EQ(check(w, 1, QStringLiteral("DIFF_3")), QStringLiteral("0"));
    // Without a country table the other-country column reads as having no rate, and the window is
    // built all the same.
    EXPECT_EQ(check(w, 1, QStringLiteral("TEXT_30")), QStringLiteral("Нет"));
}

// Pictures of the check over the three goods items, all rows and the rows
// with unknown rates, for a look at how the marks read.
// Regression: the widths made for a smaller font cut the captions on both sides.
TEST_F(GoodsRatesCheckTest, EveryColumnShowsItsWholeCaption)
{
    TfmGoodsRates w(2022, context);
    // Measured with the header's own font, since that is what draws the captions and it can differ
    // from the font the widths were made for.
    const QFontMetrics metrics = w.Grid->horizontalHeader()->fontMetrics();
    // Makes sure the loop below really has columns to measure.
    ASSERT_GT(w.Grid->ColumnCount(), 10);
    for (int c = 0; c < w.Grid->ColumnCount(); ++c)
        EXPECT_GT(w.Grid->Column(c)->Width(), metrics.horizontalAdvance(w.Grid->Column(c)->TitleCaption()))
            << w.Grid->Column(c)->TitleCaption().toStdString();
}

TEST_F(GoodsRatesCheckTest, PicturesOfTheCheck)
{
    // Gives the items a goods name, set before the window is built so that its check rows include
    // it.
    for (int g32 = 1; g32 <= 3; ++g32)
        set(g32, "G312C", "ВИНО ИГРИСТОЕ");
    // The temporary folder is the default passed to ScreenshotFolder.
    const QString folder = ScreenshotFolder(QDir::tempPath() + QStringLiteral("/goodsrates-artifacts"));
    TfmGoodsRates w(2022, context);
    w.resize(1500, 260);
    w.show();
    // Puts the check on item 2 and brings the grid along, then lets pending events run, so that
    // the picture shows the selected row and a finished layout.
    w.Check()->Locate(QStringLiteral("G32"), 2);
    w.Grid->SyncToDataSet();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(&w, folder + QStringLiteral("/goods-rates-check.png")));
    w.NotExistsItemClick();
    QCoreApplication::processEvents();
    // The test asks only that both pictures could be saved. It compares them with nothing; they
    // are meant to be looked at.
    EXPECT_TRUE(SaveWidgetScreenshot(&w, folder + QStringLiteral("/goods-rates-check-unknown.png")));
    w.hide();
}
