// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/title.h"

#include "framework/util/zrn_version.h"
#include "framework/core/windowhandles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <unistd.h>

namespace {

// Keeps the single start-up splash and answers questions about processes and window activation.
// ShowSplash replaces whatever s_splash holds, FreeSplash deletes it and SplashWindow only reads
// the pointer, which turns null by itself if the owner deletes the widget first. The process
// functions read /proc: IsStartedBy passes the id from GetParentProcessId to GetProcessExeName and
// compares names, while a process that cannot be read yields -1 or an empty name.
QPointer<TfmTitle> s_splash;

// The fields of /proc/<pid>/stat after the command name, which may hold
// spaces and parentheses itself.
QList<QByteArray> titleStatFields(qint64 processId)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(processId));
    if (processId <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    // Skips the parenthesis and the space after it, so field 0 is the state and field 1 the parent
    // id: "12 (a) b) S 7 0" gives "S", "7", "0".
    return text.mid(close + 2).split(' ');
}

} // namespace

TfmTitle::TfmTitle(QWidget *owner) : TZRNCustomForm(owner)
{
    setObjectName(QStringLiteral("fmTitle"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFixedSize(512, 463);
    SetKeyPreview(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("Logo"));
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setGeometry(0, 0, 512, 463);

    m_fileVersion = new QLabel(QStringLiteral("Версия 1.0.6.15"), this);
    m_fileVersion->setObjectName(QStringLiteral("lFileVersion"));
    m_fileVersion->setGeometry(0, 412, 512, 13);
    m_fileVersion->setAlignment(Qt::AlignCenter);
    m_fileVersion->setAttribute(Qt::WA_TranslucentBackground);
    QFont bold = font;
    bold.setBold(true);
    m_fileVersion->setFont(bold);

    // A virtual call inside a constructor runs this class's own LoadLogo, even when a derived
    // class overrides it.
    LoadLogo();
    // the version as the about box gives it, so the two never disagree
    m_fileVersion->setText(QStringLiteral("Версия ") + GetProgramVersion());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmTitle::LoadLogo()
{
    QPixmap logo;
    if (logo.load(QStringLiteral(":/PNG_APP_LOGO"), "PNG"))
        m_logo->setPixmap(logo);
}

TfmTitle *SplashWindow()
{
    return s_splash.data();
}

TfmTitle *ShowSplash(QWidget *owner)
{
    FreeSplash();
    s_splash = new TfmTitle(owner);
    s_splash->show();
    s_splash->repaint();
    // Lets the window system's events through so that the splash appears, while clicks and keys
    // stay queued and cannot run handlers in the middle of the start.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return s_splash.data();
}

void FreeSplash()
{
    // Deleting null does nothing, so this also holds when the owner has already taken the splash
    // with it.
    delete s_splash.data();
    s_splash.clear();
}

qint64 GetParentProcessId(qint64 processId)
{
    const QList<QByteArray> fields = titleStatFields(processId);
    bool ok = false;
    // With fewer than two fields the conversion never runs, ok stays false and the answer is -1.
    const qint64 parent = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : -1;
    return ok ? parent : -1;
}

QString GetProcessExeName(qint64 processId)
{
    if (processId <= 0)
        return QString();
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(processId)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    // another user's process: its command name is still readable
    QFile comm(QStringLiteral("/proc/%1/comm").arg(processId));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

bool IsStartedBy(const QString &fileName)
{
    const QString parent = GetProcessExeName(GetParentProcessId(getpid()));
    // An empty parent name means the process could not be read; it must not match, not even an
    // empty fileName.
    return !parent.isEmpty() && parent.toLower() == fileName.toLower();
}

bool ForceForegroundWindow(quintptr handle)
{
    QWidget *window = WidgetFromHandle(handle);
    if (!window)
        return false;
    window = window->window();
    if (window->isMinimized())
        window->showNormal();
    // A window that is already active is neither raised nor activated again.
    if (QApplication::activeWindow() == window)
        return true;
    window->raise();
    window->activateWindow();
    return QApplication::activeWindow() == window;
}
