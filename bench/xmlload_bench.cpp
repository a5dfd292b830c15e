// SPDX-License-Identifier: GPL-3.0-or-later
// The ESADout_CU document of a declaration of 999 goods items, as the
// package's writer makes it, loaded as a new declaration through the map
// object. Beside it, in the same run: the same file read by the same reader
// (gtd.xmlmap.xmlload.read_tables) and its rows inserted with Python's
// sqlite3 into a head and a goods table in one transaction.
#include "bench/benchworkplace.h"
#include "bench/ratios.h"
#include "exchange/unload/unloadlayouts.h"
#include "exchange/xmlload/xmlload.h"
#include "exchange/xmlload/xmlmapobject.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>

#include <benchmark/benchmark.h>

namespace {

struct TXmlLoadBenchInstall
{
    TXmlLoadBenchInstall() { InstallUnloadExport(); }
};

class TXmlLoadBench
{
    TXmlLoadBenchInstall m_install; // before the server starts
    TBenchDmWorkplace m_wp;

public:
    TXmlLoadBench()
    {
        if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
            qFatal("no scripts: %s", qPrintable(PythonStartError()));
        InstallXmlLoad();
        file = m_wp.path(QStringLiteral("decl999.xml"));
        plainDb = m_wp.path(QStringLiteral("plain.db3"));
        // the writer's document of 999 goods items, as the export gives it
        RunScriptTextOrThrow(
            QStringLiteral(
                "import gtd.xmlmap.mapping as esad\n"
                "head = {'ND': '10702030/020625/0100999', 'G011': 'ИМ', 'G012': '40', 'G17A': 'RU',"
                " 'G05': 999, 'G022': 'Shanghai Screws Ltd', 'G142': 'ООО «Ромашка»'}\n"
                "goods = [{'G32': g, 'G31_1': 'Кофе жареный в зёрнах, партия %d' % g,"
                " 'G33': '0901210000', 'G35': 100.5 + g, 'G38': 98.25 + g,"
                " 'G42': 1234.56 * g} for g in range(1, 1000)]\n"
                "text, _ = esad.serialize(esad.build_document(head, goods))\n"
                "open(r'%1', 'w', encoding='utf-8').write(text)\n")
                .arg(file));
        RunScriptTextOrThrow(QStringLiteral(
            "import sqlite3, gtd.xmlmap.xmlload as xl\n"
            "def plain_load(path, db, nd):\n"
            "    tables = xl.read_tables(path)\n"
            "    con = sqlite3.connect(db)\n"
            "    try:\n"
            "        with con:\n"
            "            for name, records in tables:\n"
            "                con.execute('CREATE TABLE IF NOT EXISTS \"%s\" (ND TEXT, F TEXT, V TEXT, "
            "R INTEGER)' % name)\n"
            "                con.executemany('INSERT INTO \"%s\" VALUES (?, ?, ?, ?)' % name,\n"
            "                                [(nd, f, str(v), i) for i, r in enumerate(records)"
            " for f, v in r])\n"
            "    finally:\n"
            "        con.close()\n"));
        dm->Decl->Open();
    }

    void Load()
    {
        const QString nd = QStringLiteral("10702030/020625/9%1").arg(++m_count, 6, 10, QLatin1Char('0'));
        LoadXmlIntoDecl(file, nd, nullptr);
    }
    void Plain()
    {
        RunScriptTextOrThrow(QStringLiteral("plain_load(r'%1', r'%2', '10702030/020625/9%3')")
                                 .arg(file, plainDb)
                                 .arg(++m_count, 6, 10, QLatin1Char('0')));
    }

    Tdm *dm = m_wp.dm.get();
    QString file, plainDb;

private:
    int m_count = 0;
};

TXmlLoadBench &XmlLoadBench()
{
    static TXmlLoadBench bench;
    return bench;
}

void BM_XmlLoadDecl(benchmark::State &state)
{
    TXmlLoadBench &b = XmlLoadBench();
    for (auto _ : state)
        b.Load();
}
BENCHMARK(BM_XmlLoadDecl)->Unit(benchmark::kMillisecond);

void BM_XmlLoadDeclPlain(benchmark::State &state)
{
    TXmlLoadBench &b = XmlLoadBench();
    for (auto _ : state)
        b.Plain();
}
BENCHMARK(BM_XmlLoadDeclPlain)->Unit(benchmark::kMillisecond);

const TRatioPair s_xmlLoadRatio("the ESADout_CU document of 999 goods items: load as a new declaration / "
                                "read and sqlite3 insert",
                                "BM_XmlLoadDecl", "BM_XmlLoadDeclPlain");

} // namespace
