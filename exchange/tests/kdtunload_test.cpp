// SPDX-License-Identifier: GPL-3.0-or-later
// The adjustment declaration's unload: the stream of tables, records and
// fields a recording receiver gets for a declaration with three corrections
// kept in the workplace's database (SQLite and the test run's PostgreSQL
// server), and the generic unload-table routines.
#include "declaration/tests/dm_fixture.h"

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "exchange/unload/kdtunload.h"
#include "platform/db/clientdataset.h"
#include "services/python/zrn_unloadmap.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/expectthrow.h"

namespace {

// This number is the key of the rows the scenario inserts and the one fill looks up. The expected
// header fields follow from its three parts: 10702020 is G071, 200125 is the date 2025-01-20 in
// G072, and 0000042 is G073. A change here has to be carried into those expectations.
const QString s_kdtNd = QStringLiteral("10702020/200125/0000042");

// What the receivers get, one line per event: "[T" / "T]" around a table,
// "[R" / "R]" around a record, "NAME=value" for a field.
class TKdtRecorder
{
public:
    // The map takes its callbacks in the order field, record start, record end, table start, table
    // end. They capture this, so a recorder must stay at its address while the map can still call
    // it. UnloadKDT takes no receiver argument; its events arrive here because m_scope holds the
    // map for the recorder's lifetime.
    TKdtRecorder()
        : m_map(MakeCom<TZRNUnloadMap>(
              [this](const QString &, const QString &field, QVariant &value) {
                  // A date is written in ISO form, so the text does not depend on a locale. Other
                  // values use QVariant's own text, in which 27.0 reads "27" and false reads
                  // "false"; the expected strings rely on this.
                  lines << field + u'=' +
                               (value.typeId() == QMetaType::QDate ? value.toDate().toString(Qt::ISODate)
                                                                   : value.toString());
              },
              [this](const QString &name) { lines << QStringLiteral("[R ") + name; },
              [this](const QString &name) { lines << QStringLiteral("R] ") + name; },
              [this](const QString &name) { lines << QStringLiteral("[T ") + name; },
              [this](const QString &name) { lines << QStringLiteral("T] ") + name; })),
          m_scope(m_map.get())
    {}

    // The fields of the records of one table, each record as "F=v F=v".
    QStringList records(const QString &table) const
    {
        // One pass over the lines collects fields between the start and the end marker of the
        // table. Marker lines of other tables are skipped, but fields sent inside a nested record
        // would join the outer one. A table that sent no record gives an empty list.
        QStringList out;
        QString current;
        bool in = false;
        for (const QString &l : lines) {
            if (l == QStringLiteral("[R ") + table) {
                in = true;
                // The marker is compared whole, so a table whose name merely begins with the
                // wanted one does not start a record.
                current.clear();
            } else if (l == QStringLiteral("R] ") + table) {
                in = false;
                // A record counts once its end marker arrives; one left open by an error is not
                // returned. Trimming drops the blank after the last field.
                out << current.trimmed();
            } else if (in && !l.startsWith(u'[') && !l.contains(QStringLiteral("] "))) {
                // Fields are joined by a blank, and values may hold blanks too, as "ООО ПЕРВОЕ"
                // does. The checks therefore look for substrings and beginnings instead of
                // splitting the record into fields.
                current += l + u' ';
            }
        }
        return out;
    }
    // The table starts and record starts in order, without the fields.
    QStringList outline() const
    {
        // End markers are left out, so the result shows the order of the starts and not the
        // nesting.
        QStringList out;
        for (const QString &l : lines)
            if (l.startsWith(QStringLiteral("[T ")) || l.startsWith(QStringLiteral("[R ")))
                out << l;
        return out;
    }
    // The callbacks append here. It is declared before the map and the scope, so it exists before
    // the first event and is destroyed after both.
    QStringList lines;

private:
    // The scope below is built from this pointer and must be destroyed first, so the two members
    // have to stay in this order.
    ComPtr<TZRNUnloadMap> m_map;
    TCurrentUnloadMapScope m_scope;
};

// Puts a declaration into the workplace's database by SQL and then opens the adjustment tables on
// it. It keeps references to the workplace and its data module, so the workplace must outlive it.
class TKdtScenario
{
public:
    explicit TKdtScenario(TDmWorkplace &w) : m(*w.dm), m_w(w) {}

