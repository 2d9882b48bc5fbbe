// The product interfaces' default answers: an object that lacks an operation answers 9901
// "Command is not supported by this instrument." and leaves its outputs alone, a missing
// constant is null, a missing lock detector reports lock.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <memory>
#include <type_traits>

#include "interfaces/CalibrationBase.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "usb/DataManagerBase.h"
#include "interfaces/DataManagerProduct.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "usb/USBControlBase.h"
#include "dspl/infra/Vector.h"

namespace {

using namespace OXV_API;
// Pins down what the product interfaces answer when a product overrides nothing. Small Bare
// classes supply just what is needed to create an object, so the calls under test reach the base
// bodies. Outputs are loaded with recognisable values first, and the tests then check both the
// status and whether the value survived. Most operations answer this code, while some have a
// neutral default of their own, such as null, zero, -1 or a reported lock.
constexpr ReturnStatus kNotSupported = 9901;

// A value for a slot the tests never call.
template <typename T>
T Unused() {
    if constexpr (std::is_reference_v<T>) {
        std::abort();
    } else if constexpr (!std::is_void_v<T>) {
        return T{};
    }
}

// A device interface that provides only the slots without a base body.
class BareDevice : public DataManagerBase {
public:
// The operation list names a kind for each entry, and that kind selects one of these helpers. Only
// PURE produces an override.
#define OXV_TEST_PURE_PURE(result, name, params, qualifier) \
    result name params qualifier override { return Unused<result>(); }
// The other kinds expand to nothing, which leaves the base body in place to be tested. Overriding
// them here would make the test check its own code.
#define OXV_TEST_PURE_NS(...)
#define OXV_TEST_PURE_ZERO(...)
#define OXV_TEST_PURE_NONE(...)
// Pastes the kind onto the helper's name: an entry of kind NS becomes OXV_TEST_PURE_NS and
// vanishes. A new kind in the list needs a helper of its own, or this class no longer compiles.
#define OXV_TEST_OVERRIDE_PURE(kind, result, name, params, qualifier) \
    OXV_TEST_PURE_##kind(result, name, params, qualifier)
    OXV_DATA_MANAGER_OPERATIONS(OXV_TEST_OVERRIDE_PURE)
};

TEST(DataManagerBase, OperationsWithoutOverrideAreNotSupported) {
    BareDevice device;
    DataManagerBase& base = device;
    // The starting values differ from what a cleared output would hold, so a default that writes
    // zero or false is noticed.
    double value = 7.0;
    bool flag = true;
    FREQREF_SOURCE source = 9;
    Product_e product = ProductOXV200;
    std::chrono::system_clock::time_point when{};

    EXPECT_EQ(base.GetCenterFreq(&value), kNotSupported);
    EXPECT_EQ(base.GetReferenceLevel(&value), kNotSupported);
    EXPECT_EQ(base.GetAdcSamplingFreq(value), kNotSupported);
    // One variable went through three getters, two by pointer and one by reference, so this single
    // check covers them all.
    EXPECT_EQ(value, 7.0) << "outputs stay untouched";
    EXPECT_EQ(base.GetExternalRefEnable(&flag), kNotSupported);
    EXPECT_EQ(base.IsAligned(&flag), kNotSupported);
    EXPECT_EQ(base.GNSS_GetEnable(&flag), kNotSupported);
    EXPECT_TRUE(flag);
    EXPECT_EQ(base.CONFIG_GetFrequencyReferenceSource(&source), kNotSupported);
    EXPECT_EQ(source, 9);
    EXPECT_EQ(base.GetProduct(product), kNotSupported);
    EXPECT_EQ(product, ProductOXV200);

    // The calls run while the array is being built, before the first status is compared.
    const ReturnStatus statuses[] = {
        base.SetCenterFreq(1e9, false, -1.0), base.SetCenterFreqUser(1e9),   base.SetCenterFreqInternal(1e9),
        base.SetReferenceLevel(-10.0),         base.SetExternalRefEnable(true), base.SetPreampEnable(true),
        base.SetInputEnable(false),            base.RunAlignment(),          base.SetTimeOfLastAlignment(when),
        base.EraseCalProductInfoData(0),       base.MountFlash(SystemFlash, false),
        base.GNSS_ResetIO(true),               base.EXTCORR_SetExternalGainIndB(3.0),
        base.EXTCORR_SetExternalCorrectionTables(nullptr, nullptr, nullptr),
    };
    for (ReturnStatus status : statuses) {
        EXPECT_EQ(status, kNotSupported);
    }

    // From here on come the exceptions to the 9901 rule: a null text, a callback setter that
    // reports success, and a frequency of zero.
    EXPECT_EQ(base.GetErrorString(101), nullptr) << "a null text, not an empty one";
    EXPECT_EQ(base.SetTgEnableChangeCallback(nullptr), 0);
    EXPECT_EQ(base.GetLO1Freq(), 0.0);
    base.SetLO1Freq(1e9);  // does nothing
}

class BareConstants : public CalibrationBaseConstants {
public:
    // The one function this class has to supply before an object can be created.
    ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t*) override { return 0; }
};

