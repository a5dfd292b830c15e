// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the declaration from the vehicle cards on the workplace's database
// (SQLite, and the run's PostgreSQL server for the instances named Pg).
#include "declaration/model/cardfill.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"

namespace {

// Runs the card filling end to end and looks at the result from two sides: counts and values read
// by SQL, and what the client tables show. SetUp builds a workplace with one declaration and swaps
// the settings dialog for a hook that hands over options and answers confirm, so a test sets both
// before it calls FillDeclFromCards. Test data goes in by goodsItem and then card, in that order,
// because a card carries no goods number of its own and belongs to the goods item that is current.
// The last lines run the whole suite once for each database kind.
const QString s_cfNd = QStringLiteral("10702020/100125/0000132");

// The parameter picks the database: true creates a PostgreSQL one, false leaves the workplace with
// its default.
class CardFillDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            DECLDESK_REQUIRE_PG();
            pg = std::make_unique<TPgDataDatabase>("cf_data_");
        }
        // Without a PostgreSQL database an empty function goes in, so nothing changes the
        // workplace's configuration.
        w = std::make_unique<TDmWorkplace>(pg ? pg->Configure() : std::function<void(IZRNConfig *)>{});
        m = w->dm.get();
        // The cards hold only codes; these reference rows supply the names the tests expect in the
        // texts, such as 20 for ЛЕГКОВОЙ and country 392 for JP and ЯПОНИЯ.
        ref.row(QStringLiteral("TipTs"), {{QStringLiteral("CODE"), QStringLiteral("20")},
                                          {QStringLiteral("NAME"), QStringLiteral("ЛЕГКОВОЙ")}});
        ref.row(QStringLiteral("TipTs"), {{QStringLiteral("CODE"), QStringLiteral("30")},
                                          {QStringLiteral("NAME"), QStringLiteral("ГРУЗОВОЙ")}});
        ref.row(QStringLiteral("TipDv"), {{QStringLiteral("CODE"), QStringLiteral("1")},
                                          {QStringLiteral("NAME"), QStringLiteral("БЕНЗИНОВЫЙ")}});
        ref.country(QStringLiteral("392"), QStringLiteral("JP"), QStringLiteral("ЯПОНИЯ"));
        m->Decl->Open();
        // Push and pop must stay paired around the append, so that the tests themselves run with
        // the lock released.
        m->PushChangeLock(true);
        TDmWorkplace::append(m->Decl,
                             {{QStringLiteral("ND"), s_cfNd}, {QStringLiteral("G542"), QDate(2025, 1, 10)}});
        m->PopChangeLock();
        ASSERT_TRUE(m->LocateDecl(s_cfNd));
        // The hook is global and the new one captures this fixture, so the old one is kept for
        // TearDown to put back.
        m_savedHook = DeclLoadSettingsHook();
        DeclLoadSettingsHook() = [this](TDeclLoadSettings &s) {
            ++asked;
            // The options are handed over even when confirm is false; a cancelled run therefore
            // differs from a confirmed one only in the answer.
            s = options;
            return confirm;
        };
    }
    void TearDown() override
    {
        // The hook goes first because it points into this fixture; the workplace is released
        // before the PostgreSQL database it works on.
        DeclLoadSettingsHook() = m_savedHook;
        w.reset();
        pg.reset();
    }
    // Leaves the new goods item current, which the card calls that follow depend on. The unit
    // decides which quantity a test can expect in G315C.
    void goodsItem(int g32, const QString &unit = QString())
    {
        TDmWorkplace::append(
            m->Doblist,
            {{QStringLiteral("ND"), s_cfNd}, {QStringLiteral("G32"), g32}, {QStringLiteral("G315CN"), unit}});
    }
    // A card of the current goods item.
    void card(const QVariantMap &values)
    {
        // Opened on first use, so a test that adds several cards keeps the same open table.
        TcdsTable *c = dd->CardTs;
        if (!c->Active())
            c->Open();
        c->Append();
        const QVariantMap base{{QStringLiteral("TIPTS"), QStringLiteral("20")},
                               {QStringLiteral("NAMEMRKCAR"), QStringLiteral("TOYOTA")},
                               {QStringLiteral("MODEL"), QStringLiteral("CAMRY")},
                               {QStringLiteral("VIN"), QStringLiteral("JT000001")},
                               {QStringLiteral("MINMASS"), 1500.0}};
        // The base values are written first and the caller's second, so a repeated field takes the
        // caller's value: {MODEL: RAV4} gives a TOYOTA RAV4 that still has VIN JT000001 and mass
        // 1500.
        for (const QVariantMap &set : {base, values})
            for (auto it = set.begin(); it != set.end(); ++it)
                c->FieldByName(it.key())->SetAsVariant(it.value());
        c->Post();
    }
    // Moves the goods list to the item asked for and leaves it there, so tables that follow the
    // goods list move as well.
    QString goodsText(int g32, const char *field)
    {
        m->Doblist->Locate(QStringLiteral("G32"), g32, {});
        return m->Doblist->FieldByName(QLatin1String(field))->AsString();
    }
    // Counts in the database through a query of its own, so neither the current goods item nor
    // rows held by the client table affect the number. The condition is pasted in as it stands and
    // must begin with " AND".
    int rows(TcdsTable *t, const QString &where = QString())
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        // The text quotes its identifiers and literals itself, and they have to reach the database
        // unchanged.
        q->ConvertQuotes = false;
        // Both arguments go into one arg call, which fills the places in a single pass; a percent
        // sign in the condition would not be taken for a place.
        q->SetSQLText(
            QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" = :ND%2").arg(t->TableName, where));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_cfNd);
        q->Open();
        return q->Fields(0)->AsInteger();
    }

    TDmSettings settings;
    std::unique_ptr<TPgDataDatabase> pg;
    TDialogAnswers answers;
    TTestRefData ref;
    // Declared after the database, the answers and the reference data, so it is also destroyed
    // before them.
    std::unique_ptr<TDmWorkplace> w;
    Tdm *m = nullptr;
    TDeclLoadSettings options;
    bool confirm = true;
    // Counts the calls of the dialog hook, to tell a refused run from one that never reached the
    // dialog.
    int asked = 0;

