// SPDX-License-Identifier: GPL-3.0-or-later
// The journals' DBF exchange: TIR6 documents written into the journal's file
// set (Tir6.Dbf and gds6.Dbf, silent) - one of 333 goods rows, one of 999 and
// 100 of 10 - beside the DBF layer appending the same records into fresh
// copies of the templates; and the written pairs loaded back into the
// journal ("Загрузка из электронного вида") beside a plain loop posting the
// records the DBF layer reads.
#include "bench/benchdbf.h"
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "declaration/model/dd.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journalexchange.h"
#include "documents/journals/journallist.h"
#include "framework/dialogs/dialogservice.h"
#include "exchange/unload/unloadlayouts.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QDir>
#include <QtCore/QMultiHash>
#include <QtCore/QScopeGuard>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Measures writing TIR6 documents to DBF and loading them back, each beside a plain counterpart.
// TJxBenchMaker puts the journal's services in place before the workplace starts and takes them
// back after it has gone. TJxBench fills the journal with 102 documents, unloads three selections
// once and keeps the records read back in written. The DBF layer benchmark appends those records,
// and TJxLoadBench makes from them a new pair of files for every load. Loads add documents to the
// shared journal, so they are registered after the unloads, and the last of them closes the
// journal window.
struct TJxBenchMaker
{
    // Keeps a copy of the services and the number of makers as they were, before anything is
    // installed.
    TJxBenchMaker() : m_services(DeliveryLogServices()), m_makers(CompanionModuleMakers().size())
    {
        InstallUnloadExport(); // the layouts, before the server starts
        // An empty pointer: the journal works without a nomenclature.
        DeliveryLogServices().Manager = [] { return ComPtr<IZRNTnvedManager3>(); };
        // A rate of 1.0 for every pair of currencies leaves amounts unchanged by conversion.
        DeliveryLogServices().CrossRate = [](const QString &, const QString &, const QDate &) {
            return std::optional<double>(1.0);
        };
        InstallDeliveryLogs();
    }
    // Cutting the list to its old length drops the makers appended since. Restoring the whole
    // services copy also undoes LetterCode and DigitalCode, which TJxBench sets later.
    ~TJxBenchMaker()
    {
        CompanionModuleMakers().resize(m_makers);
        DeliveryLogServices() = m_services;
    }

private:
    TDeliveryLogServices m_services;
    qsizetype m_makers;
};

