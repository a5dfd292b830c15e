// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QStringList>

#include <functional>

// ZIP archives through libzip, one call per operation: each opens the archive,
// does its work and closes it, so an interrupted series of additions leaves a
// valid archive with the entries added so far. Errors raise EZRNError naming
// the archive.
namespace zipfile {

// Called with the percentage done of the file being written (0..100).
using TProgress = std::function<void(int percent)>;

// Adds `file` as the entry `entryName` (replacing an entry of that name); a
// missing archive is created.
SERVICES_EXPORT void AddFile(const QString &archive, const QString &file, const QString &entryName,
                             const TProgress &progress = {});
// Writes each (entry name, bytes), replacing entries of those names (names
// may hold folders, as inside office documents); the archive must exist.
SERVICES_EXPORT void ReplaceEntries(const QString &archive, const QList<QPair<QString, QByteArray>> &entries);
// The names of the archive's entries, in archive order.
SERVICES_EXPORT QStringList EntryNames(const QString &archive);
// Writes the entry to `target` (replaced); false when there is no such entry.
SERVICES_EXPORT bool ExtractEntry(const QString &archive, const QString &entryName, const QString &target);
// The entry's bytes into `data`; false when there is no such entry. An entry
// larger than `limit` bytes raises (a packed file that unpacks too far).
SERVICES_EXPORT bool ReadEntry(const QString &archive, const QString &entryName, QByteArray &data,
                               qint64 limit = qint64(512) << 20);
// A name that stands for a file of its own: not empty, no folder part, not "." or "..".
SERVICES_EXPORT bool IsPlainEntryName(const QString &entryName);

} // namespace zipfile
