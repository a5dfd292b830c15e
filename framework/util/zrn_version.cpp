// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/util/zrn_version.h"

#include "framework/util/zrn_buildversion.h"
#include "platform/registry/filestamp.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>

#include <cstdint>
#include <optional>
#include <utility>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

namespace {

constexpr TVersionRecord s_buildVersion{ZRN_VERSION_MAJOR, ZRN_VERSION_MINOR, ZRN_VERSION_RELEASE,
                                        ZRN_VERSION_BUILD};

QString verDotted(const TVersionRecord &v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}

QString verProgramFile()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The loaded object whose segments hold an address: its file name, empty for
// the program itself or when none holds it.
struct TVerObjectAt
{
    std::uintptr_t address = 0;
    const char *name = nullptr;
};

int verFindObjectAt(struct dl_phdr_info *info, size_t, void *data)
{
    auto *wanted = static_cast<TVerObjectAt *>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && wanted->address >= begin &&
            wanted->address < begin + segment.p_memsz) {
            wanted->name = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

// The folder of this library, found once. The objects' list is walked under
// the loader's short lock for its list; dladdr would wait for the loader's
// own lock, which a library being opened on another thread holds until it is
// relocated and initialised (the start opens module files on a worker while
// the main window is made), and would walk the library's symbol table for
// the nearest symbol (some 60 000 instructions a call).
const QString &verLibraryFolder()
{
    static const QString folder = [] {
        TVerObjectAt at{reinterpret_cast<std::uintptr_t>(&GetProgramVersion)};
        if (dl_iterate_phdr(verFindObjectAt, &at) && at.name && *at.name)
            return QFileInfo(QFile::decodeName(at.name)).canonicalPath();
        // linked into the program itself
        Dl_info info;
        if (dladdr(reinterpret_cast<void *>(&GetProgramVersion), &info) && info.dli_fname)
            return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
        return QString();
    }();
    return folder;
}

// The folders whose executables and libraries belong to this build: the
// program's folder and the folder of this library (the same in the installed
// program), with their subfolders (modules, DLLs).
bool verIsBuildFolder(const QString &path)
{
    for (const QString &root : {QFileInfo(verProgramFile()).absolutePath(), verLibraryFolder()})
        if (!root.isEmpty() && (path == root || path.startsWith(root + u'/')))
            return true;
    return false;
}

bool verIsBuildFileNow(const QString &file)
{
    // one canonical path: a readlink for each folder of it
    const QString canonical = QFileInfo(file).canonicalFilePath();
    if (canonical.isEmpty() || !verIsBuildFolder(QFileInfo(canonical).path()))
        return false;
    QFile f(canonical);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("\x7F"
                                                                  "ELF");
}

// The answer for a file is kept while a stat shows the file as it was, once
// its times are settled: the start asks for the program's and the
// libraries' versions some ten times.
bool verIsBuildFile(const QString &file)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!SettingsFileStampSettled(st))
        return verIsBuildFileNow(file);
    const TSettingsFileStamp stamp(st);
    static QMutex mutex;
    static QHash<QString, std::pair<TSettingsFileStamp, bool>> answers;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = answers.constFind(file); it != answers.cend() && it->first == stamp)
            return it->second;
    }
    const bool answer = verIsBuildFileNow(file);
    const QMutexLocker lock(&mutex);
    answers.insert(file, {stamp, answer});
    return answer;
}

