#pragma once

// A user one-port calibration (open, short, load), its binary file, and the process-wide
// registry that hands calibrations out by handle.
//
// File: one record, little-endian, no padding, strings as their bytes and one NUL:
//   creation time i64; software version, nomenclature, serial number (strings); source power
//   level i32; calibration type i32; flag u8; user, notes (strings); custom frequency count
//   i32; kit model values 7-13 (open) then 0-6 (short), kit value 14 (doubles); kit tail 1024
//   bytes; temperature f64; hardware configuration: acquisition parameter f64, IF samples
//   i32, reference level f64, generator level f64, pre-amplifier u8; frequency count N i32 and
//   N f64; real matrix rows, columns i32 and rows x columns f64 row by row; imaginary matrix
//   the same; standard id count M i32 and M i32.
// A file reads only when N >= 1, both matrices are M x N with 1 <= M <= 3 and every id is
// 0 to 2; every count is checked against the bytes present before anything is allocated.
// Auto attenuation, RF attenuation and the number of standards are not stored.
//
// Threads: the registry's map is guarded by its mutex (create, destroy, use, clear from any
// thread). Calibrations are shared: a calibration that the VNA worker thread uses stays alive
// when its handle is destroyed meanwhile. A calibration object itself has no lock: the caller
// must not change it while a VNA calibration or measurement runs with it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "measurements/vna/VnaTypes.h"

namespace OXV_API {

struct cVNACalibrationHeader {
    std::int64_t creationTime = 0;  // seconds since the epoch
    std::string softwareVersion;
    std::string nomenclature;
    std::string serialNumber;
    std::int32_t sourcePowerLevel = 3;
    std::int32_t calibrationType = 2;  // VNAUserCalType; 2 until initialised
    std::uint8_t flag = 0;
    std::string user;
    std::string notes;
    std::int32_t customFrequencyCount = 0;
};

class cVNACalibration {
public:
    cVNACalibrationHeader header;
    std::uint32_t numStandards = 0;
    VNA_OnePortCal_Data data;

    // Starts a new calibration: data cleared, creation time now, identity texts from
    // `identity` (when given), type and number of standards stored, configuration and kit zero.
    ReturnStatus initialize(VNAUserCalType type, unsigned standards, VnaDevicePort* identity);
    void GetFrequencyCalRange(double& first, double& last) const;
    void GetCalFrequencies(DSPL::VecReal64& out) const;

    // The file record as bytes, and back (3004 for anything that is not a whole record;
    // the calibration is then unchanged).
    std::vector<std::uint8_t> Serialize() const;
    ReturnStatus Deserialize(const std::uint8_t* bytes, std::size_t size);

    // 3003 when the file cannot be opened; writeFile 3004 when writing fails.
    ReturnStatus writeFile(const std::string& path) const;
    ReturnStatus readFile(const std::string& path);
};

class VNACalibrationControl {
public:
    // A new, empty calibration and its handle (never 0).
    static std::uint64_t createCalibration();
    // Removes the handle's calibration (nothing for 0 or an unknown handle) and sets handle to 0.
    static void destroyCalibration(std::uint64_t& handle);
    // The calibration of a handle, or null for 0 and handles the registry does not hold.
    static std::shared_ptr<cVNACalibration> useCalibration(std::uint64_t handle);
    static void clear();

private:
    static std::mutex s_mutex;
    static std::map<std::uint64_t, std::shared_ptr<cVNACalibration>> s_calibrations;  // s_mutex
    static std::uint64_t s_nextHandle;                                                // s_mutex
};

}  // namespace OXV_API
