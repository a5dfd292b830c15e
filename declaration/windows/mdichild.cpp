// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/mdichild.h"

#include "declaration/model/fieldsettings.h"
#include "declaration/pickers/fieldpickers.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/cald.h"
#include "framework/controls/gpanel.h"
#include "framework/forms/zrn_themes.h"
#include "framework/controls/btchkbox.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/menus/tbitem.h"
#include "framework/util/waitcursor.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QApplication>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <cmath>
#include <optional>

// Gives declaration windows their shared field handling: one context menu, one "all fields" switch
// and one lock, applied to the data controls found by object name. AfterConstruction first swaps
// controls (date edits for date fields, memos over print labels) and then attaches tooltips and
// the menu. UpdateControlStates walks the named controls and sets shade, focus and read-only state
// from the lock, the switch and the field settings. Commands reach a field through
// TryGetControlField, starting from m_contextControl for the menu and from the focused widget for
// keys. Typed values go to the database through PostTypedValues, on focus changes, Enter and
// Ctrl+S.
void TPrintTextList::Clear()
{
    // The memos made for the list are deleted and the labels are left alone; deleting a null
    // pointer does nothing, so a memo already gone needs no test.
    for (TPair &pair : m_items)
        delete pair.Memo.data();
    m_items.clear();
}

// Memo and label of a pair lie on the same geometry (see fillTextControlList), so the two are
// switched in opposite directions and one of them is hidden at a time.
void TPrintTextList::SetEditMode(bool on)
{
    for (TPair &pair : m_items) {
        if (pair.Memo)
            pair.Memo->setVisible(on);
        if (pair.Label)
            pair.Label->setVisible(!on);
    }
}

namespace {

// Plain edits, memos and date edits: they take the shade colour and the tab stop.
bool MdiChildIsEditLike(QWidget *control)
{
    return qobject_cast<TDBEdit *>(control) || qobject_cast<TDBMemo *>(control) ||
           qobject_cast<TDBDateEdit *>(control);
}

// Combo boxes are locked by disabling them and grids by taking away their edit triggers. Check
// boxes are not handled here; SetControlEditable disables them itself.
void MdiChildSetReadOnly(QWidget *control, bool readOnly)
{
    if (auto *edit = qobject_cast<TDBEdit *>(control))
        edit->setReadOnly(readOnly);
    else if (auto *memo = qobject_cast<TDBMemo *>(control))
        memo->setReadOnly(readOnly);
    else if (auto *date = qobject_cast<TDBDateEdit *>(control))
        date->setReadOnly(readOnly);
    else if (auto *combo = qobject_cast<TDBComboBox *>(control))
        combo->setEnabled(!readOnly);
    else if (auto *grid = qobject_cast<TDBGridEh *>(control))
        grid->setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                                       : QAbstractItemView::AllEditTriggers);
}

// Reads back what MdiChildSetReadOnly set, for edits, memos and combo boxes; other controls, date
// edits and grids included, answer false.
bool MdiChildIsReadOnly(QWidget *control)
{
    if (auto *edit = qobject_cast<TDBEdit *>(control))
        return edit->isReadOnly();
    if (auto *memo = qobject_cast<TDBMemo *>(control))
        return memo->isReadOnly();
    if (auto *combo = qobject_cast<TDBComboBox *>(control))
        return !combo->isEnabled();
    return false;
}

bool MdiChildIsDateField(const TField *field)
{
    // A null field is accepted and is no date, so callers need no test of their own.
    return field && (field->DataType() == ftDate || field->DataType() == ftDateTime);
}

bool MdiChildIsNumericField(const TField *field)
{
    // A null field is treated as ftUnknown and falls into the default branch.
    switch (field ? field->DataType() : ftUnknown) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

} // namespace

// The toolbar button and the main menu item are two faces of one switch: both run
// VisibleButtonClick, and UpdateControlStates keeps their captions and check marks equal.
TMDIChildForm::TMDIChildForm(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    m_visibleButton = new TTBItem(ToolbarItems(), QStringLiteral("Все поля"));
    m_visibleButton->setObjectName(QStringLiteral("VisibleButton"));
    m_visibleButton->SetImageIndex(23);
    m_visibleButton->OnClick = [this](QObject *) { VisibleButtonClick(); };
    ToolbarItems()->Add(m_visibleButton);
    m_visibleMenuItem = new TTBItem(MainMenuRootItem(), QStringLiteral("Все поля"));
    m_visibleMenuItem->setObjectName(QStringLiteral("VisibleMenuItem"));
    m_visibleMenuItem->SetImageIndex(23);
    m_visibleMenuItem->OnClick = [this](QObject *) { VisibleButtonClick(); };
    MainMenuRootItem()->Add(m_visibleMenuItem);
    buildContextMenu();
    // The form filters its own events too, so that eventFilter also sees wheel events that arrive
    // at the form instead of the scroll viewport.
    installEventFilter(this);
    // a box left for another place of this window, or for another program
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // The signal covers the whole application, so the box left must lie inside this window. A
        // null `now` means that no widget of the program has the focus any more.
        if (old && isAncestorOf(old) && dynamic_cast<TDBControl *>(old) && (!now || isAncestorOf(now)))
            PostTypedValues();
    });
}

