// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vehicle cards delivered as DBF files: to the customs workstation
// (DBRCRDTS.DBF, AVTOMOVE.DBF and PSM.DBF of the declaration unload set,
// made in the temporary folder for the unload receivers) and to the broker's
// vehicle workstation (DAVTODKD.DBF, DDKDTS.DBF, DPEREVOZ.DBF in a folder
// the user chooses). Main thread.

#include "documents/documents_global.h"

#include <QtCore/QString>

class TcdsTable;
class TfmCardTs;
class TUnloadDbf;

// "Выгрузка карточки тр. средства" of the card window (null: form mode).
DOCUMENTS_EXPORT void ExportCardsForCustoms(TfmCardTs *window);
// "Выгрузка файлов для АРМ Брокер-АВТО".
DOCUMENTS_EXPORT void ExportCardsForBroker(TfmCardTs *window);

// The current card as one record of an open member of the unload set, told to the receivers.
DOCUMENTS_EXPORT void WriteCardRecord(const QString &fileName, TcdsTable *cards);
// Every card of every goods item, goods list and cards from first to last.
DOCUMENTS_EXPORT void WriteAllCards(const QString &fileName, TcdsTable *cards);
// Every card of the declaration as the table shows them, the goods list on each card's item.
DOCUMENTS_EXPORT void WriteShownCards(const QString &fileName, TcdsTable *cards);

// The number the last confirmed number prompt gave in this run of the program.
DOCUMENTS_EXPORT QString &LastCardExportNumber();
// Where the customs workstation's files are made: the temporary folder of the settings.
DOCUMENTS_EXPORT QString CardExportTempFolder();
// The folder text of the folder dialog: its first part before ";", with a trailing separator.
DOCUMENTS_EXPORT QString CardExportFolder(const QString &chosen);
// The DPEREVOZ.DBF key of a person: FAM+IMA+OTC+NUM_DOC, each padded to its field's width.
DOCUMENTS_EXPORT QString CardPersonKey(const TUnloadDbf &persons, const QString &fam, const QString &ima,
                                       const QString &otc, const QString &numDoc);
