// IF and IQ streaming through the public header against the emulated compact instrument: IF
// blocks to the caller (raw frames and samples with their block records, triggers and fault
// statuses), IF recorded to .zqf and Midas files, IQ to the caller and to SIQ and Midas files.
// File headers are read back with the library's header reader (.zqf) or parsed here from the
// published formats (Midas BLUE, SIQ text header).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CApiStates.h"
#include "acquisition/DataFrame.h"
#include "acquisition/Producer.h"
#include "device/DataManager.h"
#include "shared/OXVVersionedHeaderFile.h"
#include "support/IFStreamRig.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

namespace fs = std::filesystem;

// Real-time checks (continuity, fault statuses on their own) need a build without sanitizers.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr double kToneOffsetHz = 1e6;
constexpr double kToneAmplitude = 0.1;  // of full scale
constexpr int kFrameSamples = 8178;
constexpr int kFrameBytes = 16384;

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The fixed part of a Midas BLUE header (the first 512 bytes), as the format publishes it.
struct BlueHeader {
    std::string version, headRep, dataRep;
    std::int32_t detached = -1;
    std::int32_t extStart = 0;  // 512-byte blocks
    std::int32_t extSize = 0;   // bytes
    double dataStart = 0, dataSize = 0;  // bytes
    std::int32_t type = 0;
    std::string format;
    double xdelta = 0;  // adjunct of the type-1000 class
};

BlueHeader ParseBlue(const std::vector<std::uint8_t>& b) {
    BlueHeader h;
    if (b.size() < 512) return h;
    h.version.assign(reinterpret_cast<const char*>(b.data()), 4);
    h.headRep.assign(reinterpret_cast<const char*>(b.data()) + 4, 4);
    h.dataRep.assign(reinterpret_cast<const char*>(b.data()) + 8, 4);
    h.detached = At<std::int32_t>(b, 12);
    h.extStart = At<std::int32_t>(b, 24);
    h.extSize = At<std::int32_t>(b, 28);
    h.dataStart = At<double>(b, 32);
    h.dataSize = At<double>(b, 40);
    h.type = At<std::int32_t>(b, 48);
    h.format.assign(reinterpret_cast<const char*>(b.data()) + 52, 2);
    h.xdelta = At<double>(b, 256 + 8);
    return h;
}

// Amplitude (fraction of full scale) of the real IF samples at `hz`.
double RealToneAmplitude(const std::int16_t* x, std::size_t n, double hz) {
    std::complex<double> acc = 0.0;
    const double w = 2.0 * M_PI * hz / 112e6;
    for (std::size_t k = 0; k < n; ++k) acc += static_cast<double>(x[k]) * std::polar(1.0, -w * static_cast<double>(k));
    return 2.0 * std::abs(acc) / static_cast<double>(n) / 32767.0;
}

// Mean phase step of IQ samples as a frequency: the tone dominates.
double ToneFrequency(const std::vector<std::complex<double>>& x, double sampleRate) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 1; n < x.size(); ++n) sum += x[n] * std::conj(x[n - 1]);
    return std::arg(sum) / (2.0 * M_PI) * sampleRate;
}

class CApiStreamEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { DEVICE_Disconnect(); }
    void TearDown() override {
        IQSTREAM_Stop();
        IFSTREAM_SetEnable(false);
        DEVICE_Disconnect();
    }

    // Plugs a paced compact instrument with a tone and connects; false: the connect failed.
    bool Connect(double pacingSpeed, std::uint64_t triggerPeriod = 0) {
        oxv_emu::InstrumentDescription d = oxv_emu::Compact("B135790");
        d.pacing = oxv_emu::Pacing::RealTime;
        d.pacingSpeed = pacingSpeed;
        d.scene.tones.push_back({kToneOffsetHz, kToneAmplitude, 0.0});
        d.scene.noiseRms = 1e-4;
        d.scene.triggerPeriod = triggerPeriod;
        d.scene.triggerOffset = 1000;
        unit = usb.Plug(d);
        // a loaded machine can hold the emulator's own thread off longer than its default FIFO
        unit->SetFifoFrames(1024);
        const ReturnStatus status = DEVICE_Connect(0);
        EXPECT_EQ(status, 0) << DEVICE_GetErrorString(status);
        return status == 0;
    }

    // Reads IF blocks until one reports a non-zero status (at most `limit` blocks).
    std::uint32_t NextTroubledBlock(int limit) {
        std::vector<std::int16_t> samples(IFSTRM_BLOCK_SAMPLES);
        for (int k = 0; k < limit; ++k) {
            IFSTRMDATAINFO info{};
            int count = 0;
            if (IFSTREAM_GetIFData(samples.data(), &count, &info) != 0) continue;
            if (info.acqStatus != 0) return info.acqStatus;
        }
        return 0;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    oxv_test::TempDir dir{oxv_test::MemoryTempBase()};
};

