// The larger series' one-port VNA end to end on an emulated unit with a tracking generator and
// reflection bridge: the factory calibration steps and their DUT test step, and the user-level
// VNA_ functions (user calibration, corrected sweeps, distance to fault, temperature check,
// stop). The emulator makes the bridge's reflected path from the generator's output times the
// reflection coefficient of its device under test, so a wrong tuning, path switch, timing or
// correction shows up as a wrong coefficient.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OXV_API.h"
#include "interfaces/CalibrationBase.h"
#include "device/DataManager.h"
#include "dspl/infra/EngineeringDir.h"
#include "emulator/DeviceModel.h"
#include "emulator/FaultPlan.h"
#include "emulator/Fixture.h"
#include "emulator/Protocol.h"
#include "emulator/LargerTg.h"
#include "shared/FlashCacheManager.h"
#include "support/LargerCalibration.h"
#include "support/TempDir.h"
#include "support/VnaCustomRequest.h"
#include "support/HangGuard.h"

namespace {

namespace fs = std::filesystem;
using Cplx = std::complex<double>;

constexpr double kQuarterOhms = -1.0 / 3.0;  // 25 ohm on a 50 ohm port

// A 7.5 GHz unit with a tracking generator, LO hardware revision 0 (board 5): the first LO
// keeps its fixed reference while the generator is on.
oxv_emu::InstrumentDescription Unit() {
    auto d = oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 5, "C050075");
    d.rfScene = oxv_emu::RfScene{{}, -160.0};
    return d;
}

// The CSV rows (frequency, real, imaginary, ...) of a reflection dump.
std::vector<std::vector<double>> CsvRows(const fs::path& file) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) {
            if (!f.empty()) row.push_back(std::stod(f));
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

void ExpectQuarterOhms(Cplx g, double f) {
    SCOPED_TRACE(testing::Message() << "at " << f / 1e6 << " MHz");
    EXPECT_NEAR(std::abs(g), 1.0 / 3.0, 0.01);
    // -1/3 lies at +-180 degrees: compare the angle to it on the circle.
    EXPECT_NEAR(std::abs(std::arg(g / Cplx(kQuarterOhms, 0.0))) * 180.0 / std::numbers::pi, 0.0, 1.0);
}

class LargerVna : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DEVICE_Disconnect();
        imageMadeFrom = std::time(nullptr);
        image = std::make_unique<oxv_emu::FlashImage>(oxv_test::LargerCalibrationImage(Unit()));
        imageMadeTo = std::time(nullptr);
    }
    static void TearDownTestSuite() { image.reset(); }

    void SetUp() override {
        fs::create_directories(dir.path() / "eng");
        DSPL::EngineeringDir::Set(dir.path() / "eng");
        OXV_API::FlashCacheManager::SetCacheRootOverride(dir.path() / "cache");
        auto d = Unit();
        d.flashImages.push_back(*image);
        unit = usb.Plug(d);
        unit->With([](oxv_emu::DeviceModel& m) { m.SetTemperature(30.0); });
        ASSERT_EQ(DEVICE_Connect(0), 0);
        device = OXV_API::cDataManager::use();
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        DSPL::EngineeringDir::Set({});
        OXV_API::FlashCacheManager::SetCacheRootOverride({});
        EXPECT_TRUE(usb.Misuse().empty());
    }

    void SetDut(Cplx gamma) {
        unit->With([&](oxv_emu::DeviceModel& m) { m.TrackingGenerator()->SetDutReflection(gamma); });
    }
    OXV_API::CalibrationBase& Calibration() { return *device->getCalibration(); }

    static inline std::unique_ptr<oxv_emu::FlashImage> image;
    static inline std::time_t imageMadeFrom = 0, imageMadeTo = 0;
    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    OXV_API::cDataManager* device = nullptr;
};

