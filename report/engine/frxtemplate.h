// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QIODevice;
class TfrxReport;

// The engine's own template format: one UTF-8 XML file per template, one
// element per object named by its engine class, attributes only where they
// differ from a new object, so that a change shows as a small diff:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <decldesk-report version="1">
//     <TfrxReport Name="..." DoublePass="True">
//       <Variables><Variable Name="Title" Value="'text'"/></Variables>
//       <Script>procedure ...</Script>
//       <TfrxReportPage Name="Page1" PaperWidth="210" ...>
//         <TfrxMasterData Name="MasterData1" DataSet="Decl" Top="20" Height="6">
//           <TfrxMemoView Name="zrnG07" Width="60" Height="6" Text="[Decl.&quot;G07&quot;]"/>

// The version this build writes and the newest it reads.
constexpr int FrxTemplateVersion = 1;

// Whether the first 64 bytes hold the XML declaration with UTF-8 written in
// lower case (a byte-order mark before it is allowed). Reads from the stream's
// start and puts the position back.
PRINTING_EXPORT bool IsXmlTemplate(QIODevice *device);
PRINTING_EXPORT bool IsXmlTemplate(const QByteArray &bytes);

// Replaces the report's pages, script, variables and options with the
// template's. Raises EZRNError "Ошибка в шаблоне отчета %1 (строка %2,
// позиция %3): %4" naming `sourceName` and the place for a text that does not
// parse, an unknown element or attribute, a bad value or a newer version.
PRINTING_EXPORT void LoadReportFromXml(TfrxReport &report, const QByteArray &xml, const QString &sourceName);
PRINTING_EXPORT QByteArray SaveReportToXml(const TfrxReport &report);

// Loads the template file of the document `documentName` and names the report
// after it. Raises "Не удалось загрузить отчет \"%s\". Не задано имя файла."
// for an empty name and "Файл %s не найден." for a missing file.
PRINTING_EXPORT void LoadReportFromFile(TfrxReport &report, const QString &fileName,
                                        const QString &documentName);
// Writes atomically; raises EZRNError when the file cannot be written.
PRINTING_EXPORT void SaveReportToFile(const TfrxReport &report, const QString &fileName);

// Lays the program's template over a loaded user blank: program-owned bands
// ("zrn…") that the program no longer has are dropped; pages, bands, bar codes,
// memos and rich texts of the program template give their logic (texts,
// handlers, data bindings, band options) to the blank's objects of the same
// name, memos missing in the blank are created in their parent; then the
// script and the two-pass option are taken. Raises "Ошибка при загрузке отчета
// (Объект %s - несовпадение типов)." and the related texts for objects of
// different kinds. False when no program template is given.
PRINTING_EXPORT bool MergeProgramTemplate(TfrxReport &report, const TfrxReport *program);
