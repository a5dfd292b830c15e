// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/calculator.h"

#include "tests/support/qtapp.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <functional>

namespace {

// ShowCalculator on `value` with `act` run on the open calculator.
bool CalcRun(double &value, const std::function<void(TZRNCalculator *)> &act)
{
    bool ok = false;
    RunInEventLoop([&] {
        // Queued before ShowCalculator blocks in its modal loop, so it fires inside that loop,
        // when the calculator is the active modal window.
        QTimer::singleShot(0, [&] {
            auto *calculator = qobject_cast<TZRNCalculator *>(QApplication::activeModalWidget());
            ASSERT_NE(calculator, nullptr);
            EXPECT_EQ(calculator->windowTitle(), QStringLiteral("Калькулятор"));
            act(calculator);
            // If act left the window open it is cancelled here; otherwise ShowCalculator would
            // never return.
            if (calculator->isVisible())
                calculator->reject();
        });
        ok = ShowCalculator(value);
    });
    return ok;
}

void CalcKeys(TZRNCalculator *calculator, const QString &keys)
{
    for (const QChar c : keys)
        calculator->Press(c);
}

} // namespace

TEST(TZRNCalculator, ComputesWithItsKeys)
{
    TZRNCalculator c;
    // Operators work strictly from left to right: "2+3*4=" is 5 and then 20. A second decimal
    // point is ignored, so "..5" is 0.5.
    const struct
    {
        double start;
        const char *keys;
        double result;
    } cases[] = {
        {0, "12+30=", 42}, {2.5, "*4=", 10}, {10, "-3-2=", 5},          {7, "/2=", 3.5},
        {0, "1.25", 1.25}, {5, "C", 0},      {123, "12<", 1},           {3, "±", -3},
        {0, "2+3*4=", 20}, {1, "..5", 0.5},  {0.1, "+0.2=", 0.1 + 0.2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.keys);
        c.SetValue(k.start);
        // The point in the cases becomes the decimal sign of the current locale, which is the key
        // the calculator expects.
        CalcKeys(&c, QString::fromLatin1(k.keys).replace(u'.', QLocale().decimalPoint()));
        EXPECT_DOUBLE_EQ(c.Value(), k.result);
    }
    c.SetValue(1);
    CalcKeys(&c, QStringLiteral("/0="));
    EXPECT_EQ(c.findChild<QLineEdit *>(QStringLiteral("Display"))->text(), QStringLiteral("Деление на ноль"));
    CalcKeys(&c, QStringLiteral("5"));
    // The 5 is swallowed while the error shows; after C the 7 starts a new number.
    EXPECT_EQ(c.Value(), 0) << "only C leaves the error";
    CalcKeys(&c, QStringLiteral("C7"));
    EXPECT_EQ(c.Value(), 7);
}

TEST(TZRNCalculator, LettersOnTheVAndXKeysCloseIt)
{
    const struct
    {
        QString key;
        bool ok;
    } cases[] = {{QStringLiteral("V"), true},  {QStringLiteral("v"), true},  {QStringLiteral("М"), true},
                 {QStringLiteral("м"), true},  {QStringLiteral("X"), false}, {QStringLiteral("x"), false},
                 {QStringLiteral("Ч"), false}, {QStringLiteral("ч"), false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.key.toStdString());
        double value = 1.5;
        // No equals key is pressed: OK itself has to finish 1.5 + 2 and return 3.5.
        const bool ok = CalcRun(value, [&](TZRNCalculator *c) {
            c->Press(u'+');
            c->Press(u'2');
            // The key code is 0 and only the text is set, so the letter itself must decide, in
            // either alphabet.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, k.key);
            QApplication::sendEvent(c, &press);
        });
        EXPECT_EQ(ok, k.ok);
        EXPECT_DOUBLE_EQ(value, k.ok ? 3.5 : 1.5) << "the value is written back on OK only";
    }
}

TEST(TZRNCalculator, TheFocusGoesBackToTheControlThatHadIt)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    // Without this starting point the last check would say nothing about the focus coming back.
    ASSERT_EQ(QApplication::focusWidget(), edit);
    double value = 7;
    EXPECT_TRUE(CalcRun(value, [](TZRNCalculator *c) { QTest::keyClick(c, Qt::Key_Return); }));
    EXPECT_EQ(value, 7);
    // The focus change may still be waiting in the event queue.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
}
