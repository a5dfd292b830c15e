// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QTemporaryDir>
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
        return QCoreApplication::instance() ? nullptr : std::make_unique<QApplication>(argc, argv);
    }();
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

// A fresh home and XDG folders below a temporary folder while it lives (the
// program's configuration and settings go there); the old values come back.
class TBenchHome
{
public:
    TBenchHome()
    {
        for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            m_env.append({var, qgetenv(var)});
            qputenv(var, QFile::encodeName(dir.filePath(QLatin1String(var))));
        }
    }
    ~TBenchHome()
    {
        for (const auto &[var, value] : m_env)
            qputenv(var, value);
    }
    TBenchHome(const TBenchHome &) = delete;
    TBenchHome &operator=(const TBenchHome &) = delete;

    QTemporaryDir dir;

private:
    QList<QPair<const char *, QByteArray>> m_env;
};
