// The device object's factory operations: product information, calibration-config block
// copies, the front end's serial number, the flash file systems, raw flash, the Strongbox and
// the controller's firmware download.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "usb/ExchangeWatch.h"
#include "interfaces/CalibrationBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"

namespace OXV_API {

namespace {

// The product information block is four 256-byte fields back to back, 1024 bytes in all: model at
// offset 0, product at 256, serial at 512, options at 768. The reader and the writer both compute
// these offsets from the same constants, so changing the width or the order makes blocks already
// stored in flash unreadable.
constexpr int kFieldBytes = 256;
constexpr int kFieldCount = 4;
constexpr int kProductInfoBytes = kFieldBytes * kFieldCount;
constexpr int kStringFieldRead = 1000;  // what GetFlashProductInfoString reads per field
// The file-to-flash copy narrows the byte count to int for CalConfigWrite, so this limit has to
// stay within the range of int.
constexpr std::size_t kMaxBlockFileBytes = 10000000;
constexpr ReturnStatus kMfcNotPresent = 4200;
constexpr ReturnStatus kReadFailed = 3013;  // "Failed to read file"
// Listed in field order, because the reader picks them with the same index it uses for the output
// buffers.
constexpr const char* kProductInfoDefaults[kFieldCount] = {"oxv2xx", "noProduct", "noSerial", "noOption"};

// Runs `op` between the controller's flash mode and run mode.
template <typename Op>
ReturnStatus InFlashMode(cUSBController& usb, Op&& op) {
    // If this change fails, `op` never runs and run mode is not requested either. A caller that
    // gets this status knows its flash work was not started.
    if (!usb.ChangeControllerMode(FlashMode)) return Status::kChangingToFlashMode;
    const ReturnStatus status = op();
    // Run mode is requested whether or not `op` succeeded, so a failed flash operation does not
    // leave the controller in flash mode. When this change fails too, its status replaces the one
    // from `op`, and the caller no longer sees what the operation itself returned.
    if (!usb.ChangeControllerMode(RunMode)) return Status::kChangingToRunMode;
    return status;
}

// At most `len` - 1 characters of `text` (which ends at its first zero or after `available`
// bytes), terminated.
void CopyCut(char* out, int len, const char* text, std::size_t available) {
    // strlen runs before `available` is applied, so `text` needs a terminating zero even when
    // `available` is smaller. `len` must be at least 1, because a `len` of 0 would turn `len - 1`
    // into a huge unsigned number. With len 8, a 12-character text and 256 available bytes, n is 7
    // and the zero lands in out[7].
    const std::size_t n = std::min({std::strlen(text) < available ? std::strlen(text) : available,
                                    static_cast<std::size_t>(len - 1)});
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The upper bound is inclusive: kLastBlock itself is a usable block number.
bool ValidBlock(int block) { return block >= 0 && block <= OXVBlock::kLastBlock; }

}  // namespace

// ---- selection ----

FlashDevice* cDataManager::SelectedFlash(FlashDeviceType device, ReturnStatus& missing) const {
    // Anything other than MFCFlash selects the system flash, so an unexpected enum value lands
    // there too. `missing` is filled in even when the device exists; callers must test the
    // returned pointer and use `missing` only when that is null.
    FlashDevice* flash = device == MFCFlash ? _mfcFlash.get() : _systemFlash.get();
    missing = device == MFCFlash ? kMfcNotPresent : Status::kNotSupported;
    return flash;
}

FlashFileSystem* cDataManager::SelectedFileSystem(FlashDeviceType device, ReturnStatus& missing) const {
    // Same contract as SelectedFlash. The file system and the raw device are held separately, so
    // one of them being installed says nothing about the other.
    FlashFileSystem* fs = device == MFCFlash ? _mfcFileSystem.get() : _systemFileSystem.get();
    missing = device == MFCFlash ? kMfcNotPresent : Status::kNotSupported;
    return fs;
}

// Takes ownership of all five objects. A null argument is allowed and leaves that part out: later
// calls for it then answer with the status the selectors supply, or with kNotSupported for the
// Strongbox.
void cDataManager::InstallFlashStorage(std::unique_ptr<FlashDevice> systemFlash,
                                       std::unique_ptr<FlashFileSystem> systemFileSystem,
                                       std::unique_ptr<FlashDevice> mfcFlash,
                                       std::unique_ptr<FlashFileSystem> mfcFileSystem,
                                       std::unique_ptr<Strongbox> strongbox) {
    // users of a flash device go before the device
    _strongbox.reset();
    _systemFileSystem.reset();
    _mfcFileSystem.reset();
    // Assigning destroys the previous device, which is why the Strongbox and both file systems
    // were released first. The new users are moved in only after the new devices are in place.
    _systemFlash = std::move(systemFlash);
    _mfcFlash = std::move(mfcFlash);
    _systemFileSystem = std::move(systemFileSystem);
    _mfcFileSystem = std::move(mfcFileSystem);
    _strongbox = std::move(strongbox);
}

// ---- product information ----

ReturnStatus cDataManager::SetFlashProductInfoData(char* model, char* product, char* serial, char* options) {
    // All four fields are required, since the block is written as a whole. To change a single
    // field, use SetFlashProductInfoString, which reads the other three first.
    if (model == nullptr || product == nullptr || serial == nullptr || options == nullptr) {
        return Status::kParameterError;
    }
    std::array<unsigned char, kProductInfoBytes> block{};
    const char* fields[kFieldCount] = {model, product, serial, options};
    for (int i = 0; i < kFieldCount; ++i) {
        // At most 255 characters are taken, so the last byte of each field stays zero and the
        // stored text is always terminated. A 300-character serial is cut to 255 characters at
        // offsets 512 to 766, and offset 767 keeps its zero.
        const std::size_t n = strnlen(fields[i], kFieldBytes - 1);
        std::memcpy(block.data() + i * kFieldBytes, fields[i], n);  // the rest of the field stays zero
    }
    return _usb->CalConfigWrite(OXVBlock::kProductInformation, kProductInfoBytes, block.data());
}

// `len` applies to each of the four buffers, so every one of them must hold at least `len` bytes.
// Once the arguments pass the check, all four are terminated on every path, including failures.
ReturnStatus cDataManager::GetFlashProductInfoData(char* model, char* product, char* serial, char* options, int len) {
    if (model == nullptr || product == nullptr || serial == nullptr || options == nullptr || len <= 0) {
        return Status::kParameterError;
    }
    char* outs[kFieldCount] = {model, product, serial, options};
    int length = 0;
    unsigned char* raw = nullptr;
    const ReturnStatus status = _usb->CalConfigRead(OXVBlock::kProductInformation, &length, &raw);
    // The buffer from CalConfigRead is owned from here on, so each return below frees it, also
    // when the read failed but still handed back memory.
    const std::unique_ptr<unsigned char[]> data(raw);
    // Set for any attempted read, whatever its status. It records that the block was asked for,
    // not that the fields are good.
    _productInfoRead = true;
    // A CRC error still delivers the stored text, but the status is passed on, so the caller can
    // show the fields and know they are doubtful.
    if (status == Status::kOk || status == Status::kCrcError) {
        // A missing buffer or a negative length counts as zero bytes, which makes all four fields
        // come out empty.
        const std::size_t have = data ? static_cast<std::size_t>(std::max(length, 0)) : 0;
        for (int i = 0; i < kFieldCount; ++i) {
            const std::size_t start = static_cast<std::size_t>(i) * kFieldBytes;
            // a short block leaves its missing fields empty
            const std::size_t available = have > start ? std::min<std::size_t>(have - start, kFieldBytes) : 0;
            // One byte more than the data, preset to zero, gives CopyCut its terminator even when
            // all 256 stored bytes are in use. For a block of 600 bytes, model and product get 256
            // bytes each, serial gets 600 - 512 = 88, and options gets none and ends up empty.
            std::vector<char> field(available + 1, '\0');
            if (available > 0) std::memcpy(field.data(), data.get() + start, available);
            CopyCut(outs[i], len, field.data(), available);
        }
        return status;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        // A header that cannot be read is treated as a block never written: the defaults are
        // handed out and the status becomes kOk below. Any other failure gives empty strings and
        // keeps its own status.
        if (status == Status::kCalConfigHeaderRead) {
            CopyCut(outs[i], len, kProductInfoDefaults[i], kFieldBytes);
        } else {
            outs[i][0] = '\0';
        }
    }
    return status == Status::kCalConfigHeaderRead ? Status::kOk : status;
}

ReturnStatus cDataManager::SetFlashProductInfoString(OXVBlock::ProductInfoType type, char* text) {
    // `type` is used directly as the field index, so its values have to follow the field order 0
    // to 3: model, product, serial, options.
    if (type < 0 || type >= kFieldCount || text == nullptr) {
        return Status::kParameterError;
    }
    std::array<std::array<char, kFieldBytes>, kFieldCount> fields{};
    // A missing block contributes the defaults. A read that failed (an exchange without a good
    // reply, a block whose CRC does not check) says nothing true of the other three fields:
    // writing them back would replace the stored ones with blanks or defaults, so nothing is
    // written and the read's failure is the answer.
    const ExchangeFailureWatch exchanges;
    const ReturnStatus read =
        GetFlashProductInfoData(fields[0].data(), fields[1].data(), fields[2].data(), fields[3].data(), kFieldBytes);
    if (read != Status::kOk) return read;
    // (a header read without a good reply reads as an absent block, which gives the defaults)
    if (exchanges.Failed()) return Status::kCalConfigHeaderRead;
    // The new text is cut to 255 characters, the most a stored field can hold with its zero. The
    // other three fields go back as they were read.
    CopyCut(fields[static_cast<std::size_t>(type)].data(), kFieldBytes, text, kFieldBytes - 1);
    return SetFlashProductInfoData(fields[0].data(), fields[1].data(), fields[2].data(), fields[3].data());
}

ReturnStatus cDataManager::GetFlashProductInfoString(OXVBlock::ProductInfoType type, char* out, int len) {
    if (out == nullptr || len <= 0) {
        return Status::kParameterError;
    }
    // Each buffer is wider than the 256 bytes a field can hold, so nothing is cut while reading.
    // Only the caller's `len` shortens the result.
    std::array<std::array<char, kStringFieldRead>, kFieldCount> fields{};
    const ReturnStatus status = GetFlashProductInfoData(fields[0].data(), fields[1].data(), fields[2].data(),
                                                        fields[3].data(), kStringFieldRead);
    if (status != Status::kOk) return status;
    // Checked after the read, so with a bad `type` a failed read is reported first, and the read
    // has already marked the product information as read.
    if (type < 0 || type >= kFieldCount) return Status::kParameterError;
    CopyCut(out, len, fields[static_cast<std::size_t>(type)].data(), kStringFieldRead);
    return Status::kOk;
}

ReturnStatus cDataManager::EraseCalProductInfoData(int block) {
    if (!ValidBlock(block)) return Status::kParameterError;
    // The erase needs the bracket here, while the CalConfigRead and CalConfigWrite calls in these
    // operations are made without one. EraseBlockData answers only with a bool, which is turned
    // into a status inside the lambda so that InFlashMode can pass it on.
    return InFlashMode(*_usb, [&] {
        return _usb->EraseBlockData(block) ? Status::kOk : Status::kCalConfigErase;
    });
}

ReturnStatus cDataManager::CopyCalProductInfoDataFromFlashToFile(int block, const char* path) {
    if (path == nullptr || !ValidBlock(block)) return Status::kParameterError;
    int length = 0;
    unsigned char* raw = nullptr;
    // A block that reads well but holds no bytes returns the read's status and creates no file, so
    // kOk alone does not prove that the file exists.
    const ReturnStatus status = _usb->CalConfigRead(block, &length, &raw);
    const std::unique_ptr<unsigned char[]> data(raw);
    // Only a block read to its end replaces the file (a CRC error still says which bytes are
    // stored); a failed read leaves the file as it was.
    if ((status != Status::kOk && status != Status::kCrcError) || !data || length <= 0) return status;
    // Replaced whole: a link at the path is replaced, never written through.
    if (DSPL::ReplaceFileContents(path, data.get(), static_cast<std::size_t>(length)) != DSPL::ReplaceFileResult::kOk) {
        return Status::kOpeningFile;
    }
    // May still be kCrcError although the file has been written: the copy is complete, but the
    // stored data did not check. A file that could not be replaced is reported as kOpeningFile
    // instead, which hides a CRC error.
    return status;
}

ReturnStatus cDataManager::CopyCalProductInfoDataFromFileToFlash(int block, const char* path) {
    // Both arguments are checked before the file is opened, and the file is read completely before
    // the controller is contacted, so a file problem leaves the stored block alone.
    if (path == nullptr || !ValidBlock(block)) return Status::kParameterError;
    // A regular file only: a FIFO or a device would block or never end.
    std::vector<unsigned char> bytes;
    switch (DSPL::ReadRegularFile(path, kMaxBlockFileBytes, bytes)) {
        case DSPL::ReadFileResult::kOk: break;
        case DSPL::ReadFileResult::kCannotOpen: return Status::kOpeningFile;
        case DSPL::ReadFileResult::kTooLarge: return Status::kCalConfigFileSize;
        case DSPL::ReadFileResult::kReadFailed: return kReadFailed;
    }
    // An empty file gets the same status as one that is too large, and nothing is written.
    if (bytes.empty()) return Status::kCalConfigFileSize;
    return _usb->CalConfigWrite(block, static_cast<int>(bytes.size()), bytes.data());
}

// ---- front end's serial number ----

ReturnStatus cDataManager::SetMFCSerialNumber(std::string serial) {
    // Presence is asked first, because the board revision means something only when a front end is
    // there. Without one the setter reports an error, while the getter below answers kOk with an
    // empty string.
    if (!_rf->QueryMfcHwPresent()) return kMfcNotPresent;
    // Success is reported without storing anything. On such a board, setting "A1" returns kOk and
    // reading back gives "not supported".
    if (_rf->GetMFCBoardRevision() == 0) return Status::kOk;  // the first boards keep none
    return _usb->SetMFCSerialNumber(serial);
}

ReturnStatus cDataManager::GetMFCSerialNumber(std::string& serial) {
    if (!_rf->QueryMfcHwPresent()) {
        serial.clear();
        return Status::kOk;
    }
    if (_rf->GetMFCBoardRevision() == 0) {
        // This is ordinary text returned with kOk, so callers that parse or compare serial numbers
        // have to expect it.
        serial = "not supported";
        return Status::kOk;
    }
    return _usb->GetMFCSerialNumber(serial);
}

// ---- flash file systems ----

ReturnStatus cDataManager::AddFlashFile(FlashDeviceType device, const wchar_t* path, const char* name, bool persist) {
    if (path == nullptr || name == nullptr) return Status::kParameterError;
    // This start value is never returned: the selector overwrites it before it is looked at. The
    // same pattern repeats in the operations below: check the arguments, select, then do the flash
    // work in one bracket. Bad arguments or a missing device therefore cause no mode change.
    ReturnStatus missing = 0;
    FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return fs->AddFile(path, name, persist); });
}

