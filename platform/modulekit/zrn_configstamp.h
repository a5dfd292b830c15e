// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

// Told by a configuration whose values can change behind the caller's back
// (another workplace, the settings dialog): a value that changes whenever any
// of its values may have changed, 0 when that cannot be told now. A caller
// may keep what it read for as long as a non-zero stamp stays the same.
COM_INTERFACE(IZRNConfigStamp, IUnknown, "{AB69F859-473E-4DFF-830E-948BCEFFEDEA}");
struct IZRNConfigStamp : IUnknown
{
    virtual quint64 GetChangeStamp() = 0;
};
