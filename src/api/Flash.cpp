// Flash file system, raw flash and Strongbox entry points: each checks its arguments and hands
// them to one operation of the device object, which brackets the flash work with the USB
// controller's flash mode.

#include <cstdint>
#include <limits>

#include "api/Boundary.h"
#include "oxv/Flash.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunWithDeviceObject;
namespace Status = OXV_API::Status;

// Any value other than the front end's flash selects the main flash.
OXV_API::FlashDeviceType Device(FlashDeviceType device) {
    // Two enumerations share these names: the exported one, which the parameter has, and the one
    // in OXV_API that the device object takes. Comparing and choosing, rather than casting, keeps
    // the two numberings independent. An out-of-range integer from a caller is therefore not
    // refused but ends as SystemFlash.
    return device == MFCFlash ? OXV_API::MFCFlash : OXV_API::SystemFlash;
}

// Bytes of `count` whole pages; false for no page or a count whose bytes do not fit 32 bits.
bool PageBytes(std::uint32_t count, std::uint32_t& bytes) {
    // Dividing the maximum instead of multiplying `count` keeps the test itself from wrapping.
    // With a page of 256 bytes, for example, the largest accepted count would be 4294967295 / 256
    // = 16777215, and 16777216 would be refused because its product wraps to 0. On refusal `bytes`
    // keeps its old value.
    if (count == 0 || count > std::numeric_limits<std::uint32_t>::max() / FLASH_PAGE_SIZE) return false;
    bytes = count * FLASH_PAGE_SIZE;
    return true;
}

}  // namespace

// ---- flash file systems ----

ReturnStatus GetFlashDirectory(FlashDeviceType device, char* text, int capacity) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // This runs only once a device object exists, so a null buffer without one gives 101 and
        // not the parameter error. `capacity` is signed, so zero and negative sizes are stopped
        // here, before the device operation sees them.
        if (text == nullptr || capacity <= 0) return Status::kParameterError;
        return dm.GetFlashDirectory(Device(device), text, capacity);
    });
}

// Going through the general function with SystemFlash fixed gives this call the same checks, in
// the same order, and the same statuses. The other FactoryCal functions follow this pattern.
ReturnStatus GetFactoryCalFlashDirectory(char* text, int capacity) { return GetFlashDirectory(SystemFlash, text, capacity); }
OXV_FORWARDER(GetFactoryCalFlashDirectory, GetFlashDirectory)

ReturnStatus TestFlash(FlashDeviceType device, int test) {
    // `test` is passed on without a range check, and the device operation's status is returned as
    // it is. With a single return the lambda can deduce its type; the bodies that also return a
    // Status constant name ReturnStatus explicitly.
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.TestFlash(Device(device), test); });
}

ReturnStatus TestFactoryCalFlash(int test) { return TestFlash(SystemFlash, test); }
OXV_FORWARDER(TestFactoryCalFlash, TestFlash)

ReturnStatus MountFlash(FlashDeviceType device, bool format) {
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.MountFlash(Device(device), format); });
}

ReturnStatus MountFactoryCalFlash(bool format) { return MountFlash(SystemFlash, format); }
OXV_FORWARDER(MountFactoryCalFlash, MountFlash)

ReturnStatus AddFlashFile(FlashDeviceType device, const wchar_t* path, const char* name, bool persist) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // Only null is refused here. Empty strings pass this test and are left to the device
        // operation.
        if (OXV_API::AnyNull(path, name)) return Status::kParameterError;
        return dm.AddFlashFile(Device(device), path, name, persist);
    });
}

ReturnStatus AddFactoryCalFlashFile(const wchar_t* path, const char* name, bool persist) {
    return AddFlashFile(SystemFlash, path, name, persist);
}
OXV_FORWARDER(AddFactoryCalFlashFile, AddFlashFile)

