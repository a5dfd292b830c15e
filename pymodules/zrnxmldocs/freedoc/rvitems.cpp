// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"

#include "pymodules/zrnxmldocs/freedoc/nvcontrols.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>
#include <QtWidgets/QScrollBar>

#include <climits>

// ---- styles ----

bool TRVTextStyle::SameFont(const TRVTextStyle &o, bool ignoreBoldItalic) const
{
    // Name, Protection and NextStyle are left out here, so two styles can share a font and still
    // behave differently. FindOrAddTextStyle therefore checks the last two itself.
    return Family == o.Family && Size == o.Size && Color == o.Color && Back == o.Back &&
           Unicode == o.Unicode && (ignoreBoldItalic || (Bold == o.Bold && Italic == o.Italic));
}

bool TRVParaStyle::SameLayout(const TRVParaStyle &o) const
{
    // Everything but Name counts, so a paragraph style that differs from another only by its name
    // is taken as the same one.
    return Align == o.Align && SpaceBefore == o.SpaceBefore && SpaceAfter == o.SpaceAfter &&
           FirstIndent == o.FirstIndent && LeftIndent == o.LeftIndent && RightIndent == o.RightIndent &&
           LineSpacing == o.LineSpacing && Back == o.Back && NextPara == o.NextPara &&
           DefaultText == o.DefaultText && Protected == o.Protected && NoWrap == o.NoWrap &&
           ReadOnly == o.ReadOnly;
}

// Builds the built-in style table. The indexes follow from the order of the calls below and are
// used as plain numbers: text styles run from 0 BaseText to 6 FileLabel, paragraph styles from 0
// Left to 7 File Label. Inserting or reordering an entry shifts NextStyle, NextPara and
// DefaultText as well as the fixed indexes 0 and 3 used elsewhere in the code.
TRVStyle TRVStyle::FreeDoc()
{
    TRVStyle s;
    const QColor labelBack(0xD7, 0xE4, 0xF2); // the inactive caption's gradient
    // The returned reference points into the list and may dangle after the next append, so each
    // one is used up within its own block before another style is added.
    const auto text = [&](const char *name) -> TRVTextStyle & {
        s.TextStyles.append(TRVTextStyle{});
        s.TextStyles.last().Name = QString::fromLatin1(name);
        return s.TextStyles.last();
    };
    text("BaseText");
    {
        TRVTextStyle &t = text("TitleText");
        t.Size = 16;
        t.Bold = true;
        t.NextStyle = 0;
    }
    {
        TRVTextStyle &t = text("TableCaption");
        t.Size = 14;
        t.Bold = true;
        t.Protection = rvprStyleProtect | rvprParaStartProtect;
    }
    text("DocText").Protection = rvprStyleProtect | rvprParaStartProtect;
    {
        TRVTextStyle &t = text("DocLabel");
        t.Color = QColor(0, 0, 128);
        t.Protection = rvprStyleProtect | rvprModifyProtect | rvprDeleteProtect | rvprParaStartProtect;
    }
    text("UnicodeBaseText").Unicode = true;
    {
        TRVTextStyle &t = text("FileLabel");
        t.Size = 8;
        t.Bold = true;
        t.Color = QColor(128, 0, 0);
        t.Back = labelBack;
        t.Protection = rvprStyleProtect | rvprModifyProtect | rvprConcatProtect | rvprParaStartProtect;
    }
    const auto para = [&](const char *name) -> TRVParaStyle & {
        s.ParaStyles.append(TRVParaStyle{});
        s.ParaStyles.last().Name = QString::fromLatin1(name);
        return s.ParaStyles.last();
    };
    para("Left").DefaultText = 0;
    para("Right").Align = Qt::AlignRight;
    para("Centered").Align = Qt::AlignHCenter;
    {
        TRVParaStyle &p = para("Title");
        p.SpaceBefore = 10;
        p.SpaceAfter = 10;
        p.Align = Qt::AlignHCenter;
        p.NextPara = 0;
        p.DefaultText = 1;
    }
    para("Table").NextPara = 0;
    {
        TRVParaStyle &p = para("Caption table");
        p.SpaceBefore = 10;
        p.Align = Qt::AlignHCenter;
        p.Protected = true;
        // Paragraph style 4 is "Table" and text style 2 is "TableCaption", so a caption is written
        // in its own font and followed by a table paragraph.
        p.NextPara = 4;
        p.DefaultText = 2;
    }
    {
        TRVParaStyle &p = para("DocHeadSign");
        p.Back = QColor(0xF0, 0xF0, 0xF0);
        p.Protected = true;
        p.NextPara = 0;
        p.DefaultText = 3;
    }
    {
        TRVParaStyle &p = para("File Label");
        p.Back = labelBack;
        p.NoWrap = true;
        p.ReadOnly = true;
        p.Protected = true;
        p.NextPara = 0;
        p.DefaultText = 6;
    }
    return s;
}

