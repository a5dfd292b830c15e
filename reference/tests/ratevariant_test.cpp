// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/ratevariant.h"

#include "data/intf/zrn_record.h"
#include "data/intf/zrn_recordintf.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/tests/tnved_fixture.h"

#include <gtest/gtest.h>

namespace {

// An in-memory row with text fields of the given names.
std::unique_ptr<TDataSet> RateVariantRow(const QStringList &fields)
{
    auto t = std::make_unique<TDataSet>();
    for (const QString &f : fields)
        t->FieldDefs().Add(f, ftString, 40);
    t->CreateDataSet();
    t->Append();
    t->Post();
    return t;
}

// Wraps the data set itself, so what the writer changes through the record is read back from ds.
// The tests declare the rows before their records, so the records are destroyed first.
ComPtr<IZRNDataRecord> RateVariantRecord(TDataSet *ds)
{
    return MakeCom<TZRNDataRecord>(ds, false).As<IZRNDataRecord>();
}

QString RateVariantValue(TDataSet *ds, const char *field)
{
    return ds->FieldByName(QLatin1String(field))->AsString();
}

// Edit and Post are paired here, so the row is back in browse state before the call under test. A
// later dsEdit or dsBrowse therefore tells what WriteRateVariant did, not what the preparation
// did.
void RateVariantSet(TDataSet *ds, const char *field, const QString &value)
{
    ds->Edit();
    ds->FieldByName(QLatin1String(field))->SetAsString(value);
    ds->Post();
}

// The goods and the base row are both made from this one list, because a base choice copies fields
// between them by name.
const QStringList s_rateVariantGoods{
    "EXP",         "EXPEDI", "EXP2",   "EXPEDI2", "EXPSIGN", "EXP3",     "EXPEDI3",    "EXPSIGN2",
    "IMP",         "IMP2",   "IMPEDI", "IMPEDI2", "IMPSIGN", "IMP3",     "IMPEDI3",    "IMPSIGN2",
    "IMPPREF",     "NDS",    "NDSEDI", "KLASS",   "IMPDEMP", "IMPDEMP2", "IMPDEMPEDI", "IMPDEMPEDI2",
    "IMPDEMPSIGN", "STUFF",  "STUFF1", "NOPREF",  "REG",     "ECO",      "MARK"};

// Each member gets a different value, so a value written to the wrong field shows up in the
// comparison.
TRateVariant RateVariantChosen()
{
    TRateVariant v;
    v.Min = QStringLiteral("5");
    v.TypeMin = QStringLiteral("1");
    v.Max = QStringLiteral("0.5");
    v.TypeMax = QStringLiteral("2");
    v.Sign = QStringLiteral(">");
    v.CU = QStringLiteral("40");
    v.TamPlat = QStringLiteral("7");
    v.Pref = QStringLiteral("ПП");
    return v;
}

} // namespace

// The second argument counts cells, not characters, and starts at 1; the third is the width of a
// cell. A shorter value is padded on the left, so "40" in a cell of four becomes two spaces and
// "40".
TEST(PutFixedCell, PadsReplacesAndKeepsTheRest)
{
    EXPECT_EQ(PutFixedCell(QString(), 1, 4, QStringLiteral("40")), QStringLiteral("  40"));
    // Cell 3 of width 4 covers characters 9 to 12: "CCCC" becomes three spaces and "7", while the
    // eight characters before it and the "DD" after it stay.
    EXPECT_EQ(PutFixedCell(QStringLiteral("AAAABBBBCCCCDD"), 3, 4, QStringLiteral("7")),
              QStringLiteral("AAAABBBB   7DD"));
    // Text that ends before the cell is filled up with spaces first: cells 1 and 2 are blank, and
    // X lands in the third.
    EXPECT_EQ(PutFixedCell(QString(), 3, 1, QStringLiteral("X")), QStringLiteral("  X"));
    // An empty value blanks its cell instead of removing it; otherwise "B" would slide into cell
    // 1.
    EXPECT_EQ(PutFixedCell(QStringLiteral("AB"), 1, 1, QString()), QStringLiteral(" B"));
    // The three characters replace the two of cell 1, so "CD" moves one place to the right and the
    // later cells no longer start at their usual positions.
    EXPECT_EQ(PutFixedCell(QStringLiteral("ABCD"), 1, 2, QStringLiteral("xyz")), QStringLiteral("xyzCD"))
        << "a longer value is written whole";
    // Reading a cell that lies beyond the end gives an empty string, not a blank of the cell's
    // width.
    EXPECT_EQ(FixedCell(QStringLiteral("AB"), 3, 1), QString());
    EXPECT_EQ(FixedCell(QStringLiteral("ABC"), 3, 1), QStringLiteral("C"));
}

