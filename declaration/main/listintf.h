// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/main/mainintf.h"
#include "platform/com/unknwn.h"

#include <QtCore/QString>

// The services the declaration list window offers its context, the main
// window and the scripts, and the busy state it asks its context for, that
// no other part of the program declares. Header only.

// The list's highlights and reload (the XML loader of declarations, the
// script function _system.refreshdecllist).
COM_INTERFACE(IZRNDeclListView, IUnknown, "{C4EF2397-A6BF-438A-9C6C-9A7E51725872}");
struct IZRNDeclListView : IUnknown
{
    // ND shown in red (just loaded or restored) unless it is there already.
    virtual HRESULT AddHighlight(const QString &nd) = 0;
    virtual HRESULT ClearHighlights() = 0;
    virtual HRESULT Reload() = 0;
};

// IZRNSelectND (marks the current row when its ND is the argument,
// _system.select_current_nd) is the main window's interface of the same name.

// The busy state of the application window: long commands start only while
// it is idle and pair BeginBusy with EndBusy.
COM_INTERFACE(IZRNBusyState, IUnknown, "{DE6AC66B-7691-4D3C-9C04-5C3BA6F2B337}");
struct IZRNBusyState : IUnknown
{
    virtual HRESULT BeginBusy() = 0;
    virtual HRESULT EndBusy() = 0;
    virtual bool IsIdle() = 0;
};

// The transfer of documents as files (the mail): mode 0 writes the marked
// documents and answers the file names, one per line; mode 1 loads the
// first of the named files. E_FAIL for anything else or a failure.
COM_INTERFACE(IZRNDocumentTransfer, IUnknown, "{4E38AB7F-F4D3-490F-ACAF-64B96826C9AB}");
struct IZRNDocumentTransfer : IUnknown
{
    virtual HRESULT Transfer(int mode, QString &files) = 0;
};
