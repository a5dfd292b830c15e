// SPDX-License-Identifier: GPL-3.0-or-later
// The Excel import customisations of the goods and supplement tables, driven
// by an import over rows in memory on a declaration stored in the
// workplace's database: merging, the overwrite of one goods item, group
// texts, serial numbers, the box 40 split, the excise range, the goods filter
// and the import modes.
#include "declaration/goods/g312edit.h"
#include "declaration/goods/g312services.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/xlsdriver.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "framework/dialogs/dialogservice.h"
#include "platform/db/dataset.h"
#include "tests/support/expectthrow.h"

namespace {

// SetUp stores the declaration under this number, and the helpers below paste it straight into
// their SQL between single quotes. A replacement value must therefore contain no quote and must
// stay the same for seeding, importing and reading back.
const QString s_xlsNd = QStringLiteral("10702020/100125/0000640");

// A destination of the test's own: a memory table with these fields.
std::unique_ptr<TDataSet> XlsMemTable(const QList<QPair<QString, TFieldType>> &fields)
{
    auto t = std::make_unique<TDataSet>();
    // String fields are 1000 characters wide, so the 600-character text of the slicing test
    // reaches the customisation whole and any cut seen afterwards comes from the import. Other
    // types take size 0.
    for (const auto &[name, type] : fields)
        t->FieldDefs().Add(name, type, type == ftString ? 1000 : 0);
    t->CreateDataSet();
    return t;
}

// Fixture run once per database kind: the parameter is false for SQLite and true for PostgreSQL.
// Each test gets a fresh workplace holding one declaration with goods items 1 to 4, runs an import
// through RunXlsImport, then reads the tables back with SQL instead of trusting the datasets used
// for writing.
class GoodsXlsDb : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // Comes first because pg stays null when no server is available, and w is then built with
        // an empty configuration function. Nothing below may run for the PostgreSQL parameter in
        // that state.
        if (GetParam())
            DECLDESK_REQUIRE_PG();
        Tdm &m = *w.dm;
        m.Decl->Open();
        for (TcdsTable *t : {m.DCLDINFO, m.TOVG, m.tovg_sn, m.Decl_g40})
            if (!t->Active())
                t->Open();
        // The lock covers just the appends of the declaration and its goods items. It is popped
        // before LocateDecl and before any test body, so the imports run without it; keep push and
        // pop paired.
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), s_xlsNd}, {QStringLiteral("TYP_DCL"), 10}});
        // Exactly four goods items exist, which makes 0 and 5 the nearest numbers outside the
        // declaration. Several tests below rely on those two limits.
        for (int g32 = 1; g32 <= 4; ++g32)
            TDmWorkplace::append(m.Doblist, {{QStringLiteral("ND"), s_xlsNd}, {QStringLiteral("G32"), g32}});
        m.PopChangeLock();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // declaration that could not be located.
        ASSERT_TRUE(m.LocateDecl(s_xlsNd));
    }

    // The first column of each row of a select on the table's database.
    QStringList select(TcdsTable *on, const QString &sql)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(on);
        // The statements passed in carry double-quoted identifiers and single-quoted values
        // already written for both databases, so quote conversion is switched off for them.
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        q->Open();
        QStringList out;
        for (q->First(); !q->Eof(); q->Next())
            out << q->Fields(0)->AsString();
        return out;
    }
    // "G32G:UNIQ:KOLVO" of the item's characteristics in order.
    QStringList rows(int g32)
    {
        // A NULL operand would turn the whole concatenation into NULL, hence the COALESCE around
        // name and amount. As a result a trailing 0 means either a stored zero or no amount at
        // all, and the cast to INTEGER hides fractions, so use whole amounts in expectations.
        return select(w.dm->TOVG,
                      QStringLiteral("SELECT CAST(\"G32G\" AS VARCHAR(9)) || ':' || "
                                     "CAST(\"UNIQ\" AS VARCHAR(9)) || ':' || COALESCE(\"G31_11\", '') "
                                     "|| ':' || CAST(COALESCE(\"KOLVO\", 0) AS INTEGER) FROM \"TOVG\" "
                                     "WHERE \"ND\" = '%1' AND \"G32\" = %2 ORDER BY \"G32G\", \"UNIQ\"")
                          .arg(s_xlsNd)
                          .arg(g32));
    }
    // "G32G/UNIQ=SN" of the item's serial numbers in UNIQSN order.
    QStringList serials(int g32)
    {
        // Sorting by UNIQSN rather than by SN lets the expectations check the order in which the
        // numbers were given, along with the characteristic each one belongs to.
        return select(w.dm->tovg_sn,
                      QStringLiteral("SELECT CAST(\"G32G\" AS VARCHAR(9)) || '/' || "
                                     "CAST(\"UNIQ\" AS VARCHAR(9)) || '=' || \"SN\" FROM \"TOVG_SN\" "
                                     "WHERE \"ND\" = '%1' AND \"G32\" = %2 ORDER BY \"UNIQSN\"")
                          .arg(s_xlsNd)
                          .arg(g32));
    }
    QStringList texts(int g32)
    {
        // Only box 31 rows of type G1 count here. The order by UNIQ matters for long texts, whose
        // slices must come back in reading order.
        return select(w.dm->DCLDINFO,
                      QStringLiteral("SELECT \"TEXT1\" FROM \"DCLDINFO\" WHERE \"ND\" = '%1' AND "
                                     "\"G32\" = %2 AND \"NGR\" = '31' AND \"TYP_NGR\" = 'G1' "
                                     "ORDER BY \"UNIQ\"")
                          .arg(s_xlsNd)
                          .arg(g32));
    }
    // Puts one old row in each of the three tables an overwrite has to clear. The item number
    // doubles as UNIQ and UNIQSN, so seeding items 1 and 3 cannot collide: item 3 gets UNIQ 3,
    // serial OLD3 and text ГРУППА 3, all in group 1.
    void seedItem(int g32)
    {
        w.exec(w.dm->TOVG,
               QStringLiteral("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"RECORDID\", "
                              "\"G31_11\", \"KOLVO\") VALUES ('%1', %2, 1, %2, '{S%2}', 'СТАРЫЙ', 5)")
                   .arg(s_xlsNd)
                   .arg(g32));
        w.exec(w.dm->tovg_sn,
               QStringLiteral("INSERT INTO \"TOVG_SN\" (\"ND\", \"G32\", \"G32G\", \"UNIQ\", \"SN\", "
                              "\"UNIQSN\") VALUES ('%1', %2, 1, %2, 'OLD%2', %2)")
                   .arg(s_xlsNd)
                   .arg(g32));
        w.exec(w.dm->DCLDINFO,
               QStringLiteral("INSERT INTO \"DCLDINFO\" (\"ND\", \"G32\", \"NGR\", \"TYP_NGR\", "
                              "\"G32G\", \"TEXT1\") VALUES ('%1', %2, '31', 'G1', 1, 'ГРУППА %2')")
                   .arg(s_xlsNd)
                   .arg(g32));
    }
    // The box 31 editor's characteristics as the import writes them.
    std::unique_ptr<TDataSet> g31Target()
    {
        // SERIALS and TEXT1 are columns of the imported row only: the customisation sends their
        // contents to TOVG_SN and DCLDINFO, while the rest goes to TOVG.
        return XlsMemTable({{QStringLiteral("G32"), ftInteger},
                            {QStringLiteral("G31_11"), ftString},
                            {QStringLiteral("KOLVO"), ftFloat},
                            {QStringLiteral("SERIALS"), ftString},
                            {QStringLiteral("TEXT1"), ftString}});
    }
    // Runs one import for the item g32; rows without a G32 cell land in that item, while a G32
    // cell in the row takes precedence. The destination table is made here unless the caller
    // passes one.
    TXlsDriverResult importG31(const QList<TXlsCells> &cells, int mode, int g32 = 1, TDataSet *into = nullptr)
    {
        // Declared before the record, which is only lent the table (flag false), so the record is
        // destroyed first and never outlives what it points to.
        std::unique_ptr<TDataSet> own = into ? nullptr : g31Target();
        const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(into ? into : own.get(), false);
        const ComPtr<TG31XLSCustomize> c = MakeCom<TG31XLSCustomize>(nullptr, s_xlsNd, 0, g32);
        return RunXlsImport(record.get(), c.get(), cells, mode);
    }

    // Must stay above w: members are built in declaration order and w takes its configuration from
    // pg. Destruction runs in reverse, so the workplace is gone before its database is.
    std::unique_ptr<TPgDataDatabase> pg =
        GetParam() && PgTestServerAvailable() ? std::make_unique<TPgDataDatabase>("goodsxls_data_") : nullptr;
    TDmWorkplace w{pg ? pg->Configure() : std::function<void(IZRNConfig *)>{}};
    TDialogAnswers answers;
};

