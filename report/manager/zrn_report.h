// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/zrn_frxintf.h"
#include "report/manager/zrn_reportintf.h"
#include "report/printing_global.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

class TDataSet;
class TField;
class TfrxReport;

// The report documents the program hands to the report manager: reports with
// their template, data sets and script functions, and packages of documents.
// All are reference counted (hand them to a ComPtr at once); the tables and
// templates they show belong to the window or data module that made them and
// must outlive them. Main thread only.

// The next document number from the report manager; raises "Интерфейс
// IZRNReportManager не поддерживается." when the host offers none.
PRINTING_EXPORT int ZRNNewDocumentID();

// Forwards the IUnknown slots of an extra interface base to `Base`'s.
#define ZRN_FORWARD_IUNKNOWN(Base)                                                                           \
    HRESULT QueryInterface(REFIID iid, void **object) override                                               \
    {                                                                                                        \
        return Base::QueryInterface(iid, object);                                                            \
    }                                                                                                        \
    ULONG AddRef() override                                                                                  \
    {                                                                                                        \
        return Base::AddRef();                                                                               \
    }                                                                                                        \
    ULONG Release() override                                                                                 \
    {                                                                                                        \
        return Base::Release();                                                                              \
    }

// The document part every report and package shares, over the document
// interface IDoc (IZRNDocument or one derived from it) and further interfaces.
template <typename IDoc, typename... More>
class TZRNDocumentT : public TInterfacedObject<IDoc, IZRNDocumentPrepare, More...>
{
public:
    explicit TZRNDocumentT(const QString &name) : m_id(ZRNNewDocumentID()), m_name(name) {}

    int GetID() override { return m_id; }
    QString GetName() override { return m_name; }
    QString GetCaption() override { return m_name; }
    HRESULT SetParams(IZRNArgs *) override { return E_NOTIMPL; }
    int HasData() override { return 1; }
    HRESULT BeforePrepare() override { return S_OK; }
    HRESULT AfterPrepare() override { return S_OK; }

    IZRNDocument *AsDocument() { return static_cast<IDoc *>(this); }

private:
    const int m_id;
    QString m_name;
};

// A document of its own kind (GetPageCount is the subclass's).
class PRINTING_EXPORT TZRNDocument : public TZRNDocumentT<IZRNDocument>
{
public:
    using TZRNDocumentT::TZRNDocumentT;
};

class TZRNDataSetList;

// A report: one template, data sets by name, script functions.
class PRINTING_EXPORT TZRNReport : public TZRNDocumentT<IZRNReport, IZRNReportFunctions>
{
public:
    // `templateReport` (may be null) is the report's own template, kept by
    // its owner; the report answers IFRXReport over it.
    TZRNReport(const QString &name, const QString &blankType, const QString &blankField,
               TfrxReport *templateReport = nullptr);
    ~TZRNReport() override;

    int GetPageCount() override { return PageCount; }
    QString GetBlankType() override { return BlankType; }
    QString GetTemplateFile() override { return QString(); }
    QString GetBlankField() override { return BlankField; }
    void Mark() override { Marked = true; }
    int IsMarked() override { return Marked ? 1 : 0; }

    ComPtr<IZRNStrings> GetFunctions() override;
    // Answers an empty value; report classes answer their functions here.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

    virtual HRESULT SetPageCount(int count);
    // Wraps the table under the name (a data set of that name is replaced); answers the table.
    virtual TDataSet *AddDataSet(TDataSet *table, const QString &name);
    HRESULT AddToPackage(IZRNPackage *package);

    TZRNDataSetList *DataSetList() const { return m_dataSets.get(); }

    QString BlankType;
    QString BlankField;
    int PageCount = 1;
    QStringList Functions;
    bool Marked = false;
    int SheetNo = 1; // the sheet's number inside a package

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    ComPtr<IFRXReport> m_template;
    ComPtr<TZRNDataSetList> m_dataSets;
};

// A document of documents; members are kept by reference, in order.
class PRINTING_EXPORT TZRNPackage : public TZRNDocumentT<IZRNPackage>
{
public:
    explicit TZRNPackage(const QString &name);
    ~TZRNPackage() override;

    int GetPageCount() override;                // sum over the members
    HRESULT SetParams(IZRNArgs *args) override; // every member; 1 when any answered non-zero
    int HasData() override;                     // any member
    HRESULT Clear() override;

    int GetCount() override;
    // Raise "List index out of bounds (%d)" for an index outside the list.
    ComPtr<IZRNDocument> GetDocument(int index) override;
    HRESULT Add(IUnknown *document) override;
    ComPtr<IZRNDocument> FindDocument(int id) override;

private:
    QList<ComPtr<IUnknown>> m_members;
};

// A table as a report's template sees it (the table is borrowed).
class PRINTING_EXPORT TZRNDataSet : public TInterfacedObject<IZRNDataSet>
{
public:
    // An empty name takes the table's own name.
    TZRNDataSet(TDataSet *table, const QString &name);
    TDataSet *Table() const { return m_table; }

    bool GetActive() override;
    void Open() override;
    void Close() override {}
    void First() override;
    void Last() override;
    void Next() override;
    void Prior() override;
    bool Eof() override;
    QString GetName() override { return m_name; }
    int GetRecordCount() override;
    QVariant GetValue(int index) override;
    QVariant GetValueByName(const QString &name) override;
    int GetFieldCount() override;
    ComPtr<IZRNReportField> GetField(int index) override;
    int ExtraA() override { return 0; }
    int ExtraB() override { return 0; }

private:
    TDataSet *m_table; // borrowed
    QString m_name;
};

class PRINTING_EXPORT TZRNDataSetList : public TInterfacedObject<IZRNDataSetList>
{
public:
    int GetCount() override { return static_cast<int>(m_items.size()); }
    ComPtr<IZRNDataSet> GetItem(int index) override;
    int Add(IZRNDataSet *dataSet) override;

private:
    QList<ComPtr<IZRNDataSet>> m_items;
};

// A field of a report data set (borrowed, may be null). The data layer has an
// unrelated TZRNField at global scope; this one lives in its own namespace.
namespace zrnreport {

class PRINTING_EXPORT TZRNField : public TInterfacedObject<IZRNReportField>
{
public:
    explicit TZRNField(TField *field) : m_field(field) {}
    QString GetName() override;
    int GetDataType() override;
    int GetSize() override;

private:
    TField *m_field;
};

} // namespace zrnreport
