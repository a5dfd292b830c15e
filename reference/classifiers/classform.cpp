// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/classform.h"

#include "data/client/cdstable.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/replacedlg.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/editmenu_func.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QStatusTipEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Provides the window for browsing a classifier, picking a row and editing it, together with the
// helpers it is built from. The data set reaches the grid through DataSource, whose callbacks also
// keep a copy of the last browsed row and pour it into a new record in copy mode. Sorting runs
// from SortBy through TransformSortFields and SortKeepingRow to AfterSort and the title markers.
// The index order found at construction is put back by the destructor. Edit mode and copy mode
// live in the checked state of paired menu and toolbar actions, so they must be changed through
// SetEditMode and SetCopyMode.
const QString ClassFormSearchHint =
    QStringLiteral("Строка поиска (для поиска нескольких значений пользуйтесь знаком \"+\")");

// The key values (TcdsTable) or the bookmark of the current row, and back.
struct ClassFormRowMark
{
    // Only one of key and bookmark is filled, and byKey tells which.
    QVariant key;
    TBookmark bookmark{};
    bool byKey = false;
};

// A key finds the row by its contents, so it still works after the order has changed; the bookmark
// serves data sets that have no key fields to offer.
ClassFormRowMark ClassFormMarkRow(TDataSet *dataSet)
{
    ClassFormRowMark mark;
    // An empty data set gives a mark with byKey false and a default bookmark, which
    // ClassFormGoToRow checks for validity before using.
    if (dataSet->IsEmpty())
        return mark;
    if (auto *table = qobject_cast<TcdsTable *>(dataSet); table && !table->KeyFields().isEmpty()) {
        mark.key = table->GetKeyValues();
        mark.byKey = true;
    } else {
        mark.bookmark = dataSet->GetBookmark();
    }
    return mark;
}

void ClassFormGoToRow(TDataSet *dataSet, const ClassFormRowMark &mark)
{
    // byKey is set only after the cast to TcdsTable has succeeded, so the mark must go back to the
    // same data set it was taken from.
    if (mark.byKey)
        static_cast<TcdsTable *>(dataSet)->LocateKey(mark.key);
    else if (dataSet->BookmarkValid(mark.bookmark))
        dataSet->GotoBookmark(mark.bookmark);
}

// Runs `work` with the data set's controls disabled, back on the remembered
// row afterwards; the controls come back also when `work` fails.
void ClassFormKeepingRow(TDataSet *dataSet, const std::function<void()> &work)
{
    dataSet->DisableControls();
    try {
        const ClassFormRowMark mark = ClassFormMarkRow(dataSet);
        work();
        ClassFormGoToRow(dataSet, mark);
    } catch (...) {
        // Every DisableControls needs its EnableControls on this path too. The row is not restored
        // after a failure, and the exception goes on to the caller.
        dataSet->EnableControls();
        throw;
    }
    dataSet->EnableControls();
}

} // namespace

// Tells the long text and binary types, which ClassifierSortableField keeps out of sorting.
bool ClassifierMemoField(const TField *field)
{
    switch (field->DataType()) {
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
    case ftBlob:
    case ftGraphic:
        return true;
    default:
        return false;
    }
}

// Assigning a callable here makes RunReferenceDialog call it instead of the modal exec; an empty
// one brings exec back. The reference is to one object shared by the whole process.
std::function<int(QDialog *)> &ReferenceDialogRunner()
{
    static std::function<int(QDialog *)> s_runner;
    return s_runner;
}

int RunReferenceDialog(QDialog *dialog)
{
    // Construct comes first on both routes, so a replacement runner also receives a constructed
    // form.
    if (auto *form = qobject_cast<TDForm *>(dialog))
        form->Construct();
    if (ReferenceDialogRunner())
        return ReferenceDialogRunner()(dialog);
    return dialog->exec();
}

