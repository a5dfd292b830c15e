// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The alcohol certificates of a declaration ("Справка на алкогольные
// напитки"): one record of dd.AlkSpr per goods characteristic (a row of
// dm.TOVG), filled from the declaration, its goods item, box 44 documents,
// box 29 and the program's settings, and written into a workbook made from
// the program's template "AlkSpr.xls" (sheets "Раздел А" and "Раздел Б",
// placeholders "#NAME#"). Main thread.

#include "documents/documents_global.h"

#include <QtCore/QString>

class TDataSet;
class TField;

// "count/unit", with ", total/ДАЛ" (decalitres, two decimals) when the volume
// of one bottle is above 0.
DOCUMENTS_EXPORT QString FormatAlkSprQuantity(const TField *volume, const TField *count, const TField *unit);
// TEXT1 and TEXT2 of the goods item's additional information rows (NGR "31",
// TYP_NGR "G1") of the group, joined without a separator.
DOCUMENTS_EXPORT QString GetAlkSprGoodsName(const QString &nd, int g32, int g32g);
// Fills the certificate being appended from the current goods item and
// characteristic; the caller posts it.
DOCUMENTS_EXPORT void FillAlkSpr();
// The licence, excise stamp and contract documents of box 44 and the office of box 29.
DOCUMENTS_EXPORT void FillAlkSprFromDocuments();
// "Создать справки по ДТ": a certificate for every characteristic that has
// none, goods item by goods item; existing ones stay as they are.
DOCUMENTS_EXPORT void CreateAlkSprForDecl();
// "ND_G32_G32G_UNIQ.xls" with "/" made "_", "\\" and control characters dropped.
DOCUMENTS_EXPORT QString MakeAlkSprFileName(const QString &nd, int g32, int g32g, int uniq);
// Writes the current certificate of `certificates` into `fileName` through the
// template; with `keepOpen` the workbook is then shown in the desktop's office.
DOCUMENTS_EXPORT void ExportAlkSprToExcel(const QString &fileName, TDataSet *certificates, bool keepOpen);
// One cell's text with its placeholders replaced (what the export writes).
DOCUMENTS_EXPORT QString FillAlkSprCell(const QString &text, TDataSet *certificates);
// Whether workbooks can be made: the office converter is installed.
DOCUMENTS_EXPORT bool IsExcelAvailable();
// The template's full path: "AlkSpr.xls" in the program's folder.
DOCUMENTS_EXPORT QString AlkSprTemplateFile();
