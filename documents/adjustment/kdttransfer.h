// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

class TDataSet;
class TField;
class TcdsTable;

// The transfer of an adjustment declaration into its declaration ("Корректировка
// ДТ"): every corrected field, box and goods item of the current adjustment is
// written into the declaration's tables; what the register does not mark stays.
// One transaction: a database error leaves the declaration as it was. Main thread.

// The declaration field an adjustment field goes to, or null.
DOCUMENTS_EXPORT TField *FindDeclFieldForKdtField(TField *kdtField, TDataSet *target);
// The source's current record into the targets' current records (all fields,
// or the corrected ones); a field only when the texts differ; each target posted.
DOCUMENTS_EXPORT void ApplyKdtFieldsToDeclTables(TDataSet *source, const QList<TDataSet *> &targets,
                                                 bool all);
// The target's rows of the current goods item (or of the declaration) replaced
// by the adjustment's rows that pass the filter.
DOCUMENTS_EXPORT void ReplaceDeclRecordsFromKdt(TcdsTable *source, TcdsTable *target,
                                                const std::function<bool(TDataSet *)> &filter = {});
DOCUMENTS_EXPORT void DeleteKeyedRecords(TcdsTable *table, const QString &nd, int npp, int g32);
// Raises "Интерфейс IZRNProgress2 не поддерживается" before writing without the host's progress.
DOCUMENTS_EXPORT void CorrectDeclaration();
// What `_system.correct_dt` runs: the last adjustment transferred.
DOCUMENTS_EXPORT void CorrectDeclarationFromScript();
// "Корректировать ДТ" of the main sheet for adjustment `npp` (the questions, then the transfer).
DOCUMENTS_EXPORT bool RunCorrectDeclarationCommand(int npp);
// "Изменить графу В ДТ": box B of the declaration from the amounts before the adjustment.
DOCUMENTS_EXPORT bool RunChangeDeclGBCommand();