void TMDIChildForm::PostTypedValues()
{
    // The text still in the focused box goes to its field first; PostChanges run before this would
    // work without it.
    if (auto *control = dynamic_cast<TDBControl *>(focusWidget()))
        control->DataLink()->UpdateDataNow();
    // This also runs from a signal handler, and Qt does not let exceptions pass through its event
    // dispatch, so a failed post ends as a message.
    try {
        PostChanges();
    } catch (const std::exception &e) {
        // EZRNError carries its text as a QString; for other exceptions what() is read as UTF-8.
        const auto *zrn = dynamic_cast<const EZRNError *>(&e);
        ShowErrorMsg(QStringLiteral("Значение не сохранено в базе данных: %1")
                         .arg(zrn ? zrn->message() : QString::fromUtf8(e.what())));
    }
}

TMDIChildForm::~TMDIChildForm() = default;

// The object names given here are the keys by which ContextAction finds the entries later, so a
// renamed entry must be renamed in MDIContextPopup as well. Handlers work on m_contextControl,
// which has to be set before the menu opens.
void TMDIChildForm::buildContextMenu()
{
    m_context = new QMenu(this);
    m_context->setObjectName(QStringLiteral("MDIContext"));
    auto add = [this](QMenu *menu, const char *name, const QString &caption, const QKeySequence &key,
                      void (TMDIChildForm::*click)(QWidget *)) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        // For F3, F4 and F11 FormKeyDown runs the same handlers on the focused control, without
        // the menu being open.
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (click)
            connect(action, &QAction::triggered, this, [this, click] {
                if (m_contextControl)
                    (this->*click)(m_contextControl);
            });
        return action;
    };
    QMenu *phrases = m_context->addMenu(QStringLiteral("Работа со справочниками"));
    phrases->setObjectName(QStringLiteral("PhraseItems"));
    add(phrases, "MDISelDict", QStringLiteral("Выбрать из справочника"), QKeySequence(Qt::Key_F4),
        &TMDIChildForm::MDISelDictClick);
    QAction *appDict = add(phrases, "MDIAppDict", QStringLiteral("Добавить в справочник"), {}, nullptr);
    // Connected apart from the helper, so the null click passed above does not mean that the entry
    // is idle.
    connect(appDict, &QAction::triggered, this, [this] {
        if (m_contextControl)
            AppendToDict(m_contextControl);
    });
    phrases->addSeparator();
    add(phrases, "MDISelPhrase", QStringLiteral("Выбрать из списка фраз"), QKeySequence(Qt::Key_F3),
        &TMDIChildForm::MDISelPhraseClick);
    add(phrases, "MDIAppPhrase", QStringLiteral("Добавить в список фраз"), {},
        &TMDIChildForm::MDIAppPhraseClick);
    m_context->addSeparator();
    m_context->addMenu(QStringLiteral("Контекстное меню"))->setObjectName(QStringLiteral("InheritItems"));
    m_context->addSeparator();
    QMenu *edit = m_context->addMenu(QStringLiteral("Редактирование"));
    edit->setObjectName(QStringLiteral("EditItems"));
    add(edit, "MDIDeleteRec", QStringLiteral("Удалить запись"), {}, nullptr);
    QMenu *copy = edit->addMenu(QStringLiteral("Копировать содержимое графы"));
    copy->setObjectName(QStringLiteral("MDICopyItems"));
    add(copy, "MDICopyAll", QStringLiteral("Во все товары"), QKeySequence(Qt::SHIFT | Qt::Key_F5),
        &TMDIChildForm::MDICopyAllClick);
    add(copy, "MDICopySelected", QStringLiteral("В выбранные товары"), QKeySequence(Qt::CTRL | Qt::Key_F5),
        &TMDIChildForm::MDICopySelectedClick);
    m_context->addSeparator();
    m_context->addMenu(QStringLiteral("Вид"))->setObjectName(QStringLiteral("ViewItems"));
    m_context->addSeparator();
    QMenu *footer = m_context->addMenu(QStringLiteral("Нижняя часть меню"));
    footer->setObjectName(QStringLiteral("FooterItems"));
    QAction *restore =
        add(footer, "miRestoreDefaults", QStringLiteral("Настройки столбцов по умолчанию"), {}, nullptr);
    connect(restore, &QAction::triggered, this, [this] {
        // For a control that is no grid, or for none, the cast gives null and nothing is restored.
        if (auto *grid = qobject_cast<TDBGridEh *>(m_contextControl.data()))
            RestoreGridColumns(grid);
    });
    add(footer, "MDIFieldSettings", QStringLiteral("Свойства поля"), QKeySequence(Qt::Key_F11),
        &TMDIChildForm::MDIFieldSettingsClick);
    // The entries are enabled anew at each opening, since the record, the lock and the control may
    // have changed since the last one.
    connect(m_context, &QMenu::aboutToShow, this, [this] { MDIContextPopup(m_contextControl); });
}

