// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmldocs/pybasexmledit.h"
#include "pymodules/zrnxmldocs/pyxmleditors.h"
#include "pymodules/zrnxmldocs/pyxmleditprop.h"
#include "pymodules/zrnxmldocs/zrnxmldocs.h"
#include "pymodules/zrnxmldocs/zrntree.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>

#include <functional>
#include <memory>

class QMenu;
class QToolButton;
class TNodeSpeedButton;
class TTBCustomItem;
class TTBItem;
class TXMLDataset;

// The plain editor of an XML document: one two-column grid, "Наименование
// элемента" and "Значение элемента", a row per element of the scripts' node
// objects. A repeating element is shown once, as a navigator over its
// records (standard buttons, the scripts' buttons, an optional inline
// table); values are edited in place with the typed cell editors; the rows'
// colours show groups, read-only rows and the document's errors. Main thread.
class XMLDOCS_EXPORT TfmXMLEdit : public TfmBaseXMLEdit, public IXMLNodeFinder
{
    Q_OBJECT

    template <typename T>
    friend T *TfmBaseXMLEdit::Create(QWidget *, bool, const TPyObject &, const TPyObject &, const QString &);

public:
    ~TfmXMLEdit() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfmBaseXMLEdit::AddRef(); }
    ULONG Release() override { return TfmBaseXMLEdit::Release(); }

    // IXMLNodeFinder: the row of the node through get_xpath_info.
    bool FindNode(const QVariant &node) override;

    void InitEditor() override;
    void DocumentLoaded(const QString &text, bool newFlag) override;
    void ErrorListChanged() override;
    void CreateItemManagers(IUnknown *context) override;
    void BeforeHide() override;
    void ThemeApplied(IThemeManager *theme) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    // ---- building ----
    void AddNode(const TPyObject &node, const TPyObject &parentNode, TXMLDataset *dataset,
                 TZRNTreeRow *parentRow);
    TXMLDataset *CreateDataset(const TPyObject &baseNode, TXMLEditNodeData *record,
                               TXMLDataset *parentDataset, TZRNTreeRow *row);
    void FillNodeData(TXMLEditNodeData *record, const TPyObject &node);
    void AddNavigatorButtons(IPanelLink *panel, TZRNTreeRow *row, bool tableView, bool complex,
                             TXMLEditNodeData *record);

    // ---- commands ----
    void NavigatorClick(int panelIndex, int command);
    void DatasetChanged(TXMLDataset *dataset, const TPyObject &node);
    void NodeValueChanged(const TPyObject &node);
    void ApplyVisibility(bool restartEdit);
    bool IsRequiredToShow(TZRNTreeRow *row) const;
    void showAllItemClick();
    void ShowRequiredClick();
    void SetAllFieldsFilter(bool on);
    void SetRequiredFilter(bool on);
    bool AllFieldsFilter() const;
    bool RequiredFilter() const;
    void RightClickPopupPopup();
    void selectfromdictitemClick();
    void appendtodictitemClick();
    void FldPropClick();
    void RebindRows(const TPyObject &parentNode, TZRNTreeRow *row);
    void PlacePanels();
    // The focus-change steps of a grid again: the status line, then editing
    // of a value row.
    void FocusChanged(TZRNTree *tree);
    void EditorKeyDown(int &key, Qt::KeyboardModifiers shift);

    // ---- the rows ----
    TPyObject GetNodeObject(TZRNTreeRow *row, int rowIndex = -1, int column = -1) const;
    bool IsReadOnlyCell(TZRNTreeRow *row, int column) const;
    QString TreeGetText(TZRNTreeRow *row, int column) const;
    QString RowCaption(const TXMLEditNodeData *record, const TPyObject &node, bool useEditor) const;
    int MeasureRow(TZRNTreeRow *row) const;
    // The error strip's colour of a row (invalid: none).
    QColor ErrorStripColor(TZRNTreeRow *row) const;

    // ---- state ----
    TZRNTree *Tree() const { return m_tree; }
    TZRNTree *ActiveTree() const { return m_activeTree ? m_activeTree.data() : m_tree.data(); }
    const QStringList &TableNames() const { return m_tableNames; }
    const QList<ComPtr<IPanelLink>> &Panels() const { return m_panels; }
    const QList<ComPtr<TSubGrid>> &Grids() const { return m_grids; }
    TZRNTreeRow *MenuRow() const { return m_menuRow; }
    int RowHeight() const { return m_rowHeight; }
    QMenu *PopupMenu() const { return m_popup; }
    TTBItem *PopupItem(const QString &name) const;
    TTBItem *ShowAllItem() const { return m_showAll; }
    TTBItem *ShowRequiredItem() const { return m_showRequired; }
    // The standard button of a panel by command (null when left out).
    QToolButton *NavigatorButton(int panelIndex, int command) const;
    QList<TNodeSpeedButton *> NodeButtons(int panelIndex) const;
    TSubGrid *GridOf(const TXMLDataset *dataset) const;
    TZRNTreeRow *RowOfDataset(const TXMLDataset *dataset) const { return m_datasetRows.value(dataset); }
    TPyMenuManager *PopupMenuManager() const { return m_popupMenuManager.get(); }

