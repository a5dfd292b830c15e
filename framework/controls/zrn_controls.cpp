// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/zrn_controls.h"

#include "framework/dialogs/taskdialog.h"
#include "framework/core/imagelist.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>

namespace {

// A raised inner edge on the given sides.
void zrnCtlRaisedEdge(QPainter &p, const QRect &r, const QPalette &pal, bool left, bool top, bool right,
                      bool bottom)
{
    // Right and bottom are drawn after the light sides, so where both meet the shared corner
    // pixels end up dark. The save and restore pair keeps the caller's pen unchanged.
    p.save();
    p.setPen(pal.color(QPalette::Light));
    if (left)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (top)
        p.drawLine(r.topLeft(), r.topRight());
    p.setPen(pal.color(QPalette::Dark));
    if (right)
        p.drawLine(r.topRight(), r.bottomRight());
    if (bottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
    p.restore();
}

void zrnCtlFlatLines(QPainter &p, const QRect &r, bool left, bool top, bool right, bool bottom)
{
    p.save();
    p.setPen(QColor(0x80, 0x80, 0x80));
    if (left)
        p.drawLine(r.topLeft(), r.bottomLeft());
    if (top)
        p.drawLine(r.topLeft(), r.topRight());
    if (right)
        p.drawLine(r.topRight(), r.bottomRight());
    if (bottom)
        p.drawLine(r.bottomLeft(), r.bottomRight());
    p.restore();
}

// The pixmaps are function-local statics, so they load on the first call, when the application
// object that QPixmap needs already exists. The returned reference stays valid between paints.
const QPixmap &closeGlyph(bool hot)
{
    static const QPixmap normal(QStringLiteral(":/controls/BTN_FORMCLOSE_BLACK"));
    static const QPixmap hover(QStringLiteral(":/controls/BTN_FORMCLOSE_HOVER"));
    return hot ? hover : normal;
}

// The state is used directly as an array index, so the order of the glyphs must match the values 0
// to 2 of TCheckBoxState. Nothing here checks the range.
const QPixmap &zrnCheckGlyph(TCheckBoxState state)
{
    static const QPixmap glyphs[3] = {QPixmap(QStringLiteral(":/controls/CB_UNCHECKED")),
                                      QPixmap(QStringLiteral(":/controls/CB_CHECKED")),
                                      QPixmap(QStringLiteral(":/controls/CB_GRAYED"))};
    return glyphs[state];
}

// One opener is shared by all labels. It is returned by reference so that SetOpener can replace it
// in place.
TZRNLabel::TOpener &labelOpener()
{
    static TZRNLabel::TOpener opener = [](const QString &address) { return OpenTaskDialogLink(address); };
    return opener;
}

} // namespace

// Both ends count as inside. Callers pass Count() - 1 as the upper end, so an empty list gives 0
// to -1 and rejects every index.
bool InRange(int value, int low, int high)
{
    return low <= value && value <= high;
}

// ---- TZRNCustomControl ----

TZRNCustomControl::TZRNCustomControl(QWidget *parent) : QWidget(parent)
{
    setFont(DefaultFont());
    // The colour is copied from the palette once. A later palette change does not reach m_color;
    // that takes a call to SetColor.
    m_color = palette().color(QPalette::Button);
}

QFont TZRNCustomControl::DefaultFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    return font;
}

void TZRNCustomControl::SetBorderStyle(TZRNBorderStyle style)
{
    m_borderStyle = style;
    update();
}

void TZRNCustomControl::SetCtl3D(bool on)
{
    m_ctl3D = on;
    update();
}

void TZRNCustomControl::SetColor(const QColor &color)
{
    // An unchanged colour schedules no repaint, which matters because TZRNCustomGPanel calls this
    // on each focus change in the application.
    if (color == m_color)
        return;
    m_color = color;
    update();
}

// A text colour other than black also counts, so a TZRNCustomGPanel answers true even with the
// default font, because its constructor sets a dark red text colour.
bool TZRNCustomControl::IsFontStored() const
{
    return font() != DefaultFont() || palette().color(QPalette::WindowText) != QColor(Qt::black);
}

