// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TcdsTable;
class TDataSet;
class TField;

// The seven journal pages of the list window "Журналы по доставке" and the
// moves between a journal document and the declaration open in the
// declaration module: the document filled from the declaration, and the
// declaration filled from the document. Every assignment sets a field from a
// text only when it differs (an empty text clears it). Main thread.

inline constexpr int JournalPageCount = 7;

// The combo box text of a page ("" outside 0 to 6).
DOCUMENTS_EXPORT QString JournalPageCaption(int page);
// The master and goods tables of a page in dmDeliveryLogs (null outside 0 to 6
// or without the module).
DOCUMENTS_EXPORT TcdsTable *JournalMasterTable(int page);
DOCUMENTS_EXPORT TcdsTable *JournalGoodsTable(int page);
// The field-settings type of a page's new records: 3001 for page 0, 3002 + page else.
DOCUMENTS_EXPORT int JournalSettingsType(int page);
// The page of a journal table by its name ("PRIL6", "TIR_EK_D", "GDS_OUT" ...); -1 for another.
DOCUMENTS_EXPORT int JournalPageOfTable(const TDataSet *table);

// "ТР" under condition 4, else "ИМ" under condition 1, else "ЭК" under
// condition 2; empty with none of them.
DOCUMENTS_EXPORT QString JournalDirectionMark();

// The carnet of the declaration's first box-44 row of group "02": its G442
// without blanks, 8 digits into `number`, or 2 letters and 8 digits into
// `letters` and `number`; any other text changes nothing. `date` (when given)
// takes G443 when set. True when the number was taken.
DOCUMENTS_EXPORT bool FillTirCarnetFromDecl(TField *number, TField *date, TField *letters);

// The current master record of the page's journal from the declaration.
DOCUMENTS_EXPORT void FillJournalFromDecl(int page, TDataSet *master);
// The current goods row of the page's journal from the current goods item;
// for page 0 also the master's transport, for page 6 the row's previous
// documents (`previous`, the BDC_OUT rows of the row, replaced).
DOCUMENTS_EXPORT void FillJournalGoodsFromDecl(int page, TDataSet *master, TDataSet *goods,
                                               TcdsTable *previous = nullptr);

// The parts of a comma-separated list, each trimmed, empty ones dropped.
DOCUMENTS_EXPORT QStringList JournalListParts(const QString &numbers);
// A transport row (DECL_DKD) of the declaration per number, unless one of that
// group and number is there.
DOCUMENTS_EXPORT void AddDeclTransportRows(const QString &group, const QString &numbers, const QString &kind);
// A box-44 row of group "02" of the goods item per number (found by the number
// or appended).
DOCUMENTS_EXPORT void AddGoodsTransportDocs(const QString &numbers, int goodsNumber);
// Under condition 7 the fixed list of fields by name from the journal's master
// into the declaration (a missing must-exist field raises); false otherwise.
DOCUMENTS_EXPORT bool FillDeclFromJournalByName(TDataSet *master);
// The declaration's main record from the page's journal document.
DOCUMENTS_EXPORT void FillDeclFromJournal(int page, TDataSet *master);
// The current goods item from the page's goods row, posted; then the rows of
// other tables that follow it (transport, box 44, box 40 from `previous`, the
// goods row's BDC_OUT rows on page 6).
DOCUMENTS_EXPORT void FillGoodsFromJournal(int page, TDataSet *master, TDataSet *goods, TDataSet *previous);

// The document's goods replace the declaration's goods items, in one
// transaction: on any error the declaration is as it was (the error raised
// again). Raises "Внимание! В выбранном Вами документе отсутствуют товары."
// for a document without goods, "Не открыта декларация для экспорта
// данных." without a declaration. Then the supplement texts are made again.
DOCUMENTS_EXPORT void ExportJournalToDecl(int page, TDataSet *master, TDataSet *goods);
