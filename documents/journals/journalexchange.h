// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

class QObject;
class TcdsTable;
class TDataSet;
class TDbfRecord;
class TDbfTable;
class TfmMagaz;
class TSqliteConnection;
class TUnloadDbf;

// The delivery journals' exchange with other customs workstations: the
// documents of a journal written into the journal's DBF file set (and handed
// to the unload receivers for the four TIR registers), and a journal's DBF
// file pair read back into the journal shown. Main thread.

// The program's temporary folder: "ВременныйКаталог" when it names a folder, else the system's.
DOCUMENTS_EXPORT QString JournalTempFolder();

// True for the master tables TIR_IM, TIR_EK, TIR_TR and TIR_PR.
DOCUMENTS_EXPORT bool IsTirRegister(const QString &table);
// G013 of a TIR register: 1 TIR_IM, 2 TIR_EK, 3 TIR_TR, 4 TIR_PR; empty for any other.
DOCUMENTS_EXPORT QVariant SetTirKindField(const QString &journal);
// True when the file record holds the same journal document as the document's
// current record: PRIL6 and GTD_OUT (its goods and previous documents too) by
// G07, TIR6 by N_MDP and G_LIST_NO, the TIR registers by N_MDP and W_LIST_NO.
DOCUMENTS_EXPORT bool SameJournalDocument(const QString &journal, TDataSet *document, const TDbfTable &table,
                                          const TDbfRecord &record);
// The record to the receivers as `tableName`: StartRecord, every field in
// order, G013 (SetTirKindField of `journal`; empty without one), EndRecord.
DOCUMENTS_EXPORT void WriteUnloadRecord(const TDbfTable &table, const TDbfRecord &record,
                                        const QString &tableName, const QString &journal);
// Deletes the records of `file` that hold the document's current record and
// packs the file when any went (a failed pack is ignored). No file: nothing.
DOCUMENTS_EXPORT void DeleteSameDocuments(const QString &journal, TDataSet *document, TUnloadDbf *file);
// A confirmation with Yes and No and, for a check-box text, a check box set
// from `state` and written back. True for Yes; false when nothing was shown.
DOCUMENTS_EXPORT bool AskWithCheckBox(const QString &question, const QString &checkBox, bool &state,
                                      const QString &caption = QString());

// Writes the selected documents (RecNos of `master`; none: the current one)
// of the journal with their goods rows into the journal's DBF file set.
// Silent: no question, no folder dialog and no final message, the set in the
// temporary folder. `outFolder` receives the folder used. Errors are raised.
DOCUMENTS_EXPORT void UnloadJournalRecords(QObject *sender, TcdsTable *master, TcdsTable *detail,
                                           QString &outFolder, bool silent, const QList<int> &selection);

// The goods file of a journal's master file ("pril6.dbf" -> "PGDS6.DBF"); empty for another name.
DOCUMENTS_EXPORT QString JournalGoodsFileName(const QString &masterFile);
// "Загрузка из электронного вида": a journal's DBF file pair into the journal shown.
DOCUMENTS_EXPORT void LoadJournalDbf(TfmMagaz *window);

// "Архив" > "Выгрузка в архив": the marked (or the current) documents with
// their goods rows into an archive file (.ZRNX) the user names.
DOCUMENTS_EXPORT void UnloadJournalArchive(TfmMagaz *window);
// "Архив" > "Загрузка из архива": an archive file into the journal shown.
DOCUMENTS_EXPORT void LoadJournalArchive(TfmMagaz *window);
// The marked (or the current) documents into the archive database of the file.
DOCUMENTS_EXPORT bool UploadToArchive(TfmMagaz *window, const QString &fileName);
// An archive file by its kind (.ZRNX, .ZRN, .ZRNZ) into the journal shown;
// `ask` confirms the record count first. True when documents were read.
DOCUMENTS_EXPORT bool LoadArchiveFile(TfmMagaz *window, const QString &fileName, bool ask);
DOCUMENTS_EXPORT bool LoadFromArchive(TfmMagaz *window, TSqliteConnection &db, bool ask);
