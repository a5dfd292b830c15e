// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/adjustmentinstall.h"

#include "data/client/cdstable.h"
#include "declaration/goods/g312services.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/kdtrules.h"
#include "declaration/model/printwriters.h"
#include "declaration/pickers/g44pref.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtlocator.h"
#include "documents/adjustment/kdtprevious.h"
#include "documents/adjustment/kdtsql.h"
#include "documents/adjustment/kdttransfer.h"
#include "documents/adjustment/kdtwindows.h"
#include "documents/adjustment/kdtxmlload.h"
#include "exchange/scripts/correcteddata.h"
#include "exchange/unload/kdtunload.h"
#include "printing/supplements/outsideedit.h"
#include "services/locator/controllocator.h"

// Connects the adjustment routines to the code that needs them. It fills shared service objects,
// function slots and registries with small lambdas and calculates nothing itself. The lambdas
// capture nothing: they reach the records through the global dm when they are called, so they act
// on whatever adjustment and goods item are current then. Several slots end in the same two
// routines, the box fill and the comparison of records with digests taken earlier, and differ in
// where the adjustment number and the box number come from.
void InstallAdjustmentDocuments()
{
    TKdtServices &kdt = KdtServices();
    kdt.RefreshKDTCorrectionMarks = [](TDataSet *dataSet) { TakeKdtSnapshot(dataSet); };
    kdt.RegisterFieldCorrection = [](TField *field) { return RegisterKdtFieldCorrection(field); };
    kdt.UpdateDeclarationCorrected = [](bool store) { return KdtUpdateDeclarationCorrected(store); };
    kdt.UpdateKDTDeclType = [] { KdtUpdateDeclType(); };

    TKdtCopyServices &copy = KdtCopyServices();
    copy.CopyDeclToKdt = [](const QList<TcdsTable *> &tables) {
        bool copied = false;
        // The copy stands left of || so that it runs for every table; with `copied` first, one
        // success would skip the remaining tables. Only kdt_dob is given the current goods number
        // of Doblist, the others get 0.
        for (TcdsTable *t : tables)
            copied = CopyPreviousStateToCurrentRecords(t == dm->kdt_dob ? KdtInt(dm->Doblist, "G32") : 0, {t},
                                                       false) ||
                     copied;
        return copied;
    };
    copy.CopyPartyGraphToKdt = [](const QString &box) { return EnsureKdtAddressList(box); };
    copy.CopyDeclRowsToKdt = [](const QList<TcdsTable *> &tables) {
        return CopyPreviousStateRecords(tables);
    };
    copy.SetKdtFieldTracked = [](TField *field, const QString &text) { SetFieldWithCorrection(field, text); };
    copy.AddCorrection = [](int npp, int g32, const QString &field, const QString &sign,
                            const QString &first) { return AddCorrection(npp, g32, field, sign, first); };

    // One lambda serves both the box 31 services and the supplement editors, so a box is filled
    // the same way from either.
    const auto applyBox = [](int point, int npp, int g32) { return ApplyKDTBoxToItems(point, npp, g32); };
    TG312Services &g312 = G312Services();
    g312.ApplyKDTBoxToItems = applyBox;
    g312.RegisterRecordCorrections = [](TDataSet *rows, int npp, int point, const TGoodsDigestList &before) {
        RegisterRecordCorrections(rows, npp, point, before);
    };
    OutsideEditServices().ApplyKDTBoxToItems = applyBox;
    // This caller passes no adjustment number, so the one current at the time of the call is used.
    KdtCorrectionQueries().RegisterRecordCorrections = [](TDataSet *table, int kind,
                                                          const TGoodsDigestList &before) {
        RegisterRecordCorrections(table, KdtCurrentNpp(), kind, before);
    };
    // Here the caller's sheet number serves as the adjustment number, and the box is fixed at 180.
    G44PrefKdtCorrections() = [](TDataSet *kdtG44, int sheet, const TGoodsDigestList &before) {
        RegisterRecordCorrections(kdtG44, sheet, 180, before);
    };

    TKdtScriptServices &scripts = KdtScriptServices();
    scripts.ApplyLatestKdt = [] { CorrectDeclarationFromScript(); };
    scripts.AddKdtTableG44 = [](int npp) {
        OpenKDTTables();
        // The adjustment is searched only when another one is current. False means that none has
        // this number; true means it was found, whatever the box fill answers.
        if (KdtCurrentNpp() != npp && !dm->kdt->Locate(QStringLiteral("NPP"), npp))
            return false;
        ApplyKDTBoxToItems(180, npp, -1);
        return true;
    };

    XmlMappingRegistrar() = [](IZRNServer *server) { RegisterXmlMapping(server); };
    // a check's node of an adjustment file leads to the table its load writes
    SetKdtExportTableRoutine([](const QString &name) -> TDataSet * { return MapKdtXmlTable(name); });
    InstallKdtLocator();
    // The factories ignore the int they are given; the window kind is fixed by the class name.
    RegisterWindowClass(QStringLiteral("TfmKdt"), [](int) { return CreateKdtWindow(80); });
    RegisterWindowClass(QStringLiteral("TfmKdt_dob"), [](int) { return CreateKdtWindow(81); });
    RegisterWindowClass(QStringLiteral("TfmListKdtGoods"), [](int) { return CreateKdtWindow(82); });
}