// Ctl3D wins over the border style: with both set, no flat frame is drawn. The fill covers the
// whole widget, so subclasses must call this before drawing their own content.
void TZRNCustomControl::PaintBase(QPainter &p)
{
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), m_color);
    if (m_ctl3D)
        zrnCtlRaisedEdge(p, r, palette(), true, false, true, true);
    else if (m_borderStyle == bsSingle)
        zrnCtlFlatLines(p, r, true, true, true, true);
}

void TZRNCustomControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintBase(p);
}

// ---- THeaderInfo ----

THeaderInfo::THeaderInfo(QWidget *owner) : QObject(owner), m_owner(owner)
{
    // The owner is dereferenced here and must not be null. It is also the QObject parent, so the
    // header is deleted with it and m_owner does not outlive its target.
    m_color = owner->palette().color(QPalette::Highlight).lighter(170);
    m_font = TZRNCustomControl::DefaultFont();
}

void THeaderInfo::changed()
{
    m_owner->update(0, 0, m_owner->width(), Height);
}

void THeaderInfo::SetAlignment(TZRNAlignment a)
{
    m_alignment = a;
    changed();
}

void THeaderInfo::SetCloseButton(bool on)
{
    m_closeButton = on;
    changed();
}

void THeaderInfo::SetColor(const QColor &color)
{
    m_color = color;
    changed();
}

void THeaderInfo::SetFont(const QFont &font)
{
    m_font = font;
    changed();
}

void THeaderInfo::SetHotTrack(bool on)
{
    m_hotTrack = on;
    changed();
}

void THeaderInfo::SetImageIndex(int index)
{
    m_imageIndex = index;
    changed();
}

void THeaderInfo::SetImageList(TImageList *list)
{
    // The list is held in a QPointer, so if its owner deletes it first, ImageList() returns null
    // and the header is painted without an image.
    m_imageList = list;
    changed();
}

// ---- TZRNCustomCaptionPanel ----

TZRNCustomCaptionPanel::TZRNCustomCaptionPanel(QWidget *parent)
    : TZRNCustomControl(parent), m_header(new THeaderInfo(this))
{
    // Without tracking, moves arrive only while a button is held. Hovering would then never set
    // m_closeHot, which mousePressEvent requires before it closes the panel.
    setMouseTracking(true);
    // A layout on the panel respects these margins, which keeps its children below the header: 22
    // pixels at the top, 2 on the other sides.
    setContentsMargins(2, THeaderInfo::Height + 2, 2, 2);
}

void TZRNCustomCaptionPanel::SetCaption(const QString &caption)
{
    m_caption = caption;
    update(HeaderRect());
}

QRect TZRNCustomCaptionPanel::CloseRect() const
{
    // A QRect built from two points includes both corners. At a width of 200 it spans x 182 to 197
    // and y 2 to 17, a square of 16 pixels.
    return QRect(QPoint(width() - 18, 2), QPoint(width() - 3, THeaderInfo::Height - 3));
}

void TZRNCustomCaptionPanel::CaptionClick()
{
    if (OnCaptionClick)
        OnCaptionClick(this);
}

void TZRNCustomCaptionPanel::ClosePanel()
{
    // The panel is already hidden when OnClose runs. OnCloseQuery is asked in mousePressEvent, not
    // here, so a direct call closes without asking.
    hide();
    if (OnClose)
        OnClose(this);
}

