// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/platform_global.h"

#include <cstddef>

// The heap of a program start. Each page a process touches first costs a page
// fault, and under a hypervisor that is several microseconds; a start fills
// some megabytes of new heap (the table structure, the window's backing store,
// the interpreter's objects), one fault per page. PrepareStartHeap, called
// before anything else, lets blocks up to StartHeapMmapThreshold come from the
// heap (by default glibc maps every block from 128 KB on anew, until a first
// one is freed), keeps up to twice that free at the heap's top before giving
// it back (the ratio glibc keeps on its own), and maps the first `bytes` of
// the heap ahead: their first 256 KB before it returns, the rest on a worker
// thread of idle priority while the start goes on (clearing 14 MB of pages is
// some milliseconds of the kernel's time, which the main thread spent
// waiting). A page the start writes before the worker reached it faults as it
// would have without; the heap gives none of its top back until the worker is
// through. The whole huge pages of the rest are asked for as such (where the
// system's transparent huge pages are on or on request). Without the worker
// (not x86-64, malloc served by another allocator than glibc's, no thread) the
// caller maps them all. Later calls do nothing.
inline constexpr std::size_t StartHeapMmapThreshold = std::size_t(16) << 20;
inline constexpr std::size_t StartHeapPrefaultBytes = std::size_t(14) << 20;

// Answers the bytes it maps ahead (0 when the kernel cannot populate pages,
// or on a second call).
PLATFORM_EXPORT std::size_t PrepareStartHeap(std::size_t bytes = StartHeapPrefaultBytes);
// Waits until the worker has gone through the pages and answers the bytes
// populated (0 without a PrepareStartHeap before). The start never waits.
PLATFORM_EXPORT std::size_t WaitForStartHeap();
