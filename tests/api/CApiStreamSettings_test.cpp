// The streaming families without an instrument: the process-wide IQ-stream buffer times before
// any connect, the controls that need a device object, the bandwidth limits, the name length
// limit, the IF block sizes, and the records' layout against a C compile of the header.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "CApiStates.h"
#include "device/DataManager.h"

extern "C" {
// Sends requests to the streaming C functions and checks the returned status, then mostly reads
// the value back, since some calls report an error and still store a corrected value. Simulation
// mode supplies the device object for the tests that need one. The buffer times are shared by the
// whole process, so the test that changes them also puts their defaults back. The last test
// compares sizes and offsets computed here with this C array, matching the two lists by position.
extern const std::size_t oxvStreamRecordLayoutC[];
extern const std::size_t oxvStreamRecordLayoutCCount;
}

namespace {

using capi_test::LibraryStateFixture;

TEST(CApiStreamSettings, BufferTimesAreProcessWideAndWorkBeforeAnyConnect) {
    LibraryStateFixture library;
    double seconds = 0.0;
    // A negative request selects the default, so the read below does not depend on what ran
    // earlier in the process.
    ASSERT_EQ(IQSTREAM_SetOutputBufferTimeLength(-1), 0);
    ASSERT_EQ(IQSTREAM_GetOutputBufferTimeLength(&seconds), 0);
    EXPECT_EQ(seconds, 0.5) << "the output default";
    // Negative requests store the input default of 0.25 and succeed. Others are held to 0.1
    // through 10.0 with both ends accepted: 0.05 is stored as 0.1 and 11.0 as 10.0, each with
    // status 302. A 302 here therefore does not mean that the old value was kept.
    const struct {
        double request;
        double stored;
        ReturnStatus status;
    } cases[] = {{-1.0, 0.25, 0}, {0.05, 0.1, 302}, {11.0, 10.0, 302}, {0.1, 0.1, 0}, {10.0, 10.0, 0},
                 {2.5, 2.5, 0},   {-7.0, 0.25, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(IQSTREAM_SetInputBufferTimeLength(c.request), c.status) << c.request;
        ASSERT_EQ(IQSTREAM_GetInputBufferTimeLength(&seconds), 0);
        EXPECT_EQ(seconds, c.stored) << c.request;
    }
    // The last row left 0.25 stored. Unlike an out-of-range number, NaN has no nearest limit, so
    // it gives 302 without a new value.
    EXPECT_EQ(IQSTREAM_SetInputBufferTimeLength(std::nan("")), 302);
    ASSERT_EQ(IQSTREAM_GetInputBufferTimeLength(&seconds), 0);
    EXPECT_EQ(seconds, 0.25) << "NaN changes nothing";
    EXPECT_EQ(IQSTREAM_SetOutputBufferTimeLength(0.05), 302);
    ASSERT_EQ(IQSTREAM_GetOutputBufferTimeLength(&seconds), 0);
    EXPECT_EQ(seconds, 0.1);
    EXPECT_EQ(IQSTREAM_SetOutputBufferTimeLength(-1), 0);

    // they outlive a device object
    ASSERT_EQ(SetSimMode(), 0);
    // 3.0 is neither the default nor a limit, so reading it back after the disconnect cannot be
    // confused with a reset.
    ASSERT_EQ(IQSTREAM_SetInputBufferTimeLength(3.0), 0);
    ASSERT_EQ(DEVICE_Disconnect(), 0);
    ASSERT_EQ(IQSTREAM_GetInputBufferTimeLength(&seconds), 0);
    EXPECT_EQ(seconds, 3.0);
    // Puts the default back, because the value would otherwise stay for later tests in this
    // process.
    EXPECT_EQ(IQSTREAM_SetInputBufferTimeLength(-1), 0);
}

TEST(CApiStreamSettings, EngineeringControlsNeedTheDeviceObjectButNotAConnection) {
    LibraryStateFixture library;
    // A marker address that is only compared, so that a failing call which wrote null or a real
    // record would show.
    void* record = reinterpret_cast<void*>(1);
    EXPECT_EQ(IQSTREAM_ClearAcqStatus(), 101);
    EXPECT_EQ(IQSTREAM_GetAcqInfo(1, &record), 101);
    EXPECT_EQ(record, reinterpret_cast<void*>(1)) << "nothing written";
    EXPECT_EQ(IQSTREAM_SetThreadSleepControl(5), 101);
    EXPECT_EQ(IQSTREAM_SetThreadSleepEnable(true), 101);
    EXPECT_EQ(IQSTREAM_SetFileWriteFirstBlockSkip(false), 101);

    ASSERT_EQ(SetSimMode(), 0);
    // Taken only after SetSimMode, which provides the device object. The consumer's own fields
    // show what each control really changed.
    OXV_API::IQStreamConsumer& stream = *OXV_API::cDataManager::use()->getIQStreamConsumer();
    // Both sleep controls write threadSleepMs: disabling stores -1, enabling from there stores 1,
    // and SetThreadSleepControl stores its argument.
    EXPECT_EQ(IQSTREAM_SetThreadSleepEnable(false), 0);
    EXPECT_EQ(stream.threadSleepMs.load(), -1);
    EXPECT_EQ(IQSTREAM_SetThreadSleepEnable(true), 0);
    EXPECT_EQ(stream.threadSleepMs.load(), 1);
    EXPECT_EQ(IQSTREAM_SetThreadSleepControl(7), 0);
    EXPECT_EQ(stream.threadSleepMs.load(), 7);
    EXPECT_EQ(IQSTREAM_SetFileWriteFirstBlockSkip(false), 0);
    EXPECT_FALSE(stream.fileWriteFirstBlockSkip.load());
    EXPECT_EQ(IQSTREAM_ClearAcqStatus(), 0);
    ASSERT_EQ(IQSTREAM_GetAcqInfo(1, &record), 0);
    EXPECT_NE(record, nullptr);
    // Index 0 succeeds but hands out null. The pointer still holds the record from index 1, so
    // null proves that it was written.
    ASSERT_EQ(IQSTREAM_GetAcqInfo(0, &record), 0);
    EXPECT_EQ(record, nullptr);
}

TEST(CApiStreamSettings, AcqBandwidthOutsideTheLimitsAppliesTheNearestLimit) {
    LibraryStateFixture library;
    ASSERT_EQ(SetSimMode(), 0);
    double maximum = 0.0, minimum = 0.0;
    ASSERT_EQ(IQSTREAM_GetMaxAcqBandwidth(&maximum), 0);
    ASSERT_EQ(IQSTREAM_GetMinAcqBandwidth(&minimum), 0);
    EXPECT_EQ(maximum, 40e6);
    EXPECT_EQ(minimum, 9765.625);
    // The two ends report differently: 41e6 is cut to 40e6 with status 1303, while 1e3 is raised
    // to 9765.625 with status 0. A negative bandwidth is simply too small and does not select a
    // default as it does for the buffer times.
    const struct {
        double request;
        double applied;
        ReturnStatus status;
    } cases[] = {{41e6, 40e6, 1303}, {1e3, 9765.625, 0}, {5e6, 5e6, 0}, {1e300, 40e6, 1303}, {-1.0, 9765.625, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(IQSTREAM_SetAcqBandwidth(c.request), c.status) << c.request;
        double bandwidth = 0.0, rate = 0.0, blockBandwidth = 0.0;
        ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
        EXPECT_EQ(bandwidth, c.applied) << c.request;
        ASSERT_EQ(IQBLK_GetIQBandwidth(&blockBandwidth), 0);
        EXPECT_EQ(blockBandwidth, c.applied) << "SetIQBandwidth applied it too";
    }
    // The loop ended at the minimum, so the maximum is set again to check its sample rate and to
    // give the NaN request a known value to preserve.
    EXPECT_EQ(IQSTREAM_SetAcqBandwidth(40e6), 0);
    double bandwidth = 0.0, rate = 0.0;
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    EXPECT_EQ(rate, 56e6);
    // NaN compares false with both limits, so clamping by comparison alone would not catch it.
    EXPECT_EQ(IQSTREAM_SetAcqBandwidth(std::nan("")), 302);
    ASSERT_EQ(IQSTREAM_GetAcqParameters(&bandwidth, &rate), 0);
    EXPECT_EQ(bandwidth, 40e6) << "NaN changes nothing";
}

TEST(CApiStreamSettings, NarrowBaseNameMustFitTheWideBuffer) {
    LibraryStateFixture library;
    ASSERT_EQ(SetSimMode(), 0);
    // 499 characters and the terminator take 500 places, the most accepted; 500 characters would
    // need 501 and give 302.
    EXPECT_EQ(IQSTREAM_SetDiskFilenameBase(std::string(499, 'a').c_str()), 0);
    EXPECT_EQ(IQSTREAM_SetDiskFilenameBase(std::string(500, 'a').c_str()), 302);
    EXPECT_EQ(IQSTREAM_SetDiskFilenameBase(std::string(100000, 'a').c_str()), 302);
    EXPECT_EQ(IQSTREAM_SetDiskFilenameBaseW(std::wstring(1000, L'a').c_str()), 0) << "the wide form is taken whole";
}

TEST(CApiStreamSettings, IFBlockSizesAndClientReadsWithoutTheClientDestination) {
    LibraryStateFixture library;
    ASSERT_EQ(SetSimMode(), 0);
    int bytes = 0, samples = 0;
    ASSERT_EQ(IFSTREAM_GetIFDataBufferSize(&bytes, &samples), 0);
    EXPECT_EQ(bytes, 261696);
    EXPECT_EQ(samples, IFSTRM_BLOCK_SAMPLES);
    EXPECT_EQ(IFSTREAM_GetIFDataBufferSize(nullptr, &samples), 0) << "either output may be null";
    EXPECT_EQ(IFSTREAM_GetIFDataBufferSize(&bytes, nullptr), 0);

    // Both counts start non-zero, so the zeros below show that the refused call clears its
    // outputs.
    uint8_t* frames = nullptr;
    int count = 5;
    bytes = 7;
    EXPECT_EQ(IFSTREAM_GetIFFrames(&frames, &bytes, &count), 1212);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(IFSTREAM_SetOutputConfiguration(IFSOD_FILE_ZQF), 0);
    // The cast to 2 is well defined because the enum's underlying type is int, as asserted in the
    // last test.
    EXPECT_EQ(IFSTREAM_SetOutputConfiguration(static_cast<IFSOUTDEST>(2)), 302);
    EXPECT_EQ(IFSTREAM_GetIFFrames(&frames, &bytes, &count), 1212) << "the file destination keeps its frames";
}

TEST(CApiStreamSettings, RecordsMatchACCompileOfTheHeader) {
    // The order must match the C array entry by entry; a new field goes into both lists at the
    // same place.
    const std::vector<std::size_t> cxx = {
        sizeof(IFSTRMDATAINFO),
        offsetof(IFSTRMDATAINFO, timestamp),
        offsetof(IFSTRMDATAINFO, triggerCount),
        offsetof(IFSTRMDATAINFO, triggerIndices),
        offsetof(IFSTRMDATAINFO, acqStatus),
        sizeof(IQSTRMIQINFO),
        offsetof(IQSTRMIQINFO, timestamp),
        offsetof(IQSTRMIQINFO, triggerCount),
        offsetof(IQSTRMIQINFO, triggerIndices),
        offsetof(IQSTRMIQINFO, scaleFactor),
        offsetof(IQSTRMIQINFO, acqStatus),
        sizeof(IQSTRMFILEINFO),
        offsetof(IQSTRMFILEINFO, numberSamples),
        offsetof(IQSTRMFILEINFO, sample0Timestamp),
        offsetof(IQSTRMFILEINFO, triggerSampleIndex),
        offsetof(IQSTRMFILEINFO, triggerTimestamp),
        offsetof(IQSTRMFILEINFO, acqStatus),
        offsetof(IQSTRMFILEINFO, filenames),
        sizeof(DataTransferEvents),
        offsetof(DataTransferEvents, frameReadError),
        sizeof(IFSOUTDEST),
        sizeof(IQSOUTDEST),
        sizeof(IQSOUTDTYPE),
        sizeof(StreamingMode),
    };
    // Stops on unequal lengths, which keeps the loop from reading past the end of the C array.
    ASSERT_EQ(oxvStreamRecordLayoutCCount, cxx.size());
    for (std::size_t k = 0; k < cxx.size(); ++k) EXPECT_EQ(oxvStreamRecordLayoutC[k], cxx[k]) << "entry " << k;
    // the fields in the documented order, on the x86-64 C layout
    EXPECT_EQ(offsetof(IFSTRMDATAINFO, triggerIndices), 16u);
    // The loop above shows only that the two compiles agree. Fixed offsets also catch a header
    // change that both would follow.
    EXPECT_EQ(offsetof(IFSTRMDATAINFO, acqStatus), 24u);
    EXPECT_EQ(offsetof(IQSTRMIQINFO, scaleFactor), 24u);
    EXPECT_EQ(offsetof(IQSTRMIQINFO, acqStatus), 32u);
    EXPECT_EQ(offsetof(IQSTRMFILEINFO, acqStatus), 32u);
    EXPECT_EQ(offsetof(IQSTRMFILEINFO, filenames), 40u);
    EXPECT_EQ(sizeof(IFSOUTDEST), 4u);
    // C callers may pass any int: in C++ every int must be a value the enum can hold, or the
    // library's range check itself reads a value the language leaves undefined
    static_assert(std::is_same_v<std::underlying_type_t<IFSOUTDEST>, int>);
    static_assert(std::is_same_v<std::underlying_type_t<StreamingMode>, int>);
    static_assert(std::is_same_v<std::underlying_type_t<IQSOUTDEST>, int>);
    static_assert(std::is_same_v<std::underlying_type_t<IQSOUTDTYPE>, int>);
}

}  // namespace
