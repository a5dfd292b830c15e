// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmldocs/pybasexmledit.h"
#include "pymodules/zrnxmldocs/zrn_xmltree.h"
#include "pymodules/zrnxmldocs/zrnxmldocs.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QTabBar>

#include <functional>
#include <memory>

class TTBCustomItem;

class QMenu;
class QAction;
class TXmlTabBar;

// One tab of the tabbed editor: a view type of the grid with the path of the
// element at the view's root, and the element focused when the tab was last
// left. Owned by its tab of the bar.
struct XMLDOCS_EXPORT TXmlTabBarItem
{
    TXTreeViewType ViewType = xvtUndefined;
    TXTreeXPath2 RootPath;
    TXTreeXPath2 FocusPath;
    bool FocusPinned = false;
    bool Closable = false;
    QString TabCaption;
    bool HasSubtitle = false;
    std::function<TPyObject()> OnGetDocument;
    std::function<int()> OnGetVersion;

    // Caption and subtitle flag from the document (once, when the tab is made).
    void InitTexts();
    // The second line: "Все записи" for a table of all records, else the
    // record's info value, computed at most once per data version.
    QString GetSubtitle();

private:
    QString m_subtitle;
    int m_subtitleVersion = 0;
};

class TXmlTabBar;

// How the editor's tabs are measured and drawn: two text lines (caption and,
// smaller and grey, the subtitle), a close cross on closable tabs, the
// selected tab raised on a gradient.
class XMLDOCS_EXPORT TXmlTabBarPainter
{
public:
    explicit TXmlTabBarPainter(TXmlTabBar *bar);

    int ExtraSpace = 10;
    int TextLeftMargin = 4;
    int TextTopMargin = 2;
    int ImageLeftMargin = 4;
    int ImageTopMargin = 2;
    int SelectedRaise = 4;
    int FixedTabWidth = 0;
    QColor GradientTop = QColor(0xFF, 0xFF, 0xFF);
    QColor GradientBottom = QColor(0xD4, 0xD0, 0xC8);
    QColor EdgeColor1 = QColor(0x94, 0x91, 0x8C);
    QColor EdgeColor2 = QColor(0x35, 0x34, 0x32);
    QColor Background = QColor(0xD4, 0xD0, 0xC8);
    QColor TabColor = QColor(0xD4, 0xD0, 0xC8);
    QColor ControlDivideColor = QColor(0xF6, 0xF5, 0xF4);
    QColor SubtitleColor;
    QFont Font, SelectedFont, DisabledFont, SubtitleFont, SelectedSubtitleFont;

    int TabHeightFor(const TXmlTabBar *bar) const;
    QSize TabSize(int index) const;
    QRect CloseRect(const QRect &tab) const;
    void DrawTab(QPainter &painter, int index, const QRect &rect) const;
    // The five fonts scaled by numerator / denominator.
    void Scale(int numerator, int denominator);

private:
    TXmlTabBar *m_bar;
    QPixmap m_activeCross, m_passiveCross;
};

// The editor's row of tabs: every tab owns one TXmlTabBarItem. Main thread.
class XMLDOCS_EXPORT TXmlTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit TXmlTabBar(QWidget *parent = nullptr);
    ~TXmlTabBar() override;

    int AddTab(std::unique_ptr<TXmlTabBarItem> item, const QString &text);
    TXmlTabBarItem *Item(int index) const;
    int IndexOf(const TXmlTabBarItem *item) const;
    // Removes the tab and frees its item (OnTabDeleted is told first).
    void DeleteTab(int index);
    std::function<void(TXmlTabBarItem *item)> OnTabDeleted;
    TXmlTabBarPainter &Painter() { return m_painter; }
    const TXmlTabBarPainter &Painter() const { return m_painter; }
    // Close crosses drawn on the closable tabs.
    bool ShowCloseButtons = true;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TXmlTabBarPainter m_painter;
};

// "Редактирование документа": the tabbed editor of an XML document. One grid
// shows the document in the view of the selected tab; the settings tab and
// the default tab stay, further tabs come from the grid and the commands.
class XMLDOCS_EXPORT TfmTabXMLEdit : public TfmBaseXMLEdit, public IXMLNodeFinder
{
    Q_OBJECT

    template <typename T>
    friend T *TfmBaseXMLEdit::Create(QWidget *, bool, const TPyObject &, const TPyObject &, const QString &);

public:
    // Posted to select PendingTab.
    static constexpr QEvent::Type SelectPendingTabEvent = static_cast<QEvent::Type>(1244);

