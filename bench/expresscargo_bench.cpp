// SPDX-License-Identifier: GPL-3.0-or-later
// The express cargo register of a declaration of 999 goods items (each with
// two waybills of box 44 and two payments of box 47) prepared through the
// report manager over the register's script functions and written to PDF,
// beside the same template prepared over a plain data set: a copy of the
// goods rows the template reads, the memos that call a function reading the
// final text from a column of their own name, and written the same way.
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "framework/core/hostserver.h"
#include "platform/db/clientdataset.h"
#include "printing/documents/reportmanager.h"
#include "printing/report/frxobjects.h"
#include "printing/report/frxprepared.h"
#include "printing/report/frxrender.h"
#include "printing/report/frxtemplate.h"
#include "printing/reports/expressreports.h"
#include "printing/reports/reportsdata.h"
#include "services/config/zrn_args.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

const int s_expressItems = 999;

const QString &ExpressNd()
{
    static const QString nd = QStringLiteral("10005030/020625/0999002");
    return nd;
}

// The register's template over given data sets, with no script function.
class TExpressPlain : public TZRNReport
{
public:
    TExpressPlain(TfrxReport *report, TDataSet *decl, TDataSet *goods)
        : TZRNReport(QStringLiteral("Реестр"), QString(), QStringLiteral("FileName1"), report)
    {
        AddDataSet(decl, QStringLiteral("DECL"));
        AddDataSet(goods, QStringLiteral("DOBLIST"));
    }
};

class TExpressBench
{
    TBenchDmWorkplace m_wp; // first made, last gone

public:
    TExpressBench()
    {
        dm = m_wp.dm.get();
        m_manager = MakeCom<TZRNReportManager>();
        m_manager->Initialize();
        m_manager->SetBlanksFolder(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/../bin/Blanks/"));
        m_previousQuery = SetHostServerQuery([this](REFIID iid, void **object) -> HRESULT {
            if (iid == IID_IZRNReportManager)
                return m_manager->QueryInterface(iid, object);
            return static_cast<IZRNServer *>(m_wp.server.get())->QueryInterface(iid, object);
        });
        dmReports = &m_reports;
        m_wp.MakeDeclaration(ExpressNd(), {{QStringLiteral("TYP_DCL"), 40}}, s_expressItems, [](int g32) {
            return QVariantMap{{QStringLiteral("G312"), QStringLiteral("ТОВАР %1 ОПИСАНИЕ").arg(g32)},
                               {QStringLiteral("G33"), QStringLiteral("8471300000")},
                               {QStringLiteral("G37_1"), QStringLiteral("40")},
                               {QStringLiteral("G315A"), 2.0},
                               {QStringLiteral("G315"), QStringLiteral("796")},
                               {QStringLiteral("G35"), 1.5},
                               {QStringLiteral("G42"), 100.0}};
        });
        fillBoxes();
        m_args = TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {ExpressNd()});
        m_register = MakeCom<TExpressCargoReport>();
        makePlain();
    }
    ~TExpressBench()
    {
        m_plain = nullptr;
        m_register = nullptr;
        dmReports = nullptr;
        SetHostServerQuery(m_previousQuery);
        m_manager = nullptr;
    }

    int runRegister() { return run(m_register->AsDocument(), m_args.get(), "express.pdf"); }
    int runPlain() { return run(m_plain->AsDocument(), nullptr, "express-plain.pdf"); }

private:
    int run(IZRNDocument *document, IZRNArgs *args, const char *file)
    {
        const std::shared_ptr<TfrxPreparedPages> pages = m_manager->PrepareDocument(document, args);
        ExportFrxToPdf(*pages, m_wp.path(QLatin1String(file)), QStringLiteral("Реестр"));
        return pages->Count();
    }

