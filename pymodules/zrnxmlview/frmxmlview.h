// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmlsoap/pyexchange_global.h"
#include "pymodules/zrnxmlview/xmlviewtree.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTreeView>
#include <QtXml/QDomDocument>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QsciScintilla;

// The viewer's classes stay inside the module (zrnxmldocs has a window of the same name).
namespace zrnxmlview {

// The in-place editor of a value: a one-line edit for values of at most 20
// characters, a memo 80 pixels high for longer ones; Enter ends editing (in
// the memo Shift+Enter breaks the line), Escape cancels. Rows wrap their
// text and are as high as it plus 8 pixels, at least 18.
class PYEXCHANGE_EXPORT TVTCustomEditor : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
};

// The tree of the viewer with its incremental search: typed text shown in
// the search edit until 2000 ms pass without typing.
class PYEXCHANGE_EXPORT TXmlViewTreeView : public QTreeView
{
    Q_OBJECT

public:
    using QTreeView::QTreeView;
    void keyboardSearch(const QString &search) override;
    std::function<void(const QString &)> OnSearch;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// "Просмотр файла": one XML file as a tree of tags, values and descriptions
// beside its text and the properties of the selected node; values are edited,
// schema-allowed elements inserted, elements deleted, the tree searched and
// the file saved. Modal; one per showxml call.
class PYEXCHANGE_EXPORT TfmXMLView : public QDialog
{
    Q_OBJECT

public:
    explicit TfmXMLView(QWidget *owner = nullptr);
    ~TfmXMLView() override;

    // Loads and shows the file; false (after an information message with the
    // parser's or the system's text) when it cannot be read.
    bool LoadFile(const QString &fileName);
    bool Loaded() const { return m_loaded; }
    const QString &FileName() const { return m_fileName; }
    const QString &Encoding() const { return m_encoding; }
    const QDomDocument &Document() const { return m_document; }

    TXmlViewTree *Tree() const { return m_tree; }
    TXmlViewTreeView *TreeView() const { return VSTree; }
    TXmlViewNode *FocusedNode() const;
    void FocusNode(TXmlViewNode *node);
    // The button widgets in order (their text as drawn).
    QList<QToolButton *> ButtonWidgets() const { return m_buttonWidgets; }
    QString XmlText() const;
    // The four rows of the property list: name=value.
    QStringList Properties() const;
    void SetPropertyValue(const QString &text);

    // The insert menu's candidates for the focused node's target, and the insertion of one of them.
    QList<TRecNodeChild> InsertCandidates(TXmlViewNode **target = nullptr);
    void InsertChild(TXmlViewNode *target, const QList<TRecNodeChild> &candidates, int chosen);
    void SetSearchText(const QString &text);

    QAction *FileOpen1 = nullptr;
    QAction *actSave = nullptr;
    QAction *FileSaveAs1 = nullptr;
    QAction *actClose = nullptr;
    QAction *actExit = nullptr;
    QAction *actEditVT = nullptr;
    QAction *actDelete = nullptr;
    QAction *actCollExp = nullptr;
    QAction *actSwap = nullptr;
    QAction *actHideAnnot = nullptr;
    QAction *actHideAttr = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actSearchNext = nullptr;
    QAction *actSearchPrev = nullptr;
    QMenu *InsertMenu = nullptr;

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void makeActions();
    void makeLayout();
    void openFile();
    void saveFile();
    void saveFileAs();
    void closeFile();
    void refresh();
    void rebuild(const QDomNode &focus);
    // A change of the model that keeps the expanded nodes and the focus.
    void keepingView(const std::function<void()> &change);
    void deleteNode();
    void searchNext();
    void searchPrev();
    void incrementalSearch(const QString &typed);
    void selectNode(TXmlViewNode *node);
    void fillProperties(TXmlViewNode *node);
    void drawButtons();
    void paintButtons();
    void rebuildInsertMenu(QMenu *menu);
    void setFileActions(bool on);
    void updateSearchActions();
    void fitColumns();
    void guarded(const std::function<void()> &work);
    bool writeTo(const QString &fileName);

    QDomDocument m_document;
    QString m_fileName;
    QString m_encoding;
    bool m_loaded = false;
    bool m_expanded = false;
    bool m_fillingProperties = false;
    int m_width = 0;
    QString m_lastSearch;
    QList<TXmlViewNode *> m_found;
    QString m_typed;

    TXmlViewTree *m_tree = nullptr;
    TXmlViewTreeView *VSTree = nullptr;
    QWidget *BtnGrp = nullptr;
    QVBoxLayout *m_buttonLayout = nullptr;
    QList<QToolButton *> m_buttonWidgets;
    QSplitter *m_splitter = nullptr;
    QTabWidget *PageCtrl = nullptr;
    QsciScintilla *SynEdit = nullptr;
    QTableWidget *VLEdit = nullptr;
    QWidget *PSearch = nullptr;
    QComboBox *eSrch = nullptr;
    QToolButton *bSearchPrev = nullptr;
    QToolButton *bSearchNext = nullptr;
    QLineEdit *ESearch = nullptr;
    QTimer *TmrSearch = nullptr;
    QMenu *pmTree = nullptr;
    QMenu *pmBar = nullptr;
};

// A question of the viewer (Yes and No; "?" added unless the text ends with "?" or ".").
PYEXCHANGE_EXPORT bool XmlViewAsk(const QString &text);

} // namespace zrnxmlview
