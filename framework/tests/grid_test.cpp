// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridsettings.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/filereplacements.h"
#include "tests/support/qtapp.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A dataset with ID, KOD and NAME, rows given as "kod|name".
std::unique_ptr<TDataSet> makeGoods(const QStringList &rows)
{
    // Takes the part before the bar as KOD and the part after it as NAME; a row without a bar gets
    // an empty NAME. An empty list gives an open dataset without records.
    auto ds = std::make_unique<TDataSet>();
    ds->AddField<TIntegerField>(QStringLiteral("ID"));
    ds->AddField<TStringField>(QStringLiteral("KOD"), 20);
    ds->AddField<TStringField>(QStringLiteral("NAME"), 60);
    ds->CreateDataSet();
    // IDs count from 1, so at the start each ID equals the record number of its row.
    int id = 0;
    for (const QString &row : rows) {
        ds->Append();
        ds->FieldByName(QStringLiteral("ID"))->SetAsInteger(++id);
        ds->FieldByName(QStringLiteral("KOD"))->SetAsString(row.section(QLatin1Char('|'), 0, 0));
        ds->FieldByName(QStringLiteral("NAME"))->SetAsString(row.section(QLatin1Char('|'), 1, 1));
        ds->Post();
    }
    // Appending leaves the position on the last record; the tests expect to start on the first.
    ds->First();
    return ds;
}

// Goes by the grid's current column order and counts hidden columns too, so moving a column shows
// here and hiding one does not.
QStringList columnOrder(TDBGridEh *grid)
{
    QStringList names;
    for (int i = 0; i < grid->ColumnCount(); ++i)
        names.append(grid->Column(i)->FieldName());
    return names;
}

// Record numbers start at 1. Each value is read inside the callback, while the fields stand for
// record i.
QStringList values(TDataSet *ds, const QString &field)
{
    QStringList list;
    for (int i = 1; i <= ds->RecordCount(); ++i)
        ds->ReadRecordAt(i, [&] { list.append(ds->FieldByName(field)->AsString()); });
    return list;
}

// A grid named "grdGoods" with three designed columns over a dataset.
struct TGridFixture
{
    explicit TGridFixture(const QStringList &rows = {QStringLiteral("01|Шкаф"), QStringLiteral("02|Стол"),
                                                     QStringLiteral("03|Стул"), QStringLiteral("04|Полка")})
        : ds(makeGoods(rows))
    {
        // The names of the form and the grid become parts of the ini sections and keys, so the
        // literals in the layout tests depend on them.
        form.setObjectName(QStringLiteral("fmGoods"));
        auto *layout = new QVBoxLayout(&form);
        grid = new TDBGridEh(&form);
        grid->setObjectName(QStringLiteral("grdGoods"));
        layout->addWidget(grid);
        grid->AddColumn(QStringLiteral("ID"), QStringLiteral("№"), 40);
        grid->AddColumn(QStringLiteral("KOD"), QStringLiteral("Код"), 60);
        grid->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 150);
        source.SetDataSet(ds.get());
        // Connected only after the columns exist, so the grid shows the designed three with their
        // titles and widths.
        grid->SetDataSource(&source);
        form.resize(400, 300);
    }

    // Destruction runs from the bottom up: the source goes first, then the dataset, then the form
    // with its grid, and the workplace last. The grid therefore outlives its data.
    TTestWorkplace workplace;
    QWidget form;
    std::unique_ptr<TDataSet> ds;
    TDataSource source;
    // Owned by the form as its child, so it is not deleted here.
    TDBGridEh *grid;
};

} // namespace

// ---- layouts ----

