// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/error/zrnerror.h"

// Stores the message with a UTF-8 copy made up front, so what() can return a lasting pointer
// without converting or throwing.
EZRNError::EZRNError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

EZRNError::~EZRNError() = default;

const char *EZRNError::what() const noexcept
{
    return m_utf8.constData();
}

EOleError::EOleError(HRESULT code, QString message) : EZRNError(std::move(message)), m_code(code) {}

HRESULT OleCheck(HRESULT hr, const QString &context)
{
    if (SUCCEEDED(hr))
        return hr;
    // Only the digits are upper-cased, keeping the "x" small: E_FAIL gives 0x80004005.
    const QString code =
        QStringLiteral("0x") +
        QStringLiteral("%1").arg(static_cast<quint32>(hr), 8, 16, QLatin1Char(u'0')).toUpper();
    throw EOleError(hr, context.isEmpty() ? QStringLiteral("Ошибка %1").arg(code) : context);
}
