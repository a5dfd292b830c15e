// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <memory>

// The small answers the payment and unload scripts ask of the host: the
// calculation conditions of the declaration type, the payment rules, the
// program settings that steer rounding and output, field settings,
// coefficients and preferences. Every method reads the current declaration
// of `dm` or the program settings at the moment of the call and writes
// nothing. Main thread only (the scripts run on it).
class CALC_EXPORT TPyFields
{
public:
    // The published methods by name, with their argument formats ("i"
    // integer, "s" text, "O" a date); each call goes to this object, which
    // the methods keep alive (shared).
    static QList<TPyHostMethod> Published(const std::shared_ptr<TPyFields> &self);
    static QStringList MethodNames();
};

// _system.get_field_config(): a new TPyFields wrapped as a Python object
// that owns it. Safe to call more than once.
CALC_EXPORT void InstallPyFields();
