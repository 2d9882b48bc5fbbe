// Product-information and calibration-config block entry points: ungated, through the device
// object (which brackets the block access with the controller's flash mode).

#include <string>

#include "api/Boundary.h"
#include "oxv/Firmware.h"

namespace {

using OXV_API::cDataManager;
using OXV_API::RunWithDeviceObject;
namespace Status = OXV_API::Status;

// The range test relies on ProductInfoFamily being the lowest enumerator and ProductInfoOptions
// the highest. A field added after the last one is refused by both string entry points until this
// bound is moved.
bool ValidField(ProductInfoType field) { return field >= ProductInfoFamily && field <= ProductInfoOptions; }

}  // namespace

ReturnStatus FlashEraseCalProductInfoData(int block) {
    // The block number is not tested here, nor in the two copy functions below; the device
    // object's status answers for it.
    return RunWithDeviceObject([&](cDataManager& dm) { return dm.EraseCalProductInfoData(block); });
}

ReturnStatus CopyCalProductInfoDataFromFlashToFile(int block, const char* path) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (path == nullptr) return Status::kParameterError;
        return dm.CopyCalProductInfoDataFromFlashToFile(block, path);
    });
}

ReturnStatus CopyCalProductInfoDataFromFileToFlash(int block, const char* path) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (path == nullptr) return Status::kParameterError;
        return dm.CopyCalProductInfoDataFromFileToFlash(block, path);
    });
}

ReturnStatus SetFlashProductInfoData(const char* family, const char* product, const char* serialNumber,
                                     const char* options) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // All four texts are required, so null cannot be used to mean "leave this one as it is".
        // To write one field alone, use SetFlashProductInfoString.
        if (OXV_API::AnyNull(family, product, serialNumber, options)) return Status::kParameterError;
        // the device operation takes writable texts; it gets copies
        std::string texts[4] = {family, product, serialNumber, options};
        // The copies last until this call has returned. Anything the operation writes into them is
        // lost and does not reach the caller's texts.
        return dm.SetFlashProductInfoData(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data());
    });
}

ReturnStatus GetFlashProductInfoData(char* family, char* product, char* serialNumber, char* options, int capacity) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // One capacity serves all four buffers, so it must not exceed the smallest of them: with
        // buffers of 64 and 32 characters, pass 32.
        if (OXV_API::AnyNull(family, product, serialNumber, options) || capacity <= 0) return Status::kParameterError;
        return dm.GetFlashProductInfoData(family, product, serialNumber, options, capacity);
    });
}

ReturnStatus SetFlashProductInfoString(ProductInfoType field, const char* text) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        // Null has to be refused before the string copy below, because building a std::string from
        // a null pointer is undefined.
        if (text == nullptr || !ValidField(field)) return Status::kParameterError;
        std::string copy(text);
        // The cast carries the number over unchanged, so the exported enumeration and the OXVBlock
        // one must keep equal values for the same field.
        return dm.SetFlashProductInfoString(static_cast<OXVBlock::ProductInfoType>(field), copy.data());
    });
}

ReturnStatus GetFlashProductInfoString(ProductInfoType field, char* text, int capacity) {
    return RunWithDeviceObject([&](cDataManager& dm) -> ReturnStatus {
        if (text == nullptr || capacity <= 0 || !ValidField(field)) return Status::kParameterError;
        // The same cast applies when reading, so a mismatch between the two enumerations would
        // fetch a different field from the one asked for.
        return dm.GetFlashProductInfoString(static_cast<OXVBlock::ProductInfoType>(field), text, capacity);
    });
}
