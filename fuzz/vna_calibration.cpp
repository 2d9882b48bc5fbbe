// The one-port VNA user-calibration files, read through VNA_ReadCalibration. A file either
// does not read (status 0, handle 0) or gives a calibration whose every getter answers within
// its buffer and whose record, written and read again, is the same record.

#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "measurements/vna/VNACalibration.h"
#include "oxv/Vna.h"

using namespace OXV_API;

namespace {

// Every text getter against a buffer of exactly its documented size: the sanitizers catch a
// write past it, and the text ends inside it.
void Getters(uint64_t handle) {
    // Pairs a getter with the size of the buffer its caller has to provide.
    struct Text {
        ReturnStatus (*get)(uint64_t, char*);
        size_t capacity;
    };
    const Text texts[] = {{VNA_Calibration_GetSoftwareVersion, 100}, {VNA_Calibration_GetNomenclature, 100},
                          {VNA_Calibration_GetSerialNumber, 100},    {VNA_Calibration_GetUser, 32},
                          {VNA_Calibration_GetNotes, 1280},          {VNA_Calibration_GetType, 26},
                          {VNA_Calibration_GetDateTime, 26}};
    for (const Text& t : texts) {
        // Filled with 'x' so that a zero byte found afterwards can only have come from the getter.
        // The terminator is demanded with status 302 as well as with 0.
        std::vector<char> buffer(t.capacity, 'x');
        const ReturnStatus status = t.get(handle, buffer.data());
        FUZZ_CHECK(status == 0 || status == 302);
        FUZZ_CHECK(std::memchr(buffer.data(), '\0', buffer.size()) != nullptr);
    }
    double temperature = 0, first = 0, last = 0;
    int level = 0, count = 0;
    // The numeric getters have no accepted failure: on a handle that was read successfully each
    // must return 0.
    FUZZ_CHECK(VNA_Calibration_GetTemperature(handle, &temperature) == 0);
    FUZZ_CHECK(VNA_Calibration_GetSourcePowerLevel(handle, &level) == 0);
    FUZZ_CHECK(VNA_Calibration_GetFrequencyInfo(handle, &first, &last, &count) == 0);
    ::VNA_OnePortCal_CalKitInfo kit;
    FUZZ_CHECK(VNA_Calibration_GetCalKitData(handle, &kit) == 0);
}

}  // namespace

// Input: the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (oxv_fuzz::ScratchDir() / "in.cal").string();
    FUZZ_CHECK(oxv_fuzz::WriteFile(path, std::vector<uint8_t>(data, data + size)));
    // The read returns status 0 for an unreadable file too, so the handle alone tells the outcomes
    // apart. Starting from a nonzero value shows whether the call really clears it.
    uint64_t handle = 77;
    FUZZ_CHECK(VNA_ReadCalibration(&handle, path.c_str()) == 0);
    if (handle == 0) return 0;
    const auto cal = VNACalibrationControl::useCalibration(handle);
    FUZZ_CHECK(cal != nullptr);
    // What reads is a whole record: at most the file, with matching shapes.
    const std::vector<uint8_t> record = cal->Serialize();
    // The record may be smaller than the file but never larger, so the reader cannot have made up
    // data the file does not hold.
    FUZZ_CHECK(record.size() <= size);
    const auto& raw = cal->data.raw;
    const int n = raw.frequencies.GetSize();
    const int m = static_cast<int>(raw.standardIds.size());
    // At least one frequency and one to three standards. Both matrices have a row for each
    // standard and a column for each frequency, and the check below holds them to that.
    FUZZ_CHECK(n >= 1 && m >= 1 && m <= 3);
    FUZZ_CHECK(raw.real.GetRows() == m && raw.real.GetCols() == n && raw.imaginary.GetRows() == m &&
               raw.imaginary.GetCols() == n);
    Getters(handle);

    const std::string again = (oxv_fuzz::ScratchDir() / "again.cal").string();
    FUZZ_CHECK(VNA_WriteCalibration(handle, again.c_str()) == 0);
    uint64_t second = 0;
    // Status 0 is not enough here either: the library's own file must also give a nonzero handle.
    FUZZ_CHECK(VNA_ReadCalibration(&second, again.c_str()) == 0 && second != 0);
    // Comparing the serialized records covers every field the format stores, without naming them
    // here.
    FUZZ_CHECK(VNACalibrationControl::useCalibration(second)->Serialize() == record);
    // Both handles are released before returning; otherwise each readable input would leave two
    // calibrations behind in this long-running process.
    VNACalibrationControl::destroyCalibration(second);
    VNACalibrationControl::destroyCalibration(handle);
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // One seed for each permitted number of standards; the middle one is of the custom type and
    // the first has an empty user name.
    for (int standards = 1; standards <= 3; ++standards) {
        cVNACalibration cal;
        FUZZ_CHECK(cal.initialize(standards == 2 ? VNA_USER_CAL_CUSTOM : VNA_USER_CAL_FULL, unsigned(standards),
                                  nullptr) == 0);
        cal.header.softwareVersion = "3.1.4";
        cal.header.nomenclature = "OXV230A";
        cal.header.serialNumber = "B000123";
        cal.header.user = standards == 1 ? "" : "bench";
        cal.header.notes = "open short load";
        cal.header.customFrequencyCount = standards == 2 ? 4 : 0;
        cal.data.kit.shortOffsetDelay = 42.063;
        cal.data.kit.openL0 = 1.5e-15;
        cal.data.hwConfig.preamp = standards == 3;
        cal.data.hwConfig.ifSamplesPerFreq = 4480;
        auto& raw = cal.data.raw;
        // Always one more frequency than standards, giving matrices of 1x2, 2x3 and 3x4. As none
        // is square, swapped rows and columns cannot go unnoticed.
        const int n = 1 + standards;
        raw.frequencies.Resize(n);
        raw.real.Resize(standards, n);
        raw.imaginary.Resize(standards, n);
        for (int k = 0; k < n; ++k) raw.frequencies[k] = 1e8 * (k + 1);
        for (int s = 0; s < standards; ++s) {
            // One id is added for each matrix row, which keeps the list as long as the row count
            // the reader is checked against.
            raw.standardIds.push_back(static_cast<VNA1P_STDID>(s));
            for (int k = 0; k < n; ++k) {
                // The values vary with both indices: s = 1 and k = 2 give 0.5 - 0.02 = 0.48 here
                // and -0.125 + 0.04 = -0.085 below.
                raw.real[s][k] = 0.25 * (s + 1) - 0.01 * k;
                raw.imaginary[s][k] = -0.125 * s + 0.02 * k;
            }
        }
        raw.temperature = 31.5;
        const std::string path = (oxv_fuzz::ScratchDir() / "seed.cal").string();
        // The seed is the file exactly as the library writes it, so mutation starts from a record
        // that reads.
        FUZZ_CHECK(cal.writeFile(path) == 0);
        seeds.push_back(oxv_fuzz::ReadFile(path));
    }
    return seeds;
}
