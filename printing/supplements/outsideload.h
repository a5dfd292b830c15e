// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"
#include "printing/prints_global.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class TDataSet;
class TDBGridEh;

// The loaders of the additional-information editor: records from a text
// file, an Excel sheet, the public registries of certificates and
// declarations of conformity, the representative's documents of box 54, the
// registration numbers of other declarations and the DTS sheets' documents
// from box 44. The editor's commands call the members of TfmOutsideEdit in
// outsideload.cpp; what can be checked without a window is here. Main thread.

// The module that checks certificates and declarations of conformity in the
// public registries, as the host hands it out.
COM_INTERFACE(IZRNDocumentStatus, IUnknown, "{FE0E69DD-B33F-4655-B07A-C94F55EE0F6E}");
struct IZRNDocumentStatus : IUnknown
{
    // The user chooses documents of the kind (2 certificates, 1 declarations
    // of conformity): 0 and their JSON text, another value when nothing was chosen.
    virtual int SelectDocuments(int kind, QString *json) = 0;

protected:
    ~IZRNDocumentStatus() = default;
};

// The parts of the exchange the loaders call; installed at start by the
// exchange library. An empty one says in a message that it is not built.
struct PRINTS_EXPORT TOutsideLoadServices
{
    // The dataset to an Excel file with the grid's columns.
    std::function<void(TDataSet *dataSet, TDBGridEh *grid, const QString &sheetName)> ExportDataSetToExcel;
    // The declaration's box 44 records of the group and code replaced by one of goods item 1.
    std::function<void(const QString &nd, const QString &grDoc, const QString &g441, const QString &indMark,
                       const QString &docIdType, const QString &docId, const QDate &date, const QString &name,
                       const QString &number)>
        ReplaceG44Document;
};
PRINTS_EXPORT TOutsideLoadServices &OutsideLoadServices();

// --- the text file of transport and document numbers ---

// One line of the file: NTRANS, G442 and the optional G443 text.
struct PRINTS_EXPORT TOutsideTextLine
{
    int Line = 0;
    QString Transport;
    QString Number;
    QDate Date; // null for an empty third item
};

// The lines of the file's text (code page 1251); empty lines are skipped.
// A line with fewer than two tab-separated items ("Формат файла в строке %d
// неправилен") or a third item that is no date is an error: `onError` gets
// its text and answers whether to go on with the following lines (false
// stops the reading; the lines read are kept).
PRINTS_EXPORT QList<TOutsideTextLine>
ReadOutsideTextLines(const QByteArray &bytes, const std::function<bool(const QString &error)> &onError);

// --- the registry answer ---

// One document of the registry's answer.
struct PRINTS_EXPORT TRegistryDocument
{
    QString Number;
    QDate Date;    // "declDate", else "date" (yyyy-mm-dd)
    QString Kind;  // "declType", else "certType"
    QDate EndDate; // "declEndDate" (yyyy-mm-dd), else "endDate" (dd.mm.yyyy)
};

// The documents of the answer, a JSON array of objects; an object without a
// "number" is left out and counted in `skipped`. Any other text raises
// "Ответ модуля проверки статуса документов не является списком документов".
PRINTS_EXPORT QList<TRegistryDocument> ParseRegistryDocuments(const QString &json, int &skipped);

// The box 44 code of a registry document: the first candidate whose mask
// book entry exists and matches the number, else the default (certificates:
// "01401" from "01401", "01403", "01408"; declarations: "01402" from "01402",
// "01404", "01408").
PRINTS_EXPORT QString RegistryDocumentCode(
    bool certificates, const QString &number, const std::function<bool(const QString &code)> &hasMask,
    const std::function<bool(const QString &code, const QString &number)> &matchesMask);

// --- the DTS documents ---

// The DTS box ("3" .. "8") of a DTS documents point; empty for another point.
PRINTS_EXPORT QString DtsDocumentsBox(int point);

// --- Excel ---

// The import target of a supplement table: its structure without the keys
// the load writes itself, "SN" added for the goods characteristics.
PRINTS_EXPORT std::unique_ptr<TDataSet> CreateOutsideImportTarget(TDataSet *table, TDBGridEh *grid,
                                                                  int point);

// The question above that many markings and its limit.
PRINTS_EXPORT extern const int OutsideMarksLimit;
