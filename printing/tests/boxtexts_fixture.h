// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A declaration stored in the workplace's databases (SQLite, or the
// PostgreSQL server of the test run) for the box print texts: rows are
// written with bound statements straight into the tables, the declaration
// data module is positioned on the declaration, and the supplement points'
// limits and the program settings are put back afterwards.

#include "data/client/cdsquery.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/settingstypes.h"
#include "declaration/tests/dm_fixture.h"
#include "platform/db/field.h"
#include "printing/texts/customprinttext.h"
#include "printing/texts/printorderdefaults.h"
#include "printing/texts/printsinstall.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "tests/support/pgserver.h"

#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Readable texts in the test output (the same as the declaration tests').
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline const QString &BoxTextsNd()
{
    static const QString nd = QStringLiteral("10702020/100125/0000036");
    return nd;
}

class TBoxTextsDb
{
public:
    explicit TBoxTextsDb(TDmWorkplace &w)
        : w(w), m(*w.dm), m_print(PrintSettings()), m_other(ProgramSettings())
    {
        InstallDeclarationPrints();
        FreePunkts();
        ClearFieldSettingsCache();
        EnsureShippedPrintOrder(dm_out->PrintOrder);
        m.Decl->Open();
        for (TcdsTable *t : {m.kdt, m.Fields})
            if (!t->Active())
                t->Open();
    }
    ~TBoxTextsDb()
    {
        PrintSettings() = m_print;
        ProgramSettings() = m_other;
        FreePunkts();
        ClearFieldSettingsCache();
    }
    TBoxTextsDb(const TBoxTextsDb &) = delete;
    TBoxTextsDb &operator=(const TBoxTextsDb &) = delete;

