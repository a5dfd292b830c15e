// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/celleditors.h"
#include "reference/nomenclature/editst.h"

#include "data/intf/zrn_record.h"
#include "data/intf/zrn_recordintf.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/tests/tnved_fixture.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

namespace {

// The string fields of a goods record and of its base rates. NDS is not among them because
// EditStRow adds it as a number. The editing window offers a cell only where the record has the
// field, so a name removed here takes a cell away from the tests.
const QStringList s_editStGoodsFields{
    "G32",         "G33",     "EXP",        "EXPEDI",      "EXP2",       "EXPEDI2",     "EXPSIGN",
    "EXP3",        "EXPEDI3", "EXPSIGN2",   "EXPCODE",     "IMP",        "IMPEDI",      "IMP2",
    "IMPEDI2",     "IMPSIGN", "IMP3",       "IMPEDI3",     "IMPSIGN2",   "IMPPREF",     "AKC",
    "AKCEDI",      "AKC2",    "AKCEDI2",    "AKCSIGN",     "AKC3",       "AKCEDI3",     "AKCSIGN2",
    "AKCCODE",     "NDSEDI",  "DEPOSIT",    "DEPOSITEDI",  "IMPDOP",     "IMPTMP",      "IMPTMPEDI",
    "IMPTMPSIGN",  "IMPTMP2", "IMPTMPEDI2", "IMPDEMP",     "IMPDEMPEDI", "IMPDEMPSIGN", "IMPDEMP2",
    "IMPDEMPEDI2", "IMPCOMP", "IMPCOMPEDI", "IMPCOMPSIGN", "IMPCOMP2",   "IMPCOMPEDI2", "STUFF1",
    "FEES",        "FEESEDI", "KLASS"};

// Builds a dataset in memory with one posted row in which each field is NULL, and leaves it in
// browse state. The names given become strings of 20 characters; withNds is false for the country
// tables, which have no VAT field. The caller owns the result.
std::unique_ptr<TDataSet> EditStRow(const QStringList &fields, bool withNds = true)
{
    auto t = std::make_unique<TDataSet>();
    for (const QString &f : fields)
        t->FieldDefs().Add(f, ftString, 20);
    if (withNds)
        t->FieldDefs().Add(QStringLiteral("NDS"), ftFloat);
    t->CreateDataSet();
    t->Append();
    t->Post();
    return t;
}

// Wraps the dataset in the record interface the editors work on. The dataset stays with the
// caller's unique_ptr, so writes made through the record can be checked on it directly.
ComPtr<IZRNDataRecord> EditStRecord(TDataSet *ds)
{
    return MakeCom<TZRNDataRecord>(ds, false).As<IZRNDataRecord>();
}

// Without a position the cell stands for the whole field; with one it is a slot of width
// characters, counted from 1, inside a longer string. A null or unknown field name leaves Field
// empty, and such a cell is a caption that cannot be edited.
TCellEditData EditStCell(IZRNDataRecord *record, const char *field, int position = -1, int width = 0)
{
    TCellEditData cell;
    cell.Record = ComPtr<IZRNDataRecord>(record);
    ComPtr<IZRNDataField> f;
    if (field && record->FindField(QLatin1String(field), f.put()) == S_OK)
        cell.Field = f;
    cell.Position = position;
    cell.Width = width;
    return cell;
}

} // namespace

