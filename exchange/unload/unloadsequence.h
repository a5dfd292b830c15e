// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QString>

#include <functional>

class TDataSet;

// What one declaration's unload consists of: the member files and the
// receiver tables of dm's current declaration, in their fixed order, each
// with its rows, the dataset that drives it and its field values. The
// export runs it between the receivers' StartUnload and EndUnload with the
// member files of the set open. Main thread only.

struct TUnloadSequenceParams
{
    QString folder; // the member files' folder
    int mode = 1;   // the clear mode the set was opened with
    bool selective = false;
    // Selective mode: asked with a file name before each optional step.
    std::function<bool(const QString &file)> acceptFile;
    bool electronicCopy = false;
    bool kdt = false;
    bool silent = false;
};

// Raises on any failure (the export reports it).
EXCHANGE_EXPORT void UnloadDeclarationSequence(const TUnloadSequenceParams &params);

// The table sender of the receivers: StartTable, per row StartRecord, a
// SetField per field under its upper-cased name (only the fields tagged for
// output when asked), EndRecord, EndTable. Rows from the first.
EXCHANGE_EXPORT void SendUnloadReceiverTable(const QString &name, TDataSet *rows, bool onlyTagged = false);

// Whether the table's database table has the column (read once per table).
class TcdsTable;
EXCHANGE_EXPORT bool UnloadTableHasColumn(TcdsTable *table, const QString &column);

// The customs value declaration saved earlier in the document archive, into
// the same member files under the names with "_1".
EXCHANGE_EXPORT void UnloadSavedDts(const TUnloadSequenceParams &params);
// The field-settings type of the archived customs value declaration; -1 when
// it is not there.
EXCHANGE_EXPORT int GetSavedDtsSettingsType();
// Whether box 24 of a customs value goods line is exported in both its parts.
EXCHANGE_EXPORT bool DtsBox24Differs(TDataSet *dataSet);

// What the sequence asks of other parts of the program.
struct TUnloadNeighbours
{
    // Refreshes the method data of a customs value declaration whose method
    // flags say so, for the goods items declared in it.
    std::function<void(TDataSet *dts, TDataSet *goodsList)> refreshDtsMethodData;
    // The adjustment declaration's tables (when the declaration has one).
    std::function<void(bool silent, bool electronicCopy, bool kdtFlag)> unloadAdjustment;
    // The inventory of documents' member files (when the declaration has one),
    // installed by the documents' library.
    std::function<void()> unloadInventory;
};
EXCHANGE_EXPORT TUnloadNeighbours &UnloadNeighbours();
