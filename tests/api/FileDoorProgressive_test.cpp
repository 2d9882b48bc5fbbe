// The files that grow while a stream or a test runs: IF and IQ recordings in every format and
// the self-test recorder's log. A link, a FIFO and a directory at a name are refused at once
// (the link's target untouched); a second recording under the same name replaces the first.
// Each case in a child process with a time limit; the harness's own behaviour at the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileDoor.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "support/Recording.h"

namespace {

using namespace file_door_test;

// ---- progressive writes: recordings ----

// A recording to the work directory; the names of the files it makes there.
struct Recorder {
    std::string name;
    std::vector<std::string> fileNames;
    // Starts a recording of `ms` milliseconds; the first status that is not 0 (the file could
    // not be opened), or 0 once it runs.
    std::function<int(Session&, int ms)> start;
    // Waits for the recording's end and stops the stream; false when it did not end.
    std::function<bool(Session&)> finish;
    // For formats the test reads back: checks that the file is one valid recording.
    std::function<void(const fs::path& file)> check;
};

std::string RecorderName(const ::testing::TestParamInfo<Recorder>& info) { return info.param.name; }
void PrintTo(const Recorder& r, std::ostream* os) { *os << r.name; }

bool ConnectStreaming(Session& s, bool larger = false) {
    auto description = larger ? oxv_emu::Larger("C700004") : oxv_emu::Compact("B700004");
    description.pacing = oxv_emu::Pacing::RealTime;
    description.pacingSpeed = 0.25;  // room for a loaded machine
    description.scene.tones.push_back({1e6, 0.1, 0.0});
    description.scene.noiseRms = 1e-4;
    if (!s.Connect(description)) return false;
    s.unit->SetFifoFrames(1024);
    return true;
}

int StartIF(Session& s, IFSOUTDEST destination, int ms, int files = 1) {
    for (const ReturnStatus status :
         {IFSTREAM_SetOutputConfiguration(destination), IFSTREAM_SetDiskFilePath(s.work.c_str()),
          IFSTREAM_SetDiskFilenameBase("if"), IFSTREAM_SetDiskFilenameSuffix(-2), IFSTREAM_SetDiskFileLength(ms),
          IFSTREAM_SetDiskFileCount(files)}) {
        EXPECT_EQ(status, 0) << "IF recording settings";
    }
    const ReturnStatus enabled = IFSTREAM_SetEnable(true);
    if (enabled != 0) return enabled;
    return DEVICE_Run();
}

bool FinishIF(Session&) {
    bool active = true;
    const bool ended =
        oxv_test::WaitUntil([&] { return IFSTREAM_GetActiveStatus(&active) == 0 && !active; }, kPrompt);
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IFSTREAM_SetEnable(false), 0);
    return ended;
}

int StartIQ(Session& s, IQSOUTDEST destination, int ms) {
    const std::string base = (s.work / "iq").string();
    for (const ReturnStatus status :
         {IQSTREAM_SetAcqBandwidth(5e6), IQSTREAM_SetOutputConfiguration(destination, IQSODT_INT16),
          IQSTREAM_SetDiskFilenameBase(base.c_str()), IQSTREAM_SetDiskFilenameSuffix(-2),
          IQSTREAM_SetDiskFileLength(ms)}) {
        EXPECT_EQ(status, 0) << "IQ recording settings";
    }
    const ReturnStatus started = IQSTREAM_Start();
    if (started != 0) return started;
    return DEVICE_Run();
}

bool FinishIQ(Session&) {
    bool complete = false, writing = false;
    const bool ended = oxv_test::WaitUntil(
        [&] { return IQSTREAM_GetDiskFileWriteStatus(&complete, &writing) == 0 && complete; }, kPrompt);
    EXPECT_EQ(DEVICE_Stop(), 0);
    EXPECT_EQ(IQSTREAM_Stop(), 0);
    return ended;
}

// The .zqf recording: whole frames after the header, the first of them the one it names. (A
// loaded machine may lose frames, which closes a file early: its length is not checked.)
void CheckZqf(const fs::path& file) {
    const oxv_test::RecordedFileCheck check = oxv_test::CheckFramedFile(file);
    EXPECT_TRUE(check.wholeFrames) << "a valid recording";
    EXPECT_TRUE(check.startMatches) << "the header names this recording's first frame";
    EXPECT_GT(check.frames, 0u);
}

