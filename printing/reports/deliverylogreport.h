// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <QtCore/QHash>

#include <functional>

class TDataSet;
class TField;

// The goods list of one delivery journal entry (a transit declaration or a
// carnet with its goods): the journal entry ("TIR_MASTER") and its goods
// ("TIR_DETAIL") with the title, the journal's file name, the amounts and a
// total converted into one currency. The tables belong to the journal's data
// module and must outlive the print job. Main thread only.
class PRINTS_EXPORT TDeliveryLogReport : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    // `templateReport`: the journal's template (may be null: the blank
    // "ЖУРНАЛ_ДОСТАВКА" is printed then).
    TDeliveryLogReport(TDataSet *master, TDataSet *detail, TfrxReport *templateReport = nullptr);
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }
    // GET_TITLE, GET_DBNAME, GET_G42, GET_DKDID, GET_VALNAME, GET_COUNT,
    // GET_G42SUM; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The goods' amounts converted into the currency (numeric or letter code)
    // at each row's rate on its date, "0.00"; also "0.00" when the goods lack
    // the currency, the amount or the date. The goods stay on their row.
    QString AmountSum(const QString &currency);

    TDataSet *Master;
    TDataSet *Detail;
    TField *CurrencyField = nullptr;
    TField *AmountField = nullptr;
    TField *DateField = nullptr;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    QString LetterCode(const QString &code);
    double CrossRate(const QString &from, const QString &to, double date);

    QHash<QString, QString> m_letters;
    QHash<QString, double> m_rates; // "from|to|date"
};

// The currency services the journal's totals use: the letter code of a
// currency code and the cross rate of one currency into another on a day (the
// reference data's ValutaLetterCode and CalcCrossRateSafe unless replaced).
struct TDeliveryLogCurrencies
{
    std::function<QString(const QString &code)> letterCode;
    std::function<double(const QString &from, const QString &to, double date)> crossRate;
};
// Installs the services (empty members: the reference data's) and answers the ones before.
PRINTS_EXPORT TDeliveryLogCurrencies SetDeliveryLogCurrencies(TDeliveryLogCurrencies currencies);

// What the delivery journals hand over for printing their current entry: the
// entry, its goods and the journal's template. The journals install it when
// they are made.
struct TDeliveryJournalPrint
{
    TDataSet *master = nullptr;
    TDataSet *detail = nullptr;
    TfrxReport *templateReport = nullptr;
};
using TDeliveryJournalHook = std::function<TDeliveryJournalPrint()>;
// Installs the hook and answers the one before it.
PRINTS_EXPORT TDeliveryJournalHook SetDeliveryJournalHook(TDeliveryJournalHook hook);

// Prints the journal's current entry through PrintDocument. Without the
// journals raises "Нет документа журнала по доставке для печати."; an
// entry without goods raises EEmptyDocument "Журнал по доставке: нет товаров для печати.".
PRINTS_EXPORT HRESULT PrintDeliveryJournal();
