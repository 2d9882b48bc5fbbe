/*
 * Moves a constant between memory and two stores: a file, and the instrument block named by
 * _blockId. Both routes go through the virtual FormatWriteBuffer and FormatReadBuffer, so the
 * derived class owns the byte layout and this code handles only paths, status codes and buffer
 * ownership. The public file calls turn their argument into a path and end in the private ReadFile
 * or WriteFile. A derived class has to set _blockId before FlashRead or FlashWrite, because the
 * base starts it at kNoBlock.
 */
#include "oxv100/calibration/CalibConstantBase.h"

#include <cstdio>
#include <iterator>
#include <memory>

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/TextDump.h"
#include "oxv100/HW100.h"
#include "shared/CalibBuffer.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
// Block data and files beyond this cannot be a compact constant (the store's limit).
constexpr std::size_t kMaxFileBytes = 10000000;
}  // namespace

CalibConstantBase::CalibConstantBase(cHW& hw, cUSBControlBase& usb) : _hw(hw), _usb(usb) {}

// The pointer form of dynamic_cast gives null for another hardware model instead of throwing, so
// callers have to test the result.
cHW100* CalibConstantBase::Hw100() const { return dynamic_cast<cHW100*>(&_hw); }

std::string CalibConstantBase::DefaultFilePath(const char* fixedName) {
    return DSPL::EngineeringDir::PathFor(fixedName).string();
}

ReturnStatus CalibConstantBase::FileReadDefault(const char* fixedName) { return ReadFile(DefaultFilePath(fixedName)); }

ReturnStatus CalibConstantBase::FileWriteDefault(const char* fixedName) {
    return WriteFile(DefaultFilePath(fixedName));
}

ReturnStatus CalibConstantBase::FileRead(char* path) {
    if (path == nullptr || *path == '\0') return Status::kParameterError;
    return ReadFile(DSPL::TextFilePath(path));
}

ReturnStatus CalibConstantBase::FileWrite(char* path) {
    if (path == nullptr || *path == '\0') return Status::kParameterError;
    return WriteFile(DSPL::TextFilePath(path));
}

ReturnStatus CalibConstantBase::ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    // Only a file that cannot be opened gets its own status; each other read failure is reported
    // as a format error.
    switch (DSPL::ReadRegularFile(path.c_str(), kMaxFileBytes, bytes)) {
        case DSPL::ReadFileResult::kOk: break;
        case DSPL::ReadFileResult::kCannotOpen: return Status::kOpeningFile;
        default: return Status::kInvalidCalibConstantFileFormat;
    }
    // An empty vector may return a null data pointer, so it is turned away before parsing. The
    // size limit of 10000000 fits a signed 32-bit length.
    if (bytes.empty()) return Status::kInvalidCalibConstantFileFormat;
    return FormatReadBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

ReturnStatus CalibConstantBase::WriteFile(const std::string& path) {
    unsigned char* raw = nullptr;
    std::int32_t length = 0;
    const ReturnStatus status = FormatWriteBuffer(&raw, &length);
    // Ownership is taken before the status is looked at, so the early return also releases the
    // array.
    std::unique_ptr<unsigned char[]> buffer(raw);
    // Nothing is written unless the whole constant is at hand: the old file stays.
    if (status != Status::kOk) return status;
    if (buffer == nullptr || length <= 0) return Status::kMismatchedCalibConstantSize;
    return DSPL::ReplaceFileContents(path, buffer.get(), static_cast<std::size_t>(length)) ==
                   DSPL::ReplaceFileResult::kOk
               ? Status::kOk
               : Status::kOpeningFile;
}

ReturnStatus CalibConstantBase::FlashRead() {
    unsigned char* raw = nullptr;
    int length = 0;
    const ReturnStatus status = _usb.CalConfigRead(_blockId, &length, &raw);
    std::unique_ptr<unsigned char[]> buffer(raw);  // released on every path
    if (status != Status::kOk) return status;
    if (buffer == nullptr) return Status::kInvalidCalibConstantFileFormat;
    return FormatReadBuffer(buffer.get(), length);
}

ReturnStatus CalibConstantBase::FlashWrite() {
    unsigned char* raw = nullptr;
    std::int32_t length = 0;
    const ReturnStatus status = FormatWriteBuffer(&raw, &length);
    std::unique_ptr<unsigned char[]> buffer(raw);
    if (status != Status::kOk) return status;
    if (buffer == nullptr || length <= 0) return Status::kMismatchedCalibConstantSize;
    const ReturnStatus written = _usb.CalConfigWrite(_blockId, length, buffer.get());
    if (written != Status::kOk) return written;
    // The block now matches what is in memory, so the constant counts as valid. WriteFile leaves
    // the flag alone.
    _valid = true;
    return Status::kOk;
}

// Without RF control the revision is unknown and the answer is false. Major and minor are tested
// together: 0.6 gives false, 0.7 gives true, and 1.2 gives true although its minor number is below
// 7.
bool CalibConstantBase::IsWritableForNormCalibConstants() {
    RFControlBase* rf = _hw.GetRFControl();
    if (rf == nullptr) return false;
    const std::uint8_t major = rf->GetFWMajorRev();
    const std::uint8_t minor = rf->GetFWMinorRev();
    return !(major == 0 && minor <= 6);
}

float CalibConstantBase::LinearInterpolation(float x0, float x1, float y0, float y1, float x) {
    // Works in double and rounds to float once at the end, so both overloads follow the same
    // formula.
    return static_cast<float>(LinearInterpolation(static_cast<double>(x0), static_cast<double>(x1),
                                                  static_cast<double>(y0), static_cast<double>(y1),
                                                  static_cast<double>(x)));
}

double CalibConstantBase::LinearInterpolation(double x0, double x1, double y0, double y1, double x) {
    return TwoPointLine(x0, x1, y0, y1, x);
}

}  // namespace OXV100_API
