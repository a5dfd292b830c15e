// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/zrn_sessionmanager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>

#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

// Names, makes and removes the working folder of a session, and holds the program's default one.
// The constructor stores the path once and the destructor relies on that copy, because
// SessionFolder answers differently on another thread. DefaultSessionInfo builds its object at the
// first call, so the folder's name follows the thread that called first.
QString TSessionInfo::SessionFolder()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.endsWith(u'/'))
        data += u'/';
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QString last = QString::number(QCoreApplication::applicationPid());
    QCoreApplication *app = QCoreApplication::instance();
    // Process 4120 gives "4120" on the application's thread and "4120_4133" on thread 4133.
    if (app && QThread::currentThread() != app->thread())
        last += u'_' + QString::number(qint64(::syscall(SYS_gettid)));
    return QStringLiteral("%1%2/private/%3/").arg(data, program, last);
}

TSessionInfo::TSessionInfo(QObject *owner) : QObject(owner)
{
    m_path = SessionFolder();
    // A folder found already there leaves m_createdHere false, so the destructor won't remove it.
    if (!QDir(m_path).exists())
        m_createdHere = QDir().mkpath(m_path);
}

TSessionInfo::~TSessionInfo()
{
    // rmdir only: a folder that still holds files stays.
    if (m_createdHere && QDir(m_path).exists())
        QDir().rmdir(m_path);
    m_path = QStringLiteral("?");
}

TSessionInfo *DefaultSessionInfo()
{
    static std::unique_ptr<TSessionInfo> session = std::make_unique<TSessionInfo>();
    return session.get();
}
