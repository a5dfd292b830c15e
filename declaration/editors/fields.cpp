// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/fields.h"

#include "declaration/editors/frase.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/fieldsettingsedit.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/phrases.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Edits the settings of one field for one type in a modal form, and copies a single setting to the
// same field of other types. EditFieldSettings drives a run: OpenSettings readies the row in
// dm->Fields and lays out the panels, exec lets the bound controls change that row, and
// FinishSettings posts or cancels it. The context menu takes another path, from PopupValue to
// WriteSpread, which walks the Types table and writes a row for each accepted type. Controls and
// spreading share the cursor of dm->Fields, so code that moves it must bring it back to the edited
// row.
constexpr int FieldsSupplementTypes = 100000;

// Null when dm_nsi or its table is absent, so callers have to check. The table is opened on first
// use and stays open; callers share its cursor, and both Locate and the walk in WriteSpread move
// it.
TcdsTable *FieldsTypesTable()
{
    TcdsTable *types = dm_nsi ? dm_nsi->Table(QStringLiteral("Types")) : nullptr;
    if (types && !types->Active())
        types->Open();
    return types;
}

// Abbr, a blank and Name of the current declaration's type in Types.
QString FieldsDeclTypeTitle()
{
    // The fallback name stays when the table is missing or has no such TYPE; the abbreviation is
    // then empty and the title starts with the blank.
    QString abbr, name = QStringLiteral("Не определен...");
    if (TcdsTable *types = FieldsTypesTable()) {
        if (types->Locate(QStringLiteral("TYPE"), GetDeclType())) {
            abbr = types->FieldByName(QStringLiteral("ABBR"))->AsString();
            name = types->FieldByName(QStringLiteral("NAME"))->AsString();
        }
    }
    return abbr + u' ' + name;
}

bool FieldsTypeIn(int type, std::initializer_list<int> list)
{
    return std::find(list.begin(), list.end(), type) != list.end();
}

// Moves the cursor to the row of this field and type and tells whether there is one. The key is
// upper-cased because WriteSpread stores FIELD in upper case.
bool FieldsLocate(TDataSet *fields, const QString &key, int type)
{
    return fields->Locate(QStringLiteral("FIELD;TYPE"), QVariantList{key.toUpper(), type}, loCaseInsensitive);
}

// The value strings come as checked first, then cleared; most columns here store "0" for a ticked
// box, so swapping the two would invert the setting. The box gets its data source later, in the
// constructor's loop over the boxes.
TDBCheckBox *FieldsCheckBox(QWidget *parent, QLayout *layout, const char *name, const QString &caption,
                            const char *field, const char *checked, const char *cleared)
{
    auto *box = new TDBCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setText(caption);
    box->SetDataField(QLatin1String(field));
    box->ValueChecked = QLatin1String(checked);
    box->ValueUnchecked = QLatin1String(cleared);
    layout->addWidget(box);
    return box;
}

} // namespace

