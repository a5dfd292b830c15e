// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/vehiclesinstall.h"

#include "declaration/main/windowclasses.h"
#include "documents/vehicles/autodecl.h"
#include "documents/vehicles/cardts.h"
#include "documents/vehicles/osago.h"
#include "documents/vehicles/ufees.h"

namespace {

// Registers a factory under className that builds a T with neither owner nor context. The local
// ComPtr keeps the new window referenced until the returned IZRNWindow pointer has taken its own
// reference, so the window survives the hand-over.
template <typename T> void VehiclesRegister(const char *className)
{
    RegisterWindowClass(QLatin1String(className), [](int) {
        ComPtr<T> window(new T(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}

} // namespace

void InstallVehicleEntryAndPolicies()
{
    VehiclesRegister<TfrAutoDecl>("TfrAutoDecl");
    VehiclesRegister<TfmLstOsago>("TfmLstOsago");
    VehiclesRegister<TfmOSAGO>("TfmOSAGO");
    InstallVehicleCardWindow();
    InstallUtilFeesWindow();
}