// The .siq recording: its text header's sample count is what the file holds after the header.
void CheckSiq(const fs::path& file) {
    const std::string bytes = oxv_test::ReadFileBytes(file);
    const std::size_t at = bytes.find("NumberSamples:");
    ASSERT_NE(at, std::string::npos) << "a SIQ header";
    const std::uint64_t samples = std::stoull(bytes.substr(at + 14));
    EXPECT_GT(samples, 0u);
    EXPECT_EQ(bytes.size(), 1024u + 4u * samples) << "the header's samples and nothing after them";
}

std::vector<oxv_test::ChildCase> RecordingHazards(const Recorder& r) {
    const auto withStream = [r](std::function<void(Session&)> body) {
        return [body] {
            Session s;
            ASSERT_TRUE(ConnectStreaming(s)) << "the case cannot run without its unit";
            body(s);
        };
    };
    std::vector<oxv_test::ChildCase> cases;
    for (const std::string& name : r.fileNames) {
        const auto refused = [r, name](Session& s, const std::string& what) {
            const auto start = Clock::now();
            const int status = r.start(s, 20);
            EXPECT_LT(Clock::now() - start, kPrompt);
            EXPECT_NE(status, 0) << what << " at " << name << " is not a file to record into";
            if (status == 0) r.finish(s);
        };
        cases.push_back({"link at " + name, withStream([=](Session& s) {
                             const fs::path victim = s.temp.path() / "victim.txt";
                             oxv_test::WriteFileBytes(victim, kVictim);
                             fs::create_symlink(victim, s.work / name);
                             refused(s, "a link");
                             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
                         })});
        cases.push_back({"FIFO at " + name, withStream([=](Session& s) {
                             ASSERT_TRUE(oxv_test::MakeFifo(s.work / name));
                             refused(s, "a FIFO");
                         })});
        cases.push_back({"directory at " + name, withStream([=](Session& s) {
                             fs::create_directories(s.work / name / "inside");
                             refused(s, "a directory");
                             EXPECT_TRUE(fs::exists(s.work / name / "inside"));
                         })});
    }
    cases.push_back({"the same name again", withStream([r](Session& s) {
                         ASSERT_EQ(r.start(s, 60), 0);
                         ASSERT_TRUE(r.finish(s)) << "the first recording ends";
                         // The data file (the first name) is told by its content, not its size: on a
                         // loaded machine a recording with dropped frames ends on its wall-clock
                         // limit, so a shorter one may hold as many frames. A marker stands in for
                         // the first recording's data.
                         const fs::path data = s.work / r.fileNames.front();
                         const std::string marker(4096, 'Z');
                         oxv_test::WriteFileBytes(data, marker);
                         ASSERT_EQ(r.start(s, 10), 0) << "a second recording under the same name";
                         ASSERT_TRUE(r.finish(s)) << "the second recording ends";
                         const std::string second = oxv_test::ReadFileBytes(data);
                         EXPECT_FALSE(second.empty()) << "the second recording was written";
                         EXPECT_NE(second.substr(0, marker.size()), marker) << "overwritten, not appended to or kept";
                         if (r.check) r.check(data);
                     })});
    return cases;
}

class Recording : public ::testing::TestWithParam<Recorder> {};

TEST_P(Recording, LinkFifoAndDirectoryRefusedAndTheSameNameOverwritten) {
    oxv_test::ExpectEachPassesInChild(RecordingHazards(GetParam()), 2 * kCaseLimit, kParallelCases);
}

