// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/workbook.h"

#include "platform/delayload/delayload.h"
#include "platform/error/zrnerror.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

#include <freexl.h>

#include <algorithm>

namespace {

[[noreturn]] void WorkbookFail(const QString &file, const QString &what)
{
    throw EZRNError(QStringLiteral("Не удалось прочитать книгу Excel \"%1\": %2")
                        .arg(QDir::toNativeSeparators(file), what));
}

QByteArray WorkbookHead(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.read(8) : QByteArray();
}

// Every row as wide as the widest one.
void WorkbookSquare(TWorkbookSheet &sheet)
{
    const int width = sheet.ColumnCount();
    for (QStringList &row : sheet.Rows)
        while (row.size() < width)
            row << QString();
}

// --- .xls ------------------------------------------------------------------------------------

#define ZRN_FREEXL_FUNCS(X)                                                                                  \
    X(freexl_open)                                                                                           \
    X(freexl_close)                                                                                          \
    X(freexl_get_info)                                                                                       \
    X(freexl_get_worksheet_name)                                                                             \
    X(freexl_select_active_worksheet)                                                                        \
    X(freexl_worksheet_dimensions)                                                                           \
    X(freexl_get_cell_value)

struct TFreeXlApi
{
    ZRN_FREEXL_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

void WorkbookResolveFreeXl(void *library, TFreeXlApi &api, QString &missing){
#define ZRN_FREEXL_ENTRY(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "", name)
    ZRN_FREEXL_FUNCS(ZRN_FREEXL_ENTRY)
#undef ZRN_FREEXL_ENTRY
}

QString WorkbookNumberText(double value)
{
    // whole numbers as they were typed, others with the digits they carry
    if (value == double(qint64(value)) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

QList<TWorkbookSheet> WorkbookReadXls(const QString &fileName)
{
    static const TDelayLoadLibrary<TFreeXlApi> library("libfreexl.so.1", 0, WorkbookResolveFreeXl);
    QString error;
    const TFreeXlApi *x = library.Get(&error);
    if (!x)
        WorkbookFail(fileName, QStringLiteral("не удалось загрузить библиотеку %1").arg(error));
    const void *handle = nullptr;
    if (x->freexl_open(QFile::encodeName(fileName).constData(), &handle) != FREEXL_OK) {
        if (handle)
            x->freexl_close(handle);
        WorkbookFail(fileName, QStringLiteral("файл не является книгой Excel или повреждён"));
    }
    struct TClose
    {
        const TFreeXlApi *x;
        const void *handle;
        ~TClose() { x->freexl_close(handle); }
    } close{x, handle};
    unsigned int count = 0;
    if (x->freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        WorkbookFail(fileName, QStringLiteral("не прочитан список листов"));
    QList<TWorkbookSheet> sheets;
    for (unsigned short index = 0; index < count; ++index) {
        TWorkbookSheet sheet;
        const char *name = nullptr;
        if (x->freexl_get_worksheet_name(handle, index, &name) == FREEXL_OK && name)
            sheet.Name = QString::fromUtf8(name);
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (x->freexl_select_active_worksheet(handle, index) != FREEXL_OK ||
            x->freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            WorkbookFail(fileName, QStringLiteral("не прочитан лист \"%1\"").arg(sheet.Name));
        for (unsigned int r = 0; r < rows; ++r) {
            QStringList row;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                QString text;
                if (x->freexl_get_cell_value(handle, r, c, &cell) == FREEXL_OK) {
                    switch (cell.type) {
                    case FREEXL_CELL_INT:
                        text = QString::number(cell.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        text = WorkbookNumberText(cell.value.double_value);
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME:
                        text = QString::fromUtf8(cell.value.text_value);
                        break;
                    default:
                        break;
                    }
                }
                row << text;
            }
            sheet.Rows << row;
        }
        sheets << sheet;
    }
    return sheets;
}

// --- .xlsx -----------------------------------------------------------------------------------

QByteArray WorkbookEntry(const QString &fileName, const QString &entry, bool required)
{
    QByteArray data;
    if (!zipfile::ReadEntry(fileName, entry, data) && required)
        WorkbookFail(fileName, QStringLiteral("в книге нет части \"%1\"").arg(entry));
    return data;
}

// The text of the <t> elements inside the current element (phonetic runs left out).
QString WorkbookInlineText(QXmlStreamReader &xml)
{
    QString text;
    const QString endName = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0)
                text += xml.readElementText();
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == endName)
                break;
        }
    }
    return text;
}

// The zero-based column of a cell reference ("B12" is 1); -1 when none.
int WorkbookColumn(QStringView reference)
{
    int column = 0;
    int letters = 0;
    for (const QChar ch : reference) {
        if (ch < u'A' || ch > u'Z')
            break;
        column = column * 26 + (ch.unicode() - u'A' + 1);
        ++letters;
    }
    return letters ? column - 1 : -1;
}

int WorkbookRow(QStringView reference)
{
    qsizetype at = 0;
    while (at < reference.size() && reference[at] >= u'A' && reference[at] <= u'Z')
        ++at;
    bool ok = false;
    const int row = reference.mid(at).toInt(&ok);
    return ok ? row - 1 : -1;
}

void WorkbookCheckXml(const QString &fileName, const QString &entry, const QXmlStreamReader &xml)
{
    if (xml.hasError())
        WorkbookFail(fileName, QStringLiteral("часть \"%1\" повреждена: %2").arg(entry, xml.errorString()));
}

// The sheets' names and the archive entries that hold them, in workbook order.
QList<QPair<QString, QString>> WorkbookSheetParts(const QString &fileName)
{
    QList<QPair<QString, QString>> order;
    {
        const QString entry = QStringLiteral("xl/workbook.xml");
        QXmlStreamReader xml(WorkbookEntry(fileName, entry, true));
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
                continue;
            QString id;
            for (const QXmlStreamAttribute &a : xml.attributes())
                if (a.name() == u"id")
                    id = a.value().toString();
            order << qMakePair(xml.attributes().value(QStringLiteral("name")).toString(), id);
        }
        WorkbookCheckXml(fileName, entry, xml);
    }
    QHash<QString, QString> targets;
    {
        const QString entry = QStringLiteral("xl/_rels/workbook.xml.rels");
        QXmlStreamReader xml(WorkbookEntry(fileName, entry, true));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
                QString target = xml.attributes().value(QStringLiteral("Target")).toString();
                target = target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
                targets.insert(xml.attributes().value(QStringLiteral("Id")).toString(), target);
            }
        }
        WorkbookCheckXml(fileName, entry, xml);
    }
    for (auto &[name, id] : order)
        id = targets.value(id);
    return order;
}

