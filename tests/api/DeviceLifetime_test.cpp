// The device object's lifetime beside the calls that never take the caller lock: getters, IQ
// data reads and a chip read-back hammer on threads of their own while the main thread connects,
// disconnects, opens a replay and closes it again (each of which builds or deletes the device
// object). No call may stop the process, reach a deleted object or an object half built, or
// answer anything but the object's own values or 101 "Not Connected"; under ThreadSanitizer no
// report. Each unit runs in a child process with a hang guard.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/ChildCase.h"
#include "support/HangGuard.h"
#include "support/Recording.h"
#include "support/SceneUnits.h"
#include "support/StderrWatch.h"
#include "support/TempDir.h"

namespace {

using oxv_test::ChildCase;
using namespace oxv_test::scene;

constexpr ReturnStatus kOk = 0;
constexpr ReturnStatus kNotConnected = 101;

// What the calls on the other threads saw that they must not (the first few, for the report).
class Faults {
public:
    void Add(const std::string& what) {
        std::lock_guard lock(_mutex);
        if (_seen.size() < 20) _seen.push_back(what);
    }
    std::vector<std::string> Seen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _seen;
};

// A getter's answer: 101 while no device object is reachable, otherwise 0 with `good` true.
void Judge(Faults& faults, const char* name, ReturnStatus status, bool good) {
    if (status == kNotConnected) return;
    if (status != kOk) {
        faults.Add(std::string(name) + " answered " + std::to_string(status));
    } else if (!good) {
        faults.Add(std::string(name) + " answered 0 with a value of no device object");
    }
}

// What the device objects of the scenario answer at rest: the connect's defaults, the caller's
// settings, the replay's.
struct AtRest {
    std::set<double> centres{kCentre};
    std::set<int> lengths{4096};
    std::set<std::string> serials;
    void Read() {
        double centre = 0.0;
        ASSERT_EQ(CONFIG_GetCenterFreq(&centre), kOk);
        centres.insert(centre);
        int length = 0;
        ASSERT_EQ(IQBLK_GetIQRecordLength(&length), kOk);
        lengths.insert(length);
        char serial[DEVICE_SERIAL_LEN] = {};
        ASSERT_EQ(DEVICE_GetSerialNumber(serial), kOk);
        serials.insert(serial);
    }
};

// The settings getters and a read of the unit's identity and tuning: each answer is one a
// device object of the scenario gives at rest, or 101.
void GetterRound(Faults& faults, const AtRest& rest) {
    // each call made before its value is judged
    const auto judge = [&](const char* name, ReturnStatus status, const std::function<bool()>& good) {
        Judge(faults, name, status, status == kOk && good());
    };
    double centre = 0.0;
    judge("CONFIG_GetCenterFreq", CONFIG_GetCenterFreq(&centre), [&] { return rest.centres.count(centre) != 0; });
    double bandwidth = 0.0;
    judge("IQBLK_GetIQBandwidth", IQBLK_GetIQBandwidth(&bandwidth), [&] { return bandwidth > 0.0; });
    int length = 0;
    judge("IQBLK_GetIQRecordLength", IQBLK_GetIQRecordLength(&length), [&] { return rest.lengths.count(length) != 0; });
    double rate = 0.0;
    judge("IQBLK_GetIQSampleRate", IQBLK_GetIQSampleRate(&rate), [&] { return rate > 0.0; });
    Spectrum_Settings spectrum{};
    judge("SPECTRUM_GetSettings", SPECTRUM_GetSettings(&spectrum), [&] { return spectrum.span > 0.0; });
    double acqBandwidth = 0.0, acqRate = 0.0;
    judge("IQSTREAM_GetAcqParameters", IQSTREAM_GetAcqParameters(&acqBandwidth, &acqRate), [&] { return acqRate > 0.0; });
    double tuned = NAN;
    judge("CONFIG_GetTunedCenterFreq", CONFIG_GetTunedCenterFreq(&tuned), [&] { return std::isfinite(tuned); });
    char serial[DEVICE_SERIAL_LEN] = {};
    const ReturnStatus status = DEVICE_GetSerialNumber(serial);
    Judge(faults, (std::string("DEVICE_GetSerialNumber (\"") + serial + "\")").c_str(), status,
          status == kOk && rest.serials.count(serial) != 0);
}

// The data reads: their statuses are those of a read with nothing acquired or another read under
// way (0, 101, 303 "Data Not Ready"); a record read is never longer than asked.
void DataReadRound(Faults& faults) {
    const auto judge = [&](const char* name, ReturnStatus status) {
        if (status != kOk && status != kNotConnected && status != 303) {
            faults.Add(std::string(name) + " answered " + std::to_string(status));
        }
    };
    bool ready = false;
    judge("IQBLK_WaitForIQDataReady", IQBLK_WaitForIQDataReady(1, &ready));
    if (ready) {
        std::vector<Cplx32> pairs(1024);
        int got = 0;
        const ReturnStatus status = IQBLK_GetIQDataCplx(pairs.data(), &got, 1024);
        judge("IQBLK_GetIQDataCplx", status);
        if (status == kOk && (got < 0 || got > 1024)) faults.Add("IQBLK_GetIQDataCplx gave " + std::to_string(got));
    }
    IQHeader header{};
    judge("GetIQHeader", GetIQHeader(&header));
}

// Threads that run `round` over and over until stopped.
class Hammer {
public:
    Hammer(int threads, std::function<void()> round) {
        for (int i = 0; i < threads; ++i) {
            _threads.emplace_back([this, round] {
                while (!_done.load()) {
                    round();
                    ++_rounds;
                }
            });
        }
    }
    ~Hammer() { Stop(); }
    Hammer(const Hammer&) = delete;
    Hammer& operator=(const Hammer&) = delete;
    void Stop() {
        _done = true;
        for (std::thread& t : _threads) {
            if (t.joinable()) t.join();
        }
    }
    int Rounds() const { return _rounds.load(); }

private:
    std::atomic<bool> _done{false};
    std::atomic<int> _rounds{0};
    std::vector<std::thread> _threads;
};

// A connect with the caller's centre and an IQ block, then its disconnect; a replay opened,
// run, and closed. Each lifecycle call answers 0.
void LifecycleRound(const std::filesystem::path& recording, const std::string& what) {
    ASSERT_EQ(DEVICE_Connect(0), kOk) << what;
    ASSERT_EQ(CONFIG_SetCenterFreq(kCentre), kOk) << what;
    ASSERT_EQ(IQBLK_SetIQRecordLength(4096), kOk) << what;
    ASSERT_EQ(IQBLK_AcquireIQData(), kOk) << what;
    ASSERT_EQ(DEVICE_Disconnect(), kOk) << what;
    ASSERT_EQ(PLAYBACK_OpenDiskFile(recording.wstring().c_str(), 0, 100, 0.0, true, false), kOk) << what;
    ASSERT_EQ(DEVICE_Run(), kOk) << what;
    ASSERT_EQ(DEVICE_Disconnect(), kOk) << what;
}

void LifetimeBesideReads(Unit unit) {
    const oxv_test::StderrWatch watch;
    const oxv_test::TempDir dir;
    const std::filesystem::path recording = dir.path() / "replay.zqf";
    ASSERT_TRUE(oxv_test::WriteRecording(recording, 64));
    oxv_emu::UsbEmulator usb;
    const auto instrument = usb.Plug(Describe(unit, "B095001", "C095001"));

    AtRest rest;
    {
        ASSERT_EQ(DEVICE_Connect(0), kOk);
        rest.Read();
        ASSERT_EQ(DEVICE_Disconnect(), kOk);
        ASSERT_EQ(PLAYBACK_OpenDiskFile(recording.wstring().c_str(), 0, 100, 0.0, true, false), kOk);
        rest.Read();
        ASSERT_EQ(DEVICE_Run(), kOk);
        rest.Read();
        ASSERT_EQ(DEVICE_Disconnect(), kOk);
    }
    if (::testing::Test::HasFatalFailure()) return;

    Faults faults;
    {
        Hammer getters(3, [&] { GetterRound(faults, rest); });
        Hammer reads(2, [&] { DataReadRound(faults); });
        for (int round = 0; round < 6 && !::testing::Test::HasFatalFailure(); ++round) {
            LifecycleRound(recording, Name(unit) + ", round " + std::to_string(round));
        }
        getters.Stop();
        reads.Stop();
        EXPECT_GT(getters.Rounds(), 0);
        EXPECT_GT(reads.Rounds(), 0);
    }
    for (const std::string& f : faults.Seen()) ADD_FAILURE() << Name(unit) << ": " << f;
    // nothing reachable once the last object is gone
    double centre = 0.0;
    EXPECT_EQ(CONFIG_GetCenterFreq(&centre), kNotConnected);
    EXPECT_EQ(DEVICE_Disconnect(), kOk);
    EXPECT_TRUE(usb.Misuse().empty());
    EXPECT_FALSE(oxv_test::HasSanitizerReport(watch.Text())) << "a sanitizer report (see the child's stderr)";
}

TEST(DeviceLifetime, GettersAndDataReadsBesideConnectDisconnectAndReplay) {
    std::vector<ChildCase> cases;
    for (Unit unit : {Unit::Compact, Unit::Larger}) {
        cases.push_back({Name(unit), [unit] { LifetimeBesideReads(unit); }});
    }
    oxv_test::ExpectEachPassesInChild(cases, 3 * oxv_test::kHangGuard, 2);
}

}  // namespace
