// SPDX-License-Identifier: GPL-3.0-or-later
// The party texts, the transport numbers and the stored supplement of a
// declaration kept in the workplace's databases: SQLite, and the PostgreSQL
// server of the test run; the additional information of box 31 that the
// vehicle cards fill, and the transport texts of the list's copy. What the
// routines write is read back from the database.
#include "declaration/tests/cardfill_fixture.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/list_fixture.h"

#include "calc/tests/storedrows.h"
#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/main/copymanager.h"
#include "declaration/model/dd.h"
#include "declaration/model/declcopy.h"
#include "declaration/model/outtypes.h"
#include "framework/menus/tbitem.h"

#include "printing/supplements/allprinttext.h"
#include "printing/supplements/outsidetexts.h"
#include "printing/supplements/partytexts.h"
#include "printing/supplements/transportnumbers.h"
#include "printing/tests/boxtexts_fixture.h"
#include "printing/tests/supplementfakes.h"
#include "tests/support/dialoganswers.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

namespace {

const QString s_dbNd = QStringLiteral("10702020/100125/0000051");

// The same steps for whichever database the workplace was set up with: run() fills the tables,
// calls the routines in turn and reads the results back with queries. The steps build on one
// another, so the counts expected later depend on what earlier steps removed or copied.
class TSupplementsScenario
{
public:
    // Keeps a copy of the global program settings, which run() changes; the destructor puts them
    // back, also after an ASSERT has left run() early.
    explicit TSupplementsScenario(TDmWorkplace &w) : m(*w.dm), m_w(w), m_other(ProgramSettings()) {}
    ~TSupplementsScenario() { ProgramSettings() = m_other; }

