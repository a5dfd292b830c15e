// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/expectthrow.h"
#include "declaration/tests/dm_fixture.h"

#include "declaration/model/archivetable.h"
#include "framework/controls/cald.h"
#include "tests/support/qtapp.h"
#include "declaration/model/dd.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include <QtWidgets/QWidget>
#include "framework/menus/tbitem.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// Puts the current declaration A, freshly filled and located, under each test. Many expected
// counts include the rows that fillDeclaration makes, for example the one goods item and the one
// package row.
class TddWorkplace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        w.fillDeclaration(QStringLiteral("A"));
        m.Decl->Open();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may take a current
        // declaration for granted.
        ASSERT_TRUE(m.LocateDecl(QStringLiteral("A")));
    }
    TField *f(TDataSet *t, const char *name) { return t->FieldByName(QLatin1String(name)); }

    // Members are built in this order and destroyed in reverse. Settings and dialog answers
    // therefore exist before the workplace and outlive it, and the two references below are bound
    // after the workplace has been constructed.
    TDmSettings settings;
    TDialogAnswers answers;
    TDmWorkplace w;
    Tdm &m = *w.dm;
    Tdd &d = *dd;
};

} // namespace

TEST(TddText, SplitsAtWordBoundaries)
{
    // With limit 8 the cut would fall inside WORDS, so it moves back behind the space, which stays
    // with the head. With limit 10 it falls exactly at the end of WORDS and the space opens the
    // rest. A word longer than the limit is not cut: the head is empty and the rest takes it
    // whole. Head and rest together give the text back in each case.
    const struct
    {
        const char *text;
        int limit;
        const char *head, *rest;
    } cases[] = {
        {"LONG WORDS HERE", 8, "LONG ", "WORDS HERE"},
        {"LONG WORDS HERE", 10, "LONG WORDS", " HERE"},
        {"ABCDEFGHIJKLMNOP", 10, "", "ABCDEFGHIJKLMNOP"},
        {"SHORT", 10, "SHORT", ""},
    };
    for (const auto &c : cases) {
        const auto [head, rest] = SplitAtWordBoundary(QLatin1String(c.text), c.limit);
        EXPECT_EQ(head, QLatin1String(c.head)) << c.text << " " << c.limit;
        EXPECT_EQ(rest, QLatin1String(c.rest)) << c.text << " " << c.limit;
    }
}

TEST_F(TddWorkplace, EveryTableOpensWithTheSchemaColumns)
{
    // Pins the number of tables, so a table added or dropped must be accounted for here.
    EXPECT_EQ(d.Tables().size(), 47);
    ComPtr<ITableList> registered;
    ASSERT_TRUE(Supports(static_cast<IZRNServer *>(w.server.get()), registered));
    for (TcdsTable *t : d.Tables()) {
        // The schema entry is found by the object name of the table, so renaming the object
        // without the schema fails here first.
        const TSchemaTable *st = TSchema::Declaration().FindDataset(t->objectName(), QStringLiteral("dd"));
        ASSERT_TRUE(st) << t->objectName().toStdString();
        EXPECT_EQ(t->Fullname, st->title);
        // the scripts find it on the data server under its title
        const int at = registered->FindTable(t->Databasename, t->TableName);
        // Stops the test, because the index is used to fetch the entry right after.
        ASSERT_GE(at, 0) << t->objectName().toStdString();
        ComPtr<IZRNDataset> entry;
        ASSERT_EQ(registered->GetDataset(at, entry.put()), S_OK);
        EXPECT_EQ(entry->GetFullName(), st->title);
        // Equal counts together with the search by name below show that the table has no column
        // beyond the schema's.
        ASSERT_EQ(t->FieldCount(), st->columns.size()) << t->objectName().toStdString();
        for (const TSchemaColumn &c : st->columns) {
            TField *field = t->FindField(c.name);
            ASSERT_TRUE(field) << t->objectName().toStdString() << "." << c.name.toStdString();
            SCOPED_TRACE(t->objectName().toStdString() + "." + c.name.toStdString());
            EXPECT_EQ(field->FieldName(), c.name);
            // An auto-increment column appears as a plain integer field; what sets it apart is
            // IsAutoIncField, checked next.
            EXPECT_EQ(field->DataType(), c.type == ftAutoInc ? ftInteger : c.type);
            EXPECT_EQ(IsAutoIncField(field), c.type == ftAutoInc);
            EXPECT_EQ(field->FieldKind(), c.calculated     ? fkCalculated
                                          : c.internalCalc ? fkInternalCalc
                                                           : fkData);
            // Size is compared for string columns alone.
            if (c.type == ftString) {
                EXPECT_EQ(field->Size(), c.size);
            }
            // A column without a label shows its own name as the caption.
            EXPECT_EQ(field->DisplayLabel(), c.label.isEmpty() ? c.name : c.label);
            EXPECT_EQ(field->Visible(), !c.hidden);
            EXPECT_EQ(bool(field->ProviderFlags() & pfInUpdate), !c.noUpdate);
            EXPECT_EQ(field->DisplayFormat(), c.displayFormat);
            // Precision exists on float fields, so other classes are passed over by the cast
            // giving null.
            if (auto *real = dynamic_cast<TFloatField *>(field)) {
                EXPECT_EQ(real->Precision(), c.precision);
            }
            // every memo field shows and takes its whole text, every date field checks its entry
            const bool typedIn = !(t == d.xml_parts && c.name == u"XML");
            // The exception is XML of xml_parts: its text is shown in full, but it has no handler
            // for entry.
            if (c.type == ftMemo) {
                EXPECT_TRUE(field->OnGetText);
                EXPECT_EQ(bool(field->OnSetText), typedIn);
            } else if (c.type == ftDate) {
                // TRDOCDATE of the vehicle card is the one date column here without an entry
                // handler.
                EXPECT_EQ(bool(field->OnSetText), !(t == d.CardTs && c.name == u"TRDOCDATE"));
            } else if (c.type == ftDateTime) {
                EXPECT_FALSE(field->OnSetText);
            }
        }
        // Opening runs the table against the real database, so a schema column that the database
        // lacks would show as an exception here.
        if (t->AutoCreate && t->Databasename != u"Выгрузка") {
            EXPECT_NO_THROW(t->Open()) << t->objectName().toStdString();
        }
    }
    // These are the tables that lock and unlock together with the declaration; the locking test
    // below walks the same list.
    EXPECT_EQ(d.GetDeclTables().size(), 28);
    EXPECT_EQ(d.outsideItem->Caption(), QStringLiteral("Меню для модулей"));
    EXPECT_TRUE(d.Pasport->FieldByName(QStringLiteral("PASP_S"))->OnSetText);
    EXPECT_TRUE(d.Factura->FieldByName(QStringLiteral("KLIENT"))->OnGetText);
    // the favourite marks of one workplace and table
    ASSERT_EQ(d.preferido->Params().Count(), 2);
    // The order counts as well as the names, since parameters can be reached by index.
    EXPECT_EQ(d.preferido->Params().Items(0)->Name(), QStringLiteral("PLACE"));
    EXPECT_EQ(d.preferido->Params().Items(1)->Name(), QStringLiteral("TBLNAME"));
}

TEST_F(TddWorkplace, ColumnMarksShowInTheTexts)
{
    // a broker's invoice line showed "#.00" as its amounts' caption
    d.Factura->Open();
    // The invoice is opened before its lines, as in the other tests that append to SchetF.
    d.SchetF->Open();
    d.SchetF->Append();
    f(d.SchetF, "KOL")->SetAsFloat(3);
    f(d.SchetF, "CENA")->SetAsFloat(33.5);
    const QString sep = FormatSettings().decimalSeparator;
    EXPECT_EQ(f(d.SchetF, "SUMMA")->DisplayLabel(), QStringLiteral("SUMMA"));
    // 3 × 33.5 = 100.5, shown with two decimals. The separator is taken from the format settings,
    // so the test doesn't depend on the locale.
    EXPECT_EQ(f(d.SchetF, "SUMMA")->DisplayText(), QStringLiteral("100") + sep + QStringLiteral("50"));
    d.SchetF->Cancel();
    d.Pasport->Open();
    d.Pasport->Append();
    f(d.Pasport, "PB_EXP")->SetAsFloat(12.3456);
    // 12.3456 shows one decimal. This concerns the displayed text alone.
    EXPECT_EQ(f(d.Pasport, "PB_EXP")->DisplayText(), QStringLiteral("12") + sep + QStringLiteral("3"));
    d.Pasport->Cancel();
    EXPECT_EQ(f(d.risk, "PRICE")->DisplayLabel(), QStringLiteral("\"Проходная\" цена за кг"));
}