std::vector<Recorder> Recorders() {
    const auto ifRecorder = [](std::string name, IFSOUTDEST destination, std::vector<std::string> files,
                               std::function<void(const fs::path&)> check = {}) {
        return Recorder{std::move(name), std::move(files),
                        [destination](Session& s, int ms) { return StartIF(s, destination, ms); }, FinishIF,
                        std::move(check)};
    };
    const auto iqRecorder = [](std::string name, IQSOUTDEST destination, std::vector<std::string> files,
                               std::function<void(const fs::path&)> check = {}) {
        return Recorder{std::move(name), std::move(files),
                        [destination](Session& s, int ms) { return StartIQ(s, destination, ms); }, FinishIQ,
                        std::move(check)};
    };
    return {
        ifRecorder("IF_zqf", IFSOD_FILE_ZQF, {"if.zqf"}, CheckZqf),
        ifRecorder("IF_zqh_zqa", IFSOD_FILE_ZQHZQA, {"if.zqa", "if.zqh"}),
        ifRecorder("IF_Midas", IFSOD_FILE_MIDAS, {"if.cdif"}),
        ifRecorder("IF_Midas_det", IFSOD_FILE_MIDAS_DET, {"if.det", "if.cdif"}),
        iqRecorder("IQ_siq", IQSOD_FILE_SIQ, {"iq.siq"}, CheckSiq),
        iqRecorder("IQ_siqh_siqd", IQSOD_FILE_SIQ_SPLIT, {"iq.siqd", "iq.siqh"}),
        iqRecorder("IQ_kiq", IQSOD_FILE_KIQ, {"iq.kiq"}),
        iqRecorder("IQ_Midas", IQSOD_FILE_MIDAS, {"iq.cdif"}),
        iqRecorder("IQ_Midas_det", IQSOD_FILE_MIDAS_DET, {"iq.det", "iq.cdif"}),
    };
}

INSTANTIATE_TEST_SUITE_P(Streams, Recording, ::testing::ValuesIn(Recorders()), RecorderName);

// ---- an IQ recording on a full disk (a file-size limit stands in for it) ----

struct IQDestination {
    std::string name;
    IQSOUTDEST destination;
    std::vector<std::string> fileNames;  // the data file first
    std::int64_t dataStart;              // bytes before the samples in the data file; -1: not judged
    bool midas = false;                  // a Midas header block (the last file) counts the data
};

// A recording that the disk cuts short ends as complete, but its write status and its stop say
// that a write failed, until the next start, whose recording is whole again; a start whose
// header does not fit is refused with 1302 and leaves none of its files behind.
constexpr int kFailedWrite = 3424;  // "errorArchiveWriteFile"
constexpr rlim_t kDataLimit = 64 * 1024;  // a few ms of samples, past every header

std::vector<oxv_test::ChildCase> FullDiskCases(const IQDestination& d) {
    const auto withStream = [](std::function<void(Session&)> body) {
        return [body] {
            Session s;
            ASSERT_TRUE(ConnectStreaming(s)) << "the case cannot run without its unit";
            body(s);
        };
    };
    return {
        {d.name + " cut short", withStream([d](Session& s) {
             {
                 oxv_test::FileSizeLimit full(kDataLimit);
                 ASSERT_TRUE(full.Active());
                 ASSERT_EQ(StartIQ(s, d.destination, 1000), 0) << "1 s of samples: far past the limit";
                 bool complete = false, writing = false;
                 EXPECT_TRUE(oxv_test::WaitUntil(
                     [&] { return IQSTREAM_GetDiskFileWriteStatus(&complete, &writing) != 0 && complete; },
                     kPrompt))
                     << "the recording ends, told as a failed write";
                 EXPECT_EQ(IQSTREAM_GetDiskFileWriteStatus(&complete, &writing), kFailedWrite);
                 EXPECT_TRUE(complete) << "ended";
                 EXPECT_EQ(DEVICE_Stop(), 0);
                 EXPECT_EQ(IQSTREAM_Stop(), kFailedWrite) << "the stop tells the failed write too";
             }
             IQSTRMFILEINFO info{};
             ASSERT_EQ(IQSTREAM_GetDiskFileInfo(&info), 0);
             EXPECT_LE(info.numberSamples * 4, kDataLimit) << "only what reached the file is counted";
             EXPECT_LE(fs::file_size(s.work / d.fileNames.front()), kDataLimit);
             if (d.dataStart >= 0) {
                 EXPECT_EQ(fs::file_size(s.work / d.fileNames.front()),
                           static_cast<std::uint64_t>(d.dataStart) + info.numberSamples * 4)
                     << "cut back to the samples it counts";
             }
             if (d.midas) {
                 // the data (whole blocks) and, when there was room for it, the extended header
                 const std::string header = oxv_test::ReadFileBytes(s.work / d.fileNames.back());
                 ASSERT_GE(header.size(), 512u);
                 double dataSize = 0;
                 std::memcpy(&dataSize, header.data() + 40, sizeof dataSize);
                 EXPECT_EQ(dataSize, static_cast<double>(info.numberSamples * 4)) << "the header counts what reached the file";
             }
             EXPECT_EQ(IQSTREAM_Stop(), kFailedWrite) << "told until the next start";

             // room again: the next recording is whole and says so
             ASSERT_EQ(StartIQ(s, d.destination, 10), 0);
             EXPECT_TRUE(FinishIQ(s));
             bool complete = false, writing = false;
             EXPECT_EQ(IQSTREAM_GetDiskFileWriteStatus(&complete, &writing), 0);
             EXPECT_TRUE(complete);
         })},
        {d.name + " refused start", withStream([d](Session& s) {
             int status = 0;
             {
                 oxv_test::FileSizeLimit full(16);  // not even a header fits
                 ASSERT_TRUE(full.Active());
                 status = StartIQ(s, d.destination, 10);
             }
             EXPECT_EQ(status, 1302) << "a header that cannot be written refuses the start";
             if (status == 0) FinishIQ(s);
             for (const std::string& name : d.fileNames) {
                 EXPECT_FALSE(fs::exists(fs::symlink_status(s.work / name))) << name << " left behind";
             }
             bool enabled = true;
             EXPECT_EQ(IQSTREAM_GetEnabled(&enabled), 0);
             EXPECT_FALSE(enabled);
         })},
    };
}

