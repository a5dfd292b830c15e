// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/forms/udform.h"
#include "framework/forms/zrn_themes.h"
#include "framework/util/strutils.h"
#include "tests/support/hostservices.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Checks the size enlargement settings, the theme manager, the scaling of widgets, shade colours
// and rectangle arithmetic. The settings tests fill a fake configuration under this section and
// register it with a local THostServices, where the free functions find it, while the theme
// manager is handed the configuration directly. Scaling tests first set font sizes in pixels, so
// the expected sizes can be worked out exactly.
const QString kOther = QStringLiteral("Настройки\\Прочие");

} // namespace

// The switch and the percentage are expected separately, because the percentage is read even when
// the switch is off.
struct TEnlargementCase
{
    const char *on;      // nullptr: not set
    const char *percent; // nullptr: not set
    bool expectOn;
    int expectPercent;
};

class SizeEnlargement : public ::testing::TestWithParam<TEnlargementCase>
{
};

TEST_P(SizeEnlargement, ReadsSwitchAndLeadingNumber)
{
    THostServices host;
    auto config = MakeCom<TFakeConfig>();
    // A null pointer leaves the setting out altogether, which is not the same as setting it to an
    // empty string.
    if (GetParam().on)
        config->set(kOther, QStringLiteral("УвеличениеРазмеров1"), QString::fromUtf8(GetParam().on));
    if (GetParam().percent)
        config->set(kOther, QStringLiteral("УвеличениеРазмеров"), QString::fromUtf8(GetParam().percent));
    host.add(config.get());
    EXPECT_EQ(IsSizeEnlargementOn(), GetParam().expectOn);
    EXPECT_EQ(GetSizeEnlargementPercent(), GetParam().expectPercent);

    auto theme = MakeCom<TZRNThemeManager>(config.get());
    // No setting here yields -5, so finding it afterwards proves that the call did not write to
    // the variable.
    int percent = -5;
    EXPECT_EQ(theme->GetScalePercent(&percent), GetParam().expectOn ? S_OK : E_FAIL);
    EXPECT_EQ(percent, GetParam().expectOn ? GetParam().expectPercent : -5); // left alone when off
}

// The switch must match exactly: the same word in lower case counts as off. From the percentage
// only the leading number is used, so "125 %" gives 125, and text without a number or a missing
// value gives 100.
INSTANTIATE_TEST_SUITE_P(
    Settings, SizeEnlargement,
    ::testing::Values(TEnlargementCase{"Да", "125 %", true, 125}, TEnlargementCase{"Да", "150", true, 150},
                      TEnlargementCase{"Да", "крупно", true, 100}, TEnlargementCase{"Да", nullptr, true, 100},
                      TEnlargementCase{"да", "125", false, 125}, TEnlargementCase{"Нет", "125", false, 125},
                      TEnlargementCase{nullptr, "125", false, 125}));

TEST(SizeEnlargement, WithoutConfigurationServiceIsOffAt100)
{
    THostServices host;
    EXPECT_FALSE(IsSizeEnlargementOn());
    EXPECT_EQ(GetSizeEnlargementPercent(), 100);
    QWidget w;
    w.resize(200, 100);
    // With no configuration the call reports 100 and leaves the window as it was.
    EXPECT_EQ(ApplySizeEnlargement(&w), 100);
    EXPECT_EQ(w.size(), QSize(200, 100));
}

