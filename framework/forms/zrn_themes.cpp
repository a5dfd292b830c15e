// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/forms/zrn_themes.h"

#include "framework/core/imagelist.h"
#include "framework/util/strutils.h"
#include "framework/core/hostserver.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QWidget>

#include <climits>
#include <cmath>

namespace {

// Reads the size enlargement from the host's configuration, scales widget trees by it, and offers
// colour and drawing helpers. The theme manager hands itself to a window's ApplyTheme, and the
// form calls back GetScalePercent for the percentage. Scaling of fonts and windows ends in
// ScaleWidgetBy, with MulDiv doing the integer rounding. The settings are asked from the
// configuration service at each call and not kept here.
const QString &themeOtherSettings()
{
    static const QString section = QStringLiteral("Настройки\\Прочие");
    return section;
}

// Percentages beyond 0 to 100 can push a channel out of range: darkening 200 by 120 percent gives
// -40, which becomes 0.
int themeChannel(int c)
{
    return qBound(0, c, 255);
}

bool themeScaleExempt(const QWidget *w)
{
    return qobject_cast<const QToolBar *>(w) || qobject_cast<const QStatusBar *>(w) ||
           w->property("zrnNoScale").toBool();
}

// True when the widget or a parent below `top` keeps its size.
bool themeUnderExempt(const QWidget *w, const QWidget *top)
{
    // The walk starts at the widget itself and stops before `top`, so a form that is itself exempt
    // still scales when it is the one asked for.
    for (; w && w != top; w = w->parentWidget())
        if (themeScaleExempt(w))
            return true;
    return false;
}

// A font has its size either in pixels or in points, and the unit it was set in is kept. Neither
// falls below 1. Points are rounded to hundredths: 8.25 at 115 percent gives 9.49.
void themeScaleFont(QWidget *w, int m, int d)
{
    QFont f = w->font();
    if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, MulDiv(f.pixelSize(), m, d)));
    else if (f.pointSizeF() > 0)
        f.setPointSizeF(qMax(1.0, std::round(f.pointSizeF() * m / d * 100.0) / 100.0));
    else
        return;
    w->setFont(f);
}

} // namespace

// Rounds halves away from zero: 5*1/2 gives 3 and -5*1/2 gives -3. The product is formed in 64
// bits, so it cannot overflow. A zero divisor answers -1.
int MulDiv(int a, int m, int d)
{
    if (d == 0)
        return -1;
    const qint64 p = qint64(a) * m;
    qint64 q = p / d;
    if (2 * qAbs(p % d) >= qAbs(qint64(d)))
        q += ((p < 0) != (d < 0)) ? -1 : 1;
    return static_cast<int>(q);
}

// ---------------------------------------------------------------------------
// TZRNThemeManager

TZRNThemeManager::TZRNThemeManager(IUnknown *mainWindow) : m_mainWindow(mainWindow)
{
    Supports(mainWindow, m_config);
    Supports(mainWindow, m_faceProvider);
}

HRESULT TZRNThemeManager::NotifyWindows()
{
    ComPtr<IUnknown> window;
    GetServerService(window);
    // A window that does not offer IThemeForm is passed over, and the result is still S_OK.
    if (ComPtr<IThemeForm> form = window.As<IThemeForm>())
        form->ApplyTheme(this);
    return S_OK;
}

HRESULT TZRNThemeManager::GetScalePercent(int *percent)
{
    if (!percent)
        return E_POINTER;
    // With enlargement off the call fails instead of answering 100; a form then leaves its present
    // scale alone.
    if (!IsSizeEnlargementOn())
        return E_FAIL;
    *percent = GetSizeEnlargementPercent();
    return S_OK;
}

HRESULT TZRNThemeManager::SetupFont(int kind, QFont *font)
{
    if (!font)
        return E_POINTER;
    // Takes the size of the application's menu font in whichever unit that has. For kinds other
    // than 1 and 2 the caller's weight is left as it was.
    const QFont menu = QApplication::font("QMenu");
    if (menu.pixelSize() > 0)
        font->setPixelSize(menu.pixelSize());
    else if (menu.pointSizeF() > 0)
        font->setPointSizeF(menu.pointSizeF());
    font->setFamily(QStringLiteral("Tahoma"));
    if (kind == 1 || kind == 2)
        font->setBold(true);
    return S_OK;
}

// Fills in 100 yet reports failure, so a caller that tests for S_OK does not take the value. A
// null output is allowed.
HRESULT TZRNThemeManager::GetDefaultScalePercent(int *percent)
{
    if (percent)
        *percent = 100;
    return E_FAIL;
}

// ---------------------------------------------------------------------------
// Size enlargement

bool IsSizeEnlargementOn()
{
    ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    if (!config)
        return false;
    // Only the exact text "Да" switches enlargement on; a missing service or setting counts as
    // off.
    return config->ReadString(themeOtherSettings(), QStringLiteral("УвеличениеРазмеров1"),
                              QStringLiteral("Нет")) == u"Да";
}

int GetSizeEnlargementPercent()
{
    ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    if (!config)
        return 100;
    const QString text =
        config->ReadString(themeOtherSettings(), QStringLiteral("УвеличениеРазмеров"), QStringLiteral("100"));
    bool ok = false;
    const int percent = LeadingNumber(text).toInt(&ok);
    // Text that yields no integer counts as 100, which means no change of size.
    return ok ? percent : 100;
}

int ApplySizeEnlargement(QWidget *form)
{
    if (!IsSizeEnlargementOn())
        return 100;
    const int percent = GetSizeEnlargementPercent();
    ScaleWidgetBy(form, percent, 100);
    return percent;
}