TEST(IQRecording, AFullDiskIsToldAsAFailedWriteAndARefusedStartLeavesNoFile) {
    std::vector<oxv_test::ChildCase> cases;
    // (the KIQ header's length is its own business: its data are judged by the reader tests)
    for (const IQDestination& d : std::vector<IQDestination>{{"siq", IQSOD_FILE_SIQ, {"iq.siq"}, 1024},
                                                             {"siqh_siqd", IQSOD_FILE_SIQ_SPLIT, {"iq.siqd", "iq.siqh"}, 0},
                                                             {"kiq", IQSOD_FILE_KIQ, {"iq.kiq"}, -1},
                                                             {"Midas", IQSOD_FILE_MIDAS, {"iq.cdif"}, -1, true},
                                                             {"Midas_det", IQSOD_FILE_MIDAS_DET, {"iq.det", "iq.cdif"}, 0, true}}) {
        for (oxv_test::ChildCase& c : FullDiskCases(d)) cases.push_back(std::move(c));
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * kCaseLimit, kParallelCases);
}

// ---- an IF recording on a full disk ----

struct IFDestinationRow {
    std::string name;
    IFSOUTDEST destination;
    std::vector<std::string> fileNames;  // the data file first
    std::uint64_t dataStart;             // bytes before the first frame in the data file
    std::uint64_t diskFrame;             // bytes of one frame on disk
};

// The state callback's reports, in order (one recording at a time).
std::mutex g_ifStatesMutex;
std::vector<std::string> g_ifStates;
void RecordIFState(bool active) {
    std::lock_guard lock(g_ifStatesMutex);
    g_ifStates.push_back(active ? "active" : "ended");
}
// The reports once the writer has made its last one.
std::vector<std::string> IFStates() {
    oxv_test::WaitUntil([] {
        std::lock_guard lock(g_ifStatesMutex);
        return !g_ifStates.empty() && g_ifStates.back() == "ended";
    }, kPrompt);
    std::lock_guard lock(g_ifStatesMutex);
    return g_ifStates;
}
void ClearIFStates() {
    std::lock_guard lock(g_ifStatesMutex);
    g_ifStates.clear();
}

