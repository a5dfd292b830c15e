// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// Version texts of the program and of loaded module files. There are no
// version resources on this system: the version record and the string table
// ("FileVersion", "ProductVersion", "ProductName", "InternalName",
// "FileDescription", "Revision", "LegalCopyright", "OriginalFilename") are
// generated from the build's project version, and a file carries them when it
// is an executable or library of this build (the program, its libraries, the
// module files and extension modules in the program's folders). Any thread.

struct TVersionRecord
{
    quint16 major = 0;
    quint16 minor = 0;
    quint16 release = 0;
    quint16 build = 0;

    friend bool operator==(const TVersionRecord &, const TVersionRecord &) = default;
};

// The full path of the loaded module of that name ("zrnmail", "zrnmail.so";
// the letter case is ignored); of the program itself for an empty name;
// empty when no such module is loaded.
FRAMEWORK_EXPORT QString GetModuleFileNameOf(const QString &moduleName);
// The key's text from the module's version strings; empty when missing.
FRAMEWORK_EXPORT QString GetModuleVersionString(const QString &moduleName, const QString &key);
// "FileVersion" of the module, or "0.0.0.0".
FRAMEWORK_EXPORT QString GetModuleFileVersion(const QString &moduleName);
// The version record of a file; false when the file is missing or carries no version.
FRAMEWORK_EXPORT bool GetFileVersionRecord(const QString &file, TVersionRecord &version);

// "%d.%d.%.2d.%.2d" (major, minor, release, build).
FRAMEWORK_EXPORT QString FormatVersion(const TVersionRecord &version);
// Up to four numbers separated by "."; missing parts 0; all 0 for a text that
// cannot be read.
FRAMEWORK_EXPORT TVersionRecord ParseVersion(const QString &text);
// "%.2d.%.2d" of release and build.
FRAMEWORK_EXPORT QString FormatDayMonth(const TVersionRecord &version);

// FormatVersion / FormatDayMonth of the program file's version, or "N/A".
FRAMEWORK_EXPORT QString GetProgramVersion();
FRAMEWORK_EXPORT QString GetProgramBuild();
FRAMEWORK_EXPORT QString GetProgramVersionString(const QString &key);
FRAMEWORK_EXPORT QString GetProgramRevision();    // "Revision"
FRAMEWORK_EXPORT QString GetProgramLegalNotice(); // "LegalCopyright"

FRAMEWORK_EXPORT QString JoinWideStrings(const QString &separator, const QStringList &list);
