// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the dataset suites of platform_tests and data_tests.
#pragma once

#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include <string>

// After every mutating test: orders, position, bookmarks and change log agree.
#define EXPECT_INTEGRITY(ds) EXPECT_EQ((ds).CheckIntegrity().toStdString(), std::string())

// The values of one field over the dataset, in view order, as text.
inline QStringList ColumnTexts(TDataSet &ds, const QString &field)
{
    QStringList out;
    for (int i = 1; i <= ds.RecordCount(); ++i)
        ds.ReadRecordAt(i, [&] { out << ds.FieldByName(field)->AsString(); });
    return out;
}
