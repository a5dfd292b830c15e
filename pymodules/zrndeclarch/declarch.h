// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/common/pyhostbinding.h"
#include "pymodules/zrnxmlsoap/pyexchange_global.h"

#include <QtCore/QString>

#include <functional>

// zrndeclarch: the structure of the program's declaration tables handed to a
// script's structure object. Main thread.

struct PYEXCHANGE_EXPORT TZrnDeclArch
{
    static TZrnDeclArch &Instance();
    TPyHostBinding Host;
};

// One field as the structure object receives it.
struct TDeclArchField
{
    QString name;
    int dataType = 0; // the program's field type code
    bool required = false;
    QString displayLabel;
    bool key = false; // one of the primary index's fields
    int size = 0;
};

// The import: binds the module (STOPSERVER drops the binding). Never raises.
PYEXCHANGE_EXPORT void InitDeclArchModule();

// Walks the tables the host's table list holds for the database, in its
// order, skipping those without a field "ND" (letter case ignored): `table`
// gets the table's name and description, then `field` each of its data fields
// (calculated and lookup fields left out). False, with nothing called, when
// the module has no host or the host no table list. What the callbacks throw
// ends the walk and reaches the caller.
PYEXCHANGE_EXPORT bool
WalkDeclarationTables(const QString &database,
                      const std::function<void(const QString &, const QString &)> &table,
                      const std::function<void(const TDeclArchField &)> &field);
