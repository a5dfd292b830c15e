// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QString>

struct TFieldLines;

// The customs office chosen last (CODE, KODT, NAMT, ADR_DOST, TEL_DOST,
// ADRTAM of `Ktam`); the declaration windows read them right after a choice.
REFERENCE_EXPORT extern QString LastKtamCode;
REFERENCE_EXPORT extern QString LastKtamKodt;
REFERENCE_EXPORT extern QString LastKtamName;
REFERENCE_EXPORT extern QString LastKtamDeliveryAddress;
REFERENCE_EXPORT extern QString LastKtamDeliveryPhone;
REFERENCE_EXPORT extern QString LastKtamAddress;

// NAMT of the office with the code valid on the day of `date` (from DBEGIN,
// up to and with DATAS when set); `defaultName` when there is none.
REFERENCE_EXPORT QString GetCustomsOfficeName(const QString &code, const QString &defaultName,
                                              const QDateTime &date);
// True when at least one office with the code is valid on the day of `date`.
REFERENCE_EXPORT bool KtamCodeValid(const QString &code, const QDateTime &date);
// Makes the office (CODE, DBEGIN) current in `Ktam`, keeps it in the LastKtam
// values and, when `list` is given, merges its fields into it (NAME=value,
// names in capitals). False, with nothing changed, when it is not there.
REFERENCE_EXPORT bool LoadKtamRecord(const QString &code, TFieldLines *list, const QDate &begin);
