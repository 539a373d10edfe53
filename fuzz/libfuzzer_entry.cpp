#include "fuzz_targets.h"

// libFuzzer's entry point for one target, chosen by AMBREL_FUZZ_ONE at build time (the start-up
// is in libfuzzer_start.cpp).

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return AMBREL_FUZZ_ONE(data, size);
}
