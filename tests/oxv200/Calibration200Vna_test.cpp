// The larger series' VNA one-port calibration and its engineering test steps, with the real
// hardware model and RF control on an emulated larger instrument and doubles for the device
// object's acquisitions: test lists, the streaming sweep, the reflection measurement's
// arithmetic (against a synthesised reference/reflected record), settling delays, record
// length, bridge configurations and the dumps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "rf/RFControlBench.h"
#include "usb/USBControlBase.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Vector.h"
#include "oxv/VnaTuning.h"
#include "oxv200/HW200.h"
#include "oxv200/calibration/Calibration200.h"
#include "support/Calib200Doubles.h"

using namespace OXV200_API;
using OXV_API::ReturnStatus;
using STDID = DSPL::iVNAOnePortCalibConstant::VNA1P_STDID;

namespace {

// A real cCalibration200 and cHW200 run here against doubles whose public fields hold the answers
// to give and the calls received. A test builds a VnaRig, sets time stamps, tone or device flags,
// drives the calibration directly or through Step, and reads back results, recorded calls and
// sandbox files. Tuning values, frequency lists and settling state belong to the process: the rig
// restores the first and last but leaves the lists alone. The device reports kFs and the record
// synthesises its tone with it, so both must use this one rate.
constexpr double kFs = 112e6;

// The device object as the calibration sees it: tuning and acquisitions recorded, the VNA
// streaming acquisitions answered from a list.
class VnaDevice : public cal200test::FlashDeviceObject {
public:
    using FlashDeviceObject::FlashDeviceObject;
    ReturnStatus SetCenterFreqUser(double f) override {
        tuned.push_back(f);
        return 0;
    }
    // The upper limit decides the last list case: 7.4 GHz plus a 0.2 GHz step gives 7.6 GHz, which
    // is lowered to 7.5 GHz.
    ReturnStatus VNAGetMinMaxFreq(double* lo, double* hi) override {
        *lo = 10e6;
        *hi = 7.5e9;
        return 0;
    }
    ReturnStatus GetAdcSamplingFreq(double& fs) const override {
        fs = kFs;
        return 0;
    }
    ReturnStatus SetIQRecordLength(std::int64_t n) override {
        recordLengths.push_back(n);
        return 0;
    }
    ReturnStatus WaitForIQDataReady(int, bool* ready) override {
        *ready = true;
        return 0;
    }
    ReturnStatus GetIQHeader(OXV_API::IQHeader* h) override {
        h->acqFlags = overrange ? 1 : 0;
        return 0;
    }
    double ReadTemp() override { return 41.5; }
    ReturnStatus VNAStartAcquisitions(DSPL::VecReal64& f, int, std::uint16_t, OXV_API::VNA_WindowType) override {
        started.clear();
        for (DSPL::Int32 i = 0; i < f.GetSize(); ++i) started.push_back(f[i]);
        next = 0;
        return 0;
    }
    // Points are answered in the order started, with the index as id. The result encodes the index
    // too, so point 2 has the real part 0.1 * 2 = 0.2 and a value stored under the wrong point
    // shows up. A caller must not ask for more results than it started frequencies.
    ReturnStatus VNAComputeVnaResult(std::uint16_t& id, double& f, double& level, DSPL::Cplx64& result) override {
        id = static_cast<std::uint16_t>(next);
        f = started[next] + (next == skewAt ? 1.0 : 0.0);
        level = 0;
        result = DSPL::Cplx64{0.1 * static_cast<double>(next), -0.2};
        ++next;
        return 0;
    }
    ReturnStatus VNACancelAcquisitions() override {
        ++cancels;
        return 0;
    }
    std::vector<double> tuned;
    std::vector<std::int64_t> recordLengths;
    std::vector<double> started;
    std::size_t next = 0;
    // An index beyond the lists used here, so no frequency is shifted until a test lowers it.
    std::size_t skewAt = 1000;
    int cancels = 0;
    bool overrange = false;
};

// Inline time stamps: mark 1 (reference window) and mark 2 (reflected window).
class StampUsb : public OXV_API::cUSBControlBase {
public:
    std::wstring GetDeviceNomenclature(bool) override { return L"OXV230A"; }
    std::wstring GetSerialNumber() override { return L"B000123"; }
    std::wstring GetProduct() override { return L"OXV230A"; }
    void UpdateDeviceNomenclature() override {}
    ReturnStatus ReadInlineTimestamps(std::vector<unsigned long>& s) override {
        s = stamps;
        return 0;
    }
    // Positions are absolute ADC sample indices, on the same count as BridgeRecord::first. Element
    // 0 precedes mark 1 and starts neither window.
    std::vector<unsigned long> stamps;
};

// A record whose tone switches amplitude and phase at sample `switchAt` (the bridge moving
// from the reference to the reflected path), as the ADC would deliver it from index `first`.
class BridgeRecord : public OXV_API::IQConsumerInterface {
public:
    // The block starts at absolute index `first`, which is handed back so that the caller can turn
    // a time stamp into an offset. Before switchAt the tone has amplitude 0.1 and phase 0.3; from
    // there on gamma scales and turns it, so the second window divided by the first gives gamma
    // once the tone's own advance is taken out.
    ReturnStatus GetADCData(DSPL::VecReal32* out, int length, float scale, std::uint64_t* firstIndex) override {
        out->Resize(length);
        for (int k = 0; k < length; ++k) {
            // The phase runs on the absolute index, not on k, so the advance between two time
            // stamps is the same wherever the block begins.
            const double n = static_cast<double>(first + static_cast<std::uint64_t>(k));
            const bool reflected = first + static_cast<std::uint64_t>(k) >= switchAt;
            const double a = reflected ? 0.1 * std::abs(gamma) : 0.1;
            const double phi = reflected ? 0.3 + std::arg(gamma) : 0.3;
            (*out)[k] = static_cast<float>(a * std::cos(2 * M_PI * tone / kFs * n + phi));
        }
        (void)scale;
        *firstIndex = first;
        return 0;
    }
    ReturnStatus GetADCDataPower(double* dBm, DSPL::VecReal32* samples) override {
        *dBm = samples->GetSize() > 0 ? -20.0 : -200.0;
        return 0;
    }
    std::uint64_t first = 1000;
    // At 0 the whole record is reflected signal; a test that needs a reference window must move
    // this past it.
    std::uint64_t switchAt = 0;
    double tone = 28e6;
    std::complex<double> gamma{-1.0 / 3.0, 0.0};
};

// Declaration order matters: the device is built from sandbox.root, and the doubles must exist
// before the hardware model and the calibration constructed on them, and outlive both.
struct VnaRig {
    VnaRig() {
        // The process-wide values as loaded.
        GlobalVna_AcqNumSamples = 112000;
        GlobalVna_InitialAcquisitionDelayInUsec = 0;
        GlobalVna_WindowType = 0;
        // The settling delay depends on the previous measurement, even one made through another
        // rig. Without the reset, the first record length would vary with the order of the tests.
        cCalibration200::ResetVnaSettlingState();
        hw = std::make_unique<cHW200>(device, *bench.rf);
        bench.rf->Initialize();
        OXV_API::DeviceSettings settings;
        hw->GetDeviceSettings(settings);
        hw->Initialize();
        cal = std::make_unique<cCalibration200>(device, *bench.rf, *hw, usb, record);
        (void)hw->InitAfterCalibration();
        // Drops the register writes of the start-up, so that an empty Writes() later proves that a
        // refused call touched no register.
        bench.Clear();
    }
    ~VnaRig() {
        cal.reset();
        hw.reset();
    }
    std::filesystem::path Eng(const std::string& name) const { return sandbox.engineering / name; }
    // Names are sorted because directory iteration has no defined order. The filter wants wd_ at
    // the very start, which leaves out Tempwd_vnaOnePortCC.bin.
    std::vector<std::string> EngFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sandbox.engineering)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("wd_", 0) == 0) names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    cal200test::Sandbox sandbox;
    rfbench::Bench bench{rfbench::LargerUnit(8)};
    VnaDevice device{sandbox.root};
    StampUsb usb;
    BridgeRecord record;
    std::unique_ptr<cHW200> hw;
    std::unique_ptr<cCalibration200> cal;
};