ReturnStatus cDataManager::AddFlashFileFromMemory(FlashDeviceType device, const unsigned char* data, std::uint32_t size,
                                                  const char* name, bool persist) {
    // Only null pointers are refused here; a size of 0 with a valid pointer goes on to the file
    // system.
    if (data == nullptr || name == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    return InFlashMode(*_usb, [&] {
        return fs->AddFileFromMemoryBuffer(reinterpret_cast<const char*>(data), size, name, persist);
    });
}

ReturnStatus cDataManager::RetrieveFlashFile(FlashDeviceType device, const wchar_t* path, const char* name) {
    if (path == nullptr || name == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return fs->RetrieveFile(path, name); });
}

ReturnStatus cDataManager::RetrievePathToFlashFile(FlashDeviceType device, wchar_t* path, int capacity,
                                                   const char* name) {
    if (path == nullptr || name == nullptr || capacity <= 0) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return fs->RetrievePathToFlashFile(path, capacity, name); });
}

ReturnStatus cDataManager::DeleteFlashFile(FlashDeviceType device, const char* name) {
    if (name == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return fs->RemoveFile(name, true); });
}

ReturnStatus cDataManager::ExistFlashFile(FlashDeviceType device, const char* name, bool* exists) {
    if (name == nullptr || exists == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    // Two answers come back: the status says whether the lookup worked, and `*exists` is to be
    // read only when it did.
    return InFlashMode(*_usb, [&] { return fs->ExistFile(name, exists); });
}

ReturnStatus cDataManager::GetFlashDirectory(FlashDeviceType device, char* out, int len) {
    if (out == nullptr || len <= 0) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return fs->GetFileList(out, static_cast<unsigned>(len)); });
}

