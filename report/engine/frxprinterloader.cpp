// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/delayload/delayload.h"
#include "report/engine/frxprinter.h"
#include "services/startup/browserloader.h"

namespace {

// the folder of the printing library: the printer library is installed beside it
QString frxPrinterLibraryFolder()
{
    // The function passes its own address, since it is linked into the very library whose folder
    // is wanted.
    return LoadedLibraryFolder(reinterpret_cast<const void *>(&frxPrinterLibraryFolder));
}

} // namespace

const TFrxPrinterLibrary &FrxPrinterLibrary()
{
    static QString s_error;
    // The load is tried once per process and a failure is kept too: later calls raise again with
    // the same s_error and do not retry.
    static const TFrxPrinterLibrary *s_library = [] {
        const QString path = frxPrinterLibraryFolder() + u'/' + QLatin1String(FrxPrinterLibraryFile);
        const auto *library = static_cast<const TFrxPrinterLibrary *>(
            OpenLibraryEntry(path, FrxPrinterLibraryEntryName, &s_error));
        // On a version mismatch the table may have other fields, so none of its pointers is used
        // and it counts as not loaded.
        if (library && library->version != FrxPrinterLibraryVersion) {
            s_error = QStringLiteral("no entry point %1 of version %2")
                          .arg(QLatin1String(FrxPrinterLibraryEntryName))
                          .arg(FrxPrinterLibraryVersion);
            return static_cast<const TFrxPrinterLibrary *>(nullptr);
        }
        return library;
    }();
    if (!s_library)
        RaiseDelayLoadFailed(FrxPrinterLibraryFile, s_error);
    return *s_library;
}
