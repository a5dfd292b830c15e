// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Office documents converted from one format into another by LibreOffice
// without a window: `soffice --headless --convert-to`, started with an
// argument list (no shell), its own private profile (an office the user has
// open does not take the job) and a time limit. Main thread.

#include "services/services_global.h"

#include <QtCore/QString>

// The converter program (tests point it elsewhere); empty: soffice or libreoffice on the path.
SERVICES_EXPORT QString &OfficeConverterProgram();
// The program that would run; empty when LibreOffice is not installed.
SERVICES_EXPORT QString FindOfficeConverter();

// Converts `source` into the format of the extension `format` ("xlsx", "xls",
// "doc") in `outputFolder`; answers the file made. Raises EZRNError: that
// LibreOffice is not installed, that it did not finish in time (it is then
// stopped), or that it made no file.
SERVICES_EXPORT QString ConvertOfficeDocument(const QString &source, const QString &format,
                                              const QString &outputFolder, int timeoutMs = 180000);
