// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

#include <QtCore/QString>

#include <mutex>

// Delay-loaded libraries, in the manner of the Windows linker's delay-load
// DLLs: a shared library that most starts of the program never need is opened
// at the first call of one of its entry points instead of with the program,
// and stays loaded. The user lists the entry points as a table of function
// pointers and a routine that fills it. Any thread.

// Opens `soname` with RTLD_NOW | RTLD_LOCAL | `extraFlags`; nullptr with the
// loader's text in `error` when it cannot be opened.
PLATFORM_EXPORT void *OpenDelayLoadLibrary(const char *soname, int extraFlags, QString *error);
// The address of `name` in `library`; nullptr when it is missing, its name then
// added to `missing`.
PLATFORM_EXPORT void *DelayLoadEntry(void *library, const char *name, QString *missing);

// Raises EZRNError: the library `soname` could not be opened (`error`).
[[noreturn]] PLATFORM_EXPORT void RaiseDelayLoadFailed(const char *soname, const QString &error);

// A table member for the entry point `name`, typed as its declaration.
#define ZRN_DELAYLOAD_MEMBER(name) decltype(&::name) name = nullptr;
// Fills the member `name` of `api` with the entry point `prefix` `name`.
#define ZRN_DELAYLOAD_ENTRY(library, api, missing, prefix, name)                                             \
    (api).name = reinterpret_cast<decltype((api).name)>(DelayLoadEntry(library, prefix #name, &(missing)));

// Defines `void function(void *library, Api &api, QString &missing)`, the
// routine that fills every entry point the list `FUNCS(X)` names.
#define ZRN_DELAYLOAD_PLAIN_ENTRY(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "", name)
#define ZRN_DELAYLOAD_RESOLVER(function, Api, FUNCS)                                                         \
    void function(void *library, Api &api, QString &missing)                                                 \
    {                                                                                                        \
        FUNCS(ZRN_DELAYLOAD_PLAIN_ENTRY)                                                                     \
    }

// The entry point table `Api` of the library `soname`.
template <typename Api> class TDelayLoadLibrary
{
public:
    // Fills `api` from the opened `library` with ZRN_DELAYLOAD_ENTRY.
    using TResolve = void (*)(void *library, Api &api, QString &missing);

    TDelayLoadLibrary(const char *soname, int extraFlags, TResolve resolve)
        : m_soname(soname), m_extraFlags(extraFlags), m_resolve(resolve)
    {}
    TDelayLoadLibrary(const TDelayLoadLibrary &) = delete;
    TDelayLoadLibrary &operator=(const TDelayLoadLibrary &) = delete;

    // The table, the library opened at the first call; nullptr when the
    // library or one of its entry points is missing, with the reason in `error`.
    const Api *Get(QString *error = nullptr) const
    {
        std::call_once(m_once, [this] { open(); });
        if (m_error.isEmpty())
            return &m_api;
        if (error)
            *error = m_error;
        return nullptr;
    }

    // The table; raises EZRNError naming the library and the reason when it
    // cannot be opened.
    const Api &Require() const
    {
        QString error;
        if (const Api *api = Get(&error))
            return *api;
        RaiseDelayLoadFailed(m_soname, error);
    }

private:
    void open() const
    {
        void *library = OpenDelayLoadLibrary(m_soname, m_extraFlags, &m_error);
        if (!library)
            return;
        QString missing;
        m_resolve(library, m_api, missing);
        if (!missing.isEmpty()) {
            m_api = Api();
            m_error = QStringLiteral("%1: no entry point %2").arg(QString::fromLatin1(m_soname), missing);
        }
    }

    const char *m_soname;
    int m_extraFlags;
    TResolve m_resolve;
    mutable std::once_flag m_once;
    mutable Api m_api;
    mutable QString m_error;
};
