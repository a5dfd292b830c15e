// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "exchange/exchange_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// The customs' own print stylesheets (XSLT 1.0) of the album's documents, applied with libxslt:
// the document as the customs officer sees it, laid out as the paper form. The stylesheets ship
// inside the program (resources/schemas/customs/5.23.0/xslt/). Main thread only.

// The stylesheet file of a document's root element ("ESADout_CU" -> "1006107E_ESADout_CU.xslt");
// empty for a document the program has no stylesheet of.
EXCHANGE_EXPORT QString XsltStylesheetFor(const QString &rootName);
// The stylesheet files the program carries.
EXCHANGE_EXPORT QStringList CarriedXsltStylesheets();
// The HTML the document's stylesheet makes of it. Raises EZRNError naming the reason for a
// document that is not XML, one of a kind without a stylesheet, or a transformation that fails.
// The stylesheet reads no file and reaches no network.
EXCHANGE_EXPORT QString TransformXmlForView(const QByteArray &document);

// Shows the HTML of a document's stylesheet in a modal window with the title.
EXCHANGE_EXPORT void ShowXmlView(const QString &title, const QString &html);
// What the window does instead of showing itself (tests): gets the title and the HTML.
using TXmlViewRunner = std::function<void(const QString &title, const QString &html)>;
EXCHANGE_EXPORT TXmlViewRunner SetXmlViewRunner(TXmlViewRunner runner);

// The list's "Проверка XML" without an outside checking system: the current declaration exported
// into a temporary file (no questions, no marks), then shown through the customs' stylesheet; a
// declaration the writer refuses shows the refusal instead, as the list whose lines lead to their
// boxes when they name their nodes (ShowXmlCheckFindings). Answers true when the view was shown.
EXCHANGE_EXPORT bool ShowCurrentDeclarationXmlView();
// The current declaration's document (or container) written into `file`, silently (no questions, no
// marks); a declaration the writer refuses shows the refusal (the list above) and answers false.
EXCHANGE_EXPORT bool ExportCurrentDeclarationXml(const QString &file);
// The files the program's XML writer has written since the program started, in order; empty when
// it writes none.
EXCHANGE_EXPORT QStringList WrittenXmlFiles();
// Shows a written document (or container) through the customs' stylesheet, titled "Просмотр XML: "
// and the file's name; one the stylesheets cannot show gives a warning with the reason.
EXCHANGE_EXPORT void ShowXmlFileView(const QString &file);
// Installs ShowCurrentDeclarationXmlView as the list's view of the declaration's XML, and the
// export of the current declaration as the file the outside checking system reads.
EXCHANGE_EXPORT void InstallXmlCheckView();
