// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

#include <functional>

// Deleting and renumbering goods items of a declaration across every table
// that holds rows of a goods item: the goods items themselves, their
// documents, payments, descriptions and packages, the secondary documents'
// goods rows, the customs value declaration's goods sheets (numbered by D32)
// and the adjustment declarations' goods rows. The statements run in one
// transaction: when one fails, every table stays as it was, the user is
// shown what failed and EAbort is raised. Payment rows of box 47 with the
// payment code "1010" keep their goods number. Main thread only.
//
// The declaration export and import installs its own forms through
// GoodsMaintenanceHook() when it starts; until then the ones here answer.

// Deletes goods items first..last and moves the items above them down; then
// Decl.G05 is recounted, the sheet count refilled and the customs value
// declaration re-evaluated. Shows the progress "Удаление товаров".
DECLARATION_EXPORT void DeleteGoodsItems(const QString &nd, int first, int last);
// Goods item `from` becomes item `to`; the items between move by one place.
// Shows the progress "Перенумерация".
DECLARATION_EXPORT void MoveGoodsItem(const QString &nd, int from, int to);

struct DECLARATION_EXPORT TGoodsMaintenance
{
    std::function<void(const QString &nd, int first, int last)> DeleteGoodsItems;
    std::function<void(const QString &nd, int from, int to)> MoveGoodsItem;
};
// The forms in use; an empty member falls back to the statements here.
DECLARATION_EXPORT TGoodsMaintenance &GoodsMaintenanceHook();
