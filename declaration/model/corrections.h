// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TField;

// Correction marks of adjustment declarations (table CORRECT): one row per
// field or group of fields an adjustment changed, keyed by ND, NPP (the
// adjustment's number), G32 (the goods number, 0 for the main sheet) and
// FIELDNAME, with the value before the first correction in FIRSTVALUE and
// SIGN "1" for a field, "3" for a group (FIRSTVALUE then holds the digest
// of the group's rows). The queries read the rows of the workplace's
// database with bound values (the client table when it has no database),
// compare names without case and answer false for anything missing; they
// never raise. Main thread only.

// SIGN of a field mark and of a group mark.
DECLARATION_EXPORT extern const QString KdtFieldMarkSign;
DECLARATION_EXPORT extern const QString KdtGroupMarkSign;

// --- group names -----------------------------------------------------------------
// "G" + box + "Hash": the mark of a box edited as a list of rows.
DECLARATION_EXPORT QString KdtGroupName(const QString &box);
// The boxes marked as groups, in that order: 18, 21, 29, 40, 44, 31_1AVT,
// B_PP, 31_1POWER, 31_3, 31_4, 31_1GROUP, 31_5, 31_SN, 31_2, 3110_3,
// 31_1DESCR, 3113, 3114, 3116, 31_44.
DECLARATION_EXPORT const QStringList &KdtGroupBoxes();
// KdtGroupName of every box above, in the same order.
DECLARATION_EXPORT const QStringList &KdtGroupNames();
// The payment tables' marks (kdt_g47, kdt_gb) and the intellectual-property list's.
DECLARATION_EXPORT extern const QString KdtG47GroupName; // "CTG47"
DECLARATION_EXPORT extern const QString KdtGBGroupName;  // "CTGB"
DECLARATION_EXPORT extern const QString KdtIpoGroupName; // "IPOHash"

// --- names that are never marked ------------------------------------------------------
// The header boxes (G01, G03, G05, G07, G14, G32, G45A, G54 and what
// begins with them, but G32_2, G32G, G32REF): always on the adjustment
// sheet, never registered as corrections.
DECLARATION_EXPORT bool IsKdtHeaderFieldName(const QString &name);
DECLARATION_EXPORT bool IsKdtHeaderField(const TField *field);
// A header box or ND, NPP, G32, GUID, STATUS, ISKTS, KDT_NPP, OUTSIDE,
// G44PRINT, G312: never registered, never part of a digest.
DECLARATION_EXPORT bool IsKdtServiceFieldName(const QString &name);

// --- the queries -------------------------------------------------------------------
// A mark (ND, NPP, G32, name) exists; with g32 below 0 at any goods item.
DECLARATION_EXPORT bool IsFieldCorrected(const QString &nd, int npp, int g32, const QString &name);
DECLARATION_EXPORT bool IsAnyFieldCorrected(const QString &nd, int npp, int g32, const QStringList &names);
// Any mark at (ND, NPP, G32).
DECLARATION_EXPORT bool HasGoodsCorrections(const QString &nd, int npp, int g32);
// A mark at (ND, NPP, G32) begins with the prefix; for "G33" of an
// aggregated or by-application declaration also any goods item above 1
// that has a mark, and item 1 when the adjustment has corrected goods (kdt.G05).
DECLARATION_EXPORT bool IsFieldCorrectedOrGroup(const QString &nd, int npp, int g32, const QString &prefix);
// A main-sheet mark prefix + suffix for one of the suffixes.
DECLARATION_EXPORT bool IsAnySuffixCorrected(const QString &nd, int npp, const QString &prefix,
                                             const QStringList &suffixes);
// The 36 address parts, the five AEO parts and the three code parts of a party box.
DECLARATION_EXPORT bool IsAddressCorrected(const QString &nd, int npp, const QString &prefix);
DECLARATION_EXPORT bool IsAeoCorrected(const QString &nd, int npp, const QString &prefix);
DECLARATION_EXPORT bool IsEntityCodeCorrected(const QString &nd, int npp, const QString &prefix);
DECLARATION_EXPORT const QStringList &KdtAddressSuffixes();
DECLARATION_EXPORT const QStringList &KdtAeoSuffixes();
DECLARATION_EXPORT const QStringList &KdtEntityCodeSuffixes();
// Whether a field prints as corrected: its own mark, its party box, its
// group of box 31, 33, 41 or 45, the marks of its box, and for G451 the
// customs value declaration made by this adjustment.
DECLARATION_EXPORT bool IsFieldCorrectedEx(const QString &nd, int npp, int g32, const QString &name);
DECLARATION_EXPORT bool IsAnyFieldCorrectedEx(const QString &nd, int npp, int g32, const QStringList &names);
// IsFieldCorrected; when true `first` receives the mark's FIRSTVALUE.
DECLARATION_EXPORT bool GetCorrectionFirstValue(const QString &nd, int npp, int g32, const QString &name,
                                                QString &first);
// The highest NPP of the declaration's marks of that name (any goods item); 0 for none.
DECLARATION_EXPORT int GetLastCorrectionNumber(const QString &nd, const QString &name);
// "CTGB" or "GB_PPHash" at the main sheet.
DECLARATION_EXPORT bool IsGBCorrected(const QString &nd, int npp);
// G18Hash, G21Hash or G29Hash at the main sheet.
DECLARATION_EXPORT bool IsTransportCorrected(const QString &nd, int npp);

