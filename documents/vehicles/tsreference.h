// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The small reference dialogs of the vehicle documents: the commodity codes
// by vehicle characteristics (dd.TSCODES) with the matching of the current
// card, the table editor with its import from a workbook sheet, and the
// average vehicle prices. Main thread.

#include "documents/documents_global.h"
#include "framework/forms/udform.h"
#include "reference/classifiers/formklass.h"

#include <functional>

class TDBGridEh;
class TDataSource;
class TDataSet;
class TcdsTable;

// "Соответствие характеристик ТС кодам ТН ВЭД" over dd.TSCODES.
class DOCUMENTS_EXPORT TfmTSCodes : public TFormKlass
{
    Q_OBJECT
public:
    explicit TfmTSCodes(QWidget *owner = nullptr);
    // The dictionary of the grid's current column.
    void SelectCellValue(TColumnEh *column);
};

// Shows TfmTSCodes modally (select offered or not), then posts dd.TSCODES;
// true unless cancelled.
DOCUMENTS_EXPORT bool ShowTsCodesDialog(bool selectEnabled);

// The commodity code of the current card's characteristics (dd.CardTs); an
// unknown set is added with an empty code. False when not found or empty.
DOCUMENTS_EXPORT bool FindTsCode(QString &code);
// A dd.TSCODES row of the current card's characteristics with the code.
DOCUMENTS_EXPORT void AddTsCode(const QString &code);
// "Товар № %d (%s/%s/%s)" of the current card.
DOCUMENTS_EXPORT void DescribeCardGoods(QString &text);
// The code into the current goods item's G33 with the goods rules running;
// the goods name filled from the nomenclature when asked. An empty code changes nothing.
DOCUMENTS_EXPORT void SetGoodsCodeQuiet(const QString &code, bool fillGoodsName);

// The action of a double-click (or "Выбор из справочника") on the editor's grid.
using TKlassEditAction = std::function<void(TDBGridEh *grid)>;

// A grid over a table with "Импорт данных" from a workbook's first sheet.
class DOCUMENTS_EXPORT TfmKlassEdit : public TDForm
{
    Q_OBJECT
public:
    TfmKlassEdit(QWidget *owner, TDataSet *table);

    TDBGridEh *Grid() const { return m_grid; }
    void SetDoubleClickAction(const TKlassEditAction &action) { m_action = action; }
    // "Импорт данных": the file asked, the old rows deleted after a question.
    void ImportData();
    // The rows of a sheet (cells as text) appended, column i into grid column i.
    void ImportRows(const QList<QStringList> &rows);

private:
    void runAction();

    TDataSet *m_table;
    TDataSource *m_source = nullptr;
    TDBGridEh *m_grid = nullptr;
    TKlassEditAction m_action;
};

DOCUMENTS_EXPORT bool ShowKlassEditDialog(const QString &caption, TDataSet *table,
                                          const TKlassEditAction &doubleClick);

// "Справочник средней стоимости автомобилей" (AVTO_PRICE).
class DOCUMENTS_EXPORT TfmAvtoPrice : public TFormKlass
{
    Q_OBJECT
public:
    explicit TfmAvtoPrice(QWidget *owner = nullptr);
};

// The row nearest to (mark, model); true on OK with its price and currency.
DOCUMENTS_EXPORT bool SelectAvtoPrice(const QString &mark, const QString &model, double &price,
                                      QString &currencyCode);
