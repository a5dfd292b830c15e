// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/common/pyhostbinding.h"
#include "pymodules/zrnxmlsoap/pyexchange_global.h"

#include <QtCore/QString>

// The extension module zrnxmlview: showxml opens the XML viewer. Main thread.

struct PYEXCHANGE_EXPORT TZrnXmlView
{
    static TZrnXmlView &Instance();
    TPyHostBinding Host;
};

// The import: binds after the module is made (STOPSERVER drops the binding). Never raises.
PYEXCHANGE_EXPORT void InitXmlViewModule();

// showxml: an empty name opens an empty viewer; an existing file is loaded
// first (the viewer is not shown when that fails); any other name is warned
// about ("Error: file <name> not exist!"). Returns when the viewer has closed;
// nothing is shown without the program's widgets.
PYEXCHANGE_EXPORT void ShowXmlFile(const QString &fileName);
