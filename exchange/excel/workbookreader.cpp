// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/workbookreader.h"

#include "exchange/excel/freexlapi.h"
#include "platform/encoding/codepage.h"
#include "services/tools/officeconverter.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>

#include <QtCore/QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
#include <functional>
#include <cerrno>
#include <cstring>

#include <cmath>

namespace {

const QByteArray s_workbookCfbMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

QString WorkbookShownName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// The column number (0-based) of a cell reference such as "AB12"; -1 when none.
int WorkbookColumnOf(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c >= u'A' && c <= u'Z')
            column = column * 26 + (c.unicode() - u'A' + 1);
        else if (c >= u'a' && c <= u'z')
            column = column * 26 + (c.unicode() - u'a' + 1);
        else
            break;
        if (++letters > 3)
            return -1;
    }
    return letters ? column - 1 : -1;
}

// The row and column (0-based) of a cell reference such as "AB12".
bool WorkbookCellOf(QStringView reference, int *row, int *column)
{
    *column = WorkbookColumnOf(reference);
    qsizetype at = 0;
    while (at < reference.size() && reference.at(at).isLetter())
        ++at;
    bool ok = false;
    const int number = reference.mid(at).toInt(&ok);
    *row = number - 1;
    return *column >= 0 && ok && number > 0 && number <= 1048576;
}

// The text of an <si> or <is> element: its <t> texts, phonetic runs left out.
QString WorkbookRichText(QXmlStreamReader &xml)
{
    const QString end = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && !phonetic)
                text += xml.readElementText();
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

// The cells of `rows` grown to take (row, column).
void WorkbookPut(TWorkbookRows &rows, int row, int column, const QString &text)
{
    if (row < 0 || column < 0 || text.isEmpty())
        return;
    while (rows.size() <= row)
        rows.append(QStringList());
    QStringList &cells = rows[row];
    while (cells.size() <= column)
        cells.append(QString());
    cells[column] = text;
}

// Every row as wide as the widest.
void WorkbookSquare(TWorkbookRows &rows)
{
    qsizetype width = 0;
    for (const QStringList &row : std::as_const(rows))
        width = std::max(width, row.size());
    for (QStringList &row : rows)
        while (row.size() < width)
            row.append(QString());
}

// --- .xlsx / .xlsm ------------------------------------------------------------------------

class TXlsxReader final : public TWorkbookReader
{
public:
    explicit TXlsxReader(const QString &fileName) : TWorkbookReader(fileName)
    {
        const QByteArray workbook = entry(QStringLiteral("xl/workbook.xml"));
        QHash<QString, QString> targets;
        QXmlStreamReader rels(entry(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!rels.atEnd()) {
            if (rels.readNext() != QXmlStreamReader::StartElement || rels.name() != u"Relationship" ||
                !rels.attributes().value(QLatin1String("Type")).endsWith(u"/worksheet"))
                continue;
            QString target = rels.attributes().value(QLatin1String("Target")).toString();
            target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
            targets.insert(rels.attributes().value(QLatin1String("Id")).toString(), target);
        }
        QXmlStreamReader xml(workbook);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
                continue;
            QString id;
            for (const QXmlStreamAttribute &a : xml.attributes())
                if (a.name() == u"id")
                    id = a.value().toString();
            if (targets.contains(id)) {
                m_sheets.append(
                    {xml.attributes().value(QLatin1String("name")).toString(), targets.value(id)});
                const QStringView state = xml.attributes().value(QLatin1String("state"));
                m_states.append(state == u"veryHidden" ? TWorkbookSheetState::VeryHidden
                                : state == u"hidden"   ? TWorkbookSheetState::Hidden
                                                       : TWorkbookSheetState::Visible);
            }
        }
        if (xml.hasError())
            Fail(QStringLiteral("книга повреждена (%1)").arg(xml.errorString()));
    }

    QStringList SheetNames() const override
    {
        QStringList names;
        for (const auto &sheet : m_sheets)
            names.append(sheet.first);
        return names;
    }

    QList<TWorkbookSheetInfo> Sheets() const override
    {
        QList<TWorkbookSheetInfo> sheets;
        for (qsizetype i = 0; i < m_sheets.size(); ++i)
            sheets.append({m_sheets.at(i).first, m_states.value(i)});
        return sheets;
    }

