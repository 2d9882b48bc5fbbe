// A recorded IF file replayed: the header as playback open reads it (a simulated device object
// takes the recorded settings, or refuses the header with a status), then the frames and their
// footers through the file frame source and the producer to a consumer, to the end of the
// replay.

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "FuzzSupport.h"
#include "acquisition/Consumer.h"
#include "acquisition/ConsumerCore.h"
#include "acquisition/DataFrame.h"
#include "acquisition/Producer.h"
#include "acquisition/ProducerHost.h"
#include "device/DataManager.h"
#include "shared/OXVVersionedHeaderFile.h"

using namespace OXV_API;

namespace {

constexpr std::uint32_t kFrames = 3;

// Stands in for the device side that the producer asks for times and tells about the end of the
// replay. The clock is fixed, so results don't vary with the time of the run.
class ReplayHost : public ProducerHost {
public:
    cConsumerCore& ConsumerCore() override { return core; }
    // Ignores the nanoseconds and counts 112,000,000 ticks a second, the rate the seed headers
    // carry: 2 seconds give 224,000,000.
    std::uint64_t GetTimestampFromTime(std::time_t seconds, std::uint64_t) override {
        return static_cast<std::uint64_t>(seconds) * 112'000'000ull;
    }
    void GetCurrentTime(std::time_t* seconds, std::uint64_t* nanoseconds) override {
        *seconds = 1'700'000'000;
        *nanoseconds = 0;
    }
    void SignalPlaybackCompleted() override { completed = true; }
    cConsumerCore core;
    // Replay polls this flag while the producer is running, hence the atomic.
    std::atomic<bool> completed{false};
};

// Takes every frame and reads its footer, as the consumers do.
class FooterReader : public Consumer {
public:
    using Consumer::Consumer;
    // Reading the three footer fields is the real work here, as it touches each delivered frame's
    // memory. The sum itself is not checked; the frame count is, at the end of Replay.
    void CopyFrame(std::uint8_t* frame) override {
        footerSum += Footer::Timestamp(frame) + Footer::FrameCounter(frame) + Footer::Flags(frame);
        frames.fetch_add(1);
    }
    void ClearBuffer(bool) override {}
    bool IsActive() override { return true; }
    std::atomic<std::uint64_t> frames{0};
    std::uint64_t footerSum = 0;
};

// One name serves every input: the target rewrites the file, then OpenForPlayback and Replay read
// it in turn.
std::filesystem::path RecordingPath() { return oxv_fuzz::ScratchDir() / "replay.zqf"; }

// Opens the recording through the process-wide data manager, which is created and destroyed within
// each call. A refused header also reaches destroy, so the next input starts with a new object.
void OpenForPlayback(const std::filesystem::path& path) {
    StreamingParameters parameters;
    parameters.sourceMode = 1;
    parameters.filePath = path.wstring();
    parameters.stopPercent = 100;
    cDataManager::create(true, &parameters);
    cDataManager& dm = *cDataManager::use();
    FUZZ_CHECK(dm.InitializeProduct(ProductOXV100) == 0);
    const ReturnStatus status = dm.PLAYBACK_OpenDiskFile();
    // Status 1205 is the one refusal accepted; any other non-zero status fails the check.
    FUZZ_CHECK(status == 0 || status == 1205);
    if (status == 0) {
        // what was taken can be applied: finite tuning and a usable time-stamp rate
        double freq = 0.0;
        FUZZ_CHECK(dm.GetCenterFreq(&freq) == 0 && std::isfinite(freq));
        std::uint64_t rate = 0;
        FUZZ_CHECK(dm.REFTIME_GetTimestampRate(&rate) == 0 && rate != 0);
        std::int64_t sec = 0;
        std::uint64_t nsec = 0;
        // The largest 64-bit time stamp is the extreme case for the split into seconds and
        // nanoseconds. Only the nanoseconds have a fixed range, so only they are checked.
        dm.REFTIME_GetTimeFromTimestamp(~0ull, &sec, &nsec);
        FUZZ_CHECK(nsec < 1'000'000'000u);
    }
    cDataManager::destroy();
}

// Runs the whole file through a producer into one FooterReader. The host and consumer are declared
// before the producer, which holds pointers to both, so they are destroyed after it.
void Replay(const std::filesystem::path& path, std::size_t size) {
    ReplayHost host;
    FooterReader consumer(host.core);
    consumer.SetDataFramesRequested(1);
    StreamingParameters parameters;
    parameters.sourceMode = 1;
    parameters.filePath = path.wstring();
    parameters.stopPercent = 100;
    Producer producer(nullptr, &parameters, &host);
    // Registration comes before StartBuffering; a consumer added later could miss the first frames
    // and spoil the count.
    producer.RegisterConsumer(&consumer);
    producer.StartBuffering();
    // The limit turns a replay that never signals its end into a failed check instead of an
    // endless wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!host.completed.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Checked before Disconnect, so that shutting the producer down can't pass for the replay's
    // own end signal.
    FUZZ_CHECK(host.completed.load());
    producer.Disconnect();
    // only whole frames after the header are delivered
    const std::uint64_t whole = size > 16384 ? (size - 16384) / 16384 : 0;
    // The expected count depends on the file size alone, whatever the header says. A size of 65536
    // leaves 49152 bytes after the header, which is 3 frames; one byte less gives 2, and 16384 or
    // less gives 0.
    FUZZ_CHECK(consumer.frames.load() == whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = RecordingPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    // Closing flushes the buffered bytes, so a late write error shows here, and the file is
    // complete before it is opened for reading.
    FUZZ_CHECK(std::fclose(f) == 0);
    OpenForPlayback(path);
    Replay(path, size);
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // The two seeds differ only in the correction type; both carry the same tables.
    for (unsigned type : {0u, 1u}) {
        OXVVersionedHeaderFile writer;
        writer.SetMode(1);
        writer.UpdateItem<std::string>("FileID", "File_ID", OXVVersionedHeaderFile::kFileId);
        writer.UpdateItem("InstrumentSetup", "RF_Center_Frequency", 1e9);
        writer.UpdateItem("InstrumentSetup", "Reference_Level", -10.0);
        writer.UpdateItem("DataFormat", "Center_IF_Frequency", 28e6);
        writer.UpdateItem("DataFormat", "Ticks_Per_Second", 112'000'000ul);
        writer.UpdateItem("DataFormat", "Sample_Count", 1'000'000ul);
        // With this factor a sample of 32767 scales to 0.5.
        writer.UpdateItem("SignalPath", "Sample_Gain_Scaling_Factor", 0.5 / 32767.0);
        writer.UpdateItem("Channel_Correction", "Channel_Correction_Type", type);
        ChannelCorrectionTable f, a, p;
        // The five points run from 26 to 30 MHz, centred on the 28 MHz IF set above, with
        // amplitude rising from 0 to 0.4 and phase falling from 0 to -0.8. Number_Table_Entries
        // must match this loop's count.
        for (std::size_t i = 0; i < 5; ++i) {
            f.values[i] = 26e6f + 1e6f * static_cast<float>(i);
            a.values[i] = 0.1f * static_cast<float>(i);
            p.values[i] = -0.2f * static_cast<float>(i);
        }
        writer.UpdateItem("Channel_Correction", "Number_Table_Entries", 5u);
        writer.UpdateItem("Channel_Correction", "Frequency_Table", f);
        writer.UpdateItem("Channel_Correction", "Amplitude_Table", a);
        writer.UpdateItem("Channel_Correction", "Phase_Table", p);
        std::FILE* file = std::tmpfile();
        FUZZ_CHECK(file != nullptr && writer.Write(file));
        std::vector<uint8_t> bytes(16384 + kFrames * kDataFrameBytes, 0);
        // Writing left the position behind the header, so it must go back to the start before the
        // read.
        std::rewind(file);
        FUZZ_CHECK(std::fread(bytes.data(), 1, 16384, file) == 16384);
        std::fclose(file);
        for (std::uint32_t k = 0; k < kFrames; ++k) {
            std::uint8_t* frame = bytes.data() + 16384 + static_cast<std::size_t>(k) * kDataFrameBytes;
            Footer::Put32(frame, Footer::kFrameCounter, k);
            // The counter advances by 1 and the stamp by kSamplesPerFrame from frame to frame, so
            // the seed is an evenly spaced recording.
            Footer::SetTimestamp(frame, 1'000'000ull + k * kSamplesPerFrame);
            // trigger, time sync and GNSS text in the footers
            Footer::SetFlags(frame, FooterFlag::kTrigger1 | FooterFlag::kTimeSync | FooterFlag::kEventData);
            // The trigger index moves with the frame, 0, 100 and 200, while the time-sync index
            // stays at 7.
            Footer::SetTrigger1Index(frame, static_cast<std::uint16_t>(100 * k));
            Footer::SetTimeSyncIndex(frame, 7);
        }
        seeds.push_back(std::move(bytes));
    }
    return seeds;
}
