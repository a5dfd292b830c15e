// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/goodsitems.h"
#include "exchange/exchange_global.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

class TField;

// Goods items across every table that holds their rows: the goods table
// Doblist, its dependent tables keyed by ND and G32 (the adjustments' twins
// by NPP as well, moved for every NPP at once) and the customs value
// declaration's goods rows DTS_DOB keyed by D32. Deleting and renumbering
// run as bound statements on the declaration database, every table and the
// declaration's G05, G031 and G032 in one transaction: on any failure every
// table stays as it was. The open client tables are refreshed afterwards,
// after the commit or the rollback. The declaration model's
// DeleteGoodsItems and MoveGoodsItem, and the goods list's routines, reach
// these once InstallGoodsMaintenance() has run. Main thread only; works on
// the declaration data module `dm`.

// The goods item tables in the order deletion and renumbering visit them.
EXCHANGE_EXPORT const QStringList &GoodsItemTableNames();
// The customs value declaration's goods rows, handled after them by D32.
EXCHANGE_EXPORT extern const QString GoodsDtsTableName;

// A condition added to the renumbering's statements, its values bound.
struct TGoodsCondition
{
    QString text; // column names as "%1", "%2" ... in `columns`, values as ":NAME"
    QStringList columns;
    QList<QPair<QString, QVariant>> values;
};

// The three statements that remove goods numbers first..last of the table
// (its key field "G32" or "D32") and move the later ones down; inside the
// caller's transaction. The table comes from the fixed list.
EXCHANGE_EXPORT void DeleteGoodsRows(const QString &table, const QString &keyField, const QString &nd,
                                     int first, int last);
// Every goods item table, then DTS_DOB; `step` after each table.
EXCHANGE_EXPORT void DeleteGoodsRange(const QString &nd, int first, int last,
                                      const std::function<void()> &step);
// Removes the goods items of every range, from the last range to the first,
// and closes the gaps; G05 is recounted, the sheet counts of box 3 and the
// customs value declaration follow. Nothing for an empty list. Raises
// EZRNError for a range outside 1..G05 or reversed (nothing done); a failing
// statement shows what failed and raises EAbort, every table as it was.
EXCHANGE_EXPORT void DeleteGoodsList(const QString &nd, const TG32List &ranges);
// The same for one range (the model's DeleteGoodsItems).
EXCHANGE_EXPORT void DeleteGoodsItemRange(const QString &nd, int first, int last);

// The statements that move number oldG32 of the table to newG32, the numbers
// between one place the other way; the condition, when given, is added to
// the first two.
EXCHANGE_EXPORT void RenumberGoodsRows(const QString &table, const QString &keyField, const QString &nd,
                                       const TGoodsCondition *condition, int newG32, int oldG32);
// Goods item oldG32 becomes newG32 in every table, the box 47 rows of the
// payment code "1010" keeping their number. Nothing for the same number;
// EZRNError for a number outside 1..G05; failures as DeleteGoodsList.
EXCHANGE_EXPORT void RenumberGoodsItem(const QString &nd, int oldG32, int newG32);

// What CopyGoodsItemParts and AppendGoodsItem take of the source item: the
// bits of TGoodsCopyFlag (goodsitems.h).
// Appends a copy of item srcG32 of declaration srcNd as the current
// declaration's new last item with the dependent rows the flags select;
// without gcKeepWeights G35, G38 and G38_2 are cleared, without gcKeepValues
// G42, G45, G45D and G46. EZRNError when the source item does not exist.
EXCHANGE_EXPORT void AppendGoodsItem(const QString &srcNd, int srcG32, unsigned flags);
// A new empty last item filled from item srcG32 (none for 0 or below); a
// failure is shown as a warning. The goods list's Add command.
EXCHANGE_EXPORT void AppendGoodsItemFrom(const QString &srcNd, int srcG32);
// Fills the current, new goods item: the field defaults of the declaration
// type and of box 36, then from the source item its box 44 and box 40
// documents, the box 31 parts "03", "04", "10" and G3160, G3161, G3181, G40,
// G44print. True.
EXCHANGE_EXPORT bool FillGoodsItemFrom(const QString &srcNd, int srcG32);
// Each (declaration number, goods number) appended with AppendGoodsItem; then
// the print texts of the supplement tables whose rows the flags left behind
// are made again, since the copied goods row still carries its source's.
EXCHANGE_EXPORT void CopyGoodsFromOtherDecls(const QList<QPair<QString, int>> &items, unsigned flags);
// Copies the selected dependent rows of the source item to the current goods item.
EXCHANGE_EXPORT void CopyGoodsItemParts(const QString &srcNd, int srcG32, unsigned flags);

// Replaces the declaration-level box 44 document of the group and code by
// the one given, in one transaction; nothing for an empty number. A failure
// keeps the old documents, shows what failed and raises EAbort.
EXCHANGE_EXPORT void ReplaceG44Document(const QString &nd, const QString &grDoc, const QString &g441,
                                        const QString &indMark, const QString &docIdType,
                                        const QString &docId, const QDate &date, const QString &name,
                                        const QString &number);

// "a b".
EXCHANGE_EXPORT QString JoinWithBlank(const QString &a, const QString &b);
// "а" .. "и" for 1 .. 9, else empty.
EXCHANGE_EXPORT QString CyrillicLetterByIndex(int n);
// Clears the field through the guarded setter (the dataset into edit state when needed).
EXCHANGE_EXPORT void ClearFieldValue(TField *field);