    // Builds one INSERT from the map of values. QVariantMap iterates in key order, so columns and
    // marks line up: ND and G32 give the columns of G32 and ND with the values :G32,:ND. Column
    // names go through the schema, while the parameters keep the map's keys, by which the second
    // loop finds them.
    void insert(TcdsTable *table, const QVariantMap &values)
    {
        const TSchemaSqlNames names(table);
        QStringList columns, marks;
        for (auto it = values.begin(); it != values.end(); ++it) {
            columns << names.Column(it.key());
            marks << u':' + it.key();
        }
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(names.Table(), columns.join(u','), marks.join(u',')));
        for (auto it = values.begin(); it != values.end(); ++it)
            q->ParamByName(it.key())->SetValue(it.value());
        // The row is written by a query of its own and not through the table's data set, so fill
        // has to open and refresh the tables afterwards.
        q->ExecSQL();
    }
    // Records that a correction changed a field; g32 0 stands for the header and another number
    // for that goods item. The marks decide what is sent: every goods row has a G35, yet G35 goes
    // out for correction 1, where it is marked, and not for correction 3.
    void mark(int npp, int g32, const char *field)
    {
        insert(m.correct, {{QStringLiteral("ND"), s_kdtNd},
                           {QStringLiteral("NPP"), npp},
                           {QStringLiteral("G32"), g32},
                           {QStringLiteral("FIELDNAME"), QLatin1String(field)},
                           {QStringLiteral("SIGN"), QStringLiteral("1")}});
    }

    // Three corrections; the first corrects the consignor's box and a goods
    // item, the second nothing of the goods, the third the goods item 2.
    void fill(bool aggregated = false)
    {
        insert(m.Decl, {{QStringLiteral("ND"), s_kdtNd},
                        {QStringLiteral("TYP_DCL"), 40},
                        {QStringLiteral("G07"), QStringLiteral("10702020/200125/0000042")}});
        // The flag is false for every test but the aggregated one, which expects KDT_G031=0 where
        // the plain case expects 3.
        insert(m.decl_reg, {{QStringLiteral("ND"), s_kdtNd}, {QStringLiteral("aggr"), aggregated}});
        for (int g32 : {1, 2, 3})
            insert(m.Doblist, {{QStringLiteral("ND"), s_kdtNd}, {QStringLiteral("G32"), g32}});
        // The rows of the three corrections are filled alike, whether or not a field is marked.
        // That lets the checks tell a field held back for want of a mark from one that had no
        // value: G15 is stored in all three and expected from the second.
        for (int npp : {1, 2, 3}) {
            insert(m.kdt, {{QStringLiteral("ND"), s_kdtNd},
                           {QStringLiteral("NPP"), npp},
                           {QStringLiteral("G022"), QStringLiteral("ООО ПЕРВОЕ")},
                           {QStringLiteral("G022A"), npp == 1 ? QStringLiteral("ФИЛИАЛ") : QString()},
                           {QStringLiteral("G023CITY"), QStringLiteral("КАЗАНЬ")},
                           {QStringLiteral("G15"), QStringLiteral("ГЕРМАНИЯ")}});
            insert(m.kdt_reg, {{QStringLiteral("ND"), s_kdtNd},
                               {QStringLiteral("NPP"), npp},
                               {QStringLiteral("G143CITY"), QStringLiteral("МОСКВА")}});
            // The amount tells the corrections apart: 100, 200 and 300, so the second KDTPLATV
            // record has to read GB2=200.
            insert(m.kdt_gb, {{QStringLiteral("ND"), s_kdtNd},
                              {QStringLiteral("NPP"), npp},
                              {QStringLiteral("GB0"), QStringLiteral("1")},
                              {QStringLiteral("GB1"), QStringLiteral("1010")},
                              {QStringLiteral("GB1_1"), QStringLiteral("")},
                              {QStringLiteral("LETTER"), QStringLiteral("")},
                              {QStringLiteral("GB2"), 100.0 * npp}});
            // Each correction stores all three goods items, with values that give the item away:
            // item 3 has G35 30 and G38 27. ISKTS is set for item 1 of correction 1 and item 3 of
            // correction 3, the same two items that carry marks.
            for (int g32 : {1, 2, 3})
                insert(m.kdt_dob,
                       {{QStringLiteral("ND"), s_kdtNd},
                        {QStringLiteral("NPP"), npp},
                        {QStringLiteral("G32"), g32},
                        {QStringLiteral("G35"), 10.0 * g32},
                        {QStringLiteral("G38"), 9.0 * g32},
                        {QStringLiteral("ISKTS"), (npp == 1 && g32 == 1) || (npp == 3 && g32 == 3)}});
        }
        mark(1, 0, "G022");
        mark(1, 0, "G022A");
        mark(1, 0, "G023CITY");
        mark(1, 1, "G35");
        // This mark does not name a plain column value: the stream is expected to answer it with
        // G40=1 in the goods record of correction 1.
        mark(1, 1, "G40Hash");
        // Correction 2 has this header mark and no goods mark, so it is the case of a correction
        // without a goods record.
        mark(2, 0, "G15");
        mark(3, 3, "G38");
        // The single detail row, for item 1 of correction 1. It accounts for the one record
        // expected in KDTDINFO and the one in KDTG3116.
        insert(m.kdtdinfo, {{QStringLiteral("ND"), s_kdtNd},
                            {QStringLiteral("NPP"), 1},
                            {QStringLiteral("G32"), 1},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QStringLiteral("16")},
                            {QStringLiteral("G32G"), 1},
                            {QStringLiteral("TEXT1"), QStringLiteral("ТЕКСТ")}});
        // A failed ASSERT returns from fill and not from the test that called it. The declaration
        // has to be located first, because the tables opened next are those of the current
        // declaration.
        ASSERT_TRUE(m.LocateDecl(s_kdtNd));
        OpenKDTTables();
        m.kdt->Refresh();
        m.kdt_dob->Refresh();
    }

    Tdm &m;
    TDmWorkplace &m_w;
};

