// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/zrn_controls.h"

#include "framework/core/inifile.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace {

// The 8 by 8 checker of the selected button, made on first use.
const QPixmap &buttonSetChecker()
{
    // Built once from the application palette of that moment and then shared by all button sets.
    // Each of the 64 pixels is drawn, so the pixmap needs no fill beforehand.
    static const QPixmap checker = [] {
        QPixmap pm(8, 8);
        const QPalette pal = QApplication::palette();
        QPainter p(&pm);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                p.setPen((x + y) % 2 ? pal.color(QPalette::Light) : pal.color(QPalette::Button));
                p.drawPoint(x, y);
            }
        return pm;
    }();
    return checker;
}

} // namespace

// ---- TBtnItem, TBtnItemList ----

void TBtnItem::SetBitMap(const QPixmap &bitmap)
{
    m_bitmap = bitmap.copy();
    // A bitmap can change the widest width, which moves the text of every button, hence the flag;
    // a new text affects only its own button.
    m_owner->itemChanged(this, true);
}

void TBtnItem::SetText(const QString &text)
{
    m_text = text;
    m_owner->itemChanged(this, false);
}

// Searches the list by address, as items store no position and so need no renumbering after a
// deletion. Gives -1 when the item is not found.
int TBtnItem::Index() const
{
    for (int i = 0; i < m_owner->Count(); ++i)
        if (m_owner->Items(i) == this)
            return i;
    return -1;
}

TBtnItemList::TBtnItemList(std::function<void(int)> changed) : m_changed(std::move(changed)) {}

TBtnItemList::~TBtnItemList() = default;

// The list owns the item. The returned pointer stays good while others are added, because the list
// holds pointers, and ends with Delete() of that item or Clear().
TBtnItem *TBtnItemList::Add()
{
    m_items.push_back(std::unique_ptr<TBtnItem>(new TBtnItem(this)));
    if (m_changed)
        m_changed(-1);
    return m_items.back().get();
}

void TBtnItemList::Delete(int index)
{
    // The index must lie in 0..Count() - 1. Erasing destroys the item, and the width is then
    // measured again because the widest bitmap may have gone.
    m_items.erase(m_items.begin() + index);
    recomputeWidth();
    if (m_changed)
        m_changed(-1);
}

void TBtnItemList::Clear()
{
    m_items.clear();
    m_maxBitmapWidth = 0;
    if (m_changed)
        m_changed(-1);
}

void TBtnItemList::recomputeWidth()
{
    m_maxBitmapWidth = 0;
    for (const auto &item : m_items)
        m_maxBitmapWidth = std::max(m_maxBitmapWidth, item->m_bitmap.width());
}

void TBtnItemList::itemChanged(TBtnItem *item, bool bitmap)
{
    const int before = m_maxBitmapWidth;
    if (bitmap)
        recomputeWidth();
    // -1 reports a change to the whole list, another value a single button. With bitmaps 16 and 24
    // wide, replacing the 24 by a 20 lowers the maximum and reports -1; replacing the 16 by a 20
    // leaves it at 24 and reports just that item.
    if (m_changed)
        m_changed(before != m_maxBitmapWidth ? -1 : item->Index());
}

// ---- TButtonSet ----

TButtonSet::TButtonSet(QWidget *parent)
    : QAbstractScrollArea(parent), m_items(std::make_unique<TBtnItemList>([this](int i) { itemsChanged(i); }))
{
    resize(150, 400);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events would come only while a button is held, and the hover
    // highlight would not follow the mouse.
    viewport()->setMouseTracking(true);
    setFont(TZRNCustomControl::DefaultFont());
}

TButtonSet::~TButtonSet()
{
    m_items.reset();
}

void TButtonSet::SetButtonHeight(int h)
{
    m_buttonHeight = h;
    itemsChanged(-1);
}

void TButtonSet::SetInterval(int i)
{
    m_interval = i;
    itemsChanged(-1);
}

void TButtonSet::SetMargin(int m)
{
    m_margin = m;
    // The margin shifts bitmap and text sideways only, so the scroll range stays as it is.
    viewport()->update();
}

int TButtonSet::ScrollRange() const
{
    // Intervals lie between buttons, not after the last: 5 buttons of 40 with an interval of 4
    // give 5 * 44 - 4 = 216. An empty list gives minus the interval, which updateScrollRange()
    // raises to 0.
    return m_items->Count() * (m_buttonHeight + m_interval) - m_interval;
}

