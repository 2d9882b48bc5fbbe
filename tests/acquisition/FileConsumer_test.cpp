// The IF stream consumer fed frame by frame (as the producer thread does): files written and
// their sizes, layout and headers, sequences, trigger gating, null files, short writes, stop
// and restart, the ring's overflow policy, the client reads and the equalisation tables.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "acquisition/FileConsumer.h"
#include "acquisition/FileServer.h"
#include "acquisition/RecordingStatus.h"
#include "shared/OXVVersionedHeaderFile.h"
#include "support/ChildCase.h"
#include "support/FileHazards.h"
#include "support/IFStreamRig.h"
#include "support/TempDir.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;
using oxv_test::MakeFrame;
using oxv_test::ReadFile;
using oxv_test::WaitUntil;
namespace fs = std::filesystem;

std::atomic<int> g_stateTrue{0};
std::atomic<int> g_stateFalse{0};
void OnStateChange(bool active) { (active ? g_stateTrue : g_stateFalse).fetch_add(1); }

constexpr std::uint64_t kFramesIn100Ms = 1376;  // ceil(100 x 112000 / 8178) = 1370, in blocks of 32

class FileConsumerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileServer::DestroyInstance();
        g_stateTrue = 0;
        g_stateFalse = 0;
        consumer = std::make_unique<FileConsumer>(core, &host, 32);
        ASSERT_EQ(consumer->SetPath(dir.path().c_str()), 0);
        ASSERT_EQ(consumer->SetBaseFileName("rec"), 0);
        ASSERT_EQ(consumer->SetFilenameSuffix(0), 0);
        ASSERT_EQ(consumer->RegisterStreamADCStateChangeCallback(&OnStateChange), 0);
    }
    void TearDown() override { consumer.reset(); }

    // Frames `first` .. `first + n - 1` through CopyFrame, as the producer delivers them
    // (only while the consumer asks for frames).
    void Feed(std::uint32_t first, std::uint32_t n, std::uint16_t flags = 0) {
        for (std::uint32_t k = first; k < first + n; ++k) {
            auto f = MakeFrame(k, {}, flags);
            if (consumer->RequestedFrames() > 0) consumer->CopyFrame(f.data());
        }
    }
    // Feeds counting frames until the stream ends by itself. Bounded by time, not by a count of
    // frames: a writer held off by a busy machine (an fsync at each file's close can take
    // seconds) still finds frames coming when it opens its next file, as from an instrument.
    std::uint32_t FeedUntilIdle(std::uint32_t first) {
        const auto end = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
        std::uint32_t k = first;
        while (consumer->IsStreaming() && std::chrono::steady_clock::now() < end) {
            Feed(k, 32);
            k += 32;
            if (consumer->GetCounters().queued > 4000) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return k;
    }
    std::vector<fs::path> Files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    oxv_test::TempDir dir;
    cConsumerCore core;
    oxv_test::TestIFStreamHost host;
    std::unique_ptr<FileConsumer> consumer;
};

