// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm.h"

Tdm *dm = nullptr;

Tdm::Tdm(QObject *owner)
    : TdmStruct(owner)
{
    dm = this;
}

Tdm::~Tdm()
{
    if (dm == this)
        dm = nullptr;
}