// The body shared by the SQLite and the PostgreSQL test, so both databases are held to the same
// stream. The blocks run on one filled workplace, and the last one depends on where the cursors
// are put just before it.
void KdtStreamChecks(TDmWorkplace &w)
{
    TKdtScenario s(w);
    s.fill();
    // With the setting at "Нет" the confirmation is given without a question, so no dialog answers
    // are prepared here.
    TDmSettings::set("ВопросВыгрКДТ_устарел", "Нет");

    // mode 0: the last correction only, which concerns goods item 3
    {
        TKdtRecorder r;
        UnloadKDT(0);
        // Both tables are opened before the first header record and closed after everything else,
        // KTDTOVAR inside KTDHEAD. The header records therefore arrive while KTDTOVAR is already
        // open.
        EXPECT_EQ(r.lines.first(), "[T KTDHEAD");
        EXPECT_EQ(r.lines.at(1), "[T KTDTOVAR");
        EXPECT_EQ(r.lines.at(r.lines.size() - 2), "T] KTDTOVAR");
        EXPECT_EQ(r.lines.last(), "T] KTDHEAD");
        const QStringList heads = r.records(QStringLiteral("KTDHEAD"));
        ASSERT_EQ(heads.size(), 1);
        EXPECT_TRUE(heads.first().contains(QStringLiteral("GTDND=") + s_kdtNd));
        EXPECT_TRUE(heads.first().contains(QStringLiteral("NPP=3")));
        EXPECT_TRUE(heads.first().startsWith(QStringLiteral("G071=10702020 G072=2025-01-20 G073=0000042")))
            << heads.first().toStdString();
        const QStringList goods = r.records(QStringLiteral("KTDTOVAR"));
        ASSERT_EQ(goods.size(), 1) << "only the goods item the correction concerns";
        EXPECT_TRUE(goods.first().startsWith(QStringLiteral("NPP=3 G31_312=false")));
        // G38 is 9.0 * 3 for goods item 3, which QVariant writes as 27.
        EXPECT_TRUE(goods.first().contains(QStringLiteral("G38=27 G32=3")));
        EXPECT_FALSE(goods.first().contains(QStringLiteral("G35="))) << "not corrected";
        // KDT_G031 agrees with the three goods items of the declaration, although a single one is
        // sent.
        EXPECT_TRUE(goods.first().contains(QStringLiteral("KDT_G031=3 KDT_G32=1")));
        EXPECT_EQ(r.records(QStringLiteral("KDTADDR")).size(), 2) << "only the box 14 blocks";
    }

    // mode 2: every correction, each header followed by its own tables
    {
        TKdtRecorder r;
        UnloadKDT(2);
        const QStringList heads = r.records(QStringLiteral("KTDHEAD"));
        ASSERT_EQ(heads.size(), 3);
        const QStringList outline = r.outline();
        const QStringList perCorrection{"[R KTDHEAD", "[T KDTADDR", "[T KDT_DKD", "[T KDTPLATV",
                                        "[T DECL_PP"};
        // The position only moves forward, from a header through its four tables to the next
        // header. If one correction lacked a table, the search would use up the next correction's,
        // and the walk would run out of headers before the third.
        qsizetype at = outline.indexOf(QStringLiteral("[R KTDHEAD"));
        for (int npp = 1; npp <= 3; ++npp) {
            ASSERT_GE(at, 0);
            for (const QString &line : perCorrection) {
                at = outline.indexOf(line, at);
                EXPECT_GE(at, 0) << line.toStdString() << " of correction " << npp;
            }
            at = outline.indexOf(QStringLiteral("[R KTDHEAD"), at);
        }

        // the first: box 2 with its second block swapped, its address blocks, its goods item
        const QString first = heads.at(0);
        // The row holds "ООО ПЕРВОЕ" in G022 and "ФИЛИАЛ" in G022A; the stream is expected to
        // carry them the other way round.
        EXPECT_TRUE(first.contains(QStringLiteral("G022=ФИЛИАЛ"))) << first.toStdString();
        EXPECT_TRUE(first.contains(QStringLiteral("G022A=ООО ПЕРВОЕ")));
        EXPECT_FALSE(first.contains(QStringLiteral("G15="))) << "corrected only by the second";
        const QStringList addresses = r.records(QStringLiteral("KDTADDR"));
        // The block name is cut out of each record as the text after the first "NGR=" up to the
        // next blank.
        QStringList ngr;
        for (const QString &a : addresses)
            ngr << a.section(QStringLiteral("NGR="), 1).section(u' ', 0, 0);
        // Correction 1 gives four blocks because its G023CITY is marked; the other two give G14
        // and G14A each, so 4 + 2 + 2 = 8. The order is part of the check.
        EXPECT_EQ(ngr, (QStringList{"G02", "G14", "G02A", "G14A", "G14", "G14A", "G14", "G14A"}))
            << "box 2 only where an address field of it was corrected";
        // КАЗАНЬ comes from G023CITY of the kdt row and МОСКВА from G143CITY of the kdt_reg row,
        // so the address blocks draw on both tables.
        EXPECT_TRUE(addresses.at(0).contains(QStringLiteral("CITY=КАЗАНЬ")));
        EXPECT_TRUE(addresses.at(1).contains(QStringLiteral("CITY=МОСКВА")));
        EXPECT_TRUE(heads.at(1).contains(QStringLiteral("G15=ГЕРМАНИЯ")));

        const QStringList goods = r.records(QStringLiteral("KTDTOVAR"));
        ASSERT_EQ(goods.size(), 2) << "the second correction sends no goods record";
        EXPECT_TRUE(goods.at(0).contains(QStringLiteral("G35=10")));
        EXPECT_TRUE(goods.at(0).contains(QStringLiteral("G40=1"))) << "the box 40 group";
        EXPECT_FALSE(goods.at(1).contains(QStringLiteral("G40=1")));
        EXPECT_TRUE(goods.at(1).startsWith(QStringLiteral("NPP=3")));

        // the goods tables go with the corrections that have goods
        EXPECT_EQ(outline.count(QStringLiteral("[T KDTDINFO")), 2);
        EXPECT_EQ(outline.count(QStringLiteral("[T KDTMARK_KC")), 2);
        EXPECT_EQ(outline.count(QStringLiteral("[T KDT_G47")), 2);
        EXPECT_EQ(r.records(QStringLiteral("KDTDINFO")).size(), 1);
        EXPECT_EQ(r.records(QStringLiteral("KDTG3116")).size(), 1);
        EXPECT_EQ(r.records(QStringLiteral("KDTPLATV")).size(), 3);
        EXPECT_TRUE(r.records(QStringLiteral("KDTPLATV")).at(1).contains(QStringLiteral("GB2=200")));
        EXPECT_EQ(r.records(QStringLiteral("KDTGROUPDESCR")).size(), 0);
    }

    // mode 1 and the positions: the current correction; kdt and kdt_dob stay where they were
    s.m.kdt->First();
    // The cursors are left at correction 2 and at its last goods item, neither at the first row.
    // An unload that moved them and did not return would show in the checks below.
    s.m.kdt->Next();
    s.m.kdt_dob->Last();
    {
        TKdtRecorder r;
        UnloadKDT(1);
        ASSERT_EQ(r.records(QStringLiteral("KTDHEAD")).size(), 1);
        EXPECT_TRUE(r.records(QStringLiteral("KTDHEAD")).first().contains(QStringLiteral("NPP=2")));
    }
    // Position and filter are checked apart: a goods filter left on would still show item 3 as
    // current but reduce the three rows.
    EXPECT_EQ(s.m.kdt->FieldByName(QStringLiteral("NPP"))->AsInteger(), 2);
    EXPECT_EQ(s.m.kdt_dob->FieldByName(QStringLiteral("G32"))->AsInteger(), 3);
    EXPECT_EQ(s.m.kdt_dob->RecordCount(), 3) << "the goods filter is off again";
    EXPECT_FALSE(KdtModuleBusy());
}

