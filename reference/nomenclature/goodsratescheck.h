// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "reference/nomenclature/goodsrates.h"
#include "reference/reference_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class TDataSet;
class TDataSource;
class TZRNGrid;

// What the check window needs of the declaration: its goods table and the
// goods items' other-country rows (both walked by G32), the declaration's ND,
// its direction, and the declaration's routines it cannot reach itself. A
// routine left empty says that it is not in the program.
struct TGoodsRatesCheckContext
{
    TDataSet *Goods = nullptr;
    TDataSet *GoodsCountries = nullptr;
    QString ND;
    bool Import = false;
    // The goods item rates editor of the current goods item (code application, mode 6).
    std::function<void()> ApplyCommodityCode;
    // The goods items' preferences recomputed after a rate was chosen.
    std::function<void()> FillPreferences;
    // The goods numbers chosen besides `current`; false when cancelled.
    std::function<bool(const QString &nd, const QString &current, QStringList &numbers)> SelectGoodsItems;
};

// The window "Контроль ставок/признаков по товарам": every goods item's
// declared rates against the nomenclature's base and alternative rates of its
// code in one version. The check rows are a view of the goods table, never
// written back; every change goes into the goods tables and the row is then
// compared again. Main thread only.
class REFERENCE_EXPORT TfmGoodsRates final : public TDForm
{
    Q_OBJECT

public:
    enum TFilterFlag { gfAlternative = 1, gfNotExisting = 2 };

    TfmGoodsRates(int version, TGoodsRatesCheckContext context, QWidget *owner = nullptr);
    ~TfmGoodsRates() override;

    // The check rows: the goods fields, CCMIN ... CCSIGN2, MODE and
    // TEXT_k, DIFF_k, OTHER_k of each shown sign k.
    TDataSet *Check() const { return m_check.get(); }
    // The signs of the shown rate columns, in column order.
    const QList<int> &ShownSigns() const { return m_signs; }
    int Filter() const { return m_filter; }
    // The sign of the grid's current column; -1 on a fixed or quantity column.
    int CurrentSign() const;
    void SetCurrentSign(int sign);

    void AnalyseRates();
    void ApplyFilter(int flags);

    // --- commands ---
    void GridDblClick();
    void AltItemClick();
    void NotExistsItemClick();
    void allItemClick();
    void PopupMenu1Popup();
    void miToBaseClick();
    void miToBaseAllClick();
    void AllToBaseClick();
    void miCopyRatesClick();

    // --- components ---
    TZRNGrid *Grid = nullptr;
    QAction *N4 = nullptr, *AllToBase = nullptr, *AltItem = nullptr, *NotExistsItem = nullptr,
            *allItem = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *miEdit = nullptr, *miToBase = nullptr, *miToBaseAll = nullptr, *miCopyRates = nullptr;

    QString GetSectionName() const override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

private:
    void buildGrid();
    void buildCheck();
    void fillCheckRows();
    void compareRow();
    void refreshRow();
    bool locateGoods(const QString &g32);
    void editItem(int sign);
    void finishItem(const QString &savedG32);
    class TBatch;
    void walkCheckRows(const std::function<void()> &step);
    void replaceInAll(const QList<int> &signs);
    QString currentG32() const;

    int m_version;
    TGoodsRatesCheckContext m_context;
    std::unique_ptr<TDataSet> m_check;
    TDataSource *m_source = nullptr;
    std::unique_ptr<TGoodsRatesAnalysis> m_analysis;
    std::unique_ptr<TGoodsRatesBaseRows> m_baseRows;
    QList<int> m_signs;
    int m_filter = 0;
};

// Shows the check window for the version modally; answers 1.
REFERENCE_EXPORT int ShowGoodsRatesCheck(int version, const TGoodsRatesCheckContext &context);
