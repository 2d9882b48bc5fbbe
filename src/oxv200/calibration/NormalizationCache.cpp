/*
 * Saves the results of an alignment as one binary image and later puts them back into the live
 * calibration objects. Saving runs ImportData on the blocks, builds the image in memory in file
 * order (header, size table, block data) and then replaces the file. Loading checks the serial
 * number, parses the blocks against the size table and only then starts ExportData, so a damaged
 * file changes no live object. Both directions depend on the block order of AllocateDataBlocks and
 * on SetHDRExpected having been called before it. The loaded values can be applied and the result
 * still be an invalid-cache status, which depends on warm-up and on what the device reports as
 * due.
 */
#include "oxv200/calibration/NormalizationCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "dspl/files/WholeFile.h"
#include "shared/AlignmentClock.h"
#include "usb/DataManagerBase.h"
#include "dspl/infra/Vector.h"
#include "oxv200/calibration/CalibrationConstants200.h"
#include "oxv200/correction/NormCorrections200.h"
#include "shared/FlashCacheManager.h"

namespace OXV200_API {

namespace fs = std::filesystem;
namespace Status = OXV_API::Status;

// ---- bounded reading and native-layout writing ----

bool CacheFileReader::Seek(std::size_t offset) {
    // An offset equal to the size is accepted, because a block may end exactly at the end of the
    // file; a later read of one byte or more then fails. Once the reader has failed, a valid
    // offset does not revive it.
    if (_failed || offset > _bytes.size()) {
        _failed = true;
        return false;
    }
    _pos = offset;
    return true;
}

bool CacheFileReader::Read(void* out, std::size_t size) {
    // Seek and Read both keep _pos at or below the size, so the subtraction cannot wrap. Adding
    // _pos and size instead could overflow for a huge size and let the read through.
    if (_failed || size > _bytes.size() - _pos) {
        _failed = true;
        return false;
    }
    // An empty array may have a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (size > 0) std::memcpy(out, _bytes.data() + _pos, size);
    _pos += size;
    return true;
}

namespace {

// Appends the object's own bytes in host order, so T must be trivially copyable. A built-in array
// is deduced as a whole: a double[2] adds 16 bytes. A std::vector passed here would write its
// internal pointers, hence PutArray.
template <typename T>
void Put(std::vector<std::uint8_t>& out, const T& value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

template <typename T>
void PutArray(std::vector<std::uint8_t>& out, const std::vector<T>& values) {
    for (const T& v : values) Put(out, v);
}

// Only ever grows the image. If an earlier section has already run past the offset nothing
// happens, and the next section would start too late, so each section must fit its space.
void ZeroStuffTo(std::vector<std::uint8_t>& out, std::size_t offset) {
    if (out.size() < offset) out.resize(offset, 0);
}

// Reads a leading count and checks that `count` elements of `elementBytes` each fit in the
// rest of the file, before anything is sized by it.
ReturnStatus ReadCount(CacheFileReader& in, std::size_t offset, std::size_t elementBytes, std::int32_t& count) {
    count = 0;
    if (!in.Seek(offset) || !in.Value(count)) return Status::kFailedToReadFile;
    // Dividing the remainder instead of multiplying the count keeps the test free of overflow.
    // With 100 bytes left and 32-byte elements, a count of 3 passes and 4 is refused.
    if (count < 0 || static_cast<std::size_t>(count) > in.Remaining() / elementBytes) {
        count = 0;
        return Status::kFailedToReadFile;
    }
    return Status::kOk;
}

template <typename T>
bool ReadArray(CacheFileReader& in, std::vector<T>& values, std::int32_t count) {
    // The count must already have passed ReadCount: a negative one would turn into an enormous
    // size here. A count of zero reads nothing and succeeds on a reader that has not failed.
    values.assign(static_cast<std::size_t>(count), T{});
    return in.Read(values.data(), values.size() * sizeof(T));
}

void ToVec(const std::vector<double>& in, DSPL::VecReal64& out) {
    out.Resize(static_cast<DSPL::Int32>(in.size()));
    for (std::size_t i = 0; i < in.size(); ++i) out[static_cast<DSPL::Int32>(i)] = in[i];
}

// Takes the first `count` elements and ignores extra ones. A source that is too short is refused
// before `out` is touched.
bool FromVec(const DSPL::VecReal64& in, std::int32_t count, std::vector<double>& out) {
    if (in.GetSize() < count) return false;
    out.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = in[i];
    return true;
}

// ---- blocks ----

// The IF VGA and IF attenuator constants' readings: int32 n, n float32.
template <bool kAttenuator>
class IFStepNormCacheData final : public NormalizationCacheDataBase {
public:
    ReturnStatus ReadData(CacheFileReader& in, std::size_t offset) override {
        if (ReturnStatus s = ReadCount(in, offset, sizeof(float), _count); s != 0) return s;
        return ReadArray(in, _values, _count) ? Status::kOk : Status::kFailedToReadFile;
    }
    ReturnStatus WriteData(std::vector<std::uint8_t>& out) const override {
        Put(out, _count);
        PutArray(out, _values);
        return Status::kOk;
    }
    ReturnStatus ImportData(const NormalizationTargets& t) override {
        std::int32_t count = 0;
        float* readings = nullptr;
        const ReturnStatus s = kAttenuator ? t.constants->IFAtten().GetCalibData(&count, &readings)
                                           : t.constants->IFVGA().GetCalibData(&count, &readings);
        // The readings arrive as an array the caller must delete, so ownership is taken before the
        // status is looked at and every return path releases it.
        std::unique_ptr<float[]> owned(readings);
        if (s == 0 && count >= 1 && readings != nullptr) {
            _values.assign(readings, readings + count);
            _count = count;
        }
        // A block that still has no readings fails even if the call itself reported success, so an
        // empty step table never reaches the file through PersistNormalization.
        if (_count < 1) return kAttenuator ? Status::kInvalidCalibration : Status::kNormalizationCacheInvalid;
        return s;
    }
    ReturnStatus ExportData(const NormalizationTargets& t) override {
        // The two kinds differ when empty: missing VGA readings are passed over as success, while
        // missing attenuator readings stop the load.
        if (_count < 1) return kAttenuator ? Status::kNormalizationCacheInvalid : Status::kOk;
        return kAttenuator ? t.constants->IFAtten().SetCalibData(_count, _values.data())
                           : t.constants->IFVGA().SetCalibData(_count, _values.data());
    }
    // Must match what WriteData appends, since the load compares it with the size table: 10
    // readings give 44 bytes.
    std::int32_t GetByteSizeOfBlockInFile() const override { return 4 + 4 * _count; }
    std::int32_t GetNumData() const override { return _count; }

private:
    std::int32_t _count = 0;
    std::vector<float> _values;
};

// The RF path gain normalization: int32 2, double frequency[2], float32 without and with
// pre-amplifier [2] each (36 bytes).
class GainNormCacheData final : public NormalizationCacheDataBase {
public:
    static constexpr std::int32_t kPoints = 2;

    ReturnStatus ReadData(CacheFileReader& in, std::size_t offset) override {
        if (!in.Seek(offset) || !in.Value(_count)) return Status::kFailedToReadFile;
        // The arrays are fixed at two points, so any other count is refused before they are
        // filled. This status is not the read failure, so UnPersistNormalization records it in the
        // device.
        if (_count != kPoints) return Status::kNormalizationCacheInvalid;
        return (in.Read(_freqs, sizeof _freqs) && in.Read(_without, sizeof _without) && in.Read(_with, sizeof _with))
                   ? Status::kOk
                   : Status::kFailedToReadFile;
    }
    ReturnStatus WriteData(std::vector<std::uint8_t>& out) const override {
        Put(out, _count);
        Put(out, _freqs);
        Put(out, _without);
        Put(out, _with);
        return Status::kOk;
    }
    ReturnStatus ImportData(const NormalizationTargets& t) override {
        auto& gain = t.constants->RFPathGainNorm();
        std::int32_t n = 0;
        double* freqs = nullptr;
        if (gain.GetNormFreqs(&n, &freqs) != 0 || n != kPoints || freqs == nullptr) {
            return Status::kNormalizationCacheInvalid;
        }
        std::copy(freqs, freqs + kPoints, _freqs);
        ReturnStatus s = Status::kOk;
        // GetNormData has no argument for the pre-amplifier; SetPreamp selects which set it
        // returns. A failure leaves the loop by break, not return, so that the selection is still
        // switched off below.
        for (bool withPreamp : {true, false}) {
            float* levels = nullptr;
            gain.SetPreamp(withPreamp);
            if (gain.GetNormData(&n, &levels) != 0 || n != kPoints || levels == nullptr) {
                s = Status::kNormalizationCacheInvalid;
                break;
            }
            std::copy(levels, levels + kPoints, withPreamp ? _with : _without);
        }
        gain.SetPreamp(false);
        _count = kPoints;
        return s;
    }
    ReturnStatus ExportData(const NormalizationTargets& t) override {
        auto& gain = t.constants->RFPathGainNorm();
        std::int32_t n = 0;
        double* freqs = nullptr;
        if (gain.GetNormFreqs(&n, &freqs) != 0 || n != kPoints || freqs == nullptr) {
            return Status::kNormalizationCacheInvalid;
        }
        // Stored values belong to these exact frequencies only.
        if (std::memcmp(freqs, _freqs, sizeof _freqs) != 0) return Status::kNormalizationCacheInvalid;
        // The selection has to precede each SetNormData, because it decides which set receives the
        // levels. After the first failure the remaining steps are skipped and that status is
        // returned.
        ReturnStatus s = gain.SetPreamp(false);
        if (s == 0) s = gain.SetNormData(kPoints, _without);
        if (s == 0) s = gain.SetPreamp(true);
        if (s == 0) s = gain.SetNormData(kPoints, _with);
        return s;
    }
    std::int32_t GetByteSizeOfBlockInFile() const override { return 36; }
    std::int32_t GetNumData() const override { return _count; }

private:
    std::int32_t _count = kPoints;
    double _freqs[kPoints] = {};
    float _without[kPoints] = {};
    float _with[kPoints] = {};
};

// The IF (40 MHz PRBS, four arrays) and HDR (three arrays) normalization corrections:
// int32 n, then the arrays of n doubles in the order of the correction's GetNormData.
template <std::size_t kArrays>
class VectorNormCacheData final : public NormalizationCacheDataBase {
public:
    ReturnStatus ReadData(CacheFileReader& in, std::size_t offset) override {
        // One element here is a value from every array, so a single check covers them all: with
        // four arrays, 600 points need 19200 bytes after the count.
        if (ReturnStatus s = ReadCount(in, offset, kArrays * sizeof(double), _count); s != 0) return s;
        for (auto& a : _arrays) {
            if (!ReadArray(in, a, _count)) return Status::kFailedToReadFile;
        }
        return Status::kOk;
    }
    ReturnStatus WriteData(std::vector<std::uint8_t>& out) const override {
        Put(out, _count);
        // An empty block is just its count, 4 bytes, which agrees with GetByteSizeOfBlockInFile
        // for zero points.
        if (_count > 0) {
            for (const auto& a : _arrays) PutArray(out, a);
        }
        return Status::kOk;
    }
    ReturnStatus ImportData(const NormalizationTargets& t) override {
        DSPL::VecReal64 v[4];
        if constexpr (kArrays == 4) {
            // Without a usable factory reference there is nothing to keep.
            if (!t.constants->PRBSNorm().OkToUse()) return Status::kOk;
            // Only the first correction in the list is read, and ExportData writes only to that
            // one.
            if (t.ifNorm.empty() || t.ifNorm[0] == nullptr || !t.ifNorm[0]->GetNormData(v[0], v[1], v[2], v[3])) {
                return Status::kNormalizationCacheInvalid;
            }
        } else {
            if (!t.constants->HDRNorm().OkToUse() || t.hdrNorm.empty() || t.hdrNorm[0] == nullptr ||
                !t.hdrNorm[0]->GetNormData(v[0], v[1], v[2])) {
                return Status::kNormalizationCacheInvalid;
            }
        }
        // The first array sets the length for all. A shorter one among the others fails the
        // import, and _count is raised only after every copy has succeeded.
        const std::int32_t n = v[0].GetSize();
        for (std::size_t i = 0; i < kArrays; ++i) {
            if (!FromVec(v[i], n, _arrays[i])) return Status::kNormalizationCacheInvalid;
        }
        _count = n;
        return Status::kOk;
    }
    ReturnStatus ExportData(const NormalizationTargets& t) override {
        // An empty PRBS block, left by ImportData when the factory reference is unusable, can be
        // written and parsed but not applied; the load ends here with this status.
        if (_count < 1) return Status::kNormalizationCacheInvalid;
        DSPL::VecReal64 v[kArrays];
        for (std::size_t i = 0; i < kArrays; ++i) ToVec(_arrays[i], v[i]);
        // The untaken branch is not instantiated, which matters because v[3] does not exist in the
        // three-array version.
        if constexpr (kArrays == 4) {
            if (t.ifNorm.empty() || t.ifNorm[0] == nullptr) return Status::kNormalizationCacheInvalid;
            return t.ifNorm[0]->SetNormData(v[0], v[1], v[2], v[3]) ? Status::kOk
                                                                     : Status::kNormalizationCacheInvalid;
        } else {
            if (t.hdrNorm.empty() || t.hdrNorm[0] == nullptr) return Status::kNormalizationCacheInvalid;
            // This correction returns a status, which is passed on unchanged; the PRBS one returns
            // a bool that has to be translated.
            return t.hdrNorm[0]->SetNormData(v[0], v[1], v[2]);
        }
    }
    std::int32_t GetByteSizeOfBlockInFile() const override {
        return 4 + static_cast<std::int32_t>(kArrays * sizeof(double)) * _count;
    }
    std::int32_t GetNumData() const override { return _count; }

private:
    std::int32_t _count = 0;
    std::vector<double> _arrays[kArrays];
};

using VgaNormCacheData = IFStepNormCacheData<false>;
using AttenNormCacheData = IFStepNormCacheData<true>;
using PrbsNormCacheData = VectorNormCacheData<4>;
using HDRPRBSNormCacheData = VectorNormCacheData<3>;

std::string CutTo(std::string text, std::size_t bytes) {
    if (text.size() > bytes) text.resize(bytes);
    return text;
}

// A file over the limit also returns true, with tooLarge set, so the caller must test that flag
// before using the bytes. False means that the file could not be read at all.
bool ReadWholeFile(const fs::path& path, std::vector<std::uint8_t>& bytes, bool& tooLarge) {
    tooLarge = false;
    switch (DSPL::ReadRegularFile(path.c_str(), NormalizationCache::kMaxFileBytes, bytes)) {
    case DSPL::ReadFileResult::kOk:
        return true;
    case DSPL::ReadFileResult::kTooLarge:
        tooLarge = true;
        return true;
    default:
        return false;
    }
}

}  // namespace

// ---- the cache ----

NormalizationCache::NormalizationCache() : NormalizationCache(DefaultDirectory()) {}

NormalizationCache::NormalizationCache(const fs::path& directory)
    : _directory(directory), _path(directory / kFileName) {
    // A failure shows later as 3003 when the file is opened.
    (void)CreateAbsoluteDirectory(_directory);
}

fs::path NormalizationCache::DefaultDirectory() {
    return OXV_API::FlashCacheManager::CacheRootFor(kDocumentedDirectory);
}

bool NormalizationCache::CreateAbsoluteDirectory(const fs::path& directory) {
    std::error_code ec;
    if (fs::is_directory(directory, ec)) return true;
    fs::path partial;
    // Builds the path one component at a time: "/a/b" gives "/", "/a" and "/a/b". The root is
    // skipped, and components that already exist pass through EEXIST, also when another process
    // creates one in between.
    for (const auto& part : directory) {
        partial /= part;
        if (partial == directory.root_path()) continue;
        // Group-writable for the other users of the instrument, never world-writable.
        if (::mkdir(partial.c_str(), 0775) != 0 && errno != EEXIST) return false;
    }
    // mkdir reports EEXIST for a plain file of that name too, so only this last test shows that
    // the path is a directory.
    return fs::is_directory(directory, ec);
}

std::uint64_t NormalizationCache::SystemTimeToTimeStamp() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(OXV_API::AlignmentClockNow().time_since_epoch());
    return static_cast<std::uint64_t>(ns.count());
}

std::chrono::system_clock::time_point NormalizationCache::TimeStampToSystemTime(std::uint64_t stamp) {
    // The cast drops the fraction where system_clock ticks more coarsely than a nanosecond, so a
    // stamp may come back slightly earlier than it was saved.
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(static_cast<std::int64_t>(stamp))));
}

