// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// Name=value access to a string list, as the host's lists behave: the name is
// the part before the first "=", names compare without regard to letter case,
// reading an absent name gives empty text and setting an empty value removes
// the line. Any thread, one list per thread.

SERVICES_EXPORT QString NameOfItem(const QString &item);  // empty without "="
SERVICES_EXPORT QString ValueOfItem(const QString &item); // empty without "="
// The first item with that name, or -1.
SERVICES_EXPORT int IndexOfName(const QStringList &list, const QString &name);
SERVICES_EXPORT QString ListValue(const QStringList &list, const QString &name);
// Replaces the value of the first item with that name or appends the item; an
// empty value removes it instead.
SERVICES_EXPORT void SetListValue(QStringList &list, const QString &name, const QString &value);
// The items joined by CR LF, and the reverse (a final line break adds no item).
SERVICES_EXPORT QString ListText(const QStringList &list);
SERVICES_EXPORT QStringList TextToList(const QString &text);
