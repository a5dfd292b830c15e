// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <optional>

// A temporary workplace for one test: a folder that is removed afterwards, and
// every user folder of the program pointed into it (XDG config, data, cache and
// runtime folders, HOME, TMPDIR, ZRN_WORDDIR). The previous environment comes
// back when the workplace is destroyed. Not thread-safe: make one per test, on
// the main thread, before the code under test reads the environment.
class TTestWorkplace
{
public:
    TTestWorkplace();
    ~TTestWorkplace();
    TTestWorkplace(const TTestWorkplace &) = delete;
    TTestWorkplace &operator=(const TTestWorkplace &) = delete;

    QString root() const;      // the workplace folder
    QString configDir() const; // $XDG_CONFIG_HOME
    QString dataDir() const;   // $XDG_DATA_HOME
    QString workDir() const;   // $ZRN_WORDDIR
    QString path(const QString &relative) const;

    // Sets an environment variable until the workplace goes away.
    void setEnv(const char *name, const QByteArray &value);

    // Writes a file below the workplace (folders created); returns its path.
    QString writeFile(const QString &relative, const QByteArray &content) const;

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_saved;
};
