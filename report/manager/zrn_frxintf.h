// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

#include <QtCore/QString>

// Read-only views of the report engine's objects (a template that a report
// document brings along): the report, its pages, bands and views. Each call
// that hands out an object makes a new view of it. Header only; identifiers
// and slot order are shared by every binary. Coordinates in the engine's
// units (millimetres).

struct IFRXList;
struct IFRXPage;

COM_INTERFACE(IFRXComponent, IUnknown, "{C85B0EF2-5C08-487E-9D89-BB8B12FA1C77}");
struct IFRXComponent : IUnknown
{
    virtual QString GetName() = 0;
    virtual QString GetDescription() = 0;
    virtual QString GetClassName() = 0; // "TfrxMemoView"
    virtual ComPtr<IFRXComponent> GetParent() = 0;
    virtual int GetChildCount() = 0;
    virtual double GetLeft() = 0;
    virtual double GetTop() = 0;
    virtual double GetWidth() = 0;
    virtual double GetHeight() = 0;
    virtual bool GetVisible() = 0;
    // Raises "List index out of bounds (%d)" for an index outside the list.
    virtual ComPtr<IFRXComponent> GetChild(int index) = 0;
    // The first object below this one of that name, ignoring case; null when none.
    virtual ComPtr<IFRXComponent> FindObject(const QString &name) = 0;
};

COM_INTERFACE(IFRXReport, IFRXComponent, "{29261B10-EDFA-46E6-BE91-C0E4FE05A36D}");
struct IFRXReport : IFRXComponent
{
    virtual int GetPageCount() = 0;
    virtual ComPtr<IFRXPage> GetPage(int index) = 0;
    virtual ComPtr<IFRXList> GetAllObjects() = 0; // collected at the call
    virtual QString GetScriptText() = 0;
    virtual bool GetDoublePass() = 0;
};

COM_INTERFACE(IFRXPage, IFRXComponent, "{086801E2-3972-4143-AAFE-5C7F88AC8128}");
struct IFRXPage : IFRXComponent
{
};

COM_INTERFACE(IFRXReportPage, IFRXPage, "{C84994D1-A53F-4A1E-8A94-A149E54DAB8B}");
struct IFRXReportPage : IFRXPage
{
    virtual double GetLeftMargin() = 0;
    virtual double GetRightMargin() = 0;
    virtual double GetTopMargin() = 0;
    virtual double GetBottomMargin() = 0;
    virtual QString GetOnBeforePrint() = 0;
};

COM_INTERFACE(IFRXBand, IFRXComponent, "{8B5AD6ED-EED1-4C9B-832B-EBD66F9BF5F7}");
struct IFRXBand : IFRXComponent
{
    virtual bool GetStartNewPage() = 0;
    virtual bool GetAllowSplit() = 0;
    virtual bool GetStretched() = 0;
    virtual QString GetOnBeforePrint() = 0;
};

COM_INTERFACE(IFRXGroupHeader, IFRXBand, "{3D992173-D298-4A32-A325-788564F0E336}");
struct IFRXGroupHeader : IFRXBand
{
    virtual QString GetCondition() = 0;
};

COM_INTERFACE(IFRXDataBand, IFRXBand, "{E34727FE-788E-4A49-93EB-5BFB1D2391C3}");
struct IFRXDataBand : IFRXBand
{
    virtual bool GetPrintIfDetailEmpty() = 0;
    virtual QString GetDataSetName() = 0; // empty when the band has none
    virtual int GetRowCount() = 0;
    virtual QString GetFilter() = 0;
};

COM_INTERFACE(IFRXMemoView, IFRXComponent, "{9F964695-5B78-4E69-8920-583868EC32CA}");
struct IFRXMemoView : IFRXComponent
{
    virtual int GetAlign() = 0;  // TfrxAlign
    virtual int GetHAlign() = 0; // TfrxHAlign
    virtual int GetVAlign() = 0; // TfrxVAlign
    virtual QString GetText() = 0;
    virtual QString GetHint() = 0;
    virtual QString GetOnBeforePrint() = 0;
    virtual QString GetOnAfterPrint() = 0;
};

COM_INTERFACE(IFRXBarcode, IFRXComponent, "{F2622E2E-A41A-46A1-88CF-08DF50659272}");
struct IFRXBarcode : IFRXComponent
{
    virtual QString GetExpression() = 0;
};

COM_INTERFACE(IFRXRichView, IFRXComponent, "{199A0E79-ED0A-4BA7-A64B-EE8CA2B261B5}");
struct IFRXRichView : IFRXComponent
{
    virtual QString GetText() = 0; // the editor's plain text
};

// The display format of a memo view (answered by the memo's view).
COM_INTERFACE(IFRXDisplayFormat, IUnknown, "{4E9F7951-F8D7-40DC-AB05-AD576A5D08A6}");
struct IFRXDisplayFormat : IUnknown
{
    virtual QString GetDecimalSeparator() = 0;
    virtual QString GetThousandSeparator() = 0;
    virtual QString GetFormatStr() = 0;
    virtual int GetKind() = 0; // TfrxFormatKind
};

// A snapshot list of views.
COM_INTERFACE(IFRXList, IUnknown, "{09B44651-64F1-436B-8885-E4826050C58B}");
struct IFRXList : IUnknown
{
    virtual int GetCount() = 0;
    virtual ComPtr<IFRXComponent> GetItem(int index) = 0; // raises for an index outside the list
};