// The rows differ in the serial number alone. Serial and amount are left out of the comparison
// key, so the import regards both as the same characteristic and has to ask whether to merge them.
const QList<TXlsCells> s_twoEqualRows{
    {{"G31_11", "НОУТБУК"}, {"KOLVO", "1"}, {"SERIALS", "SN-1"}},
    {{"G31_11", "НОУТБУК"}, {"KOLVO", "1"}, {"SERIALS", "SN-2"}},
};

TEST_P(GoodsXlsDb, G31MergeAnsweredYesAddsAmountsAndSerials)
{
    // Answers are queued before the import because the dialog is raised from inside it. With yes,
    // the amounts add up as 1 + 1 = 2 in one TOVG row, and both serials attach to position 1.
    answers.answer(idYes);
    const TXlsDriverResult r = importG31(s_twoEqualRows, xlsImportAppend);
    EXPECT_EQ(r.posted, 0) << "the customisation writes the rows itself";
    EXPECT_EQ(rows(1), QStringList{QStringLiteral("1:1:НОУТБУК:2")});
    EXPECT_EQ(serials(1), (QStringList{QStringLiteral("1/1=SN-1"), QStringLiteral("1/1=SN-2")}));
    EXPECT_EQ(answers.pending(), 0) << "the question is asked once per import";
}

