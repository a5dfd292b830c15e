// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form editor's commands on big tables: the find command through a
// document whose 999-row table holds the text looked for in its last cell,
// beside QTextDocument::find over the same text as plain text; and adding
// 999 rows to a table with "Добавить строки" beside adding 333 and beside
// QTextTable::insertRows of as many rows into a plain document.
#include "bench/benchfreedoc.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmldocs/freedoc/fdfind.h"
#include "pymodules/zrnxmldocs/freedoc/fdtablecmds.h"
#include "pymodules/zrnxmldocs/freedoc/fdtabledialogs.h"

#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

namespace {

// A document of one table: `rows` rows of three cells, the last cell "Искомое".
QString commandsBenchText(int rows)
{
    // With three rows the third column reads 0, 7, Искомое. The word occurs nowhere else in the
    // document, so a search from the start has to pass through the whole table.
    QString table = QStringLiteral("<Table cols=\"3\"><TableBody>");
    for (int r = 0; r < rows; ++r)
        table += QStringLiteral("<TableRow><TableCell><TextPara>%1</TextPara></TableCell>"
                                "<TableCell><TextPara>Позиция %1 списка</TextPara></TableCell>"
                                "<TableCell><TextPara>%2</TextPara></TableCell></TableRow>")
                     .arg(r)
                     .arg(r + 1 == rows ? QStringLiteral("Искомое") : QString::number(r * 7));
    table += QStringLiteral("</TableBody></Table>");
    return QStringLiteral(
               "<FreeDoc><DocumentID>0E4D6C1A-0000-4000-8000-00000000000B</DocumentID><DocumentHead>"
               "<DocumentName>Опись</DocumentName></DocumentHead><DocumentBody><TextSection>"
               "<TextPara>Начало</TextPara></TextSection>%1</DocumentBody></FreeDoc>")
        .arg(table);
}

// Owns one editor window at a time. Open replaces the previous window, so a window or table
// pointer obtained earlier is dead after the next Open or Close.
class TFdCommandsBench
{
public:
    // The scripts have to be in place before Open evaluates the two script objects it hands to the
    // window.
    TFdCommandsBench() { EnsureFreeDocBenchScripts(); }
    TfmFreeDoc *Open(const QString &text)
    {
        // Lets a benchmark call Open in each iteration without leaking windows.
        Close();
        m_window =
            TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, false, EvalScriptObjectOrThrow("FreeDocument()"),
                                               EvalScriptObjectOrThrow("XmlOwner()"), QString());
        m_window->resize(1000, 700);
        if (!m_window->LoadXML(text, 2, false))
            qFatal("nothing loaded");
        return m_window;
    }
    void Close() { delete std::exchange(m_window, nullptr); }
    TfmFreeDoc *Window() const { return m_window; }
    // The caret at the start of the body.
    void CaretToStart()
    {
        // Puts each search at the same starting point, wherever the one before left the caret.
        QTextCursor cursor(m_window->Editor()->document());
        cursor.setPosition(0);
        m_window->Editor()->setTextCursor(cursor);
    }
    // Gives the first table of the document, or null if there is none. The callers use the result
    // unchecked, which holds because commandsBenchText writes a table for any row count.
    QTextTable *Table() const
    {
        for (const TRVItem &item : m_window->Editor()->Items())
            if (item.Kind == TRVItemKind::Table)
                return item.Table;
        return nullptr;
    }

private:
    TfmFreeDoc *m_window = nullptr;
};

TFdCommandsBench &CommandsBench()
{
    // kept to the end of the run: its window must not outlive the application
    static TFdCommandsBench *bench = new TFdCommandsBench;
    return *bench;
}

