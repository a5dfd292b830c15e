// SPDX-License-Identifier: GPL-3.0-or-later
// The printer library (libdecldesk_printer.so): what of printing needs Qt
// Print Support, loaded at the first print (report/engine/frxprinter.h).
#include "platform/error/zrnerror.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxprinter.h"

#include <QtGui/QPageLayout>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

#include <algorithm>

namespace {

// Prints prepared pages on a QPrinter, shows the two printer dialogs and hands these functions out
// through one table of pointers. Both print paths end in the same page loop: one fills the print
// options from its confirmed dialog, the other takes a printer name and runs the caller's setup
// first. The setup dialog prints nothing; it stores its result as a function that can serve as
// that setup for later prints. Each print or dialog builds its own QPrinter, so a choice passes
// between them only through the caller.
void frxPrintOn(const TfrxPreparedPages &pages, QPrinter &printer, const TfrxPrintOptions &options)
{
    if (pages.IsEmpty())
        return;
    // Bounds of 0 or less leave the range open, and the end is clipped to the page count: of 5
    // pages, 3 to 10 prints 3 to 5, while 7 to 10 becomes 7 to 5 and prints nothing.
    int from = options.fromPage > 0 ? options.fromPage : 1;
    int to = options.toPage > 0 ? std::min(options.toPage, pages.Count()) : pages.Count();
    if (from > to)
        return;
    // Copies are made here so that each one carries its number.
    printer.setCopyCount(1);
    printer.setFullPage(true);
    // The first layout must be set before the painter begins, because that already opens the first
    // page.
    printer.setPageLayout(FrxPageLayout(pages.Page(from - 1)));
    QPainter painter;
    if (!painter.begin(&printer))
        throw EZRNError(QStringLiteral("Не удалось начать печать на принтере %1").arg(printer.printerName()));
    const double pxPerMm = printer.resolution() / 25.4;
    TfrxRenderOptions o = options.render;
    // The total is that of the whole document, not of the printed range: pages 2 to 3 of 10 still
    // show 10.
    if (o.totalPages == 0)
        o.totalPages = pages.Count();
    bool first = true;
    // The index counts from 1. A layout applies from the next new page, so it is set just before
    // newPage; the first call skips both.
    auto printPage = [&](int index, int copy) {
        const TfrxPreparedPage &page = pages.Page(index - 1);
        if (!first) {
            printer.setPageLayout(FrxPageLayout(page));
            printer.newPage();
        }
        first = false;
        o.copyNo = options.numberCopies ? copy : 1;
        RenderFrxPage(painter, page, pxPerMm, o);
    };
    // Two copies of pages 1 to 3 come out as 1 2 3 1 2 3 when collated, otherwise as 1 1 2 2 3 3.
    const int copies = std::max(1, options.copies);
    if (options.collate) {
        for (int c = 1; c <= copies; ++c)
            for (int i = from; i <= to; ++i)
                printPage(i, c);
    } else {
        for (int i = from; i <= to; ++i)
            for (int c = 1; c <= copies; ++c)
                printPage(i, c);
    }
    painter.end();
}

bool frxPrintWithDialog(const TfrxPreparedPages &pages, QWidget *parent, const TfrxRenderOptions &render,
                        const std::function<void()> &beforePrint)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, std::max(1, pages.Count()));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    TfrxPrintOptions options;
    options.render = render;
    // Read before frxPrintOn sets the printer's own count to 1 and makes the copies itself.
    options.copies = printer.copyCount();
    options.collate = printer.collateCopies();
    if (printer.printRange() == QPrinter::PageRange) {
        options.fromPage = printer.fromPage();
        options.toPage = printer.toPage();
    }
    if (beforePrint)
        beforePrint();
    frxPrintOn(pages, printer, options);
    return true;
}

void frxPrint(const TfrxPreparedPages &pages, const QString &printerName, const TFrxPrinterSetup &setup,
              const TfrxPrintOptions &options)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!printerName.isEmpty())
        printer.setPrinterName(printerName);
    // Running after the name is set, the setup can still override it or turn the output to a file.
    if (setup)
        setup(printer);
    frxPrintOn(pages, printer, options);
}

bool frxSetupPrinter(TFrxPrinterChoice &choice, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    if (choice.apply)
        choice.apply(printer);
    // the pages keep their own paper and the copies are the print's: the
    // dialog chooses the printer, a file instead of it and their options
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Настройка принтера"));
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString name = toFile ? QString() : printer.printerName();
    const QString file = toFile ? printer.outputFileName() : QString();
    // The options are copied out because this printer ends with the function, while the stored
    // setup lives on in the choice.
    const QPrinter::DuplexMode duplex = printer.duplex();
    const QPrinter::ColorMode color = printer.colorMode();
    const QPrinter::PaperSource source = printer.paperSource();
    // The choice is touched only after confirmation, so cancelling keeps the earlier one.
    choice.printerName = name;
    choice.apply = [toFile, name, file, duplex, color, source](QPrinter &target) {
        if (toFile) {
            target.setOutputFormat(QPrinter::PdfFormat);
            target.setOutputFileName(file);
        } else {
            target.setOutputFormat(QPrinter::NativeFormat);
            target.setPrinterName(name);
        }
        target.setDuplex(duplex);
        target.setColorMode(color);
        target.setPaperSource(source);
    };
    return true;
}

QStringList frxPrinterNames()
{
    return QPrinterInfo::availablePrinterNames();
}

QString frxDefaultPrinterName()
{
    return QPrinterInfo::defaultPrinterName();
}

} // namespace

extern "C" Q_DECL_EXPORT const TFrxPrinterLibrary *DeclDeskFrxPrinterLibrary()
{
    // The initialisers must follow the field order of TFrxPrinterLibrary; a change of its fields
    // needs a new version number, which the loader compares.
    static const TFrxPrinterLibrary library{FrxPrinterLibraryVersion, &frxPrint,
                                            &frxPrintWithDialog,      &frxPrinterNames,
                                            &frxDefaultPrinterName,   &frxSetupPrinter};
    return &library;
}