// Takes the cell editors through their life without a grid: load a value into a widget, change the
// widget, store it back, and look at the dataset. The first half covers a slot chosen from a list,
// the second a free text and the search for cells by column.
TEST(TCellEditors, SlotsListsAndUnchangedTextsWriteOnlyWhatTheyShould)
{
    auto ds = EditStRow({"STUFF1", "IMP"});
    const ComPtr<IZRNDataRecord> r = EditStRecord(ds.get());
    // The third character of STUFF1. Storing "B" in the empty field has to pad it with two blanks,
    // giving "  B", so that the code lands in its own slot.
    TCellEditData slot = EditStCell(r.get(), "STUFF1", 3, 1);
    slot.Choices = QStringList{"A=первый", "B=второй"};
    EXPECT_EQ(GetCellText(slot), QString()) << "shorter than the slot";
    QComboBox box;
    TDBComboEditor combo(nullptr);
    combo.LoadValue(&box, slot);
    // The two choices and an empty item put before them, so index 2 is "B".
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentIndex(), 0);
    box.setCurrentIndex(2);
    combo.StoreValue(&box, slot);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("STUFF1"))->AsString(), QStringLiteral("  B"));
    EXPECT_EQ(ds->State(), dsBrowse) << "wrapped in the record's edit and post";
    box.setCurrentIndex(0);
    combo.StoreValue(&box, slot);
    // Clearing the slot writes a blank over the "B" and does not shorten the string, since the
    // characters around a slot must keep their places.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("STUFF1"))->AsString().size(), 3);
    EXPECT_EQ(GetCellText(slot), QStringLiteral(" ")) << "the empty item stores one blank";
    ds->Edit();
    // "Z" is not among the choices, so the list has nothing to select for the third character.
    ds->FieldByName(QStringLiteral("STUFF1"))->SetAsString(QStringLiteral("xyZ"));
    ds->Post();
    combo.LoadValue(&box, slot);
    EXPECT_EQ(box.currentIndex(), 0) << "a code not listed selects the empty item";

    TCellEditData free = EditStCell(r.get(), "IMP");
    QLineEdit edit;
    TDBTextEditor text(nullptr);
    text.LoadValue(&edit, free);
    // Storing an untouched editor must leave NULL as it is; an empty string written here would
    // turn a missing value into an entered one.
    text.StoreValue(&edit, free);
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("IMP"))->IsNull()) << "nothing typed, nothing written";
    edit.setText(QStringLiteral("  12,5 "));
    // QLineEdit clears its modified flag on setText, so the flag is set by hand to stand for
    // typing. The stored text loses its outer blanks but keeps the decimal comma.
    edit.setModified(true);
    text.StoreValue(&edit, free);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("IMP"))->AsString(), QStringLiteral("12,5"));

    // The cells are found by their Column and not by their place in the row: column 9 is the third
    // entry, and column 4 has no cell, so the answer is null.
    TCellEditRow row{EditStCell(r.get(), nullptr), free, slot};
    row[1].Column = 1;
    row[2].Column = 9;
    EXPECT_EQ(GetCellData(row, 0), &row[0]);
    EXPECT_EQ(GetCellData(row, 9), &row[2]);
    EXPECT_EQ(GetCellData(row, 4), nullptr);
    EXPECT_EQ(GetCellData(row, -1), nullptr);
    EXPECT_FALSE(IsCellEditable(row, 0));
    EXPECT_TRUE(IsCellEditable(row, 1));
}

// Holds the four records the rate window works with: the rates of the goods and of the other
// countries, each beside its base rates. The tests change the datasets and read the window, or the
// other way round.
class TfmEditStavkaTest : public TTnvedModuleHost
{
protected:
    void SetUp() override
    {
        TTnvedModuleHost::SetUp();
        goods = EditStRow(s_editStGoodsFields);
        base = EditStRow(s_editStGoodsFields);
        for (auto *t : {&countries, &baseCountries})
            *t = EditStRow({"MIN", "TYPEMIN", "MAX", "TYPEMAX", "SIGN", "SIGN2", "MIN2", "TYPEMIN2", "CC"},
                           false);
        g = EditStRecord(goods.get());
        b = EditStRecord(base.get());
        gc = EditStRecord(countries.get());
        bc = EditStRecord(baseCountries.get());
    }
    void TearDown() override
    {
        // The records refer to the datasets, so they are released first, while the datasets still
        // exist.
        g = b = gc = bc = nullptr;
        TTnvedModuleHost::TearDown();
    }
    std::unique_ptr<TDataSet> goods, base, countries, baseCountries;
    ComPtr<IZRNDataRecord> g, b, gc, bc;
};

