// SPDX-License-Identifier: GPL-3.0-or-later
// The print-text generator on the shipped out types in memory: overflow into
// the supplement, the order of box-44 documents, packages, repeats of the
// transport, groups outside the pool and the cut to a print length.
#include "declaration/tests/modelfixture.h"

#include "declaration/model/printtexts.h"
#include "platform/db/clientdataset.h"

namespace {

// Goes into the ND column of the rows the tests append to the module's tables, so they all belong
// to one declaration.
const QString s_nd = QStringLiteral("10702020/100125/0000001");

// PrintSettings() and G44PrintOrderHooks() hand out shared objects that outlive a single test. The
// fixture therefore copies both before a test may change them and puts the copies back afterwards.
// Tests fill the module's tables, call generate() for a new pool and compare the rendered entries.
class PrintTexts : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        m_print = PrintSettings();
        m_hooks = G44PrintOrderHooks();
        // The order decides which fields are printed and in what sequence: G441;G442 turns a
        // document into "01011 K-1". A test that wants the date as well has to set a longer order
        // itself.
        SetPunktFieldOrder(QStringLiteral("DECL_G44"), QStringLiteral("G441;G442"));
        SetPunktFieldOrder(QStringLiteral("DECL_DKD"), QStringLiteral("NAMETRANS;NTRANS;G212"));
        setSetting("ПечатьГрафы18ВСтолбик", "Нет");
        // generate() passes the same 31 as its last argument, so the two have to be changed
        // together.
        declare(31);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, with the base class last.
        G44PrintOrderHooks() = m_hooks;
        PrintSettings() = m_print;
        TDeclModelTest::TearDown();
    }
    // RCOUNT and MCOUNT of an out type, before the list is built.
    void counts(int id, int rcount, int mcount)
    {
        TcdsTable *t = module.OutputTypes()->OutTypes;
        module.OutputTypes()->OpenOutTypes();
        // A failed ASSERT leaves only this helper. The calling test carries on with the old
        // counts, though it is already marked as failed.
        ASSERT_TRUE(t->Locate(QStringLiteral("Id"), id));
        edit(t, {{QStringLiteral("RCOUNT"), rcount}, {QStringLiteral("MCOUNT"), mcount}});
        // Points built earlier would still hold the old counts, so they are dropped and the next
        // generation starts from the edited row.
        FreePunkts();
    }
    void g44(int g32, const char *code, const char *number)
    {
        // The document group is the first two characters of the code, so "01011" falls into group
        // "01". The new row stays current, which lets a caller edit it straight afterwards.
        append(module.Decl_G44, {{QStringLiteral("ND"), s_nd},
                                 {QStringLiteral("G32"), g32},
                                 {QStringLiteral("GR_DOC"), QString::fromLatin1(code).left(2)},
                                 {QStringLiteral("G441"), QString::fromLatin1(code)},
                                 {QStringLiteral("G442"), QString::fromUtf8(number)}});
    }
    // Runs the generator over a table into a new pool that the caller owns. The names list the
    // fields whose values are kept with each record. The text starts as "stale" to prove that the
    // generator clears it and delivers its result through the pool alone.
    std::unique_ptr<TPrintTextPool> generate(const char *name, TDataSet *table, const QStringList &names = {})
    {
        auto pool = CreatePrintTextPool();
        QString text = QStringLiteral("stale");
        GeneratePrintTexts(QString::fromLatin1(name), table, *pool, text, nullptr, names, 31);
        EXPECT_EQ(text, QString());
        return pool;
    }
    QStringList m_print;
    TG44PrintOrderHooks m_hooks;
};

