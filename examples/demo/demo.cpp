// Demo of the library on its embedded default: prints the version, then runs the exported DSP
// self tests that exist so far and prints their summary.
#include <OXV_API.h>

#include <cstdio>

#include "dspl/infra/DSPLMalloc.h"
#include "dspl/selftest/UnitTestRecorder.h"

int main() {
    char version[100];
    if (DEVICE_GetAPIVersion(version) != 0) return 1;
    std::printf("OXV_API %s\n", version);

    DSPL::UnitTestRecorder recorder;
    DSPL::DSPLMalloc::UnitTest(recorder);
    recorder.DisplaySummary();
    return recorder.GetNumberOfFailures() == 0 ? 0 : 1;
}
