// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/formklass.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemasqlnames.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/replacedlg.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/editmenu_func.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/db/params.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QStatusTipEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Builds and runs the classifier window: menu, toolbar with a search box, and a grid over the data
// set attached to dsKlass. Keys and double clicks pass through eventFilter to handlers that mostly
// trigger actions, whose click handlers then call the mode and sort methods. The edit and
// full-info modes live in the checked state of their actions, so paired menu and toolbar items
// must be switched together. While browsing with edits allowed, the stored form of the current row
// is kept in a buffer that fills a new record in copy mode. Showing the window restores modes and
// sorting; DestroyForm saves the state once, before the teardown.
const QString FormKlassSearchHint =
    QStringLiteral("Строка поиска (для поиска нескольких значений пользуйтесь знаком \"+\")");

// The row of `table` with the current row's key values as it is stored in
// the database: name=value pairs, dates as text, empty values for empty
// fields; null when the table has no key, no database or no such row.
std::unique_ptr<TCopyBuffer> FormKlassReadStoredRow(TcdsTable *table)
{
    const QStringList keys = table->KeyFields();
    // Without key fields the condition would be empty and the query would return an arbitrary row
    // of the whole table.
    if (keys.isEmpty() || table->TableName.isEmpty() || !table->GetDBManager())
        return nullptr;
    const QVariantList values = table->GetKeyValues().toList();
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(table);
    if (!query)
        return nullptr;
    // the names come from the table and are quoted as it spells them; every value is bound
    query->ConvertQuotes = false;
    QStringList conditions;
    for (int i = 0; i < keys.size(); ++i) {
        const QString name = table->FieldByName(keys[i])->FieldName();
        // Parameters are numbered, not named after the fields, so any field name works: keys CODE
        // and KIND become conditions on :KEY0 and :KEY1, joined with "and".
        conditions << QStringLiteral("%1=:KEY%2").arg(QuotedSqlName(name)).arg(i);
    }
    query->SetSQLText(QStringLiteral("select * from %1 where %2")
                          .arg(QuotedSqlName(table->TableName), conditions.join(QStringLiteral(" and "))));
    // value(i) yields an invalid QVariant, not a failure, if fewer values than key fields came
    // back.
    for (int i = 0; i < keys.size(); ++i)
        SetParamFromVariant(query->ParamByName(QStringLiteral("KEY%1").arg(i)), values.value(i));
    query->Open();
    // A row that is not in the database yet, such as one just added locally, has nothing to copy.
    if (query->IsEmpty())
        return nullptr;
    auto buffer = std::make_unique<TCopyBuffer>();
    for (int i = 0; i < query->FieldCount(); ++i) {
        TField *f = query->Fields(i);
        buffer->append({f->FieldName(), f->IsNull() ? QString() : f->AsString()});
    }
    return buffer;
}

} // namespace