// The factory's order: lists, OPEN, SHORT and LOAD at the high source level with the
// streaming sweep, save to flash; then the DUT step reads the calibration back from flash,
// sets the hardware up again, sweeps point by point and corrects.
TEST_F(LargerVna, FactoryCalibrationCorrectsTheDutStep) {
    OXV_API::CalibrationBase& cal = Calibration();
    // 100 MHz, 2.6 GHz (mixed mode) and 5.1 GHz (high band), band-edge points merged in.
    ASSERT_EQ(cal.CAL_VNA_OnePort_GPTestStep(OXV_API::VNATestType(0), 100e6, 5.1e9, 2.5e9, 0), 0);
    const Cplx standards[] = {{1.0, 0.0}, {-1.0, 0.0}, {0.0, 0.0}};
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        SetDut(standards[s]);
        ASSERT_EQ(cal.CAL_VNA_OnePort_MeasureStandard(OXV_API::VNASrcPowerLevel(0), DSPL::iVNAOnePortCalibConstant::VNA1P_STDID(s)), 0);
    }
    ASSERT_EQ(cal.CAL_VNA_OnePort_SaveCalData(), 0);

    SetDut(kQuarterOhms);
    // Calibration from flash, hardware set up again, the DUT list, ideal standard models.
    ASSERT_EQ(cal.CAL_VNA_OnePort_GPTestStep(OXV_API::VNATestType(2000), 1, 1, 0, 0), 0);
    // The bridge's errors are in the raw readings; the correction has to take them out.
    const auto raw = CsvRows(dir.path() / "eng" / "wd_unRcDUT.csv");
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_GT(std::abs(Cplx(raw[0][1], raw[0][2]) - kQuarterOhms), 0.05);
    const auto rows = CsvRows(dir.path() / "eng" / "wd_rcDUT.csv");
    ASSERT_EQ(rows.size(), 3u);
    const double wanted[] = {100e6, 2.6e9, 5.1e9};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_GE(rows[i].size(), 3u);
        EXPECT_NEAR(rows[i][0], wanted[i], 1e3);
        ExpectQuarterOhms({rows[i][1], rows[i][2]}, rows[i][0]);
    }
}

