// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TDataSet;
class TExchangeAlias;
class TDataSource;
class TDBGridEh;
class QWidget;

// The summary characteristics of the whole declaration that the goods list
// shows: goods count, weights, places and containers, quantities per unit,
// packages and pallets, values and the DTS cost totals. The database
// aggregates them on a worker thread over a connection of its own; the
// result reaches the main thread as a posted event.

// The figures of one calculation (written by the worker only).
struct TGoodsSummaryFigures
{
    int GoodsCount = 0;
    double GrossWeight = 0, NetWeight = 0, NetWeightNoPack = 0, Places = 0;
    double InvoiceValue = 0, CustomsValue = 0, StatValue = 0;
    int Containers = 0;
    // (sum, unit code or name) per group of the supplementary and physical units.
    QList<QPair<double, QString>> SuppUnits, PhysUnits;
    double PalletWeight = 0, PalletCount = 0, PackageCount = 0;
    bool SkipFirstItem = false;
    double DtsTransport = 0, DtsLoading = 0, DtsInsurance = 0, DtsRemuneration = 0, DtsLicensing = 0;
};

// Runs one query: the handler gets each row. Any thread.
using TSummaryQueryRunner =
    std::function<void(const QString &sql, const QList<QPair<QString, QVariant>> &values,
                       const std::function<void(const QVariantList &row)> &row)>;

// The SQL of the calculation with the names the schema spells (made on the main thread).
struct TGoodsSummarySql
{
    QString totals, places, containers, suppUnits, packages, pallets, dts;
};
DECLARATION_EXPORT TGoodsSummarySql MakeGoodsSummarySql(bool skipFirstItem);
// The queries for the declaration `nd`, in order; raises the database's error. Any thread.
DECLARATION_EXPORT void DoCalc(const TSummaryQueryRunner &run, const TGoodsSummarySql &sql, const QString &nd,
                               TGoodsSummaryFigures &figures);

// The summary panel of the goods list: its table, grid and calculation.
class DECLARATION_EXPORT TGoodsSummary : public QObject
{
    Q_OBJECT
public:
    // The type of the event the calculation posts when it has finished (message 0x401).
    static int FinishEventType();

    explicit TGoodsSummary(QWidget *gridParent, QObject *owner = nullptr);
    ~TGoodsSummary() override;

    TDBGridEh *Grid() const { return m_grid; }
    TDataSet *Table() const { return m_table.get(); }
    // A text of the summary table (row 1..6, column 1..4 of the Values fields).
    QString Value(int row, int column) const;

    // Requests a recalculation: nothing while the data module is busy or
    // loading or SetLoading(true) holds it; else waits for the previous one.
    void SetSummary();
    void SetLoading(bool loading);
    bool Loading() const { return m_loading; }
    // The after-apply notification of the goods table.
    void AfterApplyUpdates();
    // Waits for the outstanding calculation (a queued one runs here at once)
    // and raises its error; then delivers its result. Nothing without one.
    void ReleaseSummaryJob();
    bool HasJob() const { return m_job != nullptr; }
    // The posted result written into the table, the columns shown or hidden.
    void CalcFinish();
    const TGoodsSummaryFigures &Figures() const { return m_figures; }

protected:
    bool event(QEvent *event) override;

private:
    class TCall;
    void CreateSummaryTable();
    void waitForJob();
    bool m_loading = false;
    std::unique_ptr<TDataSet> m_table;
    TDataSource *m_source;
    TDBGridEh *m_grid;
    std::shared_ptr<TCall> m_job;
    std::unique_ptr<TExchangeAlias> m_connection; // private, made on the first calculation
    TGoodsSummaryFigures m_figures;
};
