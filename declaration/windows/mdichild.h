// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/pickers/dictgroups.h"
#include "framework/windows/mdiframe.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>

#include <QtWidgets/QAbstractScrollArea>
class QMenu;
class TDBText;
class TDBMemo;
class TField;
class TTBItem;

// The print-text labels of a sheet with their memo twins: in edit mode the
// twins show and the labels hide. The list owns the twins.
class DECLARATION_EXPORT TPrintTextList
{
public:
    struct TPair
    {
        QPointer<TDBText> Label;
        QPointer<TDBMemo> Memo;
    };
    TPrintTextList() = default;
    TPrintTextList(const TPrintTextList &) = delete;
    TPrintTextList &operator=(const TPrintTextList &) = delete;
    ~TPrintTextList() { Clear(); }

    void Add(const TPair &pair) { m_items.append(pair); }
    TPair GetItem(int index) const { return m_items.at(index); }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear();
    void SetEditMode(bool on);

private:
    QList<TPair> m_items;
};

// Whether a sheet shows all its fields ("Все поля"); every sheet answers it.
COM_INTERFACE(IZRNAllFields, IUnknown, "{DC7C1643-4F44-4FFE-A0F0-64501A94EDCD}");
struct IZRNAllFields : IUnknown
{
    virtual bool GetAllFields() = 0;
    // Sets the mode's check only; the control states are not applied again.
    virtual void SetAllFields(bool value) = 0;
};

// The base of the declaration's sheets of data-aware controls: the
// all-fields mode ("Все поля"), control states from the field settings and
// the lock, the field context menu, F3/F4/F11, scrolling of the sheet,
// date edits and print-text memo twins, hints, status texts and help topics.
// A subclass loads its form resource and answers the virtual operations.
// Main thread.
class DECLARATION_EXPORT TMDIChildForm : public TfrMDIFrame, public IZRNAllFields
{
    Q_OBJECT

public:
    // Posted after data or settings changed: the control states are re-applied.
    static constexpr QEvent::Type UpdateStatesEvent = static_cast<QEvent::Type>(QEvent::User + 12);

    TMDIChildForm(QWidget *owner, IUnknown *context);
    ~TMDIChildForm() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfrMDIFrame::AddRef(); }
    ULONG Release() override { return TfrMDIFrame::Release(); }
    bool GetAllFields() override { return m_allFields; }
    void SetAllFields(bool value) override;

    // Runs once the subclass constructor has set its fields.
    void AfterConstruction();

    virtual int GetDocumentType() { return 0; }
    virtual void PostChanges() {}
    virtual void FormatCalcValue(TField *field, QString &text, double value);
    virtual QString GetItemKeyField() { return QStringLiteral("G32"); }
    virtual void EditFieldSettings(QWidget *control, TField *field);
    virtual void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field);
    virtual void SelectDictValue(QWidget *control, TField *field);
    virtual void CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                                  TField *field);
    virtual bool HasPhraseList(QWidget *control, TField *field);
    virtual void SelectPhrase(QWidget *control, TField *field);
    virtual void AppendToPhrases(QWidget *control, TField *field);
    virtual void ApplyControlState(QWidget *control, bool readOnly, bool fillable);
    // The colour, tab stop and read-only state of one control, without the window's hooks.
    static void SetControlEditable(QWidget *control, bool readOnly, bool fillable);
    virtual void AppendToDict(QWidget *control);
    virtual bool CanAppendToDict(QWidget *control);
    virtual void ControlStateChanged(QWidget *control, bool editable)
    {
        (void)control;
        (void)editable;
    }
    virtual void ControlStateApplied(QWidget *control) { (void)control; }

    void UpdateControlStates(bool blocked, bool allFields) override;
    void DeclBlockChanged(bool blocked) override;
    void CreateItemManagers(IUnknown *context) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void FocusChanged(QWidget *control) override;
    // Posts what the sheet holds typed: a box's value is in the database once
    // the broker leaves the box (Enter, Tab, a click elsewhere), and Ctrl+S
    // posts the whole sheet. A post that fails is told; the value stays typed.
    void PostTypedValues();

    bool IsAllFieldsMode() const;
    void VisibleButtonClick();
    void PostUpdateControlStates();

    // The menu commands, with the control they act on.
    void MDISelDictClick(QWidget *control);
    void MDISelPhraseClick(QWidget *control);
    void MDIAppPhraseClick(QWidget *control);
    void MDIFieldSettingsClick(QWidget *control);
    void MDICopyAllClick(QWidget *control);
    void MDICopySelectedClick(QWidget *control);
    // Fills and enables the context menu for `control` (as its popup does).
    void MDIContextPopup(QWidget *control);

    // The help topic of `control` on a sheet of document type `type`.
    static QString GetHelpTopicName(int type, QWidget *control);
    static bool HasNoOwnHelp(int type);
    // "gtd.chm::/<topic>.htm" of the active control, or empty when the type has no own help.
    QString HelpPage();

    TTBItem *VisibleButton() const { return m_visibleButton; }
    TTBItem *VisibleMenuItem() const { return m_visibleMenuItem; }
    QMenu *MDIContext() const { return m_context; }
    QAction *ContextAction(const QString &name) const;
    const TPrintTextList &PrintTextControls() const { return m_printTexts; }
    QAbstractScrollArea *ScrollTarget() const { return m_scrollTarget; }
    // The window's dictionary-group fields, copied from the registry on first use.
    const TFieldInfoList &FieldInfoList();
    void SetScrollTarget(QAbstractScrollArea *target) { m_scrollTarget = target; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // AfterConstruction put `replacement` in the place of `replaced` (a date
    // field's edit by a date edit) and deletes `replaced` next: a window that
    // keeps its controls takes the new one.
    virtual void ControlReplaced(QWidget *replaced, QWidget *replacement)
    {
        (void)replaced;
        (void)replacement;
    }
    // `replaced` as a value of `controls` becomes `replacement` (ControlReplaced).
    static void ReplaceKeptControl(QHash<QString, QWidget *> &controls, QWidget *replaced,
                                   QWidget *replacement);

private:
    void buildContextMenu();
    void replaceDateEdits();
    void fillTextControlList();
    void printTextMemoChange(TDBMemo *memo);
    void scrollBy(int delta);

    TTBItem *m_visibleButton = nullptr;
    TTBItem *m_visibleMenuItem = nullptr;
    QMenu *m_context = nullptr;
    QPointer<QWidget> m_contextControl;
    TPrintTextList m_printTexts;
    QPointer<QAbstractScrollArea> m_scrollTarget;
    bool m_updatingStates = false;
    bool m_allFields = false;
    TFieldInfoList m_fieldInfos;
    bool m_fieldInfosFilled = false;
};
