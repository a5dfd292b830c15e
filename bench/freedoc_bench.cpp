// SPDX-License-Identifier: GPL-3.0-or-later
// A free-form document of a 999-row table and 2 000 paragraphs (and of a third
// of that) loaded into the free-form window (LoadXML) and written back
// (GetDocumentText, with the program's default controller); beside it, in the
// same run, a plain QXmlStreamReader with QTextCursor insertion of the same
// content, and a walk of that QTextDocument with QXmlStreamWriter.
#include "bench/benchfreedoc.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QXmlStreamWriter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

namespace {

// rows of the table, paragraphs twice as many (2 000 for 999 rows).
QString freeDocBenchText(int rows)
{
    // Keeps the small document a third of the big one: 333 rows give 667 paragraphs against 2000
    // for 999 rows.
    const int paragraphs = rows == 999 ? 2000 : rows * 2 + 1;
    QString body;
    body += QStringLiteral("<TextSection>");
    // The first half of the paragraphs stands before the table and the rest after it, with the
    // numbering carried on: 667 splits into 0 to 332 and 333 to 666. Only the first half contains
    // tabs.
    for (int i = 0; i < paragraphs / 2; ++i)
        body += QStringLiteral("<TextPara>Абзац %1 текста документа\tс табуляцией</TextPara>").arg(i);
    body += QStringLiteral("</TextSection><Table cols=\"3\"><TableName>Товары</TableName><TableBody>");
    // The row number fills both places marked %1, in the first two cells, and its triple fills the
    // third: row 5 reads 5, 5, 15.
    for (int r = 0; r < rows; ++r)
        body += QStringLiteral(
                    "<TableRow><TableCell><TextPara>%1</TextPara></TableCell><TableCell><TextPara>Товар "
                    "%1</TextPara></TableCell><TableCell><TextPara>%2</TextPara></TableCell></TableRow>")
                    .arg(r)
                    .arg(r * 3);
    body += QStringLiteral("</TableBody></Table><TextSection>");
    for (int i = paragraphs / 2; i < paragraphs; ++i)
        body += QStringLiteral("<TextPara>Абзац %1 текста документа</TextPara>").arg(i);
    body += QStringLiteral("</TextSection>");
    return QStringLiteral(
               "<FreeDoc><DocumentID>0E4D6C1A-0000-4000-8000-000000000009</DocumentID><DocumentHead>"
               "<DocumentName>Письмо</DocumentName><DocumentNumber>1</DocumentNumber></DocumentHead>"
               "<DocumentBody>%1</DocumentBody><DocumentSign><PersonSurname>Петров</PersonSurname>"
               "</DocumentSign></FreeDoc>")
        .arg(body);
}

// Holds the source texts and the two documents under test: the window's, and the plain one.
// Benchmarks that use the window call Open first; all of them end with Close, which drops both
// documents so that nothing is carried into the next benchmark.
class TFreeDocBench
{
public:
    TFreeDocBench()
    {
        EnsureFreeDocBenchScripts();
        // Only these two sizes have a text. The lookups by size use operator[], which would
        // quietly yield an empty string for another one, so a new Arg below needs its size added
        // here.
        for (int n : {333, 999})
            m_texts[n] = freeDocBenchText(n);
    }
    // The window of a benchmark, freed at its end (never after the application).
    void Open()
    {
        m_window = OpenFreeDocBenchWindow();
        // A new window holds no document yet, so Text has to load one whatever size was used
        // before. Open does not free an earlier window; Close must have run.
        m_loaded = 0;
    }
    void Close()
    {
        // Harmless without a window, which is how the plain benchmarks call it.
        delete std::exchange(m_window, nullptr);
        m_plain.reset();
    }
    void Load(int n)
    {
        // A failed load ends the whole run, since a time for an empty document would make the
        // ratio meaningless.
        if (!m_window->LoadXML(m_texts[n], 2, false))
            qFatal("nothing loaded");
    }
    void Text(int n)
    {
        // Loads only when the size changes, so repeated calls write the same document again and
        // just the first one after Open includes a load. PlainWrite follows the same scheme, which
        // keeps the two comparable.
        if (m_loaded != n) {
            Load(n);
            m_loaded = n;
        }
        QString text;
        m_window->GetDocumentText(&text);
        // Sizes are in UTF-16 units. Half of the source length is a rough lower bound that catches
        // a document written only in part.
        if (text.size() < m_texts[n].size() / 2)
            qFatal("the text is short");
    }
    // The same content through QXmlStreamReader into a QTextDocument.
    void PlainLoad(int n)
    {
        // The previous document is destroyed by this assignment, so from the second iteration on
        // its release is part of the measured time.
        m_plain = std::make_unique<QTextDocument>();
        QTextCursor cursor(m_plain.get());
        // The insertion cursor is replaced at every table cell, so the edit block is opened and
        // closed through a cursor of its own.
        QTextCursor edit(m_plain.get());
        edit.beginEditBlock(); // one layout, as the window's load does
        QXmlStreamReader reader(m_texts[n]);
        QTextTable *table = nullptr;
        int row = -1;
        int column = 0;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = reader.name();
            if (name == QLatin1String("Table")) {
                // The table starts with one row, which the first TableRow takes over; later ones
                // append. 999 rows thus make 998 calls of appendRows.
                table = cursor.insertTable(1, reader.attributes().value(QLatin1String("cols")).toInt());
                row = -1;
            } else if (name == QLatin1String("TableRow")) {
                if (++row > 0)
                    table->appendRows(1);
                column = 0;
            } else if (name == QLatin1String("TableCell")) {
                // Moves insertion into the next cell of the current row; the column count started
                // again at 0 with the row.
                cursor = table->cellAt(row, column++).firstCursorPosition();
            } else if (name == QLatin1String("TextPara") || name == QLatin1String("TableName")) {
                // Reads on past the end tag of the element, so the loop continues with whatever
                // follows it.
                const QString text = reader.readElementText();
                // Body paragraphs each need a new block. A cell already has an empty one, and its
                // single paragraph goes straight into that.
                if (!table || row < 0)
                    cursor.insertBlock();
                cursor.insertText(text);
            } else if (name == QLatin1String("TableBody")) {
            } else if (table && name == QLatin1String("TextSection")) {
                // The first section after a table moves the cursor out of the last cell to the
                // position behind the table; otherwise the remaining paragraphs would pile up in
                // that cell. Clearing the pointer brings back the new block for each paragraph.
                cursor.setPosition(table->lastPosition() + 1);
                table = nullptr;
            }
        }
        edit.endEditBlock();
    }
    // A walk of the plain document written with QXmlStreamWriter.
    void PlainWrite(int n)
    {
        // Close resets the document but not the remembered size, so both have to be checked before
        // the document is reused.
        if (!m_plain || m_plainLoaded != n) {
            PlainLoad(n);
            m_plainLoaded = n;
        }
        QString out;
        QXmlStreamWriter writer(&out);
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("DocumentBody"));
        // Blocks come in document order, those inside table cells included, so each cell is
        // written as a TextPara and no table tags appear. The length check below is accordingly
        // looser than the one in Text.
        for (QTextBlock block = m_plain->begin(); block.isValid(); block = block.next()) {
            writer.writeStartElement(QStringLiteral("TextPara"));
            writer.writeCharacters(block.text());
            writer.writeEndElement();
        }
        // Also closes the DocumentBody element, which is still open here.
        writer.writeEndDocument();
        if (out.size() < m_texts[n].size() / 3)
            qFatal("the plain text is short");
    }

