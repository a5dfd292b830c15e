// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/zrn_themesintf.h"
#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/pyxmlpropeditors.h"
#include "pymodules/zrnxmldocs/xmldocsintf.h"
#include "pymodules/zrnxmldocs/zrntree.h"

#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QAction;
class QToolBar;
class TTreeManager;
class TXMLDataset;

// ---- the inline table ----

COM_INTERFACE(IInlineTableLink, IUnknown, "{54CCA464-05F0-477A-9756-65B5CB12FBF8}");
struct IInlineTableLink : IUnknown
{
    virtual void ProcessMessage(QEvent *message) = 0;
    virtual void ShowTable(bool show) = 0;
    virtual bool IsShown() = 0;
    virtual TZRNTreeRow *GetNode() = 0;
    virtual void SetBounds(const QRect &rect) = 0;
    // The table shown or hidden; node: in, the element to focus; out, the
    // element of the focused cell when the table was shown.
    virtual bool ToggleTable(QVariant &node) = 0;
    virtual void SetFocus() = 0;
    virtual void Refresh() = 0;
};

// The occurrences of a repeating element as a table laid over a row of the
// tree editor's grid: its own grid, a table manager the scripts fill, and
// the element's node dataset whose current record the table follows and
// moves. Script errors propagate. Main thread.
class XMLDOCS_EXPORT TSubGrid : public TInterfacedObject<IThemeForm, IXMLNodeFinder, IInlineTableLink>
{
public:
    struct TOwnerHooks
    {
        std::function<IVTEditLink *(TZRNTree *grid, TZRNTreeRow *row, int column)> CreateEditor;
        std::function<void(TZRNTree *grid)> TreeFocus; // the tree editor's grid focus event
        std::function<void()> DeleteRecord;            // confirmed Ctrl+Delete
    };

    TSubGrid(TZRNTree *parentGrid, int scale, const QPixmap &currentImage, TXMLDataset *dataset,
             const TPyObject &editorObject, const TPyObject &documentObject, TZRNTreeRow *tableRow,
             TOwnerHooks hooks);
    ~TSubGrid() override;

    // IThemeForm
    HRESULT ApplyTheme(IThemeManager *theme) override;
    // IXMLNodeFinder
    bool FindNode(const QVariant &node) override;
    // IInlineTableLink
    void ProcessMessage(QEvent *message) override;
    void ShowTable(bool show) override;
    bool IsShown() override;
    TZRNTreeRow *GetNode() override { return m_tableRow; }
    void SetBounds(const QRect &rect) override;
    bool ToggleTable(QVariant &node) override;
    void SetFocus() override;
    void Refresh() override;

    void ApplyScale(int percent);
    TZRNTree *Grid() const { return m_grid; }
    TTreeManager *Manager() const { return m_manager.get(); }
    TXMLDataset *Dataset() const { return m_dataset; }
    int Scale() const { return m_scale; }
    bool RefreshPending() const { return m_refreshPending; }

private:
    void setupGrid();
    int buttonCount() const;
    void focusCurrentRecord();

    bool m_refreshPending = false;
    QPointer<TZRNTree> m_grid;
    std::unique_ptr<TTreeManager> m_manager;
    TZRNTreeRow *m_tableRow = nullptr;
    TXMLDataset *m_dataset = nullptr;
    QPixmap m_image;
    int m_scale = 100;
    bool m_everShown = false;
    bool m_inFocus = false;
    QPointer<TZRNTree> m_parentGrid;
    TOwnerHooks m_hooks;
};

// ---- the field properties dialog ----

// "Свойства поля": one element's description and its per-element settings
// (open for editing, read-only, printed, default value, copied, required,
// shown as a table). Changed settings go to the document object's setters
// and its save_preferences on "Записать"; nothing is written otherwise.
// Script errors propagate.
class XMLDOCS_EXPORT TfmFldProp : public QDialog
{
    Q_OBJECT

public:
    TfmFldProp(const TPyObject &documentObject, const TPyObject &editorObject, const TPyObject &node,
               QWidget *parent = nullptr);
    ~TfmFldProp() override;

    void InitProps();
    void ExitOK();       // "Записать"
    void ExitA();        // leave without saving
    void TBItem2Click(); // "Выход без записи" (Esc)
    void SelectFrom();   // F4, double click
    void EnBtn();        // "Записать" enabled exactly when a row changed
    void FocusFirstEditable();
    // The kind's setter for every changed row of every group, then
    // save_preferences once per group; false when a script call failed.
    void SaveChanges();

    TZRNTree *Props() const { return m_props; }
    QAction *SaveAction() const { return m_exitOK; }
    QAction *CancelAction() const { return m_exitA; }
    TZRNTreeRow *FirstEditable() const { return m_firstEditable; }
    // Rows by caption (the first found), for the tests.
    TZRNTreeRow *RowByCaption(const QString &caption) const;
    QString RowText(TZRNTreeRow *row, int column) const;
    int ElementType() const { return m_nodeType; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    TZRNTreeRow *addRow(TZRNTreeRow *parent, const QString &caption, const QString &value, int kind);
    IVTEditLink *createEditor(TZRNTreeRow *row);
    void restartEdit();
    void propsKey(int &key, Qt::KeyboardModifiers &shift, bool &doDefault);

    TPyObject m_node, m_editor, m_document;
    TZRNTreeRow *m_firstEditable = nullptr;
    TZRNTree *m_props = nullptr;
    QToolBar *m_toolbar = nullptr;
    QAction *m_exitOK = nullptr;
    QAction *m_exitA = nullptr;
    int m_nodeType = 0;
    bool m_closing = false;
};

// Shows "Свойства поля" modally for the node; true when the user saved.
XMLDOCS_EXPORT bool ShowFieldProperties(const TPyObject &documentObject, const TPyObject &editorObject,
                                        const TPyObject &node);
// The dialog a test drives instead of the modal run (none: the modal run).
XMLDOCS_EXPORT std::function<bool(TfmFldProp *dialog)> &FieldPropertiesRunner();
