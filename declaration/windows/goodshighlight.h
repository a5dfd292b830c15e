// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QStringList>

#include <functional>

class QWidget;
class TDBEdit;
class TMDIChildForm;

// The goods boxes a goods item needs, marked on a declaration sheet: by its
// commodity code, its rates and the declaration's type certain boxes are made
// fillable or read-only (quota, additional units, licensing, excise marks,
// maximum value); and the behaviour of the commodity-code and box-36 edits.
// Main thread.

// For each control name whose field setting is visible under the
// declaration's type: the window's control of that name (letter case
// ignored; box panels only with `includePanels`) gets the state.
DECLARATION_EXPORT void SetFieldsEditableByName(TMDIChildForm *window, const QStringList &names,
                                                bool includePanels, bool fillable, bool readOnly);
// Nothing unless "АвтоподсветкаПолей" is "Да" and the window is not in
// all-fields mode.
DECLARATION_EXPORT void HighlightGoodsFields(TMDIChildForm *window, bool mainSheet);
// The code applied again (double click or the rates button); a read-only
// field runs the edit's own double click instead (`ownDoubleClick`).
DECLARATION_EXPORT void TnvedEditDblClick(TDBEdit *edit, const std::function<void()> &ownDoubleClick = {});
// The sheet's rates button "SpeedButton0": the code of ctG33 applied again,
// then the goods boxes marked; an error is shown.
DECLARATION_EXPORT void ConnectRatesButton(TMDIChildForm *window, bool mainSheet);
// Leaving a modified, writable code edit applies the code.
DECLARATION_EXPORT void TnvedEditExit(TDBEdit *edit);
// Leaving a modified box-36 edit with text writes it into every goods item.
DECLARATION_EXPORT void G361EditExit(TDBEdit *edit);