// Returns the first style equal in font, protection and following style, or appends a new one.
// Styles are only added at the end, so indexes already stored in a document stay valid. On a match
// the name of the given style is dropped.
int TRVStyle::FindOrAddTextStyle(const TRVTextStyle &style)
{
    for (int i = 0; i < TextStyles.size(); ++i) {
        const TRVTextStyle &t = TextStyles.at(i);
        if (t.SameFont(style) && t.Protection == style.Protection && t.NextStyle == style.NextStyle)
            return i;
    }
    TextStyles.append(style);
    return static_cast<int>(TextStyles.size()) - 1;
}

int TRVStyle::FindOrAddParaStyle(const TRVParaStyle &style)
{
    for (int i = 0; i < ParaStyles.size(); ++i)
        if (ParaStyles.at(i).SameLayout(style))
            return i;
    ParaStyles.append(style);
    return static_cast<int>(ParaStyles.size()) - 1;
}

// Can only add bold or italic, never take them away: false keeps what the base has. Asking for
// bold on a style that is already bold changes just the name, which the lookup ignores, so an
// existing index comes back and the table does not grow.
int TRVStyle::StyleWith(int base, bool bold, bool italic)
{
    TRVTextStyle style = TextStyles.value(ValidText(base));
    style.Bold = style.Bold || bold;
    style.Italic = style.Italic || italic;
    style.Name = style.Name + (bold ? QStringLiteral(" Bold") : QString()) +
                 (italic ? QStringLiteral(" Italic") : QString());
    return FindOrAddTextStyle(style);
}

// Derives a paragraph style that differs from the base in alignment only. The copy keeps the
// base's name, so several entries may carry the same one.
int TRVStyle::ParaWith(int base, Qt::Alignment align)
{
    TRVParaStyle style = ParaStyles.value(ValidPara(base));
    style.Align = align;
    return FindOrAddParaStyle(style);
}

