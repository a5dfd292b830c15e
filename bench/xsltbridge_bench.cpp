// SPDX-License-Identifier: GPL-3.0-or-later
// xslt2_transform_fss's engine on a declaration of 999 goods items (an XSLT 2.0
// summary of the goods by country), beside Saxon run directly on the same
// sheet and document files (goal: within 1.2x).
#include "bench/ratios.h"
#include "pymodules/xsltbridge/xsltbridge.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Measures one XSLT 2.0 summary of 999 goods made through the bridge and made by a Saxon process
// started directly. Both runs build the same generated declaration and sheet in a temporary folder
// before their loops. The bridge gets the document as text in memory, the direct run gets it as a
// file, and both pass the same title. A failed transformation marks its benchmark as an error
// instead of giving a time.
QString xsltBenchDeclaration(int goods)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ESADout_CU>\n");
    // The remainder of the item number picks the country: item 1 is CN and item 5 is DE. Of 999
    // items DE gets 199 and each other country 200.
    const char *countries[] = {"DE", "CN", "IT", "FR", "US"};
    for (int g = 1; g <= goods; ++g)
        text += QStringLiteral("  <ESADout_CUGoods><GoodsNumeric>%1</GoodsNumeric>"
                               "<GoodsDescription>Товар №%1</GoodsDescription>"
                               "<OriginCountryCode>%2</OriginCountryCode>"
                               "<NetWeightQuantity>%3</NetWeightQuantity>"
                               "<InvoicedCost>25000.00</InvoicedCost></ESADout_CUGoods>\n")
                    .arg(g)
                    .arg(QLatin1String(countries[g % 5]))
                    .arg(10.5 + g);
    return text + QStringLiteral("</ESADout_CU>\n");
}

// Grouping with for-each-group needs an XSLT 2.0 processor. For 999 goods the DE row has items 199
// and net 101589.500, the sum of 10.5 + g over g = 5, 10, ... 995.
const char *const xsltBenchSheet = R"XSL(<xsl:stylesheet version="2.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:param name="title"/>
<xsl:output method="xml" indent="yes"/>
<xsl:template match="/">
  <summary title="{$title}">
    <xsl:for-each-group select="//ESADout_CUGoods" group-by="OriginCountryCode">
      <xsl:sort select="current-grouping-key()"/>
      <country code="{current-grouping-key()}" items="{count(current-group())}"
               net="{format-number(sum(current-group()/NetWeightQuantity), '0.000')}"/>
    </xsl:for-each-group>
  </summary>
</xsl:template>
</xsl:stylesheet>)XSL";

struct TXsltBenchFiles
{
    // Must stay the first member: the paths below are made from it during initialization. Its
    // destructor removes the folder, so the files last as long as this object.
    QTemporaryDir dir;
    QString sheet = dir.filePath(QStringLiteral("summary.xsl"));
    QString source = dir.filePath(QStringLiteral("decl.xml"));
    QString xml = xsltBenchDeclaration(999);
    TXsltBenchFiles()
    {
        for (const auto &[path, text] :
             {std::pair{sheet, QString::fromUtf8(xsltBenchSheet)}, std::pair{source, xml}}) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(text.toUtf8());
        }
    }
};

void XsltBridgeRun(benchmark::State &state)
{
    TXsltBenchFiles files;
    xsltbridge::TXsltRun run;
    run.sheet = files.sheet;
    run.sourceXml = files.xml;
    run.parameters = {{QStringLiteral("title"), QStringLiteral("ДТ")}};
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(xsltbridge::Xslt2Transform(run).size());
        } catch (const xsltbridge::EXsltBridgeError &e) {
            // After SkipWithError the loop has to be left by hand; the library does not end the
            // current pass itself.
            state.SkipWithError(e.what());
            break;
        }
    }
}

void XsltSaxonDirectRun(benchmark::State &state)
{
    TXsltBenchFiles files;
    const QString java = xsltbridge::JavaProgram();
    for (auto _ : state) {
        QProcess saxon;
        saxon.start(java, xsltbridge::SaxonArguments(files.sheet, files.source,
                                                     {{QStringLiteral("title"), QStringLiteral("ДТ")}}));
        // False covers both a program that did not start and one still running after 120 seconds;
        // a nonzero exit code covers a transformation that failed.
        if (!saxon.waitForFinished(120000) || saxon.exitCode() != 0) {
            state.SkipWithError("Saxon did not run");
            break;
        }
        benchmark::DoNotOptimize(saxon.readAllStandardOutput().size());
    }
}

BENCHMARK(XsltBridgeRun)
    ->Name("BM_Xslt2Bridge_999")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
// Real time is needed because the work happens in a child process, whose processor time is not
// counted in this thread's. Five fixed iterations bound the run, as each one starts Java anew.
BENCHMARK(XsltSaxonDirectRun)
    ->Name("BM_Xslt2SaxonDirect_999")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

const TRatioPair s_xsltRatio("xslt2_transform_fss, 999 goods / Saxon directly (goal 1.2)",
                             "BM_Xslt2Bridge_999", "BM_Xslt2SaxonDirect_999");

} // namespace
