// The compact series' self tests (see Diagnostics100.h).

#include "oxv100/Diagnostics100.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <thread>

#include "acquisition/IQConsumer.h"
#include "base/LockDiscipline.h"
#include "base/StatusCodes.h"
#include "interfaces/HardwareLock.h"
#include "usb/DataManagerBase.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Vector.h"
#include "interfaces/ChipInterfaces.h"
#include "shared/SafeName.h"

namespace OXV100_API {

using OXV_API::TestID;
using OXV_API::TestStatus;
namespace Status = OXV_API::Status;

namespace {

// What EST_RunTest returns for a failed test; a test that is not available returns OK.
constexpr ReturnStatus kTestFailed = 3004;  // "Failed"
constexpr std::size_t kSerialMaxLength = 64;
constexpr int kWaitMs = 10000;
// As signed 16-bit numbers: 0xAAA8 is 43688 - 65536 = -21848. The two words are inverse to each
// other in their upper 14 bits, and the lowest two bits are 0 in both.
constexpr std::int16_t kPatternLow = -21848;   // 0xAAA8
constexpr std::int16_t kPatternHigh = 21844;   // 0x5554
constexpr int kPatternMode = 5;                // checkerboard
// Ten times 8178 samples, and the record below twice 8178. AdcData prints the samples on both
// sides of index 8178, where the second stretch begins.
constexpr std::int64_t kPatternWarmupSamples = 81780;
constexpr std::int64_t kPatternSamples = 16356;

TestStatus FromFail(bool fail) { return fail ? OXV_API::kTestFail : OXV_API::kTestPass; }

// Masked to one byte and padded, so 7 gives "07".
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFFu);
    return text;
}

// A sample truncated to an integer, as an unsigned 32-bit number in hexadecimal.
std::string SampleHex(float sample) {
    // Converting a float outside the integer's range is undefined, hence the clamp first; NaN and
    // infinities become 0. A sample of -21848 prints as ffffaaa8.
    const auto truncated = std::isfinite(sample) ? static_cast<std::int32_t>(std::clamp(sample, -2.1e9F, 2.1e9F)) : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<std::uint32_t>(truncated));
    return text;
}

// The format may use up to four floating-point conversions; values it does not use are ignored.
// Longer results are cut at 159 characters.
std::string Details(const char* format, double a, double b, double c = 0.0, double d = 0.0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// The signal path the RF path tests switch through RF control behind the hardware model's back,
// and the caller's centre they retune: kept when a test starts and put back when it ends, the
// centre first (its retune writes only what the model believes changed), then every switch,
// attenuator and gain stage as the test found it, so the caller's next record is taken through
// the caller's path. The writes went around the hardware model, whose change-only caches then no
// longer say what the chips hold: the scope writes the caller's tuning and level whole again (the
// attenuation and gains the caller's reference level chooses among it).
class RfPathKept {
public:
    // Reads the state without changing it, so it has to be built before a test's first write to
    // the path. A gain stage or attenuator that is absent leaves its value at 0, and the
    // destructor skips it in the same way.
    RfPathKept(OXV_API::DataManagerBase& device, OXV_API::RFControlBase& rf) : _device(device), _rf(rf) {
        _centreKnown = _device.GetCenterFreq(&_centre) == Status::kOk;
        _nrmSelect = _rf.GetNrmSourceSelect();
        _nrmEnable = _rf.GetNrmSourceEnable();
        _atten20 = _rf.Get20dBAttenEnable();
        _meEnable = _rf.GetMEAmpEnable();
        _meSelect = _rf.GetMEAmpSelect();
        _preampEnable = _rf.GetPreampEnable();
        _preampSelect = _rf.GetPreampSelect();
        if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) _rfAtten = a->GetAttenuation();
        if (OXV_API::iGain* g = _rf.getIFGain()) _ifGain = g->GetGain();
        if (OXV_API::iGain* g = _rf.getLFGain()) _lfGain = g->GetGain();
    }
    ~RfPathKept() {
        if (_centreKnown) (void)_device.SetCenterFreq(_centre, false, -1);
        _rf.SetNrmSourceSelect(_nrmSelect);
        _rf.SetNrmSourceEnable(_nrmEnable);
        _rf.Set20dBAttenEnable(_atten20);
        if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(_rfAtten);
        _rf.SetMEAmpEnable(_meEnable);
        _rf.SetMEAmpSelect(_meSelect);
        if (OXV_API::iGain* g = _rf.getIFGain()) g->SetGain(_ifGain);
        if (OXV_API::iGain* g = _rf.getLFGain()) g->SetGain(_lfGain);
        _rf.SetPreampEnable(_preampEnable);
        _rf.SetPreampSelect(_preampSelect);
        // every setting of the caller's tuning and level written again now, through the model
        // with its override (nothing left owed that a next test's own captures would apply)
        double level = 0.0;
        // The rewrite needs both the centre and the reference level. If either cannot be read, the
        // switches put back above are all that is restored.
        if (_centreKnown && _device.GetReferenceLevel(&level) == Status::kOk) {
            (void)_device.ResetCachedValues(_centre, level);
        }
    }
    // A copy would put the path back a second time, possibly after a later test had changed it.
    RfPathKept(const RfPathKept&) = delete;
    RfPathKept& operator=(const RfPathKept&) = delete;

private:
    OXV_API::DataManagerBase& _device;
    OXV_API::RFControlBase& _rf;
    double _centre = 0.0;
    // While false, _centre is just its initial 0 and must not be tuned to.
    bool _centreKnown = false;
    bool _nrmSelect = false;
    bool _nrmEnable = false;
    bool _atten20 = false;
    bool _meEnable = false;
    bool _meSelect = false;
    bool _preampEnable = false;
    bool _preampSelect = false;
    double _rfAtten = 0.0;
    double _ifGain = 0.0;
    double _lfGain = 0.0;
};

}  // namespace

