// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/gridfinddlg.h"

#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/windows/toolframe.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

namespace {

// Sets up a grid over a data set of four records, searches it through TfmGridFindDlg and checks
// where each search lands. SetUp links data set, source and grid, dialog() builds the dialog over
// that grid, and a successful FindNext moves the data set's current record, which id() then reads.
// A derived, parameterized fixture reuses the same rows to compare kinds of match and letter case.
// The remaining tests cover direction, the stored history and the hook through which tool frames
// open the dialog.
class GridFindDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.AddField<TIntegerField>(QStringLiteral("ID"));
        ds.AddField<TStringField>(QStringLiteral("NAME"), 60);
        ds.AddField<TStringField>(QStringLiteral("CITY"), 60);
        ds.CreateDataSet();
        // The names are chosen to tell the searches apart: records 1 and 4 hold the word with a
        // capital, record 3 in lower case, record 2 not at all, and record 1 does not begin with
        // it.
        const char *rows[][2] = {{"ООО «Ромашка»", "Москва"},
                                 {"Северная верфь", "Санкт-Петербург"},
                                 {"ромашка и ко", "Самара"},
                                 {"Ромашка", "Тверь"}};
        int id = 0;
        for (const auto &r : rows) {
            ds.Append();
            ds.Fields(0)->SetAsInteger(++id);
            ds.Fields(1)->SetAsString(QString::fromUtf8(r[0]));
            ds.Fields(2)->SetAsString(QString::fromUtf8(r[1]));
            ds.Post();
        }
        ds.First();
        source.SetDataSet(&ds);
        grid.AddColumn(QStringLiteral("ID"), QStringLiteral("№"));
        grid.AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"));
        grid.AddColumn(QStringLiteral("CITY"), QStringLiteral("Город"));
        grid.SetDataSource(&source);
    }
    // A negative direction or findIn leaves that combo box as the dialog itself set it up, so a
    // test can look at defaults or restored choices.
    std::unique_ptr<TfmGridFindDlg> dialog(const QString &pattern, int direction, int findIn = -1)
    {
        auto d = std::make_unique<TfmGridFindDlg>(nullptr, QList<TColumnEh *>(), pattern, &grid);
        if (direction >= 0)
            d->cbFindDirection()->setCurrentIndex(direction);
        if (findIn >= 0)
            d->cbFindIn()->setCurrentIndex(findIn);
        return d;
    }
    // IDs are given out from 1 in the order of appending, so the ID equals the record number.
    int id() { return ds.FieldByName(QStringLiteral("ID"))->AsInteger(); }

    TTestWorkplace wp;
    TDialogAnswers answers;
    // Members are destroyed in reverse order, so the grid goes before the source and the source
    // before the data set it points to.
    TDataSet ds;
    TDataSource source;
    TDBGridEh grid;
};

TEST_F(GridFindDialog, OpensOnTheGridsColumnsAndCurrentColumn)
{
    grid.SetSelectedIndex(2);
    auto d = dialog(QStringLiteral("x"), TfmGridFindDlg::fdDown);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Поиск"));
    // Three grid columns plus the entry for all fields, which is therefore index 3; the tests
    // below pass findIn 3 to search the whole record.
    ASSERT_EQ(d->cbFindIn()->count(), 4);
    EXPECT_EQ(d->cbFindIn()->itemText(3), QStringLiteral("<< Все поля >>"));
    EXPECT_EQ(d->cbFindIn()->currentText(), QStringLiteral("Город"));
    EXPECT_EQ(d->cbText()->currentText(), QStringLiteral("x"));
    EXPECT_FALSE(d->cbCharCase()->isChecked());
    EXPECT_TRUE(d->cbUseFormat()->isChecked());
    EXPECT_EQ(d->cbMatchinType()->itemText(2), QStringLiteral("С начала поля"));
}

TEST_F(GridFindDialog, DownwardsFindsInTheCurrentRecordFirstThenMovesOn)
{
    ds.SetRecNo(3); // "ромашка и ко", Самара
    // The letter occurs in both NAME and CITY of record 3 and in NAME of record 4, so three hits
    // in cell order are due before the search fails.
    auto d = dialog(QStringLiteral("а"), TfmGridFindDlg::fdDown, 3);
    ASSERT_TRUE(d->FindNext());
    EXPECT_EQ(id(), 3) << "the current record's own cell";
    EXPECT_EQ(grid.SelectedIndex(), 1);
    ASSERT_TRUE(d->FindNext());
    EXPECT_EQ(id(), 3) << "the next cell of the same record";
    EXPECT_EQ(grid.SelectedIndex(), 2);
    ASSERT_TRUE(d->FindNext());
    EXPECT_EQ(id(), 4);
    ASSERT_FALSE(d->FindNext()) << "Тверь has no \"а\" and the end comes";
    EXPECT_EQ(id(), 4) << "the grid's position comes back";
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Строка \"а\" не найдена."));
}

struct TMatchCase
{
    const char *name;
    const char *pattern;
    int match;
    bool caseSensitive;
    QList<int> hits; // ID of the records found one after another in NAME
};