QStringList WorkbookSharedStrings(const QString &fileName)
{
    QStringList shared;
    const QString entry = QStringLiteral("xl/sharedStrings.xml");
    QXmlStreamReader xml(WorkbookEntry(fileName, entry, false));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
            shared << WorkbookInlineText(xml);
    WorkbookCheckXml(fileName, entry, xml);
    return shared;
}

QList<TWorkbookSheet> WorkbookReadXlsx(const QString &fileName)
{
    const QList<QPair<QString, QString>> parts = WorkbookSheetParts(fileName);
    const QStringList shared = WorkbookSharedStrings(fileName);
    QList<TWorkbookSheet> sheets;
    for (const auto &[name, entry] : parts) {
        TWorkbookSheet sheet;
        sheet.Name = name;
        QXmlStreamReader xml(WorkbookEntry(fileName, entry, true));
        int rowIndex = -1;
        int nextColumn = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"row") {
                const int r = xml.attributes().value(QStringLiteral("r")).toInt();
                rowIndex = r > 0 ? r - 1 : rowIndex + 1;
                while (sheet.Rows.size() <= rowIndex)
                    sheet.Rows << QStringList();
                nextColumn = 0;
            } else if (xml.name() == u"c" && rowIndex >= 0) {
                const QString reference = xml.attributes().value(QStringLiteral("r")).toString();
                const QString type = xml.attributes().value(QStringLiteral("t")).toString();
                const int column = reference.isEmpty() ? nextColumn : WorkbookColumn(reference);
                const int row = reference.isEmpty() ? rowIndex : std::max(WorkbookRow(reference), rowIndex);
                QString value;
                bool inlineText = false;
                while (!xml.atEnd()) {
                    const QXmlStreamReader::TokenType token = xml.readNext();
                    if (token == QXmlStreamReader::StartElement && xml.name() == u"v") {
                        value = xml.readElementText();
                    } else if (token == QXmlStreamReader::StartElement && xml.name() == u"is") {
                        value = WorkbookInlineText(xml);
                        inlineText = true;
                    } else if (token == QXmlStreamReader::EndElement && xml.name() == u"c") {
                        break;
                    }
                }
                if (type == u"s" && !inlineText) {
                    const int index = value.toInt();
                    value = index >= 0 && index < shared.size() ? shared[index] : QString();
                } else if (type.isEmpty() || type == u"n") {
                    bool number = false;
                    const double v = value.toDouble(&number);
                    if (number)
                        value = WorkbookNumberText(v);
                }
                if (column < 0 || row < 0)
                    continue;
                while (sheet.Rows.size() <= row)
                    sheet.Rows << QStringList();
                QStringList &cells = sheet.Rows[row];
                while (cells.size() <= column)
                    cells << QString();
                cells[column] = value;
                nextColumn = column + 1;
            }
        }
        WorkbookCheckXml(fileName, entry, xml);
        WorkbookSquare(sheet);
        sheets << sheet;
    }
    return sheets;
}

