// SPDX-License-Identifier: GPL-3.0-or-later
// The output types of the supplement points: keys, matching a record to its
// point, print properties of a record, point properties per declaration type,
// the editor's nodes; on the shipped OUTTYPES rows in memory.
#include "declaration/tests/modelfixture.h"

#include "declaration/model/outtypes.h"
#include "framework/controls/zrn_controls.h"
#include "platform/db/clientdataset.h"
#include "services/config/settingsaccessors.h"
#include "tests/support/dialoganswers.h"

#include <map>

namespace {

const QString s_nd = QStringLiteral("10702020/100125/0000001");

// Fixture for tests that may change the print settings. They live outside the fixture, so SetUp
// keeps a copy and TearDown puts it back, and a field order set in one test does not reach the
// next.
class OutTypes : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        m_print = PrintSettings();
    }
    void TearDown() override
    {
        // Put back before the base class takes the model down.
        PrintSettings() = m_print;
        TDeclModelTest::TearDown();
    }
    // Looks a point up by its id. A test that follows the result without a check relies on that id
    // being in the shipped list.
    TPunktItem *item(int id) { return Punkts()->ById(id); }
    // Fills one entry from the current record of ds, so the caller must have the dataset on the
    // wanted record. The same field gives different prefixes and values under different out types,
    // hence the third argument.
    TPunktField fill(TDataSet *ds, const char *field, int outType)
    {
        TPunktField entry;
        FillPunktField(entry, ds->FieldByName(QLatin1String(field)), outType);
        return entry;
    }
    QStringList m_print;
};

TEST_F(OutTypes, ShippedListKeysAndTitles)
{
    ASSERT_NE(Punkts(), nullptr);
    // The ASSERT ends the test here if the shipped rows are not loaded; the lines below follow
    // item pointers without a check.
    ASSERT_NE(item(131), nullptr);
    EXPECT_EQ(item(181)->TableName, u"KDT_G44");
    // The point's table is KDT_G44, yet the key names DECL_G44, and the field g441 is put in upper
    // case. Keys for both spellings of the table therefore meet.
    EXPECT_EQ(GetOutTypeKey(181, QStringLiteral("g441")), u"DECL_G44(GR_DOC/01):G441")
        << "the adjustment's table is keyed as the declaration's";
    // A table key is the table name, then the filter fields, a slash and the filter values in
    // brackets. A point without a filter, such as 56 below, keeps the bare slash.
    EXPECT_EQ(GetOutTypeTableKey(item(58)), u"DCLDINFO(NGR;TYP_NGR/31;16)");
    EXPECT_EQ(GetOutTypeTableKey(item(56)), u"TOVG(/)");
    EXPECT_EQ(MakeTovgFieldKey(QStringLiteral("G31_11")), u"TOVG(/):G31_11");
    EXPECT_EQ(GetOutTypeKey(399, QStringLiteral("X")), QString()) << "no such point";
    EXPECT_EQ(item(53)->MaxPrinted, 2);
    EXPECT_EQ(GetPunktTitle(item(201)), u"Графа 4:");
    EXPECT_EQ(GetPunktTitle(item(131)), QString());

    // Built by hand, so the titles below depend on TableName and Values alone and not on a shipped
    // row.
    TPunktItem usl;
    usl.TableName = QStringLiteral("DECL_USL");
    usl.Values = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    // The third value becomes a letter: 3 gives в, the third of the alphabet. In the next case the
    // zeros stand for absent parts and add neither the dot nor a letter.
    EXPECT_EQ(GetPunktTitle(&usl), u"1.2в-");
    usl.Values = {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")};
    EXPECT_EQ(GetPunktTitle(&usl), u"1-");
    usl.TableName = QStringLiteral("DTSGINFO");
    // The Latin letter typed in the value comes out as a Russian capital in the title.
    usl.Values = {QStringLiteral("12c")};
    EXPECT_EQ(GetPunktTitle(&usl), u"Графа 12В : ");
}

TEST_F(OutTypes, RecordsFindTheirPoint)
{
    declare(31);
    append(module.DCLDINFO, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("NGR"), QStringLiteral("31")},
                             {QStringLiteral("TYP_NGR"), QStringLiteral("16")}});
    EXPECT_EQ(GetDatasetOutTypeId(module.DCLDINFO), 58) << "not the point 50 of every NGR 31 row";
    // The record still fits point 58, but the list narrows the candidates to 53 and 54, so the
    // answer is -1 and not the nearest point.
    const QList<int> only = {53, 54};
    EXPECT_EQ(GetDatasetOutTypeId(module.DCLDINFO, &only), -1);

    append(module.Decl_dkd, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NGR"), QStringLiteral("99")}});
    EXPECT_EQ(GetDatasetOutTypeId(module.Decl_dkd), -1) << "a record of no point";
    edit(module.Decl_dkd, {{QStringLiteral("NGR"), QStringLiteral(" 21 ")}});
    EXPECT_EQ(GetDatasetOutTypeId(module.Decl_dkd), 32) << "trimmed texts";

    // The letter after 7 is a Latin C in one row and the Cyrillic U+0421 in the next. They look
    // alike on screen, so the second is written as an escape; neither may fall back to the point
    // of plain 7.
    const struct
    {
        const char *npoz;
        int outType;
    } npoz[] = {{"12", 270}, {"7", 280}, {"7C", -1}, {"7\u0421", -1}, {"11B", -1}};
    append(module.DtsGInfo, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 1}});
    for (const auto &c : npoz) {
        // One record is edited again and again, so each value must be matched afresh from the
        // record's present contents.
        edit(module.DtsGInfo, {{QStringLiteral("NPOZ"), QString::fromUtf8(c.npoz)}});
        EXPECT_EQ(GetDatasetOutTypeId(module.DtsGInfo), c.outType) << c.npoz;
    }

    // the DTS items of form 1 only while the DTS has form 1
    append(module.DtsDInfo, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("G32"), 0},
                             {QStringLiteral("NPOZ"), QStringLiteral("4")}});
    EXPECT_EQ(GetDatasetOutTypeId(module.DtsDInfo), -1) << "no DTS";
    append(module.dts, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("Form"), 3}});
    // The DtsDInfo record is the same in the three checks; only the dts table changes. The match
    // therefore depends on a second table: no row gives -1, Form 3 gives 231 and Form 1 gives 201.
    EXPECT_EQ(GetDatasetOutTypeId(module.DtsDInfo), 231);
    edit(module.dts, {{QStringLiteral("Form"), 1}});
    EXPECT_EQ(GetDatasetOutTypeId(module.DtsDInfo), 201);

    // a memory table of the same fields matches only points with a filter
    TClientDataSet memory;
    memory.CreateField(ftString, QStringLiteral("GR_DOC"), 2);
    memory.CreateDataSet();
    memory.Append();
    memory.FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QStringLiteral("02"));
    memory.Post();
    EXPECT_TRUE(IsG44PunktOf(item(132), &memory));
    EXPECT_FALSE(MatchPunktFilter(item(43), &memory));
    // The memory table is not one of the module's tables, so the point is found from its GR_DOC
    // value: 02 leads to point 132.
    EXPECT_EQ(FindG44PunktForDataset(Punkts(), &memory), item(132));
}

