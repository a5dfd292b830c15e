// SPDX-License-Identifier: GPL-3.0-or-later
// The declaration's package (main sheet, additional sheets of three goods
// items, the supplement) prepared through the report manager over the
// sheets' script functions and written to PDF, beside the same templates
// prepared over a plain data set holding the sheets' final texts, with no
// script function, and written the same way. Both run for declarations of
// 99, 333 and 999 goods items, so the times show whether the package grows
// linearly with the goods items.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/plainreports.h"
#include "bench/ratios.h"
#include "framework/core/hostserver.h"
#include "platform/db/clientdataset.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"
#include "printing/reports/dclsheets.h"
#include "printing/reports/reportsdata.h"
#include "printing/texts/printsinstall.h"
#include "services/python/pybridge.h"
#include "services/config/zrn_args.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <stdexcept>

namespace {

const int s_declReportsSizes[] = {99, 333, 999};

QString DeclReportsNd(int goods)
{
    return QStringLiteral("10702030/020625/0%1").arg(goods, 6, 10, QLatin1Char('0'));
}

// The program's shipped script package, which the box 31 texts of the
// supplement ask for the goods items' XML parts; a package another benchmark
// put together in its place is dropped first.
void DeclReportsStartScripts()
{
    const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    if (!StartPythonEngine(bin))
        throw std::runtime_error(PythonStartError().toStdString());
    RunScriptTextOrThrow(QStringLiteral("import sys\n"
                                        "for k in [k for k in sys.modules if k.split('.')[0] == 'gtd']:\n"
                                        "    del sys.modules[k]\n"
                                        "if r'%1' not in sys.path: sys.path.insert(0, r'%1')\n"
                                        "import gtd.xmlmap.editgtd\n")
                             .arg(QDir::cleanPath(bin + QStringLiteral("/plib"))));
}

class TDeclReportsBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TDeclReportsBench()
    {
        dm = m_wp.dm.get();
        InstallDeclarationPrints();
        DeclReportsStartScripts();
        m_manager = MakeCom<TTestReportManager>();
        m_manager->Initialize();
        m_manager->SetBlanksFolder(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/../bin/Blanks/"));
        m_previousQuery = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IID_IZRNReportManager)
                return m_manager->QueryInterface(iid, object);
            return static_cast<IZRNServer *>(m_wp.server.get())->QueryInterface(iid, object);
        });
        dmReports = &m_reports;
        for (int goods : s_declReportsSizes)
            m_wp.MakeDeclaration(
                DeclReportsNd(goods),
                {{QStringLiteral("TYP_DCL"), 40}, {QStringLiteral("G07"), DeclReportsNd(goods)}}, goods,
                [](int g32) {
                    return QVariantMap{{QStringLiteral("G312"), QStringLiteral("ТОВАР %1 ОПИСАНИЕ").arg(g32)},
                                       {QStringLiteral("G311"), QString::number(g32)},
                                       {QStringLiteral("G33"), QStringLiteral("8471300000")},
                                       {QStringLiteral("G38"), 10.0 * g32},
                                       {QStringLiteral("G46"), 100.0 * g32}};
                });
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        sqlite3 *db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int goods : s_declReportsSizes) {
            const QByteArray nd = DeclReportsNd(goods).toUtf8();
            for (int g = 1; g <= goods; ++g)
                for (const char *kind : {"1010", "2010"}) {
                    sqlite3_stmt *stmt = nullptr;
                    sqlite3_prepare_v2(
                        db,
                        "INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\", "
                        "\"G472\", \"G473\", \"G474\", \"G475\") VALUES (?1, ?2, '', ?3, 1, 1000, "
                        "'10%', 100, 'ИУ')",
                        -1, &stmt, nullptr);
                    sqlite3_bind_text(stmt, 1, nd.constData(), -1, SQLITE_STATIC);
                    sqlite3_bind_int(stmt, 2, g);
                    sqlite3_bind_text(stmt, 3, kind, -1, SQLITE_STATIC);
                    sqlite3_step(stmt);
                    sqlite3_finalize(stmt);
                }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        m_package = MakeCom<TDCLReport>();
    }
    ~TDeclReportsBench()
    {
        m_plain.clear();
        m_package = nullptr;
        dmReports = nullptr;
        SetHostServerQuery(m_previousQuery);
        m_manager = nullptr;
    }

    // The package of the declaration through its sheets' functions, written to PDF.
    int runOurs(int goods)
    {
        dm->LocateDecl(DeclReportsNd(goods));
        const ComPtr<TZRNArgs> args =
            TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {DeclReportsNd(goods)});
        const std::shared_ptr<TfrxPreparedPages> pages =
            m_manager->PrepareDocument(m_package->AsDocument(), args.get());
        ExportFrxToPdf(*pages, m_wp.path(QStringLiteral("ours.pdf")), QStringLiteral("ДТ"));
        return pages->Count();
    }

    // The same pages from the plain data sets of the final texts.
    int runPlain(int goods)
    {
        TDeclReportsPlainSet &set = plainSet(goods);
        const std::shared_ptr<TfrxPreparedPages> pages =
            m_manager->PrepareDocument(set.package->AsDocument(), nullptr);
        ExportFrxToPdf(*pages, m_wp.path(QStringLiteral("plain.pdf")), QStringLiteral("ДТ"));
        return pages->Count();
    }

    struct TDeclReportsPlainSet
    {
        std::unique_ptr<TfrxReport> primary, extra, outside;
        std::vector<std::unique_ptr<TClientDataSet>> texts; // one row per sheet
        ComPtr<TZRNPackage> package;
    };

    // The final texts of the package's pages, read from a preparation through
    // the functions (not timed), as one row per sheet.
