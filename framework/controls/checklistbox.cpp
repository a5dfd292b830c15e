// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/controls/checklistbox.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyledItemDelegate>

namespace {

// Shows a tree of headers and checkable items whose check state lives in the item data roles of a
// QStandardItemModel, not in Qt's own check state. AddGroup and AddItem fill the model, and the
// delegate turns the roles into font, image and colour while painting and measuring. A click on
// the image or the space bar goes to Toggle, which tests whether the user may change the item and
// then calls SetChecked; code that calls SetChecked directly skips those tests. Bulk changes
// belong between BeginUpdate and EndUpdate, which hold back repainting.
constexpr int s_checkListImageSize = 15;

const QList<QPixmap> &CheckListImages()
{
    // The images are cut on the first call and not at program start, because a QPixmap needs the
    // running application.
    static const QList<QPixmap> s_images = [] {
        QList<QPixmap> images;
        const QPixmap strip(QStringLiteral(":/controls/CB_CHECKLISTBOX"));
        // The strip holds six 15x15 images side by side, starting at x = 0, 15, 30, 45, 60 and 75.
        for (int i = 0; i < 6; ++i)
            images << strip.copy(i * s_checkListImageSize, 0, s_checkListImageSize, s_checkListImageSize);
        return images;
    }();
    return s_images;
}

// Rows as high as their wrapped caption plus 6 pixels (5 more for headers);
// headers bold, items under an unchecked check-box parent in grey.
class TCheckListDelegate : public QStyledItemDelegate
{
public:
    explicit TCheckListDelegate(TZRNCheckListBox *box) : QStyledItemDelegate(box), m_box(box) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool header = !index.data(TZRNCheckListBox::CheckBoxRole).toBool();
        const int indent = m_box->indentation() * (index.parent().isValid() ? 2 : 1);
        // The width left for the caption is worked out by hand: in a 300-pixel viewport a child
        // row gets 300 - 24 - 15 - 12 = 249. The floor of 50 keeps the wrapping usable when the
        // view is very narrow.
        const int width = std::max(50, m_box->viewport()->width() - indent - s_checkListImageSize - 12);
        QFont font = opt.font;
        // Headers are painted bold, so they must be measured bold, or a long one could wrap to
        // more lines than its row has room for.
        font.setBold(header);
        const QRect text = QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap,
                                                           index.data(Qt::DisplayRole).toString());
        // A caption 13 pixels high gives max(13, 15) + 6 = 21 for an item and 26 for a header.
        return {width, std::max(text.height(), s_checkListImageSize) + 6 + (header ? 5 : 0)};
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base class fills the option from the model first; the changes below would be
        // overwritten if they came before it.
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::WrapText;
        if (!index.data(TZRNCheckListBox::CheckBoxRole).toBool()) {
            option->font.setBold(true);
            return;
        }
        const QStandardItem *item = m_box->Items()->itemFromIndex(index);
        const bool parentChecked = m_box->IsParentChecked(item);
        const bool checked = index.data(TZRNCheckListBox::CheckedRole).toBool();
        // Image 0 is checked and 2 unchecked; 1 and 3 are the same states under an unchecked
        // parent.
        const int image = (checked ? 0 : 2) + (parentChecked ? 0 : 1);
        option->icon = QIcon(TZRNCheckListBox::CheckImage(image));
        option->decorationSize = QSize(s_checkListImageSize, s_checkListImageSize);
        option->features |= QStyleOptionViewItem::HasDecoration;
        if (!parentChecked)
            option->palette.setColor(QPalette::Text,
                                     QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    }

private:
    TZRNCheckListBox *m_box;
};

} // namespace