// The rows depend on the country code and on the records given, the cells on the fields the goods
// record has. Code 643 gets 11 rows; 112 gets just import duty, excise and VAT.
TEST_F(TfmEditStavkaTest, TheHomeCountryHasEveryRowAndAForeignOneOnlyItsThree)
{
    TfmEditStavka home(g.get(), gc.get(), b.get(), bc.get(), QStringLiteral("643"), true);
    EXPECT_EQ(home.windowTitle(), QStringLiteral("Редактирование ставок"));
    EXPECT_EQ(home.RowCount(), 11);
    EXPECT_TRUE(home.btnArchive->isHidden()) << "no rate archive offered";
    const int vat = home.FindRow(QStringLiteral("НДС"));
    // The unit text is worked out from the record at each call: it is empty while NDS is NULL and
    // becomes "%" once 20 is posted, without the window being told.
    EXPECT_EQ(home.CellText(vat, 2), QString()) << "no % after an empty rate";
    goods->Edit();
    goods->FieldByName(QStringLiteral("NDS"))->SetAsFloat(20);
    goods->Post();
    EXPECT_EQ(home.CellText(vat, 2), QStringLiteral("%"));
    EXPECT_TRUE(home.Cell(home.FindRow(QStringLiteral("Экспортная пошлина")), 9)) << "EXPCODE is there";
    EXPECT_TRUE(home.Cell(home.FindRow(QStringLiteral("Акциз")), 9));

    TfmEditStavka foreign(g.get(), gc.get(), b.get(), bc.get(), QStringLiteral("112"), true);
    ASSERT_EQ(foreign.RowCount(), 3);
    EXPECT_EQ(foreign.RowCaption(0), QStringLiteral("Импортная пошлина"));
    EXPECT_FALSE(foreign.Cell(foreign.FindRow(QStringLiteral("Акциз")), 9)) << "no payment code abroad";
    EXPECT_TRUE(
        foreign.windowTitle().startsWith(QStringLiteral("Редактирование ставок (имп. пошлина, акциз и НДС "
                                                        "по стране ")));

    // This record lacks EXPCODE and the anti-dumping fields. The rows stay, so the count drops
    // only by the one that needs the country record, from 11 to 10, but column 9 has no cell where
    // its field is missing. An empty country code is treated like the home country here.
    auto bare = EditStRow({"G33", "IMP", "IMPEDI", "AKC"});
    const ComPtr<IZRNDataRecord> br = EditStRecord(bare.get());
    TfmEditStavka without(br.get(), nullptr, b.get(), nullptr, QString(), false);
    EXPECT_EQ(without.RowCount(), 10) << "no other-country row without its record";
    EXPECT_FALSE(without.Cell(without.FindRow(QStringLiteral("Экспортная пошлина")), 9));
    EXPECT_FALSE(without.Cell(without.FindRow(QStringLiteral("Антидемпинговая пошлина")), 9));
}

// MoveFocus takes 0 for the next cell, 1 for the previous, 2 for down and 3 for up. Going forward
// from the last cell lands on row 0, column 1, because column 0 holds the caption and is passed
// over.
TEST_F(TfmEditStavkaTest, TabWrapsFromTheLastCellToTheFirstAndBack)
{
    TfmEditStavka w(g.get(), nullptr, b.get(), nullptr, QStringLiteral("112"), true);
    // the last editable cell of the last row (VAT's preference)
    w.SetCurrentCell(w.RowCount() - 1, 10);
    ASSERT_TRUE(w.Cell(w.RowCount() - 1, 10));
    w.MoveFocus(0);
    EXPECT_EQ(w.CurrentRow(), 0);
    EXPECT_EQ(w.CurrentColumn(), 1);
    w.MoveFocus(1);
    EXPECT_EQ(w.CurrentRow(), w.RowCount() - 1);
    EXPECT_EQ(w.CurrentColumn(), 10);
    w.MoveFocus(3);
    EXPECT_EQ(w.CurrentRow(), w.RowCount() - 2) << "up";
    w.MoveFocus(2);
    EXPECT_EQ(w.CurrentRow(), w.RowCount() - 1) << "down";
}