QAction *TMDIChildForm::ContextAction(const QString &name) const
{
    // The search is recursive, so entries of submenus are found too. An unknown name gives null,
    // and MDIContextPopup uses the result without a test.
    return m_context->findChild<QAction *>(name);
}

// The two replacement steps must come before the loop: the new date edits and memos take over the
// names of the old controls, and the loop then gives them tooltip and menu like the rest.
void TMDIChildForm::AfterConstruction()
{
    replaceDateEdits();
    fillTextControlList();
    const int type = GetDocumentType();
    for (QWidget *control : findChildren<QWidget *>()) {
        // The object name is the key to the field title, so an unnamed control gets neither title
        // nor menu.
        if (control->objectName().isEmpty())
            continue;
        const QString title = GetFieldTitle(type, control->objectName());
        if (!title.isEmpty())
            control->setToolTip(title);
        if (dynamic_cast<TDBControl *>(control) || qobject_cast<TDBGridEh *>(control)) {
            control->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint &at) {
                // Set before popup(), because aboutToShow hands this pointer to MDIContextPopup.
                m_contextControl = control;
                m_context->popup(control->mapToGlobal(at));
            });
        }
    }
    if (m_scrollTarget) {
        m_scrollTarget->verticalScrollBar()->setValue(0);
        m_scrollTarget->horizontalScrollBar()->setValue(0);
        // Wheel events over the scrolled contents reach the viewport, hence a filter there besides
        // the one on the form.
        m_scrollTarget->viewport()->installEventFilter(this);
    }
}

// Puts a TDBDateEdit in place of each visible edit bound to a date field, with the same binding,
// look, place and name. It looks at the field behind the edit, so the data source must be
// connected by now.
void TMDIChildForm::replaceDateEdits()
{
    std::optional<QList<QLabel *>> labels; // listed at the first date edit
    for (TDBEdit *edit : findChildren<TDBEdit *>()) {
        TField *field = nullptr;
        // an edit hidden at construction stays as it is
        if (edit->isHidden() || !TryGetControlField(edit, field) || !MdiChildIsDateField(field))
            continue;
        auto *date = new TDBDateEdit(edit->parentWidget());
        date->SetDataSource(edit->DataSource());
        date->SetDataField(edit->DataField());
        date->setGeometry(edit->geometry());
        date->setFont(edit->font());
        date->setToolTip(edit->toolTip());
        date->setEnabled(edit->isEnabled());
        date->setReadOnly(edit->isReadOnly());
        date->setFocusPolicy(edit->focusPolicy());
        // the window's own marks ("Tag" and the like) go with the control
        for (const QByteArray &property : edit->dynamicPropertyNames())
            if (!property.startsWith("_q_")) // Qt's own
                date->setProperty(property.constData(), edit->property(property.constData()));
        date->setButtonSymbols(QAbstractSpinBox::NoButtons);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        const QString name = edit->objectName();
        // The date edit is placed right behind the edit in the tab chain, so it inherits the
        // position once the edit is deleted.
        QWidget::setTabOrder(edit, date);
        // a laid-out edit's place in its layout, and its labels
        if (QLayout *layout = edit->parentWidget()->layout())
            delete layout->replaceWidget(edit, date);
        // replaceWidget hands the old layout item to the caller, hence the delete above; it
        // returns null when the edit is not in that layout, which delete accepts.
        if (!labels)
            labels = findChildren<QLabel *>();
        for (QLabel *label : std::as_const(*labels))
            if (label->buddy() == edit)
                label->setBuddy(date);
        // The name is freed first, so two controls never share it. ControlReplaced is called while
        // both objects still exist, with the date edit not yet named, so pointers to the edit can
        // be exchanged before it is deleted.
        edit->setObjectName(QString());
        ControlReplaced(edit, date);
        delete edit;
        date->setObjectName(name);
        date->show();
    }
}

// Exchanges a control in a map of kept controls: the keys stay, and each entry that points to the
// old control is changed. An entry left behind would dangle after replaceDateEdits deletes the
// edit.
void TMDIChildForm::ReplaceKeptControl(QHash<QString, QWidget *> &controls, QWidget *replaced,
                                       QWidget *replacement)
{
    for (auto it = controls.begin(); it != controls.end(); ++it)
        if (it.value() == replaced)
            it.value() = replacement;
}

// Lays a hidden memo over each print label so that the text can be edited in all-fields mode. A
// label without "Tag" reads as 0 and takes part; a negative "Tag" keeps it out.
void TMDIChildForm::fillTextControlList()
{
    for (TDBText *label : findChildren<TDBText *>()) {
        if (label->property("Tag").toInt() < 0 || label->objectName().startsWith(QLatin1String("__")))
            continue;
        auto *memo = new TDBMemo(label->parentWidget());
        const QString name = label->objectName();
        // The memo takes over the label's name and the label gets the "__" prefix, say G31 and
        // __G31. UpdateControlStates skips that prefix, and so does this method if it meets the
        // label again.
        label->setObjectName(QStringLiteral("__") + name);
        memo->setObjectName(name);
        memo->SetDataSource(label->DataSource());
        memo->SetDataField(label->DataField());
        memo->setFont(label->font());
        memo->setToolTip(label->toolTip());
        memo->setEnabled(label->isEnabled());
        memo->setGeometry(label->geometry());
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setFrameShape(QFrame::NoFrame);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // The -1 marks the memo as print text: UpdateControlStates then opens it in all-fields
        // mode alone, and printTextMemoChange gives its warning.
        memo->setProperty("Tag", -1);
        // Hidden until SetEditMode(true) swaps it with the label.
        memo->hide();
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] { printTextMemoChange(memo); });
        m_printTexts.Add({label, memo});
    }
}