QTextCharFormat TRVStyle::CharFormat(int index) const
{
    const TRVTextStyle &t = TextStyles.at(ValidText(index));
    QTextCharFormat f;
    f.setFontFamilies({t.Family});
    f.setFontPointSize(t.Size);
    f.setFontWeight(t.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(t.Italic);
    f.setForeground(t.Color);
    // Without a colour of its own the style sets no background at all, so the paragraph's or
    // cell's background shows through.
    if (t.Back.isValid())
        f.setBackground(t.Back);
    // The style index travels inside the format. This is how rvCollect learns the style of a piece
    // of text when it reads the document back.
    f.setProperty(rvpTextStyle, ValidText(index));
    return f;
}

QTextBlockFormat TRVStyle::BlockFormat(int index) const
{
    const TRVParaStyle &p = ParaStyles.at(ValidPara(index));
    QTextBlockFormat f;
    f.setAlignment(p.Align);
    f.setTopMargin(p.SpaceBefore);
    f.setBottomMargin(p.SpaceAfter);
    f.setTextIndent(p.FirstIndent);
    f.setLeftMargin(p.LeftIndent);
    f.setRightMargin(p.RightIndent);
    // The value is a percentage of the normal line height, so 100 needs no setting.
    if (p.LineSpacing != 100)
        f.setLineHeight(p.LineSpacing, QTextBlockFormat::ProportionalHeight);
    if (p.Back.isValid())
        f.setBackground(p.Back);
    if (p.NoWrap)
        f.setNonBreakableLines(true);
    // Read back by rvCollect as the item's Para, in the same way as the text style index.
    f.setProperty(rvpParaStyle, ValidPara(index));
    return f;
}

// ---- controls ----

TRVControls *TRVControls::Of(QTextDocument *document)
{
    // The registry is looked up among the document's direct children, so each document has its own
    // and it is created at the first request.
    if (auto *found = document->findChild<TRVControls *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new TRVControls(document);
}

int TRVControls::Add(QWidget *control)
{
    // Keys count upwards and are not handed out again by this method, so the key stored in a
    // character's format cannot come to mean a control added later.
    const int key = m_next++;
    m_controls.insert(key, control);
    return key;
}

// ---- the item walk ----

namespace {

// Turns the blocks and frames between two iterators into a flat list of items in document order. A
// table gives one item and is not entered; its contents are read cell by cell through the other
// RVItems overload. Positions are document positions, with End one past the last character.
template <typename Iterator>
void rvCollect(QTextDocument *document, Iterator it, Iterator end, QList<TRVItem> &items)
{
    TRVControls *controls = TRVControls::Of(document);
    bool previousFrame = false;
    while (it != end) {
        if (QTextFrame *frame = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(frame)) {
                TRVItem item;
                item.Kind = TRVItemKind::Table;
                item.Table = table;
                item.ParaStart = true;
                item.Tag = RVTableTag(table);
                // The character before the first cell's first position opens the table, and the
                // one at lastPosition() closes it. Both belong to the range: an empty one-cell
                // table whose cell starts at 1 gives Start 0 and End 2.
                item.Start = table->firstPosition() - 1;
                item.End = table->lastPosition() + 1;
                items.append(item);
            }
            // Set for any child frame, also one that is no table, so that an empty paragraph right
            // after it is left out below.
            previousFrame = true;
            ++it;
            continue;
        }
        const QTextBlock block = it.currentBlock();
        ++it;
        // The iterator has already moved on, so this looks at the element after the block.
        // Together with previousFrame it tells whether the block touches a frame on either side.
        const bool nextFrame = it != end && it.currentFrame() != nullptr;
        // A paragraph without the property reads as 0, which is the "Left" style.
        const int para = block.blockFormat().intProperty(rvpParaStyle);
        // A block's length counts its closing separator, so 1 means there is no text.
        if (block.length() <= 1) {
            // an empty paragraph beside a table is the table's own line
            if (!previousFrame && !nextFrame) {
                TRVItem item;
                item.Para = para;
                // An empty paragraph has no fragment to carry a character format, so the style
                // comes from the block's own. TRVInserter::Text stores it there for empty text.
                item.Style = block.charFormat().intProperty(rvpTextStyle);
                item.ParaStart = true;
                item.Start = item.End = block.position();
                items.append(item);
            }
            previousFrame = false;
            continue;
        }
        previousFrame = false;
        bool first = true;
        for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
            const QTextFragment fragment = f.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const int style = format.intProperty(rvpTextStyle);
            const QString tag = format.stringProperty(rvpTag);
            const QString text = fragment.text();
            if (format.objectType() == RVControlObjectType) {
                // Neighbouring characters with equal formats are merged into one fragment, so a
                // fragment may hold several object characters. Each becomes an item one position
                // long.
                for (qsizetype i = 0; i < text.size(); ++i) {
                    TRVItem item;
                    item.Kind = TRVItemKind::Control;
                    item.Control = controls->Control(format.intProperty(rvpControl));
                    item.Para = para;
                    item.Style = style;
                    item.Tag = tag;
                    item.ParaStart = first;
                    item.Start = fragment.position() + static_cast<int>(i);
                    item.End = item.Start + 1;
                    first = false;
                    items.append(item);
                }
                continue;
            }
            // The mere presence of the checkpoint property makes a label, whatever its value.
            // TRVInserter::Label sets it.
            const bool label = format.hasProperty(rvpCheckpoint);
            qsizetype from = 0;
            // Splits the fragment at its tabs. For "a\tb" at position 10 the items are text 10 to
            // 11, tab 11 to 12 and text 12 to 13. After a trailing tab, from equals the size: no
            // empty text item is added and the loop ends at the break.
            while (from <= text.size()) {
                qsizetype tab = text.indexOf(u'\t', from);
                if (tab < 0)
                    tab = text.size();
                if (tab > from) {
                    TRVItem item;
                    item.Kind = label ? TRVItemKind::Label : TRVItemKind::Text;
                    item.Text = text.mid(from, tab - from);
                    item.Style = style;
                    item.Para = para;
                    item.Tag = tag;
                    item.ParaStart = first;
                    item.Start = fragment.position() + static_cast<int>(from);
                    item.End = fragment.position() + static_cast<int>(tab);
                    first = false;
                    items.append(item);
                }
                if (tab >= text.size())
                    break;
                // A tab item takes the style but not the tag of the fragment around it.
                TRVItem item;
                item.Kind = TRVItemKind::Tab;
                item.Style = style;
                item.Para = para;
                item.ParaStart = first;
                item.Start = fragment.position() + static_cast<int>(tab);
                item.End = item.Start + 1;
                first = false;
                items.append(item);
                from = tab + 1;
            }
        }
    }
}

} // namespace

// Walks the top level of the document only. Controls and text inside table cells do not appear in
// this list.
QList<TRVItem> RVItems(QTextDocument *document)
{
    QList<TRVItem> items;
    rvCollect(document, document->rootFrame()->begin(), document->rootFrame()->end(), items);
    return items;
}

