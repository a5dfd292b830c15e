// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdtables.h"

#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"

#include <QtCore/QRect>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextTable>

namespace {

// Decides by style: number 2 itself, or a style in range whose font and protection both equal
// those of style 2. Tabs are not text and give false, so FindTableCaption tests for them
// separately.
bool fdtIsCaptionText(const TRVItem &item, const TRVStyle &style)
{
    if (item.Kind != TRVItemKind::Text)
        return false;
    if (item.Style == 2)
        return true;
    // a copy of the caption style counts as the caption style
    const TRVTextStyle &caption = style.TextStyles.value(2);
    const TRVTextStyle &own = style.TextStyles.value(style.ValidText(item.Style));
    // The range test on item.Style is still needed after ValidText: it keeps a number outside the
    // list from passing through whatever style was looked up for it.
    return item.Style >= 0 && item.Style < style.TextStyles.size() && own.SameFont(caption) &&
           own.Protection == caption.Protection;
}

} // namespace

// Walks backwards from the table, first over tabs to the last caption text, then to the item that
// starts its paragraph; meeting anything else on the way means no caption. With a style 2 text
// starting a paragraph, the table and a closing paragraph (tableItem 1, n 3) the result is {0, 0}.
QPair<int, int> FindTableCaption(const QList<TRVItem> &items, const TRVStyle &style, int tableItem)
{
    const int n = static_cast<int>(items.size());
    if (tableItem <= 0 || tableItem >= n - 1)
        return {-1, -1};
    int last = tableItem - 1;
    // tabs right before the table belong to the run
    while (last >= 0 && items.at(last).Kind == TRVItemKind::Tab && !items.at(last).ParaStart)
        --last;
    if (last < 0 || !fdtIsCaptionText(items.at(last), style))
        return {-1, -1};
    int first = last;
    // Index 0 ends the walk even without ParaStart, so first - 1 stays within the list.
    while (!items.at(first).ParaStart && first > 0) {
        const TRVItem &before = items.at(first - 1);
        if (before.Kind == TRVItemKind::Tab || fdtIsCaptionText(before, style))
            --first;
        else
            return {-1, -1};
    }
    // the paragraph's leading tabs and text all belong to the caption
    for (int i = first; i <= last; ++i)
        if (items.at(i).Kind != TRVItemKind::Tab && !fdtIsCaptionText(items.at(i), style))
            return {-1, -1};
    return {first, last};
}

QPair<int, int> FindTableCaption(TRichViewEdit *editor, QTextTable *table)
{
    if (!editor || !table)
        return {-1, -1};
    // firstPosition() is already inside the table, and one less is just before it. currentTable()
    // there gives the table around this one, or null at the top level, which decides whose items
    // are searched.
    QTextCursor at(table->document());
    at.setPosition(table->firstPosition() - 1);
    const QTextTable *outer = at.currentTable();
    const QList<TRVItem> items =
        outer ? RVItems(outer->cellAt(table->firstPosition() - 1)) : RVItems(editor->document());
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Table && items.at(i).Table == table)
            return FindTableCaption(items, *editor->Style(), i);
    return {-1, -1};
}

// Visits the areas that cover `row` from left to right, stepping by their width. A `row` at the
// top edge or past the last row has no line inside the table to cut, so nothing happens.
void SplitRowSpansAt(QTextTable *table, int row)
{
    if (!table || row <= 0 || row >= table->rows())
        return;
    for (int c = 0; c < table->columns();) {
        const QTextTableCell cell = table->cellAt(row, c);
        const int width = qMax(1, cell.columnSpan());
        if (cell.column() != c) {
            ++c;
            continue;
        }
        // An area starting at row 1 with a span of 4, cut at row 3, keeps 3 - 1 = 2 rows above;
        // the remaining 1 + 4 - 3 = 2 rows are merged again from row 3.
        if (cell.row() < row) {
            const int top = cell.row();
            const int span = cell.rowSpan();
            table->splitCell(top, c, row - top, width);
            // The split leaves single cells below the cut, and the merge restores them as one
            // area. A remainder of one row and one column is already a single cell.
            if (top + span - row > 1 || width > 1)
                table->mergeCells(row, c, top + span - row, width);
        }
        c += width;
    }
}