    // Two waybills and two payments for every goods item.
    void fillBoxes()
    {
        const QString file = m_wp.config->ReadString(QStringLiteral("Databases\\Данные"),
                                                     QStringLiteral("sqlite.file"), QString());
        sqlite3 *db = nullptr;
        sqlite3_open(file.toUtf8().constData(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const QByteArray nd = ExpressNd().toUtf8();
        const auto exec = [&](const char *sql, int g32, const char *text) {
            sqlite3_stmt *stmt = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            sqlite3_bind_text(stmt, 1, nd.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_int(stmt, 2, g32);
            sqlite3_bind_text(stmt, 3, text, -1, SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            sqlite3_finalize(stmt);
        };
        for (int g = 1; g <= s_expressItems; ++g) {
            for (int n = 1; n <= 2; ++n)
                exec("INSERT INTO \"Decl_g44\" (\"ND\", \"G32\", \"GR_DOC\", \"G441\", \"G442\", \"G443\") "
                     "VALUES (?1, ?2, '02', '02020', ?3, '2025-06-01')",
                     g, QStringLiteral("WB-%1-%2").arg(g).arg(n).toUtf8().constData());
            for (const char *kind : {"1010", "2010"})
                exec("INSERT INTO \"decl_g47\" (\"ND\", \"G32\", \"Letter\", \"G471\", \"NPP\", \"G474\") "
                     "VALUES (?1, ?2, 'И', ?3, 1, 100)",
                     g, kind);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        for (TcdsTable *t : {dm->Decl_G44, dm->decl_G47}) {
            t->Close();
            t->Open();
        }
    }

    // The template with its function memos reading their final texts, read
    // from a preparation through the functions (not timed), from a copy of the goods.
    void makePlain()
    {
        const std::shared_ptr<TfrxPreparedPages> pages =
            m_manager->PrepareDocument(m_register->AsDocument(), m_args.get());
        QHash<QString, QStringList> printed;
        for (int p = 0; p < pages->Count(); ++p)
            for (const TfrxPreparedObject &o : pages->Page(p).objects)
                if (o.kind == TfrxPreparedObject::Memo)
                    printed[o.name] << o.text;
        m_template = std::make_unique<TfrxReport>();
        const QString fileName = m_manager->BlanksFolder() + QStringLiteral("frxExpressCargo.xml");
        QFile f(fileName);
        f.open(QIODevice::ReadOnly);
        LoadReportFromXml(*m_template, f.readAll(), fileName);
        const QRegularExpression call(
            QStringLiteral("\\b(GETG071|CUSTOM_NAME|TAMREGNAME|EDIZMNAME|G44_NUMS|G44_DOCS|G47_TEXT)\\b"));
        const QRegularExpression field(QStringLiteral("(DECL|DOBLIST)\\.\"([A-Za-z0-9_]+)\""));
        QStringList rowColumns, headColumns, rowFields, headFields;
        for (TfrxComponent *c : m_template->AllObjects()) {
            auto *memo = dynamic_cast<TfrxMemoView *>(c);
            if (!memo)
                continue;
            const bool inRows = dynamic_cast<TfrxDataBand *>(memo->Parent()) != nullptr;
            if (call.match(memo->Text()).hasMatch()) {
                (inRows ? rowColumns : headColumns) << memo->Name();
                memo->SetText(QStringLiteral("[%1.\"%2\"]").arg(inRows ? u"DOBLIST" : u"DECL", memo->Name()));
                continue;
            }
            for (auto it = field.globalMatch(memo->Text()); it.hasNext();) {
                const auto m = it.next();
                QStringList &list = m.captured(1) == u"DOBLIST" ? rowFields : headFields;
                if (!list.contains(m.captured(2)))
                    list << m.captured(2);
            }
        }
        m_plainDecl = plainSet(dm->Decl, headFields, headColumns, false, printed);
        m_plainGoods = plainSet(dm->Doblist, rowFields, rowColumns, true, printed);
        m_plain = MakeCom<TExpressPlain>(m_template.get(), m_plainDecl.get(), m_plainGoods.get());
    }

    static std::unique_ptr<TClientDataSet> plainSet(TDataSet *source, const QStringList &fields,
                                                    const QStringList &columns, bool allRows,
                                                    const QHash<QString, QStringList> &printed)
    {
        auto set = std::make_unique<TClientDataSet>();
        for (const QString &f : fields + columns)
            set->FieldDefs().Add(f, ftMemo);
        set->CreateDataSet();
        int row = 0;
        const auto copy = [&] {
            set->Append();
            for (const QString &f : fields)
                if (const TField *from = source->FindField(f))
                    set->FieldByName(f)->SetAsString(from->Text());
            for (const QString &c : columns)
                set->FieldByName(c)->SetAsString(printed.value(c).value(row));
            set->Post();
            ++row;
        };
        if (!allRows)
            copy();
        else
            for (source->First(); !source->Eof(); source->Next())
                copy();
        return set;
    }

    ComPtr<TZRNReportManager> m_manager;
    THostServerQuery m_previousQuery;
    TdmReports m_reports;
    ComPtr<TZRNArgs> m_args;
    ComPtr<TExpressCargoReport> m_register;
    std::unique_ptr<TfrxReport> m_template;
    std::unique_ptr<TClientDataSet> m_plainDecl, m_plainGoods;
    ComPtr<TExpressPlain> m_plain;
};

void BM_ExpressCargoRegister(benchmark::State &state)
{
    BenchRunPages(state, &TExpressBench::runRegister, false);
}
void BM_ExpressCargoRegisterPlain(benchmark::State &state)
{
    BenchRunPages(state, &TExpressBench::runPlain, true);
}

BENCHMARK(BM_ExpressCargoRegister)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExpressCargoRegisterPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
const TRatioPair s_expressRatio("express cargo register of 999 goods items to PDF", "BM_ExpressCargoRegister",
                                "BM_ExpressCargoRegisterPlain");

} // namespace
