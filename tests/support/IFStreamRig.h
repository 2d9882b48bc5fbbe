#pragma once

// Pieces for the IF stream tests and benchmark: a device stand-in that fills the IF file
// headers with known values, frames built with chosen footers, and a read-back of files.
// Header-only.

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/DataFrame.h"
#include "acquisition/IFStreamHost.h"
#include "base/StatusCodes.h"
#include "support/HangGuard.h"

namespace oxv_test {

// Reference time: time stamp 0 at calendar second kEpoch, 112e6 ticks per second.
class TestIFStreamHost : public OXV_API::IFStreamHost {
public:
    static constexpr std::int64_t kEpoch = 1'700'000'000;

    std::string GetAPIVersion() override { return "V1.2.3"; }
    std::string GetFirmwareVersion() override { return "V2.4"; }
    std::string GetFPGAVersion() override { return "V3.7"; }
    std::string GetDeviceSerialNumber() override { return "B123456"; }
    std::wstring GetDeviceNomenclature() override { return L"OXV110"; }
    ReturnStatus GetReferenceLevel(double* v) override {
        if (referenceLevelStatus != 0) return referenceLevelStatus.load();
        *v = -15.0;
        return 0;
    }
    ReturnStatus GetCenterFreq(double* v) override {
        *v = 2.4e9;
        return 0;
    }
    ReturnStatus GetTriggerMode(uint32_t* v) override {
        *v = 0;
        return 0;
    }
    ReturnStatus GetTriggerSource(uint32_t* v) override {
        *v = 0;
        return 0;
    }
    ReturnStatus GetTriggerTransition(uint32_t* v) override {
        *v = 1;
        return 0;
    }
    ReturnStatus GetIFPowerTriggerLevel(double* v) override {
        *v = -20.0;
        return 0;
    }
    ReturnStatus GetCenterFrequencyAtSampledIF(double* v) override {
        *v = 28.5e6;
        return 0;
    }
    double GetDeviceTemperature() override { return 41.5; }
    bool IsAligned() override { return true; }
    uint32_t GetFrequencyReferenceSource() override { return 0; }
    void GetReferenceTime(int64_t* s, uint64_t* ns, uint64_t* ts) override {
        *s = kEpoch;
        *ns = 0;
        *ts = 0;
    }
    uint64_t GetTimestampRate() override { return 112'000'000; }
    uint32_t GetReferenceTimeSource() override { return 1; }
    double GetTotalPathGain() override { return 2.0; }
    double GetPathDelaySec() override { return 1e-6; }
    bool IsChannelResponseCorrectionEnabled() override { return correctionEnabled; }
    bool IsLFPathEnabled() override { return lfPath; }
    void GetRawInverseChannelResp(std::vector<float>& f, std::vector<float>& a, std::vector<float>& p) override {
        f = eqFrequencies;
        a = eqAmplitudes;
        p = eqPhases;
    }
    ReturnStatus GetTimeFromTimestamp(std::uint64_t ts, std::int64_t* s, std::uint64_t* ns) override {
        *s = kEpoch + static_cast<std::int64_t>(ts / 112'000'000);
        *ns = (ts % 112'000'000) * 1000 / 112;
        return 0;
    }
    ReturnStatus GetCurrentTime(std::int64_t* s, std::uint64_t* ns) override {
        *s = kEpoch + 3600;
        *ns = 123'456'789;
        return clockStatus;
    }
    std::string GetHWVersion() override { return "3"; }

    std::atomic<ReturnStatus> referenceLevelStatus{0};
    ReturnStatus clockStatus = 0;
    bool correctionEnabled = false;
    bool lfPath = false;
    std::vector<float> eqFrequencies, eqAmplitudes, eqPhases;
};

// One frame whose footer carries the counter, time stamp (counter x 8178 unless given), flags
// and trigger index, and whose samples count from the counter (so data can be traced).
inline std::vector<std::uint8_t> MakeFrame(std::uint32_t counter, std::optional<std::uint64_t> ts = {},
                                           std::uint16_t flags = 0, std::uint16_t trigger1 = 0) {
    using namespace OXV_API;
    std::vector<std::uint8_t> f(kDataFrameBytes, 0);
    for (std::uint32_t i = 0; i < kSamplesPerFrame; ++i) {
        Footer::Put16(f.data(), 2 * i, static_cast<std::uint16_t>(counter * 3 + i));
    }
    Footer::Put32(f.data(), Footer::kFrameCounter, counter);
    Footer::SetTimestamp(f.data(), ts ? *ts : std::uint64_t{counter} * kSamplesPerFrame);
    Footer::SetFlags(f.data(), flags);
    Footer::SetTrigger1Index(f.data(), trigger1);
    return f;
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return {};
    std::vector<std::uint8_t> bytes(size);
    std::ifstream in(p, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Polls `done` every millisecond up to `limit`; whether it became true.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = oxv_test::kHangGuard) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace oxv_test

namespace oxv_test {

// Where streaming tests write: a memory file system when there is one, so disk speed does not
// decide the outcome.
inline std::filesystem::path MemoryTempBase() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::temp_directory_path();
}

// What a framed (.zqf) recording holds: its frames, counted and checked for continuity, and
// whether the first frame's time stamp is the header's Start_Timestamp (byte 2184).
struct RecordedFileCheck {
    std::uint64_t frames = 0;
    std::uint64_t counterBreaks = 0;
    std::uint64_t timestampBreaks = 0;
    // breaks the instrument did not flag (0x0020 on the frame after its loss): frames lost
    // after they left the instrument, i.e. by the host
    std::uint64_t unflaggedBreaks = 0;
    bool startMatches = false;
    bool wholeFrames = false;
};

inline RecordedFileCheck CheckFramedFile(const std::filesystem::path& path) {
    using namespace OXV_API;
    RecordedFileCheck r;
    // streamed frame by frame: recordings can be far larger than the memory a test should use
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return r;
    std::vector<std::uint8_t> header(kDataFrameBytes), prev(kDataFrameBytes), cur(kDataFrameBytes);
    if (std::fread(header.data(), 1, header.size(), file.get()) != header.size()) return r;
    std::uint64_t start = 0;
    std::memcpy(&start, header.data() + 2184, sizeof start);
    r.wholeFrames = true;
    for (;;) {
        const std::size_t n = std::fread(cur.data(), 1, cur.size(), file.get());
        if (n == 0) break;
        if (n != cur.size()) {
            r.wholeFrames = false;
            break;
        }
        const std::uint8_t* f = cur.data();
        if (r.frames == 0) {
            r.startMatches = Footer::Timestamp(f) == start;
        } else {
            const std::uint8_t* p = prev.data();
            const bool counterBreak = Footer::FrameCounter(f) != static_cast<std::uint32_t>(Footer::FrameCounter(p) + 1);
            const bool timeBreak = Footer::Timestamp(f) != Footer::Timestamp(p) + kSamplesPerFrame;
            if (counterBreak) ++r.counterBreaks;
            if (timeBreak) ++r.timestampBreaks;
            if ((counterBreak || timeBreak) && !(Footer::Flags(f) & FooterFlag::kDiscontinuity)) ++r.unflaggedBreaks;
        }
        ++r.frames;
        prev.swap(cur);
    }
    return r;
}

}  // namespace oxv_test
