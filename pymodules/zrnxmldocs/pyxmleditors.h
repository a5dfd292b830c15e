// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/xnodeeditors.h"
#include "pymodules/zrnxmldocs/zrntree.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <functional>

// A member the window reads (value, xsd_element, nodata, ...): the
// attribute's value, or its answer when the scripts made it a method.
XMLDOCS_EXPORT TPyObject XmlEditMember(const TPyObject &object, const QString &name);

// ---- the controls of the cell editors ----

// An edit box for numbers: control characters, "+", ",", "-", "." and the
// digits pass, "," becomes ".", anything else is dropped without a sound.
class XMLDOCS_EXPORT TNumericEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// An edit box for integers: control characters, "+", "-" and the digits pass.
class XMLDOCS_EXPORT TIntegerEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A check box whose Up and Down keys reach its key handler.
class XMLDOCS_EXPORT TEditorCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;
};

// A drop-down list that draws two nested frames in the button face inside.
class XMLDOCS_EXPORT TComboboxEdit : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// ---- the cell editors of the tree editor window ----

// The base of the tree editor's cell editors: places its control over the
// cell, loads the cell's node object's value into it and writes it back when
// the edit ends, only when the user changed it; a cancel writes nothing. The window sets the hooks after
// construction: the control's keys and double click, the change event and
// the node object of a cell. Python errors propagate.
class XMLDOCS_EXPORT TCustomNodeEditor : public QObject,
                                         public IVTEditLink,
                                         public INodeValueLink,
                                         public INodeFocusLink
{
    Q_OBJECT

public:
    TCustomNodeEditor();
    ~TCustomNodeEditor() override;
    virtual void Create();

    bool PrepareEdit(TZRNTree *tree, TZRNTreeRow *node, int column) override;
    bool BeginEdit() override;
    bool EndEdit() override;
    bool CancelEdit() override;
    QRect GetBounds() const override;
    void SetBounds(const QRect &rect) override { PlaceControl(rect); }
    void ProcessMessage(QEvent *message) override;
    QObject *LinkObject() override { return this; }
    void ReloadValue() override;
    void PostValue() override;
    void TreeFocused() override {}

    // ---- hooks ----
    std::function<void(int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void()> OnDblClick;
    std::function<void(const TPyObject &node)> FOnValueChanged;
    std::function<TPyObject(TZRNTreeRow *row, int rowIndex, int column)> OnGetNodeObject;

    QWidget *Edit() const { return FEdit; }
    bool Editing() const { return FEditing; }
    int Column() const { return FColumn; }
    TZRNTreeRow *Node() const { return FNode; }
    const QString &LoadedText() const { return FLoadedText; }
    TPyObject NodeObject() const;

protected:
    virtual QWidget *GetEditClass() = 0;
    virtual QWidget *GetEditOwner() { return nullptr; }
    virtual void StoreValue(TXMLEditNodeData *record) = 0;
    virtual void LoadValue(TXMLEditNodeData *record) = 0;
    virtual void DoValueChanged(const TPyObject &node);
    virtual void AfterShow() {}
    virtual void AfterCancelEdit() {}
    virtual void PlaceControl(const QRect &rect);
    virtual bool ControlKey(QKeyEvent *event);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void detach();
    TXMLEditNodeData *Record() const { return FNode ? FNode->Data() : nullptr; }

    QPointer<QWidget> FEdit; // parented to the grid while editing: gone with it
    bool FEditing = false;
    int FColumn = -1;
    int FNodeIndex = -1;
    TZRNTreeRow *FNode = nullptr;
    QPointer<TZRNTree> FTree;
    QRect FCellRect;
    QString FLoadedText;
};

class XMLDOCS_EXPORT TNodeEditor : public TCustomNodeEditor
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
    void StoreValue(TXMLEditNodeData *record) override;
    void LoadValue(TXMLEditNodeData *record) override;
    void AfterShow() override;
    virtual QString ControlText() const;
    virtual void SetControlText(const QString &text, int maxLength, bool readOnly);
};

class XMLDOCS_EXPORT TMemoEditor : public TNodeEditor
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
    void AfterShow() override;
    bool ControlKey(QKeyEvent *event) override;
    QString ControlText() const override;
    void SetControlText(const QString &text, int maxLength, bool readOnly) override;
};

class XMLDOCS_EXPORT TNumericEditor : public TNodeEditor
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
};

class XMLDOCS_EXPORT TIntegerEditor : public TNumericEditor
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
};