ReturnStatus Step(VnaRig& r, int test, double p1 = 0, double p2 = 0, double p3 = 0, double p4 = 0) {
    return r.cal->CAL_VNA_OnePort_GPTestStep(OXV_API::VNATestType{test}, p1, p2, p3, p4);
}

}  // namespace

// The first checks come before the rig because its constructor overwrites three of these values,
// and would hide what the library loaded.
TEST(Calibration200VnaSteps, ListsFromStartStopStepAndFromFiles) {
    // The tuning values as the library loads them (this test runs first in its process).
    EXPECT_EQ(GlobalVna_AcqNumSamples, 112000);
    EXPECT_EQ(GlobalVna_InitialAcquisitionDelayInUsec, 0);
    EXPECT_EQ(GlobalVna_WindowType, 0);
    EXPECT_EQ(GlobalVna_StdNumPts, -1);
    EXPECT_EQ(GlobalVna_DutNumPts, -1);
    VnaRig r;
    int n = 0;
    ASSERT_EQ(r.cal->CAL_VNA_OnePort_GetNumFreq_Test(true, n), 0);
    EXPECT_EQ(n, -1);  // no list made yet in this process

    // Rows hold start, stop, step and the expected list. In the first, 19 MHz is still below the
    // stop, so 22 MHz is added before the list ends; in the second, 20 MHz meets the stop and ends
    // it. A step of -5 asks for five copies of the start, even with a stop of 0.
    struct Case {
        double p1, p2, p3;
        std::vector<double> dut;
    } cases[] = {
        {10e6, 20e6, 3e6, {10e6, 13e6, 16e6, 19e6, 22e6}},  // one value beyond the stop
        {10e6, 20e6, 5e6, {10e6, 15e6, 20e6}},
        {1e9, 0, -5, {1e9, 1e9, 1e9, 1e9, 1e9}},             // negative step: copies
        {7.4e9, 7.7e9, 0.2e9, {7.4e9, 7.5e9}},               // last value lowered to the maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p1 + c.p3);
        ASSERT_EQ(Step(r, 0, c.p1, c.p2, c.p3), 0);
        EXPECT_EQ(cCalibration200::VnaTestDutList(), c.dut);
        EXPECT_EQ(GlobalVna_DutNumPts, static_cast<int>(c.dut.size()));
    }
    // The standard list gains the band-edge points: 10 to 30 MHz crosses the edge at 22.5 MHz.
    ASSERT_EQ(Step(r, 0, 10e6, 30e6, 5e6), 0);
    const std::vector<double> want = {10e6, 15e6, 20e6, 22499500, 22500000, 25e6, 30e6};
    EXPECT_EQ(cCalibration200::VnaTestStandardList(), want);
    ASSERT_EQ(r.cal->CAL_VNA_OnePort_GetNumFreq_Test(true, n), 0);
    EXPECT_EQ(n, 7);
    int count = 0;
    double* freqs = nullptr;
    ASSERT_EQ(r.cal->CAL_VNA_OnePort_GetCalFreqs(&count, &freqs), 0);
    // Ownership passes to the caller, so the unique_ptr takes the array before a failing assertion
    // can leave the test.
    const std::unique_ptr<double[]> owned(freqs);  // the caller's copy
    ASSERT_EQ(count, 7);
    EXPECT_EQ(freqs[3], 22499500);

    // Parameters that cannot make a list.
    const double nan = std::nan("");
    EXPECT_EQ(Step(r, 0, 10e6, 20e6, 0), 302);
    EXPECT_EQ(Step(r, 0, nan, 20e6, 1e6), 302);
    EXPECT_EQ(Step(r, 0, 0, 1e12, 1), 302);
    EXPECT_EQ(Step(r, 42), 302);

    // An exponent, a plain integer with a carriage return and an empty line must together yield
    // three values. File 9 has a line that is no number and is refused as a whole.
    std::ofstream(r.Eng("wd_vnaFreqList7.csv")) << "1e9\n2000000000\r\n\n2.5e9\n";
    std::ofstream(r.Eng("wd_vnaFreqList9.csv")) << "1e9\nabc\n";
    ASSERT_EQ(Step(r, 1, 7.2), 0);
    EXPECT_EQ(cCalibration200::VnaTestStandardList(), (std::vector<double>{1e9, 2e9, 2.5e9}));
    EXPECT_EQ(cCalibration200::VnaTestDutList(), (std::vector<double>{1e9, 2e9, 2.5e9}));
    EXPECT_EQ(Step(r, 1, 8), OXV_API::Status::kOpeningFile);
    EXPECT_EQ(Step(r, 1, 9), 302);
    EXPECT_EQ(Step(r, 1, 1e12), 302);
    EXPECT_EQ(cCalibration200::VnaTestDutList().size(), 3u);  // failures keep the lists
}