class TJxBench
{
    TJxBenchMaker m_maker; // first made, last gone
    TBenchMessages m_messages;
    // Constructed after m_maker, so the journal module's maker is already installed when the
    // workplace is made. The constructor body then expects dmDeliveryLogs to be set.
    TBenchDmWorkplace m_wp;

public:
    TJxBench()
    {
        // the workplace has no currency classifier: the codes stay as they are
        DeliveryLogServices().LetterCode = [](const QString &code) { return code; };
        DeliveryLogServices().DigitalCode = [](const QString &code) { return code; };
        logs = dmDeliveryLogs;
        if (!logs)
            throw std::runtime_error("no journal module");
        folder = m_wp.path(QStringLiteral("jx"));
        QDir().mkpath(folder);
        // The silent unload asks for no path. Its Tir6.Dbf and gds6.Dbf are expected in this
        // folder, where the constructor reads them back.
        SetListValue(ProgramSettings(), QStringLiteral("ВременныйКаталог"), folder);
        TcdsTable *m = logs->Tir6;
        TcdsTable *g = logs->Tir6_D;
        m->Open();
        g->Open();
        // Keeps the journal's event handling out of the filling; it is switched on again before
        // the first unload.
        logs->SuppressEvents = true;
        int carnet = 10000000;
        const auto document = [&](int goods) {
            m->Append();
            // Uses carnet before the next line raises it: the first document gets the stamp
            // 10040000 and the carnet number 10000001, the second 10040001 and 10000002. No two
            // documents share either.
            m->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(40000.0 + carnet);
            m->FieldByName(QStringLiteral("N_MDP"))->SetAsString(QString::number(++carnet));
            m->FieldByName(QStringLiteral("G_LIST_NO"))->SetAsInteger(1);
            m->FieldByName(QStringLiteral("G022"))->SetAsString(QStringLiteral("ООО Отправитель"));
            m->Post();
            g->BeginBatchPost();
            for (int n = 1; n <= goods; ++n) {
                g->Append();
                g->FieldByName(QStringLiteral("G32"))->SetAsInteger(n);
                g->FieldByName(QStringLiteral("G33"))->SetAsString(QStringLiteral("0901210000"));
                g->FieldByName(QStringLiteral("G312"))
                    ->SetAsString(QStringLiteral("Кофе жареный, партия %1").arg(n));
                g->FieldByName(QStringLiteral("G35"))->SetAsFloat(100.5 + n);
                g->FieldByName(QStringLiteral("G42"))->SetAsFloat(1234.56 * n);
                g->FieldByName(QStringLiteral("G221"))->SetAsString(QStringLiteral("840"));
                g->Post();
            }
            g->EndBatchPost();
        };
        // Selections counts on this order: document 1 has 333 goods rows, document 2 has 999, and
        // 3 to 102 have ten each.
        document(333);
        document(999);
        for (int d = 0; d < 100; ++d)
            document(10);
        logs->SuppressEvents = false;
        EnsureShippedUnloadLayouts(); // left by the making of the tables for the first idle moment
        dd->Struct->Open();
        for (const char *name : {"TIR6.DBF", "GDS6.DBF"}) {
            dd->Struct->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                               QVariantList{2, 34, QLatin1String(name)});
            templates << dd->Struct->FieldByName(QStringLiteral("FILE"))->AsBytes();
        }
        // Each selection is read back at once, because the next unload writes to the same two file
        // names.
        for (const QList<int> &selection : Selections()) {
            Unload(selection);
            written << QList<QList<QVariantList>>{
                BenchReadDbfRecords(QDir(folder).filePath(QStringLiteral("Tir6.Dbf"))),
                BenchReadDbfRecords(QDir(folder).filePath(QStringLiteral("gds6.Dbf")))};
        }
    }

    // The position in this list is the argument of every benchmark below and also the index into
    // written.
    static QList<QList<int>> Selections()
    {
        QList<int> hundred;
        for (int r = 3; r <= 102; ++r)
            hundred << r;
        return {{1}, {2}, hundred};
    }
    // The path reported in used is dropped, since the folder is already known.
    void Unload(const QList<int> &selection)
    {
        QString used;
        UnloadJournalRecords(nullptr, logs->Tir6, logs->Tir6_D, used, true, selection);
    }

    TdmDeliveryLogs *logs = nullptr;
    QString folder;
    // 0 is the TIR6 layout and 1 the GDS6 layout, the same order as master and goods in written.
    QList<QByteArray> templates;
    QList<QList<QList<QVariantList>>> written; // per selection: master and goods records
};

// Built by the first benchmark that runs, before its timed loop, and then shared. TJxLoadBench
// holds a reference to it, so it has to outlive that object.
TJxBench &JxBench()
{
    static TJxBench bench;
    return bench;
}

