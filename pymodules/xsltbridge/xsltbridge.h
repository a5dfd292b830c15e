// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/zrnxmlsoap/pyexchange_global.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <stdexcept>

// XSLT 2.0 transformations of the scripts through Saxon-HE, run as a child
// process of the program on a headless Java runtime.
namespace xsltbridge {

// A failed transformation: the kind of error and its message.
class PYEXCHANGE_EXPORT EXsltBridgeError : public std::runtime_error
{
public:
    EXsltBridgeError(const QString &kind, const QString &message);
    QString Kind() const { return m_kind; }
    QString Message() const { return m_message; }

private:
    QString m_kind;
    QString m_message;
};

struct TXsltRun
{
    QString sheet; // a file name, or the sheet's text when sheetIsText
    bool sheetIsText = false;
    QString sourceXml;                         // the source document's text
    QList<QPair<QString, QString>> parameters; // string parameters of the sheet, in order
    int timeLimitMs = 120000;
};

// Where Saxon-HE lies and which Java runs it.
PYEXCHANGE_EXPORT QString SaxonJarPath();
PYEXCHANGE_EXPORT QString JavaProgram();

// The arguments of the Java runtime for a sheet file, a source file and the
// parameters (each "name=value": Saxon takes it as a string).
PYEXCHANGE_EXPORT QStringList SaxonArguments(const QString &sheetFile, const QString &sourceFile,
                                             const QList<QPair<QString, QString>> &parameters);

// The text in the encoding its XML declaration names (UTF-8 without one), and back.
PYEXCHANGE_EXPORT QByteArray XmlTextBytes(const QString &text);
PYEXCHANGE_EXPORT QString XmlBytesText(const QByteArray &bytes);

// Runs the transformation and answers the result's text; the temporary files
// of the sheet and the source are gone afterwards in every case. Raises
// EXsltBridgeError. Any thread.
PYEXCHANGE_EXPORT QString Xslt2Transform(const TXsltRun &run);

} // namespace xsltbridge
