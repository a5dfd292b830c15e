// SPDX-License-Identifier: GPL-3.0-or-later
// The serial numbers window of a characteristic on a declaration stored in
// the workplace's database: moves, copy mode, the UNIQSN counter, copies to
// other characteristics, the all-goods mode, sorting and the Excel imports.
#include "declaration/goods/serials.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/xlsdriver.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/grids/dbgrid.h"

#include <QtGui/QAction>
#include <QtWidgets/QCheckBox>

namespace {

// Runs the serial numbers window against a stored declaration, each test once on SQLite and once
// on PostgreSQL. SetUp stores one declaration with two goods items and four characteristics; a
// test then adds serials by SQL where it needs them, builds a TDTSerials for one characteristic
// and drives its commands. Results are read in two ways: stored() queries the table itself, while
// shown() walks the window's own dataset in its current order. The serials are inserted before the
// window is built, because it takes its counter from those of the whole declaration.
const QString s_snNd = QStringLiteral("10702020/100125/0000641");

class SerialsDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // pg and w are constructed before SetUp runs, and without a server w has fallen back to
        // the default configuration. This check therefore stands before anything is written.
        if (GetParam())
            DECLDESK_REQUIRE_PG();
        Tdm &m = *w.dm;
        m.Decl->Open();
        for (TcdsTable *t : {m.TOVG, m.tovg_sn})
            if (!t->Active())
                t->Open();
        // The lock covers the appends and is released before the declaration is located, so each
        // push needs its pop.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_snNd}, {QStringLiteral("TYP_DCL"), 10}});
        for (int g32 = 1; g32 <= 2; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_snNd}, {QStringLiteral("G32"), g32}});
        m.PopChangeLock();
        // A fatal failure here leaves SetUp, and gtest then does not run the test body.
        ASSERT_TRUE(m.LocateDecl(s_snNd));
        // goods item 1: group 1 with positions 1 and 2, group 2 with 3; item 2: group 1 with 4
        characteristic(1, 1, 1);
        characteristic(1, 1, 2);
        characteristic(1, 2, 3);
        characteristic(2, 1, 4);
    }
    // uniq also makes the record id, since arg() replaces both places of %4: 3 gives '{R3}'. It
    // must differ between calls.
    void characteristic(int g32, int group, int uniq)
    {
        w.exec(
            w.dm->TOVG,
            QStringLiteral("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"RECORDID\") VALUES "
                           "('%1', %2, %3, %4, '{R%4}')")
                .arg(s_snNd)
                .arg(g32)
                .arg(group)
                .arg(uniq));
    }
    // Stores uniqsn as given, past the window's own counter. sn goes into the SQL text unescaped,
    // so it must hold no quote, and no % with a digit, which the following arg() would replace.
    void serial(int g32, int group, int uniq, const QString &sn, int uniqsn)
    {
        w.exec(w.dm->tovg_sn,
               QStringLiteral("INSERT INTO \"TOVG_SN\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"SN\", "
                              "\"UNIQSN\") VALUES ('%1', %2, %3, %4, '%5', %6)")
                   .arg(s_snNd)
                   .arg(g32)
                   .arg(group)
                   .arg(uniq)
                   .arg(sn)
                   .arg(uniqsn));
    }
    // "G32/G32G/UNIQ=SN#UNIQSN" of the declaration's serials in key order.
    QStringList stored()
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(w.dm->tovg_sn);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT \"G32\", \"G32G\", \"UNIQ\", \"SN\", \"UNIQSN\" FROM \"TOVG_SN\" WHERE "
                           "\"ND\" = '%1' ORDER BY \"G32\", \"G32G\", \"UNIQ\", \"UNIQSN\"")
                .arg(s_snNd));
        q->Open();
        QStringList out;
        for (q->First(); !q->Eof(); q->Next())
            out << QStringLiteral("%1/%2/%3=%4#%5")
                       .arg(q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString(),
                            q->Fields(3)->AsString(), q->Fields(4)->AsString());
        return out;
    }
    // Leaves the cursor behind the last row, so a test that goes on with the current row must
    // first position it again.
    QStringList shown(TDTSerials &window)
    {
        QStringList out;
        TcdsTable *t = window.Serials();
        for (t->First(); !t->Eof(); t->Next())
            out << t->FieldByName(QStringLiteral("SN"))->AsString();
        return out;
    }

    // Declared before w so that it is destroyed after it: the database must outlive the workplace
    // that uses it. It stays null for SQLite and when no server is available.
    std::unique_ptr<TPgDataDatabase> pg =
        GetParam() && PgTestServerAvailable() ? std::make_unique<TPgDataDatabase>("serials_data_") : nullptr;
    TDmWorkplace w{pg ? pg->Configure() : std::function<void(IZRNConfig *)>{}};
    TDialogAnswers answers;
};