TEST(SizeEnlargement, ApplyAndUndoScaleAWindowBackAndForth)
{
    THostServices host;
    auto config = MakeCom<TFakeConfig>();
    config->set(kOther, QStringLiteral("УвеличениеРазмеров1"), QStringLiteral("Да"));
    config->set(kOther, QStringLiteral("УвеличениеРазмеров"), QStringLiteral("150"));
    host.add(config.get());
    QWidget w;
    QFont f = w.font();
    f.setPixelSize(12);
    w.setFont(f);
    w.resize(200, 100);
    // At 150 percent the window goes from 200 x 100 to 300 x 150 and the font from 12 to 18
    // pixels.
    EXPECT_EQ(ApplySizeEnlargement(&w), 150);
    EXPECT_EQ(w.size(), QSize(300, 150));
    EXPECT_EQ(w.font().pixelSize(), 18);
    // These sizes divide evenly both ways (300 * 100 / 150 = 200, 18 * 100 / 150 = 12), so
    // rounding cannot hide a mistake in the way back.
    UndoSizeEnlargement(&w);
    EXPECT_EQ(w.size(), QSize(200, 100));
    EXPECT_EQ(w.font().pixelSize(), 12);
}

TEST(TZRNThemeManager, DefaultPercentFailsWith100)
{
    auto theme = MakeCom<TZRNThemeManager>(nullptr);
    int percent = 0;
    // Unlike GetScalePercent, which leaves the variable alone when it fails, this call fails and
    // still writes 100.
    EXPECT_EQ(theme->GetDefaultScalePercent(&percent), E_FAIL);
    EXPECT_EQ(percent, 100);
    QFont font(QStringLiteral("Serif"));
    // The family passed in is replaced, and style 1 turns on bold.
    EXPECT_EQ(theme->SetupFont(1, &font), S_OK);
    EXPECT_EQ(font.family(), QStringLiteral("Tahoma"));
    EXPECT_TRUE(font.bold());
}

TEST(TZRNThemeManager, NotifyWindowsAppliesTheThemeToTheCurrentWindow)
{
    THostServices host;
    auto config = MakeCom<TFakeConfig>();
    config->set(kOther, QStringLiteral("УвеличениеРазмеров1"), QStringLiteral("Да"));
    config->set(kOther, QStringLiteral("УвеличениеРазмеров"), QStringLiteral("125"));
    host.add(config.get());
    TZRNThemeForm form;
    THostShortcuts shortcuts;
    // The query hands out a form that lives on the stack, so the shortcuts must be restored before
    // the form goes.
    shortcuts.currentWindow = [&form] { return ComPtr<IUnknown>(static_cast<IThemeForm *>(&form)); };
    const THostShortcuts previous = SetHostShortcuts(shortcuts);
    auto theme = MakeCom<TZRNThemeManager>(config.get());
    EXPECT_EQ(theme->NotifyWindows(), S_OK);
    EXPECT_EQ(form.ScalePercent(), 125);
    EXPECT_EQ(form.ThemePercent(), 125);
    SetHostShortcuts(previous);
    EXPECT_EQ(theme->NotifyWindows(), S_OK); // no current window: nothing to do
}

TEST(ScaleWidgetBy, ToolBarsStatusBarsAndMarkedControlsKeepTheirSize)
{
    QWidget w;
    QFont f = w.font();
    f.setPixelSize(10);
    w.setFont(f);
    auto *layout = new QVBoxLayout(&w);
    auto *toolbar = new QToolBar(&w);
    auto *label = new QLabel(QStringLiteral("Графа"), &w);
    auto *navigator = new QLabel(QStringLiteral("|<  <  >  >|"), &w);
    // This property exempts a single control from scaling.
    navigator->setProperty("zrnNoScale", true);
    auto *own = new QLabel(QStringLiteral("Итог"), &w);
    QFont big = own->font();
    // A font set on the control itself is not inherited from the window, so it has to be scaled
    // separately: 20 becomes 30.
    big.setPixelSize(20);
    own->setFont(big);
    layout->addWidget(toolbar);
    layout->addWidget(label);
    layout->addWidget(navigator);
    layout->addWidget(own);
    // The factor is given as a fraction, 150 / 100, so 10 pixels become 15.
    ScaleWidgetBy(&w, 150, 100);
    EXPECT_EQ(label->font().pixelSize(), 15);
    EXPECT_EQ(own->font().pixelSize(), 30);
    // The window's own font has grown, so these two must hold on to 10 pixels and not inherit the
    // new size.
    EXPECT_EQ(toolbar->font().pixelSize(), 10);
    EXPECT_EQ(navigator->font().pixelSize(), 10);
}

