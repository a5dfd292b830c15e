// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/registry/registry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QOpenGLContext>
#include <QtWidgets/QApplication>

#include <memory>

// The one widget application of the benchmark program, made offscreen on first
// use (a benchmark that finds another kind of application object already
// there gets false).
inline bool EnsureBenchApplication()
{
    static std::unique_ptr<QApplication> app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "benchmarks";
        static char *argv[] = {name, nullptr};
        // Qt keeps the current GL context of each thread in storage it makes
        // on first use; made before the application, it ends after it
        QOpenGLContext::currentContext();
        return QCoreApplication::instance() ? nullptr : std::make_unique<QApplication>(argc, argv);
    }();
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// Called at the end of the benchmarks' main. The application ends in an exit
// handler, after the fixtures made later (they hold its widgets); a benchmark
// that started the browser library left the library's shared GL context
// current, and that context is gone by the time Qt's per-thread data ends,
// which crashed the exit: the context is let go here.
inline void EndBenchApplication()
{
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->doneCurrent();
}

// A benchmark's own temporary folder, with the user folders (home and the XDG
// configuration, data and cache folders) pointing into it while it lives; the
// application is made first, and the variables are put back at the end.
class TBenchUserFolders
{
public:
    TBenchUserFolders()
    {
        EnsureBenchApplication();
        for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            m_env.append({var, qgetenv(var)});
            qputenv(var, QFile::encodeName(m_dir.filePath(QLatin1String(var))));
        }
    }
    ~TBenchUserFolders()
    {
        for (const auto &[var, value] : m_env)
            value.isNull() ? qunsetenv(var) : qputenv(var, value);
    }
    TBenchUserFolders(const TBenchUserFolders &) = delete;
    TBenchUserFolders &operator=(const TBenchUserFolders &) = delete;

    // A file of the temporary folder.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QList<QPair<const char *, QByteArray>> m_env;
};

// Waits until the settings file was last written over a second ago, as it has
// been when a broker starts a command: the configuration is then read once and
// kept while it stays unchanged, instead of read again by every statement.
inline void BenchSettleSettings()
{
    for (int i = 0; i < 30 && RegistryChangeStamp(HKEY_CURRENT_USER) == 0; ++i)
        QThread::msleep(100);
}
