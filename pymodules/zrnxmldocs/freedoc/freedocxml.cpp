// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"

#include "platform/error/zrnerror.h"
#include "pymodules/zrnxmldocs/freedoc/nvcontrols.h"

#include <QtCore/QLocale>
#include <QtCore/QUuid>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

#include <algorithm>

// ---- small routines ----

QString CleanControlChars(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        // Tab, line feed and carriage return are the only characters below 32 that XML 1.0 allows,
        // so other control characters are dropped here before the text becomes a node. The length
        // can shrink: "a", code 1, "b" comes out as "ab".
        if (u < 32 && u != 9 && u != 10 && u != 13)
            continue;
        out.append(ch);
    }
    return out;
}

// The CRLF pair is collapsed before single breaks are handled, so it gives one space instead of
// two. "a\r\nb" becomes "a b", while the two separate breaks in "a\n\nb" become two spaces.
QString FlattenLineBreaks(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    out.replace(u'\n', u'\r');
    out.replace(u'\r', u' ');
    return out;
}

// Tries the fixed formats in order, ISO first, and returns the first valid date. Blank input gives
// a null QDate. Text that fits none of them goes to the short format of the default locale, so
// that last result depends on the settings of the running process, and it may be invalid.
QDate ParseFreeDocDate(const QString &given)
{
    const QString text = given.trimmed();
    if (text.isEmpty())
        return QDate();
    for (const char *format : {"yyyy-MM-dd", "yyyy-M-d"}) {
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy"}) {
        const QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid())
            return d;
    }
    for (const char *format : {"dd.MM.yy", "d.M.yy"}) {
        QDate d = QDate::fromString(text, QLatin1String(format));
        if (d.isValid()) {
            // two-digit years: 00-49 this century, 50-99 the last
            const int yy = d.year() % 100;
            // The year is rebuilt from its last two digits, so the century Qt picked while parsing
            // does not matter: "05.03.49" gives 2049 and "05.03.50" gives 1950.
            return QDate(yy < 50 ? 2000 + yy : 1900 + yy, d.month(), d.day());
        }
    }
    return QLocale().toDate(text, QLocale::ShortFormat);
}

// Both branches give the same 36-character form with hyphens and without braces. The letters of
// the random one are upper case.
QString NewDocumentID(bool empty)
{
    if (empty)
        return QStringLiteral("00000000-0000-0000-0000-000000000000");
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Only a comment of the form key=value, with both parts non-empty and free of inner spaces, gets
// the file caption: "a=b" gives "< Файл[a] b >". The split is at the first equals sign, so "a=b=c"
// has the value "b=c". Other comments are quoted whole, as "note" gives "< note >".
QString FileLabelCaption(const QString &comment)
{
    if (comment.isEmpty())
        return QStringLiteral("<---->");
    const qsizetype eq = comment.indexOf(u'=');
    const QString first = eq < 0 ? QString() : comment.left(eq).trimmed();
    const QString second = eq < 0 ? QString() : comment.mid(eq + 1).trimmed();
    if (first.isEmpty() || second.isEmpty() || first.contains(u' ') || second.contains(u' '))
        return QStringLiteral("< %1 >").arg(comment);
    // The two-argument arg() fills both places in one pass, so a "%2" inside the first part is not
    // taken for a placeholder.
    return QStringLiteral("< Файл[%1] %2 >").arg(first, second);
}

// Looks at direct children only and gives a null element when there is none of that name.
QDomElement FreeDocChild(const QDomNode &node, const QString &name)
{
    return node.firstChildElement(name);
}

// ---- text form ----

namespace {

// Line breaks are written as character references because an XML parser turns a raw CRLF in text
// into a single line feed, and a raw break in an attribute into a space. As references they come
// back unchanged, and the raw breaks in the output are layout only.
void fdEscape(QString &out, const QString &text, bool attribute)
{
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\r':
            out += QLatin1String("&#xD;");
            break;
        case '\n':
            out += QLatin1String("&#xA;");
            break;
        case '\t':
            out += attribute ? QStringLiteral("\t") : QStringLiteral("&#x9;");
            break;
        default:
            // Control characters that have no case above become a space, which keeps the output
            // well-formed even for text that did not pass through CleanControlChars.
            out += ch.unicode() < 32 ? QChar(u' ') : ch;
        }
    }
}

// Each element opens on a new line indented by its depth. Text is written directly after the tag
// with no added white space, so an element holding only text stays on one line and reads back with
// the same content.
void fdWriteElement(QString &out, const QDomElement &element, int depth)
{
    out += QLatin1String("\r\n");
    out += QString(depth, u'\t');
    out += u'<';
    out += element.tagName();
    // the attributes in the format's order, others after them by name
    const QDomNamedNodeMap map = element.attributes();
    // The attribute map of a DOM element has no defined order, so the attributes are copied to a
    // list that can be sorted. Without this, the same document could be written in different ways.
    QList<QDomAttr> attributes;
    for (int i = 0; i < map.count(); ++i)
        attributes.append(map.item(i).toAttr());
    static const QStringList order = {QStringLiteral("cols"),     QStringLiteral("morerows"),
                                      QStringLiteral("morecols"), QStringLiteral("namest"),
                                      QStringLiteral("nameend"),  QStringLiteral("valign"),
                                      QStringLiteral("align"),    QStringLiteral("style")};
    // Known names rank by their position in the list and unknown ones share the rank past its end,
    // where the name decides. For example align, id, cols is written as cols, align, id. Names are
    // unique within an element, so the result does not depend on the sort being stable.
    std::sort(attributes.begin(), attributes.end(), [](const QDomAttr &x, const QDomAttr &y) {
        const qsizetype rx = order.contains(x.name()) ? order.indexOf(x.name()) : order.size();
        const qsizetype ry = order.contains(y.name()) ? order.indexOf(y.name()) : order.size();
        return rx != ry ? rx < ry : x.name() < y.name();
    });
    for (const QDomAttr &a : std::as_const(attributes)) {
        out += u' ';
        out += a.name();
        out += QLatin1String("=\"");
        fdEscape(out, a.value(), true);
        out += u'"';
    }
    const QDomNodeList children = element.childNodes();
    // fdAppend adds no text node for an empty string, so fields and paragraphs without content end
    // up here and are written in the short form.
    if (children.isEmpty()) {
        out += QLatin1String("/>");
        return;
    }
    out += u'>';
    bool nested = false;
    for (int i = 0; i < children.count(); ++i) {
        const QDomNode child = children.at(i);
        if (child.isElement()) {
            fdWriteElement(out, child.toElement(), depth + 1);
            nested = true;
        } else if (child.isComment()) {
            out += QLatin1String("\r\n");
            out += QString(depth + 1, u'\t');
            out += QLatin1String("<!--");
            out += child.nodeValue();
            out += QLatin1String("-->");
            nested = true;
        } else if (child.isText() || child.isCDATASection()) {
            // A CDATA section is written as ordinary escaped text, so its content survives but its
            // form does not. Node kinds not named in this chain, such as processing instructions,
            // are left out.
            fdEscape(out, child.nodeValue(), false);
        }
    }
    // The closing tag moves to its own line only after a child element or comment. Doing it after
    // plain text would add a line break and tabs to the value.
    if (nested) {
        out += QLatin1String("\r\n");
        out += QString(depth, u'\t');
    }
    out += QLatin1String("</");
    out += element.tagName();
    out += u'>';
}

} // namespace