    void run()
    {
        fill();
        // The update calls that follow are given no declaration number, so the declaration has to
        // be the current one first.
        ASSERT_TRUE(m.LocateDecl(s_dbNd));

        // the party texts reach the database
        SetListValue(ProgramSettings(), QStringLiteral("ГоловнаяНаОднойСтроке2011"), QStringLiteral("Да"));
        UpdatePartyPrintTexts(99, false);
        UpdateAddressTexts(99);
        // The three lines trace back to fill(): G142A and G143A joined on one line, as the setting
        // above asks; then G142; then the code from G1431, the country's name and the city from
        // G143.
        EXPECT_EQ(stored(m.decl_reg, "G14"),
                  "ГОЛОВНАЯ, БЕРЛИН\r\nООО РОМАШКА\r\nRU, Российская Федерация, МОСКВА")
            << "the country named from the reference";
        // The bottom part is G144C alone.
        EXPECT_EQ(stored(m.decl_reg, "G14bottom"), "7700000000");
        // Made from G023POST and G023CITY, joined with a comma.
        EXPECT_EQ(stored(m.Decl, "G023"), "123456, ПАРИЖ");

        // the numbers of box 18, and the repeats within a box
        EXPECT_EQ(TransportNumbersText(s_dbNd).toStdString(), "A001AA/T1,T2;A001AA");
        // This declaration has a row of box 18 but was never made current, so the numbers are
        // found by the number passed in.
        EXPECT_EQ(TransportNumbersText(QStringLiteral("ДРУГАЯ")).toStdString(), "A001AA")
            << "any declaration";
        QStringList list;
        // With true, records without a number count as repeats as well: box 18 has two of them,
        // which gives "18=", and A001AA twice, which gives "18=A001AA". The list is sorted because
        // the order of the answer is not part of the check.
        EXPECT_TRUE(FindDuplicateTransportNumbers(s_dbNd, list, true));
        list.sort();
        EXPECT_EQ(list, (QStringList{QStringLiteral("18="), QStringLiteral("18=A001AA")}));
        // With false the empty numbers are left out. The same list is passed again, so the check
        // also shows that its former contents are replaced.
        EXPECT_TRUE(FindDuplicateTransportNumbers(s_dbNd, list, false));
        EXPECT_EQ(list, QStringList{QStringLiteral("18=A001AA")});
        {
            // Lives for this one call, so that a question asked during the removal is answered and
            // the next step starts with answers of its own.
            TDialogAnswers answers;
            EXPECT_TRUE(RemoveDuplicateTransportNumbers(s_dbNd));
        }
        // fill() made five rows, four of box 18 and one of box 21; less the one repeat that leaves
        // four.
        EXPECT_EQ(m_w.count(m.Decl_dkd, s_dbNd), 4) << "one repeat went, the records without a number stay";
        // The other declaration holds the same number in the same box and must keep its row.
        EXPECT_EQ(m_w.count(m.Decl_dkd, QStringLiteral("ДРУГАЯ")), 1);

        // box 18 replaces box 21 in one go
        {
            TDialogAnswers answers;
            // Queued before the copy, which asks what to do with the row already in box 21.
            answers.answer(3); // "Очистить графу"
            CopyGraph18ToGraph21(s_dbNd);
        }
        // Box 18 has three rows after the removal: A001AA and the two without a number. They
        // replace the C003CC of box 21, so both boxes end with three; had they been added to it,
        // box 21 would have four.
        EXPECT_EQ(countBox("21"), 3);
        EXPECT_EQ(countBox("18"), 3);

        // the supplement
        TFakeBoxTexts fakes;
        // The remaining boxes get no factory, so the expected supplement consists of box 18 and
        // the goods box 31 alone.
        fakes.only({"TG18PrintText", "TG31PrintText"});
        fakes.texts[QStringLiteral("TG18PrintText")] = QStringLiteral("гр.\t18");
        RebuildDeclOutsideText(s_dbNd);
        // The tab of the text set above arrives as a space, an empty line parts the pieces, and
        // box 31 is asked once for each of the two goods items.
        EXPECT_EQ(stored(m.Decl, "OUTSIDE"), "гр. 18\r\n\r\n31:1\r\n\r\n31:2");
        EXPECT_TRUE(IsOutsideTextGenerated(false));
    }

private:
    void fill()
    {
        m.Decl->Open();
        // Tables that the workplace already has open are left as they are.
        for (TcdsTable *t : {m.decl_reg, m.Decl_dkd, m.Doblist})
            if (!t->Active())
                t->Open();
        // Held over the appends that follow and released before the direct INSERT; the push and
        // the pop have to stay paired.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_dbNd},
                                      {QStringLiteral("TYP_DCL"), 40},
                                      {QStringLiteral("G07"), QStringLiteral("10702020/100125/0000051")},
                                      {QStringLiteral("G142A"), QStringLiteral("ГОЛОВНАЯ")},
                                      {QStringLiteral("G143A"), QStringLiteral("БЕРЛИН")},
                                      {QStringLiteral("G142"), QStringLiteral("ООО РОМАШКА")},
                                      {QStringLiteral("G143"), QStringLiteral("МОСКВА")},
                                      {QStringLiteral("G144C"), QStringLiteral("7700000000")}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), s_dbNd},
                                          {QStringLiteral("G1431"), QStringLiteral("RU")},
                                          {QStringLiteral("G023POST"), QStringLiteral("123456")},
                                          {QStringLiteral("G023CITY"), QStringLiteral("ПАРИЖ")}});
        // These two items are what gives the supplement its parts "31:1" and "31:2".
        for (int g32 : {1, 2})
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_dbNd}, {QStringLiteral("G32"), g32}});
        const auto dkd = [&](const char *ngr, const char *number, const char *t1, const char *t2) {
            TDmWorkplace::append(m.Decl_dkd, {{QStringLiteral("ND"), s_dbNd},
                                              {QStringLiteral("NGR"), QLatin1String(ngr)},
                                              {QStringLiteral("NTRANS"), QLatin1String(number)},
                                              {QStringLiteral("NTRANS1"), QLatin1String(t1)},
                                              {QStringLiteral("NTRANS2"), QLatin1String(t2)}});
        };
        // The rows behind the expected "A001AA/T1,T2;A001AA": the first has both further numbers,
        // the second repeats the main number without them, the next two have no number and do not
        // show in the text, and the row of box 21 does not belong to it.
        dkd("18", "A001AA", "T1", "T2");
        dkd("18", "A001AA", "", "");
        dkd("18", "", "", "");
        dkd("18", "", "", "");
        dkd("21", "C003CC", "", "");
        m.PopChangeLock();
        // In the statement %0 becomes the table's name and %1 onwards the names of the list,
        // written as this table's database needs them. The same numbering is used in the queries
        // below.
        const TSchemaSqlNames names(m.Decl_dkd);
        m_w.exec(m.Decl_dkd,
                 names.Text(QStringLiteral("INSERT INTO %0 (%1, %2, %3) VALUES ('ДРУГАЯ', '18', 'A001AA')"),
                            {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("NTRANS")}));
    }

    // The field of the declaration's row as the database holds it.
    std::string stored(TcdsTable *table, const char *field)
    {
        // Asks the database with a query of its own, so a value that was changed in the open table
        // but never saved does not pass for a stored one.
        const TSchemaSqlNames names(table);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        // The names are already quoted for the database when the statement is put together, so the
        // query is to leave the quotes as they are.
        q->ConvertQuotes = false;
        q->SetSQLText(names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"),
                                 {QLatin1String(field), QStringLiteral("ND")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_dbNd);
        q->Open();
        // A missing row gives a text of its own, so that in a failure it cannot be mistaken for an
        // empty field.
        return q->IsEmpty() ? std::string("<no row>") : q->Fields(0)->AsString().toStdString();
    }
    int countBox(const char *box)
    {
        // Counts the rows of one box of the declaration, whereas m_w.count() used above takes the
        // boxes together.
        const TSchemaSqlNames names(m.Decl_dkd);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.Decl_dkd);
        q->ConvertQuotes = false;
        q->SetSQLText(names.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :NGR"),
                                 {QStringLiteral("ND"), QStringLiteral("NGR")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_dbNd);
        q->ParamByName(QStringLiteral("NGR"))->SetValue(QString::fromLatin1(box));
        q->Open();
        return q->Fields(0)->AsInteger();
    }

    Tdm &m;
    TDmWorkplace &m_w;
    // The program settings as they were before the scenario.
    QStringList m_other;
};

