// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <functional>

// Deleting and renumbering goods items of a declaration across every table
// that holds rows of a goods item. The declaration export and import does
// the work (all statements in one transaction, Decl.G05 and the sheet
// counts recounted, the customs value declaration re-evaluated) and installs
// it through GoodsMaintenanceHook() when the program starts; until then
// both change nothing and say so once in the host log. Main thread only.

// Deletes goods items first..last and moves the items above them down.
DECLARATION_EXPORT void DeleteGoodsItems(const QString &nd, int first, int last);
// Goods item `from` becomes item `to`; the items between move by one place.
DECLARATION_EXPORT void MoveGoodsItem(const QString &nd, int from, int to);

struct DECLARATION_EXPORT TGoodsMaintenance
{
    std::function<void(const QString &nd, int first, int last)> DeleteGoodsItems;
    std::function<void(const QString &nd, int from, int to)> MoveGoodsItem;
    // Replaces the declaration's box 44 document of the group and code by
    // the one given (nothing for an empty number).
    std::function<void(const QString &nd, const QString &grDoc, const QString &g441, const QString &indMark,
                       const QString &docIdType, const QString &docId, const QDate &date, const QString &name,
                       const QString &number)>
        ReplaceG44Document;
};
// The forms in use; an empty member changes nothing and says so in the log.
DECLARATION_EXPORT TGoodsMaintenance &GoodsMaintenanceHook();
