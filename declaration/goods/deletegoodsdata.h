// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>

// The deletion, straight in the database, of every row that belongs to the
// goods items of a declaration (g32 = -1) or to one goods item, across the
// goods-keyed tables of the declaration and secondary-documents modules. The
// goods numbers of the other items stay as they are (no renumbering); the
// goods row itself goes only when the whole declaration is emptied. All
// statements run in one transaction per database: a failure raises and
// leaves every row. The client tables are not refreshed. Main thread.

// The customs value's goods rows (DTS_GG, DtsGInfo, DTSGDets) of the
// declaration or of one goods item; the number of rows deleted.
DECLARATION_EXPORT int DeleteDtsGoodsRows(const QString &nd, int g32);
// Every goods-keyed row of the declaration or of one goods item; with
// `keepXmlParts` the XML parts and the OUTSIDE rows stay. The number of rows deleted.
DECLARATION_EXPORT int DeleteGoodsData(const QString &nd, int g32, bool keepXmlParts);
