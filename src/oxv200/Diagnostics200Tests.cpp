// The larger series' self tests themselves (see Diagnostics200.h).

#include <algorithm>
#include <climits>
#include <cmath>

#include "acquisition/IQConsumer.h"
#include "acquisition/IQConsumerInterface.h"
#include "base/StatusCodes.h"
#include "interfaces/CalibrationBase.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/HardwareLock.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/UnitConversion.h"
#include "gpmeas/cw/CWSignalAmplitudeEstimator.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/Diagnostics200.h"

namespace OXV200_API {

using OXV_API::TestID;
using OXV_API::TestStatus;
namespace Status = OXV_API::Status;

namespace {

constexpr TestStatus kPass = OXV_API::kTestPass;
constexpr TestStatus kFail = OXV_API::kTestFail;
constexpr TestStatus kNA = OXV_API::kTestNotAvailable;
// Stands for "no usable reading". It lies below kMinTestSignalPower, so a gain test that gets it
// as its reference reports the test signal as too low.
constexpr double kNoData = -1000.0;
// Retries after the first attempt, so a frequency is tuned at most six times before it counts as
// failed.
constexpr int kLockRetries = 5;
// Must fit in 16 bits, because EST_TGLOTuning also writes it to a scratch-pad word through
// SetTgFreqHelper.
constexpr std::int32_t kLockTimeout = 20000;
// Used only for the buffer number in EST_GPIFData's error line: frame 25 of a record is shown as
// buffer 1.
constexpr int kChecksPerFrameBufferRing = 12;
// The two codes that alternate in the converter's checkerboard mode, as signed 16-bit values:
// 0xAAA8 is 43688, and 43688 - 65536 = -21848.
constexpr std::int16_t kCheckerLow = -21848;  // 0xAAA8
constexpr std::int16_t kCheckerHigh = 21844;  // 0x5554

TestStatus FromFail(bool fail) { return fail ? kFail : kPass; }

}  // namespace

bool cDiagnostics200::Mfc18G() const { return _rf.QueryMfc18GHzModulePresent(); }

// ---- common steps ----

void cDiagnostics200::SetTestState(double frequency, bool lowSource) {
    // First half of a pair with SetInputState: the caller's state goes into _saved before anything
    // is changed. There is only one _saved, so the pair must not be nested; a second call before
    // the restore would save the test's settings as the caller's.
    _saved.hwPreampEn = _rf.GetPreampEnable();
    _saved.hwPreampSel = _rf.GetPreampSelect();
    OXV_API::iAttenuator* ifAtten = _rf.getIFAttenuator();
    OXV_API::iAttenuator* rfAtten = _rf.getRFAttenuator();
    OXV_API::iGain* ifGain = _rf.getIFGain();
    // A part that is not there is saved as 0, and SetInputState skips it by checking the pointer
    // again.
    _saved.hwIFAtten = ifAtten != nullptr ? ifAtten->GetAttenuation() : 0.0;
    _saved.hwRFAtten = rfAtten != nullptr ? rfAtten->GetAttenuation(0) : 0.0;
    _saved.hwIFVGA = ifGain != nullptr ? ifGain->GetGain() : 0.0;
    _saved.hw20dBSel = _rf.Get20dBAttenSelect();
    (void)_dataManager.GetCenterFreq(&_saved.cf);
    (void)_dataManager.GetReferenceLevel(&_saved.rl);
    _saved.bypassRefLevel = _dataManager.GetBypassRefLevelBeforeRun();

    // The test's path is the instrument's only: the hardware model takes it, and the caller's
    // settings (which the getters report) stay as they are; the restore leaves them owed.
    const bool mfc10dB = _rf.QueryMfcHwPresent() && _rf.GetMFC10dBEnable();
    {
        // The three settings are read and replaced under one hold, so that a tuning on another
        // thread cannot apply a mix of the caller's values and the test's.
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        OXV_API::cHW& hw = _dataManager.getHW();
        _saved.preamp = hw.GetPreampSelect();
        _saved.autoAtten = hw.GetAutoAttenuationMode();
        _saved.atten = hw.GetUserAttenuation();
        hw.SetPreampSelect(false);
        hw.SetAutoAttenuationMode(false);
        hw.SetUserAttenuation(mfc10dB ? -10.0 : 0.0);
    }
    (void)_dataManager.ResetCachedValues(frequency, 0.0);
    // The internal source is configured only below 113 MHz. The level tests use it at 10 MHz,
    // where lowSource picks setting 1, and at 112 MHz with setting 2; EST_MFC tunes to 10 GHz and
    // leaves it alone.
    if (frequency < 113e6) {
        if (OXV_API::CalibrationBase* cal = _dataManager.getCalibration()) {
            (void)cal->ConfigureNormSource(static_cast<OXV_API::NORMSRCCFG>(lowSource ? 1 : 2));
        }
    }
}

// Second half of the pair, valid only after SetTestState. The hardware model gets its settings
// back first, then the device object's centre and level, and last the parts that the tests drive
// directly.
void cDiagnostics200::SetInputState() {
    {
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        OXV_API::cHW& hw = _dataManager.getHW();
        hw.SetPreampSelect(_saved.preamp);
        hw.SetAutoAttenuationMode(_saved.autoAtten);
        hw.SetUserAttenuation(_saved.atten);
    }
    (void)_dataManager.SetCenterFreq(_saved.cf, false, -1.0);
    (void)_dataManager.SetReferenceLevel(_saved.rl);
    // what the test moved goes out again at the next start
    _dataManager.MarkTuningDirty();
    // The tests moved these parts without the device object, so each gets back the state that was
    // read from it before the test.
    _rf.SetPreampEnable(_saved.hwPreampEn);
    _rf.SetPreampSelect(_saved.hwPreampSel);
    if (OXV_API::iAttenuator* a = _rf.getIFAttenuator()) a->SetAttenuation(_saved.hwIFAtten);
    if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(_saved.hwRFAtten, 0);
    if (OXV_API::iGain* g = _rf.getIFGain()) g->SetGain(_saved.hwIFVGA);
    _rf.Set20dBAttenSelect(_saved.hw20dBSel);
    // Setting 0 replaces the 1 or 2 that SetTestState may have chosen; it is also written after a
    // test that chose none.
    if (OXV_API::CalibrationBase* cal = _dataManager.getCalibration()) {
        (void)cal->ConfigureNormSource(static_cast<OXV_API::NORMSRCCFG>(0));
    }
    _dataManager.SetBypassRefLevelBeforeRun(_saved.bypassRefLevel);
}

// Stops a running transfer, captures one record with the channel-response correction off,
// estimates the tone's peak from the IQ data and converts it to dBm. A failure on the way gives
// kNoData, not a status.
double cDiagnostics200::EST_readADCPower(std::int64_t sampleCount, bool* overrange) {
    if (overrange != nullptr) *overrange = false;
    // The count is cast to int for GetIQData further down, so a larger one is refused before the
    // hardware is touched.
    if (sampleCount < 1 || sampleCount > INT_MAX) return kNoData;
    OXV_API::CalibrationBase* cal = _dataManager.getCalibration();
    // The engine selection reads the tuning and the engines are set up by every retune (a
    // generator sweep's thread among them): both under the hardware lock.
    OXV_API::ChannelCorrectionBase* cc = nullptr;
    bool correctionWasOn = false;
    {
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        cc = cal != nullptr ? cal->SelectChannelCorrectionDsp() : nullptr;
        correctionWasOn = cc != nullptr && cc->IsChannelResponseCorrectionEnabled();
        // Switched off under the same hold that selected the engine, so that no retune can come
        // between the two steps.
        if (cc != nullptr) cc->EnableChannelResponseCorrection(false);
    }
    // Each exit from here on has to call this once, or the caller's later measurements would run
    // without the correction.
    auto restore = [&] {
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        if (cc != nullptr) cc->EnableChannelResponseCorrection(correctionWasOn);
    };
    // Nothing below puts the caller's record length back explicitly; that happens when this object
    // goes out of scope. It must therefore live until the record has been read.
    OXV_API::CaptureRecordLength captureLength(_dataManager);
    const OXV_API::SweptListAside plainRecord(_dataManager);
    // A transfer the caller left running still carries frames of the path before the test's
    // set-up: the record starts from a stopped transfer.
    (void)_dataManager.Stop();
    captureLength.Set(sampleCount);
    (void)_dataManager.Run(0);
    bool ready = false;
    (void)_dataManager.WaitForIQDataReady(kDataWaitMs, &ready);
    // No data within 5 s. The transfer is stopped and the correction restored in the same order as
    // on the normal path.
    if (!ready) {
        (void)_dataManager.Stop();
        restore();
        return kNoData;
    }
    DSPL::VecCplx32 iq;
    // The outcomes of both reads are only kept here and judged after the stop and the restore, so
    // that a failed read cannot skip either.
    const ReturnStatus got = _dataManager.GetIQData(iq, static_cast<int>(sampleCount));
    OXV_API::IQHeader header;
    // A header that cannot be read does not spoil the power; the overrange flag then simply stays
    // false.
    const ReturnStatus gotHeader = _dataManager.GetIQHeader(&header);
    (void)_dataManager.Stop();
    restore();
    // The tone estimate needs a spectrum of two bins at least: fewer samples give no reading.
    if (got != Status::kOk || iq.GetSize() < 2) return kNoData;
    DSPL::CWSignalAmplitudeEstimator estimator;
    DSPL::Real32 peak = 0.0F;
    estimator.Apply(peak, iq, 0.1F, 0.8F);
    if (overrange != nullptr && gotHeader == Status::kOk) *overrange = (header.acqFlags & 1u) != 0;
    // The negated comparison also catches a peak that is not a number, besides zero, which has no
    // finite level in decibels.
    if (!(peak > 0.0F)) return kNoData;
    return DSPL::UnitConversion::PeakVolt2dBm(static_cast<double>(peak));
}

// The level tests read power only through here, so SetPowerReaderForTesting can replace the
// measurement for them.
double cDiagnostics200::ReadPower(bool* overrange) {
    // Unlike in EST_readADCPower, overrange must not be null here: this branch writes to it
    // unchecked.
    if (_readPower) {
        *overrange = false;
        return _readPower(kPowerSamples, overrange);
    }
    return EST_readADCPower(kPowerSamples, overrange);
}

// Captures one record of IF samples for the data-path tests. When it returns false, out is empty,
// so a caller cannot take an old record for a new one.
bool cDiagnostics200::CaptureAdc(std::int64_t samples, std::vector<std::int16_t>& out) {
    out.clear();
    OXV_API::CaptureRecordLength captureLength(_dataManager);
    const OXV_API::SweptListAside plainRecord(_dataManager);
    (void)_dataManager.Stop();  // no frame of the path before the test's set-up
    captureLength.Set(samples);
    (void)_dataManager.Run(0);
    bool ready = false;
    (void)_dataManager.WaitForIQDataReady(kDataWaitMs, &ready);
    DSPL::VecReal32 data;
    // The order of the conditions matters: a wait that timed out skips the read, and the range
    // check stands before the cast that needs it. The transfer is stopped in either case.
    const bool ok =
        ready && samples <= INT_MAX && _iq.GetADCData(&data, static_cast<int>(samples), 1.0F, nullptr) == Status::kOk;
    (void)_dataManager.Stop();
    // A short record counts as a failure, so after true a caller may index every sample it asked
    // for.
    if (!ok || data.GetSize() != samples) return false;
    out.resize(static_cast<std::size_t>(samples));
    for (DSPL::Int32 i = 0; i < data.GetSize(); ++i) {
        // The samples arrive as floats. Values beyond 16 bits are clamped and non-finite ones
        // become 0, because converting them directly would be undefined behaviour. Whole codes
        // such as -21848 convert exactly, which the pattern comparisons rely on.
        const float v = std::isfinite(data[i]) ? std::clamp(data[i], -32768.0F, 32767.0F) : 0.0F;
        out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
    }
    return true;
}

// Captures a record and throws it away, so that frames from before a change of converter mode do
// not reach the next capture. With 261696 samples in 32 frames a frame has 8178, so flushing 100
// frames takes 817800. A failure is ignored here.
void cDiagnostics200::flushFrames(int frames) {
    std::vector<std::int16_t> discard;
    (void)CaptureAdc(static_cast<std::int64_t>(frames) * kFrameSamples, discard);
}

// Each helper's register sequence runs under the hardware lock: the synthesizer drivers' state
// is shared with every other tuning thread.
void cDiagnostics200::SetLO1FreqHelper(double f) {
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    const OXV_API::cControlRegisters& map = _rf.GetRegisters();
    OXV_API::iLO* lo1 = _rf.getLO1();
    _rf.openTransaction();
    // Emptied first, so that the commit below carries only the writes of this tuning.
    _rf.ClearScratchPadQueue();
    _dataManager.SetLO1Freq(f);
    _rf.CommitScratchPadQueue();
    _rf.WriteScratchPadU16(OXVScratchPad::LockDetectTime,
                           static_cast<std::uint16_t>(lo1 != nullptr ? lo1->LockDetectMicroSeconds() : 0));
    // The bits whose loss the lock wait watches. LO revision 1 has a separate LO1 clock
    // synthesizer, which EST_LO1Clock tests, so its bit joins the mask there and the wait covers
    // both.
    std::uint32_t mask = map.LO1_LOCK_LOST.Mask();
    if (_rf.QueryLOHWRevision() == 1) mask |= map.LO1_CLOCK_LOCK_LOST.Mask();
    _rf.WriteScratchPadU16(OXVScratchPad::LockWaitMask, static_cast<std::uint16_t>(mask));
    _rf.closeTransaction();
}

// Follows the same order as SetLO1FreqHelper, but drives the generator's synthesizer directly and
// also sets the limit of the lock wait. The queue has to be committed before the wait parameters
// are written.
void cDiagnostics200::SetTgFreqHelper(std::uint16_t timeout, double f) {
    const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
    const OXV_API::cControlRegisters& map = _rf.GetRegisters();
    OXV_API::iLO* tg = _rf.getTGLO();
    _rf.openTransaction();
    _rf.ClearScratchPadQueue();
    if (tg != nullptr) tg->SetLOFreq(f, f, false);
    _rf.CommitScratchPadQueue();
    _rf.WriteScratchPadU16(OXVScratchPad::LockWaitLimit, timeout);
    _rf.WriteScratchPadU16(OXVScratchPad::LockDetectTime,
                           static_cast<std::uint16_t>(tg != nullptr ? tg->LockDetectMicroSeconds() : 0));
    _rf.WriteScratchPadU16(OXVScratchPad::LockWaitMask, static_cast<std::uint16_t>(map.TG_LOCK_LOST.Mask()));
    _rf.closeTransaction();
}

// ---- 0-5: registers, supplies, sensors, data path ----

TestStatus cDiagnostics200::EST_FPGARegTest() {
    printLogHeader("EST_FPGARegTest");
    logMessage("W/R Walking 1's and 0's and checkerboard to FPGA test register");
    std::vector<std::uint16_t> patterns;
    // The patterns add up to 34: sixteen with one bit set, sixteen with one bit clear and two
    // alternating ones. Each bit is written as 0 and as 1 while its neighbours hold the opposite
    // value, so a stuck or bridged line shows in at least one readback.
    for (int bit = 0; bit < 16; ++bit) patterns.push_back(static_cast<std::uint16_t>(1u << bit));
    for (int bit = 0; bit < 16; ++bit) patterns.push_back(static_cast<std::uint16_t>(~(1u << bit)));
    patterns.push_back(0xAAAA);
    patterns.push_back(0x5555);
    int good = 0;
    int failures = 0;
    for (std::uint16_t w : patterns) {
        _rf.WriteTestRegister(w);
        const std::uint16_t r = _rf.ReadTestRegister();
        if (r == w) {
            ++good;
        } else {
            logErrorMessage("Wrote 0x%04x, Read 0x%04x", w, r);
            ++failures;
        }
    }
    const TestStatus status = FromFail(failures > 0);
    EST_SaveStatus(0, status, "%d successful reads, %d failures.", good, failures);
    return status;
}

TestStatus cDiagnostics200::EST_PowerTest() {
    printLogHeader("EST_PowerTest");
    OXV_API::iADC* adc = _rf.getDiagADC1();
    // Without the converter the reading is 0 V, which lies below the default lower limit of 3.1 V
    // and fails the test.
    const double vdd = adc != nullptr ? adc->ReadScaledSensor(OXV_API::iADC::SupplyVoltage) : 0.0;
    const double lower = Limit(1, 0);
    const double upper = Limit(1, 1);
    logMessage("Testing for Vdd between upper and lower limits");
    logMessage("Upper Limit = %f", upper);
    logMessage("Lower Limit = %f", lower);
    logMessage("Vdd = %f", vdd);
    // A reading that is not a number is outside any limits.
    const TestStatus status = FromFail(!std::isfinite(vdd) || verifyValueBetweenLimits(vdd, upper, lower) != 0);
    EST_SaveStatus(1, status, "Vdd = %f.", vdd);
    return status;
}

TestStatus cDiagnostics200::EST_TempSensor() {
    printLogHeader("EST_TempSensor");
    OXV_API::iTempSense* sensor = _rf.getTempSensor();
    double temps[5] = {};
    bool failed = false;
    // Channel 0 is the local sensor, 1 to 4 are the remote ones. The loop goes on after a failed
    // read so that the log names each channel that failed.
    for (int ch = 0; ch < 5; ++ch) {
        const bool ok = sensor != nullptr &&
                        sensor->ReadScaledSensor(static_cast<OXV_API::iTempSense::Sensor>(ch), &temps[ch]) &&
                        std::isfinite(temps[ch]);
        if (!ok) {
            failed = true;
            if (ch == 0) {
                logErrorMessage("Failed to read local temperature");
            } else {
                logErrorMessage("Failed to read remote temperature %d", ch);
            }
        }
    }
    if (failed) {
        EST_SaveStatus(2, kFail, "Failed to read sensor(s).");
        return kFail;
    }
    logMessage("Testing for successful read of temperature devices");
    logMessage("Local Temp = %f", temps[0]);
    for (int ch = 1; ch < 5; ++ch) logMessage("Remote Temp %d = %f", ch, temps[ch]);
    EST_SaveStatus(2, kPass, "Local Temp = %2.0f degC.", temps[0]);
    return kPass;
}

TestStatus cDiagnostics200::EST_GPIFData() {
    printLogHeader("EST_GPIFData");
    const double framesLimit = Limit(3, 0);
    // A frame count that is not a positive number below the ring's reach runs nothing.
    const int frames = std::isfinite(framesLimit) && framesLimit >= 1.0 && framesLimit <= 10000.0
                           ? static_cast<int>(framesLimit)
                           : 0;
    const OXV_API::cControlRegisters& map = _rf.GetRegisters();
    double callerCentre = 0.0;
    // Remembered because the test moves the centre to 1 MHz. If it cannot be read, no centre is
    // written back at the end.
    const bool centreKnown = _dataManager.GetCenterFreq(&callerCentre) == Status::kOk;
    // Switches the FPGA to its counting sequence. The matching write of 0 below has to run in all
    // cases, so a failed capture only clears ready and does not return.
    _rf.writeRegisterBits(map.DATA_TEST_REG, map.DATA_TEST, 1);
    (void)_dataManager.SetCenterFreq(1e6, false, -1.0);
    logMessage("Verifying GPIF by checking for discontinuities in FPGA incrementing data sequence");
    std::vector<std::int16_t> data;
    const bool ready = frames > 0 && CaptureAdc(static_cast<std::int64_t>(frames) * kFrameSamples, data);
    int errors = 0;
    int boundaryErrors = 0;
    if (ready) {
        // Compares as unsigned 16-bit values, so that the step from 0xFFFF to 0x0000 is a normal
        // increment and not an error.
        auto u = [&](std::size_t i) { return static_cast<std::uint16_t>(data[i]); };
        std::uint16_t previous = u(0);
        for (std::size_t i = 1; i < data.size(); ++i) {
            const auto expected = static_cast<std::uint16_t>(previous + 1);
            const std::uint16_t value = u(i);
            if (value == expected) {
                previous = value;
                continue;
            }
            ++errors;
            // Errors on the first sample of a frame are counted separately, since that is where a
            // lost frame shows up.
            if (i % kFrameSamples == 0) ++boundaryErrors;
            char next[16] = "END ";
            if (i + 1 < data.size()) std::snprintf(next, sizeof next, "0x%04x", u(i + 1));
            logErrorMessage(
                "Error.  Frame:%4d    Samp#: %4d    Data: 0x%04x, [0x%04x], %s    Expected: [0x%04x]    FX3 Frame "
                "buffer (0-11): %2d",
                static_cast<int>(i / kFrameSamples), static_cast<int>(i % kFrameSamples), previous, value, next,
                expected, static_cast<int>((i / kFrameSamples) % kChecksPerFrameBufferRing));
            // One bad sample: go on from where the sequence should have been.
            const bool single = i + 1 < data.size() && u(i + 1) == static_cast<std::uint16_t>(previous + 2);
            // In 5, 6, 99, 8 only 99 is wrong: 8 equals 6 + 2, so the check resumes from the
            // expected 7. In 5, 6, 20, 21 the sequence has jumped, so it resumes from 20. Either
            // way there is one error, not one for each remaining sample.
            previous = single ? expected : value;
        }
    }
    _rf.writeRegisterBits(map.DATA_TEST_REG, map.DATA_TEST, 0);
    if (centreKnown) (void)_dataManager.SetCenterFreq(callerCentre, false, -1.0);
    // A limit that yields no frames, or a capture that times out, fails the test although errors
    // is still 0.
    const TestStatus status = FromFail(!ready || errors > 0);
    if (errors > 0) {
        EST_SaveStatus(3, status, "%d frames, %d error(s), %d on frame boundaries.", frames, errors, boundaryErrors);
    } else {
        EST_SaveStatus(3, status, "%d frames, no errors.", frames);
    }
    return status;
}

TestStatus cDiagnostics200::EST_ADCControlTest() {
    printLogHeader("EST_ADCControlTest");
    constexpr unsigned char kReg = 4;
    logMessage("Verifying ADC control by reading and writing ADC register");
    OXV_API::iADC* adc = _rf.getADC();
    if (adc == nullptr) {
        EST_SaveStatus(4, kFail, "Wrote 0x%02X, read 0x%02X.", 0u, 0u);
        return kFail;
    }
    const unsigned v = adc->ReadRegister(kReg);
    logMessage("Read: 0x%02x", v);
    // With the complement every bit differs from what the register held, for example 0xF0 after
    // 0x0F, so a write without effect cannot pass as a match.
    const auto complement = static_cast<unsigned char>(~v & 0xFFu);
    adc->WriteRegister(kReg, complement);
    const unsigned first = adc->ReadRegister(kReg);
    logMessage("Write: 0x%02x, Read: 0x%02x", complement, first);
    bool failed = false;
    if (first != complement) {
        logErrorMessage("Reg: 0x%x,  Write: 0x%02x, Read: 0x%02x   READBACK MISMATCH", kReg, complement, first);
        failed = true;
    }
    logMessage("Writing original value: 0x%02x", v);
    // The original value goes back even after a mismatch, and its readback is checked too. Either
    // mismatch fails the test, while the result line shows only the first pair.
    adc->WriteRegister(kReg, static_cast<unsigned char>(v));
    const unsigned back = adc->ReadRegister(kReg);
    logMessage("Read back original value: 0x%02x", back);
    if (back != v) {
        logErrorMessage("Reg: 0x%x,  Write: 0x%02x, Read: 0x%02x   READBACK MISMATCH", kReg, v, back);
        failed = true;
    }
    const TestStatus status = FromFail(failed);
    EST_SaveStatus(4, status, "Wrote 0x%02X, read 0x%02X.", complement, first);
    return status;
}

TestStatus cDiagnostics200::EST_ADCDataTest() {
    OXV_API::iADC* adc = _rf.getADC();
    if (adc != nullptr) adc->SetTestMode(5);  // checkerboard
    _iq.DropInvalidFrames(false);
    const bool inversion = _rf.GetDataInv();
    // Inversion would alter the codes that are compared with the fixed pattern, so it is off
    // during the test; the caller's setting returns at the end.
    _rf.SetDataInv(false);
    // Clears out frames captured before the switch to the pattern, which would otherwise be
    // compared with it.
    flushFrames(100);
    logMessage("Testing ADC checkerboard test mode. ADC output should be 0xAAA8,0x5554 or 0x5554,0xAAA8");
    std::vector<std::int16_t> data;
    TestStatus status = kFail;
    // Either order passes, because a record may begin on either half of the alternating pattern.
    // The first two samples decide the result.
    if (CaptureAdc(2 * kFrameSamples, data)) {
        const bool ok = (data[0] == kCheckerLow && data[1] == kCheckerHigh) ||
                        (data[0] == kCheckerHigh && data[1] == kCheckerLow);
        status = FromFail(!ok);
        EST_SaveStatus(5, status, "adcData[0],adcData[1] = 0x%04X,0x%04X", static_cast<std::uint16_t>(data[0]),
                       static_cast<std::uint16_t>(data[1]));
    } else {
        EST_SaveStatus(5, kFail, "Timeout waiting for data");
    }
    // The set-up is undone after a pass, a failure or a time-out alike. The flush that follows
    // discards pattern frames that a later reader would take for signal.
    if (adc != nullptr) adc->SetTestMode(0);
    _iq.DropInvalidFrames(true);
    _rf.SetDataInv(inversion);
    flushFrames(100);
    return status;
}

// ---- 6-10: reference and synthesizers ----

TestStatus cDiagnostics200::EST_RefTuning() {
    printLogHeader("EST_RefTuning");
    const double dacValue = Limit(6, 0);
    const double minChange = Limit(6, 1);
    const double settleMs = Limit(6, 2);
    // A minimum change of zero or less, or one that is not a number, asks for the lock check
    // alone. POST mode 1 sets it to 0, so that the DAC is not moved and no settling time is spent.
    if (!(minChange > 0.0)) {
        const bool locked = _rf.RefClkLocked();
        EST_SaveStatus(6, FromFail(!locked), "Reference lock: %d", locked ? 1 : 0);
        return FromFail(!locked);
    }
    logMessage("Checking frequency reference by checking for lock with DAC set to 0x%03x and verifying voltage "
               "difference of at least %2.3f V.",
               static_cast<unsigned>(std::clamp(dacValue, 0.0, 4294967295.0)), minChange);
    OXV_API::iDAC* dac = _rf.getDAC();
    OXV_API::iADC* adc2 = _rf.getDiagADC2();
    // Without the converter both readings are 0 V. The difference is then 0, which cannot exceed
    // the positive minimum, so the test fails.
    auto tune = [adc2] { return adc2 != nullptr ? adc2->ReadScaledSensor(OXV_API::iADC::AnalogInput3) : 0.0; };
    const unsigned original = dac != nullptr ? dac->GetDAC() : 0;
    const double before = tune();
    logMessage("DAC set to 0x%03x, tune voltage reads %2.3f V", original, before);
    const unsigned code = static_cast<unsigned>(std::clamp(dacValue, 0.0, 4294967295.0));
    if (dac != nullptr) dac->SetDAC(code, OXV_API::iDAC::NormalOperation);
    _rf.closeTransaction();
    // Lets the tune voltage follow the DAC before it is read again: 250 ms by default, one minute
    // at most.
    _rf.SynchronizedSleep(static_cast<std::uint32_t>(std::clamp(settleMs, 0.0, 60000.0)));
    const double after = tune();
    logMessage("DAC set to 0x%03x, tune voltage reads %2.3f V", code, after);
    const bool locked = _rf.RefClkLocked();
    const double difference = after - before;
    logMessage("Voltage difference is %2.3f V, reference lock reports: %d", difference, locked ? 1 : 0);
    // Put back before the verdict, so the reference returns to its former setting whether or not
    // the test passes.
    if (dac != nullptr) dac->SetDAC(original, OXV_API::iDAC::NormalOperation);
    logMessage("DAC set back to 0x%03x", original);
    // The difference is signed, so the voltage has to rise. With a minimum of 0.5 V, going from
    // 1.2 V to 1.9 V passes if the reference is locked, while 1.9 V to 1.2 V fails.
    const TestStatus status = FromFail(!(difference > minChange && locked));
    EST_SaveStatus(6, status, "Reference lock: %d, Tune voltage difference: %2.3f V.", locked ? 1 : 0, difference);
    return status;
}

TestStatus cDiagnostics200::EST_LO1Clock() {
    printLogHeader("EST_LO1Clock");
    // Only LO revision 1 has this clock to tune. Other revisions record a pass here, not
    // kTestNotAvailable.
    if (_rf.QueryLOHWRevision() != 1) {
        EST_SaveStatus(7, kPass, "LO1 Clock POST: Test not applicable for this version of HW.");
        return kPass;
    }
    const OXV_API::cControlRegisters& map = _rf.GetRegisters();
    OXV_API::iLO* clock = _rf.getLO1Clock();
    // The clock the hardware model chose for the caller's tuning, which its cache keeps: put back
    // after the test (a retune writes the clock only when the model wants another one).
    const double callerClock = clock != nullptr ? clock->GetLOFreq() : 0.0;
    // Uses the same queue, commit and lock-wait order as SetLO1FreqHelper, but its mask holds only
    // the clock's loss bit, so the first LO's own lock does not affect the result.
    auto tuneClock = [&](double f) {
        _rf.openTransaction();
        _rf.ClearScratchPadQueue();
        if (clock != nullptr) clock->SetLOFreq(f);
        _rf.CommitScratchPadQueue();
        _rf.WriteScratchPadU16(OXVScratchPad::LockDetectTime,
                               static_cast<std::uint16_t>(clock != nullptr ? clock->LockDetectMicroSeconds() : 0));
        _rf.WriteScratchPadU16(OXVScratchPad::LockWaitMask,
                               static_cast<std::uint16_t>(map.LO1_CLOCK_LOCK_LOST.Mask()));
        _rf.closeTransaction();
    };
    bool failed = false;
    for (double f : {98e6, 117.6e6, 123.2e6, 112e6}) {
        tuneClock(f);
        // Reports the wait that tuneClock has just ended with, so it has to be read before the
        // next frequency is tuned.
        if (!_rf.GetLastWaitForLockStatus()) {
            logErrorMessage("LO1 Clock failed to lock to %1.3f MHz, lockRegister=0x%x", f / 1e6,
                            static_cast<unsigned>(_rf.GetLastWaitForLockRegister()));
            failed = true;
        }
    }
    // the first LO's clock was tuned behind the device object's back
    if (callerClock > 0.0) tuneClock(callerClock);
    OXV_API::RetuneCallersSettings(_dataManager);
    if (failed) {
        EST_SaveStatus(7, kFail, "LO1 Clock POST: One or more frequencies failed to lock.");
        return kFail;
    }
    EST_SaveStatus(7, kPass, "LO1 Clock POST: Locked to all frequencies.");
    return kPass;
}

TestStatus cDiagnostics200::EST_LO2Tuning() {
    printLogHeader("EST_LO2Tuning");
    OXV_API::iLO* lo2 = _rf.getLO2();
    bool falseLock = false;
    // Before the tunings, the lock indicator must be seen to report "unlocked" when LO2 really is,
    // or a later "locked" would prove nothing. When the driver cannot force the unlock, LO2 is
    // disabled instead.
    if (lo2 != nullptr && lo2->ForceUnlock()) {
        falseLock = _rf.LO2Locked();
        if (falseLock) logErrorMessage("LO2 POST: False lock detected.");
        // LO2 is brought back before the verdict is acted on, so that the early return for a false
        // lock does not leave it unlocked.
        lo2->ForceRelock();
    } else {
        _rf.SetLO2Enable(false);
        falseLock = _rf.LO2Locked();
        if (falseLock) logErrorMessage("LO2 POST: False lock detected.");
        _rf.openTransaction();
        _rf.SetLO2Enable(true);
        _rf.closeTransaction();
    }
    if (falseLock) {
        // LO2 was switched behind the device object's back: the caller's tuning goes back
        OXV_API::RetuneCallersSettings(_dataManager);
        EST_SaveStatus(9, kFail, "LO2 POST: One or more frequencies failed to lock.");
        return kFail;
    }
    std::vector<double> freqs{1.12e9};
    // Revisions other than 2 visit both frequencies twice in turn, so that locking is also tested
    // after jumps of 3.36 GHz in either direction.
    if (_rf.QueryLOHWRevision() != 2) freqs = {1.12e9, 4.48e9, 1.12e9, 4.48e9};
    bool failed = false;
    // Each tuning ends in the firmware's lock wait on LO2's sticky loss bit, which clears it: the
    // loss the false-lock check caused on purpose must not count against the tunings, while a
    // loss that persists is latched again at once and fails the check below.
    const OXV_API::cControlRegisters& map = _rf.GetRegisters();
    for (double f : freqs) {
        _rf.openTransaction();
        if (lo2 != nullptr) lo2->SetLOFreq(f);
        _rf.WriteScratchPadU16(OXVScratchPad::LockDetectTime,
                               static_cast<std::uint16_t>(lo2 != nullptr ? lo2->LockDetectMicroSeconds() : 0));
        _rf.WriteScratchPadU16(OXVScratchPad::LockWaitMask, static_cast<std::uint16_t>(map.LO2_LOCK_LOST.Mask()));
        _rf.closeTransaction();
        if (!_rf.LO2Locked()) {
            logErrorMessage("LO2 POST: Failed to lock LO2 to %1.0f MHz", f / 1e6);
            failed = true;
        }
    }
    // LO2 was tuned behind the device object's back: the caller's tuning goes back
    OXV_API::RetuneCallersSettings(_dataManager);
    if (failed) {
        EST_SaveStatus(9, kFail, "LO2 POST: One or more frequencies failed to lock.");
        return kFail;
    }
    EST_SaveStatus(9, kPass, "LO2 POST: Locked to all frequencies.");
    return kPass;
}

TestStatus cDiagnostics200::EST_LO1Tuning() {
    printLogHeader("EST_LO1Tuning");
    const double start = Limit(8, 0);
    const double stop = Limit(8, 1);
    const double step = Limit(8, 2);
    int failures = 0;
    bool falseLock = false;
    // Index 3 switches on the false-lock check, by default for LO revision 2 only. As in
    // EST_LO2Tuning, LO1 is unlocked on purpose and must then not report a lock.
    if (Limit(8, 3) > 0.0) {
        OXV_API::iLO* lo1 = _rf.getLO1();
        const bool forced = lo1 != nullptr && lo1->ForceUnlock();
        if (!forced) _rf.SetLO1SynthEnable(false);
        falseLock = _rf.LO1Locked();
        if (falseLock) logErrorMessage("LO1 POST: False lock of LO1 detected. Aborting test...");
        // The way back has to match the way the lock was broken. A driver that forced the unlock
        // relocks by itself; a synthesizer that was switched off must be initialized again, and on
        // revision 1 the PLL with it.
        if (forced) {
            lo1->ForceRelock();
        } else {
            _rf.SetLO1SynthEnable(true);
            OXV_API::CalibrationBase* cal = _dataManager.getCalibration();
            if (lo1 != nullptr) lo1->Initialize(cal);
            if (_rf.QueryLOHWRevision() == 1) {
                if (OXV_API::iLO* pll = _rf.getPLL()) pll->Initialize(cal);
            }
        }
    }
    // A step that cannot advance the sweep (or a range that is not finite) sweeps nothing.
    const bool sweepable = std::isfinite(start) && std::isfinite(stop) && std::isfinite(step) && step > 0.0 &&
                           (stop - start) / step < 1e7;
    // After a false lock the sweep is skipped, since its lock reports could not be relied on.
    if (!falseLock && sweepable) {
        logMessage("LO1 POST: Checking LO1 lock every %1.1f MHz from %1.0f MHz to %1.0f MHz", step / 1e6, start / 1e6,
                   stop / 1e6);
        OXV_API::cHW& hw = _dataManager.getHW();
        // Counted steps rather than an accumulated sum, so the last frequency is not lost to
        // rounding.
        const auto count = static_cast<std::int64_t>(std::floor((stop - start) / step * (1.0 + 1e-12))) + 1;
        for (std::int64_t k = 0; k < count; ++k) {
            // The default range gives (8.76 - 4.62) GHz / 1 MHz = 4140 steps, so k runs from 0 to
            // 4140 and the last frequency is 8.76 GHz. If the step does not divide the range, the
            // sweep ends below stop.
            const double f = start + static_cast<double>(k) * step;
            bool locked = false;
            for (int attempt = 0; attempt <= kLockRetries && !locked; ++attempt) {
                // the lock check reads and caches the first LO's VCO settings: one hold with the tuning
                const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
                // The helper takes the hardware hold again inside the one above, so the lock has
                // to allow a second hold by the same thread.
                SetLO1FreqHelper(f);
                // The status of the check below is ignored. With locked cleared here, a check that
                // fails without writing it counts as not locked and leads to another attempt.
                locked = false;
                (void)hw.CheckLo1LockStatus(locked, kLockTimeout);
            }
            if (!locked) {
                logErrorMessage("LO1 POST: Failed to lock LO1 to %1.0f MHz", f / 1e6);
                ++failures;
            }
        }
    }
    // the first LO was swept (or switched off and on) behind the caller's settings
    OXV_API::RetuneCallersSettings(_dataManager);
    // A false lock or an unusable range fails the test with a failure count of 0, because no
    // frequency was swept.
    const TestStatus status = FromFail(falseLock || failures > 0 || !sweepable);
    if (status == kPass) {
        EST_SaveStatus(8, kPass, "LO1 POST: Locked between %1.0f MHz and %1.0f MHz.", start / 1e6, stop / 1e6);
    } else {
        EST_SaveStatus(8, kFail, "LO1 POST: Failed %d times between %1.0f MHz and %1.0f MHz.", failures, start / 1e6,
                       stop / 1e6);
    }
    return status;
}

TestStatus cDiagnostics200::EST_TGLOTuning() {
    printLogHeader("EST_TGLOTuning");
    // Not available is neither pass nor fail, so an instrument without the generator can still
    // pass the POST.
    if (!_rf.QueryTgHwPresent()) {
        EST_SaveStatus(10, kNA, "TGLO POST: TG not installed.");
        return kNA;
    }
    const double start = Limit(10, 0);
    const double stop = Limit(10, 1);
    const double step = Limit(10, 2);
    const bool falseLockCheck = Limit(10, 3) > 0.0;
    // Rejects limits that are not finite, a step that is zero or negative, and sweeps of ten
    // million steps or more. The defaults give 3.8 GHz / 1 MHz = 3800 steps.
    const bool sweepable = std::isfinite(start) && std::isfinite(stop) && std::isfinite(step) && step > 0.0 &&
                           (stop - start) / step < 1e7;
    OXV_API::cHW& hw = _dataManager.getHW();
    logMessage("TGLO POST: Check TGLO lock every %1.0f MHz from %1.0f MHz to %1.0f MHz", step / 1e6, start / 1e6,
               stop / 1e6);
    // The hardware model switches the generator where it can. When it answers kNotSupported, RF
    // control does it directly, inside the same transaction.
    auto tgEnable = [&](bool on) {
        _rf.openTransaction();
        if (hw.SetTgEnable(on) == Status::kNotSupported) _rf.SetTGEnable(on);
        _rf.closeTransaction();
    };
    // The caller's generator: switched on again at its frequency when the test ends, as it found it.
    bool callerTgOn = false;
    {
        const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
        callerTgOn = hw.GetTgEnabled();
    }
    double callerTgHz = 0.0;
    // If the frequency cannot be read, a generator that was on is still switched on again at the
    // end, but not retuned.
    const bool callerTgHzKnown = _dataManager.GetTgFreq(&callerTgHz) == Status::kOk;
    tgEnable(true);
    int failures = 0;
    bool falseLock = false;
    if (sweepable) {
        // The factor just above 1 keeps a quotient such as 3799.9999999999995 from being rounded
        // down to 3799. The default limits thus give 3801 frequencies, both ends included.
        const auto count = static_cast<std::int64_t>(std::floor((stop - start) / step * (1.0 + 1e-12))) + 1;
        for (std::int64_t k = 0; k < count && !falseLock; ++k) {
            const double f = start + static_cast<double>(k) * step;
            // An optional check, off by default: with the generator disabled its LO must not
            // report a lock. It runs before each frequency, and the first false lock ends the
            // sweep.
            if (falseLockCheck) {
                tgEnable(false);
                if (_rf.TGLocked()) {
                    logErrorMessage("TGLO POST: False Lock at %1.0f MHz", f / 1e6);
                    falseLock = true;
                    break;
                }
                tgEnable(true);
            }
            bool locked = false;
            for (int attempt = 0; attempt <= kLockRetries && !locked; ++attempt) {
                SetTgFreqHelper(static_cast<std::uint16_t>(kLockTimeout), f);
                locked = false;
                // The hardware model's own check counts if it has one. Otherwise the result of the
                // lock wait that SetTgFreqHelper set up is used, which is why this has to follow
                // the helper directly.
                if (hw.CheckTgLockStatus(locked, kLockTimeout) == Status::kNotSupported) {
                    locked = _rf.GetLastWaitForLockStatus();
                }
            }
            if (!locked) {
                logErrorMessage("TGLO POST: Lock Failure at %1.0f MHz", f / 1e6);
                ++failures;
            }
        }
    }
    // Off in all cases first, because the sweep may have ended with the generator on or, after a
    // false lock, off. The caller's state is then rebuilt from this known one.
    tgEnable(false);
    if (callerTgOn) {
        tgEnable(true);
        if (callerTgHzKnown) {
            const auto hardware = OXV_API::HoldHardwareOf(_dataManager);
            _rf.openTransaction();
            (void)hw.SetTgFreq(callerTgHz);
            _rf.closeTransaction();
        }
    }
    // the generator's LO was swept behind the caller's settings
    OXV_API::RetuneCallersSettings(_dataManager);
    const TestStatus status = FromFail(falseLock || failures > 0 || !sweepable);
    if (status == kPass) {
        EST_SaveStatus(10, kPass, "TGLO POST: Locked between %1.0f MHz and %1.0f MHz.", start / 1e6, stop / 1e6);
    } else {
        EST_SaveStatus(10, kFail, "TGLO POST: Failed %d times between %1.0f MHz and %1.0f MHz.", failures,
                       start / 1e6, stop / 1e6);
    }
    return status;
}

// ---- 11-19: levels through the signal path ----

TestStatus cDiagnostics200::CwSourceTest(TestID id) {
    // Test 11 measures the 10 MHz source and test 12 the 112 MHz source, each through a fixed
    // path. Both frequencies lie below the 113 MHz under which SetTestState configures the source.
    const bool lf = id == 11;
    printLogHeader(lf ? "EST_LF_CW" : "EST_RF_CW");
    SetTestState(lf ? 10e6 : 112e6, lf);
    _rf.openTransaction();
    // Has to come after SetTestState, which saves the caller's flag, and before ReadPower, which
    // starts the run. SetInputState puts the saved flag back.
    _dataManager.SetBypassRefLevelBeforeRun(true);
    _rf.Set20dBAttenSelect(false);
    if (OXV_API::iAttenuator* a = _rf.getRFAttenuator()) a->SetAttenuation(20.0, 0);
    // Only the 112 MHz test sets the IF attenuator and the IF gain; the 10 MHz test leaves both as
    // they are.
    if (!lf) {
        if (OXV_API::iAttenuator* a = _rf.getIFAttenuator()) a->SetAttenuation(17.0);
        if (OXV_API::iGain* g = _rf.getIFGain()) g->SetGain(12.0);
    }
    _rf.closeTransaction();
    bool overrange = false;
    const double power = ReadPower(&overrange);
    // The path is restored before the power is judged, so that neither return below can leave the
    // test's settings in place.
    SetInputState();
    const double lower = Limit(id, 0);
    const double upper = Limit(id, 1);
    logMessage(lf ? "Testing power level of 10MHz CW source" : "Testing power level of 112MHz CW source");
    logMessage("Limits = %f, %f", upper, lower);
    logMessage("CW Power = %f", power);
    // A converter in overrange does not show the true level, so this fails the test even if the
    // power lies within its limits.
    if (overrange) {
        EST_SaveStatus(id, kFail, "ADC Overrange during test.");
        return kFail;
    }
    // A reading of kNoData also fails here, since -1000 lies below any default lower limit of
    // these tests.
    const TestStatus status = FromFail(!std::isfinite(power) || verifyValueBetweenLimits(power, upper, lower) != 0);
    EST_SaveStatus(id, status, lf ? "10MHz CW Power: %1.3f dB." : "112MHz CW Power: %1.3f dB.", power);
    return status;
}

// Measures one test signal in two states of a single part and judges the difference, state B minus
// state A, so an amplifier gives a positive value and an attenuator a negative one. The plan holds
// what differs between the five tests; the measuring and judging below are common to them.
TestStatus cDiagnostics200::GainStepTest(TestID id) {
    OXV_API::iAttenuator* rfAtten = _rf.getRFAttenuator();
    OXV_API::iAttenuator* ifAtten = _rf.getIFAttenuator();
    OXV_API::iGain* ifGain = _rf.getIFGain();
    auto setRf = [&](double dB) {
        if (rfAtten != nullptr) rfAtten->SetAttenuation(dB, 0);
    };
    auto setIf = [&](double dB) {
        if (ifAtten != nullptr) ifAtten->SetAttenuation(dB);
    };
    auto setGain = [&](double dB) {
        if (ifGain != nullptr) ifGain->SetGain(dB);
    };
    auto preamp = [&](bool on) {
        _rf.SetPreampEnable(on);
        _rf.SetPreampSelect(on);
    };
    struct Plan {
        const char* function;
        // The fixed part is applied before the state in each measurement and must not touch the
        // part under test. The functions refer to this method's locals, so a plan must not outlive
        // the call.
        std::function<void()> fixed, stateA, stateB;
        bool bFirst;      // state B measured first
        bool referenceB;  // the reference power is state B's
        std::string title;
    };
    Plan plan;
    switch (id) {
        case 14:
            plan = {"EST_Preamp", [&] { setRf(10.0); setIf(31.0); setGain(0.0); }, [&] { preamp(false); },
                    [&] { preamp(true); }, true, true, "Testing power difference between Preamp on and off"};
            break;
        case 15:
            // Going from 0 to 31.75 dB should change the power by about -31.75 dB; the default
            // limits accept -34 to -29.
            plan = {"EST_RFAtten", [&] { setIf(30.0); setGain(12.0); }, [&] { setRf(0.0); }, [&] { setRf(31.75); },
                    false, false,
                    OXV_API::diagnostics::FormatLine(
                        "Testing power difference between RF attenuator off and on(%f)", 31.75)};
            break;
        case 16:
            plan = {"EST_20DbAttenuator", [&] { setIf(30.0); setGain(12.0); setRf(0.0); },
                    [&] { _rf.Set20dBAttenSelect(false); }, [&] { _rf.Set20dBAttenSelect(true); }, true, false,
                    "Testing power difference between 20dB attenuator on and off"};
            break;
        case 18:
            plan = {"EST_IFAtten", [&] { setRf(15.0); setGain(0.0); }, [&] { setIf(0.0); }, [&] { setIf(31.75); },
                    false, false,
                    OXV_API::diagnostics::FormatLine(
                        "Testing power difference between IF attenuator off and on(%f)", 31.75)};
            break;
        default:  // 19
            // From -11.5 to 20.0 the nominal step is 31.5 dB, inside the default limits of 30.0 to
            // 34.7.
            plan = {"EST_IFVGA", [&] { setIf(8.0); setRf(30.0); }, [&] { setGain(-11.5); }, [&] { setGain(20.0); },
                    false, true,
                    OXV_API::diagnostics::FormatLine(
                        "Testing power difference between IF VGA low(%f) and high(%f)", -11.5, 20.0)};
            break;
    }
    printLogHeader(plan.function);
    SetTestState(112e6, false);
    // Set after SetTestState for the same reason as in CwSourceTest: the caller's flag must have
    // been saved first.
    _dataManager.SetBypassRefLevelBeforeRun(true);
    // The whole path is set in one transaction that closes before the reading starts, so that no
    // part of the record is taken with a half-set path.
    auto measure = [&](const std::function<void()>& state, bool& overrange) {
        _rf.openTransaction();
        plan.fixed();
        state();
        _rf.closeTransaction();
        return ReadPower(&overrange);
    };
    bool overA = false;
    bool overB = false;
    double powerA = 0.0;
    double powerB = 0.0;
    if (plan.bFirst) {
        powerB = measure(plan.stateB, overB);
        powerA = measure(plan.stateA, overA);
    } else {
        powerA = measure(plan.stateA, overA);
        powerB = measure(plan.stateB, overB);
    }
    const double gain = powerB - powerA;
    double lower = Limit(id, 0);
    double upper = Limit(id, 1);
    // For the preamp, older boards replace one stored limit each, even one set by the caller. With
    // the defaults of 22 to 28 dB, a gain of 20 dB passes on board 5, where the lower limit is 18,
    // but fails on board 7.
    if (id == 14) {
        const int board = _rf.GetBoardVersion();
        if (board < 6) lower = 18.0;
        if (board == 6) upper = 31.0;
    }
    logMessage("%s", plan.title.c_str());
    logMessage("Lower Limit = %f", lower);
    logMessage("Upper Limit = %f", upper);
    logMessage("Power On = %f", powerB);
    logMessage("Power Off = %f", powerA);
    logMessage("Difference = %f", gain);
    // The reference is the stronger of the two states: preamp on or high gain (B), attenuation off
    // (A). The weaker state may well lie under the minimum power in a good unit.
    const double reference = plan.referenceB ? powerB : powerA;
    TestStatus status = kFail;
    // True means too weak. This comes first, because without a test signal the difference of two
    // readings says nothing about the part. A reference of kNoData, or one that is not a number,
    // ends here as well.
    if (verifyMinimumPower(reference)) {
        EST_SaveStatus(id, kFail,
                       "Test signal level too low (%1.3f dB). Verify test signal is working properly. ", reference);
    } else if (overA || overB) {
        EST_SaveStatus(id, kFail, "ADC Overrange during test.");
    } else {
        status = FromFail(!std::isfinite(gain) || verifyValueBetweenLimits(gain, upper, lower) != 0);
        EST_SaveStatus(id, status, "Gain: %1.3f dB.", gain);
    }
    // Each branch above only sets the status and falls through to this restore. An early return
    // added after SetTestState would leave the test's path in place.
    SetInputState();
    return status;
}

// ---- 21-27: microwave front end ----

TestStatus cDiagnostics200::EST_MFC(TestID id) {
    printLogHeader("EST_MFC");
    // Decided before any state is read or changed, so this return has nothing to restore.
    if (!_rf.QueryMfcHwPresent()) {
        logMessage("EST_MFC(), MFC not present - returning NA");
        EST_SaveStatus(id, kNA, "MFC hardware not installed");
        return kNA;
    }
    _rf.openTransaction();
    // SetTestState does not save the MFC's band and preamp settings, so they are kept in locals
    // and put back at the end of this method.
    const bool highBand = _rf.GetMFCHighBandSelect();
    const bool mfcPreamp = _rf.GetMFCPreampEnable();
    _rf.closeTransaction();
    SetTestState(10e9, false);
    _rf.openTransaction();
    _rf.SetMFCHighBandSelect(false);
    _rf.closeTransaction();
    const double lower = Limit(id, 0);
    const double upper = Limit(id, 1);
    const bool mfc18 = Mfc18G();
    bool preampChanged = false;
    // Called for tests 22 and 25, and for 26 with the 18 GHz module. The 250 ms let the hardware
    // settle before the reading, and the flag tells the end of the method that the preamp has to
    // be put back.
    auto preampOn = [&] {
        _rf.SetMFCPreampEnable(true);
        preampChanged = true;
        _rf.SynchronizedSleep(250);
    };
    // An absent converter reads as 0. With the default limits that fails tests 22, 23, 24 and 26
    // as too low, and test 27, whose limits are both negative, as too high.
    auto read = [](OXV_API::iADC* adc, int channel) {
        return adc != nullptr ? adc->ReadScaledSensor(static_cast<OXV_API::iADC::Sensor>(channel)) : 0.0;
    };
    // Current checks: below, above, or not a number at all.
    auto check = [&](double value, const char* low, const char* high) {
        // A value that is not a number compares false with both limits, so only this line catches
        // it.
        bool failed = !std::isfinite(value);
        if (value < lower) {
            // The texts are passed on as formats and must each take two doubles, the value and
            // then the limit; the compiler cannot check them here.
            logMessage(low, value, lower);
            failed = true;
        }
        if (value > upper) {
            logMessage(high, value, upper);
            failed = true;
        }
        return FromFail(failed);
    };
    TestStatus status = kFail;
    switch (id) {
        case 21: {
            double t = 0.0;
            OXV_API::iTempSense* sensor = _rf.getTempSensorMFC();
            // A successful read is all that this test asks for; the temperature is only reported.
            if (sensor == nullptr || !sensor->ReadScaledSensor(OXV_API::iTempSense::Channel1, &t)) {
                logErrorMessage("Failed to read MFC temperature sensor 1");
                EST_SaveStatus(id, kFail, "Failed to read sensor.");
            } else {
                status = kPass;
                EST_SaveStatus(id, kPass, "MFC Temp = %2.1f degC.", t);
            }
            break;
        }
        case 22: {
            preampOn();
            const double mA = read(_rf.getDiagMFCADC1(), 1);
            status = check(mA, "MFC Preamp current (%1.2f mA) too low, limit is %1.2f mA",
                           "MFC Preamp current (%1.2f mA) too high, limit is %1.2f mA");
            EST_SaveStatus(id, status, "MFC Preamp Current = %1.2f mA.", mA);
            break;
        }
        case 23: {
            // The 18 GHz module has this current on another channel, and the default limits follow
            // the same distinction: 80 to 122 mA with it, 49 to 75 mA otherwise.
            const double mA = read(_rf.getDiagMFCADC1(), mfc18 ? 3 : 2);
            status = check(mA, "MFC mid engine amp current (%1.2f mA) too low, limit is %1.2f mA",
                           "MFC mid engine amp current (%1.2f mA) too high, limit is %1.2f mA");
            EST_SaveStatus(id, status, "MFC Mid Engine Amp Current = %1.2f mA.", mA);
            break;
        }
        case 24: {
            const double mA = read(_rf.getDiagMFCADC1(), 4);
            status = check(mA, "MFC IF amp current (%1.2f mA) too low, limit is %1.2f mA",
                           "MFC IF amp current (%1.2f mA) too high, limit is %1.2f mA");
            EST_SaveStatus(id, status, "MFC IF Amp Current = %1.2f mA.", mA);
            break;
        }
        case 25: {
            preampOn();
            double v = read(_rf.getDiagMFCADC2(), 2);
            const std::string serial = SerialNumber();
            // An empty serial means that it could not be read, so it is not looked up and grants
            // no exemption.
            const bool exempt = !serial.empty() &&
                                std::find(_loDetectorExempt.begin(), _loDetectorExempt.end(), serial) !=
                                    _loDetectorExempt.end();
            bool failed = !std::isfinite(v);
            if (exempt) {
                v = lower;
                failed = false;
            } else if (v < lower) {
                logMessage("MFC LO output power detector (%1.3f V) too low, limit is %1.3f V", v, lower);
                failed = true;
            }
            if (v > upper) {
                logMessage("MFC LO output power detector (%1.3f V) too high, limit is %1.3f V", v, upper);
                failed = true;
            }
            status = FromFail(failed);
            EST_SaveStatus(id, status, "MFC LO Level Detect = %1.3f V.", v);
            break;
        }
        case 26: {
            // For the 18 GHz module the limits, 150 to 226 mA by default, are compared with the
            // supply current while the preamp is on; otherwise the preamp stays as the caller had
            // it.
            if (mfc18) preampOn();
            const double mA = read(_rf.getDiagMFCADC3(), 1);
            status = check(mA, "MFC +3.3V supply current (%1.2f mA) too low, limit is %1.2f mA",
                           "MFC +3.3V supply current (%1.2f mA) too high, limit is %1.2f mA");
            EST_SaveStatus(id, status, "MFC +3.3V Supply Current = %1.2f mA.", mA);
            break;
        }
        default: {  // 27
            // The limits are negative, so "too low" means a larger current: without the 18 GHz
            // module, -80 mA lies below the default lower limit of -71 mA and fails, while -60 mA
            // passes.
            const double mA = read(_rf.getDiagMFCADC3(), 3);
            status = check(mA, "MFC -3.3V supply current (%1.2f mA) too low, limit is %1.2f mA",
                           "MFC -3.3V supply current (%1.2f mA) too high, limit is %1.2f mA");
            EST_SaveStatus(id, status, "MFC -3.3V Supply Current = %1.2f mA.", mA);
            break;
        }
    }
    // Reached from each case above, since they break and do not return. SetInputState and the
    // MFC's own settings go back in one transaction.
    _rf.openTransaction();
    SetInputState();
    // Written back only if preampOn changed it; the band select below is restored in any case,
    // because every test that gets this far has switched it.
    if (preampChanged) _rf.SetMFCPreampEnable(mfcPreamp);
    _rf.SetMFCHighBandSelect(highBand);
    _rf.closeTransaction();
    return status;
}

}  // namespace OXV200_API