TEST(CalibrationBaseConstants, MissingConstantsAreNullAndHeadroomIsTenDb) {
    BareConstants constants;
// Expands to one check for each getter in the list, so a getter added there is tested without a
// change here. The name in the message tells which one failed.
#define OXV_TEST_GETTER_IS_NULL(name, iface) EXPECT_EQ(constants.name(), nullptr) << #name;
    OXV_CALIB_CONSTANT_GETTERS(OXV_TEST_GETTER_IS_NULL)
#undef OXV_TEST_GETTER_IS_NULL
    EXPECT_EQ(constants.GetADCHeadroom(false), 10.0);
    EXPECT_EQ(constants.GetADCHeadroom(true), 10.0);
    constants.SetADCHeadroomRFPath(3.0);
    // Still 10 dB after 3 dB was set: the default setter stores nothing.
    EXPECT_EQ(constants.GetADCHeadroom(false), 10.0);
    EXPECT_EQ(constants.TotalPathGain(), 0.0);
    char text[8] = "keep";
    EXPECT_EQ(constants.GetCalibConstantFilesErrorString(text, 8), kNotSupported);
    EXPECT_STREQ(text, "keep");
    std::int32_t a = 1, b = 2, c = 3;
    EXPECT_EQ(constants.TGGainCorrection(1e9, 0.0, a, b, c), 0.0);
    // 1 + 2 + 3 is still 6, so the three outputs were not cleared or filled.
    EXPECT_EQ(a + b + c, 6);
}

TEST(CalibConstantInterfaces, DefaultsAnswerNominalAndNotSupported) {
    DSPL::iRFPathGainCalibConstant gain;
    // The same answer is expected for different flags, so a caller must compare with kConfigNone
    // before using the result as an index.
    EXPECT_EQ(gain.MapConfig(true, false, false), kConfigNone) << "never a valid table index";
    EXPECT_EQ(gain.MapConfig(false, true, true), kConfigNone);
    EXPECT_EQ(gain.Gain_dB(true, false, true, 1e9), 0.0);
    EXPECT_EQ(gain.Gain_dB(kConfigThrough, 1e9), 0.0);
    EXPECT_FALSE(gain.Valid());
    EXPECT_FALSE(gain.IsValidId(0));
    bool a = true, b = true, c = true;
    // This overload goes the other way, from a configuration to three flags. They start true, so
    // one that is cleared shows up.
    EXPECT_EQ(gain.MapConfig(kConfigMEAmp, a, b, c), kNotSupported);
    EXPECT_TRUE(a && b && c);
    double start = 1.0, stop = 2.0;
    EXPECT_FALSE(gain.GetBandStartEndFreq(1e9, start, stop));
    EXPECT_EQ(start + stop, 3.0);
    EXPECT_EQ(gain.FlashRead(), kNotSupported);

    DSPL::iIFChanRespNormCalibConstant norm;
    EXPECT_FALSE(norm.OkToUse());
    DSPL::iRefOscCalibConstant refOsc;
    std::uint32_t dac = 512;
    EXPECT_EQ(refOsc.GetDacSetting(&dac), kNotSupported);
    EXPECT_EQ(dac, 512u);
    DSPL::iVcoCalibConstant vco;
    EXPECT_EQ(vco.GetNumFrequencies(), 0);
    EXPECT_EQ(vco.GetNumSettings(), 0);
    DSPL::iRFChanRespCalibConstant rfResp;
    // Both the length and one element are checked later, as a default could resize the vector as
    // well as overwrite it.
    DSPL::VecReal64 freqs(3);
    freqs[1] = 5.0;
    rfResp.GetRFFreqs(freqs);
    EXPECT_EQ(freqs.GetSize(), 3);
    EXPECT_EQ(freqs[1], 5.0);
    DSPL::iRFPathRFAttenCalibConstant atten;
    EXPECT_EQ(atten.Gain_dB(10.0, 1e9), 0.0);
    EXPECT_EQ(atten.FileWrite(nullptr), kNotSupported);
}