// Fills the gaps of a record being edited or inserted and overwrites nothing. With CODE=10 and
// NAME=A in the buffer and CODE already set in the new record, only NAME is copied. Fields are
// matched by name, so pairs unknown to this data set are skipped.
void ApplyCopyBufferTo(TDataSet *dataSet, const TCopyBuffer &buffer)
{
    if (!dataSet || !IsEditState(dataSet->State()))
        return;
    for (const auto &pair : buffer) {
        TField *field = dataSet->FindField(pair.first);
        if (!field || pair.second.isEmpty() || !field->IsNull() || field->ReadOnly() ||
            field->FieldKind() != fkData)
            continue;
        field->SetAsString(pair.second);
    }
}

// Puts the text at the head of the search history, then looks for it in the grid. The history is
// updated before the search, so a text that is not found is remembered as well. An empty text
// returns false without a message and puts the cursor in the box.
bool ClassifierSearch(TZRNGrid *grid, QComboBox *box, bool fromCurrent, bool inform)
{
    const QString text = box->currentText();
    if (text.isEmpty()) {
        box->setFocus();
        return false;
    }
    QStringList items;
    // Leaving out the old copy makes a repeated text move to the front: with A, B, C in the list,
    // searching for B gives B, A, C.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) != text)
            items << box->itemText(i);
    items.prepend(text);
    while (items.size() > ClassifierSearchHistory)
        items.removeLast();
    // Clearing the box also loses the typed text; selecting item 0 shows it again.
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(0);
    if (FindInGrid(grid, text, fromCurrent)) {
        grid->setFocus();
        return true;
    }
    if (inform)
        ShowInfoMsg(QStringLiteral("Строка не найдена..."));
    else
        ShowWarningMsg(QStringLiteral("Строка не найдена..."));
    return false;
}

// Joins the names with semicolons, as in "CODE;NAME", the form in which SortKeepingRow takes them,
// so the result can be passed straight back to it.
QString CurrentIndexFields(TDataSet *dataSet)
{
    QStringList names;
    for (int i = 0; i < dataSet->IndexFieldCount(); ++i)
        names << dataSet->IndexFields(i)->FieldName();
    return names.join(QLatin1Char(';'));
}

void SortKeepingRow(TDataSet *dataSet, const QString &indexFields, const std::function<void()> &after)
{
    ClassFormKeepingRow(dataSet, [&] {
        // A range is expressed in the fields of the current index, so it is dropped before the
        // index changes.
        dataSet->CancelRange();
        if (auto *table = qobject_cast<TcdsTable *>(dataSet))
            table->SetTableIndexFields(indexFields);
        else
            dataSet->SetIndexFieldNames(indexFields);
        // Runs in the new order, with controls still disabled and before the old row is looked up
        // again, so whatever it does to the position is undone afterwards.
        if (after)
            after();
    });
}

// A null field is refused, and so are calculated and lookup fields, since only fkData passes.
bool ClassifierSortableField(TField *field)
{
    return field && !ClassifierMemoField(field) && field->FieldKind() == fkData;
}

void SaveClassifierState(TZRNIniFile &ini, const QString &section, TDBGridEh *grid, QComboBox *search,
                         bool copyMode)
{
    SaveGridLayoutTo(ini, section, grid);
    QStringList items;
    for (int i = 0; i < search->count(); ++i)
        items << search->itemText(i);
    ini.WriteStrings(section, QStringLiteral("ComboSearch"), ClassifierSearchHistory, items);
    ini.WriteBool(section, QStringLiteral("COPYMODE"), copyMode);
}

bool LoadClassifierState(TZRNIniFile &ini, const QString &section, TDBGridEh *grid, QComboBox *search)
{
    // The layout, the history and the copy mode share one section, so this must read the same
    // names that SaveClassifierState writes.
    LoadGridLayoutFrom(ini, section, grid, 23);
    QStringList items;
    ini.ReadStrings(section, QStringLiteral("ComboSearch"), items);
    search->clear();
    search->addItems(items);
    // Filling an empty combo box selects its first item; this blanks the edit line so that no old
    // search text appears on opening.
    search->setEditText(QString());
    // The copy mode is returned and not applied, because this function knows only the grid and the
    // search box.
    return ini.ReadBool(section, QStringLiteral("COPYMODE"), false);
}