TEST_P(GoodsXlsDb, G31MergeAnsweredNoStartsANewGroupPerRow)
{
    answers.answer(idNo);
    importG31(s_twoEqualRows, xlsImportAppend);
    // Refusing the merge gives the second row its own group and position, 2:2, and its serial
    // follows it there.
    EXPECT_EQ(rows(1), (QStringList{QStringLiteral("1:1:НОУТБУК:1"), QStringLiteral("2:2:НОУТБУК:1")}));
    EXPECT_EQ(serials(1), (QStringList{QStringLiteral("1/1=SN-1"), QStringLiteral("2/2=SN-2")}));
}

TEST_P(GoodsXlsDb, G31HooksComeInTheModulesOrder)
{
    // One row with one cell keeps the trace minimal: ImportField appears once per mapped cell and
    // AfterImportRow once per row. ClearDestination has to come before the first field, or an
    // overwrite would delete what it had just written.
    const TXlsDriverResult r = importG31({{{"G31_11", "А"}}}, xlsImportOverwrite);
    EXPECT_EQ(r.calls, (QStringList{QStringLiteral("PrepareImport"), QStringLiteral("ClearDestination"),
                                    QStringLiteral("ImportField"), QStringLiteral("AfterImportRow"),
                                    QStringLiteral("EndImport")}));
}

TEST_P(GoodsXlsDb, G31OverwriteClearsOnlyTheItemsOfTheFile)
{
    seedItem(1);
    seedItem(3);
    // The import is opened for item 1, the default, but its only row names item 3. Clearing
    // follows the numbers found in the rows, so item 1 keeps its characteristic, serial and text
    // although it is the item the import was started for.
    importG31({{{"G32", "3"}, {"G31_11", "НОВЫЙ"}, {"SERIALS", "N1"}, {"TEXT1", "ОПИСАНИЕ"}}},
              xlsImportOverwrite);
    EXPECT_EQ(rows(1), QStringList{QStringLiteral("1:1:СТАРЫЙ:5")});
    EXPECT_EQ(serials(1), QStringList{QStringLiteral("1/1=OLD1")});
    EXPECT_EQ(texts(1), QStringList{QStringLiteral("ГРУППА 1")});
    // positions are the table's auto-increment key: item 1's UNIQ 1 is taken
    EXPECT_EQ(rows(3), QStringList{QStringLiteral("1:2:НОВЫЙ:0")});
    EXPECT_EQ(serials(3), QStringList{QStringLiteral("1/2=N1")});
    EXPECT_EQ(texts(3), QStringList{QStringLiteral("ОПИСАНИЕ")});
}