// This order is the file's order for both the size table and the data, so a new kind belongs at
// the end. The block count in UnPersistNormalization must change with it. The table has room for
// 32 entries, (384 - 256) / 4.
std::vector<std::unique_ptr<NormalizationCacheDataBase>> NormalizationCache::AllocateDataBlocks() const {
    std::vector<std::unique_ptr<NormalizationCacheDataBase>> blocks;
    blocks.push_back(std::make_unique<VgaNormCacheData>());
    blocks.push_back(std::make_unique<AttenNormCacheData>());
    blocks.push_back(std::make_unique<GainNormCacheData>());
    blocks.push_back(std::make_unique<PrbsNormCacheData>());
    if (_hdrExpected) blocks.push_back(std::make_unique<HDRPRBSNormCacheData>());
    return blocks;
}

ReturnStatus NormalizationCache::PersistNormalization(const NormalizationTargets& targets,
                                                      OXV_API::DataManagerBase& device, double temperature) {
    if (targets.constants == nullptr) return Status::kParameterError;
    // VERSION is one above the threshold, so a saved file has the HDR block and needs five
    // successful imports.
    SetHDRExpected(VERSION);
    auto blocks = AllocateDataBlocks();
    // Every import finishes before the image is begun, so a failing one leaves the existing file
    // as it was.
    for (auto& block : blocks) {
        if (ReturnStatus s = block->ImportData(targets); s != 0) return s;
    }

    std::vector<std::uint8_t> out;
    Put(out, ENDIAN_CHECK);
    Put(out, VERSION);
    ZeroStuffTo(out, HW_INFO_BYTE_OFFSET);

    std::string serial;
    std::string model;
    (void)device.GetDeviceSerialNumber(&serial);
    (void)device.GetDeviceNomenclature(&model);
    serial = CutTo(serial, kSerialBytes);
    out.insert(out.end(), serial.begin(), serial.end());
    // Fills a short serial with zeros so that the next field keeps its place: 12 characters get 4
    // zero bytes.
    ZeroStuffTo(out, HW_INFO_BYTE_OFFSET + kSerialBytes);
    model = CutTo(model, kNomenclatureChars);
    for (std::size_t i = 0; i < kNomenclatureChars; ++i) {
        // The step through unsigned char keeps bytes above 127 from being sign-extended into wrong
        // 16-bit characters. A short name is filled with zeros, so the field is 54 bytes whatever
        // its length.
        Put(out, static_cast<char16_t>(i < model.size() ? static_cast<unsigned char>(model[i]) : 0));
    }
    // From here the fields are packed without alignment gaps, and ReadHardwareInfoHeader reads
    // them back in the same sequence. A change of order or type needs the same change there.
    Put(out, temperature);
    Put(out, SystemTimeToTimeStamp());
    bool warm = false;
    // If the query fails the unit counts as not warmed up, and a later load then applies the data
    // but answers kInvalidAlignmentCache.
    if (device.IsWarmedUp(&warm) != 0) warm = false;
    Put(out, static_cast<std::uint8_t>(warm ? 1 : 0));
    ZeroStuffTo(out, ALIGNMENT_DATA_HEADER_BYTE_OFFSET);

    // The sizes follow from the imported counts, so the table can be written ahead of the data it
    // describes.
    for (const auto& block : blocks) Put(out, block->GetByteSizeOfBlockInFile());
    ZeroStuffTo(out, ALIGNMENT_DATA_BYTE_OFFSET);
    for (const auto& block : blocks) {
        if (ReturnStatus s = block->WriteData(out); s != 0) return s;
    }

    // Replaced whole: a write that fails keeps the previous alignment.
    if (!CreateAbsoluteDirectory(_directory) ||
        !OXV_API::FlashCacheManager::WriteFileReplacing(_directory, kFileName, out.data(), out.size(), nullptr)) {
        return Status::kOpeningFile;
    }
    return Status::kOk;
}

