// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/listservices.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "services/config/namevaluelist.h"

#include <QtCore/QSet>

namespace {

// One line in the host log per missing service and program run.
void logMissing(const char *service)
{
    // The set lives as long as the process and is keyed by the text of the name, so a service that
    // is asked for 500 rows in a row leaves one line. It has no lock, which fits the rule that
    // these calls are made on the main thread.
    static QSet<QByteArray> logged;
    if (logged.contains(service))
        return;
    logged.insert(service);
    LogError(QStringLiteral("Служба не подключена: %1").arg(QLatin1String(service)), 0);
}

// The result type is deduced from `none`, not from the handler, so the caller must write that
// argument in the full type. CrossRate passes 0.0 for this reason: with a plain 0 the result would
// be an int and a rate of 1.5 would come back as 1.
template <typename Handler, typename Result, typename... Args>
Result ask(const Handler &handler, const char *service, Result none, Args &&...args)
{
    if (handler)
        return handler(std::forward<Args>(args)...);
    logMissing(service);
    return none;
}

// The counterpart of ask() for handlers without a result: with an empty slot the data stays as it
// was and the caller gets no sign of it.
template <typename Handler, typename... Args>
void run(const Handler &handler, const char *service, Args &&...args)
{
    if (handler)
        handler(std::forward<Args>(args)...);
    else
        logMissing(service);
}

// One of the two types the list's own commands fix: 1 export, 2 import.
TDeclTypeChoice builtInDeclType(int code)
{
    // The three transport flags keep the defaults of the struct: on, on, off. A code other than 1
    // gets the import abbreviation, so callers pass 1 or 2.
    TDeclTypeChoice choice;
    choice.code = code;
    choice.abbreviation = code == 1 ? QStringLiteral("ЭК 10") : QStringLiteral("ИМ 40");
    return choice;
}

} // namespace

QString TClientRecord::Value(const QString &name) const
{
    return ListValue(values, name);
}

TDeclListServices &DeclListServices()
{
    // Made on the first call, so a subsystem can install its handler at any point of the start-up.
    // Callers get a reference to the same object, so a handler set later works from the next call
    // on.
    static TDeclListServices s_services;
    return s_services;
}

bool ClientRegisterAvailable()
{
    return ask(DeclListServices().ClientRegisterAvailable, "IZRNClientRegister", false);
}

std::optional<TClientRecord> GetLastClient()
{
    return ask(DeclListServices().GetLastClient, "IZRNClientRegister.GetLastClient",
               std::optional<TClientRecord>());
}

std::optional<TClientRecord> ChooseClient(const QString &caption)
{
    return ask(DeclListServices().ChooseClient, "IZRNClientRegister.ChooseClient",
               std::optional<TClientRecord>(), caption);
}

QString LookupClientField(const QString &inn, const QString &kpp, const QString &field)
{
    return ask(DeclListServices().LookupClientField, "REG_TI", QString(), inn, kpp, field);
}

std::optional<TDeclTypeChoice> ChooseDeclType(int fixedType)
{
    if (DeclListServices().ChooseDeclType)
        return DeclListServices().ChooseDeclType(fixedType);
    logMissing("ChooseDeclType");
    return ChooseBuiltInDeclType(fixedType);
}

std::optional<TDeclTypeChoice> ChooseBuiltInDeclType(int fixedType)
{
    if (fixedType == 1 || fixedType == 2)
        return builtInDeclType(fixedType); // no dialog needed
    // -1 asks the user. Another code that is not built in, such as 5, ends with the warning and no
    // choice.
    if (fixedType != -1) {
        ShowWarningMsg(QStringLiteral("Выбор типа декларации пока не входит в программу."));
        return std::nullopt;
    }
    // Until the type dialog is built the user still gets the two built-in types.
    const int chosen = ChooseCommandLink(
        QStringLiteral("Выбор типа декларации пока не входит в программу: без него предлагаются только типы "
                       "\"ИМ 40\" и \"ЭК 10\"."),
        {QStringLiteral("ИМ 40"), QStringLiteral("ЭК 10")}, QStringLiteral("Выбор типа декларации"), 1);
    // The answer is the position of the button, counted from 1, and runs opposite to the type
    // codes: button 1 is "ИМ 40" with code 2, button 2 is "ЭК 10" with code 1. Other answers mean
    // that nothing was chosen.
    if (chosen == 1)
        return builtInDeclType(2);
    if (chosen == 2)
        return builtInDeclType(1);
    return std::nullopt;
}

