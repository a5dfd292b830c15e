// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

class TDataSet;
struct IUnknown;

// Services of other subsystems that the declaration list, the new
// declaration and the change of type call, but that are built elsewhere,
// later: the register of legal entities, the choice of a declaration type,
// the participant addresses, the print texts and the
// program settings window. Each slot is a handler that its subsystem sets
// when it starts (tests set fakes). An empty slot gives the "none" answer
// stated beside it and writes one line to the host log on its first use, so
// that a missing subsystem is visible. Main thread only.

// A client of the register of legal entities: its fields as Name=Value
// lines ("INN", "KPP", "ZAYV" the name, "Contract", "ContractDOCNAME",
// "DLIC" a date as yyyy-MM-dd, and the address fields).
struct TClientRecord
{
    QStringList values;
    QString Value(const QString &name) const;
};

// The choice of a declaration type: its code and abbreviation and the three
// transport flags of the type dialog.
struct TDeclTypeChoice
{
    int code = 0;
    QString abbreviation;
    bool international = true; // "Международная перевозка"
    bool transit = true;       // "Процедура ВТТ"
    bool outside = false;      // "Товар за пределами России"
};

struct DECLARATION_EXPORT TDeclListServices
{
    // Register of legal entities. Whether it answers at all; none: false.
    std::function<bool()> ClientRegisterAvailable;
    // The last client the register remembers; none: no client.
    std::function<std::optional<TClientRecord>()> GetLastClient;
    // The client choice with a caption; none: nothing chosen.
    std::function<std::optional<TClientRecord>(const QString &caption)> ChooseClient;
    // The text of a field of the register table "REG_TI" found by INN and
    // KPP (KPP empty: by INN alone); none: no text.
    std::function<QString(const QString &inn, const QString &kpp, const QString &field)> LookupClientField;

    // The type dialog "Выбор типа декларации" (fixedType -1) or a fixed type
    // without a dialog; none: a fixed type 1 or 2 answers its code with the
    // abbreviation "ЭК 10" or "ИМ 40" and the flags on, on, off; any other
    // choice is refused with a message that the dialog is not built yet.
    std::function<std::optional<TDeclTypeChoice>(int fixedType)> ChooseDeclType;

    // Boxes 2, 8, 9 and 14 of the current declaration from a client (may be
    // null); none: nothing.
    std::function<void(const TClientRecord *client)> CopyAddressList;
    // The print texts of the participant boxes (code 99: all; force: also
    // while the field rules are off); none: nothing.
    std::function<void(int code, bool force)> UpdatePartyPrintTexts;
    // The address lines composed from their parts (code 99: all); none: nothing.
    std::function<void(int code)> UpdateAddressTexts;
    // Regenerates the supplement texts (code 99: all); none: nothing.
    std::function<void(int code)> GenerateAllOutsideTexts;
    // Regenerates the transport texts of boxes 18, 21 and 29 (codes 18 and
    // 99); none: nothing.
    std::function<void(int code)> GenerateTransportTexts;
    // Opens the program settings window; none: a message that it is not
    // built yet.
    std::function<void()> OpenProgramSettings;

    // Currencies: the cross rate of two currency codes on a date (none: 0,
    // no rate), the currency choice on a date (none: a message and no
    // choice) and the letter code of a digital one (none: the code itself).
    std::function<double(const QString &from, const QString &to, const QDate &date)> CrossRate;
    std::function<std::optional<QString>(const QDate &date)> SelectCurrency;
    std::function<QString(const QString &code)> CurrencyLetter;

    // Files dropped on the list: declarations in XML (none: a message that
    // the command is not built yet), and an Excel file that a new invoice
    // window loads, handed to the list's context to show (none: nothing).
    std::function<void(const QStringList &files)> LoadXmlDeclarations;
    std::function<void(IUnknown *context, const QString &file)> OpenInvoiceFromFile;

    // The list's "Выгрузка": the marked declarations (empty: the current
    // one), and how to take the mark off the k-th of them. None: a message
    // that the command is not built yet.
    std::function<void(const QStringList &marked, const std::function<void(int)> &unmark)> ExportDeclarations;

    // "Выгрузка платежей в Excel": the current declaration's goods and
    // payments into a workbook. None: a message that it is not built yet.
    std::function<void()> ExportPaymentsToExcel;
};

// The handlers in use; set a member to install one.
DECLARATION_EXPORT TDeclListServices &DeclListServices();

// The calls, each with its "none" answer.
DECLARATION_EXPORT bool ClientRegisterAvailable();
DECLARATION_EXPORT std::optional<TClientRecord> GetLastClient();
DECLARATION_EXPORT std::optional<TClientRecord> ChooseClient(const QString &caption);
DECLARATION_EXPORT QString LookupClientField(const QString &inn, const QString &kpp, const QString &field);
DECLARATION_EXPORT std::optional<TDeclTypeChoice> ChooseDeclType(int fixedType);
// The choice without the types tree: only the two built-in types.
DECLARATION_EXPORT std::optional<TDeclTypeChoice> ChooseBuiltInDeclType(int fixedType);
DECLARATION_EXPORT void CopyAddressList(const TClientRecord *client);
DECLARATION_EXPORT void UpdatePartyPrintTexts(int code);
DECLARATION_EXPORT void RunPartyPrintTexts(int code, bool force);
// Whether the address lines are installed, and the call.
DECLARATION_EXPORT bool AddressTextsInstalled();
DECLARATION_EXPORT void RunAddressTexts(int code);
DECLARATION_EXPORT void GenerateAllOutsideTexts(int code);
DECLARATION_EXPORT void GenerateTransportTexts(int code);
DECLARATION_EXPORT void OpenProgramSettings();
DECLARATION_EXPORT double CrossRate(const QString &from, const QString &to, const QDate &date);
DECLARATION_EXPORT std::optional<QString> SelectCurrency(const QDate &date);
DECLARATION_EXPORT QString CurrencyLetter(const QString &code);
DECLARATION_EXPORT void LoadXmlDeclarations(const QStringList &files);
DECLARATION_EXPORT void OpenInvoiceFromFile(IUnknown *context, const QString &file);
DECLARATION_EXPORT void ExportListDeclarations(const QStringList &marked,
                                               const std::function<void(int)> &unmark);
DECLARATION_EXPORT void ExportPaymentsToExcel();
