// SPDX-License-Identifier: GPL-3.0-or-later
// The LZRW1/KH decoder (and coder) under libFuzzer.
#include "fuzz/fuzz_container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    FuzzContainer::FuzzOne("WRZL", TCompressMode::Fast, data, size);
    return 0;
}
