// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "calc/payorders/payorders.h"
#include "framework/forms/udform.h"

#include <QtCore/QDate>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QWidget;
class TDataSet;
class TDataSource;
class TField;
class TZRNGrid;
class TcdsTable;

// "Платежные документы по декларации": the payment documents (Decl_PP) of the
// declaration, or of the current adjustment, against the payments of its
// box B: filled from box B, numbered within their payment kind, compared
// accrued against paid per kind. Modal. Main thread.
class CALC_EXPORT TfmPP_edit : public TDForm
{
    Q_OBJECT
public:
    enum TFlag { EventsOff = 1, UniqEdited = 2, AmountEdited = 4, GridPosted = 8 };

    TfmPP_edit(TDataSet *sourceTable, TDataSet *headerTable, int startRow, const QDate &calcDate,
               const QString &focusField, QWidget *parent = nullptr);
    ~TfmPP_edit() override;

    TDataSet *SourceTable = nullptr;
    TDataSet *HeaderTable = nullptr;
    TcdsTable *Docs = nullptr; // Decl_PP
    QDate CalcDate;
    QString DeclND;
    QStringList CopyValues;
    int LastUniq = 0;
    int Flags = 0;
    QString NextKeyChar;
    bool SummaryDirty = false;
    int StartRow = -1;
    QString FocusField;

    TZRNGrid *grPP = nullptr;
    TDataSource *dsPP = nullptr;
    QWidget *SummaryPane = nullptr;
    TZRNGrid *grSum = nullptr;
    TcdsTable *memSum = nullptr;
    QLabel *lbTotals = nullptr; // "Итого" of the three amount columns
    QCheckBox *cbCopyMode = nullptr;
    QCheckBox *cbEls = nullptr;
    QAction *acCopyMode = nullptr;
    QAction *acSummary = nullptr;
    QMenu *GridPopup = nullptr;

    bool Kdt() const { return m_kdt; }
    bool CopyMode() const;
    void SetCopyMode(bool on);
    bool ShowSummary() const;
    void SetShowSummary(bool on);

    // --- commands ---
    void AddRecordClick();
    void DeleteRecordClick();
    void DeleteAllClick();
    void FillFromBoxBClick();
    void OnePaymentOrderClick();
    void ExportToExcelClick();
    void LoadFromExcelClick();
    void PointPropsClick();
    // F4: a value for the focused column.
    void PickValueClick();
    void AddToPhrasesClick();
    void FieldPropsClick();

    // Replaces the declaration's documents by the box-B payments (with the
    // order that paid them all); the window's events stay quiet meanwhile.
    void FillFromBoxB(const TPayOrderValues *order);
    // The paid column (and, on first use, the accrued one) of the summary.
    void RecalcSummary();
    // First activation: the start row and the focused column.
    void Activate();

    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

private:
    void docsBeforeInsert(TDataSet *dataSet);
    void docsAfterPost(TDataSet *dataSet);
    void stateChanged();
    void dataChanged(TField *field);
    void newRecord();
    TPayFillContext fillContext() const;

    bool m_kdt = false;
    bool m_activated = false;
    std::function<void(TDataSet *)> m_previousBeforeInsert;
    std::function<void(TDataSet *)> m_previousAfterPost;
    int m_lastState = 0;
};

// The window over the source (box B) and header tables; row -1 and an empty
// field leave the cursor where it is.
CALC_EXPORT void EditPaymentOrders(TDataSet *sourceTable, TDataSet *headerTable, int startRow,
                                   const QDate &calcDate, const QString &focusField);

// How the window is run (tests work its controls instead of a user); answers
// the modal result. Returns the previous runner.
using TPaymentOrdersRunner = std::function<int(TfmPP_edit &window)>;
CALC_EXPORT TPaymentOrdersRunner SetPaymentOrdersRunner(TPaymentOrdersRunner runner);

// What the window hands to the floors above calc/: the Excel export and
// load of a table and the print properties of a supplement point (the last
// installed at start by the supplement sheets; none: the command does nothing).
struct CALC_EXPORT TPaymentOrderHooks
{
    // `title`: the sheet's title with "%s" for the declaration's registration number.
    std::function<void(TDataSet *table, const QString &title)> ExportToExcel;
    std::function<void(TDataSet *table, const QString &section, const QString &kind)> LoadFromExcel;
    std::function<void(int documentType, int point, int mode)> EditPointPrintProps;
};
CALC_EXPORT TPaymentOrderHooks &PaymentOrderHooks();

// The main sheet's "Платежные поручения" opens the window.
CALC_EXPORT void InstallPaymentOrders();
