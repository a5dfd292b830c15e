// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdforeign.h"

#include "platform/error/zrnerror.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/fdtables.h"
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"
#include "services/tools/officeconverter.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextList>
#include <QtGui/QTextTable>

#include <vector>

namespace {

// ---- the source's items ----

enum class TFdSrcKind { Text, Tab, Table, Label, Marker };

// One step of the source document flattened to a list. Kind decides which fields count: Text uses
// the font, alignment and style fields, Label uses Text and Tag, Marker uses Text, Numbered and
// Level, and Table uses the pointer. That pointer is borrowed from the source document, so the
// document must outlive the list.
struct TFdSrc
{
    TFdSrcKind Kind = TFdSrcKind::Text;
    QString Text;
    QString Family;
    qreal Size = 10;
    bool Bold = false;
    bool Italic = false;
    QColor Color;
    Qt::Alignment Align = Qt::AlignLeft;
    // Set on whichever item comes first from a paragraph and on every table. In a list paragraph
    // the marker takes it, so the text behind the marker carries false and reads as a
    // continuation.
    bool ParaStart = false;
    int OwnStyle = -1; // the document's own items keep their styles
    // Stays -1 when the paragraph carries no style number or no style table was given; textRun
    // then uses paragraph style 0.
    int OwnPara = -1;
    QString Tag;
    QTextTable *Table = nullptr;
    bool Numbered = false;
    int Level = 0;
    // Decides which neighbouring text items are joined into one run. Alignment and paragraph style
    // are not compared, because the loops in Run join only items that do not start a paragraph,
    // and those share one block.
    bool SameFont(const TFdSrc &o) const
    {
        return Family.compare(o.Family, Qt::CaseInsensitive) == 0 && qFuzzyCompare(Size, o.Size) &&
               Bold == o.Bold && Italic == o.Italic && Color == o.Color && OwnStyle == o.OwnStyle;
    }
};

// Fills the font fields in one of two ways. Text carrying a style number takes its whole font from
// the style table and returns early, so direct formatting on top of the style is not seen.
// Anything else is read from the format, with the document's default font filling the gaps.
void fdfFont(TFdSrc &item, const QTextCharFormat &format, const QTextDocument *doc, const TRVStyle *style)
{
    if (format.hasProperty(rvpTextStyle) && style) {
        // The result indexes TextStyles directly on the next line, so the number stored in the
        // text must pass through ValidText first.
        item.OwnStyle = style->ValidText(format.intProperty(rvpTextStyle));
        const TRVTextStyle &t = style->TextStyles.at(item.OwnStyle);
        item.Family = t.Family;
        item.Size = t.Size;
        item.Bold = t.Bold;
        item.Italic = t.Italic;
        item.Color = t.Color;
        return;
    }
    // the format's own properties, the document's font for what it leaves out (no font is made)
    const QStringList families = format.fontFamilies().toStringList();
    item.Family = families.isEmpty() ? doc->defaultFont().family() : families.first();
    // Only a size in points is read. A run whose size is given in pixels alone counts as the
    // document's default size, and that is the size classify compares.
    item.Size = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize()
                                                               : doc->defaultFont().pointSizeF();
    item.Bold = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() >= QFont::DemiBold
                                                            : doc->defaultFont().bold();
    item.Italic = format.fontItalic();
    // Text with no colour set is stored as black, so it can join a neighbour that is explicitly
    // black when SameFont compares them.
    item.Color = format.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : format.foreground().color();
}

// Flattens one level of frames into out. A table becomes a single item and its cells are not
// entered here; TFdConverter::table walks them later through the cell overload of fdfItemsOf.
// Other child frames add no item. Blocks yield a marker, labels, tabs and text, in reading order.
template <typename Iterator>
void fdfWalk(QTextDocument *doc, const TRVStyle *style, Iterator it, Iterator end, std::vector<TFdSrc> &out)
{
    bool previousFrame = false;
    while (it != end) {
        if (QTextFrame *frame = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(frame)) {
                TFdSrc item;
                item.Kind = TFdSrcKind::Table;
                item.Table = table;
                item.ParaStart = true;
                out.push_back(item);
            }
            previousFrame = true;
            ++it;
            continue;
        }
        const QTextBlock block = it.currentBlock();
        // The iterator moves on before the block is handled, so the next line can look at what
        // follows. The block was copied out above and stays usable.
        ++it;
        const bool nextFrame = it != end && it.currentFrame() != nullptr;
        const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
        const int ownPara = block.blockFormat().hasProperty(rvpParaStyle) && style
                                ? style->ValidPara(block.blockFormat().intProperty(rvpParaStyle))
                                : -1;
        // Handed to the first item the paragraph produces and cleared at once, so a paragraph gets
        // at most one ParaStart whether it opens with a marker, a label, a tab or text.
        bool first = true;
        if (QTextList *list = block.textList()) {
            TFdSrc marker;
            marker.Kind = TFdSrcKind::Marker;
            marker.ParaStart = true;
            const QTextListFormat::Style kind = list->format().style();
            // Any list style other than the three bullet shapes counts as numbered, and Run then
            // writes the list's own number text instead of the configured bullet.
            marker.Numbered = kind != QTextListFormat::ListDisc && kind != QTextListFormat::ListCircle &&
                              kind != QTextListFormat::ListSquare;
            marker.Text = list->itemText(block);
            // Qt counts list indent from 1, so indent 1 becomes level 0 and indent 3 becomes level
            // 2. The lower bound covers a list with indent 0.
            marker.Level = qMax(0, list->format().indent() - 1);
            out.push_back(marker);
            first = false;
        }
        // A block's length includes its paragraph separator, so a length of 1 means there is no
        // text in it.
        if (block.length() <= 1) {
            // an empty paragraph beside a table is the table's own line
            if ((!previousFrame && !nextFrame) || !first) {
                // An empty paragraph still produces a text item, with empty Text, so that blank
                // lines survive the conversion. An empty list entry gets one too, even beside a
                // table, because its marker has already been written.
                TFdSrc item;
                item.ParaStart = first;
                item.Align = align;
                item.OwnPara = ownPara;
                fdfFont(item, block.charFormat(), doc, style);
                out.push_back(item);
            }
            previousFrame = false;
            continue;
        }
        previousFrame = false;
        for (QTextBlock::iterator f = block.begin(); !f.atEnd(); ++f) {
            const QTextFragment fragment = f.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            // Inline objects occupy a character in the text, so they have to be dropped by format
            // before the fragment's text is read.
            if (format.objectType() != QTextFormat::NoObject || format.isImageFormat())
                continue; // controls and pictures stay out
            const QString text = fragment.text();
            // A label is recognised by the property on its format and keeps its shown text and its
            // tag apart. It is taken whole, without the splitting at tabs that ordinary text gets
            // below.
            if (format.hasProperty(rvpCheckpoint)) {
                TFdSrc item;
                item.Kind = TFdSrcKind::Label;
                item.Text = text;
                item.Tag = format.stringProperty(rvpCheckpoint);
                item.ParaStart = first;
                first = false;
                out.push_back(item);
                continue;
            }
            qsizetype from = 0;
            // Cuts the fragment at its tabs. For "a\tb" the first pass stores "a" and a tab and
            // sets from to 2, and the second finds no further tab, stores "b" and stops. For "a\t"
            // the second pass starts at from equal to the size, stores nothing and stops.
            while (from <= text.size()) {
                qsizetype tab = text.indexOf(u'\t', from);
                if (tab < 0)
                    tab = text.size();
                if (tab > from) {
                    TFdSrc item;
                    item.Text = text.mid(from, tab - from);
                    // line breaks inside a paragraph become spaces
                    item.Text.replace(QChar::LineSeparator, u' ');
                    item.Text.replace(QChar(0x2029), u' ');
                    fdfFont(item, format, doc, style);
                    item.Align = align;
                    item.OwnPara = ownPara;
                    item.ParaStart = first;
                    first = false;
                    out.push_back(item);
                }
                if (tab >= text.size())
                    break;
                TFdSrc item;
                // A tab item carries no font of its own. Run gives it the style of the text it
                // precedes, or of the last run written when no text follows.
                item.Kind = TFdSrcKind::Tab;
                item.ParaStart = first;
                first = false;
                out.push_back(item);
                from = tab + 1;
            }
        }
    }
}

