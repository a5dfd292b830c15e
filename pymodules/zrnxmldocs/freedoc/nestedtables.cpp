// SPDX-License-Identifier: GPL-3.0-or-later
// Nested tables merged into their table's grid or turned into text, and
// table copies.
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextFrame>
#include <QtGui/QTextTable>

#include <memory>
#include <vector>

namespace {

// A grid of cells; a cell holds either content or a grid of its own.
struct TNestGrid;
// Row and Col count within the grid that holds the cell, not within the document. Content is a
// copy, so it outlives the emptying of its table. When Sub is set, nestFlatten puts the cells of
// Sub in place of this one and Content is not used.
struct TNestCell
{
    int Row = 0;
    int Col = 0;
    int RowSpan = 1;
    int ColSpan = 1;
    QTextDocumentFragment Content;
    QTextTableCellFormat Format;
    std::shared_ptr<TNestGrid> Sub;
};
// Cells lists a merged cell once, at its top left position. A position no cell covers is left as
// an empty default cell by nestRebuild.
struct TNestGrid
{
    int Rows = 0;
    int Cols = 0;
    std::vector<TNestCell> Cells;
};

// A run of a cell's content: blocks from..to, or a table.
struct TNestRun
{
    QTextTable *Table = nullptr;
    int From = 0;
    // The position behind the run's last character, before the paragraph's own separator.
    int To = 0;
    bool HasText = false;
};

// Copies the range out of the document, so the result stays valid when the table is emptied later.
// Equal positions give an empty fragment.
QTextDocumentFragment nestFragment(QTextDocument *document, int from, int to)
{
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return QTextDocumentFragment(cursor);
}

// Splits a cell's content at its nested tables. Neighbouring paragraphs grow one text run, and the
// first paragraph after a table starts a new one. A cell with "ab", a table and an empty paragraph
// gives three runs, the last with HasText false.
std::vector<TNestRun> nestRuns(const QTextTableCell &cell)
{
    std::vector<TNestRun> runs;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        if (auto *table = qobject_cast<QTextTable *>(it.currentFrame())) {
            runs.push_back({table, 0, 0, false});
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        if (runs.empty() || runs.back().Table) {
            // The length of a block counts its separator, so "ab" at position 10 has length 3 and
            // the run ends at 12. For the same reason a length of 1 means an empty paragraph
            // below.
            runs.push_back({nullptr, block.position(), block.position() + block.length() - 1, false});
        } else {
            runs.back().To = block.position() + block.length() - 1;
        }
        if (block.length() > 1)
            runs.back().HasText = true;
    }
    return runs;
}

// Declared ahead because nestColumn and nestGridOf call each other for tables nested deeper.
std::shared_ptr<TNestGrid> nestGridOf(QTextTable *table, bool deep, int *budget);

// The table's own cells as grid cells (place, spans, format), each finished by `each`.
template <typename Each> TNestGrid nestOwnCells(QTextTable *table, Each each)
{
    TNestGrid grid;
    grid.Rows = table->rows();
    grid.Cols = table->columns();
    for (int r = 0; r < grid.Rows; ++r)
        for (int c = 0; c < grid.Cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // cellAt answers with the merged cell for every position it covers, so only its top
            // left position passes and the cell is taken once.
            if (cell.row() != r || cell.column() != c)
                continue;
            TNestCell item;
            item.Row = r;
            item.Col = c;
            item.RowSpan = cell.rowSpan();
            item.ColSpan = cell.columnSpan();
            item.Format = cell.format().toTableCellFormat();
            each(cell, item);
            grid.Cells.push_back(item);
        }
    return grid;
}

// Expands every cell with a grid of its own into the outer grid.
std::shared_ptr<TNestGrid> nestFlatten(const TNestGrid &outer)
{
    // Each outer column and row gets the number of grid lines its nested grids need. Cells that
    // span one column or row are settled first, since the widths they set may already be enough
    // for the spanning ones.
    std::vector<int> colWidth(outer.Cols, 1);
    std::vector<int> rowHeight(outer.Rows, 1);
    for (const TNestCell &cell : outer.Cells) {
        if (!cell.Sub)
            continue;
        if (cell.ColSpan == 1)
            colWidth[cell.Col] = qMax(colWidth[cell.Col], cell.Sub->Cols);
        if (cell.RowSpan == 1)
            rowHeight[cell.Row] = qMax(rowHeight[cell.Row], cell.Sub->Rows);
    }
    for (const TNestCell &cell : outer.Cells) {
        if (!cell.Sub)
            continue;
        int w = 0;
        for (int c = cell.Col; c < cell.Col + cell.ColSpan; ++c)
            w += colWidth[c];
        // What a spanning cell still lacks goes to its last column. A nested grid of 3 columns in
        // a cell over two columns of width 1 finds w = 2 and widens the second column to 2.
        if (w < cell.Sub->Cols)
            colWidth[cell.Col + cell.ColSpan - 1] += cell.Sub->Cols - w;
        int h = 0;
        for (int r = cell.Row; r < cell.Row + cell.RowSpan; ++r)
            h += rowHeight[r];
        if (h < cell.Sub->Rows)
            rowHeight[cell.Row + cell.RowSpan - 1] += cell.Sub->Rows - h;
    }
    // Running sums turn widths into positions: widths 1, 3, 2 give starts 0, 1, 4, 6. The extra
    // last entry is the total and lets a span that reaches the edge find its end.
    std::vector<int> colStart(outer.Cols + 1, 0);
    for (int c = 0; c < outer.Cols; ++c)
        colStart[c + 1] = colStart[c] + colWidth[c];
    std::vector<int> rowStart(outer.Rows + 1, 0);
    for (int r = 0; r < outer.Rows; ++r)
        rowStart[r + 1] = rowStart[r] + rowHeight[r];
    auto flat = std::make_shared<TNestGrid>();
    flat->Cols = colStart[outer.Cols];
    flat->Rows = rowStart[outer.Rows];
    for (const TNestCell &cell : outer.Cells) {
        const int top = rowStart[cell.Row];
        const int left = colStart[cell.Col];
        const int height = rowStart[cell.Row + cell.RowSpan] - top;
        const int width = colStart[cell.Col + cell.ColSpan] - left;
        // A cell without a nested grid stretches over the lines its place was given. Beside a
        // nested table of three rows, a plain cell gets a RowSpan of 3.
        if (!cell.Sub) {
            TNestCell placed = cell;
            placed.Row = top;
            placed.Col = left;
            placed.RowSpan = height;
            placed.ColSpan = width;
            flat->Cells.push_back(placed);
            continue;
        }
        const TNestGrid &sub = *cell.Sub;
        // the nested grid spread over the place: evenly when it does not fit exactly
        const auto x = [&](int c) { return left + c * width / sub.Cols; };
        // Both ends of an inner cell go through the same rounding, so neighbours meet without gap
        // or overlap. Two columns over a width of 3 start at 0 and 1 and end at 3, giving spans of
        // 1 and 2. The place is at least as large as the nested grid after the two passes above,
        // so no span becomes 0.
        const auto y = [&](int r) { return top + r * height / sub.Rows; };
        for (const TNestCell &inner : sub.Cells) {
            TNestCell placed = inner;
            placed.Row = y(inner.Row);
            placed.Col = x(inner.Col);
            placed.RowSpan = y(inner.Row + inner.RowSpan) - placed.Row;
            placed.ColSpan = x(inner.Col + inner.ColSpan) - placed.Col;
            // The enclosing cell disappears from the flat grid, so its background is handed to
            // inner cells that have none of their own.
            if (!placed.Format.background().style() && cell.Format.background().style())
                placed.Format.setBackground(cell.Format.background());
            flat->Cells.push_back(placed);
        }
    }
    return flat;
}

// A one-column grid of the runs, one run a row.
std::shared_ptr<TNestGrid> nestColumn(QTextDocument *document, const std::vector<TNestRun> &runs, bool deep,
                                      int *budget)
{
    auto grid = std::make_shared<TNestGrid>();
    grid->Cols = 1;
    for (const TNestRun &run : runs) {
        // Empty paragraphs around a nested table would otherwise become blank rows. Text followed
        // by a 2 by 3 table and an empty paragraph gives two runs here, and after flattening three
        // rows and three columns with the text spanning the first row.
        if (!run.Table && !run.HasText)
            continue;
        TNestCell cell;
        cell.Row = grid->Rows++;
        if (run.Table)
            cell.Sub = nestGridOf(run.Table, deep, budget);
        else
            cell.Content = nestFragment(document, run.From, run.To);
        grid->Cells.push_back(cell);
    }
    return nestFlatten(*grid);
}

// Builds the table's grid with nested tables already expanded, so the result never holds a Sub and
// nestFlatten needs to handle one level only. A null budget expands every level, whatever `deep`
// says; a positive budget counts nested tables in reading order. With a count of 2 and three cells
// holding one table each, the first two are expanded and the third keeps its table inside Content.
std::shared_ptr<TNestGrid> nestGridOf(QTextTable *table, bool deep, int *budget)
{
    QTextDocument *document = table->document();
    bool any = false;
    const TNestGrid grid = nestOwnCells(table, [&](const QTextTableCell &cell, TNestCell &item) {
        const std::vector<TNestRun> runs = nestRuns(cell);
        int tables = 0;
        bool text = false;
        for (const TNestRun &run : runs) {
            tables += run.Table ? 1 : 0;
            text = text || run.HasText;
        }
        // Read before the budget goes down, because the recursive call below depends on its value
        // at this cell. A counted table passes a null budget on, so tables inside it are expanded
        // without using up the count.
        const bool counted = budget && *budget > 0;
        if (tables == 0 || (budget && *budget == 0 && !deep)) {
            // The fragment covers the whole cell, including nested tables that are to stay nested.
            item.Content = nestFragment(document, cell.firstPosition(), cell.lastPosition());
        } else if (tables == 1 && (counted || !text)) {
            QTextTable *nested = nullptr;
            for (const TNestRun &run : runs)
                if (run.Table)
                    nested = run.Table;
            if (budget && *budget > 0)
                --*budget;
            item.Sub = nestGridOf(nested, deep && !counted, counted ? nullptr : budget);
            any = true;
        } else {
            // Several tables, or a table with text beside it, are stacked as rows first, so their
            // order in the cell is kept.
            item.Sub = nestColumn(document, runs, deep, counted ? nullptr : budget);
            if (budget && *budget > 0)
                *budget = qMax(0, *budget - tables);
            any = true;
        }
    });
    if (!any)
        return std::make_shared<TNestGrid>(grid);
    return nestFlatten(grid);
}

// Rebuilds the table as the grid.
void nestRebuild(QTextTable *table, const TNestGrid &grid)
{
    // every merge undone, the size set, every cell emptied
    for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // Merges are undone before the resize, so that afterwards each row and column pair
            // names a cell of its own. The grid must already own its contents, because the table's
            // text is deleted further down.
            if (cell.row() == r && cell.column() == c && (cell.rowSpan() > 1 || cell.columnSpan() > 1))
                table->splitCell(r, c, 1, 1);
        }
    table->resize(grid.Rows, grid.Cols);
    for (int r = 0; r < grid.Rows; ++r)
        for (int c = 0; c < grid.Cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            // Removing the whole range leaves one empty paragraph in the cell. Cells have to be
            // empty before mergeCells, which would otherwise join their old texts.
            cursor.removeSelectedText();
            QTextTableCell(cell).setFormat(QTextTableCellFormat());
        }
    for (const TNestCell &item : grid.Cells) {
        if (item.RowSpan > 1 || item.ColSpan > 1)
            table->mergeCells(item.Row, item.Col, item.RowSpan, item.ColSpan);
        // The cell is looked up after the merge, so the format and content go to the merged cell
        // and not to one of its former parts.
        QTextTableCell cell = table->cellAt(item.Row, item.Col);
        cell.setFormat(item.Format);
        QTextCursor cursor = cell.firstCursorPosition();
        if (!item.Content.isEmpty())
            cursor.insertFragment(item.Content);
    }
}