TEST(Calibration200VnaSteps, TuningValuesAndTheTemporaryConstantFile) {
    VnaRig r;
    ASSERT_EQ(Step(r, 30, 500, 2240, 2), 0);
    EXPECT_EQ(GlobalVna_InitialAcquisitionDelayInUsec, 500);
    EXPECT_EQ(GlobalVna_AcqNumSamples, 2240);
    EXPECT_EQ(GlobalVna_WindowType, 2);
    EXPECT_EQ(Step(r, 30, -1, 2240, 0), 302);
    EXPECT_EQ(Step(r, 30, 0, 0, 0), 302);
    EXPECT_EQ(Step(r, 30, 0, 100, 4), 302);
    // Still the 2 set above: the refused calls carried 0 and 4, so a value stored before the check
    // would show here.
    EXPECT_EQ(GlobalVna_WindowType, 2);
    DSPL::VecReal32 window;
    ASSERT_EQ(cCalibration200::ComputeAcqWindow(window, 64), 0);
    EXPECT_EQ(window.GetSize(), 64);
    ASSERT_EQ(Step(r, 30, 0, 112000, 0), 0);
    ASSERT_EQ(cCalibration200::ComputeAcqWindow(window, 64), 0);
    EXPECT_EQ(window.GetSize(), 0);

    ASSERT_EQ(Step(r, 1001), 0);
    EXPECT_TRUE(std::filesystem::exists(r.Eng("Tempwd_vnaOnePortCC.bin")));
    // An engineering directory that cannot take the file does not fail the step.
    DSPL::EngineeringDir::Set(r.sandbox.root / "missing" / "dir");
    EXPECT_EQ(Step(r, 1001), 0);
    DSPL::EngineeringDir::Set(r.sandbox.engineering);
}