// ---- raw flash ----

ReturnStatus cDataManager::GetFlashFileSystemCapacity(FlashDeviceType device, std::uint64_t* bytes) {
    // Worked out from the file system's page count without changing the controller's mode. The
    // count is widened to 64 bits before the multiplication, so a large device cannot overflow 32
    // bits.
    if (bytes == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    const FlashFileSystem* fs = SelectedFileSystem(device, missing);
    if (fs == nullptr) return missing;
    *bytes = std::uint64_t{fs->DataPages()} * FlashFileSystem::kPageSize;
    return Status::kOk;
}

ReturnStatus cDataManager::FlashGetSize(FlashDeviceType device, std::uint32_t* bytes) {
    if (bytes == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    const FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    // Preset so that a failed query hands back 0 rather than an undefined number, unless the
    // device itself wrote one. The value is stored in either case, so the caller must check the
    // status.
    unsigned size = 0;
    const ReturnStatus status = flash->GetFlashSize(&size);
    *bytes = size;
    return status;
}

ReturnStatus cDataManager::FlashGetPageSize(FlashDeviceType device, std::uint32_t* bytes) {
    if (bytes == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    // The size is one constant for both devices. The selection is made only to report a device
    // that is not installed.
    if (SelectedFlash(device, missing) == nullptr) return missing;
    *bytes = FlashDevice::kPageSize;
    return Status::kOk;
}

ReturnStatus cDataManager::FlashGetSubSectorSize(FlashDeviceType device, std::uint32_t* bytes) {
    if (bytes == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    if (SelectedFlash(device, missing) == nullptr) return missing;
    *bytes = FlashDevice::kSubSectorSize;
    return Status::kOk;
}

// Pages from this number on are the unprotected ones, which is where raw writes can go without the
// override below.
ReturnStatus cDataManager::GetFlashUnprotectedRegionStartPage(FlashDeviceType device, std::uint32_t* page) {
    if (page == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    const FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    *page = flash->UnprotectedStartPage();
    return Status::kOk;
}

// The override belongs to the selected device object, so it is set separately for system and MFC
// flash, and no mode change is involved. As a parameter name `override` is legal; C++ gives the
// word a meaning only in member function and class declarations.
ReturnStatus cDataManager::FlashSetOverrideProtectedRegion(FlashDeviceType device, bool override) {
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    return flash == nullptr ? missing : flash->SetOverrideProtectedRegion(override);
}

ReturnStatus cDataManager::FlashGetOverrideProtectedRegion(FlashDeviceType device, bool* override) {
    if (override == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    const FlashDevice* flash = SelectedFlash(device, missing);
    return flash == nullptr ? missing : flash->GetOverrideProtectedRegion(override);
}

ReturnStatus cDataManager::FlashEraseDevice(FlashDeviceType device) {
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return flash->EraseDevice(); });
}

// No length travels with `out`, so the buffer must hold a whole page; FlashGetPageSize gives the
// number of bytes.
ReturnStatus cDataManager::FlashReadPage(FlashDeviceType device, std::uint32_t page, char* out) {
    if (out == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return flash->ReadFlashPage(page, out); });
}

// The whole run shares one bracket. Reading 16 pages one by one through FlashReadPage changes the
// controller's mode 32 times, while this does it twice.
ReturnStatus cDataManager::FlashReadPages(FlashDeviceType device, std::uint32_t page, char* out, std::uint32_t bytes) {
    if (out == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return flash->ReadFlashPages(page, out, bytes); });
}

ReturnStatus cDataManager::FlashWritePage(FlashDeviceType device, std::uint32_t page, char* in) {
    if (in == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return flash->WriteFlashPage(page, in); });
}

// Like FlashReadPages, this pays for two mode changes however long the data is, so it suits larger
// writes better than repeated FlashWritePage calls.
ReturnStatus cDataManager::FlashWritePages(FlashDeviceType device, std::uint32_t page, char* in, std::uint32_t bytes) {
    if (in == nullptr) return Status::kParameterError;
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return flash->WriteFlashPages(page, in, bytes); });
}