TEST(KdtUnload, SendsTheCorrectionsByMode)
{
    TDmWorkplace w;
    KdtStreamChecks(w);
}

TEST(KdtUnloadPg, SendsTheCorrectionsByMode)
{
    // The database is declared before the workplace configured from it, so it is destroyed after
    // the workplace has let go of it.
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("kdt_data_");
    TDmWorkplace w(database.Configure());
    KdtStreamChecks(w);
}

TEST(KdtUnload, AggregatedGoodsItemsGoOutAsTheFirst)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill(true);
    // The aggregated flag of the declaration and this setting are used together. Goods item 3
    // keeps G32=3, while KDT_G031 becomes 0 and the header counts G032=1.
    TDmSettings::set("ВыгружатьВОбщих2", "Да");
    TKdtRecorder r;
    UnloadKDT(0);
    const QStringList goods = r.records(QStringLiteral("KTDTOVAR"));
    ASSERT_FALSE(goods.isEmpty());
    EXPECT_TRUE(goods.last().contains(QStringLiteral("G32=3")));
    EXPECT_TRUE(goods.last().contains(QStringLiteral("KDT_G031=0"))) << goods.last().toStdString();
    EXPECT_TRUE(r.records(QStringLiteral("KTDHEAD")).first().contains(QStringLiteral("G032=1")));
}

