// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

class QTextTable;
class TRichViewEdit;

// The table operations the editor's rules and the table commands share: the
// caption run before a table and the split of a table in two. Main thread.

// The first and last item of the caption run (text of the caption style, the
// tabs around it) before the table at `tableItem` of `items`; -1 and -1 when none.
FREEDOC_EXPORT QPair<int, int> FindTableCaption(const QList<TRVItem> &items, const TRVStyle &style,
                                                int tableItem);
// The same over the editor's items, or those of the cell that holds the table.
FREEDOC_EXPORT QPair<int, int> FindTableCaption(TRichViewEdit *editor, QTextTable *table);

// Cuts every area merged across the line above `row` in two there, so that no
// area crosses it (rows inserted at `row` are then free); the content stays in
// the upper part.
FREEDOC_EXPORT void SplitRowSpansAt(QTextTable *table, int row);
// Removes the rows and columns that hold no cell of their own (wholly covered by
// areas merged from other rows or columns, as HTML's row spans leave them).
FREEDOC_EXPORT void DeleteEmptyRowsAndCols(QTextTable *table);

// Splits the table before `row` (0 counts as 1): the rows from it on become a
// new table named `name` after it (on a new page with `newPage`, else after a
// paragraph break), one undo step of the editor. False for a row outside the table.
FREEDOC_EXPORT bool SplitTable(TRichViewEdit *editor, QTextTable *table, QTextTable **newTable,
                               const QString &name, bool newPage, int row);
