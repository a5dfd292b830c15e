// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"
#include "report/engine/frxobjects.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <functional>

class QPageLayout;
class QPainter;
class QWidget;
struct TfrxPreparedPage;
class TfrxPreparedPages;

// The Debian family that stands in for a family the templates name, metric
// compatible where one exists (fonts-liberation); other names stay as they are.
PRINTING_EXPORT QString MapFrxFontFamily(const QString &family);
// The font of a template, its point size multiplied by `pointScale` (the
// preview's zoom against the device's own resolution).
PRINTING_EXPORT QFont MakeFrxFont(const TfrxFont &font, double pointScale = 1);

// Breaks a memo's text into the lines that fit `widthMm` (all paragraphs kept;
// without word wrap each paragraph is one line); `lineHeightMm` gets the line
// height. Measured on a fixed high-resolution device, so every output device
// gets the same lines.
PRINTING_EXPORT QStringList LayoutFrxText(const QString &text, const TfrxFont &font, double widthMm,
                                          bool wordWrap, double *lineHeightMm);

// QR modules of a text (one byte per module, row by row); raises EZRNError
// when the text does not fit a QR code.
PRINTING_EXPORT QByteArray EncodeFrxQRCode(const QString &text, int *modules);

struct TfrxRenderOptions
{
    // Printing on a pre-printed form: only the data objects, moved by the offsets.
    bool printBlank = false;
    double offsetXmm = 0;
    double offsetYmm = 0;
    int copyNo = 1;     // for "[COPYNAME#]"
    int totalPages = 0; // for "[TOTALPAGES#]" when it is still in a text; 0: the pages' own count
};

// Draws a page with the painter's origin at the paper's top-left corner;
// `pxPerMm` is the painter device's resolution.
PRINTING_EXPORT void RenderFrxPage(QPainter &painter, const TfrxPreparedPage &page, double pxPerMm,
                                   const TfrxRenderOptions &options = {});
// The page as an image at `dpi`, on white.
PRINTING_EXPORT QImage RenderFrxPageImage(const TfrxPreparedPage &page, double dpi,
                                          const TfrxRenderOptions &options = {});
// Writes one PNG file of the page; raises EZRNError when it cannot be written.
PRINTING_EXPORT void ExportFrxPageToPng(const TfrxPreparedPage &page, const QString &fileName,
                                        double dpi = 150, const TfrxRenderOptions &options = {});

// Writes the pages to a PDF file (fonts embedded by the writer) with `title`;
// `copies` repeats every page (each copy numbered for "[COPYNAME#]").
// Raises EZRNError when the file cannot be written or there is nothing to write.
PRINTING_EXPORT void ExportFrxToPdf(const TfrxPreparedPages &pages, const QString &fileName,
                                    const QString &title = QString(), int copies = 1,
                                    const TfrxRenderOptions &options = {});

struct TfrxPrintOptions
{
    int fromPage = 0; // 1-based; 0 with toPage 0: all pages
    int toPage = 0;
    int copies = 1;
    bool collate = true;
    bool numberCopies = true; // false: every copy prints "[COPYNAME#]" as 1
    TfrxRenderOptions render;
};

// The paper of a page: its size in millimetres, turned when it is wider than
// high, no margins.
PRINTING_EXPORT QPageLayout FrxPageLayout(const TfrxPreparedPage &page);

// Printing on a printer (Qt Print Support) goes through the printer library,
// loaded at the first print (report/engine/frxprinter.h).
// Shows the printer dialog (printer, copies, page range) and prints; false when
// the user cancelled. `beforePrint` runs once the dialog is confirmed.
PRINTING_EXPORT bool PrintFrxPagesWithDialog(const TfrxPreparedPages &pages, QWidget *parent,
                                             const TfrxRenderOptions &render = {},
                                             const std::function<void()> &beforePrint = {});