// A date typed as "dd.mm.yyyy"; an empty box is no date.
class XMLDOCS_EXPORT TDateEditor : public TNodeEditor
{
    Q_OBJECT

public:
    QDate ControlDate() const;

protected:
    QWidget *GetEditClass() override;
    void StoreValue(TXMLEditNodeData *record) override;
    void LoadValue(TXMLEditNodeData *record) override;

private:
    QDate FLoadedDate;
};

// A date and time in a picker; an empty cell opens on the present moment
// but writes nothing unless the user changes the picker.
class XMLDOCS_EXPORT TDateTimeEditor : public TCustomNodeEditor
{
    Q_OBJECT

public:
    void CreateForTree(TZRNTree *tree);
    TMyDateTimePicker *Picker() const;
    QString Format() const { return m_format; }
    void SetFormat(const QString &format);

protected:
    QWidget *GetEditClass() override;
    QWidget *GetEditOwner() override { return FOwnerTree; }
    void StoreValue(TXMLEditNodeData *record) override;
    void LoadValue(TXMLEditNodeData *record) override;
    void PlaceControl(const QRect &rect) override;
    bool ControlKey(QKeyEvent *event) override;
    virtual QString PickerFormat() const { return QStringLiteral("dd.MM.yyyy HH:mm:ss"); }
    void pickerChanged();

    QDateTime FLoadedDateTime;
    QPointer<TZRNTree> FOwnerTree;
    QString m_format;
    bool m_loadedEmpty = false;
    bool m_touched = false;
    bool m_loading = false;
};

class XMLDOCS_EXPORT TTimeEditor : public TDateTimeEditor
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
    void StoreValue(TXMLEditNodeData *record) override;
    void LoadValue(TXMLEditNodeData *record) override;
    QString PickerFormat() const override { return QStringLiteral("HH:mm:ss"); }

private:
    QTime m_loadedTime;
};

class XMLDOCS_EXPORT TBooleanEditor : public TDateTimeEditor
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
    void StoreValue(TXMLEditNodeData *record) override;
    void LoadValue(TXMLEditNodeData *record) override;
    void PlaceControl(const QRect &rect) override { TCustomNodeEditor::PlaceControl(rect); }
    bool ControlKey(QKeyEvent *event) override { return TCustomNodeEditor::ControlKey(event); }

private:
    int m_loadedState = -1;
};

class XMLDOCS_EXPORT TEnumerationEditor : public TDateTimeEditor
{
    Q_OBJECT

protected:
    QWidget *GetEditClass() override;
    void StoreValue(TXMLEditNodeData *record) override;
    void LoadValue(TXMLEditNodeData *record) override;
    void PlaceControl(const QRect &rect) override;
    bool ControlKey(QKeyEvent *event) override { return TCustomNodeEditor::ControlKey(event); }

private:
    int m_loadedIndex = -1;
};

// The editor for a cell: a memo row's memo, else by the editor object's
// get_node_type of the cell's node (1 date, 2 number, 3 integer, 4 date and
// time, 5 time, 6 yes/no), an enumeration row's list, else plain text.
XMLDOCS_EXPORT TCustomNodeEditor *NewXmlEditCellEditor(TZRNTree *tree, const TXMLEditNodeData *record,
                                                       int nodeType);

// ---- the navigator panel ----

COM_INTERFACE(IPanelLink, IUnknown, "{1B84603D-B85C-4A9C-8470-5856077A1592}");
struct IPanelLink : IUnknown
{
    virtual bool PlaceInCell(TZRNTree *tree, TZRNTreeRow *node, int column) = 0;
    virtual void ProcessMessage(QEvent *message) = 0;
    virtual void SetBounds(const QRect &rect) = 0;
    virtual QRect GetBounds() = 0;
    virtual TZRNTreeRow *GetNode() = 0;
    virtual QWidget *GetPanel() = 0;
};

// The grey panel laid over a navigator row that carries its buttons.
class XMLDOCS_EXPORT TControlPanel : public TInterfacedObject<IPanelLink>
{
public:
    TControlPanel();
    ~TControlPanel() override;

    bool PlaceInCell(TZRNTree *tree, TZRNTreeRow *node, int column) override;
    void ProcessMessage(QEvent *message) override;
    void SetBounds(const QRect &rect) override;
    QRect GetBounds() override;
    TZRNTreeRow *GetNode() override { return FNode; }
    QWidget *GetPanel() override { return FPanel; }

private:
    QPointer<QFrame> FPanel;
    QPointer<TZRNTree> FTree;
    int FColumn = -1;
    TZRNTreeRow *FNode = nullptr;
    QRect FCellRect;
};
