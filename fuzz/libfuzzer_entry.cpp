#include "fuzz_targets.h"

#include <QCoreApplication>

// libFuzzer's entry points for one target, chosen by AMBREL_FUZZ_ONE at build time.

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt finds its image format plugins (WebP, TIFF) through the application.
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return AMBREL_FUZZ_ONE(data, size);
}
