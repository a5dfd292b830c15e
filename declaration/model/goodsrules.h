// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;
class TField;

// The helpers of the goods-item field rules of dm (Tdm::BindGoodsRules).
// Main thread only.

// Process-wide bits of bulk work on goods items (cleared at start):
// 1 no recount of the adjustment's goods after goods rows are added and no
//   re-evaluation of the DTS after a change of a DTS method;
// 2 no rebuild of the goods description after a commodity-code change;
// 4 no post and refresh of the goods table after the supplement texts;
// 8 no count of the goods items and sheets in the declaration's header after
//   each new goods item: the bulk writer calls Tdm::UpdateDeclGoodsCounts once
//   at its end.
DECLARATION_EXPORT extern int GoodsBulkFlags;
// True while the invoice import runs.
DECLARATION_EXPORT extern bool InvoiceImportRunning;

// The settings type of a dataset: the customs value sheets by their form,
// 400 for the adjustment declaration's tables, else the declaration type.
DECLARATION_EXPORT int GetDatasetSettingsType(TDataSet *dataSet);
// G32_2 of goods item 1 of the declaration when it is "ЭКГ", else empty.
DECLARATION_EXPORT QString GetFirstItemExpressMark(const QString &nd);
// "Компоненты N <number> для товара <NAME>" keeping the number of the
// current text when it has the form, else ten "_".
DECLARATION_EXPORT QString ComponentsGoodsName(const QString &current, const QString &name);
// The 55 duty and measure columns a commodity code fills from its record.
DECLARATION_EXPORT const QStringList &GoodsDutyColumns();
// The short name of a unit of measure (classifier Edizm); empty when unknown.
DECLARATION_EXPORT QString GoodsUnitShortName(const QString &code);

// The kind of a box-36 field ("", "2", "7", "8") and its position 1..4.
DECLARATION_EXPORT QString GetPreferenceKind(const TField *field);
DECLARATION_EXPORT int GetPreferencePosition(const QString &kind);
// True when the box-36 code of the field is in Kod_pref; else a beep and
// "Код преференции не найден в справочнике!".
DECLARATION_EXPORT bool CheckPreferenceCode(TField *field, bool askDocument);
DECLARATION_EXPORT void SelectPreferenceDocument(TField *field);
// The box-36.4 rule: "З" or "ЛК" offer a VAT rate of 10.
DECLARATION_EXPORT void ApplyVatPreference(TField *field);
// True when the box-37 code is in Tamreg for one of the kinds; raises
// "Код таможенного режима не найден в справочнике!" otherwise.
DECLARATION_EXPORT bool CheckRegimeCode(TField *field, const QStringList &kinds);
DECLARATION_EXPORT void CheckWeights(TField *field);
DECLARATION_EXPORT void FillUnitName(TField *codeField, TField *nameField, bool silent);
DECLARATION_EXPORT void FillUnitCode(TField *nameField, TField *codeField, bool silent);
// A kdt_dob row for the new goods item in every adjustment declaration.
DECLARATION_EXPORT void AddKdtGoodsRows(TDataSet *kdt, TDataSet *kdtGoods);

// Services of other subsystems the goods rules call. Each is installed by
// its subsystem; an empty one writes once to the host log that it is not
// built yet and does nothing.
struct DECLARATION_EXPORT TGoodsItemServices
{
    // The goods description text (G312C) rebuilt from its box-31 parts.
    std::function<void(const QString &nd, int npp, TDataSet *goods)> RebuildGoodsDescription;
    // The documents of box 44 item 7 that justify a preference.
    std::function<void(const QString &position, const QString &code, const QString &type1,
                       const QString &kind)>
        SelectG44Item7Doc;
    // The script object of the current goods item has a rate of box 45.
    std::function<bool()> IsRateG45Set;
};
DECLARATION_EXPORT TGoodsItemServices &GoodsItemServices();
DECLARATION_EXPORT void RebuildGoodsDescription(const QString &nd, int npp, TDataSet *goods);
// A nomenclature name as a goods name: without the leading "- - -" of its level in the tree.
DECLARATION_EXPORT QString GoodsTariffName(const QString &name);
// The installed SelectG44Item7Doc of the pickers (logs once without it).
DECLARATION_EXPORT void AskG44Item7Doc(const QString &position, const QString &code, const QString &type1,
                                       const QString &kind);
DECLARATION_EXPORT bool IsRateG45Set();
