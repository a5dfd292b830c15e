// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/xmlvalidate.h"

#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include "exchange/unload/xmllibs.h"

#include <cstdlib>
#include <memory>

namespace {

// Checks an XML document against one of the schemas built into the program and returns the errors
// as a list. The schemas live in Qt resources, which libxml2 cannot open, so they are first
// written to a temporary folder with their patterns rewritten, then compiled from there on demand
// and cached by name. Both libxml2 phases, compiling and validating, report through one callback
// into a list passed as its context. The same check is also registered as a system function for
// Python.
const QString s_xmlSchemaRoot = QStringLiteral(":/schemas/customs/5.23.0");

// libxml2 2.9 misreads a counted atom inside a choice: "[0-9]{4}|[0-9]{10}"
// takes eleven digits. The same pattern with each such count spelled out
// ("[0-9][0-9][0-9][0-9]|...") reads right; the schema's meaning is unchanged.
QString XmlValidateSpellCounts(const QString &pattern)
{
    // Only patterns with alternatives are misread, so the others stay as written.
    if (!pattern.contains(u'|'))
        return pattern;
    // Matches a bracket class, \d, \w or a single letter or digit followed by an exact count.
    // Ranges such as {2,5} do not match and stay.
    static const QRegularExpression counted(
        QStringLiteral(R"re((\[[^\]]*\]|\\[dw]|[0-9A-Za-z])\{(\d+)\})re"));
    QString out;
    qsizetype from = 0;
    for (auto it = counted.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int count = m.captured(2).toInt();
        // A skipped count leaves from where it was, so its text is copied unchanged with the next
        // piece. The upper bound keeps the pattern from growing without limit.
        if (count < 1 || count > 32)
            continue;
        // For "\d{2}|A{3}" the first match adds "\d\d" and sets from to 5; the second adds the "|"
        // between them and "AAA", giving "\d\d|AAA".
        out += pattern.mid(from, m.capturedStart() - from);
        out += m.captured(1).repeated(count);
        from = m.capturedEnd();
    }
    return out + pattern.mid(from);
}

// Rewrites only the value of each xs:pattern facet; the text between the values is copied as it
// stands.
QByteArray XmlValidateMendedSchema(const QByteArray &text)
{
    static const QRegularExpression facet(QStringLiteral(R"re((<xs:pattern\s+value=")([^"]*)("))re"));
    const QString source = QString::fromUtf8(text);
    QString out;
    qsizetype from = 0;
    for (auto it = facet.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += source.mid(from, m.capturedStart(2) - from);
        out += XmlValidateSpellCounts(m.captured(2));
        from = m.capturedEnd(2);
    }
    return (out + source.mid(from)).toUtf8();
}

// The carried schemas as files (libxml2 resolves the imports beside the root).
const QString &XmlValidateSchemaFolder()
{
    static std::unique_ptr<QTemporaryDir> s_dir;
    static QString s_path;
    // written again when the folder went (a temporary folder cleared under the running program):
    // a schema compiled first after that found none of its imports
    if (s_dir && !QFileInfo::exists(s_dir->filePath(QStringLiteral("ESADout_CU.xsd"))))
        s_dir.reset();
    if (!s_dir) {
        // a program that leaves without its teardown removes the folder too
        static const bool s_removedAtQuickExit = std::at_quick_exit([] { s_dir.reset(); }) == 0;
        Q_UNUSED(s_removedAtQuickExit);
        s_dir = std::make_unique<QTemporaryDir>();
        // An invalid folder holds no schema file, so the next call drops it and tries again.
        if (!s_dir->isValid())
            throw EZRNError(QStringLiteral("Не могу создать временную папку для схем XML"));
        QDirIterator it(s_xmlSchemaRoot, {QStringLiteral("*.xsd")}, QDir::Files);
        while (it.hasNext()) {
            const QString from = it.next();
            QFile in(from);
            QFile out(s_dir->filePath(QFileInfo(from).fileName()));
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                throw EZRNError(QStringLiteral("Не могу записать схему XML %1").arg(out.fileName()));
            out.write(XmlValidateMendedSchema(in.readAll()));
        }
        s_path = s_dir->path();
    }
    return s_path;
}

// Owns one compiled schema. The cache holds it by shared_ptr because a copied holder would free
// the same schema twice.
struct TXmlSchemaHolder
{
    xmlSchemaPtr schema = nullptr;
    ~TXmlSchemaHolder()
    {
        if (schema)
            LibXml2Api().xmlSchemaFree(schema);
    }
};

void XmlValidateCollect(void *context, const xmlError *error)
{
    auto *errors = static_cast<QList<TXmlSchemaError> *>(context);
    TXmlSchemaError e;
    e.line = error->line;
    e.message = QString::fromUtf8(error->message).trimmed();
    if (auto *node = static_cast<xmlNodePtr>(error->node)) {
        QStringList parts;
        // Climbs from the element to the root and stops at the document node, which is no element.
        // The path has names only, without positions, so repeated goods items share one path.
        for (xmlNodePtr n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent)
            parts.prepend(QString::fromUtf8(reinterpret_cast<const char *>(n->name)));
        e.path = u'/' + parts.join(u'/');
        if (!e.line)
            e.line = int(LibXml2Api().xmlGetLineNo(node));
    }
    errors->append(e);
}

// The context must be the QList<TXmlSchemaError> given at registration, and that list must outlive
// the calls that report into it.
void XmlValidateStructured(void *context, xmlErrorPtr error)
{
    XmlValidateCollect(context, error);
}

xmlSchemaPtr XmlValidateSchema(const QString &name)
{
    static QHash<QString, std::shared_ptr<TXmlSchemaHolder>> s_schemas;
    if (auto it = s_schemas.find(name); it != s_schemas.end())
        return (*it)->schema;
    // The name becomes part of a file path, so one with a separator is refused before it is looked
    // up.
    if (name.contains(u'/') || name.contains(u'\\') || !QFile::exists(s_xmlSchemaRoot + u'/' + name))
        throw EZRNError(QStringLiteral("Схема XML %1 не входит в программу").arg(name));
    const QByteArray path = QFile::encodeName(XmlValidateSchemaFolder() + u'/' + name);
    QList<TXmlSchemaError> problems;
    xmlSchemaParserCtxtPtr parser = LibXml2Api().xmlSchemaNewParserCtxt(path.constData());
    LibXml2Api().xmlSchemaSetParserStructuredErrors(parser, XmlValidateStructured, &problems);
    xmlSchemaPtr schema = LibXml2Api().xmlSchemaParse(parser);
    // The compiled schema does not depend on its parser context, which is freed before the result
    // is tested so that the failing path releases it too.
    LibXml2Api().xmlSchemaFreeParserCtxt(parser);
    if (!schema)
        throw EZRNError(QStringLiteral("Схема XML %1 не читается: %2")
                            .arg(name, problems.isEmpty() ? QString() : problems.first().message));
    auto holder = std::make_shared<TXmlSchemaHolder>();
    holder->schema = schema;
    // Only a schema that compiled is cached; a failed one is tried again at the next call.
    s_schemas.insert(name, holder);
    return schema;
}

} // namespace

QStringList CarriedXmlSchemas()
{
    return QDir(s_xmlSchemaRoot).entryList({QStringLiteral("*.xsd")}, QDir::Files, QDir::Name);
}

QList<TXmlSchemaError> ValidateXmlDocument(const QByteArray &document, const QString &schemaName)
{
    // Comes first because it can raise: at this point there is no document to free and no handler
    // to take back.
    xmlSchemaPtr schema = XmlValidateSchema(schemaName);
    QList<TXmlSchemaError> errors;
    // the parser's own complaint goes to the answer, not to the console
    QList<TXmlSchemaError> parseErrors;
    LibXml2Api().xmlSetStructuredErrorFunc(&parseErrors, XmlValidateStructured);
    xmlDocPtr doc = LibXml2Api().xmlReadMemory(document.constData(), int(document.size()), "document.xml",
                                               nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    // The handler points at a local list, so it is removed as soon as parsing ends.
    LibXml2Api().xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc) {
        const xmlError *e = LibXml2Api().xmlGetLastError();
        errors.append({e ? e->line : 0, QString(),
                       QStringLiteral("документ не читается как XML: %1")
                           .arg(e ? QString::fromUtf8(e->message).trimmed() : QString())});
        // The message was copied above, since the error record belongs to libxml2 and is cleared
        // here.
        LibXml2Api().xmlResetLastError();
        return errors;
    }
    xmlSchemaValidCtxtPtr context = LibXml2Api().xmlSchemaNewValidCtxt(schema);
    LibXml2Api().xmlSchemaSetValidStructuredErrors(context, XmlValidateStructured, &errors);
    const int result = LibXml2Api().xmlSchemaValidateDoc(context, doc);
    LibXml2Api().xmlSchemaFreeValidCtxt(context);
    LibXml2Api().xmlFreeDoc(doc);
    // Covers a failure that reported nothing, so that an empty answer means the document
    // validated.
    if (result != 0 && errors.isEmpty())
        errors.append(
            {0, QString(), QStringLiteral("документ не прошёл проверку по схеме %1").arg(schemaName)});
    return errors;
}

void RegisterXmlValidateFunction()
{
    AddSystemFunction(
        QStringLiteral("validate_xml"), QStringLiteral("ss"),
        [](const TPyArgs &a) {
            QVariantList answer;
            // Each triple is wrapped in a QVariant because appending one QVariantList to another
            // adds its items singly and would flatten the rows.
            for (const TXmlSchemaError &e : ValidateXmlDocument(a.text(0).toUtf8(), a.text(1)))
                answer.append(QVariant(QVariantList{e.line, e.path, e.message}));
            return QVariant(answer);
        },
        QStringLiteral("schema errors of an XML document: a list of (line, path, message)"));
}
