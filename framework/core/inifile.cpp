// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/core/inifile.h"

#include "platform/encoding/codepage.h"
#include "platform/registry/filestamp.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <time.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TIniText
{
    QStringList lines;
    QString eol = QStringLiteral("\r\n"); // the file's own line ends are kept
};

TIniText iniLoad(const QString &fileName)
{
    TIniText text;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return text; // a missing or unreadable file reads as empty
    const QByteArray bytes = file.readAll();
    if (!bytes.isEmpty() && !bytes.contains("\r\n"))
        text.eol = QStringLiteral("\n");
    QString all = AnsiToWideText(bytes);
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.lines = all.split(u'\n');
    if (!text.lines.isEmpty() && text.lines.last().isEmpty())
        text.lines.removeLast();
    return text;
}

// The text last read of each file, with the state the file had just before
// it was read when that state is trusted. Every process's writers replace the
// file or write it in place, and either moves its state, so a read of a file
// in the same state takes the text without opening it (a start reads Data3.ini
// some fifty times).
struct TIniRead
{
    TSettingsFileStamp stamp;
    TIniText text;
};

std::mutex s_iniReadLock;
QHash<QString, TIniRead> s_iniRead; // by file name

// After this process wrote the file: read it again next time.
void iniForgetRead(const QString &fileName)
{
    std::lock_guard guard(s_iniReadLock);
    s_iniRead.remove(fileName);
}

// The file's text as iniLoad reads it, from the last read while the file is
// in the state it had then.
TIniText iniLoadShared(const QString &fileName)
{
    struct stat st = {};
    const bool found = ::stat(QFile::encodeName(fileName).constData(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
        const bool missing = !found && (errno == ENOENT || errno == ENOTDIR);
        iniForgetRead(fileName);
        return missing ? TIniText() : iniLoad(fileName); // a missing file reads as empty
    }
    const TSettingsFileStamp stamp(st);
    {
        std::lock_guard guard(s_iniReadLock);
        const auto it = s_iniRead.constFind(fileName);
        if (it != s_iniRead.constEnd() && it->stamp == stamp)
            return it->text;
    }
    // The state seen before the read: a change after it moves the state, so
    // the next read reads again.
    TIniText text = iniLoad(fileName);
    std::lock_guard guard(s_iniReadLock);
    if (SettingsFileStampSettled(st))
        s_iniRead.insert(fileName, {stamp, text});
    else
        s_iniRead.remove(fileName);
    return text;
}

[[noreturn]] void iniWriteError(const QString &fileName, const QString &why)
{
    throw EIniFileException(
        QStringLiteral("Не удалось записать файл \"%1\": %2").arg(QDir::toNativeSeparators(fileName), why));
}

// A file that cannot be made: when its folder (the nearest one there is)
// lacks the user's right, that is the reason, not the system's word for it.
[[noreturn]] void iniCreateError(const QString &fileName, const QString &why)
{
    QString folder = QFileInfo(fileName).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        iniWriteError(fileName,
                      QStringLiteral("нет права на запись в папку %1").arg(QDir::toNativeSeparators(folder)));
    iniWriteError(fileName, why);
}

void iniSave(const QString &fileName, const TIniText &text)
{
    QSaveFile file(fileName);
    QByteArray bytes;
    for (const QString &line : text.lines)
        bytes += WideTextToAnsi(line + text.eol);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        iniCreateError(fileName, file.errorString());
}

// True for a "[section]" line; its name goes to `name`.
bool iniHeader(const QString &line, QString *name = nullptr)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return false;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return false;
    if (name)
        *name = t.mid(1, close - 1).trimmed();
    return true;
}

// The key of a "key=value" line; empty for comments and other lines.
QString iniKeyOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.startsWith(u';') || iniHeader(line))
        return QString();
    const qsizetype eq = t.indexOf(u'=');
    return eq <= 0 ? QString() : t.left(eq).trimmed();
}

