// SPDX-License-Identifier: GPL-3.0-or-later
// What the latest adjustment declaration changed, as the scripts get it:
// the entries of its correction marks with their headings and old and new
// texts, the errors without an adjustment, and the adjustment functions.
#include "exchange/scripts/correcteddata.h"
#include "exchange/scripts/scripthost.h"
#include "exchange/tests/xmlload_fixture.h"
#include "printing/texts/documenttexts.h"
#include "printing/texts/goodstexts.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "tests/support/expectthrow.h"
#include "tests/support/pgserver.h"

namespace {

// One declaration with three goods items, all named "Мебель" in G312C, and a characteristics row
// for item 3, set up before any adjustment exists. Tests add adjustments through adjustment() and
// compare what GetCorrectedData answers with texts read at number 0, the declaration itself, or at
// an adjustment's own number.
class TCorrectedWorkplace : public TXmlLoadWorkplace
{
public:
    // The configure routine goes straight to the base, so the same data can be built in the
    // default database or in the PostgreSQL one that a test prepares.
    explicit TCorrectedWorkplace(const std::function<void(IZRNConfig *)> &configure = {})
        : TXmlLoadWorkplace(configure)
    {
        // The host functions are added before the first script runs. The import then leaves
        // `_system` known to the later script texts, which call it without importing it again.
        RegisterScriptHostFunctions();
        RunScriptTextOrThrow(QStringLiteral("import _system\n"));
        declare(m_nd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G221"), QStringLiteral("840")}}, 3,
                {},
                [](int, QVariantMap &row) { row.insert(QStringLiteral("G312C"), QStringLiteral("Мебель")); });
        goodsLine(m.TOVG, 0, QStringLiteral("Стол"));
    }
    // Puts back state that outlives the workplace: the box 44 setting is emptied, the adjustment
    // services get the copy taken at construction, and the deletion's data-import procedures are
    // cleared. Without this a test's own lambdas, which refer to its local variables, would stay
    // installed after it ends.
    ~TCorrectedWorkplace()
    {
        SetListValue(ProgramSettings(), QStringLiteral("ОбращениеДобавлять44"), QString());
        KdtScriptServices() = m_services;
        Tdm::SetDataImportProcs({});
    }

    // A characteristics row of goods item 3 (of the declaration for npp 0).
    void goodsLine(TcdsTable *table, int npp, const QString &name)
    {
        // UNIQ is npp + 1, so the declaration's row gets 1 and adjustment 2's row gets 3.
        QVariantMap row{{QStringLiteral("ND"), m_nd},
                        {QStringLiteral("G32"), 3},
                        {QStringLiteral("G32G"), 1},
                        {QStringLiteral("UNIQ"), npp + 1},
                        {QStringLiteral("G31_11"), name}};
        // Only the adjustment's table gets NPP. The declaration's own row, npp 0, is written
        // without it.
        if (npp > 0)
            row.insert(QStringLiteral("NPP"), npp);
        insert(table, row);
    }
    // Adjustment `npp` with goods items 1 and 3 (item 2 went) and its marks (G32, FIELDNAME, FIRSTVALUE).
    void adjustment(int npp, const QList<std::tuple<int, const char *, const char *>> &marks)
    {
        // Writes the adjustment's head, its registration row, goods items 1 and 3, a
        // characteristics row for item 3 and then the marks. Item 2 is left out on purpose, so a
        // mark that names it has no goods item to belong to.
        insert(m.kdt, {{QStringLiteral("ND"), m_nd},
                       {QStringLiteral("NPP"), npp},
                       {QStringLiteral("G17A"), QStringLiteral("DE")},
                       {QStringLiteral("G542"), QStringLiteral("2025-02-05")}});
        insert(m.kdt_reg, {{QStringLiteral("ND"), m_nd}, {QStringLiteral("NPP"), npp}});
        insert(m.kdt_dob, {{QStringLiteral("ND"), m_nd},
                           {QStringLiteral("NPP"), npp},
                           {QStringLiteral("G32"), 1},
                           {QStringLiteral("G312C"), QStringLiteral("Болты")}});
        insert(m.kdt_dob, {{QStringLiteral("ND"), m_nd},
                           {QStringLiteral("NPP"), npp},
                           {QStringLiteral("G32"), 3},
                           {QStringLiteral("G45"), 100.5},
                           {QStringLiteral("G312C"), QStringLiteral("Мебель")}});
        goodsLine(m.kdt_tovg, npp, QStringLiteral("Стул %1").arg(npp));
        // G32 0 marks a box of the head, other values a goods item. Field names are plain Latin,
        // but the first values hold Cyrillic and must be read as UTF-8.
        for (const auto &[g32, name, first] : marks)
            insert(m.correct, {{QStringLiteral("ND"), m_nd},
                               {QStringLiteral("NPP"), npp},
                               {QStringLiteral("G32"), g32},
                               {QStringLiteral("FIELDNAME"), QLatin1String(name)},
                               {QStringLiteral("FIRSTVALUE"), QString::fromUtf8(first)}});
    }
    // Flattens an entry into one line so that a whole list compares in a single check with a
    // readable difference. The three texts go into one arg call, which fills their places in one
    // pass; a "%1" inside a value would otherwise be taken for a place to fill.
    static QString entry(const TCorrectedEntry &e)
    {
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
            .arg(e.g32)
            .arg(e.ngr)
            .arg(e.sec)
            .arg(e.pos)
            .arg(e.heading, e.oldValue, e.newValue);
    }
    static QStringList entries(const QList<TCorrectedEntry> &list)
    {
        QStringList lines;
        for (const TCorrectedEntry &e : list)
            lines << entry(e);
        return lines;
    }
    // The box text of a print text class built directly with the flags the entries use.
    template <class T> QString boxText(int npp, int g32) const
    {
        // Number 0 reads the declaration, a higher one that adjustment. The flags must equal those
        // GetCorrectedData passes, or the compared texts would differ for reasons of layout alone.
        T text(m_nd, npp, 1812);
        return text.GetBoxText(g32);
    }