    // The declaration (its type) with its register record, made current.
    void declare(int type, QVariantMap head = {}, QVariantMap reg = {})
    {
        m.PushChangeLock(true);
        head.insert(QStringLiteral("ND"), BoxTextsNd());
        head.insert(QStringLiteral("TYP_DCL"), type);
        TDmWorkplace::append(m.Decl, head);
        reg.insert(QStringLiteral("ND"), BoxTextsNd());
        TDmWorkplace::append(m.decl_reg, reg);
        m.PopChangeLock();
        ASSERT_TRUE(m.LocateDecl(BoxTextsNd()));
    }
    // An adjustment record of the declaration, made current.
    void adjust(int npp, QVariantMap head = {}, QVariantMap reg = {})
    {
        m.PushChangeLock(true);
        head.insert(QStringLiteral("ND"), BoxTextsNd());
        head.insert(QStringLiteral("NPP"), npp);
        TDmWorkplace::append(m.kdt, head);
        if (!reg.isEmpty()) {
            if (!m.kdt_reg->Active())
                m.kdt_reg->Open();
            reg.insert(QStringLiteral("ND"), BoxTextsNd());
            reg.insert(QStringLiteral("NPP"), npp);
            TDmWorkplace::append(m.kdt_reg, reg);
        }
        m.PopChangeLock();
        ASSERT_TRUE(m.kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{BoxTextsNd(), npp}));
    }
    // Goods items of the adjustment `npp` in its goods list.
    void adjustGoods(int npp, const QList<int> &goods)
    {
        if (!m.kdt_dob->Active())
            m.kdt_dob->Open();
        m.PushChangeLock(true);
        for (int g32 : goods)
            TDmWorkplace::append(m.kdt_dob, {{QStringLiteral("ND"), BoxTextsNd()},
                                             {QStringLiteral("NPP"), npp},
                                             {QStringLiteral("G32"), g32}});
        m.PopChangeLock();
    }

    // A row of the schema's table, the declaration's number added unless given.
    void row(const char *table, QVariantMap values, TcdsTable *on = nullptr)
    {
        if (!values.contains(QStringLiteral("ND")) && !on)
            values.insert(QStringLiteral("ND"), BoxTextsNd());
        const TSchemaSqlNames names{QLatin1String(table)};
        QStringList columns, marks;
        for (auto it = values.begin(); it != values.end(); ++it) {
            columns << names.Column(it.key());
            marks << u':' + it.key();
        }
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(names.Table(), columns.join(u','), marks.join(u',')),
             values, on);
    }
    // A statement with bound values on the declaration database (or that of `on`).
    void exec(const QString &sql, const QVariantMap &values = {}, TcdsTable *on = nullptr)
    {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(on ? on : m.Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(sql);
        for (auto it = values.begin(); it != values.end(); ++it)
            q->ParamByName(it.key())->SetValue(it.value());
        q->ExecSQL();
    }
    // The print order of the point replaced by the rows (field, separator,
    // prefix, suffix, format).
    void printOrder(int point, const QList<QStringList> &rows)
    {
        TcdsTable *t = dm_out->PrintOrder;
        const TSchemaSqlNames names(t);
        exec(QStringLiteral("DELETE FROM %1 WHERE %2 = :ID")
                 .arg(names.Table(), names.Column(QStringLiteral("ID"))),
             {{QStringLiteral("ID"), point}}, t);
        int pos = 0;
        for (const QStringList &r : rows)
            row("PrintOrder",
                {{QStringLiteral("ID"), point},
                 {QStringLiteral("FLAG"), 0},
                 {QStringLiteral("POS"), ++pos},
                 {QStringLiteral("VISIBLE"), true},
                 {QStringLiteral("FIELDNAME"), r.value(0)},
                 {QStringLiteral("SEPARATOR"), r.value(1)},
                 {QStringLiteral("PREFIX"), r.value(2)},
                 {QStringLiteral("SUFFIX"), r.value(3)},
                 {QStringLiteral("FORMAT"), r.value(4)}},
                t);
    }
    // The limits of a supplement point as the texts read them.
    static void limits(int point, int rcount, int shown)
    {
        TPunktItem *item = Punkts()->ById(point);
        ASSERT_NE(item, nullptr);
        item->RCount = rcount;
        item->MaxPrinted = shown;
    }
    // A field-settings row: the field (control name or point key) does not print.
    void notPrinted(int type, const QString &field)
    {
        TDmWorkplace::append(m.Fields, {{QStringLiteral("Type"), type},
                                        {QStringLiteral("Field"), field.toUpper()},
                                        {QStringLiteral("PRINT"), 1}});
        ClearFieldSettingsCache();
    }
    // The rows' fields written as the data model writes them, with its rules quiet.
    void fill(TCustomPrintText &text, TDataSet *target, int g32 = 0)
    {
        m.PushChangeLock(true);
        text.FillFields(target, g32);
        PostIfEditing(target);
        m.PopChangeLock();
    }
    static void setting(const char *name, const char *value)
    {
        SetListValue(ProgramSettings(), QString::fromUtf8(name), QString::fromUtf8(value));
    }

    TDmWorkplace &w;
    Tdm &m;

private:
    QStringList m_print;
    QStringList m_other;
};

// Runs the scenario on a workplace of SQLite databases, or with its
// declaration database on the test run's PostgreSQL server.
inline void RunBoxTexts(bool pg, const std::function<void(TBoxTextsDb &)> &scenario)
{
    std::unique_ptr<TPgDataDatabase> database;
    std::unique_ptr<TDmWorkplace> w;
    if (pg) {
        database = std::make_unique<TPgDataDatabase>("bt_data_");
        w = std::make_unique<TDmWorkplace>(database->Configure());
    } else {
        w = std::make_unique<TDmWorkplace>();
    }
    TBoxTextsDb db(*w);
    scenario(db);
}

#define BOX_TEXTS_TEST(suite, name, scenario)                                                                \
    TEST(suite, name)                                                                                        \
    {                                                                                                        \
        RunBoxTexts(false, scenario);                                                                        \
    }                                                                                                        \
    TEST(suite##Pg, name)                                                                                    \
    {                                                                                                        \
        DECLDESK_REQUIRE_PG();                                                                               \
        RunBoxTexts(true, scenario);                                                                         \
    }