TfmFields::TfmFields(QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmFields"));
    setWindowTitle(QStringLiteral("Свойства поля"));
    SetKeyPreview(true);
    DataSource1 = new TDataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    // The form can be built without dm, but OpenSettings and the methods after it use dm->Fields
    // unconditionally, so dm must exist before they run.
    if (dm)
        DataSource1->SetDataSet(dm->Fields);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout holds the form between its own minimum and maximum size, so the height follows
    // the panels that are visible.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    Panel1 = new QToolBar(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    TBItem2 = Panel1->addAction(QStringLiteral("Записать"), this, [this] { SpeedButton1Click(); });
    TBItem2->setObjectName(QStringLiteral("TBItem2"));
    TBItem1 = Panel1->addAction(QStringLiteral("Выход без записи"), this, [this] { SpeedButton2Click(); });
    TBItem1->setObjectName(QStringLiteral("TBItem1"));
    layout->addWidget(Panel1);

    Panel5 = new QWidget(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto *l5 = new QVBoxLayout(Panel5);
    Label1 = new QLabel(QStringLiteral("Тип декларации/документа"), Panel5);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(Panel5);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    l5->addWidget(Label1);
    l5->addWidget(Label2);
    layout->addWidget(Panel5);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *l2 = new QVBoxLayout(Panel2);
    DBCheckBox1 = FieldsCheckBox(Panel2, l2, "DBCheckBox1", QStringLiteral("Открыто для редактирования"),
                                 "VISIBLE", "0", "1");
    DBCheckBox2 = FieldsCheckBox(Panel2, l2, "DBCheckBox2", QStringLiteral("Печатается"), "PRINT", "0", "1");
    auto *printLen = new QHBoxLayout;
    lblPrintLen = new QLabel(QStringLiteral("Макс. кол. символов"), Panel2);
    lblPrintLen->setObjectName(QStringLiteral("lblPrintLen"));
    ctPrintLen = new QSpinBox(Panel2);
    ctPrintLen->setObjectName(QStringLiteral("ctPrintLen"));
    ctPrintLen->setRange(0, 250);
    printLen->addSpacing(20);
    printLen->addWidget(lblPrintLen);
    printLen->addWidget(ctPrintLen);
    printLen->addStretch();
    l2->addLayout(printLen);
    DBCheckBox3 = FieldsCheckBox(Panel2, l2, "DBCheckBox3", QStringLiteral("Выгружается в электронную копию"),
                                 "OUTPUT", "0", "1");
    DBCheckBox4 = FieldsCheckBox(Panel2, l2, "DBCheckBox4",
                                 QStringLiteral("Может быть заполнено автоматически"), "FILL", "0", "1");
    DBCheckBox5 = FieldsCheckBox(Panel2, l2, "DBCheckBox5",
                                 QStringLiteral("При копировании заменяется на значение по умолчанию"),
                                 "WITHCOPY", "0", "1");
    // Shares the WITHCOPY column with DBCheckBox5: "0" comes from that box, "2" from this one, and
    // "1" from clearing either. The row therefore holds one of three choices, and ticking one box
    // replaces the choice of the other.
    cbCopyClear = FieldsCheckBox(Panel2, l2, "cbCopyClear", QStringLiteral("При копировании очищается"),
                                 "WITHCOPY", "2", "1");
    layout->addWidget(Panel2);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *l3 = new QVBoxLayout(Panel3);
    l3->addWidget(new QLabel(QStringLiteral("Название"), Panel3));
    DBMemo2 = new TDBMemo(Panel3);
    DBMemo2->setObjectName(QStringLiteral("DBMemo2"));
    DBMemo2->setToolTip(QStringLiteral("Название поля|Название поля (для контекстной подсказки)"));
    DBMemo2->SetDataField(QStringLiteral("NAME"));
    DBMemo2->setFixedHeight(48);
    DBMemo2->installEventFilter(this);
    l3->addWidget(DBMemo2);
    layout->addWidget(Panel3);

    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    auto *l4 = new QVBoxLayout(Panel4);
    l4->addWidget(new QLabel(QStringLiteral("Значение по умолчанию"), Panel4));
    DBMemo1 = new TDBMemo(Panel4);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->SetDataField(QStringLiteral("DEFAULT"));
    DBMemo1->setFixedHeight(64);
    l4->addWidget(DBMemo1);
    layout->addWidget(Panel4);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The tag is captured by value and reaches N1Click as the kind of spread: 0 all types, 1
    // export, 2 import, 3 processing. The switch in SpreadValue has to know each tag given here.
    const auto spreadItem = [this](const char *name, const QString &caption, int tag) {
        QAction *a = PopupMenu1->addAction(caption, this, [this, tag] { N1Click(tag); });
        a->setObjectName(QLatin1String(name));
        a->setData(tag);
        return a;
    };
    N1 = spreadItem("N1", QStringLiteral("Занести значение во все типы"), 0);
    N2 = spreadItem("N2", QStringLiteral("Занести в весь \"ЭКСПОРТ\""), 1);
    N3 = spreadItem("N3", QStringLiteral("Занести в весь \"ИМПОРТ\""), 2);
    N5 = spreadItem("N5", QStringLiteral("Занести в весь \"ПЕРЕРАБОТКА\""), 3);
    N4 = PopupMenu1->addAction(QStringLiteral("Занести в ..."), this, [this] { N4Click(); });
    N4->setObjectName(QStringLiteral("N4"));

    for (TDBCheckBox *box : {DBCheckBox1, DBCheckBox2, DBCheckBox3, DBCheckBox4, DBCheckBox5, cbCopyClear}) {
        box->SetDataSource(DataSource1);
        // Qt emits clicked for the user's action and not for setChecked, so loading a row into the
        // boxes does not mark the form as modified.
        connect(box, &QCheckBox::clicked, this, [this] { DBMemoChange(); });
    }
    for (TDBMemo *memo : {DBMemo1, DBMemo2}) {
        memo->SetDataSource(DataSource1);
        // the user's typing, not the control's own loading of the row
        connect(memo->document(), &QTextDocument::modificationChanged, this, [this](bool changed) {
            if (changed)
                DBMemoChange();
        });
    }
    // Unlike clicked, valueChanged also fires when code sets the value, as OpenSettings does; that
    // is why OpenSettings resets m_modified at its end.
    connect(ctPrintLen, &QSpinBox::valueChanged, this, [this] { DBMemoChange(); });
    for (QWidget *control :
         std::initializer_list<QWidget *>{DBCheckBox1, DBCheckBox2, DBCheckBox3, DBCheckBox4, DBCheckBox5,
                                          cbCopyClear, DBMemo1, DBMemo2}) {
        // The custom policy replaces the memos' built-in edit menu with PopupMenu1.
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint &at) {
            // Remembers which control was clicked before the menu opens; PopupValue reads the
            // column and the value from it once an item is chosen.
            PopupComponent = control;
            PopupMenu1->popup(control->mapToGlobal(at));
        });
    }
    // Only the width matters here: FormResize keeps it and takes the height from the layout.
    resize(420, 10);
}

