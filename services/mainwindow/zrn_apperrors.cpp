// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/mainwindow/zrn_apperrors.h"

#include "platform/db/dataset.h"

// Keeps the dataset in a guarded pointer, so DataSet answers null once the dataset is destroyed.
EPostError::EPostError(QString message, TDataSet *dataSet) : EZRNError(std::move(message)), m_dataSet(dataSet)
{}

TDataSet *EPostError::DataSet() const
{
    return qobject_cast<TDataSet *>(m_dataSet.data());
}