TEST_F(CApiStreamEndToEnd, IFBlocksToTheCallerWithTriggersAndFaultStatuses) {
    // 40 triggers in every block of 16 frames: more than a block record lists
    constexpr std::uint64_t kTriggerPeriod = 16 * kFrameSamples / 40;
    ASSERT_TRUE(Connect(0.25, kTriggerPeriod));
    ASSERT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_CLIENT), 0);
    ASSERT_EQ(IFSTREAM_SetEnable(true), 0);
    bool active = false;
    ASSERT_EQ(IFSTREAM_GetActiveStatus(&active), 0);
    EXPECT_TRUE(active);
    EXPECT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_FILE_ZQF), 1202) << "no changes while streaming";
    ASSERT_EQ(DEVICE_Run(), 0);

    // raw frames: 16 whole frames with consecutive counters and time stamps
    uint8_t* frames = nullptr;
    int bytes = 0, count = 0;
    ReturnStatus status = 1211;
    for (int k = 0; k < 50 && status == 1211; ++k) status = IFSTREAM_GetIFFrames(&frames, &bytes, &count);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(bytes, IFSTRM_BLOCK_BYTES);
    ASSERT_EQ(count, 16);
    for (int f = 1; f < count; ++f) {
        const std::uint8_t* prev = frames + (f - 1) * kFrameBytes;
        const std::uint8_t* cur = frames + f * kFrameBytes;
        EXPECT_EQ(OXV_API::Footer::FrameCounter(cur), OXV_API::Footer::FrameCounter(prev) + 1);
        EXPECT_EQ(OXV_API::Footer::Timestamp(cur), OXV_API::Footer::Timestamp(prev) + kFrameSamples);
    }

    // samples with their block record: the tone, 32 of the 40 triggers, each where the scene put it
    std::vector<std::int16_t> samples(IFSTRM_BLOCK_SAMPLES);
    IFSTRMDATAINFO info{};
    status = 1211;
    for (int k = 0; k < 50 && status == 1211; ++k) status = IFSTREAM_GetIFData(samples.data(), &count, &info);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(count, IFSTRM_BLOCK_SAMPLES);
    if (!kSanitized) {
        EXPECT_EQ(info.acqStatus, 0u);
    }
    const double tone = std::max(RealToneAmplitude(samples.data(), 4 * kFrameSamples, 28e6 + kToneOffsetHz),
                                 RealToneAmplitude(samples.data(), 4 * kFrameSamples, 28e6 - kToneOffsetHz));
    EXPECT_NEAR(tone, kToneAmplitude, 0.01);
    ASSERT_EQ(info.triggerCount, 32);
    ASSERT_NE(info.triggerIndices, nullptr);
    // Reported stamps are the unit's less the signal-path delay; the scene's triggers are on
    // the unit's clock.
    const std::int64_t adjust = OXV_API::cDataManager::use()->getUSBController()->GetProducer()->getFrameTimingAdjustTicks();
    for (int k = 0; k < info.triggerCount; ++k) {
        const int index = info.triggerIndices[k];
        ASSERT_GE(index, 0);
        ASSERT_LT(index, IFSTRM_BLOCK_SAMPLES);
        EXPECT_EQ((info.timestamp + static_cast<std::uint64_t>(adjust + index) - 1000) % kTriggerPeriod, 0u) << "trigger " << k;
        if (k > 0) {
            EXPECT_GT(index, info.triggerIndices[k - 1]);
        }
    }

    // the fault plan: each fault shows as its status bits in the block that holds it (alone
    // only while the host keeps up with the instrument)
    if (kSanitized) GTEST_SKIP() << "the fault statuses alone need real time";
    unit->Faults().FooterFlags(0x01, 1, 40);
    EXPECT_EQ(NextTroubledBlock(200), IFSTRM_STATUS_OVERRANGE);
    unit->Faults().FrameCounterGap(3, 40);
    EXPECT_EQ(NextTroubledBlock(200),
              IFSTRM_STATUS_COUNTER_GAP | IFSTRM_STATUS_TIMESTAMP_GAP | IFSTRM_STATUS_XFER_DISCONTINUITY);
    unit->Faults().FooterFlags(0x20, 1, 40);
    EXPECT_EQ(NextTroubledBlock(200), IFSTRM_STATUS_FLAGGED_DISCONTINUITY | IFSTRM_STATUS_XFER_DISCONTINUITY);

    // after the stop the ring runs dry: a read then times out
    ASSERT_EQ(DEVICE_Stop(), 0);
    for (int k = 0; k < 10000 && status == 0; ++k) status = IFSTREAM_GetIFFrames(&frames, &bytes, &count);
    EXPECT_EQ(status, 1211);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(IFSTREAM_SetEnable(false), 0);
    EXPECT_EQ(IFSTREAM_GetIFFrames(&frames, &bytes, &count), 1212);
}