TEST_F(OutTypes, Box44PointsAreClosedUnderCondition41)
{
    // Each pair is a declaration type and a condition: type 31 gets condition 41. Without it a
    // GR_DOC 02 record does find a point, as the pass test further down shows.
    loadConditions({{31, 41}});
    declare(31);
    append(module.Decl_G44, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("GR_DOC"), QStringLiteral("02")}});
    EXPECT_EQ(GetDatasetOutTypeId(module.Decl_G44), -1);
}

TEST_F(OutTypes, FieldEntriesTakeTheirPrefixes)
{
    TClientDataSet g40;
    // The fields are all strings, and most stay empty: the prefixes checked below have to come
    // from the field name, the out type and the neighbouring fields.
    for (const char *name : {"NUMREC", "G40_1", "G40_21", "G40_3", "TEXT1", "NPOZ", "PKKOLVO", "G531"})
        g40.CreateField(ftString, QLatin1String(name), 20);
    g40.CreateDataSet();
    g40.Append();
    g40.FieldByName(QStringLiteral("G40_21"))->SetAsString(QStringLiteral("5"));
    g40.FieldByName(QStringLiteral("G40_3"))->SetAsString(QStringLiteral("1"));
    g40.FieldByName(QStringLiteral("G40_1"))->SetAsString(QStringLiteral("10702020"));
    g40.Post();
    // The prefix takes in another field of the record: G40_21 holds 5, so G40_3 is printed after
    // "/5".
    EXPECT_EQ(fill(&g40, "G40_3", 43).Prefix, u"/5");
    EXPECT_EQ(fill(&g40, "G40_1", 43).Prefix, QString());
    // G40_21 does hold 5, but under point 178 its value is left empty.
    EXPECT_EQ(fill(&g40, "G40_21", 178).Value, QString());
    // NUMREC was never filled; the 1 is the position of the single record in the table.
    EXPECT_EQ(fill(&g40, "NUMREC", 43).Value, u"1") << "the record number";
    EXPECT_EQ(fill(&g40, "NPOZ", 280).Prefix, u"/");
    EXPECT_EQ(fill(&g40, "TEXT1", 57).Prefix, u" ");
    EXPECT_EQ(fill(&g40, "NPOZ", 57).Prefix, QString());
    EXPECT_EQ(fill(&g40, "PKKOLVO", 101).Prefix, u"-");
    // This prefix is a pattern with %s places, handed over as it is and not yet filled in.
    EXPECT_EQ(fill(&g40, "G531", 101).Prefix, u"isMDP| 2-%s| 1-%s| %s");
    // A key gets the goods number after a colon when the record has G32, as in G44DD:2 below. This
    // table has no such field, so the bare name remains.
    EXPECT_EQ(fill(&g40, "G40_1", 101).Key, u"G40_1") << "no G32, no NGR";

    declare(31);
    append(module.Decl_G44, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("G32"), 2},
                             {QStringLiteral("GR_DOC"), QStringLiteral("06")},
                             {QStringLiteral("G441"), QStringLiteral("06011")},
                             {QStringLiteral("G442"), QStringLiteral("N 1")},
                             {QStringLiteral("G443"), QDate(2025, 1, 10)},
                             {QStringLiteral("G44DD"), QDate(2025, 2, 1)}});
    const TPunktField dd = fill(module.Decl_G44, "G44DD", 136);
    EXPECT_EQ(dd.Prefix, u" ОРИГИНАЛ ОБЯЗУЮСЬ ПРЕДСТАВИТЬ ДО ") << "even with G442 filled";
    EXPECT_EQ(dd.Key, u"G44DD:2");
    EXPECT_EQ(fill(module.Decl_G44, "G443", 136).Prefix, u" от ");
    EXPECT_EQ(fill(module.Decl_G44, "G442", 136).Caption, QString()) << "box 44 prints no captions";
}

