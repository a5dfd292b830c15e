// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QString>

class QTextEdit;
class QTextTable;
class QTextTableCell;
class TRichViewEdit;
class TfmFreeDoc;

// The table commands of the free-form editor: inserting a table with its
// caption and head and foot rows, adding, selecting and deleting rows and
// columns, merging, splitting and aligning cells, splitting a table, turning
// rows into head or foot rows and back, and turning a table or some of its
// rows into text. Every change to a table is one undo step. Each command has
// an update rule (true: enabled) and an execute routine (true: the document
// changed). "In a table" means the caret is in a table, in the body or
// nested; the innermost table is used. Main thread.

// The selected cells: top row, row count, left column, column count; the
// cell being edited counts as selected.
struct TFdTableBounds
{
    int Row = 0;
    int Rows = 0;
    int Col = 0;
    int Cols = 0;
    int LastRow() const { return Row + Rows - 1; }
    int LastCol() const { return Col + Cols - 1; }
};

// The innermost table at the caret, or nullptr.
FREEDOC_EXPORT QTextTable *FdCaretTable(QTextEdit *editor);
// The selection bounds; false when the caret is not in a table.
FREEDOC_EXPORT bool FdSelectionBounds(QTextEdit *editor, TFdTableBounds *bounds);
// Several cells are selected (rather than text inside one cell).
FREEDOC_EXPORT bool FdHasCellSelection(QTextEdit *editor);
// The selected cells can be merged: several cells that are not one merged cell already.
FREEDOC_EXPORT bool FdCanMergeCells(QTextEdit *editor);
// Deletes the rows and columns that hold no cell of their own (covered by merged cells).
FREEDOC_EXPORT void FdDeleteEmptyRowsCols(QTextTable *table);
// The document position where the caption run before the table starts, or -1.
FREEDOC_EXPORT int FdTableCaptionStart(TRichViewEdit *editor, QTextTable *table);
FREEDOC_EXPORT bool FdCellIsSilver(const QTextTableCell &cell);

// Codes of the rows-and-columns family.
enum TFdRowColCode {
    fdrcInsertColLeft = 1,
    fdrcInsertColRight = 2,
    fdrcInsertRowAbove = 3,
    fdrcInsertRowBelow = 4,
    fdrcSelectCols = 5,
    fdrcSelectRows = 6,
    fdrcDeleteCols = 7,
    fdrcDeleteRows = 8,
    fdrcInsertCols = 9,
    fdrcInsertRows = 10
};

// "Вставить &таблицу...".
FREEDOC_EXPORT bool FdTableInsertEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableInsert(TfmFreeDoc &window);
// The ten codes above.
FREEDOC_EXPORT bool FdTableRowsColsEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableRowsCols(TfmFreeDoc &window, int code);
// "В&ыделить таблицу", "Выделить &ячейку", "В&ыделить всё в ячейке", "&Удалить таблицу".
FREEDOC_EXPORT bool FdTableSelectTableEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT void FdTableSelectTable(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableSelectCellEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT void FdTableSelectCell(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableSelectCellContentEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT void FdTableSelectCellContent(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableDeleteEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableDelete(TfmFreeDoc &window);

// "О&бъединить ячейки", "Р&азбить ячейки...".
FREEDOC_EXPORT bool FdTableMergeEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableMerge(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableSplitCellsEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableSplitCells(TfmFreeDoc &window);
// The nine alignments (1 top left .. 9 bottom right); 0 the submenu. *checked
// whether the entry is ticked.
FREEDOC_EXPORT bool FdTableCellAlignEnabled(TfmFreeDoc &window, int code, bool *checked);
FREEDOC_EXPORT bool FdTableCellAlign(TfmFreeDoc &window, int code);
// "&Разбить таблицу".
FREEDOC_EXPORT bool FdTableSplitEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableSplit(TfmFreeDoc &window);
// "Колонтиту&л" and "Обы&чная строка".
FREEDOC_EXPORT bool FdTableRowsToHeadFootEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableRowsToHeadFoot(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableHeadFootToRowsEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableHeadFootToRows(TfmFreeDoc &window);
// "Та&блицу в текст".
FREEDOC_EXPORT bool FdTableToTextEnabled(TfmFreeDoc &window);
FREEDOC_EXPORT bool FdTableToText(TfmFreeDoc &window);
// The conversion itself: separator kind and character, line-break mode of
// TfrmCnvTableToTxt; rows first..last (the whole table for -1).
FREEDOC_EXPORT bool FdConvertTableToText(TfmFreeDoc &window, QTextTable *table, int firstRow, int lastRow,
                                         int separatorKind, QChar separator, int lineMode);
