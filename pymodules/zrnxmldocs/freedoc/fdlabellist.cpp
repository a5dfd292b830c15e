// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/freedoc/fdlabellist.h"

#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Set once by Fill and carried along when the row moves, so comparing it with the present position
// tells whether the row is out of place.
constexpr int fllStartRole = Qt::UserRole + 1; // the row's starting position (from 1)
// The whole entry is kept because the visible column holds only the part after "=", from which the
// entry could not be rebuilt.
constexpr int fllEntryRole = Qt::UserRole + 2; // its entry "name=text"
// 0 for a workbook name, 1 for a document name, -1 for neither; read by ImageOf().
constexpr int fllImageRole = Qt::UserRole + 3;

// The list: dropping a row on another moves the selection there.
class TFllTree : public QTreeWidget
{
public:
    explicit TFllTree(TfrmLabelOrderList *owner) : QTreeWidget(owner), m_owner(owner) {}

protected:
    // Replaces the tree's own drop handling without calling the base class, so all reordering goes
    // through MoveSelectionTo, which also renumbers rows and records moves.
    void dropEvent(QDropEvent *event) override
    {
        if (event->source() != this) {
            event->ignore();
            return;
        }
        QTreeWidgetItem *target = itemAt(event->position().toPoint());
        // The view that started the drag removes the dragged rows itself when the drag ends as a
        // move. Reporting IgnoreAction prevents that, as the rows have already been moved here.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        // A drop on the empty area below the rows has no target and changes nothing.
        if (target)
            m_owner->MoveSelectionTo(indexOfTopLevelItem(target));
    }

private:
    TfrmLabelOrderList *m_owner;
};

} // namespace

