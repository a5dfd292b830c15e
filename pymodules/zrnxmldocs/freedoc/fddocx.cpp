// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fddocx.h"

#include "platform/error/zrnerror.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QTextTable>

#include <memory>

namespace {

// Turns the parts of a Word package into the items of an editor in two passes. The parser walks
// the document XML once, front to back, and builds blocks of formatted pieces and tables; the
// writer then walks those blocks and inserts them through a TRVInserter. Each parsing routine is
// entered just after its element's start tag and reads on to the matching end tag, since all of
// them share one stream reader. The editor is cleared after parsing has succeeded, so a file that
// fails to parse leaves its content as it was.
struct TDxPiece
{
    // A line break is a piece of its own whose text is a single "\n"; the writer tests for exactly
    // that.
    QString Text; // one tab when Tab
    bool Tab = false;
    bool Bold = false;
    bool Italic = false;
    int Size = 0; // points; 0 the base size
    QString Font;
};

// Declared ahead because blocks, tables and cells contain one another; a shared_ptr can hold the
// type before it is complete.
struct TDxTable;

struct TDxBlock
{
    QList<TDxPiece> Pieces;
    Qt::Alignment Align = Qt::AlignLeft;
    bool Title = false;
    // Set for a table block, whose other fields then keep their defaults; the writer looks at this
    // pointer first.
    std::shared_ptr<TDxTable> Table;
};

struct TDxCell
{
    int Span = 1;
    QString Merge; // "restart", "continue" or empty
    int RowSpan = 1;
    QList<TDxBlock> Blocks;
};

struct TDxTable
{
    // Counted from the w:gridCol elements; the writer widens it when a row needs more columns.
    int GridColumns = 0;
    QList<QList<TDxCell>> Rows;
};

// A switch element without a value counts as on: a bare w:b gives true, w:val="0" gives false.
bool dxOn(const QXmlStreamAttributes &a)
{
    const QStringView v = a.value(QLatin1String("w:val"));
    return v.isEmpty() || (v != u"0" && v != u"false" && v != u"off");
}

class TDxParser
{
public:
    // The numbering and the styles must be read before Body() runs, because paragraph() looks up
    // list formats and heading ids as it goes. Empty data leaves the tables empty: list items then
    // get the bullet and no paragraph is a title.
    TDxParser(const QByteArray &document, const QByteArray &numbering, const QByteArray &styles,
              const TFdDocxOptions &options)
        : m_xml(document), m_options(options)
    {
        readNumbering(numbering);
        readStyles(styles);
    }

