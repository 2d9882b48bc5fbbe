// Stepped IQ lists and IQ bandwidths that no acquisition can be planned for, through the public
// header on both emulated units: each is refused with 302, a refused list leaves no stepped
// configuration behind, and the unit still runs and acquires afterwards. The limits themselves
// are accepted, and the software spectrum's own wide sweeps, whose last steps lie above the
// largest centre frequency, still run.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CApiStates.h"
#include "support/HangGuard.h"

namespace {

using capi_test::LibraryState;
using capi_test::LibraryStateFixture;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class SteppedLists : public ::testing::TestWithParam<LibraryState> {
protected:
    void SetUp() override {
        ASSERT_EQ(library.Enter(GetParam()), 0);
        ASSERT_EQ(CONFIG_GetMaxCenterFreq(&maxCentre), 0);
        ASSERT_EQ(IQBLK_GetMaxIQBandwidth(&maxBandwidth), 0);
        ASSERT_EQ(IQBLK_GetMinIQBandwidth(&minBandwidth), 0);
        ASSERT_EQ(IQBLK_SetIQRecordLength(recordLength), 0);
    }

    static ReturnStatus Configure(double centre, double bandwidth) {
        double hz[2] = {1e9, centre};
        double bw[2] = {20e6, bandwidth};
        sAutoSteppingInfo info{true, 2, hz, bw};
        return UseAutoStepping(true, &info);
    }
    // Asks to keep the list in force: 0 while one is configured, 302 without.
    static ReturnStatus KeepList() {
        sAutoSteppingInfo keep{false, 0, nullptr, nullptr};
        return UseAutoStepping(true, &keep);
    }
    // One IQ record of the run (of the record length in force).
    void ExpectOneRecord() const {
        ASSERT_EQ(DEVICE_Run(), 0);
        ASSERT_EQ(IQBLK_AcquireIQData(), 0);
        bool ready = false;
        ASSERT_EQ(IQBLK_WaitForIQDataReady(oxv_test::kHangGuardMs, &ready), 0);
        ASSERT_TRUE(ready);
        std::vector<Cplx32> iq(static_cast<std::size_t>(recordLength));
        int got = 0;
        EXPECT_EQ(IQBLK_GetIQDataCplx(iq.data(), &got, recordLength), 0);
        EXPECT_EQ(got, recordLength);
        EXPECT_TRUE(AllFinite(iq)) << "a record reported good holds NaN";
        EXPECT_EQ(DEVICE_Stop(), 0);
    }
    static bool AllFinite(const std::vector<Cplx32>& iq) {
        for (const Cplx32& v : iq) {
            if (!std::isfinite(v.i) || !std::isfinite(v.q)) return false;
        }
        return true;
    }
    // The next step's record through the public calls: its status, and with 0 the samples.
    ReturnStatus NextStepRecord(std::vector<Cplx32>& iq) const {
        bool ready = false;
        const ReturnStatus wait = IQBLK_WaitForIQDataReady(oxv_test::kHangGuardMs, &ready);
        if (wait != 0) return wait;
        if (!ready) return -1;  // the hang guard ran out
        iq.assign(static_cast<std::size_t>(recordLength), Cplx32{});
        int got = 0;
        const ReturnStatus status = IQBLK_GetIQDataCplx(iq.data(), &got, recordLength);
        if (status == 0 && got != recordLength) return -2;
        EXPECT_EQ(IQBLK_FinishedIQData(), 0);
        return status;
    }

    LibraryStateFixture library;
    double maxCentre = 0, maxBandwidth = 0, minBandwidth = 0;
    int recordLength = 1024;
};

TEST_P(SteppedLists, UnusableListsAreRefusedAndRemoveTheConfiguration) {
    const struct {
        const char* name;
        double centre, bandwidth;
    } lists[] = {
        {"bandwidth NaN", 1.02e9, kNaN},
        {"bandwidth 0", 1.02e9, 0.0},
        {"bandwidth +Inf", 1.02e9, kInf},
        {"bandwidth negative", 1.02e9, -20e6},
        {"bandwidth huge", 1.02e9, 1e300},
        {"bandwidth 0.01 Hz", 1.02e9, 0.01},
        {"bandwidth just below the minimum", 1.02e9, std::nextafter(minBandwidth, 0.0)},
        {"bandwidth just above the maximum", 1.02e9, std::nextafter(maxBandwidth, kInf)},
        {"centre NaN", kNaN, 20e6},
        {"centre -Inf", -kInf, 20e6},
        {"centre negative", -1.0, 20e6},
        {"centre above the reach", std::nextafter(maxCentre + maxBandwidth / 2, kInf), 20e6},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        ASSERT_EQ(Configure(1.04e9, 20e6), 0) << l.name;
        ASSERT_EQ(KeepList(), 0) << l.name;
        EXPECT_EQ(Configure(l.centre, l.bandwidth), 302) << l.name;
        EXPECT_EQ(KeepList(), 302) << l.name << ": the refused list left a configuration";
        ExpectOneRecord();
    }
}

TEST_P(SteppedLists, ListsAtTheLimitsRun) {
    const struct {
        const char* name;
        double centre, bandwidth;
    } lists[] = {
        {"smallest bandwidth", 1.02e9, minBandwidth},
        {"largest bandwidth", 1.02e9, maxBandwidth},
        {"centre at the reach", maxCentre + maxBandwidth / 2, maxBandwidth},
        {"centre 0 Hz", 0.0, 20e6},
    };
    // a short record, so that the step of the smallest bandwidth fills it soon
    recordLength = 64;
    ASSERT_EQ(IQBLK_SetIQRecordLength(recordLength), 0);
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(Configure(l.centre, l.bandwidth), 0) << l.name;
        ExpectOneRecord();
        EXPECT_EQ(UseAutoStepping(false, nullptr), 0) << l.name;
    }
}

