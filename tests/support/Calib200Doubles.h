/*
 * Gives tests a bench on which calibration code can read and write flash files without an
 * instrument. A sandbox first points the flash cache and the engineering directory at a fresh
 * temporary directory; a device object then mounts its file system on simulated flash, and a
 * hardware model supplies bands, settings and limits. Tests steer the answers by setting public
 * fields and afterwards read back call counts, DAC codes and stored bytes. The doubles mostly hand
 * out pointers to their own members, so they must outlive the code that uses them.
 */
#pragma once

// Doubles for the larger series' calibration constants: a device object whose flash file
// operations reach a real flash file system on a simulated (in-memory) main flash, with the
// calibration cache and engineering directory in a private temporary directory; an RF control
// with a switchable MFC and a recording reference-oscillator DAC; a hardware model over them.
// Header-only, so the fuzz targets can use it too.

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "usb/DataManagerBase.h"
#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/EngineeringDir.h"
#include "interfaces/ChipInterfaces.h"
#include "shared/FlashCacheManager.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"

namespace cal200test {

// The device table names its types unqualified.
using namespace OXV_API;

// Produces a return value for a slot no test relies on: nothing for void, a value-initialized T
// (0, false, null) otherwise. A reference has no object to bind to, so calling such a slot aborts
// instead.
template <typename T>
T Unused() {
    if constexpr (std::is_reference_v<T>) {
        std::abort();
    } else if constexpr (!std::is_void_v<T>) {
        return T{};
    }
}

// Every slot without a base body answers a zero value; the ones the constants use follow.
class DeviceSlots : public OXV_API::DataManagerBase {
public:
#define CAL200_PURE_PURE(result, name, params, qualifier) \
    result name params qualifier override { return Unused<result>(); }
#define CAL200_PURE_NS(...)
#define CAL200_PURE_ZERO(...)
#define CAL200_PURE_NONE(...)
// Pastes the operation's kind onto CAL200_PURE_ to select a macro. Only kind PURE expands to an
// override; NS, ZERO and NONE expand to nothing, which leaves the base class's version in force. A
// new kind in the operations table needs its own macro here or the class will not compile.
#define CAL200_OVERRIDE(kind, result, name, params, qualifier) CAL200_PURE_##kind(result, name, params, qualifier)
    OXV_DATA_MANAGER_OPERATIONS(CAL200_OVERRIDE)
#undef CAL200_OVERRIDE
#undef CAL200_PURE_PURE
#undef CAL200_PURE_NS
#undef CAL200_PURE_ZERO
#undef CAL200_PURE_NONE
};

// The device object's flash-file operations over a mounted file system of a simulated flash.
class FlashDeviceObject : public DeviceSlots {
public:
    explicit FlashDeviceObject(const std::filesystem::path& root)
        : _flash(OXV_API::SystemFlash, nullptr, 4, true), _fs(&_flash, 1600, 960) {
        // A failed mount is only remembered, so a test should check Mounted() before relying on
        // the files.
        _mounted = _fs.Mount("OXV230A", "B000123", true) == 0;
        (void)root;
    }

    bool Mounted() const { return _mounted; }
    OXV_API::FlashFileSystem& FileSystem() { return _fs; }

    OXV_API::ReturnStatus RetrievePathToFlashFile(OXV_API::FlashDeviceType device, wchar_t* out, int capacity,
                                                  const char* name) override {
        // Counted before the device check, so requests refused with 302 are included.
        ++retrieveCalls;
        if (device != OXV_API::SystemFlash) return 302;
        return _fs.RetrievePathToFlashFile(out, capacity, name);
    }
    OXV_API::ReturnStatus AddFlashFile(OXV_API::FlashDeviceType device, const wchar_t* path, const char* name,
                                       bool persist) override {
        if (device != OXV_API::SystemFlash) return 302;
        return _fs.AddFile(path, name, persist);
    }
    OXV_API::ReturnStatus AddFlashFileFromMemory(OXV_API::FlashDeviceType device, const unsigned char* data,
                                                 std::uint32_t size, const char* name, bool persist) override {
        if (device != OXV_API::SystemFlash) return 302;
        // Simulates a failed write: a nonzero failAdd is returned as it is and nothing reaches the
        // file system. The device check comes first, so a wrong device still gets 302.
        // AddFlashFile and Store ignore failAdd.
        if (failAdd != 0) return failAdd;
        return _fs.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(data), size, name, persist);
    }
    double ReadTemp() override { return temperature; }
    bool GetPlaybackMode() const override { return playback; }
    bool GetBypassRefLevelBeforeRun() const override { return bypassRefLevel; }
    OXV_API::ReturnStatus GetFirmwareVersion(std::uint8_t* major, std::uint8_t* minor) override {
        *major = 1;
        *minor = 9;
        return 0;
    }
    OXV_API::ReturnStatus GetHWVersion(std::uint8_t* version) override {
        *version = 9;
        return 0;
    }
    OXV_API::ReturnStatus GetDeviceNomenclature(std::string* text) override {
        *text = model;
        return 0;
    }
    OXV_API::ReturnStatus GetDeviceSerialNumber(std::string* text) override {
        *text = serial;
        return 0;
    }