TEST(GridLayout, SaveThenLoadRestoresOrderWidthsAndMarkersButNotVisibility)
{
    TGridFixture saved;
    // Moves NAME to the front, giving NAME, ID, KOD. The indexes in the next lines mean this new
    // order: the width goes to NAME, the marker to ID, and KOD is hidden.
    saved.grid->MoveColumn(2, 0);
    saved.grid->Column(0)->SetWidth(222);
    saved.grid->Column(1)->SetSortMarker(smDownEh);
    saved.grid->Column(2)->SetVisible(false);
    SaveGridLayout(QStringLiteral("fmGoods"), saved.grid);

    TData3Ini ini;
    EXPECT_EQ(ini.ReadString(QStringLiteral("fmGoods"), QStringLiteral("SAVE_MODE"), QString()), "2");
    // The entry starts with the column's index and width, and its fourth number is 1 for a visible
    // column. NAME stands at 0 with width 222; KOD below stands at 2 with width 60 and is hidden.
    EXPECT_EQ(ini.ReadString(QStringLiteral("fmGoodsgrdGoods"), QStringLiteral("grdGoods.NAME"), QString()),
              "0,222,0,1,0,7,0");
    EXPECT_EQ(ini.ReadString(QStringLiteral("fmGoodsgrdGoods"), QStringLiteral("grdGoods.KOD"), QString()),
              "2,60,0,0,0,7,0");
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("fmGoodsgrdGoods"), QStringLiteral("grdGoods_Default"), QString()),
        "0, 0");

    // Plays the next run of the program: the same grid name and designed columns, but nothing
    // carried over in memory.
    TDBGridEh fresh;
    fresh.setObjectName(QStringLiteral("grdGoods"));
    fresh.AddColumn(QStringLiteral("ID"), QStringLiteral("№"), 40);
    fresh.AddColumn(QStringLiteral("KOD"), QStringLiteral("Код"), 60);
    fresh.AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 150);
    // KOD is second by design and third after the load, so the tag has to travel with the column.
    fresh.Column(1)->SetTag(103);
    LoadGridLayout(QStringLiteral("fmGoods"), &fresh, glfDocumentWindow);
    EXPECT_EQ(columnOrder(&fresh), QStringList({"NAME", "ID", "KOD"}));
    // Regression: the designed width was kept in the tag's upper half, so a
    // window reading its columns' tags took a wrong column after a layout.
    EXPECT_EQ(fresh.Column(2)->Tag(), 103) << "the layout leaves the window's tag alone";
    EXPECT_EQ(fresh.Column(0)->Width(), 222);
    EXPECT_EQ(fresh.Column(1)->SortMarker(), smDownEh);
    EXPECT_TRUE(fresh.Column(2)->Visible()) << "flags 23 leave the visibility alone";

    // The same stored entry read with the visibility flag alone: the fourth number of KOD is 0, so
    // now it is hidden.
    LoadGridLayout(QStringLiteral("fmGoods"), &fresh, glfVisibility);
    EXPECT_FALSE(fresh.Column(2)->Visible());
    // The designed width was kept and comes back.
    RestoreGridColumns(&fresh);
    EXPECT_EQ(columnOrder(&fresh), QStringList({"ID", "KOD", "NAME"}));
    // The width of NAME goes back from the loaded 222 to the designed 150.
    EXPECT_EQ(fresh.Column(2)->Width(), 150);
}

TEST(GridLayout, AnUnchangedLayoutIsNotWrittenAgain)
{
    TGridFixture f;
    SaveGridLayout(QStringLiteral("fmGoods"), f.grid);
    WriteData3String(QStringLiteral("Later"), QStringLiteral("K"), QStringLiteral("1")); // layout not last
    TData3Ini ini;
    // Created after the first save and the extra write, so it counts only the replacements of the
    // ini file made by the saves that follow.
    TFileReplacements writes(ini.FileName());
    SaveGridLayout(QStringLiteral("fmGoods"), f.grid);
    EXPECT_EQ(writes.Count(), 0);
    f.grid->Column(1)->SetWidth(77);
    SaveGridLayout(QStringLiteral("fmGoods"), f.grid);
    // One changed width costs one replacement of the file, although the save covers three columns.
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("fmGoodsgrdGoods"), QStringLiteral("grdGoods.KOD"), QString()),
              "1,77,0,1,0,7,0");
}

TEST(GridLayout, ColumnAddedAfterTheSaveKeepsItsDesignedPlace)
{
    TGridFixture saved;
    saved.grid->MoveColumn(0, 2); // KOD NAME ID
    SaveGridLayout(QStringLiteral("fmGoods"), saved.grid);

    TDBGridEh fresh;
    fresh.setObjectName(QStringLiteral("grdGoods"));
    // PRICE is put third on purpose, so that its index 2 collides with the 2 stored for ID.
    for (const char *name : {"ID", "KOD", "PRICE", "NAME"})
        fresh.AddColumn(QString::fromLatin1(name));
    LoadGridLayout(QStringLiteral("fmGoods"), &fresh, glfDocumentWindow);
    // ID stored 2, KOD 0, NAME 1; PRICE has no key and counts with its index
    // 2: equal keys keep the designed order.
    EXPECT_EQ(columnOrder(&fresh), QStringList({"KOD", "NAME", "ID", "PRICE"}));
}