// Joins the cell's own paragraphs and skips nested tables. Paragraphs "ab" and "cd" give two lines
// in mode 1, "ab cd" in mode 2 and "abcd" in other modes.
QString nestCellText(const QTextTableCell &cell, int lineMode)
{
    QStringList parts;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it)
        if (!it.currentFrame() && it.currentBlock().isValid())
            parts.append(it.currentBlock().text());
    return parts.join(lineMode == 1 ? QStringLiteral("\n") : lineMode == 2 ? QStringLiteral(" ") : QString());
}

// One line a row, with a merged cell written once at its top left position. A merged top row "T"
// above "a" and "b" gives "T", then "a" and "b" with one separator.
QString nestTableText(QTextTable *table, const QString &separator, int lineMode)
{
    QStringList rows;
    for (int r = 0; r < table->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            QString text;
            // Text of nested tables is gathered apart and put behind the cell's own paragraphs,
            // even those that follow the table in the cell.
            for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it)
                if (auto *inner = qobject_cast<QTextTable *>(it.currentFrame()))
                    text += nestTableText(inner, separator, lineMode);
            cells.append(text.isEmpty() ? nestCellText(cell, lineMode) : nestCellText(cell, lineMode) + text);
        }
        rows.append(cells.join(separator));
    }
    return rows.join(u'\n');
}

} // namespace