// A standard measured, or a reflection coefficient taken, while one register write of its
// set-up is refused or lost (each write of the standard's hardware configuration, each write
// before the coefficient's Run): the call answers the transfer failure, the standard's stored
// data stay those of the last good measurement and the coefficient's outputs are not written.
// (They used to go on, measuring on a set-up the instrument did not take.) The clean call
// after each fault measures again.
TEST_F(LargerVna, AMeasurementWhoseSetUpWasNotTakenKeepsNothing) {
    ASSERT_EQ(CAL_VNA_OnePort_GPTestStep(0, 100e6, 5.1e9, 2.5e9, 0), 0);
    SetDut({1.0, 0.0});
    const auto stored = [] {
        int n = 0;
        double *f = nullptr, *re = nullptr, *im = nullptr, *t = nullptr;
        std::vector<double> values;
        if (CAL_VNA_OnePort_GetStandardCalData(0, 0, &n, &f, &re, &im, &t) == 0) {
            for (int i = 0; i < n; ++i) values.insert(values.end(), {f[i], re[i], im[i]});
        }
        std::free(f);
        std::free(re);
        std::free(im);
        std::free(t);
        return values;
    };
    const auto isWrite = [](const oxv_emu::CommandRecord& c) {
        return c.command == oxv_emu::kCmdWriteRegisters || c.command == oxv_emu::kCmdWriteRegistersOverlapped;
    };
    // the register writes among the first `exchanges` exchanges since the logs were cleared
    const auto writesAmong = [&](std::size_t exchanges) {
        const auto commands = unit->Commands();
        return static_cast<int>(std::count_if(commands.begin(), commands.begin() + std::min(exchanges, commands.size()), isWrite));
    };
    const oxv_emu::ReplyFault::Kind kinds[] = {oxv_emu::ReplyFault::ErrorStatus, oxv_emu::ReplyFault::Lost};
    const auto writeFault = [](oxv_emu::ReplyFault::Kind kind, std::uint16_t command, int skip) {
        return oxv_emu::ReplyFault{kind, command, 7, skip, 1};
    };
    const auto measureStandard = [] { return CAL_VNA_OnePort_MeasureStandard(0, 0); };
    ASSERT_EQ(measureStandard(), 0);
    unit->ClearLogs();
    ASSERT_EQ(CAL_VNA_OnePort_SetHWConfiguration(0), 0);  // the standard's set-up, as it sends it
    const auto setUp = unit->Commands();
    ASSERT_GT(writesAmong(setUp.size()), 0);
    ASSERT_EQ(measureStandard(), 0);
    std::vector<double> good = stored();
    ASSERT_FALSE(good.empty());
    std::map<std::uint16_t, int> seen;  // writes of each command id so far
    for (const oxv_emu::CommandRecord& c : setUp) {
        if (!isWrite(c)) continue;
        const int skip = seen[c.command]++;
        for (const auto kind : kinds) {
            SCOPED_TRACE(testing::Message() << "standard, write " << c.command << " #" << skip << ", fault " << kind);
            SetDut({-1.0, 0.0});  // a measurement that went on would store another standard
            unit->Faults().Add(writeFault(kind, c.command, skip));
            EXPECT_EQ(measureStandard(), 3002);
            EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u) << "the write was made";
            unit->Faults().Clear();
            EXPECT_EQ(stored(), good) << "the standard keeps its last good data";
            SetDut({1.0, 0.0});
            EXPECT_EQ(measureStandard(), 0) << "clean again";
            good = stored();
        }
    }
    double re = 0, im = 0;
    const auto measureCoefficient = [&] { return CAL_VNA_OnePort_MeasureReflectionCoefficient(&re, &im); };
    ASSERT_EQ(measureCoefficient(), 0);  // the first after the standards sets more up
    unit->ClearLogs();
    ASSERT_EQ(measureCoefficient(), 0);
    const auto coefficient = unit->Commands();
    const auto run = std::find_if(coefficient.begin(), coefficient.end(),
                                  [](const oxv_emu::CommandRecord& c) { return c.command == oxv_emu::kCmdRun; });
    ASSERT_NE(run, coefficient.end());
    seen.clear();
    int faulted = 0;
    for (auto c = coefficient.begin(); c != run; ++c) {
        if (!isWrite(*c)) continue;
        const int skip = seen[c->command]++;
        ++faulted;
        for (const auto kind : kinds) {
            SCOPED_TRACE(testing::Message() << "coefficient, write " << c->command << " #" << skip << ", fault " << kind);
            unit->Faults().Add(writeFault(kind, c->command, skip));
            re = im = 7.0;
            EXPECT_EQ(measureCoefficient(), 3002);
            EXPECT_EQ(unit->Faults().ReplyFaultsPending(), 0u) << "the write was made";
            unit->Faults().Clear();
            EXPECT_EQ(re, 7.0) << "nothing written";
            EXPECT_EQ(im, 7.0) << "nothing written";
            EXPECT_EQ(measureCoefficient(), 0) << "clean again";
        }
    }
    EXPECT_GT(faulted, 0) << "the coefficient's set-up writes";
}

// The factory calibration read from flash answers with the date in its file's header, as the
// C library's ctime writes it; a level without one answers 302 with an empty text.
TEST_F(LargerVna, FactoryCalibrationDateIsTheDateOfItsFile) {
    for (int32_t level : {0, 1}) {
        SCOPED_TRACE(level);
        bool exists = false;
        ASSERT_EQ(VNA_FactoryCalibration_Exists(level, &exists), 0);
        ASSERT_TRUE(exists);
        char text[64];
        std::memset(text, 'x', sizeof text);
        ASSERT_EQ(VNA_FactoryCalibration_GetDateTime(level, text), 0);
        bool matched = false;
        for (std::time_t t = imageMadeFrom; t <= imageMadeTo && !matched; ++t) {
            char expected[64] = {};
            ASSERT_NE(ctime_r(&t, expected), nullptr);
            matched = std::strcmp(text, expected) == 0;
        }
        EXPECT_TRUE(matched) << "'" << text << "' is not a time when the calibration files were made";
    }
    bool exists = true;
    EXPECT_EQ(VNA_FactoryCalibration_Exists(2, &exists), 0);
    EXPECT_FALSE(exists);
    char text[64] = "x";
    EXPECT_EQ(VNA_FactoryCalibration_GetDateTime(2, text), 302);
    EXPECT_STREQ(text, "");
}

// ---- user level: the VNA_ functions ----

// What the VNA thread hands to the callbacks, collected for the test's thread.
struct Received {
    std::mutex mutex;
    int calibrationsDone = 0;
    struct Batch {
        unsigned count;
        double lastFreq;
    };
    std::vector<Batch> batches;
    std::map<double, Cplx> values;  // the last sweep's, by frequency
    std::vector<double> distances, magnitudes;
    int distanceResults = 0;
    std::vector<bool> completions;  // temperature in range, per sweep
};
Received* received = nullptr;