QString iniValueOf(const QString &line)
{
    QString v = line.mid(line.indexOf(u'=') + 1).trimmed();
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool iniSame(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// [begin, end) of the section's lines after its header; begin = -1 when absent.
void iniSectionRange(const QStringList &lines, const QString &section, int *begin, int *end)
{
    *begin = -1;
    *end = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (!iniHeader(lines[i], &name))
            continue;
        if (*begin >= 0) {
            *end = i;
            return;
        }
        if (iniSame(name, section.trimmed()))
            *begin = i + 1;
    }
    if (*begin >= 0)
        *end = int(lines.size());
}

int iniKeyLine(const QStringList &lines, int begin, int end, const QString &key)
{
    for (int i = begin; i >= 0 && i < end; ++i)
        if (iniSame(iniKeyOf(lines[i]), key.trimmed()))
            return i;
    return -1;
}

// Read-change-write under an exclusive flock on a lock file beside the INI
// file, so two processes writing one after the other never lose a key.
template <typename Change> void iniUpdate(const QString &fileName, Change change)
{
    const QFileInfo info(fileName);
    // No write bit at all is the file's read-only mark, which holds for every
    // user, as the read-only attribute does.
    constexpr QFileDevice::Permissions writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && (!info.isWritable() || !(info.permissions() & writeBits)))
        iniWriteError(fileName, QStringLiteral("файл доступен только для чтения"));
    const QByteArray lockName = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                                  info.fileName() + QStringLiteral(".lock"));
    const int fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        iniCreateError(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    try {
        // The text last read while the file stands as it was then: another
        // process's writer moves its state, and waits for this lock first.
        TIniText text = iniLoadShared(fileName);
        // changes that end where they began (a section erased and written
        // again as it was) write nothing: no rename, no disk sync
        const QStringList before = text.lines;
        if (change(text.lines) && text.lines != before) {
            iniForgetRead(fileName);
            iniSave(fileName, text);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName) {}

TIniFile::~TIniFile() = default;

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const QStringList lines = this->lines();
    int begin, end;
    iniSectionRange(lines, section, &begin, &end);
    const int at = iniKeyLine(lines, begin, end, key);
    return at < 0 ? defaultValue : iniValueOf(lines[at]);
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    for (const QString *text : {&section, &key, &value})
        if (text->contains(u'\n') || text->contains(u'\r'))
            throw EIniFileException(
                QStringLiteral("Не удалось записать файл \"%1\": перевод строки в значении")
                    .arg(QDir::toNativeSeparators(m_fileName)));
    update([section, key, value](QStringList &lines) {
        int begin, end;
        iniSectionRange(lines, section, &begin, &end);
        if (begin < 0) {
            lines.append(u'[' + section.trimmed() + u']');
            lines.append(key.trimmed() + u'=' + value);
            return true;
        }
        const int at = iniKeyLine(lines, begin, end, key);
        if (at >= 0) {
            // the same value already there leaves the line (and the file) alone
            if (iniValueOf(lines[at]) == iniValueOf(u'=' + value))
                return false;
            lines[at] = iniKeyOf(lines[at]) + u'=' + value;
            return true;
        }
        // After the section's last non-blank line, so a blank separator stays.
        int insert = end;
        while (insert > begin && lines[insert - 1].trimmed().isEmpty())
            --insert;
        lines.insert(insert, key.trimmed() + u'=' + value);
        return true;
    });
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString text = ReadString(section, key, QString());
    bool ok = false;
    int n;
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        n = int(text.mid(2).toUInt(&ok, 16));
    else
        n = text.toInt(&ok);
    return ok ? n : defaultValue;
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString &section) const
{
    int begin, end;
    iniSectionRange(lines(), section, &begin, &end);
    return begin >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const QStringList lines = this->lines();
    int begin, end;
    iniSectionRange(lines, section, &begin, &end);
    return iniKeyLine(lines, begin, end, key) >= 0;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    for (const QString &line : lines()) {
        QString name;
        if (iniHeader(line, &name) && !names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    return names;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    for (const QString &line : ReadSectionValues(section))
        keys.append(line.section(u'=', 0, 0));
    return keys;
}

QStringList TIniFile::ReadSectionValues(const QString &section) const
{
    const QStringList lines = this->lines();
    int begin, end;
    iniSectionRange(lines, section, &begin, &end);
    QStringList out;
    for (int i = begin; i >= 0 && i < end; ++i) {
        const QString key = iniKeyOf(lines[i]);
        if (!key.isEmpty())
            out.append(key + u'=' + iniValueOf(lines[i]));
    }
    return out;
}

void TIniFile::EraseSection(const QString &section)
{
    if (m_batchDepth == 0 && !QFileInfo::exists(m_fileName))
        return;
    update([section](QStringList &lines) {
        int begin, end;
        iniSectionRange(lines, section, &begin, &end);
        if (begin < 0)
            return false;
        lines.erase(lines.begin() + (begin - 1), lines.begin() + end);
        return true;
    });
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    if (m_batchDepth == 0 && !QFileInfo::exists(m_fileName))
        return;
    update([section, key](QStringList &lines) {
        int begin, end;
        iniSectionRange(lines, section, &begin, &end);
        const int at = iniKeyLine(lines, begin, end, key);
        if (at < 0)
            return false;
        lines.removeAt(at);
        return true;
    });
}

QStringList TIniFile::lines() const
{
    QStringList lines = iniLoadShared(m_fileName).lines;
    for (const TChange &change : m_batch)
        change(lines);
    return lines;
}

void TIniFile::update(TChange change)
{
    if (m_batchDepth > 0) {
        m_batch.push_back(std::move(change));
        return;
    }
    iniUpdate(m_fileName, change);
}

// ---------------------------------------------------------------------------
// TIniBatch

TIniBatch::TIniBatch(TIniFile &ini) : m_ini(ini)
{
    ++m_ini.m_batchDepth;
}

TIniBatch::~TIniBatch()
{
    if (!m_open)
        return;
    // dropped without Commit: the outermost batch forgets what was collected
    if (--m_ini.m_batchDepth == 0)
        m_ini.m_batch.clear();
}

void TIniBatch::Commit()
{
    if (!m_open)
        return;
    m_open = false;
    if (--m_ini.m_batchDepth > 0)
        return;
    const std::vector<TIniFile::TChange> changes = std::exchange(m_ini.m_batch, {});
    if (changes.empty())
        return;
    iniUpdate(m_ini.m_fileName, [&changes](QStringList &lines) {
        bool changed = false;
        for (const TIniFile::TChange &change : changes)
            changed = change(lines) || changed;
        return changed;
    });
}
