// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QFont>

#include <functional>
#include <optional>

// Widths of texts that a window measures while it is made (column titles),
// measured ahead on the start's font scan, a worker thread: the first text of
// a font shaped on a thread loads that thread's font engine and HarfBuzz's
// tables of it, some 1.5 M instructions a font, and each text is shaped again.

// A text and the font it is measured in.
struct TTextToMeasure
{
    QFont font;
    QString text;
};

// Makes the texts to measure ahead. Called on the worker, twice: the fonts of
// one answer are measured, those of the other kept for the comparisons (a font
// measured holds its thread's engines).
using TTextsToMeasure = std::function<QList<TTextToMeasure>()>;

// Adds texts to the next measuring ahead. Before the start's font scan (the
// program's install step); main thread.
FRAMEWORK_EXPORT void AddTextsToMeasureAhead(TTextsToMeasure texts);

// Measures every text added so far on the calling thread and publishes the
// widths (the start's font scan calls it on its worker).
FRAMEWORK_EXPORT void MeasureTextsAhead();

// The width measured ahead for `text` in a font equal to `font`, when the
// measuring is done and the font is of a pixel size (its width in pixels does
// not depend on the screen's resolution, which the comparison does not see);
// else nothing. Any thread.
FRAMEWORK_EXPORT std::optional<int> TextAdvanceMeasuredAhead(const QFont &font, const QString &text);

// QFontMetrics(font).horizontalAdvance(text): the width measured ahead when
// there is one, else measured now.
FRAMEWORK_EXPORT int TextAdvance(const QFont &font, const QString &text);