TEST_F(OutTypes, PrintPropertiesFollowTheFieldOrder)
{
    declare(31);
    append(module.PK, {{QStringLiteral("ND"), s_nd},
                       {QStringLiteral("G32"), 1},
                       {QStringLiteral("PKSIGN"), QStringLiteral("3")},
                       {QStringLiteral("PKVID"), QStringLiteral("PX")},
                       {QStringLiteral("PKKOLVO"), 2},
                       {QStringLiteral("PKINF"), QStringLiteral("Поддоны")}});
    const TPunktProps props = GetPunktProps(QStringLiteral("PK"), module.PK, 31, 104);
    QStringList names;
    for (const TPunktField &p : props)
        names.append(p.FieldName);
    // Only the first three entries are compared, so points may gain later fields without breaking
    // the test. PKINF leads although the record was filled from PKSIGN on: the order comes from
    // the point and not from the order of filling.
    EXPECT_EQ(names.mid(0, 3),
              (QStringList{QStringLiteral("PKINF"), QStringLiteral("PKKOLVO"), QStringLiteral("PKVID")}));
    // value() gives an empty entry when the list is too short, so a missing field fails the check
    // instead of reading past the end.
    EXPECT_EQ(props.value(2).Prefix, u"/");

    SetPunktFieldOrder(QStringLiteral("DECL_DKD"), QStringLiteral("NTRANS;/;G212"));
    // Set under DECL_DKD and read under KDT_DKD: both spellings share one order. The slash is kept
    // as an entry of its own between the two fields.
    EXPECT_EQ(GetPunktFieldOrder(172, QStringLiteral("KDT_DKD")),
              (QStringList{QStringLiteral("NTRANS"), QStringLiteral("/"), QStringLiteral("G212")}));
    SetPunktFieldOrder(QStringLiteral("DTSDINFO"), QStringLiteral("NPOZ"));
    // The part after the bar does not hinder finding the order stored for DTSDINFO.
    EXPECT_EQ(GetPunktFieldOrder(201, QStringLiteral("DTSDINFO|1")), QStringList{QStringLiteral("NPOZ")});
}

