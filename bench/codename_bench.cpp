// SPDX-License-Identifier: GPL-3.0-or-later
// A code/name picker over a 20 000-row classifier opening at its last row and
// searching to it by its name's words, beside the raw SQLite queries that
// find the same row by code and by name.
#include "bench/benchapp.h"
#include "bench/ratios.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/classifiers/codename.h"

#include <QtWidgets/QComboBox>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Builds one set of generated rows twice and times how long each side takes to reach the last of
// them, the far end of a scan from the start. The picker side fills a dataset once, then in every
// iteration opens a new window on it, positions it by code and searches it by words. The SQLite
// side loads the same codes and names into a table and steps two prepared queries. Loading stays
// outside both timed loops.
constexpr int s_codeNameRows = 20000;

// Padding to six digits makes text order agree with number order: 19999 becomes "019999" and sorts
// last under the CODE index.
QString CodeNameBenchCode(int i)
{
    return QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}

// Row 19999 gets variant 17 (19999 % 97). The position number makes a name unique, while the word
// "вариант" stands in each of them and narrows nothing by itself.
QString CodeNameBenchName(int i)
{
    return QStringLiteral("Наименование позиции %1 вариант %2").arg(i).arg(i % 97);
}

std::unique_ptr<TDataSet> CodeNameBenchTable()
{
    auto t = std::make_unique<TDataSet>();
    t->SetName(QStringLiteral("bench_kl"));
    t->FieldDefs().Add(QStringLiteral("CODE"), ftString, 6);
    t->FieldDefs().Add(QStringLiteral("NAME"), ftString, 60);
    t->CreateDataSet();
    TField *code = t->FieldByName(QStringLiteral("CODE"));
    TField *name = t->FieldByName(QStringLiteral("NAME"));
    for (int i = 0; i < s_codeNameRows; ++i) {
        t->Append();
        code->SetAsString(CodeNameBenchCode(i));
        name->SetAsString(CodeNameBenchName(i));
        t->Post();
    }
    t->SetIndexFieldNames(QStringLiteral("CODE"));
    t->First();
    return t;
}

void BM_CodeNamePickerToLastRow(benchmark::State &state)
{
    EnsureBenchApplication();
    // Declared outside the loop so that it outlives the windows, each of which is destroyed at the
    // end of its iteration, within the timed part.
    const std::unique_ptr<TDataSet> table = CodeNameBenchTable();
    const QString lastCode = CodeNameBenchCode(s_codeNameRows - 1);
    const QString words = QStringLiteral("позиции %1+вариант").arg(s_codeNameRows - 1);
    bool found = true;
    for (auto _ : state) {
        // The previous iteration left the cursor on the last row; without this the lookup by code
        // would start at its target.
        table->First();
        std::unique_ptr<TfmCodeName> form(MakeCodeNameWindow<TfmCodeName>(nullptr, {}, {}, table.get()));
        found &= form->LocateInitial(lastCode);
        // LocateInitial has just moved to the last row. Going back to the first makes the CODE
        // check below prove that the word search itself moved the cursor.
        table->First();
        form->ComboSearch->setEditText(words);
        found &= ClassifierSearch(form->ClassGrid, form->ComboSearch, false);
        found &= table->FieldByName(QStringLiteral("CODE"))->AsString() == lastCode;
    }
    if (!found)
        state.SkipWithError("the last row was not found");
}
BENCHMARK(BM_CodeNamePickerToLastRow)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CodeNameRawQueries(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "create table KL (CODE varchar(6), NAME varchar(60))", nullptr, nullptr, nullptr);
    // One transaction around all the inserts, instead of a commit for each row.
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "insert into KL values (?1, ?2)", -1, &insert, nullptr);
    for (int i = 0; i < s_codeNameRows; ++i) {
        const QByteArray code = CodeNameBenchCode(i).toUtf8(), name = CodeNameBenchName(i).toUtf8();
        // SQLite has to copy the text, as code and name die at the end of each pass.
        sqlite3_bind_text(insert, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    const QByteArray lastCode = CodeNameBenchCode(s_codeNameRows - 1).toUtf8();
    // Only %1 is replaced, the other percent signs stay as LIKE wildcards: "%позиции 19999%".
    const QByteArray pattern = QStringLiteral("%позиции %1%").arg(s_codeNameRows - 1).toUtf8();
    sqlite3_stmt *byCode = nullptr, *byName = nullptr;
    // KL has no index, so the lookup by code also walks the rows up to the last one.
    sqlite3_prepare_v2(db, "select * from KL where CODE = ?1", -1, &byCode, nullptr);
    sqlite3_prepare_v2(db, "select * from KL where NAME like ?1 and NAME like '%вариант%'", -1, &byName,
                       nullptr);
    int found = 0;
    for (auto _ : state) {
        // lastCode and pattern outlive the statements, so SQLite may use their bytes without a
        // copy.
        sqlite3_bind_text(byCode, 1, lastCode.constData(), -1, SQLITE_STATIC);
        found += sqlite3_step(byCode) == SQLITE_ROW;
        // A statement that has returned a row must be reset before it can be bound again in the
        // next iteration.
        sqlite3_reset(byCode);
        sqlite3_bind_text(byName, 1, pattern.constData(), -1, SQLITE_STATIC);
        found += sqlite3_step(byName) == SQLITE_ROW;
        sqlite3_reset(byName);
    }
    benchmark::DoNotOptimize(found);
    sqlite3_finalize(byCode);
    sqlite3_finalize(byName);
    sqlite3_close(db);
}
BENCHMARK(BM_CodeNameRawQueries)->Unit(benchmark::kMillisecond)->Iterations(20);

const TRatioPair s_codeNameRatio("code/name picker to its last row / raw queries (goal 3)",
                                 "BM_CodeNamePickerToLastRow", "BM_CodeNameRawQueries");

} // namespace