    ~TfmTabXMLEdit() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfmBaseXMLEdit::AddRef(); }
    ULONG Release() override { return TfmBaseXMLEdit::Release(); }

    // IXMLNodeFinder: shows the node in the tab that holds it.
    bool FindNode(const QVariant &node) override;

    void InitEditor() override;
    void DocumentLoaded(const QString &text, bool newFlag) override;
    void ErrorListChanged() override;
    void DoUpdateErrorList(const TPyObject &node, bool whole, bool alternate) override;
    void ApplyReadOnly(bool readOnly) override;
    HRESULT SaveDocument() override;
    void CreateItemManagers(IUnknown *context) override;
    void ThemeApplied(IThemeManager *theme) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    // The tab bar's fonts follow the window's scale.
    void BeforeScale(int oldPercent) override;
    void AfterScale(int newPercent) override;

    // ---- tabs ----
    TXmlTabBarItem *AddTab(TXTreeViewType viewType, const TXTreeXPath2 &path, bool closable);
    TXmlTabBarItem *FindTab(TXTreeViewType viewType, const TXTreeXPath2 &path) const;
    TXmlTabBarItem *FindOrAddTab(TXTreeViewType viewType, const TXTreeXPath2 &path);
    void SelectTab(TXmlTabBarItem *item);
    TXmlTabBarItem *SelectedTab() const;
    // Closes the selected tab when it may be closed, selecting the one before it.
    bool CloseCurrentTab();
    // Asks for `item` to be selected once the current event is done.
    void PostSelectTab(TXmlTabBarItem *item);
    void SelectPendingTab();
    void UpdateTabToolbar(int viewType);

    // ---- commands ----
    void ShowRequiredClick();
    void ShowAllClick();
    void ClearSettingsClick();
    void CheckXsdClick();
    // The cell popup for a row and column of the grid (false: nothing to offer).
    bool BuildCellPopup(TZRNXmlTree *grid, TZRNXmlTree::TRow *row, int column);

    // ---- state ----
    TZRNXmlTree *Grid() const { return m_grid; }
    TXmlTabBar *TabBar() const { return m_tabBar; }
    TXmlTabBarItem *SettingsTab() const { return m_settingsTab; }
    TXmlTabBarItem *DefaultTab() const { return m_defaultTab; }
    TXmlTabBarItem *PendingTab() const { return m_pendingTab; }
    int DataVersion() const { return m_dataVersion; }
    QColor SelectedRecordColor() const { return m_selectedRecordColor; }
    TTBItem *ShowRequiredItem() const { return m_showRequired; }
    TTBItem *ShowAllItem() const { return m_showAll; }
    TTBItem *CheckXsdItem() const { return m_checkXsd; }
    TTBItem *ClearSettingsItem() const { return m_clearSettings; }
    QMenu *CellPopup() const { return m_popup; }
    // The scripts' items of the last cell popup (get_popupmenu), none without them.
    TPyMenuManager *PopupMenuManager() const { return m_popupMenu.get(); }
    // The popup's plain items by object name.
    QAction *PopupAction(const QString &name) const;

protected:
    TfmTabXMLEdit(QWidget *owner, bool newFlag, const TPyObject &documentObject,
                  const TPyObject &ownerObject);
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void tabChanging(TXmlTabBarItem *next);
    void tabChanged(int index);
    void tabCloseRequested(int index);
    void beforeDeleteNode(const TPyObject &node);
    void afterDeleteNode(const TPyObject &node);
    void nodeChanged(const TPyObject &node);
    void settingsChanged();
    void dataChanged();
    void setStatusText(const QString &text);
    void popupAt(const QPoint &pos);
    void runPopup(const QString &name);
    void cycleTabs(bool forward);
    TPyObject documentRoot() const;

    TXmlTabBar *m_tabBar = nullptr;
    QWidget *m_tabTree = nullptr;
    QPointer<TZRNXmlTree> m_grid;
    TXmlTabBarItem *m_settingsTab = nullptr;
    TXmlTabBarItem *m_defaultTab = nullptr;
    TXmlTabBarItem *m_pendingTab = nullptr;
    TXmlTabBarItem *m_currentTab = nullptr;
    int m_dataVersion = 0;
    QColor m_selectedRecordColor;
    TTBItem *m_showAll = nullptr;
    TTBItem *m_showRequired = nullptr;
    TTBItem *m_checkXsd = nullptr;
    TTBItem *m_clearSettings = nullptr;
    QMenu *m_popup = nullptr;
    QPointer<TZRNXmlTree> m_popupGrid;
    TZRNXmlTree::TRow *m_popupRow = nullptr;
    int m_popupColumn = -1;
    std::unique_ptr<TPyMenuManager> m_popupMenu;
    TTBCustomItem *m_popupScriptRoot = nullptr; // the scripts' items, shown at the popup's end
    ComPtr<IZRNMainMenu> m_popupMenuIntf;
    bool m_selecting = false;
    int m_scaleFrom = 100;
};

// The routine of the module's editor kind 4 (the document's get_editor_type).
XMLDOCS_EXPORT TXmlEditorFactory TabXmlEditFactory();
