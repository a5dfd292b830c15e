// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/gridfinddlg.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/windows/toolframe.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

// Added after the real columns by FillFindIn, so its index equals the number of columns; the code
// recognises it by that index and not by its text.
const QString s_allFields = QStringLiteral("<< Все поля >>");

// The grids' search opens this dialog from the start.
const bool s_installed = [] {
    TfrToolFrame::SetGridFindDialog(ExecuteGridFindDialog);
    return true;
}();

QComboBox *choice(QWidget *parent, const char *name, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->addItems(items);
    return combo;
}

// Falls back from the column's caption to the field's display label and last to the raw field
// name, so a column without a bound field can still be listed.
QString columnTitle(const TColumnEh *column)
{
    if (!column->TitleCaption().isEmpty())
        return column->TitleCaption();
    return column->Field() ? column->Field()->DisplayLabel() : column->FieldName();
}

} // namespace

// The signals are connected before Construct(), so the handlers may run while the form is still
// being set up; the column list is therefore filled and the search reset once more at the end.
TfmGridFindDlg::TfmGridFindDlg(QWidget *owner, const QList<TColumnEh *> &columns, const QString &pattern,
                               TDBGridEh *grid)
    : TDForm(owner), m_grid(grid), m_columns(columns)
{
    (void)s_installed;
    setObjectName(QStringLiteral("fmGridFindDlg"));
    setWindowTitle(QStringLiteral("Поиск"));
    // An explicit list is taken as it is. Only an empty one is replaced by the grid's columns, and
    // then hidden ones are left out, so no hit can land in a column the user cannot see.
    if (m_columns.isEmpty() && grid)
        for (int i = 0; i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->Visible())
                m_columns.append(grid->Column(i));

    m_text = new QComboBox(this);
    m_text->setObjectName(QStringLiteral("cbText"));
    m_text->setEditable(true);
    m_text->setInsertPolicy(QComboBox::NoInsert);
    m_text->setMinimumWidth(280);
    m_findIn = choice(this, "cbFindIn", {});
    m_findIn->setMaxVisibleItems(17);
    // The search uses the item index as a TMatch value, so the order of the texts must follow the
    // enum: 0 anywhere, 1 whole, 2 start.
    m_match = choice(this, "cbMatchinType",
                     {QStringLiteral("С любой части поля"), QStringLiteral("Поля целиком"),
                      QStringLiteral("С начала поля")});
    // The order follows TDirection in the same way: 0 up, 1 down, 2 all. The index is also what is
    // stored.
    m_direction = choice(this, "cbFindDirection",
                         {QStringLiteral("Вверх"), QStringLiteral("Вниз"), QStringLiteral("Все")});
    m_direction->setCurrentIndex(fdAll);
    m_charCase = new QCheckBox(QStringLiteral("С учетом ре&гистра"), this);
    m_charCase->setObjectName(QStringLiteral("cbCharCase"));
    m_useFormat = new QCheckBox(QStringLiteral("С у&четом формата"), this);
    m_useFormat->setObjectName(QStringLiteral("cbUseFormat"));
    m_useFormat->setChecked(true);
    m_find = new QPushButton(QStringLiteral("На&йти далее"), this);
    m_find->setObjectName(QStringLiteral("bFind"));
    m_find->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Закрыть"), this);
    cancel->setObjectName(QStringLiteral("bCancel"));

    auto *form = new QFormLayout;
    const auto row = [&](const char *label, QWidget *field) {
        auto *l = new QLabel(QString::fromUtf8(label), this);
        l->setBuddy(field);
        form->addRow(l, field);
    };
    row("&Образец:", m_text);
    row("&Поиск в:", m_findIn);
    row("&Совпадение:", m_match);
    row("Прос&мотр:", m_direction);
    auto *checks = new QVBoxLayout;
    checks->addWidget(m_charCase);
    checks->addWidget(m_useFormat);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_find);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addLayout(checks);
    auto *root = new QHBoxLayout(this);
    root->addLayout(left, 1);
    root->addLayout(buttons);

    // Ctrl is read at the moment of the click and turns the direction round for that one search.
    connect(m_find, &QPushButton::clicked, this,
            [this] { FindNext(QApplication::keyboardModifiers() & Qt::ControlModifier); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_text, &QComboBox::editTextChanged, this, [this] { ResetSearch(); });
    connect(m_findIn, &QComboBox::currentIndexChanged, this, [this] { BuildColumnList(); });
    connect(m_direction, &QComboBox::currentIndexChanged, this, [this] { ResetSearch(); });

    Construct();
    m_text->setEditText(pattern);
    FillFindIn();
    int current = -1;
    // SelectedIndex counts the grid's columns, hidden ones included, while the combo box counts
    // m_columns. If grid column 1 is hidden, selected column 2 is entry 1 here. A column missing
    // from the list gives -1 and the entry for all fields is chosen.
    if (grid && grid->SelectedIndex() >= 0 && grid->SelectedIndex() < grid->ColumnCount())
        current = int(m_columns.indexOf(grid->Column(grid->SelectedIndex())));
    m_findIn->setCurrentIndex(current >= 0 ? current : m_findIn->count() - 1);
    // Called directly because setCurrentIndex emits nothing when the index stays the same: after
    // FillFindIn the box already stands on 0, so choosing column 0 would leave m_searchColumns
    // empty.
    BuildColumnList();
    m_text->setFocus();
}