void SetClassifierGridColors(TDBGridEh *grid)
{
    const QColor color(255, 255, 225);
    grid->SetColor(color);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, color);
    palette.setColor(QPalette::AlternateBase, LightenColor(color, 50));
    grid->setPalette(palette);
    grid->setAlternatingRowColors(true);
    // Only the columns present now get the colour; columns created later need another call.
    for (int i = 0; i < grid->ColumnCount(); ++i)
        grid->Column(i)->SetColor(color);
}

// Deletes the selected rows or, when none is selected, the current one. It asks for no
// confirmation.
void ClassifierDeleteRows(TDBGridEh *grid, TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return;
    QList<int> rows = grid->SelectedRecNos();
    if (rows.isEmpty()) {
        dataSet->Delete();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dataSet->DisableControls();
    try {
        // Going from the highest number down keeps the remaining numbers valid: of rows 2, 5 and
        // 7, deleting 7 first leaves 2 and 5 in place, while deleting 2 first would turn 5 into 4.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int row : std::as_const(rows)) {
            dataSet->SetRecNo(row);
            dataSet->Delete();
        }
    } catch (...) {
        // Rows deleted before the failure stay deleted. The controls and the cursor are restored,
        // but the selection is reset only on success.
        dataSet->EnableControls();
        QApplication::restoreOverrideCursor();
        throw;
    }
    dataSet->EnableControls();
    QApplication::restoreOverrideCursor();
    grid->ResetSelection();
}

// ---- TClassForm ----

