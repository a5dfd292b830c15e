// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdexcel.h"

#include "exchange/excel/importworkbook.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QTextTable>

#include <memory>

namespace {

// Blanks count as empty here, so a cell holding only spaces passes. TFdxPlan::TCell::Empty() is
// stricter and accepts only text of zero length or NoText.
bool fdxBlank(const TWorkbookCell &cell)
{
    return cell.Text.trimmed().isEmpty();
}

// One cell of a row as the import lays it out: its column (from the
// range's first), spans and the sheet cell.
struct TFdxCell
{
    int Column = 0;
    int RowSpan = 1;
    int ColumnSpan = 1;
    // Points at the object grid.Cell() refers to; no cell is copied, so laid-out rows and the
    // plans built from them must not outlive the grid.
    const TWorkbookCell *Source = nullptr;
    bool NoText = false; // a joined run of empty cells
};

// Result of fdxLayRow for one sheet row. Cells can be an empty list when areas from rows above
// cover the whole width, and that alone does not set Empty. Empty rows may still carry cells,
// because the callers decide by mode whether to drop, split on or keep them.
struct TFdxRow
{
    QList<TFdxCell> Cells;
    bool Empty = false;
};

// The cells of one sheet row under the rules of empty cells: a run of
// empty cells (nothing or blanks, no merged area) that reaches the row's end
// is counted; it covers the whole row for an empty row, and with joining it
// becomes one cell.
TFdxRow fdxLayRow(const TWorkbookGrid &grid, int sheetRow, int firstColumn, int columns, int rowsLeft,
                  bool join, int mode)
{
    TFdxRow row;
    // where the trailing run of empty cells starts
    int trailing = columns;
    // Walks from the right edge to the first cell that is merged or has text. With 5 columns and
    // text only in the first two, trailing ends at 2; a full last cell leaves it at 5, and a row
    // of unmerged blanks brings it to 0.
    while (trailing > 0) {
        const int column = firstColumn + trailing - 1;
        const TWorkbookArea a = grid.AreaAt(sheetRow, column);
        if (a.RowSpan > 1 || a.ColumnSpan > 1 || !fdxBlank(grid.Cell(sheetRow, column)))
            break;
        --trailing;
    }
    for (int c = 0; c < columns;) {
        const int column = firstColumn + c;
        const TWorkbookArea area = grid.AreaAt(sheetRow, column);
        // AreaAt gives the area covering this place, so only the area's top left place yields a
        // cell. Without the check a merged area would be laid out again for each place it covers.
        if (area.Row != sheetRow || area.Column != column) {
            ++c; // covered by an area that starts above or to the left
            continue;
        }
        TFdxCell cell;
        cell.Column = c;
        // Spans are cut to the rows left and the columns left, since an area may reach past the
        // imported range. The callers index by these spans, so they must stay within the range.
        cell.RowSpan = std::clamp(area.RowSpan, 1, std::max(1, rowsLeft));
        cell.ColumnSpan = std::clamp(area.ColumnSpan, 1, columns - c);
        cell.Source = &grid.Cell(sheetRow, column);
        // A blank cell as wide as the range makes the row empty in all modes, merged or not. This
        // includes mode 2 and a range of a single column, where the branch below is not reached.
        if (c == 0 && cell.ColumnSpan == columns && fdxBlank(*cell.Source)) {
            // The cell keeps its own spans and is not turned into a joined one.
            row.Empty = true;
        } else if (cell.RowSpan == 1 && cell.ColumnSpan == 1 && (join || mode != 2) && c >= trailing) {
            // A trailing run that begins at column 0 is the whole row. In mode 2 without joining
            // this branch is not entered, so a row of several separate blank cells is not marked
            // empty and is kept like a row with data.
            if (c == 0)
                row.Empty = true;
            if (join) {
                // One cell takes over the rest of the row: with 5 columns and trailing at 2 it
                // gets span 3, and the step below then moves c to 5 and ends the loop.
                cell.ColumnSpan = columns - c;
                cell.NoText = true;
            }
        }
        row.Cells.append(cell);
        c += cell.ColumnSpan;
    }
    return row;
}

// ---- the converter ----

class TFdxConverter
{
public:
    // Thin typed access to the Python converter: each method forwards to one converter method by
    // name, and nodes travel as TPyObject values wrapped in QVariant. No state is kept here
    // besides the converter object.
    explicit TFdxConverter(const TPyObject &converter) : m_c(converter) {}