// A favourite mark was a calculated field: it was lost on every post.
TEST_F(TddWorkplace, FavouriteMarksStayWithTheRowAndNeverReachTheDatabase)
{
    // Both tables with a PREFERIDO column in this test go through the same steps, named in the
    // trace on failure.
    for (TcdsTable *t : {d.KL54, d.Frase}) {
        SCOPED_TRACE(t->objectName().toStdString());
        t->Open();
        t->Append();
        f(t, "PREFERIDO")->SetAsBoolean(true);
        t->Post();
        EXPECT_TRUE(f(t, "PREFERIDO")->AsBoolean());
        t->Edit();
        // Another column is changed so that the second post has something to write to the
        // database; the mark must survive exactly that kind of post.
        f(t, t == d.KL54 ? "G54_PRIM" : "Comment")->SetAsString(QStringLiteral("x"));
        t->Post();
        EXPECT_TRUE(f(t, "PREFERIDO")->AsBoolean()) << "kept through the next post";
        EXPECT_EQ(t->ChangeCount(), 0) << "the database took the row";
        // Reads the table through a separate query, so its columns come from the database and not
        // from the dataset, which does have the mark.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT * FROM \"%1\"").arg(t->TableName));
        q->Open();
        EXPECT_EQ(q->RecordCount(), 1);
        EXPECT_FALSE(q->FindField(QStringLiteral("PREFERIDO"))) << "no column of the database";
    }
}

TEST_F(TddWorkplace, VehicleCardAndCmrChooseTheSettingsTypeByTheirCurrentRow)
{
    d.CardTs->Open();
    d.CMR->Open();
    // Asked before a row exists, the function must still answer, with the general type 2020.
    EXPECT_EQ(GetCardTsSettingsType(), 2020) << "no card";
    d.CardTs->Append();
    // All three kinds are set on the same unposted row, so the type follows the current field
    // value. The last one falls back to 2020 after 2021, the same answer as for no card.
    for (const auto &[kind, type] : {std::pair{u"С", 2022}, {u"Ш", 2021}, {u"A", 2020}}) {
        f(d.CardTs, "P_TS")->SetAsString(QString::fromUtf16(kind));
        EXPECT_EQ(GetCardTsSettingsType(), type);
    }
    d.CMR->Append();
    // FORM 1 gives 2040 and FORM 2 gives 2041, again read from a row still in its insert.
    f(d.CMR, "FORM")->SetAsInteger(1);
    EXPECT_EQ(GetCmrSettingsType(), 2040);
    f(d.CMR, "FORM")->SetAsInteger(2);
    EXPECT_EQ(GetCmrSettingsType(), 2041);
}

TEST_F(TddWorkplace, LockedDeclarationMakesTheTablesReadOnly)
{
    ASSERT_TRUE(m.LockDecl());
    m.Decl->Refresh();
    // The block mark is written past the dataset. The Refresh after it brings 99 into the current
    // row, and it has to come before ApplyDeclLock.
    w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"BLOCK\" = '99' WHERE \"ND\" = 'A'"));
    m.Decl->Refresh();
    m.ApplyDeclLock();
    for (TcdsTable *t : d.GetDeclTables())
        EXPECT_TRUE(t->ReadOnly()) << t->objectName().toStdString();
    // Checked after the lock so that each table is seen to change back, not merely to have been
    // writable from the start.
    m.ClearDeclReadOnly();
    for (TcdsTable *t : d.GetDeclTables())
        EXPECT_FALSE(t->ReadOnly()) << t->objectName().toStdString();
}

TEST_F(TddWorkplace, InspectionActTypeMovesItsAdditionalSheets)
{
    // The sheet of B has the same type and number as that of A. It shows whether the move is
    // limited to the act's own declaration.
    w.exec(d.atd_avto, QStringLiteral("INSERT INTO \"atd_avto\" (\"ND\", \"ATD_TYPE\", \"NPP\") VALUES "
                                      "('A', '1', 1), ('B', '1', 1)"));
    // Counts in the database, so the result doesn't depend on which rows the open dataset happens
    // to hold.
    const auto sheetsOfType = [this](const char *nd, const char *type) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(d.atd_avto);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT COUNT(*) FROM \"atd_avto\" WHERE \"ND\" = :ND AND \"ATD_TYPE\" = :T"));
        q->ParamByName(QStringLiteral("ND"))->SetValue(QLatin1String(nd));
        q->ParamByName(QStringLiteral("T"))->SetValue(QLatin1String(type));
        q->Open();
        return q->Fields(0)->AsInteger();
    };
    d.atd_h->Open();
    EXPECT_TRUE(d.atd_avto->Active()) << "opened with the act";
    d.atd_h->Append();
    f(d.atd_h, "ATD_TYPE")->SetAsString(QStringLiteral("1"));
    d.atd_h->Post();
    // With the copying flag set, the act goes from type 1 to 3 and its sheet must stay at 1.
    m.SetCopying(true);
    d.atd_h->Edit();
    f(d.atd_h, "ATD_TYPE")->SetAsString(QStringLiteral("3"));
    d.atd_h->Post();
    m.SetCopying(false);
    EXPECT_EQ(sheetsOfType("A", "1"), 1) << "not while a declaration is loaded";
    // Back to type 1 with the flag off, so that act and sheet agree again. The next change, 1 to
    // 2, then has a sheet to take along.
    d.atd_h->Edit();
    f(d.atd_h, "ATD_TYPE")->SetAsString(QStringLiteral("1"));
    d.atd_h->Post();
    d.atd_h->Edit();
    f(d.atd_h, "ATD_TYPE")->SetAsString(QStringLiteral("2"));
    d.atd_h->Post();
    EXPECT_EQ(sheetsOfType("A", "2"), 1);
    EXPECT_EQ(sheetsOfType("A", "1"), 0);
    EXPECT_EQ(sheetsOfType("B", "1"), 1) << "another declaration's";
    // Closing the act closes the sheets, the counterpart of the opening checked at the start.
    d.atd_h->Close();
    EXPECT_FALSE(d.atd_avto->Active());
}

TEST_F(TddWorkplace, TemporaryImportNumbersRunOverAllDeclarations)
{
    d.VVMain->Open();
    d.VVMain->Append();
    d.VVMain->Post();
    // The number is given by the post; the second row then gets 2.
    EXPECT_EQ(f(d.VVMain, "ID")->AsInteger(), 1);
    d.VVMain->Append();
    d.VVMain->Post();
    EXPECT_EQ(f(d.VVMain, "ID")->AsInteger(), 2);
    // The goods row is appended while main row 2 is current, so it belongs to the row deleted
    // next.
    d.VVDobl->Append();
    f(d.VVDobl, "G32")->SetAsInteger(1);
    d.VVDobl->Post();
    d.VVMain->Delete();
    EXPECT_EQ(w.count(d.VVMain, QStringLiteral("A")), 1);
    // The DELETE serves as a count: exec gives the number of rows hit, and 0 means that none with
    // ID 2 were left.
    EXPECT_EQ(w.exec(d.VVDobl, QStringLiteral("DELETE FROM \"VVDobl\" WHERE \"ID\" = 2")), 0)
        << "the goods rows went with their main row";
}

TEST_F(TddWorkplace, DeletedTransportNoteRenumbersTheOthers)
{
    d.CMR->Open();
    for (int i = 0; i < 3; ++i) {
        d.CMR->Append();
        d.CMR->Post();
    }
    d.CMR->First();
    // First and Next put the cursor on the middle note of three. After its deletion the former
    // number 3 must become 2, leaving no gap.
    d.CMR->Next();
    d.CMR->Delete();
    QStringList numbers;
    for (d.CMR->First(); !d.CMR->Eof(); d.CMR->Next())
        numbers << f(d.CMR, "NPP")->AsString();
    EXPECT_EQ(numbers, (QStringList{"1", "2"}));
}

TEST_F(TddWorkplace, VehicleDeclarationKindFillsBox37)
{
    d.autodecl->Open();
    d.autodecl->Append();
    const struct
    {
        int kind;
        const char *g37[4];
    } cases[] = {{1, {"33", "00", "", ""}}, {4, {"", "", "34", "34"}}, {5, {"", "", "34", "34"}}};
    // The kinds are set one after another on the same row. Going from 1 to 4 must therefore empty
    // the first two parts as well as fill the last two with 34; kind 5 fills them like kind 4.
    for (const auto &c : cases) {
        f(d.autodecl, "VVTyp")->SetAsInteger(c.kind);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.autodecl->FieldByName(QStringLiteral("G37_%1").arg(i + 1))->AsString(),
                      QLatin1String(c.g37[i]))
                << c.kind << " " << i;
    }
}

