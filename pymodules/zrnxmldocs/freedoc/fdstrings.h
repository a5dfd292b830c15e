// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QString>

#include <cstdint>

// The free-form editor's small string and flag routines. Pure functions.

// Every `a` in the text becomes `b`; the number replaced (0 for an empty text).
FREEDOC_EXPORT int FdReplaceChar(QString &text, QChar a, QChar b);
// Every run of characters of `set` becomes one `c`.
FREEDOC_EXPORT void ReplaceCharRuns(QString &text, const QString &set, QChar c);
// The text without any `c` (empty when nothing remains).
FREEDOC_EXPORT QString FdRemoveChar(const QString &text, QChar c);
FREEDOC_EXPORT QString FdLeft(const QString &text, int n);
FREEDOC_EXPORT QString FdRight(const QString &text, int n);
FREEDOC_EXPORT bool FdTestFlag(std::uint32_t flags, int bit);
FREEDOC_EXPORT std::uint32_t FdSetFlag(std::uint32_t flags, int bit);
FREEDOC_EXPORT std::uint32_t FdClearFlag(std::uint32_t flags, int bit);

// The editor's search options of a find dialog's options.
enum TFdFindOption : unsigned { fdfoMatchCase = 1, fdfoDown = 2, fdfoWholeWord = 4 };
enum TFdSearchOption : unsigned { fdsoMatchCase = 1, fdsoDown = 2, fdsoWholeWord = 4 };
FREEDOC_EXPORT unsigned FdSearchOptions(unsigned findOptions);