std::atomic<int> g_ifStateChanges{0};
void CountIFState(bool) { ++g_ifStateChanges; }

// The pace leaves room for a busy machine, and for a sanitizer's slowdown. A file during whose
// start any frame was flagged, dropped, invalid or out of sequence is closed by the wall clock,
// its length plus 0.2 s after its first block, instead of by its size; the length is chosen so
// that this time, at the pace, holds well over the length of the instrument's time: such a
// file too is closed by its size. (At the slow pace, 0.22 s of wall time is 11 ms of the
// instrument's: a 20 ms file closed by the clock held fewer than 150 frames, not 274.)
constexpr double kRecordPace = kSanitized ? 0.05 : 0.25;
constexpr int kRecordMs = kSanitized ? 5 : 20;
static_assert(kRecordPace * (kRecordMs + 200) > 2 * kRecordMs);

TEST_F(CApiStreamEndToEnd, IFRecordedToFramedAndMidasFiles) {
    // A host that falls behind the instrument makes it lose frames: the recording is made again.
    ASSERT_TRUE(Connect(kRecordPace));
    ASSERT_EQ(CONFIG_SetCenterFreq(1.5e9), 0);
    const fs::path framedDir = dir.path() / "zqf";
    const fs::path midasDir = dir.path() / "midas";
    fs::create_directories(framedDir);
    fs::create_directories(midasDir);

    const auto record = [&](IFSOUTDEST destination, const fs::path& where) {
        g_ifStateChanges = 0;
        ASSERT_EQ(IFSTREAM_SetOutputConfiguration(destination), 0);
        ASSERT_EQ(IFSTREAM_SetDiskFilePath(where.c_str()), 0);
        ASSERT_EQ(IFSTREAM_SetDiskFilenameBase("if"), 0);
        ASSERT_EQ(IFSTREAM_SetDiskFilenameSuffix(-2), 0);
        ASSERT_EQ(IFSTREAM_SetDiskFileLength(kRecordMs), 0);
        ASSERT_EQ(IFSTREAM_SetDiskFileCount(1), 0);
        ASSERT_EQ(RegisterStreamADCStateChangeCallback(&CountIFState), 0);
        ASSERT_EQ(IFSTREAM_SetEnable(true), 0);
        ASSERT_EQ(DEVICE_Run(), 0);
        bool active = true;
        ASSERT_TRUE(oxv_test::WaitUntil([&] { return IFSTREAM_GetActiveStatus(&active) == 0 && !active; },
                                        oxv_test::kHangGuard));
        ASSERT_EQ(DEVICE_Stop(), 0);
        ASSERT_EQ(IFSTREAM_SetEnable(false), 0);
        EXPECT_EQ(g_ifStateChanges.load(), 2) << "started and ended";
    };

    // A host held off long enough still makes the instrument lose frames; such a file is
    // closed by the clock, rightly. Only a recording without a loss is held to its length.
    const fs::path framed = framedDir / "if.zqf";
    for (int attempt = 0; attempt < 3; ++attempt) {
        record(IFSOD_FILE_ZQF, framedDir);
        ASSERT_TRUE(fs::exists(framed));
        const oxv_test::RecordedFileCheck first = oxv_test::CheckFramedFile(framed);
        if (first.counterBreaks == 0 && first.timestampBreaks == 0) break;
        std::printf("recording %d lost frames at the instrument (host held off): recorded again\n", attempt + 1);
        fs::remove(framed);
    }
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(framed.c_str(), "rb"), &std::fclose);
        ASSERT_TRUE(file);
        OXV_API::OXVVersionedHeaderFile header;
        ASSERT_TRUE(header.Read(file.get()));
        double centre = 0;
        EXPECT_TRUE(header.RetrieveItem("InstrumentSetup", "RF_Center_Frequency", &centre));
        EXPECT_EQ(centre, 1.5e9);
        std::string serial;
        EXPECT_TRUE(header.RetrieveItem("VersionInfo", "Device_SN", &serial));
        EXPECT_EQ(serial, "B135790");
    }
    const oxv_test::RecordedFileCheck check = oxv_test::CheckFramedFile(framed);
    EXPECT_TRUE(check.wholeFrames);
    // the file's length in frames, rounded up; a file ends with a whole disk block
    const std::uint64_t lengthFrames = (kRecordMs * 112'000u + kFrameSamples - 1) / kFrameSamples;
    EXPECT_GE(check.frames, lengthFrames) << kRecordMs << " ms of frames";
    EXPECT_TRUE(check.startMatches) << "the header names the first frame's time stamp";
    EXPECT_EQ(check.counterBreaks, 0u);
    EXPECT_EQ(check.timestampBreaks, 0u);

    record(IFSOD_FILE_MIDAS, midasDir);
    const fs::path midas = midasDir / "if.cdif";
    ASSERT_TRUE(fs::exists(midas));
    const std::vector<std::uint8_t> bytes = ReadFile(midas);
    const BlueHeader h = ParseBlue(bytes);
    EXPECT_EQ(h.version, "BLUE");
    EXPECT_EQ(h.headRep, "EEEI");
    EXPECT_EQ(h.dataRep, "EEEI");
    EXPECT_EQ(h.type / 1000, 1) << "a type-1000 file: one-dimensional data";
    EXPECT_EQ(h.format, "SI") << "scalar 16-bit samples";
    EXPECT_DOUBLE_EQ(h.xdelta, 1.0 / 112e6);
    ASSERT_GE(h.dataStart, 512.0);
    ASSERT_GT(h.dataSize, 0.0);
    EXPECT_EQ(std::fmod(h.dataSize, 2.0 * kFrameSamples), 0.0) << "whole frames of samples";
    ASSERT_LE(h.dataStart + h.dataSize, static_cast<double>(bytes.size()));
    EXPECT_GE(static_cast<double>(h.extStart) * 512.0, h.dataStart + h.dataSize) << "keywords after the data";
    const auto* data = reinterpret_cast<const std::int16_t*>(bytes.data() + static_cast<std::size_t>(h.dataStart));
    const double tone = std::max(RealToneAmplitude(data, 4 * kFrameSamples, 28e6 + kToneOffsetHz),
                                 RealToneAmplitude(data, 4 * kFrameSamples, 28e6 - kToneOffsetHz));
    EXPECT_NEAR(tone, kToneAmplitude, 0.01) << "the samples hold the tone";
}