TEST(KdtUnload, AnErrorEndsTheOpenTablesAndRestoresThePositions)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    // The unload fails on the second correction, so starting from the first makes a position that
    // was not restored visible.
    s.m.kdt->First();
    // Used as a stack of open tables: a start pushes the name, an end has to match the one on top.
    // The lambdas hold it and the counter by reference, so both are declared before the map.
    QStringList open;
    int heads = 0;
    auto map = MakeCom<TZRNUnloadMap>(
        TZRNUnloadMap::TFieldEvent{},
        [&](const QString &name) {
            // The counter moves on KTDHEAD records alone, so the receiver refuses in the middle of
            // the stream, after correction 1 went out whole and with both outer tables open.
            if (name == u"KTDHEAD" && ++heads == 2)
                throw EZRNError(QStringLiteral("receiver refused"));
        },
        TZRNUnloadMap::TNameEvent{}, [&](const QString &name) { open << name; },
        [&](const QString &name) {
            // takeLast must not be called on an empty list, so an end without a start is compared
            // with an empty name and fails the check instead.
            EXPECT_EQ(open.isEmpty() ? QString() : open.takeLast(), name) << "ended in the order started";
        });
    TCurrentUnloadMapScope scope(map.get());
    EXPECT_THROW_TEXT(UnloadKDT(2), EZRNError, "receiver refused");
    EXPECT_TRUE(open.isEmpty()) << "KTDTOVAR and KTDHEAD ended";
    EXPECT_EQ(s.m.kdt->FieldByName(QStringLiteral("NPP"))->AsInteger(), 1);
    EXPECT_FALSE(KdtModuleBusy());
}

