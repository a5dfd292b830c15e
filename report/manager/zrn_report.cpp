// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/manager/zrn_report.h"

#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/manager/frxwrappers.h"
#include "services/config/zrn_stringsadapter.h"

namespace {

// Both the package and the data set list raise through here for a bad index. It does not return,
// so the callers index their list straight after the check.
[[noreturn]] void reportListIndexError(int index)
{
    throw EZRNError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

} // namespace

// The number comes from the host's report manager, so reports and packages numbered here share
// that manager's numbering. Without a manager it raises instead of answering a made-up number.
int ZRNNewDocumentID()
{
    const ComPtr<IZRNReportManager> manager = HostService<IZRNReportManager>();
    if (!manager)
        throw EZRNError(QStringLiteral("Интерфейс IZRNReportManager не поддерживается."));
    return manager->NewDocumentID();
}

// ---- TZRNReport ----

TZRNReport::TZRNReport(const QString &name, const QString &blankType, const QString &blankField,
                       TfrxReport *templateReport)
    : TZRNDocumentT(name), BlankType(blankType), BlankField(blankField),
      m_dataSets(MakeCom<TZRNDataSetList>())
{
    // Without a template m_template stays null, and QueryInterfaceMore then refuses IFRXReport.
    if (templateReport)
        m_template = ComPtr<IFRXReport>(MakeCom<TfrxReportWrapper>(templateReport).get());
}

TZRNReport::~TZRNReport() = default;

ComPtr<IZRNStrings> TZRNReport::GetFunctions()
{
    return ComPtr<IZRNStrings>(TZRNStringsAdapter::CreateWrapping(&Functions).get());
}

QVariant TZRNReport::CallFunction(const QString &, const QVariant &)
{
    // This implementation knows no functions: name and arguments are ignored and the result is an
    // invalid QVariant.
    return QVariant();
}

HRESULT TZRNReport::SetPageCount(int count)
{
    PageCount = count;
    return S_OK;
}

TDataSet *TZRNReport::AddDataSet(TDataSet *table, const QString &name)
{
    // A table added under a name already in the list takes the place of the earlier one, see
    // TZRNDataSetList::Add.
    m_dataSets->Add(MakeCom<TZRNDataSet>(table, name).get());
    return table;
}

HRESULT TZRNReport::AddToPackage(IZRNPackage *package)
{
    return package->Add(AsDocument());
}

HRESULT TZRNReport::QueryInterfaceMore(REFIID iid, void **object)
{
    // The data set list and the template are separate objects held by the report, so these two
    // requests are passed on to them. All other identifiers go to the base class.
    if (iid == IID_IZRNDataSetList)
        return m_dataSets->QueryInterface(iid, object);
    if (iid == IID_IFRXReport)
        return m_template ? m_template->QueryInterface(iid, object) : E_NOINTERFACE;
    return TZRNDocumentT::QueryInterfaceMore(iid, object);
}

// ---- TZRNPackage ----

TZRNPackage::TZRNPackage(const QString &name) : TZRNDocumentT(name) {}

TZRNPackage::~TZRNPackage() = default;

int TZRNPackage::GetPageCount()
{
    int pages = 0;
    // Members are kept as IUnknown, so each is asked for IZRNDocument and one that doesn't answer
    // adds nothing. Members of 3 and 4 pages give 7.
    for (const ComPtr<IUnknown> &m : m_members)
        if (const ComPtr<IZRNDocument> doc = m.As<IZRNDocument>())
            pages += doc->GetPageCount();
    return pages;
}

HRESULT TZRNPackage::SetParams(IZRNArgs *args)
{
    bool failed = false;
    // a copy: a member's SetParams may rebuild a package above it
    const QList<ComPtr<IUnknown>> members = m_members;
    // The call stands left of the ||, so a failure doesn't keep later members from getting the
    // parameters. With results S_OK, S_FALSE, S_OK all three are called and the package answers
    // S_FALSE.
    for (const ComPtr<IUnknown> &m : members)
        if (const ComPtr<IZRNDocument> doc = m.As<IZRNDocument>())
            failed = doc->SetParams(args) != S_OK || failed;
    return failed ? S_FALSE : S_OK;
}

int TZRNPackage::HasData()
{
    // Stops at the first member that answers exactly 1; an empty package gives 0.
    for (const ComPtr<IUnknown> &m : m_members)
        if (const ComPtr<IZRNDocument> doc = m.As<IZRNDocument>(); doc && doc->HasData() == 1)
            return 1;
    return 0;
}

HRESULT TZRNPackage::Clear()
{
    m_members.clear();
    return S_OK;
}

int TZRNPackage::GetCount()
{
    return static_cast<int>(m_members.size());
}

ComPtr<IZRNDocument> TZRNPackage::GetDocument(int index)
{
    if (index < 0 || index >= m_members.size())
        reportListIndexError(index);
    // Null when the member at this index is not an IZRNDocument; such members still count in
    // GetCount, so the indexes agree.
    return m_members.at(index).As<IZRNDocument>();
}

HRESULT TZRNPackage::Add(IUnknown *document)
{
    m_members.append(ComPtr<IUnknown>(document));
    return S_OK;
}

ComPtr<IZRNDocument> TZRNPackage::FindDocument(int id)
{
    // Searches depth first in member order: a member's own number is compared before its contents
    // are searched. The package's own number is not compared.
    for (const ComPtr<IUnknown> &m : m_members) {
        if (const ComPtr<IZRNDocument> doc = m.As<IZRNDocument>(); doc && doc->GetID() == id)
            return doc;
        if (const ComPtr<IZRNPackage> inner = m.As<IZRNPackage>())
            if (ComPtr<IZRNDocument> found = inner->FindDocument(id))
                return found;
    }
    return nullptr;
}

// ---- TZRNDataSet ----

TZRNDataSet::TZRNDataSet(TDataSet *table, const QString &name)
    : m_table(table), m_name(name.isEmpty() && table ? table->Name() : name)
{}

bool TZRNDataSet::GetActive()
{
    return m_table->Active();
}

void TZRNDataSet::Open()
{
    // A table already open is left alone, as the caller may have opened it beforehand.
    if (!m_table->Active())
        m_table->Open();
}

void TZRNDataSet::First()
{
    // On a closed table this and the other three moves do nothing.
    if (m_table->Active())
        m_table->First();
}

void TZRNDataSet::Last()
{
    if (m_table->Active())
        m_table->Last();
}

void TZRNDataSet::Next()
{
    if (m_table->Active())
        m_table->Next();
}

void TZRNDataSet::Prior()
{
    if (m_table->Active())
        m_table->Prior();
}

bool TZRNDataSet::Eof()
{
    return m_table->Eof();
}

int TZRNDataSet::GetRecordCount()
{
    return m_table->RecordCount();
}

namespace {

QVariant reportFieldValue(const TField *field)
{
    // A missing field and a null value both give an invalid QVariant. Otherwise a field with an
    // OnGetText handler gives its display text, and the rest keep their typed value.
    if (!field || field->IsNull())
        return QVariant();
    if (field->OnGetText)
        return field->DisplayText();
    return field->AsVariant();
}

} // namespace

QVariant TZRNDataSet::GetValue(int index)
{
    // Unlike the lists, an index outside the fields raises nothing and gives an invalid QVariant.
    if (index < 0 || index >= m_table->FieldCount())
        return QVariant();
    return reportFieldValue(m_table->Fields(index));
}

QVariant TZRNDataSet::GetValueByName(const QString &name)
{
    return reportFieldValue(m_table->FindField(name));
}

int TZRNDataSet::GetFieldCount()
{
    return m_table->FieldCount();
}

ComPtr<IZRNReportField> TZRNDataSet::GetField(int index)
{
    if (index < 0 || index >= m_table->FieldCount())
        return nullptr;
    // Each call makes a new wrapper around the table's field.
    return ComPtr<IZRNReportField>(MakeCom<zrnreport::TZRNField>(m_table->Fields(index)).get());
}

// ---- TZRNDataSetList ----

ComPtr<IZRNDataSet> TZRNDataSetList::GetItem(int index)
{
    if (index < 0 || index >= m_items.size())
        reportListIndexError(index);
    return m_items.at(index);
}

int TZRNDataSetList::Add(IZRNDataSet *dataSet)
{
    const QString name = dataSet->GetName();
    // Names are unique and compared with case. With A and B in the list, another B replaces the
    // old one and returns 1, while b is appended and returns 2. A replacement keeps its position,
    // so the other indexes stay valid.
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i)->GetName() == name) {
            m_items[i] = ComPtr<IZRNDataSet>(dataSet);
            return i;
        }
    m_items.append(ComPtr<IZRNDataSet>(dataSet));
    return static_cast<int>(m_items.size()) - 1;
}

// ---- TZRNField ----

namespace zrnreport {

QString TZRNField::GetName()
{
    // A wrapper without a field answers an empty name, and 0 for type and size.
    return m_field ? m_field->FieldName() : QString();
}

int TZRNField::GetDataType()
{
    return m_field ? static_cast<int>(m_field->DataType()) : 0;
}

int TZRNField::GetSize()
{
    return m_field ? m_field->Size() : 0;
}

} // namespace zrnreport
