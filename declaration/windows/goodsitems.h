// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <memory>

class TDataSet;

// Runs of goods numbers (first, last), as the deletion takes them.
class DECLARATION_EXPORT TG32List : public QList<QPair<int, int>>
{
public:
    using QList<QPair<int, int>>::QList;
    // Extends the run that ends just below n, else adds the run (n, n) at the
    // end; answers the run's index. Numbers added in ascending order make
    // ascending runs.
    int AddNumber(int n);
    void GetRange(int index, int &first, int &last) const;
};
// The numbers sorted, duplicates dropped and consecutive ones joined into runs.
DECLARATION_EXPORT TG32List MakeG32List(QList<int> numbers);

// What a copied goods item takes of its source beside the goods row.
enum TGoodsCopyFlag : unsigned {
    gcVehicleCards = 0x1,
    gcCars = 0x2,
    gcG44Docs = 0x4,
    gcG40Docs = 0x8,
    gcDescription = 0x10,
    gcContainers = 0x20,
    gcExciseStamps = 0x40,
    gcPackages = 0x80,
    gcIdentNumbers = 0x100,
    gcIPRegisters = 0x200,
    gcKeepWeights = 0x400,
    gcKeepValues = 0x800,
    gcDtsRows = 0x1000,
    gcG315Text = 0x2000,
    gcG40Reference = 0x4000,
    gcFromOtherDecl = 0x80000000u,
};
// The flags of "Добавить товар" in copy mode and of "Скопировать текущий товар".
inline constexpr unsigned GoodsCopyAllFlags = 0x800003FFu;

// Adding and removing goods items of the current declaration (dm). The goods
// rules replace the deletion when they are installed; until then it says so.
// Each routine leaves the goods table on the item it made. Main thread.
class DECLARATION_EXPORT TGoodsItemRoutines
{
public:
    virtual ~TGoodsItemRoutines() = default;

    // A new last item: field defaults of the declaration type, and from item
    // `currentG32` its box-44 and box-40 documents, its containers, excise
    // stamps and identification numbers and G3160, G3161, G3181, G40, G44print.
    virtual void AppendEmptyGoodsItem(const QString &nd, int currentG32);
    // A copy of item `sourceG32` of declaration `sourceNd` as the new last
    // item of the current declaration, with the rows `flags` choose.
    virtual void AppendGoodsItem(const QString &sourceNd, int sourceG32, unsigned flags);
    // A new empty item numbered g32 + 1; the later items move up by one in
    // every table keyed by the goods number, in one transaction per database.
    virtual void InsertGoodsItem(const QString &nd, int g32);
    // Removes the runs of items from every goods-keyed table and closes the gaps.
    virtual void DeleteGoodsItems(const QString &nd, const TG32List &ranges);
};

DECLARATION_EXPORT TGoodsItemRoutines &GoodsItemRoutines();
// Replacing the object returns the previous one; null puts the built-in one back.
DECLARATION_EXPORT std::unique_ptr<TGoodsItemRoutines>
SetGoodsItemRoutines(std::unique_ptr<TGoodsItemRoutines> routines);

// The highest goods number of the goods table's rows of `nd` (0 for none).
DECLARATION_EXPORT int LastGoodsNumber(TDataSet *goods, const QString &nd);