std::vector<TFdSrc> fdfItemsOf(QTextDocument *doc, const TRVStyle *style)
{
    std::vector<TFdSrc> out;
    fdfWalk(doc, style, doc->rootFrame()->begin(), doc->rootFrame()->end(), out);
    return out;
}

// Reads one cell. The document is passed along because fdfFont needs its default font, which the
// cell does not supply.
std::vector<TFdSrc> fdfItemsOf(const QTextTableCell &cell, QTextDocument *doc, const TRVStyle *style)
{
    std::vector<TFdSrc> out;
    fdfWalk(doc, style, cell.begin(), cell.end(), out);
    return out;
}

// ---- the conversion ----

class TFdConverter
{
public:
    // Holds references and pointers to the host, the source and its styles, so all of them must
    // live as long as the converter. The counters that number tables and labels belong to the
    // host, and so carry on from one converter to the next.
    TFdConverter(TFreeDocHost &host, QTextDocument *source, const TRVStyle *sourceStyle,
                 const QString &prefix, bool labelsOn, const TFdConvertSettings &settings, bool tablesAsText)
        : m_host(host), m_source(source), m_sourceStyle(sourceStyle), m_prefix(prefix), m_labelsOn(labelsOn),
          m_settings(settings), m_tablesAsText(tablesAsText)
    {}

    // Converts items first..last; answers how many items went in.
    int Run(const std::vector<TFdSrc> &items, TRVInserter &at, int first, int last, bool inCell);

private:
    void textRun(TRVInserter &at, const TFdSrc &item, const QString &text, int kind, int tabs, bool paraStart,
                 bool inCell);
    void table(TRVInserter &at, const TFdSrc &item, bool inCell);
    int classify(const std::vector<TFdSrc> &items, int first, int runStart, int runEnd, int last) const;
    TRVStyle &style() { return *m_host.Style(); }

    TFreeDocHost &m_host;
    QTextDocument *m_source;
    const TRVStyle *m_sourceStyle;
    QString m_prefix;
    bool m_labelsOn;
    TFdConvertSettings m_settings;
    bool m_tablesAsText;
    // The styles of the last run or marker written. Tabs that end a paragraph have no text to
    // borrow a style from and use these. Table cells pass through the same converter, so their
    // text updates the pair as well.
    int m_lastStyle = 0;
    int m_lastPara = 0;
};