    // The bytes of a file in the flash file system; nullopt when it is not there.
    std::optional<std::vector<unsigned char>> Stored(const std::string& name) {
        // The read buffer is 1 << 20 = 1,048,576 bytes, cut down below to the size reported. Every
        // nonzero status becomes nullopt, whatever its cause.
        std::vector<unsigned char> out(1 << 20);
        unsigned size = 0;
        if (_fs.RetrieveFileToMemoryBuffer(reinterpret_cast<char*>(out.data()), unsigned(out.size()), &size,
                                           name.c_str()) != 0) {
            return std::nullopt;
        }
        out.resize(size);
        return out;
    }
    OXV_API::ReturnStatus Store(const std::string& name, const std::vector<unsigned char>& bytes) {
        return _fs.AddFileFromMemoryBuffer(reinterpret_cast<const char*>(bytes.data()), unsigned(bytes.size()),
                                           name.c_str(), true);
    }

    double temperature = 31.25;
    bool playback = false;
    bool bypassRefLevel = false;
    // Changing model or serial alters only what the getters answer; the file system was mounted
    // with its own literals.
    std::string model = "OXV230A";
    std::string serial = "B000123";
    OXV_API::ReturnStatus failAdd = 0;
    int retrieveCalls = 0;

private:
    // Must stay declared before _fs, which is constructed with its address and destroyed first.
    OXV_API::FlashDevice _flash;
    OXV_API::FlashFileSystem _fs;
    bool _mounted = false;
};

class RecordingDac : public OXV_API::iDAC {
public:
    void SetDAC(unsigned code, PowerMode) override {
        last = code;
        ++writes;
    }
    // Starts at 0, so only writes can tell a written code 0 from no write at all.
    unsigned last = 0;
    int writes = 0;
};

class RFDouble : public OXV_API::RFControlBase {
public:
    bool QueryMfcHwPresent() const override { return mfc; }
    std::uint8_t GetFWMajorRev() override { return 2; }
    std::uint8_t GetFWMinorRev() override { return 7; }
    // The interface's const getter must return a mutable DAC; the cast is valid as long as the
    // RFDouble itself is not a const object.
    OXV_API::iDAC* getDAC() const override { return const_cast<RecordingDac*>(&dac); }
    bool mfc = false;
    RecordingDac dac;
};

class HWDouble : public OXV_API::cHW {
public:
    HWDouble() { limits.RefOscDacDefault = 512; }
    OXV_API::RFControlBase* GetRFControl() override { return &rf; }
    OXV_API::FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    OXV_API::SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    OXV_API::ComponentsGainStruct GetDefaultComponentsGain() override { return gains; }
    OXV_API::HwLimitsStruct* GetHwLimits() override { return &limits; }
    bool IsRfLowPathSelected() const override { return rfLowPath; }
    // Reads the RF double's switch, so both objects always agree on whether an MFC is present.
    bool IsMfcHwPresent() override { return rf.mfc; }
    bool IsBandDescriptorMFC(OXV_API::FilterBandType band) override {
        return std::find(mfcBands.begin(), mfcBands.end(), static_cast<int>(band)) != mfcBands.end();
    }
    void GetFreqBandTable(int& count, OXV_API::RfBandDescriptorType** table) override {
        // The table points into the vector's storage: adding or removing bands afterwards can
        // leave a caller's pointer dangling. No bands gives count 0 and a null table.
        count = static_cast<int>(bands.size());
        *table = bands.empty() ? nullptr : bands.data();
    }
    OXV_API::ReturnStatus GetCenterFreqSettings(double f, OXV_API::FreqSettingsStruct& s) override {
        for (const auto& b : bands) {
            // Bands are half-open: with 0 to 1e9 followed by 1e9 to 2e9, f = 1e9 selects the
            // second. Where bands overlap the first listed wins. Only four fields of s are
            // written, and none when 302 is returned.
            if (b.StartFreq <= f && f < b.EndFreq) {
                s.FilterBand = b.FilterBand;
                s.SecondLOSetting = b.SecondLOSetting;
                s.LO1HighSide = b.LO1HighSide;
                s.FirstIFPath = b.FirstIFPath;
                return 0;
            }
        }
        return 302;
    }
    OXV_API::ReturnStatus GetTunedCenterFreq(double* f) override {
        *f = tuned;
        return 0;
    }

    RFDouble rf;
    OXV_API::FreqSettingsStruct freq;
    OXV_API::SignalPathSettingsStruct path;
    OXV_API::HwLimitsStruct limits;
    // Values are matched by position, so they must follow the struct's member order.
    OXV_API::ComponentsGainStruct gains{-5.3, -15.0, 9.7, -14.6, 12.4, 14.6, -10.0, 5.3, -10.7, 100e6};
    std::vector<OXV_API::RfBandDescriptorType> bands;
    bool rfLowPath = false;
    double tuned = 1e9;
    std::vector<int> mfcBands;
};

// A private directory holding the calibration cache and the engineering directory for the
// lifetime of the object.
class Sandbox {
public:
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "oxv-cal200-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so root may be taken from pattern only after
        // it succeeds.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        engineering = root / "eng";
        std::filesystem::create_directories(engineering);
        OXV_API::FlashCacheManager::SetCacheRootOverride(root / "cache");
        DSPL::EngineeringDir::Set(engineering);
    }
    ~Sandbox() {
        // The overrides are cleared before the directory goes, so later code is not sent to a
        // deleted path. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        OXV_API::FlashCacheManager::SetCacheRootOverride({});
        DSPL::EngineeringDir::Set({});
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A copy's destructor would delete the directory while the original still used it.
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::filesystem::path root;
    std::filesystem::path engineering;
};

// Everything a constant needs, in construction order.
struct Bench {
    // Must come first: device takes sandbox.root, and reverse destruction removes the directory
    // last.
    Sandbox sandbox;
    FlashDeviceObject device{sandbox.root};
    HWDouble hw;
};

}  // namespace cal200test