void TZRNCustomCaptionPanel::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TZRNCustomCaptionPanel::PaintHeader(QPainter &p, const QRect &rect)
{
    p.fillRect(rect, m_header->Color());
    // The bottom side is left out below, so the header joins the client area without a line. The
    // right side moves in by one pixel to line up with the frame from PaintBase.
    const QRect edge = rect.adjusted(0, 0, -1, 0);
    if (Ctl3D())
        zrnCtlRaisedEdge(p, edge, palette(), true, true, true, false);
    else if (BorderStyle() == bsSingle)
        zrnCtlFlatLines(p, edge, true, true, true, false);

    QRect textRect = rect.adjusted(5, 0, -5, 0);
    TImageList *images = m_header->ImageList();
    // The default image index of -1 fails this test, so a list alone shows nothing until an index
    // is set.
    if (images && InRange(m_header->ImageIndex(), 0, images->Count() - 1)) {
        images->Draw(p, rect.left() + 2, rect.top() + (rect.height() - images->Height()) / 2,
                     m_header->ImageIndex(), isEnabled());
        // The text start moves from 5 to 25 pixels to clear the image. The shift is fixed and does
        // not follow the image width.
        if (m_header->Alignment() == taLeft)
            textRect.setLeft(textRect.left() + 20);
    }
    if (m_header->CloseButton()) {
        const QRect close = CloseRect();
        // HotTrack affects the look alone. m_closeHot is still kept when it is off, so the button
        // goes on working without the highlight.
        const bool hot = m_closeHot && m_header->HotTrack();
        p.fillRect(close, hot ? QColor(0xE8, 0x11, 0x23) : m_header->Color());
        const QPixmap &glyph = closeGlyph(hot);
        p.drawPixmap(close.left() + (close.width() - glyph.width()) / 2,
                     close.top() + (close.height() - glyph.height()) / 2, glyph);
    }
    int align = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs;
    switch (m_header->Alignment()) {
    case taLeft:
        align |= Qt::AlignLeft;
        break;
    case taRight:
        align |= Qt::AlignRight;
        textRect.setRight(textRect.right() - closeGlyph(false).width());
        break;
    case taCenter:
        align |= Qt::AlignHCenter;
        // This replaces the earlier insets with equal ones on both sides, so the caption is
        // centred on the whole header whether or not an image or button is shown.
        textRect = rect.adjusted(20, 0, -20, 0);
        break;
    }
    p.setFont(m_header->Font());
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(textRect, align, m_caption);
}

void TZRNCustomCaptionPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintBase(p);
    if (parentWidget())
        PaintHeader(p, HeaderRect());
}

void TZRNCustomCaptionPanel::setCloseHot(bool hot)
{
    if (hot == m_closeHot)
        return;
    m_closeHot = hot;
    update(HeaderRect());
}

void TZRNCustomCaptionPanel::mouseMoveEvent(QMouseEvent *event)
{
    // With the close button switched off this stays false, so a press in that corner counts as a
    // caption click.
    setCloseHot(m_header->CloseButton() && CloseRect().contains(event->position().toPoint()));
    TZRNCustomControl::mouseMoveEvent(event);
}

void TZRNCustomCaptionPanel::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && HeaderRect().contains(pos)) {
        if (m_closeHot && CloseRect().contains(pos)) {
            // An unset OnCloseQuery means consent; a handler that returns false keeps the panel
            // open.
            if (!OnCloseQuery || OnCloseQuery(this))
                ClosePanel();
        } else
            CaptionClick();
        return;
    }
    TZRNCustomControl::mousePressEvent(event);
}

void TZRNCustomCaptionPanel::leaveEvent(QEvent *event)
{
    // No move event follows once the pointer has left, so the highlight has to be cleared here.
    setCloseHot(false);
    TZRNCustomControl::leaveEvent(event);
}

void TZRNCustomCaptionPanel::showEvent(QShowEvent *event)
{
    TZRNCustomControl::showEvent(event);
    DoShow();
}

void TZRNCustomCaptionPanel::resizeEvent(QResizeEvent *event)
{
    TZRNCustomControl::resizeEvent(event);
    // The close button is placed from the right edge and moves with the width, so the header is
    // repainted.
    update(HeaderRect());
}

// ---- TZRNCustomCheckBox ----

TZRNCustomCheckBox::TZRNCustomCheckBox(QWidget *parent) : TGlyphCheckControl(parent)
{
    setFont(TZRNCustomControl::DefaultFont());
    if (parent)
        SetColor(parent->palette().color(parent->backgroundRole()));
    // A virtual call in a constructor runs this class's version, so a subclass override of
    // SetEditable takes no part here.
    SetEditable(true);
}

void TZRNCustomCheckBox::SetEditable(bool editable)
{
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    m_boxColor = editable ? QColor(0xFF, 0xFF, 0xF0) : QColor(0xE4, 0xE4, 0xE4);
    update();
}

QPixmap TZRNCustomCheckBox::CurrentGlyph(bool disabled) const
{
    const QPixmap &g = zrnCheckGlyph(State());
    if (g.isNull())
        return g;
    // The image holds two glyphs side by side: x 0 to 14 is enabled, x 15 to 29 disabled.
    return g.copy(disabled ? 15 : 0, 0, 15, g.height());
}

bool TZRNCustomCheckBox::event(QEvent *event)
{
    // The cast relies on this event type being sent only as a TSetEditableEvent. The low bit
    // decides: flags of 3 mean editable, 2 read-only.
    if (event->type() == QEvent::User + WM_SETEDITABLE) {
        SetEditable(static_cast<TSetEditableEvent *>(event)->Editable());
        return true;
    }
    return TGlyphCheckControl::event(event);
}

