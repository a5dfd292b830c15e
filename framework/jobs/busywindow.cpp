// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/jobs/busywindow.h"

#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

// Builds a small application-modal dialog and drives its title, status text and progress bar
// through the interface. The constructor makes the widgets once, hidden; Show sizes, centres and
// raises the dialog, and Close only hides it, so it can be shown again. The dialog is a Qt child
// of the owner and may be deleted before this object, which is why it is held in a QPointer. The
// labels and the bar are plain pointers that die with it, so methods test m_form before touching
// them and answer E_FAIL once it is gone.
TBusyWindow::TBusyWindow(QWidget *owner) : m_owner(owner)
{
    m_form = new QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_form->setObjectName(QStringLiteral("fmBusy"));
    m_form->setWindowModality(Qt::ApplicationModal);
    m_form->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(m_form);
    m_title = new QLabel(m_form);
    m_title->setObjectName(QStringLiteral("lbTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_text = new QLabel(m_form);
    m_text->setObjectName(QStringLiteral("lbText"));
    m_text->setWordWrap(true);
    m_progress = new QProgressBar(m_form);
    m_progress->setObjectName(QStringLiteral("pbProgress"));
    m_progress->setRange(0, 0); // no step count: a running indicator
    m_progress->setTextVisible(false);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
}

TBusyWindow::~TBusyWindow()
{
    if (!m_form)
        return;
    // A widget may be deleted only on its own thread; from another one, deleteLater leaves the
    // deletion to the event loop of the form's thread.
    if (QThread::currentThread() == m_form->thread())
        delete m_form.data();
    else
        m_form->deleteLater();
}

HRESULT TBusyWindow::UpdatePosition()
{
    if (!m_form)
        return E_FAIL;
    QRect area;
    if (m_owner)
        area = QRect(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size());
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With neither an owner nor a screen the area stays invalid: the form keeps its place and the
    // answer is still S_OK.
    if (area.isValid()) {
        QRect frame = m_form->frameGeometry();
        frame.moveCenter(area.center());
        m_form->move(frame.topLeft());
    }
    return S_OK;
}

HRESULT TBusyWindow::Show()
{
    if (!m_form)
        return E_FAIL;
    // The size must be settled before UpdatePosition, which centres by the current frame.
    m_form->adjustSize();
    UpdatePosition();
    m_form->show();
    m_form->raise();
    return S_OK;
}

HRESULT TBusyWindow::SetText(const QString &text)
{
    if (!m_form)
        return E_FAIL;
    m_text->setText(text);
    return S_OK;
}

HRESULT TBusyWindow::SetTitle(const QString &title)
{
    if (!m_form)
        return E_FAIL;
    m_form->setWindowTitle(title);
    m_title->setText(title);
    return S_OK;
}

HRESULT TBusyWindow::SetStepCount(int count)
{
    if (!m_form)
        return E_FAIL;
    // A zero or negative count gives the range 0 to 0, which Qt draws as a running indicator.
    m_progress->setRange(0, qMax(count, 0));
    m_progress->setValue(0);
    return S_OK;
}

HRESULT TBusyWindow::Close()
{
    if (!m_form)
        return E_FAIL;
    m_form->hide();
    return S_OK;
}

HRESULT TBusyWindow::StepIt()
{
    if (!m_form)
        return E_FAIL;
    // A reset bar reports one below its minimum, so qMax makes the first step land on 1: in 0 to
    // 10, max(-1, 0) + 1 = 1. Steps at the maximum are ignored.
    if (m_progress->value() < m_progress->maximum())
        m_progress->setValue(qMax(m_progress->value(), m_progress->minimum()) + 1);
    return S_OK;
}

HRESULT TBusyWindow::SetMaximum(int value)
{
    if (!m_form)
        return E_FAIL;
    // Unlike SetStepCount this keeps the position, but Qt resets the bar when the position lies
    // above the new maximum.
    m_progress->setMaximum(qMax(value, 0));
    return S_OK;
}

HRESULT TBusyWindow::Reserved()
{
    return E_NOTIMPL;
}

HRESULT TBusyWindow::SetPosition(int value)
{
    if (!m_form)
        return E_FAIL;
    // Qt ignores a value outside the range, so it is clamped: 12 in 0 to 10 shows 10.
    m_progress->setValue(qBound(m_progress->minimum(), value, m_progress->maximum()));
    return S_OK;
}

ComPtr<IZRNBusyWindow> NewBusyWindow(QWidget *owner)
{
    return ComPtr<IZRNBusyWindow>(MakeCom<TBusyWindow>(owner));
}