TFormKlass::TFormKlass(QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("FormKlass"));
    SetScalable(true);
    SetKeyPreview(true);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    KlassMenu = new QMenuBar(this);
    KlassMenu->setObjectName(QStringLiteral("KlassMenu"));
    mnuActions = KlassMenu->addMenu(QStringLiteral("Действия"));
    mnuActions->setObjectName(QStringLiteral("mnuActions"));
    mnuWorkReg = mnuActions->addMenu(QStringLiteral("Режимы работы"));
    mnuWorkReg->setObjectName(QStringLiteral("mnuWorkReg"));
    // Actions are created first and put into the menu below, where the order of the list is the
    // order on screen.
    mnuSearchFirst = makeAction(QStringLiteral("mnuSearchFirst"), QStringLiteral("Поиск"));
    mnuSearchNext = makeAction(QStringLiteral("mnuSearchNext"), QStringLiteral("Продолжить поиск..."));
    mnuMakeEdit = makeAction(QStringLiteral("mnuMakeEdit"), QStringLiteral("Изменения разрешены"), true);
    mCopyMode = makeAction(QStringLiteral("mCopyMode"), QStringLiteral("Режим копирования"), true);
    mCopyMode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    mFullInfo = makeAction(QStringLiteral("mFullInfo"), QStringLiteral("Полная информация"), true);
    mFullInfo->setVisible(false);
    mnuInsert = makeAction(QStringLiteral("mnuInsert"), QStringLiteral("Добавить запись"));
    // Insert and delete start disabled; SetEditMode enables them together with editing.
    mnuInsert->setEnabled(false);
    mnuDelete = makeAction(QStringLiteral("mnuDelete"), QStringLiteral("Удалить запись"));
    mnuDelete->setEnabled(false);
    ReplaceItem = makeAction(QStringLiteral("ReplaceItem"), QStringLiteral("Поиск и замена..."));
    SelectItem = makeAction(QStringLiteral("SelectItem"), QStringLiteral("Из справочника"));
    mLoadXls = makeAction(QStringLiteral("mLoadXls"), QStringLiteral("Загрузка из Excel"));
    mLoadXls->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuSelectOK = makeAction(QStringLiteral("mnuSelectOK"), QStringLiteral("Выбор"));
    mnuSelectCancel = makeAction(QStringLiteral("mnuSelectCancel"), QStringLiteral("Выход"));
    for (QAction *a : {mnuSearchFirst, mnuSearchNext, mnuMakeEdit, mCopyMode, mFullInfo, mnuInsert, mnuDelete,
                       ReplaceItem, SelectItem})
        mnuWorkReg->addAction(a);
    mSepLoadXls = mnuWorkReg->addSeparator();
    mSepLoadXls->setObjectName(QStringLiteral("mSepLoadXls"));
    mnuWorkReg->addAction(mLoadXls);
    mSepSelect = mnuWorkReg->addSeparator();
    mnuWorkReg->addAction(mnuSelectOK);
    mnuWorkReg->addAction(mnuSelectCancel);

    ToolPanel = new QToolBar(QStringLiteral("Панель инструментов"), this);
    ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    ToolPanel->setMovable(false);
    ButtonOK = makeAction(QStringLiteral("ButtonOK"), QStringLiteral("Выбор"));
    ButtonOK->setIcon(ClassifierIcon(QStringLiteral("ok")));
    ButtonCancel = makeAction(QStringLiteral("ButtonCancel"), QStringLiteral("Выход без выбора"));
    ButtonCancel->setIcon(ClassifierIcon(QStringLiteral("cancel")));
    ToolPanel->addAction(ButtonOK);
    ToolPanel->addAction(ButtonCancel);
    ToolPanel->addSeparator();
    LabelSearch = new QLabel(QStringLiteral("Поиск:"), ToolPanel);
    LabelSearch->setObjectName(QStringLiteral("LabelSearch"));
    ToolPanel->addWidget(LabelSearch);
    ComboSearch = new QComboBox(ToolPanel);
    ComboSearch->setObjectName(QStringLiteral("ComboSearch"));
    ComboSearch->setEditable(true);
    // No completer, so typed text is not extended to an older entry, and NoInsert keeps Enter from
    // adding the text to the list by itself.
    ComboSearch->setCompleter(nullptr);
    ComboSearch->setInsertPolicy(QComboBox::NoInsert);
    ComboSearch->setMinimumWidth(200);
    ComboSearch->setToolTip(FormKlassSearchHint);
    ComboSearch->setStatusTip(FormKlassSearchHint);
    // the box is the focus widget and hands its keys to the line edit directly
    ComboSearch->installEventFilter(this);
    ComboSearch->lineEdit()->installEventFilter(this);
    ToolPanel->addWidget(ComboSearch);
    ToolPanel->addSeparator();
    ButtonSearchFirst = makeAction(QStringLiteral("ButtonSearchFirst"), QStringLiteral("Поиск с начала"));
    ButtonSearchFirst->setIcon(ClassifierIcon(QStringLiteral("find")));
    SearchButton = makeAction(QStringLiteral("SearchButton"), QStringLiteral("Поиск с текущего места"));
    SearchButton->setIcon(ClassifierIcon(QStringLiteral("find")));
    ToolPanel->addAction(ButtonSearchFirst);
    ToolPanel->addAction(SearchButton);
    ToolPanel->addSeparator();
    MakeEditButton =
        makeAction(QStringLiteral("MakeEditButton"), QStringLiteral("Разрешить изменения"), true);
    tbFullInfo = makeAction(QStringLiteral("tbFullInfo"), QStringLiteral("Полная информация"), true);
    tbFullInfo->setIcon(ClassifierIcon(QStringLiteral("menu")));
    tbFullInfo->setVisible(false);
    ToolPanel->addAction(MakeEditButton);
    ToolPanel->addAction(tbFullInfo);
    tbSepFullInfo = ToolPanel->addSeparator();
    tbSepFullInfo->setObjectName(QStringLiteral("tbSepFullInfo"));
    cbCopyMode = new QCheckBox(QStringLiteral("Режим копирования"), ToolPanel);
    cbCopyMode->setObjectName(QStringLiteral("cbCopyMode"));
    ToolPanel->addWidget(cbCopyMode);
    ToolPanel->addSeparator();

    dsKlass = new TDataSource(this);
    dsKlass->setObjectName(QStringLiteral("dsKlass"));
    // Both handlers capture `this`; DestroyForm removes them before the teardown.
    dsKlass->OnDataChange = [this](TDataSource *, TField *field) { dsKlassDataChange(field); };
    dsKlass->OnStateChange = [this](TDataSource *) { dsKlassStateChange(); };

    KlassGrid = new TZRNGrid(this);
    KlassGrid->setObjectName(QStringLiteral("KlassGrid"));
    KlassGrid->SetGridReadOnly(true);
    KlassGrid->SetMultiSelect(true);
    KlassGrid->SetConfirmDelete(true);
    KlassGrid->SetDataSource(dsKlass);
    // Key presses arrive at the grid itself but mouse events at its viewport, so both need the
    // filter.
    KlassGrid->installEventFilter(this);
    KlassGrid->viewport()->installEventFilter(this);
    KlassGrid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) { KlassGridTitleBtnClick(column); };

    RxPopupMenu1 = new QMenu(this);
    RxPopupMenu1->setObjectName(QStringLiteral("RxPopupMenu1"));
    PopupSelectItem = makeAction(QStringLiteral("PopupSelectItem"), QStringLiteral("Выбрать из справочника"));
    // F3 is only displayed beside the item: the loop below leaves this action off the grid, and
    // KlassGridKeyDown serves the key.
    PopupSelectItem->setShortcut(QKeySequence(Qt::Key_F3));
    PopupSelectItem->setShortcutContext(Qt::WidgetShortcut);
    PopupSelectItem->setEnabled(false);
    AppendToDicItem = makeAction(QStringLiteral("AppendToDicItem"), QStringLiteral("Добавить в справочник"));
    AppendToDicItem->setEnabled(false);
    RxPopupMenu1->addAction(PopupSelectItem);
    RxPopupMenu1->addAction(AppendToDicItem);
    CopyPasteSeparator = RxPopupMenu1->addSeparator();
    CopyPasteSeparator->setObjectName(QStringLiteral("CopyPasteSeparator"));
    InsertEditMenuItems(this, RxPopupMenu1, false);
    // the edit commands' shortcuts work in the grid, whose own Ctrl keys are swallowed
    for (QAction *a : RxPopupMenu1->actions())
        if (!a->isSeparator() && !a->shortcut().isEmpty() && a != PopupSelectItem) {
            // The widget context limits these shortcuts to a focused grid, so the search box keeps
            // its own copy and paste.
            a->setShortcutContext(Qt::WidgetShortcut);
            KlassGrid->addAction(a);
        }
    KlassGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(KlassGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { RxPopupMenu1->popup(KlassGrid->viewport()->mapToGlobal(pos)); });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(KlassMenu);
    layout->addWidget(ToolPanel);
    LabelEmpty = new QLabel(QStringLiteral("В этом справочнике нет ни одной записи: программа его пока не "
                                           "поставляет, его записи нужно загрузить или ввести."),
                            this);
    LabelEmpty->setObjectName(QStringLiteral("LabelEmpty"));
    LabelEmpty->setWordWrap(true);
    LabelEmpty->setContentsMargins(6, 4, 6, 4);
    // Stays hidden until FormActivate has checked whether the data set is empty.
    LabelEmpty->hide();
    layout->addWidget(LabelEmpty);
    layout->addWidget(KlassGrid, 1);
    layout->addWidget(StatusBar);
    resize(700, 480);

    // these checkable items have switched themselves when they fire: the
    // handlers switch the mode from the state before the click
    connect(MakeEditButton, &QAction::triggered, this, [this](bool checked) {
        // From off, a click arrives with `checked` true; the button goes back to off, and the
        // handler then reads off and switches the mode on. setChecked does not emit triggered, so
        // nothing recurses.
        MakeEditButton->setChecked(!checked);
        MakeEditButtonClick();
    });
    connect(mnuMakeEdit, &QAction::triggered, this, [this](bool checked) {
        mnuMakeEdit->setChecked(!checked);
        mnuMakeEditClick();
    });
    for (QAction *a : {mFullInfo, tbFullInfo})
        connect(a, &QAction::triggered, this, [this, a](bool checked) {
            a->setChecked(!checked);
            mFullInfoClick();
        });
    // The copy mode items are not switched back: their handlers take the state after the click.
    connect(mCopyMode, &QAction::triggered, this, [this] { mCopyModeClick(); });
    // Uses clicked, not toggled, so that setChecked inside SetCopyMode does not call the handler
    // again.
    connect(cbCopyMode, &QCheckBox::clicked, this, [this] { cbCopyModeClick(); });
    connect(mnuWorkReg, &QMenu::aboutToShow, this, [this] { mnuWorkRegClick(); });
    connect(mnuInsert, &QAction::triggered, this, [this] { mnuInsertClick(); });
    connect(mnuDelete, &QAction::triggered, this, [this] { mnuDeleteClick(); });
    connect(ReplaceItem, &QAction::triggered, this, [this] { ReplaceItemClick(); });
    connect(SelectItem, &QAction::triggered, this, [this] { SelectItemClick(); });
    connect(PopupSelectItem, &QAction::triggered, this, [this] { PopupSelectItemClick(); });
    connect(AppendToDicItem, &QAction::triggered, this, [this] { AppendToDicItemClick(); });
    connect(mLoadXls, &QAction::triggered, this, [this] { mLoadXlsClick(mLoadXls); });
    connect(ButtonOK, &QAction::triggered, this, [this] { ButtonOKClick(); });
    connect(mnuSelectOK, &QAction::triggered, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QAction::triggered, this, [this] { ButtonCancelClick(); });
    connect(mnuSelectCancel, &QAction::triggered, this, [this] { ButtonCancelClick(); });
    // The action is passed on because SearchButtonClick decides by it where the search starts.
    for (QAction *a : {ButtonSearchFirst, SearchButton, mnuSearchNext})
        connect(a, &QAction::triggered, this, [this, a] { SearchButtonClick(a); });
    connect(mnuSearchFirst, &QAction::triggered, this, [this] { mnuSearchFirstClick(); });
    // Picking an entry from the drop-down list searches for it at once.
    connect(ComboSearch, &QComboBox::activated, this, [this] { mnuSearchFirstClick(); });

    // Comes last because it touches the buttons, the menu and the grid made above. Inside a
    // constructor the call reaches this class's version, not an override.
    SetEditMode(false);
}

