// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workplace whose declaration has goods items with rows in every goods
// item table (two adjustments' rows in their twins), with the goods item
// maintenance of the exchange installed for the test and taken back after.

#include "declaration/model/corrections.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/tests/dm_fixture.h"
#include "declaration/tests/refdata_fixture.h"
#include "exchange/goods/goodsinstall.h"
#include "exchange/goods/goodstables.h"

#include <QtCore/QScopeGuard>

// The hooks and routines the installer sets, put back when the object goes.
class TGoodsInstalled
{
public:
    TGoodsInstalled() { InstallGoodsMaintenance(); }
    ~TGoodsInstalled()
    {
        GoodsMaintenanceHook() = {};
        G36CodesHook() = {};
        UpdateCorrectionHook() = {};
        UpdateCorrectionInTableHook() = {};
        SetGoodsItemRoutines(nullptr);
    }
    TGoodsInstalled(const TGoodsInstalled &) = delete;
    TGoodsInstalled &operator=(const TGoodsInstalled &) = delete;
};

class TGoodsWorkplace
{
public:
    // `configure`: the database "Данные" on the PostgreSQL server.
    explicit TGoodsWorkplace(const std::function<void(IZRNConfig *)> &configure = {})
        : w(configure), m(*w.dm), pg(bool(configure))
    {}

    static QString nd() { return QStringLiteral("10702020/100125/0000038"); }

    // The client table of a goods item table.
    TcdsTable *table(const QString &name) const
    {
        if (TcdsTable *t = m.FindTable(name))
            return t;
        return m.SecondaryDocs()->FindTable(name);
    }
    static QString keyOf(const QString &table)
    {
        return table == GoodsDtsTableName ? QStringLiteral("D32") : QStringLiteral("G32");
    }
    static bool hasNpp(TcdsTable *t) { return t->FindField(QStringLiteral("NPP")) && t != ::dm->decl_G47; }

    // The declaration with `items` goods items: Doblist.G33 "M<n>" marks the
    // item, decl_g47 holds the payments "2010" and "1010" of each item with
    // NPP = its item number, and every other goods table one row per item
    // (and adjustment, NPP 1 and 2).
    void fill(int items, const QString &number = nd())
    {
        m.Decl->Open();
        m.PushChangeLock(true);
        TDmWorkplace::append(m.Decl, {{QStringLiteral("ND"), number}, {QStringLiteral("G05"), items}});
        TDmWorkplace::append(m.decl_reg, {{QStringLiteral("ND"), number}});
        if (!m.dts->Active())
            m.dts->Open();
        TDmWorkplace::append(m.dts, {{QStringLiteral("ND"), number}, {QStringLiteral("Form"), 1}});
        m.PopChangeLock();
        QStringList tables = GoodsItemTableNames();
        tables << GoodsDtsTableName;
        for (const QString &name : std::as_const(tables)) {
            TcdsTable *t = table(name);
            if (!t)
                continue;
            for (int g32 = 1; g32 <= items; ++g32) {
                if (t == m.Doblist) {
                    insert(t, number, keyOf(name), g32, 0,
                           {{QStringLiteral("G33"), QStringLiteral("M%1").arg(g32)}});
                } else if (t == m.decl_G47) {
                    for (const char *code : {"2010", "1010"})
                        insert(t, number, keyOf(name), g32, 0,
                               {{QStringLiteral("G471"), QString::fromLatin1(code)},
                                {QStringLiteral("NPP"), g32}});
                } else if (hasNpp(t)) {
                    for (int npp : {1, 2})
                        insert(t, number, keyOf(name), g32, npp, {{QStringLiteral("NPP"), npp}});
                } else {
                    insert(t, number, keyOf(name), g32, 0, {});
                }
            }
        }
        EXPECT_TRUE(m.LocateDecl(number));
        if (!m.Doblist->Active())
            m.Doblist->Open();
        m.Doblist->Refresh();
    }

    // A row with the ND, the goods number and the values; the other key
    // fields get numbers unique within the declaration.
    void insert(TcdsTable *t, const QString &number, const QString &key, int g32, int npp, QVariantMap values)
    {
        values.insert(QStringLiteral("ND"), number);
        values.insert(key, g32);
        const int seed = g32 * 10 + npp;
        for (const QString &k : t->KeyFields()) {
            bool given = false;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                given = given || it.key().compare(k, Qt::CaseInsensitive) == 0;
            TField *f = t->FindField(k);
            if (given || !f || IsAutoIncField(f))
                continue;
            values.insert(k, f->IsNumeric() ? QVariant(seed + (t == m.decl_G47 ? values.size() : 0))
                                            : QVariant(QString::number(seed)));
        }
        QStringList quoted, marks;
        QList<QVariant> bound;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            quoted << u'"' + t->FieldByName(it.key())->FieldName() + u'"';
            marks << QStringLiteral(":P%1").arg(marks.size());
            bound << it.value();
        }
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                          .arg(t->TableName, quoted.join(u','), marks.join(u',')));
        for (int i = 0; i < bound.size(); ++i)
            q->ParamByName(QStringLiteral("P%1").arg(i))->SetValue(bound[i]);
        q->ExecSQL();
    }

    // A column of the declaration's rows as the database holds them, ordered
    // by the goods number and then by `then`.
    QStringList column(TcdsTable *t, const char *name, const char *then = nullptr) const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        const QString key =
            t->FindField(QStringLiteral("G32")) ? QStringLiteral("G32") : QStringLiteral("D32");
        QString order = u'"' + t->FieldByName(key)->FieldName() + u'"';
        if (then)
            order += QStringLiteral(", \"%1\"").arg(t->FieldByName(QLatin1String(then))->FieldName());
        q->SetSQLText(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"ND\" = :ND ORDER BY %3")
                          .arg(t->FieldByName(QLatin1String(name))->FieldName(), t->TableName, order));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd());
        q->Open();
        QStringList values;
        for (q->First(); !q->Eof(); q->Next())
            values << q->Fields(0)->AsString();
        return values;
    }
    // The goods numbers of every goods item table, table by table.
    QMap<QString, QStringList> allNumbers() const
    {
        QMap<QString, QStringList> all;
        QStringList tables = GoodsItemTableNames();
        tables << GoodsDtsTableName;
        for (const QString &name : std::as_const(tables))
            if (TcdsTable *t = table(name))
                all.insert(name, column(t, keyOf(name).toLatin1().constData(), hasNpp(t) ? "NPP" : nullptr));
        return all;
    }
    int g05() const
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(m.Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT \"G05\" FROM \"Decl\" WHERE \"ND\" = :ND"));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd());
        q->Open();
        return q->Fields(0)->AsInteger();
    }
    // "1", "1", "2", "2" ... for the numbers, each `times` times.
    static QStringList numbers(std::initializer_list<int> values, int times = 1)
    {
        QStringList list;
        for (int v : values)
            for (int i = 0; i < times; ++i)
                list << QString::number(v);
        return list;
    }

    TDmWorkplace w;
    Tdm &m;
    bool pg;
    TTestRefData ref;
    TDialogAnswers answers;
    TGoodsInstalled installed;
};
