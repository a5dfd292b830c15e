// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/errorlog.h"

#include "services/python/pybridge.h"

// Passes the host's append, clear and read calls on to the scripts' errorlog object, looked up
// anew for each call, so no reference is kept here.
static TPyObject ScriptErrorLog()
{
    return TPyObject::import(QStringLiteral("gtd.errors")).attr(QStringLiteral("errorlog"));
}

void ErrorLogAppend(const QString &text)
{
    ScriptErrorLog().callMethod(QStringLiteral("append"), {text});
}

void ErrorLogClear()
{
    ScriptErrorLog().callMethod(QStringLiteral("clear"));
}

QString ErrorLogText()
{
    return ScriptErrorLog().callMethod(QStringLiteral("get_string")).str();
}
