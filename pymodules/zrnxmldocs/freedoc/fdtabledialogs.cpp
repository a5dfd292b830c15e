// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdtabledialogs.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Builds the dialogs for inserting a table, adding rows or columns, splitting cells and turning a
// table into text. Setters put a dialog into its starting state, FdRunDialog runs it and reports
// acceptance, and getters read the choices back from the widgets or, for the text conversion,
// partly from stored tags. One runner shared by the process can take the place of the normal modal
// loop. Check box getters count a tick only while the box is enabled, so a disabled option reads
// as off. Where one choice limits another, setters and click handlers both end in the same update
// routine, which keeps the widgets consistent.
TFdDialogRunner &fdDialogRunner()
{
    // A function-local static is built on first use and returned by reference, so
    // SetFdDialogRunner and FdRunDialog work on the same object whatever the initialisation order
    // of other translation units.
    static TFdDialogRunner runner;
    return runner;
}

// OK and "&Отмена" at the foot of a dialog.
void fdDialogButtons(QDialog *dialog, QVBoxLayout *layout)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    // The default button reacts to Enter, so the dialog can be accepted from the keyboard without
    // moving the focus to OK.
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("&Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // The box only emits accepted or rejected according to the button roles; these two connections
    // are what close the dialog and set the result that exec returns.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

// Label and edit are created without a parent. The form layout gives them one when it belongs to a
// widget, or later, when it is itself added to such a layout. The returned pointer is therefore
// not for the caller to delete.
TFdCountEdit *fdCountRow(QFormLayout *form, const QString &caption, const QString &name, int value)
{
    auto *edit = new TFdCountEdit;
    edit->setObjectName(name);
    edit->SetCount(value);
    auto *label = new QLabel(caption);
    // The buddy makes the mnemonic in the caption, the letter after the ampersand, move the focus
    // to the edit; a plain label has no use for it otherwise.
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
}

} // namespace

// True means accepted. A set runner decides the answer alone and exec is not called here;
// otherwise exec blocks until the dialog closes. The dialog is not deleted on either path, so the
// caller can still read its getters afterwards and keeps responsibility for it.
bool FdRunDialog(QDialog *dialog)
{
    if (fdDialogRunner())
        return fdDialogRunner()(dialog);
    return dialog->exec() == QDialog::Accepted;
}

// Replaces the runner for every later FdRunDialog call in the process, not for a single dialog. A
// runner that tests false brings back the plain exec path.
void SetFdDialogRunner(TFdDialogRunner runner)
{
    fdDialogRunner() = std::move(runner);
}

// ---- the count edit ----

TFdCountEdit::TFdCountEdit(QWidget *parent) : QSpinBox(parent)
{
    setRange(MinCount, MaxCount);
    setValue(MinCount);
    setAccelerated(true);
    // Limits the typed text to four characters, apart from the numeric range set above.
    lineEdit()->setMaxLength(4);
}

// ---- inserting a table ----

TfrmInsertTable::TfrmInsertTable(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInsertTable"));
    setWindowTitle(QStringLiteral("Вставка таблицы"));
    auto *layout = new QVBoxLayout(this);
    auto *size = new QGroupBox(QStringLiteral(" Размер таблицы: "), this);
    auto *form = new QFormLayout(size);
    m_cols = fdCountRow(form, QStringLiteral("&Число столбцов:"), QStringLiteral("edColumns"), 2);
    m_rows = fdCountRow(form, QStringLiteral("Ч&исло строк:"), QStringLiteral("edRows"), 2);
    layout->addWidget(size);
    m_caption = new QCheckBox(QStringLiteral("&Заголовок к таблицы"), this);
    m_caption->setObjectName(QStringLiteral("cbCaption"));
    m_header = new QCheckBox(QStringLiteral("&Верхний колонтитул таблицы"), this);
    m_header->setObjectName(QStringLiteral("cbHeader"));
    m_footer = new QCheckBox(QStringLiteral("&Нижний  колонтитул таблицы"), this);
    m_footer->setObjectName(QStringLiteral("cbFooter"));
    for (QCheckBox *box : {m_caption, m_header, m_footer})
        layout->addWidget(box);
    fdDialogButtons(this, layout);
}

void TfrmInsertTable::SetColumnCount(int count)
{
    m_cols->SetCount(count);
}

