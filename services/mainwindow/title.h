// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "services/services_global.h"

#include <QtCore/QString>

class QLabel;

// The start-up splash window: the program's logo and its release and build.
// The program start shows it while the long steps run; the main window's first
// activation frees it. Main thread.
class SERVICES_EXPORT TfmTitle : public TZRNCustomForm
{
    Q_OBJECT

public:
    explicit TfmTitle(QWidget *owner = nullptr);

    QLabel *Logo() const { return m_logo; }
    QLabel *FileVersionLabel() const { return m_fileVersion; }

    // Reads the resource "PNG_APP_LOGO" into the logo.
    virtual void LoadLogo();

private:
    QLabel *m_logo;
    QLabel *m_fileVersion;
};

// The splash of the program run (null when none is shown).
SERVICES_EXPORT TfmTitle *SplashWindow();
// Creates the splash with the owner, shows and paints it at once.
SERVICES_EXPORT TfmTitle *ShowSplash(QWidget *owner = nullptr);
// Frees the splash when it exists; a second call does nothing.
SERVICES_EXPORT void FreeSplash();

// The id of the process that started `processId`; -1 when not found.
SERVICES_EXPORT qint64 GetParentProcessId(qint64 processId);
// The executable file name (no folder) of the process; empty when not found.
SERVICES_EXPORT QString GetProcessExeName(qint64 processId);
// True when the parent of this process runs a program of that file name
// (letter case ignored); only the name counts.
SERVICES_EXPORT bool IsStartedBy(const QString &fileName);
// Restores, raises and activates the window of the handle; true when it is
// the active window afterwards.
SERVICES_EXPORT bool ForceForegroundWindow(quintptr handle);