QList<TRVItem> RVItems(const QTextTableCell &cell)
{
    QList<TRVItem> items;
    QTextDocument *document = cell.firstCursorPosition().document();
    rvCollect(document, cell.begin(), cell.end(), items);
    // a cell holds at least one paragraph
    return items;
}

// ---- insertion ----

namespace {

// An empty paragraph beside a table: the table's own line, no item.
bool rvIsTableLine(const QTextBlock &block)
{
    // A neighbouring block in another frame means that a table begins or ends right here. Whether
    // the block is empty is not tested; the constructor does that before calling.
    const QTextFrame *frame = QTextCursor(block).currentFrame();
    const QTextBlock previous = block.previous();
    const QTextBlock next = block.next();
    return (previous.isValid() && QTextCursor(previous).currentFrame() != frame) ||
           (next.isValid() && QTextCursor(next).currentFrame() != frame);
}

} // namespace

// Finds out how the first item has to begin. Either an existing empty paragraph is reused, or a
// new one is made in front of the target, or the item continues at the position. The flags
// m_fresh, m_madeFresh and m_afterLine carry that choice to beginItem and Finish.
TRVInserter::TRVInserter(QTextDocument *document, TRVStyle *style, int position, bool after)
    : m_cursor(document), m_style(style)
{
    // The character count includes the final separator, so the last position a cursor can take is
    // one less. An empty document has count 1 and allows only position 0.
    m_cursor.setPosition(qBound(0, position, document->characterCount() - 1));
    const QTextBlock block = m_cursor.block();
    const bool atStart = m_cursor.position() == block.position();
    if (block.length() <= 1 && (document->characterCount() <= 1 || rvIsTableLine(block))) {
        m_fresh = true;
    } else if (atStart && !after) {
        // before a paragraph: an empty one of its own in front of it
        m_cursor.insertBlock(m_cursor.blockFormat(), m_cursor.charFormat());
        // Splitting at the start leaves the cursor with the old text in the second paragraph, so
        // it has to step back into the new empty one.
        m_cursor.movePosition(QTextCursor::PreviousBlock);
        m_fresh = true;
        m_madeFresh = true;
    } else {
        // Behind an empty paragraph or a control the next item must open its own paragraph, even
        // when it is not marked as a paragraph start.
        m_afterLine = block.length() <= 1 || m_cursor.charFormat().objectType() == RVControlObjectType;
    }
}

TRVInserter::TRVInserter(const QTextTableCell &cell, TRVStyle *style)
    : m_cursor(cell.firstCursorPosition()), m_style(style)
{
    // An empty cell's only paragraph is filled by the first item instead of being left as a blank
    // line above it.
    m_fresh = m_cursor.block().length() <= 1;
}

// Prepares the paragraph for the next item. A fresh paragraph is restyled and used, whatever
// paraStart says; otherwise a paragraph start, or a position after a control or an empty
// paragraph, opens a new block. In the remaining case the item goes on in the current paragraph
// and para has no effect.
void TRVInserter::beginItem(int para, bool paraStart)
{
    para = m_style->ValidPara(para);
    if (m_fresh) {
        m_cursor.setBlockFormat(m_style->BlockFormat(para));
        m_fresh = false;
    } else if (paraStart || m_afterLine) {
        m_cursor.insertBlock(m_style->BlockFormat(para));
    }
    m_afterLine = false;
    ++m_count;
}

void TRVInserter::Text(const QString &text, int textStyle, int para, bool paraStart, const QString &tag)
{
    // Has to be read first, because beginItem clears the flag.
    const bool wasFresh = m_fresh;
    beginItem(para, paraStart);
    QTextCharFormat format = m_style->CharFormat(textStyle);
    if (!tag.isEmpty())
        format.setProperty(rvpTag, tag);
    if (text.isEmpty()) {
        // an empty paragraph keeps its style in the paragraph's own format
        if (wasFresh || paraStart)
            m_cursor.setBlockCharFormat(format);
        m_cursor.setCharFormat(format);
        return;
    }
    m_cursor.insertText(text, format);
}

void TRVInserter::Tab(int textStyle, int para, bool paraStart)
{
    beginItem(para, paraStart);
    // Stored as a plain tab character, which rvCollect splits out again as an item of its own.
    m_cursor.insertText(QStringLiteral("\t"), m_style->CharFormat(textStyle));
}

