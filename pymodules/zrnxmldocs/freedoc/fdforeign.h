// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QMimeData;
class QTextDocument;
class TfmFreeDoc;
class TFreeDocHost;

// Text from outside (the clipboard, a drop, Word and RTF files, the blocks of
// the file labels): loaded into a hidden buffer editor as it is, converted
// item by item into the document's own styles (base text, bold and italic
// before version 9, titles, table captions, tables with plain cells, file
// labels), then inserted at the caret with the rules of the tables, captions
// and blocks. On the clipboard the document's own format is FreeDoc XML under
// FreeDocMimeType; HTML takes the place of RTF. Main thread.

inline constexpr const char *FreeDocMimeType = "application/x-decldesk-freedoc";

// How converted content is put in: 0 normal, 1 a pasted table merged into the
// target table, 2 the selected cells filled, 3 nested, 4 tables as text.
enum : int { fdimNormal = 0, fdimMerge = 1, fdimFill = 2, fdimNested = 3, fdimTablesAsText = 4 };

// The conversion settings of the window ("ФД.WinWord_...").
struct FREEDOC_EXPORT TFdConvertSettings
{
    int Tables = 0; // 0 nested tables merged into the outer grid, else the separator
    int LineBreaks = 0;
    int Bullet = '*';
    int BulletIndent = 0;
    int LevelIndent = 32;
    int TextIndent = 32;
    bool Titles = true;
    int FormatVersion = 9;
};
FREEDOC_EXPORT TFdConvertSettings FdConvertSettingsOf(TfmFreeDoc *window);

// A hidden editor beside the main one with a copy of its style table (or `style`); nothing recorded to undo.
FREEDOC_EXPORT TRichViewEdit *NewBufferEditor(TRichViewEdit *main, const TRVStyle *style, bool editable);
// The buffer cleared with the main editor's style table.
FREEDOC_EXPORT TRichViewEdit *PrepareBuffer(TRichViewEdit *main, TRichViewEdit *buffer);
// The first style equal to style `index` with that font style (alignment); added when missing.
FREEDOC_EXPORT int FindTextStyleLike(TRVStyle &styles, int index, bool bold, bool italic);
FREEDOC_EXPORT int FindParaStyleLike(TRVStyle &styles, int index, Qt::Alignment alignment);

// Converts the items first..last (-1: to the end) of `source` (a buffer, or one cell of it with
// `sourceCell`) into the document's model at `at`. Labels stay labels when `labelsOn` and their
// tag starts with `labelPrefix` (any tag without a prefix). False when nothing was inserted.
FREEDOC_EXPORT bool ConvertForeignItems(TFreeDocHost &host, QTextDocument *source, TRVInserter &at,
                                        const QString &labelPrefix, bool labelsOn, int first, int last,
                                        const TFdConvertSettings &settings, bool inCell, bool tablesAsText);

// The content of `view` converted and inserted at the caret of the window's editor (`mode`
// above; `noCover`: no busy cover). False when nothing went in; the document is then as it was.
FREEDOC_EXPORT bool InsertForeignContent(TfmFreeDoc *window, TRichViewEdit *view, const QString &labelPrefix,
                                         bool labelsOn, int mode, bool noCover);
// The same without the tables' rules.
FREEDOC_EXPORT bool InsertConvertedContent(TfmFreeDoc *window, TRichViewEdit *view,
                                           const QString &labelPrefix, bool labelsOn, bool noCover);
// The clipboard through the buffer RVE1: the document's own format or HTML with bit 0 of the
// flags, else plain text.
FREEDOC_EXPORT bool PasteThroughBuffer(TfmFreeDoc *window, int pasteFlags);
// The same for given data (a drop, the middle button); plain text when the buffer path fails.
FREEDOC_EXPORT bool InsertMimeData(TfmFreeDoc *window, const QMimeData *data, int pasteFlags);
// The selection of the editor in the document's own format (and as HTML and text).
FREEDOC_EXPORT QMimeData *FreeDocMimeData(TfmFreeDoc *window, const QTextCursor &selection);

// The blocks of the file labels in a new order (name=value entries named by the labels'
// checkpoints); one undo step; a failure leaves the document as it was. False on failure.
FREEDOC_EXPORT bool RebuildInLabelOrder(TfmFreeDoc *window, const QStringList &newOrder,
                                        const QStringList &currentOrder);
// Test seam: a step of the rebuild that fails (the number of blocks moved before it).
FREEDOC_EXPORT int &RebuildFailAfterForTests();

// Word documents through LibreOffice (no shell, a private folder, a time limit):
// 0 done, -1 no source file, -2 the converter is missing or does not start,
// -3 it reported an error (errorText), -4 another failure (it hung and was stopped).
FREEDOC_EXPORT int WordToRtf(const QString &source, const QString &target, QString *errorText,
                             int timeoutMs = 180000);
// -1 no such file, 1 it begins with "{\rtf" (case aside), else 0.
FREEDOC_EXPORT int IsRtfFile(const QString &name);
// The converter is installed.
FREEDOC_EXPORT bool WordCanConvert();
FREEDOC_EXPORT QString ShortPathName(const QString &name);
FREEDOC_EXPORT int CountTables(QTextDocument *document);