// Warns the user that the change affects the printed form and not the electronic one. The tests
// for focus and for a modified document keep text loaded while the focus is elsewhere from raising
// the hint.
void TMDIChildForm::printTextMemoChange(TDBMemo *memo)
{
    if (memo->property("Tag").toInt() == -1 && memo->hasFocus() && memo->document()->isModified())
        ShowBalloonHint(
            memo,
            QStringLiteral("Вы изменяете текст для печати. Этих изменений не будет в электронном виде!"),
            QStringLiteral("Внимание"), 2);
}

HRESULT TMDIChildForm::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    // One interface is answered here and the rest by the base class. The static_cast yields the
    // pointer of that very base, and the reference added belongs to the caller.
    if (iid != IID_IZRNAllFields)
        return TfrMDIFrame::QueryInterface(iid, object);
    *object = static_cast<IZRNAllFields *>(this);
    AddRef();
    return S_OK;
}

// Changes the flag and the button, not the controls; these follow with the next
// UpdateControlStates, for instance through PostUpdateControlStates.
void TMDIChildForm::SetAllFields(bool value)
{
    m_allFields = value;
    m_visibleButton->SetChecked(value);
}

bool TMDIChildForm::IsAllFieldsMode() const
{
    return m_allFields;
}

void TMDIChildForm::VisibleButtonClick()
{
    // The menu item runs through this test too, so a disabled button stops both ways in.
    // DeclBlockChanged disables it while the declaration is locked.
    if (!m_visibleButton->Enabled())
        return;
    // The opposite mode is passed as an argument; m_allFields itself changes at the end of
    // UpdateControlStates.
    UpdateControlStates(IsDeclBlocked(), !m_allFields);
}

// Puts the refresh off until control returns to the event loop. The lock and the mode are read at
// delivery in event(), not here; the event object belongs to Qt's queue.
void TMDIChildForm::PostUpdateControlStates()
{
    QCoreApplication::postEvent(this, new QEvent(UpdateStatesEvent));
}

bool TMDIChildForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        FieldInfoList(); // the first activation copies the dictionary groups
    if (event->type() == UpdateStatesEvent) {
        UpdateControlStates(IsDeclBlocked(), m_allFields);
        return true;
    }
    return TfrMDIFrame::event(event);
}

// The central pass over the controls. A control is fillable when all fields are shown or its
// settings allow it, and editable when it is also not locked.
void TMDIChildForm::UpdateControlStates(bool blocked, bool allFields)
{
    TfrMDIFrame::UpdateControlStates(blocked, allFields);
    // A call made from within the pass, for instance by a control hook, ends here after the base
    // class has had its turn, so the loop is never nested.
    if (m_updatingStates)
        return;
    m_updatingStates = true;
    // The destructor resets the flag on every way out, exceptions included; a flag left set would
    // turn all later passes into no-ops.
    struct TClear
    {
        bool &flag;
        ~TClear() { flag = false; }
    } clear{m_updatingStates};
    TWaitCursor wait;
    m_printTexts.SetEditMode(allFields && !blocked);
    const int type = GetDocumentType();
    for (QWidget *control : findChildren<QWidget *>()) {
        const QString name = control->objectName();
        // The "__" names are the print labels that have a memo; the memo bears the real name and
        // stands for the pair.
        if (name.isEmpty() || name.startsWith(QLatin1String("__")))
            continue;
        const bool isPrintText = (qobject_cast<TDBText *>(control) || qobject_cast<TDBMemo *>(control)) &&
                                 control->property("Tag").toInt() == -1;
        // Print texts ignore the field settings: with allFields false they stay closed even if the
        // settings would allow the name.
        if (isPrintText)
            ApplyControlState(control, blocked, allFields);
        else if (dynamic_cast<TDBControl *>(control) || qobject_cast<TDBGridEh *>(control) ||
                 qobject_cast<TGPanel *>(control))
            ApplyControlState(control, blocked, allFields || IsFieldEditable(type, name));
    }
    // Set after the loop, so hooks called during the pass still get the previous mode from
    // IsAllFieldsMode.
    m_allFields = allFields;
    m_visibleButton->SetChecked(allFields);
    // The caption tells what the next click will do, not the present mode.
    const QString caption =
        allFields ? QStringLiteral("Погасить лишние поля") : QStringLiteral("Показать все поля");
    m_visibleButton->SetCaption(caption);
    m_visibleMenuItem->SetCaption(caption);
    m_visibleMenuItem->SetChecked(allFields);
}

