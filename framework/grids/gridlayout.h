// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

class TDBGridEh;
class TColumnEh;
class TZRNIniFile;

// Grid layouts in Data3.ini. The current format (save mode 2) keeps one
// section per window and grid (W + G) with a key per column
// "G.<column>" = "index,width,marker,visible,sortIndex,dropDownRows,dropDownWidth"
// and "G_Default" = "rowHeight, rowLines"; section W holds "SAVE_MODE". Save
// mode 1 (the same keys in section W) and the older per-key format (mode 0)
// are still read. Main thread.

// Load flags.
inline constexpr int glfOrder = 1;
inline constexpr int glfWidths = 2;
inline constexpr int glfSortMarkers = 4;
inline constexpr int glfVisibility = 8;
inline constexpr int glfRowHeight = 16;
// What document windows load: everything but the visibility.
inline constexpr int glfDocumentWindow = glfOrder | glfWidths | glfSortMarkers | glfRowHeight;

// One column while a layout is applied.
struct TColumnSetting
{
    TColumnEh *column = nullptr;
    int currentIndex = 0;
    int storedIndex = -1;    // -1: none stored
    int storedSortIndex = 0; // 0: none
};
using TColumnSettings = QList<TColumnSetting>;

FRAMEWORK_EXPORT void SaveGridLayoutTo(TZRNIniFile &ini, const QString &name, TDBGridEh *grid);
FRAMEWORK_EXPORT void SaveGridLayout(const QString &name, TDBGridEh *grid);
FRAMEWORK_EXPORT void LoadGridLayoutFrom(TZRNIniFile &ini, const QString &name, TDBGridEh *grid, int flags);
FRAMEWORK_EXPORT void LoadGridLayout(const QString &name, TDBGridEh *grid, int flags);

// The two readers behind LoadGridLayoutFrom.
FRAMEWORK_EXPORT void LoadGridLayoutSection(TZRNIniFile &ini, const QString &section, TDBGridEh *grid,
                                            int flags);
FRAMEWORK_EXPORT void LoadOldGridLayout(TZRNIniFile &ini, const QString &section, TDBGridEh *grid,
                                        const QString &prefix, bool applyOrder);

// Row heights that layouts give are kept between twice the font size and 200.
FRAMEWORK_EXPORT int BoundGridRowHeight(TDBGridEh *grid, int height);
