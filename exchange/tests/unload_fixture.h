// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workplace with the program's unload layouts loaded (the exchange's set-up
// installed before the data server starts) and a folder for the member files.

#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/tests/dm_fixture.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadlayouts.h"
#include "platform/db/clientdataset.h"
#include "platform/dbf/dbftable.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

struct TUnloadInstall
{
    TUnloadInstall() { InstallUnloadExport(); }
};

// Every receiver event as one line ("table: FIELD=value"), in order.
class TRecordingReceiver
{
public:
    TRecordingReceiver()
        : m_map(MakeCom<TZRNUnloadMap>(
              [this](const QString &t, const QString &f, QVariant &v) {
                  values[t + u'.' + f].append(v);
                  events << t + QStringLiteral(": ") + f;
              },
              [this](const QString &n) { events << QStringLiteral("StartRecord ") + n; },
              [this](const QString &n) { events << QStringLiteral("EndRecord ") + n; },
              [this](const QString &n) { events << QStringLiteral("StartTable ") + n; },
              [this](const QString &n) { events << QStringLiteral("EndTable ") + n; })),
          m_scope(m_map.get())
    {}
    QStringList events;
    QHash<QString, QVariantList> values; // "TABLE.DBF.FIELD" -> every value sent

private:
    ComPtr<TZRNUnloadMap> m_map;
    TCurrentUnloadMapScope m_scope;
};

// A small in-memory table: column name -> type, then its rows.
inline std::unique_ptr<TClientDataSet> UnloadMem(const QList<std::pair<const char *, TFieldType>> &columns,
                                                 const QList<QVariantList> &rows)
{
    auto t = std::make_unique<TClientDataSet>();
    for (const auto &[name, type] : columns)
        t->FieldDefs().Add(QLatin1String(name), type, type == ftString ? 50 : 0, false);
    t->CreateDataSet();
    for (const QVariantList &row : rows) {
        t->Append();
        for (int i = 0; i < row.size(); ++i)
            t->Fields(i)->SetAsVariant(row[i]);
        t->Post();
    }
    t->First();
    return t;
}

// Thrown by TWalkGuard: not a std::exception, so no handler on the way
// swallows it and a walk that does not end fails its test.
struct TWalkRunaway
{
};

// Counts the moves of a table while it lives and throws TWalkRunaway past
// `limit` (an export that walks the goods for ever fails instead of hanging).
class TWalkGuard
{
public:
    TWalkGuard(TDataSet *table, int limit) : m_table(table), m_before(table->AfterScroll)
    {
        table->AfterScroll = [this, limit](TDataSet *ds) {
            if (m_before)
                m_before(ds);
            if (++steps > limit)
                throw TWalkRunaway{};
        };
    }
    ~TWalkGuard() { m_table->AfterScroll = m_before; }
    TWalkGuard(const TWalkGuard &) = delete;
    TWalkGuard &operator=(const TWalkGuard &) = delete;
    // Runs `work`; false (its files closed) when the walk ran away.
    bool ends(const std::function<void()> &work)
    {
        try {
            work();
            return true;
        } catch (const TWalkRunaway &) {
            CloseUnloadFiles();
            return false;
        }
    }
    int steps = 0;

private:
    TDataSet *m_table;
    TDataSet::TNotifyEvent m_before;
};

class TUnloadWorkplace
{
public:
    explicit TUnloadWorkplace(const std::function<void(IZRNConfig *)> &configure = {}) : w(configure)
    {
        folder = w.wp.path(QStringLiteral("out"));
        QDir().mkpath(folder);
        ClearUnloadValueProblems();
        m.Decl->Open();
    }
    ~TUnloadWorkplace()
    {
        CloseUnloadFiles();
        SetUnloadDeclNumber(QString());
        FreeTypeConditions();
    }

