// The compact calibration's channel-correction set-up from the constant interfaces (test
// doubles stand for the stored constants, including damaged ones), the engine choice, the ADC
// capture length and the alignment's averaged IF response.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "interfaces/CalibrationBaseConstants.h"
#include "gpmeas/ChannelCorrectionFilter.h"
#include "oxv100/Alignment100.h"
#include "oxv100/ChannelCorrection.h"
#include "oxv100/ChannelCorrectionSetup100.h"

using DSPL::Int32;
using namespace OXV100_API;

namespace {

// Checks what the set-up returns and leaves in a ChannelCorrection when the flash constants are
// good, invalid, damaged or unreadable, then checks the capture length and the averaged IF
// response. Tests change public fields of the fakes held in a FakeConstants, pass it to
// SetChannelCorrectionParameterFromCalibConst, then query or run the engine. The fakes build their
// tables during that call and hand them out as new[] arrays they keep no pointer to, so fields
// must be changed beforehand.
template <typename T>
T* NewArray(const std::vector<T>& v) {
    T* p = new T[v.size()];
    std::copy(v.begin(), v.end(), p);
    return p;
}

// An IF channel response as flash would hold it: start, step and a float per point.
class FakeIFChanResp : public DSPL::iIFChanRespCalibConstant {
public:
    bool valid = true;
    Int32 points = 501;
    double step = 100e3;
    double calFreq = 1.8e9;
    Int32 claimedCount = 0;  // a count other than the points handed out (damaged header)
    std::vector<bool> askedHighIF;
    // With 501 points the grid starts 250 steps, 25 MHz, below calFreq. claimedCount replaces the
    // reported count while the array keeps its real length, so a reader that relies on the count
    // would run past the end. The slope's sign tells which IF was asked for.
    ReturnStatus GetCalibDataByIF1Freq(bool highIF, double* cf, double* start, double* stepOut, std::int32_t* count,
                                       float** data, double* offset, bool* lo1) override {
        askedHighIF.push_back(highIF);
        *cf = calFreq;
        *start = calFreq - (points - 1) / 2 * step;
        *stepOut = step;
        *count = claimedCount != 0 ? claimedCount : points;
        std::vector<float> v(static_cast<std::size_t>(std::max(points, 0)));
        for (Int32 i = 0; i < points; ++i) v[static_cast<std::size_t>(i)] = highIF ? 0.01f * i : -0.01f * i;
        *data = NewArray(v);
        *offset = 0.0;
        *lo1 = true;
        return 0;
    }
    bool Valid() override { return valid; }
};

class FakeRFPathGain : public DSPL::iRFPathGainCalibConstant {
public:
    bool valid = true;
    Int32 shortConfig = -1;  // a configuration whose table is shorter (damaged)
    // Each configuration's row is flat at its own number, so row 2 reads 2 dB from 0 to 990 MHz
    // and vanishes once taken relative to the centre.
    ReturnStatus GetCalibData(OXV_API::ConfigType config, std::int32_t* count, float** gains, double** freqs) override {
        const Int32 n = config == shortConfig ? 50 : 100;
        *count = n;
        std::vector<float> g(static_cast<std::size_t>(n));
        std::vector<double> f(static_cast<std::size_t>(n));
        for (Int32 i = 0; i < n; ++i) {
            f[static_cast<std::size_t>(i)] = 1e7 * i;
            g[static_cast<std::size_t>(i)] = static_cast<float>(config);
        }
        *gains = NewArray(g);
        *freqs = NewArray(f);
        return 0;
    }
    bool Valid() override { return valid; }
};

class FakeLFPathGain : public DSPL::iLFPathGainCalibConstant {
public:
    bool valid = true;
    ReturnStatus status = 0;
    // Yields 603 points: three low ones, then 600 from 50 kHz to 30 MHz. The arrays are filled
    // even when status is an error, so a test can see whether data from a failed read are used.
    ReturnStatus GetCalibDataByFreqFromGain(bool, std::int32_t* count, float** resp, double** freqs) override {
        std::vector<double> f = {1e3, 5e3, 10e3};
        for (double x = 50e3; x <= 30e6; x += 50e3) f.push_back(x);
        *count = static_cast<std::int32_t>(f.size());
        *resp = NewArray(std::vector<float>(f.size(), 0.0f));
        *freqs = NewArray(f);
        return status;
    }
    bool Valid() override { return valid; }
};

class FakeConstants : public OXV_API::CalibrationBaseConstants {
public:
    FakeIFChanResp ifcr;
    FakeRFPathGain rfpg;
    FakeLFPathGain lf;
    DSPL::iIFChanRespCalibConstant* GetIFChanRespCalibConstant() override { return &ifcr; }
    DSPL::iRFPathGainCalibConstant* GetRFPathGainCalibConstant() override { return &rfpg; }
    DSPL::iLFPathGainCalibConstant* GetLFPathGainCalibConstant() override { return &lf; }
    ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t*) override { return 0; }
};

}  // namespace

