// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pytabxmledit.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"
#include "framework/menus/zrn_menus.h"
#include "framework/windows/dockpanel.h"
#include "platform/error/zrnerror.h"
#include "pymodules/common/pyevents.h"
#include "pymodules/zrnxmldocs/pymenumanager.h"
#include "pymodules/zrnxmldocs/xnodeeditors.h"
#include "pymodules/zrnxmldocs/xsderrors.h"
#include "pymodules/zrnxmldocs/zrnxmldocs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

using namespace XTree;

namespace {

// The hourglass for the length of a scope, restored even when it throws.
class TTabWaitCursor
{
public:
    // Qt keeps override cursors on a stack, so nested scopes of this class undo each other in
    // pairs.
    TTabWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TTabWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TTabWaitCursor(const TTabWaitCursor &) = delete;
    TTabWaitCursor &operator=(const TTabWaitCursor &) = delete;
};

// Serves CreateItemManagers both as the default of the setting and as the mark for "no colour of
// its own", which keeps the palette's highlight.
constexpr qlonglong TabHighlightNumber = -16777203; // clHighlight in the configuration

} // namespace

// ---- TXmlTabBarItem ----

void TXmlTabBarItem::InitTexts()
{
    // Cleared first, so each early return below leaves a tab without caption and subtitle. The
    // settings tab ends that way and shows just its icon.
    TabCaption.clear();
    HasSubtitle = false;
    if (ViewType == xvtSettings || ViewType == xvtUndefined || !OnGetDocument)
        return;
    const TPyObject document = OnGetDocument();
    if (IsNone(document))
        return;
    // The tab keeps a path and not a node, so it is resolved against the present document each
    // time. A path that leads nowhere leaves the tab untitled.
    const TPyObject node = RootPath.Resolve(document, Call(document, QStringLiteral("root_node")));
    if (IsNone(node))
        return;
    // Three sources in order, the first text that is not empty wins: the editor's description, the
    // document's description, the node's own name.
    const TPyObject editor = Editor(document);
    if (!IsNone(editor))
        TabCaption = CallText(editor, QStringLiteral("get_node_desc"), {Arg(node)});
    if (TabCaption.isEmpty())
        TabCaption = CallText(document, QStringLiteral("get_node_desc"), {Arg(node)});
    if (TabCaption.isEmpty())
        TabCaption = CallText(node, QStringLiteral("getname"), {false});
    // Asked once here; the painter relies on the flag for the height and the width of the tabs.
    HasSubtitle = CallBool(document, QStringLiteral("has_node_ancestor_cycle"), {Arg(node)});
}

// The second line of the tab. It is asked for on each measuring and painting, so the script's
// answer is cached and kept for as long as the document version stays the same.
QString TXmlTabBarItem::GetSubtitle()
{
    if (!HasSubtitle)
        return {};
    if (ViewType == xvtTableVR)
        return QStringLiteral("Все записи");
    const int version = OnGetVersion ? OnGetVersion() : 0;
    // Version 0 means "unknown" and never matches the cache. With a cache made at version 4, an
    // edit raises the version to 5 and the next call asks the script again.
    if (m_subtitleVersion != 0 && m_subtitleVersion == version)
        return m_subtitle;
    m_subtitle.clear();
    if (OnGetDocument && RootPath.Count() > 1) {
        const TPyObject document = OnGetDocument();
        TXTreeXPath2 record;
        // Stops one step short, so the record names the parent of the tab's root: a path of three
        // steps gives the first two. A path of one step has no parent and was excluded above.
        for (int i = 0; i + 1 < RootPath.Count(); ++i)
            record.Add(RootPath.Names(i), RootPath.Positions(i));
        const TPyObject node = record.Resolve(document, Call(document, QStringLiteral("root_node")));
        if (!IsNone(node))
            m_subtitle = CallText(document, QStringLiteral("get_node_info_value"), {Arg(node)});
    }
    m_subtitleVersion = version;
    return m_subtitle;
}

// ---- TXmlTabBarPainter ----

TXmlTabBarPainter::TXmlTabBarPainter(TXmlTabBar *bar)
    : SubtitleColor(QApplication::palette().color(QPalette::Disabled, QPalette::Text)), m_bar(bar),
      m_activeCross(QStringLiteral(":/xmldocs/PNG_XMLTREE_CLOSE_CROSS_ACTIVE")),
      m_passiveCross(QStringLiteral(":/xmldocs/PNG_XMLTREE_CLOSE_CROSS_PASSIVE"))
{
    Font = bar ? bar->font() : QApplication::font();
    SelectedFont = Font;
    SelectedFont.setBold(true);
    DisabledFont = Font;
    SubtitleFont = Font;
    // pointSizeF() answers -1 for a font sized in pixels; the lower bound keeps the value
    // positive, as setPointSizeF needs.
    SubtitleFont.setPointSizeF(qMax(1.0, Font.pointSizeF() - 1));
    SelectedSubtitleFont = SelectedFont;
    SelectedSubtitleFont.setPointSizeF(qMax(1.0, SelectedFont.pointSizeF() - 1));
}

// One height for the whole bar: a single visible tab with a subtitle gives all tabs two lines. It
// is measured with the bold font, so a change of selection does not alter it. With a font height
// of 16 and a margin of 2, one line gives 18 + 2 = 20 and two lines give 36 + 2 = 38.
int TXmlTabBarPainter::TabHeightFor(const TXmlTabBar *bar) const
{
    int lines = 1;
    for (int i = 0; bar && i < bar->count(); ++i)
        if (const TXmlTabBarItem *item = bar->Item(i); item && item->HasSubtitle && bar->isTabVisible(i))
            lines = 2;
    return lines * (QFontMetrics(SelectedFont).height() + TextTopMargin) + TextTopMargin;
}

// Width from the font the tab will be drawn with, so a tab grows when it becomes the selected one.
// FixedTabWidth, when set, overrides the measuring.
QSize TXmlTabBarPainter::TabSize(int index) const
{
    const int height = TabHeightFor(m_bar);
    if (FixedTabWidth > 0)
        return {FixedTabWidth, height};
    const TXmlTabBarItem *item = m_bar ? m_bar->Item(index) : nullptr;
    // The text may take two thirds of the bar, 400 of 600 pixels; margins, cross and icon are
    // added on top of that.
    const int limit = m_bar ? m_bar->width() * 2 / 3 : 100;
    const bool selected = m_bar && index == m_bar->currentIndex();
    const bool enabled = !m_bar || m_bar->isTabEnabled(index);
    const QFont &font = !enabled ? DisabledFont : selected ? SelectedFont : Font;
    int text = item ? QFontMetrics(font).horizontalAdvance(item->TabCaption) : 0;
    if (item && item->HasSubtitle) {
        const QFont &sub = !enabled ? DisabledFont : selected ? SelectedSubtitleFont : SubtitleFont;
        // GetSubtitle fills its cache and therefore is not const.
        text = qMax(text,
                    QFontMetrics(sub).horizontalAdvance(const_cast<TXmlTabBarItem *>(item)->GetSubtitle()));
    }
    text = qMin(text, limit);
    // Without text just 3 pixels remain, to which the icon's width is added; this is how the
    // settings tab gets its narrow shape.
    int width = text <= 0 ? 3 : text + 2 * TextLeftMargin + 3;
    // Must agree with the size and margin used in CloseRect.
    if (m_bar && m_bar->ShowCloseButtons && item && item->Closable)
        width += 12 + TextLeftMargin;
    if (m_bar && !m_bar->tabIcon(index).isNull())
        width += m_bar->iconSize().width() + ImageLeftMargin;
    return {width, height};
}

