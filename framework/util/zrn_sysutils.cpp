// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/zrn_sysutils.h"

#include "platform/error/zrnerror.h"
#include "platform/registry/registry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The version the system answers as (Windows 7 SP1).
constexpr int s_sysMajor = 6;
constexpr int s_sysMinor = 1;
constexpr int s_sysServicePack = 1;

// Guards both the pointer below and the list it points to. It is held only for short list
// operations, not while files are deleted.
QMutex s_tempFilesLock;
// Made on first use and not freed, so the exit handlers can still read it however late they run.
QStringList *s_tempFiles = nullptr;

// Both exit registrations call this. Running it twice does no harm, since the first run empties
// the list.
void sysCleanupAtExit()
{
    CleanupTempFiles();
}

void sysRememberTempFile(const QString &path)
{
    QMutexLocker lock(&s_tempFilesLock);
    // The pointer stays set after the first file, even once the list is emptied, so the handlers
    // are registered just once.
    if (!s_tempFiles) {
        s_tempFiles = new QStringList;
        qAddPostRoutine(sysCleanupAtExit);
        std::at_quick_exit(sysCleanupAtExit); // a program that leaves without its teardown
    }
    s_tempFiles->append(path);
}

// mkstemps(3) in the folder: a new ".tmp" file that did not exist.
QString sysUniqueTmp(const QString &folder)
{
    // mkostemps writes the chosen name over the six X characters in place, so the encoded path
    // must be a writable buffer, which is decoded again on return.
    QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zrnXXXXXX.tmp")));
    // The 4 is the length of the ".tmp" suffix, which must stay behind the X characters. The
    // descriptor is closed at once; the empty file on disk keeps the name taken.
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0)
        throw EZRNError(QStringLiteral("Не удалось создать временный файл в папке \"%1\": %2")
                            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(strerror(errno))));
    ::close(fd);
    return QFile::decodeName(pattern);
}

bool sysCreateExclusive(const QString &path)
{
    // O_EXCL makes the test for an existing file and the creation one step, so two callers cannot
    // both get the same name. Mode 0600 leaves access to the owner only.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The filter for RegExportKey: true keeps an entry, false leaves it out. The names are matched
// anywhere in the entry and with their letter case.
bool sysDropFolderSetting(const QString &entry)
{
    return !entry.contains(QStringLiteral("РабочийКаталог")) &&
           !entry.contains(QStringLiteral("ВременныйКаталог"));
}

} // namespace

bool IsWindowsVersionOrGreater(int major, int minor, int servicePack)
{
    // The first part that differs decides, and later parts are ignored: 6.0 with service pack 2
    // gives true because minor 1 > 0, while 6.1 with service pack 2 gives false because 1 >= 2
    // fails.
    if (s_sysMajor != major)
        return s_sysMajor > major;
    if (s_sysMinor != minor)
        return s_sysMinor > minor;
    return s_sysServicePack >= servicePack;
}

bool IsWindows7OrGreater()
{
    return IsWindowsVersionOrGreater(6, 1, 0);
}

bool IsWindows7()
{
    return s_sysMajor == 6 && s_sysMinor == 1;
}

int SetDpiAwareness(int)
{
    return 0;
}