// 0: one document of 333 goods rows, 1: one of 999, 2: 100 of 10.
void BM_JournalUnload(benchmark::State &state)
{
    TJxBench &b = JxBench();
    const QList<int> selection = TJxBench::Selections().at(int(state.range(0)));
    for (auto _ : state)
        b.Unload(selection);
}
BENCHMARK(BM_JournalUnload)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_JournalUnloadDbfLayer(benchmark::State &state)
{
    TJxBench &b = JxBench();
    // A reference into the shared fixture, so the records are not copied. The unload that produced
    // them ran in the constructor and is not part of this time.
    const auto &records = b.written.at(int(state.range(0)));
    const QString master = b.folder + QStringLiteral("/PLAIN_M.DBF");
    const QString goods = b.folder + QStringLiteral("/PLAIN_G.DBF");
    for (auto _ : state) {
        BenchAppendDbfRecords(master, b.templates.at(0), records.at(0));
        BenchAppendDbfRecords(goods, b.templates.at(1), records.at(1));
    }
}
BENCHMARK(BM_JournalUnloadDbfLayer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The number after the slash is the selection's index, not a row count: 1 is the document of 999
// goods rows.
const TRatioPair s_one999("TIR6 unload, one document of 999 goods rows: journal unload / DBF layer",
                          "BM_JournalUnload/1", "BM_JournalUnloadDbfLayer/1");
const TRatioPair s_hundred("TIR6 unload, 100 documents of 10 goods rows: journal unload / DBF layer",
                           "BM_JournalUnload/2", "BM_JournalUnloadDbfLayer/2");
// The goods rows grow threefold, so a result near 3 means that the time grows in step with them.
const TRatioPair s_linear("TIR6 unload: 999 goods rows / 333 goods rows", "BM_JournalUnload/1",
                          "BM_JournalUnload/0");

// The loads. Each run writes the selection's records into a fresh pair
// under a list number of its own, so that no document is in the journal yet.
class TJxLoadBench
{
public:
    TJxLoadBench() : b(JxBench())
    {
        window = std::make_unique<TfmMagaz>(nullptr, 1);
        window->PostDeferredUpdate();
        // The second argument of TfmMagaz picks the page. Loading goes into the window's journal,
        // so a different master would make the comparison meaningless.
        if (window->Master() != b.logs->Tir6)
            throw std::runtime_error("page 1 is not the TIR6 journal");
        // Answers the load's file dialog with the path Prepare stored last, so Prepare has to run
        // before each load. The handler holds this, which is why the destructor puts the old one
        // back.
        m_previous = SetFileDialogHandler([this](TFileDialogRequest &r) {
            r.selected = {chosen};
            return true;
        });
        const std::unique_ptr<TDbfTable> t = TDbfTable::Open(
            QDir(b.folder).filePath(QStringLiteral("Tir6.Dbf")), TDbfOpenMode::ReadOnly, TCodePage::Cp1251);
        // The records in written have their values in the order of the file's fields, so an index
        // found once in the file serves for all of them.
        listColumn = t->FieldIndex(QStringLiteral("G_LIST_NO"));
        if (listColumn < 0)
            throw std::runtime_error("Tir6.Dbf has no G_LIST_NO");
    }
    ~TJxLoadBench() { SetFileDialogHandler(std::move(m_previous)); }

    // The selection's pair in "load/", answered by the file dialog.
    void Prepare(int selection)
    {
        const QString dir = QDir(b.folder).filePath(QStringLiteral("load"));
        QDir().mkpath(dir);
        // A copy, so that the new list numbers do not reach written, which later runs start from.
        QList<QVariantList> master = b.written.at(selection).at(0);
        ++run;
        // The first call gives every document of the selection list number 1001, the next call
        // 1002. The filled journal uses 1, and the documents within one pair still differ by
        // carnet number.
        for (QVariantList &r : master)
            r[listColumn] = 1000 + run;
        chosen = QDir(dir).filePath(QStringLiteral("Tir6.Dbf"));
        BenchAppendDbfRecords(chosen, b.templates.at(0), master);
        // The goods records need no change: they are matched to their document by N_MDP, which
        // stays the same.
        BenchAppendDbfRecords(QDir(dir).filePath(QStringLiteral("gds6.Dbf")), b.templates.at(1),
                              b.written.at(selection).at(1));
    }

    // The baseline: the records the DBF layer reads posted field by field,
    // each document with its goods (found by their carnet number) in one
    // transaction.
    void PlainLoad()
    {
        const auto open = [](const QString &path) {
            return TDbfTable::Open(path, TDbfOpenMode::ReadOnly, TCodePage::Cp1251);
        };
        const std::unique_ptr<TDbfTable> mf = open(chosen);
        const std::unique_ptr<TDbfTable> gf =
            open(QFileInfo(chosen).dir().filePath(QStringLiteral("gds6.Dbf")));
        const int mdp = mf->FieldIndex(QStringLiteral("N_MDP"));
        const int goodsMdp = gf->FieldIndex(QStringLiteral("N_MDP"));
        // Built in one pass over the goods file, so that a hundred documents do not mean a hundred
        // scans of it. The numbers are trimmed here and at the lookup, or padding could keep equal
        // ones apart.
        QMultiHash<QString, qint64> byMdp;
        for (qint64 r = 0; r < gf->RecordCount(); ++r)
            byMdp.insert(gf->ReadRecord(r).Value(goodsMdp).toString().trimmed(), r);
        const auto copy = [](const TDbfTable &t, const TDbfRecord &rec, TDataSet *target) {
            for (int i = 0; i < t.FieldCount(); ++i) {
                TField *f = target->FindField(t.Fields().at(i).name);
                // Fields are matched by name; those that the journal lacks or does not store are
                // passed over. TIMESTAMP and G32 are left to the caller, so values from the file
                // cannot overwrite the new keys.
                if (!f || f->FieldKind() != fkData || f->FieldName() == u"TIMESTAMP" ||
                    f->FieldName() == u"G32")
                    continue;
                const QVariant v = rec.Value(i);
                // A value the field refuses becomes an empty field instead of ending the load.
                try {
                    if (v.isNull())
                        f->Clear();
                    else if (v.typeId() == QMetaType::QString)
                        f->SetAsString(v.toString().trimmed());
                    else
                        f->SetAsVariant(v);
                } catch (const EZRNError &) {
                    f->Clear();
                }
            }
        };
        TcdsTable *m = b.logs->Tir6;
        TcdsTable *g = b.logs->Tir6_D;
        // the window's grids are not redrawn for every row, as in the load
        m->DisableControls();
        g->DisableControls();
        // Runs on every way out, an exception included, so the tables cannot stay disabled.
        const auto enable = qScopeGuard([m, g] {
            m->EnableControls();
            g->EnableControls();
        });
        for (qint64 r = 0; r < mf->RecordCount(); ++r) {
            const TDbfRecord rec = mf->ReadRecord(r);
            TcdsTransaction transaction(m); // one document, one transaction, as the load does
            m->Append();
            copy(*mf, rec, m);
            m->Post();
            // The stamp is read after Post, not taken from the file, and is given to the goods
            // rows to tie them to this document.
            const TDateTime stamp = m->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime();
            QList<qint64> rows = byMdp.values(rec.Value(mdp).toString().trimmed());
            // QMultiHash returns the rows of one key newest first. Sorting by record number
            // restores the file's order, so G32 numbers the goods as they stand there.
            std::sort(rows.begin(), rows.end());
            // Events are on for the master row and off only while its goods are posted as one
            // batch.
            b.logs->SuppressEvents = true;
            g->BeginBatchPost();
            int n = 0;
            for (const qint64 row : std::as_const(rows)) {
                g->Append();
                g->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp);
                // Starts from 1 in each document, as n is declared inside the loop over documents.
                g->FieldByName(QStringLiteral("G32"))->SetAsInteger(++n);
                copy(*gf, gf->ReadRecord(row), g);
                g->Post();
            }
            g->EndBatchPost();
            b.logs->SuppressEvents = false;
            transaction.Commit();
        }
    }

    TJxBench &b;
    std::unique_ptr<TfmMagaz> window;
    QString chosen;
    int listColumn = -1;
    // Shared by both load benchmarks, so the list numbers keep rising from one to the other.
    int run = 0;

private:
    TFileDialogHandler m_previous;
};

