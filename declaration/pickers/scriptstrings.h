// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// The text helpers of the script package (gtd.xmlmap.strutils), checked as
// the other calls of gtdscripts.h: a Python error passes on as EPythonError,
// an answer of the wrong shape raises EGtdAnswerError. Main thread.

// splitstr(text, width): the text cut into lines no longer than the width.
DECLARATION_EXPORT QStringList ScriptSplitText(const QString &text, int width);
// chk_mask(mask, code): the code matches the mask.
DECLARATION_EXPORT bool ScriptCheckMask(const QString &mask, const QString &code);
