// SPDX-License-Identifier: GPL-3.0-or-later
// A declaration of 999 goods items filled from one vehicle card each (the
// vehicles of the reverse side, the goods items' description, weights,
// additional unit and value, a characteristics row and the invoice of box
// 44 per goods item, the declaration's version) beside the same rows written
// with plain bound statements in one transaction on a database of the same
// tables. Every run clears and writes the same rows again.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schema.h"
#include "declaration/model/cardfill.h"
#include "declaration/model/dd.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int s_cfGoodsItems = 999;
const QString s_cfNd = QStringLiteral("10702030/020625/0100132");

class TCardFillBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    // Members are initialised in the order of their declaration, so the handler is replaced after
    // m_wp is made and before the body below runs. Messages from then on are printed and answered
    // with idOk; the previous handler is kept for the destructor.
    TCardFillBench()
        : m_previous(SetTaskMessageHandler([](TTaskMessage &m) {
              std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
              return idOk;
          }))
    {
        dm = m_wp.dm.get();
        // G315CN gets the same value here as in the raw database below, so both sides start from
        // equal goods items.
        m_wp.MakeDeclaration(s_cfNd, {{QStringLiteral("TYP_DCL"), 1}}, s_cfGoodsItems, [](int) {
            return QVariantMap{{QStringLiteral("G315CN"), QStringLiteral("КВТ")}};
        });
        {
            // One transaction covers the 999 inserts. The enclosing block ends the query and the
            // transaction before CardTs is opened.
            TcdsTransaction transaction(dd->CardTs);
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->CardTs);
            q->ConvertQuotes = false;
            q->SetSQLText(
                QStringLiteral("INSERT INTO \"CardTs\" (\"ND\", \"G32\", \"NPP\", \"TIPTS\", \"NAMEMRKCAR\", "
                               "\"MODEL\", \"VIN\", \"GOD\", \"POWERKW\", \"MINMASS\", \"IZGOTOV\", "
                               "\"F_STOIM\", \"G442\", \"G443\") VALUES (:ND, :G32, 1, '20', 'TOYOTA', "
                               "'CAMRY', :VIN, 2024, 133, 1500, 'TOYOTA MOTOR', 20000, :INV, '2025-01-05')"));
            // The statement text is set once and the parameters anew for each card. "JT" and 15
            // digits make a VIN of the usual 17 characters: card 1 has JT000000000000001.
            for (int g = 1; g <= s_cfGoodsItems; ++g) {
                q->ParamByName(QStringLiteral("ND"))->SetValue(s_cfNd);
                q->ParamByName(QStringLiteral("G32"))->SetValue(g);
                q->ParamByName(QStringLiteral("VIN"))
                    ->SetValue(QStringLiteral("JT%1").arg(g, 15, 10, QLatin1Char('0')));
                q->ParamByName(QStringLiteral("INV"))->SetValue(QStringLiteral("INV-%1").arg(g));
                q->ExecSQL();
            }
            transaction.Commit();
        }
        // Opened after the commit, so that the table reads the cards just written.
        dd->CardTs->Open();
        // The hook is one shared function object, so the old one is saved for the destructor to
        // put back. The replacement supplies fixed settings, which makes each run fill the
        // declaration in the same way.
        m_savedHook = DeclLoadSettingsHook();
        DeclLoadSettingsHook() = [](TDeclLoadSettings &s) {
            s.fillCharacteristics = true;
            s.clearG31 = true;
            return true;
        };

        // The raw side has its own file in the workplace's folder, so its writes do not touch the
        // rows that runOurs works on. The tables come from the same schema, with the same columns.
        TSqliteOpenOptions o;
        o.create = true;
        raw = std::make_unique<TSqliteConnection>(m_wp.path(QStringLiteral("raw.db3")), o);
        CreateSchemaTables(*raw, TSchema::Declaration(), QStringLiteral("Данные"));
        raw->Begin();
        // runRaw changes Decl and Doblist with UPDATE, which would match nothing without these
        // rows. The cards are not stored here, since runRaw has their values in its statements.
        raw->Execute(QStringLiteral("INSERT INTO \"Decl\" (\"ND\", \"TYP_DCL\") VALUES (?1, 1)"), {s_cfNd});
        for (int g = 1; g <= s_cfGoodsItems; ++g)
            raw->Execute(
                QStringLiteral("INSERT INTO \"Doblist\" (\"ND\", \"G32\", \"G315CN\") VALUES (?1, ?2, ?3)"),
                {s_cfNd, g, QStringLiteral("КВТ")});
        raw->Commit();
    }
    ~TCardFillBench()
    {
        // The hook and the message handler outlive this object, so both are put back. The raw
        // connection is closed here, before m_wp goes as the last member.
        DeclLoadSettingsHook() = m_savedHook;
        raw.reset();
        SetTaskMessageHandler(std::move(m_previous));
    }

    void runOurs()
    {
        // The argument is the value that the declaration's Version field is expected to hold
        // afterwards, and the check below looks for it.
        dd->FillDeclFromCards(QStringLiteral("-1"));
        // Checked after the first run alone: once m_checked is true the field is no longer read. A
        // fill that did not reach the version throws instead of giving a time for work not done.
        if (!m_checked && dm->Decl->FieldByName(QStringLiteral("Version"))->AsString() != u"-1")
            throw std::runtime_error("the declaration was not filled");
        m_checked = true;
    }

    // The same rows written out: the vehicles, per goods item its fields, its
    // characteristics row and its invoice, the declaration's version.
    void runRaw()
    {
        // The deletes and all the writes share one transaction: six statements for each goods
        // item, 5994 in all, and four more for the declaration.
        raw->Begin();
        // Without this the rows would pile up from run to run, 1998 vehicles after the second
        // instead of 999. Decl_g44 is not in the list because its rows are deleted one goods item
        // at a time below.
        for (const char *table : {"Decl_avt", "DCLDINFO", "TOVG"})
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1").arg(QLatin1String(table)),
                         {s_cfNd});
        for (int g = 1; g <= s_cfGoodsItems; ++g) {
            const QString vin = QStringLiteral("JT%1").arg(g, 15, 10, QLatin1Char('0'));
            // G312C is emptied here and written again by the second UPDATE, so each goods item
            // costs two updates of Doblist. G312OUTSIDE stays NULL.
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G312C\" = NULL, \"G312OUTSIDE\" = NULL WHERE "
                               "\"ND\" = ?1 AND \"G32\" = ?2"),
                {s_cfNd, g});
            // The literals repeat the cards inserted in the constructor: 2024, the price 20000 and
            // the power 133. A change to the cards has to be made here too, or the two sides write
            // different rows.
            raw->Execute(
                QStringLiteral(
                    "INSERT INTO \"Decl_avt\" (\"ND\", \"G32\", \"RECN\", \"MODEL\", \"NAMEMRKCAR\", "
                    "\"YEAR\", \"PRICE\", \"OBEMC\", \"ID\", \"POWER1\", \"POWER1C\") VALUES (?1, "
                    "?2, 1, 'CAMRY', 'TOYOTA', 2024, 20000, '111', ?3, 133, '214')"),
                {s_cfNd, g, vin});
            // The card's mass 1500 goes into both G35 and G38, its price into G42. For goods item
            // 1 the description ends in "2024 Г.В. VIN:JT000000000000001".
            raw->Execute(
                QStringLiteral("UPDATE \"Doblist\" SET \"G35\" = 1500, \"G38\" = 1500, \"G315C\" = '133', "
                               "\"G317IZG\" = 'TOYOTA MOTOR', \"G312C\" = ?3, \"G42\" = 20000 WHERE \"ND\" "
                               "= ?1 AND \"G32\" = ?2"),
                {s_cfNd, g, QStringLiteral("ЛЕГКОВОЙ АВТОМОБИЛЬ \"TOYOTA CAMRY\" 2024 Г.В. VIN:") + vin});
            raw->Execute(
                QStringLiteral("INSERT INTO \"TOVG\" (\"ND\", \"G32\", \"G32G\", \"KOLVO\", \"G31_11\", "
                               "\"G31_12\", \"G31_14\", \"G31_15_MOD\", \"CODE_EDI\", \"NAME_EDI\") VALUES "
                               "(?1, ?2, 1, 1, 'TOYOTA MOTOR', 'TOYOTA', 'TOYOTA', 'CAMRY', '796', 'ШТ')"),
                {s_cfNd, g});
            // Limited to the code 04021, so documents of the goods item with other codes are kept
            // while the invoice of the previous run is replaced.
            raw->Execute(
                QStringLiteral("DELETE FROM \"Decl_g44\" WHERE \"ND\" = ?1 AND \"G32\" = ?2 AND \"G441\" = "
                               "'04021'"),
                {s_cfNd, g});
            raw->Execute(
                QStringLiteral("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", "
                               "\"G443\") VALUES (?1, ?2, '04', '04021', ?3, '2025-01-05')"),
                {s_cfNd, g, QStringLiteral("INV-%1").arg(g)});
        }
        // The same version that runOurs checks for.
        raw->Execute(QStringLiteral("UPDATE \"Decl\" SET \"Version\" = '-1' WHERE \"ND\" = ?1"), {s_cfNd});
        raw->Commit();
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    TTaskMessageHandler m_previous;
    std::function<bool(TDeclLoadSettings &)> m_savedHook;
    bool m_checked = false;
};

std::unique_ptr<TCardFillBench> &cardFillBench()
{
    // Both benchmarks share the fixture through this holder, so the costly setup of cards and
    // tables is not repeated for the second one.
    return BenchOnce<TCardFillBench>();
}

void BM_FillDeclFromCards(benchmark::State &state)
{
    TCardFillBench &b = *cardFillBench();
    for (auto _ : state)
        b.runOurs();
}

void BM_FillDeclFromCardsRaw(benchmark::State &state)
{
    TCardFillBench &b = *cardFillBench();
    for (auto _ : state)
        b.runRaw();
    // After the reset b refers to a destroyed object, so this has to stay the last statement.
    cardFillBench().reset(); // the last step: the user folders come back
}

// The order of registration matters: the raw benchmark frees the shared fixture and therefore has
// to run second.
BENCHMARK(BM_FillDeclFromCards)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillDeclFromCardsRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_cardFillRatio("declaration of 999 goods items filled from vehicle cards (Sqlite)",
                                 "BM_FillDeclFromCards", "BM_FillDeclFromCardsRaw");

} // namespace
