// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdstable.h"
#include "data/intf/zrn_fields.h"
#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/formpreferido.h"
#include "tests/support/dialoganswers.h"

#include <gtest/gtest.h>

namespace {

// CODE S4 (the key), NAME S40, PREFERIDO boolean; 01 and 03 are favourites.
std::unique_ptr<TcdsTable> FavouritesTable()
{
    // The index definition is in place before CreateDataSet, and CODE is made the active order
    // once the rows are in, so a test starts on row 01 in CODE order.
    auto t = std::make_unique<TcdsTable>();
    t->TableName = QStringLiteral("KLFAV");
    t->AddField<TStringField>(QStringLiteral("CODE"), 4);
    t->AddField<TStringField>(QStringLiteral("NAME"), 40);
    t->AddField<TBooleanField>(QStringLiteral("PREFERIDO"));
    t->SetIndexes({QStringLiteral("CODE")});
    t->CreateDataSet();
    // The names sort as Альфа (02), Бета (03), Вено (01), so ordering by NAME gives 02, 03, 01 and
    // can't be mistaken for the CODE order.
    for (auto [code, name, fav] :
         {std::tuple{"01", "Вено", true}, {"02", "Альфа", false}, {"03", "Бета", true}}) {
        t->Append();
        t->FieldByName(QStringLiteral("CODE"))->SetAsString(QString::fromLatin1(code));
        t->FieldByName(QStringLiteral("NAME"))->SetAsString(QString::fromUtf8(name));
        t->FieldByName(QStringLiteral("PREFERIDO"))->SetAsBoolean(fav);
        t->Post();
    }
    t->SetTableIndexFields(QStringLiteral("CODE"));
    t->First();
    return t;
}

// Walks the table under its current index and range, so the list shows both the order and which
// rows are visible. The cursor is left at the end, so a test that needs a row must position the
// table again.
QStringList Codes(TDataSet *t)
{
    QStringList codes;
    t->First();
    for (; !t->Eof(); t->Next())
        codes << t->FieldByName(QStringLiteral("CODE"))->AsString();
    return codes;
}

// Each test gets a fresh three-row table and opens forms over it. The forms hold a plain pointer
// to the table; they are locals of the test body and so are destroyed before the fixture's table.
class FormPreferido : public ::testing::Test
{
protected:
    // The object name doubles as the ini section of the form's stored state, as the closing test
    // shows by reading PREFERIDO from PrefClose. Each test therefore uses its own section, or a
    // stored mode would leak into another test. The data set and the two user columns are set
    // before Construct and FormActivate run; the favourites column is not added here, the form
    // supplies it.
    std::unique_ptr<TFormPreferido> open(const char *section)
    {
        auto form = std::make_unique<TFormPreferido>();
        form->setObjectName(QString::fromLatin1(section));
        form->dsKlass->SetDataSet(table.get());
        form->KlassGrid->ClearColumns();
        form->KlassGrid->AddColumn(QStringLiteral("CODE"));
        form->KlassGrid->AddColumn(QStringLiteral("NAME"));
        form->Construct();
        form->FormActivate();
        return form;
    }
    // Gives nullptr when no column shows the field. The tests ask for CODE and NAME, the two
    // columns that open adds.
    TColumnEh *column(TFormPreferido *form, const char *field)
    {
        for (int i = 0; i < form->KlassGrid->ColumnCount(); ++i)
            if (form->KlassGrid->Column(i)->FieldName() == QLatin1String(field))
                return form->KlassGrid->Column(i);
        return nullptr;
    }

    std::unique_ptr<TcdsTable> table = FavouritesTable();
    TDialogAnswers answers;
};

} // namespace