    // Marks of every kind of one adjustment, listed with the texts built directly.
    void marksScenario()
    {
        // Eleven marks give seven entries. The mark of the missing item 2, the G47 part and the
        // mark without a name drop out, and the two G31 hash marks of item 3 merge into one entry
        // for box 31.1.
        adjustment(1, {{0, "G17A", "RU"},
                       {0, "G542", "01.02.2025"},
                       {1, "G312C", "Винты"},
                       {1, "G44HASH", ""},
                       {2, "G312C", "ушёл"},
                       {3, "G31_1GROUPHASH", "a"},
                       {3, "G31_SNHASH", "b"},
                       {3, "G45", "99"},
                       {3, "G47_1", "x"},
                       {0, "GC", "5"},
                       {0, "", "пусто"}});
        const QList<TCorrectedEntry> list = GetCorrectedData(m_nd);
        // The size is checked first because last() must not be called on an empty list; a wrong
        // count then fails in the comparison below. The date's new text is taken from the answer
        // itself, so the later check that it isn't empty is what gives it meaning.
        const QString g542 = list.size() == 7 ? list.last().newValue : QString();
        // The order is part of the expectation: box 17 of the head, then the goods items by
        // number, then boxes 53 and 54, which carry the largest 32-bit integer as their item to
        // sort last. For a plain field the old text is the mark's first value: item 1 shows
        // "Винты", though the declaration says "Мебель". For a hash mark both texts are built from
        // the tables instead.
        EXPECT_EQ(entries(list),
                  (QStringList{
                      QStringLiteral("0|17|0|0|Графа: 17|RU|DE"),
                      QStringLiteral("1|31|1|1|Товар 1, Графа 31.1: Традиционное наименование|Винты|Болты"),
                      QStringLiteral("1|44|0|0|Товар 1, Графа 44:|%1|%2")
                          .arg(boxText<TG44PrintText>(0, 1), boxText<TG44PrintText>(1, 1)),
                      QStringLiteral("3|31|1|3|Товар 3, Графа 31.1: Характеристики|%1|%2")
                          .arg(boxText<TG31_01PrintText>(0, 3), boxText<TG31_01PrintText>(1, 3)),
                      QStringLiteral("3|45|0|0|Товар 3, Графа 45:|99|100.5"),
                      QStringLiteral("2147483647|53|0|0|Графа: C|5|"),
                      QStringLiteral("2147483647|54|2|0|Графа: 54.2|01.02.2025|%1").arg(g542),
                  }))
            << "goods item 2 is no longer in the adjustment; G47 parts have no entry of their own";
        EXPECT_FALSE(g542.isEmpty());
        // Both sides of the box 31 comparison come from the same print class, so two empty texts
        // would also agree. This pins one of them to a known value.
        EXPECT_EQ(boxText<TG31_01PrintText>(1, 3), QStringLiteral("1: Стул 1"))
            << "the texts compared are not empty";

        // the scripts' dicts
        EXPECT_EQ(EvalScriptTextOrThrow(
                      QStringLiteral("repr(sorted(_system.get_corrected_data('%1')[1].items()))").arg(m_nd))
                      .toString(),
                  QStringLiteral(
                      "[('G32', 1), ('GRNUMBER', 'Товар 1, Графа 31.1: Традиционное наименование'), "
                      "('NEWVALUE', 'Болты'), ('NGR', 'Товар 1, Графа 31.1: Традиционное наименование'), "
                      "('OLDVALUE', 'Винты')]"));

        // box 44 as a field of its own when its texts are not joined
        SetListValue(ProgramSettings(), QStringLiteral("ОбращениеДобавлять44"), QStringLiteral("Нет"));
        // The marks are the same as before; only the setting changed, so it's read anew by each
        // call. The destructor empties it again.
        for (const TCorrectedEntry &e : GetCorrectedData(m_nd))
            EXPECT_NE(e.ngr, 44) << "the adjustment's goods items have no field G44HASH";
    }

