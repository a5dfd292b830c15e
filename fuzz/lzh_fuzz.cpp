// SPDX-License-Identifier: GPL-3.0-or-later
// The LZH decoder (and coder) under libFuzzer.
#include "fuzz/fuzz_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    FuzzContainer::FuzzOne("!HZL", TCompressMode::Good, data, size);
    return 0;
}