// Deriving from GridFindDialog gives each case its own freshly filled grid.
class GridFindMatches : public GridFindDialog, public ::testing::WithParamInterface<TMatchCase>
{
};

TEST_P(GridFindMatches, KindsOfMatchAndLetterCase)
{
    const TMatchCase &c = GetParam();
    auto d = dialog(QString::fromUtf8(c.pattern), TfmGridFindDlg::fdAll, 1);
    d->cbMatchinType()->setCurrentIndex(c.match);
    d->cbCharCase()->setChecked(c.caseSensitive);
    QList<int> hits;
    // The limit of five is one more than the number of records: a search that kept starting over
    // would still end here and fail the comparison.
    while (hits.size() < 5 && d->FindNext())
        hits << id();
    EXPECT_EQ(hits, c.hits);
}

// Record 4 is the only whole-cell hit because records 1 and 3 carry further text. "ром" skips
// record 1, which begins with "ООО". In the last case record 4 is itself a prefix of the longer
// pattern and still must not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridFindMatches,
    ::testing::Values(TMatchCase{"anywhere_folds_cyrillic", "РОМАШКА", 0, false, {1, 3, 4}},
                      TMatchCase{"anywhere_with_case", "Ромашка", 0, true, {1, 4}},
                      TMatchCase{"whole_cell", "ромашка", 1, false, {4}},
                      TMatchCase{"start_of_cell", "ром", 2, false, {3, 4}},
                      TMatchCase{"start_longer_than_the_cell", "Ромашка и компания", 2, false, {}}),
    [](const ::testing::TestParamInfo<TMatchCase> &info) { return std::string(info.param.name); });

TEST_F(GridFindDialog, UpwardsAndCtrlTurnTheDirectionRound)
{
    // The upward search starts on the last record, which matches itself and so is the first hit;
    // record 3 follows.
    ds.Last();
    auto d = dialog(QStringLiteral("ромашка"), TfmGridFindDlg::fdUp, 1);
    ASSERT_TRUE(d->FindNext());
    EXPECT_EQ(id(), 4);
    ASSERT_TRUE(d->FindNext());
    EXPECT_EQ(id(), 3);
    ASSERT_TRUE(d->FindNext(true)) << "Ctrl: downwards again";
    EXPECT_EQ(id(), 4);
}

TEST_F(GridFindDialog, CaseSensitiveHitsKeepTheGridsColumn)
{
    grid.SetSelectedIndex(0);
    auto d = dialog(QStringLiteral("Тверь"), TfmGridFindDlg::fdAll, 3);
    d->cbCharCase()->setChecked(true);
    ASSERT_TRUE(d->FindNext());
    EXPECT_EQ(id(), 4);
    // The hit lies in the CITY column, yet index 0 stays selected, unlike the search without
    // letter case above, which moved the selection to the cell found.
    EXPECT_EQ(grid.SelectedIndex(), 0);
}

TEST_F(GridFindDialog, KeepsHistoryAndChoicesInItsSection)
{
    {
        auto d = dialog(QStringLiteral("первый"), TfmGridFindDlg::fdDown);
        d->FindNext();
        d->cbText()->setEditText(QStringLiteral("второй"));
        d->FindNext();
        d->cbText()->setEditText(QStringLiteral("первый"));
        d->FindNext();
        // The third search repeats a text already in the list, so the two entries change places
        // instead of a third being added.
        EXPECT_EQ(d->cbText()->itemText(0), QStringLiteral("первый")) << "swapped with the first entry";
        EXPECT_EQ(d->cbText()->count(), 2);
        d->cbMatchinType()->setCurrentIndex(TfmGridFindDlg::mtStart);
        d->cbCharCase()->setChecked(true);
    }
    // The first dialog is gone by now. The empty pattern and the direction of -1 leave the new one
    // with what it loaded for itself.
    auto d = dialog(QString(), -1);
    EXPECT_EQ(d->cbText()->count(), 2);
    EXPECT_EQ(d->cbText()->itemText(1), QStringLiteral("второй"));
    EXPECT_EQ(d->cbMatchinType()->currentIndex(), TfmGridFindDlg::mtStart);
    EXPECT_EQ(d->cbFindDirection()->currentIndex(), TfmGridFindDlg::fdDown);
    EXPECT_TRUE(d->cbCharCase()->isChecked());
}

TEST_F(GridFindDialog, ToolFramesOpenIt)
{
    // the previous dialog comes back with the one this library installs
    const TfrToolFrame::TGridFindDialog installed = TfrToolFrame::SetGridFindDialog({});
    ASSERT_TRUE(installed);
    QList<QString> opened;
    TfrToolFrame::SetGridFindDialog([&](TDBGridEh *g, const QString &text) {
        EXPECT_EQ(g, &grid);
        opened << text;
    });
    TfrToolFrame::ShowGridFindDialog(&grid, QStringLiteral("Самара"));
    // The test's hook refers to the local list, so the installed dialog has to be back before the
    // test returns.
    TfrToolFrame::SetGridFindDialog(installed);
    EXPECT_EQ(opened, QList<QString>{QStringLiteral("Самара")});
}

} // namespace
