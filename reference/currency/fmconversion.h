// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "platform/db/dbtypes.h"
#include "reference/reference_global.h"

#include <QtCore/QPointer>

class QDateEdit;
class QLineEdit;
class QPushButton;

// "Пересчет валют": converts an amount between two currencies at the cross
// rate of a date, sums results and writes the sum or the result back into
// the edit that had the focus when it was opened. Main thread.
class REFERENCE_EXPORT TfmConversion : public TDForm
{
    Q_OBJECT
public:
    explicit TfmConversion(QWidget *parent = nullptr);
    ~TfmConversion() override;

    void SetDate(TDateTime date);
    TDateTime Date() const;
    void Convert();
    void AddToSum();
    void SubtractFromSum();
    void ClearSum();
    // What closing with OK writes into the target control.
    void WriteBack();

    QLineEdit *edtSumma = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QLineEdit *Edit5 = nullptr;
    QLineEdit *Edit6 = nullptr;
    QLineEdit *Edit7 = nullptr;
    QDateEdit *DateEdit1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QPointer<QWidget> TargetControl;

    // The amount and the two codes go with the window state.
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void codeChanged(QLineEdit *code, QLineEdit *name);
    void chooseCode(QLineEdit *code);
};

// Opens the converter for the date (now when 0), modally.
REFERENCE_EXPORT void ShowCurrencyConverter(TDateTime date);