QTextTable *TRVInserter::Table(int rows, int cols, const QTextTableFormat &format)
{
    if (!m_fresh && m_cursor.block().length() > 1 && m_cursor.position() == m_cursor.block().position())
        m_cursor.insertBlock();
    m_fresh = false;
    QTextTable *table = m_cursor.insertTable(rows, cols, format);
    // insertTable leaves the cursor in the first cell. This moves it to the first position behind
    // the table, so that following items do not land inside it.
    m_cursor.setPosition(table->lastPosition() + 1);
    // If the paragraph behind the table is empty, the next item reuses it, or Finish may remove
    // it. If it has text, m_afterLine makes the next item insert a block first.
    m_fresh = m_cursor.block().length() <= 1;
    m_madeFresh = m_fresh;
    m_afterLine = !m_fresh;
    ++m_count;
    return table;
}

// Hosts a widget as a single object character. The format holds only the registry key; the widget
// itself is found through TRVControls when the layout asks for its size or place.
void TRVInserter::Control(QWidget *control, int para, const QString &tag)
{
    beginItem(para, true);
    QTextCharFormat format = m_style->CharFormat(3);
    format.setObjectType(RVControlObjectType);
    format.setProperty(rvpControl, TRVControls::Of(m_cursor.document())->Add(control));
    format.setProperty(rvpTag, tag);
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    // The next item opens a new paragraph even if it asks to continue. Keeping the caret out of
    // control paragraphs depends on nothing else being written there.
    m_afterLine = true;
}

void TRVInserter::Label(const QString &caption, int textStyle, int para, const QString &tag)
{
    beginItem(para, true);
    QTextCharFormat format = m_style->CharFormat(textStyle);
    format.setProperty(rvpTag, tag);
    format.setProperty(rvpCheckpoint, tag);
    m_cursor.insertText(caption, format);
    // Goes back to the base style, so that text inserted without a format of its own does not take
    // on the label's tag and checkpoint.
    m_cursor.setCharFormat(m_style->CharFormat(0));
}

// To be called after the last item. It removes an empty paragraph that the inserter made, or found
// behind its table, and that no item has filled. Since beginItem clears m_fresh, nothing happens
// when text or a control came last.
void TRVInserter::Finish()
{
    if (!m_fresh || !m_madeFresh)
        return;
    QTextBlock block = m_cursor.block();
    if (block.length() > 1)
        return;
    const QTextBlock previous = block.previous();
    const QTextBlock next = block.next();
    // the empty paragraph beside a table is its line; elsewhere it goes
    const bool previousIsBlock = previous.isValid() && !qobject_cast<QTextTable *>(m_cursor.currentFrame()) &&
                                 previous.position() + previous.length() == block.position() &&
                                 m_cursor.document()->frameAt(previous.position()) == m_cursor.currentFrame();
    // An empty block is one position long, so the paragraph directly behind it starts at its
    // position plus 1. The same frame is required, because deleting the separator in front of a
    // table would damage the table's line.
    if (next.isValid() && m_cursor.document()->frameAt(next.position()) == m_cursor.currentFrame() &&
        next.position() == block.position() + 1) {
        // Deleting the separator joins the empty paragraph with the next one. The next one's
        // formats are saved before and set again after, so it keeps its look whichever of the two
        // the join retains.
        const QTextBlockFormat format = next.blockFormat();
        const QTextCharFormat charFormat = next.charFormat();
        m_cursor.setPosition(block.position());
        m_cursor.deleteChar();
        m_cursor.setBlockFormat(format);
        m_cursor.setBlockCharFormat(charFormat);
    } else if (previousIsBlock && !next.isValid()) {
        // At the end of the document there is nothing to join with below, so the separator before
        // the empty paragraph is deleted instead.
        m_cursor.setPosition(block.position());
        m_cursor.deletePreviousChar();
    }
    m_fresh = false;
}

// ---- tables ----

QTextTableFormat RVTableFormat(const QString &tag)
{
    QTextTableFormat format;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(Qt::black));
    format.setCellSpacing(0);
    format.setCellPadding(1);
    format.setBorderCollapse(true);
    format.setHeaderRowCount(0);
    if (!tag.isEmpty())
        format.setProperty(rvpTag, tag);
    return format;
}

QTextTable *CreateTableItem(TRVInserter &at, int rows, int cols, int footRows, int headRows,
                            const QString &tag)
{
    // Head rows come first and foot rows last, both in addition to rows. With 3 rows, 1 head row
    // and 1 foot row the table has 5, of which rows 0 and 4 are coloured.
    const int total = rows + headRows + footRows;
    QTextTable *table = at.Table(total, cols, RVTableFormat(tag));
    const QColor silver(0xC0, 0xC0, 0xC0);
    for (int r = 0; r < total; ++r) {
        const bool colored = r < headRows || r >= total - footRows;
        for (int c = 0; c < cols; ++c) {
            QTextTableCell cell = table->cellAt(r, c);
            QTextCursor cursor = cell.firstCursorPosition();
            // The formats carry the style indexes, so the items read from an untouched cell report
            // style 0 for both text and paragraph.
            cursor.setBlockFormat(at.Style()->BlockFormat(0));
            cursor.setBlockCharFormat(at.Style()->CharFormat(0));
            if (colored)
                RVSetCellColor(table, cell, silver);
        }
    }
    return table;
}