// Used for drawing the cross and for testing the click, so both mean the same 12 by 12 square.
// With a right edge of 100 and a margin of 4 it starts at 84.
QRect TXmlTabBarPainter::CloseRect(const QRect &tab) const
{
    return {tab.right() - TextLeftMargin - 12, tab.top() + TextTopMargin, 12, 12};
}

// Expects a rectangle whose top is already lowered by SelectedRaise, as paintEvent passes it. The
// selected tab paints that many pixels above it and so stands out over its neighbours.
void TXmlTabBarPainter::DrawTab(QPainter &painter, int index, const QRect &rect) const
{
    TXmlTabBarItem *item = m_bar->Item(index);
    const bool selected = index == m_bar->currentIndex();
    const bool enabled = m_bar->isTabEnabled(index);
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    painter.setBrush(Qt::NoBrush);
    if (selected) {
        QLinearGradient gradient(QPointF(l, t - SelectedRaise), QPointF(l, b));
        gradient.setColorAt(0, GradientTop);
        gradient.setColorAt(1, GradientBottom);
        painter.fillRect(QRect(QPoint(l, t - SelectedRaise), QPoint(r, b)), gradient);
        painter.setPen(ControlDivideColor);
        painter.drawLine(l, b - 1, l, t - SelectedRaise);
        painter.drawLine(l, t - SelectedRaise, r - 1, t - SelectedRaise);
        painter.setPen(EdgeColor1);
        painter.drawLine(r - 1, t - SelectedRaise, r - 1, b);
        painter.setPen(EdgeColor2);
        painter.drawLine(r, t - SelectedRaise - 1, r, b);
    } else {
        painter.fillRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)), TabColor);
        painter.setPen(ControlDivideColor);
        painter.drawLine(l, b - 1, l, t);
        painter.drawLine(l, t, r - 1, t);
        painter.setPen(Qt::blue);
        // Drawn under the unselected tabs alone; the selected one has no such line and looks
        // joined to the page below.
        painter.drawLine(l, b, r, b);
        painter.setPen(EdgeColor1);
        painter.drawLine(r - 1, t, r - 1, b - 1);
        painter.setPen(EdgeColor2);
        painter.drawLine(r, t - 1, r, b - 1);
    }
    QRect text(QPoint(l, t), QPoint(r, b));
    if (m_bar->ShowCloseButtons && item && item->Closable) {
        const QRect cross = CloseRect(rect);
        painter.drawPixmap(cross, selected ? m_activeCross : m_passiveCross);
        // The cross and then the icon narrow the rectangle that the text is clipped to.
        text.setRight(cross.left());
    }
    if (const QIcon icon = m_bar->tabIcon(index); !icon.isNull()) {
        const QSize size = m_bar->iconSize();
        painter.drawPixmap(l + ImageLeftMargin, t + ImageTopMargin,
                           icon.pixmap(size, enabled ? QIcon::Normal : QIcon::Disabled));
        text.setLeft(text.left() + size.width() + ImageLeftMargin);
    }
    // A tab has no item for the moment between addTab and setTabData; it then gets its frame but
    // no text.
    if (!item)
        return;
    const QFont &font = !enabled ? DisabledFont : selected ? SelectedFont : Font;
    painter.setFont(font);
    painter.setPen(
        QApplication::palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // The clip must not reach the next tab, which is drawn with the same painter.
    painter.save();
    painter.setClipRect(text);
    const QFontMetrics metrics(font);
    // drawText takes the baseline as its y, hence the ascent added to the top margin.
    painter.drawText(text.left() + TextLeftMargin, t + TextTopMargin + metrics.ascent(), item->TabCaption);
    if (item->HasSubtitle) {
        const QFont &sub = selected ? SelectedSubtitleFont : SubtitleFont;
        painter.setFont(sub);
        painter.setPen(SubtitleColor);
        const int top = t + TextTopMargin + metrics.height() + TextTopMargin;
        painter.drawText(text.left() + TextLeftMargin, top + QFontMetrics(sub).ascent(), item->GetSubtitle());
    }
    painter.restore();
}

// Multiplies the fonts by numerator / denominator: 8 points from 100 to 150 become 12. A
// denominator of 0 changes nothing.
void TXmlTabBarPainter::Scale(int numerator, int denominator)
{
    if (denominator == 0)
        return;
    // A font sized in pixels has no positive point size and is scaled through its pixel size, in
    // whole numbers: 11 * 125 / 100 gives 13.
    for (QFont *font : {&Font, &SelectedFont, &DisabledFont, &SubtitleFont, &SelectedSubtitleFont})
        if (font->pointSizeF() > 0)
            font->setPointSizeF(font->pointSizeF() * numerator / denominator);
        else
            font->setPixelSize(qMax(1, font->pixelSize() * numerator / denominator));
}

// ---- TXmlTabBar ----

TXmlTabBar::TXmlTabBar(QWidget *parent) : QTabBar(parent), m_painter(this)
{
    setObjectName(QStringLiteral("XmlTabBar"));
    setDrawBase(false);
    // Otherwise Qt may stretch the tabs beyond the widths the painter measured.
    setExpanding(false);
    setUsesScrollButtons(true);
}

TXmlTabBar::~TXmlTabBar()
{
    // The tab data are raw pointers that Qt does not free, so the bar deletes the remaining items
    // itself. OnTabDeleted is not called here.
    for (int i = count() - 1; i >= 0; --i)
        delete Item(i);
}

QSize TXmlTabBar::tabSizeHint(int index) const
{
    return m_painter.TabSize(index);
}

void TXmlTabBar::paintEvent(QPaintEvent *)
{
    const int height = m_painter.TabHeightFor(this) + m_painter.ExtraSpace;
    // Set when it differs and not on each paint, since a new height starts another layout and
    // another paint.
    if (height > 0 && minimumHeight() != height)
        setFixedHeight(height);
    QPainter painter(this);
    painter.fillRect(rect(), m_painter.Background);
    for (int i = 0; i < count(); ++i) {
        QRect r = tabRect(i);
        r.setTop(r.top() + m_painter.SelectedRaise);
        m_painter.DrawTab(painter, i, r);
    }
}

