// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/zrn_controls.h"

#include "framework/core/inifile.h"

#include <QtCore/QChildEvent>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace {

// Within the panel's limits (a maximum of 0 is none).
int clampToPanel(const TZRNInnerPanel *panel, int height)
{
    if (panel->MaxHeight() > 0)
        height = std::min(height, panel->MaxHeight());
    // The minimum is applied last, so it wins when the two limits clash: with a maximum of 30 and
    // a minimum of 40, a height of 100 gives 40.
    return std::max(height, panel->MinHeight());
}

} // namespace

// ---- TZRNInnerPanel ----

TZRNInnerPanel::TZRNInnerPanel(QWidget *parent) : TZRNCustomCaptionPanel(parent)
{
    SetBorderStyle(bsSingle);
    SetCtl3D(false);
    // Placed by the container when it is shown or resized, or asked to align.
    resize(parent ? parent->width() : 200, 120);
}

TZRNPanelContainer *TZRNInnerPanel::Container() const
{
    return qobject_cast<TZRNPanelContainer *>(parentWidget());
}

void TZRNInnerPanel::SetMinHeight(int h)
{
    m_minHeight = h;
    if (TZRNPanelContainer *c = Container())
        c->AlignPanels();
}

bool TZRNInnerPanel::IsSizingPoint(const QPoint &pos) const
{
    TZRNPanelContainer *c = Container();
    if (!c)
        return false;
    const QList<TZRNInnerPanel *> visible = c->VisiblePanels();
    // The last visible panel fills the rest of the container and has no panel below to trade
    // height with, so it offers no sizing strip.
    if (visible.isEmpty() || visible.last() == this)
        return false;
    const int bottom = contentsRect().bottom();
    // With a height of 100 and no contents margins, bottom() is 99 and the strip starts at y = 95.
    return pos.y() > bottom - 5 && pos.y() <= height();
}

void TZRNInnerPanel::setVisible(bool visible)
{
    TZRNPanelContainer *c = Container();
    // Read before the base call changes it, so that panelShown() runs for a real change alone;
    // showing a shown panel again must not add its height to the container twice.
    const bool was = c && isVisibleTo(c);
    TZRNCustomCaptionPanel::setVisible(visible);
    if (c && was != visible)
        c->panelShown(this, visible);
}

void TZRNInnerPanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragStartY >= 0) {
        TZRNPanelContainer *c = Container();
        // Reckoned from the press, not from the previous move, so no error builds up: a panel 100
        // high pressed at screen y 500 wants 140 once the pointer is at 540.
        const int wanted =
            clampToPanel(this, m_dragStartHeight + qRound(event->globalPosition().y()) - m_dragStartY);
        if (c && wanted != height())
            c->PanelResized(this, wanted);
        return;
    }
    setCursor(IsSizingPoint(pos) ? Qt::SizeVerCursor : Qt::ArrowCursor);
    TZRNCustomCaptionPanel::mouseMoveEvent(event);
}

void TZRNInnerPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && IsSizingPoint(event->position().toPoint())) {
        m_dragStartY = qRound(event->globalPosition().y());
        m_dragStartHeight = height();
        return;
    }
    TZRNCustomCaptionPanel::mousePressEvent(event);
}

void TZRNInnerPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragStartY = -1;
    TZRNCustomCaptionPanel::mouseReleaseEvent(event);
}

// ---- TZRNPanelContainer ----

TZRNPanelContainer::TZRNPanelContainer(QWidget *parent) : TZRNCustomControl(parent)
{
    resize(300, 200);
}

QList<TZRNInnerPanel *> TZRNPanelContainer::Panels() const
{
    // The order of the children is the order of the panels from top to bottom; raise() or lower()
    // on a panel would move it in the layout.
    return findChildren<TZRNInnerPanel *>(QString(), Qt::FindDirectChildrenOnly);
}

QList<TZRNInnerPanel *> TZRNPanelContainer::VisiblePanels() const
{
    QList<TZRNInnerPanel *> result;
    for (TZRNInnerPanel *p : Panels())
        if (p->isVisibleTo(this))
            result.append(p);
    return result;
}

void TZRNPanelContainer::computeMaxHeights()
{
    const QList<TZRNInnerPanel *> visible = VisiblePanels();
    // Hidden panels are reset as well, and the last visible one stays at 0, because it has to take
    // whatever height is left.
    for (TZRNInnerPanel *p : Panels())
        p->m_maxHeight = 0;
    if (visible.isEmpty())
        return;
    // From the last panel upwards: each may grow only so far that the panels
    // below it keep their minimum heights.
    int below = visible.last()->MinHeight() - 2;
    for (qsizetype i = visible.size() - 2; i >= 0; --i) {
        TZRNInnerPanel *p = visible.at(i);
        p->m_maxHeight = height() - p->y() - below + 1;
        below += p->MinHeight();
    }
}