ReturnStatus NormalizationCache::ReadHardwareInfoHeader(double& temperature, bool& warmedUp, std::uint64_t& timeStamp,
                                                        CacheFileReader& in, OXV_API::DataManagerBase& device) {
    // The extra byte stays zero and ends the string when the serial fills all 16 bytes.
    char stored[kSerialBytes + 1] = {};
    if (!in.Seek(HW_INFO_BYTE_OFFSET) || !in.Read(stored, kSerialBytes)) return Status::kFailedToReadFile;
    std::string serial;
    if (device.GetDeviceSerialNumber(&serial) != 0) return Status::kNormalizationCacheInvalid;
    // The device's serial is cut in the same way as when saving, so a 20-character serial still
    // matches by its first 16.
    if (std::string(stored) != CutTo(serial, kSerialBytes)) return Status::kNormalizationCacheInvalid;
    char16_t nomenclature[kNomenclatureChars];
    std::uint8_t warm = 0;
    // The nomenclature is read only to move past it and is not compared. The outputs may be partly
    // filled when a read fails, so they count only after kOk.
    if (!in.Read(nomenclature, sizeof nomenclature) || !in.Value(temperature) || !in.Value(timeStamp) ||
        !in.Value(warm)) {
        return Status::kFailedToReadFile;
    }
    warmedUp = warm != 0;
    return Status::kOk;
}