TClassForm::TClassForm(QWidget *owner, TDataSet *dataSet) : TDForm(owner), m_dataSet(dataSet)
{
    setObjectName(QStringLiteral("ClassForm"));
    SetScalable(true);
    SetKeyPreview(true);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (auto *table = qobject_cast<TcdsTable *>(dataSet))
        setWindowTitle(table->Fullname);

    KlassMenu = new QMenuBar(this);
    KlassMenu->setObjectName(QStringLiteral("KlassMenu"));
    QMenu *actions = KlassMenu->addMenu(QStringLiteral("Действия"));
    mmiMainMenu = actions->addMenu(QStringLiteral("Режимы работы"));
    mmiMainMenu->setObjectName(QStringLiteral("mmiMainMenu"));
    mmiFindFirst = makeAction(QStringLiteral("mmiFindFirst"), QStringLiteral("Поиск"));
    mmiFindNext = makeAction(QStringLiteral("mmiFindNext"), QStringLiteral("Продолжить поиск..."));
    mmiInsert = makeAction(QStringLiteral("mmiInsert"), QStringLiteral("Добавить запись"));
    mmiDelete = makeAction(QStringLiteral("mmiDelete"), QStringLiteral("Удалить запись"));
    mmiReplace = makeAction(QStringLiteral("mmiReplace"), QStringLiteral("Поиск и замена..."));
    mmiFullInfo = makeAction(QStringLiteral("mmiFullInfo"), QStringLiteral("Полная информация"));
    mmiEditMode = makeAction(QStringLiteral("mmiEditMode"), QStringLiteral("Изменения разрешены"), true);
    mmiCopyMode = makeAction(QStringLiteral("mmiCopyMode"), QStringLiteral("Режим копирования"), true);
    mmiCopyMode->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    mmiInsert->setEnabled(false);
    mmiDelete->setEnabled(false);
    mmiMainMenu->addAction(mmiFindFirst);
    mmiMainMenu->addAction(mmiFindNext);
    mmiMainMenu->addSeparator();
    mmiMainMenu->addAction(mmiInsert);
    mmiMainMenu->addAction(mmiDelete);
    mmiMainMenu->addAction(mmiReplace);
    mmiMainMenu->addSeparator();
    mmiMainMenu->addAction(mmiFullInfo);
    mmiMainMenu->addAction(mmiEditMode);
    mmiMainMenu->addAction(mmiCopyMode);

    ToolPanel = new QToolBar(QStringLiteral("Панель инструментов"), this);
    ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    tbiFullInfo = makeAction(QStringLiteral("tbiFullInfo"), QStringLiteral("Полная информация"));
    tbiEditMode = makeAction(QStringLiteral("tbiEditMode"), QStringLiteral("Разрешить изменения"), true);
    tbiCopyMode = makeAction(QStringLiteral("tbiCopyMode"), QStringLiteral("Режим копирования"), true);
    tbiFindFirst = makeAction(QStringLiteral("tbiFindFirst"), QStringLiteral("Поиск с начала"));
    tbiFindNext = makeAction(QStringLiteral("tbiFindNext"), QStringLiteral("Поиск с текущего места"));
    tbiOK = makeAction(QStringLiteral("tbiOK"), QStringLiteral("Выбор"));
    tbiCancel = makeAction(QStringLiteral("tbiCancel"), QStringLiteral("Отмена"));
    ToolPanel->addAction(tbiFullInfo);
    ToolPanel->addAction(tbiEditMode);
    ToolPanel->addAction(tbiCopyMode);
    ToolPanel->addSeparator();
    auto *label = new QLabel(QStringLiteral("Поиск:"), ToolPanel);
    label->setObjectName(QStringLiteral("LabelSearch"));
    ToolPanel->addWidget(label);
    ComboSearch = new QComboBox(ToolPanel);
    ComboSearch->setObjectName(QStringLiteral("ComboSearch"));
    ComboSearch->setEditable(true);
    // Completion would alter the text while it is typed, and automatic insertion would compete
    // with ClassifierSearch, which orders the history itself.
    ComboSearch->setCompleter(nullptr);
    ComboSearch->setInsertPolicy(QComboBox::NoInsert);
    ComboSearch->setMinimumWidth(180);
    ComboSearch->setToolTip(ClassFormSearchHint);
    ComboSearch->setStatusTip(ClassFormSearchHint);
    // The inner line edit receives the typed keys, not the combo box, so the filter goes there.
    ComboSearch->lineEdit()->installEventFilter(this);
    ToolPanel->addWidget(ComboSearch);
    ToolPanel->addSeparator();
    ToolPanel->addAction(tbiFindFirst);
    ToolPanel->addAction(tbiFindNext);
    ToolPanel->addAction(tbiOK);
    ToolPanel->addAction(tbiCancel);

    DataSource = new TDataSource(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    DataSource->SetDataSet(dataSet);
    // Both callbacks capture this form, which is why the destructor clears them.
    DataSource->OnDataChange = [this](TDataSource *, TField *field) { DataSourceDataChange(field); };
    DataSource->OnStateChange = [this](TDataSource *) { DataSourceStateChange(); };

    DetailsSplitter = new QSplitter(Qt::Vertical, this);
    DetailsSplitter->setObjectName(QStringLiteral("DetailsSplitter"));
    ClassGrid = new TZRNGrid(DetailsSplitter);
    ClassGrid->setObjectName(QStringLiteral("ClassGrid"));
    ClassGrid->SetGridReadOnly(true);
    ClassGrid->SetMultiSelect(true);
    ClassGrid->SetDataSource(DataSource);
    ClassGrid->installEventFilter(this);
    // Mouse events arrive at the viewport and key events at the grid, so eventFilter has to watch
    // both.
    ClassGrid->viewport()->installEventFilter(this);
    ClassGrid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) { ClassGridTitleBtnClick(column); };
    ContextMenu = new QMenu(this);
    ContextMenu->setObjectName(QStringLiteral("ContextMenu"));
    ClassGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ClassGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { ContextMenu->popup(ClassGrid->viewport()->mapToGlobal(pos)); });
    DetailsPanel = new QWidget(DetailsSplitter);
    DetailsPanel->setObjectName(QStringLiteral("DetailsPanel"));
    DetailsSplitter->setStretchFactor(0, 4);
    DetailsSplitter->setStretchFactor(1, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(KlassMenu);
    layout->addWidget(ToolPanel);
    layout->addWidget(DetailsSplitter, 1);
    layout->addWidget(StatusBar);
    resize(640, 480);

    connect(tbiOK, &QAction::triggered, this, [this] { tbiOKClick(); });
    connect(tbiCancel, &QAction::triggered, this, [this] { tbiCancelClick(); });
    // the checkable actions have switched themselves when they fire
    for (QAction *a : {tbiEditMode, mmiEditMode})
        connect(a, &QAction::triggered, this, [this, a] { SetEditMode(a->isChecked()); });
    for (QAction *a : {tbiCopyMode, mmiCopyMode})
        connect(a, &QAction::triggered, this, [this, a] { SetCopyMode(a->isChecked()); });
    for (QAction *a : {tbiFullInfo, mmiFullInfo})
        connect(a, &QAction::triggered, this, [this] { ShowFullInfo(); });
    for (QAction *a : {tbiFindFirst, tbiFindNext, mmiFindFirst, mmiFindNext})
        connect(a, &QAction::triggered, this, [this, a] { tbiFindFirstClick(a); });
    connect(mmiMainMenu, &QMenu::aboutToShow, this, [this] { mmiMainMenuClick(); });
    connect(mmiInsert, &QAction::triggered, this, [this] { mmiInsertClick(); });
    connect(mmiDelete, &QAction::triggered, this, [this] { mmiDeleteClick(); });
    connect(mmiReplace, &QAction::triggered, this, [this] { mmiReplaceClick(); });
    // activated comes only from the user's choice, so the refill of the box inside
    // ClassifierSearch does not start another search. A text picked from the history is searched
    // for at once.
    connect(ComboSearch, &QComboBox::activated, this, [this] {
        if (!ComboSearch->currentText().isEmpty())
            tbiFindFirst->trigger();
    });

    // Must be read before the first sort, as the destructor compares with it and returns to it.
    if (dataSet)
        m_savedIndexFields = dataSet->IndexFieldNames();
    // The window starts as a picker, with OK and Cancel shown, no full information commands and a
    // read-only grid. Calls made from a constructor run this class's own versions, even where a
    // derived class has others.
    SetViewMode(false);
    SetFullInfoVisible(false);
    SetEditMode(false);
    SetupColors();
    SetupColumns();
    InsertEditMenuItems(this, ContextMenu, false);
}

