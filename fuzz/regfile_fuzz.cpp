// SPDX-License-Identifier: GPL-3.0-or-later
// The import of ".reg" files into the registry stand-in under libFuzzer. Each
// input is a file imported into a registry of its own (a fresh settings
// folder holding a few keys); a file that cannot be read or parsed raises
// only the registry's error and leaves both roots' files as they were.
#include "platform/registry/registry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray RegFuzzFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void RegFuzzSeed()
{
    TRegistry reg;
    if (!reg.OpenKey(QStringLiteral("Software\\decldesk\\Настройки"), true))
        std::abort();
    reg.WriteString(QStringLiteral("Путь"), QStringLiteral("C:\\Работа"));
    reg.WriteInteger(QStringLiteral("Число"), 42);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    QTemporaryDir root;
    const QDir dir(root.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    RegFuzzSeed();
    const QString file = dir.filePath(QStringLiteral("in.reg"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QByteArray user = RegFuzzFile(RegistryFilePath(HKEY_CURRENT_USER));
    const QByteArray machine = RegFuzzFile(RegistryFilePath(HKEY_LOCAL_MACHINE));
    try {
        RegImportFile(file);
    } catch (const ERegistryException &) {
        if (RegFuzzFile(RegistryFilePath(HKEY_CURRENT_USER)) != user ||
            RegFuzzFile(RegistryFilePath(HKEY_LOCAL_MACHINE)) != machine) {
            std::fprintf(stderr, "a refused file changed the registry\n");
            std::abort();
        }
    }
    return 0;
}
