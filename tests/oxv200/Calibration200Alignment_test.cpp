// The larger series' calibration measurements on synthetic ADC records: the capture set-up
// (against a log of the RF-control writes), ADC capture status, peak power and headroom, the
// IF step and gain normalizations, the PRBS and HDR line measurements, and the alignment run
// with its restore steps and the normalization cache.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "acquisition/IQConsumerInterface.h"
#include "usb/USBControlBase.h"
#include "dspl/infra/Vector.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/calibration/Calibration200.h"
#include "oxv200/correction/NormCorrections200.h"
#include "shared/ConfigFile.h"
#include "support/Calib200Doubles.h"

using namespace cal200test;
using namespace OXV200_API;

namespace {

// The ADC rate behind the synthetic records. A quarter of it is 28 MHz, the digital IF at which
// tests place their tones.
constexpr double kFs = 112e6;

// The device object: tuning lands in the hardware double's frequency settings (the LF path
// below 20 MHz), runs and stops are counted, and the calls the measurements make are logged.
class MeasureDevice : public FlashDeviceObject {
public:
    // The hardware double is held by reference and written on every tuning, so it must outlive
    // this device.
    MeasureDevice(const std::filesystem::path& root, HWDouble& hw) : FlashDeviceObject(root), _hw(hw) {}

    ReturnStatus Run(OXV_API::RunStartMode) override {
        ++runs;
        // Every attempt is counted, failed ones included. From attempt number failRunAt on, all
        // runs fail: 10 lets nine through, and 0 never fails.
        if (failRunAt != 0 && runs >= failRunAt) return 303;
        return 0;
    }
    ReturnStatus Stop() override {
        ++stops;
        return 0;
    }
    // With `captureTakes`, the record of the last record length (two ADC samples a pair) comes
    // as long after the run as its samples take at `adcRate`: a wait shorter than that sees
    // none.
    ReturnStatus WaitForIQDataReady(int timeoutMs, bool* ready) override {
        waits.push_back(timeoutMs);
        // A record of n pairs is 2n ADC samples: 524288 pairs at 1 MHz take 1048.576 ms, so a 1000
        // ms wait would find no data.
        const double takesMs =
            captureTakes && !recordLengths.empty() ? 1000.0 * 2.0 * double(recordLengths.back()) / adcRate : 0.0;
        *ready = dataReady && double(timeoutMs) >= takesMs;
        // A wait that ran out still returns status 0. Only *ready tells, so the caller has to
        // check both.
        return 0;
    }
    // The value is recorded even when the status reports a failure, so iqBandwidth alone does not
    // show that the call succeeded.
    ReturnStatus SetIQBandwidth(double bw) override {
        iqBandwidth = bw;
        return failBandwidth;
    }
    ReturnStatus SetIQRecordLength(std::int64_t n) override {
        recordLengths.push_back(n);
        return 0;
    }
    ReturnStatus SetTriggerMode(OXV_API::TriggerMode mode) override {
        log.push_back("trigger " + std::to_string(mode));
        return 0;
    }
    ReturnStatus SetTriggerPositionPercent(double p) override {
        log.push_back("position " + std::to_string(int(p)));
        return 0;
    }
    // Tuning also updates the hardware double, because the synthetic sources look at hw.freq to
    // decide which tone to supply. The limit is strict: 10 MHz takes the LF path and 20 MHz does
    // not.
    ReturnStatus SetCenterFreq(double f, bool, double) override {
        centre = f;
        _hw.freq.CenterFreq = f;
        _hw.freq.TunedCenterFreq = f;
        _hw.freq.LFPath = f < 20e6 ? 1 : 0;
        return 0;
    }
    ReturnStatus GetCenterFreq(double* f) override {
        *f = centre;
        return 0;
    }
    ReturnStatus GetReferenceLevel(double* r) override {
        *r = refLevel;
        return 0;
    }
    // The log entry is made first and then the device is retuned, so after a restore both the log
    // and centre show the frequency passed in.
    ReturnStatus ResetCachedValues(double f, double r) override {
        log.push_back("reset " + std::to_string(f) + " " + std::to_string(r));
        SetCenterFreq(f, false, -1.0);
        return 0;
    }
    void SetBypassRefLevelBeforeRun(bool on) override { bypassRefLevel = on; }
    ReturnStatus CONFIG_GetFrequencyReferenceSource(OXV_API::FREQREF_SOURCE* s) override {
        *s = refSource;
        return 0;
    }
    ReturnStatus CONFIG_SetFrequencyReferenceSource(OXV_API::FREQREF_SOURCE s) override {
        // The request is logged before it can be refused, so a failed switch still appears in the
        // list. A refusal leaves refSource unchanged, and source 0 is accepted even with
        // failExternal set.
        refSourceWrites.push_back(s);
        if (s != 0 && failExternal) return 3906;
        refSource = s;
        return 0;
    }
    ReturnStatus GetAdcSamplingFreq(double& fs) const override {
        fs = adcRate;
        return 0;
    }

    int runs = 0;
    int stops = 0;
    int failRunAt = 0;
    bool dataReady = true;
    bool captureTakes = false;
    // Only the device side uses this rate. The tone builders keep to kFs, so a test that changes
    // it should not expect tones at their nominal frequencies.
    double adcRate = kFs;
    std::vector<int> waits;
    ReturnStatus failBandwidth = 0;
    double iqBandwidth = 0.0;
    std::vector<std::int64_t> recordLengths;
    std::vector<std::string> log;
    double centre = 1e9;
    double refLevel = -20.0;
    OXV_API::FREQREF_SOURCE refSource = 0;
    bool failExternal = false;
    std::vector<OXV_API::FREQREF_SOURCE> refSourceWrites;

private:
    HWDouble& _hw;
};

// Appends each level to a list owned by someone else, which must outlive the driver. Both
// overloads log the same way, and the second argument of the longer one is dropped.
class LogAtten : public OXV_API::iAttenuator {
public:
    explicit LogAtten(std::vector<double>& log) : _log(log) {}
    void SetAttenuation(double dB) override { _log.push_back(dB); }
    void SetAttenuation(double dB, unsigned char) override { _log.push_back(dB); }

private:
    std::vector<double>& _log;
};

class LogGain : public OXV_API::iGain {
public:
    explicit LogGain(std::vector<double>& log) : _log(log) {}
    void SetGain(double dB) override { _log.push_back(dB); }

private:
    std::vector<double>& _log;
};

// RF control: the front-end writes of the set-up in order, the drivers' settings, and the
// normalization source as the switches leave it.
class MeasureRF : public RFDouble {
public:
    // The front-end switches write text into one shared list, so a test can compare their order as
    // well as their values.
    void SetMFC10dBEnable(bool on, bool) override { log.push_back(std::string("MFC10dB=") + (on ? "1" : "0")); }
    void Set20dBAttenSelect(bool on) override { log.push_back(std::string("20dB=") + (on ? "1" : "0")); }
    void SetPreampSelect(bool on) override { log.push_back(std::string("PreampSelect=") + (on ? "1" : "0")); }
    void SetPreampEnable(bool on) override { log.push_back(std::string("PreampEnable=") + (on ? "1" : "0")); }
    void SetMFC20dBThruPreampPath(OXV_API::Mfc20dBThruPreampPath p) override {
        log.push_back("Mfc20dBPath=" + std::to_string(int(p)));
    }
    void SetMEAmpSelect(bool on) override { log.push_back(std::string("MEAmpSelect=") + (on ? "1" : "0")); }
    void SetMEAmpEnable(bool on) override { log.push_back(std::string("MEAmpEnable=") + (on ? "1" : "0")); }
    // The source switches are kept as plain state and not logged. Source() works out what they add
    // up to at the moment a capture asks.
    void SetNorm125MHzSelect(bool on) override { norm125 = on; }
    void SetNorm10MHzEnable(bool on) override { norm10 = on; }
    void SetPRBSEnable(bool on) override { prbs = on; }
    void SetPRBSHiResEnable(bool on) override { prbsHiRes = on; }
    void SetNrmSourceEnable(bool on) override { nrm = on; }
    bool GetMFCIFSW2SelectMFC() override { return mfcIfSw2; }
    void SetMFCIFSW2SelectMFC(bool on) override { mfcIfSw2 = on; }
    bool GetLO1OutMFCPathSelect() override { return lo1OutMfc; }
    void SetLO1OutMFCPathSelect(bool on) override { lo1OutMfc = on; }
    // The dump test expects to find this fixed temperature as 41.50, both in the heading and in
    // each row.
    double ReadTemp() override { return 41.5; }
    OXV_API::iAttenuator* getRFAttenuator() const override { return &rfAttenDriver; }
    OXV_API::iAttenuator* getMFCAttenuator() const override { return &mfcAttenDriver; }
    OXV_API::iAttenuator* getIFAttenuator() const override { return &ifAttenDriver; }
    OXV_API::iGain* getIFGain() const override { return &ifGainDriver; }