TEST(KdtUnload, TheExportsStepAsksThenSendsTheLastOrTheCurrentCorrection)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    // The cursor stands on correction 1 while the last is 3, so NPP tells which of the two was
    // sent.
    s.m.kdt->First();
    TDmSettings::set("ВопросВыгрКДТ_устарел", "Да");
    {
        TKdtRecorder r;
        TDialogAnswers answers;
        // An answer is queued ahead of each call that asks. The recorder serves both calls, so the
        // single header found after the second also shows that the declined one added nothing.
        answers.answer(idNo);
        UnloadAdjustmentOfExport(false, false, false);
        EXPECT_TRUE(r.lines.isEmpty()) << "declined: nothing sent";
        answers.answer(idYes);
        UnloadAdjustmentOfExport(false, false, false);
        ASSERT_EQ(r.records(QStringLiteral("KTDHEAD")).size(), 1);
        EXPECT_TRUE(r.records(QStringLiteral("KTDHEAD")).first().contains(QStringLiteral("NPP=3")))
            << "the last";
    }
    TKdtRecorder r;
    // No dialog answers are prepared for this call. The same arguments choose correction 1, where
    // the cursor stands, instead of the last.
    UnloadAdjustmentOfExport(true, false, true);
    ASSERT_EQ(r.records(QStringLiteral("KTDHEAD")).size(), 1) << "quiet: not asked";
    EXPECT_TRUE(r.records(QStringLiteral("KTDHEAD")).first().contains(QStringLiteral("NPP=1")))
        << "the current";
}

// Two records with mixed-case names, so the tests can see which writers upper-case a field: CODE
// or Code. The cursor is left on the appended record B. The result is an owning base pointer
// because the unload routines take it by reference and may clear it.
std::unique_ptr<TDataSet> KdtSample()
{
    auto t = std::make_unique<TClientDataSet>();
    t->setObjectName(QStringLiteral("sample"));
    t->FieldDefs().Add(QStringLiteral("Code"), ftString, 10, false);
    t->FieldDefs().Add(QStringLiteral("Amount"), ftFloat, 0, false);
    t->CreateDataSet();
    for (const auto &[code, amount] : {std::pair{"A", 1.5}, {"B", 2.0}}) {
        t->Append();
        t->FieldByName(QStringLiteral("Code"))->SetAsString(QLatin1String(code));
        t->FieldByName(QStringLiteral("Amount"))->SetAsFloat(amount);
        t->Post();
    }
    return t;
}

