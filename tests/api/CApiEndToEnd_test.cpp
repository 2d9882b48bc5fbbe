// End-to-end use of the public header against emulated compact instruments: search, connect,
// disconnect and reconnect, identity texts, tuning and level round trips, trigger settings and
// IQ blocks in the three layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "CApiStates.h"
#include "support/HangGuard.h"

namespace {


// Drives the public C API the way a client program would, with emulated instruments in place of
// hardware. A test plugs one or more instrument descriptions into the emulator, searches or
// connects by index, then sets values, runs or acquires, and compares what comes back. The API
// takes no handle, so the library itself holds the connection and a test must leave it closed for
// the next one. Status 0 means success, 101 means not connected, and 302 marks a refused or
// adjusted argument.
class CApiEndToEnd : public ::testing::Test {
protected:
    // The emulator member is built before SetUp and destroyed after TearDown, so both disconnects
    // run while the emulated instruments still exist. TearDown also runs when an ASSERT has left
    // the test body early.
    void SetUp() override { DEVICE_Disconnect(); }
    void TearDown() override { DEVICE_Disconnect(); }

    // Adds one tone at the offset that ToneFrequency must recover. The noise is far smaller than
    // the tone's 0.1, so it barely moves the mean phase step.
    oxv_emu::InstrumentDescription WithTone(std::string serial) {
        oxv_emu::InstrumentDescription d = oxv_emu::Compact(std::move(serial));
        d.scene.tones.push_back({kToneOffsetHz, 0.1, 0.0});
        d.scene.noiseRms = 1e-4;
        return d;
    }

