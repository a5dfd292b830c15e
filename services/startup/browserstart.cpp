// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/startup/browserstart.h"

#include <QtCore/QDebug>

namespace {

// Built on the first call, so a starter can be installed even during another file's static
// initialisation.
TEmbeddedBrowserStarter &browserStarter()
{
    static TEmbeddedBrowserStarter starter;
    return starter;
}

} // namespace

bool StartEmbeddedBrowser()
{
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    if (const TEmbeddedBrowserStarter &starter = browserStarter())
        return starter();
    qInfo() << "no embedded browser was installed into this program";
    return false;
}

TEmbeddedBrowserStarter SetEmbeddedBrowserStarter(TEmbeddedBrowserStarter starter)
{
    return std::exchange(browserStarter(), std::move(starter));
}