TEST(Calibration200Vna, StreamingSweepStoresAStandardAndStopsOnAForeignFrequency) {
    VnaRig r;
    ASSERT_EQ(Step(r, 0, 100e6, 300e6, 100e6), 0);
    ASSERT_EQ(r.cal->CAL_VNA_OnePort_MeasureStandard(OXV_API::VNASrcPowerLevel{0}, STDID{1}), 0);
    EXPECT_EQ(r.device.started, (std::vector<double>{100e6, 200e6, 300e6}));
    EXPECT_EQ(r.device.cancels, 1);
    EXPECT_EQ(r.device.tuned.front(), 1e9);  // the set-up ends at 1 GHz
    DSPL::VecReal64 f, re, im, t;
    ASSERT_EQ(r.cal->CAL_VNA_OnePort_GetCalData(OXV_API::VNASrcPowerLevel{0}, STDID{1}, f, re, im, t), 0);
    ASSERT_EQ(re.GetSize(), 3);
    EXPECT_DOUBLE_EQ(re[2], 0.2);
    EXPECT_EQ(im[1], -0.2);
    EXPECT_EQ(t[0], 41.5);

    // The second point now comes back as 200000001 Hz instead of 200 MHz. One hertz is enough to
    // stop the sweep, and the cancel count going from 1 to 2 shows that the failing path ends the
    // acquisition as well.
    r.device.skewAt = 1;
    EXPECT_EQ(r.cal->CAL_VNA_OnePort_MeasureStandard(OXV_API::VNASrcPowerLevel{0}, STDID{2}), OXV_API::Status::kFailed);
    EXPECT_EQ(r.device.cancels, 2);
    EXPECT_EQ(r.cal->CAL_VNA_OnePort_MeasureStandard(OXV_API::VNASrcPowerLevel{2}, STDID{0}), 302);
    EXPECT_EQ(r.cal->CAL_VNA_OnePort_MeasureStandard(OXV_API::VNASrcPowerLevel{0}, STDID{3}), 302);
}