// A column or row outside the table selects the whole table, as the default -1 does. The answer is
// true only after such a whole run; a null table and the run for one cell both give false.
bool FlattenNestedTables(QTextTable *table, int count, int column, int row)
{
    if (!table)
        return false;
    const bool oneCell = column >= 0 && row >= 0 && column < table->columns() && row < table->rows();
    // A budget of -1 never equals 0 and is never above it, so it sets no limit and is never
    // counted down.
    int budget = count > 0 ? count : -1;
    QTextDocument *document = table->document();
    if (oneCell) {
        // only that cell's nested content: the others stay as they are
        const TNestGrid grid = nestOwnCells(table, [&](const QTextTableCell &cell, TNestCell &item) {
            if (item.Row <= row && row < item.Row + item.RowSpan && item.Col <= column &&
                column < item.Col + item.ColSpan) {
                item.Sub = nestColumn(document, nestRuns(cell), true, &budget);
                // Any result of one row is dropped and the cell is copied whole below. Rows is
                // tested first because a cell with neither text nor tables gives a grid without
                // cells, on which front() must not be called.
                if (item.Sub->Rows == 1 && !item.Sub->Cells.front().Sub)
                    item.Sub.reset();
            }
            if (!item.Sub)
                item.Content = nestFragment(document, cell.firstPosition(), cell.lastPosition());
        });
        nestRebuild(table, *nestFlatten(grid));
        return false;
    }
    const std::shared_ptr<TNestGrid> flat = nestGridOf(table, count <= 0, count > 0 ? &budget : nullptr);
    nestRebuild(table, *flat);
    return true;
}