void CopyAddressList(const TClientRecord *client)
{
    run(DeclListServices().CopyAddressList, "CopyAddressList", client);
}

void UpdatePartyPrintTexts(int code)
{
    RunPartyPrintTexts(code, false);
}

void RunPartyPrintTexts(int code, bool force)
{
    run(DeclListServices().UpdatePartyPrintTexts, "UpdatePartyPrintTexts", code, force);
}

// Lets a caller test the slot without the log line that RunAddressTexts writes when it is empty.
bool AddressTextsInstalled()
{
    return static_cast<bool>(DeclListServices().UpdateAddressTexts);
}

void RunAddressTexts(int code)
{
    run(DeclListServices().UpdateAddressTexts, "UpdateAddressTexts", code);
}

void GenerateAllOutsideTexts(int code)
{
    run(DeclListServices().GenerateAllOutsideTexts, "GenerateAllOutsideTexts", code);
}

void GenerateTransportTexts(int code)
{
    run(DeclListServices().GenerateTransportTexts, "GenerateTransportTexts", code);
}

// A command whose subsystem is not built says so.
template <typename Handler, typename... Args>
void runOrTell(const Handler &handler, const char *service, const QString &command, Args &&...args)
{
    // The log line comes once per run of the program, the message at each attempt, since the user
    // has to learn why the command did nothing.
    if (handler) {
        handler(std::forward<Args>(args)...);
        return;
    }
    logMissing(service);
    ShowWarningMsg(QStringLiteral("%1 пока не входит в программу.").arg(command));
}

void OpenProgramSettings()
{
    runOrTell(DeclListServices().OpenProgramSettings, "OpenProgramSettings",
              QStringLiteral("Окно \"Настройки программы\""));
}

double CrossRate(const QString &from, const QString &to, const QDate &date)
{
    return ask(DeclListServices().CrossRate, "CalcCrossRateSafe", 0.0, from, to, date);
}

std::optional<QString> SelectCurrency(const QDate &date)
{
    if (DeclListServices().SelectCurrency)
        return DeclListServices().SelectCurrency(date);
    logMissing("SelectValutaCode");
    ShowWarningMsg(QStringLiteral("Выбор валюты пока не входит в программу."));
    return std::nullopt;
}

QString CurrencyLetter(const QString &code)
{
    // The code is passed twice: first as the answer for an empty slot, then as the handler's
    // argument. Without a handler "643" comes back as "643".
    return ask(DeclListServices().CurrencyLetter, "ValutaLetterByCode", code, code);
}

void LoadXmlDeclarations(const QStringList &files)
{
    runOrTell(DeclListServices().LoadXmlDeclarations, "LoadXmlDeclarations",
              QStringLiteral("Загрузка деклараций из XML"), files);
}

void ExportListDeclarations(const QStringList &marked, const std::function<void(int)> &unmark)
{
    runOrTell(DeclListServices().ExportDeclarations, "ExportDeclarations", QStringLiteral("Выгрузка"), marked,
              unmark);
}

void ExportPaymentsToExcel()
{
    runOrTell(DeclListServices().ExportPaymentsToExcel, "ExportGoodsPaymentsToExcel",
              QStringLiteral("Выгрузка платежей в Excel"));
}

void OpenInvoiceFromFile(IUnknown *context, const QString &file)
{
    // The pointer goes through as it is, without AddRef or Release, so the caller's own reference
    // must last for the whole call.
    run(DeclListServices().OpenInvoiceFromFile, "TfmInvoice", context, file);
}