TEST(WriteRateVariant, AVariantOfTheExportDutyFillsStuffCellOne)
{
    auto goods = RateVariantRow(s_rateVariantGoods);
    auto base = RateVariantRow(s_rateVariantGoods);
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(goods.get()), b = RateVariantRecord(base.get());
    // Kind 0 with choice 1 takes everything from the variant: Min goes to EXP, TypeMax to EXPEDI2
    // and CU to the first four-wide cell of STUFF.
    WriteRateVariant(0, 1, RateVariantChosen(), {}, g.get(), b.get());
    // The writer opens the edit but does not close it, which lets a caller write several kinds of
    // rate into the row and post once.
    EXPECT_EQ(goods->State(), dsEdit) << "the caller posts";
    goods->Post();
    EXPECT_EQ(RateVariantValue(goods.get(), "EXP"), QStringLiteral("5"));
    EXPECT_EQ(RateVariantValue(goods.get(), "EXPEDI2"), QStringLiteral("2"));
    EXPECT_EQ(RateVariantValue(goods.get(), "STUFF"), QStringLiteral("  40"));
}

TEST(WriteRateVariant, TheBaseRowOfTheAntiDumpingDutyCopiesItsCellsOnly)
{
    auto goods = RateVariantRow(s_rateVariantGoods);
    auto base = RateVariantRow(s_rateVariantGoods);
    // Every cell of goods and base holds its own character, so the result shows exactly which cell
    // was copied and which were kept.
    RateVariantSet(goods.get(), "STUFF", QStringLiteral("AAAABBBBCCCC"));
    RateVariantSet(goods.get(), "STUFF1", QStringLiteral("xyz"));
    RateVariantSet(base.get(), "STUFF", QStringLiteral("111122223333"));
    RateVariantSet(base.get(), "STUFF1", QStringLiteral("abc"));
    RateVariantSet(base.get(), "IMPDEMP", QStringLiteral("12"));
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(goods.get()), b = RateVariantRecord(base.get());
    // The variant is passed along but must not be used: its Min is "5", while IMPDEMP has to come
    // out as the base row's "12".
    WriteRateVariant(19, RateVariantBaseChosen, RateVariantChosen(), {}, g.get(), b.get());
    goods->Post();
    // Kind 19 owns cell 3 of STUFF: "AAAABBBB" is kept from the goods and "3333" comes from the
    // base.
    EXPECT_EQ(RateVariantValue(goods.get(), "STUFF"), QStringLiteral("AAAABBBB3333"));
    // STUFF1 has cells one character wide, and this kind owns the second: "xyz" with the "b" of
    // "abc" gives "xbz".
    EXPECT_EQ(RateVariantValue(goods.get(), "STUFF1"), QStringLiteral("xbz"));
    EXPECT_EQ(RateVariantValue(goods.get(), "IMPDEMP"), QStringLiteral("12"));
}

// Regression: the goods' Stuff was 10 wide, so the anti-dumping cell (9-12)
// lost two of its characters without a word. A field too narrow refuses.
TEST(WriteRateVariant, AStuffFieldTooNarrowForTheCellRefusesAndCutsNothing)
{
    // Only STUFF is narrowed. The third cell ends at character 12, two more than the field of 10
    // can hold, so the refusal can come from nothing else.
    auto goods = std::make_unique<TDataSet>();
    for (const QString &f : s_rateVariantGoods)
        goods->FieldDefs().Add(f, ftString, f == u"STUFF" ? 10 : 40);
    goods->CreateDataSet();
    goods->Append();
    goods->Post();
    auto base = RateVariantRow(s_rateVariantGoods);
    RateVariantSet(base.get(), "STUFF", QStringLiteral("111122223333"));
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(goods.get()), b = RateVariantRecord(base.get());
    EXPECT_THROW(WriteRateVariant(19, RateVariantBaseChosen, RateVariantChosen(), {}, g.get(), b.get()),
                 EZRNError);
    // Nothing is posted after the throw, so this reads the row just as the failed call left it.
    EXPECT_EQ(RateVariantValue(goods.get(), "STUFF"), QString());
    EXPECT_EQ(RateVariantValue(goods.get(), "IMPDEMP"), QString()) << "nothing of the rate is written";
}