TEST(GridLayout, SectionWithoutSaveModeReadsTheOlderFormat)
{
    TGridFixture f;
    TData3Ini ini;
    // The older format keeps one key per property, in a section named after the form alone. KOD
    // has no key and stays at its own index 1, so the order is NAME 0, KOD 1, ID 2.
    ini.WriteInteger(QStringLiteral("fmOld"), QStringLiteral("grdGoods_NAME_Index"), 0);
    ini.WriteInteger(QStringLiteral("fmOld"), QStringLiteral("grdGoods_NAME_Width"), 321);
    ini.WriteInteger(QStringLiteral("fmOld"), QStringLiteral("grdGoods_ID_Index"), 2);
    LoadGridLayout(QStringLiteral("fmOld"), f.grid, glfDocumentWindow);
    EXPECT_EQ(columnOrder(f.grid), QStringList({"NAME", "KOD", "ID"}));
    EXPECT_EQ(f.grid->Column(0)->Width(), 321);
}

TEST(GridLayout, InfoColouredGridTurnsLightYellow)
{
    // No layout has been saved for this form, so the colour change must not depend on finding one.
    TGridFixture f;
    f.grid->SetColor(TDBGridEh::InfoBackgroundColor());
    LoadGridLayout(QStringLiteral("fmGoods"), f.grid, glfDocumentWindow);
    EXPECT_EQ(f.grid->Color(), GetLightYellowShade());
}

// One stored row height and the height the grid must have after loading it; the name becomes part
// of the test's name.
struct TRowHeightCase
{
    const char *name;
    int stored;
    int expected;
};

class GridLayoutRowHeight : public ::testing::TestWithParam<TRowHeightCase>
{
};

TEST_P(GridLayoutRowHeight, IsKeptBetweenTwiceTheFontAnd200)
{
    TGridFixture f;
    QFont font = f.grid->font();
    // A fixed size makes the lower bound predictable: twice 8 points is 16.
    font.setPointSize(8);
    f.grid->setFont(font);
    f.grid->SetRowSizingAllowed(true);
    TData3Ini ini;
    // Without this key the load would take the section for the older format and not read the entry
    // written next.
    ini.WriteInteger(QStringLiteral("fmGoods"), QStringLiteral("SAVE_MODE"), 2);
    // The height is the first number of the entry, for example "500, 1".
    ini.WriteString(QStringLiteral("fmGoodsgrdGoods"), QStringLiteral("grdGoods_Default"),
                    QStringLiteral("%1, 1").arg(GetParam().stored));
    LoadGridLayout(QStringLiteral("fmGoods"), f.grid, glfDocumentWindow);
    EXPECT_EQ(f.grid->RowHeight(), GetParam().expected);
}

