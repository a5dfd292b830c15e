// SPDX-License-Identifier: GPL-3.0-or-later
// An adjustment declaration file (KDTout_CU) of 333, 666 and 999 goods items,
// each with its customs value and one box 47 row, loaded through the
// adjustment's map object into a declaration of as many goods items: a new
// adjustment made from the declaration, its goods values written, box 47
// replaced and registered as corrected. Beside it, in the same run: the same
// rows (the adjustment's header, its goods rows, box 47 rows and register
// entries) written by plain bound inserts in one transaction.
#include "bench/benchfixtures.h"
#include "bench/benchonce.h"
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "data/client/cdsquery.h"
#include "data/drivers/sqlitedb.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/main/doccreation.h"
#include "documents/adjustment/adjustmentinstall.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtxmlload.h"
#include "exchange/xmlload/mapobject.h"
#include "platform/db/field.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Times loading a corrections file against writing comparable rows by hand. TKdtXmlLoadBench
// prepares one declaration and one XML file per size, and the number built here from the goods
// count ties the two together and tells the sizes apart in the database. BM_KdtXmlLoad calls
// load() and BM_KdtXmlLoadRaw calls loadRaw(), and both share the single fixture from Instance().
// After each timed pass the clock is paused and the new adjustment removed, because the next pass
// must again create adjustment 1 of the same declaration. For 333 goods items the number ends in
// 0000333.
QString KdtXmlBenchNd(int goods)
{
    return QStringLiteral("10702030/020625/0%1").arg(goods, 6, 10, QLatin1Char('0'));
}

// The fixture both benchmarks share. The constructor does all the costly preparation, so nothing
// of it falls into a timed loop as long as Instance() is called before the loop. dm is not a
// member: the constructor points it at the workplace's data module, and the methods below work
// through it.
class TKdtXmlLoadBench
{
    TBenchDmWorkplace m_wp; // first made, last gone
    TBenchMessages m_messages;

public:
    TKdtXmlLoadBench()
    {
        dm = m_wp.dm.get();
        for (int goods : {333, 666, 999}) {
            // Goods item 1 starts with G42 = 101 and G45 = 1001. The XML gives the same item a
            // customs value of 2001.5, so the load has a real difference to record for each item.
            m_wp.MakeDeclaration(KdtXmlBenchNd(goods), {{QStringLiteral("G221"), QStringLiteral("RUB")}},
                                 goods, [](int g32) {
                                     return QVariantMap{{QStringLiteral("G42"), 100.0 + g32},
                                                        {QStringLiteral("G45"), 1000.0 + g32}};
                                 });
            QFile file(m_wp.path(QStringLiteral("kdt%1.xml").arg(goods)));
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("no file");
            // The literals go into the byte array as they stand in the source, so they have to be
            // UTF-8, as the XML header declares. The registration number at the end is the same in
            // all three files; load() locates the declaration by its own number before reading the
            // file.
            QByteArray text =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KDTout:KDTout_CU "
                "xmlns:KDTout=\"urn:customs.ru:Information:CustomsDocuments:KDTout_CU:5.23.0\" "
                "xmlns:cat_ru=\"urn:customs.ru:CommonAggregateTypes:5.22.0\" "
                "xmlns:catESAD_cu=\"urn:customs.ru:CUESADCommonAggregateTypesCust:5.22.0\" "
                "DocumentModeID=\"1006111E\"><cat_ru:DocumentID>4E7B2C2A-7D59-4C10-9D1F-5B5E3C3A1D10"
                "</cat_ru:DocumentID><KDTout:KDTNumber>1</KDTout:KDTNumber><KDTout:CustomsProcedure>ИМ"
                "</KDTout:CustomsProcedure><KDTout:KDToutGoodsShipment><KDTout:KTDoutDeclarant>"
                "<cat_ru:OrganizationName>ООО</cat_ru:OrganizationName></KDTout:KTDoutDeclarant>";
            // Item 1 gets a customs value of 2001.5 and a payment of 76, item 999 gets 2999.5 and
            // 1074. loadRaw() binds the same figures, so change both together.
            for (int g = 1; g <= goods; ++g)
                text +=
                    QStringLiteral("<KDTout:KDToutGoods><catESAD_cu:GoodsNumeric>%1</catESAD_cu:GoodsNumeric>"
                                   "<catESAD_cu:CustomsCost>%2</catESAD_cu:CustomsCost>"
                                   "<KDTout:KDToutCustomsPaymentCalculation><catESAD_cu:PaymentModeCode>1010"
                                   "</catESAD_cu:PaymentModeCode><catESAD_cu:PaymentAmount>%3"
                                   "</catESAD_cu:PaymentAmount></KDTout:KDToutCustomsPaymentCalculation>"
                                   "</KDTout:KDToutGoods>")
                        .arg(g)
                        .arg(2000.5 + g)
                        .arg(75 + g)
                        .toUtf8();
            text += "</KDTout:KDToutGoodsShipment><KDTout:GtdRegistryNumber><cat_ru:CustomsCode>10702030"
                    "</cat_ru:CustomsCode><cat_ru:RegistrationDate>2025-06-02</cat_ru:RegistrationDate>"
                    "<cat_ru:GTDNumber>0100999</cat_ru:GTDNumber></KDTout:GtdRegistryNumber>"
                    "<KDTout:KDTFilledInfo/></KDTout:KDTout_CU>\n";
            // The file object leaves scope right after this, which flushes and closes the file
            // before a load reads it.
            file.write(text);
        }
        if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
            throw std::runtime_error(PythonStartError().toStdString());
        InstallAdjustmentDocuments();
        raw = BenchPlainDeclarationDb(m_wp);
        BenchSettleSettings();
    }
    // The plain connection was made from the workplace, so it is let go while the workplace still
    // exists.
    ~TKdtXmlLoadBench() { raw.reset(); }