ReturnStatus RetrieveFlashFile(FlashDeviceType device, const wchar_t* path, const char* name) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (OXV_API::AnyNull(path, name)) return Status::kParameterError;
        return dm.RetrieveFlashFile(Device(device), path, name);
    });
}

ReturnStatus RetrieveFactoryCalFlashFile(const wchar_t* path, const char* name) {
    return RetrieveFlashFile(SystemFlash, path, name);
}
OXV_FORWARDER(RetrieveFactoryCalFlashFile, RetrieveFlashFile)

ReturnStatus RetrievePathToFlashFile(FlashDeviceType device, wchar_t* path, int capacity, const char* name) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // Here `path` is a buffer to be filled, not an input as in RetrieveFlashFile, so it needs
        // a positive capacity as well as a non-null pointer.
        if (OXV_API::AnyNull(path, name) || capacity <= 0) return Status::kParameterError;
        return dm.RetrievePathToFlashFile(Device(device), path, capacity, name);
    });
}

ReturnStatus RetrievePathToFactoryCalFlashFile(wchar_t* path, int capacity, const char* name) {
    return RetrievePathToFlashFile(SystemFlash, path, capacity, name);
}
OXV_FORWARDER(RetrievePathToFactoryCalFlashFile, RetrievePathToFlashFile)

ReturnStatus DeleteFlashFile(FlashDeviceType device, const char* name) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (name == nullptr) return Status::kParameterError;
        return dm.DeleteFlashFile(Device(device), name);
    });
}

ReturnStatus DeleteFactoryCalFlashFile(const char* name) { return DeleteFlashFile(SystemFlash, name); }
OXV_FORWARDER(DeleteFactoryCalFlashFile, DeleteFlashFile)

ReturnStatus ExistFlashFile(FlashDeviceType device, const char* name, bool* exists) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // The answer travels through `exists` and the return value carries only the status. When
        // the call ends at this check or for want of a device object, `*exists` is not written, so
        // callers must look at the status first.
        if (OXV_API::AnyNull(name, exists)) return Status::kParameterError;
        return dm.ExistFlashFile(Device(device), name, exists);
    });
}

ReturnStatus ExistFactoryCalFlashFile(const char* name, bool* exists) { return ExistFlashFile(SystemFlash, name, exists); }
OXV_FORWARDER(ExistFactoryCalFlashFile, ExistFlashFile)

// ---- raw flash ----

ReturnStatus FlashGetSize(FlashDeviceType device, std::uint32_t* bytes) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (bytes == nullptr) return Status::kParameterError;
        return dm.FlashGetSize(Device(device), bytes);
    });
}

ReturnStatus FlashGetPageSize(FlashDeviceType device, std::uint32_t* bytes) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (bytes == nullptr) return Status::kParameterError;
        return dm.FlashGetPageSize(Device(device), bytes);
    });
}

ReturnStatus FlashGetSubSectorSize(FlashDeviceType device, std::uint32_t* bytes) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (bytes == nullptr) return Status::kParameterError;
        return dm.FlashGetSubSectorSize(Device(device), bytes);
    });
}

ReturnStatus GetFlashUnprotectedRegionStartPage(FlashDeviceType device, std::uint32_t* page) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (page == nullptr) return Status::kParameterError;
        return dm.GetFlashUnprotectedRegionStartPage(Device(device), page);
    });
}

ReturnStatus FlashSetOverrideProtectedRegion(FlashDeviceType device, bool allow) {
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.FlashSetOverrideProtectedRegion(Device(device), allow); });
}

ReturnStatus FlashGetOverrideProtectedRegion(FlashDeviceType device, bool* allowed) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (allowed == nullptr) return Status::kParameterError;
        return dm.FlashGetOverrideProtectedRegion(Device(device), allowed);
    });
}

ReturnStatus FlashReadPage(FlashDeviceType device, std::uint32_t page, char* data) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // No capacity accompanies `data`, so its size cannot be checked here: the caller must
        // provide room for a whole page. The page number also goes on unchecked.
        if (data == nullptr) return Status::kParameterError;
        return dm.FlashReadPage(Device(device), page, data);
    });
}

