// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/textwidths.h"

#include <QtGui/QFontMetrics>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks text widths that a worker thread measures before anyone asks for them. A callback listing
// texts and fonts is queued, the worker is run to its end, and the lookups are then compared with
// fresh QFontMetrics widths.
QFont textWidthsFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// The widths come from a worker and are taken only for the very text in an
// equal font of a pixel size; anything else is measured where it is asked.
TEST(TextWidthsAhead, AreTakenOnlyForTheTextInAnEqualPixelSizedFont)
{
    const QString title = QStringLiteral("Внутренний\u00a0номер");
    // The callback runs later than this call, so it holds its own copy of title and builds its
    // fonts itself.
    AddTextsToMeasureAhead([title] {
        QFont points(QStringLiteral("Tahoma"));
        points.setPointSize(9);
        // The same text is also queued in a font with a point size; the loop below expects that
        // entry to be unavailable.
        return QList<TTextToMeasure>{{textWidthsFont(11), title}, {points, title}};
    });
    EXPECT_FALSE(TextAdvanceMeasuredAhead(textWidthsFont(11), title)) << "nothing measured yet";
    // Joining at once means the results are complete before the first lookup.
    std::thread(MeasureTextsAhead).join();

    const std::optional<int> ahead = TextAdvanceMeasuredAhead(textWidthsFont(11), title);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(*ahead, QFontMetrics(textWidthsFont(11)).horizontalAdvance(title));

    QFont unkerned = textWidthsFont(11);
    unkerned.setKerning(false);
    QFont points(QStringLiteral("Tahoma"));
    points.setPointSize(9);
    const struct
    {
        const char *what;
        QFont font;
        QString text;
    } others[] = {
        {"bold", textWidthsFont(11, true), title},
        {"another size", textWidthsFont(12), title},
        {"without kerning", unkerned, title},
        {"of a point size", points, title},
        {"another text", textWidthsFont(11), QStringLiteral("Внутренний")},
    };
    // Each case differs from the measured pair in one respect. The lookup must find nothing, while
    // TextAdvance still returns the right width by measuring on the spot.
    for (const auto &other : others) {
        EXPECT_FALSE(TextAdvanceMeasuredAhead(other.font, other.text)) << other.what;
        EXPECT_EQ(TextAdvance(other.font, other.text), QFontMetrics(other.font).horizontalAdvance(other.text))
            << other.what;
    }
}