TClassForm::~TClassForm()
{
    storeState();
    // Detached before the data set is touched, so that Cancel and the sort below do not call into
    // a form that is being destroyed.
    DataSource->OnDataChange = nullptr;
    DataSource->OnStateChange = nullptr;
    if (m_dataSet && m_dataSet->Active() && CurrentIndexFields(m_dataSet) != m_savedIndexFields) {
        try {
            // A record still being edited is cancelled, not posted, because the order is about to
            // change and nobody is asked at this point.
            if (IsEditState(m_dataSet->State()))
                m_dataSet->Cancel();
            SortKeepingRow(m_dataSet, m_savedIndexFields, {});
        } catch (...) {
            // the window goes anyway; the table keeps the user's order
        }
    }
}

// The form owns the action. The caption doubles as the status tip, which event() passes to
// StatusBar.
QAction *TClassForm::makeAction(const QString &name, const QString &text, bool checkable)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setCheckable(checkable);
    action->setStatusTip(text);
    return action;
}

void TClassForm::SetEditMode(bool on)
{
    // A pending record is settled before the grid turns read-only: yes posts it, any other answer
    // discards it.
    if (!on && m_dataSet && (IsEditState(m_dataSet->State()) || m_dataSet->State() == dsSetKey)) {
        if (AskYesNo(QStringLiteral("Записать изменения")))
            m_dataSet->Post();
        else
            m_dataSet->Cancel();
    }
    // setChecked does not emit triggered, so bringing both actions into line does not call this
    // method again.
    tbiEditMode->setChecked(on);
    tbiEditMode->setToolTip(on ? QStringLiteral("Запретить изменения")
                               : QStringLiteral("Разрешить изменения"));
    mmiEditMode->setChecked(on);
    ClassGrid->SetGridReadOnly(!on);
    // The copy actions are only disabled and keep their check mark, so copy mode is still set when
    // editing is allowed again.
    for (QAction *a : {mmiInsert, mmiDelete, tbiCopyMode, mmiCopyMode})
        a->setEnabled(on);
}

