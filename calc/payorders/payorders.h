// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The payment documents of a declaration (Decl_PP): the order numbers UNIQ
// within a payment kind, the key character GB1_1 that keeps two documents of
// one kind apart, the fill from the box-B payments, the accrued and paid
// summary per payment kind and the date of payment. Main thread.

#include "calc/calc_global.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cmath>

class TDataSet;
class TcdsTable;

// The values of the fields of a ";"-separated list, as text, joined without separator.
CALC_EXPORT QString GetKeyText(TDataSet *table, const QString &fields);

// The first of the single-byte characters 33..255 (code page 1251, without
// the no-break space) that `used` does not hold; "0" when every one is used.
CALC_EXPORT QString NextPaymentKeyChar(const QString &used);
// The GB1_1 values of the table's rows of the declaration, joined (the cursor stays).
CALC_EXPORT QString CollectPaymentKeyChars(TDataSet *table, const QString &nd);

// Places the current row where its UNIQ asks, kept within the rows of its
// payment kind (GB1), and numbers every row 1..n in index order.
CALC_EXPORT void MoveRecordToUniq(TDataSet *table);
// Numbers the rows 1..n in index order (restarting at every G32 when the
// table has one); the cursor returns to the row that was current.
CALC_EXPORT void RenumberUniq(TDataSet *table);

// Payment features "УН", "УР", "ОП", "РП" and "ОЧ" do not count as accrued.
CALC_EXPORT bool IsCountedPaymentFeature(const QString &feature);
// An amount as text with at most two decimals ("0.##"; "0" for zero).
CALC_EXPORT QString PayAmountText(double amount);
// The amount converted between two currencies on the date (cross rate when
// they differ; a missing rate is reported by the rate routine and counts 1).
CALC_EXPORT QString ConvertAmountText(const QString &from, const QString &to, const QDate &date,
                                      double amount);

// Writes the date into the field of every row of the current declaration
// (only where it differs), posting each row.
CALC_EXPORT void SetDateInDeclRecords(TcdsTable *table, const QString &field, const QDate &date);
// DATPOSTD of every payment document of the current declaration.
CALC_EXPORT void SetPaymentDatePosted(const QDate &date);
// The adjustment declaration was sent electronically (KDT_REG.EDS).
CALC_EXPORT bool IsKdtSentElectronically(const QString &nd, int npp);

// The payment order that pays every payment of box B ("Оплачено одним ПП").
struct TPayOrderValues
{
    QString Number;
    QDate Date;
    QString Ogrn;
    QString Kpp;
    QString Inn;
};

// What a fill from box B works on.
struct TPayFillContext
{
    TDataSet *Source = nullptr; // box B: decl_GB, or kdt_gb of the adjustment
    TcdsTable *Docs = nullptr;  // Decl_PP
    QString DeclND;
    QDate CalcDate;
    bool Kdt = false;
    int KdtNpp = 0;
};

// Replaces the declaration's payment documents by one per box-B row (in KDT
// mode: the rows the adjustment changed), with a number: all paid by that
// one payment order. One transaction; answers the documents written.
CALC_EXPORT int FillPaymentOrdersFromBoxB(const TPayFillContext &context, const TPayOrderValues *order);

// One payment kind of the summary: accrued (box B), paid (the documents).
struct TPaySummaryRow
{
    QString GB1;
    double Accrued = 0;
    double Paid = 0;
    double Remainder() const { return std::round((Accrued - Paid) * 100.0) / 100.0; }
};
// Accrued per payment kind from the box-B rows with a positive amount and a counted feature.
CALC_EXPORT QList<TPaySummaryRow> PaySummaryAccrued(TDataSet *source);
// Sets the paid amounts from the documents of the declaration (SUMPDOK, and
// in KDT mode SUMDIFF, in the currency GB3 at DATPOSTD).
CALC_EXPORT void PaySummaryPaid(QList<TPaySummaryRow> &rows, TDataSet *docs, const QString &nd, bool kdt);
