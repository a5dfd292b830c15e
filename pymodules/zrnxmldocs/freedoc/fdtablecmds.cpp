// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdtablecmds.h"

#include "pymodules/zrnxmldocs/freedoc/fdcommands.h"
#include "pymodules/zrnxmldocs/freedoc/fdtabledialogs.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/fdtables.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

#include <algorithm>
#include <utility>

namespace {

// Runs the table commands of the free-form editor: inserting and deleting, adding rows and
// columns, merging, splitting, aligning, head and foot rows, and turning a table into text. A
// command finds its table and a rectangle of cells from the editor's text cursor, lets a dialog
// settle the details where it has one, and then changes the document. Loops go over grid positions
// and mostly act only where a cell begins, because a merged cell answers for all the positions it
// covers. Head and foot rows are told by cell colour here, so added cells are first reset to plain
// formats.
const QColor s_silver(0xC0, 0xC0, 0xC0);

// True only at the position where a cell begins. cellAt answers the covering cell for a merged
// position, so with a 2 by 2 cell at (1, 1) the position (2, 2) answers row 1, column 1 and fails.
// A grid loop with this test handles a merged cell once.
bool fdOwnCell(const QTextTableCell &cell, int row, int col)
{
    return cell.isValid() && cell.row() == row && cell.column() == col;
}

// Resets blocks to one ordinary paragraph's formats. The char format of a
// cell's first block is the cell's own format, so a colour or an alignment
// copied from a neighbour goes with it. The formats' indexes are learnt from
// the first block set: a block that already holds them is left alone.
class TFdBlockReset
{
public:
    // Both formats are those of style 0. One object should serve a whole batch of blocks, because
    // the indexes it learns are what spare the later blocks an edit.
    explicit TFdBlockReset(TRVStyle *style) : m_block(style->BlockFormat(0)), m_chars(style->CharFormat(0)) {}
    void Reset(const QTextBlock &block)
    {
        // Comparing format indexes costs no format comparison. The learnt indexes start at -1,
        // which no valid block has, so the first block is always set.
        const bool blockFormat = block.blockFormatIndex() != m_blockIndex;
        const bool charFormat = block.charFormatIndex() != m_charIndex;
        if (!blockFormat && !charFormat)
            return;
        // The cursor is made at the first block that needs a change and then only moved, so a
        // batch that is already plain makes none.
        if (m_cursor.isNull())
            m_cursor = QTextCursor(block);
        else
            m_cursor.setPosition(block.position());
        if (blockFormat) {
            m_cursor.setBlockFormat(m_block);
            // The index is read back after the format is set, since the document assigns it only
            // then; the block handle still refers to the same block.
            m_blockIndex = block.blockFormatIndex();
        }
        if (charFormat) {
            m_cursor.setBlockCharFormat(m_chars);
            m_charIndex = block.charFormatIndex();
        }
    }
    // `count` blocks from `block` on.
    void Reset(QTextBlock block, int count)
    {
        // Stops early at the end of the document, where next() answers an invalid block.
        for (; count > 0 && block.isValid(); --count, block = block.next())
            Reset(block);
    }
    // The blocks of a cell.
    void Reset(const QTextTableCell &cell)
    {
        const QTextDocument *document = cell.firstCursorPosition().document();
        const QTextBlock last = document->findBlock(cell.lastPosition());
        for (QTextBlock block = document->findBlock(cell.firstPosition()); block.isValid();
             block = block.next()) {
            Reset(block);
            // The last block is compared after its reset, so it is included; a cell with a single
            // paragraph ends here in the first round.
            if (block == last)
                break;
        }
    }

private:
    QTextBlockFormat m_block;
    QTextCharFormat m_chars;
    QTextCursor m_cursor;
    int m_blockIndex = -1;
    int m_charIndex = -1;
};

// New cells: plain, one ordinary paragraph each.
void fdResetCells(TRVStyle *style, QTextTable *table, int row, int rows, int col, int cols)
{
    // The one reset object is shared by all the cells, so a format learnt in the first cell is
    // recognised in the others.
    TFdBlockReset reset(style);
    for (int r = row; r < row + rows; ++r)
        for (int c = col; c < col + cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // A position covered by a merged cell that begins elsewhere is passed over; otherwise
            // the contents of an old cell reaching into the range would lose their formats.
            if (fdOwnCell(cell, r, c))
                reset.Reset(cell);
        }
}

void fdResetCell(TRVStyle *style, QTextTable *table, int row, int col)
{
    fdResetCells(style, table, row, 1, col, 1);
}

// Inserts rows and resets their cells. QTextTable puts the new cells (one
// empty block each) side by side before the first cell of row `at` that no
// merged cell spans, with that cell's format: so they are the blocks from
// the first cell of row `at` on, one a character the document grew by, and
// the rows inserted before a row already reset take its cells' format.
void fdInsertPlainRows(TRVStyle *style, QTextTable *table, int at, int count)
{
    QTextDocument *document = table->document();
    TFdBlockReset reset(style);
    const auto insert = [&](int rows) {
        // The growth in characters is the number of new blocks, one for each empty cell. A merged
        // cell that crosses row `at` just grows and adds none, so the number can be less than the
        // column count.
        const int before = document->characterCount();
        table->insertRows(at, rows);
        const int added = document->characterCount() - before;
        // When merged cells cross the whole row, nothing was added and the search is not entered.
        for (int c = 0; c < table->columns() && added > 0; ++c) {
            const QTextTableCell cell = table->cellAt(at, c);
            // A cell spanning down from above answers a smaller row, so this finds the first cell
            // that really begins in row `at`, where the new blocks start.
            if (cell.row() == at) {
                reset.Reset(document->findBlock(cell.firstPosition()), added);
                break;
            }
        }
    };
    // One row goes in first and is reset; the remaining rows then go in before it and take plain
    // formats from it. With 5 rows of 4 unmerged columns, 4 blocks are edited and the other 16 are
    // only checked.
    insert(1);
    if (count > 1)
        insert(count - 1);
}

// Both conditions are needed: the window must not be read-only and its editing object must allow
// the edit at this moment.
bool fdCanChange(TfmFreeDoc &window)
{
    return !window.IsReadOnly() && window.Editing()->EditAllowed();
}

// The table at the caret with its bounds.
QTextTable *fdTableAndBounds(TfmFreeDoc &window, TFdTableBounds *bounds)
{
    // The bounds are to be used only when a table is answered; on null they may be untouched.
    if (!FdSelectionBounds(window.Editor(), bounds))
        return nullptr;
    return FdCaretTable(window.Editor());
}

// The same, unless the document is read-only.
QTextTable *fdEditableTable(TfmFreeDoc &window, TFdTableBounds *bounds)
{
    return fdCanChange(window) ? fdTableAndBounds(window, bounds) : nullptr;
}

// The anchor goes to the start of the first cell and the caret to the end of the last. When the
// two lie in different cells, Qt treats the selection as a rectangle of whole cells; within one
// cell it is an ordinary text selection.
void fdSelectCells(QTextEdit *editor, QTextTable *table, int row, int col, int lastRow, int lastCol)
{
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(table->cellAt(row, col).firstCursorPosition().position());
    cursor.setPosition(table->cellAt(lastRow, lastCol).lastCursorPosition().position(),
                       QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

// The position is clamped because callers pass bounds taken before lines were removed: after row 4
// of a five-row table is deleted, rows() is 4 and the caret goes to row 3.
void fdCaretToCell(QTextEdit *editor, QTextTable *table, int row, int col)
{
    editor->setTextCursor(
        table->cellAt(qBound(0, row, table->rows() - 1), qBound(0, col, table->columns() - 1))
            .firstCursorPosition());
}

// Removes rows (columns); across merged cells one at a time from the last,
// since QTextTable loses its layout removing several rows a merged cell spans.
void fdRemoveRows(QTextTable *table, int row, int count, bool columns = false)
{
    // With `columns` set, `row` and `count` stand for a column and a number of columns, and
    // `across` is then the number of rows.
    bool spanned = false;
    const int across = columns ? table->rows() : table->columns();
    for (int k = row; k < row + count && !spanned; ++k)
        for (int i = 0; i < across && !spanned; ++i) {
            const QTextTableCell cell = columns ? table->cellAt(i, k) : table->cellAt(k, i);
            // Only the span along the removed axis matters: a cell merged over several columns
            // does not stop rows from being removed together.
            spanned = (columns ? cell.columnSpan() : cell.rowSpan()) > 1;
        }
    if (!spanned) {
        if (columns)
            table->removeColumns(row, count);
        else
            table->removeRows(row, count);
        return;
    }
    // Going down from the last line keeps the numbers of the lines still to be removed valid.
    for (int k = row + count - 1; k >= row; --k) {
        if (columns)
            table->removeColumns(k, 1);
        else
            table->removeRows(k, 1);
    }
}

// Removes a table from `from` (its start, or its caption's) and answers the
// place it stood: the paragraphs before and after it stay apart.
QTextCursor fdRemoveTable(QTextTable *table, int from)
{
    QTextDocument *document = table->document();
    QTextCursor cursor(document);
    cursor.setPosition(from);
    // One past the table's last position is the start of the paragraph after it; the minimum keeps
    // the cursor within the last position the document allows.
    cursor.setPosition(qMin(table->lastPosition() + 1, document->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    const QTextBlock block = cursor.block();
    // The removal joins the paragraph before the table with the one after. If the cursor ends
    // inside the joined text, as at 2 in "abcd" made of "ab" and "cd", the block is split again;
    // at either edge one side was empty and no split is needed.
    if (cursor.position() != block.position() && cursor.position() != block.position() + block.length() - 1)
        cursor.insertBlock(block.blockFormat(), cursor.charFormat());
    return cursor;
}

// Deletes the table with its caption.
void fdDeleteTableRange(TRichViewEdit *editor, QTextTable *table)
{
    // Without a caption the helper answers -1, and the removal begins at the position just before
    // the table's first cell.
    const int caption = FdTableCaptionStart(editor, table);
    editor->setTextCursor(fdRemoveTable(table, caption >= 0 ? caption : table->firstPosition() - 1));
}

// The main cell of a position: the cell that covers it.
QTextTableCell fdMainCell(QTextTable *table, int row, int col)
{
    return table->cellAt(row, col);
}

// Positions outside the table answer false, so callers may ask about the row above the first or
// below the last without a test of their own.
bool fdSilverAt(QTextTable *table, int row, int col)
{
    if (row < 0 || row >= table->rows() || col < 0 || col >= table->columns())
        return false;
    return FdCellIsSilver(table->cellAt(row, col));
}

// Rows, their text separated as the dialog chose, as items at the inserter.
// One item of the text a table becomes.
struct TFdTextPiece
{
    // For a tab piece the text is not used: fdInsertPieces passes on only its style and paragraph
    // start.
    bool Tab = false;
    QString Text;
    int Style = 0;
    bool ParaStart = false;
};

// Rows, their text separated as the dialog chose, as items.
QList<TFdTextPiece> fdRowsAsText(QTextTable *table, int firstRow, int lastRow, int separatorKind,
                                 QChar separator, int lineMode)
{
    QList<TFdTextPiece> pieces;
    // False while the current row has given no piece yet; the next piece then starts a paragraph.
    // It is set back at the end of each row unless the separator is itself a paragraph.
    bool any = false;
    const auto add = [&](bool tab, const QString &text, int style, bool paraStart) {
        pieces.append(TFdTextPiece{tab, text, style, paraStart});
        any = true;
    };
    const int cols = table->columns();
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (fdOwnCell(cell, r, c)) {
                const QList<TRVItem> items = RVItems(cell);
                for (qsizetype i = 0; i < items.size(); ++i) {
                    const TRVItem &item = items.at(i);
                    bool paraStart = item.ParaStart;
                    // The first item of a cell starts a paragraph at the beginning of a row, or in
                    // every cell when cells are separated by paragraphs. Later items keep their
                    // own breaks only with lbKeep; the other modes join them to the line.
                    if (i == 0)
                        paraStart = !any || separatorKind == TfrmCnvTableToTxt::skParagraph;
                    else if (lineMode != TfrmCnvTableToTxt::lbKeep)
                        paraStart = false;
                    if (item.Kind == TRVItemKind::Table && item.Table) {
                        // a nested table: a line a row, its cells apart by tabs
                        for (int nr = 0; nr < item.Table->rows(); ++nr)
                            for (int nc = 0; nc < item.Table->columns(); ++nc) {
                                const QTextTableCell inner = item.Table->cellAt(nr, nc);
                                if (!fdOwnCell(inner, nr, nc))
                                    continue;
                                if (nc > 0)
                                    add(true, QString(), 0, false);
                                QTextCursor text(item.Table->document());
                                text.setPosition(inner.firstPosition());
                                text.setPosition(inner.lastPosition(), QTextCursor::KeepAnchor);
                                // Line breaks inside a nested cell become spaces so that each
                                // nested row stays on one line. The first nested row starts a
                                // paragraph only if the table item itself would; each later row
                                // always does.
                                add(false, text.selection().toPlainText().replace(u'\n', u' '), 0,
                                    nc == 0 && (nr > 0 || paraStart));
                            }
                        continue;
                    }
                    QString text = item.Text;
                    // The space follows every item but the last of the cell, so joined lines "a",
                    // "b" and "c" give "a b c" with nothing trailing.
                    if (lineMode == TfrmCnvTableToTxt::lbReplace && i + 1 < items.size())
                        text += u' ';
                    add(item.Kind == TRVItemKind::Tab, text, item.Style, paraStart);
                }
            }
            // Separators are counted by grid columns, covered ones included, so each row gets the
            // same number. In three columns with the first two merged, "x" and "y" separated by
            // tabs come out as x, tab, tab, y.
            if (c + 1 < cols) {
                // If the row's first position is covered by a cell from the row above, no text
                // came before, and the separator itself must start the paragraph.
                const bool start = !any;
                switch (separatorKind) {
                case TfrmCnvTableToTxt::skTab:
                    add(true, QString(), 0, start);
                    break;
                case TfrmCnvTableToTxt::skSpace:
                    add(false, QStringLiteral(" "), 0, start);
                    break;
                case TfrmCnvTableToTxt::skOther:
                    add(false, QString(separator), 0, start);
                    break;
                // For skParagraph nothing is added here, since the first item of the next cell
                // carries the break.
                default:
                    break;
                }
            }
        }
        // the next row starts a paragraph: the first item of its first cell does so
        if (r < lastRow && separatorKind != TfrmCnvTableToTxt::skParagraph)
            any = false;
    }
    return pieces;
}

void fdInsertPieces(const QList<TFdTextPiece> &pieces, TRVInserter &at)
{
    for (const TFdTextPiece &piece : pieces) {
        if (piece.Tab)
            at.Tab(piece.Style, 0, piece.ParaStart);
        else
            at.Text(piece.Text, piece.Style, 0, piece.ParaStart);
    }
    // Finish is called once, after the last piece, so an inserter given to this function must not
    // be finished by the caller.
    at.Finish();
}

} // namespace

// ---- the table at the caret ----

QTextTable *FdCaretTable(QTextEdit *editor)
{
    // In nested tables this is the innermost one around the caret, and the commands act on that
    // table.
    return editor->textCursor().currentTable();
}

bool FdSelectionBounds(QTextEdit *editor, TFdTableBounds *bounds)
{
    const QTextCursor cursor = editor->textCursor();
    QTextTable *table = cursor.currentTable();
    if (!table)
        return false;
    if (cursor.hasComplexSelection()) {
        // A selection over several cells gives its rectangle in grid rows and columns.
        cursor.selectedTableCells(&bounds->Row, &bounds->Rows, &bounds->Col, &bounds->Cols);
        return bounds->Rows > 0 && bounds->Cols > 0;
    }
    const QTextTableCell cell = table->cellAt(cursor);
    if (!cell.isValid())
        return false;
    // Without a cell selection the bounds are the whole cell at the caret, spans included: in a
    // cell at row 1, column 0 merged over 2 rows and 3 columns they are Row 1, Rows 2, Col 0, Cols
    // 3.
    bounds->Row = cell.row();
    bounds->Rows = cell.rowSpan();
    bounds->Col = cell.column();
    bounds->Cols = cell.columnSpan();
    return true;
}

bool FdHasCellSelection(QTextEdit *editor)
{
    return editor->textCursor().hasComplexSelection();
}

bool FdCanMergeCells(QTextEdit *editor)
{
    TFdTableBounds b;
    if (!FdHasCellSelection(editor) || !FdSelectionBounds(editor, &b))
        return false;
    QTextTable *table = FdCaretTable(editor);
    const QTextTableCell main = table->cellAt(b.Row, b.Col);
    // A selection that one merged cell already fills exactly has nothing left to merge.
    if (main.row() == b.Row && main.column() == b.Col && main.rowSpan() == b.Rows &&
        main.columnSpan() == b.Cols)
        return false;
    return b.Rows * b.Cols > 1;
}

void FdDeleteEmptyRowsCols(QTextTable *table)
{
    // A row is empty when no cell begins in it, which happens after a merge: join rows 1 and 2
    // over all the columns and every position of row 2 answers row 1. Row 0 needs no test, as no
    // cell can begin above it. Going upwards keeps the remaining row numbers right.
    for (int r = table->rows() - 1; r >= 1; --r) {
        bool empty = true;
        for (int c = 0; c < table->columns() && empty; ++c)
            empty = table->cellAt(r, c).row() < r;
        if (empty)
            table->removeRows(r, 1);
    }
    // Columns are examined after the rows, on the table as the row removals left it, by the same
    // rule.
    for (int c = table->columns() - 1; c >= 1; --c) {
        bool empty = true;
        for (int r = 0; r < table->rows() && empty; ++r)
            empty = table->cellAt(r, c).column() < c;
        if (empty)
            table->removeColumns(c, 1);
    }
}

int FdTableCaptionStart(TRichViewEdit *editor, QTextTable *table)
{
    const QPair<int, int> caption = FindTableCaption(editor, table);
    if (caption.first < 0)
        return -1;
    QTextCursor cell(table->document());
    // The position just before the table's first cell lies outside the table, so currentTable
    // there answers the enclosing table, or null at the top level.
    cell.setPosition(table->firstPosition() - 1);
    QTextTable *outer = cell.currentTable();
    // The caption's index counts items of the container that holds the table: the outer cell for a
    // nested table, otherwise the whole editor. Taking the wrong list would point at an unrelated
    // item.
    const QList<TRVItem> items = outer ? RVItems(outer->cellAt(cell)) : editor->Items();
    return caption.first < items.size() ? items.at(caption.first).Start : -1;
}

bool FdCellIsSilver(const QTextTableCell &cell)
{
    // The test is whether RVCellColored finds a colour; the shade is not compared with s_silver
    // here.
    return cell.isValid() && RVCellColored(cell);
}

// ---- inserting a table ----

bool FdTableInsertEnabled(TfmFreeDoc &window)
{
    TRichViewEdit *editor = window.Editor();
    if (!fdCanChange(window) || FdHasCellSelection(editor) || FdCaretTable(editor))
        return false;
    const QTextCharFormat format = editor->textCursor().charFormat();
    // No table may be started from a control or from text that carries a checkpoint.
    if (format.objectType() == RVControlObjectType || format.hasProperty(rvpCheckpoint))
        return false;
    // A format without the property reads as 0, so unstyled text passes as style 0.
    const int style = format.intProperty(rvpTextStyle);
    return style == 0 || style == 1 || FdDerivedFromBase(editor, style);
}

bool FdTableInsert(TfmFreeDoc &window)
{
    if (!fdCanChange(window))
        return false;
    TRichViewEdit *editor = window.Editor();
    window.BeginLoading();
    // The guard ends the loading state on every way out, a cancelled dialog included; BeginLoading
    // must not be left without its EndLoading.
    const auto done = qScopeGuard([&] { window.EndLoading(); });
    TfrmInsertTable dialog(&window);
    dialog.SetColumnCount(2);
    dialog.SetRowCount(2);
    // Inside a table the dialog runs in its bare form. This is decided here again, although
    // FdTableInsertEnabled refuses a caret in a table.
    if (FdCaretTable(editor)) {
        dialog.SetBare(true);
    } else {
        dialog.SetCaptionChecked(true);
        dialog.SetHeaderChecked(true);
        dialog.SetFooterChecked(false);
    }
    if (!FdRunDialog(&dialog))
        return false;
    QTextCursor caret = editor->textCursor();
    QTextTable *table = nullptr;
    int captionAt = -1;
    {
        TFdChange change(window, fdutEdit);
        // The counter moves only after the dialog is accepted, so cancelling uses up no number.
        // Caption and table share it: from 3 it becomes 4, giving TableCaption4 and Table4.
        const int n = ++window.TableCounter();
        // Selected text is not replaced; the table goes in at the caret end of the selection.
        caret.clearSelection();
        // The last argument tells whether the caret stands past the start of its paragraph.
        TRVInserter at(editor->document(), editor->Style(), caret.position(),
                       caret.position() > caret.block().position());
        if (dialog.WithCaption()) {
            at.Text(QStringLiteral("Таблица %1").arg(n), 2, 5, true, QStringLiteral("TableCaption%1").arg(n));
            captionAt = at.Cursor().block().position();
        }
        table = CreateTableItem(at, dialog.RowCount(), dialog.ColumnCount(), dialog.WithFooter() ? 1 : 0,
                                dialog.WithHeader() ? 1 : 0, QStringLiteral("Table%1").arg(n));
        at.Finish();
    }
    // This comes after the change is closed: text typed next takes the format of style 0, not that
    // of the caption or table just inserted.
    editor->setCurrentCharFormat(editor->Style()->CharFormat(0));
    editor->Format();
    // With a caption the caret goes to the start of the caption, otherwise to the first cell.
    if (captionAt >= 0) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(captionAt);
        editor->setTextCursor(cursor);
    } else if (table) {
        fdCaretToCell(editor, table, 0, 0);
    }
    return true;
}

// ---- rows and columns ----

bool FdTableRowsColsEnabled(TfmFreeDoc &window)
{
    TFdTableBounds b;
    return fdCanChange(window) && FdSelectionBounds(window.Editor(), &b);
}

bool FdTableRowsCols(TfmFreeDoc &window, int code)
{
    if (!fdCanChange(window))
        return false;
    TRichViewEdit *editor = window.Editor();
    TFdTableBounds b;
    QTextTable *table = fdTableAndBounds(window, &b);
    if (!table || code < fdrcInsertColLeft || code > fdrcInsertRows)
        return false;
    int count = 1;
    // The two dialog codes are turned into a one-sided insert with a count, so the switch below
    // has to handle only the left, right, above and below forms.
    if (code == fdrcInsertCols || code == fdrcInsertRows) {
        TfrmInsertRowsCols dialog(&window);
        dialog.SetColumnsMode(code == fdrcInsertCols);
        if (!FdRunDialog(&dialog))
            return false;
        count = dialog.Count();
        if (code == fdrcInsertCols)
            code = dialog.FirstSide() ? fdrcInsertColLeft : fdrcInsertColRight;
        else
            code = dialog.FirstSide() ? fdrcInsertRowAbove : fdrcInsertRowBelow;
    }
    // The selecting codes leave before a change is opened and answer false, because the document
    // stays as it was.
    if (code == fdrcSelectCols) {
        fdSelectCells(editor, table, 0, b.Col, table->rows() - 1, b.LastCol());
        return false;
    }
    if (code == fdrcSelectRows) {
        fdSelectCells(editor, table, b.Row, 0, b.LastRow(), table->columns() - 1);
        return false;
    }
    TRVStyle *style = editor->Style();
    // Opened after the dialogs, so a cancelled command leaves no change behind.
    TFdChange change(window, fdutEdit);
    switch (code) {
    case fdrcInsertColLeft:
    case fdrcInsertColRight: {
        const int at = code == fdrcInsertColLeft ? b.Col : b.Col + b.Cols;
        // The neighbour is the old column next to the new ones, numbered as after the insertion.
        // Three columns left of column 2 become 2 to 4 with neighbour 5; right of columns 2 and 3
        // they begin at 4 with neighbour 3.
        const int neighbour = code == fdrcInsertColLeft ? at + count : at - 1;
        table->insertColumns(at, count);
        // The reset comes before the colouring below, because new cells can copy a neighbour's
        // colour and would carry it into ordinary rows.
        fdResetCells(style, table, 0, table->rows(), at, count);
        // head and foot rows reach into the new columns
        const int rows = table->rows();
        // After the reset the new cells are plain, so a difference in the top or bottom row shows
        // that the neighbour has a head or foot to extend.
        const bool differs = fdSilverAt(table, 0, at) != fdSilverAt(table, 0, neighbour) ||
                             fdSilverAt(table, rows - 1, at) != fdSilverAt(table, rows - 1, neighbour);
        if (differs) {
            int top = 0;
            while (top < rows && fdSilverAt(table, top, neighbour))
                ++top;
            // The limit of rows - top keeps a row from counting as both head and foot. In six rows
            // with rows 0 and 5 coloured, both counts are 1 and rows 1 to 4 stay plain; in a fully
            // coloured column `top` takes every row.
            int bottom = 0;
            while (bottom < rows - top && fdSilverAt(table, rows - 1 - bottom, neighbour))
                ++bottom;
            for (int r = 0; r < rows; ++r) {
                if (r >= top && r < rows - bottom)
                    continue;
                for (int c = at; c < at + count; ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    if (fdOwnCell(cell, r, c))
                        RVSetCellColor(table, cell, s_silver);
                }
            }
        }
        fdCaretToCell(editor, table, b.Row, at);
        break;
    }
    case fdrcInsertRowAbove:
    case fdrcInsertRowBelow: {
        // Below means after the whole rectangle: for a caret in a cell at row 1 spanning 2 rows,
        // the new rows start at 3.
        const int at = code == fdrcInsertRowAbove ? b.Row : b.Row + b.Rows;
        fdInsertPlainRows(style, table, at, count);
        fdCaretToCell(editor, table, at, b.Col);
        break;
    }
    case fdrcDeleteCols:
    case fdrcDeleteRows: {
        const bool cols = code == fdrcDeleteCols;
        // all of them: the table goes with its caption
        if (cols ? b.Cols >= table->columns() : b.Rows >= table->rows()) {
            // The table no longer exists after this call, so the branch leaves before the code
            // below that uses `table`.
            fdDeleteTableRange(editor, table);
            break;
        }
        if (cols)
            fdRemoveRows(table, b.Col, b.Cols, true);
        else
            fdRemoveRows(table, b.Row, b.Rows);
        // Removing lines can leave others in which no cell begins; these go too before the caret
        // is placed.
        FdDeleteEmptyRowsCols(table);
        fdCaretToCell(editor, table, b.Row, b.Col);
        break;
    }
    default:
        return false;
    }
    return true;
}

// ---- selecting and deleting ----

bool FdTableSelectTableEnabled(TfmFreeDoc &window)
{
    // No table is asked for here; FdTableSelectTable itself does nothing when the caret is outside
    // one.
    return fdCanChange(window) && window.Editor()->isEnabled() && window.Editor()->ItemCount() > 0;
}

void FdTableSelectTable(TfmFreeDoc &window)
{
    QTextTable *table = FdCaretTable(window.Editor());
    if (table)
        fdSelectCells(window.Editor(), table, 0, 0, table->rows() - 1, table->columns() - 1);
}

bool FdTableSelectCellEnabled(TfmFreeDoc &window)
{
    // Unlike the content command below, this one also needs an editable document, though both make
    // the same selection.
    return fdCanChange(window) && FdCaretTable(window.Editor()) && !FdHasCellSelection(window.Editor());
}

void FdTableSelectCell(TfmFreeDoc &window)
{
    FdTableSelectCellContent(window);
}

bool FdTableSelectCellContentEnabled(TfmFreeDoc &window)
{
    return FdCaretTable(window.Editor()) && !FdHasCellSelection(window.Editor());
}

void FdTableSelectCellContent(TfmFreeDoc &window)
{
    TRichViewEdit *editor = window.Editor();
    QTextCursor cursor = editor->textCursor();
    QTextTable *table = cursor.currentTable();
    if (!table || cursor.hasComplexSelection())
        return;
    const QTextTableCell cell = table->cellAt(cursor);
    // Both ends lie in one cell, so the result is a text selection and FdHasCellSelection still
    // answers false.
    cursor.setPosition(cell.firstCursorPosition().position());
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
}

bool FdTableDeleteEnabled(TfmFreeDoc &window)
{
    return fdCanChange(window) && FdCaretTable(window.Editor());
}

bool FdTableDelete(TfmFreeDoc &window)
{
    QTextTable *table = FdCaretTable(window.Editor());
    if (!fdCanChange(window) || !table)
        return false;
    TFdChange change(window, fdutEdit);
    // The caption goes in the same change as the table, so that no caption stays behind without
    // it.
    fdDeleteTableRange(window.Editor(), table);
    return true;
}

// ---- merging and splitting cells ----

bool FdTableMergeEnabled(TfmFreeDoc &window)
{
    return fdCanChange(window) && FdCanMergeCells(window.Editor());
}

bool FdTableMerge(TfmFreeDoc &window)
{
    TRichViewEdit *editor = window.Editor();
    TFdTableBounds b;
    QTextTable *table = fdTableAndBounds(window, &b);
    if (!fdCanChange(window) || !table || !FdCanMergeCells(editor))
        return false;
    TFdChange change(window, fdutEdit);
    // The rectangle to merge is read from the editor's cursor, so the selection must still be in
    // place here.
    table->mergeCells(editor->textCursor());
    // Merging whole rows or columns leaves lines where no cell begins, and they are dropped. The
    // first line of the merged area stays, so the caret can return to the old top left position.
    FdDeleteEmptyRowsCols(table);
    fdCaretToCell(editor, table, b.Row, b.Col);
    return true;
}

bool FdTableSplitCellsEnabled(TfmFreeDoc &window)
{
    TFdTableBounds b;
    QTextTable *table = fdEditableTable(window, &b);
    if (!table)
        return false;
    const QTextTableCell main = fdMainCell(table, b.Row, b.Col);
    // Either the bounds are exactly one cell, as with a bare caret, or they are several cells that
    // could be merged first and then split.
    return (main.rowSpan() == b.Rows && main.columnSpan() == b.Cols) || FdCanMergeCells(window.Editor());
}

namespace {

// Splitting cells along one axis: columns (`Columns`) or rows. "Along" is the
// axis split, "across" the other one; a line is a column or a row.
class TFdCellSplitter
{
public:
    TFdCellSplitter(TRVStyle *style, QTextTable *table, bool columns)
        : m_style(style), m_table(table), m_columns(columns)
    {}