TEST_F(FileConsumerTest, FramedFileOf100MsHoldsWholeBlocksAndAReadableHeader) {
    ASSERT_EQ(consumer->SetMaximumRecordTime(100), 0);
    ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(1), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    EXPECT_EQ(consumer->RequestedFrames(), 32);
    const std::uint32_t first = 500;  // a stream that does not start at counter 0
    FeedUntilIdle(first);
    ASSERT_TRUE(WaitUntil([&] { return !consumer->IsStreaming(); }));
    EXPECT_EQ(g_stateTrue.load(), 1);
    EXPECT_EQ(g_stateFalse.load(), 1);

    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "rec-00000.zqf");
    const auto bytes = ReadFile(files[0]);
    ASSERT_EQ(bytes.size(), 22'560'768u);
    ASSERT_EQ(bytes.size(), (kFramesIn100Ms + 1) * kDataFrameBytes);
    // frame k at (k + 1) x 16384, unchanged
    for (std::uint64_t k : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{700}, kFramesIn100Ms - 1}) {
        const auto expected = MakeFrame(first + static_cast<std::uint32_t>(k));
        EXPECT_EQ(0, std::memcmp(bytes.data() + (k + 1) * kDataFrameBytes, expected.data(), kDataFrameBytes)) << k;
    }

    FILE* f = std::fopen(files[0].c_str(), "rb");
    ASSERT_NE(f, nullptr);
    OXVVersionedHeaderFile reader;
    ASSERT_TRUE(reader.Read(f));
    std::fclose(f);
    unsigned long start = 0;
    WallTime wall;
    double level = 0, ifCenter = 0;
    std::string serial;
    EXPECT_TRUE(reader.RetrieveItem("DataFormat", "Start_Timestamp", &start));
    EXPECT_EQ(start, std::uint64_t{first} * kSamplesPerFrame);
    EXPECT_TRUE(reader.RetrieveItem("DataFormat", "Start_WallTime", &wall));
    // the first frame's instant, as local calendar time
    std::int64_t sec;
    std::uint64_t ns;
    host.GetTimeFromTimestamp(start, &sec, &ns);
    std::time_t t = static_cast<std::time_t>(sec);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(wall.year, static_cast<std::uint32_t>(local.tm_year + 1900));
    EXPECT_EQ(wall.second, static_cast<std::uint32_t>(local.tm_sec));
    EXPECT_EQ(wall.nanoseconds, ns);
    EXPECT_TRUE(reader.RetrieveItem("InstrumentSetup", "Reference_Level", &level));
    EXPECT_EQ(level, -15.0);
    EXPECT_TRUE(reader.RetrieveItem("DataFormat", "Center_IF_Frequency", &ifCenter));
    EXPECT_EQ(ifCenter, 28.5e6);
    EXPECT_TRUE(reader.RetrieveItem("VersionInfo", "Device_SN", &serial));
    EXPECT_EQ(serial, "B123456");
    const auto c = consumer->GetCounters();
    EXPECT_EQ(c.dropped + c.invalid + c.gaps + c.flagged, 0u);
}

TEST_F(FileConsumerTest, SplitFormatWritesRawSamplesBesideTheHeaderFile) {
    ASSERT_EQ(consumer->SetOutputConfiguration(IFDestination::kHeaderAndRaw), 0);
    ASSERT_EQ(consumer->SetFilenameSuffix(FileServer::kNoSuffix), 0);
    ASSERT_EQ(consumer->SetMaximumRecordTime(100), 0);
    ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(1), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    FeedUntilIdle(1);
    ASSERT_TRUE(WaitUntil([&] { return !consumer->IsStreaming(); }));
    const auto raw = ReadFile(dir.path() / "rec.zqa");
    ASSERT_EQ(raw.size(), kFramesIn100Ms * 16356);
    EXPECT_EQ(ReadFile(dir.path() / "rec.zqh").size(), OXVVersionedHeaderFile::kTotalSize);
    // the samples follow each other without footers
    for (std::uint32_t k : {0u, 1u, 1375u}) {
        const auto frame = MakeFrame(1 + k);
        EXPECT_EQ(0, std::memcmp(raw.data() + std::size_t{k} * 16356, frame.data(), 16356)) << k;
    }
}

TEST_F(FileConsumerTest, MidasFileReadsBackWithAnIndependentParser) {
    ASSERT_EQ(consumer->SetOutputConfiguration(IFDestination::kMidas), 0);
    ASSERT_EQ(consumer->SetFilenameSuffix(FileServer::kNoSuffix), 0);
    ASSERT_EQ(consumer->SetMaximumRecordTime(100), 0);
    ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(1), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    FeedUntilIdle(1);
    ASSERT_TRUE(WaitUntil([&] { return !consumer->IsStreaming(); }));
    const auto bytes = ReadFile(dir.path() / "rec.cdif");
    ASSERT_GE(bytes.size(), 512u);
    // BLUE header control block, little-endian: data start (double at 32), data size (double at
    // 40), format code at 52, extended header start in 512-byte blocks at 24
    auto f64 = [&](std::size_t at) {
        double v;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    };
    auto i32 = [&](std::size_t at) {
        std::int32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "BLUE");
    EXPECT_EQ(std::string(bytes.begin() + 52, bytes.begin() + 54), "SI");
    const double dataStart = f64(32);
    const double dataSize = f64(40);
    EXPECT_EQ(dataStart, 512.0);
    EXPECT_EQ(dataSize, static_cast<double>(kFramesIn100Ms * 16356));
    const std::size_t ext = static_cast<std::size_t>(i32(24)) * 512;
    EXPECT_GE(ext, 512 + kFramesIn100Ms * 16356);
    ASSERT_LE(ext, bytes.size());
    const auto second = MakeFrame(2);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 512 + 16356, second.data(), 16356));
    // the user keyword with the centre at the sampled IF is in the extended header
    const std::string tail(bytes.begin() + static_cast<long>(ext), bytes.end());
    EXPECT_NE(tail.find("OXV_RF_FREQ_AT_IF"), std::string::npos);
}

