// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/classifiers/codename.h"

#include <QtCore/QDate>
#include <QtCore/QVariantMap>

#include <optional>

// The choosers of the default script package: a code/name window over a
// reference table that offers only the rows valid on a date, its chosen row
// handed back whole. Main thread.

// The rows of `table` valid on `date` (the begin field DBEGIN empty or not
// after it, `endField` empty or not before it; every row for an invalid
// date) in a `windowClass` window under `caption`, opened at `startCode`.
// The chosen row by field name (null fields invalid); nullopt when the user
// cancels. The table's own filter is kept and restored afterwards.
REFERENCE_EXPORT std::optional<QVariantMap> ChooseValidRow(TCodeNameClass windowClass, TDataSet *table,
                                                           const QString &startCode, const QDate &date,
                                                           const QString &caption, const QString &endField);
// The same rows for viewing only.
REFERENCE_EXPORT void ShowValidRows(TCodeNameClass windowClass, TDataSet *table, const QDate &date,
                                    const QString &caption, const QString &endField);

// decldesk.choose_nsi_row(table, init="", filter_date=None, title="",
// select_result=True, end_field="DEND"): the table's valid rows in a
// code/name window; the chosen row as a dict, None when cancelled (and
// always without select_result, the window then only shows). A table the
// reference database does not have raises RuntimeError naming it. Once per
// process; later calls do nothing.
REFERENCE_EXPORT void RegisterNsiChooserFunctions();
// The pickers of kinds 2009 (the graph-44 document kinds, table docg44,
// through gtd.nsi.nsi_select) and 5057 (the script's container dialog) in
// NsiScriptPickers.
REFERENCE_EXPORT void InstallNsiScriptPickers();
