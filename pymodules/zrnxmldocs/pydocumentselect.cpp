// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnxmldocs/pydocumentselect.h"

#include "pymodules/common/pyevents.h"

#include <algorithm>

#include <QtCore/QScopeGuard>
#include <QtGui/QFont>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

// ---- the list manager ----

TListAppManager::TListAppManager(const TPyObject &listObject, int selectMode,
                                 IZRNWindowManager *windowManager)
    : TAppManager(windowManager), m_listObject(listObject), m_selectMode(selectMode)
{}

// Each static_cast picks the base subobject that belongs to the identity asked for. With several
// bases those addresses differ, so storing a plain `this` in the void pointer would make the
// caller go through the wrong function table. Identities not named here are left to TAppManager.
HRESULT TListAppManager::QueryInterface(REFIID iid, void **object)
{
    if (object && iid == IID_IListAppManager) {
        *object = static_cast<IListAppManager *>(this);
        // COM's rule for a successful answer: the caller receives a reference of its own and
        // releases it.
        AddRef();
        return S_OK;
    }
    if (object && iid == IID_IZRNCurrentId) {
        *object = static_cast<IZRNCurrentId *>(this);
        AddRef();
        return S_OK;
    }
    return TAppManager::QueryInterface(iid, object);
}

HRESULT TListAppManager::SetObject(const QVariant &object)
{
    // A variant of an unrelated type gives a default-constructed TPyObject here, and the answer is
    // still S_OK.
    m_listObject = object.value<TPyObject>();
    return S_OK;
}

QString TListAppManager::GetCurrentId()
{
    // Asked afresh on each call and not cached, so the identifier follows the script's current
    // item.
    const TPyObject item = m_listObject.callMethod(QStringLiteral("get_current"));
    if (item.isNull() || item.isNone())
        return m_noId;
    return item.callMethod(QStringLiteral("get_id")).str();
}

// ---- the document type dialog ----

namespace {

// The values index the pixmap array of docSelectIcon, so both must keep the same order.
enum { docSelectClosedImage = 0, docSelectOpenImage = 1, docSelectLeafImage = 2 };

QIcon docSelectIcon(int image)
{
    const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_DirClosedIcon, QStyle::SP_DirOpenIcon,
                                              QStyle::SP_FileIcon};
    return QApplication::style()->standardIcon(pixmaps[image]);
}

