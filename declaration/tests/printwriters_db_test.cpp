// SPDX-License-Identifier: GPL-3.0-or-later
// The supplement text writers over a declaration of two goods items with two
// adjustment declarations, stored in the workplace's databases: SQLite, and
// the PostgreSQL server of the test run. Also the output types' tables there.
#include "declaration/tests/dm_fixture.h"

#include "data/client/cdsquery.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/printwriters.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "tests/support/pgserver.h"

namespace {

// Runs one scenario against real databases: it fills a declaration with known rows, makes it
// current, calls the writers table by table and compares the texts they leave in the sheet and the
// goods rows. The same scenario serves the SQLite and the PostgreSQL test, so both must give equal
// texts. This number keys the rows, and the reading helper filters by it. Settings and the
// correction hook outlive a scenario, so it puts them back at its end. A last test makes the
// database refuse goods updates and checks the lock and the dataset state afterwards.
const QString s_nd = QStringLiteral("10702020/100125/0000088");

// Works on a workplace the caller owns and must keep alive longer than this object. A failed
// ASSERT leaves run() early, so what has to be restored is restored in the destructor, which runs
// on that path too.
class TWritersScenario
{
public:
    // The two settings lists are copied here, before run() changes them; m stays a reference into
    // the workplace.
    explicit TWritersScenario(TDmWorkplace &w)
        : m(*w.dm), m_print(PrintSettings()), m_other(ProgramSettings())
    {}
    ~TWritersScenario()
    {
        PrintSettings() = m_print;
        ProgramSettings() = m_other;
        // The hook set in run() captures this object, so it must not outlive it: a later
        // adjustment writer would call into a destroyed scenario.
        KdtCorrectionQueries() = {};
    }

