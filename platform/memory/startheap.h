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
// the heap in one system call. Later calls do nothing.
inline constexpr std::size_t StartHeapMmapThreshold = std::size_t(16) << 20;
inline constexpr std::size_t StartHeapPrefaultBytes = std::size_t(8) << 20;

// Answers the bytes mapped ahead (0 when the kernel cannot populate pages, or
// on a second call).
PLATFORM_EXPORT std::size_t PrepareStartHeap(std::size_t bytes = StartHeapPrefaultBytes);