    TPyObject Root(const QString &name) const { return m_c.callMethod(QStringLiteral("addRoot"), {name}); }
    TPyObject Node(const QString &name, const TPyObject &parent) const
    {
        return m_c.callMethod(QStringLiteral("addNode"), {name, QVariant::fromValue(parent)});
    }
    void Data(const QString &name, const QString &text, const TPyObject &parent) const
    {
        m_c.callMethod(QStringLiteral("addDataNode"), {name, text, QVariant::fromValue(parent)});
    }
    void Attr(const TPyObject &node, const QString &name, const QString &value) const
    {
        m_c.callMethod(QStringLiteral("set_Attr"), {QVariant::fromValue(node), name, value});
    }
    bool HasAttr(const TPyObject &node, const QString &name) const
    {
        return m_c.callMethod(QStringLiteral("hasAttr"), {QVariant::fromValue(node), name}).isTrue();
    }
    // The callers take zero or less as "no limit".
    int MaxLen(const QString &name) const
    {
        return static_cast<int>(m_c.callMethod(QStringLiteral("getMaxLen"), {name}).toVariant().toLongLong());
    }
    const TPyObject &Object() const { return m_c; }

private:
    TPyObject m_c;
};

// Writes one sheet as Table nodes through the converter. It holds references to the converter
// wrapper and the grid, so both must live through Write(). It is filled by aggregate
// initialization, so the order of the fields matters to the caller.
struct TFdxSheetWriter
{
    const TFdxConverter &Out;
    const TWorkbookGrid &Grid;
    TPyObject Body;
    bool Defaults;
    bool Join;
    // What happens to an empty row after the first written one: 0 drops it, 1 ends the table
    // there, 2 keeps it. Empty rows before the first written one are dropped in all three modes.
    int Mode;

    // Places the sheet's name, then walks the rows once. Table and body nodes are made on demand,
    // so setting both handles back to null is all it takes to begin a new table.
    void Write(const QString &sheetName)
    {
        const int firstRow = Grid.FirstRow();
        const int firstColumn = Grid.FirstColumn();
        const int columns = Grid.ColumnCount();
        const QString name = FdSheetCaption(sheetName);
        TPyObject table;
        const int maxLen = name.isEmpty() ? 0 : Out.MaxLen(QStringLiteral("TableName"));
        // A name over the limit cannot be a TableName, so it becomes a section: the first wrapped
        // line is the title and the others are paragraphs. The table is then left null and the row
        // loop makes it without a name.
        if (!name.isEmpty() && name.size() > maxLen && maxLen > 0) {
            const QStringList lines = FdWrapText(name, maxLen);
            const TPyObject section =
                Out.Node(QStringLiteral("TextSection"), Body.callMethod(QStringLiteral("parent")));
            Out.Data(QStringLiteral("SectionName"), lines.value(0), section);
            for (qsizetype i = 1; i < lines.size(); ++i)
                Out.Data(QStringLiteral("TextPara"), lines.at(i), section);
        } else if (!name.isEmpty()) {
            table = Out.Node(QStringLiteral("Table"), Body);
            Out.Data(QStringLiteral("TableName"), name, table);
        }
        TPyObject tableBody;
        int position = 0; // the row's position in its group
        for (int r = firstRow; r <= Grid.LastRow(); ++r) {
            // The missing "cols" attribute marks a table made above only for its name, whose
            // columns are still undeclared. A null table is the other case: no name was written
            // into one, or a split has just happened.
            if (table.isNull() || !Out.HasAttr(table, QStringLiteral("cols"))) {
                if (table.isNull())
                    table = Out.Node(QStringLiteral("Table"), Body);
                Out.Attr(table, QStringLiteral("cols"), QString::number(columns));
                // Names the columns C1 to Cn; namest and nameend in writeCell refer to these
                // names, so both must use the same numbering from 1.
                for (int c = 1; c <= columns; ++c)
                    Out.Data(QStringLiteral("ColumnSpec"), QStringLiteral("C%1").arg(c), table);
            }
            if (tableBody.isNull())
                tableBody = Out.Node(QStringLiteral("TableBody"), table);
            const TFdxRow row = fdxLayRow(Grid, r, firstColumn, columns, Grid.LastRow() - r + 1, Join, Mode);
            // At position 0 there is nothing to separate, so leading empty rows, and further ones
            // right after a split, are skipped without starting yet another table.
            if (row.Empty && (Mode == 1 || position == 0)) {
                if (position > 0) {
                    // the next group: a new table and body from this row on (the row itself skipped)
                    table = TPyObject();
                    tableBody = TPyObject();
                    position = 0;
                }
                continue;
            }
            if (row.Empty && Mode == 0)
                continue;
            TPyObject rowNode;
            for (const TFdxCell &cell : row.Cells) {
                // The row node is made with its first cell, so a row fully covered by areas from
                // above writes no TableRow, though it still counts in position.
                if (rowNode.isNull())
                    rowNode = Out.Node(QStringLiteral("TableRow"), tableBody);
                writeCell(Out.Node(QStringLiteral("TableCell"), rowNode), cell);
            }
            ++position;
        }
    }

