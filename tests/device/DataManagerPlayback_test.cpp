// Playback as a simulated device: the simulated USB controller and RF control, and playback
// open taking the recording's tuning, level, channel correction and reference time from the
// header (recordings written by the library's own header writer, support/Recording.h).

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "acquisition/IQConsumer.h"
#include "acquisition/Producer.h"
#include "device/DataManager.h"
#include "device/RevisionInfo.h"
#include "rf/SimUSBController.h"
#include "support/FileHazards.h"
#include "support/Recording.h"
#include "support/TempDir.h"

namespace {

using namespace OXV_API;
namespace fs = std::filesystem;

using Edit = std::function<void(OXVVersionedHeaderFile&)>;

class PlaybackOpen : public ::testing::Test {
protected:
    void TearDown() override { DEVICE_Disconnect(); }

    // Writes a recording with `edit` applied to its header and opens it for playback.
    ReturnStatus Open(const Edit& edit = {}, std::uint32_t frames = 20) {
        const fs::path file = dir.path() / ("r" + std::to_string(++count) + ".zqf");
        if (!oxv_test::WriteRecording(file, frames, edit)) return -1;
        return PLAYBACK_OpenDiskFile(file.wstring().c_str(), 0, 100, 0.0, false, false);
    }
    static cDataManager& Dm() { return *cDataManager::use(); }
    static CCParametersForStreaming& CC() { return *Dm().getCalibration()->getCCParametersForStreaming(); }