private:
    TfmFreeDoc *m_window = nullptr;
    std::map<int, QString> m_texts;
    int m_loaded = 0;
    std::unique_ptr<QTextDocument> m_plain;
    int m_plainLoaded = 0;
};

// The first benchmark to ask builds the texts; the later ones share them.
TFreeDocBench &FreeDocBench()
{
    // kept to the end of the run: its window and documents must not outlive the application
    static TFreeDocBench *bench = new TFreeDocBench;
    return *bench;
}

// One window serves all iterations, so its creation is not timed, while each load after the first
// goes into a window that already holds a document.
void BM_FreeDocLoadXML(benchmark::State &state)
{
    TFreeDocBench &b = FreeDocBench();
    b.Open();
    for (auto _ : state)
        b.Load(int(state.range(0)));
    b.Close();
}
BENCHMARK(BM_FreeDocLoadXML)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocPlainLoad(benchmark::State &state)
{
    TFreeDocBench &b = FreeDocBench();
    for (auto _ : state)
        b.PlainLoad(int(state.range(0)));
    b.Close();
}
BENCHMARK(BM_FreeDocPlainLoad)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocGetDocumentText(benchmark::State &state)
{
    TFreeDocBench &b = FreeDocBench();
    b.Open();
    for (auto _ : state)
        b.Text(int(state.range(0)));
    b.Close();
}
BENCHMARK(BM_FreeDocGetDocumentText)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocPlainWrite(benchmark::State &state)
{
    TFreeDocBench &b = FreeDocBench();
    for (auto _ : state)
        b.PlainWrite(int(state.range(0)));
    b.Close();
}
BENCHMARK(BM_FreeDocPlainWrite)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

// The number after the slash is the Arg of the registration, so a changed Arg has to be changed
// here as well.
const TRatioPair s_freeDocLoad("free-form document of a 999-row table and 2 000 paragraphs: LoadXML / "
                               "QXmlStreamReader with QTextCursor insertion",
                               "BM_FreeDocLoadXML/999", "BM_FreeDocPlainLoad/999");
const TRatioPair
    s_freeDocText("free-form document of a 999-row table and 2 000 paragraphs: GetDocumentText / "
                  "a walk of the plain document with QXmlStreamWriter",
                  "BM_FreeDocGetDocumentText/999", "BM_FreeDocPlainWrite/999");
// The text grows threefold, so a ratio near 3 means linear cost; quadratic cost would show as
// about 9.
const TRatioPair s_freeDocLoadLinear("free-form LoadXML of 999 rows / of 333 rows (a third of the size)",
                                     "BM_FreeDocLoadXML/999", "BM_FreeDocLoadXML/333");
const TRatioPair
    s_freeDocTextLinear("free-form GetDocumentText of 999 rows / of 333 rows (a third of the size)",
                        "BM_FreeDocGetDocumentText/999", "BM_FreeDocGetDocumentText/333");

} // namespace