void TXmlTabBar::mousePressEvent(QMouseEvent *event)
{
    const int index = tabAt(event->position().toPoint());
    if (index >= 0 && ShowCloseButtons && event->button() == Qt::LeftButton)
        if (const TXmlTabBarItem *item = Item(index); item && item->Closable) {
            QRect r = tabRect(index);
            // The same shift as in paintEvent; without it the clickable square would lie above the
            // drawn cross.
            r.setTop(r.top() + m_painter.SelectedRaise);
            if (m_painter.CloseRect(r).contains(event->position().toPoint())) {
                // The handler may delete the tab, so neither `item` nor `index` may be used after
                // this. The press is not passed on either: QTabBar would select the tab that is
                // being closed.
                Q_EMIT tabCloseRequested(index);
                return;
            }
        }
    QTabBar::mousePressEvent(event);
}

int TXmlTabBar::AddTab(std::unique_ptr<TXmlTabBarItem> item, const QString &text)
{
    const int index = addTab(text);
    // The bar owns the item from here on, as a number in the tab's data; DeleteTab or the
    // destructor frees it.
    setTabData(index, QVariant::fromValue(quintptr(item.release())));
    // measured again now that the tab has its item
    setTabText(index, QString());
    setTabText(index, text);
    return index;
}

// Null for an index out of range, so callers can pass currentIndex() straight in, even when it is
// -1.
TXmlTabBarItem *TXmlTabBar::Item(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return reinterpret_cast<TXmlTabBarItem *>(tabData(index).value<quintptr>());
}

// Compares addresses and does not look into the item, so it can be asked about one that may have
// been deleted meanwhile.
int TXmlTabBar::IndexOf(const TXmlTabBarItem *item) const
{
    for (int i = 0; i < count(); ++i)
        if (Item(i) == item)
            return i;
    return -1;
}

// The order matters. The callback runs while the item still lives, so the window can drop its
// pointers to it. removeTab may emit currentChanged and run the window's handler at once; by then
// the data no longer point to the item, which is deleted last.
void TXmlTabBar::DeleteTab(int index)
{
    TXmlTabBarItem *item = Item(index);
    if (!item)
        return;
    if (OnTabDeleted)
        OnTabDeleted(item);
    setTabData(index, QVariant());
    removeTab(index);
    delete item;
}

// ---- TfmTabXMLEdit ----

TfmTabXMLEdit::TfmTabXMLEdit(QWidget *owner, bool newFlag, const TPyObject &documentObject,
                             const TPyObject &ownerObject)
    : TfmBaseXMLEdit(owner, newFlag, documentObject, ownerObject),
      m_selectedRecordColor(QApplication::palette().color(QPalette::Highlight))
{
    setObjectName(QStringLiteral("fmTabXMLEdit"));
    setWindowTitle(QStringLiteral("Редактирование документа"));
    resize(671, 467);
    // Makes one tool bar item: its hint repeats the caption and its click calls the given function
    // without the sender.
    const auto item = [this](const char *name, const QString &caption, std::function<void()> click) {
        auto *result = new TTBItem(ToolbarItems(), caption);
        result->setObjectName(QLatin1String(name));
        result->SetHint(caption);
        result->OnClick = [click = std::move(click)](QObject *) { click(); };
        ToolbarItems()->Add(result);
        return result;
    };
    m_showAll = item("showAllItem", QStringLiteral("Показать все поля"), [this] { ShowAllClick(); });
    m_showAll->SetVisible(false);
    // Disabled as well as hidden: UpdateTabToolbar shows just enabled items, so this keeps the
    // item out of sight on later tab changes.
    m_showAll->SetEnabled(false);
    m_showRequired =
        item("ShowRequired", QStringLiteral("Показывать обязательные поля"), [this] { ShowRequiredClick(); });
    m_checkXsd = item("CheckXsd", QStringLiteral("TAB Проверить по схеме"), [this] { CheckXsdClick(); });
    m_checkXsd->SetVisible(false);
    m_checkXsd->SetEnabled(false);
    m_clearSettings = item("ClearSettingsItem", QStringLiteral("Вернуть настройки по умолчанию"),
                           [this] { ClearSettingsClick(); });

    // A widget can have one layout, so one that the base window has already set is used.
    auto *layout = qobject_cast<QVBoxLayout *>(ClientArea()->layout());
    if (!layout) {
        layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    setProperty("HelpContext", 9000);
    auto *nav = new QWidget(ClientArea());
    nav->setObjectName(QStringLiteral("pNav"));
    // 23 pixels at 100 %, and 23 * 150 / 100 = 34 at 150 %.
    nav->setFixedHeight(23 * ScalePercent() / 100);
    nav->setAutoFillBackground(true);
    QPalette navColours = nav->palette();
    navColours.setColor(QPalette::Window, TXTreeColors::ToQColor(13160660));
    nav->setPalette(navColours);
    layout->addWidget(nav);
    m_tabBar = new TXmlTabBar(ClientArea());
    layout->addWidget(m_tabBar);
    m_tabTree = new QWidget(ClientArea());
    m_tabTree->setObjectName(QStringLiteral("pTabTree"));
    auto *treeLayout = new QVBoxLayout(m_tabTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch factor gives the grid the height that the other widgets leave over.
    layout->addWidget(m_tabTree, 1);
    // the log under the grid and its splitter, hidden
    auto *splitter = new QFrame(ClientArea());
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setFrameShape(QFrame::HLine);
    splitter->hide();
    layout->addWidget(splitter);
    auto *log = new QPlainTextEdit(ClientArea());
    log->setObjectName(QStringLiteral("mLog"));
    log->setReadOnly(true);
    log->hide();
    layout->addWidget(log);
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmXTreeNode"));
    m_popupScriptRoot = new TTBCustomItem(this);
    m_popupScriptRoot->setObjectName(QStringLiteral("pmXTreeNodeScript"));
    // the detail dock answers the editor's node finder to the windows docked in it
    WindowDock()->OnQueryInterface = [this](TDockPanel *, REFIID iid, void **object) -> HRESULT {
        if (!object || iid != IID_IXMLNodeFinder)
            return E_FAIL;
        *object = static_cast<IXMLNodeFinder *>(this);
        // The docked window asking for the finder gets a reference to this window and has to
        // release it.
        AddRef();
        return S_OK;
    };
}

TfmTabXMLEdit::~TfmTabXMLEdit()
{
    // The script's items leave the popup before the menu interface they were placed in is given
    // up.
    m_popupMenu.reset();
    m_popupMenuIntf = nullptr;
    // The callback writes to members of this class, while the bar, a child widget, is destroyed
    // later by the base class.
    if (m_tabBar)
        m_tabBar->OnTabDeleted = nullptr;
}

HRESULT TfmTabXMLEdit::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IXMLNodeFinder) {
        *object = static_cast<IXMLNodeFinder *>(this);
        AddRef();
        return S_OK;
    }
    return TfmBaseXMLEdit::QueryInterface(iid, object);
}

