// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/engine/frxrender.h"
#include "report/printing_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QPrinter;
class QWidget;
class TfrxPreparedPages;

// Printing on a printer needs Qt Print Support, which every start would load
// (and relocate) for a print few starts make. The printer's side lives in a
// small library of its own beside the printing library, loaded at the first
// print, the printer dialog or the printers' list, through its one C entry
// point. Main thread.

// Set up on the printer of a job before it starts, after its name is set
// (tests print into a PDF file).
using TFrxPrinterSetup = std::function<void(QPrinter &printer)>;

// What the printer setup dialog chose, for the later prints of a job: the
// printer (empty when the print goes to a PDF file) and a setup that puts that
// printer and its options on the printer of a print. No setup: nothing chosen.
struct TFrxPrinterChoice
{
    QString printerName;
    TFrxPrinterSetup apply;
};

struct TFrxPrinterLibrary
{
    int version;
    // Prints the pages on the printer `printerName` (empty: the system's
    // default) at high resolution, each page on paper of its own size; copies
    // are made here (so each copy gets its number). Raises EZRNError when the
    // printer cannot be started.
    void (*print)(const TfrxPreparedPages &pages, const QString &printerName, const TFrxPrinterSetup &setup,
                  const TfrxPrintOptions &options);
    // Shows the printer dialog (printer, copies, page range) and prints; false
    // when the user cancelled. `beforePrint` runs once the dialog is confirmed.
    bool (*printWithDialog)(const TfrxPreparedPages &pages, QWidget *parent, const TfrxRenderOptions &render,
                            const std::function<void()> &beforePrint);
    QStringList (*printerNames)();
    QString (*defaultPrinterName)();
    // Shows the printer setup dialog on the chosen printer with its options
    // (nothing chosen: the system's default); confirmed, the choice is
    // replaced by what the dialog holds and the answer is true.
    bool (*setupPrinter)(TFrxPrinterChoice &choice, QWidget *parent);
};
inline constexpr int FrxPrinterLibraryVersion = 2;
using TFrxPrinterLibraryEntry = const TFrxPrinterLibrary *(*)();
inline constexpr char FrxPrinterLibraryEntryName[] = "DeclDeskFrxPrinterLibrary";
inline constexpr char FrxPrinterLibraryFile[] = "libdecldesk_printer.so";

// The printer library's functions, the library loaded at the first call;
// raises EZRNError naming the library when it cannot be loaded.
PRINTING_EXPORT const TFrxPrinterLibrary &FrxPrinterLibrary();