// The lines as the dialog draws them: a group's or a leaf's picture indented
// by half a picture per level, the caption word-wrapped beside it.
class TDocSelectDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Side of the picture in pixels. The indent, the caption's left edge and the least line height
    // are derived from it; the constructor sets the list's icon size to the same 32 separately.
    static constexpr int Image = 32;

    // Shared by sizeHint and paint, so a caption wraps at the same width when it is measured and
    // when it is drawn. For level 1 in a line from 0 to 518: left = 16 + 32 + 13 = 61 and width =
    // 518 - 20 - 61 = 437. The lower bound of 10 keeps the width positive at deep levels.
    static QRect textRect(const QRect &line, int level)
    {
        const int left = line.left() + Image * level / 2 + Image + 13;
        return QRect(left, line.top() + 3, std::max(line.right() - 20 - left, 10), line.height() - 3);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int level = index.data(Qt::UserRole).toInt();
        // The option may carry no width yet when the list measures its lines; 519 is the list's
        // width at the dialog's first size. The height of 1000 just gives the wrapped text room.
        const QRect room =
            textRect(QRect(0, 0, option.rect.width() > 0 ? option.rect.width() : 519, 1000), level);
        const QRect text =
            option.fontMetrics.boundingRect(room, Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        // Three pixels above and below the higher of picture and text: a one-line caption gives 32
        // + 6 = 38, a wrapped one 48 high gives 54.
        return QSize(room.right(), std::max(text.height(), Image) + 6);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int level = index.data(Qt::UserRole).toInt();
        painter->save();
        // The base class's paint is not called, so the background, the selection colour, the
        // picture and the text all have to be drawn here.
        painter->fillRect(option.rect, option.state & QStyle::State_Selected ? option.palette.highlight()
                                                                             : option.palette.button());
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        icon.paint(painter,
                   QRect(option.rect.left() + Image * level / 2, option.rect.top() + 3, Image, Image));
        painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                              : option.palette.buttonText().color());
        painter->drawText(textRect(option.rect, level), Qt::TextWordWrap | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

// A null menu is stored as None, so one test covers both and the list then stays empty. The first
// level is expanded last because ExpandItem needs the finished m_list.
TfmDocumentSelect::TfmDocumentSelect(QWidget *owner, const TPyObject &menu)
    : QDialog(owner), m_menuObject(menu.isNull() ? TPyObject::none() : menu)
{
    setObjectName(QStringLiteral("fmDocumentSelect"));
    setWindowTitle(QStringLiteral("Выберите тип добавляемого документа"));
    setFont(QFont(QStringLiteral("Tahoma")));
    resize(519 + 20, 389 + 20);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(0);
    m_label = new QLabel(QStringLiteral("Выберите тип добавляемого документа"), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFixedHeight(39);
    m_label->setStyleSheet(
        QStringLiteral("QLabel { background: navy; color: white; font: bold 13px Tahoma; }"));
    layout->addWidget(m_label);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWordWrap(true);
    m_list->setIconSize(QSize(32, 32));
    m_list->setItemDelegate(new TDocSelectDelegate(m_list));
    m_list->setUniformItemSizes(false);
    QFont bold(QStringLiteral("Tahoma"), 10);
    bold.setBold(true);
    m_list->setFont(bold);
    // Key presses go to the focused list and not to the dialog, so Enter is caught by a filter on
    // the list.
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { listDblClick(); });
    layout->addWidget(m_list);
    if (!m_menuObject.isNone()) {
        ExpandItem(-1);
        if (m_list->count() > 0)
            m_list->setCurrentRow(0);
    }
}

TfmDocumentSelect::~TfmDocumentSelect()
{
    // The list is a child widget and is destroyed by the base class after this body, so it can
    // still be cleared here together with m_items.
    CollapseItem(-1);
}

// Inserts the direct children of a line below it; -1 stands for the menu itself. Row i of m_list
// and element i of m_items describe the same line, so both are changed at the same position. The
// line must not be expanded already, or its children would be inserted twice; listDblClick checks
// that.
void TfmDocumentSelect::ExpandItem(int index)
{
    // Copies, not references: the insertions below may move the elements of m_items.
    const TPyObject source = index < 0 ? m_menuObject : m_items.at(index).object;
    const int level = index < 0 ? 0 : m_items.at(index).level + 1;
    const TPyObject children = PyReadMember(source, QStringLiteral("items"));
    m_list->setUpdatesEnabled(false);
    // Reading the script's members can throw, and the list must start repainting again then too.
    const auto done = qScopeGuard([this] { m_list->setUpdatesEnabled(true); });
    // With index 2 and children A, "-", B, A goes to row 3 and B to row 4; the separator takes no
    // row.
    int at = index + 1;
    for (qsizetype i = 0, n = children.size(); i < n; ++i) {
        const TPyObject item = children.item(i);
        const QString caption = PyReadMember(item, QStringLiteral("caption")).str();
        if (caption == QLatin1String("-"))
            continue;
        TPyMenu record;
        record.object = item;
        record.level = level;
        record.leaf = PyReadMember(item, QStringLiteral("items")).size() <= 0;
        auto *line = new QListWidgetItem(caption);
        line->setIcon(docSelectIcon(record.leaf ? docSelectLeafImage : docSelectClosedImage));
        line->setData(Qt::UserRole, level); // the delegate indents by it
        m_list->insertItem(at, line);
        m_items.insert(at, record);
        ++at;
    }
    if (index >= 0) {
        m_items[index].expanded = true;
        m_list->item(index)->setIcon(docSelectIcon(docSelectOpenImage));
    }
}

// Removes the whole subtree below a line, nested expanded groups included; a group shown again
// later starts collapsed, as its record is made anew. -1 empties both lists.
void TfmDocumentSelect::CollapseItem(int index)
{
    if (index < 0) {
        m_list->clear();
        m_items.clear();
        return;
    }
    const int level = m_items.at(index).level;
    // The subtree is the run of deeper levels that follows. For levels 0, 1, 2, 1, 0 and index 0,
    // `last` stops at 3, and the line at row 4 stays.
    int last = index;
    while (last + 1 < m_items.size() && m_items.at(last + 1).level > level)
        ++last;
    // Backwards, so the rows still to be removed keep their numbers. takeItem hands the line over
    // to the caller, hence the delete.
    for (int i = last; i > index; --i) {
        delete m_list->takeItem(i);
        m_items.removeAt(i);
    }
    m_items[index].expanded = false;
    m_list->item(index)->setIcon(docSelectIcon(docSelectClosedImage));
}

void TfmDocumentSelect::listDblClick()
{
    const int index = m_list->currentRow();
    if (index < 0 || index >= m_items.size())
        return;
    // A reference into m_items: it must not be read after CollapseItem or ExpandItem has changed
    // the list.
    const TPyMenu &line = m_items.at(index);
    if (line.leaf) {
        // Stored before done(), which ends the modal loop, so the caller finds it in Result().
        m_result = line.object;
        done(1);
    } else if (line.expanded) {
        CollapseItem(index);
    } else {
        ExpandItem(index);
        // The selection moves to the first child if there is one; a group holding just separators
        // adds no line and keeps the selection.
        if (index + 1 < m_items.size() && m_items.at(index + 1).level > m_items.at(index).level)
            m_list->setCurrentRow(index + 1);
    }
}

bool TfmDocumentSelect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            listDblClick();
            // The key ends here, so neither the list nor the dialog handles Enter a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the text window ----

TfmText::TfmText(QWidget *owner, const QString &text) : QDialog(owner)
{
    setObjectName(QStringLiteral("fmText"));
    setWindowTitle(QStringLiteral("Текст XML"));
    setFont(QFont(QStringLiteral("Tahoma")));
    resize(418, 284);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    // Set as plain text, so the XML tags show literally and are not taken for markup.
    memo->setPlainText(text);
    layout->addWidget(memo);
}