private:
    std::function<bool(TDeclLoadSettings &)> m_savedHook;
};

TEST_P(CardFillDb, DescriptionNamesTheCardsItemsInOrder)
{
    goodsItem(1);
    // The year is taken relative to today; a fixed one would change its distance from the current
    // date as time passes.
    const int year = QDate::currentDate().year();
    card({{QStringLiteral("GOD"), year - 4},
          {QStringLiteral("KUZOVTYPE"), QStringLiteral("СЕДАН")},
          {QStringLiteral("KUZOV"), QStringLiteral("K1")},
          {QStringLiteral("TIPDV"), QStringLiteral("1")},
          {QStringLiteral("MODDVIG"), QStringLiteral("2AR")},
          {QStringLiteral("NUMDVIG"), QStringLiteral("N5")},
          {QStringLiteral("OBDVIG"), 2494.0},
          {QStringLiteral("POWERKW"), 133.0},
          {QStringLiteral("AC"), true},
          {QStringLiteral("MEST"), 5},
          {QStringLiteral("WORK"), 12000}});
    // The comparison is exact, double spaces included. The type and engine codes appear as their
    // reference names, and TOYOTA, CAMRY and the VIN come from the base values of card.
    EXPECT_EQ(CardTsDescription(dd->CardTs, false).toStdString(),
              QStringLiteral(
                  "ЛЕГКОВОЙ АВТОМОБИЛЬ \"TOYOTA CAMRY\" %1 Г.В. СЕДАН КУЗОВ №K1  БЕНЗИНОВЫЙ ДВИГ. 2AR N5 "
                  "2494см3 133КВТ  VIN:JT000001 КОНД.ЗАПР.ХЛАД.R134А   П/МЕСТ:5  ПРОБЕГ:12000КМ")
                  .arg(year - 4)
                  .toStdString());
    // a recent or unknown year is a new vehicle; only type 20 is a car
    dd->CardTs->Edit();
    // With no year the text starts with НОВЫЙ and the year's place stays empty, which leaves two
    // spaces before "Г.В.". Type 30 gives ГРУЗОВОЙ without the word АВТОМОБИЛЬ.
    dd->CardTs->FieldByName(QStringLiteral("GOD"))->Clear();
    dd->CardTs->FieldByName(QStringLiteral("TIPTS"))->SetAsString(QStringLiteral("30"));
    EXPECT_TRUE(CardTsDescription(dd->CardTs, false)
                    .startsWith(QStringLiteral("НОВЫЙ ГРУЗОВОЙ \"TOYOTA CAMRY\"  Г.В.")));
    // Drops the edit, so the changed year and type are not stored.
    dd->CardTs->Cancel();
}