// Steps of the smallest IQ bandwidth need thousands of frames each; on the unit that counts
// frames itself they follow a one-frame step in one batch. Each record of the sweep is a valid
// record, whether the unit streams as fast as the host reads or at its real rate (where a
// loaded host may fall behind and lose frames: then the step's failure, never NaN passed off
// as a record).
TEST_P(SteppedLists, NarrowStepsGiveRecordsOrTheirFailure) {
    recordLength = 64;
    ASSERT_EQ(IQBLK_SetIQRecordLength(recordLength), 0);
    const double narrowHz[2] = {1e9, 1.02e9};
    const double narrowBw[2] = {20e6, minBandwidth};
    const struct {
        const char* name;
        int steps;
        const double* hz;
        const double* bw;
    } lists[] = {{"two steps", 2, narrowHz, narrowBw}, {"one narrow step", 1, narrowHz + 1, narrowBw + 1}};
    for (const bool paced : {false, true}) {
        library.unit->SetPacing(paced ? oxv_emu::Pacing::RealTime : oxv_emu::Pacing::Unpaced);
        for (const auto& l : lists) {
            SCOPED_TRACE(std::string(l.name) + (paced ? ", real time" : ", unpaced"));
            sAutoSteppingInfo info{true, l.steps, const_cast<double*>(l.hz), const_cast<double*>(l.bw)};
            ASSERT_EQ(UseAutoStepping(true, &info), 0);
            ASSERT_EQ(DEVICE_Run(), 0);
            ASSERT_EQ(IQBLK_AcquireIQData(), 0);
            for (int record = 0; record < 2 * l.steps; ++record) {
                std::vector<Cplx32> iq;
                const ReturnStatus status = NextStepRecord(iq);
                ASSERT_NE(status, -1) << "no result within the hang guard";
                ASSERT_NE(status, -2) << "a short record";
                if (status == 0) {
                    EXPECT_TRUE(AllFinite(iq)) << "record " << record << " holds NaN and was reported good";
                } else {
                    EXPECT_TRUE(paced) << "record " << record << " failed with " << status << " unpaced";
                }
            }
            EXPECT_EQ(DEVICE_Stop(), 0);
            EXPECT_EQ(UseAutoStepping(false, nullptr), 0);
        }
    }
}