TEST_F(TddWorkplace, InvoiceLinesFollowTheExamples)
{
    // Traced: 2 × 100 = 200, 20 % of it is 40, together 240. With ISNDS the price contains the
    // tax, so 120 splits into 100 and 20. With Rounded, 3 × 33.33 = 99.99 becomes 100, the tax 20
    // and the total 120, and the price is worked back from them: 120 / 3.6 = 33.333…
    const struct
    {
        bool rounded, isNds;
        double kol, cena, nds, summa, sumNds, withNds, cenaAfter;
    } cases[] = {{false, false, 2, 100, 20, 200, 40, 240, 100},
                 {false, true, 1, 120, 20, 100, 20, 120, 120},
                 // The price entered before the quantity was wiped to 0 by the rounding.
                 {true, false, 3, 33.33, 20, 100, 20, 120, 120 / 3.6},
                 // No quantity yet: nothing to round by, the entered price stays.
                 {true, false, 0, 10, 20, 0, 0, 0, 10}};
    d.Factura->Open();
    d.SchetF->Open();
    for (const auto &c : cases) {
        d.SchetF->Append();
        // The flags and the rate are set before the amounts, and the price before the quantity:
        // with that order, the last two cases show what rounding does to a price while no quantity
        // is known.
        f(d.SchetF, "Rounded")->SetAsBoolean(c.rounded);
        f(d.SchetF, "ISNDS")->SetAsBoolean(c.isNds);
        f(d.SchetF, "NDS")->SetAsFloat(c.nds);
        f(d.SchetF, "CENA")->SetAsFloat(c.cena);
        f(d.SchetF, "KOL")->SetAsFloat(c.kol);
        // Amounts are compared to half a kopeck, the price far more tightly, since 33.33 and
        // 33.333… would pass as equal at the wider tolerance.
        EXPECT_NEAR(f(d.SchetF, "SUMMA")->AsFloat(), c.summa, 0.005) << c.kol;
        EXPECT_NEAR(f(d.SchetF, "SumNDS")->AsFloat(), c.sumNds, 0.005) << c.kol;
        EXPECT_NEAR(f(d.SchetF, "WithNDS")->AsFloat(), c.withNds, 0.005) << c.kol;
        EXPECT_NEAR(f(d.SchetF, "CENA")->AsFloat(), c.cenaAfter, 1e-9) << c.kol;
        d.SchetF->Cancel();
    }
}

TEST_F(TddWorkplace, DtsArchiveRoundTripsTheSheets)
{
    m.dts->Open();
    // The sheets to be archived must exist already, or the rest of the test would prove nothing.
    ASSERT_FALSE(m.dts->IsEmpty());
    m.Doblist->Open();
    m.Doblist->Edit();
    // The value that goes into the archive. It is changed to 6 after saving, so the 1 seen at the
    // end can have come from nowhere but the archive.
    f(m.Doblist, "G451")->SetAsString(QStringLiteral("1"));
    m.Doblist->Post();
    d.SaveDtsArchive();
    EXPECT_TRUE(d.FindArchiveVersion(1001, 1));
    // The same kind and version were found a moment ago, so the false answer is due to the copying
    // flag alone.
    m.SetCopying(true);
    EXPECT_FALSE(d.FindArchiveVersion(1001, 1)) << "not while a declaration is copied";
    m.SetCopying(false);
    m.Doblist->Edit();
    f(m.Doblist, "G451")->SetAsString(QStringLiteral("6"));
    // G35 changes after saving too, but it must keep 77: the load brings back selected columns of
    // the goods row, not the whole row.
    f(m.Doblist, "G35")->SetAsFloat(77);
    m.Doblist->Post();
    // every sheet loses its rows: the restore brings each back
    const QList<TcdsTable *> sheets{m.dts,      m.dts_dob,  m.DTS_GG, m.DtsDInfo,
                                    m.DtsGInfo, m.DTSGDets, m.DtsAddr};
    for (TcdsTable *t : sheets)
        w.exec(t, QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = 'A'").arg(t->TableName));
    // 999 lies just below the accepted kinds. G451 still being 6 shows that the call did nothing.
    d.RestoreDts(999);
    EXPECT_EQ(f(m.Doblist, "G451")->AsString(), QStringLiteral("6")) << "a kind outside 1000..1010";
    d.RestoreDts(1000);
    // An empty list means the load reported no error; it is compared as a list so that a failure
    // prints the message.
    EXPECT_EQ(answers.texts(), QStringList());
    for (TcdsTable *t : sheets)
        EXPECT_EQ(w.count(t, QStringLiteral("A")), 1) << t->objectName().toStdString();
    // The restored values are read from the database, not from what the open dataset still held.
    m.Doblist->Refresh();
    EXPECT_EQ(f(m.Doblist, "G451")->AsString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(f(m.Doblist, "G35")->AsFloat(), 77) << "only G451, G452 and IsDTS come back";
    EXPECT_FALSE(d.FindArchiveVersion(1001, 1)) << "the load consumes the sheet rows";
    EXPECT_TRUE(d.FindArchiveVersion(1007, 1)) << "the goods row stays";
}

// A failure late in the load (the goods items refuse their method boxes)
// leaves every sheet and archive row as it was: each sheet's load once went
// to the database on its own, so the earlier sheets were loaded and their
// archive rows gone.
TEST_F(TddWorkplace, AFailedDtsLoadChangesNothing)
{
    m.Doblist->Open();
    m.Doblist->Edit();
    f(m.Doblist, "G451")->SetAsString(QStringLiteral("1"));
    m.Doblist->Post();
    d.SaveDtsArchive();
    m.Doblist->Edit();
    f(m.Doblist, "G451")->SetAsString(QStringLiteral("6"));
    m.Doblist->Post();
    // With the sheet's row gone, a load that got that far and was kept would be seen as one row;
    // the expected count below is 0.
    w.exec(m.dts_dob, QStringLiteral("DELETE FROM \"Dts_dob\" WHERE \"ND\" = 'A'"));
    // The trigger makes each update of the goods table fail with a known text. It is created after
    // the posts above, which update the same table and would fail too.
    w.exec(m.Doblist, QStringLiteral("CREATE TRIGGER \"refuse\" BEFORE UPDATE ON \"Doblist\" "
                                     "BEGIN SELECT RAISE(ABORT, 'goods refused'); END"));
    // LoadDts does not let the error escape: it reports it in one message, which the next checks
    // take from the recorded answers.
    d.LoadDts();
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().startsWith(QStringLiteral("Ошибка при загрузке ДТС: ")))
        << answers.texts().first().toStdString();
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("goods refused")));
    EXPECT_EQ(w.count(m.dts_dob, QStringLiteral("A")), 0) << "the sheet is not loaded";
    // Walks the kinds of all sheets, from the first to the last, as the load takes away the
    // archive rows it has used.
    for (int kind = dakDts; kind <= dakDtsAddr; ++kind)
        EXPECT_TRUE(d.FindArchiveVersion(kind, 1)) << kind << ": the archive row stays";
    m.Doblist->Refresh();
    // The goods item keeps the 6 set after saving and not the archived 1.
    EXPECT_EQ(f(m.Doblist, "G451")->AsString(), QStringLiteral("6"));
}

TEST_F(TddWorkplace, ArchiveRowsGiveTheirThreeMessages)
{
    // Looks for version 1 of kind 1005 in declaration A. The same object is asked again after each
    // change to the archive row, so it has to look the row up afresh each time.
    TArchiveTable archive(QStringLiteral("A"), 1, 1005);
    EXPECT_THROW_TEXT(archive.LocateAndOpen(true), EZRNError,
                      QStringLiteral("Файл с архивом (1005) не найден!!!"));
    // The row now exists but has no bytes yet, which leads to the second message.
    m.Archive->Append();
    f(m.Archive, "ND")->SetAsString(QStringLiteral("A"));
    f(m.Archive, "DOCID")->SetAsInteger(1005);
    f(m.Archive, "VERSION")->SetAsInteger(1);
    m.Archive->Post();
    EXPECT_THROW_TEXT(archive.LocateAndOpen(true), EZRNError, QStringLiteral("Файл архива пустой!!!"));
    m.Archive->Edit();
    // Bytes are present but don't have the current structure, which is the third case.
    f(m.Archive, "DOCUMENT_NEW")->SetAsBytes(QByteArray("MIDAS old packet"));
    m.Archive->Post();
    EXPECT_THROW_TEXT(
        archive.LocateAndOpen(true), EZRNError,
        QStringLiteral("Программа не может загрузить архив таблицы. Файл с архивом имеет старую структуру!"));
    // With false the same unreadable row gives a plain false instead of an exception.
    EXPECT_FALSE(archive.LocateAndOpen(false));
}

TEST_F(TddWorkplace, FieldDefaultsThatDoNotFitNameTheFieldAndTheOthersAreFilled)
{
    const int type = 9990;
    m.Fields->Open();
    // "*" does not suit a boolean and "NOW" does not suit a date with time, while X fits the text.
    // The good one comes last, so it is filled only if the two failures before it don't end the
    // loop.
    for (const auto &[name, value] : {std::pair{"FLAG", "*"}, {"MOMENT", "NOW"}, {"NAME", "X"}}) {
        m.Fields->Append();
        f(m.Fields, "Type")->SetAsInteger(type);
        f(m.Fields, "Field")->SetAsString(QStringLiteral("CT") + QLatin1String(name));
        f(m.Fields, "FieldName")->SetAsString(QLatin1String(name));
        f(m.Fields, "FILL")->SetAsInteger(0);
        f(m.Fields, "VISIBLE")->SetAsInteger(0);
        f(m.Fields, "DEFAULT")->SetAsString(QLatin1String(value));
        m.Fields->Post();
    }
    // The settings were posted straight to the table, so a cached copy must be dropped before they
    // are read. The second call at the end keeps the rows of this made-up type from staying
    // cached.
    ClearFieldSettingsCache();
    TDataSet row;
    row.FieldDefs().Add(QStringLiteral("FLAG"), ftBoolean);
    row.FieldDefs().Add(QStringLiteral("MOMENT"), ftDateTime);
    row.FieldDefs().Add(QStringLiteral("NAME"), ftString, 10);
    row.CreateDataSet();
    row.Append();
    ApplyFieldDefaults(type, {&row}, false, true);
    EXPECT_EQ(f(&row, "NAME")->AsString(), QStringLiteral("X")) << "the loop goes on";
    const QString warnings = answers.texts().join(u'\n');
    EXPECT_TRUE(warnings.contains(QStringLiteral("Поле FLAG"))) << warnings.toStdString();
    EXPECT_TRUE(warnings.contains(QStringLiteral("Поле MOMENT"))) << warnings.toStdString();
    ClearFieldSettingsCache();
}

