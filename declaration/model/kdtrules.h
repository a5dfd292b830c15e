// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

#include <functional>

class TDataSet;
class TField;

// What the adjustment rules of dm (Tdm::BindKdtRules) ask of the adjustment
// windows and the payment calculation. The adjustment subsystem installs its
// forms when it starts; an empty member answers with the least form here, or
// (for the marks shown on screen) says once in the host log that it is not
// built yet. Main thread only.
struct DECLARATION_EXPORT TKdtServices
{
    // Refreshes the correction marks shown for the current adjustment goods row.
    std::function<void(TDataSet *dataSet)> RefreshKDTCorrectionMarks;
    // Adds or removes the mark of a field whose value changed; true when one was.
    std::function<bool(TField *field)> RegisterFieldCorrection;
    // Whether the declaration holds correction marks, stored in Decl.Corrected when asked.
    std::function<bool(bool store)> UpdateDeclarationCorrected;
    // Decl.Decltype_kts := "5" while the declaration has adjustments, else empty.
    std::function<void()> UpdateKDTDeclType;
};
DECLARATION_EXPORT TKdtServices &KdtServices();

DECLARATION_EXPORT void RefreshKDTCorrectionMarks(TDataSet *dataSet);
// Skips service names; the field's mark is kept in step with UpdateCorrection
// (its row's goods number, 0 on the main sheet, the value before the edit as
// the first value).
DECLARATION_EXPORT bool RegisterFieldCorrection(TField *field);
DECLARATION_EXPORT bool UpdateDeclarationCorrected(bool store);
DECLARATION_EXPORT void UpdateKDTDeclType();

// The customs value declaration's adjustment number: false without a DTS; a
// positive number is taken when none is held (the declaration is marked
// corrected); zero or a negative one clears the number when it is its
// absolute value. The DTS row is posted but in the first case.
DECLARATION_EXPORT bool CheckDTSNumber(int number);
// MAX(G32G) + 1 and MAX(UNIQ) + 1 of the current goods item's description
// rows: of TOVG for adjustment number 0, else of KDT_TOVG of that adjustment.
DECLARATION_EXPORT void GetNextTovgNumbers(int npp, int &group, int &row);
