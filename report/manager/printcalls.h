// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/zrn_reportintf.h"
#include "report/printing_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class TcdsTable;

// How the program's windows print: a registered report type with named
// arguments (names[i] paired with values[i]: an integer or a text), a ready
// document, or a PDF file. Each finds the report manager through the host
// server; without one the first three answer E_FAIL and do nothing else.
// Errors of the report manager's work reach the caller. Main thread only.

PRINTING_EXPORT HRESULT PrintReport(const GUID &reportType, const QStringList &names,
                                    const QVariantList &values);
PRINTING_EXPORT HRESULT ExportReport(const GUID &reportType, const QString &fileName,
                                     const QStringList &names, const QVariantList &values);
PRINTING_EXPORT HRESULT PrintDocument(IZRNDocument *document);

// Asks for a PDF file (offering `defaultFileName`) and exports the report type
// into it inside an update bracket of the application window, then says
// "Выгрузка в PDF завершена.". The update service, an open bracket and the
// report manager are checked before the dialog: raises "Интерфейс
// IZRNUpdatable не поддерживается" or "Интерфейс IZRNReportManager не
// поддерживается.", and does nothing while a bracket is open. An existing
// file is replaced only when the user agrees and the new one is complete.
PRINTING_EXPORT void ExportReportToPDF(const GUID &reportType, const QStringList &names,
                                       const QVariantList &values, const QString &defaultFileName);

// Reloads the table when the host has marked its table name as changed, then clears the mark.
PRINTING_EXPORT void ReloadMarkedTable(TcdsTable *table);