TFormKlass::~TFormKlass()
{
    DestroyForm();
}

// The flag makes a second call do nothing, so a derived class can run the teardown from its own
// destructor, while its overrides still take effect, and the base destructor then skips it.
void TFormKlass::DestroyForm()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Runs before FormDestroy, while the window still holds the settings to be saved.
    storeState();
    // what FormDestroy does to the data set is no row change of this window
    dsKlass->OnDataChange = nullptr;
    dsKlass->OnStateChange = nullptr;
    FormDestroy();
}

// The text also becomes the status tip, which event() shows in the status bar. The form is the
// parent and owns the action.
QAction *TFormKlass::makeAction(const QString &name, const QString &text, bool checkable)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setCheckable(checkable);
    action->setToolTip(text);
    action->setStatusTip(text);
    return action;
}

TDataSet *TFormKlass::DataSet() const
{
    return dsKlass->DataSet();
}

// ---- virtual operations ----

void TFormKlass::SetEditMode(bool on)
{
    TDataSet *ds = DataSet();
    // Leaving edit mode settles a pending edit first. If Post throws, the lines below are not
    // reached and the window stays in edit mode.
    if (!on && ds && ds->Active() && (IsEditState(ds->State()) || ds->State() == dsSetKey)) {
        if (AskYesNo(QStringLiteral("Записать изменения")))
            ds->Post();
        else
            ds->Cancel();
    }
    MakeEditButton->setChecked(on);
    // The hint names what the next click will do, not the current mode.
    const QString hint = on ? QStringLiteral("Запретить изменения") : QStringLiteral("Разрешить изменения");
    MakeEditButton->setToolTip(hint);
    MakeEditButton->setStatusTip(hint);
    MakeEditButton->setIcon(ClassifierIcon(on ? QStringLiteral("unblock") : QStringLiteral("lock")));
    KlassGrid->SetGridReadOnly(!on);
    mnuMakeEdit->setChecked(on);
    for (QAction *a : {mnuInsert, mnuDelete})
        a->setEnabled(on);
    // The check box is switched here, its menu twin mCopyMode when the menu opens.
    cbCopyMode->setEnabled(on);
    // This also runs while the window is still being built, when there is nothing visible to
    // focus.
    if (KlassGrid->isVisible())
        KlassGrid->setFocus();
}