TEST_P(CardFillDb, CardsFillTheGoodsItemsVehiclesAndDocuments)
{
    options.fillCharacteristics = true;
    options.sumPower = true;
    goodsItem(1, QStringLiteral("КВТ"));
    // The two cards differ only in the invoice number, so they must share one characteristics row
    // while the vehicles stay separate.
    for (const char *invoice : {"INV-1", "INV-2"})
        card({{QStringLiteral("POWERKW"), 100.0},
              {QStringLiteral("POWERKW2"), 50.0},
              {QStringLiteral("IZGOTOV"), QStringLiteral("TOYOTA MOTOR")},
              {QStringLiteral("STRIZG"), QStringLiteral("392")},
              {QStringLiteral("F_STOIM"), 20000.0},
              {QStringLiteral("G442"), QString::fromUtf8(invoice)},
              {QStringLiteral("G443"), QDate(2025, 1, 5)},
              {QStringLiteral("NUMODOB"), QStringLiteral("ОТТС RU.01")}});
    goodsItem(2);
    card({{QStringLiteral("MODEL"), QStringLiteral("RAV4")}});

    dd->FillDeclFromCards(QStringLiteral("-1"));

    // Two vehicles of the first goods item and one of the second.
    EXPECT_EQ(rows(m->Decl_avt), 3);
    // 100 + 50 within one card gives 150; the second card has the same engines and does not raise
    // it to 300.
    EXPECT_EQ(goodsText(1, "G315C"), QStringLiteral("150")) << "the engines' powers add up";
    // The mass of one card, not the 3000 of both.
    EXPECT_EQ(goodsText(1, "G35"), QStringLiteral("1500"));
    EXPECT_EQ(goodsText(1, "G317IZG"), QStringLiteral("TOYOTA MOTOR"));
    EXPECT_EQ(goodsText(1, "G34"), QStringLiteral("JP"));
    EXPECT_EQ(goodsText(1, "G31_13"), QStringLiteral("ЯПОНИЯ"));
    EXPECT_EQ(goodsText(1, "G312C").count(QStringLiteral("VIN:JT000001")), 2) << "both descriptions";
    EXPECT_EQ(rows(m->TOVG, QStringLiteral(" AND \"G32\" = 1")), 1)
        << "one characteristics row for the same model";
    // The characteristics table follows the goods list, so the item is made current before the
    // table is read again.
    m->Doblist->Locate(QStringLiteral("G32"), 1, {});
    m->TOVG->Refresh();
    // Both cards are counted in the single row.
    EXPECT_EQ(m->TOVG->FieldByName(QStringLiteral("KOLVO"))->AsFloat(), 2.0);
    // graph 44 keeps the last card's invoice and one approval
    EXPECT_EQ(rows(m->Decl_G44, QStringLiteral(" AND \"G441\" = '04021'")), 1);
    // Together with the count above this shows that INV-1 is gone and not merely joined by INV-2.
    EXPECT_EQ(rows(m->Decl_G44, QStringLiteral(" AND \"G441\" = '04021' AND \"G442\" = 'INV-2'")), 1);
    EXPECT_EQ(rows(m->Decl_G44, QStringLiteral(" AND \"G441\" = '01191'")), 1);
    // The argument of the filling ends up in the declaration's Version field.
    EXPECT_EQ(m->Decl->FieldByName(QStringLiteral("Version"))->AsString(), QStringLiteral("-1"));

    // filled again: the vehicles are replaced, not added
    dd->FillDeclFromCards(QStringLiteral("-1"));
    // Adding instead of replacing would give 6.
    EXPECT_EQ(rows(m->Decl_avt), 3);
}