TEST(ChannelCorrectionSetup100, RFEnginesTakeTheirFirstIFResponseAndTheGainTable) {
    FakeConstants constants;
    ChannelCorrection high, low;
    EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(high, kCCRFHighFirstIF, constants), 0);
    EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(low, kCCRFLowFirstIF, constants), 0);
    EXPECT_EQ(constants.ifcr.askedHighIF, (std::vector<bool>{true, false}));
    for (ChannelCorrection* cc : {&high, &low}) {
        EXPECT_TRUE(cc->HasFactoryData());
        EXPECT_FALSE(cc->IsLFPath());
        EXPECT_TRUE(cc->IsChannelResponseCorrectionEnabled());
    }
    // The response is the constant's: rising on the high IF, falling on the low one.
    for (ChannelCorrection* cc : {&high, &low}) {
        // The fake reports high-side LO1; choosing the same side below keeps the response
        // unmirrored, otherwise the expected signs would swap.
        cc->SetCtrFreqOffset(0.0);
        cc->SetLO1HighSideInjection(true);
        cc->SetCtrFreqHz(20e6);  // below 35 MHz the gain table enters: configuration 2 is flat
        cc->SetRFConfigIdx(2);
        bool changed = false;
        ASSERT_EQ(cc->EstimateChannelResponse(changed), 0);
    }
    // Responses are relative to the centre, index 250: the last point gives 0.01 * 500 - 0.01 *
    // 250 = 2.5 dB, and the low IF gives -2.5 dB.
    EXPECT_NEAR(high.GetResponseMagDb()[500], 0.01 * 250, 1e-4);
    EXPECT_NEAR(low.GetResponseMagDb()[500], -0.01 * 250, 1e-4);
    EXPECT_NEAR(high.GetRFPathGainResponseDb()[0], 0.0, 1e-9);
}

// The RF gain table stays valid here, so it does not count as factory data by itself. Invalid
// constants give status 0, unlike a type out of range.
TEST(ChannelCorrectionSetup100, InvalidConstantsLeaveCorrectionOff) {
    FakeConstants constants;
    constants.ifcr.valid = false;
    constants.lf.valid = false;
    for (Int32 type = 0; type < kNumChannelCorrections; ++type) {
        ChannelCorrection cc;
        EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(cc, type, constants), 0) << type;
        EXPECT_FALSE(cc.HasFactoryData()) << type;
        EXPECT_FALSE(cc.IsChannelResponseCorrectionEnabled()) << type;
    }
    ChannelCorrection cc;
    EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(cc, 4, constants), OXV_API::Status::kParameterError);
    EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(cc, -1, constants), OXV_API::Status::kParameterError);
}

// Damaged flash contents: an even-length or too-narrow grid, a count that is no count, a gain
// table whose rows disagree. Each runs without correction (or without the table) and the
// engine still passes records through.
TEST(ChannelCorrectionSetup100, DamagedFlashDataGiveAStatusNotAnAssertion) {
    struct Case {
        const char* name;
        Int32 points;
        Int32 claimed;
        ReturnStatus expected;
    };
    // A grid of 500 points has no middle point and one of 21 reaches just 1 MHz either side; both
    // give kDsplError. An impossible count gives status 0 with no data loaded, and 1 << 30 must be
    // refused before the array is read by it, since 501 floats exist.
    const std::vector<Case> cases = {
        {"even length", 500, 0, OXV_API::Status::kDsplError},
        {"too narrow", 21, 0, OXV_API::Status::kDsplError},
        {"negative count", 501, -5, 0},
        {"count beyond the data", 501, 1 << 30, 0},
    };
    for (const Case& c : cases) {
        FakeConstants constants;
        constants.ifcr.points = c.points;
        constants.ifcr.claimedCount = c.claimed;
        ChannelCorrection cc;
        EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(cc, kCCRFHighFirstIF, constants), c.expected) << c.name;
        EXPECT_FALSE(cc.HasFactoryData()) << c.name;
        cc.SetIQDataParams(56e6, 40e6);
        cc.SetCtrFreqHz(1e9);
        const DSPL::VecCplx32 in(4000);
        DSPL::VecCplx32 out;
        // An engine holding data would drop 1001 pre-charge samples at this 40 MHz bandwidth, so
        // 4000 samples out also show that no framing is applied.
        EXPECT_EQ(cc.Apply(out, in), 0) << c.name;
        EXPECT_EQ(out.GetSize(), 4000) << c.name;
    }
    FakeConstants constants;
    // Row 3 gets 50 points while the others have 100. Row 0, selected below, is itself sound, and
    // at 20 MHz the table would normally enter the response.
    constants.rfpg.shortConfig = 3;
    ChannelCorrection cc;
    EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(cc, kCCRFLowFirstIF, constants), 0);
    cc.SetCtrFreqOffset(0.0);
    cc.SetCtrFreqHz(20e6);
    cc.SetRFConfigIdx(0);
    bool changed = false;
    ASSERT_EQ(cc.EstimateChannelResponse(changed), 0) << "a gain table with disagreeing rows is left out";
}

