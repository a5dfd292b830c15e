// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/fsaintf.h"
#include "platform/modulekit/zrn_cefintf.h"
#include "services/startup/browserloader.h"

// The browser library as the program loads it at its first need
// (InstallDeferredBrowser): its file beside the program, the host interfaces
// its modules answer and the script modules it makes. Inline: the program
// that includes this does not link the library.
inline TDeferredBrowser DeferredBrowserLibrary()
{
    return {QStringLiteral("libdecldesk_browser.so"),
            {IIDOf<IZRNCEFManager>, IID_IZRNCEFManager1, IID_IZRNCEFManager3, IID_IZRNCEFPresence,
             IIDOf<IZRNCEFTesting>, IIDOf<IFSAManager>, IIDOf<IFSAListener>, IIDOf<IZRNG44CertsManager>},
            {QStringLiteral("zrncef"), QStringLiteral("fsa")}};
}
