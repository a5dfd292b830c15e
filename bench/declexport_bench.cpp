// SPDX-License-Identifier: GPL-3.0-or-later
// One declaration of 99, 333 and 999 goods items exported as the list's
// output does it: the DBF member set through the unload sequence and the
// package's ESADout_CU writer (document built, checked against the schema,
// written). Beside it, in the same run: the DBF layer appending the same
// member records (the ones the export wrote) each into a fresh template, and
// the same writer making the same document from a plain Python list of the
// tables (the ones the export told it).
#include "bench/benchdbf.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "declaration/model/dd.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadlayouts.h"
#include "exchange/unload/unloadsequence.h"
#include "exchange/unload/xmlvalidate.h"
#include "platform/dbf/dbftable.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Times the export of a declaration to DBF files and an XML document against a plain run that
// writes the same data without the unload sequence. The fixture creates declarations of three
// sizes and exports each once untimed, keeping the DBF records, their templates and the Python
// tables the writer received. Export then repeats the full path through the data module, while
// Plain replays only what was kept. The export is installed before the workplace is made, and both
// benchmarks share one fixture that lives until the program ends.
struct TDeclExportBenchInstall
{
    TDeclExportBenchInstall() { InstallUnloadExport(); }
};

// What the plain run needs to write one DBF file again: its name, the bytes of the empty template
// and the records to append.
struct TDeclExportBenchMember
{
    QString name;
    QByteArray templ;
    QList<QVariantList> records;
};

// Turns the size into a declaration number, so that each size finds its own declaration: 99 gives
// 10702030/020625/0100099.
QString DeclExportBenchNd(int goods)
{
    return QStringLiteral("10702030/020625/01%1").arg(goods, 5, 10, QLatin1Char('0'));
}

// The order of the members matters: m_install has to come before m_wp, and dm further down is
// initialised from m_wp.
class TDeclExportBench
{
    TDeclExportBenchInstall m_install; // before the server starts
    TBenchDmWorkplace m_wp;

public:
    TDeclExportBench()
    {
        for (int goods : {99, 333, 999})
            m_wp.MakeDeclaration(
                DeclExportBenchNd(goods),
                {{QStringLiteral("G542"), QDate(2025, 6, 2)},
                 {QStringLiteral("G011"), QStringLiteral("ИМ")},
                 {QStringLiteral("G012"), QStringLiteral("40")},
                 {QStringLiteral("G17A"), QStringLiteral("RU")},
                 {QStringLiteral("G142"), QStringLiteral("ООО «Ромашка»")}},
                goods, [](int g) {
                    // The amounts depend on the item number, so records differ: item 2 gets 102.5
                    // in G35, 100.25 in G38 and 2469.12 in G42.
                    return QVariantMap{
                        {QStringLiteral("G33"), QStringLiteral("0901210000")},
                        {QStringLiteral("G312"), QStringLiteral("Кофе жареный в зёрнах, партия %1").arg(g)},
                        {QStringLiteral("G34"), QStringLiteral("BR")},
                        {QStringLiteral("G35"), 100.5 + g},
                        {QStringLiteral("G38"), 98.25 + g},
                        {QStringLiteral("G42"), 1234.56 * g}};
                });
        // The trailing slashes are needed, since file names are appended to these paths directly.
        dbf = m_wp.path(QStringLiteral("dbf/"));
        xml = m_wp.path(QStringLiteral("xml/"));
        plain = m_wp.path(QStringLiteral("plain/"));
        for (const QString &f : {dbf, xml, plain})
            QDir().mkpath(f);
        RegisterXmlValidateFunction();
        // The document is made by a Python writer, so without the host there is nothing to measure
        // and the program stops.
        if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
            qFatal("no scripts: %s", qPrintable(PythonStartError()));
        ResetUnloadMaps();
        // the package's writer, keeping what it was told for the plain run
        RunScriptTextOrThrow(QStringLiteral("import _system, copy, gtd.xmlmap.mapping as esad\n"
                                            "class KeptWriter(esad.ESADoutWriter):\n"
                                            "    def endunload(self, name, param):\n"
                                            "        self.kept = copy.deepcopy(self.tables)\n"
                                            "        return esad.ESADoutWriter.endunload(self, name, param)\n"
                                            "bench_writer = KeptWriter()\n"
                                            "_system.register_unloadmap(bench_writer)\n"
                                            "bench_tables = {}\n"));
        EnsureShippedUnloadLayouts(); // left by the making of the tables for the first idle moment
        // Has to be open for the template lookups below.
        dd->Struct->Open();
        for (int goods : {99, 333, 999}) {
            // This untimed export fills the dbf folder and makes bench_writer keep a deep copy of
            // its tables, taken before the document is built.
            Export(goods);
            // Stored under the size at once, because the next export replaces kept.
            RunScriptTextOrThrow(QStringLiteral("bench_tables[%1] = bench_writer.kept\n").arg(goods));
            std::vector<TDeclExportBenchMember> &set = members[goods];
            for (const QString &name : QDir(dbf).entryList({QStringLiteral("*.DBF")}, QDir::Files)) {
                // Finds the template the file was made from. A file without a matching row has no
                // template to append to and is left out of the plain set.
                if (!dd->Struct->Locate(QStringLiteral("ARMTYPE;VERSION;FILENAME"),
                                        QVariantList{1, 49, name}))
                    continue;
                // Tables with a memo are left out too; the plain run handles only the DBF records
                // themselves.
                if (TDbfTable::Open(dbf + name, TDbfOpenMode::ReadOnly, TCodePage::Cp1251)->HasMemo())
                    continue;
                // The template is read from the row Locate has just found, so this must come
                // before the next lookup.
                TDeclExportBenchMember m{name, dd->Struct->FieldByName(QStringLiteral("FILE"))->AsBytes(),
                                         BenchReadDbfRecords(dbf + name)};
                set.push_back(std::move(m));
            }
        }
    }
    ~TDeclExportBench()
    {
        CloseUnloadFiles();
        ResetUnloadMaps();
    }