TEST(SupplementsDb, PartyTextsTransportNumbersAndTheSupplementAreStored)
{
    TDmWorkplace w;
    // The scenario is a temporary that ends with this statement, so the settings are restored
    // while the workplace still exists.
    TSupplementsScenario(w).run();
}

TEST(SupplementsDbPg, PartyTextsTransportNumbersAndTheSupplementAreStored)
{
    DECLDESK_REQUIRE_PG();
    // Declared before the workplace and therefore destroyed after it: the workplace must be done
    // with the database before that goes away.
    TPgDataDatabase database("sup_data_");
    TDmWorkplace w(database.Configure());
    TSupplementsScenario(w).run();
}

// The stored rows of the statement (its names quoted for the table's database) for the declaration.
QStringList SupplementsDbRows(TcdsTable *table, const QString &sql, const QStringList &names,
                              const QString &nd)
{
    // A row comes back as one string with its columns parted by a space, as in "A001AA B002BB".
    // The statement has to contain :ND, which takes the declaration's number.
    return StoredRowTexts(table, TSchemaSqlNames(table).Text(sql, names), nd);
}

// Three vehicle cards of one goods item whose descriptions do not fit box 31
// together: the first stays in the box, the other two go to its supplement,
// which, on one line, replaces the goods item's traditional name in the
// additional information of graph 31 in records of 250 characters; the
// records of other kinds stay.
void SupplementsDbCardFill(TDmWorkplace &w)
{
    Tdm &m = *w.dm;
    TCardFillRun fill;
    fill.options.separator = QStringLiteral("\r\n");
    // A copy, taken before InstallOutsideTexts() is called. The guard puts it back on leaving the
    // function, also after a failed ASSERT, so the services do not stay changed for other tests.
    const TDeclListServices list = DeclListServices();
    const auto restore = qScopeGuard([&list] { DeclListServices() = list; });
    InstallOutsideTexts();
    m.Decl->Open();
    m.PushChangeLock(true);
    TDmWorkplace::append(m.Decl,
                         {{QStringLiteral("ND"), s_dbNd}, {QStringLiteral("G542"), QDate(2025, 1, 10)}});
    m.PopChangeLock();
    ASSERT_TRUE(m.LocateDecl(s_dbNd));
    TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_dbNd}, {QStringLiteral("G32"), 1}});
    if (!m.DCLDINFO->Active())
        m.DCLDINFO->Open();
    // Earlier records of two kinds for the same goods item: "ПРЕЖНИЙ 01" must be gone after the
    // filling and "ПРЕЖНИЙ 03" must survive it.
    for (const char *kind : {"01", "03"})
        TDmWorkplace::append(m.DCLDINFO, {{QStringLiteral("ND"), s_dbNd},
                                          {QStringLiteral("G32"), 1},
                                          {QStringLiteral("NGR"), QStringLiteral("31")},
                                          {QStringLiteral("TYP_NGR"), QLatin1String(kind)},
                                          {QStringLiteral("G32G"), 0},
                                          {QStringLiteral("TEXT1"), QStringLiteral("ПРЕЖНИЙ %1").arg(kind)}});
    TcdsTable *cards = dd->CardTs;
    if (!cards->Active())
        cards->Open();
    // The model is 13 characters repeated seven times, 91 in all, so two cards bring 182
    // characters by their models alone. The numbers JT1 to JT3 tell later which card went where.
    for (int npp = 1; npp <= 3; ++npp) {
        cards->Append();
        cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
        cards->FieldByName(QStringLiteral("NAMEMRKCAR"))->SetAsString(QStringLiteral("TOYOTA"));
        cards->FieldByName(QStringLiteral("MODEL"))->SetAsString(QStringLiteral("LAND CRUISER ").repeated(7));
        cards->FieldByName(QStringLiteral("VIN"))->SetAsString(QStringLiteral("JT%1").arg(npp));
        cards->Post();
    }

    // The cards are posted and the goods item exists by now; the texts read below come from this
    // call.
    dd->FillDeclFromCards(QStringLiteral("-1"));

    // The declaration has one goods item, so the first row is the one wanted. value(0) gives an
    // empty string when there is no row, and the expectations then fail without an index out of
    // range.
    const auto goods = [&m](const char *field) {
        return SupplementsDbRows(m.Doblist, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"),
                                 {QLatin1String(field), QStringLiteral("ND")}, s_dbNd)
            .value(0);
    };
    const QString box = goods("G312C"), supplement = goods("G312OUTSIDE");
    EXPECT_TRUE(box.contains(QStringLiteral("VIN:JT1")) && !box.contains(QStringLiteral("VIN:JT2")))
        << box.toStdString();
    // The line break after JT2 shows that the second and the third card are parted by the
    // separator set above. An ASSERT, because the rest is computed from this text.
    ASSERT_TRUE(supplement.contains(QStringLiteral("VIN:JT2\r\n")) &&
                supplement.contains(QStringLiteral("VIN:JT3")))
        << supplement.toStdString();
    // Works on a copy, since replace() changes the string it is called on and `supplement` is
    // const.
    const QString line = QString(supplement).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // Makes sure that the text really needs a second record; at 250 characters or fewer the split
    // would not be tested.
    ASSERT_GT(line.size(), 250);
    // For a line of 300 characters the records would hold 250 and 50. Exactly two records of kind
    // 01 are expected, so the line may not exceed 500 characters if the test data is changed.
    // Ordering by UNIQ within the kind puts the pieces in the order in which they were numbered.
    EXPECT_EQ(
        SupplementsDbRows(m.DCLDINFO,
                          QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = 1 AND %5 = '31' "
                                         "ORDER BY %1, %6"),
                          {QStringLiteral("TYP_NGR"), QStringLiteral("TEXT1"), QStringLiteral("ND"),
                           QStringLiteral("G32"), QStringLiteral("NGR"), QStringLiteral("UNIQ")},
                          s_dbNd),
        (QStringList{QStringLiteral("01 ") + line.left(250), QStringLiteral("01 ") + line.mid(250),
                     QStringLiteral("03 ПРЕЖНИЙ 03")}));
}

