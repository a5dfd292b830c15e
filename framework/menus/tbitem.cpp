// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/menus/tbitem.h"

#include "framework/core/imagelist.h"

#include <QtWidgets/QWidget>

namespace {

// Implements the item tree that menus and tool bars are shown from, and the conversion between
// 16-bit shortcut codes, Qt key sequences and shortcut text. A setter or tree operation first
// updates the item's own state and then emits ItemChanged on the parent item concerned, so
// listeners connect to the parent and read the new state from the tree. Sub-items are held as
// plain pointers with a back pointer to their parent; Insert, Remove and the destructor keep the
// two sides in step. The shortcut functions share one key table and the three modifier bits.
struct TShortCutKey
{
    int vk;
    Qt::Key key;
    // Part of the match when going from a Qt key to a code: Key_Minus is 0x6D with the keypad flag
    // and 0xBD without it.
    bool keypad;
};

// Holds just the keys outside the contiguous ranges (digits, letters, keypad digits, F1 to F24),
// which both conversions reckon by arithmetic. Each code occurs once, so the first match is the
// only one.
const TShortCutKey s_shortCutKeys[] = {
    {0x08, Qt::Key_Backspace, false}, {0x09, Qt::Key_Tab, false},          {0x0D, Qt::Key_Return, false},
    {0x13, Qt::Key_Pause, false},     {0x1B, Qt::Key_Escape, false},       {0x20, Qt::Key_Space, false},
    {0x21, Qt::Key_PageUp, false},    {0x22, Qt::Key_PageDown, false},     {0x23, Qt::Key_End, false},
    {0x24, Qt::Key_Home, false},      {0x25, Qt::Key_Left, false},         {0x26, Qt::Key_Up, false},
    {0x27, Qt::Key_Right, false},     {0x28, Qt::Key_Down, false},         {0x2C, Qt::Key_Print, false},
    {0x2D, Qt::Key_Insert, false},    {0x2E, Qt::Key_Delete, false},       {0x6A, Qt::Key_Asterisk, true},
    {0x6B, Qt::Key_Plus, true},       {0x6D, Qt::Key_Minus, true},         {0x6E, Qt::Key_Period, true},
    {0x6F, Qt::Key_Slash, true},      {0xBA, Qt::Key_Semicolon, false},    {0xBB, Qt::Key_Equal, false},
    {0xBC, Qt::Key_Comma, false},     {0xBD, Qt::Key_Minus, false},        {0xBE, Qt::Key_Period, false},
    {0xBF, Qt::Key_Slash, false},     {0xC0, Qt::Key_QuoteLeft, false},    {0xDB, Qt::Key_BracketLeft, false},
    {0xDC, Qt::Key_Backslash, false}, {0xDD, Qt::Key_BracketRight, false}, {0xDE, Qt::Key_Apostrophe, false},
};

// The modifier bits lie above the low byte that holds the key, so they can be or-ed onto a key
// code without changing it.
constexpr int kShortCutShift = 0x2000;
constexpr int kShortCutCtrl = 0x4000;
constexpr int kShortCutAlt = 0x8000;

} // namespace

// ---------------------------------------------------------------------------
// TTBCustomItem

TTBCustomItem::TTBCustomItem(QObject *owner) : QObject(owner)
{
    // Views name their actions after the items.
    connect(this, &QObject::objectNameChanged, this, [this] { Changed(TTBItemChange::NameChanged); });
}

TTBCustomItem::~TTBCustomItem()
{
    // Set before anything else, so that Changed and Remove emit no ItemChanged for this item from
    // here on.
    m_destroying = true;
    Q_EMIT Destroying(this);
    // The list is emptied and the back pointers are cleared before the first delete; otherwise
    // each sub-item's destructor would call Remove on this half-destroyed item.
    const QList<TTBCustomItem *> items = std::exchange(m_items, {});
    for (TTBCustomItem *item : items)
        item->m_parent = nullptr;
    for (TTBCustomItem *item : items)
        delete item;
    // An item destroyed on its own leaves its parent's list here, so the parent keeps no dangling
    // pointer. Listeners then get Deleted for an item whose derived part is already gone.
    if (m_parent)
        m_parent->Remove(this);
}

void TTBCustomItem::Changed(TTBItemChange change)
{
    // The signal is the parent's, not the item's: a root item reports to nobody, and a listener on
    // one item hears only of its direct sub-items.
    if (m_parent && !m_destroying)
        Q_EMIT m_parent->ItemChanged(change, m_parent->IndexOf(this), this);
}

void TTBCustomItem::SetCaption(const QString &caption)
{
    // An equal value ends here without a report, so setting the same state repeatedly costs the
    // views nothing.
    if (caption == m_caption)
        return;
    m_caption = caption;
    Changed(TTBItemChange::InvalidateAndResize);
}

void TTBCustomItem::SetHint(const QString &hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    Changed(TTBItemChange::Invalidate);
}

