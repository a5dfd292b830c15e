// SPDX-License-Identifier: GPL-3.0-or-later
// A change of the valuation method on the main sheet of a form-2 customs
// value declaration whose goods-sheet kind changes (method 2 <-> method 4):
// the method stored, the currency breakdowns of the declaration deleted, the
// goods sheets' box amounts emptied and every goods item's contract currency
// and price in currency derived again, for 333 and 999 goods items, beside
// the same deletes and updates (box 45.1 of every goods item that the
// method's rule writes among them) as plain bound statements in one
// transaction on a database of the same tables. The amounts are put back between runs,
// outside the timing.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/drivers/sqlitedb.h"
#include "data/intf/dbtools.h"
#include "data/schema/schema.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/dtsgraphs.h"
#include "documents/customs_value/dts2.h"
#include "documents/customs_value/dtsgoodsrules.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/dialogs/scriptdialogs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <stdexcept>

namespace {

// The same number is used in the workplace's database and in raw.db3.
const QString s_dtsMethodNd = QStringLiteral("10702030/020625/0100079");

// Keeps the same declaration twice, in the workplace's tables and in a plain database beside them,
// and switches each between two methods. A change empties amounts and deletes breakdown rows, so
// each change has to be followed by its refill; otherwise the next one would have less to do. The
// constructor ends with both refills, which gives the first run the same starting state as the
// later ones.
class TDtsMethodBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    // Messages are printed to stderr and answered with idOk, so none of them waits for a user
    // during a run. The handler that was set before is kept for the destructor.
    explicit TDtsMethodBench(int goods)
        : m_goods(goods), m_previous(SetTaskMessageHandler([](TTaskMessage &m) {
              std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
              return idOk;
          }))
    {
        dm = m_wp.dm.get();
        m_wp.MakeDeclaration(
            s_dtsMethodNd, {{QStringLiteral("TYP_DCL"), 1}, {QStringLiteral("G221"), QStringLiteral("RUB")}},
            goods, [](int g32) {
                // The price differs per item: item 7 gets 107.0.
                return QVariantMap{{QStringLiteral("G42"), 100.0 + g32}};
            });
        // Both tables are opened before CreateDTS() adds the value declaration and its goods
        // sheets.
        dm->dts->Open();
        dm->dts_dob->Open();
        // Method 2 here has to agree with the starting values of m_method and m_rawMethod, as the
        // runs derive the next method from those.
        TDTSParams params;
        params.Form = 2;
        params.Method = 2;
        for (int g = 1; g <= goods; ++g)
            params.Goods.append(g);
        if (!CreateDTS(&params))
            throw std::runtime_error("the DTS was not made");
        // Collects the box fields of all sheet kinds of form 2, so that runRaw() can empty them in
        // one UPDATE. Kinds may share fields, and removing duplicates leaves each column once in
        // its SET list.
        for (const int kind : DtsFormGraphKinds(2))
            TDTSGraphList(kind).CollectFieldNames(m_fields);
        m_fields.removeDuplicates();

        // The plain database is created under the workplace's path, next to the data it is
        // compared with.
        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        // The tables come from the program's own schema description, so both sides write to tables
        // of the same definition.
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        raw->Begin();
        raw->Execute(
            QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"TYP_DCL\", \"G221\") VALUES (?1, 1, 'RUB')"),
            {s_dtsMethodNd});
        raw->Execute(QStringLiteral("INSERT INTO \"dts\" (\"ND\", \"Form\", \"Method\") VALUES (?1, 2, 2)"),
                     {s_dtsMethodNd});
        for (int g = 1; g <= goods; ++g) {
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"IsDts\") VALUES (?1, ?2, 1)"),
                {s_dtsMethodNd, g});
            // The sheet rows are inserted with their keys only. They have to exist, since
            // refillRaw() and runRaw() use UPDATE, which would match nothing otherwise.
            raw->Execute(QStringLiteral("INSERT INTO \"Dts_dob\" (\"ND\", \"D32\") VALUES (?1, ?2)"),
                         {s_dtsMethodNd, g});
        }
        raw->Commit();
        m_method = 2;
        refill();
        refillRaw();
    }
    // Closes the plain database while the workplace that supplied its path still exists, then puts
    // the earlier message handler back.
    ~TDtsMethodBench()
    {
        raw.reset();
        SetTaskMessageHandler(std::move(m_previous));
    }

    // The method box clicked: the bits stored, then the goods items' updates of a changed kind.
    void runOurs()
    {
        // The old value is saved before the switch because ApplyDtsMethodChange() needs it. The
        // values are bits: method n is bit n - 1, so method 2 is 2 and method 4 is 8.
        const int old = m_method;
        m_method = old == 2 ? 8 : 2;
        // Both steps share one transaction, as the statements of runRaw() do, so the comparison is
        // not one of commit counts.
        InDtsTransaction([&] {
            StoreDtsMethod(m_method);
            ApplyDtsMethodChange(true, false, old);
        });
        // Checked after the first change only, which goes from 2 to 8; that is why the expected
        // box 45.1 is "4". The currency must be the declaration's RUB, and D112, filled with 100 +
        // g before, must be empty again.
        if (!m_checked && (dm->dts_dob->FieldByName(QStringLiteral("D113KV"))->AsString() != u"RUB" ||
                           !dm->dts_dob->FieldByName(QStringLiteral("D112"))->IsNull() ||
                           storedG451(QStringLiteral("4")) != m_goods))
            throw std::runtime_error("the goods sheets were not updated");
        m_checked = true;
    }
    // The amounts and breakdowns as a sheet has them before the change.
    void refill()
    {
        // The sheets are not located here: each edit goes to the sheet row that is current while
        // Doblist moves from item to item.
        TcdsTable *sheets = dm->dts_dob;
        dm->PushChangeLock(true);
        // Both tables collect their posts until the matching EndBatchPost() calls after the loop.
        // The change lock surrounds the whole block and is released last.
        sheets->BeginBatchPost();
        dm->DTS_GG->BeginBatchPost();
        for (dm->Doblist->First(); !dm->Doblist->Eof(); dm->Doblist->Next()) {
            const int g = dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger();
            sheets->Edit();
            // Item 5 gets 105.0, the same value that refillRaw() writes.
            sheets->FieldByName(QStringLiteral("D112"))->SetAsFloat(100.0 + g);
            sheets->Post();
            // One breakdown row is appended per item. The rows of the previous round were deleted
            // by the change, so they do not pile up.
            dm->DTS_GG->Append();
            dm->DTS_GG->FieldByName(QStringLiteral("ND"))->SetAsString(s_dtsMethodNd);
            dm->DTS_GG->FieldByName(QStringLiteral("G32"))->SetAsInteger(g);
            dm->DTS_GG->FieldByName(QStringLiteral("NPOZ"))->SetAsString(QStringLiteral("11"));
            dm->DTS_GG->FieldByName(QStringLiteral("VALKOD"))->SetAsString(QStringLiteral("USD"));
            dm->DTS_GG->Post();
        }
        dm->DTS_GG->EndBatchPost();
        sheets->EndBatchPost();
        dm->PopChangeLock();
    }

    // Sends one update of the method, two deletes and three updates per goods item: 3 + 3 * 999 =
    // 3000 statements for the larger size, all in one transaction.
    void runRaw()
    {
        m_rawMethod = m_rawMethod == 2 ? 8 : 2;
        // Builds a list such as "D112" = NULL, joined by commas into a single UPDATE, so an item's
        // boxes are emptied by one statement.
        QStringList cleared;
        for (const QString &f : std::as_const(m_fields))
            cleared.append(QStringLiteral("\"%1\" = NULL").arg(f));
        const QString clear = QStringLiteral("UPDATE \"Dts_dob\" SET %1 WHERE \"ND\" = ?1 AND \"D32\" = ?2")
                                  .arg(cleared.join(QStringLiteral(", ")));
        raw->Begin();
        raw->Execute(QStringLiteral("UPDATE \"dts\" SET \"Method\" = ?2 WHERE \"ND\" = ?1"),
                     {s_dtsMethodNd, QString::number(m_rawMethod)});
        raw->Execute(QStringLiteral("DELETE FROM \"Dts_GG\" WHERE \"ND\" = ?1"), {s_dtsMethodNd});
        raw->Execute(QStringLiteral("DELETE FROM \"DTSGDets\" WHERE \"ND\" = ?1"), {s_dtsMethodNd});
        // the method's rule writes every goods item's box 45.1
        for (int g = 1; g <= m_goods; ++g)
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G451\" = ?3 WHERE \"ND\" = ?1 AND \"G32\" = ?2"),
                {s_dtsMethodNd, g, QString::number(m_rawMethod == 2 ? 2 : 4)});
        // Emptying has to come before the currency and price are written below, or a column
        // present in both would lose its new value.
        for (int g = 1; g <= m_goods; ++g)
            raw->Execute(clear, {s_dtsMethodNd, g});
        for (int g = 1; g <= m_goods; ++g)
            raw->Execute(
                QStringLiteral("UPDATE \"Dts_dob\" SET \"D113KV\" = ?3, \"D111\" = ?4 WHERE \"ND\" = ?1 "
                               "AND \"D32\" = ?2"),
                {s_dtsMethodNd, g, QStringLiteral("RUB"), QVariant()});
        raw->Commit();
    }
    // The counterpart of refill(): the same amount and the same breakdown row per item, so both
    // sides start the next change with equal work.
    void refillRaw()
    {
        raw->Begin();
        for (int g = 1; g <= m_goods; ++g) {
            raw->Execute(
                QStringLiteral("UPDATE \"Dts_dob\" SET \"D112\" = ?3 WHERE \"ND\" = ?1 AND \"D32\" = ?2"),
                {s_dtsMethodNd, g, 100.0 + g});
            raw->Execute(
                QStringLiteral("INSERT INTO \"Dts_GG\" (\"ND\", \"G32\", \"NPOZ\", \"VALKOD\") VALUES "
                               "(?1, ?2, '11', 'USD')"),
                {s_dtsMethodNd, g});
        }
        raw->Commit();
    }

    // Opened by the constructor on raw.db3 and used by runRaw() and refillRaw() only.
    std::unique_ptr<TSqlConnection> raw;