void TZRNPanelContainer::AlignPanels()
{
    // setMinimumHeight() below can enlarge the container, and its resizeEvent() leads back here;
    // the flag ends that nested pass.
    if (m_aligning)
        return;
    m_aligning = true;
    const QList<TZRNInnerPanel *> visible = VisiblePanels();
    int top = 0;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        TZRNInnerPanel *p = visible.at(i);
        const bool last = i == visible.size() - 1;
        // The others keep their height within their limits and the last takes the remainder: in a
        // container of 300, panels of 100 and 80 leave it 120. The maximums are those of the
        // previous pass.
        const int h = clampToPanel(p, last ? height() - top : p->height());
        p->setGeometry(0, top, width(), h);
        top += h;
    }
    // Uses each panel's y(), so it has to follow the placing above.
    computeMaxHeights();
    // The container keeps room for the panels above the last one and the
    // last one's minimum.
    int least = 0;
    for (qsizetype i = 0; i + 1 < visible.size(); ++i)
        least += visible.at(i)->height();
    if (!visible.isEmpty())
        least += visible.last()->MinHeight();
    setMinimumHeight(least);
    m_aligning = false;
}

void TZRNPanelContainer::PanelResized(TZRNInnerPanel *panel, int height)
{
    const QList<TZRNInnerPanel *> visible = VisiblePanels();
    const qsizetype at = visible.indexOf(panel);
    // A hidden panel (index -1) has no place in the column, and the last one has no follower.
    if (at < 0 || at == visible.size() - 1)
        return;
    int delta = height - panel->height();
    if (delta > 0) {
        // Taken from the following panels in order, each down to its minimum.
        for (qsizetype i = at + 1; i < visible.size() && delta > 0; ++i) {
            TZRNInnerPanel *next = visible.at(i);
            // A follower already below its minimum gives 0; a negative share would raise delta
            // instead.
            const int take = std::min(delta, std::max(0, next->height() - next->MinHeight()));
            next->resize(next->width(), next->height() - take);
            delta -= take;
        }
        // Growing from 100 to 180 asks for 80; if the followers can spare just 50, delta ends at
        // 30 and the height becomes 150.
        height -= delta; // what nobody could give
    } else if (delta < 0) {
        TZRNInnerPanel *next = visible.at(at + 1);
        // delta is negative here, so subtracting it enlarges the follower: shrinking from 100 to
        // 70 gives it 30 more.
        next->resize(next->width(), next->height() - delta);
    }
    panel->resize(panel->width(), height);
    AlignPanels();
}

void TZRNPanelContainer::panelShown(TZRNInnerPanel *panel, bool shown)
{
    setMinimumHeight(0); // the limit of the old set of panels
    if (shown) {
        setVisible(true);
        // The container changes by the panel's own height, so the other panels need not give up or
        // gain any.
        resize(width(), height() + panel->height());
    } else
        resize(width(), height() - panel->height());
    // Called directly too, since Qt holds back the resize event of a hidden widget until it is
    // shown.
    AlignPanels();
}

void TZRNPanelContainer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Color());
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TZRNPanelContainer::resizeEvent(QResizeEvent *event)
{
    TZRNCustomControl::resizeEvent(event);
    AlignPanels();
}

void TZRNPanelContainer::childEvent(QChildEvent *event)
{
    TZRNCustomControl::childEvent(event);
    // Waits for the event loop, because the child may be in the middle of its destruction; with
    // the container as context, the call is dropped if the container goes first.
    if (event->type() == QEvent::ChildRemoved)
        QTimer::singleShot(0, this, [this] { AlignPanels(); });
}

void TZRNPanelContainer::SaveSettings(TIniFile &ini, const QString &section)
{
    // The object names form the keys, so the container and its panels need distinct names within a
    // section.
    ini.WriteInteger(section, objectName(), height());
    for (TZRNInnerPanel *p : Panels()) {
        ini.WriteInteger(section, QStringLiteral("%1_H").arg(p->objectName()), p->height());
        ini.WriteBool(section, QStringLiteral("%1_V").arg(p->objectName()), p->isVisibleTo(this));
    }
}

void TZRNPanelContainer::LoadSettings(TIniFile &ini, const QString &section)
{
    for (TZRNInnerPanel *p : Panels()) {
        const int h = ini.ReadInteger(section, QStringLiteral("%1_H").arg(p->objectName()), p->height());
        // The height comes before the visibility, since setVisible() may add or subtract it from
        // the container.
        p->resize(p->width(), std::max(h, p->MinHeight()));
        p->setVisible(ini.ReadBool(section, QStringLiteral("%1_V").arg(p->objectName()), true));
    }
    // Comes after the panels, whose showing and hiding changes the container's height and would
    // upset a value restored earlier.
    resize(width(), ini.ReadInteger(section, objectName(), height()));
    AlignPanels();
}
