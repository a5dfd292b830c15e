// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

#include <functional>

// The classifier of additional customs information of the nomenclature
// (table tnAddInf: four signs per commodity code and version) as the goods
// windows and the code application ask it. The picker is the nomenclature's
// window. Main thread only.

struct TTnAddInfChoice
{
    QString Signs;    // the four signs joined (G334)
    QString Reason;   // the entry's reason number (G33R)
    QString FullName; // the entry's full name
};

struct DECLARATION_EXPORT TTnAddInfServices
{
    // Whether the classifier has entries for the code in the version.
    std::function<bool(int version, const QString &code)> Exists;
    // The picker "Классификатор дополнительной таможенной информации": 1
    // chosen, 8 chosen with the full name, anything else cancelled.
    std::function<int(int version, const QString &code, const QString &current, TTnAddInfChoice &choice)>
        Select;
};
DECLARATION_EXPORT TTnAddInfServices &TnAddInfServices();

// False for an empty code; asks the nomenclature's classifier unless a handler is installed.
DECLARATION_EXPORT bool GoodsTnAddInfExists(int version, const QString &code);
// The classifier's picker for a goods item's code (or the installed handler).
DECLARATION_EXPORT int GoodsSelectTnAddInf(int version, const QString &code, const QString &current,
                                           TTnAddInfChoice &choice);
