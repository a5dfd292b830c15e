// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the free-form window's benchmarks share: the application, the scripts with
// the program's default controller, and a window on it (freed by its benchmark).

#include "bench/benchapp.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"

#include <QtCore/QFileInfo>

inline void EnsureFreeDocBenchScripts()
{
    if (!EnsureBenchApplication())
        qFatal("no QApplication");
    if (!StartPythonHost(QFileInfo(QStringLiteral(DECLDESK_PROGRAM)).path()))
        qFatal("no scripts: %s", qPrintable(PythonStartError()));
    RunScriptTextOrThrow(QStringLiteral("from gtd.modules.xmldocs.freedoc import FreeDocument\n"
                                        "from gtd.modules.xmldocs.document import XmlOwner\n"));
}

inline TfmFreeDoc *OpenFreeDocBenchWindow()
{
    TfmFreeDoc *window =
        TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, false, EvalScriptObjectOrThrow("FreeDocument()"),
                                           EvalScriptObjectOrThrow("XmlOwner()"), QString());
    window->resize(1000, 700);
    return window;
}