TEST(SupplementsDb, VehicleCardsPutBox31sSupplementIntoItsAdditionalInformation)
{
    TDmWorkplace w;
    SupplementsDbCardFill(w);
}

TEST(SupplementsDbPg, VehicleCardsPutBox31sSupplementIntoItsAdditionalInformation)
{
    DECLDESK_REQUIRE_PG();
    TPgDataDatabase database("sup_cards_");
    // Declared after the database, so that it is destroyed first.
    TDmWorkplace w(database.Configure());
    SupplementsDbCardFill(w);
}

// The list's copy command with the transport of boxes 18 and 21 chosen: the
// copy's transport texts are made again from its own rows, whatever the
// source's boxes held.
class SupplementsListCopy : public ::testing::Test, public TListWorkplace, public TListWindow
{
protected:
    // Shows no window: it reports success and sets the caller's pointer, when there is one, to
    // null, so that no stale value is left in it.
    class TContext : public TInterfacedObject<IZRNShowWindow>
    {
    public:
        HRESULT ShowWindow(int, IUnknown **window) override
        {
            if (window)
                *window = nullptr;
            return S_OK;
        }
    };
    void SetUp() override
    {
        // The class has to be registered before the server can create the module by its CLSID.
        RegisterCopyManagerClass();
        ASSERT_EQ(w.server->CreateModule(CLSID_ZRNCopyManager, m_manager.put()), S_OK);
        // Replaces the way the copy dialog is run: the lambda marks what is to be copied and
        // returns Accepted at once, so nothing waits for a user. The former runner is kept for
        // TearDown().
        m_runner = TfmCopy::SetRunner([](TfmCopy &dialog) {
            dialog.btnCheckAll()->click();
            dialog.cbCopyAsIs()->setChecked(true);
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override
    {
        // The window is closed first, while the test's runner is still in place, and then the
        // former runner returns.
        close();
        TfmCopy::SetRunner(m_runner);
    }

    // A member, so that it outlives the list window that is opened with a raw pointer to it.
    ComPtr<TContext> context = MakeCom<TContext>();

private:
    ComPtr<IZRNModule> m_manager;
    TfmCopy::TRunner m_runner;
};

TEST_F(SupplementsListCopy, TheCopysTransportTextsAreMadeFromItsRows)
{
    const TBoxTextsDb prints(w); // the program's prints with the shipped print order
    SetPunktFieldOrder(QStringLiteral("DECL_DKD"), QStringLiteral("NTRANS"));
    const QString nd = number(1);
    // The old texts agree with no row of the boxes. If the copy took them over from the source,
    // they would show up in the comparison at the end.
    declaration(
        nd, {{"TYP_DCL", 2}, {"G181", QStringLiteral("СТАРЫЙ 18")}, {"G211", QStringLiteral("СТАРЫЙ 21")}});
    insert(m.Doblist, {{"ND", nd}, {"G32", 1}});
    insert(m.Decl_dkd,
           {{"ND", nd}, {"NGR", QStringLiteral("18")}, {"UNIQ", 1}, {"NTRANS", QStringLiteral("A001AA")}});
    insert(m.Decl_dkd,
           {{"ND", nd}, {"NGR", QStringLiteral("21")}, {"UNIQ", 2}, {"NTRANS", QStringLiteral("B002BB")}});
    // Reopened so that the list window finds the declaration inserted above.
    m.Decl->Close();
    m.Decl->Open();
    TfmListGtd &window = openIn(static_cast<IZRNShowWindow *>(context.get()));
    // The copy command works on the list's current declaration, so the source is selected first.
    ASSERT_TRUE(window.List()->LocateND(nd));
    static_cast<TTBItem *>(window.Item(QStringLiteral("ToolButton3")))->Click();
    ProcessPendingEvents();

    // After the copy the current declaration should be the new one. If nothing was copied, its
    // number is still the source's, and the ASSERT prints the messages the program showed.
    const QString made = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    ASSERT_NE(made, nd) << answers.texts().join(u'|').toStdString();
    // Read from the database by the copy's number: G181 comes from the row of box 18 and G211 from
    // that of box 21, parted by the space between the columns.
    EXPECT_EQ(SupplementsDbRows(m.Decl, QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND"),
                                {QStringLiteral("G181"), QStringLiteral("G211"), QStringLiteral("ND")}, made),
              QStringList{QStringLiteral("A001AA B002BB")});
}

} // namespace