TEST_P(GoodsXlsDb, G31AppendKeepsRowsAndNumbersAfterThem)
{
    seedItem(1);
    importG31({{{"G31_11", "НОВЫЙ"}}}, xlsImportAppend);
    // The seeded row holds group 1 and position 1, so the appended one continues with 2 and 2. It
    // has no KOLVO cell, which rows() shows as 0.
    EXPECT_EQ(rows(1), (QStringList{QStringLiteral("1:1:СТАРЫЙ:5"), QStringLiteral("2:2:НОВЫЙ:0")}));
}

TEST_P(GoodsXlsDb, G31LongTextGoesIn250CharacterRows)
{
    // The 600 characters split as 250 + 250 + 100. A different letter fills each slice, so a
    // boundary moved by even one character shows up in the comparisons.
    const QString text = QString(250, u'А') + QString(250, u'Б') + QString(100, u'В');
    importG31({{{"G31_11", "X"}, {"TEXT1", text}}}, xlsImportAppend);
    const QStringList stored = texts(1);
    // Fatal on purpose: the lines below index the list and need all three entries.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0], QString(250, u'А'));
    EXPECT_EQ(stored[1], QString(250, u'Б'));
    EXPECT_EQ(stored[2], QString(100, u'В'));
}

TEST_P(GoodsXlsDb, G31SkipsGoodsNumbersTheDeclarationLacks)
{
    // The first two rows lie just outside the valid range of 1 to 4 and are passed over without
    // stopping the import. Only the third is written, and it starts its item at group 1, position
    // 1.
    importG31({{{"G32", "5"}, {"G31_11", "ЛИШНИЙ"}},
               {{"G32", "0"}, {"G31_11", "НОЛЬ"}},
               {{"G32", "2"}, {"G31_11", "ВТОРОЙ"}}},
              xlsImportOverwrite);
    EXPECT_EQ(w.count(w.dm->TOVG, s_xlsNd), 1);
    EXPECT_EQ(rows(2), QStringList{QStringLiteral("1:1:ВТОРОЙ:0")});
}

// Regression: a serial number the characteristic had already was dropped
// without a word, and any other insert error was dropped the same way.
TEST_P(GoodsXlsDb, G31DuplicateSerialsAreCountedAndReported)
{
    // Two answers are needed: yes for merging the equal rows, then OK for the closing report.
    // After the merge all three serials belong to position 1, so the second SN-1 is the single
    // duplicate reported, and SN-2 after it is still stored.
    answers.answer(idYes);
    answers.answer(idOk);
    // Here the record takes over the table: release() gives up the pointer and the flag true goes
    // with it, unlike the borrowed tables elsewhere.
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(g31Target().release(), true);
    const ComPtr<TG31XLSCustomize> c = MakeCom<TG31XLSCustomize>(nullptr, s_xlsNd, 0, 1);
    RunXlsImport(record.get(), c.get(),
                 {{{"G31_11", "А"}, {"SERIALS", "SN-1"}},
                  {{"G31_11", "А"}, {"SERIALS", "SN-1"}},
                  {{"G31_11", "А"}, {"SERIALS", "SN-2"}}},
                 xlsImportAppend);
    EXPECT_EQ(serials(1), (QStringList{QStringLiteral("1/1=SN-1"), QStringLiteral("1/1=SN-2")}));
    EXPECT_TRUE(answers.texts().contains(QStringLiteral("Повторяющиеся серийные номера не загружены: 1.")))
        << answers.texts().join(u'\n').toStdString();
}

TEST_P(GoodsXlsDb, G31ModesOfferedAreOverwriteAndAppend)
{
    const ComPtr<TG31XLSCustomize> c = MakeCom<TG31XLSCustomize>(nullptr, s_xlsNd, 0, 1);
    // The modes are bit flags, and the exact comparison also proves that update is not offered.
    EXPECT_EQ(c->GetImportOptions(), xlsImportOverwrite | xlsImportAppend);
    EXPECT_EQ(c->ClearTarget(nullptr), S_OK) << "each goods item is cleared by the customisation";
}

TEST_P(GoodsXlsDb, G31NonNumericAmountAddsNothing)
{
    answers.answer(idYes);
    // The second row has no KOLVO cell. It still merges with the first, and the amount stays at 2
    // instead of being reset or rejected.
    importG31({{{"G31_11", "А"}, {"KOLVO", "2"}}, {{"G31_11", "А"}}}, xlsImportAppend);
    std::unique_ptr<TDataSet> target = g31Target();
    EXPECT_EQ(rows(1), QStringList{QStringLiteral("1:1:А:2")});
}

