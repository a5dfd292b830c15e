// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"

#include <QtCore/QString>

// The free-form editor's own reader of Word 2007 and later documents
// (.docx): the package's parts read from its ZIP entries (nothing is
// extracted), parsed with QXmlStreamReader, into an editor's items: runs with
// their bold, italic, size and font as text styles, paragraph alignment,
// tabs, numbering as list markers, titles (heading styles), tables with
// column spans (gridSpan) and vertical merges (vMerge), tables nested in
// cells. The same rules as the default controller's converter. Main thread.

struct FREEDOC_EXPORT TFdDocxOptions
{
    bool Titles = true;   // "ФД.WinWord_ОпознованиеЗаголовка"
    int Bullet = 42;      // "ФД.WinWord_Маркер"
    int BulletIndent = 0; // "ФД.WinWord_ОтступМаркера"
    int LevelIndent = 32; // "ФД.WinWord_ОтступУровня"
    int TextIndent = 32;  // "ФД.WinWord_ОтступТекста"
};

// Reads the document into the editor (its content replaced); false with the
// reason in `error` for a file that is no Word 2007 document.
FREEDOC_EXPORT bool ReadDocxIntoEditor(const QString &fileName, TRichViewEdit *editor,
                                       const TFdDocxOptions &options, QString *error);
