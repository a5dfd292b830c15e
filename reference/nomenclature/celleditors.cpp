// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/celleditors.h"

#include "data/intf/zrn_recordintf.h"
#include "platform/db/safecall.h"
#include "reference/nomenclature/ratevariant.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace {

// The code is what stands before the first "="; a line without "=" is its own code and has an
// empty text part.
QString CellEditorsName(const QString &line)
{
    return line.section(u'=', 0, 0);
}

// The record's edit, the field set to the text, the post.
void CellEditorsWrite(TCellEditData &cell, const QString &text)
{
    // Without a record the field is set directly, with no edit or post around it. The field itself
    // must exist: both StoreValue methods leave before this call when it does not.
    if (cell.Record)
        SafeCallCheck(cell.Record->Edit());
    SafeCallCheck(cell.Field->SetAsString(text));
    if (cell.Record)
        SafeCallCheck(cell.Record->Post());
}

QString CellEditorsFieldText(const TCellEditData &cell)
{
    QString text;
    if (cell.Field)
        cell.Field->GetAsString(&text);
    return text;
}

} // namespace

TCellEditData *GetCellData(TCellEditRow &row, int column)
{
    if (column < 0 || row.empty())
        return nullptr;
    // The front cell answers for column 0 whatever its Column says, and the loop below skips it.
    // The pointer leads into the row's vector, so it must not outlive a change of the row's size.
    if (column == 0)
        return &row.front();
    for (std::size_t i = 1; i < row.size(); ++i)
        if (row[i].Column == column)
            return &row[i];
    return nullptr;
}

bool IsCellEditable(TCellEditRow &row, int column)
{
    const TCellEditData *cell = GetCellData(row, column);
    // A choice list alone is enough, because the combo editor then keeps the chosen code in Text.
    // An empty list that is set counts too.
    return cell && (cell->Field || cell->Choices);
}

QString GetCellText(const TCellEditData &cell)
{
    if (!cell.Field)
        return cell.Text;
    const QString text = CellEditorsFieldText(cell);
    if (cell.Position > 0)
        return FixedCell(text, cell.Position, cell.Width);
    return text;
}

QString CellChoiceText(const QStringList &choices, const QString &code)
{
    // The first matching line wins. The text is everything after the first "=", so "A=x=y" gives
    // "x=y" for "A".
    for (const QString &line : choices)
        if (CellEditorsName(line) == code)
            return line.section(u'=', 1);
    return QString();
}

TCustomDBEditor::TCustomDBEditor(TCellLookup lookup, QObject *parent)
    : QStyledItemDelegate(parent), m_lookup(std::move(lookup))
{}

QWidget *TCustomDBEditor::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &) const
{
    return EditorClass(parent);
}

void TCustomDBEditor::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // With no lookup function or no cell for the index, the control keeps its initial state.
    if (TCellEditData *cell = m_lookup ? m_lookup(index) : nullptr)
        LoadValue(editor, *cell);
}

void TCustomDBEditor::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    // The value goes into the cell's record or Text; the model passed by the view is not used.
    if (TCellEditData *cell = m_lookup ? m_lookup(index) : nullptr)
        StoreValue(editor, *cell);
}

void TCustomDBEditor::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &) const
{
    editor->setGeometry(option.rect.adjusted(0, 0, -2, 0));
}

QWidget *TDBTextEditor::EditorClass(QWidget *parent) const
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
}

void TDBTextEditor::LoadValue(QWidget *editor, const TCellEditData &cell) const
{
    // The cast is unchecked and relies on the control having come from EditorClass of this same
    // class.
    auto *edit = static_cast<QLineEdit *>(editor);
    edit->setText(CellEditorsFieldText(cell));
    // Marks the loaded text as the starting point, since StoreValue writes nothing unless the
    // modified flag is set later.
    edit->setModified(false);
}

void TDBTextEditor::StoreValue(QWidget *editor, TCellEditData &cell) const
{
    auto *edit = static_cast<QLineEdit *>(editor);
    if (!edit->isModified() || !cell.Field)
        return;
    // Cleared so that storing again without further typing does not write a second time.
    edit->setModified(false);
    CellEditorsWrite(cell, edit->text().trimmed());
}

QWidget *TDBComboEditor::EditorClass(QWidget *parent) const
{
    auto *box = new QComboBox(parent);
    box->setEditable(false);
    box->setFrame(false);
    return box;
}

void TDBComboEditor::LoadValue(QWidget *editor, const TCellEditData &cell) const
{
    auto *box = static_cast<QComboBox *>(editor);
    box->clear();
    // The empty item takes position 0, so choice i stands at position i + 1; StoreValue subtracts
    // that 1 again.
    box->addItem(QString());
    const QStringList choices = cell.Choices.value_or(QStringList());
    for (const QString &line : choices)
        box->addItem(line.section(u'=', 1));
    const QString code = GetCellText(cell);
    // Position 0 remains for an empty code and for one that is not in the list.
    int at = 0;
    if (!code.isEmpty())
        for (int i = 0; i < choices.size(); ++i)
            if (CellEditorsName(choices[i]) == code) {
                at = i + 1;
                break;
            }
    box->setCurrentIndex(at);
}

void TDBComboEditor::StoreValue(QWidget *editor, TCellEditData &cell) const
{
    const auto *box = static_cast<QComboBox *>(editor);
    const QStringList choices = cell.Choices.value_or(QStringList());
    const int at = box->currentIndex();
    // Position 0 and the -1 of a box without selection both give an empty code.
    const QString code = at > 0 && at <= choices.size() ? CellEditorsName(choices[at - 1]) : QString();
    if (!cell.Field) {
        cell.Text = code;
        return;
    }
    const QString current = CellEditorsFieldText(cell);
    // For a slot the whole field text is rebuilt around the new code, so the comparison below
    // covers the complete value and an unchanged choice causes no edit and post.
    const QString text = cell.Position > 0 ? PutFixedCell(current, cell.Position, cell.Width, code) : code;
    if (text != current)
        CellEditorsWrite(cell, text);
}