TEST(Calibration200Vna, SettlingDelayRecordLengthAndConfigurations) {
    cCalibration200::ResetVnaSettlingState();
    // Rows run in sequence, since the delay depends on the row before. The first call and a
    // changed low flag cost 10000 us, a repeat costs 0. Changing the output from 0 to 1 with low
    // false costs 10000, while the last row goes from 1 to 0 with low true and costs nothing. The
    // local name hides the Step function here.
    struct Step {
        bool low;
        int rfOutput;
        int delay;
    } steps[] = {{true, 0, 10000}, {true, 0, 0},     {false, 0, 10000}, {false, 0, 0},
                 {false, 1, 10000}, {true, 1, 10000}, {true, 0, 0}};
    for (const Step& s : steps) EXPECT_EQ(cCalibration200::VnaSettlingDelayUs(s.low, s.rfOutput), s.delay);
    // Without settling the record is 1300 us * 112 = 145600 samples; 10000 us of settling adds
    // 1120000, giving 1265600.
    EXPECT_EQ(cCalibration200::VnaReflectionRecordLength(2240, 10000, 0), 11300 * 112);
    // An odd 145601 is raised to 145602, which halves without remainder for the IQ record length.
    EXPECT_EQ(cCalibration200::VnaReflectionRecordLength(2240, 0, 1), 1300 * 112 + 2);  // made even

    VnaRig r;
    EXPECT_EQ(r.cal->VNA_OnePort_SetMeasurementConfiguration(4), 302);
    EXPECT_EQ(r.cal->VNA_OnePort_SetMeasurementConfiguration(-1), 302);
    EXPECT_TRUE(r.bench.Writes().empty());
    constexpr std::uint32_t kTgControlReg = 0x35;
    ASSERT_EQ(r.cal->VNA_OnePort_SetMeasurementConfiguration(3), 0);
    EXPECT_EQ((r.bench.Get(kTgControlReg) >> 8) & 3u, 2u);
    ASSERT_EQ(r.cal->VNA_OnePort_SetMeasurementConfiguration(2), 0);
    EXPECT_EQ((r.bench.Get(kTgControlReg) >> 8) & 3u, 0u);

    OXV_API::VNA_OnePortCal_HwConfig config{};
    ASSERT_EQ(r.cal->CAL_VNA_OnePort_GetHWConfiguration(config, OXV_API::VNASrcPowerLevel{1}), 0);
    EXPECT_EQ(config.ifSamplesPerFreq, 112000);
    EXPECT_EQ(config.acquisitionParameter, 40e6);
    EXPECT_EQ(config.tgOutputLevel, -30);
    EXPECT_EQ(config.referenceLevel, -44);
    EXPECT_EQ(r.cal->CAL_VNA_OnePort_GetHWConfiguration(config, OXV_API::VNASrcPowerLevel{2}), 302);
}