void OnCalibrationComplete() {
    std::lock_guard lock(received->mutex);
    ++received->calibrationsDone;
}
void OnFrequencies(ReturnStatus, unsigned short, float, unsigned int count, double* f, double* re, double* im) {
    std::lock_guard lock(received->mutex);
    received->batches.push_back({count, count > 0 ? f[count - 1] : 0.0});
    for (unsigned i = 0; i < count; ++i) received->values[f[i]] = {re[i], im[i]};
}
void OnDistances(ReturnStatus, unsigned int count, double* d, double* v, double*) {
    std::lock_guard lock(received->mutex);
    received->distances.assign(d, d + count);
    received->magnitudes.assign(v, v + count);
    ++received->distanceResults;
}
void OnComplete(bool inRange) {
    std::lock_guard lock(received->mutex);
    received->completions.push_back(inRange);
}

class LargerVnaUser : public LargerVna {
protected:
    void SetUp() override {
        LargerVna::SetUp();
        received = &got;
        ASSERT_EQ(VNA_RegisterCalibrationCompleteCallback(&OnCalibrationComplete), 0);
        ASSERT_EQ(VNA_RegisterMeasurementFrequencyCallback(&OnFrequencies), 0);
        ASSERT_EQ(VNA_RegisterMeasurementDistanceCallback(&OnDistances), 0);
        ASSERT_EQ(VNA_RegisterMeasurementCompleteCallback(&OnComplete), 0);
    }
    void TearDown() override {
        (void)VNA_StopMeasurement();
        if (handle != 0) {
            EXPECT_EQ(VNA_DestroyCalibration(&handle), 0);
        }
        LargerVna::TearDown();
        received = nullptr;
    }
    // The library reads the sensor at most once a second: the new value shows from the next.
    void SetTemperature(double c) {
        unit->With([&](oxv_emu::DeviceModel& m) { m.SetTemperature(c); });
        const std::time_t now = std::time(nullptr);
        while (std::time(nullptr) == now) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Waits until `done` holds for what arrived (bounded by the hang guard).
    template <typename Done>
    bool WaitFor(Done done) {
        const auto until = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard lock(got.mutex);
                if (done(got)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // A custom user calibration with ideal kit models over 100 MHz to 1.1 GHz in 100 MHz steps.
    void Calibrate() {
        ASSERT_EQ(VNA_CreateCalibration(&handle), 0);
        oxv_test::ElevenPointCustomRequest cal;
        ASSERT_EQ(VNA_InitializeCalibration(handle, &cal.request, &cal.kit, 3), 0);
        const Cplx standards[] = {{1.0, 0.0}, {-1.0, 0.0}, {0.0, 0.0}};
        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE(s);
            SetDut(standards[s]);
            ASSERT_EQ(VNA_CalibrateStandard(handle, s), 0);
            ASSERT_TRUE(WaitFor([&](const Received& r) { return r.calibrationsDone == s + 1; }));
        }
    }

    // Starts a sweep of `f` with the user calibration; returns the status it reports.
    VNAMsmtCtrlResultStatus Start(std::vector<double>& f, double velocityFactor = 0.66, double lossDb = 0.0) {
        VNAMsmtCtrlResultStatus status{};
        status.velocityFactor = velocityFactor;
        status.cableLossDbPer100m = lossDb;
        status.dtfWindow = VNA_DTF_WINDOW_HANN;
        VNASweepAcqInfo request{0, 50e3, static_cast<uint32_t>(f.size()), f.data(), 0, VNA_USERCAL_CUSTOM};
        EXPECT_EQ(VNA_InitializeMeasurement(&status, &request, handle), 0);
        EXPECT_EQ(VNA_StartMeasureReflectionCoef(), 0);
        return status;
    }

    Received got;
    uint64_t handle = 0;
};

// A 25 ohm load after a user calibration over fewer frequencies than the sweep (the
// calibration is interpolated), with the bridge's errors in every raw reading.
TEST_F(LargerVnaUser, CalibratedSweepReadsTwentyFiveOhms) {
    Calibrate();
    SetDut(kQuarterOhms);
    std::vector<double> f{100e6, 350e6, 600e6, 1.1e9};
    const VNAMsmtCtrlResultStatus status = Start(f);
    EXPECT_EQ(status.calibrationUsed, 2);
    EXPECT_TRUE(status.interpolated);
    ASSERT_TRUE(WaitFor([](const Received& r) { return !r.completions.empty(); }));
    ASSERT_EQ(VNA_StopMeasurement(), 0);
    std::lock_guard lock(got.mutex);
    ASSERT_EQ(got.values.size(), f.size());
    for (const auto& [freq, g] : got.values) ExpectQuarterOhms(g, freq);
}

// 100 frequencies over 100 MHz to 1.09 GHz on an open cable of 4.2 m (velocity factor 0.66,
// 5 dB per 100 m): results come in batches of at least 5 (each of the last six frequencies
// may come alone), the distance-to-fault peak lies within a range bin of the cable's end, the
// temperature check follows the unit's sensor, and a stop ends the sweeps without a
// completion callback.
TEST_F(LargerVnaUser, SweepsDistanceToFaultTemperatureAndStop) {
    Calibrate();
    oxv_emu::LargerTg::Dut cable;
    cable.lengthM = 4.2;
    cable.velocityFactor = 0.66;
    cable.lossDbPer100m = 5.0;
    unit->With([&](oxv_emu::DeviceModel& m) { m.TrackingGenerator()->SetDut(cable); });
    std::vector<double> f;
    for (int i = 0; i < 100; ++i) f.push_back(100e6 + 10e6 * i);

    SetTemperature(34.9);
    VNAMsmtCtrlResultStatus status = Start(f, 0.66, 5.0);
    EXPECT_FALSE(status.tempOutOfRange);
    ASSERT_TRUE(WaitFor([](const Received& r) { return r.completions.size() >= 1 && r.distanceResults >= 1; }));
    {
        std::lock_guard lock(got.mutex);
        EXPECT_TRUE(got.completions[0]);
        unsigned total = 0;
        for (const auto& b : got.batches) {
            total += b.count;
            if (total <= 100 && b.lastFreq < f[100 - 6]) {
                EXPECT_GE(b.count, 5u) << "batch ending at " << b.lastFreq;
            }
            if (total >= 100) break;
        }
        EXPECT_GE(total, 100u);
        // The corrected sweep is the cable's own reflection, phase turning with frequency.
        for (double x : {100e6, 110e6, 600e6, 1.09e9}) {
            SCOPED_TRACE(x);
            ASSERT_EQ(got.values.count(x), 1u);
            EXPECT_LT(std::abs(got.values[x] - cable.ReflectionAt(x)), 0.01);
        }
        ASSERT_EQ(got.distances.size(), 100u);
        const auto peak = std::max_element(got.magnitudes.begin(), got.magnitudes.end()) - got.magnitudes.begin();
        const double bin = got.distances[1] - got.distances[0];
        EXPECT_NEAR(bin, 0.66 * 299792458.0 / (2.0 * 1e9), 1e-3);
        EXPECT_NEAR(got.distances[static_cast<std::size_t>(peak)], cable.lengthM, bin);
    }

    // 5.5 degrees off the calibration's temperature is out of range, 4.9 is not.
    SetTemperature(35.5);
    {
        std::lock_guard lock(got.mutex);
        got.completions.clear();  // sweeps that read the sensor before the change
    }
    ASSERT_TRUE(WaitFor([](const Received& r) { return !r.completions.empty(); }));
    ASSERT_EQ(VNA_StopMeasurement(), 0);
    {
        std::lock_guard lock(got.mutex);
        EXPECT_FALSE(got.completions.back());
    }
    status = Start(f, 0.66, 5.0);
    EXPECT_TRUE(status.tempOutOfRange);

    // A stop in the middle of a sweep: no completion callback follows.
    {
        std::lock_guard lock(got.mutex);
        got.completions.clear();
        got.batches.clear();
    }
    ASSERT_TRUE(WaitFor([](const Received& r) { return !r.batches.empty(); }));
    ASSERT_EQ(VNA_StopMeasurement(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(got.mutex);
    EXPECT_TRUE(got.completions.empty());
}

}  // namespace
