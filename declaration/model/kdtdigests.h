// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class TDataSet;
class TField;

// Digests of the rows of a table edited as a list (transport rows, box 40
// and 44 documents, vehicles, payments, the parts of box 31), one per goods
// item: an adjustment's group mark keeps the digest of its goods item's rows
// before the first change, and a digest list taken before an edit and one
// taken after it tell which goods items changed. Main thread only.

// One entry of a digest list: the MD5 digest (lowercase hex) of a goods
// item's record texts; `goods` 0 for a table without G32.
struct TGoodsDigest
{
    int goods = 0;
    QString digest;
    bool operator==(const TGoodsDigest &) const = default;
};
using TGoodsDigestList = QList<TGoodsDigest>;

// The fields that enter a record text, in field order: data fields that are
// not auto-increment and whose names are not service names. (The fields'
// Tags are left alone: they are the field rules' re-entry guards.)
DECLARATION_EXPORT QList<TField *> MarkDigestFields(TDataSet *table);
// The record text of the current row: "|" + text of each of the fields.
DECLARATION_EXPORT QString DigestRecordText(const QList<TField *> &fields);
// Replaces the list by the table's digests: with a G32 field one entry per
// goods number (1 up, ascending) that has rows, the record texts of its rows
// joined in row order; rows numbered below 1 belong to no goods item and are
// left out. Without G32 one entry of all rows. The table's position is kept.
// True when the list is not empty.
DECLARATION_EXPORT bool FillGoodsNumberList(TDataSet *table, TGoodsDigestList &list);
// A new list filled as above; the caller owns it.
DECLARATION_EXPORT std::unique_ptr<TGoodsDigestList> CreateGoodsNumberList(TDataSet *table);
