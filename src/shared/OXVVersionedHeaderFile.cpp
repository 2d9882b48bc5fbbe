/*
 * Lays out a fixed-size file header as named clusters of typed items, fills it from a device and
 * checks it when it is read back. The constructor declares the layout with default values, and
 * UpdateContents then overwrites items by cluster and item name through Set. Two methods bypass
 * the items and work on the file at fixed byte offsets: one reads the format version before a
 * header is loaded, the other patches the start time into a header already written. Those offsets
 * follow from the layout, so the two must change together.
 */
#include "shared/OXVVersionedHeaderFile.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "base/StatusCodes.h"
#include "dspl/infra/Assert.h"
#include "shared/StringConversion.h"

namespace OXV_API {

const VersionTriple OXVVersionedHeaderFile::_currentVersion(1, 2, 0);

namespace {

const VersionTriple kV100(1, 0, 0);
const VersionTriple kV110(1, 1, 0);
const VersionTriple kV120(1, 2, 0);

FileDataDescriptor FramedDescriptor() {
    FileDataDescriptor d;
    d.frameBytes = 16384;
    d.headerBytes = 16384;
    d.sampleOffset = 0;
    d.samplesPerFrame = 8178;
    // The samples run up to the footer: 8178 samples in 16356 bytes are two bytes each, and 16356
    // + 28 gives the 16384-byte frame.
    d.footerOffset = 16356;
    d.footerBytes = 28;
    return d;
}

// Breaks an instant into calendar fields, in the machine's time zone or in UTC. The nanoseconds
// are narrowed to 32 bits, which holds any value below one second.
WallTime CalendarTime(int64_t seconds, uint64_t nanoseconds, bool local) {
    const auto t = static_cast<time_t>(seconds);
    struct tm calendar {};
    if ((local ? localtime_r(&t, &calendar) : gmtime_r(&t, &calendar)) == nullptr) {
        calendar = tm{};  // beyond what the calendar can show
    }
    return WallTime(calendar, static_cast<uint32_t>(nanoseconds));
}

}  // namespace

// The device is stored but not called here, so a null one is accepted until UpdateContents. Order
// and sizes of the items fix the file offsets: the clusters before DataFormat take 512 + 512 +
// 1024 = 2048 bytes and the items ahead of Start_Timestamp another 136, which gives
// kStartTimestampOffset, 2184. Likewise File_Format lies 4 bytes into the second cluster, at 516.
OXVVersionedHeaderFile::OXVVersionedHeaderFile(IFHeaderDeviceSource* device)
    : VersionedHeaderFile(_currentVersion, kTotalSize), m_device(device) {
    const WallTime now;  // UTC at construction

    ItemCluster* c = AddCluster("FileID", kV100, 512);
    AddItem<std::string>(c, "File_ID", kV100, 512, "");

    c = AddCluster("VersionInfo", kV100, 512);
    AddItem<unsigned int>(c, "Endian_check", kV100, 4, kEndianCheck);
    AddItem<VersionTriple>(c, "File_Format", kV100, 4, _currentVersion);
    AddItem<VersionTriple>(c, "API_SW_Version", kV100, 4, VersionTriple());
    AddItem<VersionTriple>(c, "FX3_SW_Version", kV100, 4, VersionTriple());
    AddItem<VersionTriple>(c, "FPGA_FW_Version", kV100, 4, VersionTriple());
    AddItem<std::string>(c, "Device_SN", kV100, 64, "");
    AddItem<std::string>(c, "Device_Nomenclature", kV110, 32, "OXV110");

    c = AddCluster("InstrumentSetup", kV100, 1024);
    AddItem<double>(c, "Reference_Level", kV100, 8, 0.0);
    AddItem<double>(c, "RF_Center_Frequency", kV100, 8, 0.0);
    AddItem<double>(c, "Device_Temperature", kV100, 8, 0.0);
    AddItem<bool>(c, "Alignment_State", kV100, 4, false);
    AddItem<unsigned int>(c, "Freq_Ref_State", kV100, 4, 0u);
    AddItem<unsigned int>(c, "Trigger_Mode", kV100, 4, 0u);
    AddItem<unsigned int>(c, "Trigger_Source", kV100, 4, 0u);
    AddItem<unsigned int>(c, "Trigger_Transition", kV100, 4, 0u);
    AddItem<double>(c, "Trigger_Level", kV100, 8, 0.0);

    c = AddCluster("DataFormat", kV100, 1024);
    AddItem<unsigned int>(c, "File_Data_Type", kV100, 4, 161u);
    AddItem<FileDataDescriptor>(c, "File_Data_Descriptor", kV100, 24, FramedDescriptor());
    AddItem<double>(c, "Center_IF_Frequency", kV100, 8, 0.0);
    AddItem<double>(c, "Sample_Rate", kV100, 8, 112e6);
    AddItem<double>(c, "Bandwidth", kV100, 8, 40e6);
    AddItem<bool>(c, "File_Data_Corrected", kV100, 4, false);
    AddItem<unsigned int>(c, "Time_Type", kV100, 4, 0u);
    AddItem<WallTime>(c, "Wall_Time", kV100, 28, now);
    AddItem<unsigned long>(c, "Sample_Count", kV100, 8, 0ul);
    AddItem<unsigned long>(c, "Ticks_Per_Second", kV100, 8, 0ul);
    // Items introduced by a later format version follow the older ones in their cluster, so the
    // older items keep their offsets. An item put in between would shift what comes after it,
    // including the two start-time items that WriteFinalValues patches.
    AddItem<WallTime>(c, "UTC_Time", kV110, 28, now);
    AddItem<unsigned int>(c, "RefTime_Source", kV120, 4, 0u);
    AddItem<unsigned long>(c, "Start_Timestamp", kV120, 8, 0ul);
    AddItem<WallTime>(c, "Start_WallTime", kV120, 28, now);

    c = AddCluster("SignalPath", kV100, 1024);
    AddItem<double>(c, "Sample_Gain_Scaling_Factor", kV100, 8, 0.0);
    AddItem<double>(c, "Signal_Path_Delay", kV100, 8, 0.0);

    c = AddCluster("Channel_Correction", kV100, 8192);
    AddItem<unsigned int>(c, "Channel_Correction_Type", kV100, 256, 3u);
    AddItem<unsigned int>(c, "Number_Table_Entries", kV100, 4, 0u);
    // Room for 501 entries of four bytes: 501 * 4 = 2004.
    AddItem<ChannelCorrectionTable>(c, "Frequency_Table", kV100, 2004, ChannelCorrectionTable());
    AddItem<ChannelCorrectionTable>(c, "Amplitude_Table", kV100, 2004, ChannelCorrectionTable());
    AddItem<ChannelCorrectionTable>(c, "Phase_Table", kV100, 2004, ChannelCorrectionTable());
}

OXVVersionedHeaderFile::~OXVVersionedHeaderFile() = default;

void OXVVersionedHeaderFile::SetMode(int32_t streamingMode) { m_mode = streamingMode; }

// Callers name T where the argument's own type is not the one the item was added with, such as a C
// string for a std::string item.
template <typename T>
void OXVVersionedHeaderFile::Set(const char* cluster, const char* item, const T& value) {
    const bool updated = UpdateItem<T>(cluster, item, value);
    DSPL_ASSERT(updated);
}

void OXVVersionedHeaderFile::UpdateContents() {
    Set<std::string>("FileID", "File_ID", kFileId);
    // The file ID is set before this check, so it is in place even when the missing device ends
    // the fill.
    if (m_device == nullptr) {
        throw Status::kNotConnected;
    }
    IFHeaderDeviceSource& dev = *m_device;

    auto version = [](const std::string& text) {
        try {
            return convertStringToVersionTriple(text.c_str());
        } catch (const std::invalid_argument&) {
            throw Status::kFailed;  // one kind of failure for the writer to handle
        }
    };
    Set("VersionInfo", "API_SW_Version", version(dev.GetAPIVersion()));
    Set("VersionInfo", "FX3_SW_Version", version(dev.GetFirmwareVersion()));
    Set("VersionInfo", "FPGA_FW_Version", version(dev.GetFPGAVersion()));
    Set<std::string>("VersionInfo", "Device_SN", dev.GetDeviceSerialNumber());
    Set<std::string>("VersionInfo", "Device_Nomenclature", wstring2string(dev.GetDeviceNomenclature()));

    Set("InstrumentSetup", "Reference_Level",
        GetSingleAPIValue<double>([&](double* v) { return dev.GetReferenceLevel(v); }));
    Set("InstrumentSetup", "RF_Center_Frequency",
        GetSingleAPIValue<double>([&](double* v) { return dev.GetCenterFreq(v); }));
    Set("InstrumentSetup", "Device_Temperature", dev.GetDeviceTemperature());
    Set("InstrumentSetup", "Alignment_State", dev.IsAligned());
    Set<unsigned int>("InstrumentSetup", "Freq_Ref_State", dev.GetFrequencyReferenceSource());
    Set<unsigned int>("InstrumentSetup", "Trigger_Mode",
                      GetSingleAPIValue<uint32_t>([&](uint32_t* v) { return dev.GetTriggerMode(v); }));
    Set<unsigned int>("InstrumentSetup", "Trigger_Source",
                      GetSingleAPIValue<uint32_t>([&](uint32_t* v) { return dev.GetTriggerSource(v); }));
    Set<unsigned int>("InstrumentSetup", "Trigger_Transition",
                      GetSingleAPIValue<uint32_t>([&](uint32_t* v) { return dev.GetTriggerTransition(v); }));
    Set("InstrumentSetup", "Trigger_Level",
        GetSingleAPIValue<double>([&](double* v) { return dev.GetIFPowerTriggerLevel(v); }));

    // Written for either mode, so an object switched away from mode 1 does not keep the frame
    // layout of an earlier fill.
    Set("DataFormat", "File_Data_Descriptor", m_mode == 1 ? FramedDescriptor() : FileDataDescriptor());
    Set("DataFormat", "Center_IF_Frequency",
        GetSingleAPIValue<double>([&](double* v) { return dev.GetCenterFrequencyAtSampledIF(v); }));
    Set<unsigned int>("DataFormat", "Time_Type", 0u);

    const uint64_t rate = dev.GetTimestampRate();
    int64_t seconds = 0;
    uint64_t nanoseconds = 0;
    uint64_t timestamp = 0;
    // One call delivers the calendar time and the time stamp counted at that same point, so the
    // pair belongs together. Wall_Time and UTC_Time show this one instant in two zones, and
    // Sample_Count receives the time stamp, not a number of samples. With Ticks_Per_Second a
    // reader can place other stamps: at 112000000 ticks per second, a stamp 56000000 higher is 0.5
    // s later.
    dev.GetReferenceTime(&seconds, &nanoseconds, &timestamp);
    Set("DataFormat", "Wall_Time", CalendarTime(seconds, nanoseconds, true));
    Set("DataFormat", "UTC_Time", CalendarTime(seconds, nanoseconds, false));
    Set<unsigned long>("DataFormat", "Sample_Count", timestamp);
    Set<unsigned long>("DataFormat", "Ticks_Per_Second", rate);
    Set<unsigned int>("DataFormat", "RefTime_Source", dev.GetReferenceTimeSource());

    // The path gain is spread over 32767 steps: a gain of 1.0 is stored as about 0.0000305.
    Set("SignalPath", "Sample_Gain_Scaling_Factor", dev.GetTotalPathGain() / 32767.0);
    Set("SignalPath", "Signal_Path_Delay", dev.GetPathDelaySec());

    UpdateChannelCorrection();
}

void OXVVersionedHeaderFile::UpdateChannelCorrection() {
    IFHeaderDeviceSource& dev = *m_device;
    // On a new object this leaves the constructor's values, type 3 with no entries. On one filled
    // before, the earlier type and tables stay.
    if (!dev.IsChannelResponseCorrectionEnabled()) {
        return;  // the cluster keeps what it holds
    }
    Set<unsigned int>("Channel_Correction", "Channel_Correction_Type", dev.IsLFPathEnabled() ? 0u : 1u);

    // The tables are built in locals and stored after the try block, so a failure part way never
    // leaves the items with a mix of new and old tables.
    ChannelCorrectionTable frequencies;
    ChannelCorrectionTable amplitudes;
    ChannelCorrectionTable phases;
    size_t count = 0;
    try {
        std::vector<float> f;
        std::vector<float> a;
        std::vector<float> p;
        dev.GetRawInverseChannelResp(f, a, p);
        // One count serves all three tables: take what all of them hold, at most a table's worth.
        count = std::min({f.size(), a.size(), p.size(), ChannelCorrectionTable::kEntries});
        std::copy_n(f.begin(), count, frequencies.values.begin());
        std::copy_n(a.begin(), count, amplitudes.values.begin());
        std::copy_n(p.begin(), count, phases.values.begin());
    } catch (...) {
        // Unlike the getters in UpdateContents, a failure here does not stop the fill. The
        // correction type set above stays, with a count of 0 beside it.
        count = 0;
        frequencies = amplitudes = phases = ChannelCorrectionTable();
    }
    Set<unsigned int>("Channel_Correction", "Number_Table_Entries", static_cast<unsigned int>(count));
    Set("Channel_Correction", "Frequency_Table", frequencies);
    Set("Channel_Correction", "Amplitude_Table", amplitudes);
    Set("Channel_Correction", "Phase_Table", phases);
}

// The count comes from the file and tells readers how far to index the tables, so 501 passes and
// 502 is refused. The check runs after the base has loaded the items, so false does not mean the
// object is unchanged.
bool OXVVersionedHeaderFile::Read(FILE* file) {
    if (!VersionedHeaderFile::Read(file)) {
        return false;
    }
    unsigned int entries = 0;
    if (RetrieveItem("Channel_Correction", "Number_Table_Entries", &entries) &&
        entries > ChannelCorrectionTable::kEntries) {
        return false;
    }
    return true;
}

std::optional<VersionTriple> OXVVersionedHeaderFile::GetVersionFromDiskFile(FILE* file) {
    if (file == nullptr || std::fseek(file, kFileFormatOffset, SEEK_SET) != 0) {
        return std::nullopt;
    }
    uint8_t bytes[4];
    const bool complete = std::fread(bytes, 1, sizeof(bytes), file) == sizeof(bytes);
    // The rewind is tried even after a short read, because the caller expects to go on from the
    // start of the file.
    const bool rewound = std::fseek(file, 0, SEEK_SET) == 0;
    if (!complete || !rewound) {
        return std::nullopt;
    }
    VersionTriple version;
    version.Major = bytes[0];
    version.Minor = bytes[1];
    // The build number is stored low byte first: bytes 1, 2, 5, 1 give version 1.2.261.
    version.Build = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    return version;
}

// Writes 8 bytes of time stamp and seven 4-byte calendar fields, 36 bytes in all, over the two
// adjoining items. The stream must allow writing in place; in append mode the bytes would land at
// the end. It is left at byte 2220, so seek before writing anything else. The items in memory are
// not changed.
bool OXVVersionedHeaderFile::WriteFinalValues(FILE* file, uint64_t startTimestamp, const WallTime* startTime) {
    if (file == nullptr || startTime == nullptr || std::fseek(file, kStartTimestampOffset, SEEK_SET) != 0) {
        return false;
    }
    const uint32_t fields[7] = {startTime->year,   startTime->month,  startTime->day,        startTime->hour,
                                startTime->minute, startTime->second, startTime->nanoseconds};
    const bool stampWritten = std::fwrite(&startTimestamp, sizeof(startTimestamp), 1, file) == 1;
    const bool timeWritten = std::fwrite(fields, sizeof(fields), 1, file) == 1;
    return stampWritten && timeWritten && std::fflush(file) == 0;
}

}  // namespace OXV_API
