// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/textwidths.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtGui/QFontMetrics>

#include <atomic>
#include <utility>

namespace {

// Keeps text widths measured in advance, so that a later request can be answered without font
// metrics. Registered makers supply fonts and texts, a measuring run turns them into a table by
// text, and lookups fall back to direct measuring when the table has no match. All of it shares
// one static record under a mutex; the atomic flag lets lookups made before the first run skip the
// lock.
struct TTextWidthsAhead
{
    QMutex lock;
    QList<TTextsToMeasure> makers;
    // by text: the fonts it was measured in (never measured themselves) and the widths
    QHash<QString, QList<std::pair<QFont, int>>> widths;
    std::atomic<bool> measured = false;
};

TTextWidthsAhead &textWidthsAhead()
{
    static TTextWidthsAhead s_ahead;
    return s_ahead;
}

} // namespace

void AddTextsToMeasureAhead(TTextsToMeasure texts)
{
    TTextWidthsAhead &ahead = textWidthsAhead();
    const QMutexLocker locked(&ahead.lock);
    ahead.makers.append(std::move(texts));
}

void MeasureTextsAhead()
{
    TTextWidthsAhead &ahead = textWidthsAhead();
    // The makers run on a copy, outside the lock, so one that itself adds makers or asks for a
    // width does not deadlock. A maker added meanwhile waits for the next run.
    QList<TTextsToMeasure> makers;
    {
        const QMutexLocker locked(&ahead.lock);
        makers = ahead.makers;
    }
    QHash<QString, QList<std::pair<QFont, int>>> widths;
    for (const TTextsToMeasure &make : std::as_const(makers)) {
        if (!make)
            continue;
        // Called twice to get two sets of fonts: one is measured, the other stored. A plain QFont
        // copy would share its data with the measured font.
        const QList<TTextToMeasure> kept = make();
        const QList<TTextToMeasure> measured = make();
        if (kept.size() != measured.size())
            continue;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const TTextToMeasure &k = kept.at(i);
            const TTextToMeasure &m = measured.at(i);
            // A font sized in points has pixelSize -1 and is left out, as the lookup refuses it
            // too. Pairs that differ between the two calls are dropped.
            if (k.font.pixelSize() <= 0 || !(k.font == m.font) || k.text != m.text)
                continue;
            widths[k.text].append({k.font, QFontMetrics(m.font).horizontalAdvance(m.text)});
        }
    }
    const QMutexLocker locked(&ahead.lock);
    // The new table replaces the old one whole, so widths from an earlier run do not linger.
    ahead.widths = std::move(widths);
    ahead.measured = true;
}

std::optional<int> TextAdvanceMeasuredAhead(const QFont &font, const QString &text)
{
    TTextWidthsAhead &ahead = textWidthsAhead();
    if (!ahead.measured || font.pixelSize() <= 0)
        return std::nullopt;
    const QMutexLocker locked(&ahead.lock);
    const auto found = ahead.widths.constFind(text);
    if (found == ahead.widths.constEnd())
        return std::nullopt;
    // One text may have widths in several fonts; the first equal font wins.
    for (const auto &[measuredFont, width] : *found)
        if (measuredFont == font)
            return width;
    return std::nullopt;
}

int TextAdvance(const QFont &font, const QString &text)
{
    if (const std::optional<int> width = TextAdvanceMeasuredAhead(font, text))
        return *width;
    return QFontMetrics(font).horizontalAdvance(text);
}
