// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class TcdsTable;

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <functional>

class QMenu;
class TColumnEh;
class TDataSet;
class TDBGridEh;
class TZRNGrid;

// The price indicators of the goods list: prices per unit and per kilogram
// from the customs and the statistical value, the ratio of the weights and the
// control price per kilogram of the declarant's table RISK. Main thread.

// The figures of one goods item the indicators read.
struct TGoodsPriceInputs
{
    double G35 = 0, G38 = 0, G315A = 0, G45 = 0, G46 = 0;
    QString G41A;
    QDate G542;
};
// The cross rate of the first currency in units of the second on the date;
// the default asks the currency rates (a missing rate warns and answers 1).
using TGoodsPriceRate = std::function<double(const QString &from, const QString &to, const QDate &date)>;
DECLARATION_EXPORT TGoodsPriceRate SetGoodsPriceRate(TGoodsPriceRate rate);
// The short name of a unit of measure (empty when unknown); default: the unit classifier.
using TGoodsUnitName = std::function<QString(const QString &code)>;
DECLARATION_EXPORT TGoodsUnitName SetGoodsUnitName(TGoodsUnitName name);

// "Руб", "EUR", "USD" by currency index; an index out of range counts as 0.
DECLARATION_EXPORT QString GoodsCurrencyName(int index);
// An amount text converted from roubles (index 0 unchanged; 1 EUR and 2 USD at the rate of the date).
DECLARATION_EXPORT QString ConvertGoodsAmountText(const QString &text, int currency, const QDate &date);
DECLARATION_EXPORT QString StatPricePerKgText(const TGoodsPriceInputs &in);
DECLARATION_EXPORT QString StatPricePerUnitText(const TGoodsPriceInputs &in);
DECLARATION_EXPORT QString PricePerUnitText(const TGoodsPriceInputs &in, int currency);
DECLARATION_EXPORT QString PricePerKgText(const TGoodsPriceInputs &in, int currency);
// Kind 0 "Разница" (1 - G38/G35) x 100, kind 1 "Отношение" G38/G35 x 100, with "%".
DECLARATION_EXPORT QString WeightPercentText(const TGoodsPriceInputs &in, int kind);
// The control price cell ("" without a record, blank for zero) and its text colour
// beside the statistical price per kg: olive when equal, red when it is lower.
DECLARATION_EXPORT QString ControlPriceText(double price, bool found);
// The edit button of the control price table's column: the code checked in
// today's nomenclature (G33), the additional information of the code (G334),
// the country of origin (G34), the direction (G011); the row posted.
DECLARATION_EXPORT void EditControlPriceField(TcdsTable *risk, const QString &fieldName);
DECLARATION_EXPORT QColor ControlPriceColor(const QString &controlText, const QString &statPerKgText);

// The six columns on the goods list's grid.
class DECLARATION_EXPORT TGoodPrices : public QObject
{
    Q_OBJECT
public:
    explicit TGoodPrices(TZRNGrid *grid);
    ~TGoodPrices() override;

    enum TColumn { pcStatPerKg, pcStatPerUnit, pcControlPrice, pcPerUnit, pcPerKg, pcWeightPercent, pcCount };
    TColumnEh *Column(TColumn c) const { return m_columns[c]; }
    // The indicator a grid column is, or pcCount for another one.
    TColumn Kind(const TColumnEh *column) const;
    int Currency() const { return m_currency; }
    void SetCurrency(int index);
    int WeightKind() const { return m_weightKind; }
    void SetWeightKind(int kind);
    QMenu *CurrencyMenu() const { return m_currencyMenu; }
    QMenu *WeightPercentMenu() const { return m_weightMenu; }
    bool Suspended() const { return m_flags & 1; }

    // The cell of an indicator column for the goods table's current record.
    QString CellText(TColumn column);
    // The price typed into the control price column for the current goods item.
    void TypeControlPrice(const QString &text);
    // The control price table's window (the ellipsis and F4 on its column).
    void EditControlPrices();
    // F4 of the grid's popup: true when the selected column is an indicator.
    bool HandleF4();
    // The control price record of the current goods item; false when there is none.
    bool LocateControlPrice();

private:
    void retitle();
    void titleClick(TColumnEh *column);
    TGoodsPriceInputs inputs() const;
    TZRNGrid *m_grid;
    TColumnEh *m_columns[pcCount] = {};
    QMenu *m_currencyMenu;
    QMenu *m_weightMenu;
    int m_currency = 0;
    int m_weightKind = 0;
    unsigned char m_flags = 0;
    QColor m_lastControlColor;
    std::function<void(TDBGridEh *, TColumnEh *)> m_savedTitleClick;
    std::function<bool(TDBGridEh *, TColumnEh *, QString &)> m_savedCellText;
};