TEST(WriteRateVariant, TheBaseRowOfImportDutyAndVatTakesNothingOfAnEarlierVariant)
{
    auto goods = RateVariantRow(s_rateVariantGoods);
    auto base = RateVariantRow(s_rateVariantGoods);
    RateVariantSet(base.get(), "NDS", QStringLiteral("20"));
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(goods.get()), b = RateVariantRecord(base.get());
    // The same filled variant is handed to the base calls further down, as a choice left over from
    // before. Anything of it that reaches the row after a base choice is an error.
    const TRateVariant earlier = RateVariantChosen();
    // Kinds 1 and 3 are written one after the other into the same open edit. The second call must
    // cope with a row that is already being edited.
    WriteRateVariant(1, 1, earlier, {}, g.get(), b.get());
    WriteRateVariant(3, 1, earlier, {}, g.get(), b.get());
    goods->Post();
    // For an ordinary variant Pref goes to IMPPREF with kind 1 and to NDSEDI with kind 3.
    EXPECT_EQ(RateVariantValue(goods.get(), "IMPPREF"), QStringLiteral("ПП"));
    EXPECT_EQ(RateVariantValue(goods.get(), "NDSEDI"), QStringLiteral("ПП"));
    WriteRateVariant(1, RateVariantBaseChosen, earlier, {}, g.get(), b.get());
    WriteRateVariant(3, RateVariantBaseChosen, earlier, {}, g.get(), b.get());
    goods->Post();
    // The base row's IMPPREF is empty, so the default preference is written in place of the "ПП"
    // from the variant before.
    EXPECT_EQ(RateVariantValue(goods.get(), "IMPPREF"), DefaultRatePreference());
    EXPECT_EQ(DefaultRatePreference(), QString::fromUtf8("\xD0\x9E\xD0\x9E")) << "Cyrillic, not Latin";
    // regression: the base VAT row took the unit of the variant chosen before
    EXPECT_EQ(RateVariantValue(goods.get(), "NDSEDI"), DefaultRatePreference());
    EXPECT_EQ(RateVariantValue(goods.get(), "NDS"), QStringLiteral("20"));
    // Once the base row has an NDSEDI of its own, that value is taken and the default is not used.
    RateVariantSet(base.get(), "NDSEDI", QStringLiteral("БП"));
    WriteRateVariant(3, RateVariantBaseChosen, earlier, {}, g.get(), b.get());
    goods->Post();
    EXPECT_EQ(RateVariantValue(goods.get(), "NDSEDI"), QStringLiteral("БП"));
}

// regression: the permit bits were toggled, so the same choice twice undid itself
TEST(WriteRateVariant, ThePermitBitsFollowTheChoiceAndTheBase)
{
    auto goods = RateVariantRow(s_rateVariantGoods);
    auto base = RateVariantRow(s_rateVariantGoods);
    // The 4 stands for a bit that neither kind below owns; it has to survive every write.
    RateVariantSet(goods.get(), "KLASS", QStringLiteral("4"));
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(goods.get()), b = RateVariantRecord(base.get());
    TRateVariant empty;
    TRateVariant some;
    some.TypeMin = QStringLiteral("1");
    // Kind 27 sets the bit worth 2 when TypeMin is filled: 4 becomes 6, and a second identical
    // call leaves 6. A toggle would have returned to 4.
    WriteRateVariant(27, 1, some, {}, g.get(), b.get());
    WriteRateVariant(27, 1, some, {}, g.get(), b.get());
    goods->Post();
    EXPECT_EQ(RateVariantValue(goods.get(), "KLASS"), QStringLiteral("6"));
    // An empty TypeMin clears the same bit, 6 to 4, and repeating it changes nothing.
    WriteRateVariant(27, 1, empty, {}, g.get(), b.get());
    WriteRateVariant(27, 1, empty, {}, g.get(), b.get());
    goods->Post();
    EXPECT_EQ(RateVariantValue(goods.get(), "KLASS"), QStringLiteral("4"));
    // With a base choice the bit comes from the base row, not from the variant, which is empty
    // here. Kind 14 owns the bit worth 1, so 4 becomes 5.
    RateVariantSet(base.get(), "KLASS", QStringLiteral("1"));
    for (int i = 0; i < 2; ++i)
        WriteRateVariant(14, RateVariantBaseChosen, empty, {}, g.get(), b.get());
    goods->Post();
    EXPECT_EQ(RateVariantValue(goods.get(), "KLASS"), QStringLiteral("5"));
}

