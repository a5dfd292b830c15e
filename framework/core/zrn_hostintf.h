// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

// Services of the host's windows that framework code asks the server for:
// help and image-list registration. Header only.

COM_INTERFACE(IZRNHelp, IUnknown, "{859DE25C-10B7-42FC-B93C-D1A196CB35E7}");
struct IZRNHelp : IUnknown
{
    virtual HRESULT SetHelpFile(const QString &fileName) = 0; // empty: the program's own
    // Runs a help command (15: the topic of a context number) owned by the
    // window handle (0: the main window).
    virtual HRESULT ShowHelp(int command, int data, quintptr owner) = 0;
};

COM_INTERFACE(IZRNImageListRegistry, IUnknown, "{7AB41D77-A753-4022-9CF9-CF2345BBE463}");
struct IZRNImageListRegistry : IUnknown
{
    virtual HRESULT RegisterDrawnImageList(quintptr imageList, int height, int width,
                                           IModuleImageDraw *drawer) = 0;
    virtual HRESULT UnregisterImageList(quintptr imageList) = 0; // S_FALSE when not registered
};

// Help command: show the topic of a context number.
inline constexpr int HelpCommandContext = 15;
