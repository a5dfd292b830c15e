// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "framework/windows/mdiframe.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <optional>

class QLabel;
class QTableWidget;
class TDataSet;
class TDataSource;
class TTBItem;
class TZRNGrid;

// A new method text of a goods item's box 45.1 or 45.2 keeps the goods
// item's DTS amounts when it is "6", equals one of the old texts, or begins
// with "2" or "3" as one of the old texts does.
DOCUMENTS_EXPORT bool DtsMethodChangeKeepsAmounts(const QString &newText, const QString &g451,
                                                  const QString &g452);

// The goods list's totals over the goods sheets of a DTS of one kind.
struct TDtsGoodsTotals
{
    int Goods = 0; // every goods item
    int InDts = 0; // those taking part in the DTS
    double ValueUsd = 0, ValueRub = 0, PriceRub = 0;
    double Box12 = 0;                          // boxes 11а and 11б, for DTS kind 0
    QList<QPair<QString, double>> RoubleCosts; // box label -> sum, in the order first met
};

// The totals of the goods items (goods: G32, IsDts) and their goods sheets
// (sheets: D32 and the amounts) for the DTS kind. A kind without boxes (4,
// 11, 12) gives no cost rows; kind 12 gives no sums.
DOCUMENTS_EXPORT TDtsGoodsTotals DtsGoodsListTotals(TDataSet *goods, TDataSet *sheets, int kind);

// The foreign-currency costs of section Г summed per position and currency;
// a pair takes the rate of its first row. Ordered by position and currency.
struct TDtsForeignCost
{
    QString Npoz, Valkod;
    double Sum = 0, Rate = 0;
};
DOCUMENTS_EXPORT QList<TDtsForeignCost> DtsForeignCosts(TDataSet *rows);

// "ДТC - список товаров" (window kind 5): the declaration's goods items with
// their part in the DTS and their methods, the totals of the DTS and the
// rouble costs per box. A click on the "ДТС" cell (or space there) toggles
// the goods item's part; a second click within half a second is ignored.
// The archived first DTS is shown read-only. Main thread.
class DOCUMENTS_EXPORT TfmListDts : public TfrMDIFrame
{
    Q_OBJECT

public:
    enum TPanelFlag { pfForeignCosts = 1, pfSummary = 2, pfRoubleCosts = 4 };

    TfmListDts(QWidget *owner, IUnknown *context);
    ~TfmListDts() override;

    QString DocumentName() override;
    void DeclBlockChanged(bool blocked) override;
    void RefreshView();

    // Flips IsDts of the current goods item ("ДТС только для просмотра" for the first DTS).
    void ToggleIsDts();
    // A click on the "ДТС" cell: toggles unless a toggle ran less than 500 ms ago.
    void IsDtsCellClicked();
    void SetAllIsDts(bool value);
    void btnSplitCostsClick();
    void DoubleClickRow(int column);

    int PanelFlags() const { return m_panelFlags; }
    void SetPanelFlags(int flags);
    void RebuildTotals();
    void RebuildForeignCosts();

    TZRNGrid *Grid() const { return m_grid; }
    TTBItem *Item(const QString &name) const { return m_items.value(name); }
    QString SummaryText(const QString &name) const;
    QTableWidget *RoubleCosts() const { return m_costs; }
    QTableWidget *ForeignCosts() const { return m_foreign; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run(const std::function<void()> &work);
    TTBItem *addItem(const char *name, const QString &caption, const std::function<void()> &click,
                     bool toolbar);
    void goodsDataChange(TField *field);
    void goodsStateChange();
    void updateCommands();
    int dtsKind() const;

    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QWidget *m_sumPanel = nullptr;
    QWidget *m_costsPanel = nullptr;
    QWidget *m_foreignPanel = nullptr;
    QTableWidget *m_foreign = nullptr;
    QTableWidget *m_costs = nullptr;
    QHash<QString, QLabel *> m_sums;
    QHash<QString, TTBItem *> m_items;
    QElapsedTimer m_lastToggle;
    int m_oldG32 = -1;
    QString m_oldG451, m_oldG452; // the current goods item's methods before the change
    struct TPendingClear
    {
        int G32;
        QString Field, Text;
    };
    std::optional<TPendingClear> m_pendingClear;
    int m_panelFlags = pfSummary | pfRoubleCosts;
    bool m_toggling = false;
};

// The goods list of the DTS without owner, for the window dispatcher.
DOCUMENTS_EXPORT ComPtr<IZRNWindow> CreateListDtsWindow();
