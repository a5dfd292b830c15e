// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory/startheap.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

// The worker writes into pages the heap may already have handed out (below):
// only into glibc's own heap, which gives no page back while it runs.
#if defined(__x86_64__)
#define DECLDESK_START_HEAP_WORKER 1
#else
#define DECLDESK_START_HEAP_WORKER 0
#endif

namespace {

// The pages the start's first steps fill before anything else: populated by
// the calling thread itself, so that they never fault.
constexpr std::uintptr_t StartHeapFirstBytes = std::uintptr_t(256) << 10;
// x86-64's huge page.
constexpr std::uintptr_t StartHeapHugePage = std::uintptr_t(2) << 20;

struct TStartHeapRange
{
    std::atomic_bool begun{false}; // PrepareStartHeap was called
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::uintptr_t page = 4096;
    std::atomic<std::size_t> populated{0};
    std::atomic_int done{0}; // 1 once the range has been gone through
};

TStartHeapRange &startHeapRange()
{
    static TStartHeapRange range;
    return range;
}

void startHeapDone(TStartHeapRange &range)
{
    range.done.store(1, std::memory_order_release);
    range.done.notify_all();
}

bool startHeapPopulate(std::uintptr_t begin, std::uintptr_t end)
{
    return begin < end && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

#if DECLDESK_START_HEAP_WORKER
// The rest of the range, page by page, on the worker. A populate would hold
// the address space's lock for reading all along, and every mapping of the
// main thread meanwhile (a library loaded, a thread's stack) would wait for
// its end; a page fault takes only the lock of its own mapping. Each page
// gets a locked "or" of nothing: a write access, so that the kernel maps a
// page of its own, that changes no byte and is atomic against the main
// thread's writes into the same bytes. Allocates nothing.
void *startHeapWorker(void *)
{
    TStartHeapRange &range = startHeapRange();
    for (std::uintptr_t at = range.begin + StartHeapFirstBytes; at < range.end; at += range.page)
        asm volatile("lock orb $0, (%0)" : : "r"(at) : "memory");
    range.populated.store(range.end - range.begin, std::memory_order_relaxed);
    // the heap may give its top back again
    mallopt(M_TRIM_THRESHOLD, int(2 * StartHeapMmapThreshold));
    startHeapDone(range);
    return nullptr;
}

// Starts the worker; false when no thread could be made. The heap keeps its
// top meanwhile: the worker's pages must stay mapped. The worker takes no
// signal, and its stack goes back to the C library's cache for the start's
// next thread.
bool startHeapStartWorker()
{
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Placed on the main thread's processor, it would take turns with it:
    // it runs only where a processor has nothing else to do.
    sched_param idle{};
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_IDLE);
    pthread_attr_setschedparam(&attr, &idle);
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t worker;
    const bool started = pthread_create(&worker, &attr, startHeapWorker, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attr);
    if (!started)
        mallopt(M_TRIM_THRESHOLD, int(2 * StartHeapMmapThreshold));
    return started;
}
#endif

} // namespace

std::size_t PrepareStartHeap(std::size_t bytes)
{
    TStartHeapRange &range = startHeapRange();
    if (range.begun.exchange(true))
        return 0;
    mallopt(M_MMAP_THRESHOLD, int(StartHeapMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, int(2 * StartHeapMmapThreshold));
    const auto finish = [&range](std::size_t answer) {
        startHeapDone(range);
        return answer;
    };
    if (bytes == 0 || bytes >= StartHeapMmapThreshold)
        return finish(0);
    // One block the size of the pages wanted, given back at once: below the
    // trim threshold it stays the heap's free top, and the pages populated
    // stay with it. The first blocks of the start come from its beginning.
    char *block = static_cast<char *>(std::malloc(bytes));
    if (!block)
        return finish(0);
    // Where another allocator serves malloc (a sanitizer's, valgrind's, one
    // preloaded), the block is no part of glibc's heap at the program break,
    // and that allocator may unmap it once freed.
    const auto brk = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t heapBytes = mallinfo2().arena;
    [[maybe_unused]] const bool inMainHeap = brk >= heapBytes &&
                                             reinterpret_cast<std::uintptr_t>(block) >= brk - heapBytes &&
                                             reinterpret_cast<std::uintptr_t>(block) + bytes <= brk;
    range.page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    range.begin = (reinterpret_cast<std::uintptr_t>(block) + range.page - 1) & ~(range.page - 1);
    range.end = std::max(range.begin, (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(range.page - 1));
    std::free(block);
    const std::uintptr_t firstEnd = std::min(range.end, range.begin + StartHeapFirstBytes);
    // The whole huge pages of the rest come as such where the system lets a
    // program ask for them: one fault and one clearing each instead of 512,
    // and the process's end frees them as fast. Advice only; a huge page
    // comes only where none of its small pages is mapped yet, so nothing
    // the heap has handed out meanwhile is touched.
    const std::uintptr_t hugeBegin = (firstEnd + StartHeapHugePage - 1) & ~(StartHeapHugePage - 1);
    const std::uintptr_t hugeEnd = range.end & ~(StartHeapHugePage - 1);
    if (hugeBegin < hugeEnd)
        madvise(reinterpret_cast<void *>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    if (!startHeapPopulate(range.begin, firstEnd))
        return finish(0); // this kernel cannot populate pages ahead
    range.populated.store(firstEnd - range.begin, std::memory_order_relaxed);
#if DECLDESK_START_HEAP_WORKER
    // the rest, some milliseconds of the kernel's clearing of pages, while
    // the start goes on
    if (firstEnd < range.end && inMainHeap && startHeapStartWorker())
        return range.end - range.begin;
#endif
    if (firstEnd < range.end && startHeapPopulate(firstEnd, range.end))
        range.populated.store(range.end - range.begin, std::memory_order_relaxed);
    return finish(range.populated.load(std::memory_order_relaxed));
}

std::size_t WaitForStartHeap()
{
    TStartHeapRange &range = startHeapRange();
    if (!range.begun.load())
        return 0;
    range.done.wait(0, std::memory_order_acquire);
    return range.populated.load(std::memory_order_relaxed);
}
