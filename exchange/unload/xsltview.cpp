// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/xsltview.h"

#include "declaration/model/dm.h"
#include "declaration/model/xmlcheck.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/xmlcheckerrors.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/waitcursor.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"
#include "services/python/pyunload.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDir>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include "exchange/unload/xmllibs.h"

#include <memory>

namespace {

// Turns a declaration's XML into HTML with the customs stylesheets and shows it. The export path
// runs the declaration unload with a Python writer as the current map, and takes the presence of
// the output file as success; otherwise the writer's problems are shown. The view path parses the
// XML, picks a stylesheet by the root element's name, transforms it with file and network access
// refused, and passes the HTML to a dialog or to an installed runner. Parsed stylesheets and the
// security preferences are kept for the process.
const QString s_xsltRoot = QStringLiteral(":/schemas/customs/5.23.0/xslt");

// Empty by default, which makes ShowXmlView open its own dialog.
TXmlViewRunner s_xmlViewRunner;

// Owns one parsed stylesheet, and through it the XML document the sheet was parsed from. Held by
// shared_ptr in the cache, since a copy would free the sheet twice.
struct TXsltSheet
{
    xsltStylesheetPtr sheet = nullptr;
    ~TXsltSheet()
    {
        if (sheet)
            LibXsltApi().xsltFreeStylesheet(sheet); // frees its document as well
    }
};

// The goods declaration's sheet finds the customs procedure of every additional sheet by
// "..//..//ESADout_CU:CustomsProcedure": every ancestor of every element of the document, searched
// again below each, which libxslt walks in time cubic in the goods items (999 items: minutes). In a
// document of one declaration that set is the document's one procedure, which "//" finds in one
// walk; the sheet's meaning is unchanged.
QByteArray XsltViewMended(QByteArray text)
{
    // A literal text match: a sheet that does not contain exactly this path comes back as it was.
    return text.replace("..//..//ESADout_CU:CustomsProcedure", "//ESADout_CU:CustomsProcedure");
}

// The parsed stylesheets, kept for the process.
xsltStylesheetPtr XsltViewSheet(const QString &name)
{
    static QHash<QString, std::shared_ptr<TXsltSheet>> s_sheets;
    if (auto it = s_sheets.find(name); it != s_sheets.end())
        return (*it)->sheet;
    QFile f(s_xsltRoot + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Таблица стилей %1 не входит в программу").arg(name));
    // The rewrite has to happen on the text, before parsing, because libxslt compiles the paths
    // while it reads the sheet.
    const QByteArray text = XsltViewMended(f.readAll());
    xmlDocPtr doc = LibXml2Api().xmlReadMemory(text.constData(), int(text.size()), name.toUtf8().constData(),
                                               nullptr, XML_PARSE_NONET);
    // On success the stylesheet takes over doc, which must not be freed separately from then on.
    // On failure doc still belongs to this function and is released below.
    xsltStylesheetPtr sheet = doc ? LibXsltApi().xsltParseStylesheetDoc(doc) : nullptr;
    if (!sheet) {
        if (doc)
            LibXml2Api().xmlFreeDoc(doc);
        throw EZRNError(QStringLiteral("Таблица стилей %1 не читается").arg(name));
    }
    auto holder = std::make_shared<TXsltSheet>();
    holder->sheet = sheet;
    s_sheets.insert(name, holder);
    return sheet;
}

// Every file and network access of a transformation is refused: the customs' sheets need none.
xsltSecurityPrefsPtr XsltViewSecurity()
{
    // Built once and shared by all transformations; a context only refers to the preferences, so
    // they must not be freed while one is in use.
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = LibXsltApi().xsltNewSecurityPrefs();
        for (xsltSecurityOption o :
             {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
              XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            LibXsltApi().xsltSetSecurityPrefs(p, o, LibXsltApi().xsltSecurityForbid);
        return p;
    }();
    return prefs;
}

// Swallows libxslt's messages, which would otherwise go to stderr; a failed transformation is
// noticed by its missing result.
void XsltViewQuiet(void *, const char *, ...) {}

struct TXsltParseError
{
    QString message;
};

// The context is the list registered in TransformXmlForView. The text is copied because libxml2
// reuses its error record.
void XsltViewParseError(void *context, xmlErrorPtr error)
{
    static_cast<QList<TXsltParseError> *>(context)->append({QString::fromUtf8(error->message).trimmed()});
}

} // namespace

QString XsltStylesheetFor(const QString &rootName)
{
    // The stylesheet's root name is what stands between the first "_" and the next ".":
    // "A_ESADout_CU.xslt" gives "ESADout_CU.xslt", then "ESADout_CU". Later underscores belong to
    // the name.
    for (const QString &name : CarriedXsltStylesheets())
        if (name.section(u'_', 1).section(u'.', 0, 0) == rootName)
            return name;
    return QString();
}

QStringList CarriedXsltStylesheets()
{
    // Sorted by name, so that the first match in XsltStylesheetFor does not depend on the
    // directory's order.
    return QDir(s_xsltRoot).entryList({QStringLiteral("*.xslt")}, QDir::Files, QDir::Name);
}

namespace {

// The HTML of one document (a tree of its own) through the stylesheet of its root element.
QString XsltViewTransform(xmlDocPtr doc)
{
    xmlNodePtr root = LibXml2Api().xmlDocGetRootElement(doc);
    const QString rootName = root ? QString::fromUtf8(reinterpret_cast<const char *>(root->name)) : QString();
    const QString name = XsltStylesheetFor(rootName);
    if (name.isEmpty())
        throw EZRNError(QStringLiteral("Для документа %1 нет таблицы стилей таможни").arg(rootName));
    xsltStylesheetPtr sheet = XsltViewSheet(name);
    // The context is made by hand so that the security preferences are attached before the sheet
    // runs.
    xsltTransformContextPtr context = LibXsltApi().xsltNewTransformContext(sheet, doc);
    LibXsltApi().xsltSetCtxtSecurityPrefs(XsltViewSecurity(), context);
    xmlDocPtr result = LibXsltApi().xsltApplyStylesheetUser(sheet, doc, nullptr, nullptr, nullptr, context);
    // Freed before the result is tested, so that the raising path below does not leave it behind.
    LibXsltApi().xsltFreeTransformContext(context);
    if (!result)
        throw EZRNError(QStringLiteral("Таблица стилей %1 не применилась к документу").arg(name));
    xmlChar *out = nullptr;
    int length = 0;
    // Serialises by the sheet's own output settings, which is why the sheet is passed along with
    // the result tree.
    LibXsltApi().xsltSaveResultToString(&out, &length, result, sheet);
    LibXml2Api().xmlFreeDoc(result);
    // Copies the text, after which the buffer goes back to libxml2's allocator.
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(out), length);
    LibXml2Api().free(out);
    return html;
}

} // namespace

QString TransformXmlForView(const QByteArray &document)
{
    // A process-wide libxslt setting, repeated on each call in case other code has changed it.
    LibXsltApi().xsltSetGenericErrorFunc(nullptr, XsltViewQuiet);
    QList<TXsltParseError> parseErrors;
    LibXml2Api().xmlSetStructuredErrorFunc(&parseErrors, XsltViewParseError);
    xmlDocPtr doc = LibXml2Api().xmlReadMemory(document.constData(), int(document.size()), "document.xml",
                                               nullptr, XML_PARSE_NONET);
    // parseErrors is local, so the handler that points at it must be gone before this function
    // returns or raises.
    LibXml2Api().xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc)
        throw EZRNError(QStringLiteral("Документ не читается как XML: %1")
                            .arg(parseErrors.isEmpty() ? QString() : parseErrors.first().message));
    // Frees the document on every way out, including an exception from XsltViewTransform.
    const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> docGuard(doc, LibXml2Api().xmlFreeDoc);
    xmlNodePtr root = LibXml2Api().xmlDocGetRootElement(doc);
    // Compares the name without its namespace prefix. A document that is not a container is
    // transformed whole.
    if (!root || LibXml2Api().xmlStrcmp(root->name, BAD_CAST "ED_Container") != 0)
        return XsltViewTransform(doc);
    // a container: each document it packs through its own stylesheet, one after another
    QString html;
    for (xmlNodePtr c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || LibXml2Api().xmlStrcmp(c->name, BAD_CAST "ContainerDoc") != 0)
            continue;
        for (xmlNodePtr b = c->children; b; b = b->next) {
            if (b->type != XML_ELEMENT_NODE || LibXml2Api().xmlStrcmp(b->name, BAD_CAST "DocBody") != 0)
                continue;
            for (xmlNodePtr d = b->children; d; d = d->next) {
                if (d->type != XML_ELEMENT_NODE)
                    continue;
                // Each packed element becomes the root of its own document. Its name then selects
                // the stylesheet, and the "//" path put in by XsltViewMended finds only this
                // declaration's procedure and not that of a neighbour in the container.
                const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> inner(
                    LibXml2Api().xmlNewDoc(BAD_CAST "1.0"), LibXml2Api().xmlFreeDoc);
                // A deep copy (1 means with all descendants) owned by the inner document, so that
                // both trees can be freed independently.
                LibXml2Api().xmlDocSetRootElement(inner.get(),
                                                  LibXml2Api().xmlDocCopyNode(d, inner.get(), 1));
                html += XsltViewTransform(inner.get());
            }
        }
    }
    // Reached when nothing was packed, and also when the sheets produced no text.
    if (html.isEmpty())
        throw EZRNError(QStringLiteral("Контейнер не содержит документов"));
    return html;
}

