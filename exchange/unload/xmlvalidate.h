// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// The check of an exported XML document against a schema of the customs
// album the program carries (ESADout_CU.xsd of album 5.23.0 ...), with
// libxml2. Compiled schemas are kept for the process. Main thread only.

struct TXmlSchemaError
{
    int line = 0;    // of the document, 1-based; 0 when unknown
    QString path;    // the element's path ("/ESADout_CU/ESADout_CUGoodsShipment/...")
    QString message; // libxml2's text
};

// The schema errors of the document; empty when it validates. Raises
// EZRNError for a schema the program does not carry or one that does not compile.
EXCHANGE_EXPORT QList<TXmlSchemaError> ValidateXmlDocument(const QByteArray &document,
                                                           const QString &schemaName);
// The schema file names the program carries.
EXCHANGE_EXPORT QStringList CarriedXmlSchemas();
// Makes `_system.validate_xml(text, schema)` answer a list of (line, path, message).
EXCHANGE_EXPORT void RegisterXmlValidateFunction();