    // Writes the attributes and paragraphs of one cell. Without Defaults, an attribute is written
    // only where it differs from a plain cell: spans of 1, top and left alignment are left out.
    void writeCell(const TPyObject &node, const TFdxCell &cell) const
    {
        const QString text = cell.NoText || !cell.Source ? QString() : CleanControlChars(cell.Source->Text);
        // The value is the full number of rows covered, not the extra ones, which is why an
        // unmerged cell gets 1 as its default; morecols below counts the same way.
        if (cell.RowSpan > 1)
            Out.Attr(node, QStringLiteral("morerows"), QString::number(cell.RowSpan));
        else if (Defaults)
            Out.Attr(node, QStringLiteral("morerows"), QStringLiteral("1"));
        const QString first = QStringLiteral("C%1").arg(cell.Column + 1);
        if (cell.ColumnSpan > 1) {
            Out.Attr(node, QStringLiteral("morecols"), QString::number(cell.ColumnSpan));
            Out.Attr(node, QStringLiteral("namest"), first);
            // Column counts from 0 and the names from 1, so the last covered name is Column +
            // ColumnSpan: column 2 with span 3 runs from C3 to C5.
            Out.Attr(node, QStringLiteral("nameend"),
                     QStringLiteral("C%1").arg(cell.Column + cell.ColumnSpan));
        } else if (Defaults) {
            Out.Attr(node, QStringLiteral("morecols"), QStringLiteral("1"));
            Out.Attr(node, QStringLiteral("namest"), first);
            Out.Attr(node, QStringLiteral("nameend"), first);
        }
        // Text is left empty when Source is null, so non-empty text guarantees a Source to read.
        // An empty cell gets no alignment attributes, even with Defaults.
        if (!text.isEmpty()) {
            const TWorkbookCell &s = *cell.Source;
            if (s.VAlign == TWorkbookVAlign::Center || s.VAlign == TWorkbookVAlign::Justify)
                Out.Attr(node, QStringLiteral("valign"), QStringLiteral("Middle"));
            else if (s.VAlign == TWorkbookVAlign::Bottom)
                Out.Attr(node, QStringLiteral("valign"), QStringLiteral("Bottom"));
            else if (Defaults)
                Out.Attr(node, QStringLiteral("valign"), QStringLiteral("Top"));
            if (s.HAlign == TWorkbookHAlign::Center || s.HAlign == TWorkbookHAlign::CenterAcross)
                Out.Attr(node, QStringLiteral("align"), QStringLiteral("Center"));
            else if (s.HAlign == TWorkbookHAlign::Right)
                Out.Attr(node, QStringLiteral("align"), QStringLiteral("Right"));
            else if (Defaults)
                Out.Attr(node, QStringLiteral("align"), QStringLiteral("Left"));
        }
        QString normal = text;
        // The pair is replaced before the lone carriage return; in the other order one Windows
        // line break would become two and add an empty paragraph.
        normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        // Splitting an empty string gives one empty piece, so an empty cell still receives one
        // TextPara node.
        for (const QString &line : normal.split(u'\n')) {
            if (line.trimmed().isEmpty())
                Out.Node(QStringLiteral("TextPara"), node);
            else
                Out.Data(QStringLiteral("TextPara"), line, node);
        }
    }
};

} // namespace