// Returns the runner that was installed before, so that a caller can put it back afterwards.
TXmlViewRunner SetXmlViewRunner(TXmlViewRunner runner)
{
    TXmlViewRunner previous = std::move(s_xmlViewRunner);
    s_xmlViewRunner = std::move(runner);
    return previous;
}

void ShowXmlView(const QString &title, const QString &html)
{
    if (s_xmlViewRunner) {
        s_xmlViewRunner(title, html);
        return;
    }
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *view = new QTextBrowser(&dialog);
    // Otherwise a click on a link would make the browser load its target in place of the document.
    view->setOpenLinks(false);
    view->setHtml(html);
    layout->addWidget(view);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(1000, 800);
    dialog.exec();
}

// Writes the current declaration to file and returns whether that worked. With no open or an empty
// declaration it returns false silently; after a refusal it has already told the user, so callers
// need not report again.
bool ExportCurrentDeclarationXml(const QString &file)
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return false;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // The file's existence is the sign of success further down, so one left from an earlier run
    // must not remain.
    QFile::remove(file);
    const TPyObject writer = TPyObject::import(QStringLiteral("gtd.xmlmap.mapping"))
                                 .attr(QStringLiteral("check_writer"))
                                 .call({file});
    {
        // The map is current only inside this block: the scope ends first and then the map is
        // released, before the outcome is looked at.
        const ComPtr<TPyUnloadMap> map = MakeCom<TPyUnloadMap>(writer);
        TCurrentUnloadMapScope current(map.get());
        TDeclExportParams p;
        p.silent = true;
        p.positionList = true;
        ExportDeclarations(p);
    }
    if (QFile::exists(file))
        return true;
    const QStringList problems = writer.attr(QStringLiteral("problems")).toVariant().toStringList();
    // the refusal's lines that name their node lead to the box from the check's list
    QList<TXmlCheckFinding> findings;
    // Becomes true once one finding names a node; without any, a list to click through would lead
    // nowhere.
    bool located = false;
    for (const QVariant &line : writer.attr(QStringLiteral("findings")).toVariant().toList()) {
        const QVariantList pair = line.toList();
        // Entries that are not a (text, node) pair are dropped.
        if (pair.size() != 2)
            continue;
        findings.append({pair[0].toString(), pair[1].toString()});
        located = located || !findings.last().second.isEmpty();
    }
    // The list takes its header from the first line of the first problem, "A\nB" giving "A", so it
    // needs at least one problem as well as a located finding. Everything else goes to the plain
    // warning.
    if (located && !problems.isEmpty()) {
        ShowXmlCheckFindings(QStringLiteral("Проверка XML: %1").arg(nd),
                             problems.first().section(QLatin1Char('\n'), 0, 0), findings);
        return false;
    }
    ShowWarningMsg(problems.isEmpty() ? QStringLiteral("Декларация %1 не выгружена в XML").arg(nd)
                                      : problems.join(QStringLiteral("\r\n")));
    return false;
}

