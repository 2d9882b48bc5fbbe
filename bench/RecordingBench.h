#pragma once

// What the recording benchmarks share: a private directory removed at the end, and the probe
// that reaches the IQ stream consumer's file writer (a friend of the consumer).

#include <stdlib.h>
#include <stdio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "acquisition/IQStreamConsumer.h"
#include "support/IFStreamRig.h"

namespace OXV_API {

// Opens a recording, runs the header update of the writer thread and closes it.
struct IQStreamFilesProbe {
    static ReturnStatus Open(IQStreamConsumer& c) { return c._InitializeFileOutput(); }
    static int DataDescriptor(const IQStreamConsumer& c) { return fileno(c._dataFile); }
    static bool Rewrite(IQStreamConsumer& c, std::uint64_t samples) {
        c._samplesWritten = samples;
        return c.WriteHeaderInPlace();
    }
    static void Close(IQStreamConsumer& c) { c._FinalizeFileOutput(); }
};

}  // namespace OXV_API

namespace oxv_bench {

// A private directory on the memory file system (or the system's temporary directory, a disk),
// removed with everything in it.
struct BenchDir {
    explicit BenchDir(bool memory = true) {
        const std::filesystem::path base = memory ? oxv_test::MemoryTempBase() : std::filesystem::temp_directory_path();
        std::string pattern = (base / "oxv-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) p = pattern;
    }
    ~BenchDir() {
        std::error_code ec;
        if (!p.empty()) std::filesystem::remove_all(p, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    std::filesystem::path p;
};

}  // namespace oxv_bench
