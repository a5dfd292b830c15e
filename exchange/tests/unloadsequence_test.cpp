// SPDX-License-Identifier: GPL-3.0-or-later
// One declaration's unload: the tables in their order, the rows the built
// tables take (transport, box 44, components, TRDOCS), selective mode and the
// deal passport record.
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadpassport.h"
#include "exchange/unload/unloadsequence.h"
#include "declaration/model/settingstypes.h"

#include <QtCore/QScopeGuard>

namespace {

const QString s_nd = QStringLiteral("10702020/050225/0000321");

class UnloadSequence : public ::testing::Test, public TUnloadWorkplace
{
protected:
    void SetUp() override { typeConditions({{80, 7}}); }
    void declareFixture(const QVariantMap &decl = {})
    {
        QVariantMap d{{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G542"), QDate(2025, 2, 5)}};
        for (auto it = decl.begin(); it != decl.end(); ++it)
            d.insert(it.key(), it.value());
        declare(s_nd, d, 2);
    }
    void add(TcdsTable *t, QVariantMap row) const
    {
        row.insert(QStringLiteral("ND"), s_nd);
        insert(t, row);
    }
    // Runs the sequence into a freshly made set.
    void run(const TUnloadSequenceParams &extra = {})
    {
        SetUnloadDeclNumber(GetDeclarationNumber());
        int mode = ucmRecreate;
        OpenUnloadFileSet(folder, mode);
        TUnloadSequenceParams p = extra;
        p.folder = folder;
        p.mode = mode;
        UnloadDeclarationSequence(p);
        CloseUnloadFiles();
    }
    static QStringList tables(const TRecordingReceiver &r)
    {
        QStringList names;
        for (const QString &e : r.events)
            if (e.startsWith(QStringLiteral("StartTable ")))
                names << e.mid(11);
        return names;
    }
    static int records(const TRecordingReceiver &r, const QString &table)
    {
        return int(r.events.count(QStringLiteral("StartRecord ") + table));
    }
};

} // namespace

TEST_F(UnloadSequence, SendsTheTablesInTheirOrder)
{
    declareFixture();
    TRecordingReceiver r;
    run();
    EXPECT_EQ(tables(r),
              (QStringList{"CFG",          "DBRTRANS.DBF",  "DBRUSLT.DBF", "DBRTECHD.DBF", "DBRPREDD",
                           "DBRGROUPS",    "DBRGROUPDESCR", "DBRTOVG",     "DBRPLATR.DBF", "DBRAVTMB.DBF",
                           "DBRHEAD.DBF",  "DCLADDR",       "DBRPK",       "DBRG3103KC",   "DBRG3103",
                           "DBRAMNUM",     "DBRTERMS",      "DBRG3110",    "DBRMARK_KC",   "DBRG3113",
                           "DBRG3114",     "DBRKMP.DBF",    "DBRKMPK.DBF", "DBRTOVAR.DBF", "DBRCRDTS.DBF",
                           "AVTOMOVE.DBF", "PSM.DBF"}));
    EXPECT_EQ(records(r, QStringLiteral("DBRTOVAR.DBF")), 2);
    EXPECT_EQ(records(r, QStringLiteral("DBRHEAD.DBF")), 1);
    EXPECT_EQ(records(r, QStringLiteral("DCLADDR")), 8) << "four parties, each main and alternative";
    EXPECT_TRUE(r.values.contains(QStringLiteral("DBRHEAD.DBF.GTDND"))) << "the head's receiver-only fields";
    EXPECT_TRUE(r.values.contains(QStringLiteral("CFG.G312BREAK")));
    EXPECT_TRUE(read(QStringLiteral("DBRHEAD.DBF"))->RecordCount() == 1);
}

TEST_F(UnloadSequence, SelectiveModeAsksForEachFileAndStopsBeforeTheValueDeclaration)
{
    declareFixture({{QStringLiteral("TYP_DCL"), 80}});
    QStringList asked;
    TUnloadSequenceParams p;
    p.selective = true;
    p.acceptFile = [&asked](const QString &file) {
        asked << file;
        return false;
    };
    TRecordingReceiver r;
    run(p);
    EXPECT_EQ(tables(r), (QStringList{"CFG", "DBRHEAD.DBF", "DCLADDR"}))
        << "the DECL_G50 group is empty; nothing of the customs value declaration";
    EXPECT_TRUE(asked.contains(QStringLiteral("DBRTRANS.DBF")));
    EXPECT_TRUE(asked.contains(QStringLiteral("DBRPLATV.DBF")));
    EXPECT_FALSE(asked.contains(QStringLiteral("DBRHEAD.DBF")));
}

struct TTransportCase
{
    const char *g251;
    bool numbering;
    QStringList rows; // NGR|VIDTRANS|NTRANS|NUMREC of every record of DBRTRANS.DBF, as sent
};

class UnloadTransport : public UnloadSequence, public ::testing::WithParamInterface<TTransportCase>
{
};

TEST_P(UnloadTransport, AddsTheTransportKindsAndNumbers)
{
    const TTransportCase &c = GetParam();
    TDmSettings::set("Нумеровать", c.numbering ? "Да" : "Нет");
    declareFixture({{QStringLiteral("G251"), QLatin1String(c.g251)}});
    add(m.Decl_dkd, {{QStringLiteral("NGR"), QStringLiteral("21")},
                     {QStringLiteral("VIDTRANS"), QStringLiteral("30")},
                     {QStringLiteral("NTRANS"), QStringLiteral("A1")},
                     {QStringLiteral("UNIQ"), 1}});
    add(m.Decl_dkd, {{QStringLiteral("NGR"), QStringLiteral("21")},
                     {QStringLiteral("VIDTRANS"), QStringLiteral("31")},
                     {QStringLiteral("NTRANS"), QStringLiteral("A1")},
                     {QStringLiteral("UNIQ"), 2}});
    add(m.Decl_dkd, {{QStringLiteral("NGR"), QStringLiteral("18")},
                     {QStringLiteral("VIDTRANS"), QStringLiteral("30")},
                     {QStringLiteral("NTRANS"), QStringLiteral("B2")},
                     {QStringLiteral("UNIQ"), 3}});
    TRecordingReceiver r;
    TUnloadSequenceParams p;
    p.selective = true;
    p.acceptFile = [](const QString &file) { return file == u"DBRTRANS.DBF"; };
    run(p);
    QStringList rows;
    const QString t = QStringLiteral("DBRTRANS.DBF.");
    const QVariantList ngr = r.values.value(t + QStringLiteral("NGR"));
    for (int i = 0; i < ngr.size(); ++i)
        rows << QStringList{ngr.at(i).toString().trimmed(),
                            r.values.value(t + QStringLiteral("VIDTRANS")).value(i).toString().trimmed(),
                            r.values.value(t + QStringLiteral("NTRANS")).value(i).toString().trimmed()}
                    .join(u'|');
    EXPECT_EQ(rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnloadTransport,
    ::testing::Values(
        TTransportCase{"10", false, {"18|30|B2", "21|30|A1", "21|31|A1", "25|30|", "25|31|", "26|30|"}},
        TTransportCase{"55", false, {"18|30|B2", "21|30|A1", "21|31|A1", "25|55|", "26|30|"}},
        TTransportCase{
            "10", true, {"18|30|0001-B2", "21|30|0002-A1", "21|31|0002-A1", "25|30|", "25|31|", "26|30|"}}));

TEST_F(UnloadSequence, ProcessingTermsAndComponentsBecomeRows)
{
    declareFixture();
    m.Doblist->First();
    m.Doblist->Edit();
    m.Doblist->FieldByName(QStringLiteral("G45D"))->SetAsVariant(30);
    m.Doblist->Post();
    for (const auto &[g32, fb, k] : {std::tuple{1, 5, 0}, std::tuple{1, 5, 2}, std::tuple{1, 6, 1}})
        add(dd->KMP, {{QStringLiteral("G32"), g32},
                      {QStringLiteral("KMPFB"), fb},
                      {QStringLiteral("KMPK"), k},
                      {QStringLiteral("KMPNM"), QStringLiteral("K%1").arg(k)}});
    TRecordingReceiver r;
    run();
    const QString techd = QStringLiteral("DBRTECHD.DBF");
    EXPECT_EQ(records(r, techd), 1);
    EXPECT_EQ(r.values.value(techd + QStringLiteral(".G441")).value(0).toString().trimmed(),
              QStringLiteral("10014"));
    EXPECT_EQ(records(r, QStringLiteral("DBRKMP.DBF")), 2);
    EXPECT_EQ(records(r, QStringLiteral("DBRKMPK.DBF")), 2);
    EXPECT_TRUE(UnloadDeclRows(m.Decl_G44, s_nd).isEmpty()) << "the declaration's own box 44 is not changed";
}

// A box 44 document goes out with the fields its box 44 point's Output
// settings let out: the contract of group 01 without its number, the
// invoice of group 04 whole.
TEST_F(UnloadSequence, BoxFortyFourDocumentsFollowTheOutputSettingsOfTheirPoint)
{
    declareFixture();
    for (const auto &[group, code] : {std::pair{"01", "03011"}, std::pair{"04", "04021"}})
        add(m.Decl_G44, {{QStringLiteral("G32"), 1},
                         {QStringLiteral("GR_DOC"), QLatin1String(group)},
                         {QStringLiteral("G441"), QLatin1String(code)},
                         {QStringLiteral("G442"), QStringLiteral("N-%1").arg(QLatin1String(code))}});
    notOutput(QStringLiteral("DECL_G44(GR_DOC/01):G442"), GetDeclFormSettingsType(130));
    TRecordingReceiver r;
    run();
    const QString techd = QStringLiteral("DBRTECHD.DBF");
    QStringList sent;
    for (const QVariant &v : r.values.value(techd + QStringLiteral(".G441")))
        sent << v.toString().trimmed();
    EXPECT_TRUE(sent.contains(u"03011") && sent.contains(u"04021")) << sent.join(u',').toStdString();
    QStringList numbers;
    for (const QVariant &v : r.values.value(techd + QStringLiteral(".G442")))
        numbers << v.toString().trimmed();
    EXPECT_TRUE(numbers.contains(u"N-04021")) << numbers.join(u',').toStdString();
    EXPECT_FALSE(numbers.contains(u"N-03011")) << "group 01's point keeps its number in";
}

TEST_F(UnloadSequence, TrdocsSendsOneRecordOfTheTransitDocuments)
{
    declareFixture({{QStringLiteral("TYP_DCL"), 80}});
    for (const char *code : {"02015", "02099"})
        add(m.Decl_G44, {{QStringLiteral("G32"), 1},
                         {QStringLiteral("G441"), QLatin1String(code)},
                         {QStringLiteral("G442"), QStringLiteral("N-%1").arg(QLatin1String(code))},
                         {QStringLiteral("G443"), QDate(2025, 2, 1)}});
    TRecordingReceiver r;
    TUnloadSequenceParams p;
    p.selective = true;
    p.acceptFile = [](const QString &) { return false; };
    run(p);
    EXPECT_EQ(records(r, QStringLiteral("TRDOCS")), 1);
    EXPECT_EQ(r.values.value(QStringLiteral("TRDOCS.DOCCODE")), QVariantList{QStringLiteral("02015")});
    EXPECT_EQ(r.values.value(QStringLiteral("TRDOCS.DOCDATE")).value(0).toDate(), QDate(2025, 2, 1));
}

TEST_F(UnloadSequence, APassportIsReplacedOnReexport)
{
    declareFixture();
    add(dd->Pasport, {{QStringLiteral("PASP_S"), QStringLiteral("3/12345678/001/0000000001")},
                      {QStringLiteral("SUM_K"), 1000000.0},
                      {QStringLiteral("UPK"), QStringLiteral("X")}});
    for (int pass = 0; pass < 2; ++pass) {
        SetUnloadDeclNumber(GetDeclarationNumber());
        int mode = ucmKeep;
        if (pass == 0)
            mode = ucmRecreate;
        OpenUnloadFileSet(folder, mode);
        TRecordingReceiver r;
        TUnloadSequenceParams p;
        p.folder = folder;
        p.mode = mode;
        UnloadDeclarationSequence(p);
        CloseUnloadFiles();
        EXPECT_EQ(records(r, QStringLiteral("BART_PC.DBF")), 1);
    }
    EXPECT_EQ(ReadDbfWithPython(file(QStringLiteral("BART_PC.DBF")),
                                {"PB_PRIZ_B", "PB_INNU", "PB_N_DL", "PB_N_PC", "PB_OSUMK", "PB_N_PCV"}),
              QStringList{"3|12345678|001|0000000001|1000.0|"})
        << "one record: the second export replaced the first";
}

// A declaration with a customs value declaration (form 1, method 1, a sheet
// for each goods item), exported as the export does it, with the goods
// table's controls off: the sheets once stayed on the first item and their
// values put the goods walk back on it, so the export never ended.
TEST_F(UnloadSequence, TheCustomsValueDeclarationEndsAndWritesItsFiles)
{
    declare(s_nd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G542"), QDate(2025, 2, 5)}}, 3, {},
            [](int, QVariantMap &row) { row.insert(QStringLiteral("IsDts"), true); });
    add(m.dts, {{QStringLiteral("Form"), 1}, {QStringLiteral("Method"), QStringLiteral("1")}});
    for (int g = 1; g <= 3; ++g)
        add(m.dts_dob, {{QStringLiteral("D32"), g}, {QStringLiteral("D23K"), 90.5 + g}});
    for (TcdsTable *t : {m.dts, m.dts_dob, m.DTS_GG}) {
        if (!t->Active())
            t->Open();
        t->RefreshTable(false);
    }
    TRecordingReceiver r;
    m.Doblist->DisableControls();
    const auto enable = qScopeGuard([this] { m.Doblist->EnableControls(); });
    TWalkGuard walk(m.Doblist, 500);
    const bool ended = walk.ends([this] { run(); });
    ASSERT_TRUE(ended) << "the goods were walked " << walk.steps << " steps";
    for (const char *file : {"SBRHEAD.DBF", "SBRSSTC.DBF", "SBRSSCV.DBF", "SBRDINFO.DBF", "DTSADDR"})
        EXPECT_TRUE(tables(r).contains(QLatin1String(file))) << file;
    EXPECT_EQ(records(r, QStringLiteral("SBRHEAD.DBF")), 1);
    EXPECT_EQ(records(r, QStringLiteral("SBRSSTC.DBF")), 3) << "one line for each goods item";
    EXPECT_EQ(ReadDbfWithPython(file(QStringLiteral("SBRSSTC.DBF")), {QStringLiteral("G32")}),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}