    // A document without w:body gives an empty list. Reading stops at the end of the body, so
    // malformed XML is reported as EZRNError when it lies before that point.
    QList<TDxBlock> Body()
    {
        QList<TDxBlock> blocks;
        while (!m_xml.atEnd()) {
            if (m_xml.readNext() == QXmlStreamReader::StartElement && m_xml.qualifiedName() == u"w:body") {
                blocks = container(QStringLiteral("w:body"));
                break;
            }
        }
        if (m_xml.hasError())
            throw EZRNError(QStringLiteral("текст документа повреждён (%1)").arg(m_xml.errorString()));
        return blocks;
    }

private:
    // The paragraphs and tables up to the end of the element `end`.
    QList<TDxBlock> container(const QString &end)
    {
        QList<TDxBlock> blocks;
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::EndElement && m_xml.qualifiedName() == end)
                break;
            // Other elements are not skipped but entered, so paragraphs and tables inside a
            // wrapper element are found too.
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (m_xml.qualifiedName() == u"w:p")
                blocks.append(paragraph());
            else if (m_xml.qualifiedName() == u"w:tbl") {
                TDxBlock b;
                b.Table = table();
                blocks.append(b);
            }
        }
        return blocks;
    }

    // Reads paragraph properties and runs in one flat loop. The flag inRun tells a run's own w:b
    // or w:sz from the ones in the paragraph's properties, which describe the paragraph mark and
    // must not format the text.
    TDxBlock paragraph()
    {
        TDxBlock block;
        QString style;
        int level = -1;
        QString numId;
        TDxPiece run;
        bool inRun = false;
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            // A view into the reader, valid until the next read; after a branch has read further
            // it must not be used again.
            const QStringView name = m_xml.qualifiedName();
            if (token == QXmlStreamReader::EndElement) {
                if (name == u"w:p")
                    break;
                if (name == u"w:r")
                    inRun = false;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = m_xml.attributes();
            if (name == u"w:pStyle") {
                style = a.value(QLatin1String("w:val")).toString();
            } else if (name == u"w:jc") {
                const QStringView v = a.value(QLatin1String("w:val"));
                // Justified text ("both") and unknown values fall back to left, while "end" is
                // taken as right.
                block.Align = v == u"center"                 ? Qt::AlignHCenter
                              : v == u"right" || v == u"end" ? Qt::AlignRight
                                                             : Qt::AlignLeft;
            } else if (name == u"w:ilvl") {
                level = a.value(QLatin1String("w:val")).toInt();
            } else if (name == u"w:numId") {
                numId = a.value(QLatin1String("w:val")).toString();
            } else if (name == u"w:r") {
                // Formatting starts afresh with each run; the properties collected in it are
                // copied into every piece that follows in the same run.
                run = TDxPiece();
                inRun = true;
            } else if (inRun && name == u"w:b") {
                run.Bold = dxOn(a);
            } else if (inRun && name == u"w:i") {
                run.Italic = dxOn(a);
            } else if (inRun && name == u"w:sz") {
                // The file gives half-points: 24 becomes 12, and 21 becomes 10 by integer
                // division.
                run.Size = a.value(QLatin1String("w:val")).toInt() / 2;
            } else if (inRun && name == u"w:rFonts") {
                // A run whose w:rFonts has no w:ascii leaves the name empty, which the writer
                // takes as the base font.
                run.Font = a.value(QLatin1String("w:ascii")).toString();
            } else if (inRun && name == u"w:t") {
                TDxPiece piece = run;
                // Moves the reader to the end tag of w:t, so the loop does not meet the text
                // again.
                piece.Text = m_xml.readElementText();
                if (!piece.Text.isEmpty())
                    block.Pieces.append(piece);
            } else if (inRun && name == u"w:tab") {
                // The inRun test matters here: w:tab inside the paragraph's properties defines a
                // tab stop and is no character.
                TDxPiece piece = run;
                piece.Tab = true;
                block.Pieces.append(piece);
            } else if (inRun && (name == u"w:br" || name == u"w:cr")) {
                TDxPiece piece = run;
                piece.Text = QStringLiteral("\n");
                block.Pieces.append(piece);
            } else if (name == u"w:pPrChange" || name == u"w:rPrChange" || name == u"w:del") {
                // Tracked changes hold the former properties and the deleted content. Entering
                // them would let an old w:jc or w:pStyle overwrite the current one.
                m_xml.skipCurrentElement();
            }
        }
        // A numId of 0 is how a paragraph switches off the numbering of its style.
        if (!numId.isEmpty() && numId != u"0") {
            // Without w:ilvl the level is still -1 and counts as the top level.
            const int lvl = qMax(0, level);
            QString lead;
            if (m_options.BulletIndent)
                lead += QChar(m_options.BulletIndent);
            if (m_options.LevelIndent)
                lead += QString(lvl, QChar(m_options.LevelIndent));
            // With the default options a bullet on level 1 gives " * ": no bullet indent, one
            // space for the level, the character 42, one space before the text.
            lead += marker(numId, lvl);
            if (m_options.TextIndent)
                lead += QChar(m_options.TextIndent);
            // The marker takes the formatting of the first piece. That piece may be a tab, so the
            // flag is cleared, or the writer would insert a tab in place of the marker.
            TDxPiece piece = block.Pieces.isEmpty() ? TDxPiece() : block.Pieces.first();
            piece.Tab = false;
            piece.Text = lead;
            block.Pieces.prepend(piece);
        }
        // Checked after the marker is added, so an empty heading paragraph is a title when it is
        // numbered and a plain blank line otherwise.
        block.Title = m_options.Titles && m_headings.contains(style) && !block.Pieces.isEmpty();
        return block;
    }

    // Nested tables are consumed inside cell(), so the grid columns, rows and end tag met here
    // belong to this table.
    std::shared_ptr<TDxTable> table()
    {
        auto table = std::make_shared<TDxTable>();
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            const QStringView name = m_xml.qualifiedName();
            if (token == QXmlStreamReader::EndElement && name == u"w:tbl")
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (name == u"w:gridCol") {
                ++table->GridColumns;
            } else if (name == u"w:tr") {
                table->Rows.append(QList<TDxCell>());
            } else if (name == u"w:tc" && !table->Rows.isEmpty()) {
                table->Rows.last().append(cell());
            }
        }
        return table;
    }

    TDxCell cell()
    {
        TDxCell cell;
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            const QStringView name = m_xml.qualifiedName();
            if (token == QXmlStreamReader::EndElement && name == u"w:tc")
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (name == u"w:gridSpan") {
                // A missing or unreadable number converts to 0 and is raised to 1, since the
                // writer adds up spans to find the columns.
                cell.Span = qMax(1, m_xml.attributes().value(QLatin1String("w:val")).toInt());
            } else if (name == u"w:vMerge") {
                const QString v = m_xml.attributes().value(QLatin1String("w:val")).toString();
                // A w:vMerge without a value continues the merge from above.
                cell.Merge = v.isEmpty() ? QStringLiteral("continue") : v;
            } else if (name == u"w:p") {
                cell.Blocks.append(paragraph());
            } else if (name == u"w:tbl") {
                TDxBlock b;
                b.Table = table();
                cell.Blocks.append(b);
            }
        }
        return cell;
    }

    // Gives the list marker and, for a numbered level, advances its counter, so it must be called
    // once for each list paragraph and in document order.
    QString marker(const QString &numId, int level)
    {
        const QString format =
            m_formats.value(m_abstractOf.value(numId)).value(level, QStringLiteral("bullet"));
        // Every other format, letters and roman numerals included, is written as a decimal number
        // with a full stop.
        if (format == u"bullet" || format == u"none")
            return QString(QChar(m_options.Bullet ? m_options.Bullet : 42));
        // Counters belong to the numId, so two lists that share one abstract definition count
        // separately. The slash also keeps list 1 from matching the keys of list 12.
        const QString key = numId + u'/' + QString::number(level);
        // A new key starts from 0, so the first item is 1. Items on levels 0, 1, 1, 0, 1 give 1.
        // 1. 2. 2. 1.
        const int n = ++m_counters[key];
        // a higher level starts its numbering again
        for (auto it = m_counters.begin(); it != m_counters.end(); ++it)
            if (it.key().startsWith(numId + u'/') && it.key().section(u'/', 1).toInt() > level)
                it.value() = 0;
        return QString::number(n) + u'.';
    }

    void readNumbering(const QByteArray &data)
    {
        QXmlStreamReader xml(data);
        QString abstract;
        int level = 0;
        QString num;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = xml.qualifiedName();
            const QXmlStreamAttributes a = xml.attributes();
            if (name == u"w:abstractNum") {
                abstract = a.value(QLatin1String("w:abstractNumId")).toString();
            } else if (name == u"w:lvl") {
                level = a.value(QLatin1String("w:ilvl")).toInt();
            } else if (name == u"w:numFmt" && !abstract.isEmpty()) {
                m_formats[abstract].insert(level, a.value(QLatin1String("w:val")).toString());
            } else if (name == u"w:num") {
                num = a.value(QLatin1String("w:numId")).toString();
                // From here on the w:num elements follow; with the id cleared, a w:numFmt inside a
                // level override cannot change the abstract definition read last.
                abstract.clear();
            } else if (name == u"w:abstractNumId" && !num.isEmpty()) {
                m_abstractOf.insert(num, a.value(QLatin1String("w:val")).toString());
            }
        }
    }

    // Paragraphs refer to a style by its id, so the ids are collected, though the test is made on
    // the style's name.
    void readStyles(const QByteArray &data)
    {
        QXmlStreamReader xml(data);
        QString id;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.qualifiedName() == u"w:style") {
                id = xml.attributes().value(QLatin1String("w:styleId")).toString();
            } else if (xml.qualifiedName() == u"w:name" && !id.isEmpty()) {
                // Lower case makes "Heading 1" and "heading 1" match the same prefix.
                const QString label = xml.attributes().value(QLatin1String("w:val")).toString().toLower();
                if (label.startsWith(u"heading") || label == u"title" || label.startsWith(u"заголовок"))
                    m_headings.insert(id);
            }
        }
    }

    QXmlStreamReader m_xml;
    TFdDocxOptions m_options;
    QHash<QString, QHash<int, QString>> m_formats; // abstract id -> level -> format
    QHash<QString, QString> m_abstractOf;
    // "numId/level" -> the number given last; 0 after a reset.
    QHash<QString, int> m_counters;
    QSet<QString> m_headings;
};