TEST_F(CApiStreamEndToEnd, IQToTheCallerAtAChosenBandwidth) {
    ASSERT_TRUE(Connect(0.1));
    ASSERT_EQ(CONFIG_SetCenterFreq(1e9), 0);
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(5e6), 0);
    double bandwidth = 0, rate = 0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    EXPECT_EQ(bandwidth, 5e6);
    ASSERT_EQ(IQSTREAM_SetOutputConfiguration(IQSOD_CLIENT, IQSODT_SINGLE), 0);
    ASSERT_EQ(IQSTREAM_SetIQDataBufferSize(1), 0);  // the smallest reads
    int size = 0;
    ASSERT_EQ(IQSTREAM_GetIQDataBufferSize(&size), 0);
    ASSERT_GT(size, 0);
    ASSERT_EQ(IQSTREAM_Start(), 0);
    bool enabled = false;
    ASSERT_EQ(IQSTREAM_GetEnabled(&enabled), 0);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(DEVICE_Run(), 0);

    const auto decimation = static_cast<std::uint64_t>(std::llround(112e6 / rate));
    std::vector<float> buffer(2 * static_cast<std::size_t>(size));
    std::uint64_t nextTimestamp = 0;
    int reads = 0, continuous = 0;
    bool previousGap = false;
    const auto end = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    // a loaded machine may flag a loss now and then: read on until two reads follow on
    while ((reads < 8 || (continuous == 0 && reads < 40)) && std::chrono::steady_clock::now() < end) {
        bool ready = false;
        ASSERT_EQ(IQSTREAM_WaitForIQDataReady(100, &ready), 0);
        if (!ready) continue;
        int count = 0;
        IQSTRMIQINFO info{};
        ASSERT_EQ(IQSTREAM_GetIQData(buffer.data(), &count, &info), 0);
        ASSERT_EQ(count, size) << "a read of a ready stream delivers the buffer size";
        ++reads;
        EXPECT_EQ(info.scaleFactor, 1.0) << "float samples are in calibrated units";
        ASSERT_GE(info.triggerCount, 0);
        ASSERT_LE(info.triggerCount, 100);
        std::vector<std::complex<double>> x(static_cast<std::size_t>(count));
        for (int n = 0; n < count; ++n) x[n] = {buffer[2 * n], buffer[2 * n + 1]};
        EXPECT_NEAR(std::abs(ToneFrequency(x, rate)), kToneOffsetHz, 0.01 * kToneOffsetHz);
        // a loss on a loaded machine (input or output ring full, or frames the instrument
        // lost) is flagged in the read before or after it; only unflagged pairs must follow on
        const bool gap = (info.acqStatus & (IQSTRM_STATUS_XFER_DISCONTINUITY | IQSTRM_STATUS_IBUFFOVFLOW |
                                            IQSTRM_STATUS_OBUFFOVFLOW | IQSTRM_STATUS_GAP_BEFORE |
                                            IQSTRM_STATUS_GAP_WITHIN | IQSTRM_STATUS_FLAGGED_DISCONTINUITY)) != 0;
        if (reads > 1 && !gap && !previousGap) {
            EXPECT_EQ(info.timestamp, nextTimestamp) << "the reads follow on";
            ++continuous;
        }
        previousGap = gap;
        nextTimestamp = info.timestamp + static_cast<std::uint64_t>(count) * decimation;
    }
    EXPECT_GE(reads, 8);
    if (!kSanitized) {
        EXPECT_GT(continuous, 0);
    }
    void* load = nullptr;
    ASSERT_EQ(IQSTREAM_GetAcqInfo(1, &load), 0);
    EXPECT_NE(load, nullptr);
    ASSERT_EQ(DEVICE_Stop(), 0);
    ASSERT_EQ(IQSTREAM_Stop(), 0);
    ASSERT_EQ(IQSTREAM_GetEnable(&enabled), 0);
    EXPECT_FALSE(enabled);
}

