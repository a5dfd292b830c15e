// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QString>

// Counts how often a file is written whole and put in place (the rename of an
// atomic write, or a close after writing), watched through inotify on its
// folder from construction on. Main thread; one object per file.
class TFileReplacements
{
public:
    explicit TFileReplacements(const QString &fileName);
    ~TFileReplacements();
    TFileReplacements(const TFileReplacements &) = delete;
    TFileReplacements &operator=(const TFileReplacements &) = delete;

    // The replacements seen so far; -1 when the folder could not be watched.
    int Count();

private:
    int m_fd = -1;
    QByteArray m_name;
    int m_count = 0;
};