    oxv_test::TempDir dir;
    int count = 0;
};

TEST(SimulatedController, AnswersWithoutAnyUsbDevice) {
    StreamingParameters p;
    p.sourceMode = 2;
    cSimUSBController sim(nullptr, &p);
    EXPECT_TRUE(sim.CheckConnection());
    unsigned char major = 0, minor = 0;
    EXPECT_TRUE(sim.GetVersion(&major, &minor));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    char message[100] = "untouched";
    char path[] = "/nonexistent/firmware.img";
    EXPECT_EQ(sim.DownloadFW(path, message), 103) << "one boot loader that cannot be opened";
    EXPECT_STREQ(message, "untouched");
    std::vector<unsigned short> aux;
    EXPECT_EQ(sim.ReadAuxilliaryData(0xFFFF, 0, aux), 0);
    ASSERT_EQ(aux.size(), 9u);
    EXPECT_EQ(aux[6], 0) << "no aux events present";
    const unsigned char block[4] = {1, 2, 3, 4};
    EXPECT_EQ(sim.CalConfigWrite(OXVBlock::kProductInformation, 4, block), 0);
    int length = 0;
    unsigned char* data = nullptr;
    EXPECT_EQ(sim.CalConfigRead(OXVBlock::kProductInformation, &length, &data), 102);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(sim.GetDeviceNomenclature(false), L"OXVxxx");
    int posts = -1;
    OXVPost::POSTFailure failures[4];
    EXPECT_TRUE(sim.GetPOST(&posts, failures, 4));
    EXPECT_EQ(posts, 0);
    char log[8] = "x";
    EXPECT_FALSE(sim.GetLog(log, 0));
    EXPECT_TRUE(sim.GetLog(log, 8));
    EXPECT_STREQ(log, "");
    int id = 0, found = 0;
    wchar_t* serial = nullptr;
    EXPECT_EQ(sim.Search(&id, &serial, &found), 0);
    EXPECT_EQ(id, 99);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(serial, L"SIM");
    EXPECT_DOUBLE_EQ(sim.GetSimPathGain(), 1.0);
}

TEST(SimulatedController, SimulatedDeviceObjectUsesIt) {
    cDataManager::create(true, nullptr);
    cDataManager& dm = *cDataManager::use();
    EXPECT_NE(dynamic_cast<cSimUSBController*>(dm.getUSBController()), nullptr);
    EXPECT_NE(dynamic_cast<SimRFControl*>(dm.getRFPtr()), nullptr);
    std::uint8_t major = 0, minor = 0;
    EXPECT_EQ(dm.GetFirmwareVersion(&major, &minor), 0);
    EXPECT_EQ(major * 100 + minor, 101);
    cDataManager::destroy();
}

TEST_F(PlaybackOpen, RecordedTuningLevelAndTimeAreTaken) {
    // the stand-in records 2.4 GHz, -15 dBm, IF 28.5 MHz, the reference (kEpoch, 0 ns, stamp 0)
    // at 112e6 ticks per second, source 1; the stamp is moved so that it is not 0
    ASSERT_EQ(Open([](OXVVersionedHeaderFile& h) { h.UpdateItem("DataFormat", "Sample_Count", 5'600'000'000ul); }), 0);
    double value = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&value), 0);
    EXPECT_DOUBLE_EQ(value, 2.4e9);
    ASSERT_EQ(CONFIG_GetReferenceLevel(&value), 0);
    EXPECT_DOUBLE_EQ(value, -15.0);
    // the recorded time stamp converts back to the recorded wall time
    std::int64_t sec = 0;
    std::uint64_t nsec = 1;
    ASSERT_EQ(REFTIME_GetTimeFromTimestamp(5'600'000'000ull, &sec, &nsec), 0);
    EXPECT_EQ(sec, oxv_test::TestIFStreamHost::kEpoch);
    EXPECT_EQ(nsec, 0u);
    ASSERT_EQ(REFTIME_GetTimeFromTimestamp(5'600'000'000ull + 112'000'000ull * 7 + 112, &sec, &nsec), 0);
    EXPECT_EQ(sec, oxv_test::TestIFStreamHost::kEpoch + 7);
    EXPECT_EQ(nsec, 1000u);
    bool complete = true;
    EXPECT_EQ(PLAYBACK_GetReplayComplete(&complete), 0);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(Dm().GetPlaybackMode());
}

TEST_F(PlaybackOpen, ReferenceTimeSourceZeroAndFourBecomeSystem) {
    for (unsigned recorded : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(recorded);
        ASSERT_EQ(Open([&](OXVVersionedHeaderFile& h) { h.UpdateItem("DataFormat", "RefTime_Source", recorded); }), 0);
        REFTIME_SRC source = -1;
        ASSERT_EQ(REFTIME_GetReferenceTimeSource(&source), 0);
        EXPECT_EQ(source, recorded == 2 || recorded == 3 ? static_cast<int>(recorded) : 1);
    }
}

TEST_F(PlaybackOpen, ChannelCorrectionParametersFollowTheRecordedPath) {
    struct Case {
        unsigned type;
        double ifCenter;
        double offset;
    };
    for (const Case& k : {Case{0, 28.5e6, 0.0}, Case{1, 28e6, 0.0}, Case{1, 28.5e6, 0.5e6}}) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " IF " << k.ifCenter);
        ASSERT_EQ(Open([&](OXVVersionedHeaderFile& h) {
                      h.UpdateItem("Channel_Correction", "Channel_Correction_Type", k.type);
                      h.UpdateItem("DataFormat", "Center_IF_Frequency", k.ifCenter);
                      ChannelCorrectionTable f, a, p;
                      for (int i = 0; i < 3; ++i) {
                          f.values[static_cast<std::size_t>(i)] = 27e6f + 1e6f * static_cast<float>(i);
                          a.values[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>(i);
                          p.values[static_cast<std::size_t>(i)] = -1.0f * static_cast<float>(i);
                      }
                      h.UpdateItem("Channel_Correction", "Number_Table_Entries", 3u);
                      h.UpdateItem("Channel_Correction", "Frequency_Table", f);
                      h.UpdateItem("Channel_Correction", "Amplitude_Table", a);
                      h.UpdateItem("Channel_Correction", "Phase_Table", p);
                  }),
                  0);
        EXPECT_EQ(CC().enabled, k.type == 0);
        EXPECT_DOUBLE_EQ(CC().centerFreqOffset, k.offset);
        EXPECT_DOUBLE_EQ(CC().tunedCenterFreq, 2.4e9 - k.offset);
        EXPECT_DOUBLE_EQ(CC().value3, 56e6);
        EXPECT_DOUBLE_EQ(CC().value4, 40e6);
        ASSERT_EQ(CC().frequencies.GetSize(), 3);
        EXPECT_FLOAT_EQ(CC().frequencies[2], 29e6f);
        EXPECT_FLOAT_EQ(CC().magnitudes[1], 0.5f);
        EXPECT_FLOAT_EQ(CC().phases[2], -2.0f);
    }
}

TEST_F(PlaybackOpen, NoTableEntriesStillAppliesCentreAndLevel) {
    ASSERT_EQ(Open([](OXVVersionedHeaderFile& h) {
                  h.UpdateItem("Channel_Correction", "Number_Table_Entries", 0u);
                  h.UpdateItem("InstrumentSetup", "RF_Center_Frequency", 915e6);
                  h.UpdateItem("InstrumentSetup", "Reference_Level", -30.0);
              }),
              0);
    EXPECT_EQ(CC().frequencies.GetSize(), 0);
    EXPECT_EQ(CC().magnitudes.GetSize(), 0);
    EXPECT_EQ(CC().phases.GetSize(), 0);
    double value = 0.0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&value), 0);
    EXPECT_DOUBLE_EQ(value, 915e6);
    ASSERT_EQ(CONFIG_GetReferenceLevel(&value), 0);
    EXPECT_DOUBLE_EQ(value, -30.0);
}

TEST_F(PlaybackOpen, DamagedHeadersAreRefusedAndNothingIsApplied) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Edit edit;
    };
    const Case cases[] = {
        {"File_ID differing in case",
         [](OXVVersionedHeaderFile& h) { h.UpdateItem<std::string>("FileID", "File_ID", "velmorant OXV100 Data File"); }},
        {"no File_ID", [](OXVVersionedHeaderFile& h) { h.UpdateItem<std::string>("FileID", "File_ID", ""); }},
        {"Ticks_Per_Second 0", [](OXVVersionedHeaderFile& h) { h.UpdateItem("DataFormat", "Ticks_Per_Second", 0ul); }},
        {"NaN centre", [&](OXVVersionedHeaderFile& h) { h.UpdateItem("InstrumentSetup", "RF_Center_Frequency", nan); }},
        {"infinite level", [&](OXVVersionedHeaderFile& h) { h.UpdateItem("InstrumentSetup", "Reference_Level", inf); }},
        {"NaN sample rate", [&](OXVVersionedHeaderFile& h) { h.UpdateItem("DataFormat", "Sample_Rate", nan); }},
        {"NaN gain", [&](OXVVersionedHeaderFile& h) { h.UpdateItem("SignalPath", "Sample_Gain_Scaling_Factor", nan); }},
        {"no calendar time",
         [](OXVVersionedHeaderFile& h) { h.UpdateItem("DataFormat", "Wall_Time", WallTime(2024, 13, 40, 25, 61, 61, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Open(c.edit), 1205);
        // the simulated device object stays, with its defaults
        EXPECT_TRUE(Dm().GetPlaybackMode());
        double value = 0.0;
        ASSERT_EQ(CONFIG_GetCenterFreq(&value), 0);
        EXPECT_NE(value, 2.4e9);
        std::uint64_t rate = 0;
        ASSERT_EQ(REFTIME_GetTimestampRate(&rate), 0);
        EXPECT_EQ(rate, 112'000'000u);
    }
}

TEST_F(PlaybackOpen, FilesThatCannotBeOpenedOrReadGiveStatusCodes) {
    EXPECT_EQ(PLAYBACK_OpenDiskFile((dir.path() / "missing.zqf").wstring().c_str(), 0, 100, 0.0, false, false), 1206);
    const std::wstring unconvertible = (dir.path() / "x").wstring() + L"\xDC80.zqf";
    EXPECT_EQ(PLAYBACK_OpenDiskFile(unconvertible.c_str(), 0, 100, 0.0, false, false), 1206);
    // a header cut short, and a file of zeros (a version before 1.0.0: no items at all)
    const fs::path cut = dir.path() / "cut.zqf";
    ASSERT_TRUE(oxv_test::WriteRecording(cut, 0));
    fs::resize_file(cut, 3000);
    EXPECT_EQ(PLAYBACK_OpenDiskFile(cut.wstring().c_str(), 0, 100, 0.0, false, false), 1205);
    fs::resize_file(cut, 0);
    fs::resize_file(cut, 16384);
    EXPECT_EQ(PLAYBACK_OpenDiskFile(cut.wstring().c_str(), 0, 100, 0.0, false, false), 1205);
    // Not a regular file: a FIFO without a writer would block the open, a device the read.
    const fs::path fifo = dir.path() / "fifo.zqf";
    ASSERT_TRUE(oxv_test::MakeFifo(fifo));
    for (const fs::path& p : {fifo, dir.path(), fs::path("/dev/zero")}) {
        EXPECT_EQ(PLAYBACK_OpenDiskFile(p.wstring().c_str(), 0, 100, 0.0, false, false), 1206) << p;
    }
}

// The replay answers with the identity of the unit that made the recording (the stand-in's
// B123456, OXV110, V2.4, V3.7), not the simulated controller's; the IF header has no board
// version, so it is 0. A header of version 1.0.0 has no nomenclature: items of 1.1.0 written
// beside it count as missing, and the nomenclature is "OXV100".
TEST_F(PlaybackOpen, ReplayReportsTheRecordingUnitsIdentity) {
    struct Case {
        const char* name;
        VersionTriple fileFormat;
        const char* nomenclature;
    };
    const Case cases[] = {
        {"current format", OXVVersionedHeaderFile::_currentVersion, "OXV110"},
        {"format 1.0.0", VersionTriple(1, 0, 0), "OXV100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open([&](OXVVersionedHeaderFile& h) {
                      ASSERT_TRUE(h.UpdateItem("VersionInfo", "File_Format", c.fileFormat));
                      ASSERT_TRUE(h.UpdateItem<std::string>("VersionInfo", "Device_Nomenclature", "OXV110"));
                  }),
                  0);
        char text[DEVICE_TEXT_LEN] = {};
        ASSERT_EQ(DEVICE_GetSerialNumber(text), 0);
        EXPECT_STREQ(text, "B123456");
        ASSERT_EQ(DEVICE_GetNomenclature(text), 0);
        EXPECT_STREQ(text, c.nomenclature);
        ASSERT_EQ(DEVICE_GetFWVersion(text), 0);
        EXPECT_STREQ(text, "V2.4");
        ASSERT_EQ(DEVICE_GetFPGAVersion(text), 0);
        EXPECT_STREQ(text, "V3.7");
        ASSERT_EQ(DEVICE_GetHWVersion(text), 0);
        EXPECT_STREQ(text, "V0");
        // the same through the revision information itself: {minor, major}
        AbstractRevisionInfo* info = Dm().getRevisionInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->FirmwareVersion(), (AbstractRevisionInfo::TwoBytes{4, 2}));
        EXPECT_EQ(info->FPGAVersion(), (AbstractRevisionInfo::TwoBytes{7, 3}));
    }
}

// Without a record asked for, a paced replay does not wait for the IQ block: the consumer is
// inactive after the open and the producer is told the IQ data is not required until a record
// length is set; a length of 0 withdraws it again.
TEST_F(PlaybackOpen, IQBlockIsOnlyRequiredWhileARecordLengthIsSet) {
    ASSERT_EQ(Open(), 0);
    Producer* producer = Dm().getUSBController()->GetProducer();
    ASSERT_NE(producer, nullptr);
    EXPECT_FALSE(Dm().getIQConsumer()->IsActive());
    EXPECT_FALSE(producer->IsIQDataRequired());
    ASSERT_EQ(IQBLK_SetIQRecordLength(4096), 0);
    EXPECT_TRUE(producer->IsIQDataRequired());
    ASSERT_EQ(IQBLK_SetIQRecordLength(0), 0);
    EXPECT_FALSE(producer->IsIQDataRequired());
}

// Both names of the completion query give the same answer before and after the replay
// reaches the end of a short recording.
TEST_F(PlaybackOpen, ReplayCompletionHasTwoNamesThatAgree) {
    ASSERT_EQ(Open({}, 8), 0);
    const auto both = [] {
        bool a = true, b = false;
        EXPECT_EQ(PLAYBACK_HasReplayCompleted(&a), 0);
        EXPECT_EQ(PLAYBACK_GetReplayComplete(&b), 0);
        EXPECT_EQ(a, b);
        return a;
    };
    EXPECT_FALSE(both());
    ASSERT_EQ(IQBLK_SetIQRecordLength(1024), 0);
    std::vector<Cplx32> pairs(1024);
    bool done = false;
    for (int k = 0; k < 100 && !done; ++k) {
        ASSERT_EQ(IQBLK_AcquireIQData(), 0);
        // a replay's stamps are taken as they were recorded
        EXPECT_EQ(Dm().getUSBController()->GetProducer()->getFrameTimingAdjustTicks(), 0);
        bool ready = false;
        ASSERT_EQ(IQBLK_WaitForIQDataReady(50, &ready), 0);
        int count = 0;
        if (ready) IQBLK_GetIQDataCplx(pairs.data(), &count, 1024);
        done = both();
    }
    EXPECT_TRUE(done);
    DEVICE_Stop();
    EXPECT_TRUE(both());
}

TEST_F(PlaybackOpen, RangesAreCheckedBeforeALiveDeviceIsTouched) {
    ASSERT_EQ(SetSimMode(), 0);
    cDataManager* before = cDataManager::use();
    const fs::path file = dir.path() / "ok.zqf";
    ASSERT_TRUE(oxv_test::WriteRecording(file, 4));
    const std::wstring name = file.wstring();
    struct Case {
        const wchar_t* name;
        int start, stop;
    };
    for (const Case& c : {Case{name.c_str(), 100, 100}, Case{name.c_str(), 30, 30}, Case{name.c_str(), -1, 50},
                          Case{name.c_str(), 50, 101}, Case{name.c_str(), 60, 40}, Case{nullptr, 0, 100}}) {
        EXPECT_EQ(PLAYBACK_OpenDiskFile(c.name, c.start, c.stop, 0.0, false, false), 1209);
        EXPECT_EQ(cDataManager::use(), before);
    }
}

}  // namespace