// Supplies the accessors the base leaves open. The pointers lead to members of this object, so
// they are valid only as long as it lives.
class BareHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
};

TEST(HW, MissingLockDetectorsReportLockedAndOperationsAreNotSupported) {
    BareHW hw;
    // Set to false before each check, because a true left from the call before would hide a
    // default that writes nothing.
    bool locked = false;
    // The status says unsupported and yet the flag is written. This is the one place where a 9901
    // answer comes with a changed output, so a caller that looks only at the flag goes on.
    EXPECT_EQ(hw.CheckLo1LockStatus(locked, 20000), kNotSupported);
    EXPECT_TRUE(locked) << "a waiter must not hang on a product without this detector";
    locked = false;
    EXPECT_EQ(hw.CheckLo2LockStatus(locked, 20000), kNotSupported);
    EXPECT_TRUE(locked);
    locked = false;
    // Called on a const object, as this check has to be usable without changing the hardware
    // state.
    EXPECT_EQ(std::as_const(hw).CheckLo1ClockLockStatus(locked, 20000), kNotSupported);
    EXPECT_TRUE(locked);
    locked = false;
    EXPECT_EQ(hw.CheckTgLockStatus(locked, 20000), kNotSupported);
    EXPECT_FALSE(locked) << "the tracking-generator check leaves the flag alone";

    EXPECT_EQ(hw.SetCenterFreq(1e9, false, -1.0), kNotSupported);
    EXPECT_EQ(hw.SetReferenceLevel(0.0), kNotSupported);
    EXPECT_EQ(hw.GetRFLFPathSelection(), kRFLFPathAuto);
    EXPECT_TRUE(hw.GetIsWaitForLockNeeded());
    EXPECT_EQ(hw.GetAttenuatorStepSize(), 1.0f);
    // -1 means that no band was found, so it must not be used as an index.
    EXPECT_EQ(hw.GetFreqBandIndex(1e9), -1);
    EXPECT_EQ(hw.GetVNAFreqBandIndex(1e9), -1);
    EXPECT_EQ(hw.RoundTgFreqForVNA(1e9), -1.0);
    EXPECT_EQ(hw.GetTgSettings(), nullptr);
    double start = 1.0, end = 2.0;
    hw.GetFreqBandStartEndFreqs(1e9, start, end);
    EXPECT_EQ(start + end, 3.0);
    double minIFBW = 7.0;
    EXPECT_FALSE(hw.IsMinIFBWToAvoidIntergerBoundarySpur(500.0, minIFBW));
    DeviceSettings settings;
    // A marker value: GetDeviceSettings returns nothing, so an unchanged field is the only sign
    // that it did nothing.
    settings.maxSpan = 1.0;
    hw.GetDeviceSettings(settings);
    EXPECT_EQ(settings.maxSpan, 1.0);
}

class BareUsb : public cUSBControlBase {
public:
    std::wstring GetDeviceNomenclature(bool) override { return L""; }
    std::wstring GetSerialNumber() override { return L""; }
    std::wstring GetProduct() override { return L""; }
    void UpdateDeviceNomenclature() override {}
};

class BareCalibration : public CalibrationBase {
public:
    using CalibrationBase::CalibrationBase;
    // The null answer matters below: the calls tested have to cope without calibration constants.
    CalibrationBaseConstants* GetCalibConstants() override { return nullptr; }
    ReturnStatus NotifyChannelCorrectionAboutExternalCorrection() override { return 0; }
    ReturnStatus SetChannelCorrectionExternalGain(double) override { return 0; }
};

