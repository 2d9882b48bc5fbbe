// The VNA measurement engine against a double of the swept VNA acquisition: the double reads
// a device under test through a bridge with known error terms (directivity, source match,
// tracking), so a user calibration must recover the device's reflection.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "measurements/vna/VNACalibration.h"
#include "measurements/vna/VNAMeas.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using Cx = std::complex<double>;

constexpr double kFmin = 10e6, kFmax = 6e9, kRes = 1e5;

// The swept VNA acquisition's double: results for the started list, in order and round and
// round, each the bridge reading M = Ed + Er G / (1 - Es G) of the current device.
class BridgeDouble : public VnaDevicePort {
public:
    // The engine's worker and the test thread both use the double, so the device, temperature,
    // list and position change under this lock.
    std::mutex m;
    Cx dut{1.0, 0.0};             // guarded by m
    double temperature = 30.0;    // guarded by m
    bool factoryValid = false;
    std::vector<double> list;     // guarded by m
    std::size_t next = 0;         // guarded by m
    std::atomic<int> starts{0}, cancels{0};
    bool silent = false;          // guarded by m: the acquisition delivers nothing until cancelled
    // Signalled by VNACancelAcquisitions, and waited for by a result call while silent is set.
    std::condition_variable cancelled;

    void SetDut(Cx g) {
        std::lock_guard l(m);
        dut = g;
    }
    void SetTemperature(double t) {
        std::lock_guard l(m);
        temperature = t;
    }
    // The error terms vary with frequency, so a correction that used one frequency's terms for
    // another would show up. At 1 GHz they are Ed = 0.05 + 0.02i, Es = 0.09 + 0.05i and Er = 0.8
    // at -0.3 rad.
    static Cx Ed(double f) { return {0.05, 0.02 * f / 1e9}; }
    static Cx Es(double f) { return {0.1 - 0.01 * f / 1e9, 0.05}; }
    static Cx Er(double f) { return std::polar(0.8, -0.3 * f / 1e9); }

