// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnxlimport/xlpages.h"

#include "data/intf/zrn_record.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "modules/zrnxlimport/fmxlimport.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

// Builds what the embedded browser shows for the field mapping and carries the user's choices back
// to the import window. ShowXLSMappingPage opens the page as a data address; when it has loaded,
// the callback runs three scripts in it: the source fields, the destination fields and the page's
// program. The page answers through script dialogs whose text starts with a fixed prefix, and the
// rest of that text goes to the form. Load and dialog events are matched against the address the
// callback was given, so the browser and the callback must receive the same string.
static void XLSPagesInitResources()
{
    // the pages live in the module's static library: their resources are registered by hand
    static const bool done = [] {
        // A declaration inside a function names a member of the innermost enclosing namespace, and
        // the generated initialiser is global; moving this function into a namespace would break
        // the link.
        extern int qInitResources_xlimport_pages();
        qInitResources_xlimport_pages();
        return true;
    }();
    (void)done;
}

QString XLSPageResource(const QString &name)
{
    // Must come before the open, since the ":/zrnxlimport/" paths exist only once the resources
    // are registered.
    XLSPagesInitResources();
    QFile file(QStringLiteral(":/zrnxlimport/") + name);
    // An unknown name gives an empty text and no error, so a misspelt name shows up only as an
    // empty page or script.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString XLSPageAddress(const QString &html)
{
    // Base64 keeps '#', '%' and quotes of the page out of the address, where they would be read as
    // a fragment or an escape: "<p>" becomes "PHA+".
    return QStringLiteral("data:text/html;charset=%1;base64,%2")
        .arg(QStringLiteral("utf-8"), QString::fromLatin1(html.toUtf8().toBase64()));
}

QString XLSScriptText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    // Goes by UTF-16 units; surrogate pairs match no case and are copied through unchanged. For
    // example, the three characters a"b come out as the four characters a\"b.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case 0x2028:
            out += QLatin1String("\\u2028");
            break;
        case 0x2029:
            out += QLatin1String("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// "I" is kept for ftInteger and ftAutoInc; the other whole-number types share "N" with the
// fractional ones. A type not listed is described as text, "C".
QString XLSFieldTypeLetter(int dataType)
{
    switch (dataType) {
    case ftInteger:
    case ftAutoInc:
        return QStringLiteral("I");
    case ftSmallint:
    case ftWord:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return QStringLiteral("N");
    case ftDate:
    case ftDateTime:
    case ftTimeStamp:
        return QStringLiteral("D");
    default:
        return QStringLiteral("C");
    }
}

QString XLSQuoted(const QString &text)
{
    return u'"' + XLSScriptText(text) + u'"';
}

// A live view of one grid position, not a snapshot: each getter looks the column up again. Once
// the grid is gone or has fewer columns, the texts are empty and the width is 0, while Index()
// still returns the stored position.
class TXLSGridColumn final : public TInterfacedObject<IZRNColumn>
{
public:
    TXLSGridColumn(TDBGridEh *grid, int index) : m_grid(grid), m_index(index) {}
    int Index() override { return m_index; }
    QString FieldName() override { return column() ? column()->FieldName() : QString(); }
    int Width() override { return column() ? column()->Width() : 0; }
    QString Caption() override { return column() ? column()->TitleCaption() : QString(); }

private:
    TColumnEh *column() const
    {
        return m_grid && m_index < m_grid->ColumnCount() ? m_grid->Column(m_index) : nullptr;
    }
    QPointer<TDBGridEh> m_grid;
    int m_index;
};

class TXLSGridColumns final : public TInterfacedObject<IZRNColumns>
{
public:
    explicit TXLSGridColumns(TDBGridEh *grid) : m_grid(grid) {}
    int Count() override { return m_grid ? m_grid->ColumnCount() : 0; }
    // On success the caller owns the reference that Detach hands over. A position outside
    // 0..Count()-1 gives E_INVALIDARG and a null column.
    HRESULT Item(int index, IZRNColumn **column) override
    {
        if (!column)
            return E_POINTER;
        *column = nullptr;
        if (index < 0 || index >= Count())
            return E_INVALIDARG;
        *column = ComPtr<IZRNColumn>(MakeCom<TXLSGridColumn>(m_grid, index)).Detach();
        return S_OK;
    }
    // Ignores case and takes the first match. A missing name gives S_FALSE, which is a success
    // code, so callers must compare with S_OK instead of testing for failure.
    HRESULT ItemByName(const QString &fieldName, IZRNColumn **column) override
    {
        if (!column)
            return E_POINTER;
        *column = nullptr;
        const QString wanted = fieldName.toUpper();
        // Count() is 0 when the grid is gone, which keeps m_grid from being dereferenced as null
        // in the body.
        for (int i = 0; i < Count(); ++i)
            if (m_grid->Column(i)->FieldName().toUpper() == wanted)
                return Item(i, column);
        return S_FALSE;
    }

private:
    QPointer<TDBGridEh> m_grid;
};

} // namespace

QString XLSFieldDescription(IZRNDataRecord *record, IZRNColumns *columns, IZRNXLSProfile *profile,
                            bool cutDescriptions, bool visibleOnly)
{
    QStringList members;
    // A null record counts as having no fields and is described as "{}".
    const int count = record ? record->GetFieldCount() : 0;
    members.reserve(count);
    for (int i = 0; i < count; ++i) {
        ComPtr<IZRNDataField> field;
        if (record->GetFieldByIndex(i, field.put()) != S_OK || !field)
            continue;
        QString label = field->GetDisplayLabel();
        // Tested on the raw label, before an empty one is replaced and before the title is cut.
        if (label == QLatin1String("!") || label == QLatin1String("UNIQ"))
            continue;
        if (visibleOnly && !field->GetVisible())
            continue;
        const QString name = field->GetFieldName().toUpper();
        if (label.isEmpty())
            label = name;
        if (cutDescriptions) {
            QStringList parts = label.split(u'|');
            // Only a title of three or more parts is cut, always by its last two: "Price|PRICE|3"
            // becomes "Price", "A|B|C|D" becomes "A|B", and "A|B" stays whole.
            if (parts.size() > 2) {
                parts.removeLast();
                parts.removeLast();
                label = parts.join(u'|');
            }
        }
        QString object = QStringLiteral("{ \"name\" : %1, \"desc\" : %2, \"type\" : \"%3\", \"size\" : %4")
                             .arg(XLSQuoted(name), XLSQuoted(label), XLSFieldTypeLetter(field->GetDataType()))
                             .arg(field->GetSize());
        // "index" and "dest" are left out altogether when the field has no grid column or no
        // mapping item, so the page has to allow for their absence.
        if (columns) {
            ComPtr<IZRNColumn> column;
            if (columns->ItemByName(name, column.put()) == S_OK && column)
                object += QStringLiteral(", \"index\" : %1").arg(column->Index());
        }
        if (profile) {
            ComPtr<IZRNXLSConfigItem> item;
            if (profile->FindItem(name, item.put()) == S_OK && item)
                object += QStringLiteral(", \"dest\" : %1").arg(XLSQuoted(item->GetValue()));
        }
        object += QStringLiteral(" }");
        members.append(XLSQuoted(name) + QStringLiteral(" : ") + object);
    }
    return u'{' + members.join(QStringLiteral(", \r\n")) + u'}';
}

ComPtr<IZRNColumns> XLSGridColumns(TDBGridEh *grid)
{
    return ComPtr<IZRNColumns>(MakeCom<TXLSGridColumns>(grid).get());
}

QString XLSNamedScript(const QString &script, const QString &name)
{
    // The newline in front puts the name on its own line even when the script ends in a line
    // comment or without a line break.
    return script + QStringLiteral("\n//# sourceURL=zrnxlimport/") + name + u'\n';
}

bool XLSRunScripts(QObject *browser, const QStringList &scripts)
{
    if (!XLSIsPage(browser))
        return false;
    for (const QString &script : scripts)
        if (!QMetaObject::invokeMethod(browser, "RunScript", Q_ARG(QString, script)))
            return false;
    return true;
}

bool XLSIsPage(const QObject *browser)
{
    return browser && browser->inherits("QWebEnginePage");
}

QUrl XLSPageUrl(const QObject *browser)
{
    return XLSIsPage(browser) ? browser->property("url").toUrl() : QUrl();
}

bool TZRNXLSPageCallback::IsOwnPage(QObject *browser) const
{
    // compared as addresses: the browser writes a data address in its own form
    return XLSIsPage(browser) && XLSPageUrl(browser) == QUrl(m_address);
}

QString XLSBrowserNotStartedText()
{
    return QStringLiteral("Встроенный браузер не запущен.");
}

ComPtr<IZRNCEFManager> XLSBrowserManager()
{
    ComPtr<IZRNCEFManager> manager;
    if (HostQueryInterface(IID_IZRNCEFManager3, manager.putVoid()) != S_OK)
        manager = nullptr;
    return manager;
}

// --- the mapping page ---------------------------------------------------------------------------

TZRNXLSMappingCallback::TZRNXLSMappingCallback(TfmXLImport *form, QString pageAddress)
    : TZRNXLSPageCallback(std::move(pageAddress), 0), m_form(form),
      m_columns(form ? XLSGridColumns(form->Grid()) : ComPtr<IZRNColumns>())
{}

TZRNXLSMappingCallback::~TZRNXLSMappingCallback()
{
    // the page's window let the callback go: the titles show what the page chose
    if (m_form)
        m_form->RefreshTitles();
}

QStringList TZRNXLSMappingCallback::PageScripts() const
{
    if (!m_form)
        return {};
    const ComPtr<IZRNDataRecord> source = m_form->SourceRecord();
    const QString sourceText =
        XLSFieldDescription(source.get(), m_columns.get(), m_form->Profile(), true, false);
    const QString destText =
        XLSFieldDescription(m_form->DestRecord(), nullptr, nullptr, false, m_form->GetVisibleOnly());
    // The two assignments come before the program so that the descriptions are there when it
    // starts.
    return {XLSNamedScript(QStringLiteral("window.xlimport_source = %1;").arg(sourceText),
                           QStringLiteral("script2.js")),
            XLSNamedScript(QStringLiteral("window.xlimport_dest = %1;").arg(destText),
                           QStringLiteral("script3.js")),
            XLSPageResource(QStringLiteral("MAPPING_JS"))};
}

void TZRNXLSMappingCallback::OnLoadEnd(QObject *, QObject *browser, QObject *, int)
{
    if (XLSPageUrl(browser).toString() == QLatin1String("about:blank") || !IsOwnPage(browser))
        return;
    XLSRunScripts(browser, PageScripts());
}

void TZRNXLSMappingCallback::OnJsDialog(QObject *, QObject *browser, const QString &, int dialogType,
                                        const QString &message, const QString &, QObject *, bool &,
                                        bool &result)
{
    const QString prefix = QString::fromLatin1(XLSMappingPrefix);
    if (dialogType != 0 || !message.startsWith(prefix))
        return;
    // handled in any case: the page's mapping texts are never shown
    result = true;
    if (!m_form || !IsOwnPage(browser))
        return;
    // The prefix has 18 characters, so the form gets the text from position 18 on.
    m_form->ApplyMappingMessage(message.mid(prefix.size()));
}

void ShowXLSMappingPage(TfmXLImport *form)
{
    const ComPtr<IZRNCEFManager> manager = XLSBrowserManager();
    if (!manager || !form)
        return;
    const QString address = XLSPageAddress(XLSPageResource(QStringLiteral("MAPPING_HTML")));
    int code = 0;
    HRESULT hr;
    {
        // The inner block drops this reference before any warning is shown; if it is the last one,
        // the callback's destructor refreshes the grid titles at that point.
        const ComPtr<TZRNXLSMappingCallback> callback = MakeCom<TZRNXLSMappingCallback>(form, address);
        hr = manager->ShowBrowserModal(address, &code, callback.get());
    }
    if (hr != S_OK)
        ShowWarningMsg(XLSBrowserNotStartedText());
}
