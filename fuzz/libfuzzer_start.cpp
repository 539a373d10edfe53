#include <QCoreApplication>

// libFuzzer's start-up, the same for every target.

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt finds its image format plugins (WebP, TIFF) through the application.
    static QCoreApplication application(*argc, *argv);
    return 0;
}