ReturnStatus NormalizationCache::UnPersistNormalization(const NormalizationTargets& targets,
                                                        OXV_API::DataManagerBase& device) {
    if (targets.constants == nullptr) return Status::kParameterError;
    // The PRBS block cannot be applied without its factory reference, so the load stops before the
    // file is opened and records no alignment status.
    if (!targets.constants->PRBSNorm().OkToUse()) return Status::kInvalidCalibration;

    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    if (!ReadWholeFile(_path, bytes, tooLarge)) {
        std::error_code ec;
        // Separates a file that is there but cannot be read from one that was never written.
        return fs::exists(_path, ec) ? Status::kFailedToReadFile : Status::kOpeningFile;
    }
    if (tooLarge) return Status::kFailedToReadFile;
    // The reader keeps a reference, so `bytes` must outlive it and must not be resized while it is
    // in use.
    CacheFileReader in(bytes);

    std::int32_t endian = 0;
    std::int32_t version = 0;
    if (!in.Value(endian) || !in.Value(version)) return Status::kFailedToReadFile;
    // The stored version decides the number of blocks: 0x01000001 gives five, 0x01000000 or lower
    // gives four.
    SetHDRExpected(version);

    double temperature = 0.0;
    bool warmedUp = false;
    std::uint64_t timeStamp = 0;
    // Another unit's file or a cut header: nothing applied, nothing recorded.
    if (ReadHardwareInfoHeader(temperature, warmedUp, timeStamp, in, device) != 0) return Status::kFailedToReadFile;

    // Has to agree with the number of blocks AllocateDataBlocks creates for the same flag.
    const std::size_t blockCount = _hdrExpected ? 5 : 4;
    std::vector<std::int32_t> sizes(blockCount, 0);
    if (!in.Seek(ALIGNMENT_DATA_HEADER_BYTE_OFFSET)) return Status::kFailedToReadFile;
    for (auto& size : sizes) {
        // A negative size would become a huge step when it is converted and added to the offset
        // below.
        if (!in.Value(size) || size < 0) return Status::kFailedToReadFile;
    }

    auto blocks = AllocateDataBlocks();
    std::size_t offset = ALIGNMENT_DATA_BYTE_OFFSET;
    ReturnStatus status = Status::kOk;
    // Each block starts where the previous one ended: a VGA block of 10 readings takes 44 bytes,
    // so the attenuator block is read at 384 + 44 = 428.
    for (std::size_t i = 0; i < blocks.size() && i < sizes.size() && status == 0; ++i) {
        status = blocks[i]->ReadData(in, offset);
        if (status == Status::kFailedToReadFile || in.Failed()) return Status::kFailedToReadFile;
        // A size entry that disagrees with its block's contents makes every later offset a guess.
        if (status == 0 && blocks[i]->GetByteSizeOfBlockInFile() != sizes[i]) return Status::kFailedToReadFile;
        offset += static_cast<std::size_t>(sizes[i]);
    }
    // Reached with an error only when a block was readable but not acceptable, such as a gain
    // block whose count is not 2. Read failures have already returned without recording a status.
    if (status != 0) {
        (void)device.SetLastAlignmentStatus(status);
        return status;
    }
    // Stops at the first block that is refused; blocks exported before it stay applied.
    for (auto& block : blocks) {
        if (ReturnStatus s = block->ExportData(targets); s != 0) {
            (void)device.SetLastAlignmentStatus(s);
            return s;
        }
    }

    // The starting answer holds for data saved before warm-up or without the HDR block: the values
    // are in use, but the cache is reported as invalid.
    ReturnStatus result = Status::kInvalidAlignmentCache;
    if (warmedUp && _hdrExpected) {
        auto when = TimeStampToSystemTime(timeStamp);
        (void)device.SetTimeOfLastAlignment(when);
        (void)device.SetLastAlignedTemperature(temperature);
        bool temperatureDue = false;
        bool otherDue = false;
        // The saved time and temperature are handed over first, so that the device can take them
        // into account in its answers.
        const ReturnStatus t = device.IsTemperatureAlignmentNeeded(&temperatureDue);
        (void)device.IsDueForOtherAlignment(&otherDue);
        // Either flag outweighs the query's own status. With neither set that status is returned,
        // so a failed temperature query is not reported as a valid cache.
        result = (temperatureDue || otherDue) ? Status::kInvalidAlignmentCache : t;
    }
    (void)device.SetLastAlignmentStatus(result);
    return result;
}

}  // namespace OXV200_API
