// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtWidgets/QDialog>

class QLineEdit;

// The calculator "Калькулятор" that numeric fields open: a display, the
// digit and operation keys, OK and Cancel. The value is a double. Besides the
// usual keys, "V"/"v" and "М"/"м" close it with OK, "X"/"x" and "Ч"/"ч" with
// Cancel (the Cyrillic letters sit on the same keys). Main thread.
class REFERENCE_EXPORT TZRNCalculator : public QDialog
{
    Q_OBJECT
public:
    explicit TZRNCalculator(QWidget *parent = nullptr);

    double Value() const;
    void SetValue(double value);
    // One key of the calculator: a digit, the decimal separator, "+", "-",
    // "*", "/", "=", "C" (clear), "<" (erase a digit), "±".
    void Press(QChar key);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Evaluate();
    void Show(double value);

    QLineEdit *m_display = nullptr;
    double m_accumulator = 0;
    QChar m_operation;       // the operation waiting for its second operand
    bool m_entering = false; // digits typed go on the display's number
    bool m_error = false;    // a division by zero shows until cleared
};

// Opens the calculator on `value`; on OK `value` becomes the calculator's
// (double precision). The control that had the focus gets it back. True on OK.
REFERENCE_EXPORT bool ShowCalculator(double &value);
