// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory/startheap.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The resident set of the process in bytes.
std::size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

} // namespace

TEST(StartHeap, MapsItsPagesAheadAndServesLargeBlocksFromThem)
{
    constexpr std::size_t bytes = std::size_t(6) << 20;
    const std::size_t residentBefore = residentBytes();
    const std::size_t mapped = PrepareStartHeap(bytes);
    if (mapped == 0)
        GTEST_SKIP() << "this kernel cannot populate pages ahead";
    EXPECT_GE(mapped, bytes - std::size_t(sysconf(_SC_PAGESIZE)));
    EXPECT_GE(residentBytes() - residentBefore, mapped * 9 / 10);

    // The mapped pages stay with the heap, and a block of a few megabytes
    // (a window's backing store) comes from them instead of a new mapping.
    const struct mallinfo2 before = mallinfo2();
    EXPECT_GE(before.arena, mapped);
    void *block = std::malloc(std::size_t(3) << 20);
    ASSERT_NE(block, nullptr);
    const struct mallinfo2 with = mallinfo2();
    EXPECT_EQ(with.hblks, before.hblks);
    EXPECT_EQ(with.arena, before.arena);
    std::free(block);
    EXPECT_EQ(mallinfo2().arena, before.arena); // not trimmed away

    EXPECT_EQ(PrepareStartHeap(bytes), 0u); // once per process
}
