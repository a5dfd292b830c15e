// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

class TField;

// The codes of box 36 (G361 fees, G362 duty, G363 excise, G364 VAT) and
// their defaults. The declaration export and import installs its own
// routines through G36CodesHook() when it starts; until then the ones here
// answer. Main thread only.

// "ОО" ordinary, "--" none ("О" and "-" for subfield 3).
DECLARATION_EXPORT QString G36OrdinaryCode(int subfield);
DECLARATION_EXPORT QString G36NoneCode(int subfield);
// "ЭЭ" or "ЭР".
DECLARATION_EXPORT bool IsEPrefix(const QString &code);
// "ЭР" from 22.03.2013 on (by Decl.G542 when no date is given), else "ЭЭ".
DECLARATION_EXPORT QString SelectEPrefixByDate(const QDate &date);
DECLARATION_EXPORT QString SelectEPrefixByDate();
// SIGN of the preference classifier Kod_pref for (TYPE = subfield, CODE), 0 when absent.
DECLARATION_EXPORT int G36PrefSign(int subfield, const QString &code);
// Kind 1 the ordinary code, 2 the no-preference code; otherwise the default
// text of "ct" + prefix + "G36" + subfield under the declaration type, the
// ordinary code when it is empty or when the payment field is zero and the
// code's preference sign has bit 0x10.
DECLARATION_EXPORT QString GetG36Default(int declType, int subfield, int kind, TField *payment,
                                         const QString &prefix);
// The same for the current declaration, with the payment field of the subfield.
DECLARATION_EXPORT QString GetG36Default(int subfield, int kind);
// Box 36 of the current goods item from its defaults, where the type lets them be filled.
DECLARATION_EXPORT void FillG36Defaults();

// The routines the export and import subsystem replaces.
struct DECLARATION_EXPORT TG36Codes
{
    std::function<QString(int declType, int subfield, int kind, TField *payment, const QString &prefix)>
        GetG36Default;
    std::function<void()> FillG36Defaults;
    // Bit 0x02 of the code's preference sign: a preference bound to the
    // customs mode. None: the copy keeps such codes and says so once in the log.
    std::function<bool(int subfield, const QString &code)> IsModePrefCode;
};
DECLARATION_EXPORT TG36Codes &G36CodesHook();