TEST(ChannelCorrectionSetup100, LFEnginesReportAFailedRead) {
    FakeConstants constants;
    ChannelCorrection cc;
    EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(cc, kCCLFOther, constants), 0);
    EXPECT_TRUE(cc.IsLFPath());
    EXPECT_TRUE(cc.HasFactoryData());
    // valid stays true, so it is the read itself that fails, and its status must come back
    // unchanged. The arrays it still supplies must not be loaded.
    constants.lf.status = 3307;  // invalid constant format
    ChannelCorrection failed;
    EXPECT_EQ(SetChannelCorrectionParameterFromCalibConst(failed, kCCLFHighGain, constants), 3307);
    EXPECT_FALSE(failed.HasFactoryData());
}

TEST(ChannelCorrectionSetup100, EngineChoice) {
    EXPECT_EQ(SelectChannelCorrectionIndex(true, true, OXV_API::kFirstIFHigh), kCCLFHighGain);
    EXPECT_EQ(SelectChannelCorrectionIndex(true, false, OXV_API::kFirstIFHigh), kCCLFOther);
    EXPECT_EQ(SelectChannelCorrectionIndex(false, true, OXV_API::kFirstIFHigh), kCCRFHighFirstIF);
    EXPECT_EQ(SelectChannelCorrectionIndex(false, false, OXV_API::kFirstIFLow), kCCRFLowFirstIF);
}

// An exact power of two is returned as it is: 1024 does not become 2048. Zero marks a length below
// 2 or one needing 2^32 samples, as 2^31 + 1 does. The alignment's 22,420,000 samples lie between
// 2^24 and 2^25.
TEST(ChannelCorrectionSetup100, AdcCaptureLengthIsThePowerOfTwoAbove) {
    EXPECT_EQ(AdcCaptureLength(1000), 1024) << "record length 512";
    EXPECT_EQ(AdcCaptureLength(1024), 1024);
    EXPECT_EQ(AdcCaptureLength(2), 2);
    EXPECT_EQ(AdcCaptureLength(1), 0);
    EXPECT_EQ(AdcCaptureLength(-7), 0);
    EXPECT_EQ(AdcCaptureLength(20000LL * 1121), 1LL << 25) << "the alignment's capture";
    EXPECT_EQ(AdcCaptureLength((1LL << 31) + 1), 0);
}

// Real tones on exact bins: a cosine of amplitude A shows A/2 at its negative-frequency bin;
// the records' magnitudes (not their dB) are averaged.
TEST(Alignment100, AveragedIFResponseOfKnownTones) {
    IFResponseMeasureSettings s;
    s.records = 40;
    const Int32 n = s.recordLength;
    DSPL::VecReal32 adc(s.records * n);
    for (Int32 r = 0; r < s.records; ++r) {
        // The amplitudes show as 0.1 and 0.2, whose mean 0.15 is -16.48 dB. Averaging in dB would
        // give the geometric mean 0.141, or -16.99 dB, well outside the 0.01 dB tolerance.
        const double a = r % 2 == 0 ? 0.2 : 0.4;  // mean magnitude 0.15 at the 100th bin
        for (Int32 i = 0; i < n; ++i) {
            // Whole numbers of cycles per record keep each tone in its own bin, which the -80 dB
            // check between the two tones relies on.
            adc[r * n + i] = static_cast<float>(a * std::cos(2.0 * M_PI * 100 * i / n) +
                                                0.02 * std::cos(2.0 * M_PI * 300 * i / n));
        }
    }
    DSPL::VecReal32 resp;
    ASSERT_EQ(AverageIFResponse(adc, s, resp), 0);
    ASSERT_EQ(resp.GetSize(), 501);
    // Bin k below zero sits at index 560 - k of the 1121-point spectrum: kept index 530 - k.
    EXPECT_NEAR(resp[530 - 100], 20.0 * std::log10(0.15), 0.01);
    EXPECT_NEAR(resp[530 - 300], 20.0 * std::log10(0.01), 0.01);
    EXPECT_LT(resp[530 - 200], -80.0);
}

TEST(Alignment100, SettingsAndCaptureAreChecked) {
    DSPL::VecReal32 adc(1121 * 4);
    DSPL::VecReal32 resp;
    IFResponseMeasureSettings s;
    s.records = 5;
    EXPECT_EQ(AverageIFResponse(adc, s, resp), OXV_API::Status::kDataNotReady) << "capture too short";
    // Four records fit the capture, so each refusal comes from the changed fields. lastBin 1121 is
    // one past the last index, 1120, and firstBin 600 lies above the default last kept bin, 530.
    // The last entry leaves no room for the bins.
    const std::vector<std::function<void(IFResponseMeasureSettings&)>> damaged = {
        [](auto& x) { x.recordLength = 1000; }, [](auto& x) { x.lastBin = 1121; },
        [](auto& x) { x.firstBin = -1; },       [](auto& x) { x.firstBin = 600; },
        [](auto& x) { x.records = 0; },         [](auto& x) { x.spectrumSize = x.recordLength = 1; },
    };
    for (const auto& damage : damaged) {
        IFResponseMeasureSettings bad;
        bad.records = 4;
        damage(bad);
        EXPECT_EQ(AverageIFResponse(adc, bad, resp), OXV_API::Status::kParameterError);
    }
}