TEST_F(PrintTexts, Box44OverflowGoesToTheSupplement)
{
    // These counts leave two lines for three documents: the first document, then the marker that
    // points to the supplement.
    counts(130, 2, 1);
    g44(1, "01011", "K-1");
    g44(1, "02011", "C-2");
    g44(1, "03011", "D-3");
    {
        auto pool = generate("DECL_G44", module.Decl_G44);
        EXPECT_EQ(RenderPoolEntry(*pool, 1, module.Decl_G44), u"01011 K-1\r\nСМ. ДОПОЛНЕНИЕ");
        EXPECT_TRUE(pool->Find(1)->HasSupplement);
        // Rendering the entry for the main sheet does not count supplement documents. The number
        // appears once the point itself is rendered, as in the last block.
        EXPECT_EQ(pool->Find(1)->SupplementCount, 0);
        EXPECT_EQ(RenderPoolEntry(*pool, 1, module.Decl_G44), QString()) << "a point renders once";
    }
    {
        // A text in out_all replaces the standard marker. It is emptied again below because the
        // later blocks expect the standard one.
        edit(module.decl_reg, {{QStringLiteral("out_all"), QStringLiteral("СМ. ДОБАВОЧНЫЙ ЛИСТ")}});
        auto pool = generate("DECL_G44", module.Decl_G44);
        EXPECT_EQ(RenderPoolEntry(*pool, 1, module.Decl_G44), u"01011 K-1\r\nСМ. ДОБАВОЧНЫЙ ЛИСТ");
        edit(module.decl_reg, {{QStringLiteral("out_all"), QString()}});
    }
    {
        // With this setting off not even the first document stays on the main sheet, and the
        // marker stands alone.
        setSetting("ПечататьНомерПервогоДокумента", "Нет");
        auto pool = generate("DECL_G44", module.Decl_G44);
        EXPECT_EQ(RenderPoolEntry(*pool, 1, module.Decl_G44), u"СМ. ДОПОЛНЕНИЕ");
        setSetting("ПечататьНомерПервогоДокумента", "Да");
    }
    {
        // the supplement sheet: only what the main sheet does not show
        auto pool = generate("DECL_G44", module.Decl_G44);
        // Rendering the point directly, not through its entry, yields the rest: of three documents
        // K-1 is on the main sheet, so C-2 and D-3 remain, joined by a comma, and the count is 2.
        TPunkt *point = pool->Find(1)->FindByKind(130);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->Render(), u"02011 C-2, 03011 D-3");
        EXPECT_EQ(pool->Find(1)->SupplementCount, 2);
    }
}

TEST_F(PrintTexts, Box44DocumentsFollowTheirPrintOrder)
{
    // the order of group 01 puts 01012 before 01011; point 130 puts group 03 before 01
    G44PrintOrderHooks().FindPoint = [](const QString &prefix) { return 130 + prefix.toInt(); };
    G44PrintOrderHooks().IsDefaultOrder = [](int point) { return point != 131 && point != 130; };
    G44PrintOrderHooks().TrimOrder = [](int point, const QString &code) {
        const QStringList order = point == 131 ? QStringList{QStringLiteral("01012"), QStringLiteral("01011")}
                                               : QStringList{QStringLiteral("03"), QStringLiteral("01")};
        // Returns the order up to and including the code, so the length of the list is the code's
        // position: for point 131 "01012" gives one entry and "01011" two. An unknown code has
        // index -1 and gives an empty list.
        return order.mid(0, order.indexOf(code) + 1);
    };
    // Appended as A, B, C. The group order brings 03 to the front, then the order within 01 puts C
    // before A.
    g44(1, "01011", "A");
    g44(1, "03011", "B");
    g44(1, "01012", "C");
    auto pool = generate("DECL_G44", module.Decl_G44);
    EXPECT_EQ(RenderPoolEntry(*pool, 1, module.Decl_G44), u"03011 B\r\n01012 C\r\n01011 A");

    // Clearing the hooks leaves the order of the table, which goes by code and not by the sequence
    // of appending: 01012 was added last but prints second.
    G44PrintOrderHooks() = {};
    auto plain = generate("DECL_G44", module.Decl_G44);
    EXPECT_EQ(RenderPoolEntry(*plain, 1, module.Decl_G44), u"01011 A\r\n01012 C\r\n03011 B")
        << "without the order the table's own";
}

