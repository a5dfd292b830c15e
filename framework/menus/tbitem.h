// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "framework/core/imagelist.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QKeySequence>

#include <functional>

class QWidget;

// The item tree of menus and tool bars: ordered items with caption, hint,
// state, shortcut, image and group index. An item reports every change of
// its own to its parent item (ItemChanged), so that views (tbview.h) and
// mirrors (zrn_menus.h) follow at once. The Qt owner frees an item; an item
// also frees its sub-items. Main thread.

// Item style flags.
inline constexpr int tbisSubmenu = 0x0001;
inline constexpr int tbisSelectable = 0x0002;
inline constexpr int tbisSeparator = 0x0004;
inline constexpr int tbisClicksTransparent = 0x0010;
inline constexpr int tbisCombo = 0x0020;
inline constexpr int tbisSubitemsEditable = 0x0080;
inline constexpr int tbisRedrawOnSelChange = 0x4000;
inline constexpr int tbisRedrawOnMouseOverChange = 0x8000;

// Item options.
inline constexpr int tboShowHint = 0x0001;
// On a menu bar: shown as the button in the bar's right corner (a window's
// close button), not among the menus. Set before the item joins the bar.
inline constexpr int tboRightCorner = 0x0100;

// Display modes.
inline constexpr int nbdmDefault = 0;
inline constexpr int nbdmTextOnly = 1;
inline constexpr int nbdmTextOnlyInMenus = 2;
inline constexpr int nbdmImageAndText = 3;

enum class TTBItemChange {
    Invalidate,
    InvalidateAndResize,
    RecreateViewers,
    NameChanged,
    SubMenuImagesChanged,
    Inserted,
    Deleted,
    Moved,
};

class FRAMEWORK_EXPORT TTBCustomItem : public QObject
{
    Q_OBJECT

public:
    explicit TTBCustomItem(QObject *owner = nullptr);
    ~TTBCustomItem() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on);
    bool Visible() const { return m_visible; }
    void SetVisible(bool on);
    bool Checked() const { return m_checked; }
    void SetChecked(bool on);
    // The system's 16-bit shortcut code (virtual key plus shift bits).
    int ShortCut() const { return m_shortCut; }
    void SetShortCut(int shortCut);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    // The item's own image list (borrowed), or null.
    TImageList *Images() const { return m_images; }
    void SetImages(TImageList *images);
    // The list the item draws from: its own, else the nearest parent's.
    TImageList *EffectiveImages() const;
    int DisplayMode() const { return m_displayMode; }
    void SetDisplayMode(int mode);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int index);
    int ItemStyle() const { return m_itemStyle; }
    void SetItemStyle(int style);
    int Options() const { return m_options; }
    void SetOptions(int options) { m_options = options; }
    // A separator that draws nothing.
    bool Blank() const { return m_blank; }
    void SetBlank(bool on);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    bool IsSeparator() const { return m_itemStyle & tbisSeparator; }
    bool IsSubmenu() const { return m_itemStyle & tbisSubmenu; }
    bool IsDestroying() const { return m_destroying; }

    // ---- the tree ----
    TTBCustomItem *Parent() const { return m_parent; }
    int Count() const { return static_cast<int>(m_items.size()); }
    TTBCustomItem *Item(int index) const;
    int IndexOf(const TTBCustomItem *item) const;
    void Add(TTBCustomItem *item);
    // Takes the item from its former parent.
    void Insert(int index, TTBCustomItem *item);
    void Remove(TTBCustomItem *item);
    void Move(int from, int to);
    // The widget that shows a root item (a tool bar, menu bar or menu); borrowed.
    QWidget *ParentComponent() const { return m_parentComponent; }
    void SetParentComponent(QWidget *component) { m_parentComponent = component; }

    // ---- events ----
    std::function<void(QObject *sender)> OnClick;
    std::function<void(TTBCustomItem *sender, bool fromLink)> OnPopup;
    // Runs the click handler with the item as sender.
    virtual void Click();
    // The sub-menu opens.
    virtual void DoPopup(TTBCustomItem *sender, bool fromLink);

    // Reports a change of the item to its parent.
    void Changed(TTBItemChange change = TTBItemChange::Invalidate);

Q_SIGNALS:
    // A sub-item changed, was inserted, deleted or moved; `index` is its place.
    void ItemChanged(TTBItemChange change, int index, TTBCustomItem *item);
    // The first step of the item's destruction.
    void Destroying(TTBCustomItem *item);

private:
    QString m_caption;
    QString m_hint;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_checked = false;
    bool m_blank = false;
    bool m_destroying = false;
    int m_shortCut = 0;
    int m_imageIndex = -1;
    int m_displayMode = nbdmDefault;
    int m_groupIndex = 0;
    int m_itemStyle = tbisSelectable | tbisRedrawOnSelChange | tbisRedrawOnMouseOverChange;
    int m_options = 0;
    int m_tag = 0;
    QPointer<TImageList> m_images;
    TTBCustomItem *m_parent = nullptr;
    QList<TTBCustomItem *> m_items;
    QPointer<QWidget> m_parentComponent;
};

// A plain item.
class FRAMEWORK_EXPORT TTBItem : public TTBCustomItem
{
    Q_OBJECT

public:
    explicit TTBItem(QObject *owner = nullptr, const QString &caption = QString());
};

// An item with a sub-menu; with DropdownCombo its button both clicks and drops down.
class FRAMEWORK_EXPORT TTBSubmenuItem : public TTBCustomItem
{
    Q_OBJECT

public:
    explicit TTBSubmenuItem(QObject *owner = nullptr, const QString &caption = QString());
    bool DropdownCombo() const { return ItemStyle() & tbisCombo; }
    void SetDropdownCombo(bool on);
};

class FRAMEWORK_EXPORT TTBSeparatorItem : public TTBCustomItem
{
    Q_OBJECT

public:
    explicit TTBSeparatorItem(QObject *owner = nullptr);
};

// The system's shortcut codes: virtual key | 0x2000 Shift | 0x4000 Ctrl | 0x8000 Alt.
FRAMEWORK_EXPORT QKeySequence ShortCutToKeySequence(int shortCut);
FRAMEWORK_EXPORT int KeySequenceToShortCut(const QKeySequence &sequence);
// The code of a shortcut written as a key sequence ("Ctrl+Shift+S", "Alt+F4").
FRAMEWORK_EXPORT int TextToShortCut(QStringView text);
