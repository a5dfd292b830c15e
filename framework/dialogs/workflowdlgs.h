// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QString>

// The ready-made questions and notices of the declaration work. Each builds a
// task dialog through the task-dialog service and turns the pressed button
// into its result; when the service is missing or nothing could be shown it
// answers the fallback named at the function. Main thread.

// Remembered answers in "<profile>\Вопросы".
inline constexpr auto kListLimitQuestion = "{FAB756FB-16A9-482C-9D69-36108A16CB7F}";
inline constexpr auto kCharacteristicsQuestion = "{D4482C95-C334-46DF-ADD9-7AD0F2A60179}";
inline constexpr auto kWindows7Question = "{F174501F-80DB-42D8-AB95-038870ED8C34}";

// "КВТ", "Л.С." or empty; the current text for Cancel (fallback).
FRAMEWORK_EXPORT QString AskPowerUnit(const QString &current);
// 8 base rates, 6 view rates, 7 go on, 2 leave (fallback).
FRAMEWORK_EXPORT int AskRatesBeforeCalc(const QString &text);
// 6, 7 or 2 (fallback).
FRAMEWORK_EXPORT int AskPreferenceDocuments();
// 6, 7 or 2 (fallback).
FRAMEWORK_EXPORT int AskWriteTnvedExtraInfo(int goodsItem, const QString &code);
// 1 (fallback) or 9 for the program settings.
FRAMEWORK_EXPORT int ShowDeclarationNotInList();
// 1 or 9; 2 when remembered (fallback).
FRAMEWORK_EXPORT int NotifyListLimit(int count);
// 6 skip, 8 skip all, 2 cancel (fallback).
FRAMEWORK_EXPORT int AskLockedDeclaration(const QString &number, const QString &caption);
// True for Yes (afterRelease: the second radio button); false for No (fallback).
FRAMEWORK_EXPORT bool AskKdtReleaseStage(const QString &text, bool &afterRelease);
// True for Yes (loadAll: the check box); false for No (fallback).
FRAMEWORK_EXPORT bool AskLoadAllCharacteristics(const QString &text, bool &loadAll);
FRAMEWORK_EXPORT void NotifyWindows7Support();