// The declaration is written here as fixed text, and only the root element is taken from the
// document, so a declaration node or comment placed beside the root does not appear. Without a
// root the result is the declaration and a line break.
QString FreeDocText(const QDomDocument &document)
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    const QDomElement root = document.documentElement();
    if (!root.isNull())
        fdWriteElement(out, root, 0);
    out += QLatin1String("\r\n");
    return out;
}

bool FreeDocParse(const QString &text, QDomDocument *document, QString *error)
{
    QString message;
    int line = 0;
    int column = 0;
    // The false switches namespace processing off, so prefixes stay part of the tag name and
    // lookups by tagName compare the name as it was written.
    if (document->setContent(text, false, &message, &line, &column))
        return true;
    if (error)
        *error = QStringLiteral("%1 (строка %2, позиция %3)").arg(message).arg(line).arg(column);
    return false;
}

// The returned QDomDocument is a handle to shared data, so copies of it refer to the same tree.
// FreeDocText does not read the processing instruction added here, but Qt's own serialisation of
// the document does.
QDomDocument NewFreeDocDocument()
{
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    document.appendChild(document.createElement(QStringLiteral("FreeDoc")));
    return document;
}

// ---- writing ----

namespace {

// The parent is passed by value, but a QDomElement is a handle, so the new child lands in the
// caller's tree. The returned element can be filled further. Empty text adds no text node.
QDomElement fdAppend(QDomElement parent, const QString &name, const QString &text = QString())
{
    QDomElement element = parent.ownerDocument().createElement(name);
    if (!text.isEmpty())
        element.appendChild(parent.ownerDocument().createTextNode(text));
    parent.appendChild(element);
    return element;
}

// Extends the last text node instead of adding a second one beside it, so a paragraph built from
// several pieces keeps one text node.
void fdAppendText(QDomElement element, const QString &text)
{
    if (text.isEmpty())
        return;
    QDomNode last = element.lastChild();
    if (last.isText())
        last.setNodeValue(last.nodeValue() + text);
    else
        element.appendChild(element.ownerDocument().createTextNode(text));
}

bool fdIsCell(const QDomElement &e)
{
    return e.tagName() == QLatin1String("TableCell") || e.tagName() == QLatin1String("EntryCell");
}

// Writes a range of document items as XML under one node. Run walks the items once and keeps
// pending state between them: titles wait in m_title until it is known whether a table or text
// follows, and tabs wait in m_tabs until the next text. Tables recurse through FreeDocWriteItems,
// which makes a new writer for each cell. Host and items are held by reference and must outlive
// the writer.
class TFreeDocWriter
{
public:
    TFreeDocWriter(TFreeDocHost &host, int mode, bool inCell, const QList<TRVItem> &items, QDomElement node,
                   int first, int last, bool full)
        : m_host(host), m_mode(mode), m_inCell(inCell), m_items(items), m_node(node), m_current(node),
          m_first(first), m_last(last), m_full(full)
    {}

    void Run()
    {
        // Items are read with at(), so the range must already lie inside the list;
        // FreeDocWriteItems sees to that.
        for (int i = m_first; i <= m_last; ++i) {
            const TRVItem &item = m_items.at(i);
            if (item.Kind == TRVItemKind::Tab) {
                // Neighbouring tab items are handled as one run, with j ending on the first item
                // after it. If the run reaches the end of the range, look falls back to the last
                // item, itself a tab, so the test below treats it as a run with no text after it.
                int j = i;
                while (j <= m_last && m_items.at(j).Kind == TRVItemKind::Tab)
                    ++j;
                const int run = j - i;
                const TRVItem &look = m_items.at(j <= m_last ? j : m_last);
                const bool runStarts = item.ParaStart;
                // True when no text of the same paragraph follows the tabs. They then form a
                // paragraph of their own or are added to the text before them; after a table or
                // control they are dropped. Otherwise they wait for the next text: "a", tab, tab,
                // "b" in one paragraph ends as a single TextPara with two tabs between a and b.
                if (look.Kind != TRVItemKind::Text || look.ParaStart || j > m_last) {
                    if (runStarts) {
                        // a paragraph of tabs only
                        m_tabs = run;
                        m_tabsStart = true;
                        paragraph(item, QString(), i, j - 1);
                    } else if (i != m_first && m_items.at(i - 1).Kind == TRVItemKind::Text) {
                        trailingTabs(QString(run, u'\t'));
                    }
                    m_tabs = 0;
                    m_tabsStart = false;
                } else {
                    m_tabs = run;
                    m_tabsStart = runStarts;
                }
                // The loop adds one itself, so stepping back to the last tab makes it continue on
                // the first item after the run.
                i = j - 1;
                continue;
            }
            switch (item.Kind) {
            case TRVItemKind::Table:
                table(item);
                break;
            case TRVItemKind::Control:
                panel(item);
                break;
            case TRVItemKind::Text: {
                const QString text = CleanControlChars(item.Text);
                // Title and caption text is collected, not written, since only the next item shows
                // whether it names a section or a table. Parts from separate paragraphs are joined
                // with a space; parts in the same paragraph get one space for each tab between
                // them, so none if there were no tabs.
                if (!text.isEmpty() && (isTitle(item) || isCaption(item))) {
                    if (m_title.isEmpty())
                        m_title = text;
                    else
                        m_title += (item.ParaStart ? QStringLiteral(" ") : QString(m_tabs, u' ')) + text;
                } else {
                    paragraph(item, text, i, i);
                }
                m_tabs = 0;
                m_tabsStart = false;
                break;
            }
            default:
                break;
            }
        }
        // A title with nothing after it would otherwise be lost, so it is written as a section
        // without paragraphs.
        if (!m_title.isEmpty())
            section(false);
    }

private:
    // readTitle inserts section titles with text style 1 and table captions with style 2, and
    // these two tests find them again. The font comparison also accepts text whose style has
    // another index but looks the same. The style list must therefore hold entries 1 and 2.
    bool isTitle(const TRVItem &item) const
    {
        const TRVStyle *s = m_host.Style();
        const int index = s->ValidText(item.Style);
        return index == 1 || s->TextStyles.at(index).SameFont(s->TextStyles.at(1), true);
    }
    bool isCaption(const TRVItem &item) const
    {
        const TRVStyle *s = m_host.Style();
        const int index = s->ValidText(item.Style);
        return index == 2 || s->TextStyles.at(index).SameFont(s->TextStyles.at(2));
    }

