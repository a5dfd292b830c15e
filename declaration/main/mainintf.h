// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrn_tlb.h"

// The host interfaces the main window answers for document windows, modules
// and scripts that no other part of the program declares yet. Header only.
// The main window also answers interfaces declared elsewhere under their
// identifiers: ICurrentDeclaration, IZRNCurrentId, IZRNDeclBlock,
// IZRNNoValid, IZRNSessionInfo, IZRNSystemForm, IZRNShowWindow, IWindowNotify
// (the state notification), IZRNTableMarks and IZRNWorkplace (zrn_tlb.h: the
// print routines and the reference floor below the declaration ask for them)
// and the base's IZRNTablesClosedRunner.

COM_INTERFACE(IZRNDeclTexts, IUnknown, "{DA35D3F3-59C1-4D2D-BD96-F8E6B77C1D28}");
struct IZRNDeclTexts : IUnknown
{
    // Rebuilds the print texts of the declaration; `reserved` is not read.
    virtual HRESULT RegenerateTexts(const QString &nd, int reserved) = 0;
};

COM_INTERFACE(IZRNDeclTables, IUnknown, "{F2C93932-1DC1-4CBC-A42A-7E108FC60F17}");
struct IZRNDeclTables : IUnknown
{
    // Component names of the declaration data module's tables, one per line.
    virtual HRESULT RefreshTables(const QString &names) = 0;
    virtual HRESULT PostTables(const QString &names) = 0;
};

COM_INTERFACE(IZRNTypeConditions, IUnknown, "{2FF42199-9A9D-4E5A-AD2D-0BDF07F7B8AA}");
struct IZRNTypeConditions : IUnknown
{
    // S_OK when the declaration type has the calculation condition, S_FALSE when not.
    virtual HRESULT TypeHasCondition(int type, int condition) = 0;
};

COM_INTERFACE(IZRNDeclConditions, IUnknown, "{961BAD43-C6B1-4C6D-89EA-8D9BBB3220A7}");
struct IZRNDeclConditions : IUnknown
{
    // E_NOTIMPL when the declaration list has no row with the ND; else S_OK
    // or E_FAIL as the type of that row has the condition.
    virtual HRESULT DeclHasCondition(const QString &nd, int condition) = 0;
};

COM_INTERFACE(IZRNDeclDelete, IUnknown, "{6BA76BC1-35F1-4F43-B350-A22303B1CFCE}");
struct IZRNDeclDelete : IUnknown
{
    virtual HRESULT DeleteDecl(const QString &nd) = 0;
};

COM_INTERFACE(IZRNDeclNumberCheck, IUnknown, "{44F2EF32-E816-4707-A100-2BAD2EE2630A}");
struct IZRNDeclNumberCheck : IUnknown
{
    virtual bool BeginCheck() = 0;
    virtual HRESULT EndCheck() = 0;
    // True unless a declaration with the number exists.
    virtual bool CheckNumber(const QString &nd) = 0;
};

COM_INTERFACE(IZRNSelectND, IUnknown, "{C0AA4BDF-4910-4301-A776-4103074E5786}");
struct IZRNSelectND : IUnknown
{
    virtual HRESULT SelectND(const QString &nd) = 0;
};

// Shares its identifier with the tool frames' IWindowClassName; the main
// window answers this one.
COM_INTERFACE(IZRNShowWindowByClass, IUnknown, "{FBA28E95-3767-4DD5-A9CC-0F2C72118A2E}");
struct IZRNShowWindowByClass : IUnknown
{
    virtual HRESULT ShowWindowByClass(const QString &className, IUnknown **window) = 0;
};