// A pass over many records takes the rules of the dataset and the keys of the
// last goods item once: it must give what each record gives alone.
TEST_F(OutTypes, APassMatchesAndFillsAsEachRecordAlone)
{
    declare(31);
    // Goods numbers repeat, change and come back to 1, so keys kept from an earlier item would
    // show. " 02 " tests trimming, and 99 is the one row without a point.
    const struct
    {
        int g32;
        const char *grDoc;
        const char *g441;
    } rows[] = {{1, "01", "01011"}, {1, "02", "02015"}, {2, " 02 ", "02011"}, {2, "06", "06011"},
                {3, "99", "09999"}, {3, "01", "01011"}, {1, "07", "07011"}};
    // The scope object lives to the end of the test, so the single-record calls and the later
    // edits also run while it is open. Whatever is kept during a scope must not give an old answer
    // for a changed record.
    TOutTypeMatchScope outer;
    // Compares two property lists entry by entry, in order. The sizes are checked first, because
    // the loop indexes b by the length of a. A new member of TPunktField that matters in print has
    // to be added here, or a difference in it goes unnoticed.
    const auto same = [](const TPunktProps &a, const TPunktProps &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].Value != b[i].Value || a[i].Prefix != b[i].Prefix || a[i].Caption != b[i].Caption ||
                a[i].Key != b[i].Key || a[i].FieldName != b[i].FieldName || a[i].Break != b[i].Break ||
                a[i].ShortPrintSkip != b[i].ShortPrintSkip)
                return false;
        return true;
    };
    for (const auto &r : rows)
        append(module.Decl_G44, {{QStringLiteral("ND"), s_nd},
                                 {QStringLiteral("G32"), r.g32},
                                 {QStringLiteral("GR_DOC"), QString::fromLatin1(r.grDoc)},
                                 {QStringLiteral("G441"), QString::fromLatin1(r.g441)},
                                 {QStringLiteral("G442"), QStringLiteral("N %1").arg(r.g32)},
                                 {QStringLiteral("G443"), QDate(2025, 1, 10)}});
    TDataSet *g44 = module.Decl_G44;
    // Built once for the dataset. Find() takes no argument and answers for the record g44 stands
    // on, so it follows the Next() of the loop.
    const TPunktMatcher matcher(Punkts(), g44);
    std::map<int, TPunktPropsPlan> plans;
    TPunktKeys keys; // of every out type, as the generator keeps them
    int matched = 0;
    for (g44->First(); !g44->Eof(); g44->Next()) {
        const TPunktItem *alone = FindPunktForDataset(Punkts(), g44);
        // Pointers are compared, so both ways must give the very same item of the list, or both
        // nothing.
        ASSERT_EQ(matcher.Find(), alone)
            << g44->FieldByName(QStringLiteral("GR_DOC"))->AsString().toStdString();
        if (!alone)
            continue;
        ++matched;
        auto plan = plans.find(alone->Id);
        // A plan is made at the first record of its point and used again for later ones. It must
        // therefore hold nothing that belongs to a single record.
        if (plan == plans.end())
            plan = plans.emplace(alone->Id, GetPunktPropsPlan(QStringLiteral("DECL_G44"), g44, 31, alone->Id))
                       .first;
        // The keys object is shared by the plans of different points, while GetPunktProps starts
        // anew each time. A difference here means that something was carried over from an earlier
        // record or point.
        EXPECT_TRUE(same(FillPunktProps(plan->second, &keys),
                         GetPunktProps(QStringLiteral("DECL_G44"), g44, 31, alone->Id)))
            << "G32 " << g44->FieldByName(QStringLiteral("G32"))->AsInteger();
    }
    EXPECT_EQ(matched, 6) << "GR_DOC 99 is of no point";

    // the keys follow a goods number changed between two records
    g44->First();
    const TPunktPropsPlan plan = GetPunktPropsPlan(QStringLiteral("DECL_G44"), g44, 31, 131);
    // Gives the key of the named field for the current record, or an empty text if the plan has no
    // such field. It captures keys by reference, so it goes on with the object the pass above has
    // already used.
    const auto keyOf = [&](const char *name) {
        for (const TPunktField &p : FillPunktProps(plan, &keys))
            if (p.FieldName == QLatin1String(name))
                return p.Key;
        return QString();
    };
    EXPECT_EQ(keyOf("GR_DOC"), u"GR_DOC:1");
    // Moves to the first record with another goods number. The expected key is then built from
    // that record, so the check does not depend on which number comes next.
    while (!g44->Eof() && g44->FieldByName(QStringLiteral("G32"))->AsInteger() == 1)
        g44->Next();
    ASSERT_FALSE(g44->Eof());
    EXPECT_EQ(keyOf("GR_DOC"),
              QStringLiteral("GR_DOC:%1").arg(g44->FieldByName(QStringLiteral("G32"))->AsInteger()));

    // the NPOZ points and a memory table's rows
    append(module.DtsGInfo, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 1}});
    // The matcher is made before NPOZ is filled and is not made again for the edits below, so it
    // has to read the value at each Find().
    const TPunktMatcher npoz(Punkts(), module.DtsGInfo);
    for (const char *value : {"12", "7", "7C", "7\u0421", "11B", ""}) {
        edit(module.DtsGInfo, {{QStringLiteral("NPOZ"), QString::fromUtf8(value)}});
        EXPECT_EQ(npoz.Find(), FindPunktForDataset(Punkts(), module.DtsGInfo)) << value;
    }
    TClientDataSet memory;
    memory.CreateField(ftString, QStringLiteral("GR_DOC"), 4);
    memory.CreateDataSet();
    // Made while the table has its field but no records yet; the rows arrive afterwards.
    const TPunktMatcher inMemory(Punkts(), &memory);
    // A leading space, an empty value and an unlikely code are among the cases. The test asks for
    // agreement with the single-record search and does not fix the point itself.
    for (const char *value : {"02", " 13", "", "77"}) {
        memory.Append();
        memory.FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QString::fromLatin1(value));
        memory.Post();
        EXPECT_EQ(inMemory.Find(), FindPunktForDataset(Punkts(), &memory)) << value;
    }
    const QList<int> only = {54, 133};
    const TPunktMatcher listed(Punkts(), &memory, &only);
    // The table stands on the row appended last, whose 77 becomes 03. Point 133 is on the short
    // list and matches, so the limited matcher finds it.
    memory.Edit();
    memory.FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QStringLiteral("03"));
    memory.Post();
    EXPECT_EQ(listed.Find(), item(133));
}

