// Playback open: the device object reads a recorded IF file's header and takes the recorded
// tuning, level, channel correction and reference time, so that the file replays as if it came
// from an instrument. The frames themselves are read by the file frame source when a run starts.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "acquisition/FileFrameSource.h"
#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "device/RevisionInfo.h"
#include "dspl/files/WholeFile.h"
#include "shared/OXVVersionedHeaderFile.h"

namespace OXV_API {

namespace {

constexpr ReturnStatus kBadHeader = Status::kStreamedFileHeader;
constexpr ReturnStatus kCannotOpen = Status::kStreamedFileOpen;
constexpr double kDigitalIFHz = 28e6;

struct ClosingFile {
    std::FILE* file = nullptr;
    ~ClosingFile() {
        if (file != nullptr) std::fclose(file);
    }
};

// What playback takes from a recording's header, as read (missing items keep these values).
struct RecordedSettings {
    double referenceLevel = 0.0;
    double centerFreq = 0.0;
    unsigned int correctionType = 0;
    unsigned int entries = 0;
    ChannelCorrectionTable frequencies;
    ChannelCorrectionTable amplitudes;
    ChannelCorrectionTable phases;
    double ifCenterFreq = 0.0;
    bool ifCenterGiven = false;
    double bandwidth = 0.0;
    double sampleRate = 0.0;
    WallTime wallTime{2000, 1, 1, 0, 0, 0, 0};
    unsigned long sampleCount = 0;
    unsigned long ticksPerSecond = 0;
    unsigned int refTimeSource = 0;
};

// Seconds since the epoch of a recorded local calendar time; false for a time that is no
// calendar time (a damaged header).
bool LocalCalendarSeconds(const WallTime& w, std::int64_t* seconds) {
    if (w.year < 1900 || w.year > 9999 || w.month < 1 || w.month > 12 || w.day < 1 || w.day > 31 || w.hour > 23 ||
        w.minute > 59 || w.second > 60) {
        return false;
    }
    std::tm calendar{};
    calendar.tm_year = static_cast<int>(w.year) - 1900;
    calendar.tm_mon = static_cast<int>(w.month) - 1;
    calendar.tm_mday = static_cast<int>(w.day);
    calendar.tm_hour = static_cast<int>(w.hour);
    calendar.tm_min = static_cast<int>(w.minute);
    calendar.tm_sec = static_cast<int>(w.second);
    calendar.tm_isdst = -1;
    const std::time_t t = std::mktime(&calendar);
    if (t == static_cast<std::time_t>(-1)) return false;
    *seconds = static_cast<std::int64_t>(t);
    return true;
}

}  // namespace

ReturnStatus cDataManager::PLAYBACK_OpenDiskFile() {
    Stop();
    // The name is taken whole: a name cut or stripped of characters would open another file.
    std::string name;
    if (!FileFrameSource::NarrowFileName(_streamingParameters.filePath, &name)) return kCannotOpen;
    // A recording is a regular file: a FIFO or a device would block the open or the read.
    ClosingFile file{DSPL::OpenRegularFileStream(name.c_str())};
    if (file.file == nullptr) return kCannotOpen;
    _replayCompleted = false;

    _playbackHeader = std::make_shared<OXVVersionedHeaderFile>(nullptr);
    OXVVersionedHeaderFile& header = *_playbackHeader;
    std::string fileId;
    if (!header.Read(file.file) || !header.RetrieveItem("FileID", "File_ID", &fileId) ||
        fileId != OXVVersionedHeaderFile::kFileId) {
        return kBadHeader;
    }

    RecordedSettings r;
    header.RetrieveItem("InstrumentSetup", "Reference_Level", &r.referenceLevel);
    header.RetrieveItem("InstrumentSetup", "RF_Center_Frequency", &r.centerFreq);
    header.RetrieveItem("Channel_Correction", "Channel_Correction_Type", &r.correctionType);
    header.RetrieveItem("Channel_Correction", "Number_Table_Entries", &r.entries);
    header.RetrieveItem("Channel_Correction", "Frequency_Table", &r.frequencies);
    header.RetrieveItem("Channel_Correction", "Amplitude_Table", &r.amplitudes);
    header.RetrieveItem("Channel_Correction", "Phase_Table", &r.phases);
    r.ifCenterGiven = header.RetrieveItem("DataFormat", "Center_IF_Frequency", &r.ifCenterFreq);
    header.RetrieveItem("DataFormat", "Bandwidth", &r.bandwidth);
    header.RetrieveItem("DataFormat", "Sample_Rate", &r.sampleRate);
    header.RetrieveItem("DataFormat", "Wall_Time", &r.wallTime);
    header.RetrieveItem("DataFormat", "Sample_Count", &r.sampleCount);
    header.RetrieveItem("DataFormat", "Ticks_Per_Second", &r.ticksPerSecond);
    header.RetrieveItem("DataFormat", "RefTime_Source", &r.refTimeSource);
    double gainFactor = 0.0;
    header.RetrieveItem("SignalPath", "Sample_Gain_Scaling_Factor", &gainFactor);

    // Everything is checked before anything is applied: a rate of 0 would divide every time
    // conversion by zero, and non-finite values must not reach the hardware model.
    std::int64_t refSeconds = 0;
    if (r.entries > ChannelCorrectionTable::kEntries || r.ticksPerSecond == 0 || !std::isfinite(r.referenceLevel) ||
        !std::isfinite(r.centerFreq) || !std::isfinite(r.ifCenterFreq) || !std::isfinite(r.bandwidth) ||
        !std::isfinite(r.sampleRate) || !std::isfinite(gainFactor) ||
        !LocalCalendarSeconds(r.wallTime, &refSeconds)) {
        return kBadHeader;
    }
    if (r.ifCenterGiven) _recordedIFCenterFreq = r.ifCenterFreq;
    _recordedReferenceLevel = r.referenceLevel;

    const REFTIME_SRC source = r.refTimeSource == 2 || r.refTimeSource == 3 ? static_cast<REFTIME_SRC>(r.refTimeSource) : 1;
    // The recorded pair is taken as it is: the setter's "stamp 0 means now" would tie a
    // recording made at stamp 0 to the replay's clock instead of its own time line.
    {
        std::uint64_t nsec = r.wallTime.nanoseconds;
        refSeconds += static_cast<std::int64_t>(nsec / 1'000'000'000u);
        nsec %= 1'000'000'000u;
        std::lock_guard lock(_refTimeMutex);
        _refTime = ReferenceTimePair{refSeconds, nsec, r.sampleCount};
        _refTimeSource = source;
        _refTimeSetClock = std::chrono::steady_clock::now();
        _timestampRate = r.ticksPerSecond;
    }

    if (_calibration) {
        CCParametersForStreaming& cc = *_calibration->getCCParametersForStreaming();
        const bool lfPath = r.correctionType == 0;
        const double offset = lfPath ? 0.0 : _recordedIFCenterFreq - kDigitalIFHz;
        cc.enabled = lfPath;  // the compact series reads it as the LF-path flag
        cc.centerFreqOffset = offset;
        cc.tunedCenterFreq = r.centerFreq - offset;
        cc.value3 = r.sampleRate / 2.0;
        cc.value4 = r.bandwidth;
        const auto n = static_cast<DSPL::Int32>(r.entries);
        cc.frequencies = DSPL::VecReal32(n);
        cc.magnitudes = DSPL::VecReal32(n);
        cc.phases = DSPL::VecReal32(n);
        for (DSPL::Int32 i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            cc.frequencies[i] = r.frequencies.values[k];
            cc.magnitudes[i] = r.amplitudes.values[k];
            cc.phases[i] = r.phases.values[k];
        }
    }

    SetCenterFreq(r.centerFreq, false, _recordedIFCenterFreq);
    SetReferenceLevel(_recordedReferenceLevel);
    // From now on the identity and versions are those of the unit that made the recording.
    _revisionInfo = std::make_shared<ReplayVersionInfo>(_playbackHeader, *this);
    return Status::kOk;
}

}  // namespace OXV_API
