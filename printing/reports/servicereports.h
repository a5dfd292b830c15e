// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <memory>

class TcdsQuery;

// The broker's service documents over the current service invoice of the
// secondary documents' module (the header "FR" = Factura, the service lines
// "SF" = SchetF, their totals "TS"): the invoice for services, the universal
// transfer document, the act of work done and the cash receipt order. All
// four share one report class and its script functions. Main thread only.

inline constexpr GUID IID_TBFSReport = MakeGUID("{D3677092-50AB-4BC6-87DF-A41CACDF1DD8}");
inline constexpr GUID IID_TFactureReport = MakeGUID("{E295D5CB-051B-4002-A118-BEAD11D73FC5}");
inline constexpr GUID IID_TActReport = MakeGUID("{4D846787-1CD8-4217-B950-8AEA3A080D66}");
inline constexpr GUID IID_TPKOReport = MakeGUID("{B307296A-91EA-4B02-B1A6-EFE893C2FB01}");

// The amount (a number text, "," or "." before the fraction) in Russian words
// for the currency (a numeric code text; roubles for "643" or an empty one,
// else the currency's letter code) or for the unit words "main/fraction"
// (without "/" the whole text is the fraction word): the integer part in
// words with the main word, then ", " and the two fraction digits with their
// word when there is a fraction or unit words were given. Empty for a text
// that is no number.
PRINTS_EXPORT QString MoneyToWordsText(const QString &amount, const QString &currencyCode,
                                       const QString &units = QString());

class PRINTS_EXPORT TDOCReport : public TZRNCustomReport
{
public:
    TDOCReport(const QString &name, const QString &blankType, const QString &blankField,
               TfrxReport *templateReport, const GUID &type);
    ~TDOCReport() override;

    // The header and the lines again (the registered object follows the data module).
    HRESULT SetParams(IZRNArgs *args) override;

    // Raises "По данному счету не введено ни одной услуги!" for an invoice
    // without service lines; then the totals as "TS".
    HRESULT BeforePrepare() override;
    HRESULT AfterPrepare() override;
    // CONFIG, JOIN, EDIZM, NAME_L, NAME_R, DOC, VAL, FR_MONEYSTR; any other name an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

    std::unique_ptr<TcdsQuery> TotalsQuery;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    GUID m_type;
};

class PRINTS_EXPORT TBFSReport : public TDOCReport
{
public:
    TBFSReport();
};

class PRINTS_EXPORT TFactureReport : public TDOCReport
{
public:
    TFactureReport();
};

class PRINTS_EXPORT TActReport : public TDOCReport
{
public:
    TActReport();
};

class PRINTS_EXPORT TPKOReport : public TDOCReport
{
public:
    TPKOReport();
};
