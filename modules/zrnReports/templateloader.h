// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/zrn_reportintf.h"

class TcdsTable;
class TField;
class TfrxReport;

namespace zrnreports {

// The module-wide quiet flag: no word about a user blank made for the user,
// and the host opens no PDF an export wrote.
bool &ReportsQuiet();

// Where a report document's template comes from: its template file, or the
// user's blank of its blank type in the table of blanks (made from the
// program's sample at the first print), with the program's own template laid
// over it and written back. Errors are raised with the user's texts.
bool LoadTemplateFromField(TField *field, TfrxReport &report);
bool SaveTemplateToField(TcdsTable *table, TField *field, const TfrxReport &report);
bool LoadTemplateFromFile(TfrxReport &report, IZRNReport *document);
bool LoadDocumentTemplate(TfrxReport &report, IZRNReport *document, bool blank);
bool ApplyProgramTemplate(TfrxReport &report, IZRNReport *document);
// Writes the designed template into the user's blank the document prints on;
// false when the document has no blank or the user has none chosen.
bool SaveEditedBlank(const TfrxReport &report, IZRNReport *document, bool blank);
bool IsCopyNumbering(IZRNReport *document, bool blank);

} // namespace zrnreports
