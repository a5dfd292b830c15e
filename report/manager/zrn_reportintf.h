// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_stringsintf.h"
#include "services/config/zrn_argsintf.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

// The report documents as they cross from the program to the report manager:
// documents, packages of documents, their data sets and fields, and the
// manager's own interfaces. Header only; identifiers and slot order are shared
// by every binary. An interface handed out as a return value carries a
// reference the caller owns; one handed out through an out pointer likewise.
// Errors of the report manager's work travel as raised EZRNError.

struct IZRNDataSet;
struct IZRNReportField;

// Any printable document.
COM_INTERFACE(IZRNDocument, IUnknown, "{F6893C2F-1E8D-4D94-A1C7-881C658726CC}");
struct IZRNDocument : IUnknown
{
    virtual int GetID() = 0; // the report manager's number, given at creation
    virtual QString GetName() = 0;
    virtual int GetPageCount() = 0;
    virtual QString GetCaption() = 0;
    virtual HRESULT SetParams(IZRNArgs *args) = 0; // args may be null
    virtual int HasData() = 0;                     // 1: something to print
};

COM_INTERFACE(IZRNDocumentPrepare, IUnknown, "{44ED15E4-842C-43CD-9A38-6A6CAE03BBEA}");
struct IZRNDocumentPrepare : IUnknown
{
    virtual HRESULT BeforePrepare() = 0;
    virtual HRESULT AfterPrepare() = 0;
};

// A document with one template.
COM_INTERFACE(IZRNReport, IZRNDocument, "{E613F902-0868-4021-B4F1-2876ADA65F83}");
struct IZRNReport : IZRNDocument
{
    virtual QString GetBlankType() = 0;
    virtual QString GetTemplateFile() = 0; // used when the blank field is empty
    virtual QString GetBlankField() = 0;
    virtual void Mark() = 0;
    virtual int IsMarked() = 0;
};

// The script functions a report offers its template.
COM_INTERFACE(IZRNReportFunctions, IUnknown, "{9E1CD1BE-B012-4B93-B6DE-3D9B5C4067C1}");
struct IZRNReportFunctions : IUnknown
{
    // One declaration per line ("function GET_TITLE: String").
    virtual ComPtr<IZRNStrings> GetFunctions() = 0;
    // `name` upper-cased, `params` the call's arguments as a QVariantList.
    virtual QVariant CallFunction(const QString &name, const QVariant &params) = 0;
};

// Told after preparation how many pages the document produced.
COM_INTERFACE(IZRNPagedDocument, IUnknown, "{1024F8A0-B1D3-46B1-97E9-F363E7B24DA3}");
struct IZRNPagedDocument : IUnknown
{
    virtual HRESULT SetPageCount(int count) = 0;
};

// A document that holds documents (printed as one job, depth first).
COM_INTERFACE(IZRNPackage, IZRNDocument, "{0D620DFC-FB47-4DD6-8E56-5C695A027BC0}");
struct IZRNPackage : IZRNDocument
{
    virtual int GetCount() = 0;
    virtual ComPtr<IZRNDocument> GetDocument(int index) = 0; // null for a member that is no document
    virtual HRESULT Add(IUnknown *document) = 0;
    virtual ComPtr<IZRNDocument> FindDocument(int id) = 0; // anywhere in the tree
    virtual HRESULT Clear() = 0;
};

// A table as the template sees it.
COM_INTERFACE(IZRNDataSet, IUnknown, "{65F4251F-EB60-4D68-AB39-F89A7D3769BF}");
struct IZRNDataSet : IUnknown
{
    virtual bool GetActive() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0; // does nothing: the program's tables stay open
    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    virtual bool Eof() = 0;
    virtual QString GetName() = 0;
    virtual int GetRecordCount() = 0;
    virtual QVariant GetValue(int index) = 0; // invalid for null or no such field
    virtual QVariant GetValueByName(const QString &name) = 0;
    virtual int GetFieldCount() = 0;
    virtual ComPtr<IZRNReportField> GetField(int index) = 0; // null past the last field
    virtual int ExtraA() = 0;
    virtual int ExtraB() = 0;
};

