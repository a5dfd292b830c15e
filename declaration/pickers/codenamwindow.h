// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/pickers/codenam.h"

// What SelectFromCodenam hands the code/name window: the table, opened and on
// its row, and the window's settings.
struct TCodenamRequest
{
    TDataSet *Table = nullptr;
    QString Caption;
    bool ShowAllColumns = false;
    bool BrowseOnly = false;
    QString TypeValue;
    bool HasType = false;
    QString TypedIndexFields;
    TCodenamFilterProc FilterProc;
};

// Shows the window modally: 1 chosen, else cancelled. Tests replace it; the
// window's unit installs its own.
using TCodenamRunner = std::function<int(const TCodenamRequest &request)>;
DECLARATION_EXPORT TCodenamRunner &CodenamRunner();
