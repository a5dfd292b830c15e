// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/transportinstall.h"

#include "declaration/main/windowclasses.h"
#include "documents/transport/cmrwindows.h"
#include "documents/transport/loadwindows.h"
#include "documents/transport/railwindows.h"
#include "documents/transport/raznar.h"
#include "documents/transport/transportfills.h"
#include "documents/transport/ttnwindows.h"

namespace {

// Binds the transport document windows to their class names, so that a window can be made from its
// name alone. Each registration stores a factory that ignores its integer argument, builds the
// window without owner or context and hands it back as an IZRNWindow.
template <typename T> void TransportRegister(const char *className)
{
    RegisterWindowClass(QLatin1String(className), [](int) {
        ComPtr<T> window(new T(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}

} // namespace

void InstallTransportDocuments()
{
    // The compiler does not check the string against the type, so the two must be kept in step by
    // hand.
    TransportRegister<TfmCMR>("TfmCMR");
    TransportRegister<TfmCMR2>("TfmCMR2");
    TransportRegister<TfmRWNakl>("TfmRWNakl");
    TransportRegister<TfmSMGS>("TfmSMGS");
    TransportRegister<TfmSMGSadd>("TfmSMGSadd");
    TransportRegister<TfmAktZagr>("TfmAktZagr");
    TransportRegister<TfmTovSopr>("TfmTovSopr");
    TransportRegister<TfmTTN>("TfmTTN");
    TransportRegister<TfmTTN2>("TfmTTN2");
    TransportRegister<TfmRaznar>("TfmRaznar");
    TransportRegister<TfmRaznarList>("TfmRaznarList");
    InstallTransportCreators();
}