TEST(KdtUnloadTables, GenericWritersSendTheirRecords)
{
    TDmWorkplace w;
    {
        TKdtRecorder r;
        std::unique_ptr<TDataSet> rows = KdtSample();
        UnloadKdtTableFields(rows, QStringLiteral("X"));
        EXPECT_FALSE(rows) << "always freed";
        // Both records are sent in order although the cursor stood on the second, and 2.0 is
        // written as 2.
        EXPECT_EQ(r.lines, (QStringList{"[T X", "[R X", "CODE=A", "AMOUNT=1.5", "R] X", "[R X", "CODE=B",
                                        "AMOUNT=2", "R] X", "T] X"}));
    }
    {
        TKdtRecorder r;
        std::unique_ptr<TDataSet> rows = KdtSample();
        rows->Last();
        UnloadKdtDetail(rows, false, QString(), false);
        EXPECT_FALSE(rows);
        EXPECT_EQ(r.lines, (QStringList{"[R SAMPLE", "CODE=B", "AMOUNT=2", "R] SAMPLE"}))
            << "the current record only, no bracket, the upper-cased name";
    }
    {
        TKdtRecorder r;
        std::unique_ptr<TDataSet> rows = KdtSample();
        {
            // The map sends its table start when it is made and its end when it is destroyed. The
            // inner block forces that end before the recorder is examined.
            TMapKTDTable map(rows.get(), QStringLiteral("M"));
            map.WriteAll(true);
        }
        EXPECT_EQ(r.outline(), (QStringList{"[T M", "[T M", "[R M", "[R M"}))
            << "a bracket inside the map's own";
        EXPECT_EQ(r.lines.last(), "T] M");
    }
    {
        // an empty data set is left to the caller
        TKdtRecorder r;
        auto empty = std::make_unique<TClientDataSet>();
        empty->FieldDefs().Add(QStringLiteral("Code"), ftString, 10, false);
        empty->CreateDataSet();
        std::unique_ptr<TDataSet> rows = std::move(empty);
        // With no rows the routine neither sends a bracket nor takes the data set, so the same
        // pointer can be handed to the next call.
        UnloadKdtDetail(rows, true, QStringLiteral("E"), true);
        EXPECT_TRUE(rows);
        UnloadKdtTable(rows, QStringLiteral("E"), 400, QStringLiteral("ct"));
        EXPECT_TRUE(rows);
        EXPECT_TRUE(r.lines.isEmpty());
    }
    {
        // the marked fields of every record
        TKdtRecorder r;
        std::unique_ptr<TDataSet> rows = KdtSample();
        UnloadKdtTable(rows, QStringLiteral("DECL_G50"), -1, QStringLiteral("ct"));
        EXPECT_FALSE(rows);
        // The names keep the data set's own letter case here, unlike the CODE and AMOUNT of the
        // field writer above.
        EXPECT_EQ(r.records(QStringLiteral("DECL_G50")),
                  (QStringList{"Code=A Amount=1.5", "Code=B Amount=2"}));
    }
    {
        // a field that cannot be sent is shown; the next one follows
        TKdtRecorder r;
        TDialogAnswers answers;
        std::unique_ptr<TDataSet> rows = KdtSample();
        rows->First();
        WriteDataSetRecords(
            rows.get(), false, QStringLiteral("T"),
            [](const QString &field, QVariant &, TDataSet *) -> bool {
                // The callback refuses CODE by throwing and returns false for the rest, which lets
                // AMOUNT go out unchanged. The error ends that one field and not the record.
                if (field == u"CODE")
                    throw EZRNError(QStringLiteral("нет значения"));
                return false;
            },
            false);
        EXPECT_EQ(answers.texts(), QStringList{"Поле: CODE; Значение: <A>; Таблица T\r\nнет значения"});
        EXPECT_EQ(r.records(QStringLiteral("T")), QStringList{"AMOUNT=1.5"});
    }
}

TEST(KdtUnloadTables, AWrongTableIsRefusedBeforeAnythingIsSent)
{
    TDmWorkplace w;
    TKdtRecorder r;
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(w.dm->kdt);
    q->ConvertQuotes = false;
    // Setting the text does not run it: the query fails when UnloadKdtTable opens it, and that has
    // to happen before the table start is sent.
    q->SetSQLText(QStringLiteral("SELECT * FROM \"NO_SUCH_TABLE\""));
    std::unique_ptr<TDataSet> rows = std::move(q);
    EXPECT_ANY_THROW(UnloadKdtTable(rows, QStringLiteral("NO_SUCH_TABLE"), 400, QStringLiteral("ct")));
    EXPECT_TRUE(r.lines.isEmpty());
}

TEST(KdtUnload, ConfirmAsksOnlyWhenTheSettingSaysSo)
{
    TDmWorkplace w;
    TKdtScenario s(w);
    s.fill();
    TDmSettings::set("ВопросВыгрКДТ_устарел", "Нет");
    // The first argument is the quiet flag, the second asks for the electronic copy mark. With the
    // setting at "Нет" the answer is yes without a dialog.
    EXPECT_TRUE(ConfirmUnloadKDT(false, false));
    TDmSettings::set("ВопросВыгрКДТ_устарел", "Да");
    EXPECT_TRUE(ConfirmUnloadKDT(true, false)) << "quiet, no mark: not asked";
    {
        TDialogAnswers answers;
        answers.answer(idNo);
        EXPECT_FALSE(ConfirmUnloadKDT(false, true));
        EXPECT_EQ(answers.texts(), QStringList{"Выгрузить КДТ?"});
        // A declined question must leave the mark unset; the accepted one after it sets EDS, which
        // the last check reads.
        EXPECT_FALSE(s.m.kdt_reg->FieldByName(QStringLiteral("EDS"))->AsBoolean());
        answers.answer(idYes);
        EXPECT_TRUE(ConfirmUnloadKDT(true, true));
    }
    EXPECT_TRUE(s.m.kdt_reg->FieldByName(QStringLiteral("EDS"))->AsBoolean())
        << "marked for the electronic copy";
}

} // namespace