// A step whose frames never arrive clean (every frame flags an unlocked oscillator, so its
// count starts again at every frame): its retries run out, and the record, header and acquisition information answer the
// step's failure rather than NaN samples or a zeroed header with 0.
TEST_P(SteppedLists, AFailedStepAnswersItsFailure) {
    recordLength = 64;
    ASSERT_EQ(IQBLK_SetIQRecordLength(recordLength), 0);
    double hz[1] = {1.02e9};
    double bw[1] = {1e6};
    sAutoSteppingInfo info{true, 1, hz, bw};
    ASSERT_EQ(UseAutoStepping(true, &info), 0);
    library.unit->Faults().FooterFlags(0x0002, std::uint64_t{1} << 40);  // oscillator unlocked
    ASSERT_EQ(DEVICE_Run(), 0);
    ASSERT_EQ(IQBLK_AcquireIQData(), 0);
    for (int record = 0; record < 2; ++record) {
        SCOPED_TRACE(record);
        bool ready = false;
        ASSERT_EQ(IQBLK_WaitForIQDataReady(oxv_test::kHangGuardMs, &ready), 0);
        ASSERT_TRUE(ready) << "no result within the hang guard";
        IQHeader header{};
        const ReturnStatus headerStatus = GetIQHeader(&header);
        EXPECT_NE(headerStatus, 0) << "a failed step passed for a record";
        IQBLK_ACQINFO acq{};
        EXPECT_EQ(IQBLK_GetIQAcqInfo(&acq), headerStatus);
        std::vector<Cplx32> iq(static_cast<std::size_t>(recordLength));
        int got = 0;
        EXPECT_EQ(IQBLK_GetIQDataCplx(iq.data(), &got, recordLength), headerStatus);
        std::vector<float> interleaved(2 * static_cast<std::size_t>(recordLength));
        EXPECT_EQ(IQBLK_GetIQData(interleaved.data(), &got, recordLength), headerStatus);
        EXPECT_EQ(IQBLK_FinishedIQData(), 0);
    }
    library.unit->Faults().Clear();
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(UseAutoStepping(false, nullptr), 0);
}

// The unprefixed setter has no range check of its own, but a bandwidth no plan can serve is
// refused: the sample rate then still answers for the bandwidth in force.
TEST_P(SteppedLists, UnplannableIQBandwidthIsRefused) {
    ASSERT_EQ(SetIQBandwidth(5e6), 0);
    double before = 0;
    ASSERT_EQ(IQBLK_GetIQSampleRate(&before), 0);
    for (double bw : {0.01, 0.0, -1.0, 1e300, std::numeric_limits<double>::denorm_min(), 56e6}) {
        EXPECT_EQ(SetIQBandwidth(bw), 302) << bw;
        double rate = 0;
        EXPECT_EQ(IQBLK_GetIQSampleRate(&rate), 0) << bw;
        EXPECT_EQ(rate, before) << bw;
        double kept = 0;
        ASSERT_EQ(IQBLK_GetIQBandwidth(&kept), 0);
        EXPECT_EQ(kept, 5e6) << bw;
    }
    // Below the documented minimum but still plannable: the unprefixed form takes it.
    EXPECT_EQ(SetIQBandwidth(10.0), 0);
    double rate = 0;
    EXPECT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
    EXPECT_GT(rate, 10.0);
    ASSERT_EQ(SetIQBandwidth(5e6), 0);
    ExpectOneRecord();
}

// A software-spectrum sweep that ends at the largest centre plus half the largest bandwidth:
// its last steps lie above the largest centre frequency and still pass the list's check.
TEST_P(SteppedLists, SpectrumSweepAboveTheLargestCentreRuns) {
    const double span = 3 * maxBandwidth;
    ASSERT_EQ(CONFIG_SetCenterFreq(maxCentre + maxBandwidth / 2 - span / 2), 0);
    ASSERT_EQ(SPECTRUM_SetEnable(true), 0);
    Spectrum_Settings s{};
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    s.span = span;
    s.rbw = 300e3;
    s.enableVBW = false;
    s.traceLength = 801;
    ASSERT_EQ(SPECTRUM_SetSettings(s), 0);
    ASSERT_EQ(SPECTRUM_GetSettings(&s), 0);
    EXPECT_GT(s.actualStopFreq, maxCentre);
    ASSERT_EQ(DEVICE_Run(), 0);
    ASSERT_EQ(SPECTRUM_AcquireTrace(), 0);
    bool ready = false;
    ASSERT_EQ(SPECTRUM_WaitForTraceReady(oxv_test::kHangGuardMs, &ready), 0);
    ASSERT_TRUE(ready);
    std::vector<float> trace(801);
    int points = 0;
    ASSERT_EQ(SPECTRUM_GetTrace(0, 801, trace.data(), &points), 0);
    EXPECT_EQ(points, 801);
    for (float v : trace) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(DEVICE_Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Units, SteppedLists,
                         ::testing::Values(LibraryState::Connected, LibraryState::ConnectedLarger),
                         capi_test::StateName);

}  // namespace
