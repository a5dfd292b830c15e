// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <vector>

class TDataSet;
class TcdsTable;

// The state an adjustment declaration starts from and the copies made of it.
// The state before adjustment NPP is the declaration for NPP 1 and
// adjustment NPP - 1 for later ones (header, goods items, boxes 47 and B);
// the other boxes always come from the declaration. Boxes a new adjustment
// does not hold yet are copied the moment they are first changed
// (ApplyKDTBoxToItems). Every copy runs with the data module's loading flag
// set; database errors propagate. Main thread only.

// The data sets of a table's previous state: the module's own current
// records (never freed) or rows read for the key (owned here).
struct DOCUMENTS_EXPORT TKdtPreviousState
{
    QList<TDataSet *> Sets;
    std::vector<std::unique_ptr<TDataSet>> Owned;
    bool FromDeclaration = false; // the declaration is the source (the first adjustment, or a goods box)
};
// G32 0 or below: all goods items. False when the table has no previous state.
DOCUMENTS_EXPORT bool GetPreviousStateTables(TcdsTable *table, int g32, TKdtPreviousState &state);

// Copies the fields of the sources' current records into the target's
// current record: empty fields take the source's text; the fields that change
// their meaning on the way (G45 -> G45D, GB2 -> GB2_OLD ...) are filled from theirs.
DOCUMENTS_EXPORT void CopyRecordFields(const TKdtPreviousState &sources, TDataSet *target, bool post);
// Into each table's current record (kdt_dob: goods item g32); true when anything was copied.
DOCUMENTS_EXPORT bool CopyPreviousStateToCurrentRecords(int g32, const QList<TcdsTable *> &tables, bool post);
// One new record of the table for every record of its previous state (g32 < 1: all goods items).
DOCUMENTS_EXPORT bool CopyPreviousStateToKdtTable(int g32, TcdsTable *table);
DOCUMENTS_EXPORT bool CopyPreviousStateRecords(const QList<TcdsTable *> &tables);
// The address list of box G02, G08, G09 or G14 from the adjustment that last
// corrected it, else from the declaration; true when rows were copied.
DOCUMENTS_EXPORT bool EnsureKdtAddressList(const QString &box);

// The adjustment table that holds the box of a supplement point code (opened).
DOCUMENTS_EXPORT bool GetKdtTableForKind(int code, TcdsTable *&table);
DOCUMENTS_EXPORT bool KdtTableHasRecords(TcdsTable *table, int npp, int g32);
DOCUMENTS_EXPORT bool IsBoxHeldInKdt(TcdsTable *table, int npp, int g32, int code);
DOCUMENTS_EXPORT bool IsBoxCorrectedForItem(TcdsTable *table, int npp, int g32, int code);
DOCUMENTS_EXPORT bool CopyBoxFromPreviousIfAbsent(TcdsTable *table, int npp, int g32, int code);
// The box of the code filled from the previous state where the adjustment does
// not hold it: for goods item g32, or (g32 < 0) for every goods item.
DOCUMENTS_EXPORT bool ApplyKDTBoxToItems(int code, int npp, int g32);