// 500 is cut to 200, 10 is raised to 16 and 30 passes unchanged. Zero means that no height was
// stored, so it must stay 0 and not be raised to the lower bound.
INSTANTIATE_TEST_SUITE_P(Heights, GridLayoutRowHeight,
                         ::testing::Values(TRowHeightCase{"tooHigh", 500, 200},
                                           TRowHeightCase{"tooLow", 10, 16}, TRowHeightCase{"inside", 30, 30},
                                           TRowHeightCase{"unset", 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ZRNGrid, KeepsColumnVisibilityPerFormAndGrid)
{
    TTestWorkplace workplace;
    auto ds = makeGoods({QStringLiteral("01|a")});
    TDataSource source;
    source.SetDataSet(ds.get());
    QWidget form;
    form.setObjectName(QStringLiteral("fmList"));
    TZRNGrid grid(&form);
    grid.setObjectName(QStringLiteral("grd"));
    grid.AddColumn(QStringLiteral("KOD"));
    grid.AddColumn(QStringLiteral("NAME"));
    // The section carries both names, so grids with equal names on different forms do not share
    // their settings.
    EXPECT_EQ(grid.GetSectionName(), "ZRNGRID_fmList_grd");
    grid.Column(1)->SetVisible(false);
    grid.SaveColumnVisibility(-1);
    EXPECT_EQ(TData3Ini().ReadString(QStringLiteral("ZRNGRID_fmList_grd"), QStringLiteral("NAME"), QString()),
              "0");

    // Shown again in memory only, so if the column is hidden after the next step, that can only
    // come from the ini.
    grid.Column(1)->SetVisible(true);
    // The dataset is already open, so assigning the source is what makes the connection active.
    grid.SetDataSource(&source); // the connection becomes active and loads the visibility
    EXPECT_FALSE(grid.Column(1)->Visible());
    EXPECT_TRUE(grid.Column(0)->Visible());
}

// A title header given at construction must end up bound and wired as one
// put in place afterwards: the header made first by the table view is gone.
TEST(DBGridTitleHeader, GivenAtConstructionIsBoundAndWiredAsOneSetAfter)
{
    TTestWorkplace workplace;
    auto ds = makeGoods({QStringLiteral("01|a"), QStringLiteral("02|b")});
    TDataSource source;
    source.SetDataSet(ds.get());
    QHeaderView *made = nullptr;
    // The factory is called from the grid's constructor. It keeps the pointer in made, so the test
    // can tell its own header from one the table view created.
    TDBGridEh early(nullptr,
                    [&made](TDBGridEh *grid) { return made = new QHeaderView(Qt::Horizontal, grid); });
    TDBGridEh late;
    late.SetTitleHeader(new QHeaderView(Qt::Horizontal, &late));
    // Both grids get the same columns and the same source, so a difference below can only come
    // from the way the header was given.
    for (TDBGridEh *grid : {&early, &late}) {
        grid->AddColumn(QStringLiteral("KOD"), QStringLiteral("Код"), 60);
        grid->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 150);
        grid->SetDataSource(&source);
    }
    ASSERT_EQ(early.horizontalHeader(), made);
    EXPECT_EQ(made->parent(), &early);
    // A default header left behind as a child would make the two counts differ.
    EXPECT_EQ(early.findChildren<QHeaderView *>().size(), late.findChildren<QHeaderView *>().size());
    for (TDBGridEh *grid : {&early, &late}) {
        QHeaderView *header = grid->horizontalHeader();
        EXPECT_EQ(header->model(), grid->model());
        EXPECT_EQ(header->selectionModel(), grid->selectionModel());
        EXPECT_EQ(header->count(), 2);
        EXPECT_EQ(header->sectionSize(1), 150);
        EXPECT_TRUE(header->sectionsMovable());
        EXPECT_FALSE(header->highlightSections());
        // Reset for each grid, so the second pass cannot succeed on the column recorded by the
        // first.
        TColumnEh *clicked = nullptr;
        grid->OnTitleClick = [&clicked](TDBGridEh *, TColumnEh *column) { clicked = column; };
        // Emitting the signal stands in for a mouse click, which would need a shown grid.
        Q_EMIT header->sectionClicked(1);
        EXPECT_EQ(clicked, grid->Column(1));
        header->resizeSection(0, 90); // the column follows its section
        EXPECT_EQ(grid->Column(0)->Width(), 90);
    }
}

// ---- the column-settings dialog ----

TEST(GridSettings, HidesAndMovesColumns)
{
    TGridFixture f;
    f.form.show();
    // A failed ASSERT in the callback only leaves the callback, and a timer that never fired would
    // check nothing. The flag proves that the dialog was really found.
    bool seen = false;
    RunInEventLoop([&] {
        // ShowColumnSettings blocks until the dialog closes, so the steps are queued beforehand
        // and run inside its modal loop.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TfmGridSettings *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            EXPECT_EQ(dialog->windowTitle(), "Настройка столбцов");
            QTreeWidget *tree = dialog->Tree();
            ASSERT_EQ(tree->topLevelItemCount(), 3);
            EXPECT_EQ(tree->topLevelItem(1)->text(0), "Код");
            tree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
            EXPECT_FALSE(f.grid->Column(1)->Visible()) << "unchecking hides at once";
            // The Down and Up actions work on the current row, so ID has to be selected first.
            tree->setCurrentItem(tree->topLevelItem(0));
            // ID changes places with KOD, although KOD is hidden at this point: hidden columns
            // keep their place in the order.
            dialog->DownAction()->trigger();
            EXPECT_EQ(columnOrder(f.grid), QStringList({"KOD", "ID", "NAME"}));
            // Nothing is selected anew, so the current row must have moved along with ID for this
            // to bring it back.
            dialog->UpAction()->trigger();
            EXPECT_EQ(columnOrder(f.grid), QStringList({"ID", "KOD", "NAME"}));
            dialog->AllAction()->trigger();
            EXPECT_TRUE(f.grid->Column(1)->Visible());
            tree->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
            // Rejecting does not undo anything: changes reach the grid as they are made, so the
            // call still returns true and NAME stays hidden.
            dialog->reject();
        });
        EXPECT_TRUE(ShowColumnSettings(f.grid, QPoint(300, 100)));
    });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(f.grid->Column(2)->Visible());
}