// Asked by tbiOKClick before closing; a false answer keeps the window open.
bool TClassForm::CanSelect()
{
    return true;
}

bool TClassForm::AutoFitColumns()
{
    return false;
}

// Turns the requested fields into the index that is really set. SortBy still stores the
// untransformed text and passes it to AfterSort.
QString TClassForm::TransformSortFields(const QString &fields)
{
    return fields;
}

bool TClassForm::IsSortColumn(TColumnEh *column)
{
    // Only the leading index field counts: with an index of CODE;NAME the CODE column is marked
    // and NAME is not.
    return m_dataSet && m_dataSet->IndexFieldCount() > 0 && column->Field() &&
           column->Field() == m_dataSet->IndexFields(0);
}

bool TClassForm::IsSortableColumn(TColumnEh *column)
{
    return ClassifierSortableField(column->Field());
}

// Does nothing here, and the constructor keeps the two commands that call it hidden.
void TClassForm::ShowFullInfo() {}

void TClassForm::SetupColumns() {}

void TClassForm::SetupColors()
{
    SetClassifierGridColors(ClassGrid);
}

// Applies the current order again, which also cancels a range, runs AfterSort and redraws the
// title markers. A closed data set is left alone.
void TClassForm::RefreshSort()
{
    if (m_dataSet && m_dataSet->Active())
        SortBy(CurrentIndexFields(m_dataSet));
}

void TClassForm::AfterSort(const QString &) {}

void TClassForm::SetViewMode(bool on)
{
    tbiOK->setVisible(!on);
    tbiCancel->setVisible(!on);
}

bool TClassForm::IsViewMode() const
{
    // The action's own visible flag serves as the mode, so the answer is right even before the
    // window is on screen.
    return !tbiOK->isVisible();
}

void TClassForm::SetFullInfoVisible(bool on)
{
    tbiFullInfo->setVisible(on);
    mmiFullInfo->setVisible(on);
}

bool TClassForm::IsEditAllowed() const
{
    return tbiEditMode->isChecked();
}

bool TClassForm::IsCopyMode() const
{
    return tbiCopyMode->isChecked();
}

void TClassForm::SetCopyMode(bool on)
{
    tbiCopyMode->setChecked(on);
    mmiCopyMode->setChecked(on);
}

void TClassForm::SortBy(const QString &fields)
{
    // Remembered even without a data set, when nothing can be sorted.
    m_sortFields = fields;
    if (!m_dataSet)
        return;
    SortKeepingRow(m_dataSet, TransformSortFields(fields), [&] { AfterSort(fields); });
    UpdateTitleMarkers();
}

void TClassForm::FormActivate()
{
    // Set before sorting; showEvent checks it so that later shows don't activate the form again.
    m_activated = true;
    RefreshSort();
}

void TClassForm::tbiOKClick()
{
    if (CanSelect())
        done(QDialog::Accepted);
}

void TClassForm::tbiCancelClick()
{
    done(QDialog::Rejected);
}

void TClassForm::tbiEditModeClick()
{
    // Starts from the present state and flips it, whereas the handlers connected in the
    // constructor pass on the state a click has already set.
    SetEditMode(!IsEditAllowed());
}

void TClassForm::tbiCopyModeClick()
{
    SetCopyMode(!IsCopyMode());
}

