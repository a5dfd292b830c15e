// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/reference_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

struct IZRNDataRecord;

// A goods item's rates against the nomenclature's base rates of its code: the
// groups of rates compared when the rates of a goods item are applied, and the
// copy of a group's fields from the base record into the goods item. The
// records are the goods item row and the nomenclature's Tnved row of its code;
// the other-country duty takes no part. Main thread only.

// Mode flags of the rates application.
inline constexpr int TnvRatesAskBeforeClose = 0x2;
inline constexpr int TnvRatesReimportWarning = 0x4;
inline constexpr int TnvRatesOfferReplacement = 0x8;

// One group of the mismatch check: the word of the question, the sign, the
// base record's indicator field (1: not compared), whether only the home
// country compares it, and the fields copied on replacement.
struct TTnvRateGroup
{
    QString Word;
    int Sign = 0;
    QString Indicator;
    bool HomeOnly = false;
    QStringList Fields;
};

// The nine groups, in the order of the question.
REFERENCE_EXPORT const std::vector<TTnvRateGroup> &TnvRateGroups();

// The groups whose goods item text differs from the base text of their sign,
// for the country of the goods item ("643" or empty: the home country). A
// goods table that lacks a field of a sign's text does not match in that
// group; a base record without a row gives none.
REFERENCE_EXPORT std::vector<const TTnvRateGroup *>
MismatchedRateGroups(IZRNDataRecord *item, IZRNDataRecord *base, const QString &country);

// The question for the words of the mismatched groups.
REFERENCE_EXPORT QString RateMismatchQuestion(const std::vector<const TTnvRateGroup *> &groups);

// Puts the goods item into edit state (unless it is already editing) and
// writes, for every listed field the goods item has, the base record's field
// of that name as text. A field the base record lacks raises the record
// layer's error. Answers 1.
REFERENCE_EXPORT int CopyListedFieldsFromBase(IZRNDataRecord *item, IZRNDataRecord *base,
                                              const QStringList &fields);

// The rates of a goods item applied without the rates window: with
// TnvRatesReimportWarning the reimport warning; with TnvRatesOfferReplacement
// the groups that do not match the nomenclature are named in one question and,
// on Yes, copied from the base record. A base record without a row offers
// nothing. The goods item is left in edit state for its caller to post.
// Answers the number of groups copied.
REFERENCE_EXPORT int ApplyItemRatesFromBase(IZRNDataRecord *item, IZRNDataRecord *base,
                                            const QString &country, int modeFlags);
