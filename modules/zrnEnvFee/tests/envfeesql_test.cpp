// SPDX-License-Identifier: GPL-3.0-or-later
// The fee module's statements on "Данные" on both engines: the packaging and
// payer loads of a declaration, the report and year queries over the rows
// loaded, the payer check and the deletion of a report's rows.
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "declaration/tests/dm_fixture.h"
#include "modules/zrnEnvFee/envfeedm.h"
#include "modules/zrnEnvFee/envfeereports.h"

#include <gtest/gtest.h>

using namespace envfee;

namespace {

// The Decl row inserted by SetUp repeats this text as a literal for G07, so a change here has to
// be made there too; the ENVFEEH check expects both columns to be equal.
const QString s_sqlNd = QStringLiteral("10000000/010225/0000001");

// Each test gets a workplace with the fee module's tables and one declaration: one goods item with
// two packaging rows of the same kind. SetUp fills the source tables, loadAndReport runs the
// module over them, and TearDown restores the classifier hook it replaced.
class EnvFeeSql : public ::testing::Test
{
protected:
    explicit EnvFeeSql(bool pg = false) : m_pg(pg) {}
    void SetUp() override
    {
        if (m_pg) {
            DECLDESK_REQUIRE_PG();
            // Made before the workplace, which is built from the settings that Configure returns.
            m_pgData = std::make_unique<TPgDataDatabase>("envfee_");
            w = std::make_unique<TDmWorkplace>(m_pgData->Configure());
        } else {
            w = std::make_unique<TDmWorkplace>();
        }
        w->server->FireEvent(QStringLiteral("OPENTABLES"));
        fee = std::make_unique<envfee::Tdm>();
        // The fee tables are registered before Update and CREATETABLES run; the inserts further
        // down need the tables to be there.
        fee->RegisterTables(static_cast<IZRNServer *>(w->server.get()));
        ASSERT_EQ(w->manager->Update(QString(), ufUpdate, nullptr), S_OK);
        w->server->FireEvent(QStringLiteral("CREATETABLES"));
        // The hook belongs to the host and is shared beyond this fixture, so the earlier one is
        // kept for TearDown.
        m_hook = EnvFeeHost().ClassifierRecord;
        // the packaging kinds of the sample classifiers, without commodity codes (no rate lookup)
        EnvFeeHost().ClassifierRecord = [](int kind, const QString &code) {
            // Kind 2013 knows the code BX only; another kind gets the same paper record whatever
            // the code. Together they explain the expected row: group 36 and code 80 from the
            // first, PAP from the second.
            if (kind == 2013)
                return code == u"BX" ? QVariantMap{{QStringLiteral("CODE_769"), 80},
                                                   {QStringLiteral("GROUP_ECO"), QStringLiteral("36")},
                                                   {QStringLiteral("NAME"), QStringLiteral("Ящик")}}
                                     : QVariantMap();
            return QVariantMap{{QStringLiteral("NAME"), QStringLiteral("Упаковка из бумаги и картона")},
                               {QStringLiteral("ABBR1_769"), QStringLiteral("PAP")}};
        };
        exec(QStringLiteral(
                 "INSERT INTO Decl (ND, G011, G542, G082, G084C, G087, G07, Status) VALUES (:P0, 'ИМ', "
                 ":P1, 'ООО Холод', '7701234567', '770101001', '10000000/010225/0000001', 16)"),
             {s_sqlNd, QDate(2025, 2, 1)});
        // The registration number and phone come back in the ENVFEEL row, next to the INN and KPP
        // of the Decl row.
        exec(QStringLiteral(
                 "INSERT INTO decl_reg (ND, G080, G08PHONE) VALUES (:P0, '1027700000001', '+7 495')"),
             {s_sqlNd});
        exec(QStringLiteral(
                 "INSERT INTO Doblist (ND, G32, G33, G35, G38) VALUES (:P0, 1, '8418102001', 12.5, 10.2)"),
             {s_sqlNd});
        // Two rows of the same item and kind: the load has to merge them into one of 1.0 + 0.5 =
        // 1.5.
        for (double weight : {1.0, 0.5})
            exec(QStringLiteral(
                     "INSERT INTO PK (ND, G32, PKSIGN, PKVID, PKWEIGHT) VALUES (:P0, 1, '1', 'BX', :P1)"),
                 {s_sqlNd, weight});
    }
    void TearDown() override
    {
        EnvFeeHost().ClassifierRecord = m_hook;
        // The reverse of the order of making: the module goes before the server it registered
        // with, and the database after the workplace that uses it.
        fee.reset();
        w.reset();
        m_pgData.reset();
    }