QString RVTableTag(QTextTable *table)
{
    return table->format().stringProperty(rvpTag);
}

void RVSetTableTag(QTextTable *table, const QString &tag)
{
    // format() returns a copy, so the change takes effect only through setFormat.
    QTextTableFormat format = table->format();
    format.setProperty(rvpTag, tag);
    table->setFormat(format);
}

bool RVCellColored(const QTextTableCell &cell)
{
    // Any brush counts as coloured. An invalid colour given to RVSetCellColor clears the
    // background and makes this false again.
    return cell.format().background().style() != Qt::NoBrush;
}

void RVSetCellColor(QTextTable *, const QTextTableCell &cell, const QColor &color)
{
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    if (color.isValid())
        format.setBackground(color);
    else
        format.clearBackground();
    // setFormat is not const, so it is called on a copy of the handle, which refers to the same
    // cell of the table.
    QTextTableCell(cell).setFormat(format);
}

void RVClearCell(QTextTable *table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    // Selects from the first to the last position inside this one cell, so the removal empties it
    // without touching the grid.
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The plain format drops the paragraph style index along with margins and background, so the
    // cell reads as paragraph style 0 afterwards.
    cursor.setBlockFormat(QTextBlockFormat());
}

Qt::Alignment RVCellVAlign(const QTextTableCell &cell)
{
    switch (cell.format().verticalAlignment()) {
    case QTextCharFormat::AlignTop:
        return Qt::AlignTop;
    case QTextCharFormat::AlignMiddle:
        return Qt::AlignVCenter;
    case QTextCharFormat::AlignBottom:
        return Qt::AlignBottom;
    // Normal alignment gives an empty value, which RVSetCellVAlign turns back into AlignNormal, so
    // reading and writing match.
    default:
        return {};
    }
}

void RVSetCellVAlign(const QTextTableCell &cell, Qt::Alignment align)
{
    QTextTableCellFormat format = cell.format().toTableCellFormat();
    format.setVerticalAlignment(align == Qt::AlignTop       ? QTextCharFormat::AlignTop
                                : align == Qt::AlignVCenter ? QTextCharFormat::AlignMiddle
                                : align == Qt::AlignBottom  ? QTextCharFormat::AlignBottom
                                                            : QTextCharFormat::AlignNormal);
    QTextTableCell(cell).setFormat(format);
}

// ---- the editor ----

TRVControlItemInfoNv::TRVControlItemInfoNv(TRichViewEdit *editor) : QObject(editor), m_editor(editor) {}

// Asked by the layout for the room an object character needs. It also fits the widget's width to
// the editor, so every new layout brings the controls in step. A key without a widget takes no
// space.
QSizeF TRVControlItemInfoNv::intrinsicSize(QTextDocument *document, int, const QTextFormat &format)
{
    QWidget *control = TRVControls::Of(document)->Control(format.intProperty(rvpControl));
    if (!control)
        return QSizeF(0, 0);
    // the panel is as wide as the editor's text less the item's spacing
    const int width = m_editor->ControlWidth() - 2 * Spacing;
    // Resizes only on a real change, since each resize sends the widget an event in the middle of
    // the layout.
    if (width > 0 && control->width() != width)
        control->resize(width, control->height());
    return QSizeF(control->width() + 2 * Spacing, control->height());
}

// Paints nothing itself: the control is a real child widget, and this moves it to where the layout
// has put its character. The rectangle is in document coordinates, so the scroll offsets are
// subtracted.
void TRVControlItemInfoNv::drawObject(QPainter *, const QRectF &rect, QTextDocument *document, int,
                                      const QTextFormat &format)
{
    QWidget *control = TRVControls::Of(document)->Control(format.intProperty(rvpControl));
    if (!control)
        return;
    const QPoint at(static_cast<int>(rect.left()) - m_editor->horizontalScrollBar()->value(),
                    static_cast<int>(rect.top()) - m_editor->verticalScrollBar()->value());
    if (control->pos() != at)
        control->move(at);
    if (!control->isVisible() && m_editor->isVisible())
        control->show();
}

