// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/workbookreader.h"

#include "platform/encoding/codepage.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QXmlStreamReader>

#include <freexl.h>

#include <QtCore/QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <bit>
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
            if (targets.contains(id))
                m_sheets.append(
                    {xml.attributes().value(QLatin1String("name")).toString(), targets.value(id)});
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

    TWorkbookRows ReadSheet(const QString &sheetName) const override
    {
        QString part;
        for (const auto &sheet : m_sheets)
            if (sheet.first == sheetName)
                part = sheet.second;
        if (part.isEmpty())
            Fail(QStringLiteral("нет листа \"%1\"").arg(sheetName));
        loadStrings();
        TWorkbookRows rows;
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
                WorkbookPut(rows, row, column, cellText(xml, a.value(QLatin1String("t")).toString()));
            }
        }
        if (xml.hasError())
            Fail(QStringLiteral("лист \"%1\" повреждён (%2)").arg(sheetName, xml.errorString()));
        WorkbookSquare(rows);
        return rows;
    }

private:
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
    QString cellText(QXmlStreamReader &xml, const QString &type) const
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
        return ok ? WorkbookNumberText(number) : value;
    }

    QList<QPair<QString, QString>> m_sheets; // name, part
    mutable QStringList m_strings;
    mutable bool m_stringsRead = false;
};

// --- .xls -----------------------------------------------------------------------------

class TXlsReader final : public TWorkbookReader
{
public:
    explicit TXlsReader(const QString &fileName) : TWorkbookReader(fileName)
    {
        const void *opened = nullptr;
        const int rc = freexl_open(QFile::encodeName(fileName).constData(), &opened);
        // held before any check: a refused file closes again however the
        // constructor leaves (libfreexl may hand a handle back with its error)
        m_handle.reset(opened);
        if (rc != FREEXL_OK) {
            Fail(QStringLiteral("файл не является книгой Excel 97-2003 (код %1)").arg(rc));
        }
        unsigned int info = 0;
        if (freexl_get_info(m_handle.get(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
            info == FREEXL_BIFF_OBFUSCATED)
            Fail(QStringLiteral("книга защищена паролем"));
        unsigned int count = 0;
        freexl_get_info(m_handle.get(), FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned int i = 0; i < count; ++i) {
            const char *name = nullptr;
            if (freexl_get_worksheet_name(m_handle.get(), static_cast<unsigned short>(i), &name) ==
                    FREEXL_OK &&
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
        if (freexl_select_active_worksheet(m_handle.get(), static_cast<unsigned short>(index)) != FREEXL_OK)
            Fail(QStringLiteral("не удалось открыть лист \"%1\"").arg(sheetName));
        unsigned int rowCount = 0;
        unsigned short columnCount = 0;
        if (freexl_worksheet_dimensions(m_handle.get(), &rowCount, &columnCount) != FREEXL_OK)
            Fail(QStringLiteral("не удалось прочитать лист \"%1\"").arg(sheetName));
        TWorkbookRows rows;
        rows.reserve(qsizetype(rowCount));
        for (unsigned int r = 0; r < rowCount; ++r) {
            QStringList cells;
            cells.reserve(columnCount);
            for (unsigned short c = 0; c < columnCount; ++c) {
                FreeXL_CellValue cell;
                cells.append(freexl_get_cell_value(m_handle.get(), r, c, &cell) == FREEXL_OK ? text(cell)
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
        void operator()(const void *handle) const { freexl_close(handle); }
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

} // namespace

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
            throw EWorkbookError(QStringLiteral("Книга \"%1\" в формате .xlsb: её чтение через конвертер "
                                                "LibreOffice пока не входит в программу.")
                                     .arg(shown));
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
