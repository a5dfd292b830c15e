// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the other secondary documents on the workplace's database:
// SQLite, and the run's PostgreSQL server for the instances named Pg.
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/formulaparserfake.h"
#include "declaration/tests/refdata_fixture.h"

#include "data/client/cdstable.h"
#include "framework/util/strutils.h"

#include <QtCore/QLocale>

namespace {

const QString s_odrNd = QStringLiteral("10702020/100125/0000045");

// The parameter picks the database: false runs a test on SQLite, true on PostgreSQL. SetUp leaves
// one declaration stored and current either way.
class OtherDocRulesDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            DECLDESK_REQUIRE_PG();
            pg = std::make_unique<TPgDataDatabase>("odr_data_");
        }
        // Without a PostgreSQL database an empty function is passed, and the workplace keeps its
        // default one.
        w = std::make_unique<TDmWorkplace>(pg ? pg->Configure() : std::function<void(IZRNConfig *)>{});
        m = w->dm.get();
        m->Decl->Open();
        m->PushChangeLock(true);
        TDmWorkplace::append(m->Decl, {{QStringLiteral("ND"), s_odrNd},
                                       {QStringLiteral("G542"), QDate(2025, 1, 10)},
                                       {QStringLiteral("STATUS"), 5}});
        m->PopChangeLock();
        ASSERT_TRUE(m->LocateDecl(s_odrNd));
    }
    void TearDown() override
    {
        // The workplace uses the database, so it goes first. Resetting an empty pointer does
        // nothing, which covers the SQLite runs.
        w.reset();
        pg.reset();
    }
    static TField *f(TDataSet *t, const char *name) { return t->FieldByName(QLatin1String(name)); }
    // Reads one column over all rows in their current order, then returns to the bookmarked row,
    // so checks on the current row still hold afterwards.
    static QStringList column(TDataSet *t, const char *name)
    {
        QStringList list;
        const TBookmark at = t->GetBookmark();
        for (t->First(); !t->Eof(); t->Next())
            list << f(t, name)->AsString();
        t->GotoBookmark(at);
        return list;
    }
    // Writes 10, 20, 30 and so on into the mark field. The numbers are left to the table's own
    // rules, and the marks tell which row is which after renumbering.
    void addRows(TcdsTable *t, int n, const char *mark)
    {
        for (int i = 1; i <= n; ++i) {
            t->Append();
            if (mark)
                f(t, mark)->SetAsString(QString::number(i * 10));
            t->Post();
        }
    }

    // Declared before w so that it is also destroyed after it when TearDown has not reset them.
    std::unique_ptr<TPgDataDatabase> pg;
    TDialogAnswers answers;
    TTestRefData ref;
    std::unique_ptr<TDmWorkplace> w;
    // Borrowed from the workplace and valid only as long as w is.
    Tdm *m = nullptr;
};

TEST_P(OtherDocRulesDb, DeletingTheMiddleBillRenumbersAndKeepsTheNextOneCurrent)
{
    for (TcdsTable *t : {dd->RWNakl, dd->SMGS}) {
        SCOPED_TRACE(t->objectName().toStdString());
        t->Open();
        addRows(t, 3, "G02");
        EXPECT_EQ(column(t, "NPP"), (QStringList{"1", "2", "3"}));
        // Moves to the second bill, marked 20. Deleting it leaves 10 and 30, and 30 goes from
        // number 3 to 2.
        t->First();
        t->Next();
        t->Delete();
        EXPECT_EQ(column(t, "NPP"), (QStringList{"1", "2"}));
        EXPECT_EQ(f(t, "G02")->AsString(), QStringLiteral("30")) << "the former third bill stays current";
        EXPECT_EQ(f(t, "NPP")->AsInteger(), 2);
        // The update changes no value; it is run for its row count. 1 means that the database
        // itself holds the bill marked 30 under number 2, not just the open table.
        EXPECT_EQ(w->exec(t, QStringLiteral(
                                 "UPDATE \"%1\" SET \"G02\" = \"G02\" WHERE \"NPP\" = 2 AND \"G02\" = '30'")
                                 .arg(t->TableName)),
                  1)
            << "the new numbers are stored";
    }
}