// A recording that the disk cuts short ends at that write, its file cut back to its last whole
// frame and no further file opened (a count of 3 is asked for); the active-status getter and
// the stop tell the failed write until the next start, whose recording is whole again; one
// whose first block does not fit leaves no file.
std::vector<oxv_test::ChildCase> IFFullDiskCases(const IFDestinationRow& d, bool larger) {
    constexpr std::uint64_t kBlockFrames = 32;
    const std::string unit = larger ? " larger" : " compact";
    const auto run = [d, larger](std::uint64_t wholeBlocks) {
        return [d, larger, wholeBlocks] {
            Session s;
            ASSERT_TRUE(ConnectStreaming(s, larger)) << "the case cannot run without its unit";
            ClearIFStates();
            ASSERT_EQ(RegisterStreamADCStateChangeCallback(&RecordIFState), 0);
            const std::uint64_t whole = d.dataStart + wholeBlocks * kBlockFrames * d.diskFrame;
            {
                // past every header (the .zqh one is 16384 bytes), and part of the next block,
                // short of the padding a Midas file's data get before its extended header
                oxv_test::FileSizeLimit full(std::max<std::uint64_t>(whole, 16384) + 100);
                ASSERT_TRUE(full.Active());
                ASSERT_EQ(StartIF(s, d.destination, 2000, 3), 0) << "2 s of frames: far past the limit";
                bool active = true;
                EXPECT_TRUE(oxv_test::WaitUntil(
                    [&] { return IFSTREAM_GetActiveStatus(&active) != 0 && !active; }, kPrompt))
                    << "the recording ends, told as a failed write";
                EXPECT_EQ(IFSTREAM_GetActiveStatus(&active), kFailedWrite);
                EXPECT_FALSE(active);
                EXPECT_EQ(DEVICE_Stop(), 0);
                EXPECT_EQ(IFSTREAM_SetEnable(false), kFailedWrite) << "the stop tells the failed write too";
            }
            EXPECT_EQ(IFSTREAM_SetEnable(false), kFailedWrite) << "told until the next start";
            EXPECT_EQ(IFStates(), (std::vector<std::string>{"active", "ended"}));
            std::set<std::string> left;
            for (const auto& e : fs::directory_iterator(s.work)) left.insert(e.path().filename().string());
            if (wholeBlocks == 0) {
                EXPECT_TRUE(left.empty()) << "no file without a frame is left, found " << left.size();
            } else {
                EXPECT_EQ(left, std::set<std::string>(d.fileNames.begin(), d.fileNames.end()))
                    << "one recording's files, no further file opened";
                const fs::path data = s.work / d.fileNames.front();
                EXPECT_EQ(fs::file_size(data), whole) << "cut back to its last whole frame";
                if (d.destination == IFSOD_FILE_ZQF) {
                    const oxv_test::RecordedFileCheck check = oxv_test::CheckFramedFile(data);
                    EXPECT_TRUE(check.wholeFrames);
                    EXPECT_TRUE(check.startMatches) << "the header names its first frame";
                    EXPECT_EQ(check.frames, wholeBlocks * kBlockFrames);
                }
            }

            // room again: the next recording is whole and says so
            for (const std::string& name : left) fs::remove(s.work / name);
            ClearIFStates();
            ASSERT_EQ(StartIF(s, d.destination, 10), 0);
            EXPECT_TRUE(FinishIF(s)) << "ends, and its getter and stop answer 0";
            EXPECT_EQ(IFStates(), (std::vector<std::string>{"active", "ended"}));
            ASSERT_TRUE(fs::exists(s.work / d.fileNames.front()));
            if (d.destination == IFSOD_FILE_ZQF) CheckZqf(s.work / d.fileNames.front());
        };
    };
    return {
        {d.name + unit + " cut after 3 blocks", run(3)},
        {d.name + unit + " first block cut", run(0)},
    };
}

TEST(IFRecording, AFullDiskEndsTheRecordingAtWholeFramesAndIsToldUntilTheNextStart) {
    std::vector<oxv_test::ChildCase> cases;
    for (const bool larger : {false, true}) {
        for (const IFDestinationRow& d : std::vector<IFDestinationRow>{
                 {"zqf", IFSOD_FILE_ZQF, {"if.zqf"}, 16384, 16384},
                 {"zqh_zqa", IFSOD_FILE_ZQHZQA, {"if.zqa", "if.zqh"}, 0, 16356},
                 {"Midas", IFSOD_FILE_MIDAS, {"if.cdif"}, 512, 16356},
                 {"Midas_det", IFSOD_FILE_MIDAS_DET, {"if.det", "if.cdif"}, 0, 16356}}) {
            for (oxv_test::ChildCase& c : IFFullDiskCases(d, larger)) cases.push_back(std::move(c));
        }
    }
    oxv_test::ExpectEachPassesInChild(cases, 2 * kCaseLimit, kParallelCases);
}