TEST_F(FileConsumerTest, SequenceOfNullFilesConsumesFramesAndEndsAtTheCount) {
    ASSERT_EQ(consumer->SetBaseFileName("mynullfile"), 0);
    ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(3), 0);  // record time 1 ms: one block per file
    ASSERT_EQ(consumer->StartStreaming(), 0);
    FeedUntilIdle(1);
    ASSERT_TRUE(WaitUntil([&] { return !consumer->IsStreaming(); }));
    const auto files = Files();
    ASSERT_EQ(files.size(), 3u);
    for (const auto& p : files) EXPECT_EQ(fs::file_size(p), 0u) << p;
    EXPECT_EQ(g_stateFalse.load(), 1);
}

TEST_F(FileConsumerTest, TriggeredModeWithoutTriggerWritesOnlyTheHeader) {
    ASSERT_EQ(consumer->SetTriggerMode(1), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    Feed(1, 500);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(consumer->StopStreaming(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::file_size(files[0]), OXVVersionedHeaderFile::kTotalSize);
    EXPECT_EQ(consumer->GetCounters().received, 500u);
    EXPECT_EQ(consumer->GetCounters().queued, 0u);

    // with a trigger in frame 40 the file starts at that frame
    ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(1), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    Feed(1, 39);
    auto trig = MakeFrame(40, {}, FooterFlag::kTrigger1, 77);
    consumer->CopyFrame(trig.data());
    Feed(41, 31);  // completes one block
    // a stop does not drain the ring: wait for the writer to take the block first
    const auto second = dir.path() / "rec-00001.zqf";
    EXPECT_TRUE(WaitUntil([&] { return fs::file_size(second) == 33 * kDataFrameBytes; }));
    ASSERT_EQ(consumer->StopStreaming(), 0);
    const auto bytes = ReadFile(second);
    ASSERT_EQ(bytes.size(), 33 * kDataFrameBytes);
    EXPECT_EQ(Footer::FrameCounter(bytes.data() + kDataFrameBytes), 40u);
}

TEST_F(FileConsumerTest, StartWhileStreamingAnswersAtOnceAndStopWithoutFramesIsPrompt) {
    ASSERT_EQ(consumer->StartStreaming(), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(consumer->StartStreaming(), 1202);
    EXPECT_EQ(consumer->SetMaximumRecordTime(5), 1202);
    EXPECT_EQ(consumer->SetOutputConfiguration(0), 1202);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(consumer->StopStreaming(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    EXPECT_FALSE(consumer->IsStreaming());
    EXPECT_EQ(g_stateTrue.load(), 0);  // no block ever arrived
    EXPECT_EQ(g_stateFalse.load(), 1);
    // and it starts again
    EXPECT_EQ(consumer->StartStreaming(), 0);
    EXPECT_EQ(consumer->StopStreaming(), 0);
}

TEST_F(FileConsumerTest, StartFailures) {
    // no file can be opened: 1201, nothing started
    ASSERT_EQ(consumer->SetPath((dir.path() / "no" / "such").c_str()), 0);
    EXPECT_EQ(consumer->StartStreaming(), 1201);
    EXPECT_FALSE(consumer->IsStreaming());
    // the header cannot be filled: the start fails with the device's status, no file is left
    ASSERT_EQ(consumer->SetPath(dir.path().c_str()), 0);
    host.referenceLevelStatus = 101;
    EXPECT_EQ(consumer->StartStreaming(), 101);
    EXPECT_FALSE(consumer->IsStreaming());
    EXPECT_TRUE(Files().empty());
    host.referenceLevelStatus = 0;
    // maximum count 0: there is no first file
    ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(0), 0);
    EXPECT_EQ(consumer->StartStreaming(), 1201);
}

// A full disk (a file-size limit stands in for it, in a child process of its own): the
// recording ends at its first failed write with its file cut back to the last whole frame,
// opens no further file, and tells the failure until the next start, whose recording is whole.
struct FullDiskRow {
    const char* name;
    IFSOUTDEST destination;
    const char* dataFile;    // the file the frames go to
    const char* headerFile;  // null for the combined formats
    std::uint64_t dataStart;  // bytes before the first frame in the data file
    std::uint64_t diskFrame;  // bytes of one frame on disk
};

constexpr FullDiskRow kFullDiskRows[] = {
    {"zqf", IFDestination::kFramed, "rec.zqf", nullptr, OXVVersionedHeaderFile::kTotalSize, kDataFrameBytes},
    {"zqh_zqa", IFDestination::kHeaderAndRaw, "rec.zqa", "rec.zqh", 0, kFooterOffset},
    {"cdif", IFDestination::kMidas, "rec.cdif", nullptr, 512, kFooterOffset},
    {"cdif_det", IFDestination::kMidasSplit, "rec.det", "rec.cdif", 0, kFooterOffset},
};

TEST_F(FileConsumerTest, AFullDiskEndsTheRecordingAtWholeFramesAndTellsIt) {
    std::vector<oxv_test::ChildCase> cases;
    for (const FullDiskRow& row : kFullDiskRows) {
        // blocks_that_fit: 1, the second block cut part-way; 0, the first block cut part-way
        for (const std::uint64_t blocksThatFit : {std::uint64_t{1}, std::uint64_t{0}}) {
            cases.push_back({std::string(row.name) + (blocksThatFit ? " second block cut" : " first block cut"), [&, row,
                                                                                                           blocksThatFit] {
                const fs::path where = dir.path() / row.name / std::to_string(blocksThatFit);
                fs::create_directories(where);
                ASSERT_EQ(consumer->SetPath(where.c_str()), 0);
                ASSERT_EQ(consumer->SetOutputConfiguration(row.destination), 0);
                ASSERT_EQ(consumer->SetFilenameSuffix(FileServer::kNoSuffix), 0);
                ASSERT_EQ(consumer->SetMaximumRecordTime(0), 0);  // no length: only the disk ends a file
                ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(3), 0);
                const std::uint64_t whole = row.dataStart + blocksThatFit * 32 * row.diskFrame;
                {
                    // room for the headers (the .zqh one is 16384 bytes), not for the next block
                    // nor for the padding a Midas file's data get before its extended header
                    oxv_test::FileSizeLimit full(std::max<std::uint64_t>(whole, OXVVersionedHeaderFile::kTotalSize) +
                                                 100);
                    ASSERT_TRUE(full.Active());
                    ASSERT_EQ(consumer->StartStreaming(), 0);
                    FeedUntilIdle(1);
                    ASSERT_TRUE(WaitUntil([&] { return !consumer->IsStreaming(); }));
                }
                EXPECT_EQ(consumer->EndStatus(), kRecordingWriteFailed);
                EXPECT_EQ(consumer->StopStreaming(), kRecordingWriteFailed) << "the stop tells it";
                EXPECT_EQ(consumer->StopStreaming(), kRecordingWriteFailed) << "until the next start";
                EXPECT_EQ(g_stateTrue.load(), 1);
                EXPECT_EQ(g_stateFalse.load(), 1);
                std::vector<fs::path> files;
                for (const auto& e : fs::directory_iterator(where)) files.push_back(e.path().filename());
                std::sort(files.begin(), files.end());
                if (blocksThatFit == 0) {
                    EXPECT_TRUE(files.empty()) << "no file without a frame is left: " << files.size();
                } else {
                    std::vector<fs::path> expected{row.dataFile};
                    if (row.headerFile != nullptr) expected.emplace_back(row.headerFile);
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(files, expected) << "one file (pair), no further file opened";
                    EXPECT_EQ(fs::file_size(where / row.dataFile), whole) << "cut back to its last whole frame";
                    if (row.destination == IFDestination::kMidas || row.destination == IFDestination::kMidasSplit) {
                        // the header block counts the whole frames the file holds
                        const auto header = ReadFile(where / (row.headerFile ? row.headerFile : row.dataFile));
                        ASSERT_GE(header.size(), 512u);
                        double dataSize = 0;
                        std::memcpy(&dataSize, header.data() + 40, sizeof dataSize);
                        EXPECT_EQ(dataSize, static_cast<double>(32 * row.diskFrame));
                    }
                    if (row.destination == IFDestination::kFramed) {
                        const oxv_test::RecordedFileCheck check = oxv_test::CheckFramedFile(where / row.dataFile);
                        EXPECT_TRUE(check.wholeFrames);
                        EXPECT_TRUE(check.startMatches);
                        EXPECT_EQ(check.frames, 32u);
                        EXPECT_EQ(check.counterBreaks, 0u);
                    }
                }
                // room again: the next start clears the failure and records whole
                fs::remove_all(where);
                fs::create_directories(where);
                g_stateTrue = 0;
                g_stateFalse = 0;
                ASSERT_EQ(consumer->SetMaximumRecordTime(1), 0);
                ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(1), 0);
                ASSERT_EQ(consumer->StartStreaming(), 0);
                EXPECT_EQ(consumer->EndStatus(), 0);
                FeedUntilIdle(1);
                ASSERT_TRUE(WaitUntil([&] { return !consumer->IsStreaming(); }));
                EXPECT_EQ(consumer->StopStreaming(), 0);
                const std::uint64_t size = fs::file_size(where / row.dataFile);
                if (row.destination == IFDestination::kMidas) {
                    EXPECT_GT(size, row.dataStart + 32 * row.diskFrame) << "the data, then the extended header";
                } else if (row.destination == IFDestination::kMidasSplit) {
                    EXPECT_EQ(size, (32 * row.diskFrame + 511) / 512 * 512) << "the data, padded to whole blocks";
                } else {
                    EXPECT_EQ(size, row.dataStart + 32 * row.diskFrame);
                }
                EXPECT_EQ(g_stateFalse.load(), 1);
                consumer.reset();  // the child's copy joins its writer before the child leaves
            }});
        }
    }
    oxv_test::ExpectEachPassesInChild(cases, oxv_test::kHangGuard, 4);
}

// Frames that keep coming, all of a stale descriptor (a retune the hardware never took): the
// recording ends by its time limit (record time + 200 ms) with the whole frames it has and
// says why; frames that merely stop coming leave it waiting, as for an instrument not running.
TEST_F(FileConsumerTest, ARecordingThatGetsOnlyStaleFramesEndsWithAFailure) {
    core.currentDescriptorId = 5;
    const auto frameOf = [](std::uint32_t counter, std::uint16_t descriptor) {
        auto f = MakeFrame(counter);
        Footer::Put16(f.data(), Footer::kDescriptorId, descriptor);
        return f;
    };
    ASSERT_EQ(consumer->SetFilenameSuffix(FileServer::kNoSuffix), 0);
    ASSERT_EQ(consumer->SetMaximumRecordTime(100), 0);
    ASSERT_EQ(consumer->SetMaximumAutoSaveFileCount(1), 0);
    const auto end = std::chrono::steady_clock::now() + oxv_test::kHangGuard;

    // a pause longer than the time limit, then the rest: one whole file, no failure
    ASSERT_EQ(consumer->StartStreaming(), 0);
    std::uint32_t k = 1;
    for (; k <= 64; ++k) consumer->CopyFrame(frameOf(k, 5).data());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(consumer->IsStreaming()) << "no frames is no failure";
    while (consumer->IsStreaming() && std::chrono::steady_clock::now() < end) {
        consumer->CopyFrame(frameOf(k++, 5).data());
        if (k % 32 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_FALSE(consumer->IsStreaming()) << "the file fills and the recording ends";
    EXPECT_EQ(consumer->StopStreaming(), 0);
    EXPECT_EQ(fs::file_size(dir.path() / "rec.zqf"), (kFramesIn100Ms + 1) * kDataFrameBytes);
    EXPECT_EQ(g_stateFalse.load(), 1);

    // valid frames, then only stale ones
    fs::remove(dir.path() / "rec.zqf");
    g_stateTrue = 0;
    g_stateFalse = 0;
    ASSERT_EQ(consumer->StartStreaming(), 0);
    for (k = 1; k <= 64; ++k) consumer->CopyFrame(frameOf(k, 5).data());
    while (consumer->IsStreaming() && std::chrono::steady_clock::now() < end) {
        consumer->CopyFrame(frameOf(k++, 4).data());
        if (k % 32 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(consumer->IsStreaming()) << "the recording ends";
    EXPECT_EQ(consumer->EndStatus(), kRecordingGotNoValidFrames);
    EXPECT_EQ(consumer->StopStreaming(), kRecordingGotNoValidFrames);
    EXPECT_EQ(g_stateTrue.load(), 1);
    EXPECT_EQ(g_stateFalse.load(), 1);
    const oxv_test::RecordedFileCheck check = oxv_test::CheckFramedFile(dir.path() / "rec.zqf");
    EXPECT_TRUE(check.wholeFrames);
    EXPECT_EQ(check.frames, 64u) << "the valid frames, none of the stale ones";

    // only stale frames from the start: no file is left
    fs::remove(dir.path() / "rec.zqf");
    ASSERT_EQ(consumer->StartStreaming(), 0);
    EXPECT_EQ(consumer->EndStatus(), 0);
    while (consumer->IsStreaming() && std::chrono::steady_clock::now() < end) {
        consumer->CopyFrame(frameOf(k++, 4).data());
        if (k % 32 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(consumer->IsStreaming());
    EXPECT_EQ(consumer->StopStreaming(), kRecordingGotNoValidFrames);
    EXPECT_TRUE(Files().empty());
}

TEST_F(FileConsumerTest, RingOverflowDropsLiveFramesAndRecordedSourcesGiveUpOnStop) {
    ASSERT_EQ(consumer->SetOutputConfiguration(IFDestination::kClient), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    EXPECT_EQ(consumer->RequestedFrames(), 16);
    const std::uint32_t ringFrames = FileConsumer::kRingBytes / kDataFrameBytes;  // 8192
    // nobody reads: a live source never waits, the frames beyond the ring are dropped
    Feed(1, ringFrames + 8);
    auto c = consumer->GetCounters();
    EXPECT_EQ(c.queued, ringFrames);
    EXPECT_EQ(c.dropped, 8u);
    // a recorded source waits for room, but not past a stop request
    core.dataSourceMode = cConsumerCore::kFilePaced;
    core.stopRequested = true;
    const auto t0 = std::chrono::steady_clock::now();
    Feed(ringFrames + 9, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, oxv_test::kHangGuard);
    EXPECT_EQ(consumer->GetCounters().dropped, 9u);
    // and while it waits, a reader that makes room lets the frame in
    core.stopRequested = false;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::uint8_t* data;
        int bytes, frames;
        consumer->GetIFFrames(&data, &bytes, &frames);
    });
    Feed(ringFrames + 10, 1);
    reader.join();
    EXPECT_EQ(consumer->GetCounters().dropped, 9u);
    EXPECT_EQ(consumer->GetCounters().queued, ringFrames + 1);
    consumer->StopStreaming();
}

TEST_F(FileConsumerTest, StaleDescriptorFramesAreCountedAndLeftOut) {
    ASSERT_EQ(consumer->SetOutputConfiguration(IFDestination::kClient), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    core.currentDescriptorId = 5;
    auto stale = MakeFrame(1);
    Footer::Put16(stale.data(), Footer::kDescriptorId, 4);
    consumer->CopyFrame(stale.data());
    auto gap = MakeFrame(3);  // counter 2 missing
    Footer::Put16(gap.data(), Footer::kDescriptorId, 5);
    consumer->CopyFrame(gap.data());
    const auto c = consumer->GetCounters();
    EXPECT_EQ(c.invalid, 1u);
    EXPECT_EQ(c.queued, 1u);
    EXPECT_EQ(c.gaps, 1u);
    consumer->StopStreaming();
}

// ---- client reads ----

TEST_F(FileConsumerTest, ClientReadErrorsAndBufferSize) {
    std::int16_t samples[FileConsumer::kClientSamples];
    int count = -1;
    IFSTRMDATAINFO info{};
    EXPECT_EQ(consumer->GetIFData(samples, &count, &info), 1212);
    EXPECT_EQ(count, 0);
    std::uint8_t* data = nullptr;
    int bytes = -1, frames = -1;
    EXPECT_EQ(consumer->GetIFFrames(&data, &bytes, &frames), 1212);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(frames, 0);
    // destination 2 does not exist: 302, and the client is selected
    EXPECT_EQ(consumer->SetOutputConfiguration(2), 302);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(consumer->GetIFFrames(&data, &bytes, &frames), 1211);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(95));
    EXPECT_LT(waited, oxv_test::kHangGuard);
    int n = 0;
    EXPECT_EQ(FileConsumer::GetIFDataBufferSize(nullptr, &n), 0);
    EXPECT_EQ(n, 130848);
    EXPECT_EQ(FileConsumer::GetIFDataBufferSize(&n, nullptr), 0);
    EXPECT_EQ(n, 261696);
    EXPECT_TRUE(Files().empty());
    consumer->StopStreaming();
    EXPECT_EQ(consumer->GetIFFrames(&data, &bytes, &frames), 1212);
}

TEST_F(FileConsumerTest, ClientBlocksCarrySamplesTriggersAndDiscontinuities) {
    ASSERT_EQ(consumer->SetOutputConfiguration(IFDestination::kClient), 0);
    ASSERT_EQ(consumer->StartStreaming(), 0);
    // block 1: frames 1000..1015, a trigger at index 100 in its third frame, overrange in the
    // last; block 2: frames 1017.. (1016 missing); block 3 a flagged discontinuity
    for (std::uint32_t k = 1000; k < 1016; ++k) {
        const std::uint16_t flags = k == 1002 ? FooterFlag::kTrigger1 : (k == 1015 ? FooterFlag::kAdcOverrange : 0);
        auto f = MakeFrame(k, {}, flags, k == 1002 ? 100 : 0);
        consumer->CopyFrame(f.data());
    }
    Feed(1017, 16);
    Feed(1033, 1);
    Feed(1034, 15, 0);
    auto flagged = MakeFrame(1034, {}, FooterFlag::kDiscontinuity);
    std::vector<std::int16_t> samples(FileConsumer::kClientSamples);
    int count = 0;
    IFSTRMDATAINFO info{};

    ASSERT_EQ(consumer->GetIFData(samples.data(), &count, &info), 0);
    EXPECT_EQ(count, 130848);
    EXPECT_EQ(info.timestamp, 1000ull * kSamplesPerFrame);
    ASSERT_EQ(info.triggerCount, 1);
    EXPECT_EQ(info.triggerIndices[0], 16456);
    EXPECT_EQ(info.acqStatus, IFStreamStatus::kOverrange);  // the first block reports no gap
    const auto f3 = MakeFrame(1003);
    EXPECT_EQ(0, std::memcmp(samples.data() + 3 * kSamplesPerFrame, f3.data(), 16356));

    ASSERT_EQ(consumer->GetIFData(samples.data(), &count, &info), 0);
    EXPECT_EQ(info.acqStatus, 0x2u | 0x100u | 0x200u);
    EXPECT_EQ(info.triggerCount, 0);

    // block 3 in sequence; its first frame flagged by the instrument
    consumer->StopStreaming();
    ASSERT_EQ(consumer->StartStreaming(), 0);
    consumer->CopyFrame(flagged.data());
    Feed(1035, 15);
    ASSERT_EQ(consumer->GetIFData(samples.data(), &count, &info), 0);
    EXPECT_EQ(info.acqStatus, 0x2u | 0x400u);  // a new start: no gap against the old stream
    consumer->StopStreaming();
}

TEST_F(FileConsumerTest, ParametersAndEqualisationTables) {
    double bw = 0, rate = 0, ifc = 0, scale = 0, iff = 0;
    EXPECT_EQ(consumer->GetAcqParameters(&bw, &rate, &ifc), 0);
    EXPECT_EQ(bw, 40e6);
    EXPECT_EQ(rate, 112e6);
    EXPECT_EQ(ifc, 28.5e6);
    EXPECT_EQ(consumer->GetScalingParameters(&scale, &iff), 0);
    EXPECT_DOUBLE_EQ(scale, 2.0 / 32767);
    EXPECT_EQ(iff, 28e6);
    host.lfPath = true;
    EXPECT_EQ(consumer->GetScalingParameters(&scale, &iff), 0);
    EXPECT_EQ(iff, 28.5e6);

    int count = -1;
    float *f = nullptr, *a = nullptr, *p = nullptr;
    EXPECT_EQ(consumer->GetEQParameters(&count, &f, &a, &p), 303);  // correction off
    EXPECT_EQ(count, 0);
    host.correctionEnabled = true;
    host.eqFrequencies = {1, 2, 3};
    host.eqAmplitudes = {0.5f, 0.25f};
    host.eqPhases = {0, 0, 0};
    EXPECT_EQ(consumer->GetEQParameters(&count, &f, &a, &p), 303);  // lengths differ
    host.eqAmplitudes = {0.5f, 0.25f, 0.125f};
    EXPECT_EQ(consumer->GetEQParameters(&count, &f, &a, &p), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(f[2], 3.0f);
    EXPECT_EQ(a[1], 0.25f);
}

}  // namespace