// Makes a one-line caption of a sheet name. The result can be empty, for instance for a name of
// blanks, and the callers then write no caption.
QString FdSheetCaption(const QString &name)
{
    QString text = CleanControlChars(name);
    text.replace(u'\t', u' ');
    return FlattenLineBreaks(text).trimmed();
}

bool FdIsNoRangeSheet(const QString &name)
{
    return name.compare(QLatin1String("XLR_NoRangeSheet"), Qt::CaseInsensitive) == 0;
}

// Splits text into pieces of at most width characters, breaking after the last tab, space or
// hyphen that fits. Separators stay at the end of their piece, so the pieces joined give the text
// again. Width 10 turns "Sales report 2020" into "Sales ", "report " and "2020".
QStringList FdWrapText(const QString &text, int width)
{
    QStringList lines;
    if (width < 1)
        return {text};
    QString rest = text;
    while (rest.size() > width) {
        qsizetype cut = -1;
        for (qsizetype k = width - 1; k >= 0; --k) {
            const QChar ch = rest.at(k);
            if (ch == u'\t' || ch == u' ' || ch == u'-') {
                cut = k + 1;
                break;
            }
        }
        // A word longer than the width has no break place and is cut hard. The cut is thus at
        // least 1, so the loop moves on in each round.
        if (cut <= 0)
            cut = width;
        lines.append(rest.left(cut));
        rest = rest.mid(cut);
    }
    // Empty text yields one empty line, so the list has at least one entry.
    if (!rest.isEmpty() || lines.isEmpty())
        lines.append(rest);
    return lines;
}