    // Runs the whole export for one size. The file set is opened first, the sequence fills it
    // between UnloadStart and UnloadEnd, and the files are closed last, so the next call starts
    // afresh.
    void Export(int goods)
    {
        const QString nd = DeclExportBenchNd(goods);
        dm->LocateDecl(nd);
        int mode = ucmRecreate;
        OpenUnloadFileSet(dbf, mode);
        UnloadSetInfo(QStringLiteral("all"));
        SetUnloadDeclNumber(nd);
        // If the start is refused, the sequence is skipped, but UnloadEnd is still called and
        // decides whether the run counts as failed.
        if (UnloadStart(xml, 1)) {
            dm->Doblist->First();
            TUnloadSequenceParams sequence;
            sequence.folder = dbf;
            sequence.mode = mode;
            sequence.silent = true;
            UnloadDeclarationSequence(sequence);
        }
        // The files are inactive only while UnloadEnd runs and are switched on again before they
        // are closed. A failure in between ends the process, so nothing has to be restored there.
        SetUnloadFilesActive(false);
        if (!UnloadEnd(xml, 1))
            qFatal("the document of %s was not written", qPrintable(nd));
        SetUnloadFilesActive(true);
        CloseUnloadFiles();
    }

    // Accepts only the sizes prepared by the constructor: another size would find no members and
    // no entry in bench_tables. The script also relies on the names esad and copy, which the
    // constructor's script imported.
    void Plain(int goods)
    {
        // Each member starts from its template again, so records do not add up over the
        // iterations.
        for (const TDeclExportBenchMember &m : members[goods])
            BenchAppendDbfRecords(plain + m.name, m.templ, m.records);
        RunScriptTextOrThrow(QStringLiteral("w = esad.ESADoutWriter(file=r'%1plain.xml')\n"
                                            "w.tables = copy.deepcopy(bench_tables[%2])\n"
                                            "assert w.endunload(r'%1', 1)\n")
                                 .arg(plain)
                                 .arg(goods));
    }

    Tdm *dm = m_wp.dm.get();
    QString dbf, xml, plain;
    // Keyed by the number of goods items, like bench_tables on the Python side.
    std::map<int, std::vector<TDeclExportBenchMember>> members;
};

TDeclExportBench &DeclExportBench()
{
    // Built on the first call and kept for all sizes, since the constructor makes and exports
    // three declarations.
    static TDeclExportBench bench;
    return bench;
}

void BM_DeclExport(benchmark::State &state)
{
    // Fetched before the loop, so that building the fixture is not part of the measured time.
    TDeclExportBench &b = DeclExportBench();
    for (auto _ : state)
        b.Export(int(state.range(0)));
}
BENCHMARK(BM_DeclExport)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

void BM_DeclExportPlain(benchmark::State &state)
{
    TDeclExportBench &b = DeclExportBench();
    for (auto _ : state)
        b.Plain(int(state.range(0)));
}
BENCHMARK(BM_DeclExportPlain)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond);

// Compares the largest size only. The names must match the registered ones, function and argument
// joined by a slash.
const TRatioPair s_declExportRatio("a declaration of 999 goods items, DBF set and ESADout_CU: export / plain",
                                   "BM_DeclExport/999", "BM_DeclExportPlain/999");

} // namespace