TRichViewEdit::TRichViewEdit(QWidget *parent)
    : QTextEdit(parent), m_style(TRVStyle::FreeDoc()), m_controlItem(new TRVControlItemInfoNv(this))
{
    // The Tab key types a tab character instead of leaving the editor.
    setTabChangesFocus(false);
    setAcceptRichText(true);
    document()->setDocumentMargin(LeftMargin());
    // The handler belongs to this document's present layout object. Another document or layout
    // would need its own registration, or object characters would have no size and no place.
    document()->documentLayout()->registerHandler(RVControlObjectType, m_controlItem);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { PlaceControls(); });
    // the paragraph of a control holds nothing else: the caret stays in the text beside it
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { keepCaretInText(); });
}

namespace {

// The control hosted in the paragraph, or null.
QWidget *rvControlOf(QTextDocument *document, const QTextBlock &block)
{
    for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
        const QTextCharFormat format = f.fragment().charFormat();
        if (format.objectType() == RVControlObjectType)
            return TRVControls::Of(document)->Control(format.intProperty(rvpControl));
    }
    return nullptr;
}

// Looks at the format only, so it is true even when the key no longer leads to a widget.
// rvControlOf returns null in that case.
bool rvHoldsControl(const QTextBlock &block)
{
    for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f)
        if (f.fragment().charFormat().objectType() == RVControlObjectType)
            return true;
    return false;
}

} // namespace

QWidget *RVBlockControl(QTextDocument *document, const QTextBlock &block)
{
    return rvControlOf(document, block);
}

QWidget *TRichViewEdit::controlAtCaret() const
{
    return rvControlOf(document(), textCursor().block());
}

// Runs at each caret move. Its own setTextCursor raises the signal again, but that second call
// ends at once because the new paragraph holds no control. If the document has nothing but control
// paragraphs, the caret stays where it is.
void TRichViewEdit::keepCaretInText()
{
    const QTextBlock block = textCursor().block();
    if (!rvHoldsControl(block))
        return;
    // Remembered only while an arrow key is being handled, so a click or a move by the program
    // does not send the focus into the panel.
    if (m_inKey)
        m_reached = controlAtCaret();
    // the next paragraph of text, else the end of the one before; a selection keeps its anchor
    QTextCursor cursor = textCursor();
    const QTextCursor::MoveMode mode =
        cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    for (QTextBlock b = block.next(); b.isValid(); b = b.next())
        if (!rvHoldsControl(b)) {
            cursor.setPosition(b.position(), mode);
            setTextCursor(cursor);
            return;
        }
    for (QTextBlock b = block.previous(); b.isValid(); b = b.previous())
        if (!rvHoldsControl(b)) {
            // The length includes the separator, so the end of the text is one less: a paragraph
            // at 20 with length 6 ends at 25.
            cursor.setPosition(b.position() + b.length() - 1, mode);
            setTextCursor(cursor);
            return;
        }
}

int TRichViewEdit::ControlWidth() const
{
    // The lower limit keeps panels at a workable width when the viewport is very narrow.
    return qMax(100, viewport()->width() - LeftMargin() - RightMargin() - 2);
}

// Moves each top-level control to the place of its character. Positions are computed anew from the
// layout and the scroll bars, so calling it repeatedly does no harm.
void TRichViewEdit::PlaceControls()
{
    QTextDocument *doc = document();
    for (const TRVItem &item : RVItems(doc)) {
        if (item.Kind != TRVItemKind::Control || !item.Control)
            continue;
        // Controls live in the viewport, whose coordinates the positions below use. setParent
        // hides a widget, which is one reason for the show() at the end.
        if (item.Control->parentWidget() != viewport())
            item.Control->setParent(viewport());
        const QTextBlock block = doc->findBlock(item.Start);
        const QRectF box = doc->documentLayout()->blockBoundingRect(block);
        QPointF at = box.topLeft();
        if (QTextLayout *layout = block.layout(); layout && layout->lineCount() > 0) {
            const QTextLine line = layout->lineForTextPosition(item.Start - block.position());
            // The line's offset is relative to the block. With the block at y 500, the line at 0
            // and the view scrolled by 300, the control lands at y 200.
            if (line.isValid())
                at += QPointF(line.cursorToX(item.Start - block.position()), line.y());
        }
        item.Control->move(static_cast<int>(at.x()) - horizontalScrollBar()->value(),
                           static_cast<int>(at.y()) - verticalScrollBar()->value());
        item.Control->show();
    }
}

