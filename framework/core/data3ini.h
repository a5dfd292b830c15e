// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/core/inifile.h"
#include "framework/framework_global.h"

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QWidget;

// The per-user settings file "Data3.ini" in the work folder, shared by the
// host, module files, scripts and child processes: window and dialog
// placements, grid layouts, recent-item lists and small choices. Callers make
// a TData3Ini, use it and drop it at once; every write reaches the file
// immediately. Main thread.

// The program's own INI class: typed reads and writes over TIniFile.
class FRAMEWORK_EXPORT TZRNIniFile : public TIniFile
{
public:
    using TIniFile::TIniFile;

    int ReadInt(const QString &section, const QString &key, int defaultValue) const;
    void WriteInt(const QString &section, const QString &key, int value);
    // "Да" / "Нет"; a read is true exactly for "Да" (any other text is false).
    bool ReadYesNo(const QString &section, const QString &key, bool defaultValue) const;
    void WriteYesNo(const QString &section, const QString &key, bool value);
    // prefix + "_Count" and "<prefix>_Item<i>" from 0; at most `maximum` items
    // when it is above 0. Items of an earlier, longer list stay in the file
    // (they are not read back because the count says so).
    void WriteStrings(const QString &section, const QString &prefix, int maximum, const QStringList &list);
    void ReadStrings(const QString &section, const QString &prefix, QStringList &list) const;
    // "Form_State" (2 maximized, else 0), "Form_Left", "Form_Top", "Form_Width",
    // "Form_Height" of the restored rectangle, and "Form_Color".
    void WriteFormPlacement(const QString &section, const QWidget *form);
    // Restores the placement within the form's screen, never at a negative
    // position; dialogs and tool windows keep their designed size; a minimized
    // state is never restored; an MDI child follows the state of the others
    // when one of them is active.
    void ReadFormPlacement(const QString &section, QWidget *form) const;
    TIniFile *AsIniFile() { return this; }
};

// A stored window size made sane: each side at least `minimum` and the form's
// own minimum, and at most the screen's (the screen wins when they clash).
FRAMEWORK_EXPORT QSize BoundFormSize(const QSize &stored, const QWidget *form, const QSize &minimum,
                                     const QSize &screen);
// The least size a stored placement gives a form.
inline constexpr int MinimumFormWidth = 100;
inline constexpr int MinimumFormHeight = 50;

// "Data3.ini" (or another file name) in the work folder; the folder is made
// when it is missing. A missing file reads as empty.
class FRAMEWORK_EXPORT TData3Ini : public TZRNIniFile
{
public:
    explicit TData3Ini(const QString &fileName = QStringLiteral("Data3.ini"));
};

// The work folder with a trailing separator: "ZRN_WORDDIR" when `useEnvironment`
// and it is set; else the host's work folder (installed by the host once its
// paths service exists); else the user's default work folder
// ($XDG_DATA_HOME/decldesk/config/).
FRAMEWORK_EXPORT QString GetWorkDir(bool useEnvironment);
// The host's answer for GetWorkDir (its paths service); an empty function
// removes it. Returns the previous one. Main thread.
using TWorkDirProvider = std::function<QString()>;
FRAMEWORK_EXPORT TWorkDirProvider SetHostWorkDirProvider(TWorkDirProvider provider);

// One-shot routines on "Data3.ini".
FRAMEWORK_EXPORT void WriteData3String(const QString &section, const QString &key, const QString &value);
FRAMEWORK_EXPORT QString ReadData3String(const QString &section, const QString &key,
                                         const QString &defaultValue);
FRAMEWORK_EXPORT void WriteData3Integer(const QString &section, const QString &key, int value);
FRAMEWORK_EXPORT int ReadData3Integer(const QString &section, const QString &key, int defaultValue);
FRAMEWORK_EXPORT void WriteData3Strings(const QString &section, const QString &prefix,
                                        const QStringList &list);
FRAMEWORK_EXPORT void ReadData3Strings(const QString &section, const QString &prefix, QStringList &list);