TEST_P(SerialsDb, MovesSwapNeighboursAndStopAtTheEnds)
{
    serial(1, 1, 1, QStringLiteral("A"), 1);
    serial(1, 1, 1, QStringLiteral("B"), 2);
    serial(1, 1, 1, QStringLiteral("C"), 3);
    TDTSerials window(nullptr, s_snNd, 0, 1, 1, 1);
    window.Serials()->First();
    // The first row has no neighbour above, so the order must stay A, B, C.
    window.MoveSerial(-1);
    EXPECT_EQ(shown(window), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    window.Serials()->First();
    window.MoveSerial(1);
    EXPECT_EQ(shown(window), (QStringList{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C")}));
    window.Serials()->Locate(QStringLiteral("SN"), QStringLiteral("A"));
    EXPECT_EQ(window.Serials()->RecNo(), 2);
    window.Serials()->Last();
    window.MoveSerial(1);
    // The numbers keep their places and the serials change over: A#1, B#2 became B#1, A#2. The
    // last move, down from the end, left C#3 alone.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1/1/1=B#1"), QStringLiteral("1/1/1=A#2"),
                                     QStringLiteral("1/1/1=C#3")}));
}

TEST_P(SerialsDb, NewRowsCountOnFromTheDeclarationAndRepeatInCopyMode)
{
    // The highest number sits on another goods item, which shows that the counter covers the
    // declaration and not just the window's characteristic.
    serial(2, 1, 4, QStringLiteral("ДРУГОЙ"), 7);
    serial(1, 1, 1, QStringLiteral("A"), 1);
    TDTSerials window(nullptr, s_snNd, 0, 1, 1, 1);
    EXPECT_EQ(window.Counter(), 7);
    window.Serials()->Append();
    window.Serials()->FieldByName(QStringLiteral("SN"))->SetAsString(QStringLiteral("B"));
    window.Serials()->Post();
    // From here an appended row starts with the serial of the row before it, as the next check
    // shows.
    window.CopyModeBox()->setChecked(true);
    window.Serials()->Append();
    EXPECT_EQ(window.Serials()->FieldByName(QStringLiteral("SN"))->AsString(), QStringLiteral("B"));
    // the key holds the serial: the repeated one is changed before it is posted
    window.Serials()->FieldByName(QStringLiteral("SN"))->SetAsString(QStringLiteral("B2"));
    window.Serials()->Post();
    window.CloseSerials();
    // The new rows got 8 and 9, counted on from 7, although the highest number of this
    // characteristic was 1.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1/1/1=A#1"), QStringLiteral("1/1/1=B#8"),
                                     QStringLiteral("1/1/1=B2#9"), QStringLiteral("2/1/4=ДРУГОЙ#7")}));
}

TEST_P(SerialsDb, CopyToTheOtherGroupsOfTheItemSkipsWhatTheyHave)
{
    serial(1, 1, 1, QStringLiteral("X"), 5);
    TDTSerials window(nullptr, s_snNd, 0, 1, 1, 1);
    // The answer is queued beforehand because CopyToAll asks for confirmation while it runs.
    answers.answer(idYes);
    window.CopyToAll();
    // Serial 5 stays, and its copies take 6 and 7 in the order of the characteristics.
    // Characteristic 4 belongs to goods item 2 and gets nothing.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1/1/1=X#5"), QStringLiteral("1/1/2=X#6"),
                                     QStringLiteral("1/2/3=X#7")}));
    answers.answer(idYes);
    window.Serials()->First();
    window.CopyToAll();
    EXPECT_EQ(stored().size(), 3) << "a serial the characteristic has already is skipped";
    answers.answer(idNo);
    window.CopyToAll();
    EXPECT_EQ(stored().size(), 3);
}

TEST_P(SerialsDb, AllGoodsModeShowsTheDeclarationAndCopiesToEveryItem)
{
    serial(1, 1, 1, QStringLiteral("X"), 1);
    serial(2, 1, 4, QStringLiteral("Y"), 2);
    TDTSerials window(nullptr, s_snNd, 0, 1, 1, 1);
    // The window was opened for characteristic 1/1/1; checking the action widens the same dataset
    // to all serials of the declaration.
    window.AllGoodsAction()->setChecked(true);
    EXPECT_TRUE(window.AllGoods());
    EXPECT_EQ(shown(window), (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));
    EXPECT_FALSE(window.InsertAction()->isEnabled());
    EXPECT_EQ(window.CopyToAllAction()->text(), QStringLiteral("Копировать во все товары"));
    // shown() has run off the end, and Y must be the current row because it is the one to be
    // copied.
    window.Serials()->Locate(QStringLiteral("SN"), QStringLiteral("Y"));
    answers.answer(idYes);
    window.CopyToAll();
    // The counter stood at 2, so the three copies of Y take 3, 4 and 5 in key order. The source
    // row keeps 2, and X is not copied.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1/1/1=X#1"), QStringLiteral("1/1/1=Y#3"),
                                     QStringLiteral("1/1/2=Y#4"), QStringLiteral("1/2/3=Y#5"),
                                     QStringLiteral("2/1/4=Y#2")}));
    window.AllGoodsAction()->setChecked(false);
    // Back on characteristic 1/1/1 the list holds X#1 and the copy Y#3; the Y#2 of goods item 2 is
    // out of sight again.
    EXPECT_EQ(shown(window), (QStringList{QStringLiteral("X"), QStringLiteral("Y")}));
    EXPECT_TRUE(window.InsertAction()->isEnabled());
}