TEST_F(TddWorkplace, RestoreKindsOutsideTheArchiveRangeChangeNothing)
{
    // The two numbers next to the range 1000 to 1010 on either side. The declaration must not even
    // be put into edit.
    for (int kind : {999, 1011}) {
        d.RestoreDts(kind);
        EXPECT_EQ(m.Decl->State(), dsBrowse) << kind;
    }
    EXPECT_TRUE(answers.texts().isEmpty()) << "no archive was even looked for";
}

// --- field defaults and text entry -----------------------------------------------------

namespace {

// A row of every kind of field a default meets.
struct TDdDefaultsRow
{
    TDataSet row;
    // The columns have to be defined before CreateDataSet. Append leaves the row in its insert, so
    // defaults can be written without a further Edit.
    TDdDefaultsRow()
    {
        row.FieldDefs().Add(QStringLiteral("DAY"), ftDate);
        row.FieldDefs().Add(QStringLiteral("NUM"), ftInteger);
        row.FieldDefs().Add(QStringLiteral("TEXT"), ftString, 10);
        row.FieldDefs().Add(QStringLiteral("TODAY"), ftDate);
        row.FieldDefs().Add(QStringLiteral("NOWTEXT"), ftString, 10);
        row.FieldDefs().Add(QStringLiteral("AB"), ftString, 10);
        row.FieldDefs().Add(QStringLiteral("BAR"), ftString, 10);
        row.FieldDefs().Add(QStringLiteral("KEPT"), ftString, 10);
        row.CreateDataSet();
        row.Append();
    }
};

} // namespace

TEST_F(TddWorkplace, FieldDefaultsWriteTheirPlaceholdersAndTexts)
{
    const int type = 9991;
    m.Fields->Open();
    // Pairs of column and default. The same "*" is given to a date, a number and a text, and "now"
    // to a date and a text, because the meaning depends on the field's type.
    for (const auto &[name, value] : {std::pair{"DAY", "*"},
                                      {"NUM", "*"},
                                      {"TEXT", "*"},
                                      {"TODAY", "now"},
                                      {"NOWTEXT", "NOW"},
                                      {"AB", "A|B"},
                                      {"BAR", "|"},
                                      {"KEPT", "NEW"}}) {
        TDmWorkplace::append(m.Fields, {{QStringLiteral("Type"), type},
                                        {QStringLiteral("Field"), QStringLiteral("CT") + QLatin1String(name)},
                                        {QStringLiteral("FieldName"), QLatin1String(name)},
                                        {QStringLiteral("DEFAULT"), QLatin1String(value)}});
    }
    ClearFieldSettingsCache();
    // A guard and not a last line, so the cache is cleared even if the test leaves early.
    const auto done = qScopeGuard([] { ClearFieldSettingsCache(); });
    TDdDefaultsRow all;
    f(&all.row, "KEPT")->SetAsString(QStringLiteral("OLD"));
    // Sets a different index first, so that the Field;Type found afterwards is known to be set by
    // the call.
    m.Fields->SetIndexFieldNames(QStringLiteral("Type"));
    ApplyFieldDefaults(type, {&all.row}, false, true);
    // For "*", the date becomes 1 January 1901 and the number -1, while a text takes the star
    // literally.
    EXPECT_EQ(f(&all.row, "DAY")->AsVariant().toDate(), QDate(1901, 1, 1));
    EXPECT_EQ(f(&all.row, "NUM")->AsInteger(), -1);
    EXPECT_EQ(f(&all.row, "TEXT")->AsString(), QStringLiteral("*"));
    EXPECT_EQ(f(&all.row, "TODAY")->AsVariant().toDate(), QDate::currentDate());
    // "NOW" means today's date in a date field alone; a text field gets the word itself.
    EXPECT_EQ(f(&all.row, "NOWTEXT")->AsString(), QStringLiteral("NOW"));
    // Of "A|B" the part behind the bar is written here. A bar by itself leaves the field null.
    EXPECT_EQ(f(&all.row, "AB")->AsString(), QStringLiteral("B"));
    EXPECT_TRUE(f(&all.row, "BAR")->IsNull());
    EXPECT_EQ(f(&all.row, "KEPT")->AsString(), QStringLiteral("NEW"));
    EXPECT_EQ(m.Fields->IndexFieldNames(), QStringLiteral("Field;Type")) << "whatever it was before";
    // Whatever change lock the call takes must be released by the time it returns.
    EXPECT_FALSE(m.ChangeLock());

    TDdDefaultsRow empty;
    f(&empty.row, "KEPT")->SetAsString(QStringLiteral("OLD"));
    // The third argument limits the defaults to empty fields: OLD stays, while the empty AB is
    // still filled.
    ApplyFieldDefaults(type, {&empty.row}, true, true);
    EXPECT_EQ(f(&empty.row, "KEPT")->AsString(), QStringLiteral("OLD")) << "only empty fields";
    EXPECT_EQ(f(&empty.row, "AB")->AsString(), QStringLiteral("B"));
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'\n').toStdString();
}

TEST_F(TddWorkplace, OnlySomeFieldsTakeDefaultsWithoutAllFields)
{
    m.Doblist->Open();
    d.CardTs->Open();
    d.CardTs->Append();
    TField *tipts = f(d.CardTs, "TIPTS");
    // The vehicle type takes a default while it is empty and not once it is filled; passing true
    // as the second argument lifts that restriction.
    EXPECT_TRUE(IsDefaultableField(tipts, false)) << "an empty vehicle type";
    tipts->SetAsString(QStringLiteral("31"));
    EXPECT_FALSE(IsDefaultableField(tipts, false));
    EXPECT_TRUE(IsDefaultableField(tipts, true));
    EXPECT_TRUE(IsDefaultableField(f(d.CardTs, "VIN"), false));
    d.CardTs->Cancel();
    // FindField gives null for a column the table lacks, so such a name is passed over instead of
    // raising an error.
    for (const char *name : {"G361", "G362", "G363", "G364"})
        if (TField *box36 = m.Doblist->FindField(QLatin1String(name))) {
            EXPECT_FALSE(IsDefaultableField(box36, false)) << name;
        }
    // A field of the same table that is accepted: the refusal concerns the parts of box 36, not
    // the goods table as a whole.
    EXPECT_TRUE(IsDefaultableField(f(m.Doblist, "G32"), false));
}

TEST(TddText, SupplementTakesWhatDoesNotFit)
{
    TDataSet row;
    row.FieldDefs().Add(QStringLiteral("M10"), ftString, 10);
    row.FieldDefs().Add(QStringLiteral("M40"), ftString, 40);
    row.FieldDefs().Add(QStringLiteral("SUP"), ftMemo);
    row.CreateDataSet();
    // A text already in the main field is added again just when force is set. Once the main field
    // refers to the supplement or the supplement has text, new text goes there even if it would
    // fit: "AB" goes behind "OLD". In the marker case 3 + 8 + 2 is more than 10, so the whole text
    // moves to the supplement. The marker is then added although the main field grows past the
    // limit of 10; the limit does not count it.
    const struct
    {
        const char *field, *main, *supplement, *text;
        // force repeats a text that is already there, marker writes the reference into the main
        // field, and withSupplement false passes no supplement field at all.
        bool force, marker, withSupplement;
        // With 0 the size of the column is the limit, which is why the M10 cases turn at ten
        // characters.
        int limit;
        const char *mainAfter, *supplementAfter;
    } cases[] = {
        {"M10", "ABC", "", "DEFG", false, false, true, 0, "ABC; DEFG", ""}, // 3 + 4 + 2 < 10
        {"M10", "ABC", "", "DEFGH", false, false, true, 0, "ABC", "DEFGH"}, // 10 does not fit
        {"M10", "ABC", "", "DEFGH", false, false, false, 0, "ABC", ""},     // never truncated
        {"M40", "", "", "LONG WORDS HERE", false, false, true, 8, "LONG ", "WORDS HERE"},
        {"M40", "", "", "LONG WORDS HERE", false, false, true, 10, "LONG WORDS", " HERE"},
        {"M40", "", "", "ABCDEFGHIJKLMNOP", false, false, true, 10, "", "ABCDEFGHIJKLMNOP"},
        {"M40", "X см. дополнение", "", "AB", false, false, true, 0, "X см. дополнение", "AB"},
        {"M40", "ABC", "OLD", "AB", false, false, true, 0, "ABC", "OLD; AB"},
        {"M40", "ABC", "", "ABC", false, false, true, 0, "ABC", ""},
        {"M40", "ABC", "", "ABC", true, false, true, 0, "ABC; ABC", ""},
        {"M40", "ABC", "", "DEFGHIJK", false, true, true, 10, "ABC\nСМ. ДОПОЛНЕНИЕ", "DEFGHIJK"},
        {"M40", "", "", "", false, true, true, 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.main) + " + " + c.text);
        row.Append();
        TField *main = row.FieldByName(QLatin1String(c.field));
        TField *supplement = row.FieldByName(QStringLiteral("SUP"));
        main->SetAsString(QString::fromUtf8(c.main));
        supplement->SetAsString(QString::fromUtf8(c.supplement));
        SetTextWithSupplement(main, c.withSupplement ? supplement : nullptr, QString::fromUtf8(c.text),
                              c.force, QStringLiteral("; "), c.marker, c.limit);
        EXPECT_EQ(main->AsString(), QString::fromUtf8(c.mainAfter));
        EXPECT_EQ(supplement->AsString(), QString::fromUtf8(c.supplementAfter));
        // Drops the row, so each case starts from empty fields.
        row.Cancel();
    }
}