TEST(Calibration200Vna, ReflectionIsTheRatioOfTheTwoWindowsWithTheToneAdvanceRemoved) {
    VnaRig r;
    cCalibration200::ResetVnaSettlingState();
    const int n = 2240;
    // The generator's actual output can differ from the requested frequency, and the tone moves by
    // the same amount. With the nominal IF alone, the phase would be off by an angle that grows
    // with the distance between the windows.
    r.record.tone = r.hw->GetFreqSettings()->DigitalIFFreq + (r.hw->GetTgSettings()->OutputFreq -
                                                              r.hw->GetTgSettings()->RequestedFreq);
    const struct {
        std::complex<double> gamma;
    } cases[] = {{{-1.0 / 3.0, 0.0}}, {std::polar(0.5, 1.0)}, {std::polar(0.9, -2.5)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gamma.real());
        r.record.gamma = c.gamma;
        const std::uint64_t x = r.record.first + 1200000;  // after the settling delay
        // The windows start 2240 + 2240 + 77 = 4557 samples apart. A tone at a quarter of the
        // sampling rate would make 1139.25 cycles in that time, so a result with this advance left
        // in would be turned by 90 degrees.
        const std::uint64_t y = x + static_cast<std::uint64_t>(n) + 20 * 112 + 77;
        r.record.switchAt = y;
        r.usb.stamps = {static_cast<unsigned long>(x - 5), static_cast<unsigned long>(x), static_cast<unsigned long>(y),
                        static_cast<unsigned long>(y + n)};
        DSPL::VecReal32 window;
        double re = 0, im = 0;
        ASSERT_EQ(r.cal->VNA_OnePort_MeasureReflectionCoefficient(&re, &im, n, window), 0);
        EXPECT_NEAR(re, c.gamma.real(), 1e-3);
        EXPECT_NEAR(im, c.gamma.imag(), 1e-3);
    }
    // The first capture was sized for the settling delay; the IQ record is half of it.
    EXPECT_EQ(r.device.recordLengths.front(), 11300 * 112 / 2);

    // A mark before the first captured sample, or an overrange, fails the measurement.
    double re = 0, im = 0;
    DSPL::VecReal32 window;
    r.usb.stamps = {0, 10, 20};
    EXPECT_EQ(r.cal->VNA_OnePort_MeasureReflectionCoefficient(&re, &im, n, window), OXV_API::Status::kFailed);
    // Both marks now lie after index 1000, which leaves the overrange flag as the cause of the
    // failure. The expected 9000 is a status code, unrelated to the mark of the same value.
    r.usb.stamps = {0, 5000, 9000};
    r.device.overrange = true;
    EXPECT_EQ(r.cal->VNA_OnePort_MeasureReflectionCoefficient(&re, &im, n, window), 9000);
}

TEST(Calibration200VnaSteps, BridgeAmplitudeAndDutDumpsWriteOnlyTheirFiles) {
    VnaRig r;
    ASSERT_EQ(Step(r, 0, 100e6, 200e6, 100e6), 0);
    ASSERT_EQ(Step(r, 3000, 0, 1, 0), 0);
    EXPECT_EQ(r.EngFiles(), std::vector<std::string>{"wd_estAmpReference.csv"});
    std::ifstream in(r.Eng("wd_estAmpReference.csv"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 10), "100000000,");

    // A DUT measurement without calibration writes only the raw file.
    std::filesystem::remove(r.Eng("wd_estAmpReference.csv"));
    // Brings the sample count down to the 2240 that the window positions below assume.
    ASSERT_EQ(Step(r, 30, 0, 2240, 0), 0);
    const std::uint64_t x = r.record.first + 1200000;
    r.record.switchAt = x + 2240 + 2240;
    r.record.tone = r.hw->GetFreqSettings()->DigitalIFFreq;
    r.usb.stamps = {0, static_cast<unsigned long>(x), static_cast<unsigned long>(x + 2240 + 2240)};
    ASSERT_EQ(Step(r, 2000, 5), 0);
    EXPECT_EQ(r.EngFiles(), std::vector<std::string>{"wd_unRcDUT.csv"});
    std::ifstream dut(r.Eng("wd_unRcDUT.csv"));
    std::getline(dut, line);
    EXPECT_EQ(line, "%Freq, RC Real, RC Imag, Return Loss, Temp");
    int rows = 0;
    while (std::getline(dut, line)) ++rows;
    // One row for each of the two frequencies in the list, after the header already read.
    EXPECT_EQ(rows, 2);
}