// The box 31 editor's "Импорт из Excel": the rows of the file land in its
// item and are shown; a cancelled import reloads nothing and says nothing.
TEST_P(GoodsXlsDb, G31EditorImportReloadsUnlessCancelled)
{
    const TG312Services savedEditor = G312Services();
    const TGoodsExcelServices saved = GoodsExcelServices();
    InstallGoodsCellEditors();
    QString kind;
    int answer = 1;
    // Stands in for the Excel module. It captures kind and answer by reference, so the test can
    // switch its behaviour between calls: 2 means cancelled and touches nothing, any other value
    // imports one row into the editor's target.
    GoodsExcelServices().LoadFromExcel = [&](const QString &k, IZRNDataRecord *target, IZRNXLSCustomize *c,
                                             int) {
        kind = k;
        if (answer != 2)
            RunXlsImport(target, c, {{{"G31_11", "ИЗ ФАЙЛА"}, {"SERIALS", "F-1"}}}, xlsImportOverwrite);
        return answer;
    };
    {
        auto e = std::make_unique<TfmG312DCLEdit>(nullptr, s_xlsNd, 0, 2, true);
        e->Construct2();
        e->SetGoodsItem(2);
        answer = 2;
        // No dialog answer is queued at this point; the cancelled run must neither show a message
        // nor load a row.
        e->ImportFromExcel();
        EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
        EXPECT_EQ(e->Rows()->RecordCount(), 0);
        answer = 1;
        answers.answer(idOk);
        e->ImportFromExcel();
        EXPECT_EQ(kind, QStringLiteral("TOVG"));
        EXPECT_EQ(answers.texts().value(0), QStringLiteral("Загрузка завершена."));
        ASSERT_EQ(e->Rows()->RecordCount(), 1) << "the item is reloaded";
        EXPECT_EQ(e->Rows()->FieldByName(QStringLiteral("G31_11"))->AsString(), QStringLiteral("ИЗ ФАЙЛА"));
        // Read from the database, not from the editor, to show that the import stored the serial
        // under item 2 and did not merely display it.
        EXPECT_EQ(serials(2), QStringList{QStringLiteral("1/1=F-1")});
    }
    // The stub refers to local variables of this test, so it must not remain in the shared
    // services after they are gone. The editor that calls it is already destroyed by the end of
    // the inner block.
    GoodsExcelServices() = saved;
    G312Services() = savedEditor;
}

// --- supplement tables -------------------------------------------------------------------------

TEST_P(GoodsXlsDb, OneItemWindowTakesOnlyItsItemAndRowsWithoutNumber)
{
    std::unique_ptr<TDataSet> target =
        XlsMemTable({{QStringLiteral("G32"), ftInteger}, {QStringLiteral("NAME"), ftString}});
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(target.get(), false);
    // The flag true limits the import to item 2: rows for 1 and 3 are dropped, the row that says 2
    // is kept, and the row with an empty number is accepted as belonging to it.
    const ComPtr<TOUTXLSCustomizeBack> c = MakeCom<TOUTXLSCustomizeBack>(nullptr, true, s_xlsNd, 2);
    RunXlsImport(record.get(), c.get(),
                 {{{"G32", "1"}, {"NAME", "a"}},
                  {{"G32", "2"}, {"NAME", "b"}},
                  {{"G32", "3"}, {"NAME", "c"}},
                  {{"G32", ""}, {"NAME", "d"}}},
                 xlsImportAppend);
    QStringList names;
    for (target->First(); !target->Eof(); target->Next())
        names << target->FieldByName(QStringLiteral("NAME"))->AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("b"), QStringLiteral("d")}));

    // With the flag false the item passed in no longer filters, and any number the declaration has
    // is accepted. The count covers this run alone, although the target still holds the two
    // earlier rows.
    const ComPtr<TOUTXLSCustomizeBack> all = MakeCom<TOUTXLSCustomizeBack>(nullptr, false, s_xlsNd, 2);
    const TXlsDriverResult r =
        RunXlsImport(record.get(), all.get(), {{{"G32", "4"}}, {{"G32", "5"}}}, xlsImportAppend);
    EXPECT_EQ(r.posted, 1) << "goods item 5 is beyond the declaration's four";
}

