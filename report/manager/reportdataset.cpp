// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/manager/reportdataset.h"

#include "platform/error/zrnerror.h"
#include "report/engine/frxobjects.h"
#include "report/manager/frxwrappers.h"

// Lets the report engine read a document's IZRNDataSet by field name. The constructor opens the
// set and maps upper-cased names to field indexes, which HasField and Value then use, while the
// record calls go straight to the set. The two functions at the end reach a report's own template
// and copy a template.
TZRNReportDataSet::TZRNReportDataSet(ComPtr<IZRNDataSet> dataSet)
    : TfrxDataSet(dataSet->GetName()), m_dataSet(std::move(dataSet))
{
    m_dataSet->Open();
    for (int i = 0, n = m_dataSet->GetFieldCount(); i < n; ++i)
        if (const ComPtr<IZRNReportField> field = m_dataSet->GetField(i))
            m_fields.insert(field->GetName().toUpper(), i);
}

void TZRNReportDataSet::First()
{
    m_dataSet->Open();
    m_dataSet->First();
}

void TZRNReportDataSet::Next()
{
    m_dataSet->Next();
}

bool TZRNReportDataSet::Eof() const
{
    return m_dataSet->Eof();
}

int TZRNReportDataSet::RecordCount() const
{
    return m_dataSet->GetRecordCount();
}

bool TZRNReportDataSet::HasField(const QString &name) const
{
    return m_fields.contains(name.toUpper());
}

QVariant TZRNReportDataSet::Value(const QString &name) const
{
    const int index = m_fields.value(name.toUpper(), -1);
    if (index < 0)
        throw EZRNError(
            QStringLiteral("Поле \"%1\" не найдено в наборе данных \"%2\"").arg(name, UserName()));
    return m_dataSet->GetValue(index);
}

TfrxReport *ProgramTemplateOf(IZRNReport *report)
{
    ComPtr<IFRXReport> own;
    if (!report || !Supports(report, own))
        return nullptr;
    // the views of this library are the only ones a report of this program hands out
    auto *wrapper = dynamic_cast<TfrxReportWrapper *>(own.get());
    if (!wrapper)
        throw EZRNError(
            QStringLiteral("Шаблон отчета \"%1\" не является шаблоном программы.").arg(report->GetName()));
    // The pointer is borrowed: the view made here goes away on return, so the caller must keep the
    // report's template alive while using it.
    return wrapper->Report();
}

std::unique_ptr<TfrxReport> CopyFrxReport(const TfrxReport &source)
{
    auto copy = std::make_unique<TfrxReport>();
    TfrxProperties props;
    source.WriteProperties(props);
    for (const auto &[name, value] : props)
        copy->ReadProperty(name, value);
    copy->SetScriptText(source.ScriptText());
    copy->Variables() = source.Variables();
    // The children are cloned, so changes to the copy's pages do not reach the source.
    for (int i = 0; i < source.ChildCount(); ++i)
        copy->AddChild(source.Child(i)->Clone());
    return copy;
}