// The dates of a pass are taken again while a field keeps its value: a
// changed date, a null one and a field's own text handler still show.
TEST_F(PrintTexts, Box44DatesFollowEveryRecord)
{
    SetPunktFieldOrder(QStringLiteral("DECL_G44"), QStringLiteral("G441;G442;G443"));
    // Relies on g44() leaving its new row current, since the date is written by a separate edit.
    // An invalid date becomes a null field.
    const auto dated = [&](int g32, const char *code, const char *number, QDate date) {
        g44(g32, code, number);
        edit(module.Decl_G44, {{QStringLiteral("G443"), date.isValid() ? QVariant(date) : QVariant()}});
    };
    // Room for nine keeps the marker out of the results, so only the dates matter here.
    counts(130, 9, 9);
    for (int g32 : {1, 2, 3})
        append(module.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}});
    // The rows cover each change a remembered date could miss: the same date twice, then a null,
    // then July, then June again. In item 2 the null comes first, because 01012 sorts before
    // 03011.
    dated(1, "01011", "K-1", QDate(2025, 6, 2));
    dated(1, "02011", "C-2", QDate(2025, 6, 2));
    dated(2, "03011", "D-3", QDate(2025, 7, 1));
    dated(2, "01012", "E-4", QDate());
    dated(3, "01013", "F-5", QDate(2025, 6, 2));
    // The row appended last is still current and carries the June date, so this is the field's own
    // display text.
    const QString june = module.Decl_G44->FieldByName(QStringLiteral("G443"))->Text();
    module.Decl_G44->First();
    const QString july = QStringLiteral("01.07.2025");
    ASSERT_EQ(june, QStringLiteral("02.06.2025"));
    {
        auto pool = generate("DECL_G44", module.Decl_G44);
        EXPECT_EQ(RenderPoolEntry(*pool, 1, module.Decl_G44),
                  QStringLiteral("01011 K-1 от %1\r\n02011 C-2 от %1").arg(june));
        // A null date drops the "от" along with the value, and the July date after it must not be
        // lost.
        EXPECT_EQ(RenderPoolEntry(*pool, 2, module.Decl_G44),
                  QStringLiteral("01012 E-4\r\n03011 D-3 от %1").arg(july));
        EXPECT_EQ(RenderPoolEntry(*pool, 3, module.Decl_G44), QStringLiteral("01013 F-5 от %1").arg(june));
    }
    TField *date = module.Decl_G44->FieldByName(QStringLiteral("G443"));
    date->OnGetText = [](TField *, QString &text, bool) { text = u'<' + text + u'>'; };
    auto pool = generate("DECL_G44", module.Decl_G44);
    // The handler is removed before rendering, yet the brackets still appear: field texts are
    // taken during generation, not when the entry is rendered.
    date->OnGetText = {};
    EXPECT_EQ(RenderPoolEntry(*pool, 3, module.Decl_G44), QStringLiteral("01013 F-5 от <%1>").arg(june));
}