// The program file answers the application name ("DECLDESK"), by which the
// module files tell the host they serve; every other file its own name
// ("zrnPatch" for zrnPatch.so).
QString verInternalName(const QString &file)
{
    const QFileInfo info(file);
    // The program file's own name, or another inode (another file), needs no
    // canonical paths: a readlink for each folder of both paths.
    const QString program = verProgramFile();
    if (file == program)
        return QStringLiteral(ZRN_VERSION_INTERNAL_NAME).toUpper();
    const auto inodeOf = [](const QString &path) -> std::optional<std::pair<dev_t, ino_t>> {
        struct stat st = {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return std::nullopt;
        return std::pair(st.st_dev, st.st_ino);
    };
    const auto fileInode = inodeOf(file);
    const auto programInode = fileInode ? inodeOf(program) : std::nullopt;
    if (fileInode && programInode && *fileInode != *programInode)
        return info.completeBaseName();
    if (info.canonicalFilePath() == QFileInfo(program).canonicalFilePath())
        return QStringLiteral(ZRN_VERSION_INTERNAL_NAME).toUpper();
    return info.completeBaseName();
}

QString verStringOf(const QString &file, const QString &key)
{
    // only the asked value is made: the internal name reads the file's path twice
    using TValue = QString (*)(const QString &file);
    static const struct
    {
        const char *key;
        TValue value;
    } table[] = {
        {"FileVersion", [](const QString &) { return verDotted(s_buildVersion); }},
        {"ProductVersion", [](const QString &) { return verDotted(s_buildVersion); }},
        {"ProductName", [](const QString &) { return QStringLiteral(ZRN_VERSION_PRODUCT_NAME); }},
        {"InternalName", verInternalName},
        {"FileDescription", [](const QString &) { return QStringLiteral(ZRN_VERSION_DESCRIPTION); }},
        {"Revision", [](const QString &) { return QStringLiteral(ZRN_VERSION_REVISION); }},
        {"LegalCopyright", [](const QString &) { return QStringLiteral(ZRN_VERSION_LEGAL_COPYRIGHT); }},
        {"OriginalFilename", [](const QString &f) { return QFileInfo(f).fileName(); }},
    };
    for (const auto &row : table)
        if (key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0)
            return row.value(file);
    return QString();
}

int verCollectObject(struct dl_phdr_info *info, size_t, void *data)
{
    if (info->dlpi_name && *info->dlpi_name)
        static_cast<QStringList *>(data)->append(QFile::decodeName(info->dlpi_name));
    return 0;
}

// A file's name and its base name (up to the first dot), as QFileInfo gives
// them, without a QFileInfo for each of the hundred loaded objects.
struct TVerNames
{
    QStringView fileName;
    QStringView baseName;

    explicit TVerNames(QStringView path)
        : fileName(path.mid(path.lastIndexOf(u'/') + 1)), baseName(fileName.left(fileName.indexOf(u'.')))
    {}
};

bool verSameModuleName(const QString &path, const TVerNames &wanted)
{
    const TVerNames file(path);
    if (file.fileName.compare(wanted.fileName, Qt::CaseInsensitive) == 0)
        return true;
    // "zrnmail", "zrnmail.dll" and "zrnmail.so" name the same module.
    return file.baseName.compare(wanted.baseName, Qt::CaseInsensitive) == 0;
}

} // namespace

QString GetModuleFileNameOf(const QString &moduleName)
{
    if (moduleName.isEmpty())
        return verProgramFile();
    QStringList loaded;
    dl_iterate_phdr(verCollectObject, &loaded);
    const TVerNames wanted(moduleName);
    for (const QString &path : loaded)
        if (verSameModuleName(path, wanted))
            return QFileInfo(path).absoluteFilePath();
    return QString();
}

bool GetFileVersionRecord(const QString &file, TVersionRecord &version)
{
    if (!verIsBuildFile(file))
        return false;
    version = s_buildVersion;
    return true;
}

QString GetModuleVersionString(const QString &moduleName, const QString &key)
{
    const QString file = GetModuleFileNameOf(moduleName);
    if (file.isEmpty() || !verIsBuildFile(file))
        return QString();
    return verStringOf(file, key);
}

QString GetModuleFileVersion(const QString &moduleName)
{
    const QString text = GetModuleVersionString(moduleName, QStringLiteral("FileVersion"));
    return text.isEmpty() ? QStringLiteral("0.0.0.0") : text;
}

QString FormatVersion(const TVersionRecord &v)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v.major)
        .arg(v.minor)
        .arg(v.release, 2, 10, QLatin1Char('0'))
        .arg(v.build, 2, 10, QLatin1Char('0'));
}

TVersionRecord ParseVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() > 4)
        return {};
    quint16 numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        if (!ok || n > 0xFFFF)
            return {};
        numbers[i] = static_cast<quint16>(n);
    }
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString FormatDayMonth(const TVersionRecord &v)
{
    return QStringLiteral("%1.%2")
        .arg(v.release, 2, 10, QLatin1Char('0'))
        .arg(v.build, 2, 10, QLatin1Char('0'));
}

QString GetProgramVersion()
{
    TVersionRecord v;
    return GetFileVersionRecord(verProgramFile(), v) ? FormatVersion(v) : QStringLiteral("N/A");
}

QString GetProgramBuild()
{
    TVersionRecord v;
    return GetFileVersionRecord(verProgramFile(), v) ? FormatDayMonth(v) : QStringLiteral("N/A");
}

QString GetProgramVersionString(const QString &key)
{
    const QString file = verProgramFile();
    return verIsBuildFile(file) ? verStringOf(file, key) : QString();
}

QString GetProgramRevision()
{
    return GetProgramVersionString(QStringLiteral("Revision"));
}

QString GetProgramLegalNotice()
{
    return GetProgramVersionString(QStringLiteral("LegalCopyright"));
}

QString JoinWideStrings(const QString &separator, const QStringList &list)
{
    return list.join(separator);
}