// Connects the bar and the grid with this window and fills the cell popup. Create<T> calls it on
// the finished object before LoadDocument, so the grid and its callbacks exist before a document
// is loaded.
void TfmTabXMLEdit::InitEditor()
{
    m_showRequired->SetChecked(
        PyReadMember(DocumentObject(), QStringLiteral("show_filled_elements")).isTrue());
    m_showRequired->SetHint(m_showRequired->Checked()
                                ? QStringLiteral("Показывать только обязательные для заполнения поля")
                                : QStringLiteral("Показывать все поля"));
    m_tabBar->setMovable(true);
    // the painter's fonts: the window's, bold for the selected tab, the subtitles at 80 %
    TXmlTabBarPainter &painter = m_tabBar->Painter();
    painter.Font = font();
    painter.SelectedFont = font();
    painter.SelectedFont.setBold(true);
    painter.DisabledFont = font();
    painter.SubtitleFont = font();
    painter.SubtitleFont.setPointSizeF(font().pointSizeF() * 80 / 100);
    painter.SelectedSubtitleFont = painter.SelectedFont;
    painter.SelectedSubtitleFont.setPointSizeF(painter.SelectedFont.pointSizeF() * 80 / 100);
    // Drops pointers to a tab about to be deleted, so that a posted selection or a saved focus
    // cannot reach a freed item. The settings and default tabs need no such care: they are added
    // as not closable, and the closing methods leave those alone.
    m_tabBar->OnTabDeleted = [this](TXmlTabBarItem *item) {
        if (m_pendingTab == item)
            m_pendingTab = nullptr;
        if (m_currentTab == item)
            m_currentTab = nullptr;
    };
    connect(m_tabBar, &QTabBar::currentChanged, this, &TfmTabXMLEdit::tabChanged);
    connect(m_tabBar, &QTabBar::tabCloseRequested, this, &TfmTabXMLEdit::tabCloseRequested);

    auto *grid = new TZRNXmlTree(m_tabTree);
    m_grid = grid;
    grid->setObjectName(QStringLiteral("XmlTree"));
    m_tabTree->layout()->addWidget(grid);
    grid->DocumentObject = DocumentObject();
    grid->OwnerObject = OwnerObject();
    grid->DesignMode = TZrnXmlDocs::Instance().DesignMode;
    grid->MainTree = true;
    // Posted, not selected directly: this runs inside a call of the grid, and selecting a tab
    // makes the grid show other contents.
    grid->OnOpenPath = [this](TZRNXmlTree *, TXTreeViewType viewType, const TXTreeXPath2 &path) {
        PostSelectTab(FindOrAddTab(viewType, path));
    };
    grid->OnNodeChanged = [this](const TPyObject &node) { nodeChanged(node); };
    grid->OnNodeCreated = [this](const TPyObject &node) { nodeChanged(node); };
    grid->OnBeforeDeleteNode = [this](const TPyObject &node) { beforeDeleteNode(node); };
    grid->OnAfterDeleteNode = [this](const TPyObject &node) { afterDeleteNode(node); };
    grid->OnSettingsChanged = [this](TZRNXmlTree *) { settingsChanged(); };
    grid->OnGetErrorList = [this] { return ErrorList(); };
    // The grid gets the same counter that the tabs' subtitles use, so one increment in dataChanged
    // makes both out of date.
    grid->OnGetRevision = [this] { return m_dataVersion; };
    grid->OnStatusText = [this](TZRNXmlTree *, const QString &text) { setStatusText(text); };
    grid->OnDiagnostic = [](TZRNXmlTree *, const QString &) {};
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, &TfmTabXMLEdit::popupAt);
    grid->SetShowHidden(false);
    // The button means "required fields only", so it is the opposite of the grid's option;
    // ShowRequiredClick keeps the same relation.
    grid->SetShowOptional(!m_showRequired->Checked());
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Highlight, m_selectedRecordColor);
    grid->setPalette(palette);

    struct TPopupItem
    {
        const char *name;
        const char *caption;
        QKeySequence key;
    };
    const TPopupItem items[] = {
        {"pmiSelectFromDict", "Выбрать из справочника", QKeySequence(Qt::Key_F4)},
        {"pmiAppendToDict", "Добавить в справочник", {}},
        {"XFraseSelectItem", "Выбрать из списка фраз", QKeySequence(Qt::Key_F3)},
        {"XFraseAppendItem", "Добавить в список фраз", QKeySequence(Qt::CTRL | Qt::Key_F3)},
        {"pmiAddTableRowLast", "Добавить строку в конец таблицы", QKeySequence(Qt::Key_Insert)},
        {"pmiCloneTableRowLast", "Копировать строку в конец таблицы",
         QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
        {"pmiAddTableRowBefore", "Добавить строку в таблице перед текущей",
         QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"pmiCloneTableRowBefore", "Копировать строку в таблице перед текущей",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)},
        {"pmiDeleteTableRow", "Удалить строку из таблицы", {}},
        {"pmiDeleteSelectedTableRows", "Удалить выделенные строки из таблицы...", {}},
        {"pmiLoadTableFromExcel", "Загрузить таблицу из Excel", {}},
        {"pmiNodeProperty", "Свойства поля", QKeySequence(Qt::Key_F11)},
    };
    for (const TPopupItem &i : items) {
        QAction *action = m_popup->addAction(QString::fromUtf8(i.caption));
        // The object name is the command's key: BuildCellPopup enables the action by it and
        // runPopup chooses the command by it. A name changed here must be changed in both. Script
        // items are told apart by having none.
        action->setObjectName(QLatin1String(i.name));
        action->setShortcut(i.key);
        action->setShortcutVisibleInContextMenu(true);
        const QString name = QLatin1String(i.name);
        connect(action, &QAction::triggered, this, [this, name] { runPopup(name); });
    }
}

TPyObject TfmTabXMLEdit::documentRoot() const
{
    return Call(DocumentObject(), QStringLiteral("root_node"));
}

// Adds the two permanent tabs for the edited root, one with its settings and one with its
// contents. Nothing is selected yet; that happens when ThemeApplied selects the default tab.
void TfmTabXMLEdit::DocumentLoaded(const QString &, bool)
{
    const TPyObject root = GetEditRoot();
    const TXTreeXPath2 path = TXTreeXPath2::Create(DocumentObject(), false, false, root);
    const TXTreeViewType view = TZRNXmlTree::ViewTypeForNode(DocumentObject(), root);
    m_settingsTab = AddTab(xvtSettings, path, false);
    m_defaultTab = AddTab(view, path, false);
    // Starts at 1, since GetSubtitle takes 0 for an unknown version and would not cache.
    m_dataVersion = 1;
}

