// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

// The outside XML check of the current declaration: an optional checking
// system in a shared library (declaration/model/xmlcheckplugin.h) named in
// the program setting "XMLПроверкаБиблиотека". Main thread.

// The program setting that names the checking system's library.
DECLARATION_EXPORT QString XmlCheckLibrarySetting();

// The 776-byte parameter record of the check (see xmlcheckplugin.h); texts
// longer than 255 characters are cut.
DECLARATION_EXPORT QByteArray BuildXmlCheckParams(const QString &checksDatabase, const QString &referenceData,
                                                  bool reimport);

// What the window gives the check: the application window's busy state and
// the unload of the current declaration as XML (answers the folder written
// into, empty when nothing was written). A missing busy state skips the check.
struct TXmlCheckHooks
{
    std::function<bool()> IsIdle;
    std::function<void(bool busy)> SetBusy;
    std::function<QString()> UnloadXml;
};

struct IZRNBusyState;
// The hooks over the application window's busy state (none: empty hooks, the
// check is then skipped).
DECLARATION_EXPORT TXmlCheckHooks XmlCheckBusyHooks(IZRNBusyState *busy);

// The unload the check uses when the window gives none, installed by the
// exchange at start: the current declaration's XML written into a folder for
// the outside check (its folder, empty when nothing was written).
DECLARATION_EXPORT std::function<QString()> &XmlCheckUnloadRoutine();

enum class TXmlCheckResult {
    NotInstalled, // no library named, or it cannot be opened or is of another version
    Skipped,      // no busy state, or the program is busy
    NotUnloaded,  // the unload wrote nothing
    Checked
};

// Without a usable library an information message says the checking system is
// not installed (and, for a library that is there, why it is not used).
DECLARATION_EXPORT TXmlCheckResult RunXmlCheck(const TXmlCheckHooks &hooks);

// The view of the current declaration's XML through the customs' own stylesheet, installed by the
// exchange at start; the list's "Проверка XML" shows it when no outside checking system is named.
using TXmlCheckViewHook = std::function<bool()>;
DECLARATION_EXPORT void SetXmlCheckViewHook(TXmlCheckViewHook hook);
// Answers false when no view is installed (the outside check then runs as before).
DECLARATION_EXPORT bool HasXmlCheckView();
DECLARATION_EXPORT bool ShowXmlCheckView();
