// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory/startheap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

std::size_t PrepareStartHeap(std::size_t bytes)
{
    static std::atomic_bool s_done{false};
    if (s_done.exchange(true))
        return 0;
    mallopt(M_MMAP_THRESHOLD, int(StartHeapMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, int(2 * StartHeapMmapThreshold));
    if (bytes == 0 || bytes >= StartHeapMmapThreshold)
        return 0;
    // One block the size of the pages wanted, its pages populated, given back:
    // below the trim threshold it stays the heap's free top, mapped.
    char *block = static_cast<char *>(std::malloc(bytes));
    if (!block)
        return 0;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    const bool populated =
        end > begin && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
    std::free(block);
    return populated ? end - begin : 0;
}