// Takes a sub-sector number, not a page or byte address. FlashGetSubSectorSize and
// FlashGetPageSize give the sizes needed to convert.
ReturnStatus cDataManager::FlashEraseSubSector(FlashDeviceType device, std::uint32_t subSector) {
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return flash->EraseSubSector(subSector); });
}

// `count` is a number of sub-sectors, not the last one: first 4 with count 3 means 4, 5 and 6.
ReturnStatus cDataManager::FlashEraseSubSectorRange(FlashDeviceType device, std::uint32_t first, std::uint32_t count) {
    ReturnStatus missing = 0;
    FlashDevice* flash = SelectedFlash(device, missing);
    if (flash == nullptr) return missing;
    return InFlashMode(*_usb, [&] { return flash->EraseSubSectorRange(first, count); });
}

// ---- Strongbox (it brackets its own flash work) ----

ReturnStatus cDataManager::UpdateStrongbox(const char* data, std::uint32_t length) {
    // Simulation is refused even when a Strongbox is installed, and each Strongbox operation below
    // applies the same gate before looking at its arguments.
    if (_simulation || !_strongbox) return Status::kNotSupported;
    return _strongbox->UpdateBlob(data, length);
}

ReturnStatus cDataManager::ReadStrongbox(char* out, std::uint32_t* length) {
    if (_simulation || !_strongbox) return Status::kNotSupported;
    if (length == nullptr) return Status::kParameterError;
    // `*length` goes in as the caller's value and comes out as ReadBlob left it, also when the
    // read fails. The caller has to set it before every call and should not reuse the returned
    // value as a buffer size.
    unsigned n = *length;
    const ReturnStatus status = _strongbox->ReadBlob(out, &n);
    *length = n;
    return status;
}