// A date outside the years the customs accept keeps the old one.
TEST_F(TddWorkplace, DateEntryRefusesYearsOutside1900To2100)
{
    d.VVMain->Open();
    d.VVMain->Append();
    TField *date = f(d.VVMain, "G542");
    // SetText takes the path of typed entry, including the handler that checks the year; assigning
    // a value directly would not test it.
    date->SetText(QStringLiteral("15.03.2024"));
    EXPECT_EQ(date->AsVariant().toDate(), QDate(2024, 3, 15));
    // The last day before and the first day after the accepted years. Each is refused with EAbort
    // and a message, and the date entered before stays.
    for (const char *text : {"31.12.1899", "01.01.2101"}) {
        EXPECT_THROW(date->SetText(QLatin1String(text)), EAbort) << text;
        EXPECT_EQ(date->AsVariant().toDate(), QDate(2024, 3, 15)) << text;
        EXPECT_EQ(answers.texts().last(), QStringLiteral("Недопустимая дата: ") + QLatin1String(text));
    }
    // An empty entry is no invalid date: it clears the field.
    date->SetText(QString());
    EXPECT_TRUE(date->IsNull());
    d.VVMain->Cancel();
}

TEST_F(TddWorkplace, PickingAValueAnswersByTheFieldsKind)
{
    // The hooks are global and the replacements refer to a local variable, so the originals are
    // put back however the test ends.
    const auto savedDate = SelectDateHook();
    const auto savedCalculator = CalculatorHook();
    const auto restore = qScopeGuard([&] {
        SelectDateHook() = savedDate;
        CalculatorHook() = savedCalculator;
    });
    d.VVMain->Open();
    d.VVMain->Append();
    d.atd_h->Open();
    d.atd_h->Append();
    // The answers tell the caller what happened: -1 for no field, 0 for a kind that has nothing to
    // pick from, 1 for cancelled and 2 for a value written.
    EXPECT_EQ(PickFieldValue(nullptr), -1);
    EXPECT_EQ(PickFieldValue(f(d.atd_h, "TD_PASSED")), 0) << "a boolean";
    EXPECT_TRUE(answers.texts().isEmpty());
    bool chosen = false;
    // The hook changes the date even when it reports a cancel. The field staying null shows that
    // the result is respected and not just the date taken.
    SelectDateHook() = [&chosen](QDate &date) {
        date = QDate(2025, 5, 6);
        return chosen;
    };
    EXPECT_EQ(PickFieldValue(f(d.VVMain, "DBEGIN")), 1) << "cancelled";
    EXPECT_TRUE(f(d.VVMain, "DBEGIN")->IsNull());
    chosen = true;
    EXPECT_EQ(PickFieldValue(f(d.VVMain, "DBEGIN")), 2);
    EXPECT_EQ(f(d.VVMain, "DBEGIN")->AsVariant().toDate(), QDate(2025, 5, 6));
    CalculatorHook() = [](double &value) {
        value = 2.5;
        return true;
    };
    // The calculator gives 2.5 to both fields. The integer field stores 3, the float field below
    // keeps 2.5.
    EXPECT_EQ(PickFieldValue(f(d.atd_h, "G05")), 2);
    EXPECT_EQ(f(d.atd_h, "G05")->AsInteger(), 3) << "halves up";
    EXPECT_EQ(PickFieldValue(f(d.VVMain, "UN")), 2);
    EXPECT_DOUBLE_EQ(f(d.VVMain, "UN")->AsFloat(), 2.5);
    d.atd_h->Cancel();
    d.VVMain->Cancel();
}

TEST_F(TddWorkplace, TheEditButtonOfADateColumnOpensTheCalendar)
{
    d.VVMain->Open();
    d.VVMain->Append();
    // Picks the given date in the real dialog; an invalid date stands for pressing Cancel.
    const auto pick = [this](const QDate &date) {
        int result = -1;
        RunInEventLoop([&] {
            // PickFieldValue blocks while the modal dialog is open. The timer is therefore set
            // beforehand and fires inside the dialog's own event loop, where the dialog can be
            // found as the active modal widget.
            QTimer::singleShot(0, [&] {
                auto *dialog = qobject_cast<TfmCald *>(QApplication::activeModalWidget());
                // Inside the lambda this returns from the timer callback alone, not from the test.
                ASSERT_NE(dialog, nullptr);
                if (date.isValid())
                    dialog->SetDate(date);
                dialog->findChild<QPushButton *>(QLatin1String(date.isValid() ? "btnOk" : "btnCancel"))
                    ->click();
            });
            result = PickFieldValue(f(d.VVMain, "DBEGIN"));
        });
        return result;
    };
    EXPECT_EQ(pick(QDate()), 1) << "cancelled";
    EXPECT_TRUE(f(d.VVMain, "DBEGIN")->IsNull());
    EXPECT_EQ(pick(QDate(2025, 5, 6)), 2);
    EXPECT_EQ(f(d.VVMain, "DBEGIN")->AsVariant().toDate(), QDate(2025, 5, 6));
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
    d.VVMain->Cancel();
}

TEST_F(TddWorkplace, TheInspectionActNamesTheCountryOfItsCode)
{
    d.atd_h->Open();
    const struct
    {
        // Numeric and two-letter codes are both understood; an unknown or empty code must give an
        // empty name, not the one of the case before.
        const char *code, *name;
    } cases[] = {{"156", "Китай"}, {"DE", "Германия"}, {"999", ""}, {"", ""}};
    for (const auto &c : cases) {
        d.atd_h->Append();
        f(d.atd_h, "ATD_TYPE")->SetAsString(QStringLiteral("1"));
        f(d.atd_h, "G15A")->SetAsString(QString::fromUtf8(c.code));
        d.atd_h->Post();
        // The name is read after a reload, so it must hold for the stored row and not just for the
        // one being edited.
        d.atd_h->Refresh();
        ASSERT_TRUE(d.atd_h->Locate(QStringLiteral("ND"), QStringLiteral("A")));
        EXPECT_EQ(f(d.atd_h, "G15")->AsString(), QString::fromUtf8(c.name)) << c.code;
        // Removes the act so that the next case can append one of the same type.
        d.atd_h->Delete();
    }
    d.atd_h->Close();
}

// --- service routines ------------------------------------------------------------------

TEST_F(TddWorkplace, RenumberingBindsTheExceptValueAndRefreshesWhenAsked)
{
    // blocks of components of goods item 1
    w.exec(d.KMP,
           QStringLiteral("INSERT INTO \"KMP\" (\"ND\", \"G32\", \"KMPFB\", \"KMPK\", \"KMPNM\") VALUES "
                          "('A', 1, 2, 1, 'X'), ('A', 1, 2, 2, 'A\"B''C'), ('B', 1, 2, 1, 'X')"));
    m.Doblist->Open();
    d.KMP->Open();
    ASSERT_EQ(d.KMP->RecordCount(), 2);
    // Collects the tables whose refresh is left to the caller; without such a list the table is
    // refreshed at once.
    QList<TcdsTable *> later;
    // The last two arguments are the new and the old number. Both are 2 here, so there is nothing
    // to do and the table isn't even noted.
    d.RenumberColumn(d.KMP, &later, QStringLiteral("X"), QStringLiteral("KMPNM"), QStringLiteral("KMPFB"), 2,
                     2);
    EXPECT_TRUE(later.isEmpty()) << "equal numbers run nothing";
    // Holds both kinds of quotes, so it would break the statement if it were pasted into the SQL
    // instead of bound.
    const QString quoted = QStringLiteral("A\"B'C");
    d.RenumberColumn(d.KMP, &later, quoted, QStringLiteral("KMPNM"), QStringLiteral("KMPFB"), 5, 2);
    // No row has number 3, but the table would be noted a second time if the list weren't checked
    // for it.
    d.RenumberColumn(d.KMP, &later, quoted, QStringLiteral("KMPNM"), QStringLiteral("KMPFB"), 6, 3);
    EXPECT_EQ(later, QList<TcdsTable *>{d.KMP}) << "once";
    // Reads the number from the database; -1 stands for no such row and can't be confused with a
    // real number.
    const auto block = [this](const char *nd, const QString &name) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(d.KMP);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"KMPFB\" FROM \"KMP\" WHERE \"ND\" = :ND AND \"KMPNM\" = :NM"));
        q->ParamByName(QStringLiteral("ND"))->SetValue(QLatin1String(nd));
        q->ParamByName(QStringLiteral("NM"))->SetValue(name);
        q->Open();
        return q->IsEmpty() ? -1 : q->Fields(0)->AsInteger();
    };
    EXPECT_EQ(block("A", QStringLiteral("X")), 5);
    EXPECT_EQ(block("A", quoted), 2) << "the excepted row";
    EXPECT_EQ(block("B", QStringLiteral("X")), 2) << "another declaration";
    // Without an excepted value the row kept at 2 so far is changed as well. X already has 5 and
    // doesn't match the old number.
    d.RenumberColumn(d.KMP, nullptr, QString(), QString(), QStringLiteral("KMPFB"), 7, 2);
    EXPECT_EQ(block("A", quoted), 7);
    QStringList shown;
    // Reads the open dataset this time, since it is the refresh that is tested. The sort makes the
    // order of the rows irrelevant.
    for (d.KMP->First(); !d.KMP->Eof(); d.KMP->Next())
        shown << f(d.KMP, "KMPFB")->AsString();
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"5", "7"})) << "refreshed at once without a list";
}

