// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/calculator.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Runs a modal calculator that works strictly from left to right, without operator precedence.
// Clicks and typed keys both end in Press, which edits the display text or, for an operator, first
// settles the waiting operation through Evaluate and then keeps the result as the left operand.
// The display is the only store of the number being entered: Value parses it and Show writes it,
// both using the locale's decimal separator. ShowCalculator wraps one session for a caller.
QChar CalcDecimalPoint()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u',') : point.front();
}

} // namespace

TZRNCalculator::TZRNCalculator(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TZRNCalculator"));
    setWindowTitle(QStringLiteral("Калькулятор"));
    auto *layout = new QVBoxLayout(this);
    m_display = new QLineEdit(this);
    m_display->setObjectName(QStringLiteral("Display"));
    m_display->setReadOnly(true);
    m_display->setAlignment(Qt::AlignRight);
    m_display->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_display);
    auto *keys = new QGridLayout;
    const QString point(CalcDecimalPoint());
    const QString rows[5][4] = {
        {QStringLiteral("C"), QStringLiteral("<"), QStringLiteral("±"), QStringLiteral("/")},
        {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("*")},
        {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("-")},
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("+")},
        {QStringLiteral("0"), point, QStringLiteral("="), QString()}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) {
            const QString &key = rows[r][c];
            if (key.isEmpty())
                continue;
            auto *button = new QPushButton(key, this);
            // The key buttons take no focus and are not auto-default, so typed keys go to
            // keyPressEvent and Enter does not press a digit button.
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, key] { Press(key.front()); });
            keys->addWidget(button, r, c);
        }
    layout->addLayout(keys);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Finishes a waiting operation before closing, so 6 * 7 followed by OK returns 42 and not
        // 7.
        Evaluate();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    Show(0);
}

double TZRNCalculator::Value() const
{
    // The error display holds words instead of a number, so it reads as 0.
    if (m_error)
        return 0;
    QString text = m_display->text();
    text.replace(CalcDecimalPoint(), u'.');
    return text.toDouble();
}

void TZRNCalculator::SetValue(double value)
{
    m_accumulator = 0;
    m_operation = QChar();
    m_entering = false;
    m_error = false;
    Show(value);
}

void TZRNCalculator::Show(double value)
{
    // the shortest text that gives the value back
    QString text = QString::number(value, 'g', 17);
    // Fifteen digits are used when they parse back to the same double: 0.1 shows as 0.1, where
    // seventeen digits would give 0.10000000000000001. A third needs the longer form.
    if (QString shorter = QString::number(value, 'g', 15); shorter.toDouble() == value)
        text = shorter;
    text.replace(u'.', CalcDecimalPoint());
    m_display->setText(text);
}

void TZRNCalculator::Evaluate()
{
    // With no operation waiting the display stays as it is, so a second "=" changes nothing.
    if (m_operation.isNull() || m_error)
        return;
    const double operand = Value();
    double result = m_accumulator;
    switch (m_operation.unicode()) {
    case u'+':
        result += operand;
        break;
    case u'-':
        result -= operand;
        break;
    case u'*':
        result *= operand;
        break;
    case u'/':
        if (operand == 0) {
            m_error = true;
            m_operation = QChar();
            m_display->setText(QStringLiteral("Деление на ноль"));
            return;
        }
        result /= operand;
        break;
    default:
        break;
    }
    // The result now stands as a finished number: the next digit starts a new one, and the next
    // operator takes it as its left operand.
    m_operation = QChar();
    m_entering = false;
    Show(result);
}

void TZRNCalculator::Press(QChar key)
{
    const QChar point = CalcDecimalPoint();
    if (key == u'C') {
        SetValue(0);
        return;
    }
    if (m_error)
        return; // only C leaves the error
    if (key.isDigit() || key == point || key == u'.' || key == u',') {
        const bool isPoint = !key.isDigit();
        // The first digit after a result or an operator replaces the display; later ones are
        // appended.
        QString text = m_entering ? m_display->text() : QString();
        if (isPoint && text.contains(point))
            return;
        // A lone zero is replaced, so 0 then 7 gives 7, while a separator typed first gives "0"
        // and the separator.
        if (text == u"0" && !isPoint)
            text.clear();
        if (isPoint && text.isEmpty())
            text = QStringLiteral("0");
        m_display->setText(text + (isPoint ? point : key));
        m_entering = true;
    } else if (key == u'<') {
        // Only a number being typed can be shortened, not a result.
        if (!m_entering)
            return;
        QString text = m_display->text();
        text.chop(1);
        // Erasing the last digit of -5 would leave a bare minus, which becomes 0.
        m_display->setText(text.isEmpty() || text == u"-" ? QStringLiteral("0") : text);
    } else if (key == u'±') {
        const QString text = m_display->text();
        if (text != u"0")
            m_display->setText(text.startsWith(u'-') ? text.mid(1) : u'-' + text);
    } else if (key == u'+' || key == u'-' || key == u'*' || key == u'/') {
        // In 2 + 3 * 4 the "*" first computes 5, and "=" then gives 20. A second operator typed
        // straight after the first only replaces it, because no new operand was entered.
        if (m_entering || m_operation.isNull())
            Evaluate();
        // Evaluate may just have divided by zero; no operator may then be left waiting.
        if (m_error)
            return;
        m_accumulator = Value();
        m_operation = key;
        m_entering = false;
    } else if (key == u'=') {
        Evaluate();
    }
}

void TZRNCalculator::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    const QChar c = text.isEmpty() ? QChar() : text.front();
    static const QString okKeys = QStringLiteral("VvМм"), cancelKeys = QStringLiteral("XxЧч");
    if (!c.isNull() && okKeys.contains(c)) {
        Evaluate();
        accept();
        return;
    }
    if (!c.isNull() && cancelKeys.contains(c)) {
        reject();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Evaluate();
        accept();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Backspace:
        Press(u'<');
        return;
    case Qt::Key_Delete:
        Press(u'C');
        return;
    default:
        break;
    }
    if (!c.isNull() && (c.isDigit() || QStringLiteral("+-*/=.,").contains(c) || c == CalcDecimalPoint())) {
        Press(c);
        return;
    }
    // The Latin and the Cyrillic letter look alike, so both clear.
    if (c == u'c' || c == u'C' || c == u'с' || c == u'С') {
        Press(u'C');
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ShowCalculator(double &value)
{
    // The focused control may be destroyed while the dialog runs its event loop; QPointer then
    // turns null.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    bool ok = false;
    {
        // The inner block destroys the dialog before the focus goes back to the control.
        TZRNCalculator calculator(focused ? focused->window() : nullptr);
        calculator.SetValue(value);
        ok = calculator.exec() == QDialog::Accepted;
        if (ok)
            value = calculator.Value();
    }
    if (focused && focused->isVisible()) {
        focused->activateWindow();
        focused->setFocus();
    }
    return ok;
}
