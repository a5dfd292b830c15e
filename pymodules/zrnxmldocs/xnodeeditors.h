// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/xmltreepath.h"
#include "pymodules/zrnxmldocs/zrn_xmltree.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TXEdit;
class TXMemo;
class TXDateTimePicker;
class TXJvImageListBox;

// A key as the node editors see it: the key (0 once cleared), the
// modifiers held and the character it types.
struct TXKey
{
    int Key = 0;
    Qt::KeyboardModifiers Shift;
    QString Text;
};

// The value side of an editor: a window holding the grid's edit link loads
// the value again or writes it.
class INodeValueLink
{
public:
    virtual ~INodeValueLink() = default;
    virtual void ReloadValue() = 0;
    virtual void PostValue() = 0;
};

// The path side: a nested grid's selection carried in and out.
class INodePathLink
{
public:
    virtual ~INodePathLink() = default;
    virtual void SetSelectedPath(const TXTreeXPath2 &path) = 0;
    virtual std::optional<TXTreeXPath2> GetSelectedPath() = 0;
};

// What the grid asks of a cell editor, in its order: prepare, bounds, begin;
// messages while editing; end or cancel (both store the value).
class IXTreeEditLink
{
public:
    virtual ~IXTreeEditLink() = default;
    virtual bool PrepareEdit(TZRNXmlTree *tree, TZRNXmlTree::TRow *node, int column) = 0;
    virtual bool BeginEdit() = 0;
    virtual bool EndEdit() = 0;
    virtual bool CancelEdit() = 0;
    virtual QRect GetBounds() const = 0;
    virtual void SetBounds(const QRect &rect) = 0;
    // True when the message was answered (`TXTreeMessage::Result`).
    virtual bool ProcessMessage(QEvent *message) = 0;
};

// The base of every node editor: places its control over the cell, loads
// the cell's value into it, handles the keys and writes the value back.
// Made by XTreeNewEditor (which runs Create); the grid holds it while the
// edit runs and releases it after.
class XMLDOCS_EXPORT TCustomXNodeEditor : public QObject,
                                          public IXTreeEditLink,
                                          public INodeValueLink,
                                          public INodePathLink
{
    Q_OBJECT
public:
    TCustomXNodeEditor();
    ~TCustomXNodeEditor() override;

    // The virtual constructor: the control (hidden, its keys, double clicks
    // and exit routed to this editor) and the empty colour set.
    virtual void Create();

    bool PrepareEdit(TZRNXmlTree *tree, TZRNXmlTree::TRow *node, int column) override;
    bool BeginEdit() override;
    bool EndEdit() override;
    bool CancelEdit() override;
    QRect GetBounds() const override;
    void SetBounds(const QRect &rect) override { PlaceControl(rect); }
    bool ProcessMessage(QEvent *message) override { return EditProcessMessage(message); }
    void ReloadValue() override;
    void PostValue() override;
    void SetSelectedPath(const TXTreeXPath2 &) override {}
    std::optional<TXTreeXPath2> GetSelectedPath() override;

    // Called after a changed value was written.
    std::function<void(const TPyObject &node)> OnValueChanged;

    QWidget *Edit() const { return FEdit; }
    TZRNXmlTree *Tree() const { return FTree; }
    TZRNXmlTree::TRow *Node() const { return FNode; }
    int Column() const { return FColumn; }
    bool Editing() const { return FEditing; }
    TXTreeNodeData *NodeData() const { return FNodeData; }
    const TXTreeColors &Colors() const { return *FColors; }
    const QString &LoadedText() const { return FLoadedText; }
    // Detaches without storing (the grid's rows are going).
    void Abandon();
    // The grid replays a key in a reopened editor (1234): End, Enter or a character.
    virtual void ReplayKey(int key);

    // The editor's own handling of a key of its control (clears Key when handled).
    virtual void EditKeyDown(QObject *sender, TXKey &key);

protected:
    virtual QWidget *GetEditClass() = 0; // a new control (none: no control)
    virtual QWidget *GetEditOwner() { return nullptr; }
    virtual void StoreValue() = 0;
    virtual void LoadValue() = 0;
    virtual void PrepareControl();
    virtual void DoValueChanged(const TPyObject &node);
    virtual void ShowControl();
    virtual void AfterEndEdit();
    virtual void AfterCancelEdit();
    virtual void EditDblClick(QObject *sender);
    virtual void EditExit(QObject *sender);
    virtual void PlaceControl(const QRect &rect);
    virtual bool EditProcessMessage(QEvent *message);

    // Binds a control's keys, double clicks, exit and wheel to this editor.
    void Route(QWidget *control);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A key-down posted to the grid; the key is cleared.
    void PostKey(TXKey &key, int code, Qt::KeyboardModifiers shift = {});
    void PostMessage(int message, qintptr wParam, qintptr lParam);
    void Detach();
    // Ends the editing state storing the value (false when not editing).
    bool StoreOnLeave();
    bool HasRow() const { return FTree && FNode; }
    // The cell's value node (None without one).
    TPyObject ValueNode() const;

    QPointer<QWidget> FEdit;
    bool FEditing = false;
    int FColumn = -1;
    quint32 FNodeIndex = 0;
    TZRNXmlTree::TRow *FNode = nullptr;
    QPointer<TZRNXmlTree> FTree;
    std::unique_ptr<TXTreeColors> FColors;
    QRect FCellRect;
    QString FLoadedText;
    TXTreeNodeData *FNodeData = nullptr;
};

// Makes an editor and runs its virtual constructor.
template <typename T, typename... A> std::unique_ptr<TCustomXNodeEditor> XTreeNewEditor(A &&...args)
{
    auto editor = std::make_unique<T>(std::forward<A>(args)...);
    editor->Create();
    return editor;
}