// ---- finding, deleting, clearing ----

TEST(FindInGrid, NeedsEveryWordInOneCellIgnoringCase)
{
    // Only records 2 and 4 hold both parts in a single cell; records 1 and 3 hold one part each.
    TGridFixture f({QStringLiteral("1|ab only"), QStringLiteral("2|xxABcdyy"), QStringLiteral("3|cd"),
                    QStringLiteral("4|abcd again")});
    f.form.show();
    // An empty search text finds nothing instead of matching the first cell.
    EXPECT_FALSE(FindInGrid(f.grid, QString(), false));
    ASSERT_TRUE(FindInGrid(f.grid, QStringLiteral("ab+cd"), false));
    EXPECT_EQ(f.ds->RecNo(), 2);
    EXPECT_EQ(f.grid->SelectedField()->FieldName(), "NAME");
    // With true the search goes on after the current match, so from record 2 it reaches 4. Spaces
    // around the plus do not count as part of the words.
    ASSERT_TRUE(FindInGrid(f.grid, QStringLiteral("AB + CD"), true));
    EXPECT_EQ(f.ds->RecNo(), 4);
    // Nothing after the last match: the position stays where it was.
    EXPECT_FALSE(FindInGrid(f.grid, QStringLiteral("ab+cd"), true));
    EXPECT_EQ(f.ds->RecNo(), 4);
    EXPECT_EQ(f.grid->currentIndex().row(), 3);
}

TEST(FindInGrid, IgnoresCaseInEveryScriptAndInLongerUpperCases)
{
    // One row per kind of text: the search must land on exactly that row.
    TGridFixture f({QStringLiteral("1|Шкаф платяной"), QStringLiteral("2|Straße 5"),
                    QStringLiteral("3|ΣΟΦΊΑ"), QStringLiteral("4|ǆungla"), QStringLiteral("5|日本 𝐀box"),
                    QStringLiteral("6|ÿes Ёлка")});
    f.form.show();
    // The texts go beyond plain lower-casing: folding turns ß into ss, so "strasse" and "ß" both
    // find record 2, and 𝐀 takes two UTF-16 units that must stay together. "шкаф+стол" finds
    // nothing, because record 1 holds only the first word.
    const struct
    {
        const char *text;
        int recNo; // 0: nothing found
    } cases[] = {
        {"ШКАФ+ПЛАТЯ", 1}, {"strasse", 2}, {"STRASSE 5", 2}, {"σοφία", 3}, {"Ǆung", 4},
        {"𝐀BOX+日本", 5},  {"ŸES+ёлк", 6}, {"шкаф+стол", 0}, {"ß", 2},
    };
    for (const auto &c : cases) {
        // Each case starts from record 1, so a failed search that leaves the position alone must
        // still report 1.
        f.ds->First();
        EXPECT_EQ(FindInGrid(f.grid, QString::fromUtf8(c.text), false), c.recNo > 0) << c.text;
        EXPECT_EQ(f.ds->RecNo(), c.recNo > 0 ? c.recNo : 1) << c.text;
    }
}

TEST(ClearGridSelection, DeletesExactlyTheMarkedRecordsAfterThePluralQuestion)
{
    TGridFixture f;
    f.form.show();
    // Two marked records that are not neighbours. Once record 2 is gone, the old record 4 is
    // number 3, so deleting by remembered numbers would miss it.
    f.grid->SelectRecNos({2, 4});
    EXPECT_EQ(f.grid->SelectionType(), gstRecordBookmarks);
    TDialogAnswers answers;
    // An answer is supplied ahead of each question. Cancel must leave all four records, and also
    // the marks, since the second call deletes without marking again.
    answers.answer(idCancel);
    EXPECT_FALSE(ClearGridSelection(f.grid));
    EXPECT_EQ(f.ds->RecordCount(), 4);
    answers.answer(idOk);
    EXPECT_TRUE(ClearGridSelection(f.grid));
    EXPECT_EQ(answers.texts(),
              QStringList({"Удалить все выделенные записи?", "Удалить все выделенные записи?"}));
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("KOD")), QStringList({"01", "03"}));
    EXPECT_EQ(f.ds->CheckIntegrity(), QString());
}

