// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

class TDataSet;

// Services of subsystems that the declaration model calls but that are built
// elsewhere, later. Each answers through a handler that its subsystem installs
// when it starts (tests install fakes); until then it gives the "none" answer
// stated below and writes one line to the host log on its first use, so that
// a missing subsystem is visible. Every setter returns the previous handler.
// Main thread only.

// The nomenclature version identifier valid on a date (commodity
// nomenclature). None: an empty identifier.
using TTnvedVersionForDate = std::function<QString(bool silent, const QDate &date)>;
DECLARATION_EXPORT TTnvedVersionForDate SetTnvedVersionForDateHandler(TTnvedVersionForDate handler);
DECLARATION_EXPORT QString GetTnvedVersionForDate(bool silent, const QDate &date);

// True when the scripts report the declaration as stored in the current
// transit format (print texts and report documents). None: false.
using TCheckEEC = std::function<bool(const QString &nd)>;
DECLARATION_EXPORT TCheckEEC SetCheckEECHandler(TCheckEEC handler);
DECLARATION_EXPORT bool CheckEEC(const QString &nd);

// The scripts convert a transit declaration's XML parts to the current
// format; answers false (nothing converted) without a handler.
using TConvertTransitToEEC = std::function<void(const QString &nd)>;
DECLARATION_EXPORT TConvertTransitToEEC SetConvertTransitToEECHandler(TConvertTransitToEEC handler);
DECLARATION_EXPORT bool ConvertTransitToEEC(const QString &nd);
