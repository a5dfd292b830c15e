// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/jobs/zrn_log.h"
#include "reference/currency/ratechart.h"
#include "services/startup/browserloader.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>

namespace {

// the folder of the reference library: the chart library is installed beside it
QString referenceLibraryFolder()
{
    // The address of a function compiled into this library tells which loaded file it came from.
    return LoadedLibraryFolder(reinterpret_cast<const void *>(&referenceLibraryFolder));
}

const TRateChartLibrary *loadRateChart(const QString &path)
{
    const auto fail = [&path](const QString &text) -> const TRateChartLibrary * {
        LogError(QStringLiteral("the rate chart library %1 is not loaded: %2").arg(path, text), 0);
        return nullptr;
    };
    QString error;
    const auto *library =
        static_cast<const TRateChartLibrary *>(OpenLibraryEntry(path, RateChartLibraryEntryName, &error));
    if (!library)
        return fail(error);
    // The version is compared before any function pointer is used, since another version may lay
    // the table out differently.
    if (library->version != RateChartLibraryVersion)
        return fail(QStringLiteral("no entry point %1 of version %2")
                        .arg(QLatin1String(RateChartLibraryEntryName))
                        .arg(RateChartLibraryVersion));
    return library;
}

} // namespace

const TRateChartLibrary *LoadRateChartLibrary(const QString &file)
{
    // Keyed by full path, so a bare name and the absolute path it resolves to share one entry.
    // There is no lock: main thread only.
    static QHash<QString, const TRateChartLibrary *> loaded; // tried files
    const QString path = QFileInfo(file).isAbsolute() ? file : referenceLibraryFolder() + u'/' + file;
    const auto known = loaded.constFind(path);
    // A stored null counts as known too: a failed file is neither tried nor logged again.
    if (known != loaded.constEnd())
        return *known;
    return *loaded.insert(path, loadRateChart(path));
}
