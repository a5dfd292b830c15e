// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture declaration written through the member files on SQLite and on
// the run's PostgreSQL server: what the files hold, what python3-dbf reads
// back in code page 1251, and what a receiver got at the same time.
#include "declaration/model/settingstypes.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/declfieldvalues.h"
#include "exchange/unload/dtsfieldvalues.h"
#include "exchange/unload/unloadfields.h"

namespace {

// The parts of this number come back in the expected values: 10702020 in G071, the date in G072
// and 0000123 in G073.
const QString s_nd = QStringLiteral("10702020/050225/0000123");

// Fills what the writes below have in common. The driver settings keep their defaults, and the
// caller sets them where lines follow another table.
TUnloadTableWrite UnloadWrite(const TUnloadWorkplace &u, TDataSet *source, const char *file,
                              const TUnloadFieldValueFunc &values, const TSettingsTypeFunc &type, bool all)
{
    TUnloadTableWrite wr;
    wr.source = source;
    wr.allRecords = all;
    wr.settingsType = type;
    wr.fieldValue = values;
    wr.fileName = QLatin1String(file);
    wr.folder = u.folder;
    wr.mode = ucmRecreate;
    return wr;
}

// Shared by the SQLite and PostgreSQL tests, so both databases must give the same files. It
// returns void because the ASSERT macros need that; a failed one leaves this function only.
void ExportFixtureDeclaration(TUnloadWorkplace &u)
{
    Tdm &m = u.m;
    const QString longName = QString(15, u'Я'); // box 24: ten characters in the file
    u.declare(s_nd,
              {{QStringLiteral("G542"), QDate(2025, 2, 5)},
               {QStringLiteral("G022"), QStringLiteral("ООО «Ромашка»")},
               {QStringLiteral("G24"), longName},
               {QStringLiteral("G221"), QStringLiteral("643")},
               {QStringLiteral("G16"), QStringLiteral("РАЗНЫЕ")}},
              2, {}, [](int g, QVariantMap &row) {
                  row.insert(QStringLiteral("G33"),
                             g == 1 ? QStringLiteral("0901210000") : QStringLiteral("8703231981"));
                  row.insert(QStringLiteral("G312"),
                             g == 1 ? QStringLiteral("Кофе жареный") : QStringLiteral("Автомобиль"));
              });
    // Only item 2 has a vehicle card, so DBRCRDTS.DBF must end with a single record.
    u.insert(dd->CardTs, {{QStringLiteral("ND"), s_nd},
                          {QStringLiteral("G32"), 2},
                          {QStringLiteral("KODMRK"), QStringLiteral("7")},
                          {QStringLiteral("VIN"), QStringLiteral("XTA21099000000001")}});
    u.insert(m.dts, {{QStringLiteral("ND"), s_nd},
                     {QStringLiteral("Form"), 1},
                     {QStringLiteral("Method"), QStringLiteral("1")}});
    u.insert(m.dts_dob, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("D32"), 1}});
    u.insert(m.dts_dob, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("D32"), 2}});
    // These rows went straight into the database after declare() had refreshed its own tables, so
    // the tables are opened where needed and read again.
    for (TcdsTable *t : {dd->CardTs, m.dts, m.dts_dob}) {
        if (!t->Active())
            t->Open();
        t->RefreshTable(false);
    }
    SetUnloadDeclNumber(GetDeclarationNumber());
    ASSERT_EQ(UnloadDeclNumber(), s_nd);

    int mode = ucmAsk;
    OpenUnloadFileSet(u.folder, mode);
    // The receiver records only what is sent while it lives, so it is created before the first
    // write and stays until the checks are done.
    TRecordingReceiver receiver;
    const TSettingsTypeFunc declType = [] { return GetDeclType(); };
    // The head is written with allRecords false, for the current declaration alone, while the
    // goods are written with true and give one record per item.
    WriteUnloadTable(UnloadWrite(u, m.Decl, "DBRHEAD.DBF", DeclHeadFieldValue, declType, false));
    WriteUnloadTable(UnloadWrite(u, m.Doblist, "DBRTOVAR.DBF", GoodsFieldValue, declType, true));
    WriteUnloadTable(UnloadWrite(
        u, dd->CardTs, "DBRCRDTS.DBF", VehicleCardFieldValue, [] { return GetCardTsSettingsType(); }, true));
    WriteUnloadTable(UnloadWrite(
        u, m.dts, "SBRHEAD.DBF", DtsFieldValue, [] { return 2001; }, false));
    // the goods lines follow the goods item: walk the goods, each item's lines
    TUnloadTableWrite lines = UnloadWrite(
        u, m.dts_dob, "SBRSSTC.DBF", DtsGoodsFieldValue, [] { return 2001; }, true);
    // The goods table drives this write: for each item walked, the lines belonging to it are
    // written. With two items of one line each, SBRSSTC.DBF gets two records.
    lines.driver = m.Doblist;
    lines.walkDriver = true;
    WriteUnloadTable(lines);
    // The files must be closed before a separate Python process reads them.
    CloseUnloadFiles();

    // The fixture sets no G23, and the file holds it as the number zero, which Python prints as
    // 0.0.
    EXPECT_EQ(ReadDbfWithPython(u.file(QStringLiteral("DBRHEAD.DBF")),
                                {QStringLiteral("G071"), QStringLiteral("G073"), QStringLiteral("ND"),
                                 QStringLiteral("G022"), QStringLiteral("G23"), QStringLiteral("G161")}),
              QStringList{QStringLiteral("10702020|0000123|10702020/050225/0000123|ООО «Ромашка»|0.0|00")});
    EXPECT_EQ(receiver.values.value(QStringLiteral("DBRHEAD.DBF.G022")),
              QVariantList{QStringLiteral("ООО «Ромашка»")});
    // The receiver gets the date as a QDate, not as the text stored in the file.
    EXPECT_EQ(receiver.values.value(QStringLiteral("DBRHEAD.DBF.G072")), QVariantList{QDate(2025, 2, 5)});

    // the text longer than its field: the file keeps what fits, the receiver
    // gets it whole, and the export's result names it
    EXPECT_EQ(receiver.values.value(QStringLiteral("DBRHEAD.DBF.G24")), QVariantList{longName});
    // Code page 1251 stores each of these letters in one byte, so a field of ten bytes keeps ten
    // of the fifteen.
    EXPECT_EQ(u.read(QStringLiteral("DBRHEAD.DBF"))->ReadRecord(0).Value(u"G24").toString(),
              longName.left(10));
    // The workplace clears the problem list when it is built, so the cut text must be the only
    // entry. The ASSERT also keeps first() below from being called on an empty list.
    ASSERT_EQ(UnloadValueProblems().size(), 1) << UnloadValueProblemsText().toStdString();
    EXPECT_EQ(UnloadValueProblems().first().file, QStringLiteral("DBRHEAD.DBF"));
    EXPECT_EQ(UnloadValueProblems().first().field, QStringLiteral("G24"));
    EXPECT_EQ(UnloadValueProblems().first().reason, QStringLiteral("текст длиннее поля (15 > 10)"));

    const QStringList goods =
        ReadDbfWithPython(u.file(QStringLiteral("DBRTOVAR.DBF")),
                          {QStringLiteral("NZP"), QStringLiteral("G32"), QStringLiteral("G031"),
                           QStringLiteral("G33"), QStringLiteral("G31_1"), QStringLiteral("G073")});
    // NZP, G32 and G031 all follow the item's number, G31_1 carries the text set as G312, and the
    // declaration's 0000123 is repeated on each line.
    EXPECT_EQ(goods, (QStringList{QStringLiteral("1|1|1|0901210000|Кофе жареный|0000123"),
                                  QStringLiteral("2|2|2|8703231981|Автомобиль|0000123")}));
    EXPECT_EQ(receiver.values.value(QStringLiteral("DBRTOVAR.DBF.G31_1")),
              (QVariantList{QStringLiteral("Кофе жареный"), QStringLiteral("Автомобиль")}));
    EXPECT_EQ(receiver.values.value(QStringLiteral("DBRTOVAR.DBF.G031")), (QVariantList{1, 2}));

    const std::unique_ptr<TDbfTable> card = u.read(QStringLiteral("DBRCRDTS.DBF"));
    ASSERT_EQ(card->RecordCount(), 1);
    // The 7 is padded on the left to three characters. It is read through TDbfTable because the
    // Python helper strips texts and would hide the spaces.
    EXPECT_EQ(card->ReadRecord(0).Value(u"KODMRK").toString(), QStringLiteral("  7"));
    EXPECT_EQ(receiver.values.value(QStringLiteral("DBRCRDTS.DBF.KODMRK")),
              QVariantList{QStringLiteral("  7")});
    EXPECT_EQ(receiver.values.value(QStringLiteral("DBRCRDTS.DBF.GTD")), QVariantList{s_nd});

    // CH is 2 on both lines, while CH1 counts them 1 and 2.
    EXPECT_EQ(ReadDbfWithPython(u.file(QStringLiteral("SBRSSTC.DBF")),
                                {QStringLiteral("G32"), QStringLiteral("CH"), QStringLiteral("CH1")}),
              (QStringList{QStringLiteral("1|2|1"), QStringLiteral("2|2|2")}));
    EXPECT_EQ(receiver.values.value(QStringLiteral("SBRHEAD.DBF.NMET")), QVariantList{QStringLiteral("1")});
    EXPECT_EQ(receiver.events.count(QStringLiteral("StartRecord SBRSSTC.DBF")), 2);
}

class UnloadExport : public ::testing::Test, public TUnloadWorkplace
{
};

} // namespace

TEST_F(UnloadExport, AFixtureDeclarationGetsTheValuesOfTheRules)
{
    ExportFixtureDeclaration(*this);
}

TEST(UnloadExportPg, AFixtureDeclarationGetsTheValuesOfTheRules)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace, so it is destroyed after it and the database object outlives
    // the tables that use it.
    TPgDataDatabase pg("unload");
    // The workplace is a local here because the UnloadExport fixture builds its own without a
    // configuration and could not be pointed at this server.
    TUnloadWorkplace u(pg.Configure());
    ExportFixtureDeclaration(u);
}
