// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

// The configuration manager's further interfaces (beside IZRNConfig), the
// settings page a module registers, and the main window's settings entry.
// Header only.

COM_INTERFACE(IZRNConfigBinding, IUnknown, "{B122C4BC-C2E3-4AA9-904A-B4E7A70B3AFD}");
struct IZRNConfigBinding : IUnknown
{
    // Keeps the strings object (replacing an earlier one) and, when it is not
    // null, loads "Настройки\Прочие" into it.
    virtual HRESULT BindStrings(IZRNStrings *strings) = 0;
    virtual HRESULT GetBoundStrings(IZRNStrings **strings) = 0; // null when none
    virtual HRESULT LoadBoundStrings() = 0;
};

// A module's page of the settings dialog.
COM_INTERFACE(IZRNSettingsPage, IUnknown, "{E9DCB1B0-5C52-47DC-AC5E-A5F74ABEF69F}");
struct IZRNSettingsPage : IUnknown
{
    virtual HRESULT GetWindow(IZRNWindow **window) = 0;
};

// A module's page that makes its window for the window manager it will be
// docked into; asked of a page provider before IZRNSettingsPage.
COM_INTERFACE(IZRNSettingsPageFactory, IUnknown, "{D913757F-0E80-4B3F-A705-C9BAEFCD1415}");
struct IZRNSettingsPageFactory : IUnknown
{
    virtual HRESULT CreatePage(IZRNWindowManager *manager, IZRNWindow **window) = 0;
};

COM_INTERFACE(IZRNConfigPages, IUnknown, "{9217F81B-0ADC-49BF-91F3-41A589F83397}");
struct IZRNConfigPages : IUnknown
{
    virtual int GetSectionCount() = 0;
    // The section's name, image provider and page names (CR LF separated);
    // E_FAIL with the outputs cleared for an index out of range.
    virtual HRESULT GetSection(int index, QString *name, IUnknown **image, QString *pages) = 0;
    virtual HRESULT GetPageProvider(int sectionIndex, int pageIndex, IZRNSettingsPage **page) = 0;
};

COM_INTERFACE(IZRNSettingsDialog, IUnknown, "{4C9B5030-BAE7-4EBC-8230-0B32428EEAFF}");
struct IZRNSettingsDialog : IUnknown
{
    // A section chosen by caption; the last used one for a negative index;
    // otherwise section = index / 100 and tab = index % 100.
    virtual HRESULT ShowSettings(const QString &sectionCaption, int index) = 0;
};

// The main window's entry to the program settings dialog.
COM_INTERFACE(IZRNSystemForm, IUnknown, "{07FBF984-5EFC-4893-978B-0CA27DBE85AA}");
struct IZRNSystemForm : IUnknown
{
    virtual HRESULT ShowSystemSettings(int section, int tab) = 0;
};