int TfrmInsertTable::ColumnCount() const
{
    return m_cols->Count();
}

void TfrmInsertTable::SetRowCount(int count)
{
    m_rows->SetCount(count);
}

int TfrmInsertTable::RowCount() const
{
    return m_rows->Count();
}

// In bare mode a request to tick is dropped, not remembered: SetBare(true),
// SetCaptionChecked(true), SetBare(false) leaves the box unticked. The header and footer setters
// follow the same rule, so SetBare(false) has to come before ticking.
void TfrmInsertTable::SetCaptionChecked(bool on)
{
    m_caption->setChecked(on && !m_bare);
}

void TfrmInsertTable::SetHeaderChecked(bool on)
{
    m_header->setChecked(on && !m_bare);
}

void TfrmInsertTable::SetFooterChecked(bool on)
{
    m_footer->setChecked(on && !m_bare);
}

// The three boxes count as one unit: if any of them is disabled, WithCaption, WithHeader and
// WithFooter all return false, even for a box that is still ticked. isEnabled also takes the
// parents into account, so a disabled dialog gives false too.
bool TfrmInsertTable::boxesUsable() const
{
    return !m_bare && m_caption->isEnabled() && m_header->isEnabled() && m_footer->isEnabled();
}

bool TfrmInsertTable::WithCaption() const
{
    return boxesUsable() && m_caption->isChecked();
}

bool TfrmInsertTable::WithHeader() const
{
    return boxesUsable() && m_header->isChecked();
}

bool TfrmInsertTable::WithFooter() const
{
    return boxesUsable() && m_footer->isChecked();
}

// Entering bare mode clears and disables the three boxes. Leaving it only enables them again; the
// earlier ticks are not restored.
void TfrmInsertTable::SetBare(bool bare)
{
    m_bare = bare;
    for (QCheckBox *box : {m_caption, m_header, m_footer}) {
        if (bare)
            box->setChecked(false);
        box->setEnabled(!bare);
    }
}

// ---- rows and columns ----

TfrmInsertRowsCols::TfrmInsertRowsCols(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInsertRowsCols"));
    setWindowTitle(QStringLiteral("Вставка строк/столбцов таблицы"));
    auto *layout = new QVBoxLayout(this);
    // This form has no parent while the count row is added to it. The addLayout call below hands
    // the form to the dialog's layout, and with it the label and the edit get the dialog as
    // parent.
    auto *form = new QFormLayout;
    m_count = fdCountRow(form, QStringLiteral("&Количество:"), QStringLiteral("edCount"), 1);
    layout->addLayout(form);
    m_first = new QRadioButton(this);
    m_first->setObjectName(QStringLiteral("rbFirst"));
    m_second = new QRadioButton(this);
    m_second->setObjectName(QStringLiteral("rbSecond"));
    // Both radio buttons have the dialog as parent, which makes them exclusive without a button
    // group, so one side is chosen from the start.
    m_first->setChecked(true);
    layout->addWidget(m_first);
    layout->addWidget(m_second);
    fdDialogButtons(this, layout);
    SetColumnsMode(false);
}

// Title and side captions are rewritten only when the mode differs from the stored one. The
// meaning of the two buttons changes with it: the first is left for columns and above for rows,
// the second right or below.
void TfrmInsertRowsCols::SetColumnsMode(bool columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    setWindowTitle(columns ? QStringLiteral("Добавить Столбцы") : QStringLiteral("Добавить Строки"));
    m_first->setText(columns ? QStringLiteral("С&лева") : QStringLiteral("С&верху"));
    m_second->setText(columns ? QStringLiteral("С&права") : QStringLiteral("С&низу"));
}

bool TfrmInsertRowsCols::FirstSide() const
{
    return m_first->isChecked();
}

// Only the wanted button is checked; auto-exclusivity clears the other one. Unchecking a button
// directly would not select its partner.
void TfrmInsertRowsCols::SetFirstSide(bool first)
{
    (first ? m_first : m_second)->setChecked(true);
}

// ---- splitting cells ----

