// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/python/pybridge.h"

#include <QtCore/QString>

class TfrxReport;

// The routines of the module zrnExport: a template of the report engine (a
// ".fr3" name is read as the engine's own template) prepared with the data
// and functions of a script object, written to PDF or shown. The object's
// get_functions answers the declarations the report's script may call (in the
// category "DECL"), its execute(name, params) their values. Main thread,
// called from the interpreter.

// Loads the template and the object's functions into the report. Raises
// "Шаблон отчета (%s) не найден" and "Не удалось загрузить отчет из файла %s".
void LoadExportTemplate(TfrxReport &report, const QString &templateFile, const TPyObject &callbacks);
// Prepares the template and writes the PDF (fonts embedded), replacing a file
// of that name; false when nothing could be written.
bool ExportTemplateToPdf(const QString &templateFile, const QString &pdfFile, const TPyObject &callbacks);
// Prepares the template and shows it in the engine's preview until it is closed.
void PreviewTemplate(const QString &templateFile, const TPyObject &callbacks);
