// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The program's own settings: four in-memory Name=Value lists mirroring the
// registry sections "Прочие", "Печать", "Графа 54" and "Список деклараций"
// under the current profile's key followed by "\Настройки". The host loads
// them at start (LoadProgramSettings(true)) and saves and frees them at the
// end. Main thread only; the lists are shared without locks.

SERVICES_EXPORT QStringList &ProgramSettings(); // "Прочие"
SERVICES_EXPORT QStringList &PrintSettings();   // "Печать": table = ";"-separated fields
SERVICES_EXPORT QStringList &Graph54Settings(); // "Графа 54"
SERVICES_EXPORT QStringList &DeclListOptions(); // "Список деклараций"

// True only after a load has finished; a save does nothing while it is false
// (also while the settings dialog fills its controls, which clears it).
SERVICES_EXPORT bool ProgramSettingsLoaded();
SERVICES_EXPORT void SetProgramSettingsLoaded(bool loaded);

// Derived at load: the work and temporary folders (no trailing separator)
// and the declarant's work place number.
SERVICES_EXPORT QString SettingsWorkDirectory();
SERVICES_EXPORT QString SettingsTempDirectory();
SERVICES_EXPORT QString WorkPlaceNumber();

// The unload-format versions, fixed.
SERVICES_EXPORT const QStringList &ArmTiUnloadFormats();
SERVICES_EXPORT const QStringList &DeliveryUnloadFormats();
SERVICES_EXPORT const QStringList &ExportUnloadFormats();
// Filled by the settings dialog's XML page; empty at start.
SERVICES_EXPORT QStringList &XmlAlbumVersions();
SERVICES_EXPORT QStringList &XmlCodePages();

// "Software\Borvane\<profile>\Настройки" (under HKEY_CURRENT_USER).
SERVICES_EXPORT QString ProgramSettingsKey();
// The settings kept protected for the user in the registry ("SMTP_пароль",
// "httpProxyPassword", "pg.password"); the lists hold them in clear.
SERVICES_EXPORT bool IsProtectedSettingName(const QString &name);

// (Re)creates and loads the lists: from the registry when asked, then the
// migrations and defaults. A registry that cannot be read is reported and
// leaves the settings unloaded, so that no save writes over it.
SERVICES_EXPORT void LoadProgramSettings(bool readRegistry);
// Writes the four lists back (each section erased first, empty values left
// out, secrets protected); nothing while not loaded. Errors are reported.
SERVICES_EXPORT void SaveProgramSettings();
SERVICES_EXPORT void FreeProgramSettings();

// The declaration-list options.
SERVICES_EXPORT void LoadDeclListOptions();
// Copies the options into the declaration list's display flags and parameters.
SERVICES_EXPORT void LoadListFlags();
SERVICES_EXPORT bool GetDeclListOption(const QString &name);
SERVICES_EXPORT void SetDeclListOption(const QString &name, bool flag);
SERVICES_EXPORT int GetDeclListInt(const QString &name, int defaultValue);
SERVICES_EXPORT void SetDeclListInt(const QString &name, int number);

// The declaration list takes the copied flags through this sink: each call
// names a flag ("Контракт", "Все", ...) or, with `parameter`, a field of its
// parameter record ("Графа2", ..., "HIDEIssuedDT"), in the order they are
// written. Returns the previous sink.
using TDeclListFlagSink = std::function<void(const QString &name, bool value, bool parameter)>;
SERVICES_EXPORT TDeclListFlagSink SetDeclListFlagSink(TDeclListFlagSink sink);

// Takes "РабочийКаталог" and "ВременныйКаталог" again as the work and
// temporary folders (as the load does) and makes an existing work folder the
// process's current folder.
SERVICES_EXPORT void ApplyWorkDirectory();

// Before numbering declarations: the customs post must have 8 characters and
// the work place 2; otherwise the user is asked to correct them in the
// settings dialog. True without a main window to open it.
SERVICES_EXPORT bool CheckDeclNumberRequisites();

// Exports the settings key of the current profile into a ".reg" file, without
// the per-machine folder settings; false when there is nothing to export.
SERVICES_EXPORT bool ExportProgramSettings(const QString &file);