    TWorkbookGrid ReadGrid(const QString &sheetName) const override
    {
        loadStyles();
        TWorkbookGrid grid;
        walkSheet(
            sheetName,
            [&](QXmlStreamReader &xml, const QXmlStreamAttributes &a, int row, int column) {
                const TXlsxStyle style = m_styles.value(a.value(QLatin1String("s")).toInt());
                TWorkbookCell cell;
                const QString type = a.value(QLatin1String("t")).toString();
                bool isNumber = false;
                const QString raw = cellText(xml, type, &isNumber);
                cell.HasValue = !raw.isEmpty();
                cell.Text = isNumber ? WorkbookDisplayText(raw.toDouble(), style.Format)
                            : type == u"b"
                                ? (raw == u"TRUE" ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ"))
                                : raw;
                cell.Bold = style.Bold;
                cell.Italic = style.Italic;
                cell.HAlign = style.HAlign;
                cell.VAlign = style.VAlign;
                grid.Put(row, column, cell);
            },
            [&](const TWorkbookArea &area) { grid.AddArea(area); });
        return grid;
    }

    TWorkbookRows ReadSheet(const QString &sheetName) const override
    {
        TWorkbookRows rows;
        walkSheet(
            sheetName,
            [&](QXmlStreamReader &xml, const QXmlStreamAttributes &a, int row, int column) {
                WorkbookPut(rows, row, column, cellText(xml, a.value(QLatin1String("t")).toString()));
            },
            nullptr);
        WorkbookSquare(rows);
        return rows;
    }

private:
    struct TXlsxStyle
    {
        QString Format = QStringLiteral("General");
        bool Bold = false;
        bool Italic = false;
        TWorkbookHAlign HAlign = TWorkbookHAlign::General;
        TWorkbookVAlign VAlign = TWorkbookVAlign::Bottom;
    };

    using TCellVisit = std::function<void(QXmlStreamReader &xml, const QXmlStreamAttributes &attributes,
                                          int row, int column)>;
    // Each cell of the sheet (the reader on its <c>) and each merged area.
    void walkSheet(const QString &sheetName, const TCellVisit &cell,
                   const std::function<void(const TWorkbookArea &)> &area) const
    {
        const QString part = partOf(sheetName);
        loadStrings();
        QXmlStreamReader xml(entry(part));
        int row = -1;
        int nextColumn = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"row") {
                const int number = xml.attributes().value(QLatin1String("r")).toInt();
                row = number > 0 ? number - 1 : row + 1;
                nextColumn = 0;
            } else if (xml.name() == u"c") {
                const QXmlStreamAttributes a = xml.attributes();
                int column = WorkbookColumnOf(a.value(QLatin1String("r")));
                if (column < 0)
                    column = nextColumn;
                nextColumn = column + 1;
                if (row >= 0)
                    cell(xml, a, row, column);
            } else if (xml.name() == u"mergeCell" && area) {
                const QStringView ref = xml.attributes().value(QLatin1String("ref"));
                const qsizetype colon = ref.indexOf(u':');
                int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
                if (colon > 0 && WorkbookCellOf(ref.left(colon), &r1, &c1) &&
                    WorkbookCellOf(ref.mid(colon + 1), &r2, &c2))
                    area({std::min(r1, r2), std::min(c1, c2), std::abs(r2 - r1) + 1, std::abs(c2 - c1) + 1});
            }
        }
        if (xml.hasError())
            Fail(QStringLiteral("лист \"%1\" повреждён (%2)").arg(sheetName, xml.errorString()));
    }

    QString partOf(const QString &sheetName) const
    {
        QString part;
        for (const auto &sheet : m_sheets)
            if (sheet.first == sheetName)
                part = sheet.second;
        if (part.isEmpty())
            Fail(QStringLiteral("нет листа \"%1\"").arg(sheetName));
        return part;
    }

    // The cell formats of styles.xml: number format, font's bold and italic, alignment.
    void loadStyles() const
    {
        if (m_stylesRead)
            return;
        QByteArray data;
        try {
            if (!zipfile::ReadEntry(FileName(), QStringLiteral("xl/styles.xml"), data))
                data.clear();
        } catch (const EZRNError &e) {
            Fail(e.message());
        }
        QHash<int, QString> formats;
        QList<QPair<bool, bool>> fonts;
        QXmlStreamReader xml(data);
        enum { None, Fonts, CellXfs } within = None;
        const auto on = [&xml](const char *name) {
            const QStringView v = xml.attributes().value(QLatin1String("val"));
            Q_UNUSED(name);
            return v.isEmpty() || (v != u"0" && v != u"false");
        };
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement) {
                if (xml.name() == u"fonts" || xml.name() == u"cellXfs")
                    within = None;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = xml.name();
            if (name == u"numFmt") {
                formats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                               xml.attributes().value(QLatin1String("formatCode")).toString());
            } else if (name == u"fonts") {
                within = Fonts;
            } else if (name == u"cellXfs") {
                within = CellXfs;
            } else if (within == Fonts && name == u"font") {
                fonts.append({false, false});
            } else if (within == Fonts && name == u"b" && !fonts.isEmpty()) {
                fonts.last().first = on("b");
            } else if (within == Fonts && name == u"i" && !fonts.isEmpty()) {
                fonts.last().second = on("i");
            } else if (within == CellXfs && name == u"xf") {
                TXlsxStyle style;
                const int formatId = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                style.Format =
                    formats.contains(formatId) ? formats.value(formatId) : WorkbookBuiltinFormat(formatId);
                if (style.Format.isEmpty())
                    style.Format = QStringLiteral("General");
                const int fontId = xml.attributes().value(QLatin1String("fontId")).toInt();
                if (fontId >= 0 && fontId < fonts.size()) {
                    style.Bold = fonts.at(fontId).first;
                    style.Italic = fonts.at(fontId).second;
                }
                m_styles.append(style);
            } else if (within == CellXfs && name == u"alignment" && !m_styles.isEmpty()) {
                const QStringView h = xml.attributes().value(QLatin1String("horizontal"));
                const QStringView v = xml.attributes().value(QLatin1String("vertical"));
                TXlsxStyle &style = m_styles.last();
                style.HAlign = h == u"left"               ? TWorkbookHAlign::Left
                               : h == u"center"           ? TWorkbookHAlign::Center
                               : h == u"right"            ? TWorkbookHAlign::Right
                               : h == u"fill"             ? TWorkbookHAlign::Fill
                               : h == u"justify"          ? TWorkbookHAlign::Justify
                               : h == u"centerContinuous" ? TWorkbookHAlign::CenterAcross
                               : h == u"distributed"      ? TWorkbookHAlign::Distributed
                                                          : TWorkbookHAlign::General;
                style.VAlign = v == u"top"           ? TWorkbookVAlign::Top
                               : v == u"center"      ? TWorkbookVAlign::Center
                               : v == u"justify"     ? TWorkbookVAlign::Justify
                               : v == u"distributed" ? TWorkbookVAlign::Distributed
                                                     : TWorkbookVAlign::Bottom;
            }
        }
        if (xml.hasError())
            Fail(QStringLiteral("оформление книги повреждено (%1)").arg(xml.errorString()));
        m_stylesRead = true;
    }

    QByteArray entry(const QString &name) const
    {
        QByteArray data;
        try {
            if (!zipfile::ReadEntry(FileName(), name, data))
                Fail(QStringLiteral("в книге нет части %1").arg(name));
        } catch (const EWorkbookError &) {
            throw;
        } catch (const EZRNError &e) {
            Fail(e.message());
        }
        return data;
    }

    void loadStrings() const
    {
        if (m_stringsRead)
            return;
        QByteArray data;
        try {
            // a book without shared strings keeps its texts in its cells
            if (zipfile::ReadEntry(FileName(), QStringLiteral("xl/sharedStrings.xml"), data)) {
                QXmlStreamReader xml(data);
                while (!xml.atEnd())
                    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                        m_strings.append(WorkbookRichText(xml));
            }
        } catch (const EZRNError &e) {
            m_strings.clear(); // read again, and refused again, by the next sheet
            Fail(e.message());
        }
        m_stringsRead = true;
    }

    // The text of the <c> element the reader stands on; leaves it at its end.
    // `isNumber` (when given) tells a number cell, whose answer is then its
    // value as read, not formatted.
    QString cellText(QXmlStreamReader &xml, const QString &type, bool *isNumber = nullptr) const
    {
        QString value;
        QString inlineText;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"c")
                break;
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"v")
                value = xml.readElementText();
            else if (xml.name() == u"is")
                inlineText = WorkbookRichText(xml);
        }
        if (type == u"s") {
            bool ok = false;
            const int index = value.toInt(&ok);
            return ok && index >= 0 && index < m_strings.size() ? m_strings[index] : QString();
        }
        if (type == u"inlineStr")
            return inlineText;
        if (type == u"b")
            return value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (type == u"str" || type == u"e")
            return value;
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (isNumber) {
            *isNumber = ok && (type.isEmpty() || type == u"n");
            return ok ? value : QString();
        }
        return ok ? WorkbookNumberText(number) : value;
    }

    QList<QPair<QString, QString>> m_sheets; // name, part
    QList<TWorkbookSheetState> m_states;
    mutable QStringList m_strings;
    mutable bool m_stringsRead = false;
    mutable QList<TXlsxStyle> m_styles;
    mutable bool m_stylesRead = false;
};