TEST_P(OtherDocRulesDb, SmgsBillTakesTheGreatestNumberPlusOne)
{
    // The gap at 3 and 4 is deliberate: the next number is 5 + 1 = 6, where counting the rows
    // would give 4.
    for (int n : {1, 2, 5})
        w->exec(
            dd->SMGS,
            QStringLiteral("INSERT INTO \"SMGS\" (\"ND\", \"NPP\") VALUES ('%1', %2)").arg(s_odrNd).arg(n));
    dd->SMGS->Open();
    dd->SMGS->Append();
    EXPECT_EQ(f(dd->SMGS, "NPP")->AsInteger(), 6);
    dd->SMGS->Post();
}

// Two workplaces could both post the greatest number plus one.
TEST_P(OtherDocRulesDb, SmgsNumberTakenByAnotherWorkplaceIsTakenAgain)
{
    dd->SMGS->Open();
    dd->SMGS->Append();
    ASSERT_EQ(f(dd->SMGS, "NPP")->AsInteger(), 1);
    // Stored after Append has proposed 1 and before Post, which is the moment when two workplaces
    // collide. Post has to take 2 rather than fail or store a second 1.
    w->exec(dd->SMGS, QStringLiteral("INSERT INTO \"SMGS\" (\"ND\", \"NPP\") VALUES ('%1', 1)").arg(s_odrNd));
    dd->SMGS->Post();
    EXPECT_EQ(f(dd->SMGS, "NPP")->AsInteger(), 2);
    EXPECT_EQ(w->count(dd->SMGS, s_odrNd), 2);
}

TEST_P(OtherDocRulesDb, BackSideRowsAreNumberedAndGoWithTheirBill)
{
    dd->SMGS->Open();
    dd->SMGS->Append();
    dd->SMGS->Post();
    // The rows are added without opening their table here: it has to be open once the bill is
    // posted.
    addRows(dd->SMGSAdd, 3, "Cost");
    EXPECT_EQ(column(dd->SMGSAdd, "MainId"), (QStringList{"1", "2", "3"}));
    dd->SMGSAdd->First();
    dd->SMGSAdd->Delete();
    EXPECT_EQ(column(dd->SMGSAdd, "MainId"), (QStringList{"1", "2"}));
    // With 10 deleted, the row marked 20 moves up to number 1 and stays current.
    EXPECT_EQ(f(dd->SMGSAdd, "Cost")->AsString(), QStringLiteral("20")) << "the first row is current";
    dd->SMGS->Delete();
    EXPECT_EQ(w->count(dd->SMGSAdd, s_odrNd), 0);
}

TEST_P(OtherDocRulesDb, ApplicationLinesGoWithTheApplication)
{
    dd->Zayv->Open();
    dd->Zayv->Append();
    // The declaration's number is filled in at Append, before anything is posted.
    EXPECT_EQ(f(dd->Zayv, "ND")->AsString(), s_odrNd);
    dd->Zayv->Post();
    // Posting the application is enough to have its lines open; the test never opens them itself.
    EXPECT_TRUE(dd->Zayv_D->Active());
    addRows(dd->Zayv_D, 2, "G442");
    dd->UpMain->Open();
    dd->UpMain->Append();
    dd->UpMain->Post();
    EXPECT_TRUE(dd->UpDobl->Active());
    dd->UpDobl->Append();
    f(dd->UpDobl, "G32")->SetAsInteger(1);
    dd->UpDobl->Post();
    dd->Zayv->Delete();
    dd->UpMain->Delete();
    // Counted in the database after both parents are deleted, so lines left behind there would
    // show.
    EXPECT_EQ(w->count(dd->Zayv_D, s_odrNd), 0);
    EXPECT_EQ(w->count(dd->UpDobl, s_odrNd), 0);
}

