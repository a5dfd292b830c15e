// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

class QWidget;

// Interfaces between document windows, the control locator and the main
// window: the window kind, the focus request, the locator's findings, the
// hint service and the current declaration. Header only.

// The kind under which a document window was opened (0 until set).
COM_INTERFACE(IZRNWindowKind, IUnknown, "{E470DCBC-A3DF-4F05-B2C2-BBE2A26F4802}");
struct IZRNWindowKind : IUnknown
{
    virtual int GetWindowKind() = 0;
    virtual HRESULT SetWindowKind(int kind) = 0;
};

// Moves the focus to the control that shows a field (of a table, when named).
COM_INTERFACE(IFocusField, IUnknown, "{8D728C0F-30D3-437B-8D2E-8A97FE4BB197}");
struct IFocusField : IUnknown
{
    virtual HRESULT FocusField(const QString &fieldName, const QString &tableName, int value) = 0;
};

// The control locator's findings for the window it opened.
COM_INTERFACE(IControlMessage, IUnknown, "{4DB577A7-F250-45B9-B28B-55D9B103071F}");
struct IControlMessage : IUnknown
{
    virtual HRESULT GetElementNumber(int *number) = 0;
    virtual HRESULT GetControlMessage(QString *text, int *iconKind) = 0;
    virtual HRESULT GetControlState(int *value) = 0;
    virtual HRESULT Reset() = 0;
    virtual QString GetLocatedValue(const QString &name) = 0;
    virtual HRESULT GetLocatedValues(IZRNStrings **values) = 0;
};

// Balloon hints at controls, shown for 8000 ms.
COM_INTERFACE(IZRNHintService, IUnknown, "{2145BC38-62F4-42CF-B5A8-D80D1DD69D61}");
struct IZRNHintService : IUnknown
{
    virtual HRESULT ShowHint(QWidget *control, const QString &title, quint8 iconKind,
                             const QString &text) = 0;
    virtual HRESULT CancelHint() = 0;
};

// The main window's current declaration: number (ND), abbreviation, type name.
COM_INTERFACE(ICurrentDeclaration, IUnknown, "{648132A7-51FA-4A86-838D-E1A7990BFAEA}");
struct ICurrentDeclaration : IUnknown
{
    virtual HRESULT GetDeclarationNumber(QString *number) = 0;
    virtual HRESULT GetDeclarationAbbreviation(QString *abbreviation) = 0;
    virtual HRESULT GetDeclarationTypeName(QString *name) = 0;
};