// --- .xls -----------------------------------------------------------------------------

class TXlsReader final : public TWorkbookReader
{
public:
    explicit TXlsReader(const QString &fileName) : TWorkbookReader(fileName)
    {
        try {
            FreeXlApi(); // opened with the first old workbook
        } catch (const EZRNError &e) {
            Fail(e.message());
        }
        const void *opened = nullptr;
        const int rc = FreeXlApi().freexl_open(QFile::encodeName(fileName).constData(), &opened);
        // held before any check: a refused file closes again however the
        // constructor leaves (libfreexl may hand a handle back with its error)
        m_handle.reset(opened);
        if (rc != FREEXL_OK) {
            Fail(QStringLiteral("файл не является книгой Excel 97-2003 (код %1)").arg(rc));
        }
        unsigned int info = 0;
        if (FreeXlApi().freexl_get_info(m_handle.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
            info == FREEXL_BIFF_OBFUSCATED)
            Fail(QStringLiteral("книга защищена паролем"));
        unsigned int count = 0;
        FreeXlApi().freexl_get_info(m_handle.get(), FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned int i = 0; i < count; ++i) {
            const char *name = nullptr;
            if (FreeXlApi().freexl_get_worksheet_name(m_handle.get(), static_cast<unsigned short>(i),
                                                      &name) == FREEXL_OK &&
                name)
                m_sheets.append(QString::fromUtf8(name));
            else
                m_sheets.append(QString());
        }
    }
    QStringList SheetNames() const override { return m_sheets; }

    TWorkbookRows ReadSheet(const QString &sheetName) const override
    {
        const qsizetype index = m_sheets.indexOf(sheetName);
        if (index < 0 || sheetName.isEmpty())
            Fail(QStringLiteral("нет листа \"%1\"").arg(sheetName));
        if (FreeXlApi().freexl_select_active_worksheet(m_handle.get(), static_cast<unsigned short>(index)) !=
            FREEXL_OK)
            Fail(QStringLiteral("не удалось открыть лист \"%1\"").arg(sheetName));
        unsigned int rowCount = 0;
        unsigned short columnCount = 0;
        if (FreeXlApi().freexl_worksheet_dimensions(m_handle.get(), &rowCount, &columnCount) != FREEXL_OK)
            Fail(QStringLiteral("не удалось прочитать лист \"%1\"").arg(sheetName));
        TWorkbookRows rows;
        rows.reserve(qsizetype(rowCount));
        for (unsigned int r = 0; r < rowCount; ++r) {
            QStringList cells;
            cells.reserve(columnCount);
            for (unsigned short c = 0; c < columnCount; ++c) {
                FreeXL_CellValue cell;
                cells.append(FreeXlApi().freexl_get_cell_value(m_handle.get(), r, c, &cell) == FREEXL_OK
                                 ? text(cell)
                                 : QString());
            }
            rows.append(cells);
        }
        return rows;
    }

private:
    static QString text(const FreeXL_CellValue &cell)
    {
        switch (cell.type) {
        case FREEXL_CELL_INT:
            return QString::number(cell.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return WorkbookNumberText(cell.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
        default:
            return QString();
        }
    }

    struct TFreexlClose
    {
        void operator()(const void *handle) const { FreeXlApi().freexl_close(handle); }
    };
    std::unique_ptr<const void, TFreexlClose> m_handle;
    QStringList m_sheets;
};

// --- a bare BIFF stream (no compound file), as the program's own .xls export writes it ---

quint16 WorkbookLe16(const QByteArray &data, qsizetype at)
{
    return quint16(quint8(data[at]) | (quint8(data[at + 1]) << 8));
}

double WorkbookRkValue(quint32 rk)
{
    double value = 0;
    if (rk & 2) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        value = std::bit_cast<double>(bits);
    }
    return (rk & 1) ? value / 100 : value;
}

class TRawBiffReader final : public TWorkbookReader
{
public:
    TRawBiffReader(const QString &fileName, QByteArray data) : TWorkbookReader(fileName)
    {
        qsizetype at = 0;
        while (at + 4 <= data.size()) {
            const quint16 type = WorkbookLe16(data, at);
            const quint16 length = WorkbookLe16(data, at + 2);
            const qsizetype body = at + 4;
            if (body + length > data.size())
                Fail(QStringLiteral("книга повреждена"));
            if (type == 0x000A)
                break;
            if (length >= 6 && (type == 0x0204 || type == 0x0203 || type == 0x027E)) {
                const int row = WorkbookLe16(data, body);
                const int column = WorkbookLe16(data, body + 2);
                QString text;
                if (type == 0x0204 && length >= 8) {
                    const int size = std::min<int>(WorkbookLe16(data, body + 6), length - 8);
                    text = DecodeCodePage(data.mid(body + 8, size), TCodePage::Cp1251);
                } else if (type == 0x0203 && length >= 14) {
                    quint64 bits = 0;
                    memcpy(&bits, data.constData() + body + 6, 8);
                    text = WorkbookNumberText(std::bit_cast<double>(qFromLittleEndian(bits)));
                } else if (type == 0x027E && length >= 10) {
                    quint32 rk = 0;
                    memcpy(&rk, data.constData() + body + 6, 4);
                    text = WorkbookNumberText(WorkbookRkValue(qFromLittleEndian(rk)));
                }
                WorkbookPut(m_rows, row, column, text);
            }
            at = body + length;
        }
        WorkbookSquare(m_rows);
        m_name = QFileInfo(fileName).completeBaseName().left(31);
    }

    QStringList SheetNames() const override { return {m_name}; }
    TWorkbookRows ReadSheet(const QString &sheetName) const override
    {
        if (sheetName != m_name)
            Fail(QStringLiteral("нет листа \"%1\"").arg(sheetName));
        return m_rows;
    }

private:
    QString m_name;
    TWorkbookRows m_rows;
};

// --- number formats --------------------------------------------------------------------

// A format section split into what it shows: literal texts and tokens.
struct TWorkbookFormatPart
{
    bool Literal;
    QString Text;
};

QList<TWorkbookFormatPart> WorkbookFormatParts(const QString &section, bool *elapsedHours)
{
    QList<TWorkbookFormatPart> parts;
    const auto literal = [&parts](const QString &text) {
        if (!parts.isEmpty() && parts.last().Literal)
            parts.last().Text += text;
        else
            parts.append({true, text});
    };
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == u'"') {
            const qsizetype end = section.indexOf(u'"', i + 1);
            literal(section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1));
            i = end < 0 ? section.size() : end;
        } else if (c == u'\\' && i + 1 < section.size()) {
            literal(section.mid(++i, 1));
        } else if (c == u'_' && i + 1 < section.size()) {
            literal(QStringLiteral(" "));
            ++i;
        } else if (c == u'*' && i + 1 < section.size()) {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i);
            const QString inside = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1).toLower();
            if (inside == u"h" || inside == u"hh") {
                *elapsedHours = true;
                parts.append({false, QStringLiteral("h")});
            }
            i = end < 0 ? section.size() : end;
        } else if (QStringLiteral("$-+/():!^&'~{}<>= ").contains(c)) {
            literal(QString(c));
        } else {
            parts.append({false, QString(c)});
        }
    }
    return parts;
}