    // A cell to split, kept track of while the table changes around it.
    QTextCursor Track(const QTextTableCell &cell) const
    {
        // A cursor follows the cell's text while lines are inserted; row and column numbers would
        // go out of date with the first split.
        QTextCursor at(m_table->document());
        at.setPosition(cell.firstPosition());
        // new cells made right after an empty cell do not take its mark with them
        at.setKeepPositionOnInsert(true);
        return at;
    }

    // Splits each cell into `n` along; the cells beside them in the other lines
    // span the lines added. Answers the pieces (for the next axis).
    QList<QTextCursor> Split(QList<QTextCursor> cells, int n)
    {
        // the narrower first: the wider cells then often have the lines they need
        std::stable_sort(cells.begin(), cells.end(), [this](const QTextCursor &x, const QTextCursor &y) {
            const QTextTableCell a = m_table->cellAt(x.position());
            const QTextTableCell b = m_table->cellAt(y.position());
            // Cells of equal span are taken from the last line backwards, so lines inserted after
            // one leave the numbers of those still waiting alone.
            if (alongSpan(a) != alongSpan(b))
                return alongSpan(a) < alongSpan(b);
            return along(a) > along(b);
        });
        QList<QTextCursor> pieces;
        // Each cell is looked up anew from its cursor, as the splits before it may have moved it
        // to another row or column.
        for (const QTextCursor &cell : std::as_const(cells))
            pieces += splitOne(m_table->cellAt(cell.position()), n);
        return pieces;
    }

private:
    // For the cell at row 2, column 1, splitting columns gives along 1 and across 2; splitting
    // rows gives them the other way round. The rest of the class uses only these terms.
    int along(const QTextTableCell &c) const { return m_columns ? c.column() : c.row(); }
    int alongSpan(const QTextTableCell &c) const { return m_columns ? c.columnSpan() : c.rowSpan(); }
    int across(const QTextTableCell &c) const { return m_columns ? c.row() : c.column(); }
    int acrossSpan(const QTextTableCell &c) const { return m_columns ? c.rowSpan() : c.columnSpan(); }
    int acrossCount() const { return m_columns ? m_table->rows() : m_table->columns(); }
    QTextTableCell at(int a, int b) const
    {
        return m_columns ? m_table->cellAt(b, a) : m_table->cellAt(a, b);
    }
    // QTextTable takes row, column, row count and column count, so when columns are split both
    // pairs have to be swapped.
    void merge(int a, int b, int alongSpan, int acrossSpan)
    {
        if (m_columns)
            m_table->mergeCells(b, a, acrossSpan, alongSpan);
        else
            m_table->mergeCells(a, b, alongSpan, acrossSpan);
    }

