// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/db/dberrors.h"
#include "platform/db/safecall.h"

// Raises the database layer's exceptions and turns failed HRESULTs into errors, preferring a
// detailed text left beforehand in a per-thread slot over the caller's context.
void DatabaseError(const QString &message)
{
    throw EDatabaseError(message);
}

void DatabaseError(const QString &message, TDbErrorKind kind)
{
    throw EDatabaseError(message, kind);
}

void DatabaseErrorFmt(const char *format, const QString &arg)
{
    throw EDatabaseError(QString::fromUtf8(format).arg(arg));
}

namespace {

thread_local QString s_lastErrorText;

} // namespace

void SetLastErrorText(const QString &text)
{
    s_lastErrorText = text;
}

QString TakeLastErrorText()
{
    // Reading empties the slot, so one text is not reported for two failures.
    return std::exchange(s_lastErrorText, QString());
}

HRESULT SafeCallCheck(HRESULT hr, const QString &context)
{
    if (SUCCEEDED(hr))
        return hr;
    const QString text = TakeLastErrorText();
    if (!text.isEmpty())
        throw EOleError(hr, text);
    return OleCheck(hr, context);
}