void TClassForm::tbiFindFirstClick(QObject *sender)
{
    // The two "next" actions search from the current row and the other two from the beginning, so
    // the sender decides.
    ClassifierSearch(ClassGrid, ComboSearch, sender == tbiFindNext || sender == mmiFindNext);
}

void TClassForm::mmiMainMenuClick()
{
    mmiInsert->setEnabled(mmiInsert->isEnabled() && m_dataSet && m_dataSet->State() != dsInsert);
    // SetEditMode leaves Replace alone, so its state is brought up to date whenever the menu
    // opens.
    mmiReplace->setEnabled(IsEditAllowed());
    mmiCopyMode->setEnabled(IsEditAllowed());
}

void TClassForm::mmiInsertClick()
{
    if (m_dataSet)
        m_dataSet->Insert();
}

void TClassForm::mmiDeleteClick()
{
    ClassifierDeleteRows(ClassGrid, m_dataSet);
}

void TClassForm::mmiReplaceClick()
{
    if (!m_dataSet)
        return;
    TField *field = ClassGrid->SelectedField();
    // The user returns to the same row afterwards, and the grid stays quiet while values are
    // replaced.
    ClassFormKeepingRow(m_dataSet, [&] { ReplaceInDataset(m_dataSet, field, false); });
}

void TClassForm::ClassGridDblClick()
{
    // A double click acts as OK, except in view mode with a FieldHandler, which then receives the
    // grid and the selected field.
    if (!IsViewMode() || !FieldHandler) {
        tbiOK->trigger();
        return;
    }
    FieldHandler(ClassGrid, ClassGrid->SelectedField());
}

void TClassForm::ClassGridTitleBtnClick(TColumnEh *column)
{
    TField *field = column ? column->Field() : nullptr;
    if (!field || !IsSortableColumn(column))
        return;
    // A lookup field is sorted by its KeyFields, the stored fields behind the displayed value.
    // IsSortableColumn as written here lets only fkData through, so that branch needs a version
    // that accepts lookups.
    SortBy(field->FieldKind() == fkLookup ? field->KeyFields : field->FieldName());
}

void TClassForm::UpdateTitleMarkers()
{
    // All columns are visited, so the mark of the previously sorted one is removed as well.
    for (int i = 0; i < ClassGrid->ColumnCount(); ++i) {
        TColumnEh *column = ClassGrid->Column(i);
        const bool sorted = m_dataSet && m_dataSet->IndexFieldCount() > 0 && IsSortColumn(column);
        column->SetTitleFont(sorted ? QColor(Qt::red) : QColor(), 0);
        column->SetSortMarker(sorted ? smDownEh : smNoneEh);
    }
}

void TClassForm::RefreshCopyBuffer()
{
    // Outside browsing the buffer must stay as it is: when an insert begins from a row with
    // CODE=10, the 10 is still here for ApplyCopyBufferTo.
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->State() != dsBrowse || m_dataSet->IsEmpty())
        return;
    m_copyBuffer.clear();
    for (int i = 0; i < m_dataSet->FieldCount(); ++i) {
        TField *f = m_dataSet->Fields(i);
        // A null is kept as an empty string, which ApplyCopyBufferTo skips, so it stays null in
        // the new record.
        m_copyBuffer.append({f->FieldName(), f->IsNull() ? QString() : f->AsString()});
    }
}

void TClassForm::DataSourceDataChange(TField *field)
{
    // A call without a field means the record as a whole changed, such as after a move to another
    // row; edits of a single field don't refresh the buffer.
    if (!field)
        RefreshCopyBuffer();
}

void TClassForm::DataSourceStateChange()
{
    if (!m_dataSet)
        return;
    // Returning to browsing takes in the row as it now stands, while entering an insert in copy
    // mode fills the new record from the buffer.
    if (m_dataSet->State() == dsBrowse)
        RefreshCopyBuffer();
    else if (m_dataSet->State() == dsInsert && IsCopyMode())
        ApplyCopyBufferTo(m_dataSet, m_copyBuffer);
}