void TTBCustomItem::SetShortCut(int shortCut)
{
    if (shortCut == m_shortCut)
        return;
    m_shortCut = shortCut;
    Changed(TTBItemChange::Invalidate);
}

void TTBCustomItem::SetEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    Changed(TTBItemChange::Invalidate);
}

void TTBCustomItem::SetVisible(bool on)
{
    if (on == m_visible)
        return;
    m_visible = on;
    Changed(TTBItemChange::InvalidateAndResize);
}

void TTBCustomItem::SetChecked(bool on)
{
    if (on == m_checked)
        return;
    m_checked = on;
    Changed(TTBItemChange::Invalidate);
}

void TTBCustomItem::SetImageIndex(int index)
{
    if (index == m_imageIndex)
        return;
    m_imageIndex = index;
    Changed(TTBItemChange::InvalidateAndResize);
}

void TTBCustomItem::SetImages(TImageList *images)
{
    if (images == m_images)
        return;
    m_images = images;
    Changed(TTBItemChange::SubMenuImagesChanged);
}

TImageList *TTBCustomItem::EffectiveImages() const
{
    // Starts with the item itself and climbs to the root. The lists are held by QPointer, so one
    // that has been deleted reads as null and the search goes on upwards.
    for (const TTBCustomItem *item = this; item; item = item->m_parent)
        if (item->m_images)
            return item->m_images;
    return nullptr;
}

void TTBCustomItem::SetDisplayMode(int mode)
{
    if (mode == m_displayMode)
        return;
    m_displayMode = mode;
    Changed(TTBItemChange::InvalidateAndResize);
}

void TTBCustomItem::SetGroupIndex(int index)
{
    // Stored without a report, so views are not told of a new group index.
    m_groupIndex = index;
}

void TTBCustomItem::SetItemStyle(int style)
{
    if (style == m_itemStyle)
        return;
    m_itemStyle = style;
    // The style decides whether an item is a separator or a sub-menu, so a view may have to
    // replace its action rather than refresh it.
    Changed(TTBItemChange::RecreateViewers);
}

void TTBCustomItem::SetBlank(bool on)
{
    if (on == m_blank)
        return;
    m_blank = on;
    Changed(TTBItemChange::RecreateViewers);
}

TTBCustomItem *TTBCustomItem::Item(int index) const
{
    return index >= 0 && index < Count() ? m_items[index] : nullptr;
}

int TTBCustomItem::IndexOf(const TTBCustomItem *item) const
{
    // The cast only fits the list's element type; pointers are compared and nothing is modified.
    // Gives -1 for an item that is not a direct sub-item.
    return static_cast<int>(m_items.indexOf(const_cast<TTBCustomItem *>(item)));
}

void TTBCustomItem::Add(TTBCustomItem *item)
{
    Insert(Count(), item);
}

void TTBCustomItem::Insert(int index, TTBCustomItem *item)
{
    if (!item || item == this)
        return;
    if (item->m_parent)
        item->m_parent->Remove(item);
    // Clamped after the removal above, which may have shortened this very list: with three items,
    // Insert(3, first) leaves two, so the index becomes 2 and the item lands at the end.
    index = qBound(0, index, Count());
    m_items.insert(index, item);
    item->m_parent = this;
    // Emitted last, when list and back pointer agree, because listeners look the item up by this
    // index.
    Q_EMIT ItemChanged(TTBItemChange::Inserted, index, item);
}

void TTBCustomItem::Remove(TTBCustomItem *item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return;
    // Only unlinks the item; it is not freed here.
    m_items.removeAt(index);
    item->m_parent = nullptr;
    if (!m_destroying)
        Q_EMIT ItemChanged(TTBItemChange::Deleted, index, item);
}

void TTBCustomItem::Move(int from, int to)
{
    // Positions out of range are ignored, not clamped as in Insert.
    if (from == to || from < 0 || to < 0 || from >= Count() || to >= Count())
        return;
    // `to` is the final place: moving 0 to 2 in A, B, C gives B, C, A, and the report names index
    // 2 and A.
    m_items.move(from, to);
    Q_EMIT ItemChanged(TTBItemChange::Moved, to, m_items[to]);
}

void TTBCustomItem::Click()
{
    // Calling an empty std::function would throw, so an item without a handler does nothing.
    if (OnClick)
        OnClick(this);
}

void TTBCustomItem::DoPopup(TTBCustomItem *sender, bool fromLink)
{
    if (OnPopup)
        OnPopup(sender, fromLink);
}

// ---------------------------------------------------------------------------

TTBItem::TTBItem(QObject *owner, const QString &caption) : TTBCustomItem(owner)
{
    SetCaption(caption);
}

TTBSubmenuItem::TTBSubmenuItem(QObject *owner, const QString &caption) : TTBCustomItem(owner)
{
    SetItemStyle(ItemStyle() | tbisSubmenu | tbisSubitemsEditable);
    SetCaption(caption);
}