    const QString m_nd = QStringLiteral("10702020/050225/0000555");
    // Members are initialised before the constructor's body runs, so this copy holds the services
    // as they were before the host functions were registered.
    const TKdtScriptServices m_services = KdtScriptServices();
};

// Each test gets a workplace of its own through the second base. The PostgreSQL test can't use
// this fixture, since it has to pass a configuration to the constructor.
class CorrectedData : public ::testing::Test, public TCorrectedWorkplace
{
};

} // namespace

// With no adjustment at all the message names only the declaration; with a row of number 0 it also
// names that number, so 0 doesn't count as an adjustment. The script gets the same text wrapped in
// the scripts' own error type.
TEST_F(CorrectedData, WithoutAnAdjustmentItsNumberIsNamed)
{
    EXPECT_TRUE(ThrowsWithText<EZRNError>([&] { GetCorrectedData(m_nd); },
                                          QStringLiteral("Не найдена КДТ по декларации %1").arg(m_nd)));
    insert(m.kdt, {{QStringLiteral("ND"), m_nd}, {QStringLiteral("NPP"), 0}});
    EXPECT_TRUE(
        ThrowsWithText<EZRNError>([&] { GetCorrectedData(m_nd); },
                                  QStringLiteral("Не найдена КДТ по декларации %1 с номером 0").arg(m_nd)));
    EXPECT_TRUE(ThrowsWithText<EPythonError>(
        [&] { RunScriptTextOrThrow(QStringLiteral("_system.get_corrected_data('%1')").arg(m_nd)); },
        QStringLiteral("Не найдена КДТ по декларации %1 с номером 0").arg(m_nd)));
}

// C++ callers get an empty list, scripts get None and not an empty list, so a script has to test
// the answer before it walks it.
TEST_F(CorrectedData, AnAdjustmentWithoutMarksAnswersNone)
{
    adjustment(1, {});
    EXPECT_TRUE(GetCorrectedData(m_nd).isEmpty());
    EXPECT_EQ(
        EvalScriptTextOrThrow(QStringLiteral("repr(_system.get_corrected_data('%1'))").arg(m_nd)).toString(),
        QStringLiteral("None"));
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("repr(_system.get_corrected_data(None))")).toString(),
              QStringLiteral("None"))
        << "None: the current declaration";
}

TEST_F(CorrectedData, TheMarksBecomeEntriesWithHeadingsAndTexts)
{
    marksScenario();
}

// Runs the same scenario on the server. The database is declared before the workplace and is
// therefore destroyed after it, when the workplace has finished its cleanup.
TEST(CorrectedDataPg, TheMarksBecomeEntriesWithHeadingsAndTexts)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("corrected_");
    TCorrectedWorkplace w(database.Configure());
    w.marksScenario();
}