    // A row straight into the table's database (no rules run).
    void insert(TcdsTable *t, const QVariantMap &values) const
    {
        QStringList columns, marks;
        for (auto it = values.begin(); it != values.end(); ++it) {
            columns << u'"' + t->FieldByName(it.key())->FieldName() + u'"';
            marks << QStringLiteral(":P%1").arg(marks.size());
        }
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(t);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                          .arg(t->TableName, columns.join(u','), marks.join(u',')));
        int i = 0;
        for (auto it = values.begin(); it != values.end(); ++it)
            q->ParamByName(QStringLiteral("P%1").arg(i++))->SetValue(it.value());
        q->ExecSQL();
    }
    // A declaration with its register row and goods items 1..goods, made current.
    void declare(const QString &nd, QVariantMap decl, int goods, QVariantMap reg = {},
                 const std::function<void(int, QVariantMap &)> &item = {})
    {
        decl.insert(QStringLiteral("ND"), nd);
        insert(m.Decl, decl);
        reg.insert(QStringLiteral("ND"), nd);
        insert(m.decl_reg, reg);
        for (int g = 1; g <= goods; ++g) {
            QVariantMap row{{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g}};
            if (item)
                item(g, row);
            insert(m.Doblist, row);
        }
        current(nd);
    }
    void current(const QString &nd)
    {
        m.Decl->RefreshTable(false);
        ASSERT_TRUE(m.LocateDecl(nd));
        for (TcdsTable *t : {m.decl_reg, m.Doblist})
            if (!t->Active())
                t->Open();
        m.decl_reg->RefreshTable(false);
        m.Doblist->RefreshTable(false);
        m.Doblist->First();
    }
    // Declaration types with calculation conditions for this workplace.
    void typeConditions(const QList<std::pair<int, int>> &rows)
    {
        conditions = std::make_unique<TClientDataSet>();
        conditions->FieldDefs().Add(QStringLiteral("TYPE"), ftInteger, 0, false);
        conditions->FieldDefs().Add(QStringLiteral("IDCOND"), ftInteger, 0, false);
        conditions->CreateDataSet();
        for (const auto &[type, condition] : rows) {
            conditions->Append();
            conditions->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(type);
            conditions->FieldByName(QStringLiteral("IDCOND"))->SetAsInteger(condition);
            conditions->Post();
        }
        LoadTypeConditions(conditions.get());
    }
    // The Output setting of a control turned off under a settings type (the declaration type when none).
    void notOutput(const QString &control, int type = -1)
    {
        m.Fields->Open();
        m.Fields->Append();
        m.Fields->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(type < 0 ? GetDeclType() : type);
        m.Fields->FieldByName(QStringLiteral("FIELD"))->SetAsString(control);
        m.Fields->FieldByName(QStringLiteral("OUTPUT"))->SetAsInteger(1);
        m.Fields->Post();
        ClearFieldSettingsCache();
    }
    QString file(const QString &name) const { return folder + u'/' + name; }
    std::unique_ptr<TDbfTable> read(const QString &name) const
    {
        return TDbfTable::Open(file(name), TDbfOpenMode::ReadOnly, TCodePage::Cp1251);
    }
    // The goods items' table write of one declaration into DBRTOVAR.DBF.
    TUnloadTableWrite goodsWrite(int mode) const
    {
        TUnloadTableWrite wr;
        wr.source = m.Doblist;
        wr.allRecords = true;
        wr.settingsType = [] { return GetDeclType(); };
        wr.fileName = QStringLiteral("DBRTOVAR.DBF");
        wr.folder = folder;
        wr.mode = mode;
        return wr;
    }

    TUnloadInstall install; // before the server starts
    TDialogAnswers answers;
    TDmWorkplace w;
    Tdm &m = *w.dm;
    QString folder;
    std::unique_ptr<TClientDataSet> conditions;
};

// What python3-dbf reads of a member file: one line per record, the fields
// joined by "|" (texts trimmed), read in code page 1251.
inline QStringList ReadDbfWithPython(const QString &path, const QStringList &fields)
{
    const QString script =
        QStringLiteral("import sys, dbf\n"
                       "t = dbf.Table(sys.argv[1], codepage='cp1251')\n"
                       "t.open(dbf.READ_ONLY)\n"
                       "for r in t:\n"
                       "    if dbf.is_deleted(r):\n"
                       "        continue\n"
                       "    vals = []\n"
                       "    for f in sys.argv[2:]:\n"
                       "        v = r[f.lower()]\n"
                       "        vals.append(v.strip() if isinstance(v, str) else str(v))\n"
                       "    sys.stdout.buffer.write(('|'.join(vals) + '\\n').encode('utf-8'))\n"
                       "t.close()\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script, path} + fields);
    python.waitForFinished(60000);
    const QByteArray err = python.readAllStandardError();
    EXPECT_EQ(python.exitCode(), 0) << err.toStdString();
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
