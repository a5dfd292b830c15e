// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxdataset.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

// Lets a report walk an engine dataset as a cursor. First() has to come first, since it opens a
// closed dataset; while the dataset is closed, Eof() answers true, RecordCount() 0 and Value() an
// invalid variant for a field it finds.
TfrxDataSet::~TfrxDataSet() = default;

// An empty `userName` falls back to the dataset's own name.
TfrxDBDataset::TfrxDBDataset(TDataSet *dataSet, const QString &userName)
    : TfrxDataSet(userName.isEmpty() ? dataSet->Name() : userName), m_dataSet(dataSet)
{}

void TfrxDBDataset::First()
{
    if (!m_dataSet->Active())
        m_dataSet->Open();
    m_dataSet->First();
}

void TfrxDBDataset::Next()
{
    if (m_dataSet->Active())
        m_dataSet->Next();
}

bool TfrxDBDataset::Eof() const
{
    return !m_dataSet->Active() || m_dataSet->Eof();
}

int TfrxDBDataset::RecordCount() const
{
    return m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
}

bool TfrxDBDataset::HasField(const QString &name) const
{
    return m_dataSet->FindField(name) != nullptr;
}

QVariant TfrxDBDataset::Value(const QString &name) const
{
    TField *field = m_dataSet->FindField(name);
    // Checked before the state, so an unknown name raises even without rows.
    if (!field)
        throw EZRNError(
            QStringLiteral("Поле \"%1\" не найдено в наборе данных \"%2\"").arg(name, UserName()));
    if (!m_dataSet->Active() || m_dataSet->IsEmpty() || field->IsNull())
        return QVariant();
    return field->AsVariant();
}