// Changes cells that hold a nested table and leaves the table's own rows and columns alone. The
// answer is true for any table, even when no cell had to change.
bool NestedTablesToText(QTextTable *table, TRVStyle *style, int separator, int column, int row, int lineMode)
{
    if (!table)
        return false;
    const QString sep = separator == 9 || separator == 12 ? QStringLiteral("\t")
                        : separator == 32                 ? QStringLiteral(" ")
                                                          : QString(QChar(separator));
    const bool oneCell = column >= 0 && row >= 0 && column < table->columns() && row < table->rows();
    for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            if (oneCell &&
                !(r <= row && row < r + cell.rowSpan() && c <= column && column < c + cell.columnSpan()))
                continue;
            const std::vector<TNestRun> runs = nestRuns(cell);
            bool hasTable = false;
            QStringList lines;
            for (const TNestRun &run : runs) {
                if (run.Table) {
                    hasTable = true;
                    lines.append(nestTableText(run.Table, sep, lineMode));
                } else if (run.HasText) {
                    QTextCursor cursor(table->document());
                    cursor.setPosition(run.From);
                    cursor.setPosition(run.To, QTextCursor::KeepAnchor);
                    lines.append(cursor.selection().toPlainText());
                }
            }
            // Cells without a nested table are left untouched and so keep their character
            // formatting, which the plain text written below does not carry.
            if (!hasTable)
                continue;
            // The format is read before the cell is cleared and set again at the end. The text is
            // complete by this point too, since the runs point into the cell's live content.
            const QTextTableCellFormat format = cell.format().toTableCellFormat();
            RVClearCell(table, r, c);
            TRVInserter into(table->cellAt(r, c), style);
            // One entry of `lines` can hold several lines, such as a table of three rows, so the
            // joined text is split again to write it line by line.
            const QStringList parts = lines.join(u'\n').split(u'\n');
            for (qsizetype i = 0; i < parts.size(); ++i) {
                const QStringList pieces = parts.at(i).split(u'\t');
                for (qsizetype k = 0; k < pieces.size(); ++k) {
                    if (k > 0)
                        into.Tab(0, 0, false);
                    // Empty pieces between tabs need no text, but a line that is empty altogether
                    // is still written, so that blank lines are kept.
                    if (!pieces.at(k).isEmpty() || pieces.size() == 1)
                        into.Text(pieces.at(k), 0, 0, k == 0);
                }
            }
            QTextTableCell(table->cellAt(r, c)).setFormat(format);
        }
    return true;
}