    // The normalization source configuration the switches select (-1: none of the table's).
    int Source() const {
        // The checks run in order and the first match wins, so with nrm and norm10 both on the
        // PRBS switches no longer matter. A bare nrm, with neither norm10 nor PRBS, falls through
        // to -1.
        if (!nrm && !prbs) return 0;
        if (nrm && norm10 && !norm125) return 1;
        if (nrm && norm10 && norm125) return 2;
        if (prbs && prbsHiRes) return 5;
        if (prbs) return 3;
        return -1;
    }

    std::vector<std::string> log;
    // One list per driver: the order within a driver is kept, but not the order between drivers or
    // relative to the text log.
    std::vector<double> rfAtten, mfcAtten, ifAtten, ifGain;
    bool norm125 = false, norm10 = false, prbs = false, prbsHiRes = false, nrm = false;
    // Both start on, and the alignment test expects to find them on again after the run.
    bool mfcIfSw2 = true, lo1OutMfc = true;

private:
    // Mutable because the getters above are const yet hand out pointers through which levels are
    // set. Each driver is bound to the list of its own kind.
    mutable LogAtten rfAttenDriver{rfAtten};
    mutable LogAtten mfcAttenDriver{mfcAtten};
    mutable LogAtten ifAttenDriver{ifAtten};
    mutable LogGain ifGainDriver{ifGain};
};

class NarrowHW : public HWDouble {
public:
    bool GetNarrowFilterSelect() override { return narrow; }
    void SetNarrowFilterSelect(bool on) override {
        narrow = on;
        narrowWrites.push_back(on);
    }
    bool narrow = false;
    std::vector<bool> narrowWrites;
};

// Supplies fixed identity strings without any USB traffic. The serial number is the one looked for
// in the dump heading.
class BareUsb : public OXV_API::cUSBControlBase {
public:
    std::wstring GetDeviceNomenclature(bool) override { return L"OXV230A"; }
    std::wstring GetSerialNumber() override { return L"B000123"; }
    std::wstring GetProduct() override { return L"OXV230A"; }
    void UpdateDeviceNomenclature() override {}
};

// The IQ-block consumer: each capture's samples come from `record`, its status word from `flags`.
class RecordIQ : public OXV_API::IQConsumerInterface {
public:
    ReturnStatus GetADCData(DSPL::VecReal32* samples, int length, float, std::uint64_t* stamp) override {
        ++captures;
        lengths.push_back(length);
        samples->Resize(length);
        // Samples are cleared first because the record builders add to what is there. Without
        // this, a reused buffer would carry the previous capture into the next, and with no record
        // set a capture reads as silence.
        for (int i = 0; i < length; ++i) (*samples)[i] = 0.0f;
        if (record) record(*samples);
        // A fixed stamp lets a test see that the value is passed all the way up. Callers that want
        // none pass null.
        if (stamp != nullptr) *stamp = 777;
        return 0;
    }
    ReturnStatus GetIQHeader(OXV_API::IQHeader* header) override {
        // Only the status word is filled in, and the other header fields stay as the caller left
        // them.
        header->acqFlags = flags;
        return 0;
    }
    ReturnStatus GetADCDataPower(double* dBm, DSPL::VecReal32* samples) override {
        double sum = 0.0;
        for (int i = 0; i < samples->GetSize(); ++i) sum += double((*samples)[i]) * (*samples)[i];
        *dBm = 10.0 * std::log10(sum / samples->GetSize() / 50.0 * 1000.0);
        return 0;
    }
    std::function<void(DSPL::VecReal32&)> record;
    std::uint16_t flags = 0;
    int captures = 0;
    std::vector<int> lengths;
};

// Peak voltage of a sine with the given power in 50 ohms: 0 dBm gives the square root of 0.1,
// about 0.316 V. The factor 2 turns mean square into peak square.
double AmplitudeFor(double dBm) { return std::sqrt(2.0 * 50.0 * std::pow(10.0, dBm / 10.0) / 1000.0); }

// The tone is added to the samples, so several calls build a multi-tone record. Phase starts at
// zero in each record, which makes repeated captures identical.
void AddTone(DSPL::VecReal32& x, double f, double dBm) {
    const double a = AmplitudeFor(dBm);
    for (int n = 0; n < x.GetSize(); ++n) x[n] += float(a * std::cos(2.0 * std::numbers::pi * f / kFs * n));
}

// A record whose mixing (increment `increment` rad per sample, accumulated) brings the periodic
// sequence `period` to baseband: x = Re(p e^(-j psi)), so x e^(j psi) = p/2 plus an image near
// half the sampling rate.
void AddMixedPeriodic(DSPL::VecReal32& x, const std::vector<std::complex<double>>& period, double increment,
                      double scale) {
    // The angle starts at zero in each record and is advanced after use, so sample k is rotated by
    // exactly k increments.
    double psi = 0.0;
    const std::size_t n = period.size();
    for (int k = 0; k < x.GetSize(); ++k) {
        // The index wraps, so one stored period fills a record of any length.
        const std::complex<double> v = period[std::size_t(k) % n] * std::polar(1.0, -psi);
        x[k] += float(scale * v.real());
        psi += increment;
    }
}

// One period of `length` samples holding line m (m = -L..L) with the complex value lines[m + L].
std::vector<std::complex<double>> PeriodFromLines(const std::vector<std::complex<double>>& lines, int length) {
    // Expects an odd number of lines, 2L + 1, with the centre line in the middle: 915 entries give
    // L = 457.
    const int L = int(lines.size() - 1) / 2;
    std::vector<std::complex<double>> p(static_cast<std::size_t>(length));
    for (int m = -L; m <= L; ++m) {
        const std::complex<double> step = std::polar(1.0, 2.0 * std::numbers::pi * m / length);
        std::complex<double> w = lines[std::size_t(m + L)];
        for (int n = 0; n < length; ++n) {
            // Each line is summed in as a phasor turned by one step per sample, which avoids a
            // sine and cosine for every line and sample.
            p[std::size_t(n)] += w;
            w *= step;
            // Repeated multiplication lets rounding errors grow, so every 1024 samples the phasor
            // is computed afresh. At n = 1023 it is set for the next sample, hence the n + 1.
            if ((n & 1023) == 1023) w = lines[std::size_t(m + L)] * std::polar(1.0, 2.0 * std::numbers::pi * m * (n + 1.0) / length);
        }
    }
    return p;
}

// Holds a complete set of doubles for one calibration object. Member order matters: device refers
// to hw, and cal is built from all the others, so it comes last and is destroyed first.
struct Rig {
    Sandbox sandbox;
    NarrowHW hw;
    MeasureDevice device{sandbox.root, hw};
    MeasureRF rf;
    BareUsb usb;
    RecordIQ iq;
    std::unique_ptr<cCalibration200> cal;
    Rig() {
        // The board version has to be in place before Rebuild, so that the calibration object is
        // constructed against a board 9.
        hw.limits.BoardVersion = 9;
        Rebuild();
    }
    // A new calibration object, as after a connect: it reads the constants from flash again.
    void Rebuild() {
        // The old object is destroyed before the new one is built. Assignment alone would
        // construct the new one first, leaving two attached to the same doubles for a while.
        cal.reset();
        cal = std::make_unique<cCalibration200>(device, rf, hw, usb, iq);
    }
};

// ---- set-up ----

TEST(Calibration200Setup, IfLevelsAndFrontEndPathFollowTheTuningAndSwitches) {
    struct Case {
        double centre;
        bool lfPath, force, atten20dB, preamp;
        double ifGain, ifAtten;  // expected
        int mfcPath;
        const char* meAmpSelect;
    };
    // The first two rows differ by 1 Hz: at exactly 25 MHz the attenuation becomes 31, while just
    // above it the requested 12 and 17 go through. The LF path and the force flag both lead to
    // -11.5 and 31. The path number is 0 with the preamp on, otherwise 1 without the 20 dB
    // attenuator and 2 with it.
    const Case cases[] = {
        {25e6, false, false, false, false, 12.0, 31.0, 1, "MEAmpSelect=0"},       // exactly 25 MHz: forced
        {25.000001e6, false, false, true, false, 12.0, 17.0, 2, "MEAmpSelect=0"},
        {10e6, true, false, true, true, -11.5, 31.0, 0, "MEAmpSelect=0"},          // LF path
        {112e6, false, true, false, true, -11.5, 31.0, 0, "MEAmpSelect=1"},        // forced IF defaults
    };
    for (const Case& c : cases) {
        // The logs only ever grow, so every row needs its own rig for the exact comparisons below
        // to hold.
        Rig r;
        r.hw.freq.CenterFreq = c.centre;
        r.hw.freq.LFPath = c.lfPath ? 1 : 0;
        // The 13 dB goes to both the RF and the MFC attenuator, 12 and 17 are the requested IF
        // gain and attenuation, and 8000 points are rounded up to 8192.
        ASSERT_EQ(r.cal->SetupHwForCalibration(40e6, 8000, true, c.atten20dB, c.preamp, false, 13.0, 12.0, 17.0,
                                               c.force),
                  0);
        const std::string preamp = c.preamp ? "1" : "0";
        const std::vector<std::string> expected = {"MFC10dB=1",
                                                   std::string("20dB=") + (c.atten20dB ? "1" : "0"),
                                                   "PreampSelect=" + preamp,
                                                   "PreampEnable=" + preamp,
                                                   "Mfc20dBPath=" + std::to_string(c.mfcPath),
                                                   c.meAmpSelect,
                                                   "MEAmpEnable=0"};
        // Comparing the whole list fixes the order and the number of writes, so an extra or
        // repeated switch write fails too.
        EXPECT_EQ(r.rf.log, expected) << c.centre;
        EXPECT_EQ(r.rf.rfAtten, std::vector<double>{13.0});
        EXPECT_EQ(r.rf.mfcAtten, std::vector<double>{13.0});
        EXPECT_EQ(r.rf.ifGain, std::vector<double>{c.ifGain}) << c.centre;
        EXPECT_EQ(r.rf.ifAtten, std::vector<double>{c.ifAtten}) << c.centre;
        EXPECT_EQ(r.device.iqBandwidth, 40e6);
        EXPECT_EQ(r.cal->AdcPoints(), 8192);
        EXPECT_EQ(r.device.log, (std::vector<std::string>{"trigger 0", "position 50"}));
    }
}

// A refused bandwidth must end the set-up before any front-end or level write, otherwise the
// hardware would be left half configured.
TEST(Calibration200Setup, FailedBandwidthChangesNothingElse) {
    Rig r;
    r.device.failBandwidth = 302;
    EXPECT_EQ(r.cal->SetupHwForCalibration(40e6, 1000, false, false, false, false, 10, 12, 17, false), 302);
    EXPECT_TRUE(r.rf.log.empty());
    EXPECT_TRUE(r.rf.ifAtten.empty());
    // This is the count a new object starts with. The 1000 requested here would have become 1024.
    EXPECT_EQ(r.cal->AdcPoints(), 8192);
}

TEST(Calibration200Setup, AdcPointCountIsAPowerOfTwoAndHalvesIntoTheRecordLength) {
    Rig r;
    EXPECT_EQ(r.cal->CalGP_SetAdcAveragePowerNumPoints(1000), 0);
    EXPECT_EQ(r.cal->AdcPoints(), 1024);
    // The record length counts pairs of two ADC samples, so 1024 points ask the device for 512.
    EXPECT_EQ(r.device.recordLengths, std::vector<std::int64_t>{512});
    // The smallest refused positive count is 1. At the top, 1 << 30 is still accepted in a later
    // test, while anything larger would round up to 2^31, which does not fit in an int.
    for (int bad : {1, 0, -5, (1 << 30) + 1, std::numeric_limits<int>::max()}) {
        EXPECT_EQ(r.cal->CalGP_SetAdcAveragePowerNumPoints(bad), 302);
        EXPECT_EQ(r.cal->AdcPoints(), 1024);
        // The count of requests stays at one, so a refused value is turned away before it reaches
        // the device.
        EXPECT_EQ(r.device.recordLengths.size(), 1u);
    }
}

// ---- capture and power ----

TEST(Calibration200Adc, CaptureStatusFromTheRecordAndTheDeviceIsAlwaysStopped) {
    struct Case {
        std::uint16_t flags;
        int loRevision;
        bool ready;
        ReturnStatus expected;
    };
    // Bit 0 gives 9000 whether or not bit 1 is also set, and 0x0004 gives 9001. 0x0800 counts only
    // at LO revision 1: the same word is a success at revision 0. A record that never became ready
    // gives 303.
    const Case cases[] = {
        {0x0000, 0, true, 0},    {0x0001, 0, true, 9000}, {0x0003, 0, true, 9000}, {0x0004, 0, true, 9001},
        {0x0800, 0, true, 0},    {0x0800, 1, true, 9001}, {0x000E, 1, true, 9001}, {0x0000, 0, false, 303},
    };
    for (const Case& c : cases) {
        Rig r;
        r.iq.flags = c.flags;
        r.hw.limits.LOHwRevision = c.loRevision;
        r.device.dataReady = c.ready;
        DSPL::VecReal32 samples;
        EXPECT_EQ(r.cal->CalGP_AcquireADcData(samples), c.expected) << c.flags << " rev " << c.loRevision;
        EXPECT_EQ(r.device.runs, 1);
        // Each run that started is stopped exactly once, also when the record is flagged or the
        // wait runs out. Otherwise the device would be left running for the next capture.
        EXPECT_EQ(r.device.stops, 1);
    }
    Rig r;
    r.device.failRunAt = 1;
    DSPL::VecReal32 samples;
    EXPECT_EQ(r.cal->CalGP_AcquireADcData(samples), 303);
    EXPECT_EQ(r.device.stops, 0);  // never started
    unsigned long stamp = 0;
    Rig s;
    EXPECT_EQ(s.cal->CalGP_AcquireIFSamples(samples, stamp), 0);
    // The stamp is the fixed value from the consumer double, so this shows it being passed through
    // unchanged.
    EXPECT_EQ(stamp, 777u);
    EXPECT_EQ(samples.GetSize(), 8192);
}

// A capture waits for its record as long as the capture itself takes, and the margin more: at a
// slow ADC clock (so that the captures last seconds without large records) every length from
// a millisecond to seconds is captured, and no wait is longer than the capture and the margin.
TEST(Calibration200Adc, TheCaptureWaitGrowsWithTheCapturesLength) {
    struct Case {
        int points;
        int marginMs;  // 0: the default margin
    };
    const Case cases[] = {{1 << 10, 0}, {1 << 20, 0}, {1 << 22, 0}, {1 << 22, 30000}, {1 << 10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, margin " << c.marginMs);
        Rig r;
        // At 1 MHz, 1 << 22 points take 4194.304 ms, far beyond the default margin. A wait made of
        // the margin alone would miss the record.
        r.device.adcRate = 1e6;
        r.device.captureTakes = true;
        // In the last row, 1024 points take 1.024 ms, so with a 5 ms margin the wait may be at
        // most 2 + 5 = 7 ms.
        if (c.marginMs != 0) r.cal->SetCaptureWaitMs(c.marginMs);
        const int margin = c.marginMs != 0 ? c.marginMs : 1000;
        ASSERT_EQ(r.cal->CalGP_SetAdcAveragePowerNumPoints(c.points), 0);
        DSPL::VecReal32 samples;
        // Success already proves the lower bound, because the double reports data only if the wait
        // covers the capture time. The check on waits[0] below adds the upper bound.
        EXPECT_EQ(r.cal->CalGP_AcquireADcData(samples), 0);
        EXPECT_EQ(samples.GetSize(), c.points);
        ASSERT_EQ(r.device.waits.size(), 1u);
        const double takesMs = 1000.0 * c.points / r.device.adcRate;
        EXPECT_LE(r.device.waits[0], std::ceil(takesMs) + margin) << "a wait beyond the capture and its margin";
        EXPECT_EQ(r.device.stops, 1);
    }
    // the longest capture the calibration takes, at the instrument's rate: seconds, still bounded
    Rig r;
    r.device.captureTakes = true;
    ASSERT_EQ(r.cal->CalGP_SetAdcAveragePowerNumPoints(1 << 30), 0);
    // Ending at the wait also keeps the test small, since fetching this record would mean a buffer
    // of 2^30 floats.
    r.device.dataReady = false;  // nothing comes: the wait ends, the capture is 303
    DSPL::VecReal32 samples;
    EXPECT_EQ(r.cal->CalGP_AcquireADcData(samples), 303);
    ASSERT_EQ(r.device.waits.size(), 1u);
    // 2^30 samples at 112 MHz last about 9587 ms, so the accepted wait lies between that and about
    // 10587 ms.
    EXPECT_GE(r.device.waits[0], 1000.0 * (1 << 30) / kFs);
    EXPECT_LE(r.device.waits[0], std::ceil(1000.0 * (1 << 30) / kFs) + 1000);
}

TEST(Calibration200Adc, PeakReadingCountFollowsTheFirstLevel) {
    // The limits belong to the stronger side: -10.0 still takes one reading and -10.01 takes two.
    // The count doubles for each further 10 dB down and stays at 32 below -50.
    const std::pair<double, int> table[] = {{0.0, 1},     {-10.0, 1},   {-10.01, 2}, {-20.0, 2},  {-20.5, 4},
                                            {-30.5, 8},   {-40.0, 8},   {-40.01, 16}, {-50.0, 16}, {-50.5, 32}, {-200.0, 32}};
    for (const auto& [level, readings] : table) EXPECT_EQ(cCalibration200::PeakReadingsFor(level), readings) << level;
}

TEST(Calibration200Adc, PeakPowerReadsTheToneAtTheDigitalIfAndAveragesByLevel) {
    const std::pair<double, int> levels[] = {{-5.0, 1}, {-15.0, 2}, {-45.0, 16}, {-55.0, 32}};
    for (const auto& [dBm, captures] : levels) {
        Rig r;
        r.hw.freq.CenterFreq = 1e9;
        r.iq.record = [dBm = dBm](DSPL::VecReal32& x) {
            AddTone(x, 28e6, dBm);
            // This tone is 20 dB stronger than the wanted one, so a search over the whole spectrum
            // would report dBm + 20.
            AddTone(x, 5e6, dBm + 20.0);  // outside the search window
        };
        float level = 0.0f;
        EXPECT_EQ(r.cal->CalGP_GetAdcPeakPower(&level), 0);
        EXPECT_NEAR(level, dBm, 0.05);
        // The count includes the first capture, whose level decides how many there are: -15 dBm
        // takes two in all, not two more.
        EXPECT_EQ(r.iq.captures, captures) << dBm;
    }
    // LF path: the tone at the tuned frequency itself.
    Rig r;
    // The path and frequency are set directly on the hardware double because nothing in this test
    // tunes through the device.
    r.hw.freq.LFPath = 1;
    r.hw.freq.CenterFreq = 10e6;
    r.iq.record = [](DSPL::VecReal32& x) {
        AddTone(x, 10e6, -8.0);
        // A stronger tone at the digital IF, which would win if the LF path were still searched
        // there.
        AddTone(x, 28e6, 0.0);
    };
    float level = 0.0f;
    EXPECT_EQ(r.cal->CalGP_GetAdcPeakPower(&level), 0);
    EXPECT_NEAR(level, -8.0, 0.05);
}

TEST(Calibration200Adc, NullOutputsMeasureNothing) {
    Rig r;
    EXPECT_EQ(r.cal->CalGP_GetAdcPeakPower(nullptr), 302);
    EXPECT_EQ(r.cal->CalGP_GetAdcAveragePowerRaw(nullptr, nullptr, nullptr), 302);
    // Both calls have to refuse their null outputs before starting a capture, not after it.
    EXPECT_EQ(r.device.runs, 0);
    // This reading has its own status for a missing output, unlike the 302 of the two above.
    EXPECT_EQ(r.cal->CalGP_GetAdcCwPower(nullptr), 9901);
}

// A first record flagged for overrange or unlock was fetched: it gives the level, reported with
// the failure and without further records. A run or wait that failed fetched nothing.
TEST(Calibration200Adc, AFailedFirstCaptureGivesItsLevelOnlyWhenItsRecordWasFetched) {
    struct Case {
        std::uint16_t flags;
        int failRunAt;
        bool dataReady;
        ReturnStatus expected;
        bool measured;
    };
    const Case cases[] = {
        {0x0001, 0, true, 9000, true},   // overrange
        {0x0004, 0, true, 9001, true},   // LO unlock
        {0, 1, true, 303, false},        // the run failed
        {0, 0, false, 303, false},       // no data in time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Rig r;
        r.hw.freq.CenterFreq = 1e9;
        r.iq.record = [](DSPL::VecReal32& x) { AddTone(x, 28e6, -45.0); };  // would take 16 records
        r.iq.flags = c.flags;
        r.device.failRunAt = c.failRunAt;
        r.device.dataReady = c.dataReady;
        // A value no measurement here would produce, so an output that was never written can be
        // recognised.
        float level = 123.0f;
        EXPECT_EQ(r.cal->CalGP_GetAdcPeakPower(&level), c.expected);
        if (c.measured) {
            EXPECT_NEAR(level, -45.0, 0.05);
            // At -45 dBm a clean reading would go on to 16 captures. One capture shows that the
            // failure ends the averaging.
            EXPECT_EQ(r.iq.captures, 1);
        } else {
            EXPECT_EQ(level, 123.0f);
        }
        EXPECT_EQ(r.device.runs, 1);
    }
}

TEST(Calibration200Adc, AveragePowerAndRawCodes) {
    Rig r;
    r.iq.record = [](DSPL::VecReal32& x) {
        // The two codes differ in sign and size, so swapping maximum and minimum or dropping the
        // sign would show. The scale is 32767 codes per unit.
        for (int i = 0; i < x.GetSize(); ++i) x[i] = (i % 2 ? 1000.0f : -2000.0f) / 32767.0f;
    };
    float power = 0.0f;
    int maxCode = 0, minCode = 0;
    EXPECT_EQ(r.cal->CalGP_GetAdcAveragePowerRaw(&power, &maxCode, &minCode), 0);
    EXPECT_EQ(maxCode, 1000);
    EXPECT_EQ(minCode, -2000);
    // The mean square is 2.5e6 / 32767^2, about 0.00233, which over 50 ohms comes to about -13.3
    // dBm.
    const double meanSquare = (1000.0 * 1000.0 + 2000.0 * 2000.0) / 2.0 / (32767.0 * 32767.0);
    EXPECT_NEAR(power, 10.0 * std::log10(meanSquare / 50.0 * 1000.0), 1e-3);
}

// The built-in source as the ADC sees it: the 112 MHz line at the digital IF, the 10 MHz line on
// the LF path, each only while the switches select it.
void SourceRecord(Rig& r, double level112, double level10) {
    // The lambda refers to the rig and reads switches and tuning at each capture, so one record
    // function follows a whole sequence of steps. The rig must outlive it.
    r.iq.record = [&r, level112, level10](DSPL::VecReal32& x) {
        const int source = r.rf.Source();
        const double f = r.hw.freq.CenterFreq;
        // Exact comparison is intended: even a slightly different tuning gets silence, which shows
        // up as a missing signal.
        if (source == 2 && f == 112e6) AddTone(x, 28e6, level112);
        if (source == 1 && f == 10e6) AddTone(x, 10e6, level10);
    };
}

TEST(Calibration200Adc, HeadroomIsStoredAndTooLittleSignalIsReported) {
    struct Case {
        double level112, level10;
        ReturnStatus expected;
    };
    const Case cases[] = {{-25.0, -30.0, 0}, {-65.0, -30.0, 3901}, {-25.0, -75.0, 3902}};
    for (const Case& c : cases) {
        Rig r;
        SourceRecord(r, c.level112, c.level10);
        EXPECT_EQ(r.cal->MeasureADCHeadroom(), c.expected);
        // A level of -25 dBm gives 10 + 25 - 20 = 15 dB. The -65 dBm row gives 55 dB, and that is
        // stored although the call returns 3901.
        EXPECT_NEAR(r.cal->Constants().GetADCHeadroom(false), 10.0 - c.level112 - 20.0, 0.05);
        EXPECT_NEAR(r.cal->Constants().GetADCHeadroom(true), 10.0 - c.level10 - 20.0, 0.05);
        EXPECT_EQ(r.rf.Source(), 0);
        EXPECT_FALSE(r.device.bypassRefLevel);
        EXPECT_EQ(r.iq.lengths.front(), 8192);
    }
    // A failed reading reads -999 dBm: the headroom is stored and the failure returned.
    Rig r;
    r.iq.flags = 0x0001;
    EXPECT_EQ(r.cal->MeasureADCHeadroom(), 9000);
    // 10 + 999 - 20 = 989 dB, an obviously impossible headroom that marks the failed reading.
    EXPECT_NEAR(r.cal->Constants().GetADCHeadroom(false), 10.0 + 999.0 - 20.0, 1e-9);
}

// ---- IF steps and gain ----

TEST(Calibration200Alignment, IfStepAttenuationFollowsTheHeadroom) {
    struct Case {
        double headroom;
        bool vga;
        double rfAtten;
    };
    // The expected RF attenuation is 12 less the headroom for the VGA and 21 less the headroom for
    // the attenuator, in whole dB from 0 to 31. So 12 - 4.5 = 7.5 becomes 8, 12 - 20 is held at 0,
    // and 12 + 30 is held at 31.
    const Case cases[] = {{0.0, true, 12.0}, {0.0, false, 21.0}, {20.0, true, 0.0}, {20.0, false, 1.0},
                          {-30.0, true, 31.0}, {4.5, true, 8.0}};
    for (const Case& c : cases) {
        Rig r;
        r.cal->Constants().SetADCHeadroomRFPath(c.headroom);
        SourceRecord(r, -20.0, -20.0);
        DSPL::VecReal32 levels;
        EXPECT_EQ(c.vga ? r.cal->CalRFSPIFVgaNorm_Measure(levels) : r.cal->CalRFSPIFAttenNorm_Measure(levels), 0);
        ASSERT_EQ(levels.GetSize(), 32);
        EXPECT_EQ(r.rf.rfAtten.front(), c.rfAtten) << c.headroom;
        // The synthetic source ignores gain and attenuation, so every step reads -20 dBm. What is
        // left is a fixed offset, giving -27 for the VGA and -34 for the attenuator.
        EXPECT_NEAR(levels[5], -20.0 - (c.vga ? 7.0 : 14.0), 0.05);
        // Every setting gets its own IF level: the VGA its gain, the attenuator its attenuation.
        ASSERT_EQ(r.rf.ifGain.size(), 32u);
        // The 32 VGA steps run from -11 to 20 dB and the attenuator steps from 0 to 31 dB, so the
        // last entry shows whether the whole range was covered.
        EXPECT_EQ(c.vga ? r.rf.ifGain[31] : r.rf.ifAtten[31], c.vga ? 20.0 : 31.0);
        // The element not being stepped stays at its normal level: 17 dB attenuation during the
        // VGA run, 12 dB gain during the attenuator run.
        EXPECT_EQ(c.vga ? r.rf.ifAtten[0] : r.rf.ifGain[0], c.vga ? 17.0 : 12.0);
        EXPECT_EQ(r.rf.Source(), 0);
    }
}

TEST(Calibration200Alignment, IfStepNormalizeStoresOnlyAWholeMeasurement) {
    Rig r;
    SourceRecord(r, -20.0, -20.0);
    EXPECT_EQ(r.cal->CalRFSPIFVgaNorm_Normalize(), 0);
    EXPECT_NEAR(r.cal->Constants().IFVGA().Readings()[3], -27.0, 0.05);

    // A capture failing part-way: the first failure is returned, the constant keeps its data.
    Rig f;
    SourceRecord(f, -20.0, -20.0);
    // Nine captures succeed before the tenth fails, so there are partial results that could be
    // stored by mistake.
    f.device.failRunAt = 10;
    EXPECT_EQ(f.cal->CalRFSPIFAttenNorm_Normalize(), 303);
    EXPECT_EQ(f.cal->Constants().IFAtten().Readings()[3], 0.0f);

    // A record asking for no readings has no level.
    Rig z;
    auto settings = z.cal->Constants().IFVGA().GetCalibSettings();
    // With zero readings there would be nothing to average, so the request is refused with 302
    // before any run starts.
    settings.ReadingsPerStep = 0;
    z.cal->Constants().IFVGA().SetCalibSettings(settings);
    EXPECT_EQ(z.cal->CalRFSPIFVgaNorm_Calibrate(), 302);
    EXPECT_EQ(z.device.runs, 0);
}

TEST(Calibration200Alignment, GainNormalizationSelectsTheSourceByFrequencyAndStoresBothRows) {
    Rig r;
    SourceRecord(r, -8.0, -9.0);
    EXPECT_EQ(r.cal->CalRFSPGainNorm200_Normalize(), 0);
    EXPECT_STREQ(r.cal->PlotTitle(), "config=1,cf=112000000.000000");
    RFPathGainNormCalibConstant& c = r.cal->Constants().RFPathGainNorm();
    for (bool preamp : {false, true}) {
        // The preamp setting chooses which row GetNormData returns. The source does not react to
        // the preamp, so both rows must hold the same two levels.
        c.SetPreamp(preamp);
        std::int32_t count = 0;
        float* levels = nullptr;
        ASSERT_EQ(c.GetNormData(&count, &levels), 0);
        ASSERT_EQ(count, 2);
        // Entry 0 belongs to 10 MHz and entry 1 to 112 MHz, so a swapped order would be off by 1
        // dB, well beyond the tolerance.
        EXPECT_NEAR(levels[0], -9.0, 0.05);
        EXPECT_NEAR(levels[1], -8.0, 0.05);
    }
    EXPECT_EQ(r.rf.Source(), 0);

    // A frequency that is neither source line is measured with the source off: nothing there.
    Rig o;
    SourceRecord(o, -8.0, -9.0);
    auto settings = o.cal->Constants().RFPathGainNorm().GetCalibSettings();
    // 113 MHz matches neither source line, so its record stays all zero. The 10 MHz entry remains
    // as a check that the measurement itself still works.
    settings.NormFreqs = {10e6, 113e6};
    settings.Readings = 1;
    settings.ADCPoints = 8192;
    o.cal->Constants().RFPathGainNorm().SetCalibSettings(settings);
    DSPL::VecReal32 levels;
    EXPECT_EQ(o.cal->CalRFSPGainNorm200_Measure(false, levels), 0);
    EXPECT_NEAR(levels[0], -9.0, 0.05);
    EXPECT_LT(levels[1], -150.0f);
}

// A missing file reads as an empty string, so a test that a text is absent means something only
// next to one that finds another text present.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Calibration200Alignment, DumpsGoToTheEngineeringDirectoryWhenTheConfigurationFileAsks) {
    Rig r;
    SourceRecord(r, -8.0, -9.0);
    const std::filesystem::path eng = r.sandbox.engineering;
    EXPECT_EQ(r.cal->CalRFSPGainNorm200_Normalize(), 0);
    EXPECT_FALSE(std::filesystem::exists(eng / "wd_gainNorm.txt"));  // not asked for

    OXV_API::ConfigFile config(r.hw, r.rf);
    config.Enable(true);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the configuration is read. This single key turns on all three dumps checked below.
    std::ofstream(config.FilePath()) << "DUMPGAINNORM\n";
    ASSERT_EQ(config.ReadHwConfigFile(), 1);
    ASSERT_EQ(r.cal->CalRFSPGainNorm200_Normalize(), 0);
    ASSERT_EQ(r.cal->CalRFSPIFVgaNorm_Normalize(), 0);
    // Flagging overrange from here on makes the attenuator normalization fail, so its dump must
    // hold an error line in place of results.
    r.iq.flags = 0x0001;
    EXPECT_EQ(r.cal->CalRFSPIFAttenNorm_Normalize(), 9000);

    const std::string gain = ReadText(eng / "wd_gainNorm.txt");
    EXPECT_NE(gain.find("\nB000123\n41.50 degC\n FREQ(MHz)    PA OFF (dB)     PA ON (dB)    degC\n"),
              std::string::npos);
    // Fixed columns: MHz in 5, the two levels in 17 and 15, the temperature in 12.
    for (const auto& [mhz, level] : {std::pair{"   10", -9.0}, std::pair{"  112", -8.0}}) {
        // The leading newline ties the search to the start of a row, so the same digits elsewhere
        // in the dump cannot match.
        const std::size_t at = gain.find(std::string("\n") + mhz + " ");
        ASSERT_NE(at, std::string::npos) << gain;
        const std::string line = gain.substr(at + 1, gain.find('\n', at + 1) - at - 1);
        // The four widths add up to 49. The slices below start at 5, 22 and 37, the running sums
        // of those widths.
        ASSERT_EQ(line.size(), 5u + 17u + 15u + 12u) << line;
        EXPECT_NEAR(std::stod(line.substr(5, 17)), level, 0.01);
        EXPECT_NEAR(std::stod(line.substr(22, 15)), level, 0.01);
        EXPECT_EQ(line.substr(37), "       41.50");
    }
    const std::string vga = ReadText(eng / "wd_ifVgaNorm.txt");
    EXPECT_NE(vga.find("VGA: -11:   Relative to 12 setting:"), std::string::npos);
    // Every setting reads the same source level: 0 dB relative to the 12 dB setting.
    EXPECT_NE(vga.find("VGA: 12:   Relative to 12 setting:   0.000 dB    Delta prior:"), std::string::npos) << vga;
    EXPECT_NE(vga.find("VGA: 20:"), std::string::npos);
    const std::string atten = ReadText(eng / "wd_ifAttenNorm.txt");
    EXPECT_NE(atten.find("\nERROR! "), std::string::npos);
    EXPECT_EQ(atten.find("IF Atten: "), std::string::npos);

    // A later run appends; a dump past its 1,000,000-byte limit starts anew.
    r.iq.flags = 0;
    // Each dump writes the column heading once, so the number of headings is the number of dumps
    // in the file.
    const auto headers = [](const std::string& text) {
        const std::string key = " FREQ(MHz)";
        std::size_t n = 0;
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
        return n;
    };
    ASSERT_EQ(r.cal->CalRFSPGainNorm200_Normalize(), 0);
    EXPECT_EQ(headers(ReadText(eng / "wd_gainNorm.txt")), 2u);
    // One byte more than the limit. Opening without append replaces the earlier dumps, so finding
    // any x afterwards would mean the old content had survived.
    std::ofstream(eng / "wd_gainNorm.txt") << std::string(1000001, 'x');
    ASSERT_EQ(r.cal->CalRFSPGainNorm200_Normalize(), 0);
    const std::string anew = ReadText(eng / "wd_gainNorm.txt");
    EXPECT_EQ(headers(anew), 1u);
    EXPECT_EQ(anew.find('x'), std::string::npos);
}

// ---- PRBS lines ----

// Lines of a known response: magnitude falling away from the centre, a quadratic phase.
std::vector<std::complex<double>> KnownLines(int L) {
    std::vector<std::complex<double>> lines;
    for (int m = -L; m <= L; ++m) {
        // The magnitude falls from 1 at the centre to 1/1.5 at the edges, about -3.5 dB.
        const double mag = 1.0 / (1.0 + 0.5 * (double(m) / L) * (double(m) / L));
        // The phase grows to 0.9 rad at the edges. It stays below pi, so the test can compare it
        // with std::arg without unwrapping.
        lines.push_back(std::polar(mag, 0.3 * double(m) / L * double(m) / L * 3.0));
    }
    return lines;
}

TEST(Calibration200Prbs, LinesAroundTheCentreRelativeToTheCentreLine) {
    for (bool highSide : {false, true}) {
        Rig r;
        r.hw.freq.LO1HighSide = highSide ? 1 : 0;
        const int N = 2047, L = 457;
        const double df = 112e6 / N;
        // No PRBS line falls exactly on 43 MHz. The next one up is number 786 at about 43.005374
        // MHz, so u is about 5374 Hz.
        const double u = df * std::ceil(43e6 / df) - 43e6;
        // The chosen centre line lands u above the digital IF, so mixing with this frequency
        // brings it exactly to zero.
        const double fMix = 0.25 * kFs + u;
        const auto lines = KnownLines(L);
        const auto period = PeriodFromLines(lines, N);
        // With LO1 on the high side the spectrum is mirrored. The rotation changes sign, and so
        // does the expected offset of the frequency grid from 43 MHz.
        const double increment = (highSide ? -1.0 : 1.0) * 2.0 * std::numbers::pi * fMix / kFs;
        r.iq.record = [&](DSPL::VecReal32& x) { AddMixedPeriodic(x, period, increment, 1e-3); };
        DSPL::VecReal64 f;
        DSPL::VecReal32 mag, phase;
        // Starts as the opposite of the expected answer, so the check below passes only if the
        // output is really written.
        bool lo1HighSide = !highSide;
        ASSERT_EQ(r.cal->CalPRBSNorm200_Measure(43e6, f, mag, phase, lo1HighSide), 0);
        EXPECT_EQ(lo1HighSide, highSide);
        ASSERT_EQ(f.GetSize(), 915);
        EXPECT_NEAR(f[457], highSide ? -u : u, 1e-6);
        EXPECT_NEAR(f[458] - f[457], df, 1e-6);
        EXPECT_NEAR(f[0], -457 * df + (highSide ? -u : u), 1e-6);
        // The centre line by construction; the others within what the ADC image near half the
        // sampling rate leaks into them.
        EXPECT_NEAR(mag[457], 0.0, 1e-6);
        EXPECT_NEAR(phase[457], 0.0, 0.003);
        for (int i : {0, 100, 400, 456, 458, 700, 914}) {
            EXPECT_NEAR(mag[i], 20.0 * std::log10(std::abs(lines[std::size_t(i)])), 0.05) << i;
            EXPECT_NEAR(phase[i], std::arg(lines[std::size_t(i)]), 0.01) << i;
        }
        // 409400 samples are exactly 200 periods of 2047, so each line completes whole cycles and
        // does not spread into its neighbours.
        EXPECT_EQ(r.iq.lengths.back(), 409400);
        EXPECT_EQ(r.cal->AdcPoints(), 524288);  // the capture length was only borrowed
        EXPECT_FALSE(r.device.bypassRefLevel);
        // A single entry shows that a clean record is accepted at the first attempt, without
        // stepping the attenuation.
        EXPECT_EQ(r.rf.ifAtten, std::vector<double>{24.0});
    }
}

TEST(Calibration200Prbs, OverrangeStepsTheIfThenTheRfAttenuation) {
    Rig r;
    r.iq.flags = 0x0001;
    DSPL::VecReal64 f;
    DSPL::VecReal32 mag, phase;
    bool side = false;
    EXPECT_EQ(r.cal->CalPRBSNorm200_Measure(43e6, f, mag, phase, side), 9000);
    // Each retry asks for 3 dB more. The IF goes 24, 27, 30 and then stops at 31, and from that
    // same fourth attempt on the RF attenuation takes over with 18, 21 and 24. The sixth overrange
    // ends the measurement.
    EXPECT_EQ(r.rf.ifAtten, (std::vector<double>{24, 27, 30, 31, 31, 31}));
    EXPECT_EQ(r.rf.rfAtten, (std::vector<double>{15, 15, 15, 18, 21, 24}));
    EXPECT_EQ(r.rf.ifGain, (std::vector<double>(6, 12.0)));
    EXPECT_EQ(r.device.runs, 6);
    // Each of the six attempts is stopped, so a retry never starts on a device that is still
    // running.
    EXPECT_EQ(r.device.stops, 6);
    EXPECT_FALSE(r.device.bypassRefLevel);

    // Board 10 and above: the high-gain levels with the 20 dB attenuator.
    Rig b;
    // The version is changed after the rig was built, so the levels expected here depend on it
    // being looked up when the measurement runs.
    b.hw.limits.BoardVersion = 10;
    b.iq.flags = 0x0004;  // an unlock ends the measurement at once
    EXPECT_EQ(b.cal->CalPRBSNorm200_Measure(43e6, f, mag, phase, side), 9001);
    EXPECT_EQ(b.rf.ifAtten, std::vector<double>{10.0});
    EXPECT_EQ(b.rf.ifGain, std::vector<double>{20.0});
    EXPECT_EQ(b.rf.rfAtten, std::vector<double>{10.0});
    // Index 1 is the second front-end write of the set-up, directly after the MFC 10 dB switch.
    EXPECT_EQ(b.rf.log[1], "20dB=1");
}

// The HDR source as the ADC sees it, with the ideal response of the HDR PRBS on its lines.
void HdrRecord(Rig& r) {
    // At 112 MHz, 32766 samples make one period, which gives a line spacing of 56e6 / 16383, about
    // 3418 Hz. 293 lines on each side of the centre make 587.
    const int N2 = 2 * 16383, L = 293;
    const double df = 56e6 / 16383;
    // The first line at or above 23 MHz is number 6729, about 916 Hz higher, and it serves as the
    // centre line.
    const double first = df * std::ceil(23e6 / df);
    const double fMix = 0.25 * kFs + first - 23e6;
    DSPL::VecReal64 idealF, idealMag, idealPhase;
    HDRNormCorrection().GetIdealRef(idealF, idealMag, idealPhase);
    // Finds the entry of the ideal grid that matches the centre line. The 1 Hz tolerance absorbs
    // rounding and is far smaller than the line spacing. The 293 entries on both sides of z must
    // exist too.
    int z = 0;
    while (idealF[z] - first < -1.0) ++z;
    std::vector<std::complex<double>> lines;
    for (int m = -L; m <= L; ++m) {
        // On top of the ideal response goes a constant phase of 0.7 rad and a slope of 1e-4 rad
        // per line. The slope alone reaches 0.029 rad at the edge, above the 0.01 tolerance of the
        // test, so both must be removed by the measurement.
        lines.push_back(std::polar(std::pow(10.0, idealMag[z + m] / 20.0), idealPhase[z + m] + 1e-4 * m + 0.7));
    }
    // Shared ownership keeps the period alive after this function returns, and copies of the
    // record function use the same data.
    auto period = std::make_shared<std::vector<std::complex<double>>>(PeriodFromLines(lines, N2));
    const double increment = -2.0 * std::numbers::pi * fMix / kFs;
    r.iq.record = [&r, period, increment](DSPL::VecReal32& x) {
        // The signal appears only with the HDR source on and the narrow filter selected. A
        // measurement that forgets either one gets silence and finds no centre line.
        if (r.rf.Source() == 5 && r.hw.narrow) AddMixedPeriodic(x, *period, increment, 1e-4);
    };
}

TEST(Calibration200Prbs, HdrResponseIsTheMeasurementLessTheIdealSource) {
    Rig r;
    // Selected beforehand so that the later check shows the filter being switched off, not merely
    // left as it was.
    r.hw.narrow = true;
    HdrRecord(r);
    EXPECT_EQ(r.cal->NormHDR_PRBS200_Run(), 0);
    DSPL::VecReal64 f, mag, phase;
    ASSERT_TRUE(r.cal->HDRNorm().GetNormData(f, mag, phase));
    ASSERT_EQ(f.GetSize(), 587);
    const double df = 56e6 / 16383;
    EXPECT_NEAR(f[1] - f[0], df, 1e-6);
    EXPECT_NEAR(f[293], df * std::ceil(23e6 / df) - 23e6, 1e-6);
    // Relative to the centre line and less the ideal source: what is left is the ideal source's
    // own level at the centre line, the same on every line.
    DSPL::VecReal64 idealF, idealMag, idealPhase;
    HDRNormCorrection().GetIdealRef(idealF, idealMag, idealPhase);
    int z = 0;
    while (idealF[z] < df * std::ceil(23e6 / df) - 1.0) ++z;
    for (int i = 0; i < 587; ++i) {
        ASSERT_NEAR(mag[i], -idealMag[z], 0.1) << i;
        ASSERT_NEAR(phase[i], 0.0, 0.01) << i;
    }
    // 3276600 samples are 100 full periods of 32766, again a whole number so that the lines stay
    // separate.
    EXPECT_EQ(r.iq.lengths.back(), 3276600);
    EXPECT_FALSE(r.hw.narrow);  // deselected, whatever it was
    EXPECT_TRUE(r.cal->Engine(4).IsHDRNormalizationAvailable());
    EXPECT_EQ(r.rf.Source(), 0);
}

TEST(Calibration200Prbs, FailedMeasurementsKeepThePreviousNormalization) {
    Rig r;
    // A small, recognisable normalization of three points. Any new result would have 587, so the
    // size alone tells which one is held.
    DSPL::VecReal64 f(3), m(3), p(3);
    for (int i = 0; i < 3; ++i) {
        f[i] = i;
        m[i] = 2.0 * i;
        p[i] = 0.1;
    }
    r.cal->HDRNorm().SetNormData(f, m, p);
    r.device.failRunAt = 1;
    EXPECT_EQ(r.cal->NormHDR_PRBS200_Run(), 303);
    DSPL::VecReal64 f2, m2, p2;
    ASSERT_TRUE(r.cal->HDRNorm().GetNormData(f2, m2, p2));
    EXPECT_EQ(m2.GetSize(), 3);
    EXPECT_EQ(m2[2], 4.0);
    // The data was put straight into the HDR store, and the failed run must not pass it on to the
    // engine either.
    EXPECT_FALSE(r.cal->Engine(4).IsHDRNormalizationAvailable());
    EXPECT_FALSE(r.hw.narrow);

    // Without a usable PRBS constant the PRBS step does nothing.
    EXPECT_EQ(r.cal->CalPRBSNorm200_Normalize(), 0);
    // The only run so far is the failed HDR one, so the PRBS step returned 0 without starting a
    // capture.
    EXPECT_EQ(r.device.runs, 1);
    // The factory steps report the failure and store nothing.
    EXPECT_EQ(r.cal->CalPRBSNorm200_Calibrate(), 303);
    EXPECT_FALSE(r.cal->Constants().PRBSNorm().Valid());
}

// A factory PRBS normalization in flash, so the alignment re-measures it.
void StoreFactoryPrbs(Rig& r) {
    // Written through a separate constant object and then picked up by Rebuild, because the
    // calibration reads flash when it is constructed.
    PRBSNormCalibConstant c(r.device, r.hw);
    DSPL::VecReal32 v;
    v.Set(0.0f, 915);
    // A flat response, 915 zeros for both magnitude and phase, on the grid that the 2047-bit
    // sequence gives around 43 MHz.
    ASSERT_EQ(c.SetCalibData(0, v, v, 43e6, -457 * 112e6 / 2047, 112e6 / 2047, 0.0, false), 0);
    ASSERT_EQ(c.FlashWrite(), 0);
    r.Rebuild();
    // A failed ASSERT leaves only this helper and not the calling test, which would go on without
    // a reference.
    ASSERT_TRUE(r.cal->IFNorm(0).ReferenceSet());
}

TEST(Calibration200Prbs, AlignmentStepUpdatesTheIfNormalizationOnlyFromAWholeMeasurement) {
    Rig r;
    StoreFactoryPrbs(r);
    const int N = 2047;
    const double df = 112e6 / N;
    const double fMix = 0.25 * kFs + df * std::ceil(43e6 / df) - 43e6;
    const auto period = PeriodFromLines(KnownLines(457), N);
    const double increment = 2.0 * std::numbers::pi * fMix / kFs;
    r.iq.record = [&](DSPL::VecReal32& x) {
        // Only source 3, the PRBS without its high-resolution switch, supplies these lines. Any
        // other switch setting reads as silence.
        if (r.rf.Source() == 3) AddMixedPeriodic(x, period, increment, 1e-3);
    };
    EXPECT_EQ(r.cal->CalPRBSNorm200_Normalize(), 0);
    EXPECT_TRUE(r.cal->IFNorm(0).DataValid());
    EXPECT_TRUE(r.cal->Engine(0).IsChannelResponseNormalizationAvailable());
    // One measurement has to reach both engine 0 and engine 1. Updating only one would leave the
    // two with different corrections.
    EXPECT_TRUE(r.cal->Engine(1).IsChannelResponseNormalizationAvailable());
    EXPECT_EQ(r.rf.Source(), 0);
    // The factory step stores the grid it measured.
    EXPECT_EQ(r.cal->CalPRBSNorm200_Calibrate(), 0);
    const NormRecord& stored = r.cal->Constants().PRBSNorm().Records().Record(0);
    EXPECT_NEAR(stored.spacing, df, 1e-6);
    // 457 spacings below the centre line, which itself lies about 5374 Hz above 43 MHz, so the
    // grid starts near -25.0 MHz.
    EXPECT_NEAR(stored.start, -457 * df + df * std::ceil(43e6 / df) - 43e6, 1e-6);
    EXPECT_EQ(stored.centre, 43e6);

    // Without the source there is no centre line: the measurement fails and nothing changes.
    Rig f;
    StoreFactoryPrbs(f);
    // No record function is set, so the capture itself succeeds with zeros and the failure comes
    // from the missing centre line.
    EXPECT_EQ(f.cal->CalPRBSNorm200_Normalize(), 3008);
    EXPECT_FALSE(f.cal->IFNorm(0).DataValid());
    EXPECT_FALSE(f.cal->Engine(0).IsChannelResponseNormalizationAvailable());
    EXPECT_EQ(f.rf.Source(), 0);
}

// ---- the alignment run ----

TEST(Calibration200Alignment, RunMeasuresEverythingRestoresTheStateAndCachesOnlyOnSuccess) {
    struct Case {
        bool failExternal;
        ReturnStatus expected;
    };
    for (const Case c : {Case{false, 0}, Case{true, 3906}}) {
        Rig r;
        SourceRecord(r, -5.0, -8.0);
        // The first record function is copied out because HdrRecord replaces it. The two can then
        // simply be added, since the switches select one source at a time.
        auto sources = r.iq.record;
        HdrRecord(r);
        auto hdr = r.iq.record;
        r.iq.record = [sources, hdr](DSPL::VecReal32& x) {
            sources(x);
            hdr(x);
        };
        // A non-zero source, so the run has to switch to 0 and back again. In the second row it is
        // the way back that is refused.
        r.device.refSource = 1;
        r.device.failExternal = c.failExternal;
        r.device.centre = 2.4e9;
        r.device.refLevel = -17.0;
        r.hw.narrow = true;

        EXPECT_EQ(r.cal->RunAlignment(), c.expected);
        EXPECT_EQ(r.device.refSourceWrites, (std::vector<OXV_API::FREQREF_SOURCE>{0, 1}));
        // The measurements succeed in both rows, yet a refused restore is enough to keep the cache
        // from being written.
        EXPECT_EQ(std::filesystem::exists(r.cal->NormCache().FilePath()), !c.failExternal);
        // The restore has to be the last entry in the log, because any later tuning would undo it.
        // The values are those set before the run.
        EXPECT_EQ(r.device.log.back(), "reset " + std::to_string(2.4e9) + " " + std::to_string(-17.0));
        // The HDR step by itself leaves the filter off, so the run as a whole has to put the
        // earlier selection back.
        EXPECT_TRUE(r.hw.narrow);
        EXPECT_TRUE(r.rf.mfcIfSw2);
        EXPECT_TRUE(r.rf.lo1OutMfc);
        EXPECT_FALSE(r.device.bypassRefLevel);
        // The source level is -5 dBm, which gives 10 + 5 - 20 = -5 dB. A negative headroom is
        // stored like any other.
        EXPECT_NEAR(r.cal->Constants().GetADCHeadroom(false), 10.0 + 5.0 - 20.0, 0.05);
        EXPECT_TRUE(r.cal->HDRNorm().DataSet());
    }
}

TEST(Calibration200Alignment, AFailingStepAbortsNothingAndWritesNoCache) {
    Rig r;
    SourceRecord(r, -5.0, -8.0);  // no HDR source: its measurement has no centre line
    r.device.refSource = 2;
    EXPECT_EQ(r.cal->RunAlignment(), 3008);
    // The reference source is switched back to 2 even though a step failed, so a failing alignment
    // does not leave the device on source 0.
    EXPECT_EQ(r.device.refSourceWrites, (std::vector<OXV_API::FREQREF_SOURCE>{0, 2}));
    EXPECT_FALSE(std::filesystem::exists(r.cal->NormCache().FilePath()));
    EXPECT_FALSE(r.cal->HDRNorm().DataSet());
    // The steps before it still stored their results.
    EXPECT_NEAR(r.cal->Constants().IFVGA().Readings()[3], -5.0 - 7.0, 0.05);
}

}  // namespace