ReturnStatus cDataManager::UpdateStrongboxTimestamp(std::uint64_t value) {
    if (_simulation || !_strongbox) return Status::kNotSupported;
    return _strongbox->UpdateTimestamp(value);
}

ReturnStatus cDataManager::ReadStrongboxTimestamp(std::uint64_t* value) {
    if (_simulation || !_strongbox) return Status::kNotSupported;
    return _strongbox->ReadTimestamp(value);
}

ReturnStatus cDataManager::ClearStrongbox() {
    if (_simulation || !_strongbox) return Status::kNotSupported;
    return _strongbox->Clear();
}

// ---- engineering ----

ReturnStatus cDataManager::DownloadFW(char* file, char* resultText) {
    // `resultText` must have room for 100 bytes, since no length is passed and up to 99 characters
    // and a zero are copied into it.
    if (file == nullptr || resultText == nullptr) return Status::kParameterError;
    static constexpr char kInitial[] = "Error - DataManager";
    char text[100];
    // The known text marks the buffer as untouched: if it is still there after the call, no
    // download wrote a result. sizeof counts the terminator, so 20 bytes are copied for the 19
    // characters and strcmp below can compare the two.
    std::memcpy(text, kInitial, sizeof kInitial);
    const ReturnStatus status = _usb->DownloadFW(file, text);
    // the caller's text changes only when a download was attempted (the controller wrote one)
    if (std::strcmp(text, kInitial) != 0) {
        CopyCut(resultText, 100, text, sizeof text);
    }
    return status;
}