// Adds a tab without selecting it and returns its item, which the bar owns. The item asks for
// document and version through callbacks, so it does not keep an old state.
TXmlTabBarItem *TfmTabXMLEdit::AddTab(TXTreeViewType viewType, const TXTreeXPath2 &path, bool closable)
{
    auto item = std::make_unique<TXmlTabBarItem>();
    item->ViewType = viewType;
    item->RootPath.Assign(&path);
    item->Closable = closable;
    item->OnGetDocument = [this] { return DocumentObject(); };
    item->OnGetVersion = [this] { return m_dataVersion; };
    item->InitTexts();
    TXmlTabBarItem *result = item.get();
    // Taken before the item is moved into the bar.
    const QString caption = item->TabCaption;
    // Qt makes the first tab of an empty bar current and would emit currentChanged, which would
    // load a view before anybody chose one.
    const QSignalBlocker block(m_tabBar);
    const int index = m_tabBar->AddTab(std::move(item), caption);
    if (viewType == xvtSettings) {
        m_tabBar->setTabIcon(index, QIcon(QStringLiteral(":/xmldocs/settingstab.png")));
        m_tabBar->setTabToolTip(index, QStringLiteral("Настройки"));
    }
    // Undoes Qt's own selection, so the first real selection counts as a change.
    if (m_tabBar->count() == 1)
        m_tabBar->setCurrentIndex(-1);
    return result;
}

// Both the kind of view and the path must match: the settings tab and the default tab have the
// same path and differ in the kind alone.
TXmlTabBarItem *TfmTabXMLEdit::FindTab(TXTreeViewType viewType, const TXTreeXPath2 &path) const
{
    for (int i = 0; i < m_tabBar->count(); ++i)
        if (TXmlTabBarItem *item = m_tabBar->Item(i))
            if (item->ViewType == viewType && item->RootPath.SameAs(path, true))
                return item;
    return nullptr;
}

TXmlTabBarItem *TfmTabXMLEdit::FindOrAddTab(TXTreeViewType viewType, const TXTreeXPath2 &path)
{
    if (TXmlTabBarItem *found = FindTab(viewType, path))
        return found;
    // Tabs opened on demand are closable, unlike the two that DocumentLoaded adds.
    return AddTab(viewType, path, true);
}

TXmlTabBarItem *TfmTabXMLEdit::SelectedTab() const
{
    return m_tabBar->Item(m_tabBar->currentIndex());
}

// Selects a tab from code. The bar's current index and m_currentTab, the tab whose view the grid
// shows, can differ for a while, so both are compared before the call is taken as needless. An
// item that is not in the bar is ignored.
void TfmTabXMLEdit::SelectTab(TXmlTabBarItem *item)
{
    const int index = m_tabBar->IndexOf(item);
    if (index < 0)
        return;
    if (index == m_tabBar->currentIndex() && m_currentTab == item)
        return;
    // Saves the old tab's focus while the grid still shows it; setCurrentIndex below leads through
    // currentChanged to tabChanged, which replaces the view.
    tabChanging(item);
    if (index == m_tabBar->currentIndex())
        tabChanged(index); // a tab selected while its view was not shown yet
    else
        m_tabBar->setCurrentIndex(index);
}

void TfmTabXMLEdit::tabChanging(TXmlTabBarItem *next)
{
    if (!next)
        return;
    if (m_currentTab && m_grid)
        if (const std::optional<TXTreeXPath2> current = m_grid->GetCurrentPath())
            m_currentTab->FocusPath.Assign(&*current);
    // The settings tab opens at the field the user was on in the tab being left. A pinned focus,
    // set by the field properties command, takes precedence.
    if (next == m_settingsTab && !next->FocusPinned && m_currentTab)
        next->FocusPath.Assign(&m_currentTab->FocusPath);
    // The pin holds for one selection.
    next->FocusPinned = false;
}

// Loads the selected tab's view into the one grid that all tabs share. It runs on the bar's
// currentChanged, or is called directly when the index did not change or signals were blocked.
// Index -1 shows an empty view.
void TfmTabXMLEdit::tabChanged(int index)
{
    TXmlTabBarItem *item = m_tabBar->Item(index);
    // a click on the bar: the tab just left keeps its focus
    if (item && item != m_currentTab && !m_selecting) {
        m_selecting = true;
        const auto reset = qScopeGuard([this] { m_selecting = false; });
        // Must come before ShowPath: afterwards the grid's current path belongs to the new view
        // and would be stored in the wrong tab.
        if (m_currentTab && m_grid)
            if (const std::optional<TXTreeXPath2> current = m_grid->GetCurrentPath())
                m_currentTab->FocusPath.Assign(&*current);
    }
    m_currentTab = item;
    TTabWaitCursor cursor;
    if (item && m_grid) {
        m_grid->ShowPath(item->ViewType, item->RootPath);
        const QString caption = m_grid->ElementCaption();
        // The grid's caption for the shown element replaces the one InitTexts found; an empty one
        // leaves it as it was.
        if (!caption.isEmpty() && item->ViewType != xvtSettings) {
            item->TabCaption = caption;
            m_tabBar->setTabText(index, caption);
        }
        m_tabBar->setTabToolTip(index, item->ViewType == xvtSettings ? QStringLiteral("Настройки")
                                                                     : m_grid->ElementDescription());
        // The focus path can be looked up once ShowPath has filled the grid with the rows of this
        // view.
        m_grid->GoToPath(item->FocusPath);
    } else if (m_grid) {
        m_grid->ShowPath(xvtUndefined, TXTreeXPath2());
    }
    UpdateTabToolbar(item ? item->ViewType : 0);
}

void TfmTabXMLEdit::UpdateTabToolbar(int viewType)
{
    // Kinds above 1 show the field commands as far as these are enabled, kind 1 shows the reset
    // command, and 0, used when no tab is selected, shows neither.
    for (TTBCustomItem *item :
         {static_cast<TTBCustomItem *>(m_showAll), static_cast<TTBCustomItem *>(m_showRequired),
          static_cast<TTBCustomItem *>(m_checkXsd)})
        item->SetVisible(viewType > 1 && item->Enabled());
    m_clearSettings->SetVisible(viewType == 1);
    DocumentObject().setAttr(QStringLiteral("show_errorlist"), viewType != 1);
    // Read back and not taken from the line above, so the document object's own answer decides.
    if (PyReadMember(DocumentObject(), QStringLiteral("show_errorlist")).isTrue() && m_grid)
        m_grid->UpdateStatus();
}

// Puts the selection off until the running handler has returned to the event loop. A later call
// replaces the pending tab, so of several calls in a row the last one wins.
void TfmTabXMLEdit::PostSelectTab(TXmlTabBarItem *item)
{
    m_pendingTab = item;
    QCoreApplication::postEvent(this, new QEvent(SelectPendingTabEvent));
}

void TfmTabXMLEdit::SelectPendingTab()
{
    // a pending tab deleted before the message came is gone from the bar, never selected
    if (!m_pendingTab || m_tabBar->IndexOf(m_pendingTab) < 0)
        return;
    if (TXmlTabBarItem *selected = SelectedTab(); selected && m_grid) {
        // The tab is shown already, so just the focus moves. FindNode relies on this when the node
        // lies in the current tab.
        if (selected == m_pendingTab && m_currentTab == selected) {
            m_grid->GoToPath(selected->FocusPath);
            return;
        }
    }
    SelectTab(m_pendingTab);
}

