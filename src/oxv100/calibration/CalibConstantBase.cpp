#include "oxv100/calibration/CalibConstantBase.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "control/HW.h"
#include "control/RFControlBase.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/TextDump.h"
#include "oxv100/HW100.h"
#include "shared/CalibBuffer.h"

namespace OXV100_API {

using namespace OXV_API;

namespace {
// Block data and files beyond this cannot be a compact constant (the store's limit).
constexpr std::streamoff kMaxFileBytes = 10000000;
}  // namespace

CalibConstantBase::CalibConstantBase(cHW& hw, cUSBControlBase& usb) : _hw(hw), _usb(usb) {}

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
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::kOpeningFile;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size <= 0 || size > kMaxFileBytes) return Status::kInvalidCalibConstantFileFormat;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return Status::kInvalidCalibConstantFileFormat;
    return FormatReadBuffer(bytes.data(), static_cast<std::int32_t>(size));
}

ReturnStatus CalibConstantBase::WriteFile(const std::string& path) {
    unsigned char* raw = nullptr;
    std::int32_t length = 0;
    const ReturnStatus status = FormatWriteBuffer(&raw, &length);
    std::unique_ptr<unsigned char[]> buffer(raw);
    if (status != Status::kOk) return status;
    if (buffer == nullptr || length <= 0) return Status::kMismatchedCalibConstantSize;
    // Through a temporary file beside the target: a failed write keeps the file it replaces.
    const std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string temporary = (dir / (target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return Status::kOpeningFile;
    const auto size = static_cast<std::size_t>(length);
    std::size_t written = 0;
    bool ok = true;
    while (written < size) {
        const ssize_t n = ::write(fd, buffer.get() + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    std::error_code ec;
    if (ok) std::filesystem::rename(temporary, target, ec);
    if (!ok || ec) {
        std::filesystem::remove(temporary, ec);
        return Status::kOpeningFile;
    }
    return Status::kOk;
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
    _valid = true;
    return Status::kOk;
}

bool CalibConstantBase::IsWritableForNormCalibConstants() {
    RFControlBase* rf = _hw.GetRFControl();
    if (rf == nullptr) return false;
    const std::uint8_t major = rf->GetFWMajorRev();
    const std::uint8_t minor = rf->GetFWMinorRev();
    return !(major == 0 && minor <= 6);
}

float CalibConstantBase::LinearInterpolation(float x0, float x1, float y0, float y1, float x) {
    return static_cast<float>(LinearInterpolation(static_cast<double>(x0), static_cast<double>(x1),
                                                  static_cast<double>(y0), static_cast<double>(y1),
                                                  static_cast<double>(x)));
}

double CalibConstantBase::LinearInterpolation(double x0, double x1, double y0, double y1, double x) {
    return TwoPointLine(x0, x1, y0, y1, x);
}

}  // namespace OXV100_API
