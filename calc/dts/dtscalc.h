// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <memory>
#include <utility>
#include <vector>

class TDTSGraphList;
class TcdsTable;
struct TDtsCalcRunCache;

// The customs value declaration's (DTS) figures of the current declaration's
// goods items: every box amount in its currency converted into roubles at the
// calculation date (the goods invoice date, else the declaration date), the
// currency payments of a box (DTSGDets) summed into it, the foreign-currency
// amounts listed in section Г (DTS_GG), the totals of the DTS form's formulas
// written into the goods item's DTS record (dts_dob) and carried into boxes
// 42, 45, 45.1 and 46 of the goods item. One object serves one run (one goods
// item or one declaration); its end re-reads DTSGDets and DTS_GG. Works on
// the current goods item of the declaration data module. Main thread only.
class CALC_EXPORT TDTSCalc
{
public:
    TDTSCalc(const QString &nd, bool noQuestion, bool updateG46);
    ~TDTSCalc();
    TDTSCalc(const TDTSCalc &) = delete;
    TDTSCalc &operator=(const TDTSCalc &) = delete;

    QString ND;
    int Kind = 12;
    bool NoQuestion = false; // box 42 is overwritten without the currency question
    bool Corrected = false;  // the declaration is marked corrected: no declaration box is filled
    bool UpdateG46 = false;

    // The box list of the kind; null for kind 4, which has none.
    const TDTSGraphList *Boxes() const { return m_boxes.get(); }
    // The DTS table is not empty and the declaration and the DTS header carry ND.
    bool BelongsToDeclaration() const;
    // BelongsToDeclaration; when true every section Г row of ND is deleted.
    bool Prepare();
    // The section Г rows of ND (g <= 0) or of ND and the goods item g.
    void DeleteSectionG(int g);
    // g is the current goods item; with refresh the DTS goods record is looked up again first.
    bool IsCurrentItem(int g, bool refresh);
    // The DTS figures of the current goods item g; false for a declaration
    // without a DTS kind (12). Kinds 4 and 11 have no formulas and count as calculated.
    bool CalculateItem(int g);
    // Boxes 42, 45, 45.1 and 46 of the goods item g, then the DTS record is posted.
    bool FillDeclarationBoxes(int g);
    // The rouble amount of every box of the graph-list kind on the current
    // DTS goods sheet from its amount and currency at the calculation date.
    void RecalcGraphs(int kind);
    // Deletes the currency payments and section Г rows of ND without an amount.
    bool DeleteEmptyPayments();
    QDate CalcDate() const;
    // From here on the section Г rows are kept and written by FlushSectionG
    // (a table with a database only): a run over many goods items.
    void CollectSectionG();
    bool CollectsSectionG() const { return m_collectSectionG; }
    // The run's end re-reads section Г only: the payments were changed through their table alone.
    void SkipPaymentsRefresh() { m_refreshPayments = false; }
    // Writes the kept section Г rows by bound statements; the table shows them once refreshed.
    void FlushSectionG();

private:
    struct TSectionGRow
    {
        int g;
        QString box;
        QString currency;
        double amount;
        double rate;
    };

    void SetKind(int kind);
    double Base();
    void SumDetails(int g);
    void SingleCurrencyBoxes(int g);
    void Box12bPercent();
    void AddSectionG(int g, const QString &box, const QString &currency, double amount, double rate);
    double ConvertBox(const QString &rouble, const QString &amount, const QString &currency, int decimals);
    double ConvertStem(const char *stem);
    void Method1(bool full);
    double Methods23(bool full);
    void Method4();
    void Method5();
    void Form4Method5();
    void EndMethod23(double d);
    void EndTotal(const char *total, const char *rate, const char *dollars, bool always);

    void TakeDate();
    bool AutoFill(int type, const QString &name);

    struct TStemNames
    {
        QString rouble;
        QString amount;
        QString currency;
    };
    QHash<const char *, TStemNames> m_stems;
    QHash<std::pair<int, QString>, bool> m_autoFill;

    std::unique_ptr<TDTSGraphList> m_boxes;
    std::vector<TSectionGRow> m_sectionG;
    bool m_collectSectionG = false;
    bool m_refreshPayments = true;
    QDate m_date;
    bool m_dateTaken = false;
    std::unique_ptr<TDtsCalcRunCache> m_runCache; // the run's own; none inside another run
};

// The DTS figures of the current goods item (RecalcGoodsItemDTS of the current declaration).
CALC_EXPORT bool RecalcItemDTS(bool updateG46, bool refresh, bool noQuestion);
// Recalculates the goods item g of ND when it is the current one: false for a
// blocked declaration, another goods item or a failed step.
CALC_EXPORT bool RecalcGoodsItemDTS(const QString &nd, int g, bool updateG46, bool noQuestion, bool refresh);
// Every goods item of the declaration inside the host's busy bracket, with
// progress; false when the declaration is blocked, the bracket is taken, the
// DTS is not the declaration's or a goods item fails (the walk stops there).
CALC_EXPORT bool RecalcDeclarationDTS(const QString &nd);
CALC_EXPORT bool RecalcAllItemsDTS();

// Adds the amount to the box's payment in the currency (letter or numeric
// code) of the current goods item; a sum of zero deletes the payment and the
// box's section Г rows of the goods item.
CALC_EXPORT void FillDTSGoodsDetails(const QString &box, const QString &currency, double amount);
// The same for the goods item g of the declaration nd.
CALC_EXPORT void FillItemDTSGoodsDetails(const QString &nd, int g, const QString &box,
                                         const QString &currency, double amount);
// Deletes currency payments: scope 0 the box's of the current goods item, 1
// the box's of every goods item, 2 every payment of the current goods item.
CALC_EXPORT void DeleteDTSGoodsDetails(const QString &box, int scope);
CALC_EXPORT void DeleteItemDTSGoodsDetails();

// Deletes the table's rows whose fields equal the values: one bound
// statement on its database, or among its own rows for a memory table.
CALC_EXPORT void DtsDeleteRows(TcdsTable *table, const QStringList &keys, const QVariantList &values);

// Spreads the invoice costs over the goods items by the DTS kind (the
// scripts' work), then recalculates every goods item.
CALC_EXPORT bool SplitDtsCosts();

// FormatFloatUpTo's text of x with at most `decimals` decimals, made faster.
CALC_EXPORT QString DtsFormatUpTo(double x, int decimals, bool blankZero);
// The value DtsFormatUpTo(x, 2, false)'s text reads as, made from its digits.
CALC_EXPORT double DtsRoundTo2(double x);

// The boxes of one graph-list kind on the current goods item's DTS sheet
// (RecalcGraphs); nothing without a DTS goods record.
CALC_EXPORT void RecalcDtsGraphList(int kind);

// Installs the routines above where the data model's rules and windows call them.
CALC_EXPORT void InstallDtsCalc();