void TableToTextInPlace(QTextDocument *document, TRVStyle *style, int index)
{
    const QList<TRVItem> items = RVItems(document);
    if (index < 0 || index >= items.size() || items.at(index).Kind != TRVItemKind::Table)
        return;
    QTextTable *table = items.at(index).Table;
    QStringList rows;
    for (int r = 0; r < table->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // Mode 2 joins paragraphs with a space, so each table row stays one line.
            if (cell.row() == r && cell.column() == c)
                cells.append(nestCellText(cell, 2));
        }
        rows.append(cells.join(u'\t'));
    }
    // firstPosition lies just inside the table, so one step back and one step past lastPosition
    // select the table itself and not only its text. The row texts are collected before this, as
    // `table` must not be used once it is removed.
    const int at = table->firstPosition() - 1;
    QTextCursor cursor(document);
    cursor.setPosition(at);
    cursor.setPosition(table->lastPosition() + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    TRVInserter into(document, style, cursor.position());
    for (const QString &line : std::as_const(rows)) {
        // Empty cells keep their column: "a", an empty cell and "b" give three pieces with two
        // tabs between them.
        const QStringList pieces = line.split(u'\t');
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            if (k > 0)
                into.Tab(0, 0, false);
            into.Text(pieces.at(k), 0, 0, k == 0);
        }
    }
    into.Finish();
}

QTextTable *CopyTable(QTextTable *table, TRVInserter &at)
{
    if (!table)
        return nullptr;
    // The copy starts with the same size and table format. nestRebuild then adds merges, cell
    // formats and contents; nested tables travel inside the fragments and stay nested.
    QTextTable *copy = at.Table(table->rows(), table->columns(), table->format());
    const TNestGrid grid = nestOwnCells(table, [&](const QTextTableCell &cell, TNestCell &item) {
        item.Content = nestFragment(table->document(), cell.firstPosition(), cell.lastPosition());
    });
    nestRebuild(copy, grid);
    return copy;
}