QString WorkbookGroupDigits(const QString &digits)
{
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QChar(0x00A0);
        out += digits.at(i);
    }
    return out;
}

QString WorkbookDateText(double value, const QList<TWorkbookFormatPart> &parts, bool elapsedHours)
{
    // day 0 is 1899-12-30 (Excel's 1900 leap day moves the days before March 1900 by one)
    const qint64 days = static_cast<qint64>(std::floor(value));
    const QDate base = days < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    const QDate date = base.addDays(days);
    qint64 seconds = std::llround((value - std::floor(value)) * 86400.0);
    const qint64 totalHours = days * 24 + seconds / 3600;
    const int hour = static_cast<int>(seconds / 3600) % 24;
    const int minute = static_cast<int>(seconds / 60) % 60;
    const int second = static_cast<int>(seconds % 60);
    bool ampm = false;
    for (const TWorkbookFormatPart &p : parts)
        if (!p.Literal && (p.Text == u"A" || p.Text == u"a"))
            ampm = true;
    static const char *const months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    static const char *const monthsShort[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                              "июл", "авг", "сен", "окт", "ноя", "дек"};
    QString out;
    QString lastToken;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts.at(i).Literal) {
            out += parts.at(i).Text;
            continue;
        }
        const QChar c = parts.at(i).Text.at(0).toLower();
        qsizetype n = 1;
        while (i + n < parts.size() && !parts.at(i + n).Literal && parts.at(i + n).Text.at(0).toLower() == c)
            ++n;
        if (c == u'a') {
            // AM/PM: the letters that follow belong to it
            out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            while (i + 1 < parts.size() &&
                   (parts.at(i + 1).Literal || QStringLiteral("mMpP/").contains(parts.at(i + 1).Text)))
                ++i;
            continue;
        }
        bool minutes = false;
        if (c == u'm') {
            minutes = lastToken == u"h";
            for (qsizetype j = i + n; j < parts.size() && !minutes; ++j)
                if (!parts.at(j).Literal) {
                    minutes = parts.at(j).Text.at(0).toLower() == u's';
                    break;
                }
        }
        const auto pad = [n](qint64 v) { return QString::number(v).rightJustified(n >= 2 ? 2 : 1, u'0'); };
        if (c == u'y')
            out += n <= 2 ? QString::number(date.year() % 100).rightJustified(2, u'0')
                          : QString::number(date.year());
        else if (c == u'd')
            out += n <= 2
                       ? pad(date.day())
                       : QLocale(QLocale::Russian)
                             .dayName(date.dayOfWeek(), n == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        else if (c == u'm' && minutes)
            out += pad(minute);
        else if (c == u'm')
            out += n <= 2   ? pad(date.month())
                   : n == 3 ? QString::fromUtf8(monthsShort[date.month() - 1])
                            : QString::fromUtf8(months[date.month() - 1]);
        else if (c == u'h')
            out += elapsedHours ? QString::number(totalHours)
                                : pad(ampm ? (hour % 12 == 0 ? 12 : hour % 12) : hour);
        else if (c == u's')
            out += pad(second);
        else if (c == u'e')
            out += QString::number(date.year());
        else if (c == u'.' || c == u',')
            out += c;
        else if (c == u'0')
            out += QString(n, u'0');
        else
            out += parts.at(i).Text.repeated(n);
        lastToken = c == u'm' && minutes ? QStringLiteral("m") : QString(c);
        i += n - 1;
    }
    return out;
}

