// SPDX-License-Identifier: GPL-3.0-or-later
// The row transfer: the three write modes, a selection, the cell texts'
// conversions, the customisation's hooks and the failures inside the loop.
#include "modules/zrnxlimport/xltransfer.h"

#include "data/client/cdstable.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_record.h"
#include "modules/zrnxlimport/tests/xlstore.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

namespace {

// The sheet: CODE, NAME, QTY as the reader makes them (memo fields).
std::unique_ptr<TcdsTable> XlSheet(const QList<QStringList> &rows)
{
    auto t = std::make_unique<TcdsTable>();
    // The order matters: these become fields 0, 1 and 2, the numbers that run() puts into the
    // destination fields' tags.
    for (const char *name : {"CODE", "NAME", "QTY"})
        t->AddField<TMemoField>(QLatin1String(name));
    t->CreateDataSet();
    for (const QStringList &row : rows) {
        t->Append();
        // A row shorter than three cells leaves its last fields unset; a longer one would ask for
        // a field the sheet does not have.
        for (int i = 0; i < row.size(); ++i)
            t->Fields(i)->SetAsString(row[i]);
        t->Post();
    }
    return t;
}

// Runs a transfer into an in-memory table with four fields. run() maps the first three of them
// from the sheet; NOTE has no source, so its content shows whether an existing row was updated in
// place or made anew. Dialog texts raised on the way are read through dialogs.
class XlTransfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dest.FieldDefs().Add(QStringLiteral("G33"), ftString, 20);
        dest.FieldDefs().Add(QStringLiteral("G312"), ftString, 100);
        dest.FieldDefs().Add(QStringLiteral("G38"), ftFloat);
        dest.FieldDefs().Add(QStringLiteral("NOTE"), ftString, 20);
        dest.CreateDataSet();
        destRecord = MakeCom<TZRNDataRecord>(&dest, false);
    }
    // Leaves G312 and G38 unset, so a row that no transfer touches reads back from destRows() as
    // "old|||".
    void addDest(const QString &code, const QString &note)
    {
        dest.Append();
        dest.FieldByName(QStringLiteral("G33"))->SetAsString(code);
        dest.FieldByName(QStringLiteral("NOTE"))->SetAsString(note);
        dest.Post();
    }
    // Returns the count that TransferXLSRows gives. Mode 1 overwrites, 2 updates and 4 appends.
    // The transfer takes plain pointers, so the source record is held here until the call is over.
    int run(TcdsTable &sheet, int mode, IZRNXLSCustomize *customize = nullptr,
            IZRNXLSGridRows *rows = nullptr)
    {
        const ComPtr<IZRNDataRecord> source = MakeCom<TZRNCdsDataRecord>(&sheet, false);
        TXLSTransfer t;
        t.Source = source.get();
        t.Dest = destRecord.get();
        // The tag carries the index of the source column: G33 is filled from field 0 (CODE), G312
        // from 1 (NAME), G38 from 2 (QTY).
        for (const auto &[to, from] : {std::pair{"G33", 0}, std::pair{"G312", 1}, std::pair{"G38", 2}}) {
            ComPtr<IZRNDataField> f;
            destRecord->FieldByName(QLatin1String(to), f.put());
            f->SetTag(from);
            t.Fields.append(f);
        }
        t.Customize = customize;
        t.Selection = rows;
        t.Mode = mode;
        return TransferXLSRows(t);
    }
    // Walks the table from its first row and leaves the cursor at the end; an unset field gives an
    // empty part between the bars.
    QStringList destRows()
    {
        QStringList out;
        for (dest.First(); !dest.Eof(); dest.Next())
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(dest.FieldByName(QStringLiteral("G33"))->AsString(),
                            dest.FieldByName(QStringLiteral("G312"))->AsString(),
                            dest.FieldByName(QStringLiteral("G38"))->AsString(),
                            dest.FieldByName(QStringLiteral("NOTE"))->AsString());
        return out;
    }

    // Declared before destRecord, so it is destroyed after the record made over it.
    TDataSet dest;
    ComPtr<IZRNDataRecord> destRecord;
    TDialogAnswers dialogs;
};

const QList<QStringList> s_xlFiveRows{{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("1")},
                                      {QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("2")},
                                      {QStringLiteral("3"), QStringLiteral("c"), QStringLiteral("3")},
                                      {QStringLiteral("4"), QStringLiteral("d"), QStringLiteral("4")},
                                      {QStringLiteral("5"), QStringLiteral("e"), QStringLiteral("5")}};