void TfmTabXMLEdit::tabCloseRequested(int index)
{
    TXmlTabBarItem *item = m_tabBar->Item(index);
    if (!item || !item->Closable)
        return;
    // Read before the removal, which moves the current index.
    const bool wasSelected = index == m_tabBar->currentIndex();
    m_tabBar->DeleteTab(index);
    // Goes to the left neighbour: closing tab 3 selects tab 2, closing tab 0 selects the new tab
    // 0.
    if (wasSelected || m_tabBar->currentIndex() < 0)
        SelectTab(m_tabBar->Item(qMax(0, index - 1)));
}

// Closes the selected tab and shows its left neighbour. False means that nothing is selected or
// the tab is permanent, and FormKeyDown then passes Escape on.
bool TfmTabXMLEdit::CloseCurrentTab()
{
    const int index = m_tabBar->currentIndex();
    TXmlTabBarItem *item = m_tabBar->Item(index);
    if (!item || !item->Closable)
        return false;
    {
        // Without the block Qt would choose a successor during the removal and its view would be
        // loaded just to be replaced.
        const QSignalBlocker block(m_tabBar);
        m_tabBar->DeleteTab(index);
    }
    // Keeps tabChanged from storing the closed view's focus in another tab.
    m_currentTab = nullptr;
    TXmlTabBarItem *before = m_tabBar->Item(qMax(0, index - 1));
    const int beforeIndex = m_tabBar->IndexOf(before);
    {
        const QSignalBlocker block(m_tabBar);
        m_tabBar->setCurrentIndex(beforeIndex);
    }
    // Called by hand, since the blocked bar sent no signal.
    tabChanged(beforeIndex);
    return true;
}

bool TfmTabXMLEdit::event(QEvent *event)
{
    if (event->type() == SelectPendingTabEvent) {
        // Exceptions must not travel through Qt's event loop; a script error while loading the
        // view becomes a message.
        try {
            SelectPendingTab();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
        return true;
    }
    return TfmBaseXMLEdit::event(event);
}

void TfmTabXMLEdit::showEvent(QShowEvent *event)
{
    TfmBaseXMLEdit::showEvent(event);
    if (m_grid) {
        m_grid->show();
        // Posted, so the grid receives it after this show event has been dealt with.
        QCoreApplication::postEvent(m_grid, new TXTreeMessage(XTreeShowMessage));
    }
}

// Brings the view to a given node. True means that a view for the node was found, not that it is
// shown already: the tab is selected later from the event loop. None, or a node for which the grid
// names no view, gives false.
bool TfmTabXMLEdit::FindNode(const QVariant &given)
{
    const TPyObject node = given.value<TPyObject>();
    if (!m_grid || IsNone(node))
        return false;
    const TXTreeXPath2 path = TXTreeXPath2::Create(DocumentObject(), true, false, node);
    if (const std::optional<TXTreeXPath2> current = m_grid->GetCurrentPath();
        current && current->SameAs(path, true))
        return true;
    const std::optional<std::pair<TXTreeViewType, TXTreeXPath2>> view = m_grid->ViewAndPathOf(node);
    if (!view)
        return false;
    TXmlTabBarItem *tab = FindOrAddTab(view->first, view->second);
    // Set before the posting, because the delayed selection moves the focus to this path.
    tab->FocusPath.Assign(&path);
    PostSelectTab(tab);
    return true;
}

// Common end of changing and creating a node: the document counts as unsaved, the script hears of
// the change, and the errors are renewed for this node alone. An empty node leads just to a
// repaint.
void TfmTabXMLEdit::nodeChanged(const TPyObject &node)
{
    if (!IsNone(node)) {
        DocumentChanged();
        Call(DocumentObject(), QStringLiteral("datachange"), {Arg(node)});
        UpdateErrorList(node, false, false);
    }
    dataChanged();
}

void TfmTabXMLEdit::settingsChanged()
{
    // Settings can affect the checks of any field, so the whole list is renewed. The document
    // itself is not marked as changed.
    UpdateErrorList(TPyObject(), true, false);
    dataChanged();
}

void TfmTabXMLEdit::dataChanged()
{
    // Makes the cached subtitles out of date; the repaints below then fetch them again.
    ++m_dataVersion;
    if (m_grid)
        m_grid->viewport()->update();
    m_tabBar->update();
}

// Runs while the node is still in the document, since its path can be built just then. Closable
// tabs whose root path is hit by the removal are closed; afterDeleteNode does the rest.
void TfmTabXMLEdit::beforeDeleteNode(const TPyObject &node)
{
    const TXTreeXPath2 path = TXTreeXPath2::Create(DocumentObject(), false, false, node);
    // Backwards, because a deleted tab shifts the ones after it.
    for (int i = m_tabBar->count() - 1; i >= 0; --i) {
        TXmlTabBarItem *item = m_tabBar->Item(i);
        if (!item || !item->Closable)
            continue;
        if (item->RootPath.AdjustForRemoval(path)) {
            const bool selected = i == m_tabBar->currentIndex();
            // Keeps the grid from loading another view in the middle of the deletion. OnTabDeleted
            // is a plain callback and no signal, so it still clears m_currentTab.
            const QSignalBlocker block(m_tabBar);
            m_tabBar->DeleteTab(i);
            // Leaves the bar without a selection as a sign for afterDeleteNode to choose a tab.
            if (selected)
                m_tabBar->setCurrentIndex(-1);
        }
    }
    UpdateErrorList(node, false, true);
}

void TfmTabXMLEdit::afterDeleteNode(const TPyObject &node)
{
    UpdateErrorList(node, false, true);
    dataChanged();
    // The selected tab went with the node, so the last one in the bar is shown.
    if (m_tabBar->currentIndex() < 0 || !m_currentTab)
        SelectTab(m_tabBar->Item(qMax(0, m_tabBar->count() - 1)));
}

void TfmTabXMLEdit::setStatusText(const QString &text)
{
    ComPtr<IZRNAppStatus> status;
    // Without a context, or with one that has no status line, the text is dropped.
    if (Context() && Supports(Context(), status))
        status->SetStatusText(text);
}

void TfmTabXMLEdit::ErrorListChanged()
{
    TfmBaseXMLEdit::ErrorListChanged();
    if (m_grid) {
        if (!IsNone(m_grid->ShownElement())) {
            // Taken before Reload, which rebuilds the contents, and used afterwards to return to
            // the same place.
            const std::optional<TXTreeXPath2> current = m_grid->GetCurrentPath();
            m_grid->Reload();
            if (current)
                m_grid->GoToPath(*current);
        } else {
            // The element shown here no longer exists. A permanent tab stays, as CloseCurrentTab
            // refuses it.
            CloseCurrentTab();
        }
    }
    m_tabBar->update();
}

void TfmTabXMLEdit::DoUpdateErrorList(const TPyObject &node, bool whole, bool alternate)
{
    TTabWaitCursor cursor;
    TfmBaseXMLEdit::DoUpdateErrorList(node, whole, alternate);
    // After the base class, so the status is worked out from the renewed list.
    if (m_grid)
        m_grid->UpdateStatus();
}

void TfmTabXMLEdit::ApplyReadOnly(bool readOnly)
{
    TfmBaseXMLEdit::ApplyReadOnly(readOnly);
    if (m_grid)
        m_grid->viewport()->update();
}

HRESULT TfmTabXMLEdit::SaveDocument()
{
    TTabWaitCursor cursor;
    // An open cell editor is finished first, so that its value is dealt with before the base class
    // saves.
    if (m_grid && m_grid->IsEditing())
        m_grid->EndEditNode();
    return TfmBaseXMLEdit::SaveDocument();
}

// Besides the base class's managers, this reads the colour of the selected record and then shows
// the default tab through ThemeApplied.
void TfmTabXMLEdit::CreateItemManagers(IUnknown *context)
{
    TfmBaseXMLEdit::CreateItemManagers(context);
    m_selectedRecordColor = QApplication::palette().color(QPalette::Highlight);
    ComPtr<IZRNConfig> config;
    if (context && Supports(context, config)) {
        bool ok = false;
        const qlonglong value =
            config
                ->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("ЦветВыделеннойЗаписи"),
                             QString::number(TabHighlightNumber))
                .trimmed()
                .toLongLong(&ok);
        // Text that is not a number, or the default mark, keeps the palette's highlight set above.
        if (ok && value != TabHighlightNumber)
            m_selectedRecordColor = TXTreeColors::ToQColor(quint32(value));
    }
    ThemeApplied(nullptr);
}

