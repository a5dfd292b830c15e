// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/filereplacements.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

// Counts finished writes of one file by watching its folder, since a rename puts a new inode in
// place that a watch on the old file would miss. Events queue in the kernel until Count drains
// them and adds to the running total.
TFileReplacements::TFileReplacements(const QString &fileName)
    : m_name(QFile::encodeName(QFileInfo(fileName).fileName()))
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    if (inotify_add_watch(m_fd, folder.constData(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

TFileReplacements::~TFileReplacements()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int TFileReplacements::Count()
{
    if (m_fd < 0)
        return -1;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break; // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && m_name == event->name)
                ++m_count;
            // Records vary in length: with a 16-byte header and a name padded to 16, the next
            // starts 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return m_count;
}
