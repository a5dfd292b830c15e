// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/error/zrnerror.h"

// Carries the text of a failed interface call from the callee back to the
// caller on the same thread, the stand-in for the error information of COM:
// the callee runs its body through SafeCall, the caller checks the answer with
// SafeCallCheck and gets the callee's exception text back as an EOleError.

PLATFORM_EXPORT void SetLastErrorText(const QString &text);
// The text of the last failed SafeCall on this thread, cleared by the read.
PLATFORM_EXPORT QString TakeLastErrorText();

template <typename Body> HRESULT SafeCall(Body &&body) noexcept
{
    SetLastErrorText(QString());
    return ComGuard(static_cast<Body &&>(body), [](const QString &text) { SetLastErrorText(text); });
}

// Passes success codes through; raises EOleError with the callee's text for a
// failure (or `context` when the callee left none).
PLATFORM_EXPORT HRESULT SafeCallCheck(HRESULT hr, const QString &context = QString());
