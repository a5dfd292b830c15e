// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/controls/glyphcheck.h"
#include "framework/framework_global.h"
#include "framework/core/imagelist.h"

#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class TIniFile;
class TZRNButtonSet;
class TZRNPanelContainer;

// The program's own drawn controls. All of them default to Tahoma 8 in the
// window-text colour. Qt parent-child ownership; main thread only.

// True when low <= value <= high.
FRAMEWORK_EXPORT bool InRange(int value, int low, int high);

enum TZRNBorderStyle { bsNone, bsSingle };
enum TZRNAlignment { taLeft, taRight, taCenter };
enum TZRNVAlignment { vaTop, vaBottom, vaCenter };

// The control base: fills with Color; with Ctl3D a raised inner edge on the
// left, right and bottom, otherwise with bsSingle a flat frame.
class FRAMEWORK_EXPORT TZRNCustomControl : public QWidget
{
    Q_OBJECT

public:
    explicit TZRNCustomControl(QWidget *parent = nullptr);

    TZRNBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TZRNBorderStyle style);
    bool Ctl3D() const { return m_ctl3D; }
    void SetCtl3D(bool on);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    // Whether the font differs from the default and so belongs in the form.
    virtual bool IsFontStored() const;

    static QFont DefaultFont();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The base painting, for subclasses that draw more on top.
    void PaintBase(class QPainter &painter);

private:
    TZRNBorderStyle m_borderStyle = bsNone;
    bool m_ctl3D = false;
    QColor m_color;
};

// The header of a caption panel; any change repaints the owner's header.
class FRAMEWORK_EXPORT THeaderInfo : public QObject
{
    Q_OBJECT

public:
    explicit THeaderInfo(QWidget *owner);

    TZRNAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TZRNAlignment a);
    bool CloseButton() const { return m_closeButton; }
    void SetCloseButton(bool on);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    QFont Font() const { return m_font; }
    void SetFont(const QFont &font);
    bool HotTrack() const { return m_hotTrack; }
    void SetHotTrack(bool on);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    TImageList *ImageList() const { return m_imageList; }
    void SetImageList(TImageList *list); // borrowed

    static constexpr int Height = 20;

private:
    void changed();

    QWidget *m_owner;
    TZRNAlignment m_alignment = taLeft;
    bool m_closeButton = true;
    QColor m_color;
    QFont m_font;
    bool m_hotTrack = true;
    int m_imageIndex = -1;
    QPointer<TImageList> m_imageList;
};

// A panel with a 20-pixel header: caption, optional image and a close
// button. Children go into the client area below the header, inset by 2.
class FRAMEWORK_EXPORT TZRNCustomCaptionPanel : public TZRNCustomControl
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject *sender)>;
    using TCloseEvent = std::function<bool(QObject *sender)>;

    explicit TZRNCustomCaptionPanel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    THeaderInfo *Header() const { return m_header; }
    bool CloseHot() const { return m_closeHot; }
    QRect HeaderRect() const { return QRect(0, 0, width(), THeaderInfo::Height); }
    // Right edge minus 18 to right edge minus 2, from 2 to the header height minus 2.
    QRect CloseRect() const;

    TNotifyEvent OnCaptionClick;
    TNotifyEvent OnClose;
    TCloseEvent OnCloseQuery;
    TNotifyEvent OnShow;

    virtual void CaptionClick();
    virtual void ClosePanel();
    virtual void DoShow();
    virtual void PaintHeader(class QPainter &painter, const QRect &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setCloseHot(bool hot);

    QString m_caption;
    THeaderInfo *m_header;
    bool m_closeHot = false;
};

// One button of a button set.
class FRAMEWORK_EXPORT TBtnItem
{
public:
    QObject *Data() const { return m_data; }
    void SetData(QObject *data) { m_data = data; } // not owned
    QPixmap BitMap() const { return m_bitmap; }
    void SetBitMap(const QPixmap &bitmap);
    QString Text() const { return m_text; }
    void SetText(const QString &text);
    int Index() const;

private:
    friend class TBtnItemList;
    explicit TBtnItem(class TBtnItemList *owner) : m_owner(owner) {}

    TBtnItemList *m_owner;
    QObject *m_data = nullptr;
    QPixmap m_bitmap;
    QString m_text;
};

// The buttons of a button set; keeps the widest bitmap width of its items.
class FRAMEWORK_EXPORT TBtnItemList
{
public:
    explicit TBtnItemList(std::function<void(int index)> changed);
    ~TBtnItemList();

    int Count() const { return static_cast<int>(m_items.size()); }
    TBtnItem *Items(int index) const { return m_items.at(index).get(); }
    TBtnItem *Add();
    void Delete(int index);
    void Clear();
    int MaxBitmapWidth() const { return m_maxBitmapWidth; }

private:
    friend class TBtnItem;
    void itemChanged(TBtnItem *item, bool bitmap);
    void recomputeWidth();

    std::vector<std::unique_ptr<TBtnItem>> m_items;
    std::function<void(int)> m_changed; // -1: the whole list
    int m_maxBitmapWidth = 0;
};

