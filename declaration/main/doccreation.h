// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;
class TField;
class TcdsTable;
struct TDTSParams;

// The creation of the secondary documents of the current declaration of dm
// (customs value declaration, adjustment declaration, packing application,
// deal passport, vehicle card ...) when a window asks for one that does not
// exist yet. Each creation asks first, refuses a locked declaration before
// writing anything ("Невозможно создать ...: декларация заблокирована.") and
// writes its rows in one transaction: a failure leaves no half-made
// document. The answer says whether the document's window may open.
// Main thread only.

// One transaction around a document's writes on the tables' database: a
// failure cancels the tables' edits, rolls back what was applied, reads the
// tables again and raises again.
DECLARATION_EXPORT void DocInTransaction(const QList<TcdsTable *> &tables, const std::function<void()> &work);

// "1" 1, "2" 2, "3" 4, "4" 8, "5" 16, "6" 32; another text starting with "*" 64; else 0.
DECLARATION_EXPORT int ValuationMethodBit(const QString &text);

// The DTS of the current declaration; without parameters the DTS dialog
// (gtd.dialogs.dts_params) asks for them. True when a DTS exists afterwards;
// then "DTSCREATED" is fired. A cancelled dialog writes and fires nothing.
DECLARATION_EXPORT bool CreateDTS(const TDTSParams *params = nullptr);
DECLARATION_EXPORT void FillDTSFromDecl(bool onlyRefresh, TDataSet *dts, bool generateTexts);
// One DtsDInfo row (NPOZ = graph) per distinct box 44 document of the codes.
DECLARATION_EXPORT void AddDTSDocsFromG44(const QString &graph, const QStringList &codes, int &number);
DECLARATION_EXPORT void FillDTSDocsGraph4(int &number);
DECLARATION_EXPORT void FillDTSDocsGraph5(int &number);
DECLARATION_EXPORT void FillDTSDocsGraph8(int &number);

// What the creation of an adjustment declaration needs of the adjustment
// subsystem; it installs them at its start. Without CopyDeclToKdt the
// creation says that it is not built yet and creates nothing.
struct DECLARATION_EXPORT TKdtCopyServices
{
    // Copies the declaration's fields into the adjustment tables (kdt and
    // kdt_reg, or the current kdt_dob row from the current goods item).
    std::function<bool(const QList<TcdsTable *> &tables)> CopyDeclToKdt;
    std::function<bool(const QString &graph)> CopyPartyGraphToKdt;
    std::function<bool(const QList<TcdsTable *> &tables)> CopyDeclRowsToKdt;
    // Assigns the text, recording a correction of the field when it changes.
    std::function<void(TField *field, const QString &text)> SetKdtFieldTracked;
    std::function<bool(int npp, int g32, const QString &field, const QString &first, const QString &value)>
        AddCorrection;
};
DECLARATION_EXPORT TKdtCopyServices &KdtCopyServices();
// True while CreateKDT runs; true while it fills kdt_dob from the goods items.
DECLARATION_EXPORT bool KdtCreating();
DECLARATION_EXPORT bool KdtGoodsFilling();

// number: the adjustment to show (-1 asks for a new one). A caller that holds
// kdt_dob in a batch (the adjustment's XML load) gets the new goods rows in
// that batch, to send with its own changes of them; it sends what the batch
// held before, for a failed creation takes back every change the batch holds.
DECLARATION_EXPORT bool CreateKDT(int number, bool moveCosts, bool ask);
DECLARATION_EXPORT bool AskKDT(int &number, bool &moveCosts, bool &afterRelease, bool ask);
DECLARATION_EXPORT void AddKDTGoodsRow(bool moveCosts);

DECLARATION_EXPORT bool CreatePackingApplication();
DECLARATION_EXPORT bool CreateDealPassport();
DECLARATION_EXPORT bool CreateSpecification();
DECLARATION_EXPORT bool CreateConditionalReleaseApplication();
DECLARATION_EXPORT bool CreateLoadingAct();
DECLARATION_EXPORT bool CreateClosingApplication();
DECLARATION_EXPORT bool CreateInspectionAct();
// The dispatcher's vehicle card, accompanying document and vehicle entry
// declaration (whose window opens in any case).
DECLARATION_EXPORT bool PrepareVehicleCard();
DECLARATION_EXPORT bool PrepareAccompanyingDocument();
DECLARATION_EXPORT void OfferVehicleEntryDeclaration();

DECLARATION_EXPORT void FillTovSoprFromDecl();
DECLARATION_EXPORT void FillDealPassportFromDecl();
DECLARATION_EXPORT void FillCardTsFromDecl(TDataSet *cards);
DECLARATION_EXPORT void FillSpecificationFromDecl();
DECLARATION_EXPORT void FillLoadingActFromDecl();
// The card table holds no row of the current declaration.
DECLARATION_EXPORT bool NoVehicleCard();
