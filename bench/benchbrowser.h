// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The browser in a benchmark: the runtime started once with its cache in a
// folder of the run, and a window loaded on a small page of the program's scheme.

#include "bench/benchapp.h"
#include "browser/cefstart.h"
#include "browser/cefwindow.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// the scheme before the application exists
inline const bool s_benchBrowserScheme = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    RegisterBrowserUrlScheme();
    return true;
}();

inline QTemporaryDir &BrowserBenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

inline void StartBrowserBench()
{
    static const bool started = [] {
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("ZRN_CACHE", QFile::encodeName(BrowserBenchDir().filePath(QStringLiteral("cache"))));
        EnsureBenchApplication();
        if (!StartCefRuntime(QString()))
            throw std::runtime_error("the browser did not start");
        // the runtime's GL context cannot outlive the benchmark program's static
        // application object: the program ends (its report written) before that goes
        std::atexit([] {
            std::fflush(nullptr);
            std::_Exit(0);
        });
        return true;
    }();
    (void)started;
}

// A loaded window on a small page; released (and freed) with the object.
class TBrowserBenchWindow
{
public:
    explicit TBrowserBenchWindow(const QByteArray &html = "<p>script</p>")
    {
        StartBrowserBench();
        RegisterBrowserResource(QStringLiteral("/bench-script.html"), "text/html", html);
        window =
            new TCEFWindow(BrowserResourceUrl(QStringLiteral("/bench-script.html")), false, false, nullptr);
        m_keep = window->AsWindow();
        window->WaitLoaded();
    }
    ~TBrowserBenchWindow()
    {
        window->CloseBrowser(false);
        m_keep = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, TZRNWindow::FreeEvent);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TCEFWindow *window = nullptr;

private:
    ComPtr<IZRNWindow> m_keep;
};