// The properties are set before the hooks run, so a hook can adjust the finished state.
// ControlStateChanged gets the combined result: a fillable control under the lock is reported as
// false.
void TMDIChildForm::ApplyControlState(QWidget *control, bool readOnly, bool fillable)
{
    SetControlEditable(control, readOnly, fillable);
    ControlStateChanged(control, fillable && !readOnly);
    ControlStateApplied(control);
}

// Example: fillable and readOnly both true give editable false, so an edit gets the closed shade,
// click focus and read-only, while a TGPanel stays Active because it follows `fillable` alone.
void TMDIChildForm::SetControlEditable(QWidget *control, bool readOnly, bool fillable)
{
    const bool editable = fillable && !readOnly;
    if (MdiChildIsEditLike(control)) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::Base, GetShadeColor(editable));
        control->setPalette(palette);
        // A closed box leaves the tab chain but can still be clicked, so its text can be selected
        // and copied.
        control->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus);
    } else if (qobject_cast<TDBText *>(control)) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::Window, GetShadeColor(editable));
        control->setPalette(palette);
    }
    MdiChildSetReadOnly(control, readOnly || !fillable);
    if (auto *panel = qobject_cast<TGPanel *>(control))
        SetGPanelState(panel,
                       fillable ? TGPanel::Active : TGPanel::Passive); // the settings alone, not the lock
    // MdiChildSetReadOnly does not know check boxes, so they are closed by disabling them.
    if (qobject_cast<TDBCheckBox *>(control) || qobject_cast<TDBBitCheckBox *>(control))
        control->setEnabled(editable);
}

void TMDIChildForm::DeclBlockChanged(bool blocked)
{
    TfrMDIFrame::DeclBlockChanged(blocked);
    m_visibleButton->SetEnabled(!blocked);
    m_visibleMenuItem->SetEnabled(!blocked);
}

// The base class goes first; then the first state pass runs with the all-fields mode off, so a
// window starts with the fields its settings allow.
void TMDIChildForm::CreateItemManagers(IUnknown *context)
{
    TfrMDIFrame::CreateItemManagers(context);
    UpdateControlStates(IsDeclBlocked(), false);
}

// Fractional fields get up to 15 significant digits, which hides binary noise: 0.1 + 0.2 becomes
// "0.3". For other fields, and for a null one, a positive value is rounded half up: 2.4 gives 2
// and 2.5 gives 3.
void TMDIChildForm::FormatCalcValue(TField *field, QString &text, double value)
{
    if (field &&
        (field->DataType() == ftFloat || field->DataType() == ftCurrency || field->DataType() == ftBCD))
        text = QString::number(value, 'g', 15);
    else
        text = QString::number(static_cast<qint64>(std::trunc(value + 0.5)));
}

// The answer here is no, so SelectDictValue goes on to the date dialog or the calculator.
bool TMDIChildForm::HasPhraseList(QWidget *, TField *)
{
    return false;
}

bool TMDIChildForm::CanAppendToDict(QWidget *control)
{
    TField *field = nullptr;
    if (!control || !TryGetControlField(control, field) || !field)
        return false;
    // A negative index means that the field has no dictionary entry; a field whose entry is marked
    // Secondary cannot be added either.
    const int i = FindFieldInfo(field, FieldInfoList());
    return i >= 0 && !FieldInfoAt(FieldInfoList(), i).Secondary;
}

void TMDIChildForm::AppendToDict(QWidget *control)
{
    TField *field = nullptr;
    // Action 1 adds the value to the dictionary, while MDISelDictClick passes 2 to choose one.
    // CanAppendToDict is not asked again here; the menu does that.
    if (control && TryGetControlField(control, field) && field)
        RunFieldDictAction(field, FieldInfoList(), 1);
}

const TFieldInfoList &TMDIChildForm::FieldInfoList()
{
    // Filled once per window. The flag is raised before the work starts, so a nested call returns
    // the list as it stands instead of starting over; controls created later are not taken in.
    if (!m_fieldInfosFilled) {
        m_fieldInfosFilled = true;
        QHash<TField *, QString> controls;
        for (QWidget *control : findChildren<QWidget *>()) {
            TField *field = nullptr;
            // If several controls show one field, the first one found gives the name. A field
            // without a control gets an empty name from the lookup below.
            if (!control->objectName().isEmpty() && TryGetControlField(control, field) && field &&
                !controls.contains(field))
                controls.insert(field, control->objectName());
        }
        CopyDocFieldRegistry(m_fieldInfos, GetDocumentType(),
                             [&controls](TField *field) { return controls.value(field); });
    }
    return m_fieldInfos;
}

// The order decides which picker wins: declaration pickers, then the phrase list, then the date
// dialog or the calculator by field type. A text field without phrases gets nothing.
void TMDIChildForm::SelectDictValue(QWidget *control, TField *field)
{
    if (PickDeclFieldValue(field, GetDocumentType()))
        return; // a country or preference field of the declaration
    if (HasPhraseList(control, field)) {
        SelectPhrase(control, field);
    } else if (MdiChildIsDateField(field)) {
        if (SelectDateDlg(field->AsDateTime()) != 1)
            return;
        // The dataset must be in edit state before the value is assigned. The record stays open
        // afterwards; nothing is posted here.
        field->DataSet()->Edit();
        field->SetAsDateTime(SelectedDate());
    } else if (MdiChildIsNumericField(field)) {
        if (CfgHideCalculator())
            return;
        double value = field->AsFloat();
        if (!DeclWindowServices().ShowCalculator(value))
            return;
        QString text;
        FormatCalcValue(field, text, value);
        field->DataSet()->Edit();
        field->SetAsString(text);
    }
}