// The messages a button set sends its parent (the system's numbers).
inline constexpr int WM_BUTTONSET_CHANGED = 0x0400 + 4099;
inline constexpr int WM_BUTTONSET_CHANGING = 0x0400 + 4100;

class FRAMEWORK_EXPORT TButtonSetEvent : public QEvent
{
public:
    TButtonSetEvent(int message, int current, int next)
        : QEvent(static_cast<QEvent::Type>(QEvent::User + message)), m_current(current), m_next(next)
    {}
    int Current() const { return m_current; }
    int Next() const { return m_next; }
    bool allow = true; // the parent's answer to WM_BUTTONSET_CHANGING

private:
    int m_current;
    int m_next;
};

// A vertical list of flat buttons with a vertical scroll bar.
class FRAMEWORK_EXPORT TButtonSet : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TButtonSet(QWidget *parent = nullptr);
    ~TButtonSet() override;

    int ButtonHeight() const { return m_buttonHeight; }
    void SetButtonHeight(int h);
    int Interval() const { return m_interval; }
    void SetInterval(int i);
    int Margin() const { return m_margin; }
    void SetMargin(int m);
    TBtnItemList *Items() const { return m_items.get(); }
    int HotIndex() const { return m_hotIndex; }
    int SelectedIndex() const { return m_selectedIndex; }

    // The button under the viewport's y, or -1.
    int ButtonAt(int y) const;
    // The rectangle of button i in viewport coordinates.
    QRect ButtonRect(int index) const;
    // count * (ButtonHeight + Interval) - Interval.
    int ScrollRange() const;
    // Out of range or already selected: nothing; the parent may refuse.
    void Select(int index);
    void SetHotIndex(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void itemsChanged(int index);
    void updateScrollRange();
    void repaintButton(int index);

    std::unique_ptr<TBtnItemList> m_items;
    int m_buttonHeight = 25;
    int m_interval = 3;
    int m_margin = 5;
    int m_hotIndex = -1;
    int m_selectedIndex = -1;
};

// A caption panel holding one button set over its whole client area.
class FRAMEWORK_EXPORT TZRNButtonSet : public TZRNCustomCaptionPanel
{
    Q_OBJECT

public:
    using TButtonChangeEvent = std::function<void(QObject *sender, int index, TBtnItem *item)>;
    using TButtonChangingEvent = std::function<void(QObject *sender, int current, int next, bool &accept)>;

    explicit TZRNButtonSet(QWidget *parent = nullptr);

    TButtonSet *ButtonSet() const { return m_set; }
    TBtnItemList *Items() const { return m_set->Items(); }
    int ItemIndex() const { return m_set->SelectedIndex(); }
    void SetItemIndex(int index) { m_set->Select(index); }

    TBtnItem *AddButton(const QString &text, QObject *data = nullptr);
    QString GetSelectedText() const;
    // Move the selection by one, wrapping around at either end.
    void SelectNext();
    void SelectPrevious();

    TButtonChangeEvent OnChange;
    TButtonChangingEvent OnChanging;

    virtual void DoChange(int index, TBtnItem *item);
    virtual bool DoChanging(int current, int next);
    virtual void Clear();
    // The width under "<name>.Width".
    virtual void LoadSettings(TIniFile &ini, const QString &section);
    virtual void SaveSettings(TIniFile &ini, const QString &section);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TButtonSet *m_set;
};

// The message that switches the program's check boxes between editable and
// read-only (the system's number; the flag in the lower bit).
inline constexpr int WM_SETEDITABLE = 0x0400 + 377;

class FRAMEWORK_EXPORT TSetEditableEvent : public QEvent
{
public:
    explicit TSetEditableEvent(int flags)
        : QEvent(static_cast<QEvent::Type>(QEvent::User + WM_SETEDITABLE)), m_flags(flags)
    {}
    bool Editable() const { return (m_flags & 1) != 0; }

private:
    int m_flags;
};

// The program's check box ("CB_UNCHECKED", "CB_CHECKED", "CB_GRAYED": the
// enabled glyph in the left 15 pixels, the disabled one in the right 15).
class FRAMEWORK_EXPORT TZRNCustomCheckBox : public TGlyphCheckControl
{
    Q_OBJECT

public:
    explicit TZRNCustomCheckBox(QWidget *parent = nullptr);

    // Editable: tab stop and a light yellow box; else grey and no tab stop.
    virtual void SetEditable(bool editable);
    QColor BoxColor() const { return m_boxColor; }

protected:
    QPixmap CurrentGlyph(bool disabled) const override;
    int GlyphWidth() const override { return 15; }
    int TextOffset(bool glyphLeft) const override { return glyphLeft ? 21 : 3; }
    int RightGlyphOffset() const override { return 15; }
    QColor GlyphBackground() const override { return m_boxColor; }
    bool event(QEvent *event) override;

private:
    QColor m_boxColor;
};