    // Made on first use and kept to the program's end: the script engine
    // started on its folder stays with the process.
    static TKdtXmlLoadBench &Instance()
    {
        // Held by pointer and never deleted, so the destructor does not run at exit. If the
        // constructor throws, the static stays unset and the next call tries again from the start.
        static TKdtXmlLoadBench *s_bench = new TKdtXmlLoadBench;
        // the fixture stays to the end, its temporary folder does not
        BenchEndAtExit([] { QDir(s_bench->m_wp.path(QString())).removeRecursively(); });
        return *s_bench;
    }

    // One timed pass. It needs a declaration without an adjustment, which removeAdjustment()
    // restores after each pass. The checks below belong to the measured time too; a failed one
    // throws, so a load that dropped rows cannot pass as a fast one.
    void load(int goods)
    {
        if (!dm->LocateDecl(KdtXmlBenchNd(goods)))
            throw std::runtime_error("no declaration");
        OpenKdtTablesForBench();
        // the broker's "Загрузить из XML" once the file is chosen
        LoadKdtXmlFile(m_wp.path(QStringLiteral("kdt%1.xml").arg(goods)));
        if (KdtCurrentNpp() != 1 || dm->kdt_dob->RecordCount() != goods)
            throw std::runtime_error("the adjustment was not loaded");
        // every goods item keeps its box 47 row, as the bound inserts write them
        const std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->kdt_g47);
        q->ConvertQuotes = false;
        // %0 stands for the table and %1 and %2 for the two column names; the declaration number
        // is bound as a parameter. NPP is fixed at 1, the number the check above has just
        // confirmed.
        q->SetSQLText(TSchemaSqlNames::CachedText(
            dm->kdt_g47, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = 1"),
            {QStringLiteral("ND"), QStringLiteral("NPP")}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(KdtXmlBenchNd(goods));
        q->Open();
        if (q->Fields(0)->AsInteger() != goods)
            throw std::runtime_error("box 47 of the adjustment lost rows");
    }
    // Deletes the current kdt record, so it must directly follow load(), which leaves the new
    // adjustment current.
    void removeAdjustment() { dm->kdt->Delete(); }

    // Writes 2 + 4 × goods rows: one header, one register row, and for each item one goods row,
    // one box 47 row and two entries in correct. For 999 items that is 3998 inserts, held in one
    // transaction so that the cost of a commit is paid once.
    void loadRaw(int goods)
    {
        const QString nd = KdtXmlBenchNd(goods);
        raw->Begin();
        raw->Execute(QStringLiteral("INSERT INTO \"kdt\" (\"ND\", \"NPP\", \"G221\") VALUES (?1, 1, 'RUB')"),
                     {nd});
        raw->Execute(
            QStringLiteral("INSERT INTO \"kdt_reg\" (\"ND\", \"NPP\", \"G05_DT\") VALUES (?1, 1, ?2)"),
            {nd, goods});
        for (int g = 1; g <= goods; ++g) {
            // For item 1 this binds G42 = 101, G45 = 2001.5 from the XML and G45D = 1001, the
            // value the declaration started with.
            raw->Execute(
                QStringLiteral("INSERT INTO \"Kdt_dob\" (\"ND\", \"NPP\", \"G32\", \"G42\", \"G45\", "
                               "\"G45D\", \"ISKTS\") VALUES (?1, 1, ?2, ?3, ?4, ?5, 1)"),
                {nd, g, 100.0 + g, 2000.5 + g, 1000.0 + g});
            raw->Execute(
                QStringLiteral("INSERT INTO \"kdt_g47\" (\"ND\", \"NPP\", \"G32\", \"G471\", \"G474\", "
                               "\"Letter\") VALUES (?1, 1, ?2, '1010', ?3, 'И')"),
                {nd, g, 75.0 + g});
            for (const char *entry : {"G45", "CTG47"})
                raw->Execute(
                    QStringLiteral("INSERT INTO \"correct\" (\"ND\", \"NPP\", \"G32\", \"FIELDNAME\", "
                                   "\"SIGN\", \"FIRSTVALUE\") VALUES (?1, 1, ?2, ?3, '3', 'Да')"),
                    {nd, g, QLatin1String(entry)});
        }
        raw->Commit();
    }
    // Table names cannot be bound as parameters, so they are put into the text, while the
    // declaration number is bound. Deleting by that number leaves the other sizes alone.
    void removeRaw(int goods)
    {
        raw->Begin();
        for (const char *t : {"kdt", "kdt_reg", "Kdt_dob", "kdt_g47", "correct"})
            raw->Execute(QStringLiteral("DELETE FROM \"%1\" WHERE \"ND\" = ?1").arg(QLatin1String(t)),
                         {KdtXmlBenchNd(goods)});
        raw->Commit();
    }

    std::unique_ptr<TSqlConnection> raw;

private:
    // Opens just the tables that are not active yet, so a pass that finds them open pays nothing
    // here.
    static void OpenKdtTablesForBench()
    {
        for (TcdsTable *t : {dm->kdt, dm->kdt_reg, dm->kdt_dob, dm->kdt_g47, dm->correct})
            if (!t->Active())
                t->Open();
    }
};

// The fixture is fetched before the loop, so its preparation is not timed. Removal runs with the
// clock paused.
void BM_KdtXmlLoad(benchmark::State &state)
{
    TKdtXmlLoadBench &b = TKdtXmlLoadBench::Instance();
    const int goods = int(state.range(0));
    for (auto _ : state) {
        b.load(goods);
        state.PauseTiming();
        b.removeAdjustment();
        state.ResumeTiming();
    }
}

void BM_KdtXmlLoadRaw(benchmark::State &state)
{
    TKdtXmlLoadBench &b = TKdtXmlLoadBench::Instance();
    const int goods = int(state.range(0));
    for (auto _ : state) {
        b.loadRaw(goods);
        state.PauseTiming();
        b.removeRaw(goods);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_KdtXmlLoad)->Arg(333)->Arg(666)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KdtXmlLoadRaw)->Arg(333)->Arg(666)->Arg(999)->Unit(benchmark::kMillisecond)->Iterations(3);
// Google Benchmark builds a run's name from the function, the argument and the fixed iteration
// count. These strings must follow any change to Arg(999) or Iterations(3) above.
const TRatioPair s_kdtXmlLoadRatio("KDTout_CU of 999 goods items loaded as a new adjustment / bound inserts",
                                   "BM_KdtXmlLoad/999/iterations:3", "BM_KdtXmlLoadRaw/999/iterations:3");

} // namespace