// ---- TZRNLabel ----

TZRNLabel::TZRNLabel(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    QFont f = TZRNCustomControl::DefaultFont();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    setPalette(pal);
}

TZRNLabel::TOpener TZRNLabel::SetOpener(TOpener opener)
{
    // The old opener is copied before it is overwritten, so a caller can put it back later.
    // Passing an empty one restores the default.
    TOpener previous = labelOpener();
    labelOpener() = opener ? std::move(opener)
                           : TOpener([](const QString &address) { return OpenTaskDialogLink(address); });
    return previous;
}

void TZRNLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Dragging off the label before letting go cancels the click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The signal comes before the address is read, so a directly connected slot can still set or
    // clear the address for this click.
    Q_EMIT clicked();
    if (!m_address.isEmpty())
        labelOpener()(m_address);
}

// ---- TZRNCustomGPanel ----

TZRNCustomGPanel::TZRNCustomGPanel(QWidget *parent) : TZRNCustomControl(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    setPalette(pal);
    updateTabStop();
    updateColor();
    // Focus moving between children sends the panel itself no focus event, so it listens to the
    // application instead. With this as context, the connection ends when the panel is destroyed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
}

void TZRNCustomGPanel::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TZRNCustomGPanel::SetDocID(int id)
{
    m_docId = id;
    updateTabStop();
}

void TZRNCustomGPanel::SetDocType(int type)
{
    m_docType = type;
    updateTabStop();
}

void TZRNCustomGPanel::SetMultiLine(bool on)
{
    m_multiLine = on;
    update();
}

void TZRNCustomGPanel::SetShowSelection(bool on)
{
    m_showSelection = on;
    updateColor();
}

void TZRNCustomGPanel::SetVAlignment(TZRNVAlignment a)
{
    m_vAlignment = a;
    update();
}

// Must run after each change of m_docId or m_docType, since IsTabStop derives from them. The
// repaint is for the caption's underline.
void TZRNCustomGPanel::updateTabStop()
{
    // A click focuses any panel; only a box with a document is a tab stop.
    setFocusPolicy(IsTabStop() ? Qt::StrongFocus : Qt::ClickFocus);
    setCursor(IsTabStop() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void TZRNCustomGPanel::updateColor()
{
    // Unselected panels return to the application's button colour, so a colour given through
    // SetColor lasts only until the next update here.
    SetColor(m_showSelection && (hasFocus() || m_selected) ? SelectionColor()
                                                           : QApplication::palette().color(QPalette::Button));
}

void TZRNCustomGPanel::focusChanged(QWidget *now)
{
    // A null widget, as when the application loses focus, clears the selection. Focus on the panel
    // itself is left out because updateColor tests hasFocus for that.
    m_selected = now && now != this && isAncestorOf(now);
    updateColor();
}

void TZRNCustomGPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    PaintBase(p);
    QFont f = font();
    f.setUnderline(IsTabStop());
    p.setFont(f);
    p.setPen(palette().color(QPalette::WindowText));
    int flags = Qt::AlignLeft | (m_multiLine ? Qt::TextWordWrap : Qt::TextSingleLine);
    switch (m_vAlignment) {
    case vaTop:
        flags |= Qt::AlignTop;
        break;
    case vaBottom:
        flags |= Qt::AlignBottom;
        break;
    case vaCenter:
        flags |= Qt::AlignVCenter;
        break;
    }
    p.drawText(rect().adjusted(5, 2, -5, -2), flags, m_caption);
}

void TZRNCustomGPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    TZRNCustomControl::mousePressEvent(event);
}

void TZRNCustomGPanel::focusInEvent(QFocusEvent *event)
{
    TZRNCustomControl::focusInEvent(event);
    // The focus goes on to the first child that can take it.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // The focus chain is a ring through the whole window, so widgets outside the panel are
        // skipped and the search ends on coming back to this.
        if (!isAncestorOf(w))
            continue;
        // The mask tests the tab bit: StrongFocus contains it, ClickFocus does not, so a child
        // reachable by click alone is passed over.
        if (w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            // No colour update is needed on this path, because the child's new focus arrives
            // through focusChanged.
            return;
        }
    }
    updateColor();
}