    // The cells of line `a` from `b` on for `t`: one new cell, plain with the format of the cell split.
    void makePiece(int a, int b, int t, const QTextTableCellFormat &format)
    {
        for (int i = b; i < b + t; ++i) {
            QTextTableCell made = at(a, i);
            // Positions that belong to a cell beginning elsewhere are not new and stay untouched.
            if (along(made) != a || across(made) != i)
                continue;
            if (m_columns)
                fdResetCell(m_style, m_table, i, a);
            else
                fdResetCell(m_style, m_table, a, i);
            // The format is set after the reset, which also wipes the cell's own format; in the
            // other order the colour and alignment of the split cell would be lost.
            made = at(a, i);
            made.setFormat(format);
        }
        // A piece keeps the across span of the cell it came from, so splitting a cell two rows
        // high into columns gives pieces two rows high.
        if (t > 1)
            merge(a, b, 1, t);
    }

    QList<QTextCursor> splitOne(const QTextTableCell &cell, int n)
    {
        const int a = along(cell);
        const int s = alongSpan(cell);
        const int b = across(cell);
        const int t = acrossSpan(cell);
        // Taken before the table changes, since the pieces made later need the format the cell had
        // at the start.
        const QTextTableCellFormat format = cell.format().toTableCellFormat();
        // Lines are added only for the shortfall: a cell of span 1 split into 3 needs 2 more, one
        // of span 3 needs none.
        if (s < n) {
            // lines added after the cell; a cell of the other lines that ends there spans them
            const int added = n - s;
            const int end = a + s - 1;
            if (m_columns)
                m_table->insertColumns(end + 1, added);
            else
                m_table->insertRows(end + 1, added);
            for (int i = 0; i < acrossCount(); ++i) {
                // The lines of the split cell itself are left out; their new positions become the
                // pieces.
                if (i >= b && i < b + t)
                    continue;
                const QTextTableCell other = at(end, i);
                // Only cells ending at the old edge are widened, so the table beside the split
                // looks as before. One that reaches past the edge has already grown with the
                // insertion, and the test on `across` takes a merged cell only once.
                if (across(other) == i && along(other) + alongSpan(other) - 1 == end)
                    merge(along(other), i, alongSpan(other) + added, acrossSpan(other));
            }
            for (int k = end + 1; k <= end + added; ++k)
                makePiece(k, b, t, format);
        }
        // The first line keeps the cell with its text; the other lines it spanned become separate
        // pieces. After this each line from `a` on holds one piece, whichever way it came about.
        if (s > 1) {
            // the lines the cell spans, each a cell of its own
            if (m_columns)
                m_table->splitCell(b, a, t, 1);
            else
                m_table->splitCell(a, b, 1, t);
            for (int k = a + 1; k < a + s; ++k)
                makePiece(k, b, t, format);
        }
        // more lines than pieces: the lines go to the pieces by turns, the first ones one more
        const int lines = qMax(s, n);
        QList<QTextCursor> pieces;
        for (int q = 0, from = a; q < n; ++q) {
            // A span of 5 split into 3 gives 5 / 3 = 1 with remainder 2, so the widths are 2, 2
            // and 1. When lines were added, lines equals n and each width is 1.
            const int width = lines / n + (q < lines % n ? 1 : 0);
            if (width > 1)
                merge(from, b, width, t);
            // Tracked after the merge, so the cursor stands in the finished piece and can be
            // handed to the split along the other axis.
            pieces.append(Track(at(from, b)));
            from += width;
        }
        return pieces;
    }