// The exported self-test recorder's log grows in the working directory under a fixed name.
std::vector<oxv_test::ChildCase> SelfTestLogHazards() {
    constexpr const char* kLog = "DSPLUnitTestDebug.log";
    const auto inWork = [](std::function<void(Session&)> body) {
        return [body] {
            Session s;
            oxv_test::ScopedWorkingDir here(s.work);
            body(s);
        };
    };
    const auto refused = [kLog](Session& s, const std::string& what) {
        DSPL::UnitTestRecorder recorder;
        const auto start = Clock::now();
        recorder.AddTestRecord("FileDoor", "one case", true);
        EXPECT_LT(Clock::now() - start, kPrompt);
        EXPECT_FALSE(recorder.IsLogWritable()) << what << " at " << kLog << " is not a log to write";
        EXPECT_EQ(recorder.GetNumberOfRecords(), 1) << "the record is kept in memory";
        (void)s;
    };
    return {
        {"link", inWork([=](Session& s) {
             const fs::path victim = s.temp.path() / "victim.txt";
             oxv_test::WriteFileBytes(victim, kVictim);
             fs::create_symlink(victim, s.work / kLog);
             refused(s, "a link");
             EXPECT_EQ(oxv_test::ReadFileBytes(victim), kVictim) << "the file the link named is untouched";
         })},
        {"FIFO", inWork([=](Session& s) {
             ASSERT_TRUE(oxv_test::MakeFifo(s.work / kLog));
             refused(s, "a FIFO");
         })},
        {"directory", inWork([=](Session& s) {
             fs::create_directories(s.work / kLog / "inside");
             refused(s, "a directory");
         })},
        {"a second run", inWork([=](Session& s) {
             {
                 DSPL::UnitTestRecorder first;
                 for (int k = 0; k < 5; ++k) first.AddTestRecord("FirstRun", ("case " + std::to_string(k)).c_str(), true);
                 EXPECT_TRUE(first.IsLogWritable());
             }
             DSPL::UnitTestRecorder second;
             second.AddTestRecord("SecondRun", "only case", true);
             EXPECT_TRUE(second.IsLogWritable());
             const std::string log = oxv_test::ReadFileBytes(s.work / kLog);
             EXPECT_NE(log.find("SecondRun"), std::string::npos);
             EXPECT_EQ(log.find("FirstRun"), std::string::npos) << "a new recorder starts its log afresh";
         })},
    };
}

TEST(SelfTestLog, LinkFifoAndDirectoryRefusedAndASecondRunStartsAfresh) {
    oxv_test::ExpectEachPassesInChild(SelfTestLogHazards(), kCaseLimit, kParallelCases);
}

// ---- the child-process harness itself ----

TEST(ChildCase, AHangAnAbortAndAFailedExpectationEachFailTheirCaseAndAPassPasses) {
    EXPECT_TRUE(oxv_test::RunInChild([] { EXPECT_EQ(1 + 1, 2); }).passed);
    const oxv_test::ChildOutcome hang = oxv_test::RunInChild([] { ::pause(); }, 200ms);
    EXPECT_FALSE(hang.passed);
    EXPECT_NE(hang.report.find("did not finish"), std::string::npos) << hang.report;
    const oxv_test::ChildOutcome abort = oxv_test::RunInChild([] { std::abort(); });
    EXPECT_FALSE(abort.passed);
    EXPECT_NE(abort.report.find("signal"), std::string::npos) << abort.report;
    const oxv_test::ChildOutcome failed = oxv_test::RunInChild([] { EXPECT_EQ(2 + 2, 5) << "arithmetic"; });
    EXPECT_FALSE(failed.passed);
    EXPECT_NE(failed.report.find("arithmetic"), std::string::npos) << failed.report;
#if defined(__SANITIZE_THREAD__)
    // A race its checks cannot see: the sanitizer's report alone fails the case.
    const oxv_test::ChildOutcome raced = oxv_test::RunInChild([] {
        int shared = 0;
        std::thread other([&shared] { shared = 1; });
        shared = 2;
        other.join();
        EXPECT_GE(shared, 1);
    });
    EXPECT_FALSE(raced.passed);
    EXPECT_NE(raced.report.find("passed its checks but ended with status"), std::string::npos) << raced.report;
#endif
}

}  // namespace