void TClassForm::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // The base class goes first and key is passed by reference, so a key it sets to 0 matches
    // nothing below.
    TDForm::FormKeyDown(key, shift);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (ClassGrid->Editing())
            return; // the cell editor takes Enter
        QWidget *focus = QApplication::focusWidget();
        // Enter typed in the search box, including its inner line edit, means a search and must
        // not choose a row.
        const bool inSearch = focus && (focus == ComboSearch || ComboSearch->isAncestorOf(focus));
        if (!IsViewMode() && !inSearch) {
            tbiOKClick();
            // Zero marks the key as used.
            key = 0;
        }
    } else if (key == Qt::Key_F4 && shift == Qt::NoModifier) {
        if (FieldHandler && ClassGrid->SelectedField()) {
            FieldHandler(ClassGrid, ClassGrid->SelectedField());
            key = 0;
        }
    }
}

void TClassForm::InitForm()
{
    TDForm::InitForm();
    ClassGrid->SetAutoFitColWidths(AutoFitColumns());
}

void TClassForm::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    SaveClassifierState(ini, section, ClassGrid, ComboSearch, IsCopyMode());
    // Written as 1 or 0; LoadPlacement treats any value but 1, and a missing entry, as editing
    // forbidden.
    ini.WriteInteger(section, QStringLiteral("EDITMODE"), IsEditAllowed() ? 1 : 0);
}

void TClassForm::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    const bool copyMode = LoadClassifierState(ini, section, ClassGrid, ComboSearch);
    // Goes through SetEditMode so that the grid and the actions agree with the stored value.
    SetEditMode(ini.ReadInteger(section, QStringLiteral("EDITMODE"), 0) == 1);
    SetCopyMode(copyMode);
}

void TClassForm::showEvent(QShowEvent *event)
{
    TDForm::showEvent(event);
    if (!m_activated)
        FormActivate();
}

bool TClassForm::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        // The empty tip sent when the pointer leaves an action clears the message. Returning true
        // keeps the tip from travelling on to the parent window.
        StatusBar->showMessage(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return TDForm::event(event);
}

// True means the grid does not see the key.
bool TClassForm::gridKeyPress(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_F) {
            mmiFindFirst->trigger();
            return false; // the grid sees Ctrl+F as well
        }
        if (event->key() == Qt::Key_G) {
            mmiFindNext->trigger();
            return true;
        }
        return false;
    }
    const QString text = event->text();
    // While the grid is read-only, a printable character starts a search text. Space and control
    // characters such as Tab or Escape fail the comparison and stay with the grid; with editing
    // allowed every character does.
    if (!IsEditAllowed() && text.size() == 1 && text.at(0) > QLatin1Char(' ')) {
        ComboSearch->setFocus();
        ComboSearch->setEditText(text);
        // The cursor goes behind the first character, so the next ones are appended.
        ComboSearch->lineEdit()->setCursorPosition(1);
        return true;
    }
    return false;
}

bool TClassForm::searchKeyPress(QKeyEvent *event)
{
    // Enter in an empty box is not consumed here and takes its normal way.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !ComboSearch->currentText().isEmpty()) {
        tbiFindFirst->trigger();
        return true;
    }
    // Plain Down leads from the box into the grid instead of stepping through the history; with a
    // modifier the combo box handles it.
    if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier) {
        if (ClassGrid->isVisible())
            ClassGrid->setFocus();
        return true;
    }
    return false;
}

bool TClassForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == ClassGrid)
            return gridKeyPress(key);
        if (watched == ComboSearch->lineEdit())
            return searchKeyPress(key);
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == ClassGrid->viewport() &&
               !ClassGrid->Editing() && (ClassGrid->GridReadOnly() || IsViewMode())) {
        // Reached only when no cell is being edited and the grid is read-only or in view mode;
        // otherwise the double click is left to the grid.
        ClassGridDblClick();
        return true;
    }
    return TDForm::eventFilter(watched, event);
}