// One grid shows many fields, so a grid phrase key is built from window name and field name, as in
// "Form:G31"; a single control is identified by its own name.
static QString MdiChildPhraseKey(QWidget *control, TField *field)
{
    if (qobject_cast<TDBGridEh *>(control) && field) {
        QWidget *form = control->window();
        return form->objectName() + QLatin1Char(':') + field->FieldName();
    }
    return control->objectName();
}

void TMDIChildForm::SelectPhrase(QWidget *control, TField *field)
{
    if (!field)
        return;
    QString phrase;
    const int answer =
        DeclWindowServices().ShowPhrases(control->toolTip(), MdiChildPhraseKey(control, field), phrase);
    auto *edit = qobject_cast<QLineEdit *>(control);
    auto *memo = qobject_cast<QPlainTextEdit *>(control);
    // Answer 1 replaces the whole field value and works for grids too; answer 8 below needs a text
    // cursor and so an edit or a memo.
    if (answer == 1 && (edit || memo || qobject_cast<TDBGridEh *>(control))) {
        field->DataSet()->Edit();
        field->SetAsString(phrase);
    } else if (answer == 8 && (edit || memo)) {
        // The trimmed phrase goes in at the cursor and the field then takes the whole text: "AB"
        // with the cursor in the middle and the phrase " x " gives "AxB".
        phrase = phrase.trimmed();
        if (edit) {
            edit->insert(phrase);
        } else {
            memo->insertPlainText(phrase);
        }
        field->DataSet()->Edit();
        field->SetAsString(edit ? edit->text() : memo->toPlainText());
    }
}

void TMDIChildForm::AppendToPhrases(QWidget *control, TField *field)
{
    if (!field)
        return;
    // During editing the latest text may still be in the control; UpdateRecord brings it into the
    // field before AsString reads it.
    if (IsEditState(field->DataSet()->State()))
        field->DataSet()->UpdateRecord();
    DeclWindowServices().AddPhrase(MdiChildPhraseKey(control, field).toUpper(), field->AsString());
}

// Settings are kept per control name, and for a grid per column, as "grid:FIELD". The print option
// is offered when the dataset has a companion field, such as G31_PRINT for G31; grid columns do
// not get it.
void TMDIChildForm::EditFieldSettings(QWidget *control, TField *field)
{
    const bool grid = qobject_cast<TDBGridEh *>(control) != nullptr;
    const QString key = grid ? control->objectName() + QLatin1Char(':') + field->FieldName().toUpper()
                             : control->objectName();
    const bool printVariant =
        !grid && field->DataSet()->FindField(field->FieldName() + QStringLiteral("_PRINT")) != nullptr;
    DeclWindowServices().EditFieldSettings(GetDocumentType(), key, field->FieldName(), printVariant);
    // In all-fields mode the settings have no say in the control's state, so nothing is applied
    // until the mode is left.
    if (!m_allFields)
        ApplyControlState(control, IsDeclBlocked(), IsFieldEditable(GetDocumentType(), key));
    const QString title = GetFieldTitle(GetDocumentType(), key);
    if (!title.isEmpty())
        control->setToolTip(title);
}

void TMDIChildForm::MDISelDictClick(QWidget *control)
{
    TField *field = nullptr;
    if (!control || !TryGetControlField(control, field) || !field)
        return;
    try {
        // A false result means that no dictionary dealt with the field, and the general pickers of
        // SelectDictValue get their turn.
        if (!RunFieldDictAction(field, FieldInfoList(), 2))
            SelectDictValue(control, field);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what())); // a picker that failed changes nothing
    }
}

void TMDIChildForm::MDISelPhraseClick(QWidget *control)
{
    TField *field = nullptr;
    if (control && TryGetControlField(control, field) && field)
        SelectPhrase(control, field);
}

void TMDIChildForm::MDIAppPhraseClick(QWidget *control)
{
    TField *field = nullptr;
    if (control && TryGetControlField(control, field) && field)
        AppendToPhrases(control, field);
}

void TMDIChildForm::MDIFieldSettingsClick(QWidget *control)
{
    TField *field = nullptr;
    if (control && TryGetControlField(control, field) && field)
        EditFieldSettings(control, field);
}

// Writes the current record's value as text into the other records: a null `keys` means all of
// them, otherwise those whose keyField is in the list. A table that is no TcdsTable is left
// unchanged.
void TMDIChildForm::CopyValueToGoods(QWidget *, TDataSet *table, QStringList *keys, TField *keyField,
                                     TField *field)
{
    auto *cds = qobject_cast<TcdsTable *>(table);
    if (!field || !cds)
        return;
    const QString text = field->AsString();
    if (keys)
        cds->FillFieldForKeys(text, field, *keys, keyField);
    else
        cds->FillField(text, field);
}