TfmFields::~TfmFields() = default;

// Returns the dialog's result, Accepted when the settings were stored. The cached settings of the
// type are dropped before the row is opened and again in FinishSettings, so later readers do not
// get values from before the edit.
int TfmFields::EditFieldSettings(int type, const QString &fieldKey, const QString &fieldName,
                                 const QString &title, bool showPrintLen)
{
    DropCachedSettings(type);
    TfmFields form(QApplication::activeWindow());
    form.OpenSettings(type, fieldKey, fieldName, title, showPrintLen);
    const int result = form.exec();
    form.FinishSettings(result);
    return result;
}

void TfmFields::OpenSettings(int type, const QString &fieldKey, const QString &fieldName,
                             const QString &title, bool showPrintLen)
{
    m_type = type;
    m_fieldKey = fieldKey;
    m_fieldName = fieldName;
    m_showPrintLen = showPrintLen;
    // Whether the row was made just now is kept for two uses: only a new row takes the caller's
    // title below, and FinishSettings passes the flag on when the edit is cancelled.
    m_created = EnsureFieldSettingsRecord(type, fieldKey, fieldName);
    TField *name = dm->Fields->FieldByName(QStringLiteral("NAME"));
    // The caller's title fills NAME only in a new row that has none, so a name already stored is
    // never overwritten. This leaves the row in edit state, to be posted or cancelled by
    // FinishSettings.
    if (m_created && name->IsNull() && !title.isEmpty()) {
        dm->Fields->Edit();
        name->SetAsString(title);
    }
    lblPrintLen->setVisible(showPrintLen);
    ctPrintLen->setVisible(showPrintLen);
    if (showPrintLen)
        ctPrintLen->setValue(GetFieldPrintLen(type, fieldName));
    // The first argument is the program itself, so any further one on the command line adds the
    // field key, field name and type to the caption.
    if (QCoreApplication::arguments().size() > 1)
        setWindowTitle(QStringLiteral("%1 [%2 - %3 - %4]").arg(windowTitle(), fieldKey, fieldName).arg(type));
    // The panels have to be shown or hidden before FormResize, which measures the height from what
    // is visible.
    ApplyTypeLayout(type, fieldKey);
    FormResize();
    // Must come last: setting the print length above already raised the flag through DBMemoChange,
    // and closing the untouched form would ask whether to save.
    m_modified = false;
}

