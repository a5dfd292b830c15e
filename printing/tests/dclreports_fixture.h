// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A declaration stored in the workplace's databases with the report manager,
// the host configuration and the report templates of the program, for the
// declaration's sheets, package and supplements. The box 31 texts of the
// supplement ask the shipped script package for the goods items' XML parts.

#include "printing/tests/boxtexts_fixture.h"
#include "printing/tests/xmlscripts_fixture.h"

#include "data/client/cdstable.h"
#include "declaration/model/typeconditions.h"
#include "platform/db/clientdataset.h"
#include "report/tests/testreportmanager.h"
#include "printing/reports/reportsdata.h"
#include "tests/support/hostservices.h"

#include <QtCore/QCoreApplication>

class TDclReportsDb
{
public:
    explicit TDclReportsDb(TBoxTextsDb &db) : db(db), m(db.m)
    {
        manager = MakeCom<TTestReportManager>();
        manager->Initialize();
        // the program's blanks as the build put them beside the program
        manager->SetBlanksFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Blanks/"));
        m_host.add(static_cast<IZRNReportManager *>(manager.get()));
        m_host.add(config.get());
        dmReports = &m_reports;
    }
    ~TDclReportsDb()
    {
        dmReports = nullptr;
        FreeTypeConditions();
    }
    TDclReportsDb(const TDclReportsDb &) = delete;
    TDclReportsDb &operator=(const TDclReportsDb &) = delete;

    // The declaration of type 40 with `count` goods items (G33 "84713000n").
    void declaration(int count, QVariantMap head = {}, QVariantMap reg = {})
    {
        head.insert(QStringLiteral("G07"),
                    head.value(QStringLiteral("G07"), QStringLiteral("10702020/100125/0000036")));
        db.declare(40, head, reg);
        for (int i = 1; i <= count; ++i)
            goods(i, {});
        refreshGoods();
    }
    void goods(int g32, QVariantMap values)
    {
        values.insert(QStringLiteral("G32"), g32);
        if (!values.contains(QStringLiteral("G33")))
            values.insert(QStringLiteral("G33"), QStringLiteral("84713000%1").arg(g32 % 10));
        db.row("Doblist", values);
    }
    void refreshGoods()
    {
        m.Doblist->Close();
        m.Doblist->Open();
    }
    // The declaration's type has these conditions.
    void conditions(std::initializer_list<int> conditions)
    {
        m_types.Close();
        m_types.FieldDefs().Clear();
        m_types.FieldDefs().Add(QStringLiteral("TYPE"), ftInteger);
        m_types.FieldDefs().Add(QStringLiteral("IDCOND"), ftInteger);
        m_types.CreateDataSet();
        for (int condition : conditions) {
            m_types.Append();
            m_types.FieldByName(QStringLiteral("TYPE"))->SetAsInteger(40);
            m_types.FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(condition);
            m_types.Post();
        }
        LoadTypeConditions(&m_types);
    }
    // A setting of the host configuration (section "Настройки\Прочие") and of the program.
    void setting(const char *name, const char *value)
    {
        config->set(QStringLiteral("Настройки\\Прочие"), QString::fromUtf8(name), QString::fromUtf8(value));
        TBoxTextsDb::setting(name, value);
    }

    TBoxTextsDb &db;
    Tdm &m;
    ComPtr<TTestReportManager> manager;
    ComPtr<TFakeConfig> config = MakeCom<TFakeConfig>();

private:
    TXmlScripts m_scripts;
    THostServices m_host;
    TdmReports m_reports;
    TClientDataSet m_types;
};

inline void RunDclReports(bool pg, const std::function<void(TDclReportsDb &)> &scenario)
{
    RunBoxTexts(pg, [&](TBoxTextsDb &db) {
        TDclReportsDb reports(db);
        scenario(reports);
    });
}

#define DCL_REPORTS_TEST(suite, name, scenario)                                                              \
    TEST(suite, name)                                                                                        \
    {                                                                                                        \
        RunDclReports(false, scenario);                                                                      \
    }                                                                                                        \
    TEST(suite##Pg, name)                                                                                    \
    {                                                                                                        \
        DECLDESK_REQUIRE_PG();                                                                               \
        RunDclReports(true, scenario);                                                                       \
    }