TEST_P(SerialsDb, SortingBySerialAndBack)
{
    // The numbers run against the alphabet, so sorting by serial and sorting by number give
    // different lists.
    serial(1, 1, 1, QStringLiteral("Б"), 1);
    serial(1, 1, 1, QStringLiteral("А"), 2);
    TDTSerials window(nullptr, s_snNd, 0, 1, 1, 1);
    window.SortByColumn(QStringLiteral("SN"));
    EXPECT_EQ(shown(window), (QStringList{QStringLiteral("А"), QStringLiteral("Б")}));
    // Both rows have the same G32, so this column cannot order them, and they come back in the
    // order of their numbers, 1 before 2.
    window.SortByColumn(QStringLiteral("G32"));
    EXPECT_EQ(shown(window), (QStringList{QStringLiteral("Б"), QStringLiteral("А")}));
}

TEST_P(SerialsDb, AllGoodsImportFindsTheCharacteristicByItsPlaceInTheGroup)
{
    const ComPtr<TALLSerialsXLSCustomize> c = MakeCom<TALLSerialsXLSCustomize>(s_snNd, 1, 1, 1);
    EXPECT_EQ(c->GetImportOptions(), xlsImportOverwrite | xlsImportAppend);
    TDTSerials window(nullptr, s_snNd, 0, 1, 1, 1);
    window.AllGoodsAction()->setChecked(true);
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(window.Serials(), false);
    // UNIQ in the sheet is a place within the group, not the stored key. Row 1 leaves the group
    // empty, which means group 1, and its second place is key 2. Row 2 names group 2 without a
    // place and gets the first, key 3. Row 3 asks for the third place where there is one, and is
    // discarded. Row 4 names nothing and takes the characteristic 1/1/1 given to the customizer.
    const TXlsDriverResult r = RunXlsImport(record.get(), c.get(),
                                            {{{"G32", "1"}, {"G32G", ""}, {"UNIQ", "2"}, {"SN", "S-A"}},
                                             {{"G32", "1"}, {"G32G", "2"}, {"UNIQ", ""}, {"SN", "S-B"}},
                                             {{"G32", "2"}, {"G32G", ""}, {"UNIQ", "3"}, {"SN", "S-C"}},
                                             {{"G32", ""}, {"G32G", ""}, {"UNIQ", ""}, {"SN", "S-D"}}},
                                            xlsImportAppend);
    EXPECT_EQ(r.discarded, 1) << "goods item 2 has one characteristic in group 1";
    // The numbers run 1, 2, 4: the discarded third row leaves a gap.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1/1/1=S-D#4"), QStringLiteral("1/1/2=S-A#1"),
                                     QStringLiteral("1/2/3=S-B#2")}));
}

TEST_P(SerialsDb, ImportThroughTheWindowTakesTheCharacteristicsKeys)
{
    // The services are shared by the process, so a copy is kept and put back at the end. The stub
    // below captures locals by reference and must not stay installed once they are gone.
    const TGoodsExcelServices saved = GoodsExcelServices();
    QString kind;
    int answer = 1;
    GoodsExcelServices().LoadFromExcel = [&](const QString &k, IZRNDataRecord *target, IZRNXLSCustomize *c,
                                             int) {
        kind = k;
        // Stands in for the Excel dialog: it runs two rows through the record and customizer the
        // window hands over. The rows hold only SN, so the keys 1/2/3 and the numbers have to come
        // from the window's side.
        RunXlsImport(target, c, {{{"SN", "F1"}}, {{"SN", "F2"}}}, xlsImportAppend);
        return answer;
    };
    TDTSerials window(nullptr, s_snNd, 0, 1, 2, 3);
    window.ImportFromExcel();
    EXPECT_EQ(kind, QStringLiteral("SERIALS_G32"));
    EXPECT_EQ(shown(window), (QStringList{QStringLiteral("F1"), QStringLiteral("F2")}));
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("1/2/3=F1#1"), QStringLiteral("1/2/3=F2#2")}));
    GoodsExcelServices() = saved;
}

} // namespace

// The parameter is what GetParam() returns in the fixture: false keeps the default SQLite
// configuration, true asks for the PostgreSQL one.
INSTANTIATE_TEST_SUITE_P(Sqlite, SerialsDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, SerialsDb, ::testing::Values(true));
