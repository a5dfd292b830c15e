// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

// Interfaces of menu items handed to clients. Header only.

// Every item wrapper answers it; it is what an item's action receives.
COM_INTERFACE(IZRNItemClick, IUnknown, "{3B395AD7-FACE-4D07-BCCD-059AC111EAD4}");
struct IZRNItemClick : IUnknown
{
    virtual HRESULT Click() = 0; // E_FAIL when the item is gone
};

// An action that also wants to know when its item's sub-menu opens.
COM_INTERFACE(IZRNPopupAction, IUnknown, "{63E428F2-2871-4B9E-A269-EEDD349CFB2A}");
struct IZRNPopupAction : IUnknown
{
    virtual HRESULT Popup(IZRNItemClick *item) = 0;
};