void DeleteEmptyRowsAndCols(QTextTable *table)
{
    if (!table)
        return;
    // Qt removes no row (column) that holds no cell of its own: the areas over it are cut
    // there first, the line goes, and each area is merged again one line shorter
    for (int r = table->rows() - 1; r >= 0 && table->rows() > 1; --r) {
        // A row counts as having its own cell when some area starts in it. If none does, every
        // area over it starts higher, so r - area.y() below is at least 1.
        bool own = false;
        for (int c = 0; c < table->columns() && !own; ++c)
            own = table->cellAt(r, c).row() == r;
        if (own)
            continue;
        // The areas are noted before any split, as the splits change the spans being read. In the
        // rectangles x and y are column and row, width and height the two spans.
        QList<QRect> areas;
        for (int c = 0; c < table->columns();) {
            const QTextTableCell cell = table->cellAt(r, c);
            areas.append(QRect(cell.column(), cell.row(), cell.columnSpan(), cell.rowSpan()));
            c = cell.column() + cell.columnSpan();
        }
        // An area from row 1 with height 3 over the empty row 2 is split to 1 row, row 2 is
        // removed, and the area is merged again with height 2.
        for (const QRect &area : areas)
            table->splitCell(area.y(), area.x(), r - area.y(), area.width());
        table->removeRows(r, 1);
        // An area two rows high and one column wide has shrunk to a single cell, which needs no
        // merge.
        for (const QRect &area : areas)
            if (area.height() > 2 || area.width() > 1)
                table->mergeCells(area.y(), area.x(), area.height() - 1, area.width());
    }
    // The same for columns, with the roles of x and y exchanged. It runs on the table as the row
    // pass left it.
    for (int c = table->columns() - 1; c >= 0 && table->columns() > 1; --c) {
        bool own = false;
        for (int r = 0; r < table->rows() && !own; ++r)
            own = table->cellAt(r, c).column() == c;
        if (own)
            continue;
        QList<QRect> areas;
        for (int r = 0; r < table->rows();) {
            const QTextTableCell cell = table->cellAt(r, c);
            areas.append(QRect(cell.column(), cell.row(), cell.columnSpan(), cell.rowSpan()));
            r = cell.row() + cell.rowSpan();
        }
        for (const QRect &area : areas)
            table->splitCell(area.y(), area.x(), area.height(), c - area.x());
        table->removeColumns(c, 1);
        for (const QRect &area : areas)
            if (area.width() > 2 || area.height() > 1)
                table->mergeCells(area.y(), area.x(), area.height(), area.width() - 1);
    }
}

namespace {

// Counts the tables directly in the root frame, from 0; other frames are skipped and nested tables
// are not looked into.
QTextTable *fdtTableIn(QTextDocument *doc, int index)
{
    int n = 0;
    for (QTextFrame *frame : doc->rootFrame()->childFrames())
        if (auto *table = qobject_cast<QTextTable *>(frame))
            if (n++ == index)
                return table;
    return nullptr;
}

} // namespace

bool SplitTable(TRichViewEdit *editor, QTextTable *table, QTextTable **newTable, const QString &name,
                bool newPage, int row)
{
    // Cleared before the checks, so that a false result leaves the caller with null.
    if (newTable)
        *newTable = nullptr;
    if (!editor || !table || row < 0 || row >= table->rows())
        return false;
    // Row 0 would leave the upper part empty. A table of one row still fails after this, since 1
    // is not below its row count.
    row = qMax(row, 1);
    if (row >= table->rows())
        return false;
    QTextDocument *doc = table->document();
    // the lower part is made in a document of its own: a copy of the table without the upper rows
    QTextCursor range(doc);
    range.setPosition(table->firstPosition() - 1);
    range.setPosition(table->lastPosition() + 1, QTextCursor::KeepAnchor);
    QTextDocument scratch;
    QTextCursor(&scratch).insertFragment(range.selection());
    QTextTable *lower = fdtTableIn(&scratch, 0);
    if (!lower)
        return false;
    const int rows = lower->rows();
    // an area merged across the split: the lower part begins with its content
    QList<QPair<int, QTextDocumentFragment>> moved;
    // The content is copied before SplitRowSpansAt, which leaves it in the upper part, and those
    // rows are removed below. The column test takes a wide area once, at its first column.
    for (int c = 0; c < lower->columns(); ++c) {
        const QTextTableCell cell = lower->cellAt(row, c);
        if (cell.row() >= row || cell.column() != c)
            continue;
        QTextCursor content(&scratch);
        content.setPosition(cell.firstCursorPosition().position());
        content.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        moved.append({c, content.selection()});
    }
    SplitRowSpansAt(lower, row);
    for (const auto &[column, text] : moved) {
        QTextCursor into = lower->cellAt(row, column).firstCursorPosition();
        into.insertFragment(text);
    }
    lower->removeRows(0, row);
    RVSetTableTag(lower, name);
    if (newPage) {
        QTextTableFormat format = lower->format();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        lower->setFormat(format);
    }
    QTextCursor part(&scratch);
    part.setPosition(lower->firstPosition() - 1);
    part.setPosition(lower->lastPosition() + 1, QTextCursor::KeepAnchor);
    const QTextDocumentFragment lowerPart = part.selection();
    // The table's place among the root frame's tables; the new part, inserted right after it, is
    // then found at index + 1.
    int index = 0;
    for (QTextFrame *frame : doc->rootFrame()->childFrames()) {
        if (frame == table)
            break;
        if (qobject_cast<QTextTable *>(frame))
            ++index;
    }
    {
        TFreeDocUndoGroup group(editor->findChild<TFreeDocUndo *>(), fdutCustom);
        // the live table loses its lower rows one at a time from the bottom (Qt 6.4 cannot lay out
        // the removal of a whole merged area at once after an undo has put it back)
        for (int r = rows - 1; r >= row; --r)
            table->removeRows(r, 1);
        QTextCursor at(doc);
        at.setPosition(table->lastPosition() + 1);
        // a paragraph between the parts (the table's line with a new page)
        at.insertBlock(editor->Style()->BlockFormat(0), editor->Style()->CharFormat(0));
        if (!newPage)
            at.insertBlock(editor->Style()->BlockFormat(0), editor->Style()->CharFormat(0));
        at.insertFragment(lowerPart);
    }
    // `lower` belongs to the scratch document, so the inserted copy has to be looked up in the
    // editor's own document.
    QTextTable *second = fdtTableIn(doc, index + 1);
    if (!second)
        return false;
    QTextCursor caret(doc);
    caret.setPosition(table->lastPosition() + 1);
    editor->setTextCursor(caret);
    if (newTable)
        *newTable = second;
    return true;
}
