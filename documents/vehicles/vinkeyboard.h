// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The VIN is typed in Latin letters: while its box has the focus the
// keyboard's "us" group is locked on X11 and the group in use before is
// locked again when the focus leaves; where there is no X11 keyboard (or no
// "us" group) the box upper-cases what is typed instead. Main thread.

#include "documents/documents_global.h"

#include <QtCore/QStringList>

class QLineEdit;

DOCUMENTS_EXPORT void InstallVinKeyboard(QLineEdit *edit);

// The index of the "us" layout in the X keyboard's layout list ("us,ru": 0); -1 when none.
DOCUMENTS_EXPORT int VinUsGroup(const QString &layouts);