// The three runs build on one table: 2 rows become 5 by the update, 10 by the append and 5 again
// by the overwrite. The same sheet serves each run, so a transfer has to begin at the first row
// wherever the cursor was left.
TEST_F(XlTransfer, TheModesOverwriteUpdateInOrderAndAppend)
{
    auto sheet = XlSheet(s_xlFiveRows);
    addDest(QStringLiteral("old1"), QStringLiteral("keep1"));
    addDest(QStringLiteral("old2"), QStringLiteral("keep2"));
    // update: the two rows overwritten, their other fields kept, three appended
    EXPECT_EQ(run(*sheet, 2), 5);
    // Rows are matched by position and not by code: "old1" becomes "1" and keeps its note, while
    // rows 3 to 5 are new and have none.
    EXPECT_EQ(destRows(),
              (QStringList{QStringLiteral("1|a|1|keep1"), QStringLiteral("2|b|2|keep2"),
                           QStringLiteral("3|c|3|"), QStringLiteral("4|d|4|"), QStringLiteral("5|e|5|")}));
    EXPECT_EQ(run(*sheet, 4), 5);
    EXPECT_EQ(dest.RecordCount(), 10);
    EXPECT_EQ(run(*sheet, 1), 5);
    EXPECT_EQ(destRows().size(), 5) << "overwrite empties the table first";
}

// Appends to an empty table, so what is found afterwards is the selection itself, in the order of
// its bookmarks.
TEST_F(XlTransfer, ASelectionImportsExactlyItsRows)
{
    auto sheet = XlSheet(s_xlFiveRows);
    class TRows final : public TInterfacedObject<IZRNXLSGridRows>
    {
    public:
        QStringList marks;
        int Count() override { return int(marks.size()); }
        // An index out of range gives an empty string, as QList::value does.
        QString Bookmark(int index) override { return marks.value(index); }
    };
    const ComPtr<TRows> rows = MakeCom<TRows>();
    for (const int recNo : {1, 3, 5}) {
        // Record numbers count from 1, so rows 1, 3 and 5 are those with the codes "1", "3" and
        // "5". The bookmark is read while the cursor stands on the row and kept as text, the form
        // the interface hands out.
        sheet->SetRecNo(recNo);
        rows->marks << QString::number(sheet->GetBookmark());
    }
    EXPECT_EQ(run(*sheet, 4, nullptr, rows.get()), 3);
    EXPECT_EQ(destRows(),
              (QStringList{QStringLiteral("1|a|1|"), QStringLiteral("3|c|3|"), QStringLiteral("5|e|5|")}));
}

TEST(XlTransferTexts, CellTextsBecomeTheFieldsTexts)
{
    // Knows the code and the upper-case short name and nothing else. The cell "шт" can therefore
    // give "796" only if XLSFieldText upper-cases it before the lookup.
    const auto units = [](const QString &text) {
        return text == u"796" ? text : text == u"ШТ" ? QStringLiteral("796") : QString();
    };
    // Expected numbers are built with the locale's own separator, so the cases hold under a comma
    // as well as a point.
    const QString dot = QLocale().decimalPoint();
    const struct
    {
        const char *field;
        bool numeric;
        // G33 loses its spaces, no-break ones included; a unit the lookup does not know gives an
        // empty text; a number loses its group spaces and takes the locale's separator from either
        // "," or "."; other text keeps its spacing, with the no-break space made a plain one.
        QString cell, text;
    } cases[] = {
        {"G33", false, QStringLiteral("8418 10 200 1"), QStringLiteral("8418102001")},
        {"G33", false, QStringLiteral("8418\u00a010"), QStringLiteral("841810")},
        {"G41A", false, QStringLiteral("шт"), QStringLiteral("796")},
        {"G41A", false, QStringLiteral("796"), QStringLiteral("796")},
        {"G41A", false, QStringLiteral("ящики"), QString()},
        {"G38", true, QStringLiteral("1 234,50"), QStringLiteral("1234") + dot + QStringLiteral("50")},
        {"G38", true, QStringLiteral("1\u00a0234.5"), QStringLiteral("1234") + dot + QStringLiteral("5")},
        {"G312", false, QStringLiteral("Шины\u00a0 R16"), QStringLiteral("Шины  R16")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(XLSFieldText(QLatin1String(c.field), c.numeric, c.cell, units), c.text)
            << c.field << " " << c.cell.toStdString();
    // whatever the separator, the float field takes the number
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("G38"), ftFloat);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("G38"))
        ->SetAsString(XLSFieldText(QStringLiteral("G38"), true, QStringLiteral("1 234,50"), units));
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("G38"))->AsFloat(), 1234.5);
}

