// SPDX-License-Identifier: GPL-3.0-or-later
// The reader of old-format declaration archives under libFuzzer: the first
// byte chooses whether the rest is the compressed archive file (unpacked and
// then read) or the unpacked Paradox table "archive" itself. Whatever the
// input, the reader raises only its own errors and writes nothing but plain
// files into its folder.
#include "declaration/model/oldarchive.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void OldArchFuzzCheckFolder(const QDir &root)
{
    const QStringList top = root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : top)
        if (name != u"in.zrn" && name != u"box") {
            std::fprintf(stderr, "a file outside the reader's folder: %s\n", qPrintable(name));
            std::abort();
        }
    const QDir box(root.filePath(QStringLiteral("box")));
    if (!box.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty()) {
        std::fprintf(stderr, "a folder inside the reader's folder\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    QTemporaryDir root;
    const QDir dir(root.path());
    dir.mkdir(QStringLiteral("box"));
    const QString box = dir.filePath(QStringLiteral("box"));
    const bool packed = data[0] % 2 == 0;
    QFile input(packed ? dir.filePath(QStringLiteral("in.zrn")) : box + QStringLiteral("/archive.db"));
    if (!input.open(QIODevice::WriteOnly))
        std::abort();
    input.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    input.close();
    try {
        if (packed)
            UnpackOldArchive(input.fileName(), box);
        else
            ExtractOldArchiveTables(box, input.fileName());
    } catch (const EZRNError &) {
    }
    OldArchFuzzCheckFolder(dir);
    return 0;
}
