// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/model/kdtdigests.h"
#include "documents/documents_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;
class TDataSet;
class TField;
class TcdsTable;

// The corrections register of the adjustment declarations (table CORRECT)
// and what is kept beside it: the first values of the fields of the current
// adjustment records (the snapshot), the goods items' and the declaration's
// "corrected" flags, the box digests, the numbering of the adjustments and of
// their printed sheets, the read-only rule and the colour marks of the
// controls. Every operation works on the declaration and the adjustment that
// are current in the data module `dm`; the register is read and written with
// bound statements on its database. Database errors propagate with the data
// layer's message. Main thread only.

// The box entries' marker for a box declared changed by hand: it never
// matches a digest, so editing the box never removes such an entry.
DOCUMENTS_EXPORT extern const QString KdtNullHash; // "NULL_HASH"

// --- process-wide flags ---------------------------------------------------------
struct TKdtFlags
{
    // The program itself builds or rewrites adjustment data (creation,
    // calculation, transfer, clearing): no snapshot, no registration by the windows.
    bool Loading = false;
    // A window changes fields on the user's behalf (dictionary choice, deletion).
    bool Busy = false;
    // RegisterFieldCorrection ran since the last snapshot or colour mark.
    bool Registered = false;
};
DOCUMENTS_EXPORT TKdtFlags &KdtFlags();
// The loading flag, or the landed creation of an adjustment running.
DOCUMENTS_EXPORT bool KdtLoading();
// Sets the loading flag for its lifetime and puts the old value back.
class DOCUMENTS_EXPORT TKdtLoadingScope
{
public:
    TKdtLoadingScope();
    ~TKdtLoadingScope();
    TKdtLoadingScope(const TKdtLoadingScope &) = delete;
    TKdtLoadingScope &operator=(const TKdtLoadingScope &) = delete;

private:
    bool m_was;
};

// --- the register (ND is the current declaration's) -------------------------------------
// With g32 >= 0 the entry (ND, NPP, G32, name); below 0 at any goods item.
DOCUMENTS_EXPORT bool FindCorrection(const QString &fieldName, int npp, int g32);
// Appends the entry unless it exists (its first value is then kept) and marks
// the goods item corrected (g32 >= 1); true when an entry was added.
DOCUMENTS_EXPORT bool AddCorrection(int npp, int g32, const QString &fieldName, const QString &sign,
                                    const QString &firstValue);
// 0: no entry; 1: an entry whose first value differs from `value`; 2: the
// value equals the first value: the entry is deleted and the goods item's
// flag recomputed.
DOCUMENTS_EXPORT int RemoveCorrectionIfRestored(const QString &nd, int npp, int g32, const QString &value,
                                                const QString &fieldName);
DOCUMENTS_EXPORT bool RemoveCorrectionIfEqual(const QString &nd, int npp, int g32, const QString &value,
                                              const QString &fieldName);
// The entry of a field of an adjustment table at its record's NPP and G32.
DOCUMENTS_EXPORT bool GetFieldCorrectionFirstValue(TField *field, QString &value);
DOCUMENTS_EXPORT bool HasItemCorrections(int npp, int g32);
// kdt_dob.isKTS of the goods item (with `compute`: whether it has entries);
// nothing for g32 < 1; true when the flag changed.
DOCUMENTS_EXPORT bool SetKDTItemCorrected(int npp, int g32, bool value, bool compute);
// isKTS of every goods item of the current adjustment from its entries
// (compute) or cleared; then kdt.G05 is recounted.
DOCUMENTS_EXPORT void RecomputeItemCorrectedFlags(bool compute);
// The register's rows of the current adjustment: (G32, FIELDNAME, FIRSTVALUE, SIGN) in key order.
struct TKdtCorrection
{
    int g32 = 0;
    QString fieldName;
    QString firstValue;
    QString sign;
};
DOCUMENTS_EXPORT QList<TKdtCorrection> KdtCorrections(const QString &nd, int npp);
DOCUMENTS_EXPORT void DeleteCorrection(const QString &nd, int npp, int g32, const QString &fieldName);

// --- field changes ---------------------------------------------------------------------
DOCUMENTS_EXPORT QStringList GetSnapshot();
// A copy of the saved list replaces the snapshot; null clears it.
DOCUMENTS_EXPORT void SetSnapshot(const QStringList *list);
// Takes the snapshot of the data set's current record (kdt: also kdt_reg;
// kdt_dob: the declaration's goods item of that number becomes current)
// while the adjustment mode is on and no loading or busy flag is set.
DOCUMENTS_EXPORT void TakeKdtSnapshot(TDataSet *dataSet);
// The snapshot of the record whatever the flags say (the calculation's own).
DOCUMENTS_EXPORT void TakeRecordSnapshot(TDataSet *dataSet);
// After a change of a field of an adjustment table: true when it is (still) corrected.
DOCUMENTS_EXPORT bool RegisterKdtFieldCorrection(TField *field);
// Stores the text, adding the field's entry with its old text first when it differs.
DOCUMENTS_EXPORT void SetFieldWithCorrection(TField *field, const QString &text);
// Whether the value a control shows is corrected: declaration fields map to
// the adjustment's, payments answer by their grid's entry.
DOCUMENTS_EXPORT bool IsShownFieldCorrected(TField *field);
// The box entries of the table after an edit, against the digests taken before it.
DOCUMENTS_EXPORT void RegisterRecordCorrections(TDataSet *table, int npp, int code,
                                                const TGoodsDigestList &before);
// One digest: adds the entry with `before` when there is none and the digest changed.
DOCUMENTS_EXPORT bool RegisterValueChange(const QString &nd, int npp, int g32, const QString &sign,
                                          const QString &after, const QString &before,
                                          const QString &fieldName);
// The box digest name of a supplement point code ("G44Hash", "CTG47" ...); empty for none.
DOCUMENTS_EXPORT QString GetBoxDigestName(const QString &table, int code);
// The digest of the empty text.
DOCUMENTS_EXPORT QString KdtEmptyDigest();

// --- declaration flags ----------------------------------------------------------------------
DOCUMENTS_EXPORT bool IsDeclarationCorrected();
DOCUMENTS_EXPORT void SetDeclarationCorrected(bool value);
DOCUMENTS_EXPORT bool KdtUpdateDeclarationCorrected(bool store);
DOCUMENTS_EXPORT void KdtUpdateDeclType();

// --- numbering, access, navigation ----------------------------------------------------------
// MAX(NPP) of the declaration's adjustments: 0 for none.
DOCUMENTS_EXPORT int GetMaxKdtNumber();
DOCUMENTS_EXPORT bool IsKdtReadOnly();
DOCUMENTS_EXPORT void BuildSheetNumbering();
// The printed sheet of a corrected goods item: 1 for the first, then three
// to a sheet; 0 outside the adjustment (and beyond item 1 of an aggregated
// or pk121 declaration unless "ВыгружатьВОбщих2" is "Нет").
DOCUMENTS_EXPORT int GetKdtSheetNumber(int g32);
DOCUMENTS_EXPORT bool ClearSheetNumbering();

// --- marks -----------------------------------------------------------------------------
// Black when focused, in a box editor, a goods-header field or corrected;
// else the button-face colour. Clears the registered flag.
DOCUMENTS_EXPORT void UpdateControlCorrectionColor(QWidget *control);
DOCUMENTS_EXPORT bool IsInBoxEditor(QWidget *control);

// The current adjustment's key and the current declaration's ND.
DOCUMENTS_EXPORT QString KdtCurrentNd();
DOCUMENTS_EXPORT int KdtCurrentNpp();
