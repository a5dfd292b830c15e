// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

// The invoice of a declaration (the header ODOC and its goods rows ODOC_D of
// the declaration data module) in three forms: the import invoice, the export
// invoice and the list of the invoice's goods. Main thread only.

inline constexpr GUID IID_TInvoiceImReport = MakeGUID("{119F47CF-8813-481B-90E7-5082CDA0B66A}");
inline constexpr GUID IID_TInvoiceExReport = MakeGUID("{E6600A8B-2CE0-47A3-A7A9-E045D744923F}");
inline constexpr GUID IID_TInvoiceListReport = MakeGUID("{18AFF731-6CA8-4796-8BF6-E6814256744F}");

// The forms' shared data sets "ODOC" and "ODOC_D" (added at every print call)
// and HasData (0 without a header row).
class PRINTS_EXPORT TInvoiceCustomReport : public TZRNCustomReport, public IZRNPagedDocument
{
public:
    TInvoiceCustomReport(const QString &name, const QString &blankType, TfrxReport *templateReport);
    ZRN_FORWARD_IUNKNOWN(TZRNCustomReport)

    HRESULT SetParams(IZRNArgs *args) override;
    // Posts pending edits of the header and the goods rows.
    HRESULT BeforePrepare() override;
    int HasData() override;
    HRESULT SetPageCount(int count) override { return TZRNCustomReport::SetPageCount(count); }
    virtual int GetInvoiceKind() = 0;

    // FIELD_SUM: the sum of the goods rows' field with at most two decimals
    // ("0" for a field they lack); the rows keep their current one.
    QString GetFieldSum(const QString &fieldName);
    // The currency's letter code; empty when not found.
    static QString GetCurrencyLetters(const QString &code);
    // The price per unit of the invoice's quantity of the current goods row,
    // with the row's currency letters; empty without a quantity.
    QString GetPriceText();
    // The quantity of the current goods row with its unit.
    QString GetQuantityText();

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    // FIELD_SUM and VALNAME, with `all` also ODOC_PRICE, ODOC_QTY and
    // MONEYSTR; any other name an empty text.
    QVariant CallInvoiceFunction(const QString &name, const QVariant &params, bool all);
    // The invoice's unit (ODOC.SmallInt1) and the current row's quantity in it.
    double quantity(int *unit);
};

// The import invoice ("ИНВОЙС").
class PRINTS_EXPORT TInvoiceImReport : public TInvoiceCustomReport
{
public:
    TInvoiceImReport();
    int GetInvoiceKind() override { return 2; }
    // FIELD_SUM, VALNAME, ODOC_PRICE, ODOC_QTY and MONEYSTR; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The export invoice ("ИНВОЙС_ЭК").
class PRINTS_EXPORT TInvoiceExReport : public TInvoiceCustomReport
{
public:
    TInvoiceExReport();
    int GetInvoiceKind() override { return 5; }
    // FIELD_SUM and VALNAME; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
};

// The list of the invoice's goods ("ИНВОЙС_СПИСОК"), ordered by goods code
// while it prints; the goods rows get their own order back afterwards.
class PRINTS_EXPORT TInvoiceListReport : public TInvoiceCustomReport
{
public:
    TInvoiceListReport();
    int GetInvoiceKind() override { return 2; }
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;

    QString SavedIndexFields;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    bool m_switched = false;
};