    double GetTgLoTuningResolution() override { return kRes; }
    double RoundTgFreqForVNA(double f) override { return std::round(f / kRes) * kRes; }
    ReturnStatus VNAOnePortInsertBandEdgeCalFreqs(std::int32_t n, const double* f, DSPL::VecReal64& out) override {
        // An empty or null list is refused; otherwise the list passes through unchanged, with no
        // band edges added, so point counts in the tests stay as requested.
        if (n < 1 || f == nullptr) return 302;
        out.Resize(n);
        for (int i = 0; i < n; ++i) out[i] = f[i];
        return 0;
    }
    ReturnStatus GetVNAFreqBandRange(DSPL::MatReal64& bands) override {
        bands.Dealloc();
        return 0;
    }
    ReturnStatus GetVNAHwSourcePowerLevelSettings(VNASrcPowerLevel level, VNASrcPowerLevelHwSettings& s) override {
        s.referenceLevel = -10.0;
        s.tgOutputLevel = level == 0 ? -20.0 : -5.0;
        return 0;
    }
    double ReadTemp() override {
        std::lock_guard l(m);
        return temperature;
    }
    ReturnStatus VNAGetMinMaxFreq(double& lo, double& hi) override {
        lo = kFmin;
        hi = kFmax;
        return 0;
    }
    ReturnStatus VNAStartAcquisitions(DSPL::VecReal64& f, int samples) override {
        if (samples < 1) return 302;
        std::lock_guard l(m);
        // Copies the frequencies, so the caller's vector may change afterwards, and starts again
        // from the first one.
        list.assign(f.GetPtr(0), f.GetPtr(0) + f.GetSize());
        next = 0;
        ++starts;
        return 0;
    }
    ReturnStatus VNACancelAcquisitions() override {
        std::lock_guard l(m);
        ++cancels;
        // An empty list is the mark of a cancelled acquisition: it ends the silent wait and makes
        // later result calls return 3014 until the next start.
        list.clear();
        cancelled.notify_all();
        return 0;
    }
    ReturnStatus VNAComputeVnaResult(std::uint16_t& flags, double& f, double& actual, DSPL::Cplx64& ratio) override {
        std::unique_lock l(m);
        // The wait gives up the lock, which lets the cancel in. The predicate tests the list
        // rather than trusting the wake-up, so a spurious one does no harm.
        if (silent) cancelled.wait(l, [&] { return list.empty(); });
        if (list.empty()) return 3014;
        f = actual = list[next];
        // Wraps round at the end, so a started list supplies sweep after sweep without a restart.
        next = (next + 1) % list.size();
        // With a matched load (dut = 0) the reading is Ed alone; an open or a short brings in the
        // other two terms, which is why three standards are needed to solve for them.
        const Cx reading = Ed(f) + Er(f) * dut / (1.0 - Es(f) * dut);
        ratio = DSPL::Cplx64(reading.real(), reading.imag());
        flags = 0;
        return 0;
    }
    ReturnStatus VNAGetNumResultsInQueue(std::uint32_t& count) override {
        count = 0;
        return 0;
    }
    ReturnStatus SetHwConfiguration(const OXV_API::VNA_OnePortCal_HwConfig&) override { return 0; }
    ReturnStatus UnSelectVNAPath() override { return 0; }
    void GetIdentity(std::string& v, std::string& n, std::string& s) override {
        v = "9.9";
        n = "OXV-200";
        s = "B42";
    }
    ReturnStatus FactoryCalIsValid(VNASrcPowerLevel, bool& valid) override {
        valid = factoryValid;
        return 0;
    }
    // The factory calibration: the bridge's error terms measured on ideal standards.
    ReturnStatus FactoryCalGetData(VNASrcPowerLevel, DSPL::VecReal64& f, DSPL::MatReal64& re, DSPL::MatReal64& im,
                                   DSPL::MatReal64& t) override {
        // Sixty points from 10 MHz to 6 GHz lie about 101.5 MHz apart, much coarser than the
        // sweeps in the tests, so the engine has to interpolate between them.
        const int n = 60;
        f.Resize(n);
        re.Resize(3, n);
        im.Resize(3, n);
        t.Resize(1, 1);
        // Matches the double's default temperature.
        t[0][0] = 30.0;
        for (int i = 0; i < n; ++i) {
            f[i] = kFmin + (kFmax - kFmin) * i / (n - 1);
            // Row 0 is the open, row 1 the short and row 2 the load, the same order in which
            // Calibrate presents its standards.
            const Cx g[3] = {1.0, -1.0, 0.0};
            for (int s = 0; s < 3; ++s) {
                const Cx r = Ed(f[i]) + Er(f[i]) * g[s] / (1.0 - Es(f[i]) * g[s]);
                re[s][i] = r.real();
                im[s][i] = r.imag();
            }
        }
        return 0;
    }
    ReturnStatus FactoryCalGetKit(OXV_API::VNA_OnePortCal_CalKitInfo& kit) override {
        kit = OXV_API::VNA_OnePortCal_CalKitInfo{};
        kit.shortOffsetZ0 = kit.openOffsetZ0 = 50.0;
        return 0;
    }
    ReturnStatus FactoryCalGetHwConfig(OXV_API::VNA_OnePortCal_HwConfig& c, VNASrcPowerLevel) override {
        c = OXV_API::VNA_OnePortCal_HwConfig{};
        return 0;
    }
};

// What the callbacks saw (plain function pointers: one engine test at a time).
struct Seen {
    // Held by each callback while it records, and by WaitFor while it tests its condition.
    std::mutex m;
    std::condition_variable cv;
    int calComplete = 0;
    int sweeps = 0;
    int completeTrue = 0, completeFalse = 0;
    std::vector<unsigned> batches;
    std::vector<double> re, im, freqs;
    std::vector<double> distances, values;
    VNAMeas* stopFrom = nullptr;
    bool stopInCallback = false;
} g;