TEST_F(OutTypes, PointPropertiesAndOffers)
{
    EXPECT_TRUE(GetOutPropBit(31, 32, 0)) << "no row: offered";
    // The default without a row is 1, that is bit 0 set, which is the bit that means offered.
    EXPECT_EQ(GetOutProps(31, 32), 1);
    // 6 is binary 110, so bit 0 is clear; the later 2 is binary 010, which leaves bit 1 set and
    // bit 0 still clear. Four calls on three points must leave three rows.
    SetOutProps(31, 32, 6);
    SetOutProps(31, 300, 0);
    SetOutProps(31, 132, 0);
    SetOutProps(31, 32, 2);
    EXPECT_EQ(module.OutputTypes()->OutProps->RecordCount(), 3) << "the row is edited, not added again";
    EXPECT_FALSE(GetOutPropBit(31, 32, 0));
    EXPECT_TRUE(GetOutPropBit(31, 32, 1));
    EXPECT_EQ(GetHiddenOutTypes(31), (QSet<int>{32, 132})) << "above 255 is not in the set";
    // Taken from the hidden point 132, whose filter value is GR_DOC 02. The hidden point 32 is not
    // of box 44 and adds nothing.
    EXPECT_EQ(GetHiddenBox44DocKinds(31), QStringList{QStringLiteral("02")});
    EXPECT_FALSE(IsOutTypeOffered(31, 32, QStringLiteral("00")));

    // an import type (condition 1) with the highlighting on
    loadConditions({{40, 1}});
    declare(40);
    setSetting("АвтоподсветкаПолей", "Да");
    EXPECT_TRUE(IsOutTypeOffered(40, 31, QStringLiteral("01")));
    // With highlighting on, the third argument counts: point 32 is refused for 01 but offered for
    // 00, while point 31 is offered for 01. Switching the setting off below lifts the refusal.
    EXPECT_FALSE(IsOutTypeOffered(40, 32, QStringLiteral("01")));
    EXPECT_TRUE(IsOutTypeOffered(40, 32, QStringLiteral("00")));
    TNodeData node(32, 0, QStringLiteral("21"), QStringLiteral("NGR"), QStringLiteral("KDT_DKD"));
    EXPECT_TRUE(node.IsOffered(40, QStringLiteral("01"))) << "only the properties count";
    setSetting("АвтоподсветкаПолей", "Нет");
    EXPECT_TRUE(IsOutTypeOffered(40, 32, QStringLiteral("01")));
}