TEST_F(PrintTexts, PackagesPutPoint102LastAndNumberIt)
{
    module.PK->SetMasterSource(nullptr); // the rows of every goods item
    for (const auto &[sign, count] : {std::pair{"1", 5}, std::pair{"0", 2}, std::pair{"3", 1}})
        append(module.PK, {{QStringLiteral("ND"), s_nd},
                           {QStringLiteral("G32"), 1},
                           {QStringLiteral("PKSIGN"), QString::fromLatin1(sign)},
                           {QStringLiteral("PKVID"), QStringLiteral("CT")},
                           {QStringLiteral("PKKOLVO"), count},
                           {QStringLiteral("PKINF"), QStringLiteral("короб")}});
    auto pool = generate("PK", module.PK, {QStringLiteral("PKSIGN"), QStringLiteral("PKKOLVO")});
    ASSERT_NE(pool->Find(1), nullptr);
    EXPECT_EQ(pool->Find(1)->Records.size(), 3);
    const TRecords &records = pool->Find(1)->Records;
    EXPECT_EQ(CountRecordsWithValue(records, QStringLiteral("PKSIGN"), QStringLiteral("1")), 1);
    EXPECT_EQ(CountRecordsWithValue(records, QStringLiteral("pksign"), QStringLiteral("1")), 1) << "any case";
    // PKVID was not among the names passed to generate(), so it reads as empty in all three
    // records and each one matches the empty value.
    EXPECT_EQ(CountRecordsWithValue(records, QStringLiteral("PKVID"), QString()), 3) << "not kept: empty";
    EXPECT_EQ(CountRecordsWithValue(records, QStringLiteral("PKKOLVO"), QStringLiteral("5")), 1);
    const QString text = RenderPoolEntry(*pool, 1, module.PK);
    // The row with sign 1 was appended first but comes last, on its own line numbered 2.1. Signs 0
    // and 3 share the first line, each in its own format: "CT-2 короб" and "короб-1/CT".
    EXPECT_EQ(text, u"CT-2 короб, короб-1/CT\r\n2.1 CT-5 короб");
}

TEST_F(PrintTexts, TransportRepeatsAreLeftOutOfTheSupplement)
{
    setSetting("ПодавлятьПовторы", "Да");
    setSetting("ПолнаяПечать", "Нет");
    for (const char *number : {"A123BC", "A123BC"})
        append(module.Decl_dkd, {{QStringLiteral("ND"), s_nd},
                                 {QStringLiteral("NGR"), QStringLiteral("18")},
                                 {QStringLiteral("NAMETRANS"), QStringLiteral("КАМАЗ")},
                                 {QStringLiteral("NTRANS"), QString::fromLatin1(number)},
                                 {QStringLiteral("G212"), QStringLiteral("RU")}});
    auto pool = generate("DECL_DKD", module.Decl_dkd);
    // The NGR value "18" of the rows is the number to look up. The check turns a missing entry
    // into a failed assertion instead of a crash.
    TPunkt *point = pool->Find(18) ? pool->Find(18)->FindByKind(31) : nullptr;
    ASSERT_NE(point, nullptr);
    // The second row equals the first, so its name and country are left out and only A123BC is
    // repeated after the semicolon.
    EXPECT_EQ(point->Render(), u"КАМАЗ A123BC RU;A123BC") << "numbers always, other repeats never";

    setSetting("ПодавлятьПовторы", "Нет");
    auto all = generate("DECL_DKD", module.Decl_dkd);
    EXPECT_EQ(all->Find(18)->FindByKind(31)->Render(), u"КАМАЗ A123BC RU;КАМАЗ A123BC RU");
}

