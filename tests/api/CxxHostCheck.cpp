// A host program linked only against the shared library: it constructs the exported DSP
// classes with the containers their signatures take, calls them, and catches what the
// library throws. Exit status 0 when everything worked.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "dspl/files/IQTReader.h"
#include "dspl/files/KIQReader.h"
#include "dspl/infra/BitVector.h"
#include "dspl/infra/IntVector.h"
#include "dspl/math/VectorAverage.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace {

int failures = 0;

// Counts a failure and returns, so later checks still run; main turns the count into the exit
// status.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "host check failed: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    char dir[] = "/tmp/oxv-host-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 2;

    DSPL::VecCplx32 v(3);
    v[1] = DSPL::Cplx32(2.5f, -1.0f);
    v.Store("v.bin");
    DSPL::VecCplx32 w;
    w.Load("v.bin");
    Check(w.GetSize() == 3 && w[1] == v[1], "vector file round trip");

    DSPL::VecInt16 symbols(2);
    symbols[0] = 5;
    // In three bits 5 is 101, so the first bit is 1 and the export must give 5 again.
    DSPL::BitVector bits(symbols, 3);
    DSPL::VecInt16 back;
    bits.Export(back, 2);
    Check(back[0] == 5 && bits[0][0] == 1, "bit vector symbols");

    {
        // The inner block ends avg's life before the access check below, which expects its scratch
        // file to be gone by then.
        DSPL::VectorAverage avg(2, "avg.bin");
        DSPL::VecReal32 a;
        a.Set(4.0f, 8);
        avg.Add(a);
        DSPL::VecReal32 mean;
        avg.Get(mean);
        // After a single Add the mean is that vector itself: eight values of 4.
        Check(mean.GetSize() == 8 && mean[7] == 4.0f, "vector average");
    }
    Check(access("avg.bin", F_OK) != 0, "scratch file removed");

    Check(DSPL::IQTReader::Convert("5M") == 5e6, "SI conversion");
    try {
        // The directory is new and private, so this file can't exist and the constructor has to
        // throw.
        DSPL::KIQReader missing("missing.kiq");
        Check(false, "missing file accepted");
    } catch (const DSPL::DSPLException& e) {
        Check(e.GetErrorCode() == DSPL::DSPLErrorCode::ErrorOpeningFile, "exception code");
    }

    DSPL::UnitTestRecorder recorder;
    DSPL::BitVector::UnitTest(recorder);
    // The exact record count also catches a self test that stops early or skips a step without
    // recording a failure.
    Check(recorder.GetNumberOfRecords() == 10 && recorder.GetNumberOfFailures() == 0, "bit vector self test");

    // Both files go while their relative names still resolve; rmdir then needs the directory
    // empty.
    unlink("v.bin");
    unlink("DSPLUnitTestDebug.log");
    if (chdir("/") == 0) rmdir(dir);
    return failures == 0 ? 0 : 1;
}