// ---- into the editor ----

class TDxWriter
{
public:
    explicit TDxWriter(TRVStyle *style) : m_style(style) {}

    // Calls itself through table() for the blocks of each cell; inCell is then true and turns
    // titles into ordinary paragraphs.
    void Blocks(const QList<TDxBlock> &blocks, TRVInserter &at, bool inCell)
    {
        for (const TDxBlock &b : blocks) {
            if (b.Table)
                table(*b.Table, at);
            else
                paragraph(b, at, inCell);
        }
    }

private:
    // Starts from a copy of text style 0, so whatever the run does not set stays as in the base
    // style.
    int textStyle(const TDxPiece &piece)
    {
        if (!piece.Bold && !piece.Italic && piece.Size == 0 && piece.Font.isEmpty())
            return 0;
        TRVTextStyle s = m_style->TextStyles.at(0);
        s.Bold = piece.Bold;
        s.Italic = piece.Italic;
        if (piece.Size > 0)
            s.Size = piece.Size;
        if (!piece.Font.isEmpty())
            s.Family = piece.Font;
        return m_style->FindOrAddTextStyle(s);
    }

    void paragraph(const TDxBlock &b, TRVInserter &at, bool inCell)
    {
        if (b.Title && !inCell) {
            // A title is inserted as one item: tabs and breaks become spaces and the run
            // formatting is dropped. "Part", "\n", "One" gives "Part One".
            QString text;
            for (const TDxPiece &p : b.Pieces)
                text += p.Tab ? QStringLiteral(" ") : QString(p.Text).replace(u'\n', u' ');
            at.Text(text, 1, 3, true);
            return;
        }
        const int para = b.Align == Qt::AlignLeft ? 0 : m_style->ParaWith(0, b.Align);
        // An empty paragraph still inserts an empty item, otherwise blank lines would vanish.
        if (b.Pieces.isEmpty()) {
            at.Text(QString(), 0, para, true);
            return;
        }
        bool start = true;
        for (const TDxPiece &p : b.Pieces) {
            const int style = textStyle(p);
            if (p.Tab) {
                at.Tab(style, para, start);
            } else if (p.Text == u"\n") {
                // An empty item opens the next line, and the piece after it continues that line
                // because start is false by then.
                at.Text(QString(), style, para, true);
                start = false;
                continue;
            } else {
                at.Text(p.Text, style, para, start);
            }
            start = false;
        }
    }