TEST_F(PrintTexts, GroupsOutsideThePoolAndEmptyTables)
{
    // One number below the pool, one inside and one beyond it. Only the row of item 2 may leave a
    // record, and it goes by G32 although NGR is filled too.
    for (int g32 : {-1, 2, 5001})
        append(module.DCLDINFO, {{QStringLiteral("ND"), s_nd},
                                 {QStringLiteral("G32"), g32},
                                 {QStringLiteral("NGR"), QStringLiteral("31")},
                                 {QStringLiteral("TYP_NGR"), QStringLiteral("04")},
                                 {QStringLiteral("KOLVO"), 3}});
    auto pool = generate("DCLDINFO", module.DCLDINFO, {QStringLiteral("KOLVO")});
    EXPECT_EQ(pool->Find(2)->Records.size(), 1);
    EXPECT_EQ(pool->Find(5001), nullptr);
    EXPECT_EQ(pool->Find(64), nullptr) << "a number not used yet, beside one that is";
    // At() gives an entry even for a number no record has used, up to and including the upper
    // bound, while Find() returns null for such a number.
    EXPECT_NE(pool->At(kPrintTextPoolHigh), nullptr);
    EXPECT_EQ(pool->At(-1), nullptr);
    EXPECT_EQ(pool->Find(0), nullptr) << "the negative group is skipped, not counted as 0";

    // without G32, TYP_NGR and NGR every record goes to print text 0
    TClientDataSet plain;
    plain.CreateField(ftString, QStringLiteral("TEXT"), 10);
    plain.CreateDataSet();
    for (const char *t : {"a", "b"}) {
        plain.Append();
        plain.FieldByName(QStringLiteral("TEXT"))->SetAsString(QLatin1String(t));
        plain.Post();
    }
    auto zero = generate("X", &plain, {QStringLiteral("TEXT")});
    ASSERT_NE(zero->Find(0), nullptr);
    // Field names are matched in any case here too. Index 1 is the second row, and value() would
    // return an empty record rather than fail if it were absent.
    EXPECT_EQ(GetRecordValue(zero->Find(0)->Records.value(1), QStringLiteral("text")), u"b");
    EXPECT_TRUE(zero->Find(0)->Points.empty()) << "records of no out type keep only their snapshot";

    TClientDataSet empty;
    empty.CreateField(ftString, QStringLiteral("G32"), 10);
    empty.CreateDataSet();
    // Without records no entry is created, and rendering a number that has none gives an empty
    // text.
    auto none = generate("X", &empty);
    EXPECT_EQ(none->Find(0), nullptr);
    EXPECT_EQ(RenderPoolEntry(*none, 0, &empty), QString());
}

TEST_F(PrintTexts, TextsAreCutToTheirPrintLength)
{
    const QString text = QStringLiteral("ОДИН ДВА ТРИ ЧЕТЫРЕ ПЯТЬ ШЕСТЬ СЕМЬ НОЛЬ"); // 40 characters
    ASSERT_EQ(text.size(), 40);
    // The cut falls between words and the marker counts towards the limit: 12 characters, a space
    // and the 14 of the marker make 27. With the next word it would be 34, over 30.
    EXPECT_EQ(CutTextForPrint(text, 30), u"ОДИН ДВА ТРИ СМ. ДОПОЛНЕНИЕ") << "14 characters of words fit";
    EXPECT_EQ(CutTextForPrint(text, 40), text);
    // Zero means no limit. A limit of 10 is shorter than the marker itself, which is then printed
    // whole and alone.
    EXPECT_EQ(CutTextForPrint(text, 0), text);
    EXPECT_EQ(CutTextForPrint(text, 10), u"СМ. ДОПОЛНЕНИЕ");
    EXPECT_TRUE(IsPrintLimitedField(2010, QStringLiteral("d09e")));
    EXPECT_FALSE(IsPrintLimitedField(2002, QStringLiteral("D08C")));
}

TEST_F(PrintTexts, GoodsDescriptionWithoutTheMarker)
{
    goods({{QStringLiteral("G312C"), QStringLiteral(" ТОВАР  СМ. ДОПОЛНЕНИЕ хвост")},
           {QStringLiteral("G312OUTSIDE"), QStringLiteral(" снаружи ")}});
    QString text;
    // Everything from the marker on is dropped, including the tail behind it. Both parts are
    // trimmed and joined by a line break.
    EXPECT_EQ(GetG312WithoutSupplement(text), u"ТОВАР\r\nснаружи");
    // The lock covers just this edit, and every push needs its matching pop.
    module.PushChangeLock(true);
    edit(module.Doblist,
         {{QStringLiteral("G312C"), QStringLiteral(" ТОВАР ")}, {QStringLiteral("G312OUTSIDE"), QString()}});
    module.PopChangeLock();
    // The surrounding spaces stay, as trimming belongs to the marker case. The variable still held
    // the previous result, so this also shows that it is overwritten, not appended to.
    EXPECT_EQ(GetG312WithoutSupplement(text), u" ТОВАР ") << "without the marker the text is taken whole";
}

} // namespace