// Regression: after the split the module wrote the whole cell over the
// parts (the date column then failed the import).
TEST_P(GoodsXlsDb, Box40CellSplitsIntoCodeDateAndNumber)
{
    std::unique_ptr<TDataSet> target = XlsMemTable({{QStringLiteral("G40_1"), ftString},
                                                    {QStringLiteral("G40_2"), ftDate},
                                                    {QStringLiteral("G40_3"), ftString}});
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(target.get(), false);
    const ComPtr<TG40XLSCustomize> c = MakeCom<TG40XLSCustomize>(nullptr, false, s_xlsNd, 1);
    const struct
    {
        const char *cell, *code, *date, *number;
    } cases[] = {{"10702020/011220/0001234", "10702020", "2020-12-01", "0001234"},
                 {"10702020/20201201/77", "10702020", "2020-12-01", "77"},
                 {"БЕЗ ДРОБИ", "БЕЗ ДРОБИ", "", ""},
                 {"10702020/991399/5", "10702020/991399/5", "", ""}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.cell);
        // The table and the customisation are shared by all cases, so the previous row is removed
        // to keep the record count at one.
        target->EmptyDataSet();
        RunXlsImport(record.get(), c.get(), {{{"G40_1", QString::fromUtf8(k.cell)}}}, xlsImportAppend);
        ASSERT_EQ(target->RecordCount(), 1);
        target->First();
        EXPECT_EQ(target->FieldByName(QStringLiteral("G40_1"))->AsString(), QString::fromUtf8(k.code));
        const TField *date = target->FieldByName(QStringLiteral("G40_2"));
        // A NULL date is compared as an empty string, which is how the table of cases marks a cell
        // that did not split.
        EXPECT_EQ(date->IsNull() ? QString() : date->AsVariant().toDate().toString(Qt::ISODate),
                  QString::fromUtf8(k.date));
        EXPECT_EQ(target->FieldByName(QStringLiteral("G40_3"))->AsString(), QString::fromUtf8(k.number));
    }
    // a cell mapped to the date column splits as well instead of failing
    target->EmptyDataSet();
    RunXlsImport(record.get(), c.get(), {{{"G40_2", "10702020/011220/0001234"}}}, xlsImportAppend);
    target->First();
    EXPECT_EQ(target->FieldByName(QStringLiteral("G40_2"))->AsVariant().toDate(), QDate(2020, 12, 1));
}

TEST_P(GoodsXlsDb, ExciseRangeFillsTheAmount)
{
    std::unique_ptr<TDataSet> target = XlsMemTable({{QStringLiteral("G31_401"), ftString},
                                                    {QStringLiteral("G31_402"), ftString},
                                                    {QStringLiteral("KOLVO"), ftString}});
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(target.get(), false);
    const ComPtr<TAKCXLSCustomize> c = MakeCom<TAKCXLSCustomize>(nullptr, false, s_xlsNd, 1);
    RunXlsImport(record.get(), c.get(),
                 {{{"G31_401", "1001"}, {"G31_402", "1100"}}, {{"G31_401", "АБВ"}, {"G31_402", "5"}}},
                 xlsImportAppend);
    QStringList amounts;
    for (target->First(); !target->Eof(); target->Next())
        amounts << target->FieldByName(QStringLiteral("KOLVO"))->AsString();
    // Both ends of the range count: 1100 - 1001 + 1 = 100. A start that is not a number is taken
    // as 0, so the second row gives 5 - 0 + 1 = 6.
    EXPECT_EQ(amounts, (QStringList{QStringLiteral("100"), QStringLiteral("6")}));
}