TEST_P(CardFillDb, CancelledOptionsOrClearingAloneChangeNothing)
{
    goodsItem(1);
    card({});
    confirm = false;
    dd->FillDeclFromCards(QStringLiteral("-1"));
    // Proves the dialog was asked, so the empty result below comes from its refusal.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rows(m->Decl_avt), 0);
    EXPECT_TRUE(m->Decl->FieldByName(QStringLiteral("Version"))->AsString().isEmpty());

    // ClearG31 without FillCharacteristics keeps the text already there
    confirm = true;
    options.clearG31 = true;
    m->Doblist->Edit();
    m->Doblist->FieldByName(QStringLiteral("G312C"))->SetAsString(QStringLiteral("ПРЕЖНИЙ ТЕКСТ"));
    m->Doblist->Post();
    dd->FillDeclFromCards(QStringLiteral("-1"));
    // Only the beginning is compared; text added after the old one is accepted.
    EXPECT_TRUE(goodsText(1, "G312C").startsWith(QStringLiteral("ПРЕЖНИЙ ТЕКСТ")));
}

TEST_P(CardFillDb, VehiclesWithoutACodeAreReportedAndListed)
{
    // The fixture adds no commodity codes to the reference data, so the search for this card's
    // characteristics finds nothing.
    options.matchCode = true;
    goodsItem(1);
    card({{QStringLiteral("OBDVIG"), 1998.0},
          {QStringLiteral("TIPDV"), QStringLiteral("1")},
          {QStringLiteral("KATEGTS"), QStringLiteral("M1")},
          {QStringLiteral("MAXMASS"), 2100.0},
          {QStringLiteral("POWERLS"), 150.0}});
    dd->FillDeclFromCards(QStringLiteral("-1"));
    // One message for the whole run, which names the goods item with its vehicle type, engine type
    // and power.
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(
        answers.texts()[0].contains(QStringLiteral("\r\nТовар № 1 (ЛЕГКОВОЙ/БЕНЗИНОВЫЙ/150 Л.С.)\r\n\r\n")));
    // the characteristics wait in the code list for the user
    dd->TSCODES->Refresh();
    EXPECT_EQ(dd->TSCODES->RecordCount(), 1);

    QStringList many;
    for (int i = 1; i <= 11; ++i)
        many << QStringLiteral("Товар № %1").arg(i);
    // The limit lies between 10 and 11: with 11 entries the warning gives just their number, with
    // 10 it still names the last one.
    EXPECT_EQ(UnmatchedCardsWarning(many),
              QStringLiteral("Не удалось подобрать код ТН ВЭД для 11 транспортных средств"));
    EXPECT_TRUE(UnmatchedCardsWarning(many.mid(0, 10)).contains(QStringLiteral("Товар № 10")));
}

TEST_P(CardFillDb, DocumentIsWrittenOncePerCodeNumberAndDate)
{
    goodsItem(1);
    const QDate date(2025, 1, 5);
    // The result tells whether a row was written, so the same call repeated must return false.
    EXPECT_TRUE(
        dd->AddG44Document(1, QStringLiteral("A-1"), date, QStringLiteral("04021"), false, {}, {}, {}, {}));
    EXPECT_FALSE(
        dd->AddG44Document(1, QStringLiteral("A-1"), date, QStringLiteral("04021"), false, {}, {}, {}, {}));
    // A missing date differs from a given one, so the same code and number make a second row.
    EXPECT_TRUE(
        dd->AddG44Document(1, QStringLiteral("A-1"), {}, QStringLiteral("04021"), false, {}, {}, {}, {}));
    EXPECT_EQ(rows(m->Decl_G44), 2);
    // The true argument first removes the rows of this code: both A-1 documents go and B-2 is left
    // alone.
    EXPECT_TRUE(
        dd->AddG44Document(1, QStringLiteral("B-2"), date, QStringLiteral("04021"), true, {}, {}, {}, {}));
    EXPECT_EQ(rows(m->Decl_G44), 1) << "a cleared code keeps only the new document";
    // The group is the first two digits of the code: 04021 gives 04.
    EXPECT_EQ(rows(m->Decl_G44, QStringLiteral(" AND \"GR_DOC\" = '04'")), 1);
}