    // The pending title as a section; at a table's start a short title stays pending.
    void section(bool tableStart)
    {
        // A name longer than 250 characters is split: the first piece becomes SectionName and the
        // others TextPara. The limit matches readTitle, which shows up to 250 characters as a
        // title. This also happens before a table, so an overlong caption becomes a section of its
        // own and the table gets no name.
        if (m_title.size() > 250) {
            QStringList lines;
            QString rest = m_title;
            while (rest.size() > 250) {
                qsizetype cut = -1;
                // Searches backwards for the last tab, space or hyphen among the first 250
                // characters and cuts behind it, so that character stays at the end of its piece.
                // Without one the cut falls at 250: 600 letters in a row give pieces of 250, 250
                // and 100.
                for (qsizetype k = 249; k >= 0; --k) {
                    const QChar ch = rest.at(k);
                    if (ch == u'\t' || ch == u' ' || ch == u'-') {
                        cut = k + 1;
                        break;
                    }
                }
                if (cut <= 0)
                    cut = 250;
                lines.append(rest.left(cut));
                rest = rest.mid(cut);
            }
            if (!rest.isEmpty())
                lines.append(rest);
            m_current = fdAppend(m_node, QStringLiteral("TextSection"));
            fdAppend(m_current, QStringLiteral("SectionName"), lines.value(0));
            for (qsizetype k = 1; k < lines.size(); ++k)
                fdAppend(m_current, QStringLiteral("TextPara"), lines.at(k));
        } else if (tableStart) {
            // Returning before the clear below keeps the short title, which table() then writes as
            // TableName.
            return;
        } else {
            m_current = fdAppend(m_node, QStringLiteral("TextSection"));
            fdAppend(m_current, QStringLiteral("SectionName"), m_title);
        }
        m_title.clear();
    }

    // Adds tabs that no text follows to whatever was written last: the pending title if there is
    // one, else the last TextPara of the current cell or section. If the current element is of
    // another kind, such as a table, the tabs are dropped.
    void trailingTabs(const QString &tabs)
    {
        if (!m_title.isEmpty()) {
            m_title += tabs;
            return;
        }
        const bool fits =
            m_inCell ? fdIsCell(m_current) : m_current.tagName() == QLatin1String("TextSection");
        if (!fits)
            return;
        QDomElement last = m_current.lastChild().toElement();
        if (!last.isNull() && last.tagName() == QLatin1String("TextPara"))
            fdAppendText(last, tabs);
    }

    void paragraph(const TRVItem &item, QString text, int index, int lastIndex)
    {
        if (m_mode != fdmBody)
            return;
        if (m_inCell) {
            // Climbs to the nearest enclosing cell and stops at the start node, so the paragraph
            // cannot land outside the node this writer was given.
            while (!m_current.isNull() && !fdIsCell(m_current) && m_current != m_node)
                m_current = m_current.parentNode().toElement();
            if (!fdIsCell(m_current))
                m_current = m_node;
            // Cells have no sections, so a pending title is put in front of the paragraph text:
            // the title "Total" and the text "12" become "Total 12".
            if (!m_title.isEmpty()) {
                text = m_title + u' ' + text;
                m_title.clear();
            }
        } else {
            if (!m_title.isEmpty())
                section(false);
            // Text after a table, or at the start without a title, opens a section that has no
            // SectionName.
            if (m_current.tagName() != QLatin1String("TextSection"))
                m_current = fdAppend(m_node, QStringLiteral("TextSection"));
        }
        QString style;
        // The style attribute is written only for format versions below 9, the same condition
        // under which readParagraph reads it. There is one value per paragraph, and bold wins when
        // the text is both bold and italic.
        if (m_host.FormatVersion() < 9) {
            const TRVTextStyle &t = m_host.Style()->TextStyles.at(m_host.Style()->ValidText(item.Style));
            style = t.Bold ? QStringLiteral("Bold") : t.Italic ? QStringLiteral("Italic") : QString();
        }
        const QString tabs(m_tabs, u'\t');
        // The tabs sit in the middle of a paragraph, so tabs and text continue the last TextPara.
        // That element keeps the style of its first piece. If there is no such element, a new one
        // is made below.
        if (m_tabs > 0 && !m_tabsStart && !item.ParaStart) {
            QDomElement last = m_current.lastChild().toElement();
            if (!last.isNull() && last.tagName() == QLatin1String("TextPara")) {
                fdAppendText(last, tabs + text);
                return;
            }
        }
        if (m_inCell) {
            // Alignment belongs to the cell, not the paragraph, and readParagraph looks for it
            // there. Left writes nothing, so in a cell with mixed paragraphs the last right or
            // centred one decides.
            const Qt::Alignment align =
                m_host.Style()->ParaStyles.at(m_host.Style()->ValidPara(item.Para)).Align;
            if (align & Qt::AlignRight)
                m_current.setAttribute(QStringLiteral("align"), QStringLiteral("Right"));
            else if (align & Qt::AlignHCenter)
                m_current.setAttribute(QStringLiteral("align"), QStringLiteral("Center"));
        }
        // The element is added before the test for emptiness, because an empty TextPara stands for
        // a blank line and must remain. The early return only leaves out the text and the style
        // attribute; for a cell whose single item is blank, this means its spaces are not kept.
        QDomElement para = fdAppend(m_current, QStringLiteral("TextPara"));
        const bool only = m_first == m_last || (index == m_first && lastIndex == m_last);
        const bool empty =
            (m_inCell && only && text.trimmed().isEmpty() && m_tabs == 0) ||
            ((item.ParaStart || m_tabsStart) && text.isEmpty() && m_tabs == 0 && lastIndex != m_last);
        if (empty)
            return;
        fdAppendText(para, tabs + text);
        if (!style.isEmpty())
            para.setAttribute(QStringLiteral("style"), style);
    }