public:
    TDeclReportsPlainSet &plainSet(int goods)
    {
        auto &slot = m_plain[goods];
        if (slot)
            return *slot;
        slot = std::make_unique<TDeclReportsPlainSet>();
        dm->LocateDecl(DeclReportsNd(goods));
        const ComPtr<TZRNArgs> args =
            TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {DeclReportsNd(goods)});
        const std::shared_ptr<TfrxPreparedPages> pages =
            m_manager->PrepareDocument(m_package->AsDocument(), args.get());
        const int sheets = 1 + (goods - 1 + 2) / 3;
        const auto texts = [&](int from, int to) {
            std::vector<std::map<QString, QString>> rows;
            for (int p = from; p < to && p < pages->Count(); ++p)
                rows.push_back(BenchPageTexts(*pages, p));
            return rows;
        };
        // one data set of one row per sheet, as the sheets are one report each
        const auto fill = [&](const std::map<QString, QString> &row, QStringList &names) -> TClientDataSet * {
            slot->texts.push_back(BenchPlainTexts(row, names));
            return slot->texts.back().get();
        };
        const std::vector<std::map<QString, QString>> sheetTexts = texts(0, sheets);
        std::map<QString, QString> joined; // the supplement's pages are one text
        for (const auto &row : texts(sheets, pages->Count()))
            for (const auto &[name, text] : row)
                joined[name] += text;
        QStringList primaryNames, extraNames, outsideNames;
        std::vector<TClientDataSet *> sets;
        for (std::size_t i = 0; i < sheetTexts.size(); ++i)
            sets.push_back(fill(sheetTexts[i], i == 0 ? primaryNames : extraNames));
        TClientDataSet *outsideSet = joined.empty() ? nullptr : fill(joined, outsideNames);
        const QString blanks = m_manager->BlanksFolder();
        slot->primary = BenchPlainTemplate(blanks + QStringLiteral("frxDTPrimary.xml"), primaryNames);
        slot->extra = BenchPlainTemplate(blanks + QStringLiteral("frxDTExtra.xml"), extraNames);
        slot->outside = BenchPlainTemplate(blanks + QStringLiteral("dcl_outside.xml"), outsideNames);
        slot->package = MakeCom<TZRNPackage>(QStringLiteral("ДТ"));
        for (std::size_t i = 0; i < sets.size(); ++i)
            slot->package->Add(
                MakeCom<TBenchPlainReport>(i == 0 ? slot->primary.get() : slot->extra.get(), sets[i])
                    ->AsDocument());
        if (outsideSet)
            slot->package->Add(MakeCom<TBenchPlainReport>(slot->outside.get(), outsideSet)->AsDocument());
        return *slot;
    }

private:
    ComPtr<TTestReportManager> m_manager;
    THostServerQuery m_previousQuery;
    TdmReports m_reports;
    ComPtr<TDCLReport> m_package;
    std::map<int, std::unique_ptr<TDeclReportsPlainSet>> m_plain;
};

std::unique_ptr<TDeclReportsBench> &declReportsBench()
{
    return BenchOnce<TDeclReportsBench>();
}

void BM_DeclarationPackage(benchmark::State &state)
{
    TDeclReportsBench &b = *declReportsBench();
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = b.runOurs(int(state.range(0))));
    state.counters["pages"] = double(pages);
}

void BM_DeclarationPackagePlain(benchmark::State &state)
{
    TDeclReportsBench &b = *declReportsBench();
    b.plainSet(int(state.range(0))); // the final texts, read before the clock runs
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = b.runPlain(int(state.range(0))));
    state.counters["pages"] = double(pages);
    if (state.range(0) == 999)
        declReportsBench().reset(); // the last step: the user folders come back
}

BENCHMARK(BM_DeclarationPackage)->Arg(99)->Arg(333)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DeclarationPackagePlain)
    ->Arg(99)
    ->Arg(333)
    ->Arg(999)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
const TRatioPair s_declReportsRatio("declaration package of 999 goods items to PDF",
                                    "BM_DeclarationPackage/999", "BM_DeclarationPackagePlain/999");

} // namespace
