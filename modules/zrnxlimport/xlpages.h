// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/excel/xlimport_intf.h"
#include "modules/zrnxlimport/xlimportintf.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_cefintf.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QObject;
class TDBGridEh;
class TfmXLImport;

// The import window's two browser pages: the resources they are made of, the
// field descriptions the module gives them, and the callback of the mapping
// page "Соответствие полей". Main thread.

// A page resource of the module: "MAPPING_HTML", "MAPPING_JS", "EDITFIELD_HTML",
// "EDITFIELD_JS" (UTF-8).
QString XLSPageResource(const QString &name);
// The page as the address the browser opens: "data:text/html;charset=utf-8;base64,...".
QString XLSPageAddress(const QString &html);
// The text as the inside of a script's string literal: backslash, double
// quote, CR and LF escaped (and the two line separators scripts also end lines at).
QString XLSScriptText(const QString &text);

// The description of the record's fields the pages read (a JSON object, one
// member per field keyed by the upper-cased name). `columns` gives each
// field's grid position, `profile` its mapping; either may be null.
// `cutDescriptions` turns a grid title "name|destination|position" back into
// the name; `visibleOnly` leaves hidden fields out. Fields labelled "!" or
// "UNIQ" are never described.
QString XLSFieldDescription(IZRNDataRecord *record, IZRNColumns *columns, IZRNXLSProfile *profile,
                            bool cutDescriptions, bool visibleOnly);

// The columns of a grid (IZRNColumns); the grid must outlive it.
ComPtr<IZRNColumns> XLSGridColumns(TDBGridEh *grid);

// The scripts put into a page after its load: each followed by its script
// name, so that the page's console names it.
QString XLSNamedScript(const QString &script, const QString &name);
// Runs the scripts in the page (the browser's page, through its RunScript: the
// module does not link Qt WebEngine) in their order; false when `browser` is
// no such page.
bool XLSRunScripts(QObject *browser, const QStringList &scripts);
// Whether `browser` is a page of the browser, and its address (empty when not).
bool XLSIsPage(const QObject *browser);
QUrl XLSPageUrl(const QObject *browser);

// The base of the two pages' callbacks: a page that is not the one it opened
// (the page went elsewhere) gets nothing and is heard from in nothing.
class TZRNXLSPageCallback : public TInterfacedObject<IZRNCEFCallback>
{
public:
    TZRNXLSPageCallback(QString pageAddress, int kind) : m_address(std::move(pageAddress)), m_kind(kind) {}

    void OnJsDialog(QObject *, QObject *, const QString &, int, const QString &, const QString &, QObject *,
                    bool &, bool &) override
    {}
    void OnLoadEnd(QObject *, QObject *, QObject *, int) override {}
    void OnLoadError(QObject *, QObject *, QObject *, int, const QString &, const QString &) override {}
    int GetValue() override { return m_kind; }
    void OnProcessMessage(QObject *, QObject *, int, QObject *, bool &) override {}

    // Whether the page is the one opened (its address is the page's own).
    bool IsOwnPage(QObject *browser) const;
    const QString &PageAddress() const { return m_address; }

private:
    QString m_address;
    int m_kind;
};

// The mapping page's callback: after each load of its page the sheet's and the
// destination's descriptions and the program; each alert "#xlimport_mapping#..."
// of its page goes to the import window as the mapping text (never shown).
class TZRNXLSMappingCallback final : public TZRNXLSPageCallback
{
public:
    TZRNXLSMappingCallback(TfmXLImport *form, QString pageAddress);
    ~TZRNXLSMappingCallback() override;

    void OnJsDialog(QObject *window, QObject *browser, const QString &origin, int dialogType,
                    const QString &message, const QString &defaultPrompt, QObject *callback,
                    bool &suppressMessage, bool &result) override;
    void OnLoadEnd(QObject *window, QObject *browser, QObject *frame, int httpStatus) override;

    // The three scripts given to the page after a load.
    QStringList PageScripts() const;

private:
    QPointer<TfmXLImport> m_form;
    ComPtr<IZRNColumns> m_columns;
};

inline constexpr char XLSMappingPrefix[] = "#xlimport_mapping#";
// "Встроенный браузер не запущен.": the pages' commands without a running browser.
QString XLSBrowserNotStartedText();
// The browser manager of the host (IBrowserManager), or null.
ComPtr<IZRNCEFManager> XLSBrowserManager();

// "Соответствие полей": the mapping page shown modally over the window.
void ShowXLSMappingPage(TfmXLImport *form);