    void table(const TRVItem &item)
    {
        if (m_mode != fdmBody || !item.Table)
            return;
        QTextTable *t = item.Table;
        const int rows = t->rows();
        const int cols = t->columns();
        // A table inside a cell uses the simpler EntryTable form: rows only, with no column names
        // and no head or foot groups.
        if (m_inCell) {
            QDomElement entry = fdAppend(m_current, QStringLiteral("EntryTable"));
            entry.setAttribute(QStringLiteral("cols"), cols);
            for (int r = 0; r < rows; ++r) {
                QDomElement row = fdAppend(entry, QStringLiteral("EntryRow"));
                writeRow(t, r, row, true);
            }
            return;
        }
        if (!m_title.isEmpty())
            section(true);
        // An existing Table element is reused only while it has no cols, which is the case when
        // the caller passes a fresh Table as the node. A table written here always gets cols, so
        // the next one starts its own element.
        if (!(m_current.tagName() == QLatin1String("Table") &&
              !m_current.hasAttribute(QStringLiteral("cols"))))
            m_current = fdAppend(m_node, QStringLiteral("Table"));
        if (!m_title.isEmpty()) {
            fdAppend(m_current, QStringLiteral("TableName"), m_title);
            m_title.clear();
        }
        m_current.setAttribute(QStringLiteral("cols"), cols);
        // Columns are named from C1. The namest and nameend attributes in writeRow refer to these
        // names.
        for (int c = 1; c <= cols; ++c)
            fdAppend(m_current, QStringLiteral("ColumnSpec"), QStringLiteral("C%1").arg(c));
        // Head and foot are recognised by the colour of the first cell, counted from the top and
        // from the bottom. In five rows with the first and last coloured, head and foot are 1 each
        // and rows 1 to 3 are the body.
        int head = 0;
        while (head < rows && RVCellColored(t->cellAt(head, 0)))
            ++head;
        int foot = 0;
        while (foot < rows && RVCellColored(t->cellAt(rows - 1 - foot, 0)))
            ++foot;
        // If each row is coloured, both counts equal the number of rows. Both are then set to zero
        // and the whole table becomes body, since readTable makes no table when the body is empty.
        if (head == rows)
            head = 0;
        if (head + foot >= rows)
            foot = 0;
        // The body element comes before head and foot in the XML. The reader finds the groups by
        // name and puts the rows back in head, body, foot order.
        QDomElement bodyElement = fdAppend(m_current, QStringLiteral("TableBody"));
        QDomElement headElement = head ? fdAppend(m_current, QStringLiteral("TableHead")) : QDomElement();
        QDomElement footElement = foot ? fdAppend(m_current, QStringLiteral("TableFoot")) : QDomElement();
        for (int r = 0; r < rows; ++r) {
            QDomElement group = r < head ? headElement : r >= rows - foot ? footElement : bodyElement;
            writeRow(t, r, fdAppend(group, QStringLiteral("TableRow")), false);
        }
    }

    void writeRow(QTextTable *t, int r, QDomElement row, bool nested)
    {
        for (int c = 0; c < t->columns(); ++c) {
            const QTextTableCell cell = t->cellAt(r, c);
            // For a position covered by a merged cell, cellAt returns the merged cell with its own
            // top left row and column. Skipping those positions writes each cell once.
            if (cell.row() != r || cell.column() != c)
                continue;
            const QList<TRVItem> items = RVItems(cell);
            // A cell that begins with a table is an EntryCell, but only in an outer table; nesting
            // goes one level deep, and readRow accepts it under the same limit.
            const bool entry =
                !nested && !m_inCell && !items.isEmpty() && items.first().Kind == TRVItemKind::Table;
            QDomElement e = fdAppend(row, entry ? QStringLiteral("EntryCell") : QStringLiteral("TableCell"));
            // The attribute holds the full span, not the number of extra rows: a cell over two
            // rows gets 2. readRow takes it the same way, with 1 as the default. The column span
            // below follows the same rule, so a cell at index 1 spanning two columns runs from C2
            // to C3.
            if (cell.rowSpan() > 1)
                e.setAttribute(QStringLiteral("morerows"), cell.rowSpan());
            if (cell.columnSpan() > 1) {
                e.setAttribute(QStringLiteral("morecols"), cell.columnSpan());
                e.setAttribute(QStringLiteral("namest"), QStringLiteral("C%1").arg(c + 1));
                e.setAttribute(QStringLiteral("nameend"), QStringLiteral("C%1").arg(c + cell.columnSpan()));
            }
            const Qt::Alignment valign = RVCellVAlign(cell);
            if (valign == Qt::AlignVCenter)
                e.setAttribute(QStringLiteral("valign"), QStringLiteral("Middle"));
            else if (valign == Qt::AlignBottom)
                e.setAttribute(QStringLiteral("valign"), QStringLiteral("Bottom"));
            // The new writer starts with its own title and tab state, so nothing pending passes
            // between cells. An empty cell gives -1 as the last index and writes nothing; the
            // check below then adds an empty TextPara, so each cell has at least one.
            FreeDocWriteItems(m_host, m_mode, true, items, e, 0, static_cast<int>(items.size()) - 1, m_full);
            if (e.firstChildElement(QStringLiteral("TextPara")).isNull())
                fdAppend(e, QStringLiteral("TextPara"));
        }
    }