QString WorkbookNumberSection(double value, const QList<TWorkbookFormatPart> &parts)
{
    QString prefix;
    QString suffix;
    int decimals = 0;
    int optional = 0; // '#' places after the point: shown only when not 0
    int minInteger = 0;
    bool grouping = false;
    bool percent = false;
    bool point = false;
    bool scientific = false;
    int exponentDigits = 0;
    bool seenDigit = false;
    int scale = 0; // commas after the last integer digit: thousands
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const TWorkbookFormatPart &p = parts.at(i);
        const QChar c = p.Literal ? QChar() : p.Text.at(0);
        if (p.Literal || c == u'@' || (c.isLetter() && c.toUpper() != u'E')) {
            (seenDigit ? suffix : prefix) += p.Literal ? p.Text : (c == u'@' ? QString() : p.Text);
            continue;
        }
        if (c == u'%') {
            percent = true;
            (seenDigit ? suffix : prefix) += u'%';
        } else if (c == u'0' || c == u'#' || c == u'?') {
            if (scientific)
                ++exponentDigits;
            else if (point)
                ++decimals, optional += c == u'#' ? 1 : 0;
            else
                minInteger += c == u'0' ? 1 : 0;
            if (!point && !scientific && scale > 0) {
                grouping = true;
                scale = 0;
            }
            seenDigit = true;
            if (!suffix.isEmpty()) {
                suffix.clear(); // a literal between the digits
            }
        } else if (c == u'.') {
            point = true;
        } else if (c == u',') {
            if (seenDigit && !point)
                ++scale;
        } else if (c.toUpper() == u'E') {
            scientific = true;
            if (i + 1 < parts.size() && (parts.at(i + 1).Text == u"+" || parts.at(i + 1).Text == u"-"))
                ++i;
        }
    }
    if (!seenDigit)
        return prefix + suffix;
    if (percent)
        value *= 100;
    for (int i = 0; i < scale; ++i)
        value /= 1000;
    QString body;
    if (scientific) {
        body = QString::number(value, 'E', decimals);
        const qsizetype e = body.indexOf(u'E');
        QString mantissa = body.left(e);
        QString exponent = body.mid(e + 1);
        const QChar sign = exponent.at(0);
        exponent = exponent.mid(1);
        while (exponent.size() > std::max(exponentDigits, 1) && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        body = mantissa.replace(u'.', u',') + u'E' +
               (sign == u'-' ? QStringLiteral("-") : QStringLiteral("+")) +
               exponent.rightJustified(std::max(exponentDigits, 1), u'0');
    } else {
        body = QString::number(std::fabs(value), 'f', decimals);
        QString integer = body.section(u'.', 0, 0);
        QString fraction = body.section(u'.', 1);
        while (optional-- > 0 && fraction.endsWith(u'0'))
            fraction.chop(1);
        if (integer == u"0" && minInteger == 0)
            integer.clear();
        integer = integer.rightJustified(minInteger, u'0');
        if (grouping)
            integer = WorkbookGroupDigits(integer);
        body = integer + (!fraction.isEmpty() ? u',' + fraction : QString());
        if (value < 0 && body.contains(QRegularExpression(QStringLiteral("[1-9]"))))
            body.prepend(u'-');
    }
    return prefix + body + suffix;
}