void TTBSubmenuItem::SetDropdownCombo(bool on)
{
    // Changes only the combo bit; SetItemStyle reports it if the bit really changed.
    SetItemStyle(on ? ItemStyle() | tbisCombo : ItemStyle() & ~tbisCombo);
}

TTBSeparatorItem::TTBSeparatorItem(QObject *owner) : TTBCustomItem(owner)
{
    SetItemStyle((ItemStyle() & ~(tbisSelectable | tbisRedrawOnSelChange | tbisRedrawOnMouseOverChange)) |
                 tbisSeparator | tbisClicksTransparent);
}

// ---------------------------------------------------------------------------
// Shortcut codes

QKeySequence ShortCutToKeySequence(int shortCut)
{
    // The low byte is the key, the rest modifiers: 0x6053 is key 0x53 (S) with 0x4000 (Ctrl) and
    // 0x2000 (Shift).
    const int vk = shortCut & 0xFF;
    if (vk == 0)
        return QKeySequence();
    Qt::KeyboardModifiers modifiers;
    if (shortCut & kShortCutShift)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & kShortCutCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortCut & kShortCutAlt)
        modifiers |= Qt::AltModifier;
    Qt::Key key = Qt::Key_unknown;
    if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A)) {
        // For digits and capital letters the key code and the Qt key have the same value.
        key = Qt::Key(vk);
    } else if (vk >= 0x60 && vk <= 0x69) {
        // Keypad digits count from 0x60, so 0x65 becomes Key_5 with the keypad modifier, which
        // tells it from the 5 of the main row.
        key = Qt::Key(Qt::Key_0 + vk - 0x60);
        modifiers |= Qt::KeypadModifier;
    } else if (vk >= 0x70 && vk <= 0x87) {
        key = Qt::Key(Qt::Key_F1 + vk - 0x70);
    } else {
        for (const TShortCutKey &k : s_shortCutKeys)
            if (k.vk == vk) {
                key = k.key;
                if (k.keypad)
                    modifiers |= Qt::KeypadModifier;
                break;
            }
    }
    if (key == Qt::Key_unknown)
        return QKeySequence();
    return QKeySequence(QKeyCombination(modifiers, key));
}

int KeySequenceToShortCut(const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return 0;
    // A code holds one key press, so further combinations of a multi-key sequence are dropped.
    const QKeyCombination combination = sequence[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const int key = combination.key();
    const bool keypad = modifiers & Qt::KeypadModifier;
    int vk = 0;
    // Must come before the plain digit test, which would accept keypad digits too and lose the
    // difference.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        vk = 0x60 + key - Qt::Key_0;
    else if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        vk = key;
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        vk = 0x70 + key - Qt::Key_F1;
    else
        for (const TShortCutKey &k : s_shortCutKeys)
            if (k.key == key && k.keypad == keypad) {
                vk = k.vk;
                break;
            }
    // Tested before the modifiers are added, so an unknown key gives 0 and not a code of modifier
    // bits alone.
    if (!vk)
        return 0;
    if (modifiers & Qt::ShiftModifier)
        vk |= kShortCutShift;
    if (modifiers & Qt::ControlModifier)
        vk |= kShortCutCtrl;
    if (modifiers & Qt::AltModifier)
        vk |= kShortCutAlt;
    return vk;
}

int TextToShortCut(QStringView text)
{
    // The usual forms without the key sequence parser, which costs as much as
    // making a menu item; any other text goes to it.
    int modifiers = 0;
    QStringView key = text;
    for (;;) {
        int modifier = 0;
        qsizetype length = 0;
        if (key.startsWith(u"Ctrl+"))
            modifier = kShortCutCtrl, length = 5;
        else if (key.startsWith(u"Shift+"))
            modifier = kShortCutShift, length = 6;
        else if (key.startsWith(u"Alt+"))
            modifier = kShortCutAlt, length = 4;
        // Prefixes may come in any order but only once each; a repeated one stays in `key`, which
        // then fits neither short form and goes to the parser.
        if (!modifier || (modifiers & modifier))
            break;
        modifiers |= modifier;
        key = key.mid(length);
    }
    if (key.size() == 1) {
        const char16_t c = key[0].unicode();
        // "Ctrl+Shift+S" ends here as 0x4000 | 0x2000 | 0x53 = 0x6053. Lower-case letters are left
        // to the parser.
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return modifiers | c;
    } else if (key.size() >= 2 && key.size() <= 3 && key[0] == u'F' && key[1] >= u'1' && key[1] <= u'9') {
        bool ok = false;
        const int n = key.mid(1).toInt(&ok);
        // "Alt+F4" gives 0x8000 | 0x73 = 0x8073; F25 and above have no code in this range and fall
        // through.
        if (ok && n <= 24)
            return modifiers | (0x70 + n - 1);
    }
    // Parses the whole text again, not the rest in `key`, so the modifiers gathered above are not
    // needed. Text that yields no known key gives 0.
    return KeySequenceToShortCut(QKeySequence(text.toString()));
}