// The flag also governs Enter and the double click; the menu item copies the button's state when
// the menu opens.
void TFormKlass::SetSelectEnabled(bool on)
{
    m_selectEnabled = on;
    ButtonOK->setEnabled(on);
}

void TFormKlass::SetFullInfo(bool on)
{
    mFullInfo->setChecked(on);
    tbFullInfo->setChecked(on);
    // The text names the mode the next click leads to. The menu item keeps its caption and changes
    // only its tips.
    const QString text = on ? QStringLiteral("Режим списка") : QStringLiteral("Полная информация");
    mFullInfo->setToolTip(text);
    mFullInfo->setStatusTip(text);
    tbFullInfo->setText(text);
    tbFullInfo->setToolTip(text);
    if (!on && KlassGrid->isVisible())
        KlassGrid->setFocus();
}

// Lets a derived window sort by other fields than the ones asked for. SortBy still remembers and
// reports the untransformed names.
QString TFormKlass::TransformSortFields(const QString &fields)
{
    return fields;
}

// Applies the table's current index again through SortBy, so that AfterFilter and the title
// markers run for it as well.
void TFormKlass::RefreshSort()
{
    auto *table = qobject_cast<TcdsTable *>(DataSet());
    if (table && table->Active())
        SortBy(CurrentIndexFields(table));
}