TEST(ClearGridSelection, CurrentRecordAndRectangleOfOneRowAskTheSingularQuestion)
{
    TGridFixture f;
    f.form.show();
    // Nothing is selected here, so the current record is the one to be deleted.
    f.ds->SetRecNo(3);
    TDialogAnswers answers;
    answers.answer(idOk);
    EXPECT_TRUE(ClearGridSelection(f.grid));
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("KOD")), QStringList({"01", "02", "04"}));
    // The first two arguments are record numbers counted from 1, the last two column indexes
    // counted from 0. This is the whole of the first record, so the singular question is asked and
    // record "01" goes.
    f.grid->SelectRect(1, 1, 0, 2);
    answers.answer(idOk);
    EXPECT_TRUE(ClearGridSelection(f.grid));
    EXPECT_EQ(answers.texts(), QStringList({"Удалить запись?", "Удалить запись?"}));
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("KOD")), QStringList({"02", "04"}));
}

TEST(ClearSelectedCells, ClearsOnlyTheVisibleCellsOfTheRectangle)
{
    TGridFixture f;
    f.form.show();
    // NAME lies inside the rectangle selected next but is hidden, so its values must survive; only
    // KOD of records 2 and 3 is emptied.
    f.grid->Column(2)->SetVisible(false);
    f.grid->SelectRect(2, 3, 1, 2);
    TDialogAnswers answers;
    answers.answer(idOk);
    EXPECT_TRUE(ClearSelectedCells(f.grid));
    EXPECT_EQ(answers.texts(), QStringList({"Очистить выделенные ячейки?"}));
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("KOD")), QStringList({"01", "", "", "04"}));
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("NAME")), QStringList({"Шкаф", "Стол", "Стул", "Полка"}));
    // Clearing cells empties values and leaves the records in place, unlike ClearGridSelection.
    EXPECT_EQ(f.ds->RecordCount(), 4);
}

// ---- the grid itself ----

TEST(TDBGridEh, CopyAndPasteRoundTripThroughTheClipboard)
{
    TGridFixture from;
    from.form.show();
    from.grid->SelectRect(2, 3, 1, 2);
    EXPECT_EQ(from.grid->SelectionType(), gstRectangle);
    from.grid->CopySelection();
    // Cells are separated by a tab, and each row ends with CR LF, the last one included.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "02\tСтол\r\n03\tСтул\r\n");

    TGridFixture to(QStringList{});
    to.form.show();
    // Pasting starts at the selected column, so the two values of each line go to KOD and NAME and
    // leave ID alone.
    to.grid->SetSelectedIndex(1);
    to.grid->PasteFromClipboard();
    EXPECT_EQ(values(to.ds.get(), QStringLiteral("KOD")), QStringList({"02", "03"}));
    EXPECT_EQ(values(to.ds.get(), QStringLiteral("NAME")), QStringList({"Стол", "Стул"}));
    // The dataset was empty, so the paste had to append the records itself. The line end after the
    // last row must not add a third.
    EXPECT_EQ(to.grid->Model()->rowCount(), 2);
}

// Regression: memo columns (the preference names among them) showed "(MEMO)".
TEST(TDBGridEh, AMemoCellShowsItsTextOnOneLine)
{
    TDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("CODE"), ftString, 5);
    ds.FieldDefs().Add(QStringLiteral("NAME"), ftMemo);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("ОО"));
    // The line break is two characters, yet the cell must show one space for the pair.
    ds.FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Освобождение\r\nот уплаты"));
    ds.Post();
    TDataSource source;
    source.SetDataSet(&ds);
    TDBGridEh grid;
    grid.AddColumn(QStringLiteral("CODE"), QStringLiteral("Код"), 40);
    grid.AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование"), 200);
    grid.SetDataSource(&source);
    // Asks the model directly, so the grid need not be shown.
    EXPECT_EQ(grid.Model()->data(grid.Model()->index(0, 1), Qt::DisplayRole).toString(),
              QStringLiteral("Освобождение от уплаты"));
}

TEST(TDBGridEh, CurrentCellFollowsTheDatasetAndBack)
{
    TGridFixture f;
    f.form.show();
    f.ds->SetRecNo(3);
    // Record numbers start at 1 and rows at 0, so record 3 is row 2.
    EXPECT_EQ(f.grid->currentIndex().row(), 2);
    f.grid->setCurrentIndex(f.grid->Model()->index(1, 2));
    EXPECT_EQ(f.ds->RecNo(), 2);
    EXPECT_EQ(f.grid->SelectedField()->FieldName(), "NAME");
    // An edit through the model lands in the record and is posted on the next move.
    EXPECT_TRUE(
        f.grid->Model()->setData(f.grid->Model()->index(1, 2), QStringLiteral("Табурет"), Qt::EditRole));
    // Leaving the row is what posts the edit; until then the new name is only pending in record 2.
    f.grid->setCurrentIndex(f.grid->Model()->index(0, 2));
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("NAME"))[1], "Табурет");
    EXPECT_EQ(f.ds->State(), dsBrowse);
}