QString GetTempDir()
{
    QString dir = QDir::tempPath();
    // The root folder already ends in a separator and must not get a second one.
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

void DeleteFilesByMask(const QString &folder, const QString &mask)
{
    QDir dir(folder);
    // An empty path must be refused here: QDir would take it as the current directory, and files
    // there would be deleted.
    if (folder.isEmpty() || !dir.exists())
        return;
    // Without QDir::CaseSensitive the mask ignores letter case, so "*.tmp" also takes "A.TMP".
    // Subfolders are not entered.
    for (const QString &name : dir.entryList({mask}, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

bool ExportRegistryKey(const QString &key, const QString &file)
{
    return RegExportKey(key, file, sysDropFolderSetting);
}

void ImportRegistryFile(const QString &file)
{
    RegImportFile(file);
}

QString CreateTempFile(const QString &folder, const QString &extension)
{
    const QString dir = folder.isEmpty() ? GetTempDir() : folder;
    QString ext = extension;
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    QString result;
    if (ext.compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0) {
        result = sysUniqueTmp(dir);
    } else {
        // The unique ".tmp" name reserves the base name; the wanted file is
        // then created only when no such file exists, else another name is tried.
        for (int attempt = 0; result.isEmpty(); ++attempt) {
            // Attempts 0 to 999 are made before giving up. A failure of sysUniqueTmp itself raises
            // at once and is not retried.
            if (attempt == 1000)
                throw EZRNError(QStringLiteral("Не удалось создать временный файл в папке \"%1\"")
                                    .arg(QDir::toNativeSeparators(dir)));
            const QString tmp = sysUniqueTmp(dir);
            QString wanted = tmp;
            // Drops "tmp" but keeps the dot: "zrnAb12Cd.tmp" becomes "zrnAb12Cd." and then
            // "zrnAb12Cd.xml".
            wanted.chop(3);
            wanted += ext;
            if (sysCreateExclusive(wanted))
                result = wanted;
            // The reserving file goes whether or not the wanted one was made, and only after that
            // attempt, so its base name stays taken meanwhile.
            QFile::remove(tmp);
        }
    }
    sysRememberTempFile(result);
    return result;
}

void CleanupTempFiles()
{
    QStringList files;
    {
        QMutexLocker lock(&s_tempFilesLock);
        // Taking the whole list under the lock lets the slow deletion run without it; files added
        // meanwhile wait for the next call.
        if (s_tempFiles)
            files.swap(*s_tempFiles);
    }
    for (const QString &path : files) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        if (info.suffix().compare(QLatin1String("DB"), Qt::CaseInsensitive) == 0) {
            // A table goes with its companion files (indexes, memos).
            QDir dir = info.absoluteDir();
            // Only the last extension is cut: for "zrnA.1.db" the base is "zrnA.1", so "zrnA.1.px"
            // goes too and "zrnA.px" stays.
            const QString base = info.completeBaseName();
            for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                if (f.completeBaseName().compare(base, Qt::CaseInsensitive) == 0)
                    QFile::remove(f.absoluteFilePath());
        } else {
            QFile::remove(path);
        }
    }
}

void DrawImageAligned(const QList<QPixmap> &images, QPainter *canvas, const QRect &rect, int alignment,
                      int index)
{
    if (!canvas || index < 0 || index >= images.size())
        return;
    const QPixmap &image = images[index];
    // Size in logical pixels: a 48x48 pixmap with a device pixel ratio of 2 takes up 24x24 in the
    // rectangle.
    const QSize size = image.deviceIndependentSize().toSize();
    int x;
    switch (alignment) {
    case 1:
        x = rect.right() + 1 - size.width() + 2;
        break;
    case 2:
        x = rect.left() + (rect.width() - size.width()) / 2 + 2;
        break;
    default:
        x = rect.left() + 2;
        break;
    }
    const int y = rect.top() + (rect.height() - size.height()) / 2;
    const QRect target(QPoint(x, y), size);
    canvas->save();
    // Intersecting keeps a clip the caller has already set, and restore() brings that clip back.
    if (!rect.contains(target))
        canvas->setClipRect(rect, Qt::IntersectClip);
    canvas->drawPixmap(target.topLeft(), image);
    canvas->restore();
}

void DrawTextAligned(QPainter *canvas, const QRect &rect, int x, int alignment, const QString &text, int y)
{
    if (!canvas)
        return;
    const QFontMetrics fm(canvas->font());
    const int width = fm.horizontalAdvance(text);
    int left;
    switch (alignment) {
    case 1:
        // right() is the last column inside, hence the + 1. With left 0, width 100 and a text 30
        // wide, the text starts at 67 and ends 3 pixels before the edge. Only the default case
        // uses x.
        left = rect.right() + 1 - width - 3;
        break;
    case 2:
        left = rect.left() + (rect.width() - width) / 2;
        break;
    default:
        left = rect.left() + x;
        break;
    }
    canvas->save();
    canvas->setClipRect(rect, Qt::IntersectClip);
    // drawText takes the baseline, so the ascent is added to put the top of the text at rect.top +
    // y.
    canvas->drawText(QPoint(left, rect.top() + y + fm.ascent()), text);
    canvas->restore();
}
