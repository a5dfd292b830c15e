// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QCoreApplication>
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
