// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

// Routines of neighbouring subsystems that the settings dialog calls: the
// customs offices of the reference data and the box-44 document kinds of the
// declaration windows. The subsystem that owns a routine installs it (each
// setter returns the previous one); calling one that nobody installed throws
// EZRNError saying it is not available. Main thread.

// The name of the customs office `code` valid on `date`, or `defaultText`
// when there is none.
using TCustomsOfficeName =
    std::function<QString(const QString &code, const QString &defaultText, const QDate &date)>;
SERVICES_EXPORT TCustomsOfficeName SetCustomsOfficeNameRoutine(TCustomsOfficeName routine);
SERVICES_EXPORT QString GetCustomsOfficeName(const QString &code, const QString &defaultText,
                                             const QDate &date);

// Lets the user choose a customs office under `caption`, starting at
// `currentCode`, among those valid on `date`; true with the chosen code and
// name when chosen.
using TSelectKtam = std::function<bool(const QString &caption, const QString &currentCode, const QDate &date,
                                       QString *code, QString *name)>;
SERVICES_EXPORT TSelectKtam SetSelectKtamRoutine(TSelectKtam routine);
SERVICES_EXPORT bool SelectKtam(const QString &caption, const QString &currentCode, const QDate &date,
                                QString *code, QString *name);

// Shows the code selection "Выбор кодов видов док. гр.44" over the document
// kinds beginning with `prefix`, the codes contained in `codes` ticked; true
// when confirmed, `codes` then holding the ticked codes joined by ", ".
using TLoadG44SignInfo = std::function<bool(QString &codes, const QString &prefix)>;
SERVICES_EXPORT TLoadG44SignInfo SetLoadG44SignInfoRoutine(TLoadG44SignInfo routine);
// The declaration's pickers install their LoadG44SignInfo at start; without
// it AskG44SignInfo says the book is not available.
SERVICES_EXPORT bool AskG44SignInfo(QString &codes, const QString &prefix);
