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

    // Blocks of a few megabytes (a window's backing store) come from the
    // mapped pages instead of a new mapping, and what is written into the
    // far one (the pages the worker reaches last) while the worker still
    // goes through its pages stays as written.
    const struct mallinfo2 before = mallinfo2();
    EXPECT_GE(before.arena, mapped);
    void *nearBlock = std::malloc(std::size_t(2) << 20);
    ASSERT_NE(nearBlock, nullptr);
    constexpr std::size_t blockBytes = std::size_t(3) << 20;
    auto *block = static_cast<unsigned char *>(std::malloc(blockBytes));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < blockBytes; ++i)
        block[i] = static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(WaitForStartHeap(), mapped);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < blockBytes; ++i)
        changed += block[i] != static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(changed, 0u);
    EXPECT_GE(residentBytes() - residentBefore, mapped * 9 / 10);
    const struct mallinfo2 with = mallinfo2();
    EXPECT_EQ(with.hblks, before.hblks);
    EXPECT_EQ(with.arena, before.arena);
    std::free(block);
    std::free(nearBlock);
    EXPECT_EQ(mallinfo2().arena, before.arena); // not trimmed away

    EXPECT_EQ(PrepareStartHeap(bytes), 0u); // once per process
    EXPECT_EQ(WaitForStartHeap(), mapped);
}
