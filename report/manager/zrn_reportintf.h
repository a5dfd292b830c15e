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
COM_INTERFACE(IZRNReportOptions, IUnknown, "{748B3527-186D-44DA-B4EB-FB7C87517CA9}");
struct IZRNReportOptions : IUnknown
{
    virtual HRESULT GetDesignEnabled() = 0; // S_OK or S_FALSE
    virtual HRESULT SetDesignEnabled(bool on) = 0;
    virtual HRESULT GetEditEnabled() = 0; // S_OK or S_FALSE
    virtual HRESULT SetEditEnabled(bool on) = 0;
    // No blanks menu item in the main menu; only before the server starts.
    virtual HRESULT DisableBlanksMenu() = 0;
    // Non-zero: no word about a user blank made, no PDF opened after export.
    virtual int GetSilent() = 0;
    virtual HRESULT SetSilent(int silent) = 0;
};

// Printing without a preview. Both raise "Незарегистрированный тип отчета."
// for a type no document answers and for a null document.
COM_INTERFACE(IZRNReportPrinter, IUnknown, "{98210543-CC9A-4673-A95B-009CA7E34249}");
struct IZRNReportPrinter : IUnknown
{
    virtual HRESULT PrintReportType(REFIID type, IZRNArgs *args) = 0;
    virtual HRESULT PrintDocument(IZRNDocument *document) = 0;
};

// Names of reports the modules add (compared without regard to letter case).
COM_INTERFACE(IZRNReportNames, IUnknown, "{A5E67F80-E797-4628-A23D-C174C9551846}");
struct IZRNReportNames : IUnknown
{
    virtual HRESULT AddReportName(const QString &name) = 0;
    virtual HRESULT GetReportNames(IZRNStrings **names) = 0; // over the live list
};

// Reads the table of blanks again.
COM_INTERFACE(IZRNBlanksRefresh, IUnknown, "{E094CF7A-8E3C-47C4-B114-9B5B000BCF6C}");
struct IZRNBlanksRefresh : IUnknown
{
    virtual HRESULT Refresh() = 0;
};

// A report job as the preview script drives it: the pages of one document
// (or of one document of a package, by its number; 0 is the job's document)
// prepared for a pre-printed form (printBlank) or plain paper.
COM_INTERFACE(IZRNPreview, IUnknown, "{6D78CD9B-AA96-4F95-8D5B-45B78FD12EAF}");
struct IZRNPreview : IUnknown
{
    // The page's picture, answered as its "blanks://ID.Page.1.png" address.
    virtual HRESULT PreviewPage(int id, int page, bool printBlank, QString *address) = 0;
    virtual int PrintPage(int id, int page, bool printBlank, const QString &printer, int copies) = 0;
    virtual int DesignPage(int id, int page, bool printBlank) = 0; // 0: the blank was saved
    virtual int EditPage(int id, int page, bool printBlank) = 0;   // 0: the page was changed
    virtual HRESULT GetDocument(int id, IZRNDocument **document) = 0;
    virtual int GetPageCount() = 0;
    virtual int Design() = 0;
    virtual HRESULT GetPrinters(IZRNStrings **printers) = 0;
    virtual HRESULT GetPrinterName(QString *name) = 0;
    virtual int GetNumberOfCopies() = 0;
};

COM_INTERFACE(IZRNPrintJob, IUnknown, "{87B00E35-E869-4E17-87FE-1DD95C62C31A}");
struct IZRNPrintJob : IUnknown
{
    virtual int PrintAll() = 0; // every page of every document of the job
};

COM_INTERFACE(IZRNExportJob, IUnknown, "{D2C70A87-7D99-4FA0-905E-7F1F24DBF152}");
struct IZRNExportJob : IUnknown
{
    virtual int AddPage(int id, int page, bool printBlank) = 0;       // to the pages collected
    virtual int ExportPages(const QString &fileName, int copies) = 0; // the collected pages to PDF
    virtual int ExportAll(const QString &fileName) = 0;               // every page of the job to PDF
};
