// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QString>
#include <QtGui/QColor>

class QAction;
class QMetaObject;
class QObject;
class QWidget;
class TColumnEh;
class TDataSet;
class TDBGridEh;
class TField;

// Helpers that windows use on grids and data-aware controls. Main thread.

// The field behind a data-aware control (the data-aware edits, a grid: its
// selected field, a grid column); an in-place editor counts as its grid.
// Null otherwise.
FRAMEWORK_EXPORT TField *GetControlField(QObject *control);
FRAMEWORK_EXPORT bool TryGetControlField(QObject *control, TField *&field);
FRAMEWORK_EXPORT TDataSet *GetControlDataset(QObject *control);
// The grid that owns an in-place editor (or the control itself when it is a grid).
FRAMEWORK_EXPORT TDBGridEh *GridOfControl(QWidget *control);
// The control's long hint (the tool tip after "|", else all of it) trimmed;
// the control's name when the hint is empty and `useName` is set.
FRAMEWORK_EXPORT QString GetControlHintName(QWidget *control, bool useName);
// The nearest parent that is a `type` (for example the tab page of a control).
FRAMEWORK_EXPORT bool FindParentOfClass(QWidget *control, const QMetaObject &type, QWidget *&parent);
// Walks the visible children of `parent` for the control showing the field
// (and, when `tableName` is given, a table of that name); the first wins.
FRAMEWORK_EXPORT bool FindFieldControl(QWidget *parent, const QString &fieldName, const QString &tableName,
                                       QWidget *&control);
// The control a pop-up menu was opened on (the menu's property "popupControl",
// else the widget that holds the menu).
FRAMEWORK_EXPORT bool GetPopupControl(QAction *item, QWidget *&control);

FRAMEWORK_EXPORT TColumnEh *FindGridColumn(TDBGridEh *grid, const QString &fieldName);
FRAMEWORK_EXPORT TColumnEh *FindGridColumnByName(TDBGridEh *grid, const QString &name);
FRAMEWORK_EXPORT bool GetDownSortField(TDBGridEh *grid, QString &fieldName);
FRAMEWORK_EXPORT void SetDownSortMarker(TDBGridEh *grid, const QString &fieldName);
FRAMEWORK_EXPORT void ClearDownSortMarkers(TDBGridEh *grid);
// Font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out.
FRAMEWORK_EXPORT void SetGridTitleFont(TDBGridEh *grid, const QColor &color, int style);
// Default row height, designed widths and the creation order of the columns.
FRAMEWORK_EXPORT void RestoreGridColumns(TDBGridEh *grid);
FRAMEWORK_EXPORT int NextVisibleColumn(TDBGridEh *grid, int index, bool backwards);

// Enter, Shift+Esc, Up and Down in grids: 1 for these keys, 0 otherwise;
// a key the helper fully handled is set to 0.
FRAMEWORK_EXPORT int HandleGridKey(QWidget *control, int &key, Qt::KeyboardModifiers shift);
FRAMEWORK_EXPORT int HandleGridEditKey(QWidget *control, int &key, Qt::KeyboardModifiers shift);

// Finds the "+"-separated words (ignoring case) in one cell, from the first
// record or after the current cell; restores the position and beeps when
// nothing is found.
FRAMEWORK_EXPORT bool FindInGrid(TDBGridEh *grid, const QString &text, bool continueSearch);
// Deletes the selected records (or clears selected columns); true when something was done.
FRAMEWORK_EXPORT bool ClearGridSelection(TDBGridEh *grid);
// Clears the values of the selected cells.
FRAMEWORK_EXPORT bool ClearSelectedCells(TDBGridEh *grid);
