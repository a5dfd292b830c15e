// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/tools/longoperation.h"

#include "services/python/pyhostservices_p.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

// Brackets a long operation: begin opens an update and a progress, steps advance it, and end
// closes both. The state lives in the host services, so end belongs only after a begin that
// answered true, with the same `hourglass`, because Qt stacks override cursors.
bool BeginLongOperation(const QString &text, int maximum, bool hourglass)
{
    const ComPtr<IZRNUpdatable> updatable = ScriptHostService<IZRNUpdatable>();
    if (!updatable || updatable->IsUpdating() == S_OK)
        return false;
    // Asked first, so that a missing progress leaves no update begun.
    const ComPtr<IZRNProgress> progress =
        RequiredScriptHostService<IZRNProgress>(QStringLiteral("Индикатор выполнения"));
    OleCheck(updatable->BeginUpdate());
    const HRESULT hr = progress->InitProgress(text, maximum);
    // The update is closed before raising; left open, it would make later begins answer false at
    // the IsUpdating check.
    if (FAILED(hr)) {
        updatable->EndUpdate();
        OleCheck(hr);
    }
    if (hourglass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return true;
}

void EndLongOperation(bool hourglass)
{
    const ComPtr<IZRNProgress> progress =
        RequiredScriptHostService<IZRNProgress>(QStringLiteral("Индикатор выполнения"));
    OleCheck(progress->DeinitProgress());
    if (const ComPtr<IZRNUpdatable> updatable = ScriptHostService<IZRNUpdatable>())
        updatable->EndUpdate();
    if (hourglass)
        QGuiApplication::restoreOverrideCursor();
}

void StepLongOperation(const QString &text)
{
    OleCheck(RequiredScriptHostService<IZRNProgress>(QStringLiteral("Индикатор выполнения"))->StepProgress());
    // The status bar is optional, unlike the progress.
    if (const ComPtr<IZRNAppStatus> status = ScriptHostService<IZRNAppStatus>())
        status->SetStatusText(text);
}