void TMDIChildForm::MDICopyAllClick(QWidget *control)
{
    TField *field = nullptr;
    if (!control || !TryGetControlField(control, field) || !field)
        return;
    TWaitCursor wait;
    CopyValueToGoods(control, field->DataSet(), nullptr, nullptr, field);
    ShowInfoMsg(QStringLiteral("Данные скопированы"));
}

void TMDIChildForm::MDICopySelectedClick(QWidget *control)
{
    TField *field = nullptr;
    if (!control || !TryGetControlField(control, field) || !field)
        return;
    TDataSet *table = field->DataSet();
    TField *nd = table->FindField(QStringLiteral("ND"));
    TField *item = table->FindField(GetItemKeyField());
    QStringList numbers;
    // The window tables differ in their fields, so a missing ND or item key is passed to the
    // choice as empty text. A declined choice leaves the data as it is.
    if (!DeclWindowServices().SelectGoodsItems(nd ? nd->AsString() : QString(),
                                               item ? item->AsString() : QString(), numbers))
        return;
    TWaitCursor wait;
    CopyValueToGoods(control, table, &numbers, item, field);
    ShowInfoMsg(QStringLiteral("Данные скопированы"));
}

void TMDIChildForm::MDIContextPopup(QWidget *control)
{
    m_contextControl = control;
    TField *field = nullptr;
    if (control)
        TryGetControlField(control, field);
    const bool grid = qobject_cast<TDBGridEh *>(control) != nullptr;
    ContextAction(QStringLiteral("MDIDeleteRec"))->setEnabled(grid);
    ContextAction(QStringLiteral("MDIFieldSettings"))->setEnabled(field != nullptr);
    ContextAction(QStringLiteral("miRestoreDefaults"))->setEnabled(grid);
    // A field alone is enough for controls such as grids; edits, memos and combo boxes must also
    // be open for input.
    bool editable = field != nullptr;
    if (field && (qobject_cast<TDBEdit *>(control) || qobject_cast<TDBMemo *>(control) ||
                  qobject_cast<TDBComboBox *>(control)))
        editable = !MdiChildIsReadOnly(control);
    for (const char *name : {"MDISelDict", "MDISelPhrase", "MDIAppPhrase"})
        ContextAction(QLatin1String(name))->setEnabled(editable);
    // With a single record there is nothing to copy to. copyAll implies a non-null field, which
    // the test for G32 below relies on.
    const bool copyAll = editable && field && field->DataSet()->RecordCount() > 1;
    ContextAction(QStringLiteral("MDICopyAll"))->setEnabled(copyAll);
    ContextAction(QStringLiteral("MDICopySelected"))
        ->setEnabled(copyAll && field->DataSet()->FindField(QStringLiteral("G32")) != nullptr);
    // Adding to the dictionary only reads the field, so it stays possible for a read-only control.
    ContextAction(QStringLiteral("MDIAppDict"))->setEnabled(field && CanAppendToDict(control));
    // Called last, so that the hook can overrule the states set above.
    UpdateContextMenu(m_context, control, field);
}

void TMDIChildForm::UpdateContextMenu(QMenu *, QWidget *, TField *) {}

// Does nothing without a visible scroll bar. QScrollBar clamps the value to its range, so callers
// may overshoot.
void TMDIChildForm::scrollBy(int delta)
{
    if (!m_scrollTarget || !m_scrollTarget->verticalScrollBar()->isVisible())
        return;
    QScrollBar *bar = m_scrollTarget->verticalScrollBar();
    bar->setValue(bar->value() + delta);
}

// `key` is in and out: 0 tells the caller that the key is used up. The scrolling keys below do not
// clear it.
void TMDIChildForm::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    TfrMDIFrame::FormKeyDown(key, shift);
    // The mask drops the keypad modifier, so Enter on the numeric block passes the comparison with
    // NoModifier.
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (m_scrollTarget) {
        QScrollBar *bar = m_scrollTarget->verticalScrollBar();
        // Ctrl with Page Up or Page Down moves by the window height; without Ctrl the step is the
        // bar's single step. Ctrl+End and Ctrl+Home move by the full maximum and rely on clamping:
        // at 300 of 800, End asks for 1100 and stops at 800.
        const int page = mods == Qt::ControlModifier ? height() : bar->singleStep();
        if ((key == Qt::Key_PageDown || key == Qt::Key_PageUp) &&
            (mods == Qt::NoModifier || mods == Qt::ControlModifier))
            scrollBy(key == Qt::Key_PageDown ? page : -page);
        else if (key == Qt::Key_End && mods == Qt::ControlModifier)
            scrollBy(bar->maximum());
        else if (key == Qt::Key_Home && mods == Qt::ControlModifier)
            scrollBy(-bar->maximum());
    }
    QWidget *active = focusWidget();
    // Posts whatever control has the focus, unlike Enter below, which needs a data control.
    if (key == Qt::Key_S && mods == Qt::ControlModifier) {
        PostTypedValues();
        key = 0;
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier &&
        dynamic_cast<TDBControl *>(active)) {
        PostTypedValues(); // the key goes on to the box
        return;
    }
    if (mods != Qt::NoModifier || (key != Qt::Key_F3 && key != Qt::Key_F4 && key != Qt::Key_F11))
        return;
    TField *field = nullptr;
    // the field commands need a data control with the field menu
    if (!active || !TryGetControlField(active, field) || active->contextMenuPolicy() != Qt::CustomContextMenu)
        return;
    if (key == Qt::Key_F3)
        MDISelPhraseClick(active);
    else if (key == Qt::Key_F4)
        MDISelDictClick(active);
    else
        MDIFieldSettingsClick(active);
    key = 0;
}

