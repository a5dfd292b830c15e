// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/reference_global.h"

#include <memory>

class TfmStView;

// The rates window service: owns the program's one rates-and-signs viewer
// and shows the nomenclature's rates of a code in it, for the nomenclature
// window (IZRNShowStWindowEx) and for modules and scripts (IZRNShowStDialog).
// Made by the nomenclature module and published to the host as an interface
// provider. The viewer is made when it is first shown or asked for (the
// program's start makes the service, not its window). Failures travel as
// results; errors raised while the viewer fills reach the caller. Main
// thread only.
class REFERENCE_EXPORT TShowStWindow : public TInterfacedObject<IZRNShowStWindowEx, IZRNShowStDialog>
{
public:
    TShowStWindow();
    ~TShowStWindow() override;

    // IZRNShowStWindowEx: 0 done, 1 the nomenclature service or a row of it is not available.
    int Show(int version, const QString &code, const QString &name) override;
    // Show while the viewer is visible; 1 and nothing changed otherwise.
    int UpdateIfVisible(int version, const QString &code, const QString &name) override;
    // Hides the viewer (it is kept); 0.
    int Close() override;

    // IZRNShowStDialog: the viewer, modal, for the code with its own name.
    HRESULT ShowRates(int version, const QString &code) override;

    // The viewer, made at the first call.
    TfmStView *Viewer();
    // Whether the viewer has been made.
    bool HasViewer() const { return m_viewer != nullptr; }

private:
    // The records of the code into the viewer, then its version, name and code.
    bool fill(IZRNTnvedManager3 *manager, int version, const QString &code, const QString &name);

    std::unique_ptr<TfmStView> m_viewer;
};
