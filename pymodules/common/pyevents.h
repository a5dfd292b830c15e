// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

// The event object the scripts call back, and the conversions between script
// values and the program's values that the windows of the extension modules
// share. Main thread.

// A native object a script calls back: run(event_name, event_data) reaches
// the handler and answers its result; True when there is no handler. Handed
// to the scripts through PyWrapObject; the scripts own it.
class PYMODULES_EXPORT TPyEvent : public QObject
{
    Q_OBJECT

public:
    using THandler = std::function<bool(const QString &eventName, const QVariant &eventData)>;
    explicit TPyEvent(THandler handler = {}) : m_handler(std::move(handler)) {}

    Q_INVOKABLE bool run(const QString &event_name, const QVariant &event_data);

private:
    THandler m_handler;
};

// A new TPyEvent on the handler, wrapped for the scripts (owned by Python), as
// a variant holding the Python object; None without a module wrapper.
PYMODULES_EXPORT QVariant CreatePyEventVariant(TPyEvent::THandler handler);

// "true" or "false".
PYMODULES_EXPORT QString BoolToText(bool value);
// "Да" for "true" or "1", "Нет" for "false" or "0", empty otherwise (compared exactly).
PYMODULES_EXPORT QString TextToYesNo(const QString &text);
// name=value lines from a mapping's items(), in order: each value's text under
// its key's text; an empty value removes the name. Python errors propagate.
PYMODULES_EXPORT QStringList PyDictToStrings(const TPyObject &mapping);
// The script value as a date-time: null for None and for an empty text; a
// date, a date-time or a day number (days since 30.12.1899) as it stands.
// Never raises: any other value shows "PyVarToDate " with the reason and
// answers null.
PYMODULES_EXPORT QDateTime PyVarToDate(const QVariant &value);
// 1 January 2008 at the time's hour, minute and second (read as attributes);
// null for None. Python errors propagate.
PYMODULES_EXPORT QDateTime PyTimeToDateTime(const TPyObject &time);
// First character upper case, the rest lower case.
PYMODULES_EXPORT QString CapitalizeText(const QString &text);
// The caption of the schema fact of that name (letter case ignored), else the
// name; WideDisplayNameOf leaves the letters as they are, DisplayNameOf
// capitalises.
PYMODULES_EXPORT QString WideDisplayNameOf(const QString &name);
PYMODULES_EXPORT QString DisplayNameOf(const QString &name);
// The value of `name` in name=value lines, or `defaultValue` when absent.
PYMODULES_EXPORT QString ValueByName(const QStringList &lines, const QString &name,
                                     const QString &defaultValue = QString());

// Script objects' members as the windows' protocols name them: a "read"
// member is taken as an attribute value, every other member is called. Python
// errors propagate as EPythonError.
PYMODULES_EXPORT TPyObject PyReadMember(const TPyObject &object, const QString &name);
PYMODULES_EXPORT TPyObject PyCallMember(const TPyObject &object, const QString &name,
                                        const QVariantList &args = {});