// Only the leading index field counts: with the index NAME;CODE the NAME column is marked and CODE
// is not.
bool TFormKlass::IsSortColumn(TColumnEh *column)
{
    TDataSet *ds = DataSet();
    return ds && column && column->Field() && ds->IndexFieldCount() > 0 &&
           column->Field() == ds->IndexFields(0);
}

// Empty by default; a derived window can react here to the field list SortBy was given.
void TFormKlass::AfterFilter(const QString &) {}

bool TFormKlass::IsSortableColumn(TColumnEh *column)
{
    return column && ClassifierSortableField(column->Field());
}

// ---- modes and hooks ----

bool TFormKlass::IsEditAllowed() const
{
    // The button's checked state is the only store of the mode, which is why the click handlers
    // undo Qt's automatic toggle before switching.
    return MakeEditButton->isChecked();
}

bool TFormKlass::IsFullInfo() const
{
    return mFullInfo->isChecked();
}

// Brings the flag and both controls into line whichever of them was clicked, or when the saved
// state is loaded.
void TFormKlass::SetCopyMode(bool on)
{
    m_copyMode = on;
    mCopyMode->setChecked(on);
    cbCopyMode->setChecked(on);
}

// An empty handler disables the popup item at once; the matching menu item follows when the menu
// opens.
void TFormKlass::SetOnSelectFromDictionary(const TColumnHandler &handler)
{
    m_onSelect = handler;
    PopupSelectItem->setEnabled(bool(handler));
}

void TFormKlass::SetOnAppendToDictionary(const TColumnHandler &handler)
{
    m_onAppend = handler;
    AppendToDicItem->setEnabled(bool(handler));
}

void TFormKlass::SetOnLoadFromExcel(const TSenderHandler &handler)
{
    // The menu item is not touched here; mnuWorkRegClick shows it when a handler is present.
    m_onLoadXls = handler;
}

void TFormKlass::SelectFromDictionary()
{
    if (m_onSelect)
        m_onSelect(KlassGrid->Column(KlassGrid->SelectedIndex()));
}

void TFormKlass::AppendToDictionary()
{
    if (m_onAppend)
        m_onAppend(KlassGrid->Column(KlassGrid->SelectedIndex()));
}

void TFormKlass::SortBy(const QString &fields)
{
    // Remembered even when the data set is closed and no sorting takes place.
    m_sortFields = fields;
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return;
    SortKeepingRow(ds, TransformSortFields(fields), [&] { AfterFilter(fields); });
    RefreshTitleButtons();
}

void TFormKlass::RefreshCopyBuffer()
{
    TDataSet *ds = DataSet();
    // Returning before the reset matters: once an insert has begun, the buffer must still hold the
    // row browsed last, because that is the row to copy.
    if (!ds || !ds->Active() || ds->State() != dsBrowse || ds->IsEmpty())
        return;
    // Cleared before reading, so a failed read cannot leave the values of another row.
    m_copyBuffer.reset();
    auto *table = qobject_cast<TcdsTable *>(ds);
    // With edits forbidden no copy can be needed, which saves one database query for each row the
    // user passes.
    if (table && IsEditAllowed())
        m_copyBuffer = FormKlassReadStoredRow(table);
}