ReturnStatus FlashReadPages(FlashDeviceType device, std::uint32_t firstPage, char* data, std::uint32_t count) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        std::uint32_t bytes = 0;
        // Callers count in pages but the device operation takes bytes, so PageBytes both validates
        // and converts: 3 pages of 256 bytes would become 768. A count of 0 is an error, not an
        // empty success. The buffer must hold all `count` pages.
        if (data == nullptr || !PageBytes(count, bytes)) return Status::kParameterError;
        return dm.FlashReadPages(Device(device), firstPage, data, bytes);
    });
}

// The device object's write operations take a non-const buffer but only read it.
ReturnStatus FlashWritePage(FlashDeviceType device, std::uint32_t page, const char* data) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (data == nullptr) return Status::kParameterError;
        // The cast is valid only as long as the device operation does not write through the
        // pointer; changing a caller's const object would be undefined behaviour.
        return dm.FlashWritePage(Device(device), page, const_cast<char*>(data));
    });
}

ReturnStatus FlashWritePages(FlashDeviceType device, std::uint32_t firstPage, const char* data, std::uint32_t count) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        std::uint32_t bytes = 0;
        // `bytes` is set only when PageBytes succeeds, so the call below is reached with a
        // non-zero length that is a whole number of pages and did not wrap.
        if (data == nullptr || !PageBytes(count, bytes)) return Status::kParameterError;
        return dm.FlashWritePages(Device(device), firstPage, const_cast<char*>(data), bytes);
    });
}

ReturnStatus FlashEraseSubSector(FlashDeviceType device, std::uint32_t subSector) {
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.FlashEraseSubSector(Device(device), subSector); });
}

ReturnStatus FlashEraseSubSectorRange(FlashDeviceType device, std::uint32_t first, std::uint32_t last) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // the whole 32-bit range has no count in 32 bits; the flash refuses it anyway
        if (last < first || last - first == std::numeric_limits<std::uint32_t>::max()) return Status::kParameterError;
        // Both ends are included, while the device operation takes a first sub-sector and a count:
        // 5 to 7 gives 7 - 5 + 1 = 3, and 5 to 5 gives 1. The check above keeps the subtraction
        // from wrapping and the sum from becoming 0.
        return dm.FlashEraseSubSectorRange(Device(device), first, last - first + 1);
    });
}

ReturnStatus FlashEraseDevice(FlashDeviceType device) {
    // There is no argument to refuse: a `device` value other than MFCFlash makes this act on
    // SystemFlash.
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.FlashEraseDevice(Device(device)); });
}

// ---- Strongbox ----

ReturnStatus UpdateStrongbox(const char* data, std::uint32_t length) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // A null pointer is refused even when `length` is 0; a zero length with a valid pointer
        // goes on to the device operation.
        if (data == nullptr) return Status::kParameterError;
        return dm.UpdateStrongbox(data, length);
    });
}

ReturnStatus ReadStrongbox(char* data, std::uint32_t* length) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // Nothing is stored in `*length` here, so the device operation receives it with whatever
        // value the caller left there.
        if (OXV_API::AnyNull(data, length)) return Status::kParameterError;
        return dm.ReadStrongbox(data, length);
    });
}

ReturnStatus UpdateStrongboxTimestamp(std::uint64_t timestamp) {
    // Every 64-bit value is passed on, 0 included; no unit or range is imposed here.
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.UpdateStrongboxTimestamp(timestamp); });
}

ReturnStatus ReadStrongboxTimestamp(std::uint64_t* timestamp) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (timestamp == nullptr) return Status::kParameterError;
        return dm.ReadStrongboxTimestamp(timestamp);
    });
}

ReturnStatus ClearStrongbox(void) {
    // Without arguments to check, the existence of the device object is the only condition tested
    // before the call.
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.ClearStrongbox(); });
}