bool fdfBlankText(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Judges a paragraph by its surroundings and returns 0 for base text, 1 for a title or 2 for a
// table caption. It first asks whether the paragraph is set apart from what precedes it, then
// whether it is emphasised and centred, and lastly what kind of item follows. The caller passes
// only paragraphs that form one single run.
int TFdConverter::classify(const std::vector<TFdSrc> &items, int first, int runStart, int runEnd,
                           int last) const
{
    const TFdSrc &run = items.at(runStart);
    const int next = runEnd + 1;
    // separated from what precedes
    bool separated = runStart == first;
    if (!separated) {
        int p = runStart - 1;
        // Tabs are stepped over to reach the item that really precedes. If that is a marker or a
        // label, separated stays false.
        while (p >= first && items.at(p).Kind == TFdSrcKind::Tab)
            --p;
        if (p < first || items.at(p).Kind == TFdSrcKind::Table)
            separated = true;
        else if (items.at(p).Kind == TFdSrcKind::Text) {
            // the paragraph before: empty or only tabs, or in a smaller font
            int q = p;
            // Goes back to the item that opened the preceding paragraph, without leaving the
            // converted range, so that all its text is looked at and not just the last run.
            while (q > first && !items.at(q).ParaStart)
                --q;
            bool empty = true;
            for (int i = q; i <= p; ++i)
                if (items.at(i).Kind == TFdSrcKind::Text && !items.at(i).Text.isEmpty())
                    empty = false;
            // A 10 point paragraph before a 14 point one separates it; two paragraphs of equal
            // size do not, unless the earlier one is empty. The size compared is that of the last
            // text item before the run.
            separated = empty || items.at(p).Size < run.Size;
        }
    }
    const bool emphasis = run.Bold || run.Italic;
    // Justified text passes this test just as centred text does.
    const bool centred = run.Align & (Qt::AlignHCenter | Qt::AlignJustify);
    // Nothing follows the last paragraph of the range, so there is nothing for it to be the title
    // of, and it stays base text.
    if (next > last)
        return 0;
    const TFdSrc &after = items.at(next);
    if (after.Kind == TFdSrcKind::Table)
        return separated && emphasis && centred ? 2 : 0;
    if (after.Kind == TFdSrcKind::Marker)
        return separated && emphasis && centred ? 1 : 0;
    // A following paragraph that opens with a tab is enough by itself: neither separation nor
    // emphasis is asked for here.
    if (after.Kind == TFdSrcKind::Tab && after.ParaStart)
        return 1;
    if (after.Kind == TFdSrcKind::Text && separated) {
        if (emphasis && centred)
            return 1;
        // A larger font alone can make a title: 14 points followed by non-blank 10 point text
        // gives 1. A blank line after it proves nothing by its size and is left out of the
        // comparison.
        if (!fdfBlankText(after.Text) && after.Size < run.Size)
            return 1;
    }
    return 0;
}

// Writes one run together with the tabs in front of it, all in one pair of text and paragraph
// style. The pair comes from kind when it is 1 or 2, otherwise from the item's own style numbers,
// otherwise from style 0 with variants for emphasis and cell alignment. Cells get no titles or
// captions, so kind is cleared there.
void TFdConverter::textRun(TRVInserter &at, const TFdSrc &item, const QString &given, int kind, int tabs,
                           bool paraStart, bool inCell)
{
    QString text = given;
    if (inCell)
        kind = 0;
    // Titles and captions are held to 250 characters with their tabs. A text of 245 with 10 tabs
    // makes 255, so the tabs are dropped and the text opens the paragraph itself. A text of 251 or
    // more cannot be saved that way, and kind falls back to 0.
    if (kind != 0 && text.size() + tabs > 250) {
        if (text.size() < 251) {
            tabs = 0;
            paraStart = true;
        } else {
            kind = 0;
        }
    }
    int textStyle = 0;
    int para = 0;
    if (kind == 1) {
        textStyle = 1;
        para = 3;
    } else if (kind == 2) {
        textStyle = 2;
        para = 5;
    } else if (item.OwnStyle >= 0) {
        // the document's own text keeps its style
        textStyle = style().ValidText(item.OwnStyle);
        para = item.OwnPara >= 0 ? style().ValidPara(item.OwnPara) : 0;
        if (para == 6)
            para = 0;
    } else {
        // Emphasis of foreign text survives only below format version 9. Bold is tested first, so
        // a run that is both bold and italic becomes bold only.
        if (m_settings.FormatVersion < 9 && (item.Bold || item.Italic))
            textStyle = item.Bold ? FindTextStyleLike(style(), 0, true, false)
                                  : FindTextStyleLike(style(), 0, false, true);
        // Alignment is carried over only inside cells, and only for centred and right-aligned
        // text; elsewhere foreign text keeps paragraph style 0.
        if (inCell && (item.Align & Qt::AlignHCenter))
            para = FindParaStyleLike(style(), 0, Qt::AlignHCenter);
        else if (inCell && (item.Align & Qt::AlignRight))
            para = FindParaStyleLike(style(), 0, Qt::AlignRight);
    }
    // The paragraph start goes to the first tab if there are tabs and otherwise to the text below,
    // so the run opens at most one paragraph.
    for (int t = 0; t < tabs; ++t)
        at.Tab(textStyle, para, t == 0 && paraStart);
    at.Text(text, textStyle, para, tabs == 0 && paraStart);
    m_lastStyle = textStyle;
    m_lastPara = para;
}

// Writes a source table either as lines of text or as a real table whose cells are converted by
// calling Run again. Text lines are chosen only outside cells. A source table without rows or
// columns writes nothing.
void TFdConverter::table(TRVInserter &at, const TFdSrc &item, bool inCell)
{
    QTextTable *src = item.Table;
    const int rows = src->rows();
    const int cols = src->columns();
    if (rows <= 0 || cols <= 0)
        return;
    if (m_tablesAsText && !inCell) {
        // a paragraph a row, the cells' texts between tabs
        for (int r = 0; r < rows; ++r) {
            bool firstCell = true;
            for (int c = 0; c < cols; ++c) {
                const QTextTableCell cell = src->cellAt(r, c);
                // cellAt returns the same merged cell for each position it covers, so only its
                // top-left position is accepted. A cell over columns 0 and 1 answers for column 1
                // with column() equal to 0, is skipped there, and its text appears once.
                if (cell.row() != r || cell.column() != c)
                    continue;
                QTextCursor range(m_source);
                range.setPosition(cell.firstPosition());
                range.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
                QString text = range.selectedText();
                text.replace(QChar(0x2029), u' ');
                text.replace(QChar::ObjectReplacementCharacter, u' ');
                if (!firstCell)
                    at.Tab(0, 0, false);
                at.Text(text.simplified(), 0, 0, firstCell);
                firstCell = false;
            }
        }
        return;
    }
    // The counter is raised before use, so a host standing at 4 names this table "Table5".
    const QString tag = QStringLiteral("Table%1").arg(++m_host.TableCounter());
    // the window's table (no head or foot rows); each cell's formats come with its content
    QTextTable *target = at.Table(rows, cols, RVTableFormat(tag));
    // spans first, then each cell's content
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Merging comes before any text because Qt joins the contents of the cells it merges.
            // Done in this order, each area is already one cell when its content is written.
            const QTextTableCell cell = src->cellAt(r, c);
            if (cell.row() == r && cell.column() == c && (cell.rowSpan() > 1 || cell.columnSpan() > 1))
                target->mergeCells(r, c, cell.rowSpan(), cell.columnSpan());
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QTextTableCell cell = src->cellAt(r, c);
            if (cell.row() != r || cell.column() != c)
                continue;
            // middle and bottom stay, any other alignment is the top (the cells' own)
            const QTextCharFormat::VerticalAlignment v = cell.format().verticalAlignment();
            if (v == QTextCharFormat::AlignMiddle || v == QTextCharFormat::AlignBottom)
                RVSetCellVAlign(target->cellAt(r, c),
                                v == QTextCharFormat::AlignMiddle ? Qt::AlignVCenter : Qt::AlignBottom);
            // The cell goes through the same flattening and the same Run as the document, with
            // inCell set, so a table inside it arrives back in this method. Each cell has its own
            // inserter, finished before the next cell begins.
            const std::vector<TFdSrc> content = fdfItemsOf(cell, m_source, m_sourceStyle);
            TRVInserter into(target->cellAt(r, c), &style());
            Run(content, into, 0, static_cast<int>(content.size()) - 1, true);
            into.Finish();
        }
    // the nested tables of its cells (a table that holds none is left as it is)
    if (!inCell && !target->childFrames().isEmpty()) {
        m_host.SettleDocument();
        if (m_settings.Tables != 0)
            NestedTablesToText(target, &style(), m_settings.Tables, -1, -1, m_settings.LineBreaks);
        else
            FlattenNestedTables(target, 0);
    }
}

// Walks the flat list and writes it through the inserter, joining neighbouring runs of one font
// and holding tabs back until the text after them is known. The result is how much the inserter's
// count grew, so 0 means nothing was written. An empty list gives last equal to -1 and returns at
// once.
int TFdConverter::Run(const std::vector<TFdSrc> &items, TRVInserter &at, int first, int last, bool inCell)
{
    const int before = at.Count();
    last = qMin(last, static_cast<int>(items.size()) - 1);
    if (first < 0 || last < 0)
        return 0;
    int pendingTabs = 0;
    bool pendingStart = false;
    for (int i = first; i <= last; ++i) {
        const TFdSrc &item = items.at(i);
        switch (item.Kind) {
        case TFdSrcKind::Table:
            table(at, item, inCell);
            pendingTabs = 0;
            break;
        case TFdSrcKind::Label:
            // With labels off, or with a tag outside the wanted prefix, the label disappears along
            // with its shown text.
            if (m_labelsOn && (m_prefix.isEmpty() || item.Tag.startsWith(m_prefix, Qt::CaseInsensitive))) {
                // With a prefix the label is renumbered so that it does not repeat a tag in the
                // target: "#comment2" arriving while the counter stands at 7 becomes "#comment8".
                // Without a prefix the tag is kept as it is.
                const QString tag = m_prefix.isEmpty()
                                        ? item.Tag
                                        : QStringLiteral("%1%2").arg(m_prefix).arg(++m_host.LabelCounter());
                at.Label(item.Text, 6, 7, tag);
            }
            break;
        case TFdSrcKind::Marker: {
            const QString marker = item.Numbered ? item.Text.trimmed() : QString(QChar(m_settings.Bullet));
            bool start = true;
            // A tab as bullet indent is written as an item of its own and opens the paragraph, so
            // the marker's text must then continue it. A space is simply put in front of the
            // marker text instead.
            if (m_settings.BulletIndent == 9) {
                at.Tab(0, 0, true);
                start = false;
            }
            QString text = m_settings.BulletIndent == 32 ? QStringLiteral(" ") : QString();
            // The level indent is repeated once per level and the text indent is added once. With
            // a space for all three indents, level 2 and the bullet '*', the text is one space,
            // two spaces, the bullet and one space.
            if (m_settings.LevelIndent > 0)
                text += QString(item.Level, QChar(m_settings.LevelIndent));
            text += marker;
            if (m_settings.TextIndent > 0)
                text += QChar(m_settings.TextIndent);
            at.Text(text, 0, 0, start);
            m_lastStyle = 0;
            m_lastPara = 0;
            // the item's text continues the paragraph
            if (i + 1 <= last && items.at(i + 1).Kind == TFdSrcKind::Text) {
                // A copy is taken because ParaStart has to be cleared for writing while the list
                // itself is const. The text goes out with kind 0, so the text of a list entry is
                // not judged as a possible title.
                TFdSrc next = items.at(i + 1);
                next.ParaStart = false;
                int j = i + 1;
                QString joined = next.Text;
                while (j + 1 <= last && items.at(j + 1).Kind == TFdSrcKind::Text &&
                       !items.at(j + 1).ParaStart && items.at(j + 1).SameFont(next))
                    joined += items.at(++j).Text;
                textRun(at, next, joined, 0, 0, false, inCell);
                i = j;
            }
            break;
        }
        case TFdSrcKind::Tab: {
            int j = i;
            // Gathers tabs that stand together in one paragraph; a tab opening the next paragraph
            // ends the run.
            while (j + 1 <= last && items.at(j + 1).Kind == TFdSrcKind::Tab && !items.at(j + 1).ParaStart)
                ++j;
            const int run = j - i + 1;
            // Tabs with no text after them in their paragraph are written now, in the last style
            // used. Otherwise they wait and are written by textRun: for "\t\tabc" two tabs are
            // kept and then go out in the style chosen for "abc".
            const bool endsParagraph =
                j + 1 > last || items.at(j + 1).ParaStart || items.at(j + 1).Kind != TFdSrcKind::Text;
            if (endsParagraph) {
                for (int t = 0; t < run; ++t)
                    at.Tab(m_lastStyle, m_lastPara, t == 0 && item.ParaStart);
                pendingTabs = 0;
            } else {
                pendingTabs = run;
                pendingStart = item.ParaStart;
            }
            i = j;
            break;
        }
        case TFdSrcKind::Text: {
            int j = i;
            QString text = item.Text;
            while (j + 1 <= last && items.at(j + 1).Kind == TFdSrcKind::Text && !items.at(j + 1).ParaStart &&
                   items.at(j + 1).SameFont(item))
                text += items.at(++j).Text;
            const bool paraStart = pendingTabs > 0 ? pendingStart : item.ParaStart;
            const int runStart = pendingTabs > 0 ? i - pendingTabs : i;
            const bool endsParagraph = j + 1 > last || items.at(j + 1).ParaStart;
            int kind = 0;
            // Only a foreign paragraph written in one font from start to end is judged. If the
            // font changes midway, the run fails paraStart or endsParagraph and stays base text.
            // Text with its own style number is not guessed at; the lines below read its kind from
            // that number.
            if (m_settings.Titles && !inCell && item.OwnStyle < 0 && paraStart && endsParagraph &&
                !fdfBlankText(text))
                kind = classify(items, first, runStart, j, last);
            if (item.OwnStyle == 1)
                kind = 1;
            else if (item.OwnStyle == 2)
                kind = 2;
            textRun(at, item, text, kind, pendingTabs, paraStart, inCell);
            pendingTabs = 0;
            i = j;
            break;
        }
        }
    }
    return at.Count() - before;
}