// Chooses the title and the boxes that make no sense for the type. The order of the branches
// matters: the listed codes are tested before the general "below 100000" branch, which would
// otherwise take them and replace their title with that of the current declaration's type.
void TfmFields::ApplyTypeLayout(int type, const QString &fieldKey)
{
    QList<QWidget *> hide;
    QString title = GetSettingsTypeTitle(type);
    // Deliberately empty: these types show every box and keep the title from GetSettingsTypeTitle.
    if (FieldsTypeIn(type, {2001, 2002, 2004, 2005, 2006, 2030, 2031, 2032, 2078})) {
    } else if (FieldsTypeIn(type, {2040, 2041})) {
        hide = {DBCheckBox2, DBCheckBox3, DBCheckBox5, cbCopyClear};
    } else if (type == 2077) {
        hide = {DBCheckBox3, DBCheckBox5, cbCopyClear};
    } else if (FieldsTypeIn(type, {2020, 2021, 2022})) {
        hide = {DBCheckBox4, DBCheckBox5, cbCopyClear};
    } else if ((type >= 2050 && type <= 2055) || type == 2080 || (type >= 3001 && type <= 3009)) {
        hide = {DBCheckBox2, DBCheckBox3, DBCheckBox5, cbCopyClear};
    } else if (FieldsTypeIn(type, {2060, 2070, 2075, 2076, 4001, 5001, 5002, 5003, 5005})) {
        hide = {DBCheckBox2};
        // Type 5002 alone in this group keeps the electronic copy box.
        if (type != 5002)
            hide.append(DBCheckBox3);
    } else if (type == FieldsSupplementTypes) {
        title = QStringLiteral("Оборотная сторона");
        hide = {DBCheckBox1, DBCheckBox2, DBCheckBox3, DBCheckBox5, cbCopyClear};
    } else if (type < FieldsSupplementTypes) {
        title = FieldsDeclTypeTitle();
    } else {
        // Takes the supplement number out of the composed type: 103040 gives (103040 - 100000) /
        // 1000 = 3. When Punkts has no such item, the general title is used.
        const int outType = (type - FieldsSupplementTypes) / 1000;
        const TPunktItem *item = Punkts() ? Punkts()->ById(outType) : nullptr;
        title = FieldsDeclTypeTitle() + QStringLiteral("\r\n") +
                (item ? item->Name : QStringLiteral("Оборотная сторона"));
        hide = {cbCopyClear};
    }
    Label2->setText(title);
    for (QWidget *w : {static_cast<QWidget *>(DBCheckBox1), static_cast<QWidget *>(DBCheckBox2),
                       static_cast<QWidget *>(DBCheckBox3), static_cast<QWidget *>(DBCheckBox4),
                       static_cast<QWidget *>(DBCheckBox5), static_cast<QWidget *>(cbCopyClear)})
        w->setVisible(!hide.contains(w));
    // Types 1000 to 2000, both ends included, have no default value panel.
    Panel4->setVisible(type < 1000 || type > 2000);
    // Runs after the loop above, which would show the two copy boxes again. A key with a colon
    // loses them whatever branch was taken, except for types from 100000 up.
    if (fieldKey.contains(u':') && type < FieldsSupplementTypes) {
        DBCheckBox5->setVisible(false);
        cbCopyClear->setVisible(false);
    }
}

// Called after exec while the form still exists, since the print length is read from its control.
// The print length is not part of the bound row and is stored separately, and only when the caller
// asked for it to be shown.
void TfmFields::FinishSettings(int result)
{
    if (result == QDialog::Accepted) {
        // Post is valid only in an editing state; an accepted form with nothing changed may have
        // the row in browse state.
        if (dm->Fields->State() == dsEdit || dm->Fields->State() == dsInsert)
            dm->Fields->Post();
        if (m_showPrintLen)
            StoreFieldPrintLen(m_type, m_fieldName, ctPrintLen->value());
    } else {
        CancelFieldSettingsEdit(m_created);
    }
    DropCachedSettings(m_type);
}

// The supplement number of the current row's type, or -1 for a type below 100000. It undoes
// get_TypeReally: 103040 gives 3, while 40 gives -1. This holds as long as declaration types stay
// below 1000, since a larger one would spill into the supplement digits.
int TfmFields::getTypeOUT_ID() const
{
    const int type = dm->Fields->FieldByName(QStringLiteral("TYPE"))->AsInteger();
    return type / FieldsSupplementTypes > 0 ? (type - FieldsSupplementTypes) / 1000 : -1;
}

// Composes the type under which a row is stored. A negative supplement leaves the declaration type
// as it is: (-1, 40) gives 40, and (3, 40) gives 40 + 3000 + 100000 = 103040.
int TfmFields::get_TypeReally(int outType, int declType)
{
    return outType < 0 ? declType : declType + outType * 1000 + FieldsSupplementTypes;
}

void TfmFields::SpeedButton1Click()
{
    done(QDialog::Accepted);
}

void TfmFields::SpeedButton2Click()
{
    done(LeaveResult);
}