COM_INTERFACE(IZRNReportField, IUnknown, "{452554ED-B620-4EBE-9C48-599C79066F82}");
struct IZRNReportField : IUnknown
{
    virtual QString GetName() = 0;
    virtual int GetDataType() = 0; // the TFieldType ordinal
    virtual int GetSize() = 0;
};

COM_INTERFACE(IZRNDataSetList, IUnknown, "{984AF13A-D49D-45E8-BA9E-9EE1376F9C3F}");
struct IZRNDataSetList : IUnknown
{
    virtual int GetCount() = 0;
    virtual ComPtr<IZRNDataSet> GetItem(int index) = 0; // raises for an index outside the list
    virtual int Add(IZRNDataSet *dataSet) = 0;          // replaces an item of the same name
};

// Called on a document after the report manager wrote it to a PDF file.
COM_INTERFACE(IZRNExportNotify, IUnknown, "{33048A58-7012-4F10-9A90-065ABB2C17B8}");
struct IZRNExportNotify : IUnknown
{
    virtual HRESULT AfterExport(const QString &fileName) = 0;
};

// Called on a document just before it is printed.
COM_INTERFACE(IZRNBeforePrint, IUnknown, "{93BDD038-0134-433B-A532-9BEB8DA3EAD8}");
struct IZRNBeforePrint : IUnknown
{
    virtual HRESULT BeforePrint() = 0;
};

// The report manager: registered report types, the preview, PDF export.
COM_INTERFACE(IZRNReportManager, IUnknown, "{65D35CD5-8853-415A-82A3-8650F8AC8652}");
struct IZRNReportManager : IUnknown
{
    virtual int NewDocumentID() = 0; // 1 at the first call
    virtual HRESULT GetReportTypes(IZRNStrings **names) = 0;
    // The registered document whose class answers `type`; the document being
    // shown for CLSID_ZRNCurrentDocument; null when none.
    virtual HRESULT FindReportType(REFIID type, IZRNDocument **document) = 0;
    virtual HRESULT RegisterReportType(IZRNDocument *document) = 0;
    virtual HRESULT ShowDocument(IZRNDocument *document) = 0;
    // Raise "Попытка вызвать (экспортировать) незарегистрированный тип отчета (%s)."
    virtual HRESULT PrintReportType(REFIID type, IZRNArgs *args) = 0;
    virtual HRESULT ExportReportType(REFIID type, const QString &fileName, IZRNArgs *args) = 0;
};

// Report types registered as one batch that is made when the types are first
// needed: listed, found, printed, exported, or before a type registered after
// them (the order of registration stays). A module with many types registers
// them at start this way without making them; a batch that fails is made again
// at the next need, its error reaching that caller.
COM_INTERFACE(IZRNReportTypeSources, IUnknown, "{D8E5CAC4-6FE7-4477-91BC-64220702D0FA}");
struct IZRNReportTypeSources : IUnknown
{
    using TReportTypeSource = std::function<QList<ComPtr<IZRNDocument>>()>;
    virtual HRESULT AddReportTypeSource(TReportTypeSource source) = 0;
};

// The report type under which FindReportType answers the document being shown.
inline constexpr GUID CLSID_ZRNCurrentDocument = MakeGUID("{FE5BBB80-19DE-4275-A8E8-C30E1319B873}");

// Options of the report manager's module object.
COM_INTERFACE(IZRNPrintSettings, IUnknown, "{748B3527-186D-44DA-B4EB-FB7C87517CA9}");
struct IZRNPrintSettings : IUnknown
{
    virtual HRESULT GetDesignEnabled() = 0; // S_OK or S_FALSE
    virtual HRESULT SetDesignEnabled(bool on) = 0;
    virtual HRESULT GetEditEnabled() = 0; // S_OK or S_FALSE
    virtual HRESULT SetEditEnabled(bool on) = 0;
    // Non-zero: no warning about a missing user blank, no PDF opened after export.
    virtual int GetSilent() = 0;
    virtual HRESULT SetSilent(int silent) = 0;
};