// An .xlsb workbook: LibreOffice makes an .xlsx of it in a folder of the
// reader's own, which is read while the reader lives; what the reader of the
// copy says names the workbook itself.
class TXlsbReader final : public TWorkbookReader
{
public:
    explicit TXlsbReader(const QString &fileName) : TWorkbookReader(fileName)
    {
        if (!m_folder.isValid())
            throw EWorkbookError(QStringLiteral("Не удалось создать временный каталог для книги \"%1\"")
                                     .arg(WorkbookShownName(fileName)));
        try {
            m_copyName = ConvertOfficeDocument(fileName, QStringLiteral("xlsx"), m_folder.path());
        } catch (const EZRNError &e) {
            throw EWorkbookError(e.message());
        }
        m_copy = guarded([this] { return TWorkbookReader::Open(m_copyName); });
    }
    QStringList SheetNames() const override { return m_copy->SheetNames(); }
    TWorkbookRows ReadSheet(const QString &sheetName) const override
    {
        return guarded([&] { return m_copy->ReadSheet(sheetName); });
    }
    QList<TWorkbookSheetInfo> Sheets() const override { return m_copy->Sheets(); }
    TWorkbookGrid ReadGrid(const QString &sheetName) const override
    {
        return guarded([&] { return m_copy->ReadGrid(sheetName); });
    }

private:
    template <typename Work> auto guarded(Work work) const -> decltype(work())
    {
        try {
            return work();
        } catch (const EWorkbookError &e) {
            throw EWorkbookError(
                QString(e.message()).replace(WorkbookShownName(m_copyName), WorkbookShownName(FileName())));
        }
    }