// A program walking the dataset while a cell editor is open: the editor
// neither drags the dataset back to its row nor writes what nobody typed;
// what was typed is kept in the editor's own record.
TEST(TDBGridEh, AnOpenCellEditorFollowsAWalkOfTheDataset)
{
    TGridFixture f;
    f.form.show();
    // The editor opens on record 2, so a walk that starts with First has to leave the editor's row
    // at once.
    f.ds->SetRecNo(2);
    f.grid->SetSelectedIndex(2);
    f.grid->OpenEditor(false);
    ASSERT_TRUE(f.grid->Editing());
    QStringList seen;
    // If the editor pulled the position back to its own row, names would be missing or repeated in
    // the list, or the loop would not end.
    for (f.ds->First(); !f.ds->Eof(); f.ds->Next())
        seen.append(f.ds->FieldByName(QStringLiteral("NAME"))->AsString());
    EXPECT_EQ(seen, (QStringList{"Шкаф", "Стол", "Стул", "Полка"}));
    EXPECT_EQ(f.ds->State(), dsBrowse);
    // The walk closes the editor, and as nothing was typed, no value may have changed.
    EXPECT_FALSE(f.grid->Editing());
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("NAME")), (QStringList{"Шкаф", "Стол", "Стул", "Полка"}));

    f.ds->SetRecNo(3);
    f.grid->OpenEditor(true);
    auto *line = qobject_cast<QLineEdit *>(f.grid->InplaceEditor());
    ASSERT_NE(line, nullptr);
    QTest::keyClicks(line, QStringLiteral("Taburet"));
    // The move comes while typed text is still in the editor. It has to be posted to record 3
    // before the position changes; written any later it would land in record 1.
    f.ds->First();
    EXPECT_EQ(f.ds->RecNo(), 1);
    EXPECT_EQ(f.ds->State(), dsBrowse);
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("NAME")), (QStringList{"Шкаф", "Стол", "Taburet", "Полка"}));
}

TEST(TDBGridEh, ShownGridReadsOnlyTheRowsOnScreen)
{
    QStringList rows;
    for (int i = 0; i < 10000; ++i)
        rows.append(QStringLiteral("%1|Товар %1").arg(i));
    TGridFixture f(rows);
    f.form.show();
    // Reads made while showing the form are dropped, so only those caused by the next line count.
    f.grid->Model()->ResetCellReads();
    // Renders the widget at once, without waiting for a paint event.
    f.grid->grab();
    EXPECT_EQ(f.grid->Model()->rowCount(), 10000);
    EXPECT_GT(f.grid->Model()->CellReads(), 0);
    // The limit is 540 reads, against 30000 cells in 10000 rows of three columns.
    EXPECT_LT(f.grid->Model()->CellReads(), 3 * 60 * 3);
}

TEST(HandleGridKey, EnterMovesPastReadOnlyColumnsAndShiftEscCancels)
{
    TGridFixture f;
    f.form.show();
    // Leaves NAME as the only column that is both visible and editable, so Enter on ID has just
    // one place to go.
    f.grid->Column(0)->SetReadOnly(true);
    f.grid->Column(1)->SetVisible(false);
    f.grid->SetSelectedIndex(0);
    int key = Qt::Key_Return;
    // The key is passed by reference: a handled key returns 1 and is set to 0, which is why the
    // test assigns it again before each call.
    EXPECT_EQ(HandleGridKey(f.grid, key, Qt::NoModifier), 1);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(f.grid->SelectedIndex(), 2) << "the hidden column is skipped";
    key = Qt::Key_Return;
    HandleGridKey(f.grid, key, Qt::ShiftModifier); // an editable column: the editor opens
    EXPECT_TRUE(f.grid->Editing());
    // Puts a changed value into the record, so the cancel below has something to throw away.
    f.ds->Edit();
    f.ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("x"));
    key = Qt::Key_Escape;
    EXPECT_EQ(HandleGridKey(f.grid, key, Qt::ShiftModifier), 1);
    EXPECT_EQ(f.ds->State(), dsBrowse);
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("NAME"))[0], "Шкаф");
    // A key the function has no use for returns 0, and so does Enter on a widget that is not a
    // grid.
    key = Qt::Key_A;
    EXPECT_EQ(HandleGridKey(f.grid, key, Qt::NoModifier), 0);
    QWidget plain;
    key = Qt::Key_Return;
    EXPECT_EQ(HandleGridKey(&plain, key, Qt::NoModifier), 0);
}