// The caret's selection kept out of the head and sign blocks.
void fdfNarrowToBody(TfmFreeDoc *window)
{
    TRichViewEdit *editor = window->Editor();
    QTextCursor cursor = editor->textCursor();
    int head = -1;
    int sign = -1;
    window->FindHeadAndSign(2, &head, &sign);
    const QList<TRVItem> items = editor->Items();
    QTextDocument *doc = editor->document();
    // The body begins with the paragraph after the head block and ends at the paragraph break
    // before the sign block. The qMax keeps the end from falling before the start, which the
    // qBound calls below require.
    const int bodyStart = head >= 0 ? doc->findBlock(items.at(head).Start).next().position() : 0;
    const int bodyEnd = sign >= 0 ? qMax(bodyStart, items.at(sign).Start - 1) : doc->characterCount() - 1;
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    if (from >= bodyStart && to <= bodyEnd)
        return;
    // Clamps both ends. With a body of 100 to 500, a selection of 50 to 120 becomes 100 to 120,
    // and one of 20 to 60 collapses to a caret at 100.
    const int a = qBound(bodyStart, from, bodyEnd);
    const int b = qBound(bodyStart, to, bodyEnd);
    cursor.setPosition(a);
    cursor.setPosition(b, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->setFocus(Qt::OtherFocusReason);
}

// A caption paragraph as a title (or base text when longer than 250 characters).
void fdfCaptionToTitle(TRichViewEdit *editor, const QTextBlock &caption)
{
    QTextCursor part(editor->document());
    part.setPosition(caption.position());
    // The paragraph's closing separator is left out of the selection, so the character format and
    // the 250 limit apply to the text alone.
    part.setPosition(caption.position() + caption.length() - 1, QTextCursor::KeepAnchor);
    const bool title = part.selectedText().size() <= 250;
    TRVStyle *style = editor->Style();
    // The same style pairs that textRun uses: text 1 with paragraph 3 for a title, and 0 with 0
    // for base text.
    part.setBlockFormat(style->BlockFormat(title ? 3 : 0));
    part.setCharFormat(style->CharFormat(title ? 1 : 0));
}

// A caption at the caret becomes a title (or base text when longer than 250 characters): the
// caption the caret stands in (its part before the caret), or the caption of the table the caret
// stands on (on the table's own empty line after it).
void fdfCaptionAtCaret(TfmFreeDoc *window)
{
    TRichViewEdit *editor = window->Editor();
    QTextCursor cursor = editor->textCursor();
    const QTextBlock block = cursor.block();
    // Both formats are asked because an empty paragraph has no characters and keeps its text style
    // only in the block's own format.
    if (cursor.charFormat().intProperty(rvpTextStyle) != 2 &&
        block.charFormat().intProperty(rvpTextStyle) != 2) {
        if (block.length() > 1 || cursor.currentTable())
            return;
        const QList<TRVItem> items = editor->Items();
        // Looks for the table that ends directly before this empty line. When none does, the line
        // is an ordinary blank one and nothing changes.
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).Kind == TRVItemKind::Table &&
                items.at(i).Table->lastPosition() + 1 == block.position()) {
                const QPair<int, int> caption = FindTableCaption(items, *editor->Style(), i);
                if (caption.first >= 0)
                    fdfCaptionToTitle(editor, editor->document()->findBlock(items.at(caption.first).Start));
                return;
            }
        return;
    }
    // True only strictly within the text. For a caption of 10 characters at position 100 that
    // means 101 to 109; at 100 or 110 there is nothing to split and the whole caption is
    // converted.
    const bool inside =
        cursor.position() > block.position() && cursor.position() < block.position() + block.length() - 1;
    if (inside)
        cursor.insertBlock();
    // the caption's part before the caret
    fdfCaptionToTitle(editor, inside ? cursor.block().previous() : block);
    // The block was split through a copy of the caret, so the editor has to be told the new
    // position, at the start of the remaining part.
    if (inside)
        editor->setTextCursor(cursor);
}

// Inserts the buffer's content at the caret.
bool fdfInsertBuffer(TRichViewEdit *editor, TRichViewEdit *buffer)
{
    if (buffer->document()->isEmpty() && RVItems(buffer->document()).isEmpty())
        return false;
    const QTextDocumentFragment fragment(buffer->document());
    if (fragment.isEmpty())
        return false;
    QTextCursor cursor = editor->textCursor();
    // Removing the selection, inserting and repairing the first paragraph are grouped into one
    // edit of the document.
    cursor.beginEditBlock();
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    // at a paragraph's start the buffer's first paragraph is one of its own and keeps its style
    const int start = cursor.position();
    // Taken after the selection is gone and before the insertion, since both change the answer. A
    // buffer of one paragraph is treated as inline text and takes on the paragraph it lands in.
    const bool ownFirst = cursor.atBlockStart() && buffer->document()->blockCount() > 1;
    const QTextBlock first = buffer->document()->begin();
    cursor.insertFragment(fragment);
    if (ownFirst) {
        QTextCursor fix(editor->document());
        fix.setPosition(start);
        // insertFragment merges the first inserted paragraph into the one at the caret, which
        // would keep the old format. The position start still points at that paragraph because
        // everything was inserted after it.
        fix.setBlockFormat(first.blockFormat());
        fix.setBlockCharFormat(first.charFormat());
    }
    cursor.endEditBlock();
    editor->setTextCursor(cursor);
    return true;
}