void TFormKlass::ApplyCopyBuffer()
{
    TDataSet *ds = DataSet();
    // Values are written only while the data set accepts edits; otherwise the call does nothing.
    if (m_copyBuffer && ds && IsEditState(ds->State()))
        ApplyCopyBufferTo(ds, *m_copyBuffer);
}

void TFormKlass::ShowHintInStatusBar(const QString &hint)
{
    StatusBar->showMessage(hint);
}

// ---- published handlers ----

void TFormKlass::FormCreate()
{
    TDForm::FormCreate();
    SetScalable(true);
    SetSelectEnabled(true);
    // From here until FormDestroy, event() sends status tips to this window's own status bar.
    m_hintInstalled = true;
    SetClassifierGridColors(KlassGrid);
}

void TFormKlass::FormDestroy()
{
    m_copyBuffer.reset();
    m_hintInstalled = false;
    TDForm::FormDestroy();
}

void TFormKlass::FormActivate()
{
    if (m_rememberModes) {
        TData3Ini ini;
        const QString section = GetSectionName();
        // Without a saved entry the default of 1 opens the window with editing allowed, while full
        // information defaults to off.
        SetEditMode(ini.ReadInteger(section, QStringLiteral("MakeEditButton"), 1) == 1);
        SetFullInfo(ini.ReadInteger(section, QStringLiteral("mFullInfo"), 0) == 1);
    } else {
        SetEditMode(false);
        SetFullInfo(false);
    }
    RefreshSort();
    // RefreshSort does nothing for a closed data set or one that is not a TcdsTable, so the titles
    // are refreshed separately.
    RefreshTitleButtons();
    // an empty classifier says why the list is empty
    TDataSet *data = dsKlass->DataSet();
    LabelEmpty->setVisible(data && data->Active() && data->IsEmpty());
}

// The base class goes first and may change `key`, so the test for Enter uses what it left.
void TFormKlass::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    TDForm::FormKeyDown(key, shift);
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    if (KlassGrid->Editing())
        return; // the cell editor takes Enter
    QWidget *focus = QApplication::focusWidget();
    // In an editable combo box the focus can sit on the inner line edit, so descendants count as
    // the search box too.
    const bool inSearch = focus && (focus == ComboSearch || ComboSearch->isAncestorOf(focus));
    if (m_selectEnabled && !inSearch) {
        // Zero marks the key as handled. When selection is off, Enter passes through unchanged.
        key = 0;
        done(QDialog::Accepted);
    }
}

void TFormKlass::MakeEditButtonClick()
{
    SetEditMode(!IsEditAllowed());
}

void TFormKlass::mnuMakeEditClick()
{
    // Going through the button's action keeps one path for both controls, and a disabled button
    // blocks the menu item as well.
    MakeEditButton->trigger();
}

void TFormKlass::mFullInfoClick()
{
    SetFullInfo(!IsFullInfo());
}

void TFormKlass::mCopyModeClick()
{
    // Reads the state after the click, since this action is not switched back like the edit mode
    // items.
    SetCopyMode(mCopyMode->isChecked());
}

void TFormKlass::cbCopyModeClick()
{
    SetCopyMode(cbCopyMode->isChecked());
}

// Runs just before the submenu appears, so states that depend on handlers and modes are computed
// here and not tracked at each change.
void TFormKlass::mnuWorkRegClick()
{
    TDataSet *ds = DataSet();
    // The item's own state is part of the condition, so this line can only switch it off;
    // SetEditMode and dsKlassStateChange switch it on.
    mnuInsert->setEnabled(mnuInsert->isEnabled() && KlassGrid->DataSource() && ds && ds->State() != dsInsert);
    SelectItem->setEnabled(bool(m_onSelect));
    ReplaceItem->setEnabled(IsEditAllowed());
    mCopyMode->setEnabled(IsEditAllowed());
    mnuSelectOK->setEnabled(ButtonOK->isEnabled());
    mLoadXls->setVisible(bool(m_onLoadXls));
}

void TFormKlass::mnuInsertClick()
{
    // Insert changes the data set's state, and dsKlassStateChange then fills the new record when
    // copy mode is on.
    if (TDataSet *ds = KlassGrid->DataSet())
        ds->Insert();
}

void TFormKlass::mnuDeleteClick()
{
    ClassifierDeleteRows(KlassGrid, DataSet());
}