TfrmSplitCells::TfrmSplitCells(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSplitCells"));
    setWindowTitle(QStringLiteral("Разбиение ячеек"));
    auto *layout = new QVBoxLayout(this);
    auto *choice = new QGroupBox(QStringLiteral(" Разбить на: "), this);
    auto *choiceLayout = new QVBoxLayout(choice);
    m_byCount = new QRadioButton(QStringLiteral("&Указанное число строк и столбцов"), choice);
    m_byCount->setObjectName(QStringLiteral("rbByCount"));
    m_byOriginal = new QRadioButton(QStringLiteral("&Исходные ячейки"), choice);
    m_byOriginal->setObjectName(QStringLiteral("rbByOriginal"));
    choiceLayout->addWidget(m_byCount);
    choiceLayout->addWidget(m_byOriginal);
    layout->addWidget(choice);
    m_countGroup = new QGroupBox(this);
    m_countGroup->setObjectName(QStringLiteral("gbCount"));
    auto *countLayout = new QVBoxLayout(m_countGroup);
    auto *form = new QFormLayout;
    m_cols = fdCountRow(form, QStringLiteral("Число ст&олбцов:"), QStringLiteral("edColumns"), 2);
    m_rows = fdCountRow(form, QStringLiteral("Число ст&рок:"), QStringLiteral("edRows"), 2);
    countLayout->addLayout(form);
    m_merge = new QCheckBox(QStringLiteral("&Объединить перед разбиением"), m_countGroup);
    m_merge->setObjectName(QStringLiteral("cbMerge"));
    countLayout->addWidget(m_merge);
    layout->addWidget(m_countGroup);
    m_originalGroup = new QGroupBox(this);
    m_originalGroup->setObjectName(QStringLiteral("gbOriginal"));
    auto *originalLayout = new QVBoxLayout(m_originalGroup);
    m_origCols = new QCheckBox(QStringLiteral("Разбить на исходные сто&лбцы"), m_originalGroup);
    m_origCols->setObjectName(QStringLiteral("cbOriginalColumns"));
    m_origRows = new QCheckBox(QStringLiteral("Разбить на исходные стро&ки"), m_originalGroup);
    m_origRows->setObjectName(QStringLiteral("cbOriginalRows"));
    originalLayout->addWidget(m_origCols);
    originalLayout->addWidget(m_origRows);
    layout->addWidget(m_originalGroup);
    fdDialogButtons(this, layout);
    // Checked before the toggled signals are connected, so this does not reach showGroup; the call
    // at the end of the constructor sets the first visibility.
    m_byCount->setChecked(true);
    for (QRadioButton *button : {m_byCount, m_byOriginal})
        connect(button, &QRadioButton::toggled, this, [this] { showGroup(); });
    // A user's tick must update the original-cells button just as the setters do, since that
    // button is usable only while at least one of the two boxes is ticked.
    for (QCheckBox *box : {m_origCols, m_origRows})
        connect(box, &QCheckBox::toggled, this, [this] { updateOriginalButton(); });
    SetOriginalColumns(false);
    SetOriginalRows(false);
    showGroup();
}

int TfrmSplitCells::Mode() const
{
    return m_byOriginal->isChecked() ? 1 : 0;
}

// Mode 1 is taken only while the original-cells button is enabled, so SetOriginalColumns or
// SetOriginalRows with true must come first. Otherwise, and for any other value, the dialog goes
// to mode 0, splitting by count.
void TfrmSplitCells::SetMode(int mode)
{
    if (mode == 1 && m_byOriginal->isEnabled())
        m_byOriginal->setChecked(true);
    else
        m_byCount->setChecked(true);
    showGroup();
}

bool TfrmSplitCells::MergeFirst() const
{
    return m_merge->isEnabled() && m_merge->isChecked();
}

void TfrmSplitCells::SetMergeFirst(bool on)
{
    m_merge->setChecked(on);
}

// Disabling also removes the tick, so enabling the box again later starts from unticked.
// SetMergeFirst can tick a disabled box, but MergeFirst reports it only once the box is enabled.
void TfrmSplitCells::SetMergeEnabled(bool on)
{
    m_merge->setEnabled(on);
    if (!on)
        m_merge->setChecked(false);
}

// Availability and tick are set together, so an offered split starts ticked. The box is enabled
// first because OriginalColumns, read by the update, requires both. The explicit update is needed
// because toggled is not emitted when the tick does not change.
void TfrmSplitCells::SetOriginalColumns(bool on)
{
    m_origCols->setEnabled(on);
    m_origCols->setChecked(on);
    updateOriginalButton();
}