// Drops every row; counts the hooks.
class TXlDropAll final : public TZRNXLSCustomize
{
public:
    // S_FALSE tells the transfer to leave the row out. With failAt at 0 no call throws; with
    // failAt at 2 the first two calls drop their rows and the third throws.
    HRESULT PostRecord(IZRNDataRecord *) override
    {
        return ++posts > failAt && failAt > 0 ? throw EZRNError(QStringLiteral("запись отклонена")) : S_FALSE;
    }
    HRESULT PrepareImport(IZRNDataRecord *, const QStringList &fields, int rowCount, int) override
    {
        // Keeps names and count in one string, for example "G33,G312,G38:5", so a single
        // comparison checks both.
        prepared = fields.join(u',') + u':' + QString::number(rowCount);
        return S_OK;
    }
    HRESULT FinishImport(IZRNDataRecord *, int) override
    {
        ++finished;
        return S_OK;
    }
    int posts = 0;
    int failAt = 0;
    int finished = 0;
    QString prepared;
};

// Dropped rows count as not written, so the result is 0 though five rows were offered. The prepare
// hook is still told of all five, and the finish hook runs once.
TEST_F(XlTransfer, ACustomisationThatDropsEveryRowLeavesTheTableAsItWas)
{
    auto sheet = XlSheet(s_xlFiveRows);
    addDest(QStringLiteral("old"), QString());
    const ComPtr<TXlDropAll> drop = MakeCom<TXlDropAll>();
    EXPECT_EQ(run(*sheet, 4, drop.get()), 0);
    EXPECT_EQ(destRows(), QStringList{QStringLiteral("old|||")});
    EXPECT_EQ(drop->prepared, QStringLiteral("G33,G312,G38:5"));
    EXPECT_EQ(drop->finished, 1);
}

TEST_F(XlTransfer, AFailingFieldIsNamedAndAStopInTheLoopSaysHowManyRowsWereWritten)
{
    // "много" is no number, so setting the float field G38 fails in the first row while the other
    // two are good.
    auto sheet = XlSheet({{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("много")},
                          {QStringLiteral("2"), QStringLiteral("b"), QStringLiteral("2")},
                          {QStringLiteral("3"), QStringLiteral("c"), QStringLiteral("3")}});
    // the field's error is shown and the row still posted
    EXPECT_EQ(run(*sheet, 4), 3);
    // Ends the test here when no dialog was shown, since first() and last() below need a list that
    // is not empty.
    ASSERT_FALSE(dialogs.texts().isEmpty());
    EXPECT_TRUE(dialogs.texts().first().endsWith(QStringLiteral("(Поле: G38, Значение: много")))
        << dialogs.texts().first().toStdString();
    // the third row's post fails: two rows stay, the message counts them
    dest.EmptyDataSet();
    // The hook holds this local by reference, and dest outlives it; the hook is cleared below,
    // before the last run.
    int posted = 0;
    dest.BeforePost = [&posted](TDataSet *) {
        if (++posted == 3)
            throw EZRNError(QStringLiteral("нет места"));
    };
    sheet = XlSheet(s_xlFiveRows);
    try {
        run(*sheet, 4);
        // Reached only if run() returned normally; the checks after the block still run.
        ADD_FAILURE() << "the failure did not reach the caller";
    } catch (const EZRNError &e) {
        // The original message comes first and the count of rows already posted follows on a line
        // of its own.
        EXPECT_EQ(e.message(), QStringLiteral("нет места\nЗаписано строк: 2"));
    }
    EXPECT_EQ(dest.RecordCount(), 2) << "nothing half written";
    // with a customisation the stop is a warning, the rows before stay
    dest.BeforePost = {};
    dest.EmptyDataSet();
    const ComPtr<TXlDropAll> failing = MakeCom<TXlDropAll>();
    // Two rows are dropped and the third throws, so nothing has been written when the import stops
    // and the message counts 0.
    failing->failAt = 2;
    // No try block here: with a customisation the error has to end in a dialog, and an exception
    // that escaped would fail the test.
    run(*sheet, 4, failing.get());
    EXPECT_EQ(failing->finished, 1);
    // Dialog texts pile up over the whole test, so this run's message is the last one.
    EXPECT_TRUE(dialogs.texts().last().contains(QStringLiteral("Записано строк: 0")));
}

} // namespace

namespace {

// G41A through the program's classifier of units (the shipped reference data).
TEST(XlTransferUnits, TheUnitClassifierGivesTheCodeOfAShortName)
{
    // Named so that it lives until the lookups are done, though nothing refers to it.
    const TXlStore store;
    const TXLSUnitLookup &lookup = XLSUnitLookup();
    EXPECT_EQ(lookup(QStringLiteral("796")), QStringLiteral("796"));
    EXPECT_EQ(lookup(QStringLiteral("ШТ")), QStringLiteral("796"));
    EXPECT_EQ(lookup(QStringLiteral("ЯЩИКИ")), QString());
}

} // namespace
