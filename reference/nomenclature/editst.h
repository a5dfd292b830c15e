// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QString>

struct IZRNDataRecord;

// The rate editor "Редактирование ставок" over one goods item: every rate,
// unit and sign typed or chosen by hand, each change posted into the goods
// item's record at once. Answers true when the dialog was closed with "ОК".
REFERENCE_EXPORT bool EditRatesManually(IZRNDataRecord *goods, IZRNDataRecord *goodsCountries,
                                        IZRNDataRecord *base, IZRNDataRecord *baseCountries,
                                        const QString &country, bool import);