    // Writes a panel's fields; answers how many were written with a value.
    int fields(TNvPanel *panel, QDomElement into)
    {
        // An empty field is left out unless it is required, in which case it is written as an
        // empty element. The count covers only fields with a value, and panel() uses it to decide
        // whether a sign row is worth keeping.
        int valued = 0;
        for (int i = 0; i < panel->FieldCount(); ++i) {
            const QString name = panel->FieldName(i);
            QWidget *control = panel->FieldByIndex(i);
            if (auto *date = qobject_cast<TNvDateEdit *>(control)) {
                const QDate d = date->GetDate();
                if (d.isValid() || date->IsRequired()) {
                    fdAppend(into, name, d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString());
                    valued += d.isValid() ? 1 : 0;
                }
            } else if (auto *edit = qobject_cast<TNvCustomEdit *>(control)) {
                QString value = CleanControlChars(edit->FieldValue());
                if (!value.isEmpty() || edit->IsRequired()) {
                    // In full mode a blank document number is replaced by a fixed mark, which then
                    // counts as a value. An optional number that is completely empty does not get
                    // this far.
                    if (m_full && name == QLatin1String("DocumentNumber") && value.trimmed().isEmpty())
                        value = QStringLiteral("Б/Н");
                    fdAppend(into, name, value);
                    valued += value.isEmpty() ? 0 : 1;
                }
            }
        }
        return valued;
    }

    void panel(const TRVItem &item)
    {
        auto *panel = qobject_cast<TNvPanel *>(item.Control);
        if (!panel)
            return;
        // Sign rows are panels inside the panel. They are attached to the document root whatever
        // node the writer was given, while head fields go straight into that node.
        if (m_mode == fdmSign) {
            QDomElement root = m_node.ownerDocument().documentElement();
            for (int i = 0; i < panel->FieldCount(); ++i) {
                auto *row = qobject_cast<TNvPanel *>(panel->FieldByIndex(i));
                if (!row || panel->FieldName(i) != QLatin1String("DocumentSign"))
                    continue;
                QDomElement sign = fdAppend(root, QStringLiteral("DocumentSign"));
                const int valued = fields(row, sign);
                // The row had to be in the tree before its fields could be written into it, so an
                // optional one that turned out empty is taken out again. Outside full mode it
                // stays as an empty element.
                if (m_full && !row->Required() && valued == 0)
                    root.removeChild(sign);
            }
        } else if (m_mode == fdmHead) {
            fields(panel, m_node);
        }
    }

    TFreeDocHost &m_host;
    int m_mode;
    bool m_inCell;
    const QList<TRVItem> &m_items;
    QDomElement m_node;
    // The element that receives the next paragraph: the cell, or the latest section or table. It
    // starts as m_node.
    QDomElement m_current;
    int m_first;
    int m_last;
    bool m_full;
    QString m_title;
    int m_tabs = 0;
    // Tells whether the pending tabs open a paragraph. If they do, paragraph() must not join them
    // to the TextPara before.
    bool m_tabsStart = false;
};

} // namespace

void FreeDocWriteItems(TFreeDocHost &host, int mode, bool inCell, const QList<TRVItem> &items,
                       QDomElement node, int first, int last, bool full)
{
    // Bounds are settled here for Run: a negative index or an empty list writes nothing, and a
    // last index past the end is pulled back to the final item.
    if (first < 0 || last < 0 || items.isEmpty())
        return;
    last = qMin(last, static_cast<int>(items.size()) - 1);
    if (first > last)
        return;
    TFreeDocWriter(host, mode, inCell, items, node, first, last, full).Run();
}

// ---- reading ----