TfmGridFindDlg::~TfmGridFindDlg()
{
    // Done here and not left to the base destructor, where a virtual SaveState would no longer
    // reach this class.
    storeState();
}

void TfmGridFindDlg::FillFindIn()
{
    // Without the blocker, clear() and the first addItem would run BuildColumnList on a
    // half-filled box. Whoever refills the box has to call BuildColumnList afterwards.
    const QSignalBlocker block(m_findIn);
    m_findIn->clear();
    for (const TColumnEh *c : std::as_const(m_columns))
        m_findIn->addItem(columnTitle(c));
    m_findIn->addItem(s_allFields);
}

void TfmGridFindDlg::BuildColumnList()
{
    const int index = m_findIn->currentIndex();
    // With three columns, 0 to 2 select one of them; 3, the entry for all fields, and -1, no
    // selection, both fall through to the whole list.
    if (index >= 0 && index < m_columns.size())
        m_searchColumns = {m_columns[index]};
    else
        m_searchColumns = m_columns;
    // m_position is an index into m_searchColumns and has no meaning after the list changes.
    ResetSearch();
}

void TfmGridFindDlg::ResetSearch()
{
    m_firstSearch = true;
    // An upward search reads a record from its last column to its first, the others from the first
    // on.
    m_position = m_direction->currentIndex() == fdUp ? int(m_searchColumns.size()) - 1 : 0;
}

bool TfmGridFindDlg::Backwards() const
{
    return m_backwardsRun;
}

// With the format box checked the text is compared as the grid displays it, otherwise as the
// field's plain string value. A column without a field counts as empty.
QString TfmGridFindDlg::CellText(TColumnEh *column) const
{
    const TField *f = column->Field();
    if (!f)
        return QString();
    return m_useFormat->isChecked() ? f->DisplayText() : f->AsString();
}

// An empty pattern is found in any non-empty cell by the "anywhere" and "start" kinds, while the
// "whole" kind accepts only an empty cell for it.
bool TfmGridFindDlg::Matches(const QString &cell) const
{
    QString text = cell, pattern = m_text->currentText();
    if (!m_charCase->isChecked()) {
        // QString folds every alphabet, Cyrillic included.
        text = text.toUpper();
        pattern = pattern.toUpper();
    }
    switch (m_match->currentIndex()) {
    case mtWhole:
        return text == pattern;
    case mtStart:
        return text.startsWith(pattern);
    default:
        return text.contains(pattern);
    }
}

// A known pattern changes places with the top one: with a, b, c in the history, searching for c
// gives c, b, a. A new one is inserted at the top. The comparison respects case, so "abc" and
// "ABC" are separate entries.
void TfmGridFindDlg::PatternToTop()
{
    const QString text = m_text->currentText();
    // An unblocked change of the edit text would call ResetSearch, and each repeated search would
    // start over as a first one.
    const QSignalBlocker block(m_text);
    const int at = m_text->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0) {
        m_text->insertItem(0, text);
    } else if (at > 0) {
        const QString first = m_text->itemText(0);
        m_text->setItemText(0, text);
        m_text->setItemText(at, first);
    }
    m_text->setCurrentIndex(0);
    m_text->setEditText(text);
}

