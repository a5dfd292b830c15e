// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The data server of the declaration module on SQLite or, for the suites
// ending in Pg, on a database of its own on the test run's PostgreSQL server,
// with helpers that write test rows straight into the database.

#include "declaration/tests/dm_fixture.h"

#include <memory>

class TGoodsDbTest : public ::testing::Test
{
protected:
    explicit TGoodsDbTest(bool pg = false) : m_pg(pg) {}
    void SetUp() override
    {
        if (m_pg) {
            DECLDESK_REQUIRE_PG();
            pgData = std::make_unique<TPgDataDatabase>("goods_");
            w = std::make_unique<TDmWorkplace>(pgData->Configure());
        } else {
            w = std::make_unique<TDmWorkplace>();
        }
        m = w->dm.get();
        m->Decl->Open();
    }
    void TearDown() override
    {
        w.reset();
        pgData.reset();
    }
    // INSERT INTO table (columns) VALUES (values), each value bound.
    void insert(TcdsTable *t, const QVariantMap &values) const
    {
        QStringList names, marks;
        for (auto it = values.begin(); it != values.end(); ++it) {
            names << u'"' + t->FieldByName(it.key())->FieldName() + u'"';
            marks << QStringLiteral(":P%1").arg(marks.size());
        }
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                          .arg(t->TableName, names.join(u','), marks.join(u',')));
        int i = 0;
        for (auto it = values.begin(); it != values.end(); ++it)
            q->ParamByName(QStringLiteral("P%1").arg(i++))->SetValue(it.value());
        q->ExecSQL();
    }
    // COUNT(*) of the table's rows of the declaration (and goods field = g32 when g32 >= 0).
    int count(TcdsTable *t, const QString &nd, int g32 = -1, const char *goodsField = "G32") const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        QString sql = QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"ND\" = :ND").arg(t->TableName);
        if (g32 >= 0)
            sql += QStringLiteral(" AND \"%1\" = :G32")
                       .arg(t->FieldByName(QLatin1String(goodsField))->FieldName());
        q->SetSQLText(sql);
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        if (g32 >= 0)
            q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
        q->Open();
        return q->Fields(0)->AsInteger();
    }
    // A trigger that makes every delete of the table fail.
    void failDeletesOf(TcdsTable *t) const
    {
        if (m_pg) {
            w->exec(t,
                    QStringLiteral("CREATE OR REPLACE FUNCTION \"goods_no_delete\"() RETURNS trigger AS $$ "
                                   "BEGIN RAISE EXCEPTION 'forced failure'; END $$ LANGUAGE plpgsql"));
            w->exec(t,
                    QStringLiteral("CREATE TRIGGER \"goods_no_delete\" BEFORE DELETE ON \"%1\" FOR EACH ROW "
                                   "EXECUTE FUNCTION \"goods_no_delete\"()")
                        .arg(t->TableName));
        } else {
            w->exec(t, QStringLiteral("CREATE TRIGGER \"goods_no_delete\" BEFORE DELETE ON \"%1\" "
                                      "BEGIN SELECT RAISE(ABORT, 'forced failure'); END")
                           .arg(t->TableName));
        }
    }
    bool pg() const { return m_pg; }

    TDialogAnswers answers;
    TDmSettings settings;
    std::unique_ptr<TPgDataDatabase> pgData;
    std::unique_ptr<TDmWorkplace> w;
    Tdm *m = nullptr;

private:
    bool m_pg;
};