void TFormKlass::ReplaceItemClick()
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    // An empty data set has no row to mark.
    const TBookmark mark = ds->IsEmpty() ? TBookmark{} : ds->GetBookmark();
    ds->DisableControls();
    // Shared by the normal and the exception path, because each DisableControls needs its
    // EnableControls or the grid would stay frozen. The mark is checked first, as the replacement
    // may have made it invalid.
    const auto back = [&] {
        if (!ds->IsEmpty() && ds->BookmarkValid(mark))
            ds->GotoBookmark(mark);
        ds->EnableControls();
    };
    try {
        // Replacing is offered for TcdsTable data only; with another data set the command just
        // restores the view.
        if (qobject_cast<TcdsTable *>(ds))
            ReplaceInDataset(ds, KlassGrid->SelectedField(), false);
    } catch (...) {
        back();
        throw;
    }
    back();
}

void TFormKlass::SelectItemClick()
{
    SelectFromDictionary();
}

void TFormKlass::PopupSelectItemClick()
{
    SelectFromDictionary();
}

void TFormKlass::AppendToDicItemClick()
{
    AppendToDictionary();
}

void TFormKlass::mLoadXlsClick(QObject *sender)
{
    if (m_onLoadXls)
        m_onLoadXls(sender);
}

void TFormKlass::ButtonOKClick()
{
    done(QDialog::Accepted);
}

void TFormKlass::ButtonCancelClick()
{
    done(QDialog::Rejected);
}

void TFormKlass::SearchButtonClick(QObject *sender)
{
    // The third argument is true for the two "continue" actions; ButtonSearchFirst gives false, a
    // search from the beginning.
    ClassifierSearch(KlassGrid, ComboSearch, sender == SearchButton || sender == mnuSearchNext, true);
}

void TFormKlass::mnuSearchFirstClick()
{
    // With nothing to search for, the command leads the user to the search box instead.
    if (!ComboSearch->currentText().isEmpty())
        ButtonSearchFirst->trigger();
    else
        ComboSearch->setFocus();
}

// Sets `key` to 0 for what it handles, which makes eventFilter swallow the event. Enter on an
// empty box is left alone.
void TFormKlass::ComboSearchKeyDown(int &key, Qt::KeyboardModifiers)
{
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ComboSearch->currentText().isEmpty()) {
        mnuSearchFirst->trigger();
        key = 0;
    } else if (key == Qt::Key_Down) {
        // Down is swallowed even when the grid is hidden, so it never steps through the search
        // history of a closed list.
        key = 0;
        if (KlassGrid->isVisible())
            KlassGrid->setFocus();
    }
}

// Without Ctrl, F3 and F4 call the dictionary and `key` stays set, so the grid sees them too. With
// Ctrl, the key is swallowed at the end whether or not a case matched.
void TFormKlass::KlassGridKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (!(shift & Qt::ControlModifier)) {
        // an ellipsis button of the column would take F3/F4 first; the grid has none
        if (key == Qt::Key_F3 || key == Qt::Key_F4)
            SelectFromDictionary();
        return;
    }
    TDataSet *ds = DataSet();
    switch (key) {
    case Qt::Key_End:
        if (ds && ds->Active())
            ds->Last();
        break;
    case Qt::Key_Home:
        if (ds && ds->Active())
            ds->First();
        break;
    case Qt::Key_Delete:
        // Checked before asking, since a disabled action would ignore the trigger and the question
        // would be pointless.
        if (mnuDelete->isVisible() && mnuDelete->isEnabled()) {
            // The marks only choose the wording here; the deletion itself receives the grid.
            const bool marked = !KlassGrid->SelectedRecNos().isEmpty();
            if (AskYesNo(marked ? QStringLiteral("Удалить все помеченные записи?")
                                : QStringLiteral("Удалить запись?")))
                mnuDelete->trigger();
        }
        break;
    case Qt::Key_F:
        mnuSearchFirst->trigger();
        break;
    case Qt::Key_G:
        SearchButton->trigger();
        break;
    default:
        break;
    }
    key = 0;
}

void TFormKlass::KlassGridKeyPress(QChar &key)
{
    // Control characters such as Enter, Tab and Backspace sort below the space, so they and the
    // space stay with the grid. With edits allowed, typing belongs to the cell editor.
    if (IsEditAllowed() || key <= QLatin1Char(' '))
        return;
    ComboSearch->setFocus();
    // The typed character replaces the old search text and the cursor goes behind it, so typing
    // "а" and then "б" gives "аб".
    ComboSearch->setEditText(QString(key));
    ComboSearch->lineEdit()->setCursorPosition(1);
    // A null character tells eventFilter that the key has been used.
    key = QChar();
}

// Reached only while the grid is read-only and no cell is being edited, as eventFilter checks
// both.
void TFormKlass::KlassGridDblClick()
{
    if (m_selectEnabled)
        ButtonOK->trigger();
    else
        SelectFromDictionary();
}