bool TfmGridFindDlg::FindNext(bool reverse)
{
    // Ctrl inverts the choice: "up" then runs forwards, the other two backwards. The result is
    // kept in a member so that Backwards() gives one answer throughout the run.
    m_backwardsRun = (m_direction->currentIndex() == fdUp) != reverse;
    PatternToTop();
    TDataSet *ds = m_grid ? m_grid->DataSet() : nullptr;
    if (!ds || !ds->Active() || m_searchColumns.isEmpty())
        return false;
    const int last = int(m_searchColumns.size()) - 1;
    // The check for an empty list above ensures that last is at least 0, as std::clamp needs a
    // lower bound no greater than the upper.
    m_position = std::clamp(m_position, 0, last);
    ds->DisableControls();
    // Runs on both ways out below and when an exception passes, so DisableControls is always
    // paired.
    const auto enable = qScopeGuard([ds] { ds->EnableControls(); });
    const TBookmark saved = ds->GetBookmark();
    // The search ends when a step of the record finds no further one.
    bool atEnd = ds->IsEmpty();
    // Goes one cell on: first through the columns of the record, then to the neighbouring record
    // at its opposite end. Forwards with three columns, 0 leads to 1, and 2 leads to column 0 of
    // the next record. MoveBy answering 0 means there is no such record.
    const auto step = [&] {
        const bool nextRecord = Backwards() ? m_position <= 0 : m_position >= last;
        if (!nextRecord) {
            m_position += Backwards() ? -1 : 1;
            return;
        }
        atEnd = ds->MoveBy(Backwards() ? -1 : 1) == 0;
        m_position = Backwards() ? last : 0;
    };
    // Only "all" jumps to the first record; "up" and "down" begin at the current one, whose
    // starting cell is itself compared in a first search.
    if (m_direction->currentIndex() == fdAll && m_firstSearch) {
        ds->First();
        m_position = Backwards() ? last : 0;
    } else if (!m_firstSearch && !atEnd) {
        step(); // a repeated search goes on after the last hit
    }
    while (!atEnd) {
        TColumnEh *column = m_searchColumns[m_position];
        if (Matches(CellText(column))) {
            // Set only on a hit: until something is found, the next attempt still counts as a
            // first search.
            m_firstSearch = false;
            if (!m_charCase->isChecked())
                m_grid->SetSelectedIndex(m_grid->IndexOfColumn(column));
            return true;
        }
        step();
    }
    if (ds->BookmarkValid(saved))
        ds->GotoBookmark(saved);
    ShowInfoMsg(QStringLiteral("Строка \"%1\" не найдена.").arg(m_text->currentText()));
    return false;
}

void TfmGridFindDlg::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    QStringList history;
    ReadData3Strings(section, m_text->objectName(), history);
    // clear() and addItems() overwrite the edit text, so the pattern being typed or passed in is
    // put aside and restored.
    const QString pattern = m_text->currentText();
    const QSignalBlocker block(m_text);
    m_text->clear();
    m_text->addItems(history.mid(0, MaxHistory));
    m_text->setEditText(pattern);
    // Nothing stored: "Все", as the form presets it.
    m_match->setCurrentIndex(std::clamp(ReadData3Integer(section, m_match->objectName(), mtAnywhere), 0, 2));
    m_direction->setCurrentIndex(
        std::clamp(ReadData3Integer(section, m_direction->objectName(), fdAll), 0, 2));
    m_charCase->setChecked(ReadData3Integer(section, m_charCase->objectName(), 0) != 0);
    m_useFormat->setChecked(ReadData3Integer(section, m_useFormat->objectName(), 1) != 0);
}

// The keys are the object names set in the constructor, and LoadState reads the same ones;
// renaming a widget loses its stored value. The column choice is not stored, since the constructor
// takes it from the grid's selected column.
void TfmGridFindDlg::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    QStringList history;
    // The pattern searched last stands at the top, so the limit cuts entries from the bottom.
    for (int i = 0; i < m_text->count() && i < MaxHistory; ++i)
        history.append(m_text->itemText(i));
    TData3Ini ini;
    ini.WriteStrings(section, m_text->objectName(), MaxHistory, history);
    WriteData3Integer(section, m_match->objectName(), m_match->currentIndex());
    WriteData3Integer(section, m_direction->objectName(), m_direction->currentIndex());
    WriteData3Integer(section, m_charCase->objectName(), m_charCase->isChecked() ? 1 : 0);
    WriteData3Integer(section, m_useFormat->objectName(), m_useFormat->isChecked() ? 1 : 0);
}

void ExecuteGridFindDialog(TDBGridEh *grid, const QString &pattern)
{
    if (!grid)
        return;
    // Lives on the stack: leaving the function destroys it, and the destructor stores its state.
    // The empty list selects the grid's visible columns.
    TfmGridFindDlg dialog(grid->window(), {}, pattern, grid);
    dialog.exec();
}
