// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TDataSet;
class TField;

// What the list's commands on marked declarations ask of the program around
// them: the input and text dialogs, the report export, the Excel loader,
// the scripts' choice of numbers and the registration number of the current
// declaration. Each member has a working default (or a stand-in that says
// what is missing); tests put fakes in. Main thread only.
struct DECLARATION_EXPORT TListCommandServices
{
    // A one-line input; false when cancelled.
    std::function<bool(const QString &caption, const QString &prompt, QString &text)> InputQuery;
    // The program's text dialog over a field; true when the text changed.
    std::function<bool(const QString &caption, TField *field)> EditFieldText;
    // The export of a registered report into a file with the parameter ND.
    std::function<HRESULT(const GUID &reportType, const QString &file, const QString &nd)> ExportReport;
    // The Excel loader filling the import table for the import kind; the
    // dialog result (1 OK, 6 Yes and 8 All count as loaded: the import window's
    // append, update and overwrite). Default: raises
    // "Не загружен модуль импорта данных из Excel".
    std::function<int(TDataSet *table, const QString &kind)> LoadFromExcel;
    // The scripts' dialog gtd.dialogs.nd_select: the numbers chosen.
    std::function<QStringList()> SelectNumbers;
    // The registration number of dm's current declaration; default: its G07
    // when it is a whole number, else its ND.
    std::function<QString()> GetDeclarationNumber;
    // The date dialog of the release information; false when cancelled.
    std::function<bool(QDate &date)> AskReleaseDate;
};

DECLARATION_EXPORT TListCommandServices &ListCommandServices();

// The report types of the list's PDF exports.
namespace ListReportTypes {
inline constexpr char Declaration[] = "{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}";
inline constexpr char Package[] = "{B5FE22F6-C8E5-40E6-820E-C8E79F997359}";
inline constexpr char Application[] = "{85A06A61-F917-40B6-BAE9-DCF019790601}";
inline constexpr char ShipStores[] = "{A65EBCF6-4B6E-418D-986E-B9D8ADDDCDE9}";
} // namespace ListReportTypes

// A file name made of a declaration's number (its registration number or
// ND): every character other than a letter, a digit, "_", "." or "-"
// becomes "_" and a leading dot too, so the file stays in the folder chosen.
DECLARATION_EXPORT QString SafeDeclFileName(const QString &text);
// The PDF file name of a list row: `pattern` ("%1.pdf", "Заявление %1.pdf")
// with G07 when it has a part after its last "/", else with ND.
DECLARATION_EXPORT QString PdfFileName(const QString &g07, const QString &nd, const QString &pattern);
// Box 7 as typed: 0 accepted (23 characters of digits and "/"), 1 wrong
// characters, 2 wrong length.
DECLARATION_EXPORT int CheckBox7Input(const QString &text);
