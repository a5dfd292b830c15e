// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/delayload/delayload.h"

#include "platform/error/zrnerror.h"

#include <dlfcn.h>

// Wraps dlopen and dlsym for TDelayLoadLibrary, which opens the library, resolves its entries and
// raises the stored reason on failure.
void *OpenDelayLoadLibrary(const char *soname, int extraFlags, QString *error)
{
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | extraFlags);
    // The name stands in when dlerror has no text: Get takes an empty error for success.
    if (!library && error) {
        const char *text = dlerror();
        *error = text ? QString::fromLocal8Bit(text) : QString::fromLatin1(soname);
    }
    return library;
}

// Collects missing names separated by commas, so one message lists them all.
void *DelayLoadEntry(void *library, const char *name, QString *missing)
{
    void *entry = dlsym(library, name);
    if (!entry && missing) {
        if (!missing->isEmpty())
            *missing += QStringLiteral(", ");
        *missing += QString::fromLatin1(name);
    }
    return entry;
}

void RaiseDelayLoadFailed(const char *soname, const QString &error)
{
    throw EZRNError(
        QStringLiteral("Не удалось загрузить библиотеку %1: %2").arg(QLatin1String(soname), error));
}