    QTemporaryDir m_folder;
    QString m_copyName;
    std::unique_ptr<TWorkbookReader> m_copy;
};

} // namespace

QString WorkbookBuiltinFormat(int id)
{
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 14:
        return QStringLiteral("dd.mm.yyyy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("dd.mm.yyyy h:mm");
    case 37:
    case 38:
        return QStringLiteral("#,##0 ;-#,##0 ");
    case 39:
    case 40:
        return QStringLiteral("#,##0.00;-#,##0.00");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return QString();
    }
}

QString WorkbookDisplayText(double value, const QString &formatCode)
{
    const auto general = [](double v) { return WorkbookNumberText(v).replace(u'.', u','); };
    if (!std::isfinite(value))
        return general(value);
    QStringList sections;
    {
        QString current;
        bool quoted = false;
        for (qsizetype i = 0; i < formatCode.size(); ++i) {
            const QChar c = formatCode.at(i);
            if (c == u'"')
                quoted = !quoted;
            if (c == u'\\' && i + 1 < formatCode.size()) {
                current += c;
                current += formatCode.at(++i);
                continue;
            }
            if (c == u';' && !quoted) {
                sections.append(current);
                current.clear();
            } else {
                current += c;
            }
        }
        sections.append(current);
    }
    QString section = sections.first();
    bool minus = value < 0;
    if (value < 0 && sections.size() >= 2) {
        section = sections.at(1);
        minus = false;
        value = -value;
    } else if (value == 0 && sections.size() >= 3) {
        section = sections.at(2);
    }
    if (section.isEmpty() || section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ||
        section == u"@")
        return general(minus ? value : value);
    bool elapsed = false;
    const QList<TWorkbookFormatPart> parts = WorkbookFormatParts(section, &elapsed);
    bool isDate = elapsed;
    for (const TWorkbookFormatPart &p : parts)
        if (!p.Literal && QStringLiteral("yYdDhHsS").contains(p.Text.at(0)))
            isDate = true;
    if (!isDate) {
        // "m" alone with other date parts only
        bool digits = false;
        bool month = false;
        for (const TWorkbookFormatPart &p : parts)
            if (!p.Literal) {
                digits = digits || QStringLiteral("0#?").contains(p.Text.at(0));
                month = month || p.Text.at(0).toLower() == u'm';
            }
        isDate = month && !digits;
    }
    if (isDate)
        return value < 0 ? general(value) : WorkbookDateText(value, parts, elapsed);
    if (section.contains(QLatin1String("General"), Qt::CaseInsensitive))
        return general(value);
    QString text = WorkbookNumberSection(minus ? value : value, parts);
    return text;
}

// --- the grid ------------------------------------------------------------------------------

const TWorkbookCell &TWorkbookGrid::Cell(int row, int column) const
{
    static const TWorkbookCell s_empty;
    const auto found = m_cells.constFind(key(row, column));
    return found == m_cells.constEnd() ? s_empty : *found;
}

TWorkbookArea TWorkbookGrid::AreaAt(int row, int column) const
{
    for (const int index : m_areasOfRow.value(row)) {
        const TWorkbookArea &a = m_areas.at(index);
        if (column >= a.Column && column < a.Column + a.ColumnSpan)
            return a;
    }
    return {row, column, 1, 1};
}

void TWorkbookGrid::extend(int row, int column)
{
    if (m_lastRow < 0) {
        m_firstRow = m_lastRow = row;
        m_firstColumn = m_lastColumn = column;
        return;
    }
    m_firstRow = std::min(m_firstRow, row);
    m_lastRow = std::max(m_lastRow, row);
    m_firstColumn = std::min(m_firstColumn, column);
    m_lastColumn = std::max(m_lastColumn, column);
}