    // Works in three steps: the starting column of each cell, the table itself, then merging and
    // filling cell by cell. Spans of 2 and 1 in a row give columns 0 and 2 and a width of 3.
    void table(const TDxTable &t, TRVInserter &at)
    {
        // the grid: each cell's column, its spans across rows from the merges that continue it
        QList<QList<int>> columnOf;
        int width = t.GridColumns;
        for (const auto &row : t.Rows) {
            QList<int> columns;
            int c = 0;
            for (const TDxCell &cell : row) {
                columns.append(c);
                c += cell.Span;
            }
            width = qMax(width, c);
            columnOf.append(columns);
        }
        if (t.Rows.isEmpty() || width == 0)
            return;
        QTextTable *table = CreateTableItem(at, static_cast<int>(t.Rows.size()), width, 0, 0);
        for (int r = 0; r < t.Rows.size(); ++r)
            for (int i = 0; i < t.Rows.at(r).size(); ++i) {
                const TDxCell &cell = t.Rows.at(r).at(i);
                // The place is covered by the merge of the restarting cell above; the content of
                // this cell is not inserted.
                if (cell.Merge == u"continue")
                    continue;
                const int column = columnOf.at(r).at(i);
                // Counts the rows directly below whose cell starts at the same column and
                // continues the merge; the first row without one ends the span.
                int rows = 1;
                if (cell.Merge == u"restart")
                    for (int below = r + 1; below < t.Rows.size(); ++below) {
                        const qsizetype k = columnOf.at(below).indexOf(column);
                        if (k < 0 || t.Rows.at(below).at(k).Merge != u"continue")
                            break;
                        ++rows;
                    }
                const int span = qMin(cell.Span, width - column);
                // Merging comes before filling, while the cells being joined are still empty,
                // because mergeCells also joins their contents.
                if (rows > 1 || span > 1)
                    table->mergeCells(r, column, rows, span);
                TRVInserter into(table->cellAt(r, column), m_style);
                Blocks(cell.Blocks, into, true);
            }
    }

    TRVStyle *m_style;
};

} // namespace

// On failure the reason is written to error unchecked, so the pointer must not be null; on success
// it is left untouched.
bool ReadDocxIntoEditor(const QString &fileName, TRichViewEdit *editor, const TFdDocxOptions &options,
                        QString *error)
{
    QByteArray document;
    QByteArray numbering;
    QByteArray styles;
    QList<TDxBlock> blocks;
    try {
        if (!zipfile::ReadEntry(fileName, QStringLiteral("word/document.xml"), document)) {
            *error = QStringLiteral("В файле %1 нет текста документа Word")
                         .arg(QDir::toNativeSeparators(fileName));
            return false;
        }
        // The results are ignored here: both parts are optional, and without them the text still
        // loads.
        zipfile::ReadEntry(fileName, QStringLiteral("word/numbering.xml"), numbering);
        zipfile::ReadEntry(fileName, QStringLiteral("word/styles.xml"), styles);
        blocks = TDxParser(document, numbering, styles, options).Body();
    } catch (const EZRNError &e) {
        *error = QStringLiteral("Файл %1 не является документом Word 2007 или выше: %2")
                     .arg(QDir::toNativeSeparators(fileName), e.message());
        return false;
    }
    editor->ClearAll();
    QTextCursor edit(editor->document());
    // One edit block makes all insertions a single step of the document; Finish() is called before
    // it closes so that its work belongs to the same step.
    edit.beginEditBlock();
    TRVInserter at(editor->document(), editor->Style(), 0);
    TDxWriter(editor->Style()).Blocks(blocks, at, false);
    at.Finish();
    edit.endEditBlock();
    return true;
}