void OnCalComplete() {
    std::lock_guard l(g.m);
    ++g.calComplete;
    g.cv.notify_all();
}
void OnFrequency(ReturnStatus, unsigned short, float, unsigned count, double* f, double* re, double* im) {
    std::lock_guard l(g.m);
    g.batches.push_back(count);
    // Sweeps are appended one after another, so the first n entries belong to the first sweep of n
    // frequencies.
    g.freqs.insert(g.freqs.end(), f, f + count);
    g.re.insert(g.re.end(), re, re + count);
    g.im.insert(g.im.end(), im, im + count);
    if (g.stopInCallback && g.stopFrom != nullptr) {
        // Called from inside the engine's callback and with g.m held. The stop must return here
        // without waiting for the sweep to end, since the sweep cannot go on until this callback
        // returns.
        EXPECT_EQ(g.stopFrom->StopMeasurement(), 0);
    }
    g.cv.notify_all();
}
void OnDistance(ReturnStatus, unsigned count, double* d, double* v, double*) {
    std::lock_guard l(g.m);
    // Replaces the previous sweep's values, so the vectors hold the latest distance result. No
    // waiter is notified here; the completion callback does that.
    g.distances.assign(d, d + count);
    g.values.assign(v, v + count);
}
void OnComplete(bool inRange) {
    std::lock_guard l(g.m);
    ++g.sweeps;
    ++(inRange ? g.completeTrue : g.completeFalse);
    g.cv.notify_all();
}

class VnaEngine : public ::testing::Test {
protected:
    // The record is global and survives from test to test, so it is cleared before the callbacks
    // are registered.
    void SetUp() override {
        {
            std::lock_guard l(g.m);
            g.calComplete = g.sweeps = g.completeTrue = g.completeFalse = 0;
            g.batches.clear();
            g.re.clear();
            g.im.clear();
            g.freqs.clear();
            g.stopFrom = nullptr;
            g.stopInCallback = false;
        }
        auto port = std::make_unique<BridgeDouble>();
        // The engine takes ownership of the port; this pointer merely lets the test steer the
        // double and is valid as long as the engine keeps it.
        bridge = port.get();
        vna.Initialize(std::move(port));
        vna.RegisterCalibrationCompleteCallback(OnCalComplete);
        vna.RegisterMeasurementFrequencyCallback(OnFrequency);
        vna.RegisterMeasurementDistanceCallback(OnDistance);
        vna.RegisterMeasurementCompleteCallback(OnComplete);
    }
    void TearDown() override { VNACalibrationControl::destroyCalibration(handle); }

    // The predicate runs with g.m held, so it reads the record directly and must not lock it
    // again; the caller must not hold it either. A false result means the guard time ran out.
    template <typename Pred>
    bool WaitFor(Pred pred) {
        std::unique_lock l(g.m);
        return g.cv.wait_for(l, oxv_test::kHangGuard, pred);
    }
    static std::vector<double> Linear(double f0, double f1, int n) {
        std::vector<double> f(static_cast<std::size_t>(n));
        // Includes both ends and needs n of at least 2, because it divides by n - 1.
        for (int i = 0; i < n; ++i) f[static_cast<std::size_t>(i)] = f0 + (f1 - f0) * i / (n - 1);
        return f;
    }
    // A full three-standard user calibration over [f0, f1].
    void Calibrate(double f0, double f1, int n) {
        handle = VNACalibrationControl::createCalibration();
        std::vector<double> f = Linear(f0, f1, n);
        VNASweepAcqInfo request{0, 10e3, static_cast<uint32_t>(n), f.data(), 0, VNA_USER_CAL_CUSTOM};
        OXV_API::VNA_OnePortCal_CalKitInfo kit;
        kit.shortOffsetZ0 = kit.openOffsetZ0 = 50.0;
        ASSERT_EQ(vna.InitCalibData(handle, 3, request, kit), 0);
        const Cx standards[3] = {1.0, -1.0, 0.0};
        for (int s = 0; s < 3; ++s) {
            // The standard must be in place before the run starts, since the double computes its
            // readings from whatever device is set at that moment.
            bridge->SetDut(standards[s]);
            // Waiting for the count to pass its earlier value ties the wait to this run and not to
            // the completion of the previous standard.
            const int before = g.calComplete;
            ASSERT_EQ(vna.RunCalibration(static_cast<VNA1P_STDID>(s)), 0);
            ASSERT_TRUE(WaitFor([&] { return g.calComplete > before; })) << "standard " << s;
        }
    }
    ReturnStatus Measure(double f0, double f1, int n, std::uint64_t h, VNAMsmtCtrlResultStatus& status) {
        // The request carries a plain pointer to the frequencies, so they are kept in the fixture
        // and outlive this call.
        freqs = Linear(f0, f1, n);
        VNASweepAcqInfo request{0, 10e3, static_cast<uint32_t>(n), freqs.data(), 0, 0};
        status = VNAMsmtCtrlResultStatus{};
        // The factor scales the distance results; 0.66 is the value that the expected maximum
        // distance in the batch test is worked out with.
        status.velocityFactor = 0.66;
        return vna.InitMeas(status, request, h);
    }