// Reads the setting afresh, so it reverses ApplySizeEnlargement only while the stored percentage
// is the one that was applied.
void UndoSizeEnlargement(QWidget *form)
{
    if (IsSizeEnlargementOn())
        ScaleWidgetBy(form, 100, GetSizeEnlargementPercent());
}

void ScaleWidgetBy(QWidget *form, int m, int d)
{
    if (!form || m == d || m <= 0 || d <= 0)
        return;
    const QList<QWidget *> children = form->findChildren<QWidget *>();
    // Exempt controls get their current font as their own, so the form's new
    // font does not reach them.
    for (QWidget *w : children)
        if (themeScaleExempt(w) && !themeUnderExempt(w->parentWidget(), form))
            w->setFont(w->font());
    // The form goes first, and children without a size of their own inherit the result. Scaling
    // those again would apply the factor twice: 10 pixels at 150 percent would become 15 and then
    // 23.
    themeScaleFont(form, m, d);
    for (QWidget *w : children) {
        if (themeUnderExempt(w, form))
            continue;
        // Only a size the child set itself; an inherited one follows the form.
        if (w->testAttribute(Qt::WA_SetFont) && (w->font().resolveMask() & QFont::SizeResolved))
            themeScaleFont(w, m, d);
    }
    // Only a top-level window is resized; the size of an embedded form is left to its parent.
    if (form->isWindow())
        form->resize(MulDiv(form->width(), m, d), MulDiv(form->height(), m, d));
}

// ---------------------------------------------------------------------------
// Colours and drawing

void SplitRGB(const QColor &color, int &red, int &green, int &blue)
{
    // Converted first because a colour may be held in another model, such as HSV. The alpha value
    // is not passed on.
    const QColor c = color.toRgb();
    red = c.red();
    green = c.green();
    blue = c.blue();
}

QColor DarkenColor(const QColor &color, int percent)
{
    int r, g, b;
    SplitRGB(color, r, g, b);
    return QColor(themeChannel(r - MulDiv(r, percent, 100)), themeChannel(g - MulDiv(g, percent, 100)),
                  themeChannel(b - MulDiv(b, percent, 100)));
}

// Moves each channel the given share of its distance to 255, so white stays white.
QColor LightenColor(const QColor &color, int percent)
{
    int r, g, b;
    SplitRGB(color, r, g, b);
    return QColor(themeChannel(r + MulDiv(255 - r, percent, 100)),
                  themeChannel(g + MulDiv(255 - g, percent, 100)),
                  themeChannel(b + MulDiv(255 - b, percent, 100)));
}

QColor GetLightYellowShade()
{
    // The blue channel, 225, lies 30 below white; half of that is added, giving 255, 255, 240.
    return LightenColor(QColor(0xFF, 0xFF, 0xE1), 50);
}

QColor GetDarkFaceShade()
{
    // The palette is read at each call, so the shade follows a palette change.
    return DarkenColor(QApplication::palette().color(QPalette::Button), 5);
}

QColor GetShadeColor(bool light)
{
    return light ? GetLightYellowShade() : GetDarkFaceShade();
}

QRect ShrinkRect(const QRect &rect, int dx, int dy)
{
    return rect.adjusted(dx, dy, -dx, -dy);
}

QRect IndentRect(const QRect &rect, int dx)
{
    // Only the left edge moves; the right one stays, so the width shrinks by dx.
    return rect.adjusted(dx, 0, 0, 0);
}

QRect CenterRect(const QRect &rect, int width, int height)
{
    // Content larger than the rectangle gets a negative offset and sticks out on both sides.
    return QRect(rect.left() + (rect.width() - width) / 2, rect.top() + (rect.height() - height) / 2, width,
                 height);
}

int MeasureTextHeight(const QFont &font, const QString &text, int width, int flags)
{
    const QFontMetrics fm(font);
    // A single line has the font's height whatever the text and width. Otherwise word wrap is
    // always added, within a height too large to limit the text.
    if (flags & Qt::TextSingleLine)
        return fm.height();
    return fm.boundingRect(QRect(0, 0, width, INT_MAX / 2), flags | Qt::TextWordWrap, text).height();
}

void DrawBitmapAligned(QPainter &painter, const QPixmap &bitmap, const QRect &rect, int alignment, int offset)
{
    if (bitmap.isNull())
        return;
    int x = rect.left() + offset;
    // Alignment 1 is right and 2 is centred; other values mean left. The offset is added even on
    // the right, so a negative one moves the picture inwards, and centring ignores it.
    if (alignment == 1)
        x = rect.left() + rect.width() - bitmap.width() + offset;
    else if (alignment == 2)
        x = rect.left() + (rect.width() - bitmap.width()) / 2;
    const int y = rect.top() + (rect.height() - bitmap.height()) / 2;
    painter.drawPixmap(x, y, bitmap);
}

void DrawImageListEntry(const TImageList *images, QPainter &painter, const QRect &rect, int index,
                        int alignment, int offset)
{
    if (!images || index < 0 || index >= images->Count())
        return;
    int x = rect.left() + offset;
    if (alignment == 1)
        x = rect.left() + rect.width() - images->Width() + offset;
    else if (alignment == 2)
        x = rect.left() + (rect.width() - images->Width()) / 2 + 2;
    // Unlike in DrawBitmapAligned, the offset also shifts the image down, whatever the alignment,
    // and the centred case above sits 2 pixels to the right.
    const int y = offset + rect.top() + (rect.height() - images->Height()) / 2;
    images->Draw(painter, x, y, index, true);
}
