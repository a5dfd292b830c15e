// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/delayload/delayload.h"

#include "platform/error/zrnerror.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Checks how a shared library is opened on demand, with zlib as the sample. The table type lists
// the functions wanted, a resolve function fills it from an opened library and collects the names
// it lacks, and TDelayLoadLibrary ties a library name to that function. The tests ask for the
// table through Get, which answers null and a text on failure, and through Require, which throws
// EZRNError instead.
struct TZlibApi
{
    ZRN_DELAYLOAD_MEMBER(zlibVersion)
    ZRN_DELAYLOAD_MEMBER(crc32)
};

void zlibResolve(void *library, TZlibApi &api, QString &missing)
{
    ZRN_DELAYLOAD_ENTRY(library, api, missing, "", zlibVersion)
    ZRN_DELAYLOAD_ENTRY(library, api, missing, "", crc32)
}

// A table with one entry the library lacks.
void zlibResolveWithMissing(void *library, TZlibApi &api, QString &missing)
{
    // The real entries come first, so the name joined below from prefix and entry, no_such_crc32,
    // is the one left missing.
    zlibResolve(library, api, missing);
    ZRN_DELAYLOAD_ENTRY(library, api, missing, "no_such_", crc32)
}

} // namespace

TEST(TDelayLoadLibrary, OpensAtTheFirstUseAndFillsTheTable)
{
    const TDelayLoadLibrary<TZlibApi> zlib("libz.so.1", 0, zlibResolve);
    QString error;
    const TZlibApi *api = zlib.Get(&error);
    ASSERT_NE(api, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(QByteArray(api->zlibVersion()).startsWith("1."));
    // The array holds ten bytes with its closing zero; the length 9 leaves that out, as the known
    // CRC-32 check value needs.
    const unsigned char text[] = "123456789";
    EXPECT_EQ(api->crc32(0, text, 9), 0xCBF43926u);
    EXPECT_EQ(zlib.Get(), api); // opened once
}

TEST(TDelayLoadLibrary, AMissingLibraryOrEntryIsReportedEveryTime)
{
    const TDelayLoadLibrary<TZlibApi> absent("libdecldesk-no-such-library.so.7", 0, zlibResolve);
    for (int i = 0; i < 2; ++i) {
        // A fresh string on each pass, so the second message cannot be left over from the first.
        QString error;
        EXPECT_EQ(absent.Get(&error), nullptr);
        EXPECT_TRUE(error.contains(QStringLiteral("libdecldesk-no-such-library.so.7")))
            << error.toStdString();
    }
    const TDelayLoadLibrary<TZlibApi> partial("libz.so.1", 0, zlibResolveWithMissing);
    QString error;
    EXPECT_EQ(partial.Get(&error), nullptr);
    EXPECT_EQ(error, QStringLiteral("libz.so.1: no entry point no_such_crc32"));
}

// A library the program needs only for some work fails that work with a
// message naming it, each time it is asked.
TEST(TDelayLoadLibrary, RequireRaisesNamingTheLibraryItCannotOpen)
{
    const TDelayLoadLibrary<TZlibApi> zlib("libz.so.1", 0, zlibResolve);
    EXPECT_EQ(&zlib.Require(), zlib.Get());
    const TDelayLoadLibrary<TZlibApi> absent("libdecldesk-no-such-library.so.7", 0, zlibResolve);
    for (int i = 0; i < 2; ++i) {
        try {
            absent.Require();
            // Reached only if Require returns; without it a call that throws nothing would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const EZRNError &e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("Не удалось загрузить библиотеку libdecldesk-no-such-library.so.7: ")))
                << e.message().toStdString();
        }
    }
}