cDiagnostics100::cDiagnostics100(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf,
                                 OXV_API::IQConsumer& iq)
    : DiagnosticsBase(dataManager, rf), _iq(iq), _sleep([](std::chrono::milliseconds ms) {
          OXV_API::wait::Sleep(ms);
      }) {}

// The names are padded to 16 characters so that they line up in a column; a new one should keep
// that width. They are string literals, so the caller does not free them.
const char* cDiagnostics100::EST_GetTestName(TestID id) {
    switch (id) {
        case 1: return "Supply Voltage  ";
        case 2: return "Temp. Sensor    ";
        case 4: return "SPI             ";
        case 5: return "ADC Data        ";
        case 8: return "LO1 Tuning      ";
        case 9: return "LO2 Tuning      ";
        case 13: return "Noise Source    ";
        case 14: return "Preamp          ";
        case 15: return "RF Attenuator   ";
        case 17: return "ME Amp          ";
        case 19: return "IF VGA          ";
        case 20: return "LF VGA          ";
        default: return "NA              ";
    }
}

// The result is stored under its id for EST_QueryStatus, replacing that of an earlier run. An
// unknown id is stored as well, as not available with the text "Not Implemented", and returns OK.
ReturnStatus cDiagnostics100::EST_RunTest(TestID id, TestStatus* status) {
    std::ostringstream text;
    TestStatus result = OXV_API::kTestNotAvailable;
    switch (id) {
        case 1: result = SupplyVoltage(text); break;
        case 2: result = Temperature(text); break;
        case 4: result = Spi(text); break;
        case 5: result = AdcData(text); break;
        case 8: result = LoTuning(text, true); break;
        case 9: result = LoTuning(text, false); break;
        // These four share one method, which compares the power with a part of the path on and
        // off.
        case 13:
        case 14:
        case 15:
        case 17: result = RfComponent(text, id); break;
        case 19: result = GainStage(text, false); break;
        case 20: result = GainStage(text, true); break;
        default: text << "Not Implemented"; break;
    }
    // The tests log their pieces without a line end; this one closes the line.
    Log("\n");
    _status[id] = {result, text.str()};
    if (status != nullptr) *status = result;
    return result == OXV_API::kTestFail ? kTestFailed : Status::kOk;
}

// The text buffer must hold kTextCapacity characters, including the terminator.
ReturnStatus cDiagnostics100::EST_QueryStatus(TestID id, TestStatus* status, char* text) {
    if (status == nullptr || text == nullptr) return Status::kParameterError;
    const auto it = _status.find(id);
    // No result under this id yet: the answer is an empty text, not an error.
    if (it == _status.end()) {
        *status = OXV_API::kTestNotAvailable;
        text[0] = '\0';
        return Status::kOk;
    }
    *status = it->second.first;
    // One character stays free for the terminator, so a longer text is cut.
    const std::size_t n = std::min(it->second.second.size(), kTextCapacity - 1);
    std::memcpy(text, it->second.second.data(), n);
    text[n] = '\0';
    return Status::kOk;
}