// ---- data-aware controls ----

TEST(FindFieldControl, SkipsInvisibleControlsAndTheirChildren)
{
    TGridFixture f;
    // The grid has a NAME column too and would otherwise compete with the edit controls.
    f.grid->hide();
    // Created before the visible panel, so a search in creation order meets it first. Only the
    // panel is hidden, not the edit, so skipping has to cover the children as well.
    auto *hiddenPanel = new QWidget(&f.form);
    auto *hiddenEdit = new TDBEdit(hiddenPanel);
    hiddenEdit->SetDataSource(&f.source);
    hiddenEdit->SetDataField(QStringLiteral("NAME"));
    hiddenPanel->hide();
    auto *panel = new QWidget(&f.form);
    auto *edit = new TDBEdit(panel);
    edit->SetDataSource(&f.source);
    edit->SetDataField(QStringLiteral("NAME"));
    QWidget *found = nullptr;
    // The form itself is never shown, so a control counts as invisible here only when it or a
    // parent was hidden explicitly. The field name is matched without regard to case.
    ASSERT_TRUE(FindFieldControl(&f.form, QStringLiteral("name"), QString(), found));
    EXPECT_EQ(found, edit);
    EXPECT_EQ(GetControlDataset(found), f.ds.get());
    EXPECT_FALSE(FindFieldControl(&f.form, QStringLiteral("PRICE"), QString(), found));
    f.grid->show();
    // Once shown again, the grid itself is the answer for a field that only its columns display.
    ASSERT_TRUE(FindFieldControl(&f.form, QStringLiteral("KOD"), QString(), found));
    EXPECT_EQ(found, f.grid);
}

TEST(TDBEdit, ShowsTheFieldAndWritesTheTypedTextOnPost)
{
    TGridFixture f;
    TDBEdit edit;
    edit.SetDataSource(&f.source);
    edit.SetDataField(QStringLiteral("NAME"));
    EXPECT_EQ(edit.text(), "Шкаф");
    f.ds->Next();
    EXPECT_EQ(edit.text(), "Стол");
    edit.setText(QStringLiteral("Стол письменный"));
    // setText does not emit textEdited, so the signal is sent by hand to make the change count as
    // typing.
    Q_EMIT edit.textEdited(edit.text());
    EXPECT_EQ(f.ds->State(), dsEdit);
    // The typed text is taken over from the control at this point; before it, the dataset is only
    // in edit state.
    f.ds->Post();
    EXPECT_EQ(values(f.ds.get(), QStringLiteral("NAME"))[1], "Стол письменный");
    EXPECT_EQ(GetControlField(&edit), f.ds->FieldByName(QStringLiteral("NAME")));
    f.ds->SetReadOnly(true);
    f.ds->Refresh();
    EXPECT_TRUE(edit.isReadOnly());
}

TEST(GridHelpers, ColumnsAndSortMarkersByName)
{
    TGridFixture f;
    // FindGridColumn goes by the field name and FindGridColumnByName by the title, both ignoring
    // case. A title given to the first finds nothing.
    EXPECT_EQ(FindGridColumn(f.grid, QStringLiteral("kod")), f.grid->Column(1));
    EXPECT_EQ(FindGridColumn(f.grid, QStringLiteral("Код")), nullptr);
    EXPECT_EQ(FindGridColumnByName(f.grid, QStringLiteral("код")), f.grid->Column(1));
    QString field;
    // Without a marked column the function reports false; the same must hold again after the
    // markers are cleared.
    EXPECT_FALSE(GetDownSortField(f.grid, field));
    SetDownSortMarker(f.grid, QStringLiteral("NAME"));
    ASSERT_TRUE(GetDownSortField(f.grid, field));
    EXPECT_EQ(field, "NAME");
    ClearDownSortMarkers(f.grid);
    EXPECT_FALSE(GetDownSortField(f.grid, field));
    // The search wraps at both ends: forward from the last column, 2, comes to 0, and backward
    // from 0 comes to 2.
    EXPECT_EQ(NextVisibleColumn(f.grid, 2, false), 0);
    EXPECT_EQ(NextVisibleColumn(f.grid, 0, true), 2);
}
