// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/zrn_themesintf.h"
#include "framework/framework_global.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QRect>
#include <QtGui/QColor>

class QFont;
class QPainter;
class QPixmap;
class QWidget;
class TImageList;

// The theme manager the main window makes once: it supplies the
// size-enlargement percentage of the program settings to the forms.
// Holds the main window's interface and the configuration and face
// provider it asked the main window for. Main thread.
class FRAMEWORK_EXPORT TZRNThemeManager : public TInterfacedObject<IThemeFaceProvider, IThemeManager>
{
public:
    explicit TZRNThemeManager(IUnknown *mainWindow);

    // IThemeManager
    HRESULT NotifyWindows() override;
    HRESULT GetScalePercent(int *percent) override;
    // IThemeFaceProvider
    HRESULT SetupFont(int kind, QFont *font) override;

    // Sets 100 and fails.
    virtual HRESULT GetDefaultScalePercent(int *percent);

private:
    ComPtr<IUnknown> m_mainWindow;
    ComPtr<IZRNConfig> m_config;
    ComPtr<IThemeFaceProvider> m_faceProvider;
};

// Size enlargement, read through the host's configuration service from
// "Настройки\Прочие": "УвеличениеРазмеров1" ("Да" switches it on) and
// "УвеличениеРазмеров" (the percentage, its leading number; 100 otherwise).
FRAMEWORK_EXPORT bool IsSizeEnlargementOn();
FRAMEWORK_EXPORT int GetSizeEnlargementPercent();
// When on: scales the widget by percentage/100 and answers the percentage; else 100.
FRAMEWORK_EXPORT int ApplySizeEnlargement(QWidget *form);
FRAMEWORK_EXPORT void UndoSizeEnlargement(QWidget *form);

// Scales a widget's fonts (its own and those its children set), and a
// window's size, by m/d. Tool bars, status bars and widgets with the
// property "zrnNoScale" keep their size.
FRAMEWORK_EXPORT void ScaleWidgetBy(QWidget *form, int m, int d);
// a*m/d rounded half away from zero, as the system's multiply-divide.
FRAMEWORK_EXPORT int MulDiv(int a, int m, int d);

// ---- colours and drawing ----
FRAMEWORK_EXPORT void SplitRGB(const QColor &color, int &red, int &green, int &blue);
// Each channel c becomes c - c*p/100.
FRAMEWORK_EXPORT QColor DarkenColor(const QColor &color, int percent);
// Each channel c becomes c + (255-c)*p/100.
FRAMEWORK_EXPORT QColor LightenColor(const QColor &color, int percent);
FRAMEWORK_EXPORT QColor GetLightYellowShade();
FRAMEWORK_EXPORT QColor GetDarkFaceShade();
FRAMEWORK_EXPORT QColor GetShadeColor(bool light);
FRAMEWORK_EXPORT QRect ShrinkRect(const QRect &rect, int dx, int dy);
FRAMEWORK_EXPORT QRect IndentRect(const QRect &rect, int dx);
// A width x height rectangle centred in the rectangle (halves toward zero).
FRAMEWORK_EXPORT QRect CenterRect(const QRect &rect, int width, int height);
// With Qt::TextSingleLine the font's line height; else the height of the
// text wrapped in the width.
FRAMEWORK_EXPORT int MeasureTextHeight(const QFont &font, const QString &text, int width, int flags);
// Alignment 0 left (at left+offset), 1 right (ending at right+offset), 2 centred;
// always vertically centred.
FRAMEWORK_EXPORT void DrawBitmapAligned(QPainter &painter, const QPixmap &bitmap, const QRect &rect,
                                        int alignment, int offset);
// x = left+offset (0), right-width+offset (1), the centred position + 2 (2);
// y = offset + the vertically centred position.
FRAMEWORK_EXPORT void DrawImageListEntry(const TImageList *images, QPainter &painter, const QRect &rect,
                                         int index, int alignment, int offset);