TEST_F(TddWorkplace, PackageCountsAreSummedExactly)
{
    m.PK->Open();
    for (bool whole : {true, false}) {
        // A package type for each pass, so the sums of the whole and the exact counting land in
        // separate rows.
        const QString kind = whole ? QStringLiteral("PX") : QStringLiteral("PY");
        d.AddPackageRow(m.PK, QStringLiteral("A"), whole, 12.5, QString(), kind, 1, 1);
        EXPECT_EQ(f(m.PK, "PKKOLVO")->AsString(), whole ? QStringLiteral("13") : QStringLiteral("12.5"));
        // Same type and goods item as before, so the count is added to the existing row. Adding
        // the displayed 13 would give the wrong sum; the exact 12.5 has to be kept somewhere
        // between the calls.
        d.AddPackageRow(m.PK, QStringLiteral("A"), whole, 7.5, QString(), kind, 1, 1);
        // rounding each addition counted 12.5 + 7.5 as 21
        EXPECT_EQ(f(m.PK, "PKKOLVO")->AsString(), QStringLiteral("20"));
    }
    d.AddPackageRow(m.PK, QStringLiteral("A"), true, 1, QString(), QString(), 1, 1);
    EXPECT_EQ(w.count(m.PK, QStringLiteral("A")), 3) << "no package type, no row (one stood before)";
}

TEST_F(TddWorkplace, PalletDescriptionsAddUpTheirWeight)
{
    m.PK->Open();
    // Both calls name the same type and item and meet in one row. The weight comes as text, and
    // "300,5" with a comma is understood: 250 + 300.5 = 550.5, which also goes into the
    // description.
    d.AddPackageRow(m.PK, QStringLiteral("A"), true, 1, QStringLiteral("250"), QStringLiteral("PX"), 3, 1);
    d.AddPackageRow(m.PK, QStringLiteral("A"), true, 1, QStringLiteral("300,5"), QStringLiteral("PX"), 3, 1);
    const QString sep = FormatSettings().decimalSeparator;
    EXPECT_EQ(f(m.PK, "PKWEIGHT")->AsString(), QStringLiteral("550") + sep + QStringLiteral("5"));
    EXPECT_EQ(f(m.PK, "PKINF")->AsString(),
              QStringLiteral("Поддоны общим весом 550") + sep + QStringLiteral("5 кг."));
    EXPECT_EQ(f(m.PK, "PKKOLVO")->AsString(), QStringLiteral("2"));

    m.PK->Edit();
    f(m.PK, "PKINF")->SetAsString(QStringLiteral("деревянные"));
    QString sum = QStringLiteral("1");
    // The description has no weight to read: the result is false, the running sum stays 1, and
    // each call shows its message.
    EXPECT_FALSE(ParsePalletWeight(f(m.PK, "PKINF"), sum, true));
    EXPECT_FALSE(ParsePalletWeight(f(m.PK, "PKINF"), sum, true));
    EXPECT_EQ(sum, QStringLiteral("1"));
    m.PK->Cancel();
    EXPECT_EQ(answers.texts().size(), 2) << "until the user ticks not to see it again";
    EXPECT_EQ(answers.texts().first(), QStringLiteral("Описание паллет содержит текстовые данные. Товар 1"));
    // Without a weight there is no description, rather than a sentence with an empty number.
    EXPECT_EQ(PalletWeightText(QString()), QString());
}

TEST_F(TddWorkplace, PackageQuantitiesAreRewrittenAsWholeNumbersInOneBatch)
{
    w.exec(m.PK,
           QStringLiteral("INSERT INTO \"PK\" (\"ND\", \"G32\", \"PKSIGN\", \"PKVID\", \"PKKOLVO\") VALUES "
                          "('A', 2, '1', 'PX', '12.6'), ('A', 2, '1', 'PY', '0'), "
                          "('A', 2, '1', 'PZ', '0'), ('B', 2, '1', 'PX', '12.6')"));
    // Rows for which the function returns true are left alone. PZ therefore keeps its 0, while the
    // 0 of PY is emptied; 12.6 of PX becomes 13, and declaration B isn't touched.
    d.FormatPackageQuantities(QStringLiteral("A"), [](TDataSet *row) {
        return row->FieldByName(QStringLiteral("PKVID"))->AsString() == u"PZ";
    });
    // Read back from the database and limited to item 2, which leaves out the package row the
    // fixture made for item 1.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.PK);
    q->ConvertQuotes = false;
    q->SetSQLText(
        QStringLiteral("SELECT \"ND\", \"PKVID\", \"PKKOLVO\" FROM \"PK\" WHERE \"G32\" = 2 ORDER BY "
                       "\"ND\", \"PKVID\""));
    q->Open();
    QStringList rows;
    for (; !q->Eof(); q->Next())
        rows << q->Fields(0)->AsString() + u' ' + q->Fields(1)->AsString() + u' ' + q->Fields(2)->AsString();
    EXPECT_EQ(rows, (QStringList{"A PX 13", "A PY ", "A PZ 0", "B PX 12.6"}));
}

TEST_F(TddWorkplace, GoodsItemPresenceMovesToTheItem)
{
    w.exec(m.Doblist, QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\") VALUES ('A', 2), ('A', 3)"));
    m.Doblist->Open();
    m.Doblist->Refresh();
    // Starts from item 1, so that finding the cursor on item 3 later is the work of the call.
    // Callers get the move along with the answer.
    ASSERT_TRUE(m.Doblist->Locate(QStringLiteral("G32"), 1, {}));
    EXPECT_TRUE(IsGoodsItemPresent(1));
    EXPECT_TRUE(IsGoodsItemPresent(3));
    EXPECT_EQ(f(m.Doblist, "G32")->AsInteger(), 3);
    EXPECT_FALSE(IsGoodsItemPresent(7));
    EXPECT_TRUE(IsCustomsCode50(QStringLiteral("1070503")));
    EXPECT_FALSE(IsCustomsCode50(QStringLiteral("10702030")));
}

// An item is read at its number's place before any search: a list with a gap
// and with another declaration's items still finds each item of the
// declaration, and only those.
TEST_F(TddWorkplace, GoodsItemPresenceFindsItemsAwayFromTheirNumbersPlace)
{
    // Number 2 exists in declarations 0 and B but not in A. Comparing the number without the
    // declaration would answer true for it.
    w.exec(m.Doblist, QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\") VALUES ('0', 1), ('0', 2), "
                                     "('A', 3), ('A', 4), ('B', 2)"));
    m.Doblist->Open();
    m.Doblist->Refresh();
    // The order jumps back and forth, so no answer can rely on the cursor standing just before the
    // item.
    for (const auto &[g32, present] : {std::pair{4, true}, {1, true}, {3, true}, {2, false}}) {
        EXPECT_EQ(IsGoodsItemPresent(g32), present) << g32;
        if (present) {
            // Right number and right declaration are both checked, as the rows of other
            // declarations share some of the numbers.
            EXPECT_EQ(f(m.Doblist, "ND")->AsString(), u"A") << g32;
            EXPECT_EQ(f(m.Doblist, "G32")->AsInteger(), g32);
        }
    }
}

