// How long an IF recording takes to answer when its file cannot be made: a symbolic link, a
// FIFO or a directory stands at the recording's name. Each iteration is a fresh recorder (no
// ring yet, as after a connect) whose start is refused. The refusal itself is a few system
// calls; the recorder's 128 MiB ring, made and touched only for a recording that starts, must
// not be paid for here. Target: the refusal answers in well under 10 ms (the figure is the
// time per start, in microseconds). range(0): 0 a link, 1 a FIFO, 2 a directory.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "RecordingBench.h"
#include "acquisition/ConsumerCore.h"
#include "acquisition/FileConsumer.h"
#include "acquisition/FileServer.h"
#include "support/IFStreamRig.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;
using oxv_bench::BenchDir;

// A recorder aimed at `dir` with a fixed name, as a caller would set it.
void Aim(FileConsumer& consumer, const fs::path& dir) {
    consumer.SetPath(dir.c_str());
    consumer.SetBaseFileName("refused");
    consumer.SetFilenameSuffix(0);
    consumer.SetMaximumRecordTime(100);
}

void BM_RefusedIFRecording(benchmark::State& state) {
    BenchDir dir;
    oxv_test::TestIFStreamHost host;
    cConsumerCore core;
    // One recording that starts shows the name the refused ones will meet.
    fs::path target;
    {
        FileServer::DestroyInstance();
        FileConsumer first(core, &host, 32);
        Aim(first, dir.p);
        if (first.StartStreaming() != 0) {
            state.SkipWithError("a plain recording does not start");
            return;
        }
        first.StopStreaming();
        for (const auto& e : fs::directory_iterator(dir.p)) target = e.path();
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.p)) fs::remove(e.path(), ec);
    }
    if (target.empty()) {
        state.SkipWithError("the plain recording made no file");
        return;
    }
    std::error_code ec;
    switch (state.range(0)) {
        case 0: fs::create_symlink(dir.p / "elsewhere", target, ec); break;
        case 1: ec = std::error_code(::mkfifo(target.c_str(), 0600) == 0 ? 0 : errno, std::generic_category()); break;
        default: fs::create_directory(target, ec); break;
    }
    if (ec) {
        state.SkipWithError("cannot place the obstacle");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        FileServer::DestroyInstance();
        auto consumer = std::make_unique<FileConsumer>(core, &host, 32);
        Aim(*consumer, dir.p);
        state.ResumeTiming();
        const ReturnStatus status = consumer->StartStreaming();
        state.PauseTiming();
        if (status == 0) {
            consumer->StopStreaming();
            state.SkipWithError("the recording started through the obstacle");
            break;
        }
        consumer.reset();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 0 ? "link" : state.range(0) == 1 ? "FIFO" : "directory");
}
BENCHMARK(BM_RefusedIFRecording)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