// The window goes before the application.
TJxLoadBench &JxLoadBench()
{
    // The object sits in a holder that can be emptied, unlike the function static of JxBench, so
    // the last benchmark can destroy it while the application still exists.
    return *BenchOnce<TJxLoadBench>();
}

void BM_JournalLoad(benchmark::State &state)
{
    TJxLoadBench &l = JxLoadBench();
    const qsizetype before = l.b.logs->Tir6->RecordCount();
    for (auto _ : state) {
        state.PauseTiming();
        // Needed for every iteration, since the documents loaded before stay in the journal.
        // Writing the files is kept out of the time.
        l.Prepare(int(state.range(0)));
        state.ResumeTiming();
        LoadJournalDbf(l.window.get());
    }
    // LoadJournalDbf gives no result that is looked at here, so a load that did nothing shows only
    // in an unchanged record count.
    if (l.b.logs->Tir6->RecordCount() == before)
        state.SkipWithError("nothing was loaded");
}
// Each iteration leaves its documents behind, so the fixed count also bounds the journal's growth:
// argument 2 adds 5 x 100.
BENCHMARK(BM_JournalLoad)->Arg(0)->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_JournalLoadPlainLoop(benchmark::State &state)
{
    TJxLoadBench &l = JxLoadBench();
    for (auto _ : state) {
        state.PauseTiming();
        l.Prepare(int(state.range(0)));
        state.ResumeTiming();
        l.PlainLoad();
    }
    // 2 is the last argument of the benchmark registered last. A load benchmark or an argument
    // added after it would need this reset moved to the new end.
    if (state.range(0) == 2)
        BenchOnce<TJxLoadBench>().reset(); // the last step
}
BENCHMARK(BM_JournalLoadPlainLoop)->Arg(0)->Arg(1)->Arg(2)->Iterations(5)->Unit(benchmark::kMillisecond);

// A fixed iteration count adds /iterations:5 to the reported name, so changing the count above
// means changing these names too.
const TRatioPair s_load999("TIR6 load, one document of 999 goods rows: journal load / plain loop",
                           "BM_JournalLoad/1/iterations:5", "BM_JournalLoadPlainLoop/1/iterations:5");
const TRatioPair s_load100("TIR6 load, 100 documents of 10 goods rows: journal load / plain loop",
                           "BM_JournalLoad/2/iterations:5", "BM_JournalLoadPlainLoop/2/iterations:5");
const TRatioPair s_loadLinear("TIR6 load: 999 goods rows / 333 goods rows", "BM_JournalLoad/1/iterations:5",
                              "BM_JournalLoad/0/iterations:5");

} // namespace
