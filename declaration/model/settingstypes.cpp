// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/settingstypes.h"

int GetKdtSettingsType()
{
    return 400;
}

// placeholder answer until the document kinds are known
bool IsKdtComponent(QObject *)
{
    return false;
}
