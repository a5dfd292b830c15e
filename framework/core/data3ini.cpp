// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/data3ini.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QWidget>

#include <climits>
#include <utility>

namespace {

TWorkDirProvider &iniWorkDirProvider()
{
    // Made at the first call, so it can be used while other static objects are still being set up.
    // An empty function means that no host has installed one.
    static TWorkDirProvider s_provider;
    return s_provider;
}

const QString s_iniYes = QStringLiteral("Да");
const QString s_iniNo = QStringLiteral("Нет");

// An MDI child is placed through its sub-window; any other form directly.
QWidget *iniPlacementTarget(QWidget *form)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
        return sub;
    return form;
}

bool iniKeepsDesignedSize(const QWidget *form)
{
    const Qt::WindowType type = form->windowType();
    if (type != Qt::Dialog && type != Qt::Tool)
        return false;
    // Either equal size limits or the fixed-size hint will do. A dialog that the user can resize
    // still takes its stored size.
    return form->minimumSize() == form->maximumSize() ||
           form->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

bool iniFollowsOtherMdiChildren(QWidget *target)
{
    auto *sub = qobject_cast<QMdiSubWindow *>(target);
    if (!sub || !sub->mdiArea())
        return false;
    QMdiSubWindow *active = sub->mdiArea()->activeSubWindow();
    return active && active != sub;
}

} // namespace

// ---------------------------------------------------------------------------
// TZRNIniFile

int TZRNIniFile::ReadInt(const QString &section, const QString &key, int defaultValue) const
{
    return ReadInteger(section, key, defaultValue);
}

void TZRNIniFile::WriteInt(const QString &section, const QString &key, int value)
{
    WriteInteger(section, key, value);
}

bool TZRNIniFile::ReadYesNo(const QString &section, const QString &key, bool defaultValue) const
{
    // The default goes in as text, so a missing key passes through the same comparison. The match
    // is exact, letter case included.
    return ReadString(section, key, defaultValue ? s_iniYes : s_iniNo) == s_iniYes;
}

void TZRNIniFile::WriteYesNo(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? s_iniYes : s_iniNo);
}

void TZRNIniFile::WriteStrings(const QString &section, const QString &prefix, int maximum,
                               const QStringList &list)
{
    int count = int(list.size());
    // A maximum of 0 or less sets no limit; with 10, a list of 12 keeps its first ten items.
    if (maximum > 0 && maximum < count)
        count = maximum;
    TIniBatch batch(*this);
    WriteInteger(section, prefix + QStringLiteral("_Count"), count);
    for (int i = 0; i < count; ++i)
        WriteString(section, QStringLiteral("%1_Item%2").arg(prefix).arg(i), list[i]);
    batch.Commit();
}

void TZRNIniFile::ReadStrings(const QString &section, const QString &prefix, QStringList &list) const
{
    list.clear();
    const int count = ReadInteger(section, prefix + QStringLiteral("_Count"), 0);
    // A missing or negative count leaves the list empty; a missing item becomes an empty string,
    // so the later ones keep their positions.
    for (int i = 0; i < count; ++i)
        list.append(ReadString(section, QStringLiteral("%1_Item%2").arg(prefix).arg(i), QString()));
}

void TZRNIniFile::WriteFormPlacement(const QString &section, const QWidget *form)
{
    if (!form)
        return;
    // The cast is there because the helper takes a plain pointer; the form is just read.
    const QWidget *target = iniPlacementTarget(const_cast<QWidget *>(form));
    const bool maximized = target->isMaximized();
    // A maximized or minimized window stores the rectangle it gets when restored.
    QRect normal = target->geometry();
    // Qt keeps a normal geometry for top-level windows alone, so an MDI sub-window stores its
    // current one.
    if (target->isWindow() && (maximized || target->isMinimized()) && target->normalGeometry().isValid())
        normal = target->normalGeometry();
    // geometry() leaves out the window frame while pos() and move() include it. With the contents
    // at (108, 130) and pos() at (100, 100) the offset is (8, 30), and 100, 100 is stored, ready
    // for move().
    const QPoint frameOffset = target->geometry().topLeft() - target->pos();
    TIniBatch batch(*this);
    // A minimized window is stored as 0 and so comes back in its normal state.
    WriteInteger(section, QStringLiteral("Form_State"), maximized ? 2 : 0);
    WriteInteger(section, QStringLiteral("Form_Left"), normal.left() - frameOffset.x());
    WriteInteger(section, QStringLiteral("Form_Top"), normal.top() - frameOffset.y());
    WriteInteger(section, QStringLiteral("Form_Width"), normal.width());
    WriteInteger(section, QStringLiteral("Form_Height"), normal.height());
    const QColor c = form->palette().color(QPalette::Window);
    // Red sits in the lowest byte: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
    WriteInteger(section, QStringLiteral("Form_Color"), c.red() | c.green() << 8 | c.blue() << 16);
    batch.Commit();
}