    // Must stay inside half the 5 MHz bandwidth that the IQ test sets, which is 2.5 MHz either
    // side of centre.
    static constexpr double kToneOffsetHz = 1e6;
    oxv_emu::UsbEmulator usb;
};

// Connects to index `index`; a connect that fails ends the test.
#define CONNECT(index)                                                   \
    do {                                                                 \
        const ReturnStatus connected = DEVICE_Connect(index);            \
        ASSERT_EQ(connected, 0) << DEVICE_GetErrorString(connected);     \
    } while (0)

TEST_F(CApiEndToEnd, SearchDescribesEveryAttachedInstrumentInEachForm) {
    usb.Plug(oxv_emu::Compact("B000011"));
    usb.Plug(oxv_emu::Compact("B000022"));

    // Starts at -1 so that a search which never writes the count cannot pass as a result.
    int count = -1;
    int ids[DEVICE_MAX_DEVICES] = {};
    char serials[DEVICE_MAX_DEVICES][DEVICE_SERIAL_LEN] = {};
    char types[DEVICE_MAX_DEVICES][DEVICE_TYPE_LEN] = {};
    const ReturnStatus status = DEVICE_Search(&count, ids, serials, types);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(count, 2);
    // Ids are positions in the list, here in plug order, and they are what DEVICE_Connect takes.
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_STREQ(serials[0], "B000011");
    EXPECT_STREQ(serials[1], "B000022");
    EXPECT_STREQ(types[0], "OXV110");

    // Only the model names asked for: nothing else is written.
    wchar_t wideTypes[DEVICE_MAX_DEVICES][DEVICE_TYPE_LEN] = {};
    count = 0;
    ASSERT_EQ(DEVICE_SearchW(&count, nullptr, nullptr, wideTypes), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(wideTypes[1], L"OXV110");

    // In this form the library hands back pointers to its own arrays. The test neither allocates
    // nor frees them, and any of the three may be null.
    int* idPtr = nullptr;
    const char** serialPtrs = nullptr;
    const char** typePtrs = nullptr;
    ASSERT_EQ(DEVICE_SearchInt(&count, &idPtr, &serialPtrs, &typePtrs), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(idPtr[1], 1);
    EXPECT_STREQ(serialPtrs[1], "B000022");
    EXPECT_STREQ(typePtrs[0], "OXV110");
    count = 0;
    EXPECT_EQ(DEVICE_SearchInt(&count, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(count, 2) << "the count alone";

    const wchar_t** wideSerials = nullptr;
    ASSERT_EQ(DEVICE_SearchIntW(&count, &idPtr, &wideSerials, nullptr), 0);
    EXPECT_STREQ(wideSerials[0], L"B000011");

    // The older spelling has 64-bit ids, puts the count last and fills a caller's array with
    // pointers to the serials.
    int64_t ids64[DEVICE_MAX_DEVICES] = {};
    const wchar_t* legacySerials[DEVICE_MAX_DEVICES] = {};
    ASSERT_EQ(Search(ids64, legacySerials, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids64[1], 1);
    EXPECT_STREQ(legacySerials[1], L"B000022");
}

TEST_F(CApiEndToEnd, SearchReportsAtMostTwentyInstruments) {
    // Serials run from B100010 for i = 0 to B100030 for i = 20. The twentieth entry, index 19, is
    // therefore B100029, and the last one plugged is dropped without an error.
    for (int i = 0; i < 21; ++i) usb.Plug(oxv_emu::Compact("B1000" + std::to_string(10 + i)));
    int count = 0;
    char serials[DEVICE_MAX_DEVICES][DEVICE_SERIAL_LEN] = {};
    const ReturnStatus status = DEVICE_Search(&count, nullptr, serials, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(count, 20);
    EXPECT_STREQ(serials[19], "B100029");
}

TEST_F(CApiEndToEnd, NothingAttachedFindsNothingAndLeavesTheArrays) {
    int count = 5;
    int ids[DEVICE_MAX_DEVICES];
    // The value -7 is no valid id, so finding it afterwards shows that an empty search wrote
    // nothing to the first slot.
    std::fill(std::begin(ids), std::end(ids), -7);
    const ReturnStatus status = DEVICE_Search(&count, ids, nullptr, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids[0], -7);
}

TEST_F(CApiEndToEnd, ConnectDisconnectAndReconnect) {
    usb.Plug(oxv_emu::Compact("B000011"));
    usb.Plug(oxv_emu::Compact("B000022"));
    CONNECT(0);
    char serial[DEVICE_TEXT_LEN];
    ASSERT_EQ(DEVICE_GetSerialNumber(serial), 0);
    EXPECT_STREQ(serial, "B000011");

    // Connecting to another instrument disconnects the first.
    ASSERT_EQ(DEVICE_Connect(1), 0);
    ASSERT_EQ(DEVICE_GetSerialNumber(serial), 0);
    EXPECT_STREQ(serial, "B000022");

    EXPECT_EQ(DEVICE_Disconnect(), 0);
    double cf = 0.0;
    // Settings cannot be read once disconnected, while the second disconnect below still succeeds
    // because closing nothing is no error.
    EXPECT_EQ(CONFIG_GetCenterFreq(&cf), 101);
    EXPECT_EQ(DEVICE_Disconnect(), 0);

    ASSERT_EQ(Connect(0), 0);
    EXPECT_EQ(CONFIG_GetCenterFreq(&cf), 0);
    bool allowed = true;
    EXPECT_EQ(DEVICE_AllowResetOnError(&allowed), 0);
    EXPECT_FALSE(allowed) << "the compact series";
}

TEST_F(CApiEndToEnd, AFailedConnectLeavesTheGateClosed) {
    EXPECT_EQ(DEVICE_Connect(0), 101);  // nothing attached: "Not Connected"
    double cf = 0.0;
    // The failed connect must not leave a half-made connection behind that would let this getter
    // through.
    EXPECT_EQ(CONFIG_GetCenterFreq(&cf), 101);
    EXPECT_EQ(DEVICE_Disconnect(), 0);
}

TEST_F(CApiEndToEnd, IdentityTexts) {
    oxv_emu::InstrumentDescription d = oxv_emu::Compact("B024680");
    // The numbers all differ, so a swapped major and minor, or firmware and FPGA mixed up, would
    // show: 2 and 7 give V2.7, 3 and 12 give V3.12.
    d.fx3Major = 2;
    d.fx3Minor = 7;
    d.fpgaMajor = 3;
    d.fpgaMinor = 12;
    d.boardVersion = 5;
    usb.Plug(d);
    CONNECT(0);

    DEVICE_IDINFO info;
    // The fill holds no terminator, so each text below matches only if the library wrote its own
    // ending.
    std::memset(&info, 'x', sizeof info);
    ASSERT_EQ(DEVICE_GetInfo(&info), 0);
    EXPECT_STREQ(info.nomenclature, "OXV110");
    EXPECT_STREQ(info.serialNum, "B024680");
    EXPECT_STREQ(info.apiVersion, "0.13.211.0");
    EXPECT_STREQ(info.fwVersion, "V2.7");
    EXPECT_STREQ(info.fpgaVersion, "V3.12");
    EXPECT_STREQ(info.hwVersion, "V5");

    wchar_t wide[DEVICE_TEXT_LEN];
    ASSERT_EQ(DEVICE_GetNomenclatureW(wide), 0);
    EXPECT_STREQ(wide, L"OXV110");
    char text[DEVICE_TEXT_LEN];
    EXPECT_EQ(DEVICE_GetMFCHWVersion(text), 4200) << "no microwave front end";
    EXPECT_EQ(DEVICE_GetMFCFPGAVersion(text), 0);
    EXPECT_STREQ(text, "");
    POWER_StatusInfo power;
    EXPECT_EQ(POWER_GetStatus(&power), 3501) << "no monitoring on the compact series";
    // This call returns the reading itself and no status. Its not-connected answer of -999.9 falls
    // below the lower bound, so a failure cannot pass as a temperature.
    const double celsius = GetDeviceTemperature();
    EXPECT_GT(celsius, -100.0);
    EXPECT_LT(celsius, 150.0);
}

TEST_F(CApiEndToEnd, CentreFrequencyAndReferenceLevelRoundTrip) {
    usb.Plug(oxv_emu::Compact("B000011"));
    CONNECT(0);
    double minimum = 0.0, maximum = 0.0;
    ASSERT_EQ(CONFIG_GetMinCenterFreq(&minimum), 0);
    ASSERT_EQ(CONFIG_GetMaxCenterFreq(&maximum), 0);
    EXPECT_LT(minimum, 1e8);
    EXPECT_GT(maximum, 3e9);
    for (const double cf : {100e6, 2.4e9, 5.8e9}) {
        ASSERT_EQ(CONFIG_SetCenterFreq(cf), 0) << cf;
        double read = 0.0;
        ASSERT_EQ(CONFIG_GetCenterFreq(&read), 0);
        // Exact comparison is intended: the getter gives back the requested frequency, not one
        // rounded to a tuning step.
        EXPECT_EQ(read, cf);
    }
    for (const double level : {-30.0, 0.0, 15.0}) {
        ASSERT_EQ(CONFIG_SetReferenceLevel(level), 0) << level;
        // The seed is 99 because 0 is one of the levels under test and would hide a getter that
        // writes nothing.
        double read = 99.0;
        ASSERT_EQ(CONFIG_GetReferenceLevel(&read), 0);
        EXPECT_EQ(read, level);
    }
}

// The normalisation source settles for half a second after it is switched on. The settle is
// made after the hardware lock is given up: the test programs stop the process on a sleep under
// that lock.
TEST_F(CApiEndToEnd, TheNormalisationSourceSettlesOutsideTheHardwareLock) {
    usb.Plug(oxv_emu::Compact("B000011"));
    CONNECT(0);
    ASSERT_EQ(SetNrmSourceEnable(1), 0);
    EXPECT_TRUE(GetNrmSourceEnable());
    ASSERT_EQ(SetNrmSourceEnable(0), 0);
    EXPECT_FALSE(GetNrmSourceEnable());
}

TEST_F(CApiEndToEnd, TriggerSettingsRoundTrip) {
    usb.Plug(oxv_emu::Compact("B000011"));
    CONNECT(0);
    TriggerMode mode = -1;
    ASSERT_EQ(TRIG_SetTriggerMode(TriggerModeTriggered), 0);
    ASSERT_EQ(TRIG_GetTriggerMode(&mode), 0);
    EXPECT_EQ(mode, TriggerModeTriggered);
    TriggerSource source = -1;
    ASSERT_EQ(TRIG_SetTriggerSource(TriggerSourceIFPowerLevel), 0);
    // Written through the prefixed name and read through the short one, which shows that both
    // spellings reach the same setting.
    ASSERT_EQ(GetTriggerSource(&source), 0);
    EXPECT_EQ(source, TriggerSourceIFPowerLevel);
    TriggerTransition edge = -1;
    ASSERT_EQ(TRIG_SetTriggerTransition(TriggerTransitionHL), 0);
    ASSERT_EQ(TRIG_GetTriggerTransition(&edge), 0);
    EXPECT_EQ(edge, TriggerTransitionHL);
    double level = 0.0, position = 0.0;
    ASSERT_EQ(TRIG_SetIFPowerTriggerLevel(-25.5), 0);
    ASSERT_EQ(TRIG_GetIFPowerTriggerLevel(&level), 0);
    EXPECT_EQ(level, -25.5);
    ASSERT_EQ(TRIG_SetTriggerPositionPercent(30.0), 0);
    ASSERT_EQ(TRIG_GetTriggerPositionPercent(&position), 0);
    EXPECT_EQ(position, 30.0);
    EXPECT_EQ(TRIG_SetTriggerEachStitch(true), 0);
    EXPECT_EQ(TRIG_ForceTrigger(), 0);
    ASSERT_EQ(TRIG_SetTriggerMode(TriggerModeFreeRun), 0);
}

TEST_F(CApiEndToEnd, RunStateEventsAndFrameStatistics) {
    usb.Plug(WithTone("B000011"));
    CONNECT(0);
    bool running = true;
    ASSERT_EQ(DEVICE_GetEnable(&running), 0);
    EXPECT_FALSE(running) << "stopped after connect";

    int counts[3] = {-1, -1, -1};
    uint32_t counters[7] = {};
    uint64_t stamps[2] = {};
    int64_t times[4] = {};
    // While statistics are off the call still succeeds but reports zero entries, so callers must
    // look at the counts and not just at the status.
    ASSERT_EQ(FrameStatsGetData(counts, counters, stamps, times), 0);
    EXPECT_EQ(counts[0], 0) << "statistics are off by default";
    ASSERT_EQ(FrameStatsEnable(1), 0);

    ASSERT_EQ(DEVICE_Run(), 0);
    ASSERT_EQ(DEVICE_GetEnable(&running), 0);
    EXPECT_TRUE(running);
    RunMode mode = RUNMODE_STOPPED;
    ASSERT_EQ(GetRunState(&mode), 0);
    EXPECT_EQ(mode, RUNMODE_RUNNING);
    bool occurred = true;
    uint64_t stamp = 1;
    EXPECT_EQ(DEVICE_GetEventStatus(DEVEVENT_TRIGGER, &occurred, &stamp), 0);
    int length = -1;
    const char* gnss = nullptr;
    // An empty message is acceptable here. What must hold is a non-null text whose length agrees
    // with the reported one.
    EXPECT_EQ(DEVICE_GetGnssRxMessageDataFromDataStream(&length, &gnss), 0);
    EXPECT_GE(length, 0);
    ASSERT_NE(gnss, nullptr);
    EXPECT_EQ(std::strlen(gnss), static_cast<std::size_t>(length));
    ASSERT_EQ(DEVICE_Stop(), 0);
    ASSERT_EQ(DEVICE_GetEnable(&running), 0);
    EXPECT_FALSE(running);

    ASSERT_EQ(FrameStatsGetData(counts, counters, stamps, times), 0);
    // The three counts match the sizes of the arrays passed with them: 7 counters, 2 stamps and 4
    // times. They are still readable after the stop, until statistics are switched off.
    EXPECT_EQ(counts[0], 7);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[2], 4);
    const char* text = nullptr;
    ASSERT_EQ(FrameStatsGetString(&text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_LT(std::strlen(text), 1000u);
    ASSERT_EQ(FrameStatsEnable(0), 0);
    ASSERT_EQ(FrameStatsGetData(counts, counters, stamps, times), 0);
    EXPECT_EQ(counts[0], 0);
}

// Mean phase step of a record as a frequency: the tone dominates the record.
double ToneFrequency(const std::vector<std::complex<float>>& x, double sampleRate) {
    std::complex<double> sum = 0.0;
    // Each product has the phase step between neighbours as its angle. Summing the vectors before
    // taking one angle avoids averaging angles that wrap at half a turn.
    for (std::size_t n = 1; n < x.size(); ++n) sum += std::complex<double>(x[n] * std::conj(x[n - 1]));
    // With a rate of 8 MHz, a 1 MHz tone turns an eighth of a cycle per sample, and 0.125 times
    // 8e6 gives 1e6. Fewer than two samples give 0.
    return std::arg(sum) / (2.0 * M_PI) * sampleRate;
}

TEST_F(CApiEndToEnd, IQBlockInThreeLayoutsWithHeaderAndAcquisitionInfo) {
    usb.Plug(WithTone("B000011"));
    CONNECT(0);
    constexpr int kLength = 4096;
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(IQBLK_SetIQBandwidth(5e6), 0);
    ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
    double rate = 0.0;
    const ReturnStatus rateStatus = IQBLK_GetIQSampleRate(&rate);
    ASSERT_EQ(rateStatus, 0);
    // Above 5 MHz the 1 MHz tone advances less than a fifth of a turn per sample, so its phase
    // step is unambiguous.
    ASSERT_GT(rate, 5e6);

    // One block per layout: acquire, wait, fetch.
    const auto acquire = [] {
        if (IQBLK_AcquireIQData() != 0) return false;
        bool ready = false;
        // Waits in slices of 100 ms up to the guard time, so a block that never arrives fails the
        // test and does not hang it.
        for (int wait = 0; wait < oxv_test::kHangGuardMs / 100 && !ready; ++wait) {
            if (IQBLK_WaitForIQDataReady(100, &ready) != 0) return false;
        }
        return ready;
    };
    int count = 0;
    std::vector<std::complex<float>> x(kLength);

    ASSERT_TRUE(acquire());
    // The length passed to the fetch counts I/Q pairs, not floats, so the buffer is twice as long.
    // Pair 3 lies at elements 6 and 7.
    std::vector<float> interleaved(2 * kLength);
    ASSERT_EQ(IQBLK_GetIQData(interleaved.data(), &count, kLength), 0);
    ASSERT_EQ(count, kLength);
    for (int n = 0; n < kLength; ++n) x[n] = {interleaved[2 * n], interleaved[2 * n + 1]};
    // The absolute value ignores the direction of rotation. The tolerance is one percent, or 10
    // kHz.
    EXPECT_NEAR(std::abs(ToneFrequency(x, rate)), kToneOffsetHz, 0.01 * kToneOffsetHz) << "interleaved";
    IQHeader header{};
    ASSERT_EQ(GetIQHeader(&header), 0);
    EXPECT_EQ(header.centerFreq, 1e9);
    EXPECT_EQ(header.bandwidth, 5e6);
    IQBLK_ACQINFO acq{};
    ASSERT_EQ(IQBLK_GetIQAcqInfo(&acq), 0);
    EXPECT_EQ(acq.acqStatus & IQBLK_STAT_INPUT_OVERRANGE, 0u);
    EXPECT_EQ(IQBLK_FinishedIQData(), 0);

    ASSERT_TRUE(acquire());
    std::vector<float> i(kLength), q(kLength);
    ASSERT_EQ(IQBLK_GetIQDataDeinterleaved(i.data(), q.data(), &count, kLength), 0);
    ASSERT_EQ(count, kLength);
    for (int n = 0; n < kLength; ++n) x[n] = {i[n], q[n]};
    EXPECT_NEAR(std::abs(ToneFrequency(x, rate)), kToneOffsetHz, 0.01 * kToneOffsetHz) << "deinterleaved";

    ASSERT_TRUE(acquire());
    std::vector<Cplx32> pairs(kLength);
    ASSERT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &count, kLength), 0);
    ASSERT_EQ(count, kLength);
    for (int n = 0; n < kLength; ++n) x[n] = {pairs[n].i, pairs[n].q};
    EXPECT_NEAR(std::abs(ToneFrequency(x, rate)), kToneOffsetHz, 0.01 * kToneOffsetHz) << "pairs";

    // The older forms: a start index, or more than the record holds, is refused before the
    // fetch, so the record is still there for a correct read.
    std::vector<float> legacy(4 * kLength);
    EXPECT_EQ(GetIQData(legacy.data(), 1, kLength), 302);
    ASSERT_TRUE(acquire());
    // The buffer has room for 8192 pairs, so the refusal comes from the 4096-pair record and not
    // from the space offered.
    EXPECT_EQ(GetIQData(legacy.data(), 0, 2 * kLength), 302) << "longer than the record";
    EXPECT_EQ(GetIQDataCplx(pairs.data(), 0, kLength), 0);
}

TEST_F(CApiEndToEnd, IQBandwidthOutsideTheLimitsSetsTheNearestLimit) {
    usb.Plug(oxv_emu::Compact("B000011"));
    CONNECT(0);
    double maximum = 0.0, minimum = 0.0, bandwidth = 0.0;
    ASSERT_EQ(IQBLK_GetMaxIQBandwidth(&maximum), 0);
    ASSERT_EQ(IQBLK_GetMinIQBandwidth(&minimum), 0);
    // Status 302 does not mean that nothing happened here: the bandwidth has moved to the limit,
    // so a caller must read it back.
    EXPECT_EQ(IQBLK_SetIQBandwidth(maximum + 1.0), 302);
    ASSERT_EQ(IQBLK_GetIQBandwidth(&bandwidth), 0);
    EXPECT_EQ(bandwidth, maximum);
    EXPECT_EQ(IQBLK_SetIQBandwidth(minimum / 2), 302);
    ASSERT_EQ(IQBLK_GetIQBandwidth(&bandwidth), 0);
    EXPECT_EQ(bandwidth, minimum);
    int length = 0;
    // A length that is not a power of two is kept exactly as given.
    ASSERT_EQ(IQBLK_SetIQRecordLength(2000), 0);
    ASSERT_EQ(IQBLK_GetIQRecordLength(&length), 0);
    EXPECT_EQ(length, 2000);
}

}  // namespace
