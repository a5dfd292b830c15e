// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/g312exchange.h"

#include "declaration/goods/g312services.h"
#include "exchange/excel/excelexport.h"
#include "exchange/scripts/nsiselect.h"
#include "platform/db/dataset.h"

// Fills two callbacks of the goods description services, so that the editor reaches the Excel
// export and the dictionary selection without calling them directly.
void InstallGoodsDescriptionExchange()
{
    TG312Services &s = G312Services();
    // the columns are titled by the query's display labels
    s.ExportDataSetToExcel = [](TDataSet *rows, const QString &caption) {
        ExportDataSetToExcel(rows, nullptr, caption);
    };
    s.SelectFromDictionary = [](const QString &table, const QString &control, int declType, TDataSet *rows,
                                TField *field, const QStringList &extra,
                                const std::function<TDataSet *(const QString &)> &lookup) {
        // The lookup goes before the extra fields here, the reverse of the callback's own order.
        return SelectFromDictionary(table, control, declType, rows, field, false, lookup, extra);
    };
}
