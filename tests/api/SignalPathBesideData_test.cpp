// The setters that switch the signal path at once (the RF input switch, the narrow IF filter),
// toggled on a second caller thread while the first reads 2 M-sample IQ blocks, then an IQ
// stream, on emulated units of both series (the compact has neither switch: its input stays on).
// The scene's tone (-20 dBm, 100 kHz above the centre) reaches the analyzer with the input on and
// not with it off; each record is judged in quarters by the tone's level in each: a record
// answered good shows the tone in all four quarters or in none; a stream block not flagged shows
// it in all four (the stream flags data of another path than the one it started with).
// No record is skipped: every block asked for is read and judged. Each case runs in a child
// process under the hang guard; under ThreadSanitizer a race report fails it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/SceneUnits.h"
#include "support/StderrWatch.h"

namespace {

using oxv_test::ChildCase;
using namespace oxv_test::scene;

constexpr double kToneOffset = kToneHz - kCentre;
constexpr int kBlockLength = 2 * 1024 * 1024;
constexpr int kBlocks = 24;

// The tone's level (dBm, 50 ohm) in samples [first, first + count): the record correlated with
// the tone's own frequency (IQ samples are peak volts: amplitude a is 20 log10(a) + 10 dBm).
template <class Sample>
double ToneLevel(const Sample* x, std::size_t first, std::size_t count, double rate) {
    std::complex<double> sum = 0;
    const double w = -2.0 * std::numbers::pi * kToneOffset / rate;
    for (std::size_t i = first; i < first + count; ++i) {
        sum += std::complex<double>(x[i].i, x[i].q) * std::polar(1.0, w * static_cast<double>(i));
    }
    return 20.0 * std::log10(std::abs(sum) / static_cast<double>(count) + 1e-30) + 10.0;
}

struct Pair {
    float i, q;
};

enum class Path { Tone, NoTone, Mixed };

// The tone within 3 dB of its level in all four quarters, or 40 dB below it in all four.
Path Judge(const Pair* x, std::size_t n, double rate, std::string* levels) {
    int tone = 0, none = 0;
    for (int q = 0; q < 4; ++q) {
        const double dBm = ToneLevel(x, q * n / 4, n / 4, rate);
        *levels += std::to_string(dBm) + " ";
        if (std::abs(dBm - kToneDbm) <= 3.0) ++tone;
        if (dBm < kToneDbm - 40.0) ++none;
    }
    return tone == 4 ? Path::Tone : none == 4 ? Path::NoTone : Path::Mixed;
}

// The setters that switch the path at once, toggled in turn on a thread of its own until
// stopped, paced by the reader: one toggle a few milliseconds after each `period`-th step the
// reader reports (Stepped), so that each falls while data are taken. Every call answers 0.
class PathToggles {
public:
    explicit PathToggles(int period)
        : _period(period), _thread([this] {
              for (int i = 0; !_done.load(); ++i) {
                  while (!_done.load() && _steps.load() < _period * (i + 1)) std::this_thread::yield();
                  if (_done.load()) break;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  if (i % 2 == 0) {
                      EXPECT_EQ(CONFIG_SetRFInputEnable((i / 2) % 2 != 0), 0) << i;
                  } else {
                      EXPECT_EQ(CONFIG_SetNarrowFilterEnable((i / 2) % 2 == 0), 0) << i;
                  }
                  ++_toggles;
              }
          }) {}
    ~PathToggles() { Stop(); }
    PathToggles(const PathToggles&) = delete;
    PathToggles& operator=(const PathToggles&) = delete;
    void Stepped() { ++_steps; }
    void Stop() {
        _done = true;
        if (_thread.joinable()) _thread.join();
        // the input on again, the filter wide again, for what follows
        EXPECT_EQ(CONFIG_SetRFInputEnable(true), 0);
        EXPECT_EQ(CONFIG_SetNarrowFilterEnable(false), 0);
    }
    int Toggles() const { return _toggles.load(); }

private:
    const int _period;
    std::atomic<bool> _done{false};
    std::atomic<int> _steps{0};
    std::atomic<int> _toggles{0};
    std::thread _thread;
};

bool WaitReady(ReturnStatus (*wait)(int, bool*), ReturnStatus* status) {
    bool ready = false;
    for (int w = 0; w < oxv_test::kHangGuardMs / 100 && !ready; ++w) {
        *status = wait(100, &ready);
        if (*status != 0) return false;
    }
    return ready;
}

// 2 M-sample blocks at 40 MHz: every block read whole, with status 0, and of one path.
void BlocksBesideToggles(Unit unit) {
    ASSERT_EQ(IQBLK_SetIQBandwidth(40e6), 0);
    ASSERT_EQ(IQBLK_SetIQRecordLength(kBlockLength), 0);
    double rate = 0.0;
    ASSERT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
    std::vector<Pair> pairs(kBlockLength);
    int seen[3] = {0, 0, 0};
    PathToggles toggles(1);
    for (int block = 0; block < kBlocks; ++block) {
        const std::string what = "block " + std::to_string(block);
        ASSERT_EQ(IQBLK_AcquireIQData(), 0) << what;
        toggles.Stepped();  // a toggle while this block is taken
        ReturnStatus waited = 0;
        ASSERT_TRUE(WaitReady(IQBLK_WaitForIQDataReady, &waited)) << what << ": status " << waited;
        int got = 0;
        ASSERT_EQ(IQBLK_GetIQDataCplx(reinterpret_cast<Cplx32*>(pairs.data()), &got, kBlockLength), 0) << what;
        ASSERT_EQ(got, kBlockLength) << what;
        std::string levels;
        const Path path = Judge(pairs.data(), pairs.size(), rate, &levels);
        EXPECT_NE(path, Path::Mixed) << what << " mixes two signal paths, quarters at " << levels << "dBm";
        ++seen[static_cast<int>(path)];
    }
    toggles.Stop();
    EXPECT_GT(toggles.Toggles(), 0);
    if (unit == Unit::Larger) {
        // the toggles reached the data: records of both paths
        EXPECT_GT(seen[0], 0) << "no block with the input on";
        EXPECT_GT(seen[1], 0) << "no block with the input off";
    } else {
        EXPECT_EQ(seen[0], kBlocks) << "the compact's input is always on";
    }
}

// The IQ stream at 40 MHz: every block read; a block that is not flagged is of one path.
void StreamBesideToggles(Unit unit) {
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(40e6), 0);
    ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
    ASSERT_EQ(IQSTREAM_SetIQDataBufferSize(65536), 0);
    ASSERT_EQ(IQSTREAM_Start(), 0);
    ASSERT_EQ(DEVICE_Run(), 0);
    double bandwidth = 0.0, rate = 0.0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    int size = 0;
    ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
    ASSERT_GT(size, 4096);
    std::vector<Pair> pairs(static_cast<std::size_t>(size));
    int seen[3] = {0, 0, 0};
    int flagged = 0;
    {
        PathToggles toggles(8);
        for (int block = 0; block < 200; ++block) {
            toggles.Stepped();
            const std::string what = "stream block " + std::to_string(block);
            ReturnStatus waited = 0;
            ASSERT_TRUE(WaitReady(IQSTREAM_WaitForIQDataReady, &waited)) << what << ": status " << waited;
            int got = 0;
            IQSTRMIQINFO info{};
            ASSERT_EQ(IQSTREAM_GetIQData(pairs.data(), &got, &info), 0) << what;
            ASSERT_EQ(got, size) << what;
            if ((info.acqStatus & IQSTRM_STATUS_FLAGGED_DISCONTINUITY) != 0) {
                ++flagged;
                continue;
            }
            std::string levels;
            const Path path = Judge(pairs.data(), static_cast<std::size_t>(got), rate, &levels);
            EXPECT_NE(path, Path::Mixed) << what << " (status " << info.acqStatus << ") mixes two signal paths, quarters at "
                                         << levels << "dBm";
            ++seen[static_cast<int>(path)];
        }
        toggles.Stop();
    }
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IQSTREAM_Stop(), 0);
    if (unit == Unit::Larger) {
        // The stream keeps the plan (and correction) of the path it started with: data of the
        // other path are flagged until the path is back, so every block not flagged has the tone.
        EXPECT_GT(flagged, 0) << "no block marks a path change";
        EXPECT_GT(seen[0], 0) << "no unflagged block with the input on";
        EXPECT_EQ(seen[1], 0) << "unflagged blocks with the input off";
    } else {
        EXPECT_EQ(seen[0] + flagged, 200) << "the compact's input is always on";
    }
}

void OnUnit(Unit unit, const std::function<void(Unit)>& body) {
    const oxv_test::StderrWatch watch;
    oxv_emu::UsbEmulator usb;
    const auto instrument = usb.Plug(Describe(unit, "B094001", "C094001"));
    ASSERT_EQ(DEVICE_Connect(0), 0);
    [&] {
        ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(-10.0), 0);
        body(unit);
    }();
    EXPECT_EQ(DEVICE_Disconnect(), 0);
    EXPECT_TRUE(usb.Misuse().empty());
    EXPECT_FALSE(oxv_test::HasSanitizerReport(watch.Text())) << "a sanitizer report (see the child's stderr)";
}

TEST(SignalPathBesideData, ToggledBesideIQBlocksAndAnIQStream) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        cases.push_back({Name(unit) + ", IQ blocks", [unit] { OnUnit(unit, BlocksBesideToggles); }});
        cases.push_back({Name(unit) + ", IQ stream", [unit] { OnUnit(unit, StreamBesideToggles); }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * oxv_test::kHangGuard, 4);
}

}  // namespace