// The only table of a view holding nothing else.
QTextTable *fdfOnlyTable(QTextDocument *doc)
{
    // Empty text items are tolerated, since they stand for blank lines around the table. A second
    // table or any other content gives nullptr, and the paste then treats the source as mixed
    // content.
    QTextTable *found = nullptr;
    for (const TRVItem &item : RVItems(doc)) {
        if (item.Kind == TRVItemKind::Table) {
            if (found)
                return nullptr;
            found = item.Table;
        } else if (!(item.Kind == TRVItemKind::Text && item.Text.isEmpty())) {
            return nullptr;
        }
    }
    return found;
}

// Replaces one target cell with the converted content of one source cell. Labels are switched off,
// so they do not come along on this path. The new converter made for each call also starts with
// its remembered styles at 0.
void fdfFillCell(TFreeDocHost &host, QTextDocument *source, const TRVStyle *sourceStyle, const TFdSrc &dummy,
                 QTextTable *srcTable, int sr, int sc, QTextTable *target, int tr, int tc,
                 const TFdConvertSettings &settings)
{
    (void)dummy;
    RVClearCell(target, tr, tc);
    const QTextTableCell cell = srcTable->cellAt(sr, sc);
    const std::vector<TFdSrc> content = fdfItemsOf(cell, source, sourceStyle);
    TRVInserter into(target->cellAt(tr, tc), host.Style());
    TFdConverter(host, source, sourceStyle, QString(), false, settings, false)
        .Run(content, into, 0, static_cast<int>(content.size()) - 1, true);
    into.Finish();
}

} // namespace

// ---- settings, buffers, styles ----

TFdConvertSettings FdConvertSettingsOf(TfmFreeDoc *window)
{
    TFdConvertSettings s;
    const TFreeDocSettings &w = window->Settings();
    s.Tables = w.WordTables;
    s.LineBreaks = w.WordLineBreaks;
    // A bullet setting of zero or less falls back to '*', so a bullet entry still gets a visible
    // marker.
    s.Bullet = w.WordBullet > 0 ? w.WordBullet : '*';
    s.BulletIndent = w.WordBulletIndent;
    s.LevelIndent = w.WordLevelIndent;
    s.TextIndent = w.WordTextIndent;
    s.Titles = w.WordTitles;
    s.FormatVersion = window->FormatVersion();
    return s;
}

// Makes a hidden editor to serve as a work area. It belongs to the main editor's parent widget,
// which deletes it; if there is no parent, the caller has to. Its undo history is off because
// nothing in it is undone by the user.
TRichViewEdit *NewBufferEditor(TRichViewEdit *main, const TRVStyle *style, bool editable)
{
    if (!main)
        return nullptr;
    auto *buffer = new TRichViewEdit(main->parentWidget());
    buffer->hide();
    buffer->SetStyle(style ? *style : *main->Style());
    buffer->setReadOnly(!editable);
    buffer->document()->setUndoRedoEnabled(false);
    buffer->ClearAll();
    return buffer;
}

// Resets a work buffer before each use. The main editor's styles are applied again because style
// numbers stored in the text mean something only against the same table. The default font matters
// too, since fdfFont falls back to it. The main editor must not be null here.
TRichViewEdit *PrepareBuffer(TRichViewEdit *main, TRichViewEdit *buffer)
{
    if (!buffer)
        return nullptr;
    buffer->SetStyle(*main->Style());
    buffer->document()->setUndoRedoEnabled(false);
    buffer->document()->setDefaultFont(main->document()->defaultFont());
    buffer->ClearAll();
    return buffer;
}

// Returns the number of a style equal to the given one except for bold and italic. A bad index or
// a style that already fits comes back unchanged. Otherwise a copy is named after the base, as "X
// Bold Italic" for "X" with both set, and found or added, so the style list may grow during a
// conversion.
int FindTextStyleLike(TRVStyle &styles, int index, bool bold, bool italic)
{
    if (index < 0 || index >= styles.TextStyles.size())
        return index;
    TRVTextStyle copy = styles.TextStyles.at(index);
    if (copy.Bold == bold && copy.Italic == italic)
        return index;
    const QString base = styles.TextStyles.at(index).Name;
    copy.Bold = bold;
    copy.Italic = italic;
    copy.Name = base + (bold ? QStringLiteral(" Bold") : QString()) +
                (italic ? QStringLiteral(" Italic") : QString());
    return styles.FindOrAddTextStyle(copy);
}

// The paragraph counterpart of FindTextStyleLike, differing only in alignment. The copy keeps the
// original's name.
int FindParaStyleLike(TRVStyle &styles, int index, Qt::Alignment alignment)
{
    if (index < 0 || index >= styles.ParaStyles.size())
        return index;
    TRVParaStyle copy = styles.ParaStyles.at(index);
    if (copy.Align == alignment)
        return index;
    copy.Align = alignment;
    return styles.FindOrAddParaStyle(copy);
}

int CountTables(QTextDocument *document)
{
    int n = 0;
    for (const TRVItem &item : RVItems(document))
        if (item.Kind == TRVItemKind::Table)
            ++n;
    return n;
}

// ---- conversion and insertion ----

bool ConvertForeignItems(TFreeDocHost &host, QTextDocument *source, TRVInserter &at,
                         const QString &labelPrefix, bool labelsOn, int first, int last,
                         const TFdConvertSettings &settings, bool inCell, bool tablesAsText)
{
    if (!source)
        return false;
    // The source's style numbers are read against the inserter's style table, so a source carrying
    // such numbers must have been written with the same styles. The first and last arguments index
    // this flattened list, and a negative last means up to its end.
    const std::vector<TFdSrc> items = fdfItemsOf(source, at.Style());
    if (last < 0)
        last = static_cast<int>(items.size()) - 1;
    TFdConverter converter(host, source, at.Style(), labelPrefix, labelsOn, settings, tablesAsText);
    return converter.Run(items, at, first, last, inCell) > 0;
}

bool InsertConvertedContent(TfmFreeDoc *window, TRichViewEdit *view, const QString &labelPrefix,
                            bool labelsOn, bool noCover)
{
    if (!window || !view)
        return false;
    TRichViewEdit *buffer = PrepareBuffer(window->Editor(), window->RVE2());
    if (!noCover)
        window->ShowBusyCover();
    const auto cover = qScopeGuard([window] { window->HideBusyCover(); });
    const TFdConvertSettings settings = FdConvertSettingsOf(window);
    bool done = false;
    {
        TRVInserter at(buffer->document(), window->Style(), 0);
        done = ConvertForeignItems(*window, view->document(), at, labelPrefix, labelsOn, 0, -1, settings,
                                   false, false);
        at.Finish();
    }
    if (!done)
        return false;
    // The undo group opens only once there is something to insert. The conversion before it wrote
    // to the buffer, so an early return leaves no step behind for the editor.
    TFreeDocUndoGroup group(window->Undo(), fdutEdit);
    return fdfInsertBuffer(window->Editor(), buffer);
}

