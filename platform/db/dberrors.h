// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"

class TDataSet;

// What a database refused, as far as a caller acts on it. The driver sets it
// from the engine's own code (never from the words of the message), so a
// caller tells a duplicate key from any other refusal on every engine.
enum class TDbErrorKind { Other, DuplicateKey };

// Engine error codes.
inline constexpr int DBERR_KEYVIOL = 9729;     // a unique index would hold the key twice
inline constexpr int DBERR_READONLY = 10763;   // the data are read only
inline constexpr int DBERR_BADPACKET = 10754;  // a data packet or stream of another structure
inline constexpr int DBERR_NOPROVIDER = 10770; // no provider or server to ask

// Errors of the dataset engine. Texts are the component library's, because
// callers recognise some of them by their words (read-only, key violation).
class PLATFORM_EXPORT EDatabaseError : public EZRNError
{
public:
    explicit EDatabaseError(QString message, TDbErrorKind kind = TDbErrorKind::Other)
        : EZRNError(std::move(message)), m_kind(kind)
    {}
    TDbErrorKind Kind() const noexcept { return m_kind; }

private:
    TDbErrorKind m_kind;
};

// The kind an engine error code stands for.
constexpr TDbErrorKind DbErrorKindOfCode(int errorCode) noexcept
{
    return errorCode == DBERR_KEYVIOL ? TDbErrorKind::DuplicateKey : TDbErrorKind::Other;
}

// An error of the client-dataset engine itself, with its numeric code.
class PLATFORM_EXPORT EDBClient : public EDatabaseError
{
public:
    EDBClient(QString message, int errorCode)
        : EDatabaseError(std::move(message), DbErrorKindOfCode(errorCode)), m_errorCode(errorCode)
    {}
    int ErrorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

// A change the provider refused while applying the change log.
class PLATFORM_EXPORT EReconcileError : public EDatabaseError
{
public:
    EReconcileError(QString message, int errorCode)
        : EDatabaseError(std::move(message), DbErrorKindOfCode(errorCode)), m_errorCode(errorCode)
    {}
    int ErrorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

// The silent exception: ends an operation without a message.
class PLATFORM_EXPORT EAbort : public EZRNError
{
public:
    EAbort() : EZRNError(QStringLiteral("Operation aborted")) {}
};

[[noreturn]] PLATFORM_EXPORT void DatabaseError(const QString &message);
[[noreturn]] PLATFORM_EXPORT void DatabaseError(const QString &message, TDbErrorKind kind);
[[noreturn]] PLATFORM_EXPORT void DatabaseErrorFmt(const char *format, const QString &arg);