struct TColorCase
{
    // Also becomes part of the test name, so it must be unique and use only letters, digits and
    // underscores.
    const char *name;
    // Computed while the parameter list is built, before the test body runs.
    QColor result;
    QColor expected;
};

class ColorRoutines : public ::testing::TestWithParam<TColorCase>
{
};

TEST_P(ColorRoutines, ComputeTheShade)
{
    // Compares rgb values, because QColor's own comparison also looks at the colour model and
    // alpha.
    EXPECT_EQ(GetParam().result.rgb(), GetParam().expected.rgb()) << GetParam().name;
}

// The 50 percent cases pin the rounding. Darkening halves each channel and drops the fraction: 201
// gives 100 and 3 gives 1. Lightening halves the distance to 255 in the same way: 100 is 155 away,
// 77 remain, and the result is 178.
INSTANTIATE_TEST_SUITE_P(
    Shades, ColorRoutines,
    ::testing::Values(TColorCase{"darken0", DarkenColor(QColor(10, 120, 250), 0), QColor(10, 120, 250)},
                      TColorCase{"lighten0", LightenColor(QColor(10, 120, 250), 0), QColor(10, 120, 250)},
                      TColorCase{"lighten100", LightenColor(QColor(10, 120, 250), 100),
                                 QColor(255, 255, 255)},
                      TColorCase{"darken100", DarkenColor(QColor(10, 120, 250), 100), QColor(0, 0, 0)},
                      TColorCase{"darken50", DarkenColor(QColor(201, 100, 3), 50), QColor(100, 50, 1)},
                      TColorCase{"lighten50", LightenColor(QColor(0, 100, 254), 50), QColor(128, 178, 255)},
                      TColorCase{"lightYellow", GetLightYellowShade(), QColor(255, 255, 240)},
                      TColorCase{"shadeTrue", GetShadeColor(true), GetLightYellowShade()},
                      TColorCase{"shadeFalse", GetShadeColor(false), GetDarkFaceShade()}),
    [](const ::testing::TestParamInfo<TColorCase> &info) { return std::string(info.param.name); });

TEST(RectRoutines, ShrinkIndentAndCenter)
{
    const QRect r(10, 20, 100, 50);
    // The margins come off both sides: the width loses 2 * 2 and the height 2 * 3.
    EXPECT_EQ(ShrinkRect(r, 2, 3), QRect(12, 23, 96, 44));
    // Only the left edge moves; the right edge stays, so the width shrinks by the same 5.
    EXPECT_EQ(IndentRect(r, 5), QRect(15, 20, 95, 50));
    EXPECT_EQ(CenterRect(r, 31, 11), QRect(44, 39, 31, 11)); // halves rounded toward zero
    // A size larger than the rectangle sticks out evenly on both sides: (100 - 120) / 2 = -10
    // moves the left edge from 10 to 0.
    EXPECT_EQ(CenterRect(r, 120, 60), QRect(0, 15, 120, 60));
    // MulDiv rounds to the nearest number with halves away from zero: 2.5 gives 3 and -2.5 gives
    // -3, while 332.8 gives 333. A zero divisor gives -1.
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(416, 100, 125), 333);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    QFont font;
    EXPECT_EQ(MeasureTextHeight(font, QStringLiteral("Строка"), 100, Qt::TextSingleLine),
              QFontMetrics(font).height());
    // Without the single-line flag the text wraps at 40 pixels and needs more than one line.
    EXPECT_GT(MeasureTextHeight(font, QStringLiteral("Очень длинная строка текста для переноса"), 40, 0),
              QFontMetrics(font).height());
}
