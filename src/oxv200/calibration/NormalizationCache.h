#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/StatusCodes.h"

namespace OXV_API {
class DataManagerBase;
}

namespace OXV200_API {

using OXV_API::ReturnStatus;

class CalibrationConstants200;
class IFNormCorrection;
class HDRNormCorrection;

// The live objects a cache block moves data between.
struct NormalizationTargets {
    CalibrationConstants200* constants = nullptr;
    std::vector<IFNormCorrection*> ifNorm;
    std::vector<HDRNormCorrection*> hdrNorm;
};

// Bounds-checked view of a cache file held in memory: every read past the end fails and
// leaves the reader failed, so a short or lying file can never be read outside its bytes.
class CacheFileReader {
public:
    explicit CacheFileReader(const std::vector<std::uint8_t>& bytes) : _bytes(bytes) {}
    bool Seek(std::size_t offset);
    bool Read(void* out, std::size_t size);
    template <typename T>
    bool Value(T& out) {
        return Read(&out, sizeof(T));
    }
    std::size_t Position() const { return _pos; }
    std::size_t Remaining() const { return _bytes.size() - _pos; }
    bool Failed() const { return _failed; }

private:
    const std::vector<std::uint8_t>& _bytes;
    std::size_t _pos = 0;
    bool _failed = false;
};

// One kind of alignment result moved between the cache file and the live calibration objects.
// ImportData copies from the live objects (before writing), ExportData into them (after
// reading). ReadData returns 3013 for a count that is negative or larger than the rest of the
// file; short reads show as the reader's failed state.
class NormalizationCacheDataBase {
public:
    NormalizationCacheDataBase() = default;
    virtual ~NormalizationCacheDataBase() = default;
    NormalizationCacheDataBase(const NormalizationCacheDataBase&) = delete;
    NormalizationCacheDataBase& operator=(const NormalizationCacheDataBase&) = delete;

    virtual ReturnStatus ReadData(CacheFileReader& in, std::size_t offset) = 0;
    virtual ReturnStatus WriteData(std::vector<std::uint8_t>& out) const = 0;
    virtual ReturnStatus ImportData(const NormalizationTargets& targets) = 0;
    virtual ReturnStatus ExportData(const NormalizationTargets& targets) = 0;
    virtual std::int32_t GetByteSizeOfBlockInFile() const = 0;
    virtual std::int32_t GetNumData() const = 0;
};

// The results of the last alignment in "norm.bin", so a later connection of the same unit runs
// on them without aligning again. Layout (native little-endian): 0 endian check 0x12345678,
// 4 version, zeros to 128; 128 serial (16 bytes), 144 nomenclature (27 16-bit characters),
// 198 temperature (double), 206 time stamp (uint64 ns since 1970), 214 warmed-up byte, zeros
// to 256; 256 the int32 byte size of each block (4, or 5 with the HDR block), zeros to 384;
// 384 the blocks one after the other: IF VGA, IF attenuator, gain normalization, PRBS, HDR PRBS.
//
// The file is replaced whole (a temporary file renamed over it), so a failed write keeps the
// last alignment. The directory is below the calibration-cache root (FlashCacheManager's rule)
// at Velmorant/OXV/NormalizationCache, created with its parents, mode 0775.
//
// Threads: none, no locks; used by the calibration object on the thread of the device call.
class NormalizationCache {
public:
    static constexpr std::int32_t ENDIAN_CHECK = 0x12345678;
    static constexpr std::int32_t VERSION = 0x01000001;
    static constexpr std::size_t HW_INFO_BYTE_OFFSET = 128;
    static constexpr std::size_t ALIGNMENT_DATA_HEADER_BYTE_OFFSET = 256;
    static constexpr std::size_t ALIGNMENT_DATA_BYTE_OFFSET = 384;
    static constexpr std::size_t kSerialBytes = 16;
    static constexpr std::size_t kNomenclatureChars = 27;
    static constexpr const char* kDocumentedDirectory = "/Velmorant/OXV/NormalizationCache";
    static constexpr const char* kFileName = "norm.bin";
    // Far beyond any real cache (a few tens of kB): larger files are not read.
    static constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

    // The directory by the cache-root rule (or its test override).
    NormalizationCache();
    explicit NormalizationCache(const std::filesystem::path& directory);

    static std::filesystem::path DefaultDirectory();

    ReturnStatus PersistNormalization(const NormalizationTargets& targets, OXV_API::DataManagerBase& device,
                                      double temperature);
    ReturnStatus UnPersistNormalization(const NormalizationTargets& targets, OXV_API::DataManagerBase& device);

    void SetHDRExpected(std::int32_t version) { _hdrExpected = version > 0x1000000; }
    bool HDRExpected() const { return _hdrExpected; }
    const std::filesystem::path& FilePath() const { return _path; }

    static std::uint64_t SystemTimeToTimeStamp();
    static std::chrono::system_clock::time_point TimeStampToSystemTime(std::uint64_t stamp);
    // Creates the directory and its missing parents with mode 0775; true when it exists after.
    static bool CreateAbsoluteDirectory(const std::filesystem::path& directory);

private:
    std::vector<std::unique_ptr<NormalizationCacheDataBase>> AllocateDataBlocks() const;
    ReturnStatus ReadHardwareInfoHeader(double& temperature, bool& warmedUp, std::uint64_t& timeStamp,
                                        CacheFileReader& in, OXV_API::DataManagerBase& device);

    std::filesystem::path _directory;
    std::filesystem::path _path;
    bool _hdrExpected = false;
};

}  // namespace OXV200_API