// Item 3 is marked by adjustments 1 and 2 under different hash names of one group, so its old text
// is that of adjustment 1. Item 1 is marked only by adjustment 2 and falls back to the
// declaration. The digests "a", "b" and "c" never appear as texts.
TEST_F(CorrectedData, ThePreviousTextIsThatOfTheLastAdjustmentThatMarkedTheGroup)
{
    adjustment(1, {{3, "G31_SNHASH", "a"}});
    adjustment(2, {{3, "G31_1DESCRHASH", "b"}, {1, "G31_1GROUPHASH", "c"}});
    const QList<TCorrectedEntry> list = GetCorrectedData(m_nd);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].g32, 1);
    EXPECT_EQ(list[0].oldValue, boxText<TG31_01PrintText>(0, 1)) << "item 1 was not marked before";
    EXPECT_EQ(list[1].g32, 3);
    EXPECT_EQ(list[1].oldValue, boxText<TG31_01PrintText>(1, 3));
    EXPECT_EQ(list[1].newValue, boxText<TG31_01PrintText>(2, 3));
}

// The box is usually the two digits after "G" and the sub-box the third: "G542" gives 54 and 2.
// "G451", "G315A" and "GXX" are exceptions with a box of their own, and a name without such a form
// gives 0.
TEST(CorrectedFieldBox, BoxAndSubOfAFieldName)
{
    const struct
    {
        const char *name;
        int box, sub;
    } cases[] = {{"G542", 54, 2},  {"G31_2", 31, 2}, {"G221", 22, 1}, {"G451", 43, 0},
                 {"G315A", 41, 0}, {"GXX", 1, 0},    {"G07", 7, 0},   {"NAME", 0, 0}};
    for (const auto &c : cases) {
        // Starting at -1, which no case expects, makes an output that was never written fail the
        // check.
        int box = -1, sub = -1;
        CorrectedFieldBox(QLatin1String(c.name), box, sub);
        EXPECT_EQ(box, c.box) << c.name;
        EXPECT_EQ(sub, c.sub) << c.name;
    }
}

TEST_F(CorrectedData, TheAdjustmentFunctionsCallTheirServicesOrSayWhatIsNotBuilt)
{
    // Returns the script's error text, or "no error" if the statement ran through, so a missing
    // exception shows up as an ordinary mismatch.
    const auto raised = [](const char *statement) {
        try {
            RunScriptTextOrThrow(QLatin1String(statement));
        } catch (const EPythonError &e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(raised("_system.correct_dt()"),
              QStringLiteral("Применение КДТ к декларации пока не входит в программу."));
    EXPECT_EQ(raised("_system.add_kdt_table_g44(1)"),
              QStringLiteral("Перенос графы 44 в КДТ пока не входит в программу."));
    // The services aren't installed yet, and still a wrong argument type is answered with
    // TypeError: arguments are checked before the service is looked for.
    EXPECT_TRUE(raised("_system.get_corrected_data(5)").startsWith(QLatin1String("TypeError:")));
    EXPECT_TRUE(raised("_system.create_kdt('1')").startsWith(QLatin1String("TypeError:")));

    QList<int> created;
    m.Doblist->Last();
    // The stub moves the goods table from the last item to the first. The check at the end expects
    // item 3 again, so it's the host function that must put the position back.
    KdtScriptServices().ApplyLatestKdt = [&] { m.Doblist->First(); };
    KdtScriptServices().CreateKdt = [&](int npp) {
        created << npp;
        return npp == 2;
    };
    KdtScriptServices().AddKdtTableG44 = [&](int npp) { return npp > 0; };
    // The tuple is evaluated from left to right, which gives the order 2, 3 in `created`.
    // correct_dt answers None, which arrives as an invalid QVariant.
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("(_system.create_kdt(2), _system.create_kdt(3), "
                                                   "_system.add_kdt_table_g44(1), _system.correct_dt())"))
                  .toList(),
              (QVariantList{true, false, true, QVariant()}));
    EXPECT_EQ(created, (QList<int>{2, 3}));
    EXPECT_EQ(m.Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 3)
        << "the current goods item stays";
}