TEST_P(OtherDocRulesDb, FavouritesArePerWorkplace)
{
    EXPECT_EQ(GetWorkplace(), QStringLiteral("01"));
    // An empty setting falls back to workplace 00.
    TDmSettings::set("ДекларантРабочееМесто", "");
    EXPECT_EQ(GetWorkplace(), QStringLiteral("00"));
    TcdsTable *kl = dd->KL54;
    kl->Open();
    kl->Append();
    // The mark is looked up by table name and GUID, so the GUID is kept to find the same row under
    // each workplace.
    const QString guid = NewGUIDString();
    f(kl, "GUID")->SetAsString(guid);
    f(kl, "G5441")->SetAsString(QStringLiteral("ИВАНОВ"));
    EXPECT_FALSE(f(kl, "PREFERIDO")->AsBoolean());
    kl->Post();

    // From here the mark belongs to workplace 03, although the row itself was entered under 00.
    TDmSettings::set("ДекларантРабочееМесто", "03");
    kl->Edit();
    f(kl, "PREFERIDO")->SetAsBoolean(true);
    kl->Post();
    EXPECT_TRUE(dd->IsFavourite(kl->TableName, guid));
    TDmSettings::set("ДекларантРабочееМесто", "00");
    EXPECT_FALSE(dd->IsFavourite(kl->TableName, guid)) << "workplace 00 has no mark";
    // The flag shown in a row depends on the current workplace, so the table is refreshed after
    // each switch, and the row is located again before it is read.
    kl->Refresh();
    ASSERT_TRUE(kl->Locate(QStringLiteral("GUID"), guid, {}));
    EXPECT_FALSE(f(kl, "PREFERIDO")->AsBoolean());
    TDmSettings::set("ДекларантРабочееМесто", "03");
    kl->Refresh();
    ASSERT_TRUE(kl->Locate(QStringLiteral("GUID"), guid, {}));
    EXPECT_TRUE(f(kl, "PREFERIDO")->AsBoolean());
    kl->Edit();
    // Clearing the flag under 03 takes away the mark that was set there.
    f(kl, "PREFERIDO")->SetAsBoolean(false);
    kl->Post();
    EXPECT_FALSE(dd->IsFavourite(kl->TableName, guid));
}

TEST_P(OtherDocRulesDb, DeletingTheOnlyInvoiceClearsTheInvoiceBit)
{
    TcdsTable *fct = dd->Factura;
    fct->Open();
    const auto invoice = [&](const char *num) {
        TDmWorkplace::append(fct, {{QStringLiteral("NUM"), QLatin1String(num)},
                                   {QStringLiteral("DAT"), QDate(2025, 1, 10)},
                                   {QStringLiteral("ND"), s_odrNd}});
        dd->SchetF->Append();
        f(dd->SchetF, "NPP")->SetAsInteger(1);
        f(dd->SchetF, "USLUGA")->SetAsString(QStringLiteral("Оформление"));
        dd->SchetF->Post();
    };
    invoice("1");
    invoice("2");
    ASSERT_TRUE(fct->Locate(QStringLiteral("NUM"), QStringLiteral("1"), {}));
    fct->Delete();
    // The bit must outlast the first delete, because invoice 2 still belongs to the declaration.
    EXPECT_EQ(f(m->Decl, "STATUS")->AsInteger(), 5) << "one of two invoices keeps the bit";
    ASSERT_TRUE(fct->Locate(QStringLiteral("NUM"), QStringLiteral("2"), {}));
    fct->Delete();
    // The last invoice is gone: 5 - 4 = 1, and the other bit is untouched.
    EXPECT_EQ(f(m->Decl, "STATUS")->AsInteger(), 1);
    // A separate query reads the status from the database, since the open table could show a
    // change that was not stored. The table holds a single declaration, so no condition is needed.
    std::unique_ptr<TcdsQuery> stored = TcdsQuery::CreateFromTable(m->Decl);
    stored->ConvertQuotes = false;
    stored->SetSQLText(QStringLiteral("SELECT * FROM \"%1\"").arg(m->Decl->TableName));
    stored->Open();
    EXPECT_EQ(stored->FieldByName(QStringLiteral("STATUS"))->AsInteger(), 1) << "stored with the delete";
    // The statement returns the number of rows it removed; 0 means that no line of either invoice
    // was left.
    EXPECT_EQ(w->exec(dd->SchetF, QStringLiteral("DELETE FROM \"SchetF\"")), 0)
        << "the service lines went too";
    EXPECT_EQ(w->count(fct, s_odrNd), 0);
}