// The device argument is ignored; what runs depends on `test` alone. The calibration object is
// fetched after flash mode has been entered, so a missing one is reported only after both mode
// changes.
ReturnStatus cDataManager::TestFlash(FlashDeviceType, int test) {
    // The factory flash tests, with the calibration operations the calibration entry points
    // reach (gate and argument checks are the caller's, who is connected to get here).
    return InFlashMode(*_usb, [&]() -> ReturnStatus {
        CalibrationBase* calibration = getCalibration();
        switch (test) {
            case 100:
                if (calibration == nullptr) return Status::kNotSupported;
                return calibration->CalGP_MFC_CSOWriteCalData("c:/temp/testcso/");
            case 101:
                if (calibration == nullptr) return Status::kNotSupported;
                return calibration->CalGP_MFC_CSOConvertCalData();
            case 102: {
                if (calibration == nullptr) return Status::kNotSupported;
                // The call takes addresses and a count of 1, so these single variables serve as
                // tables with one point each.
                double freq = 4.62e9;
                int level = -2;
                int unused = 0;
                (void)calibration->CalLO1Level_SaveCalData(1, &freq, &level, &unused);
                return Status::kOk;
            }
            case 200: {
                // The engineering directory stands in for the fixed Windows folder.
                std::string report;
                std::string path;
                const ReturnStatus status =
                    ArchiveCalibrationFiles((DSPL::EngineeringDir::Get() / "_wendrill").string(), report, &path);
                if (status != Status::kOk) return status;
                // The path itself is dropped; only its length matters. Up to 999 characters pass,
                // which leaves room for a terminator in a 1000-character buffer.
                return path.size() < 1000 ? Status::kOk : Status::kBufferLengthTooSmall;
            }
            // An unknown test number is no error: it enters and leaves flash mode and returns kOk,
            // unless one of the mode changes fails.
            default: return Status::kOk;
        }
    });
}

}  // namespace OXV_API