int TButtonSet::ButtonAt(int y) const
{
    const int pos = y + verticalScrollBar()->value();
    // Tested before dividing, since integer division rounds towards zero and would turn a small
    // negative position into button 0.
    if (pos < 0)
        return -1;
    // The interval counts as part of the button above it: with 40 and 4, position 42 is still
    // button 0 and 44 is button 1. The sum of height and interval must not be 0.
    const int index = pos / (m_buttonHeight + m_interval);
    return index < m_items->Count() ? index : -1;
}

QRect TButtonSet::ButtonRect(int index) const
{
    // In viewport coordinates, so a button scrolled off the top has a negative top.
    const int top = index * (m_buttonHeight + m_interval) - verticalScrollBar()->value();
    return QRect(0, top, viewport()->width(), m_buttonHeight);
}

// Asks the parent, switches, then reports. An index out of range, such as the -1 of a click below
// the last button, or the one already selected ends here without any event.
void TButtonSet::Select(int index)
{
    if (!InRange(index, 0, m_items->Count() - 1) || index == m_selectedIndex)
        return;
    if (QWidget *owner = parentWidget()) {
        TButtonSetEvent asking(WM_BUTTONSET_CHANGING, m_selectedIndex, index);
        // sendEvent() returns only when the parent has handled the event, so its answer can be
        // read from the event on the stack.
        QCoreApplication::sendEvent(owner, &asking);
        if (!asking.allow)
            return;
    }
    // These calls only schedule painting, which happens later and already sees the new index.
    repaintButton(m_selectedIndex);
    repaintButton(index);
    m_selectedIndex = index;
    if (QWidget *owner = parentWidget()) {
        // Sent after the index is stored, so a handler that asks for the selection gets the new
        // one.
        TButtonSetEvent changed(WM_BUTTONSET_CHANGED, -1, index);
        QCoreApplication::sendEvent(owner, &changed);
    }
}

void TButtonSet::SetHotIndex(int index)
{
    if (index == m_hotIndex)
        return;
    repaintButton(m_hotIndex);
    m_hotIndex = index;
    repaintButton(m_hotIndex);
}

void TButtonSet::repaintButton(int index)
{
    if (InRange(index, 0, m_items->Count() - 1))
        viewport()->update(ButtonRect(index));
}

void TButtonSet::itemsChanged(int index)
{
    if (index >= 0) {
        repaintButton(index);
        return;
    }
    // Indexes past the end are dropped before anything is repainted. With button 4 of 5 selected,
    // deleting one leaves 4 buttons and the selection becomes -1; the parent gets no event for
    // this.
    if (m_selectedIndex >= m_items->Count())
        m_selectedIndex = -1;
    if (m_hotIndex >= m_items->Count())
        m_hotIndex = -1;
    updateScrollRange();
    viewport()->update();
}

void TButtonSet::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    // The maximum is what does not fit: 216 of content in a viewport of 150 scrolls by 66. Content
    // that fits gives 0, and the bar stays hidden.
    bar->setRange(0, std::max(0, ScrollRange() - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(m_buttonHeight + m_interval);
}

void TButtonSet::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QPalette pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Button));
    p.setFont(font());
    // One text column for all buttons, set by the widest bitmap: a margin of 4 and a bitmap of 32
    // put the text at 40, also on buttons without a bitmap.
    const int textLeft = 2 * m_margin + m_items->MaxBitmapWidth();
    for (int i = 0; i < m_items->Count(); ++i) {
        const QRect r = ButtonRect(i);
        if (!r.intersects(viewport()->rect()))
            continue;
        const TBtnItem *item = m_items->Items(i);
        const bool selected = i == m_selectedIndex;
        const bool hot = i == m_hotIndex;
        // A selected button under the mouse loses the checker but keeps its sunken edge.
        if (selected && !hot)
            p.fillRect(r, QBrush(buttonSetChecker()));
        const QRect edge = r.adjusted(0, 0, -1, -1);
        if (selected) {
            // sunken outer edge
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(edge.topLeft(), edge.topRight());
            p.drawLine(edge.topLeft(), edge.bottomLeft());
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(edge.bottomLeft(), edge.bottomRight());
            p.drawLine(edge.topRight(), edge.bottomRight());
        } else if (hot) {
            // The reverse of the colours above, light at the top left, so the hovered button looks
            // raised.
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(edge.topLeft(), edge.topRight());
            p.drawLine(edge.topLeft(), edge.bottomLeft());
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(edge.bottomLeft(), edge.bottomRight());
            p.drawLine(edge.topRight(), edge.bottomRight());
        }
        if (!item->BitMap().isNull())
            p.drawPixmap(r.left() + m_margin, r.top() + (r.height() - item->BitMap().height()) / 2,
                         item->BitMap());
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(r.adjusted(textLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   item->Text());
    }
}

