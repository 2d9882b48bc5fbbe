#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/StatusCodes.h"
#include "usb/USBControlBase.h"

namespace OXV_API {
class cHW;
}

namespace OXV100_API {

class cHW100;

// The storage half of every compact calibration constant: its block in the instrument's
// calibration-config store, its default file (in the engineering directory, under the file
// name of its fixed "c:\temp\tn_*CC.bin" path), format version, name and the valid and
// enabled flags. A concrete constant supplies FormatWriteBuffer and FormatReadBuffer; the
// reader checks every count and offset against the buffer (CalibBuffer.h) and answers 3307
// "Invalid Calib Constant File Format" for anything that does not fit its format.
//
// Threads: none; a constant belongs to the calibration object that owns its set.
class CalibConstantBase {
public:
    CalibConstantBase(OXV_API::cHW& hw, OXV_API::cUSBControlBase& usb);
    virtual ~CalibConstantBase() = default;
    CalibConstantBase(const CalibConstantBase&) = delete;
    CalibConstantBase& operator=(const CalibConstantBase&) = delete;

    // A path of the fixed "c:\temp\..." form (or a bare file name) lands in the engineering
    // directory; any other path is used as given.
    virtual ReturnStatus FileRead(char* path);
    virtual ReturnStatus FileWrite(char* path);
    virtual ReturnStatus FlashRead();
    virtual ReturnStatus FlashWrite();
    // A new buffer (array new; the caller releases it) holding the constant's stored form.
    virtual ReturnStatus FormatWriteBuffer(unsigned char** buffer, std::int32_t* length) = 0;
    virtual ReturnStatus FormatReadBuffer(unsigned char* /*buffer*/, std::int32_t /*length*/) {
        return OXV_API::Status::kOk;
    }

    void Valid(bool valid) { _valid = valid; }
    bool Valid() const { return _valid; }
    void Enabled(bool enabled) { _enabled = enabled; }
    bool Enabled() const { return _enabled; }
    bool OkToUse() const { return _valid && _enabled; }
    // False only for FPGA images 0.0 to 0.6, which cannot hold the normalization constants.
    bool IsWritableForNormCalibConstants();

    static float LinearInterpolation(float x0, float x1, float y0, float y1, float x);
    static double LinearInterpolation(double x0, double x1, double y0, double y1, double x);

    std::int32_t SupportedVersion() const { return _supportedVersion; }
    std::int32_t VersionRead() const { return _versionRead; }
    const char* Name() const { return _name; }
    OXVBlock::BlockID BlockId() const { return _blockId; }

protected:
    // The default file of a constant: its fixed name inside the engineering directory.
    static std::string DefaultFilePath(const char* fixedName);
    // ReadFile/WriteFile with the default file.
    ReturnStatus FileReadDefault(const char* fixedName);
    ReturnStatus FileWriteDefault(const char* fixedName);
    // The compact model when the hardware model is one (null otherwise).
    cHW100* Hw100() const;
    // Copies for the caller (array new); null for an empty vector.
    template <typename Out, typename In>
    static Out* NewArray(const std::vector<In>& v) {
        if (v.empty()) return nullptr;
        Out* out = new Out[v.size()];
        for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<Out>(v[i]);
        return out;
    }

    std::int32_t _supportedVersion = -1;
    std::int32_t _versionRead = -1;
    const char* _name = nullptr;
    OXVBlock::BlockID _blockId = OXVBlock::kNoBlock;
    OXV_API::cHW& _hw;
    OXV_API::cUSBControlBase& _usb;
    bool _valid = false;
    bool _enabled = true;

private:
    ReturnStatus ReadFile(const std::string& path);
    ReturnStatus WriteFile(const std::string& path);
};

// The storage slots of a concrete constant: they override the base's and its consumer
// interface's slots at once, and give the argument-less file operations the default file.
#define OXV100_CALIB_STORAGE_SLOTS                                                                 \
    ReturnStatus FileRead(char* path) override { return CalibConstantBase::FileRead(path); }       \
    ReturnStatus FileWrite(char* path) override { return CalibConstantBase::FileWrite(path); }     \
    ReturnStatus FlashRead() override { return CalibConstantBase::FlashRead(); }                   \
    ReturnStatus FileRead() { return FileReadDefault(CCBinaryFilename); }                          \
    ReturnStatus FileWrite() { return FileWriteDefault(CCBinaryFilename); }

}  // namespace OXV100_API