// Free text in a single-line edit box; the model of the text family.
class XMLDOCS_EXPORT TTextXNodeEditor : public TCustomXNodeEditor
{
    Q_OBJECT
public:
    TTextXNodeEditor() = default;
    void Create() override;
    virtual int GetMaxLength();
    // the control's text (CR LF line breaks)
    QString ControlText() const;

protected:
    QWidget *GetEditClass() override;
    void StoreValue() override;
    void LoadValue() override;
    void PrepareControl() override;
    void ShowControl() override;
    void PlaceControl(const QRect &rect) override;
    void SetControlText(const QString &text);
    void SetControlReadOnly(bool readOnly);
    bool ControlReadOnly() const;
    void SetControlMaxLength(int length);
    bool FSelectAll = true;
};

class XMLDOCS_EXPORT TNumericXNodeEditor : public TTextXNodeEditor
{
    Q_OBJECT
protected:
    QWidget *GetEditClass() override;
};

class XMLDOCS_EXPORT TIntegerXNodeEditor : public TNumericXNodeEditor
{
    Q_OBJECT
protected:
    QWidget *GetEditClass() override;
};

class XMLDOCS_EXPORT TDateXNodeEditor : public TTextXNodeEditor
{
    Q_OBJECT
public:
    int GetMaxLength() override { return 0; }

protected:
    QWidget *GetEditClass() override;
    void StoreValue() override;
    void LoadValue() override;
    QDateTime FLoadedDate;
};

class XMLDOCS_EXPORT TDateTimeXNodeEditor : public TCustomXNodeEditor
{
    Q_OBJECT
public:
    // The second constructor: the grid owns the picker.
    explicit TDateTimeXNodeEditor(TZRNXmlTree *tree) : FOwnerTree(tree) {}
    virtual void UpdateFormat();
    TXDateTimePicker *Picker() const;
    void EditKeyDown(QObject *sender, TXKey &key) override;

protected:
    QWidget *GetEditClass() override;
    QWidget *GetEditOwner() override;
    void StoreValue() override;
    void LoadValue() override;
    void PlaceControl(const QRect &rect) override;
    virtual QString MeasureText() const { return QStringLiteral("99.99.9999 99:99:99 "); }
    QDateTime FLoadedDateTime;
    QPointer<TZRNXmlTree> FOwnerTree;
};

class XMLDOCS_EXPORT TTimeXNodeEditor : public TDateTimeXNodeEditor
{
    Q_OBJECT
public:
    using TDateTimeXNodeEditor::TDateTimeXNodeEditor;
    void UpdateFormat() override {}

protected:
    QWidget *GetEditClass() override;
    void StoreValue() override;
    void LoadValue() override;
    QString MeasureText() const override { return QStringLiteral("99:99:99  "); }
};

// A choice from a list: in the row, or dropped down below the cell.
class XMLDOCS_EXPORT TListBoxXNodeEditor : public TCustomXNodeEditor
{
    Q_OBJECT
public:
    TXJvImageListBox *List() const;
    void EditKeyDown(QObject *sender, TXKey &key) override;

protected:
    QWidget *GetEditClass() override;
    void PrepareControl() override;
    void PlaceControl(const QRect &rect) override;
    void EditDblClick(QObject *sender) override;
    void SelectText(const QString &text);
    QString SelectedText() const;
};

class XMLDOCS_EXPORT TBoolListXNodeEditor : public TListBoxXNodeEditor
{
    Q_OBJECT
public:
    void EditKeyDown(QObject *sender, TXKey &key) override;

protected:
    void PrepareControl() override;
    void StoreValue() override;
    void LoadValue() override;
};

class XMLDOCS_EXPORT TEnumXNodeEditor : public TListBoxXNodeEditor
{
    Q_OBJECT
protected:
    void PrepareControl() override;
    void StoreValue() override;
    void LoadValue() override;
};

// ---- the settings view ----

class XMLDOCS_EXPORT TXSettingsShortDescEditor : public TTextXNodeEditor
{
    Q_OBJECT
public:
    int GetMaxLength() override { return 0; }

protected:
    void StoreValue() override;
    void LoadValue() override;
    // the description this editor changes
    virtual QString &Target(TXTreeNodeData &record) { return record.ShortDesc; }
    virtual QString Fallback(const TXTreeNodeData &record) { return record.Desc; }
};

class XMLDOCS_EXPORT TXSettingsXXShortDescEditor : public TXSettingsShortDescEditor
{
    Q_OBJECT
protected:
    QString &Target(TXTreeNodeData &record) override { return record.SuperShortDesc; }
    QString Fallback(const TXTreeNodeData &record) override { return record.ShortDesc; }
};

class XMLDOCS_EXPORT TXSettingsPropInitEditor : public TTextXNodeEditor
{
    Q_OBJECT
public:
    int GetMaxLength() override { return 0; }

protected:
    void StoreValue() override;
    void LoadValue() override;
};

class XMLDOCS_EXPORT TXSettingsTableTypeEditor : public TListBoxXNodeEditor
{
    Q_OBJECT
public:
    explicit TXSettingsTableTypeEditor(QSet<int> allowedKinds) : FAllowedKinds(std::move(allowedKinds)) {}
    void EditKeyDown(QObject *sender, TXKey &key) override;

protected:
    void PrepareControl() override;
    void StoreValue() override;
    void LoadValue() override;
    void AfterEndEdit() override;
    void EditDblClick(QObject *sender) override;
    quint8 FLoadedKind = 0;
    QSet<int> FAllowedKinds;
};