// --- the group queries at a goods item ---------------------------------------------------
DECLARATION_EXPORT bool IsG312Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31MarksCorrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31_3Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31_4Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31_5Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31_6Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31DCorrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31PowerCorrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG3110Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG3113Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG3114Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG3115Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG3116Corrected(const QString &nd, int npp, int g32);
// G312 or G31_FACT, or any of the thirteen queries above.
DECLARATION_EXPORT bool IsCorrectedGoodsText(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31PartsCorrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31AvtCorrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG31_2HashCorrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG332Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsIPOCorrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG35Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG40Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG41Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG44Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG45Corrected(const QString &nd, int npp, int g32);
DECLARATION_EXPORT bool IsG47Corrected(const QString &nd, int npp, int g32);

// A group query of the table and the field names it answers for.
struct TKdtCorrectionGroup
{
    const char *query; // "IsG312Corrected" ...
    QStringList names;
    bool (*corrected)(const QString &nd, int npp, int g32);
};
// Every group query at a goods item, IsG312Corrected ... IsG47Corrected,
// in the order of the table above (IsCorrectedGoodsText excluded).
DECLARATION_EXPORT const QList<TKdtCorrectionGroup> &KdtCorrectionGroups();

// --- keeping a field's mark in step -------------------------------------------------------
// Adds the mark (ND, NPP, G32, name) with the old value as FIRSTVALUE when
// there is none, or removes it when the new value equals its FIRSTVALUE;
// then the goods row's corrected sign (kdt_dob.ISKTS of a goods item) follows
// whether the goods item still has marks. Bound statements; raises on a
// database failure. The export and import subsystem takes it over through
// UpdateCorrectionHook().
DECLARATION_EXPORT void UpdateCorrection(const QString &nd, int npp, int g32, const QString &newValue,
                                         const QString &oldValue, const QString &name);
using TUpdateCorrection = std::function<void(const QString &nd, int npp, int g32, const QString &newValue,
                                             const QString &oldValue, const QString &name)>;
// The form in use; empty: the one here.
DECLARATION_EXPORT TUpdateCorrection &UpdateCorrectionHook();
// The same keeping of a mark written through the data module's CORRECT table
// (the adjustment's address lists), which the export and import subsystem
// installs; empty: UpdateCorrection.
DECLARATION_EXPORT TUpdateCorrection &UpdateCorrectionInTableHook();
// The same keeping of a mark with its own SIGN (the change code): true when a
// mark was added.
DECLARATION_EXPORT bool RegisterValueCorrection(const QString &nd, int npp, int g32, const QString &fieldName,
                                                const QString &oldValue, const QString &newValue,
                                                const QString &changeCode);
// The MD5 digest of the text (lowercase hex); true on success.
DECLARATION_EXPORT bool ComputeTextHash(const QString &text, QString &digest);

// --- the register's memo ------------------------------------------------------------------
// While a memo lives, the marks of an adjustment (ND, NPP) are read from the
// database once, at the first question about them, and the queries above and
// the adjustment's own look-ups answer from memory. The marks still go to the
// database the moment they are written: each writer of the register tells the
// memo what it wrote (KdtRegisterMemoAdded, KdtRegisterMemoRemoved) or that
// it changed the register some other way (KdtRegisterMemoForget, after which
// the next question reads the database again). Made for a task that asks the
// register thousands of times while only the program's writers change it (an
// adjustment's XML load). Memos nest; the last one to go forgets everything.
// A memo answers the thread that made it; on another thread the questions go
// to the database and a write there makes the memo read again.
//
// A memo made to hold the writes (holdWrites) also keeps the new marks its
// task adds through KdtRegisterMemoQueue and writes them together, a few
// dozen a statement: at KdtRegisterMemoWrite (the task calls it before it
// commits), at KdtRegisterMemoForget, and before any statement of this unit
// on the register's database (a question the memo cannot answer, a change
// of a mark). Readers and writers of the register elsewhere call
// KdtRegisterMemoWrite first. Marks still held when the memo goes are
// dropped: its task failed, and its transaction takes back the rest.
class DECLARATION_EXPORT TKdtRegisterMemo
{
public:
    explicit TKdtRegisterMemo(bool holdWrites = false);
    ~TKdtRegisterMemo();
    TKdtRegisterMemo(const TKdtRegisterMemo &) = delete;
    TKdtRegisterMemo &operator=(const TKdtRegisterMemo &) = delete;

private:
    bool m_counted = false;
    bool m_held = false;
};
// One mark as the memo holds it: the name upper-cased, G32 -1 for a row without one.
struct TKdtRegisterMark
{
    int g32 = 0;
    QString name;
    QString first;
    QString sign;
};
// The marks of (ND, NPP) at the goods item (below 0: at every goods item), by
// G32 and name; false, with `marks` untouched, when no memo lives or the
// register has no database (the caller then reads the register itself).
DECLARATION_EXPORT bool KdtRegisterMemoMarks(const QString &nd, int npp, int g32,
                                             QList<TKdtRegisterMark> &marks);
DECLARATION_EXPORT void KdtRegisterMemoAdded(const QString &nd, int npp, int g32, const QString &name,
                                             const QString &first, const QString &sign);
// Every mark of that name (without case) at the goods item went.
DECLARATION_EXPORT void KdtRegisterMemoRemoved(const QString &nd, int npp, int g32, const QString &name);
DECLARATION_EXPORT void KdtRegisterMemoForget();
// The new mark held by the memo of this thread that holds the writes, and
// true; false (nothing done) without one: the caller writes it itself.
DECLARATION_EXPORT bool KdtRegisterMemoQueue(const QString &nd, int npp, int g32, const QString &name,
                                             const QString &first, const QString &sign);
// The held marks written now; raises when the database refuses them.
DECLARATION_EXPORT void KdtRegisterMemoWrite();