// With the caret in a table, the source is merged in as new rows, filled over the selected cells,
// nested into one cell or written as plain content. Outside tables it is converted in the buffer
// and then inserted. Everything shares one undo group, and the paths that find nothing to insert
// roll it back. Inside a table the result goes straight to the editor, without the buffer.
bool InsertForeignContent(TfmFreeDoc *window, TRichViewEdit *view, const QString &labelPrefix, bool labelsOn,
                          int mode, bool noCover)
{
    if (!window || !view)
        return false;
    TRichViewEdit *editor = window->Editor();
    TRichViewEdit *buffer = PrepareBuffer(editor, window->RVE2());
    QTextDocument *source = view->document();
    const int m = CountTables(source);
    const TFdConvertSettings settings = FdConvertSettingsOf(window);
    if (!noCover)
        window->ShowBusyCover();
    const auto cover = qScopeGuard([window] { window->HideBusyCover(); });
    TFreeDocUndoGroup group(window->Undo(), fdutEdit);
    QTextCursor cursor = editor->textCursor();
    QTextTable *target = cursor.currentTable();
    const TRVStyle *sourceStyle = view->Style();
    if (target) {
        int r0 = 0;
        int nr = 0;
        int c0 = 0;
        int nc = 0;
        if (cursor.hasComplexSelection()) {
            cursor.selectedTableCells(&r0, &nr, &c0, &nc);
        } else {
            // Without a cell selection the caret's cell counts with its full spans, so a merged
            // cell is one target and new rows go below its whole area.
            const QTextTableCell cell = target->cellAt(cursor);
            r0 = cell.row();
            c0 = cell.column();
            nr = cell.rowSpan();
            nc = cell.columnSpan();
        }
        // Only a source that is one table and nothing else can be merged, filled or nested; with
        // any other text beside the table it is written as content. The flattening below works on
        // the source view's own table, not on a copy.
        QTextTable *only = m == 1 ? fdfOnlyTable(source) : nullptr;
        const bool single = !cursor.hasComplexSelection();
        if (only)
            FlattenNestedTables(only, 0);
        // rows and columns that only spans cover go before the one cell's merge
        if (only && single)
            DeleteEmptyRowsAndCols(only);
        // Column counts are added, so 20 and 19 still fit while 20 and 20 do not. A nested paste
        // that fails this test is turned into a merge by the next condition.
        const bool tooWide = only && (only->columns() + target->columns() > 39 || only->rows() >= 40);
        // At most one of merge, fill and nested is true. Combinations that match none of them,
        // such as a single cell with fdimFill, go on to the content branch further down.
        const bool merge =
            only &&
            ((single && (mode == fdimNormal || mode == fdimMerge || (mode == fdimNested && tooWide))) ||
             (!single && mode == fdimMerge));
        const bool fill = only && !single && (mode == fdimNormal || mode == fdimFill);
        const bool nested = only && single && mode == fdimNested && !tooWide;
        if (merge) {
            // new rows below the selection take the pasted table
            const int below = r0 + nr;
            const int srows = only->rows();
            const int scols = only->columns();
            const int tcols = target->columns();
            // no area merged across the new rows' place: they are free
            SplitRowSpansAt(target, below);
            target->insertRows(below, srows);
            for (int r = 0; r < srows; ++r) {
                // With equal column counts the columns map one to one. Spans across columns are
                // rebuilt first and the cells filled afterwards, since merging joins contents. A
                // cell spanning several rows is written once, in its top row.
                if (scols == tcols) {
                    for (int c = 0; c < scols; ++c) {
                        const QTextTableCell s = only->cellAt(r, c);
                        if (s.row() == r && s.column() == c && s.columnSpan() > 1)
                            target->mergeCells(below + r, c, 1, s.columnSpan());
                    }
                    for (int c = 0; c < scols; ++c) {
                        const QTextTableCell s = only->cellAt(r, c);
                        if (s.row() == r && s.column() == c)
                            fdfFillCell(*window, source, sourceStyle, TFdSrc(), only, r, c, target, below + r,
                                        c, settings);
                    }
                } else {
                    // the target's columns spread over the source's, the remainder to the first ones
                    const int per = qMax(1, tcols / scols);
                    // With 7 target and 3 source columns per is 2 and rest is 1, so the widths
                    // come out as 3, 2 and 2 and fill all 7. Each width is merged into one cell
                    // before it is filled.
                    const int rest = tcols > scols ? tcols % scols : 0;
                    int start = 0;
                    for (int c = 0; c < scols && start < tcols; ++c) {
                        const int width = qMin(tcols - start, per + (c < rest ? 1 : 0));
                        if (width > 1)
                            target->mergeCells(below + r, start, 1, width);
                        fdfFillCell(*window, source, sourceStyle, TFdSrc(), only, r, c, target, below + r,
                                    start, settings);
                        start += width;
                    }
                }
            }
            return true;
        }
        if (fill) {
            const int srows = only->rows();
            const int scols = only->columns();
            for (int r = 0; r < nr; ++r)
                for (int c = 0; c < nc; ++c) {
                    const QTextTableCell t = target->cellAt(r0 + r, c0 + c);
                    if (t.row() != r0 + r || t.column() != c0 + c)
                        continue;
                    // A selection larger than the source repeats it like tiles: with a 2 by 2
                    // source, the selected cell at row 3, column 2 takes source row 1, column 0.
                    // Positions covered by a merged target cell were skipped above, so no cell is
                    // filled twice.
                    const QTextTableCell s = only->cellAt(r % srows, c % scols);
                    fdfFillCell(*window, source, sourceStyle, TFdSrc(), only, s.row(), s.column(), target,
                                r0 + r, c0 + c, settings);
                }
            return true;
        }
        // the content itself into the cell or cells
        const bool asText = !nested && (m > 0 || mode == fdimTablesAsText);
        const std::vector<TFdSrc> items = fdfItemsOf(source, sourceStyle);
        bool done = false;
        if (single) {
            TRVInserter at(editor->document(), window->Style(), cursor.position(), true);
            if (cursor.hasSelection())
                cursor.removeSelectedText();
            TFdConverter converter(*window, source, sourceStyle, labelPrefix, labelsOn, settings, asText);
            done = converter.Run(items, at, 0, static_cast<int>(items.size()) - 1, true) > 0;
            at.Finish();
            if (nested) {
                window->SettleDocument();
                FlattenNestedTables(target, 0, c0, r0);
            }
        } else {
            for (int r = 0; r < nr; ++r)
                for (int c = 0; c < nc; ++c) {
                    const QTextTableCell t = target->cellAt(r0 + r, c0 + c);
                    if (t.row() != r0 + r || t.column() != c0 + c)
                        continue;
                    RVClearCell(target, r0 + r, c0 + c);
                    TRVInserter into(target->cellAt(r0 + r, c0 + c), window->Style());
                    TFdConverter converter(*window, source, sourceStyle, labelPrefix, labelsOn, settings,
                                           true);
                    // Run stands to the left of || on purpose: with done first, the short circuit
                    // would skip the conversion for every cell after the first success, and those
                    // cells have already been cleared.
                    done =
                        converter.Run(items, into, 0, static_cast<int>(items.size()) - 1, true) > 0 || done;
                    into.Finish();
                }
        }
        // Cells may have been cleared or a selection removed by now, so when nothing was written
        // the rollback brings the old content back.
        if (!done)
            group.Rollback();
        return done;
    }
    // outside tables: never over the blocks, never into a caption
    fdfNarrowToBody(window);
    // The cursor fetched at the top is a copy, and fdfNarrowToBody may have moved the editor's
    // own, so it is read again.
    cursor = editor->textCursor();
    if (cursor.hasSelection()) {
        QTextCursor end(editor->document());
        end.setPosition(cursor.selectionEnd());
        QTextTable *table = nullptr;
        end.movePosition(QTextCursor::PreviousCharacter);
        table = end.currentTable();
        // When the selection reaches the end of a table, the caret moves to the first position
        // after it. Setting the position without keeping the anchor drops the selection, so the
        // table is not replaced by the insertion. The step back by one character above is what
        // finds a table ending exactly at the selection's end.
        if (table && cursor.selectionEnd() >= table->lastPosition()) {
            cursor.setPosition(table->lastPosition() + 1);
            editor->setTextCursor(cursor);
        }
    }
    fdfCaptionAtCaret(window);
    bool converted = false;
    {
        TRVInserter at(buffer->document(), window->Style(), 0);
        converted = ConvertForeignItems(*window, source, at, labelPrefix, labelsOn, 0, -1, settings, false,
                                        mode == fdimTablesAsText);
        at.Finish();
    }
    // The caption may already have been restyled or split by this point, and the rollback undoes
    // that as well.
    if (!converted || !fdfInsertBuffer(editor, buffer)) {
        group.Rollback();
        return false;
    }
    return true;
}

