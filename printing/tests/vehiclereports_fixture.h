// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The declaration's reports over a workplace whose reference data are a
// writable copy, so a test writes the classifier rows it reads (colours,
// engine types), with the report manager, the configuration and the database
// manager handed out as the program's server does.

#include "printing/tests/dclreports_fixture.h"

#include "report/manager/customreport.h"
#include "printing/reports/reportlistmanager.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/config/zrn_args.h"

#include <QtCore/QProcess>

inline void RunVehicleReports(bool pg, const std::function<void(TDclReportsDb &)> &scenario)
{
    std::unique_ptr<TPgDataDatabase> database;
    std::unique_ptr<TDmWorkplace> w;
    if (pg) {
        database = std::make_unique<TPgDataDatabase>("vr_data_");
        w = std::make_unique<TDmWorkplace>(database->Configure(), true);
    } else {
        w = std::make_unique<TDmWorkplace>(std::function<void(IZRNConfig *)>(), true);
    }
    TBoxTextsDb db(*w);
    TDclReportsDb reports(db);
    THostServices host;
    host.add(static_cast<IZRNReportManager *>(reports.manager.get()));
    host.add(reports.config.get());
    host.add(w->manager.get());
    scenario(reports);
}

#define VEHICLE_REPORTS_TEST(suite, name, scenario)                                                          \
    TEST(suite, name)                                                                                        \
    {                                                                                                        \
        RunVehicleReports(false, scenario);                                                                  \
    }                                                                                                        \
    TEST(suite##Pg, name)                                                                                    \
    {                                                                                                        \
        DECLDESK_REQUIRE_PG();                                                                               \
        RunVehicleReports(true, scenario);                                                                   \
    }

// A classifier row (CODE, NAME) of the reference data.
inline void ReferenceRow(const char *table, const QString &code, const QString &name)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_nsi->Table(QLatin1String(table)));
    q->SetSQLText(
        QStringLiteral("INSERT INTO %1 (CODE, NAME) VALUES (:CODE, :NAME)").arg(QLatin1String(table)));
    q->ParamByName(QStringLiteral("CODE"))->SetValue(code);
    q->ParamByName(QStringLiteral("NAME"))->SetValue(name);
    q->ExecSQL();
}

inline ComPtr<TZRNArgs> VehicleNdArgs()
{
    return TZRNArgs::CreateFromArrays({QStringLiteral("ND")}, {BoxTextsNd()});
}

inline QString ReportCall(TZRNCustomReport &report, const char *name, const QVariantList &args = {})
{
    return report.CallFunction(QLatin1String(name), QVariant(args)).toString();
}

inline void ReopenTables(std::initializer_list<TcdsTable *> tables)
{
    for (TcdsTable *t : tables) {
        t->Close();
        t->Open();
    }
}

// The report list module of the program connected to the workplace's server:
// it makes its own templates' module and registers every report type.
inline ComPtr<TZRNReportListManager> ConnectReportList(TDclReportsDb &r)
{
    dmReports = nullptr;
    auto module = MakeCom<TZRNReportListManager>();
    module->Initialize();
    EXPECT_EQ(module->Connect(static_cast<IZRNServer *>(r.db.w.server.get())), S_OK);
    return module;
}

// The text of a PDF file as pdftotext lays it out.
inline QString ReportPdfText(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