TEST_P(OtherDocRulesDb, InvoiceFormulasReadTheDeclaration)
{
    TTestFormulaParserFactory parsers;
    dd->Factura->Open();
    TDmWorkplace::append(dd->Factura, {{QStringLiteral("NUM"), QStringLiteral("7")},
                                       {QStringLiteral("DAT"), QDate(2025, 1, 10)},
                                       {QStringLiteral("ND"), s_odrNd},
                                       {QStringLiteral("KURS_UE"), 95.5}});
    m->Doblist->Open();
    // The expected counts fit one item on the main sheet and up to three on each further one: 2 to
    // 4 items need one sheet more, 5 items need two.
    const struct
    {
        int items;
        int sheets;
    } cases[] = {{1, 0}, {2, 1}, {4, 1}, {5, 2}};
    // Kept across the cases, so each one adds only the missing items: 1, 1, 2 and 1. All five
    // remain for the formulas below.
    int items = 0;
    for (const auto &c : cases) {
        for (; items < c.items; ++items)
            TDmWorkplace::append(m->Doblist, {{QStringLiteral("ND"), s_odrNd},
                                              {QStringLiteral("G32"), items + 1},
                                              {QStringLiteral("G35"), 10.5},
                                              {QStringLiteral("G42"), 100},
                                              {QStringLiteral("G420"), QStringLiteral("USD")},
                                              {QStringLiteral("G3160"), QStringLiteral("3 ШТ")}});
        // Starts at -1 so that the expected 0 for a single item must have been written by the
        // call.
        double value = -1;
        bool found = false;
        dd->FctParserGetVar(QStringLiteral("list_gtd"), value, found);
        EXPECT_TRUE(found);
        EXPECT_EQ(value, c.sheets) << c.items << " goods items";
    }
    double value = 0;
    ASSERT_TRUE(dd->EvaluateInvoiceFormula(QStringLiteral("TOV_GTD * 2 + SUM_35"), value));
    // Five items of 10.5 each: 10 + 52.5 = 62.5.
    EXPECT_DOUBLE_EQ(value, 5 * 2 + 5 * 10.5);
    ASSERT_TRUE(
        dd->EvaluateInvoiceFormula(QStringLiteral("SUM_42 / KURS_USD + SUM_3160 + KURS_USLED"), value));
    // Prices of 5 x 100 come back as 500 after the division by the rate, "3 ШТ" counts as 3 for
    // each item and gives 15, and KURS_UE of the invoice adds 95.5: 610.5 in all.
    EXPECT_DOUBLE_EQ(value, 500 + 15 + 95.5);
    // Both variables start with leftovers, true and 610.5, so an unknown name has to reset them
    // itself.
    bool found = true;
    dd->FctParserGetVar(QStringLiteral("NO_SUCH"), value, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(dd->EvaluateInvoiceFormula(QStringLiteral("NO_SUCH + 1"), value));
    // One message for the whole test: the direct lookup and the failed formula do not both report
    // the unknown name.
    EXPECT_EQ(answers.texts().size(), 1);
}

// The adjustment's variables: the goods items of the last adjustment that
// carry isKTS, and their sheets by the rule of the DTS's.
TEST_P(OtherDocRulesDb, InvoiceFormulasCountTheLastAdjustmentsGoods)
{
    TTestFormulaParserFactory parsers;
    // Asks for one variable and checks that it is known. A result of -1 would mean that the call
    // left the value alone.
    const auto variable = [](const char *name) {
        double value = -1;
        bool found = false;
        dd->FctParserGetVar(QLatin1String(name), value, found);
        EXPECT_TRUE(found) << name;
        return value;
    };
    // Without an adjustment the variable still exists and is 0; it is not treated as an unknown
    // name.
    EXPECT_EQ(variable("TOV_KTS"), 0) << "no adjustment";
    m->kdt->Open();
    m->kdt_dob->Open();
    // The first adjustment marks all five goods, the second only goods 1 to 4. Reading the first
    // would give 5 and adding both up would give 9, so 4 can only come from the last one.
    for (int npp : {1, 2}) {
        TDmWorkplace::append(m->kdt, {{QStringLiteral("ND"), s_odrNd}, {QStringLiteral("NPP"), npp}});
        for (int g = 1; g <= 5; ++g)
            TDmWorkplace::append(m->kdt_dob, {{QStringLiteral("ND"), s_odrNd},
                                              {QStringLiteral("NPP"), npp},
                                              {QStringLiteral("G32"), g},
                                              {QStringLiteral("ISKTS"), npp == 1 || g <= 4}});
    }
    EXPECT_EQ(variable("TOV_KTS"), 4);
    // Four goods make two sheets here, while four goods items of the declaration add only one, so
    // the two counts follow different rules.
    EXPECT_EQ(variable("LIST_KTS"), 2);
    double value = 0;
    ASSERT_TRUE(dd->EvaluateInvoiceFormula(QStringLiteral("TOV_KTS * 10"), value));
    EXPECT_DOUBLE_EQ(value, 40);
}

TEST_P(OtherDocRulesDb, AlcoholQuantityNamesTheDecalitres)
{
    m->Doblist->Open();
    // The goods item and its group of 12 pieces are stored first, because the new row below takes
    // its quantity from them.
    TDmWorkplace::append(m->Doblist, {{QStringLiteral("ND"), s_odrNd}, {QStringLiteral("G32"), 1}});
    m->TOVG->Open();
    TDmWorkplace::append(m->TOVG, {{QStringLiteral("ND"), s_odrNd},
                                   {QStringLiteral("G32"), 1},
                                   {QStringLiteral("G32G"), 1},
                                   {QStringLiteral("KOLVO"), 12},
                                   {QStringLiteral("NAME_EDI"), QStringLiteral("ШТ")}});
    dd->AlkSpr->Open();
    dd->AlkSpr->Append();
    // 12 pieces of 0.5 litres are 6 litres, or 0.6 decalitres. The text changes as soon as the
    // volume is set and uses the locale's decimal separator.
    f(dd->AlkSpr, "VOL")->SetAsFloat(0.5);
    EXPECT_EQ(f(dd->AlkSpr, "G315")->AsString(),
              QStringLiteral("12/ШТ, %1/ДАЛ").arg(QLocale().toString(0.6, 'f', 2)));
    // A volume of 0 drops the decalitre part instead of printing 0.00.
    f(dd->AlkSpr, "VOL")->SetAsFloat(0);
    EXPECT_EQ(f(dd->AlkSpr, "G315")->AsString(), QStringLiteral("12/ШТ"));
    ref.country(QStringLiteral("250"), QStringLiteral("FR"), QStringLiteral("ФРАНЦИЯ"));
    f(dd->AlkSpr, "CNTRCODE")->SetAsString(QStringLiteral("FR"));
    EXPECT_EQ(f(dd->AlkSpr, "CNTRCODE")->AsString(), QStringLiteral("FR"));
    EXPECT_EQ(f(dd->AlkSpr, "CNTRNAME")->AsString(), QStringLiteral("ФРАНЦИЯ"));
    // An unknown country code is reported but not replaced, so the user's entry is not lost.
    f(dd->AlkSpr, "G0831")->SetAsString(QStringLiteral("ZZ"));
    EXPECT_EQ(f(dd->AlkSpr, "G0831")->AsString(), QStringLiteral("ZZ")) << "kept as entered";
    ref.offices.insert(QStringLiteral("10702020"), QStringLiteral("ВЛАДИВОСТОКСКАЯ"));
    f(dd->AlkSpr, "G29")->SetAsString(QStringLiteral("10702020"));
    EXPECT_EQ(f(dd->AlkSpr, "G291")->AsString(), QStringLiteral("ВЛАДИВОСТОКСКАЯ"));
    f(dd->AlkSpr, "G29TPCODE")->SetAsString(QStringLiteral("10000000"));
    // An unknown office leaves the name empty.
    EXPECT_EQ(f(dd->AlkSpr, "G29TP")->AsString(), QString());
    // One message for each failed lookup, in the order of entry; the codes that were found give
    // none.
    EXPECT_EQ(answers.texts(), (QStringList{QStringLiteral("Код страны не найден в справочнике!"),
                                            QStringLiteral("Код таможни не найден в справочнике!")}));
    // The row was only needed for its field rules and is dropped without being posted.
    dd->AlkSpr->Cancel();
}

TEST_P(OtherDocRulesDb, DataUpdateUnwrapsTheUserTemplateCodes)
{
    // Lines with Ex 55 keep their row and have the code unwrapped; the line with Ex 1 must
    // disappear, shown by a null result. The leading percent sign decides: " %CMR " is trimmed and
    // unwrapped without a closing sign, while "INVOICE%" stays as it is. A lone "%" must give an
    // empty code.
    const struct
    {
        int ex;
        const char *stored, *after;
    } cases[] = {
        {55, "%INVOICE%", "INVOICE"},
        {55, "INVOICE%", "INVOICE%"},
        {55, " %CMR ", "CMR"},
        {55, "%%", ""},
        {55, "%", ""},
        {1, "%X%", nullptr},
    };
    int rec = 0;
    for (const auto &c : cases)
        w->exec(dd->opis_d, QStringLiteral("INSERT INTO \"opis_d\" (\"Ex\", \"Name\", \"LRazdel\", \"LRec\", "
                                           "\"SHABLON\") VALUES (%1, 'T', 1, %2, '%3')")
                                .arg(c.ex)
                                .arg(++rec)
                                .arg(QLatin1String(c.stored)));
    w->exec(dd->opis_s, QStringLiteral("INSERT INTO \"opis_s\" (\"Ex\", \"Name\") VALUES (1, 'S')"));
    // The handlers are called directly, so the rules run on the rows just inserted without a real
    // data update.
    dd->opis_s->BeforeDataUpdate(dd->opis_s);
    dd->opis_d->BeforeDataUpdate(dd->opis_d);
    // Nothing is left to delete: the heading with Ex 1 was already removed by its handler.
    EXPECT_EQ(w->exec(dd->opis_s, QStringLiteral("DELETE FROM \"opis_s\" WHERE \"Ex\" = 1")), 0);
    // Starts again from 0 so that the numbers match those given when the rows were inserted.
    rec = 0;
    for (const auto &c : cases) {
        ++rec;
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->opis_d);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"SHABLON\" FROM \"opis_d\" WHERE \"LRec\" = %1").arg(rec));
        q->Open();
        if (!c.after) {
            EXPECT_TRUE(q->IsEmpty()) << "a shipped line goes";
            // A removed row has no code to compare, and the check for a found row below would
            // fail.
            continue;
        }
        ASSERT_FALSE(q->IsEmpty());
        EXPECT_EQ(q->Fields(0)->AsString(), QLatin1String(c.after)) << c.stored;
    }
}