// ---- the clipboard ----

namespace {

// The last selection copied in this process, whole (labels and styles), named by a token the
// clipboard carries beside the FreeDoc text that other programs see.
const char *const s_fdFragmentMime = "application/x-decldesk-freedoc-fragment";

struct TFdCopied
{
    QByteArray Token;
    QTextDocumentFragment Fragment;
};

// One static record for the whole process. A later rich copy overwrites it, and the token tells
// InsertMimeData whether the clipboard still refers to it.
TFdCopied &fdfCopied()
{
    static TFdCopied copied;
    return copied;
}

} // namespace

// Builds the clipboard data in several forms at once: plain text, HTML, the FreeDoc body and a
// token for pasting within this process. The caller receives ownership of the object. Without a
// window, or with simple paste on, only the plain text is set.
QMimeData *FreeDocMimeData(TfmFreeDoc *window, const QTextCursor &selection)
{
    auto *data = new QMimeData;
    const QTextDocumentFragment fragment = selection.selection();
    QString text = fragment.toPlainText();
    data->setText(text);
    // simple paste: the editor copies plain text alone
    if (!window || window->Settings().SimplePaste)
        return data;
    data->setHtml(fragment.toHtml());
    // the document's own format: the selection as a FreeDoc body
    QTextDocument copy;
    // The selection is copied into a scratch document because RVItems lists a document and not a
    // fragment. That document has to stay alive until the items have been written out.
    QTextCursor(&copy).insertFragment(fragment);
    QList<TRVItem> items = RVItems(&copy);
    items.removeIf([](const TRVItem &i) { return i.Kind == TRVItemKind::Control; });
    QDomDocument document = NewFreeDocDocument();
    QDomElement body = document.createElement(QStringLiteral("DocumentBody"));
    document.documentElement().appendChild(body);
    if (!items.isEmpty())
        FreeDocWriteItems(*window, fdmBody, false, items, body, 0, static_cast<int>(items.size()) - 1, true);
    data->setData(QLatin1String(FreeDocMimeType), FreeDocText(document).toUtf8());
    TFdCopied &copied = fdfCopied();
    // The process number and a fresh UUID make the token differ between running programs and
    // between copies, so an older clipboard cannot be mistaken for the fragment stored now.
    copied.Token = QByteArray::number(QCoreApplication::applicationPid()) + ':' +
                   QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    copied.Fragment = fragment;
    data->setData(QLatin1String(s_fdFragmentMime), copied.Token);
    return data;
}

// Tries the richest form first: the stored fragment, then the FreeDoc text, then HTML, then plain
// text. Each is tried only if the one before put nothing in the buffer. Without the fdpfNative
// flag only plain text is used. The buffer then goes through InsertForeignContent like any other
// source.
bool InsertMimeData(TfmFreeDoc *window, const QMimeData *data, int pasteFlags)
{
    if (!window || !data || window->IsReadOnly())
        return false;
    // RVE1 holds the source here because InsertForeignContent clears RVE2 for its own use. Sharing
    // one buffer would wipe the content before it is converted.
    TRichViewEdit *buffer = PrepareBuffer(window->Editor(), window->RVE1());
    window->BeginLoading();
    const auto loading = qScopeGuard([window] { window->EndLoading(); });
    QString prefix;
    bool pasted = false;
    const bool rich = pasteFlags & fdpfNative;
    // A matching token shows that the clipboard still holds the last copy made here. Another
    // program's copy has another token or none, and takes one of the paths below.
    if (rich && data->hasFormat(QLatin1String(s_fdFragmentMime)) &&
        data->data(QLatin1String(s_fdFragmentMime)) == fdfCopied().Token && !fdfCopied().Fragment.isEmpty()) {
        // copied in this program: the selection itself
        QTextCursor(buffer->document()).insertFragment(fdfCopied().Fragment);
        pasted = !RVItems(buffer->document()).isEmpty();
    }
    if (!pasted && rich && data->hasFormat(QLatin1String(FreeDocMimeType))) {
        QDomDocument document;
        if (FreeDocParse(QString::fromUtf8(data->data(QLatin1String(FreeDocMimeType))), &document, nullptr)) {
            const QDomElement body =
                document.documentElement().firstChildElement(QStringLiteral("DocumentBody"));
            TRVInserter at(buffer->document(), buffer->Style(), 0);
            int insertAt = 0;
            try {
                FreeDocReadNodes(*window, fdmBody, false, window->HasLabels() == 1, 0,
                                 body.childNodes().count() - 1, insertAt, body, at);
            } catch (const EZRNError &) {
                // a damaged text pastes as plain text
            }
            at.Finish();
            pasted = at.Count() > 0;
        }
    }
    // A single label with a comment tag is enough to set the prefix. That switches labels on for
    // the insertion and has them renumbered there; without one the prefix stays empty and all
    // pasted labels are dropped.
    if (pasted && window->HasLabels() == 1)
        for (const TRVItem &item : RVItems(buffer->document()))
            if (item.Kind == TRVItemKind::Label && item.Tag.startsWith(QLatin1String("#comment"))) {
                prefix = QStringLiteral("#comment");
                break;
            }
    if (!pasted && rich && data->hasHtml()) {
        buffer->document()->setHtml(data->html());
        pasted = !buffer->document()->isEmpty();
    }
    if (!pasted && data->hasText()) {
        // The buffer may still hold remains of a richer form that did not succeed, so it is
        // cleared first.
        buffer->ClearAll();
        buffer->document()->setPlainText(data->text());
        pasted = !data->text().isEmpty();
    }
    if (!pasted)
        return false;
    if (InsertForeignContent(window, buffer, prefix, !prefix.isEmpty(), fdimNormal, false))
        return true;
    // the buffer took nothing: the editor's plain text
    if (!data->hasText())
        return false;
    TFreeDocUndoGroup group(window->Undo(), fdutEdit);
    QTextCursor cursor = window->Editor()->textCursor();
    // Writes past the conversion, straight into the editor in text style 0. A selection is
    // replaced by insertText.
    cursor.insertText(data->text(), window->Style()->CharFormat(0));
    return true;
}