void TZRNIniFile::ReadFormPlacement(const QString &section, QWidget *form) const
{
    if (!form)
        return;
    QWidget *target = iniPlacementTarget(form);
    const QScreen *screen = target->screen() ? target->screen() : QGuiApplication::primaryScreen();
    // Without a screen the limits are so large that they do not restrict the size.
    const QSize screenSize = screen ? screen->geometry().size() : QSize(INT_MAX, INT_MAX);

    int left = qMax(0, ReadInteger(section, QStringLiteral("Form_Left"), target->x()));
    int top = qMax(0, ReadInteger(section, QStringLiteral("Form_Top"), target->y()));
    int width = target->width();
    int height = target->height();
    // A form of fixed size ignores the stored width and height, but its position is still restored
    // and kept on the screen.
    if (!iniKeepsDesignedSize(form)) {
        const QSize size = BoundFormSize(QSize(ReadInteger(section, QStringLiteral("Form_Width"), width),
                                               ReadInteger(section, QStringLiteral("Form_Height"), height)),
                                         form, QSize(MinimumFormWidth, MinimumFormHeight), screenSize);
        width = size.width();
        height = size.height();
    }
    // On a screen 1920 wide, a left of 1800 with a width of 400 moves back to 1520; a negative
    // result becomes 0.
    if (left + width > screenSize.width())
        left = qMax(0, screenSize.width() - width);
    if (top + height > screenSize.height())
        top = qMax(0, screenSize.height() - height);
    // The rectangle is set before the state, so that a window maximized below has it to return to.
    target->move(left, top);
    target->resize(width, height);

    // Position and size are already applied at this point; just the window state is left alone.
    if (iniFollowsOtherMdiChildren(target))
        return;
    // Serves as the default, so a maximized window with no stored state stays maximized.
    const int current = target->isMaximized() ? 2 : 0;
    const bool maximized = ReadInteger(section, QStringLiteral("Form_State"), current) == 2;
    target->setWindowState(maximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

QSize BoundFormSize(const QSize &stored, const QWidget *form, const QSize &minimum, const QSize &screen)
{
    // a damaged or hand-edited file may hold any number, a negative one too
    QSize least = minimum;
    // Without a form, `minimum` alone counts. An invalid size hint of -1 by -1 changes nothing, as
    // expandedTo() takes the larger value of each side.
    if (form)
        least = least.expandedTo(form->minimumSizeHint()).expandedTo(form->minimumSize());
    least = least.boundedTo(screen);
    // With a least size of 300 by 200 and a screen of 1920 by 1080, a stored -5 by 4000 becomes
    // 300 by 1080.
    return stored.expandedTo(least).boundedTo(screen);
}

// ---------------------------------------------------------------------------
// TData3Ini and the work folder

TData3Ini::TData3Ini(const QString &fileName) : TZRNIniFile(GetWorkDir(true) + fileName)
{
    // A folder that cannot be made shows up as the write error of the first write.
    QDir().mkpath(GetWorkDir(true));
}

TWorkDirProvider SetHostWorkDirProvider(TWorkDirProvider provider)
{
    // Handing back the old provider lets a caller install its own for a while and then restore it.
    return std::exchange(iniWorkDirProvider(), std::move(provider));
}

QString GetWorkDir(bool useEnvironment)
{
    QString dir;
    if (useEnvironment)
        dir = qEnvironmentVariable("ZRN_WORDDIR");
    // An environment variable set to empty text counts as unset, and a provider that answers with
    // an empty string falls through to the default folder.
    if (dir.isEmpty() && iniWorkDirProvider())
        dir = iniWorkDirProvider()();
    if (dir.isEmpty()) {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        // The XDG base directory rules call for absolute paths, so a relative value is ignored
        // like a missing one.
        if (data.isEmpty() || !QDir::isAbsolutePath(data))
            data = QDir::homePath() + QStringLiteral("/.local/share");
        dir = data + QStringLiteral("/decldesk/config");
    }
    // TData3Ini appends the file name directly, so "/tmp/work" must become "/tmp/work/" to give
    // "/tmp/work/Data3.ini".
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

void WriteData3String(const QString &section, const QString &key, const QString &value)
{
    // The temporary lives until the end of the statement, so each call works out the folder afresh
    // and follows a change of provider or environment.
    TData3Ini().WriteString(section, key, value);
}

QString ReadData3String(const QString &section, const QString &key, const QString &defaultValue)
{
    // Reading makes the work folder too, as the constructor does so whatever the object is used
    // for.
    return TData3Ini().ReadString(section, key, defaultValue);
}

void WriteData3Integer(const QString &section, const QString &key, int value)
{
    TData3Ini().WriteInteger(section, key, value);
}

int ReadData3Integer(const QString &section, const QString &key, int defaultValue)
{
    return TData3Ini().ReadInteger(section, key, defaultValue);
}

void WriteData3Strings(const QString &section, const QString &prefix, const QStringList &list)
{
    // The 0 means no limit: the whole list is written.
    TData3Ini().WriteStrings(section, prefix, 0, list);
}

void ReadData3Strings(const QString &section, const QString &prefix, QStringList &list)
{
    // Whatever the list held before is dropped, even when nothing is stored under the prefix.
    TData3Ini().ReadStrings(section, prefix, list);
}