private:
    // The goods items whose box 45.1 the database holds as `method`.
    int storedG451(const QString &method) const
    {
        // Asks the database instead of reading the table object, so the check sees what was really
        // stored.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Doblist);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" = :ND AND \"G451\" = :M")
                          .arg(dm->Doblist->TableName));
        q->ParamByName(QStringLiteral("ND"))->SetValue(s_dtsMethodNd);
        q->ParamByName(QStringLiteral("M"))->SetValue(method);
        q->Open();
        // COUNT(*) without grouping gives exactly one row, so the field can be read without
        // testing for the end.
        return q->Fields(0)->AsInteger();
    }

    int m_goods;
    // The method now stored in the workplace, as its bit value. The plain side counts separately
    // in m_rawMethod because each database is switched by its own run.
    int m_method = 2;
    int m_rawMethod = 2;
    // Box fields of the goods sheets, without repeats; the SET list of runRaw() is made from them.
    QStringList m_fields;
    TTaskMessageHandler m_previous;
    // Set after the first verified change, so the check and its query are not repeated.
    bool m_checked = false;
};

// Builds the fixture on the first request for a size and drops any other one. Since the
// registrations ask for 333, 999, 333 and 999 in turn, the plain benchmarks start on newly built
// fixtures too.
std::unique_ptr<TDtsMethodBench> &dtsMethodBench(int goods)
{
    static std::map<int, std::unique_ptr<TDtsMethodBench>> s_benches;
    std::unique_ptr<TDtsMethodBench> &bench = s_benches[goods];
    if (!bench) {
        // The reference `bench` is no longer valid after clear(), so the lines below index the map
        // again.
        s_benches.clear(); // one workplace at a time
        s_benches[goods] = std::make_unique<TDtsMethodBench>(goods);
        BenchEndAtExit([] { s_benches.clear(); });
        BenchSettleSettings();
    }
    return s_benches[goods];
}

