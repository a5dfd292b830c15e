// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window kinds: the integer by which the main window's dispatcher
// (OpenDocumentWindow, IZRNShowWindow.ShowWindow) names a document window, and
// which a window remembers through IZRNWindowKind. The values cross module and
// script boundaries as plain integers, so the enumeration converts to int
// freely; a value not named here opens the declaration list. Header only.

// The flags of a new declaration's kind (added to wkNewDecl): the import flag
// fixes type 2 ("ИМ 40"), else the export flag type 1 ("ЭК 10"), else the user
// chooses the type; the client flag requires a client.
constexpr int wkNewDeclImportFlag = 1;
constexpr int wkNewDeclExportFlag = 2;
constexpr int wkNewDeclClientFlag = 4;

enum TWindowKind : int {
    // pushed on the window history when the dock is emptied (no window shown)
    wkNoWindow = -10,
    // the declaration list shown when there is nothing else to show; not pushed on the history
    wkDefault = -1,

    wkDeclList = 0,       // TfmListGtd
    wkDeclMain = 1,       // TfmGTD, TfmEk92 for ship stores
    wkDeclAdditional = 2, // TfmGtd_Dob
    wkDtsMain = 3,        // the customs value declaration's main sheet, by its form (wkDts1, wkDts2)
    wkDtsGoods = 4,       // its goods sheets, by form and method (wkDtsSheetFirst..wkDtsSheetLast)
    wkDtsGoodsList = 5,   // TfmListDts
    wkGoodsList = 10,     // TfmListGoods
    wkD47List = 11,       // TfmListD47, the box-47 payments
    wkOsago = 15,         // TfmOSAGO
    wkOsagoList = 16,     // TfmLstOsago

    // TfmMagaz, its page kind counted from the first
    wkDeliveryJournalFirst = 20,
    wkDeliveryJournalLast = 30,

    wkDeclSupplement = 31, // the declaration's supplement window
    wkDtsOutside = 32,     // TfmDTSOutside, the customs value declaration's reverse side
    wkKdtSupplement = 33,  // the adjustment's supplement window

    // secondary documents
    wkOpis = 40,                // TfmOpis
    wkCardTs = 41,              // TfmCardTs
    wkPasport = 42,             // TfmPasport
    wkInvoice = 43,             // TfmInvoice, the invoice of type 2
    wkExportInvoice = 44,       // TfmInvoice, the export invoice of type 5
    wkSpecif = 45,              // TfmSpecif
    wkAtdAvto = 46,             // TfmAtd_avto
    wkCmr = 47,                 // the CMR list or a note, as the CMR routine answers
    wkRWNakl = 50,              // TfmRWNakl
    wkSmgs = 51,                // TfmSMGS
    wkSmgsAdd = 52,             // TfmSMGSadd
    wkUpZayv = 53,              // TfmUpZayv
    wkRaznar = 54,              // TfmRaznar
    wkAktZagr = 55,             // TfmAktZagr
    wkTovSopr = 56,             // TfmTovSopr
    wkZayv = 57,                // TfmZayv
    wkPreGtd = 58,              // TfmpreGTD
    wkAutoDecl = 59,            // TfrAutoDecl
    wkTtn = 61,                 // TfmTTN
    wkScheta = 62,              // TfmScheta
    wkPriceList = 63,           // the modal price list, no window
    wkInvoiceList = 64,         // TfmInvoiceList
    wkCmrList = 65,             // TfmCMRList
    wkCmrNote = 66,             // TfmCMR
    wkCmrNote2 = 67,            // TfmCMR2 (TfmCMR when the CMR routine asks for it)
    wkExportInvoiceOrList = 68, // the export invoice list when one existed, else the new invoice
    wkRaznarList = 69,          // TfmRaznarList
    wkRetired = 70,             // no longer supported: a warning, no window
    wkSettings = 72,            // the program settings dialog, no window
    wkTtn2 = 73,                // TfmTTN2
    wkUFees = 74,               // TfmUFees
    wkDeposit = 75,             // TfmDeposit
    wkAlkSprSheet = 78,         // TfmAlkSprSheet
    wkAlkSprTable = 79,         // TfmAlkSprTable
    wkKdtMain = 80,             // TfmKdt
    wkKdtAdditional = 81,       // TfmKdt_dob
    wkKdtGoodsList = 82,        // TfmListKdtGoods

    // A new declaration, then its main sheet (recorded as wkDeclMain); the kind
    // is wkNewDecl plus the flags above. Kinds up to wkNewDeclLast repeat the
    // first eight.
    wkNewDecl = 100,
    wkNewDeclImport = wkNewDecl + wkNewDeclImportFlag,                                 // 101
    wkNewDeclExport = wkNewDecl + wkNewDeclExportFlag,                                 // 102
    wkNewDeclWithClient = wkNewDecl + wkNewDeclClientFlag,                             // 104
    wkNewDeclImportWithClient = wkNewDecl + wkNewDeclClientFlag + wkNewDeclImportFlag, // 105
    wkNewDeclExportWithClient = wkNewDecl + wkNewDeclClientFlag + wkNewDeclExportFlag, // 106
    wkNewDeclLast = 115,

    // the registers of the delivery journals in DBF
    wkPril6 = 120,  // TfmPril6
    wkTir6 = 121,   // TfmTir6
    wkTirEk = 122,  // TfmTir_ek
    wkTirIm = 123,  // TfmTir_im
    wkTirTr = 124,  // TfmTir_tr
    wkTirPr = 125,  // TfmTir_pr
    wkGtdOut = 126, // TfmGTD_OUT

    // the goods sheets of the customs value declaration, recorded for wkDtsGoods
    wkDtsSheetFirst = 140,
    wkDts1Dob = 140,  // TfmDts1_dob
    wkDts3Dob = 141,  // TfmDts3_dob
    wkDts2Dob2 = 142, // TfmDts2_dob2, also for any sheet kind not named
    wkDts2Dob4 = 143, // TfmDts2_dob4
    wkDts2Dob5 = 144, // TfmDts2_dob5
    wkDts2Dob6 = 145, // TfmDts2_dob6
    wkDts4Dob2 = 146, // TfmDts4_dob2
    wkDts4Dob5 = 147, // TfmDts4_dob5
    wkDtsSheetLast = 147,
    // the main sheets, recorded for wkDtsMain
    wkDts1 = 148, // TfmDts1, forms 1 and 3
    wkDts2 = 149, // TfmDts2, forms 2 and 4

    // XML part editors: the part kind counted from the first; no window
    wkXmlPartFirst = 200,
    wkXmlPartLast = 299,
};
