// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

// A Name=Value list of command-line switches: names compare without regard to
// case, items keep their insertion order. Setting a name again replaces its
// value; setting it to an empty value removes it.
class SERVICES_EXPORT TSwitchList
{
public:
    void SetValue(const QString &name, const QString &value);
    QString Value(const QString &name) const;   // empty when the name is absent
    int IndexOfName(const QString &name) const; // -1 when absent
    int Count() const { return static_cast<int>(m_items.size()); }
    QString Name(int index) const { return m_items.at(index).first; }
    QString ValueFromIndex(int index) const { return m_items.at(index).second; }
    void Clear() { m_items.clear(); }

private:
    QList<QPair<QString, QString>> m_items;
};

// Fills `list` from `params` (the program path not included): each parameter
// that begins with "-" becomes a lower-cased name; a "--" switch that is not
// last takes the next parameter as its value (that one is still examined in its
// own turn), every other switch gets the value "_".
SERVICES_EXPORT void ParseCommandLine(const QStringList &params, TSwitchList &list);

// The process-wide switch list, filled from the program's parameters when the
// library is loaded, before any other code asks for it. Read-only afterwards.
SERVICES_EXPORT const TSwitchList &CommandLineSwitches();

// The program's parameters as given, the program path excluded.
SERVICES_EXPORT QStringList ProgramParams();

// Replaces the program's parameters and reads them again (switch list and the
// host log level); for a host that is handed its arguments, and for tests.
// Main thread, before other threads read the switches.
SERVICES_EXPORT void SetProgramParams(const QStringList &params);

// True when the switch list holds "-" + name or "--" + name; `name` is given
// without dashes ("reg_ti") and in any case.
SERVICES_EXPORT bool HasSwitch(const QString &name);

// True when one of the program's parameters equals `text` exactly, with case
// and with its dashes or slash ("--nocef", "/v").
SERVICES_EXPORT bool HasParam(const QString &text);
