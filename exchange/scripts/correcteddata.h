// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

// What the latest adjustment declaration of a declaration changed, for the
// scripts: one entry per changed box part with its heading, the old and the
// new text, read from the correction marks (table CORRECT) and the box print
// texts of the adjustment and of the one before it. Main thread only.

// The goods item number of the payment boxes B, C and D and of the head
// boxes above 50.
inline constexpr int KdtTotalsItem = 2147483647;

// One entry, in the order G32, NGR, SEC, POS.
struct TCorrectedEntry
{
    int g32 = 0;
    int ngr = 0; // box
    int sec = 0; // section of the box
    int pos = 0; // position in the section
    QString heading;
    QString oldValue;
    QString newValue;
};

// The entries of the latest adjustment of `nd` (empty: the current
// declaration), in index order; empty when it corrected nothing. Raises
// "Не найдена КДТ по декларации %s" without an adjustment and "Не найдена
// КДТ по декларации %s с номером %d" when the current declaration's
// adjustment table has no record of that number.
EXCHANGE_EXPORT QList<TCorrectedEntry> GetCorrectedData(const QString &nd);

// The box and the sub-box of a field name: "G542" is 54 and 2, "G31_2" 31
// and 2; a name not beginning with "G" gives 0 and 0.
EXCHANGE_EXPORT void CorrectedFieldBox(const QString &name, int &box, int &sub);

// What the adjustment declarations' subsystem does for the scripts; the
// program installs them. The stand-ins of what is not built yet raise a
// message naming it; the creation calls CreateKDT.
struct EXCHANGE_EXPORT TKdtScriptServices
{
    // Applies the latest adjustment to the current declaration.
    std::function<void()> ApplyLatestKdt;
    // Creates adjustment `npp` of the current declaration; true on success.
    std::function<bool(int npp)> CreateKdt;
    // Opens the adjustment tables and applies box 44 (box kind 180) of
    // adjustment `npp` to every goods item; true on success.
    std::function<bool(int npp)> AddKdtTableG44;
};
EXCHANGE_EXPORT TKdtScriptServices &KdtScriptServices();

// `_system.get_corrected_data`, `correct_dt`, `create_kdt`, `add_kdt_table_g44`.
EXCHANGE_EXPORT void RegisterCorrectedDataFunctions();
