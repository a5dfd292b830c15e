// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/workbook.h"

#include "exchange/excel/workbookreader.h"
#include "platform/error/zrnerror.h"
#include "services/transfer/zipfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>

#include <algorithm>
#include <memory>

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

// One sheet's XML with the text cells the callback changes written as inline strings.
QByteArray WorkbookFillSheet(const QString &fileName, const QString &entry, const QByteArray &data,
                             const QString &sheet, const QStringList &shared, const TWorkbookCellFill &fill,
                             QChar marker, bool &changed)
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
                const QString filled = text.contains(marker) ? fill(sheet, text) : text;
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

void FillWorkbookCells(const QString &xlsxFile, const TWorkbookCellFill &fill, QChar marker)
{
    if (!IsZipWorkbook(xlsxFile))
        WorkbookFail(xlsxFile, QStringLiteral("файл не является архивом ZIP"));
    const QStringList shared = WorkbookSharedStrings(xlsxFile);
    QList<QPair<QString, QByteArray>> replaced;
    for (const auto &[name, entry] : WorkbookSheetParts(xlsxFile)) {
        bool changed = false;
        QByteArray sheet = WorkbookFillSheet(xlsxFile, entry, WorkbookEntry(xlsxFile, entry, true), name,
                                             shared, fill, marker, changed);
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
    const std::unique_ptr<TWorkbookReader> reader = TWorkbookReader::Open(fileName);
    TWorkbook book;
    for (const QString &name : reader->SheetNames()) {
        TWorkbookSheet sheet{name, reader->ReadSheet(name)};
        WorkbookSquare(sheet);
        book.m_sheets << sheet;
    }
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
