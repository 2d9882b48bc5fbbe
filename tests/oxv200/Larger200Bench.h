#pragma once

// The larger-series hardware model on an emulated larger instrument: RF control with its
// drivers (product set from the instrument), a device-object double that answers the product
// information, reference level and centre frequency, the hardware model with its
// configuration file, and a private engineering directory.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/StatusCodes.h"
#include "rf/RFControlBench.h"
#include "dspl/infra/EngineeringDir.h"
#include "oxv200/HW200.h"
#include "shared/ConfigFile.h"
#include "support/Calib200Doubles.h"
#include "support/TempDir.h"

namespace hw200test {

using OXV_API::ReturnStatus;

constexpr std::uint16_t kScratchBase = 0x1000;

// The device object as the hardware model sees it.
class Device : public cal200test::DeviceSlots {
public:
    OXV_API::ReturnStatus GetFlashProductInfoData(char* m, char* p, char* s, char* o, int len) override {
        if (model.empty()) return 3310;
        for (char* f : {m, p, s, o}) std::memset(f, 0, static_cast<std::size_t>(len));
        std::strncpy(m, model.c_str(), static_cast<std::size_t>(len - 1));
        return 0;
    }
    OXV_API::ReturnStatus GetDeviceSerialNumber(std::string* text) override {
        *text = serial;
        return 0;
    }
    OXV_API::ReturnStatus GetReferenceLevel(double* v) override {
        *v = refLevel;
        return 0;
    }
    OXV_API::ReturnStatus GetCenterFreq(double* v) override {
        *v = centerFreq;
        return 0;
    }
    std::string model = "OXV211A";
    std::string serial = "C000001";
    double refLevel = 0.0;
    double centerFreq = 1e9;
};

inline oxv_emu::InstrumentDescription Unit(std::uint8_t board, bool hf = false) {
    auto d = rfbench::LargerUnit(board);
    d.options.hfHardware = hf;
    return d;
}
// With the microwave front end: revision 1 without the 18 GHz module gives the 32 GHz table.
inline oxv_emu::InstrumentDescription MfcUnit(bool module18 = false, std::uint8_t revision = 1, std::uint8_t board = 8) {
    auto d = rfbench::FrontEndUnit(module18, revision);
    d.boardVersion = board;
    d.options.hfHardware = true;
    return d;
}

class Larger200 {
public:
    explicit Larger200(oxv_emu::InstrumentDescription description, std::string model = "OXV211A",
                       bool initialize = true)
        : bench(std::move(description)) {
        DSPL::EngineeringDir::Set(dir.path());
        device.model = std::move(model);
        hw = std::make_unique<OXV200_API::cHW200>(device, *bench.rf);
        config = std::make_unique<OXV_API::ConfigFile>(*hw, *bench.rf);
        bench.rf->Initialize();
        hw->GetDeviceSettings(settings);
        if (initialize) hw->Initialize();
        bench.Clear();
    }
    ~Larger200() {
        config.reset();
        hw.reset();
        DSPL::EngineeringDir::Set({});
    }

    // Tunes as the device core does: inside one RF register transaction.
    ReturnStatus Tune(double f, bool noSwap = false, double digitalIF = -1) {
        bench.rf->openTransaction();
        const ReturnStatus status = hw->SetCenterFreq(f, noSwap, digitalIF);
        bench.rf->closeTransaction();
        return status;
    }
    ReturnStatus Level(double refLevel) {
        bench.rf->openTransaction();
        const ReturnStatus status = hw->SetReferenceLevel(refLevel);
        bench.rf->closeTransaction();
        return status;
    }

    // Registers written since the last Clear (alias bits stripped).
    std::set<std::uint32_t> WrittenRegisters() const {
        std::set<std::uint32_t> regs;
        for (const auto& a : bench.Writes()) regs.insert(a.address & 0x3FFFu);
        return regs;
    }
    bool Wrote(std::uint32_t reg) const { return WrittenRegisters().count(reg) != 0; }
    bool Bit(std::uint32_t reg, int bit) const { return (bench.Get(static_cast<std::uint16_t>(reg)) >> bit) & 1u; }
    std::uint16_t Scratch(std::uint16_t index) const { return bench.Get(static_cast<std::uint16_t>(kScratchBase + index)); }
    void WriteEngineeringFile(const std::string& name, const std::string& text) const {
        std::ofstream(dir.path() / name, std::ios::binary | std::ios::trunc) << text;
    }

    oxv_test::TempDir dir;
    rfbench::Bench bench;
    Device device;
    OXV_API::DeviceSettings settings;
    std::unique_ptr<OXV200_API::cHW200> hw;
    std::unique_ptr<OXV_API::ConfigFile> config;
};

}  // namespace hw200test