    VNAMeas vna;
    BridgeDouble* bridge = nullptr;
    std::uint64_t handle = 0;
    std::vector<double> freqs;
};

TEST_F(VnaEngine, UserCalibrationRecoversA25OhmLoad) {
    Calibrate(100e6, 1e9, 91);
    const auto cal = VNACalibrationControl::useCalibration(handle);
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(cal->header.serialNumber, "B42");
    EXPECT_EQ(cal->data.raw.real.GetRows(), 3);
    EXPECT_EQ(cal->header.customFrequencyCount, 91);

    // A 25 ohm load in a 50 ohm system reflects -25/75 = -1/3: magnitude 0.333 at a phase of 180
    // degrees.
    bridge->SetDut((25.0 - 50.0) / (25.0 + 50.0));
    VNAMsmtCtrlResultStatus status;
    ASSERT_EQ(Measure(100e6, 1e9, 91, handle, status), 0);
    // The tests show 2 for a user calibration, 1 for the factory calibration and 0 for none.
    EXPECT_EQ(status.calibrationUsed, 2);
    EXPECT_FALSE(status.interpolated);
    EXPECT_FALSE(status.tempOutOfRange);
    ASSERT_EQ(vna.RunMeasurement(), 0);
    ASSERT_TRUE(WaitFor([] { return g.sweeps >= 2; }));
    // The record is read below without its lock, so the measurement must have stopped first.
    EXPECT_EQ(vna.StopMeasurement(), 0);
    ASSERT_GE(g.re.size(), 91u);
    for (std::size_t i = 0; i < 91; ++i) {
        const Cx v(g.re[i], g.im[i]);
        EXPECT_NEAR(std::abs(v), 1.0 / 3.0, 0.01) << i;
        // The sign is turned so that the expected phase is 0. At 180 degrees a little noise would
        // flip the angle between +pi and -pi and spoil the comparison. One degree is allowed.
        EXPECT_NEAR(std::abs(std::arg(-v)), 0.0, 1.0 * 3.14159265358979 / 180) << i;
    }
}