void TfmFields::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Enter moves to the next control as Tab does. Setting key to 0 marks the press as handled, so
    // it goes no further.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        focusNextChild();
        key = 0;
        return;
    }
    if (key == Qt::Key_Escape) {
        key = 0;
        // Escape leaves without saving and without a question; only closing the window asks.
        SpeedButton2Click();
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

void TfmFields::DBMemoChange()
{
    m_modified = true;
}

void TfmFields::FormResize()
{
    // the panels follow each other under the tool bar; the hidden ones take no room
    if (QLayout *l = layout()) {
        // Hiding or showing panels changes the size hint; the layout is recomputed first so that
        // the height is not taken from a stale one. The width is left alone.
        l->invalidate();
        l->activate();
        resize(width(), l->sizeHint().height());
    }
}

// Closing the window ends in done with a definite result, so FinishSettings either posts or
// cancels. The question appears only after a change; an untouched form leaves as if cancelled.
void TfmFields::closeEvent(QCloseEvent *event)
{
    event->accept();
    const bool save = m_modified && AskYesNo(QStringLiteral("Сохранить изменения настройки поля?"));
    done(save ? QDialog::Accepted : LeaveResult);
}

bool TfmFields::eventFilter(QObject *watched, QEvent *event)
{
    // the title stays one line
    if (watched == DBMemo2 && event->type() == QEvent::KeyPress) {
        // Qt has separate codes for the main Enter and the keypad one, so both are tested.
        // Returning true stops the press before the memo inserts a line break.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return TDForm::eventFilter(watched, event);
}

// --- spreading a value -------------------------------------------------------------------------

bool TfmFields::PopupValue(QString &column, QString &value) const
{
    // Gives the stored string and not the tick: DBCheckBox1 when ticked yields column VISIBLE and
    // value "0". The state is read from the control, so a change not yet posted is spread too.
    if (auto *box = qobject_cast<TDBCheckBox *>(PopupComponent)) {
        column = box->DataField();
        value = box->isChecked() ? box->ValueChecked : box->ValueUnchecked;
        return true;
    }
    if (auto *memo = qobject_cast<TDBMemo *>(PopupComponent)) {
        column = memo->DataField();
        value = memo->toPlainText();
        return true;
    }
    return false;
}

// Does nothing when the menu was opened on a control that is neither a bound check box nor a bound
// memo.
void TfmFields::N1Click(int kind)
{
    QString column, value;
    if (PopupValue(column, value))
        SpreadValue(column, value, kind);
}

// Writes the value into the given column of the same field for every selectable type that `takes`
// accepts, adding rows where there are none. `takes` gets the plain declaration type; the
// supplement number of the current row is added here, so a value set for supplement 3 goes to
// supplement 3 of the other types. With setFieldName the exact FIELDNAME is also written into
// existing rows; without it they keep theirs and new rows get it in upper case.
void TfmFields::WriteSpread(const QString &column, const QString &value,
                            const std::function<bool(int)> &takes, bool setFieldName)
{
    TcdsTable *fields = dm->Fields;
    // The pending edit is posted before the cursor starts to move, and the row's key values are
    // copied below, because after the first Locate the current row is a different one.
    if (fields->State() == dsEdit || fields->State() == dsInsert)
        fields->Post();
    fields->SetTableIndexFields(QStringLiteral("FIELD;TYPE"));
    const int type = fields->FieldByName(QStringLiteral("TYPE"))->AsInteger();
    const int outType = getTypeOUT_ID();
    const QString key = fields->FieldByName(QStringLiteral("FIELD"))->AsString();
    const QString fieldName = fields->FieldByName(QStringLiteral("FIELDNAME"))->AsString();
    TcdsTable *types = FieldsTypesTable();
    // Checked before the controls are disabled and the progress is started, so the exception
    // leaves nothing to undo.
    if (!types)
        throw EZRNError(QStringLiteral("Не открыт справочник типов деклараций"));
    fields->DisableControls();
    types->DisableControls();
    StartProgress(QStringLiteral("Записываю данные ...   "), types->RecordCount());
    // Runs on a normal end and on an exception alike. The cursor returns to the edited row before
    // the controls are enabled, so they come back showing the row the form was opened for.
    const auto finish = qScopeGuard([&] {
        FieldsLocate(fields, key, type);
        fields->EnableControls();
        types->EnableControls();
        StopProgress();
        // the rows of many types changed: every cached type is read again
        ClearFieldSettingsCache();
    });
    for (types->First(); !types->Eof(); types->Next()) {
        const TField *selectable = types->FieldByName(QStringLiteral("SELECTABLE"));
        const int declType = types->FieldByName(QStringLiteral("TYPE"))->AsInteger();
        // An empty SELECTABLE counts as not selectable.
        if (!selectable->IsNull() && selectable->AsBoolean() && takes(declType)) {
            const int target = get_TypeReally(outType, declType);
            // Locate puts the cursor on the target row, which is then edited; otherwise a new row
            // gets its key columns first. Either way one row per field and type results.
            if (FieldsLocate(fields, key, target)) {
                fields->Edit();
            } else {
                fields->Append();
                fields->FieldByName(QStringLiteral("TYPE"))->SetAsInteger(target);
                fields->FieldByName(QStringLiteral("FIELD"))->SetAsString(key.toUpper());
                fields->FieldByName(QStringLiteral("FIELDNAME"))
                    ->SetAsString(setFieldName ? fieldName : fieldName.toUpper());
            }
            if (setFieldName)
                fields->FieldByName(QStringLiteral("FIELDNAME"))->SetAsString(fieldName);
            fields->FieldByName(column)->SetAsString(value);
            fields->Post();
        }
        // Counts skipped types too, since the total given to StartProgress is the number of all
        // rows in Types.
        StepProgressIndicator();
    }
}

// Asks for confirmation, then hands WriteSpread a test matching the menu item. Refusing leaves all
// rows untouched.
void TfmFields::SpreadValue(const QString &column, const QString &value, int kind)
{
    const QString question = kind == 1   ? QStringLiteral("весь экспорт?")
                             : kind == 2 ? QStringLiteral("весь импорт?")
                                         : QStringLiteral("все типы ДТ?");
    if (!AskYesNo(QStringLiteral("Распространить значение на ") + question))
        return;
    WriteSpread(
        column, value,
        [kind](int declType) {
            // The menu kinds and the condition numbers do not coincide: kind 1, export, tests
            // condition 2, and kind 2, import, tests condition 1. An unknown kind accepts no type.
            switch (kind) {
            case 0:
                return true;
            case 1:
                return TypeHasCond(declType, 2);
            case 2:
                return TypeHasCond(declType, 1);
            case 3:
                return TypeHasCond(declType, 5);
            default:
                return false;
            }
        },
        false);
}

// Spreads to types the user lists instead of a fixed group. The column and value are taken before
// the list opens, and cancelling the list writes nothing.
void TfmFields::N4Click()
{
    QString column, value;
    if (!PopupValue(column, value))
        return;
    const int result = ValueChoicePickers().ShowPhraseList(
        QStringLiteral("Перечисли типы через запятую..."), QStringLiteral("CFG_FLD"), {QStringLiteral("F1")},
        &TfmFields::EditTypeListPhrase, this, {QStringLiteral("Список типов")});
    if (result != QDialog::Accepted)
        return;
    QStringList listed;
    // Blanks and empty items are dropped: "10, 40,," gives "10" and "40".
    for (const QString &item : LastChosenPhrase().Text(1).split(u','))
        if (!item.trimmed().isEmpty())
            listed.append(item.trimmed());
    // Types are compared as text, so an item "040" does not match type 40. Capturing the list by
    // reference is fine because WriteSpread calls the test only before it returns.
    WriteSpread(
        column, value, [&listed](int declType) { return listed.contains(QString::number(declType)); }, true);
}

// The edit handler that N4Click gives to the phrase list: it passes the current F1 to the type
// picker and stores the picked list in its place. Cancelling the picker leaves the phrase as it
// was.
void TfmFields::EditTypeListPhrase(TfmFrase *window, TColumnEh *)
{
    TcdsTable *table = window ? window->PhraseTable() : nullptr;
    if (!table)
        return;
    TField *f1 = table->FieldByName(QStringLiteral("F1"));
    QString chosen;
    if (ValueChoicePickers().SelectDeclTypeList(f1->AsString(), chosen) != QDialog::Accepted)
        return;
    // A row already being edited or inserted stays in that state, so a phrase just added is
    // completed and posted as the same row.
    if (table->State() != dsEdit && table->State() != dsInsert)
        table->Edit();
    f1->SetAsString(chosen);
    table->Post();
}