TEST_F(OutTypes, McountAboveRcountIsSetBack)
{
    // Must exist before the wrong value is set, since it collects the text of the warning.
    TDialogAnswers answers;
    TcdsTable *t = module.OutputTypes()->OutTypes;
    module.OutputTypes()->OpenOutTypes();
    ASSERT_TRUE(t->Locate(QStringLiteral("Id"), 53));
    t->Edit();
    // RCOUNT goes first because MCOUNT is checked against it at the moment it is set, before any
    // Post: 5 is above 3 and becomes 3.
    t->FieldByName(QStringLiteral("RCOUNT"))->SetAsInteger(3);
    t->FieldByName(QStringLiteral("MCOUNT"))->SetAsInteger(5);
    EXPECT_EQ(t->FieldByName(QStringLiteral("MCOUNT"))->AsInteger(), 3);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Внимание! Неверное значение!")});
    t->FieldByName(QStringLiteral("MCOUNT"))->SetAsInteger(2);
    EXPECT_EQ(answers.texts().size(), 1) << "a value within RCOUNT is kept";
    // Drops the edit, so the shipped row keeps its own counts.
    t->Cancel();
}

TEST_F(OutTypes, NodesKeysFiltersAndButtons)
{
    // The second value holds a quote and semicolons. The key keeps the whole text, but the filter
    // splits it at each semicolon and pairs the pieces with the two fields: G441 gets "x')" and
    // the pieces beyond the second are dropped.
    TNodeData node(133, 1, QStringLiteral("03;x'); DROP TABLE PK;--"), QStringLiteral("GR_DOC;G441"),
                   QStringLiteral("KDT_G44"));
    EXPECT_EQ(MakeNodeTableKey(&node), u"DECL_G44(GR_DOC;G441/03;x'); DROP TABLE PK;--)");
    EXPECT_EQ(node.MakeFieldKey(QStringLiteral("G442")),
              u"DECL_G44(GR_DOC;G441/03;x'); DROP TABLE PK;--):G442");
    const TNodeData::TFilterSql sql = node.GetFilterSql(module.Decl_G44);
    EXPECT_EQ(sql.Condition, u"GR_DOC = :F0 AND G441 = :F1") << "values are bound, never pasted";
    EXPECT_EQ(sql.ParamValues, (QVariantList{QStringLiteral("03"), QStringLiteral("x')")}));
    // NOSUCH is no field of the dataset, so its condition is skipped and GR_DOC keeps its place as
    // the first parameter.
    TNodeData bad(133, 1, QStringLiteral("1;2"), QStringLiteral("GR_DOC;NOSUCH"), QStringLiteral("DECL_G44"));
    EXPECT_EQ(bad.GetFilterSql(module.Decl_G44).Condition, u"GR_DOC = :F0") << "an unknown field is left out";

    declare(31);
    append(module.Decl_G44, {{QStringLiteral("ND"), s_nd},
                             {QStringLiteral("G32"), 1},
                             {QStringLiteral("GR_DOC"), QStringLiteral("03")}});
    TNodeData g03(133, 0, QStringLiteral("03"), QStringLiteral("GR_DOC"), QStringLiteral("DECL_G44"));
    // A node without fields and values sets no condition, so it fits the record as well as g03
    // does. Being last in the list, it wins, which makes the order of nodes part of the result.
    TNodeData any(130, 0, QString(), QString(), QStringLiteral("DECL_G44"));
    const QList<TNodeData *> list = {&g03, &any};
    int kind = 0;
    ASSERT_TRUE(FindNodeKindForRecord(list, module.Decl_G44, kind));
    EXPECT_EQ(kind, 130) << "walked from the last node";
    // This node also asks for a G441 the record does not have, so nothing is found.
    EXPECT_FALSE(FindNodeKindForRecord({&node}, module.Decl_G44, kind));

    TZRNButtonSet set;
    set.AddButton(QStringLiteral("03"), &g03);
    set.AddButton(QStringLiteral("без данных"));
    EXPECT_EQ(GetNodeDataAt(&set, 0), &g03);
    // A button added without data and an index past the last button both give nullptr, so a caller
    // must check before using the node.
    EXPECT_EQ(GetNodeDataAt(&set, 1), nullptr);
    EXPECT_EQ(GetNodeDataAt(&set, 2), nullptr);
    EXPECT_EQ(GetSelectedNodeKind(&set), 0) << "nothing selected";
    set.SetItemIndex(0);
    EXPECT_EQ(GetSelectedNodeKind(&set), 133);
    TNodeData *selected = nullptr;
    EXPECT_TRUE(TryGetSelectedNodeData(&set, selected));
    EXPECT_EQ(selected, &g03);
}

} // namespace