// RestoreBaseRates copies the base rates over the goods record, with the exception of the export
// code: the base holds 1010 and the goods 2020, yet the field ends up NULL.
TEST_F(TfmEditStavkaTest, BaseRatesClearTheExportCodeAndKeepOneOtherCountryRow)
{
    base->Edit();
    base->FieldByName(QStringLiteral("IMP"))->SetAsString(QStringLiteral("15"));
    base->FieldByName(QStringLiteral("EXPCODE"))->SetAsString(QStringLiteral("1010"));
    base->Post();
    goods->Edit();
    goods->FieldByName(QStringLiteral("EXPCODE"))->SetAsString(QStringLiteral("2020"));
    goods->FieldByName(QStringLiteral("IMP"))->SetAsString(QStringLiteral("3"));
    goods->Post();
    // A second row is added to the one EditStRow made, so that the restore has a surplus row to
    // remove before it fills the remaining one from the base.
    countries->Append();
    countries->Post();
    baseCountries->Edit();
    baseCountries->FieldByName(QStringLiteral("MIN"))->SetAsString(QStringLiteral("7"));
    baseCountries->Post();
    TfmEditStavka w(g.get(), gc.get(), b.get(), bc.get(), QStringLiteral("643"), true);
    w.RestoreBaseRates();
    EXPECT_EQ(goods->State(), dsBrowse);
    EXPECT_EQ(goods->FieldByName(QStringLiteral("IMP"))->AsString(), QStringLiteral("15"));
    EXPECT_TRUE(goods->FieldByName(QStringLiteral("EXPCODE"))->IsNull());
    ASSERT_EQ(countries->RecordCount(), 1);
    EXPECT_EQ(countries->FieldByName(QStringLiteral("MIN"))->AsString(), QStringLiteral("7"));
}

// ApplyArchiveRates returns an error text, or an empty string when the rates were taken. The whole
// text has to be checked before the first field is written, so that a bad number leaves the record
// unchanged.
TEST_F(TfmEditStavkaTest, TheArchiveTextWritesOnlyRateFieldsAndOnlyWhenEveryNumberIsOne)
{
    goods->Edit();
    goods->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("2204101100"));
    goods->FieldByName(QStringLiteral("IMP"))->SetAsString(QStringLiteral("3"));
    goods->Post();
    TfmEditStavka w(g.get(), nullptr, b.get(), nullptr, QStringLiteral("643"), true);
    // The fourth text is the telling one: IMP is a valid 5 beside an unreadable NDS, and IMP must
    // still be 3 afterwards.
    for (const char *bad : {"not json", "[1, 2]", "\"text\"", "{\"NDS\": \"двадцать\", \"IMP\": \"5\"}",
                            "{\"IMP\": {\"a\": 1}}"})
        EXPECT_FALSE(w.ApplyArchiveRates(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_EQ(goods->FieldByName(QStringLiteral("IMP"))->AsString(), QStringLiteral("3"))
        << "nothing written";
    EXPECT_TRUE(goods->FieldByName(QStringLiteral("NDS"))->IsNull());
    // Names match without regard to case, so "imp" reaches IMP, and a number may be a JSON number
    // or a string with a decimal comma. G33, G32 and the unknown name are passed over without an
    // error, and a null is accepted too.
    EXPECT_EQ(
        w.ApplyArchiveRates(QStringLiteral("{\"G33\": \"0000000000\", \"G32\": \"9\", \"NDS\": \"10,5\", "
                                           "\"imp\": 5, \"IMPEDI\": null, \"UNKNOWN\": 1}")),
        QString());
    // The edit the rates were written in has to be posted, or the next change would start inside
    // it.
    EXPECT_EQ(goods->State(), dsBrowse);
    EXPECT_EQ(goods->FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("2204101100"))
        << "never the key fields or the code";
    EXPECT_TRUE(goods->FieldByName(QStringLiteral("G32"))->IsNull());
    EXPECT_DOUBLE_EQ(goods->FieldByName(QStringLiteral("NDS"))->AsFloat(), 10.5);
    EXPECT_EQ(goods->FieldByName(QStringLiteral("IMP"))->AsString(), QStringLiteral("5"));
}