void TFormKlass::KlassGridTitleBtnClick(TColumnEh *column)
{
    TField *field = column ? column->Field() : nullptr;
    if (!qobject_cast<TcdsTable *>(DataSet()) || !field || !IsSortableColumn(column))
        return;
    // A lookup column shows a value from another data set, so the sort uses its key: a column that
    // looks up a name by KIND_ID sorts by KIND_ID.
    SortBy(field->FieldKind() == fkLookup ? field->KeyFields : field->FieldName());
}

// `column` must not be null. Unsorted columns are reset explicitly, otherwise the red title of the
// previous sort would remain; an invalid QColor stands for the default colour.
void TFormKlass::KlassGridGetBtnParams(TColumnEh *column)
{
    TField *field = column->Field();
    auto *table = field ? qobject_cast<TcdsTable *>(field->DataSet()) : nullptr;
    const bool sorted = table && table->IndexFieldCount() > 0 && IsSortColumn(column);
    column->SetTitleFont(sorted ? QColor(Qt::red) : QColor(), 0);
    column->SetSortMarker(sorted ? smDownEh : smNoneEh);
}

void TFormKlass::RefreshTitleButtons()
{
    for (int i = 0; i < KlassGrid->ColumnCount(); ++i)
        KlassGridGetBtnParams(KlassGrid->Column(i));
}

void TFormKlass::dsKlassDataChange(TField *field)
{
    // A null field means that the row or the whole data set changed; a single edited field leaves
    // the stored row as it was.
    if (!field)
        RefreshCopyBuffer();
}

void TFormKlass::dsKlassStateChange()
{
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    // Blocks a second insert while one is already in progress.
    mnuInsert->setEnabled(IsEditAllowed() && ds->State() != dsInsert);
    if (ds->State() == dsBrowse)
        RefreshCopyBuffer();
    else if (ds->State() == dsInsert && m_copyMode)
        ApplyCopyBuffer();
}

// ---- the saved state ----

void TFormKlass::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    SaveClassifierState(ini, section, KlassGrid, ComboSearch, m_copyMode);
    // Written as 1 or 0 under the same names that FormActivate reads when the window is shown.
    if (m_rememberModes) {
        ini.WriteInteger(section, QStringLiteral("MakeEditButton"), IsEditAllowed() ? 1 : 0);
        ini.WriteInteger(section, QStringLiteral("mFullInfo"), IsFullInfo() ? 1 : 0);
    }
}

void TFormKlass::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    // The loader returns the saved copy mode, and SetCopyMode passes it to both controls. Edit and
    // full-info modes wait for FormActivate.
    SetCopyMode(LoadClassifierState(ini, section, KlassGrid, ComboSearch));
}

// ---- events ----

void TFormKlass::showEvent(QShowEvent *event)
{
    TDForm::showEvent(event);
    // A spontaneous show comes from the window system, for example on restoring a minimized
    // window; activating again would throw away the modes chosen since.
    if (!event->spontaneous())
        FormActivate();
}

bool TFormKlass::event(QEvent *event)
{
    // Returning true ends the event here, so the tip does not travel on to a parent window. Before
    // FormCreate and after FormDestroy the base class handles it.
    if (event->type() == QEvent::StatusTip && m_hintInstalled) {
        ShowHintInStatusBar(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return TDForm::event(event);
}

bool TFormKlass::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // The handlers get a copy they can set to 0, the sign that the event must go no further.
        int key = keyEvent->key();
        if (watched == KlassGrid) {
            KlassGridKeyDown(key, keyEvent->modifiers());
            if (key == 0)
                return true;
            const QString text = keyEvent->text();
            // Only a key that yields exactly one character can start a search; Ctrl combinations
            // are excluded.
            if (text.size() == 1 && !(keyEvent->modifiers() & Qt::ControlModifier)) {
                QChar c = text.at(0);
                KlassGridKeyPress(c);
                return c.isNull();
            }
            return false;
        }
        if (watched == ComboSearch || watched == ComboSearch->lineEdit()) {
            if (key == Qt::Key_Down && ComboSearch->view()->isVisible())
                return false; // the open list moves
            ComboSearchKeyDown(key, keyEvent->modifiers());
            return key == 0;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == KlassGrid->viewport() &&
               !KlassGrid->Editing() && KlassGrid->GridReadOnly()) {
        KlassGridDblClick();
        return true;
    }
    return TDForm::eventFilter(watched, event);
}