// Times `change` alone. The refill runs while the clock is paused and after each change, the last
// one included, so the fixture is left filled for whoever uses it next.
void DtsMethodRuns(benchmark::State &state, void (TDtsMethodBench::*change)(),
                   void (TDtsMethodBench::*refill)())
{
    TDtsMethodBench &b = *dtsMethodBench(int(state.range(0)));
    for (auto _ : state) {
        (b.*change)();
        state.PauseTiming();
        (b.*refill)();
        state.ResumeTiming();
    }
}

void BM_DtsMethodChange(benchmark::State &state)
{
    DtsMethodRuns(state, &TDtsMethodBench::runOurs, &TDtsMethodBench::refill);
}

void BM_DtsMethodChangeRaw(benchmark::State &state)
{
    DtsMethodRuns(state, &TDtsMethodBench::runRaw, &TDtsMethodBench::refillRaw);
}

// Four fixed iterations switch the method 2 -> 8 -> 2 -> 8 -> 2, so both directions are timed
// twice and the fixture ends on its first method.
BENCHMARK(BM_DtsMethodChange)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_DtsMethodChangeRaw)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(4);
const TRatioPair s_dtsMethodRatio("Method change of a form-2 DTS of 999 goods items (Sqlite)",
                                  "BM_DtsMethodChange/999", "BM_DtsMethodChangeRaw/999");

} // namespace
