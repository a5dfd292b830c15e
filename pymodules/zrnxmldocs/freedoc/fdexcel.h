// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/excel/workbookreader.h"
#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/freedoc/freedocxml.h"
#include "services/python/pybridge.h"

#include <QtCore/QString>

#include <functional>

class QWidget;

// Excel sheets as free-form documents: a workbook described step by step to
// a script's converter object that builds the FreeDoc XML, and a sheet
// inserted into the editor as its name's caption and tables. Both follow the
// same rules for empty rows (0 dropped, 1 ending a table, 2 kept) and empty
// cells (a run of empty cells to the row's end joined into one). Main thread.

// The workbook to FreeDoc through the converter (BegProc, addRoot, addNode,
// addDataNode, set_Attr, hasAttr, getMaxLen, parent, EndProc, get_out_ok).
// Answers whether the XML was built; `code` 0 on success, else -1 (no file),
// -10 (no converter), -2 (not a workbook, Excel 5.0/95), -3 (a password),
// -4 (the book did not open), -5 (the converter's get_out_ok was not above 0)
// with its text in `errorText`. The converter's own errors raise.
FREEDOC_EXPORT bool ImportExcelToFreeDoc(const QString &fileName, const TPyObject &converter,
                                         bool writeDefaults, bool joinEmpty, int emptyRowMode, int *code,
                                         QString *errorText);

// One call of the sheet import into the editor.
struct FREEDOC_EXPORT TFdSheetImport
{
    TFreeDocHost &Host;
    TRVInserter &At;
    int EmptyRowMode = 0;     // "ФД.Excel_Строка"
    bool JoinEmpty = true;    // "ФД.Excel_Ячейки"
    bool EmptySheets = false; // "ФД.Excel_ЛистыКниги" = 2
    bool ParagraphAfter = true;
};

// Inserts the sheet at the insertion point: its name as a table caption, then
// a table per group of rows; true when anything was inserted.
FREEDOC_EXPORT bool ImportSheetToEditor(const TWorkbookGrid &grid, const QString &sheetName,
                                        TFdSheetImport &call);
// One cell's text into an emptied table cell (its font and horizontal alignment).
FREEDOC_EXPORT void ImportCellToEditor(const TWorkbookCell &cell, TFreeDocHost &host, TRVInserter &at);
// A text as paragraphs: alignment 0 left, 1 right, 2 centre (in cells); font
// flags bit 0 bold, bit 1 italic; a title of up to 250 characters becomes one
// caption (style 2, paragraph 5, tag "TableCaption" and the table counter) or
// title (style 1, paragraph 3) item.
FREEDOC_EXPORT void AddImportedText(const QString &text, bool inCellOrCaption, bool title, int alignment,
                                    int fontFlags, TFreeDocHost &host, TRVInserter &at);
FREEDOC_EXPORT void AddEmptyParagraph(TRVInserter &at);

// The sheet's name as the import writes it: control characters out, tabs as
// spaces, line breaks flattened, trimmed.
FREEDOC_EXPORT QString FdSheetCaption(const QString &name);
// A sheet of the workbook that the import passes over: "XLR_NoRangeSheet" in any case.
FREEDOC_EXPORT bool FdIsNoRangeSheet(const QString &name);
// A text wrapped into lines of at most `width` characters, broken after a tab, a space or a hyphen.
FREEDOC_EXPORT QStringList FdWrapText(const QString &text, int width);

// The question "Защита книги" / "Пароль" (a masked entry) for a protected
// workbook; false when cancelled. Tests put their answer here.
using TFdPasswordPrompt = std::function<bool(QWidget *parent, const QString &fileName, QString *password)>;
FREEDOC_EXPORT TFdPasswordPrompt &FreeDocPasswordPrompt();
