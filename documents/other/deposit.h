// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The deposit calculation "РАСЧЕТ ОБЕСПЕЧЕНИЯ" of an adjustment declaration:
// a document of dm.ODoc with Type 10 and one sheet of dm.ODoc_d per goods item
// that belongs to the adjustment (isKTS), with the basis of the security and
// the payments due by the adjustment (sum 1), those made under the
// declaration's box 47 (sum 2) and their difference. Window kind 75. Main
// thread.

#include "declaration/windows/mdichild.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>

#include <memory>

class QLabel;
class QScrollArea;
class TcdsQuery;
class TDataSource;
class TTBCustomItem;
class TZRNGrid;

inline constexpr int DepositDocType = 10;

// The program setting (section "Прочие") that bases the unit price on the
// import invoice's prices (price_kts) instead of the goods item's quantity or
// net weight; off unless set to "1".
inline constexpr char DepositInvoicePriceSetting[] = "РасчетОбеспеченияПоЦенамИнвойса";

// Finds the declaration's deposit document (dm.ODoc stays on it) or, asked,
// creates it; false when there is none to show.
DOCUMENTS_EXPORT bool FindOrCreateDeposit();
// Appends the document and its sheets for adjustment `npp`.
DOCUMENTS_EXPORT void CreateDepositDoc(int npp);
// The box 44 documents of the declaration's goods item: "G444 G442 от G443", joined by ", ".
DOCUMENTS_EXPORT QString GetDepositDocsText(int g32);
// "вес нетто кг: D24A, ТС рублях: D112" of the customs value declaration's
// goods row under methods 2 and 3; empty otherwise.
DOCUMENTS_EXPORT QString GetDepositWeightText(int g32);
// Sums 1 and 2 and the security of every sheet of the current document, and
// its total; back on the first sheet.
DOCUMENTS_EXPORT void RecalculateDeposit();

class DOCUMENTS_EXPORT TfmDeposit : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmDeposit(QWidget *owner, IUnknown *context);
    ~TfmDeposit() override;

    QString DocumentName() override { return QStringLiteral("Расчет обеспечения"); }
    void PostDeferredUpdate() override; // the recalculation, on the first activation
    void ApplyControlState(QWidget *control, bool readOnly, bool fillable) override;

    // Sums 1 and 2 of every sheet and the declaration's total.
    void Recalculate();
    void DeleteClick(); // "Удалить расчет депозита"
    void PrintClick();

    TZRNGrid *AdjustmentPayments() const { return m_kdtGrid; }
    TZRNGrid *DeclarationPayments() const { return m_declGrid; }
    QLabel *SheetCount() const { return m_count; }
    TTBCustomItem *Command(const QString &name) const { return m_commands.value(name); }

private:
    void sheetChanged();

    TDataSource *m_doc = nullptr;
    TDataSource *m_sheet = nullptr;
    TDataSource *m_declSource = nullptr;
    TDataSource *m_kdtSource = nullptr;
    std::unique_ptr<TcdsQuery> m_declPayments, m_kdtPayments;
    TZRNGrid *m_declGrid = nullptr;
    TZRNGrid *m_kdtGrid = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_sheetNumber = nullptr;
    QScrollArea *m_scroll = nullptr;
    QHash<QString, TTBCustomItem *> m_commands;
    bool m_recalculated = false;
    bool m_summing = false;
    int m_shownSheet = -1;
};

// Registers TfmDeposit and the dispatcher's preparation of the document.
DOCUMENTS_EXPORT void InstallDepositWindow();
