// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/model/kdtdigests.h"
#include "declaration/model/printtexts.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

class TDataSet;
class TcdsQuery;
class TcdsTable;

// The writers of the supplement texts: after the print-text generator has
// distributed a detail table into a pool, the writer registered for that
// table renders the pool's entries into the declaration's own print fields
// (boxes 18, 21, 29, 40, 44, 31 and the customs value declaration's sheets).
// Each writer sets dm's change lock while it writes (so that the field rules
// stay quiet) and clears it on every exit. Main thread only.

// A writer: onlyCurrent writes the current goods item only.
using TSupplementWriter = std::function<void(bool onlyCurrent, TPrintTextPool &pool)>;
// The writer registered for a table name of the generator ("DECL_G44",
// "DTSDINFO|1" ...); the built-in ones are there from the start ("TOVG" is
// registered by the supplement editor only). Null for none.
DECLARATION_EXPORT TSupplementWriter FindSupplementWriter(const QString &tableName);
DECLARATION_EXPORT void RegisterSupplementWriter(const QString &tableName, TSupplementWriter writer);
// Runs the table's writer; false when none is registered.
DECLARATION_EXPORT bool RunSupplementWriter(const QString &tableName, bool onlyCurrent, TPrintTextPool &pool);

// The print texts of other boxes, from the print texts of the report
// documents; nullopt while that part is not installed (the field keeps its
// text, and the log says once what is missing).
struct DECLARATION_EXPORT TBoxPrintTexts
{
    // box 40 of a goods item (adjustment number or 0)
    std::function<std::optional<QString>(const QString &nd, int npp, int g32)> G40Text;
    // box 20 with the count it reports
    std::function<std::optional<QString>(const QString &nd, int &count)> G20Text;
    // box 52
    std::function<std::optional<QString>(const QString &nd)> G52Text;
    // box 31, part 14 or 16, of a goods item
    std::function<std::optional<QString>(int part, const QString &nd, int npp, int g32)> G31PartText;
};
DECLARATION_EXPORT TBoxPrintTexts &BoxPrintTexts();

// The correction marks of adjustment declarations the adjustment writers
// ask; nullopt/none while that part is not installed (then nothing of an
// adjustment is rewritten, and the log says so once).
struct DECLARATION_EXPORT TKdtCorrectionQueries
{
    // A mark (ND, NPP, G32) for one of the names exists.
    std::function<bool(const QString &nd, int npp, int g32, const QStringList &names)> AnyCorrected;
    // Registers the box corrections of the table's records of the current
    // adjustment (kind: the supplement point, 70 packages) against their
    // digests taken before the edit.
    std::function<void(TDataSet *table, int kind, const TGoodsDigestList &before)> RegisterRecordCorrections;
};
DECLARATION_EXPORT TKdtCorrectionQueries &KdtCorrectionQueries();
DECLARATION_EXPORT bool IsKdtGroupCorrected(const QString &nd, int npp, int g32, const QStringList &names);

// --- the writers ---------------------------------------------------------------------------
DECLARATION_EXPORT void WriteTransportTexts(bool adjustment, TPrintTextPool &pool);
DECLARATION_EXPORT void SummariseGraph18(const TRecords &items, bool adjustment);
DECLARATION_EXPORT void SummariseGraph21(const TRecords &items, bool adjustment);
// Over the transport rows of the graph: 1 + one per trailer number, for each
// row without MTHTRANS.
DECLARATION_EXPORT int CountTransportUnits(const QString &graph, bool adjustment);
DECLARATION_EXPORT void WriteG40Texts(bool onlyCurrent, bool adjustment);
DECLARATION_EXPORT void WriteG44PrintTexts(bool onlyCurrent, bool adjustment, TPrintTextPool &pool);
DECLARATION_EXPORT void RebuildGoodsDescriptions(bool onlyCurrent, bool adjustment);
DECLARATION_EXPORT void WriteDinfoTexts(bool onlyCurrent, bool adjustment, TPrintTextPool &pool);
DECLARATION_EXPORT void WriteG3160Count(const TRecords &items, TDataSet *row);
// SUM(KOLVO) of the goods item's NGR 31 rows of a TYP_NGR; true when there is
// a sum, or no rows at all.
DECLARATION_EXPORT bool SumDinfoQuantity(const QString &nd, int npp, int g32, bool adjustment, QString &sum,
                                         const QString &typNgr);
DECLARATION_EXPORT void WriteEnergyText(TDataSet *goodsRow, TcdsTable *infoTable);
DECLARATION_EXPORT QString EnergyText(double received, double given);
DECLARATION_EXPORT void WritePackageTexts(bool onlyCurrent, bool adjustment, TPrintTextPool &pool);
DECLARATION_EXPORT void WritePkTexts(bool onlyCurrent, TPrintTextPool &pool);
DECLARATION_EXPORT void WriteKdtPkTexts(bool onlyCurrent, TPrintTextPool &pool);
DECLARATION_EXPORT void SummarisePackages(const TRecords &items, TDataSet *row);
DECLARATION_EXPORT bool LoadPackagesToPk(bool adjustment);
DECLARATION_EXPORT void WriteDtsDinfo13(bool onlyCurrent, TPrintTextPool &pool);
DECLARATION_EXPORT void WriteDtsDinfo24(bool onlyCurrent, TPrintTextPool &pool);
DECLARATION_EXPORT void WriteDtsGinfo(bool onlyCurrent, TPrintTextPool &pool);
DECLARATION_EXPORT void UpdateG20Text(const QString &nd);
DECLARATION_EXPORT void UpdateG52Text(const QString &nd);

// Every row of the current declaration in the table (by goods number), read
// from its database; the caller owns the query.
DECLARATION_EXPORT std::unique_ptr<TcdsQuery> OpenDeclarationRows(TcdsTable *table);
// Generates the print texts of every row of the declaration in the table
// and runs the table's writer for every goods item; false without a writer.
DECLARATION_EXPORT bool GenerateAndWriteTexts(const QString &tableName, TcdsTable *table,
                                              const QStringList &names);

// Generates the box-44 texts of every goods item of the current declaration
// and writes them; answers true (the other texts then need a regeneration).
DECLARATION_EXPORT bool RegenerateG44Texts();