class FRAMEWORK_EXPORT TZRNCheckBox : public TZRNCustomCheckBox
{
    Q_OBJECT

public:
    using TZRNCustomCheckBox::TZRNCustomCheckBox;
};

// A label that opens its address (only http, https and mailto) when clicked.
class FRAMEWORK_EXPORT TZRNLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TZRNLabel(QWidget *parent = nullptr);

    QString Address() const { return m_address; }
    void SetAddress(const QString &address) { m_address = address; }

    // The address opener; tests replace it. Answers whether it opened.
    using TOpener = std::function<bool(const QString &address)>;
    static TOpener SetOpener(TOpener opener);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_address;
};

// One box of a document sheet: a tab stop (hand cursor, underlined caption)
// exactly when DocID or DocType is set; light grey while it or one of its
// children has the focus.
class FRAMEWORK_EXPORT TZRNCustomGPanel : public TZRNCustomControl
{
    Q_OBJECT

public:
    explicit TZRNCustomGPanel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    int DocID() const { return m_docId; }
    void SetDocID(int id);
    int DocType() const { return m_docType; }
    void SetDocType(int type);
    bool MultiLine() const { return m_multiLine; }
    void SetMultiLine(bool on);
    bool ShowSelection() const { return m_showSelection; }
    void SetShowSelection(bool on);
    TZRNVAlignment VAlignment() const { return m_vAlignment; }
    void SetVAlignment(TZRNVAlignment a);
    bool IsTabStop() const { return m_docId != 0 || m_docType != 0; }
    bool Selected() const { return m_selected; }

    static QColor SelectionColor() { return QColor(0xD8, 0xD8, 0xD8); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateTabStop();
    void updateColor();
    void focusChanged(QWidget *now);
    void focusNextPanel();

    QString m_caption;
    int m_docId = 0;
    int m_docType = 0;
    bool m_multiLine = false;
    bool m_showSelection = true;
    bool m_selected = false;
    TZRNVAlignment m_vAlignment = vaTop;
};

class FRAMEWORK_EXPORT TZRNGPanel : public TZRNCustomGPanel
{
    Q_OBJECT

public:
    using TZRNCustomGPanel::TZRNCustomGPanel;
};

// A caption panel of a panel container; the container keeps it between its
// minimum and its computed maximum height and lets the user drag its bottom.
class FRAMEWORK_EXPORT TZRNInnerPanel : public TZRNCustomCaptionPanel
{
    Q_OBJECT

public:
    explicit TZRNInnerPanel(QWidget *parent = nullptr);

    int MinHeight() const { return m_minHeight; }
    void SetMinHeight(int h);
    // 0: none.
    int MaxHeight() const { return m_maxHeight; }
    TZRNPanelContainer *Container() const;
    // Within 5 pixels of the client area's bottom, unless the last visible panel.
    bool IsSizingPoint(const QPoint &pos) const;

    void setVisible(bool visible) override;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TZRNPanelContainer;
    int m_minHeight = 100;
    int m_maxHeight = 0;
    int m_dragStartY = -1;
    int m_dragStartHeight = 0;
};

// Stacks its inner panels top to bottom; the last visible one takes the
// rest. Sizes and visibilities persist through Load/SaveSettings.
class FRAMEWORK_EXPORT TZRNPanelContainer : public TZRNCustomControl
{
    Q_OBJECT

public:
    explicit TZRNPanelContainer(QWidget *parent = nullptr);

    // The inner panels in stacking order, and the visible ones.
    QList<TZRNInnerPanel *> Panels() const;
    QList<TZRNInnerPanel *> VisiblePanels() const;
    // Places the panels and recomputes their limits.
    void AlignPanels();
    // The user dragged `panel` to `height`: the difference comes from (or
    // goes to) the following visible panels.
    void PanelResized(TZRNInnerPanel *panel, int height);

    virtual void LoadSettings(TIniFile &ini, const QString &section);
    virtual void SaveSettings(TIniFile &ini, const QString &section);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    friend class TZRNInnerPanel;
    void panelShown(TZRNInnerPanel *panel, bool shown);
    void computeMaxHeights();

    bool m_aligning = false;
};

// A status-bar panel with an image.
struct TZRNStatusPanel
{
    QString Text;
    int Width = 50;
    TZRNAlignment Alignment = taLeft;
    bool OwnerDraw = false;
    int ImageIndex = -1;
};

// A status bar whose owner-drawn panels show an image; keeps its size when
// the form scales.
class FRAMEWORK_EXPORT TZRNStatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit TZRNStatusBar(QWidget *parent = nullptr);

    TImageList *Images() const { return m_images; }
    // The bar becomes the image height + 6 high.
    void SetImages(TImageList *images); // borrowed
    QList<TZRNStatusPanel> &Panels() { return m_panels; }
    TZRNStatusPanel &AddPanel();
    void SetPanelImageIndex(int panel, int image);
    // The rectangle of panel i (the last one takes the rest).
    QRect PanelRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<TImageList> m_images;
    QList<TZRNStatusPanel> m_panels;
};