void TButtonSet::mouseMoveEvent(QMouseEvent *event)
{
    SetHotIndex(ButtonAt(event->position().toPoint().y()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TButtonSet::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Select(ButtonAt(event->position().toPoint().y()));
    QAbstractScrollArea::mousePressEvent(event);
}

void TButtonSet::leaveEvent(QEvent *event)
{
    // No moves arrive once the mouse is outside, so the highlight has to be cleared here.
    SetHotIndex(-1);
    QAbstractScrollArea::leaveEvent(event);
}

void TButtonSet::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void TButtonSet::scrollContentsBy(int, int)
{
    // ButtonRect() reads the scroll bar at paint time, so a repaint is all that scrolling takes.
    viewport()->update();
}

// ---- TZRNButtonSet ----

TZRNButtonSet::TZRNButtonSet(QWidget *parent) : TZRNCustomCaptionPanel(parent), m_set(new TButtonSet(this))
{
    SetBorderStyle(bsNone);
    // Keeps the caption strip free: contentsRect() then starts below it, and the button set fills
    // the rest, here and after each resize.
    setContentsMargins(0, THeaderInfo::Height, 0, 0);
    m_set->setGeometry(contentsRect());
}

void TZRNButtonSet::resizeEvent(QResizeEvent *event)
{
    TZRNCustomCaptionPanel::resizeEvent(event);
    m_set->setGeometry(contentsRect());
}

TBtnItem *TZRNButtonSet::AddButton(const QString &text, QObject *data)
{
    TBtnItem *item = Items()->Add();
    item->SetText(text);
    item->SetData(data);
    return item;
}

QString TZRNButtonSet::GetSelectedText() const
{
    const int i = ItemIndex();
    return InRange(i, 0, Items()->Count() - 1) ? Items()->Items(i)->Text() : QString();
}

void TZRNButtonSet::SelectNext()
{
    const int count = Items()->Count();
    // Wraps from the last button to the first. With nothing selected the index is -1, and -1 + 1
    // selects button 0.
    if (count > 0)
        SetItemIndex(ItemIndex() + 1 >= count ? 0 : ItemIndex() + 1);
}

void TZRNButtonSet::SelectPrevious()
{
    const int count = Items()->Count();
    // Both button 0 and no selection (-1) lead to the last button.
    if (count > 0)
        SetItemIndex(ItemIndex() <= 0 ? count - 1 : ItemIndex() - 1);
}

void TZRNButtonSet::DoChange(int index, TBtnItem *item)
{
    if (OnChange)
        OnChange(this, index, item);
}

bool TZRNButtonSet::DoChanging(int current, int next)
{
    // Without an OnChanging handler the change is accepted.
    bool accept = true;
    if (OnChanging)
        OnChanging(this, current, next, accept);
    return accept;
}

void TZRNButtonSet::Clear()
{
    Items()->Clear();
}

void TZRNButtonSet::LoadSettings(TIniFile &ini, const QString &section)
{
    // The current width is the default when the key is absent; the height is never stored. The
    // object name is part of the key, so it must be the same at saving and loading, and differ
    // between sets that share a section.
    resize(ini.ReadInteger(section, QStringLiteral("%1.Width").arg(objectName()), width()), height());
}

void TZRNButtonSet::SaveSettings(TIniFile &ini, const QString &section)
{
    ini.WriteInteger(section, QStringLiteral("%1.Width").arg(objectName()), width());
}

bool TZRNButtonSet::event(QEvent *event)
{
    // Select() sends its events to the parent of the button set, which is this panel. The type
    // test is what makes the cast valid, and the answer written to allow is read by Select() as
    // soon as this returns.
    if (event->type() == QEvent::User + WM_BUTTONSET_CHANGING) {
        auto *e = static_cast<TButtonSetEvent *>(event);
        e->allow = DoChanging(e->Current(), e->Next());
        return true;
    }
    if (event->type() == QEvent::User + WM_BUTTONSET_CHANGED) {
        const int n = static_cast<TButtonSetEvent *>(event)->Next();
        DoChange(n, InRange(n, 0, Items()->Count() - 1) ? Items()->Items(n) : nullptr);
        return true;
    }
    return TZRNCustomCaptionPanel::event(event);
}