TEST_P(GoodsXlsDb, SupplementTableInEachMode)
{
    TcdsTable *g40 = w.dm->Decl_g40;
    const auto count = [&] { return w.count(g40, s_xlsNd); };
    std::unique_ptr<TcdsTable> table =
        g40->CreateSubset(QStringLiteral("ND"), {TVarRec(s_xlsNd)}, true, false, -1, false, true);
    int uniq = 100;
    // The imported rows carry only G32 and G40_3, so the rest of the key is filled in here.
    // Counting up from 101 keeps each new row distinct.
    table->OnNewRecord = [&uniq](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("ND"))->SetAsString(s_xlsNd);
        ds->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(++uniq);
    };
    // Sorting by UNIQ within the item fixes which row is first, and therefore which one the update
    // run below edits.
    table->SetIndexFieldNames(QStringLiteral("ND;G32;UNIQ"));
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(table.get(), false);
    const QList<TXlsCells> rows{{{"G32", "1"}, {"G40_3", "A"}}, {{"G32", "1"}, {"G40_3", "B"}}};
    RunXlsImport(record.get(), MakeCom<TOUTXLSCustomizeBack>(table.get(), false, s_xlsNd, 1).get(), rows,
                 xlsImportAppend);
    EXPECT_EQ(count(), 2);
    RunXlsImport(record.get(), MakeCom<TOUTXLSCustomizeBack>(table.get(), false, s_xlsNd, 1).get(),
                 {{{"G32", "1"}, {"G40_3", "C"}}}, xlsImportUpdate);
    EXPECT_EQ(count(), 2) << "the update edits the first row";
    const ComPtr<TOUTXLSCustomizeBack> over = MakeCom<TOUTXLSCustomizeBack>(table.get(), false, s_xlsNd, 1);
    // Overwrite removes both stored rows of item 1 before adding the new one, so the count drops
    // from 2 to 1.
    RunXlsImport(record.get(), over.get(), {{{"G32", "1"}, {"G40_3", "D"}}}, xlsImportOverwrite);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(over->GetImportMode(), xlsImportOverwrite);
    ComPtr<IZRNImportMode> mode;
    EXPECT_TRUE(Supports(static_cast<IZRNXLSCustomize *>(over.get()), mode));
}

