// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/intf/zrn_recordintf.h"
#include "framework/core/zrn_hostintf.h" // IZRNImageListRegistry
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QVariant>

// Host interfaces that the script functions of _system ask the server for.
// The windows, services and reference modules that answer them live in other
// subsystems; a function whose interface is missing applies its fallback or
// raises a Python error. Header only.

// --- the main and application windows ---------------------------------------

COM_INTERFACE(IZRNAppInfo, IUnknown, "{A2BF36DD-E1BC-4923-8F0A-F8C34A04B6B1}");
struct IZRNAppInfo : IUnknown
{
    virtual HRESULT GetInternalName(QString *name) = 0;
    virtual HRESULT GetProductName(QString *name) = 0;
    virtual HRESULT GetFileVersion(QString *version) = 0;
    virtual HRESULT GetExeName(QString *fileName) = 0; // full path of the program file
    virtual HRESULT GetProgramTitle(QString *title) = 0;
};

// The main window's log: it answers S_OK to all four and keeps nothing.
COM_INTERFACE(IZRNLog, IUnknown, "{D8C6E570-BA80-4AE6-BAD6-C800B414944E}");
struct IZRNLog : IUnknown
{
    virtual HRESULT LogError(const QString &text) = 0;
    virtual HRESULT LogWarning(const QString &text) = 0;
    virtual HRESULT LogText(const QString &text) = 0; // the scripts' log
    virtual HRESULT LogDebug(const QString &text) = 0;
};

COM_INTERFACE(IZRNModalResult, IUnknown, "{AD53D5B9-69DC-449E-9E21-C2457AB3A6DE}");
struct IZRNModalResult : IUnknown
{
    virtual int GetModalResult() = 0;
    virtual HRESULT SetModalResult(int value) = 0;
};

COM_INTERFACE(IZRNWindowService, IUnknown, "{DAE459D4-287C-4EDA-8DE8-710E6BB3BAA5}");
struct IZRNWindowService : IUnknown
{
    // The embedded document window; null (and S_FALSE) when none.
    virtual HRESULT GetCurrentWindow(IUnknown **window) = 0;
};

// List windows: their marked rows.
COM_INTERFACE(IZRNSelectedRows, IUnknown, "{3E1E6865-AB5F-4303-B193-E1DDBBE3349C}");
struct IZRNSelectedRows : IUnknown
{
    virtual int Count() = 0;
    virtual HRESULT GotoItem(int index) = 0;
};

COM_INTERFACE(IZRNSelectedIds, IUnknown, "{8753741D-892D-49E2-8576-405D2BBCFFAC}");
struct IZRNSelectedIds : IUnknown
{
    // Adds the identifier of every marked row (of the current row when none is marked).
    virtual HRESULT GetSelectedIds(IZRNStrings *collector) = 0;
};

COM_INTERFACE(IZRNCurrentId, IUnknown, "{1840F402-8D71-49AB-8043-8E3FBBB79BFD}");
struct IZRNCurrentId : IUnknown
{
    virtual QString GetCurrentId() = 0; // the ND of the current declaration, for example
};

// The receiver of waitfor's notification object; nothing implements it yet.
COM_INTERFACE(IZRNWaitNotify, IUnknown, "{FD5B51B0-BB27-4AD4-A773-B84BEE0CA1FD}");
struct IZRNWaitNotify : IUnknown
{
    virtual HRESULT SetNotifyObject(const QVariant &object) = 0; // a script object
};

// --- services of other subsystems ---------------------------------------------

// Asked by the declaration export before each file of the set: S_OK writes
// the file, S_FALSE skips it.
COM_INTERFACE(IZRNExportFileFilter, IUnknown, "{AE49B898-7F85-44B0-86EE-2FEEE1CD7466}");
struct IZRNExportFileFilter : IUnknown
{
    virtual HRESULT AcceptFile(const QString &fileName, int number) = 0;
};

struct IUnloadMap;

// The declaration export and its Excel loader.
COM_INTERFACE(IZRNDeclExport, IUnknown, "{890B099F-CA7A-4E32-8A53-128FC377D789}");
struct IZRNDeclExport : IUnknown
{
    // Selects the declaration by its number and exports it (all parts) to the
    // DBF set: S_OK when the export produced its result, S_FALSE otherwise.
    virtual HRESULT UnloadDeclarationDbf(const QString &nd, const QString &text, int value) = 0;
    // Locates the declaration in the list and exports it, the unload
    // notifications going to `map`; `filter` is asked per file when
    // `askPerFile`. S_OK when exported, S_FALSE when not found or nothing written.
    virtual HRESULT UnloadDeclarationForScript(const QString &nd, const QString &parts, bool flag,
                                               IUnloadMap *map, IZRNExportFileFilter *filter,
                                               bool askPerFile) = 0;
    // Creates `outputName` from the DBF template `templateName` ("NAME.DBF"),
    // its format version chosen by the template's kind. S_OK when created.
    virtual HRESULT CreateDbfFromTemplate(const QString &text, const QString &templateName,
                                          const QString &outputName) = 0;
    // Lets the user load the Excel file into the record's table; `modalResult`
    // receives the dialog's result (1, 6 or 8 when rows were loaded).
    virtual HRESULT LoadFromExcel(const QString &fileName, IZRNDataRecord *record, int *modalResult) = 0;
};