bool ShowCurrentDeclarationXmlView()
{
    // The folder and the XML in it are deleted when this function returns; the view works from the
    // HTML in memory.
    QTemporaryDir folder;
    if (!folder.isValid())
        throw EZRNError(QStringLiteral("Не могу создать временную папку для документа XML"));
    const QString file = folder.filePath(QStringLiteral("gtdout.xml"));
    if (!ExportCurrentDeclarationXml(file))
        return false;
    TWaitCursor wait; // the customs' sheet lays out a large declaration for many seconds
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly))
        return false;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // Errors of the transformation pass to the caller here, whereas ShowXmlFileView turns them
    // into a message.
    ShowXmlView(QStringLiteral("Проверка XML: %1").arg(nd), TransformXmlForView(written.readAll()));
    return true;
}

// A Python failure is logged and answered with an empty list, so callers see it as no files
// written.
QStringList WrittenXmlFiles()
{
    try {
        return TPyObject::import(QStringLiteral("gtd.xmlmap.mapping"))
            .attr(QStringLiteral("written_files"))
            .call({})
            .toVariant()
            .toStringList();
    } catch (const std::exception &e) {
        qWarning().noquote() << "XML writer:" << e.what();
        return {};
    }
}

void ShowXmlFileView(const QString &file)
{
    QFile written(file);
    if (!written.open(QIODevice::ReadOnly)) {
        ShowWarningMsg(QStringLiteral("Не могу прочесть файл %1").arg(QDir::toNativeSeparators(file)));
        return;
    }
    const QByteArray text = written.readAll();
    QString html;
    // The wait cursor lives inside the try block, so it is gone before either the warning or the
    // view opens. Only EZRNError becomes a warning; other exceptions pass through.
    try {
        TWaitCursor wait; // the customs' sheet lays out a large declaration for many seconds
        html = TransformXmlForView(text);
    } catch (const EZRNError &e) {
        ShowWarningMsg(e.message());
        return;
    }
    ShowXmlView(QStringLiteral("Просмотр XML: %1").arg(QFileInfo(file).fileName()), html);
}

// Connects this code to the declaration's XML check through two hooks: one shows the view, the
// other only writes the file for an outside program.
void InstallXmlCheckView()
{
    SetXmlCheckViewHook([] { return ShowCurrentDeclarationXmlView(); });
    // the outside checking system reads the declaration's file "gtdout.xml" from a folder of its own
    XmlCheckUnloadRoutine() = [] {
        const QString folder = QDir::temp().filePath(QStringLiteral("decldesk-xmlcheck"));
        QDir().mkpath(folder);
        // The folder stays the same between runs, and the export removes the old gtdout.xml first.
        // An empty string tells the caller that nothing was written.
        return ExportCurrentDeclarationXml(folder + QStringLiteral("/gtdout.xml")) ? folder : QString();
    };
}
