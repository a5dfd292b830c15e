// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdtables.h"

#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

namespace {

bool fdtIsCaptionText(const TRVItem &item, const TRVStyle &style)
{
    if (item.Kind != TRVItemKind::Text)
        return false;
    if (item.Style == 2)
        return true;
    // a copy of the caption style counts as the caption style
    const TRVTextStyle &caption = style.TextStyles.value(2);
    const TRVTextStyle &own = style.TextStyles.value(style.ValidText(item.Style));
    return item.Style >= 0 && item.Style < style.TextStyles.size() && own.SameFont(caption) &&
           own.Protection == caption.Protection;
}

} // namespace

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

bool SplitTable(TRichViewEdit *editor, QTextTable *table, QTextTable **newTable, const QString &name,
                bool newPage, int row)
{
    if (newTable)
        *newTable = nullptr;
    if (!editor || !table || row < 0 || row >= table->rows())
        return false;
    row = qMax(row, 1);
    if (row >= table->rows())
        return false;
    TFreeDocUndoGroup group(editor->findChild<TFreeDocUndo *>(), fdutCustom);
    QTextDocument *doc = table->document();
    // the copy goes behind the table; each table then loses the other's rows,
    // an area merged across the split keeping its part in both
    TRVInserter at(doc, editor->Style(), table->lastPosition() + 1, true);
    if (!newPage)
        at.Text(QString(), 0, 0, true);
    QTextTable *copy = CopyTable(table, at);
    at.Finish();
    if (!copy)
        return false;
    const int rows = table->rows();
    copy->removeRows(0, row);
    table->removeRows(row, rows - row);
    RVSetTableTag(copy, name);
    if (newPage) {
        QTextTableFormat format = copy->format();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        copy->setFormat(format);
    }
    QTextCursor caret(doc);
    caret.setPosition(table->lastPosition() + 1);
    editor->setTextCursor(caret);
    if (newTable)
        *newTable = copy;
    return true;
}