bool TMDIChildForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && m_scrollTarget &&
        (watched == this || watched == m_scrollTarget->viewport())) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // The direction comes from the sign of the wheel delta and the step is fixed at 50.
        // Returning true keeps the scroll area from moving a second time by itself.
        scrollBy(wheel->angleDelta().y() < 0 ? 50 : -50);
        return true;
    }
    return TfrMDIFrame::eventFilter(watched, event);
}

void TMDIChildForm::FocusChanged(QWidget *control)
{
    // The focus may sit on an unnamed inner part of a control, so the nearest named ancestor
    // supplies the hint.
    while (control && control->objectName().isEmpty())
        control = control->parentWidget();
    if (!control)
        return;
    const QString hint = control->toolTip();
    // A tooltip may hold two texts split by a bar, of which the status line shows the second: "Box
    // 31|Goods" gives "Goods". Without a bar the whole text is shown.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    SetStatusText((bar >= 0 ? hint.mid(bar + 1) : hint).trimmed());
}

QString TMDIChildForm::GetHelpTopicName(int type, QWidget *control)
{
    static const QList<int> customsValue = {2001, 2002, 2003, 2004, 2005, 2006,
                                            2010, 2011, 2012, 2013, 2014, 2016};
    // The listed types get a fixed topic from the switch or the ranges below; for other types the
    // panel around the focused control decides first.
    if (!customsValue.contains(type)) {
        QWidget *panel = control;
        while (panel && !qobject_cast<TGPanel *>(panel) && !panel->property("boxPanel").toBool())
            panel = panel->parentWidget();
        QString topic = panel ? panel->objectName().toUpper() : QString();
        if (!topic.isEmpty()) {
            if (topic.startsWith(QLatin1String("CT")))
                topic.remove(0, 1);
            const qsizetype underscore = topic.indexOf(QLatin1Char('_'));
            if (underscore >= 0)
                topic.truncate(underscore);
            // Digits are kept everywhere, the letters A to D at positions 0, 1 and 3 alone. Panel
            // "G01A_2" is cut to "G01A", filtered to "01A" and loses its leading zero, so type
            // 1001 gives "1001_1A".
            QString kept;
            for (qsizetype i = 0; i < topic.size(); ++i) {
                const QChar c = topic.at(i);
                const bool letter =
                    c >= QLatin1Char('A') && c <= QLatin1Char('D') && (i == 0 || i == 1 || i == 3);
                if (letter || c.isDigit())
                    kept += c;
            }
            if (kept.startsWith(QLatin1Char('0')))
                kept.remove(0, 1);
            return QStringLiteral("%1_%2").arg(type).arg(kept);
        }
    }
    // Reached by the listed types and by types whose control lies in no named panel; a type
    // without a case or range here gets an empty topic.
    switch (type) {
    case 1001:
        return QStringLiteral("KTCUSL");
    case 1002:
    case 1004:
        return QStringLiteral("KTCIZM");
    case 1003:
        return QStringLiteral("KTCBIZM");
    case 1010:
        return QStringLiteral("KTC");
    case 1011:
        return QStringLiteral("KTCobes");
    case 2001:
        return QStringLiteral("DTC1");
    case 2010:
        return QStringLiteral("DTC3");
    default:
        break;
    }
    if ((type >= 2002 && type <= 2006) || type == 2016)
        return QStringLiteral("DTC2");
    if (type >= 2011 && type <= 2014)
        return QStringLiteral("DTC4");
    return QString();
}

// For these document types HelpPage returns an empty string without looking at the focus.
bool TMDIChildForm::HasNoOwnHelp(int type)
{
    static const QList<int> single = {0, 2040, 2041, 2050, 2060, 2070, 2075, 2076, 4001, 100000};
    return single.contains(type) || (type >= 2020 && type <= 2022) || (type >= 2030 && type <= 2032) ||
           (type >= 3001 && type <= 3007) || (type >= 5001 && type <= 5003);
}

QString TMDIChildForm::HelpPage()
{
    const int type = GetDocumentType();
    if (HasNoOwnHelp(type))
        return QString();
    // The topic follows the focus: type 1001 gives "1001_1A.htm" with the focus in panel G01A, and
    // "KTCUSL.htm" outside any panel.
    return QStringLiteral("gtd.chm::/%1.htm").arg(GetHelpTopicName(type, focusWidget()));
}