void TfmTabXMLEdit::ThemeApplied(IThemeManager *theme)
{
    TfmBaseXMLEdit::ThemeApplied(theme);
    if (m_grid) {
        QPalette palette = m_grid->palette();
        palette.setColor(QPalette::Highlight, m_selectedRecordColor);
        m_grid->setPalette(palette);
    }
    // Returns to the default tab whenever a theme is applied; SelectTab does nothing if it is
    // shown already. Before a document is loaded there is no tab to select.
    if (m_tabBar->count() > 0 && m_defaultTab)
        SelectTab(m_defaultTab);
}

// ---- commands ----

void TfmTabXMLEdit::ShowRequiredClick()
{
    // The button's state changes first; the grid's option and the hint are both derived from it.
    m_showRequired->SetChecked(!m_showRequired->Checked());
    if (m_grid)
        m_grid->SetShowOptional(!m_showRequired->Checked());
    m_showRequired->SetHint(m_showRequired->Checked()
                                ? QStringLiteral("Показывать только обязательные для заполнения поля")
                                : QStringLiteral("Показывать все поля"));
}

void TfmTabXMLEdit::ShowAllClick()
{
    if (!m_grid)
        return;
    m_grid->SetShowHidden(!m_grid->ShowHidden());
    m_showAll->SetHint(m_grid->ShowHidden() ? QStringLiteral("Погасить лишние поля")
                                            : QStringLiteral("Показывать все поля"));
}