TEST_F(TddWorkplace, ClearingPaymentDocumentsOfTheCurrentAdjustmentKeepsTheOthers)
{
    m.kdt->Open();
    ASSERT_FALSE(m.kdt->IsEmpty());
    const QString npp = f(m.kdt, "NPP")->AsString();
    // Three documents, three outcomes: the one without SUMPDOK is deleted, the one with 100 stays
    // but loses its SUMDIFF, and that of adjustment 99 is left as it is.
    w.exec(m.Decl_PP,
           QStringLiteral(
               "INSERT INTO \"Decl_PP\" (\"ND\", \"GB1\", \"KDT_NPP\", \"SUMPDOK\", \"SUMDIFF\") VALUES "
               "('A', '10', '%1', NULL, '5'), ('A', '20', '%1', '100', '5'), "
               "('A', '30', '99', NULL, '5')")
               .arg(npp));
    m.Decl_PP->Open();
    m.Decl_PP->Refresh();
    // Taken after the insert, so rows the fixture made are counted on both sides of the
    // comparison.
    const int before = w.count(m.Decl_PP, QStringLiteral("A"));
    ClearDeclPayDocs(true);
    EXPECT_EQ(w.count(m.Decl_PP, QStringLiteral("A")), before - 1) << "the one without a sum";
    ASSERT_TRUE(m.Decl_PP->Locate(QStringLiteral("GB1"), QStringLiteral("20"), {}));
    EXPECT_TRUE(f(m.Decl_PP, "SUMDIFF")->IsNull());
    ASSERT_TRUE(m.Decl_PP->Locate(QStringLiteral("GB1"), QStringLiteral("30"), {}));
    EXPECT_EQ(f(m.Decl_PP, "SUMDIFF")->AsString(), QStringLiteral("5")) << "another adjustment's";
    // With false the restriction to the current adjustment falls away, and the declaration's rows
    // all go.
    ClearDeclPayDocs(false);
    EXPECT_EQ(w.count(m.Decl_PP, QStringLiteral("A")), 0);
}

TEST_F(TddWorkplace, TracedQuantityOfAnAdjustmentGoodsItem)
{
    m.Doblist->Open();
    m.kdt->Open();
    m.kdt_dob->Open();
    ASSERT_FALSE(m.kdt_dob->IsEmpty());
    m.Doblist->Edit();
    f(m.Doblist, "TRACE")->SetAsString(QStringLiteral("1"));
    f(m.Doblist, "TRACEEDI")->SetAsString(QStringLiteral("166"));
    m.Doblist->Post();
    const QString sep = FormatSettings().decimalSeparator;
    const struct
    {
        // The number of decimals depends on the value: 0.0004 needs six to be visible, 12 is
        // written with three. The # stands for the locale's decimal separator.
        double g35;
        const char *amount;
    } cases[] = {{0.0004, "0#000400"}, {12, "12#000"}};
    for (const auto &c : cases) {
        // The row goes into edit once and stays there until the Cancel at the end, so the later
        // steps build on the fields set before them.
        EditIfBrowsing(m.kdt_dob);
        f(m.kdt_dob, "G35")->SetAsFloat(c.g35);
        d.FillG31Quantities();
        EXPECT_EQ(f(m.kdt_dob, "G31_15AMT")->AsString(), QString::fromLatin1(c.amount).replace(u'#', sep));
        EXPECT_EQ(f(m.kdt_dob, "G31_15EDI")->AsString(), QStringLiteral("166"));
    }
    // From here the traced unit is 796. It equals G41A, so the quantity comes from G315A, 40, and
    // no longer from G35.
    m.Doblist->Edit();
    f(m.Doblist, "TRACEEDI")->SetAsString(QStringLiteral("796"));
    m.Doblist->Post();
    f(m.kdt_dob, "G41A")->SetAsString(QStringLiteral("796"));
    f(m.kdt_dob, "G315A")->SetAsFloat(40);
    d.FillG31Quantities();
    EXPECT_EQ(f(m.kdt_dob, "G31_15AMT")->AsString(), QStringLiteral("40"));
    // Now G41A has another unit, and the 40 found before must not remain.
    f(m.kdt_dob, "G41A")->SetAsString(QStringLiteral("006"));
    d.FillG31Quantities();
    EXPECT_EQ(f(m.kdt_dob, "G31_15AMT")->AsString(), QString()) << "no goods rows of that unit";
    // the traced unit's short name in the units classifier against the
    // physical volume's unit
    f(m.kdt_dob, "G315CN")->SetAsString(QStringLiteral("ШТ"));
    f(m.kdt_dob, "G315C")->SetAsFloat(7);
    d.FillG31Quantities();
    EXPECT_EQ(f(m.kdt_dob, "G31_15AMT")->AsString(), QStringLiteral("7"));
    // The classifier has no short name for 999, and G315CN is cleared as well. Two missing names
    // must not count as a match, or the 7 in G315C would be taken.
    m.Doblist->Edit();
    f(m.Doblist, "TRACEEDI")->SetAsString(QStringLiteral("999"));
    m.Doblist->Post();
    f(m.kdt_dob, "G315CN")->Clear();
    d.FillG31Quantities();
    EXPECT_EQ(f(m.kdt_dob, "G31_15AMT")->AsString(), QString()) << "a unit the classifier does not know";
    m.Doblist->Edit();
    f(m.Doblist, "TRACEEDI")->SetAsString(QStringLiteral("796"));
    m.Doblist->Post();
    // Two goods descriptions in unit 796, 4.5 and 1, which add up to the 5.5 expected below.
    w.exec(m.kdt_tovg,
           QStringLiteral("INSERT INTO \"KDT_TOVG\" (\"ND\", \"NPP\", \"G32\", \"G32G\", \"KOLVO\", "
                          "\"CODE_EDI\") VALUES ('A', 1, 1, 7, 4.5, '796'), ('A', 1, 1, 8, 1, '796')"));
    d.FillG31Quantities();
    EXPECT_EQ(f(m.kdt_dob, "G31_15AMT")->AsString(), QStringLiteral("5") + sep + QStringLiteral("5"))
        << "the adjustment's goods descriptions in that unit";
    m.Doblist->Edit();
    f(m.Doblist, "TRACE")->Clear();
    m.Doblist->Post();
    // A stale amount is planted so that clearing it can be seen once the goods item is no longer
    // traced.
    f(m.kdt_dob, "G31_15AMT")->SetAsString(QStringLiteral("9"));
    d.FillG31Quantities();
    EXPECT_TRUE(f(m.kdt_dob, "G31_15AMT")->IsNull()) << "not traced";
    EXPECT_TRUE(f(m.kdt_dob, "G31_15EDI")->IsNull());
    m.kdt_dob->Cancel();
}

TEST_F(TddWorkplace, AdjustmentPaymentQueriesCompareWithThePaymentDocuments)
{
    m.kdt->Open();
    const int npp = f(m.kdt, "NPP")->AsInteger();
    // Type 2010 rises from 100 to 150, a difference of 50; type 1010 has 30 on both sides, a
    // difference of 0.
    w.exec(m.kdt_gb,
           QStringLiteral("INSERT INTO \"Kdt_gb\" (\"ND\", \"NPP\", \"GB0\", \"GB1\", \"GB1_1\", \"GB2\", "
                          "\"GB2_OLD\") VALUES ('A', %1, '1', '2010', '1', 150, 100), "
                          "('A', %1, '1', '1010', '1', 30, 30)")
               .arg(npp));
    // A document for 2010 alone, so the other types must appear in the comparison with an empty
    // SUMDIFF instead of dropping out.
    w.exec(m.Decl_PP,
           QStringLiteral("INSERT INTO \"Decl_PP\" (\"ND\", \"GB1\", \"KDT_NPP\", \"SUMDIFF\") VALUES "
                          "('A', '2010', '%1', '50')")
               .arg(npp));
    std::unique_ptr<TcdsQuery> all = d.OpenKdtPaymentComparison(QStringLiteral("A"), npp);
    QStringList rows;
    for (; !all->Eof(); all->Next())
        rows << all->FieldByName(QStringLiteral("GB1"))->AsString() + u' ' +
                    all->FieldByName(QStringLiteral("GB2_DIFF"))->AsString() + u' ' +
                    all->FieldByName(QStringLiteral("SUMDIFF"))->AsString();
    // the declaration's own row of the test has no amounts
    EXPECT_EQ(rows, (QStringList{"1 0 ", "1010 0 ", "2010 50 50"})) << "by payment type";
    // The same data reduced to what changed: 1010 and the row without amounts fall away.
    std::unique_ptr<TcdsQuery> changed = d.OpenKdtPaymentChanges(QStringLiteral("A"), npp);
    ASSERT_EQ(changed->RecordCount(), 1);
    EXPECT_EQ(changed->FieldByName(QStringLiteral("GB1"))->AsString(), QStringLiteral("2010"));
    EXPECT_FALSE(d.FindKdtGoodsG45A(QStringLiteral("A"), npp));
    // Written straight to the database; the next call has to find it without a dataset being
    // refreshed.
    w.exec(m.kdt_dob, QStringLiteral("UPDATE \"Kdt_dob\" SET \"G45A_1\" = '1' WHERE \"ND\" = 'A'"));
    EXPECT_TRUE(d.FindKdtGoodsG45A(QStringLiteral("A"), npp));
}

