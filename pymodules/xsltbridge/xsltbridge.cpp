// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/xsltbridge/xsltbridge.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>
#include <QtCore/QTemporaryFile>

namespace xsltbridge {

// Runs an XSLT 2.0 transformation by handing files to Saxon in a child Java process and reading
// its standard output. Xslt2Transform drives the rest: it checks parameter names and the engine,
// writes the texts through XmlTextBytes into temporary files, builds the command with
// SaxonArguments and decodes the output with XmlBytesText. Both conversions follow the encoding in
// the XML declaration, so the bytes agree with what a parser expects. Failures leave as
// EXsltBridgeError, whose what() joins kind and message, while the two parts stay readable
// separately.
EXsltBridgeError::EXsltBridgeError(const QString &kind, const QString &message)
    : std::runtime_error((kind + QLatin1String(": ") + message).toStdString()), m_kind(kind),
      m_message(message)
{}

QString SaxonJarPath()
{
    return QStringLiteral("/usr/share/java/Saxon-HE.jar");
}

// Searches the PATH on each call; an empty result means no Java, which Xslt2Transform reports as
// EXsltEngineMissing.
QString JavaProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("java"));
}

// Order matters: what stands before the class name goes to the Java runtime, what follows goes to
// Saxon. A parameter ("rate", "20") becomes the single argument "rate=20"; as no shell is
// involved, spaces in a value or path need no quoting.
QStringList SaxonArguments(const QString &sheetFile, const QString &sourceFile,
                           const QList<QPair<QString, QString>> &parameters)
{
    QStringList args{QStringLiteral("-Djava.awt.headless=true"),
                     QStringLiteral("-cp"),
                     SaxonJarPath(),
                     QStringLiteral("net.sf.saxon.Transform"),
                     QStringLiteral("-xsl:") + sheetFile,
                     QStringLiteral("-s:") + sourceFile};
    for (const auto &[name, value] : parameters)
        args.append(name + u'=' + value);
    return args;
}

namespace {

// The encoding named by the document's XML declaration, or empty.
QByteArray XsltDeclaredEncoding(QByteArrayView head)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*\\bencoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    // Latin-1 maps each byte to one character, so the ASCII declaration can be searched before the
    // real encoding is known. It has to end within the first 200 bytes to be found.
    const QRegularExpressionMatch m =
        declaration.match(QString::fromLatin1(head.first(std::min<qsizetype>(head.size(), 200))));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

void XsltWriteTemporary(QTemporaryFile &file, const QByteArray &bytes, const char *what)
{
    // A short write counts as a failure too, so Saxon is not started on a truncated file.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw EXsltBridgeError(
            QStringLiteral("EInOutError"),
            QStringLiteral("Не удалось записать временный файл (%1)").arg(QLatin1String(what)));
    // Closing keeps the file on disk: QTemporaryFile removes it only on destruction, and Saxon
    // opens it by name meanwhile.
    file.close();
}

// A parameter's name as the sheet declares it: an XML name, optionally with a prefix.
bool XsltParameterNameIsValid(const QString &name)
{
    // "rate" and "ns:rate" pass; "1a", "a:b:c" and an empty name do not. A name cannot start with
    // "-" or contain "=", so "name=value" is not mistaken for an option and splits at its first
    // "=".
    static const QRegularExpression qname(
        QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_.\\-]*(:[\\p{L}_][\\p{L}\\p{N}_.\\-]*)?$"));
    return qname.match(name).hasMatch();
}

} // namespace

// An XML parser trusts the declaration, so the bytes must match it: under encoding="ISO-8859-1"
// the letter é is written as the one byte E9, not as the UTF-8 pair C3 A9.
QByteArray XmlTextBytes(const QString &text)
{
    const QByteArray encoding = XsltDeclaredEncoding(text.left(200).toLatin1());
    if (!encoding.isEmpty()) {
        QStringEncoder encoder(encoding.constData());
        if (encoder.isValid()) {
            QByteArray bytes = encoder.encode(text);
            if (!encoder.hasError())
                return bytes;
        }
    }
    return text.toUtf8();
}

QString XmlBytesText(const QByteArray &bytes)
{
    const QByteArray encoding = XsltDeclaredEncoding(bytes);
    if (!encoding.isEmpty()) {
        QStringDecoder decoder(encoding.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

QString Xslt2Transform(const TXsltRun &run)
{
    // Names are checked before any file is written or process started.
    for (const auto &parameter : run.parameters)
        if (!XsltParameterNameIsValid(parameter.first))
            throw EXsltBridgeError(QStringLiteral("EXsltParameterError"),
                                   QStringLiteral("Недопустимое имя параметра: %1").arg(parameter.first));
    const QString java = JavaProgram();
    if (java.isEmpty() || !QFileInfo::exists(SaxonJarPath()))
        throw EXsltBridgeError(
            QStringLiteral("EXsltEngineMissing"),
            QStringLiteral("Не установлен процессор XSLT 2.0 (Java и Saxon-HE: пакеты default-jre-headless, "
                           "libsaxonhe-java)"));
    const QString pattern = QDir::tempPath() + QStringLiteral("/decldesk-xslt-XXXXXX");
    // The XXXXXX part is replaced with a unique string, so parallel runs do not share files. Both
    // objects are locals, which removes the files on a throw as well as on return.
    QTemporaryFile sheetFile(pattern + QStringLiteral(".xsl"));
    QTemporaryFile sourceFile(pattern + QStringLiteral(".xml"));
    QString sheet = run.sheet;
    if (run.sheetIsText) {
        XsltWriteTemporary(sheetFile, XmlTextBytes(run.sheet), "xsl");
        sheet = sheetFile.fileName();
    } else if (!QFileInfo(sheet).isFile()) {
        throw EXsltBridgeError(QStringLiteral("EFOpenError"), QStringLiteral("Нет файла %1").arg(sheet));
    }
    XsltWriteTemporary(sourceFile, XmlTextBytes(run.sourceXml), "xml");

    QProcess saxon;
    saxon.setProgram(java);
    saxon.setArguments(
        SaxonArguments(QFileInfo(sheet).absoluteFilePath(), sourceFile.fileName(), run.parameters));
    saxon.start();
    if (!saxon.waitForStarted())
        throw EXsltBridgeError(QStringLiteral("EXsltEngineMissing"),
                               QStringLiteral("Не удалось запустить %1: %2").arg(java, saxon.errorString()));
    // QProcess keeps collecting the child's output during this wait, so a large result does not
    // block Saxon on a full pipe.
    if (!saxon.waitForFinished(run.timeLimitMs)) {
        saxon.kill();
        // Gives the killed process up to five seconds to end before the temporary files it reads
        // are removed.
        saxon.waitForFinished(5000);
        throw EXsltBridgeError(
            QStringLiteral("EXsltTimeout"),
            QStringLiteral("Преобразование не закончилось за %1 с").arg(run.timeLimitMs / 1000));
    }
    const QByteArray output = saxon.readAllStandardOutput();
    // A crash and a nonzero exit code both count as failure, and the output read so far is then
    // dropped.
    if (saxon.exitStatus() != QProcess::NormalExit || saxon.exitCode() != 0) {
        QString message = QString::fromUtf8(saxon.readAllStandardError()).trimmed();
        if (message.isEmpty())
            message = QStringLiteral("процессор XSLT завершился с кодом %1").arg(saxon.exitCode());
        throw EXsltBridgeError(QStringLiteral("EXsltError"), message);
    }
    return XmlBytesText(output);
}

} // namespace xsltbridge