// The write-status callback stops the stream from the file-output thread when the file ends,
// while the stream's own stop at the sample limit is joining that thread.
std::atomic<int> g_writeStatusCalls{0};
void StopWhenWritten(bool writing) {
    ++g_writeStatusCalls;
    if (!writing) IQSTREAM_Stop();
}

std::map<std::string, std::string> SiqHeader(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    std::map<std::string, std::string> keys;
    const std::string text(reinterpret_cast<const char*>(bytes.data()), std::min(length, bytes.size()));
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t eol = text.find("\r\n", at);
        if (eol == std::string::npos) break;
        const std::string line = text.substr(at, eol - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 1);
        at = eol + 2;
    }
    return keys;
}

TEST_F(CApiStreamEndToEnd, IQToSiqAndMidasFiles) {
    ASSERT_TRUE(Connect(0.5));
    ASSERT_EQ(CONFIG_SetCenterFreq(2e9), 0);
    ASSERT_EQ(IQSTREAM_SetAcqBandwidth(10e6), 0);
    double bandwidth = 0, rate = 0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);

    const auto record = [&](IQSOUTDEST destination, const fs::path& base, IQSTRMFILEINFO* info) {
        g_writeStatusCalls = 0;
        ASSERT_EQ(IQSTREAM_SetOutputConfiguration(destination, IQSODT_INT16), 0);
        ASSERT_EQ(IQSTREAM_SetDiskFilenameBase(base.c_str()), 0);
        ASSERT_EQ(IQSTREAM_SetDiskFilenameSuffix(-2), 0);
        ASSERT_EQ(IQSTREAM_SetDiskFileLength(30), 0);
        ASSERT_EQ(IQSTREAM_SetDiskFileWriteStatusCallback(&StopWhenWritten), 0);
        ASSERT_EQ(IQSTREAM_Start(), 0);
        ASSERT_EQ(DEVICE_Run(), 0);
        bool complete = false, writing = false;
        ASSERT_TRUE(oxv_test::WaitUntil(
            [&] { return IQSTREAM_GetDiskFileWriteStatus(&complete, &writing) == 0 && complete; },
            oxv_test::kHangGuard));
        bool enabled = true;
        EXPECT_TRUE(oxv_test::WaitUntil([&] { return IQSTREAM_GetEnabled(&enabled) == 0 && !enabled; },
                                        oxv_test::kHangGuard))
            << "the stream stops itself at the file's end";
        ASSERT_EQ(DEVICE_Stop(), 0);
        ASSERT_EQ(IQSTREAM_Stop(), 0);
        EXPECT_EQ(g_writeStatusCalls.load(), 2);
        ASSERT_EQ(IQSTREAM_GetDiskFileInfo(info), 0);
    };

    IQSTRMFILEINFO info{};
    record(IQSOD_FILE_SIQ, dir.path() / "cw", &info);
    const std::uint64_t expected = static_cast<std::uint64_t>(std::llround(0.030 * rate));
    EXPECT_GE(info.numberSamples, expected);
    EXPECT_NE(info.sample0Timestamp, 0u);
    ASSERT_NE(info.filenames, nullptr);
    EXPECT_EQ(fs::path(info.filenames[0]), dir.path() / "cw.siq");
    const std::vector<std::uint8_t> siq = ReadFile(dir.path() / "cw.siq");
    std::map<std::string, std::string> keys = SiqHeader(siq, 1024);
    ASSERT_TRUE(keys.count("OXVSIQHT"));
    const std::size_t headerBytes = std::stoul(keys["OXVSIQHT"]);
    EXPECT_EQ(headerBytes, 1024u);
    EXPECT_EQ(std::stoull(keys["NumberSamples"]), info.numberSamples);
    EXPECT_EQ(std::stod(keys["SampleRate"]), rate);
    EXPECT_EQ(std::stod(keys["CenterFrequency"]), 2e9);
    EXPECT_EQ(keys["NumberFormat"], "IQ-Int16");
    ASSERT_EQ(siq.size(), headerBytes + 4 * info.numberSamples);
    const double scale = std::stod(keys["DataScale"]);
    EXPECT_GT(scale, 0.0);
    std::vector<std::complex<double>> x(8192);
    const auto* pairs = reinterpret_cast<const std::int16_t*>(siq.data() + headerBytes);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = {scale * pairs[2 * n], scale * pairs[2 * n + 1]};
    EXPECT_NEAR(std::abs(ToneFrequency(x, rate)), kToneOffsetHz, 0.01 * kToneOffsetHz) << "the file holds the tone";

    record(IQSOD_FILE_MIDAS, dir.path() / "cwm", &info);
    const std::vector<std::uint8_t> cdif = ReadFile(dir.path() / "cwm.cdif");
    const BlueHeader h = ParseBlue(cdif);
    EXPECT_EQ(h.version, "BLUE");
    EXPECT_EQ(h.type / 1000, 1) << "a type-1000 file: one-dimensional data";
    EXPECT_EQ(h.format, "CI") << "complex 16-bit pairs";
    EXPECT_DOUBLE_EQ(h.xdelta, 1.0 / rate);
    EXPECT_EQ(h.dataSize, 4.0 * static_cast<double>(info.numberSamples));
    ASSERT_LE(h.dataStart + h.dataSize, static_cast<double>(cdif.size()));
}

TEST_F(CApiStreamEndToEnd, DataTransferCallbacksNeedAConnection) {
    EXPECT_EQ(ClearDataTransferEventCallbacks(), 101);
    DataTransferEvents events{[] { return true; }};
    EXPECT_EQ(SetDataTransferEventCallbacks(&events), 101);
    ASSERT_TRUE(Connect(1.0));
    EXPECT_EQ(SetDataTransferEventCallbacks(&events), 0);
    EXPECT_EQ(ClearDataTransferEventCallbacks(), 0);
}

}  // namespace