TEST_F(FormPreferido, FavouritesAloneAndTheSortMarkerOnTheUsersField)
{
    auto form = open("PrefSort");
    ASSERT_NE(form->PreferidoColumn(), nullptr);
    EXPECT_EQ(form->PreferidoColumn()->Index(), 0) << "first: the grid freezes no columns";
    EXPECT_EQ(form->PreferidoColumn()->TitleCaption(), QStringLiteral("Избранное"));
    EXPECT_FALSE(form->IsSortableColumn(form->PreferidoColumn()));

    // One action is triggered but both menu items must show the check, so the two have to be kept
    // in step.
    form->preferidoitem->trigger();
    EXPECT_TRUE(form->FavouritesMode());
    EXPECT_TRUE(form->prefmenuitem->isChecked() && form->preferidoitem->isChecked());
    // The mode puts PREFERIDO in front of the user's order, CODE, so that a range on the leading
    // field can hide row 02.
    EXPECT_EQ(CurrentIndexFields(table.get()), QStringLiteral("PREFERIDO;CODE"));
    EXPECT_EQ(Codes(table.get()), (QStringList{"01", "03"}));
    EXPECT_EQ(column(form.get(), "CODE")->SortMarker(), smDownEh) << "the second index field";

    form->KlassGridTitleBtnClick(column(form.get(), "NAME"));
    EXPECT_EQ(form->SortFields(), QStringLiteral("NAME")) << "the stored list is the user's";
    EXPECT_EQ(CurrentIndexFields(table.get()), QStringLiteral("PREFERIDO;NAME"));
    // Among the favourites Бета (03) comes before Вено (01), which shows that the new order and
    // the range work together.
    EXPECT_EQ(Codes(table.get()), (QStringList{"03", "01"}));
    EXPECT_EQ(column(form.get(), "NAME")->SortMarker(), smDownEh);
    EXPECT_EQ(form->PreferidoColumn()->SortMarker(), smNoneEh);

    // fewer than two index fields: the inherited rule marks the first one
    form->SortBy(QString());
    EXPECT_EQ(CurrentIndexFields(table.get()), QStringLiteral("PREFERIDO"));
    EXPECT_EQ(form->PreferidoColumn()->SortMarker(), smDownEh);

    // The mode is switched off through the other menu item than the one that switched it on.
    form->prefmenuitem->trigger();
    EXPECT_FALSE(form->FavouritesMode());
    EXPECT_EQ(table->RecordCount(), 3) << "no range without the mode";
}

TEST_F(FormPreferido, ARowEnteredWhileFavouritesAreShownIsAFavourite)
{
    auto form = open("PrefInsert");
    form->SetEditMode(true);
    form->SetFavouritesMode(true);
    // The test never sets PREFERIDO itself: the form has to fill it on the append, since a row
    // posted without it would fall outside the range being shown.
    table->Append();
    EXPECT_TRUE(table->FieldByName(QStringLiteral("PREFERIDO"))->AsBoolean());
    table->FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("04"));
    table->Post();
    EXPECT_EQ(Codes(table.get()), (QStringList{"01", "03", "04"})) << "it stays visible";

    // With the mode off the same append must not mark the row, so the preset depends on the mode
    // and not on edit mode. The unfinished row is then cancelled.
    form->SetFavouritesMode(false);
    table->Append();
    EXPECT_FALSE(table->FieldByName(QStringLiteral("PREFERIDO"))->AsBoolean());
    table->Cancel();
}

TEST_F(FormPreferido, ClosingLeavesTheTableUnfilteredAndTheModeIsKept)
{
    {
        auto form = open("PrefClose");
        form->KlassGridTitleBtnClick(column(form.get(), "NAME"));
        form->SetFavouritesMode(true);
        // activated again: the index already starts with PREFERIDO
        form->FormActivate();
        // A second activation must not add the prefix twice, nor take PREFERIDO for part of the
        // user's own order.
        EXPECT_EQ(CurrentIndexFields(table.get()), QStringLiteral("PREFERIDO;NAME"));
        EXPECT_EQ(form->SortFields(), QStringLiteral("NAME"));
    }
    // The inner scope has destroyed the form, so these checks see what its closing left in the
    // table, which outlives it.
    EXPECT_EQ(CurrentIndexFields(table.get()), QStringLiteral("NAME")) << "the user's last order";
    EXPECT_EQ(Codes(table.get()), (QStringList{"02", "03", "01"})) << "every row";
    EXPECT_EQ(TData3Ini().ReadString(QStringLiteral("PrefClose"), QStringLiteral("PREFERIDO"), QString()),
              QStringLiteral("Да"));

    // The same section name makes the new form find the stored mode.
    auto again = open("PrefClose");
    EXPECT_TRUE(again->FavouritesMode()) << "restored and applied at activation";
    EXPECT_EQ(Codes(table.get()), (QStringList{"03", "01"}));
}
