// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/profile_manager.h"

#include "framework/util/zrn_sysutils.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace {

// This title is both a line of the chooser and the last part of the registry key, so changing its
// text would point the program at another key and leave the stored settings behind.
const QString s_profileDefault = QStringLiteral("Ворсилан BVS для Win'95");
const QString s_profileZrn2008 = QStringLiteral("Ворсилан ЗРН 2008");
// Marks the parameter as not read yet. An empty string cannot do that, because it is the valid
// result of a start without parameters.
const QString s_profileNotRead = QStringLiteral("#?");

// Must stay below s_profileNotRead: variables of one source file are initialised in the order of
// their definition.
QString s_profileParameter = s_profileNotRead;
// Empty until GetProfileName fixes the title; after that the code does not change it.
QString s_profileTitle;

constexpr int s_profileLineHeight = 32;

// Each line: its rectangle filled, picture 0 at the left, the title in bold.
class TProfileItemDelegate : public QStyledItemDelegate
{
public:
    // The owner lends the pictures and is only borrowed; the separate parent is the QObject that
    // deletes the delegate.
    TProfileItemDelegate(const TfmProfileManager *owner, QObject *parent)
        : QStyledItemDelegate(parent), m_owner(owner)
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // The view uses one painter for many lines, so the font and pen set here must be undone by
        // the restore at the end.
        painter->save();
        painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        DrawImageAligned(m_owner->Images(), painter, option.rect, 0, 0);
        QFont font(QStringLiteral("Tahoma"));
        font.setPixelSize(16);
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        DrawTextAligned(painter, option.rect, 32, 0, index.data().toString(), 5);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the height is fixed; the width still comes from the base class and follows the
        // text.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), s_profileLineHeight);
    }

private:
    const TfmProfileManager *m_owner;
};

} // namespace

TfmProfileManager::TfmProfileManager(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("fmProfileManager"));
    setWindowTitle(QStringLiteral("Профили запуска"));
    setFont(QFont(QStringLiteral("Tahoma")));
    m_images.append(style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(24, 24));

    auto *label = new QLabel(QStringLiteral("Выберите профиль запуска программы."), this);
    label->setObjectName(QStringLiteral("Label1"));
    m_list->setObjectName(QStringLiteral("lbProfiles"));
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new TProfileItemDelegate(this, m_list));
    // The list has the focus and receives the keys first, and the dialog has no button that Enter
    // could press, so eventFilter turns Enter into a confirmation.
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    setFixedSize(320, 150);
}

bool TfmProfileManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true; // consumed
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfmProfileManager::showEvent(QShowEvent *event)
{
    // Centres the window in the usable area of its screen at each show. With an area of 1920 by
    // 1040 at the origin and the fixed size of 320 by 150, the centres are (959, 519) and (159,
    // 74), so the window goes to (800, 445).
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

QString ChooseProfile(const QString &titles)
{
    TfmProfileManager dialog;
    QString text = titles;
    // Both CR LF and a bare LF end a line afterwards; without this a CR would stay at the end of a
    // title and get into the registry key.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    dialog.List()->addItems(text.split(u'\n'));
    dialog.List()->setCurrentRow(0);
    // The result of exec is ignored on purpose of the contract: Esc also answers the current line,
    // which is the first one if the user moved nowhere.
    dialog.exec();
    const QListWidgetItem *item = dialog.List()->currentItem();
    return item ? item->text() : QString();
}

// Works in two cached steps: the first parameter is read once, then the title is settled once. The
// chooser appears only for "BVS" or "NEW", compared with case, so "bvs" takes the default title.
// Once the title is not empty, later calls go straight to the return.
QString GetProfileName()
{
    // value(1) answers an empty string when there is no parameter, where an index would be out of
    // range.
    if (s_profileParameter == s_profileNotRead)
        s_profileParameter = QCoreApplication::arguments().value(1);
    if (s_profileTitle.isEmpty()) {
        if (s_profileParameter == QLatin1String("BVS") || s_profileParameter == QLatin1String("NEW"))
            s_profileTitle = ChooseProfile(s_profileDefault + QStringLiteral("\r\n") + s_profileZrn2008);
        // Never an empty title: that key would be the parent of every profile.
        if (s_profileTitle.isEmpty())
            s_profileTitle = s_profileDefault;
    }
    return s_profileTitle;
}

QString GetProfileRegKey()
{
    return QStringLiteral("Software\\Borvane\\") + GetProfileName();
}

QString GetProfileRegKeyUnasked()
{
    // Reads the parameter into a local and leaves the cached one alone, so this call settles
    // nothing. With "BVS" the answer is empty before the choice and the chosen key after it;
    // without a parameter it is the default key at once.
    const QString parameter =
        s_profileParameter == s_profileNotRead ? QCoreApplication::arguments().value(1) : s_profileParameter;
    if (s_profileTitle.isEmpty() && (parameter == QLatin1String("BVS") || parameter == QLatin1String("NEW")))
        return QString();
    return QStringLiteral("Software\\Borvane\\") +
           (s_profileTitle.isEmpty() ? s_profileDefault : s_profileTitle);
}
