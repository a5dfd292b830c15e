// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/hresult.h"
#include "platform/platform_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

// The program's error: an exception carrying the message text exactly as the
// user is to see it. Kinds derive from it where a caller must tell them apart.
class PLATFORM_EXPORT EZRNError : public std::exception
{
public:
    explicit EZRNError(QString message);
    ~EZRNError() override;

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override; // UTF-8 of message()

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failed interface call raised as an error: keeps the code beside the text.
class PLATFORM_EXPORT EOleError : public EZRNError
{
public:
    EOleError(HRESULT code, QString message);
    HRESULT code() const noexcept { return m_code; }

private:
    HRESULT m_code;
};

// The checking routine for callers that cannot accept a failure: raises
// EOleError for a failed code, with `context` as the text (or a default text
// naming the code), and passes S_OK and S_FALSE through.
PLATFORM_EXPORT HRESULT OleCheck(HRESULT hr, const QString &context = QString());

// At a COM edge: runs `body`, turning any exception into E_FAIL (or the code of
// an EOleError) after handing its text to `onError` when given. Use inside the
// implementation of an interface method so that no exception crosses a module file.
template <typename Body, typename OnError> HRESULT ComGuard(Body &&body, OnError &&onError) noexcept
{
    try {
        return body();
    } catch (const EOleError &e) {
        onError(e.message());
        return FAILED(e.code()) ? e.code() : E_FAIL;
    } catch (const EZRNError &e) {
        onError(e.message());
        return E_FAIL;
    } catch (const std::exception &e) {
        onError(QString::fromUtf8(e.what()));
        return E_FAIL;
    } catch (...) {
        onError(QStringLiteral("Unknown error"));
        return E_FAIL;
    }
}

template <typename Body> HRESULT ComGuard(Body &&body) noexcept
{
    return ComGuard(static_cast<Body &&>(body), [](const QString &) {});
}
