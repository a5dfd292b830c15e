// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/editst.h"

#include "framework/dialogs/zrn_dialogs.h"

bool EditRatesManually(IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *, IZRNDataRecord *,
                       const QString &, bool)
{
    ShowInfoMsg(QStringLiteral("Окно \"Редактирование ставок\" пока не входит в программу."));
    return false;
}
