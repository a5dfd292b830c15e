// SPDX-License-Identifier: GPL-3.0-or-later
// The writers' counts and codes on memory tables: the package sign and
// places, the energy text, the transport units and the registered writers.
#include "declaration/tests/modelfixture.h"

#include "declaration/model/fieldsettings.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/settingstypes.h"

namespace {

// Checks the writers' arithmetic and lookups on memory tables. The package tests turn sign and
// count pairs into NAME=value records and hand them to the summary or let a writer find no rows,
// then read the current goods row back. Others call the text and counting functions directly, or
// look writers up by table name. The last tests plant old values first, so that a field left
// alone, rewritten or posted needlessly can be told apart.
TRecords packageItems(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    TRecords items;
    for (const auto &[sign, count] : rows)
        items.append({{QStringLiteral("PKSIGN=") + QLatin1String(sign),
                       QStringLiteral("PKKOLVO=") + QLatin1String(count)}});
    return items;
}

class PrintWriters : public TDeclModelTest
{
protected:
    // The base goes first, since the declaration and the goods row are put into the module it
    // prepares.
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        declare(31);
        goods({});
    }
    // Reads the current goods row, so the result depends on where the last walk left the cursor.
    QString g(const char *name) { return module.Doblist->FieldByName(QLatin1String(name))->AsString(); }
    // The summary sets fields of the current goods row; the row is posted while the lock is still
    // held, and the lock is released last.
    void summarise(const TRecords &items)
    {
        module.PushChangeLock(true);
        SummarisePackages(items, module.Doblist);
        PostIfEditing(module.Doblist);
        module.PopChangeLock();
    }
};

TEST_F(PrintWriters, PackageSignAndPlaces)
{
    // The first two columns are the settings for counting by pallets and by packages. With both
    // on, 4 packages and 2 pallets give 6 places; with packages alone, the 9 of sign 1 is left out
    // and 4 remains. The first case has 7 pieces of sign 0 but also a row of sign 2, and gives
    // sign 2 with 0 places.
    const struct
    {
        const char *pallets;
        const char *packages;
        TRecords items;
        const char *sign;
        const char *places;
    } cases[] = {
        {"Да", "Нет", packageItems({{"0", "4"}, {"0", "3"}, {"2", "1"}}), "2", "0"},
        {"Да", "Нет", packageItems({{"0", "4"}, {"3", "0"}}), "1", "4"}, // no pallets: the packages
        {"Да", "Да", packageItems({{"0", "4"}, {"3", "2"}}), "1", "6"},
        {"Нет", "Да", packageItems({{"0", "4"}, {"1", "9"}}), "1", "4"},
        {"Да", "Нет", packageItems({{"1", "5"}, {"3", "0"}}), "", "0"},
        {"Да", "Нет", packageItems({{"0", "x"}, {"3", "3"}}), "1", "3"}, // a count that is no number counts 0
    };
    for (const auto &c : cases) {
        // Both settings are set for each case, so none inherits a value from the case before.
        setSetting("СчитатьПоКоличествуПаллет", c.pallets);
        setSetting("СчитатьПоКолУпаковки", c.packages);
        summarise(c.items);
        EXPECT_EQ(g("G3110"), QLatin1String(c.sign)) << c.pallets << c.packages;
        EXPECT_EQ(g("G311"), QLatin1String(c.places)) << c.pallets << c.packages;
    }
    summarise({});
    EXPECT_EQ(g("G3110"), u"0") << "a goods item without package rows";
}

TEST_F(PrintWriters, EnergyTextAndTransportUnits)
{
    // A zero amount drops its phrase, two amounts are joined by a comma, and two zeros give an
    // empty text.
    EXPECT_EQ(EnergyText(120, 0), u"Принято 120 тыс. кВт.ч.");
    EXPECT_EQ(EnergyText(0, 7.5), u"отдано 7.5 тыс. кВт.ч.");
    EXPECT_EQ(EnergyText(1, 2), u"Принято 1 тыс. кВт.ч., отдано 2 тыс. кВт.ч.");
    EXPECT_EQ(EnergyText(0, 0), QString());

    for (const auto &[ngr, t1, t2, method] : {std::tuple{"18", "T1", "T2", ""}, std::tuple{"18", "", "", "2"},
                                              std::tuple{"18", "", "T", ""}, std::tuple{"21", "T1", "", ""}})
        append(module.Decl_dkd, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                                 {QStringLiteral("NGR"), QLatin1String(ngr)},
                                 {QStringLiteral("NTRANS1"), QLatin1String(t1)},
                                 {QStringLiteral("NTRANS2"), QLatin1String(t2)},
                                 {QStringLiteral("MTHTRANS"), QLatin1String(method)}});
    // A row counts the vehicle and each trailer filled in: T1 and T2 give 3, and a row with the
    // second trailer alone gives 2. NTRANS is not set in these rows, so a missing vehicle number
    // does not stop the count.
    EXPECT_EQ(CountTransportUnits(QStringLiteral("18"), false), 3 + 2) << "the pipeline counts nothing";
    EXPECT_EQ(CountTransportUnits(QStringLiteral("21"), false), 2);
    // No row has this box number, and the count is 0.
    EXPECT_EQ(CountTransportUnits(QStringLiteral("29"), false), 0);
}

