// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/model/fieldsettings.h"
#include "printing/prints_global.h"
#include "reference/classifiers/nsipython.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TDataSet;

// The transport records of boxes 18 and 21 (table DECL_DKD: NGR "18"/"21",
// NTRANS the vehicle, NTRANS1 and NTRANS2 the trailers, VIDTRANS the
// transport kind), the field key of the car information and the box 44
// number masks of the script package. The records changed are those of
// dm.Decl_dkd (the current declaration's); copies and removals run in one
// batch of posts, applied at once. Main thread only.

// Vehicle, "/" first trailer, "," second, ";" between vehicles; box 18's, or box 21's when box 18 gives
// nothing.
PRINTS_EXPORT QString TransportNumbersText(const QString &nd);
// Fills box 21 from box 18 (asks what to do with the records box 21 has).
PRINTS_EXPORT void CopyGraph18ToGraph21(const QString &nd);
// The repeated numbers within one box as "NGR=NTRANS" lines; true when there are any.
PRINTS_EXPORT bool FindDuplicateTransportNumbers(const QString &nd, QStringList &list, bool includeEmpty);
// Deletes all but the first record of every repeated number and says how
// many went; records without a number are never taken for repeats.
PRINTS_EXPORT bool RemoveDuplicateTransportNumbers(const QString &nd);
// "гр. 18 и 21", "гр. 21" ... for the boxes the list names.
PRINTS_EXPORT QString DuplicateGraphsText(const QStringList &list);
// 1 without repeats; else the answer (6 Yes, 7 No) to the question made of
// the format and the boxes, which the user may stop from being asked.
PRINTS_EXPORT int WarnDuplicateTransportNumbers(const QString &nd, const QString &questionFormat);
// The before-post rule of DECL_DKD: VIDTRANS 30/31/32 follows the trailers.
PRINTS_EXPORT void UpdateTransportKindCode(TDataSet *dataSet);

// DeclAvtFieldKey and AvtFieldEnabled: declaration/model/fieldsettings.h.

// The number fits a mask of the code (true for an empty code or number).
PRINTS_EXPORT bool MatchesG44Mask(const QString &code, const QString &number, bool showWarning);
// The mask book knows the code (false for an empty one).
PRINTS_EXPORT bool HasG44Mask(const QString &code, bool showWarning);
// The mask book, at the code (an empty code: from its start); its result.
PRINTS_EXPORT bool EditG44NumberMask(const QString &code, bool showWarning);

// The mask book's selection dialog of the script package.
class PRINTS_EXPORT TZRND44MaskPython : public TZRNNSIPython
{
public:
    QString GetModuleName() const override;
};