namespace {

// Only a missing attribute gives the default. One that is present must be a whole number, with
// spaces around it allowed, so an empty value throws EZRNError just as "abc" does.
int fdNumber(const QDomElement &e, const QString &name, int defaultValue)
{
    if (!e.hasAttribute(name))
        return defaultValue;
    bool ok = false;
    const int value = e.attribute(name).trimmed().toInt(&ok);
    if (!ok)
        throw EZRNError(QStringLiteral("\"%1\" не является целым числом (атрибут %2 элемента %3)")
                            .arg(e.attribute(name), name, e.tagName()));
    return value;
}

// Returns direct child elements only, skipping text and comments. A null node gives an empty list,
// so callers can pass on a child that may be missing, as readTable does with head and foot.
QList<QDomElement> fdElements(const QDomNode &node)
{
    QList<QDomElement> list;
    for (QDomElement e = node.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        list.append(e);
    return list;
}

// Puts XML nodes into the document through an inserter. The mode decides which elements count:
// sections and tables for the body, or field values for the head and sign panels. Each cell gets
// its own reader with its own inserter, so paragraph state does not leak between cells.
class TFreeDocReader
{
public:
    TFreeDocReader(TFreeDocHost &host, int mode, bool inCell, bool withLabels, TRVInserter &at)
        : m_host(host), m_mode(mode), m_inCell(inCell), m_withLabels(withLabels), m_at(at)
    {}

    bool Run(const QDomNode &node, int first, int last)
    {
        const QDomNodeList children = node.childNodes();
        // An empty node still gets one empty paragraph; a cell written as an empty element takes
        // this path. It is also the only case in which body mode answers true.
        if (m_mode == fdmBody && children.isEmpty()) {
            m_at.Text(QString(), 0, 0, true);
            return true;
        }
        // The indexes count all child nodes, comments and text included, and not only elements.
        last = qMin(last, children.count() - 1);
        bool read = false;
        for (int i = qMax(0, first); i <= last; ++i) {
            const QDomNode child = children.at(i);
            if (child.isElement()) {
                const QDomElement e = child.toElement();
                const QString name = e.tagName();
                if (m_mode == fdmBody && !m_inCell) {
                    if (name == QLatin1String("TextSection")) {
                        const QDomElement title = e.firstChildElement(QStringLiteral("SectionName"));
                        // The title is read before the loop over the paragraphs, so it comes first
                        // wherever SectionName stands in the section.
                        if (!title.isNull())
                            readTitle(title, false);
                        for (const QDomElement &p : fdElements(e))
                            if (p.tagName() == QLatin1String("TextPara"))
                                readParagraph(p, false);
                    } else if (name == QLatin1String("Table")) {
                        // The number is raised even for a table without content, and before the
                        // title is read, so the caption and the table carry the same number in
                        // their names.
                        ++m_host.TableCounter();
                        const QDomElement title = e.firstChildElement(QStringLiteral("TableName"));
                        if (!title.isNull())
                            readTitle(title, true);
                        if (e.hasChildNodes())
                            readTable(e);
                    }
                } else if (m_mode == fdmBody) {
                    if (name == QLatin1String("TextPara"))
                        readParagraph(e, true);
                } else if (m_mode == fdmHead) {
                    // The panel is built once, on the first element met, so a head without
                    // elements creates none. Any element counts as read, but only the four names
                    // below set a value.
                    if (!m_panel)
                        m_panel = m_host.BuildHeadBlockAt(m_at);
                    read = true;
                    if (name == QLatin1String("DocumentName") || name == QLatin1String("DocumentDate") ||
                        name == QLatin1String("DocumentNumber") || name == QLatin1String("OrganizationName"))
                        setField(m_panel, e);
                } else if (m_mode == fdmSign && !m_inCell && name == QLatin1String("DocumentSign")) {
                    // All DocumentSign elements of one run share a single block, and each adds one
                    // row to it.
                    if (!m_panel)
                        m_panel = m_host.BuildSignBlock(0);
                    TNvPanel *row = m_host.AddSignRow(m_panel);
                    read = true;
                    for (const QDomElement &f : fdElements(e))
                        setField(row, f);
                }
            } else if (child.isComment() && m_mode == fdmBody && m_withLabels) {
                // The shared counter gives each label its own tag, such as #comment1 and then
                // #comment2. Cell readers are made with labels off, so comments inside cells leave
                // no label.
                const QString tag = QStringLiteral("#comment%1").arg(++m_host.LabelCounter());
                m_at.Label(FileLabelCaption(child.nodeValue()), 6, 7, tag);
            }
        }
        return m_mode == fdmBody ? false : read;
    }

private:
    void setField(TNvPanel *panel, const QDomElement &e)
    {
        // The field is found by tag name. If the control is neither a date nor a text edit, both
        // casts give null and the value is ignored. Line breaks are flattened first, so a value
        // arrives on a single line.
        if (!panel)
            return;
        QWidget *control = panel->FieldByName(e.tagName());
        const QString text = FlattenLineBreaks(e.text());
        if (auto *date = qobject_cast<TNvDateEdit *>(control))
            date->SetDate(ParseFreeDocDate(text.trimmed()));
        else if (auto *edit = qobject_cast<TNvCustomEdit *>(control))
            edit->setText(edit->FitToField(text));
    }

    void readTitle(const QDomElement &e, bool caption)
    {
        QString text = e.text();
        text.replace(u'\t', u' ');
        text = FlattenLineBreaks(text);
        if (text.isEmpty())
            return;
        // Mirrors the 250-character limit in section(). A longer title is inserted as ordinary
        // text from the original string, so its tabs and line breaks are still there.
        if (text.size() < 251) {
            if (caption)
                m_at.Text(text, 2, 5, true, QStringLiteral("TableCaption%1").arg(m_host.TableCounter()));
            else
                m_at.Text(text, 1, 3, true);
            m_endedWithBreak = true;
            return;
        }
        readText(e.text(), 0, 0);
    }

    void readParagraph(const QDomElement &e, bool inCell)
    {
        QString text = e.text();
        // The added break closes the paragraph, so the next text starts a new one. An empty
        // TextPara becomes a lone break, which readText turns into one empty paragraph; this is
        // how blank lines survive.
        if (!text.endsWith(u'\n'))
            text += QLatin1String("\r\n");
        int style = 0;
        if (m_host.FormatVersion() < 9) {
            const QString s = e.attribute(QStringLiteral("style"), QStringLiteral("Normal"));
            if (s.compare(QLatin1String("Bold"), Qt::CaseInsensitive) == 0)
                style = m_host.Style()->StyleWith(0, true, false);
            else if (s.compare(QLatin1String("Italic"), Qt::CaseInsensitive) == 0)
                style = m_host.Style()->StyleWith(0, false, true);
        }
        int para = 0;
        if (inCell) {
            // Alignment is stored on the cell, so all its paragraphs get the same one. A missing
            // or other value leaves the default paragraph style.
            const QDomElement cell = e.parentNode().toElement();
            const QString align = cell.attribute(QStringLiteral("align"), QStringLiteral("Left"));
            if (align == QLatin1String("Center"))
                para = m_host.Style()->ParaWith(0, Qt::AlignHCenter);
            else if (align == QLatin1String("Right"))
                para = m_host.Style()->ParaWith(0, Qt::AlignRight);
        }
        readText(text, style, para);
    }

    // Splits text into lines and tabs for the inserter. "a\tb\nc\n" gives the text a, a tab, the
    // text b, then c as a new paragraph. Each tab becomes an item of its own, which is what the
    // writer counts when it collects a run.
    void readText(const QString &text, int style, int para)
    {
        QString normal = text;
        normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normal.replace(u'\r', u'\n');
        const bool endsWithBreak = normal.endsWith(u'\n');
        QStringList lines = normal.split(u'\n');
        // A final break ends the last line and does not open another, so the empty piece split()
        // leaves behind it is removed. Empty pieces in the middle stay and become blank
        // paragraphs.
        if (endsWithBreak)
            lines.removeLast();
        if (lines.isEmpty())
            lines.append(QString());
        for (qsizetype l = 0; l < lines.size(); ++l) {
            const QString &line = lines.at(l);
            // The first line opens a paragraph only if the text before it ended with a break.
            // After the first piece of a line, start is switched off so the rest stays in the same
            // paragraph.
            bool start = l > 0 || m_endedWithBreak;
            if (line.isEmpty()) {
                m_at.Text(QString(), style, para, start);
                continue;
            }
            qsizetype from = 0;
            while (from < line.size()) {
                const qsizetype tab = line.indexOf(u'\t', from);
                if (tab == from) {
                    m_at.Tab(style, para, start);
                    ++from;
                } else {
                    const qsizetype end = tab < 0 ? line.size() : tab;
                    m_at.Text(line.mid(from, end - from), style, para, start);
                    from = end;
                }
                start = false;
            }
        }
        m_endedWithBreak = endsWithBreak;
    }

    void readTable(const QDomElement &e)
    {
        int cols = fdNumber(e, QStringLiteral("cols"), 0);
        const QList<QDomElement> head = fdElements(e.firstChildElement(QStringLiteral("TableHead")));
        const QList<QDomElement> body = fdElements(e.firstChildElement(QStringLiteral("TableBody")));
        const QList<QDomElement> foot = fdElements(e.firstChildElement(QStringLiteral("TableFoot")));
        int sum = 0;
        for (const QDomElement &row : body)
            for (const QDomElement &cell : fdElements(row))
                if (cell.tagName() == QLatin1String("TableCell") ||
                    cell.tagName() == QLatin1String("EntryCell"))
                    sum += fdNumber(cell, QStringLiteral("morecols"), 1);
        // The column count is cut when all body cells together are fewer than cols: with cols 5
        // and a single row of three cells the table gets 3 columns. Two such rows add up to 6, so
        // 5 stays.
        if (sum > 0 && sum < cols)
            cols = sum;
        if (cols <= 0 || body.isEmpty())
            return;
        // the spans are checked before anything is made
        for (const QList<QDomElement> *group : {&head, &body, &foot})
            for (const QDomElement &row : *group)
                for (const QDomElement &cell : fdElements(row)) {
                    // The results are not used. The calls are made for the exception, which would
                    // leave a half-filled table in the document if it came from readRow.
                    fdNumber(cell, QStringLiteral("morerows"), 1);
                    fdNumber(cell, QStringLiteral("morecols"), 1);
                }
        QTextTable *table = CreateTableItem(m_at, static_cast<int>(body.size()), cols,
                                            static_cast<int>(foot.size()), static_cast<int>(head.size()),
                                            QStringLiteral("Table%1").arg(m_host.TableCounter()));
        // A table ends the paragraph before it, so text after it must start a new one.
        m_endedWithBreak = true;
        int r = 0;
        int nested = 0;
        // Rows are numbered through the three groups in this order, which puts the head on top and
        // the foot at the bottom whatever their order in the XML.
        for (const QList<QDomElement> *group : {&head, &body, &foot})
            for (const QDomElement &row : *group)
                readRow(table, r++, row, false, nested);
        if (nested > 0) {
            m_host.SettleDocument();
            FlattenNestedTables(table, nested);
        }
    }

    void readRow(QTextTable *table, int r, const QDomElement &row, bool nestedTable, int &nested)
    {
        const int cols = table->columns();
        if (!row.hasChildNodes()) {
            // a row without cells: each run of own cells becomes one cell
            int c = 0;
            while (c < cols) {
                // Skips positions covered by cells merged from rows above; the run then grows
                // until it meets such a cell or one that reaches into the next row. With four
                // columns and column 1 covered, column 0 stays alone and columns 2 and 3 are
                // merged.
                while (c < cols && (table->cellAt(r, c).row() != r || table->cellAt(r, c).column() != c))
                    ++c;
                int end = c;
                while (end < cols && table->cellAt(r, end).row() == r &&
                       table->cellAt(r, end).column() == end && table->cellAt(r, end).rowSpan() == 1)
                    ++end;
                if (end - c > 1)
                    table->mergeCells(r, c, 1, end - c);
                // When no run was found, end equals c, so at least one step is taken to keep the
                // loop from standing still.
                c = qMax(end, c + 1);
            }
            return;
        }
        int position = 0;
        for (const QDomElement &e : fdElements(row)) {
            const bool entry = e.tagName() == QLatin1String("EntryCell");
            // An EntryCell inside a nested table is skipped, which limits nesting to one level.
            if (e.tagName() != QLatin1String("TableCell") && !(entry && !nestedTable))
                continue;
            int c = position;
            // The cell goes to the first column not covered from above. If the first cell of the
            // row before spans two rows, the first cell here lands in column 1. Cells that find no
            // free column are dropped.
            while (c < cols && (table->cellAt(r, c).row() != r || table->cellAt(r, c).column() != c))
                ++c;
            if (c >= cols)
                continue;
            const int rowSpan = qMax(1, fdNumber(e, QStringLiteral("morerows"), 1));
            const int colSpan = qMax(1, fdNumber(e, QStringLiteral("morecols"), 1));
            const QString valign = e.attribute(QStringLiteral("valign"), QStringLiteral("Top")).toLower();
            // Spans are cut to the edge of the table: in three columns, a cell at index 2 with a
            // span of 2 keeps one column. The merge comes before the cell is fetched and filled,
            // so the content goes into the final cell.
            if (rowSpan > 1 || colSpan > 1)
                table->mergeCells(r, c, qMin(rowSpan, table->rows() - r), qMin(colSpan, cols - c));
            const QTextTableCell cell = table->cellAt(r, c);
            RVSetCellVAlign(cell, valign == QLatin1String("middle")   ? Qt::AlignVCenter
                                  : valign == QLatin1String("bottom") ? Qt::AlignBottom
                                  : valign == QLatin1String("top")    ? Qt::AlignTop
                                                                      : Qt::Alignment());
            RVClearCell(table, r, c);
            TRVInserter into(table->cellAt(r, c), m_at.Style());
            if (entry) {
                // Only the table is read from an EntryCell. The empty TextPara that writeRow adds
                // beside it is passed over, so it does not return as an extra line.
                const QDomElement entryTable = e.firstChildElement(QStringLiteral("EntryTable"));
                if (!entryTable.isNull() && entryTable.hasChildNodes() && readNestedTable(entryTable, into))
                    ++nested;
            } else {
                TFreeDocReader cellReader(m_host, fdmBody, true, false, into);
                cellReader.Run(e, 0, e.childNodes().count() - 1);
            }
            into.Finish();
            position = c + colSpan;
        }
    }

    // Answers whether a table was made, and only then does the caller count it for
    // FlattenNestedTables. The column count follows the same rule as in readTable, and without
    // rows or columns nothing is inserted.
    bool readNestedTable(const QDomElement &e, TRVInserter &into)
    {
        int cols = fdNumber(e, QStringLiteral("cols"), 0);
        const QList<QDomElement> rows = fdElements(e);
        int sum = 0;
        for (const QDomElement &row : rows)
            for (const QDomElement &cell : fdElements(row))
                if (cell.tagName() == QLatin1String("TableCell") ||
                    cell.tagName() == QLatin1String("EntryCell"))
                    sum += fdNumber(cell, QStringLiteral("morecols"), 1);
        if (sum > 0 && sum < cols)
            cols = sum;
        if (cols <= 0 || rows.isEmpty())
            return false;
        const int n = ++m_host.TableCounter();
        QTextTable *table = CreateTableItem(into, static_cast<int>(rows.size()), cols, 0, 0,
                                            QStringLiteral("Table%1").arg(n));
        // readRow needs a counter, but it ignores EntryCell at this level, so the value stays
        // zero.
        int unused = 0;
        for (int r = 0; r < rows.size(); ++r)
            readRow(table, r, rows.at(r), true, unused);
        return true;
    }

    TFreeDocHost &m_host;
    int m_mode;
    bool m_inCell;
    bool m_withLabels;
    TRVInserter &m_at;
    TNvPanel *m_panel = nullptr;
    // True at the start so that the first text opens a paragraph; afterwards it carries the end of
    // one text over to the beginning of the next.
    bool m_endedWithBreak = true;
};

} // namespace

// Walks all descendants and throws EZRNError on the first count that is not a whole number. It
// goes down into nested tables, which the check in readTable does not reach. The numbers of the
// passed element itself are not tested.
void FreeDocCheckNumbers(const QDomElement &element)
{
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.tagName();
        if (name == QLatin1String("Table") || name == QLatin1String("EntryTable"))
            fdNumber(e, QStringLiteral("cols"), 0);
        if (name == QLatin1String("TableCell") || name == QLatin1String("EntryCell")) {
            fdNumber(e, QStringLiteral("morerows"), 1);
            fdNumber(e, QStringLiteral("morecols"), 1);
        }
        FreeDocCheckNumbers(e);
    }
}