// One sheet's XML with the text cells the callback changes written as inline strings.
QByteArray WorkbookFillSheet(const QString &fileName, const QString &entry, const QByteArray &data,
                             const QString &sheet, const QStringList &shared, const TWorkbookCellFill &fill,
                             bool &changed)
{
    QXmlStreamReader in(data);
    QByteArray out;
    QXmlStreamWriter xml(&out);
    while (!in.atEnd()) {
        const QXmlStreamReader::TokenType token = in.readNext();
        if (token == QXmlStreamReader::StartElement && in.name() == u"c") {
            const QXmlStreamAttributes attributes = in.attributes();
            const QString type = attributes.value(QStringLiteral("t")).toString();
            if (type == u"s" || type == u"inlineStr") {
                const QString ns = in.namespaceUri().toString();
                QString value;
                while (!in.atEnd()) {
                    const QXmlStreamReader::TokenType t = in.readNext();
                    if (t == QXmlStreamReader::StartElement && in.name() == u"v")
                        value = in.readElementText();
                    else if (t == QXmlStreamReader::StartElement && in.name() == u"is")
                        value = WorkbookInlineText(in);
                    else if (t == QXmlStreamReader::EndElement && in.name() == u"c")
                        break;
                }
                const QString text = type == u"s" ? shared.value(value.toInt()) : value;
                const QString filled = text.contains(u'{') ? fill(sheet, text) : text;
                xml.writeStartElement(ns, QStringLiteral("c"));
                for (const QXmlStreamAttribute &a : attributes)
                    if (a.name() != u"t")
                        xml.writeAttribute(a);
                if (type == u"s" && filled == text) {
                    xml.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
                    xml.writeTextElement(ns, QStringLiteral("v"), value);
                } else {
                    changed = changed || filled != text;
                    xml.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                    xml.writeStartElement(ns, QStringLiteral("is"));
                    xml.writeStartElement(ns, QStringLiteral("t"));
                    xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                    xml.writeCharacters(filled);
                    xml.writeEndElement();
                    xml.writeEndElement();
                }
                xml.writeEndElement();
                continue;
            }
        }
        xml.writeCurrentToken(in);
    }
    WorkbookCheckXml(fileName, entry, in);
    return out;
}

} // namespace

void FillWorkbookCells(const QString &xlsxFile, const TWorkbookCellFill &fill)
{
    if (!IsZipWorkbook(xlsxFile))
        WorkbookFail(xlsxFile, QStringLiteral("файл не является архивом ZIP"));
    const QStringList shared = WorkbookSharedStrings(xlsxFile);
    QList<QPair<QString, QByteArray>> replaced;
    for (const auto &[name, entry] : WorkbookSheetParts(xlsxFile)) {
        bool changed = false;
        QByteArray sheet = WorkbookFillSheet(xlsxFile, entry, WorkbookEntry(xlsxFile, entry, true), name,
                                             shared, fill, changed);
        if (changed)
            replaced << qMakePair(entry, sheet);
    }
    if (!replaced.isEmpty())
        zipfile::ReplaceEntries(xlsxFile, replaced);
}

int TWorkbookSheet::ColumnCount() const
{
    qsizetype width = 0;
    for (const QStringList &row : Rows)
        width = std::max(width, row.size());
    return int(width);
}

bool IsZipWorkbook(const QString &fileName)
{
    return WorkbookHead(fileName).startsWith("PK\x03\x04");
}

bool IsBiffWorkbook(const QString &fileName)
{
    return WorkbookHead(fileName).startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

TWorkbook TWorkbook::Read(const QString &fileName)
{
    if (!QFile::exists(fileName))
        WorkbookFail(fileName, QStringLiteral("файл не найден"));
    TWorkbook book;
    if (IsZipWorkbook(fileName))
        book.m_sheets = WorkbookReadXlsx(fileName);
    else if (IsBiffWorkbook(fileName))
        book.m_sheets = WorkbookReadXls(fileName);
    else if (fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        WorkbookFail(fileName, QStringLiteral("файл не является архивом ZIP"));
    else
        WorkbookFail(fileName, QStringLiteral("файл не является книгой Excel"));
    return book;
}

QStringList TWorkbook::SheetNames() const
{
    QStringList names;
    for (const TWorkbookSheet &s : m_sheets)
        names << s.Name;
    return names;
}

const TWorkbookSheet *TWorkbook::Sheet(const QString &name) const
{
    for (const TWorkbookSheet &s : m_sheets)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}
