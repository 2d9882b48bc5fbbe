// The file side of IF and IQ recording, without the stream in front of it: each iteration makes
// one recording under a name that is reused (so the open truncates the previous one), writes
// its blocks through the recorders' own write(2) path and closes it with their fsync.
// range(0): blocks per file (1 shows the cost of a file: open, truncate, header, sync, close;
// the larger count the sustained rate); range(1): 0 a private directory in the system's
// temporary directory (a disk), 1 on the memory file system.
// IF blocks are 512 KiB of 16-bit samples, xRealTime the multiple of 112 MS/s. IQ blocks are
// 32768 int16 pairs to a SIQ file with the header count rewritten after each block, as the
// writer thread does; xRealTime is the multiple of 56 MS/s, the pair rate of the widest
// bandwidth at the real-time input rate.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RealTimeRate.h"
#include "RecordingBench.h"
#include "acquisition/FileServer.h"
#include "acquisition/IQStreamConsumer.h"
#include "shared/FileDescriptorIO.h"
#include "support/IFStreamRig.h"
#include "support/ProducerRig.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;
using oxv_bench::BenchDir;

constexpr std::size_t kIFBlockBytes = 512 * 1024;
constexpr std::size_t kIQBlockPairs = 32768;
constexpr double kIQRealTimePairRate = 56e6;

void BM_IFRecordingFiles(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    BenchDir dir(state.range(1) == 1);
    FileServer::DestroyInstance();
    FileServer& server = FileServer::use();
    server.SetPath(dir.p.c_str());
    server.SetBaseFileName("bench");
    server.SetFilenameSuffix(FileServer::kNoSuffix);
    server.SetDiskFileFormat(false, false, false);
    server.SetMaximumAutoSaveFileCount(0xFFFFFFFFu);
    std::vector<std::uint8_t> block(kIFBlockBytes);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    for (auto _ : state) {
        FILE* data = nullptr;
        FILE* header = nullptr;
        if (server.OpenNewDiskFile(&data, &header, nullptr) != 0 || data == nullptr) {
            state.SkipWithError("cannot open the recording");
            break;
        }
        bool ok = true;
        for (std::size_t b = 0; b < blocks && ok; ++b) ok = WriteAll(fileno(data), block.data(), block.size());
        ok = ::fsync(fileno(data)) == 0 && ok;
        ok = std::fclose(data) == 0 && ok;
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    FileServer::DestroyInstance();
    oxv_bench::ReportRealTime(state, static_cast<double>(blocks * kIFBlockBytes / 2), "samples/s");
}
BENCHMARK(BM_IFRecordingFiles)
    ->ArgsProduct({{1, 64}, {0, 1}})
    ->ArgNames({"blocks", "memfs"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_IQRecordingFiles(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    BenchDir dir(state.range(1) == 1);
    oxv_test::TestProducerHost producer;
    oxv_test::TestIFStreamHost host;
    IQStreamConsumer c{producer.core, &host};
    c.SetAcqBW(40e6);
    c.SetOutputConfiguration(IQSOD_FILE_SIQ, IQSODT_INT16);
    c.SetDiskFilename((dir.p.wstring() + L"/").c_str(), L"bench");
    c.SetDiskFilenameSuffix(-2);  // no suffix: the name is reused
    std::vector<std::int16_t> block(2 * kIQBlockPairs);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i * 13);
    for (auto _ : state) {
        if (IQStreamFilesProbe::Open(c) != 0) {
            state.SkipWithError("cannot open the recording");
            break;
        }
        bool ok = true;
        const int fd = IQStreamFilesProbe::DataDescriptor(c);
        for (std::size_t b = 0; b < blocks && ok; ++b) {
            ok = WriteAll(fd, block.data(), block.size() * sizeof(std::int16_t));
            ok = IQStreamFilesProbe::Rewrite(c, (b + 1) * kIQBlockPairs) && ok;
        }
        IQStreamFilesProbe::Close(c);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    const double pairs = static_cast<double>(state.iterations()) * static_cast<double>(blocks * kIQBlockPairs);
    state.counters["xRealTime"] = benchmark::Counter(pairs / kIQRealTimePairRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IQRecordingFiles)
    ->ArgsProduct({{1, 64}, {0, 1}})
    ->ArgNames({"blocks", "memfs"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