TfrmLabelOrderList::TfrmLabelOrderList(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLabelOrderList"));
    setWindowTitle(QStringLiteral("Порядок следования меток"));
    setMinimumSize(288, 319);
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral(" Список меток: "), this);
    group->setObjectName(QStringLiteral("grbLabels"));
    auto *row = new QHBoxLayout(group);
    // The list gets the dialog as owner for its callbacks; adding it to the group's layout later
    // changes its Qt parent but not that pointer.
    m_list = new TFllTree(this);
    m_list->setObjectName(QStringLiteral("lsvLabels"));
    m_list->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Метка")});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->header()->resizeSection(0, 65);
    m_list->header()->setStretchLastSection(true);
    row->addWidget(m_list);
    auto *buttons = new QVBoxLayout;
    m_up = new QAction(style()->standardIcon(QStyle::SP_ArrowUp), QString(), this);
    m_up->setObjectName(QStringLiteral("actLabelUpBtn"));
    m_up->setToolTip(QStringLiteral("Переместить метку вверх|Перемещение текущей метки к началу документа."));
    m_down = new QAction(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
    m_down->setObjectName(QStringLiteral("actLabelDnBtn"));
    m_down->setToolTip(QStringLiteral("Переместить метку вниз|Перемещение текущей метки к концу документа."));
    for (QAction *a : {m_up, m_down}) {
        auto *b = new QToolButton(group);
        b->setAutoRaise(true);
        b->setDefaultAction(a);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addWidget(group);
    auto *box = new QDialogButtonBox(this);
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    box->addButton(QStringLiteral("&Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, [this] { btnOKClick(); });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    connect(m_up, &QAction::triggered, this, [this] {
        const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
        // Starting from the row count makes an empty selection harmless: the call below then finds
        // nothing selected and returns.
        int first = m_list->topLevelItemCount();
        for (QTreeWidgetItem *i : selected)
            first = std::min(first, m_list->indexOfTopLevelItem(i));
        // The target is the row just above the topmost selected one, so it is never selected
        // itself. Scattered rows are gathered into one block: with rows 2 and 4 selected, they
        // become rows 1 and 2.
        if (first > 0)
            MoveSelectionTo(first - 1);
    });
    connect(m_down, &QAction::triggered, this, [this] {
        const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
        int last = -1;
        for (QTreeWidgetItem *i : selected)
            last = std::max(last, m_list->indexOfTopLevelItem(i));
        // Mirrors the upward move: the block lands below the row that follows the lowest selected
        // one.
        if (last >= 0 && last + 1 < m_list->topLevelItemCount())
            MoveSelectionTo(last + 1);
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // Ctrl+Up and Ctrl+Down in the list move the selection (lsvLabelsKeyDown)
    m_list->installEventFilter(this);
}

// Starts afresh: the entries, the record of moves and the rows are all replaced. The order given
// here becomes the starting order that later moves are measured against.
void TfrmLabelOrderList::Fill(const QStringList &entries)
{
    m_entries = entries;
    m_moved.clear();
    m_list->clear();
    for (int i = 0; i < entries.size(); ++i) {
        // Takes everything after the first "=", so further "=" signs stay in the text; an entry
        // without one shows an empty label.
        const QString text = entries.at(i).section(u'=', 1);
        auto *item = new QTreeWidgetItem(m_list, {QString::number(i + 1), text});
        item->setData(0, fllStartRole, i + 1);
        item->setData(0, fllEntryRole, entries.at(i));
        // the file's extension, from the text after its number's "]"
        const QString name = text.section(u']', 1).trimmed().toLower();
        // For "a=[2] Plan.XLSX" the text is "[2] Plan.XLSX" and the name "plan.xlsx", which gives
        // image 0. Without a "]" the name is empty and the image stays -1.
        int image = -1;
        if (name.endsWith(QLatin1String(".xls")) || name.endsWith(QLatin1String(".xlsx")))
            image = 0;
        else if (name.endsWith(QLatin1String(".doc")) || name.endsWith(QLatin1String(".docx")))
            image = 1;
        item->setData(0, fllImageRole, image);
        if (image >= 0)
            item->setIcon(1, style()->standardIcon(image == 0 ? QStyle::SP_FileDialogDetailedView
                                                              : QStyle::SP_FileDialogContentsView));
    }
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    // With no entries no row is made current, so this call is needed to bring the actions up to
    // date.
    updateButtons();
}

bool TfrmLabelOrderList::Run(const QStringList &entries)
{
    // After acceptance m_entries holds the resulting order. After a cancel it still holds the
    // order passed in, even if rows were moved on screen.
    Fill(entries);
    return exec() == QDialog::Accepted;
}

int TfrmLabelOrderList::ImageOf(int row) const
{
    const QTreeWidgetItem *item = m_list->topLevelItem(row);
    // A row out of range has no item and gives -1, the same as a file of neither kind.
    return item ? item->data(0, fllImageRole).toInt() : -1;
}

void TfrmLabelOrderList::updateButtons()
{
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    bool first = false;
    bool last = false;
    // One selected row at an end is enough to block that direction for the whole selection.
    for (QTreeWidgetItem *i : selected) {
        const int at = m_list->indexOfTopLevelItem(i);
        first = first || at == 0;
        last = last || at == m_list->topLevelItemCount() - 1;
    }
    m_up->setEnabled(!selected.isEmpty() && !first);
    m_down->setEnabled(!selected.isEmpty() && !last);
}

// Keeps m_moved as the set of entries away from their starting position. The entry is removed
// first, so it is not listed twice, and a row that has returned to its place drops out. The row
// must exist, as the item is used unchecked.
void TfrmLabelOrderList::noteMoved(int row)
{
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    const QString entry = item->data(0, fllEntryRole).toString();
    m_moved.removeAll(entry);
    if (item->data(0, fllStartRole).toInt() != row + 1)
        m_moved.append(entry);
}

// Moves the selected rows as one block, in their existing order, next to the target row. With A B
// C D E, B and D selected and E as target, the result is A C E B D; with A as target it is B D A C
// E.
void TfrmLabelOrderList::MoveSelectionTo(int target)
{
    const int count = m_list->topLevelItemCount();
    QList<int> selected;
    for (QTreeWidgetItem *i : m_list->selectedItems())
        selected.append(m_list->indexOfTopLevelItem(i));
    std::sort(selected.begin(), selected.end());
    // only some rows, and not onto one of themselves
    if (selected.isEmpty() || selected.size() == count || target < 0 || target >= count ||
        selected.contains(target))
        return;
    // The target is remembered as an item because its index shifts once rows above it are taken
    // out.
    QTreeWidgetItem *anchor = m_list->topLevelItem(target);
    // The topmost selected row decides the side: if it lies above the target the block goes after
    // it, otherwise before it.
    const bool fromAbove = selected.first() < target;
    QList<QTreeWidgetItem *> taken;
    // Rows are taken from the bottom up so the remaining indices stay valid, and prepending
    // restores their order. Taken items belong to this function until they are inserted again.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        taken.prepend(m_list->takeTopLevelItem(*it));
    int at = m_list->indexOfTopLevelItem(anchor) + (fromAbove ? 1 : 0);
    m_list->clearSelection();
    for (QTreeWidgetItem *item : std::as_const(taken)) {
        m_list->insertTopLevelItem(at++, item);
        item->setSelected(true);
    }
    // Rows between the old and new places shift too, so every row is renumbered and checked, not
    // just the moved ones.
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
        m_list->topLevelItem(r)->setText(0, QString::number(r + 1));
        noteMoved(r);
    }
    // NoUpdate moves the current row without touching the selection, which would otherwise shrink
    // to this single row.
    m_list->setCurrentItem(taken.last(), 0, QItemSelectionModel::NoUpdate);
    updateButtons();
}

bool TfrmLabelOrderList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Masking to these three modifiers ignores others, such as the keypad flag that arrow keys
        // carry on macOS, while Ctrl+Shift does not match.
        if ((key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
                Qt::ControlModifier &&
            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            (key->key() == Qt::Key_Up ? m_up : m_down)->trigger();
            // The key is consumed even when no move is possible, so the tree does not act on it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLabelOrderList::keyPressEvent(QKeyEvent *event)
{
    // Serves the same keys when another widget of the dialog has the focus and passes them up.
    // Those pressed in the list are consumed by the filter, so a press moves the rows once.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
            Qt::ControlModifier &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        (event->key() == Qt::Key_Up ? m_up : m_down)->trigger();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmLabelOrderList::btnOKClick()
{
    // An empty m_moved means every row stands where it began, also after moves that cancelled out,
    // and the entries are left as they are.
    if (!m_moved.isEmpty()) {
        QStringList ordered;
        for (int r = 0; r < m_list->topLevelItemCount(); ++r)
            ordered.append(m_list->topLevelItem(r)->data(0, fllEntryRole).toString());
        // no entry lost: the new order stands
        if (ordered.size() == m_entries.size())
            m_entries = ordered;
    }
    accept();
}
