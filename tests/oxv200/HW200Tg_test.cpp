// The tracking generator and the VNA band plan of the larger-series hardware model on an
// emulated larger instrument: TG tuning and grid, output level code and flatness correction,
// change-only steps, enable and disable, the resolution guard; VNA bands, band-edge
// calibration points, merging, band lookup and the integer-boundary spur bandwidth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/Larger200Bench.h"

using namespace hw200test;
using OXV200_API::cHW200;

namespace {

constexpr std::uint32_t kTgControlReg = 0x35;  // bit 0 enable, 1 bridge enable, 4 high band, 8-9 bridge path

double ScratchDouble(Larger200& u, std::uint16_t index) {
    std::uint64_t bits = 0;
    for (int w = 0; w < 4; ++w) bits |= static_cast<std::uint64_t>(u.Scratch(static_cast<std::uint16_t>(index + w))) << (16 * w);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool WroteScratch(Larger200& u, std::uint16_t index, std::uint16_t value) {
    for (const auto& a : u.bench.Writes()) {
        if ((a.address & 0x3FFFu) == static_cast<std::uint32_t>(kScratchBase + index) && a.value == value) return true;
    }
    return false;
}

// A TG flatness constant that is valid and a VCO constant with chosen core changes.
class FlatnessDouble : public DSPL::iTGFlatnessCalibConstant {
public:
    ReturnStatus GetValid(bool* v) override {
        *v = true;
        return 0;
    }
};
class TgVcoDouble : public DSPL::iVcoCalibConstant {
public:
    std::vector<double> freqs;
    std::vector<float> cores;  // first setting row; the other rows are zero
    std::int32_t GetNumFrequencies() override { return static_cast<std::int32_t>(freqs.size()); }
    std::int32_t GetNumSettings() override { return 3; }
    ReturnStatus GetCalibData(std::int32_t* n, float* settings, double* f) override {
        *n = GetNumFrequencies();
        for (std::size_t i = 0; i < freqs.size(); ++i) {
            f[i] = freqs[i];
            settings[i] = cores[i];
            settings[freqs.size() + i] = settings[2 * freqs.size() + i] = 0.0f;
        }
        return 0;
    }
};
class ConstantsDouble : public OXV_API::CalibrationBaseConstants {
public:
    FlatnessDouble flatness;
    TgVcoDouble vco;
    int corrections = 0;
    DSPL::iTGFlatnessCalibConstant* GetTGFlatnessCalibConstant() override { return &flatness; }
    DSPL::iVcoCalibConstant* GetTgVcoCalibConstant() override { return &vco; }
    ReturnStatus GetCalibConstantFilesVersion(char**, char**, std::int32_t*) override { return 0; }
    double TGGainCorrection(double, double, std::int32_t& loPower, std::int32_t& attenuation, std::int32_t& dac) override {
        ++corrections;
        loPower = 2;
        attenuation = -15;
        dac = 1234;
        return 0.0;
    }
};

std::vector<double> Edges(const cHW200& hw) {
    std::vector<double> e;
    for (const auto& b : hw.VNABandTable()) {
        if (e.empty()) e.push_back(b.StartFreq.BandFreq);
        e.push_back(b.EndFreq.BandFreq);
    }
    return e;
}

std::vector<double> ToVector(const DSPL::VecReal64& v) {
    std::vector<double> out;
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

const std::vector<double> kDefaultEdges = {9999999,    22499999,   2180499999, 3700000000, 4000499999, 4900499999,
                                           5540499999, 5800499999, 6750499999, 6800000000, 7500000000};

}  // namespace

TEST(HW200Tg, TuningOnTheGridAndBandByCrossover) {
    Larger200 u(Unit(8, true), "OXV218A");
    ASSERT_TRUE(u.hw->IsTgHwPresent());
    ASSERT_GE(u.hw->GetTgMaxFreq(), 7e9);
    struct Case {
        double asked, requested, grid;
        bool mixed;
        int rfOutput;
        bool highBandBit;
    } cases[] = {
        {1e3, 9000, 9000, true, 0, false},                             // clamped to the TG minimum
        {3700000250.0, 3700000250.0, 3700000500.0, false, 0, true},    // half a step rounds up, above the crossover
        {3700000000.0, 3700000000.0, 3700000000.0, true, 0, false},    // on the crossover: still mixed
        {1234567890.0, 1234567890.0, 1234568000.0, true, 0, false},
        {7e9, 7e9, 7e9, false, 1, true},                               // above the high crossover
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        u.bench.rf->openTransaction();
        ASSERT_EQ(u.hw->SetTgFreq(c.asked), 0);
        u.bench.rf->closeTransaction();
        const OXV_API::TgSettingsStruct& t = *u.hw->GetTgSettings();
        EXPECT_EQ(t.RequestedFreq, c.requested);
        EXPECT_EQ(t.GridFreq, c.grid);
        EXPECT_EQ(t.MixedMode, c.mixed);
        EXPECT_EQ(t.RfOutput, c.rfOutput);
        EXPECT_EQ(u.Bit(kTgControlReg, 4), c.highBandBit);
        EXPECT_EQ(ScratchDouble(u, 14), c.grid);
        // What the synthesizer really makes lands on the grid frequency, whichever mode.
        EXPECT_NEAR(t.OutputFreq, c.grid, 1.0);
        EXPECT_NEAR(t.FreqError, t.OutputFreq - t.RequestedFreq, 1e-6);
        double live = 0;
        ASSERT_EQ(u.hw->GetTgFreq(&live), 0);
        EXPECT_NEAR(live, c.grid, 1.0);
    }
    // A NaN frequency changes nothing.
    EXPECT_EQ(u.hw->SetTgFreq(std::nan("")), OXV_API::Status::kParameterError);
    EXPECT_EQ(u.hw->GetTgSettings()->GridFreq, 7e9);
}

TEST(HW200Tg, OutputLevelCodeAndChangeOnlySteps) {
    Larger200 u(Unit(8));
    struct Case {
        double level, stored;
        std::uint16_t code;
    } cases[] = {
        {10, 7, static_cast<std::uint16_t>(-699)}, {-50, -43, 4300}, {0, 0, 0}, {-12.34, -12.34, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(u.hw->SetTgOutputLevel(c.level), 0);
        double out = 99;
        ASSERT_EQ(u.hw->GetTgOutputLevel(&out), 0);
        EXPECT_EQ(out, c.stored);
        EXPECT_EQ(u.Scratch(25), c.code);
    }
    EXPECT_EQ(u.hw->SetTgOutputLevel(std::nan("")), OXV_API::Status::kParameterError);
    EXPECT_EQ(u.Scratch(25), 1234);

    // The internal step keeps the level as asked and acts once.
    ASSERT_EQ(u.hw->SetTgOutputLevelInternal(-50), 0);
    EXPECT_EQ(u.Scratch(25), 4300);
    EXPECT_EQ(u.hw->GetTgSettings()->OutputLevel, -50);
    u.bench.Clear();
    ASSERT_EQ(u.hw->SetTgOutputLevelInternal(-50), 0);
    EXPECT_TRUE(u.bench.Writes().empty());

    // Bridge select: path 0 selects and enables; the same path again writes nothing unless
    // the override flag is set; path 3 disables the bridge.
    ASSERT_EQ(u.hw->SetTgBridgeSelect(0), 0);
    EXPECT_EQ((u.bench.Get(kTgControlReg) >> 8) & 3u, 0u);
    EXPECT_TRUE(u.Bit(kTgControlReg, 1));
    u.bench.Clear();
    ASSERT_EQ(u.hw->SetTgBridgeSelect(0), 0);
    EXPECT_TRUE(u.bench.Writes().empty());
    u.hw->SetOverride(true);
    ASSERT_EQ(u.hw->SetTgBridgeSelect(0), 0);
    EXPECT_FALSE(u.bench.Writes().empty());
    u.hw->SetOverride(false);
    ASSERT_EQ(u.hw->SetTgBridgeSelect(3), 0);
    EXPECT_FALSE(u.Bit(kTgControlReg, 1));
    OXV_API::TgBridgePath path = 0;
    ASSERT_EQ(u.hw->GetTgBridgeSelect(&path), 0);
    EXPECT_EQ(path, 3);
}

TEST(HW200Tg, FlatnessCorrectionDrivesPowerAttenuatorAndDac) {
    Larger200 u(Unit(8));
    ConstantsDouble constants;
    u.hw->SetCalibConstants(&constants);
    ASSERT_TRUE(u.hw->GetTGCalDataEnabled());
    ASSERT_EQ(u.hw->SetTgOutputLevel(-20), 0);
    EXPECT_EQ(constants.corrections, 1);
    double atten = 0;
    ASSERT_EQ(u.hw->GetTGAttenuation(&atten), 0);
    EXPECT_EQ(atten, 15);
    EXPECT_EQ(u.bench.rf->getTGDAC()->GetDAC(), 1234u);
    u.hw->SetTGCalDataEnabled(false);
    ASSERT_EQ(u.hw->SetTgOutputLevel(-10), 0);
    EXPECT_EQ(constants.corrections, 1);
    u.hw->SetCalibConstants(nullptr);
}

TEST(HW200Tg, EnablePinsTheReferenceAndDisableClearsVnaMode) {
    Larger200 u(Unit(8));
    u.Tune(2e9);
    u.bench.Clear();
    u.bench.rf->openTransaction();
    ASSERT_EQ(u.hw->SetTgEnable(true), 0);
    u.bench.rf->closeTransaction();
    EXPECT_TRUE(u.hw->GetTgEnabled());
    EXPECT_TRUE(u.Bit(kTgControlReg, 0));
    EXPECT_TRUE(WroteScratch(u, 214, 100));
    EXPECT_EQ(u.hw->GetLO1RefFreq(), 112e6);
    // Enabling re-tuned the TG to the centre frequency.
    EXPECT_EQ(u.hw->GetTgSettings()->GridFreq, 2e9);
    EXPECT_NEAR(u.hw->GetTgSettings()->OutputFreq, 2e9, 1.0);

    u.hw->SetEnableVnaMode(true);
    ASSERT_EQ(u.hw->SetTgEnable(false), 0);
    EXPECT_FALSE(u.hw->GetTgEnabled());
    EXPECT_FALSE(u.hw->GetEnableVnaMode());
    EXPECT_FALSE(u.Bit(kTgControlReg, 0));
    EXPECT_EQ(u.hw->GetTgSettings()->GridFreq, 0);
    EXPECT_EQ(u.hw->GetTgSettings()->BridgePath, 3);
    // The reference is chosen freely again on the next tuning.
    u.Tune(2e9 + 7e6);
    EXPECT_NE(u.hw->GetLO1RefFreq(), 112e6);
}

TEST(HW200Tg, ResolutionGuardKeepsTheGridUsable) {
    Larger200 u(Unit(8));
    const double bad[] = {0.0, -500.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-3, 1.0};
    for (double r : bad) {
        SCOPED_TRACE(r);
        u.hw->SetTgLoTuningResolution(r);
        EXPECT_EQ(u.hw->GetTgLoTuningResolution(), 500.0);
    }
    u.hw->SetTgLoTuningResolution(1000.0);
    EXPECT_EQ(u.hw->GetTgLoTuningResolution(), 1000.0);
    ASSERT_EQ(u.hw->SetTgFreq(1234567890.0), 0);
    EXPECT_EQ(u.hw->GetTgSettings()->GridFreq, 1234568000.0);
}

TEST(HW200VnaBands, DefaultTableWithoutCoreBoundaries) {
    Larger200 u(Unit(8), "OXV218A");
    // No constants: the core boundaries cannot be read, the table is built anyway.
    EXPECT_EQ(u.hw->InitVNAFreqBandTable(), OXV_API::Status::kParameterError);
    EXPECT_EQ(Edges(*u.hw), kDefaultEdges);
    EXPECT_EQ(u.hw->VNABandTable()[2].EndFreq.EdgeType, OXV200_API::kVnaEdgeTgCrossover);

    struct Case {
        double f;
        int band;
    } lookups[] = {{5e6, 0}, {22499999, 0}, {22500000, 1}, {3.7e9, 2}, {7.5e9, 9}, {8e9, -1}};
    for (const Case& c : lookups) EXPECT_EQ(u.hw->GetVNAFreqBandIndex(c.f), c.band) << c.f;

    DSPL::VecReal64 points;
    ASSERT_EQ(u.hw->VNAOnePortGetBandEdgeCalFreqs(10e6, 7.5e9, points), 0);
    const std::vector<double> p = ToVector(points);
    for (double want : {22499500.0, 22500000.0, 2180499500.0, 2180500000.0, 3700000000.0, 3700000500.0, 7500000000.0}) {
        EXPECT_EQ(std::count(p.begin(), p.end(), want), 1) << want;
    }
    EXPECT_EQ(std::count(p.begin(), p.end(), 10e6), 0);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end());

    const double list[] = {10e6, 22500000, 7.5e9};
    DSPL::VecReal64 merged;
    ASSERT_EQ(u.hw->VNAOnePortInsertBandEdgeCalFreqs(3, list, merged), 0);
    const std::vector<double> m = ToVector(merged);
    EXPECT_EQ(std::count(m.begin(), m.end(), 22500000.0), 1);
    EXPECT_EQ(m.size(), p.size() + 1);  // only 10 MHz is new
    EXPECT_EQ(m.front(), 10e6);
    EXPECT_EQ(u.hw->VNAOnePortInsertBandEdgeCalFreqs(-1, list, merged), OXV_API::Status::kParameterError);

    // With no measurement list the ranges are the bands.
    DSPL::MatReal64 ranges;
    ASSERT_EQ(u.hw->GetVNAFreqBandRange(ranges), 0);
    ASSERT_EQ(ranges.GetRows(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ranges[i][0], kDefaultEdges[static_cast<std::size_t>(i)]);
        EXPECT_EQ(ranges[i][1], kDefaultEdges[static_cast<std::size_t>(i) + 1]);
    }
}

TEST(HW200VnaBands, CoreBoundariesSplitBandsAndMergeWithoutACalibrationPair) {
    Larger200 u(Unit(8), "OXV218A");
    DSPL::MatReal64 ranges;
    EXPECT_EQ(u.hw->GetVNAFreqBandRange(ranges), OXV_API::Status::kFailed);  // no table yet
    ConstantsDouble constants;
    // Core changes after 1.0003 GHz (kept), after 5 MHz (below the VNA minimum) and after
    // 3.7000004 GHz (next to the crossover: dropped).
    constants.vco.freqs = {1e6, 5e6, 6e6, 1.0003e9, 1.1e9, 3.7000004e9, 3.8e9};
    constants.vco.cores = {1, 1, 2, 2, 3, 3, 4};
    u.hw->SetCalibConstants(&constants);
    ASSERT_EQ(u.hw->InitAfterCalibration(), 0);
    std::vector<double> want = kDefaultEdges;
    want.insert(want.begin() + 2, 1.0003e9);
    EXPECT_EQ(Edges(*u.hw), want);
    EXPECT_EQ(u.hw->VNABandTable()[1].EndFreq.EdgeType, OXV200_API::kVnaEdgeTgVcoCore);

    // A list without a pair at the core boundary measures the two bands around it as one.
    DSPL::VecReal64 freqs;
    freqs.Resize(3);
    freqs[0] = 100e6, freqs[1] = 1e9, freqs[2] = 2e9;
    ASSERT_EQ(u.hw->GetVNAFreqBandRange(ranges, freqs), 0);
    ASSERT_EQ(ranges.GetRows(), 10);
    EXPECT_EQ(ranges[1][0], 22499999);
    EXPECT_EQ(ranges[1][1], 2180499999);
    // With the pair the boundary stays.
    freqs.Resize(4);
    freqs[0] = 100e6, freqs[1] = 1.0003e9, freqs[2] = 1.0003e9 + 500, freqs[3] = 2e9;
    ASSERT_EQ(u.hw->GetVNAFreqBandRange(ranges, freqs), 0);
    EXPECT_EQ(ranges.GetRows(), 11);
    u.hw->SetCalibConstants(nullptr);
}

TEST(HW200VnaBands, SpurBandwidthAndSourceLevels) {
    Larger200 u(Unit(8));
    struct Case {
        double offset;
        bool needed;
        double bw;
    } cases[] = {{250, false, -1}, {1500, true, 200}, {-800, true, 100}, {9000, true, 1000}, {20000, false, -1},
                 {std::nan(""), false, -1}};
    for (const Case& c : cases) {
        double bw = 0;
        EXPECT_EQ(u.hw->IsMinIFBWToAvoidIntergerBoundarySpur(c.offset, bw), c.needed) << c.offset;
        EXPECT_EQ(bw, c.bw) << c.offset;
    }
    OXV_API::VNASrcPowerLevelHwSettings s{1, 2, true, 3, true};
    EXPECT_EQ(u.hw->GetVNAHwSourcePowerLevelSettings(OXV_API::VNASrcPowerLevel{2}, s), OXV_API::Status::kParameterError);
    EXPECT_EQ(s.referenceLevel, 1);
    ASSERT_EQ(u.hw->GetVNAHwSourcePowerLevelSettings(OXV_API::VNASrcPowerLevel{1}, s), 0);
    EXPECT_EQ(s.referenceLevel, -44);
    EXPECT_EQ(s.tgOutputLevel, -30);
    EXPECT_FALSE(s.autoAttenuation);
    // Tuning for a VNA step selects the bridge path and enables the bridge.
    u.bench.rf->openTransaction();
    ASSERT_EQ(u.hw->SetVnaFrequency(1e9, 2), 0);
    u.bench.rf->closeTransaction();
    EXPECT_EQ((u.bench.Get(kTgControlReg) >> 8) & 3u, 2u);
    EXPECT_TRUE(u.Bit(kTgControlReg, 1));
}