    void run()
    {
        // the output types' tables: the shipped points on this database
        FreePunkts();
        ASSERT_NE(Punkts(), nullptr);
        // Checked before fill(), while the table has no row to take a type from; after it the
        // answer could differ.
        EXPECT_EQ(GetDatasetOutTypeId(m.Decl_dkd), -1) << "no rows";
        // The last argument, 0, is what hides type 132 for declaration type 40, as the next check
        // shows.
        SetOutProps(40, 132, 0);
        EXPECT_EQ(GetHiddenOutTypes(40), QSet<int>{132});

        // The field order decides how a row's text is put together: G441 before G442 gives "01011
        // K-1", not "K-1 01011".
        SetPunktFieldOrder(QStringLiteral("DECL_G44"), QStringLiteral("G441;G442"));
        SetPunktFieldOrder(QStringLiteral("DECL_DKD"), QStringLiteral("NTRANS;G212"));
        // With counting by pallets on, the places of goods item 1 come from its row of sign 3 (2),
        // not from the row of sign 2 (5).
        SetListValue(ProgramSettings(), QStringLiteral("СчитатьПоКоличествуПаллет"), QStringLiteral("Да"));
        // With the column layout off, the vehicles of box 18 are expected on one line, joined by a
        // semicolon.
        SetListValue(ProgramSettings(), QStringLiteral("ПечатьГрафы18ВСтолбик"), QStringLiteral("Нет"));
        fill();
        // The writers are given no declaration number, so the declaration has to be the current
        // one before the first of them runs.
        ASSERT_TRUE(m.LocateDecl(s_nd));

        // boxes 18 and 21
        ASSERT_TRUE(GenerateAndWriteTexts(QStringLiteral("DECL_DKD"), m.Decl_dkd,
                                          {QStringLiteral("G212"), QStringLiteral("VIDTRANS")}));
        EXPECT_EQ(text(m.Decl, "G181"), QStringLiteral("A001AA;B002BB"))
            << "the countries print on the supplement only";
        // A001AA with T1 and T2 counts 1 + 2 = 3, B002BB counts 1, and the row with MTHTRANS 1
        // adds nothing: 4.
        EXPECT_EQ(text(m.Decl, "G180"), QStringLiteral("4"))
            << "3 for a truck with two trailers, none for the pipeline";
        // The two numbered rows of box 18 carry RU and BY; as they differ, neither code can stand
        // for both and 99 is written.
        EXPECT_EQ(text(m.Decl, "G182"), QStringLiteral("99")) << "vehicles of two countries";
        EXPECT_EQ(text(m.Decl, "G211"), QStringLiteral("C003CC"));
        // Both the sheet and the row of box 21 hold DE beforehand, so an empty field proves that
        // the writer cleared it. A null and an empty QString compare equal, so this check does not
        // tell them apart.
        EXPECT_EQ(text(m.Decl, "G212"), QString()) << "VIDTRANS 71 clears the nationality of box 21";
        // fill() has released its own lock by now, so a lock still set here would be one the
        // writer left behind.
        EXPECT_FALSE(m.ChangeLock());

        // box 44 of every goods item
        ASSERT_TRUE(RegenerateG44Texts());
        // Both goods items are expected to be filled by the one call. Item 1 has its two documents
        // joined by CR LF, although the row of item 2 was inserted between them.
        EXPECT_EQ(goodsColumn(m.Doblist, "G44Print"),
                  (QStringList{QStringLiteral("01011 K-1\r\n03011 D-1"), QStringLiteral("02011 C-2")}));

        // box 31: containers and their count, the quantity sum, the energy text
        ASSERT_TRUE(GenerateAndWriteTexts(QStringLiteral("DCLDINFO"), m.DCLDINFO,
                                          {QStringLiteral("TYP_NGR"), QStringLiteral("IND_TEXT")}));
        // The text is IND_TEXT, the number of rows, then their TEXT1 values: 12, 2, and MSKU1,
        // MSKU2. G3160 below holds the same count by itself.
        EXPECT_EQ(goodsColumn(m.Doblist, "G3161"),
                  (QStringList{QStringLiteral("12 2: MSKU1, MSKU2"), QString()}));
        EXPECT_EQ(goodsColumn(m.Doblist, "G3160"), (QStringList{QStringLiteral("2"), QString()}));
        // Item 1 sums its two rows of TYP_NGR 10: 5 + 2.5 = 7.5. Item 2 started with 9 and has no
        // such rows, so the old value must go.
        EXPECT_EQ(goodsColumn(m.Doblist, "G3110_2"), (QStringList{QStringLiteral("7.5"), QString()}));
        // The row 201 brings 120 and the row 202 brings 0, and a zero amount gets no phrase, so
        // the "отдано" part is absent. The text stored earlier for item 2 is emptied.
        EXPECT_EQ(goodsColumn(m.Doblist, "G31_91"),
                  (QStringList{QStringLiteral("Принято 120 тыс. кВт.ч."), QString()}));

        // packages: the sign, the places by pallets, and no rows
        ASSERT_TRUE(GenerateAndWriteTexts(QStringLiteral("PK"), m.PK,
                                          {QStringLiteral("PKSIGN"), QStringLiteral("PKKOLVO")}));
        // An item without package rows still gets a sign, 0, while its places and its text stay
        // empty in the next two checks.
        EXPECT_EQ(goodsColumn(m.Doblist, "G3110"), (QStringList{QStringLiteral("2"), QStringLiteral("0")}));
        EXPECT_EQ(goodsColumn(m.Doblist, "G311"), (QStringList{QStringLiteral("2"), QString()}));
        // The row of sign 2 prints as kind, dash, count and description; the row of sign 3 prints
        // its count before the kind, "-2/PX", and has no description.
        EXPECT_EQ(goodsColumn(m.Doblist, "G313"),
                  (QStringList{QStringLiteral("CT-5 короб, -2/PX"), QString()}));

        // the adjustment: only groups whose correction marks say so
        KdtCorrectionQueries().AnyCorrected = [this](const QString &nd, int npp, int g32,
                                                     const QStringList &names) {
            // Scans from the first row at each call, since the cursor may stand anywhere after the
            // previous one. A row matches when number, adjustment and goods item are equal and its
            // field name is among those the writer asks about, in whatever letter case.
            for (m.correct->First(); !m.correct->Eof(); m.correct->Next())
                if (text(m.correct, "ND") == nd &&
                    m.correct->FieldByName(QStringLiteral("NPP"))->AsInteger() == npp &&
                    m.correct->FieldByName(QStringLiteral("G32"))->AsInteger() == g32 &&
                    names.contains(text(m.correct, "FIELDNAME"), Qt::CaseInsensitive))
                    return true;
            // No mark for this group: the writer then has to leave the stored text as it is.
            return false;
        };
        // Adjustment 2 is the one with a correction mark and package rows, so it must be current
        // when the writer starts.
        ASSERT_TRUE(m.kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{s_nd, 2}));
        ASSERT_TRUE(GenerateAndWriteTexts(QStringLiteral("KDT_PK"), m.kdt_pk,
                                          {QStringLiteral("PKSIGN"), QStringLiteral("PKKOLVO")}));
        // The mark G31_2Hash exists for goods item 1 alone, so its text is rebuilt from the row CT
        // with count 9, and item 2 keeps the old word.
        EXPECT_EQ(goodsColumn(m.kdt_dob, "G313", 2),
                  (QStringList{QStringLiteral("CT-9 короб"), QStringLiteral("старый")}))
            << "goods item 2 has no package correction";
        EXPECT_EQ(goodsColumn(m.kdt_dob, "G313", 1),
                  (QStringList{QStringLiteral("старый"), QStringLiteral("старый")}))
            << "the other adjustment is left alone";
    }

private:
    void fill()
    {
        m.Decl->Open();
        // Tables that are already active are skipped, so the ones opened along with the
        // declaration are not opened twice.
        for (TcdsTable *t : {m.kdt, m.kdt_dob, m.correct, m.Decl_dkd, m.Decl_G44, m.DCLDINFO, m.PK, m.kdt_pk})
            if (!t->Active())
                t->Open();
        // Held while the rows are added and released by the PopChangeLock at the end; the two must
        // stay paired, or the later check of ChangeLock() fails.
        m.PushChangeLock(true);
        // G212 is preset to DE so that its clearing by the transport writer can be seen.
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd},
                                      {QStringLiteral("G05"), 2},
                                      {QStringLiteral("TYP_DCL"), 40},
                                      {QStringLiteral("G212"), QStringLiteral("DE")}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_nd}});
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), 1}});
        // goods item 2 has no rows of the quantity and the energy: what an
        // earlier run left there goes (the walk asks no query of it)
        TDmWorkplace::append(m.Doblist,
                             {{QStringLiteral("ND"), s_nd},
                              {QStringLiteral("G32"), 2},
                              {QStringLiteral("G3110_2"), QStringLiteral("9")},
                              {QStringLiteral("G31_91"), QStringLiteral("Принято 1 тыс. кВт.ч.")}});
        // Two adjustments with two goods items each give four rows, all with the same old text.
        // Whichever row a writer touches by mistake shows up as a changed word.
        for (int npp : {1, 2}) {
            TDmWorkplace::append(m.kdt, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("NPP"), npp}});
            for (int g32 : {1, 2})
                TDmWorkplace::append(m.kdt_dob, {{QStringLiteral("ND"), s_nd},
                                                 {QStringLiteral("NPP"), npp},
                                                 {QStringLiteral("G32"), g32},
                                                 {QStringLiteral("G313"), QStringLiteral("старый")}});
        }
        // The single correction mark: adjustment 2, goods item 1.
        TDmWorkplace::append(m.correct, {{QStringLiteral("ND"), s_nd},
                                         {QStringLiteral("NPP"), 2},
                                         {QStringLiteral("G32"), 1},
                                         {QStringLiteral("FIELDNAME"), QStringLiteral("G31_2Hash")}});
        const auto dkd = [&](const char *ngr, const char *number, const char *country, const char *vid,
                             const char *t1, const char *t2, const char *method) {
            TDmWorkplace::append(m.Decl_dkd, {{QStringLiteral("ND"), s_nd},
                                              {QStringLiteral("NGR"), QLatin1String(ngr)},
                                              {QStringLiteral("NTRANS"), QLatin1String(number)},
                                              {QStringLiteral("G212"), QLatin1String(country)},
                                              {QStringLiteral("VIDTRANS"), QLatin1String(vid)},
                                              {QStringLiteral("NTRANS1"), QLatin1String(t1)},
                                              {QStringLiteral("NTRANS2"), QLatin1String(t2)},
                                              {QStringLiteral("MTHTRANS"), QLatin1String(method)}});
        };
        dkd("18", "A001AA", "RU", "30", "T1", "T2", "");
        dkd("18", "B002BB", "BY", "30", "", "", "");
        // A row with a transport method but no vehicle number; it must add neither a name to G181
        // nor a unit to G180.
        dkd("18", "", "", "", "", "", "1");
        dkd("21", "C003CC", "DE", "71", "", "", "");
        // GR_DOC is the first two characters of the code, so "01011" is stored with the group
        // "01".
        const auto g44 = [&](int g32, const char *code, const char *number) {
            TDmWorkplace::append(m.Decl_G44, {{QStringLiteral("ND"), s_nd},
                                              {QStringLiteral("G32"), g32},
                                              {QStringLiteral("GR_DOC"), QString::fromLatin1(code).left(2)},
                                              {QStringLiteral("G441"), QLatin1String(code)},
                                              {QStringLiteral("G442"), QString::fromUtf8(number)}});
        };
        g44(1, "01011", "K-1");
        g44(2, "02011", "C-2");
        g44(1, "03011", "D-1");
        // These rows belong to goods item 1 without exception; item 2 is the case with nothing to
        // summarise.
        const auto info = [&](const char *typ, const char *ind, const char *text, double kolvo,
                              const char *edi) {
            TDmWorkplace::append(m.DCLDINFO, {{QStringLiteral("ND"), s_nd},
                                              {QStringLiteral("G32"), 1},
                                              {QStringLiteral("NGR"), QStringLiteral("31")},
                                              {QStringLiteral("TYP_NGR"), QLatin1String(typ)},
                                              {QStringLiteral("IND_TEXT"), QLatin1String(ind)},
                                              {QStringLiteral("TEXT1"), QLatin1String(text)},
                                              {QStringLiteral("KOLVO"), kolvo},
                                              {QStringLiteral("CODE_EDI"), QLatin1String(edi)}});
        };
        info("03", "12", "MSKU1", 0, "");
        info("03", "12", "MSKU2", 0, "");
        info("10", "", "", 5, "");
        info("10", "", "", 2.5, "");
        info("02", "201", "", 120, "246");
        info("02", "202", "", 0, "246");
        const auto pk = [&](TcdsTable *t, int npp, const char *sign, const char *vid, double count) {
            QVariantMap row = {{QStringLiteral("ND"), s_nd},
                               {QStringLiteral("G32"), 1},
                               {QStringLiteral("PKSIGN"), QLatin1String(sign)},
                               {QStringLiteral("PKVID"), QLatin1String(vid)},
                               {QStringLiteral("PKKOLVO"), count},
                               {QStringLiteral("PKINF"), QStringLiteral("короб")}};
            // Rows for PK pass 0 and get no NPP; the row for kdt_pk passes its adjustment number.
            if (npp)
                row.insert(QStringLiteral("NPP"), npp);
            // A row of sign 3 is stored without a description, which is why its part of the text
            // ends at "PX".
            if (QString::fromLatin1(sign) == u"3")
                row.remove(QStringLiteral("PKINF"));
            TDmWorkplace::append(t, row);
        };
        pk(m.PK, 0, "2", "CT", 5);
        pk(m.PK, 0, "3", "PX", 2);
        pk(m.kdt_pk, 2, "2", "CT", 9);
        m.PopChangeLock();
    }

    static QString text(TDataSet *t, const char *name)
    {
        return t->FieldByName(QLatin1String(name))->AsString();
    }

    // The column of the declaration's goods rows (of one adjustment) by goods number, read back from the
    // database.
    QStringList goodsColumn(TcdsTable *goods, const char *name, int npp = 0)
    {
        // The adjustment is made current before its goods are reread; the loop below still
        // compares NPP, so rows of another adjustment cannot slip into the list.
        if (npp) {
            EXPECT_TRUE(m.kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{s_nd, npp}));
        }
        // Without rereading, the checks could pass on values that reached the dataset but not the
        // database.
        goods->RefreshTable(true);
        QList<QPair<int, QString>> rows;
        for (goods->First(); !goods->Eof(); goods->Next())
            if (text(goods, "ND") == s_nd &&
                (!npp || goods->FieldByName(QStringLiteral("NPP"))->AsInteger() == npp))
                rows.append({goods->FieldByName(QStringLiteral("G32"))->AsInteger(), text(goods, name)});
        // Pairs sort by goods number first, so the expected lists do not depend on the order in
        // which SQLite or PostgreSQL returns rows.
        std::sort(rows.begin(), rows.end());
        QStringList values;
        for (const auto &r : rows)
            values.append(r.second);
        return values;
    }

    Tdm &m;
    QStringList m_print;
    QStringList m_other;
};

