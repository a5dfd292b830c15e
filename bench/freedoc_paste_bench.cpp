// SPDX-License-Identifier: GPL-3.0-or-later
// An HTML table of 999 rows (and of 333) pasted into a free-form document
// through the buffer (read into RVE1, converted into the document's styles,
// inserted at the caret, one undo step); beside it, in the same run,
// QTextCursor::insertHtml of the same text into a plain QTextDocument.
#include "bench/benchfreedoc.h"
#include "bench/ratios.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/fdforeign.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

QString freeDocPasteHtml(int rows)
{
    QString html = QStringLiteral("<html><body><p align=center><b>Спецификация</b></p><table border=1>");
    for (int r = 0; r < rows; ++r)
        html += QStringLiteral("<tr><td>%1</td><td>Товар <i>%1</i></td><td align=right>%2</td></tr>")
                    .arg(r)
                    .arg(r * 3);
    return html + QStringLiteral("</table><p>Итого</p></body></html>");
}

class TFreeDocPasteBench
{
public:
    TFreeDocPasteBench()
    {
        EnsureFreeDocBenchScripts();
        for (int n : {333, 999}) {
            auto data = std::make_unique<QMimeData>();
            data->setHtml(freeDocPasteHtml(n));
            m_data[n] = std::move(data);
        }
    }
    void Open() { m_window = OpenFreeDocBenchWindow(); }
    void Close() { delete std::exchange(m_window, nullptr); }
    // An empty document with the caret in its body.
    void Reset()
    {
        m_window->NewDocument(false);
        m_window->Editing()->MoveCaretToBody();
    }
    void Paste(int n)
    {
        if (!InsertMimeData(m_window, m_data[n].get(), m_window->Editing()->PasteFlags()))
            qFatal("nothing pasted");
    }
    void PlainReset() { m_plain = std::make_unique<QTextDocument>(); }
    void PlainInsert(int n)
    {
        QTextCursor cursor(m_plain.get());
        cursor.insertHtml(m_data[n]->html());
    }

private:
    TfmFreeDoc *m_window = nullptr;
    std::map<int, std::unique_ptr<QMimeData>> m_data;
    std::unique_ptr<QTextDocument> m_plain;
};

TFreeDocPasteBench &FreeDocPasteBench()
{
    // kept to the end of the run: its window must not outlive the application
    static TFreeDocPasteBench *bench = new TFreeDocPasteBench;
    return *bench;
}

void BM_FreeDocPasteHtml(benchmark::State &state)
{
    TFreeDocPasteBench &b = FreeDocPasteBench();
    b.Open();
    for (auto _ : state) {
        state.PauseTiming();
        b.Reset();
        state.ResumeTiming();
        b.Paste(int(state.range(0)));
    }
    b.Close();
}
BENCHMARK(BM_FreeDocPasteHtml)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_FreeDocPlainInsertHtml(benchmark::State &state)
{
    TFreeDocPasteBench &b = FreeDocPasteBench();
    for (auto _ : state) {
        state.PauseTiming();
        b.PlainReset();
        state.ResumeTiming();
        b.PlainInsert(int(state.range(0)));
    }
}
BENCHMARK(BM_FreeDocPlainInsertHtml)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

const TRatioPair s_freeDocPaste999("FreeDoc paste 999 rows: buffer / insertHtml", "BM_FreeDocPasteHtml/999",
                                   "BM_FreeDocPlainInsertHtml/999");
const TRatioPair s_freeDocPasteLinear("FreeDoc paste: 999 / 333 rows", "BM_FreeDocPasteHtml/999",
                                      "BM_FreeDocPasteHtml/333");

} // namespace