// A count out of range gives NaN, and a record without samples gives minus infinity. Callers
// therefore have to write their comparisons so that such values do not pass by accident.
double cDiagnostics100::EST_readADCPower(std::int64_t sampleCount, bool* ok) {
    if (ok != nullptr) *ok = false;
    // The upper bound comes from the conversion to int in the GetADCData call below.
    if (sampleCount < 1 || sampleCount > std::numeric_limits<int>::max()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    OXV_API::CaptureRecordLength captureLength(_dataManager);
    const OXV_API::SweptListAside plainRecord(_dataManager);
    // A transfer the caller left running still carries frames of the path before the test's
    // set-up: the record starts from a stopped transfer.
    _dataManager.Stop();
    captureLength.Set(sampleCount);
    _dataManager.Run(0);
    // Goes through the stored sleep function, not RF control's synchronized sleep, which the LO
    // test uses.
    _sleep(std::chrono::milliseconds(200));
    bool ready = false;
    (void)_dataManager.WaitForIQDataReady(kWaitMs, &ready);
    DSPL::VecReal32 samples;
    (void)_iq.GetADCData(&samples, static_cast<int>(sampleCount), 1.0F / 32767.0F, nullptr);
    _dataManager.Stop();
    double dBm = -std::numeric_limits<double>::infinity();
    // Whether there is a power value depends on the samples delivered, not on the ready flag; with
    // none, minus infinity stays.
    if (samples.GetSize() > 0) (void)_iq.GetADCDataPower(&dBm, &samples);
    return dBm;
}

// ---- log ----

void cDiagnostics100::Log(const std::string& text) {
    // The serial number becomes part of a file name, so one that cannot be read or does not pass
    // the name check is dropped and the text goes to "diagnostic_.txt".
    std::string serial;
    if (_dataManager.GetDeviceSerialNumber(&serial) != Status::kOk || !OXV_API::IsSafeName(serial, kSerialMaxLength)) {
        serial.clear();
    }
    // A log that cannot be opened is skipped: the tests' results do not depend on it.
    const auto path = DSPL::EngineeringDir::PathFor("diagnostic_" + serial + ".txt");
    // Opened for appending and closed again on each call, so the pieces logged before a test
    // breaks off are already in the file.
    std::FILE* file = DSPL::OpenProgressiveStream(path.c_str(), DSPL::ProgressiveStart::kAppend);
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The tests call this before they log their text, so the status stands in front of the measured
// values on the line.
void cDiagnostics100::LogStatus(TestStatus status) {
    const char* word = status == OXV_API::kTestPass ? "PASS" : status == OXV_API::kTestFail ? "FAIL" : "NA";
    Log(std::string(", Status: ") + word + ", ");
}

// ---- tests ----

TestStatus cDiagnostics100::SupplyVoltage(std::ostringstream& text) {
    OXV_API::iVoltSense* sensor = _rf.getVoltSensor();
    // A missing sensor reads as 0 V, which lies outside all three ranges and fails the test.
    auto read = [sensor](unsigned char channel) { return sensor != nullptr ? sensor->ReadVoltage(channel) : 0.0; };
    // Scales the sensor's reading up to the supply voltage: 2.0 V read on channel 0 stands for 5.0
    // V. The 3.3 V channel uses the factor 1.15.
    const double usb5 = read(0) * 250.0 / 100.0;
    const double main5 = read(1) * 250.0 / 100.0;
    const double v33 = read(2) * 115.0 / 100.0;
    text << std::fixed << std::setprecision(3) << "PS3.3V = " << v33 << " V, PS5.0V = " << main5
         << " V, PSUSB5.0V = " << usb5 << " V";
    // Written as a negated "inside" so that NaN counts as outside. The limits are 10 % either side
    // of nominal: 4.5 to 5.5 V for 5 V and 2.97 to 3.63 V for 3.3 V.
    auto outside = [](double v, double low, double high) { return !(v >= low && v <= high); };
    const TestStatus status =
        FromFail(outside(usb5, 4.5, 5.5) || outside(main5, 4.5, 5.5) || outside(v33, 2.97, 3.63));
    LogStatus(status);
    Log(text.str());
    return status;
}

TestStatus cDiagnostics100::Temperature(std::ostringstream& text) {
    const double t = _rf.ReadTemp();
    text << std::fixed << std::setprecision(3) << "Temp = " << t << " degC";
    // Both limits still pass; NaN fails because of the negation.
    const TestStatus status = FromFail(!(t >= -10.0 && t <= 55.0));
    LogStatus(status);
    Log(text.str());
    return status;
}

// Proves the link in both directions by writing the inverse of what ADC register 4 holds, reading
// it back, then writing the first value again and reading that. Flipping all eight bits shows up a
// data line that is stuck at either level.
TestStatus cDiagnostics100::Spi(std::ostringstream& text) {
    OXV_API::iADC* adc = _rf.getADC();
    // Starts as failed, so a missing ADC fails without a further check.
    bool fail = true;
    if (adc == nullptr) {
        text << "Write=0x00, Read=0x00";
    } else {
        const unsigned r = adc->ReadRegister(4);
        const unsigned inverse = (r ^ 0xFFu) & 0xFFu;
        adc->WriteRegister(4, static_cast<unsigned char>(inverse));
        const unsigned x = adc->ReadRegister(4);
        // A byte and its inverse add up to 255: 0x3C (60) and 0xC3 (195).
        if ((r + x) % 256 == 255) {
            // Puts the register's own value back; the read that follows checks this second write.
            adc->WriteRegister(4, static_cast<unsigned char>(r));
            const unsigned y = adc->ReadRegister(4);
            text << "Write=0x" << Hex2(r) << ", Read=0x" << Hex2(y);
            fail = y != r;
        } else {
            text << "Write=0x" << Hex2(inverse) << ", Read=0x" << Hex2(x);
        }
    }
    const TestStatus status = FromFail(fail);
    LogStatus(status);
    Log(text.str());
    return status;
}

// Records the ADC's built-in test pattern instead of the input and judges it by its first sample.
// The test mode and the frame dropping are set back right after the two records, before the data
// is looked at, so a timeout does not leave them changed.
TestStatus cDiagnostics100::AdcData(std::ostringstream& text) {
    OXV_API::iADC* adc = _rf.getADC();
    if (adc != nullptr) adc->SetTestMode(kPatternMode);
    _iq.DropInvalidFrames(false);
    // Makes one record from a stopped transfer and tells whether it became ready in time. The
    // output vector is left alone when it did not, and the transfer is stopped in both cases.
    auto record = [this](std::int64_t n, float scale, DSPL::VecReal32& out) {
        OXV_API::CaptureRecordLength captureLength(_dataManager);
        const OXV_API::SweptListAside plainRecord(_dataManager);
        _dataManager.Stop();  // no frame from before the test pattern
        captureLength.Set(n);
        _dataManager.Run(0);
        bool ready = false;
        (void)_dataManager.WaitForIQDataReady(kWaitMs, &ready);
        if (ready) (void)_iq.GetADCData(&out, static_cast<int>(n), scale, nullptr);
        _dataManager.Stop();
        return ready;
    };
    DSPL::VecReal32 warmup;
    DSPL::VecReal32 data;
    // The warm-up record is thrown away. If it times out, the second record is not started, which
    // saves another wait of 10 s.
    const bool ready = record(kPatternWarmupSamples, 1.0F, warmup) && record(kPatternSamples, 1.0F, data);
    if (adc != nullptr) adc->SetTestMode(0);
    _iq.DropInvalidFrames(true);

    bool fail = true;
    if (!ready || data.GetSize() < 1) {
        text << "F: Timeout";
    } else {
        const float a0 = data[0];
        // The record may begin on either of the two pattern words, so both are accepted.
        const auto first = static_cast<std::int32_t>(a0);
        // A capture too short to show the pattern across a frame boundary cannot pass.
        fail = (first != kPatternLow && first != kPatternHigh) || data.GetSize() < 8180;
        // Past this check there are at least 8180 samples, which is what makes index 8179 below
        // valid.
        if (fail) {
            text << "F: adcData[0] = 0x" << SampleHex(a0);
        } else {
            // These further samples are printed for the reader and do not affect the result.
            text << "adcData[0] = 0x" << SampleHex(a0) << ", adcData[1] = 0x" << SampleHex(data[1])
                 << ", adcData[8177] = 0x" << SampleHex(data[8177]) << ", adcData[8178] = 0x" << SampleHex(data[8178])
                 << ", adcData[8179] = 0x" << SampleHex(data[8179]);
        }
    }
    const TestStatus status = FromFail(fail);
    LogStatus(status);
    Log(text.str());
    return status;
}

// Tunes one LO through a list of frequencies and asks for lock at each. The list runs to its end
// even after a miss, so the text shows the outcome at each frequency.
TestStatus cDiagnostics100::LoTuning(std::ostringstream& text, bool firstLo) {
    static constexpr std::array<double, 10> kLo1Hz{1.5e9, 2.0e9, 2.5e9, 3.0e9, 3.5e9, 4.0e9, 4.5e9, 5.0e9, 5.5e9, 6.0e9};
    static constexpr std::array<double, 2> kLo2Hz{1.05e9, 2.3e9};
    OXV_API::iLO* lo1 = _rf.getLO1();
    OXV_API::iLO* lo2 = _rf.getLO2();
    bool fail = false;
    // Each tuning is a sequence of its own under the hardware lock (the synthesizer drivers'
    // state is shared with every other tuning thread); the settle between runs without it.
    auto step = [&](double f) {
        bool locked = false;
        if (firstLo) {
            {
                const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
                _rf.SetLO1Power(false);
                // Each step goes by way of 750 MHz with the LO output power low, so it starts from
                // the same frequency whichever one came before.
                if (lo1 != nullptr) lo1->SetLOFreq(750e6);
                _rf.SetLO1Power(true);
                (void)_rf.LO1Locked();
                if (lo1 != nullptr) lo1->SetLOFreq(f);
            }
            _rf.SynchronizedSleep(10);
            // The lock taken for tuning ended with its block, before the settling sleep; reading
            // the detector needs a hold of its own.
            const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
            locked = _rf.LO1Locked();
        } else {
            {
                const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
                // Same sequence as for LO1, with LO2's enable in place of the power switch.
                _rf.SetLO2Enable(false);
                if (lo2 != nullptr) lo2->SetLOFreq(750e6);
                _rf.SetLO2Enable(true);
                (void)_rf.LO2Locked();
                if (lo2 != nullptr) lo2->SetLOFreq(f);
            }
            _rf.SynchronizedSleep(10);
            const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
            locked = _rf.LO2Locked();
        }
        // The frequency is printed in MHz: 1.5e9 with lock adds "(1500) MHz-P, ".
        text << "(" << f / 1e6 << ") MHz-" << (locked ? "P, " : "F, ");
        // One miss fails the whole test; a later lock does not clear it.
        fail = fail || !locked;
    };
    if (firstLo) {
        for (double f : kLo1Hz) step(f);
    } else {
        for (double f : kLo2Hz) step(f);
    }
    // The LO was tuned behind the device object's back: the caller's tuning goes back.
    OXV_API::RetuneCallersSettings(_dataManager);
    const TestStatus status = FromFail(fail);
    LogStatus(status);
    Log(text.str());
    return status;
}

void cDiagnostics100::Tune(double hz) { (void)_dataManager.SetCenterFreq(hz, false, -1); }

void cDiagnostics100::SourceOff() {
    _rf.SetNrmSourceSelect(false);
    _rf.SetNrmSourceEnable(false);
}

// Puts the noise source, both amplifiers and fixed gain and attenuation into the path at 1 GHz, as
// the reference state for RfComponent. It overwrites the caller's settings, so an RfPathKept must
// already exist.
void cDiagnostics100::CommonRfSetup() {
    // A retune writes only what the hardware model believes changed. Going to 10 MHz first makes 1
    // GHz a real change even if the caller was already there.
    Tune(10e6);
    Tune(1e9);
    _rf.SetNrmSourceSelect(true);
    _rf.SetNrmSourceEnable(true);
    _rf.Set20dBAttenEnable(true);
    if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(0.0);
    _rf.SetMEAmpEnable(true);
    _rf.SetMEAmpSelect(true);
    if (OXV_API::iGain* g = _rf.getIFGain()) g->SetGain(20.0);
    _rf.SetPreampEnable(true);
    _rf.SetPreampSelect(true);
    Tune(1e9);
}

// Measures the power in the reference state, changes one part of the path, measures again and
// requires a minimum drop. With -40 dBm before and -51.5 dBm after, the drop of 11.5 dB passes the
// attenuator's limit of 8 dB but would miss the preamp's 15 dB.
TestStatus cDiagnostics100::RfComponent(std::ostringstream& text, TestID id) {
    // Comes before the set-up so that it keeps the caller's settings and not the test's; they go
    // back when the method returns.
    const RfPathKept path(_dataManager, _rf);
    CommonRfSetup();
    const double powerOn = ReadPower();
    Tune(1e9);
    double limit = 0.0;
    text << std::fixed << std::setprecision(2);
    switch (id) {
        case 13:
            SourceOff();
            limit = 20.0;
            text << "Power(Noise on) - Power(Noise off) = ";
            break;
        case 14:
            _rf.SetPreampEnable(false);
            _rf.SetPreampSelect(false);
            limit = 15.0;
            text << "Power(Preamp on) - Power(Preamp off) = ";
            break;
        case 15:
            // The step from 0 to 10 dB should lower the power by about 10 dB, so the limit of 8
            // leaves 2 dB for measurement error.
            if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(10.0);
            limit = 8.0;
            text << "Power(" << 0.0 << ") - Power(" << 10.0 << ") = ";
            break;
        // EST_RunTest sends just 13, 14, 15 and 17 here, which leaves the ME amplifier for the
        // default.
        default:  // 17
            _rf.SetMEAmpEnable(false);
            _rf.SetMEAmpSelect(false);
            limit = 10.0;
            text << "Power(ME Amp on) - Power(ME Amp off) = ";
            break;
    }
    Tune(1e9);
    const double powerOff = ReadPower();
    // Test 13 has already switched the source off as its measured change.
    if (id != 13) SourceOff();
    const double d = powerOn - powerOff;
    text << d << " dB. Pass = " << limit << " dB";
    // NaN (no reading) fails like a difference below the limit.
    const TestStatus status = FromFail(!(d >= limit));
    LogStatus(status);
    Log(text.str());
    Log(Details(", Details: powerOn = %f dB, powerOff = %f dB", powerOn, powerOff));
    return status;
}

// Measures the noise source's power at the bottom and at the top of one gain stage and requires at
// least a 10 dB rise. The settings span 31.5 dB for the IF stage (-11.5 to 20) and 59 dB for the
// LF stage (-25 to 34), so the limit shows that the stage responds, not that its gain is accurate.
TestStatus cDiagnostics100::GainStage(std::ostringstream& text, bool lfPath) {
    const double centre = lfPath ? 10e6 : 1e9;
    const double low = lfPath ? -25.0 : -11.5;
    const double high = lfPath ? 34.0 : 20.0;
    OXV_API::iGain* gain = lfPath ? _rf.getLFGain() : _rf.getIFGain();
    // Without a gain stage this does nothing, and both powers are then measured at the same
    // setting.
    auto setGain = [gain](double dB) {
        if (gain != nullptr) gain->SetGain(dB);
    };
    // Also keeps the gain that this test changes, so no separate restore follows the measurements.
    const RfPathKept path(_dataManager, _rf);
    // Retunes before each of the two readings and averages them in dB: -60 and -58 give -59.
    auto meanOfTwo = [&] {
        Tune(centre);
        const double first = ReadPower();
        Tune(centre);
        const double second = ReadPower();
        return (first + second) / 2.0;
    };
    _rf.SetNrmSourceSelect(true);
    _rf.SetNrmSourceEnable(true);
    _rf.Set20dBAttenEnable(true);
    if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(0.0);
    _rf.SetMEAmpEnable(true);
    _rf.SetMEAmpSelect(true);
    _rf.SetPreampEnable(true);
    _rf.SetPreampSelect(true);
    // The IF test passes through 2 GHz, so the tuning to 1 GHz after it is a change for the
    // hardware model.
    Tune(lfPath ? 10e6 : 2e9);
    Tune(centre);
    // Set after the tuning, as is the high gain below, so the stage holds the test's value when
    // the readings start.
    setGain(low);
    const double p1 = meanOfTwo();
    Tune(centre);
    setGain(high);
    const double p2 = meanOfTwo();
    SourceOff();
    const double d = p2 - p1;
    text << std::fixed << std::setprecision(2) << "Power(" << low << ") - Power(" << high << ") = " << d
         << (lfPath ? " dB. Pass =  " : " dB. Pass = ") << 10.0 << " dB";
    // The LF test asks for more than the limit, the IF test for at least it.
    const TestStatus status = FromFail(lfPath ? !(d > 10.0) : !(d >= 10.0));
    LogStatus(status);
    Log(text.str());
    Log(Details(", Details: power at %f = %f dB, %f = %f dB", low, p1, high, p2));
    return status;
}

}  // namespace OXV100_API