// Checks the arguments and the file first, so those failures return before BegProc and leave no
// document begun. On failure code is negative and errorText is set; on success code is 0 and
// errorText is empty. Only EZRNError is turned into a result here; other exceptions pass to the
// caller.
bool ImportExcelToFreeDoc(const QString &fileName, const TPyObject &converter, bool writeDefaults,
                          bool joinEmpty, int emptyRowMode, int *code, QString *errorText)
{
    *code = -1;
    errorText->clear();
    const auto fail = [&](int c, const QString &text) {
        *code = c;
        *errorText = text;
        return false;
    };
    // An unknown mode falls back to dropping empty rows, so the sheet writer sees only 0, 1 or 2.
    if (emptyRowMode < 0 || emptyRowMode > 2)
        emptyRowMode = 0;
    if (fileName.isEmpty())
        return fail(-1, QStringLiteral("Файл не задан"));
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return fail(-1, QStringLiteral("Не найден файл: ") + fileName);
    if (converter.isNull() || converter.isNone())
        return fail(-10, QStringLiteral("Не задан конвертор"));
    // The suffix is only passed to the probe as a hint; the kind it returns decides whether the
    // import goes on.
    const bool xlsx = info.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
    switch (ProbeWorkbook(fileName, xlsx)) {
    case TWorkbookKind::Xlsx:
    case TWorkbookKind::Xls:
        break;
    case TWorkbookKind::Excel95:
        return fail(-2, QStringLiteral("Файлы в устаревшем формате Excel 5.0/95 не поддерживаются!"));
    case TWorkbookKind::Password:
        return fail(-3,
                    QStringLiteral("Файла защищен паролем, выполните импорт в редакторе неформализованного "
                                   "документа."));
    default:
        return fail(-2, QStringLiteral("Некорректный или неподдерживаемый тип файла"));
    }
    std::unique_ptr<TImportWorkbook> book;
    QList<TWorkbookSheetInfo> sheets;
    // The sheet list is read inside the same try, so a failure to list the sheets is reported as a
    // failure to open.
    try {
        book = std::make_unique<TImportWorkbook>(fileName);
        sheets = book->Reader().Sheets();
    } catch (const EZRNError &) {
        return fail(-4, QStringLiteral("Ошибка при открытии файла: ") + fileName);
    }
    const TFdxConverter out(converter);
    converter.callMethod(QStringLiteral("BegProc"), {false});
    const TPyObject root = out.Root(QStringLiteral("FreeDoc"));
    out.Data(QStringLiteral("DocumentID"), NewDocumentID(), root);
    const TPyObject head = out.Node(QStringLiteral("DocumentHead"), root);
    out.Data(QStringLiteral("DocumentName"), info.fileName(), head);
    out.Data(QStringLiteral("DocumentDate"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
             head);
    out.Data(QStringLiteral("DocumentNumber"), QStringLiteral("Б/Н"), head);
    const TPyObject body = out.Node(QStringLiteral("DocumentBody"), root);
    for (const TWorkbookSheetInfo &sheet : sheets) {
        if (sheet.State != TWorkbookSheetState::Visible || FdIsNoRangeSheet(sheet.Name))
            continue;
        TWorkbookGrid grid;
        try {
            grid = book->Reader().ReadGrid(sheet.Name);
        } catch (const EZRNError &) {
            // BegProc has already been called, so this early return must close the converter too;
            // the nodes written for earlier sheets are not taken back.
            converter.callMethod(QStringLiteral("EndProc"));
            return fail(-4, QStringLiteral("Ошибка при открытии файла: ") + fileName);
        }
        // A range of one blank cell counts as no data; ImportSheetToEditor uses the same test.
        if (!grid.HasRange() || (grid.RowCount() == 1 && grid.ColumnCount() == 1 &&
                                 fdxBlank(grid.Cell(grid.FirstRow(), grid.FirstColumn()))))
            continue;
        TFdxSheetWriter{out, grid, body, writeDefaults, joinEmpty, emptyRowMode}.Write(sheet.Name);
    }
    converter.callMethod(QStringLiteral("EndProc"));
    const QVariant ok = converter.callMethod(QStringLiteral("get_out_ok")).toVariant();
    // The converter's own verdict decides the result after EndProc. A value that does not convert
    // to a number gives 0 and so counts as failure.
    if (ok.toDouble() > 0) {
        *code = 0;
        return true;
    }
    return fail(-5, QStringLiteral("Неудалось загрузить данные таблиц Excel!"));
}

// ---- the editor ----

void AddEmptyParagraph(TRVInserter &at)
{
    at.Text(QString(), 0, 0, true);
}

// Inserts text either as a title on one line or as lines with tabs. Bit 1 of fontFlags is bold and
// bit 2 italic; alignment 2 is centre, 1 right, anything else the default. Empty text as a title
// inserts nothing, while in a cell it inserts one empty piece.
void AddImportedText(const QString &given, bool inCellOrCaption, bool title, int alignment, int fontFlags,
                     TFreeDocHost &host, TRVInserter &at)
{
    TRVStyle *style = host.Style();
    if (title) {
        if (given.isEmpty())
            return;
        QString text = given;
        text.replace(u'\t', u' ');
        text = FlattenLineBreaks(text);
        // Up to 250 characters the title is a single styled paragraph. A longer one falls through
        // and goes in as ordinary text, from the given string and not the flattened copy.
        if (text.size() < 251) {
            if (inCellOrCaption)
                at.Text(text, 2, 5, true, QStringLiteral("TableCaption%1").arg(host.TableCounter()));
            else
                at.Text(text, 1, 3, true);
            return;
        }
    }
    int textStyle = 0;
    // Bold and italic are carried over only below format version 9; from 9 on the text keeps style
    // 0.
    if (host.FormatVersion() < 9) {
        if (fontFlags & 1)
            textStyle = style->StyleWith(0, true, false);
        else if (fontFlags & 2)
            textStyle = style->StyleWith(0, false, true);
    }
    int para = 0;
    if (inCellOrCaption && !title) {
        if (alignment == 2)
            para = style->ParaWith(0, Qt::AlignHCenter);
        else if (alignment == 1)
            para = style->ParaWith(0, Qt::AlignRight);
    }
    QString normal = given;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QStringList lines = normal.split(u'\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString &line = lines.at(l);
        // The first line continues the current paragraph, which in a new table cell is the one the
        // cell already has. A long title must open its own paragraph, hence the second condition.
        bool start = l > 0 || title;
        if (line.isEmpty()) {
            at.Text(QString(), textStyle, para, start);
            continue;
        }
        // Cuts the line into runs of text and single tabs: "a<tab>b" gives Text, Tab, Text. Only
        // the first piece may open a paragraph, so start is cleared after each one.
        for (qsizetype from = 0; from < line.size(); start = false) {
            const qsizetype tab = line.indexOf(u'\t', from);
            if (tab == from) {
                at.Tab(textStyle, para, start);
                ++from;
            } else {
                const qsizetype end = tab < 0 ? line.size() : tab;
                at.Text(line.mid(from, end - from), textStyle, para, start);
                from = end;
            }
        }
    }
}

// Bold wins where a cell is both bold and italic, since only one flag is passed on.
void ImportCellToEditor(const TWorkbookCell &cell, TFreeDocHost &host, TRVInserter &at)
{
    const int flags = cell.Bold ? 1 : cell.Italic ? 2 : 0;
    const int alignment =
        cell.HAlign == TWorkbookHAlign::Center || cell.HAlign == TWorkbookHAlign::CenterAcross ? 2
        : cell.HAlign == TWorkbookHAlign::Right                                                ? 1
                                                                                               : 0;
    AddImportedText(cell.Text, true, false, alignment, flags, host, at);
}

namespace {

// A table planned from a group of rows before it is made: cells with their
// original row and column ranges, so that deleting rows and columns only
// shortens the spans.
struct TFdxPlan
{
    struct TCell
    {
        int Row, Column, RowSpan, ColumnSpan;
        const TWorkbookCell *Source;
        bool NoText;
        // A false result implies that Source is set, which emitTable relies on before it reads the
        // cell's text.
        bool Empty() const { return NoText || !Source || Source->Text.isEmpty(); }
    };
    int Rows = 0;
    int Columns = 0;
    QList<TCell> Cells;
    QList<int> Owner; // Rows x Columns: the cell covering each place, -1 none

    int &owner(int r, int c) { return Owner[r * Columns + c]; }
    int ownerAt(int r, int c) const { return Owner.at(r * Columns + c); }

    // Owner must already be filled with -1 for Rows x Columns places. The span is cut at the
    // plan's last row, and a place already taken by an earlier cell stays with that cell.
    void Add(int r, const TFdxCell &cell)
    {
        const int index = static_cast<int>(Cells.size());
        const int rowSpan = std::min(cell.RowSpan, Rows - r);
        Cells.append({r, cell.Column, rowSpan, cell.ColumnSpan, cell.Source, cell.NoText});
        for (int i = r; i < r + rowSpan; ++i)
            for (int j = cell.Column; j < cell.Column + cell.ColumnSpan; ++j)
                if (owner(i, j) < 0)
                    owner(i, j) = index;
    }

    // Keeps the rows and columns marked.
    void Keep(const QList<bool> &rows, const QList<bool> &columns)
    {
        QList<int> rowAt(Rows, -1), columnAt(Columns, -1);
        int nr = 0, nc = 0;
        for (int r = 0; r < Rows; ++r)
            if (rows.at(r))
                rowAt[r] = nr++;
        for (int c = 0; c < Columns; ++c)
            if (columns.at(c))
                columnAt[c] = nc++;
        QList<TCell> kept;
        for (const TCell &cell : std::as_const(Cells)) {
            int r0 = -1, rs = 0, c0 = -1, cs = 0;
            for (int r = cell.Row; r < cell.Row + cell.RowSpan; ++r)
                if (rowAt.at(r) >= 0) {
                    r0 = r0 < 0 ? rowAt.at(r) : r0;
                    ++rs;
                }
            for (int c = cell.Column; c < cell.Column + cell.ColumnSpan; ++c)
                if (columnAt.at(c) >= 0) {
                    c0 = c0 < 0 ? columnAt.at(c) : c0;
                    ++cs;
                }
            if (rs > 0 && cs > 0)
                kept.append({r0, c0, rs, cs, cell.Source, cell.NoText});
        }
        Rows = nr;
        Columns = nc;
        Cells = kept;
    }

    // The rules of cleaning: mode 0 drops the rows whose cells are all
    // empty, other modes the rows without a cell of their own; then with
    // mode 0 or joining the columns all empty, else those without own cells.
    void Clean(int mode, bool join)
    {
        QList<bool> rows(Rows, true), columns(Columns, true);
        for (int r = 0; r < Rows; ++r) {
            bool own = false;
            bool allEmpty = true;
            for (int c = 0; c < Columns; ++c) {
                const int o = ownerAt(r, c);
                if (o < 0)
                    continue;
                // A row has a cell of its own if some cell starts in it; a row covered only by
                // spans from above has none.
                own = own || Cells.at(o).Row == r;
                allEmpty = allEmpty && Cells.at(o).Empty();
            }
            // A merged cell with text counts in each row it covers, so mode 0 keeps all those rows
            // even if nothing else stands in them. Places without an owner count for neither flag.
            rows[r] = mode == 0 ? !allEmpty : own;
        }
        for (int c = 0; c < Columns; ++c) {
            bool own = false;
            bool allEmpty = true;
            for (int r = 0; r < Rows; ++r) {
                // Columns are judged by the kept rows only, so the row pass must come first.
                if (!rows.at(r))
                    continue;
                const int o = ownerAt(r, c);
                if (o < 0)
                    continue;
                own = own || Cells.at(o).Column == c;
                allEmpty = allEmpty && Cells.at(o).Empty();
            }
            columns[c] = mode == 0 || join ? !allEmpty : own;
        }
        Keep(rows, columns);
    }
};

// Carries one sheet into the editor as one or more tables. Run() forms the groups of rows,
// emitTable() makes a table of each, and caption() puts the name before the first one. Inserted
// and Tables tell ImportSheetToEditor what came of it.
struct TFdxEditorSheet
{
    const TWorkbookGrid &Grid;
    TFdSheetImport &Call;
    QString Caption;
    bool CaptionDone = false;
    bool Inserted = false;
    int Tables = 0;

    void caption()
    {
        if (CaptionDone)
            return;
        CaptionDone = true;
        const int before = Call.At.Count();
        AddImportedText(Caption, true, true, 0, 0, Call.Host, Call.At);
        // The caption may be empty and insert nothing, so the change in the inserter's count
        // decides, not the call itself.
        Inserted = Inserted || Call.At.Count() > before;
    }

    void emitTable(TFdxPlan &plan)
    {
        // Cleaning comes before the caption and the counter, so a group with nothing left uses no
        // table number and leaves the name free for a later table or for the section title.
        plan.Clean(Call.EmptyRowMode, Call.JoinEmpty);
        if (plan.Rows == 0 || plan.Columns == 0)
            return;
        caption();
        TRVStyle *style = Call.Host.Style();
        const int n = ++Call.Host.TableCounter();
        QTextTable *table =
            CreateTableItem(Call.At, plan.Rows, plan.Columns, 0, 0, QStringLiteral("Table%1").arg(n));
        ++Tables;
        Inserted = true;
        for (const TFdxPlan::TCell &cell : std::as_const(plan.Cells)) {
            // Merging comes before cellAt and the filling, so the text goes into the merged cell.
            // The spans fit the table because Clean() has already shortened them.
            if (cell.RowSpan > 1 || cell.ColumnSpan > 1)
                table->mergeCells(cell.Row, cell.Column, cell.RowSpan, cell.ColumnSpan);
            const QTextTableCell place = table->cellAt(cell.Row, cell.Column);
            if (cell.Source) {
                switch (cell.Source->VAlign) {
                case TWorkbookVAlign::Top:
                    RVSetCellVAlign(place, Qt::AlignTop);
                    break;
                case TWorkbookVAlign::Center:
                case TWorkbookVAlign::Justify:
                    RVSetCellVAlign(place, Qt::AlignVCenter);
                    break;
                case TWorkbookVAlign::Bottom:
                    RVSetCellVAlign(place, Qt::AlignBottom);
                    break;
                case TWorkbookVAlign::Distributed:
                    break;
                }
            }
            if (!cell.Empty()) {
                TRVInserter into(place, style);
                ImportCellToEditor(*cell.Source, Call.Host, into);
            }
        }
        if (Call.ParagraphAfter)
            AddEmptyParagraph(Call.At);
    }

    // Reads the range group by group. In mode 1 an empty row ends a group; in the other modes one
    // group takes the whole range and Clean() deals with the empty rows.
    void Run(const QString &name)
    {
        Caption = FdSheetCaption(name);
        const int firstColumn = Grid.FirstColumn();
        const int columns = Grid.ColumnCount();
        const int last = Grid.LastRow();
        for (int start = Grid.FirstRow(); start <= last;) {
            TFdxPlan plan;
            plan.Rows = last - start + 1;
            plan.Columns = columns;
            // Sized for all the remaining rows, as the group's end is not known yet.
            plan.Owner.fill(-1, qsizetype(plan.Rows) * columns);
            int tr = 0;
            int next = last + 1;
            for (int r = start; r <= last; ++r, ++tr) {
                const TFdxRow row =
                    fdxLayRow(Grid, r, firstColumn, columns, last - r + 1, Call.JoinEmpty, Call.EmptyRowMode);
                if (row.Empty && Call.EmptyRowMode == 1) {
                    // An empty row that ends a group is read again as the start of the next one,
                    // where tr is 0 and it is stepped over. With data in rows 1, 2 and 4, the
                    // starts are 1, 3 and 4, and the round at 3 makes no table.
                    next = r + (tr == 0 ? 1 : 0);
                    break;
                }
                for (const TFdxCell &cell : row.Cells)
                    plan.Add(tr, cell);
            }
            if (tr > 0) {
                // the rows after the split are not the group's
                QList<bool> rows(plan.Rows, false), all(plan.Columns, true);
                for (int r = 0; r < tr; ++r)
                    rows[r] = true;
                if (tr < plan.Rows) {
                    // Areas that reach past the split are shortened to the group's rows.
                    plan.Keep(rows, all);
                    // Keep() has changed the row count and the cell indexes, and Clean() in
                    // emitTable reads Owner, so it is rebuilt from the remaining cells here.
                    plan.Owner.fill(-1, qsizetype(plan.Rows) * plan.Columns);
                    for (int i = 0; i < plan.Cells.size(); ++i) {
                        const TFdxPlan::TCell &c = plan.Cells.at(i);
                        for (int a = c.Row; a < c.Row + c.RowSpan; ++a)
                            for (int b = c.Column; b < c.Column + c.ColumnSpan; ++b)
                                plan.owner(a, b) = i;
                    }
                }
                emitTable(plan);
            }
            start = next;
        }
    }
};

} // namespace

// Returns whether anything was inserted. A sheet without data is passed over unless
// call.EmptySheets asks for its name and an empty table.
bool ImportSheetToEditor(const TWorkbookGrid &grid, const QString &sheetName, TFdSheetImport &call)
{
    TFdxEditorSheet sheet{grid, call, QString()};
    const bool data = grid.HasRange() && !(grid.RowCount() == 1 && grid.ColumnCount() == 1 &&
                                           fdxBlank(grid.Cell(grid.FirstRow(), grid.FirstColumn())));
    if (data) {
        sheet.Run(sheetName);
        // Happens when cleaning left no rows or columns in any group; the caption has not been
        // written then, so the name cannot appear twice.
        if (sheet.Tables == 0) {
            // no table: the name stands as a section's title
            const QString text = FdSheetCaption(sheetName);
            if (!text.isEmpty()) {
                const int before = call.At.Count();
                if (text.size() < 251)
                    call.At.Text(text, 1, 3, true);
                else
                    AddImportedText(text, false, false, 0, 0, call.Host, call.At);
                sheet.Inserted = sheet.Inserted || call.At.Count() > before;
            }
        }
        return sheet.Inserted;
    }
    if (!call.EmptySheets)
        return false;
    sheet.Caption = FdSheetCaption(sheetName);
    sheet.caption();
    // A range that gets here is a single blank cell, so the table is one by one with or without a
    // range.
    const int rows = grid.HasRange() ? grid.RowCount() : 1;
    const int columns = grid.HasRange() ? grid.ColumnCount() : 1;
    const int n = ++call.Host.TableCounter();
    CreateTableItem(call.At, rows, columns, 0, 0, QStringLiteral("Table%1").arg(n));
    if (call.ParagraphAfter)
        AddEmptyParagraph(call.At);
    return true;
}