TEST_F(VnaEngine, CalibrationChoiceFollowsCoverageAndTheFactoryCalibration) {
    Calibrate(100e6, 1e9, 46);
    VNAMsmtCtrlResultStatus status;
    ASSERT_EQ(Measure(200e6, 800e6, 31, handle, status), 0);
    EXPECT_EQ(status.calibrationUsed, 2);
    // Both lists have a 20 MHz step, so each requested frequency coincides with a calibrated one.
    // The result still counts as interpolated, because the list is not the calibrated list itself.
    EXPECT_TRUE(status.interpolated);

    // Starts at 50 MHz, below the calibrated 100 MHz, so the user calibration cannot be used for
    // this sweep.
    ASSERT_EQ(Measure(50e6, 1e9, 31, handle, status), 0);
    EXPECT_EQ(status.calibrationUsed, 0) << "not covered, no valid factory calibration";
    bridge->factoryValid = true;
    ASSERT_EQ(Measure(50e6, 1e9, 31, handle, status), 0);
    EXPECT_EQ(status.calibrationUsed, 1);

    // The factory calibration corrects too.
    bridge->SetDut({0.0, 0.5});
    ASSERT_EQ(vna.RunMeasurement(), 0);
    ASSERT_TRUE(WaitFor([] { return g.sweeps >= 1; }));
    vna.StopMeasurement();
    // Entry 10 lies near 366.7 MHz, between two points of the factory table, so the tolerance has
    // to take in the interpolation error.
    EXPECT_NEAR(g.re[10], 0.0, 0.01);
    EXPECT_NEAR(g.im[10], 0.5, 0.01);
}

TEST_F(VnaEngine, TemperatureLimitIsFiveDegrees) {
    Calibrate(100e6, 1e9, 11);
    struct Case {
        double delta;
        bool outOfRange;
    };
    // The calibration ran at the double's default of 30 degrees. Both signs are tried because the
    // distance from that temperature counts, not its direction.
    for (const Case c : {Case{5.5, true}, Case{-5.5, true}, Case{4.9, false}, Case{-4.9, false}}) {
        bridge->SetTemperature(30.0 + c.delta);
        VNAMsmtCtrlResultStatus status;
        ASSERT_EQ(Measure(100e6, 1e9, 11, handle, status), 0);
        EXPECT_EQ(status.tempOutOfRange, c.outOfRange) << c.delta;
        EXPECT_EQ(vna.IsCalTemperatureOutOfRange(30.0 + c.delta), c.outOfRange);
    }
}