TEST(PrintWritersDb, TheWritersFillTheirFieldsFromTheDeclarationsRows)
{
    TDmWorkplace w;
    // The temporary is destroyed at the end of this statement, before the workplace it refers to.
    TWritersScenario(w).run();
}

TEST(PrintWritersDbPg, TheWritersFillTheirFieldsFromTheDeclarationsRows)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace so that it is destroyed after it: locals go in reverse order,
    // and the workplace must let go of the database first.
    TPgDataDatabase database("pw_data_");
    TDmWorkplace w(database.Configure());
    TWritersScenario(w).run();
}

} // namespace

namespace {

// A goods table the database refuses to update: the writers' batch fails when
// it is sent, and the failure reaches the caller instead of ending the program.
TEST(PrintWritersDb, AFailedBatchOfTheGoodsReachesTheCaller)
{
    TDmWorkplace w;
    Tdm &m = *w.dm;
    m.Decl->Open();
    if (!m.PK->Active())
        m.PK->Open();
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("TYP_DCL"), 40}});
    TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_nd}});
    // Both goods items get a package row, so the writer has a changed text to send for each.
    for (int g32 : {1, 2}) {
        TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_nd}, {QStringLiteral("G32"), g32}});
        TDmWorkplace::append(m.PK, {{QStringLiteral("ND"), s_nd},
                                    {QStringLiteral("G32"), g32},
                                    {QStringLiteral("PKSIGN"), QStringLiteral("2")},
                                    {QStringLiteral("PKVID"), QStringLiteral("CT")},
                                    {QStringLiteral("PKKOLVO"), 5},
                                    {QStringLiteral("PKINF"), QStringLiteral("короб")}});
    }
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_nd));
    // Created from the goods table's own dataset, so that the trigger lands in the database the
    // writer updates.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.Doblist);
    // Set up after the rows are in place. The trigger aborts any UPDATE of DOBLIST with an error,
    // in SQLite's own syntax, so this test has no PostgreSQL twin.
    q->SetSQLText(QStringLiteral("CREATE TRIGGER pw_refuse BEFORE UPDATE ON DOBLIST BEGIN "
                                 "SELECT RAISE(ABORT, 'refused'); END"));
    q->ExecSQL();
    auto pool = CreatePrintTextPool();
    EXPECT_ANY_THROW(WritePackageTexts(false, false, *pool));
    EXPECT_FALSE(m.ChangeLock()) << "the lock goes with the writer";
    // A goods row left in edit state would carry the refused values into the next post.
    EXPECT_EQ(m.Doblist->State(), dsBrowse);
}

} // namespace
