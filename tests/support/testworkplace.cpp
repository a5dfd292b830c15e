// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The temporary folder in use when the first workplace was made (the system's,
// in the test main): every workplace goes there, beside the others, not into
// the TMPDIR an enclosing one set, so that paths (sockets among them) stay as
// short as with a single workplace.
QString workplaceParent()
{
    static const QString s_parent = QDir::tempPath();
    return s_parent;
}

} // namespace

TTestWorkplace::TTestWorkplace() : m_dir(workplaceParent() + QStringLiteral("/decldesk-test-XXXXXX"))
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "cannot create a temporary workplace: " << m_dir.errorString().toStdString();
    const struct
    {
        const char *name;
        const char *sub;
    } folders[] = {
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"HOME", "home"},
        {"ZRN_WORDDIR", "work"},
        {"TMPDIR", "tmp"},
    };
    for (const auto &f : folders) {
        const QString p = path(QString::fromLatin1(f.sub));
        QDir().mkpath(p);
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setEnv(f.name, QFile::encodeName(p));
    }
}

TTestWorkplace::~TTestWorkplace()
{
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

QString TTestWorkplace::root() const
{
    return m_dir.path();
}
QString TTestWorkplace::configDir() const
{
    return path(QStringLiteral("config"));
}
QString TTestWorkplace::dataDir() const
{
    return path(QStringLiteral("data"));
}
QString TTestWorkplace::workDir() const
{
    return path(QStringLiteral("work"));
}

QString TTestWorkplace::path(const QString &relative) const
{
    return m_dir.path() + u'/' + relative;
}

void TTestWorkplace::setEnv(const char *name, const QByteArray &value)
{
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet(name))
        old = qgetenv(name);
    m_saved.append({QByteArray(name), old});
    qputenv(name, value);
}

QString TTestWorkplace::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << p.toStdString();
    return p;
}
