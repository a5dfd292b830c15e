// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QMenu;
class QAction;
class TDataSource;
class TZRNGrid;

// "Настройка способов уплаты": per payment kind of box 47 (or of box B)
// whether the payment is calculated ("S"), not calculated ("N") or takes a
// payment feature of the classifier SUTP; and the excise coefficient
// AKCKOEF (1.0 to 1.3). The choices go straight into the current
// declaration's row, which the dialog neither posts nor cancels. Main thread.
class CALC_EXPORT TfmPL_ADD : public TDForm
{
    Q_OBJECT
public:
    // One item of the classifier: its name and code, and the value (SIGN1) it writes.
    struct TFeature
    {
        QString Code;
        QString Name;
        QString Sign1;
    };

    TfmPL_ADD(bool box47, const QList<TFeature> &features, QWidget *parent = nullptr);

    // The six lists in the form's order: UN, BUN, CUN, DUN, GUN, EUN.
    QList<QComboBox *> Lists;
    QDoubleSpinBox *Akckoef = nullptr;

    // The declaration field a list edits ("_47BUN", "_BBUN", ...).
    QString FieldOf(const QComboBox *list) const;
    // The user picked another item of the list.
    void ListChanged(QComboBox *list);

private:
    bool m_box47;
    bool m_propagating = false;
};

// The features of box 47 (SUTP rows without a sign) or box B (sign "1"), in
// the classifier's order; replaceable for tests. Returns the previous source.
using TPaymentFeatureSource = std::function<QList<TfmPL_ADD::TFeature>(bool box47)>;
CALC_EXPORT TPaymentFeatureSource SetPaymentFeatureSource(TPaymentFeatureSource source);

// How the payment windows are run (tests work their controls instead of a
// user); answers the modal result. Returns the previous one.
using TPaymentWindowRunner = std::function<int(QDialog &window)>;
CALC_EXPORT TPaymentWindowRunner SetPaymentWindowRunner(TPaymentWindowRunner runner);

// The payment-method dialog of box 47 (true) or box B; true when closed with OK.
CALC_EXPORT bool ShowPaymentMethodSettings(bool box47);

// Boxes 22 and 42 are not printed or output: bit 0 of decl_reg's config.
CALC_EXPORT bool G42NotPrinted();
// Sets or clears bit 0 of config, keeping its other bits; written only when it changes.
CALC_EXPORT void SetG42NotPrinted(bool value);

// "Отсрочка/рассрочка уплаты платежей гр. 47": the deferrals, instalments and
// penalty bases of the current goods item, of the declaration (g47_repay) or
// of the current adjustment (kdt_g47_repay, with its pop-up menu).
class CALC_EXPORT TfmG47Repay : public TDForm
{
    Q_OBJECT
public:
    TfmG47Repay(bool readOnly, QWidget *parent = nullptr);
    ~TfmG47Repay() override;

    TZRNGrid *Grid = nullptr;
    TDataSource *Source = nullptr;
    QMenu *Popup = nullptr; // adjustment mode only
    QAction *FillFromKdt = nullptr;
    QAction *CopyPrevious = nullptr;

    // The caption with the declaration's release date.
    static QString CaptionText();
    // "Заполнить из КДТ": SUMMA_PAY of the current penalty row from the adjustment's box 47 differences.
    void FillFromKdtClick();
    // "Скопировать из предыдущей КДТ/ДТ": the current goods item's rows replaced by the previous document's.
    void CopyPreviousClick();
    void UpdateActions();

    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

private:
    bool m_kdt = false;
};

CALC_EXPORT void ShowG47Repay(bool readOnly);

// "Расчет уплаты там. платежей при временном ввозе": the periodic-payment
// calculations of a temporary import (VVMain) and their rows (VVDobl).
class CALC_EXPORT TfmVVCalc : public TDForm
{
    Q_OBJECT
public:
    explicit TfmVVCalc(QWidget *parent = nullptr);

    TZRNGrid *MainGrid = nullptr;
    TZRNGrid *RowsGrid = nullptr;
    QAction *DeleteInfo = nullptr;

    // The calendar at the date field's value; the field takes the chosen date.
    void PickDate(const QString &fieldName);
    // "Удалить информацию": the current calculation goes; the window closes after the last.
    void DeleteClick();
};

// Shows the temporary-import window over the current declaration's calculations.
CALC_EXPORT void ShowVVCalc();
// The main sheet's "Расчет для продления временного ввоза": asks on for a
// declaration without box 12, makes the first header and line from the
// declaration's payments when the declaration has none, then shows TfmVVCalc.
CALC_EXPORT void RunTemporaryImportCalculation();

// Wires the sheets' and the settings dialog's buttons to these windows.
CALC_EXPORT void InstallPaymentWindows();