void TfrmSplitCells::SetOriginalRows(bool on)
{
    m_origRows->setEnabled(on);
    m_origRows->setChecked(on);
    updateOriginalButton();
}

bool TfrmSplitCells::OriginalColumns() const
{
    return m_origCols->isEnabled() && m_origCols->isChecked();
}

bool TfrmSplitCells::OriginalRows() const
{
    return m_origRows->isEnabled() && m_origRows->isChecked();
}

// Exactly one of the two groups is shown, following the mode button. Hiding a group does not
// disable its boxes, so their getters keep their values in either mode.
void TfrmSplitCells::showGroup()
{
    const bool byCount = !m_byOriginal->isChecked();
    m_countGroup->setVisible(byCount);
    m_originalGroup->setVisible(!byCount);
}

// With columns and rows both off there is nothing to split back into, so the button is disabled
// and a selected original mode falls back to counting. That check emits toggled, and showGroup
// then swaps the visible group. With one box still ticked, the mode stays as it is.
void TfrmSplitCells::updateOriginalButton()
{
    const bool any = OriginalColumns() || OriginalRows();
    m_byOriginal->setEnabled(any);
    if (!any && m_byOriginal->isChecked())
        m_byCount->setChecked(true);
}

// ---- table to text ----

TfrmCnvTableToTxt::TfrmCnvTableToTxt(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCnvTableToTxt"));
    setWindowTitle(QStringLiteral("Преобразование в текст"));
    auto *layout = new QVBoxLayout(this);
    m_sepGroup = new QGroupBox(QStringLiteral(" Разделитель: "), this);
    m_sepGroup->setObjectName(QStringLiteral("gbSeparator"));
    auto *sepLayout = new QVBoxLayout(m_sepGroup);
    m_sepButtons = new QButtonGroup(this);
    const char *const separators[] = {"знак &Абзаца", "знак &Табуляции", "знак &Пробела", "Дру&гой:"};
    // The loop index becomes the button's id in the group, and the same number is used as the
    // separator kind and as a bit position in SetDisabledChoices. Reordering the captions would
    // therefore change the meaning of stored kinds. The last button shares its row with the
    // character list.
    for (int tag = 0; tag < 4; ++tag) {
        auto *button = new QRadioButton(QString::fromUtf8(separators[tag]), m_sepGroup);
        button->setObjectName(QStringLiteral("rbSeparator%1").arg(tag));
        m_sepButtons->addButton(button, tag);
        if (tag < 3) {
            sepLayout->addWidget(button);
            continue;
        }
        auto *row = new QHBoxLayout;
        row->addWidget(button);
        m_chars = new QComboBox(m_sepGroup);
        m_chars->setObjectName(QStringLiteral("cbSeparatorChar"));
        for (const QChar ch : SeparatorChars())
            m_chars->addItem(QString(ch));
        row->addWidget(m_chars);
        row->addStretch();
        sepLayout->addLayout(row);
    }
    layout->addWidget(m_sepGroup);
    m_lineGroup = new QGroupBox(QStringLiteral(" Перевод строки в &ячейке: "), this);
    m_lineGroup->setObjectName(QStringLiteral("gbLineBreak"));
    auto *lineLayout = new QVBoxLayout(m_lineGroup);
    m_lineButtons = new QButtonGroup(this);
    const char *const modes[] = {"&Игнорировать", "&Сохранять без изменений", "&Замещать пробелом"};
    for (int tag = 0; tag < 3; ++tag) {
        auto *button = new QRadioButton(QString::fromUtf8(modes[tag]), m_lineGroup);
        button->setObjectName(QStringLiteral("rbLineBreak%1").arg(tag));
        m_lineButtons->addButton(button, tag);
        lineLayout->addWidget(button);
    }
    layout->addWidget(m_lineGroup);
    fdDialogButtons(this, layout);
    // a click stores the button's tag
    connect(m_sepButtons, &QButtonGroup::idClicked, this, [this](int id) {
        m_kind = id;
        updateCharList();
    });
    // idClicked comes from clicks and not from setChecked, so changes made in code must store the
    // value themselves, as select does.
    connect(m_lineButtons, &QButtonGroup::idClicked, this, [this](int id) { m_mode = id; });
    SetSeparatorKind(skParagraph);
    SetLineBreakMode(lbIgnore);
}