TEST_F(TddWorkplace, InsurancePoliciesCountPerPostAndYear)
{
    TDmSettings::set("ДекларантТаможенныйПост", "1000");
    // A fixed clock, because the date is part of the number and the year decides where the counter
    // starts.
    d.Now = [] { return QDateTime(QDate(2025, 3, 4), QTime(9, 0)); };
    ASSERT_TRUE(d.NewOsagoPolicy());
    // The post setting 1000 appears as the leading 10000000, followed by the date 20250304; the
    // counter stands at the end.
    EXPECT_EQ(f(d.OSAGO, "ID")->AsString(), QStringLiteral("10000000202503040100001"));
    d.OSAGO->Edit();
    f(d.OSAGO, "REGNUMCAR")->SetAsString(QStringLiteral("А123ВС"));
    d.OSAGO->Post();
    d.Now = [] { return QDateTime(QDate(2025, 7, 1), QTime(9, 0)); };
    QString copied;
    d.CopyOsagoPolicy(QStringLiteral("10000000202503040100001"), copied);
    // The copy carries its own date, 1 July, and counter 2: it is a new policy that takes over the
    // other fields, such as the car's number.
    EXPECT_EQ(copied, QStringLiteral("10000000202507010100002")) << "the year's counter goes on";
    ASSERT_TRUE(d.OSAGO->Locate(QStringLiteral("ID"), copied, {}));
    EXPECT_EQ(f(d.OSAGO, "REGNUMCAR")->AsString(), QStringLiteral("А123ВС"));
    // An unknown source empties the result, so the number of the previous copy can't be mistaken
    // for a new one.
    d.CopyOsagoPolicy(QStringLiteral("NONE"), copied);
    EXPECT_EQ(copied, QString());
    // In a new year the counter begins at 1 again.
    d.Now = [] { return QDateTime(QDate(2026, 1, 2), QTime(9, 0)); };
    d.NewOsagoPolicy();
    EXPECT_EQ(f(d.OSAGO, "ID")->AsString(), QStringLiteral("10000000202601020100001"));
}

TEST_F(TddWorkplace, PaymentSignsComeFromThePaymentTypes)
{
    Tdm_nsi *const saved = dm_nsi;
    // The global is pointed at a local object below, so it has to be put back on every way out of
    // the test.
    const auto restore = qScopeGuard([saved] { dm_nsi = saved; });
    Tdm_nsi nsi;
    dm_nsi = &nsi;
    TcdsTable *types = nsi.Table(QStringLiteral("tamplat"));
    ASSERT_TRUE(types);
    // Cut off from its server, the table is created in memory and holds just the row appended
    // here.
    types->SetRemoteServer(nullptr);
    types->CreateDataSet();
    TDmWorkplace::append(types, {{QStringLiteral("CODE"), QStringLiteral("2010")},
                                 {QStringLiteral("PR_PLAT"), QStringLiteral("1")},
                                 {QStringLiteral("TYPE"), QStringLiteral("0")}});
    EXPECT_EQ(d.GetPaymentPrPlat(QStringLiteral("2010")), QStringLiteral("1"));
    // An unknown payment type gives an empty sign and no error.
    EXPECT_EQ(d.GetPaymentPrPlat(QStringLiteral("9999")), QString());
    // With true LETTER comes into the index right behind ND; with false the remaining columns keep
    // their order.
    Tdd::SetGBIndex(m.decl_GB, true);
    EXPECT_EQ(m.decl_GB->IndexFieldNames(), QStringLiteral("ND;LETTER;GB0;GB1;GB1_1"));
    Tdd::SetGBIndex(m.decl_GB, false);
    EXPECT_EQ(m.decl_GB->IndexFieldNames(), QStringLiteral("ND;GB0;GB1;GB1_1"));
}

TEST_F(TddWorkplace, TablesNamedInATextArePostedOrRefreshed)
{
    m.Doblist->Open();
    m.Doblist->Edit();
    f(m.Doblist, "G35")->SetAsFloat(5);
    // The unknown name and the empty line at the end are passed over, and the edit of the named
    // table is posted.
    PostTablesByName(QStringLiteral("Doblist\nNoSuchTable\n"));
    EXPECT_EQ(m.Doblist->State(), dsBrowse);
    // Changes the value behind the open dataset, which still holds 5 until RefreshTablesByName
    // reloads it.
    w.exec(m.Doblist, QStringLiteral("UPDATE \"Doblist\" SET \"G35\" = 7 WHERE \"ND\" = 'A'"));
    RefreshTablesByName(QStringLiteral("Doblist"));
    EXPECT_DOUBLE_EQ(f(m.Doblist, "G35")->AsFloat(), 7);
}

namespace {

// A vehicle card of the current declaration, in its insert.
class TddVehicleCard : public TddWorkplace
{
protected:
    void SetUp() override
    {
        // The base goes first: it fills and locates the declaration that the card is appended to.
        TddWorkplace::SetUp();
        d.CardTs->Open();
        d.CardTs->Append();
    }
    QString text(const char *name) { return f(d.CardTs, name)->AsString(); }
};

} // namespace

TEST_F(TddVehicleCard, PowerInHorsePowerGivesKilowatts)
{
    f(d.CardTs, "POWERLS")->SetAsString(QStringLiteral("150"));
    // 150 × 0.735499 = 110.32485, rounded to 110.32.
    EXPECT_DOUBLE_EQ(f(d.CardTs, "POWERKW")->AsFloat(), 110.32) << "0.735499 and two digits without settings";
    // The settings count from the next entry of the horsepower on: 100 × 0.7355 = 73.55, which
    // gives 73.6 with one digit.
    TDmSettings::set("КоэффициентЛС", "0.7355");
    TDmSettings::set("КоэффициентЛСЗнак", "1");
    f(d.CardTs, "POWERLS")->SetAsString(QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(f(d.CardTs, "POWERKW")->AsFloat(), 73.6);
}

TEST_F(TddVehicleCard, TheColourListStaysOnlyForSeveralColours)
{
    // The list is written before the colour code, since it is the code that decides whether the
    // list stays: 905 keeps it, 901 clears it.
    f(d.CardTs, "LISTCOL")->SetAsString(QStringLiteral("КРАСНЫЙ, СИНИЙ"));
    f(d.CardTs, "ZVET")->SetAsString(QStringLiteral("905"));
    EXPECT_EQ(text("LISTCOL"), QStringLiteral("КРАСНЫЙ, СИНИЙ"));
    f(d.CardTs, "ZVET")->SetAsString(QStringLiteral("901"));
    EXPECT_EQ(text("LISTCOL"), QString());
}

TEST_F(TddVehicleCard, TheFeesAndTheYearFollowTheirBoxes)
{
    f(d.CardTs, "FEESBASE")->SetAsFloat(20000);
    EXPECT_TRUE(f(d.CardTs, "FEESSUM")->IsNull()) << "no coefficient yet";
    f(d.CardTs, "FEESCOEF")->SetAsFloat(1.5);
    // The base is entered again now that the coefficient is there: 20000 × 1.5 = 30000.
    f(d.CardTs, "FEESBASE")->SetAsFloat(20000);
    EXPECT_DOUBLE_EQ(f(d.CardTs, "FEESSUM")->AsFloat(), 30000);
    f(d.CardTs, "RELEASEDATE")->SetAsDateTime(QDateToDateTime(QDate(2023, 5, 17)));
    EXPECT_EQ(text("GOD"), QStringLiteral("2023"));
}

TEST_F(TddVehicleCard, AnUnknownVinMakerClearsTheMakerAndFillsAnEmptyBody)
{
    // A maker is set first to make the clearing visible. The VIN belongs to none that is known, so
    // the old code must not stay beside it.
    f(d.CardTs, "KODIZGOT")->SetAsString(QStringLiteral("X"));
    f(d.CardTs, "VIN")->SetAsString(QStringLiteral("ZZZ12345678901234"));
    EXPECT_EQ(text("KODIZGOT"), QString());
    EXPECT_EQ(text("KUZOV"), QStringLiteral("ZZZ12345678901234"));
    // The body number was empty for the first VIN and took it over. Now it is filled, and a second
    // VIN must not overwrite it.
    f(d.CardTs, "VIN")->SetAsString(QStringLiteral("YYY12345678901234"));
    EXPECT_EQ(text("KUZOV"), QStringLiteral("ZZZ12345678901234")) << "a body given stays";
}

TEST_F(TddVehicleCard, NewCardsAreNumberedInTurn)
{
    d.CardTs->Post();
    EXPECT_EQ(f(d.CardTs, "NPP")->AsInteger(), 1);
    // The second card has its number right after Append, before any post.
    d.CardTs->Append();
    EXPECT_EQ(f(d.CardTs, "NPP")->AsInteger(), 2);
}

TEST_F(TddVehicleCard, AGoodsNumberOutsideTheGoodsTakesTheLastItem)
{
    m.Doblist->Open();
    ASSERT_EQ(m.Doblist->RecordCount(), 1);
    // Zero, a negative number and one above the range are all replaced by the last item. Item 1 is
    // the only one here, so numbers too low and too high end at the same place.
    for (int number : {0, -3, 5}) {
        f(d.CardTs, "G32")->SetAsInteger(number);
        EXPECT_EQ(f(d.CardTs, "G32")->AsInteger(), 1) << number;
    }
}
