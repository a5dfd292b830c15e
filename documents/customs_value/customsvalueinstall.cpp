// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/customsvalueinstall.h"

#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "documents/customs_value/dts1.h"
#include "documents/customs_value/dts2.h"
#include "documents/customs_value/dtsdob.h"
#include "documents/customs_value/dtsoutside.h"
#include "documents/customs_value/dtsentityeditor.h"
#include "documents/customs_value/dtsgoodslist.h"
#include "documents/customs_value/dtsgoodsrules.h"
#include "printing/supplements/partytexts.h"

// Fills the registries through which the customs value windows are opened and served: window class
// names are mapped to factory lambdas, and hook slots receive the participant editor, the
// supplement point editor and the field settings update. No window is made here; a window comes
// into being when its factory is called.
void InstallCustomsValueDocuments()
{
    RegisterWindowClass(QStringLiteral("TfmDts1"), [](int) { return CreateDts1Window(); });
    RegisterWindowClass(QStringLiteral("TfmDts2"), [](int) { return CreateDts2Window(); });
    RegisterWindowClass(QStringLiteral("TfmListDts"), [](int) { return CreateListDtsWindow(); });
    RegisterWindowClass(QStringLiteral("TfmDTSOutside"), [](int) { return CreateDtsOutsideWindow(); });
    // Each lambda owns a QString copy of its class name, so the factory still knows which sheet to
    // build after the loop has ended.
    for (const TDtsSheetClass &sheet : DtsSheetClasses())
        RegisterWindowClass(QLatin1String(sheet.className), [name = QString::fromLatin1(sheet.className)](
                                                                int) { return CreateDtsSheetWindow(name); });
    TfmDTSDocument::TPanelEditors &editors = TfmDTSDocument::PanelEditors();
    editors.Participant = [](TfmDTSDocument &window, int tag) { RunDtsParticipantEditor(window, tag); };
    editors.SupplementPoint = [](int point, bool) { MainServices().EditOutsidePoint(point); };
    DtsFieldSettingsHook() = [] { UpdateDtsFieldSettings(); };
}
