// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser/browser_global.h"
#include "browser/cefbridge.h"
#include "framework/forms/udform.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// HTML to PDF: a page without a window (TOSRChrome) printed to a file, and
// the PDF page settings of a kind of document ("Печать\PDF\<kind>") with
// their dialog. Main thread only.

struct TPageParam
{
    const char *name;
    int widthMm;
    int heightMm;
};
// The 55 paper formats, in their order: A0..A10, B0..B10, C0..C10, then the others.
BROWSER_EXPORT const std::array<TPageParam, 55> &TPageParams();

// The format's size; 210 × 297 unless a format has exactly that name.
BROWSER_EXPORT void GetPageSize(const QString &name, double &widthMm, double &heightMm);
// The settings of the kind (A4 portrait, not opened, when the configuration
// service is missing). Unless `silent`, the dialog shows them first and
// stores what it showed when it closes, however it was closed.
BROWSER_EXPORT void GetPDFPageSettings(const QString &kind, double &widthMm, double &heightMm, bool silent,
                                       bool &openFile, bool &landscape);

// "Настройка параметров страницы PDF".
class BROWSER_EXPORT TfmPDFSetup : public TDForm
{
    Q_OBJECT

public:
    explicit TfmPDFSetup(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QComboBox *cbFormats = nullptr;
    QCheckBox *cbPortrait = nullptr;
    QCheckBox *cbOpenFile = nullptr;
    QPushButton *Button1 = nullptr;
};

// One conversion: the page at the address loaded without a window, then printed.
class BROWSER_EXPORT TOSRChrome : public QObject, public ICEFPageClient
{
    Q_OBJECT

public:
    explicit TOSRChrome(const QString &url);
    ~TOSRChrome() override;

    // Waits for the page's load, deletes an existing file of the name, prints;
    // true when the file exists afterwards. False without a browser, when the
    // page did not load or nothing answered within the browser's wait time.
    bool PrintToPdf(const QString &pdfFile);

    const QString &URL() const { return m_url; }
    // The text of the last script dialog the page raised (the dialogs are never shown).
    const QString &DialogText() const { return m_dialogText; }
    TCEFPage *Page() const { return m_page; }

protected:
    bool PageAlert(const QUrl &origin, const QString &message) override;
    bool PageDialog(const QUrl &origin, int type, const QString &message, const QString &defaultText,
                    QString *result) override;

private:
    QString m_url;
    QString m_dialogText;
    QPointer<TCEFPage> m_page;
    bool m_printing = false;
    bool m_printed = false;
    bool m_dialogDuringPrint = false;
};

// The page at the address as the PDF file; the answer of PrintToPdf.
BROWSER_EXPORT bool HtmlToPdf(const QString &url, const QString &pdfFile);