// What the filling stores and what the goods item's tables show afterwards.
// Regression guard of the run's batching: the vehicles numbered as their
// cards without the table's numbering query, the goods list's details left
// behind during the walk and shown again at its end.
TEST_P(CardFillDb, VehiclesAreNumberedAsTheirCardsAndTheDetailsFollowAgain)
{
    options.fillCharacteristics = true;
    goodsItem(1);
    // Separate numbers and VINs let the stored rows be matched to their cards.
    for (int npp = 1; npp <= 2; ++npp)
        card({{QStringLiteral("NPP"), npp}, {QStringLiteral("VIN"), QStringLiteral("JT%1").arg(npp)}});
    goodsItem(2);
    card({{QStringLiteral("NPP"), 1}, {QStringLiteral("MODEL"), QStringLiteral("RAV4")}});

    dd->FillDeclFromCards(QStringLiteral("-1"));

    // Reads all goods items at once, which the vehicles' own table does not do because it follows
    // the current item.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m->Decl_avt);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT \"G32\", \"RECN\", \"MODEL\", \"ID\" FROM \"Decl_avt\" WHERE \"ND\" "
                                 "= :ND ORDER BY \"G32\", \"RECN\""));
    q->ParamByName(QStringLiteral("ND"))->SetValue(s_cfNd);
    q->Open();
    QStringList stored;
    for (q->First(); !q->Eof(); q->Next())
        stored << QStringLiteral("%1 %2 %3 %4")
                      .arg(q->Fields(0)->AsInteger())
                      .arg(q->Fields(1)->AsInteger())
                      .arg(q->Fields(2)->AsString(), q->Fields(3)->AsString());
    // The numbering starts again at 1 for the second goods item, and ID holds the card's VIN.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("1 1 CAMRY JT1"), QStringLiteral("1 2 CAMRY JT2"),
                                   QStringLiteral("2 1 RAV4 JT000001")}));
    // the vehicles' mark as their rule sets it, read back from the database
    m->Decl_avt->Refresh();
    for (m->Decl_avt->First(); !m->Decl_avt->Eof(); m->Decl_avt->Next()) {
        const TField *mark = m->Decl_avt->FieldByName(QStringLiteral("PRIMVC"));
        // Null and false are different here: the mark must have been set, and set to false.
        EXPECT_TRUE(!mark->IsNull() && !mark->AsBoolean());
    }
    // Walks the table as it stands, without a refresh, so it shows what the link to the goods list
    // has brought in. The table is left at its end.
    const auto shown = [](TcdsTable *t, const char *field) {
        QStringList out;
        for (t->First(); !t->Eof(); t->Next())
            out << t->FieldByName(QLatin1String(field))->AsString();
        return out;
    };
    // the run ends on the first goods item; its details show its rows
    EXPECT_EQ(m->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(), 1);
    EXPECT_EQ(shown(m->Decl_avt, "ID"), (QStringList{QStringLiteral("JT1"), QStringLiteral("JT2")}));
    EXPECT_EQ(shown(m->TOVG, "KOLVO"), QStringList{QStringLiteral("2")});
    EXPECT_EQ(shown(dd->CardTs, "NPP"), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // Moving to the other item must change the details by itself; if the link had stayed off after
    // the run, the rows of item 1 would still be shown.
    ASSERT_TRUE(m->Doblist->Locate(QStringLiteral("G32"), 2, {}));
    EXPECT_EQ(shown(m->Decl_avt, "MODEL"), QStringList{QStringLiteral("RAV4")});
    EXPECT_EQ(shown(m->TOVG, "G31_15_MOD"), QStringList{QStringLiteral("RAV4")});
}

INSTANTIATE_TEST_SUITE_P(Sqlite, CardFillDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, CardFillDb, ::testing::Values(true));

} // namespace