void TfmTabXMLEdit::ClearSettingsClick()
{
    if (!AskYesNo(QStringLiteral("Вы действительно хотите вернуться к настройкам по умолчанию?")))
        return;
    try {
        Call(DocumentObject(), QStringLiteral("clear_preferences"));
        // The rows were built with the old preferences, so they are built again.
        if (m_grid)
            m_grid->Reload();
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TfmTabXMLEdit::CheckXsdClick()
{
    ShowWindow(static_cast<IZRNWindow *>(nullptr));
    // A missing error list counts as no errors.
    const qlonglong count = IsNone(ErrorList()) ? 0 : CallInt(ErrorList(), QStringLiteral("get_count"));
    if (count == 0) {
        ShowInfoMsg(QStringLiteral("Документ не содержит структурных ошибок"));
        return;
    }
    if (IZRNWindow *errors = CreateXsdErrorsWindow(ErrorList()))
        ShowWindow(errors);
}

// ---- the cell popup ----

QAction *TfmTabXMLEdit::PopupAction(const QString &name) const
{
    // Null for an unknown name, which the callers check.
    return m_popup->findChild<QAction *>(name);
}

// Prepares the popup for one cell and stores the cell for runPopup. It starts with all plain
// commands disabled, enables what suits the cell, and finally hides the rest. The result tells
// whether there is anything to show.
bool TfmTabXMLEdit::BuildCellPopup(TZRNXmlTree *grid, TZRNXmlTree::TRow *row, int column)
{
    // Takes the previous cell's script items out of the popup, so they do not pile up.
    m_popupMenu.reset();
    // Taken before new script items are added, so the loops over this list treat the plain
    // commands alone.
    const QList<QAction *> actions = m_popup->actions();
    for (QAction *action : actions)
        if (!action->objectName().isEmpty())
            action->setEnabled(false);
    m_popupGrid = grid;
    m_popupRow = row;
    m_popupColumn = column;
    const auto enable = [this](const char *name, bool on) {
        if (QAction *action = PopupAction(QLatin1String(name)))
            action->setEnabled(on);
    };
    // The settings view and cells without a value node offer no commands; the actions then stay
    // disabled and are hidden below.
    if (grid && row && grid->ViewType() > xvtSettings && !IsNone(grid->CellValueNode(row, column))) {
        const TPyObject node = grid->CellValueNode(row, column);
        const bool hasSelect = grid->OffersValueList(row, column);
        const bool canAppend = grid->CanAppendToList(row, column);
        const TPyObject menu =
            Call(DocumentObject(), QStringLiteral("get_popupmenu"), {Arg(node), hasSelect});
        if (!IsNone(menu)) {
            // The view and the interface are made at the first script menu and serve the later
            // ones too; just the manager is renewed for each cell.
            if (!m_popupMenuIntf) {
                // the scripts' items follow the plain ones
                new TTBItemView(m_popupScriptRoot, m_popup);
                m_popupMenuIntf = ComPtr<IZRNMainMenu>(
                    MakeCom<TZRNMainMenu>(m_popupScriptRoot, nullptr).As<IZRNMainMenu>());
            }
            m_popupMenu = std::make_unique<TPyMenuManager>(
                menu, -1, Context(), static_cast<IZRNActionItem *>(m_popupMenuIntf.get()));
        }
        enable("pmiAppendToDict", canAppend);
        enable("pmiSelectFromDict", hasSelect);
        // Commands that add, copy, delete or load rows make sense in tables alone.
        if (grid->IsTableRow(row)) {
            if (QAction *excel = PopupAction(QStringLiteral("pmiLoadTableFromExcel"))) {
                excel->setEnabled(true);
                excel->setText(
                    QStringLiteral("Загрузить из Excel в таблицу \"%1\"").arg(grid->ElementCaption()));
            }
            for (const char *name : {"pmiAddTableRowLast", "pmiCloneTableRowLast", "pmiAddTableRowBefore",
                                     "pmiCloneTableRowBefore", "pmiDeleteTableRow"})
                enable(name, true);
            const int selected = grid->SelectedTableRowCount();
            if (QAction *many = PopupAction(QStringLiteral("pmiDeleteSelectedTableRows"))) {
                // A single selected row has its own delete command, so this one needs at least
                // two.
                many->setEnabled(selected > 1);
                if (selected > 1)
                    many->setText(
                        QStringLiteral("Удалить выделенные строки (%1) из таблицы...").arg(selected));
            }
        }
        const bool phrases = grid->OffersPhrases(row, column);
        enable("XFraseSelectItem", phrases);
        enable("XFraseAppendItem", phrases);
        enable("pmiNodeProperty", true);
    }
    bool any = false;
    for (QAction *action : actions)
        if (!action->objectName().isEmpty()) {
            action->setVisible(action->isEnabled());
            any = any || action->isEnabled();
        }
    // The script's items alone are reason enough to open the popup.
    return any || m_popupScriptRoot->Count() > 0;
}

void TfmTabXMLEdit::popupAt(const QPoint &pos)
{
    auto *grid = qobject_cast<TZRNXmlTree *>(sender());
    if (!grid)
        return;
    // The position is relative to the viewport, which is why it is also mapped to the screen from
    // there.
    const QModelIndex index = grid->indexAt(pos);
    try {
        if (BuildCellPopup(grid, grid->RowOf(index), index.column()))
            m_popup->popup(grid->viewport()->mapToGlobal(pos));
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// Runs a popup command on the cell that BuildCellPopup stored. Nothing happens when no row was
// under the mouse.
void TfmTabXMLEdit::runPopup(const QString &name)
{
    TZRNXmlTree *grid = m_popupGrid;
    TZRNXmlTree::TRow *row = m_popupRow;
    const int column = m_popupColumn;
    if (!grid || !row)
        return;
    try {
        if (name == u"pmiSelectFromDict")
            grid->SelectFromList(row, column);
        else if (name == u"pmiAppendToDict")
            grid->AppendToList(row, column);
        else if (name == u"XFraseSelectItem")
            grid->SelectPhrase(row, column);
        else if (name == u"XFraseAppendItem")
            grid->AppendPhrase(row, column);
        else if (name == u"pmiNodeProperty") {
            if (m_settingsTab)
                if (const std::optional<TXTreeXPath2> path = grid->PathOfNodeCell(row, column)) {
                    m_settingsTab->FocusPath.Assign(&*path);
                    // Without the pin, tabChanging would replace this path by the focus of the tab
                    // being left.
                    m_settingsTab->FocusPinned = true;
                    PostSelectTab(m_settingsTab);
                }
        } else if (grid->IsTableRow(row)) {
            // In InsertRow the second argument asks for a place before the row instead of the
            // table's end, the third for a copy instead of an empty row.
            if (name == u"pmiAddTableRowLast")
                grid->InsertRow(row, false, false);
            else if (name == u"pmiCloneTableRowLast")
                grid->InsertRow(row, false, true);
            else if (name == u"pmiAddTableRowBefore")
                grid->InsertRow(row, true, false);
            else if (name == u"pmiCloneTableRowBefore")
                grid->InsertRow(row, true, true);
            else if (name == u"pmiDeleteTableRow")
                grid->DeleteRow(row);
            else if (name == u"pmiDeleteSelectedTableRows")
                grid->DeleteSelectedRows();
            else if (name == u"pmiLoadTableFromExcel")
                grid->LoadTableFromExcel(row);
        }
    } catch (const EZRNError &e) {
        // As a slot, this may not let a script error escape into Qt.
        ShowErrorMsg(e.message());
    }
}

// ---- keys ----

void TfmTabXMLEdit::cycleTabs(bool forward)
{
    const int count = m_tabBar->count();
    if (count == 0)
        return;
    const int current = m_tabBar->currentIndex();
    int next;
    if (current < 0)
        next = forward ? 0 : count - 1;
    else
        next = (current + (forward ? 1 : count - 1)) % count;
    SelectTab(m_tabBar->Item(next));
}

// Handles the window's tab keys before the base class. Setting `key` to 0 marks it as used up.
void TfmTabXMLEdit::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift & Qt::ControlModifier;
    const bool shiftHeld = shift & Qt::ShiftModifier;
    const bool alt = shift & Qt::AltModifier;
    // Qt reports Shift+Tab as Backtab, so both keys are tested, and Shift with either of them goes
    // backwards.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && ctrl) {
        if (m_tabBar->count() > 0) {
            cycleTabs(key == Qt::Key_Tab && !shiftHeld);
            key = 0;
        }
        return;
    }
    if (key == Qt::Key_Escape) {
        // While a cell is being edited Escape belongs to its editor; the key is left unchanged for
        // it.
        if (m_grid && m_grid->IsEditingDeep())
            return;
        if (SelectedTab() && !shiftHeld && !ctrl && !alt && CloseCurrentTab()) {
            key = 0;
            return;
        }
    }
    if (key == Qt::Key_F11 && !shiftHeld) {
        // On the settings tab itself F11 goes on to the base class.
        if (m_settingsTab && SelectedTab() != m_settingsTab) {
            PostSelectTab(m_settingsTab);
            key = 0;
            return;
        }
    }
    TfmBaseXMLEdit::FormKeyDown(key, shift);
}

void TfmTabXMLEdit::BeforeScale(int oldPercent)
{
    TfmBaseXMLEdit::BeforeScale(oldPercent);
    // AfterScale receives just the new percentage, so the old one is kept here for the ratio; a
    // value of 0 or less counts as 100.
    m_scaleFrom = oldPercent > 0 ? oldPercent : 100;
}

void TfmTabXMLEdit::AfterScale(int newPercent)
{
    TfmBaseXMLEdit::AfterScale(newPercent);
    // Relative to the previous scale: from 125 to 150 the fonts grow by 150 / 125 = 1.2.
    m_tabBar->Painter().Scale(newPercent, m_scaleFrom);
    // the tabs measured again with the new fonts
    for (int i = 0; i < m_tabBar->count(); ++i) {
        const QString text = m_tabBar->tabText(i);
        m_tabBar->setTabText(i, QString());
        m_tabBar->setTabText(i, text);
    }
    m_tabBar->update();
}

// ---- installing ----

TXmlEditorFactory TabXmlEditFactory()
{
    // The window is made without an owner widget. If loading the document fails, Create deletes it
    // and passes the exception on to the caller of this function.
    return [](bool newFlag, const TPyObject &document, const TPyObject &owner, const QString &xml) {
        return ComPtr<IZRNWindow>(
            TfmBaseXMLEdit::Create<TfmTabXMLEdit>(nullptr, newFlag, document, owner, xml)->AsWindow());
    };
}
