// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/windows/mdiframe.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <functional>

class QMenu;
class QSplitter;
class TColumnEh;
class TDataSource;
class TGoodPrices;
class TGoodsSummary;
class TTBCustomItem;
class TField;
class TTBItem;
class TZRNGrid;

// The list of all goods items of the open declaration, one row per goods
// record: adding, copying and deleting items, filling columns for all items,
// the net weights, the code validity colours, the box-47 payments of the
// current item below. Opened for window kind 10. Main thread.
class DECLARATION_EXPORT TfmListGoods : public TfrMDIFrame
{
    Q_OBJECT

public:
    enum TViewMode { vmPayments = 1, vmSummary = 2, vmCopyMode = 4 };

    TfmListGoods(QWidget *owner, IUnknown *context);
    ~TfmListGoods() override;

    QString DocumentName() override;
    void CreateItemManagers(IUnknown *context) override;
    void FreeItemManagers() override;
    void PostDeferredUpdate() override;
    void DeclBlockChanged(bool blocked) override;

    // Raises "Операцию можно выполнить только в режиме сортировки по номеру
    // товара" unless the goods table is ordered by goods number.
    static void CheckGoodsOrder();
    // Back to the goods-number order on the same item.
    static void RestoreGoodsOrder();
    // "Вы действительно хотите удалить ..." for `selected` rows (0: the current one).
    static QString DeleteQuestion(int selected);

    // --- commands ---
    void btAddClick();
    void btnCopyClick();
    void btDeleteClick();
    void btnCalcClick(bool fromMenu);
    void miCopyToAllClick();
    void mCopyG38Click();
    void miFillG33Click();
    // The text into that field of every goods record, the field rules held off.
    static void CopyToAllGoods(TField *field, const QString &text);
    // G38_2 := G38 where G38_2 is empty.
    static void CopyNetWeights();
    // Names from the short goods dictionary; the items without one go to `misses`.
    void FillNamesFromDictionary(QStringList &misses);
    void SelectFromDictionary(); // F4 and the ellipsis of a column
    void TitleClick(TColumnEh *column);
    void RowDoubleClick();

    int ViewModes() const { return m_viewModes; }
    void SetViewModes(int modes);
    // The commodity code is valid in the nomenclature (asked once per code and window).
    bool CodeIsValid(const QString &code);
    // How a code is judged; the default asks the host's nomenclature manager
    // and accepts every code when there is none. Returns the previous check.
    using TCodeCheck = std::function<bool(const QString &version, const QString &code, const QDate &date)>;
    static TCodeCheck SetCodeCheck(TCodeCheck check);

    TZRNGrid *Grid() const { return m_grid; }
    TZRNGrid *PaymentsGrid() const { return m_payments; }
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }
    QMenu *Popup() const { return m_popup; }
    bool ShipStoresLayout() const { return m_shipStores; }
    // The price indicators (none in the ship-stores layout) and the summary panel.
    TGoodPrices *Prices() const { return m_prices; }
    TGoodsSummary *Summary() const { return m_summaryPanel; }
    // The registers of intellectual-property objects of the declaration's goods.
    void miIPOListClick();
    // "Копировать товар из другой ТД": the scripts' choice of goods items of
    // other declarations, each appended to this one with the parts chosen.
    void miCopyFromOtherDTClick();
    // "Раскидать вес брутто" by the scripts, then the goods read again.
    void miSplitG35Click();
    void RefreshGoods();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildColumns();
    void buildCommands();
    void runGuarded(const std::function<void()> &command);
    TTBItem *addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                     const std::function<void()> &click, const QKeySequence &shortcut = {});
    void pending(TTBCustomItem *parent, const QString &name, const QString &caption);
    void goodsDataChange(TField *field);
    void goodsStateChange();
    void updateCommandStates();
    void popupAboutToShow();
    QString layoutName() const;

    TDataSource *m_dsDoblist = nullptr;
    TDataSource *m_dsG47 = nullptr;
    TZRNGrid *m_grid = nullptr;
    TZRNGrid *m_payments = nullptr;
    QWidget *m_panel2 = nullptr;
    QWidget *m_summary = nullptr;
    TGoodPrices *m_prices = nullptr;
    TGoodsSummary *m_summaryPanel = nullptr;
    std::function<void(TDataSet *)> m_savedAfterPost;
    // A bulk command: the summary waits for its end and then recalculates.
    void runBulk(const std::function<void()> &command);
    QMenu *m_popup = nullptr;
    QHash<QString, TTBCustomItem *> m_items;
    QHash<QString, bool> m_codeCache; // FCodeCache: code -> valid
    QString m_tnvVersion;
    int m_viewModes = 0;
    bool m_insertAllowed = false;
    bool m_shipStores = false;
};

// A goods list window without owner, for the window dispatcher.
DECLARATION_EXPORT ComPtr<IZRNWindow> CreateListGoodsWindow();
