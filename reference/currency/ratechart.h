// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QString>

class QWidget;

// The rate history's chart is drawn by Qt Charts, which brings Qt OpenGL
// Widgets with it: loading both cost every start a good part of its time for
// a window few open. The chart lives in a small library of its own beside the
// reference library, loaded by the first window that draws one, through its
// one C entry point. Main thread.
struct TRateChartLibrary
{
    int version;
    // A line chart of rates by day, owned by `parent`.
    QWidget *(*create)(QWidget *parent);
    // Shows `points` (x: milliseconds since the epoch, y: the rate), the axes
    // fitted to them.
    void (*setPoints)(QWidget *chart, const QList<QPointF> &points);
    qsizetype (*pointCount)(const QWidget *chart);
};
inline constexpr int RateChartLibraryVersion = 1;
using TRateChartLibraryEntry = const TRateChartLibrary *(*)();
inline constexpr char RateChartLibraryEntryName[] = "DeclDeskRateChartLibrary";
inline constexpr char RateChartLibraryFile[] = "libdecldesk_ratechart.so";

// Loads the chart library `file` (a name in the reference library's folder,
// or absolute) once: its functions, or null when it cannot be loaded (logged
// once; asked again it answers the same).
REFERENCE_EXPORT const TRateChartLibrary *
LoadRateChartLibrary(const QString &file = QLatin1String(RateChartLibraryFile));