QString TfrmCnvTableToTxt::SeparatorChars()
{
    // Each character becomes one list entry in this order. The first, the semicolon, is also what
    // SetSeparatorChar falls back to.
    return QStringLiteral(";:-_|/\\\"`.,~!?@#$%^&*+=<>{}[]()");
}

// Returns nullptr for a kind that has no button, because the group finds no such id and the cast
// passes null through.
QRadioButton *TfrmCnvTableToTxt::SeparatorButton(int kind) const
{
    return qobject_cast<QRadioButton *>(m_sepButtons->button(kind));
}

QRadioButton *TfrmCnvTableToTxt::LineBreakButton(int mode) const
{
    return qobject_cast<QRadioButton *>(m_lineButtons->button(mode));
}

// Bits 0 to 3 disable the separators and bits 4 to 6 the line-break modes; higher bits are
// dropped. For example, 0x21 disables separator 0 and line-break mode 1, since 16 << 1 is 0x20. A
// group box is disabled only when all its choices are.
void TfrmCnvTableToTxt::SetDisabledChoices(unsigned bits)
{
    m_disabled = bits & 0x7F;
    for (int tag = 0; tag < 4; ++tag)
        SeparatorButton(tag)->setEnabled((m_disabled & (1u << tag)) == 0);
    for (int tag = 0; tag < 3; ++tag)
        LineBreakButton(tag)->setEnabled((m_disabled & (16u << tag)) == 0);
    m_sepGroup->setEnabled((m_disabled & 0x0F) != 0x0F);
    m_lineGroup->setEnabled((m_disabled & 0x70) != 0x70);
    // a selected choice that is now disabled gives way
    SetSeparatorKind(m_kind);
    // Both reselections must follow the enabling of the group boxes, because select looks at the
    // box state. With separator 0 selected and bits 0x21, the separator moves to 1.
    SetLineBreakMode(m_mode);
}

// Checks the button for value and stores its tag. Here first is the mask bit of tag 0: 1 for
// separators, 16 for line breaks. Out-of-range values are clamped, so separator kind 9 becomes 3
// and -1 becomes 0. A disabled choice gives way to the lowest enabled tag; if the whole box is
// disabled, the clamped value is kept.
void TfrmCnvTableToTxt::select(QButtonGroup *group, QGroupBox *box, int first, int value, int *store)
{
    const QList<QAbstractButton *> buttons = group->buttons();
    const int count = static_cast<int>(buttons.size());
    value = qBound(0, value, count - 1);
    const auto disabled = [&](int tag) { return (m_disabled & (unsigned(first) << tag)) != 0; };
    if (box->isEnabled() && disabled(value))
        for (int tag = 0; tag < count; ++tag)
            if (!disabled(tag)) {
                value = tag;
                break;
            }
    group->button(value)->setChecked(true);
    *store = value;
}

void TfrmCnvTableToTxt::SetSeparatorKind(int kind)
{
    select(m_sepButtons, m_sepGroup, 1, kind, &m_kind);
    // Needed here because checking a button in code does not run the click handler that otherwise
    // updates the list.
    updateCharList();
}

void TfrmCnvTableToTxt::SetLineBreakMode(int mode)
{
    select(m_lineButtons, m_lineGroup, 16, mode, &m_mode);
}

// The match is exact and case-sensitive. A character that is not in the list, such as a tab,
// selects the first entry instead of leaving the old selection.
void TfrmCnvTableToTxt::SetSeparatorChar(QChar ch)
{
    const int index = m_chars->findText(QString(ch), Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_chars->setCurrentIndex(index < 0 ? 0 : index);
}

// Gives the list's current character whatever the separator kind, even while the list is disabled,
// so it has to be read together with the kind. An empty selection gives a null QChar.
QChar TfrmCnvTableToTxt::SeparatorChar() const
{
    const QString text = m_chars->currentText();
    return text.isEmpty() ? QChar() : text.at(0);
}

QFont TfrmCnvTableToTxt::ListFont() const
{
    return m_chars->font();
}

void TfrmCnvTableToTxt::SetListFont(const QFont &font)
{
    m_chars->setFont(font);
}

// The list can be used only while the kind is skOther. Its selected character survives being
// disabled, so switching kinds back and forth does not lose it.
void TfrmCnvTableToTxt::updateCharList()
{
    m_chars->setEnabled(m_kind == skOther);
}