TEST(WriteRateVariant, ACancelAndTheKindsWithoutFieldsWriteNothing)
{
    auto goods = RateVariantRow(s_rateVariantGoods);
    auto base = RateVariantRow(s_rateVariantGoods);
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(goods.get()), b = RateVariantRecord(base.get());
    // Choice 2 is the cancel. It is tried on kinds that do have something to write, so only the
    // choice can be what stops them.
    for (int kind : {0, 1, 3, 19, 30})
        WriteRateVariant(kind, 2, RateVariantChosen(), {}, g.get(), b.get());
    // Here the choice is an accepted one, and it is the kind that has no fields to write.
    for (int kind : {12, 15, 34, 35})
        WriteRateVariant(kind, 1, RateVariantChosen(), {}, g.get(), b.get());
    EXPECT_EQ(goods->State(), dsBrowse) << "not even put into edit state";
    // a goods table without the optional fields loses nothing on a choice
    auto bare =
        RateVariantRow({"EXP", "EXPEDI", "EXP2", "EXPEDI2", "EXPSIGN", "EXP3", "EXPEDI3", "EXPSIGN2"});
    // This row has the fields of the export duty but no STUFF. Kind 0 must skip the unit's cell
    // and still write the duty.
    const ComPtr<IZRNDataRecord> r = RateVariantRecord(bare.get());
    WriteRateVariant(0, 1, RateVariantChosen(), {}, r.get(), b.get());
    WriteRateVariant(29, 1, RateVariantChosen(), {}, r.get(), b.get());
    bare->Post();
    EXPECT_EQ(RateVariantValue(bare.get(), "EXP"), QStringLiteral("5"));
    // Optional fields are skipped when absent, but kind 3 writes fields it requires, so the same
    // bare row makes it throw.
    EXPECT_THROW(WriteRateVariant(3, 1, RateVariantChosen(), {}, r.get(), b.get()), std::exception)
        << "a field written unconditionally must be there";
}

TEST(WriteRateVariant, OtherCountriesKeepOneRowOfTheChoice)
{
    const QStringList fields{"CODE",    "G32",     "PRZ",  "CC",    "MIN",  "MAX",
                             "TYPEMIN", "TYPEMAX", "SIGN", "SIGN2", "MIN2", "TYPEMIN2"};
    auto rows = RateVariantRow(fields);
    // A second row is added on purpose: the count of 1 after the call proves that the rows of an
    // earlier choice are removed, not just overwritten.
    rows->Append();
    rows->Post();
    auto baseRows = RateVariantRow(fields);
    RateVariantSet(baseRows.get(), "CC", QStringLiteral("156"));
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(rows.get()), b = RateVariantRecord(baseRows.get());
    // For kind 30 the record is the table of countries, not the goods row. PRZ receives the kind
    // itself and CC the variant's CU.
    WriteRateVariant(30, 1, RateVariantChosen(), QStringLiteral("2204101100"), g.get(), b.get());
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(RateVariantValue(rows.get(), "CC"), QStringLiteral("40"));
    EXPECT_EQ(RateVariantValue(rows.get(), "PRZ"), QStringLiteral("30"));
    EXPECT_EQ(RateVariantValue(rows.get(), "MIN"), QStringLiteral("5"));
    // regression: the base row took the country of the variant chosen before
    WriteRateVariant(30, RateVariantBaseChosen, RateVariantChosen(), QStringLiteral("2204101100"), g.get(),
                     b.get());
    ASSERT_EQ(rows->RecordCount(), 1);
    EXPECT_EQ(RateVariantValue(rows.get(), "CC"), QStringLiteral("156"));
    // The base row gives TYPEMIN the fixed value "3" and leaves MIN empty, although the variant
    // passed in has "1" and "5".
    EXPECT_EQ(RateVariantValue(rows.get(), "TYPEMIN"), QStringLiteral("3"));
    EXPECT_EQ(RateVariantValue(rows.get(), "MIN"), QString());
    WriteRateVariant(30, 1, RateVariantChosen(), {}, nullptr, b.get()); // no rows: nothing
}

// The choice through the variants list of the shipped nomenclature.
class ChooseRateVariantTest : public TTnvedModuleHost
{
};

TEST_F(ChooseRateVariantTest, ACancelledListLeavesTheGoodsUntouchedAndTheBaseRowKeepsTheLastChoice)
{
    auto goods = RateVariantRow(s_rateVariantGoods);
    auto base = RateVariantRow(s_rateVariantGoods);
    RateVariantSet(base.get(), "NOPREF", QStringLiteral("9"));
    const ComPtr<IZRNDataRecord> g = RateVariantRecord(goods.get()), b = RateVariantRecord(base.get());
    // The answer has to be arranged before ChooseRateVariant is called, because that call does not
    // return until the list is closed.
    runModal([](QDialog *) { return int(QDialog::Rejected); });
    ChooseRateVariant(2022, 5, QStringLiteral("2204101100"), {}, g.get(), b.get(), 0, QStringLiteral("643"));
    EXPECT_EQ(goods->State(), dsBrowse);
    // LastChosenRateVariant hands out a reference to state that outlives a single choice. The
    // marker "77" shows whether the base choice overwrites it.
    LastChosenRateVariant().CU = QStringLiteral("77");
    runModal([](QDialog *) { return RateVariantBaseChosen; });
    ChooseRateVariant(2022, 5, QStringLiteral("2204101100"), {}, g.get(), b.get(), 0, QStringLiteral("643"));
    goods->Post();
    EXPECT_EQ(RateVariantValue(goods.get(), "NOPREF"), QStringLiteral("9"));
    EXPECT_EQ(LastChosenRateVariant().CU, QStringLiteral("77"));
}