TEST_P(GoodsXlsDb, AdditionalInformationWritesSlicesAndNumbersGroups)
{
    TcdsTable *info = w.dm->DCLDINFO;
    std::unique_ptr<TcdsTable> table =
        info->CreateSubset(QStringLiteral("ND"), {TVarRec(s_xlsNd)}, true, false, -1, false, true);
    int uniq = 100;
    // NGR and TYP_NGR are set to the values texts() filters on; without them the imported rows
    // would be stored but not found by the check.
    table->OnNewRecord = [&uniq](TDataSet *ds) {
        ds->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(++uniq);
        ds->FieldByName(QStringLiteral("ND"))->SetAsString(s_xlsNd);
        ds->FieldByName(QStringLiteral("NGR"))->SetAsString(QStringLiteral("31"));
        ds->FieldByName(QStringLiteral("TYP_NGR"))->SetAsString(QStringLiteral("G1"));
    };
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(table.get(), false);
    RunXlsImport(
        record.get(), MakeCom<TDInfoXLSCustomize>(nullptr, 2).get(),
        {{{"G32G", "0"}, {"TEXT1", QString(600, u'Ж')}}, {{"G32", "x"}, {"G32G", "0"}, {"TEXT1", ""}}},
        xlsImportAppend);
    EXPECT_EQ(texts(2).size(), 4) << "600 characters in three rows, an empty text in one";
    EXPECT_EQ(select(info, QStringLiteral(
                               "SELECT DISTINCT \"G32G\" FROM \"DCLDINFO\" WHERE \"ND\" = '%1' ORDER BY 1")
                               .arg(s_xlsNd)),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

TEST_P(GoodsXlsDb, CharacteristicsOfTheSupplementMergeWithStoredRows)
{
    seedItem(1);
    // Two tables play different parts: this subset of TOVG is where the customisation merges and
    // stores characteristics, while the memory table below only receives the rows from the driver.
    std::unique_ptr<TcdsTable> table =
        w.dm->TOVG->CreateSubset(QStringLiteral("ND"), {TVarRec(s_xlsNd)}, true, false, -1, false, true);
    std::unique_ptr<TDataSet> target = XlsMemTable({{QStringLiteral("G32"), ftInteger},
                                                    {QStringLiteral("G31_11"), ftString},
                                                    {QStringLiteral("KOLVO"), ftFloat},
                                                    {QStringLiteral("SN"), ftString}});
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(target.get(), false);
    answers.answer(idYes);
    RunXlsImport(record.get(), MakeCom<TTOVGXLSCustomize>(table.get(), false, s_xlsNd, 1).get(),
                 {{{"G32", "1"}, {"G31_11", "СТАРЫЙ"}, {"KOLVO", "2"}, {"SN", "S-7"}},
                  {{"G32", ""}, {"G31_11", "ДРУГОЙ"}, {"KOLVO", "1"}}},
                 xlsImportUpdate);
    // The first row matches the seeded characteristic, so its amount becomes 5 + 2 = 7 and S-7
    // joins OLD1 at the same position. The second has an empty item number, falls to item 1 and
    // opens group 2.
    EXPECT_EQ(rows(1), (QStringList{QStringLiteral("1:1:СТАРЫЙ:7"), QStringLiteral("2:2:ДРУГОЙ:1")}));
    EXPECT_EQ(serials(1), (QStringList{QStringLiteral("1/1=OLD1"), QStringLiteral("1/1=S-7")}));
    EXPECT_EQ(target->RecordCount(), 0) << "the module's own copies are discarded";
}

TEST_P(GoodsXlsDb, KindCodeChoosesTheCustomisation)
{
    const auto kind = [&](int code, bool amount = false) {
        const ComPtr<IZRNXLSCustomize> c =
            CreateOutsideXLSCustomize(code, w.dm->DCLDINFO, false, s_xlsNd, 1, 1, amount, nullptr);
        // typeid reports the class of the created object only when applied to a dereferenced
        // polymorphic pointer; on the pointer itself it would give the static type for every code.
        auto *object = static_cast<TZRNXLSCustomize *>(c.get());
        return std::string(typeid(*object).name());
    };
    EXPECT_EQ(kind(43), typeid(TG40XLSCustomize).name());
    EXPECT_EQ(kind(56), typeid(TDInfoXLSCustomize).name());
    EXPECT_EQ(kind(166), typeid(TDInfoXLSCustomize).name());
    EXPECT_EQ(kind(81), typeid(TTOVGXLSCustomize).name());
    EXPECT_EQ(kind(167), typeid(TKDTTOVGXLSCustomize).name());
    EXPECT_EQ(kind(120), typeid(TDCLMarksXLSCustomize).name());
    EXPECT_EQ(kind(207), typeid(TDCLMarksXLSCustomize).name());
    EXPECT_EQ(kind(54, true), typeid(TAKCXLSCustomize).name());
    // For code 54 the amount flag decides between the excise range customisation and the general
    // one. Code 99 has no class of its own and gets the general one too.
    EXPECT_EQ(kind(54, false), typeid(TOUTXLSCustomizeBack).name());
    EXPECT_EQ(kind(99), typeid(TOUTXLSCustomizeBack).name());
}

TEST(GoodsXlsImport, WithoutTheModuleTheImportSaysSo)
{
    const TGoodsExcelServices saved = GoodsExcelServices();
    GoodsExcelServices().LoadFromExcel = nullptr;
    // Both pointers are null, so the missing loader has to be noticed before either is used. The
    // check is not fatal, which lets the line below restore the services.
    EXPECT_TRUE(
        ThrowsWithText<EZRNError>([] { GoodsLoadFromExcel(QStringLiteral("TOVG"), nullptr, nullptr); },
                                  QStringLiteral("Не загружен модуль импорта данных из Excel")));
    GoodsExcelServices() = saved;
}

TEST(GoodsXlsImport, RowKeyLeavesSerialAndAmountOut)
{
    const QStringList fields{QStringLiteral("G31_11"), QStringLiteral("SN"), QStringLiteral("KOLVO"),
                             QStringLiteral("G31_12")};
    // Returns X for SN and KOLVO, so an X in the result would reveal that either was not left out.
    // Every remaining field adds its text and a bar, with a blank for a missing value: A| for
    // G31_11, then a blank and a bar for G31_12.
    const auto text = GoodsXlsRowText(fields, [](const QString &name) -> std::optional<QString> {
        if (name == u"G31_11")
            return QStringLiteral("A");
        if (name == u"G31_12")
            return std::nullopt;
        return QStringLiteral("X");
    });
    EXPECT_EQ(text, QStringLiteral("A| |"));
    EXPECT_EQ(GoodsXlsRowKey(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

} // namespace

// Each TEST_P runs once per instantiation, here on SQLite and below on PostgreSQL. The two plain
// TESTs above use no fixture and run once.
INSTANTIATE_TEST_SUITE_P(Sqlite, GoodsXlsDb, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Pg, GoodsXlsDb, ::testing::Values(true));