    TRVStyle *m_style;
    QTextTable *m_table;
    bool m_columns;
};

} // namespace

bool FdTableSplitCells(TfmFreeDoc &window)
{
    TRichViewEdit *editor = window.Editor();
    TFdTableBounds b;
    QTextTable *table = fdEditableTable(window, &b);
    if (!table)
        return false;
    // These tell the dialog whether any selected cell is merged over rows or over columns, which
    // is what restoring the original cells would undo.
    bool spansRows = false;
    bool spansCols = false;
    for (int r = b.Row; r <= b.LastRow(); ++r)
        for (int c = b.Col; c <= b.LastCol(); ++c) {
            const QTextTableCell cell = fdMainCell(table, r, c);
            spansRows = spansRows || cell.rowSpan() > 1;
            spansCols = spansCols || cell.columnSpan() > 1;
        }
    TfrmSplitCells dialog(&window);
    dialog.SetOriginalRows(spansRows);
    dialog.SetOriginalColumns(spansCols);
    dialog.SetMergeEnabled(FdCanMergeCells(editor));
    if (!FdRunDialog(&dialog))
        return false;
    TFdChange change(window, fdutEdit);
    if (dialog.Mode() == 0) {
        if (dialog.MergeFirst()) {
            // Merging first turns the selection into one cell, and the split below then works on
            // that alone.
            table->mergeCells(editor->textCursor());
            b.Rows = 1;
            b.Cols = 1;
            const QTextTableCell merged = table->cellAt(b.Row, b.Col);
            b.Rows = merged.rowSpan();
            b.Cols = merged.columnSpan();
            if (b.Rows > 1 || b.Cols > 1) {
                // Dropping empty lines can shrink the merged cell, so its spans are read again.
                // Rows 1 and 2 merged over all 3 columns of a four-row table give 2 by 3; row 2
                // goes, and 1 by 3 remains.
                FdDeleteEmptyRowsCols(table);
                const QTextTableCell again = table->cellAt(b.Row, b.Col);
                b.Rows = again.rowSpan();
                b.Cols = again.columnSpan();
            }
        }
        // the cells whose first position is selected, then their pieces
        TFdCellSplitter columns(editor->Style(), table, true);
        // All the cells are collected before the first split, because the bounds stop matching the
        // grid once lines are added.
        QList<QTextCursor> cells;
        for (int r = b.Row; r <= b.LastRow(); ++r)
            for (int c = b.Col; c <= b.LastCol(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (fdOwnCell(cell, r, c))
                    cells.append(columns.Track(cell));
            }
        // Columns are split first and the pieces replace the list, so 3 columns and 2 rows give
        // six pieces for each cell. A count of 1 leaves the cells as they are for the next step.
        if (dialog.ColumnCount() > 1)
            cells = columns.Split(cells, dialog.ColumnCount());
        if (dialog.RowCount() > 1)
            TFdCellSplitter(editor->Style(), table, false).Split(cells, dialog.RowCount());
        FdDeleteEmptyRowsCols(table);
    } else {
        // This mode takes merges apart. Going backwards, the positions a split frees have already
        // been passed, so each cell is split only once.
        for (int r = b.LastRow(); r >= b.Row; --r)
            for (int c = b.LastCol(); c >= b.Col; --c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (cell.row() != r || cell.column() != c)
                    continue;
                // A direction that was not chosen keeps its span: for a cell 2 rows by 3 columns
                // with only rows restored, the sizes passed are 1 and 3.
                table->splitCell(r, c, dialog.OriginalRows() ? 1 : cell.rowSpan(),
                                 dialog.OriginalColumns() ? 1 : cell.columnSpan());
            }
    }
    fdCaretToCell(editor, table, b.Row, b.Col);
    return true;
}

// ---- alignment ----

namespace {

// Codes 1 to 9 run row by row through a three by three grid: 1 to 3 top, 4 to 6 middle, 7 to 9
// bottom.
Qt::Alignment fdVAlignOf(int code)
{
    return code <= 3 ? Qt::AlignTop : code <= 6 ? Qt::AlignVCenter : Qt::AlignBottom;
}

Qt::Alignment fdHAlignOf(int code)
{
    // The remainder gives the column of that grid: code 6 gives 5 % 3 = 2, right, and code 8 gives
    // 7 % 3 = 1, centre.
    const int h = (code - 1) % 3;
    return h == 0 ? Qt::AlignLeft : h == 1 ? Qt::AlignHCenter : Qt::AlignRight;
}

} // namespace

bool FdTableCellAlignEnabled(TfmFreeDoc &window, int code, bool *checked)
{
    *checked = false;
    TFdTableBounds b;
    QTextTable *table = fdEditableTable(window, &b);
    if (!table)
        return false;
    // Without a cell selection the command is available but shown unchecked.
    if (code < 1 || code > 9 || !FdHasCellSelection(window.Editor()))
        return true;
    // The first cell of the selection decides the check mark; the others are not compared.
    const QTextTableCell cell = table->cellAt(b.Row, b.Col);
    Qt::Alignment v = RVCellVAlign(cell);
    if (!v)
        v = Qt::AlignTop;
    const QTextBlock first = cell.firstCursorPosition().block();
    // An empty cell has no text to judge by, so its vertical alignment alone decides.
    const bool empty = cell.firstPosition() == cell.lastPosition();
    Qt::Alignment h = first.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    // A block with no horizontal alignment set counts as left, as an unset vertical one counts as
    // top above.
    if (h == Qt::AlignLeading || !h)
        h = Qt::AlignLeft;
    *checked = v == fdVAlignOf(code) && (empty || h == fdHAlignOf(code));
    return true;
}

bool FdTableCellAlign(TfmFreeDoc &window, int code)
{
    TRichViewEdit *editor = window.Editor();
    TFdTableBounds b;
    QTextTable *table = fdTableAndBounds(window, &b);
    if (!fdCanChange(window) || !table || code < 1 || code > 9)
        return false;
    TFdChange change(window, fdutEdit);
    // The vertical part applies only to selected cells. With a bare caret just the horizontal part
    // of the code takes effect, on all the text of the cell.
    const bool cells = FdHasCellSelection(editor);
    if (cells)
        for (int r = b.Row; r <= b.LastRow(); ++r)
            for (int c = b.Col; c <= b.LastCol(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                if (fdOwnCell(cell, r, c))
                    RVSetCellVAlign(cell, fdVAlignOf(code));
            }
    QTextCursor cursor = editor->textCursor();
    if (!cells) {
        // the whole content of the cell, the selection given back afterwards
        const QTextTableCell cell = table->cellAt(cursor);
        // textCursor() answers a copy, so widening it here does not itself move the editor's
        // selection.
        cursor.setPosition(cell.firstPosition());
        cursor.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
    }
    // The paragraph style passed on is 1, 2 or 3 for left, centre or right: code 6 gives 5 % 3 + 1
    // = 3.
    const int h = (code - 1) % 3 + 1;
    FdConvertParaStyle(window, cursor, h);
    return true;
}

// ---- splitting a table ----

bool FdTableSplitEnabled(TfmFreeDoc &window)
{
    TFdTableBounds b;
    QTextTable *table = fdTableAndBounds(window, &b);
    // Refused only when the bounds take in every row, since the table could not then be divided at
    // their edge.
    return fdCanChange(window) && table && (b.LastRow() < table->rows() - 1 || b.Row > 0);
}

// ---- head and foot rows ----

bool FdTableRowsToHeadFootEnabled(TfmFreeDoc &window)
{
    TFdTableBounds b;
    QTextTable *table = fdEditableTable(window, &b);
    if (!table)
        return false;
    // Two opposite corners stand for the whole selection; if either is already coloured the
    // command is off.
    if (FdCellIsSilver(table->cellAt(b.Row, b.Col)) ||
        FdCellIsSilver(table->cellAt(b.LastRow(), b.LastCol())))
        return false;
    // The rows must touch the table's top or bottom or a coloured row next to them, so that head
    // and foot grow without a gap.
    return b.Row == 0 || b.LastRow() == table->rows() - 1 || fdSilverAt(table, b.Row - 1, b.Col) ||
           fdSilverAt(table, b.LastRow() + 1, b.Col);
}

bool FdTableRowsToHeadFoot(TfmFreeDoc &window)
{
    TFdTableBounds b;
    QTextTable *table = fdEditableTable(window, &b);
    if (!table)
        return false;
    TFdChange change(window, fdutEdit);
    for (int r = b.Row; r <= b.LastRow(); ++r)
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (fdOwnCell(cell, r, c))
                RVSetCellColor(table, cell, s_silver);
            else if (cell.row() + cell.rowSpan() >= table->rows())
                RVSetCellColor(table, cell, s_silver);
        }
    return true;
}

bool FdTableHeadFootToRowsEnabled(TfmFreeDoc &window)
{
    TFdTableBounds b;
    QTextTable *table = fdEditableTable(window, &b);
    if (!table)
        return false;
    if (!FdCellIsSilver(table->cellAt(b.Row, b.Col)) &&
        !FdCellIsSilver(table->cellAt(b.LastRow(), b.LastCol())))
        return false;
    // Rows containing the middle of the table qualify at once: in ten rows that is row 5. This
    // test counts only while the middle is below 256.
    const int middle = table->rows() / 2;
    if (middle < 256 && middle >= b.Row && middle <= b.LastRow())
        return true;
    // Otherwise the selection must border a plain row, below it here or above it in the next test,
    // so that rows are freed from the inner edge of a head or foot.
    if (b.LastRow() + 1 < table->rows() && !fdSilverAt(table, b.LastRow() + 1, b.Col))
        return true;
    if (b.Row > 0 && !fdSilverAt(table, b.Row - 1, b.Col) &&
        table->cellAt(b.Row - 1, b.Col).row() == b.Row - 1)
        return true;
    return false;
}

bool FdTableHeadFootToRows(TfmFreeDoc &window)
{
    TFdTableBounds b;
    QTextTable *table = fdEditableTable(window, &b);
    if (!table)
        return false;
    TFdChange change(window, fdutEdit);
    for (int r = b.Row; r <= b.LastRow(); ++r)
        for (int c = 0; c < table->columns(); ++c)
            RVSetCellColor(table, table->cellAt(r, c), QColor());
    return true;
}

// ---- table to text ----

bool FdTableToTextEnabled(TfmFreeDoc &window)
{
    TFdTableBounds b;
    return fdCanChange(window) && FdSelectionBounds(window.Editor(), &b);
}

bool FdTableToText(TfmFreeDoc &window)
{
    TRichViewEdit *editor = window.Editor();
    QTextTable *table = FdCaretTable(editor);
    if (!fdCanChange(window) || !table)
        return false;
    // The value -1 stands for the whole table; FdConvertTableToText takes a negative first row
    // that way.
    int first = -1;
    int last = -1;
    TFdTableBounds b;
    // A part is converted only when complete rows, and not all of them, are selected. Two of three
    // columns selected still convert the whole table.
    if (FdHasCellSelection(editor) && FdSelectionBounds(editor, &b) && b.Col == 0 &&
        b.Cols == table->columns() && b.Rows < table->rows()) {
        first = b.Row;
        last = b.LastRow();
    }
    TfrmCnvTableToTxt dialog(&window);
    dialog.SetSeparatorKind(TfrmCnvTableToTxt::skOther);
    dialog.SetSeparatorChar(u'-');
    dialog.SetListFont(editor->Style()->CharFormat(0).font());
    if (!FdRunDialog(&dialog))
        return false;
    return FdConvertTableToText(window, table, first, last, dialog.SeparatorKind(), dialog.SeparatorChar(),
                                dialog.LineBreakMode());
}

namespace {

// The rows from `row` on (from the first row of a merged cell that crosses
// it) become a new table after this one, an empty paragraph between them
// (one undo step of its own: the table is replaced by the two parts, so no
// edit block may be open). The new table; *upper the part that replaced `table`.
QTextTable *fdSplitTableAt(TfmFreeDoc &window, QTextTable *table, int row, QTextTable **upper = nullptr)
{
    // The split moves up to the highest row in which a cell crossing `row` begins: at row 4, a
    // cell at row 2 of span 3 moves it to 2.
    int split = row;
    for (int c = 0; c < table->columns(); ++c)
        split = qMin(split, table->cellAt(row, c).row());
    // At 0 nothing would be left for the upper part, so the split is refused.
    if (split <= 0 || split >= table->rows())
        return nullptr;
    // The next number is only proposed here and is stored after SplitTable succeeds, so a failed
    // split uses none.
    const int n = window.TableCounter() + 1;
    QTextTable *made = nullptr;
    if (!SplitTable(window.Editor(), table, &made, QStringLiteral("Table%1").arg(n), false, split) || !made)
        return nullptr;
    window.TableCounter() = n;
    if (upper) {
        *upper = nullptr;
        // SplitTable hands back only the lower table. The last table met before it among the
        // editor's items is the upper part.
        for (const TRVItem &item : window.Editor()->Items()) {
            if (item.Table == made)
                break;
            if (item.Kind == TRVItemKind::Table)
                *upper = item.Table;
        }
    }
    return made;
}

} // namespace

bool FdTableSplit(TfmFreeDoc &window)
{
    TRichViewEdit *editor = window.Editor();
    TFdTableBounds b;
    QTextTable *table = fdTableAndBounds(window, &b);
    if (!FdTableSplitEnabled(window) || !table)
        return false;
    // From the first row the split falls below it, since splitting at row 0 would leave no upper
    // part.
    QTextTable *made = fdSplitTableAt(window, table, b.Row == 0 ? 1 : b.Row);
    if (!made)
        return false;
    fdCaretToCell(editor, made, 0, b.Col);
    return true;
}

bool FdConvertTableToText(TfmFreeDoc &window, QTextTable *table, int firstRow, int lastRow, int separatorKind,
                          QChar separator, int lineMode)
{
    if (!fdCanChange(window) || !table)
        return false;
    TRichViewEdit *editor = window.Editor();
    QTextDocument *document = editor->document();
    TRVStyle *style = editor->Style();
    const int rows = table->rows();
    // Rows 0 to the last given explicitly count as the whole table too, so the table is then
    // removed rather than emptied row by row.
    const bool whole = firstRow < 0 || (firstRow <= 0 && lastRow >= rows - 1);
    if (whole) {
        firstRow = 0;
        lastRow = rows - 1;
    }
    firstRow = qBound(0, firstRow, rows - 1);
    lastRow = qBound(firstRow, lastRow, rows - 1);
    const bool top = !whole && firstRow == 0;
    const bool bottom = !whole && lastRow == rows - 1;
    // all of it one undo step
    TFreeDocUndoGroup group(window.Undo(), fdutEdit);
    if (!whole && !top && !bottom) {
        // middle rows: the rows after them go to a table of their own first
        QTextTable *upper = nullptr;
        // In six rows with rows 2 and 3 chosen, the split at row 4 leaves an upper table of rows 0
        // to 3 with the chosen rows at its end. It must run before the TFdChange below, because no
        // edit block may be open during it.
        if (!fdSplitTableAt(window, table, lastRow + 1, &upper) || !upper)
            return false;
        table = upper;
        // Read from the table itself, as merged cells may have moved the split further up.
        lastRow = table->rows() - 1;
    }
    TFdChange change(window, fdutEdit);
    // the caption becomes a title, or ordinary text when it is long
    if (whole || top) {
        const int caption = FdTableCaptionStart(editor, table);
        if (caption >= 0) {
            const QTextBlock block = document->findBlock(caption);
            QTextCursor select(document);
            select.setPosition(block.position());
            select.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            // The block's length includes its separator, hence the minus one: 250 characters still
            // make a title, 251 become ordinary text.
            const bool plain = block.length() - 1 > 250;
            FdConvertTextStyle(window, select, plain ? 100 : 101);
            FdConvertParaStyle(window, select, plain ? 100 : 103);
        }
    }
    // the caret leaves the cells
    QTextCursor caret(document);
    // This position is just before the table, so the caret does not stand in cells that are about
    // to be removed.
    caret.setPosition(table->firstPosition() - 1);
    editor->setTextCursor(caret);
    // The pieces are copies of the text, collected before anything is removed, and so outlast the
    // table.
    const QList<TFdTextPiece> pieces =
        fdRowsAsText(table, firstRow, lastRow, separatorKind, separator, lineMode);
    int textEnd = 0;
    if (whole) {
        // the table goes; the text takes its place
        const QTextCursor place = fdRemoveTable(table, table->firstPosition() - 1);
        TRVInserter at(document, style, place.position());
        fdInsertPieces(pieces, at);
        textEnd = at.Cursor().position();
    } else {
        // Top rows go in before the table and bottom rows after it, which keeps the reading order.
        // The text lies outside the table, so the row numbers still hold for the removal that
        // follows.
        TRVInserter at(document, style, top ? table->firstPosition() - 1 : table->lastPosition() + 1, top);
        fdInsertPieces(pieces, at);
        textEnd = at.Cursor().position();
        fdRemoveRows(table, firstRow, lastRow - firstRow + 1);
    }
    QTextCursor end(document);
    end.setPosition(qBound(0, textEnd, document->characterCount() - 1));
    editor->setTextCursor(end);
    editor->Format();
    return true;
}