void BM_FreeDocCommandsFind(benchmark::State &state)
{
    TFdCommandsBench &b = CommandsBench();
    // Building and loading the document stays outside the loop; only the caret move and the search
    // are timed.
    TfmFreeDoc *window = b.Open(commandsBenchText(int(state.range(0))));
    for (auto _ : state) {
        b.CaretToStart();
        // The word is given in lower case while the cell has a capital, so it is found only by a
        // search that ignores case. The plain search does so by default.
        if (!FdFindText(*window, QStringLiteral("искомое"), false, true, false))
            qFatal("not found");
    }
    b.Close();
}
BENCHMARK(BM_FreeDocCommandsFind)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocCommandsPlainFind(benchmark::State &state)
{
    TFdCommandsBench &b = CommandsBench();
    QTextDocument plain;
    // The text is taken from the loaded window, so both searches run over the same content. It is
    // a copy, and the window can go before the loop starts.
    plain.setPlainText(b.Open(commandsBenchText(int(state.range(0))))->Editor()->document()->toPlainText());
    b.Close();
    for (auto _ : state) {
        QTextCursor from(&plain);
        if (plain.find(QStringLiteral("искомое"), from).isNull())
            qFatal("not found");
    }
}
BENCHMARK(BM_FreeDocCommandsPlainFind)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocCommandsAddRows(benchmark::State &state)
{
    TFdCommandsBench &b = CommandsBench();
    const QString text = commandsBenchText(3);
    const int rows = int(state.range(0));
    // Stands in for the user: it fills in the row count and the side, then returns true so that
    // the command goes ahead without waiting for input. The cast holds only while the insert
    // command is the one dialog opened here.
    SetFdDialogRunner([rows](QDialog *dialog) {
        static_cast<TfrmInsertRowsCols *>(dialog)->SetCount(rows);
        static_cast<TfrmInsertRowsCols *>(dialog)->SetFirstSide(false);
        return true;
    });
    for (auto _ : state) {
        // The command changes the document, so each iteration needs a new table of three rows,
        // made with the clock stopped. On a reused one the second pass would start from 1002 rows
        // and the check below would fail.
        state.PauseTiming();
        TfmFreeDoc *window = b.Open(text);
        // The command works from the caret, which is put in the middle cell of the 3 by 3 table.
        window->Editor()->setTextCursor(b.Table()->cellAt(1, 1).firstCursorPosition());
        state.ResumeTiming();
        // The table is looked up again after the command, and the count proves that the rows
        // really came: 3 + 999 = 1002.
        if (!FdTableRowsCols(*window, fdrcInsertRows) || b.Table()->rows() != rows + 3)
            qFatal("no rows added");
    }
    // Removes the runner, so that dialogs opened later in the run are not answered by this one.
    SetFdDialogRunner(nullptr);
    b.Close();
}
BENCHMARK(BM_FreeDocCommandsAddRows)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocCommandsPlainAddRows(benchmark::State &state)
{
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that the document can be destroyed at a chosen moment, with the clock
        // stopped, instead of at the end of the timed scope.
        auto document = std::make_unique<QTextDocument>();
        QTextCursor cursor(document.get());
        cursor.insertText(QStringLiteral("Начало"));
        cursor.insertBlock();
        QTextTable *table = cursor.insertTable(3, 3);
        state.ResumeTiming();
        QTextCursor group(document.get());
        group.beginEditBlock();
        // Index 2 places the new rows between the second and the third, below the row in which the
        // other benchmark sets its caret.
        table->insertRows(2, rows);
        group.endEditBlock();
        // Freeing a document of about a thousand rows takes time of its own and is kept out of the
        // result.
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreeDocCommandsPlainAddRows)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair
    s_commandsFind("free-form find through a 999-row table / QTextDocument::find over its plain text",
                   "BM_FreeDocCommandsFind/999", "BM_FreeDocCommandsPlainFind/999");
// Three times the rows should cost about three times as much; a ratio near 9 would mean that the
// cost grows with the square of the count.
const TRatioPair s_commandsAddRows("free-form \"Добавить строки\" of 999 rows / of 333 rows (a third)",
                                   "BM_FreeDocCommandsAddRows/999", "BM_FreeDocCommandsAddRows/333");
const TRatioPair
    s_commandsAddRowsPlain("free-form \"Добавить строки\" of 999 rows / QTextTable::insertRows of 999",
                           "BM_FreeDocCommandsAddRows/999", "BM_FreeDocCommandsPlainAddRows/999");

} // namespace