void TWorkbookGrid::Put(int row, int column, const TWorkbookCell &cell)
{
    if (row < 0 || column < 0)
        return;
    m_cells.insert(key(row, column), cell);
    extend(row, column);
}

void TWorkbookGrid::AddArea(const TWorkbookArea &area)
{
    if (area.Row < 0 || area.Column < 0 || area.RowSpan < 1 || area.ColumnSpan < 1 ||
        (area.RowSpan == 1 && area.ColumnSpan == 1))
        return;
    // an area that overlaps one read before is left out, as Excel refuses it
    for (int r = area.Row; r < area.Row + area.RowSpan; ++r)
        for (const int index : m_areasOfRow.value(r)) {
            const TWorkbookArea &a = m_areas.at(index);
            if (area.Column < a.Column + a.ColumnSpan && a.Column < area.Column + area.ColumnSpan)
                return;
        }
    const int index = static_cast<int>(m_areas.size());
    m_areas.append(area);
    for (int r = area.Row; r < area.Row + area.RowSpan; ++r)
        m_areasOfRow[r].append(index);
    extend(area.Row, area.Column);
    extend(area.Row + area.RowSpan - 1, area.Column + area.ColumnSpan - 1);
}

// --- the reader --------------------------------------------------------------------------

QList<TWorkbookSheetInfo> TWorkbookReader::Sheets() const
{
    QList<TWorkbookSheetInfo> sheets;
    for (const QString &name : SheetNames())
        sheets.append({name, TWorkbookSheetState::Visible});
    return sheets;
}

TWorkbookGrid TWorkbookReader::ReadGrid(const QString &sheetName) const
{
    TWorkbookGrid grid;
    const TWorkbookRows rows = ReadSheet(sheetName);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            if (!rows.at(r).at(c).isEmpty()) {
                TWorkbookCell cell;
                cell.Text = rows.at(r).at(c);
                cell.HasValue = true;
                grid.Put(r, c, cell);
            }
    return grid;
}

void TWorkbookReader::Fail(const QString &what) const
{
    throw EWorkbookError(
        QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(WorkbookShownName(m_fileName), what));
}

std::unique_ptr<TWorkbookReader> TWorkbookReader::Open(const QString &fileName)
{
    QFile file(fileName);
    const QString shown = WorkbookShownName(fileName);
    if (!file.exists())
        throw EWorkbookError(QStringLiteral("Файл \"%1\" не найден").arg(shown));
    if (!file.open(QIODevice::ReadOnly))
        throw EWorkbookError(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(shown, file.errorString()));
    const QByteArray head = file.read(8);
    file.close();
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (head == s_workbookCfbMagic) {
        // a package in a compound file is an encrypted Office Open XML workbook
        if (suffix != u"xls")
            throw EWorkbookError(
                QStringLiteral(
                    "Книга \"%1\" защищена паролем: снимите пароль в Excel и сохраните книгу заново")
                    .arg(shown));
        try {
            return std::make_unique<TXlsReader>(fileName);
        } catch (const EWorkbookError &e) {
            if (e.message().endsWith(QStringLiteral("защищена паролем")))
                throw EWorkbookError(
                    QStringLiteral(
                        "Книга \"%1\" защищена паролем: снимите пароль в Excel и сохраните книгу заново")
                        .arg(shown));
            throw;
        }
    }
    if (head.size() >= 4 && head[0] == '\x09' &&
        (head[1] == '\x08' || head[1] == '\x04' || head[1] == '\x02')) {
        if (!file.open(QIODevice::ReadOnly))
            throw EWorkbookError(
                QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(shown, file.errorString()));
        return std::make_unique<TRawBiffReader>(fileName, file.readAll());
    }
    if (head.startsWith("PK\x03\x04")) {
        QStringList entries;
        try {
            entries = zipfile::EntryNames(fileName);
        } catch (const EZRNError &) {
            throw EWorkbookError(QStringLiteral("Файл \"%1\" не является книгой Excel").arg(shown));
        }
        if (suffix == u"xlsb" || entries.contains(QStringLiteral("xl/workbook.bin")))
            return std::make_unique<TXlsbReader>(fileName);
        return std::make_unique<TXlsxReader>(fileName);
    }
    throw EWorkbookError(QStringLiteral("Файл \"%1\" не является книгой Excel").arg(shown));
}

QString WorkbookNumberText(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

bool WorkbookFileInUse(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (QFileInfo::exists(info.dir().filePath(QStringLiteral(".~lock.%1#").arg(info.fileName()))))
        return true;
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QFileInfo::exists(fileName);
    bool inUse = false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
        inUse = true;
    if (!inUse) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            inUse = errno == EWOULDBLOCK;
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return inUse;
}
