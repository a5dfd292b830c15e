// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/model/printwriters.h"
#include "platform/error/zrnerror.h"
#include "printing/prints_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;

// The print texts of the supplement tables made again from their records:
// the print-text generator distributes a table of the current declaration
// into a pool, the table's writer puts the texts into the declaration. Main
// thread; one run of GenerateAllOutsideTexts at a time.

// Raised by a writer when the texts of the whole declaration must be made again.
class PRINTS_EXPORT ENeedUpdate : public EZRNError
{
public:
    ENeedUpdate() : EZRNError(QStringLiteral("Требуется перегенерация всех текстов для печати")) {}
};

// The table's subset for the current declaration ("ND", with the adjustment's
// "NPP" on a table that has it), in the order of its first declared index
// (sorted without its leading ND and NPP, the same for every row); the additional
// information without its kind "13". Null for a table outside the data model.
PRINTS_EXPORT std::unique_ptr<TcdsTable> OutsideTextsSubset(const QString &baseTable);

// The texts of one table (its name may carry "|" and a variant); the writer
// when given, with the whole declaration. A filter gets the subset and answers
// the table to read (a new one is freed after). An ENeedUpdate of a table not
// of the customs value declaration passes on; any other error is a warning
// when errors are shown, else it goes to the log.
PRINTS_EXPORT void GenerateOutsideTexts(const QString &tableName, const TSupplementWriter &writer,
                                        const std::function<TDataSet *(TDataSet *)> &filter,
                                        const QStringList &keyFields, bool showErrors);
// The transport texts (codes 18 and 99 only).
PRINTS_EXPORT void GenerateTransportTexts(int code, bool showErrors);
// The texts of a graph code: 18, 40, 44, 31, 81..85, 111, 150 or 99 (all).
// Made again once under 99 when a table asks for it; a second request is an error.
PRINTS_EXPORT void GenerateAllOutsideTexts(int code, bool showErrors);
// While GenerateAllOutsideTexts runs.
PRINTS_EXPORT bool IsGeneratingOutsideTexts();

// Appends the text (made one line) to the box 31 additional information of a
// goods item in records of 250 characters. With a declaration number the
// table's records of (declaration, [adjustment,] goods item, "31", kind) are
// used; group −1 replaces them, another group is searched on "G32;G32G".
// Without one the table itself is searched on its current index.
PRINTS_EXPORT void AppendGoodsDInfo(const QString &text, TcdsTable *table, const QString &nd, int goodsItem,
                                    const QString &kind, int group, bool append, const QString &prefix);
PRINTS_EXPORT void AppendGoodsDInfo(const QString &text, TcdsTable *table, const QString &nd, int npp,
                                    int goodsItem, const QString &kind, int group, bool append,
                                    const QString &prefix);
// Once per run of the program: a text longer than the XML export takes for its kind.
PRINTS_EXPORT void CheckXmlTextLength(int goodsItem, const QString &text, const QString &kind);

// Puts the regeneration behind the main window's and the list's services,
// and the box 31 additional information behind the vehicle cards' filling.
PRINTS_EXPORT void InstallOutsideTexts();
