// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QtGlobal>

#include <algorithm>
#include <ctime>

#include <sys/stat.h>

// One state of a settings file that other processes rewrite (the registry's
// roots, the INI files): its inode (a writer that renames a new file over it
// makes a new one), size and both times (the change time moves with every
// write, in place too, and cannot be set back).
struct TSettingsFileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
    timespec changed = {};

    explicit TSettingsFileStamp(const struct stat &st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim), changed(st.st_ctim)
    {}
    bool operator==(const TSettingsFileStamp &o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

// A file's times come from a coarse clock (whole seconds on some file
// systems): a file changed again within the same tick may keep them. A stamp
// is trusted only for a file whose last change was at least a second before
// it was seen, so that any later change shows in its times.
inline bool SettingsFileStampSettled(const struct stat &st)
{
    const auto ns = [](const timespec &t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; };
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return ns(now) - std::max(ns(st.st_mtim), ns(st.st_ctim)) >= 1000000000;
}
