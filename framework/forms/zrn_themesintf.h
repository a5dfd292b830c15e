// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

class QFont;

// The theme manager and the forms it reaches. Header only.

struct IThemeManager;

COM_INTERFACE(IThemeManager, IUnknown, "{D77318E3-B0FE-48ED-A918-0B3439ADE3B0}");
struct IThemeManager : IUnknown
{
    // Applies the theme to the host's current window. Always S_OK.
    virtual HRESULT NotifyWindows() = 0;
    // S_OK with the size-enlargement percentage when enlargement is on, else
    // E_FAIL and the value is left alone.
    virtual HRESULT GetScalePercent(int *percent) = 0;
};

COM_INTERFACE(IThemeFaceProvider, IUnknown, "{9C996DF3-A6D5-4188-B470-C8297EC3EE58}");
struct IThemeFaceProvider : IUnknown
{
    // The menu font's height and "Tahoma"; kind 1 and 2 also bold.
    virtual HRESULT SetupFont(int kind, QFont *font) = 0;
};

COM_INTERFACE(IThemeForm, IUnknown, "{44CB5585-C4F7-499C-A838-9AB823E06420}");
struct IThemeForm : IUnknown
{
    virtual HRESULT ApplyTheme(IThemeManager *theme) = 0;
};