TEST_F(VnaEngine, HundredFrequenciesArriveInBatchesAndTheLastSixEachDeliver) {
    VNAMsmtCtrlResultStatus status;
    ASSERT_EQ(Measure(100e6, 1.09e9, 100, 0, status), 0);
    EXPECT_EQ(status.calibrationUsed, 0);
    // The step is 990 MHz / 99 = 10 MHz, which gives about 9.89 m.
    EXPECT_NEAR(status.maxDistance, 299792458.0 * 0.66 / 2 / 10e6, 1e-6);
    ASSERT_EQ(vna.RunMeasurement(), 0);
    ASSERT_TRUE(WaitFor([] { return g.sweeps >= 1; }));
    vna.StopMeasurement();
    std::lock_guard l(g.m);
    // Batches of five while more than five frequencies follow; then each of the last six
    // frequencies delivers (the first of them with the four held back).
    const std::vector<unsigned> expected = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 1, 1, 1, 1, 1};
    // The expected list adds up to one sweep: 19 batches of five and five single ones make 100
    // frequencies in 24 calls. A following sweep may already have begun, so extra batches are
    // allowed and the comparison covers the first 24.
    ASSERT_GE(g.batches.size(), expected.size());
    EXPECT_EQ(std::vector<unsigned>(g.batches.begin(), g.batches.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(g.distances.size(), 100u);
}

TEST_F(VnaEngine, StopFromACallbackEndsTheSweepWithoutCompletion) {
    VNAMsmtCtrlResultStatus status;
    ASSERT_EQ(Measure(100e6, 1e9, 50, 0, status), 0);
    {
        std::lock_guard l(g.m);
        g.stopFrom = &vna;
        // Set before the run starts, so the very first batch triggers the stop.
        g.stopInCallback = true;
    }
    ASSERT_EQ(vna.RunMeasurement(), 0);
    // The worker ends by itself; the caller's stop then only joins it.
    ASSERT_TRUE(WaitFor([] { return !g.batches.empty(); }));
    // Gives a sweep that wrongly carried on the time to deliver more batches, which the count
    // below would then reveal.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(vna.StopMeasurement(), 0);
    std::lock_guard l(g.m);
    // One batch and no completion: a stopped sweep must not report itself as finished.
    EXPECT_EQ(g.batches.size(), 1u);
    EXPECT_EQ(g.sweeps, 0);
}

TEST_F(VnaEngine, StopCancelsAnAcquisitionThatDeliversNothing) {
    VNAMsmtCtrlResultStatus status;
    ASSERT_EQ(Measure(100e6, 1e9, 20, 0, status), 0);
    {
        std::lock_guard l(bridge->m);
        // Set after InitMeas, so it is the sweep's own result call that gets stuck.
        bridge->silent = true;
    }
    // Shortens the time the stop waits before it cancels, which keeps the test quick.
    vna.SetStopGrace(std::chrono::milliseconds(20));
    ASSERT_EQ(vna.RunMeasurement(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(vna.StopMeasurement(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    // While silent is set a waiting result call comes back once the list has been emptied, so the
    // stop has to cancel rather than simply wait for the worker.
    EXPECT_GE(bridge->cancels.load(), 1);
    std::lock_guard l(g.m);
    EXPECT_EQ(g.sweeps, 0);
}

TEST_F(VnaEngine, RequestsAreCheckedAndClampedToTheHardware) {
    std::vector<double> high = {7e9, 8e9, 9e9};
    VNASweepAcqInfo request{0, 10e3, 3, high.data(), 0, 0};
    // All three frequencies lie above the 6 GHz limit. The request then shrinks to two entries,
    // the hardware's own limits, written into the caller's array.
    ASSERT_EQ(vna.AdjustFrequencyListForHWFreqLimit(request), 0);
    ASSERT_EQ(request.numFreqs, 2u);
    EXPECT_EQ(high[0], kFmin);
    EXPECT_EQ(high[1], kFmax);

    VNAMsmtCtrlResultStatus status;
    std::vector<double> f = Linear(100e6, 1e9, 11);
    struct Bad {
        int level;
        uint32_t count;
        double loss;
        int window;
    };
    // Each case breaks one condition and leaves the rest valid: an unknown power level, a single
    // frequency, a negative cable loss and an unknown window.
    for (const Bad b : {Bad{2, 11, 0, 0}, Bad{0, 1, 0, 0}, Bad{0, 11, -1, 0}, Bad{0, 11, 0, 4}}) {
        VNASweepAcqInfo r{b.level, 10e3, b.count, f.data(), 0, 0};
        status = VNAMsmtCtrlResultStatus{};
        status.cableLossDbPer100m = b.loss;
        status.dtfWindow = b.window;
        EXPECT_EQ(vna.InitMeas(status, r, 0), 302);
    }
    EXPECT_EQ(vna.RunMeasurement(), 3004) << "not initialised";
    EXPECT_EQ(vna.RunCalibration(VNA1P_OPEN), 3004) << "no calibration frequencies";

    // The list snaps to the 100 kHz grid and keeps its ends.
    std::vector<double> odd = {100.04e6, 250.333e6, 400.01e6};
    VNASweepAcqInfo r{0, 10e3, 3, odd.data(), 0, 0};
    ASSERT_EQ(vna.RoundFrequencyListToVnaFreqResolution(r), 0);
    EXPECT_EQ(odd[0], 100.0e6);
    // The upper end goes up, from 400.01 to 400.1 MHz, where rounding to the nearest step would
    // give 400.0; the snapped list therefore still covers the requested end.
    EXPECT_EQ(odd[2], 400.1e6);
    EXPECT_EQ(std::fmod(odd[1], kRes), 0.0);
}

TEST_F(VnaEngine, DistanceRequestTakesTheLastUsableMode) {
    VNADistanceToFaultSetup::ResetToDefaults();
    VNA_DTFResolution used{};
    double first = 0, res = 0, cover = 0, start = 0, stop = 0;
    int points = 0, modes = 0;
    // A 100 MHz span leaves room for the fast and normal modes of 900 m only.
    ASSERT_EQ(vna.DTFSetup_SetMinMaxBandwidthValues(1e9, 1.1e9), 0);
    ASSERT_EQ(vna.DTFSetup_GetResultsByDistanceReq(900.0, 1.05e9, 0.66, 1e8, VNA_DTF_HIGH, &used, &first, &res, &cover,
                                                   &start, &stop, &points, &modes),
              0);
    // Reaching 900 m takes a 100 kHz step, since 200 kHz would reach just 495 m. A 100 MHz span
    // then holds at most 1001 points, short of the 1501 that the high mode needs, so the request
    // for high falls back to normal.
    EXPECT_EQ(modes, 2);
    EXPECT_EQ(used, VNA_DTF_NORMAL);
    EXPECT_EQ(first, 2.5);
    EXPECT_GE(cover, 900.0);
    EXPECT_NEAR(res, cover / (points - 1), 1e-9);
    EXPECT_NEAR(stop - start, 1e5 * (points - 1), 1e-3);
    // Beyond a 100 kHz step's reach (989 m at velocity factor 0.66): no mode, not an error.
    ASSERT_EQ(vna.DTFSetup_GetResultsByDistanceReq(1400.0, 1.05e9, 0.66, 1e8, VNA_DTF_FAST, &used, &first, &res,
                                                   &cover, &start, &stop, &points, &modes),
              0);
    // With no usable mode the counts say so and the status stays 0, so a caller must look at modes
    // before using the other outputs.
    EXPECT_EQ(modes, 0);
    EXPECT_EQ(points, 0);
    EXPECT_EQ(used, VNA_DTF_HIGH);
    // Zero, negative, NaN and infinite values are tried first as the distance and then, in the
    // second call, as the velocity factor. NaN needs its own check, because comparisons such as x
    // <= 0 are false for it.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(vna.DTFSetup_GetResultsByDistanceReq(bad, 1e9, 0.66, 1e9, VNA_DTF_FAST, &used, &first, &res, &cover,
                                                       &start, &stop, &points, &modes),
                  302);
        EXPECT_EQ(vna.DTFSetup_GetResultsByBandwidthLimit(10.0, 1e9, bad, 1e9, VNA_DTF_FAST, &used, &first, &res,
                                                          &cover, &start, &stop, &points, &modes),
                  302);
    }
    // The setup is static and this fixture does not reset it, so the narrow band set above would
    // otherwise leak into later tests.
    VNADistanceToFaultSetup::ResetToDefaults();
}

TEST(VnaEngineWithoutDevice, EveryHardwareOperationAnswersNotSupported) {
    VNAMeas vna;
    // Initialising without a port is allowed; the calls that need hardware then answer 9901
    // instead of using a null pointer.
    vna.Initialize(nullptr);
    std::vector<double> f = {1e8, 2e8};
    VNASweepAcqInfo r{0, 10e3, 2, f.data(), 0, 0};
    VNAMsmtCtrlResultStatus status{};
    OXV_API::VNA_OnePortCal_CalKitInfo kit;
    EXPECT_EQ(vna.InitMeas(status, r, 0), 9901);
    EXPECT_EQ(vna.InitCalibData(1, 3, r, kit), 9901);
    EXPECT_EQ(vna.RunMeasurement(), 9901);
    EXPECT_EQ(vna.RunCalibration(VNA1P_OPEN), 9901);
    EXPECT_EQ(vna.StopMeasurement(), 9901);
    EXPECT_EQ(vna.AdjustFrequencyListForHWFreqLimit(r), 9901);
    EXPECT_FALSE(vna.ValidFactoryCal(VNASrcPowerLevel(0)));
    // The limit belongs to the engine and not to the device, so it can be read without one.
    EXPECT_EQ(vna.GetCalDeltaTempLimitInC(), 5.0);
}

}  // namespace
