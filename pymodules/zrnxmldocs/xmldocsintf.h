// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

#include <QtCore/QVariant>

// Interfaces of the XML documents module's windows and managers. Header only.
// Script objects cross as a QVariant holding a TPyObject.

// Editor windows (and the inline table grid) that can show a node of the document.
COM_INTERFACE(IXMLNodeFinder, IUnknown, "{26F49A76-3400-4ECA-96F0-4DB2F55E5DCF}");
struct IXMLNodeFinder : IUnknown
{
    virtual bool FindNode(const QVariant &node) = 0;
};

// An editor window's save of its document (at most once per change).
COM_INTERFACE(IXMLDocumentSave, IUnknown, "{4A1DE30C-261C-4E50-8729-EE0036B298DE}");
struct IXMLDocumentSave : IUnknown
{
    virtual HRESULT SaveDocument() = 0;
};

// The documents manager of showlist: takes the list object of a later call.
COM_INTERFACE(IDocsAppManager, IUnknown, "{C371C65E-23F9-4B5E-A9BF-C4806A346755}");
struct IDocsAppManager : IUnknown
{
    virtual HRESULT SetObject(const QVariant &object) = 0;
};

// The list manager of showdecllist: takes the list object of a later call.
COM_INTERFACE(IListAppManager, IUnknown, "{9B5B9688-4472-4284-803F-E10A4BB1ED14}");
struct IListAppManager : IUnknown
{
    virtual HRESULT SetObject(const QVariant &object) = 0;
};
