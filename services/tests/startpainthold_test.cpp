// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/startpainthold.h"
#include "tests/support/qtapp.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPaintEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A window with a child that counts the paints of both; the child asks for
// its paint as it is shown (a menu bar does), before the window's own show
// event, where the window's hold begins, as the main window's does.
class TCountedWindow : public QWidget
{
public:
    explicit TCountedWindow(int holdMostMs = StartPaintHoldMostMs) : m_holdMostMs(holdMostMs)
    {
        resize(200, 100);
        auto *layout = new QVBoxLayout(this);
        m_label = new QLabel(QStringLiteral("Список"), this);
        layout->addWidget(m_label);
        m_label->installEventFilter(this);
    }
    int paints = 0;
    int childPaints = 0;
    std::unique_ptr<TStartPaintHold> hold;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
    void showEvent(QShowEvent *) override
    {
        if (!hold)
            hold = std::make_unique<TStartPaintHold>(this, m_holdMostMs);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_label && event->type() == QEvent::Paint)
            ++childPaints;
        if (watched == m_label && event->type() == QEvent::Show)
            m_label->update();
        return false;
    }

private:
    int m_holdMostMs;
    QLabel *m_label = nullptr;
};

// A few turns of the loop without waiting for anything.
void paintHoldTurns()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(TStartPaintHold, PaintsTheWindowOnceWholeWhenItEnds)
{
    TCountedWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)); // a wait before EndAtFirstWait
    paintHoldTurns();
    TStartPaintHold &hold = *window.hold;
    EXPECT_TRUE(hold.Holding());
    EXPECT_EQ(window.paints + window.childPaints, 0) << "neither the exposure nor a turn paints";
    auto *added = new QLabel(QStringLiteral("с ДТ"), &window); // made during the hold
    added->show();
    EXPECT_FALSE(added->updatesEnabled());

    hold.End();
    EXPECT_FALSE(hold.Holding());
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_TRUE(added->updatesEnabled());
    paintHoldTurns();
    EXPECT_EQ(window.paints, 1);
    EXPECT_EQ(window.childPaints, 1);
}

TEST(TStartPaintHold, EndsAtTheFirstWaitOnceTheWorkBegins)
{
    TCountedWindow window;
    window.show();
    TStartPaintHold &hold = *window.hold;
    RunInEventLoop([&] { // the loop that delivers the work's event turns, and waits, around it
        hold.EndAtFirstWait();
        paintHoldTurns();
        EXPECT_TRUE(hold.Holding()) << "turns that do not wait";
        QEventLoop question; // a modal question of the work
        QTimer::singleShot(10, &question, &QEventLoop::quit);
        question.exec();
        EXPECT_FALSE(hold.Holding());
        EXPECT_EQ(window.paints, 1) << "painted for the question";
    });
}

TEST(TStartPaintHold, EndsByItselfAfterItsLongest)
{
    TCountedWindow window(30);
    window.show();
    QTest::qWait(60);
    EXPECT_FALSE(window.hold->Holding());
    paintHoldTurns();
    EXPECT_EQ(window.paints, 1);
}

TEST(TStartPaintHold, LeavesAWindowWhoseUpdatesWereOffAsItWas)
{
    QWidget window;
    window.setUpdatesEnabled(false);
    TStartPaintHold hold(&window);
    EXPECT_FALSE(hold.Holding());
    hold.End();
    EXPECT_FALSE(window.updatesEnabled());

    auto gone = std::make_unique<QWidget>();
    TStartPaintHold orphan(gone.get());
    gone.reset();
    EXPECT_FALSE(orphan.Holding());
    orphan.End(); // nothing left to turn on
}

} // namespace
