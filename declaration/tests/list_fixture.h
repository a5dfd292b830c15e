// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workplace for the declaration list: the data module on its databases with
// Decl and PTypes open, declarations written straight into the database, and
// the list's process-wide state (options, client filter, marking mode, the
// list itself) put back after each test.

#include "data/intf/zrn_dbparams.h"
#include "declaration/main/lstgtd.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "declaration/tests/dm_fixture.h"
#include "services/config/programsettings.h"
#include "tests/support/qtapp.h"

#include <QtCore/QVariantMap>

class TListState
{
public:
    TListState() : m_options(DeclListOptions()), m_params(DTListParams()), m_services(DeclListServices())
    {
        FreeListData();
        SetDeclListMarkingMode(false);
        DeclListOptions().clear();
        DTListParams() = TDTListParams();
        ApplyDeclListOptions();
    }
    ~TListState()
    {
        FreeListData();
        DeclListOptions() = m_options;
        DTListParams() = m_params;
        DeclListServices() = m_services;
        SetDeclListMarkingMode(false);
        ApplyDeclListOptions();
    }
    TListState(const TListState &) = delete;
    TListState &operator=(const TListState &) = delete;

private:
    QStringList m_options;
    TDTListParams m_params;
    TDeclListServices m_services;
};

class TListWorkplace
{
public:
    explicit TListWorkplace(const std::function<void(IZRNConfig *)> &configure = {}) : w(configure, true)
    {
        m.Decl->Open();
    }
    ~TListWorkplace() { FreeListData(); }
    TListWorkplace(const TListWorkplace &) = delete;
    TListWorkplace &operator=(const TListWorkplace &) = delete;

    // PTypes rows {type, condition}, then PTypes opened on them.
    void conditions(const QList<std::pair<int, int>> &rows)
    {
        int id = 0;
        for (const auto &[type, condition] : rows)
            insert(m.Ptypes, {{"ID", ++id}, {"TYPE", type}, {"IDCOND", condition}});
        m.Ptypes->Close();
        m.Ptypes->Open();
    }
    // One row of a table, bound values, straight into its database.
    void insert(TcdsTable *table, const QList<std::pair<const char *, QVariant>> &values)
    {
        QStringList columns, marks;
        for (const auto &[name, value] : values) {
            columns << u'"' + table->FieldByName(QLatin1String(name))->FieldName() + u'"';
            marks << QStringLiteral(":P%1").arg(marks.size());
        }
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                          .arg(table->TableName, columns.join(u','), marks.join(u',')));
        int i = 0;
        for (const auto &[name, value] : values)
            SetParamFromVariant(q->ParamByName(QStringLiteral("P%1").arg(i++)), value);
        q->ExecSQL();
    }
    // A declaration: its Decl row and, with `reg`, its decl_reg row.
    void declaration(const QString &nd, QList<std::pair<const char *, QVariant>> decl,
                     const QList<std::pair<const char *, QVariant>> &reg = {})
    {
        decl.prepend({"ND", nd});
        insert(m.Decl, decl);
        if (!reg.isEmpty()) {
            QList<std::pair<const char *, QVariant>> r = reg;
            r.prepend({"ND", nd});
            insert(m.decl_reg, r);
        }
    }
    static QString number(int i)
    {
        return QStringLiteral("10702030/010425/01%1").arg(i, 5, 10, QLatin1Char('0'));
    }

    TListState state; // first: the list's state around everything below
    TDialogAnswers answers;
    TDmWorkplace w;
    Tdm &m = *w.dm;
};

// The list window of a test: shown in its context, taken down again.
class TListWindow
{
public:
    TfmListGtd &openIn(IUnknown *context)
    {
        window = ComPtr<TfmListGtd>(new TfmListGtd(nullptr, nullptr));
        window->resize(1100, 420);
        window->SetContext(context);
        window->show();
        ProcessPendingEvents();
        return *window;
    }
    void close()
    {
        if (!window)
            return;
        window->SetContext(nullptr);
        window->hide();
        window = nullptr;
        ProcessPendingEvents();
    }

    ComPtr<TfmListGtd> window;
};