protected:
    TfmXMLEdit(QWidget *owner, bool newFlag, const TPyObject &documentObject, const TPyObject &ownerObject);

private:
    void treeFocusChanged(TZRNTree *tree, TZRNTreeRow *row, int column);
    bool treeFocusChanging(TZRNTree *tree, TZRNTreeRow *oldRow, int oldColumn, TZRNTreeRow *newRow,
                           int &newColumn);
    void treeChange(TZRNTree *tree, TZRNTreeRow *row);
    IVTEditLink *createEditor(TZRNTree *tree, TZRNTreeRow *row, int column);
    bool applyVisibility(TZRNTreeRow *parent, bool hide);
    void beforeCellPaint(QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect) const;
    bool beforeItemPaint(QPainter *painter, TZRNTreeRow *row, const QRect &rect) const;
    void paintText(TZRNTreeRow *row, int column, QFont &font, QColor &color) const;
    void afterCellPaint(QPainter *painter, TZRNTreeRow *row, int column, const QRect &rect) const;
    void treeKeyAction(int &key, Qt::KeyboardModifiers &shift, bool &doDefault);
    void setStatusText(const QString &text);
    void resizeColumns();
    bool rootUpdating() const;
    bool isTopGroup(const TZRNTreeRow *row) const;
    void updateNavigator(TXMLDataset *dataset);
    void runReferenceCommand(bool &busy, const std::function<void(TZRNTree *, const TPyObject &)> &command);

    QPointer<TZRNTree> m_tree;
    QPointer<TZRNTree> m_activeTree;
    QStringList m_tableNames;
    QList<ComPtr<IPanelLink>> m_panels;
    QList<ComPtr<TSubGrid>> m_grids;
    QHash<const TXMLDataset *, TZRNTreeRow *> m_datasetRows;
    TZRNTreeRow *m_menuRow = nullptr;
    std::unique_ptr<TPyMenuManager> m_popupMenuManager;
    ComPtr<IZRNMainMenu> m_popupItems;
    TTBCustomItem *m_popupRoot = nullptr;
    QMenu *m_popup = nullptr;
    int m_rowHeight = 18;
    int m_scrollBarWidth = 16;
    TTBItem *m_showAll = nullptr;
    TTBItem *m_showRequired = nullptr;
    QPixmap m_currentImage;
    QPointer<QWidget> m_editorControl;
    bool m_inSelect = false;
    bool m_inAppend = false;
    bool m_building = false;
};

// The routine of the module's editor kinds other than 3 and 4.
XMLDOCS_EXPORT TXmlEditorFactory XmlEditFactory();
