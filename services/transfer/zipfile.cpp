// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/transfer/zipfile.h"

#include "platform/delayload/delayload.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

#include <zip.h>

namespace {

// The libzip entry points, opened at the first archive: a start never needs
// libzip, nor the compression and crypto libraries it brings.
#define ZRN_ZIP_FUNCS(X)                                                                                     \
    X(zip_close)                                                                                             \
    X(zip_discard)                                                                                           \
    X(zip_error_fini)                                                                                        \
    X(zip_error_init_with_code)                                                                              \
    X(zip_error_strerror)                                                                                    \
    X(zip_fclose)                                                                                            \
    X(zip_file_add)                                                                                          \
    X(zip_fopen_index)                                                                                       \
    X(zip_fread)                                                                                             \
    X(zip_get_name)                                                                                          \
    X(zip_get_num_entries)                                                                                   \
    X(zip_name_locate)                                                                                       \
    X(zip_open)                                                                                              \
    X(zip_register_progress_callback_with_state)                                                             \
    X(zip_source_buffer)                                                                                     \
    X(zip_source_file)                                                                                       \
    X(zip_source_free)                                                                                       \
    X(zip_strerror)

// Reads and writes ZIP archives through libzip entry points that are looked up at run time. This
// table holds one pointer per listed function; zipApi fills it on first use and hands it to each
// operation. An operation opens its own zip_t, works on it and ends it with zip_close, which
// writes the changes, or zip_discard, which drops them. Failures end in zipFail, so the error text
// must be taken and the handle released before that call throws.
struct TZipApi
{
    ZRN_ZIP_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

// Expands the same list that declares the members of TZipApi, so a function added to ZRN_ZIP_FUNCS
// gets both its pointer and its lookup.
void zipResolve(void *library, TZipApi &api, QString &missing)
{
#define ZRN_ZIP_ENTRY(name) ZRN_DELAYLOAD_ENTRY(library, api, missing, "", name)
    ZRN_ZIP_FUNCS(ZRN_ZIP_ENTRY)
#undef ZRN_ZIP_ENTRY
}

[[noreturn]] void zipFail(const QString &archive, const QString &what)
{
    throw EZRNError(QStringLiteral("Архив \"%1\": %2").arg(QDir::toNativeSeparators(archive), what));
}

// The entry points; raises for `archive` when the library cannot be used.
const TZipApi &zipApi(const QString &archive)
{
    // One static object serves every archive; its table outlives the calls, which is why a
    // reference to it can be returned.
    static const TDelayLoadLibrary<TZipApi> library("libzip.so.4", 0, zipResolve);
    QString error;
    const TZipApi *api = library.Get(&error);
    if (!api)
        zipFail(archive, QStringLiteral("не удалось загрузить библиотеку %1").arg(error));
    return *api;
}

// The text belongs to the archive handle, so it is copied into a QString and must be fetched
// before zip_discard.
QString zipErrorText(const TZipApi &z, zip_t *za)
{
    return QString::fromUtf8(z.zip_strerror(za));
}

// Never returns null. The caller owns the handle and must end it with zip_close or zip_discard on
// every path.
zip_t *zipOpen(const TZipApi &z, const QString &archive, int flags)
{
    int code = 0;
    zip_t *za = z.zip_open(QFile::encodeName(archive).constData(), flags, &code);
    if (!za) {
        // A failed open leaves no handle to ask, only a code, so a temporary error object turns
        // the code into text. The text is copied before zip_error_fini releases it.
        zip_error_t error;
        z.zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(z.zip_error_strerror(&error));
        z.zip_error_fini(&error);
        zipFail(archive, text);
    }
    return za;
}

// libzip reports a fraction from 0 to 1, rounded here to the nearest percent: 0.374 gives 37 and
// 0.375 gives 38. `state` must point to a live, non-empty TProgress.
void zipProgressCallback(zip_t *, double done, void *state)
{
    (*static_cast<zipfile::TProgress *>(state))(int(done * 100.0 + 0.5));
}

} // namespace

namespace zipfile {

void AddFile(const QString &archive, const QString &file, const QString &entryName, const TProgress &progress)
{
    // Checked before the library is loaded or the archive opened, so a refused name changes
    // nothing on disk.
    if (!IsPlainEntryName(entryName))
        zipFail(archive, QStringLiteral("недопустимое имя файла \"%1\"").arg(entryName));
    const TZipApi &z = zipApi(archive);
    zip_t *za = zipOpen(z, archive, ZIP_CREATE);
    // Start 0 and length -1 take the whole file. libzip reads it in zip_close, so the file must
    // stay in place until then.
    zip_source_t *source = z.zip_source_file(za, QFile::encodeName(file).constData(), 0, -1);
    if (!source ||
        z.zip_file_add(za, entryName.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        const QString text = zipErrorText(z, za);
        // zip_file_add takes over the source only when it succeeds; after a failure it is still
        // ours to free.
        if (source)
            z.zip_source_free(source);
        z.zip_discard(za);
        zipFail(archive, QStringLiteral("не удалось добавить файл \"%1\": %2").arg(file, text));
    }
    // A local copy gives the callback a non-const object to point to, and it lives past zip_close,
    // during which the reports arrive. The step 0.01 limits them to about one per percent.
    TProgress callback = progress;
    if (callback)
        z.zip_register_progress_callback_with_state(za, 0.01, zipProgressCallback, nullptr, &callback);
    // On failure zip_close leaves the handle open, so it still has to be discarded; on success the
    // handle is gone.
    if (z.zip_close(za) < 0) {
        const QString text = zipErrorText(z, za);
        z.zip_discard(za);
        zipFail(archive, text);
    }
}

void ReplaceEntries(const QString &archive, const QList<QPair<QString, QByteArray>> &entries)
{
    const TZipApi &z = zipApi(archive);
    // No ZIP_CREATE here, so a missing archive raises instead of starting a new one.
    zip_t *za = zipOpen(z, archive, 0);
    // libzip reads the buffers when the archive is closed: they live until then
    for (const auto &[name, data] : entries) {
        // The last argument 0 tells libzip not to free the bytes, which stay owned by `entries`.
        zip_source_t *source = z.zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source ||
            z.zip_file_add(za, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            const QString text = zipErrorText(z, za);
            if (source)
                z.zip_source_free(source);
            // Discarding drops the entries queued so far as well: either the whole list is written
            // or the archive stays as it was.
            z.zip_discard(za);
            zipFail(archive, QStringLiteral("не удалось записать \"%1\": %2").arg(name, text));
        }
    }
    if (z.zip_close(za) < 0) {
        const QString text = zipErrorText(z, za);
        z.zip_discard(za);
        zipFail(archive, text);
    }
}

QStringList EntryNames(const QString &archive)
{
    const TZipApi &z = zipApi(archive);
    zip_t *za = zipOpen(z, archive, ZIP_RDONLY);
    QStringList names;
    const zip_int64_t count = z.zip_get_num_entries(za, 0);
    // An entry whose name cannot be read is left out, so positions in the result need not equal
    // libzip indexes. A count of -1 would simply skip the loop.
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char *name = z.zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            names.append(QString::fromUtf8(name));
    z.zip_discard(za);
    return names;
}

namespace {

// Hands the entry's bytes to `sink` piece by piece; false when there is no
// such entry. A sink answering false stops the read (its failure is the caller's).
bool zipReadEntry(const QString &archive, const QString &entryName,
                  const std::function<bool(const char *data, qint64 size)> &sink)
{
    const TZipApi &z = zipApi(archive);
    zip_t *za = zipOpen(z, archive, ZIP_RDONLY);
    const zip_int64_t index = z.zip_name_locate(za, entryName.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0) {
        z.zip_discard(za);
        return false;
    }
    zip_file_t *in = z.zip_fopen_index(za, zip_uint64_t(index), 0);
    if (!in) {
        const QString text = zipErrorText(z, za);
        z.zip_discard(za);
        zipFail(archive, text);
    }
    char buffer[64 * 1024];
    zip_int64_t n = 0;
    bool ok = true;
    while (ok && (n = z.zip_fread(in, buffer, sizeof buffer)) > 0)
        ok = sink(buffer, n);
    // When the sink stops the loop, n is still positive, so only a libzip error counts as a
    // damaged entry.
    const bool readFailed = n < 0;
    z.zip_fclose(in);
    z.zip_discard(za);
    if (readFailed)
        zipFail(archive, QStringLiteral("файл \"%1\" повреждён").arg(entryName));
    return true;
}

} // namespace

// Writes through QSaveFile, so an existing target stays untouched unless commit succeeds; a
// missing entry or a read error leaves before that. An entry of zero bytes never calls the sink
// and still produces an empty file.
bool ExtractEntry(const QString &archive, const QString &entryName, const QString &target)
{
    QSaveFile out(target);
    // A failed open is not reported at once: the sink then refuses the first piece and the check
    // after the read raises the error. A missing entry therefore returns false even if the target
    // cannot be opened.
    bool ok = out.open(QIODevice::WriteOnly);
    if (!zipReadEntry(archive, entryName, [&](const char *data, qint64 size) {
            ok = ok && out.write(data, size) == size;
            return ok;
        }))
        return false;
    if (!ok || !out.commit())
        zipFail(archive, QStringLiteral("не удалось записать \"%1\": %2").arg(target, out.errorString()));
    return true;
}

bool ReadEntry(const QString &archive, const QString &entryName, QByteArray &data, qint64 limit)
{
    data.clear();
    bool tooLarge = false;
    const bool found = zipReadEntry(archive, entryName, [&](const char *piece, qint64 size) {
        // Tested before appending, so `data` never grows past the limit. With a limit of 10 and 8
        // bytes held, a piece of 2 is accepted and a piece of 3 stops the read.
        tooLarge = data.size() + size > limit;
        if (!tooLarge)
            data.append(piece, size);
        return !tooLarge;
    });
    if (tooLarge) {
        data.clear();
        zipFail(archive, QStringLiteral("файл \"%1\" больше %2 байт").arg(entryName).arg(limit));
    }
    return found;
}

// Both slash kinds are refused on every platform, since an archive may come from a system with the
// other separator.
bool IsPlainEntryName(const QString &entryName)
{
    return !entryName.isEmpty() && !entryName.contains(u'/') && !entryName.contains(u'\\') &&
           entryName != u"." && entryName != u"..";
}

} // namespace zipfile