TEST_F(PrintWriters, WritersAreFoundByTheirTable)
{
    // One table may have several writers, told apart by a number after the bar, as DTSDINFO has.
    for (const char *table : {"DECL_DKD", "KDT_DKD", "DECL_G40", "KDT_G40", "DECL_G44", "KDT_G44", "KDT_TOVG",
                              "DCLDINFO", "KDTDINFO", "PK", "KDT_PK", "DTSDINFO|1", "DTSDINFO|2",
                              "DTSDINFO|3", "DTSDINFO|4", "DTSGINFO", "DECL_AVT"})
        EXPECT_TRUE(FindSupplementWriter(QLatin1String(table))) << table;
    EXPECT_FALSE(FindSupplementWriter(QStringLiteral("TOVG"))) << "registered by the supplement editor only";
    auto pool = CreatePrintTextPool();
    // An unknown name is answered with false, so a caller has to look at the result to learn that
    // nothing was written.
    EXPECT_FALSE(RunSupplementWriter(QStringLiteral("NOSUCH"), true, *pool));
}

// A walk over every goods item asks the fill settings once; the next walk
// sees what changed in between.
TEST_F(PrintWriters, EachWalkReadsTheFillSettingsAgain)
{
    append(module.Doblist,
           {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")}, {QStringLiteral("G32"), 2}});
    const auto walk = [&] {
        module.PushChangeLock(true);
        // Puts 9 in every goods row first: afterwards a 0 means the writer filled the field, and a
        // 9 that it passed it by.
        for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next())
            edit(module.Doblist, {{QStringLiteral("G3110"), QStringLiteral("9")}});
        module.PopChangeLock();
        // Each walk gets a fresh pool, so nothing gathered for the first walk can serve the
        // second.
        auto pool = CreatePrintTextPool();
        WritePkTexts(false, *pool);
        QStringList signs;
        for (module.Doblist->First(); !module.Doblist->Eof(); module.Doblist->Next())
            signs << g("G3110");
        return signs;
    };
    EXPECT_EQ(walk(), (QStringList{"0", "0"})) << "no package rows: the sign 0";
    // The setting is stored per declaration type, so the new row needs the type that belongs to
    // this goods table.
    const int type = GetComponentDeclType(module.Doblist);
    append(module.Fields, {{QStringLiteral("Type"), type},
                           {QStringLiteral("Field"), QStringLiteral("CTG3110")},
                           {QStringLiteral("FILL"), 1}});
    // The row was added to the table directly; without clearing the cache the second walk could
    // still go by the earlier settings.
    ClearFieldSettingsCache();
    EXPECT_EQ(walk(), (QStringList{"9", "9"})) << "not filled any more";
}

// The transport texts post the sheet only when a text differs from the
// stored one: a second run over the same rows writes nothing.
TEST_F(PrintWriters, TransportTextsPostTheSheetOnlyForAChange)
{
    module.PushChangeLock(true);
    // Gives the first run one text to clear. It is done before the counter is installed, so this
    // change is not counted.
    edit(module.Decl, {{QStringLiteral("G181"), QStringLiteral("старый")}});
    module.PopChangeLock();
    int posts = 0;
    const TDataSet::TNotifyEvent before = module.Decl->BeforePost;
    // Counts the post and passes it on to the handler that was there, so the sheet's usual work
    // before a post still happens.
    module.Decl->BeforePost = [&](TDataSet *ds) {
        ++posts;
        if (before)
            before(ds);
    };
    auto pool = CreatePrintTextPool();
    WriteTransportTexts(false, *pool);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(module.Decl->FieldByName(QStringLiteral("G181"))->AsString(), QString()) << "no transport rows";
    EXPECT_EQ(module.Decl->State(), dsBrowse);
    // The stored text is empty by now and so is the generated one, so the counter must stay at 1.
    WriteTransportTexts(false, *pool);
    EXPECT_EQ(posts, 1) << "nothing changed, nothing posted";
    EXPECT_EQ(module.Decl->State(), dsBrowse);
    // The handler captures local variables by reference and would refer to dead ones if it stayed
    // after this test.
    module.Decl->BeforePost = before;
}

TEST_F(PrintWriters, AnAdjustmentWithoutCorrectionsKeepsItsTexts)
{
    append(module.kdt,
           {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")}, {QStringLiteral("NPP"), 1}});
    // The old word is the evidence: this adjustment has no correction row and no package rows, and
    // a writer that ignored the missing mark would overwrite it.
    append(module.kdt_dob, {{QStringLiteral("ND"), QStringLiteral("10702020/100125/0000001")},
                            {QStringLiteral("NPP"), 1},
                            {QStringLiteral("G32"), 2},
                            {QStringLiteral("G313"), QStringLiteral("старый")}});
    auto pool = CreatePrintTextPool();
    WriteKdtPkTexts(true, *pool);
    EXPECT_EQ(module.kdt_dob->FieldByName(QStringLiteral("G313"))->AsString(), u"старый");
    EXPECT_FALSE(module.ChangeLock()) << "the lock goes with the writer";
}

} // namespace