bool FreeDocReadNodes(TFreeDocHost &host, int mode, bool inCell, bool withLabels, int first, int last,
                      int &insertAt, const QDomNode &node, TRVInserter &at)
{
    // insertAt moves on by as many items as the inserter gained. If reading throws, the last step
    // is not reached and the caller's position stays as it was.
    const int before = at.Count();
    const bool answer = TFreeDocReader(host, mode, inCell, withLabels, at).Run(node, first, last);
    insertAt += at.Count() - before;
    return answer;
}

// ---- merging the controller's text ----

void MergeControllerXml(QDomDocument &built, const QDomDocument &controllerDoc, QString *text)
{
    // Changes the built document in place and always writes its text at the end, even when there
    // was nothing to merge, so text must not be null.
    const QDomElement theirs = controllerDoc.documentElement();
    QDomElement ours = built.documentElement();
    if (!theirs.isNull() && theirs.hasChildNodes() && !ours.isNull()) {
        const QDomNamedNodeMap attributes = theirs.attributes();
        // The root attributes are replaced as a set, but only if the controller has some;
        // otherwise ours stay.
        if (attributes.count() > 0) {
            // The map is fetched again on each pass and shrinks as attributes go, so the first one
            // is removed until none is left.
            while (ours.attributes().count() > 0)
                ours.removeAttributeNode(ours.attributes().item(0).toAttr());
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr a = attributes.item(i).toAttr();
                ours.setAttribute(a.name(), a.value());
            }
        }
        const QDomElement theirId = theirs.firstChildElement(QStringLiteral("DocumentID"));
        QDomElement ourId = ours.firstChildElement(QStringLiteral("DocumentID"));
        if (!theirId.isNull() && !ourId.isNull()) {
            // Our identifier is emptied before the other is copied, so an empty one from the
            // controller leaves ours empty.
            while (ourId.hasChildNodes())
                ourId.removeChild(ourId.firstChild());
            if (!theirId.text().isEmpty())
                ourId.appendChild(built.createTextNode(theirId.text()));
        }
        const QDomElement theirHead = theirs.firstChildElement(QStringLiteral("DocumentHead"));
        QDomElement ourHead = ours.firstChildElement(QStringLiteral("DocumentHead"));
        if (!theirHead.isNull() && !ourHead.isNull() && ourHead.hasChildNodes()) {
            // Only the order comes from the controller; our values stay. next marks the first
            // child not yet placed. With ours A, B, C and theirs C, A, C is moved before A, then A
            // is already in place and next goes to B, giving C, A, B. Elements the controller does
            // not name stay at the end in their own order.
            QDomNode next = ourHead.firstChild();
            for (const QDomElement &t : fdElements(theirHead)) {
                QDomElement match = ourHead.firstChildElement(t.tagName());
                // only what is still behind the ordered part moves
                bool behind = false;
                // A name repeated by the controller finds the same element again, already placed.
                // Without this test it would be pulled out of the ordered part and moved back.
                for (QDomNode n = next; !n.isNull(); n = n.nextSibling())
                    if (n == match)
                        behind = true;
                if (match.isNull() || !behind)
                    continue;
                if (match == next) {
                    next = next.nextSibling();
                    continue;
                }
                // Inserting a node that is already in the tree moves it, so no copy is left at the
                // old place.
                ourHead.insertBefore(match, next);
            }
        }
        // the k-th sign row of the document takes the k-th of the controller
        QDomElement theirSign = theirs.firstChildElement(QStringLiteral("DocumentSign"));
        // Rows are paired by position until either side runs out. An empty row of ours is skipped
        // but still uses up its partner, because both sides advance together.
        for (QDomElement sign = ours.firstChildElement(QStringLiteral("DocumentSign"));
             !sign.isNull() && !theirSign.isNull();
             sign = sign.nextSiblingElement(QStringLiteral("DocumentSign")),
                         theirSign = theirSign.nextSiblingElement(QStringLiteral("DocumentSign"))) {
            if (!sign.hasChildNodes())
                continue;
            QDomNode next = sign.firstChild();
            for (const QDomElement &t : fdElements(theirSign)) {
                QDomElement match;
                // The search starts at next, so a repeated tag takes the next unplaced element and
                // not one already handled. A field we do not have is not added.
                for (QDomNode n = next; !n.isNull(); n = n.nextSibling())
                    if (n.isElement() && n.toElement().tagName() == t.tagName()) {
                        match = n.toElement();
                        break;
                    }
                if (match.isNull())
                    continue;
                // Here the value is taken over as well as the order, unlike in the head. An empty
                // field of the controller empties ours.
                while (match.hasChildNodes())
                    match.removeChild(match.firstChild());
                if (!t.text().isEmpty())
                    match.appendChild(built.createTextNode(t.text()));
                if (match == next)
                    next = next.nextSibling();
                else
                    sign.insertBefore(match, next);
            }
        }
    }
    *text = FreeDocText(built);
}