void TRichViewEdit::ClearAll()
{
    TRVControls *controls = TRVControls::Of(document());
    for (int key : controls->Keys()) {
        // deleteLater waits for the event loop, so a control may be the one whose event led to
        // this call.
        if (QWidget *control = controls->Control(key))
            control->deleteLater();
        controls->Remove(key);
    }
    document()->clear();
    QTextCursor cursor(document());
    // Gives the remaining empty paragraph the base styles, so the first text typed starts from
    // style 0.
    cursor.setBlockFormat(m_style.BlockFormat(0));
    cursor.setBlockCharFormat(m_style.CharFormat(0));
}

void TRichViewEdit::Format()
{
    // Called for its effect, not its result: asking for the size makes the layout finish, and
    // PlaceControls needs final block positions.
    document()->documentLayout()->documentSize();
    PlaceControls();
    if (OnFormatted)
        OnFormatted();
}

// Moves the focus into a panel. Direction 0 enters the first field at its start, 1 the last field
// at its end, 2 comes from above and 3 from below, using screenX. Returns false when there is no
// panel or no field that can take the focus.
bool TRichViewEdit::EnterControl(QWidget *panel, int direction, int screenX)
{
    if (!panel)
        return false;
    const QList<QWidget *> order = FocusableTabOrder(panel, true);
    if (order.isEmpty())
        return false;
    QWidget *target = nullptr;
    if (direction == 2 || direction == 3) {
        // from the line above (downwards) or below (upwards): the field at x
        const QRect range(panel->mapToGlobal(QPoint(0, 0)), panel->size());
        target = FindFieldVertically(nullptr, order, direction == 3, screenX, range.bottom(), range.top());
        // No field fits the vertical search, so the one nearest to the side of entry is taken: the
        // last from below, the first from above.
        if (!target)
            target = direction == 3 ? order.last() : order.first();
        // Converts to the field's own coordinates: screen x 340 in a field that starts at 300
        // gives 40. Left of the field the value is negative, which FocusFieldAt takes as the
        // start.
        FocusFieldAt(target, screenX - target->mapToGlobal(QPoint(0, 0)).x());
        ScrollIntoView(target, this);
        return true;
    }
    target = direction == 1 ? order.last() : order.first();
    return FocusFieldAt(target, direction == 1 ? INT_MAX : -1);
}

void TRichViewEdit::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Taken before the base class moves the caret. Afterwards keepCaretInText may already have put
    // it elsewhere, and the column the user came from would be lost.
    const QRect caret = cursorRect();
    const bool arrow =
        key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    m_reached = nullptr;
    // Raised only around the base call, during which cursorPositionChanged fires and
    // keepCaretInText can record the control it reached.
    m_inKey = arrow;
    QTextEdit::keyPressEvent(event);
    m_inKey = false;
    // the caret that reaches a control item enters its panel
    if (arrow && m_reached) {
        // Down, Up, Right and Left become 2, 3, 0 and 1, the codes EnterControl expects.
        const int direction = key == Qt::Key_Down ? 2 : key == Qt::Key_Up ? 3 : key == Qt::Key_Right ? 0 : 1;
        EnterControl(m_reached, direction, viewport()->mapToGlobal(caret.center()).x());
    }
    m_reached = nullptr;
}

QMimeData *TRichViewEdit::createMimeDataFromSelection() const
{
    // Qt takes ownership of the returned object, so the callback has to hand over a new one each
    // time.
    if (OnCreateMimeData)
        return OnCreateMimeData(textCursor());
    return QTextEdit::createMimeDataFromSelection();
}

bool TRichViewEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // QTextEdit does not know this format by itself, so without the test a paste or drop that
    // offers nothing else would be refused before insertFromMimeData is reached.
    return source->hasFormat(QStringLiteral("application/x-decldesk-freedoc")) ||
           QTextEdit::canInsertFromMimeData(source);
}

void TRichViewEdit::insertFromMimeData(const QMimeData *source)
{
    // The callback answers true when it has inserted the data itself; otherwise the normal
    // insertion follows.
    if (OnInsertFromMimeData && OnInsertFromMimeData(source))
        return;
    QTextEdit::insertFromMimeData(source);
}

// A new width does not alter the text, so the whole document is marked dirty to make the layout
// ask intrinsicSize again, which resizes the controls. Only then are they placed.
void TRichViewEdit::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // the controls' width follows the editor's
    document()->markContentsDirty(0, document()->characterCount());
    PlaceControls();
}

void TRichViewEdit::scrollContentsBy(int dx, int dy)
{
    QTextEdit::scrollContentsBy(dx, dy);
    // Comes after the base call, when the scroll bars hold their new values. The controls are
    // placed from those values and not shifted by dx and dy, so no error can add up.
    PlaceControls();
}