void TZRNCustomGPanel::focusOutEvent(QFocusEvent *event)
{
    TZRNCustomControl::focusOutEvent(event);
    updateColor();
}

// Looks for the next sibling that is a tab stop, following the focus chain and wrapping round. If
// there is none, the focus stays where it is.
void TZRNCustomGPanel::focusNextPanel()
{
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        auto *panel = qobject_cast<TZRNCustomGPanel *>(w);
        if (panel && panel->parentWidget() == owner && panel->isEnabled() && panel->isVisible() &&
            panel->IsTabStop()) {
            m_selected = false;
            updateColor();
            panel->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TZRNCustomGPanel::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The modifiers are compared for equality, so Ctrl+Shift+Tab does not match and goes to the
    // base class.
    if (event->modifiers() == Qt::ControlModifier && (enter || event->key() == Qt::Key_Tab)) {
        focusNextPanel();
        return;
    }
    if (enter && event->modifiers() == Qt::NoModifier) {
        Q_EMIT clicked();
        return;
    }
    TZRNCustomControl::keyPressEvent(event);
}

// ---- TZRNStatusBar ----

TZRNStatusBar::TZRNStatusBar(QWidget *parent) : QWidget(parent)
{
    setProperty("zrnNoScale", true);
    setFont(TZRNCustomControl::DefaultFont());
    setFixedHeight(19);
}

void TZRNStatusBar::SetImages(TImageList *images)
{
    m_images = images;
    // A null list leaves the height as it was. With images 16 pixels high the bar becomes 22.
    if (images)
        setFixedHeight(images->Height() + 6);
    update();
}

TZRNStatusPanel &TZRNStatusBar::AddPanel()
{
    m_panels.append(TZRNStatusPanel());
    update();
    // The reference holds only until the panel list next changes, so fill in the fields before
    // adding another. The repaint is merely scheduled, so values set straight away are included in
    // it.
    return m_panels.last();
}

void TZRNStatusBar::SetPanelImageIndex(int panel, int image)
{
    // A bad panel index is ignored. The image index is stored unchecked and tested when painting.
    if (!InRange(panel, 0, static_cast<int>(m_panels.size()) - 1))
        return;
    m_panels[panel].ImageIndex = image;
    update(PanelRect(panel));
}

QRect TZRNStatusBar::PanelRect(int index) const
{
    // The index must be valid. With widths 50, 80 and 50 in a bar 300 wide, panel 2 starts at 130
    // and takes the remaining 170.
    int x = 0;
    for (int i = 0; i < index; ++i)
        x += m_panels.at(i).Width;
    const bool last = index == m_panels.size() - 1;
    // When the earlier panels already fill the bar, the last one gets width 0 instead of a
    // negative one.
    const int w = last ? std::max(0, width() - x) : m_panels.at(index).Width;
    return QRect(x, 0, w, height());
}

void TZRNStatusBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    for (int i = 0; i < m_panels.size(); ++i) {
        const TZRNStatusPanel &panel = m_panels.at(i);
        const QRect r = PanelRect(i).adjusted(1, 1, -2, -2);
        zrnCtlFlatLines(p, r, true, true, true, true);
        QRect textRect = r.adjusted(3, 0, -3, 0);
        const bool withImage =
            panel.OwnerDraw && m_images && InRange(panel.ImageIndex, 0, m_images->Count() - 1);
        // A centred image replaces the text altogether; the continue skips the text drawing below.
        if (withImage && panel.Alignment == taCenter) {
            m_images->Draw(p, r.left() + (r.width() - m_images->Width()) / 2 + 2,
                           r.top() + (r.height() - m_images->Height()) / 2, panel.ImageIndex);
            continue;
        }
        if (withImage && panel.Alignment == taLeft) {
            m_images->Draw(p, r.left() + 2, r.top() + (r.height() - m_images->Height()) / 2,
                           panel.ImageIndex);
            // With an image 16 pixels wide the text starts 21 pixels from the frame's left side. A
            // right-aligned panel reaches the text drawing without its image.
            textRect.setLeft(r.left() + m_images->Width() + 5);
        }
        int align = Qt::AlignVCenter | Qt::TextSingleLine;
        align |= panel.Alignment == taRight
                     ? Qt::AlignRight
                     : (panel.Alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(textRect, align, panel.Text);
    }
}