TEST_P(OtherDocRulesDb, NewTemplateLineJoinsTheSectionOfTheCursor)
{
    dd->opis_s->Open();
    TDmWorkplace::append(dd->opis_s,
                         {{QStringLiteral("Ex"), 55}, {QStringLiteral("Name"), QStringLiteral("T")}});
    // Two lines in section 1, three in section 2 and one in section 3. Name and Ex are not given,
    // as they come from the current heading.
    for (auto [razdel, rec] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 1}})
        TDmWorkplace::append(dd->opis_d,
                             {{QStringLiteral("LRazdel"), razdel}, {QStringLiteral("LRec"), rec}});
    // Stands on the first line of section 2, neither at its end nor at the end of the table. The
    // new line must still join section 2 with number 3 + 1 = 4.
    ASSERT_TRUE(dd->opis_d->Locate(QStringLiteral("LRazdel;LRec"), QVariantList{2, 1}, {}));
    dd->opis_d->Append();
    EXPECT_EQ(f(dd->opis_d, "Name")->AsString(), QStringLiteral("T"));
    EXPECT_EQ(f(dd->opis_d, "Ex")->AsInteger(), 55);
    EXPECT_EQ(f(dd->opis_d, "LRazdel")->AsInteger(), 2);
    EXPECT_EQ(f(dd->opis_d, "LRec")->AsInteger(), 4);
    dd->opis_d->Post();
    dd->opis_d->Edit();
    // Editing a line records the place it had before the change.
    EXPECT_EQ(dd->OpisOldLRec, 4);
    EXPECT_EQ(dd->OpisOldLRazdel, 2);
    dd->opis_d->Cancel();
    dd->opis_s->Delete();
    EXPECT_EQ(w->exec(dd->opis_d, QStringLiteral("DELETE FROM \"opis_d\"")), 0) << "the lines went with it";
}

// A TEST_P runs only through an instantiation, so each test above runs once for each of these two
// lines.
INSTANTIATE_TEST_SUITE_P(Sqlite, OtherDocRulesDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, OtherDocRulesDb, ::testing::Values(true));

} // namespace