bool PasteThroughBuffer(TfmFreeDoc *window, int pasteFlags)
{
    if (!window)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    return InsertMimeData(window, QGuiApplication::clipboard()->mimeData(), pasteFlags);
}

// ---- the label order ----

int &RebuildFailAfterForTests()
{
    // At -1 the check is off. A value of 2 lets RebuildInLabelOrder insert two blocks and then
    // takes its rollback path. The value persists between calls, so a test has to set it back.
    static int failAfter = -1;
    return failAfter;
}

// Cuts the body into blocks, one per label, takes them all out and puts them back in the new
// order. Text before the paragraph of the first label stays where it is. A document without labels
// is left unchanged, and a name that fits no free block rolls everything back and returns false.
bool RebuildInLabelOrder(TfmFreeDoc *window, const QStringList &newOrder, const QStringList &currentOrder)
{
    (void)currentOrder;
    if (!window || newOrder.isEmpty())
        return false;
    TRichViewEdit *editor = window->Editor();
    window->BeginLoading();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    window->ShowBusyCover();
    const auto restore = qScopeGuard([window] {
        window->HideBusyCover();
        QGuiApplication::restoreOverrideCursor();
        window->EndLoading();
    });
    int head = -1;
    int sign = -1;
    window->FindHeadAndSign(2, &head, &sign);
    QList<TRVItem> items = editor->Items();
    QTextDocument *doc = editor->document();
    // the blocks: from each label to the next one, the last one to the body's end
    struct TBlock
    {
        QString Name;
        QTextDocumentFragment Content;
    };
    QList<int> labels;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Label)
            labels.append(i);
    if (labels.isEmpty())
        return false;
    const int bodyEnd = sign >= 0 ? items.at(sign).Start - 1 : doc->characterCount() - 1;
    // Positions are taken from the start of the label's paragraph, so text standing before the
    // label on the same line travels with it.
    const int partStart = doc->findBlock(items.at(labels.first()).Start).position();
    QList<TBlock> blocks;
    for (int k = 0; k < labels.size(); ++k) {
        const int from = doc->findBlock(items.at(labels.at(k)).Start).position();
        // Stops before the separator ahead of the next label's paragraph; insertBlock adds
        // separators back between blocks later. Two labels in one paragraph would give an end
        // before the start, and the qMax below turns that into an empty range.
        const int to =
            k + 1 < labels.size() ? doc->findBlock(items.at(labels.at(k + 1)).Start).position() - 1 : bodyEnd;
        QTextCursor range(doc);
        range.setPosition(from);
        range.setPosition(qMax(from, to), QTextCursor::KeepAnchor);
        // The content is copied into a fragment, which no longer depends on the document. All
        // copies must exist before the removal below.
        blocks.append({items.at(labels.at(k)).Tag, range.selection()});
    }
    TFreeDocUndoGroup group(window->Undo(), fdutCustom);
    QTextCursor part(doc);
    part.setPosition(partStart);
    part.setPosition(qMax(partStart, bodyEnd), QTextCursor::KeepAnchor);
    part.removeSelectedText();
    // the new order first, then any block it does not name, each once
    QList<int> order;
    for (const QString &entry : newOrder) {
        // An entry may carry more after an equals sign, and only the part before it names the
        // block: "A=B" looks for "A". Blocks already taken are passed over, so two blocks of the
        // same name can be claimed by two entries.
        const QString name = entry.section(u'=', 0, 0);
        int found = -1;
        for (int k = 0; k < blocks.size(); ++k)
            if (blocks.at(k).Name == name && !order.contains(k))
                found = k;
        if (found < 0) {
            // The text has already been removed at this point, so leaving without the rollback
            // would lose the body.
            group.Rollback();
            return false;
        }
        order.append(found);
    }
    // Blocks the new order does not mention follow in their old sequence, so no content is
    // dropped.
    for (int k = 0; k < blocks.size(); ++k)
        if (!order.contains(k))
            order.append(k);
    QTextCursor at(doc);
    at.setPosition(partStart);
    for (int n = 0; n < order.size(); ++n) {
        if (RebuildFailAfterForTests() >= 0 && n >= RebuildFailAfterForTests()) {
            group.Rollback();
            return false;
        }
        if (n > 0)
            at.insertBlock();
        at.insertFragment(blocks.at(order.at(n)).Content);
    }
    group.End();
    // The old list describes positions from before the move, so the items are read again before
    // the caret is set on the first label.
    items = editor->Items();
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Label) {
            QTextCursor caret(doc);
            caret.setPosition(items.at(i).Start);
            editor->setTextCursor(caret);
            break;
        }
    return true;
}

// ---- Word files ----

int IsRtfFile(const QString &name)
{
    QFile file(name);
    if (!file.exists())
        return -1;
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(5);
    // Returns 1 only when the file begins with "{\rtf", with the letters in either case. The size
    // is tested first because a shorter file would make the at() calls invalid. A file that exists
    // but cannot be opened gives 0, and a missing one gives -1.
    return head.size() == 5 && head.at(0) == '{' && head.at(1) == '\\' && head.mid(2).toLower() == "rtf" ? 1
                                                                                                         : 0;
}

bool WordCanConvert()
{
    return !FindOfficeConverter().isEmpty();
}

QString ShortPathName(const QString &name)
{
    // Linux paths are Unicode: the name serves as it is
    return name;
}

// Returns 0 on success, -1 when the source is not a file, -2 when the converter is missing or did
// not start, -3 for other conversion errors, and -4 for file trouble or a timeout. The errorText
// pointer may be null; for -1 it is left empty.
int WordToRtf(const QString &source, const QString &target, QString *errorText, int timeoutMs)
{
    if (errorText)
        errorText->clear();
    if (!QFileInfo(source).isFile())
        return -1;
    // QFile::copy does not overwrite, so an old target has to go first. This happens before the
    // converter is looked for, so the old file is gone even if the call then fails.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        if (errorText)
            *errorText = QStringLiteral("Не удалось удалить файл %1").arg(QDir::toNativeSeparators(target));
        return -4;
    }
    if (!WordCanConvert()) {
        if (errorText)
            *errorText = QStringLiteral("Для преобразования документов Word нужен LibreOffice (пакет "
                                        "libreoffice-writer-nogui)");
        return -2;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto cursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // a private folder, removed with everything in it whatever happens
    QTemporaryDir folder;
    if (!folder.isValid()) {
        if (errorText)
            *errorText = QStringLiteral("Не удалось создать временный каталог");
        return -4;
    }
    QElapsedTimer clock;
    clock.start();
    try {
        const QString made = ConvertOfficeDocument(source, QStringLiteral("rtf"), folder.path(), timeoutMs);
        if (!QFile::copy(made, target)) {
            if (errorText)
                *errorText =
                    QStringLiteral("Не удалось записать файл %1").arg(QDir::toNativeSeparators(target));
            return -4;
        }
        return 0;
    } catch (const EZRNError &e) {
        if (errorText)
            *errorText = e.message();
        // The exception gives no separate sign of a timeout, so the elapsed time decides. It is
        // tested first and therefore outranks the check of the message.
        if (clock.elapsed() >= timeoutMs)
            return -4;
        // A failed start is recognised by the opening words of the message, so this text must stay
        // in step with the wording ConvertOfficeDocument uses; otherwise the result becomes -3.
        if (e.message().startsWith(QStringLiteral("Не удалось запустить")))
            return -2;
        return -3;
    }
}