TEST(CalibrationBase, StepsTheProductLacksAreNotSupported) {
    BareDevice device;
    BareHW hw;
    RFControlBase rf;
    BareUsb usb;
    // The base only stores the IQ consumer's reference; nothing reaches it here.
    alignas(std::max_align_t) static unsigned char noConsumer[64];
    // Declared after the objects it is given, so it is destroyed before them.
    BareCalibration cal(device, rf, hw, usb, *reinterpret_cast<IQConsumerInterface*>(noConsumer));

    EXPECT_EQ(cal.RunAlignment(), kNotSupported);
    float level = 1.5f;
    EXPECT_EQ(cal.CalGP_GetAdcPeakPower(&level), kNotSupported);
    EXPECT_EQ(level, 1.5f);
    int minutes = 4;
    EXPECT_EQ(cal.GetMinutesForFirstAlignment(&minutes), kNotSupported);
    EXPECT_EQ(minutes, 4);
    EXPECT_EQ(cal.CalLO1RefFreq_Import("x.csv"), kNotSupported);
    EXPECT_EQ(cal.TestCalibration(1, 2, 3.0, 4.0), kNotSupported);
    EXPECT_EQ(cal.ConfigureNormSource(NORMSRCCFG{}), kNotSupported);

    EXPECT_EQ(cal.GetCurrentSignalPathConfig(), kConfigNone);
    EXPECT_EQ(cal.GetCurrentChannelCorrectionDsp(), nullptr);
    EXPECT_EQ(cal.SelectChannelCorrectionDsp(), nullptr);
    EXPECT_FALSE(cal.getCCFromStreaming());
    cal.setCCFromStreaming(true);
    // The switch was set to true just before; the default ignores it and keeps answering false.
    EXPECT_FALSE(cal.getCCFromStreaming());
    // The flag is passed by reference and may be changed by a product, so the default has to leave
    // the caller's true alone.
    bool enabled = true;
    cal.SetupBeforeRun(enabled);
    EXPECT_TRUE(enabled);
    ASSERT_NE(cal.getCCParametersForStreaming(), nullptr);
    // Two calls return the same pointer, so the parameters belong to one lasting object and are
    // not created for each call.
    EXPECT_EQ(cal.getCCParametersForStreaming(), cal.getCCParametersForStreaming());
    EXPECT_FALSE(cal.GetCalibrationMode());
}

class BareChannelCorrection : public ChannelCorrectionBase {
public:
    void SetExternalCorrection(std::shared_ptr<ExternalCorrectionBase>) override {}
    void UpdateExternalCorrection() override {}
    void SetExternalGain(double) override {}
    // Reports success without touching the pointer; no test here asks for a filter.
    ReturnStatus GetChannelFilter(std::unique_ptr<ChannelCorrectionFilterBase>&) override { return 0; }
};

TEST(ChannelCorrectionBase, ResultOperationsAreNotSupportedAndLeaveOutputs) {
    BareChannelCorrection cc;
    DSPL::VecReal32 f(2), m(2), p(2);
    f[0] = 1.0f;
    EXPECT_EQ(cc.GetRawInverseChannelResp(f, m, p), kNotSupported);
    EXPECT_EQ(f.GetSize(), 2);
    EXPECT_EQ(f[0], 1.0f);
    DSPL::VecReal64 factor(4);
    factor[3] = 2.0;
    EXPECT_EQ(cc.GetTraceCorrectionFactor(factor), kNotSupported);
    EXPECT_EQ(factor[3], 2.0);
    // The lengths differ on purpose. Had Apply resized the output to match the input, it would
    // hold 3 elements and not 1.
    DSPL::VecCplx32 in(3), out(1);
    EXPECT_EQ(cc.Apply(out, in), kNotSupported);
    EXPECT_EQ(out.GetSize(), 1);
    EXPECT_EQ(cc.GetNumberExtraIQSamples(), 0);
    EXPECT_EQ(cc.GetNumberPreChargeSamples(), 0);
    // Switching the correction on has no effect in the base, so the query below still answers
    // false.
    cc.EnableChannelResponseCorrection(true);
    EXPECT_FALSE(cc.IsChannelResponseCorrectionEnabled());
    EXPECT_FALSE(cc.IsHDRModeEnabled());
    EXPECT_EQ(cc.GetCalFreq(), 0.0);
}

// Unlike the bases above, this class answers 0 where it does nothing, so a caller cannot tell from
// the status that a setting was ignored.
TEST(DataManagerProduct, DefaultsAllowResetAndChangeNothing) {
    DataManagerProduct product;
    // Starts false to prove that the default really writes true.
    bool allow = false;
    EXPECT_EQ(product.AllowResetOnError(&allow), 0);
    EXPECT_TRUE(allow);
    // The opposite case: the getter reports success but leaves the value, so a caller has to
    // initialise the variable before the call.
    bool external = true;
    EXPECT_EQ(product.GetExternalRefEnable(&external), 0);
    EXPECT_TRUE(external);
    EXPECT_EQ(product.SetExternalRefEnable(true), 0);
    EXPECT_EQ(product.GetLO1Freq(), 0.0);
    EXPECT_EQ(product.GetLastElapsedExtRefLockTimeMilliseconds(), 0);
}

}  // namespace