// The amount in Russian words.
COM_INTERFACE(IZRNNumberWords, IUnknown, "{7F7E092D-310A-43D8-993B-E56081163854}");
struct IZRNNumberWords : IUnknown
{
    virtual HRESULT NumberToWords(qint64 amount, int option, QString *words) = 0;
};

// The mail form and the mail-settings test.
COM_INTERFACE(IZRNMailService, IUnknown, "{F87D9EB0-1C2D-4BB6-A5BB-50D04F6BBBBB}");
struct IZRNMailService : IUnknown
{
    // Runs the mail form; `recipient` and `manager` may be empty. `error`
    // receives the error text, empty on success.
    virtual HRESULT SendFiles(const QString &subject, const QString &message, const QString &fileNames,
                              const QString &recipient, IZRNMailManager *manager, QString *error) = 0;
    virtual HRESULT TestSmtpSettings() = 0; // S_OK when the settings work
};

// The declaration list: a new declaration with all four options on.
COM_INTERFACE(IZRNDeclList, IUnknown, "{FF902071-8646-4B48-8F93-F5847C2DA0E2}");
struct IZRNDeclList : IUnknown
{
    virtual HRESULT AppendDeclaration(QString *nd) = 0;
};

// --- reference data -----------------------------------------------------------
// The classifiers are chosen through the reference selection service (IZRNNSISelector,
// framework/dialogs/zrn_nsiintf.h). Choosers answer S_OK when the user confirmed a choice and S_FALSE when
// the choice was cancelled; the chosen entry's fields go into `record` as Name=Value lines.

// The participants register and its banks.
COM_INTERFACE(IZRNParticipantRegister, IUnknown, "{EC64D5CC-4AB5-4EA3-9071-FBC387201160}");
struct IZRNParticipantRegister : IUnknown
{
    virtual HRESULT ChooseParticipant(int kind, const QString &title, IZRNStrings *params,
                                      IZRNStrings *record) = 0;
    // S_OK when a participant has that value in the field.
    virtual HRESULT FindParticipant(const QString &field, const QString &value, IZRNStrings *record) = 0;
    // S_OK when the register accepted the values as a participant of that kind.
    virtual HRESULT AddParticipant(int kind, IZRNStrings *values) = 0;
    virtual HRESULT ChooseBank(const QString &title, IZRNStrings *params, IZRNStrings *record) = 0;
    virtual HRESULT AddBank(IZRNStrings *values) = 0; // S_OK when accepted
};

// The phrase dictionary window over the phrases of a key.
COM_INTERFACE(IZRNPhraseDictionary, IUnknown, "{2C0485F9-146D-4583-AD63-5BE63B1520FF}");
struct IZRNPhraseDictionary : IUnknown
{
    // `columns`: "F1=caption" lines, one per column shown.
    virtual HRESULT ShowPhrases(const QString &key, const QString &title, IZRNStrings *columns,
                                IZRNStrings *record) = 0;
    // Opens the dictionary with the values filled in.
    virtual HRESULT ShowWithValues(const QString &key, IZRNStrings *values) = 0;
};

// An entry code that is not in the chooser's classifier (TNADDINF).
inline constexpr HRESULT ZRN_E_NOTINCLASSIFIER = MakeHResult(0x8002802Bu);

// The reference choosers of the document windows, goods items, nomenclature
// and currencies, named by the script's reference code ("KTAM", "OKSMT",
// "G33", "TNVED", "TNADDINF", "G44", "VALUTA", "SKLAD", "KL54", "SROKI", "KL30").
COM_INTERFACE(IZRNReferenceChooser, IUnknown, "{410DFA6B-AF77-406C-92DE-91F5EDA6DC8C}");
struct IZRNReferenceChooser : IUnknown
{
    virtual HRESULT Choose(const QString &code, const QString &title, IZRNStrings *params,
                           IZRNStrings *record) = 0;
    // Adds or updates a row of the directory named by the code ("KL54"); S_OK when posted.
    virtual HRESULT AppendRecord(const QString &code, IZRNStrings *values) = 0;
};

COM_INTERFACE(IZRNCurrencyRates, IUnknown, "{D4349B14-343F-4CF4-8558-1550A76D1E0D}");
struct IZRNCurrencyRates : IUnknown
{
    // The cross rate of `from` in `to` on the date.
    virtual HRESULT GetCrossRate(const QString &from, const QString &to, const QDate &date, double *rate) = 0;
    virtual HRESULT GetRate(const QString &code, const QDate &date, double *rate) = 0;
};
