// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QStringList>

#include <functional>

class QLabel;
class QMenu;
class QPainter;
class TMDIChildForm;
class TField;
class TDBText;
class TDBMemo;
class TcdsTable;
class TColumnEh;
class TDataSet;

// The modal editor of the fields behind one box. Its data-aware controls are
// bound straight to the declaration's datasets: every keystroke changes the
// record, and Esc closes with OK keeping what was typed. The base supplies
// the control states by the field settings and the lock, the field context
// menu (dictionary, phrases, field properties), Enter and Esc, the help page
// and the posting of its datasets. A subclass builds its controls, then calls
// AfterConstruction. Main thread.
class DECLARATION_EXPORT TfmGEditor : public TDForm
{
    Q_OBJECT

public:
    explicit TfmGEditor(QWidget *owner = nullptr);
    ~TfmGEditor() override;

    QMenu *ContextMenu = nullptr;
    QAction *miSelectFromDict = nullptr, *miSelectFromFrase = nullptr, *miAppendToDict = nullptr,
            *miAppendToFrase = nullptr, *miProperties = nullptr;

    // --- virtual operations, in this order ---
    virtual int GetDocumentType() { return 0; }
    virtual bool IsReadOnly() { return false; }
    virtual bool UseFieldSettings() { return true; }
    virtual bool IsControlFillable(QWidget *control);
    virtual void ApplyControlState(QWidget *control, bool readOnly, bool fillable);
    virtual void UpdateControlStates(bool readOnly, bool allFields);
    virtual void UpdateContextMenu(QWidget *control, TField *field);
    virtual void SelectDictValue(QWidget *control, TField *field);
    virtual void AppendToDict(QWidget *control, TField *field);
    virtual void SelectPhrase(QWidget *control, TField *field);
    virtual void AppendToPhrases(QWidget *control, TField *field);
    virtual void EditFieldSettings(QWidget *control, TField *field);
    virtual void FieldSettingsChanged(QWidget *control, TField *field);
    virtual bool PrepareEdit(bool allFields);
    virtual QString GetControlKey(QWidget *control, TField *field);
    virtual void PostChanges();

    bool GetHelpContext(QString &helpFile, int &command, int &data) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

    // The menu commands on the form's active control.
    void miSelectFromDictClick();
    void miSelectFromFraseClick();
    void miAppendToDictClick();
    void miAppendToFraseClick();
    void miPropertiesClick();
    void ContextMenuPopup();
    // The same commands on a given control (a double click, a link).
    void SelectDictValueFor(QWidget *control);

    // The label twins of the print texts: (label, memo) pairs.
    const QList<QPair<QPointer<TDBText>, QPointer<TDBMemo>>> &TextControls() const { return m_textControls; }

protected:
    // Date edits, memo twins, control states and the edit commands; the
    // subclass constructor calls it once its controls exist.
    void AfterConstruction();
    // Connects a data control's double click (or click) to the dictionary command.
    void BindPickOnDoubleClick(QWidget *control, bool singleClick = false);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The field of the control, null when it has none.
    static TField *ControlField(QWidget *control);

private:
    QWidget *commandControl() const;

    QList<QPair<QPointer<TDBText>, QPointer<TDBMemo>>> m_textControls;
    QList<QPointer<QWidget>> m_clickPick, m_doublePick;
};

// An editor opened from a declaration window (the owner window): its lock,
// the "Все поля" mode, the dictionary and phrase commands come from that
// window; on an adjustment declaration's sheet it binds to kdt/kdt_reg.
// A pending check message of the control locator focuses its field with a
// balloon "Контроль:", and the owner window closes after the editor.
class DECLARATION_EXPORT TfmGEdit : public TfmGEditor
{
    Q_OBJECT

public:
    TfmGEdit(QWidget *owner, TMDIChildForm *ownerWindow);
    ~TfmGEdit() override;

    QLabel *HintLabel = nullptr;

    TMDIChildForm *OwnerWindow() const { return m_ownerGuard ? m_ownerWindow : nullptr; }
    int PanelParam() const { return m_panelParam; }
    void SetPanelParam(int value) { m_panelParam = value; }
    QString PendingCheckField() const { return m_pendingField; }

    int GetDocumentType() override;
    bool IsReadOnly() override;
    bool UseFieldSettings() override;
    void UpdateContextMenu(QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void AppendToDict(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    bool PrepareEdit(bool allFields) override;

    // The field of that name in the tables of the sheet kind (21 in the adjustment mode).
    TField *FindField(const QString &name);
    // Posts kdt (adjustment mode) or decl_reg, then Decl; nothing when read-only.
    void PostEdits();
    // Binds the data controls to dsKdt or dsKdt_reg by their fields (adjustment mode only).
    void RebindToKdt();
    void FormActivate();
    // Shows the locator's pending check at its control.
    void ShowPendingCheck();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void focusChanged(QWidget *now);

    TMDIChildForm *m_ownerWindow = nullptr;
    QPointer<QObject> m_ownerGuard; // the window may go first
    int m_panelParam = 0;
    QString m_pendingField;
    bool m_checkShown = false;
};

// A box editor class: makes the editor for an owner window.
using TGEditClass = std::function<TfmGEdit *(QWidget *owner, TMDIChildForm *ownerWindow)>;

// Makes, prepares and shows the editor modally, then frees it; the owner
// window closes when a check was pending. False only when the dialog ended
// with No.
// The context help of a form that names its topic (GetHelpTopic): the
// topic's page of gtd.chm. False when the form names none.
DECLARATION_EXPORT bool GtdTopicHelpContext(TZRNCustomForm *form, QString &helpFile, int &command, int &data);

DECLARATION_EXPORT bool RunGraphEditor(const TGEditClass &editorClass, TMDIChildForm *window, int panelParam);
// Shows an editor of the base family modally; true on OK.
DECLARATION_EXPORT bool ShowEditorDialog(const std::function<TfmGEditor *(QWidget *owner)> &editorClass);

// A reference table in the classifier window "KlassFormGrid:<gridName>":
// the "Выбор" command when allowed, "Выбрать из справочника" and "Загрузка
// из Excel" when handlers are given. Afterwards SelectInKlassFormResult holds
// "NAME=text" of every field of the current record; true on OK.
DECLARATION_EXPORT bool SelectInKlassForm(const QString &gridName, const QString &caption, TDataSet *table,
                                          const std::function<void(QObject *sender)> &excelHandler,
                                          const std::function<void(TColumnEh *column)> &selectHandler,
                                          bool allowSelect, bool autoFitColumns);
DECLARATION_EXPORT QStringList &SelectInKlassFormResult();

// The program's PNG images by resource name (":/images/<name>.png"), loaded
// once: the index in the cache, -1 when there is no such image.
DECLARATION_EXPORT int GetCachedPngIndex(const QString &name);
DECLARATION_EXPORT void DrawCachedPng(int index, QPainter &painter, const QRect &rect);
// In a square of `size` centred in the rectangle (halves toward zero).
DECLARATION_EXPORT void DrawCachedPngInRect(int index, QPainter &painter, const QRect &rect, int size);
DECLARATION_EXPORT QRect CachedPngSquare(const QRect &rect, int size);

// A caption drawn as a link: the editors' labels that open a picker on a click.
DECLARATION_EXPORT QLabel *CreateEditorLink(QWidget *parent, const char *name, const QString &caption);