TZRNCheckListBox::TZRNCheckListBox(QWidget *parent) : QTreeView(parent), m_model(new QStandardItemModel(this))
{
    setModel(m_model);
    setItemDelegate(new TCheckListDelegate(this));
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setWordWrap(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setRootIsDecorated(false);
    setIndentation(12);
}

QPixmap TZRNCheckListBox::CheckImage(int index)
{
    const QList<QPixmap> &images = CheckListImages();
    return index >= 0 && index < images.size() ? images[index] : QPixmap();
}

// The false CheckBoxRole is what makes this a header: Toggle refuses it, and AllItems leaves it
// out but still visits its children. The model owns the returned item.
QStandardItem *TZRNCheckListBox::AddGroup(const QString &id, const QString &caption)
{
    auto *item = new QStandardItem(caption);
    item->setData(id, IdRole);
    item->setData(false, CheckBoxRole);
    item->setEditable(false);
    m_model->appendRow(item);
    return item;
}

// A null parent puts the item at the top level. The model owns the returned item.
QStandardItem *TZRNCheckListBox::AddItem(QStandardItem *parent, const QString &id, const QString &caption,
                                         bool checked)
{
    auto *item = new QStandardItem(caption);
    item->setData(id, IdRole);
    item->setData(true, CheckBoxRole);
    item->setData(checked, CheckedRole);
    item->setEditable(false);
    (parent ? parent : m_model->invisibleRootItem())->appendRow(item);
    return item;
}

QList<QStandardItem *> TZRNCheckListBox::AllItems() const
{
    QList<QStandardItem *> items;
    // The walk names itself to recurse, hence the std::function. Items come in display order, a
    // parent before its children.
    const std::function<void(QStandardItem *)> walk = [&](QStandardItem *node) {
        for (int r = 0; r < node->rowCount(); ++r) {
            QStandardItem *child = node->child(r);
            if (child->data(CheckBoxRole).toBool())
                items << child;
            walk(child);
        }
    };
    walk(m_model->invisibleRootItem());
    return items;
}

void TZRNCheckListBox::CheckAll()
{
    BeginUpdate();
    // SetChecked is used instead of Toggle, so disabled items and those under an unchecked parent
    // are checked as well.
    for (QStandardItem *item : AllItems())
        SetChecked(item, true);
    EndUpdate();
}

// Ids are appended to `list` without clearing it, and the result tells only whether this call
// added one. Disabled items are left out even when checked.
bool TZRNCheckListBox::GetChecked(QStringList &list) const
{
    bool any = false;
    for (QStandardItem *item : AllItems())
        if (item->isEnabled() && item->data(CheckedRole).toBool()) {
            list << item->data(IdRole).toString();
            any = true;
        }
    return any;
}

bool TZRNCheckListBox::IsParentChecked(const QStandardItem *node) const
{
    const QStandardItem *parent = node ? node->parent() : nullptr;
    // Only the direct parent counts. Top-level items and items under a header have no check box
    // above them, so they pass as if the parent were checked.
    return !parent || !parent->data(CheckBoxRole).toBool() || parent->data(CheckedRole).toBool();
}

void TZRNCheckListBox::SetItemsEnabled(bool enabled, const QStringList &ids)
{
    for (QStandardItem *item : AllItems())
        if (ids.contains(item->data(IdRole).toString()))
            item->setEnabled(enabled);
}

QStandardItem *TZRNCheckListBox::FindItem(const QString &id) const
{
    // When ids repeat, the first item in display order wins; headers are not found, since AllItems
    // leaves them out.
    for (QStandardItem *item : AllItems())
        if (item->data(IdRole).toString() == id)
            return item;
    return nullptr;
}

bool TZRNCheckListBox::IsChecked(const QString &id) const
{
    const QStandardItem *item = FindItem(id);
    return item && item->data(CheckedRole).toBool();
}

void TZRNCheckListBox::SetChecked(QStandardItem *item, bool checked)
{
    // An unset role reads as false, so clearing an item that was never checked does nothing and
    // costs no repaint.
    if (!item || item->data(CheckedRole).toBool() == checked)
        return;
    item->setData(checked, CheckedRole);
    Repaint(item);
}

bool TZRNCheckListBox::Toggle(QStandardItem *item)
{
    if (!item || !item->data(CheckBoxRole).toBool() || !item->isEnabled() || !IsParentChecked(item))
        return false;
    SetChecked(item, !item->data(CheckedRole).toBool());
    return true;
}

void TZRNCheckListBox::Repaint(QStandardItem *item)
{
    // During a bulk change single rows need no repaint, because EndUpdate redraws the whole
    // viewport.
    if (m_updates > 0)
        return;
    const std::function<void(QStandardItem *)> paint = [&](QStandardItem *node) {
        update(node->index());
        // The rows below are repainted too, since children change image and text colour with their
        // parent's state.
        for (int r = 0; r < node->rowCount(); ++r)
            paint(node->child(r));
    };
    paint(item);
}

void TZRNCheckListBox::BeginUpdate()
{
    // Calls may nest; only the outermost pair switches painting off and on.
    if (m_updates++ == 0)
        setUpdatesEnabled(false);
}

void TZRNCheckListBox::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the counter never falls below
    // zero.
    if (m_updates > 0 && --m_updates == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

void TZRNCheckListBox::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QStandardItem *item = index.isValid() ? m_model->itemFromIndex(index) : nullptr;
    if (item && event->button() == Qt::LeftButton && item->data(CheckBoxRole).toBool()) {
        const QRect row = visualRect(index);
        // the check image stands at the start of the row, 2 pixels lower than its centre
        const QRect box(row.left(), row.top(), s_checkListImageSize + 6, row.height());
        if (box.contains(event->position().toPoint())) {
            // The base class does not see this click, so the row has to be made current here.
            setCurrentIndex(index);
            Toggle(item);
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void TZRNCheckListBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        // The plain space bar is used up even when Toggle refuses the item, so QTreeView does not
        // act on it.
        Toggle(m_model->itemFromIndex(currentIndex()));
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TZRNCheckListBox::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    scheduleDelayedItemsLayout(); // the wrapped captions take another height
}