    // Binds the values by position, values[0] to :P0, values[1] to :P1, so the statement must
    // number its parameters from 0 without gaps.
    void exec(const QString &sql, const QVariantList &values)
    {
        std::unique_ptr<TcdsQuery> q = fee->DataQuery(sql);
        for (int i = 0; i < values.size(); ++i)
            q->ParamByName(QStringLiteral("P%1").arg(i))->SetValue(values[i]);
        q->ExecSQL();
    }
    QStringList rows(const QString &sql)
    {
        std::unique_ptr<TcdsQuery> q = fee->DataQuery(sql);
        q->Open();
        return rows(q.get());
    }
    // Turns each record into one string of trimmed cells joined by a bar, such as "36|1.5", so
    // that padding does not matter in a comparison. It starts from First and leaves the query at
    // its end.
    static QStringList rows(TcdsQuery *q)
    {
        QStringList out;
        for (q->First(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i)
                cells << q->Fields(i)->AsString().trimmed();
            out << cells.join(u'|');
        }
        return out;
    }

    // Runs the loads and the queries; the checks are the same on both engines.
    void loadAndReport()
    {
        fee->OpenTables(s_sqlNd);
        ASSERT_TRUE(fee->LoadPackaging(2022, s_sqlNd, EnvFeeDocuments()));
        std::unique_ptr<TcdsQuery> decl = fee->DeclarationQuery(s_sqlNd);
        decl->Open();
        // Stops here on an empty query, since LoadPayer takes its data from this record.
        ASSERT_FALSE(decl->IsEmpty());
        fee->LoadPayer(s_sqlNd, decl.get());
        EXPECT_EQ(rows(QStringLiteral("SELECT G32, PKVID, PKGROUP, PKCODE, PKABBR, PKWEIGHT FROM ENVFEE2")),
                  QStringList{QStringLiteral("1|BX|36|80|PAP|1.5")})
            << "the two boxes of the item summed by the database";
        // The single arg call fills both %1 places, ND and G07.
        EXPECT_EQ(rows(QStringLiteral("SELECT NPP, ND, INN, G07 FROM ENVFEEH")),
                  QStringList{QStringLiteral("0|%1|7701234567|%1").arg(s_sqlNd)});
        EXPECT_EQ(rows(QStringLiteral("SELECT INN, KPP, OGRN, PHONE FROM ENVFEEL")),
                  QStringList{QStringLiteral("7701234567|770101001|1027700000001|+7 495")});
        EXPECT_NO_THROW(fee->CheckPayerTable());

        TEnvFeeReportSettings s;
        s.INN = QStringLiteral("7701234567");
        s.BeginDate = QDate(2025, 1, 1);
        s.EndDate = QDate(2025, 12, 31);
        s.OnlyReleased = true;
        std::unique_ptr<TcdsQuery> packaging = OpenPackagingReportQuery(*fee, s, true);
        EXPECT_EQ(packaging->RecordCount(), 1);
        // Only packaging has been loaded at this point, so the goods report has no rows.
        EXPECT_TRUE(OpenGoodsReportQuery(*fee, s, false)->IsEmpty());
        // Set only now: the two report queries above run with the dates alone.
        s.Year = 2025;
        std::unique_ptr<TcdsQuery> year =
            OpenYearQuery(*fee, s, false, QStringLiteral("SELECT PKGROUP, SUM(PKWEIGHT) AS PKWEIGHT"),
                          QStringLiteral("ENVFEE2"), QStringLiteral("GROUP BY PKGROUP"),
                          QStringLiteral("ORDER BY PKGROUP"));
        EXPECT_EQ(rows(year.get()), QStringList{QStringLiteral("36|1.5")});
        EXPECT_EQ(OpenPackagingReportRows(*fee, true)->RecordCount(), 1);

        // The lower-case name is accepted, and the count below shows that the rows of ENVFEE2 are
        // gone.
        fee->DeleteReportRows(QStringLiteral("envfee2"));
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM ENVFEE2")), QStringList{QStringLiteral("0")});
        EXPECT_THROW(fee->DeleteReportRows(QStringLiteral("Decl")), EZRNError)
            << "only the fee tables' names go into the statement";
    }

    std::unique_ptr<TDmWorkplace> w;
    std::unique_ptr<envfee::Tdm> fee;

private:
    bool m_pg;
    // Declared after w, so it would be destroyed before it; the explicit resets in TearDown are
    // what keep the database alive longer.
    std::unique_ptr<TPgDataDatabase> m_pgData;
    std::function<QVariantMap(int, const QString &)> m_hook;
};

// Runs the same set-up with the flag on, which gives the second test a PostgreSQL database instead
// of the default engine.
class EnvFeeSqlPg : public EnvFeeSql
{
protected:
    EnvFeeSqlPg() : EnvFeeSql(true) {}
};

} // namespace

TEST_F(EnvFeeSql, LoadsPackagingAndPayerAndReportsThem)
{
    loadAndReport();
}

TEST_F(EnvFeeSqlPg, LoadsPackagingAndPayerAndReportsThem)
{
    loadAndReport();
}
