// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/client/cdsquery.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedtree.h"
#include "reference/tests/tnved_fixture.h"

namespace {

using TnvedTree = TTnvedHost;
using TnvedTreeFixture = TTnvedFixtureHost;

// Drains the list and takes ownership of each node that Next hands out. A null list gives an empty
// vector. Any result but S_OK ends the loop, so a caller that cares how the list ended must call
// Next itself.
std::vector<std::unique_ptr<TTnvNode>> TreeNodes(ITnvedNodeList *list)
{
    std::vector<std::unique_ptr<TTnvNode>> nodes;
    TTnvNode *node = nullptr;
    while (list && list->Next(&node) == S_OK)
        nodes.emplace_back(node);
    return nodes;
}

class TnvedTreeLoaded : public TTnvedHost
{
protected:
    void SetUp() override
    {
        TTnvedHost::SetUp();
        dm->OpenTables(); // the versions, newest first
    }
    // Lists the nodes of one level below parent. end is the parent's next sibling, where the range
    // stops; null lets it run to the end of the version. EXPECT is used because ASSERT cannot
    // return from a function with a result. The nodes belong to the vector, so they outlive the
    // list released here.
    std::vector<std::unique_ptr<TTnvNode>> nodes(int level, bool showAll, TTnvNode *end, TTnvNode *parent)
    {
        ComPtr<ITnvedNodeList> list;
        EXPECT_EQ(dm->Tree->GetNodes(level, showAll, list.put(), end, parent), S_OK);
        return TreeNodes(list.get());
    }
};

TEST_F(TnvedTreeLoaded, WalksVersionsSectionsGroupsAndCodes)
{
    const auto versions = nodes(1, false, nullptr, nullptr);
    ASSERT_EQ(versions.size(), 2u);
    // A version node has no tree row of its own number here: its ID is the version negated.
    EXPECT_EQ(versions[0]->ID, -2022);
    EXPECT_EQ(versions[0]->Text, QStringLiteral("ТН ВЭД ЕАЭС 2022"));
    EXPECT_EQ(versions[1]->Version, 2017);
    // a version node's children: every section of that version
    const auto sections = nodes(2, false, nullptr, versions[0].get());
    ASSERT_EQ(sections.size(), 22u);
    // Index 15 is the sixteenth section, so the key carries the numeral's value, XVI = 16.
    EXPECT_EQ(sections[15]->GroupKey, QStringLiteral("ПГ__16")) << "РАЗДЕЛ XVI.";
    EXPECT_TRUE(sections[15]->Code.isEmpty());
    const auto groups = nodes(3, false, sections[1].get(), sections[0].get());
    ASSERT_EQ(groups.size(), 5u) << "section I holds groups 01 to 05";
    EXPECT_TRUE(groups[0]->GroupKey.isEmpty()) << "ГРУППА 01.: digits, no numeral";
    const auto headings = nodes(4, false, groups[1].get(), groups[0].get());
    ASSERT_EQ(headings.size(), 6u);
    EXPECT_EQ(headings[0]->Code, QStringLiteral("0101"));
    EXPECT_EQ(headings[0]->ShortName, QStringLiteral("ЛОШАДИ, ОСЛЫ, МУЛЫ И ЛОШАКИ ЖИВЫЕ"));
    EXPECT_EQ(headings[0]->Text, QStringLiteral("(действует с 01.01.22) ЛОШАДИ, ОСЛЫ, МУЛЫ И ЛОШАКИ ЖИВЫЕ"));
    const auto codes = nodes(5, false, headings[1].get(), headings[0].get());
    ASSERT_EQ(codes.size(), 5u);
    EXPECT_EQ(codes[0]->Code, QStringLiteral("0101210000"));
    EXPECT_DOUBLE_EQ(codes[0]->DateBegin, TnvedDay(2022, 1, 1));
}

TEST_F(TnvedTreeLoaded, OnlyTheHighestVersionUnlessAllAreAsked)
{
    const auto versions = nodes(1, false, nullptr, nullptr);
    ComPtr<ITnvedNodeList> list;
    // Called directly and not through nodes(), because TreeNodes would hide the result of the
    // first Next. GetNodes itself succeeds even when every row is filtered out; only Next tells.
    ASSERT_EQ(dm->Tree->GetNodes(2, false, list.put(), nullptr, versions[1].get()), S_OK);
    TTnvNode *node = nullptr;
    EXPECT_EQ(list->Next(&node), E_FAIL) << "every row of 2017 is dropped";
    EXPECT_EQ(nodes(2, true, nullptr, versions[1].get()).size(), 1u);
}

TEST_F(TnvedTreeLoaded, TheLargestHeadingExpandsWithItsNamesInOneQuery)
{
    int id = 0;
    ASSERT_TRUE(dm->FindTreeId(QStringLiteral("8524"), 2022, id));
    // Built by hand with just level, ID and version: the IDs of 8524 and 8525 mark off the range
    // to expand.
    TTnvNode parent(4, 0, id, 2022, QString(), QString(), QString(), QString(), QString());
    int next = 0;
    ASSERT_TRUE(dm->FindTreeId(QStringLiteral("8525"), 2022, next));
    TTnvNode end(4, 0, next, 2022, QString(), QString(), QString(), QString(), QString());
    const auto codes = nodes(5, false, &end, &parent);
    ASSERT_EQ(codes.size(), 298u);
    // A name is demanded for each code, so a join that lost some of the names would fail here and
    // not pass on the count alone.
    for (const auto &c : codes)
        ASSERT_FALSE(c->ShortName.isEmpty()) << c->Code.toStdString();
}

// The group key of a section or group row: the Roman numeral between the 8th
// character and the first full stop of its trimmed text in capitals.
struct TGroupKeyCase
{
    // Goes into the key between its two underscores, so an empty prefix gives "ПГ__16" and "Т"
    // gives "ПГ_Т_2".
    const char *prefix;
    const char *text;
    // Empty when the text yields no key.
    const char *key;
};

class TnvNodeGroupKey : public ::testing::TestWithParam<TGroupKeyCase>
{
};

TEST_P(TnvNodeGroupKey, ComesFromTheNumeralBeforeTheFirstStop)
{
    const TGroupKeyCase &c = GetParam();
    // Sections and groups follow the same rule, so each text is tried at both levels.
    for (const int level : {2, 3}) {
        const TTnvNode node(level, 0, 1, 2022, QString(), QString::fromUtf8(c.prefix),
                            QString::fromUtf8(c.text), QString(), QString());
        EXPECT_EQ(node.GroupKey, QString::fromUtf8(c.key)) << c.text << ", level " << level;
    }
    const TTnvNode heading(4, 0, 1, 2022, QString(), QString(), QString::fromUtf8(c.text), QString(),
                           QString());
    EXPECT_TRUE(heading.GroupKey.isEmpty()) << "only sections and groups";
}

// "РАЗДЕЛ" and a blank take seven characters, so the numeral starts at the eighth. In capitals "ß"
// becomes "SS", which moves the blank to the eighth place and spoils the numeral. XXX = 30 is
// still accepted, XXXI is not. With the prefix "%1x" the pattern becomes "ПГ_%1x_%2", and the
// number then fills the lowest marker, %1, leaving "%2" in the key.
INSTANTIATE_TEST_SUITE_P(
    Texts, TnvNodeGroupKey,
    ::testing::Values(TGroupKeyCase{"", "РАЗДЕЛ XVI. МАШИНЫ, ОБОРУДОВАНИЕ", "ПГ__16"},
                      TGroupKeyCase{"", "РАЗДЕЛ XXIII. УЧЕБНЫЕ ПОЗИЦИИ. ЕЩЁ", "ПГ__23"},
                      TGroupKeyCase{"", "  раздел xxx. в строчных, после пробелов", "ПГ__30"},
                      TGroupKeyCase{"", "РАЗДЕЛ ıv. точка без i: ее заглавная I", "ПГ__4"},
                      TGroupKeyCase{"", "РАЗДЕß I. две заглавные сдвигают цифры", ""},
                      TGroupKeyCase{"", "РАЗДЕЛ XXXI. за пределами таблицы", ""},
                      TGroupKeyCase{"", "ГРУППА 01. ЦИФРЫ, НЕ РИМСКИЕ", ""},
                      TGroupKeyCase{"", "РАЗДЕЛ XVI БЕЗ ТОЧКИ", ""}, TGroupKeyCase{"", "РАЗДЕЛ.", ""},
                      TGroupKeyCase{"", "", ""}, TGroupKeyCase{"Т", "РАЗДЕЛ II. ", "ПГ_Т_2"},
                      // a prefix with a place marker of its own is formatted as it always was
                      TGroupKeyCase{"%1x", "РАЗДЕЛ XVI. ", "ПГ_16x_%2"}));

// With no end date a node is kept. With begin up to end, the day must lie between them, both ends
// included: an end of 1 June 2025 still keeps a node on that day, 31 May does not. With begin
// after end, the day must be no later than end or no earlier than begin.
TEST(TnvNodeInForce, KeepsNodesByTheirDates)
{
    const TDateTime t = TnvedDay(2025, 6, 1);
    const struct
    {
        // Zero stands for no date.
        TDateTime begin, end;
        bool kept;
    } cases[] = {
        {0, 0, true},
        {TnvedDay(2030, 1, 1), 0, true}, // a future beginning alone does not drop it
        {0, TnvedDay(2025, 5, 31), false},
        {0, TnvedDay(2025, 6, 1), true},
        {TnvedDay(2020, 1, 1), TnvedDay(2030, 1, 1), true},
        {TnvedDay(2026, 1, 1), TnvedDay(2030, 1, 1), false},
        // DBEGIN after DEND: not in force in the gap between them, in force outside it
        {TnvedDay(2030, 1, 1), TnvedDay(2020, 12, 31), false},
        {TnvedDay(2025, 1, 1), TnvedDay(2020, 12, 31), true},
        {TnvedDay(2030, 1, 1), TnvedDay(2025, 6, 1), true},
        {TnvedDay(2025, 6, 1), TnvedDay(2025, 6, 1), true},
        {TnvedDay(2025, 5, 1), TnvedDay(2025, 5, 1), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TnvNodeInForce(c.begin, c.end, t), c.kept)
            << DateTimeToQDate(c.begin).toString().toStdString() << " "
            << DateTimeToQDate(c.end).toString().toStdString();
}

// The wording follows the dates of the goods row: an excluded gap, an end alone, a single day or a
// beginning alone.
TEST_F(TnvedTreeFixture, ACodeNodeReadsItsValidityIntoItsText)
{
    const struct
    {
        const char *code;
        const char *text;
    } cases[] = {
        {"9999000001", "(не действует с 31.12.20 по 01.01.30) т"},
        {"9999000002", "(действует по 01.01.20) т"},
        {"9999000003", "(действует 01.05.23) т"},
        {"9999000004", "(действует с 01.01.90) т"},
        {"9999000009", "т"}, // no goods row: the raw text
    };
    for (const auto &c : cases) {
        // Only the code, version and raw text are passed in, so the dates in Text must have been
        // read by the constructor itself.
        TTnvNode node(5, 0, 1, 2022, QLatin1String(c.code), QString(), QStringLiteral("т"), QString(),
                      QString());
        EXPECT_EQ(node.Text, QString::fromUtf8(c.text)) << c.code;
    }
}

// The nodes made of the driver's rows are the ones made of the same rows in a
// dataset: dates of every kind, a code without its goods row, a remark.
TEST_F(TnvedTreeFixture, NodesOfTheDriversRowsAreThoseOfTheDatasetsRows)
{
    const QString file = dir.filePath(QStringLiteral("tnved-fixture.db3"));
    int heading = 0;
    {
        // The inner block closes this connection before the tables are opened, so the rows are in
        // place when the tree is read.
        TSqliteConnection c(file, {});
        // One above the highest ID of the version: the new heading and its codes at heading + 1 to
        // heading + 9 come last, so "ID greater than heading" selects exactly these nine.
        c.Query(QStringLiteral("select max(ID) + 1 from TNVTREE where VERSION = 2022"), {},
                [&heading](const QVariantList &row) { heading = row.at(0).toInt(); });
        c.Execute(
            QStringLiteral("insert into TNVTREE (VERSION, ID, CODE, LEVEL, TEXT) values (2022, ?, '9999', 4, "
                           "'учебная позиция')"),
            {heading});
        // Only the second code gets a LINKID; the others keep it null, so both kinds are compared.
        for (int i = 1; i <= 9; ++i)
            c.Execute(QStringLiteral(
                          "insert into TNVTREE (VERSION, ID, CODE, LEVEL, TEXT, LINKID) values (2022, ?, "
                          "?, 5, ?, ?)"),
                      {heading + i, QStringLiteral("999900000%1").arg(i), QStringLiteral("код %1").arg(i),
                       i == 2 ? QVariant(QStringLiteral("L2")) : QVariant()});
        // The CR LF pair must come out as one blank in Remark, as checked at the end.
        c.Execute(QStringLiteral("update TNVED4 set PRIM2 = 'строка 1' || char(13, 10) || 'строка 2' where "
                                 "VERSION = 2022 and CODE = '9999000003'"));
    }
    dm->OpenTables();
    TTnvNode parent(4, 0, heading, 2022, QStringLiteral("9999"), QString(), QString(), QString(), QString());
    ComPtr<ITnvedNodeList> list;
    // showAll is true so that codes out of force stay in the list; otherwise the counts and the
    // pairing below would depend on the dates.
    ASSERT_EQ(dm->Tree->GetNodes(5, true, list.put(), nullptr, &parent), S_OK);
    const auto direct = TreeNodes(list.get());
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Tnved4);
    // The left join keeps the ninth code, which has no goods row, with null goods fields. The
    // order by ID is what lets the two results be compared row by row.
    q->SetSQLText(QStringLiteral(
        "SELECT T.VERSION, T.ID, T.CODE, T.LEVEL, T.TEXT, T.LINKID, G.CODE AS G4CODE, G.KR_NAIM, G.DBEGIN, "
        "G.DEND, G.PRIM2 FROM TNVTREE T LEFT JOIN TNVED4 G ON G.VERSION = T.VERSION AND G.CODE = T.CODE "
        "WHERE T.LEVEL = 5 AND T.VERSION = 2022 AND T.ID > :STARTID ORDER BY T.ID"));
    q->ParamByName(QStringLiteral("STARTID"))->SetAsInteger(heading);
    q->Open();
    // Made once, after Open, and used again for each row as q moves on.
    const TTnvNode::TRowFields fields(q.get(), q.get());
    // Fatal on a mismatch, since the checks at the end index up to direct[8].
    ASSERT_EQ(direct.size(), 9u);
    for (const auto &d : direct) {
        // A dataset with fewer rows stops the case here, before a node is made from a row that
        // does not exist.
        ASSERT_FALSE(q->Eof());
        const auto n = TTnvNode::CreateFromRow(5, 0, QString(), fields);
        EXPECT_EQ(
            std::tuple(d->Level, d->ID, d->Version, d->Code, d->Text, d->ShortName, d->Remark, d->LinkId),
            std::tuple(n->Level, n->ID, n->Version, n->Code, n->Text, n->ShortName, n->Remark, n->LinkId))
            << d->Code.toStdString();
        EXPECT_DOUBLE_EQ(d->DateBegin, n->DateBegin) << d->Code.toStdString();
        EXPECT_DOUBLE_EQ(d->DateEnd, n->DateEnd) << d->Code.toStdString();
        q->Next();
    }
    EXPECT_EQ(direct[0]->Text, QStringLiteral("(не действует с 31.12.20 по 01.01.30) код 1"));
    EXPECT_EQ(direct[1]->LinkId, QStringLiteral("L2"));
    EXPECT_EQ(direct[2]->Remark, QStringLiteral("строка 1 строка 2"));
    EXPECT_EQ(direct[8]->Text, QStringLiteral("код 9")) << "no goods row: the raw text";
}

TEST_F(TnvedTree, SearchesCodesAndTextsOnIntoOlderVersions)
{
    // Null starts a new search; a hit passed back continues after it.
    IZRNTnvedSearchRec *hit = nullptr; // in and out: the previous hit
    ASSERT_EQ(dm->FindNext(2022, QStringLiteral("0101 21"), &hit), S_OK) << "digits run together";
    const ComPtr<IZRNTnvedSearchRec> first(hit);
    EXPECT_EQ(hit->GetCode(), QStringLiteral("0101210000"));
    EXPECT_EQ(hit->GetSearchText(), QStringLiteral("0101 21"));
    EXPECT_EQ(hit->GetVersion(), 2022);
    // The same text again: 2022 has no second match, so the search goes on to 2017.
    ASSERT_EQ(dm->FindNext(2022, QStringLiteral("0101 21"), &hit), S_OK);
    EXPECT_EQ(hit->GetVersion(), 2017) << "then the older version";
    const int lastId = hit->GetID();
    // A failed search leaves the pointer alone, so the case still owns that hit and has to release
    // it below.
    EXPECT_EQ(dm->FindNext(2022, QStringLiteral("0101 21"), &hit), E_FAIL);
    EXPECT_EQ(hit->GetID(), lastId) << "the previous hit stays";
    hit->Release();

    ComPtr<IZRNTnvedSearchRec> word;
    ASSERT_EQ(dm->FindNext(2022, QStringLiteral("Асти спуманте"), word.put()), S_OK)
        << "blanks kept in a text";
    EXPECT_EQ(word->GetCode(), QStringLiteral("2204109100"));
    ComPtr<IZRNTnvedSearchRec> none;
    // Two blanks in place of one: blanks in a text are matched as typed, and the output pointer
    // stays null.
    EXPECT_EQ(dm->FindNext(2022, QStringLiteral("Асти  спуманте"), none.put()), E_FAIL);
    EXPECT_FALSE(none);

    int id = 0;
    // Eleven characters are cut to "0101210000", which exists. The next code, "0101999999", does
    // not, so the lookup falls back to its first four, "0101".
    EXPECT_TRUE(dm->FindTreeIdByPrefix(QStringLiteral("01012100009"), 2022, id)) << "its first 10 characters";
    EXPECT_TRUE(dm->FindTreeIdByPrefix(QStringLiteral("0101999999"), 2022, id)) << "its heading";
    int heading = 0;
    dm->FindTreeId(QStringLiteral("0101"), 2022, heading);
    EXPECT_EQ(id, heading);
    EXPECT_FALSE(dm->FindTreeIdByPrefix(QStringLiteral("X"), 2022, id));
    // Failure overwrites the ID found earlier with -1, so callers cannot go on with an old one.
    EXPECT_EQ(id, -1);
}

// A group's tree row has no code, so the two-character step never found it.
TEST_F(TnvedTree, TwoCharactersFindTheGroupWithoutACode)
{
    // "0199" has no heading and falls back to group 01. "06" exists in neither form in 2017, and
    // the single character "9" is too short for a group.
    struct TCase
    {
        const char *code;
        int version;
        const char *group; // the start of the row's text; null: nothing found
    } const cases[] = {
        {"01", 2022, "ГРУППА 01"}, {"0199", 2022, "ГРУППА 01"}, {"22", 2022, "ГРУППА 22"},
        {"97", 2022, "ГРУППА 97"}, {"05", 2017, "ГРУППА 05"},   {"06", 2017, nullptr},
        {"00", 2022, nullptr},     {"77", 2022, nullptr},       {"9", 2022, nullptr},
    };
    for (const TCase &c : cases) {
        // Starts at 0, so the -1 expected on failure must have been written by the call.
        int id = 0;
        const bool found = dm->FindTreeIdByPrefix(QString::fromLatin1(c.code), c.version, id);
        EXPECT_EQ(found, c.group != nullptr) << c.code;
        if (!found) {
            EXPECT_EQ(id, -1) << c.code;
            continue;
        }
        // A group row has no code to compare, so it is read back by ID and recognised by the start
        // of its text and by level 3.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->TnvTree);
        q->SetSQLText(QStringLiteral("select TEXT, LEVEL from tnvtree where version = :v and ID = :id"));
        q->ParamByName(QStringLiteral("v"))->SetAsInteger(c.version);
        q->ParamByName(QStringLiteral("id"))->SetAsInteger(id);
        q->Open();
        EXPECT_TRUE(q->FieldByName(QStringLiteral("TEXT"))->AsString().startsWith(QString::fromUtf8(c.group)))
            << c.code;
        EXPECT_EQ(q->FieldByName(QStringLiteral("LEVEL"))->AsInteger(), 3) << c.code;
    }
}

} // namespace
